// Report rendering against its floor: the sample stock-out template over N lines laid out and
// written to PDF, against painting the same texts at fixed places into a PDF (no template, no
// layout). Counters: ms_per_page (goal < 5), render_over_floor, pages.

#include "report/reportengine.h"
#include "report/reportoutput.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <chrono>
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

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The floor: the same texts of the prepared pages drawn at their places, fonts set once per page.
void floorOnce(const PreparedReport &r)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buf);
    pdf.setResolution(600);
    QPainter p(&pdf);
    p.scale(600 / 96.0, 600 / 96.0);
    for (int i = 0; i < r.pageCount(); ++i) {
        if (i)
            pdf.newPage();
        p.setFont(r.fonts.value(0));
        for (const ReportDrawOp &op : r.pages[i].ops)
            if (op.type == ReportDrawOp::Type::Text)
                p.drawText(op.rect.topLeft() + QPointF(0, 10), op.text);
    }
    p.end();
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
    double renderTime = 0, floorTime = 0, prepareTime = 0;
    int pages = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        PreparedReport report;
        if (!engine.prepare(tpl, report, false, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const auto tp = std::chrono::steady_clock::now();
        prepareTime += seconds(tp - t0);
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        if (!WriteReportPdf(report, &buf, {}, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const auto t1 = std::chrono::steady_clock::now();
        floorOnce(report);
        const auto t2 = std::chrono::steady_clock::now();
        pages = report.pageCount();
        renderTime += seconds(t1 - t0);
        floorTime += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    const double n = double(state.iterations());
    state.counters["pages"] = pages;
    state.counters["ms_per_page"] = renderTime * 1000 / n / qMax(1, pages);
    state.counters["render_over_floor"] = renderTime / floorTime;
    state.counters["layout_ms_per_page"] = prepareTime * 1000 / n / qMax(1, pages);
    state.counters["floor_ms_per_page"] = floorTime * 1000 / n / qMax(1, pages);
}
BENCHMARK(BM_ReportPdf)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportPdf)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
