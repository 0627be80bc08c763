// The template editor's longest GUI-thread stall, on X (its own Xvfb with the xcb platform when
// DISPLAY is unset): opening it on each sample and on a 500-object template (made, shown and
// painted on screen: the page drawn by the engine, the tree, the properties, the XML), one drag
// step on that template (the canvas repainted) and one keyboard move (an undo step, the page drawn
// again). Budget: 50 ms; a case meets it when its longest stall (the maximum) does. The closing
// table gives min/median/max of the stalls against the budget.

#include "platform/appstyle.h"
#include "benchsupport.h"
#include "pageroad.h"
#include "stallmeter.h"

#include "output/PR_TemplateEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

constexpr double kBudgetMs = 50;
const QString kSamples = QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/");
const char *const kSampleNames[] = {"Sample_RKD.fr3", "Sample_RKQB.fr3", "Sample_RKDZD.fr3", "Sample_CKD.fr3",
                                    "Sample_CKBQ.fr3", "Sample_CKDZD.fr3", "Sample_SKD.fr3", "Sample_FKD.fr3",
                                    "Sample_CZD.fr3", "Sample_DBD.fr3", "Sample_PDD.fr3"};

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    static bool made = [] {
        QDir().mkpath(dir.path() + QStringLiteral("/Print"));
        for (const char *s : kSampleNames)
            QFile::copy(kSamples + QLatin1String(s), dir.path() + QStringLiteral("/Print/1_") + QLatin1String(s));
        // 500 memos in 25 bands of 20
        QByteArray t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\"><TfrxReportPage Name=\"Page1\" "
                       "PaperWidth=\"210\" PaperHeight=\"297\">";
        for (int b = 0; b < 25; ++b) {
            t += QStringLiteral("<TfrxMasterData Name=\"MasterData%1\" Top=\"%2\" Height=\"40\" Width=\"718\">").arg(b + 1).arg(b * 42).toUtf8();
            for (int o = 0; o < 20; ++o)
                t += QStringLiteral("<TfrxMemoView Name=\"Memo%1\" Left=\"%2\" Top=\"2\" Width=\"34\" Height=\"18\" Font.Name=\"宋体\" "
                                    "Font.Height=\"-12\" Frame.Typ=\"15\" Text=\"文本[frxDBDataset1.&quot;字段%3&quot;]\"/>")
                         .arg(b * 20 + o + 1).arg(o * 35).arg(o)
                         .toUtf8();
            t += "</TfrxMasterData>";
        }
        t += "</TfrxReportPage></TfrxReport>\n";
        QFile f(dir.path() + QStringLiteral("/Print/1_big.fr3"));
        return f.open(QIODevice::WriteOnly) && f.write(t) == t.size();
    }();
    (void)made;
    return dir;
}

QString pathOf(const char *name)
{
    return folder().path() + QStringLiteral("/Print/1_") + QLatin1String(name);
}

std::map<std::string, std::vector<double>> &samplesMs()
{
    static std::map<std::string, std::vector<double>> m;
    return m;
}

QWidget *canvasOf(TFrm_PR_TemplateEdit &editor)
{
    return editor.findChild<QWidget *>(QStringLiteral("TemplateCanvas"));
}

void record(benchmark::State &state, const std::string &name, double ms)
{
    samplesMs()[name].push_back(ms);
    state.SetIterationTime(ms / 1000);
}

// Opening: the window made, shown and painted on screen, and the paints that follow.
void open(benchmark::State &state, const char *file, const std::string &name)
{
    bench::StallMeter meter;
    for (auto _ : state) {
        double ms = 0;
        {
            meter.start();
            TFrm_PR_TemplateEdit editor(pathOf(file), 0, 3);
            editor.show();
            bench::waitFor([&] { return editor.isLoaded() && canvasOf(editor)->isVisible(); }, 10000);
            bench::idleFor(100);
            ms = meter.stop();
        }
        bench::idleFor(20);  // the deferred deletes of the closed editor
        record(state, name, ms);
    }
}

void BM_OpenSample(benchmark::State &state)
{
    const char *s = kSampleNames[state.range(0)];
    open(state, s, std::string("open ") + s);
}
BENCHMARK(BM_OpenSample)->DenseRange(0, 10)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Open500(benchmark::State &state)
{
    open(state, "big.fr3", "open 500 objects");
}
BENCHMARK(BM_Open500)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One mouse move of a drag: the object follows the pointer and the canvas is repainted.
void BM_DragStep500(benchmark::State &state)
{
    TFrm_PR_TemplateEdit editor(pathOf("big.fr3"), 0, 3);
    editor.show();
    bench::idleFor(200);
    editor.selectByName(QStringLiteral("Memo250"));
    QWidget *canvas = canvasOf(editor);
    const QPointF at = editor.canvasRect(editor.selection()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &press);
    bench::StallMeter meter;
    int step = 0;
    for (auto _ : state) {
        const QPointF to = at + QPointF(++step % 40, 0);
        meter.start();
        QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &move);
        bench::idleFor(30);  // the repaint
        record(state, "drag step, 500 objects", meter.stop());
    }
    QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(canvas, &release);
}
BENCHMARK(BM_DragStep500)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// One arrow-key move: the undo step, the page laid out and drawn again, tree and properties.
void BM_KeyMove500(benchmark::State &state)
{
    TFrm_PR_TemplateEdit editor(pathOf("big.fr3"), 0, 3);
    editor.show();
    bench::idleFor(200);
    editor.selectByName(QStringLiteral("Memo250"));
    bench::StallMeter meter;
    int n = 0;
    for (auto _ : state) {
        meter.start();
        editor.moveSelection((++n % 2) ? 4 : -4, 0);
        bench::idleFor(30);  // the repaint
        record(state, "key move, 500 objects", meter.stop());
    }
}
BENCHMARK(BM_KeyMove500)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void printTable()
{
    std::printf("\n%-28s %5s %-26s %s\n", "case", "runs", "stall ms min/median/max", "budget (on the max)");
    for (auto &[name, v] : samplesMs()) {
        std::sort(v.begin(), v.end());
        const double mx = v.back();
        std::printf("%-28s %5zu %6.2f/%6.2f/%6.2f         <= %.0f ms %s\n", name.c_str(), v.size(), v.front(),
                    v[v.size() / 2], mx, kBudgetMs, mx <= kBudgetMs ? "met" : "NOT MET");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    // on X unless a platform is named (QT_QPA_PLATFORM=offscreen for a run without one)
    std::unique_ptr<bench::XDisplay> display;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        display = std::make_unique<bench::XDisplay>();
        if (!display->ok()) {
            std::printf("bench_templateedit: skipped: no X display and Xvfb could not be started\n");
            return 0;
        }
    }
    QApplication app(argc, argv);
    InstallAppStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
