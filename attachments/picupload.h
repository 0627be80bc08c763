#pragma once
// The uploads of the file editor: the rows of chosen files, the AA_PostFile/ add and modify
// requests and their values. Plain functions.

#include "picfiles.h"

#include <QDateTime>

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

// AA_PostFile/ add (editflag 0: filedata the file in base64 lines of 76) or modify (1).
JsonObject PostFileRequest(int editflag, const UploadRow &row, const QByteArray &filedata, const QString &fldcontent);

// Sends a row whose upstatus is 0 or 2: reads the file (add mode), posts, and returns its new
// upstatus (1 stored, 2 refused, 3 unknown; the row's own when it was skipped). why gets the reason.
int UploadOne(const HttpClient &client, int editflag, const UploadRow &row, int operatorId, const QDateTime &now, int kind,
              qint64 masterId, qint64 detailId, QString *why);
