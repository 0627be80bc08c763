#pragma once
// The stored files attached to products and staff: the list read, the file requests, the
// segmented download, the deletes, and the choices the file windows make about a record. Plain
// functions: they block on the calling (worker) thread and never touch a widget.

#include "core/request.h"
#include "platform/httpclient.h"
#include "platform/json.h"
#include "platform/memtable.h"

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// One row of aa_picfile as v_aa_picfilelist lists it.
struct StoredFileRecord {
    qint64 picfileid = 0;
    int referbilltype = 0;  // 0 product, 1 staff
    qint64 refermasterid = 0;
    qint64 referdetailid = 0;
    QString filename;  // the server's stored name; the thumbnail is "l_" + filename
    QString username;  // the shown name
    QString filetype;  // ".jpg", compared without regard to case
    int showflag = 0;  // 1: a picture
    bool defaultflag = false;
    bool bm = false;   // secret
    QString remark;
    QString filesize;  // "27K"
    QString byRefercode;
    QString byRefername;
};
Q_DECLARE_METATYPE(StoredFileRecord)

inline constexpr char16_t kPicFileView[] = u"v_aa_picfilelist a";
inline constexpr char16_t kPicFileSort[] = u"defaultflag desc,picfileid asc";
inline constexpr char16_t kSecretFilesRight[] = u"0103602";
inline constexpr int kSegmentCount = 4;
inline constexpr int kThumbnailsInFlight = 4;  // thumbnail reads at once
inline constexpr int kParallelThumbnailRows = 100;  // more rows load one after the other

// "referbilltype=0 and refermasterid=12 and referdetailid=12", with " and bm=0" unless the
// operator may see secret files.
QString PicFileLoadCondition(int kind, qint64 masterId, qint64 detailId, bool maySeeSecret);

// The list read: every row of the record, sorted; error says why it failed ("" when it went through).
QVector<StoredFileRecord> LoadStoredFiles(const HttpClient &client, const QString &condition, QString *error);
QVector<StoredFileRecord> ReadStoredFiles(const MemTable &table);

// How a double click opens a file.
enum class FileOpenWay { Picture, Pdf, Download };
FileOpenWay OpenWayOf(const StoredFileRecord &r);  // pictures and .psd, .pdf, anything else
bool ShownInPictureViewer(const StoredFileRecord &r);

// Texts under a thumbnail: the name ("【√】" in front of the default file, " " for an empty
// name) and the remark (" " when empty).
QString ThumbnailInfoText(const StoredFileRecord &r);
QString ThumbnailRemarkText(const StoredFileRecord &r);

// The name of the file-type picture of a document: lower-case type + ".png", ".txt.png" for
// ".ini", ".new.png" for a type that is not a dot and 1 to 10 letters or digits.
QString FileTypePictureName(const QString &filetype);
// The picture itself, from the data folder's Filetype folder, else the shipped one; a missing
// type picture falls back to ".new.png".
QImage FileTypePicture(const QString &exeDir, const QString &filetype);

// A save name proposed for a downloaded file: the base name of username without folders,
// leading dots, control and bidirectional characters and line breaks, cut to the bytes a file
// name may take (the extension kept); "download" when nothing is left.
inline constexpr qsizetype kMaxSaveNameBytes = 255;
QString SafeSaveName(const QString &username);
// The folder a save dialog of a file or picture opens in: the operator's pictures folder, else
// the home folder (never the program's working folder).
QString SaveDialogFolder();

// AA_GetFile/ of a whole file or thumbnail (fileflag "1").
JsonObject GetFileRequest(const QString &fileuid);
// AA_PostFile/ that deletes one stored file.
JsonObject DeleteFileRequest(const StoredFileRecord &r);

// The outcome of one delete.
struct FileDeleteResult {
    qint64 picfileid = 0;
    bool deleted = false;
    QString message;  // the refusal, or why the outcome is unknown
};
// One AA_PostFile/ per file, in order; every result is kept.
QVector<FileDeleteResult> DeleteStoredFiles(const HttpClient &client, const QVector<StoredFileRecord> &files);
// The report lines of the refused files: "序号" + position + "：" + name + "：" + message.
QString DeleteFailureText(const QVector<StoredFileRecord> &files, const QVector<FileDeleteResult> &results,
                          const QVector<int> &positions);

// Runs task(0 .. count-1) on at most inFlight threads at once; returns when all have run or
// stop is set (tasks not begun are skipped).
void RunInFlight(int count, int inFlight, const std::function<void(int)> &task, const std::atomic_bool *stop = nullptr);

// A thumbnail's picture: the "l_" thumbnail is asked for every row with a stored name; a picture
// row shows it decoded (null when it could not be read), a document row its file-type picture,
// or the thumbnail when no type picture is at hand.
QImage ThumbnailImage(const HttpClient &client, const StoredFileRecord &r, const QString &exeDir, bool *replied = nullptr);

// ---- segmented download ------------------------------------------------------------------

struct Segment {
    qint64 start = 0;
    qint64 end = 0;  // after the last character
};
// count slices of a text of length size: size div count each, the last one to the end.
QVector<Segment> SegmentRanges(qint64 size, int count = kSegmentCount);

// AA_GetFile_Thread/: the size request (getflag "0", positions "0" as texts) and a slice.
JsonObject FileSizeRequest(const QString &fileuid);
JsonObject FileSegmentRequest(const QString &fileuid, const Segment &segment);

struct SegmentedDownload {
    QByteArray bytes;  // the decoded file, empty when it failed
    qint64 textSize = 0;
    QString error;     // why it failed, empty when it went through
    bool cancelled = false;
};
// received: the bytes all slices have brought so far, total: the text size; called on the
// download threads, one call at a time.
using SegmentProgress = std::function<void(qint64 received, qint64 total)>;
// The size, then the slices at once, joined and decoded. Every request has client's time-outs;
// cancel stops the running transfers at their next block.
SegmentedDownload DownloadSegmented(const HttpClient &client, const QString &fileuid, const SegmentProgress &progress,
                                    const std::atomic_bool &cancel, int count = kSegmentCount);

// "512K/s": kilobytes read per second, "" before the first millisecond.
QString SpeedText(qint64 bytesRead, qint64 elapsedMs);

// The export right of a record kind: "0101010" products, "0100410" staff ("" for other kinds).
QString ExportRightOf(int kind);
// The refusal of a right missing for kind (0 产品图文, 1 员工图文) and operation (导出, 新增 ...).
QString PicFileRefusal(int kind, const QString &operation);
