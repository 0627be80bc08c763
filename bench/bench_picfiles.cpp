// The attachments against the test server: the file manager's 100 thumbnails (with the longest
// GUI-thread stall while they arrive) against the same reads, each decoded by the libraries, with as many in flight on
// kept-alive connections, the segmented download of a 20 MB picture against the bare fetches of
// the same requests (its size, then its four segments at once through one libcurl multi handle), and the file editor's upload of 50 pictures of 2 MB each (with the longest
// stall) against the same 50 request bodies posted bare one after the other.
#include "platform/appstyle.h"
#include "barefetch.h"
#include "benchsupport.h"
#include "pageroad.h"
#include "stallmeter.h"

#include "attachments/Clt_PicFile1.h"
#include "attachments/Clt_PicFile3.h"
#include "attachments/picupload.h"
#include "attachments/picfiles.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/payload.h"
#include "platform/worker.h"
#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <simdjson.h>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kGoal = 1.5;
// The number of rows inserted, of thumbnail requests built and of rows the file manager must show.
// The three have to agree.
constexpr int kRows = 100;
const QString kBigName = QStringLiteral("{BE000000-0000-0000-0000-000000000020}.png");


// The constructor works in a fixed order: start the server, point the session at it, insert the
// pictures, build the request bodies, then warm up the thumbnails and the connections. Later steps
// need the earlier ones, and a failure to start or to insert ends the program.
struct Fixture {
    TestServer server;
    QVector<QByteArray> thumbBodies;
    QByteArray listBody;
    // The floor's kept-alive connections, one per thumbnail read in flight, as the client's
    // pooled readers keep theirs.
    std::vector<std::unique_ptr<bench::BareFetch>> lanes;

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
        // The rows get the ids 1001 to 1100 and the file names bench1.png to bench100.png. They
        // all copy the picture of row 2, so every thumbnail costs about the same to decode.
        const bool ok = server.exec(1,
                                    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                                   "INSERT INTO aa_picfile (picfileid, referbilltype, refermasterid, referdetailid, "
                                                   "defaultflag, bm, username, filename, remark, filetype, filesize, showflag, filedata) "
                                                   "SELECT 1000+i, 0, 2, 2, 0, 0, 'p' || i || '.png', 'bench' || i || '.png', '', "
                                                   "'.png', '11K', 1, (SELECT filedata FROM aa_picfile WHERE picfileid=2) FROM n")
                                        .arg(kRows),
                                    &error);
        // 20 << 20 is 20,971,520 bytes, a multiple of 4, so filling 5,242,880 32-bit numbers
        // leaves no byte unset. The fixed seed gives the same file in every run.
        QByteArray big(20 << 20, Qt::Uninitialized);
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
        // Eight bytes replace eight, so the size stays as it was. Only the signature is that of a
        // PNG; the rest is noise, which is enough for a case that transfers the file and does not
        // decode it.
        big.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
        // The file goes in as a hex literal with two digits per byte, about 42 million characters
        // of SQL. It belongs to product 3, so it stays out of product 2's thumbnail list.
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
        // Row i is asked for as l_bench<i>.png, the stored name with l_ in front, which is the
        // thumbnail and not the full picture.
        for (int i = 1; i <= kRows; ++i)
            thumbBodies << GetFileRequest(QStringLiteral("l_bench%1.png").arg(i)).toJson();
        // the server makes its thumbnails at the first read: make them before any timing
        for (const QByteArray &b : thumbBodies)
            bench::bareFetcher().post(server.baseUrl() + QStringLiteral("AA_GetFile/"), b);
        // floorThumbnails() gives thread t the lane t, so there must be as many lanes as threads.
        // The one post on each opens its connection.
        for (int t = 0; t < kThumbnailsInFlight; ++t) {  // connected before any timing
            lanes.push_back(std::make_unique<bench::BareFetch>());
            lanes.back()->post(server.baseUrl() + QStringLiteral("AA_GetFile/"), thumbBodies.first());
        }
    }

    // Builds the list request for product 2 from the view, sort order and condition helper in
    // picfiles.h, so the floor follows them when they change.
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

// main() calls this before the benchmarks run, so the costly setup falls into no measurement.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// A thumbnail reply as the libraries alone read it: simdjson finds the file text, Qt decodes
// the base64 and the picture.
bool decodeThumbnailBare(const QByteArray &reply)
{
    // A parser cannot serve two threads at once, so each has its own and reuses its buffers for
    // the replies that thread decodes.
    thread_local simdjson::ondemand::parser parser;
    simdjson::padded_string json(reply.constData(), size_t(reply.size()));
    simdjson::ondemand::document doc;
    // get() hands back an error code instead of throwing, so a reply that cannot be parsed gives
    // false. The same holds for the missing field below.
    if (parser.iterate(json).get(doc))
        return false;
    std::string_view text;
    if (doc["result"].at(0)["filecontent"].get_string().get(text))
        return false;
    // fromRawData wraps the text without copying it. That is sound because text stays valid until
    // the parser takes its next document, and fromBase64 returns bytes of its own.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    QImage image;
    return image.loadFromData(bytes);
}

// The bare work: the list read, then the 100 thumbnail reads with kThumbnailsInFlight at once,
// each thread on one of the fixture's kept-alive connections (connected before, as the client's
// are) and decoding what it fetched, as the file manager's readers do.
double floorThumbnails(Fixture &f)
{
    return bench::timed([&] {
        bench::bareFetcher().post(f.server.baseUrl() + QStringLiteral("AA_GetPackData/"), f.listBody);
        // The threads share one counter and next++ hands out each index once, so a quick thread
        // simply takes more. With 100 bodies, a thread that draws 100 or more stops.
        std::atomic_int next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < kThumbnailsInFlight; ++t)
            pool.emplace_back([&f, &next, fetch = f.lanes[size_t(t)].get()] {
                for (int i = next++; i < f.thumbBodies.size(); i = next++)
                    decodeThumbnailBare(fetch->post(f.server.baseUrl() + QStringLiteral("AA_GetFile/"), f.thumbBodies[i]));
            });
        // The joins are inside the timing, so the floor ends with its slowest thread. They also
        // keep next alive until no thread uses it any more.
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
    // These three values select the 100 rows the fixture inserted for product 2, and they are set
    // before show().
    w.ReferBillType = 0;
    w.ReferMasterId = 2;
    w.ReferDetailId = 2;
    int loads = 0;
    QObject::connect(&w, &TFrm_Clt_PicFile1::loaded, [&] { ++loads; });
    w.show();
    // The first load happens before any timing. The wait wants both the signal and an idle window,
    // for at most two minutes.
    if (!bench::waitFor([&] { return loads > 0 && !w.isBusy(); }, 120000)) {
        state.SkipWithError("the file manager did not load");
        return;
    }
    for (auto _ : state) {
        const double floor = floorThumbnails(f);
        bench::StallMeter meter;
        // The counter keeps running, so a pass waits for a value above the one it started with:
        // after the first load before is 1 and the wait needs 2.
        const int before = loads;
        // The meter starts after the floor, which blocks this thread in its joins. Started
        // earlier, it would count that as a stall of the window.
        meter.start();
        const double subject = bench::timed([&] {
            w.LoadFileList();
            bench::waitFor([&] { return loads > before && !w.isBusy(); }, 120000);
        });
        stall = std::max(stall, meter.stop());
        // A pass that shows any other number of thumbnails ends the case with an error, so its
        // time never enters the ratio.
        if (w.Thumbnails->rowCount() != kRows) {
            state.SkipWithError("not every thumbnail arrived");
            return;
        }
        ratio.add(floor, subject);
    }
    ratio.finish();
    state.counters["stall_ms"] = stall;
    w.close();
    // w is a local object, so the workers are waited for while it still exists.
    waitForWorkers(30000);
}

void BM_Segmented20MB(benchmark::State &state)
{
    Fixture &f = fixture();
    bench::Interleaved ratio(state, kGoal);
    const HttpClient client;
    const QString url = f.server.baseUrl() + QStringLiteral("AA_GetFile_Thread/");
    const QByteArray sizeBody = FileSizeRequest(kBigName).toJson();
    QList<QByteArray> segmentBodies;
    {
        int textSize = 0;
        // The segment ranges follow from the size the server reports, so they are worked out once
        // before the loop. The floor can then post finished bodies without parsing anything.
        const CommandReply reply = PostCommand(client, QStringLiteral("AA_GetFile_Thread/"), FileSizeRequest(kBigName));
        if (!reply.readInt("filesize", textSize) || textSize <= 0) {
            state.SkipWithError("no file size");
            return;
        }
        for (const Segment &s : SegmentRanges(textSize))
            segmentBodies << FileSegmentRequest(kBigName, s).toJson();
    }
    // One lane per segment, opened outside the loop and used again in every pass.
    bench::BareParallelFetch lanes(int(segmentBodies.size()));
    for (auto _ : state) {
        qint64 floorBytes = 0;
        const double floor = bench::timed([&] {
            // The size request comes first and the segments follow, since a client cannot cut the
            // ranges without it. If it brings nothing, floorBytes stays 0 and the check below ends
            // the case.
            if (!bench::bareFetcher().post(url, sizeBody).isEmpty())
                floorBytes = lanes.postAll(url, segmentBodies);
        });
        std::atomic_bool cancel{false};
        SegmentedDownload d;
        const double subject = bench::timed([&] { d = DownloadSegmented(client, kBigName, {}, cancel); });
        // The download must give exactly 20,971,520 bytes. The floor counts raw reply bytes, which
        // are not decoded, so for it this number is only a lower limit.
        if (d.bytes.size() != (20 << 20) || floorBytes < (20 << 20)) {
            state.SkipWithError(qPrintable(QStringLiteral("download failed: ") + d.error));
            return;
        }
        ratio.add(floor, subject);
    }
    ratio.finish();
}

constexpr int kUploads = 50;
// 2 << 20 is 2,097,152 bytes, so the 50 files come to 100 MB for the floor and the same again for
// the editor.
constexpr int kUploadBytes = 2 << 20;
constexpr qint64 kUploadOwner = 4;  // a product of no other case

// 50 picture files of 2 MB (random bytes behind a PNG signature) and the AA_PostFile/ bodies the
// editor builds from them.
struct UploadFiles {
    // The directory is deleted together with this object, so the object must live as long as the
    // editor may read the paths.
    QTemporaryDir dir;
    QStringList paths;
    QVector<QByteArray> bodies;

    UploadFiles()
    {
        // One generator runs on through all files, so they differ from one another, while the
        // fixed seed makes them the same in every run.
        QRandomGenerator rng(11);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kUploads; ++i) {
            QByteArray bytes(kUploadBytes, Qt::Uninitialized);
            rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            bytes.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
            paths << dir.filePath(QStringLiteral("up%1.png").arg(i));
            QFile f(paths.last());
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "bench files: %s\n", qPrintable(f.errorString()));
                std::exit(1);
            }
            const UploadRow row = RowOfChosenFile(paths.last(), nullptr);
            // The file data and the request are put together here, before any timing, so the floor
            // is sending alone.
            bodies << PostFileRequest(0, row, FileDataJson(bytes),
                                      PicFileAddValues(row, 1, now, 0, kUploadOwner, kUploadOwner))
                          .toJson();
        }
    }
};

void BM_Upload50x2MB(benchmark::State &state)
{
    Fixture &f = fixture();
    // Static, so the files and bodies are made when this case first runs and are there for its
    // repetitions.
    static UploadFiles files;
    bench::Interleaved ratio(state, kGoal);
    const QString url = f.server.baseUrl() + QStringLiteral("AA_PostFile/");
    const QString clear = QStringLiteral("DELETE FROM aa_picfile WHERE refermasterid=%1").arg(kUploadOwner);
    double stall = 0;
    TFrm_Clt_PicFile3 e;
    e.ReferBillType = 0;
    e.ReferMasterId = int(kUploadOwner);
    e.ReferDetailId = int(kUploadOwner);
    // The ids inserted here are positive, so this condition finds none of them and the editor
    // opens without stored pictures. The rows to upload are then the ones AppendFiles adds.
    e.LoadCondition = QStringLiteral("picfileid<0");
    e.show();
    if (!bench::waitFor([&] { return e.FDM_Master1.isOpen() && !e.isBusy(); }, 120000)) {
        state.SkipWithError("the file editor did not load");
        return;
    }
    e.AppendFiles(files.paths);
    int uploads = 0;
    QObject::connect(&e, &TFrm_Clt_PicFile3::uploaded, [&] { ++uploads; });
    const int status = e.FDM_Master1.fieldIndex(u"upstatus");
    for (auto _ : state) {
        // Product 4's rows are deleted before the floor and again before the editor, so both store
        // into the same starting state and rows do not pile up over the passes.
        f.server.exec(1, clear);
        const double floor = bench::timed([&] {
            for (const QByteArray &body : files.bodies)
                bench::bareFetcher().post(url, body);
        });
        f.server.exec(1, clear);
        // A stored row ends with upstatus 1. Setting it back to 0 lets the next pass upload the
        // same rows again.
        for (int i = 0; i < e.FDM_Master1.rowCount(); ++i)
            e.FDM_Master1.setValue(i, status, 0);
        bench::StallMeter meter;
        const int before = uploads;
        meter.start();
        const double subject = bench::timed([&] {
            // waits in the event loop, not spinning: the floor leaves the processor to the server too
            QEventLoop loop;
            // Connected before StartUpload(), so the signal cannot be missed. The loop is local to
            // the pass and its connection goes with it.
            QObject::connect(&e, &TFrm_Clt_PicFile3::uploaded, &loop, &QEventLoop::quit);
            e.StartUpload();
            // If uploaded was already emitted inside StartUpload(), the counter has moved and the
            // loop is not entered. A quit() that comes before exec() has no effect, so waiting
            // then would never end.
            if (uploads == before)
                loop.exec();
        });
        stall = std::max(stall, meter.stop());
        // Every row must have reached upstatus 1. One row that did not ends the case before its
        // time is added to the ratio.
        for (int i = 0; i < e.FDM_Master1.rowCount(); ++i)
            if (e.FDM_Master1.value(i, status).toInt() != 1) {
                state.SkipWithError("not every picture was stored");
                return;
            }
        ratio.add(floor, subject);
    }
    ratio.finish();
    state.counters["stall_ms"] = stall;
    e.close();
    waitForWorkers(30000);
}

}  // namespace

// The iteration count is fixed because one pass is long. These cases set no manual time, so the
// time the library prints covers floor and subject together; the comparison is in the ratio.
BENCHMARK(BM_Thumbnails100)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 5); });
BENCHMARK(BM_Segmented20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 5); });
BENCHMARK(BM_Upload50x2MB)->Unit(benchmark::kMillisecond)->Iterations(2)->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 5); });

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when QApplication is built, so the variable must be set before
    // that. A value from the environment is kept, so the windows can still be shown on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallAppStyle();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    bench::runWithRatios();
    benchmark::Shutdown();
    // Workers still running are given up to 30 seconds to finish before app is destroyed on
    // return.
    waitForWorkers(30000);
    return 0;
}
