// The staff list (员工目录) driven as an operator would against the protocol test server: reads,
// paging and filters, bulk delete, the password reset, the rights copy and the refusals.
#include "dialogdriver.h"
#include "listdriver.h"
#include "listscenarios.h"
#include "modaldriver.h"
#include "requestmembers.h"
#include "testserverfixture.h"
#include "tswire.h"

#include "basedata/listbulk.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/json.h"
#include "platform/localdb.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"
#include "staff/AA_StaffEdit1.h"
#include "staff/Clt_StaffList.h"
#include "staff/Clt_StaffSelect1.h"
#include "staff/rightsgridview.h"
#include "staff/staffrequests.h"
#include "core/rights.h"

#include <QPushButton>
#include <QTabWidget>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Path of the packed reads. Reads of various tables can share it, so the helpers below also check
// tablename before they take a request for a read of the staff list.
const QString kLoad = QStringLiteral("AA_GetPackData/");

// A body that is not a JSON object comes back as an empty object. Its members then read as empty
// text or 0, so a comparison with real values fails instead of crashing.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Flattens the body into name, type and text in the order sent. QJsonObject would lose that order,
// because it sorts its keys. Comparing two Members lists therefore also catches a moved member or
// a number sent as a string.
Members bodyMembers(const TestServer::Request &r)
{
    Members m;
    JsonDocument doc;
    if (!doc.parse(r.body))
        return m;
    const JsonNode root = doc.root();
    for (int i = 0; i < root.size(); ++i) {
        const JsonNode v = root.at(i);
        // An array becomes one member of type 'a' with its elements joined by '|'. The array ["4"]
        // gives "4" and ["a","b"] gives "a|b". The types of the elements are not kept.
        if (v.isArray()) {
            QStringList parts;
            for (int k = 0; k < v.size(); ++k)
                parts << v.at(k).text();
            m.append({root.memberName(i), 'a', parts.join(QLatin1Char('|'))});
        } else {
            // The type '?' stands for a value that is neither string, number nor array, such as
            // true or null. None of the three builders below produces it, so such a member fails
            // the comparison.
            m.append({root.memberName(i), v.isString() ? 't' : v.isNumber() ? 'n' : '?', v.text()});
        }
    }
    return m;
}

// Builds the expected side for bodyMembers(). The type letter makes text("loginflag", "0") differ
// from number("loginflag", 0), although both carry the text 0.
Member text(const char *name, const QString &value) { return {QString::fromLatin1(name), 't', value}; }
Member number(const char *name, qint64 value) { return {QString::fromLatin1(name), 'n', QString::number(value)}; }
Member array(const char *name, const QString &joined) { return {QString::fromLatin1(name), 'a', joined}; }

// Waits up to 15 seconds for three separate things: the workers, the window's own busy state and
// the bulk run. The event loop keeps turning meanwhile, so queued results still reach the window.
// Call it after an action that may read, before looking at the rows or the requests.
bool idle(TFrm_Clt_StaffList *w)
{
    return QTest::qWaitFor(
        [w] { return runningWorkers() == 0 && !w->isBusy() && !w->Bulk->isRunning(); }, 15000);
}

// The condition of the last list read.
QString lastListCondition(TestServer &server)
{
    const QList<TestServer::Request> reads = server.requests(kLoad);
    // Goes from the newest request backwards and stops at the first read of the list's view, so
    // that a later read of some other table does not hide it.
    for (qsizetype i = reads.size() - 1; i >= 0; --i) {
        const QJsonObject b = body(reads[i]);
        if (b.value("tablename").toString() == QStringLiteral("v_aa_stafflist a"))
            return b.value("condition").toString();
    }
    return QString();
}

// Gives an empty object when the list has not been read since the requests were last cleared. The
// bulk delete test uses that to show that no further read took place.
QJsonObject lastListRead(TestServer &server)
{
    const QList<TestServer::Request> reads = server.requests(kLoad);
    for (qsizetype i = reads.size() - 1; i >= 0; --i)
        if (body(reads[i]).value("tablename").toString() == QStringLiteral("v_aa_stafflist a"))
            return body(reads[i]);
    return {};
}

// Finds the row in the data first and then translates it with viewRow(), since the grid's row
// numbers need not be those of the table. The last check makes sure the window takes the same
// staff member as its current one before a command is run on it.
void focusRowOf(TFrm_Clt_StaffList &w, const QString &code)
{
    const int r = rowWith(w.FDM_Master1, "tablecode", code);
    QVERIFY2(r >= 0, qPrintable(code));
    w.cxGDBTV_M->setCurrentCell(w.cxGDBTV_M->viewRow(r));
    QCOMPARE(w.currentStaffId(), cellOf(w.FDM_Master1, r, "staffid").toInt());
}

// Sorted and joined, the rights of two staff members can be compared as plain strings. Someone
// without rights gives an empty string.
QString rightsOf(TestServer &server, int staffId)
{
    TsTable t;
    server.select(1, QStringLiteral("SELECT tablecode FROM xt_authoritydetail WHERE staffid=%1 ORDER BY tablecode").arg(staffId), t);
    QStringList codes;
    for (const auto &row : t.rows)
        codes << row[0].toString();
    return codes.join(u',');
}

}  // namespace

// Opens a fresh list window in each test, works it with clicks and keys, and checks both what the
// window shows and what the server was asked. The server and its database live for the whole run,
// as does the process-wide Session(). init() therefore logs the administrator in again before each
// test, which replaces the operator or the rights an earlier test left behind.
class TestStaffList : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Holds a copy of the grid settings, so that nothing done to the grids during the run changes
    // the shipped file. The folder disappears with the test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        // Has to be set before the first init(), which already logs in over this address.
        Session().ServerBaseUrl = m_server.baseUrl();
        Session().MainClientWidth = 1100;
        Session().MainClientHeight = 700;
        // Operators 王芳 (4) and 赵强 (5), 孙丽 (6) who has left, and twenty more staff in service:
        // 25 in service in all, two pages of 20.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_staff (staffid, tablecode, name, namecode, departmentid, useflag, "
                                  "loginflag_p, loginflag_m, gly_flag, loginpwd, pwdsalt) VALUES "
                                  "(4, 'YG0004', '王芳', 'WF', 2, 0, 1, 0, 0, '', ''),"
                                  "(5, 'YG0005', '赵强', 'ZQ', 2, 0, 1, 1, 0, '', ''),"
                                  "(6, 'YG0006', '孙丽', 'SL', 1, 1, 0, 0, 0, '', '')"));
        // Each of the two starts with a right that 张三 does not hold. After the copy in
        // rightsCopy() that right must be gone, which shows that the old rights are replaced and
        // not merely added to.
        QVERIFY(m_server->exec(1, "INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (4, '0101502'), (5, '0101802')"));
        // Every %1 in the text takes the same number, so the first round stores staff 101 with
        // code P101 and name 翻页101, and the last one staff 120. They are in department 1, which
        // filters() uses to show that they drop out under department 2.
        for (int i = 1; i <= 20; ++i)
            QVERIFY(m_server->exec(1, QStringLiteral("INSERT INTO aa_staff (staffid, tablecode, name, departmentid, useflag) "
                                                     "VALUES (%1, 'P%1', '翻页%1', 1, 0)")
                                          .arg(100 + i)));
    }
    void init()
    {
        // The login makes requests of its own, so the record is cleared after it and a test that
        // counts requests sees only its own.
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        m_server->clearRequests();
    }
    // A worker still running here could send its request during the next test and spoil the counts
    // there.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    // Qt Test runs the slots in the order they are declared, and the database is not reset between
    // them. This one expects exactly 25 members in service and so has to come first: filters()
    // adds another one for good.
    void firstReadAndPaging();
    void filters();
    void bulkDeleteWithRefusal();
    void passwordReset();
    void rightsCopy();
    void grantedRightHonouredAtLogin();
    void refusals_data();
    void refusals();
    void addCountsTheNewMembers();
};

void TestStaffList::firstReadAndPaging()
{
    TFrm_Clt_StaffList w;
    // Attached before the window is shown, so the model's signals are checked from the first load
    // on. A broken row or index rule is reported as a failure of this test.
    QAbstractItemModelTester tester(w.cxGDBTV_M->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.show();
    QVERIFY(idle(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("员工目录"));
    QStringList items;
    // The order matters beyond this check: filters() picks its search by position, 2 for the name
    // and 6 for 显示全部.
    for (int i = 0; i < w.List->SearchCombo->count(); ++i)
        items << w.List->SearchCombo->itemText(i);
    QCOMPARE(items, (QStringList{"模糊查询", "按员工编号查询", "按员工姓名查询", "按联系电话查询", "按地址查询", "按备注查询",
                                 "显示全部"}));
    // Without a search the condition starts with the neutral 1=1, to which the filters are
    // appended with "and". A new window asks for page 1 of the staff in service (useflag=0).
    const QJsonObject first = lastListRead(m_server.server());
    QCOMPARE(first.value("sort").toString(), QStringLiteral("staffid asc"));
    QCOMPARE(first.value("condition").toString(), QStringLiteral("1=1 and a.useflag=0"));
    // A paged read carries flag 1. After 全部 has been pressed below, the read carries flag 0 and
    // brings all 25 rows at once.
    QCOMPARE(first.value("flag").toInt(), 1);
    QCOMPARE(first.value("curpage").toInt(), 1);
    QVERIFY(first.value("fldname").toString().startsWith(QStringLiteral("staffid,")));
    // 25 members at 20 a page make two pages: 20 rows here and the other 5 after the click on
    // next.
    QCOMPARE(w.FDM_Master1.rowCount(), 20);
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：25"));
    QCOMPARE(w.List->StatusPanels[1]->text(), QStringLiteral("总页数：2"));
    QCOMPARE(w.List->StatusPanels[2]->text(), QStringLiteral("当前页：1"));
    QVERIFY(w.List->SpBtNext->isEnabled());
    QVERIFY(!w.List->SpBtFirst->isEnabled());
    // The department tree: 全部 over the departments in name order.
    QTreeWidget *tree = w.List->TreeView1;
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("全部"));
    QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
    QCOMPARE(w.List->TreeTabs->tabText(0), QStringLiteral("部门"));

    QTest::mouseClick(w.List->SpBtNext, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(lastListRead(m_server.server()).value("curpage").toInt(), 2);
    QCOMPARE(w.FDM_Master1.rowCount(), 5);
    QCOMPARE(w.List->StatusPanels[2]->text(), QStringLiteral("当前页：2"));
    QVERIFY(!w.List->SpBtNext->isEnabled());
    QVERIFY(w.List->SpBtPrior->isEnabled());
    QTest::mouseClick(w.List->SpBtAll, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(lastListRead(m_server.server()).value("flag").toInt(), 0);
    QCOMPARE(w.FDM_Master1.rowCount(), 25);
    // With all the rows loaded there is no page left to go to, so the paging buttons are off, 全部
    // among them.
    for (QToolButton *b : {w.List->SpBtFirst, w.List->SpBtPrior, w.List->SpBtNext, w.List->SpBtLast, w.List->SpBtAll})
        QVERIFY(!b->isEnabled());
}

void TestStaffList::filters()
{
    // In SQL the doubled quote stands for a single one, so the stored name is O'Neil. The
    // department is 2, the one picked in the tree further down.
    QVERIFY(m_server->exec(1, "INSERT INTO aa_staff (staffid, tablecode, name, namecode, departmentid, useflag) "
                              "VALUES (201, 'Q1', 'O''Neil', 'ON', 2, 0)"));
    TFrm_Clt_StaffList w;
    w.show();
    QVERIFY(idle(&w));
    // A name with a quote, by 按员工姓名查询 and Enter.
    w.List->SearchCombo->setCurrentIndex(2);
    w.List->SearchEdit->setFocus();
    typeText(w.List->SearchEdit, QStringLiteral("O'Neil"));
    QTest::keyClick(w.List->SearchEdit, Qt::Key_Return);
    QVERIFY(idle(&w));
    // The typed quote must arrive doubled in both places where the keyword is used, name and
    // namecode. Sent as typed, it would end the SQL string after the O.
    QCOMPARE(lastListCondition(m_server.server()),
             QStringLiteral("(a.name like '%O''Neil%' or a.namecode like '%O''Neil%') and a.useflag=0"));
    QCOMPARE(w.FDM_Master1.rowCount(), 1);
    QCOMPARE(cellOf(w.FDM_Master1, 0, "tablecode"), QStringLiteral("Q1"));

    // A department drops the search; 离职 keeps the department.
    QTreeWidgetItem *store = w.List->TreeView1->findItems(QStringLiteral("仓储部"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(store);
    // An item view takes its mouse events on the viewport, and visualItemRect() is given in the
    // viewport's coordinates. The click therefore goes there and not to the tree widget itself.
    QTest::mouseClick(w.List->TreeView1->viewport(), Qt::LeftButton, {}, w.List->TreeView1->visualItemRect(store).center());
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1 and a.useflag=0 and a.departmentid=2"));
    // P101 belongs to department 1 and must be gone, while YG0001 belongs to department 2 and must
    // be listed again, although the name search had hidden it.
    QCOMPARE(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("P101")), -1);
    QVERIFY(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("YG0001")) >= 0);
    // The state and department filters are kept apart: this button turns useflag=0 into useflag=1
    // and leaves departmentid=2 as it was.
    QTest::mouseClick(w.RadioButton3, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1 and a.useflag=1 and a.departmentid=2"));
    // The root 全部 takes the department out of the condition again but leaves the state filter.
    // RadioButton1 then removes that one too, until only 1=1 is left.
    QTreeWidgetItem *root = w.List->TreeView1->topLevelItem(0);
    QTest::mouseClick(w.List->TreeView1->viewport(), Qt::LeftButton, {}, w.List->TreeView1->visualItemRect(root).center());
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1 and a.useflag=1"));
    QTest::mouseClick(w.RadioButton1, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(lastListCondition(m_server.server()), QStringLiteral("1=1"));

    // 显示全部 with a keyword reads nothing.
    m_server->clearRequests();
    w.List->SearchCombo->setCurrentIndex(6);
    QTest::mouseClick(w.List->SearchButton, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(m_server->requests(kLoad).size(), 0);
}

void TestStaffList::bulkDeleteWithRefusal()
{
    const ListCase &c = ListCaseOf(QStringLiteral("staff"));
    // Puts the rows of the case into the database. This has to happen before the search below,
    // which expects to find three of them.
    QVERIFY(PrepareBulkDelete(m_server, c));
    TFrm_Clt_StaffList w;
    w.show();
    QVERIFY(idle(&w));
    typeText(w.List->SearchEdit, QStringLiteral("删员"));
    QTest::mouseClick(w.List->SearchButton, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(w.FDM_Master1.rowCount(), 3);
    // View rows count from 0, so row 1 is the second line. The shared scenario gets its rows from
    // the case, and this check makes sure that D2 really stands where the case expects it.
    QCOMPARE(w.cxGDBTV_M->viewRow(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("D2"))), 1);  // 序号2
    RunBulkDeleteWithRefusal(m_server, ListUnderTestOf(w, [&w] { return idle(&w); }, {}), c);
    // A failed check inside the shared scenario returns only from the scenario. Without this exit
    // the test would go on and report follow-up failures from a half-finished delete.
    if (QTest::currentTestFailed())
        return;
    // Of the three rows found, the two that were deleted leave the grid and the refused D2 stays.
    QCOMPARE(w.FDM_Master1.rowCount(), 1);
    QCOMPARE(cellOf(w.FDM_Master1, 0, "tablecode"), QStringLiteral("D2"));
    QCOMPARE(rightsOf(m_server.server(), 301), QString());  // the rights went with the staff member
    // The page is not read again.
    QCOMPARE(lastListRead(m_server.server()), QJsonObject());
}

void TestStaffList::passwordReset()
{
    TFrm_Clt_StaffList w;
    w.show();
    QVERIFY(idle(&w));
    focusRowOf(w, QStringLiteral("YG0004"));
    // Has to exist before the command is triggered: the question is modal, and something must
    // answer it while trigger() is still running. Unless another answer is queued, the catcher
    // says yes.
    MsgBoxCatcher boxes;
    w.N_ResetPwd->trigger();
    // The first box is the question, the second the result, which comes only after the server has
    // replied.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.texts, (QStringList{"是否确定重置登陆密码为空？", "重置密码成功！"}));
    QVERIFY(idle(&w));
    const QList<TestServer::Request> resets = m_server->requests(QStringLiteral("XT_LoginPWD/"));
    QCOMPARE(resets.size(), 1);
    // The operator at work goes out as oldopid 1 and the focused staff member as newopid 4.
    // Swapped, the two would reset the administrator's own password.
    QCOMPARE(bodyMembers(resets[0]),
             (Members{text("loginflag", "0"), number("accountid", 1), number("editflag", 1), text("oldpwd", ""),
                      text("newpwd", ""), number("oldopid", 1), number("newopid", 4), text("op", "系统管理员")}));
    QVERIFY(LoginToTestServer(1, 4, QString()));

    // No: nothing is sent.
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    m_server->clearRequests();
    boxes.clear();
    // The answer is queued before the trigger, because the box is answered as soon as it opens.
    boxes.queueAnswer(QMessageBox::No);
    w.N_ResetPwd->trigger();
    QVERIFY(boxes.waitFor(1));
    QVERIFY(idle(&w));
    QVERIFY(m_server->requests(QStringLiteral("XT_LoginPWD/")).isEmpty());
}

void TestStaffList::rightsCopy()
{
    TFrm_Clt_StaffList w;
    w.show();
    QVERIFY(idle(&w));
    focusRowOf(w, QStringLiteral("YG0002"));  // 张三, the source
    // Read from the database before the copy, so that the targets can be compared with it
    // afterwards.
    const QString source = rightsOf(m_server.server(), 2);
    QCOMPARE(source, QStringLiteral("0101001,0101002,0103302,0103902"));

    // Cancelled in the pick dialog: nothing is sent.
    MsgBoxCatcher boxes;
    bool picked = false;
    // The handler must be in place before the command is triggered, since trigger() does not
    // return until the dialog has closed. The flag shows afterwards that the dialog really came
    // up.
    onNextModal<TFrm_Clt_StaffSelect1>(
        [](TFrm_Clt_StaffSelect1 *d) {
            QVERIFY(QTest::qWaitFor([d] { return !d->IsLoading(); }, 10000));
            QCOMPARE(d->windowTitle(), QStringLiteral("选择操其他作员"));
            d->reject();
        },
        &picked);
    w.N_CopyRights->trigger();
    QVERIFY(picked);
    QCOMPARE(boxes.texts, (QStringList{"是否确定将该操作员的权限明细复制到其他操作员？\r\n提示：复制后，其他操作员的原有权限明细将被删除！"}));
    QVERIFY(idle(&w));
    QVERIFY(m_server->requests(QStringLiteral("XT_RightCopy/")).isEmpty());

    // 王芳 (4) and 赵强 (5) ticked and confirmed.
    boxes.clear();
    // Cleared again, because the first run left it true and a dialog that failed to open would go
    // unnoticed.
    picked = false;
    onNextModal<TFrm_Clt_StaffSelect1>(
        [](TFrm_Clt_StaffSelect1 *d) {
            QVERIFY(QTest::qWaitFor([d] { return !d->IsLoading() && d->ListView1->topLevelItemCount() > 0; }, 10000));
            QStringList listed;
            for (int i = 0; i < d->ListView1->topLevelItemCount(); ++i) {
                QTreeWidgetItem *item = d->ListView1->topLevelItem(i);
                // Column 4 holds the staff id. The rows are picked by id, so neither their order
                // nor other staff in the list matter.
                listed << item->text(4);
                if (item->text(4) == QStringLiteral("4") || item->text(4) == QStringLiteral("5"))
                    item->setCheckState(0, Qt::Checked);
            }
            QVERIFY(!listed.contains(QStringLiteral("2")));  // not the source
            QVERIFY(!listed.contains(QStringLiteral("1")));  // no administrator
            d->ConfirmClick();
        },
        &picked);
    w.N_CopyRights->trigger();
    QVERIFY(picked);
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.texts.last(), QStringLiteral("复制成功！"));
    QVERIFY(idle(&w));
    const QList<TestServer::Request> copies = m_server->requests(QStringLiteral("XT_RightCopy/"));
    QCOMPARE(copies.size(), 1);
    // One array goes out for each target, numbered from 0, with rowcnt giving their number. Here
    // souid 2 is the source, and the targets 4 and 5 follow as insertdata0 and insertdata1.
    QCOMPARE(bodyMembers(copies[0]),
             (Members{text("loginflag", "0"), number("accountid", 1), number("opid", 1), number("souid", 2),
                      number("rowcnt", 2), array("insertdata0", "4"), array("insertdata1", "5")}));
    QCOMPARE(rightsOf(m_server.server(), 4), source);
    QCOMPARE(rightsOf(m_server.server(), 5), source);
    // The window keeps the picked targets in a member, which must be empty after the copy so that
    // they do not carry over into the next one.
    QVERIFY(w.RightsCopyTargets.isEmpty());
}

void TestStaffList::grantedRightHonouredAtLogin()
{
    // 张三 (2) may not add staff yet.
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    QVERIFY(!HasRight(QStringLiteral("0100303")));
    // Back to the administrator before the window is opened, since the rights in Session() are
    // those of the last login and 张三 could not save the change.
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    TFrm_Clt_StaffList w;
    w.show();
    QVERIFY(idle(&w));
    focusRowOf(w, QStringLiteral("YG0002"));
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    bool done = false;
    onNextModal<TFrm_AA_StaffEdit1>(
        [](TFrm_AA_StaffEdit1 *e) {
            // A failed check leaves the handler early. The destructor then still closes the
            // dialog; otherwise its modal loop would go on and the click that opened it would
            // never return.
            struct CloseAtEnd {
                QDialog *d;
                ~CloseAtEnd()
                {
                    if (d->isVisible())
                        d->reject();
                }
            } closer{e};
            // The rights are loaded separately from the record, so rightsLoading() has to be
            // waited for as well. Without it the grid could still lack its stored ticks.
            QVERIFY(QTest::qWaitFor([e] { return !e->isBusy() && !e->rightsLoading() && !e->hasRunningWorkers(); },
                                    15000));
            QCOMPARE(e->Edit1->text(), QStringLiteral("张三"));
            QVERIFY(!e->BitBtn1->isVisible());  // no 保存新增 for an existing record
            TRightsGrid *grid = e->StringGrid1;
            QCOMPARE(grid->item(10, 2)->text(), QStringLiteral("√"));  // 产品图文 浏览, stored
            // The grid's page must be in front before the click, so that the grid is laid out and
            // visibleRect-based positions hit the intended cell.
            e->PageControl1->setCurrentWidget(e->RightPage);
            // The cell in row 3, column 3 is the one that yields the code 0100303 in the save
            // checked below.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(3, 3)).center());
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([e] { return !e->isVisible(); }, 15000));
        },
        &done);
    QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);
    QVERIFY(done);
    QCOMPARE(boxes.texts, QStringList());
    const QList<TestServer::Request> saves = m_server->requests(QStringLiteral("AA_EditMulit/"));
    QCOMPARE(saves.size(), 1);
    QCOMPARE(body(saves[0]).value("updateflag").toString(), QStringLiteral("2"));
    // One cell was clicked, so the save carries one row of rights with just the new code. The
    // rights already stored are not sent along in it.
    QCOMPARE(body(saves[0]).value("insertdata0").toArray(),
             (QJsonArray{"tablecode", "'0100303'", "authoritydetailid=0", "", "authoritydetailid"}));
    // The rights come with the login, so the new one counts from the next login of 张三. The last
    // check shows that an earlier right has survived the save.
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    QVERIFY(HasRight(QStringLiteral("0100303")));
    QVERIFY(HasRight(QStringLiteral("0101002")));
}

// The first column says which command refusals() runs, the second is the exact text of the box.
// The texts share a beginning and differ in the advice, which names the right to ask for. The
// reset differs most: it asks for administrator rights and gives no menu path.
void TestStaffList::refusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：");
    QTest::newRow("新增") << "add" << head + "请联系管理员在基础数据->员工资料->员工目录中添加【新增】权限！";
    QTest::newRow("修改") << "edit" << head + "请联系管理员在基础数据->员工资料->员工目录中添加【修改】权限！";
    QTest::newRow("删除") << "delete" << head + "请联系管理员在基础数据->员工资料->员工目录中添加【删除】权限！";
    QTest::newRow("导出数据") << "export" << head + "请联系管理员在基础数据->员工资料->员工目录中添加【导出】权限！";
    QTest::newRow("重置密码") << "reset" << head + "增加管理员权限！";
    QTest::newRow("复制权限") << "copy" << head + "请联系管理员在员工目录->员工资料->权限设置中添加【新增】权限！";
}

void TestStaffList::refusals()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    TFrm_Clt_StaffList w;
    w.show();
    QVERIFY(idle(&w));
    focusRowOf(w, QStringLiteral("YG0002"));
    // The row is both focused and ticked, so no command can stop early for want of a selection.
    // What remains to stop it is the missing right.
    tickRows(w.cxGDBTV_M, w.FDM_Master1, "tablecode", {"YG0002"});
    // An operator who may browse the list, and nothing more.
    Session().RightName = QStringLiteral("操作员");
    // Written straight into the session after the window has loaded as administrator. The commands
    // must therefore look the rights up when they are used, not when the window is opened.
    Session().RightDetail = QStringLiteral("0100302,0103702");
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    if (command == QStringLiteral("add"))
        QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    else if (command == QStringLiteral("edit"))
        QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);
    else if (command == QStringLiteral("delete"))
        QTest::mouseClick(w.SpBtDelete, Qt::LeftButton);
    else if (command == QStringLiteral("export"))
        w.N_Export->trigger();
    else if (command == QStringLiteral("reset"))
        w.N_ResetPwd->trigger();
    else
        w.N_CopyRights->trigger();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(boxes.titles.first(), QStringLiteral("提示"));
    QVERIFY(idle(&w));
    // No request of any kind may go out: the refusal has to come before the first call to the
    // server. Nor may the edit dialog be open behind the message.
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!visibleTopLevel<TFrm_AA_StaffEdit1>());
}

// Two members added with 保存新增 and 保存退出: the list shows them and counts them.
void TestStaffList::addCountsTheNewMembers()
{
    TFrm_Clt_StaffList w;
    w.show();
    QVERIFY(idle(&w));
    const QString before = w.List->StatusPanels[0]->text();
    QVERIFY(before.startsWith(QStringLiteral("总记录：")));
    // The label 总记录： has four characters, so "总记录：25" gives "25" and then 25.
    const int count = before.mid(4).toInt();  // the earlier tests added members
    bool done = false;
    onNextModal<TFrm_AA_StaffEdit1>(
        [&](TFrm_AA_StaffEdit1 *e) {
            QVERIFY(QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers(); }, 15000));
            typeText(e->Edit1, QStringLiteral("新来甲"));
            QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
            // BitBtn1 saves and keeps the dialog open for another record. The emptied name field
            // is the sign that the form is ready; typing sooner could lose the second name.
            QVERIFY(QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers() && e->Edit1->text().isEmpty(); }, 15000));
            typeText(e->Edit1, QStringLiteral("新来乙"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([e] { return !e->isVisible(); }, 15000));
        },
        &done);
    QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    QVERIFY(done);
    // Compared as soon as the dialog has closed, without another search, so the window itself must
    // have brought its total up to date.
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：") + QString::number(count + 2));
    QVERIFY(rowWith(w.FDM_Master1, "name", QStringLiteral("新来甲")) >= 0);
    QVERIFY(rowWith(w.FDM_Master1, "name", QStringLiteral("新来乙")) >= 0);
    QVERIFY(m_server->exec(1, "DELETE FROM aa_staff WHERE name IN ('新来甲', '新来乙')"));
}

QTEST_MAIN(TestStaffList)
#include "tst_stafflist.moc"
