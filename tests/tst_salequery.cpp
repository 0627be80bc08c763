// The stock-in/stock-out query window and the operation log, driven offscreen against the
// protocol test server.
#include "billdriver.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "platform/gridview.h"
#include "platform/json.h"
#include "platform/localdb.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"
#include "shell/Clt_ShowBillInfo.h"
#include "shell/pagedlist.h"
#include "staff/Clt_OpLog.h"
#include "stockdocs/docquerywindow.h"
#include "testserverfixture.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The one date the tests live on: initTestCase sets the server clock to it and addDoc uses it by
// default, so the 今日 node finds the same documents on whatever day the tests run.
const QDate kToday(2024, 3, 15);

// Joins one field over all rows, as in "7,7,7". A field the table does not have gives a question
// mark for each row, so a wrong name shows up in the failure message instead of passing as empty
// text.
QString fieldTexts(const MemTable &t, const char *field)
{
    QStringList out;
    const int f = t.fieldIndex(QString::fromLatin1(field));
    for (int r = 0; r < t.rowCount(); ++r)
        out << (f >= 0 ? t.text(r, f) : QStringLiteral("?"));
    return out.join(QLatin1Char(','));
}

}  // namespace

// All tests share one server and one data set, so init() puts the session, the documents and the
// faults back before each of them. A test usually adds documents, opens a window, waits with
// idle() and then compares the grids, the server's rows and the requests it recorded.
class TestSaleQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void conditions_data();
    void conditions();
    void search_data();
    void search();
    void paging();
    void nextPageEmptyOrFailed_data();
    void nextPageEmptyOrFailed();

    void opens_data();
    void opens();
    void dataScopeOfDepartment();
    void searchAndTree();
    void pagesAndStatus();
    void newestLinesOnly();
    void refusedRight();
    void bulkVoidWithRefusal();
    void bulkDelete();
    void editHostSavedRowReadAgain();
    void copyWithoutMainWindow();
    void operationLog();
    void transferQuery();
    void exportRight_data();
    void exportRight();
    void failedReadsSayWhy_data();
    void failedReadsSayWhy();
    void stateCommandWithNothingTicked();

private:
    // Kind 0 is stock-in, 1 is stock-out and any other value the transfer query. The caller owns
    // the window, which is already shown.
    std::unique_ptr<TDocQueryWindow> open(int kind);
    bool idle(TDocQueryWindow *w)
    {
        // The list, the lines and the worker threads finish separately, so all three are awaited.
        // After 15 seconds the result is false, which is why the calls stand inside QVERIFY.
        return QTest::qWaitFor([w] { return !w->isBusy() && !w->linesLoading() && runningWorkers(w) == 0; }, 15000);
    }
    // Returns the new saleid, or 0 when the insert failed. The billtype matches the kind numbers
    // of open(): 0 for stock-in, 1 for stock-out.
    int addDoc(int billType, int state, const QString &code, const QString &department = QString(), int lines = 1,
               const QDate &date = kToday);
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_dir;
};

void TestSaleQuery::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    // Later comparisons depend on this time: the void in operationLog is expected in the log at
    // 2024-03-15 10:00:00.
    m_server->server().setNow(QDateTime(kToday, QTime(10, 0)));
    QVERIFY(m_dir.isValid());
    // The windows work on a copy in the temporary directory, so nothing a test stores in the grid
    // configuration reaches the shipped file in the source tree.
    const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
    Session().PoolGridCfg = QStringLiteral("TestPool_SaleQuery");
    RegisterLocalPool(Session().PoolGridCfg, mdb);
    RegisterOperationLogWindow();
}

void TestSaleQuery::init()
{
    // The session is shared by the whole process, and several tests narrow the role and the rights
    // in it. Without this reset a later test would run with the rights of an earlier one.
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = 1;
    s.OperatorId = 1;
    s.OperatorName = QStringLiteral("系统管理员");
    s.RightName = QStringLiteral("管理员权限");
    s.RightDetail.clear();
    s.DepartmentName = QStringLiteral("仓储部");
    // Documents 1 and 2 belong to the server's own data and stay. searchAndTree counts on one of
    // them, CK20240108-0001.
    QVERIFY(m_server->server().exec(1, "DELETE FROM ss_sale WHERE saleid > 2"));
    QVERIFY(m_server->server().exec(1, "DELETE FROM ss_saledetail WHERE saleid > 2"));
    QVERIFY(m_server->server().exec(1, "DELETE FROM xt_log"));
    // A fault set by a test can still be active when that test ends, so it is removed here before
    // the next window reads.
    m_server->server().clearFaults();
}

void TestSaleQuery::cleanup()
{
    // Workers of the closed window may still be running. They are awaited so that none of them
    // sends requests into the next test.
    waitForWorkers(10000);
}

void TestSaleQuery::cleanupTestCase()
{
    waitForWorkers(10000);
    // The server goes last, after the workers that may still be talking to it.
    m_server.reset();
}

int TestSaleQuery::addDoc(int billType, int state, const QString &code, const QString &department, int lines, const QDate &date)
{
    // A null department is stored as NULL and an empty one as '', a difference
    // dataScopeOfDepartment needs. Quotes in the name are doubled for SQL, so 销'售部 is written as
    // 销''售部. totalqty equals the number of lines, as each line has quantity 1.
    const QString sql = QStringLiteral("INSERT INTO ss_sale (billdate, billcode, op_name, billtype, billstate, companyid, storeid, "
                                       "factamt, totalqty, totalamt, department_name, ywy_name, m_remark) VALUES ('%1', '%2', "
                                       "'张三', %3, %4, 1, 1, 100, %5, 100, %6, '张三', '备注')")
                            .arg(date.toString(u"yyyy-MM-dd"), code)
                            .arg(billType)
                            .arg(state)
                            .arg(lines)
                            .arg(department.isNull() ? QStringLiteral("NULL") : "'" + QString(department).replace("'", "''") + "'");
    if (!m_server->server().exec(1, sql))
        return 0;
    // The insert above gave the highest id, and nothing else adds documents at this point.
    const int id = m_server->server().scalar(1, "SELECT MAX(saleid) FROM ss_sale").toInt();
    // Line i gets goods i + 1, so the second line is P0002 with the model 规格'2, whose quote has to
    // survive the way to the grid. With lines set to 0 the document has no details, which keeps
    // the paging tests quick.
    for (int i = 0; i < lines; ++i)
        m_server->server().exec(1, QStringLiteral("INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, "
                                                  "qty, price, newprice, amt) VALUES (%1, %2, 'P000%2', '品%2', '规格''%2', 1, 1, 10, "
                                                  "10, 10)")
                                       .arg(id)
                                       .arg(i + 1));
    return id;
}

std::unique_ptr<TDocQueryWindow> TestSaleQuery::open(int kind)
{
    auto w = std::make_unique<TDocQueryWindow>(kind == 0 ? StockInQueryKind() : kind == 1 ? StockOutQueryKind() : TransferQueryKind());
    w->show();
    return w;
}

// ---- plain functions -----------------------------------------------------------------------

void TestSaleQuery::conditions_data()
{
    // Here kind 5 means the transfer query, 0 stock-in and anything else stock-out; the numbering
    // is that of conditions() and not of open().
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("expected");
    // The parts come in a fixed order: the search condition, the tree node, the billtype and last
    // the data scope. 今日 adds the datediff part, and stock-out adds billtype=1.
    QTest::newRow("stock-out today") << 1 << "" << "" << "" << "今日"
                                     << "1=1 and datediff(day,billdate,getdate())=0 and billtype=1";
    // 全部 and an empty node add no part of their own, so the two rows expect the same text.
    QTest::newRow("root") << 0 << "" << "" << "" << "全部" << "1=1 and billtype=0";
    QTest::newRow("no node") << 0 << "" << "" << "" << "" << "1=1 and billtype=0";
    QTest::newRow("pending") << 0 << "" << "" << "" << "待审核" << "1=1 and billstate=0 and billtype=0";
    QTest::newRow("this week") << 1 << "" << "" << "" << "本周" << "1=1 and datediff(week,billdate,getdate())=0 and billtype=1";
    // Code 0103902 limits an operator to the own department. Documents without a department, empty
    // or NULL, stay visible, and the quote in the name is doubled inside the literal.
    QTest::newRow("department with quote")
        << 1 << "操作员" << "0103902" << "销'售部" << "已作废"
        << "1=1 and billstate=2 and billtype=1 and (a.department_name='销''售部' or a.department_name='' or "
           "a.department_name is null)";
    // Code 0104002 limits by person in the same way, using the operator name that conditions()
    // sets.
    QTest::newRow("own documents") << 0 << "操作员" << "0104002" << "" << "全部"
                                   << "1=1 and billtype=0 and (a.ywy_name='张''三' or a.ywy_name='' or a.ywy_name is null)";
    // The administrator role overrides both limits, even when the codes are held.
    QTest::newRow("administrator holding both") << 0 << "管理员权限" << "0103902,0104002" << "销售部" << "全部"
                                                << "1=1 and billtype=0";
    // Transfers have a table of their own, so no billtype part is added.
    QTest::newRow("transfer: no billtype") << 5 << "" << "" << "" << "今日" << "1=1 and datediff(day,billdate,getdate())=0";
}

void TestSaleQuery::conditions()
{
    QFETCH(int, kind);
    QFETCH(QString, role);
    QFETCH(QString, rights);
    QFETCH(QString, department);
    QFETCH(QString, node);
    QFETCH(QString, expected);
    // A local settings object: DocListCondition gets its session as an argument, and the shared
    // Session() stays as init() left it.
    SessionSettings s;
    s.RightName = role;
    s.RightDetail = rights;
    s.DepartmentName = department;
    s.OperatorName = QStringLiteral("张'三");
    const DocQueryKind &k = kind == 5 ? TransferQueryKind() : kind == 0 ? StockInQueryKind() : StockOutQueryKind();
    QCOMPARE(DocListCondition(k, QStringLiteral("1=1"), node, s), expected);
}

void TestSaleQuery::search_data()
{
    // The item is the index in ComboBox1, from 0 for 模糊查询 to 12 for 显示全部.
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("expected");
    // With no text the chosen field does not matter: the condition is always true and the search
    // runs. The leading space belongs to the expected text.
    QTest::newRow("empty text") << 3 << "" << true << " 1=1";
    // The same text is tried on seven columns, joined by or inside brackets, so that further and
    // parts apply to the whole group.
    QTest::newRow("fuzzy") << 0 << "x"  << true
                           << " (a.billcode like '%x%' or a.billdate like '%x%' or a.by_companyname like '%x%' or a.linkman "
                              "like '%x%' or a.phone like '%x%' or a.adr like '%x%' or a.m_remark like '%x%')";
    QTest::newRow("company") << 4 << "华" << true
                             << " (a.by_companyname like '%华%' or a.linkman like '%华%' or a.phone like '%华%' or a.adr like '%华%')";
    QTest::newRow("code") << 1 << "CK" << true << " a.billcode like '%CK%'";
    QTest::newRow("payment") << 7 << "现金" << true << " a.skfs_name like '%现金%'";
    // The model is a field of the lines and not of the document, so the search asks whether a
    // matching line exists. The quote in 24' is doubled within the pattern.
    QTest::newRow("model with quote") << 11 << "24'" << true
                                      << " exists (select 1 from ss_saledetail x where a.saleid=x.saleid and x.goodsmodal like "
                                         "'%24''%')";
    // 显示全部 together with a text is the one case here that does not run, and it leaves the
    // condition empty.
    QTest::newRow("show all with text") << 12 << "x" << false << "";
}

void TestSaleQuery::search()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(bool, runs);
    QFETCH(QString, expected);
    // Starts as the opposite of the expected value, so a function that never wrote the flag would
    // fail the comparison below.
    bool r = !runs;
    QCOMPARE(DocSearchCondition(StockOutQueryKind(), item, text, &r), expected);
    QCOMPARE(r, runs);
}

// NextPagingButtons takes the page by reference and may correct it. The steps cover the first page
// of three, the last one, a page past the end, all rows at once and a single page.
void TestSaleQuery::paging()
{
    int page = 1;
    PagingButtons b = NextPagingButtons({}, page, 3, PageFirst);
    QVERIFY(!b.first && !b.prior && b.next && b.last && b.all);
    page = 3;
    b = NextPagingButtons(b, page, 3, PageLast);
    QCOMPARE(page, 3);
    QVERIFY(b.first && b.prior && !b.next && !b.last && b.all);
    page = 4;  // beyond the last page: back to it
    b = NextPagingButtons(b, page, 3, PageNext);
    QCOMPARE(page, 3);
    // When all rows are shown there is nowhere to page to, so all five buttons go off, 全部
    // included, although the page count is still given as 3.
    page = 1;
    b = NextPagingButtons(b, page, 3, PageAll);
    QVERIFY(!b.first && !b.prior && !b.next && !b.last && !b.all);
    // A single page switches off 全部 as well, since it would read the same rows again.
    page = 1;
    b = NextPagingButtons(b, page, 1, PageFirst);
    QVERIFY(!b.first && !b.prior && !b.next && !b.last && !b.all);
    QCOMPARE(TotalRecordsText(7), QStringLiteral("总记录：7"));
    QCOMPARE(TotalPagesText(1), QStringLiteral("总页数：1"));
    QCOMPARE(CurrentPageText(page), QStringLiteral("当前页：1"));
}

// A 下一页 whose read comes back empty or fails stays on page 1, and 上一页 cannot take it lower.
void TestSaleQuery::nextPageEmptyOrFailed_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("empty page") << false;
    QTest::newRow("failed read") << true;
}

void TestSaleQuery::nextPageEmptyOrFailed()
{
    QFETCH(bool, fails);
    // 25 documents at 20 to a page make two pages, so 下一页 is enabled and there is a page 2 to ask
    // for.
    for (int i = 0; i < 25; ++i)
        addDoc(0, 0, QStringLiteral("RK-%1").arg(i, 2, 10, QLatin1Char('0')), QString(), 0);
    auto w = open(0);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->StatusPanels[1]->text(), QStringLiteral("总页数：2"));
    QCOMPARE(w->StatusPanels[2]->text(), QStringLiteral("当前页：1"));
    QVERIFY(w->SpBtNext->isEnabled());
    // Prepared only after the first page has loaded, so it hits the read of page 2 alone. That
    // read either fails with HTTP 500 or finds the rows gone.
    if (fails)
        m_server->server().setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::httpError(500, QByteArray()));
    else
        QVERIFY(m_server->server().exec(1, "DELETE FROM ss_sale WHERE saleid > 2"));
    QTest::mouseClick(w->SpBtNext, Qt::LeftButton);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->FDM_Master1.rowCount(), 0);
    // The page number would be 2 had it been advanced for good. It falls back to 1 while the page
    // count becomes 0, so the two labels differ here.
    QCOMPARE(w->StatusPanels[2]->text(), QStringLiteral("当前页：1"));
    QCOMPARE(w->StatusPanels[1]->text(), QStringLiteral("总页数：0"));
    QVERIFY(!w->SpBtPrior->isEnabled() && !w->SpBtFirst->isEnabled() && !w->SpBtNext->isEnabled());
    // Only the failed read may speak of a failure; the empty page is an ordinary result.
    if (fails)
        QVERIFY(w->cxGDBTV_M->emptyText().startsWith(QStringLiteral("提示：数据加载失败！")));
    // A 上一页 pressed anyway (its shortcut road) still reads page 1.
    w->PagingClick(PagePrior);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->StatusPanels[2]->text(), QStringLiteral("当前页：1"));
}

// ---- the window ----------------------------------------------------------------------------

void TestSaleQuery::opens_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tab");
    QTest::newRow("stock-in") << 0 << "入库查询" << "入库明细";
    QTest::newRow("stock-out") << 1 << "出库查询" << "出库明细";
}

void TestSaleQuery::opens()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, tab);
    // The two documents differ in line count, 2 and 3, so the number of detail rows tells which
    // one is shown.
    const int a = addDoc(kind, 0, QStringLiteral("A"), QString(), 2);
    const int b = addDoc(kind, 1, QStringLiteral("B"), QString(), 3);
    // This document and the one of yesterday must stay out of the list: the first has the wrong
    // billtype, the second falls outside 今日.
    addDoc(1 - kind, 0, QStringLiteral("other kind"));
    addDoc(kind, 0, QStringLiteral("yesterday"), QString(), 1, kToday.addDays(-1));
    Q_UNUSED(a);

    auto w = open(kind);
    // The testers are attached before the first reply is awaited, so they check the model signals
    // while the rows are being filled in and not just the finished tables.
    QAbstractItemModelTester listTester(w->cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester linesTester(w->cxGDBTV_D1->tableView()->model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->PageControl2->tabText(0), tab);
    QCOMPARE(w->TreeView1->currentItem()->text(0), QStringLiteral("今日"));
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("模糊查询"));
    QCOMPARE(w->ComboBox1->count(), 13);
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode"), QStringLiteral("B,A"));  // today's, newest first
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billstate"), QStringLiteral("已审核,待审核"));
    QCOMPARE(w->StatusPanels[0]->text(), QStringLiteral("总记录：2"));
    QCOMPARE(w->StatusPanels[1]->text(), QStringLiteral("总页数：1"));
    QCOMPARE(w->StatusPanels[2]->text(), QStringLiteral("当前页：1"));
    QVERIFY(!w->SpBtNext->isEnabled() && !w->SpBtAll->isEnabled());
    // The lines of the first row, only the configured columns requested.
    QCOMPARE(w->SelectedBillId, b);
    QCOMPARE(w->FDM_Detail1.rowCount(), 3);
    QCOMPARE(fieldTexts(w->FDM_Detail1, "saleid"), QStringLiteral("%1,%1,%1").arg(b));
    // The lines are read after the list, so the last request of this kind is the one for the
    // lines.
    const QByteArray linesRead = m_server->server().lastRequest(QStringLiteral("AA_GetPackData/")).body;
    QVERIFY(linesRead.contains("v_ss_saledetail a"));
    // The field names come from the grid's configured columns, with the keys saleid and
    // saledetailid in front.
    QVERIFY(linesRead.contains("\"fldname\":\"saleid,saledetailid,tablecode,goodsid,name"));
    QVERIFY(linesRead.contains("\"sort\":\"saledetailid asc\""));
    // Selecting the other row reads its lines.
    w->cxGDBTV_M->setCurrentCell(1);
    QVERIFY(idle(w.get()));
    // Row 1 is A, which has two lines.
    QCOMPARE(w->FDM_Detail1.rowCount(), 2);
    // Esc closes the window.
    QTest::keyClick(w->cxGDBTV_M->tableView(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
}

void TestSaleQuery::dataScopeOfDepartment()
{
    SessionSettings &s = Session();
    s.RightName = QStringLiteral("操作员");
    // 0101802 is 浏览 of 出库查询, and 0103902 limits the list to the own department. Both take effect
    // because the role set above is not the administrator's.
    s.RightDetail = QStringLiteral("0101802,0103902");
    s.DepartmentName = QStringLiteral("销'售部");
    // Four documents cover the cases of the scope: the own department, NULL, an empty name and a
    // foreign one. Only the last may be missing from the list.
    addDoc(1, 0, QStringLiteral("mine"), QStringLiteral("销'售部"));
    addDoc(1, 0, QStringLiteral("nobody"), QString());
    addDoc(1, 0, QStringLiteral("empty"), QStringLiteral(""));
    addDoc(1, 0, QStringLiteral("other"), QStringLiteral("仓储部"));
    auto w = open(1);
    QVERIFY(idle(w.get()));
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode"), QStringLiteral("empty,nobody,mine"));
    // Checking the rows alone would not show where they were filtered. The recorded requests are
    // searched too, to prove that the scope went to the server as part of the condition, with the
    // quote doubled.
    const QList<TestServer::Request> reads = m_server->server().requests(QStringLiteral("AA_GetPackData/"));
    bool found = false;
    for (const TestServer::Request &r : reads) {
        JsonDocument doc;
        // The beginning of the condition holds the search and node parts, which do not matter
        // here, so only its end is compared.
        if (doc.parse(r.body))
            found = found || doc.root().member("condition").text().endsWith(QStringLiteral(
                                 " and billtype=1 and (a.department_name='销''售部' or a.department_name='' or a.department_name is null)"));
    }
    QVERIFY(found);
}

void TestSaleQuery::searchAndTree()
{
    addDoc(1, 0, QStringLiteral("CK-1"));
    addDoc(1, 2, QStringLiteral("CK-2"));
    // Dated a year back, so it is missing under 今日 and appears once the root is chosen.
    addDoc(1, 0, QStringLiteral("CK-old"), QString(), 1, kToday.addYears(-1));
    auto w = open(1);
    QVERIFY(idle(w.get()));
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode"), QStringLiteral("CK-2,CK-1"));
    // The root: every stock-out document (the demo one too).
    w->TreeView1->setCurrentItem(w->TreeView1->topLevelItem(0));
    // Selecting the node from code is not a click, so the click handler is called here by hand to
    // start the read.
    w->TreeView1Click();
    QVERIFY(idle(w.get()));
    // The newest id comes first, not the newest date: CK-old was added last and leads the list
    // although it is the oldest of the three added here.
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode"), QStringLiteral("CK-old,CK-2,CK-1,CK20240108-0001"));
    // Search by code within the root.
    w->ComboBox1->setCurrentIndex(1);
    w->Edit1->setText(QStringLiteral("old"));
    // The Return key starts the search just as the search button would.
    QTest::keyClick(w->Edit1, Qt::Key_Return);
    QVERIFY(idle(w.get()));
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode"), QStringLiteral("CK-old"));
    // A tree click drops the search, the text stays.
    w->TreeView1->setCurrentItem(w->TreeView1->topLevelItem(0)->child(10));  // 已作废
    // Had the search for "old" stayed in force, this node would be empty, since CK-old is not
    // voided.
    w->TreeView1Click();
    QVERIFY(idle(w.get()));
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode"), QStringLiteral("CK-2"));
    QCOMPARE(w->Edit1->text(), QStringLiteral("old"));
    // 显示全部 with a text does nothing; choosing it reads at once.
    const int before = m_server->server().requestCount();
    w->ComboBox1->setCurrentIndex(12);
    w->SearchClick();
    // Neither choosing the entry from code nor the search click sent a request, as
    // DocSearchCondition refuses 显示全部 with a text.
    QCOMPARE(m_server->server().requestCount(), before);
    // The change handler is called directly, as it would run for a choice made by the operator. It
    // reads without looking at the text.
    w->ComboBox1Change();
    QVERIFY(idle(w.get()));
    QVERIFY(m_server->server().requestCount() > before);
    QCOMPARE(w->SearchCondition, QStringLiteral("1=1"));
}

void TestSaleQuery::pagesAndStatus()
{
    // 45 documents fill pages of 20, 20 and 5 rows. They are numbered 00 to 44 and have no lines.
    for (int i = 0; i < 45; ++i)
        addDoc(0, 0, QStringLiteral("RK-%1").arg(i, 2, 10, QLatin1Char('0')), QString(), 0);
    auto w = open(0);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->FDM_Master1.rowCount(), 20);
    QCOMPARE(w->StatusPanels[0]->text(), QStringLiteral("总记录：45"));
    QCOMPARE(w->StatusPanels[1]->text(), QStringLiteral("总页数：3"));
    QVERIFY(!w->SpBtFirst->isEnabled() && w->SpBtNext->isEnabled() && w->SpBtLast->isEnabled() && w->SpBtAll->isEnabled());
    QTest::mouseClick(w->SpBtLast, Qt::LeftButton);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->StatusPanels[2]->text(), QStringLiteral("当前页：3"));
    QCOMPARE(w->FDM_Master1.rowCount(), 5);
    // The list runs from the newest down, so the first document added, RK-00, closes the last
    // page.
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode").section(',', -1), QStringLiteral("RK-00"));
    QVERIFY(w->SpBtFirst->isEnabled() && !w->SpBtNext->isEnabled());
    QTest::mouseClick(w->SpBtAll, Qt::LeftButton);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->FDM_Master1.rowCount(), 45);
    QVERIFY(!w->SpBtFirst->isEnabled() && !w->SpBtAll->isEnabled());
    // 刷新 (F5) keeps the paging: still every row.
    QCOMPARE(w->N_Refresh->shortcut(), QKeySequence(Qt::Key_F5));
    w->N_Refresh->trigger();
    QVERIFY(idle(w.get()));
    // Had the refresh gone back to paging, 20 rows would be here instead of 45.
    QCOMPARE(w->FDM_Master1.rowCount(), 45);
}

void TestSaleQuery::newestLinesOnly()
{
    // A has four lines and B one, and the saleid of the loaded lines tells whose they are.
    const int a = addDoc(1, 0, QStringLiteral("A"), QString(), 4);
    const int b = addDoc(1, 0, QStringLiteral("B"), QString(), 1);
    auto w = open(1);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->SelectedBillId, b);
    // The next lines reply is slow; the one after it is quick and belongs to the newest choice.
    TestServer::Fault slow = TestServer::Fault::delay(600);
    // The fault applies to a single request. It is set after the window has settled, so it hits
    // the lines of A, while the lines of B are answered at once.
    slow.times = 1;
    m_server->server().setFault(QStringLiteral("AA_GetPackData/"), slow);
    w->cxGDBTV_M->setCurrentCell(1);  // A: slow
    // The selection is taken over immediately and does not wait for the lines.
    QCOMPARE(w->SelectedBillId, a);
    w->cxGDBTV_M->setCurrentCell(0);  // B: quick
    // idle() also waits for the delayed worker, so the late reply for A has come in by now. The
    // lines of B must have survived it.
    QVERIFY(idle(w.get()));
    QCOMPARE(w->SelectedBillId, b);
    QCOMPARE(fieldTexts(w->FDM_Detail1, "saleid"), QString::number(b));
    QVERIFY(w->isEnabled());
}

void TestSaleQuery::refusedRight()
{
    SessionSettings &s = Session();
    s.RightName = QStringLiteral("操作员");
    // 0101502 is 浏览 of 入库查询 and nothing more, so the window opens and lists its documents while
    // the state commands are refused.
    s.RightDetail = QStringLiteral("0101502");
    addDoc(0, 0, QStringLiteral("A"));
    auto w = open(0);
    QVERIFY(idle(w.get()));
    // Catches the message boxes, which would otherwise hold up the test waiting for an answer.
    MsgBoxCatcher boxes;
    const int before = m_server->server().requestCount();
    QTest::mouseClick(w->SpBtPass, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(),
             QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->入库查询中添加【审核】权限！"));
    w->N_Void->trigger();
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(),
             QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->入库查询中添加【作废】权限！"));
    // The count is unchanged, so the rights are checked in the window before anything is sent.
    QCOMPARE(m_server->server().requestCount(), before);
}

void TestSaleQuery::bulkVoidWithRefusal()
{
    const int a = addDoc(1, 0, QStringLiteral("A"));
    // State 2 is voided and state 1 audited. A with state 0 and C with state 1 can both be voided,
    // which leaves B as the single refusal.
    const int b = addDoc(1, 2, QStringLiteral("B"));  // voided already: refused
    const int c = addDoc(1, 1, QStringLiteral("C"));
    auto w = open(1);
    QVERIFY(idle(w.get()));
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billcode"), QStringLiteral("C,B,A"));
    w->cxGDBTV_M->selectAllRows();
    // From here on the recorded requests belong to the command and not to the opening of the
    // window.
    m_server->server().clearRequests();

    MsgBoxCatcher boxes;
    QString dialogText;
    // Must be set up before the command is triggered, because the dialog is modal and can only be
    // answered from within its own event loop. accept() closes it.
    onNextModal<TFrm_Clt_ShowBillInfo>([&](TFrm_Clt_ShowBillInfo *d) {
        dialogText = d->Memo1->toPlainText();
        d->accept();
    });
    w->N_Void->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !dialogText.isEmpty(); }, 15000));
    QVERIFY(idle(w.get()));
    QCOMPARE(boxes.texts.value(0), QStringLiteral("是否确定作废单据？"));
    QCOMPARE(boxes.titles.value(0), QStringLiteral("询问"));
    // The number is the position in the list and not an id: in the order C, B, A the refused B is
    // second.
    QCOMPARE(dialogText, QStringLiteral("序号2：单据已作废！"));
    // Three requests from the last row to the first, void of stock-out: billflag -101.
    const QList<TestServer::Request> sent = m_server->server().requests(QStringLiteral("AA_YesNoDelBill/"));
    QCOMPARE(sent.size(), 3);
    // A, the last row, is sent first, and C, the first row, is sent last.
    QVERIFY(sent[0].body.contains(QStringLiteral("\"tbid\":%1").arg(a).toUtf8()));
    QVERIFY(sent[2].body.contains(QStringLiteral("\"tbid\":%1").arg(c).toUtf8()));
    // proflag 2 is the void, and billflag carries the document kind: -101 for stock-out here, -105
    // for transfers in transferQuery.
    for (const auto &r : sent)
        QVERIFY(r.body.contains("\"modalflag\":0,\"proflag\":2,\"billflag\":-101"));
    // The two changed rows were read again; the refused one is as it was.
    QCOMPARE(columnTexts(w->cxGDBTV_M, "billstate"), QStringLiteral("已作废,已作废,已作废"));
    QCOMPARE(m_server->server().scalar(1, QStringLiteral("SELECT billstate FROM ss_sale WHERE saleid=%1").arg(c)).toInt(), 2);
    const QList<TestServer::Request> reads = m_server->server().requests(QStringLiteral("AA_GetPackData/"));
    // Adds one for each read whose condition names exactly A or C, that is, a read of a single
    // row. Two at least are needed, one per changed document.
    int rowReads = 0;
    for (const auto &r : reads)
        rowReads += r.body.contains(QStringLiteral("\"condition\":\"saleid=%1\"").arg(a).toUtf8())
                    || r.body.contains(QStringLiteral("\"condition\":\"saleid=%1\"").arg(c).toUtf8());
    QVERIFY(rowReads >= 2);
    Q_UNUSED(b);
}

void TestSaleQuery::bulkDelete()
{
    const int a = addDoc(0, 0, QStringLiteral("A"));
    const int b = addDoc(0, 0, QStringLiteral("B"));
    auto w = open(0);
    QVERIFY(idle(w.get()));
    w->cxGDBTV_M->selectAllRows();
    MsgBoxCatcher boxes;
    QTest::mouseClick(w->SpBtDelete, Qt::LeftButton);
    // Waits for the list to become empty, which happens only after the server has answered for
    // both documents.
    QVERIFY(QTest::qWaitFor([&] { return w->FDM_Master1.rowCount() == 0; }, 15000));
    QVERIFY(idle(w.get()));
    QCOMPARE(boxes.texts.value(0), QStringLiteral("是否确定删除？"));
    QCOMPARE(boxes.count(), 1);  // no failures, no dialog
    // With no document left the lines table is closed, not merely emptied.
    QVERIFY(!w->FDM_Detail1.isOpen());
    QCOMPARE(m_server->server().scalar(1, QStringLiteral("SELECT COUNT(*) FROM ss_sale WHERE saleid IN (%1,%2)").arg(a).arg(b)).toInt(), 0);
    // The same request as audit and void, told apart by proflag 4; billflag is 0 for stock-in.
    QVERIFY(m_server->server().lastRequest(QStringLiteral("AA_YesNoDelBill/")).body.contains("\"proflag\":4,\"billflag\":0"));
    // An empty list: the commands do nothing.
    const int before = m_server->server().requestCount();
    // With no row to act on, neither command may reach the server.
    w->N_Unpass->trigger();
    w->N_Log->trigger();
    QCOMPARE(m_server->server().requestCount(), before);
}

void TestSaleQuery::editHostSavedRowReadAgain()
{
    const int a = addDoc(1, 0, QStringLiteral("A"));
    auto w = open(1);
    QVERIFY(idle(w.get()));
    int openedId = 0, openedKind = -1;
    // The host replaces the real document window. It captures locals of this test by reference, so
    // it has to be removed again at the end, before they go out of scope.
    SetBillEditHost([&](QWidget *, int id, int kind, bool viewOnly) {
        openedId = id;
        openedKind = kind;
        Q_UNUSED(viewOnly);
        // What a saving host leaves on the server.
        m_server->server().exec(1, QStringLiteral("UPDATE ss_sale SET billcode='A2', totalqty=9 WHERE saleid=%1").arg(id));
        // true tells the window that the document was saved, which makes it read this row again.
        return true;
    });
    emit w->cxGDBTV_M->rowDoubleClicked(0);
    // A2 exists only on the server, so seeing it in the grid proves the new read. The wait is
    // needed because that read runs in the background.
    QVERIFY(QTest::qWaitFor([&] { return columnTexts(w->cxGDBTV_M, "billcode") == u"A2"; }, 15000));
    QVERIFY(idle(w.get()));
    QCOMPARE(openedId, a);
    QCOMPARE(openedKind, 1);
    // The server holds 9; the column shows it with two decimals.
    QCOMPARE(columnTexts(w->cxGDBTV_M, "totalqty"), QStringLiteral("9.00"));
    SetBillEditHost({});
}

void TestSaleQuery::copyWithoutMainWindow()
{
    const int a = addDoc(0, 0, QStringLiteral("A"));
    auto w = open(0);
    QVERIFY(idle(w.get()));
    QVERIFY(a > 0);
    // No main window to open the document window: the copy reaches no window and nothing
    // breaks (the road through the main window is tst_billsaveframe's).
    w->N_Copy->trigger();
    QVERIFY(!TDocQueryWindow(TransferQueryKind()).N_Copy);  // the transfer query has no copy
}

void TestSaleQuery::operationLog()
{
    const int a = addDoc(1, 0, QStringLiteral("A"));
    // A row of another kind with the same id is not shown.
    QVERIFY(m_server->server().exec(1, QStringLiteral("INSERT INTO xt_log (billid, logflag, loginflag, opid, opdate, billcode, opcontent) "
                                                      "VALUES (%1, 5, 1, 2, '2024-03-15 09:00:00', 'DB-1', '新增')")
                                           .arg(a)));
    auto w = open(1);
    QVERIFY(idle(w.get()));
    w->cxGDBTV_M->selectAllRows();
    MsgBoxCatcher boxes;
    w->N_Void->trigger();
    // The log row is written by the server while it handles the void, so the test waits for the
    // row itself before it opens the log.
    QVERIFY(QTest::qWaitFor([&] { return m_server->server().scalar(1, "SELECT COUNT(*) FROM xt_log WHERE logflag=2").toInt() == 1; }, 15000));
    QVERIFY(idle(w.get()));

    QStringList rows;
    QSize size;
    // Runs while trigger() below is still inside the modal log window. What is needed later is
    // copied into rows and size, since the window may be gone afterwards.
    onNextModal<TFrm_Clt_OpLog>([&](TFrm_Clt_OpLog *d) {
        QVERIFY(QTest::qWaitFor([d] { return !d->isLoading(); }, 15000));
        QAbstractItemModelTester tester(d->cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList captions;
        for (int c = 0; c < d->cxGDBTV_M->columnCount(); ++c)
            captions << d->cxGDBTV_M->column(c).caption;
        // The captions go in as the first entry, so rows holds one entry more than the log has.
        rows << captions.join(',');
        for (int r = 0; r < d->cxGDBTV_M->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < d->cxGDBTV_M->columnCount(); ++c)
                cells << d->cxGDBTV_M->cellText(r, c);
            rows << cells.join(',');
        }
        // Asks for less than the window allows; the size read back shows the minimum of 835 by 500
        // that is checked after the dialog has closed.
        d->resize(300, 200);
        size = d->size();
        // Closes the log, and only then does trigger() return and the comparison begin.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    w->N_Log->trigger();
    QCOMPARE(rows.value(0), QStringLiteral("类型,操作员,操作时间,单据编号,事件"));
    // One entry for the captions and one for the void, so the transfer's row DB-1 was filtered
    // out.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.value(1), QStringLiteral("电脑端,系统管理员,2024-03-15 10:00:00,A,作废"));
    QVERIFY(size.width() >= 835 && size.height() >= 500);
    QCOMPARE(DocumentLogCondition(12, 9), QStringLiteral("billid=12 and logflag=9"));
}

void TestSaleQuery::transferQuery()
{
    // Reads the stock of one article in one store straight from the server's table, with 0 for a
    // pair that has no row.
    auto stock = [this](int goods, int store) {
        return m_server->server()
            .scalar(1, QStringLiteral("SELECT ifnull(sum(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2").arg(goods).arg(store))
            .toDouble();
    };
    // init() clears only the sale tables, so the transfers are emptied here before rows with fixed
    // ids go in.
    QVERIFY(m_server->server().exec(1, "DELETE FROM ss_allot"));
    QVERIFY(m_server->server().exec(1, "DELETE FROM ss_allotdetail"));
    // 21 and 23 are pending, 22 is already audited and 24 dates from the day before, so 今日 must
    // list three. All of them go from store 1 to store 2.
    QVERIFY(m_server->server().exec(1, "INSERT INTO ss_allot (allotid, billdate, billcode, op_name, billstate, dcstoreid, drstoreid, "
                                       "totalqty, totalamt) VALUES (21, '2024-03-15', 'DB-1', '张三', 0, 1, 2, 2, 0), "
                                       "(22, '2024-03-15', 'DB-2', '张三', 1, 1, 2, 0, 300), (23, '2024-03-15', 'DB-3', '张三', 0, 1, 2, 1, 1), "
                                       "(24, '2024-03-14', 'DB-0', '张三', 0, 1, 2, 1, 1)"));
    QVERIFY(m_server->server().exec(1, "INSERT INTO ss_allotdetail (allotid, goodsid, tablecode, name, qty, z_qty) VALUES "
                                       "(21, 3, 'P0003', '鼠标', 2, 2), (22, 1, 'P0001', '显示器', 1, 1), (22, 2, 'P0002', '键盘', 2, 2), "
                                       "(23, 3, 'P0003', '鼠标', 1, 1)"));
    // Taken before the audit, so the later checks compare differences and do not depend on the
    // stock the server starts with.
    const double out = stock(3, 1), in = stock(3, 2);
    TDocQueryWindow w(TransferQueryKind());
    w.show();
    QAbstractItemModelTester tester(w.cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(idle(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("调拨查询"));
    QCOMPARE(w.PageControl2->tabText(0), QStringLiteral("调拨明细"));
    QCOMPARE(w.MasterGridConfigKey, QStringLiteral("调拨查询主项"));
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billcode"), QStringLiteral("DB-3,DB-2,DB-1"));
    // DB-3 stands first and is selected on opening; it has a single line, for P0003.
    QCOMPARE(fieldTexts(w.FDM_Detail1, "tablecode"), QStringLiteral("P0003"));
    QVERIFY(!w.N_Copy);
    // A non-zero total amount is white on the third cell colour; a zero one grey.
    DocCellLook look;
    // The look is asked from the rules of the list directly, without painting a cell. The function
    // returns true when a rule applies and fills in the last argument.
    QVERIFY(DocCellLookOf(TransferQueryKind().listLooks, QStringLiteral("totalamt"), QStringLiteral("300"), Session(), look));
    QCOMPARE(look.text, QColor(Qt::white));
    QCOMPARE(look.background, QColor::fromRgb(ColourToRgb(Session().CellColour3)));
    DocCellLook grey;
    // A zero total quantity also matches a rule, but one that greys the text and does not make it
    // bold.
    QVERIFY(DocCellLookOf(TransferQueryKind().listLooks, QStringLiteral("totalqty"), QStringLiteral("0"), Session(), grey));
    QCOMPARE(grey.text, QColor(0x80, 0x80, 0x80));
    QVERIFY(!grey.bold);

    // Audit of all three: the audited one is refused, the two others move their stock.
    w.cxGDBTV_M->selectAllRows();
    MsgBoxCatcher boxes;
    QString dialogText;
    onNextModal<TFrm_Clt_ShowBillInfo>([&](TFrm_Clt_ShowBillInfo *d) {
        dialogText = d->Memo1->toPlainText();
        d->accept();
    });
    m_server->server().clearRequests();
    QTest::mouseClick(w.SpBtPass, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !dialogText.isEmpty(); }, 15000));
    QVERIFY(idle(&w));
    QCOMPARE(boxes.texts.value(0), QStringLiteral("是否确定审核单据？"));
    // DB-2 is second in the list and was inserted as audited.
    QCOMPARE(dialogText, QStringLiteral("序号2：单据已审核或已作废，不能审核！"));
    const QList<TestServer::Request> audits = m_server->server().requests(QStringLiteral("AA_YesNoDelBill/"));
    QCOMPARE(audits.size(), 3);
    // The requests again run from the last row up, so DB-1 with id 21 comes first.
    QVERIFY(audits[0].body.contains("\"tbid\":21"));
    for (const auto &r : audits)
        QVERIFY(r.body.contains("\"proflag\":0,\"billflag\":5"));
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billstate"), QStringLiteral("已审核,已审核,已审核"));
    // DB-1 moves 2 of article 3 and DB-3 moves 1, so store 1 loses 3 and store 2 gains 3. The
    // refused DB-2 has other articles and does not count here.
    QCOMPARE(stock(3, 1), out - 3);
    QCOMPARE(stock(3, 2), in + 3);

    // Void of all: billflag -105; the stock of every audited one goes back.
    w.cxGDBTV_M->selectAllRows();
    boxes.clear();
    m_server->server().clearRequests();
    w.N_Void->trigger();
    // All three can be voided, so no dialog is expected and the test waits for the requests
    // themselves.
    QVERIFY(QTest::qWaitFor([&] { return m_server->server().requests(QStringLiteral("AA_YesNoDelBill/")).size() == 3; }, 15000));
    QVERIFY(idle(&w));
    for (const auto &r : m_server->server().requests(QStringLiteral("AA_YesNoDelBill/")))
        QVERIFY(r.body.contains("\"proflag\":2,\"billflag\":-105"));
    QCOMPARE(columnTexts(w.cxGDBTV_M, "billstate"), QStringLiteral("已作废,已作废,已作废"));
    // Both stores are back at the values read before the audit.
    QCOMPARE(stock(3, 1), out);
    QCOMPARE(stock(3, 2), in);
    // The log of a transfer is read with logflag 5.
    onNextModal<TFrm_Clt_OpLog>([](TFrm_Clt_OpLog *d) {
        QVERIFY(QTest::qWaitFor([d] { return !d->isLoading(); }, 15000));
        // DB-3 in row 0 was first audited and then voided in this test, which gives its two log
        // rows.
        QCOMPARE(d->FDM_Master1.rowCount(), 2);  // 审核, 作废
        d->reject();
    });
    // The log belongs to the current row, so one is chosen explicitly after the bulk command.
    w.cxGDBTV_M->setCurrentCell(0, 0);
    w.N_Log->trigger();
    QVERIFY(m_server->server().lastRequest(QStringLiteral("AA_GetPackData/")).body.contains("and logflag=5"));
}

void TestSaleQuery::exportRight_data()
{
    QTest::addColumn<int>("kind");  // 0 入库查询, 1 出库查询, 2 调拨查询
    QTest::addColumn<int>("grid");  // 0 the list, 1 the lines
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("refusal");  // empty: the export's file dialog opens
    // The refusals share this beginning; after it come the name of the query window and the
    // missing right.
    const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->");
    // 导出 is operation 10, so 入库查询 needs 0101510. Here 0101511, the right to print, is held and
    // must not be taken for it.
    QTest::newRow("入库查询 list, no right") << 0 << 0 << "0101502,0101511" << head + "入库查询中添加【导出】权限！";
    // 0101810 allows the export of 出库查询, which is module 18 and does not count for module 15.
    QTest::newRow("入库查询 lines, another module's right") << 0 << 1 << "0101502,0101810" << head + "入库查询中添加【导出】权限！";
    QTest::newRow("出库查询 list, no right") << 1 << 0 << "0101802" << head + "出库查询中添加【导出】权限！";
    QTest::newRow("出库查询 lines, no right") << 1 << 1 << "0101802,0101510" << head + "出库查询中添加【导出】权限！";
    QTest::newRow("调拨查询 list, no right") << 2 << 0 << "0104402" << head + "调拨查询中添加【导出】权限！";
    QTest::newRow("调拨查询 lines, no right") << 2 << 1 << "0104402,0101810" << head + "调拨查询中添加【导出】权限！";
    QTest::newRow("入库查询 list, with the right") << 0 << 0 << "0101502,0101510" << QString();
    // The right of the module covers the lines as well as the list; there is no separate code for
    // the detail export.
    QTest::newRow("出库查询 lines, with the right") << 1 << 1 << "0101810" << QString();
    QTest::newRow("调拨查询 list, with the right") << 2 << 0 << "0104410" << QString();
}

void TestSaleQuery::exportRight()
{
    QFETCH(int, kind);
    QFETCH(int, grid);
    QFETCH(QString, rights);
    QFETCH(QString, refusal);
    Session().RightName = QStringLiteral("操作员");
    Session().RightDetail = rights;
    // Transfers lie in tables that init() does not clear, so this branch empties them first and
    // the end of the test empties them again.
    if (kind == 2) {
        QVERIFY(m_server->server().exec(1, "DELETE FROM ss_allot"));
        QVERIFY(m_server->server().exec(1, "DELETE FROM ss_allotdetail"));
        QVERIFY(m_server->server().exec(1, "INSERT INTO ss_allot (allotid, billdate, billcode, op_name, billstate, dcstoreid, "
                                           "drstoreid, totalqty, totalamt) VALUES (31, '2024-03-15', 'DB-31', '张三', 0, 1, 2, 1, 1)"));
        QVERIFY(m_server->server().exec(1, "INSERT INTO ss_allotdetail (allotid, goodsid, tablecode, name, qty, z_qty) VALUES "
                                           "(31, 3, 'P0003', '鼠标', 1, 1)"));
    } else {
        addDoc(kind, 0, QStringLiteral("E-1"));
    }
    auto w = open(kind);
    QVERIFY(idle(w.get()));
    // Both grids must hold a row before the export is tried, so that an empty grid cannot be the
    // reason why no file dialog appears.
    QCOMPARE(w->cxGDBTV_M->rowCount(), 1);
    QCOMPARE(w->cxGDBTV_D1->rowCount(), 1);
    MsgBoxCatcher boxes;
    bool dialogShown = false;
    // Set up only when the dialog is expected. It is rejected at once, so no file is written, and
    // dialogShown records that it came up.
    if (refusal.isEmpty())
        onNextModal<QFileDialog>([](QFileDialog *d) { d->reject(); }, &dialogShown);
    (grid == 0 ? w->N_Export : w->N_DetailExport)->trigger();
    if (refusal.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return dialogShown; }, 10000));
        QCOMPARE(boxes.count(), 0);
    } else {
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), refusal);
        QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
        // The refusal comes in place of the file dialog, not after it.
        QVERIFY(!dialogShown);
    }
    if (kind == 2) {
        QVERIFY(m_server->server().exec(1, "DELETE FROM ss_allot"));
        QVERIFY(m_server->server().exec(1, "DELETE FROM ss_allotdetail"));
    }
}

void TestSaleQuery::failedReadsSayWhy_data()
{
    QTest::addColumn<int>("grid");  // 0 the list read fails, 1 the lines read
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    // The reason is taken from the server's msg when there is one.
    QTest::newRow("list: the server says why") << 0 << QByteArray("{\"result\":[{\"msg\":\"no such table: v_ss_salex\"}]}")
                                               << QStringLiteral("提示：数据加载失败！原因：no such table: v_ss_salex");
    // Without a msg the client gives its own reason. An empty datacontent counts as a failure and
    // not as a list without rows.
    QTest::newRow("list: empty datacontent") << 0 << QByteArray("{\"result\":[{\"datacontent\":\"\"}]}")
                                             << QStringLiteral("提示：数据加载失败！原因：reply holds no data");
    // Here msg and an empty datacontent come together, and the server's msg is the one shown.
    QTest::newRow("lines: the server says why") << 1 << QByteArray("{\"result\":[{\"msg\":\"明细读取失败\",\"datacontent\":\"\"}]}")
                                                << QStringLiteral("提示：数据加载失败！原因：明细读取失败");
    // An empty result array has no object to look into, which gives a reason of its own.
    QTest::newRow("lines: no result object") << 1 << QByteArray("{\"result\":[]}")
                                             << QStringLiteral("提示：数据加载失败！原因：reply holds no result object");
}

// A failed read is never shown as an empty list: the grid says it failed and why.
void TestSaleQuery::failedReadsSayWhy()
{
    QFETCH(int, grid);
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    addDoc(1, 0, QStringLiteral("A"), QString(), 2);
    addDoc(1, 0, QStringLiteral("B"), QString(), 1);
    auto w = open(1);
    QVERIFY(idle(w.get()));
    // B is on top and has one line, so the lines grid is filled before the failure. Its rows must
    // then disappear.
    QCOMPARE(w->cxGDBTV_D1->rowCount(), 1);
    // Set after the window has loaded, so the next read is the one that gets this reply, whichever
    // grid starts it.
    m_server->server().setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::raw(reply));
    if (grid == 0)
        QTest::keyClick(w->cxGDBTV_M->tableView(), Qt::Key_F5);
    else
        w->cxGDBTV_M->setCurrentCell(1);  // A: its lines
    QVERIFY(idle(w.get()));
    // Both cases run the same checks; this picks the grid whose read was made to fail.
    GridView *failed = grid == 0 ? w->cxGDBTV_M : w->cxGDBTV_D1;
    QCOMPARE(failed->rowCount(), 0);
    QCOMPARE(failed->emptyText(), shown);
    if (grid == 0)
        QCOMPARE(w->StatusPanels[0]->text(), QStringLiteral("总记录：0"));
    // The window must be usable again after the failure, as the repeated read below needs it.
    QVERIFY(w->isEnabled());
    // The next read that goes through shows its rows and no word of the failure.
    m_server->server().clearFaults();
    // The list is read again with F5. For the lines, the current row goes back to B, which starts
    // a read of its own.
    if (grid == 0)
        QTest::keyClick(w->cxGDBTV_M->tableView(), Qt::Key_F5);
    else
        w->cxGDBTV_M->setCurrentCell(0);
    QVERIFY(idle(w.get()));
    QVERIFY(failed->rowCount() > 0);
    // The text for an empty grid is set back even though rows are shown, so the old reason cannot
    // turn up when the grid is next empty.
    QCOMPARE(failed->emptyText(), QStringLiteral("提示：当前没有可显示的数据！"));
}

void TestSaleQuery::stateCommandWithNothingTicked()
{
    addDoc(0, 0, QStringLiteral("A"));
    addDoc(0, 0, QStringLiteral("B"));
    auto w = open(0);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->cxGDBTV_M->rowCount(), 2);
    // Loaded rows have a current row, so the ticks are cleared to show that the commands go by
    // ticked rows and not by the current one.
    w->cxGDBTV_M->clearRowSelection();
    m_server->server().clearRequests();
    MsgBoxCatcher boxes;
    QTest::mouseClick(w->SpBtPass, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    w->N_Void->trigger();
    QVERIFY(boxes.waitFor(2));
    QTest::mouseClick(w->SpBtDelete, Qt::LeftButton);
    QVERIFY(boxes.waitFor(3));
    // Each of the three commands gives the same hint and no question first, so the ticks are
    // checked before the confirmation.
    QCOMPARE(boxes.texts, QStringList({"请先勾选单据！", "请先勾选单据！", "请先勾选单据！"}));
    QCOMPARE(boxes.titles.value(0), QStringLiteral("提示"));
    // No command was sent, and the two rows below are still there.
    QVERIFY(m_server->server().requests(QStringLiteral("AA_YesNoDelBill/")).isEmpty());
    QCOMPARE(w->cxGDBTV_M->rowCount(), 2);
}

// Supplies main with a QApplication, which the windows under test need. As in the other test, the
// moc output is included because the class lives in this source file.
QTEST_MAIN(TestSaleQuery)
#include "tst_salequery.moc"
