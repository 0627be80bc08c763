#pragma once
// The uploads of the file editor and of the picture import: the rows of chosen files, the
// AA_PostFile/ add and modify requests, the AA_InputFile/ request and their values. Plain functions.

#include "picfiles.h"

#include <QDateTime>

#include <functional>

inline constexpr qint64 kMaxUploadKB = 51200;
// The columns of the editor's rows and of its requests' "fldname".
QString PicFileColumns();

// One row of the editor as the requests read it.
struct UploadRow {
    bool defaultflag = false;
    bool bm = false;
    QString username, filename, remark, filetype, filesize, filepath;
    int showflag = 0;
    int upstatus = 0;  // 0 not sent, 1 stored, 2 refused, 3 no usable reply (may be stored)
    qint64 picfileid = 0;
};

// The row of a chosen file: a new GUID name with the lower-case extension, the size in whole
// kilobytes. refusal is set (and the row is not usable) for a file above kMaxUploadKB.
UploadRow RowOfChosenFile(const QString &path, QString *refusal);
// The refusal of a file above the limit.
QString TooLargeText(const QString &fileName, qint64 kilobytes);

// "5,'2024-01-05 09:30:00',0,12,12,-1,0,'a''b.PNG','{...}.png','','.png','3K','/tmp/a''b.PNG',0,1"
QString PicFileAddValues(const UploadRow &row, int operatorId, const QDateTime &now, int kind, qint64 masterId,
                         qint64 detailId);
// "defaultflag=-1,bm=0,username='a''b.PNG',remark=''"
QString PicFileModifyValues(const UploadRow &row);

// The JSON text (quotes included) of "filedata": the bytes in standard base64 with "=" padding in
// lines of 76 characters joined by CR LF, written as the text of those lines would be.
QByteArray FileDataJson(QByteArrayView bytes);
// AA_PostFile/ add (editflag 0: filedata FileDataJson of the file) or modify (1: filedata empty).
JsonObject PostFileRequest(int editflag, const UploadRow &row, const QByteArray &filedata, const QString &fldcontent);

// A row's request made ready to post: the file read and encoded. Not ready: the row is passed
// over and keeps its status (stored already, file gone or empty, or unreadable: why says so).
struct PreparedPost {
    bool ready = false;
    QString command;
    JsonObject request;
    QString why;
};
PreparedPost PrepareUpload(int editflag, const UploadRow &row, int operatorId, const QDateTime &now, int kind, qint64 masterId,
                           qint64 detailId);
// Posts it; the new upstatus (1 stored, 2 refused, 3 unknown), status itself when it was not ready.
int SendPrepared(const HttpClient &client, const PreparedPost &post, int status, QString *why);
// prepare(i) and send(i, ...) for i = 0 .. count - 1, the sends one after the other in order; the
// next row is prepared on a second thread while the current one is sent.
void SendRowsInTurn(int count, const std::function<PreparedPost(int)> &prepare, const std::function<void(int, const PreparedPost &)> &send);

// Sends a row whose upstatus is 0 or 2: reads the file (add mode), posts, and returns its new
// upstatus (1 stored, 2 refused, 3 unknown; the row's own when it was skipped). why gets the reason.
int UploadOne(const HttpClient &client, int editflag, const UploadRow &row, int operatorId, const QDateTime &now, int kind,
              qint64 masterId, qint64 detailId, QString *why);

// ---- picture import ------------------------------------------------------------------------

// The match ways in their order: objectWord + "编号", objectWord + "名称", the two with
// "+分隔符", "规格型号", "条码", and the last two with "+分隔符".
QStringList MatchWayTexts(const QString &objectWord);
// The column prefix a way's text names: "tablecode=", "name=", "goodsmodal=", "barcode=".
QString MatchColumnOf(const QString &wayText, const QString &objectWord);
bool MatchWayUsesSeparator(const QString &wayText);
// The text without the extension a file name would have (the last "." and what follows), the
// text itself when nothing would remain.
QString StripExtension(const QString &text);
// The key of a file name: the part before the first separator (separator ways, when it occurs),
// else the whole name, without its extension. "A001-front.jpg" with "-" gives "A001".
QString MatchKeyOf(const QString &username, bool separatorWay, const QString &separator);

// The columns of AA_InputFile/ "fldname".
QString InputFileColumns();
// The thirteen values of "fldcontent".
QString InputFileValues(const UploadRow &row, int operatorId, const QDateTime &now, int kind);
// How the server finds the product, or names a new one.
struct ImportMatch {
    QString column;   // "tablecode=" ...
    QString key;      // the key of the row
    int addflag = 1;  // 0: the key becomes the new product's code, 1: its name
};
// filedata: FileDataJson of the file.
JsonObject InputFileRequest(const UploadRow &row, const QByteArray &filedata, const QString &fldcontent, const ImportMatch &match);
PreparedPost PrepareImport(const UploadRow &row, const ImportMatch &match, int operatorId, const QDateTime &now, int kind);
// Sends a row whose upstatus is 0 or 2, as UploadOne does.
int ImportOne(const HttpClient &client, const UploadRow &row, const ImportMatch &match, int operatorId, const QDateTime &now,
              int kind, QString *why);
