// The server connection dialog, driven with keys and clicks against the protocol test server.

#include "Clt_ConCfg.h"
#include "dialogdriver.h"

#include "request.h"
#include "sessionsettings.h"
#include "testserver.h"
#include "platform/secrets.h"
#include "platform/localdb.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The same name goes into the session in resetSession() and into RegisterLocalPool() in init(), so
// the dialog's pool leads to the test's own database file.
const QString kPool = QStringLiteral("tst_Pool_Clt_ConCfg_4.1");
// Expected when the server refuses the link, sends a malformed reply or cannot be reached. It is
// compared whole, so every line break and punctuation mark counts.
const QString kGeneric = QStringLiteral(
    "连接服务器失败！\r\n\r\n可能原因：\r\n\r\n1、服务器程序未运行或已停止服务；\r\n\r\n"
    "2、IP/域名不正确；\r\n\r\n3、验证码不正确。\r\n\r\n建议：请检查是否正确配置！");

// What srvcfg holds: the fields come from the first row, and rows counts them all. With an empty
// table exists stays false and the other members keep their defaults.
struct StoredRow {
    bool exists = false;
    int mode = 0;
    QString host;
    int port = 0;
    QString code;
    int rows = 0;
};

}  // namespace

// Qt Test runs each private slot as a test, except the set-up slots and the _data slots, which
// supply rows to the test of the same name. One server, one temporary directory and one message
// box catcher serve the whole run, while init() rebuilds the database, the session and the
// server's settings. Most tests show the dialog, let it connect or click through it, wait with
// waitAttempt(), then compare four places: the boxes on screen, Session(), the request the server
// received and the row in srvcfg.
class TestConnCfg : public QObject {
    Q_OBJECT

private:
    TestServer server;
    QTemporaryDir dir;
    // Created in initTestCase() with this object as parent, so Qt deletes it along with the test
    // object.
    MsgBoxCatcher *boxes = nullptr;

    QString dbPath() const { return dir.path() + QStringLiteral("/cltconcfg.mdb"); }

    // Copies the port and web base of the running server, so it belongs after server.start();
    // init() calls it before each test.
    void resetSession()
    {
        SessionSettings &s = Session();
        // Assigning a default object first wipes what an earlier test left, such as Connected or
        // ServerBaseUrl, before the four values below are set.
        s = SessionSettings();
        s.ExeDir = dir.path();
        s.PoolConCfg = kPool;
        s.ServerPort = server.port();
        s.MakerWebBase = server.webBase();
    }

    // Runs one statement over a connection of its own, apart from the pool the dialog uses. The
    // database file is created on open if it is missing, which init() relies on after deleting it.
    void execSql(const QString &sql)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_direct"));
        db.setDatabaseName(dbPath());
        QVERIFY(db.open());
        {
            // The query lives in an inner block so that it is gone before the connection is closed
            // and removed; Qt warns about a connection removed while a query still uses it.
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql));
        }
        db.close();
        // db is itself a reference to the connection, so it has to be emptied before
        // removeDatabase(), or Qt reports the connection as still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_direct"));
    }

    // Reads the file directly instead of asking the dialog, so the tests see what was really
    // written. The code is returned as stored, without being unprotected.
    StoredRow storedRow()
    {
        StoredRow r;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_direct"));
        db.setDatabaseName(dbPath());
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("select srvflag, srvname, srvport, srvpwd from srvcfg"));
            while (q.next()) {
                if (!r.exists) {
                    r.exists = true;
                    r.mode = q.value(0).toInt();
                    r.host = q.value(1).toString();
                    r.port = q.value(2).toInt();
                    r.code = q.value(3).toString();
                }
                // Counting past the first row lets a test tell a row updated in place (1) from a
                // second one added beside it (2).
                ++r.rows;
            }
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_direct"));
        return r;
    }

    // Joins the text of all .txt files in the ErrorLog folder. If the folder does not exist the
    // list is empty, and so is the result.
    QString errorLogText() const
    {
        QDir logDir(dir.path() + QStringLiteral("/ErrorLog"));
        QString all;
        for (const QString &name : logDir.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            QFile f(logDir.filePath(name));
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                // The log is read as UTF-16, and fromUtf16() wants the length in 16-bit units,
                // hence half the byte count: 20 bytes are 10 units.
                all += QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
            }
        }
        return all;
    }

    // Types into the dialog's boxes as an operator would.
    static void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        typeText(edit, text);
    }

    // Waits until the spy holds at least count signals and no attempt is running, and returns
    // false after 15 seconds. The count runs from the creation of the spy, so a second attempt on
    // the same dialog needs count 2.
    static bool waitAttempt(TFrm_Clt_ConCfg &dlg, QSignalSpy &spy, int count = 1)
    {
        return QTest::qWaitFor([&] { return spy.count() >= count && !dlg.attemptRunning(); }, 15000);
    }

    // The state every failed attempt has to leave: the expected message shown last, a session that
    // is not connected and has no base address, and nothing stored. It suits only tests that leave
    // srvcfg empty beforehand, since a seeded row would fail the last check. It returns void
    // because the QVERIFY and QCOMPARE macros leave the function with a plain return.
    void checkFailure(const QString &message)
    {
        QCOMPARE(boxes->last(), message);
        QCOMPARE(boxes->titles.last(), QStringLiteral("提示"));
        QVERIFY(!Session().Connected);
        QVERIFY(Session().ServerBaseUrl.isEmpty());
        QVERIFY(!storedRow().exists);
    }

private slots:
    // Runs once, before the first init(), which already needs the directory, the server's port and
    // the catcher made here.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(server.start());
        // Puts the key file in the temporary directory, so that the run works with a key file of
        // its own and it goes away with the directory.
        SetSecretKeyFilePath(dir.filePath(QStringLiteral("secret.key")));
        boxes = new MsgBoxCatcher(this);
    }

    // Runs before every test and again before every data row, so rows cannot influence each other.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
        // The server object outlives each test, so the settings that tests change are put back
        // here to values that let a connection succeed: no code, service started, link accepted. A
        // test then overrides only what it is about.
        server.setSetting(QStringLiteral("cltpwd"), QString());
        server.setSetting(QStringLiteral("srv_status"), QStringLiteral("1"));
        server.setSetting(QStringLiteral("linkstatus"), QStringLiteral("ok"));
        server.setSetting(QStringLiteral("srv_version"), QStringLiteral("2024011701"));
        server.setSetting(QStringLiteral("srv_sys_dbver"), QStringLiteral("5"));
        server.setSetting(QStringLiteral("srv_act_dbver"), QStringLiteral("12"));
        // The old file goes first, because the create table below would fail if srvcfg were still
        // there. The pool is registered only after the new file has its table.
        QFile::remove(dbPath());
        QDir(dir.path() + QStringLiteral("/ErrorLog")).removeRecursively();
        execSql(QStringLiteral("create table srvcfg (srvflag integer, srvname text, srvport integer, srvpwd text)"));
        resetSession();
        RegisterLocalPool(kPool, dbPath());
        boxes->clear();
    }

    // Start-up with an empty table: connects at once with the session's values and stores them.
    void firstStartConnects()
    {
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 0;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        // Nothing is clicked: in mode 0 showing the dialog is enough to start the attempt. The spy
        // is made beforehand so that the signal cannot be missed.
        dlg.show();
        QVERIFY(waitAttempt(dlg, spy));
        // The first index picks the emission, the second its argument, which tells whether the
        // attempt succeeded.
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(dlg.ComboBox1->currentText(), QStringLiteral("IP地址"));
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(dlg.Edit2->text(), QString::number(server.port()));
        QCOMPARE(dlg.Edit2->placeholderText(), QStringLiteral("*在服务器中设置，默认") + QString::number(server.port()));

        const TestServer::Request req = server.lastRequest(QStringLiteral("AA_LinkSrv/"));
        QCOMPARE(req.path, QByteArray("/OrvelSrv/4.1/TServerMethods1/AA_LinkSrv/"));
        // The body is compared byte for byte, so the order of the members and the absence of
        // spaces are part of what is checked.
        QCOMPARE(req.body, QByteArray(R"({"loginflag":"0","cltpwd":""})"));

        const SessionSettings &s = Session();
        QVERIFY(s.Connected);
        QCOMPARE(s.ServerBaseUrl, server.baseUrl());
        // The server settings are strings, but the session holds numbers: "2024011701" from init()
        // has to arrive as the integer 2024011701.
        QCOMPARE(s.ServerVersion, 2024011701);
        QCOMPARE(s.ServerSysDbVer, 5);
        QCOMPARE(s.ServerActDbVer, 12);
        QVERIFY(!s.FirstConCfg);
        const StoredRow row = storedRow();
        QCOMPARE(row.rows, 1);
        QCOMPARE(row.mode, 0);
        QCOMPARE(row.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(row.port, int(server.port()));
    }

    // The code typed is sent as typed, and stored protected, never in clear.
    void typedCodeConnectsAndIsStoredProtected()
    {
        const QString code = QStringLiteral("s3cret-码");
        server.setSetting(QStringLiteral("cltpwd"), code);
        Session().ServerPort = 1;  // what the window shows first; the operator types the real port
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 1;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        // Keyboard focus is only given inside an active window, so the focus checks below would be
        // unreliable without activating it and waiting.
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(server.requestCount(), 0);  // mode 1 sends nothing by itself
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("127.0.0.1"));
        typeInto(dlg.Edit2, QString::number(server.port()));
        // Return walks the operator through the form: from the port to the code, from the code to
        // the button, and on the button it starts the attempt.
        QTest::keyClick(dlg.Edit2, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dlg.Edit3);
        typeText(dlg.Edit3, code);
        QTest::keyClick(dlg.Edit3, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dlg.BitBtn1);
        QTest::keyClick(dlg.BitBtn1, Qt::Key_Return);
        QVERIFY(waitAttempt(dlg, spy));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(Session().ServerCode, code);
        QCOMPARE(Session().ServerPort, int(server.port()));

        const StoredRow row = storedRow();
        QVERIFY(row.exists);
        QVERIFY(!row.code.isEmpty());
        QVERIFY(!row.code.contains(QStringLiteral("s3cret")));
        // The raw file is searched as well as the column, which also catches clear text left
        // anywhere else in the database.
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QVERIFY(!file.contains("s3cret"));
        QVERIFY(!file.contains(code.toUtf8()));
        // The same code as UTF-16 has other bytes than as UTF-8, so each form is searched for. The
        // code is 8 units long, which makes 16 bytes here against 10 in UTF-8.
        QVERIFY(!file.contains(QByteArray(reinterpret_cast<const char *>(code.utf16()), code.size() * 2)));
    }

    // A row written in clear by an older client is used as it stands and protected at the next success.
    void clearStoredCodeIsUsedAndProtected()
    {
        server.setSetting(QStringLiteral("cltpwd"), QStringLiteral("old1"));
        execSql(QStringLiteral("insert into srvcfg values (0, '127.0.0.1', %1, 'old1')").arg(server.port()));
        // ConCfgMode is not set here, and the dialog still connects by itself on show(), as it
        // does with mode 0.
        TFrm_Clt_ConCfg dlg;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        QVERIFY(waitAttempt(dlg, spy));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(dlg.Edit3->text(), QStringLiteral("old1"));
        const StoredRow row = storedRow();
        QCOMPARE(row.rows, 1);
        // Together with the next check this shows that the code was neither kept in clear nor
        // dropped when the row was rewritten.
        QVERIFY(row.code != QStringLiteral("old1"));
        QVERIFY(!row.code.isEmpty());
    }

    // Start-up with a stored row: the boxes show it, the request goes where it says, and what
    // the boxes made of it (a mode the first box does not offer becomes its first) is kept.
    void firstStartUsesStoredRow_data()
    {
        // storedMode and storedHost are written to the table; the remaining columns are what must
        // come out. The account row shows why they differ: 演示 stays the stored host, while the
        // request goes to 127.0.0.1. A stored 7 or -1 comes out as mode 0.
        QTest::addColumn<int>("storedMode");
        QTest::addColumn<QString>("storedHost");
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("baseUrlHost");
        QTest::addColumn<QString>("accountName");
        QTest::newRow("address") << 0 << "127.0.0.1" << "IP地址" << 0 << "127.0.0.1" << "";
        QTest::newRow("domain") << 1 << "localhost" << "域名" << 1 << "localhost" << "";
        QTest::newRow("account") << 2 << "演示" << "帐号" << 2 << "127.0.0.1" << "演示";
        QTest::newRow("unknown mode") << 7 << "127.0.0.1" << "IP地址" << 0 << "127.0.0.1" << "";
        QTest::newRow("negative mode") << -1 << "127.0.0.1" << "IP地址" << 0 << "127.0.0.1" << "";
    }

    void firstStartUsesStoredRow()
    {
        QFETCH(int, storedMode);
        QFETCH(QString, storedHost);
        QFETCH(QString, modeText);
        QFETCH(int, mode);
        QFETCH(QString, baseUrlHost);
        QFETCH(QString, accountName);
        // The answer the account row depends on: the name 演示 resolves to the address of the test
        // server.
        server.setSetting(QStringLiteral("wanip:演示"), QStringLiteral("127.0.0.1"));
        Session().ServerPort = 1;  // the stored port wins over the session's
        execSql(QStringLiteral("insert into srvcfg values (%1, '%2', %3, '')").arg(storedMode).arg(storedHost).arg(server.port()));
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 0;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        QVERIFY(waitAttempt(dlg, spy));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(dlg.ComboBox1->currentText(), modeText);
        QCOMPARE(dlg.Edit1->text(), storedHost);
        QCOMPARE(dlg.Edit2->text(), QString::number(server.port()));
        QCOMPARE(dlg.Edit3->text(), QString());

        const SessionSettings &s = Session();
        QVERIFY(s.Connected);
        QCOMPARE(s.ConnectionMode, mode);
        QCOMPARE(s.ServerHost, storedHost);
        QCOMPARE(s.ServerPort, int(server.port()));
        QCOMPARE(s.AddressAccountName, accountName);
        QCOMPARE(s.ServerBaseUrl, QStringLiteral("http://%1:%2/OrvelSrv/4.1/TServerMethods1/").arg(baseUrlHost).arg(server.port()));
        const StoredRow row = storedRow();
        // Still one row, so the seeded one was replaced and not joined by another. Its mode is the
        // corrected one: a seeded 7 reads back as 0.
        QCOMPARE(row.rows, 1);
        QCOMPARE(row.mode, mode);
        QCOMPARE(row.host, storedHost);
        QCOMPARE(row.port, int(server.port()));
    }

    // Each row changes one server setting on top of those from init(). In the last row the code is
    // empty, as the server expects, so the refusal can only come from linkstatus.
    void refusals_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong code") << "cltpwd" << "right" << "wrong"
                                    << QStringLiteral("您填写的验证码不正确，请重新输入！");
        // Not started wins over a wrong code (srv_pwd is not read then).
        QTest::newRow("service not started") << "srv_status" << "0" << "wrong"
                                             << QStringLiteral("服务器还未开启服务，请先开启！");
        QTest::newRow("link refused") << "linkstatus" << "no" << "" << kGeneric;
    }

    void refusals()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, code);
        QFETCH(QString, message);
        server.setSetting(setting, value);
        // Differs from the 5 set in init(), so the 7 checked at the end can only come from this
        // refused reply.
        server.setSetting(QStringLiteral("srv_sys_dbver"), QStringLiteral("7"));
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 1;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        typeInto(dlg.Edit3, code);
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(waitAttempt(dlg, spy));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        checkFailure(message);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.isEnabled());
        // Retried, because focus may come back to the dialog only some time after the message box
        // has closed.
        QTRY_COMPARE(QApplication::focusWidget(), dlg.Edit1);
        QCOMPARE(dlg.Edit1->cursorPosition(), dlg.Edit1->text().size());
        // A refused reply still reports the versions.
        QCOMPARE(Session().ServerSysDbVer, 7);
        QVERIFY(errorLogText().contains(QStringLiteral("[L_10000] [0_-1_-1] 自定义异常处理\r\n")));
    }

    // The replies go from no JSON at all, through a wrong structure, to wrong or missing members.
    // A usable reply is an object whose first member is an array starting with an object. In the
    // last row the versions are plain numbers and are accepted, so 9 reaches the session although
    // the missing srv_pwd still fails the attempt; with "x5" the value stays 0.
    void badReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("sysDbVer");  // what ServerSysDbVer holds afterwards
        QTest::newRow("empty body") << QByteArray() << 0;
        QTest::newRow("plain text") << QByteArray("Service Unavailable") << 0;
        QTest::newRow("empty array") << QByteArray(R"({"r":[]})") << 0;
        QTest::newRow("element not object") << QByteArray(R"({"r":[1]})") << 0;
        QTest::newRow("first member not array") << QByteArray(R"({"r":{"linkstatus":"ok"}})") << 0;
        QTest::newRow("no linkstatus") << QByteArray(R"({"r":[{"srv_version":"1"}]})") << 0;
        QTest::newRow("version not integer")
            << QByteArray(R"({"r":[{"linkstatus":"ok","srv_version":"2024011701","srv_sys_dbver":"x5","srv_act_dbver":"1"}]})")
            << 0;
        QTest::newRow("no srv_pwd")
            << QByteArray(R"({"r":[{"linkstatus":"ok","srv_version":2024011701,"srv_sys_dbver":9,"srv_act_dbver":12,"srv_status":"1"}]})")
            << 9;
    }

    void badReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, sysDbVer);
        server.setFault(QStringLiteral("AA_LinkSrv/"), TestServer::Fault::raw(body));
        // Gives the expected 0 its meaning: the bad reply did not touch the value.
        Session().ServerSysDbVer = 0;
        TFrm_Clt_ConCfg dlg;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        QVERIFY(waitAttempt(dlg, spy));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        checkFailure(kGeneric);
        QCOMPARE(Session().ServerSysDbVer, sysDbVer);
        // Only the prefix is compared, as the text after it is not the same for every kind of bad
        // reply.
        QVERIFY(errorLogText().contains(QStringLiteral("[L_10000] [0_-1_-1] ")));
    }

    // Nobody listens: the generic text; then the operator types the right port and connects.
    void unreachableThenTypedAddress()
    {
        // The attempt goes to port 1, where no server is expected, which is also why the test
        // server must have counted no request afterwards.
        Session().ServerPort = 1;
        TFrm_Clt_ConCfg dlg;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        QVERIFY(waitAttempt(dlg, spy));
        checkFailure(kGeneric);
        QCOMPARE(server.requestCount(), 0);
        QVERIFY(errorLogText().contains(QStringLiteral("[L_10000] [0_-1_-1] ")));

        typeInto(dlg.Edit2, QString::number(server.port()));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        // The spy still holds the failed first attempt, so this waits for two signals and the
        // result is read from index 1.
        QVERIFY(waitAttempt(dlg, spy, 2));
        QCOMPARE(spy.at(1).at(0).toBool(), true);
        QCOMPARE(Session().ServerPort, int(server.port()));
        QCOMPARE(storedRow().port, int(server.port()));
    }

    // Each row has one bad field beside a valid one, so the message and the focused box show which
    // check refused it. The ports 0 and 65536 lie just outside the valid range of 1 to 65535. The
    // focus column holds the object name of the box to be corrected.
    void inputChecks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString badHost = QStringLiteral("请重新输入服务器IP/域名/帐号！");
        const QString badPort = QStringLiteral("端口号应为整数！");
        QTest::newRow("empty host") << 0 << "" << "6041" << badHost << "Edit1";
        QTest::newRow("blank host") << 0 << " " << "6041" << badHost << "Edit1";
        QTest::newRow("host with blank") << 1 << "my host" << "6041" << badHost << "Edit1";
        QTest::newRow("host with path") << 1 << "a.b/c" << "6041" << badHost << "Edit1";
        QTest::newRow("bad address") << 0 << "999.1.1.1" << "6041" << badHost << "Edit1";
        QTest::newRow("empty account") << 2 << "" << "6041" << badHost << "Edit1";
        QTest::newRow("letter in port") << 0 << "127.0.0.1" << "60a1" << badPort << "Edit2";
        QTest::newRow("port zero") << 0 << "127.0.0.1" << "0" << badPort << "Edit2";
        QTest::newRow("port too big") << 0 << "127.0.0.1" << "65536" << badPort << "Edit2";
        QTest::newRow("empty port") << 0 << "127.0.0.1" << "" << badPort << "Edit2";
    }

    void inputChecks()
    {
        QFETCH(int, mode);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TFrm_Clt_ConCfg dlg;
        // Mode 1 keeps the dialog from connecting on show(), so any request counted later would
        // come from the click.
        dlg.ConCfgMode = 1;
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.ComboBox1->setCurrentIndex(mode);
        typeInto(dlg.Edit1, host);
        typeInto(dlg.Edit2, port);
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), message);
        // While the message box closes there may be no focus widget at all, and the next line
        // would then call objectName() on a null pointer.
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        // Leaves time for a wrongly sent request to arrive; checking at once could miss it.
        QTest::qWait(50);
        QCOMPARE(server.requestCount(), 0);
        QVERIFY(!dlg.attemptRunning());
    }

    // The port travels as typed; a domain name is a host like an address.
    void domainNameAndPortAsTyped()
    {
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 1;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.ComboBox1->setCurrentIndex(1);
        typeInto(dlg.Edit1, QStringLiteral("localhost"));
        // With a leading zero the typed text and its number differ: for port 6041 the box holds
        // 06041, the address keeps 06041, and the session holds the number 6041.
        typeInto(dlg.Edit2, QStringLiteral("0") + QString::number(server.port()));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(waitAttempt(dlg, spy));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(Session().ServerBaseUrl, QStringLiteral("http://localhost:0%1/OrvelSrv/4.1/TServerMethods1/").arg(server.port()));
        QCOMPARE(Session().ConnectionMode, 1);
        QCOMPARE(Session().ServerPort, int(server.port()));
        QCOMPARE(storedRow().mode, 1);
    }

    // Account mode: the address service gives the server's address; the account name is kept.
    void accountModeResolvesAddress()
    {
        server.setSetting(QStringLiteral("wanip:演示"), QStringLiteral("127.0.0.1"));
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 1;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The index in the box is the mode itself: 0 address, 1 domain name, 2 account.
        dlg.ComboBox1->setCurrentIndex(2);
        typeInto(dlg.Edit1, QStringLiteral("演示"));
        typeInto(dlg.Edit2, QString::number(server.port()));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(waitAttempt(dlg, spy));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(Session().ServerHost, QStringLiteral("演示"));
        QCOMPARE(Session().AddressAccountName, QStringLiteral("演示"));
        QCOMPARE(Session().ConnectionMode, 2);
        QCOMPARE(Session().ServerBaseUrl, server.baseUrl());
        QCOMPARE(storedRow().host, QStringLiteral("演示"));
    }

    // Opened from the main window and cancelled: nothing changes.
    void cancelKeepsSession()
    {
        SessionSettings &s = Session();
        // Builds a session that looks connected to another server, so that any change made by the
        // dialog would show. The values are also what the boxes must display on opening.
        s.Connected = true;
        s.ServerBaseUrl = QStringLiteral("http://old:1/OrvelSrv/4.1/TServerMethods1/");
        s.ServerHost = QStringLiteral("old");
        s.ServerCode = QStringLiteral("c");
        s.ConnectionMode = 1;
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 1;
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(dlg.ComboBox1->currentIndex(), 1);
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("old"));
        QCOMPARE(dlg.Edit3->text(), QStringLiteral("c"));
        QCOMPARE(QApplication::focusWidget(), dlg.Edit1);
        typeInto(dlg.Edit1, QStringLiteral("other"));
        // Clicked after the host was edited, so the checks below prove that the typed text is
        // discarded.
        QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(server.requestCount(), 0);
        // s refers to the live session, not to a copy, so these checks see the state after the
        // dialog has closed.
        QVERIFY(s.Connected);
        QCOMPARE(s.ServerHost, QStringLiteral("old"));
        QCOMPARE(s.ServerBaseUrl, QStringLiteral("http://old:1/OrvelSrv/4.1/TServerMethods1/"));
        QVERIFY(!storedRow().exists);
    }

    // Without the vendor's web base the account mode and the trial link say so and send nothing.
    void noWebBase()
    {
        // Removes the base that resetSession() has set; init() puts it back before the next test
        // even if this one stops early.
        Session().MakerWebBase.clear();
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 1;
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.ComboBox1->setCurrentIndex(2);
        typeInto(dlg.Edit1, QStringLiteral("demo"));
        typeInto(dlg.Edit2, QString::number(server.port()));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        // The catcher counts all boxes since init(), so the second click is awaited as box 2. The
        // loop then checks both texts, one from each button.
        QVERIFY(boxes->waitFor(2));
        for (const QString &text : boxes->texts)
            QCOMPARE(text, QStringLiteral("未设置厂商网址（系统设置文件 [Web] 节的 MakerWebBase），此功能无法使用！"));
        QCOMPARE(server.requestCount(), 0);
        QVERIFY(dlg.isVisible());
        Session().MakerWebBase = server.webBase();
    }

    void demoServer()
    {
        // The address the server hands out for the trial link; it replaces whatever the operator
        // has typed.
        server.setSetting(QStringLiteral("demoip"), QStringLiteral("127.0.0.1"));
        TFrm_Clt_ConCfg dlg;
        dlg.ConCfgMode = 1;
        QSignalSpy spy(&dlg, &TFrm_Clt_ConCfg::attemptFinished);
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        typeInto(dlg.Edit1, QStringLiteral("typed.example"));
        typeInto(dlg.Edit3, QStringLiteral("x"));

        // No: nothing changes.
        boxes->queueAnswer(QMessageBox::No);
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->titles.last(), QStringLiteral("询问"));
        QCOMPARE(boxes->last(), QStringLiteral("是否确定连接到官方试用服务器？"));
        // Gives an unwanted request time to show up before the count is checked.
        QTest::qWait(50);
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("typed.example"));
        QCOMPARE(server.requestCount(), 0);

        // Yes: the demonstration address with the session's port and an empty code.
        boxes->queueAnswer(QMessageBox::Yes);
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        QVERIFY(waitAttempt(dlg, spy));
        // This is the first signal on the spy, because answering No started no attempt.
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("127.0.0.1"));
        QVERIFY(dlg.Edit3->text().isEmpty());
        // The typed x must not travel: the code box was emptied before the request was built.
        QCOMPARE(server.lastRequest(QStringLiteral("AA_LinkSrv/")).body, QByteArray(R"({"loginflag":"0","cltpwd":""})"));
    }
};

// Creates the QApplication the widgets need and runs the slots. The .moc include that follows is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestConnCfg)
#include "tst_conncfg.moc"
