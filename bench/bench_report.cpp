// Report rendering against its floor, timed in turn in every iteration: the sample stock-out
// template over N lines laid out and written to PDF, against drawing the same items with QPainter
// into the same PDF writer (no template, no layout). Ratio goal <= 2; counters ms_per_page
// (goal < 5), floor_ms_per_page, pages.

#include "report/reportengine.h"
#include "report/reportoutput.h"

#include "benchsupport.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// The path is joined from string literals at compile time, so the template is read from the source
// tree and not from beside the executable.
const QString kTemplate = QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/Sample_CKD.fr3");

// The engine is handed pointers to both members, so a Data has to outlive every engine that uses
// it.
struct Data {
    ValueReportSource header, lines;
};

// Builds the rows at the first request for a row count and returns the same object afterwards. The
// reference stays valid when other sizes are added, because a std::map does not move its elements
// on insertion.
const Data &data(int rows)
{
    static std::map<int, Data> cache;
    auto it = cache.find(rows);
    if (it != cache.end())
        return it->second;
    Data d;
    d.header.fields = {QStringLiteral("单据编号"), QStringLiteral("开单日期"), QStringLiteral("往来单位"), QStringLiteral("开单人")};
    d.header.rows.append({QStringLiteral("CK20240101-0001"), QStringLiteral("2024-01-01"), QStringLiteral("华联超市"),
                          QStringLiteral("系统管理员")});
    d.lines.fields = {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("规格型号"), QStringLiteral("单位"),
                      QStringLiteral("数量"), QStringLiteral("单价"), QStringLiteral("金额"), QStringLiteral("备注")};
    // Every value follows from i, so each run lays out the same report. For i = 49 the code is
    // P000049, the quantity 50 and the amount 625; at i = 50 the quantity wraps to 1 and the
    // amount to 12.5.
    for (int i = 1; i <= rows; ++i)
        d.lines.rows.append({QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("产品名称%1").arg(i),
                             QStringLiteral("M-%1").arg(i % 97), QStringLiteral("个"), double(i % 50 + 1), 12.5,
                             (i % 50 + 1) * 12.5, QString()});
    return cache.emplace(rows, std::move(d)).first->second;
}

QPageSize pageSize(const PreparedPage &page)
{
    // Page sizes come in 1/96 inch, so 96 units become 25.4 mm. ExactMatch keeps Qt from snapping
    // a size to a standard one that is merely close.
    return QPageSize(QSizeF(page.size.width() * 25.4 / 96.0, page.size.height() * 25.4 / 96.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

// What the floor draws, worked out before it is timed: each item as QPainter is handed it, a text
// that fits on one line at its base line point (as a bare caller that knows its metrics does),
// any other text in its box with its flags.
struct FloorItem {
    ReportDrawOp::Type type = ReportDrawOp::Type::Text;
    // A negative font or image index means none: floorOnce() then keeps the font already set, or
    // draws no image.
    int font = -1;
    int image = -1;
    int flags = 0;
    bool atPoint = false;
    QPointF point;
    QRectF rect;
    QPen pen;
    QBrush brush;
    // Points into the report's own op, so the PreparedReport must outlive the plan and stay
    // unchanged while the plan is in use.
    const QString *text = nullptr;
};

struct FloorPage {
    QPageSize size;
    std::vector<FloorItem> items;
};

// Items keep the order of the ops, so whatever overlaps is painted in the same sequence.
std::vector<FloorPage> floorPlan(const PreparedReport &r)
{
    // One slot for each report font, filled at its first use, so the metrics of a font are built
    // once for all pages.
    std::vector<std::unique_ptr<QFontMetricsF>> metrics(size_t(r.fonts.size()));
    std::vector<FloorPage> pages;
    for (const PreparedPage &page : r.pages) {
        FloorPage fp;
        fp.size = pageSize(page);
        fp.items.reserve(size_t(page.ops.size()));
        for (const ReportDrawOp &op : page.ops) {
            FloorItem it;
            it.type = op.type;
            it.font = op.font;
            it.image = op.image;
            it.flags = op.flags;
            it.rect = op.rect;
            const QColor color{QRgb(op.color)};
            // A shape with no pen width needs NoPen explicitly, since Qt draws a pen of width 0 as
            // a thin line.
            it.pen = op.type == ReportDrawOp::Type::Text ? QPen(color)
                     : op.penWidth > 0 ? QPen(color, op.penWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
                                       : QPen(Qt::NoPen);
            it.brush = op.fill >= 0 ? QBrush(QColor(QRgb(quint32(op.fill)))) : QBrush(Qt::NoBrush);
            it.text = &op.text;
            // Drawing at a point can neither wrap, justify nor break at a newline, so such text
            // keeps its box, as does rotated text.
            if (op.type == ReportDrawOp::Type::Text && op.font >= 0 && op.rotation == 0
                && !(op.flags & Qt::AlignJustify) && !op.text.contains(QLatin1Char('\n'))) {
                auto &fm = metrics[size_t(op.font)];
                if (!fm)
                    fm = std::make_unique<QFontMetricsF>(r.fonts[op.font]);
                const double w = fm->horizontalAdvance(op.text);
                // Half a unit of tolerance: in a box 100 wide, text of 100.4 is still placed at a
                // point, while 100.6 goes to the box.
                if (w <= op.rect.width() + 0.5) {
                    // With the left edge at 10, a width of 100 and text 40 wide, x is 10 for left,
                    // 70 for right and 40 for centred text.
                    double x = op.rect.left();
                    if (op.flags & Qt::AlignRight)
                        x = op.rect.right() - w;
                    else if (op.flags & Qt::AlignHCenter)
                        x = op.rect.left() + (op.rect.width() - w) / 2;
                    // The point is on the base line, hence the ascent. In a box from 0 to 30 with
                    // ascent 12 and descent 3, y is 12 at the top, 27 at the bottom and 19.5
                    // centred.
                    double y = op.rect.top() + fm->ascent();
                    if (op.flags & Qt::AlignBottom)
                        y = op.rect.bottom() - fm->descent();
                    else if (op.flags & Qt::AlignVCenter)
                        y = op.rect.top() + (op.rect.height() - fm->height()) / 2 + fm->ascent();
                    it.atPoint = true;
                    it.point = QPointF(x, y);
                }
            }
            fp.items.push_back(std::move(it));
        }
        pages.push_back(std::move(fp));
    }
    return pages;
}

// The floor: the same items drawn with QPainter into the same PDF writer, at the same resolution
// and page sizes; font, pen and brush are set only when they change, as any caller would.
void floorOnce(const PreparedReport &r, const std::vector<FloorPage> &plan)
{
    // Writing to memory keeps disk speed out of the figure.
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter first and then the writer, so the PDF is complete
        // before its size is read.
        QPdfWriter pdf(&buf);
        pdf.setResolution(600);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The first page takes its size when the painter starts, so this comes before it. The plan
        // must hold at least one page.
        pdf.setPageSize(plan[0].size);
        QPainter p(&pdf);
        // Scales by 6.25, from 96 to 600 units an inch, so the plan's coordinates can be used as
        // they stand.
        p.scale(600 / 96.0, 600 / 96.0);
        int font = -1;
        const QPen *pen = nullptr;
        const QBrush *brush = nullptr;
        for (size_t i = 0; i < plan.size(); ++i) {
            if (i) {
                // The new size applies from the next page, so it is set before newPage(). The
                // painter carries on with its state, which is why the font, pen and brush trackers
                // are not reset.
                pdf.setPageSize(plan[i].size);
                pdf.newPage();
            }
            for (const FloorItem &it : plan[i].items) {
                if (it.type == ReportDrawOp::Type::Text) {
                    if (it.font >= 0 && it.font != font)
                        p.setFont(r.fonts[(font = it.font)]);
                    // Pens are compared by value, so equal pens of different items cause no second
                    // setPen(). The tracker points into the plan, which outlives the call.
                    if (!pen || *pen != it.pen) {
                        p.setPen(it.pen);
                        pen = &it.pen;
                    }
                    if (it.atPoint)
                        p.drawText(it.point, *it.text);
                    else
                        p.drawText(it.rect, it.flags, *it.text);
                    continue;
                }
                if (it.type == ReportDrawOp::Type::Image) {
                    if (it.image >= 0)
                        p.drawImage(it.rect, r.images[it.image]);
                    continue;
                }
                if (!pen || *pen != it.pen) {
                    p.setPen(it.pen);
                    pen = &it.pen;
                }
                if (!brush || *brush != it.brush) {
                    p.setBrush(it.brush);
                    brush = &it.brush;
                }
                switch (it.type) {
                case ReportDrawOp::Type::Line:
                    // The rectangle's corners serve as end points, so a negative width or height
                    // simply turns the line's direction.
                    p.drawLine(it.rect.topLeft(), it.rect.bottomRight());
                    break;
                case ReportDrawOp::Type::Ellipse:
                    p.drawEllipse(it.rect);
                    break;
                case ReportDrawOp::Type::RoundRect:
                    p.drawRoundedRect(it.rect, 8, 8);
                    break;
                default:
                    p.drawRect(it.rect);
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(buf.size());
}

void BM_ReportPdf(benchmark::State &state)
{
    const Data &d = data(int(state.range(0)));
    ReportTemplate tpl;
    QString error;
    if (!tpl.loadFile(kTemplate, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    ReportEngine engine;
    engine.setMaxPages(100000);
    engine.setDataSet(QStringLiteral("frxDBDataset1"), &d.header);
    engine.setDataSet(QStringLiteral("frxDBDataset2"), &d.lines);
    engine.setFunctionHandler([](const QString &, const QVariantList &, QVariant &out) {
        out = QStringLiteral("壹佰元整");
        return true;
    });
    PreparedReport warm;
    // An untimed run of both sides, so that first-use costs do not fall on the first iteration.
    if (!engine.prepare(tpl, warm, false, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    floorOnce(warm, floorPlan(warm));
    bench::Interleaved pair(state, 2);
    int pages = warm.pageCount();
    for (auto _ : state) {
        // Declared outside the timed lambda because the floor draws from it afterwards; its
        // destruction is not timed either.
        PreparedReport report;
        bool ok = false;
        const double render = bench::timed([&] {
            QBuffer buf;
            buf.open(QIODevice::WriteOnly);
            ok = engine.prepare(tpl, report, false, &error) && WriteReportPdf(report, &buf, {}, &error);
        });
        if (!ok) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        // Built between the two timings, so measuring text is charged to neither side.
        const std::vector<FloorPage> plan = floorPlan(report);
        const double floor = bench::timed([&] { floorOnce(report, plan); });
        pages = report.pageCount();
        pair.add(floor, render);
        // Only the render time counts as iteration time; the floor enters through the pair.
        state.SetIterationTime(render);
    }
    pair.finish();
    state.counters["pages"] = pages;
    // Uses a counter not set in this function, so it must stay after pair.finish(). qMax avoids
    // dividing by zero pages.
    state.counters["ms_per_page"] = state.counters["subject_ms"] / qMax(1, pages);
    state.counters["floor_ms_per_page"] = state.counters["floor_ms"] / qMax(1, pages);
}
BENCHMARK(BM_ReportPdf)
    ->Arg(1000)->Arg(10000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });

}  // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // 100,000 lines take minutes a run: only when asked for
    if (qEnvironmentVariableIntValue("WH_BENCH_REPORT_100K"))
        benchmark::RegisterBenchmark("BM_ReportPdf", [](benchmark::State &s) { BM_ReportPdf(s); })
            ->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
            ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
    // Reads the benchmark options from what QGuiApplication left in argv. Extra sizes must be
    // registered before the run below.
    benchmark::Initialize(&argc, argv);
    bench::runWithRatios();
    benchmark::Shutdown();
    return 0;
}
