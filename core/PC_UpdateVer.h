#pragma once
// The online upgrade: the version file of the download area, the download of the upgrader with
// its progress, the check of its Ed25519 signature and its start as the client ends.
//
// The upgrader is written only after its detached signature (the package address + ".sig",
// 64 raw bytes) verifies against the upgrade public key, into a private folder (mode 0700) beside
// UpgraderPath as a 0700 file. It is verified again just before it starts. Without a public key
// no package is fetched and nothing is ever started.

#include "platform/httpclient.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

// ---- version file -------------------------------------------------------------------------

struct UpdateInfo {
    QString version;  // UpdateVersion
    QString title;    // UpdateTitle
    QString content;  // UpdateContent
};

// The members of a version file text and how it compares with localUpdateNo: 2 newer, 1 up to
// date, 0 unusable. *error says why a text that holds "version" is unusable (for the error log).
int ParseVersionFile(const QString &text, int localUpdateNo, UpdateInfo *info, QString *error = nullptr);

// Reads the version file at UpdateInfoUrl and compares it with LocalUpdateNo (on a worker).
// 2, 1 or 0; an unusable file that holds "version" writes the "U_10000" error-log line.
int CheckForUpdate(UpdateInfo *info);

// ---- progress -----------------------------------------------------------------------------

struct DownloadFigures {
    qint64 elapsedMs = 0;
    qint64 totalKB = 0;
    qint64 readKB = 0;
    qint64 speedKBps = 0;  // 0 while no millisecond has passed
    QString text;          // "512K/s[1024K/20480K]"
};
DownloadFigures ComputeDownloadFigures(qint64 bytesRead, qint64 contentLength, qint64 elapsedMs);

// Milliseconds of a monotonic clock (the download's start tick and its progress reports).
qint64 UpgradeTickCount();

// ---- signature and the private file -------------------------------------------------------

// The upgrade public key: 32 raw bytes, empty when none is set. The build gives the default
// (WH_UPGRADE_PUBLIC_KEY, 64 hexadecimal digits); the setting PublicKey of section [Upgrade] in
// the system-wide settings file replaces it (LoadUpgradePublicKeySetting, at start-up), never the
// per-user config.ini; a value that is not 64 hexadecimal digits leaves no key, so nothing is
// offered.
QByteArray UpgradePublicKey();
void LoadUpgradePublicKeySetting();
void SetUpgradePublicKey(const QByteArray &key);
QByteArray UpgradePublicKeyFromHex(const QString &hex);  // empty unless 64 hexadecimal digits

// True when signature (64 bytes) is an Ed25519 signature of data by key (32 bytes).
bool VerifyUpgraderSignature(const QByteArray &data, const QByteArray &signature, const QByteArray &key);

// Where the downloaded upgrader is kept: <folder of UpgraderPath>/Upgrade/<its name>; "" when
// UpgraderPath is empty.
QString UpgraderFilePath();

// A verified download waits to be started: the file exists and UpgraderBlocked is 0.
bool UpgraderWaiting();

// The download itself (on the download worker), with the dialog's client. "" = a verified file
// is in place (or the operator cancelled: nothing is written); else the text to show
// ("暂无更新文件！").
QString DownloadUpgrader(const HttpClient &client);

// Starts the verified upgrader (no arguments, no working folder) when it exists, UpgraderBlocked
// is 0, its folder is private and it verifies again against its signature; otherwise nothing.
void RunUpgrader();

// How the upgrader is started (a detached process by default). Tests set one that records.
using UpgraderStarter = std::function<bool(const QString &path)>;
void SetUpgraderStarter(UpgraderStarter starter);

// UpgradeMode = 2, the dialog owned by the application, shown modally, freed.
void ShowForcedUpgrade();

// ---- the dialog ---------------------------------------------------------------------------

class TFrm_PC_UpdateVer : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_PC_UpdateVer(QWidget *owner = nullptr);
    ~TFrm_PC_UpdateVer() override;

    QLabel *LB_Msg = nullptr;
    QLabel *LB_OldVer = nullptr;
    QLabel *LB_NewVer = nullptr;
    QLabel *Img_Info = nullptr;
    QLabel *LB_Title = nullptr;
    QTextBrowser *LB_Content = nullptr;
    QProgressBar *PB_Progress = nullptr;
    QLabel *LB_Progress = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QLabel *LB_CopyRight_S = nullptr;
    QLabel *LB_OfficialURL = nullptr;

    int CheckResult = 0;
    qint64 DownloadStartTick = 0;
    qint64 ElapsedMs = 0;
    qint64 TotalKB = 0;
    qint64 ReadKB = 0;
    qint64 SpeedKBps = 0;

    void StartCheck();
    void StartDownload();
    void ApplyCheckResult(int result, const UpdateInfo &info);
    void ShowDownloadState(bool begin);
    void ShowDownloadProgress(qint64 bytesRead, qint64 contentLength);
    void FinishUpgrade();

    // The package client: its settings are fixed; a worker keeps it while it runs.
    HttpClientPtr NHP_Package;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void boldHeadings();
    void cancelClicked();
    bool m_shown = false;
    bool m_closing = false;
};
