// The document frame: opening a stored document of n lines (header and lines ready) against the
// bare kept-alive fetches of the same two requests, from the test server and (prepared) from its
// kept replies, and one quantity change in the shown frame (line computed, row and footer
// repainted) against a bare QPainter pass over the same regions of widgets of the same sizes;
// floor and subject timed in turn in every iteration, each figure printed as a ratio to its floor.

#include "platform/appstyle.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/localdb.h"
#include "platform/memtable.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframe.h"
#include "docrules/linecalc.h"
#include "testserver.h"

#include "pageroad.h"
#include "prepared.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QPainter>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Fixture {
    TestServer server;
    QTemporaryDir dir;
    std::map<int, int> billOfLines;  // lines -> saleid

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
        s.PointPrice = 2;
        s.PointAmt = 2;
        RegisterStockDocCommands();
    }

    int bill(int lines)
    {
        auto it = billOfLines.find(lines);
        if (it != billOfLines.end())
            return it->second;
        const int id = 1000 + lines;
        server.exec(1, QStringLiteral("INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, companyid, storeid) "
                                      "VALUES (%1, '2024-02-01', 'CK-BENCH-%1', 1, 0, 1, 1)")
                           .arg(id));
        server.exec(1, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%2) "
                                      "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, "
                                      "price, disc, newprice, amt, d_remark) SELECT %1, 1 + i % 3, 'P000' || (1 + i % 3), "
                                      "'产品' || i, 'M' || i, 1, 1 + i % 7, 10 + i % 13, 1, 10 + i % 13, "
                                      "(1 + i % 7) * (10 + i % 13), '备注' || i FROM n")
                           .arg(id)
                           .arg(lines));
        billOfLines.emplace(lines, id);
        return id;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool waitReady(TBillFrame *frame)
{
    return bench::waitFor([frame] { return !frame->IsLoading(); });
}

TBillFrame *openFrame(int id)
{
    auto *frame = new TBillFrame(StockOutKind(), nullptr);
    frame->EditMode = 1;
    frame->BillID = id;
    frame->InitLayout();
    frame->InitBill();
    return frame;
}

// The header's and the lines' requests of the last opening, as the server saw them.
QList<QByteArray> roadBodies()
{
    QByteArray master, detail;
    for (const TestServer::Request &r : fixture().server.requests(QStringLiteral("AA_GetPackData/"))) {
        const QString table = QJsonDocument::fromJson(r.body).object().value("tablename").toString();
        if (table.startsWith(QStringLiteral("v_ss_saledetail")))
            detail = r.body;
        else if (table.startsWith(QStringLiteral("v_ss_sale")))
            master = r.body;
    }
    if (master.isEmpty() || detail.isEmpty())
        return {};
    return {master, detail};
}

// Opening a stored document (header and lines ready) against the bare fetches of its two reads.
void BM_OpenDocument(benchmark::State &state, bool prepared)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int id = f.bill(lines);
    bench::ServerRoad server(f.server, prepared);
    const QString url = server.baseUrl() + QStringLiteral("AA_GetPackData/");
    f.server.clearRequests();
    {
        TBillFrame *warm = openFrame(id);
        waitReady(warm);
        delete warm;
    }
    server.replay();
    const QList<QByteArray> bodies = roadBodies();
    if (bodies.isEmpty() || !bench::fetchAll(url, bodies)) {
        state.SkipWithError("unexpected requests");
        return;
    }
    bench::TickWatch ticks;
    double worstGap = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        bool fetched = false, ready = false;
        const double floor = bench::timed([&] { fetched = bench::fetchAll(url, bodies); });
        TBillFrame *frame = nullptr;
        ticks.start();
        const double open = bench::timed([&] {
            frame = openFrame(id);
            ready = waitReady(frame) && frame->FDM_Detail1.rowCount() == lines;
        });
        worstGap = std::max(worstGap, ticks.stopMs());
        delete frame;
        if (!fetched || !ready) {
            state.SkipWithError(fetched ? "document not ready" : "bare fetch failed");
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

// What a quantity change repaints: each painted widget's place in its window, size and region.
struct PaintedRegion {
    QPoint at;
    QSize size;
    QRegion region;
};

class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }
    QList<PaintedRegion> painted;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            if (w->window() == m_window)
                painted.append({w->mapTo(m_window, QPoint(0, 0)), w->size(), static_cast<QPaintEvent *>(e)->region()});
        }
        return false;
    }

private:
    QWidget *m_window;
};

// The floor of a quantity change: plain widgets at the painted widgets' places and sizes in a
// window of the frame's size, each updated in the same region and painted in one pass of the
// event loop, as the frame's are: every rectangle filled, then one line of framed cells of 80 px
// with the row's texts across it (a row of the grid, a footer, a box: one line of text each).
class BarePaint : public QWidget {
public:
    const QStringList *texts = nullptr;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        int k = 0;
        for (const QRect &r : e->region()) {
            p.fillRect(r, palette().base());
            if (r.height() < 12)
                continue;  // a strip between parts: no line of text fits
            for (int x = r.left(); x < r.right(); x += 80) {
                const QRect cell(x, r.top(), std::min(80, r.right() - x + 1), std::min(24, r.height()));
                p.drawRect(cell);
                p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignRight, texts->at(k++ % texts->size()));
            }
        }
    }
};

// A quantity change in the shown frame, the line computed and the row and the footer repainted.
void BM_QtyChange(benchmark::State &state)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int id = f.bill(lines);
    TBillFrame *frame = openFrame(id);
    frame->resize(1200, 800);
    frame->show();
    if (!waitReady(frame)) {
        state.SkipWithError("document not ready");
        delete frame;
        return;
    }
    QApplication::processEvents();
    MemTable &t = frame->FDM_Detail1;
    const int qty = t.fieldIndex(u"qty");
    // a row on screen whose product counts in its base unit
    int row = 0;
    while (row < 10 && t.value(row, t.fieldIndex(u"goodsid")).toInt() != 1)
        ++row;
    QStringList texts;
    for (int c = 0; c < t.fieldCount(); ++c)
        texts << t.value(row, c).toString();
    double v = 1;
    QList<PaintedRegion> painted;
    {
        PaintRecorder recorder(frame);
        t.setValue(row, qty, ++v);
        QApplication::processEvents();
        painted = recorder.painted;
    }
    if (painted.isEmpty()) {
        state.SkipWithError("nothing repainted");
        delete frame;
        return;
    }
    BarePaint host;  // the window; its children stand for the frame's painted widgets
    host.texts = &texts;
    host.resize(frame->size());
    std::vector<BarePaint *> bare;
    for (const PaintedRegion &p : painted) {
        BarePaint *b = &host;
        if (p.size != frame->size()) {
            b = new BarePaint;
            b->setParent(&host);
            b->setAttribute(Qt::WA_OpaquePaintEvent);  // fills its region: the window is not painted below it
            b->texts = &texts;
            b->setGeometry(QRect(p.at, p.size));
        }
        bare.push_back(b);
    }
    host.show();
    QApplication::processEvents();
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        const double floor = bench::timed([&] {
            texts[qty] = QString::number(v);
            for (size_t i = 0; i < bare.size(); ++i)
                bare[i]->update(painted[qsizetype(i)].region);
            QApplication::processEvents();
        });
        v += 1;
        const double change = bench::timed([&] {
            t.setValue(row, qty, v);  // as the grid's editor writes the cell
            QApplication::processEvents();  // the row and the footer repainted
        });
        pair.add(floor, change);
        state.SetIterationTime(change);
    }
    if (t.toDouble(row, t.fieldIndex(u"z_qty")) != v)
        state.SkipWithError("line not computed");
    qint64 area = 0;
    for (const PaintedRegion &p : painted)
        for (const QRect &r : p.region)
            area += qint64(r.width()) * r.height();
    state.counters["painted_px"] = double(area);
    state.counters["painted_widgets"] = double(painted.size());
    delete frame;
    pair.finish();
}

void openShape(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(2000)->Arg(10000)->Arg(100000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}
BENCHMARK_CAPTURE(BM_OpenDocument, server, false)->Apply(openShape);
BENCHMARK_CAPTURE(BM_OpenDocument, prepared, true)->Apply(openShape);
BENCHMARK(BM_QtyChange)
    ->Arg(1000)->Arg(2000)->Arg(10000)->Arg(100000)->MinTime(0.1)->UseManualTime()->Unit(benchmark::kMicrosecond)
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
