// Table payload loading against its floor: a base64 decode of the same text plus a bare simdjson
// parse of the decoded JSON. Counters: load_over_floor (goal <= 2) and storage_over_json (goal <= 1.5).

#include "payload.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <map>

namespace {

struct Sample {
    QByteArray json;
    QByteArray base64;
};

const Sample &sample(int rows)
{
    static std::map<int, Sample> cache;
    auto it = cache.find(rows);
    if (it == cache.end()) {
        const MemTable t = makeSamplePayloadTable(rows);
        Sample s;
        s.json = savePayloadJson(t);
        s.base64 = encodeBase64Lines(s.json, 76);
        it = cache.emplace(rows, std::move(s)).first;
    }
    return it->second;
}

void floorOnce(const Sample &s, simdjson::dom::parser &parser)
{
    // decode into a padded buffer, as the loader does, so the parser needs no copy of its own
    QByteArray bytes;
    bytes.reserve(s.base64.size() / 4 * 3 + 3 + qsizetype(simdjson::SIMDJSON_PADDING));
    if (!decodeBase64Lenient(s.base64, bytes))
        std::abort();
    const size_t bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    simdjson::dom::element doc;
    if (parser.parse(bytes.constData() + bom, size_t(bytes.size()) - bom, false).get(doc))
        std::abort();
    benchmark::DoNotOptimize(doc);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_PayloadLoad(benchmark::State &state)
{
    const Sample &s = sample(int(state.range(0)));
    simdjson::dom::parser parser;
    double loadTime = 0, floorTime = 0;
    qint64 storage = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        floorOnce(s, parser);
        const auto t1 = std::chrono::steady_clock::now();
        MemTable table;
        QString error;
        if (!loadPayloadBase64(table, s.base64, &error))
            state.SkipWithError(qPrintable(error));
        const auto t2 = std::chrono::steady_clock::now();
        storage = table.storageBytes();
        floorTime += seconds(t1 - t0);
        loadTime += seconds(t2 - t1);
        state.SetIterationTime(seconds(t2 - t1));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s.base64.size());
    state.counters["load_over_floor"] = loadTime / floorTime;
    state.counters["storage_over_json"] = double(storage) / double(s.json.size());
    state.counters["floor_ms"] = floorTime * 1000 / double(state.iterations());
    state.counters["json_MB"] = double(s.json.size()) / 1e6;
}
BENCHMARK(BM_PayloadLoad)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PayloadFloor(benchmark::State &state)
{
    const Sample &s = sample(int(state.range(0)));
    simdjson::dom::parser parser;
    for (auto _ : state)
        floorOnce(s, parser);
    state.SetBytesProcessed(qint64(state.iterations()) * s.base64.size());
}
BENCHMARK(BM_PayloadFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PayloadSave(benchmark::State &state)
{
    const MemTable t = makeSamplePayloadTable(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(savePayloadBase64(t, {true, 76}));
}
BENCHMARK(BM_PayloadSave)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
