#pragma once
// The tools of the main window (refresh jobs, clock synchronisation, server backup with its
// download, install folder, calculator) and the idle time behind its lock. The window's own steps
// (TFrm_Main::RunRefreshTool, StartBackup, LockTMTimer) are defined in maintools.cpp; the requests
// below are plain functions that block on the calling worker thread.

#include "platform/httpclient.h"

#include <QString>

#include <functional>

class QWidget;

// Texts
inline constexpr char16_t kRefreshWaitText[] = u"正在刷新，请稍候......";
inline constexpr char16_t kRefreshFailedText[] = u"刷新失败！";
inline constexpr char16_t kRefreshDoneText[] = u"刷新成功！";
inline constexpr char16_t kBackupWaitText[] = u"正在备份数据，请稍候......";
inline constexpr char16_t kBackupFailedText[] = u"备份失败！";
inline constexpr char16_t kBackupDoneText[] = u"备份成功！已备份到服务器电脑上：";
inline constexpr char16_t kBackupAskDownloadText[] = u"\r\n\r\n\r\n是否将该备份文件下载到本机电脑上？";
inline constexpr char16_t kDownloadWaitText[] = u"正在下载备份文件，请稍候......";
inline constexpr char16_t kDownloadFailedText[] = u"下载文件失败！";
inline constexpr char16_t kDownloadDoneText[] = u"下载成功！已下载到本机电脑上：";
inline constexpr char16_t kNoCalculatorText[] = u"未找到计算器程序！";

// Settings of the tools.
struct ToolSettings {
    QString TimeServerHost;     // the time server (a public one unless configured)
    quint16 TimeServerPort = 123;
    int TimeServerTimeoutMs = 10000;
    // Sets the PC clock forward by the offset; false when it could not (no right to set it).
    std::function<bool(qint64 offsetMs)> SetClock;
    // The calculator program; empty: the first of gnome-calculator, kcalc, galculator, xcalc on the PATH.
    QString CalculatorProgram;
};
ToolSettings &Tools();
// Reads the [Tools] section of config.ini over the defaults: TimeServer (host, or host:port) and
// Calculator (a program). Keys that are missing or empty keep what Tools() holds.
void LoadToolSettings(const QString &iniPath);

// XT_Refresh/ for refreshFlag 0 to 2; SyncClockBySntp() for 3. The server's msg, empty for success,
// or kRefreshFailedText.
QString RequestRefresh(const HttpClient &http, int refreshFlag);
// Asks the time server and sets the clock: kRefreshDoneText, or kRefreshFailedText for every failure.
QString SyncClockBySntp();

// XT_BakMyData/: the server's msg (empty for success) or kBackupFailedText; backupFileName takes
// the reply's backfile when there is one.
QString RequestBackup(const HttpClient &http, QString &backupFileName);
// AA_GetFile/ of the backup file into savePath (replaced when it exists): empty on success, else
// kDownloadFailedText (nothing is written then).
QString DownloadBackupFile(const HttpClient &http, const QString &backupFileName, const QString &savePath);
// The text after the last path separator ("\" or "/") of a server-side file name.
QString BackupFileNamePart(const QString &serverFileName);

// The folder ExeDir, opened through the desktop.
void OpenInstallFolder();
// The calculator program to start, empty when none is there.
QString CalculatorProgramPath();
void OpenCalculator();

// Idle time: every key or mouse input to this client counts as activity.
void InstallIdleWatch();  // once, when the main window is created
// Seconds since the last input (unsigned 32-bit tick difference, remainder dropped).
quint32 IdleSeconds();
// The millisecond tick count (tests give their own; an empty function restores the real one).
void SetIdleTickSource(std::function<quint32()> tick);
void NoteUserInput();  // what every input does

// The actions of the tool commands.
void RegisterMainTools();
