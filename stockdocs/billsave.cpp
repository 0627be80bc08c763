/*
 * Turns a document's header values and line tables into one AA_EditBill/ request, posts it and
 * interprets the reply. A kind's column descriptors become MasterValues, MasterTextOf renders
 * these as insert lists or as changed column=value pairs, and KindBillSnapshot freezes the result
 * together with the line tables. RunBillSave hands that snapshot to a worker, where SaveBill
 * builds and posts it without checking rights or content, so SaveRightRefusal, CheckBill and
 * AskPassFlag belong before it. After a save of unknown outcome, SameLines and RebaseLines compare
 * and merge line tables. Header edits are found by comparing literal texts, so loaded and new
 * values must be rendered by the same functions.
 */
#include "billsave.h"
#include "billkinds.h"
#include "linecalc.h"
#include "saveoutcome.h"

#include "core/WaitLoading1.h"
#include "core/amounts.h"
#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/json.h"
#include "platform/worker.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>


// The literal carries its own outer quotes: O'Neil becomes 'O''Neil', and an empty text becomes ''
// rather than nothing, so it still fills its place in a value list.
QString SqlTextLiteral(const QString &text)
{
    return QLatin1Char('\'') + QuotedSQLText(text) + QLatin1Char('\'');
}

// Loaded and new numbers both pass through here, so a stored 12.50 and a typed 12.5 give the same
// text and do not count as a change.
QString SqlNumberLiteral(double value)
{
    return NumberText(value);  // the one number text of the lines and the save
}

// Both lists grow together: the value at index n belongs to the column at index n. Nothing is
// removed or checked for duplicates, so a column added twice appears twice in the request.
void BillMasterText::add(const QString &column, const QString &literal)
{
    m_columns << column;
    m_values << literal;
}

void BillMasterText::addTextWhenSet(const QString &column, const QString &text)
{
    if (!text.isEmpty())
        add(column, SqlTextLiteral(text));
}

// The comparison is plain string equality on finished literals, so loaded must be quoted or
// formatted as the new literal is: a bare abc would differ from 'abc' and be written again.
bool BillMasterText::addWhenChanged(const QString &column, const QString &literal, const QString &loaded)
{
    if (literal == loaded)
        return false;
    m_sets << column + QLatin1Char('=') + literal;
    return true;
}

namespace {

// An id travels as a double and is cut back to a whole number here, so 17.0 is written as 17. A
// Literal passes through unquoted, which leaves its quoting to whoever supplied it.
QString literalOf(const MasterValue &v)
{
    switch (v.kind) {
    case MasterValue::Number: return SqlNumberLiteral(v.numberValue);
    case MasterValue::Id: return QString::number(qint64(v.numberValue));
    case MasterValue::Literal: return v.textValue;
    default: return SqlTextLiteral(v.textValue);
    }
}

}  // namespace

// One value list serves both requests. With a loaded phone of '123' and a cleared phone box, an
// existing document gets phone='' while a new one leaves the column out when its kind is
// TextWhenSet.
BillMasterText MasterTextOf(const QList<MasterValue> &values, bool existing, const QHash<QString, QString> &loaded)
{
    BillMasterText m;
    for (const MasterValue &v : values) {
        // Drops the values that belong to the other request only: NewOnly ones when editing,
        // ExistingOnly ones when creating.
        if (v.when == (existing ? MasterValue::NewOnly : MasterValue::ExistingOnly))
            continue;
        // A new document does not write follows; whatever hangs on another value must also stand
        // in the list itself, as KindMasterValues does with the amount words.
        if (!existing) {
            if (v.kind == MasterValue::TextWhenSet)
                m.addTextWhenSet(v.column, v.textValue);
            else
                m.add(v.column, literalOf(v));
            continue;
        }
        const bool text = v.kind == MasterValue::Text || v.kind == MasterValue::TextWhenSet;
        if (v.kind == MasterValue::Number && !std::isfinite(v.numberValue))
            continue;  // a total that cannot be known keeps the stored one
        // A column the loaded row lacks counts as '' or 0, so an empty text or a zero for it is
        // not sent, while a real value is.
        const QString before = loaded.value(v.column, text ? SqlTextLiteral(QString()) : QStringLiteral("0"));
        // Follows are compared with an empty string, which even the empty text literal '' differs
        // from, so they go out whenever their leader changed, even if they themselves did not.
        // Their own when and their own follows are not looked at here.
        if (m.addWhenChanged(v.column, literalOf(v), before))
            for (const MasterValue &f : v.follows)
                m.addWhenChanged(f.column, literalOf(f), QString());
    }
    return m;
}

QList<MasterValue> AmountValues(double amount, const QString &amtUnit)
{
    QList<MasterValue> out;
    for (const auto &c : AmountColumns(amount, amtUnit))
        out << MasterValue::text(c.first, c.second);
    return out;
}

QList<MasterValue> NewOnly(QList<MasterValue> values)
{
    for (MasterValue &v : values)
        v.when = MasterValue::NewOnly;
    return values;
}

// A closed table or a row index out of range gives an empty map. MasterTextOf then compares
// against its blank defaults, so each non-blank header value of an existing document would be
// written.
QHash<QString, QString> LoadedHeaderLiterals(const MemTable &row, int rowIndex)
{
    QHash<QString, QString> out;
    if (!row.isOpen() || rowIndex < 0 || rowIndex >= row.rowCount())
        return out;
    for (int f = 0; f < row.fieldCount(); ++f) {
        const FieldDef &def = row.field(f);
        // MasterTextOf looks columns up by exact name, so the column names in the descriptors have
        // to be lower case to find their loaded literal.
        const QString name = def.name.toLower();
        // NULL and 0 both become "0", so a box that shows zero for a NULL column causes no write.
        // Dates below lose their time part: 2024-03-05 14:20 is kept as '2024-03-05', to be
        // compared with a date-only text.
        if (isNumericKind(def.kind))
            out.insert(name, SqlNumberLiteral(row.isNull(rowIndex, f) ? 0.0 : row.toDouble(rowIndex, f)));
        else if (def.kind == FieldKind::Date || def.kind == FieldKind::DateTime || def.kind == FieldKind::TimeStamp)
            out.insert(name, SqlTextLiteral(row.isNull(rowIndex, f) ? QString()
                                                                    : row.toDate(rowIndex, f).toString(u"yyyy-MM-dd")));
        else
            out.insert(name, SqlTextLiteral(row.text(rowIndex, f)));
    }
    return out;
}

QString TypedBillCode(const QString &codeBoxText)
{
    // The box shows this caption while no code was entered; it must not reach the server as a real
    // document code. Other text is passed on as typed, without trimming.
    if (codeBoxText == QStringLiteral("系统默认单号"))
        return QString();
    return codeBoxText;
}

// Works from the snapshot alone and adds to out, which already holds the request head. On false
// nothing has been added to out.
bool BuildEditBillRequest(const EditBillSnapshot &s, DetailChangeEncoder &encoder, JsonObject &out)
{
    bool pendingLines = false;
    for (const BillDetailSnapshot &d : s.Details)
        pendingLines = pendingLines || (d.table && d.table->hasPendingChanges());
    // A new document is sent even when it has no lines, and an audit is sent even when nothing was
    // edited; only an unchanged existing document without an audit is skipped.
    if (s.EditMode == 1 && s.MasterContent.isEmpty() && !pendingLines && s.PassFlag == 0)
        return false;

    const bool existing = s.EditMode == 1;
    AddTextPair(out, u"modalflag", u"1");
    if (s.BillFlagIsText)
        out.addText(u"billflag", s.BillFlag);
    else
        out.addNumber(u"billflag", s.BillFlag.toLongLong());
    // 1 inserts the header, 2 updates it and 0 leaves it alone. Auditing an existing document in
    // which only a line quantity changed therefore sends updateflag 0 with passflag 1.
    AddTextPair(out, u"updateflag",
                !existing ? QStringLiteral("1") : s.MasterContent.isEmpty() ? QStringLiteral("0") : QStringLiteral("2"));
    out.addNumber(u"tbid", s.BillID);
    out.addText(u"masterpk", s.MasterPk);
    // The set text of an existing document already names its columns, so the separate column list
    // stays empty.
    out.addText(u"masterfldname", existing ? QString() : s.MasterFieldNames);
    out.addText(u"masterfldcontent", s.MasterContent);
    out.addNumber(u"passflag", s.PassFlag);
    // The count has to match the loop below, which writes one block per line table numbered from
    // 0. A missing table is encoded as an empty one so that the numbering has no gap.
    AddTextPair(out, u"tbcnt", QString::number(s.Details.size()));
    AddTextPair(out, u"picfilecnt", u"0");
    out.addText(u"billid", existing ? QString() : s.TypedCode);
    for (int n = 0; n < s.Details.size(); ++n) {
        const BillDetailSnapshot &d = s.Details[n];
        static const MemTable empty;
        encoder.AddDetailChangesToJson(d.table ? *d.table : empty, out, n, d.tableName, d.keyField);
    }
    return true;
}

// Exceptions do not leave this function, and the encoder is reset on each way out. The failure
// text is set first, so an early return without a text of its own still has something to show.
EditBillResult SaveBill(const HttpClient &client, const EditBillSnapshot &s)
{
    EditBillResult r;
    const QString failure = s.PassFlag == 1 ? QStringLiteral("审核失败！") : QString::fromUtf16(kSaveFailedText);
    r.text = failure;
    DetailChangeEncoder encoder;  // one per request: its numbers start at 0 for every attempt
    try {
        JsonObject request = RequestHead();
        // Nothing to save counts as Saved, with "no" as its text, so callers must look at the text
        // as well to tell it from a real save.
        if (!BuildEditBillRequest(s, encoder, request)) {
            r.text = QStringLiteral("no");
            r.outcome = SaveOutcome::Saved;
            encoder.ResetDetailChanges();
            return r;
        }
        if (s.EditMode != 1 && !s.Tables.masterView.isEmpty()) {
            // What the server holds before the send bounds the look for it after a lost reply.
            r.newestBefore = NewestDocumentKey(client, s.Tables);
            // A negative key means the read failed. Without that lower bound a document created by
            // a lost reply could not be told from older ones, so the save stops before anything is
            // posted.
            if (r.newestBefore < 0) {
                r.outcome = SaveOutcome::Refused;  // nothing was sent
                encoder.ResetDetailChanges();
                return r;
            }
        }
        CommandReply reply = PostCommand(client, QStringLiteral("AA_EditBill/"), request);
        // The request is no longer needed once posted, and its contents are wiped before the reply
        // is read.
        request.wipe();
        // Only a new document names the field of its id; for an existing one the empty name means
        // no new id is looked for.
        const SaveReply read = ReadSaveReply(reply, s.EditMode == 0 ? "tbid" : "");
        r.outcome = read.outcome;
        switch (read.outcome) {
        case SaveOutcome::Saved:
            r.text.clear();
            r.newId = int(read.newId);
            break;
        case SaveOutcome::Refused:
            r.text = Tr(read.msg);
            break;
        // The server may or may not have stored the document, so the text differs from a plain
        // refusal; newestBefore stays in the result for the search that follows.
        case SaveOutcome::Unknown:
            r.text = s.PassFlag == 1 ? AuditNoReplyText() : NoReplyText(failure);
            break;
        }
        reply.wipe();
    } catch (...) {
        // Only the building can throw here (the post catches its own): nothing was sent.
        r.text = failure;
        r.outcome = SaveOutcome::Refused;
    }
    encoder.ResetDetailChanges();
    return r;
}

namespace {

// A missing key column and a NULL key both give 0, which the line comparisons treat as "not yet
// saved".
qint64 keyOf(const MemTable &t, int row, int key)
{
    return key < 0 || t.isNull(row, key) ? 0 : t.toInt(row, key);
}

bool sameNumber(double a, double b)
{
    // The tolerance is relative above 1 and absolute below it: 0.1+0.2 equals 0.3, and near
    // 1000000 a gap up to 0.001 still counts as equal. The exact test comes first because
    // subtracting two equal infinities gives NaN.
    return a == b || std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

bool sameCell(const MemTable &a, int ra, int fa, const MemTable &b, int rb, int fb)
{
    // NULL equals only NULL: a NULL quantity and a quantity of 0 are different cells. The numeric
    // test below needs both columns to be numeric; otherwise their texts are compared.
    const bool na = a.isNull(ra, fa), nb = b.isNull(rb, fb);
    if (na || nb)
        return na == nb;
    if (isNumericKind(a.field(fa).kind) && isNumericKind(b.field(fb).kind))
        return sameNumber(a.toDouble(ra, fa), b.toDouble(rb, fb));
    return a.text(ra, fa) == b.text(rb, fb);
}

// A new line typed here and a line the server holds are the same line when they name the same
// product, unit, quantity, price and discount (a settle line: the same settled document).
bool sameTypedLine(const MemTable &a, int ra, const MemTable &b, int rb)
{
    for (const char16_t *name : {u"goodsid", u"unitid", u"qty", u"price", u"disc", u"referbilltype", u"referbillid"}) {
        // A column that either table lacks is passed over, so one list serves both goods lines and
        // settle lines.
        const int fa = a.fieldIndex(name), fb = b.fieldIndex(name);
        if (fa >= 0 && fb >= 0 && !sameCell(a, ra, fa, b, rb, fb))
            return false;
    }
    return true;
}

}  // namespace

// Rows are paired by key, so their order does not matter. Two empty open tables are equal, and
// columns that only a has are ignored.
bool SameLines(const MemTable &a, const MemTable &b, const QString &keyField)
{
    if (a.isOpen() != b.isOpen() || a.rowCount() != b.rowCount())
        return false;
    const int ka = a.fieldIndex(keyField), kb = b.fieldIndex(keyField);
    for (int ra = 0; ra < a.rowCount(); ++ra) {
        const qint64 k = keyOf(a, ra, ka);
        int rb = -1;
        for (int r = 0; r < b.rowCount() && rb < 0; ++r)
            if (keyOf(b, r, kb) == k)
                rb = r;
        // A line without a positive key has not been saved yet and cannot be paired, so its table
        // is never reported as the same.
        if (k <= 0 || rb < 0)
            return false;
        for (int fa = 0; fa < a.fieldCount(); ++fa) {
            const int fb = b.fieldIndex(a.field(fa).name);
            if (fb >= 0 && !sameCell(a, ra, fa, b, rb, fb))
                return false;
        }
    }
    return true;
}

MemTable RebaseLines(const MemTable &fresh, const MemTable &loaded, const MemTable &typed, const QString &keyField)
{
    MemTable out = fresh.clone();
    // Clears the change log of the copy, so that what is logged from here on is exactly the
    // difference from the server's present lines.
    out.commitUpdates();
    const int kOut = out.fieldIndex(keyField), kLoaded = loaded.fieldIndex(keyField), kTyped = typed.fieldIndex(keyField);
    QSet<qint64> loadedKeys, typedKeys, taken;
    for (int r = 0; r < loaded.rowCount(); ++r)
        loadedKeys.insert(keyOf(loaded, r, kLoaded));
    for (int r = 0; r < typed.rowCount(); ++r)
        typedKeys.insert(keyOf(typed, r, kTyped));
    // Lines the operator deleted that the server still holds.
    for (int r = out.rowCount() - 1; r >= 0; --r) {
        // Rows are walked from the last to the first, so a deletion does not shift the rows still
        // to be visited. A key absent from loaded was added on the server meanwhile and is kept.
        const qint64 k = keyOf(out, r, kOut);
        if (k > 0 && loadedKeys.contains(k) && !typedKeys.contains(k)) {
            out.setCurrentRow(r);
            out.deleteCurrent();
        }
    }
    for (int t = 0; t < typed.rowCount(); ++t) {
        const qint64 k = keyOf(typed, t, kTyped);
        int target = -1;
        for (int r = 0; r < out.rowCount() && target < 0; ++r) {
            // taken holds the keys of server lines already matched to a typed line, so that a
            // second typed line does not claim the same one.
            const qint64 ko = keyOf(out, r, kOut);
            if (taken.contains(ko))
                continue;
            // A saved line matches by key alone, however much its cells differ. A new line may
            // match only a row whose key was not loaded; otherwise adding a second line equal to
            // an old one would be swallowed by the old one.
            if (k > 0 ? ko == k : !loadedKeys.contains(ko) && sameTypedLine(typed, t, out, r))
                target = r;
        }
        if (target >= 0) {
            taken.insert(keyOf(out, target, kOut));
            // A loaded line carries what the operator changed in it; the rest stays as the server has it.
            int before = -1;
            for (int r = 0; k > 0 && r < loaded.rowCount() && before < 0; ++r)
                if (keyOf(loaded, r, kLoaded) == k)
                    before = r;
            out.setCurrentRow(target);
            out.edit();
            for (int f = 0; f < out.fieldCount(); ++f) {
                const int from = typed.fieldIndex(out.field(f).name);
                // The key column is never written, so a matched row keeps the server's key.
                if (f == kOut || from < 0 || (k <= 0 && typed.isNull(t, from)))
                    continue;  // a new line's empty cells (its document key) take the server's
                // If the cell still equals what was loaded, the operator did not touch it and the
                // server's value wins. With price loaded as 10, typed as 10 and now 12 on the
                // server, 12 stays; typed as 11, it becomes 11.
                const int was = before >= 0 ? loaded.fieldIndex(out.field(f).name) : -1;
                if (was >= 0 && sameCell(typed, t, from, loaded, before, was))
                    continue;
                if (!sameCell(typed, t, from, out, target, f))
                    out.setFieldValue(f, typed.value(t, from));
            }
            out.post();
        } else {
            // Reached by new lines without a match and also by saved lines whose key the server no
            // longer has; both are added with the key left unset, as inserts.
            out.append();
            for (int f = 0; f < out.fieldCount(); ++f) {
                const int from = typed.fieldIndex(out.field(f).name);
                if (f != kOut && from >= 0)
                    out.setFieldValue(f, typed.value(t, from));
            }
            out.post();
        }
    }
    if (out.rowCount() > 0)
        out.first();
    return out;
}

EditBillSnapshot KindBillSnapshot(const BillKindSpec &kind, const BillMasterText &m, const QString &codeBox, int editMode,
                                  int billId, int passFlag, QList<std::shared_ptr<const MemTable>> lines)
{
    EditBillSnapshot s;
    s.EditMode = editMode;
    // A new document has no id yet, so a billId passed along with it is ignored.
    s.BillID = editMode == 1 ? billId : 0;
    s.PassFlag = passFlag;
    s.BillFlag = kind.billFlag;
    s.BillFlagIsText = kind.billFlagIsText;
    s.MasterPk = kind.masterKey;
    s.MasterFieldNames = editMode == 1 ? QString() : m.columnList();
    s.MasterContent = editMode == 1 ? m.setText() : m.valueList();
    s.TypedCode = editMode == 1 ? QString() : TypedBillCode(codeBox);
    // Runs over the kind's line tables, not the given copies: if fewer copies are passed, the rest
    // get a null table, which BuildEditBillRequest encodes as empty.
    for (int n = 0; n < kind.lines.size(); ++n)
        s.Details.append({n < lines.size() ? lines[n] : nullptr, kind.lines[n].table, kind.lines[n].key});
    SetSentMaster(s, m, DocReadTablesOf(kind));
    return s;
}

DocReadTables DocReadTablesOf(const BillKindSpec &kind)
{
    DocReadTables t{kind.masterView, kind.masterKey, {}};
    for (const DocLineTable &l : kind.lines)
        t.lines.append({l.view, l.key, l.filter});
    return t;
}

void SetSentMaster(EditBillSnapshot &s, const BillMasterText &m, DocReadTables tables)
{
    // The single columns and literals are kept for new documents only, since an existing one is
    // identified by its id.
    if (s.EditMode != 1) {
        s.MasterColumns = m.columns();
        s.MasterValues = m.values();
    }
    s.Tables = std::move(tables);
}

// ---- the header columns of a kind's save ---------------------------------------------------

namespace {

SavedColumn savedColumn(const QString &column, MasterValue::Kind kind, SavedFrom from, const QString &source = {})
{
    SavedColumn c;
    c.column = column;
    c.kind = kind;
    c.from = from;
    c.source = source;
    return c;
}

// Sources that cannot be resolved give 0: a type box without a choice (-1), a total of a line
// table that has no entry in totals, or a kind without a balance function.
double numberOf(const BillKindSpec &k, const SavedColumn &c, const DocSaveValues &v)
{
    switch (c.from) {
    case SavedFrom::HeaderId: return v.header.id(c.source.isEmpty() ? c.column : c.source);
    case SavedFrom::BillType: return k.billType;
    case SavedFrom::TypeIndex: return v.typeIndex < 0 ? 0 : v.typeIndex;
    case SavedFrom::Total: return c.lines < v.totals.size() ? v.totals[c.lines].*c.total : 0.0;
    case SavedFrom::Discount: return v.discount;
    case SavedFrom::RealAmount: return v.realAmount;
    case SavedFrom::Balance: return k.balance ? k.balance(v.totals, v.typeIndex) : 0.0;
    default: return 0;
    }
}

MasterValue valueOf(const BillKindSpec &k, const SavedColumn &c, const DocSaveValues &v, const QList<MasterValue> &words)
{
    MasterValue m;
    m.column = c.column;
    m.kind = c.kind;
    m.when = c.when;
    switch (c.from) {
    case SavedFrom::Header: m.textValue = v.header.text(c.source.isEmpty() ? c.column : c.source); break;
    case SavedFrom::Operator: m.textValue = v.operatorName; break;
    case SavedFrom::Written: m.textValue = c.source; break;
    default: m.numberValue = numberOf(k, c, v); break;
    }
    // The follows are resolved recursively from the same save values; the amount words, computed
    // once by the caller, come after them.
    for (const SavedColumn &f : c.follows)
        m.follows << valueOf(k, f, v, words);
    if (c.wordsFollow)
        m.follows << words;
    return m;
}

}  // namespace

SavedColumn SavedText(const QString &column, const QString &source)
{
    return savedColumn(column, MasterValue::Text, SavedFrom::Header, source);
}

SavedColumn SavedWhenSet(const QString &column, const QString &source)
{
    return savedColumn(column, MasterValue::TextWhenSet, SavedFrom::Header, source);
}

SavedColumn SavedId(const QString &column, const QString &source)
{
    return savedColumn(column, MasterValue::Id, SavedFrom::HeaderId, source);
}

SavedColumn SavedLiteral(const QString &column, const QString &literal)
{
    return savedColumn(column, MasterValue::Literal, SavedFrom::Written, literal);
}

SavedColumn SavedNumber(const QString &column, SavedFrom from)
{
    // The bill type and the type index are whole numbers and are written as ids; the amounts stay
    // Number, which lets MasterTextOf keep the stored value when one is not finite.
    return savedColumn(column, from == SavedFrom::BillType || from == SavedFrom::TypeIndex ? MasterValue::Id
                                                                                            : MasterValue::Number,
                       from);
}

SavedColumn SavedTotal(const QString &column, double BillTotals::*total, int lines)
{
    SavedColumn c = savedColumn(column, MasterValue::Number, SavedFrom::Total);
    c.total = total;
    c.lines = lines;
    return c;
}

QList<SavedColumn> SavedHeadColumns()
{
    // The order here is the order in the request. The code of an existing document is a normal
    // column, while a new document sends its code separately as billid.
    return {SavedLiteral(QStringLiteral("billsource"), QStringLiteral("0")).newOnly(), SavedText(QStringLiteral("billdate")),
            SavedText(QStringLiteral("billcode")).existingOnly(),
            savedColumn(QStringLiteral("op_name"), MasterValue::Text, SavedFrom::Operator).newOnly()};
}

QList<SavedColumn> SavedCompanyColumns()
{
    // kh_name is the one column here whose box has another name; the rest read the box named like
    // the column.
    return {SavedId(QStringLiteral("companyid")), SavedWhenSet(QStringLiteral("kh_name"), QStringLiteral("by_companyname")),
            SavedWhenSet(QStringLiteral("linkman")), SavedWhenSet(QStringLiteral("phone")), SavedWhenSet(QStringLiteral("adr"))};
}

QList<SavedColumn> SavedStaffColumns()
{
    QList<SavedColumn> out;
    for (const char *c : {"crklx_name", "zg_name", "ywy_name", "department_name", "m_remark"})
        out << SavedWhenSet(QLatin1String(c));
    return out;
}

QList<SavedColumn> SavedTotalColumns(const QString &prefix, int lines)
{
    return {SavedTotal(prefix + QStringLiteral("totalqty"), &BillTotals::qty, lines),
            SavedTotal(prefix + QStringLiteral("totaltaxamt"), &BillTotals::taxamt, lines),
            SavedTotal(prefix + QStringLiteral("totalamt"), &BillTotals::amt, lines),
            SavedTotal(prefix + QStringLiteral("totalcostamt"), &BillTotals::costamt, lines),
            SavedTotal(prefix + QStringLiteral("totalprofit"), &BillTotals::profit, lines)};
}

QList<MasterValue> KindMasterValues(const BillKindSpec &k, const DocSaveValues &v)
{
    // The words and digits of the amount that carries them (the amount of an unreadable total: 0).
    QList<MasterValue> words;
    // Only the first column marked with wordsFollow supplies the words; the break ignores later
    // ones, and valueOf would attach these same words to them too.
    for (const SavedColumn &c : k.saved)
        if (c.wordsFollow) {
            const double amount = numberOf(k, c, v);
            words = AmountValues(std::isfinite(amount) ? amount : 0.0, v.amtUnit);
            break;
        }
    QList<MasterValue> out;
    for (const SavedColumn &c : k.saved)
        out << valueOf(k, c, v, words);
    // The words appear twice on purpose: as follows for an existing document, and at the end
    // marked NewOnly, because MasterTextOf writes no follows for a new one.
    return out + NewOnly(words);
}

BillMasterText KindMasterText(const BillKindSpec &k, const DocSaveValues &v, bool existing,
                              const QHash<QString, QString> &loaded)
{
    return MasterTextOf(KindMasterValues(k, v), existing, loaded);
}

QString UnreadableTotalsText(const BillKindSpec &k, const DocSaveValues &v, int passFlag)
{
    // Kinds without this flag skip the test. For them an existing document simply keeps the stored
    // total, as MasterTextOf leaves out a number that is not finite.
    if (!k.refusesUnreadableTotals)
        return QString();
    for (const SavedColumn &c : k.saved)
        if (c.from == SavedFrom::Total && !std::isfinite(numberOf(k, c, v)))
            return passFlag == 1 ? QStringLiteral("审核失败！") : QStringLiteral("保存失败！");
    return QString();
}

EditBillSnapshot KindBillSnapshot(const BillKindSpec &k, const DocSaveValues &v, int editMode, int billId, int passFlag,
                                  const QHash<QString, QString> &loaded, QList<std::shared_ptr<const MemTable>> lines)
{
    return KindBillSnapshot(k, KindMasterText(k, v, editMode == 1, loaded), v.header.text(QStringLiteral("billcode")),
                            editMode, billId, passFlag, std::move(lines));
}

QList<MasterValue> MasterHeadValues(const QString &billDate, const QString &billCode, const QString &operatorName)
{
    // A temporary spec holding nothing but the columns sends these values through the same path as
    // a kind's document. None of the columns carries words, so nothing is appended.
    BillKindSpec k;
    k.saved = SavedHeadColumns();
    DocSaveValues v;
    v.header.texts = {{QStringLiteral("billdate"), billDate}, {QStringLiteral("billcode"), billCode}};
    v.operatorName = operatorName;
    return KindMasterValues(k, v);
}

QList<MasterValue> MasterCompanyValues(qint64 companyId, const QString &company, const QString &linkman,
                                       const QString &phone, const QString &adr)
{
    BillKindSpec k;
    k.saved = SavedCompanyColumns();
    DocSaveValues v;
    v.header.ids = {{QStringLiteral("companyid"), int(companyId)}};
    v.header.texts = {{QStringLiteral("by_companyname"), company}, {QStringLiteral("linkman"), linkman},
                      {QStringLiteral("phone"), phone}, {QStringLiteral("adr"), adr}};
    return KindMasterValues(k, v);
}

// ---- the check ------------------------------------------------------------------------------

BillCheckKind CheckKindOf(const BillKindSpec &k)
{
    // The initialiser is positional, so its order must follow the fields of BillCheckKind; three
    // of them are rights of the same type, and a swap would compile unnoticed.
    return {k.refusalModule, k.rights.newBill, k.rights.editBill, k.rights.auditBill, k.noLinesText, k.negativeText};
}

QString SaveRightRefusal(const BillCheckKind &kind, int editMode)
{
    if (HasRight(editMode == 1 ? kind.rightEdit : kind.rightNew))
        return QString();
    return RefusalText(QStringLiteral("员工目录"), kind.module,
                       editMode == 1 ? QStringLiteral("修改") : QStringLiteral("新增"));
}

// The first failure ends the check, so the order decides which message appears: required boxes,
// equal warehouses, missing lines, empty products, negative amount.
QString CheckBill(const BillCheckKind &kind, const BillCheckInput &in)
{
    // DropLastChar takes the colon off the caption: "客户名称：" gives "客户名称不能为空，请重新选择！". A caption
    // without a colon would lose a real character.
    for (const RequiredBox &b : in.boxes)
        if (b.text.isEmpty())
            return DropLastChar(b.label) + QStringLiteral("不能为空，请重新选择！");
    if (in.checkSameStore && in.storeA == in.storeB)
        return DropLastChar(in.labelA) + QStringLiteral("与") + DropLastChar(in.labelB)
               + QStringLiteral("不能相同，请重新选择！");
    // This pass must cover all tables before the next one starts, because the next dereferences
    // l.table without a null test.
    for (qsizetype i = 0; i < in.lines.size(); ++i) {
        const CheckedLines &l = in.lines[i];
        if (!l.table || l.table->rowCount() == 0)
            return in.noLinesTexts.value(i).isEmpty() ? kind.noLinesText : in.noLinesTexts.value(i);
    }
    for (const CheckedLines &l : in.lines) {
        const QString empty = FindEmptyDetailRow(l.title, *l.table, QStringLiteral("goodsid"));
        if (!empty.isEmpty())
            return empty;
    }
    // An amount of exactly 0 passes. A negative one is refused only when the kind has a text for
    // it and amtMinus is off.
    if (!kind.negativeText.isEmpty() && in.realAmount < 0 && !in.amtMinus)
        return kind.negativeText;
    return QString();
}

// Fills only the boxes and the warehouse pair; the caller still has to add the lines, the real
// amount and amtMinus before calling CheckBill.
BillCheckInput HeaderCheckInput(const BillKindSpec &k, const HeaderReader &read)
{
    BillCheckInput in;
    for (const HeaderField &h : k.header)
        if (h.required)
            in.boxes.append({read.caption(h), read.text(h)});
    if (k.distinctBoxes.size() == 2) {
        // A name that is not among the kind's header boxes gives a null pointer, and the
        // comparison is then left off.
        const HeaderField *a = k.headerField(k.distinctBoxes[0]), *b = k.headerField(k.distinctBoxes[1]);
        if (a && b) {
            in.checkSameStore = true;
            in.storeA = read.id(*a);
            in.storeB = read.id(*b);
            in.labelA = read.caption(*a);
            in.labelB = read.caption(*b);
        }
    }
    return in;
}

int AskPassFlag(QWidget *parent, const BillCheckKind &kind)
{
    // Without the audit right no question appears and the document is saved unaudited; any answer
    // but Yes does the same.
    if (!HasRight(kind.rightAudit))
        return 0;
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("是否审核该单？"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

void RunBillSave(QWidget *frame, const HttpClientPtr &client, EditBillSnapshot snapshot,
                 std::function<void(const EditBillResult &)> done)
{
    // The worker shares the snapshot and the result through shared pointers, so both outlive this
    // call and a closed frame. The frame itself is watched by a QPointer, because it may be
    // destroyed while the request is running.
    QPointer<QWidget> self(frame);
    auto result = std::make_shared<EditBillResult>();
    auto snap = std::make_shared<const EditBillSnapshot>(std::move(snapshot));
    RunOperation(
        frame, Session().WaitSaveText, [client, snap, result] { *result = SaveBill(*client, *snap); },
        [self, result, done] {
            onMain(self, [&](QWidget *) {
                if (done)
                    done(*result);
            });
        });
}
