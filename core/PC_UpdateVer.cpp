/*
 * Checks for a newer program version, downloads the upgrader and starts it only when its signature
 * matches the public key. StartCheck() runs CheckForUpdate() and ApplyCheckResult() shows the
 * outcome; StartDownload() runs DownloadUpgrader() on a worker, and FinishUpgrade() closes the
 * dialog and leads on to RunUpgrader(). The session's UpgraderBlocked flag ties the steps
 * together: the dialog sets it when built, StartDownload() clears it, cancelling sets it again,
 * and both threads test it between steps. The public key, the kept signature and the starter are
 * shared under stateMutex().
 */
#include "PC_UpdateVer.h"

#include "WaitLoading1.h"
#include "amounts.h"
#include "clientidentity.h"
#include "errorlog.h"
#include "request.h"
#include "sessiondialog.h"
#include "sessionsettings.h"

#include "platform/clicklabel.h"
#include "platform/systemsettings.h"
#include "platform/json.h"
#include "platform/screenplace.h"
#include "platform/worker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef WH_UPGRADE_PUBLIC_KEY
// A build can supply its own key as hex text by defining this macro; the #ifndef lets that
// definition win.
#define WH_UPGRADE_PUBLIC_KEY ""
#endif

namespace {

const char16_t kNoFileText[] = u"暂无更新文件！";
// Length of a detached signature, the same as the crypto_sign_BYTES that VerifyUpgraderSignature()
// asks for.
constexpr int kSignatureBytes = 64;

// UpgraderBlocked is read by the download worker while the GUI thread may set it.
bool upgraderBlocked()
{
    return std::atomic_ref<bool>(Session().UpgraderBlocked).load();
}

void setUpgraderBlocked(bool blocked)
{
    // The code here reaches the flag only through these two helpers. A plain read or write on one
    // thread while the other uses atomic_ref would be a data race.
    std::atomic_ref<bool>(Session().UpgraderBlocked).store(blocked);
}

// Guards the three slots below. This mutex is not recursive, so code that holds it must not call
// keptSignature(), keepSignature() or the public key functions, which lock it themselves.
QMutex &stateMutex()
{
    static QMutex m;
    return m;
}

QByteArray &publicKeySlot()
{
    // Converted once, on first use. Text that is not 64 hex digits gives an empty key, and with an
    // empty key DownloadUpgrader() fetches nothing.
    static QByteArray key = UpgradePublicKeyFromHex(QStringLiteral(WH_UPGRADE_PUBLIC_KEY));
    return key;
}

QByteArray &signatureSlot()  // the signature of the file that was verified after its download
{
    static QByteArray signature;
    return signature;
}

UpgraderStarter &starterSlot()
{
    // startDetached() lets the upgrader live on after this process has ended, which it must, as it
    // is started last.
    static UpgraderStarter starter = [](const QString &path) { return QProcess::startDetached(path, {}, QString()); };
    return starter;
}

QByteArray keptSignature()
{
    QMutexLocker lock(&stateMutex());
    return signatureSlot();
}

void keepSignature(const QByteArray &signature)
{
    QMutexLocker lock(&stateMutex());
    signatureSlot() = signature;
}

bool sodiumReady()
{
    // sodium_init() gives 0 on the first call, 1 when the library is already set up and -1 on
    // failure, so 0 and 1 both count as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The folder is created 0700 when missing; an existing one must be a real folder of this user,
// and is made 0700.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray p = QFile::encodeName(folder);
    // mkdir() makes the last level only, so the parent folder must exist. EEXIST is no failure
    // here, because the checks below decide whether the existing entry will do.
    if (::mkdir(p.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat() does not follow links, so a link to a folder fails S_ISDIR even when its target
    // would pass.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The mask 07777 also takes in the setuid, setgid and sticky bits, so a folder with mode 01700
    // is reset to 0700 as well.
    if ((st.st_mode & 07777) != S_IRWXU && ::chmod(p.constData(), S_IRWXU) != 0)
        return false;
    return true;
}

// Only tests and repairs nothing, unlike makePrivateFolder(): RunUpgrader() gives up when the
// folder's mode was changed after the download.
bool isPrivateFolder(const QString &folder)
{
    struct stat st {};
    const QByteArray p = QFile::encodeName(folder);
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) == S_IRWXU;
}

// A new file, mode 0700, never through a link.
bool writePrivateFile(const QString &path, const QByteArray &data)
{
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    // O_EXCL fails if anything has the name again after the unlink, so the data goes into a file
    // made by this very call. The mode includes execute, because the file is started later.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU);
    if (fd < 0)
        return false;
    // The umask may have taken bits away from the mode given to open(), so it is set again on the
    // descriptor.
    bool good = ::fchmod(fd, S_IRWXU) == 0;
    qint64 done = 0;
    while (good && done < data.size()) {
        // write() may take fewer bytes than offered. With 100000 bytes and a first result of
        // 65536, the next round offers the remaining 34464 from that offset.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        good = n > 0;
        if (good)
            done += n;
    }
    good = good && ::fsync(fd) == 0;
    // close() stands on the left so that it runs even after an earlier failure. Its own error
    // counts too, as a late write error can show up there.
    good = ::close(fd) == 0 && good;
    if (!good)
        ::unlink(p.constData());
    return good;
}

// The file's bytes when it is a regular file of this user that no one else may touch.
bool readPrivateFile(const QString &path, QByteArray *data)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The checks use the open descriptor and not the path, so they describe the same file that is
    // read below, even if the name is given to another file meanwhile.
    bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    QByteArray out;
    char buffer[65536];
    while (good) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A read of 0 is the end of the file and a success; a negative result leaves good
            // false, and *data then stays untouched.
            good = n == 0;
            break;
        }
        out.append(buffer, int(n));
    }
    ::close(fd);
    if (good)
        *data = out;
    return good;
}

void removeUpgrader(const QString &path)
{
    // The signature is dropped along with the file. Without it RunUpgrader() stops early, even if
    // the unlink fails.
    keepSignature({});
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

QString oldVersionText()
{
    const SessionSettings &s = Session();
    return QStringLiteral("当前版本：") + QStringLiteral("V") + VersionText(s.ClientVersion) + QStringLiteral("(Build")
        + QString::number(s.ClientBuild) + QStringLiteral(")");
}

// Only web addresses are opened from the downloaded text.
void openWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        QDesktopServices::openUrl(url);
}

}  // namespace

// ---- version file -------------------------------------------------------------------------

int ParseVersionFile(const QString &text, int localUpdateNo, UpdateInfo *info, QString *error)
{
    // Returns 0 for no usable version file, 1 for nothing newer and 2 for a newer version. Text
    // without the word "version", such as an empty reply, gives 0 with no error text, so
    // CheckForUpdate() writes no log entry for it.
    if (!text.contains(QLatin1String("version")))
        return 0;
    JsonDocument doc;
    QString why;
    if (!doc.parse(text.toUtf8(), &why)) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("the version file is not JSON") : why;
        return 0;
    }
    const JsonNode root = doc.root();
    if (!root.isObject()) {
        if (error)
            *error = QStringLiteral("the version file is not a JSON object");
        return 0;
    }
    // Collected in a local first, so *info changes only when the whole file was good.
    UpdateInfo read;
    for (const char *name : {"version", "title", "content"}) {
        const JsonNode member = root.member(name);
        if (!member.isValid()) {
            if (error)
                *error = QStringLiteral("member %1 missing").arg(QLatin1String(name));
            return 0;
        }
        const QString value = member.text();
        if (qstrcmp(name, "version") == 0)
            read.version = value;
        else if (qstrcmp(name, "title") == 0)
            read.title = value;
        else
            read.content = value;
    }
    bool ok = false;
    // The whole text must be a decimal number: "105" is accepted, "105a" and an empty text are
    // not.
    const int version = read.version.toInt(&ok, 10);
    if (!ok) {
        if (error)
            *error = QStringLiteral("'%1' is not a valid integer value").arg(read.version);
        return 0;
    }
    if (info)
        *info = read;
    // With a local number of 104, a file saying 105 gives 2, while 104 or 103 gives 1.
    return version > localUpdateNo ? 2 : 1;
}

int CheckForUpdate(UpdateInfo *info)
{
    const QString text = HttpGetText(Session().UpdateInfoUrl);
    QString error;
    const int result = ParseVersionFile(text, Session().LocalUpdateNo, info, &error);
    // A result of 0 without an error text is not logged; the dialog still shows it as a failed
    // check.
    if (result == 0 && !error.isEmpty())
        WriteErrorLog(0, -1, 0, QStringLiteral("U_10000"), error);
    return result;
}

// ---- progress -----------------------------------------------------------------------------

DownloadFigures ComputeDownloadFigures(qint64 bytesRead, qint64 contentLength, qint64 elapsedMs)
{
    DownloadFigures f;
    f.elapsedMs = elapsedMs;
    f.totalKB = contentLength / 1024;
    f.readKB = bytesRead / 1024;
    // Whole numbers throughout, and 0 while no time has passed, which avoids a division by zero.
    // For example 2097152 of 5242880 bytes after 4000 ms give 2048 KB read, 5120 KB in total and
    // 2048 * 1000 / 4000 = 512, shown as "512K/s[2048K/5120K]".
    f.speedKBps = elapsedMs > 0 ? f.readKB * 1000 / elapsedMs : 0;
    f.text = QString::number(f.speedKBps) + QStringLiteral("K/s[") + QString::number(f.readKB) + QStringLiteral("K/")
        + QString::number(f.totalKB) + QStringLiteral("K]");
    return f;
}

qint64 UpgradeTickCount()
{
    // The clock starts at the first call, so a single value means nothing and only differences
    // between two calls are useful.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// ---- signature and the private file -------------------------------------------------------

QByteArray UpgradePublicKeyFromHex(const QString &hex)
{
    // 64 hex digits make the 32 bytes of a public key. The test comes first because fromHex()
    // skips characters that are not hex digits and would not report them.
    static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!digits.match(hex).hasMatch())
        return {};
    return QByteArray::fromHex(hex.toLatin1());
}

QByteArray UpgradePublicKey()
{
    QMutexLocker lock(&stateMutex());
    return publicKeySlot();
}

void LoadUpgradePublicKeySetting()
{
    const QString hex = SystemSetting(QStringLiteral("Upgrade"), QStringLiteral("PublicKey"));
    // A setting that is filled in but malformed still replaces the build's key, by an empty one.
    // Downloads then stop; they do not fall back to the other key.
    if (!hex.isEmpty())  // else the build's key stays
        SetUpgradePublicKey(UpgradePublicKeyFromHex(hex));
}

void SetUpgradePublicKey(const QByteArray &key)
{
    QMutexLocker lock(&stateMutex());
    // A key of the wrong length is stored as empty, so users of the slot need to test only for
    // empty.
    publicKeySlot() = key.size() == int(crypto_sign_PUBLICKEYBYTES) ? key : QByteArray();
}

bool VerifyUpgraderSignature(const QByteArray &data, const QByteArray &signature, const QByteArray &key)
{
    // libsodium reads fixed lengths from both pointers without knowing the array sizes, so shorter
    // input has to be turned away before the call.
    if (!sodiumReady() || signature.size() != int(crypto_sign_BYTES) || key.size() != int(crypto_sign_PUBLICKEYBYTES))
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}

QString UpgraderFilePath()
{
    const QString configured = Session().UpgraderPath;
    if (configured.isEmpty())
        return {};
    const QFileInfo fi(configured);
    // A configured "/opt/app/Up.bin" becomes "/opt/app/Upgrade/Up.bin". The extra folder can be
    // kept at 0700 without changing the mode of the program's own folder.
    return fi.absolutePath() + QStringLiteral("/Upgrade/") + fi.fileName();
}

bool UpgraderWaiting()
{
    const QString path = UpgraderFilePath();
    // Tells only that a file is there and not blocked; its signature is checked in RunUpgrader().
    return !path.isEmpty() && !upgraderBlocked() && QFileInfo::exists(path);
}

// Runs on the worker. The result is empty after success and also after a cancel, so the caller has
// to look at UpgraderBlocked to tell them apart; otherwise it is the text to show.
QString DownloadUpgrader(const HttpClient &client)
{
    const QString failed = Tr(QString::fromUtf16(kNoFileText));
    const QString configured = Session().UpgraderPath;
    const QString path = UpgraderFilePath();
    const QString url = Session().UpdatePackageUrl;
    // Leftovers at the configured path and in the Upgrade folder go first, so a failed download
    // cannot leave an older upgrader waiting.
    if (!configured.isEmpty() && QFileInfo::exists(configured))
        QFile::remove(configured);
    removeUpgrader(path);
    // One copy of the key serves both checks below, even if SetUpgradePublicKey() is called during
    // the transfer.
    const QByteArray key = UpgradePublicKey();
    if (key.isEmpty() || path.isEmpty() || url.isEmpty())
        return failed;  // nothing can be verified: nothing is fetched

    const HttpClient::Result package = client.get(url);
    // Tested before the result, because a cancelled transfer must end quietly and not with the
    // failure text.
    if (upgraderBlocked())
        return {};
    if (!package.ok || package.body.isEmpty())
        return failed;

    HttpClient signatureClient = client;
    signatureClient.maxReplyBytes = 4096;
    // The copied client still carries the package's progress function, which would move the bar
    // for the signature's few bytes. This one only watches for a cancel.
    signatureClient.progress = [](qint64, qint64) { return !upgraderBlocked(); };
    const HttpClient::Result signature = signatureClient.get(url + QStringLiteral(".sig"));
    if (upgraderBlocked())
        return {};
    // The package is checked in memory first, so nothing that fails the signature is written to
    // disk.
    if (!signature.ok || signature.body.size() != kSignatureBytes
        || !VerifyUpgraderSignature(package.body, signature.body, key))
        return failed;

    if (!makePrivateFolder(QFileInfo(path).absolutePath()) || !writePrivateFile(path, package.body))
        return failed;
    QByteArray written;
    // Read back and verified again, so that what counts is the file on disk and not the buffer it
    // came from.
    if (!readPrivateFile(path, &written) || !VerifyUpgraderSignature(written, signature.body, key)) {
        removeUpgrader(path);
        return failed;
    }
    if (upgraderBlocked()) {  // cancelled meanwhile: nothing stays
        removeUpgrader(path);
        return {};
    }
    // Kept as the last step: RunUpgrader() needs this signature, so a download that stopped
    // earlier cannot be started.
    keepSignature(signature.body);
    return {};
}

// Starts the downloaded upgrader, or quietly does nothing when a condition fails. Exceptions are
// swallowed, so a failure here does not disturb the caller, which may be ending the program.
void RunUpgrader()
{
    try {
        if (upgraderBlocked())
            return;
        const QString path = UpgraderFilePath();
        if (path.isEmpty() || !QFileInfo::exists(path))
            return;
        const QByteArray key = UpgradePublicKey();
        const QByteArray signature = keptSignature();
        // The signature lives only in this process's memory, so a file left by an earlier run is
        // not started and has to be downloaded again.
        if (key.isEmpty() || signature.isEmpty() || !isPrivateFolder(QFileInfo(path).absolutePath()))
            return;
        QByteArray data;
        // Time may have passed since the download, so the file is checked afresh right before the
        // start and removed if it no longer matches.
        if (!readPrivateFile(path, &data) || !VerifyUpgraderSignature(data, signature, key)) {
            removeUpgrader(path);
            return;
        }
        UpgraderStarter starter;
        {
            QMutexLocker lock(&stateMutex());
            // Copied under the lock and called after it is released, so the mutex is not held
            // while the process starts and the starter itself may call functions that lock it.
            starter = starterSlot();
        }
        if (starter)
            starter(path);
    } catch (...) {
    }
}

void SetUpgraderStarter(UpgraderStarter starter)
{
    QMutexLocker lock(&stateMutex());
    starterSlot() = std::move(starter);
}

void ShowForcedUpgrade()
{
    // Set before the dialog is shown, because StartCheck() reads the mode from showEvent(). Mode 2
    // makes a found version download without a click.
    Session().UpgradeMode = 2;
    // The QPointer turns null if the dialog is destroyed during exec(), and deleting null does
    // nothing.
    QPointer<TFrm_PC_UpdateVer> dlg = new TFrm_PC_UpdateVer(nullptr);  // no main window exists yet
    dlg->exec();
    delete dlg.data();
}

// ---- the dialog ---------------------------------------------------------------------------

TFrm_PC_UpdateVer::TFrm_PC_UpdateVer(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_PC_UpdateVer"));
    setWindowTitle(QStringLiteral("在线升级"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);  // no border icons
    setFixedSize(394, 481);
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(8, 6, 8, 6);
    const QIcon pictureIcon = style()->standardIcon(QStyle::SP_BrowserReload);
    auto *leftPicture = new QLabel(top);
    leftPicture->setPixmap(pictureIcon.pixmap(40, 40));
    topRow->addWidget(leftPicture);
    LB_Msg = new QLabel(QStringLiteral("    发现新版本，请您及时升级......"), top);
    LB_Msg->setObjectName(QStringLiteral("LB_Msg"));
    LB_Msg->setWordWrap(true);
    topRow->addWidget(LB_Msg, 1);
    auto *rightPicture = new QLabel(top);
    rightPicture->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(40, 40));
    topRow->addWidget(rightPicture);
    outer->addWidget(top, 1);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("GridPanel1"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(0);
    // The shares add up to 5 + 5 * 18 + 5 = 100, so each can be read as a percentage of the width.
    // Columns 0 and 6 are the margins.
    const int columns[] = {5, 18, 18, 18, 18, 18, 5};
    for (int c = 0; c < 7; ++c)
        grid->setColumnStretch(c, columns[c]);
    // The minimum heights add up to 400 of the dialog's 481 pixels. With no stretch on these rows,
    // the top panel takes what the line and this grid leave over.
    const int rows[] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 10, 40, 30, 40, 10};
    for (int r = 0; r < 14; ++r) {
        grid->setRowMinimumHeight(r, rows[r]);
        grid->setRowStretch(r, 0);
    }
    outer->addWidget(panel);

    LB_OldVer = new QLabel(QStringLiteral("当前版本："), panel);
    LB_OldVer->setObjectName(QStringLiteral("LB_OldVer"));
    LB_OldVer->setAlignment(Qt::AlignCenter);
    grid->addWidget(LB_OldVer, 0, 1, 1, 5);
    LB_NewVer = new QLabel(QStringLiteral("最新版本："), panel);
    LB_NewVer->setObjectName(QStringLiteral("LB_NewVer"));
    LB_NewVer->setAlignment(Qt::AlignCenter);
    grid->addWidget(LB_NewVer, 1, 1, 1, 5);
    Img_Info = new QLabel(panel);
    Img_Info->setObjectName(QStringLiteral("Img_Info"));
    Img_Info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    Img_Info->setAlignment(Qt::AlignCenter);
    grid->addWidget(Img_Info, 2, 0);
    LB_Title = new QLabel(QStringLiteral("升级内容："), panel);
    LB_Title->setObjectName(QStringLiteral("LB_Title"));
    grid->addWidget(LB_Title, 2, 1, 1, 5);
    LB_Content = new QTextBrowser(panel);
    LB_Content->setObjectName(QStringLiteral("LB_Content"));
    LB_Content->setReadOnly(true);
    // The browser would otherwise load a clicked link into itself; anchorClicked hands it to
    // openWebLink(), which lets only http and https through.
    LB_Content->setOpenLinks(false);
    LB_Content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(LB_Content, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { openWebLink(url); });
    grid->addWidget(LB_Content, 3, 1, 5, 5);
    PB_Progress = new QProgressBar(panel);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    QFont bold = PB_Progress->font();
    bold.setBold(true);
    PB_Progress->setFont(bold);
    PB_Progress->setVisible(false);
    grid->addWidget(PB_Progress, 8, 1, 1, 3);
    LB_Progress = new QLabel(panel);
    LB_Progress->setObjectName(QStringLiteral("LB_Progress"));
    LB_Progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(LB_Progress, 8, 4, 1, 2);
    BitBtn1 = new QPushButton(QStringLiteral("立即升级(&U)"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    grid->addWidget(BitBtn1, 10, 1, 1, 2);
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), panel);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    grid->addWidget(BitBtn2, 10, 4, 1, 2);
    auto *copyRight = new ClickLabel(ShortNoticeText(), panel);
    copyRight->setObjectName(QStringLiteral("LB_CopyRight_S"));
    copyRight->setStyleSheet(QStringLiteral("QLabel{color:gray;}"));
    copyRight->onClick = [] { ShowInfo(LongNoticeText()); };
    LB_CopyRight_S = copyRight;
    grid->addWidget(LB_CopyRight_S, 12, 1, 1, 2);
    auto *url = new ClickLabel(Session().MakerWebBase, panel);
    url->setObjectName(QStringLiteral("LB_OfficialURL"));
    url->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    url->setCursor(Qt::PointingHandCursor);
    url->setToolTip(QStringLiteral("点击打开官方网站"));
    url->setStyleSheet(QStringLiteral("QLabel{color:blue;text-decoration:underline;}"));
    url->onClick = [] { openWebLink(QUrl(Session().MakerWebBase)); };
    LB_OfficialURL = url;
    grid->addWidget(LB_OfficialURL, 12, 4, 1, 2);

    // One button with two jobs: after a found version it downloads, and after a failed check it
    // checks again. When nothing newer exists ApplyCheckResult() disables it.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (CheckResult == 2)
            StartDownload();
        else
            StartCheck();
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { cancelClicked(); });

    // The package client.
    NHP_Package = std::make_shared<HttpClient>();
    // Five seconds to connect, but 600000 ms, which is ten minutes, for the response, since the
    // package may be large.
    NHP_Package->connectTimeoutMs = 5000;
    NHP_Package->responseTimeoutMs = 600000;
    const QByteArray types = "text/javascript, text/html, application/xml, text/xml";
    NHP_Package->headers = {{"Accept", types},
                            {"Accept-Charset", "UTF-8;"},
                            {"Accept-Encoding", "UTF-8;"},
                            {"Accept-Language", "zh-CN"},
                            {"Content-Type", types}};

    // Blocked until StartDownload(): up to then the dialog may be closed freely, and RunUpgrader()
    // starts nothing.
    setUpgraderBlocked(true);
}

TFrm_PC_UpdateVer::~TFrm_PC_UpdateVer() = default;

void TFrm_PC_UpdateVer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can come more than once in a dialog's life, but placing it and checking for a
    // version belong to the first one only.
    if (m_shown)
        return;
    m_shown = true;
    CenterOnScreen(this);
    StartCheck();
}

void TFrm_PC_UpdateVer::closeEvent(QCloseEvent *event)
{
    if (!m_closing && !upgraderBlocked()) {
        event->ignore();  // once a download has started only "取消(&C)" closes the dialog
        return;
    }
    QDialog::closeEvent(event);
}

void TFrm_PC_UpdateVer::keyPressEvent(QKeyEvent *event)
{
    const bool altF4 = event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier);
    if (altF4 || event->key() == Qt::Key_Escape) {
        if (!upgraderBlocked()) {
            event->accept();  // swallowed while a download runs or waits
            return;
        }
        // Reached only while blocked. close() goes on through closeEvent(), while Escape falls
        // through to QDialog, which rejects the dialog.
        if (altF4) {
            close();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void TFrm_PC_UpdateVer::cancelClicked()
{
    // The flag goes up before the dialog closes, so the worker stops at its next test and queued
    // GUI steps see the cancel.
    setUpgraderBlocked(true);
    m_closing = true;
    reject();
}

void TFrm_PC_UpdateVer::StartCheck()
{
    const QPointer<TFrm_PC_UpdateVer> self(this);
    const int mode = Session().UpgradeMode;
    // Shared by the work and the follow-up step, so the values outlive this function and do not
    // depend on the dialog still existing.
    auto info = std::make_shared<UpdateInfo>();
    auto result = std::make_shared<int>(0);
    RunOperation(
        this, Tr(QStringLiteral("正在检测新版本，请稍候......")), [info, result] { *result = CheckForUpdate(info.get()); },
        [self, info, result, mode] {
            onMain(self, [&](TFrm_PC_UpdateVer *d) { d->ApplyCheckResult(*result, *info); });
            // In mode 2 the download follows by itself, after the result has been applied; in
            // other modes the user has to press BitBtn1.
            if (*result == 2 && mode == 2)
                onMain(self, [](TFrm_PC_UpdateVer *d) { d->StartDownload(); });
        },
        [mode](QWidget *form, bool on, const QString &text) {
            if (mode == 1)
                ShowWait(form, on, text);
            else
                ShowDialogWait(form, on, text, Session().LoginWaitForm);
        });
}

void TFrm_PC_UpdateVer::StartDownload()
{
    DownloadStartTick = UpgradeTickCount();
    // Must come before the worker starts, because DownloadUpgrader() takes a set flag for a cancel
    // and would return without a file.
    setUpgraderBlocked(false);
    const QPointer<TFrm_PC_UpdateVer> self(this);
    // A copy, so the progress function set below stays with this download and NHP_Package keeps
    // its settings for the next one.
    auto client = std::make_shared<HttpClient>(*NHP_Package);
    // Starts at -1 so that even a first report of 0 bytes is shown; later reports with an
    // unchanged count are dropped.
    auto last = std::make_shared<qint64>(-1);
    client->progress = [self, last](qint64 received, qint64 total) {
        if (upgraderBlocked())
            return false;  // cancelled: the transfer stops here
        if (received != *last) {
            *last = received;
            onMain(self, [received, total](TFrm_PC_UpdateVer *d) {
                // Asked again on the GUI side, since the user may have cancelled after the worker
                // passed its own test.
                if (!upgraderBlocked())
                    d->ShowDownloadProgress(received, total);
            });
        }
        return true;
    };
    startWorker(this, [self, client] {
        onMain(self, [](TFrm_PC_UpdateVer *d) { d->ShowDownloadState(true); });
        // Preset to the failure text, so an exception from the download is reported like any other
        // failure.
        QString result = Tr(QString::fromUtf16(kNoFileText));
        try {
            result = DownloadUpgrader(*client);
        } catch (...) {
        }
        onMain(self, [](TFrm_PC_UpdateVer *d) { d->ShowDownloadState(false); });
        if (!result.isEmpty()) {
            onMain(self, [result](TFrm_PC_UpdateVer *) {
                if (!upgraderBlocked())
                    ShowInfo(result);
            });
        } else {
            // An empty result can also mean a cancel; FinishUpgrade() tests the flag and does
            // nothing then.
            onMain(self, [](TFrm_PC_UpdateVer *d) { d->FinishUpgrade(); });
        }
    });
}

void TFrm_PC_UpdateVer::ApplyCheckResult(int result, const UpdateInfo &info)
{
    CheckResult = result;
    SessionSettings &s = Session();
    // Painting is held back while text and formats change, so the half-formatted text does not
    // flash up. It has to be switched on again below.
    LB_Content->setUpdatesEnabled(false);
    const QString version = QStringLiteral("V") + VersionText(s.ClientVersion);
    LB_OldVer->setText(Tr(oldVersionText()));
    if (result == 1 || result == 2) {
        s.UpdateVersion = info.version;
        s.UpdateTitle = info.title;
        s.UpdateContent = info.content;
        LB_NewVer->setText(Tr(QStringLiteral("最新版本：") + version + QStringLiteral("(Build") + info.title
                              + QStringLiteral(")")));
        LB_Title->setText(Tr(info.title + QStringLiteral("升级内容：")));
        QString content = info.content;
        // The pair is replaced before the single "\r"; the other way round "\r\n" would become two
        // line breaks. "a\r\nb\rc" ends as "a\nb\nc".
        content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        LB_Content->setPlainText(content);
        if (result == 1) {
            BitBtn1->setEnabled(false);
            LB_Msg->setText(Tr(QStringLiteral("    当前已经是最新版本！")));
        } else {
            LB_Msg->setText(Tr(QStringLiteral("    发现新版本，请您及时升级......")));
        }
        BitBtn1->setText(Tr(QStringLiteral("立即升级(&U)")));
    } else {
        LB_NewVer->setText(Tr(QStringLiteral("最新版本：") + QStringLiteral("未知")));
        LB_Title->setText(Tr(QString::number(s.ClientBuild) + QStringLiteral("升级内容：")));
        LB_Content->setPlainText(Tr(QStringLiteral("未知")));
        LB_Msg->setText(Tr(QStringLiteral("    网络错误或更新文件不存在！")));
        BitBtn1->setText(Tr(QStringLiteral("立即检测(&U)")));
        // An earlier check may have disabled the button, and here it is needed to try again.
        BitBtn1->setEnabled(true);
    }
    // Works on the finished document, so it has to follow setPlainText(), which drops earlier
    // formats.
    boldHeadings();
    LB_Content->setUpdatesEnabled(true);
    LB_Content->moveCursor(QTextCursor::Start);
}

void TFrm_PC_UpdateVer::boldHeadings()
{
    QTextDocument *doc = LB_Content->document();
    // Web addresses in the text become links.
    static const QRegularExpression web(QStringLiteral("(https?://|www\\.)[^\\s<>\"]+"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        auto it = web.globalMatch(block.text());
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            QString href = m.captured(0);
            if (!href.contains(QLatin1String("://")))
                href.prepend(QStringLiteral("http://"));
            QTextCursor c(doc);
            // Match offsets count from the start of the block, cursor positions from the start of
            // the document. In a block at 40, a match from 5 to 20 selects 45 to 60. Merging a
            // format leaves the text alone, so later offsets still hold.
            c.setPosition(block.position() + int(m.capturedStart(0)));
            c.setPosition(block.position() + int(m.capturedEnd(0)), QTextCursor::KeepAnchor);
            QTextCharFormat link;
            link.setAnchor(true);
            link.setAnchorHref(href);
            link.setForeground(QColor(Qt::blue));
            link.setFontUnderline(true);
            c.mergeCharFormat(link);
        }
    }

    const QTextDocument::FindFlags flags = QTextDocument::FindWholeWords | QTextDocument::FindCaseSensitively;
    QTextCharFormat boldFormat;
    boldFormat.setFontWeight(QFont::Bold);
    static const QStringList headings = {QStringLiteral("增加："), QStringLiteral("优化："), QStringLiteral("修正："),
                                         QStringLiteral("未知")};
    const QString release = QStringLiteral("正式版发布！");
    const QStringList lines = doc->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        // The whole line must equal a heading. "未知" is among them, so the text shown after a
        // failed check becomes bold too.
        if (headings.contains(line)) {
            QTextCursor found = doc->find(line, 0, flags);
            if (!found.isNull())
                found.mergeCharFormat(boldFormat);
        } else if (line.contains(release)) {
            QTextCursor found = doc->find(line, 0, flags);
            if (!found.isNull()) {
                const int start = found.selectionStart();
                found.setPosition(start);
                found.setPosition(start + int(release.size()), QTextCursor::KeepAnchor);
                found.mergeCharFormat(boldFormat);
            }
        }
    }
}

void TFrm_PC_UpdateVer::ShowDownloadState(bool begin)
{
    if (begin) {
        LB_Progress->clear();
        LB_Progress->setVisible(true);
        // A provisional range; the first ShowDownloadProgress() replaces the maximum with the real
        // size.
        PB_Progress->setRange(0, 100);
        PB_Progress->setValue(0);
        PB_Progress->setVisible(true);
        BitBtn1->setEnabled(false);
        BitBtn1->setText(Tr(QStringLiteral("正在下载(&U)")));
        return;
    }
    // After a cancel the dialog is already closing, so its widgets are left as they are.
    if (upgraderBlocked())
        return;
    LB_Progress->clear();
    LB_Progress->setVisible(false);
    PB_Progress->setVisible(false);
    BitBtn1->setText(Tr(QStringLiteral("开始升级(&U)")));
}

void TFrm_PC_UpdateVer::ShowDownloadProgress(qint64 bytesRead, qint64 contentLength)
{
    const DownloadFigures f = ComputeDownloadFigures(bytesRead, contentLength, UpgradeTickCount() - DownloadStartTick);
    ElapsedMs = f.elapsedMs;
    TotalKB = f.totalKB;
    ReadKB = f.readKB;
    SpeedKBps = f.speedKBps;
    LB_Progress->setText(f.text);
    // The bar counts bytes; a package beyond its range is counted in kilobytes.
    const bool large = contentLength > INT_MAX;
    // The maximum is set before the value, because QProgressBar ignores a value outside its range.
    // A package of 3221225472 bytes exceeds INT_MAX, so the bar runs to 3145728 KB instead.
    PB_Progress->setMaximum(int(large ? f.totalKB : contentLength));
    // The value uses the same unit as the maximum and is capped at it, so a count above the
    // announced length shows a full bar.
    PB_Progress->setValue(int(qMin(large ? f.readKB : bytesRead, large ? f.totalKB : contentLength)));
}

void TFrm_PC_UpdateVer::FinishUpgrade()
{
    if (upgraderBlocked())
        return;
    QWidget *mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    // Set before accept(), as closeEvent() refuses to close while the flag is clear and m_closing
    // is not set.
    m_closing = true;
    accept();
    if (Session().UpgradeMode == 2) {
        // A forced upgrade has no main window whose exit could start the upgrader, so it is
        // started here.
        RunUpgrader();
    } else if (mainWindow) {
        // its exit road logs out, ends the application and starts the upgrader last
        QMetaObject::invokeMethod(mainWindow, "close", Qt::QueuedConnection);
    }
}

#include "moc_PC_UpdateVer.cpp"
