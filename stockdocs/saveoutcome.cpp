/*
 * Finds out what the server holds after a save whose reply was not understood, and steers the
 * editor accordingly. A worker reads the server's documents and reduces them to a verdict; the GUI
 * thread then either sends again or hands over the server's document. The verdict starts as
 * ReadFailed and changes only once the reads it rests on have succeeded, so an early return or an
 * exception leaves the outcome unknown. New documents are recognised by content, existing ones by
 * comparison with the state that was loaded.
 */
#include "saveoutcome.h"

#include "core/WaitLoading1.h"
#include "core/amounts.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kAlias = QStringLiteral(" a");

// A stored number keeps four decimals.
bool agreeNumbers(double a, double b)
{
    // Half a unit of the fourth decimal, plus a relative part for the rounding of large doubles.
    // 1.23456 agrees with 1.2346 (0.00004 apart) but not with 1.2345 (0.00006 apart).
    return std::abs(a - b) <= 0.00005 + 1e-12 * std::max(std::abs(a), std::abs(b));
}

// Two literals of one header column: texts exactly, numbers to the fourth decimal.
bool sameLiteral(const QString &sent, const QString &stored)
{
    // A leading quote marks a text literal, so '1.0' and '1' differ while the bare numbers 1.0 and
    // 1 agree.
    if (sent.startsWith(QLatin1Char('\'')) || stored.startsWith(QLatin1Char('\'')))
        return sent == stored;
    bool okA = false, okB = false;
    const double a = sent.toDouble(&okA), b = stored.toDouble(&okB);
    return okA && okB ? agreeNumbers(a, b) : sent == stored;
}

// Columns the server may write after the save: the outstanding amount (a settlement lowers it);
// and those that follow an amount (its words and digit boxes).
const QSet<QString> &followingColumns()
{
    static const QSet<QString> columns = [] {
        QSet<QString> c{QStringLiteral("d_rveamt")};
        // The amount 0 is only there to obtain the column names; the values are dropped. The set
        // is looked up with lower-case names.
        for (const auto &column : AmountColumns(0, QString()))
            c.insert(column.first);
        return c;
    }();
    return columns;
}

// The cell of a sent line against the stored one; a sent line's empty cell takes the stored default.
bool agreeCell(const MemTable &sent, int rs, int fs, const MemTable &stored, int rt, int ft)
{
    if (sent.isNull(rs, fs))
        return true;
    if (stored.isNull(rt, ft))
        return false;
    if (isNumericKind(sent.field(fs).kind) && isNumericKind(stored.field(ft).kind))
        return agreeNumbers(sent.toDouble(rs, fs), stored.toDouble(rt, ft));
    return sent.text(rs, fs) == stored.text(rt, ft);
}

// What names a line: its product, unit, quantity, price, discount and amount, or the document it settles.
bool sameLine(const MemTable &sent, int rs, const MemTable &stored, int rt)
{
    for (const char16_t *name :
         {u"goodsid", u"unitid", u"qty", u"price", u"disc", u"amt", u"referbilltype", u"referbillid"}) {
        const int fs = sent.fieldIndex(name), ft = stored.fieldIndex(name);
        // A column missing from either table is skipped, so it neither proves nor disproves a
        // match.
        if (fs >= 0 && ft >= 0 && !agreeCell(sent, rs, fs, stored, rt, ft))
            return false;
    }
    return true;
}

// Pairs the lines in any order. Each stored line can be taken once, so two identical sent lines
// need two such lines on the server; with equal row counts, a partner for each sent line also
// means no stored line is left over.
bool holdsLines(const MemTable &sent, const MemTable &stored)
{
    if (!stored.isOpen() || sent.rowCount() != stored.rowCount())
        return false;
    QList<bool> taken(stored.rowCount(), false);
    for (int rs = 0; rs < sent.rowCount(); ++rs) {
        int match = -1;
        for (int rt = 0; rt < stored.rowCount() && match < 0; ++rt)
            if (!taken[rt] && sameLine(sent, rs, stored, rt))
                match = rt;
        if (match < 0)
            return false;
        taken[match] = true;
    }
    return true;
}

// Fills out in the order of t.lines, so index i means the same line table in both. On false, out
// may hold only the first tables and must not be used.
bool readLines(const HttpClient &client, const DocReadTables &t, qint64 id, QList<std::shared_ptr<MemTable>> &out)
{
    out.clear();
    const QString condition = t.masterKey + QLatin1Char('=') + QString::number(id);
    for (const DocLineRead &l : t.lines) {
        auto lines = std::make_shared<MemTable>();
        LoadPage(*lines, client, 0, l.view + kAlias, QStringLiteral("*"), l.key + QStringLiteral(" asc"), 1,
                 l.filter + condition);
        if (!lines->isOpen())
            return false;
        out.append(lines);
    }
    return true;
}

// The pointers are borrowed and hold only as long as the list they were taken from.
QList<const MemTable *> linePointers(const QList<std::shared_ptr<MemTable>> &lines)
{
    QList<const MemTable *> out;
    for (const auto &l : lines)
        out.append(l.get());
    return out;
}

// The sent literal of a header column ("" when it was not sent).
QString sentLiteral(const EditBillSnapshot &s, const QString &column)
{
    const qsizetype i = s.MasterColumns.indexOf(column);
    return i >= 0 ? s.MasterValues.value(i) : QString();
}

// Looks through the candidates from the lowest key up and stops at the first that holds the sent
// header and lines. NotSaved is given only after every candidate was ruled out, since that verdict
// leads to a second send.
ServerDocument findNew(const HttpClient &client, const UnknownSave &u)
{
    ServerDocument d;
    const EditBillSnapshot &s = u.sent;
    const DocReadTables &t = s.Tables;
    // The operator's documents of the tables made after the send, oldest first.
    QString condition = t.masterKey + QLatin1Char('>') + QString::number(std::max<qint64>(0, u.newestBefore));
    if (const QString op = sentLiteral(s, QStringLiteral("op_name")); !op.isEmpty())
        condition += QStringLiteral(" and op_name=") + op;
    auto candidates = std::make_shared<MemTable>();
    LoadPage(*candidates, client, 0, t.masterView + kAlias, QStringLiteral("*"), t.masterKey + QStringLiteral(" asc"), 1,
             condition);
    if (!candidates->isOpen())
        return d;
    const int key = candidates->fieldIndex(t.masterKey);
    for (int r = 0; r < candidates->rowCount(); ++r) {
        // With an empty line list only the header is compared, which spares a read of the lines
        // for each document that cannot match.
        if (!HoldsSentDocument(s, *candidates, r, {}))
            continue;  // the header differs: its lines are not read
        const qint64 id = key < 0 || candidates->isNull(r, key) ? 0 : candidates->toInt(r, key);
        QList<std::shared_ptr<MemTable>> lines;
        if (id <= 0 || !readLines(client, t, id, lines))
            return d;
        if (!HoldsSentDocument(s, *candidates, r, linePointers(lines)))
            continue;
        d.verdict = ServerDocument::Saved;
        d.id = id;
        d.master = std::make_shared<MemTable>(candidates->clone());
        // the one row of the document found
        for (int other = d.master->rowCount() - 1; other >= 0; --other)
            if (other != r) {
                d.master->setCurrentRow(other);
                d.master->deleteCurrent();
            }
        d.master->commitUpdates();
        d.master->first();
        d.lines = lines;
        return d;
    }
    d.verdict = ServerDocument::NotSaved;
    return d;
}

// Needs exactly one master row and all line tables. A document that is no longer there gives no
// row and stays ReadFailed, not Changed.
ServerDocument readExisting(const HttpClient &client, const UnknownSave &u, const LoadedDocument &loaded)
{
    ServerDocument d;
    const DocReadTables &t = u.sent.Tables;
    d.id = u.sent.BillID;
    const QString condition = t.masterKey + QLatin1Char('=') + QString::number(d.id);
    LoadPage(*d.master, client, 0, t.masterView + kAlias, QStringLiteral("*"), t.masterKey + QStringLiteral(" asc"), 1,
             condition);
    if (!d.master->isOpen() || d.master->rowCount() != 1 || !readLines(client, t, d.id, d.lines))
        return d;
    bool same = LoadedHeaderLiterals(*d.master, 0) == loaded.header;
    for (int i = 0; i < d.lines.size(); ++i) {
        static const MemTable none;
        // A line table without a loaded counterpart is compared with an empty one.
        const MemTable &before = i < loaded.lines.size() && loaded.lines[i] ? *loaded.lines[i] : none;
        same = same && SameLines(*d.lines[i], before, t.lines[i].key);
    }
    d.verdict = same ? ServerDocument::AsLoaded : ServerDocument::Changed;
    return d;
}

}  // namespace

// Only the highest key is fetched. 0 says that the read worked and found no document, -1 that
// nothing is known; a result without the key column or with a null key counts as unknown.
qint64 NewestDocumentKey(const HttpClient &client, const DocReadTables &tables)
{
    MemTable newest;
    LoadPage(newest, client, 0, tables.masterView + kAlias, QStringLiteral("top 1 ") + tables.masterKey,
             tables.masterKey + QStringLiteral(" desc"), 1, QString());
    if (!newest.isOpen())
        return -1;
    const int key = newest.fieldIndex(tables.masterKey);
    if (newest.rowCount() == 0)
        return 0;
    return key < 0 || newest.isNull(0, key) ? -1 : newest.toInt(0, key);
}

bool HoldsSentDocument(const EditBillSnapshot &sent, const MemTable &master, int row, const QList<const MemTable *> &lines)
{
    const QHash<QString, QString> stored = LoadedHeaderLiterals(master, row);
    if (stored.isEmpty())
        return false;
    for (qsizetype i = 0; i < sent.MasterColumns.size(); ++i) {
        const QString column = sent.MasterColumns[i].toLower();
        const auto it = stored.constFind(column);
        // A sent column the stored row does not have is passed over, as are those the server may
        // rewrite.
        if (it == stored.cend() || followingColumns().contains(column))
            continue;
        if (!sameLiteral(sent.MasterValues.value(i), *it))
            return false;
    }
    // The stored header holds SQL literals, so the typed code is turned into one before comparing.
    // An empty typed code sets no condition.
    if (!sent.TypedCode.isEmpty() && stored.value(QStringLiteral("billcode")) != SqlTextLiteral(sent.TypedCode))
        return false;
    // The loop runs over the lines passed in, not over those sent, so an empty list checks the
    // header alone.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        static const MemTable none;
        const MemTable &typed = n < sent.Details.size() && sent.Details[n].table ? *sent.Details[n].table : none;
        if (!lines[n] || !holdsLines(typed, *lines[n]))
            return false;
    }
    return true;
}

namespace {

// Stricter than the comparison with the server: column order, row order and cell text must be the
// same, and a null differs from an empty text.
bool sameRows(const MemTable &a, const MemTable &b)
{
    if (a.isOpen() != b.isOpen() || a.rowCount() != b.rowCount() || a.fieldCount() != b.fieldCount())
        return false;
    for (int f = 0; f < a.fieldCount(); ++f)
        if (a.field(f).name != b.field(f).name)
            return false;
    for (int r = 0; r < a.rowCount(); ++r)
        for (int f = 0; f < a.fieldCount(); ++f)
            if (a.isNull(r, f) != b.isNull(r, f) || (!a.isNull(r, f) && a.text(r, f) != b.text(r, f)))
                return false;
    return true;
}

}  // namespace

bool SameNewDocument(const EditBillSnapshot &a, const EditBillSnapshot &b)
{
    if (a.MasterColumns != b.MasterColumns || a.MasterValues != b.MasterValues || a.TypedCode != b.TypedCode
        || a.Details.size() != b.Details.size())
        return false;
    for (qsizetype i = 0; i < a.Details.size(); ++i)
        if (!a.Details[i].table || !b.Details[i].table || !sameRows(*a.Details[i].table, *b.Details[i].table))
            return false;
    return true;
}

ServerDocument FindServerDocument(const HttpClient &client, const UnknownSave &u, const LoadedDocument &loaded)
{
    try {
        return u.sent.EditMode == 1 ? readExisting(client, u, loaded) : findNew(client, u);
    } catch (...) {
        return ServerDocument();
    }
}

// Only steps.over may be unset; send and take are called without a test, and an empty
// std::function would throw.
void CheckUnknownSave(QWidget *editor, const HttpClientPtr &client, UnknownSave u, LoadedDocument loaded,
                      UnknownSaveSteps steps)
{
    QPointer<QWidget> self(editor);
    // The worker fills this object and the GUI step reads it afterwards. Sharing it keeps it alive
    // after this function has returned.
    auto found = std::make_shared<ServerDocument>();
    auto save = std::make_shared<const UnknownSave>(std::move(u));
    auto before = std::make_shared<const LoadedDocument>(std::move(loaded));
    RunOperation(
        editor, Session().WaitLoadText, [client, save, before, found] { *found = FindServerDocument(*client, *save, *before); },
        [self, found, steps] {
            onMain(self, [&](QWidget *) {
                if (steps.over)
                    steps.over();
                switch (found->verdict) {
                case ServerDocument::ReadFailed:
                    ShowInfo(Tr(QStringLiteral("单据明细读取失败，请检查网络后重试！")));
                    return;  // still unknown: nothing is sent
                case ServerDocument::NotSaved:
                case ServerDocument::AsLoaded:
                    steps.send();
                    return;
                case ServerDocument::Saved:
                    steps.take(*found);
                    return;
                case ServerDocument::Changed:
                    // The editor has already taken the server's document when the message appears.
                    steps.take(*found);
                    ShowInfo(ServerChangedText());
                    return;
                }
            });
        });
}
