// The document hosts and the document frame against the protocol test server: new documents with
// their defaults, company picks, typed lines, existing documents, two windows, the close question.
#include "billdriver.h"
#include "dialogdriver.h"
#include "testserverfixture.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/inputblock.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/pickbox.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Path tail of the requests that read tables. newStockOutDefaults filters the recorded traffic
// with it, so logins and saves do not get into its search.
const QString kLoad = QStringLiteral("AA_GetPackData/");

QString text(const TBillFrame *f, const char *component)
{
    return f->BoxText(QString::fromLatin1(component));
}

// Gives -1 where the frame has no such pick box, so a missing box cannot pass for an empty one,
// whose tag is 0 as in Box_Company of a new document.
int tagOf(const TBillFrame *f, const char *component)
{
    TPickBox *b = f->PickBox(QString::fromLatin1(component));
    return b ? b->tag() : -1;
}

// Position of a field's column in the line grid. The tests take a result of 0 or more as proof
// that the layout shows the field.
int column(const TBillFrame *f, const char *field)
{
    return f->cxGrid2->columnOfField(QString::fromLatin1(field));
}

}  // namespace

// Drives real document windows against one server that starts once and serves the whole run.
// Session settings and the request log are reset before each test, but the database is not: a
// price choice set for a company, an inserted document or a changed stock stays for the tests that
// follow. A new test must therefore use rows that no other test counts on, or put back what it
// changed. cleanup() waits for the background workers, so that one test's reads do not run into
// the next.
class TestDocFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Holds the copy of the grid configuration and the request record file. The directory is
    // deleted with the test object.
    QTemporaryDir m_dir;

    // Opens a new document window of the given kind: the tests use 0 for stock-in, 1 for stock-out
    // and 3 for a transfer. The caller owns the window, and it is destroyed when the pointer
    // leaves its scope.
    std::unique_ptr<TFrm_AA_ModalAdd1> openNew(int kind, const CopySource &copy = {}) { return openNewBill(kind, false, copy); }

    // A QVERIFY inside a helper returns from the helper alone. After a failed pick the calling
    // test is marked as failed but still runs its next lines.
    void pickCompany(TBillFrame *f, const QString &search) { QVERIFY(pickBillCompany(f, search)); }

private slots:
    // The order matters: the server must run before its address is known, the address must be set
    // before the login, and the grid configuration must be registered before a window with a grid
    // opens.
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        QVERIFY(m_dir.isValid());
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        // The tests work on a copy, so a layout written during a run cannot alter the shipped
        // file. The source path is put together at compile time from WH_SOURCE_DIR.
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_DocGridCfg");
        // The pool is registered under the very name the session holds; with two different names
        // the grids would look for a pool that does not exist.
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        RegisterStockDocCommands();
    }
    // Qt Test calls this before each test function and before each data row. A test may therefore
    // change the session freely, as settingsLockDateCodeAndPrint does, without putting the values
    // back.
    void init()
    {
        SessionSettings &s = Session();
        s.DepartmentName = QStringLiteral("仓储部");
        s.DefaultStoreId = 1;
        s.DefaultStoreName = QStringLiteral("主仓库");
        s.DefaultInTypeName = QStringLiteral("采购入库");
        s.DefaultOutTypeName = QStringLiteral("销售出库");
        s.DefaultTransferTypeName = QStringLiteral("调拨");
        s.DefaultKeeperName = QStringLiteral("系统管理员");
        s.EditBillCode = true;
        s.EditBillDate = true;
        s.DefaultPrint = true;
        s.PointPrice = 2;
        s.PointAmt = 2;
        s.CommaAmt = 0;
        s.RightName = QStringLiteral("管理员权限");
        s.RightDetail.clear();
        (*m_server)->clearRequests();
    }
    // Runs after each test function or data row, when the test's local windows are already gone.
    // Up to 10 seconds are allowed for the workers to end; a late one could otherwise add requests
    // to the log that init() has just cleared.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void newStockOutDefaults();
    void settingsLockDateCodeAndPrint();
    void companyPickAndLines();
    void existingDocuments_data();
    void existingDocuments();
    void unreadableLinesKeepTheColumns();
    void remarkEditKeepsStoredValues_data();
    void remarkEditKeepsStoredValues();
    void twoWindowsKeepTheirCompany();
    void documentAndBoxesAgree();
    void closeChangedAsks();
    void copyOfDocument();
    void recordFile();
    void transferAuditMovesStock();
    void newTransferDefaults();
};

// Walks through what a fresh stock-out shows before anything is typed: the captions of its kind,
// the defaults that init() put into the session, an empty line table with its columns, and neutral
// price terms.
void TestDocFrame::newStockOutDefaults()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(w->windowTitle(), QStringLiteral("出库开单"));
    QCOMPARE(f->LB_BillTitle->text(), QStringLiteral("出库单"));
    QCOMPARE(f->Caption(QStringLiteral("Label1"))->text(), QStringLiteral("客户名称："));
    QCOMPARE(f->Caption(QStringLiteral("Label16"))->text(), QStringLiteral("出库仓库："));
    QCOMPARE(text(f, "Edit1"), QStringLiteral("系统默认单号"));
    QCOMPARE(f->DateTimePicker1->date(), QDate::currentDate());
    QCOMPARE(text(f, "EditOP"), QStringLiteral("系统管理员"));
    QCOMPARE(text(f, "Box_YWY"), QStringLiteral("系统管理员"));
    QCOMPARE(text(f, "Box_Department"), QStringLiteral("仓储部"));
    QCOMPARE(text(f, "Box_Store"), QStringLiteral("主仓库"));
    QCOMPARE(tagOf(f, "Box_Store"), 1);
    QCOMPARE(text(f, "Box_InOuttype"), QStringLiteral("销售出库"));
    QCOMPARE(text(f, "Box_ZG"), QStringLiteral("系统管理员"));
    QCOMPARE(text(f, "Box_Company"), QString());
    QCOMPARE(tagOf(f, "Box_Company"), 0);
    // The configuration keys depend on the document kind; a transfer has a different grid key, as
    // newTransferDefaults checks. A changed key would make the grid look up another layout.
    QCOMPARE(f->GridConfigKey, QStringLiteral("出库查询明细1"));
    QCOMPARE(f->LabelConfigKey, QStringLiteral("出库查询主项"));
    QVERIFY(f->CheckBox1->isEnabled());
    QVERIFY(f->CheckBox1->isChecked());
    QVERIFY(f->BitBtn4->isVisible());
    QCOMPARE(f->Edit12->text(), QStringLiteral("0.00"));
    // The condition starts with a blank because it is meant to be added to other text. Its store
    // number is the tag of the store box, here 1 from DefaultStoreId.
    QCOMPARE(f->StockOutStoreCondition(),
             QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=1)"));
    // The lines: the default layout of the stock-out grid over the empty line table.
    QVERIFY(column(f, "qty") >= 0);
    QVERIFY(column(f, "amt") >= 0);
    QVERIFY(f->FDM_Detail1.isOpen());
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
    // The tester checks the model's rules when it is made and again on each change signal, and
    // reports a breach as a test failure. It must live as long as the model is being used here.
    QAbstractItemModelTester tester(f->cxGrid2->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QList<TestServer::Request> loads = (*m_server)->requests(kLoad);
    // Several table reads go out while the window opens, so the one for the lines is searched by
    // its table name. The flag makes the test fail if that read never happened, since the
    // comparisons in the loop would then not run at all.
    bool lines = false;
    for (const TestServer::Request &r : loads) {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        if (o.value("tablename").toString() == QStringLiteral("v_ss_saledetail a")) {
            lines = true;
            // A new document has the id 0, which no stored line carries here. The read thus brings
            // the columns of the line table without any row.
            QCOMPARE(o.value("condition").toString(), QStringLiteral("saleid=0"));
            QCOMPARE(o.value("sort").toString(), QStringLiteral("saledetailid asc"));
            QCOMPARE(o.value("flag").toInt(), 0);
        }
    }
    QVERIFY(lines);
    // The terms without a company: a discount factor of 1 leaves prices as they are. Both price
    // choices have start values that a pick replaces, as companyPickAndLines shows for the
    // customer side.
    QCOMPARE(f->Document.Company().disc, 1.0);
    QCOMPARE(f->Document.Company().customerPriceChoice, 0);
    QCOMPARE(f->Document.Company().supplierPriceChoice, 1);
}

// The settings are changed before the window opens, so the test covers what a frame makes of them
// at its start and not a change under an open window.
void TestDocFrame::settingsLockDateCodeAndPrint()
{
    SessionSettings &s = Session();
    s.EditBillCode = false;
    s.EditBillDate = false;
    // Without the administrator right name, the detail string decides. DefaultPrint is still true
    // from init(), yet the box ends up unchecked, so a missing right wins over the default.
    s.RightName.clear();
    s.RightDetail = QStringLiteral("0101602");
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QVERIFY(!f->DateTimePicker1->isEnabled());
    QVERIFY(f->Edit1->isReadOnly());
    QCOMPARE(f->Caption(QStringLiteral("Label23"))->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    QVERIFY(!f->CheckBox1->isEnabled());
    QVERIFY(!f->CheckBox1->isChecked());
    // The stock-in document never limits the pickers to its store.
    auto in = openNew(0);
    QVERIFY(in);
    QCOMPARE(in->Frame->LB_BillTitle->text(), QStringLiteral("入库单"));
    QCOMPARE(in->Frame->Caption(QStringLiteral("Label13"))->text(), QStringLiteral("厂商订单："));
    // The default store is 1 here too, so the empty condition comes from the document kind and not
    // from a missing store.
    QCOMPARE(in->Frame->StockOutStoreCondition(), QString());
}

// Follows one document from the company pick through typed quantities to the footer. The steps
// build on each other: each expected total includes the lines and the discount left by the steps
// before.
void TestDocFrame::companyPickAndLines()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // Must be stored before the pick, because the pick takes the company's terms into the
    // document. The value stays in the database after this test.
    QVERIFY((*m_server)->exec(1, QStringLiteral("UPDATE aa_company SET c_useprice=3 WHERE companyid=2")));
    pickCompany(f, QStringLiteral("东方"));
    QCOMPARE(text(f, "Box_Company"), QStringLiteral("上海东方电子"));
    QCOMPARE(tagOf(f, "Box_Company"), 2);
    QCOMPARE(text(f, "Edit5"), QStringLiteral("李经理"));
    QCOMPARE(text(f, "Edit3"), QStringLiteral("021-66668888"));
    QCOMPARE(f->CompanyId(), 2);
    QCOMPARE(f->Document.Company().disc, 0.95);
    QCOMPARE(f->Document.Company().customerPriceChoice, 3);

    // Two lines as the product fill leaves them, then the operator types quantities.
    MemTable &t = f->FDM_Detail1;
    // Posting computes the amount from quantity, price and discount. The first line gives 1 x 10 x
    // 1 = 10.00 and the second 2.675, shown as 2.68, so the footer reads 12.68. The double nearest
    // to 2.675 lies slightly below it; cutting off or rounding its exact binary value would give
    // 2.67 and fail here.
    for (int i = 0; i < 2; ++i) {
        t.append();
        t.setFieldValue(u"goodsid", 1 + i);
        t.setFieldValue(u"unitid", 1);
        t.setFieldValue(u"by_funit1id", 2);
        t.setFieldValue(u"by_funit1rate", 0.1);
        t.setFieldValue(u"by_funit2id", 3);
        t.setFieldValue(u"by_funit2rate", 5.0);
        t.setFieldValue(u"price", i == 0 ? 10.0 : 2.675);
        t.setFieldValue(u"disc", 1.0);
        t.setFieldValue(u"qty", 1.0);
        QVERIFY(t.post());
    }
    QCOMPARE(f->Edit12->text(), QStringLiteral("12.68"));
    GridView *g = f->cxGrid2;
    QAbstractItemModelTester tester(g->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    g->setCurrentCell(0, column(f, "qty"));
    g->tableView()->setFocus();
    // Opening the cell editor moves the keyboard focus into it, which is how the next line gets
    // hold of it. The view needs the focus first.
    g->tableView()->edit(g->tableView()->currentIndex());
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor);
    // Selects the old quantity so that the typed 3 replaces it; without this the 3 could be added
    // to the 1 already there.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeText(editor, QStringLiteral("3"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The typed value may reach the table only after further events, so this comparison is
    // repeated until it holds or times out. The results computed from it are then ready: 3 x 10 =
    // 30 for the amount and 3 x 5 = 15 for the second unit.
    QTRY_COMPARE(t.toDouble(0, t.fieldIndex(u"qty")), 3.0);
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"amt")), 30.0);
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"f_qty2")), 15.0);
    QCOMPARE(t.text(0, t.fieldIndex(u"s1")), QStringLiteral("3"));
    // The new first line plus the untouched second one: 30.00 + 2.68 = 32.68.
    QCOMPARE(f->Edit12->text(), QStringLiteral("32.68"));
    // The discount box: the real amount follows.
    f->Edit7->setFocus();
    f->Edit7->selectAll();
    typeText(f->Edit7, QStringLiteral("2.68"));
    // Total less discount: 32.68 - 2.68 = 30.00. The amount follows while typing; no Enter or
    // change of focus is needed.
    QCOMPARE(f->Edit11->text(), QStringLiteral("30.00"));
    // Deleting a line recomputes the footer.
    t.setCurrentRow(0);
    // The deletion works on the current row, hence the selection just before. The typed discount
    // stays, so the second line's 2.68 less 2.68 leaves 0.00.
    QVERIFY(t.deleteCurrent());
    QCOMPARE(f->Edit12->text(), QStringLiteral("2.68"));
    QCOMPARE(f->Edit11->text(), QStringLiteral("0.00"));
    QVERIFY(f->IsChanged());
}

// Each row gives a stored document of the test database and what its window must allow. The last
// two rows open the same document and differ only in the view flag, so they show that the flag
// alone is enough to lock a pending document.
void TestDocFrame::existingDocuments_data()
{
    QTest::addColumn<int>("billId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("viewOnly");
    QTest::addColumn<bool>("savable");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("company");
    QTest::addColumn<int>("lines");
    QTest::newRow("audited stock-out") << 3 << 1 << 0 << false << "修改单据" << "北京华联商贸" << 3;
    QTest::newRow("void stock-out") << 4 << 1 << 0 << false << "修改单据" << "北京华联商贸" << 1;
    QTest::newRow("pending stock-in") << 5 << 0 << 0 << true << "修改单据" << "天津原料供应" << 2;
    QTest::newRow("pending, view only") << 5 << 0 << 1 << false << "单据明细" << "天津原料供应" << 2;
}

// Opens a stored document in the edit host and compares the lock state of its controls. The id,
// the kind and the view flag are set before show(), because the frame is expected to be there and
// loading once the window is exposed.
void TestDocFrame::existingDocuments()
{
    QFETCH(int, billId);
    QFETCH(int, kind);
    QFETCH(int, viewOnly);
    QFETCH(bool, savable);
    TFrm_AA_ModalEdit1 host;
    host.BillID = billId;
    host.BillKind = kind;
    host.ViewOnly = viewOnly;
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    TBillFrame *f = host.Frame;
    QVERIFY(f);
    QVERIFY(waitBillReady(f));
    // QTEST compares with the data column of the given name, so these columns need no QFETCH of
    // their own.
    QTEST(host.windowTitle(), "caption");
    QTEST(text(f, "Box_Company"), "company");
    QTEST(f->FDM_Detail1.rowCount(), "lines");
    QCOMPARE(f->BitBtn1->isEnabled(), savable);
    QCOMPARE(f->SpBtAdd->isEnabled(), savable);
    // Saving, adding lines and editing lines are locked together: a document that cannot be saved
    // must not take new input either.
    QCOMPARE(f->LinesLocked(), !savable);
    QVERIFY(!f->BitBtn4->isVisible());
    QVERIFY(!f->BoxPrintStyle->isVisible());
    QVERIFY(!f->CheckBox1->isVisible());
    QCOMPARE(f->BillID, billId);
    if (billId == 3) {
        QCOMPARE(text(f, "Edit8"), QStringLiteral("HT-001"));
        QCOMPARE(text(f, "Edit1"), QStringLiteral("CK20240110-0001"));
        QCOMPARE(f->DateTimePicker1->date(), QDate(2024, 1, 10));
        QCOMPARE(f->Edit7->text(), QStringLiteral("10.00"));
        QCOMPARE(f->Document.Company().disc, 1.0);
        // A locked grid takes no typing.
        GridView *g = f->cxGrid2;
        g->setCurrentCell(0, column(f, "qty"));
        g->tableView()->setFocus();
        // The key would start an edit in an open grid and replace the stored quantity of 3. The
        // edit triggers are checked as well, since an unchanged value alone could also mean that
        // the key was lost.
        QTest::keyClick(g->tableView(), Qt::Key_5);
        QCOMPARE(g->tableView()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(f->FDM_Detail1.toDouble(0, f->FDM_Detail1.fieldIndex(u"qty")), 3.0);
    }
    host.reject();
    // Leaving through reject() must not report a save to whoever opened the window.
    QCOMPARE(host.Saved, 0);
}

// The lines are read beside the column configuration: when they cannot be read, the grid still
// gets its columns, no line is shown and the operator is told.
void TestDocFrame::unreadableLinesKeepTheColumns()
{
    TestServer &server = m_server->server();
    // The view's own SQL text is kept so that exactly the same view can be created again at the
    // end. The database is shared, and the later tests read their lines through this view.
    const QString view = server.scalar(1, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='v_ss_saledetail'")).toString();
    QVERIFY(!view.isEmpty());
    QVERIFY(server.exec(1, QStringLiteral("DROP VIEW v_ss_saledetail")));
    // Has to exist before the window opens, since the message appears while the document is
    // loading and a box nobody answers would hold up the test.
    MsgBoxCatcher boxes;
    {
        TFrm_AA_ModalEdit1 host;
        host.BillID = 5;
        host.BillKind = 0;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        TBillFrame *f = host.Frame;
        QVERIFY(f);
        QVERIFY(waitBillReady(f));
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("单据明细读取失败，请检查网络后重试！"));
        QCOMPARE(f->FDM_Detail1.rowCount(), 0);
        QVERIFY(f->cxGrid2->columnCount() > 0);
        QVERIFY(column(f, "qty") >= 0);
        // A failed read must also release the input block; otherwise the operator would have read
        // the message and still could not use the window.
        QVERIFY(!IsInputBlocked(f));
        host.reject();
    }
    QVERIFY(server.exec(1, view));
}

// A stored line without a quantity and with amount 20 whose remark alone is edited: the save sends
// the remark and the line's stored values, never a computed amount of 0. Typed into its cell, or
// posted with its line as the cell lookups and the copy post a line.
void TestDocFrame::remarkEditKeepsStoredValues_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("typed into its cell") << true;
    QTest::newRow("posted with the line") << false;
}

// Both ways of editing must end in the same request and the same stored row. The quantity is NULL
// and the price 10, so any recalculation would turn the amount of 20 into 0 and show up at once in
// the cell, the footer, the request and the database.
void TestDocFrame::remarkEditKeepsStoredValues()
{
    QFETCH(bool, typed);
    TestServer &server = m_server->server();
    const QString date = QDate::currentDate().toString(u"yyyy-MM-dd");
    // The flag goes into the bill code as 1 or 0, so the two data rows create BZ-1 and BZ-0 and do
    // not clash. State 0 leaves the document open for editing.
    QVERIFY(server.exec(1, QStringLiteral("INSERT INTO ss_sale (billdate, billcode, op_name, billtype, billstate, companyid, "
                                          "storeid, kh_name, discamt, factamt, totalqty, totalamt, totalcostamt) VALUES "
                                          "('%1', 'BZ-%2', '张三', 1, 0, 1, 1, '北京华联商贸', 0, 20, 0, 20, 20)")
                                .arg(date)
                                .arg(typed)));
    // The highest key belongs to the row just inserted, as nothing else inserts documents at this
    // moment. The line's key is found the same way.
    const int id = server.scalar(1, QStringLiteral("SELECT MAX(saleid) FROM ss_sale")).toInt();
    QVERIFY(server.exec(1, QStringLiteral("INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, unitid, qty, price, "
                                          "newprice, disc, amt, costamt) VALUES (%1, 1, 'P0001', '显示器', 1, NULL, 10, 10, 1, "
                                          "20, 20)")
                                .arg(id)));
    const int lineId = server.scalar(1, QStringLiteral("SELECT MAX(saledetailid) FROM ss_saledetail")).toInt();
    auto host = openBillEdit(id, 1);
    QVERIFY(host);
    TBillFrame *f = host->Frame;
    QCOMPARE(cell(f, 0, "amt"), QStringLiteral("20"));
    if (typed) {
        // The operator types the remark into its cell and leaves it with Enter.
        GridView *g = f->cxGrid2;
        const int remark = g->columnOfField(QStringLiteral("d_remark"));
        QVERIFY(remark >= 0);
        g->setFocus();
        g->setCurrentCell(0, remark);
        QTableView *v = g->tableView();
        v->setFocus();
        QTest::keyClick(v, Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        // If F2 opened no editor, the focus would still be on the view and the remark would be
        // typed into the wrong widget. The check stops the test before that.
        QVERIFY(editor && editor != v);
        typeText(editor, QStringLiteral("只改备注"));
        QTest::keyClick(editor, Qt::Key_Return);
    } else {
        MemTable &t = f->FDM_Detail1;
        t.setCurrentRow(0);
        QVERIFY(t.edit());
        QVERIFY(t.setFieldValue(u"d_remark", QStringLiteral("只改备注")));
        QVERIFY(t.post());
    }
    QVERIFY(QTest::qWaitFor([&] { return cell(f, 0, "d_remark") == QStringLiteral("只改备注"); }, 5000));
    // Browse means that the line is posted and no edit is pending, so the save that follows works
    // on finished data.
    QCOMPARE(f->FDM_Detail1.state(), MemTable::State::Browse);
    QCOMPARE(cell(f, 0, "amt"), QStringLiteral("20"));
    QCOMPARE(f->Edit12->text(), QStringLiteral("20.00"));

    MsgBoxCatcher boxes;
    // The answer is queued before the click, because the question comes up during the save and
    // waits for a reply.
    boxes.queueAnswer(QMessageBox::No);  // not audited
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !(*m_server)->requests(QStringLiteral("AA_EditBill/")).isEmpty(); }, 15000));
    // The request is logged before its answer has been handled. Waiting for the window to close as
    // well makes sure that the save is complete before the database is read.
    QVERIFY(QTest::qWaitFor([&] { return !host->isVisible(); }, 15000));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    const QByteArray sent = (*m_server)->lastRequest(QStringLiteral("AA_EditBill/")).body;
    // The stored line as it was, with its new remark (NULL quantity left out, amount 20).
    const QString expected =
        QStringLiteral(R"({"loginflag":"0","accountid":1,"opid":1,"modalflag":"1","billflag":1,"updateflag":"0","tbid":%1,)"
                       R"("masterpk":"saleid","masterfldname":"","masterfldcontent":"","passflag":0,"tbcnt":"1","picfilecnt":"0",)"
                       R"("billid":"","detailtbname0":"ss_saledetail","insertcnt0":0,"editcnt0":1,"editdata0":["saleid=%1,)"
                       R"(goodsid=1,tablecode='P0001',name=')" "\\u663E\\u793A\\u5668" R"(',unitid=1,z_qty=0,f_qty1=0,)"
                       R"(f_qty2=0,price=10,disc=1,newprice=10,taxrate=0,taxamt=0,amt=20,costprice=0,costamt=20,profit=0,)"
                       R"(d_remark=')" "\\u53EA\\u6539\\u5907\\u6CE8" R"('","saledetailid=%2","saledetailid=0",)"
                       R"("saledetailid=%2"],"delcnt0":0})")
            .arg(id)
            .arg(lineId);
    QCOMPARE(QString::fromUtf8(sent), expected);
    QCOMPARE(server.scalar(1, QStringLiteral("SELECT amt FROM ss_saledetail WHERE saleid=%1").arg(id)).toDouble(), 20.0);
    // The quantity must still be NULL; a stored 0 would mean that the save had written a value
    // nobody entered.
    QVERIFY(server.scalar(1, QStringLiteral("SELECT qty FROM ss_saledetail WHERE saleid=%1").arg(id)).isNull());
    QCOMPARE(server.scalar(1, QStringLiteral("SELECT totalamt FROM ss_sale WHERE saleid=%1").arg(id)).toDouble(), 20.0);
}

// Both windows are open before the first pick, and the first window is checked after the second
// one has picked. Price terms kept in one shared place would be overwritten by then and would show
// the supplier's values.
void TestDocFrame::twoWindowsKeepTheirCompany()
{
    QVERIFY((*m_server)->exec(1, QStringLiteral("UPDATE aa_company SET c_useprice=2 WHERE companyid=1")));
    QVERIFY((*m_server)->exec(1, QStringLiteral("UPDATE aa_company SET p_useprice=5 WHERE companyid=3")));
    auto out = openNew(1);
    QVERIFY(out);
    auto in = openNew(0);
    QVERIFY(in);
    pickCompany(out->Frame, QStringLiteral("华联"));
    pickCompany(in->Frame, QStringLiteral("天津"));
    QCOMPARE(out->Frame->CompanyId(), 1);
    QCOMPARE(in->Frame->CompanyId(), 3);
    // Each document keeps the context of its own pick; the header and the company id follow it.
    QCOMPARE(out->Frame->Document.Company().customerPriceChoice, 2);
    QCOMPARE(out->Frame->Document.Company().disc, 1.0);
    QCOMPARE(in->Frame->Document.Company().supplierPriceChoice, 5);
    QCOMPARE(out->Frame->Document.Header().id(QStringLiteral("companyid")), 1);
    QCOMPARE(in->Frame->Document.Header().text(QStringLiteral("by_companyname")), QStringLiteral("天津原料供应"));
}

// What the operator types or picks reaches the document at once, and what is set in the
// document shows in its box; a value a box cannot show leaves the box's own in the document.
void TestDocFrame::documentAndBoxesAgree()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // A read-only view of the same document object, not a copy, so it shows each later change made
    // through the boxes or the setters.
    const TBillDocument &d = f->Document;
    f->Edit2->setFocus();
    typeText(f->Edit2->lineEdit(), QStringLiteral("加急"));
    QCOMPARE(d.Header().text(QStringLiteral("m_remark")), QStringLiteral("加急"));
    pickCompany(f, QStringLiteral("东方"));
    QCOMPARE(d.Header().text(QStringLiteral("by_companyname")), QStringLiteral("上海东方电子"));
    QCOMPARE(d.Header().id(QStringLiteral("companyid")), 2);
    QCOMPARE(d.Company().disc, 0.95);

    // The apostrophe must reach the box as it is; quoting for SQL has no place in the document's
    // own text.
    f->Document.SetHeaderText(QStringLiteral("m_remark"), QStringLiteral("O'Brien 到付"));
    QCOMPARE(f->Edit2->currentText(), QStringLiteral("O'Brien 到付"));
    f->Document.SetHeaderId(QStringLiteral("companyid"), 1);
    QCOMPARE(f->CompanyId(), 1);
    f->Document.SetHeaderText(QStringLiteral("billdate"), QStringLiteral("2024-02-29"));
    QCOMPARE(f->DateTimePicker1->date(), QDate(2024, 2, 29));
    // 2024 is a leap year, so the 29th was accepted, but February 30 does not exist. The date box
    // keeps the 29th, and the document takes that value back instead of holding a date that the
    // operator cannot see.
    f->Document.SetHeaderText(QStringLiteral("billdate"), QStringLiteral("2024-02-30"));
    QCOMPARE(f->DateTimePicker1->date(), QDate(2024, 2, 29));
    QCOMPARE(d.Header().text(QStringLiteral("billdate")), QStringLiteral("2024-02-29"));
    // Clears the change mark so that the window can go away without the close question.
    w->Frame->SetChanged(false);
}

void TestDocFrame::closeChangedAsks()
{
    // One catcher serves the whole test, so its count runs on: none for the untouched window, then
    // one for the refused close, one for the refused restart and one for the accepted close, which
    // makes 3.
    MsgBoxCatcher boxes;
    {
        auto w = openNew(1);
        QVERIFY(w);
        QVERIFY(!w->Frame->IsChanged());
        QVERIFY(w->close());  // nothing typed: no question
        QCOMPARE(boxes.count(), 0);
    }
    auto w = openNew(1);
    QVERIFY(w);
    w->Frame->Edit2->setFocus();
    typeText(w->Frame->Edit2->lineEdit(), QStringLiteral("急件"));
    QVERIFY(w->Frame->IsChanged());
    // close() does not return before the question is answered, so the answer must be waiting
    // beforehand. With No the window stays open and keeps its text.
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(!w->close());
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QVERIFY(w->isVisible());
    // 新单 answered No changes nothing either.
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(w->Frame->BitBtn4, Qt::LeftButton);
    QCOMPARE(boxes.last(), QStringLiteral("是否重新开单？"));
    QCOMPARE(w->Frame->Edit2->currentText(), QStringLiteral("急件"));
    boxes.queueAnswer(QMessageBox::Yes);
    QVERIFY(w->close());
    QCOMPARE(boxes.count(), 3);
}

// A copy takes the company, contact, numbers, remark and lines of document 3, but not its
// identity: the code box shows the placeholder again, the date is today's and the id is 0, so it
// counts as a new document.
void TestDocFrame::copyOfDocument()
{
    auto w = openNew(1, CopySource{3, 3, 1});  // a stock-out, as 出库查询 asks it
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(text(f, "Box_Company"), QStringLiteral("北京华联商贸"));
    QCOMPARE(text(f, "Edit5"), QStringLiteral("王经理"));
    QCOMPARE(text(f, "Edit8"), QStringLiteral("HT-001"));
    QCOMPARE(text(f, "Edit9"), QStringLiteral("DD-001"));
    QCOMPARE(text(f, "Edit2"), QStringLiteral("已发货"));
    QCOMPARE(text(f, "Edit1"), QStringLiteral("系统默认单号"));
    QCOMPARE(f->DateTimePicker1->date(), QDate::currentDate());
    QCOMPARE(f->BillID, 0);
    QCOMPARE(f->FDM_Detail1.rowCount(), 3);
    // Every copied line is a new line, computed afresh; the memo stays text.
    MemTable &t = f->FDM_Detail1;
    // With the status Inserted a save treats the lines as new ones; any other status would point
    // at the lines of the source document.
    for (int r = 0; r < t.rowCount(); ++r)
        QCOMPARE(t.rowStatus(r), MemTable::RowStatus::Inserted);
    QCOMPARE(t.text(2, t.fieldIndex(u"d_remark")), QStringLiteral("样品"));
    QCOMPARE(t.toDouble(2, t.fieldIndex(u"z_qty")), 1.0);
    QCOMPARE(t.toDouble(2, t.fieldIndex(u"f_qty2")), 5.0);
    QCOMPARE(f->Edit12->text(), QStringLiteral("465.15"));
    // The source's discount of 10.00 comes along: 465.15 - 10.00 = 455.15.
    QCOMPARE(f->Edit11->text(), QStringLiteral("455.15"));
    // Nothing was typed, yet the copied content exists only in this window, so closing it must
    // ask.
    QVERIFY(f->IsChanged());
}

// Uses a server of its own, so the shared one keeps its state and the record holds just the two
// requests sent here.
void TestDocFrame::recordFile()
{
    TestServer server;
    QVERIFY(server.start());
    const QString path = m_dir.filePath(QStringLiteral("requests.jsonl"));
    QVERIFY(server.setRecordFile(path));
    HttpClient http;
    http.post(server.baseUrl() + QStringLiteral("AA_LinkSrv/"), QByteArray("{\"srvpwd\":\"\"}"));
    // These two bytes are not valid UTF-8 and cannot be kept as JSON text, so the record stores
    // them as Base64 under another name. FF FE gives the bit groups 111111, 111111 and 111000,
    // which are written as //4 with one = to fill up.
    http.post(server.baseUrl() + QStringLiteral("AA_LinkSrv/"), QByteArray("\xff\xfe", 2));
    // Stopped before the file is read, so that both records are complete.
    server.stop();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Each record ends with a line break. Splitting two records therefore gives three parts, the
    // last of them empty.
    QCOMPARE(lines.size(), 3);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(first.value("path").toString(), QStringLiteral("/OrvelSrv/4.1/TServerMethods1/AA_LinkSrv/"));
    QCOMPARE(first.value("body").toString(), QStringLiteral("{\"srvpwd\":\"\"}"));
    QCOMPARE(first.value("method").toString(), QStringLiteral("POST"));
    QVERIFY(!first.value("time").toString().isEmpty());
    QVERIFY(first.value("headers").toArray().size() > 0);
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(second.value("bodyBase64").toString(), QStringLiteral("//4="));
    QVERIFY(lines[2].isEmpty());
}

// Takes a transfer through its state changes and compares the stock of product 3 in both stores
// after the steps. An empty string from ChangeBillState stands for success; other text would be
// the error.
void TestDocFrame::transferAuditMovesStock()
{
    // Reads the stock straight from the database. A missing storage row gives an invalid value
    // that converts to 0.
    auto stock = [this](int goods, int store) {
        return (*m_server)->scalar(1, QStringLiteral("SELECT stock FROM aa_partstore WHERE goodsid=%1 AND storeid=%2")
                                          .arg(goods)
                                          .arg(store))
            .toDouble();
    };
    // The starting stock is read and not written down as a number, so the test depends on the
    // differences alone.
    const double out = stock(3, 1);
    HttpClient http;
    QCOMPARE(ChangeBillState(http, 0, 0, 5, 1), QString());
    // The transfer carries 5 pieces, which leave store 1 and arrive in store 2. Taking the audit
    // back then restores the first figure and brings the second to 0.
    QCOMPARE(stock(3, 1), out - 5);
    QCOMPARE(stock(3, 2), 5.0);  // a new storage row in the in-store
    QCOMPARE(ChangeBillState(http, 0, 1, 5, 1), QString());
    QCOMPARE(stock(3, 1), out);
    QCOMPARE(stock(3, 2), 0.0);
    // Void of an audited transfer moves the stock back as well.
    QCOMPARE(ChangeBillState(http, 0, 0, 5, 1), QString());
    QCOMPARE(ChangeBillState(http, 0, 2, -105, 1), QString());
    QCOMPARE(stock(3, 1), out);
    QCOMPARE(ChangeBillState(http, 0, 3, -105, 1), QString());
}

// Covers what sets a transfer apart from the other kinds: two store boxes, no company, no total,
// and no copying.
void TestDocFrame::newTransferDefaults()
{
    auto w = openNew(3);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(w->windowTitle(), QStringLiteral("调拨开单"));
    QCOMPARE(f->LB_BillTitle->text(), QStringLiteral("调拨单"));
    QCOMPARE(f->GridConfigKey, QStringLiteral("调拨查询明细1"));
    QCOMPARE(text(f, "Box_DcStore"), QStringLiteral("主仓库"));
    // Both stores start with the session's default store; it is up to the operator to choose a
    // different one for the receiving side.
    QCOMPARE(text(f, "Box_DrStore"), QStringLiteral("主仓库"));
    QCOMPARE(tagOf(f, "Box_DcStore"), 1);
    QCOMPARE(tagOf(f, "Box_DrStore"), 1);
    QCOMPARE(text(f, "Box_InOuttype"), QStringLiteral("调拨"));
    QCOMPARE(text(f, "Edit1"), QStringLiteral("系统默认单号"));
    QVERIFY(!f->Box(QStringLiteral("Box_Company")));
    // The pointer is null for this kind, so code shared by all kinds must test it before use.
    QVERIFY(!f->Edit12);
    QCOMPARE(f->StockOutStoreCondition(),
             QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=1)"));
    QCOMPARE(EditTag(f->findChild<QLineEdit *>(QStringLiteral("Edit5"))), 4);
    // The copy item and a copy asked of the open window do nothing for a transfer: the document
    // is not started again (that would ask first and clear the change).
    MsgBoxCatcher boxes;
    // Marked as changed first, so that an unwanted restart would be noticed in two ways: by the
    // question it asks and by the mark it clears.
    f->SetChanged(true);
    // The copy is tried by three routes: the menu item, an open request handed to the window, and
    // the frame's own method. Each has to turn it down for a transfer.
    w->Pop_CopyData->actions().first()->trigger();
    OpenRequest copy;
    copy.kind = 3;
    copy.copy = CopySource{1, 1, 1};
    w->TakeOpenRequest(copy);
    f->CopyFromSource(copy.copy);
    // A restart would load in the background. Waiting here gives it time to show itself before the
    // checks.
    QVERIFY(waitBillReady(f));
    QVERIFY(f->IsChanged());
    QCOMPARE(boxes.count(), 0);
    f->SetChanged(false);
    // An existing transfer in the edit host.
    TFrm_AA_ModalEdit1 host;
    host.BillID = 2;
    host.BillKind = 3;
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(host.Frame && waitBillReady(host.Frame));
    QCOMPARE(text(host.Frame, "Box_DrStore"), QStringLiteral("分仓库"));
    // Store 2 comes from the stored document, not from the session, whose default store is 1.
    QCOMPARE(tagOf(host.Frame, "Box_DrStore"), 2);
    QCOMPARE(host.Frame->FDM_Detail1.rowCount(), 1);
    QVERIFY(!host.Frame->BitBtn1->isEnabled());  // audited
}

// Creates a QApplication, which the windows and widgets of these tests need.
QTEST_MAIN(TestDocFrame)
#include "tst_docframe.moc"
