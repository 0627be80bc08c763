#pragma once
// What a ribbon command asks the window it opens: the typed request passed through the window
// factory (shell/commandtable.h), in place of slots in the session.

#include <QString>

// The document a new stock-in or stock-out document copies (复制单据 of a query).
struct CopySource {
    int masterId = 0;   // the document whose header is copied; 0: none
    int detailId = 0;   // the document whose lines are copied
    int billType = -1;  // its kind (ModuleBillKind): 0 stock-in, 1 stock-out
    bool isSet() const { return masterId > 0 || detailId > 0; }
};

// The category tree a tree list edits (客户分类, 产品分类).
struct CategoryTreeRequest {
    QString table;     // "aa_companytype"
    QString keyField;  // "companytypeid"
    int pickMode = 0;  // the tree list's PickMode
};

// What a command's window is asked to open. Commands that share a window class differ in it.
struct OpenRequest {
    QString caption;  // the command's caption (filled by the main window)
    // 新单: the document kind (0 入库开单, 1 出库开单, 2 拆装开单, 3 调拨开单, 4 盘点开单);
    // queries and statistics: 0 stock-in / receipts, 1 stock-out / payments (待付款入库单 0,
    // 待收款出库单 1); imports: the import kind.
    int kind = 0;
    CategoryTreeRequest tree;
    CopySource copy;  // 复制单据 only
};

// An MDI child that takes a later request of its command while it is open.
class OpenRequestTaker {
public:
    virtual void TakeOpenRequest(const OpenRequest &request) = 0;

protected:
    ~OpenRequestTaker() = default;
};
