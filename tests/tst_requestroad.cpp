// The request road as the windows use it: commands on pool workers over kept-alive connections,
// against the test server when it closes idle connections, restarts, drops or stalls a request.
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"
#include "probeitems.h"
#include "testserver.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

const QString kPack = QStringLiteral("AA_GetPackData/");
const QString kInsert = QStringLiteral("AA_Insert1/");

struct Read {
    int rows = -1;  // -1: no table
    QString error;
};

Read readItems(const HttpClient &client, int upTo = 45)
{
    MemTable table;
    PageInfo page;
    LoadPage(table, client, 0, QStringLiteral("probe_item"), QStringLiteral("*"), QStringLiteral("itemid asc"), 1,
             QStringLiteral("itemid<=%1").arg(upTo), &page);
    return {table.isOpen() ? table.rowCount() : -1, page.error};
}

QString insertItem(const HttpClient &client, const QString &name)
{
    MemTable table;
    return InsertRecord({.reload = 0, .tbname = QStringLiteral("probe_item"), .fldname = QStringLiteral("name,qty"),
                         .fldcontent = QStringLiteral("'%1',1").arg(name),
                         .condition = QStringLiteral("name='%1'").arg(name), .repeat = QStringLiteral("名称"),
                         .tbid = QStringLiteral("itemid"), .view = QStringLiteral("probe_item")}, table, client);
}

// Runs fn on a pool worker, as a window does, and waits for it with the event loop running.
bool onWorker(const std::function<void()> &fn)
{
    QObject owner;
    startWorker(&owner, fn);
    return waitForWorkers(&owner, 30000);
}

// Runs fn on a thread of its own: its request goes over a connection of its own.
void onOwnThread(const std::function<void()> &fn)
{
    std::thread t(fn);
    t.join();
}

}  // namespace

class TestRequestRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void workersShareKeptAliveConnection();
    void idleClosedConnectionIsReplaced();
    void serverRestartBetweenRequests();
    void failureOnReusedConnection_data();
    void failureOnReusedConnection();
    void concurrentWorkersNeverQueue();
    void burstOfReadsKeepsItsConnections();

private:
    void restartWith(const HttpLimits &limits);
    bool readsAtOnce(const HttpClient &client, int count);
    int requests(const QString &command) const { return int(m_server.requests(command).size()); }

    TestServer m_server;
    int m_account = 0;
};

void TestRequestRoad::initTestCase()
{
    QString error;
    m_account = StartWithProbeItems(m_server, &error);
    QVERIFY2(m_account > 0, qPrintable(error));
}

// Every case starts with no connection open: the server closes those of the case before.
void TestRequestRoad::init()
{
    restartWith(HttpLimits());
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server.baseUrl();
    s.AccountId = m_account;
    s.OperatorId = 7;
}

void TestRequestRoad::cleanupTestCase()
{
    m_server.stop();
}

void TestRequestRoad::restartWith(const HttpLimits &limits)
{
    m_server.stop();
    m_server.setLimits(limits);
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.clearFaults();
    m_server.clearRequests();
    QCOMPARE(m_server.connectionCount(), 0);
}

// Reads one after the other, each on a worker, all go over the one connection the first opened.
void TestRequestRoad::workersShareKeptAliveConnection()
{
    const HttpClient client;
    for (int i = 0; i < 6; ++i) {
        Read r;
        QVERIFY(onWorker([&] { r = readItems(client, 40 + i); }));
        QCOMPARE(r.error, QString());
        QCOMPARE(r.rows, 40 + i);
    }
    QString saved = QStringLiteral("x");
    QVERIFY(onWorker([&] { saved = insertItem(client, QStringLiteral("保持连接")); }));
    QCOMPARE(saved, QString());
    QCOMPARE(requests(kPack), 6);
    QCOMPARE(m_server.connectionCount(), 1);
}

// A server that closes connections idle for 500 ms: the next read and the next save open a new
// one and go through, each sent once.
void TestRequestRoad::idleClosedConnectionIsReplaced()
{
    HttpLimits limits;
    limits.headTimeoutMs = 500;
    restartWith(limits);
    const HttpClient client;
    Read first, second;
    QString saved = QStringLiteral("x");
    QVERIFY(onWorker([&] { first = readItems(client); }));
    QCOMPARE(first.error, QString());
    QCOMPARE(first.rows, 45);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.connectionCount(), 0, 10000);
    QVERIFY(onWorker([&] { second = readItems(client, 12); }));
    QCOMPARE(second.error, QString());
    QCOMPARE(second.rows, 12);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.connectionCount(), 0, 10000);
    QVERIFY(onWorker([&] { saved = insertItem(client, QStringLiteral("空闲关闭")); }));
    QCOMPARE(saved, QString());
    QCOMPARE(requests(kPack), 2);
    QCOMPARE(requests(kInsert), 1);
    QCOMPARE(m_server.scalar(m_account, QStringLiteral("SELECT COUNT(*) FROM probe_item WHERE name='空闲关闭'")).toInt(), 1);
}

// The server stops and comes back on the same port between two requests of the same worker
// thread; while it is down a save fails with the failure text and nothing is sent twice.
void TestRequestRoad::serverRestartBetweenRequests()
{
    const HttpClient client;
    Read before, down, after;
    QString saveDown = QStringLiteral("x"), saveAfter = QStringLiteral("x");
    QVERIFY(onWorker([&] { before = readItems(client); }));
    QCOMPARE(before.rows, 45);
    m_server.stop();
    QVERIFY(onWorker([&] {
        down = readItems(client);
        saveDown = insertItem(client, QStringLiteral("重启"));
    }));
    QCOMPARE(down.rows, -1);
    QVERIFY(!down.error.isEmpty());
    QCOMPARE(saveDown, QStringLiteral("保存失败！"));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(onWorker([&] {
        after = readItems(client, 30);
        saveAfter = insertItem(client, QStringLiteral("重启"));
    }));
    QCOMPARE(after.error, QString());
    QCOMPARE(after.rows, 30);
    QCOMPARE(saveAfter, QString());
    QCOMPARE(requests(kInsert), 1);
    QCOMPARE(m_server.scalar(m_account, QStringLiteral("SELECT COUNT(*) FROM probe_item WHERE name='重启'")).toInt(), 1);
}

// A request that fails on a kept-alive connection gives the text it gives on a connection of its
// own, is sent once, and leaves nothing behind: the next read on the same thread gets its own
// reply, not the late one of the failed request.
void TestRequestRoad::failureOnReusedConnection_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("fault");  // 0 drop, 1 drop after the save, 2 reply after 2.5 s
    QTest::addColumn<QString>("text");
    QTest::newRow("read dropped") << kPack << 0 << QStringLiteral("Empty reply from server");
    QTest::newRow("read past the time-out") << kPack << 2 << QStringLiteral("no reply within 300 ms");
    QTest::newRow("save dropped after it was made") << kInsert << 1 << QStringLiteral("保存失败！");
    QTest::newRow("save past the time-out") << kInsert << 2 << QStringLiteral("保存失败！");
}

void TestRequestRoad::failureOnReusedConnection()
{
    QFETCH(QString, command);
    QFETCH(int, fault);
    QFETCH(QString, text);
    const TestServer::Fault f = fault == 0 ? TestServer::Fault::drop()
        : fault == 1                       ? TestServer::Fault::drop().committed()
                                           : TestServer::Fault::delay(2500);
    HttpClient client;
    client.responseTimeoutMs = 300;
    const QString tag = QLatin1String(QTest::currentDataTag());
    std::atomic<int> name{0};
    auto failing = [&] {
        m_server.setFault(command, f);
        const QString got = command == kPack ? readItems(client).error
                                             : insertItem(client, QStringLiteral("%1-%2").arg(tag).arg(++name));
        m_server.clearFault(command);
        return got;
    };

    QString own;
    onOwnThread([&] { own = failing(); });
    QCOMPARE(own, text);
    QCOMPARE(requests(command), 1);

    m_server.clearRequests();
    Read warm, next;
    QString reused;
    QVERIFY(onWorker([&] {
        warm = readItems(client);
        reused = failing();
        QThread::msleep(fault == 2 ? 2000 : 200);  // a late reply would be waiting on a connection kept open
        next = readItems(client, 7);
    }));
    QCOMPARE(warm.rows, 45);
    QCOMPARE(reused, text);
    QCOMPARE(next.error, QString());
    QCOMPARE(next.rows, 7);
    QCOMPARE(requests(command), command == kPack ? 3 : 1);
    if (command == kInsert) {
        QTRY_COMPARE_WITH_TIMEOUT(
            m_server.scalar(m_account, QStringLiteral("SELECT COUNT(*) FROM probe_item WHERE name='%1-2'").arg(tag))
                .toInt(),
            1, 5000);
    }
}

// count reads on workers at once: all of them held by the server at the same time, then let go;
// true when every one was held and came back whole.
bool TestRequestRoad::readsAtOnce(const HttpClient &client, int count)
{
    m_server.setFault(kPack, TestServer::Fault::held());
    QObject owner;
    std::atomic<int> good{0};
    for (int i = 0; i < count; ++i)
        startWorker(&owner, [&] {
            if (readItems(client).rows == 45)
                ++good;
        });
    const bool allHeld = m_server.waitForHeld(count, 10000);
    m_server.clearFaults();
    m_server.releaseHeld();
    return waitForWorkers(&owner, 30000) && allHeld && good.load() == count;
}

// Workers that wait on the server at the same time each run at once on a thread of their own.
void TestRequestRoad::concurrentWorkersNeverQueue()
{
    const HttpClient client;
    QVERIFY(readsAtOnce(client, 9));
}

// A window's reads at once (six, as the product list's page, tree, lower tab and picture lanes)
// leave their threads and connections for the next opening: it opens none.
void TestRequestRoad::burstOfReadsKeepsItsConnections()
{
    const HttpClient client;
    constexpr int kBurst = 6;
    QVERIFY(readsAtOnce(client, kBurst));
    const int opened = m_server.acceptedCount();
    QVERIFY(opened >= kBurst);
    QVERIFY(readsAtOnce(client, kBurst));
    QVERIFY(readsAtOnce(client, kBurst));
    QCOMPARE(m_server.acceptedCount(), opened);
    QCOMPARE(requests(kPack), 3 * kBurst);
}

QTEST_MAIN(TestRequestRoad)
#include "tst_requestroad.moc"
