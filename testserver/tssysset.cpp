// AA_EditBill/ with modalflag "100" in the test server: the system settings dialog saves the
// changed rows of xt_accountset and xt_billconfig as detail changes (insertdata / editdata /
// deldata entries of SQL text), applied here in one transaction.
#include "tscommands.h"

#include <QRegularExpression>

namespace {

QByteArray msgReply(const QString &msg)
{
    return TsReply().addText(QStringLiteral("msg"), msg).toJson();
}

// The detail tables the settings save may name, with their key fields.
QString keyOfTable(const QString &table)
{
    // The name is compared without regard to case. An empty result means that the table may not be
    // saved here, and applyTable() refuses it.
    if (table.compare(u"xt_accountset", Qt::CaseInsensitive) == 0)
        return QStringLiteral("accountsetid");
    if (table.compare(u"xt_billconfig", Qt::CaseInsensitive) == 0)
        return QStringLiteral("billconfigid");
    return QString();
}

// "key=123" for exactly the table's key.
bool isKeyCondition(const QString &text, const QString &key)
{
    // The anchors make the pattern cover the whole text: "accountsetid=12" passes for its table,
    // "accountsetid=12 or 1=1" doesn't, nor does a negative number. The name is then compared, so
    // the key of the other table fails too.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)=(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() && m.captured(1).compare(key, Qt::CaseInsensitive) == 0;
}

QString failText(const QString &why)
{
    return QStringLiteral("保存失败！") + why;
}

// Applies the entries of detail table n; ins/edit/del are the running entry numbers.
bool applyTable(TsContext &c, int n, int &ins, int &edit, int &del, QString &err)
{
    // n picks the table name and its three counts, but the entries are numbered through all
    // tables: if table 0 has two inserts, the first one of table 1 is insertdata2. That is why the
    // counters are references and move on with each loop.
    const QString no = QString::number(n);
    const QString table = c.req.text(QStringLiteral("detailtbname") + no);
    const QString key = keyOfTable(table);
    bool okI = false, okE = false, okD = false;
    const qint64 insertCount = c.req.integer(QStringLiteral("insertcnt") + no, 0, &okI);
    const qint64 editCount = c.req.integer(QStringLiteral("editcnt") + no, 0, &okE);
    const qint64 deleteCount = c.req.integer(QStringLiteral("delcnt") + no, 0, &okD);
    // An unknown table, an unreadable count or a negative one fails before any entry of this table
    // is applied.
    if (key.isEmpty() || !okI || !okE || !okD || insertCount < 0 || editCount < 0 || deleteCount < 0) {
        err = failText(QStringLiteral("明细表") + no);
        return false;
    }
    for (qint64 i = 0; i < insertCount; ++i, ++ins) {
        const QStringList e = c.req.array(QStringLiteral("insertdata") + QString::number(ins));
        // Five fields are expected: the column list, the values, "key=0" for a row that has no id
        // yet, one that isn't looked at, and the key's name.
        if (e.size() != 5 || e[2] != key + QStringLiteral("=0") || e[4] != key) {
            err = failText(QStringLiteral("insertdata") + QString::number(ins));
            return false;
        }
        // An entry without columns still creates a row. SQLite accepts no empty column list, hence
        // the DEFAULT VALUES form.
        const QString sql = e[0].isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                           : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, e[0], e[1]);
        if (!c.db.exec(c.accountId, sql, &err))
            return false;
    }
    for (qint64 i = 0; i < editCount; ++i, ++edit) {
        const QStringList e = c.req.array(QStringLiteral("editdata") + QString::number(edit));
        // The condition has to come twice and be the same in e[1] and e[3], with "key=0" between
        // them in e[2].
        if (e.size() != 4 || !isKeyCondition(e[1], key) || e[3] != e[1] || e[2] != key + QStringLiteral("=0")) {
            err = failText(QStringLiteral("editdata") + QString::number(edit));
            return false;
        }
        // An empty SET list means nothing to change. It is passed over, as "SET WHERE" wouldn't
        // parse, but the entry still uses up its number.
        if (!e[0].isEmpty() && !c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, e[0], e[1]), &err))
            return false;
    }
    for (qint64 i = 0; i < deleteCount; ++i, ++del) {
        const QStringList e = c.req.array(QStringLiteral("deldata") + QString::number(del));
        // A delete entry is the key condition alone, so each one names a single id.
        if (e.size() != 1 || !isKeyCondition(e[0], key)) {
            err = failText(QStringLiteral("deldata") + QString::number(del));
            return false;
        }
        if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, e[0]), &err))
            return false;
    }
    return true;
}

// Runs all tables of the request in one transaction: either each entry is applied or none is.
QByteArray editSettings(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return msgReply(QStringLiteral("账套不存在！"));
    bool ok = false;
    // The upper limit of 2 matches the two tables that keyOfTable() knows. With 0 the transaction
    // is empty and the reply reports success.
    const qint64 tables = c.req.text(QStringLiteral("tbcnt")).toLongLong(&ok);
    if (!ok || tables < 0 || tables > 2)
        return msgReply(failText(QString()));
    QString err;
    if (!c.db.begin(c.accountId, &err))
        return msgReply(err);
    int ins = 0, edit = 0, del = 0;
    bool done = true;
    // The three counters live outside the loop to carry the entry numbers from one table to the
    // next. The loop ends at the first table that fails.
    for (int n = 0; n < tables && done; ++n)
        done = applyTable(c, n, ins, edit, del, err);
    if (done)
        done = c.db.commit(c.accountId, &err);
    // Reached after a failed entry or a failed commit. If no reason was given, the general failure
    // text is sent, because an empty msg would read as success.
    if (!done) {
        c.db.rollback(c.accountId);
        return msgReply(err.isEmpty() ? failText(QString()) : err);
    }
    return msgReply(QString());
}

// One command serves two kinds of save: modalflag "100" goes to the settings, "1" to tsEditBill(),
// and other values are refused.
QByteArray editBill(TsContext &c)
{
    if (c.req.text(QStringLiteral("modalflag")) == u"100")
        return editSettings(c);
    if (c.req.text(QStringLiteral("modalflag")) == u"1")
        return tsEditBill(c);
    return msgReply(QStringLiteral("不支持的保存方式！"));
}

}  // namespace

// Opens the settings save to other files, as editSettings() itself is local to this one. It
// doesn't look at modalflag.
QByteArray tsEditSystemSettings(TsContext &c)
{
    return editSettings(c);
}

TsCommandFn findSysSetCommand(const QString &command)
{
    if (command == u"AA_EditBill/")
        return editBill;
    return nullptr;
}
