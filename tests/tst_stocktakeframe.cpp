// The stock-taking document and its query driven offscreen against the protocol test server: a
// count picked with F2, typed, saved and audited (the stock then shows the counted quantities),
// the checks with nothing sent, an existing count opened and locked by its state, and 盘点查询
// with its data scope, search, paging, bulk void and merged print.
#include "billdriver.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "pdftext.h"
#include "localfolder.h"
#include "requestmembers.h"
#include "testserverfixture.h"

#include "basedata/Clt_GoodsSel1.h"
#include "basedata/goodsline.h"
#include "core/Clt_DM2.h"
#include "core/clock.h"
#include "core/sessionsettings.h"
#include "output/printservice.h"
#include "platform/gridview.h"
#include "platform/json.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/Clt_ShowBillInfo.h"
#include "shell/pagedlist.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/docquerywindow.h"
#include "stockdocs/SS_StockQuery2.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billlineentry.h"
#include "stockdocs/pickbox.h"
#include "stocktake/stocktakekind.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The frames' today for one test (the real date again after it).
struct FrameToday {
    // The lambda holds its own copy of the day. Declare the object before the window under test,
    // so that it is destroyed after it and the window keeps one date for its whole life.
    explicit FrameToday(QDate day) { SetClientToday([day] { return day; }); }
    ~FrameToday() { SetClientToday({}); }
};


// Path prefix of the save requests. The tests count the logged requests under it, both to wait for
// a save and to prove that none was sent.
const QString kEdit = QStringLiteral("AA_EditBill/");
// One fixed day for the rows addCount inserts, the server clock and the frames' clock. The SQL
// deletes and the expected save request spell the same date as text, so a change here must be made
// there too.
const QDate kToday(2024, 3, 15);

// A body that isn't a JSON object gives an empty object, whose members then read as an empty
// string or 0 instead of stopping the test.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Types a counted quantity into the qty cell of a line, as the operator does after a click on it.
void typeQty(TBillFrame *f, int row, const QString &qty)
{
    // The cell editor is found through the keyboard focus, so the window must be active first. A
    // failing QVERIFY in a helper like this one leaves only the helper; the calling test runs on
    // with the failure recorded.
    f->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f->window()));
    QTableView *v = f->cxGrid2->tableView();
    // The row passed in is a table row, and viewRow turns it into the position on screen. The
    // column is looked up by field name, so its place in the grid doesn't matter.
    f->cxGrid2->setCurrentCell(f->cxGrid2->viewRow(row), f->cxGrid2->columnOfField(QStringLiteral("qty")));
    v->setFocus();
    v->edit(v->currentIndex());
    // An opened editor takes the focus from the table. If the cell refused editing, the focus
    // would still be on the table itself, which the next check catches.
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != v);
    typeText(editor, qty);
    // Return ends the edit, and the callers read the recalculated cells such as pl_qty right after
    // it.
    QTest::keyClick(editor, Qt::Key_Return);
}

}  // namespace

// All tests share one server, one login and one session object, and the database isn't rebuilt
// between them. So a test reads the stock before it changes it, or deletes the day's counts before
// it counts rows; init() resets the session settings and the request log each time.
class TestStockTakeFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Declared before the data module, so the folder is still there when the module is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;
    QString m_sink;

    TestServer &server() { return m_server->server(); }
    // Reads one whole number, whatever the query returns: the tests use it for the newest id and
    // for a state as well as for counts.
    int countOf(const QString &sql) { return server().scalar(1, sql).toInt(); }
    // Sums all stock rows of the product in the store; with no row the ifnull gives 0 and not a
    // null.
    double stock(int goods, int store)
    {
        return server()
            .scalar(1, QStringLiteral("SELECT ifnull(sum(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2").arg(goods).arg(store))
            .toDouble();
    }

    // The 4 names the stock-taking document for the hosts and is the same in openEdit. It isn't
    // the billflag of the save request, which is 6, so the two must not be merged into one
    // constant.
    std::unique_ptr<TFrm_AA_ModalAdd1> openNew() { return openNewBill(4, true); }

    // With viewOnly 1 even a pending count opens locked; existingByState covers both values.
    std::unique_ptr<TFrm_AA_ModalEdit1> openEdit(int id, int viewOnly = 0) { return openBillEdit(id, 4, viewOnly); }

    // F2 in the lines, ticking the products wanted and choosing them.
    void pickGoods(TBillFrame *f, const QStringList &wanted, QString *condition = nullptr)
    {
        // The handler is set before F2 is pressed, because the key press doesn't return until the
        // modal dialog has closed. If F2 opened no such dialog, done would stay false and the last
        // check would fail.
        bool done = false;
        onNextModal<TFrm_Clt_GoodsSel1>(
            [&](TFrm_Clt_GoodsSel1 *d) {
                // Copied here because the dialog is gone once pickGoods returns.
                if (condition)
                    *condition = d->ExtraCondition;
                // The first read of the list must end before the button is clicked, and the
                // workers must be idle again before the rows are searched, or wanted products
                // could still be absent.
                QVERIFY(QTest::qWaitFor([] { return runningWorkers() == 0; }, 15000));
                QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
                QVERIFY(QTest::qWaitFor([] { return runningWorkers() == 0; }, 15000));
                const int c = d->FDM_Master1.fieldIndex(u"tablecode");
                // Walks the rows as shown and maps each one to its table row to compare the code.
                for (int v = 0; v < d->cxGDBTV_M->rowCount(); ++v)
                    if (wanted.contains(d->FDM_Master1.text(d->cxGDBTV_M->tableRow(v), c)))
                        d->cxGDBTV_M->setRowSelected(v, true);
                // Catches a wanted code that isn't in the list, and also a row that was selected
                // without being asked for.
                QCOMPARE(d->cxGDBTV_M->selectedCount(), int(wanted.size()));
                QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
                QVERIFY(QTest::qWaitFor([] { return runningWorkers() == 0; }, 15000));
            },
            &done);
        f->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->window()));
        f->cxGrid2->tableView()->setFocus();
        QTest::keyClick(f->cxGrid2->tableView(), Qt::Key_F2);
        QVERIFY(done);
    }

    // Presses save and waits until the frame is ready for use again; false means a wait ran out.
    // requestsBefore is the number of save requests already logged, 0 after init(). Pass sent as
    // false when no request is expected, or the first wait would use up its 15 seconds and fail.
    // Message boxes must be caught or answered in advance by the caller.
    bool save(TBillFrame *f, int requestsBefore, bool sent = true)
    {
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        // Waiting for the request comes first: right after the click the frame could still look
        // idle, and the second wait would end too early.
        if (sent && !QTest::qWaitFor([&] { return server().requests(kEdit).size() > requestsBefore; }, 15000))
            return false;
        // Printing follows the save, so the frame counts as ready only when it is enabled, not
        // loading and no print is running.
        return QTest::qWaitFor([f] { return f && f->isEnabled() && !f->IsLoading() && !PrintInProgress(); }, 15000)
               && waitForWorkers(10000);
    }

    // The list and the lines of the current row are read separately. Both must have ended, along
    // with the window's workers, before the rows are compared.
    bool queryIdle(TDocQueryWindow *w)
    {
        return QTest::qWaitFor([w] { return !w->isBusy() && !w->linesLoading() && runningWorkers(w) == 0; }, 15000);
    }

    // Puts a count straight into the database, without the frame and without a save request. State
    // 0 is pending, 1 audited and 2 void. A null department is stored as NULL, while an empty one
    // would be stored as an empty text; a null remark becomes an empty text. Returns the new id,
    // or 0 if the header wasn't inserted.
    int addCount(const QString &code, int state, const QString &department = QString(), const QString &remark = QString())
    {
        // Quotes in the department and remark are doubled, as the tests use names with an
        // apostrophe. These two texts go in together with the last arg call, so a percent sign in
        // one can't be taken for a placeholder.
        const QString sql =
            QStringLiteral("INSERT INTO ss_bal (billdate, billcode, op_name, billstate, pdstoreid, crklx_name, department_name, ywy_name, "
                           "m_remark, totalqty, totalplqty, totalcostamt, totalprofit) VALUES ('%1', '%2', '张三', %3, 1, '盘点', %4, '张三', %5, "
                           "1, -1, -60, -60)")
                .arg(kToday.toString(u"yyyy-MM-dd"), code)
                .arg(state)
                .arg(department.isNull() ? QStringLiteral("NULL") : "'" + QString(department).replace("'", "''") + "'",
                     "'" + QString(remark).replace("'", "''") + "'");
        if (!server().exec(1, sql))
            return 0;
        // The row just inserted has the highest id, as nothing else adds counts at this moment.
        const int id = countOf(QStringLiteral("SELECT MAX(balid) FROM ss_bal"));
        // One line that agrees with the header totals: 1 counted against 2 in the books gives
        // pl_qty -1, and at cost price 60 a costamt and profit of -60.
        server().exec(1, QStringLiteral("INSERT INTO ss_baldetail (balid, goodsid, tablecode, name, unitid, qty, acc_qty, pl_qty, z_qty, "
                                        "price, newprice, costprice, costamt, profit) VALUES (%1, 2, 'P0002', '键盘', 1, 1, 2, -1, 1, 60, "
                                        "60, 60, -60, -60)")
                             .arg(id));
        return id;
    }

private slots:
    void initTestCase();
    void init();
    // A worker still running could send its request into the next test's log, so each test ends
    // only when all are idle.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }
    void cleanupTestCase();

    // Qt Test runs the slots in this order. This one comes first because its expected request
    // spells out the starting book quantities, 50 and 80, which its own audit then changes.
    void countSavedAndAudited();
    void checksSendNothing_data();
    void checksSendNothing();
    void existingByState_data();
    void existingByState();
    void queryScopeSearchPaging();
    void queryBulkVoidWithRefusal();
    void queryMergedPrint();
    void queryFirstAuditByClicks_data();
    void queryFirstAuditByClicks();
};

// The order matters: the local folder is prepared before the data module is made, the server
// address is set before the login, and the print style is added through the module's own query.
// The commands and windows are registered last, before any test looks them up.
void TestStockTakeFrame::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    const QString dir = m_dir->path();
    QVERIFY(PrepareLocalFolder(dir, QStringLiteral("Pool_StockTake_")));
    SessionSettings &s = Session();
    m_dm = std::make_unique<TClt_DM1>();
    s.ServerBaseUrl = m_server->baseUrl();
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    // The number 10 given to this style comes back as flag1 in the print requests, which two tests
    // check.
    QVERIFY(AddPrintStyle(m_dm->Query_Print(), QStringLiteral("盘点单A"), QStringLiteral("1_ss_pdd1.fr3"), 10));
    m_sink = dir + QStringLiteral("/sink.pdf");
    // Sends printed output to a PDF file in the temporary folder, where queryMergedPrint reads its
    // text.
    SetPrintSink(m_sink);
    RegisterStockDocCommands();
    RegisterGoodsLineLookup();
    RegisterBillLineEntry();
    RegisterDocQueryWindows();
    RegisterStockTakeWindows();
}

// Runs before each test, because the tests change rights, department and print settings in the
// shared session. Clearing the request log lets them count requests from 0.
void TestStockTakeFrame::init()
{
    SetAdministratorDocumentSession(m_server->baseUrl());
    SessionSettings &s = Session();
    // A new count opens with this type already chosen; countSavedAndAudited checks it in
    // Box_InOuttype.
    s.DefaultStockTakeTypeName = QStringLiteral("盘点");
    s.PrintPreview = false;
    s.PrintFixed = false;
    server().clearFaults();
    server().clearRequests();
    // Any text found in the file afterwards was then printed by the current test.
    QFile::remove(m_sink);
}

// Taken down roughly in the reverse of the set-up: workers first, then the data module, the local
// pools, and the server last, so that nothing still running loses what it uses.
void TestStockTakeFrame::cleanupTestCase()
{
    QVERIFY(waitForWorkers(10000));
    SetPrintSink(QString());
    m_dm.reset();
    ClearLocalPools();
    m_server.reset();
}

// Takes one count from opening to stock with real numbers. The books hold 50 keyboards and 80
// mice; 48 and 81 are typed. The differences are -2 and 1, worth -120 and 30 at cost, -90
// together. The save request, the stock table, the print and the stock window must all agree with
// that.
void TestStockTakeFrame::countSavedAndAudited()
{
    const FrameToday today(kToday);
    // Read before anything is saved, as the audit replaces these figures. Product 2 is P0002,
    // product 3 is P0003, and store 1 is the main warehouse.
    const double keyboards = stock(2, 1), mice = stock(3, 1);
    // Must be set before the frame opens, which takes its print check box from it; the checked box
    // leads to the print after the save.
    Session().DefaultPrint = true;
    auto w = openNew();
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(w->windowTitle(), QStringLiteral("盘点开单"));
    QCOMPARE(f->LB_BillTitle->text(), QStringLiteral("盘点单"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_PdStore")), QStringLiteral("主仓库"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_InOuttype")), QStringLiteral("盘点"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_ZG")), QStringLiteral("系统管理员"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_YWY")), QStringLiteral("系统管理员"));
    QCOMPARE(f->BoxText(QStringLiteral("Edit1")), QStringLiteral("系统默认单号"));
    QCOMPARE(f->BoxPrintStyle->currentText(), QStringLiteral("盘点单A"));
    QVERIFY(f->CheckBox1->isChecked());

    // F2 offers the products of the counted warehouse and fills their book quantities, counted 0.
    QString condition;
    pickGoods(f, {QStringLiteral("P0002"), QStringLiteral("P0003")}, &condition);
    QCOMPARE(condition, QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=1)"));
    QCOMPARE(f->FDM_Detail1.rowCount(), 2);
    QStringList books;
    for (int r = 0; r < 2; ++r)
        books << cell(f, r, "tablecode") + QLatin1Char('=') + cell(f, r, "acc_qty") + QLatin1Char('/') + cell(f, r, "qty");
    // Sorted because the order in which the picked products become lines isn't part of the check.
    books.sort();
    QCOMPARE(books, QStringList({QStringLiteral("P0002=%1/0").arg(keyboards), QStringLiteral("P0003=%1/0").arg(mice)}));
    // F2 on a product already counted adds 1 to it.
    pickGoods(f, {QStringLiteral("P0002")});
    // Still two lines, so the second pick went into the existing line. The quantity it added is
    // overwritten by the typing below.
    QCOMPARE(f->FDM_Detail1.rowCount(), 2);

    // The operator types the counted quantities: 2 keyboards short, 1 mouse over.
    int kb = cell(f, 0, "tablecode") == u"P0002" ? 0 : 1;
    // The keyboard line may be either row, so kb and 1 - kb address the two lines whatever their
    // order.
    typeQty(f, kb, QString::number(keyboards - 2));
    typeQty(f, 1 - kb, QString::number(mice + 1));
    // The difference is counted minus book: 48 - 50 = -2 and 81 - 80 = 1. The cost amount is that
    // difference times the cost price, so -2 * 60 = -120 and 1 * 30 = 30.
    QCOMPARE(cell(f, kb, "pl_qty"), QStringLiteral("-2"));
    QCOMPARE(cell(f, 1 - kb, "pl_qty"), QStringLiteral("1"));
    QCOMPARE(cell(f, kb, "costamt"), QStringLiteral("-120"));  // cost price 60
    QCOMPARE(cell(f, 1 - kb, "profit"), QStringLiteral("30"));

    MsgBoxCatcher boxes;
    // Queued before the save because the question opens while the save is under way. Yes makes the
    // request carry passflag 1, so one request both saves and audits.
    boxes.queueAnswer(QMessageBox::Yes);
    QVERIFY(save(f, 0));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    const QJsonObject sent = body(server().lastRequest(kEdit));
    QCOMPARE(sent.value("billflag").toString(), QStringLiteral("6"));
    QCOMPARE(sent.value("masterpk").toString(), QStringLiteral("balid"));
    QCOMPARE(sent.value("passflag").toInt(), 1);
    QCOMPARE(sent.value("detailtbname0").toString(), QStringLiteral("ss_baldetail"));
    QCOMPARE(sent.value("masterfldname").toString(),
             QStringLiteral("billsource,billdate,op_name,billtype,pdstoreid,crklx_name,zg_name,ywy_name,department_name,totalqty,"
                            "totalplqty,totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,"
                            "qy1"));
    // The whole request: totalplqty -1, no tax, the words of the cost amount -90.
    const QString lineColumns = QStringLiteral(
        "goodsid,tablecode,name,goodsmodal,unitid,qty,acc_qty,pl_qty,z_qty,f_qty1,f_qty2,price,disc,newprice,taxrate,taxamt,amt,"
        "costprice,costamt,profit,barcode,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1|");
    // Header totals add up from the lines: 48 + 81 = 129 counted, -2 + 1 = -1 difference, 2880 +
    // 2430 = 5310 amount, -120 + 30 = -90 cost. A line's amt uses the counted quantity, 81 * 30 =
    // 2430, but its costamt uses only the difference. The members from f1 on hold the digits of
    // the cost amount from the lowest up, then the sign: -90.00 gives 0, 0, 0, 9 and a minus.
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "1"},
        {"modalflag", 't', "1"},
        {"billflag", 't', "6"},
        {"updateflag", 't', "1"},
        {"tbid", 'n', "0"},
        {"masterpk", 't', "balid"},
        {"masterfldname", 't',
         "billsource,billdate,op_name,billtype,pdstoreid,crklx_name,zg_name,ywy_name,department_name,totalqty,totalplqty,"
         "totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"},
        {"masterfldcontent", 't',
         "0,'2024-03-15','系统管理员',0,1,'盘点','系统管理员','系统管理员','仓储部',129,-1,0,5310,-90,-90,'负玖拾元整','0','0','0',"
         "'9','-','','','','','','','','',''"},
        {"passflag", 'n', "1"},
        {"tbcnt", 't', "1"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', ""},
        {"detailtbname0", 't', "ss_baldetail"},
        {"insertcnt0", 'n', "2"},
        {"insertdata0", 'a',
         lineColumns + "3,'P0003','鼠标','M100',1,81,80,1,81,1620,40.5,30,1,30,0,0,2430,30,30,30,'6900000000035','0','0','0','3','',"
                       "'','','','','','','','',''|baldetailid=0||baldetailid"},
        {"insertdata1", 'a',
         lineColumns + "2,'P0002','键盘','K100',1,48,50,-2,48,480,38.4,60,1,60,0,0,2880,60,-120,-120,'6900000000028','0','0','0',"
                       "'2','1','-','','','','','','','',''|baldetailid=0||baldetailid"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
    };
    QCOMPARE(membersOf(server().lastRequest(kEdit).body), expected);
    const int id = countOf(QStringLiteral("SELECT MAX(balid) FROM ss_bal"));
    // 1 is the audited state, reached by the save request alone.
    QCOMPARE(countOf(QStringLiteral("SELECT billstate FROM ss_bal WHERE balid=%1").arg(id)), 1);
    // The audit sets the stock to what was counted, 48 and 81 here.
    QCOMPARE(stock(2, 1), keyboards - 2);
    QCOMPARE(stock(3, 1), mice + 1);
    // Printed with the chosen style after the save, then a fresh count.
    const QList<TestServer::Request> prints = server().requests(QStringLiteral("PR_Print/"));
    QVERIFY(!prints.isEmpty());
    // The print asks for the count just stored, with the style number given in initTestCase.
    QCOMPARE(body(prints[0]).value("tbid").toInt(), id);
    QCOMPARE(body(prints[0]).value("flag1").toInt(), 10);
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
    QCOMPARE(f->BoxText(QStringLiteral("Edit1")), QStringLiteral("系统默认单号"));

    // 分仓库存 shows the counted stock.
    TFrm_SS_StockQuery2 stockWindow;
    stockWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stockWindow));
    // The window reads its rows in a worker, so idle workers alone aren't enough: before the read
    // starts they are idle too, with no rows yet.
    QVERIFY(QTest::qWaitFor([&] { return runningWorkers() == 0 && stockWindow.FDM_Master1.rowCount() > 0; }, 15000));
    const MemTable &t = stockWindow.FDM_Master1;
    QStringList shown;
    // A product can have a row for each warehouse, so only those of the counted one are collected,
    // in the form P0002=48.
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, t.fieldIndex(u"by_store")) == u"主仓库")
            shown << t.text(r, t.fieldIndex(u"by_tablecode")) + QLatin1Char('=') + QString::number(t.toDouble(r, t.fieldIndex(u"stock")));
    QVERIFY2(shown.contains(QStringLiteral("P0002=%1").arg(keyboards - 2)), qPrintable(shown.join(u' ')));
    QVERIFY2(shown.contains(QStringLiteral("P0003=%1").arg(mice + 1)), qPrintable(shown.join(u' ')));
}

// The first column only steers the set-up in checksSendNothing and must match one of the words
// compared there; an unknown word would save a valid count. The second is the exact text of the
// refusal.
void TestStockTakeFrame::checksSendNothing_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("message");
    QTest::newRow("no warehouse") << "store" << "盘点仓库不能为空，请重新选择！";
    QTest::newRow("no lines") << "lines" << "盘点明细不能为空，请新增！";
    QTest::newRow("a line without product") << "empty" << "产品明细：第(2)行为空，请删除！";
    QTest::newRow("no right to add")
        << "right" << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->盘点开单中添加【新增】权限！";
    QTest::newRow("no right to change")
        << "edit right" << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->盘点开单中添加【修改】权限！";
    // A configured caption names the warehouse in the refusal.
    QTest::newRow("configured caption") << "caption" << "仓库名称不能为空，请重新选择！";
}

void TestStockTakeFrame::checksSendNothing()
{
    QFETCH(QString, problem);
    // A new count, or a pending one in the edit host.
    std::unique_ptr<TFrm_AA_ModalAdd1> w;
    std::unique_ptr<TFrm_AA_ModalEdit1> host;
    // The right to change is asked for only with an existing count, so this case inserts a pending
    // one and opens it in the edit host.
    if (problem == u"edit right") {
        host = openEdit(addCount(QStringLiteral("PD-E"), 0));
        QVERIFY(host);
    } else {
        w = openNew();
        QVERIFY(w);
    }
    TBillFrame *f = w ? w->Frame : host->Frame;
    // Every new count but the one for the missing lines gets a valid line, so that only the
    // intended check can refuse it.
    if (problem != u"lines" && w)
        pickGoods(f, {QStringLiteral("P0002")});
    // Emptied after the products are picked, because the product list is limited to the chosen
    // warehouse.
    if (problem == u"store" || problem == u"caption")
        f->PickBox(QStringLiteral("Box_PdStore"))->setValue(QString(), 0);
    // The refusal takes the field's name from this label without the colon, so the message begins
    // with the changed words.
    if (problem == u"caption")
        f->Caption(QStringLiteral("Label16"))->setText(QStringLiteral("仓库名称："));
    if (problem == u"empty") {
        // 添加(&A): a line at the end with nothing counted and no product.
        QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
        QCOMPARE(f->FDM_Detail1.rowCount(), 2);
        QCOMPARE(cell(f, 1, "qty"), QStringLiteral("0"));
        QCOMPARE(cell(f, 1, "acc_qty"), QStringLiteral("0"));
    }
    // Rights are taken away after the frame has opened, so the refusal comes from the save and not
    // from the opening. The list lacks 0104503, the right to add; the next case lacks 0104504, the
    // right to change.
    if (problem == u"right") {
        Session().RightName = QStringLiteral("操作员");
        Session().RightDetail = QStringLiteral("0104502,0104504,0104506");
    }
    if (problem == u"edit right") {
        Session().RightName = QStringLiteral("操作员");
        Session().RightDetail = QStringLiteral("0104502,0104503,0104506");
    }
    MsgBoxCatcher boxes;
    // No request is expected, so the save helper skips that wait and only sees the frame come back
    // to rest.
    QVERIFY(save(f, 0, false));
    QVERIFY(boxes.waitFor(1));
    QTEST(boxes.last(), "message");
    QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
    QCOMPARE(server().requests(kEdit).size(), 0);
}

// Only a pending count opened for editing can be saved; being audited, void or view only is each
// enough to lock it.
void TestStockTakeFrame::existingByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("viewOnly");
    QTest::addColumn<bool>("savable");
    QTest::newRow("pending") << 0 << 0 << true;
    QTest::newRow("audited") << 1 << 0 << false;
    QTest::newRow("void") << 2 << 0 << false;
    QTest::newRow("pending, view only") << 0 << 1 << false;
}

void TestStockTakeFrame::existingByState()
{
    QFETCH(int, state);
    QFETCH(int, viewOnly);
    QFETCH(bool, savable);
    // State and view flag go into the code, for example PD-E01 for the pending count opened view
    // only, so the rows of this test differ.
    const int id = addCount(QStringLiteral("PD-E%1%2").arg(state).arg(viewOnly), state, QStringLiteral("仓储部"), QStringLiteral("复盘"));
    auto host = openEdit(id, viewOnly);
    QVERIFY(host);
    TBillFrame *f = host->Frame;
    QCOMPARE(host->windowTitle(), viewOnly ? QStringLiteral("单据明细") : QStringLiteral("修改单据"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_PdStore")), QStringLiteral("主仓库"));
    QCOMPARE(f->BoxText(QStringLiteral("Edit2")), QStringLiteral("复盘"));
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    // This is the book quantity stored in the line by addCount, not the current stock, which is
    // far from 2.
    QCOMPARE(cell(f, 0, "acc_qty"), QStringLiteral("2"));
    // The counted warehouse of an existing count cannot change: Enter in 开单人 goes on to 盘点类型.
    QVERIFY(!f->Box(QStringLiteral("Box_PdStore"))->isEnabled());
    // The disabled warehouse box is passed over, so Enter must land on the next box that can take
    // input.
    f->EditOP->setFocus();
    QTest::keyClick(f->EditOP, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), f->Box(QStringLiteral("Box_InOuttype")));
    QCOMPARE(f->BitBtn1->isEnabled(), savable);
    QVERIFY(!f->BitBtn4->isVisible());
    QVERIFY(!f->BoxPrintStyle->isVisible());
    // A locked count keeps one menu entry, the export of the lines, since it changes nothing; the
    // entries that edit are all disabled.
    for (QAction *a : f->DetailPop1->actions()) {
        if (a->isSeparator())
            continue;
        QCOMPARE(a->isEnabled(), savable || a->text() == QStringLiteral("导出明细到文件"));
    }
    QCOMPARE(f->SpBtAdd->isEnabled(), savable);
    // The rest saves the count, which the locked cases can't do.
    if (!savable)
        return;
    // Saved unchanged without the audit: nothing is sent and the host closes as saved.
    MsgBoxCatcher boxes;
    // No to the audit question leaves a plain save, and with no field changed there is nothing to
    // send.
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !host->isVisible(); }, 15000));
    // The host reports success to its caller although no request went out.
    QCOMPARE(host->Saved, 1);
    QCOMPARE(server().requests(kEdit).size(), 0);
}

// Has 23 counts on one day: one of another department, one with none and 21 of the operator's own.
// The operator may see the last two groups, so 22 records on two pages of 20 and 2.
void TestStockTakeFrame::queryScopeSearchPaging()
{
    // The list asks for today by the server's clock, so that clock must stand on the day addCount
    // writes.
    server().setNow(QDateTime(kToday, QTime(10, 0)));
    // Counts left by earlier tests bear the same date and would upset the exact totals.
    QVERIFY(server().exec(1, "DELETE FROM ss_bal WHERE billdate='2024-03-15'"));
    SessionSettings &s = Session();
    s.RightName = QStringLiteral("操作员");
    s.RightDetail = QStringLiteral("0104602,0103902");
    // The apostrophe is there on purpose: the scope condition has to double it, or the SQL text
    // would end early.
    s.DepartmentName = QStringLiteral("仓'储部");
    addCount(QStringLiteral("PD-other"), 0, QStringLiteral("销售部"));
    addCount(QStringLiteral("PD-none"), 0, QString(), QStringLiteral("O'Brien 复盘"));
    // Padded to two digits, PD-00 to PD-20. As the newest come first, PD-20 heads page one, and
    // PD-00 and PD-none are left for page two.
    for (int i = 0; i < 21; ++i)
        addCount(QStringLiteral("PD-%1").arg(i, 2, 10, QLatin1Char('0')), 0, QStringLiteral("仓'储部"));
    TDocQueryWindow w(*FindDocQueryKind(BillKindStockTake));
    w.show();
    // Watches the grid's model through loading, paging and searching, and fails the test if the
    // model breaks its own rules.
    QAbstractItemModelTester tester(w.cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(queryIdle(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("盘点查询"));
    QCOMPARE(w.PageControl2->tabText(0), QStringLiteral("盘点明细"));
    QCOMPARE(w.ComboBox1->count(), 12);
    QCOMPARE(w.TreeView1->currentItem()->text(0), QStringLiteral("今日"));
    // The first read: today, in the operator's department or none, newest first, one page.
    JsonDocument doc;
    const QList<TestServer::Request> reads = server().requests(QStringLiteral("AA_GetPackData/"));
    // Opening the window reads other data as well, so each read is looked at and one with the
    // right table and condition is enough.
    bool found = false;
    for (const TestServer::Request &r : reads)
        if (doc.parse(r.body) && doc.root().member("tablename").text() == u"v_ss_bal a")
            found = found || doc.root().member("condition").text() == QStringLiteral(
                                 "1=1 and datediff(day,billdate,getdate())=0 and (a.department_name='仓''储部' or "
                                 "a.department_name='' or a.department_name is null)");
    QVERIFY(found);
    QCOMPARE(w.FDM_Master1.rowCount(), 20);
    QCOMPARE(w.StatusPanels[0]->text(), QStringLiteral("总记录：22"));
    QCOMPARE(w.StatusPanels[1]->text(), QStringLiteral("总页数：2"));
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billcode").section(',', 0, 0), QStringLiteral("PD-20"));
    QCOMPARE(w.FDM_Detail1.rowCount(), 1);  // the first row's lines
    QTest::mouseClick(w.SpBtNext, Qt::LeftButton);
    QVERIFY(queryIdle(&w));
    QCOMPARE(w.StatusPanels[2]->text(), QStringLiteral("当前页：2"));
    // The count without a department was inserted before the 21 others, so it is the oldest one
    // visible and comes last.
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billcode"), QStringLiteral("PD-00,PD-none"));
    QVERIFY(!w.SpBtNext->isEnabled() && !w.SpBtLast->isEnabled() && w.SpBtFirst->isEnabled());

    // A search by remark with a quote: doubled in the pattern, within the scope.
    w.ComboBox1->setCurrentIndex(w.ComboBox1->findText(QStringLiteral("按单据备注查询")));
    w.Edit1->setText(QStringLiteral("O'Brien"));
    QTest::keyClick(w.Edit1, Qt::Key_Return);
    QVERIFY(queryIdle(&w));
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billcode"), QStringLiteral("PD-none"));
    QVERIFY(doc.parse(server().requests(QStringLiteral("AA_GetPackData/")).last().body) || true);
    bool searched = false;
    // The log still holds the earlier reads, so any match counts. The trailing "and" in the
    // pattern shows that the search is joined to the rest of the condition instead of replacing
    // it.
    for (const TestServer::Request &r : server().requests(QStringLiteral("AA_GetPackData/")))
        if (doc.parse(r.body))
            searched = searched || doc.root().member("condition").text().startsWith(QStringLiteral(" a.m_remark like '%O''Brien%' and "));
    QVERIFY(searched);
    // No export in this query.
    QVERIFY(!w.N_Export && !w.N_DetailExport);
}

// Voids a pending, a void and an audited count in one go. The void one is refused, and the other
// two must still be processed.
void TestStockTakeFrame::queryBulkVoidWithRefusal()
{
    server().setNow(QDateTime(kToday, QTime(10, 0)));
    QVERIFY(server().exec(1, "DELETE FROM ss_bal WHERE billdate='2024-03-15'"));
    const int a = addCount(QStringLiteral("PD-A"), 0);
    addCount(QStringLiteral("PD-B"), 2);  // void already: refused
    const int c = addCount(QStringLiteral("PD-C"), 1);
    TDocQueryWindow w(*FindDocQueryKind(BillKindStockTake));
    w.show();
    QVERIFY(queryIdle(&w));
    // Newest first, so PD-B stands in row 2; the refusal below names it by this row number and not
    // by its code.
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billcode"), QStringLiteral("PD-C,PD-B,PD-A"));
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billstate"), QStringLiteral("已审核,已作废,待审核"));
    w.cxGDBTV_M->selectAllRows();
    server().clearRequests();
    MsgBoxCatcher boxes;
    QString dialogText;
    // Set before the command runs, because the result dialog is modal and has to be closed from
    // inside.
    onNextModal<TFrm_Clt_ShowBillInfo>([&](TFrm_Clt_ShowBillInfo *d) {
        dialogText = d->Memo1->toPlainText();
        d->accept();
    });
    w.N_Void->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !dialogText.isEmpty(); }, 15000));
    QVERIFY(queryIdle(&w));
    QCOMPARE(boxes.texts.value(0), QStringLiteral("是否确定作废单据？"));
    QCOMPARE(dialogText, QStringLiteral("序号2：单据已作废！"));
    const QList<TestServer::Request> sent = server().requests(QStringLiteral("AA_YesNoDelBill/"));
    QCOMPARE(sent.size(), 3);
    // The requests go from the oldest count to the newest, the opposite of the list, so PD-A is
    // first and PD-C third. The refused one is sent too, which makes three.
    QVERIFY(sent[0].body.contains(QStringLiteral("\"tbid\":%1").arg(a).toUtf8()));
    QVERIFY(sent[2].body.contains(QStringLiteral("\"tbid\":%1").arg(c).toUtf8()));
    for (const auto &r : sent)
        QVERIFY(r.body.contains("\"modalflag\":0,\"proflag\":2,\"billflag\":-106"));
    // An audited count can be voided directly, without going back to pending first.
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billstate"), QStringLiteral("已作废,已作废,已作废"));
}

void TestStockTakeFrame::queryMergedPrint()
{
    server().setNow(QDateTime(kToday, QTime(10, 0)));
    QVERIFY(server().exec(1, "DELETE FROM ss_bal WHERE billdate='2024-03-15'"));
    Session().PrintFixed = true;
    // The values in the braces are evaluated from left to right, so the ids rise from PD-M1 to
    // PD-M3.
    const int ids[3] = {addCount(QStringLiteral("PD-M1"), 0), addCount(QStringLiteral("PD-M2"), 1), addCount(QStringLiteral("PD-M3"), 0)};
    TDocQueryWindow w(*FindDocQueryKind(BillKindStockTake));
    w.show();
    QVERIFY(queryIdle(&w));
    w.cxGDBTV_M->selectAllRows();
    // The click fills the menu with the print styles; the only one is the style added in
    // initTestCase.
    QTest::mouseClick(w.SpeedButton19, Qt::LeftButton);
    QMenu *menu = w.findChild<QMenu *>(QStringLiteral("PM_Print"));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("盘点单A"));
    // Taken before the print starts. Exactly one more output for three selected counts is what
    // shows that they were merged.
    const int outputs = PrintOutputCount();
    menu->actions().first()->trigger();
    // Triggering an action from code doesn't close the popup, so it is hidden by hand.
    menu->hide();
    QVERIFY(QTest::qWaitFor([&] { return PrintOutputCount() == outputs + 1 && !PrintInProgress(); }, 20000));
    // One merged report: the three counts, the oldest first.
    const QString text = PdfToText(m_sink);
    const qsizetype p1 = text.indexOf(QStringLiteral("PD-M1")), p2 = text.indexOf(QStringLiteral("PD-M2")),
                    p3 = text.indexOf(QStringLiteral("PD-M3"));
    QVERIFY2(p1 >= 0 && p2 > p1 && p3 > p2, qPrintable(text.left(400)));
    QStringList order;
    // Only the requests with flag2 0 are collected, which gives one for each count and shows the
    // order in which they were read.
    for (const auto &r : server().requests(QStringLiteral("PR_Print/")))
        if (body(r).value("flag2").toInt() == 0)
            order << QString::number(body(r).value("tbid").toInt());
    QCOMPARE(order, QStringList({QString::number(ids[0]), QString::number(ids[1]), QString::number(ids[2])}));
    QCOMPARE(body(server().requests(QStringLiteral("PR_Print/")).first()).value("flag1").toInt(), 10);
}

// Opened, a row clicked, 审核 pressed once: the question comes at the first press, the count is
// audited, and its print names the operator who audited it.
void TestStockTakeFrame::queryFirstAuditByClicks_data()
{
    // Decides whether the audit button is pressed after the clicked row's lines have arrived or
    // straight after the click.
    QTest::addColumn<bool>("waitForLines");
    QTest::newRow("after the lines came") << true;
    QTest::newRow("while they are read") << false;
}

void TestStockTakeFrame::queryFirstAuditByClicks()
{
    QFETCH(bool, waitForLines);
    server().setNow(QDateTime(kToday, QTime(10, 0)));
    QVERIFY(server().exec(1, "DELETE FROM ss_bal WHERE billdate='2024-03-15'"));
    Session().PrintFixed = true;
    // Inserted first, so PD-F2 is the newer one and stands in the row that is clicked.
    addCount(QStringLiteral("PD-F1"), 0);
    const int id = addCount(QStringLiteral("PD-F2"), 0);
    TDocQueryWindow w(*FindDocQueryKind(BillKindStockTake));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(queryIdle(&w));
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billcode"), QStringLiteral("PD-F2,PD-F1"));
    QTableView *v = w.cxGDBTV_M->tableView();
    const int codeColumn = w.cxGDBTV_M->columnOfField(QStringLiteral("billcode"));
    QVERIFY(codeColumn >= 0);
    // A real click in the middle of the code cell, so the row is chosen by the same path as the
    // operator's and not by setting the selection.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, codeColumn)).center());
    if (waitForLines)
        QVERIFY(queryIdle(&w));
    // Cleared just before the press, so the audit request counted below can only come from this
    // one click.
    server().clearRequests();
    MsgBoxCatcher boxes;
    QTest::mouseClick(w.SpBtPass, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 5000));
    QCOMPARE(boxes.texts.value(0), QStringLiteral("是否确定审核单据？"));
    QVERIFY(QTest::qWaitFor([&] { return server().requests(QStringLiteral("AA_YesNoDelBill/")).size() == 1; }, 15000));
    QVERIFY(queryIdle(&w));
    // The clicked count is audited, not its neighbour: PD-F1 stays pending in the next check.
    QVERIFY(body(server().requests(QStringLiteral("AA_YesNoDelBill/")).first()).value("tbid").toInt() == id);
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billstate"), QStringLiteral("已审核,待审核"));

    // Its print: the auditor in the header data set.
    w.cxGDBTV_M->clearRowSelection();
    // Selects only the audited count, so the report has no other count in it.
    w.cxGDBTV_M->setRowSelected(0, true);
    server().clearRequests();
    QTest::mouseClick(w.SpeedButton19, Qt::LeftButton);
    QMenu *menu = w.findChild<QMenu *>(QStringLiteral("PM_Print"));
    QVERIFY(menu);
    const int outputs = PrintOutputCount();
    menu->actions().first()->trigger();
    menu->hide();
    QVERIFY(QTest::qWaitFor([&] { return PrintOutputCount() == outputs + 1 && !PrintInProgress(); }, 20000));
    const PreparedReport &report = LastPrintedReport();
    QVERIFY(report.pageCount() >= 1);
    // addCount writes a different name for the people on the count, so the administrator's name
    // shows that the audit has reached the printed header.
    QVERIFY2(report.pageTexts(0).join(u'|').contains(QStringLiteral("系统管理员")), qPrintable(report.pageTexts(0).join(u'|')));
}

QTEST_MAIN(TestStockTakeFrame)
#include "tst_stocktakeframe.moc"
