// The online upgrade: the version file, the progress figures, the signed download into the
// private folder, refused packages, cancel, and the forced upgrade on the start-up road.
// The upgrader is never run: the starter only records.
#include "Clt_LoginUser.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"
#include "tsdemo.h"

#include "core/PC_UpdateVer.h"
#include "core/clientidentity.h"
#include "core/exitprogram.h"
#include "core/errorlog.h"
#include "core/sessionsettings.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/localdb.h"
#include "platform/secrets.h"
#include "platform/systemsettings.h"
#include "platform/worker.h"
#include "shell/commandtable.h"
#include "Clt_ConCfg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <sodium.h>

#include <sys/stat.h>

namespace {

// A child run of this program that downloads a signed upgrader and then takes the exit road.
const char kExitChildEnv[] = "WH_UPGRADE_EXIT_CHILD";
// Only its presence counts, since the child asks whether it is set. It has an effect only together
// with kExitChildEnv, because exitChildMain() is the one place that reads it.
const char kExitTamperEnv[] = "WH_UPGRADE_EXIT_TAMPER";

// Kept without a leading slash because it serves two uses: appended to webBase() + "/" it forms
// the package address, and as it stands it names the path in server->requests() and setFault().
const char kPackage[] = "down/upload/soft/x86/4.1/c/cltupdate.exe";
const char kSignature[] = "down/upload/soft/x86/4.1/c/cltupdate.exe.sig";

// The version goes in unquoted, so the caller picks the JSON type: 31 gives a number, "\"30\"" a
// string. Each \\n here is a JSON escape, which makes the content five lines once parsed;
// menuCheck() relies on that count and on which line is which.
QByteArray versionFileText(const QByteArray &version)
{
    return "{\"version\":" + version + ",\"title\":\"2024030101\",\"content\":\"V4.2正式版发布！\\n增加：\\n1、在线升级 "
           "https://example.com/notes\\n修正：\\n2、打印\"}";
}

// Makes a detached Ed25519 signature, 64 raw bytes. The length pointer may be null because the
// result fills the whole buffer. secretKey must hold crypto_sign_SECRETKEYBYTES bytes, which is
// not checked here.
QByteArray sign(const QByteArray &data, const QByteArray &secretKey)
{
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return sig;
}

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask also
// keeps the setuid, setgid and sticky bits, so a comparison with 0700 fails if one of those is
// set. A missing path gives -1.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A file that cannot be opened and an empty file both give an empty array. versionFile() leans on
// this when no log has been written.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper only: the test is marked as failed, but the caller
// goes on. The data is flushed when f goes out of scope, so the caller may read the file right
// after the call.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Stands in for the main window: counts the requests to close it.
class OwnerWindow : public QWidget {
public:
    int closeRequests = 0;

protected:
    // Ignoring the event keeps the window open, so a test can count the requests and go on using
    // the window as the dialog's parent.
    void closeEvent(QCloseEvent *event) override
    {
        ++closeRequests;
        event->ignore();
    }
};

}  // namespace

// The cases share one server, one temporary folder and the process-wide Session(). init() puts
// these back to a known state before each data row and cleanup() waits for background work after
// it, so a case that changes other global state has to restore it itself.
class TestUpgrade : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    TestServerFixture server;
    MsgBoxCatcher *boxes = nullptr;
    QByteArray publicKey;
    QByteArray secretKey;
    QStringList started;  // what the starter was asked to start
    // The script head is 23 bytes and the filler 307200, 307223 in all. Divided by 1024 and
    // rounded down that is 300, the figure menuDownloadSigned() expects in ReadKB and TotalKB.
    const QByteArray package = QByteArray("#!/bin/sh\necho upgrade\n") + QByteArray(300 * 1024, 'x');

    // Sets the session as a client whose update number is 30, so a version file with 31 is newer
    // while 30 and 29 are not. UpgraderBlocked starts as true; a finished download has to clear it
    // before RunUpgrader() may start something.
    void useDownloadArea()
    {
        SessionSettings &s = Session();
        s.ExeDir = dir.path();
        s.MakerWebBase = server.webBase();
        s.UpgraderPath = dir.path() + "/OrvelUpgrader.exe";
        s.LocalUpdateNo = 30;
        s.UpdateInfoUrl = server.webBase() + "/down/upload/soft/x86/4.1/c/clt.ini";
        s.UpdatePackageUrl = server.webBase() + "/" + kPackage;
        s.UpgraderBlocked = true;
    }

    // A null signature means that no signature file is to exist. The row must then be deleted,
    // because the server keeps stored files from one case to the next and an earlier signature
    // would still be served.
    void putPackage(const QByteArray &data, const QByteArray &signature)
    {
        QVERIFY(server->putFile("cltupdate.exe", data));
        if (signature.isNull())
            QVERIFY(server->exec(0, "DELETE FROM xt_storedfile WHERE filename='cltupdate.exe.sig'"));
        else
            QVERIFY(server->putFile("cltupdate.exe.sig", signature));
    }

    // A dialog opened from the menu, shown, its check finished.
    std::unique_ptr<TFrm_PC_UpdateVer> openChecked(QWidget *owner)
    {
        // Set before the dialog is constructed, so the menu mode already holds in its constructor
        // and when it is shown.
        Session().UpgradeMode = 1;
        auto dlg = std::make_unique<TFrm_PC_UpdateVer>(owner);
        dlg->show();
        // Having no running worker is not enough, as that is also true before the check begins.
        // The label therefore has to hold more than its bare prefix too. After ten seconds the
        // caller gets a null pointer, which it must test before use.
        if (!QTest::qWaitFor([&] { return runningWorkers(dlg.get()) == 0 && dlg->LB_OldVer->text() != "当前版本："; },
                             10000))
            return {};
        return dlg;
    }

    // Builds a data folder that WinMain() can start from: the folder itself, a config.ini, and a
    // connection row that points at the test server's port. The local pool is registered only to
    // save that row and is cleared again, so WinMain() begins without this registration.
    static void prepareDataFolder(const QString &path, quint16 port)
    {
        QVERIFY(PrepareDataFolder(path));
        writeFile(path + "/config.ini", "[Other]\r\nZariVodo=1\r\n");  // past the single-instance lock once
        RegisterLocalPool("Pool_Test_ConCfg", path + "/cltconcfg.mdb");
        ConCfgRow row;
        row.mode = 0;
        row.host = "127.0.0.1";
        row.port = port;
        QString error;
        QVERIFY2(saveConCfgRow("Pool_Test_ConCfg", row, &error), qPrintable(error));
        ClearLocalPools();
    }

private slots:
    // sodium_init() has to come before the key pair is made. The pair lasts for the whole run, so
    // packages signed in different cases match the public key that init() installs.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(server.ok(), qPrintable(server.errorString()));
        QVERIFY(sodium_init() >= 0);
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
        SetUpgraderStarter([this](const QString &path) {
            started << path;
            return true;
        });
        SetSecretKeyFilePath(dir.path() + "/secret.key");
        // No case creates the no-system folder, so by default there is no system-wide settings
        // file, and settings of the machine running the tests cannot change the outcome.
        // publicKeySetting() points elsewhere for a moment and then returns to this path.
        SetSystemSettingsPath(dir.path() + "/no-system/client.ini");
        boxes = new MsgBoxCatcher(this);
    }

    // QtTest calls this before each data row. useDownloadArea() must run before the removal at the
    // end, because UpgraderFilePath() depends on the session's folder, which forcedAtStartup()
    // leaves pointing at another place.
    void init()
    {
        SetUpgradePublicKey(publicKey);
        useDownloadArea();
        boxes->clear();
        started.clear();
        server->clearRequests();
        server->clearFaults();
        QFile::remove(UpgraderFilePath());
    }

    // A worker that outlived its case could write files or send requests while the next case is
    // counting them, so one still running after ten seconds fails the case.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    // Results are 2 for a newer version, 1 for one that is not newer than 30, and 0 for no usable
    // answer. A text without the word "version" gives 0 silently; one that has the word but cannot
    // be used, such as "3.1" or a missing member, gives 0 and a log line.
    void versionFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<QString>("version");
        QTest::newRow("newer") << R"({"version":"31","title":"t","content":"c"})" << 2 << false << "31";
        QTest::newRow("same") << R"({"version":"30","title":"t","content":"c"})" << 1 << false << "30";
        QTest::newRow("older") << R"({"version":"29","title":"t","content":"c"})" << 1 << false << "29";
        QTest::newRow("number") << R"({"version":31,"title":2024030101,"content":"c"})" << 2 << false << "31";
        QTest::newRow("no version word") << R"({"title":"t"})" << 0 << false << "";
        QTest::newRow("empty") << "" << 0 << false << "";
        QTest::newRow("not JSON") << "version=31" << 0 << true << "";
        QTest::newRow("not an object") << R"(["version"])" << 0 << true << "";
        QTest::newRow("member missing") << R"({"version":"31","title":"t"})" << 0 << true << "";
        QTest::newRow("not an integer") << R"({"version":"3.1","title":"t","content":"c"})" << 0 << true << "";
    }
    void versionFile()
    {
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(bool, logged);
        QFETCH(QString, version);
        QVERIFY(server->setSetting("clt.ini", text));
        const QString log = ErrorLogFilePath(dir.path(), QDate::currentDate());
        // The log of the day is shared by the rows, so a line written for an earlier row would be
        // taken for this one's if the file stayed.
        QFile::remove(log);
        UpdateInfo info;
        QCOMPARE(CheckForUpdate(&info), result);
        // The members of info are compared only when the check gave a usable answer; for result 0
        // the version column is just a filler.
        if (result > 0) {
            QCOMPARE(info.version, version);
            QCOMPARE(info.content, QString("c"));
        }
        const QByteArray bytes = readAll(log);
        // The log is read as UTF-16, two bytes to a code unit, hence the halved size. With no log
        // file the text is empty, contains() is false, and that matches the rows where logged is
        // false.
        const QString lines = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        QCOMPARE(lines.contains("[U_10000] [0_-1_0]"), logged);
    }

    void progressFigures_data()
    {
        QTest::addColumn<qint64>("read");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("text");
        // 1048576 bytes are 1024K; over 2000 ms that makes 512K/s. The total, 20971520 bytes, is
        // 20480K.
        QTest::newRow("example") << qint64(1048576) << qint64(20971520) << qint64(2000) << "512K/s[1024K/20480K]";
        // With zero elapsed time, and in the next row a negative one, the speed must come out as
        // 0: dividing by zero would be undefined and a negative speed meaningless.
        QTest::newRow("no millisecond yet") << qint64(1048576) << qint64(20971520) << qint64(0) << "0K/s[1024K/20480K]";
        QTest::newRow("clock behind") << qint64(4096) << qint64(8192) << qint64(-5) << "0K/s[4K/8K]";
        // Shows that the bytes are cut to whole K before the speed is worked out: 2047 bytes
        // become 1K, and 1K in 1 ms is 1000K/s. Taken from the bytes directly it would be 1999K/s.
        // An unknown length simply shows as 0K.
        QTest::newRow("length unknown") << qint64(2047) << qint64(0) << qint64(1) << "1000K/s[1K/0K]";
        // Both sizes exceed 32 bits, so a narrower type on the way would cut them off. 6 GiB are
        // 6291456K, and over three seconds that is 2097152K/s.
        QTest::newRow("beyond 4 GiB") << qint64(6) * 1024 * 1024 * 1024 << qint64(8) * 1024 * 1024 * 1024
                                      << qint64(3000) << "2097152K/s[6291456K/8388608K]";
    }
    void progressFigures()
    {
        QFETCH(qint64, read);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsed);
        QFETCH(QString, text);
        const DownloadFigures f = ComputeDownloadFigures(read, total, elapsed);
        QCOMPARE(f.text, text);
        QCOMPARE(f.readKB, read / 1024);
        QCOMPARE(f.totalKB, total / 1024);
    }

    // The dialog from the menu after its check, for a newer, the same and an older version.
    void menuCheck_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("buttonEnabled");
        // This row passes the version as a JSON number and the other two pass it as a string, so
        // both forms go through the dialog as well as through CheckForUpdate().
        QTest::newRow("newer") << QByteArray("31") << 2 << "    发现新版本，请您及时升级......" << true;
        QTest::newRow("same") << QByteArray("\"30\"") << 1 << "    当前已经是最新版本！" << false;
        QTest::newRow("older") << QByteArray("\"12\"") << 1 << "    当前已经是最新版本！" << false;
    }
    void menuCheck()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, result);
        QFETCH(QString, message);
        QFETCH(bool, buttonEnabled);
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText(version))));
        OwnerWindow owner;
        auto dlg = openChecked(&owner);
        QVERIFY(dlg);
        QCOMPARE(dlg->CheckResult, result);
        QCOMPARE(dlg->LB_Msg->text(), message);
        QCOMPARE(dlg->BitBtn1->isEnabled(), buttonEnabled);
        QCOMPARE(dlg->BitBtn1->text(), QString("立即升级(&U)"));
        QCOMPARE(dlg->LB_OldVer->text(), QString("当前版本：V4.1(Build2024011701)"));
        // The build shown as newest comes from the file's title, 2024030101, and not from the
        // version number that decides the result. It is therefore the same in all three rows, even
        // for version 12.
        QCOMPARE(dlg->LB_NewVer->text(), QString("最新版本：V4.1(Build2024030101)"));
        QCOMPARE(dlg->LB_Title->text(), QString("2024030101升级内容："));
        QCOMPARE(Session().UpdateTitle, QString("2024030101"));
        // headings bold, the link a link, the rest plain
        const QTextDocument *doc = dlg->LB_Content->document();
        // One text block for each line of the content, so the five lines of versionFileText()
        // become blocks 0 to 4.
        QCOMPARE(doc->blockCount(), 5);
        // QTextCursor::charFormat() describes the character before the cursor, so the position is
        // moved one past the wanted offset. weightAt(0, 5) sets the cursor at 6 and reads the
        // character with index 5.
        auto weightAt = [&](int block, int offset) {
            const QTextBlock b = doc->findBlockByNumber(block);
            QTextCursor c(b);
            c.setPosition(b.position() + offset + 1);
            return c.charFormat().fontWeight();
        };
        QCOMPARE(weightAt(0, 0), int(QFont::Bold));   // "V4.2正式版发布！": six characters from its start
        // Index 5 is 式, the last of the six bold characters "V4.2正式"; index 7 in the next check is
        // 发, which is already plain.
        QCOMPARE(weightAt(0, 5), int(QFont::Bold));
        QCOMPARE(weightAt(0, 7), int(QFont::Normal));
        QCOMPARE(weightAt(1, 1), int(QFont::Bold));   // 增加：
        QCOMPARE(weightAt(2, 1), int(QFont::Normal));
        QCOMPARE(weightAt(3, 1), int(QFont::Bold));   // 修正：
        const QTextBlock linkLine = doc->findBlockByNumber(2);
        QTextCursor c(linkLine);
        // Two past the start of the address puts the cursor behind "ht", so the format read
        // belongs to a character inside the link and not to the space in front of it.
        c.setPosition(linkLine.position() + linkLine.text().indexOf("https") + 2);
        QCOMPARE(c.charFormat().anchorHref(), QString("https://example.com/notes"));
        QCOMPARE(server->requests(kPackage).size(), 0);  // nothing is downloaded without a click
        QCOMPARE(owner.closeRequests, 0);
        // WH_SCREENSHOT_DIR: where the dialog is saved as a picture.
        if (const QString where = qEnvironmentVariable("WH_SCREENSHOT_DIR"); !where.isEmpty())
            dlg->grab().save(where + "/upgrade-" + QTest::currentDataTag() + ".png");
    }

    // After a failed check the dialog falls back to the client's own build as title, and its
    // button offers another check in place of the upgrade. The same button then has to lead to
    // result 2 once the server answers.
    void menuCheckFailed()
    {
        server->setFault("down/upload/soft/x86/4.1/c/clt.ini", TestServer::Fault::httpError(404, "not found"));
        OwnerWindow owner;
        auto dlg = openChecked(&owner);
        QVERIFY(dlg);
        QCOMPARE(dlg->CheckResult, 0);
        QCOMPARE(dlg->LB_Msg->text(), QString("    网络错误或更新文件不存在！"));
        QCOMPARE(dlg->LB_NewVer->text(), QString("最新版本：未知"));
        QCOMPARE(dlg->LB_Title->text(), QString("2024011701升级内容："));
        QCOMPARE(dlg->LB_Content->toPlainText(), QString("未知"));
        QCOMPARE(dlg->BitBtn1->text(), QString("立即检测(&U)"));
        // a click checks again
        server->clearFaults();
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText("31"))));
        QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->CheckResult, 2, 10000);
        // One request was the 404, the other came from the click. The count is taken again at the
        // end, where it must still be 2, which proves that a dialog without a web base sends
        // nothing.
        QCOMPARE(server->requests("down/upload/soft/x86/4.1/c/clt.ini").size(), 2);
        // Without the vendor's web base there is no version file to ask for: the dialog says so.
        Session().MakerWebBase.clear();
        Session().UpdateInfoUrl.clear();
        auto none = openChecked(&owner);
        QVERIFY(none);
        QCOMPARE(none->CheckResult, 0);
        QCOMPARE(none->LB_Msg->text(), QString("    未设置厂商网址（系统设置文件 [Web] 节的 MakerWebBase），此功能无法使用！"));
        QCOMPARE(server->requests("down/upload/soft/x86/4.1/c/clt.ini").size(), 2);
    }

    // A click downloads the signed package into the private folder; the main window is asked to
    // close, and its exit road starts the upgrader (verified once more).
    void menuDownloadSigned()
    {
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText("31"))));
        putPackage(package, sign(package, secretKey));
        // An old upgrader lying directly in the program folder. The download goes to the Upgrade
        // subfolder, and this file has to be gone afterwards.
        writeFile(Session().UpgraderPath, "stale");
        OwnerWindow owner;
        owner.show();
        auto dlg = openChecked(&owner);
        QVERIFY(dlg);
        QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible(), 10000);
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        // Waited for separately, because the dialog may be hidden before the request to close has
        // reached its owner.
        QTRY_COMPARE(owner.closeRequests, 1);
        QVERIFY(boxes->texts.isEmpty());
        QVERIFY(!QFile::exists(Session().UpgraderPath));
        const QString path = UpgraderFilePath();
        QCOMPARE(path, dir.path() + "/Upgrade/OrvelUpgrader.exe");
        QCOMPARE(readAll(path), package);
        QCOMPARE(modeOf(path), 0700);
        QCOMPARE(modeOf(dir.path() + "/Upgrade"), 0700);
        QVERIFY(!Session().UpgraderBlocked);
        QVERIFY(UpgraderWaiting());  // the exit asks no question
        QCOMPARE(dlg->BitBtn1->text(), QString("开始升级(&U)"));
        QVERIFY(!dlg->BitBtn1->isEnabled());
        // The bar counts bytes, 307223 here, while ReadKB and TotalKB hold the same size in whole
        // K, 300.
        QCOMPARE(dlg->PB_Progress->maximum(), int(package.size()));
        QCOMPARE(dlg->PB_Progress->value(), int(package.size()));
        QCOMPARE(dlg->ReadKB, qint64(package.size() / 1024));
        QCOMPARE(dlg->TotalKB, qint64(package.size() / 1024));
        const auto got = server->requests(kPackage);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].header("Accept"), QByteArray("text/javascript, text/html, application/xml, text/xml"));
        QCOMPARE(got[0].header("Accept-Language"), QByteArray("zh-CN"));
        QVERIFY(started.isEmpty());  // not from the dialog in this mode

        // Called by hand because OwnerWindow refuses to close and so never takes the exit road.
        // exitRoadStartsUpgrader() covers the real road in a child process.
        RunUpgrader();
        QCOMPARE(started, QStringList{path});

        // a file changed after its check is not started, and goes
        started.clear();
        writeFile(path, package + "tail");
        RunUpgrader();
        QVERIFY(started.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // A package without a good signature is refused: "暂无更新文件！", no file, nothing started.
    void refusedPackage_data()
    {
        // kind is the index into the signatures array in refusedPackage(), so the rows and that
        // array must stay in the same order.
        QTest::addColumn<int>("kind");
        QTest::newRow("signature of other bytes") << 0;
        QTest::newRow("no signature file") << 1;
        QTest::newRow("signature too short") << 2;
        QTest::newRow("signed with another key") << 3;
        QTest::newRow("no package") << 4;
    }
    void refusedPackage()
    {
        QFETCH(int, kind);
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText("31"))));
        QByteArray otherPublic(crypto_sign_PUBLICKEYBYTES, '\0'), otherSecret(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(otherPublic.data()),
                            reinterpret_cast<unsigned char *>(otherSecret.data()));
        // The null entry makes putPackage() delete the signature file, and left(63) is one byte
        // short of a full signature. The last entry is a good signature, so in that row the
        // missing package alone causes the refusal.
        const QByteArray signatures[] = {sign(package + "x", secretKey), QByteArray(), sign(package, secretKey).left(63),
                                         sign(package, otherSecret), sign(package, secretKey)};
        putPackage(package, signatures[kind]);
        // Has to follow putPackage(), which has just stored the package together with its
        // signature.
        if (kind == 4)
            QVERIFY(server->exec(0, "DELETE FROM xt_storedfile WHERE filename='cltupdate.exe'"));
        QVERIFY(QDir().mkpath(dir.path() + "/Upgrade"));
        // A file from an earlier run must not survive a refused download, or the exit road would
        // find an upgrader that this download did not deliver.
        writeFile(UpgraderFilePath(), "left by an earlier run");
        auto dlg = openChecked(nullptr);
        QVERIFY(dlg);
        QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->texts, QStringList{"暂无更新文件！"});
        // The message can show while the worker is still finishing, so the file and the waiting
        // state are looked at only after it has ended.
        QVERIFY(waitForWorkers(dlg.get(), 10000));
        QVERIFY(!QFile::exists(UpgraderFilePath()));
        QVERIFY(!UpgraderWaiting());
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->BitBtn1->text(), QString("开始升级(&U)"));
        QVERIFY(!dlg->BitBtn1->isEnabled());
        QVERIFY(dlg->PB_Progress->isHidden());
        // Alt+F4 does nothing now; "取消(&C)" closes
        QTest::keyClick(dlg.get(), Qt::Key_F4, Qt::AltModifier);
        QVERIFY(dlg->isVisible());
        QTest::mouseClick(dlg->BitBtn2, Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QVERIFY(Session().UpgraderBlocked);
        RunUpgrader();
        QVERIFY(started.isEmpty());
    }

    // The key setting of the system-wide file replaces the built-in key; a bad value leaves none;
    // config.ini is never asked, and a system file that others may write is not read.
    void publicKeySetting_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");  // 0 the build's key kept, 1 the other key, 2 none
        // %1 is replaced by the other key in hex when the row runs. The spaces around it check
        // that the value is trimmed before it is decoded.
        const QByteArray other = "[Upgrade]\r\nPublicKey= %1 \r\n";
        QTest::newRow("no file") << QByteArray() << QByteArray() << 0644 << 0;
        QTest::newRow("no key") << QByteArray("[Other]\r\ndbid=1\r\n") << QByteArray() << 0644 << 0;
        QTest::newRow("other key") << other << QByteArray() << 0644 << 1;
        QTest::newRow("read-only file") << other << QByteArray() << 0444 << 1;
        QTest::newRow("too short") << QByteArray("[Upgrade]\r\nPublicKey=abcd\r\n") << QByteArray() << 0644 << 2;
        // 64 characters is the right length for a 32-byte key, so this row fails on the digits
        // alone, unlike the one above.
        QTest::newRow("not hex") << QByteArray("[Upgrade]\r\nPublicKey=") + QByteArray(64, 'g') + "\r\n" << QByteArray()
                                 << 0644 << 2;
        QTest::newRow("only in config.ini") << QByteArray() << other << 0644 << 0;
        // A bad value in the system file leaves no key at all, even though config.ini holds a
        // well-formed one: there is no falling back.
        QTest::newRow("config.ini too") << QByteArray("[Upgrade]\r\nPublicKey=abcd\r\n") << other << 0644 << 2;
        // The key itself is good, but with mode 0666 others may write the file, so it is ignored
        // as a whole and the key already set stays in force.
        QTest::newRow("world-writable") << other << QByteArray() << 0666 << 0;
    }

    void publicKeySetting()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, config);
        QFETCH(int, mode);
        QFETCH(int, expected);
        QByteArray otherPublic(crypto_sign_PUBLICKEYBYTES, 0), otherSecret(crypto_sign_SECRETKEYBYTES, 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(otherPublic.data()),
                            reinterpret_cast<unsigned char *>(otherSecret.data()));
        const QString systemPath = dir.filePath("keysetting/client.ini");
        QDir().mkpath(QFileInfo(systemPath).path());
        // Removed instead of overwritten, because the file of an earlier row may be read-only
        // (0444) and could then not be opened for writing. It also gives the rows without a system
        // file a clean start.
        QFile::remove(systemPath);
        QFile::remove(dir.filePath("config.ini"));
        if (!system.isEmpty()) {
            writeFile(systemPath, system.replace("%1", otherPublic.toHex()));
            // The mode is set after writing, since 0444 would stop writeFile() from opening an
            // existing file. Setting it explicitly also makes it independent of the umask.
            QVERIFY(::chmod(QFile::encodeName(systemPath).constData(), mode_t(mode)) == 0);
        }
        if (!config.isEmpty())
            writeFile(dir.filePath("config.ini"), config.replace("%1", otherPublic.toHex()));
        SetSystemSettingsPath(systemPath);
        LoadUpgradePublicKeySetting();
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once
        // and init() does not reset this path. The public key, in contrast, is set again by
        // init().
        SetSystemSettingsPath(dir.path() + "/no-system/client.ini");
        const QByteArray want[] = {publicKey, otherPublic, QByteArray()};
        QCOMPARE(UpgradePublicKey(), want[expected]);
        SetUpgradePublicKey(publicKey);
    }

    // Without a public key nothing is fetched and the missing-file text shows.
    void noPublicKey()
    {
        // The server offers a newer version with a properly signed package, so the missing key is
        // the only reason for the refusal.
        SetUpgradePublicKey({});
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText("31"))));
        putPackage(package, sign(package, secretKey));
        auto dlg = openChecked(nullptr);
        QVERIFY(dlg);
        QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->texts, QStringList{"暂无更新文件！"});
        QCOMPARE(server->requests(kPackage).size(), 0);
        QCOMPARE(server->requests(kSignature).size(), 0);
        QVERIFY(!QFile::exists(UpgraderFilePath()));
        // 31 repetitions of "ab" are 62 digits, one byte less than a key needs, and decode to an
        // empty array. The next line checks that a full key survives the way to hex and back.
        QCOMPARE(UpgradePublicKeyFromHex(QString("ab").repeated(31)), QByteArray());
        QCOMPARE(UpgradePublicKeyFromHex(QString(publicKey.toHex())), publicKey);
    }

    // Cancel while the package is still on its way: the dialog closes at once and stays
    // responsive meanwhile; nothing is written, shown or started.
    void cancelDuringDownload()
    {
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText("31"))));
        putPackage(package, sign(package, secretKey));
        // The server holds back its answer for the package until releaseHeld(), which keeps the
        // download in progress for as long as the checks below need.
        server->setFault(kPackage, TestServer::Fault::held());
        auto dlg = openChecked(nullptr);
        QVERIFY(dlg);
        QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
        QTRY_COMPARE(server->heldCount(), 1);  // the GUI thread goes on meanwhile
        QTRY_COMPARE(dlg->BitBtn1->text(), QString("正在下载(&U)"));
        QVERIFY(!dlg->BitBtn1->isEnabled());
        QVERIFY(dlg->PB_Progress->isVisible());
        QTest::keyClick(dlg.get(), Qt::Key_F4, Qt::AltModifier);  // swallowed
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(dlg->isVisible());
        QTest::mouseClick(dlg->BitBtn2, Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        QVERIFY(Session().UpgraderBlocked);
        server->releaseHeld();
        // Waits for all workers and not just for those of the dialog, since the cancelled download
        // goes on behind the closed dialog. Checked earlier, the absence of the file would prove
        // nothing.
        QVERIFY(waitForWorkers(10000));
        QVERIFY(!QFile::exists(UpgraderFilePath()));
        QVERIFY(boxes->texts.isEmpty());
        // The signature is fetched only after the package has arrived, so a download cancelled
        // before that must not ask for it.
        QCOMPARE(server->requests(kSignature).size(), 0);
        QVERIFY(!UpgraderWaiting());
        RunUpgrader();
        QVERIFY(started.isEmpty());
    }

    // The dialog goes while its download runs: the worker touches nothing of it.
    void dialogFreedDuringDownload()
    {
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText("31"))));
        putPackage(package, sign(package, secretKey));
        server->setFault(kPackage, TestServer::Fault::held());
        auto dlg = openChecked(nullptr);
        QVERIFY(dlg);
        QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
        QTRY_COMPARE(server->heldCount(), 1);  // the GUI thread goes on meanwhile
        QTest::mouseClick(dlg->BitBtn2, Qt::LeftButton);
        // The dialog is destroyed while the server still holds the answer, so the worker comes to
        // its end only after the object is gone. Code there that still used the dialog would now
        // touch freed memory.
        dlg.reset();
        server->releaseHeld();
        QVERIFY(waitForWorkers(10000));
        QVERIFY(!QFile::exists(UpgraderFilePath()));
        QVERIFY(boxes->texts.isEmpty());
    }

    // The menu command opens the dialog owned by the main window.
    void menuCommandRegistered()
    {
        RegisterShellCommands();
        const CommandDef *def = FindCommand("B_M_Update");
        QVERIFY(def);
        QCOMPARE(def->caption, QString("在线升级"));
        CommandWindowFactory factory = CommandWindow("B_M_Update");
        QVERIFY(factory);
        OwnerWindow owner;
        // Declared after owner, so the dialog is destroyed first and takes itself off its parent's
        // list. In the reverse order the parent would delete it and then the pointer would delete
        // it again.
        std::unique_ptr<QWidget> w(factory(&owner, CommandRequest(*def)));
        auto *dlg = qobject_cast<TFrm_PC_UpdateVer *>(w.get());
        QVERIFY(dlg);
        QCOMPARE(dlg->parentWidget(), &owner);
        QCOMPARE(dlg->windowTitle(), QString("在线升级"));
        QVERIFY(!(dlg->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(Session().UpgraderBlocked);
    }

    // The exit road starts the waiting upgrader last, after checking it once more; a file changed
    // after its download is not started and goes.
    void exitRoadStartsUpgrader_data()
    {
        QTest::addColumn<bool>("tampered");
        QTest::newRow("as downloaded") << false;
        QTest::newRow("changed since") << true;
    }
    void exitRoadStartsUpgrader()
    {
        QFETCH(bool, tampered);
        QTemporaryDir folder;
        // The road ends the whole application, which would end this test run too, so it is taken
        // in a second process of the same program. The environment variable makes main() turn to
        // exitChildMain() and also carries the folder in which both sides look for the files.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kExitChildEnv, folder.path());
        if (tampered)
            env.insert(kExitTamperEnv, "1");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForFinished(30000));
        // Codes 10 to 13 name the step of exitChildMain() that failed during its preparation.
        QCOMPARE(p.exitCode(), 0);
        const QString path = folder.path() + "/Upgrade/OrvelUpgrader.exe";
        if (tampered) {
            QVERIFY(!QFile::exists(folder.path() + "/started"));
            QVERIFY(!QFile::exists(path));
        } else {
            // The child's starter writes the path it was given into "started", so the file proves
            // that the start was asked for and for which program.
            QCOMPARE(QString::fromUtf8(readAll(folder.path() + "/started")), path);
        }
    }

    // Start-up with a newer server: the forced upgrade downloads at once and starts the upgrader;
    // an up-to-date version file leaves only "取消(&C)". No login either way.
    void forcedAtStartup_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("newer version") << QByteArray("\"31\"") << true;
        QTest::newRow("up to date") << QByteArray("\"30\"") << false;
    }
    void forcedAtStartup()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, upgraded);
        // A server version later than the client's build 2024011701 is what sends the start-up
        // into the forced upgrade. The version file then decides whether there is something to
        // download.
        QVERIFY(server->setSetting("srv_version", "2024020101"));
        QVERIFY(server->setSetting("clt.ini", QString::fromUtf8(versionFileText(version))));
        putPackage(package, sign(package, secretKey));
        QTemporaryDir data;
        prepareDataFolder(data.path(), server->port());
        Session().MakerWebBase = server.webBase();
        bool loginShown = false;
        QString message;
        bool buttonEnabled = true;
        // The step is asked again until it returns true. In the upgrade row it never does and only
        // watches for a login window; in the other row it waits for the finished check, notes the
        // texts and clicks the cancel button. loginShown stays true once set, so a window seen
        // briefly still counts.
        RoadDriver driver({[&] {
            loginShown = loginShown || visibleTopLevel<TFrm_Clt_LoginUser>();
            auto *dlg = visibleTopLevel<TFrm_PC_UpdateVer>();
            if (!dlg || upgraded || dlg->CheckResult != 1 || runningWorkers(dlg) > 0)
                return false;
            message = dlg->LB_Msg->text();
            buttonEnabled = dlg->BitBtn1->isEnabled();
            QTest::mouseClick(dlg->BitBtn2, Qt::LeftButton);
            return true;
        }});
        QCOMPARE(WinMain(data.path()), 0);
        // Restored before the remaining checks, because the server keeps the setting and a failing
        // check would leave the function with the newer version still in place for later cases.
        QVERIFY(server->setSetting("srv_version", "2024011701"));
        QVERIFY(!loginShown);
        QVERIFY(!visibleTopLevel<TFrm_PC_UpdateVer>());
        QCOMPARE(server->requests("XT_LoginUser/").size(), 0);
        QCOMPARE(server->requests(kPackage).size(), upgraded ? 1 : 0);
        QVERIFY(boxes->texts.isEmpty());
        const QString path = data.path() + "/Upgrade/OrvelUpgrader.exe";
        if (upgraded) {
            QCOMPARE(started, QStringList{path});
            QCOMPARE(readAll(path), package);
            QCOMPARE(modeOf(path), 0700);
        } else {
            QCOMPARE(driver.done(), 1);
            QCOMPARE(message, QString("    当前已经是最新版本！"));
            QVERIFY(!buttonEnabled);
            QVERIFY(started.isEmpty());
            QVERIFY(!QFile::exists(path));
        }
    }

    // The demo of scripts/run.sh: the test server's newer version file and signed demo upgrader,
    // and its account name "demo".
    void demoWebServices()
    {
        QString error;
        QVERIFY2(InstallDemoWeb(server.server(), &error), qPrintable(error));
        // 64 hex digits are the 32 bytes of a public key. It replaces the key of this run, which
        // init() sets again before the next case.
        const QString hex = DemoUpgradePublicKeyHex(server->dbDir());
        QCOMPARE(hex.size(), 64);
        SetUpgradePublicKey(UpgradePublicKeyFromHex(hex));
        OwnerWindow owner;
        owner.show();
        auto dlg = openChecked(&owner);
        QVERIFY(dlg);
        QCOMPARE(dlg->CheckResult, 2);
        QCOMPARE(dlg->LB_Msg->text(), QString("    发现新版本，请您及时升级......"));
        QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(owner.closeRequests, 1, 10000);
        QVERIFY(boxes->texts.isEmpty());
        QVERIFY(UpgraderWaiting());  // downloaded and verified with the demo key
        QVERIFY(readAll(UpgraderFilePath()).startsWith("#!/bin/sh\n"));
        QFile::remove(UpgraderFilePath());
        // Started again, the server keeps its key.
        QVERIFY2(InstallDemoWeb(server.server(), &error), qPrintable(error));
        // A new key on the second installation would make clients that were given the first one
        // refuse the demo package.
        QCOMPARE(DemoUpgradePublicKeyHex(server->dbDir()), hex);
        Session().AddressAccountName = "demo";
        QCOMPARE(GetWanAddress(), QString("127.0.0.1"));
        // useDownloadArea() does not touch this member, so it is cleared here to keep it out of
        // later cases.
        Session().AddressAccountName.clear();
    }
};

// The child's whole run: it starts its own server, downloads a signed package, alters it if asked
// to, and then leaves through ExitProgram(). Each step of the preparation that can fail has its
// own return code, as the parent sees nothing else of it.
int exitChildMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = qEnvironmentVariable(kExitChildEnv);
    TestServer server;
    if (!server.start())
        return 10;
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0'), secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    if (sodium_init() < 0)
        return 11;
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
    SetUpgradePublicKey(publicKey);
    const QByteArray package = "#!/bin/sh\necho upgrade\n";
    server.putFile("cltupdate.exe", package);
    server.putFile("cltupdate.exe.sig", sign(package, secretKey));
    SessionSettings &s = Session();
    s.ExeDir = folder;
    s.UpgraderPath = folder + "/OrvelUpgrader.exe";
    s.UpdatePackageUrl = server.webBase() + "/" + kPackage;
    s.UpgraderBlocked = false;  // a download that was not cancelled
    // An empty text is taken as success; a message means the download was refused or failed. The
    // signature has thus been checked once before the file is altered below.
    if (!DownloadUpgrader(HttpClient()).isEmpty())
        return 12;
    // Altered only after the download has been accepted, so that nothing but the second check on
    // the exit road can notice it. The file is closed at the end of this block, before that check
    // reads it.
    if (qEnvironmentVariableIsSet(kExitTamperEnv)) {
        QFile changed(UpgraderFilePath());
        if (!changed.open(QIODevice::Append) || changed.write("echo more\n") <= 0)
            return 13;
    }
    // Writes a marker instead of running the file. The folder is captured by value, so the starter
    // does not depend on this function's local variable.
    SetUpgraderStarter([folder](const QString &path) {
        QFile marker(folder + "/started");
        return marker.open(QIODevice::WriteOnly) && marker.write(path.toUtf8()) > 0;
    });
    ExitProgram(nullptr);
    // The loop has to run for the exit to be completed, and it returns once the application is
    // told to quit. If that never happens, the parent's wait of 30 seconds runs out and fails the
    // test.
    const int code = QApplication::exec();
    waitForWorkers(5000);
    return code;
}

int main(int argc, char **argv)
{
    // Decided before a QApplication exists, because the child creates its own and a process may
    // hold only one. The child also must not run the test cases, or it would start further
    // children.
    if (qEnvironmentVariableIsSet(kExitChildEnv))
        return exitChildMain(argc, argv);
    QApplication app(argc, argv);
    // Created after the application object, since the fixture and the widgets of the cases need
    // it, and therefore destroyed before it.
    TestUpgrade test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_upgrade.moc"
