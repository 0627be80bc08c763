// Report rendering against its floor, timed in turn in every iteration: the sample stock-out
// template over N lines laid out and written to PDF, against drawing the same items with QPainter
// into the same PDF writer (no template, no layout). Ratio goal <= 2; counters ms_per_page
// (goal < 5), floor_ms_per_page, pages.

#include "report/reportengine.h"
#include "report/reportoutput.h"

#include "benchsupport.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <map>

namespace {

const QString kTemplate = QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/Sample_CKD.fr3");

struct Data {
    ValueReportSource header, lines;
};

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
    for (int i = 1; i <= rows; ++i)
        d.lines.rows.append({QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("产品名称%1").arg(i),
                             QStringLiteral("M-%1").arg(i % 97), QStringLiteral("个"), double(i % 50 + 1), 12.5,
                             (i % 50 + 1) * 12.5, QString()});
    return cache.emplace(rows, std::move(d)).first->second;
}

QPageSize pageSize(const PreparedPage &page)
{
    return QPageSize(QSizeF(page.size.width() * 25.4 / 96.0, page.size.height() * 25.4 / 96.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

// The floor: the same items of the prepared pages (texts in their fonts and boxes, lines, boxes,
// shapes, pictures) drawn with QPainter into the same PDF writer, at the same resolution and
// page sizes.
void floorOnce(const PreparedReport &r)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buf);
        pdf.setResolution(600);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setPageSize(pageSize(r.pages[0]));
        QPainter p(&pdf);
        p.scale(600 / 96.0, 600 / 96.0);
        int font = -1;
        for (int i = 0; i < r.pageCount(); ++i) {
            if (i) {
                pdf.setPageSize(pageSize(r.pages[i]));
                pdf.newPage();
            }
            for (const ReportDrawOp &op : r.pages[i].ops) {
                const QColor color{QRgb(op.color)};
                if (op.type == ReportDrawOp::Type::Text) {
                    if (op.font >= 0 && op.font != font)
                        p.setFont(r.fonts[(font = op.font)]);
                    p.setPen(color);
                    p.drawText(op.rect, op.flags, op.text);
                    continue;
                }
                if (op.type == ReportDrawOp::Type::Image) {
                    if (op.image >= 0)
                        p.drawImage(op.rect, r.images[op.image]);
                    continue;
                }
                p.setPen(op.penWidth > 0 ? QPen(color, op.penWidth) : QPen(Qt::NoPen));
                p.setBrush(op.fill >= 0 ? QBrush(QColor(QRgb(quint32(op.fill)))) : QBrush(Qt::NoBrush));
                switch (op.type) {
                case ReportDrawOp::Type::Line:
                    p.drawLine(op.rect.topLeft(), op.rect.bottomRight());
                    break;
                case ReportDrawOp::Type::Ellipse:
                    p.drawEllipse(op.rect);
                    break;
                case ReportDrawOp::Type::RoundRect:
                    p.drawRoundedRect(op.rect, 8, 8);
                    break;
                default:
                    p.drawRect(op.rect);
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
    if (!engine.prepare(tpl, warm, false, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    floorOnce(warm);
    bench::Interleaved pair(state, 2);
    int pages = warm.pageCount();
    for (auto _ : state) {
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
        const double floor = bench::timed([&] { floorOnce(report); });
        pages = report.pageCount();
        pair.add(floor, render);
        state.SetIterationTime(render);
    }
    pair.finish();
    state.counters["pages"] = pages;
    state.counters["ms_per_page"] = state.counters["subject_ms"] / qMax(1, pages);
    state.counters["floor_ms_per_page"] = state.counters["floor_ms"] / qMax(1, pages);
}
BENCHMARK(BM_ReportPdf)
    ->Arg(1000)->Arg(10000)->MinTime(0.2)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // 100,000 lines take minutes a run: only when asked for
    if (qEnvironmentVariableIntValue("WH_BENCH_REPORT_100K"))
        benchmark::RegisterBenchmark("BM_ReportPdf", [](benchmark::State &s) { BM_ReportPdf(s); })
            ->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
            ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
    benchmark::Initialize(&argc, argv);
    bench::runWithRatios();
    benchmark::Shutdown();
    return 0;
}
