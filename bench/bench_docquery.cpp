// The stock-out query window over 1k, 10k and 100k documents of today: from show to the first
// page listed and the lines of the focused row, against its floor timed in turn in every
// iteration: bare kept-alive libcurl fetches of the same two requests, from the test server and
// (prepared) from its kept replies, so its SQL is in neither side. Also printed: the longest
// gap of the GUI thread's event loop while the window loads (must stay under 50 ms).

#include "platform/appstyle.h"
#include "core/sessionsettings.h"
#include "core/request.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "stockdocs/docquerywindow.h"
#include "testserver.h"

#include "pageroad.h"
#include "prepared.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// One server and one database serve both captures at all sizes. `rows` remembers how many
// documents the last fill left, so a repeated size reuses them.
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
        // The server's clock stands on the same day as the `billdate` that `fill` writes, so all
        // its documents count as today's.
        server.setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
        // The pool is registered on a copy in the temporary directory, which goes away with the
        // fixture, and not on the shipped file.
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
        // The chain stops at the first statement that fails, leaving its message in `error`. Each
        // document gets three lines through the integer division (i + 2) / 3: i = 1, 2, 3 give
        // saleid 1, i = 4 gives 2, and i = 3n gives n.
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
    // Built on the first call, which `main` makes after the QApplication exists and before any
    // benchmark runs, so the setup falls into no measurement.
    static Fixture f;
    return f;
}

// Shows the window and waits for the list and the lines of its first row; false when they did not come.
bool openWindow(TDocQueryWindow *&w)
{
    // The caller owns the window and must delete it whether the result is true or false.
    w = new TDocQueryWindow(StockOutQueryKind());
    w->show();
    TDocQueryWindow *shown = w;
    bench::waitFor([shown] {
        return shown->ListLoaded && !shown->isBusy() && !shown->linesLoading() && shown->FDM_Detail1.rowCount() > 0;
    });
    // A full page of 20 rows is required; the smallest run has 1000 documents, so a shorter list
    // means the opening went wrong.
    return w->FDM_Master1.rowCount() == 20 && w->FDM_Detail1.rowCount() > 0;
}

// The list's and the lines' requests of the last opening, as the server saw them.
QList<QByteArray> roadBodies()
{
    QByteArray list, lines;
    for (const TestServer::Request &r : fixture().server.requests(QStringLiteral("AA_GetPackData/"))) {
        const QString table = QJsonDocument::fromJson(r.body).object().value("tablename").toString();
        // The longer name is tested first because "v_ss_saledetail" also starts with "v_ss_sale".
        // Of several list requests the first is kept, of several line requests the last.
        if (table.startsWith(QStringLiteral("v_ss_saledetail")))
            lines = r.body;
        else if (table.startsWith(QStringLiteral("v_ss_sale")) && list.isEmpty())
            list = r.body;
    }
    if (list.isEmpty() || lines.isEmpty())
        return {};
    return {list, lines};
}

// An untimed opening first yields the two request bodies; each iteration then times the bare fetch
// of those bodies and a fresh window in turn.
void BM_QueryFirstPage(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    const int n = int(state.range(0));
    f.fill(n);
    bench::ServerRoad server(f.server, prepared);
    const QString url = server.baseUrl() + QStringLiteral("AA_GetPackData/");
    // Drops what earlier runs recorded, so `roadBodies` finds only the requests of the warm-up
    // opening below.
    f.server.clearRequests();
    TDocQueryWindow *w = nullptr;
    const bool warm = openWindow(w);
    delete w;
    waitForWorkers(10000);
    server.replay();
    const QList<QByteArray> bodies = roadBodies();
    if (!warm || bodies.isEmpty()) {
        state.SkipWithError("first page not listed");
        return;
    }
    bench::TickWatch ticks;
    double worstGap = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false, opened = false;
        const double floor = bench::timed([&] { fetched = bench::fetchAll(url, bodies); });
        ticks.start();
        const double window = bench::timed([&] { opened = openWindow(w); });
        worstGap = std::max(worstGap, ticks.stopMs());
        // Closing the window and draining the workers stay outside both timings, and leftover work
        // cannot run into the next iteration's floor. Done before the check, so the break leaves
        // no window behind.
        delete w;
        waitForWorkers(10000);
        if (!fetched || !opened) {
            state.SkipWithError(fetched ? "first page not listed" : "bare fetch failed");
            break;
        }
        pair.add(floor, window);
        // The reported time is the window's alone; the floor enters only through the pair.
        state.SetIterationTime(window);
    }
    pair.finish();
    // The worst gap over all iterations, not a mean.
    state.counters["max_gui_gap_ms"] = worstGap;
    if (prepared)
        state.counters["not_prepared"] = server.misses();
}

void shape(benchmark::internal::Benchmark *b)
{
    // Manual time makes the library use the value passed to `SetIterationTime`, leaving out the
    // floor and the cleanup in the same loop pass.
    b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}
BENCHMARK_CAPTURE(BM_QueryFirstPage, server, false)->Apply(shape);
BENCHMARK_CAPTURE(BM_QueryFirstPage, prepared, true)->Apply(shape);

}  // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform plugin on construction; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallAppStyle();
    // Takes the library's own flags out of `argv`; whatever remains is reported as unrecognized
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    bench::runWithRatios();
    benchmark::Shutdown();
    // Gives background work time to end while the application object and the static fixture still
    // exist.
    waitForWorkers(30000);
    return 0;
}
