#pragma once
// What one document query window is for each document kind (tables, keys, captions, rights,
// state flags, search items, cell colours), and the plain functions the window runs on it.

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>

struct SessionSettings;
class GridView;
class MemTable;
class QWidget;

// A search item of the combo: caption and the condition of the quoted text T; no condition for
// "显示全部".
struct DocSearchItem {
    QString caption;
    QString (*condition)(const QString &quotedText) = nullptr;
};

// One cell-colour rule: fields (comma list), when the cell text is not "0" (NonZero), is "0"
// (Zero), equals value, or is not "0" and reads as a number below 0 (Negative) or not below 0
// (NotNegative); colours as 0x00BBGGRR, or one of the session's cell colours.
struct DocCellRule {
    enum When { NonZero, Zero, Equals, Negative, NotNegative };
    enum Colour : int { None = -1, Cell1 = -2, Cell2 = -3, Cell3 = -4 };
    QString fields;
    When when = NonZero;
    QString value;
    int font = None;
    int background = None;
    bool bold = false;
};

struct DocCellLook {
    QColor text, background;
    bool bold = false;
};

// The query window of a kind. Its caption, lines tab, key fields of the list, search items and
// cell rules are written in the kind's descriptor; the rest is filled from the descriptor when
// the kind is registered (CompleteDocKind).
struct DocQueryKind {
    QString windowName = QStringLiteral("Frm_SS_SaleQuery1");  // object name of the window
    QString caption, linesTab, masterGridKey, detailGridKey;
    QString masterTable, keyField, masterKeyFields, masterSort;
    QString detailTable, detailKey, detailKeyFields, detailSort;
    QString detailFilter;    // the lines' condition before the key ("typeflag=0 and ")
    // A kind with a second line table: its page (only the page in front is read).
    QString linesTab2, detailGridKey2, detailFilter2;
    int billType = -1;       // >= 0: the list holds documents of this billtype only
    int billFlag = 0;        // billflag of audit, unaudit and delete; void and unvoid send -(100 + it)
    int logFlag = 0;
    int moduleBillKind = 0;  // the kind the edit host opens
    bool canCopy = false;    // 复制单据 (stock-in and stock-out only)
    bool hasExport = true;   // 导出 of the list and of the lines
    bool dataScope = true;   // the operator's department/salesperson scope applies to the list
    QString module;          // named in the refusals ("入库查询")
    QString rights[7];       // 审核, 反审核, 作废, 反作废, 删除, 打印, 导出
    QString printStyleCondition;
    QList<DocSearchItem> search;
    QList<DocCellRule> listLooks, lineLooks;
    // Image combo of the list's billtype (value = index, the document-state images from 8 on);
    // empty: none.
    QStringList billTypeItems;
};

// The query parts of the registered kinds (billkinds.h).
const DocQueryKind &StockInQueryKind();
const DocQueryKind &StockOutQueryKind();
const DocQueryKind &TransferQueryKind();

// Pieces of the search conditions, t already quoted: " a.field like '%t%'", the same over
// several fields joined by or in brackets, and a line of table (joined on key) whose field is
// like t.
QString DocLike(const char *field, const QString &t);
QString DocLikeOr(std::initializer_list<const char *> fields, const QString &t);
QString DocLineExists(const char *table, const char *key, const char *field, const QString &t);

// The children of the period/state tree under its root "全部".
QStringList DocQueryTreeCaptions();

// The search condition of item for the typed text; *runs false when the search does nothing
// (item 显示全部 with a text). An empty text gives " 1=1".
QString DocSearchCondition(const DocQueryKind &kind, int item, const QString &text, bool *runs);

// The full list condition: the search, the tree node (none or the root: no clause), the kind's
// billtype and the data scope of an operator without the administrator role.
QString DocListCondition(const DocQueryKind &kind, const QString &searchCondition, const QString &treeCaption,
                         const SessionSettings &s);

// State commands by proflag (0 审核, 1 反审核, 2 作废, 3 反作废, 4 删除).
int DocStateBillFlag(const DocQueryKind &kind, int proflag);
QString DocStateName(int proflag);          // "审核" ...
QString DocStateQuestion(int proflag);      // "是否确定审核单据？" ...
// The refusal when the operator lacks the right of command (0..4 by proflag, 5 打印, 6 导出), else "".
QString DocQueryRefusal(const DocQueryKind &kind, int command);

// Colours the cells of grid by the rules through the one cell-look delegate; any text that reads
// as a number zero counts as "0".
void SetDocCellLook(GridView *grid, const QList<DocCellRule> &rules);

// The look of a cell by the rules (applied in order); false when no rule matched.
bool DocCellLookOf(const QList<DocCellRule> &rules, const QString &field, const QString &value,
                   const SessionSettings &s, DocCellLook &look);

// Printing of the query windows, given by the print library when it is built in: pops up the
// style menu under button for the selected rows of list (table, key field) and prints with the
// chosen style. While none is registered the 打印 button stays disabled.
struct DocPrintRequest {
    QWidget *window = nullptr;
    QWidget *button = nullptr;
    GridView *list = nullptr;
    MemTable *table = nullptr;
    QString keyField;
    QString styleCondition;  // OpenPrintStyles condition of the kind
};
using DocQueryPrinter = std::function<void(const DocPrintRequest &)>;
void SetDocQueryPrinter(DocQueryPrinter printer);
DocQueryPrinter DocQueryPrinterOf();

// The edit host of a document (the new-document frames register it): shows the document
// modally; true when it was saved. While none is registered 修改单据 does nothing.
using BillEditHost = std::function<bool(QWidget *owner, int billId, int billKind, bool viewOnly)>;
void SetBillEditHost(BillEditHost host);
BillEditHost BillEditHostOf();
