// 批量选择产品 of a stock-taking document with 500 products ticked: from 选择 to the 500 lines
// filled (each product's book stock read from the counted warehouse first), against its floor
// timed in turn in every iteration: the same 500 stock reads sent one after another on one
// kept-alive connection, from the test server and (prepared) from its kept replies, so its SQL is
// in neither side. Also prints the longest gap between event-loop ticks of the GUI thread.

#include "platform/appstyle.h"
#include "basedata/Clt_GoodsSel1.h"
#include "basedata/goodsline.h"
#include "core/sessionsettings.h"
#include "pageroad.h"
#include "prepared.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billlineentry.h"
#include "stocktake/stocktakekind.h"
#include "testserver.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A shared fixture starts one test server, seeds it and fills in the session settings before a
// case runs. Each case then makes one unmeasured fill to record the stock requests it sends,
// because the floor can only repeat bodies that were captured first. After the road is switched to
// replay, every iteration opens a new document and dialog, times the bare requests, then times the
// click on the dialog, and hands both figures to one Interleaved pair. Counts of lines and
// requests guard the result, so a partial fill ends the case instead of looking fast.
const QString kPack = QStringLiteral("AA_GetPackData/");
constexpr int kProducts = 500;

struct Fixture {
    TestServer server;
    QTemporaryDir dir;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        QString error;
        // The recursion stops at i = 500, so the product ids run from 1001 to 1500. The stock
        // insert selects from those rows and therefore has to come second; product 1007 gets 7 in
        // store 1 and product 1050 gets 0.
        const bool made =
            server.exec(1,
                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                       "INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, goodsmodal, "
                                       "goodstypeid, price, costprice, barcode, useflag) SELECT 1000+i, 'S' || printf('%06d', i), "
                                       "'盘点产品' || i, 'PDCP', 0, 1, '型号-' || (i % 97), 1, i * 0.37, i * 0.25, "
                                       "'68' || printf('%011d', i), 0 FROM n")
                            .arg(kProducts),
                        &error)
            && server.exec(1,
                           QStringLiteral("INSERT INTO aa_partstore (goodsid, storeid, stock) SELECT goodsid, 1, goodsid % 50 "
                                          "FROM aa_goods WHERE goodsid > 1000"),
                           &error);
        if (!made) {
            std::fprintf(stderr, "bench data: %s\n", qPrintable(error));
            std::exit(1);
        }
        // The pool is registered on a copy in the temporary folder, so the windows work on that
        // file and not on the shipped one.
        const QString mdb = dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb);
        SessionSettings &s = Session();
        s.PoolGridCfg = QStringLiteral("BenchStockTakeGridCfg");
        RegisterLocalPool(s.PoolGridCfg, mdb);
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.PointPrice = 2;
        s.PointAmt = 2;
        // Has to stay the store of the seeded stock rows, which the dialog's filter also names.
        s.DefaultStoreId = 1;
        s.DefaultStoreName = QStringLiteral("主仓库");
        s.MainClientWidth = 1200;
        s.MainClientHeight = 800;
        RegisterStockDocCommands();
        RegisterGoodsLineLookup();
        RegisterBillLineEntry();
        RegisterStockTakeWindows();
    }
};

// Built on the first call, which main() makes once the application exists; later calls share the
// same server and data.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

using bench::TickWatch;
using bench::waitFor;

// A new stock-taking document in its host, ready for lines.
std::unique_ptr<TFrm_AA_ModalAdd1> openCount()
{
    auto host = std::make_unique<TFrm_AA_ModalAdd1>(4);
    host->show();
    // Frame can still be null right after show(), so the pointer is tested before IsLoading().
    // Null is returned when either wait gives up.
    if (!waitFor([&] { return host->Frame && !host->Frame->IsLoading(); }) || !waitForWorkers(60000))
        return nullptr;
    return host;
}

// The selection dialog of the frame's F2, every product of the bench listed and ticked.
std::unique_ptr<TFrm_Clt_GoodsSel1> openTicked(TBillFrame *f)
{
    auto d = std::make_unique<TFrm_Clt_GoodsSel1>(f);
    d->CompanyOrStoreId = 1;
    d->TargetGrid = f->cxGrid2;
    d->TargetTable = &f->FDM_Detail1;
    d->SelectionBillType = 5;
    // Limits the list to the seeded products whatever else the database holds, which is what lets
    // the tick count below be compared with kProducts.
    d->ExtraCondition = QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=1) and a.goodsid>1000");
    bool read = false;
    // Connected before show(), so the first read of the list cannot be missed. The flag is cleared
    // again before SpBtAll is clicked, as that click brings a second read.
    QObject::connect(d->List, &TPagedList::listRead, [&] { read = true; });
    d->show();
    if (!waitFor([&] { return read; }))
        return nullptr;
    read = false;
    QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
    if (!waitFor([&] { return read; }) || !waitForWorkers(60000))
        return nullptr;
    // The lambda writes to a local variable, so it must be gone before this function returns the
    // dialog.
    QObject::disconnect(d->List, &TPagedList::listRead, nullptr, nullptr);
    d->cxGDBTV_M->selectAllRows();
    if (d->cxGDBTV_M->selectedCount() != kProducts)
        return nullptr;
    return d;
}

// Keeps just the requests whose body names the stock table under this alias; other calls of the
// same command would make the floor do work that is no stock read.
QList<QByteArray> stockBodies()
{
    QList<QByteArray> out;
    for (const TestServer::Request &r : fixture().server.requests(kPack))
        if (r.body.contains("aa_partstore a"))
            out << r.body;
    return out;
}

void BM_Select500(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    bench::ServerRoad server(f.server, prepared);
    const QString url = server.baseUrl() + kPack;
    QList<QByteArray> bodies;
    {
        // This scope ends before the loop, so the recording document is gone by then. The dialog
        // is declared after the host and is destroyed first, while the grid and table it points to
        // still exist.
        auto host = openCount();
        auto d = host ? openTicked(host->Frame) : nullptr;
        if (!d) {
            state.SkipWithError("no dialog");
            return;
        }
        // Cleared once the dialog is ready, so the log holds the fill's requests without those of
        // opening and listing.
        f.server.clearRequests();
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        waitFor([&] { return !d->isFilling(); });
        waitForWorkers(60000);
        bodies = stockBodies();
        // Both counts matter: 500 lines filled from fewer or more than 500 reads would set the
        // fill against a floor of different work.
        if (host->Frame->FDM_Detail1.rowCount() != kProducts || bodies.size() != kProducts) {
            state.SkipWithError("unexpected fill");
            return;
        }
    }
    server.replay();
    TickWatch ticks;
    double longest = 0;
    bench::Interleaved pair(state, 2.0);
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh document each time, since a finished fill leaves its 500 lines behind and the
        // wait below looks for exactly that count.
        auto host = openCount();
        auto d = host ? openTicked(host->Frame) : nullptr;
        state.ResumeTiming();
        if (!d) {
            state.SkipWithError("no dialog");
            break;
        }
        bool fetched = false;
        const double floor = bench::timed([&] { fetched = bench::fetchAll(url, bodies); });
        TBillFrame *frame = host->Frame;
        // Started after the floor, so the gap covers the click and the fill alone.
        ticks.start();
        const double road = bench::timed([&] {
            QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
            // A wait that times out still yields a time; the row count checked afterwards keeps it
            // out of the pair.
            waitFor([&] { return !d->isFilling() && frame->FDM_Detail1.rowCount() == kProducts; });
        });
        longest = std::max(longest, ticks.stopMs());
        waitForWorkers(60000);
        if (!fetched || frame->FDM_Detail1.rowCount() != kProducts) {
            state.SkipWithError(fetched ? "lines missing" : "bare fetch failed");
            break;
        }
        pair.add(floor, road);
        // With manual time this is the figure reported, and the one that counts towards MinTime;
        // the floor shows only in the counters.
        state.SetIterationTime(road);
    }
    pair.finish();
    state.counters["gui_gap_max_ms"] = longest;
    if (prepared)
        state.counters["not_prepared"] = server.misses();
}

}  // namespace

void shape(benchmark::internal::Benchmark *b)
{
    b->MinTime(0.5)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}
// RatioReporter compares the variant with the literal "prepared" to sort that row after its
// counterpart, so the capture name must keep this spelling.
BENCHMARK_CAPTURE(BM_Select500, server, false)->Apply(shape);
BENCHMARK_CAPTURE(BM_Select500, prepared, true)->Apply(shape);

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks its platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallAppStyle();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    bench::runWithRatios();
    benchmark::Shutdown();
    return 0;
}
