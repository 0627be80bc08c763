// The stock-out query window over 1k, 10k and 100k documents of today: from show to the first
// page listed and the lines of the focused row, against its floor measured in the same run: the
// page road alone (the same two LoadPage reads, one after the other, no window). Also printed: the
// longest gap of the GUI thread's event loop while the window loads (must stay under 50 ms).

#include "core/sessionsettings.h"
#include "core/request.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "stockdocs/SS_SaleQuery1.h"
#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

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
        server.setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
        const QString mdb = dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb);
        SessionSettings &s = Session();
        s.PoolGridCfg = QStringLiteral("BenchPool_GridCfg");
        RegisterLocalPool(s.PoolGridCfg, mdb);
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
    }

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
                                          "storeid, factamt, totalqty, totalamt, ywy_name, m_remark) SELECT i, '2024-03-15', "
                                          "'CK' || printf('%08d', i), '张三', 1, i % 3, 1, 1, i * 1.5, i % 50, i * 1.5, '张三', "
                                          "'备注' || i FROM n")
                               .arg(n),
                           &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                          "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, "
                                          "price, newprice, amt) SELECT (i + 2) / 3, 1 + i % 3, 'P0001', '显示器', '24寸', 1, 1, "
                                          "899, 899, 899 FROM n")
                               .arg(n * 3),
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

// The page road alone: the first page of the list and the lines of its first row.
double floorMs(const QString &fields, const QString &lineFields, const QString &condition, int n)
{
    QElapsedTimer t;
    t.start();
    MemTable list, lines;
    HttpClient http;
    LoadPage(list, http, 1, QStringLiteral("v_ss_sale a"), fields, QStringLiteral("saleid desc"), 1, condition);
    LoadPage(lines, http, 0, QStringLiteral("v_ss_saledetail a"), lineFields, QStringLiteral("saledetailid asc"), 1,
             QStringLiteral("saleid=") + QString::number(n));
    if (list.rowCount() == 0 || lines.rowCount() == 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_QueryFirstPage(benchmark::State &state)
{
    Fixture &f = fixture();
    const int n = int(state.range(0));
    f.fill(n);
    double windowTotal = 0, floorTotal = 0, worstGap = 0;
    int runs = 0;
    for (auto _ : state) {
        // The window: show, then wait for the list and the lines of the first row; a 1 ms timer
        // measures the longest time the event loop was away.
        QElapsedTimer clock, gapClock;
        double gap = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = std::max(gap, double(gapClock.nsecsElapsed()) / 1e6);
            gapClock.restart();
        });
        clock.start();
        gapClock.start();
        tick.start();
        auto *w = new TFrm_SS_SaleQuery1(StockOutQueryKind());
        w->show();
        while (!(w->ListLoaded && !w->isBusy() && !w->linesLoading() && w->FDM_Detail1.rowCount() > 0)
               && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double windowMs = double(clock.nsecsElapsed()) / 1e6;
        tick.stop();
        const QString fields = w->MasterFieldList, lineFields = w->DetailFieldList, condition = w->ListCondition;
        if (w->FDM_Master1.rowCount() != 20) {
            state.SkipWithError("first page not listed");
            delete w;
            break;
        }
        delete w;
        const double fl = floorMs(fields, lineFields, condition, n);
        if (fl < 0) {
            state.SkipWithError("floor read failed");
            break;
        }
        windowTotal += windowMs;
        floorTotal += fl;
        worstGap = std::max(worstGap, gap);
        ++runs;
    }
    if (runs > 0) {
        state.counters["window_ms"] = windowTotal / runs;
        state.counters["floor_ms"] = floorTotal / runs;
        state.counters["ratio_to_floor"] = windowTotal / floorTotal;
        state.counters["max_gui_gap_ms"] = worstGap;
    }
}

BENCHMARK(BM_QueryFirstPage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
    waitForWorkers(30000);
    return 0;
}
