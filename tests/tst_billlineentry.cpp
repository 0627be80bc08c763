// Line entry inside the document frames, driven as an operator would against the protocol test
// server: the line menu and its keys, F2 and F3, a code typed into the grid, insert and delete,
// the lock of a document that cannot be saved, price history and the shipping text.
#include "billdriver.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "basedata/Clt_GoodsSel1.h"
#include "basedata/Clt_HistoryPrice1.h"
#include "basedata/goodsline.h"
#include "core/sessionsettings.h"
#include "output/Clt_ScanBarcode1.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/pagedlist.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billlineentry.h"
#include "stockdocs/linegrid.h"
#include "stockdocs/pickbox.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QScopeGuard>

#include <memory>

namespace {

// The product codes in table order, whatever order the grid shows them in; an empty line gives an
// empty string.
QStringList codes(const TBillFrame *f)
{
    QStringList out;
    for (int r = 0; r < f->FDM_Detail1.rowCount(); ++r)
        out << cell(f, r, "tablecode");
    return out;
}

// Gives null for a name that isn't in the menu, and the callers use the result directly. The
// transfer menu, for example, has neither N12 nor N8.
QAction *item(const TBillFrame *f, const char *name)
{
    for (QAction *a : f->DetailPop1->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

// A key pressed in the line grid.
void gridKey(TBillFrame *f, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A closed dialog leaves no active window on this platform.
    f->window()->activateWindow();
    // A failed QVERIFY returns only from this helper. The key is then not sent, and the calling
    // test runs on with the failure already recorded.
    QVERIFY(QTest::qWaitForWindowActive(f->window()));
    QTableView *v = f->cxGrid2->tableView();
    v->setFocus();
    QTest::keyClick(v, Qt::Key(key), modifiers);
}

// Adds to the selection without clearing it and silently passes over codes the list doesn't hold,
// so pick() compares the selected count afterwards.
void tick(TFrm_Clt_GoodsSel1 *d, const QStringList &wanted)
{
    const int f = d->FDM_Master1.fieldIndex(u"tablecode");
    // The loop runs over grid rows, which needn't match the order of the table; tableRow() leads
    // from the grid row to the record whose code is read.
    for (int v = 0; v < d->cxGDBTV_M->rowCount(); ++v)
        if (wanted.contains(d->FDM_Master1.text(d->cxGDBTV_M->tableRow(v), f)))
            d->cxGDBTV_M->setRowSelected(v, true);
}

}  // namespace

// The tests share one server, one login and one set of product data, set up once in
// initTestCase(), while init() resets the session values and the request log before each test.
// Most tests open a document, act on its Frame through keys, buttons or dialogs, and then read the
// result from FDM_Detail1. A test that changes shared server data has to put it back, since the
// others rely on the prices and stores.
class TestBillLineEntry : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Holds the copy of the grid settings database that the local pool opens, so it has to last as
    // long as the test object.
    QTemporaryDir m_dir;

    // The kinds used here are 0 for stock-in, 1 for stock-out and 3 for transfer.
    std::unique_ptr<TFrm_AA_ModalAdd1> openNew(int kind) { return openNewBill(kind, true); }

    // F2 on the frame, ticking wanted and choosing them.
    void pick(TBillFrame *f, const QStringList &wanted)
    {
        // The handler is registered before the key is sent, because F2 runs the dialog modally and
        // gridKey() returns only once it has closed. The flag stays false if no dialog appeared,
        // which the check after the key reports.
        bool done = false;
        onNextModal<TFrm_Clt_GoodsSel1>(
            [&](TFrm_Clt_GoodsSel1 *d) {
                QVERIFY(idle());
                // Lists all products first, so that the wanted codes can be ticked whatever group
                // the dialog starts with. Each idle() lets the running load finish before the rows
                // are read.
                QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
                QVERIFY(idle());
                tick(d, wanted);
                QCOMPARE(d->cxGDBTV_M->selectedCount(), int(wanted.size()));
                QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
                QVERIFY(idle());
            },
            &done);
        gridKey(f, Qt::Key_F2);
        QVERIFY(done);
        QVERIFY(!QApplication::activeModalWidget());
    }

private slots:
    void initTestCase()
    {
        // The order matters: the server must be running before its address goes into the session,
        // and the address must be there before the login. The pool name is set before the pool is
        // registered under it.
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        QVERIFY(m_dir.isValid());
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        // The tests work on a copy, so the shipped database keeps its contents whatever the grids
        // store.
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_LineEntryGridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        RegisterStockDocCommands();
        RegisterGoodsLineLookup();
        RegisterBillLineEntry();
        // A product stored only in the branch store.
        QVERIFY((*m_server)->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, goodstypeid, z_unitid, price, costprice, "
                                  "useflag) VALUES (21,'L21','分仓货',1,1,21,11,0)"));
        // The product is stocked in store 2 only. A list filtered by store 1 must leave it out,
        // and an unfiltered one must show it.
        QVERIFY((*m_server)->exec(1, "INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (21,2,4)"));
    }
    // The default store 1 is what new stock-out and transfer documents start with, and so the
    // source of the storeid=1 condition expected below. The request log is emptied so that a test
    // searching it finds only its own requests.
    void init()
    {
        SessionSettings &s = Session();
        s.DefaultStoreId = 1;
        s.DefaultStoreName = QStringLiteral("主仓库");
        s.RightName = QStringLiteral("管理员权限");
        s.MainClientWidth = 1000;
        s.MainClientHeight = 700;
        s.PointPrice = 2;
        s.PointAmt = 2;
        s.CommaAmt = 0;
        (*m_server)->clearRequests();
    }
    // Background work still running when a test ends could answer into the next one, so up to ten
    // seconds are allowed for it to finish.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void lineMenu_data();
    void lineMenu();
    void pickersGetTheFrameTarget_data();
    void pickersGetTheFrameTarget();
    void selectionFillsBeforeTheCurrentLine();
    void scanCountsUpAndAppends();
    void failedScanIsReplacedByTheNext();
    void codeTypedIntoTheGrid();
    void twoWindowsFillWithTheirOwnCompany();
    void unitCellOffersTheProductUnits();
    void enterMovesToTheNextCell();
    void addInsertDelete();
    void lockedDocumentRefusesEdits();
    void priceHistoryAndShippingText();
    void cellLookText();
};

// In the texts "-" stands for a separator. The names leave separators out, so the stock-in row has
// fourteen texts but only ten names.
void TestBillLineEntry::lineMenu_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("names");
    const QStringList common = {"新增一行", "插入一行", "删除一行", "删除全部行", "-", "批量选择产品", "扫描编号条码",
                                "-", "导出明细到文件"};
    QTest::newRow("stock-in") << 0 << (QStringList{"表格列配置", "-", "产品历史价格", "-"} + common + QStringList{"导出收货信息到粘贴板"})
                              << QStringList{"N1", "N12", "N3", "N4", "N5", "N13", "N11", "N10", "N7", "N8"};
    QTest::newRow("stock-out") << 1 << (QStringList{"表格列配置", "-", "产品历史价格", "-"} + common + QStringList{"导出发货信息到粘贴板"})
                               << QStringList{"N1", "N12", "N3", "N4", "N5", "N13", "N11", "N10", "N7", "N8"};
    // A transfer has no company, so the price history and the export of shipping or receiving
    // details are absent.
    QTest::newRow("transfer") << 3 << (QStringList{"表格列配置", "-"} + common)
                              << QStringList{"N1", "N3", "N4", "N5", "N13", "N11", "N10", "N7"};
}

void TestBillLineEntry::lineMenu()
{
    QFETCH(int, kind);
    auto w = openNew(kind);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QTEST(menuItemTexts(f->DetailPop1), "texts");
    QStringList names;
    // Object names are checked apart from the captions, because other tests find the actions by
    // name through item().
    for (QAction *a : f->DetailPop1->actions())
        if (!a->isSeparator())
            names << a->objectName();
    QTEST(names, "names");
    QCOMPARE(item(f, "N3")->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    QCOMPARE(item(f, "N4")->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    QCOMPARE(item(f, "N5")->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    QCOMPARE(item(f, "N13")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    QCOMPARE(item(f, "N11")->shortcut(), QKeySequence(QStringLiteral("F2")));
    QCOMPARE(item(f, "N10")->shortcut(), QKeySequence(QStringLiteral("F3")));
    // The same menu opens under 其它操作 and on the grid.
    QMenu *menu = openGridMenu(f->cxGrid2);
    // The same QMenu object is expected, not just equal entries, so a change to an action shows in
    // both places.
    QCOMPARE(menu, f->DetailPop1);
    menu->close();
}

// A row gives the store to set, the bill type the pickers must receive and the exact condition.
// Stock-in expects an empty condition; the other kinds expect one on store 1 by default and none
// once the store is set to 0.
void TestBillLineEntry::pickersGetTheFrameTarget_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("store");       // store of the filter box; -1 leaves the default
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("condition");
    // The condition is compared as a whole string, so the leading space counts.
    const QString store1 = QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=1)");
    QTest::newRow("stock-in: never a store") << 0 << -1 << 0 << QString();
    QTest::newRow("stock-out: its store") << 1 << -1 << 1 << store1;
    QTest::newRow("stock-out without a store") << 1 << 0 << 1 << QString();
    QTest::newRow("transfer: the out-store") << 3 << -1 << 4 << store1;
    QTest::newRow("transfer without an out-store") << 3 << 0 << 4 << QString();
}

void TestBillLineEntry::pickersGetTheFrameTarget()
{
    QFETCH(int, kind);
    QFETCH(int, store);
    QFETCH(int, selection);
    QFETCH(QString, condition);
    auto w = openNew(kind);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // Value 0 means no store is chosen. A transfer takes the condition from its out-store box, and
    // the other kinds have Box_Store.
    if (store >= 0)
        f->PickBox(kind == 3 ? QStringLiteral("Box_DcStore") : QStringLiteral("Box_Store"))->setValue(QString(), store);
    // Only the stock-out gets a company, which is why the scan dialog below must report 1 for that
    // kind and 0 for the others.
    if (kind == 1)
        f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("北京华联商贸"), 1);
    // F3 and F2 get the frame's grid, lines, kind, company and store condition.
    bool scanned = false;
    onNextModal<TFrm_Clt_ScanBarcode1>(
        [&](TFrm_Clt_ScanBarcode1 *d) {
            QCOMPARE(d->parent(), f);
            QCOMPARE(d->TargetGrid.data(), f->cxGrid2);
            QCOMPARE(d->TargetTable, &f->FDM_Detail1);
            QCOMPARE(d->SelectionBillType, selection);
            QCOMPARE(d->CompanyOrStoreId, kind == 1 ? 1 : 0);
            QCOMPARE(d->ExtraCondition, condition);
            d->reject();
        },
        &scanned);
    // Blocks until the handler has rejected the dialog; the checks on the dialog have then already
    // run.
    gridKey(f, Qt::Key_F3);
    QVERIFY(scanned);
    bool selected = false;
    QStringList listed;
    onNextModal<TFrm_Clt_GoodsSel1>(
        [&](TFrm_Clt_GoodsSel1 *d) {
            QCOMPARE(d->SelectionBillType, selection);
            QCOMPARE(d->ExtraCondition, condition);
            QVERIFY(idle());
            // All products are requested, so that a missing code can only come from the condition
            // and not from the product group shown at first.
            QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
            QVERIFY(idle());
            for (int r = 0; r < d->FDM_Master1.rowCount(); ++r)
                listed << d->FDM_Master1.text(r, d->FDM_Master1.fieldIndex(u"tablecode"));
            d->reject();
        },
        &selected);
    gridKey(f, Qt::Key_F2);
    QVERIFY(selected);
    // The product of the branch store only without a store filter.
    QVERIFY(listed.contains(QStringLiteral("P0001")));
    // Compares two truths: L21 is listed exactly when the condition is empty. For the default
    // stock-out the condition names store 1, so both sides are false.
    QCOMPARE(listed.contains(QStringLiteral("L21")), condition.isEmpty());
    // Both dialogs were rejected, and neither may leave a line behind.
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
}

void TestBillLineEntry::selectionFillsBeforeTheCurrentLine()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    f->PickBox(QStringLiteral("Box_Store"))->setValue(QString(), 0);  // all products
    // Watches the grid's model for the rest of the test and reports wrong row insertions or change
    // signals as test failures, even where the final contents look right.
    QAbstractItemModelTester tester(f->cxGrid2->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    pick(f, {QStringLiteral("P0001"), QStringLiteral("P0003")});
    QCOMPARE(codes(f), (QStringList{"P0001", "P0003"}));
    QCOMPARE(cell(f, 0, "price"), QStringLiteral("899"));
    QCOMPARE(cell(f, 0, "amt"), QStringLiteral("899"));   // computed on post
    QCOMPARE(cell(f, 1, "by_unit"), QStringLiteral("千克"));  // c_unitflag 2
    // One piece of each product: 899 + 49 = 948.00.
    QCOMPARE(f->Edit12->text(), QStringLiteral("948.00"));
    // With the second line current the next picks stand before it, in the list's order.
    f->cxGrid2->setCurrentCell(1, 0);
    // The lines were P0001, P0003 with row 1 current. The two new ones go in at row 1, which
    // pushes P0003 down to row 3.
    pick(f, {QStringLiteral("P0002"), QStringLiteral("L21")});
    QCOMPARE(codes(f), (QStringList{"P0001", "P0002", "L21", "P0003"}));
    // A product already on a line counts that line up.
    pick(f, {QStringLiteral("P0001")});
    QCOMPARE(codes(f), (QStringList{"P0001", "P0002", "L21", "P0003"}));
    // The quantity goes from 1 to 2 and the number of lines stays at four.
    QCOMPARE(cell(f, 0, "qty"), QStringLiteral("2"));
}

namespace {
// Types a code into the scan box as a scanner does and waits for its lookup; *typed gets the
// box's text before the Enter.
bool scanCode(TFrm_Clt_ScanBarcode1 *d, const QString &code, QString *typed = nullptr)
{
    // Types into whatever state the box is in, without clearing it first, so that a selection left
    // by an earlier scan is replaced or not as it would be for a user.
    typeText(d->Edit1, code);
    if (typed)
        *typed = d->Edit1->text();
    QTest::keyClick(d->Edit1, Qt::Key_Return);
    // The lookup runs after the Enter key has returned. Sending the next code before it ends would
    // mix two scans.
    return QTest::qWaitFor([d] { return !d->isScanning(); });
}
}  // namespace

void TestBillLineEntry::scanCountsUpAndAppends()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    bool ran = false;
    onNextModal<TFrm_Clt_ScanBarcode1>(
        [&](TFrm_Clt_ScanBarcode1 *d) {
            // The second code is a barcode. It belongs to P0002 again, so three scans give two
            // lines, with P0002 counted up to 2.
            for (const char *code : {"P0002", "6900000000028", "P0001"})
                QVERIFY(scanCode(d, QString::fromLatin1(code)));
            QVERIFY(idle());
            d->reject();
        },
        &ran);
    gridKey(f, Qt::Key_F3);
    QVERIFY(ran);
    QCOMPARE(codes(f), (QStringList{"P0002", "P0001"}));
    QCOMPARE(cell(f, 0, "qty"), QStringLiteral("2"));
    // 2 pieces at 99 make 198, so the amount is worked out again when a scan raises the quantity.
    QCOMPARE(cell(f, 0, "amt"), QStringLiteral("198"));
}

// A code that finds nothing stays in the box, selected: the next scan replaces it.
void TestBillLineEntry::failedScanIsReplacedByTheNext()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // Catches the message box of the failed scan, which would otherwise wait for a click and hold
    // up the test.
    MsgBoxCatcher boxes;
    QString kept, selected, after;
    bool ran = false;
    onNextModal<TFrm_Clt_ScanBarcode1>(
        [&](TFrm_Clt_ScanBarcode1 *d) {
            QVERIFY(scanCode(d, QStringLiteral("X404")));
            // The box text and selection are read only after the message has come and gone, since
            // that is the state the next scan meets.
            QVERIFY(boxes.waitFor(1));
            kept = d->Edit1->text();
            selected = d->Edit1->selectedText();
            // The cursor stands behind the four characters of X404, with the whole text selected.
            QCOMPARE(d->Edit1->cursorPosition(), 4);
            // The text is recorded before Enter. If the old code were not selected, it would read
            // X404P0001 here.
            QVERIFY(scanCode(d, QStringLiteral("P0001"), &after));
            QVERIFY(idle());
            d->reject();
        },
        &ran);
    gridKey(f, Qt::Key_F3);
    QVERIFY(ran);
    QCOMPARE(boxes.texts, QStringList{"提示：\r\n1：该编号/条码的产品不存在，请在产品目录增加！\r\n2：该仓库中产品不存在，请先入库该产品！"});
    QCOMPARE(kept, QStringLiteral("X404"));
    QCOMPARE(selected, QStringLiteral("X404"));
    QCOMPARE(after, QStringLiteral("P0001"));
    QCOMPARE(codes(f), QStringList{"P0001"});
}

// Each open document fills its lines with its own company's price choice and discount, whichever
// company was picked last in another window: the typed code of the stock-out (price3 of choice 2,
// the company's discount) and the selection of the stock-in (price6 of choice 5, discount 1).
void TestBillLineEntry::twoWindowsFillWithTheirOwnCompany()
{
    // The prices 33 and 66 differ from each other and from the usual 49, so the price on a line
    // tells which choice filled it.
    QVERIFY((*m_server)->exec(1, "UPDATE aa_goods SET price3=33, price6=66 WHERE tablecode='P0003'"));
    QVERIFY((*m_server)->exec(1, "UPDATE aa_company SET c_useprice=2 WHERE companyid=2"));
    QVERIFY((*m_server)->exec(1, "UPDATE aa_company SET p_useprice=5 WHERE companyid=3"));
    // Runs on every way out of the test, including a failed QVERIFY, which returns early. Other
    // tests expect P0003 at 49, so the choices and prices must not stay behind.
    const auto restore = qScopeGuard([this] {
        (*m_server)->exec(1, "UPDATE aa_goods SET price3=NULL, price6=NULL WHERE tablecode='P0003'");
        (*m_server)->exec(1, "UPDATE aa_company SET c_useprice=0, p_useprice=0");
    });
    auto out = openNew(1);
    QVERIFY(out);
    QVERIFY(pickBillCompany(out->Frame, QStringLiteral("东方")));
    auto in = openNew(0);
    QVERIFY(in);
    // This company is picked last, after the one in the stock-out window. If the choice were kept
    // in one common place, the stock-out line below would get the price 66 instead of 33.
    QVERIFY(pickBillCompany(in->Frame, QStringLiteral("天津")));
    QCOMPARE(in->Frame->BoxText(QStringLiteral("Box_Company")), QStringLiteral("天津原料供应"));

    TBillFrame *f = out->Frame;
    // Back to the first window, since the click and the typed code need it active.
    f->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f->window()));
    QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
    QVERIFY(typeLineCode(f, QStringLiteral("P0003")));
    QCOMPARE(cell(f, 0, "price"), QStringLiteral("33"));
    QCOMPARE(cell(f, 0, "disc"), QStringLiteral("0.95"));

    // The stock-in is filled after the stock-out, so the test also shows that filling one window
    // leaves the other's choice alone.
    pick(in->Frame, {QStringLiteral("P0003")});
    QCOMPARE(cell(in->Frame, 0, "price"), QStringLiteral("66"));
    QCOMPARE(cell(in->Frame, 0, "disc"), QStringLiteral("1"));
}

void TestBillLineEntry::codeTypedIntoTheGrid()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // 添加 opens the editor of the first column (the product code) on the new line.
    QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    // A fresh line starts with quantity 1 and price 0; the price comes only with the product.
    QCOMPARE(cell(f, 0, "qty"), QStringLiteral("1"));
    QCOMPARE(cell(f, 0, "price"), QStringLiteral("0"));
    QTableView *v = f->cxGrid2->tableView();
    // The view's current column leads to the field through column(), so the check holds for
    // whichever column the field is shown in.
    QCOMPARE(f->cxGrid2->column(v->currentIndex().column()).fieldName, QStringLiteral("tablecode"));
    QVERIFY(typeLineCode(f, QStringLiteral("P0003")));
    QCOMPARE(cell(f, 0, "name"), QStringLiteral("鼠标"));
    QCOMPARE(cell(f, 0, "by_unit"), QStringLiteral("千克"));
    QCOMPARE(cell(f, 0, "price"), QStringLiteral("49"));
    // The lookup fills the line the code was typed on and adds none.
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    // The lookup searched the typed code among the products of the document's store.
    bool searched = false;
    // The log was emptied in init(), so a match comes from this document. The three parts must
    // stand in one request: the product view, the typed code and the store condition.
    for (const TestServer::Request &r : (*m_server)->requests(QStringLiteral("AA_GetPackData/"))) {
        const QString body = QString::fromUtf8(r.body);
        if (body.contains(QStringLiteral("v_aa_goodslist")) && body.contains(QStringLiteral("P0003"))
            && body.contains(QStringLiteral("b.storeid=1")))
            searched = true;
    }
    QVERIFY(searched);
}

void TestBillLineEntry::unitCellOffersTheProductUnits()
{
    auto w = openNew(0);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    pick(f, {QStringLiteral("P0003")});
    QCOMPARE(cell(f, 0, "by_unit"), QStringLiteral("千克"));  // r_unitflag 2
    // The unit cell's drop-down lists the units of the line's product; a pick writes name and id.
    GridView *g = f->cxGrid2;
    // The column is found by its field, since the grid's layout comes from the settings database.
    // A negative result would mean that the field has no column.
    const int unit = g->columnOfField(QStringLiteral("by_unit"));
    QVERIFY(unit >= 0);
    g->setCurrentCell(0, unit);
    QTableView *v = g->tableView();
    v->setFocus();
    v->edit(v->currentIndex());
    // For a cell being edited, indexWidget() returns its editor. The cast fails unless the unit
    // cell has the editor with the drop-down.
    auto *editor = qobject_cast<GridPopupEdit *>(v->indexWidget(v->currentIndex()));
    QVERIFY(editor);
    // Alt+Down opens the list from the keyboard. The query window belongs to the frame, and the
    // checks below read how it was set up for this cell.
    QTest::keyClick(editor->lineEdit(), Qt::Key_Down, Qt::AltModifier);
    TFrm_AA_OneQuery *q = f->Frm_AA_OneQuery1;
    QCOMPARE(q->LookupTable, QStringLiteral("aa_unit"));
    QCOMPARE(q->GridMode, 1);
    // The condition ties the list to product 3, the one picked above, and takes any of its three
    // unit fields. That is why exactly three units are expected.
    QCOMPARE(q->HostCondition, QStringLiteral("exists(select 1 from aa_goods b where (b.z_unitid=a.unitid or "
                                              "b.f_unit1id=a.unitid or b.f_unit2id=a.unitid) and b.goodsid=3)"));
    // The rows arrive in the background; counting them or typing a search before the load ends
    // would meet an empty list.
    QVERIFY(QTest::qWaitFor([q] { return !q->isLoadRunning(); }, 10000));
    QCOMPARE(q->FDM_Pop.rowCount(), 3);
    typeText(q->Edit1, QStringLiteral("箱"));
    QTest::keyClick(q->Edit1, Qt::Key_Return);
    QTRY_COMPARE(cell(f, 0, "by_unit"), QStringLiteral("箱"));
    // The id must follow the name. If only the text changed, the line would still carry the id of
    // the old unit.
    QCOMPARE(cell(f, 0, "unitid"), QStringLiteral("2"));
    // The pick may write the unit fields only, so the product code stays.
    QCOMPARE(cell(f, 0, "tablecode"), QStringLiteral("P0003"));
}

void TestBillLineEntry::enterMovesToTheNextCell()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    GridView *g = f->cxGrid2;
    QTableView *v = g->tableView();
    // The visible columns in display order. The first and last of them mark where a line begins
    // and ends for the Enter key.
    const QList<int> visible = g->visibleColumns();
    QVERIFY(visible.size() > 3);
    QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
    // Closes the first line's editor but keeps the line, as the count of 2 shows. The second click
    // then leaves an editor open on row 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
    QCOMPARE(f->FDM_Detail1.rowCount(), 2);
    QCOMPARE(v->currentIndex().row(), 1);
    QCOMPARE(v->currentIndex().column(), visible[0]);
    // Enter in the open editor of the code cell (nothing typed): the next cell that can be
    // edited, over the read-only name and model.
    QWidget *editor = QApplication::focusWidget();
    // The focus must be in an editor inside the grid; otherwise the key would test some other
    // widget.
    QVERIFY(editor && v->viewport()->isAncestorOf(editor));
    QTest::keyClick(editor, Qt::Key_Return);
    // Checked repeatedly, because the move may come only after the editor has closed.
    QTRY_COMPARE(v->currentIndex().column(), g->columnOfField(QStringLiteral("by_unit")));
    QCOMPARE(v->currentIndex().row(), 1);
    // Enter on the grid from the last cell of a line: the first cell of the next line.
    if (QWidget *open = QApplication::focusWidget(); open && v->viewport()->isAncestorOf(open))
        QTest::keyClick(open, Qt::Key_Escape);
    // The editor that the previous move may have opened was closed just before, so this Enter goes
    // to the grid itself. From the last visible cell of row 0 it must reach the first one of row
    // 1.
    g->setCurrentCell(0, visible.last());
    v->setFocus();
    QTest::keyClick(v, Qt::Key_Return);
    QCOMPARE(v->currentIndex().row(), 1);
    QCOMPARE(v->currentIndex().column(), visible[0]);
    // Moving on with Enter must not add a line here.
    QCOMPARE(f->FDM_Detail1.rowCount(), 2);
}

void TestBillLineEntry::addInsertDelete()
{
    auto w = openNew(0);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    MsgBoxCatcher boxes;
    // On an empty grid the deletes ask nothing.
    gridKey(f, Qt::Key_D, Qt::ControlModifier);
    gridKey(f, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(boxes.count(), 0);
    gridKey(f, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    // Ctrl+A works inside the open cell editor too.
    QWidget *focus = QApplication::focusWidget();
    // A line edit takes Ctrl+A for selecting its text. The test makes sure the focus is inside the
    // editor, so that the key has to get past that to add a line.
    QVERIFY(focus && f->cxGrid2->tableView()->viewport()->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f->FDM_Detail1.rowCount(), 2);
    // Closes the open editor before the codes are written straight into the table, so that its
    // text can't overwrite them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    f->FDM_Detail1.setValue(0, f->FDM_Detail1.fieldIndex(u"tablecode"), QStringLiteral("A"));
    f->FDM_Detail1.setValue(1, f->FDM_Detail1.fieldIndex(u"tablecode"), QStringLiteral("B"));
    f->cxGrid2->setCurrentCell(1, 0);
    gridKey(f, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(codes(f), (QStringList{"A", "", "B"}));
    // The inserted line becomes the current one: with B current at row 1, the new line takes row 1
    // and B moves to row 2.
    QCOMPARE(f->cxGrid2->tableRow(f->cxGrid2->currentRow()), 1);
    QCOMPARE(cell(f, 1, "qty"), QStringLiteral("1"));
    // Delete: No keeps the line, Yes deletes the current one.
    boxes.queueAnswer(QMessageBox::No);
    gridKey(f, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定删除数据？"));
    QCOMPARE(f->FDM_Detail1.rowCount(), 3);
    // Row 2 holds B. No answer is queued for this question or the next, and the lines are expected
    // to go, so the catcher's unqueued answer has to count as consent.
    f->cxGrid2->setCurrentCell(2, 0);
    QTest::mouseClick(f->SpBtDelete, Qt::LeftButton);
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(codes(f), (QStringList{"A", ""}));
    gridKey(f, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(boxes.waitFor(3));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定删除数据？"));
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
    // Deleting all lines must leave the grid painting again, and the total must follow down to
    // zero.
    QVERIFY(f->cxGrid2->updatesEnabled());
    QCOMPARE(f->Edit12->text(), QStringLiteral("0.00"));
}

void TestBillLineEntry::lockedDocumentRefusesEdits()
{
    TFrm_AA_ModalEdit1 host;
    // The document comes from the server's test data and has three lines, the count every refused
    // edit must leave unchanged.
    host.BillID = 3;  // audited stock-out
    host.BillKind = 1;
    host.show();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    TBillFrame *f = host.Frame;
    QVERIFY(waitReady(f));
    QCOMPARE(f->FDM_Detail1.rowCount(), 3);
    // Disabled are the column setup and whatever would add or remove lines. The price history and
    // the two exports only read the document and stay enabled.
    for (const char *name : {"N1", "N3", "N4", "N5", "N13", "N11", "N10"})
        QVERIFY2(!item(f, name)->isEnabled(), name);
    for (const char *name : {"N12", "N7", "N8"})
        QVERIFY2(item(f, name)->isEnabled(), name);
    QVERIFY(!f->SpBtAdd->isEnabled());
    QVERIFY(!f->SpBtDelete->isEnabled());
    MsgBoxCatcher boxes;
    // A current line is set first, so that a refused insert or delete can't be put down to having
    // no line to act on.
    f->cxGrid2->setCurrentCell(0, 0);
    gridKey(f, Qt::Key_A, Qt::ControlModifier);
    gridKey(f, Qt::Key_I, Qt::ControlModifier);
    gridKey(f, Qt::Key_D, Qt::ControlModifier);
    gridKey(f, Qt::Key_F2);
    gridKey(f, Qt::Key_F3);
    // Leaves time for a dialog or question that would open with a delay. The host may itself be
    // the active modal widget, so only another one counts as a failure.
    QTest::qWait(100);
    QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &host);
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(f->FDM_Detail1.rowCount(), 3);
    // Called directly, past the disabled menu and buttons: the functions themselves must refuse a
    // locked document.
    BillAddLine(*f, false);
    BillDeleteAllLines(*f);
    QCOMPARE(f->FDM_Detail1.rowCount(), 3);
    // Equal row counts alone wouldn't show a line that was changed in place.
    QVERIFY(!f->FDM_Detail1.hasPendingChanges());
    host.reject();
}

void TestBillLineEntry::priceHistoryAndShippingText()
{
    SessionSettings &s = Session();
    // These become the sender's details in the shipping text. init() doesn't reset them, so they
    // stay set for the tests that follow.
    s.RegLinkman = QStringLiteral("周经理");
    s.RegTel = QStringLiteral("0571-1234");
    s.RegAdr = QStringLiteral("杭州市");
    TFrm_AA_ModalEdit1 host;
    host.BillID = 3;
    host.BillKind = 1;
    host.show();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    TBillFrame *f = host.Frame;
    QVERIFY(waitReady(f));
    // History of the current line's product with the document's company.
    f->cxGrid2->setCurrentCell(1, 0);
    // The dialog must receive the product of the current line, here P0003 on the second one, and
    // the company of the document, not a choice made elsewhere.
    bool shown = false;
    onNextModal<TFrm_Clt_HistoryPrice1>(
        [&](TFrm_Clt_HistoryPrice1 *d) {
            QCOMPARE(d->parent(), f);
            QCOMPARE(d->GoodsCode, QStringLiteral("P0003"));
            QCOMPARE(d->CompanyId, 1);
            QCOMPARE(d->BillType, 1);
            QCOMPARE(d->LineTable, &f->FDM_Detail1);
            // The dialog is left only after its history has arrived, so that no load is still
            // running for a closed window.
            QVERIFY(QTest::qWaitFor([d] { return d->HistoryLoaded; }, 10000));
            QVERIFY(idle());
            d->reject();
        },
        &shown);
    // Returns only when the dialog has been closed by the handler, so the flag can be checked at
    // once.
    item(f, "N12")->trigger();
    QVERIFY(shown);

    MsgBoxCatcher boxes;
    item(f, "N8")->trigger();
    // The message is awaited before the clipboard is read, because it tells that the text has been
    // put there.
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("导出成功！"));
    const QString text = QGuiApplication::clipboard()->text();
    // The text opens with a rule of 50 dashes and uses CR LF line ends, which the later checks
    // include in their patterns.
    QVERIFY(text.startsWith(QString(50, QLatin1Char('-')) + QStringLiteral("\r\n")));
    QVERIFY(text.contains(QStringLiteral("【发件人姓名】:周经理\r\n")));
    QVERIFY(text.contains(QStringLiteral("【客户名称】：北京华联商贸\r\n")));
    QVERIFY(text.contains(QStringLiteral("【收件人姓名】：王经理\r\n")));
    // Lines are numbered from 1 with name, model and quantity. The third shows 0.1, so a
    // fractional quantity is written without padding zeros.
    QVERIFY(text.contains(QStringLiteral("【发货明细】：\r\n{\r\n      #1、键盘 K100 X 3")));
    QVERIFY(text.contains(QStringLiteral("      #3、显示器 24寸 X 0.1")));
    host.reject();
}

// Needs no document or server: a small table in memory covers zero, text and null.
void TestBillLineEntry::cellLookText()
{
    MemTable t;
    t.addField(QStringLiteral("qty"), FieldKind::Currency);
    t.addField(QStringLiteral("barcode"), FieldKind::WideText);
    t.open();
    t.append();
    t.setFieldValue(0, 0.0);
    t.setFieldValue(1, QStringLiteral("0"));
    t.post();
    // The second record sets only the quantity, so its barcode stays null and must give an empty
    // text.
    t.append();
    t.setFieldValue(0, 2.5);
    t.post();
    // A zero amount shows as 0 and not as a blank, and the text "0" passes unchanged; only the
    // null field of the second record is blank.
    QCOMPARE(CellLookText(t, 0, 0), QStringLiteral("0"));
    QCOMPARE(CellLookText(t, 0, 1), QStringLiteral("0"));
    QCOMPARE(CellLookText(t, 1, 0), QStringLiteral("2.5"));
    QCOMPARE(CellLookText(t, 1, 1), QString());
}

QTEST_MAIN(TestBillLineEntry)
#include "tst_billlineentry.moc"
