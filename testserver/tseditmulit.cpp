// AA_EditMulit/ in the test server: a master record (product, staff) and the changes of its
// detail tables in one transaction; a new master gets its id (and, asked for, its code) here.
#include "tscommands.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// An empty msg is success and tbid is then the master's id; refusals carry 0.
QByteArray reply(const QString &msg, qint64 id = 0)
{
    return TsReply().addText(QStringLiteral("msg"), msg).addNumber(QStringLiteral("tbid"), id).toJson();
}

// Table and column names cannot be bound as parameters, so names from the request must pass this
// before they are joined into SQL: aa_goods passes, "aa_goods g" and an empty text do not.
bool isName(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(text).hasMatch();
}

// "key=123" for exactly the table's key.
bool isKeyCondition(const QString &text, const QString &key)
{
    // Only unsigned digits are accepted as the value: goodsid=12 passes, goodsid=-1 and
    // goodsid='12' do not.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)=(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() && m.captured(1).compare(key, Qt::CaseInsensitive) == 0;
}

// Reads the column names from SQLite's table_info, where field 1 is the name, and lowers them for
// comparison. An unknown table gives no rows rather than an error, so callers must treat an empty
// set as a refusal.
QSet<QString> columnsOf(TsContext &c, const QString &table, QString &err)
{
    QSet<QString> names;
    TsTable t;
    if (c.db.select(c.accountId, QStringLiteral("PRAGMA table_info(%1)").arg(table), t, &err))
        for (const auto &row : t.rows)
            names.insert(row[1].toString().toLower());
    return names;
}

// False also stands for a failed query, so callers look at err before they act on the answer.
bool exists(TsContext &c, const QString &table, const QString &condition, QString &err)
{
    TsTable t;
    if (!c.db.select(c.accountId, QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(table, condition), t, &err))
        return false;
    return !t.rows.isEmpty();
}

struct Entry {
    QStringList values;
};

// The master: inserted or updated; id is its key.
bool applyMaster(TsContext &c, const QString &master, const QString &key, bool isNew, qint64 &id, QString &refusal,
                 QString &err)
{
    // The text that the client wants in front of the duplicate message.
    const QString repeat = c.req.text(QStringLiteral("repeat"));
    if (isNew) {
        const QString condition = c.req.text(QStringLiteral("condition")).trimmed();
        // With billflag 1 the server generates the code itself, and the client's duplicate
        // condition is not run.
        const bool numbered = c.req.integer(QStringLiteral("billflag")) == 1;
        if (!numbered && !condition.isEmpty()) {
            const bool dup = exists(c, master, condition, err);
            if (!err.isEmpty())
                return false;
            if (dup) {
                refusal = repeat + QStringLiteral("已存在，请重新输入！");
                return false;
            }
        }
        QString values = c.req.text(QStringLiteral("fldcontent"));
        if (numbered) {
            const QString billid = c.req.text(QStringLiteral("billid"));
            // Here billid selects a prefix and is not a code: 1 gives P, 3 gives YG, anything else
            // BH.
            const QString prefix = billid == u"1" ? QStringLiteral("P") : billid == u"3" ? QStringLiteral("YG") : QStringLiteral("BH");
            // The code goes last, so the last column in fldname must be the one that takes it.
            // Values 'Tea',2 with a generated P12 become 'Tea',2,'P12'; blank values get no comma
            // in front of the code.
            values += (values.trimmed().isEmpty() ? QString() : QStringLiteral(",")) + sqlQuote(tsNextCode(c, master, prefix));
        }
        return c.db.exec(c.accountId,
                         QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(master, c.req.text(QStringLiteral("fldname")), values),
                         &err, &id);
    }
    id = c.req.integer(QStringLiteral("m_tbid"));
    // An invalid variant means no row, so a record that is gone is refused before anything is
    // written.
    if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM %1 WHERE %2=?").arg(master, key), &err, {id}).isValid()) {
        refusal = QStringLiteral("记录不存在！");
        return false;
    }
    const QString checkfld = c.req.text(QStringLiteral("checkfld")).trimmed();
    const QString checkid = c.req.text(QStringLiteral("checkid")).trimmed();
    if (!checkfld.isEmpty()) {
        // checkfld looks for the wanted value and checkid leaves out the record being edited:
        // name='Tea' and goodsid=5 give (name='Tea') AND NOT (goodsid=5). The parentheses keep an
        // OR inside either part from changing the meaning.
        const QString cond = QLatin1Char('(') + checkfld + QLatin1Char(')') +
                             (checkid.isEmpty() ? QString() : QStringLiteral(" AND NOT (") + checkid + QLatin1Char(')'));
        const bool dup = exists(c, master, cond, err);
        if (!err.isEmpty())
            return false;
        if (dup) {
            refusal = repeat + QStringLiteral("已存在，请重新输入！");
            return false;
        }
    }
    const QString sets = c.req.text(QStringLiteral("fldcontent"));
    // Empty assignments are no fault: the master stays as it is and the caller goes on to its
    // details.
    if (sets.trimmed().isEmpty())
        return true;
    // A blank condition falls back to the key, for example goodsid=5.
    QString where = c.req.text(QStringLiteral("condition")).trimmed();
    if (where.isEmpty())
        where = key + QStringLiteral("=") + QString::number(id);
    return c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(master, sets, where), &err);
}

// The detail tables; the view columns a detail row carries beyond its table's are dropped.
bool applyDetails(TsContext &c, const QString &key, qint64 id, QString &refusal, QString &err)
{
    bool ok = false;
    const qint64 tables = c.req.integer(QStringLiteral("tbcnt"), 0, &ok);
    if (!ok || tables < 0 || tables > 8) {
        refusal = QStringLiteral("保存失败！tbcnt");
        return false;
    }
    // Entry numbers continue from one table to the next: with delcnt0=2, the first delete of table
    // 1 is deldata2.
    int ins = 0, edit = 0, del = 0;
    for (int n = 0; n < tables; ++n) {
        const QString no = QString::number(n);
        const QString detail = c.req.text(QStringLiteral("detailtbname") + no);
        if (!isName(detail)) {
            refusal = QStringLiteral("保存失败！明细表") + no;
            return false;
        }
        const QSet<QString> columns = columnsOf(c, detail, err);
        // The client chooses the detail table, so it must exist and have a column named like the
        // master's key. Every statement below relies on that column to tie rows to the master.
        if (columns.isEmpty() || !columns.contains(key.toLower())) {
            refusal = QStringLiteral("保存失败！明细表") + no;
            return false;
        }
        bool okI = false, okE = false, okD = false;
        const qint64 ic = c.req.integer(QStringLiteral("insertcnt") + no, 0, &okI);
        const qint64 ec = c.req.integer(QStringLiteral("editcnt") + no, 0, &okE);
        const qint64 dc = c.req.integer(QStringLiteral("delcnt") + no, 0, &okD);
        if (!okI || !okE || !okD || ic < 0 || ec < 0 || dc < 0) {
            refusal = QStringLiteral("保存失败！明细表") + no;
            return false;
        }
        for (qint64 i = 0; i < ic; ++i, ++ins) {
            const QStringList e = c.req.array(QStringLiteral("insertdata") + QString::number(ins));
            // The parts are column names, values, the row key set to 0, one part not looked at
            // here, and the row key's name. The third must be the fifth followed by =0.
            if (e.size() != 5 || !isName(e[4]) || e[2] != e[4] + QStringLiteral("=0")) {
                refusal = QStringLiteral("保存失败！insertdata") + QString::number(ins);
                return false;
            }
            const QStringList names = tsSplitSqlList(e[0]), values = tsSplitSqlList(e[1]);
            // Names and values are paired by position, so unequal counts are refused; otherwise a
            // value could land under another column.
            if (names.size() != values.size()) {
                refusal = QStringLiteral("保存失败！insertdata") + QString::number(ins);
                return false;
            }
            QStringList keptNames, keptValues;
            for (int k = 0; k < names.size(); ++k) {
                const QString name = names[k].trimmed().toLower();
                // Keeps the table's own columns and leaves out the master's key. With key goodsid,
                // names goodsid,unitname,price and values 0,'box',9, a table without unitname
                // keeps only price and 9.
                if (columns.contains(name) && name != key.toLower()) {
                    keptNames << name;
                    keptValues << values[k];
                }
            }
            QStringList allNames = keptNames, allValues = keptValues;
            // The key left out above is added back with the master's real id, so it occurs once;
            // the example ends as (price,goodsid) VALUES (9,5) for master 5. The list is therefore
            // never empty, even if no column was kept.
            allNames << key;
            allValues << QString::number(id);
            if (!c.db.exec(c.accountId,
                           QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(detail, allNames.join(u','), allValues.join(u',')),
                           &err))
                return false;
        }
        for (qint64 i = 0; i < ec; ++i, ++edit) {
            const QStringList e = c.req.array(QStringLiteral("editdata") + QString::number(edit));
            // The row key is not known in advance, so its name is taken from the condition itself:
            // unitlineid=7 gives unitlineid. The checks then need the plain number form and the
            // same name in the third part.
            const QString detailKey = e.size() == 4 ? e[1].section(QLatin1Char('='), 0, 0) : QString();
            if (e.size() != 4 || !isKeyCondition(e[1], detailKey) || e[3] != e[1] || e[2] != detailKey + QStringLiteral("=0")) {
                refusal = QStringLiteral("保存失败！editdata") + QString::number(edit);
                return false;
            }
            // Assignments to the master's key or to the row's own key are left out, so an edit
            // cannot move or renumber a row. If nothing remains, no statement runs, since an empty
            // SET is not valid SQL.
            QStringList kept;
            for (const QString &a : tsSplitSqlList(e[0])) {
                // The column is the text before the first equals sign, so one inside the value
                // does no harm: remark='a=b' gives remark.
                const QString name = a.section(QLatin1Char('='), 0, 0).trimmed().toLower();
                if (columns.contains(name) && name != key.toLower() && name != detailKey.toLower())
                    kept << a;
            }
            // Only rows of this master; the row stays with it.
            if (!kept.isEmpty()
                && !c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND %4=?").arg(detail, kept.join(u','), e[1], key),
                              &err, nullptr, nullptr, {id}))
                return false;
        }
        for (qint64 i = 0; i < dc; ++i, ++del) {
            const QStringList e = c.req.array(QStringLiteral("deldata") + QString::number(del));
            const QString detailKey = e.size() == 1 ? e[0].section(QLatin1Char('='), 0, 0) : QString();
            if (e.size() != 1 || !isKeyCondition(e[0], detailKey)) {
                refusal = QStringLiteral("保存失败！deldata") + QString::number(del);
                return false;
            }
            // A row under another master does not match and stays; this is not reported as a
            // fault.
            if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM %1 WHERE %2 AND %3=?").arg(detail, e[0], key), &err, nullptr,
                           nullptr, {id}))
                return false;
        }
    }
    return true;
}

QByteArray editMulit(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return reply(QStringLiteral("账套不存在！"));
    const QString master = c.req.text(QStringLiteral("tbname")).trimmed();
    const QString key = c.req.text(QStringLiteral("tbid")).trimmed();
    const QString update = c.req.text(QStringLiteral("updateflag"));
    if (!isName(master) || !isName(key) || (update != u"1" && update != u"2"))
        return reply(QStringLiteral("保存失败！"));
    QString err, refusal;
    if (!c.db.begin(c.accountId, &err))
        return reply(err);
    qint64 id = 0;
    // The order matters: applyMaster sets the id that applyDetails ties its rows to, and a refused
    // master skips the details.
    bool done = applyMaster(c, master, key, update == u"1", id, refusal, err) && applyDetails(c, key, id, refusal, err);
    if (done)
        done = c.db.commit(c.accountId, &err);
    if (!done) {
        c.db.rollback(c.accountId);
        return reply(!refusal.isEmpty() ? refusal : QStringLiteral("保存失败！") + err);
    }
    return reply(QString(), id);
}

}  // namespace

// Gives null for any other command; the trailing slash is part of the name.
TsCommandFn findEditMulitCommand(const QString &command)
{
    return command == u"AA_EditMulit/" ? editMulit : nullptr;
}
