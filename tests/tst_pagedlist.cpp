// The paged list of the list windows in a small host window, against the protocol test server.
#include "dialogdriver.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Both the list's pages and the category tree are read through this address, so a fault set on it
// hits either one. Tests that need to tell them apart look at the tablename in the body.
const QString kLoad = QStringLiteral("AA_GetPackData/");

// A body that is not a JSON object gives an empty object, whose values then read as empty strings
// or 0, so a comparison with a real value fails.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// A small window around one TPagedList, with the settings a list window would give it. Each test
// makes its own and calls Start() itself, so options can still be changed in between. The window
// is declared first because the grid and the list are built on it.
struct Host {
    QWidget window;
    MemTable table;
    GridView *grid = new GridView(&window);
    TPagedList *list = new TPagedList(&window, grid, &table);

    // The search box, tree tabs and status bar are created by the list; the host only places them.
    // The settings from TableName on must be in place before Start(), which makes the first read.
    Host()
    {
        grid->setDataTable(&table);
        auto *l = new QVBoxLayout(&window);
        auto *top = new QHBoxLayout;
        top->addWidget(list->SearchCombo);
        top->addWidget(list->SearchEdit);
        top->addWidget(list->SearchButton);
        l->addLayout(top);
        auto *body = new QHBoxLayout;
        body->addWidget(list->TreeTabs);
        body->addWidget(grid, 1);
        l->addLayout(body, 1);
        l->addWidget(list->StatusBar1);
        // The alias a is needed by the conditions below, which name their columns a.useflag,
        // a.name and so on.
        list->TableName = QStringLiteral("v_aa_goodslist a");
        list->Sort = QStringLiteral("goodsid asc");
        list->CategoryTable = QStringLiteral("aa_goodstype");
        list->CategoryKeyField = QStringLiteral("goodstypeid");
        // The same key as the gridname in the rows that initTestCase inserts; those rows give the
        // grid its two columns.
        list->GridConfigKey = QStringLiteral("测试列表主项");
        // Starts with " and" because it is appended to a condition that is already there: "1=1"
        // becomes "1=1 and a.useflag=0". Being a function, it can give another answer for a later
        // read, which readBesideColumns uses.
        list->ConditionTail = [] { return QStringLiteral(" and a.useflag=0"); };
        // Each item pairs a caption with a function that turns the search text into a condition.
        // The functions paste the text between quotes as it is, so quotes must already be doubled
        // when it gets here; searchTreeAndCombo checks that.
        list->SearchItems = {{QStringLiteral("模糊查询"),
                              [](const QString &t) {
                                  return QStringLiteral(" (a.tablecode like '%") + t + QStringLiteral("%' or a.name like '%")
                                         + t + QStringLiteral("%')");
                              }},
                             {QStringLiteral("名称"),
                              [](const QString &t) { return QStringLiteral(" a.name like '%") + t + QStringLiteral("%'"); }}};
        window.resize(900, 500);
        window.show();
    }
    // Members are destroyed in reverse order, so the table goes before the window and the grid
    // that is its child. Without this call the grid would still point to a destroyed table.
    ~Host() { grid->setDataTable(nullptr); }

    // Panel 0 shows the number of records, 1 the number of pages, 2 the current page.
    QString status(int i) const { return list->StatusPanels[i]->text(); }
    // In the order first, prior, next, last, all, the same as in the rows of pagingButtons_data.
    QList<bool> buttons() const
    {
        return {list->SpBtFirst->isEnabled(), list->SpBtPrior->isEnabled(), list->SpBtNext->isEnabled(),
                list->SpBtLast->isEnabled(), list->SpBtAll->isEnabled()};
    }
    // Idle means that no list read, no tree read and no worker is left, because a check made
    // earlier could see half-finished results. Gives false after 10 seconds.
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !list->isBusy() && !list->isTreeLoading() && runningWorkers() == 0; }, 10000);
    }
    // A failed QVERIFY in here marks the test as failed but returns from click only, so the caller
    // goes on with its next line.
    void click(QToolButton *b)
    {
        QVERIFY(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(waitIdle());
    }
};

}  // namespace

// Checks the paged list from the button rules up to the requests it sends and the rows it shows.
// One server with one set of products serves the whole class. Each test except pagingButtons
// builds a Host, starts it and waits until it is idle before it looks at requests, status panels
// and buttons.
class TestPagedList : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        // The session is filled by hand instead of by a login. Account 1 is the database changed
        // below, and operator 1 is the staff number in the column configuration.
        SessionSettings &s = Session();
        s.ServerBaseUrl = m_server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        // 4 demo products (3 finished, 1 material) + 4 more: 8 products in use, one not; 3 per page.
        QVERIFY(m_server->exec(1, "UPDATE xt_accountset SET cfgvalues='3' WHERE cfgkey='pagesize_p'"));
        // Eight rows at 3 per page make 3 pages, the last with 2 rows. The doubled quote is one
        // quote in SQL, so product 101 is stored as 测'试甲, which the search test looks for. Product
        // 105 is the one with useflag 1 and must stay out of the normal list.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, goodstypeid, useflag) VALUES "
                                  "(101,'T101','测''试甲',1,0),(102,'T102','乙',2,0),(103,'T103','丙',1,0),"
                                  "(104,'T104','丁',2,0),(105,'T105','停用',1,1)"));
        // Two visible columns for operator 1, tablecode first and name second; pagingRoad expects
        // 名称 at index 1.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, m_colcaption, m_colwidth, "
                                  "m_colno, m_showflag, d_readonly, d_colproperties) VALUES "
                                  "(1,'测试列表主项','tablecode','编号',90,1,1,1,0),(1,'测试列表主项','name','名称',120,2,1,1,0)"));
    }
    // Faults stay set until they are cleared or replaced, and lastRequest must not find a request
    // of the previous test.
    void init() { m_server->clearFaults(); m_server->clearRequests(); }
    // A worker still running could otherwise send its request into the next test.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void pagingButtons_data();
    void pagingButtons();
    void pagingRoad();
    void searchTreeAndCombo();
    void failedRead();
    void failedReadReason_data();
    void failedReadReason();
    void searchTheServerCannotTake_data();
    void searchTheServerCannotTake();
    void readBesideColumns_data();
    void readBesideColumns();
};

// The action is 0 for a first read, 1 for prior, 2 for next, 3 for last and 4 for all rows. The
// page is the one already stepped to: going next from page 1 passes 2. The function may correct
// that page, which is why pageAfter is checked as well.
void TestPagedList::pagingButtons_data()
{
    // before: first, prior, next, last, all; then page, count, action; after and the page after.
    QTest::addColumn<QList<bool>>("before");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("action");
    QTest::addColumn<QList<bool>>("after");
    QTest::addColumn<int>("pageAfter");
    const QList<bool> none{false, false, false, false, false};
    QTest::newRow("first page, no pages") << none << 1 << 0 << 0 << none << 1;
    // With a single page there is nowhere to go, so action 0 switches off all five buttons,
    // whatever their state before.
    QTest::newRow("first page, one page") << QList<bool>{true, true, true, true, true} << 1 << 1 << 0 << none << 1;
    QTest::newRow("first page of 3") << none << 1 << 3 << 0 << QList<bool>{false, false, true, true, true} << 1;
    QTest::newRow("next to the middle") << QList<bool>{false, false, true, true, true} << 2 << 3 << 2
                                        << QList<bool>{true, true, true, true, true} << 2;
    QTest::newRow("next to the last") << QList<bool>{true, true, true, true, true} << 3 << 3 << 2
                                      << QList<bool>{true, true, false, false, true} << 3;
    // The list may have become shorter since the last read: page 5 of 3 is brought back to 3, with
    // the buttons of the last page.
    QTest::newRow("next beyond the end") << QList<bool>{true, true, true, true, true} << 5 << 3 << 2
                                         << QList<bool>{true, true, false, false, true} << 3;
    // With no pages left, the page falls back to 1 and only the button for all rows stays on.
    // failedRead ends in the same state.
    QTest::newRow("next on an emptied list") << QList<bool>{true, true, true, true, true} << 2 << 0 << 2
                                             << QList<bool>{false, false, false, false, true} << 1;
    QTest::newRow("prior to page 1") << QList<bool>{true, true, false, false, true} << 1 << 3 << 1
                                     << QList<bool>{false, false, true, true, true} << 1;
    // Page 0 is raised to 1 and then treated like the first page.
    QTest::newRow("prior below page 1") << QList<bool>{true, true, false, false, true} << 0 << 3 << 1
                                        << QList<bool>{false, false, true, true, true} << 1;
    QTest::newRow("prior to the middle") << QList<bool>{true, true, false, false, true} << 2 << 3 << 1
                                         << QList<bool>{true, true, true, true, true} << 2;
    // Going to the last page leaves the button for all rows as it was, here off.
    QTest::newRow("last keeps all") << QList<bool>{false, false, true, true, false} << 3 << 3 << 3
                                    << QList<bool>{true, true, false, false, false} << 3;
    QTest::newRow("last of one page") << none << 1 << 1 << 3 << none << 1;
    // Showing all rows switches off all five buttons even though there are 3 pages, since nothing
    // is left to page through.
    QTest::newRow("all rows") << QList<bool>{true, true, true, true, true} << 1 << 3 << 4 << none << 1;
}

void TestPagedList::pagingButtons()
{
    QFETCH(QList<bool>, before);
    QFETCH(int, page);
    QFETCH(int, count);
    QFETCH(int, action);
    QFETCH(QList<bool>, after);
    QFETCH(int, pageAfter);
    // Handed to NextPagingButtons as a variable, because the function writes the corrected page
    // back into it.
    int current = page;
    const PagingButtons b = NextPagingButtons({before[0], before[1], before[2], before[3], before[4]}, current, count, action);
    QCOMPARE((QList<bool>{b.first, b.prior, b.next, b.last, b.all}), after);
    QCOMPARE(current, pageAfter);
}

// Walks through a whole session: start, next, last, F5, prior, first, all. After the steps it
// compares the request, the status panels and the buttons.
void TestPagedList::pagingRoad()
{
    Host host;
    // Checks the consistency of the grid's model whenever it signals a change, so each replacement
    // of rows below is tested as well.
    QAbstractItemModelTester tester(host.grid->sourceModel());
    QSignalSpy reads(host.list, &TPagedList::listRead);
    host.list->Start();
    QVERIFY(host.waitIdle());
    QCOMPARE(reads.count(), 1);
    QCOMPARE(host.grid->columnCount(), 2);
    QCOMPARE(host.grid->column(1).caption, QStringLiteral("名称"));
    // The tree is read through the same address, so the tablename check makes sure that this is
    // the page request.
    QJsonObject b = body(m_server->lastRequest(kLoad));
    QCOMPARE(b.value("tablename").toString(), QStringLiteral("v_aa_goodslist a"));
    QCOMPARE(b.value("fldname").toString(), QStringLiteral("*"));
    QCOMPARE(b.value("sort").toString(), QStringLiteral("goodsid asc"));
    // Flag 1 asks for one page; flag 0, further down, asks for all rows.
    QCOMPARE(b.value("flag").toInt(), 1);
    QCOMPARE(b.value("curpage").toInt(), 1);
    // Without a search or a category the condition is 1=1, which gives the appended " and
    // a.useflag=0" something to follow.
    QCOMPARE(b.value("condition").toString(), QStringLiteral("1=1 and a.useflag=0"));
    QCOMPARE(host.status(0), QStringLiteral("总记录：8"));
    QCOMPARE(host.status(1), QStringLiteral("总页数：3"));
    QCOMPARE(host.status(2), QStringLiteral("当前页：1"));
    QCOMPARE(host.buttons(), (QList<bool>{false, false, true, true, true}));
    QCOMPARE(host.grid->rowCount(), 3);
    QCOMPARE(host.grid->currentRow(), 0);
    // Once a read has ended, the window must take input again and the grid must repaint.
    QVERIFY(host.window.isEnabled());
    QVERIFY(host.grid->updatesEnabled());
    QCOMPARE(host.list->TreeView1->topLevelItem(0)->text(0), QStringLiteral("全部"));

    host.click(host.list->SpBtNext);
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("curpage").toInt(), 2);
    QCOMPARE(host.status(2), QStringLiteral("当前页：2"));
    QCOMPARE(host.buttons(), (QList<bool>{true, true, true, true, true}));

    host.click(host.list->SpBtLast);
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("curpage").toInt(), 3);
    QCOMPARE(host.status(2), QStringLiteral("当前页：3"));
    QCOMPARE(host.buttons(), (QList<bool>{true, true, false, false, true}));
    // Two full pages hold 6 of the 8 rows, so 2 remain for the third.
    QCOMPARE(host.grid->rowCount(), 2);

    // F5 reads the same page again.
    m_server->clearRequests();
    QTest::keyClick(host.grid->tableView(), Qt::Key_F5);
    QVERIFY(host.waitIdle());
    // Exactly one request means that F5 reads the page but not the tree.
    QCOMPARE(m_server->requests(kLoad).size(), 1);
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("curpage").toInt(), 3);

    host.click(host.list->SpBtPrior);
    QCOMPARE(host.status(2), QStringLiteral("当前页：2"));
    host.click(host.list->SpBtFirst);
    QCOMPARE(host.buttons(), (QList<bool>{false, false, true, true, true}));

    host.click(host.list->SpBtAll);
    b = body(m_server->lastRequest(kLoad));
    QCOMPARE(b.value("flag").toInt(), 0);
    QCOMPARE(b.value("curpage").toInt(), 1);
    QCOMPARE(host.grid->rowCount(), 8);
    QCOMPARE(host.buttons(), (QList<bool>{false, false, false, false, false}));
    QCOMPARE(host.status(0), QStringLiteral("总记录：8"));
    // One signal for each of the seven steps: start, next, last, F5, prior, first and all.
    QCOMPARE(reads.count(), 7);
}

// The page read sent right after the column configuration is the list's read when the read after
// the columns asks the same (also when reads were held meanwhile); when it asks something else,
// that read is made and shown, and the page sent ahead is dropped.
void TestPagedList::readBesideColumns_data()
{
    // The three flags choose the case: hold stops reads before the start, changeOnColumns alters
    // the condition once the columns are built, fromColumns asks for named fields instead of *.
    // The other columns are the expected number of page requests, the last request's fields and
    // condition, and the rows shown.
    QTest::addColumn<bool>("hold");
    QTest::addColumn<bool>("changeOnColumns");
    QTest::addColumn<bool>("fromColumns");
    QTest::addColumn<int>("listReads");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("rows");
    QTest::newRow("taken") << false << false << false << 1 << "*" << "1=1 and a.useflag=0" << 3;
    QTest::newRow("taken after a hold") << true << false << false << 1 << "*" << "1=1 and a.useflag=0" << 3;
    // The field list is the key field goodsid followed by the configured columns tablecode and
    // name. The page sent ahead already fits, so one request is enough.
    QTest::newRow("fields of the columns") << false << false << true << 1 << "goodsid,tablecode,name"
                                           << "1=1 and a.useflag=0" << 3;
    // The condition changes from useflag=0 to useflag=1 after the first page was asked for, so a
    // second request follows. It finds only product 105, hence 1 row.
    QTest::newRow("asked something else") << false << true << false << 2 << "*" << "1=1 and a.useflag=1" << 1;
}

void TestPagedList::readBesideColumns()
{
    QFETCH(bool, hold);
    QFETCH(bool, changeOnColumns);
    QFETCH(bool, fromColumns);
    Host host;
    bool stopped = false;
    // These options have to be set before Start(), which begins the reading.
    host.list->ReadBesideColumns = true;
    host.list->FieldsFromColumns = fromColumns;
    host.list->BuildOptions.keyFields = QStringLiteral("goodsid");
    host.list->ConditionTail = [&stopped] { return stopped ? QStringLiteral(" and a.useflag=1") : QStringLiteral(" and a.useflag=0"); };
    // Runs after the page was sent ahead and before the list settles what it needs, so changing
    // the flag here makes the two requests differ.
    host.list->ColumnsBuilt = [&](const QString &) { stopped = changeOnColumns; };
    QStringList afterReadColumns;
    // Moves the cursor to the last row on purpose, so that the check for row 0 below proves that
    // the list sets it back afterwards.
    host.list->AfterRead = [&afterReadColumns](MemTable &rows, const QStringList &columns) {
        afterReadColumns = columns;
        rows.last();  // the list puts its cursor back on the first row
    };
    QSignalSpy reads(host.list, &TPagedList::listRead);
    if (hold)
        host.list->HoldReads();
    host.list->Start();
    // While reads are held the list may count as busy, so running into the timeout is accepted in
    // that case.
    QVERIFY(host.waitIdle() || hold);
    if (hold) {
        // Waits for the workers and the tree only, leaving out isBusy(). By then the answers are
        // in, yet nothing may have been reported or put into the table until ReleaseReads().
        QVERIFY(QTest::qWaitFor([&] { return runningWorkers() == 0 && !host.list->isTreeLoading(); }, 10000));
        QCOMPARE(reads.count(), 0);
        QCOMPARE(host.table.rowCount(), 0);
        host.list->ReleaseReads();
        QVERIFY(host.waitIdle());
    }
    // One signal even in the case with two requests: the dropped page is not reported.
    QCOMPARE(reads.count(), 1);
    QList<QJsonObject> listReads;
    // Sorts out the tree's requests, which go through the same address with another table.
    for (const TestServer::Request &r : m_server->requests(kLoad))
        if (QJsonObject b = body(r); b.value("tablename").toString() == QStringLiteral("v_aa_goodslist a"))
            listReads << b;
    QTEST(int(listReads.size()), "listReads");
    QTEST(listReads.last().value("fldname").toString(), "fields");
    QTEST(listReads.last().value("condition").toString(), "condition");
    // ListCondition must belong to the rows shown, not to a page that was dropped.
    QTEST(host.list->ListCondition, "condition");
    QTEST(host.grid->rowCount(), "rows");
    QCOMPARE(host.table.currentRow(), 0);
    // Only the configured columns are handed over; the key field goodsid is not among them, even
    // when it was asked for.
    QCOMPARE(afterReadColumns, (QStringList{"tablecode", "name"}));
    QCOMPARE(host.grid->columnCount(), 2);
    QVERIFY(host.list->LastReadError.isEmpty());
    QVERIFY(!host.list->isBusy());
}

void TestPagedList::searchTreeAndCombo()
{
    Host host;
    host.list->Start();
    QVERIFY(host.waitIdle());
    // Showing all rows switches paging off, so that flag 1 below proves that the search switched
    // it on again.
    host.click(host.list->SpBtAll);

    // A quote in the search text is doubled; the search reads page 1 and enables paging again.
    host.list->SearchEdit->setFocus();
    typeText(host.list->SearchEdit, QStringLiteral("测'试"));
    QTest::keyClick(host.list->SearchEdit, Qt::Key_Return);
    QVERIFY(host.waitIdle());
    QJsonObject b = body(m_server->lastRequest(kLoad));
    // The search condition takes the place of 1=1, and the tail is still appended.
    QCOMPARE(b.value("condition").toString(),
             QStringLiteral(" (a.tablecode like '%测''试%' or a.name like '%测''试%') and a.useflag=0"));
    QCOMPARE(b.value("flag").toInt(), 1);
    QCOMPARE(host.grid->rowCount(), 1);
    QCOMPARE(host.status(0), QStringLiteral("总记录：1"));

    // The second search item.
    host.list->SearchCombo->setCurrentIndex(1);
    host.list->SearchEdit->setText(QStringLiteral("乙"));
    QTest::mouseClick(host.list->SearchButton, Qt::LeftButton);
    QVERIFY(host.waitIdle());
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(),
             QStringLiteral(" a.name like '%乙%' and a.useflag=0"));

    // A category click drops the search but keeps the text; its level code filters.
    QTreeWidgetItem *root = host.list->TreeView1->topLevelItem(0);
    // The tree needs at least one category under the root, otherwise there is nothing to click.
    QVERIFY(root && root->childCount() > 0);
    QTreeWidgetItem *node = root->child(0);
    host.list->TreeView1->setCurrentItem(node);
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport and
    // not to the tree widget itself.
    const QRect r = host.list->TreeView1->visualItemRect(node);
    QTest::mouseClick(host.list->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(host.waitIdle());
    const QString level = host.list->SelectedLevelCode();
    QVERIFY(!level.isEmpty());
    // The pattern is a prefix match, so it takes in each level code that begins with the selected
    // one.
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(),
             QStringLiteral("1=1 and a.levelcode like '") + level + QStringLiteral("%' and a.useflag=0"));
    QCOMPARE(host.list->SearchEdit->text(), QStringLiteral("乙"));

    // The root filters nothing.
    host.list->TreeView1->setCurrentItem(root);
    host.list->TreeClick();
    QVERIFY(host.waitIdle());
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(), QStringLiteral("1=1 and a.useflag=0"));

    // "显示全部" in the combo reads page 1 unfiltered; the search button then does nothing.
    host.list->SearchEdit->setText(QStringLiteral("乙"));
    host.list->SearchCombo->setCurrentIndex(0);
    // Puts a filter in place first, so that reading everything below is a visible change.
    host.list->Search();
    QVERIFY(host.waitIdle());
    m_server->clearRequests();
    // The host gave two search items; the list adds this entry behind them, at index 2.
    QCOMPARE(host.list->SearchCombo->itemText(2), QStringLiteral("显示全部"));
    host.list->SearchCombo->setCurrentIndex(2);
    // QComboBox does not emit activated when the index is set by code, so the user's choice is
    // imitated by hand.
    emit host.list->SearchCombo->activated(2);
    QVERIFY(host.waitIdle());
    QCOMPARE(m_server->requests(kLoad).size(), 1);
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(), QStringLiteral("1=1 and a.useflag=0"));
    QTest::mouseClick(host.list->SearchButton, Qt::LeftButton);
    QVERIFY(host.waitIdle());
    // Still the one request from before: the button sent nothing.
    QCOMPARE(m_server->requests(kLoad).size(), 1);
    // Another item moves the focus to the search box.
    host.list->SearchCombo->setFocus();
    emit host.list->SearchCombo->activated(1);
    QVERIFY(host.list->SearchEdit->hasFocus());
}

void TestPagedList::failedRead()
{
    Host host;
    host.list->Start();
    QVERIFY(host.waitIdle());
    QCOMPARE(host.grid->rowCount(), 3);
    // A reply with a msg and no datacontent counts as a failed read. The fault stays on until the
    // next setFault replaces it.
    m_server->setFault(kLoad, TestServer::Fault::raw("{\"result\":[{\"msg\":\"x\"}]}"));
    host.click(host.list->SpBtNext);
    // The rows of the old page must not stay visible under a failed read.
    QCOMPARE(host.grid->rowCount(), 0);
    QCOMPARE(host.status(0), QStringLiteral("总记录：0"));
    QCOMPARE(host.status(1), QStringLiteral("总页数：0"));
    // Next had asked for page 2; with 0 pages left the list falls back to page 1.
    QCOMPARE(host.status(2), QStringLiteral("当前页：1"));
    QCOMPARE(host.buttons(), (QList<bool>{false, false, false, false, true}));
    QVERIFY(host.window.isEnabled());
    QVERIFY(host.grid->updatesEnabled());
    // A failed tree read leaves the root alone.
    m_server->setFault(kLoad, TestServer::Fault::drop());
    host.list->LoadTree();
    QVERIFY(host.waitIdle());
    QCOMPARE(host.list->TreeView1->topLevelItemCount(), 1);
    // The categories loaded by Start() are gone as well; only the root remains.
    QCOMPARE(host.list->TreeView1->topLevelItem(0)->childCount(), 0);
    QCOMPARE(host.list->TreeView1->topLevelItem(0)->text(0), QStringLiteral("全部"));
}

// A msg with text is shown as the reason, whether or not datacontent is there. Otherwise the
// reason names what is wrong with the shape of the reply, and a datacontent that is empty is told
// apart from one that is absent.
void TestPagedList::failedReadReason_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the server says why")
        << QByteArray("{\"result\":[{\"msg\":\"no such column: a.x\",\"datacontent\":\"\"}]}")
        << QStringLiteral("提示：数据加载失败！原因：no such column: a.x");
    QTest::newRow("a msg and no datacontent") << QByteArray("{\"result\":[{\"msg\":\"表不存在\"}]}")
                                              << QStringLiteral("提示：数据加载失败！原因：表不存在");
    QTest::newRow("empty datacontent, no msg") << QByteArray("{\"result\":[{\"datacontent\":\"\",\"datapage\":1}]}")
                                               << QStringLiteral("提示：数据加载失败！原因：reply holds no data");
    // The backslash is doubled for C++, so the JSON parser sees the escape and yields a single
    // NUL. Such a msg counts as empty, and the reason comes from the empty datacontent.
    QTest::newRow("a msg of a NUL only") << QByteArray("{\"result\":[{\"msg\":\"\\u0000\",\"datacontent\":\"\"}]}")
                                         << QStringLiteral("提示：数据加载失败！原因：reply holds no data");
    QTest::newRow("no datacontent, empty msg") << QByteArray("{\"result\":[{\"msg\":\"\"}]}")
                                               << QStringLiteral("提示：数据加载失败！原因：reply lacks datacontent");
    QTest::newRow("not an object") << QByteArray("[1]") << QStringLiteral("提示：数据加载失败！原因：reply is not an object with members");
    QTest::newRow("no result object") << QByteArray("{\"result\":[7]}")
                                      << QStringLiteral("提示：数据加载失败！原因：reply holds no result object");
}

// A read that fails says so in the list, with the reason; the next good read says no more of it.
void TestPagedList::failedReadReason()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    Host host;
    host.list->Start();
    QVERIFY(host.waitIdle());
    QCOMPARE(host.grid->rowCount(), 3);
    m_server->setFault(kLoad, TestServer::Fault::raw(reply));
    // The list has already loaded 3 rows, so the failing read must replace them with the reason.
    QTest::keyClick(host.grid->tableView(), Qt::Key_F5);
    QVERIFY(host.waitIdle());
    QCOMPARE(host.grid->rowCount(), 0);
    QCOMPARE(host.grid->emptyText(), shown);
    QCOMPARE(host.status(0), QStringLiteral("总记录：0"));
    QVERIFY(host.window.isEnabled());
    m_server->clearFaults();
    // No product matches, so this good read also ends with 0 rows. The grid must now show its
    // ordinary text for an empty list and not the reason left from the failure.
    host.list->SearchEdit->setText(QStringLiteral("无此产品"));
    QTest::mouseClick(host.list->SearchButton, Qt::LeftButton);
    QVERIFY(host.waitIdle());
    QCOMPARE(host.grid->rowCount(), 0);
    QCOMPARE(host.grid->emptyText(), QStringLiteral("提示：当前没有可显示的数据！"));
}

// Texts that make the read fail. The NUL is joined in as a QChar; the second row repeats one
// Chinese character.
void TestPagedList::searchTheServerCannotTake_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a NUL") << QStringLiteral("甲") + QChar(0) + QStringLiteral("乙");
    QTest::newRow("100,000 characters") << QString(100000, QChar(0x6C49));
}

void TestPagedList::searchTheServerCannotTake()
{
    QFETCH(QString, text);
    Host host;
    host.list->Start();
    QVERIFY(host.waitIdle());
    host.list->SearchEdit->setText(text);
    // Read back from the box, because QLineEdit may shorten what it is given, by default to 32767
    // characters. The last check compares with this and not with the data row.
    const QString typed = host.list->SearchEdit->text();
    QTest::mouseClick(host.list->SearchButton, Qt::LeftButton);
    QVERIFY(host.waitIdle());
    QCOMPARE(host.grid->rowCount(), 0);
    const QString prefix = QStringLiteral("提示：数据加载失败！原因：");
    const QString shown = host.grid->emptyText();
    // The wording of the reason is left open; there only has to be one after the prefix. A failure
    // prints just the first 300 characters, as the message may be very long.
    QVERIFY2(shown.startsWith(prefix) && shown.size() > prefix.size(), qPrintable(shown.left(300)));
    QCOMPARE(host.list->SearchEdit->text(), typed);  // the text typed is kept
}

QTEST_MAIN(TestPagedList)
#include "tst_pagedlist.moc"
