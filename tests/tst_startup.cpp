// The start of the client: version outcome, single instance with its one-time pass, the local
// databases, the start values, and a font that draws the Chinese captions.
#include "Clt_ConCfg.h"
#include "Clt_DM2.h"
#include "Clt_LoginUser.h"
#include "dialogdriver.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/inifile.h"
#include "platform/localdb.h"
#include "platform/secrets.h"
#include "platform/systemsettings.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

// A child run of this program that only asks for the single-instance lock (exit code 1 = granted).
const char kChildEnv[] = "WH_STARTUP_CHILD_DIR";

// The lock's name follows from the title. A random part in the title keeps the lock test apart
// from any other client or test run.
QString uniqueTitleBase()
{
    return QStringLiteral("Orvel出入库管理软件客户端-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// Runs instead of the tests when this program has started itself again. It either makes a full
// client start or just asks for the lock, and reports the outcome through the exit code.
int childMain(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("WH_STARTUP_CHILD_WINMAIN")) {
        QApplication app(argc, argv);
        // The codes 3 and 4 keep a full start apart from the lock check's 0 and 1. 3 means that
        // WinMain returned 0.
        return WinMain(qEnvironmentVariable(kChildEnv)) == 0 ? 3 : 4;
    }
    QCoreApplication app(argc, argv);
    Session().ExeDir = qEnvironmentVariable(kChildEnv);
    // Must be the parent's title, or the child would ask for a different lock and be granted it.
    Session().TitleBase = qEnvironmentVariable("WH_STARTUP_CHILD_TITLE");
    return CheckSingleInstance(1) ? 1 : 0;
}

// The request body as the client writes it: 7-bit, every other character as \uXXXX.
QByteArray jsonText(const QString &text)
{
    QByteArray out = "\"";
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += char(c.unicode());
        } else if (c.unicode() < 32 || c.unicode() > 127) {
            out += "\\u" + QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
        } else {
            out += char(c.unicode());
        }
    }
    return out + '"';
}

}  // namespace

// Checks the parts of the start one by one and then the whole road by calling WinMain() in this
// process. Since WinMain() returns only when the client ends, a RoadDriver works the windows while
// it runs. Other instances are this program started again as a child. Session(), the font and the
// settings paths belong to the process, so tests that change them for a moment put them back.
class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Starts this same program with the child variables set, which sends main() into childMain().
    // A child that has not finished after 20 seconds gives -1, which matches no expected code.
    int runChild()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, dir.path());
        env.insert("WH_STARTUP_CHILD_TITLE", Session().TitleBase);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        if (!p.waitForFinished(20000))
            return -1;
        return p.exitCode();
    }

    // Reads the file afresh each time, because the child changes it on disk. The default -99 keeps
    // a missing entry apart from a pass that has been used up (0).
    int zariVodo()
    {
        return IniFile(dir.path() + "/config.ini").intValue("Other", "ZariVodo", -99);
    }

    TestServerFixture server;
    MsgBoxCatcher *boxes = nullptr;
    QString interfaceFamily;  // the family the start gives the application

    // Fills the folder with the client's local databases and then points the connection settings
    // at this run's server, whose port is known only now.
    void prepareDataFolder(const QString &path)
    {
        QVERIFY(PrepareDataFolder(path));
        // the connection settings: this test's server
        RegisterLocalPool("Pool_Test_ConCfg", path + "/cltconcfg.mdb");
        ConCfgRow row;
        row.mode = 0;
        row.host = "127.0.0.1";
        row.port = server->port();
        QString error;
        QVERIFY2(saveConCfgRow("Pool_Test_ConCfg", row, &error), qPrintable(error));
        // Drops the test's own pool, so that the client's start opens the databases by itself and
        // no connection of the test is left on the files.
        ClearLocalPools();
    }

    // Replaces the whole file. Its mere presence also tells the client that this is not a first
    // start.
    static void writeConfig(const QString &path, const QByteArray &text)
    {
        QFile f(path + "/config.ini");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    static void addPrintStyle(const QString &path, const QString &name, const QString &file, int account)
    {
        RegisterLocalPool("Pool_Test_PrintCfg", path + "/cltprintcfg.mdb");
        {
            // The inner block ends the query and the connection before the pools are cleared.
            // Clearing them first would pull the database away from objects still using it.
            LocalConnection con("Pool_Test_PrintCfg");
            QVERIFY(con.open());
            QSqlQuery q(con.database());
            QVERIFY(q.prepare("insert into printcfg (stylename, PrintFile, postaccountid) values (?,?,?)"));
            q.addBindValue(name);
            q.addBindValue(file);
            q.addBindValue(account);
            QVERIFY(q.exec());
        }
        ClearLocalPools();
    }

    // Gives the account set a print style belongs to, or -1 when the database does not open or has
    // no such style. Since 0 means no account set, it could not serve as the sign for "not found".
    static int printStyleOwner(const QString &path, const QString &file)
    {
        RegisterLocalPool("Pool_Test_PrintCfg", path + "/cltprintcfg.mdb");
        int owner = -1;
        {
            LocalConnection con("Pool_Test_PrintCfg");
            if (con.open()) {
                QSqlQuery q(con.database());
                q.prepare("select postaccountid from printcfg where PrintFile=?");
                q.addBindValue(file);
                if (q.exec() && q.next())
                    owner = q.value(0).toInt();
            }
        }
        ClearLocalPools();
        return owner;
    }

    // WH_SCREENSHOT_DIR: where the road's windows are saved as pictures.
    static void grabIfAsked(QWidget *w, const QString &name)
    {
        // Without the variable nothing is saved, and the test does not spend the waiting time
        // below.
        const QString where = qEnvironmentVariable("WH_SCREENSHOT_DIR");
        if (where.isEmpty())
            return;
        QTest::qWait(200);  // let the window system draw it
        // on a real display the whole screen, as the operator sees it
        const QPixmap shot = QGuiApplication::platformName() == "offscreen" ? w->grab() : w->screen()->grabWindow(0);
        shot.save(where + "/" + name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(server.ok(), qPrintable(server.errorString()));
        Session().ExeDir = dir.path();
        // The secret key and the system settings are kept inside the temporary folder, so the
        // tests neither read nor change those of the machine. The folder no-system is not created,
        // which stands for a machine without system settings.
        SetSecretKeyFilePath(dir.path() + "/secret.key");
        SetSystemSettingsPath(dir.path() + "/no-system/client.ini");
        // One catcher serves all tests, owned by the test object. It answers the boxes that
        // WinMain() opens while it has control, and init() empties its record before each test.
        boxes = new MsgBoxCatcher(this);
        RegisterShellCommands();
        SetMainWindowFactory([] { return new TFrm_Main; });
        // The font is applied once to learn its family and then taken back. Later tests can thus
        // tell whether WinMain() sets the font itself.
        const QFont before = QApplication::font();
        ApplyInterfaceFont();
        interfaceFamily = QApplication::font().family();
        QApplication::setFont(before);
    }

    void init()
    {
        boxes->clear();
        server->clearRequests();
        // Faults set on the server by one test must not reach the next.
        server->clearFaults();
    }

    // Versions are compared as plain numbers, so 2023120101 is older than 2024011701. A server
    // without a version counts as 0, and the client is then the newer one.
    void versionOutcome_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("outcome");
        QTest::newRow("equal") << 2024011701 << 2024011701 << int(VersionOutcome::Equal);
        QTest::newRow("client newer") << 2023120101 << 2024011701 << int(VersionOutcome::ClientNewer);
        QTest::newRow("server newer") << 2024020101 << 2024011701 << int(VersionOutcome::ServerNewer);
        QTest::newRow("no server version") << 0 << 2024011701 << int(VersionOutcome::ClientNewer);
    }
    void versionOutcome()
    {
        QFETCH(int, server);
        QFETCH(int, client);
        QFETCH(int, outcome);
        QCOMPARE(int(CompareVersions(server, client)), outcome);
    }

    void startValues()
    {
        // Filled with wrong values first. Otherwise the checks below could pass on values that
        // were already there and not set by the start.
        Session().ServerHost = "10.0.0.9";
        Session().ServerPort = 80;
        Session().Connected = true;
        Session().FirstLogin = false;
        InitSessionStartValues();
        InitGlobals();
        const SessionSettings &s = Session();
        QCOMPARE(s.ServerHost, QString("127.0.0.1"));
        QCOMPARE(s.ServerPort, 6041);
        QCOMPARE(s.ClientBuild, 2024011701);
        QCOMPARE(s.ServerActDbVer, 12);
        QVERIFY(!s.Connected);
        QVERIFY(s.FirstLogin);
        QCOMPARE(s.WaitExitText, QString("正在退出系统，请稍候......"));
        // one fresh GUID in front of the three pool names
        const QRegularExpression pool("^(\\{[0-9A-F-]{36}\\})_Pool_Clt_(ConCfg|GridCfg|PrintCfg)_4\\.1$");
        const auto c = pool.match(s.PoolConCfg), g = pool.match(s.PoolGridCfg), p = pool.match(s.PoolPrintCfg);
        QVERIFY2(c.hasMatch() && g.hasMatch() && p.hasMatch(), qPrintable(s.PoolConCfg));
        QCOMPARE(c.captured(2), QString("ConCfg"));
        // All three names carry the same GUID, while the next call makes a new one. Pools from an
        // earlier start therefore cannot be mistaken for the current ones.
        QCOMPARE(g.captured(1), c.captured(1));
        QCOMPARE(p.captured(1), c.captured(1));
        const QString before = s.PoolConCfg;
        InitGlobals();
        QVERIFY(Session().PoolConCfg != before);

        // The vendor's web base: a run-time setting of the system-wide settings file, empty without one.
        Session().MakerWebBase.clear();
        InitGlobals();
        QCOMPARE(Session().MakerWebBase, QString());
        const QString system = dir.path() + "/system/client.ini";
        QVERIFY(QDir().mkpath(dir.path() + "/system"));
        {
            QFile f(system);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The blanks around the address are there on purpose: the value must arrive without
            // them.
            f.write("[Web]\r\nMakerWebBase= http://vendor.example \r\n");
        }
        QFile::setPermissions(system, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        SetSystemSettingsPath(system);
        InitGlobals();
        QCOMPARE(Session().MakerWebBase, QString("http://vendor.example"));
        // Later tests call InitGlobals() through WinMain() and would otherwise pick up this
        // address.
        SetSystemSettingsPath(dir.path() + "/no-system/client.ini");
        Session().MakerWebBase.clear();
        Session().TitleBase = "Orvel出入库管理软件客户端";
        QCOMPARE(ApplicationTitle(), QString("Orvel出入库管理软件客户端4.1"));
    }

    // A second instance is refused; ZariVodo lets exactly one further start through.
    void singleInstance()
    {
        Session().TitleBase = uniqueTitleBase();
        // A config.ini left by an earlier test could hold a pass and let the child through.
        QFile::remove(dir.path() + "/config.ini");
        QVERIFY(CheckSingleInstance(1));
        QVERIFY(QFile::exists(SingleInstanceLockPath(ApplicationTitle())));
        // The lock belongs in the runtime folder, which main() has pointed at a folder of this
        // run.
        QCOMPARE(QFileInfo(SingleInstanceLockPath(ApplicationTitle())).absolutePath(),
                 QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).absolutePath());
        QCOMPARE(runChild(), 0);  // another process: refused

        IniFile ini(dir.path() + "/config.ini");
        // This entry has nothing to do with the lock. It is there to show that using up the pass
        // rewrites only ZariVodo and keeps the rest of the file.
        ini.setValue("Other", "dbname", "演示账套");
        ini.setInt("Other", "ZariVodo", 1);
        // Must be on disk before the child starts, since the child reads the file and not this
        // object.
        QVERIFY(ini.save());
        // This process still holds the lock, so only the pass can have let the child in. The child
        // sets it from 1 back to 0, and the next one is refused.
        QCOMPARE(runChild(), 1);  // let through once
        QCOMPARE(zariVodo(), 0);
        QCOMPARE(IniFile(dir.path() + "/config.ini").value("Other", "dbname"), QString("演示账套"));
        QCOMPARE(runChild(), 0);  // the permission is used up

        // without permitFlag the pass is not used up
        ini.setInt("Other", "ZariVodo", 1);
        QVERIFY(ini.save());
        // With 0 as the argument the check still succeeds on the pass but leaves it at 1 for a
        // later start.
        QVERIFY(CheckSingleInstance(0));
        QCOMPARE(zariVodo(), 1);
        QFile::remove(dir.path() + "/config.ini");

        // the lock goes with its holder
        ReleaseSingleInstance();
        // The child gets the free lock and gives it up by ending, which is why this process can
        // take it again on the next line.
        QCOMPARE(runChild(), 1);
        QVERIFY(CheckSingleInstance(1));
        ReleaseSingleInstance();
    }

    // Two clients find each other only if the same title gives the same path each time. Another
    // program version has another title and may run beside this one.
    void lockNameFollowsTheTitle()
    {
        const QString a = SingleInstanceLockPath("Orvel出入库管理软件客户端4.1");
        QCOMPARE(SingleInstanceLockPath("Orvel出入库管理软件客户端4.1"), a);
        QVERIFY(SingleInstanceLockPath("Orvel出入库管理软件客户端4.2") != a);
        QVERIFY(QFileInfo(a).fileName().endsWith(".lock"));
    }

    void helpFileMissing()
    {
        QTemporaryDir empty;
        // An empty folder stands in for an installation without the help file. ExeDir is put back
        // at the end because the other tests work in the shared folder.
        Session().ExeDir = empty.path();
        OpenHelp();
        QCOMPARE(boxes->texts, QStringList{"使用说明文件不存在！"});
        QCOMPARE(boxes->titles, QStringList{"提示"});
        Session().ExeDir = dir.path();
    }

    // ---- the road, against the protocol test server ----

    void roadToLoginAndExit()
    {
        QTemporaryDir data;
        prepareDataFolder(data.path());
        // The remembered account set, operator and password fill the login dialog, so the driver
        // below needs to press just the login button.
        writeConfig(data.path(), "[Other]\r\ndbid=1\r\ndbname=演示账套\r\nmyid=1\r\nmyname=系统管理员\r\nmypwd=123\r\n");
        addPrintStyle(data.path(), "无主出库", "ss_ckd1.fr3", 0);
        // A file inside a nested folder: the client has to remove Tmp with its contents, for which
        // deleting an empty folder would not do.
        QDir().mkpath(data.path() + "/Tmp/sub");
        QFile tmp(data.path() + "/Tmp/sub/a.txt");
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        tmp.close();

        QElapsedTimer clock;
        qint64 toLogin = -1;
        QString shownAccount, shownOperator;
        bool moduleAlive = false;
        // Each step is tried again until it returns true, and then the next one has its turn. The
        // steps run from the event loop inside WinMain(), so they note what they see in the
        // variables above, to be checked after it has returned.
        RoadDriver driver({[&] {
                               auto *dlg = visibleTopLevel<TFrm_Clt_LoginUser>();
                               if (!dlg)
                                   return false;
                               toLogin = clock.elapsed();
                               grabIfAsked(dlg, "login.png");
                               shownAccount = dlg->Box_LoginAct->text();
                               shownOperator = dlg->Box_LoginUser->text();
                               QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
                               return true;
                           },
                           [&] {
                               auto *main = visibleTopLevel<TFrm_Main>();
                               if (!main)
                                   return false;
                               grabIfAsked(main, "main.png");
                               // Has to be noted while the main window is up. After the road the
                               // pointer must be null again, and only both together show that the
                               // module was made and taken down.
                               moduleAlive = Clt_DM1 != nullptr;
                               main->close();  // asks, the catcher says yes
                               return true;
                           }});
        // Started right before WinMain(), so the time covers the client's start and not the
        // preparations.
        clock.start();
        QCOMPARE(WinMain(data.path()), 0);
        QCOMPARE(driver.done(), 2);
        qInfo("start-up to the login dialog: %lld ms", toLogin);

        QVERIFY(moduleAlive);
        QCOMPARE(shownAccount, QString("演示账套"));
        QCOMPARE(shownOperator, QString("系统管理员"));
        QCOMPARE(boxes->texts, QStringList{"是否确定退出系统？"});
        QCOMPARE(boxes->titles, QStringList{"询问"});
        QVERIFY(Session().LoggedIn);
        QCOMPARE(Session().AccountId, 1);
        QCOMPARE(Session().OperatorId, 1);
        QCOMPARE(Session().ServerVersion, 2024011701);
        QVERIFY(Session().LoginClt.endsWith(":" + QString::number(server->port())));
        QVERIFY(Session().LoginMachine.startsWith("PC@"));

        // the logout, byte for byte
        const auto logins = server->requests("XT_LoginUser/");
        // Two calls went out, first the login and then the logout. The same request serves both,
        // told apart by loginstatus.
        QCOMPARE(logins.size(), 2);
        const SessionSettings &s = Session();
        // Compared as bytes, so the order of the members, the escapes and the types count too. The
        // logout sends loginstatus as the text "-1", whereas the login sends the number 1.
        QCOMPARE(logins[1].body, QByteArray("{\"loginflag\":\"0\",\"accountid\":1,\"loginguid\":") + jsonText(s.SessionGuid)
                                     + ",\"loginstatus\":\"-1\",\"oldopid\":1,\"newopid\":1,\"pwd\":\"\",\"loginclt\":"
                                     + jsonText(s.LoginClt) + ",\"loginmachine\":" + jsonText(s.LoginMachine) + "}");
        QVERIFY(logins[0].body.contains("\"loginstatus\":1,"));
        QVERIFY(!QFileInfo::exists(data.path() + "/Tmp"));
        // the styles of no account set went to the one logged in
        QCOMPARE(printStyleOwner(data.path(), "ss_ckd1.fr3"), 1);
        // everything the road made is gone again
        QVERIFY(Clt_DM1 == nullptr);
        QVERIFY(!visibleTopLevel<TFrm_Main>());
    }

    // The driver presses cancel in the login dialog and the catcher confirms. The server has been
    // contacted once by then, but no login may have been sent, and the main window never comes up.
    void roadCancelledAtLogin()
    {
        QTemporaryDir data;
        prepareDataFolder(data.path());
        RoadDriver driver({[&] {
            auto *dlg = visibleTopLevel<TFrm_Clt_LoginUser>();
            if (!dlg)
                return false;
            QTest::mouseClick(dlg->BitBtn2, Qt::LeftButton);  // "是否确定退出系统？" yes
            return true;
        }});
        QCOMPARE(WinMain(data.path()), 0);
        QCOMPARE(driver.done(), 1);
        QCOMPARE(boxes->texts, QStringList{"是否确定退出系统？"});
        QVERIFY(!Session().LoggedIn);
        QCOMPARE(server->requests("AA_LinkSrv/").size(), 1);
        QCOMPARE(server->requests("XT_LoginUser/").size(), 0);
        QVERIFY(!visibleTopLevel<TFrm_Main>());
    }

    void roadVersionMismatch_data()
    {
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<QString>("message");
        QTest::newRow("client newer") << "2023120101"
                                      << "您当前使用的客户端版本高于服务器版本，请使用在线升级或下载安装最新的服务器版本！";
    }
    void roadVersionMismatch()
    {
        QFETCH(QString, serverVersion);
        QFETCH(QString, message);
        // Makes the server look older than the client, which is enough to end the start before the
        // login dialog.
        QVERIFY(server->setSetting("srv_version", serverVersion));
        QTemporaryDir data;
        prepareDataFolder(data.path());
        bool loginShown = false;
        // This step returns false each time and is therefore never done. It just watches
        // throughout the road whether a login dialog shows up.
        RoadDriver driver({[&] {
            loginShown = loginShown || visibleTopLevel<TFrm_Clt_LoginUser>();
            return false;
        }});
        QCOMPARE(WinMain(data.path()), 0);
        // Put back before the checks, because a failed check leaves the test at once and the later
        // tests need the matching version.
        QVERIFY(server->setSetting("srv_version", "2024011701"));
        QCOMPARE(boxes->texts, QStringList{message});
        QCOMPARE(boxes->titles, QStringList{"提示"});
        QVERIFY(!loginShown);
        QCOMPARE(server->requests("AA_LinkSrv/").size(), 1);
        QCOMPARE(server->requests("AA_GetLoginData/").size(), 0);
        QCOMPARE(server->requests("XT_LoginUser/").size(), 0);
    }

    // Where two databases are gone, one message appears, for the first in the order connection,
    // grid, print. Grid and print missing together, for instance, report the grid, although the
    // print file stands first in the list.
    void roadLocalDatabaseMissing_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("message");
        QTest::newRow("connection and print") << QStringList{"cltconcfg.mdb", "cltprintcfg.mdb"} << "客户端连接配置文件丢失！";
        QTest::newRow("grid") << QStringList{"cltgridcfg.mdb"} << "客户端表格配置文件丢失！";
        QTest::newRow("grid and print") << QStringList{"cltprintcfg.mdb", "cltgridcfg.mdb"} << "客户端表格配置文件丢失！";
        QTest::newRow("print") << QStringList{"cltprintcfg.mdb"} << "客户端打印配置文件丢失！";
    }
    void roadLocalDatabaseMissing()
    {
        QFETCH(QStringList, missing);
        QFETCH(QString, message);
        QTemporaryDir data;
        prepareDataFolder(data.path());
        writeConfig(data.path(), "[Other]\r\n");  // not a first start: nothing is copied again
        for (const QString &name : missing)
            QVERIFY(QFile::remove(data.path() + "/" + name));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));  // the message comes in the start's own font
        QCOMPARE(WinMain(data.path()), 0);
        QCOMPARE(boxes->texts, QStringList{message});
        QCOMPARE(QApplication::font().family(), interfaceFamily);
        // The local files are checked before the server is contacted, so not one request may have
        // arrived. The files must not have been created anew either.
        QCOMPARE(server->requestCount(), 0);
        for (const QString &name : missing)
            QVERIFY(!QFile::exists(data.path() + "/" + name));
    }

    void roadPrintDatabaseBroken()
    {
        QTemporaryDir data;
        prepareDataFolder(data.path());
        writeConfig(data.path(), "[Other]\r\n");
        QFile f(data.path() + "/cltprintcfg.mdb");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file exists but is no database. It passes the check for missing files and fails only
        // when it is opened, which leads to the general start-up message.
        f.write(QByteArray(4096, 'x'));
        f.close();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));  // the message comes in the start's own font
        QCOMPARE(WinMain(data.path()), 0);
        QVERIFY2(boxes->count() == 1, qPrintable(boxes->texts.join(" | ")));
        QCOMPARE(QApplication::font().family(), interfaceFamily);
        // The fixed beginning is 12 characters long, so a longer text shows that the details of
        // the failure really follow it.
        QVERIFY2(boxes->last().startsWith("系统启动失败！详细信息：") && boxes->last().size() > 12, qPrintable(boxes->last()));
        QCOMPARE(server->requestCount(), 0);
    }

    // A second client started while this one holds the lock ends at once, asking the server nothing.
    void roadSecondInstance()
    {
        QTemporaryDir data;
        prepareDataFolder(data.path());
        Session().TitleBase = "Orvel出入库管理软件客户端";
        InitSessionStartValues();
        // The child is started on the same folder, so both clients share one config.ini. It holds
        // no pass that could let the second one in.
        Session().ExeDir = data.path();
        QVERIFY(CheckSingleInstance(1));  // the real title: as the client holds it
        // runChild() would only ask for the lock. Here the child must go through the whole
        // WinMain(), and without a display, hence the variables of its own.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, data.path());
        env.insert("WH_STARTUP_CHILD_WINMAIN", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForFinished(20000));
        // 3 means that the child's WinMain() ended normally with 0, so the refusal is a quiet end
        // and not an error.
        QCOMPARE(p.exitCode(), 3);
        QCOMPARE(server->requestCount(), 0);
        ReleaseSingleInstance();
    }

    // The interface font draws every Chinese caption of the start-up windows and messages with
    // glyphs of its own (nothing drawn as boxes).
    void fontHasTheChineseGlyphs()
    {
        ApplyInterfaceFont();
        Session().TitleBase = "Orvel出入库管理软件客户端";
        QStringList captions = {ApplicationTitle(), "是否确定退出系统？", "询问", "提示", "确定", "取消", "是", "否",
                                "客户端连接配置文件丢失！", "客户端表格配置文件丢失！", "客户端打印配置文件丢失！",
                                "系统启动失败！详细信息：", "使用说明文件不存在！",
                                "您当前使用的客户端版本高于服务器版本，请使用在线升级或下载安装最新的服务器版本！",
                                "正在连接服务器，请稍候......", "正在登陆系统，请稍候......", "正在退出系统，请稍候......"};
        // Runs in step with the captions: entry i is the font that caption i is drawn with.
        // Whatever is added to one list below must also be added to the other.
        QList<QFont> fonts(captions.size(), QApplication::font());  // message boxes use the application font
        TFrm_Clt_ConCfg conCfg;
        TFrm_Clt_LoginUser login;
        TFrm_Main mainWindow;
        for (QWidget *window : QList<QWidget *>{&conCfg, &login, &mainWindow}) {
            captions << window->windowTitle();
            fonts << window->font();
            // Goes through the children at every depth. The windows are never shown, since their
            // texts and fonts can be read without that.
            for (QWidget *w : window->findChildren<QWidget *>()) {
                QString text;
                if (auto *label = qobject_cast<QLabel *>(w))
                    text = label->text();
                else if (auto *button = qobject_cast<QAbstractButton *>(w))
                    text = button->text() + button->toolTip();
                else if (auto *edit = qobject_cast<QLineEdit *>(w))
                    text = edit->placeholderText();
                if (!text.isEmpty()) {
                    captions << text;
                    fonts << w->font();
                }
            }
        }
        QCOMPARE(fonts.size(), captions.size());
        // Makes sure that texts from the windows really were collected. The fixed captions at the
        // top contain neither of these two.
        QVERIFY(captions.contains("系统登陆") || captions.contains("登陆(&O)"));
        int checked = 0;
        for (int i = 0; i < captions.size(); ++i) {
            const QFont &font = fonts[i];
            const QFontMetrics metrics(font);
            const QRawFont raw = QRawFont::fromFont(font);  // the font itself, not a fallback
            QVERIFY2(raw.isValid(), qPrintable(font.family()));
            // Taken as whole characters, so one stored as a surrogate pair is looked up once and
            // not as two halves that no font has.
            for (const uint ucs : captions[i].toUcs4()) {
                if (ucs < 0x80)
                    continue;
                QVERIFY2(metrics.inFontUcs4(ucs), qPrintable(captions[i]));
                // The metrics may answer for a merged family, so the raw font is asked as well: it
                // must have the glyph itself.
                QVERIFY2(raw.supportsCharacter(ucs), qPrintable(font.family() + ": " + captions[i]));
                ++checked;
            }
        }
        // Without a minimum the test would also pass if the loop had found hardly any Chinese text
        // to check.
        QVERIFY(checked > 100);
    }
};

int main(int argc, char **argv)
{
    // Asked first, before a runtime folder is made. The child must keep the folder inherited from
    // its parent, or it would look for the lock elsewhere and never be refused.
    if (qEnvironmentVariableIsSet(kChildEnv))
        return childMain(argc, argv);
    // A runtime folder of this run: the single-instance lock of a client the user runs meanwhile
    // (or of another run of these tests) is not in the way.
    QTemporaryDir runtime;
    // A runtime folder is meant to be open to its owner alone.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the application object exists and before a child is started, so that both the
    // tests and the children see it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
