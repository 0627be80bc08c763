// The attachments of products and staff (aa_picfile): AA_GetFile_Thread/ (the length of a stored
// file's base64 text, then slices of it), AA_PostFile/ (delete), and the "l_" thumbnails that
// AA_GetFile/ serves, made from the stored pictures.
#include "tscommands.h"

#include "payload.h"

#include <QBuffer>
#include <QImage>

namespace {

constexpr int kThumbnailSide = 256;

QByteArray msg(const QString &text)
{
    return TsReply().addText(QStringLiteral("msg"), text).toJson();
}

bool accountOk(const TsContext &c)
{
    return c.accountId != 0 && c.db.hasAccount(c.accountId);
}

QByteArray storedFile(TsContext &c, const QString &name)
{
    return c.db.scalar(c.accountId, QStringLiteral("SELECT filedata FROM aa_picfile WHERE filename=? AND filedata IS NOT NULL LIMIT 1"),
                       nullptr, {name})
        .toByteArray();
}

QByteArray makeThumbnail(const QByteArray &picture)
{
    QImage image;
    if (!image.loadFromData(picture))
        return {};
    if (image.width() > kThumbnailSide || image.height() > kThumbnailSide)
        image = image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray fileText(TsContext &c)
{
    return encodeBase64Lines(storedFile(c, c.req.text(QStringLiteral("fileuid"))), 76);
}

QByteArray getFileThread(TsContext &c)
{
    if (!accountOk(c))
        return msg(QStringLiteral("账套不存在！"));
    const QByteArray text = fileText(c);
    if (c.req.text(QStringLiteral("getflag")) == u"0")
        return TsReply().addNumber(QStringLiteral("filesize"), text.size()).toJson();
    bool okStart = false;
    bool okEnd = false;
    const qint64 start = c.req.integer(QStringLiteral("startpos"), 0, &okStart);
    const qint64 end = c.req.integer(QStringLiteral("endpos"), 0, &okEnd);
    QByteArray slice;
    if (okStart && okEnd && start >= 0 && start <= end && end <= text.size())
        slice = text.mid(start, end - start);
    return TsReply().addText(QStringLiteral("filecontent"), QString::fromLatin1(slice)).toJson();
}

QByteArray postFile(TsContext &c)
{
    if (!accountOk(c))
        return msg(QStringLiteral("账套不存在！"));
    bool ok = false;
    const qint64 edit = c.req.integer(QStringLiteral("editflag"), -1, &ok);
    if (!ok || edit != 2)
        return msg(QStringLiteral("操作失败！"));
    const qint64 id = c.req.integer(QStringLiteral("tbid"), 0, &ok);
    if (!ok || id <= 0)
        return msg(QStringLiteral("图文不存在！"));
    QString err;
    int changed = 0;
    if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM aa_picfile WHERE picfileid=? AND filename=?"), &err, nullptr, &changed,
                   {id, c.req.text(QStringLiteral("filename"))}))
        return msg(err);
    return msg(changed == 0 ? QStringLiteral("图文不存在！") : QString());
}

}  // namespace

QByteArray tsPicFileContent(TsContext &c, const QString &uid)
{
    if (!accountOk(c))
        return {};
    if (!uid.startsWith(u"l_"))
        return storedFile(c, uid);
    const QString name = uid.mid(2);
    QByteArray thumb = c.db.scalar(c.accountId,
                                   QStringLiteral("SELECT thumbdata FROM aa_picfile WHERE filename=? AND showflag=1 "
                                                  "AND thumbdata IS NOT NULL LIMIT 1"),
                                   nullptr, {name})
                           .toByteArray();
    if (!thumb.isEmpty())
        return thumb;
    const QVariant picture = c.db.scalar(
        c.accountId, QStringLiteral("SELECT filedata FROM aa_picfile WHERE filename=? AND showflag=1 AND filedata IS NOT NULL LIMIT 1"),
        nullptr, {name});
    if (!picture.isValid())
        return {};
    thumb = makeThumbnail(picture.toByteArray());
    if (!thumb.isEmpty())
        c.db.exec(c.accountId, QStringLiteral("UPDATE aa_picfile SET thumbdata=? WHERE filename=? AND showflag=1"), nullptr, nullptr,
                  nullptr, {thumb, name});
    return thumb;
}

TsCommandFn findFileCommand(const QString &command)
{
    if (command == u"AA_GetFile_Thread/")
        return getFileThread;
    if (command == u"AA_PostFile/")
        return postFile;
    return nullptr;
}
