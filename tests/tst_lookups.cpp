// The lookup frames in a small host window, against the protocol test server.
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/AA_BaseEdit1.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/Clt_ShowBillInfo.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Drives the one-column and two-column lookup frames, and the batch run with its failure dialog,
// through real widget events against a local protocol server. A lookup test builds a Host, calls
// ShowLookup on one of its frames, waits until the load is over, then checks both the request the
// server recorded and what a pick wrote into the host's boxes or line grid. The login lives in the
// global Session(), so rights must be set before the action that reads them. The server's faults
// and recorded requests are shared by the whole class and are reset before a test function runs.
const QString kLoad = QStringLiteral("AA_GetPackData/");

// A body that is not valid JSON yields an empty object here. Its values then read as an empty
// string or 0, so a bad request shows up as a failed comparison and not as a crash.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// A host window: header boxes, a line grid and the hidden panels of both frames.
struct Host {
    // The window is declared first and so is destroyed last. It owns the boxes, the grid and the
    // panels through Qt parentage, which is why the raw pointers below are not deleted by hand.
    QWidget window;
    QLineEdit *box = new QLineEdit(&window);
    QLineEdit *contact = new QLineEdit(&window);
    QLineEdit *phone = new QLineEdit(&window);
    QLineEdit *address = new QLineEdit(&window);
    QLineEdit *department = new QLineEdit(&window);
    // Stays out of the layout and carries only a tag: the product lookups pass it as
    // contactOrKind, and the frame reads the line kind from it.
    QWidget *kind = new QWidget(&window);
    // A plain member, not a child of the window, so it is destroyed before the grid that displays
    // it.
    MemTable lines;
    GridView *grid = new GridView(&window);
    QWidget *PL_OneQuery = new QWidget(&window);
    QWidget *PL_TwoQuery = new QWidget(&window);
    // Initialisers run in declaration order, so both panels have to be declared above the frames
    // that take them as parents.
    TFrm_AA_OneQuery *one = new TFrm_AA_OneQuery(PL_OneQuery);
    TFrm_AA_TwoQuery *two = new TFrm_AA_TwoQuery(PL_TwoQuery);

    explicit Host(const QStringList &lineFields)
    {
        auto *l = new QVBoxLayout(&window);
        // The casts give the braced list a single element type. Without them the loop could not
        // deduce one from a mix of QLineEdit and GridView pointers.
        for (QWidget *w : {static_cast<QWidget *>(box), static_cast<QWidget *>(contact), static_cast<QWidget *>(phone),
                           static_cast<QWidget *>(address), static_cast<QWidget *>(department),
                           static_cast<QWidget *>(grid)})
            l->addWidget(w);
        for (const QString &f : lineFields) {
            // The field type follows from the name alone: unitid, companyid and typeflag become
            // Int32, while by_unit, brand_name and also price become WideText. A new integer field
            // whose name does not end in id needs its own case here, or the toInt checks on it
            // would read a text column.
            lines.addField(f, f.endsWith(QStringLiteral("id")) || f == QStringLiteral("typeflag") ? FieldKind::Int32
                                                                                                  : FieldKind::WideText);
            GridColumn c;
            c.fieldName = f;
            grid->addColumn(c);
        }
        lines.open();
        grid->setDataTable(&lines);
        grid->setEditable(true);
        (new QVBoxLayout(PL_OneQuery))->addWidget(one);
        (new QVBoxLayout(PL_TwoQuery))->addWidget(two);
        // The hidden panels of a host sit outside its layout.
        PL_OneQuery->setGeometry(0, 300, 300, 260);
        // The panels start 300 wide, so the widths of 400 and 600 checked in the tests can only
        // come from ShowLookup resizing the panel.
        PL_TwoQuery->setGeometry(0, 300, 300, 260);
        window.resize(800, 600);
        window.show();
        // The events sent later need a window that is really on screen, since cell positions and
        // painting depend on a finished layout. QVERIFY returns on failure, which a constructor
        // permits because it has no result.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // The grid outlives the table, because members are destroyed before the window deletes its
    // children. Detaching first keeps the grid from reaching into a table that is gone.
    ~Host() { grid->setDataTable(nullptr); }
};

// A load starts synchronously with the action that needs it; it is over when its answer is shown.
bool waitLoaded(TLookupFrame *frame)
{
    // Spins the event loop for up to 10 seconds, so answers can be delivered meanwhile. It returns
    // false on a timeout, and the callers wrap it in QVERIFY to stop there.
    return QTest::qWaitFor([&] { return !frame->isLoadRunning(); }, 10000);
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot named after a test with
// _data added fills that test's table, and the test then runs once per row. init and cleanup
// surround each run, so rows do not share recorded requests or faults.
class TestLookups : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

    // Overwrites the global session that the frames and the server calls read. A test that changes
    // the login halfway affects what follows at once, including frames that are already open.
    void loginAs(int staffId, const QString &role, const QString &rights, int department)
    {
        SessionSettings &s = Session();
        s.ServerBaseUrl = m_server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = staffId;
        s.RightName = role;
        s.RightDetail = rights;
        s.DepartmentId = department;
    }

private slots:
    void init()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        // The default login is an administrator without detailed rights, for whom the lookups add
        // no department or staff condition. Tests about scope or missing rights log in again as an
        // operator.
        loginAs(1, QStringLiteral("管理员权限"), QString(), 2);
        m_server->clearFaults();
        // lastRequest and waitForRequests look at everything recorded since this call, so counts
        // such as waitForRequests(2) start from zero in every run.
        m_server->clearRequests();
    }
    // A worker still running could deliver its answer or use up a fault during the next test, so
    // the run ends only when all of them have finished.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void oneColumnSearchAndPick();
    void oneColumnPickWithMouseAndClear();
    void oneColumnDocumentTypesAndAdd();
    void oneColumnDepartmentScope();
    void oneColumnGridUnit();
    void newestAnswerOnly();
    void keysWhileLoading_data();
    void keysWhileLoading();
    void failedLoadAndClosedFrame();
    void companyPick_data();
    void companyPick();
    void companySearchQuoted();
    void staffScope();
    void gridCompanyAndProduct();
    void productCellLook_data();
    void productCellLook();
    void productCellsPainted();
    void addButtons();
    void batchRun_data();
    void batchRun();
    void batchDialog();
};

void TestLookups::oneColumnSearchAndPick()
{
    Host host({});
    // A tag already on the box is the id of its present value. ShowLookup must take it over as
    // PickedId before any answer arrives, so 7 is checked ahead of waitLoaded.
    SetEditTag(host.box, 7);
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box, .table = QStringLiteral("aa_store"),
        .key = QStringLiteral("storeid"), .fields = QStringLiteral("*")});
    // Lives until the end of the function and checks the model's signals and indexes on every
    // reload below, not just on the first one.
    QAbstractItemModelTester tester(host.one->cxGDBTV_Q->tableView()->model());
    QCOMPARE(host.one->PickedId, 7);
    QCOMPARE(host.PL_OneQuery->width(), 400);
    QVERIFY(waitLoaded(host.one));
    QJsonObject b = body(m_server->lastRequest(kLoad));
    QCOMPARE(b.value("flag").toInt(), 1);
    // The frame adds the alias a to the table name, because the conditions it builds refer to
    // columns as a.name or a.useflag.
    QCOMPARE(b.value("tablename").toString(), QStringLiteral("aa_store a"));
    QCOMPARE(b.value("fldname").toString(), QStringLiteral("*"));
    QCOMPARE(b.value("sort").toString(), QStringLiteral("storeid asc"));
    QCOMPARE(b.value("curpage").toInt(), 1);
    QCOMPARE(b.value("condition").toString(), QStringLiteral(" 1=1 and a.useflag=0"));
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 2);
    QCOMPARE(host.one->Spec->Caption, QStringLiteral("存放仓库"));

    // A quote in the search text is doubled in both like clauses.
    host.one->Edit1->setFocus();
    typeText(host.one->Edit1, QStringLiteral("仓'"));
    QVERIFY(waitLoaded(host.one));
    // One load per keystroke; their requests may reach the server in any order.
    QStringList conditions;
    for (const TestServer::Request &r : m_server->requests(kLoad))
        conditions << body(r).value("condition").toString();
    QVERIFY(conditions.contains(QStringLiteral(" (a.name like '%仓''%' or a.namecode like '%仓''%') and a.useflag=0")));
    // No store name contains the quote, so the list is empty. Backspace leaves 仓, which both
    // stores match.
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 0);
    QTest::keyClick(host.one->Edit1, Qt::Key_Backspace);
    QVERIFY(waitLoaded(host.one));
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 2);

    // Down moves to the second row, Enter picks it.
    QTest::keyClick(host.one->Edit1, Qt::Key_Down);
    // With two rows the current row goes 0, 1, 1, 0, 1: the second Down stays on the last row. A
    // list that wrapped round would end on row 0 and pick the main store instead.
    QTest::keyClick(host.one->Edit1, Qt::Key_Down);
    QTest::keyClick(host.one->Edit1, Qt::Key_Up);
    QTest::keyClick(host.one->Edit1, Qt::Key_Down);
    // The arrow keys move the row of the list while the focus stays in the search box, and they
    // must leave the typed text alone.
    QCOMPARE(host.one->Edit1->text(), QStringLiteral("仓"));
    QTest::keyClick(host.one->Edit1, Qt::Key_Return);
    QCOMPARE(host.box->text(), QStringLiteral("分仓库"));
    QCOMPARE(EditTag(host.box), 2);

    // Emptying the search reloads with " 1=1".
    host.one->Edit1->setText(QStringLiteral("x"));
    QVERIFY(waitLoaded(host.one));
    // A double click in the search box empties it, and that change of text starts a load like
    // typing does.
    QTest::mouseDClick(host.one->Edit1, Qt::LeftButton);
    QVERIFY(waitLoaded(host.one));
    QCOMPARE(host.one->Edit1->text(), QString());
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(), QStringLiteral(" 1=1 and a.useflag=0"));
}

void TestLookups::oneColumnPickWithMouseAndClear()
{
    Host host({});
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box, .table = QStringLiteral("aa_brand"),
        .key = QStringLiteral("brandid"), .fields = QStringLiteral("*")});
    QVERIFY(waitLoaded(host.one));
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 2);  // the disabled brand is left out
    QTableView *view = host.one->cxGDBTV_Q->tableView();
    // visualRect gives viewport coordinates, so the mouse events have to be sent to the viewport
    // and not to the view itself.
    const QRect cell = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(host.box->text(), QStringLiteral("小米"));
    QCOMPARE(EditTag(host.box), 2);

    // Enter in the grid picks too.
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box, .table = QStringLiteral("aa_brand"),
        .key = QStringLiteral("brandid"), .fields = QStringLiteral("*")});
    // The id comes back from the tag that the first pick left on the box. The reopened list still
    // starts on its first row, so Enter below picks 华为 with id 1 and not the earlier choice.
    QCOMPARE(host.one->PickedId, 2);
    QVERIFY(waitLoaded(host.one));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(host.box->text(), QStringLiteral("华为"));
    QCOMPARE(EditTag(host.box), 1);

    // Clearing has to reset the text and the tag together. A tag left at 1 would keep the old
    // brand's id behind an empty box.
    QTest::mouseClick(host.one->SpBtClear, Qt::LeftButton);
    QCOMPARE(host.box->text(), QString());
    QCOMPARE(EditTag(host.box), 0);
}

void TestLookups::oneColumnDocumentTypesAndAdd()
{
    Host host({});
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box,
        .table = QStringLiteral("aa_inouttype"), .key = QStringLiteral("inouttypeid"), .fields = QStringLiteral("*"),
        .condition = QStringLiteral("typeflag=1")});
    QVERIFY(waitLoaded(host.one));
    // The host's own condition is appended unchanged after the search and useflag parts. It gets
    // no alias, so it must already be valid SQL for the queried table.
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(),
             QStringLiteral(" 1=1 and a.useflag=0 and typeflag=1"));
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 1);
    QCOMPARE(host.one->Spec->Caption, QStringLiteral("出库类型"));
    QVERIFY(host.one->SpBtAdd->isEnabled());

    // The add button opens the entry dialog with the typed text; the saved entry can be picked.
    typeText(host.one->Edit1, QStringLiteral("退货"));
    QVERIFY(waitLoaded(host.one));
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 0);
    bool done = false;
    // The handler is registered before the click, because the click returns only after the modal
    // dialog has closed. The flag done proves that the dialog really appeared, since the checks
    // inside the handler would otherwise be skipped unnoticed.
    onNextModal<TFrm_AA_BaseEdit1>(
        [](TFrm_AA_BaseEdit1 *d) {
            QVERIFY(QTest::qWaitFor([d] { return !d->isBusy(); }, 10000));
            QCOMPARE(d->windowTitle(), QStringLiteral("类型"));
            QCOMPARE(d->Edit1->text(), QStringLiteral("退货"));
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        },
        &done);
    QTest::mouseClick(host.one->SpBtAdd, Qt::LeftButton);
    QVERIFY(done);
    const QJsonObject insert = body(m_server->lastRequest(QStringLiteral("AA_Insert1/")));
    // The dialog derives TH, the pinyin initials of 退货, from the name alone. The lookup's
    // typeflag=1 has to reach the insert and its condition, or the new entry would not match the
    // filter of the list that asked for it.
    QCOMPARE(insert.value("fldcontent").toString(), QStringLiteral("'退货','TH',1,0,0"));
    QCOMPARE(insert.value("condition").toString(), QStringLiteral("name='退货' and typeflag=1"));
    // Nothing waits between the click and this check, so the list must already show the saved
    // entry when the click returns. Enter can then pick it without another search.
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 1);
    QTest::keyClick(host.one->Edit1, Qt::Key_Return);
    QCOMPARE(host.box->text(), QStringLiteral("退货"));
    // The server assigns the new id, so only a lower bound is checked.
    QVERIFY(EditTag(host.box) > 5);
}

void TestLookups::oneColumnDepartmentScope()
{
    loginAs(2, QStringLiteral("操作员"), QStringLiteral("0103902"), 1);
    Host host({});
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box,
        .table = QStringLiteral("aa_department"), .key = QStringLiteral("departmentid"),
        .fields = QStringLiteral("*")});
    QVERIFY(waitLoaded(host.one));
    // The department 1 given to loginAs turns up as an extra condition, which narrows the list to
    // the operator's own department.
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(),
             QStringLiteral(" 1=1 and a.useflag=0 and departmentid=1"));
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 1);
    // Spec is optional and stays empty for a table without dictionary details. Code that reads
    // Spec->Caption must check it first.
    QVERIFY(!host.one->Spec.has_value());
    QVERIFY(!host.one->SpBtAdd->isEnabled());  // no department editor yet
}

void TestLookups::oneColumnGridUnit()
{
    Host host({QStringLiteral("by_unit"), QStringLiteral("brand_name"), QStringLiteral("unitid")});
    host.one->ShowLookup({.hostDataSet = &host.lines, .hostGrid = host.grid, .hostView = host.grid,
        .displayField = QStringLiteral("by_unit"), .dropPanel = host.PL_OneQuery, .table = QStringLiteral("aa_unit"),
        .key = QStringLiteral("unitid"), .fields = QStringLiteral("*")});
    QVERIFY(host.one->SpBtClear->isHidden());
    QVERIFY(host.one->SpBtAdd->isHidden());
    QVERIFY(waitLoaded(host.one));
    QTest::keyClick(host.one->Edit1, Qt::Key_Down);
    QTest::keyClick(host.one->Edit1, Qt::Key_Return);
    // The table had no lines, so the pick had to add one before writing the name and the id into
    // it.
    QCOMPARE(host.lines.rowCount(), 1);
    QCOMPARE(host.lines.text(0, 0), QStringLiteral("箱"));
    QCOMPARE(host.lines.toInt(0, 2), 2);
    // The editor moves to the next column.
    QCOMPARE(host.grid->tableView()->currentIndex().column(), 1);

    // A brand writes only its name; the next lookup on a header box shows both buttons again.
    host.one->ShowLookup({.hostDataSet = &host.lines, .hostGrid = host.grid, .hostView = host.grid,
        .displayField = QStringLiteral("brand_name"), .dropPanel = host.PL_OneQuery,
        .table = QStringLiteral("aa_brand"), .key = QStringLiteral("brandid"), .fields = QStringLiteral("*")});
    QVERIFY(!host.one->SpBtClear->isHidden());
    QVERIFY(waitLoaded(host.one));
    QTest::keyClick(host.one->Edit1, Qt::Key_Return);
    QCOMPARE(host.lines.text(0, 1), QStringLiteral("华为"));
    // The lines have no brandid column, so the pick writes the name alone. The unit id 2 from the
    // first lookup must survive it.
    QCOMPARE(host.lines.toInt(0, 2), 2);

    // Clear empties the display field (and the id, when the table has one).
    host.one->ShowLookup({.hostDataSet = &host.lines, .hostGrid = host.grid, .hostView = host.grid,
        .displayField = QStringLiteral("by_unit"), .dropPanel = host.PL_OneQuery, .table = QStringLiteral("aa_store"),
        .key = QStringLiteral("unitid"), .fields = QStringLiteral("*")});
    QVERIFY(waitLoaded(host.one));
    QTest::mouseClick(host.one->SpBtClear, Qt::LeftButton);
    host.lines.post();
    QCOMPARE(host.lines.text(0, 0), QString());
    QCOMPARE(host.lines.toInt(0, 2), 0);
}

void TestLookups::newestAnswerOnly()
{
    Host host({});
    QSignalSpy spy(host.one, &TLookupFrame::loaded);
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box, .table = QStringLiteral("aa_store"),
        .key = QStringLiteral("storeid"), .fields = QStringLiteral("*")});
    QVERIFY(waitLoaded(host.one));

    // The first search is answered late; the second at once. Only the second may show.
    TestServer::Fault slow = TestServer::Fault::delay(1500);
    // The delay applies to a single load. It is set after the first list has arrived, so it falls
    // on the search for 分 and not on the one for 主.
    slow.times = 1;
    m_server->setFault(kLoad, slow);
    host.one->Edit1->setText(QStringLiteral("分"));
    // Request 1 was the opening load and request 2 is the search for 分. Waiting for it makes sure
    // that the slow answer belongs to the old text before the new text is set.
    QVERIFY(m_server->waitForRequests(2));
    QVERIFY(!host.one->Edit1->isReadOnly());  // the search box stays writable while a load runs
    host.one->Edit1->setText(QStringLiteral("主"));
    QVERIFY(waitLoaded(host.one));
    // waitLoaded ends with the answer for 主, while the delayed one may still be on its way.
    // Waiting for the workers lets it arrive, so the checks below would notice if it replaced the
    // list.
    QVERIFY(waitForWorkers(10000));
    // One signal for the opening load and one for 主: the overtaken search must not report itself
    // as loaded.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(host.one->cxGDBTV_Q->rowCount(), 1);
    QCOMPARE(host.one->cxGDBTV_Q->cellText(0, 0), QStringLiteral("主仓库"));
}

void TestLookups::keysWhileLoading_data()
{
    QTest::addColumn<QString>("before");  // search text whose answer is shown first
    QTest::addColumn<QString>("typed");   // then this text, answered only after the keys
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("picked");
    // The full list shown before starts with 华为, so an Enter acting on it would pick the wrong
    // brand. The list for 米 holds 小米.
    QTest::newRow("enter right after typing") << QString() << QStringLiteral("米") << QList<int>{Qt::Key_Return}
                                              << QStringLiteral("小米");
    // The old list for 华 has one row, where Down cannot move and Enter would give 华为. In the full
    // list Down reaches the second row, 小米.
    QTest::newRow("down and enter right after clearing")
        << QStringLiteral("华") << QString() << QList<int>{Qt::Key_Down, Qt::Key_Return} << QStringLiteral("小米");
    // Up on the first row stays there, so 华为 is picked; wrapping round would give 小米. This row
    // also uses the keypad Enter, which Qt reports as a key of its own.
    QTest::newRow("up at the top") << QStringLiteral("米") << QString() << QList<int>{Qt::Key_Up, Qt::Key_Enter}
                                   << QStringLiteral("华为");
}

void TestLookups::keysWhileLoading()
{
    // A scanner or a fast operator types the text and Enter before the answer is in: the keys act
    // on the list of the text, not on the one shown before.
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QList<int>, keys);
    QFETCH(QString, picked);
    Host host({});
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box, .table = QStringLiteral("aa_brand"),
        .key = QStringLiteral("brandid"), .fields = QStringLiteral("*")});
    QVERIFY(waitLoaded(host.one));
    if (!before.isEmpty()) {
        host.one->Edit1->setText(before);
        QVERIFY(waitLoaded(host.one));
    }
    // Set only after the earlier lists are in, and for one load, so exactly the answer to the
    // typed text is kept back.
    TestServer::Fault hold = TestServer::Fault::held();
    hold.times = 1;
    m_server->setFault(kLoad, hold);
    // Releases the held answer even when a check below returns early. It is declared after the
    // host and so runs before the host is destroyed.
    const auto release = qScopeGuard([this] { m_server->releaseHeld(); });
    host.one->Edit1->setFocus();
    // setText changes the text in one step and so starts a single load. Typing key by key would
    // start several, and only the first of them would be held.
    host.one->Edit1->setText(typed);
    // The keys may be sent only once the request has reached the server, so that they certainly
    // fall into the time of loading.
    QVERIFY(m_server->waitForHeld(1));
    for (int key : keys)
        QTest::keyClick(host.one->Edit1, Qt::Key(key));
    QCOMPARE(host.box->text(), QString());  // nothing picked from the old list
    m_server->releaseHeld();
    QVERIFY(waitLoaded(host.one));
    QCOMPARE(host.box->text(), picked);
    // The remembered pick and the box must agree, although the pick was carried out later than the
    // key press.
    QCOMPARE(host.box->text(), host.one->PickedText);
}

void TestLookups::failedLoadAndClosedFrame()
{
    // A server that drops the load: an empty list that says the load failed, the frame usable, no
    // message box; a pick clears the box.
    auto host = std::make_unique<Host>(QStringList{});
    host->box->setText(QStringLiteral("主仓库"));
    SetEditTag(host->box, 1);
    // No limit is set on this fault, so it stays in force until clearFaults below.
    m_server->setFault(kLoad, TestServer::Fault::drop());
    MsgBoxCatcher boxes;
    host->one->ShowLookup({.dropPanel = host->PL_OneQuery, .targetEdit = host->box, .table = QStringLiteral("aa_store"),
        .key = QStringLiteral("storeid"), .fields = QStringLiteral("*")});
    QVERIFY(waitLoaded(host->one));
    QCOMPARE(host->one->cxGDBTV_Q->rowCount(), 0);
    QVERIFY(host->one->cxGDBTV_Q->emptyText().startsWith(QStringLiteral("提示：数据加载失败！原因：")));
    QVERIFY(!host->one->Edit1->isReadOnly());
    QVERIFY(host->one->AID_PopData->isHidden());
    QTest::keyClick(host->one->Edit1, Qt::Key_Return);
    QCOMPARE(host->box->text(), QString());
    QCOMPARE(EditTag(host->box), 0);
    QCOMPARE(boxes.count(), 0);

    // The host closes while a load runs and a pick waits for it: nothing is touched afterwards.
    m_server->clearFaults();
    TestServer::Fault hold = TestServer::Fault::held();
    hold.times = 1;
    m_server->setFault(kLoad, hold);
    const auto release = qScopeGuard([this] { m_server->releaseHeld(); });
    host->one->Edit1->setText(QStringLiteral("仓"));
    QVERIFY(m_server->waitForHeld(1));
    QTest::keyClick(host->one->Edit1, Qt::Key_Return);
    // Destroys the frame while its request is held and its Enter is still waiting. The answer
    // released next finds no frame, and it must neither touch the deleted widgets nor open a
    // message box.
    host.reset();
    m_server->releaseHeld();
    QVERIFY(waitForWorkers(10000));
    QCOMPARE(boxes.count(), 0);
}

void TestLookups::companyPick_data()
{
    QTest::addColumn<QString>("hostCondition");
    // Number of Down presses before Enter: 1 takes the second customer, 0 the first supplier.
    QTest::addColumn<int>("down");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("customer");
    QTest::newRow("customer") << "c_flag=1" << 1 << "上海东方电子" << 2 << true;
    QTest::newRow("supplier") << "p_flag=1" << 0 << "天津原料供应" << 3 << false;
}

void TestLookups::companyPick()
{
    QFETCH(QString, hostCondition);
    QFETCH(int, down);
    QFETCH(QString, name);
    QFETCH(int, id);
    QFETCH(bool, customer);
    // All companies get 4 on the customer side and 7 on the supplier side, so the expected price
    // choices do not depend on which company is picked.
    QVERIFY(m_server->exec(1, QStringLiteral("UPDATE aa_company SET c_useprice=4, p_useprice=7")));
    Host host({});
    // Starts with a discount of 0.5, customer choice 0 and supplier choice 1. None of these equals
    // a picked value, so a field left untouched can be told from one that was written. A customer
    // pick gives 0.95, 4 and 1, a supplier pick 1.0, 0 and 7.
    host.two->Company = CompanyContext{0.5, 0, 1};
    host.two->ShowLookup({.dropPanel = host.PL_TwoQuery, .targetEdit = host.box, .table = QStringLiteral("aa_company"),
        .key = QStringLiteral("companyid"), .fields = QStringLiteral("*"), .condition = hostCondition},
        {.contactOrKind = host.contact, .phone = host.phone, .address = host.address});
    QCOMPARE(host.PL_TwoQuery->width(), 600);
    QCOMPARE(host.two->cxGDBTV_Q->columnCount(), 5);
    QVERIFY(waitLoaded(host.two));
    const QJsonObject b = body(m_server->lastRequest(kLoad));
    QCOMPARE(b.value("tablename").toString(), QStringLiteral("aa_company a"));
    QCOMPARE(b.value("sort").toString(), QStringLiteral("companyid asc"));
    QCOMPARE(b.value("condition").toString(), QStringLiteral(" 1=1 and a.useflag=0 and ") + hostCondition);
    for (int i = 0; i < down; ++i)
        QTest::keyClick(host.two->Edit1, Qt::Key_Down);
    QTest::keyClick(host.two->Edit1, Qt::Key_Return);
    QCOMPARE(host.box->text(), name);
    QCOMPARE(EditTag(host.box), id);
    QVERIFY(!host.contact->text().isEmpty());
    QVERIFY(!host.phone->text().isEmpty());
    QVERIFY(!host.address->text().isEmpty());
    // The pick gives the company's discount and the price choice of its side; the other side's stays.
    QCOMPARE(host.two->Company.customerPriceChoice, customer ? 4 : 0);
    QCOMPARE(host.two->Company.supplierPriceChoice, customer ? 1 : 7);
    QCOMPARE(host.two->Company.disc, customer ? 0.95 : 1.0);
}

void TestLookups::companySearchQuoted()
{
    Host host({});
    host.two->ShowLookup({.dropPanel = host.PL_TwoQuery, .targetEdit = host.box, .table = QStringLiteral("aa_company"),
        .key = QStringLiteral("companyid"), .fields = QStringLiteral("*"), .condition = QStringLiteral("c_flag=1")},
        {.contactOrKind = host.contact, .phone = host.phone, .address = host.address});
    QVERIFY(waitLoaded(host.two));
    // The company search covers name, name code, table code, contact, phone and address, and the
    // quote must be doubled in all six clauses. The outer brackets keep the or parts together, so
    // that useflag and c_flag apply to every one of them.
    host.two->Edit1->setText(QStringLiteral("o'k"));
    QVERIFY(waitLoaded(host.two));
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(),
             QStringLiteral(" ((a.name like '%o''k%' or a.namecode like '%o''k%') or a.tablecode like '%o''k%' or"
                            " a.linkman like '%o''k%' or a.phone like '%o''k%' or a.adr like '%o''k%')"
                            " and a.useflag=0 and c_flag=1"));
    // An empty list picks nothing: the box is cleared.
    host.box->setText(QStringLiteral("old"));
    SetEditTag(host.box, 9);
    QTest::keyClick(host.two->Edit1, Qt::Key_Return);
    QCOMPARE(host.box->text(), QString());
    QCOMPARE(EditTag(host.box), 0);

    // Called directly, without a frame or a server. The text is compared exactly, so even the
    // double spaces between clauses count, and the goods list searches other columns than the
    // company list.
    QCOMPARE(TwoQuerySearchCondition(QStringLiteral("v_aa_goodslist"), QStringLiteral("S")),
             QStringLiteral(" (a.tablecode like '%S%' or  (a.name like '%S%' or a.namecode like '%S%') or"
                            " a.goodsmodal like '%S%'  or a.providerno like '%S%' or a.barcode like '%S%' or"
                            " a.remark like '%S%')"));
    QCOMPARE(TwoQuerySearchCondition(QStringLiteral("v_aa_stafflist"), QString()), QStringLiteral(" 1=1"));
}

void TestLookups::staffScope()
{
    loginAs(2, QStringLiteral("操作员"), QStringLiteral("0103902,0104002"), 1);
    Host host({});
    // The text of the department box becomes part of the SQL, so its quote has to be doubled just
    // like one in the search text. Staff without a department stay in the list through the is null
    // part.
    host.department->setText(QStringLiteral("销'售部"));
    host.two->ShowLookup({.dropPanel = host.PL_TwoQuery, .targetEdit = host.box,
        .table = QStringLiteral("v_aa_stafflist"), .key = QStringLiteral("staffid"),
        .fields = QStringLiteral("staffid,tablecode,name,namecode,by_department"),
        .condition = QStringLiteral("ywy_flag=1")}, {.department = host.department});
    QCOMPARE(host.PL_TwoQuery->width(), 400);
    QVERIFY(waitLoaded(host.two));
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(),
             QStringLiteral(" 1=1 and a.useflag=0 and ywy_flag=1 and departmentid=1 and staffid=2"
                            " and (a.by_department='销''售部' or a.departmentid is null)"));

    // A keeper lookup gets the department scope only; a pick of a salesperson fills the department box.
    host.department->setText(QStringLiteral("销售部"));
    host.two->ShowLookup({.dropPanel = host.PL_TwoQuery, .targetEdit = host.box,
        .table = QStringLiteral("v_aa_stafflist"), .key = QStringLiteral("staffid"),
        .fields = QStringLiteral("staffid,tablecode,name,namecode,by_department"),
        .condition = QStringLiteral("zg_flag=1")}, {.department = host.department});
    QVERIFY(waitLoaded(host.two));
    QCOMPARE(body(m_server->lastRequest(kLoad)).value("condition").toString(),
             QStringLiteral(" 1=1 and a.useflag=0 and zg_flag=1 and departmentid=1"));

    loginAs(1, QStringLiteral("管理员权限"), QString(), 2);
    // Emptied so that it does not filter the list, and so that the 销售部 checked at the end can only
    // have been written by the pick.
    host.department->clear();
    host.two->ShowLookup({.dropPanel = host.PL_TwoQuery, .targetEdit = host.box,
        .table = QStringLiteral("v_aa_stafflist"), .key = QStringLiteral("staffid"),
        .fields = QStringLiteral("staffid,tablecode,name,namecode,by_department"),
        .condition = QStringLiteral("ywy_flag=1")}, {.department = host.department});
    QVERIFY(waitLoaded(host.two));
    QTest::keyClick(host.two->Edit1, Qt::Key_Return);
    QCOMPARE(host.box->text(), QStringLiteral("张三"));
    QCOMPARE(EditTag(host.box), 2);
    QCOMPARE(host.department->text(), QStringLiteral("销售部"));
}

void TestLookups::gridCompanyAndProduct()
{
    Host host({QStringLiteral("by_companyname"), QStringLiteral("price"), QStringLiteral("companyid"),
               QStringLiteral("typeflag")});
    host.two->ShowLookup({.hostDataSet = &host.lines, .hostGrid = host.grid, .hostView = host.grid,
        .displayField = QStringLiteral("by_companyname"), .dropPanel = host.PL_TwoQuery,
        .table = QStringLiteral("aa_company"), .key = QStringLiteral("companyid"),
        .fields = QStringLiteral("companyid,tablecode,name,linkman,phone,adr,disc,c_useprice,p_useprice"),
        .condition = QStringLiteral("c_flag=1")});
    QVERIFY(host.two->SpBtClear->isHidden());
    QVERIFY(waitLoaded(host.two));
    QTest::keyClick(host.two->Edit1, Qt::Key_Down);
    QTest::keyClick(host.two->Edit1, Qt::Key_Return);
    QCOMPARE(host.lines.rowCount(), 1);
    QCOMPARE(host.lines.text(0, 0), QStringLiteral("上海东方电子"));
    QCOMPARE(host.lines.toInt(0, 2), 2);
    // The lookup asked for customers with c_flag=1, and the pick records typeflag 1 on the line
    // along with the name and the id.
    QCOMPARE(host.lines.toInt(0, 3), 1);
    QCOMPARE(host.grid->tableView()->currentIndex().column(), 1);

    // Products: the columns follow the line kind; the line is filled by the registered rule.
    host.kind->setProperty("Tag", 1);
    SetEditTag(host.kind, 1);
    // Starts at -1 because 0 is a real row: the final check can then tell a pick of the first
    // product from a rule that was never called.
    int filled = -1;
    // The frame knows nothing about the line's fields. It passes the product table and the picked
    // row to the registered rule, which writes the line through WriteGoodsLine.
    SetGoodsLineFiller([&](TFrm_AA_TwoQuery &frame, const MemTable &products, int row) {
        filled = row;
        const QVariant code = products.value(row, QStringLiteral("tablecode"));
        frame.WriteGoodsLine([&](MemTable &line) {
            line.setFieldValue(QStringLiteral("by_companyname"), code);
            return true;
        });
    });
    host.two->ShowLookup({.hostDataSet = &host.lines, .hostGrid = host.grid, .hostView = host.grid,
        .displayField = QStringLiteral("by_companyname"), .dropPanel = host.PL_TwoQuery,
        .table = QStringLiteral("v_aa_goodslist"), .key = QStringLiteral("goodsid"), .fields = QStringLiteral("*")},
        {.contactOrKind = host.kind});
    // Checked before the answer arrives, so the columns must be set up by ShowLookup itself from
    // the tag of the kind widget.
    QCOMPARE(host.two->cxGDBTV_Q->column(4).caption, QStringLiteral("单价"));
    QCOMPARE(host.two->cxGDBTV_Q->column(4).fieldName, QStringLiteral("price"));
    QVERIFY(waitLoaded(host.two));
    QCOMPARE(host.two->cxGDBTV_Q->rowCount(), 4);  // the demo's three products and its material
    QTest::keyClick(host.two->Edit1, Qt::Key_Return);
    QCOMPARE(filled, 0);
    QCOMPARE(host.two->LineKind, 1);
    QCOMPARE(host.lines.text(0, 0), QStringLiteral("P0001"));
    // The registration is global and the lambda refers to the local variable filled, so it is
    // replaced by an empty one before the function ends.
    SetGoodsLineFiller({});
}

void TestLookups::productCellLook_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("drawn");  // drawn with a look of its own
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<bool>("bold");
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    // Stock takes CellColour1, the two price fields CellColour2, both in bold, while a value of 0
    // is grey and not bold. A negative stock counts as a value and is drawn like a positive one.
    QTest::newRow("stock") << "stock" << "12.5" << true << qRgb(0, 0, 255) << true;
    QTest::newRow("stock none") << "stock" << "0" << true << grey << false;
    QTest::newRow("negative stock") << "stock" << "-3" << true << qRgb(0, 0, 255) << true;
    QTest::newRow("price") << "price" << "899" << true << qRgb(255, 53, 154) << true;
    QTest::newRow("cost price") << "costprice" << "700" << true << qRgb(255, 53, 154) << true;
    QTest::newRow("cost price none") << "costprice" << "0" << true << grey << false;
    QTest::newRow("name") << "name" << "0" << false << QRgb(0) << false;
    // The field name has to match in full: price2 gets no look of its own although it begins with
    // price.
    QTest::newRow("price2") << "price2" << "5" << false << QRgb(0) << false;
}

void TestLookups::productCellLook()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, drawn);
    QFETCH(QRgb, colour);
    QFETCH(bool, bold);
    Session().CellColour1 = 0xFF0000;
    // The session colours keep red in the lowest byte, the reverse of QRgb. 0x9A35FF therefore
    // means red 0xFF, green 0x35 and blue 0x9A, which is the qRgb(255, 53, 154) of the table, and
    // 0xFF0000 is pure blue.
    Session().CellColour2 = 0x9A35FF;
    CellLook look;
    QCOMPARE(TwoQueryCellLook(field, value, look), drawn);
    if (!drawn)
        return;
    QCOMPARE(look.text.rgb(), colour);
    QCOMPARE(look.bold, bold);
}

void TestLookups::productCellsPainted()
{
    // The product list draws stock in CellColour1 and a stock of 0 in grey.
    QVERIFY(m_server->exec(1, QStringLiteral("UPDATE aa_partstore SET stock=0 WHERE goodsid=3")));
    Session().CellColour1 = 0xFF0000;  // blue
    Host host({QStringLiteral("tablecode")});
    SetEditTag(host.kind, 0);
    host.two->ShowLookup({.hostDataSet = &host.lines, .hostGrid = host.grid, .hostView = host.grid,
        .displayField = QStringLiteral("tablecode"), .dropPanel = host.PL_TwoQuery,
        .table = QStringLiteral("v_aa_goodslist"), .key = QStringLiteral("goodsid"), .fields = QStringLiteral("*")},
        {.contactOrKind = host.kind});
    QVERIFY(waitLoaded(host.two));
    QCOMPARE(host.two->cxGDBTV_Q->rowCount(), 4);  // the demo's three products and its material
    QTableView *view = host.two->cxGDBTV_Q->tableView();
    const int stock = host.two->cxGDBTV_Q->columnOfField(QStringLiteral("stock"));
    QCOMPARE(stock, 5);
    const QImage image = view->viewport()->grab().toImage();
    // Counts the clearly blue pixels of a stock cell. Text drawn in (0, 0, 255) passes the limits,
    // the grey of 0x80 fails because its blue of 128 is not above 150, and a white background
    // fails on red and green.
    auto bluePixels = [&](int row) {
        const QRect cell = view->visualRect(view->model()->index(row, stock));
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // The grabbed image is larger than the viewport on a screen with a device pixel
                // ratio above 1. At a ratio of 2, the point x = 10 lies at pixel 20.
                const QColor c = image.pixelColor(x * image.width() / view->viewport()->width(),
                                                  y * image.height() / view->viewport()->height());
                n += c.blue() > 150 && c.red() < 90 && c.green() < 90;
            }
        return n;
    };
    // An invalid rectangle would make the loops above run zero times, and the count of 0 expected
    // for row 2 would pass without a single pixel being looked at.
    QVERIFY(view->visualRect(view->model()->index(2, stock)).isValid());
    // Row 0 is the selected row, whose highlight changes the colours, so the comparison uses rows
    // 1 and 2.
    QVERIFY(bluePixels(1) > 0);   // 50, not the selected row
    QCOMPARE(bluePixels(2), 0);   // 0: grey
}

void TestLookups::addButtons()
{
    // Editors of other subsystems: disabled until registered; rights are checked first.
    Host host({});
    host.two->ShowLookup({.dropPanel = host.PL_TwoQuery, .targetEdit = host.box, .table = QStringLiteral("aa_company"),
        .key = QStringLiteral("companyid"), .fields = QStringLiteral("*"), .condition = QStringLiteral("c_flag=1")},
        {.contactOrKind = host.contact, .phone = host.phone, .address = host.address});
    QVERIFY(!host.two->SpBtAdd->isEnabled());
    QString proposed;
    // The editor receives the text of the search box as the proposed name. The lambda writes to a
    // local variable, so the entry is removed again further down.
    SetLookupRecordEditor(QStringLiteral("aa_company"),
                          [&](QWidget *, GridView *, const QString &name) { proposed = name; });
    // Shown again so that the button reflects the new registration. This may overtake the first
    // load, whose answer is then ignored, so one waitLoaded is enough.
    host.two->ShowLookup({.dropPanel = host.PL_TwoQuery, .targetEdit = host.box, .table = QStringLiteral("aa_company"),
        .key = QStringLiteral("companyid"), .fields = QStringLiteral("*"), .condition = QStringLiteral("c_flag=1")},
        {.contactOrKind = host.contact, .phone = host.phone, .address = host.address});
    QVERIFY(host.two->SpBtAdd->isEnabled());
    QVERIFY(waitLoaded(host.two));
    host.two->Edit1->setText(QStringLiteral("新客户"));
    QVERIFY(waitLoaded(host.two));
    // The login changes while the frame is open with its button enabled. The message that follows
    // shows that the right is checked at the click and not when the lookup is opened.
    loginAs(2, QStringLiteral("操作员"), QStringLiteral("0101001"), 1);
    MsgBoxCatcher boxes;
    QTest::mouseClick(host.two->SpBtAdd, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->客户目录中添加【新增】权限！"));
    QVERIFY(proposed.isEmpty());
    loginAs(2, QStringLiteral("操作员"), QStringLiteral("0100603"), 1);
    QTest::mouseClick(host.two->SpBtAdd, Qt::LeftButton);
    QCOMPARE(proposed, QStringLiteral("新客户"));
    SetLookupRecordEditor(QStringLiteral("aa_company"), {});

    // The dictionary add of the one-column frame without the right.
    loginAs(2, QStringLiteral("操作员"), QStringLiteral("0101001"), 1);
    host.one->ShowLookup({.dropPanel = host.PL_OneQuery, .targetEdit = host.box, .table = QStringLiteral("aa_carea"),
        .key = QStringLiteral("careaid"), .fields = QStringLiteral("*")});
    QCOMPARE(host.one->Spec->Caption, QStringLiteral("客户区域"));
    QVERIFY(waitLoaded(host.one));
    QTest::mouseClick(host.one->SpBtAdd, Qt::LeftButton);
    // The catcher counts from its creation, so the second box overall is the first one from this
    // frame.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->系统字典中添加【新增】权限！"));
}

void TestLookups::batchRun_data()
{
    QTest::addColumn<QList<int>>("refused");   // row positions the server refuses
    QTest::addColumn<int>("throwsAt");         // position whose request throws, -1 none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("succeeded");
    QTest::newRow("all pass") << QList<int>{} << -1 << QString() << QList<int>{4, 3, 2, 1, 0};
    // Rows are worked from last to first, so the tries run 4, 3, 2, 1, 0 and the text begins with
    // row 5. The number shown is the position plus one: position 4 is reported as 序号5. A refusal
    // does not stop the run, so 3 and 1 still succeed.
    QTest::newRow("three of five fail")
        << QList<int>{0, 2, 4} << -1 << QStringLiteral("序号5：不行\r\n序号3：不行\r\n序号1：不行\r\n")
        << QList<int>{3, 1};
    // Position 4 is refused, 3 succeeds and 2 throws. The exception adds one line without a row
    // number and ends the run, so positions 1 and 0 are never tried.
    QTest::newRow("exception on the third handled")
        << QList<int>{4} << 2 << QStringLiteral("序号5：不行\r\n操作失败：断了！\r\n") << QList<int>{3};
}

void TestLookups::batchRun()
{
    QFETCH(QList<int>, refused);
    QFETCH(int, throwsAt);
    QFETCH(QString, text);
    QFETCH(QList<int>, succeeded);
    QList<BatchRow> rows;
    for (int i = 0; i < 5; ++i)
        rows.append({i, 100 + i});
    QList<int> tried, ok;
    // The first callback does the work and returns the reason for a refusal, where an empty string
    // means success. The second one is called only for rows that succeeded, in the order they were
    // worked.
    const QString result = RunBatch(
        rows,
        [&](const BatchRow &r) {
            tried.append(r.position);
            if (r.position == throwsAt)
                throw std::runtime_error("断了");
            return refused.contains(r.position) ? QStringLiteral("不行") : QString();
        },
        [&](const BatchRow &r) { ok.append(r.position); });
    QCOMPARE(result, text);
    QCOMPARE(ok, succeeded);
    // The row that threw must be the last one tried. The text alone would not reveal a later row
    // that was tried and passed.
    if (throwsAt >= 0)
        QCOMPARE(tried.last(), throwsAt);
}

void TestLookups::batchDialog()
{
    // Owned by a list window in a corner of the desktop; the dialog still sits in its middle.
    QWidget owner;
    // The centre of this window lies near (160, 100), far from the middle of an ordinary desktop,
    // so a dialog centred on its owner would fail the distance check.
    owner.setGeometry(0, 0, 320, 200);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    bool done = false;
    QPoint centre, middle;
    QWidget *parent = nullptr;
    // Positions and parent are read while the dialog is up and compared after it has closed.
    onNextModal<TFrm_Clt_ShowBillInfo>(
        [&](TFrm_Clt_ShowBillInfo *d) {
            centre = d->frameGeometry().center();
            middle = d->screen()->availableGeometry().center();
            parent = d->parentWidget();
            QCOMPARE(d->size(), QSize(444, 288));
            QCOMPARE(d->windowTitle(), QStringLiteral("提示"));
            // text() keeps the trailing line break of the message, while the memo shows the same
            // text without it.
            QCOMPARE(d->text(), QStringLiteral("序号2：删除失败！\r\n"));
            QCOMPARE(d->Memo1->toPlainText(), QStringLiteral("序号2：删除失败！"));
            QVERIFY(d->Memo1->isReadOnly());
            // The focus can arrive a little after the dialog has opened, so this check is repeated
            // for a while instead of being made once.
            QTRY_VERIFY(d->focusWidget() == d->BitBtn3);
            // Closes the dialog. ShowBatchFailures returns only after that, so without the key the
            // test would hang here.
            QTest::keyClick(d, Qt::Key_Escape);
        },
        &done);
    ShowBatchFailures(&owner, QStringLiteral("序号2：删除失败！\r\n"));
    QVERIFY(done);
    QCOMPARE(parent, &owner);
    // Two pixels are allowed for rounding, because the centre of a rectangle with an even width or
    // height falls between pixels.
    QVERIFY2((centre - middle).manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
    ShowBatchFailures(nullptr, QString());  // nothing to show: returns at once
}

// Supplies main with an application object and runs the class. The moc output is included below
// because Q_OBJECT stands in a source file, and it has to come after the class it describes.
QTEST_MAIN(TestLookups)
#include "tst_lookups.moc"
