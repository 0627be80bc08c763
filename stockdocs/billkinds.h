#pragma once
// The document kinds as data: what the one document frame shows, reads, defaults and copies for
// each kind. A frame of a kind is the document frame with the kind's row of this table.

#include "linecalc.h"

#include <QList>
#include <QString>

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
};

// What a new document puts into a box.
enum class HeaderDefault {
    Empty,
    Today,
    BillCode,          // "系统默认单号"
    Operator,          // OperatorName
    Department,        // DepartmentName
    DefaultStore,      // DefaultStoreName, tag DefaultStoreId
    DefaultInType,
    DefaultOutType,
    DefaultTransferType,
    DefaultStockTakeType,
    DefaultKeeper,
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
    HeaderDefault def = HeaderDefault::Empty;
    bool copied = false;    // a copy of a document takes it over
    bool fixedWhenExisting = false;  // disabled for an existing document (its value cannot change)
    HeaderLookup lookup;
};

struct BillKindSpec {
    int moduleKind = 0;
    int billType = 0;            // billtype of the documents (stock-in 0, stock-out 1)
    QString frameClass;          // "TFrm_SS_SaleInfo1"
    QString hostCaption;         // "入库开单"
    QString title;               // "入库单"
    QString labelConfigKey;      // "入库查询主项"
    QString gridConfigKey;       // "入库查询明细1"
    QString masterView;          // "v_ss_sale"
    QString masterKey;           // "saleid"
    QString detailView;          // "v_ss_saledetail"
    QString detailTable;         // "ss_saledetail"
    QString detailKey;           // "saledetailid"
    QString rightModule;         // "013": rights "01" + module + operation
    QString refusalModule;       // module named by the refusal texts ("入库开单")
    QString printCondition;      // print categories of OpenPrintStyles
    int logflag = 0;
    LineRule lineRule = LineRule::Sale;
    bool hasCompany = false;     // company box and its price slots
    bool hasFooter = false;      // total, discount and real amount under the lines
    bool hasCopy = false;        // "复制单据"
    bool hasPriceHistory = false;
    bool hasShippingText = false;
    QString shippingCaption;     // line menu item N8
    int selectionBillType = 0;   // what the product pickers are told
    QString storeFilterBox;      // box whose store limits the product pickers ("" = none)
    QString focusBox;            // box that gets the focus when the lines are ready
    QString priceChoiceField;    // header column of the company's price choice
    QString codeDefault = QStringLiteral("系统默认单号");
    QList<HeaderField> header;   // in the Enter order
    QStringList footerOrder;     // boxes after the header in the Enter order

    QString right(const QString &operation) const { return QStringLiteral("01") + rightModule + operation; }
    const HeaderField *headerField(const QString &component) const;
};

// The row of a kind; for kinds 0 and 1 the billType picks stock-in or stock-out (kind 0/1 are the
// one stock-in/stock-out frame). Null for a kind that has no row yet.
const BillKindSpec *FindBillKind(int moduleKind);
const BillKindSpec &StockInKind();
const BillKindSpec &StockOutKind();
const BillKindSpec &TransferKind();
const BillKindSpec &StockTakeKind();

// Frames of kinds that later units build register here, so that the hosts can make them.
class QWidget;
class TBillFrame;
using BillFrameFactory = TBillFrame *(*)(QWidget *owner, int moduleKind);
void SetBillFrameFactory(int moduleKind, BillFrameFactory factory);
BillFrameFactory BillFrameFactoryOf(int moduleKind);
