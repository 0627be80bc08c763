// The receipt editor over 1,000 ticked stock documents: opening it (the settle read, the lines
// and the captions, until the lines are painted) against the bare kept-alive fetches of the same requests one after the
// other, from the test server and (prepared) from its kept replies, so its SQL is in neither side;
// and 全收 with the totals.

#include "platform/appstyle.h"
#include "core/sessionsettings.h"
#include "platform/localdb.h"
#include "platform/memtable.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/numberedit.h"
#include "settlement/SS_ChargeEdit1.h"
#include "settlement/chargecalc.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "testserver.h"

#include "pageroad.h"
#include "prepared.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDocuments = 1000;

struct Fixture {
    TestServer server;
    QTemporaryDir dir;
    QString settle;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        const QString mdb = dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb);
        SessionSettings &s = Session();
        s.PoolGridCfg = QStringLiteral("BenchGridCfg");
        RegisterLocalPool(s.PoolGridCfg, mdb);
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.PointAmt = 2;
        RegisterStockDocCommands();
        server.exec(1, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                      "INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, companyid, factamt, "
                                      "d_rveamt, d_rvdamt, totalamt) SELECT 5000 + i, '2026-12-01', 'CK-BENCH-' || i, 1, 1, 1, "
                                      "100 + i, 100 + i, 0, 100 + i FROM n")
                           .arg(kDocuments));
        QList<int> ids;
        for (int i = 1; i <= kDocuments; ++i)
            ids << 5000 + i;
        settle = SettleCondition(ids);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

TFrm_SS_ChargeEdit1 *openEditor()
{
    auto *e = new TFrm_SS_ChargeEdit1;
    e->BillType = 0;
    e->EditMode = 0;
    e->SettleCondition = fixture().settle;
    e->show();
    return e;
}

// Notes a paint of the line view that shows the lines (the filter runs as the paint starts; the
// wait looks once the event loop has finished the paint).
class LinesPainted : public QObject {
public:
    explicit LinesPainted(TFrm_SS_ChargeEdit1 *e) : m_editor(e)
    {
        e->cxGrid2->tableView()->viewport()->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_editor->FDM_Detail1.rowCount() == kDocuments)
            painted = true;
        return false;
    }

private:
    TFrm_SS_ChargeEdit1 *m_editor;
};

// The lines and the totals in, the header captions (read side by side with the lines) applied and
// the lines painted.
bool waitReady(TFrm_SS_ChargeEdit1 *e)
{
    LinesPainted lines(e);
    return bench::waitFor([e, &lines] { return !e->isLoading() && e->AID_Label->isHidden() && lines.painted; });
}

// The requests of the last opening, as the server saw them, each to be sent to base.
QList<QPair<QString, QByteArray>> roadRequests(const QString &base)
{
    QList<QPair<QString, QByteArray>> out;
    for (const TestServer::Request &r : fixture().server.requests())
        out.append({base + r.command, r.body});
    return out;
}

void BM_OpenReceipt(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    bench::ServerRoad server(f.server, prepared);
    f.server.clearRequests();
    {
        TFrm_SS_ChargeEdit1 *warm = openEditor();
        waitReady(warm);
        delete warm;
    }
    server.replay();
    const QList<QPair<QString, QByteArray>> road = roadRequests(server.baseUrl());
    auto fetch = [&road] {
        for (const auto &r : road)
            if (bench::bareFetcher().post(r.first, r.second).isEmpty())
                return false;
        return true;
    };
    if (road.isEmpty() || !fetch()) {
        state.SkipWithError("unexpected requests");
        return;
    }
    bench::TickWatch ticks;
    double worstGap = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false, ready = false;
        const double floor = bench::timed([&] { fetched = fetch(); });
        TFrm_SS_ChargeEdit1 *e = nullptr;
        ticks.start();
        const double open = bench::timed([&] {
            e = openEditor();
            ready = waitReady(e) && e->FDM_Detail1.rowCount() == kDocuments;
        });
        worstGap = std::max(worstGap, ticks.stopMs());
        delete e;
        if (!fetched || !ready) {
            state.SkipWithError(fetched ? "receipt not ready" : "bare fetch failed");
            break;
        }
        pair.add(floor, open);
        state.SetIterationTime(open);
    }
    pair.finish();
    state.counters["max_gui_gap_ms"] = worstGap;
    if (prepared)
        state.counters["not_prepared"] = server.misses();
}

// 全收 over the lines and the totals that follow it, in the shown editor.
void BM_SettleAll(benchmark::State &state)
{
    TFrm_SS_ChargeEdit1 *e = openEditor();
    if (!waitReady(e)) {
        state.SkipWithError("receipt not ready");
        delete e;
        return;
    }
    QApplication::processEvents();
    const double expected = kDocuments * 100.0 + kDocuments * (kDocuments + 1) / 2.0;
    for (auto _ : state) {
        const double t = bench::timed([&] { e->SettleAllClick(); });
        state.SetIterationTime(t);
        state.PauseTiming();
        if (e->Edit12->value() != expected)
            state.SkipWithError("totals not computed");
        state.ResumeTiming();
    }
    delete e;
}

void openShape(benchmark::internal::Benchmark *b)
{
    b->MinTime(0.5)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}
BENCHMARK_CAPTURE(BM_OpenReceipt, server, false)->Apply(openShape);
BENCHMARK_CAPTURE(BM_OpenReceipt, prepared, true)->Apply(openShape);
BENCHMARK(BM_SettleAll)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });

}  // namespace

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
