// Table payload loading against its floor, measured side by side in every iteration: the floor
// is a base64 decode of the same text into a warmed buffer plus a bare simdjson parse of the
// decoded JSON with a warmed parser; the load runs on the same thread after a warm-up, so both
// work on memory that is already theirs.
// Counters per size (min and median of the repetitions):
//   load_over_floor    goal <= 2
//   storage_over_json  goal <= 1.5   (bytes the table holds / JSON text)
//   peak_over_json     goal <= 2.5   (resident bytes a load adds at its peak / JSON text; a cold load
//                                     in a fresh process)

#include "benchsupport.h"
#include "payload.h"

#include <simdjson.h>

#include <cstring>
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

struct Floor {
    simdjson::dom::parser parser;
    QByteArray bytes;

    void run(const Sample &s)
    {
        // decodeBase64Lenient resizes within the capacity the first run left
        bytes.reserve(s.base64.size() / 4 * 3 + 3 + qsizetype(simdjson::SIMDJSON_PADDING));
        if (!decodeBase64Lenient(s.base64, bytes))
            std::abort();
        const size_t bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        simdjson::dom::element doc;
        if (parser.parse(bytes.constData() + bom, size_t(bytes.size()) - bom, false).get(doc))
            std::abort();
        benchmark::DoNotOptimize(doc);
    }
};

void BM_PayloadLoad(benchmark::State &state)
{
    const Sample &s = sample(int(state.range(0)));
    Floor floor;
    floor.run(s);
    {
        MemTable warm;
        loadPayloadBase64(warm, s.base64);
    }
    double loadTime = 0, floorTime = 0;
    qint64 storage = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        floor.run(s);
        const auto t1 = std::chrono::steady_clock::now();
        MemTable table;
        QString error;
        if (!loadPayloadBase64(table, s.base64, &error))
            state.SkipWithError(qPrintable(error));
        const auto t2 = std::chrono::steady_clock::now();
        storage = table.storageBytes();
        floorTime += bench::seconds(t1 - t0);
        loadTime += bench::seconds(t2 - t1);
        state.SetIterationTime(bench::seconds(t2 - t1));
    }
    const double peak = bench::coldPeakBytes(s.base64.constData(), size_t(s.base64.size()));
    state.SetBytesProcessed(qint64(state.iterations()) * s.base64.size());
    state.counters["load_over_floor"] = loadTime / floorTime;
    state.counters["storage_over_json"] = double(storage) / double(s.json.size());
    state.counters["peak_over_json"] = peak / double(s.json.size());
    state.counters["floor_ms"] = floorTime * 1000 / double(state.iterations());
    state.counters["json_MB"] = double(s.json.size()) / 1e6;
}
BENCHMARK(BM_PayloadLoad)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->MinTime(0.3)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b); });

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
    if (argc == 3 && std::strcmp(argv[1], "--cold-peak") == 0) {
        return bench::coldPeakChild(argv[2], [](const char *data, size_t size) {
            MemTable table;
            if (!loadPayloadBase64(table, QByteArrayView(data, qsizetype(size))))
                std::abort();
        });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
