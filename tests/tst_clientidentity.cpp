// Client identity, the address services, folder clean-up and the date helpers.
#include "core/clientidentity.h"
#include "core/errorlog.h"
#include "core/sessionsettings.h"
#include "testserverfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A base address on 127.0.0.1 where nothing listens.
QString unreachableBase()
{
    // Port 0 makes the system hand out a free port. Once the probe is closed nothing accepts on
    // it, so a request to this address fails on the local machine without waiting for a remote
    // host.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Returns today's error log, or a null string when the file can't be opened. A null and an empty
// QString compare equal, so comparing with QString() checks that nothing was logged.
QString errorLogText(const QString &exeDir)
{
    QFile f(ErrorLogFilePath(exeDir, QDate::currentDate()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The first two bytes, where a UTF-16 file has its byte order mark, are cut off before the
    // rest is decoded as little-endian.
    return QStringDecoder(QStringConverter::Utf16LE).decode(f.readAll().mid(2));
}

// Creates the missing parent folders first, since QFile won't. A failed QVERIFY leaves only this
// helper; the calling test goes on with the failure recorded.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

class TestClientIdentity : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;  // a fresh ExeDir per test
    // Copy of the whole session, taken in init() and put back in cleanup(), so that a test may
    // change any setting without affecting the next one.
    SessionSettings m_saved;
    QString exeDir() const { return m_dir->path(); }

private slots:
    // Runs before each test and each data row. The session is copied before ExeDir is changed, and
    // replacing m_dir deletes the previous temporary folder.
    void init()
    {
        m_saved = Session();
        m_dir = std::make_unique<QTemporaryDir>();
        Session().ExeDir = exeDir();
        // An empty account name keeps the address requests out of account mode until a test sets
        // one.
        Session().AddressAccountName.clear();
    }
    void cleanup() { Session() = m_saved; }

    void guidText()
    {
        const QRegularExpression form(R"(^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$)");
        const QString a = NewGuidText();
        QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
        // 32 hex digits, 4 hyphens and 2 braces make 38.
        QCOMPARE(a.size(), 38);
        QVERIFY(a != NewGuidText());
        QCOMPARE(IntText(-42), QString("-42"));
    }

    // In 18 characters the date is the eight digits after the first six: 110105 19900307 1234. In
    // 15 digits it is six digits with a two-digit year: 110105 900101 123. Other lengths and
    // impossible dates give an empty text. The last character isn't checked against the others.
    void birthDate_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("date");
        QTest::newRow("18 digits") << "110105199003071234" << "1990-03-07";
        QTest::newRow("18 with X") << "11010520000229123X" << "2000-02-29";
        QTest::newRow("29 Feb of a common year") << "110105199002291234" << "";
        QTest::newRow("15 digits, 1 Jan '90") << "110105900101123" << "1990-01-01";
        QTest::newRow("16 digits") << "1101059001011234" << "";
        QTest::newRow("month 13") << "110105199013071234" << "";
        QTest::newRow("letters in the date") << "11010519AB03071234" << "";
        QTest::newRow("empty") << "" << "";
    }
    void birthDate()
    {
        QFETCH(QString, number);
        QFETCH(QString, date);
        QCOMPARE(BirthDateFromIdCard(number), date);
    }

    // Kind 2 falls back to the given day when the cell holds no date, while kinds 0 and 1 give an
    // empty text. Kind 1 keeps the time of day; kind 0 drops it. Text dates are padded, so
    // 2024-1-5 becomes 2024-01-05, and 30 February is refused, not rolled over into March.
    void dateText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        const QDateTime dt(QDate(2025, 7, 8), QTime(9, 10, 11));
        QTest::newRow("kind 2, empty cell: today") << 2 << QVariant() << "2026-12-15";
        QTest::newRow("kind 2, no date: today") << 2 << QVariant("abc") << "2026-12-15";
        QTest::newRow("kind 1, date-time cell") << 1 << QVariant(dt) << "2025-07-08 09:10:11";
        QTest::newRow("kind 0, date-time cell") << 0 << QVariant(dt) << "2025-07-08";
        QTest::newRow("kind 3, date cell") << 3 << QVariant(QDate(2024, 2, 29)) << "2024-02-29";
        QTest::newRow("kind 2, text date") << 2 << QVariant("2024-1-5") << "2024-01-05";
        QTest::newRow("kind 1, text date-time") << 1 << QVariant("2024-01-05 7:08:09") << "2024-01-05 07:08:09";
        QTest::newRow("kind 1, no date") << 1 << QVariant("2024-02-30") << "";
        QTest::newRow("kind 0, empty") << 0 << QVariant() << "";
    }
    void dateText()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        // The current day is passed in, so the fallback rows don't depend on the clock.
        QCOMPARE(VariantToDateText(kind, value, QDate(2026, 12, 15)), text);
    }

    void fileVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << "" << "()";
        QTest::newRow("four parts") << "4.1.0.17" << "4.1.0.0017";
        QTest::newRow("two parts") << "4.1" << "4.1.0.0000";
        QTest::newRow("unreadable") << "4.x" << "1.0.0.0";
    }
    void fileVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, text);
        QCOMPARE(FileVersionTextOf(version), text);
    }

    void folders()
    {
        const QString tmp = exeDir() + "/Tmp";
        touch(tmp + "/a.txt");
        touch(tmp + "/sub/deeper/b.txt");
        touch(tmp + "/sub/.hidden");
        // Empties the folder, nested and hidden entries included, but keeps the folder itself.
        // ClearTempFolder() below removes the folder too.
        DeleteFolderTree(tmp);
        QVERIFY(QDir(tmp).exists());
        // Without the Hidden filter a left-over .hidden would go unnoticed on systems that hide
        // dot files.
        QVERIFY(QDir(tmp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        DeleteFolderTree(exeDir() + "/missing");  // nothing, no raise

        touch(tmp + "/sub/c.txt");
        ClearTempFolder();
        QVERIFY(!QDir(tmp).exists());
        ClearTempFolder();  // already gone
    }

    void addressUrls()
    {
        QCOMPARE(AddressOfAnswer("ip:1.2.3.4"), QString("1.2.3.4"));
        // The address is whatever follows the first "ip:", taken to the end and not validated.
        QCOMPARE(AddressOfAnswer("your ip:5.6.7.8 ip:9"), QString("5.6.7.8 ip:9"));
        QCOMPARE(AddressOfAnswer("no address"), QString());
        // The account name is percent-encoded as UTF-8, with the space as %20 and not as a plus
        // sign.
        QCOMPARE(ServerAddressUrl("http://w", 4, "4.1", "我的 帐号"),
                 QString("http://w/api/getwanip.php?type=2&softid=4&version=4.1&accountname=%E6%88%91%E7%9A%84%20%E5%B8%90%E5%8F%B7"));
        QCOMPARE(PublicAddressUrl("http://w"), QString("http://w/api/getmywanip.php"));
        QCOMPARE(DemoServerAddressUrl("http://w"), QString("http://w/testip.html"));
        QCOMPARE(PublicAddressUrl(""), QString());
    }

    // With an empty base the URLs are empty, so no request is made. The failure text still
    // appears, but the log stays empty.
    void noWebBaseSendsNothing()
    {
        Session().MakerWebBase.clear();
        QCOMPARE(GetWanAddress(), QString("获取外网IP失败"));
        QCOMPARE(GetDemoServerAddress(), QString());
        QVERIFY(ClientAddress().endsWith("[获取外网IP失败]"));
        QCOMPARE(errorLogText(exeDir()), QString());
    }

    void addressServiceUnreachable()
    {
        Session().MakerWebBase = unreachableBase();
        QCOMPARE(ClientAddress(), GetLocalIP() + "[获取外网IP失败]");
        QCOMPARE(GetDemoServerAddress(), QString());
        const QStringList lines = errorLogText(exeDir()).split("\r\n", Qt::SkipEmptyParts);
        // One line for the failed request of each call above. The split skips the empty part after
        // the last line break.
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines)
            QVERIFY2(line.contains("] [W_10001] [0_-1_-1] "), qPrintable(line));
    }

    void machineDescriptor()
    {
        const QString savedVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QString());
        const QString d = MachineDescriptor();
        QCoreApplication::setApplicationVersion("4.1.0.17");
        const QString v = MachineDescriptor();
        // The application version is global to the process. It is restored before the checks
        // because a failing QCOMPARE returns from the test at once.
        QCoreApplication::setApplicationVersion(savedVersion);
        const QStringList parts = d.split('@');
        QCOMPARE(parts.size(), 5);
        // The descriptor starts with '@', so the first of the five parts is empty.
        QCOMPARE(parts.at(0), QString());
        QCOMPARE(parts.at(1), GetHostNameText());
        // The hardware address may be missing, which leaves this part empty.
        QVERIFY(QRegularExpression("^([0-9A-F]{2}(-[0-9A-F]{2}){5})?$").match(parts.at(2)).hasMatch());
        QCOMPARE(parts.at(3), GetOsText());
        QCOMPARE(parts.at(4), QString("4.1.0.0001(Build2024011701)"));  // the program's own version
        QVERIFY(v.endsWith("@4.1.0.0017(Build2024011701)"));
    }

    void againstAddressService()
    {
        TestServerFixture server;
        QVERIFY2(server.ok(), qPrintable(server.errorString()));
        Session().MakerWebBase = server.webBase();
        QVERIFY(server->setSetting("wanip", "203.0.113.7"));
        // The fixture keeps one address per account name under "wanip:" plus the name; plain
        // "wanip" answers a request without a name.
        QVERIFY(server->setSetting("wanip:演示帐号", "198.51.100.9"));
        QVERIFY(server->setSetting("demoip", "192.0.2.44"));

        QCOMPARE(ClientAddress(), GetLocalIP() + "[203.0.113.7]");
        QCOMPARE(GetDemoServerAddress(), QString("192.0.2.44"));

        // account mode: the server's address for the account name, not the caller's own
        Session().AddressAccountName = "演示帐号";
        QCOMPARE(ClientAddress(), GetLocalIP() + "[198.51.100.9]");
        const TestServer::Request r = server->lastRequest("api/getwanip.php");
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.query, QByteArray("type=2&softid=4&version=4.1&accountname=%E6%BC%94%E7%A4%BA%E5%B8%90%E5%8F%B7"));

        // no address for that name: the failure text
        Session().AddressAccountName = "无此帐号";
        QCOMPARE(GetWanAddress(), QString("获取外网IP失败"));
        QCOMPARE(errorLogText(exeDir()), QString());  // an answer without "ip:" is no GET failure
    }
};

QTEST_GUILESS_MAIN(TestClientIdentity)
#include "tst_clientidentity.moc"
