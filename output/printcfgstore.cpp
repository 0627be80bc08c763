/*
 * Keeps the print styles of an account set in two places at once: a row in the local table
 * printcfg and a .fr3 template under ExeDir/Print. Rows are read into PrintCfgRow by one shared
 * mapping, and templates are copied whole through memory. The order of steps ties the two
 * together: a new style gets its file before its row, and a deleted one loses its file before its
 * row. Uploading sends the row with its template to the server and stamps the row only after the
 * server has accepted it.
 */
#include "printcfgstore.h"

#include "printservice.h"

#include "core/printsync.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/localdb.h"
#include "platform/payload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Used when a stamp is read from the table and when one is written after an upload, so both sides
// hold the same form.
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// 16777216 bytes; a template of exactly this size still passes. The limit sits in readWhole, so it
// holds for creating, restoring, exporting and uploading alike.
constexpr qint64 kMaxTemplateBytes = 16 * 1024 * 1024;

// Binds by position, so binds must list its values in the order of the question marks. A statement
// that fails to prepare is not executed, and error is written only on failure.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds, QString *error = nullptr)
{
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant &v : binds)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}

// The query must stand on a record, after a next() that returned true. Columns are found by name
// because the callers select *, so the column order of the table does not matter; a NULL becomes 0
// or an empty text.
PrintCfgRow rowOf(const QSqlQuery &q)
{
    const QSqlRecord r = q.record();
    auto v = [&](const char *name) { return q.value(r.indexOf(QLatin1String(name))); };
    PrintCfgRow row;
    row.recId = v("RecID").toInt();
    row.stylename = v("stylename").toString();
    row.defaultName = v("DefaultName").toString();
    row.mydefineName = v("MydefineName").toString();
    row.remark = v("remark").toString();
    row.printFile = v("PrintFile").toString();
    row.curno = v("curno").toInt();
    row.flag1 = v("flag1").toInt();
    row.flag2 = v("flag2").toInt();
    row.qty = v("qty").toInt();
    // The writes store -1 for a default style, but any value other than 0 is read as one.
    row.defaultStyle = v("defaultstyle").toInt() != 0;
    row.postaccountid = v("postaccountid").toInt();
    row.postop = v("postop").toString();
    const QDateTime stamp = PrintStampOf(v("postdatetime"));
    // A stamp that cannot be parsed is shown as it is stored instead of being lost.
    row.postdatetime = stamp.isValid() ? stamp.toString(kStampFormat) : v("postdatetime").toString();
    return row;
}

// Writes bytes to path through a temporary file, so a failed write leaves the old file.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write, for example on a full disk, drops the temporary file; the target changes only
    // in commit.
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// The size is tested before reading, so an oversized file is never loaded. readAll has no failure
// result of its own, hence the look at error() afterwards; an empty file counts as read.
bool readWhole(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxTemplateBytes)
        return false;
    bytes = f.readAll();
    return f.error() == QFile::NoError;
}

// The source is complete in memory before the target is touched, so an unreadable or oversized
// source creates no folder and leaves an existing target as it was.
bool copyReplacing(const QString &source, const QString &target)
{
    QByteArray bytes;
    return readWhole(source, bytes) && QDir().mkpath(QFileInfo(target).absolutePath()) && writeWhole(target, bytes);
}

// A null that still carries the text type, so the column gets SQL NULL and not an empty text.
QVariant nullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

}  // namespace

// Callers must test for the empty result before using the path. Printing applies the same name
// test, so a name refused here is not loaded for printing either.
QString PrintCfgTemplatePath(const QString &printFile)
{
    if (!IsPrintTemplateName(printFile))
        return {};
    return Session().ExeDir + QStringLiteral("/Print/") + printFile;
}

// Type 8, for example, gives ExeDir/Print_bak/Sample_CZD.fr3.
QString PrintCfgSamplePath(int flag2)
{
    const PrintStyleTypeInfo *type = FindPrintStyleType(flag2);
    return type ? Session().ExeDir + QStringLiteral("/Print_bak/") + type->sample : QString();
}

bool LoadPrintCfgRows(int flag1, int flag2, int accountId, QList<PrintCfgRow> &rows, QString *error)
{
    // Cleared before the connection is tried, so every failure leaves the list empty and not with
    // the rows of an earlier call.
    rows.clear();
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open(error))
        return false;
    {
        QSqlQuery q(con.database());
        // " 1=1" is the window's base condition; default styles (-1) come first
        if (!run(q,
                 QStringLiteral("select * from printcfg where  1=1 and flag1=? and flag2=? and postaccountid=? "
                                "order by defaultstyle,curno asc"),
                 {flag1, flag2, accountId}, error))
            return false;
        while (q.next())
            rows.append(rowOf(q));
    }
    return true;
}

// False means either that the catalogue could not be read or that no such row exists; row is
// written only on success.
bool LoadPrintCfgRow(int recId, PrintCfgRow &row)
{
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return false;
    QSqlQuery q(con.database());
    if (!run(q, QStringLiteral("select * from printcfg where RecID=?"), {recId}) || !q.next())
        return false;
    row = rowOf(q);
    return true;
}

bool FindPrintCfgRow(const QString &printFile, int accountId, PrintCfgRow &row)
{
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return false;
    QSqlQuery q(con.database());
    if (!run(q, QStringLiteral("select * from printcfg where PrintFile=? and postaccountid=?"), {printFile, accountId}) ||
        !q.next())
        return false;
    row = rowOf(q);
    return true;
}

// Callers must keep -1 apart from 0: taking an unreadable catalogue for "no such name" would let a
// duplicate through.
int CountStyleName(const QString &name, int flag1, int flag2, int accountId)
{
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return -1;
    QSqlQuery q(con.database());
    if (!run(q,
             QStringLiteral("select count(RecID) as iCnt from printcfg where stylename=? and flag1=? and flag2=? "
                            "and postaccountid=?"),
             {name, flag1, flag2, accountId}) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}

int NextStyleCurno(int flag1, int flag2, int accountId)
{
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return 0;
    QSqlQuery q(con.database());
    if (!run(q, QStringLiteral("select max(curno) as iMax from printcfg where flag1=? and flag2=? and postaccountid=?"),
             {flag1, flag2, accountId}) ||
        !q.next())
        return 0;
    // With no rows max() is NULL, which reads as 0 and gives 1. With numbers 1, 2 and 5 the result
    // is 6, so gaps are not filled.
    return q.value(0).toInt() + 1;
}

// All checks come before the first write: name, type and number, source file, then the duplicate
// name. A refusal at any of them leaves neither a file nor a row behind.
QString CreatePrintStyle(const NewStyle &style, int accountId, PrintCfgRow *stored)
{
    if (style.stylename.isEmpty())
        return QString::fromUtf16(kStyleNameEmptyText);
    const PrintStyleTypeInfo *type = FindPrintStyleType(style.flag2);
    const int curno = NextStyleCurno(style.flag1, style.flag2, accountId);
    if (!type || curno <= 0)
        return QString::fromUtf16(kStyleSaveFailedText);
    PrintCfgRow row;
    row.stylename = style.stylename;
    row.defaultName = type->name;
    row.mydefineName = style.mydefineName;
    row.remark = style.remark;
    // Account set 12, type 3 and number 7 give "12_ss_ckd7.fr3", a name that PrintCfgTemplatePath
    // accepts.
    row.printFile = QString::number(accountId) + u'_' + type->prefix + QString::number(curno) + QStringLiteral(".fr3");
    row.curno = curno;
    row.flag1 = style.flag1;
    row.flag2 = style.flag2;
    row.qty = type->qty;
    row.defaultStyle = style.defaultStyle;
    row.postaccountid = accountId;
    const QString target = PrintCfgTemplatePath(row.printFile);
    const QString source = style.sourcePath.isEmpty() ? PrintCfgSamplePath(style.flag2) : style.sourcePath;
    if (!QFileInfo(source).isFile())
        return QString::fromUtf16(kSourceMissingText);
    const int same = CountStyleName(style.stylename, style.flag1, style.flag2, accountId);
    if (same != 0)
        return QString::fromUtf16(same > 0 ? kStyleNameTakenText : kStyleSaveFailedText);
    // The template is copied before the row is inserted, so a row is added only once its file is
    // in place.
    if (target.isEmpty() || !copyReplacing(source, target))
        return QString::fromUtf16(kStyleSaveFailedText);

    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return QString::fromUtf16(kStyleSaveFailedText);
    QSqlQuery q(con.database());
    // postop and postdatetime start as NULL, since only an accepted upload fills them.
    if (!run(q,
             QStringLiteral("insert into printcfg (stylename, defaultstyle, DefaultName, MydefineName, remark, PrintFile, "
                            "curno, flag1, flag2, qty, postaccountid, postop, postdatetime) "
                            "values (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {row.stylename, row.defaultStyle ? -1 : 0, row.defaultName, row.mydefineName, row.remark, row.printFile,
              row.curno, row.flag1, row.flag2, row.qty, row.postaccountid, nullText(), nullText()}))
        return QString::fromUtf16(kStyleSaveFailedText);
    // The database assigns RecID, and later updates and deletes find the row by it, so the
    // caller's copy needs it.
    row.recId = q.lastInsertId().toInt();
    if (stored)
        *stored = row;
    return {};
}

// The template name, number and type are left alone, so the row stays tied to its file.
QString UpdatePrintStyle(const PrintCfgRow &before, const QString &stylename, bool defaultStyle,
                         const QString &mydefineName, const QString &remark, int accountId)
{
    if (stylename.isEmpty())
        return QString::fromUtf16(kStyleNameEmptyText);
    // An unchanged name is not counted, because the row would find itself and be refused as its
    // own duplicate.
    if (stylename != before.stylename) {
        const int same = CountStyleName(stylename, before.flag1, before.flag2, accountId);
        if (same != 0)
            return QString::fromUtf16(same > 0 ? kStyleNameTakenText : kStyleSaveFailedText);
    }
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return QString::fromUtf16(kStyleSaveFailedText);
    QSqlQuery q(con.database());
    // A row deleted in the meantime makes the update succeed with 0 rows affected, which has to be
    // reported as a failed save.
    if (!run(q, QStringLiteral("update printcfg set stylename=?, defaultstyle=?, MydefineName=?, remark=? where RecID=?"),
             {stylename, defaultStyle ? -1 : 0, mydefineName, remark, before.recId}) ||
        q.numRowsAffected() != 1)
        return QString::fromUtf16(kStyleSaveFailedText);
    return {};
}

QString RestorePrintStyle(const PrintCfgRow &row)
{
    const QString target = PrintCfgTemplatePath(row.printFile);
    if (target.isEmpty())
        return QString::fromUtf16(kRefusedFileText);
    const QString sample = PrintCfgSamplePath(row.flag2);
    // Tested separately so that a missing sample gets its own message and is not reported as a
    // failed restore.
    if (sample.isEmpty() || !QFileInfo(sample).isFile())
        return QString::fromUtf16(kReportMissingText);
    return QString::fromUtf16(copyReplacing(sample, target) ? kRestoredText : kRestoreFailedText);
}

// Only the source is tied to the Print folder; target is used as the caller gives it, and its
// folder is created when absent.
QString ExportPrintStyle(const PrintCfgRow &row, const QString &target)
{
    const QString source = PrintCfgTemplatePath(row.printFile);
    if (source.isEmpty())
        return QString::fromUtf16(kRefusedFileText);
    if (!QFileInfo(source).isFile())
        return QString::fromUtf16(kReportMissingText);
    if (!copyReplacing(source, target))
        return QStringLiteral("导出失败！无法写入文件：") + QDir::toNativeSeparators(target);
    return {};
}

QString DeletePrintStyle(const PrintCfgRow &row)
{
    const QString path = PrintCfgTemplatePath(row.printFile);
    // An empty PrintFile is not a refusal: such a row has no template, so only the row is deleted.
    if (path.isEmpty() && !row.printFile.isEmpty())
        return QString::fromUtf16(kRefusedFileText);
    // A file that cannot be removed keeps its row, so the deletion can be repeated. A file that is
    // already gone is skipped, which lets a repeat get past this step and reach the row.
    if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        return QStringLiteral("删除失败！无法删除文件：") + row.printFile;
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return QString::fromUtf16(kDeleteFailedText);
    QSqlQuery q(con.database());
    if (!run(q, QStringLiteral("delete from printcfg where RecID=?"), {row.recId}))
        return QString::fromUtf16(kDeleteFailedText);
    return {};
}

// Numbers travel as text too, and the default mark uses the same -1 and 0 as the table. Base64 is
// plain ASCII, so fromLatin1 loses nothing.
JsonObject PrintStyleUploadRequest(const PrintCfgRow &row, const QByteArray &fileBytes, const QString &operatorName)
{
    JsonObject req = RequestHead();
    req.addText(u"stylename", row.stylename);
    req.addText(u"defaultname", row.defaultName);
    req.addText(u"mydefinename", row.mydefineName);
    req.addText(u"printfile", row.printFile);
    req.addText(u"flag1", QString::number(row.flag1));
    req.addText(u"flag2", QString::number(row.flag2));
    req.addText(u"qty", QString::number(row.qty));
    req.addText(u"curno", QString::number(row.curno));
    req.addText(u"defaultstyle", row.defaultStyle ? QStringLiteral("-1") : QStringLiteral("0"));
    req.addText(u"remark", row.remark);
    req.addText(u"filedata", QString::fromLatin1(encodeBase64Lines(fileBytes, 76)));
    req.addText(u"postop", operatorName);
    return req;
}

// Three endings to tell apart: answered false with failure set, answered true with the server's
// refusal in msg, and answered true with an empty msg for an accepted upload.
UploadOutcome UploadPrintStyle(const HttpClient &http, const PrintCfgRow &row, const QString &operatorName)
{
    UploadOutcome out;
    const QString path = PrintCfgTemplatePath(row.printFile);
    if (path.isEmpty()) {
        out.failure = QString::fromUtf16(kRefusedFileText);
        return out;
    }
    QByteArray bytes;
    if (!readWhole(path, bytes)) {
        out.failure = QStringLiteral("上传失败！无法读取样式文件：") + row.printFile;
        return out;
    }
    const CommandReply reply = PostCommand(http, QStringLiteral("PR_File/"), PrintStyleUploadRequest(row, bytes, operatorName));
    // Without a readable msg the server may or may not have stored the style, so the text sends
    // the user to check the update time later.
    if (!reply.ok() || !reply.readText("msg", out.msg)) {
        out.failure = QStringLiteral("上传失败！服务器没有返回可读的结果，请稍后查看样式的更新时间。");
        return out;
    }
    out.answered = true;
    if (!out.msg.isEmpty())
        return out;
    QString when;
    // The result is not tested: when the server sends no stamp, when stays empty and the row gets
    // NULL.
    reply.readText("postdatetime", when);
    const QDateTime stamp = PrintStampOf(when);
    out.postdatetime = stamp.isValid() ? stamp.toString(kStampFormat) : when;
    LocalConnection con(Session().PoolPrintCfg);
    QString error;
    bool ok = con.open(&error);
    if (ok) {
        QSqlQuery q(con.database());
        ok = run(q, QStringLiteral("update printcfg set postop=?, postdatetime=? where RecID=?"),
                 {operatorName, out.postdatetime.isEmpty() ? nullText() : QVariant(out.postdatetime), row.recId}, &error);
    }
    if (!ok) {
        // The server has the style at this point, but answered is taken back so that the caller
        // shows failure and not a plain success.
        out.answered = false;
        out.failure = QStringLiteral("样式已上传，但本地记录未能更新：") + error;
    }
    return out;
}
