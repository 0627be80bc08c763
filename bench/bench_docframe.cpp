// The document frame: opening a stored document of n lines (header and lines ready) against the
// bare kept-alive fetches of the same two requests, and one quantity change in the shown frame
// (line computed, row and footer repainted) against a bare QPainter pass of one row and a footer;
// floor and subject timed in turn in every iteration, each figure printed as a ratio to its floor.

#include "platform/appstyle.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/localdb.h"
#include "platform/memtable.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/SS_SaleInfo1.h"
#include "stockdocs/linecalc.h"
#include "testserver.h"

#include "pageroad.h"

#include <QJsonDocument>
#include <QJsonObject>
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
    QElapsedTimer t;
    t.start();
    while (frame->IsLoading() && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return !frame->IsLoading();
}

TFrm_SS_SaleInfo1 *openFrame(int id)
{
    auto *frame = new TFrm_SS_SaleInfo1(nullptr, 1);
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
void BM_OpenDocument(benchmark::State &state)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int id = f.bill(lines);
    const QString url = f.server.baseUrl() + QStringLiteral("AA_GetPackData/");
    f.server.clearRequests();
    {
        TFrm_SS_SaleInfo1 *warm = openFrame(id);
        waitReady(warm);
        delete warm;
    }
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
        TFrm_SS_SaleInfo1 *frame = nullptr;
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
}

// The floor of a quantity change: a bare QPainter pass over a widget of the grid's size that
// draws the texts of one row and of the footer.
class BarePaint : public QWidget {
public:
    QStringList row, footer;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        int x = 0;
        for (const QString &t : row) {
            p.drawRect(x, 20, 80, 20);
            p.drawText(QRect(x + 2, 20, 76, 20), Qt::AlignVCenter | Qt::AlignLeft, t);
            x += 80;
        }
        x = 0;
        for (const QString &t : footer) {
            p.drawText(QRect(x + 2, height() - 20, 76, 20), Qt::AlignVCenter | Qt::AlignRight, t);
            x += 80;
        }
    }
};

// A quantity change in the shown frame, the line computed and the row and the footer repainted.
void BM_QtyChange(benchmark::State &state)
{
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int id = f.bill(lines);
    TFrm_SS_SaleInfo1 *frame = openFrame(id);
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
    BarePaint bare;
    bare.resize(frame->size());
    for (int c = 0; c < t.fieldCount(); ++c)
        bare.row << t.value(row, c).toString();
    bare.footer = bare.row;
    bare.show();
    QApplication::processEvents();
    double v = 1;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        const double floor = bench::timed([&] {
            bare.row[qty] = QString::number(v);
            bare.repaint();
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
    delete frame;
    pair.finish();
}

BENCHMARK(BM_OpenDocument)
    ->Arg(1000)->Arg(2000)->Arg(10000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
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
