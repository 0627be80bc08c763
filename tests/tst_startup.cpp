// The start of the client: version outcome, single instance with its one-time pass, the local
// databases, the start values, and a font that draws the Chinese captions.
#include "core/sessionsettings.h"
#include "core/startup.h"
#include "platform/inifile.h"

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

QString uniqueTitleBase()
{
    return QStringLiteral("Orvel出入库管理软件客户端-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Session().ExeDir = qEnvironmentVariable(kChildEnv);
    Session().TitleBase = qEnvironmentVariable("WH_STARTUP_CHILD_TITLE");
    return CheckSingleInstance(1) ? 1 : 0;
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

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

    int zariVodo()
    {
        return IniFile(dir.path() + "/config.ini").intValue("Other", "ZariVodo", -99);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        Session().ExeDir = dir.path();
    }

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
        QCOMPARE(s.CurrentSupplierPriceChoice, 1);
        QCOMPARE(s.WaitExitText, QString("正在退出系统，请稍候......"));
        // one fresh GUID in front of the three pool names
        const QRegularExpression pool("^(\\{[0-9A-F-]{36}\\})_Pool_Clt_(ConCfg|GridCfg|PrintCfg)_4\\.1$");
        const auto c = pool.match(s.PoolConCfg), g = pool.match(s.PoolGridCfg), p = pool.match(s.PoolPrintCfg);
        QVERIFY2(c.hasMatch() && g.hasMatch() && p.hasMatch(), qPrintable(s.PoolConCfg));
        QCOMPARE(c.captured(2), QString("ConCfg"));
        QCOMPARE(g.captured(1), c.captured(1));
        QCOMPARE(p.captured(1), c.captured(1));
        const QString before = s.PoolConCfg;
        InitGlobals();
        QVERIFY(Session().PoolConCfg != before);
        Session().TitleBase = "Orvel出入库管理软件客户端";
        QCOMPARE(ApplicationTitle(), QString("Orvel出入库管理软件客户端4.1"));
    }

    // A second instance is refused; ZariVodo lets exactly one further start through.
    void singleInstance()
    {
        Session().TitleBase = uniqueTitleBase();
        QFile::remove(dir.path() + "/config.ini");
        QVERIFY(CheckSingleInstance(1));
        QVERIFY(QFile::exists(SingleInstanceLockPath(ApplicationTitle())));
        QCOMPARE(runChild(), 0);  // another process: refused

        IniFile ini(dir.path() + "/config.ini");
        ini.setValue("Other", "dbname", "演示账套");
        ini.setInt("Other", "ZariVodo", 1);
        QVERIFY(ini.save());
        QCOMPARE(runChild(), 1);  // let through once
        QCOMPARE(zariVodo(), 0);
        QCOMPARE(IniFile(dir.path() + "/config.ini").value("Other", "dbname"), QString("演示账套"));
        QCOMPARE(runChild(), 0);  // the permission is used up

        // without permitFlag the pass is not used up
        ini.setInt("Other", "ZariVodo", 1);
        QVERIFY(ini.save());
        QVERIFY(CheckSingleInstance(0));
        QCOMPARE(zariVodo(), 1);
        QFile::remove(dir.path() + "/config.ini");

        // the lock goes with its holder
        ReleaseSingleInstance();
        QCOMPARE(runChild(), 1);
        QVERIFY(CheckSingleInstance(1));
        ReleaseSingleInstance();
    }

    void lockNameFollowsTheTitle()
    {
        const QString a = SingleInstanceLockPath("Orvel出入库管理软件客户端4.1");
        QCOMPARE(SingleInstanceLockPath("Orvel出入库管理软件客户端4.1"), a);
        QVERIFY(SingleInstanceLockPath("Orvel出入库管理软件客户端4.2") != a);
        QVERIFY(QFileInfo(a).fileName().endsWith(".lock"));
    }

    // The interface font draws every Chinese caption with glyphs of its own (no boxes).
    void fontHasTheChineseGlyphs()
    {
        ApplyInterfaceFont();
        const QFont font = QApplication::font();
        const QFontMetrics metrics(font);
        const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
        QVERIFY2(raw.isValid(), qPrintable(font.family()));
        const QStringList captions = {ApplicationTitle(),
                                      "系统登陆", "账   套：", "操作员：", "密   码：", "登陆(&O)", "取消(&C)", "记住密码",
                                      "修改服务器配置", "使用说明", "请选择操作员", "请输入密码", "服务器配置",
                                      "是否确定退出系统？", "询问", "提示", "确定", "取消", "是", "否", "退出系统",
                                      "客户端连接配置文件丢失！", "客户端表格配置文件丢失！", "客户端打印配置文件丢失！",
                                      "系统启动失败！详细信息：", "使用说明文件不存在！", ClientNewerText(), ServerNewerText(),
                                      Session().WaitConnectText, Session().WaitExitText};
        for (const QString &caption : captions) {
            for (const uint ucs : caption.toUcs4()) {
                if (ucs < 0x80)
                    continue;
                QVERIFY2(metrics.inFontUcs4(ucs), qPrintable(caption));
                QVERIFY2(raw.supportsCharacter(ucs), qPrintable(font.family() + ": " + caption));
            }
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        return childMain(argc, argv);
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
