// LoadPage over loopback, the whole road (post, reply, envelope, decode, table ready), against its
// floor timed in turn in every iteration: a bare libcurl fetch of the same reply bytes on a
// kept-alive connection into a buffer reserved from Content-Length. The test server sends a reply
// it prepared once, so its own work is in neither figure. Ratio per size (1k to 300k rows): goal <= 1.5.

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/json.h"
#include "platform/payload.h"
#include "platform/worker.h"
#include "testserver.h"

#include "barefetch.h"
#include "benchsupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace {

const QString kPack = QStringLiteral("AA_GetPackData/");

struct Fixture {
    TestServer server;
    int account = 0;
    struct Case {
        QByteArray requestBody;
        QByteArray reply;
        QByteArray payload;  // the reply's datacontent
    };
    std::map<int, Case> cases;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        account = server.scalar(0, QStringLiteral("SELECT MIN(sysinfoid) FROM xt_sysinfo")).toInt();
        QString error;
        const bool made =
            server.exec(account,
                        QStringLiteral("CREATE TABLE bench_rows (rowid_ INTEGER PRIMARY KEY, tablecode TEXT, name TEXT, "
                                       "goodsmodal TEXT, qty DECIMAL(18,4), price REAL, billdate DATE, useflag BOOLEAN, "
                                       "remark TEXT)"),
                        &error)
            && server.exec(account,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300000) "
                                          "INSERT INTO bench_rows SELECT i, 'P' || printf('%06d', i), '产品名称' || i, "
                                          "'型号-' || (i % 97), (i % 1000) * 1.25, i * 0.37, "
                                          "date('2024-01-01', '+' || (i % 365) || ' day'), i % 2, "
                                          "CASE WHEN i % 3 = 0 THEN NULL ELSE '备注 remark ' || i END FROM n"),
                           &error);
        if (!made) {
            std::fprintf(stderr, "bench table: %s\n", qPrintable(error));
            std::exit(1);
        }
        Session().ServerBaseUrl = server.baseUrl();
        Session().AccountId = account;
        Session().OperatorId = 1;
    }

    static QString condition(int rows) { return QStringLiteral("rowid_<=%1").arg(rows); }

    const Case &get(int rows)
    {
        auto it = cases.find(rows);
        if (it != cases.end())
            return it->second;
        Case c;
        JsonObject request = RequestHead();
        request.addNumber(u"flag", 0)
            .addText(u"tablename", u"bench_rows")
            .addText(u"fldname", u"*")
            .addText(u"sort", u"rowid_ asc")
            .addNumber(u"curpage", 1)
            .addText(u"condition", condition(rows));
        c.requestBody = request.toJson();
        HttpClient slow;
        slow.responseTimeoutMs = HttpClient::kLongResponseTimeoutMs;
        const HttpClient::Result r = slow.post(server.baseUrl() + kPack, c.requestBody);
        c.reply = r.body;
        JsonDocument doc;
        if (!r.ok || !doc.parse(c.reply)) {
            std::fprintf(stderr, "no reply for %d rows\n", rows);
            std::exit(1);
        }
        const std::string_view p = doc.root().at(0).at(0).member("datacontent").utf8();
        c.payload = QByteArray(p.data(), qsizetype(p.size()));
        return cases.emplace(rows, std::move(c)).first->second;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool roadOnce(const HttpClient &client, int rows)
{
    MemTable table;
    PageInfo page;
    LoadPage(table, client, 0, QStringLiteral("bench_rows"), QStringLiteral("*"), QStringLiteral("rowid_ asc"), 1,
             Fixture::condition(rows), &page);
    return table.rowCount() == rows;
}

// The subject (true when its table came whole) against the bare fetch of the same reply, timed in
// turn in every iteration after a warm-up of both; the server sends the case's prepared reply.
void againstFloor(benchmark::State &state, const Fixture::Case &c, bench::BareFetch &fetch,
                  const std::function<bool()> &subject)
{
    Fixture &f = fixture();
    f.server.setFault(kPack, TestServer::Fault::raw(c.reply));
    const QString url = f.server.baseUrl() + kPack;
    // warm-up: the connection, parsers and the allocator's first growth
    if (fetch.post(url, c.requestBody).size() != c.reply.size() || !subject()) {
        state.SkipWithError("no table");
        f.server.clearFault(kPack);
        return;
    }
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        qsizetype got = 0;
        bool roadOk = false;
        const double floor = bench::timed([&] { got = fetch.post(url, c.requestBody).size(); });
        const double road = bench::timed([&] { roadOk = subject(); });
        if (got != c.reply.size() || !roadOk) {
            state.SkipWithError(roadOk ? "reply size differs" : "wrong row count");
            break;
        }
        pair.add(floor, road);
        state.SetIterationTime(road);
    }
    f.server.clearFault(kPack);
    pair.finish();
}

void BM_LoadPage(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const Fixture::Case &c = fixture().get(rows);
    const HttpClient client;
    bench::BareFetch fetch;
    againstFloor(state, c, fetch, [&] { return roadOnce(client, rows); });
    state.counters["reply_MB"] = double(c.reply.size()) / 1e6;
    state.counters["floor_reconnects"] = double(fetch.reconnects());
}
BENCHMARK(BM_LoadPage)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)
    ->MinTime(0.3)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b); });

// A small read as a window makes it: a worker posts the command, loads the page and hands the
// table to the GUI thread, which waits with its event loop running. Floor: the bare kept-alive
// fetch of the same reply. Goal <= 1.5. Own thread: each read on a new thread with a new
// connection, as every worker ran before the pool.
void BM_SmallRead(benchmark::State &state, bool ownThread)
{
    const int rows = int(state.range(0));
    const Fixture::Case &c = fixture().get(rows);
    const auto client = std::make_shared<HttpClient>();
    bench::BareFetch fetch;
    QObject owner;
    auto road = [&] {
        int got = -1;
        auto read = [client, rows, &got] {
            auto table = std::make_shared<MemTable>();
            PageInfo page;
            LoadPage(*table, *client, 0, QStringLiteral("bench_rows"), QStringLiteral("*"),
                     QStringLiteral("rowid_ asc"), 1, Fixture::condition(rows), &page);
            onMain([&got, table] { got = table->rowCount(); });
        };
        if (ownThread) {
            QThread *thread = QThread::create(read);
            QEventLoop loop;
            QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
            thread->start();
            loop.exec();
            thread->wait();
            delete thread;
        } else {
            startWorker(&owner, read);
            waitForWorkers(&owner, 60000);
        }
        return got == rows;
    };
    againstFloor(state, c, fetch, road);
    state.counters["reply_kB"] = double(c.reply.size()) / 1e3;
}
BENCHMARK_CAPTURE(BM_SmallRead, own_thread, true)
    ->Arg(1)->Arg(20)
    ->MinTime(0.3)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b); });
BENCHMARK_CAPTURE(BM_SmallRead, pool, false)
    ->Arg(1)->Arg(20)
    ->MinTime(0.3)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b); });

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    bench::runWithRatios();
    benchmark::Shutdown();
    return 0;
}
