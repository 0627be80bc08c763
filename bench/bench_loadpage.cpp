// LoadPage over loopback, the whole road (post, reply, parse, decode, table ready), against its
// floor measured in the same run: a bare libcurl fetch of the same reply bytes plus the payload
// load of the same payload.
//   live:   the test server computes every reply (its own time is in both figures)
//   canned: the test server sends the reply bytes it computed once (client time only)

#include "barefetch.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/json.h"
#include "platform/payload.h"
#include "testserver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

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
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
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
        const HttpClient::Result r = HttpClient().post(server.baseUrl() + kPack, c.requestBody);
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

void setCanned(benchmark::State &state, bool canned, const Fixture::Case &c)
{
    Fixture &f = fixture();
    if (canned)
        f.server.setFault(kPack, TestServer::Fault::raw(c.reply));
    else
        f.server.clearFault(kPack);
    state.counters["reply_MB"] = double(c.reply.size()) / 1e6;
}

void BM_LoadPage(benchmark::State &state, bool canned)
{
    Fixture &f = fixture();
    const int rows = int(state.range(0));
    const Fixture::Case &c = f.get(rows);
    setCanned(state, canned, c);
    const HttpClient client;
    for (auto _ : state) {
        MemTable table;
        PageInfo page;
        LoadPage(table, client, 0, QStringLiteral("bench_rows"), QStringLiteral("*"), QStringLiteral("rowid_ asc"), 1,
                 Fixture::condition(rows), &page);
        if (table.rowCount() != rows) {
            state.SkipWithError("wrong row count");
            break;
        }
        benchmark::DoNotOptimize(table);
    }
    f.server.clearFault(kPack);
}

void BM_Floor(benchmark::State &state, bool canned)
{
    Fixture &f = fixture();
    const int rows = int(state.range(0));
    const Fixture::Case &c = f.get(rows);
    setCanned(state, canned, c);
    const QString url = f.server.baseUrl() + kPack;
    for (auto _ : state) {
        const QByteArray bytes = bareFetch(url, c.requestBody);
        if (bytes.size() != c.reply.size()) {
            state.SkipWithError("reply size differs");
            break;
        }
        MemTable table;
        loadPayloadBase64(table, c.payload);
        if (table.rowCount() != rows) {
            state.SkipWithError("wrong row count");
            break;
        }
        benchmark::DoNotOptimize(table);
    }
    f.server.clearFault(kPack);
}

BENCHMARK_CAPTURE(BM_Floor, canned, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadPage, canned, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Floor, live, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadPage, live, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
