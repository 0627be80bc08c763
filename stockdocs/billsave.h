#pragma once
// The check and the AA_EditBill/ save request of the document frames, as plain functions: the
// frame takes a snapshot of its header, totals and line tables on the GUI thread, the request is
// built from the snapshot alone and posted on a worker.

#include "core/request.h"
#include "docrules/linecalc.h"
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

// Header values by column: the text of each box by its column (HeaderField::field), the id of
// each pick box by its id column (HeaderField::idField). A column the kind lacks reads "" and 0.
struct FrameHeaderValues {
    QHash<QString, QString> texts;  // "billdate", "by_companyname", "m_remark", ...
    QHash<QString, int> ids;        // "companyid", "storeid", ...
    QString text(const QString &column) const { return texts.value(column); }
    int id(const QString &column) const { return ids.value(column); }
};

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
// The head and company columns (SavedHeadColumns, SavedCompanyColumns) of a header that is not a
// kind's document (the receipts): billsource, billdate, billcode, op_name; companyid, kh_name,
// linkman, phone and adr.
QList<MasterValue> MasterHeadValues(const QString &billDate, const QString &billCode, const QString &operatorName);
QList<MasterValue> MasterCompanyValues(qint64 companyId, const QString &company, const QString &linkman,
                                       const QString &phone, const QString &adr);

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

// ---- the header columns of a kind's save ---------------------------------------------------

// Where a saved header column takes its value.
enum class SavedFrom {
    Header,      // the document's header text of `source` (the column itself when empty)
    HeaderId,    // the id of the pick box whose id column is `source` (the column itself when empty)
    Operator,    // the operator's name
    Written,     // `source`, written as it stands
    BillType,    // the kind's billType
    TypeIndex,   // the item of the kind's type box (0 when none is chosen)
    Total,       // the total `total` of line table `lines`
    Discount,    // the footer's discount
    RealAmount,  // the footer's real amount
    Balance,     // the kind's balance over its line tables' totals
};

// One header column of a kind's save: where its value comes from and how it is written
// (MasterValue). The kind lists them in the order the request writes them.
struct SavedColumn {
    QString column;
    MasterValue::Kind kind = MasterValue::Text;
    SavedFrom from = SavedFrom::Header;
    QString source;
    double BillTotals::*total = nullptr;
    int lines = 0;
    MasterValue::When when = MasterValue::Both;
    QList<SavedColumn> follows;  // written after it when it changed (an existing document)
    bool wordsFollow = false;    // the amount's words and digit boxes follow it; a new document lists them last

    SavedColumn newOnly() const { SavedColumn c = *this; c.when = MasterValue::NewOnly; return c; }
    SavedColumn existingOnly() const { SavedColumn c = *this; c.when = MasterValue::ExistingOnly; return c; }
    SavedColumn followedBy(QList<SavedColumn> f) const { SavedColumn c = *this; c.follows = std::move(f); return c; }
    SavedColumn withWords() const { SavedColumn c = *this; c.wordsFollow = true; return c; }
};

// The builders of the columns: a header text (written when set, or always), a pick box's id, a
// literal, and a number from a source.
SavedColumn SavedText(const QString &column, const QString &source = {});
SavedColumn SavedWhenSet(const QString &column, const QString &source = {});
SavedColumn SavedId(const QString &column, const QString &source = {});
SavedColumn SavedLiteral(const QString &column, const QString &literal);
SavedColumn SavedNumber(const QString &column, SavedFrom from);
SavedColumn SavedTotal(const QString &column, double BillTotals::*total, int lines = 0);
// The columns every kind's header starts with: billsource (new), billdate, billcode (existing)
// and op_name (new).
QList<SavedColumn> SavedHeadColumns();
// The company columns: companyid, kh_name, linkman, phone and adr (texts when set).
QList<SavedColumn> SavedCompanyColumns();
// The type, staff and remark columns of the stock kinds: crklx_name, zg_name, ywy_name,
// department_name and m_remark (each when set).
QList<SavedColumn> SavedStaffColumns();
// totalqty, totaltaxamt, totalamt, totalcostamt, totalprofit of line table lines, each named
// prefix + column.
QList<SavedColumn> SavedTotalColumns(const QString &prefix = {}, int lines = 0);

// What one save writes besides the line changes: the header values, the operator, the currency
// sign, each line table's totals, the footer and the type box.
struct DocSaveValues {
    FrameHeaderValues header;
    QString operatorName;
    QString amtUnit;
    QList<BillTotals> totals;  // by line table
    double discount = 0, realAmount = 0;
    int typeIndex = -1;
};

// The values of the columns for v, in the kind's order; then the words and digits of the amount
// that carries them, standing only in a new document's lists.
QList<MasterValue> KindMasterValues(const BillKindSpec &kind, const DocSaveValues &v);
// The master text of a new document of kind, or the changed columns of an existing one against
// loaded (LoadedHeaderLiterals of its row).
BillMasterText KindMasterText(const BillKindSpec &kind, const DocSaveValues &v, bool existing,
                              const QHash<QString, QString> &loaded);
// A kind that refuses totals it cannot read: "保存失败！" (or "审核失败！" when auditing) when a total
// the kind writes is no number; "" otherwise.
QString UnreadableTotalsText(const BillKindSpec &kind, const DocSaveValues &v, int passFlag);
// The snapshot of one save of a document of kind from its values.
EditBillSnapshot KindBillSnapshot(const BillKindSpec &kind, const DocSaveValues &v, int editMode, int billId, int passFlag,
                                  const QHash<QString, QString> &loaded, QList<std::shared_ptr<const MemTable>> lines);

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
