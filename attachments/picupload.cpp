/*
 * Turns chosen files into rows, rows into server requests, and the server's replies into a row's
 * new upstatus. An upload of the file editor goes through PrepareUpload and a picture import
 * through PrepareImport; both end in a PreparedPost that SendPrepared posts. Preparing touches
 * only the disk and memory, so SendRowsInTurn can do it for one row while the row before is being
 * sent. The column lists and the value builders are tied together by position alone, so a column
 * added to one has to be added at the same place in the other.
 */
#include "picupload.h"

#include "core/clientidentity.h"
#include "core/rights.h"
#include "core/texthelpers.h"
#include "platform/payload.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <future>

// Fifteen columns, in the order in which PicFileAddValues joins its values.
QString PicFileColumns()
{
    return QStringLiteral("opid,opdate,referbilltype,refermasterid,referdetailid,defaultflag,bm,username,filename,remark,"
                          "filetype,filesize,filepath,upstatus,showflag");
}

QString TooLargeText(const QString &fileName, qint64 kilobytes)
{
    return Tr(QStringLiteral("文件过大（超过51200K），未添加：")) + fileName + QStringLiteral("（") + QString::number(kilobytes)
        + QStringLiteral("K）");
}

// Fills the row even when it refuses the file, so the caller has to look at refusal before using
// it. A path that does not exist counts as 0K and is not refused here; it drops out when the row
// is prepared.
UploadRow RowOfChosenFile(const QString &path, QString *refusal)
{
    const QFileInfo info(path);
    UploadRow r;
    r.filepath = path;
    r.username = info.fileName();
    const QString suffix = info.suffix();
    // suffix() is what follows the last dot, so "a.tar.GZ" gives ".gz".
    r.filetype = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
    r.filename = NewGuidText() + r.filetype;
    // Whole kilobytes, rounded down: a file of 1023 bytes shows "0K", and one of 51200 kilobytes
    // and 1023 bytes still counts as 51200 and passes the limit.
    const qint64 kilobytes = info.exists() ? info.size() / 1024 : 0;
    r.filesize = QString::number(kilobytes) + QLatin1Char('K');
    r.showflag = IsPictureFile(r.filetype) ? 1 : 0;
    r.defaultflag = r.showflag == 1;
    if (refusal)
        *refusal = kilobytes > kMaxUploadKB ? TooLargeText(r.username, kilobytes) : QString();
    return r;
}

namespace {
// The values travel as one comma-separated text, so each text value goes through here; a quote in
// a file name would otherwise end its literal early.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QuotedSQLText(text) + QLatin1Char('\'');
}
QString flag(bool on)
{
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}
}  // namespace

// The values for PicFileColumns, in its order. The "0" near the end stands in the upstatus column
// and is fixed: a row sent again after a refusal has upstatus 2 here but still goes out as 0.
QString PicFileAddValues(const UploadRow &row, int operatorId, const QDateTime &now, int kind, qint64 masterId,
                         qint64 detailId)
{
    const QStringList values = {QString::number(operatorId),
                                quoted(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                                QString::number(kind),
                                QString::number(masterId),
                                QString::number(detailId),
                                flag(row.defaultflag),
                                flag(row.bm),
                                quoted(row.username),
                                quoted(row.filename),
                                quoted(row.remark),
                                quoted(row.filetype),
                                quoted(row.filesize),
                                quoted(row.filepath),
                                QStringLiteral("0"),
                                QString::number(row.showflag)};
    return values.join(QLatin1Char(','));
}

// Names only the four columns an edit can change. The stored file, its type and its size stay as
// they were uploaded.
QString PicFileModifyValues(const UploadRow &row)
{
    return QStringLiteral("defaultflag=") + flag(row.defaultflag) + QStringLiteral(",bm=") + flag(row.bm)
        + QStringLiteral(",username=") + quoted(row.username) + QStringLiteral(",remark=") + quoted(row.remark);
}

// Cuts the base64 text into lines and writes the line breaks already escaped. 100 bytes become 136
// characters, so a line of 76, a break and a line of 60. Empty input gives just the two quotes.
QByteArray FileDataJson(QByteArrayView bytes)
{
    constexpr qsizetype kLine = 76;
    constexpr char kBreak[] = "\\u000D\\u000A";  // CR LF as the request writer escapes them
    // fromRawData makes no copy and only borrows the caller's bytes; toBase64 returns a text of
    // its own, so nothing refers to them afterwards.
    const QByteArray text = QByteArray::fromRawData(bytes.data(), bytes.size()).toBase64();
    QByteArray out;
    // An escaped break takes 12 characters. For 136 characters that is 136 + 12 + 2 = 150, the
    // exact length; a text that fills its last line reserves one break too many.
    out.reserve(text.size() + text.size() / kLine * (sizeof kBreak - 1) + 2);
    out.append('"');
    for (qsizetype at = 0; at < text.size(); at += kLine) {
        if (at > 0)
            out.append(kBreak, sizeof kBreak - 1);
        out.append(text.constData() + at, std::min(kLine, text.size() - at));
    }
    out.append('"');
    return out;
}

// filedata is complete JSON text, quotes and escapes included, so it goes in raw; added as text it
// would be escaped a second time. An empty one is written as an empty JSON string. An add has no
// record yet and sends tbid 0.
JsonObject PostFileRequest(int editflag, const UploadRow &row, const QByteArray &filedata, const QString &fldcontent)
{
    JsonObject o = RequestHead();
    o.addNumber(u"editflag", editflag)
        .addNumber(u"fileflag", row.showflag)
        .addRaw(u"filedata", filedata.isEmpty() ? QByteArrayLiteral("\"\"") : filedata)
        .addText(u"filename", row.filename)
        .addText(u"fldname", PicFileColumns())
        .addText(u"fldcontent", fldcontent)
        .addNumber(u"tbid", editflag == 0 ? 0 : row.picfileid);
    return o;
}

namespace {

// The file as the JSON text of "filedata"; false (why set) when it cannot be read, empty when the
// file is.
bool readEncoded(const QString &path, QByteArray *data, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    // The file is held in memory whole, and its base64 text takes about a third more on top.
    const QByteArray bytes = file.readAll();
    *data = bytes.isEmpty() ? QByteArray() : FileDataJson(bytes);
    return true;
}

// 1 stored, 2 refused, 3 unknown (the server may have stored it: the row is not sent again).
int statusOfReply(const CommandReply &posted, QString *why)
{
    const SaveReply reply = ReadSaveReply(posted);
    if (reply.outcome == SaveOutcome::Saved)
        return 1;
    if (reply.outcome == SaveOutcome::Refused) {
        if (why)
            *why = Tr(reply.msg);
        return 2;
    }
    // Any outcome that is neither saved nor refused ends here, as the reply does not tell whether
    // the file was stored.
    if (why)
        *why = NoReplyText(Tr(QString::fromUtf16(kSaveFailedText)));
    return 3;
}

}  // namespace

PreparedPost PrepareUpload(int editflag, const UploadRow &row, int operatorId, const QDateTime &now, int kind, qint64 masterId,
                           qint64 detailId)
{
    PreparedPost p;
    // Only unsent and refused rows go out. Status 1 or 3 returns a post that is not ready with an
    // empty why, which SendPrepared turns back into the same status.
    if (row.upstatus != 0 && row.upstatus != 2)
        return p;
    QByteArray data;
    QString values;
    if (editflag == 0) {
        // An unreadable file leaves its reason in p.why, an empty file leaves none. A modify skips
        // this step and so works when the local file is gone.
        if (!readEncoded(row.filepath, &data, &p.why) || data.isEmpty())
            return p;
        values = PicFileAddValues(row, operatorId, now, kind, masterId, detailId);
    } else {
        values = PicFileModifyValues(row);
    }
    p.ready = true;
    p.command = QStringLiteral("AA_PostFile/");
    p.request = PostFileRequest(editflag, row, data, values);
    return p;
}

// why is written for a post that was not ready, a refusal or an unknown outcome; after a stored
// file it keeps what it held before.
int SendPrepared(const HttpClient &client, const PreparedPost &post, int status, QString *why)
{
    if (!post.ready) {
        if (why)
            *why = post.why;
        return status;
    }
    return statusOfReply(PostCommand(client, post.command, post.request), why);
}

// With three rows the order is: prepare 0, then send 0 while 1 is prepared, then send 1 while 2 is
// prepared, then send 2. As prepare(i + 1) starts before send(i), it must not depend on that
// send's result or share unguarded data with it.
void SendRowsInTurn(int count, const std::function<PreparedPost(int)> &prepare, const std::function<void(int, const PreparedPost &)> &send)
{
    if (count <= 0)
        return;
    std::future<PreparedPost> next = std::async(std::launch::async, prepare, 0);
    for (int i = 0; i < count; ++i) {
        // Waits until the row is ready. Taking it out of the future before starting the next one
        // keeps at most two encoded files in memory.
        const PreparedPost current = next.get();
        if (i + 1 < count)
            next = std::async(std::launch::async, prepare, i + 1);
        send(i, current);
    }
}

int UploadOne(const HttpClient &client, int editflag, const UploadRow &row, int operatorId, const QDateTime &now, int kind,
              qint64 masterId, qint64 detailId, QString *why)
{
    return SendPrepared(client, PrepareUpload(editflag, row, operatorId, now, kind, masterId, detailId), row.upstatus, why);
}

// ---- picture import ------------------------------------------------------------------------

QStringList MatchWayTexts(const QString &objectWord)
{
    const QString sep = QStringLiteral("+分隔符");
    const QString code = objectWord + QStringLiteral("编号");
    const QString name = objectWord + QStringLiteral("名称");
    const QString modal = QStringLiteral("规格型号");
    const QString barcode = QStringLiteral("条码");
    return {Tr(code), Tr(name), Tr(code + sep), Tr(name + sep), Tr(modal), Tr(barcode), Tr(modal + sep), Tr(barcode + sep)};
}

// Looks for the way's words inside the text, so a way with "+分隔符" gives the same column as the
// plain one. Both sides are translated, which works only while the translation of the longer text
// contains that of the shorter. A text that names no way gives an empty prefix.
QString MatchColumnOf(const QString &wayText, const QString &objectWord)
{
    if (wayText.contains(Tr(objectWord + QStringLiteral("编号"))))
        return QStringLiteral("tablecode=");
    if (wayText.contains(Tr(objectWord + QStringLiteral("名称"))))
        return QStringLiteral("name=");
    if (wayText.contains(Tr(QStringLiteral("规格型号"))))
        return QStringLiteral("goodsmodal=");
    if (wayText.contains(Tr(QStringLiteral("条码"))))
        return QStringLiteral("barcode=");
    return {};
}

bool MatchWayUsesSeparator(const QString &wayText)
{
    return wayText.contains(Tr(QStringLiteral("+分隔符")));
}

QString StripExtension(const QString &text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start does not count: "a.b.jpg" gives "a.b", but ".jpg" stays whole.
    return dot > 0 ? text.left(dot) : text;
}

QString MatchKeyOf(const QString &username, bool separatorWay, const QString &separator)
{
    QString source = username;
    // An empty separator must be passed over, because indexOf finds an empty text at 0 and the key
    // would come out empty.
    if (separatorWay && !separator.isEmpty()) {
        const qsizetype at = username.indexOf(separator);
        if (at >= 0)
            source = username.left(at);
    }
    return StripExtension(source);
}

// Thirteen columns in the order of InputFileValues. The master and detail ids are left out, as the
// product is looked up by the request's checkcontent.
QString InputFileColumns()
{
    return QStringLiteral("opid,opdate,referbilltype,defaultflag,bm,username,filename,remark,filetype,filesize,filepath,upstatus,"
                          "showflag");
}

QString InputFileValues(const UploadRow &row, int operatorId, const QDateTime &now, int kind)
{
    const QStringList values = {QString::number(operatorId),
                                quoted(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                                QString::number(kind),
                                flag(row.defaultflag),
                                flag(row.bm),
                                quoted(row.username),
                                quoted(row.filename),
                                quoted(row.remark),
                                quoted(row.filetype),
                                quoted(row.filesize),
                                quoted(row.filepath),
                                QStringLiteral("0"),
                                QString::number(row.showflag)};
    return values.join(QLatin1Char(','));
}

// Unlike PostFileRequest, editflag and tbid go as texts here. The key is sent twice: quoted in the
// condition, so that tablecode= and A001 give tablecode='A001', and bare in checkuser.
JsonObject InputFileRequest(const UploadRow &row, const QByteArray &filedata, const QString &fldcontent, const ImportMatch &match)
{
    JsonObject o = RequestHead();
    o.addText(u"editflag", u"0")
        .addNumber(u"fileflag", row.showflag)
        .addRaw(u"filedata", filedata.isEmpty() ? QByteArrayLiteral("\"\"") : filedata)
        .addText(u"filename", row.filename)
        .addText(u"fldname", InputFileColumns())
        .addText(u"fldcontent", fldcontent)
        .addText(u"tbid", u"0")
        .addText(u"checkcontent", match.column + quoted(match.key))
        .addNumber(u"addflag", match.addflag)
        .addText(u"checkuser", match.key);
    return o;
}

PreparedPost PrepareImport(const UploadRow &row, const ImportMatch &match, int operatorId, const QDateTime &now, int kind)
{
    PreparedPost p;
    QByteArray data;
    // The tests run from cheap to costly, so a row already stored is never read again. A missing
    // file stops before the read and leaves why empty; one that cannot be opened gives its reason.
    if ((row.upstatus != 0 && row.upstatus != 2) || !QFileInfo::exists(row.filepath) || !readEncoded(row.filepath, &data, &p.why)
        || data.isEmpty())
        return p;
    p.ready = true;
    p.command = QStringLiteral("AA_InputFile/");
    p.request = InputFileRequest(row, data, InputFileValues(row, operatorId, now, kind), match);
    return p;
}

int ImportOne(const HttpClient &client, const UploadRow &row, const ImportMatch &match, int operatorId, const QDateTime &now,
              int kind, QString *why)
{
    return SendPrepared(client, PrepareImport(row, match, operatorId, now, kind), row.upstatus, why);
}
