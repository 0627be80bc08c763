// The attachments of products and staff (aa_picfile): AA_GetFile_Thread/ (the length of a stored
// file's base64 text, then slices of it), AA_PostFile/ (add, modify, delete), AA_InputFile/ (a
// picture import: the file attached to the product its key finds, or to a new one), and the "l_"
// and "s_" thumbnails that AA_GetFile/ serves, made from the stored pictures. An owner keeps one
// default file: a row stored as the default takes the flag from the owner's others.
#include "tscommands.h"

#include "payload.h"

#include <QBuffer>
#include <QImage>

namespace {

constexpr int kThumbnailSide = 256;       // "l_": the file manager's
constexpr int kSmallThumbnailSide = 64;   // "s_": the product lists'

// The plain answer without an id; an empty text means success.
QByteArray msg(const QString &text)
{
    return TsReply().addText(QStringLiteral("msg"), text).toJson();
}

bool accountOk(const TsContext &c)
{
    return c.accountId != 0 && c.db.hasAccount(c.accountId);
}

// Without a matching row the result is an empty array, so an unknown name and a file without data
// look the same to callers.
QByteArray storedFile(TsContext &c, const QString &name)
{
    return c.db.scalar(c.accountId, QStringLiteral("SELECT filedata FROM aa_picfile WHERE filename=? AND filedata IS NOT NULL LIMIT 1"),
                       nullptr, {name})
        .toByteArray();
}

// Fits the picture into a square of the given side and encodes it as PNG. With side 256, a
// 1024x512 picture becomes 256x128, while a 100x80 one keeps its size and is only encoded again.
// Bytes that Qt cannot read as an image give an empty array.
QByteArray makeThumbnail(const QByteArray &picture, int side)
{
    QImage image;
    if (!image.loadFromData(picture))
        return {};
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The length and the slices both come from this call with the same line length, so the positions a
// client works out from the length fit the text.
QByteArray fileText(TsContext &c)
{
    return encodeBase64Lines(storedFile(c, c.req.text(QStringLiteral("fileuid"))), 76);
}

// With getflag 0 the answer is the length, otherwise the part from startpos to endpos. The text is
// built anew from the database on each call and nothing is kept in between, so the slices fit
// together only while the stored file stays the same.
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
    // endpos is exclusive: 0 to 1000 gives 1000 characters and the next slice starts at 1000.
    // Positions outside the text give empty filecontent, not a message.
    if (okStart && okEnd && start >= 0 && start <= end && end <= text.size())
        slice = text.mid(start, end - start);
    return TsReply().addText(QStringLiteral("filecontent"), QString::fromLatin1(slice)).toJson();
}

// The columns a client may fill when it adds a file. filedata is missing because addFile binds the
// decoded bytes itself, and so is picfileid, the row's key.
const QStringList &fileColumns()
{
    static const QStringList columns = {"opid", "opdate", "referbilltype", "refermasterid", "referdetailid", "defaultflag", "bm",
                                        "username", "filename", "remark", "filetype", "filesize", "filepath", "upstatus", "showflag"};
    return columns;
}

// Stored flags are 1 or 0, whatever non-zero value the client wrote; a default row clears the
// flag of its owner's other rows.
bool settleFlags(TsContext &c, qint64 id, QString *err)
{
    // The first statement turns this row's flags into 1 or 0, with NULL becoming 0; the second
    // acts only if this row is now the default. If row 4 is the default and row 7 of the same
    // owner is stored with -1, row 7 ends with 1 and row 4 with 0. An owner is referbilltype and
    // refermasterid together, so equal master ids under different types do not affect each other.
    return c.db.exec(c.accountId,
                     QStringLiteral("UPDATE aa_picfile SET defaultflag=CASE WHEN defaultflag<>0 THEN 1 ELSE 0 END, "
                                    "bm=CASE WHEN bm<>0 THEN 1 ELSE 0 END WHERE picfileid=?"),
                     err, nullptr, nullptr, {id})
           && c.db.exec(c.accountId,
                        QStringLiteral("UPDATE aa_picfile SET defaultflag=0 WHERE picfileid<>? AND defaultflag<>0 AND EXISTS ("
                                       "SELECT 1 FROM aa_picfile d WHERE d.picfileid=? AND d.defaultflag<>0 "
                                       "AND d.referbilltype=aa_picfile.referbilltype AND d.refermasterid=aa_picfile.refermasterid)"),
                        err, nullptr, nullptr, {id, id});
}

// The row's statement and its flags, all or nothing (the command's transaction may hold more).
template <typename Write>
QByteArray writeRow(TsContext &c, Write write)
{
    // The callback must set the id of the row it wrote and return an empty array, or return a
    // finished refusal, which leads to a rollback. The flags are settled only after a successful
    // write, because they need that id.
    QString err;
    if (!c.db.begin(c.accountId, &err))
        return msg(err);
    qint64 id = 0;
    QByteArray refusal = write(&id, &err);
    if (refusal.isEmpty() && !settleFlags(c, id, &err))
        refusal = msg(err);
    if (!refusal.isEmpty()) {
        c.db.rollback(c.accountId);
        return refusal;
    }
    if (!c.db.commit(c.accountId, &err))
        return msg(err);
    return TsReply().addText(QStringLiteral("msg"), QString()).addNumber(QStringLiteral("tbid"), id).toJson();
}

QByteArray addFile(TsContext &c)
{
    const QStringList names = tsSplitSqlList(c.req.text(QStringLiteral("fldname")));
    const QStringList values = tsSplitSqlList(c.req.text(QStringLiteral("fldcontent")));
    if (names.isEmpty() || names.size() != values.size())
        return msg(QStringLiteral("字段与内容不一致！"));
    // The names are joined into the statement as text, so each must be a known column; case does
    // not matter.
    for (const QString &n : names)
        if (!fileColumns().contains(n.trimmed(), Qt::CaseInsensitive))
            return msg(QStringLiteral("字段不正确：") + n);
    QByteArray data;
    // The content is decoded before the transaction is opened, so bad or empty data is refused
    // without touching the database.
    if (!decodeBase64Lenient(c.req.text(QStringLiteral("filedata")).toLatin1(), data) || data.isEmpty())
        return msg(QStringLiteral("文件内容不正确！"));
    return writeRow(c, [&](qint64 *id, QString *err) {
        if (!c.db.exec(c.accountId,
                       QStringLiteral("INSERT INTO aa_picfile (") + names.join(QLatin1Char(',')) + QStringLiteral(", filedata) VALUES (")
                           + values.join(QLatin1Char(',')) + QStringLiteral(", ?)"),
                       err, id, nullptr, {data}))
            return msg(*err);
        return QByteArray();
    });
}

QByteArray modifyFile(TsContext &c, qint64 id)
{
    // Only the flags and the descriptive texts can change after a file is added; its owner, file
    // name and content cannot be set this way.
    static const QStringList allowed = {"defaultflag", "bm", "username", "remark"};
    const QStringList sets = tsSplitSqlList(c.req.text(QStringLiteral("fldcontent")));
    if (sets.isEmpty())
        return msg(QStringLiteral("操作失败！"));
    for (const QString &set : sets)
        if (!allowed.contains(set.section(QLatin1Char('='), 0, 0).trimmed(), Qt::CaseInsensitive))
            return msg(QStringLiteral("字段不正确：") + set);
    // An UPDATE makes no new row, so the callback passes on the known id for settleFlags and the
    // reply.
    return writeRow(c, [&](qint64 *written, QString *err) {
        int changed = 0;
        *written = id;
        if (!c.db.exec(c.accountId, QStringLiteral("UPDATE aa_picfile SET ") + sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE picfileid=?"),
                       err, nullptr, &changed, {id}))
            return msg(*err);
        // No changed row means the id does not exist; the message makes writeRow roll back.
        return changed == 0 ? msg(QStringLiteral("图文不存在！")) : QByteArray();
    });
}

QByteArray postFile(TsContext &c)
{
    if (!accountOk(c))
        return msg(QStringLiteral("账套不存在！"));
    bool ok = false;
    const qint64 edit = c.req.integer(QStringLiteral("editflag"), -1, &ok);
    if (!ok || edit < 0 || edit > 2)
        return msg(QStringLiteral("操作失败！"));
    // 0 adds and needs no id. 1 modifies and 2 deletes an existing row, so both need a positive
    // tbid.
    if (edit == 0)
        return addFile(c);
    const qint64 id = c.req.integer(QStringLiteral("tbid"), 0, &ok);
    if (!ok || id <= 0)
        return msg(QStringLiteral("图文不存在！"));
    if (edit == 1)
        return modifyFile(c, id);
    QString err;
    int changed = 0;
    // The id and the file name must both match, so an id paired with another file's name deletes
    // nothing and is reported as not found.
    if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM aa_picfile WHERE picfileid=? AND filename=?"), &err, nullptr, &changed,
                   {id, c.req.text(QStringLiteral("filename"))}))
        return msg(err);
    return msg(changed == 0 ? QStringLiteral("图文不存在！") : QString());
}

// "tablecode='P100'": the column (one of the four a product is found by) and the key; false when
// the text is anything else.
bool readMatch(const QString &check, QString *column, QString *key)
{
    static const QStringList columns = {"tablecode", "name", "goodsmodal", "barcode"};
    // The split is at the first equals sign, so the key itself may contain more of them.
    const qsizetype eq = check.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *column = check.left(eq).trimmed().toLower();
    const QString literal = check.mid(eq + 1).trimmed();
    // The length test matters for a lone quote, which would otherwise count as both the opening
    // and the closing one.
    if (!columns.contains(*column) || literal.size() < 2 || !literal.startsWith(u'\'') || !literal.endsWith(u'\''))
        return false;
    QString inner = literal.mid(1, literal.size() - 2);
    // In SQL a doubled quote stands for one quote. Once the pairs are removed from a copy, a quote
    // that is left would have ended the literal early: 5''x is accepted and gives 5'x, while 5'x
    // is refused.
    if (QString(inner).remove(QStringLiteral("''")).contains(QLatin1Char('\'')))
        return false;
    *key = inner.replace(QStringLiteral("''"), QStringLiteral("'"));
    return true;
}

// The product the key finds, else a new one named by checkuser: its code (addflag 0) or its
// name with a generated code (1); the default unit as its base unit.
qint64 productFor(TsContext &c, const QString &column, const QString &key, QString *refusal)
{
    QString err;
    // The column name comes from readMatch's fixed list and the key is bound. When several
    // products share the key, the lowest goodsid is taken.
    const QVariant found = c.db.scalar(c.accountId, QStringLiteral("SELECT goodsid FROM aa_goods WHERE %1=? ORDER BY goodsid LIMIT 1").arg(column),
                                       &err, {key});
    // An id of 0 is the failure result, with the reason in refusal.
    if (!err.isEmpty()) {
        *refusal = err;
        return 0;
    }
    if (found.isValid() && !found.isNull())
        return found.toLongLong();
    const QString user = c.req.text(QStringLiteral("checkuser"));
    const qint64 addflag = c.req.integer(QStringLiteral("addflag"), -1);
    if (user.isEmpty() || (addflag != 0 && addflag != 1)) {
        *refusal = QStringLiteral("图文名称不正确！");
        return 0;
    }
    // With checkuser A10, addflag 0 makes a product whose code and name are both A10; addflag 1
    // keeps A10 as the name and generates a code that starts from P.
    const QString code = addflag == 0 ? user : tsNextCode(c, QStringLiteral("aa_goods"), QStringLiteral("P"));
    if (c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM aa_goods WHERE tablecode=?"), nullptr, {code}).isValid()) {
        *refusal = QStringLiteral("编号重复");
        return 0;
    }
    // Takes the unit with the highest defaultflag, and the lowest unitid among equals.
    const QVariant unit = c.db.scalar(c.accountId, QStringLiteral("SELECT unitid FROM aa_unit ORDER BY defaultflag DESC, unitid LIMIT 1"));
    qint64 id = 0;
    if (!c.db.exec(c.accountId, QStringLiteral("INSERT INTO aa_goods (tablecode, name, z_unitid, useflag) VALUES (?, ?, ?, 0)"), &err,
                   &id, nullptr, {code, user, unit}))
        *refusal = err;
    return id;
}

QByteArray inputFile(TsContext &c)
{
    // The list of addFile without refermasterid and referdetailid, which are filled with the
    // product's id below; a client that sends them is refused.
    static const QStringList columns = {"opid",     "opdate",   "referbilltype", "defaultflag", "bm",       "username", "filename",
                                        "remark",   "filetype", "filesize",      "filepath",    "upstatus", "showflag"};
    if (!accountOk(c))
        return msg(QStringLiteral("账套不存在！"));
    if (c.req.text(QStringLiteral("editflag")) != u"0")
        return msg(QStringLiteral("操作失败！"));
    const QStringList names = tsSplitSqlList(c.req.text(QStringLiteral("fldname")));
    const QStringList values = tsSplitSqlList(c.req.text(QStringLiteral("fldcontent")));
    if (names.isEmpty() || names.size() != values.size())
        return msg(QStringLiteral("字段与内容不一致！"));
    for (const QString &n : names)
        if (!columns.contains(n.trimmed(), Qt::CaseInsensitive))
            return msg(QStringLiteral("字段不正确：") + n);
    QString column;
    QString key;
    if (!readMatch(c.req.text(QStringLiteral("checkcontent")), &column, &key))
        return msg(QStringLiteral("匹配条件不正确！"));
    // '' is a well-formed literal, but as a key it would match a product whose column is empty.
    if (key.isEmpty())
        return msg(QStringLiteral("匹配内容为空！"));
    QByteArray data;
    if (!decodeBase64Lenient(c.req.text(QStringLiteral("filedata")).toLatin1(), data) || data.isEmpty())
        return msg(QStringLiteral("文件内容不正确！"));
    QString refusal;
    // Comes after all checks of the request, because this call may already create a product.
    const qint64 goods = productFor(c, column, key, &refusal);
    if (goods == 0)
        return msg(refusal.isEmpty() ? QStringLiteral("操作失败！") : refusal);
    const QByteArray reply = writeRow(c, [&](qint64 *id, QString *err) {
        if (!c.db.exec(c.accountId,
                       QStringLiteral("INSERT INTO aa_picfile (") + names.join(QLatin1Char(','))
                           + QStringLiteral(", refermasterid, referdetailid, filedata) VALUES (") + values.join(QLatin1Char(','))
                           + QStringLiteral(", ?, ?, ?)"),
                       err, id, nullptr, {goods, goods, data}))
            return msg(*err);
        return QByteArray();
    });
    // A success is cut down to an empty msg, so the new row's id is not passed on; a failure goes
    // out unchanged.
    return tsReplyResult(reply).value(QStringLiteral("msg")).toString().isEmpty() ? msg(QString()) : reply;
}

}  // namespace

QByteArray tsPicFileContent(TsContext &c, const QString &uid)
{
    if (!accountOk(c))
        return {};
    // s_ asks for the 64 pixel thumbnail and l_ for the 256 pixel one; a name without either
    // prefix gives the stored file itself. s_p1.png therefore looks for the row named p1.png.
    const bool small = uid.startsWith(u"s_");
    if (!small && !uid.startsWith(u"l_"))
        return storedFile(c, uid);
    const QString name = uid.mid(2);
    const QString column = small ? QStringLiteral("smallthumbdata") : QStringLiteral("thumbdata");
    // A thumbnail made earlier is served from its own column. Both thumbnail sizes need showflag
    // 1, which the plain file above does not.
    QByteArray thumb = c.db.scalar(c.accountId,
                                   QStringLiteral("SELECT %1 FROM aa_picfile WHERE filename=? AND showflag=1 "
                                                  "AND %1 IS NOT NULL LIMIT 1").arg(column),
                                   nullptr, {name})
                           .toByteArray();
    if (!thumb.isEmpty())
        return thumb;
    const QVariant picture = c.db.scalar(
        c.accountId, QStringLiteral("SELECT filedata FROM aa_picfile WHERE filename=? AND showflag=1 AND filedata IS NOT NULL LIMIT 1"),
        nullptr, {name});
    if (!picture.isValid())
        return {};
    thumb = makeThumbnail(picture.toByteArray(), small ? kSmallThumbnailSide : kThumbnailSide);
    // The thumbnail is stored for the next request. A failed store is not reported, since the
    // picture can be served anyway. A picture that cannot be read stores nothing and is tried
    // again on each request.
    if (!thumb.isEmpty())
        c.db.exec(c.accountId, QStringLiteral("UPDATE aa_picfile SET %1=? WHERE filename=? AND showflag=1").arg(column), nullptr, nullptr,
                  nullptr, {thumb, name});
    return thumb;
}

// Picks the handler by the exact command text, slash included, and gives null for a command not
// handled here.
TsCommandFn findFileCommand(const QString &command)
{
    if (command == u"AA_GetFile_Thread/")
        return getFileThread;
    if (command == u"AA_PostFile/")
        return postFile;
    if (command == u"AA_InputFile/")
        return inputFile;
    return nullptr;
}
