#pragma once
// The check and the AA_EditBill/ save request of the document frames, as plain functions: the
// frame takes a snapshot of its header, totals and line tables on the GUI thread, the request is
// built from the snapshot alone and posted on a worker.

#include "core/request.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DetailChangeEncoder;
class JsonObject;
class QWidget;

// ---- values as the request writes them --------------------------------------------------------

// 'text' with every single quote doubled.
QString SqlTextLiteral(const QString &text);
// Shortest decimal form, up to 15 significant digits, "." as separator, no exponent; "0" for zero.
QString SqlNumberLiteral(double value);

// The header columns of one save: the new-document lists or the changed columns of an existing
// document (MasterSetText). Literals are added as they are written (SqlTextLiteral/SqlNumberLiteral).
class BillMasterText {
public:
    // New document: the column and its value join both lists.
    void add(const QString &column, const QString &literal);
    // New document, optional text: added only when text is not empty.
    void addTextWhenSet(const QString &column, const QString &text);
    // Existing document: name=literal joins the set text when literal differs from loaded.
    // Returns true when it was added.
    bool addWhenChanged(const QString &column, const QString &literal, const QString &loaded);

    QString columnList() const { return m_columns.join(QLatin1Char(',')); }
    const QStringList &columns() const { return m_columns; }
    const QStringList &values() const { return m_values; }
    QString valueList() const { return m_values.join(QLatin1Char(',')); }
    QString setText() const { return m_sets.join(QLatin1Char(',')); }
    bool isEmpty() const { return m_columns.isEmpty() && m_sets.isEmpty(); }

private:
    QStringList m_columns, m_values, m_sets;
};

// One header column of a save and its value. A new document writes every value (TextWhenSet
// only when not empty); an existing one writes column=value where it differs from the loaded
// literal, and then its follows too (the words of an amount follow the amount). A column stands in
// both requests, or only in a new document's lists, or only in an existing one's set text.
struct MasterValue {
    enum Kind { Text, TextWhenSet, Number, Id, Literal };
    enum When { Both, NewOnly, ExistingOnly };
    QString column;
    Kind kind = Text;
    QString textValue;       // Text, TextWhenSet; Literal: written as it is
    double numberValue = 0;  // Number, Id
    QList<MasterValue> follows;
    When when = Both;

    static MasterValue text(QStringView c, const QString &t) { return {c.toString(), Text, t, 0, {}}; }
    static MasterValue whenSet(QStringView c, const QString &t) { return {c.toString(), TextWhenSet, t, 0, {}}; }
    static MasterValue number(QStringView c, double n) { return {c.toString(), Number, {}, n, {}}; }
    static MasterValue id(QStringView c, qint64 n) { return {c.toString(), Id, {}, double(n), {}}; }
    static MasterValue literal(QStringView c, const QString &l) { return {c.toString(), Literal, l, 0, {}}; }

    MasterValue newOnly() const { MasterValue v = *this; v.when = NewOnly; return v; }
    MasterValue existingOnly() const { MasterValue v = *this; v.when = ExistingOnly; return v; }
    MasterValue followedBy(const QList<MasterValue> &f) const { MasterValue v = *this; v.follows = f; return v; }
};

// The header encoder of every kind: the values in the order the request lists them. A kind
// gives its header columns as one table of MasterValues for both requests.
BillMasterText MasterTextOf(const QList<MasterValue> &values, bool existing, const QHash<QString, QString> &loaded);

// The words and the digit boxes of an amount (AmountColumns) as text values.
QList<MasterValue> AmountValues(double amount, const QString &amtUnit);
// The values, each standing only in a new document's lists.
QList<MasterValue> NewOnly(QList<MasterValue> values);
// The columns every kind's header starts with: billsource (new), billdate, billcode (existing)
// and op_name (new).
QList<MasterValue> MasterHeadValues(const QString &billDate, const QString &billCode, const QString &operatorName);
// The company columns of the kinds with a company: companyid, kh_name, linkman, phone and adr
// (a new document writes the texts when set).
QList<MasterValue> MasterCompanyValues(qint64 companyId, const QString &company, const QString &linkman,
                                       const QString &phone, const QString &adr);
// The type, staff and remark columns of the stock kinds: crklx_name, zg_name, ywy_name,
// department_name and m_remark (a new document writes each when set).
QList<MasterValue> MasterStaffValues(const QString &inOutType, const QString &keeper, const QString &salesMan,
                                     const QString &department, const QString &remark);

// The loaded header row of an existing document as the literals the request would write:
// texts quoted, numbers in SqlNumberLiteral form, dates 'yyyy-mm-dd' (NULL: '' or 0).
QHash<QString, QString> LoadedHeaderLiterals(const MemTable &row, int rowIndex);

// ---- the request ----------------------------------------------------------------------------

// One line table of the save: a copy with its change log, the server table and its key field.
struct BillDetailSnapshot {
    std::shared_ptr<const MemTable> table;
    QString tableName;  // "ss_saledetail"
    QString keyField;   // "saledetailid"
};

// Where a document of a kind is read from: its header view and key, and each line table's view,
// key and condition before the header key ("typeflag=1 and ").
struct DocLineRead {
    QString view, key, filter;
};
struct DocReadTables {
    QString masterView, masterKey;
    QList<DocLineRead> lines;
};

// Everything the AA_EditBill/ request of one document needs; no widget is read after this.
struct EditBillSnapshot {
    int EditMode = 0;  // 0 new, 1 existing
    int BillID = 0;
    int PassFlag = 0;
    QString BillFlag;          // "0", "1", "5", ...
    bool BillFlagIsText = false;  // the JSON type of billflag: number (stock-in/out) or text (transfer ...)
    QString MasterPk;          // "saleid"
    QString MasterFieldNames;  // new: the column list; existing: empty
    QString MasterContent;     // new: the value list; existing: MasterSetText
    QString TypedCode;         // new document: the code box as typed ("" when it shows the default)
    QList<BillDetailSnapshot> Details;
    // New document: the header columns and their literals, one by one (what the lists hold).
    QStringList MasterColumns, MasterValues;
    // Where the document is read back from after a save of unknown outcome.
    DocReadTables Tables;
};

struct BillKindSpec;
DocReadTables DocReadTablesOf(const BillKindSpec &kind);
// Where the snapshot's document is read from, and a new document's header columns and literals (m).
void SetSentMaster(EditBillSnapshot &s, const BillMasterText &m, DocReadTables tables);

// The snapshot of one save of a document of kind: billflag, master key and the detail tables
// (name and key) from the descriptor; lines[n] is the copy of line table n with its change log.
EditBillSnapshot KindBillSnapshot(const BillKindSpec &kind, const BillMasterText &m, const QString &codeBox,
                                  int editMode, int billId, int passFlag, QList<std::shared_ptr<const MemTable>> lines);

// The text of the code box that a new document sends as billid.
QString TypedBillCode(const QString &codeBoxText);

// Builds the request into out (after the head). False when there is nothing to save (no header
// change, no pending line change, no audit): then nothing is to be sent.
bool BuildEditBillRequest(const EditBillSnapshot &s, DetailChangeEncoder &encoder, JsonObject &out);

// Outcome of one save.
struct EditBillResult {
    QString text;  // "" saved, "no" nothing to save, else the text to show
    int newId = 0; // a new document's id from the reply (0 when saved without a readable id)
    SaveOutcome outcome = SaveOutcome::Unknown;
    qint64 newestBefore = -1;  // new document: the newest key of its kind read before the send
    bool savedWithoutId() const { return outcome == SaveOutcome::Saved && text.isEmpty() && newId == 0; }
};

// Worker thread: builds, posts and reads one save; the encoder is reset afterwards whatever
// happened. A new document whose snapshot names its tables first reads the newest key of its kind
// (newestBefore): when that read fails nothing is sent and the result is the failure text.
// Failure text: "审核失败！" when auditing, else "保存失败！"; an unknown outcome gives NoReplyText of
// it, or AuditNoReplyText when auditing (core/request.h). A new document saved without a readable id gives the text
// SavedWithoutIdText (core/request.h).
EditBillResult SaveBill(const HttpClient &client, const EditBillSnapshot &s);


// After a save whose outcome is unknown: lines as the server has them now (fresh), the lines as
// the frame loaded them (loaded) and as typed (typed, whose change log runs against loaded).
// Gives the typed lines with a change log against fresh: a typed line that the server already
// holds (its key, or for a new line an equal line the server added since loaded) takes what the
// operator changed in it; the other typed lines are inserts; lines the operator deleted that are
// still there are deleted; lines the server added that match nothing stay. keyField: "saledetailid".
MemTable RebaseLines(const MemTable &fresh, const MemTable &loaded, const MemTable &typed, const QString &keyField);
// True when the two line tables hold the same lines (keys and the compared values).
bool SameLines(const MemTable &a, const MemTable &b, const QString &keyField);

// The header boxes every stock document has, as shown.
struct DocHeaderCommon {
    QString BillDate;  // "yyyy-mm-dd"
    QString OperatorName;
    QString InOutType, Keeper, SalesMan, Department, Remark;
    QString BillCode;  // the code box
    QString AmtUnit;   // currency sign of the digit boxes
};

// ---- the stock-in / stock-out header --------------------------------------------------------

// The header of a stock-in/stock-out frame as shown, and its totals.
struct SaleHeaderSnapshot : DocHeaderCommon {
    int BillType = 0;  // 0 stock-in, 1 stock-out
    int CompanyId = 0;
    QString Company, Linkman, Phone, Adr, PactNo, OrderNo;
    int StoreId = 0;
    double Discount = 0, RealAmount = 0;
    double TotalQty = 0, TotalTaxAmt = 0, TotalAmt = 0, TotalCostAmt = 0, TotalProfit = 0;
};

// The master text of a stock-in/stock-out document: the lists of a new one, or the changed
// columns of an existing one against loaded (LoadedHeaderLiterals of its row).
BillMasterText SaleMasterText(const SaleHeaderSnapshot &h, bool existing, const QHash<QString, QString> &loaded);

// The snapshot of a stock-in/stock-out save.
EditBillSnapshot SaleBillSnapshot(const SaleHeaderSnapshot &h, int editMode, int billId, int passFlag,
                                  const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> lines);

// ---- the transfer header --------------------------------------------------------------------

// The header of a transfer frame as shown, and the totals of its check.
struct TransferHeaderSnapshot : DocHeaderCommon {
    int OutStoreId = 0, InStoreId = 0;
    double TotalQty = 0, TotalTaxAmt = 0, TotalAmt = 0, TotalCostAmt = 0, TotalProfit = 0;
};

// The master text of a transfer: the lists of a new one, or the changed columns of an existing
// one against loaded (LoadedHeaderLiterals of its row). Words and digits follow the total amount.
BillMasterText TransferMasterText(const TransferHeaderSnapshot &h, bool existing, const QHash<QString, QString> &loaded);

// The snapshot of a transfer save (billflag the text "5", masterpk "allotid").
EditBillSnapshot TransferBillSnapshot(const TransferHeaderSnapshot &h, int editMode, int billId, int passFlag,
                                      const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> lines);

// ---- the check ------------------------------------------------------------------------------

// What the check and the rights of one document kind are.
struct BillCheckKind {
    QString module;        // "入库开单" (named in the refusal)
    QString rightNew, rightEdit, rightAudit;
    QString noLinesText;   // "明细不能为空，请新增！"
    QString negativeText;  // "实际金额不能为负数！"; "" = no negative check
};
// The check of a kind, from its descriptor.
BillCheckKind CheckKindOf(const BillKindSpec &kind);
const BillCheckKind &StockInCheckKind();
const BillCheckKind &StockOutCheckKind();
const BillCheckKind &TransferCheckKind();

// The refusal of a missing save right, "" when the operator holds it.
QString SaveRightRefusal(const BillCheckKind &kind, int editMode);

// A required box of the header: its label's caption ("客户名称：") and its text.
struct RequiredBox {
    QString label;
    QString text;
};

// A line table to check: its rows and the title of the empty-product message ("产品明细").
struct CheckedLines {
    const MemTable *table = nullptr;
    QString title;
};

// The document check after the lines were posted: the first refusal text, "" when the document
// may be saved. sameBoxes: two box ids that must differ (transfer), with their labels.
struct BillCheckInput {
    QList<RequiredBox> boxes;
    QList<CheckedLines> lines;
    QStringList noLinesTexts;  // by line table: its text when it has no line; missing or "" = the kind's
    double realAmount = 0;
    bool amtMinus = false;
    // Transfer: out- and in-warehouse must differ.
    bool checkSameStore = false;
    int storeA = 0, storeB = 0;
    QString labelA, labelB;
};
QString CheckBill(const BillCheckKind &kind, const BillCheckInput &in);

// The boxes part of the check of kind: its required header boxes in header order and its two
// distinct boxes, through the frame's caption, text and id of a header box.
struct HeaderField;
struct HeaderReader {
    std::function<QString(const HeaderField &)> caption, text;
    std::function<int(const HeaderField &)> id;
};
BillCheckInput HeaderCheckInput(const BillKindSpec &kind, const HeaderReader &read);

// GUI thread: the audit question "是否审核该单？" when the operator holds the audit right; the
// PassFlag (1 on yes).
int AskPassFlag(QWidget *parent, const BillCheckKind &kind);

// GUI thread: the save road. Behind the wait window (frame disabled), SaveBill runs on a worker;
// then done(result) runs on the GUI thread while the frame still exists.
void RunBillSave(QWidget *frame, const HttpClientPtr &client, EditBillSnapshot snapshot,
                 std::function<void(const EditBillResult &)> done);
