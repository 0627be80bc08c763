// LoadPage over loopback, the whole road (post, reply, envelope, decode, table ready), against its
// floor measured side by side in every iteration: a bare libcurl fetch of the same reply bytes
// into a buffer reserved from Content-Length (as the client reserves its own), plus the payload
// load of the same payload. The test server sends a reply it prepared once, so its own work is
// in neither figure. Counter road_over_floor per size (min and median): goal <= 1.5.

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/json.h"
#include "platform/payload.h"
#include "testserver.h"

#include "benchsupport.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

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

struct Fetch {
    CURL *curl = nullptr;
    QByteArray out;
    bool reserved = false;
};

size_t onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *f = static_cast<Fetch *>(user);
    if (!f->reserved) {
        f->reserved = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(f->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            f->out.reserve(qsizetype(length) + 64);
    }
    f->out.append(data, qsizetype(size * count));
    return size * count;
}

// A bare fetch: one easy handle, the same URL, headers and body, the bytes into a fresh buffer.
QByteArray bareFetch(const QString &url, const QByteArray &body)
{
    Fetch f;
    f.curl = curl_easy_init();
    const QByteArray u = url.toUtf8();
    curl_slist *headers = nullptr;
    for (const auto &h : HttpClient::protocolHeaders())
        headers = curl_slist_append(headers, (h.first + ": " + h.second).constData());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(f.curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(f.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(f.curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(f.curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(f.curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(f.curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(f.curl, CURLOPT_WRITEDATA, &f);
    curl_easy_perform(f.curl);
    curl_easy_cleanup(f.curl);
    curl_slist_free_all(headers);
    return std::move(f.out);
}

bool floorOnce(const QString &url, const Fixture::Case &c, int rows)
{
    const QByteArray bytes = bareFetch(url, c.requestBody);
    if (bytes.size() != c.reply.size())
        return false;
    MemTable table;
    loadPayloadBase64(table, c.payload);
    return table.rowCount() == rows;
}

bool roadOnce(const HttpClient &client, int rows)
{
    MemTable table;
    PageInfo page;
    LoadPage(table, client, 0, QStringLiteral("bench_rows"), QStringLiteral("*"), QStringLiteral("rowid_ asc"), 1,
             Fixture::condition(rows), &page);
    return table.rowCount() == rows;
}

void BM_LoadPage(benchmark::State &state)
{
    Fixture &f = fixture();
    const int rows = int(state.range(0));
    const Fixture::Case &c = f.get(rows);
    f.server.setFault(kPack, TestServer::Fault::raw(c.reply));
    const QString url = f.server.baseUrl() + kPack;
    const HttpClient client;
    // warm-up: connections, parsers and the allocator's first growth
    if (!floorOnce(url, c, rows) || !roadOnce(client, rows)) {
        state.SkipWithError("no table");
        f.server.clearFault(kPack);
        return;
    }
    double roadTime = 0, floorTime = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool floorOk = floorOnce(url, c, rows);
        const auto t1 = std::chrono::steady_clock::now();
        const bool roadOk = roadOnce(client, rows);
        const auto t2 = std::chrono::steady_clock::now();
        if (!floorOk || !roadOk) {
            state.SkipWithError(floorOk ? "wrong row count" : "reply size differs");
            break;
        }
        floorTime += bench::seconds(t1 - t0);
        roadTime += bench::seconds(t2 - t1);
        state.SetIterationTime(bench::seconds(t2 - t1));
    }
    f.server.clearFault(kPack);
    state.counters["road_over_floor"] = floorTime > 0 ? roadTime / floorTime : 0;
    state.counters["floor_ms"] = state.iterations() ? floorTime * 1000 / double(state.iterations()) : 0;
    state.counters["reply_MB"] = double(c.reply.size()) / 1e6;
}
BENCHMARK(BM_LoadPage)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->MinTime(0.3)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b); });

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
