// The attachments against the test server: the file manager's 100 thumbnails (with the longest
// GUI-thread stall while they arrive) against the same reads with as many in flight on
// kept-alive connections, and the segmented download of a 20 MB picture against one bare fetch
// of the same bytes.
#include "barefetch.h"
#include "benchsupport.h"
#include "stallmeter.h"

#include "attachments/Clt_PicFile1.h"
#include "attachments/picfiles.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"
#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr double kGoal = 1.5;
constexpr int kRows = 100;
const QString kBigName = QStringLiteral("{BE000000-0000-0000-0000-000000000020}.png");


struct Fixture {
    TestServer server;
    QVector<QByteArray> thumbBodies;
    QByteArray listBody;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        SessionSettings &s = Session();
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        // product 2: 100 pictures, each under a name of its own
        QString error;
        const bool ok = server.exec(1,
                                    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                                   "INSERT INTO aa_picfile (picfileid, referbilltype, refermasterid, referdetailid, "
                                                   "defaultflag, bm, username, filename, remark, filetype, filesize, showflag, filedata) "
                                                   "SELECT 1000+i, 0, 2, 2, 0, 0, 'p' || i || '.png', 'bench' || i || '.png', '', "
                                                   "'.png', '11K', 1, (SELECT filedata FROM aa_picfile WHERE picfileid=2) FROM n")
                                        .arg(kRows),
                                    &error);
        QByteArray big(20 << 20, Qt::Uninitialized);
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
        big.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
        const bool bigOk =
            server.exec(1, QStringLiteral("INSERT INTO aa_picfile (picfileid, referbilltype, refermasterid, referdetailid, filename, "
                                          "username, filetype, showflag, filedata) VALUES (5000, 0, 3, 3, '%1', 'big.png', '.png', 1, X'%2')")
                               .arg(kBigName, QString::fromLatin1(big.toHex())),
                        &error);
        if (!ok || !bigOk) {
            std::fprintf(stderr, "bench data: %s\n", qPrintable(error));
            std::exit(1);
        }
        listBody = LoadBody();
        for (int i = 1; i <= kRows; ++i)
            thumbBodies << GetFileRequest(QStringLiteral("l_bench%1.png").arg(i)).toJson();
        // the server makes its thumbnails at the first read: make them before any timing
        for (const QByteArray &b : thumbBodies)
            bench::bareFetcher().post(server.baseUrl() + QStringLiteral("AA_GetFile/"), b);
    }

    static QByteArray LoadBody()
    {
        JsonObject o = RequestHead();
        o.addNumber(u"flag", 0)
            .addText(u"tablename", QString::fromUtf16(kPicFileView))
            .addText(u"fldname", u"*")
            .addText(u"sort", QString::fromUtf16(kPicFileSort))
            .addNumber(u"curpage", 1)
            .addText(u"condition", PicFileLoadCondition(0, 2, 2, true));
        return o.toJson();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The list read, then the 100 thumbnail reads with kThumbnailsInFlight at once, each thread on
// one kept-alive connection.
double floorThumbnails(Fixture &f)
{
    return bench::timed([&] {
        bench::bareFetcher().post(f.server.baseUrl() + QStringLiteral("AA_GetPackData/"), f.listBody);
        std::atomic_int next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < kThumbnailsInFlight; ++t)
            pool.emplace_back([&] {
                thread_local bench::BareFetch fetch;
                for (int i = next++; i < f.thumbBodies.size(); i = next++)
                    fetch.post(f.server.baseUrl() + QStringLiteral("AA_GetFile/"), f.thumbBodies[i]);
            });
        for (std::thread &t : pool)
            t.join();
    });
}

void BM_Thumbnails100(benchmark::State &state)
{
    Fixture &f = fixture();
    bench::Interleaved ratio(state, kGoal);
    double stall = 0;
    TFrm_Clt_PicFile1 w;
    w.ReferBillType = 0;
    w.ReferMasterId = 2;
    w.ReferDetailId = 2;
    int loads = 0;
    QObject::connect(&w, &TFrm_Clt_PicFile1::loaded, [&] { ++loads; });
    w.show();
    if (!spinUntil([&] { return loads > 0 && !w.isBusy(); })) {
        state.SkipWithError("the file manager did not load");
        return;
    }
    for (auto _ : state) {
        const double floor = floorThumbnails(f);
        bench::StallMeter meter;
        const int before = loads;
        meter.start();
        const double subject = bench::timed([&] {
            w.LoadFileList();
            spinUntil([&] { return loads > before && !w.isBusy(); });
        });
        stall = std::max(stall, meter.stop());
        if (w.Thumbnails->rowCount() != kRows) {
            state.SkipWithError("not every thumbnail arrived");
            return;
        }
        ratio.add(floor, subject);
    }
    ratio.finish();
    state.counters["stall_ms"] = stall;
    w.close();
    waitForWorkers(30000);
}

void BM_Segmented20MB(benchmark::State &state)
{
    Fixture &f = fixture();
    bench::Interleaved ratio(state, kGoal);
    const QByteArray whole = GetFileRequest(kBigName).toJson();
    const HttpClient client;
    for (auto _ : state) {
        qint64 floorBytes = 0;
        const double floor = bench::timed([&] {
            floorBytes = bench::bareFetcher().post(f.server.baseUrl() + QStringLiteral("AA_GetFile/"), whole).size();
        });
        std::atomic_bool cancel{false};
        SegmentedDownload d;
        const double subject = bench::timed([&] { d = DownloadSegmented(client, kBigName, {}, cancel); });
        if (d.bytes.size() != (20 << 20) || floorBytes < (20 << 20)) {
            state.SkipWithError(qPrintable(QStringLiteral("download failed: ") + d.error));
            return;
        }
        ratio.add(floor, subject);
    }
    ratio.finish();
}

}  // namespace

BENCHMARK(BM_Thumbnails100)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 5); });
BENCHMARK(BM_Segmented20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 5); });

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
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
