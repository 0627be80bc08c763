/*
 * Keeps the local printcfg table and the files in the Print folder in step with the server's style
 * list, and gives an account its own styles when it has none. SyncPrintConfig compares rows by
 * file name and time stamp and fetches what is new or newer. SyncPrintConfigForAccount works
 * locally, by taking over unowned rows or copying another account's. SyncPrintConfigWhenNone loads
 * the server list and runs the sync just for an account without rows. Database errors travel as
 * exceptions up to these entry points, which return them as text or log them.
 */
#include "printsync.h"

#include "errorlog.h"
#include "request.h"
#include "sessionsettings.h"

#include "platform/localdb.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

namespace {

const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Carries the database's message as UTF-8, which the handlers turn back with fromStdString.
struct LocalDbError : std::runtime_error {
    explicit LocalDbError(const QString &why) : std::runtime_error(why.toStdString()) {}
};

QString printFolder()
{
    return Session().ExeDir + QStringLiteral("/Print");
}

void openOrThrow(LocalConnection &con)
{
    QString error;
    if (!con.open(&error))
        throw LocalDbError(error);
}

// Prepares, binds the values in the order of the question marks and executes; any failure throws.
// Callers share one query object, so they read what they need from a result and finish it before
// the next run.
void run(QSqlQuery &q, const QString &sql, const QVariantList &binds = {})
{
    if (!q.prepare(sql))
        throw LocalDbError(q.lastError().text());
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw LocalDbError(q.lastError().text());
}

// An invalid stamp is stored as NULL. SyncPrintConfig later reads that as "no local stamp" and
// fetches the style again.
QVariant stampValue(const QDateTime &stamp)
{
    return stamp.isValid() ? QVariant(stamp.toString(kStampFormat)) : QVariant(QMetaType(QMetaType::QString));
}

// A text cell of the style list; NULL stays NULL.
QVariant textCell(const MemTable &t, int row, int field)
{
    if (field < 0 || t.isNull(row, field))
        return QVariant(QMetaType(QMetaType::QString));
    return t.text(row, field);
}

QVariant intCell(const MemTable &t, int row, int field)
{
    // A missing field and a NULL both become 0, unlike textCell, which keeps NULL.
    return field < 0 || t.isNull(row, field) ? 0 : t.toInt(row, field);
}

// printcfg keeps yes as -1 and no as 0.
QVariant boolCell(const MemTable &t, int row, int field)
{
    return field >= 0 && !t.isNull(row, field) && t.toBool(row, field) ? -1 : 0;
}

// Accepts a real date-time field or a text field; a missing field, a NULL or unreadable text gives
// an invalid stamp.
QDateTime stampCell(const MemTable &t, int row, int field)
{
    if (field < 0 || t.isNull(row, field))
        return {};
    if (isDateTimeKind(t.field(field).kind))
        return t.toDateTime(row, field);
    return PrintStampOf(t.text(row, field));
}

}  // namespace

// True when the name can be appended to a folder path without leading out of it. Separators, drive
// colons and control characters are refused, and so is ".." anywhere, even in a..b.
bool IsPlainFileName(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..")
        return false;
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || fileName.contains(QLatin1Char(':'))
        || fileName.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : fileName)
        if (c.unicode() < 32)
            return false;
    return true;
}

QDateTime PrintStampOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    // Tried in order, and the whole text must fit a format: "2024-03-05 07:08" fails those with
    // seconds and matches the one without. The ISO parser is the last attempt, and its result may
    // be invalid.
    for (const QString &format : {kStampFormat, QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"),
                                  QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm"),
                                  QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime stamp = QDateTime::fromString(text, format);
        if (stamp.isValid())
            return stamp;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

bool DownloadPrintFile(const HttpClient &http, const QString &fileName)
{
    if (!IsPlainFileName(fileName))
        return false;
    try {
        bool ok = false;
        const QByteArray content = GetServerFile(http, QStringLiteral("2"), fileName, &ok);
        // An empty file counts as a failed download, so it cannot replace a good local copy.
        if (!ok || content.isEmpty())
            return false;
        if (!QDir().mkpath(printFolder()))
            return false;
        // QSaveFile writes to a temporary file and replaces the target on commit, so a failure on
        // the way leaves the existing print file as it was.
        QSaveFile file(printFolder() + QLatin1Char('/') + fileName);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        if (file.write(content) != content.size()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (...) {
        return false;
    }
}

// Returns an empty text on success, otherwise the message to show. A style whose download fails is
// skipped without a message, so an empty result does not prove that each file arrived. Rows
// handled before a database error are not undone here.
QString SyncPrintConfig(const MemTable &serverStyles, const HttpClient &http)
{
    try {
        LocalConnection con(Session().PoolPrintCfg);
        openOrThrow(con);
        {
            const MemTable &t = serverStyles;
            const int fPrintFile = t.fieldIndex(u"PrintFile");
            const int fStyleName = t.fieldIndex(u"stylename");
            const int fDefaultName = t.fieldIndex(u"DefaultName");
            const int fMydefineName = t.fieldIndex(u"MydefineName");
            const int fCurno = t.fieldIndex(u"curno");
            const int fFlag1 = t.fieldIndex(u"flag1");
            const int fFlag2 = t.fieldIndex(u"flag2");
            const int fQty = t.fieldIndex(u"qty");
            const int fDefault = t.fieldIndex(u"defaultstyle");
            const int fRemark = t.fieldIndex(u"remark");
            const int fPostOp = t.fieldIndex(u"postop");
            const int fPostAccount = t.fieldIndex(u"postaccountid");
            const int fPostTime = t.fieldIndex(u"postdatetime");
            // Without this field the lookup below has no key. An empty list passes, since the loop
            // then does nothing.
            if (fPrintFile < 0 && t.rowCount() > 0)
                throw LocalDbError(QStringLiteral("the style list has no field PrintFile"));

            QSqlQuery q(con.database());
            for (int row = 0; row < t.rowCount(); ++row) {
                const QString printFile = t.text(row, fPrintFile);
                const QDateTime serverStamp = stampCell(t, row, fPostTime);
                // The file name alone identifies a style; the account plays no part in the match.
                run(q, QStringLiteral("select RecID, postdatetime from printcfg where PrintFile=?"), {printFile});
                if (!q.next()) {
                    q.finish();
                    // The file comes before the row. If the download fails no row is inserted, so
                    // the next sync sees the style as new and tries again.
                    if (!DownloadPrintFile(http, printFile))
                        continue;
                    run(q,
                        QStringLiteral("insert into printcfg (stylename, DefaultName, MydefineName, PrintFile, curno, flag1, "
                                       "flag2, qty, defaultstyle, remark, postop, postaccountid, postdatetime) "
                                       "values (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                        {textCell(t, row, fStyleName), textCell(t, row, fDefaultName), textCell(t, row, fMydefineName),
                         printFile, intCell(t, row, fCurno), intCell(t, row, fFlag1), intCell(t, row, fFlag2),
                         intCell(t, row, fQty), boolCell(t, row, fDefault), textCell(t, row, fRemark),
                         textCell(t, row, fPostOp), intCell(t, row, fPostAccount), stampValue(serverStamp)});
                    q.finish();
                    continue;
                }
                // Both columns must be read before finish, which releases the result.
                const qint64 recId = q.value(0).toLongLong();
                const QDateTime localStamp = PrintStampOf(q.value(1));
                q.finish();
                // Skips when the local stamp is valid and not older than the server's, or the
                // server has no valid stamp. Local 10:00 against server 10:00 is skipped, against
                // 10:01 it is refreshed; a row without a valid local stamp is refreshed in either
                // case.
                if (localStamp.isValid() && !(serverStamp.isValid() && localStamp < serverStamp))
                    continue;
                // On failure the row keeps its old stamp, so the next sync tries this style again.
                if (!DownloadPrintFile(http, printFile))
                    continue;
                // Leaves DefaultName, curno, flag1, flag2, qty and postaccountid at their local
                // values.
                run(q,
                    QStringLiteral("update printcfg set stylename=?, MydefineName=?, defaultstyle=?, remark=?, "
                                   "postdatetime=?, postop=? where RecID=?"),
                    {textCell(t, row, fStyleName), textCell(t, row, fMydefineName), boolCell(t, row, fDefault),
                     textCell(t, row, fRemark), stampValue(serverStamp), textCell(t, row, fPostOp), recId});
                q.finish();
            }
        }
        return {};
    } catch (const std::exception &e) {
        return QStringLiteral("同步失败！详细信息：") + QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("同步失败！详细信息：");
    }
}

// Takes the first case that applies: rows of account 0 are handed to accountId, an account that
// has rows is left alone, and otherwise the styles of the lowest-numbered other account are
// copied. With rows for accounts 3 and 5, account 7 gets copies of those of 3. Errors are logged
// and not passed on.
void SyncPrintConfigForAccount(int accountId)
{
    try {
        LocalConnection con(Session().PoolPrintCfg);
        openOrThrow(con);
        {
            QSqlQuery q(con.database());
            run(q, QStringLiteral("select RecID from printcfg where postaccountid=0 limit 1"));
            const bool unowned = q.next();
            q.finish();
            if (unowned) {
                run(q, QStringLiteral("update printcfg set postaccountid=? where postaccountid=0"), {accountId});
                return;
            }
            run(q, QStringLiteral("select RecID from printcfg where postaccountid=? limit 1"), {accountId});
            const bool own = q.next();
            q.finish();
            if (own)
                return;
            run(q, QStringLiteral("select postaccountid from printcfg where postaccountid<>? order by postaccountid limit 1"),
                {accountId});
            // 0 stands for "no other account found", which ends the work below.
            const qint64 source = q.next() ? q.value(0).toLongLong() : 0;
            q.finish();
            if (source == 0)
                return;

            struct Style {
                QVariant stylename, defaultName, mydefineName, curno, flag1, flag2, qty, defaultstyle, remark;
                QString printFile;
            };
            // The source rows are collected first because the inserts reuse the same query object,
            // which would drop a result still being read.
            QList<Style> styles;
            run(q,
                QStringLiteral("select stylename, DefaultName, MydefineName, curno, flag1, flag2, qty, defaultstyle, remark, "
                               "PrintFile from printcfg where postaccountid=? order by RecID"),
                {source});
            while (q.next())
                styles.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6),
                               q.value(7), q.value(8), q.value(9).toString()});
            q.finish();

            const QString folder = printFolder();
            for (const Style &s : styles) {
                // The account prefix keeps the copy apart from its source, in the table as on
                // disk: a.txt copied for account 7 becomes 7_a.txt.
                const QString newName = QString::number(accountId) + QLatin1Char('_') + s.printFile;
                run(q,
                    QStringLiteral("insert into printcfg (stylename, DefaultName, MydefineName, curno, flag1, flag2, qty, "
                                   "defaultstyle, remark, PrintFile, postaccountid) values (?,?,?,?,?,?,?,?,?,?,?)"),
                    {s.stylename, s.defaultName, s.mydefineName, s.curno, s.flag1, s.flag2, s.qty, s.defaultstyle,
                     s.remark, newName, accountId});
                q.finish();
                // a copy that fails leaves the row; a name that would leave the folder is not copied
                if (IsPlainFileName(s.printFile)) {
                    const QString target = folder + QLatin1Char('/') + newName;
                    // QFile::copy refuses to overwrite, so a leftover target has to go first.
                    QFile::remove(target);
                    QFile::copy(folder + QLatin1Char('/') + s.printFile, target);
                }
            }
        }
    } catch (const std::exception &e) {
        WriteErrorLog(0, 0, -1, QStringLiteral("U_10003"), QString::fromStdString(e.what()));
    } catch (...) {
        WriteErrorLog(0, 0, -1, QStringLiteral("U_10003"), QString());
    }
}

bool LoadServerPrintStyles(MemTable &styles, const HttpClient &http)
{
    const CommandReply reply = PostCommand(http, QStringLiteral("PR_Warn/"), RequestHead());
    if (reply.ok() && ReadTablePayload(reply, styles))
        return true;
    // Closes the table so that a failed load leaves no partly read rows with the caller.
    styles.close();
    return false;
}

void SyncPrintConfigWhenNone(int accountId, const HttpClient &http)
{
    bool none = false;
    try {
        // Opened inside the try block, so this connection is out of scope before the download
        // starts and SyncPrintConfig opens its own.
        LocalConnection con(Session().PoolPrintCfg);
        openOrThrow(con);
        QSqlQuery q(con.database());
        run(q, QStringLiteral("select RecID from printcfg where postaccountid=? limit 1"), {accountId});
        none = !q.next();
    } catch (const std::exception &e) {
        WriteErrorLog(0, 0, -1, QStringLiteral("U_10003"), QString::fromStdString(e.what()));
        return;
    }
    if (!none)
        return;
    MemTable styles;
    // A failed load and an empty server list both end quietly, without a log entry.
    if (!LoadServerPrintStyles(styles, http) || styles.rowCount() == 0)
        return;
    const QString result = SyncPrintConfig(styles, http);
    if (!result.isEmpty())
        WriteErrorLog(0, 0, -1, QStringLiteral("U_10003"), result);
}
