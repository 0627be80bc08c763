#pragma once
// The document kinds as data: what the one document frame shows, reads, defaults and copies for
// each kind. A frame of a kind is the document frame with the kind's row of this table.

#include "billsave.h"
#include "docquery.h"
#include "linecalc.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct SessionSettings;

// ModuleBillKind of the hosts.
enum ModuleBillKind { BillKindStockIn = 0, BillKindStockOut = 1, BillKindAssembly = 2, BillKindTransfer = 3,
                      BillKindStockTake = 4 };

// How a header box is built.
enum class HeaderControl {
    Date,      // date picker
    Text,      // line edit
    ReadOnly,  // read-only line edit
    Pick,      // drop-down lookup box (read-only, id in its tag)
    Remark,    // editable combo box with the document remarks
    Choice,    // fixed drop-down list (items); the value is the item index
};

// What a new document puts into a box.
enum class HeaderDefault {
    Empty,
    Today,
    BillCode,          // "系统默认单号"
    DefaultStore,      // DefaultStoreName, tag DefaultStoreId
    ChoiceIndex,       // Choice: the item defaultIndex
    Session,           // a text of the session (HeaderFieldDefault::session)
};

// A box's default: one of the above, or a text of the session (&SessionSettings::OperatorName).
struct HeaderFieldDefault {
    HeaderDefault kind = HeaderDefault::Empty;
    QString SessionSettings::*session = nullptr;
    HeaderFieldDefault(HeaderDefault k = HeaderDefault::Empty) : kind(k) {}
    HeaderFieldDefault(QString SessionSettings::*text) : kind(HeaderDefault::Session), session(text) {}
};

// The lookup of a drop-down box.
struct HeaderLookup {
    bool twoColumn = false;   // code-and-name frame
    QString table;
    QString key;
    QString fields = QStringLiteral("*");
    QString sort;
    QString condition;
    bool companyTargets = false;   // contact, phone and address boxes of the company pick
    bool departmentTarget = false; // the department box follows a picked salesperson
};

struct HeaderField {
    QString component;      // "Box_Company"
    QString label;          // caption label component ("Label1"), empty for none
    QString caption;        // caption of the label
    HeaderControl control = HeaderControl::Text;
    int row = 1;            // header row
    int maxLength = 0;      // 0 = no limit
    bool required = false;  // red caption (and red text for pick boxes)
    bool greyCaption = false;
    QString field;          // header column shown (name or value)
    QString idField;        // pick boxes with an id: the id column ("companyid")
    QString nameField;      // pick boxes with an id: the view's name column ("by_companyname")
    HeaderFieldDefault def;
    bool copied = false;    // a copy of a document takes it over
    bool fixedWhenExisting = false;  // disabled for an existing document (its value cannot change)
    HeaderLookup lookup;
    QStringList items;      // Choice: the items, by value
    int defaultIndex = 0;   // Choice: the item of a new document
    int colour = -1;        // caption and text colour (0x00BBGGRR) in place of the required red; -1 none
    bool bold = false;      // bold text
};

// The rights of a kind, as the literal right codes.
struct DocRights {
    // The document frame: 新增, 修改, 审核 (the audit question), 打印 (the print box).
    QString newBill, editBill, auditBill, printBill;
    // The query: 审核, 反审核, 作废, 反作废, 删除, 打印, 导出 (by command 0..6).
    QString query[7];
};

// What a line table is for the kind's type box (assembly: which side leaves stock).
struct DocLineSide {
    QString caption;           // over the grid ("成品明细→入库")
    int selectionBillType = 0;
    QString productCondition;  // of the product pickers (alias a), "" = none
};

// One line table of a kind (a grid of the frame, a detail table of the save).
struct DocLineTable {
    QString caption = QStringLiteral("产品明细");  // its tab, and the title of the empty-product message
    QString gridConfigKey;       // "入库查询明细1"
    QString view;                // "v_ss_saledetail"
    QString table;               // "ss_saledetail"
    QString key;                 // "saledetailid"
    int selectionBillType = 0;   // what the product pickers are told
    QString productCondition;    // extra condition of the product pickers ("" = none)
    LineRule rule = LineRule::Sale;
    // Kinds with more than one line table:
    QString filter;              // the lines' condition before the master key ("typeflag=1 and ")
    int typeFlag = 0;            // typeflag of the lines the pickers fill
    QString emptyText;           // no line ("材料明细不能为空，请新增！"); "" = the kind's noLinesText
    QString captionLabel;        // caption over the grid ("LB_CL"), "" = none
    int captionColour = -1;      // 0x00BBGGRR
    QString addCaption = QStringLiteral("添加(&A)");
    QString deleteCaption = QStringLiteral("删除(&D)");
    // The side by the type box's index and the id in storeBox; unset: the fixed values above.
    std::function<DocLineSide(int typeIndex, qint64 storeId)> sideOf;
    QString storeBox;
};

// The descriptor of one document kind: everything the frame, the checks, the save request, the
// query window and the print menu know about it. Kinds are registered (RegisterDocKind); the
// query part is completed from the rest at registration (CompleteDocKind).
struct BillKindSpec {
    int moduleKind = 0;
    int billType = 0;            // billtype of the documents (stock-in 0, stock-out 1)
    QString frameClass;          // "TFrm_SS_SaleInfo1"
    QString hostCaption;         // "入库开单"
    QString title;               // "入库单"
    QString labelConfigKey;      // "入库查询主项" (header captions, and the query's list columns)
    QString masterView;          // "v_ss_sale"
    QString masterKey;           // "saleid"
    QList<DocLineTable> lines;   // at least one; the save sends them as detail tables 0, 1, ...
    QString billFlag;            // billflag of the save and of the state commands: "0", "5", ...
    bool billFlagIsText = false; // its JSON type: number (stock-in/out) or text (transfer)
    int logflag = 0;             // the operation log's kind
    QString printCondition;      // print categories of OpenPrintStyles
    DocRights rights;
    QString refusalModule;       // module named by the refusal texts of the frame ("入库开单")
    QString noLinesText = QStringLiteral("明细不能为空，请新增！");
    QString negativeText;        // "实际金额不能为负数！"; "" = no negative check
    QStringList distinctBoxes;   // two pick boxes whose ids must differ (transfer)
    bool hasCompany = false;     // company box and its price slots
    bool hasFooter = false;      // total, discount and real amount under the lines
    bool hasCopy = false;        // "复制单据"
    bool hasPriceHistory = false;
    bool hasShippingText = false;
    QString shippingCaption;     // line menu item N8
    QString storeFilterBox;      // box whose store limits the product pickers ("" = none)
    QString focusBox;            // box that gets the focus when the lines are ready
    QString priceChoiceField;    // header column of the company's price choice
    QString pickTargetBox;       // box whose id the product pickers are given (the company, the counted warehouse)
    bool plainCalcColumns = false;  // the lines' calculator columns keep their default display format
    QString codeDefault = QStringLiteral("系统默认单号");
    QList<HeaderField> header;   // in the Enter order; required boxes are checked in this order
    QList<SavedColumn> saved;    // the header columns of the save, in the request's order
    // The balance the kind saves over its line tables' totals (assembly: what enters stock less
    // what leaves it), by the type box's item.
    std::function<double(const QList<BillTotals> &totals, int typeIndex)> balance;
    bool refusesUnreadableTotals = false;  // a total that is no number refuses the save (UnreadableTotalsText)
    QStringList footerOrder;     // boxes after the header in the Enter order
    QString typeBox;             // Choice box whose index the line tables' sides follow ("" = none)
    bool queryByBillType = false; // the query lists documents of billType only
    DocQueryKind query;          // its query window (tables, keys, flags and rights filled in)

    const DocLineTable &line(int index = 0) const { return lines.at(index); }
    const HeaderField *headerField(const QString &component) const;
};

// Fills the query part from the rest: tables and keys, billflag, logflag, print condition,
// rights, the kind the edit host opens.
void CompleteDocKind(BillKindSpec &kind);

// Registers a kind (start-up, from the kind's own folder). A module kind registered twice is a
// start-up error (core/registry.h). Stock-in, stock-out and transfer are registered already.
void RegisterDocKind(BillKindSpec kind);

// The row of a kind; for kinds 0 and 1 the billType picks stock-in or stock-out (kind 0/1 are the
// one stock-in/stock-out frame). Null for a kind that has no row yet.
const BillKindSpec *FindBillKind(int moduleKind);
const BillKindSpec &StockInKind();
const BillKindSpec &StockOutKind();
const BillKindSpec &TransferKind();
// The query of a registered kind; null for none.
const DocQueryKind *FindDocQueryKind(int moduleKind);

// Builders of the header rows, for the kinds registered from their own folders: a one-column
// lookup of table by key (sorted by it), the staff lookup, a box and a drop-down box.
HeaderLookup KindLookup(const QString &table, const QString &key, const QString &condition = {});
HeaderLookup KindStaffLookup(const QString &condition);
HeaderField KindField(const QString &component, const QString &label, const QString &caption, HeaderControl control,
                      int row, const QString &column, HeaderFieldDefault def, bool copied, int maxLength = 0);
HeaderField KindPick(const QString &component, const QString &label, const QString &caption, int row,
                     const QString &column, HeaderFieldDefault def, bool copied, const HeaderLookup &lookup);

