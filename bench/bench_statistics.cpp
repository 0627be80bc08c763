// The stock-in detail statistics over 100,000 report rows, grouped by product code with subtotals:
// from "统计" to the rows grouped, footed and expanded, against its floor timed in turn in every
// iteration: a bare kept-alive libcurl fetch of the same RE_Report/ request. Ratio goal <= 1.5;
// also printed: the longest gap of the GUI thread's event loop during the read (goal < 50 ms).

#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "statistics/RE_SS_SaleDetail1.h"
#include "testserver.h"

#include "pageroad.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Fixture {
    TestServer server;
    QTemporaryDir dir;
    int rows = 0;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        const QString mdb = dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb);
        SessionSettings &s = Session();
        s.PoolGridCfg = QStringLiteral("BenchPool_GridCfg");
        RegisterLocalPool(s.PoolGridCfg, mdb);
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.SaleDetailKind = 0;
    }

    // n lines of audited stock-in documents of March 2024, ten lines a document, 200 products.
    void fill(int n)
    {
        if (rows == n)
            return;
        QString error;
        const bool ok =
            server.exec(1, QStringLiteral("DELETE FROM ss_saledetail"), &error) && server.exec(1, QStringLiteral("DELETE FROM ss_sale"), &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                          "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, "
                                          "storeid, crklx_name, ywy_name, department_name) SELECT i, '2024-03-' || printf('%02d', 1 + i % 28), "
                                          "'RK' || printf('%08d', i), '张三', 0, 1, 3, 1, '采购入库', '张三', '仓储部' FROM n")
                               .arg(n / 10),
                           &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                          "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, "
                                          "price, newprice, amt, costprice, costamt, profit) SELECT 1 + (i - 1) / 10, 1, "
                                          "'P' || printf('%04d', i % 200), '产品' || (i % 200), 'M' || (i % 7), 1, i % 9 + 1, i % 9 + 1, "
                                          "12.5, 12.5, (i % 9 + 1) * 12.5, 10, (i % 9 + 1) * 10, (i % 9 + 1) * 2.5 FROM n")
                               .arg(n),
                           &error);
        if (!ok) {
            std::fprintf(stderr, "bench data: %s\n", qPrintable(error));
            std::exit(1);
        }
        rows = n;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Presses 统计 for March 2024 and waits until the rows are in the grid.
bool readOnce(TFrm_RE_SS_SaleDetail1 *w, int expected)
{
    bool read = false;
    QObject::connect(w, &TStatShell::reportRead, w, [&read] { read = true; }, Qt::SingleShotConnection);
    w->SpeedButton3->click();
    return bench::waitFor([&] { return read && !w->isBusy() && !w->cxGDBTV_M->isArranging(); })
           && w->FDM_Master1.rowCount() == expected
           && w->cxGDBTV_M->isGrouped();
}

void BM_DetailStatistics(benchmark::State &state)
{
    Fixture &f = fixture();
    const int n = int(state.range(0));
    f.fill(n);
    auto *w = new TFrm_RE_SS_SaleDetail1;
    w->resize(1200, 800);
    w->show();
    bench::waitFor([&] { return !w->isBusy() && runningWorkers() == 0; });
    w->part<QDateEdit>(QStringLiteral("DateTimePicker1"))->setDate(QDate(2024, 3, 1));
    w->part<QDateEdit>(QStringLiteral("DateTimePicker2"))->setDate(QDate(2024, 3, 31));
    f.server.clearRequests();
    const bool warm = readOnce(w, n);
    const QList<TestServer::Request> reads = f.server.requests(QStringLiteral("RE_Report/"));
    if (!warm || reads.isEmpty()) {
        std::fprintf(stderr, "rows %d of %d, reads %d: %s\n", int(w->FDM_Master1.rowCount()), n, int(reads.size()),
                     qPrintable(w->List->LastReadError));
        state.SkipWithError("report not read");
        delete w;
        return;
    }
    const QList<QByteArray> bodies{reads.last().body};
    const QString url = f.server.baseUrl() + QStringLiteral("RE_Report/");
    bench::TickWatch ticks;
    double worstGap = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false, opened = false;
        const double floor = bench::timed([&] { fetched = bench::fetchAll(url, bodies); });
        ticks.start();
        const double window = bench::timed([&] { opened = readOnce(w, n); });
        worstGap = std::max(worstGap, ticks.stopMs());
        if (!fetched || !opened) {
            state.SkipWithError(fetched ? "report not read" : "bare fetch failed");
            break;
        }
        pair.add(floor, window);
        state.SetIterationTime(window);
    }
    pair.finish();
    state.counters["max_gui_gap_ms"] = worstGap;
    delete w;
    waitForWorkers(10000);
}

BENCHMARK(BM_DetailStatistics)
    ->Arg(10000)->Arg(100000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    bench::runWithRatios();
    benchmark::Shutdown();
    waitForWorkers(30000);
    return 0;
}
