// The stock-in detail statistics over 1,000 to 100,000 report rows, grouped by product code with
// subtotals: from "统计" to the rows grouped, footed (footer and group sums in) and expanded,
// against its floor timed in turn in every iteration: a bare kept-alive libcurl fetch of the same
// RE_Report/ request. Ratio goal <= 1.5. Also printed, over the read and a 收拢 then 展开 of every
// group: the longest gap of the GUI thread's event loop (goal < 50 ms) and the longest single
// event the GUI thread handled, in wall and in thread CPU time (on a loaded machine a gap can be
// the thread waiting for a core rather than working).

#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "statistics/RE_SS_SaleDetail1.h"
#include "testserver.h"

#include "pageroad.h"
#include "statlines.h"
#include "prepared.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>

namespace {

// The longest event the GUI thread handled (outermost dispatch), wall and thread CPU time. With
// BENCH_EVENT_LOG_MS set, every event that took longer is written to stderr with its receiver.
class EventClockApp : public QApplication {
public:
    EventClockApp(int &argc, char **argv) : QApplication(argc, argv), m_logMs(qEnvironmentVariableIntValue("BENCH_EVENT_LOG_MS")) {}
    void reset() { m_wallMs = m_cpuMs = 0; }
    double wallMs() const { return m_wallMs; }
    double cpuMs() const { return m_cpuMs; }
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const auto wall0 = std::chrono::steady_clock::now();
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        const bool done = QApplication::notify(receiver, event);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        --m_depth;
        const double wall = bench::seconds(std::chrono::steady_clock::now() - wall0) * 1000;
        const double cpu = double(cpu1.tv_sec - cpu0.tv_sec) * 1000 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        m_wallMs = std::max(m_wallMs, wall);
        m_cpuMs = std::max(m_cpuMs, cpu);
        if (m_logMs > 0 && wall >= m_logMs)
            std::fprintf(stderr, "event %d to %s: %.1f ms, %.1f ms on the CPU\n", int(event->type()),
                         receiver->metaObject()->className(), wall, cpu);
        return done;
    }

private:
    int m_logMs = 0;
    int m_depth = 0;
    double m_wallMs = 0, m_cpuMs = 0;
};

EventClockApp *eventClock() { return static_cast<EventClockApp *>(QCoreApplication::instance()); }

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
    }

    // n lines of audited stock-in documents of March 2024, ten lines a document, 200 products.
    void fill(int n)
    {
        if (rows == n)
            return;
        QString error;
        const bool ok = bench::fillStockInLines(server, n, &error);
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

// Presses 统计 for March 2024 and waits until the rows are in the grid, grouped, with their sums.
bool readOnce(TFrm_RE_SS_SaleDetail1 *w, int expected)
{
    bool read = false;
    QObject::connect(w, &TStatShell::reportRead, w, [&read] { read = true; }, Qt::SingleShotConnection);
    w->SpeedButton3->click();
    GridView *g = w->cxGDBTV_M;
    return bench::waitFor([&] { return read && !w->isBusy() && !g->isArranging() && g->summariesReady(); })
           && w->FDM_Master1.rowCount() == expected && g->isGrouped() && g->dataRowCount() == expected;
}

// 收拢 then 展开 from the grid menu, each shown.
bool collapseExpand(TFrm_RE_SS_SaleDetail1 *w, int expected)
{
    GridView *g = w->cxGDBTV_M;
    w->N2->trigger();
    bench::idleFor(50);
    const bool collapsed = g->dataRowCount() == 0;
    w->N3->trigger();
    bench::idleFor(50);
    return collapsed && g->dataRowCount() == expected;
}

void BM_DetailStatistics(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    const int n = int(state.range(0));
    f.fill(n);
    bench::ServerRoad server(f.server, prepared);
    auto *w = new TFrm_RE_SS_SaleDetail1;
    w->resize(1200, 800);
    w->show();
    bench::waitFor([&] { return !w->isBusy(); });
    waitForWorkers(60000);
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
    server.replay();
    const QList<QByteArray> bodies{reads.last().body};
    const QString url = server.baseUrl() + QStringLiteral("RE_Report/");
    bench::TickWatch ticks;
    double worstGap = 0, worstEvent = 0, worstEventCpu = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false, opened = false, toggled = false;
        const double floor = bench::timed([&] { fetched = bench::fetchAll(url, bodies); });
        ticks.start();
        eventClock()->reset();
        const double window = bench::timed([&] { opened = readOnce(w, n); });
        toggled = opened && collapseExpand(w, n);
        worstGap = std::max(worstGap, ticks.stopMs());
        worstEvent = std::max(worstEvent, eventClock()->wallMs());
        worstEventCpu = std::max(worstEventCpu, eventClock()->cpuMs());
        if (!fetched || !opened || !toggled) {
            state.SkipWithError(!fetched ? "bare fetch failed" : !opened ? "report not read" : "groups not collapsed and expanded");
            break;
        }
        pair.add(floor, window);
        state.SetIterationTime(window);
    }
    pair.finish();
    state.counters["max_gui_gap_ms"] = worstGap;
    state.counters["max_event_ms"] = worstEvent;
    state.counters["max_event_cpu_ms"] = worstEventCpu;
    if (prepared)
        state.counters["not_prepared"] = server.misses();
    delete w;
    waitForWorkers(10000);
}

void shape(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}
BENCHMARK_CAPTURE(BM_DetailStatistics, server, false)->Apply(shape);
BENCHMARK_CAPTURE(BM_DetailStatistics, prepared, true)->Apply(shape);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EventClockApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    bench::runWithRatios();
    benchmark::Shutdown();
    waitForWorkers(30000);
    return 0;
}
