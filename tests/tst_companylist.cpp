// The customer and supplier list: its conditions and update texts, and the window driven as an
// operator would against the protocol test server.
#include "dialogdriver.h"
#include "listdriver.h"
#include "listscenarios.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "basedata/AA_CompanyEdit1.h"
#include "basedata/AA_CompanyList.h"
#include "basedata/basedatawiring.h"
#include "basedata/listbulk.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "staff/Clt_TreeList.h"

#include <QAbstractItemModelTester>
#include "platform/popupbox.h"

#include <QComboBox>
#include <QPushButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Path the loads are looked up by. Reads of other tables can share it, so checks on the list's own
// reads also look at tablename or condition in the body.
const QString kLoad = QStringLiteral("AA_GetPackData/");

// A body that isn't a JSON object gives an empty object here, so the lookups that follow yield
// empty strings and the comparison fails in the test.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Waits until no worker runs, the list isn't busy and no bulk run is going on, all at the same
// moment. Events are processed meanwhile, so results can reach the window. It gives false after 15
// seconds, which is why callers wrap it in QVERIFY.
bool idle(TFrm_AA_CompanyList *w)
{
    return QTest::qWaitFor([w] { return runningWorkers() == 0 && !w->List->isBusy() && !w->Bulk->isRunning(); },
                           15000);
}

// The condition of the last list read.
QString lastListCondition(TestServer &server)
{
    const QList<TestServer::Request> reads = server.requests(kLoad);
    // Newest first. The signed index lets an empty list start at -1 and skip the loop.
    for (qsizetype i = reads.size() - 1; i >= 0; --i) {
        const QJsonObject b = body(reads[i]);
        if (b.value("tablename").toString() == QStringLiteral("v_aa_companylist a"))
            return b.value("condition").toString();
    }
    // Reached when the list hasn't been read since the requests were last cleared. The null string
    // then fails a comparison with a real condition.
    return QString();
}

}  // namespace

// QtTest runs the private slots in the order declared here, and all of them share one server and
// its database. Rows that one test adds or changes are still there for the next, so moving a slot
// or reusing a code or name can upset the counts in later ones.
class TestCompanyList : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Holds the copy of the grid settings database. The pool registered in initTestCase() points
    // into it, so it has to last as long as the windows do.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        // The pool is given a copy, so whatever the windows write to it doesn't reach the file in
        // the source tree.
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // The quote in the name is deliberate: updates stamped with this operator must carry it
        // doubled, as regionUpdateWithQuote() checks at the end of the update text.
        Session().OperatorName = QStringLiteral("管'理员");
        Session().MainClientWidth = 1100;
        Session().MainClientHeight = 700;
        RegisterBaseDataWindows();
        RegisterCategoryTrees();
        // Companies of this test: L2 has a document, so it cannot be deleted.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_company (companyid, tablecode, name, companytypeid, carea_name, useflag, "
                                  "c_useprice, p_useprice) VALUES (101,'L1','列表一',1,'华北',0,0,1),"
                                  "(102,'L2','列表二',1,'华北',0,0,1),(103,'L3','列表三',2,'华北',0,0,1),"
                                  "(104,'L4','O''Brien',2,'',1,0,1)"));
        QVERIFY(m_server->exec(1, "INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, companyid, "
                                  "storeid) VALUES (9102, '2024-02-01', 'CK-L2', 1, 1, 102, 1)"));
        // The doubled quote is SQL only; the stored name is 华'南. The id is left to the database,
        // so regionUpdateWithQuote() looks it up by name.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_carea (name, namecode, useflag) VALUES ('华''南', 'HN', 0)"));
    }
    // Runs before each test and each data row, so requests made by the login or by an earlier test
    // don't enter the counts.
    void init() { m_server->clearRequests(); }
    // By now the test's window is gone. Waiting here keeps a late worker from sending requests
    // into the next test.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void searchConditions_data();
    void searchConditions();
    void setTexts_data();
    void setTexts();
    void cellLooks_data();
    void cellLooks();
    void firstReadAndFilters();
    void bulkDeleteWithRefusal();
    void regionUpdateWithQuote();
    void useFlagAndCategory();
    void addFromList();
    void saveReplies_data();
    void saveReplies();
    void refusedRights();
};

// The item is a position in CompanySearchItems(). The expected texts are compared exactly, so the
// leading space counts too.
void TestCompanyList::searchConditions_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("condition");
    // The fuzzy item looks in six columns, and the quote has to be doubled in each of the
    // patterns: O'Brien becomes '%O''Brien%'.
    QTest::newRow("fuzzy, quote") << 0 << "O'Brien"
                                  << " ((a.name like '%O''Brien%' or a.namecode like '%O''Brien%') or a.tablecode like "
                                     "'%O''Brien%' or a.linkman like '%O''Brien%' or a.phone like '%O''Brien%' or a.adr "
                                     "like '%O''Brien%')";
    QTest::newRow("code") << 1 << "KH" << " a.tablecode like '%KH%'";
    QTest::newRow("name") << 2 << "华" << " (a.name like '%华%' or a.namecode like '%华%')";
    QTest::newRow("contact") << 3 << "王" << " (a.linkman like '%王%')";
    QTest::newRow("phone") << 4 << "010" << " (a.phone like '%010%')";
    QTest::newRow("address") << 5 << "北京" << " a.adr like '%北京%'";
    QTest::newRow("remark") << 6 << "x" << " a.remark like '%x%'";
    // Without a text the contact item gives the neutral 1=1, not a like '%%', which would leave
    // out rows whose contact is null.
    QTest::newRow("empty text") << 3 << "" << " 1=1";
}

void TestCompanyList::searchConditions()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(QString, condition);
    const QList<PagedListSearchItem> items = CompanySearchItems();
    // A wrong size ends the test here, before the item number is used as an index.
    QCOMPARE(items.size(), 7);
    QCOMPARE(SearchConditionFor(items[item], text), condition);
}

void TestCompanyList::setTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Common tail of the expected texts. Its time and operator must match the arguments setTexts()
    // passes, with the quote in the operator's name doubled.
    const QString stamp = QStringLiteral("updatetime='2024-03-19 12:36:00',updateop='管''理员'");
    // For kind 100 the name is written, not the number: the 7 and careaid don't appear in the text
    // at all.
    QTest::newRow("region by name") << 100 << 7 << "careaid" << "carea_name" << "华'南"
                                    << "carea_name='华''南'," + stamp;
    QTest::newRow("region empty") << 100 << 0 << "careaid" << "carea_name" << "" << "carea_name=''," + stamp;
    // Value 0 of the category becomes null, while value 2 in the next row is written as it is. The
    // name never gets into the text for this kind.
    QTest::newRow("category root") << -20 << 0 << "companytypeid" << "by_companytype" << ""
                                   << "companytypeid=null," + stamp;
    QTest::newRow("category") << -20 << 2 << "companytypeid" << "by_companytype" << "供应商"
                              << "companytypeid=2," + stamp;
    QTest::newRow("stopped") << -11 << 1 << "useflag" << "" << "停用" << "useflag=1," + stamp;
    QTest::newRow("supplier price") << -13 << 9 << "p_useprice" << "" << "成本价" << "p_useprice=9," + stamp;
}

void TestCompanyList::setTexts()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QString, field);
    QFETCH(QString, nameField);
    QFETCH(QString, name);
    QFETCH(QString, text);
    // The last member is true for the region rows (100) and false for the negative kinds.
    BatchPatch p{kind, value, field, nameField, name, kind >= 0};
    // A fixed time is passed in, so the whole text can be compared, stamp included.
    QCOMPARE(BatchUpdateSetText(p, QDateTime(QDate(2024, 3, 19), QTime(12, 36, 0)), QStringLiteral("管'理员")), text);
}

void TestCompanyList::cellLooks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("bold");
    // Zero in any of the four amount columns is grey and not bold, even where another amount would
    // be green or red.
    const QColor grey(128, 128, 128);
    QTest::newRow("receivable balance") << "t_rveamt" << "1798" << true << QColor(0, 128, 0) << true;
    QTest::newRow("payable balance") << "t_pyeamt" << "7000" << true << QColor(255, 0, 0) << true;
    QTest::newRow("receivable balance 0") << "t_rveamt" << "0" << true << grey << false;
    QTest::newRow("received 0") << "t_rvdamt" << "0" << true << grey << false;
    QTest::newRow("paid 0") << "t_pydamt" << "0" << true << grey << false;
    // The received column has a look of its own only at zero: 5 is left to the normal drawing, so
    // the colour and bold given here are mere fillers.
    QTest::newRow("received") << "t_rvdamt" << "5" << false << QColor() << false;
    QTest::newRow("other 0") << "disc" << "0" << false << QColor() << false;
}

void TestCompanyList::cellLooks()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, drawn);
    QFETCH(QColor, colour);
    QFETCH(bool, bold);
    CellLook look;
    QCOMPARE(CompanyCellLook(field, value, look), drawn);
    // When the function returns false the look isn't part of the result, so it is not compared.
    if (drawn) {
        QCOMPARE(look.text, colour);
        QCOMPARE(look.bold, bold);
    }
}

void TestCompanyList::firstReadAndFilters()
{
    TFrm_AA_CompanyList w;
    // Watches the model under the grid through all the reads below and reports a broken row or
    // reset signal as a test failure. Declared after the window, so it goes away before the model
    // does.
    QAbstractItemModelTester tester(w.cxGDBTV_M->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.show();
    QVERIFY(idle(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("客户目录"));
    // The seven items of CompanySearchItems() plus 显示全部 at the end, which gives it index 7.
    QCOMPARE(w.List->SearchCombo->count(), 8);
    QCOMPARE(w.List->SearchCombo->itemText(7), QStringLiteral("显示全部"));
    const QJsonObject first = body(m_server->requests(kLoad).last());
    QCOMPARE(first.value("tablename").toString(), QStringLiteral("v_aa_companylist a"));
    QCOMPARE(first.value("fldname").toString(), QStringLiteral("*"));
    QCOMPARE(first.value("sort").toString(), QStringLiteral("companyid asc"));
    // 1=1 holds the place of the search term, so the state and category terms can always be joined
    // on with "and". The window starts on companies in use.
    QCOMPARE(first.value("condition").toString(), QStringLiteral("1=1 and a.useflag=0"));
    QVERIFY(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("L1")) >= 0);
    QCOMPARE(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("L4")), -1);  // stopped
    QVERIFY(w.cxGDBTV_M->columnOfField(QStringLiteral("t_rveamt")) >= 0);

    // 停用, then 全部.
    QTest::mouseClick(w.RadioButton3, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1 and a.useflag=1"));
    QVERIFY(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("L4")) >= 0);
    QCOMPARE(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("L1")), -1);
    QTest::mouseClick(w.RadioButton1, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1"));

    // Search for O'Brien by name; then a tree click drops the search.
    w.List->SearchCombo->setCurrentIndex(2);
    w.List->SearchEdit->setText(QStringLiteral("O'Brien"));
    QTest::mouseClick(w.List->SearchButton, Qt::LeftButton);
    QVERIFY(idle(&w));
    // The search text takes the place of 1=1. The state is still 全部 from the click above, so L4 is
    // found although it is stopped.
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral(" (a.name like '%O''Brien%' or a.namecode like '%O''Brien%')"));
    QCOMPARE(w.FDM_Master1.rowCount(), 1);
    // value(0) gives a null pointer when no node has this name, and the check below stops the test
    // before it is used.
    QTreeWidgetItem *suppliers = w.List->TreeView1->findItems(QStringLiteral("供应商"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(suppliers);
    w.List->TreeView1->setCurrentItem(suppliers);
    // Called directly, in place of a mouse click on the node just made current.
    w.List->TreeClick();
    QVERIFY(idle(&w));
    // The category is matched by the start of its level code, and the search for O'Brien is gone,
    // back to 1=1.
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1 and a.levelcode like '0002%'"));
    QVERIFY(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("L3")) >= 0);
    QCOMPARE(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("L1")), -1);
    // The terms come as search, state, category.
    QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1 and a.useflag=0 and a.levelcode like '0002%'"));
    w.List->SearchCombo->setCurrentIndex(1);
    w.List->SearchEdit->setText(QStringLiteral("L"));
    QTest::keyClick(w.List->SearchEdit, Qt::Key_Return);
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()),
             QStringLiteral(" a.tablecode like '%L%' and a.useflag=0 and a.levelcode like '0002%'"));
    QTest::mouseClick(w.RadioButton1, Qt::LeftButton);
    QVERIFY(idle(&w));

    // 显示全部 with a text: no read.
    m_server->clearRequests();
    w.List->SearchCombo->setCurrentIndex(7);
    QTest::mouseClick(w.List->SearchButton, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(m_server->requests(kLoad).size(), 0);
}

void TestCompanyList::bulkDeleteWithRefusal()
{
    const ListCase &c = ListCaseOf(QStringLiteral("company"));
    // Done before the window is built, because the list is read as soon as it is shown.
    QVERIFY(PrepareBulkDelete(m_server, c));
    TFrm_AA_CompanyList w;
    w.show();
    QVERIFY(idle(&w));
    // The shared scenario doesn't know this window, so it gets the way to wait for it and the two
    // actions along with it. The lambda refers to w, which outlives the call.
    RunBulkDeleteWithRefusal(m_server, ListUnderTestOf(w, [&w] { return idle(&w); }, {w.N3, w.N8}), c);
}

void TestCompanyList::regionUpdateWithQuote()
{
    TFrm_AA_CompanyList w;
    w.show();
    QVERIFY(idle(&w));
    QCOMPARE(tickRows(w.cxGDBTV_M, w.FDM_Master1, "tablecode", {"L1", "L3"}), 2);
    // A missing region would come back as 0, which the next line rejects.
    const int region = m_server->scalar(1, "SELECT careaid FROM aa_carea WHERE name='华''南'").toInt();
    QVERIFY(region > 0);
    bool answered = false;
    // Set up before the trigger, as the dialog is modal and trigger() returns only once it has
    // been closed. The flag proves that it did appear.
    answerPatchDialog(QStringLiteral("华'南"), &answered);
    m_server->clearRequests();
    w.N3->trigger();
    QVERIFY(answered);
    QVERIFY(idle(&w));
    const QList<TestServer::Request> updates = m_server->requests(QStringLiteral("AA_Update1/"));
    // One update for each ticked row.
    QCOMPARE(updates.size(), 2);
    const QJsonObject b = body(updates.first());
    QCOMPARE(b.value("tbname").toString(), QStringLiteral("aa_company"));
    // The real time of the update stands between the two checked ends, so only the start and the
    // end of the text are compared.
    QVERIFY(b.value("fldcontent").toString().startsWith(QStringLiteral("carea_name='华''南',updatetime='")));
    QVERIFY(b.value("fldcontent").toString().endsWith(QStringLiteral("',updateop='管''理员'")));
    QCOMPARE(b.value("checkfld").toString(), QStringLiteral("companyid=0"));
    QCOMPARE(b.value("checkid").toString(), b.value("condition").toString());
    for (const char *code : {"L1", "L3"}) {
        const int r = rowWith(w.FDM_Master1, "tablecode", QString::fromLatin1(code));
        QCOMPARE(cellOf(w.FDM_Master1, r, "carea_name"), QStringLiteral("华'南"));
        // The update text names only carea_name, yet the row in the list must get the matching id
        // as well.
        QCOMPARE(cellOf(w.FDM_Master1, r, "careaid"), QString::number(region));
    }
    // L2 wasn't ticked and has to keep its region.
    QCOMPARE(cellOf(w.FDM_Master1, rowWith(w.FDM_Master1, "tablecode", QStringLiteral("L2")), "carea_name"),
             QStringLiteral("华北"));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_company WHERE carea_name='华''南'").toInt(), 2);
}

void TestCompanyList::useFlagAndCategory()
{
    // Companies of its own, added before the window's first read, so the category and state
    // changes leave L1 to L3 alone.
    QVERIFY(m_server->exec(1, "INSERT INTO aa_company (companyid, tablecode, name, companytypeid, useflag) VALUES "
                              "(121,'C1','类一',1,0),(122,'C2','类二',1,0)"));
    TFrm_AA_CompanyList w;
    w.show();
    QVERIFY(idle(&w));
    QCOMPARE(tickRows(w.cxGDBTV_M, w.FDM_Master1, "tablecode", {"C1", "C2"}), 2);

    // Category 供应商 through the tree's pick, then the root: null and an empty name.
    bool picked = false;
    answerCategoryPick(QStringLiteral("供应商"), &picked);
    w.N20->trigger();
    QVERIFY(picked);
    QVERIFY(idle(&w));
    // The row number is used again after the later updates, so this also relies on the rows
    // staying in place, even when C1 is stopped while the list shows companies in use.
    const int c1 = rowWith(w.FDM_Master1, "tablecode", QStringLiteral("C1"));
    QCOMPARE(cellOf(w.FDM_Master1, c1, "by_companytype"), QStringLiteral("供应商"));
    QCOMPARE(cellOf(w.FDM_Master1, c1, "companytypeid"), QStringLiteral("2"));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_company WHERE companytypeid=2 AND companyid IN (121,122)").toInt(), 2);
    picked = false;
    answerCategoryPick(QStringLiteral("全部"), &picked);
    // Leaves only the second pick's updates, so lastRequest() can't return one from the first.
    m_server->clearRequests();
    w.N20->trigger();
    QVERIFY(picked);
    QVERIFY(idle(&w));
    QVERIFY(body(m_server->lastRequest(QStringLiteral("AA_Update1/"))).value("fldcontent").toString().startsWith(
        QStringLiteral("companytypeid=null,")));
    QCOMPARE(cellOf(w.FDM_Master1, c1, "by_companytype"), QString());
    // isNull() tells a real null from a stored 0, which toInt() would not.
    QVERIFY(m_server->scalar(1, "SELECT companytypeid FROM aa_company WHERE companyid=121").isNull());

    // Stopped: the boolean column turns true; cancelling the dialog sends nothing.
    bool answered = false;
    answerPatchDialog(QStringLiteral("停用"), &answered);
    m_server->clearRequests();
    w.N2->trigger();
    QVERIFY(answered);
    QVERIFY(idle(&w));
    QVERIFY(body(m_server->lastRequest(QStringLiteral("AA_Update1/"))).value("fldcontent").toString().startsWith(
        QStringLiteral("useflag=1,")));
    QVERIFY(w.FDM_Master1.toBool(c1, w.FDM_Master1.fieldIndex(u"useflag")));
    // The handler closes the dialog without accepting it; N4 must then leave the server untouched.
    onNextModal<TFrm_AA_PatchEdit1>([](TFrm_AA_PatchEdit1 *d) { d->reject(); });
    m_server->clearRequests();
    w.N4->trigger();
    QVERIFY(idle(&w));
    QCOMPARE(m_server->requests(QStringLiteral("AA_Update1/")).size(), 0);
}

void TestCompanyList::addFromList()
{
    TFrm_AA_CompanyList w;
    w.show();
    QVERIFY(idle(&w));
    QTreeWidgetItem *customers = w.List->TreeView1->findItems(QStringLiteral("客户"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(customers);
    w.List->TreeView1->setCurrentItem(customers);
    w.List->TreeClick();
    QVERIFY(idle(&w));
    // Counted after the category filter is on, so the new company must fall within that filter to
    // raise it by one.
    const int before = w.FDM_Master1.rowCount();
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：%1").arg(before));
    // Kept to tell a new read of the list from the other loads made while adding, which are not
    // counted.
    const QString listCondition = lastListCondition(m_server.server());
    QVERIFY(!listCondition.isEmpty());
    m_server->clearRequests();
    bool done = false;
    onNextModal<TFrm_AA_CompanyEdit1>(
        [](TFrm_AA_CompanyEdit1 *e) {
            // The editor loads its data first; the category is checked and the name typed only
            // when that is over.
            QVERIFY(QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers(); }, 10000));
            QCOMPARE(e->Box_Goodstype->text(), QStringLiteral("客户"));  // the selected node
            e->Edit1->setText(QStringLiteral("列表新增"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        },
        &done);
    QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    QVERIFY(done);
    QVERIFY(idle(&w));
    QCOMPARE(w.FDM_Master1.rowCount(), before + 1);
    const int r = rowWith(w.FDM_Master1, "name", QStringLiteral("列表新增"));
    QVERIFY(r >= 0);
    QCOMPARE(cellOf(w.FDM_Master1, r, "by_companytype"), QStringLiteral("客户"));
    // The test typed no code, so the one starting with KH has come from the editor or the server.
    QVERIFY(cellOf(w.FDM_Master1, r, "tablecode").startsWith(QStringLiteral("KH")));
    // 总记录 counts it at once, without a new read of the list.
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：%1").arg(before + 1));
    int listReads = 0;
    for (const TestServer::Request &q : m_server->requests(kLoad))
        listReads += body(q).value("condition").toString() == listCondition;
    QCOMPARE(listReads, 0);
}

void TestCompanyList::refusedRights()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    // Logs the first operator in again even if a check ends the test early. Declared before the
    // window, so it runs after the window is destroyed.
    const auto relogin = qScopeGuard([] { LoginToTestServer(1, 1, QStringLiteral("123")); });
    TFrm_AA_CompanyList w;
    w.show();
    QVERIFY(idle(&w));
    RunRefusedRights(m_server, ListUnderTestOf(w, [&w] { return idle(&w); }, {w.N3, w.N8}),
                     ListCaseOf(QStringLiteral("company")));
}

// Needs only the class declaration, so saveReplies() and its data can be defined below. The order
// of the tests comes from the class, not from where the bodies stand.
QTEST_MAIN(TestCompanyList)
#include "tst_companylist.moc"

void TestCompanyList::saveReplies_data()
{
    // The reply of a new company's insert (the server has run it) against what the operator sees.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown");  // "" saved without a word
    const QString saved = QStringLiteral("单据已经保存，但服务器没有返回单据编号，请在单据查询中查看该单据！");
    const QString unknown = QStringLiteral(
        "保存失败！\r\n服务器没有应答，客户资料可能已经保存，请先在列表中查看，再决定是否重新保存！");
    // An empty reply with status 200 means no fault body: the server's own answer goes through.
    QTest::newRow("saved") << QByteArray() << 200 << QString();
    QTest::newRow("key as a text") << QByteArray(R"({"result":[{"msg":"","mytbid":"x"}]})") << 200 << saved;
    QTest::newRow("key a fraction") << QByteArray(R"({"result":[{"msg":"","mytbid":1.5}]})") << 200 << saved;
    // 99999999999 is above 2147483647, the largest signed 32-bit number, so it can't be taken as a
    // key.
    QTest::newRow("key past 32 bits") << QByteArray(R"({"result":[{"msg":"","mytbid":99999999999}]})") << 200 << saved;
    QTest::newRow("key negative") << QByteArray(R"({"result":[{"msg":"","mytbid":-3}]})") << 200 << saved;
    QTest::newRow("key null") << QByteArray(R"({"result":[{"msg":"","mytbid":null}]})") << 200 << saved;
    QTest::newRow("key missing") << QByteArray(R"({"result":[{"msg":""}]})") << 200 << saved;
    QTest::newRow("refused") << QByteArray(R"({"result":[{"msg":"\u5ba2\u6237\u7f16\u53f7\u5df2\u5b58\u5728"}]})") << 200
                             << QStringLiteral("客户编号已存在");
    // The key 9 looks usable, but a msg that isn't a text makes the whole reply unreadable, so the
    // outcome counts as unknown.
    QTest::newRow("msg not a text") << QByteArray(R"({"result":[{"msg":0,"mytbid":9}]})") << 200 << unknown;
    QTest::newRow("msg only NUL") << QByteArray(R"({"result":[{"msg":"\u0000"}]})") << 200 << unknown;
    // The status decides before the body: even a complete success reply isn't believed with a 500.
    QTest::newRow("HTTP 500 with a success body") << QByteArray(R"({"result":[{"msg":"","mytbid":9}]})") << 500 << unknown;
    QTest::newRow("HTTP 302") << QByteArray() << 302 << unknown;
}

void TestCompanyList::saveReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, shown);
    TFrm_AA_CompanyList w;
    w.show();
    QVERIFY(idle(&w));
    const int before = w.FDM_Master1.rowCount();
    // Each data row stores a company that stays in the database, so the name carries the row's tag
    // to keep the count below at one. The tag goes into the SQL unescaped and must not contain a
    // quote.
    const QString name = QStringLiteral("回复%1").arg(QString::fromLatin1(QTest::currentDataTag()));
    // Three cases: another status with the reply as its body, the untouched answer, or a 200 with
    // the given body.
    TestServer::Fault f = status != 200 ? TestServer::Fault::httpError(status, reply)
                          : reply.isEmpty() ? TestServer::Fault()
                                            : TestServer::Fault::raw(reply);
    // The insert is still carried out and only the answer is replaced, which the stored count of 1
    // confirms below.
    f = f.committed();
    f.times = 1;
    m_server->setFault(QStringLiteral("AA_Insert1/"), f);
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    bool done = false;
    onNextModal<TFrm_AA_CompanyEdit1>(
        [&](TFrm_AA_CompanyEdit1 *e) {
            QVERIFY(QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers(); }, 10000));
            e->Edit1->setText(name);
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers(); }, 10000));
            // Still open means the save wasn't accepted. It has to be closed here, or the click on
            // SpBtAdd would not return.
            if (e->isVisible()) {
                QVERIFY(e->Edit1->text() == name);  // refused or unknown: what was typed stays
                e->reject();
            }
        },
        &done);
    QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    QVERIFY(done);
    QVERIFY(idle(&w));
    // Exactly one message with this text, or none at all; a second box would fail too.
    QCOMPARE(boxes.texts, shown.isEmpty() ? QStringList() : QStringList{shown});
    // Picks out the one message that reports a save without a usable key; refusals and unknown
    // outcomes start differently.
    const bool savedWithoutKey = shown.startsWith(u"单据已经保存");
    const int stored = m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE name='%1'").arg(name)).toInt();
    QCOMPARE(stored, 1);  // the server ran every one of them
    // Saved, its key known: the row copied in, the list not read again. Saved without its key:
    // the list is read again and shows it. Otherwise nothing is added.
    int listReads = 0;
    for (const TestServer::Request &q : m_server->requests(kLoad))
        listReads += body(q).value("tablename").toString() == QStringLiteral("v_aa_companylist a");
    // Example: with a good key only the editor's read is counted, 1 > 1 is false and matches. With
    // the key missing the list's new read makes at least 2.
    QCOMPARE(listReads > 1, savedWithoutKey);  // the editor's own read of the record is the first
    const bool listed = rowWith(w.FDM_Master1, "name", name) >= 0;
    QCOMPARE(listed, shown.isEmpty() || savedWithoutKey);
    QCOMPARE(w.FDM_Master1.rowCount(), before + (listed ? 1 : 0));
    // No row may be left blank, as a row added before its data was known would be.
    for (int r = 0; r < w.FDM_Master1.rowCount(); ++r)
        QVERIFY(!cellOf(w.FDM_Master1, r, "name").isEmpty());
}
