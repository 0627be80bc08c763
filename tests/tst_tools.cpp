/*
 * Tests the main window's tools end to end: date texts, clock setting over SNTP, server refresh
 * jobs, backup with download, the idle lock, and opening the install folder and a calculator. One
 * local HTTP server and one local SNTP responder serve the whole run, and the clock setter, tick
 * source, URL handler and calculator are replaced so that the machine itself is not touched. A
 * typical test logs in, opens the main window, runs a command by its name and then checks the
 * message boxes and the requests the server recorded. Session() and Tools() are shared by all
 * tests, so a test that changes what cleanup() does not reset has to put it back itself.
 */
#include "shell/Main.h"
#include "platform/inputblock.h"
#include "shell/commandtable.h"
#include "shell/lunardate.h"
#include "shell/maintools.h"
#include "shell/sntp.h"

#include "core/Clt_LoginUser.h"
#include "core/WaitLoading1.h"
#include "core/loginlists.h"
#include "core/request.h"
#include "core/sessionsettings.h"

#include "platform/secrets.h"

#include "dialogdriver.h"
#include "modaldriver.h"
#include "sntpresponder.h"
#include "testserverfixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// A settable tick count for the idle time.
quint32 g_tick = 0;

}  // namespace

class TestTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // Date texts
    void toolSettingsFromIni_data();
    void toolSettingsFromIni();
    void weekdayTexts_data();
    void weekdayTexts();
    void lunarTexts_data();
    void lunarTexts();
    void lunarYears_data();
    void lunarYears();
    void lunarOutsideTable_data();
    void lunarOutsideTable();
    void statusBarShowsTodayTexts();

    // Clock
    void ntpTimeStamps();
    void sntpOffsetFromResponder();
    void sntpFailures_data();
    void sntpFailures();
    void clockToolSetsClock();
    void clockToolFailures_data();
    void clockToolFailures();

    // Refresh jobs
    void refreshJobs_data();
    void refreshJobs();
    void refreshRunsBehindWaitWindow();
    void refreshFailures_data();
    void refreshFailures();

    // Backup
    void backupFileNamePart_data();
    void backupFileNamePart();
    void backupWithDownload();
    void backupAdministratorDeclines();
    void backupSaveDialogCancelled();
    void backupOperatorNotAsked();
    void backupFailures_data();
    void backupFailures();
    void backupWithoutFileName();
    void downloadFailureWritesNothing();

    // Idle lock
    void idleLock();
    void idleLockOff();
    void idleTickWraps();
    void f12Locks();

    // Install folder and calculator
    void installFolderOpens();
    void calculator();

private:
    // Returns a shown window that has finished loading, or nullptr after ten seconds. The caller
    // owns it; the tests here hold it in a unique_ptr.
    TFrm_Main *openMain();
    std::unique_ptr<TestServerFixture> m_server;
    std::unique_ptr<SntpResponder> m_sntp;
    // Serves as install folder and as the place for the key file, the downloads and the calculator
    // script. It is removed together with the test object.
    QTemporaryDir m_dir;
    // The offsets passed to the replaced clock setter, in milliseconds. An empty list proves that
    // the clock was not touched.
    QList<qint64> m_clockSets;
    // Set to false, the replaced setter refuses, as a system does for a user without the right to
    // set the time.
    bool m_clockRight = true;
    QUrl m_opened;

public slots:
    // QDesktopServices calls this by its name, so it has to stay a slot that takes a QUrl.
    void openUrl(const QUrl &url) { m_opened = url; }
};

// Runs once before the tests. The servers come first because their address and port go into the
// shared settings.
void TestTools::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    m_sntp = std::make_unique<SntpResponder>();
    QVERIFY(m_sntp->port() != 0);
    Session().ServerBaseUrl = m_server->baseUrl();
    Session().Connected = true;
    Session().ExeDir = m_dir.path();
    SetSecretKeyFilePath(m_dir.filePath(QStringLiteral("secret.key")));
    // Never the machine's clock.
    Tools().SetClock = [this](qint64 offset) {
        if (!m_clockRight)
            return false;
        // The offset is recorded and success reported; nothing else happens.
        m_clockSets << offset;
        return true;
    };
    Tools().TimeServerHost = QStringLiteral("127.0.0.1");
    Tools().TimeServerPort = m_sntp->port();
    Tools().TimeServerTimeoutMs = 2000;
    // Idle time is measured on g_tick, so a test can let minutes or weeks pass with one
    // assignment.
    SetIdleTickSource([] { return g_tick; });
    RegisterShellCommands();
}

// Runs after each test and each data row, also after a failed one. It resets server faults, the
// responder and the clock record, but not Tools(), LeaveMin or the server's time.
void TestTools::cleanup()
{
    m_server->server().clearFaults();
    m_sntp->setMode(SntpResponder::Mode::Answer);
    m_sntp->setOffsetMs(0);
    m_clockSets.clear();
    m_clockRight = true;
}

TFrm_Main *TestTools::openMain()
{
    auto *m = new TFrm_Main;
    QSignalSpy done(m, &TFrm_Main::reloadFinished);
    m->show();
    // wait() counts signals that arrive after it is called, so the reload has to finish from the
    // event loop and not inside show().
    if (!done.wait(10000)) {
        // The window is deleted here because the caller receives nothing that it could delete.
        delete m;
        return nullptr;
    }
    return m;
}

// ---- date texts -------------------------------------------------------------------------------

void TestTools::toolSettingsFromIni_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("calculator");
    // A file without a [Tools] section leaves the values that were set before loading.
    QTest::newRow("none") << QByteArray("[Other]\r\ndbid=1\r\n") << "default.host" << 123 << "";
    QTest::newRow("host") << QByteArray("[Tools]\r\nTimeServer= ntp.example.cn \r\n") << "ntp.example.cn" << 123 << "";
    QTest::newRow("host and port") << QByteArray("[Tools]\r\nTimeServer=10.0.0.5:1123\r\nCalculator=qalculate\r\n")
                                   << "10.0.0.5" << 1123 << "qalculate";
    // Several colons without brackets mean a bare IPv6 address, so "::1" is not split into host
    // and port. The next row shows that a port needs the brackets.
    QTest::newRow("ipv6") << QByteArray("[Tools]\r\nTimeServer=::1\r\n") << "::1" << 123 << "";
    QTest::newRow("ipv6 and port") << QByteArray("[Tools]\r\nTimeServer=[::1]:1123\r\n") << "::1" << 1123 << "";
    // 99999 is above 65535, the highest port. The text is then not split at all: it stays the host
    // and the port remains 123.
    QTest::newRow("bad port kept whole") << QByteArray("[Tools]\r\nTimeServer=time:99999\r\n") << "time:99999" << 123 << "";
}

void TestTools::toolSettingsFromIni()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, calculator);
    // The settings are shared by the whole run, so they are copied here before the test changes
    // them.
    const ToolSettings saved = Tools();
    // The starting values are recognisable, so a key the file does not set can be told from one it
    // sets.
    Tools().TimeServerHost = QStringLiteral("default.host");
    Tools().TimeServerPort = 123;
    Tools().CalculatorProgram.clear();
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("config.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    // Closing writes the buffered bytes out before LoadToolSettings opens the file.
    f.close();
    LoadToolSettings(f.fileName());
    const ToolSettings got = Tools();
    // Restored before the comparisons, because a failing QCOMPARE leaves the function at once.
    Tools() = saved;
    QCOMPARE(got.TimeServerHost, host);
    QCOMPARE(int(got.TimeServerPort), port);
    QCOMPARE(got.CalculatorProgram, calculator);
}

void TestTools::weekdayTexts_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("Sunday") << QDate(2024, 12, 15) << "星期天";
    QTest::newRow("Monday") << QDate(2024, 12, 16) << "星期一";
    QTest::newRow("Wednesday") << QDate(2023, 3, 22) << "星期三";
    QTest::newRow("Saturday") << QDate(2024, 12, 14) << "星期六";
    // An invalid date gives an empty text and not some weekday.
    QTest::newRow("invalid") << QDate() << "";
}

void TestTools::weekdayTexts()
{
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QCOMPARE(WeekdayText(date), text);
}

void TestTools::lunarTexts_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    // The year name follows from the lunar year: 2024 - 4 = 2020, which leaves 0 divided by 10 (甲)
    // and 4 divided by 12 (辰, dragon).
    QTest::newRow("winter month") << QDate(2024, 12, 14) << "甲辰年(龙) 冬月十四";
    // A leap month bears the number of the month before it, marked with 闰. The second month began
    // on 20 February and had 30 days, so its repetition begins on 22 March.
    QTest::newRow("leap month, first day") << QDate(2023, 3, 22) << "癸卯年(兔) 闰二月初一";
    QTest::newRow("the month before it") << QDate(2023, 2, 20) << "癸卯年(兔) 二月初一";
    QTest::newRow("last day of the leap month") << QDate(2023, 4, 19) << "癸卯年(兔) 闰二月廿九";
    QTest::newRow("first day of the table") << QDate(1901, 2, 19) << "辛丑年(牛) 正月初一";
    // The year name changes at the lunar new year and not on 1 January: this day still belongs to
    // 2023.
    QTest::newRow("eve of a new year") << QDate(2024, 2, 9) << "癸卯年(兔) 腊月三十";
    QTest::newRow("new year") << QDate(2024, 2, 10) << "甲辰年(龙) 正月初一";
    QTest::newRow("January, year before") << QDate(2025, 1, 1) << "甲辰年(龙) 腊月初二";
    QTest::newRow("leap eleventh month") << QDate(2033, 12, 22) << "癸丑年(牛) 闰冬月初一";
    // Day 20 is written 二十, although the days after it begin with 廿. Day 10 below is 初十.
    QTest::newRow("day twenty") << QDate(2024, 12, 20) << "甲辰年(龙) 冬月二十";
    QTest::newRow("day ten") << QDate(2024, 12, 10) << "甲辰年(龙) 冬月初十";
    // The range ends with the solar year, in the middle of a lunar year.
    QTest::newRow("last day of the table") << QDate(2099, 12, 31) << "己未年(羊) 冬月二十";
    // 2000 had a 29 February. Counting from 5 February as day 1, the 29th is day 25 and 1 March is
    // day 26; without the leap day the text would be one day short.
    QTest::newRow("leap year after February") << QDate(2000, 3, 1) << "庚辰年(龙) 正月廿六";
    // This row and the next pin the length of one month: day 30 exists and the day after it starts
    // the fourth month.
    QTest::newRow("a month of 30 days") << QDate(2025, 4, 27) << "乙巳年(蛇) 三月三十";
    QTest::newRow("the month after it") << QDate(2025, 4, 28) << "乙巳年(蛇) 四月初一";
}

void TestTools::lunarTexts()
{
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QCOMPARE(LunarDateText(date), text);
}

void TestTools::lunarYears_data()
{
    // The lunar new year and the leap month of telling years of the Chinese calendar.
    QTest::addColumn<QDate>("newYear");
    QTest::addColumn<int>("leapMonth");  // 0: none
    QTest::newRow("1901") << QDate(1901, 2, 19) << 0;
    QTest::newRow("2023") << QDate(2023, 1, 22) << 2;
    QTest::newRow("2024") << QDate(2024, 2, 10) << 0;
    QTest::newRow("2025") << QDate(2025, 1, 29) << 6;
    QTest::newRow("2033") << QDate(2033, 1, 31) << 11;
    QTest::newRow("2099") << QDate(2099, 1, 21) << 2;
}

void TestTools::lunarYears()
{
    QFETCH(QDate, newYear);
    QFETCH(int, leapMonth);
    LunarDate l;
    QVERIFY(LunarFromSolar(newYear.year(), newYear.month(), newYear.day(), l));
    QCOMPARE(l.year, newYear.year());
    QCOMPARE(l.month, 1);
    QCOMPARE(l.day, 1);
    QVERIFY(!l.leap);
    // Walk the lunar year to its last day: the months in order, the leap one after its namesake.
    int leapSeen = 0, lastMonth = 1;
    QDate d = newYear.addDays(1);
    // The loop stops when the lunar year changes or the date leaves the range. In the first case d
    // and l then hold the next new year's day, which the checks after the loop use.
    for (; LunarFromSolar(d.year(), d.month(), d.day(), l) && l.year == newYear.year(); d = d.addDays(1)) {
        if (l.leap)
            leapSeen = l.month;
        // From one day to the next the month stays or goes up by one. A leap month repeats the
        // number before it and so passes as staying.
        QVERIFY(l.month == lastMonth || l.month == lastMonth + 1);
        lastMonth = l.month;
    }
    QCOMPARE(leapSeen, leapMonth);
    // For 2099 the walk runs off the range in the eleventh month, so there is no twelfth month and
    // no next new year to check.
    if (d.year() <= kLunarLastYear) {  // the walk ended at the next new year, not at the range's end
        QCOMPARE(lastMonth, 12);
        QCOMPARE(l.month, 1);
        QCOMPARE(l.day, 1);
    }
}

void TestTools::lunarOutsideTable_data()
{
    QTest::addColumn<QDate>("date");
    // These dates belong to the lunar year 1900; the table begins with 19 February 1901.
    QTest::newRow("1 January 1901") << QDate(1901, 1, 1);
    QTest::newRow("18 February 1901") << QDate(1901, 2, 18);
    QTest::newRow("2100") << QDate(2100, 1, 1);
    QTest::newRow("1900") << QDate(1900, 6, 1);
}

void TestTools::lunarOutsideTable()
{
    QFETCH(QDate, date);
    LunarDate l;
    QVERIFY(!LunarFromSolar(date.year(), date.month(), date.day(), l));
    // Outside the range the text is empty, so nothing false can be displayed.
    QCOMPARE(LunarDateText(date), QString());
}

void TestTools::statusBarShowsTodayTexts()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    const QDate today = QDate::currentDate();
    // The panel joins date, weekday and lunar text with single blanks.
    QCOMPARE(m->StatusPanels[2]->text(), QStringLiteral("今天是：") + today.toString(QStringLiteral("yyyy-MM-dd"))
                                              + QLatin1Char(' ') + WeekdayText(today) + QLatin1Char(' ')
                                              + LunarDateText(today));
    // An empty lunar text would also pass the comparison above, as it would be missing on both
    // sides.
    QVERIFY(!LunarDateText().isEmpty());
}

// ---- clock ------------------------------------------------------------------------------------

void TestTools::ntpTimeStamps()
{
    // The upper 32 bits are seconds since 1900. The 70 years to 1970 have 25567 days, and times
    // 86400 that is 2208988800.
    QCOMPARE(NtpFromUnixMs(0) >> 32, quint64(2208988800ULL));
    // The lower 32 bits are a fraction of a second, so 500 ms is half of 2^32.
    QCOMPARE(NtpFromUnixMs(500) & 0xFFFFFFFFULL, quint64(0x80000000ULL));
    // A millisecond is 4294967.296 units, so cutting off in both directions would turn 1 ms into
    // 0; the conversion has to round. -1500 covers times before 1970, where the seconds must round
    // down: -2 s plus 500 ms.
    for (qint64 ms : {qint64(0), qint64(1), qint64(999), qint64(1734134400123), qint64(-1500)})
        QCOMPARE(UnixMsFromNtp(NtpFromUnixMs(ms)), ms);
}

void TestTools::sntpOffsetFromResponder()
{
    // The responder runs one hour ahead. The offset is what has to be added to the local clock, so
    // it is positive.
    m_sntp->setOffsetMs(3600000);
    const int before = m_sntp->requestCount();
    const SntpResult r = QuerySntp(QStringLiteral("127.0.0.1"), m_sntp->port(), 2000);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Both sides read the same machine's clock, and half a second leaves room for a slow run.
    QVERIFY2(qAbs(r.offsetMs - 3600000) < 500, qPrintable(QString::number(r.offsetMs)));
    QVERIFY(r.delayMs >= 0 && r.delayMs < 500);
    QCOMPARE(m_sntp->requestCount(), before + 1);
    const QByteArray req = m_sntp->lastRequest();
    QCOMPARE(req.size(), 48);
    // The first byte holds the version in bits 3 to 5 and the mode in bits 0 to 2: 4 * 8 + 3 = 35.
    QCOMPARE(int(uchar(req[0])), (4 << 3) | 3);  // version 4, client

    // A local clock two hours ahead gives a negative offset.
    m_sntp->setOffsetMs(0);
    // The last argument replaces the local clock. It is 7200000 ms ahead of the responder, so
    // about that much has to be taken off again.
    const SntpResult behind = QuerySntp(QStringLiteral("127.0.0.1"), m_sntp->port(), 2000,
                                        [] { return QDateTime::currentMSecsSinceEpoch() + 7200000; });
    QVERIFY(behind.ok);
    QVERIFY2(qAbs(behind.offsetMs + 7200000) < 500, qPrintable(QString::number(behind.offsetMs)));
}

void TestTools::sntpFailures_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("no answer") << int(SntpResponder::Mode::Silent);
    QTest::newRow("kiss-o'-death") << int(SntpResponder::Mode::KissOfDeath);
    // An answer must repeat the time stamp of the request. One that does not could be a late reply
    // to an earlier query and is refused.
    QTest::newRow("answer to another request") << int(SntpResponder::Mode::WrongOriginate);
}

void TestTools::sntpFailures()
{
    QFETCH(int, mode);
    m_sntp->setMode(SntpResponder::Mode(mode));
    QElapsedTimer t;
    t.start();
    const SntpResult r = QuerySntp(QStringLiteral("127.0.0.1"), m_sntp->port(), 300);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // With a timeout of 300 ms the query has to give up in good time and not go on waiting for a
    // fitting answer.
    QVERIFY(t.elapsed() < 2000);
}

void TestTools::clockToolSetsClock()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // The responder is 90 seconds behind, so the clock must be set back.
    m_sntp->setOffsetMs(-90000);
    m_server->server().clearRequests();
    MsgBoxCatcher boxes;
    m->RunCommand(QStringLiteral("B_T_Sxdnsj"));
    // The clock is job 3 of the same refresh mechanism that refreshJobs tests with 0 to 2.
    QCOMPARE(m->RefreshFlag, 3);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("刷新成功！"));
    QCOMPARE(m_clockSets.size(), 1);
    QVERIFY2(qAbs(m_clockSets[0] + 90000) < 500, qPrintable(QString::number(m_clockSets[0])));
    // Unlike those jobs, this one talks to the time server and leaves the application server
    // alone.
    QCOMPARE(m_server->server().requests(QStringLiteral("XT_Refresh/")).size(), 0);  // no server request
    QVERIFY(m->isEnabled());
}

void TestTools::clockToolFailures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("host");
    // Here the time arrives but the setter refuses. The user sees the same text as when the time
    // server fails.
    QTest::newRow("no right to set the clock") << int(SntpResponder::Mode::Answer) << false << "127.0.0.1";
    QTest::newRow("no answer") << int(SntpResponder::Mode::Silent) << true << "127.0.0.1";
    QTest::newRow("server refuses") << int(SntpResponder::Mode::KissOfDeath) << true << "127.0.0.1";
    QTest::newRow("no time server set") << int(SntpResponder::Mode::Answer) << true << "";
}

void TestTools::clockToolFailures()
{
    QFETCH(int, mode);
    QFETCH(bool, right);
    QFETCH(QString, host);
    m_sntp->setMode(SntpResponder::Mode(mode));
    m_clockRight = right;
    Tools().TimeServerHost = host;
    // A short timeout keeps the silent row from taking two seconds for each of the two calls.
    Tools().TimeServerTimeoutMs = 300;
    QCOMPARE(SyncClockBySntp(), QStringLiteral("刷新失败！"));
    // The same failure has to come through the general entry point with flag 3.
    QCOMPARE(RequestRefresh(HttpClient(), 3), QStringLiteral("刷新失败！"));
    QVERIFY(m_clockSets.isEmpty());
    // cleanup() does not reset these two settings, so later tests depend on this.
    Tools().TimeServerHost = QStringLiteral("127.0.0.1");
    Tools().TimeServerTimeoutMs = 2000;
}

// ---- refresh jobs -----------------------------------------------------------------------------

void TestTools::refreshJobs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("flag");
    QTest::newRow("刷新视图") << "B_T_Sxst" << 0;
    QTest::newRow("刷新主键值") << "B_T_Sxzjz" << 1;
    QTest::newRow("刷新首拼码") << "B_T_Sxspm" << 2;
}

void TestTools::refreshJobs()
{
    QFETCH(QString, command);
    QFETCH(int, flag);
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // Drops the requests made by login and window loading, so that the count below concerns the
    // command alone.
    m_server->server().clearRequests();
    MsgBoxCatcher boxes;
    m->RunCommand(command);
    QCOMPARE(m->RefreshFlag, flag);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
    QCOMPARE(boxes.last(), QStringLiteral("刷新成功！"));
    const auto sent = m_server->server().requests(QStringLiteral("XT_Refresh/"));
    QCOMPARE(sent.size(), 1);
    // The body is compared byte for byte, which also fixes the order of keys, the missing blanks,
    // and loginflag as text next to numeric ids.
    QCOMPARE(sent[0].body, QByteArray(R"({"loginflag":"0","accountid":1,"opid":1,"refreshflag":)")
                               + QByteArray::number(flag) + "}");
    // The box can be caught before the command has finished tidying up, so the end of the input
    // block is polled for.
    QTRY_VERIFY(!IsInputBlocked(m.get()));
}

void TestTools::refreshRunsBehindWaitWindow()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // The server takes the request but holds back its answer, which freezes the job in the middle
    // so that the waiting state can be examined.
    m_server->server().setFault(QStringLiteral("XT_Refresh/"), TestServer::Fault::held());
    MsgBoxCatcher boxes;
    m->RunCommand(QStringLiteral("B_T_Sxst"));  // returns at once: the request runs on a worker
    QTRY_COMPARE(m_server->server().heldCount(), 1);
    QTRY_VERIFY(IsInputBlocked(m.get()));
    QVERIFY(Frm_WaitLoading1 && Frm_WaitLoading1->isVisible());
    QCOMPARE(Frm_WaitLoading1->LB_Content->text(), QStringLiteral("正在刷新，请稍候......"));
    // No result may be announced before the answer has come.
    QCOMPARE(boxes.count(), 0);
    m_server->server().releaseHeld();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("刷新成功！"));
    QVERIFY(m->isEnabled());
    QVERIFY(!Frm_WaitLoading1->isVisible());
}

void TestTools::refreshFailures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("text");
    QTest::newRow("server message") << QByteArray(R"({"result":[{"msg":"\u89c6\u56fe\u5237\u65b0\u51fa\u9519"}]})")
                                    << false << "视图刷新出错";
    // A missing msg counts as a failure, unlike an empty one, which is how the server reports
    // success.
    QTest::newRow("no msg") << QByteArray(R"({"result":[{"other":""}]})") << false << "刷新失败！";
    // Here msg is empty but result is an object and not an array, so the answer does not count as
    // success.
    QTest::newRow("not the envelope") << QByteArray(R"({"result":{"msg":""}})") << false << "刷新失败！";
    QTest::newRow("garbage") << QByteArray("<html>") << false << "刷新失败！";
    QTest::newRow("connection dropped") << QByteArray() << true << "刷新失败！";
}

void TestTools::refreshFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, text);
    // The fault covers the refresh address, so login and loading the window below still work. It
    // also stays in place for both refresh requests of this test.
    m_server->server().setFault(QStringLiteral("XT_Refresh/"),
                                drop ? TestServer::Fault::drop() : TestServer::Fault::raw(reply));
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    // Called directly first, which checks the text without window, worker or message box.
    QCOMPARE(RequestRefresh(HttpClient(), 1), text);
    // Through the window: the same text, and the window is usable again.
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    MsgBoxCatcher boxes;
    m->RunCommand(QStringLiteral("B_T_Sxzjz"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), text);
    QTRY_VERIFY(!IsInputBlocked(m.get()));
}

// ---- backup -----------------------------------------------------------------------------------

void TestTools::backupFileNamePart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part");
    // The path comes from the server, which may run another system, so both separators are cut
    // whatever the client runs on.
    QTest::newRow("Windows path") << R"(D:\OrvelSrv\Backup\Orvel_1.bak)" << "Orvel_1.bak";
    QTest::newRow("slashes") << "/srv/backup/a.bak" << "a.bak";
    QTest::newRow("plain") << "a.bak" << "a.bak";
    QTest::newRow("empty") << "" << "";
}

void TestTools::backupFileNamePart()
{
    QFETCH(QString, name);
    QFETCH(QString, part);
    QCOMPARE(BackupFileNamePart(name), part);
}

void TestTools::backupWithDownload()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    m_server->server().clearRequests();
    // The server's fixed time goes into the file name: 2024-12-14 09:30:00 becomes 20241214093000.
    m_server->server().setNow(QDateTime(QDate(2024, 12, 14), QTime(9, 30, 0)));
    const QString target = m_dir.filePath(QStringLiteral("local.bak"));
    QFile::remove(target);
    {
        QFile old(target);  // an existing file is replaced
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    MsgBoxCatcher boxes;
    // Answers the question whether to download. It is queued before the command because the box
    // opens while the command is being handled.
    boxes.queueAnswer(QMessageBox::Yes);
    bool chosen = false;
    QString proposed;
    onNextModal<QFileDialog>([&](QFileDialog *d) {
        // This is the object name inside Qt's own file dialog, so the test needs that dialog and
        // not the platform's native one.
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        // Read before the test overwrites the field, to see which name the window proposes.
        proposed = edit->text();
        d->setDirectory(m_dir.path());
        edit->setText(target);
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // possible, and being virtual it still runs the file dialog's version.
        static_cast<QDialog *>(d)->accept();
    }, &chosen);
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    // Two boxes come in all: the question after the backup and the result after the download.
    QVERIFY(boxes.waitFor(2));
    QVERIFY(chosen);
    const QString name = QStringLiteral("Orvel_1_20241214093000.bak");
    QCOMPARE(proposed, name);
    QCOMPARE(boxes.titles[0], QStringLiteral("询问"));
    QCOMPARE(boxes.texts[0], QStringLiteral("备份成功！已备份到服务器电脑上：") + name
                                 + QStringLiteral("\r\n\r\n\r\n是否将该备份文件下载到本机电脑上？"));
    QCOMPARE(boxes.texts[1], QStringLiteral("下载成功！已下载到本机电脑上：") + target);
    QCOMPARE(m->BackupFileName, name);
    QCOMPARE(m->BackupSavePath, target);
    const auto bak = m_server->server().requests(QStringLiteral("XT_BakMyData/"));
    QCOMPARE(bak.size(), 1);
    QCOMPARE(bak[0].body, QByteArray(R"({"loginflag":"0","accountid":1,"opid":1,"op":"\u7CFB\u7EDF\u7BA1\u7406\u5458"})"));
    const auto get = m_server->server().requests(QStringLiteral("AA_GetFile/"));
    QCOMPARE(get.size(), 1);
    // The download asks for the file by the name the backup returned, without a path.
    QCOMPARE(get[0].body, QByteArray(R"({"loginflag":"0","accountid":1,"opid":1,"fileflag":"0","fileuid":")") + name.toLatin1()
                              + "\"}");
    QFile server(m_server->server().dbDir() + QStringLiteral("/backup/") + name);
    QVERIFY(server.open(QIODevice::ReadOnly));
    QFile local(target);
    QVERIFY(local.open(QIODevice::ReadOnly));
    const QByteArray bytes = local.readAll();
    // An SQLite file starts with 16 bytes that include a closing zero, hence the explicit length.
    QVERIFY(bytes.startsWith(QByteArray("SQLite format 3\0", 16)));
    // Equality with the server's copy also proves that nothing of the old file's contents is left.
    QCOMPARE(bytes, server.readAll());
    QTRY_VERIFY(!IsInputBlocked(m.get()));
    // cleanup() does not touch the server's time, so it is released here for the tests that
    // follow.
    m_server->server().setNow(QDateTime());
}

void TestTools::backupAdministratorDeclines()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    m_server->server().clearRequests();
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    QVERIFY(boxes.waitFor(1));
    QVERIFY(boxes.last().startsWith(QStringLiteral("备份成功！已备份到服务器电脑上：Orvel_1_")));
    // Waits 300 ms for a second box that must not come: after No there is nothing more to report.
    QVERIFY(!boxes.waitFor(2, 300));
    QVERIFY(!qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_GetFile/")).size(), 0);
}

void TestTools::backupSaveDialogCancelled()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    m_server->server().clearRequests();
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    bool seen = false;
    onNextModal<QFileDialog>([](QFileDialog *d) { d->reject(); }, &seen);
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    QVERIFY(boxes.waitFor(1));
    // The file dialog opens after the question has been answered, so its appearance is polled for.
    QTRY_VERIFY(seen);
    QVERIFY(!boxes.waitFor(2, 300));  // no message
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_GetFile/")).size(), 0);
}

void TestTools::backupOperatorNotAsked()
{
    // The right is given before the login, and the row is deleted at the end so that later tests
    // find the database as it was.
    QVERIFY(m_server->server().exec(1, QStringLiteral("INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (2, '0103403')")));
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    // Makes sure the test means something: an administrator would be asked about the download.
    QVERIFY(!Session().RightName.contains(QStringLiteral("管理员权限")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    MsgBoxCatcher boxes;
    // No answer is queued, because this user should get a plain notice and not a question.
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
    QVERIFY(boxes.last().startsWith(QStringLiteral("备份成功！已备份到服务器电脑上：Orvel_1_")));
    QVERIFY(!boxes.last().contains(QStringLiteral("是否")));
    QVERIFY(m_server->server().exec(1, QStringLiteral("DELETE FROM xt_authoritydetail WHERE staffid=2 AND tablecode='0103403'")));
}

void TestTools::backupFailures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("text");
    // The answer contains both an error text and a file name. The error must win, and no download
    // may be offered.
    QTest::newRow("server message") << QByteArray(R"({"result":[{"msg":"\u78c1\u76d8\u5df2\u6ee1","backfile":"x.bak"}]})")
                                    << false << "磁盘已满";
    // A file name without msg is no proof of success.
    QTest::newRow("no msg") << QByteArray(R"({"result":[{"backfile":"x.bak"}]})") << false << "备份失败！";
    QTest::newRow("garbage") << QByteArray("{") << false << "备份失败！";
    QTest::newRow("connection dropped") << QByteArray() << true << "备份失败！";
}

void TestTools::backupFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, text);
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // Set after the window has loaded; the fault concerns the backup request alone.
    m_server->server().setFault(QStringLiteral("XT_BakMyData/"),
                                drop ? TestServer::Fault::drop() : TestServer::Fault::raw(reply));
    m_server->server().clearRequests();
    MsgBoxCatcher boxes;
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
    QCOMPARE(boxes.last(), text);
    QVERIFY(!boxes.waitFor(2, 200));
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_GetFile/")).size(), 0);
    QTRY_VERIFY(!IsInputBlocked(m.get()));
}

void TestTools::backupWithoutFileName()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // An empty msg means success, but the file name is missing from the answer.
    m_server->server().setFault(QStringLiteral("XT_BakMyData/"),
                                TestServer::Fault::raw(R"({"result":[{"msg":""}]})"));
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("备份成功！已备份到服务器电脑上：\r\n\r\n\r\n是否将该备份文件下载到本机电脑上？"));
    // The next one keeps the previous name.
    m->BackupFileName = QStringLiteral("earlier.bak");
    // This second backup shows that an answer without a name leaves BackupFileName as it was.
    boxes.queueAnswer(QMessageBox::No);
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    // The catcher goes on counting from the first backup, so the second box brings the count to 2.
    QVERIFY(boxes.waitFor(2));
    QVERIFY(boxes.last().startsWith(QStringLiteral("备份成功！已备份到服务器电脑上：earlier.bak\r\n")));
    QCOMPARE(m->BackupFileName, QStringLiteral("earlier.bak"));
}

void TestTools::downloadFailureWritesNothing()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    const QString target = m_dir.filePath(QStringLiteral("missing.bak"));
    // Removes a file of that name, so that its existence afterwards can come from the download
    // alone.
    QFile::remove(target);
    HttpClient http;
    // The first failure comes from the server itself, which has no such file; the next two are
    // forced.
    QCOMPARE(DownloadBackupFile(http, QStringLiteral("no-such-backup.bak"), target), QStringLiteral("下载文件失败！"));
    QVERIFY(!QFile::exists(target));
    m_server->server().setFault(QStringLiteral("AA_GetFile/"), TestServer::Fault::raw(R"({"result":[{"other":""}]})"));
    QCOMPARE(DownloadBackupFile(http, QStringLiteral("x.bak"), target), QStringLiteral("下载文件失败！"));
    m_server->server().setFault(QStringLiteral("AA_GetFile/"), TestServer::Fault::drop());
    QCOMPARE(DownloadBackupFile(http, QStringLiteral("x.bak"), target), QStringLiteral("下载文件失败！"));
    // The target must not be created before usable content has arrived, otherwise a failed
    // download would leave an empty or broken backup.
    QVERIFY(!QFile::exists(target));

    // Through the window: the failure text after the dialog.
    m_server->server().setFault(QStringLiteral("AA_GetFile/"), TestServer::Fault::raw(R"({"result":[{"filecontent":""}]})"));
    // The fault just set sends an empty filecontent, which counts as a failure and not as an empty
    // file. The backup request is unaffected, so the question and the file dialog still appear.
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    onNextModal<QFileDialog>([&](QFileDialog *d) {
        d->setDirectory(m_dir.path());
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
        static_cast<QDialog *>(d)->accept();
    });
    m->RunCommand(QStringLiteral("B_T_Bfsj"));
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("下载文件失败！"));
    QVERIFY(!QFile::exists(target));
}

// ---- idle lock --------------------------------------------------------------------------------

void TestTools::idleLock()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    QVERIFY(m->LockTM->isActive());
    QCOMPARE(m->LockTM->interval(), 10000);
    // One minute, so the lock is due at 60 whole seconds without input.
    Session().LeaveMin = 1;
    g_tick = 1000000;
    // Shift counts as input without triggering anything in the window. It starts the count at tick
    // 1000000.
    QTest::keyClick(m.get(), Qt::Key_Shift);  // input to this client
    // 59999 ms are 59 whole seconds, one short of the limit.
    g_tick += 59999;
    // The handler is called directly, so the test need not wait ten seconds for the timer.
    m->LockTMTimer();
    QVERIFY(!QApplication::activeModalWidget());
    // A mouse move starts the count again.
    QTest::mouseMove(m->StatusPanels[3]);
    g_tick += 30000;
    m->LockTMTimer();
    QVERIFY(!QApplication::activeModalWidget());
    // Together 60000 ms since the mouse move: the limit is reached exactly. Before the move
    // counted, the previous check would have locked already.
    g_tick += 30000;
    bool locked = false;
    bool timersOff = false;
    onNextModal<TFrm_Clt_LoginUser>([&](TFrm_Clt_LoginUser *d) {
        QCOMPARE(d->LoginMode, 3);
        // Both timers must rest while the lock dialog is open, or the lock could be triggered
        // again behind it.
        timersOff = !m->LockTM->isActive() && !m->MailTM->isActive();
        typeText(d->MaskEdit1, QStringLiteral("123"));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    }, &locked);
    // Created before the lock, because unlocking reloads the window and the signal may come while
    // the dialog is still being waited for.
    QSignalSpy reloaded(m.get(), &TFrm_Main::reloadFinished);
    // The timer's tick, at once.
    m->LockTM->setInterval(0);
    // The event loop runs in here, so the timer fires, the lock dialog opens and the handler above
    // enters the password.
    QTRY_VERIFY(locked);
    m->LockTM->setInterval(10000);
    QVERIFY(locked);
    QVERIFY(timersOff);
    // The count is asked first because wait() does not see a signal that has already come.
    QVERIFY(reloaded.count() > 0 || reloaded.wait(10000));
    QVERIFY(m->LockTM->isActive());
    QVERIFY(m->MailTM->isActive());
    // LeaveMin belongs to the shared session; left at 1 it could lock the windows of later tests.
    Session().LeaveMin = 0;
}

void TestTools::idleLockOff()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // minutes, then ms idle: off, and a count whose seconds pass 32 bits (71582789 x 60 wraps to 44)
    for (const auto &[minutes, idleMs] : {std::pair{0, 4000000000U}, std::pair{-5, 4000000000U},
                                          std::pair{71582789, 50000U}}) {
        Session().LeaveMin = minutes;
        g_tick = 0;
        // Takes tick 0 as the last input, so idleMs is exactly the idle time. In the last case 50
        // idle seconds would exceed a limit that had wrapped to 44.
        NoteUserInput();
        g_tick = idleMs;
        bool locked = false;  // a lock dialog that opens is refused, so a fault fails here
        onNextModal<TFrm_Clt_LoginUser>([](TFrm_Clt_LoginUser *d) { d->reject(); }, &locked, 0);
        m->LockTMTimer();
        QTest::qWait(30);  // the watcher ends
        QVERIFY2(!locked, qPrintable(QString::number(minutes)));
        QVERIFY(!QApplication::activeModalWidget());
    }
    Session().LeaveMin = 0;
    // A limit of 0 turns off the locking but not the timer.
    QVERIFY(m->LockTM->isActive());
}

void TestTools::idleTickWraps()
{
    // The last input is 0x1000 ticks before the 32-bit counter returns to zero.
    g_tick = 0xFFFFF000U;
    NoteUserInput();
    g_tick = 0x00010000U;  // the counter went round
    // The unsigned difference stays right across the wrap: 0x1000 + 0x10000 = 69632 ms, which
    // gives 69 whole seconds.
    QCOMPARE(IdleSeconds(), (0x1000U + 0x10000U) / 1000U);
    g_tick = 0xFFFFF000U + 999U;
    // 999 ms do not make a second; the result is cut and not rounded.
    QCOMPARE(IdleSeconds(), 0U);
}

void TestTools::f12Locks()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    m->activateWindow();
    // The key press is meant for the active window, so the test waits until it is.
    QVERIFY(QTest::qWaitForWindowActive(m.get()));
    bool locked = false;
    onNextModal<TFrm_Clt_LoginUser>([&](TFrm_Clt_LoginUser *d) {
        // Mode 3 is the same lock dialog that the idle timer opens.
        QCOMPARE(d->LoginMode, 3);
        d->reject();
    }, &locked);
    QTest::keyClick(m.get(), Qt::Key_F12);
    QTRY_VERIFY(locked);
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

// ---- install folder and calculator ------------------------------------------------------------

void TestTools::installFolderOpens()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // Takes over the opening of file URLs, so no file manager starts and the address ends up in
    // m_opened.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    m_opened.clear();
    m->RunCommand(QStringLiteral("B_T_Azml"));
    QCOMPARE(m_opened, QUrl::fromLocalFile(m_dir.path()));
    // Cleared so that the second check cannot pass on the result of the first.
    m_opened.clear();
    // A click on this status panel has to open the same folder as the command.
    QTest::mouseClick(m->StatusPanels[1], Qt::LeftButton);
    QCOMPARE(m_opened, QUrl::fromLocalFile(m_dir.path()));
    // The handler refers to this object and would otherwise stay registered for the rest of the
    // run.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestTools::calculator()
{
    const QString marker = m_dir.filePath(QStringLiteral("calc-started"));
    const QString script = m_dir.filePath(QStringLiteral("fake-calc"));
    {
        // The inner block closes the script before it is started, since Linux refuses to run a
        // file that is still open for writing.
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script leaves a file behind as proof that it ran. The single quotes keep a path with
        // blanks in one piece.
        f.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    }
    // A newly written file is not executable, so the owner's right to run it is added.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Tools().CalculatorProgram = script;
    QCOMPARE(CalculatorProgramPath(), script);
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    m->RunCommand(QStringLiteral("B_T_Jsq"));
    // The program runs as a process of its own, so its file can appear some time after the command
    // has returned.
    QTRY_VERIFY(QFile::exists(marker));

    // A configured program that does not exist has to lead to a message and not to silence.
    Tools().CalculatorProgram = m_dir.filePath(QStringLiteral("no-such-calculator"));
    MsgBoxCatcher boxes;
    m->RunCommand(QStringLiteral("B_T_Jsq"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("未找到计算器程序！"));
    // Clears the shared setting, which would otherwise keep pointing into the temporary folder.
    Tools().CalculatorProgram.clear();
}

QTEST_MAIN(TestTools)
#include "tst_tools.moc"
