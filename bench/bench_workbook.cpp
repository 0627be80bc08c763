// Reading a 10,000-row x 32-column sheet, .xlsx and .xls, against a floor of the same work measured
// in the same iteration: for .xlsx unpacking the sheet and its shared strings and one bare
// QXmlStreamReader pass over the sheet XML; for .xls libfreexl opening the file and fetching every
// cell. Ratio (min, median, max): goal <= 2.
// Then a 10,000-row product import through the wizard against the test server, against its floor
// timed in turn in every iteration: the bare kept-alive posts of the same requests one after the
// other (the rows deleted again before each side). With a 1 ms timer on the GUI thread:
// max_gap_ms (goal 50) and progress_steps (distinct values the bar showed).

#include "barefetch.h"
#include "benchsupport.h"
#include "pageroad.h"
#include "workbookmaker.h"

#include "core/sessionsettings.h"
#include "output/Clt_InputData1.h"
#include "platform/workbook.h"
#include "platform/worker.h"
#include "testserver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QXmlStreamReader>

#include <freexl.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Two comparisons share three workbooks that are written once into a temporary folder. The sheet
// case runs a plain library pass and then WorkbookReader over the same file in each iteration. The
// import case records the requests of one complete wizard run, then posts them bare as the floor
// and drives a new wizard as the subject, deleting the imported products before each side because
// both insert the same codes. Its server outlives the repetitions, and main() ends it only after
// the workers have finished.
constexpr int kRows = 10000;
constexpr int kColumns = 32;

// Texts repeat every 500 rows: row 501 has the same text as row 1 in a given column. The 16 text
// columns thus hold 8,000 distinct texts in 160,000 cells.
QString cellText(int r, int c)
{
    return QStringLiteral("产品%1-%2").arg(r % 500).arg(c);
}

struct Files {
    QTemporaryDir dir;
    QString xlsx, xls, goods;

    Files()
    {
        xlsx = dir.filePath(QStringLiteral("big.xlsx"));
        xls = dir.filePath(QStringLiteral("big.xls"));
        goods = dir.filePath(QStringLiteral("goods.xlsx"));
        QStringList header;
        for (int c = 0; c < kColumns; ++c)
            header << QStringLiteral("列%1").arg(c + 1);
        QVector<QVector<QVariant>> rows;
        rows.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            QVector<QVariant> row;
            // Odd columns are text and even ones numbers, so both cell kinds are read in equal
            // parts; row 3, column 2 holds 3 * 1.5 + 2 = 6.5.
            for (int c = 0; c < kColumns; ++c)
                row << (c % 2 ? QVariant(cellText(r, c)) : QVariant(r * 1.5 + c));
            rows << row;
        }
        // The .xlsx writer takes the header as an ordinary first row, while xlsBytes gets it as a
        // separate argument.
        QVector<QVector<QVariant>> all{QVector<QVariant>(header.begin(), header.end())};
        all += rows;
        QVector<QVector<QVariant>> goodsRows{{QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("*基本单位")}};
        // The codes B0 to B9999 are unique, and their leading B is what the import case deletes
        // by.
        for (int r = 0; r < kRows; ++r)
            goodsRows << QVector<QVariant>{QStringLiteral("B%1").arg(r), QStringLiteral("产品%1").arg(r), QStringLiteral("个")};
        if (!workbookmaker::writeXlsxSheets(xlsx, {QStringLiteral("S")}, {all})
            || !workbookmaker::writeFile(xls, workbookmaker::xlsBytes(header, rows))
            || !workbookmaker::writeXlsxSheets(goods, {QStringLiteral("产品")}, {goodsRows})) {
            std::fprintf(stderr, "cannot write the workbooks\n");
            std::exit(1);
        }
    }
};

Files &files()
{
    static Files f;
    return f;
}

// Both parts are unpacked but only the sheet is parsed. The result counts start elements, not
// cells; callers look only at its sign, where -1 means the archive did not open.
qint64 zipFloor(const QString &path)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return -1;
    qint64 tokens = 0;
    for (const char *name : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
        zip_stat_t st;
        if (zip_stat(z, name, 0, &st) != 0)
            continue;
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *f = zip_fopen_index(z, st.index, 0);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        if (std::strcmp(name, "xl/worksheets/sheet1.xml") == 0) {
            QXmlStreamReader x(bytes);
            // atEnd() also turns true after a parse error, so malformed XML ends the loop too.
            while (!x.atEnd())
                tokens += x.readNext() == QXmlStreamReader::StartElement;
        }
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return tokens;
}

// Visits each position within the sheet's dimensions, header row included, and counts the cells
// that are not empty. As with zipFloor, a negative result marks a failed open.
qint64 xlsFloor(const QString &path)
{
    const void *h = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &h) != FREEXL_OK || !h)
        return -1;
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_select_active_worksheet(h, 0);
    freexl_worksheet_dimensions(h, &rows, &cols);
    qint64 cells = 0;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            cells += freexl_get_cell_value(h, r, c, &v) == FREEXL_OK && v.type != FREEXL_CELL_NULL;
        }
    freexl_close(h);
    return cells;
}

// Opens the file anew on every call, so opening is part of the measured time. The header must have
// gone into columns, leaving exactly 10,000 rows; a short read gives -1 and cannot pass for a fast
// one.
qint64 readerOnce(const QString &path)
{
    WorkbookReader reader;
    WorkbookSheet sheet;
    QString error;
    if (!reader.open(path, &error) || !reader.readSheet(0, sheet, &error))
        return -1;
    return sheet.rows.size() == kRows && sheet.columns.size() == kColumns ? sheet.rows.size() : -1;
}

void BM_ReadSheet(benchmark::State &state)
{
    const bool xls = state.range(0) == 1;
    const QString path = xls ? files().xls : files().xlsx;
    auto floorOnce = [&] { return xls ? xlsFloor(path) : zipFloor(path); };
    // One untimed pass of each side reports an unreadable file before the loop, and spares the
    // first timed floor from being the first access to the file.
    if (floorOnce() < 0 || readerOnce(path) < 0) {
        state.SkipWithError("cannot read the workbook");
        return;
    }
    bench::Interleaved pair(state, 2);
    for (auto _ : state) {
        qint64 f = -1, r = -1;
        const double floor = bench::timed([&] { f = floorOnce(); });
        const double reader = bench::timed([&] { r = readerOnce(path); });
        if (f < 0 || r < 0) {
            state.SkipWithError("read failed");
            break;
        }
        pair.add(floor, reader);
        state.SetIterationTime(reader);
    }
    pair.finish();
}
// Argument 0 is the .xlsx case and 1 the .xls case. The lambda supplies the default repetition
// count, since Apply passes nothing but the benchmark.
BENCHMARK(BM_ReadSheet)
    ->ArgName("xls")->Arg(0)->Arg(1)
    ->MinTime(0.5)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b); });

// The wizard shown over the products' workbook, its rows read and checked, ready to import.
std::unique_ptr<TFrm_Clt_InputData1> readyWizard()
{
    auto w = std::make_unique<TFrm_Clt_InputData1>();
    w->InputFlag = 0;
    w->show();
    w->chooseWorkbook(files().goods);
    bench::waitFor([&] { return !w->isBusy(); }, 600000);
    w->BitBtn2->click();
    // Not being busy is not enough here, as that could also hold before the click has taken
    // effect; the step number shows that the wizard has moved on. A timeout is not reported, and
    // the row count in the import has to reveal it.
    bench::waitFor([&] { return !w->isBusy() && w->step() == 2; }, 600000);
    return w;
}

// The import's test server; main() ends it while Qt's database layer is still there.
std::unique_ptr<TestServer> g_importServer;

void BM_ProductImport(benchmark::State &state)
{
    // Created by the first repetition and kept for the following ones.
    if (!g_importServer)
        g_importServer = std::make_unique<TestServer>();
    TestServer &server = *g_importServer;
    if (!server.isRunning() && !server.start()) {
        state.SkipWithError("no test server");
        return;
    }
    SessionSettings &s = Session();
    s.ServerBaseUrl = server.baseUrl();
    s.AccountId = 1;
    s.OperatorId = 1;
    s.ExeDir = files().dir.path();
    // A stub that opens nothing and answers true, so the run starts no outside program for a file.
    SetImportFileOpener([](const QString &) { return true; });
    const QString clear = QStringLiteral("DELETE FROM aa_goods WHERE tablecode LIKE 'B%'");
    // Succeeds only if the wizard becomes idle in time and ListView3 lists all 10,000 rows.
    auto import = [](TFrm_Clt_InputData1 &w) {
        w.BitBtn2->click();
        return bench::waitFor([&] { return !w.isBusy(); }, 600000) && w.ListView3->topLevelItemCount() == kRows;
    };
    // the import's requests, once, for the floor
    static QList<TestServer::Request> posts;
    if (posts.isEmpty()) {
        server.exec(1, clear);
        auto w = readyWizard();
        // Cleared after the wizard is ready, so that requests made while preparing it do not enter
        // the floor.
        server.clearRequests();
        if (!import(*w)) {
            state.SkipWithError("not every row went in");
            return;
        }
        posts = server.requests();
    }
    // An empty reply counts as a failure and stops the floor at once; the iteration is then
    // dropped instead of being added to the pair.
    auto floorOnce = [&] {
        for (const TestServer::Request &r : posts)
            if (bench::bareFetcher().post(server.baseUrl() + r.command, r.body).isEmpty())
                return false;
        return true;
    };
    double worstGap = 0;
    int steps = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        server.exec(1, clear);
        bool fetched = false;
        const double floor = bench::timed([&] { fetched = floorOnce(); });
        // The floor has just inserted the same products, so they must go before the wizard imports
        // them.
        server.exec(1, clear);
        auto w = readyWizard();

        QElapsedTimer clock;
        qint64 last = 0, maxGap = 0;
        QSet<int> values;
        QTimer meter;
        meter.setTimerType(Qt::PreciseTimer);
        meter.setInterval(1);
        // A free event loop fires this about every millisecond, so a longer distance between two
        // ticks means the thread was held up. A 60 ms stall gives max_gap_ms 60 and gap_over_goal
        // 1.2.
        QObject::connect(&meter, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            maxGap = std::max(maxGap, now - last);
            last = now;
            values.insert(w->ProgressBar1->value());
        });
        bool imported = false;
        // Started before the timer with last at 0, so a delay before the first tick counts as a
        // gap as well.
        clock.start();
        meter.start();
        const double subject = bench::timed([&] { imported = import(*w); });
        meter.stop();
        worstGap = std::max(worstGap, double(maxGap) / 1e6);
        // Taken from the latest iteration, whereas the gap is the worst of them all.
        steps = int(values.size());
        if (!fetched || !imported) {
            state.SkipWithError(fetched ? "not every row went in" : "bare posts failed");
            break;
        }
        pair.add(floor, subject);
        state.SetIterationTime(subject);
    }
    pair.finish();
    state.counters["max_gap_ms"] = worstGap;
    state.counters["gap_over_goal"] = worstGap / 50;
    state.counters["progress_steps"] = steps;
    state.counters["requests"] = double(posts.size());
}
// One iteration per repetition, as each one prepares a wizard and sends the 10,000 rows twice; the
// spread comes from three repetitions.
BENCHMARK(BM_ProductImport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Writes the workbooks ahead of the benchmarks, so their making falls into no case.
    files();
    bench::runWithRatios();
    benchmark::Shutdown();
    // Workers get time to finish before their server goes. The reset has to happen inside main(),
    // because a global would otherwise be destroyed after the application object.
    waitForWorkers(10000);
    g_importServer.reset();
    return 0;
}
