#pragma once
// The print-style catalogue as the print configuration edits it: the style rows of one type and
// account set, the new and edited style, restoring, exporting and deleting a template, and the
// upload with PR_File/. Plain functions on their own local connection (pool PoolPrintCfg), callable
// from any thread; nothing here shows a window.
//
// Every file operation goes through PrintCfgTemplatePath: a row whose PrintFile is not a plain
// .fr3 name is refused with no file touched and no request sent.

#include "platform/httpclient.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct PrintCfgRow {
    int recId = 0;
    QString stylename, defaultName, mydefineName, remark, printFile;
    int curno = 0, flag1 = 0, flag2 = 0, qty = 0;
    bool defaultStyle = false;
    int postaccountid = 0;
    QString postop;
    QString postdatetime;  // "yyyy-MM-dd HH:mm:ss", "" when never uploaded
};

// Texts of the window and the dialog.
inline constexpr char16_t kStyleNameEmptyText[] = u"样式名称不能为空！";
inline constexpr char16_t kStyleNameTakenText[] = u"样式名称重复！";
inline constexpr char16_t kSourceMissingText[] = u"模板报表文件不存在或丢失！";
inline constexpr char16_t kStyleSaveFailedText[] = u"保存失败！";
inline constexpr char16_t kReportMissingText[] = u"报表文件不存在或丢失！";
inline constexpr char16_t kRestoredText[] = u"恢复成功！";
inline constexpr char16_t kRestoreFailedText[] = u"恢复失败！";
inline constexpr char16_t kExportedText[] = u"导出成功！";
inline constexpr char16_t kUploadedText[] = u"上传成功！";
// A PrintFile that is not a plain template name in Print.
inline constexpr char16_t kRefusedFileText[] = u"打印文件名称不正确，已拒绝操作！";

// ExeDir/Print/printFile, or "" when the name is refused.
QString PrintCfgTemplatePath(const QString &printFile);
// ExeDir/Print_bak/<sample of flag2>, or "" for an unknown type.
QString PrintCfgSamplePath(int flag2);

// The styles of flag1/flag2 of accountId, default styles first, then by curno. False when the
// catalogue cannot be read (rows empty).
bool LoadPrintCfgRows(int flag1, int flag2, int accountId, QList<PrintCfgRow> &rows, QString *error = nullptr);
bool LoadPrintCfgRow(int recId, PrintCfgRow &row);
// The style of accountId whose template is printFile.
bool FindPrintCfgRow(const QString &printFile, int accountId, PrintCfgRow &row);

// Rows of the same name (compared as the database compares) for the type and account set; -1
// when the catalogue cannot be read.
int CountStyleName(const QString &name, int flag1, int flag2, int accountId);
// max(curno) + 1 of the type and account set (1 for the first); 0 when it cannot be read.
int NextStyleCurno(int flag1, int flag2, int accountId);

// The new style (mode 0): number, file name from the type, the source (sourcePath, or the type's
// sample when empty) copied to Print, the row appended. On success row is the stored row and the
// result is ""; otherwise the message to show (the dialog stays open).
struct NewStyle {
    QString stylename, mydefineName, remark;
    bool defaultStyle = false;
    int flag1 = 0, flag2 = 0;
    QString sourcePath;
};
QString CreatePrintStyle(const NewStyle &style, int accountId, PrintCfgRow *row = nullptr);

// Mode 1: the row's name, default mark, title and remark. The name is checked when it changed.
QString UpdatePrintStyle(const PrintCfgRow &before, const QString &stylename, bool defaultStyle,
                         const QString &mydefineName, const QString &remark, int accountId);

// The type's sample over the style's template: kRestoredText, kRestoreFailedText, kReportMissingText
// (no sample; the template is left as it was) or kRefusedFileText.
QString RestorePrintStyle(const PrintCfgRow &row);
// Copies the template to target, replacing a file there. "" on success, else why.
QString ExportPrintStyle(const PrintCfgRow &row, const QString &target);
// Deletes the template (when there is one), then the row. "" on success, else why; a refused name
// deletes neither.
QString DeletePrintStyle(const PrintCfgRow &row);

// The PR_File/ request of the row with the template's bytes.
JsonObject PrintStyleUploadRequest(const PrintCfgRow &row, const QByteArray &fileBytes, const QString &operatorName);

struct UploadOutcome {
    bool answered = false;  // a readable reply came
    QString msg;            // the server's text ("" accepted)
    QString postdatetime;
    QString failure;        // !answered: why
};
// Reads the style's own template (never a path from elsewhere), posts PR_File/ and, when accepted,
// writes postop and postdatetime into the row of printcfg. Worker thread.
UploadOutcome UploadPrintStyle(const HttpClient &http, const PrintCfgRow &row, const QString &operatorName);
