#include "picupload.h"

#include "core/clientidentity.h"
#include "core/rights.h"
#include "core/texthelpers.h"
#include "platform/payload.h"

#include <QFile>
#include <QFileInfo>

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

UploadRow RowOfChosenFile(const QString &path, QString *refusal)
{
    const QFileInfo info(path);
    UploadRow r;
    r.filepath = path;
    r.username = info.fileName();
    const QString suffix = info.suffix();
    r.filetype = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
    r.filename = NewGuidText() + r.filetype;
    const qint64 kilobytes = info.exists() ? info.size() / 1024 : 0;
    r.filesize = QString::number(kilobytes) + QLatin1Char('K');
    r.showflag = IsPictureFile(r.filetype) ? 1 : 0;
    r.defaultflag = r.showflag == 1;
    if (refusal)
        *refusal = kilobytes > kMaxUploadKB ? TooLargeText(r.username, kilobytes) : QString();
    return r;
}

namespace {
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QuotedSQLText(text) + QLatin1Char('\'');
}
QString flag(bool on)
{
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}
}  // namespace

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

QString PicFileModifyValues(const UploadRow &row)
{
    return QStringLiteral("defaultflag=") + flag(row.defaultflag) + QStringLiteral(",bm=") + flag(row.bm)
        + QStringLiteral(",username=") + quoted(row.username) + QStringLiteral(",remark=") + quoted(row.remark);
}

JsonObject PostFileRequest(int editflag, const UploadRow &row, const QByteArray &filedata, const QString &fldcontent)
{
    JsonObject o = RequestHead();
    o.addNumber(u"editflag", editflag)
        .addNumber(u"fileflag", row.showflag)
        .addText(u"filedata", QString::fromLatin1(filedata))
        .addText(u"filename", row.filename)
        .addText(u"fldname", PicFileColumns())
        .addText(u"fldcontent", fldcontent)
        .addNumber(u"tbid", editflag == 0 ? 0 : row.picfileid);
    return o;
}

namespace {

// The file in base64 lines; false (why set) when it cannot be read.
bool readEncoded(const QString &path, QByteArray *data, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    *data = encodeBase64Lines(file.readAll(), 76);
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
    if (why)
        *why = NoReplyText(Tr(QString::fromUtf16(kSaveFailedText)));
    return 3;
}

}  // namespace

int UploadOne(const HttpClient &client, int editflag, const UploadRow &row, int operatorId, const QDateTime &now, int kind,
              qint64 masterId, qint64 detailId, QString *why)
{
    if (row.upstatus != 0 && row.upstatus != 2)
        return row.upstatus;
    QByteArray data;
    QString values;
    if (editflag == 0) {
        if (!readEncoded(row.filepath, &data, why) || data.isEmpty())
            return row.upstatus;
        values = PicFileAddValues(row, operatorId, now, kind, masterId, detailId);
    } else {
        values = PicFileModifyValues(row);
    }
    return statusOfReply(PostCommand(client, QStringLiteral("AA_PostFile/"), PostFileRequest(editflag, row, data, values)), why);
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
    return dot > 0 ? text.left(dot) : text;
}

QString MatchKeyOf(const QString &username, bool separatorWay, const QString &separator)
{
    QString source = username;
    if (separatorWay && !separator.isEmpty()) {
        const qsizetype at = username.indexOf(separator);
        if (at >= 0)
            source = username.left(at);
    }
    return StripExtension(source);
}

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

JsonObject InputFileRequest(const UploadRow &row, const QByteArray &filedata, const QString &fldcontent, const ImportMatch &match)
{
    JsonObject o = RequestHead();
    o.addText(u"editflag", u"0")
        .addNumber(u"fileflag", row.showflag)
        .addText(u"filedata", QString::fromLatin1(filedata))
        .addText(u"filename", row.filename)
        .addText(u"fldname", InputFileColumns())
        .addText(u"fldcontent", fldcontent)
        .addText(u"tbid", u"0")
        .addText(u"checkcontent", match.column + quoted(match.key))
        .addNumber(u"addflag", match.addflag)
        .addText(u"checkuser", match.key);
    return o;
}

int ImportOne(const HttpClient &client, const UploadRow &row, const ImportMatch &match, int operatorId, const QDateTime &now,
              int kind, QString *why)
{
    if (row.upstatus != 0 && row.upstatus != 2)
        return row.upstatus;
    QByteArray data;
    if (!QFileInfo::exists(row.filepath) || !readEncoded(row.filepath, &data, why) || data.isEmpty())
        return row.upstatus;
    return statusOfReply(PostCommand(client, QStringLiteral("AA_InputFile/"),
                                     InputFileRequest(row, data, InputFileValues(row, operatorId, now, kind), match)),
                         why);
}
