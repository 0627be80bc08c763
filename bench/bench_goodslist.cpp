// The product list over 100,000 products with thumbnails in the test server: the first page
// shown (column configuration, the list read, one thumbnail per row of the page, the lower tab of
// its first row) against its
// floor timed in turn in every iteration: bare kept-alive libcurl fetches of the same requests,
// from the test server and (prepared) from its kept replies, so its SQL is in neither side.
// Also prints the longest gap between event-loop ticks of the GUI thread while the page and its
// thumbnails arrive.

#include "platform/appstyle.h"
#include "basedata/AA_GoodsList.h"
#include "pageroad.h"
#include "prepared.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "testserver.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QString kPack = QStringLiteral("AA_GetPackData/");
const QString kFile = QStringLiteral("AA_GetFile/");

struct Fixture {
    TestServer server;
    int inUse = -1;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        QImage image(48, 48, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QString error;
        const bool made =
            server.exec(1,
                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
                                       "INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, "
                                       "goodsmodal, goodstypeid, price, costprice, barcode, useflag) SELECT 1000+i, 'B' || "
                                       "printf('%06d', i), '产品名称' || i, 'CPMC', 0, 1, '型号-' || (i % 97), 1 + (i % 2), "
                                       "i * 0.37, i * 0.25, '69' || printf('%011d', i), 0 FROM n"),
                        &error)
            && server.exec(1, QStringLiteral("INSERT INTO aa_goodsfile (goodsid, filename) SELECT goodsid, 'b' || goodsid || "
                                             "'.png' FROM aa_goods WHERE goodsid > 1000"),
                           &error)
            && server.exec(1, QStringLiteral("INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, s_bycolname, "
                                             "m_colcaption, m_colwidth, m_colno, m_showflag, d_readonly, d_colproperties, "
                                             "d_decimalplaces) VALUES (1,'产品目录主项','picfile','by_filename','图片',60,1,1,1,1,0),"
                                             "(1,'产品目录主项','tablecode','','产品编号',90,2,1,1,0,0),"
                                             "(1,'产品目录主项','name','','产品名称',160,3,1,1,0,0),"
                                             "(1,'产品目录主项','goodsmodal','','规格型号',90,4,1,1,0,0),"
                                             "(1,'产品目录主项','by_zunit','','基本单位',70,5,1,1,0,0),"
                                             "(1,'产品目录主项','price','','单价',80,6,1,1,4,2),"
                                             "(1,'产品目录主项','stock','','库存',80,7,1,1,4,2)"),
                           &error)
            && server.exec(1, QStringLiteral("CREATE INDEX bench_partstore ON aa_partstore (goodsid)"), &error)
            && server.exec(1, QStringLiteral("CREATE INDEX bench_useflag ON aa_goods (useflag, goodsid)"), &error);
        // the small pictures of the products the first page can show
        for (int i = 1; made && i <= 200; ++i)
            server.putFile(QStringLiteral("s_b%1.png").arg(1000 + i), png);
        if (!made) {
            std::fprintf(stderr, "bench data: %s\n", qPrintable(error));
            std::exit(1);
        }
        SessionSettings &s = Session();
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.MainClientWidth = 1200;
        s.MainClientHeight = 800;
    }

    // The first n of the 100,000 in use, the others stopped (outside the timing).
    void useFirst(int n)
    {
        if (inUse == n)
            return;
        server.exec(1, QStringLiteral("UPDATE aa_goods SET useflag = CASE WHEN goodsid <= %1 THEN 0 ELSE 1 END "
                                      "WHERE goodsid > 1000")
                           .arg(1000 + n));
        inUse = n;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Opens the list and waits for its first page with thumbnails; the longest GUI gap while the
// page and its thumbnails arrive.
bool openList(TFrm_AA_GoodsList *&list, bench::TickWatch *ticks, double *gap, double *showMs = nullptr)
{
    QElapsedTimer shown;
    shown.start();
    list = new TFrm_AA_GoodsList;
    bool read = false;
    QObject::connect(list->List, &TPagedList::listRead, [&] { read = true; });
    list->show();  // the window's own first layout is not part of the road
    if (showMs)
        *showMs = double(shown.nsecsElapsed()) / 1e6;
    if (ticks)
        ticks->start();
    const bool ok = bench::waitFor([&] { return read; });
    if (ticks)
        *gap = ticks->stopMs();
    return ok && list->FDM_Master1.rowCount() > 0;
}

void closeList(TFrm_AA_GoodsList *list)
{
    waitForWorkers(60000);
    delete list;
}

// The critical road of an opening as the server saw it: the list's configuration and the page,
// then the page's thumbnails and the lower tab's read of the first row.
void roadBodies(QList<QByteArray> &pages, QList<QByteArray> &files)
{
    Fixture &f = fixture();
    for (const TestServer::Request &r : f.server.requests(kPack)) {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        const QString text = o.value("tablename").toString() + o.value("condition").toString();
        // the lower tab's read of the first row is on the road too: the subject waits for it
        if (text.contains(QStringLiteral("v_aa_goodslist")) || text.contains(QStringLiteral("产品目录主项"))
            || text.contains(QStringLiteral("v_aa_partstorelist")))
            pages << r.body;
    }
    for (const TestServer::Request &r : f.server.requests(kFile))
        files << r.body;
}

// From the show to the first page with its thumbnails, against the bare fetches of the same
// requests.
void BM_FirstPage(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    f.useFirst(int(state.range(0)));
    bench::ServerRoad server(f.server, prepared);
    f.server.clearRequests();
    TFrm_AA_GoodsList *list = nullptr;
    double gap = 0;
    const bool warm = openList(list, nullptr, &gap);
    closeList(list);
    server.replay();
    QList<QByteArray> pages, files;
    roadBodies(pages, files);
    const QString packUrl = server.baseUrl() + kPack, fileUrl = server.baseUrl() + kFile;
    if (!warm || pages.isEmpty() || files.isEmpty()) {
        state.SkipWithError("unexpected requests");
        return;
    }
    bench::TickWatch ticks;
    double longest = 0, longestShow = 0;
    int pictures = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false, opened = false;
        const double floor = bench::timed(
            [&] { fetched = bench::fetchAll(packUrl, pages) && bench::fetchAll(fileUrl, files); });
        double showMs = 0;
        const double road = bench::timed([&] {
            opened = openList(list, &ticks, &gap, &showMs);
            waitForWorkers(60000);  // the thumbnails arrived
        });
        if (!fetched || !opened) {
            state.SkipWithError(fetched ? "no first page" : "bare fetch failed");
            closeList(list);
            break;
        }
        longest = std::max(longest, gap);
        longestShow = std::max(longestShow, showMs);
        pictures = 0;
        const int pic = list->FDM_Master1.fieldIndex(u"picfile");
        for (int r = 0; r < list->FDM_Master1.rowCount(); ++r)
            pictures += list->FDM_Master1.isNull(r, pic) ? 0 : 1;
        closeList(list);
        pair.add(floor, road);
        state.SetIterationTime(road);
    }
    pair.finish();
    state.counters["gui_gap_max_ms"] = longest;
    state.counters["thumbnails"] = pictures;
    state.counters["show_ms"] = longestShow;  // construction and the first show, on the GUI thread
    state.counters["requests"] = double(pages.size() + files.size());
    if (prepared)
        state.counters["not_prepared"] = server.misses();
}

}  // namespace

void shape(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}
BENCHMARK_CAPTURE(BM_FirstPage, server, false)->Apply(shape);
BENCHMARK_CAPTURE(BM_FirstPage, prepared, true)->Apply(shape);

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
