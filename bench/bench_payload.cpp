// Table payload loading against its floor, timed in turn in every iteration: the floor is a bare
// simdjson On-Demand parse of the already decoded JSON that walks every value (strings unescaped,
// numbers read), with a warmed parser; the subject is the whole load from the base64 text. Two
// tables: a synthetic one and the test server's product list (v_aa_goodslist, every column).
// Per size: the ratio (goal <= 2), and the counters
//   storage_over_json  (bytes the table holds / JSON text)
//   peak_over_json     (resident bytes a load adds at its peak / JSON text; a cold load in a fresh
//                       process), goal <= 2.5

#include "benchsupport.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/httpclient.h"
#include "platform/json.h"
#include "payload.h"
#include "testserver.h"

#include <QCoreApplication>

#include <simdjson.h>

#include <cstring>
#include <map>

namespace {

// The floor parses json and the load under test starts from base64, so both forms of one table are
// kept side by side. columns only feeds a counter.
struct Sample {
    QByteArray json;
    QByteArray base64;
    int columns = 0;
};

// A size is built on its first request and then served from the map. A std::map does not move its
// elements when others are inserted, so a returned reference stays good while further sizes are
// added.
const Sample &synthetic(int rows)
{
    static std::map<int, Sample> cache;
    auto it = cache.find(rows);
    if (it == cache.end()) {
        const MemTable t = makeSamplePayloadTable(rows);
        Sample s;
        s.json = savePayloadJson(t);
        s.base64 = encodeBase64Lines(s.json, 76);
        s.columns = t.fieldCount();
        it = cache.emplace(rows, std::move(s)).first;
    }
    return it->second;
}

// The test server's product list with 100,000 products, every column of the view filled.
struct Products {
    TestServer server;
    std::map<int, Sample> cache;

    Products()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        QString error;
        // Row i gets goodsid 1000+i, so the 100,000 rows take the ids 1001 to 101000. get() relies
        // on this unbroken run to pick an exact number of rows.
        const bool made = server.exec(
            1,
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
                "INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, f_unit1id, f_unit1rate, "
                "f_unit2id, f_unit2rate, goodsmodal, providerno, goodstypeid, texture_name, parea_name, brand_name, "
                "color_name, packingtype_name, approvalno_name, pdays, price, price2, price3, price4, price5, price6, "
                "costprice, barcode, suserdef1, suserdef2, remark, useflag, startdate, updatetime, updateop) "
                "SELECT 1000+i, 'B' || printf('%06d', i), '产品名称' || i, 'CPMC' || i, 0, 1, 2, 12, 3, 144, "
                "'型号-' || (i % 97), 'GYS-' || (i % 311), 1 + (i % 2), '不锈钢', '广东佛山', '品牌' || (i % 50), "
                "'颜色' || (i % 9), '纸箱', '批准文号' || (i % 77), '365', i * 0.37, i * 0.41, i * 0.43, i * 0.47, "
                "i * 0.53, i * 0.59, i * 0.25, '69' || printf('%011d', i), '自定义一' || (i % 13), "
                "'自定义二' || (i % 17), '产品备注 remark ' || i, 0, date('2024-01-01', '+' || (i % 365) || ' day'), "
                "'2024-03-15 10:00:00', '系统管理员' FROM n"),
            &error);
        if (!made) {
            std::fprintf(stderr, "bench data: %s\n", qPrintable(error));
            std::exit(1);
        }
        Session().ServerBaseUrl = server.baseUrl();
        Session().AccountId = 1;
        Session().OperatorId = 1;
    }

    // Fetches the first rows products once per size: 1000 asks for goodsid>1000 and goodsid<=2000,
    // which are i = 1 to 1000. The reply is decoded and loaded once here, and a wrong row count
    // ends the program, so a short table never reaches the timing.
    const Sample &get(int rows)
    {
        auto it = cache.find(rows);
        if (it != cache.end())
            return it->second;
        JsonObject request = RequestHead();
        request.addNumber(u"flag", 0)
            .addText(u"tablename", u"v_aa_goodslist")
            .addText(u"fldname", u"*")
            .addText(u"sort", u"goodsid asc")
            .addNumber(u"curpage", 1)
            .addText(u"condition", QStringLiteral("goodsid>1000 and goodsid<=%1").arg(1000 + rows));
        HttpClient slow;
        slow.responseTimeoutMs = HttpClient::kLongResponseTimeoutMs;
        const HttpClient::Result r = slow.post(server.baseUrl() + QStringLiteral("AA_GetPackData/"), request.toJson());
        JsonDocument doc;
        if (!r.ok || !doc.parse(r.body)) {
            std::fprintf(stderr, "no product list of %d rows\n", rows);
            std::exit(1);
        }
        const std::string_view p = doc.root().at(0).at(0).member("datacontent").utf8();
        Sample s;
        // p is only a view of text held elsewhere. The copy lets the sample outlive doc and the
        // reply.
        s.base64 = QByteArray(p.data(), qsizetype(p.size()));
        if (!decodeBase64Lenient(s.base64, s.json))
            std::exit(1);
        MemTable t;
        if (!loadPayloadJson(t, s.json) || t.rowCount() != rows) {
            std::fprintf(stderr, "product list of %d rows does not load\n", rows);
            std::exit(1);
        }
        s.columns = t.fieldCount();
        return cache.emplace(rows, std::move(s)).first->second;
    }
};

// Built at the first call, so the server starts and the 100,000 rows are inserted only when a
// product list case really runs.
Products &products()
{
    static Products p;
    return p;
}

// Every value of a document, read as a reader of it would.
void walk(simdjson::ondemand::value v, size_t &count)
{
    // Containers count as well as scalars, keys do not: {"a":[1,null]} gives 4, for the object,
    // the array, the number and the null.
    ++count;
    // On-Demand parses a value only when it is asked for, so every branch must read its value. A
    // skipped one would make the floor cheaper than a real parse.
    switch (v.type()) {
    case simdjson::ondemand::json_type::object:
        for (auto field : v.get_object()) {
            benchmark::DoNotOptimize(field.unescaped_key().value());
            walk(field.value(), count);
        }
        break;
    case simdjson::ondemand::json_type::array:
        for (auto element : v.get_array())
            walk(element.value(), count);
        break;
    case simdjson::ondemand::json_type::string:
        benchmark::DoNotOptimize(v.get_string().value());
        break;
    case simdjson::ondemand::json_type::number:
        benchmark::DoNotOptimize(v.get_double().value());
        break;
    case simdjson::ondemand::json_type::boolean:
        benchmark::DoNotOptimize(v.get_bool().value());
        break;
    case simdjson::ondemand::json_type::null:
        benchmark::DoNotOptimize(v.is_null());
        break;
    }
}

// The parser lives as long as the floor, so the buffers it grows in the first run serve the later
// ones.
struct Floor {
    simdjson::ondemand::parser parser;
    simdjson::padded_string json;

    explicit Floor(const Sample &s)
    {
        // A leading UTF-8 byte order mark is left out: 1003 bytes with the mark become 1000 bytes
        // of JSON.
        const size_t bom = s.json.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        // simdjson may read a little past the end of its input, so it needs a padded copy. Making
        // the copy in the constructor keeps its cost out of run().
        json = simdjson::padded_string(s.json.constData() + bom, size_t(s.json.size()) - bom);
    }
    size_t run()
    {
        // An On-Demand document is read forward once, so each run starts a new one over the same
        // text.
        simdjson::ondemand::document doc = parser.iterate(json);
        size_t count = 0;
        walk(doc.get_value().value(), count);
        return count;
    }
};

void runLoad(benchmark::State &state, const Sample &s)
{
    Floor floor(s);
    // This untimed run grows the parser's buffers. It also proves that the walk reaches values,
    // since even an empty object counts as 1.
    if (floor.run() == 0)
        std::abort();
    {
        MemTable warm;
        // One load is thrown away before timing, so costs of the very first call do not fall on
        // the first iteration.
        loadPayloadBase64(warm, s.base64);
    }
    bench::Interleaved pair(state, 2);
    qint64 storage = 0;
    for (auto _ : state) {
        const double f = bench::timed([&] { benchmark::DoNotOptimize(floor.run()); });
        // The table is new in every iteration and is made and destroyed outside the timed call, so
        // load covers the loading alone.
        MemTable table;
        QString error;
        bool ok = false;
        const double load = bench::timed([&] { ok = loadPayloadBase64(table, s.base64, &error); });
        if (!ok) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        storage = table.storageBytes();
        pair.add(f, load);
        state.SetIterationTime(load);
    }
    pair.finish();
    // Measured once, after the timed loop. This process has already loaded tables and its heap has
    // grown, so the figure has to come from a fresh one, which main() serves under --cold-peak.
    const double peak = bench::coldPeakBytes(s.base64.constData(), size_t(s.base64.size()));
    // Throughput counts the base64 text, the input of the load, while the ratios below divide by
    // the decoded JSON. Base64 needs 4 characters for 3 bytes, so 3 MB of JSON count as a little
    // over 4 MB here.
    state.SetBytesProcessed(qint64(state.iterations()) * s.base64.size());
    state.counters["storage_over_json"] = double(storage) / double(s.json.size());
    state.counters["peak_over_json"] = peak / double(s.json.size());
    state.counters["json_MB"] = double(s.json.size()) / 1e6;
    state.counters["columns"] = s.columns;
    state.counters["bytes_per_row"] = double(s.json.size()) / double(state.range(0));
}

void BM_PayloadLoad(benchmark::State &state)
{
    runLoad(state, synthetic(int(state.range(0))));
}

void BM_ProductListLoad(benchmark::State &state)
{
    runLoad(state, products().get(int(state.range(0))));
}

void shape(benchmark::internal::Benchmark *b)
{
    // With manual time the benchmark reports what runLoad passes to SetIterationTime. Otherwise
    // the floor's share of each iteration would be in the figure too.
    b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.3)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b);
}
BENCHMARK(BM_PayloadLoad)->Apply(shape);
BENCHMARK(BM_ProductListLoad)->Apply(shape);

// Saving has no floor: the table is built before the loop and the library's own clock times the
// call.
void BM_PayloadSave(benchmark::State &state)
{
    const MemTable t = makeSamplePayloadTable(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(savePayloadBase64(t, {true, 76}));
}
BENCHMARK(BM_PayloadSave)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // This must come before benchmark::Initialize and the argument check, which would reject
    // --cold-peak and return 1. It also keeps the application object and the benchmarks out of the
    // process whose memory is measured.
    if (argc == 3 && std::strcmp(argv[1], "--cold-peak") == 0) {
        return bench::coldPeakChild(argv[2], [](const char *data, size_t size) {
            MemTable table;
            // The view reads the caller's bytes in place, so no second copy of the input adds to
            // the peak. A failed load aborts, so that it cannot pass for a measurement.
            if (!loadPayloadBase64(table, QByteArrayView(data, qsizetype(size))))
                std::abort();
        });
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::runWithRatios();
    benchmark::Shutdown();
    return 0;
}
