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

int UploadOne(const HttpClient &client, int editflag, const UploadRow &row, int operatorId, const QDateTime &now, int kind,
              qint64 masterId, qint64 detailId, QString *why)
{
    if (row.upstatus != 0 && row.upstatus != 2)
        return row.upstatus;
    QByteArray data;
    QString values;
    if (editflag == 0) {
        QFile file(row.filepath);
        if (!file.open(QIODevice::ReadOnly)) {
            if (why)
                *why = file.errorString();
            return row.upstatus;
        }
        data = encodeBase64Lines(file.readAll(), 76);
        if (data.isEmpty())
            return row.upstatus;
        values = PicFileAddValues(row, operatorId, now, kind, masterId, detailId);
    } else {
        values = PicFileModifyValues(row);
    }
    const SaveReply reply = ReadSaveReply(PostCommand(client, QStringLiteral("AA_PostFile/"), PostFileRequest(editflag, row, data, values)));
    if (reply.outcome == SaveOutcome::Saved)
        return 1;
    if (reply.outcome == SaveOutcome::Refused) {
        if (why)
            *why = Tr(reply.msg);
        return 2;
    }
    // the server may have stored it: the row is not sent again
    if (why)
        *why = NoReplyText(Tr(QString::fromUtf16(kSaveFailedText)));
    return 3;
}
