// The document frame: opening a stored document of n lines (header and lines ready) against the
// page road of the same two replies, and one quantity change (line and footer) against one line
// computation and one footer sum. Each figure is printed as a ratio to its floor.

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/localdb.h"
#include "platform/memtable.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/SS_SaleInfo1.h"
#include "stockdocs/linecalc.h"
#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

struct Fixture {
    TestServer server;
    QTemporaryDir dir;
    std::map<int, int> billOfLines;  // lines -> saleid
    std::map<std::string, double> floors;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        const QString mdb = dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb);
        SessionSettings &s = Session();
        s.PoolGridCfg = QStringLiteral("BenchGridCfg");
        RegisterLocalPool(s.PoolGridCfg, mdb);
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.PointPrice = 2;
        s.PointAmt = 2;
        RegisterStockDocCommands();
    }

    int bill(int lines)
    {
        auto it = billOfLines.find(lines);
        if (it != billOfLines.end())
            return it->second;
        const int id = 1000 + lines;
        server.exec(1, QStringLiteral("INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, companyid, storeid) "
                                      "VALUES (%1, '2024-02-01', 'CK-BENCH-%1', 1, 0, 1, 1)")
                           .arg(id));
        server.exec(1, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%2) "
                                      "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, "
                                      "price, disc, newprice, amt, d_remark) SELECT %1, 1 + i % 3, 'P000' || (1 + i % 3), "
                                      "'产品' || i, 'M' || i, 1, 1 + i % 7, 10 + i % 13, 1, 10 + i % 13, "
                                      "(1 + i % 7) * (10 + i % 13), '备注' || i FROM n")
                           .arg(id)
                           .arg(lines));
        billOfLines.emplace(lines, id);
        return id;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool waitReady(TBillFrame *frame)
{
    QElapsedTimer t;
    t.start();
    while (frame->IsLoading() && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return !frame->IsLoading();
}

// Floor: the page road of the header and the lines, one after the other, on this thread.
void BM_OpenFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int id = f.bill(lines);
    const HttpClient client;
    QElapsedTimer t;
    double total = 0;
    for (auto _ : state) {
        t.start();
        MemTable master, detail;
        LoadPage(master, client, 0, QStringLiteral("v_ss_sale a"), QStringLiteral("*"), QStringLiteral("saleid asc"), 1,
                 QStringLiteral("saleid=%1").arg(id));
        LoadPage(detail, client, 0, QStringLiteral("v_ss_saledetail a"), QStringLiteral("*"),
                 QStringLiteral("saledetailid asc"), 1, QStringLiteral("saleid=%1").arg(id));
        if (detail.rowCount() != lines) {
            state.SkipWithError("wrong line count");
            break;
        }
        total += double(t.nsecsElapsed());
    }
    f.floors["open/" + std::to_string(lines)] = total / double(qMax<qint64>(1, state.iterations()));
}

void BM_OpenDocument(benchmark::State &state)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int id = f.bill(lines);
    QElapsedTimer t;
    double total = 0, worstGap = 0;
    for (auto _ : state) {
        // A 1 ms timer measures the longest time the event loop was away.
        QElapsedTimer gapClock;
        double gap = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = std::max(gap, double(gapClock.nsecsElapsed()) / 1e6);
            gapClock.restart();
        });
        t.start();
        gapClock.start();
        tick.start();
        auto *frame = new TFrm_SS_SaleInfo1(nullptr, 1);
        frame->EditMode = 1;
        frame->BillID = id;
        frame->InitLayout();
        frame->InitBill();
        if (!waitReady(frame) || frame->FDM_Detail1.rowCount() != lines) {
            state.SkipWithError("document not ready");
            delete frame;
            break;
        }
        total += double(t.nsecsElapsed());
        tick.stop();
        worstGap = std::max(worstGap, gap);
        state.PauseTiming();
        delete frame;
        state.ResumeTiming();
    }
    const double mine = total / double(qMax<qint64>(1, state.iterations()));
    const double floor = f.floors["open/" + std::to_string(lines)];
    if (floor > 0)
        state.counters["x_floor"] = mine / floor;
    state.counters["max_gui_gap_ms"] = worstGap;
}

// Floor of a quantity change: one line computation and one sum of the amounts.
void BM_QtyFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    MemTable t;
    t.addField(QStringLiteral("amt"), FieldKind::Currency);
    t.open();
    for (int i = 0; i < lines; ++i) {
        t.append();
        t.setFieldValue(0, double(i));
        t.post();
    }
    LineInput in;
    in.price = 10;
    in.disc = 1;
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        in.qty += 1;
        benchmark::DoNotOptimize(ComputeLine(LineRule::Sale, in, CurrentNumberSettings()));
        benchmark::DoNotOptimize(SumField(t, QStringLiteral("amt")));
        total += double(timer.nsecsElapsed());
    }
    f.floors["qty/" + std::to_string(lines)] = total / double(qMax<qint64>(1, state.iterations()));
}

void BM_QtyChange(benchmark::State &state)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int id = f.bill(lines);
    auto *frame = new TFrm_SS_SaleInfo1(nullptr, 1);
    frame->EditMode = 1;
    frame->BillID = id;
    frame->InitLayout();
    frame->InitBill();
    if (!waitReady(frame)) {
        state.SkipWithError("document not ready");
        delete frame;
        return;
    }
    MemTable &t = frame->FDM_Detail1;
    const int qty = t.fieldIndex(u"qty");
    const int row = lines / 2;
    double v = 1;
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        v += 1;
        t.setValue(row, qty, v);  // as the grid's editor writes the cell
        total += double(timer.nsecsElapsed());
    }
    if (t.toDouble(row, t.fieldIndex(u"z_qty")) != v)
        state.SkipWithError("line not computed");
    delete frame;
    const double mine = total / double(qMax<qint64>(1, state.iterations()));
    const double floor = f.floors["qty/" + std::to_string(lines)];
    state.counters["ms"] = mine / 1e6;
    if (floor > 0)
        state.counters["x_floor"] = mine / floor;
}

BENCHMARK(BM_OpenFloor)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDocument)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtyFloor)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtyChange)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
