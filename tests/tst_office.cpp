// Departments, internal notices and the notepad: their requests, and the lists and editors
// against the protocol test server.
#include "dialogdriver.h"
#include "listdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/XT_Welcome.h"
#include "staff/Clt_CallboardEdit1.h"
#include "staff/Clt_CallboardList.h"
#include "staff/Clt_CallboardQuery1.h"
#include "staff/Clt_DepartmentEdit1.h"
#include "staff/Clt_DepartmentList.h"
#include "staff/Clt_NoteEdit1.h"
#include "staff/Clt_NoteList.h"
#include "staff/datetimebox.h"
#include "staff/officerequests.h"
#include "staff/officewiring.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

// The one point in time the tests count from. It becomes the test server's clock in initTestCase
// and is also handed to the value builders, so expected texts can spell out '2024-03-15 10:00:00'.
// Tests that save through an editor compare around the stamps instead.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 0, 0));

QJsonObject body(const TestServer::Request &r)
{
    // A body that is not a JSON object gives an empty object here. Reading a key then gives an
    // empty text, so a malformed request fails the comparison that follows instead of crashing the
    // test.
    return QJsonDocument::fromJson(r.body).object();
}

// One stored row with text fields (and the integer flags given).
MemTable storedRow(const QList<QPair<const char *, QString>> &texts, const QList<QPair<const char *, int>> &flags = {})
{
    // The columns are declared first, texts before flags, and only then is the table opened and
    // its single row written between append() and post(). The update builders compare typed input
    // with this row.
    MemTable t;
    for (const auto &[f, v] : texts)
        t.addField(QLatin1String(f), FieldKind::WideText);
    for (const auto &[f, v] : flags)
        t.addField(QLatin1String(f), FieldKind::Int32);
    t.open();
    t.append();
    for (const auto &[f, v] : texts)
        t.setFieldValue(QString::fromLatin1(f), v);
    for (const auto &[f, v] : flags)
        t.setFieldValue(QString::fromLatin1(f), v);
    t.post();
    return t;
}

// The window's focus box (the offscreen platform may leave the application without an active window).
bool focused(QWidget *w)
{
    // QApplication::focusWidget() is null while no window is active, whereas each window remembers
    // its own focus child. Asking the window keeps the focus checks meaningful either way.
    return w->window()->focusWidget() == w;
}

// Waits until a save closed the editor.
bool closed(QWidget *e)
{
    // Visibility is the sign of success: a refused save leaves the editor open, so this runs into
    // its 15 seconds and returns false. The wait processes events, which lets the server's reply
    // arrive.
    return QTest::qWaitFor([e] { return !e->isVisible(); }, 15000);
}

// Gives the window the focus back after a message box (the offscreen platform does not).
bool activated(QWidget *w)
{
    w->activateWindow();
    // activateWindow() only asks for activation, so the result has to be waited for. The tests
    // call this between a message box and the next focus check or key press.
    return QTest::qWaitFor([w] { return w->isActiveWindow(); }, 5000);
}

// Closes a modal window a failed step left open, so the test ends instead of waiting.
struct CloseOnExit {
    // Not owned. The dialog has to outlive this object, which holds because the object is a local
    // of the steps run while the dialog is open.
    QDialog *dialog;
    ~CloseOnExit()
    {
        // A failing QVERIFY returns from the enclosing lambda only, which would leave the modal
        // loop running. The destructor runs on that early return too. A dialog that has already
        // closed is left alone.
        if (dialog->isVisible())
            dialog->reject();
    }
};

// Works for each editor type without a common parameter type. Both conditions are needed: the
// editor must have finished its own loading or saving, and no worker may still be about to deliver
// a result into its fields.
template <class E>
bool idle(E *e)
{
    return QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers(); }, 15000);
}

bool loaded(TOfficeList *l)
{
    // Not being busy does not prove that data arrived, so the master table must be open as well.
    // Row counts and row lookups are read only after this returned true.
    return QTest::qWaitFor([l] { return !l->isBusy() && l->FDM_Master1.isOpen(); }, 15000);
}

int viewRowOf(TOfficeList &list, const char *field, const QString &value)
{
    // Two row numberings are in play: rowWith() finds a row of the table, while selection and the
    // 序号 in messages use the position in the view. A value that is not found stays -1 and is not
    // passed to viewRow(). The grid's tableRow() goes the other way.
    const int r = rowWith(list.FDM_Master1, field, value);
    return r < 0 ? -1 : list.cxGDBTV_M->viewRow(r);
}

}  // namespace

// Runs the office windows and their request builders against one server whose database is shared
// by all tests, so inserted rows stay for the later ones. QtTest calls the slots in the order they
// are declared, and init() before each data row. Tests with an editor queue its steps with
// onNextModal, then click the button that opens it, and afterwards check the recorded requests,
// the list's table and the database. The login lives in the global Session().
class TestOffice : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

    bool login(int staffId, const char *password)
    {
        // The account is always 1, the same number that the database helpers exec() and scalar()
        // are given in these tests. Only the staff member changes, and with it the opid in the
        // requests.
        return LoginToTestServer(1, staffId, QString::fromLatin1(password));
    }

private slots:
    void initTestCase()
    {
        // When this fails, QtTest skips the test functions altogether. The address must be in the
        // session before the first login, because the login already talks to the server.
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        m_server->setNow(kNow);
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(login(1, "123"));
        RegisterOfficeWindows();
    }
    void init()
    {
        // notepadListsOwnAndOpenNotes leaves staff member 2 logged in, so the administrator is
        // restored before each test. The request log is cleared after the login, which keeps the
        // login's own traffic out of the counts.
        QVERIFY(login(1, "123"));
        m_server->clearRequests();
    }
    // Waits up to ten seconds for background work, so that a request from one test cannot show up
    // in the log of the next.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void departmentRequests_data();
    void departmentRequests();
    void departmentEditorSaves();
    void departmentFromLookup();
    void departmentListDeletes();
    void noticeRequests_data();
    void noticeRequests();
    void noticeLinks_data();
    void noticeLinks();
    void noticeListAuthorOnly();
    void noticeSaveAsNewThenClose();
    void noteRequests_data();
    void noteRequests();
    void notepadListsOwnAndOpenNotes();
    void newNoteFromEditor();
    void unknownSaveNamesTheRecord_data();
    void unknownSaveNamesTheRecord();
};

void TestOffice::departmentRequests_data()
{
    // Each row gives one input and four expected texts: the values of an insert, its duplicate
    // condition, the assignments of an update against the stored row, and the update's duplicate
    // condition. The sixth typed text is the stopped flag as "1" or "0".
    QTest::addColumn<QStringList>("typed");  // name, namecode, controller, billmark, remark, stopped
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("fldcontent");  // update of the stored 销售部 row
    QTest::addColumn<QString>("checkfld");
    // Stored are XSB and XS. Lower case xsb counts as a change, and an emptied mark is written as
    // billmark='' instead of being left out. The name is the same, so the update looks for
    // duplicates with departmentid<0, which no positive id meets.
    QTest::newRow("销售部") << QStringList{"销售部", "xsb", "", "", "", "0"} << "'销售部','xsb','','','',0"
                          << "name='销售部'" << "namecode='xsb',billmark=''" << "departmentid<0";
    QTest::newRow("only stopped") << QStringList{"销售部", "XSB", "", "XS", "", "1"} << "'销售部','XSB','','XS','',1"
                                  << "name='销售部'" << "useflag=1" << "departmentid<0";
    // No field differs, so the assignment list is empty and the record counts as unchanged. The
    // last column is not compared for this row.
    QTest::newRow("unchanged") << QStringList{"销售部", "XSB", "", "XS", "", "0"} << "'销售部','XSB','','XS','',0"
                               << "name='销售部'" << "" << "departmentid<0";
    // Single quotes are doubled in values, assignments and conditions alike: r' becomes 'r''' and
    // O'Neil部 becomes 'O''Neil部'. As the name changed, the duplicate condition of the update now
    // names it.
    QTest::newRow("quote") << QStringList{"O'Neil部", "XSB", "李'四", "XS", "r'", "0"}
                           << "'O''Neil部','XSB','李''四','XS','r''',0" << "name='O''Neil部'"
                           << "name='O''Neil部',controller='李''四',remark='r'''" << "name='O''Neil部'";
    // With everything changed, the assignments come in the same order as the insert's field list.
    QTest::newRow("all six") << QStringList{"市场部", "SCB", "王五", "SC", "新", "1"} << "'市场部','SCB','王五','SC','新',1"
                             << "name='市场部'"
                             << "name='市场部',namecode='SCB',controller='王五',billmark='SC',remark='新',useflag=1"
                             << "name='市场部'";
}

void TestOffice::departmentRequests()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, values);
    QFETCH(QString, condition);
    QFETCH(QString, fldcontent);
    QFETCH(QString, checkfld);
    // Filled by position, so the order of the typed texts has to follow the order of the members
    // in DepartmentInput.
    const DepartmentInput in{typed[0], typed[1], typed[2], typed[3], typed[4], typed[5] == QStringLiteral("1")};
    // An insert pairs field names with values by position. Changing this list without changing
    // DepartmentInsertValues would put texts into the wrong columns, so both are pinned here.
    QCOMPARE(QString::fromLatin1(kDepartmentFields), QStringLiteral("name,namecode,controller,billmark,remark,useflag"));
    QCOMPARE(DepartmentInsertValues(in), values);
    QCOMPARE(DepartmentDuplicateCondition(in), condition);
    const MemTable stored = storedRow({{"name", "销售部"}, {"namecode", "XSB"}, {"controller", ""}, {"billmark", "XS"}, {"remark", ""}},
                                      {{"useflag", 0}});
    const RecordUpdate u = BuildDepartmentUpdate(in, stored, 1);
    QCOMPARE(u.fldcontent, fldcontent);
    QCOMPARE(u.unchanged(), fldcontent.isEmpty());
    if (!u.unchanged()) {
        QCOMPARE(u.checkfld, checkfld);
        // The record's own id, 1 here, selects the row to write and is also sent as checkid beside
        // the duplicate condition.
        QCOMPARE(u.checkid, QStringLiteral("departmentid=1"));
        QCOMPARE(u.condition, QStringLiteral("departmentid=1"));
    }
}

void TestOffice::departmentEditorSaves()
{
    TFrm_Clt_DepartmentList list;
    list.show();
    QVERIFY(loaded(&list));
    // Stays attached to the grid's model for the rest of the test and reports a broken model rule,
    // such as a row inserted without the proper signals, as a test failure while rows are added
    // and edited.
    QAbstractItemModelTester tester(list.cxGDBTV_M->tableView()->model());
    QCOMPARE(list.windowTitle(), QStringLiteral("部门目录"));
    // Compared byte for byte, so the order of the keys and the number or text form of each value
    // are fixed too, not only their content.
    QCOMPARE(m_server->lastRequest(QStringLiteral("AA_GetPackData/")).body,
             QByteArray(R"j({"loginflag":"0","accountid":1,"opid":1,"flag":0,"tablename":"aa_department","fldname":"*",)j"
                        R"j("sort":"name asc","curpage":1,"condition":""})j"));
    const int before = list.FDM_Master1.rowCount();
    MsgBoxCatcher boxes;

    // 新增: an empty name is refused without a request, then the existing name 销售部.
    bool done = false;
    // The steps are queued before the click because the click returns only after the editor has
    // closed. That is also why done can be checked directly after it, without waiting.
    onNextModal<TFrm_Clt_DepartmentEdit1>(
        [&](TFrm_Clt_DepartmentEdit1 *e) {
            CloseOnExit closer{e};
            QVERIFY(idle(e));
            QCOMPARE(e->windowTitle(), QStringLiteral("部门资料"));
            QVERIFY(e->BitBtn1->isVisible());
            // Opening the editor may have sent requests of its own. Clearing here makes the count
            // of zero below speak for the refused save alone.
            m_server->clearRequests();
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(boxes.waitFor(1));
            QVERIFY(activated(e));
            QCOMPARE(boxes.last(), QStringLiteral("名称不能为空，请重新输入！"));
            QCOMPARE(m_server->requestCount(), 0);
            QVERIFY(focused(e->Edit1));
            typeText(e->Edit1, QStringLiteral("销售部"));
            QTest::keyClick(e->Edit1, Qt::Key_Return);
            QVERIFY(focused(e->Edit2));
            // The code box is emptied and filled by hand to show that a typed code is sent as it
            // stands, here in lower case. An empty box is treated differently, as the next save
            // shows.
            e->Edit2->clear();
            typeText(e->Edit2, QStringLiteral("xsb"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(boxes.waitFor(2));
            QVERIFY(activated(e));
            QCOMPARE(boxes.last(), QStringLiteral("名称已存在，请重新输入！"));
            QVERIFY(idle(e));
            QVERIFY(e->isVisible());
            QCOMPARE(e->Edit1->text(), QStringLiteral("销售部"));
            // Unlike the empty name, a duplicate is found through the request: the insert carries
            // name='销售部' as its condition and 名称 as the word the refusal begins with.
            const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_Insert1/")));
            QCOMPARE(b.value("tbname").toString(), QStringLiteral("aa_department"));
            QCOMPARE(b.value("fldname").toString(), QStringLiteral("name,namecode,controller,billmark,remark,useflag"));
            QCOMPARE(b.value("fldcontent").toString(), QStringLiteral("'销售部','xsb','','','',0"));
            QCOMPARE(b.value("condition").toString(), QStringLiteral("name='销售部'"));
            QCOMPARE(b.value("repeat").toString(), QStringLiteral("名称"));
            QCOMPARE(b.value("tbid").toString(), QStringLiteral("departmentid"));
            // The default of -1 tells a missing billflag from a real zero.
            QCOMPARE(b.value("billflag").toInt(-1), 0);

            // 保存新增 of a new name: appended, the editor stays open and empty for the next one.
            e->Edit1->selectAll();
            typeText(e->Edit1, QStringLiteral("财务部"));
            // The code is left empty on purpose, yet the request carries 'CWB' for 财务部: saving
            // fills an empty code from the name.
            e->Edit2->clear();
            QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
            QVERIFY(idle(e));
            QVERIFY(e->isVisible());
            QCOMPARE(e->Edit1->text(), QString());
            QCOMPARE(e->Edit2->text(), QString());
            QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_Insert1/"))).value("fldcontent").toString(),
                     QStringLiteral("'财务部','CWB','','','',0"));
            QTest::keyClick(e, Qt::Key_Escape);
        },
        &done);
    QTest::mouseClick(list.SpBtAdd, Qt::LeftButton);
    QVERIFY(done);
    // The list was not reloaded by the test. The one extra row is 财务部, and the refused 销售部 added
    // none.
    QCOMPARE(list.FDM_Master1.rowCount(), before + 1);
    const int row = viewRowOf(list, "name", QStringLiteral("财务部"));
    QVERIFY(row >= 0);
    // The new row in the list must already hold the id it got in the database, because the update
    // below is addressed with it.
    const QString id = cellOf(list.FDM_Master1, list.cxGDBTV_M->tableRow(row), "departmentid");
    QVERIFY(id.toInt() > 2);

    // 修改 with only 停用标志 ticked, then 修改 without a change: no request, the editor closes.
    list.cxGDBTV_M->setCurrentCell(row);
    m_server->clearRequests();
    done = false;
    onNextModal<TFrm_Clt_DepartmentEdit1>(
        [&](TFrm_Clt_DepartmentEdit1 *e) {
            CloseOnExit closer{e};
            QVERIFY(idle(e));
            QVERIFY(!e->BitBtn1->isVisible());
            QCOMPARE(e->Edit1->text(), QStringLiteral("财务部"));
            // The space key toggles the box as a user would, from 0 to 1. It is the only
            // difference from the stored row.
            e->CheckBox1->setFocus();
            QTest::keyClick(e->CheckBox1, Qt::Key_Space);
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(closed(e));
        },
        &done);
    QTest::mouseClick(list.SpBtEdit, Qt::LeftButton);
    QVERIFY(done);
    // Only the changed flag is sent. The name is unchanged, so checkfld is departmentid<0, while
    // checkid and condition both carry the id read from the list.
    QCOMPARE(m_server->lastRequest(QStringLiteral("AA_Update1/")).body,
             QByteArray(R"j({"loginflag":"0","accountid":1,"opid":1,"tbname":"aa_department","fldcontent":"useflag=1",)j"
                        R"j("checkid":"departmentid=)j" + id.toLatin1() + R"j(","checkfld":"departmentid<0","condition":"departmentid=)j"
                        + id.toLatin1() + R"j("})j"));
    QCOMPARE(m_server->scalar(1, "SELECT useflag FROM aa_department WHERE name='财务部'").toInt(), 1);
    // currentRow() is a view position and has to be translated before the table is read. The
    // edited row must still be the current one and already show the new flag.
    const int current = list.cxGDBTV_M->tableRow(list.cxGDBTV_M->currentRow());
    QCOMPARE(cellOf(list.FDM_Master1, current, "name"), QStringLiteral("财务部"));
    QCOMPARE(list.FDM_Master1.toInt(current, list.FDM_Master1.fieldIndex(u"useflag")), 1);

    m_server->clearRequests();
    done = false;
    onNextModal<TFrm_Clt_DepartmentEdit1>(
        [&](TFrm_Clt_DepartmentEdit1 *e) {
            CloseOnExit closer{e};
            QVERIFY(idle(e));
            // Cleared again inside the editor, after it has settled, so that only what the save
            // button sends would be counted.
            m_server->clearRequests();
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(closed(e));
        },
        &done);
    QTest::mouseClick(list.SpBtEdit, Qt::LeftButton);
    QVERIFY(done);
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(list.FDM_Master1.rowCount(), before + 1);
    // Still the two refusals from the first editor: neither the flag change nor the save without
    // changes brought up a message.
    QCOMPARE(boxes.count(), 2);
}

void TestOffice::departmentFromLookup()
{
    // The lookup's 新增 opens the editor with the search text as the name; the saved row goes
    // into the lookup's list.
    const LookupRecordEditor open = LookupRecordEditorOf(QStringLiteral("aa_department"));
    // The editor function is looked up by table name. An empty result would make the call further
    // down throw, so it is checked first.
    QVERIFY(open);
    QWidget host;
    // Starts closed and without fields. The saved record still has to arrive in it as one row with
    // a readable name.
    MemTable rows;
    GridView grid(&host);
    GridColumn c;
    c.fieldName = QStringLiteral("name");
    grid.addColumn(c);
    grid.setDataTable(&rows);
    host.show();
    bool done = false;
    onNextModal<TFrm_Clt_DepartmentEdit1>(
        [&](TFrm_Clt_DepartmentEdit1 *e) {
            CloseOnExit closer{e};
            QVERIFY(idle(e));
            QCOMPARE(e->Edit1->text(), QStringLiteral("行政部"));
            // The preset has been used up by the time the editor is ready; the name now lives in
            // Edit1 alone.
            QVERIFY(e->PresetName.isEmpty());
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(closed(e));
        },
        &done);
    open(&host, &grid, QStringLiteral("行政部"));
    QVERIFY(done);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(cellOf(rows, 0, "name"), QStringLiteral("行政部"));
    // The preset name gets its code the same way as a typed one: 行政部 is sent with XZB.
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_Insert1/"))).value("fldcontent").toString(),
             QStringLiteral("'行政部','XZB','','','',0"));
    grid.setDataTable(nullptr);
}

void TestOffice::departmentListDeletes()
{
    // Written straight into the database and without staff, so it can be deleted, while 销售部 still
    // has employees. One batch thus covers both outcomes.
    QVERIFY(m_server->exec(1, "INSERT INTO aa_department (name, namecode, useflag) VALUES ('临时部', 'LSB', 0)"));
    TFrm_Clt_DepartmentList list;
    list.show();
    QVERIFY(loaded(&list));
    QCOMPARE(tickRows(list.cxGDBTV_M, list.FDM_Master1, "name", {QStringLiteral("销售部"), QStringLiteral("临时部")}), 2);
    // Taken before the deletion, since removing another row may shift the positions. The failure
    // text counts from one, so view row 1 would be reported as 序号2.
    const int salesRow = viewRowOf(list, "name", QStringLiteral("销售部"));
    MsgBoxCatcher boxes;
    QString failures;
    // Set up before the click, because the failure text appears as part of the batch that the
    // click starts.
    catchBatchFailures(&failures);
    QTest::mouseClick(list.SpBtDelete, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 15000));
    // value(0) gives an empty text when no box was shown, so a missing question fails the
    // comparison instead of indexing past the end.
    QCOMPARE(boxes.titles.value(0), QStringLiteral("询问"));
    QCOMPARE(boxes.texts.value(0), QStringLiteral("是否确定删除？"));
    QCOMPARE(failures, QStringLiteral("序号") + QString::number(salesRow + 1) + QStringLiteral("：该部门下还有员工，不能删除！\r\n"));
    // The batch goes on past a refused row: the one that could be deleted has left both list and
    // database, the refused one is still listed.
    QVERIFY(rowWith(list.FDM_Master1, "name", QStringLiteral("临时部")) < 0);
    QVERIFY(rowWith(list.FDM_Master1, "name", QStringLiteral("销售部")) >= 0);
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_department WHERE name='临时部'").toInt(), 0);
}

void TestOffice::noticeRequests_data()
{
    QTest::addColumn<QStringList>("typed");  // title, start, end, content
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("checkfld");
    const QStringList stored{"系统升级通知", "2024-01-01 00:00:00", "2024-01-31 00:00:00", "本周六升级。"};
    // A changed notice also gets updatetime and updateopid. With the title unchanged, the
    // duplicate condition is callboardid<0, which no positive id meets.
    QTest::newRow("content only") << QStringList{stored[0], stored[1], stored[2], "改期到周日。"}
                                  << "content='改期到周日。',updatetime='2024-03-15 10:00:00',updateopid=1" << "callboardid<0";
    QTest::newRow("title and end") << QStringList{"O'Neil", stored[1], "2024-02-29 18:00:00", stored[3]}
                                   << "title='O''Neil',enddate='2024-02-29 18:00:00',updatetime='2024-03-15 10:00:00',updateopid=1"
                                   << "title='O''Neil'";
    // The stamp is added only when a field differs. Otherwise each save would count as a change,
    // and the expected text could not be empty.
    QTest::newRow("unchanged") << stored << "" << "";
}

void TestOffice::noticeRequests()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, fldcontent);
    QFETCH(QString, checkfld);
    const NoticeInput in{typed[0], typed[1], typed[2], typed[3]};
    // Built by hand because storedRow() knows no date columns. The input holds dates as text, so
    // the builder has to treat "2024-01-01 00:00:00" and the stored midnight as equal.
    MemTable stored;
    stored.addField(QStringLiteral("title"), FieldKind::WideText);
    stored.addField(QStringLiteral("content"), FieldKind::WideText);
    stored.addField(QStringLiteral("startdate"), FieldKind::DateTime);
    stored.addField(QStringLiteral("enddate"), FieldKind::DateTime);
    QVERIFY(stored.open());
    stored.append();
    stored.setFieldValue(u"title", QStringLiteral("系统升级通知"));
    stored.setFieldValue(u"content", QStringLiteral("本周六升级。"));
    stored.setFieldValue(u"startdate", QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    stored.setFieldValue(u"enddate", QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
    QVERIFY(stored.post());
    const RecordUpdate u = BuildNoticeUpdate(in, stored, 7, kNow, 1);
    QCOMPARE(u.fldcontent, fldcontent);
    QCOMPARE(u.checkfld, checkfld);
    // Holds for the unchanged row too: the record's condition is set even when there is nothing to
    // write.
    QCOMPARE(u.condition, QStringLiteral("callboardid=7"));
    // The time and the staff id 2 appear twice, once for the creation and once for the last
    // update, so a new notice starts with both filled. Only the titles in the data contain a
    // quote, hence the single replace.
    QCOMPARE(NoticeInsertValues(in, kNow, 2),
             QStringLiteral("'") + QString(in.title).replace("'", "''") + "','" + in.content + "','2024-03-15 10:00:00',2,'"
                 + in.start + "','" + in.end + "','2024-03-15 10:00:00',2");
}

void TestOffice::noticeLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    // The number after ShowForm_NBGG is the notice's id. It has to be a positive integer as a
    // whole: 0 and -3 are refused, and "42 or 1=1" must not be read as 42.
    QTest::newRow("42") << "ShowForm_NBGG42" << true;
    QTest::newRow("x1") << "ShowForm_NBGGx1" << false;
    QTest::newRow("0") << "ShowForm_NBGG0" << false;
    QTest::newRow("-3") << "ShowForm_NBGG-3" << false;
    QTest::newRow("42 or 1=1") << "ShowForm_NBGG42 or 1=1" << false;
}

void TestOffice::noticeLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    // Runs once per data row. Replacing the notice puts its view count back to 5 each time, which
    // the expected 6 at the end relies on.
    QVERIFY(m_server->exec(1, "INSERT OR REPLACE INTO oa_callboard (callboardid, title, content, opdate, opid, startdate, enddate, viewcnt) "
                              "VALUES (42, '四十二号公告', '内容', '2024-03-15 08:00:00', 1, '2024-03-01 00:00:00', "
                              "'2024-03-31 00:00:00', 5)"));
    RegisterNoticeViewer();
    QTemporaryDir dir;
    Session().ExeDir = dir.path();
    TFrm_XT_Welcome page;
    page.show();
    QVERIFY(QTest::qWaitFor([&] { return !page.isBusy(); }, 15000));
    // The welcome page has finished its own loading by now, so for a refused link the log must
    // stay empty.
    m_server->clearRequests();
    bool opened = false;
    QString title;
    onNextModal<TFrm_Clt_CallboardQuery1>(
        [&](TFrm_Clt_CallboardQuery1 *d) {
            QVERIFY(QTest::qWaitFor([d] { return !d->IsLoading(); }, 15000));
            title = d->LB_Title->text();
            QTest::keyClick(d, Qt::Key_Escape);
        },
        &opened, 1500);
    // The signal is raised directly, which stands in for a click on a link inside the page.
    emit page.CppWebBrowser1->linkActivated(QUrl(link));
    // For a valid link the viewer has been opened and closed before emit returns. For a refused
    // one there is nothing to wait for, so a window that came late gets 300 ms to show itself.
    QTest::qWait(opens ? 0 : 300);
    QCOMPARE(opened, opens);
    if (!opens) {
        QCOMPARE(m_server->requestCount(), 0);
        return;
    }
    QCOMPARE(title, QStringLiteral("四十二号公告"));
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_GetPackData/"))).value("condition").toString(),
             QStringLiteral("callboardid=42"));
    // The count is raised by the database from its own value, not written as a number the viewer
    // once read. From 5 it goes to 6.
    QCOMPARE(m_server->lastRequest(QStringLiteral("AA_Update1/")).body,
             QByteArray(R"j({"loginflag":"0","accountid":1,"opid":1,"tbname":"oa_callboard","fldcontent":"viewcnt=viewcnt+1",)j"
                        R"j("checkid":"callboardid=42","checkfld":"callboardid=0","condition":"callboardid=42"})j"));
    QCOMPARE(m_server->scalar(1, "SELECT viewcnt FROM oa_callboard WHERE callboardid=42").toInt(), 6);
}

void TestOffice::noticeListAuthorOnly()
{
    TFrm_Clt_CallboardList list;
    list.show();
    QVERIFY(loaded(&list));
    QAbstractItemModelTester tester(list.cxGDBTV_M->tableView()->model());
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_GetPackData/"))).value("sort").toString(),
             QStringLiteral("callboardid desc"));
    QVERIFY(list.FDM_Master1.rowCount() >= 4);  // also the notices outside their period
    // Notice 2 is 张三's: the administrator may neither change nor delete it.
    const int other = viewRowOf(list, "callboardid", QStringLiteral("2"));
    list.cxGDBTV_M->setCurrentCell(other);
    QCOMPARE(list.cxRichEdit1->toPlainText(), QStringLiteral("各仓库请于月末完成盘点。"));
    MsgBoxCatcher boxes;
    bool opened = false;
    // Guards against an editor that opens after all: it would be closed at once and recorded in
    // opened. The wait of 900 ms below outlasts the 800 ms given here, so opened is read only
    // after that time is over.
    onNextModal<TFrm_Clt_CallboardEdit1>([](TFrm_Clt_CallboardEdit1 *e) { e->reject(); }, &opened, 800);
    m_server->clearRequests();
    QTest::mouseClick(list.SpBtEdit, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("该公告信息不是由您所新增，不能修改！"));
    QTest::qWait(900);
    QVERIFY(!opened);
    // The refusal is decided from the data in the list, without asking the server.
    QCOMPARE(m_server->requestCount(), 0);

    // Deleting 1, 2 and 4: two go, one line for 张三's.
    QCOMPARE(tickRows(list.cxGDBTV_M, list.FDM_Master1, "callboardid", {"1", "2", "4"}), 3);
    QString failures;
    catchBatchFailures(&failures);
    QTest::mouseClick(list.SpBtDelete, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 15000));
    QCOMPARE(failures, QStringLiteral("序号") + QString::number(other + 1) + QStringLiteral("：该公告信息不是由您所新增，不能删除！\r\n"));
    // Three rows were ticked but only two requests went out, so the foreign notice was held back
    // before sending.
    QCOMPARE(m_server->requests(QStringLiteral("AA_Delete1/")).size(), 2);
    // The result is the text 2 only if exactly that notice remains of the three.
    QCOMPARE(m_server->scalar(1, "SELECT group_concat(callboardid) FROM oa_callboard WHERE callboardid IN (1,2,4)").toString(),
             QStringLiteral("2"));
    QVERIFY(rowWith(list.FDM_Master1, "callboardid", "2") >= 0);
    QVERIFY(rowWith(list.FDM_Master1, "callboardid", "1") < 0);
}

void TestOffice::noticeSaveAsNewThenClose()
{
    QVERIFY(m_server->exec(1, "INSERT OR REPLACE INTO oa_callboard (callboardid, title, content, opdate, opid, startdate, enddate, viewcnt) "
                              "VALUES (30, '原公告', '原内容', '2024-03-10 08:00:00', 1, '2024-03-10 00:00:00', '2024-03-20 18:00:00', 0)"));
    // The last update is by staff member 2 although the author is 1, so the label must take its
    // name, 张三, from updateopid.
    QVERIFY(m_server->exec(1, "UPDATE oa_callboard SET updatetime='2024-03-11 09:15:00', updateopid=2 WHERE callboardid=30"));
    TFrm_Clt_CallboardList list;
    list.show();
    QVERIFY(loaded(&list));
    const int before = list.FDM_Master1.rowCount();
    list.cxGDBTV_M->setCurrentCell(viewRowOf(list, "callboardid", "30"));
    MsgBoxCatcher boxes;
    bool done = false;
    onNextModal<TFrm_Clt_CallboardEdit1>(
        [&](TFrm_Clt_CallboardEdit1 *e) {
            CloseOnExit closer{e};
            QVERIFY(idle(e));
            QCOMPARE(e->windowTitle(), QStringLiteral("公告资料"));
            QCOMPARE(e->Edit1->text(), QStringLiteral("原公告"));
            QCOMPARE(e->DTP_Start->stampText(), QStringLiteral("2024-03-10 00:00:00"));
            QCOMPARE(e->DTP_End->stampText(), QStringLiteral("2024-03-20 18:00:00"));
            QCOMPARE(e->LB_CharCnt->text(), QStringLiteral("字符数：3"));
            QVERIFY(e->LB_UpdateLog->isVisible());
            QCOMPARE(e->LB_UpdateLog->text(), QStringLiteral("张三最后更新于2024-03-11 09:15:00"));
            // 保存新增 from the existing notice: a new notice; the editor is cleared, dates kept.
            e->Edit1->selectAll();
            // Only the title is replaced. The content stays, so the first insert is expected to
            // carry 原内容 under the new title.
            typeText(e->Edit1, QStringLiteral("新公告一"));
            QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
            QVERIFY(idle(e));
            QVERIFY(e->isVisible());
            QCOMPARE(e->Edit1->text(), QString());
            QCOMPARE(e->cxRichEdit1->toPlainText(), QString());
            QCOMPARE(e->LB_CharCnt->text(), QStringLiteral("字符数：0"));
            QCOMPARE(e->DTP_Start->stampText(), QStringLiteral("2024-03-10 00:00:00"));
            // The editor now stands for a record not yet saved, so there is no last update to
            // show.
            QVERIFY(!e->LB_UpdateLog->isVisible());
            // Empty content is refused.
            typeText(e->Edit1, QStringLiteral("新公告二"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(boxes.waitFor(1));
            QVERIFY(activated(e));
            QCOMPARE(boxes.last(), QStringLiteral("内容不能为空，请重新输入！"));
            typeText(e->cxRichEdit1, QStringLiteral("第二条"));
            QCOMPARE(e->LB_CharCnt->text(), QStringLiteral("字符数：3"));
            // 保存退出 now inserts a second notice; the first one is never updated.
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(closed(e));
        },
        &done);
    // Cleared before the editor opens, so both inserts made inside it are counted below.
    m_server->clearRequests();
    QTest::mouseClick(list.SpBtEdit, Qt::LeftButton);
    QVERIFY(done);
    QVERIFY(QTest::qWaitFor([&] { return !list.isBusy(); }, 5000));
    QCOMPARE(m_server->requests(QStringLiteral("AA_Update1/")).size(), 0);
    const QList<TestServer::Request> inserts = m_server->requests(QStringLiteral("AA_Insert1/"));
    QCOMPARE(inserts.size(), 2);
    const QJsonObject first = body(inserts[0]);
    QCOMPARE(first.value("tbname").toString(), QStringLiteral("oa_callboard"));
    QCOMPARE(first.value("fldname").toString(), QStringLiteral("title,content,opdate,opid,startdate,enddate,updatetime,updateopid"));
    // The creation time follows the content and depends on the running clock, so only the start of
    // the values is compared.
    QVERIFY2(first.value("fldcontent").toString().startsWith(QStringLiteral("'新公告一','原内容','")),
             qPrintable(first.value("fldcontent").toString()));
    // Picks up after the creation time: author 1, then both dates as they stood in the original
    // notice. The text ends before the update stamp for the same reason.
    QVERIFY(first.value("fldcontent").toString().contains(QStringLiteral("',1,'2024-03-10 00:00:00','2024-03-20 18:00:00','")));
    QCOMPARE(first.value("condition").toString(), QStringLiteral("title='新公告一'"));
    QCOMPARE(first.value("repeat").toString(), QStringLiteral("标题"));
    QCOMPARE(first.value("tbid").toString(), QStringLiteral("callboardid"));
    QVERIFY(body(inserts[1]).value("fldcontent").toString().startsWith(QStringLiteral("'新公告二','第二条','")));
    // The notice the editor was opened on keeps its title and content, even though both saves
    // started from it.
    QCOMPARE(m_server->scalar(1, "SELECT title || '/' || content FROM oa_callboard WHERE callboardid=30").toString(),
             QStringLiteral("原公告/原内容"));
    QCOMPARE(list.FDM_Master1.rowCount(), before + 2);
    QVERIFY(rowWith(list.FDM_Master1, "title", QStringLiteral("新公告二")) >= 0);
}

void TestOffice::noteRequests_data()
{
    QTest::addColumn<bool>("isPrivate");
    QTest::addColumn<int>("storedFlag");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("fldcontent");
    // The flag is the reverse of the tick: private is stored as 0, open as 1. A private input
    // against a stored 1 therefore gives flag=0 plus the stamp.
    QTest::newRow("private, stored open") << true << 1 << "'记事','内容','2024-03-15 10:00:00',3,0,'2024-03-15 10:00:00',3"
                                          << "flag=0,updatetime='2024-03-15 10:00:00',updateopid=3";
    QTest::newRow("open, stored private") << false << 0 << "'记事','内容','2024-03-15 10:00:00',3,1,'2024-03-15 10:00:00',3"
                                          << "flag=1,updatetime='2024-03-15 10:00:00',updateopid=3";
    QTest::newRow("private, unchanged") << true << 0 << "'记事','内容','2024-03-15 10:00:00',3,0,'2024-03-15 10:00:00',3" << "";
}

void TestOffice::noteRequests()
{
    QFETCH(bool, isPrivate);
    QFETCH(int, storedFlag);
    QFETCH(QString, values);
    QFETCH(QString, fldcontent);
    const NoteInput in{QStringLiteral("记事"), QStringLiteral("内容"), isPrivate};
    QCOMPARE(NoteInsertValues(in, kNow, 3), values);
    const MemTable stored = storedRow({{"title", "记事"}, {"content", "内容"}}, {{"flag", storedFlag}});
    QCOMPARE(NoteIsPrivate(stored), storedFlag == 0);
    const RecordUpdate u = BuildNoteUpdate(in, stored, 9, kNow, 3);
    QCOMPARE(u.fldcontent, fldcontent);
    if (!u.unchanged())
        QCOMPARE(u.checkfld, QStringLiteral("noteid<0"));
    // One's own notes are listed whatever their flag, those of others only with flag 1.
    QCOMPARE(NoteListCondition(3), QStringLiteral("(opid=3) or (opid<>3 and flag=1)"));
}

void TestOffice::notepadListsOwnAndOpenNotes()
{
    // 张三 sees his own two and the administrator's open note, never the private one.
    QVERIFY(m_server->exec(1, "INSERT OR IGNORE INTO xt_authoritydetail (staffid, tablecode) VALUES (2, '0103104')"));
    // From here on opid is 2 in all requests. The next init() logs the administrator in again.
    QVERIFY(login(2, "456"));
    TFrm_Clt_NoteList list;
    list.show();
    QVERIFY(loaded(&list));
    QCOMPARE(list.windowTitle(), QStringLiteral("记事本"));
    // The condition ends with a bracket and a quote, which would end a plain raw string early. The
    // delimiter j prevents that.
    QCOMPARE(m_server->lastRequest(QStringLiteral("AA_GetPackData/")).body,
             QByteArray(R"j({"loginflag":"0","accountid":1,"opid":2,"flag":0,"tablename":"v_oa_note","fldname":"*",)j"
                        R"j("sort":"noteid desc","curpage":1,"condition":"(opid=2) or (opid<>2 and flag=1)"})j"));
    // Read through the view, so the titles are compared in the order the user sees them, newest id
    // first.
    QStringList titles;
    for (int v = 0; v < list.cxGDBTV_M->rowCount(); ++v)
        titles << cellOf(list.FDM_Master1, list.cxGDBTV_M->tableRow(v), "title");
    // An exact list: a private note of the administrator would show up here as an extra title.
    QCOMPARE(titles, (QStringList{"张三私有记事", "张三公开记事", "管理员公开记事"}));
    QCOMPARE(cellOf(list.FDM_Master1, list.cxGDBTV_M->tableRow(2), "by_op"), QStringLiteral("系统管理员"));
    list.cxGDBTV_M->setCurrentCell(2);
    QCOMPARE(list.cxRichEdit1->toPlainText(), QStringLiteral("所有操作员都能看到。"));
    MsgBoxCatcher boxes;
    QTest::mouseClick(list.SpBtEdit, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("该记事信息不是由您所新增，不能修改！"));
    // Without the add right: refused with the notepad's text.
    QTest::mouseClick(list.SpBtAdd, Qt::LeftButton);
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->记事本中添加【新增】权限！"));
}

void TestOffice::newNoteFromEditor()
{
    TFrm_Clt_NoteList list;
    list.show();
    QVERIFY(loaded(&list));
    bool done = false;
    onNextModal<TFrm_Clt_NoteEdit1>(
        [&](TFrm_Clt_NoteEdit1 *e) {
            CloseOnExit closer{e};
            QVERIFY(idle(e));
            QCOMPARE(e->windowTitle(), QStringLiteral("记事本资料"));
            // A new note is private unless the user unticks the box. The test leaves it ticked and
            // expects flag 0.
            QVERIFY(e->CheckBox1->isChecked());
            typeText(e->Edit1, QStringLiteral("O'私有"));
            QTest::keyClick(e->Edit1, Qt::Key_Return);
            QVERIFY(focused(e->cxRichEdit1));
            typeText(e->cxRichEdit1, QStringLiteral("别人看不到"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(closed(e));
        },
        &done);
    QTest::mouseClick(list.SpBtAdd, Qt::LeftButton);
    QVERIFY(done);
    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_Insert1/")));
    QCOMPARE(b.value("fldname").toString(), QStringLiteral("title,content,opdate,opid,flag,updatetime,updateopid"));
    const QString values = b.value("fldcontent").toString();
    // The creation time lies between the two parts. The second one pins author 1 followed directly
    // by flag 0.
    QVERIFY2(values.startsWith(QStringLiteral("'O''私有','别人看不到','")) && values.contains(QStringLiteral("',1,0,'")),
             qPrintable(values));
    QCOMPARE(b.value("condition").toString(), QStringLiteral("title='O''私有'"));
    QCOMPARE(m_server->scalar(1, "SELECT flag FROM oa_note WHERE title='O''私有'").toInt(), 0);
    QVERIFY(rowWith(list.FDM_Master1, "title", QStringLiteral("O'私有")) >= 0);
    // Another operator does not get it.
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM v_oa_note WHERE title='O''私有' AND ((opid=2) or (opid<>2 and flag=1))").toInt(), 0);
}

// A new record whose save got no usable reply: the text names the record of the editor (not a
// document), and what was typed stays.
void TestOffice::unknownSaveNamesTheRecord_data()
{
    // The first column selects the list and editor under test. The expected texts differ only in
    // the name of the record.
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("expected");
    QTest::newRow("department") << "department"
                                << "保存失败！\r\n服务器没有应答，部门资料可能已经保存，请先在列表中查看，再决定是否重新保存！";
    QTest::newRow("notice") << "notice"
                            << "保存失败！\r\n服务器没有应答，公告资料可能已经保存，请先在列表中查看，再决定是否重新保存！";
    QTest::newRow("note") << "note"
                          << "保存失败！\r\n服务器没有应答，记事本资料可能已经保存，请先在列表中查看，再决定是否重新保存！";
}

void TestOffice::unknownSaveNamesTheRecord()
{
    QFETCH(QString, editor);
    QFETCH(QString, expected);
    const QString name = QStringLiteral("未知结果") + editor;
    // Meant for a save that is carried out while its reply is lost, so the client cannot know the
    // outcome. Limited to one request, the fault hits just the first insert.
    TestServer::Fault f = TestServer::Fault::drop().committed();
    f.times = 1;
    m_server->setFault(QStringLiteral("AA_Insert1/"), f);
    MsgBoxCatcher boxes;
    QString kept;
    bool stayed = false;
    // Shared by the three editors through their base type. The boxes are passed in separately, and
    // content is null for departments, which have no such text.
    auto step = [&](TRecordEditor *e, QLineEdit *title, QTextEdit *content) {
        CloseOnExit closer{e};
        QVERIFY(idle(e));
        typeText(title, name);
        if (content) {
            content->setFocus();
            typeText(content, QStringLiteral("内容"));
        }
        QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1, 15000));
        QVERIFY(idle(e));
        // Read while the editor is still open, because CloseOnExit closes it as soon as these
        // steps end. The checks at the end use the copies.
        stayed = e->isVisible() && e->outcomeUnknown();
        kept = title->text();
    };
    bool done = false;
    // typed is always null and never dereferenced; it only carries the editor's type into the
    // lambda.
    auto run = [&](auto &list, auto *typed) {
        using Editor = std::remove_pointer_t<decltype(typed)>;
        list.show();
        QVERIFY(loaded(&list));
        onNextModal<Editor>(
            [&](Editor *e) {
                QTextEdit *content = nullptr;
                // A branch that does not apply is dropped at compile time. With an ordinary if,
                // the department editor would have to offer cxRichEdit1 and the date boxes as
                // well.
                if constexpr (!std::is_same_v<Editor, TFrm_Clt_DepartmentEdit1>)
                    content = e->cxRichEdit1;
                if constexpr (std::is_same_v<Editor, TFrm_Clt_CallboardEdit1>) {
                    // Fixed dates keep the new notice independent of what the boxes would start
                    // with.
                    e->DTP_Start->setStampText(QStringLiteral("2024-03-10 00:00:00"));
                    e->DTP_End->setStampText(QStringLiteral("2024-03-20 18:00:00"));
                }
                step(e, e->Edit1, content);
            },
            &done);
        QTest::mouseClick(list.SpBtAdd, Qt::LeftButton);
    };
    if (editor == u"department") {
        TFrm_Clt_DepartmentList list;
        run(list, static_cast<TFrm_Clt_DepartmentEdit1 *>(nullptr));
    } else if (editor == u"notice") {
        TFrm_Clt_CallboardList list;
        run(list, static_cast<TFrm_Clt_CallboardEdit1 *>(nullptr));
    } else {
        TFrm_Clt_NoteList list;
        run(list, static_cast<TFrm_Clt_NoteEdit1 *>(nullptr));
    }
    // A failed check inside run or step leaves only that lambda, so this line is still reached and
    // no fault is carried into the next data row.
    m_server->clearFaults();
    QVERIFY(done);
    // Comparing the whole list also shows that exactly one message appeared.
    QCOMPARE(boxes.texts, QStringList{expected});
    QVERIFY(stayed);
    QCOMPARE(kept, name);
}

// Creates the QApplication that the widgets need and runs the slots. The moc include is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOffice)
#include "tst_office.moc"
