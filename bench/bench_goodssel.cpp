// The product selection dialog over 100,000 products in the test server: the first page shown
// (column configuration, then the list read) and the next page, each against its floor timed in
// turn in every iteration: bare kept-alive libcurl fetches of the same request bodies. Also
// prints the longest gap between event-loop ticks of the GUI thread while a page loads.

#include "platform/appstyle.h"
#include "basedata/Clt_GoodsSel1.h"
#include "pageroad.h"
#include "prepared.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/json.h"
#include "platform/memtable.h"
#include "platform/payload.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kPack = QStringLiteral("AA_GetPackData/");

struct Fixture {
    TestServer server;
    int products = 0;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        QString error;
        const bool made = server.exec(
            1,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
                           "INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, goodsmodal, "
                           "goodstypeid, price, costprice, barcode, useflag) SELECT 1000+i, 'B' || printf('%06d', i), "
                           "'产品名称' || i, 'CPMC', 0, 1, '型号-' || (i % 97), 1 + (i % 2), i * 0.37, i * 0.25, "
                           "'69' || printf('%011d', i), 0 FROM n"),
            &error)
            && server.exec(1, QStringLiteral("INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, m_colcaption, "
                                             "m_colwidth, m_colno, m_showflag, d_readonly, d_colproperties, "
                                             "d_decimalplaces) VALUES (1,'选择产品主项','tablecode','产品编号',90,1,1,1,0,0),"
                                             "(1,'选择产品主项','name','产品名称',160,2,1,1,0,0),"
                                             "(1,'选择产品主项','goodsmodal','规格型号',90,3,1,1,0,0),"
                                             "(1,'选择产品主项','price','单价',80,4,1,1,4,2),"
                                             "(1,'选择产品主项','stock','库存',80,5,1,1,4,2)"),
                           &error)
            && server.exec(1, QStringLiteral("CREATE INDEX bench_partstore ON aa_partstore (goodsid)"), &error);
        if (!made) {
            std::fprintf(stderr, "bench data: %s\n", qPrintable(error));
            std::exit(1);
        }
        products = server.scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_goods WHERE useflag=0")).toInt();
        SessionSettings &s = Session();
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.MainClientWidth = 1200;
        s.MainClientHeight = 800;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

using bench::TickWatch;
using bench::waitFor;

// The request bodies of the critical road of an opening: grid configuration, then page 1.
QList<QByteArray> openingBodies()
{
    QList<QByteArray> out;
    for (const TestServer::Request &r : fixture().server.requests(kPack))
        if (r.body.contains("aa_stafflvcfg") || r.body.contains("v_aa_goodslist"))
            out << r.body;
    return out;
}

// The products of a run: the first n of the 100,000 (the caller's condition of the dialog).
QString limitTo(int n)
{
    return QStringLiteral(" a.goodsid<=") + QString::number(1000 + n);
}

// Opens the dialog and waits for its first page; false when none came.
bool openDialog(TFrm_Clt_GoodsSel1 *dialog, int n)
{
    dialog->ExtraCondition = limitTo(n);
    bool read = false;
    QObject::connect(dialog->List, &TPagedList::listRead, [&] { read = true; });
    dialog->show();
    const bool ok = waitFor([&] { return read; });
    QObject::disconnect(dialog->List, &TPagedList::listRead, nullptr, nullptr);
    return ok && dialog->cxGDBTV_M->rowCount() > 0;
}

// From the show to the first page listed, against the bare fetches of the opening's requests.
void BM_FirstPage(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    const int n = int(state.range(0));
    bench::ServerRoad server(f.server, prepared);
    const QString url = server.baseUrl() + kPack;
    f.server.clearRequests();
    {
        TFrm_Clt_GoodsSel1 warm;
        openDialog(&warm, n);
        waitForWorkers(60000);
    }
    server.replay();
    const QList<QByteArray> bodies = openingBodies();
    if (bodies.size() != 2 || !bench::fetchAll(url, bodies)) {
        state.SkipWithError("unexpected requests");
        return;
    }
    TickWatch ticks;
    double longest = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false;
        const double floor = bench::timed([&] { fetched = bench::fetchAll(url, bodies); });
        auto *dialog = new TFrm_Clt_GoodsSel1;
        bool shown = false;
        ticks.start();
        const double road = bench::timed([&] { shown = openDialog(dialog, n); });
        longest = std::max(longest, ticks.stopMs());
        waitForWorkers(60000);
        delete dialog;
        if (!fetched || !shown) {
            state.SkipWithError(fetched ? "no first page" : "bare fetch failed");
            break;
        }
        pair.add(floor, road);
        state.SetIterationTime(road);
    }
    pair.finish();
    state.counters["gui_gap_max_ms"] = longest;
    state.counters["products"] = f.products;
    if (prepared)
        state.counters["not_prepared"] = server.misses();
}

// The next page, against the bare fetch of the same page right after it.
void BM_NextPage(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    bench::ServerRoad server(f.server, prepared);
    const QString url = server.baseUrl() + kPack;
    TFrm_Clt_GoodsSel1 dialog;
    if (!openDialog(&dialog, int(state.range(0)))) {
        state.SkipWithError("no first page");
        return;
    }
    bool read = false;
    QObject::connect(dialog.List, &TPagedList::listRead, [&] { read = true; });
    auto turn = [&] {
        read = false;
        // prepared: between the first two pages only, each of them prepared by the warm-up
        if (dialog.List->CurrentPage >= (prepared ? std::min(2, dialog.List->PageCount) : dialog.List->PageCount))
            dialog.List->PageFirstClick();
        else
            dialog.List->PageNextClick();
        return waitFor([&] { return read; });
    };
    f.server.clearRequests();
    turn();
    turn();
    server.replay();
    TickWatch ticks;
    double longest = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false, turned = false;
        ticks.start();
        const double road = bench::timed([&] { turned = turn(); });
        longest = std::max(longest, ticks.stopMs());
        // the floor fetches the very page the dialog just read (pages differ in cost on the server)
        const QByteArray body = server.lastBody(kPack);
        const double floor = bench::timed([&] { fetched = !bench::bareFetcher().post(url, body).isEmpty(); });
        if (!fetched || !turned) {
            state.SkipWithError("no page");
            break;
        }
        pair.add(floor, road);
        state.SetIterationTime(road);
    }
    waitForWorkers(60000);
    pair.finish();
    state.counters["gui_gap_max_ms"] = longest;
    if (prepared)
        state.counters["not_prepared"] = server.misses();
}

void shape(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FirstPage, server, false)->Apply(shape);
BENCHMARK_CAPTURE(BM_FirstPage, prepared, true)->Apply(shape);
BENCHMARK_CAPTURE(BM_NextPage, server, false)->Apply(shape);
BENCHMARK_CAPTURE(BM_NextPage, prepared, true)->Apply(shape);

int main(int argc, char **argv)
{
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
