// A first walk on the demo data, offscreen against the test server, as a new operator makes it:
// a stock-in in an auxiliary unit and a stock-out to a customer with a discount, each typed into
// the line grid and audited on save, then 分仓库存 showing the stock in base quantities.
#include "billdriver.h"
#include "dialogdriver.h"
#include "localfolder.h"
#include "modaldriver.h"
#include "testserverfixture.h"
#include "tswire.h"

#include "basedata/goodsline.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/AA_TwoQuery.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/SS_StockQuery2.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billlineentry.h"
#include "stockdocs/linegrid.h"
#include "stockdocs/pickbox.h"

#include <QApplication>
#include <QToolButton>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// saveAndAudit counts the requests under this command, so one save shows as exactly one more entry
// in the server's record.
const QString kEdit = QStringLiteral("AA_EditBill/");

// The editor open in the line grid (the focus widget inside its viewport), or null.
QWidget *openEditor(TBillFrame *f)
{
    // The focus widget belongs to the whole application, so the ancestor test drops focus in
    // another window, or on the table itself, which does not lie inside its own viewport.
    QWidget *w = QApplication::focusWidget();
    return w && f->cxGrid2->tableView()->viewport()->isAncestorOf(w) ? w : nullptr;
}

}  // namespace

// One server and one database serve the whole walk, so the stock-out works on the stock that the
// stock-in has left behind.
class TestDemoWalk : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_dir;

    // Usable once initTestCase has created the fixture; before that m_server is null.
    TestServer &server() { return m_server->server(); }

    // Reads the server's table directly instead of asking the client, for store 1, the same store
    // that initTestCase makes the session's default.
    double stock(int goods)
    {
        return server().scalar(1, QStringLiteral("SELECT stock FROM aa_partstore WHERE goodsid=%1 AND storeid=1").arg(goods)).toDouble();
    }

    // 添加, the product code typed into the code cell and Enter; then the quantity typed into its cell.
    void typeLine(TBillFrame *f, const QString &code, const QString &qty)
    {
        QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
        // The added line is taken to be the last table row; viewRow below turns that table index
        // into the row the grid displays.
        const int row = f->FDM_Detail1.rowCount() - 1;
        QVERIFY(typeLineCode(f, code));
        QTableView *v = f->cxGrid2->tableView();
        // a click into the quantity cell, then the digits
        GridView *g = f->cxGrid2;
        const QModelIndex at = v->model()->index(g->viewRow(row), g->columnOfField(QStringLiteral("qty")));
        // A cell scrolled out of sight has its rectangle outside the viewport and the click would
        // miss it, so the scroll comes first.
        v->scrollTo(at);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(at).center());
        QTRY_COMPARE(v->currentIndex(), at);
        // The click may have opened the editor or just made the cell current, and the two cases
        // need different typing.
        QWidget *editor = openEditor(f);
        if (!editor) {
            // The first digit opens the editor and is entered by doing so, so just the rest is
            // typed: "12" goes in as the key 1 and then "2", while "2" leaves nothing more. A
            // digit's Qt key code equals its character code.
            QTest::keyClick(v, Qt::Key(qty.at(0).unicode()), {}, -1);
            QTRY_VERIFY(openEditor(f));
            editor = openEditor(f);
            typeText(editor, qty.mid(1));
        } else {
            // An editor that is already open holds the old quantity; selecting it makes the typed
            // digits replace it instead of joining it.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            typeText(editor, qty);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(cell(f, row, "qty"), qty);
    }

    // 保存 (Alt+S), the audit question answered 是.
    void saveAndAudit(TBillFrame *f)
    {
        // Two documents are saved against the same server, so the wait below compares with this
        // count, not with a fixed number.
        const int before = server().requests(kEdit).size();
        MsgBoxCatcher boxes;
        boxes.queueAnswer(QMessageBox::Yes);
        // A window shortcut such as Alt+S is delivered in the active window, so the bill's window
        // is activated first.
        f->window()->activateWindow();
        QTest::keyClick(f->window(), Qt::Key_S, Qt::AltModifier);
        // The request is awaited before the idle state, because the frame is still enabled just
        // before the save starts and an idle check would pass too early.
        QVERIFY(QTest::qWaitFor([&] { return server().requests(kEdit).size() == before + 1; }, 15000));
        QVERIFY(QTest::qWaitFor([f] { return f->isEnabled() && !f->IsLoading(); }, 15000) && waitForWorkers(10000));
        // Comparing the whole list also fails the test when any other box, such as an error
        // message, came up during the save.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
        QCOMPARE(f->FDM_Detail1.rowCount(), 0);  // a fresh document follows
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        QVERIFY(m_dir.isValid());
        QVERIFY(PrepareLocalFolder(m_dir.path(), QStringLiteral("TestPool_DemoWalk")));
        SessionSettings &s = Session();
        RegisterLocalPool(s.PoolGridCfg, m_dir.filePath(QStringLiteral("cltgridcfg.mdb")));
        s.ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // the account set's settings, as the main window reads them at start
        MemTable settings;
        LoadPage(settings, HttpClient(), 0, QStringLiteral("xt_accountset"), QStringLiteral("*"), QStringLiteral("accountsetid asc"),
                 1, QString());
        // Carries the loaded record into the session; the rate 0.13 checked next is the one the
        // stock-out line is taxed with later.
        QVERIFY(ApplySystemSettings(s, settings));
        QCOMPARE(s.TaxRate, 0.13);
        // Store 1 is also the one stock() reads, and its name is what the stock query's rows are
        // filtered by at the end.
        s.DefaultStoreId = 1;
        s.DefaultStoreName = QStringLiteral("主仓库");
        s.DefaultInTypeName = QStringLiteral("采购入库");
        s.DefaultOutTypeName = QStringLiteral("销售出库");
        s.DefaultKeeperName = QStringLiteral("系统管理员");
        s.DepartmentName = QStringLiteral("仓储部");
        s.RightName = QStringLiteral("管理员权限");
        s.DefaultPrint = false;
        s.MainClientWidth = 1000;
        s.MainClientHeight = 700;
        RegisterStockDocCommands();
        RegisterGoodsLineLookup();
        RegisterBillLineEntry();
    }
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void stockInAuxiliaryUnitThenStockOutWithDiscount();
};

// Takes the stock before, books 20 in and 3 out through the bill windows, and checks each document
// both in the grid and in the server's tables.
void TestDemoWalk::stockInAuxiliaryUnitThenStockOutWithDiscount()
{
    // Product 2 appears on neither document; its stock is read as a control and must be unchanged
    // at the end.
    const double monitors = stock(1), keyboards = stock(2);

    // Stock-in: 2 箱 of 显示器 (one 箱 holds 10 个), the unit its stock-in side names.
    {
        auto w = openNewBill(0, true);
        QVERIFY(w);
        TBillFrame *f = w->Frame;
        QVERIFY(pickBillCompany(f, QStringLiteral("天津")));
        QCOMPARE(f->BoxText(QStringLiteral("Box_Company")), QStringLiteral("天津原料供应"));
        typeLine(f, QStringLiteral("P0001"), QStringLiteral("2"));
        QCOMPARE(cell(f, 0, "by_unit"), QStringLiteral("箱"));
        // 2 箱 at 10 个 each give a base quantity of 20, while the amount below counts the unit
        // entered: 2 × 899 = 1798.
        QCOMPARE(cell(f, 0, "z_qty"), QStringLiteral("20"));
        QCOMPARE(cell(f, 0, "disc"), QStringLiteral("1"));
        QCOMPARE(cell(f, 0, "taxrate"), QStringLiteral("0"));
        QCOMPARE(cell(f, 0, "price"), QStringLiteral("899"));
        QCOMPARE(cell(f, 0, "amt"), QStringLiteral("1798"));
        saveAndAudit(f);
    }
    // The highest saleid of the type is taken as the document just saved.
    const qint64 in = server().scalar(1, QStringLiteral("SELECT MAX(saleid) FROM ss_sale WHERE billtype=0")).toLongLong();
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT billstate FROM ss_sale WHERE saleid=%1").arg(in)).toInt(), 1);
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT z_qty FROM ss_saledetail WHERE saleid=%1").arg(in)).toDouble(), 20.0);
    QCOMPARE(stock(1), monitors + 20);

    // Stock-out: 3 个 of 显示器 to 上海东方电子, whose discount is 0.95, taxed at 0.13.
    {
        auto w = openNewBill(1, true);
        QVERIFY(w);
        TBillFrame *f = w->Frame;
        QVERIFY(pickBillCompany(f, QStringLiteral("东方")));
        QCOMPARE(f->BoxText(QStringLiteral("Box_Company")), QStringLiteral("上海东方电子"));
        typeLine(f, QStringLiteral("P0001"), QStringLiteral("3"));
        QCOMPARE(cell(f, 0, "by_unit"), QStringLiteral("个"));
        QCOMPARE(cell(f, 0, "price"), QStringLiteral("899"));
        QCOMPARE(cell(f, 0, "disc"), QStringLiteral("0.95"));
        QCOMPARE(cell(f, 0, "taxrate"), QStringLiteral("0.13"));
        // 899 × 0.95 = 854.05. Three of them make 2562.15 before tax, the tax is 2562.15 × 0.13 =
        // 333.0795, and the sum of both is 2895.2295.
        QCOMPARE(cell(f, 0, "newprice"), QStringLiteral("854.05"));
        QCOMPARE(cell(f, 0, "taxamt"), QStringLiteral("333.0795"));
        QCOMPARE(cell(f, 0, "amt"), QStringLiteral("2895.2295"));
        // The total box rounds to two decimals and groups the thousands; the server keeps the four
        // decimals, as the totalamt check shows.
        QCOMPARE(f->Edit12->text(), QStringLiteral("2,895.23"));
        saveAndAudit(f);
    }
    const qint64 out = server().scalar(1, QStringLiteral("SELECT MAX(saleid) FROM ss_sale WHERE billtype=1")).toLongLong();
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT billstate FROM ss_sale WHERE saleid=%1").arg(out)).toInt(), 1);
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT kh_name FROM ss_sale WHERE saleid=%1").arg(out)).toString(),
             QStringLiteral("上海东方电子"));
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT totalamt FROM ss_sale WHERE saleid=%1").arg(out)).toDouble(), 2895.2295);
    QCOMPARE(stock(1), monitors + 20 - 3);
    QCOMPARE(stock(2), keyboards);

    // 分仓库存: the base quantities in the main store.
    TFrm_SS_StockQuery2 q;
    q.show();
    QVERIFY(QTest::qWaitForWindowExposed(&q));
    QVERIFY(waitForWorkers(10000));
    const MemTable &t = q.FDM_Master1;
    QStringList shown;
    GridView *g = q.cxGDBTV_M;
    const int stockCol = g->columnOfField(QStringLiteral("stock"));
    QVERIFY(stockCol >= 0);
    // The loop runs over displayed rows. tableRow finds the record behind each for its store and
    // code, while cellText gives the stock as the grid formats it.
    for (int v = 0; v < g->rowCount(); ++v) {
        const int r = g->tableRow(v);
        if (t.text(r, t.fieldIndex(u"by_store")) == u"主仓库")
            shown << t.text(r, t.fieldIndex(u"by_tablecode")) + QLatin1Char('=') + g->cellText(v, stockCol);
    }
    // Sorting makes the comparison independent of the grid's row order; each text starts with the
    // product code.
    shown.sort();
    // P0001 stands at 27 because it began with 10, received 20 and gave out 3. Further rows after
    // the first four are not compared.
    QCOMPARE(shown.mid(0, 4), (QStringList{QStringLiteral("C9001=80.00"), QStringLiteral("P0001=27.00"), QStringLiteral("P0002=50.00"),
                                           QStringLiteral("P0003=80.00")}));
}

QTEST_MAIN(TestDemoWalk)
#include "tst_demowalk.moc"
