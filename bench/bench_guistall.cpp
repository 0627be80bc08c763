// The longest stall of the GUI thread on a real X display (its own Xvfb with the xcb platform
// when DISPLAY is unset): a 1 ms timer on it records the longest gap between its ticks while,
// against the test server, the real windows 产品目录, 分仓库存 and 批量选择产品 open, page, sort a column
// and group over 1k/10k/100k products (a page holds half of them), a lookup loads 1k/10k/100k
// rows, a grid takes 100k rows unsorted, sorted and grouped, and while a reload arrives in a
// sorted grid (each until a worker's order or groups are in and painted); the stock-out query
// window opens (its first repetition is the first query window of the process, opened, as in the
// client, once logged in with the main window shown and loaded), a stock document of 2,000 lines
// opens and takes typed quantities; 库存汇总统计 reads 100,000 products; the detail statistics read
// 100,000 lines, grouped with their sums; 批量选择产品 fills a document with 2,000 ticked products;
// a grid of 20 rows shows pictures larger than the delegate's cache; 图文管理 shows 100 thumbnails
// of large pictures; the import wizard imports 10,000 products. The waits sleep in the event
// loop as the client's do. Counters per case (min, median and max of the repetitions):
// max_gap_ms and gap_over_goal (goal 50 ms), judged on the maximum.

#include "app/wiring.h"
#include "platform/appstyle.h"
#include "benchsupport.h"
#include "pageroad.h"
#include "stallmeter.h"
#include "statlines.h"
#include "goodslines.h"

#include "core/sessionsettings.h"
#include "platform/appdirs.h"
#include "platform/secrets.h"
#include "shell/Main.h"
#include "testserverfixture.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/payload.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/pagedlist.h"
#include "basedata/AA_GoodsList.h"
#include "basedata/Clt_GoodsSel1.h"
#include "platform/localdb.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframe.h"
#include "stockdocs/docquerywindow.h"
#include "stockdocs/docquery.h"
#include "stockdocs/SS_StockQuery2.h"
#include "testserver.h"
#include "workbookmaker.h"
#include "attachments/Clt_PicFile1.h"
#include "output/Clt_InputData1.h"
#include "statistics/RE_SS_SaleDetail1.h"
#include "statistics/RE_SS_SaleTotal2.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDateEdit>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr double kGoalMs = 50;

using bench::StallMeter;

using bench::idleFor;
using bench::waitFor;

// A PNG of side x side pixels in two colours: small bytes, a large picture decoded.
QByteArray pictureBytes(int side)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    for (int y = 0; y < side; y += 8)
        std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(y)), side, qRgb(20, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

struct Fixture {
    TestServer server;
    QTemporaryDir dir;
    int filledStores = -1;
    int products = -1;
    int documentLines = 0;

    Fixture()
    {
        if (!server.start()) {
            std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        server.setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
        const QString mdb = dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb);
        SessionSettings &s = Session();
        s.PoolGridCfg = QStringLiteral("BenchGridCfg");
        RegisterLocalPool(s.PoolGridCfg, mdb);
        s.PointPrice = 2;
        s.PointAmt = 2;
        s.ServerBaseUrl = server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.DepartmentId = 2;
    }

    // The first n of 100,000 products in use, half of them on a page of the lists.
    void useProducts(int n)
    {
        if (products == n)
            return;
        QString error;
        bool ok = true;
        if (products < 0)
            ok = server.exec(1,
                             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
                                            "INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, "
                                            "goodsmodal, goodstypeid, price, costprice, barcode, useflag) SELECT 1000+i, 'B' || "
                                            "printf('%06d', i), '产品名称' || (100000 - i), 'CPMC', 0, 1, '型号-' || (i % 97), "
                                            "1 + (i % 2), i * 0.37, i * 0.25, '69' || printf('%011d', i), 0 FROM n"),
                             &error)
                 && server.exec(1, QStringLiteral("INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, m_colcaption, "
                                                  "m_colwidth, m_colno, m_showflag, d_readonly, d_colproperties, "
                                                  "d_decimalplaces) VALUES (1,'选择产品主项','tablecode','产品编号',90,1,1,1,0,0),"
                                                  "(1,'选择产品主项','name','产品名称',160,2,1,1,0,0),"
                                                  "(1,'选择产品主项','goodsmodal','规格型号',90,3,1,1,0,0),"
                                                  "(1,'选择产品主项','price','单价',80,4,1,1,4,2),"
                                                  "(1,'产品目录主项','tablecode','产品编号',90,1,1,1,0,0),"
                                                  "(1,'产品目录主项','name','产品名称',160,2,1,1,0,0),"
                                                  "(1,'产品目录主项','goodsmodal','规格型号',90,3,1,1,0,0),"
                                                  "(1,'产品目录主项','price','单价',80,4,1,1,4,2),"
                                                  "(1,'分仓库存主项','by_tablecode','产品编号',90,1,1,1,0,0),"
                                                  "(1,'分仓库存主项','by_name','产品名称',160,2,1,1,0,0),"
                                                  "(1,'分仓库存主项','by_goodsmodal','规格型号',90,3,1,1,0,0),"
                                                  "(1,'分仓库存主项','by_store','仓库',80,4,1,1,0,0),"
                                                  "(1,'分仓库存主项','stock','库存',80,5,1,1,4,2)"),
                                &error)
                 && server.exec(1, QStringLiteral("CREATE INDEX bench_partstore ON aa_partstore (goodsid)"), &error)
                 && server.exec(1, QStringLiteral("CREATE INDEX bench_useflag ON aa_goods (useflag, goodsid)"), &error);
        // 分仓库存: one storage row of each product in use, in the first warehouse
        ok = ok && server.exec(1, QStringLiteral("DELETE FROM aa_partstore WHERE goodsid > 1000"), &error)
             && server.exec(1,
                            QStringLiteral("INSERT INTO aa_partstore (goodsid, storeid, stock) SELECT goodsid, 1, "
                                           "goodsid % 50 FROM aa_goods WHERE goodsid > 1000 AND goodsid <= %1")
                                .arg(1000 + n),
                            &error);
        ok = ok
             && server.exec(1, QStringLiteral("UPDATE aa_goods SET useflag = CASE WHEN goodsid <= %1 THEN 0 ELSE 1 END "
                                              "WHERE goodsid > 1000")
                                   .arg(1000 + n),
                            &error)
             && server.exec(1, QStringLiteral("DELETE FROM xt_accountset WHERE cfgkey='pagesize_p'"), &error)
             && server.exec(1, QStringLiteral("INSERT INTO xt_accountset (cfgkey, cfgvalues) VALUES ('pagesize_p', '%1')")
                                   .arg(n / 2),
                            &error);
        if (!ok) {
            std::fprintf(stderr, "products: %s\n", qPrintable(error));
            std::exit(1);
        }
        products = n;
        filledStores = -1;  // the page size changed
    }

    // 1,000 stock-out documents of today for the query window, and a stored document of `lines`
    // lines (its id).
    int documents(int lines)
    {
        const int id = 900000;
        if (documentLines == lines)
            return id;
        QString error;
        const bool ok =
            server.exec(1, QStringLiteral("DELETE FROM ss_saledetail"), &error)
            && server.exec(1, QStringLiteral("DELETE FROM ss_sale"), &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
                                          "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, "
                                          "companyid, storeid, factamt, totalqty, totalamt, ywy_name, m_remark) SELECT i, "
                                          "'2024-03-15', 'CK' || printf('%08d', i), '张三', 1, i % 3, 1, 1, i * 1.5, i % 50, "
                                          "i * 1.5, '张三', '备注' || i FROM n"),
                           &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                                          "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, "
                                          "qty, price, newprice, amt) SELECT (i + 2) / 3, 1 + i % 3, 'P0001', '显示器', "
                                          "'24寸', 1, 1, 899, 899, 899 FROM n"),
                           &error)
            && server.exec(1,
                           QStringLiteral("INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, companyid, "
                                          "storeid) VALUES (%1, '2024-02-01', 'CK-BENCH', 1, 0, 1, 1)")
                               .arg(id),
                           &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%2) "
                                          "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, "
                                          "qty, price, disc, newprice, amt, d_remark) SELECT %1, 1 + i % 3, 'P000' || "
                                          "(1 + i % 3), '产品' || i, 'M' || i, 1, 1 + i % 7, 10 + i % 13, 1, 10 + i % 13, "
                                          "(1 + i % 7) * (10 + i % 13), '备注' || i FROM n")
                               .arg(id)
                               .arg(lines),
                           &error);
        if (!ok) {
            std::fprintf(stderr, "documents: %s\n", qPrintable(error));
            std::exit(1);
        }
        documentLines = lines;
        return id;
    }

    // Logged in as the operator of the documents, the main window shown and its start-up reads
    // answered, as the client is before the first query window opens; kept to the end.
    bool showMainWindow()
    {
        if (mainWindow)
            return true;
        SessionSettings &s = Session();
        s.ExeDir = dir.path();
        if (!PrepareDataFolder(dir.path()))
            return false;
        SetSecretKeyFilePath(dir.filePath(QStringLiteral("secret.key")));
        if (!LoginToTestServer(1, 1, QStringLiteral("123")))
            return false;
        s.Connected = true;
        auto *m = new TFrm_Main;
        mainWindow.reset(m);
        bool loaded = false;
        const QMetaObject::Connection c = QObject::connect(m, &TFrm_Main::reloadFinished, [&loaded] { loaded = true; });
        m->show();
        const bool ok = waitFor([&] { return loaded; }, 20000) && waitForWorkers(20000);
        QObject::disconnect(c);
        return ok;
    }

    std::unique_ptr<QWidget> mainWindow;

    // n lines of audited stock-in documents of March 2024 for the detail statistics (the stock
    // documents of documents() are made again when next asked for).
    void detailLines(int n)
    {
        documentLines = 0;
        QString error;
        if (!bench::fillStockInLines(server, n, &error)) {
            std::fprintf(stderr, "detail lines: %s\n", qPrintable(error));
            std::exit(1);
        }
    }

    // 100 pictures of the first product, each served as a thumbnail of side x side pixels.
    bool pictures(int side)
    {
        const QByteArray png = pictureBytes(side);
        QString error;
        const bool ok =
            server.exec(1, QStringLiteral("DELETE FROM aa_picfile"), &error)
            && server.exec(1,
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100) "
                                          "INSERT INTO aa_picfile (picfileid, opid, opdate, referbilltype, refermasterid, "
                                          "referdetailid, username, filename, filetype, filesize, showflag, filedata, thumbdata) "
                                          "SELECT i, 1, '2024-03-15 10:00:00', 0, 1001, 1001, '管理员', 'bench' || i || '.png', "
                                          "'.png', '%1', 1, X'%2', X'%2' FROM n")
                               .arg(png.size())
                               .arg(QString::fromLatin1(png.toHex())),
                           &error);
        if (!ok)
            std::fprintf(stderr, "pictures: %s\n", qPrintable(error));
        return ok;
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
        idleFor(50);
        meter.start();
        one->ShowLookup({.dropPanel = panel, .targetEdit = box, .table = QStringLiteral("aa_store"),
            .key = QStringLiteral("storeid"), .fields = QStringLiteral("*")});
        const bool done = waitFor([&] { return !one->isLoadRunning(); });
        idleFor(100);  // the paints after the answer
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

// The stock-out query window from show to its first page and the lines of its first row. The
// first one of the process (its first repetition) also loads what every query window shares.
void BM_QueryWindow(benchmark::State &state)
{
    fixture().documents(2000);
    if (!fixture().showMainWindow()) {
        state.SkipWithError("the main window did not load");
        return;
    }
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        meter.start();
        auto *w = new TDocQueryWindow(StockOutQueryKind());
        w->show();
        const bool listed = waitFor([&] {
            return w->ListLoaded && !w->isBusy() && !w->linesLoading() && w->FDM_Detail1.rowCount() > 0;
        });
        idleFor(100);
        const double gap = meter.stop();
        waitForWorkers(10000);
        const bool full = w->FDM_Master1.rowCount() > 0;
        delete w;
        if (!listed || !full) {
            state.SkipWithError("the query window did not list its first page");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

// A stored stock document of 2,000 lines: opened and shown (header and lines ready), then quantities
// typed into ten of its lines, each line computed and repainted with the footer.
void BM_Document(benchmark::State &state, bool type)
{
    const int lines = int(state.range(0));
    const int id = fixture().documents(lines);
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        if (!type)
            meter.start();
        auto *frame = new TBillFrame(StockOutKind(), nullptr);
        frame->EditMode = 1;
        frame->BillID = id;
        frame->InitLayout();
        frame->InitBill();
        frame->resize(1200, 800);
        frame->show();
        const bool ready = waitFor([&] { return !frame->IsLoading(); });
        idleFor(100);
        MemTable &t = frame->FDM_Detail1;
        const int qty = t.fieldIndex(u"qty");
        if (type && ready && qty >= 0) {
            meter.start();
            for (int row = 0; row < 10; ++row) {
                t.setValue(row, qty, 20 + row);  // as the grid's editor writes the cell
                idleFor(20);
            }
        }
        const double gap = meter.stop();
        const bool all = t.rowCount() == lines;
        delete frame;
        waitForWorkers(10000);
        if (!ready || !all || qty < 0) {
            state.SkipWithError("the document did not open with its lines");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

enum class Step { Open, Page, Sort, Group };

// One step of an operator in a real list window over n products: the gap while the window opens
// (to its first page), turns a page, sorts a column or groups by a column.
struct ListFields {
    const char *sort;
    const char *group;
};

template <class Window>
void BM_ListWindow(benchmark::State &state, Step step, ListFields fields)
{
    const int n = int(state.range(0));
    fixture().useProducts(n);
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        auto *w = new Window;
        bool read = false;
        QObject::connect(w->List, &TPagedList::listRead, [&] { read = true; });
        if (step == Step::Open)
            meter.start();
        w->show();
        const bool opened = waitFor([&] { return read; });
        idleFor(100);
        GridView *grid = w->cxGDBTV_M;
        const int column = grid->columnOfField(QString::fromLatin1(step == Step::Sort ? fields.sort : fields.group));
        if (step >= Step::Sort && column < 0) {
            state.SkipWithError("the list has no such column");
            delete w;
            break;
        }
        if (step != Step::Open) {
            meter.start();
            if (step == Step::Page) {
                read = false;
                w->List->PageNextClick();
                waitFor([&] { return read; });
            } else if (step == Step::Sort) {
                grid->sortByColumn(column, Qt::DescendingOrder);
            } else {
                grid->setGroupColumns({column});
            }
            waitFor([&] { return !grid->isArranging(); });  // a worker's order or groups come in
            idleFor(150);  // the paints after the step
        } else {
            idleFor(50);
        }
        const double gap = meter.stop();
        const int shown = grid->dataRowCount();
        waitForWorkers(10000);
        delete w;
        if (!opened || shown != n / 2) {
            state.SkipWithError("the list does not show its page");
            break;
        }
        worst = std::max(worst, gap);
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
        idleFor(50);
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
            waitFor([&] { return !g.grid->isArranging(); });
            idleFor(50);
        }
        MemTable fresh = sample.clone();
        meter.start();
        g.table.swap(fresh);
        waitFor([&] { return !g.grid->isArranging(); });
        idleFor(150);
        const double gap = meter.stop();
        if (g.grid->dataRowCount() != rows) {
            state.SkipWithError("the grid does not show every row");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}


// A statistics window over its rows: shown, set up, 统计 pressed, until at least `rows` rows are in
// the grid (arranged, with their sums) and painted.
template <class Window>
void BM_StatisticsRead(benchmark::State &state, int rows, const std::function<void(Window *)> &setUp)
{
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        auto *w = new Window;
        w->resize(1200, 800);
        w->show();
        waitFor([&] { return !w->isBusy(); });
        waitForWorkers(10000);
        setUp(w);
        bool read = false;
        QObject::connect(w, &TStatShell::reportRead, w, [&read] { read = true; });
        GridView *g = w->cxGDBTV_M;
        meter.start();
        w->SpeedButton3->click();
        const bool done = waitFor([&] { return read && !w->isBusy() && !g->isArranging() && g->summariesReady(); });
        idleFor(150);
        const double gap = meter.stop();
        const int shown = g->dataRowCount();
        const QString title = w->windowTitle();
        delete w;
        waitForWorkers(10000);
        if (!done || shown < rows) {  // the account's own products come besides in the stock summary
            std::fprintf(stderr, "%s: %d rows of %d, %s\n", qPrintable(title), shown, rows,
                         done ? "read" : "not read");
            state.SkipWithError("the statistics did not show every row");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

// 库存汇总统计 over the products in use, the products without movement shown: the rows in the
// banded grid with its frozen product band.
void BM_StockSummary(benchmark::State &state)
{
    const int n = int(state.range(0));
    fixture().useProducts(n);
    BM_StatisticsRead<TFrm_RE_SS_SaleTotal2>(state, n, [](TFrm_RE_SS_SaleTotal2 *w) { w->CB_Filter->setChecked(false); });
}

// The stock-in detail statistics over n lines of March 2024, grouped by product code with sums.
void BM_DetailStatistics(benchmark::State &state)
{
    const int n = int(state.range(0));
    fixture().detailLines(n);
    BM_StatisticsRead<TFrm_RE_SS_SaleDetail1>(state, n, [](TFrm_RE_SS_SaleDetail1 *w) {
        w->part<QDateEdit>(QStringLiteral("DateTimePicker1"))->setDate(QDate(2024, 3, 1));
        w->part<QDateEdit>(QStringLiteral("DateTimePicker2"))->setDate(QDate(2024, 3, 31));
    });
}

// 批量选择产品 over a stock-in document's lines: the first `ticked` products of the list ticked and
// 选择 pressed, until every line is written and the dialog has closed.
void BM_SelectionFill(benchmark::State &state)
{
    const int ticked = int(state.range(0));
    fixture().useProducts(10000);  // a page of 5,000
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        MemTable lines;
        MakeGoodsLineTable(lines);
        QWidget document;
        auto *target = new GridView(&document);
        (new QVBoxLayout(&document))->addWidget(target);
        for (const FieldDef &fd : lines.fields()) {
            GridColumn c;
            c.fieldName = fd.name;
            c.caption = fd.name;
            target->addColumn(c);
        }
        target->setDataTable(&lines);
        document.resize(1000, 600);
        document.show();
        auto *d = new TFrm_Clt_GoodsSel1;
        d->CompanyOrStoreId = 3;
        d->TargetGrid = target;
        d->TargetTable = &lines;
        d->SelectionBillType = 0;
        bool read = false;
        QObject::connect(d->List, &TPagedList::listRead, [&] { read = true; });
        d->show();
        const bool listed = waitFor([&] { return read && !d->List->isBusy(); }) && waitForWorkers(10000);
        GridView *grid = d->cxGDBTV_M;
        for (int v = 0, n = 0; n < ticked && v < grid->rowCount(); ++v)
            if (grid->isDataRow(v)) {
                grid->setRowSelected(v, true);
                ++n;
            }
        const bool all = grid->selectedCount() == ticked;
        idleFor(50);
        meter.start();
        d->ToolButton1->click();
        const bool filled = waitFor([&] { return !d->isFilling(); }) && waitForWorkers(10000);
        idleFor(100);
        const double gap = meter.stop();
        delete d;
        target->setDataTable(nullptr);
        waitForWorkers(10000);
        if (!listed || !all || !filled || lines.rowCount() != ticked) {
            std::fprintf(stderr, "批量选择产品: %d lines of %d\n", int(lines.rowCount()), ticked);
            state.SkipWithError("the selection did not fill every line");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

// A grid of 20 rows whose picture column holds a picture of side x side pixels (larger than the
// delegate's cache when decoded): shown, the pictures in, scrolled and shown again.
void BM_PictureGrid(benchmark::State &state)
{
    const int side = int(state.range(0));
    const QByteArray png = pictureBytes(side);
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        MemTable table;
        table.addField(QStringLiteral("name"), FieldKind::WideText, 20);
        table.addField(QStringLiteral("pic"), FieldKind::Blob);
        table.open();
        for (int i = 0; i < 40; ++i) {
            table.append();
            table.setFieldValue(0, QStringLiteral("产品%1").arg(i));
            table.setFieldValue(1, png);
            table.post();
        }
        table.commitUpdates();
        QWidget window;
        auto *grid = new GridView(&window);
        (new QVBoxLayout(&window))->addWidget(grid);
        GridColumn name;
        name.fieldName = QStringLiteral("name");
        name.caption = QStringLiteral("名称");
        grid->addColumn(name);
        GridColumn pic;
        pic.fieldName = QStringLiteral("pic");
        pic.caption = QStringLiteral("图片");
        pic.editor = GridEditorKind::Image;
        pic.width = 80;
        grid->addColumn(pic);
        meter.start();
        grid->setDataTable(&table);
        window.resize(500, 500);
        window.show();
        idleFor(300);
        waitForWorkers(20000);
        idleFor(50);
        for (int i = 0; i < 3; ++i) {
            grid->tableView()->verticalScrollBar()->setValue(i % 2 ? 0 : grid->tableView()->verticalScrollBar()->maximum());
            idleFor(50);
        }
        waitForWorkers(20000);
        idleFor(50);
        const double gap = meter.stop();
        grid->setDataTable(nullptr);
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

// 图文管理 of a product with 100 pictures, each thumbnail a large picture: opened to its list and
// thumbnails shown.
void BM_PictureFiles(benchmark::State &state)
{
    if (!fixture().pictures(int(state.range(0)))) {
        state.SkipWithError("the pictures could not be stored");
        return;
    }
    if (!fixture().showMainWindow()) {
        state.SkipWithError("the main window did not load");
        return;
    }
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        auto *w = new TFrm_Clt_PicFile1;
        w->ReferBillType = 0;
        w->ReferMasterId = 1001;
        w->ReferDetailId = 1001;
        bool loaded = false;
        QObject::connect(w, &TFrm_Clt_PicFile1::loaded, [&] { loaded = true; });
        meter.start();
        w->show();
        const bool done = waitFor([&] { return loaded && !w->isBusy(); }) && waitForWorkers(10000);
        idleFor(150);
        const double gap = meter.stop();
        const int shown = w->Thumbnails->rowCount();
        delete w;
        waitForWorkers(10000);
        if (!done || shown != 100) {
            std::fprintf(stderr, "图文管理: %d thumbnails\n", shown);
            state.SkipWithError("the file manager did not show every picture");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

// The import wizard's run of 10,000 products from a workbook (its rows read before the meter).
void BM_ImportRun(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Fixture &f = fixture();
    const QString path = f.dir.filePath(QStringLiteral("goods.xlsx"));
    QVector<QVector<QVariant>> sheet{{QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("*基本单位")}};
    for (int r = 0; r < rows; ++r)
        sheet << QVector<QVariant>{QStringLiteral("IMP%1").arg(r), QStringLiteral("导入产品%1").arg(r), QStringLiteral("个")};
    if (!workbookmaker::writeXlsxSheets(path, {QStringLiteral("产品")}, {sheet})) {
        state.SkipWithError("the workbook could not be written");
        return;
    }
    SetImportFileOpener([](const QString &) { return true; });
    StallMeter meter;
    double worst = 0;
    for (auto _ : state) {
        f.server.exec(1, QStringLiteral("DELETE FROM aa_goods WHERE tablecode LIKE 'IMP%'"));
        TFrm_Clt_InputData1 w;
        w.InputFlag = 0;
        w.show();
        w.chooseWorkbook(path);
        waitFor([&] { return !w.isBusy(); }, 600000);
        w.BitBtn2->click();
        waitFor([&] { return !w.isBusy() && w.step() == 2; }, 600000);
        meter.start();
        w.BitBtn2->click();
        const bool done = waitFor([&] { return !w.isBusy(); }, 600000);
        idleFor(100);
        const double gap = meter.stop();
        if (!done || w.ListView3->topLevelItemCount() != rows) {
            state.SkipWithError("not every row went in");
            break;
        }
        worst = std::max(worst, gap);
    }
    report(state, worst);
}

}  // namespace

void windows(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
    bench::minMedianMax(b, 3);
}
template <class Window>
void registerWindow(const char *title, ListFields fields)
{
    const std::pair<const char *, Step> steps[] = {
        {"open", Step::Open}, {"page", Step::Page}, {"sort", Step::Sort}, {"group", Step::Group}};
    for (const auto &[name, step] : steps)
        benchmark::RegisterBenchmark((std::string("BM_ListWindow/") + title + "_" + name).c_str(),
                                     [step = step, fields](benchmark::State &state) { BM_ListWindow<Window>(state, step, fields); })
            ->Apply(windows);
}

BENCHMARK(BM_QueryWindow)
    ->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK_CAPTURE(BM_Document, open, false)
    ->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK_CAPTURE(BM_Document, type, true)
    ->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK(BM_LookupLoad)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, unsorted, Look::Unsorted, false)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, sorted, Look::Sorted, false)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, grouped, Look::Grouped, false)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK_CAPTURE(BM_GridTakesRows, reload_sorted, Look::Sorted, true)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK(BM_StockSummary)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK(BM_DetailStatistics)
    ->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK(BM_SelectionFill)
    ->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK(BM_PictureGrid)
    ->Arg(2000)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
BENCHMARK(BM_PictureFiles)
    ->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 3); });
// one run: the import of 10,000 rows takes minutes against the test server
BENCHMARK(BM_ImportRun)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    const bench::XDisplay display;
    if (!display.ok()) {
        std::printf("bench_guistall: skipped: no X display and Xvfb could not be started\n");
        return 0;
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        InstallAppStyle();
        benchmark::Initialize(&argc, argv);
        const QStringList twice = WireClient();
        if (!twice.isEmpty())
            std::fprintf(stderr, "registered twice: %s\n", qPrintable(twice.join(QStringLiteral("; "))));
        if (benchmark::ReportUnrecognizedArguments(argc, argv) || !twice.isEmpty()) {
            result = 1;
        } else {
            fixture();
            registerWindow<TFrm_AA_GoodsList>("产品目录", {"name", "goodsmodal"});
            registerWindow<TFrm_SS_StockQuery2>("分仓库存", {"by_name", "by_goodsmodal"});
            registerWindow<TFrm_Clt_GoodsSel1>("批量选择产品", {"name", "goodsmodal"});
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            waitForWorkers(10000);
            fixture().mainWindow.reset();
        }
    }
    return result;
}
