/*
 * Reads the records of stored picture files, decides how each is opened and shown, and deletes,
 * previews or downloads them through the server. Records come from a table query and are turned
 * into StoredFileRecord values, on which the later functions work. The segmented download first
 * asks for the length of the Base64 text, fetches its ranges in parallel, then joins and decodes
 * them. RunInFlight() supplies the threads for that, and returns only when its workers are done,
 * so tasks may refer to the caller's locals.
 */
#include "picfiles.h"

#include "core/rights.h"
#include "platform/payload.h"
#include "shell/Clt_ShowBillInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString kGetFile = QStringLiteral("AA_GetFile/");
const QString kGetFileThread = QStringLiteral("AA_GetFile_Thread/");
const QString kPostFile = QStringLiteral("AA_PostFile/");

// Reads a flag whatever type the column has. Text counts as false when it is blank, "0" or "false"
// in any case; other text, even "no", counts as true.
bool truthy(const QVariant &v)
{
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        return !t.isEmpty() && t != u"0" && t.compare(u"false", Qt::CaseInsensitive) != 0;
    }
    return v.toLongLong() != 0;
}

}  // namespace

// For kind 0, master 12 and detail 0 without the right this gives "referbilltype=0 and
// refermasterid=12 and referdetailid=0 and bm=0". Only numbers are inserted, so nothing needs
// quoting.
QString PicFileLoadCondition(int kind, qint64 masterId, qint64 detailId, bool maySeeSecret)
{
    QString c = QStringLiteral("referbilltype=") + QString::number(kind) + QStringLiteral(" and refermasterid=")
        + QString::number(masterId) + QStringLiteral(" and referdetailid=") + QString::number(detailId);
    if (!maySeeSecret)
        c += QStringLiteral(" and bm=0");
    return c;
}

QVector<StoredFileRecord> ReadStoredFiles(const MemTable &table)
{
    QVector<StoredFileRecord> out;
    if (!table.isOpen())
        return out;
    auto field = [&](const char *name) { return table.fieldIndex(QString::fromLatin1(name)); };
    // Columns are looked up once, before the rows. A negative index stands for an absent column
    // and leads to empty text, 0 or false below.
    const int id = field("picfileid"), kind = field("referbilltype"), master = field("refermasterid"),
              detail = field("referdetailid"), fname = field("filename"), uname = field("username"),
              ftype = field("filetype"), show = field("showflag"), def = field("defaultflag"), bm = field("bm"),
              remark = field("remark"), size = field("filesize"), code = field("by_refercode"), name = field("by_refername");
    auto text = [&](int row, int f) { return f < 0 ? QString() : table.text(row, f); };
    auto number = [&](int row, int f) { return f < 0 ? qint64(0) : table.value(row, f).toLongLong(); };
    out.reserve(table.rowCount());
    for (int row = 0; row < table.rowCount(); ++row) {
        StoredFileRecord r;
        r.picfileid = number(row, id);
        r.referbilltype = int(number(row, kind));
        r.refermasterid = number(row, master);
        r.referdetailid = number(row, detail);
        r.filename = text(row, fname);
        r.username = text(row, uname);
        r.filetype = text(row, ftype);
        r.showflag = int(number(row, show));
        r.defaultflag = def >= 0 && truthy(table.value(row, def));
        r.bm = bm >= 0 && truthy(table.value(row, bm));
        r.remark = text(row, remark);
        r.filesize = text(row, size);
        r.byRefercode = text(row, code);
        r.byRefername = text(row, name);
        out.append(r);
    }
    return out;
}

// A failed query and a query without rows both return an empty list; only the error text tells
// them apart. It is overwritten on success too, with the empty text.
QVector<StoredFileRecord> LoadStoredFiles(const HttpClient &client, const QString &condition, QString *error)
{
    MemTable table;
    PageInfo page;
    LoadPage(table, client, 0, QString::fromUtf16(kPicFileView), QStringLiteral("*"), QString::fromUtf16(kPicFileSort), 1,
             condition, &page);
    if (error)
        *error = page.error;
    return page.error.isEmpty() ? ReadStoredFiles(table) : QVector<StoredFileRecord>();
}

bool ShownInPictureViewer(const StoredFileRecord &r)
{
    // A .psd file is shown as a picture whatever its showflag says.
    return r.showflag == 1 || r.filetype.compare(u".psd", Qt::CaseInsensitive) == 0;
}

// The picture test comes first, so a .pdf record with showflag 1 opens as a picture and not in the
// PDF view.
FileOpenWay OpenWayOf(const StoredFileRecord &r)
{
    if (ShownInPictureViewer(r))
        return FileOpenWay::Picture;
    if (r.filetype.compare(u".pdf", Qt::CaseInsensitive) == 0)
        return FileOpenWay::Pdf;
    return FileOpenWay::Download;
}

// Never empty: a missing name becomes one space. A default file named "A" gives "【√】A".
QString ThumbnailInfoText(const StoredFileRecord &r)
{
    const QString name = r.username.isEmpty() ? QStringLiteral(" ") : r.username;
    return r.defaultflag ? QStringLiteral("【√】") + name : name;
}

QString ThumbnailRemarkText(const StoredFileRecord &r)
{
    return r.remark.isEmpty() ? QStringLiteral(" ") : r.remark;
}

// ".JPG" gives ".jpg.png" and ".ini" borrows ".txt.png", while an empty type or ".tar.gz" gives
// ".new.png". The result becomes part of a path, so a type with a slash in it must not get
// through.
QString FileTypePictureName(const QString &filetype)
{
    static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,10}$"));
    const QString type = filetype.toLower();
    if (type == u".ini")
        return QStringLiteral(".txt.png");
    if (!plain.match(type).hasMatch())
        return QStringLiteral(".new.png");
    return type + QStringLiteral(".png");
}

// A picture in the program's folder takes precedence over the built-in one, and one that exists
// but cannot be read falls through to the next folder. The result is null only when the general
// picture fails as well.
QImage FileTypePicture(const QString &exeDir, const QString &filetype)
{
    auto load = [&](const QString &name) {
        QImage image;
        for (const QString &folder : {exeDir + QStringLiteral("/Filetype/"), QStringLiteral(":/shipped/Filetype/")}) {
            const QString path = folder + name;
            if (QFileInfo::exists(path) && image.load(path))
                return image;
        }
        return QImage();
    };
    QImage image = load(FileTypePictureName(filetype));
    if (image.isNull())
        image = load(QStringLiteral(".new.png"));
    return image;
}

namespace {

// Characters a save name never keeps: controls and line breaks, and the bidirectional marks,
// embeddings, overrides and isolates that can make "gpj.exe" read as "exe.jpg".
bool DroppedFromSaveName(char32_t c)
{
    // The C0 controls, then DEL with the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case 0x061C:                                          // Arabic letter mark
    case 0x200E: case 0x200F:                             // left-to-right and right-to-left marks
    case 0x2028: case 0x2029:                             // line and paragraph separators
    case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:
    case 0x2066: case 0x2067: case 0x2068: case 0x2069:
        return true;
    default:
        return false;
    }
}

// The longest head of text whose UTF-8 takes at most bytes, never splitting a character.
QString Utf8Head(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character: it counts 4 bytes and moves the index by 2. For "aé中"
        // and 4 bytes the sizes are 1, 2 and 3, so the third would reach 6 and the result is "aé".
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + size > bytes)
            break;
        used += size;
        i += c >= 0x10000 ? 2 : 1;
    }
    return text.left(i);
}

}  // namespace

// Turns the user's name for a file into a proposal for the save dialog: "C:\docs\a.jpg" becomes
// "a.jpg". A name of which nothing remains, such as "../..", becomes "download".
QString SafeSaveName(const QString &username)
{
    QString name;
    // Taken by code point, so that a character outside the basic plane is tested and copied whole.
    const QList<uint> characters = username.toUcs4();
    for (uint c : characters)
        if (!DroppedFromSaveName(char32_t(c)))
            name.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
    // Both separators are made one, so that the last section is the file name for paths of either
    // style.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.trimmed();
    // Counted in UTF-8 bytes, not characters: a Chinese character usually takes three.
    if (name.toUtf8().size() > kMaxSaveNameBytes) {
        // Cut the base name and keep the extension, when it is a short one.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot at position 0, or none, means there is no extension to keep.
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        const qsizetype room = kMaxSaveNameBytes - extension.toUtf8().size();
        // The extension survives only if it leaves at least half the limit to the base name. If
        // the limit were 200, ".jpg" would leave 196 bytes; a 150-byte tail after an early dot
        // would leave 50, so the whole name is cut at the end instead.
        if (!extension.isEmpty() && room >= kMaxSaveNameBytes / 2)
            name = Utf8Head(name.left(dot), room).trimmed() + extension;
        else
            name = Utf8Head(name, kMaxSaveNameBytes).trimmed();
    }
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString SaveDialogFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A configured pictures folder need not exist, hence the check before it is offered.
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

JsonObject GetFileRequest(const QString &fileuid)
{
    JsonObject o = RequestHead();
    o.addText(u"fileflag", u"1").addText(u"fileuid", fileuid);
    return o;
}

// The record is named twice, by its stored file name and by its id in tbid; the content fields go
// out empty.
JsonObject DeleteFileRequest(const StoredFileRecord &r)
{
    JsonObject o = RequestHead();
    o.addNumber(u"editflag", 2)
        .addNumber(u"fileflag", 2)
        .addText(u"filedata", u"")
        .addText(u"filename", r.filename)
        .addText(u"fldname", u"")
        .addText(u"fldcontent", u"")
        .addNumber(u"tbid", r.picfileid);
    return o;
}

// Deletes one after the other and goes on after a failure. There is one result per file in the
// same order, which DeleteFailureText() relies on.
QVector<FileDeleteResult> DeleteStoredFiles(const HttpClient &client, const QVector<StoredFileRecord> &files)
{
    QVector<FileDeleteResult> results;
    results.reserve(files.size());
    for (const StoredFileRecord &f : files) {
        FileDeleteResult r;
        r.picfileid = f.picfileid;
        const SaveReply reply = ReadSaveReply(PostCommand(client, kPostFile, DeleteFileRequest(f)));
        switch (reply.outcome) {
        case SaveOutcome::Saved:
            r.deleted = true;
            break;
        case SaveOutcome::Refused:
            r.message = Tr(reply.msg);
            break;
        // Only Saved sets the deleted flag. With an unknown outcome it stays unset, which does not
        // prove that the file is still there.
        case SaveOutcome::Unknown:
            r.message = NoReplyText(Tr(QString::fromUtf16(kDeleteFailedText)));
            break;
        }
        results.append(r);
    }
    return results;
}

QString DeleteFailureText(const QVector<StoredFileRecord> &files, const QVector<FileDeleteResult> &results,
                          const QVector<int> &positions)
{
    QString text;
    for (int i = 0; i < results.size() && i < files.size(); ++i) {
        if (results[i].deleted)
            continue;
        // The position shown to the user comes from the caller, or is the place in the list
        // counted from 1. If the second of three files failed, positions {4, 7, 9} name it 7 and
        // an empty list names it 2.
        const int position = i < positions.size() ? positions[i] : i + 1;
        text += BatchFailureLine(position, files[i].username + QStringLiteral("：") + results[i].message);
    }
    return text;
}

// Calls task once for each index from 0 to count - 1, unless stop is set. Stop is looked at before
// an index is taken, so tasks already running finish. Indexes are handed out in rising order, but
// tasks may end in any order.
void RunInFlight(int count, int inFlight, const std::function<void(int)> &task, const std::atomic_bool *stop)
{
    if (count <= 0)
        return;
    std::atomic_int next{0};
    auto run = [&] {
        for (;;) {
            if (stop && stop->load())
                return;
            // The atomic increment gives each index to one thread only. The counter may run past
            // count, as each worker takes one index too many before it leaves.
            const int i = next.fetch_add(1);
            if (i >= count)
                return;
            // An exception leaving a thread's function would end the program. It is dropped here,
            // so a task has to record its own failure.
            try {
                task(i);
            } catch (...) {
            }
        }
    };
    // The calling thread works too, so one thread fewer is started: 10 tasks with 4 in flight mean
    // 3 new threads. With inFlight 0 everything runs on the caller.
    const int threads = std::max(1, std::min(inFlight, count));
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
    for (std::thread &t : pool)
        t.join();
}

// replied tells whether the server answered, not whether there is a picture: it is true when no
// request was needed, and stays true when the bytes received are no readable image.
QImage ThumbnailImage(const HttpClient &client, const StoredFileRecord &r, const QString &exeDir, bool *replied)
{
    if (replied)
        *replied = true;
    if (r.filename.isEmpty())
        return {};
    bool ok = false;
    const QByteArray bytes = GetServerFile(client, QStringLiteral("1"), QStringLiteral("l_") + r.filename, &ok);
    if (replied)
        *replied = ok;
    // For a file that is not shown as a picture the image of its type is preferred; the received
    // thumbnail is used only if there is none.
    if (r.showflag != 1) {
        const QImage type = FileTypePicture(exeDir, r.filetype);
        if (!type.isNull())
            return type;
    }
    QImage image;
    if (!bytes.isEmpty())
        image.loadFromData(bytes);
    return image;
}

// ---- segmented download ------------------------------------------------------------------

QVector<Segment> SegmentRanges(qint64 size, int count)
{
    QVector<Segment> out;
    if (count <= 0)
        return out;
    const qint64 part = std::max<qint64>(size, 0) / count;
    for (int i = 0; i < count; ++i) {
        Segment s;
        s.start = i * part;
        s.end = i == count - 1 ? std::max<qint64>(size, 0) : s.start + part;
        out.append(s);
    }
    return out;
}

// Getflag "0" is the call whose reply is read for filesize; FileSegmentRequest() sends "1" and its
// reply is read for filecontent.
JsonObject FileSizeRequest(const QString &fileuid)
{
    JsonObject o = RequestHead();
    o.addText(u"fileflag", u"1")
        .addText(u"fileuid", fileuid)
        .addText(u"getflag", u"0")
        .addText(u"startpos", u"0")
        .addText(u"endpos", u"0");
    return o;
}

JsonObject FileSegmentRequest(const QString &fileuid, const Segment &segment)
{
    JsonObject o = RequestHead();
    o.addText(u"fileflag", u"1")
        .addText(u"fileuid", fileuid)
        .addText(u"getflag", u"1")
        .addNumber(u"startpos", segment.start)
        .addNumber(u"endpos", segment.end);
    return o;
}

SegmentedDownload DownloadSegmented(const HttpClient &client, const QString &fileuid, const SegmentProgress &progress,
                                    const std::atomic_bool &cancel, int count)
{
    SegmentedDownload out;
    // Sets both the flag and an error text, so a caller looking only at the error also sees that
    // there is no file.
    auto cancelled = [&] {
        out.cancelled = true;
        out.error = QStringLiteral("cancelled");
        return out;
    };
    {
        // A copy, so that the progress hook is not left on the caller's client.
        HttpClient sizeClient = client;
        sizeClient.progress = [&cancel](qint64, qint64) { return !cancel.load(); };
        const CommandReply reply = PostCommand(sizeClient, kGetFileThread, FileSizeRequest(fileuid));
        // Asked before the reply is judged, so that a cancelled request is not reported as a
        // transfer error.
        if (cancel.load())
            return cancelled();
        int size = 0;
        if (!reply.ok()) {
            out.error = reply.error;
            return out;
        }
        if (!reply.readInt("filesize", size) || size < 0) {
            out.error = QStringLiteral("filesize");
            return out;
        }
        // The length of the Base64 text, not of the file; ranges and progress are counted in it.
        out.textSize = size;
    }
    const QVector<Segment> ranges = SegmentRanges(out.textSize, count);
    QVector<QByteArray> parts(ranges.size());
    QVector<QString> errors(ranges.size());
    // Atomics cannot be moved, so the vector gets its final size here. The progress hooks read all
    // slots while other threads write theirs.
    std::vector<std::atomic<qint64>> received(size_t(ranges.size()));
    for (auto &r : received)
        r.store(0);
    const qint64 total = out.textSize;
    std::mutex progressLock;  // the caller's progress runs on one thread at a time
    // As many threads as ranges, so all segments load at once. Each task writes only its own slot
    // of parts and errors, which are read after all threads have joined.
    RunInFlight(int(ranges.size()), int(ranges.size()), [&](int i) {
        HttpClient c = client;
        c.progress = [&, i](qint64 got, qint64) {
            if (cancel.load())
                return false;
            // The figure replaces the former one of this segment, and the sum runs over all:
            // segments at 100, 50 and 0 report 150.
            received[size_t(i)].store(got);
            if (progress) {
                const std::lock_guard<std::mutex> hold(progressLock);
                qint64 sum = 0;
                for (const auto &r : received)
                    sum += r.load();
                progress(sum, total);
            }
            return !cancel.load();
        };
        // The length must match the range exactly. A shorter or longer piece would shift
        // everything behind it once joined, so it counts as an error.
        const CommandReply reply = PostCommand(c, kGetFileThread, FileSegmentRequest(fileuid, ranges[i]));
        QByteArray text;
        if (!reply.ok())
            errors[i] = reply.error;
        else if (!reply.readUtf8("filecontent", text))
            errors[i] = QStringLiteral("filecontent");
        else if (text.size() != ranges[i].end - ranges[i].start)
            errors[i] = QStringLiteral("segment %1: %2 of %3 characters").arg(i).arg(text.size()).arg(ranges[i].end - ranges[i].start);
        else
            parts[i] = QByteArray(text.constData(), text.size());
    });
    // Before the errors, since segments broken off by the cancel may have left some.
    if (cancel.load())
        return cancelled();
    // The first error by segment order is reported, not the earliest in time; one failed segment
    // fails the download.
    for (const QString &e : errors)
        if (!e.isEmpty()) {
            out.error = e;
            return out;
        }
    // Decoded only as a whole, because ranges need not end on a group of 4 characters: 100
    // characters in 3 parts are cut at 33 and 66.
    QByteArray joined;
    joined.reserve(total);
    for (const QByteArray &p : parts)
        joined += p;
    // Releases the pieces before decoding needs memory of its own.
    parts.clear();
    if (!decodeBase64Lenient(joined, out.bytes)) {
        out.bytes.clear();
        out.error = QStringLiteral("base64");
    }
    return out;
}

// The average since the start in whole units: 1,536,000 bytes in 2000 ms are 1500 K, hence
// "750K/s", and less than 1024 bytes gives "0K/s". Below one millisecond the text is empty, which
// also avoids a division by zero.
QString SpeedText(qint64 bytesRead, qint64 elapsedMs)
{
    if (elapsedMs < 1)
        return QString();
    return QString::number((bytesRead / 1024) * 1000 / elapsedMs) + QStringLiteral("K/s");
}

QString ExportRightOf(int kind)
{
    if (kind == 0)
        return QStringLiteral("0101010");
    if (kind == 1)
        return QStringLiteral("0100410");
    // Other kinds have no right code; callers get an empty text.
    return QString();
}

QString PicFileRefusal(int kind, const QString &operation)
{
    // Every kind other than 1 takes the product wording, also those for which ExportRightOf()
    // returns nothing.
    return RefusalText(QStringLiteral("基础数据"), kind == 1 ? QStringLiteral("员工图文") : QStringLiteral("产品图文"), operation);
}
