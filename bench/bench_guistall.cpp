// The longest stall of the GUI thread: a 1 ms timer on it records the longest gap between its
// ticks while, against the test server, a lookup loads 1k/10k/100k rows, and a grid takes 100k
// rows unsorted, sorted and grouped, and while a reload arrives in a sorted grid.
// Counters per case (min and median of the repetitions): max_gap_ms and gap_over_goal (goal 50 ms).

#include "benchsupport.h"

#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/payload.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr double kGoalMs = 50;

// Ticks every millisecond on the GUI thread and keeps the longest gap.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_max = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return double(m_max) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_max = std::max(m_max, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
};

// Processes events until done() or the time is up; false on time-out.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 60000)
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

void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Fixture {
    TestServer server;
    int filledStores = -1;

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
        s.DepartmentId = 2;
    }

    // aa_store with rows stores, all of them on one page of the lookup.
    void stores(int rows)
    {
        if (filledStores == rows)
            return;
        QString error;
        const bool ok =
            server.exec(1, QStringLiteral("DELETE FROM aa_store"), &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                          "INSERT INTO aa_store (storeid, name, namecode, defaultflag, useflag) "
                                          "SELECT i, '仓库' || i, 'CK' || i, 0, 0 FROM n")
                               .arg(rows),
                           &error)
            && server.exec(1, QStringLiteral("DELETE FROM xt_accountset WHERE cfgkey='pagesize_p'"), &error)
            && server.exec(1, QStringLiteral("INSERT INTO xt_accountset (cfgkey, cfgvalues) VALUES ('pagesize_p', '%1')")
                                  .arg(rows),
                           &error);
        if (!ok) {
            std::fprintf(stderr, "stores: %s\n", qPrintable(error));
            std::exit(1);
        }
        filledStores = rows;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void report(benchmark::State &state, double maxGapMs)
{
    state.counters["max_gap_ms"] = maxGapMs;
    state.counters["gap_over_goal"] = maxGapMs / kGoalMs;
}

void BM_LookupLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    const int rows = int(state.range(0));
    f.stores(rows);
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        QWidget window;
        auto *box = new QLineEdit(&window);
        auto *panel = new QWidget(&window);
        auto *one = new TFrm_AA_OneQuery(panel);
        (new QVBoxLayout(panel))->addWidget(one);
        (new QVBoxLayout(&window))->addWidget(box);
        panel->setGeometry(0, 40, 400, 300);
        window.resize(800, 600);
        window.show();
        spinFor(50);
        meter.start();
        one->ShowLookup(0, nullptr, nullptr, nullptr, QString(), panel, box, QStringLiteral("aa_store"),
                        QStringLiteral("storeid"), QStringLiteral("*"), QString());
        const bool done = spinUntil([&] { return !one->isLoadRunning(); });
        spinFor(100);  // the paints after the answer
        const double gap = meter.stop();
        if (!done || one->cxGDBTV_Q->rowCount() != rows) {
            state.SkipWithError("the lookup did not load");
            break;
        }
        worst = std::max(worst, gap);
        waitForWorkers(10000);
    }
    report(state, worst);
}

enum class Look { Unsorted, Sorted, Grouped };

struct GridCase {
    QWidget window;
    GridView *grid = new GridView(&window);
    MemTable table;

    explicit GridCase(const MemTable &shape)
    {
        (new QVBoxLayout(&window))->addWidget(grid);
        for (const FieldDef &fd : shape.fields()) {
            GridColumn c;
            c.fieldName = fd.name;
            c.caption = fd.name;
            grid->addColumn(c);
        }
        grid->setDataTable(&table);
        window.resize(1000, 700);
        window.show();
        spinFor(50);
    }
    ~GridCase() { grid->setDataTable(nullptr); }
};

// A grid takes rows that a worker loaded (the swap of the worker's table is the hand-over).
void BM_GridTakesRows(benchmark::State &state, Look look, bool reload)
{
    const int rows = int(state.range(0));
    const MemTable sample = makeSamplePayloadTable(rows);
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        GridCase g(sample);
        if (look == Look::Sorted)
            g.grid->sortByColumn(g.grid->columnOfField(QStringLiteral("goodsname")), Qt::AscendingOrder);
        if (look == Look::Grouped)
            g.grid->setGroupColumns({g.grid->columnOfField(QStringLiteral("storeid")),
                                     g.grid->columnOfField(QStringLiteral("goodsname"))});
        if (reload) {
            MemTable first = sample.clone();
            g.table.swap(first);
            spinFor(50);
        }
        MemTable fresh = sample.clone();
        meter.start();
        g.table.swap(fresh);
        spinFor(150);
        const double gap = meter.stop();
        if (g.grid->dataRowCount() != rows) {
            state.SkipWithError("the grid does not show every row");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

}  // namespace

BENCHMARK(BM_LookupLoad)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, unsorted, Look::Unsorted, false)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, sorted, Look::Sorted, false)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, grouped, Look::Grouped, false)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, reload_sorted, Look::Sorted, true)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b, 3); });

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    waitForWorkers(10000);
    return 0;
}
