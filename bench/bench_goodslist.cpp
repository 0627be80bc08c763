// The product list over 100,000 products with thumbnails in the test server: the first page
// shown (column configuration, the list read, one thumbnail per row of the page) against the
// page-road floor of the same requests measured in the same run (bare libcurl fetches of the same
// bodies plus the payload load and the thumbnails' decode). Also prints the longest gap between
// event-loop ticks of the GUI thread while the page and its thumbnails arrive.

#include "basedata/AA_GoodsList.h"
#include "pageroad.h"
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
    bench::waitFor([] { return runningWorkers() == 0; });
    delete list;
}

void BM_FirstPage(benchmark::State &state)
{
    fixture().useFirst(int(state.range(0)));
    bench::TickWatch ticks;
    double longest = 0;
    double longestShow = 0;
    int pictures = 0;
    for (auto _ : state) {
        TFrm_AA_GoodsList *list = nullptr;
        double gap = 0;
        double showMs = 0;
        if (!openList(list, &ticks, &gap, &showMs)) {
            state.SkipWithError("no first page");
            closeList(list);
            break;
        }
        longest = std::max(longest, gap);
        longestShow = std::max(longestShow, showMs);
        state.PauseTiming();
        pictures = 0;
        const int pic = list->FDM_Master1.fieldIndex(u"picfile");
        for (int r = 0; r < list->FDM_Master1.rowCount(); ++r)
            pictures += list->FDM_Master1.isNull(r, pic) ? 0 : 1;
        closeList(list);
        state.ResumeTiming();
    }
    state.counters["gui_gap_max_ms"] = longest;
    state.counters["thumbnails"] = pictures;
    state.counters["show_ms"] = longestShow;  // construction and the first show, on the GUI thread
}

void BM_FirstPageFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    f.useFirst(int(state.range(0)));
    f.server.clearRequests();
    TFrm_AA_GoodsList *list = nullptr;
    double gap = 0;
    const bool ok = openList(list, nullptr, &gap);
    closeList(list);
    // The critical road: the list's configuration, the page, the page's thumbnails.
    QList<QByteArray> pages;
    for (const TestServer::Request &r : f.server.requests(kPack))
        if (const QString text = QJsonDocument::fromJson(r.body).object().value("tablename").toString() +
                                 QJsonDocument::fromJson(r.body).object().value("condition").toString();
            text.contains(QStringLiteral("v_aa_goodslist")) || text.contains(QStringLiteral("产品目录主项")))
            pages << r.body;
    QList<QByteArray> files;
    for (const TestServer::Request &r : f.server.requests(kFile))
        files << r.body;
    if (!ok || pages.isEmpty() || files.isEmpty()) {
        state.SkipWithError("unexpected requests");
        return;
    }
    for (auto _ : state) {
        for (const QByteArray &b : pages)
            bench::pageFloor(f.server.baseUrl() + kPack, b);
        for (const QByteArray &b : files)
            bench::fileFloor(f.server.baseUrl() + kFile, b);
    }
    state.counters["requests"] = double(pages.size() + files.size());
}

}  // namespace

BENCHMARK(BM_FirstPageFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstPage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    bench::RatioReporter reporter{{"BM_FirstPage", "BM_FirstPageFloor"}};
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
