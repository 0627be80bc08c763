// The staff record editor: the save request built from the boxes, its checks, and the editor
// driven as an operator would against the protocol test server (rights included).
#include "dialogdriver.h"
#include "modaldriver.h"
#include "requestmembers.h"
#include "testserverfixture.h"
#include "tswire.h"

#include "core/detailchangeencoder.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "staff/AA_StaffEdit1.h"
#include "staff/rightsgridview.h"
#include "staff/staffrequests.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixed clock passed to the builders, so startdate '2024-01-17' and updatetime '2024-01-17
// 10:00:00' can be compared as exact text.
const QDateTime kNow(QDate(2024, 1, 17), QTime(10, 0, 0));

// The middle letter keeps the JSON type in the comparison: a member sent as the text "1" does not
// equal one sent as the number 1, although both hold the same digits here.
Member text(const char *name, const QString &value) { return {QString::fromLatin1(name), 't', value}; }
Member number(const char *name, qint64 value) { return {QString::fromLatin1(name), 'n', QString::number(value)}; }

// Record 12 as v_aa_stafflist gives it: three empty dates, phone 800-000.
void storedStaff(MemTable &t)
{
    // birthday, sex, entrydate, leavedate, useflag and gly_flag are declared but get no value
    // below. The empty dates are what the update texts later expect as null.
    const QList<QPair<const char *, FieldKind>> fields = {
        {"staffid", FieldKind::Int32},     {"tablecode", FieldKind::WideText}, {"name", FieldKind::WideText},
        {"namecode", FieldKind::WideText}, {"phone", FieldKind::WideText},     {"birthday", FieldKind::Date},
        {"sex", FieldKind::WideText},      {"departmentid", FieldKind::Int32}, {"entrydate", FieldKind::Date},
        {"leavedate", FieldKind::Date},    {"useflag", FieldKind::Boolean},    {"loginflag_p", FieldKind::Boolean},
        {"gly_flag", FieldKind::Boolean},  {"sk_flag", FieldKind::Boolean},    {"fk_flag", FieldKind::Boolean}};
    for (const auto &f : fields)
        t.addField(QString::fromLatin1(f.first), f.second);
    // QVERIFY returns from this helper alone when it fails; the calling test goes on, already
    // marked as failed.
    QVERIFY(t.open());
    t.append();
    t.setFieldValue(u"staffid", 12);
    t.setFieldValue(u"tablecode", QStringLiteral("YG0012"));
    t.setFieldValue(u"name", QStringLiteral("李雷"));
    t.setFieldValue(u"namecode", QStringLiteral("LL"));
    t.setFieldValue(u"phone", QStringLiteral("800-000"));
    t.setFieldValue(u"departmentid", 2);
    t.setFieldValue(u"loginflag_p", true);
    t.setFieldValue(u"sk_flag", true);
    t.setFieldValue(u"fk_flag", true);
    QVERIFY(t.post());
    t.commitUpdates();
    t.first();
}

// The boxes as they look for record 12 before any edit. It has to stay in step with storedStaff():
// a value that differs between the two would turn up as an extra assignment in the expected update
// texts. sk_flag and fk_flag are not set because a fresh StaffInput already has both on, as the
// 1,1 in the insert texts shows.
StaffInput storedInput()
{
    StaffInput in;
    in.name = QStringLiteral("李雷");
    in.namecode = QStringLiteral("LL");
    in.tablecode = QStringLiteral("YG0012");
    in.phone = QStringLiteral("800-000");
    in.departmentid = 2;
    in.loginflag_p = true;
    return in;
}

// A body that is not a JSON object gives an empty object, so later lookups read as "", 0 or an
// empty array instead of stopping the test.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

QString serverText(TestServer &server, const QString &sql)
{
    TsTable t;
    if (!server.select(1, sql, t) || t.rows.isEmpty())
        return QStringLiteral("<none>");
    QStringList out;
    for (const auto &row : t.rows)
        out << row[0].toString();
    return out.join(u',');
}

bool idle(TFrm_AA_StaffEdit1 *w)
{
    // qWaitFor keeps the event loop turning, so worker results can reach the dialog while the test
    // waits. The rights load has its own flag and is tested beside the busy flag; false comes back
    // after 15 seconds.
    return QTest::qWaitFor([w] { return !w->isBusy() && !w->rightsLoading() && !w->hasRunningWorkers(); }, 15000);
}

// Closes the editor when a step ends early (a failed check), so its modal loop ends.
struct CloseAtEnd {
    QDialog *dialog;
    ~CloseAtEnd()
    {
        // A dialog the step has already closed is left alone. One still open is rejected, which
        // also serves steps that pass without pressing a closing button, such as the caption test.
        if (dialog->isVisible())
            dialog->reject();
    }
};

// A list the editor saves into (the staff list's grid stands in for the test).
struct HostList {
    MemTable rows;
    GridView view;
    HostList()
    {
        // The order of the fields matters: saveAsNewTwice reads the name as column 1 and the staff
        // code as column 2.
        rows.addField(QStringLiteral("staffid"), FieldKind::Int32);
        rows.addField(QStringLiteral("name"), FieldKind::WideText);
        rows.addField(QStringLiteral("tablecode"), FieldKind::WideText);
        rows.open();
        view.setDataTable(&rows);
    }
    // Runs before the members are destroyed, so the grid lets go of the table while both still
    // exist.
    ~HostList() { view.setDataTable(nullptr); }
};

}  // namespace

// QTest runs the slots in declaration order on one object, so the tests share one server and its
// data. What saveAsNewTwice stores is therefore in place before the caption and role tests start.
class TestStaffEdit : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Holds the copied grid configuration for the whole run and is deleted with the test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        // The pool works on a copy, so the shipped file is not the one opened. QFile::copy refuses
        // to overwrite, which the fresh directory avoids.
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    }
    void init()
    {
        // Tests write to the session themselves: newStaffRequest sets AccountId and OperatorId,
        // rightsPageByRole sets the role and the rights. Each test therefore starts with its own
        // login.
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // Cleared after the login, so the counts in a test cover its own requests and not those of
        // the login.
        m_server->clearRequests();
    }
    // A worker that outlives its test could still send requests into the log the next test counts.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void newStaffRequest();
    void insertTexts_data();
    void insertTexts();
    void updateTexts_data();
    void updateTexts();
    void checks_data();
    void checks();
    void saveAsNewTwice();
    void captionsOnFreshAccountSet();
    void rightsPageByRole_data();
    void rightsPageByRole();
};

// Compares whole requests, member order and JSON type included. The new record is checked in full;
// for the update, the members that differ are picked by their position in that same list.
void TestStaffEdit::newStaffRequest()
{
    Session().AccountId = 1;
    Session().OperatorId = 5;
    StaffInput in;
    in.name = QStringLiteral("张三");
    in.namecode = QStringLiteral("zs");
    MemTable none;
    DetailChangeEncoder encoder;
    const JsonObject r = BuildStaffSaveRequest(in, 0, none, 0, nullptr, encoder, kNow, 5);
    // fldname lists 15 columns but fldcontent holds 14 values. The code box is blank, so tablecode
    // stands last without a value and billflag is 1; with a code typed in, the value is appended
    // and billflag is 0, as insertTexts shows. No rights were handed over, hence the three zero
    // counts for xt_authoritydetail.
    QCOMPARE(membersOf(r),
             (Members{text("loginflag", "0"), number("accountid", 1), number("opid", 5), text("updateflag", "1"),
                      number("tbcnt", 1), text("tbname", "aa_staff"),
                      text("fldname", "name,namecode,useflag,loginflag_p,loginflag_m,gly_flag,zg_flag,kj_flag,sk_flag,"
                                      "fk_flag,ywy_flag,startdate,updatetime,updateopid,tablecode"),
                      text("fldcontent", "'张三','zs',0,0,0,0,0,0,1,1,0,'2024-01-17','2024-01-17 10:00:00',5"),
                      text("condition", "tablecode=''"), text("repeat", "员工编号"), text("tbid", "staffid"),
                      text("checkid", "tablecode=''"), text("checkfld", ""), number("m_tbid", 0), number("billflag", 1),
                      text("billid", "3"), text("referbillid", "0"), text("detailtbname0", "xt_authoritydetail"),
                      number("insertcnt0", 0), number("editcnt0", 0), number("delcnt0", 0)}));

    // An existing record whose three dates are empty and of which only the telephone changed.
    MemTable loaded;
    storedStaff(loaded);
    StaffInput changed = storedInput();
    changed.phone = QStringLiteral("800-123");
    const JsonObject u = BuildStaffSaveRequest(changed, 2, loaded, 12, nullptr, encoder, kNow, 5);
    const Members m = membersOf(u);
    QCOMPARE(m.at(3), text("updateflag", "2"));
    // An update leaves the column list empty, since fldcontent carries name=value assignments
    // instead of bare values.
    QCOMPARE(m.at(6), text("fldname", ""));
    // Only the phone was edited, yet the three empty dates are written as null as well, followed
    // by the update stamp. Unchanged name, code, department and flags stay out.
    QCOMPARE(m.at(7), text("fldcontent", "phone='800-123',birthday=null,entrydate=null,leavedate=null,"
                                         "updatetime='2024-01-17 10:00:00',updateopid=5"));
    QCOMPARE(m.at(8), text("condition", "staffid=12"));
    QCOMPARE(m.at(11), text("checkid", "staffid=12"));
    // The code did not change, so checkfld holds a condition that no positive staffid meets. A
    // changed code puts the new code there, as in updateTexts.
    QCOMPARE(m.at(12), text("checkfld", "staffid<0"));
    QCOMPARE(m.at(13), number("m_tbid", 12));
    QCOMPARE(m.at(14), number("billflag", 0));
}

void TestStaffEdit::insertTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fldname");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("condition");
    // flags and values run in parallel: nine flags, then startdate, updatetime and updateopid,
    // twelve entries each. A column added to one needs its value at the same place in the other.
    const QString flags = QStringLiteral("useflag,loginflag_p,loginflag_m,gly_flag,zg_flag,kj_flag,sk_flag,fk_flag,ywy_flag,"
                                         "startdate,updatetime,updateopid");
    const QString values = QStringLiteral("0,0,0,0,0,0,1,1,0,'2024-01-17','2024-01-17 10:00:00',5");
    // A quote inside a value is doubled, so O'Neil becomes 'O''Neil'. The empty mnemonic is left
    // out of the column list altogether.
    QTest::newRow("quote in the name") << "name" << "name," + flags + ",tablecode" << "'O''Neil'," + values
                                       << "tablecode=''";
    // With a code given, its value closes fldcontent, so names and values match at 14 each, and
    // the condition looks for that code.
    QTest::newRow("code with a quote") << "code" << "name," + flags + ",tablecode"
                                       << "'O''Neil'," + values + ",'YG''9'" << "tablecode='YG''9'";
    // Filled boxes add their columns in a fixed order between name and the flags. The empty
    // leavedate is skipped here, whereas an update writes it as null.
    QTest::newRow("dates, department, flags")
        << "all"
        << "name,birthday,sex,departmentid,entrydate,idcard,useflag,loginflag_p,loginflag_m,gly_flag,zg_flag,kj_flag,"
           "sk_flag,fk_flag,ywy_flag,startdate,updatetime,updateopid,tablecode"
        << "'O''Neil','1985-01-01','男',3,'2023-05-02','110101850101123',1,1,0,0,0,0,0,1,1,'2024-01-17','2024-01-17 "
           "10:00:00',5"
        << "tablecode=''";
}

void TestStaffEdit::insertTexts()
{
    QFETCH(QString, field);
    StaffInput in;
    in.name = QStringLiteral("O'Neil");
    if (field == QStringLiteral("code"))
        in.tablecode = QStringLiteral("YG'9");
    if (field == QStringLiteral("all")) {
        in.birthday = QDate(1985, 1, 1);
        in.sex = QStringLiteral("男");
        in.departmentid = 3;
        in.entrydate = QDate(2023, 5, 2);
        in.idcard = QStringLiteral("110101850101123");
        in.useflag = in.loginflag_p = in.ywy_flag = true;
        // Switched off because the default is on; the 0 in the expected text shows that the box,
        // not the default, is written.
        in.sk_flag = false;
    }
    const StaffMaster m = BuildStaffInsert(in, kNow, 5);
    QTEST(m.fldname, "fldname");
    QTEST(m.fldcontent, "fldcontent");
    QTEST(m.condition, "condition");
    // billflag is 1 when the code is left blank and 0 when the operator typed one.
    QCOMPARE(m.billflag, field == QStringLiteral("code") ? 0 : 1);
}

void TestStaffEdit::updateTexts_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("checkfld");
    // What an update writes even when no box was touched: the three empty dates and the stamp.
    const QString tail = QStringLiteral("birthday=null,entrydate=null,leavedate=null,updatetime='2024-01-17 10:00:00',updateopid=5");
    QTest::newRow("no change") << "" << tail << "staffid<0";
    QTest::newRow("code with a quote") << "code" << "tablecode='YG''1'," + tail << "tablecode='YG''1'";
    // Department 0 means none and is written as NULL. The assignments follow a fixed order that
    // puts departmentid between birthday and entrydate, so the shared tail cannot be used. The
    // comparison is case-sensitive: NULL here, null for the dates.
    QTest::newRow("department to none") << "department"
                                        << "birthday=null,departmentid=NULL,entrydate=null,leavedate=null,"
                                           "updatetime='2024-01-17 10:00:00',updateopid=5"
                                        << "staffid<0";
    // loginflag_p goes from on to off and gly_flag from unset to on, so these two are written.
    // sk_flag and fk_flag match the stored record and are absent.
    QTest::newRow("a date and flags") << "date"
                                      << "birthday='1990-02-03',entrydate=null,leavedate=null,loginflag_p=0,"
                                         "gly_flag=1,updatetime='2024-01-17 10:00:00',updateopid=5"
                                      << "staffid<0";
}

void TestStaffEdit::updateTexts()
{
    // Each row alters the stored input in one respect and leaves the rest, so whatever else
    // appears in fldcontent is written regardless of edits.
    QFETCH(QString, change);
    MemTable loaded;
    storedStaff(loaded);
    StaffInput in = storedInput();
    if (change == QStringLiteral("code"))
        in.tablecode = QStringLiteral("YG'1");
    else if (change == QStringLiteral("department"))
        in.departmentid = 0;
    else if (change == QStringLiteral("date")) {
        in.birthday = QDate(1990, 2, 3);
        in.loginflag_p = false;
        in.gly_flag = true;
    }
    const StaffMaster m = BuildStaffUpdate(in, loaded, 12, kNow, 5);
    QTEST(m.fldcontent, "fldcontent");
    QTEST(m.checkfld, "checkfld");
    QCOMPARE(m.fldname, QString());
    QCOMPARE(m.condition, QStringLiteral("staffid=12"));
}

void TestStaffEdit::checks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("saveMode");
    QTest::addColumn<QString>("nameCaption");
    QTest::addColumn<QString>("message");
    // Blanks alone count as empty. The message takes the caption without its closing colon and
    // appends the fixed text, so "姓名：" in the next row gives "姓名不能为空，请重新输入！".
    QTest::newRow("blank name") << "  " << "" << 0 << "员工姓名：" << "员工姓名不能为空，请重新输入！";
    QTest::newRow("configured caption") << "" << "" << 1 << "姓名：" << "姓名不能为空，请重新输入！";
    // Save mode 2, an existing record, demands a code. The last row has none in mode 1 and passes,
    // which an empty message stands for.
    QTest::newRow("existing, code blank") << "甲" << " " << 2 << "员工姓名：" << "员工编号不能为空，请重新输入！";
    QTest::newRow("new, no code") << "甲" << "" << 1 << "员工姓名：" << "";
}

void TestStaffEdit::checks()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(int, saveMode);
    QFETCH(QString, nameCaption);
    StaffInput in;
    in.name = name;
    in.tablecode = code;
    QTEST(CheckStaff(in, saveMode, nameCaption, QStringLiteral("员工编号：")).message, "message");
}

void TestStaffEdit::captionsOnFreshAccountSet()
{
    // The operator has no layout of 员工目录 yet: the shipped defaults name every box.
    QCOMPARE(serverText(m_server.server(), QStringLiteral("SELECT count(*) FROM aa_stafflvcfg WHERE staffid=1 AND gridname='员工目录主项'")),
             QStringLiteral("0"));
    HostList host;
    QStringList top, basic;
    bool done = false;
    // The step has to be registered before OpenStaffEditor(), because that call returns only once
    // the dialog has closed. The label texts are collected inside the step and compared
    // afterwards, when the dialog is no longer needed.
    onNextModal<TFrm_AA_StaffEdit1>(
        [&](TFrm_AA_StaffEdit1 *w) {
            CloseAtEnd closer{w};
            QVERIFY(idle(w));
            QVERIFY(QTest::qWaitFor([w] { return w->AID_Label->isHidden(); }, 15000));
            // findChildren() follows the order of the child widgets, so the expected lists below
            // also fix the order in which the labels stand in each panel.
            for (QLabel *l : w->GridPanel1->findChildren<QLabel *>())
                top << l->text();
            for (QLabel *l : w->GridPanel2->findChildren<QLabel *>())
                if (l != w->LB_UpdateLog)
                    basic << l->text();
            QVERIFY(!m_server->requests(QStringLiteral("AA_GetPackData/")).isEmpty());
        },
        &done);
    OpenStaffEditor(nullptr, &host.view, 0, 0, QString(), QString());
    QVERIFY(done);
    QCOMPARE(top, (QStringList{"员工姓名：", "员工编号：", "助记码：", "联系电话："}));
    QCOMPARE(basic, (QStringList{"出生日期：", "性别：", "籍贯：", "学历：", "专业：", "毕业院校：", "职务：", "部门：",
                                 "入职日期：", "离职日期：", "身份证号：", "邮编：", "地址：", "微信：", "邮箱：", "QQ：",
                                 "备注："}));
}

// Saves one member with BitBtn1, which leaves the editor open and emptied, then a second with
// BitBtn2, which closes it. The requests, the server's tables and the opener's list are then
// checked for both, above all that the first member's right does not pass to the second.
void TestStaffEdit::saveAsNewTwice()
{
    HostList host;
    MsgBoxCatcher boxes;
    bool done = false;
    onNextModal<TFrm_AA_StaffEdit1>(
        [&](TFrm_AA_StaffEdit1 *w) {
            CloseAtEnd closer{w};
            QVERIFY(idle(w));
            QVERIFY(w->BitBtn1->isVisible());
            // The boxes start with the same two flags on that a fresh StaffInput has.
            QVERIFY(w->CB_Sk->isChecked());
            QVERIFY(w->CB_Fk->isChecked());
            typeText(w->Edit1, QStringLiteral("新员工甲"));
            QTest::keyClick(w->Edit1, Qt::Key_Return);  // the mnemonic follows the name
            // Pinyin initials: xin, yuan, gong, jia give XYGJ.
            QCOMPARE(w->Edit2->text(), QStringLiteral("XYGJ"));
            // 权限设置: 库存汇总统计 浏览 granted with a left click.
            w->PageControl1->setCurrentWidget(w->RightPage);
            TRightsGrid *grid = w->StringGrid1;
            // visualRect() is in viewport coordinates, so the click goes to the viewport and not
            // to the grid itself. Row 47, column 2 is the cell that is saved as right 0104702
            // further down.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(47, 2)).center());
            QCOMPARE(grid->item(47, 2)->text(), QStringLiteral("√"));
            QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
            // The save runs in the background; the message count and the emptied boxes mean
            // something only after it has finished.
            QVERIFY(idle(w));
            QCOMPARE(boxes.count(), 0);
            // A fresh new member, without the first one's rights.
            QCOMPARE(w->Edit1->text(), QString());
            QCOMPARE(grid->item(47, 2)->text(), QString());
            typeText(w->Edit1, QStringLiteral("新员工乙"));
            QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
            // Waits for the dialog to disappear, since closing is this button's last act after the
            // save.
            QVERIFY(QTest::qWaitFor([w] { return !w->isVisible(); }, 15000));
        },
        &done);
    OpenStaffEditor(nullptr, &host.view, 0, 2, QStringLiteral("仓储部"), QString());
    QVERIFY(done);
    const QList<TestServer::Request> saves = m_server->requests(QStringLiteral("AA_EditMulit/"));
    QCOMPARE(saves.size(), 2);
    const QJsonObject first = body(saves[0]);
    QCOMPARE(first.value("insertcnt0").toInt(), 1);
    // The right travels with the member in the same request, its code already in SQL quotes.
    QCOMPARE(first.value("insertdata0").toArray(),
             (QJsonArray{"tablecode", "'0104702'", "authoritydetailid=0", "", "authoritydetailid"}));
    QVERIFY(first.value("fldcontent").toString().startsWith(QStringLiteral("'新员工甲','XYGJ',")));
    // Department 2 was handed to OpenStaffEditor() and not picked in the dialog, so its presence
    // shows that the preset reaches the save.
    QVERIFY(first.value("fldname").toString().contains(QStringLiteral("departmentid")));
    const QJsonObject second = body(saves[1]);
    QCOMPARE(second.value("insertcnt0").toInt(), 0);
    QVERIFY(!second.contains(QStringLiteral("insertdata0")));
    // insertdata0 names no staffid, so finding the right through this join shows that the server
    // tied it to the number it gave the new member.
    QCOMPARE(serverText(m_server.server(), "SELECT a.tablecode FROM xt_authoritydetail a JOIN aa_staff s ON s.staffid=a.staffid "
                                   "WHERE s.name='新员工甲'"),
             QStringLiteral("0104702"));
    QCOMPARE(serverText(m_server.server(), "SELECT a.tablecode FROM xt_authoritydetail a JOIN aa_staff s ON s.staffid=a.staffid "
                                   "WHERE s.name='新员工乙'"),
             QStringLiteral("<none>"));
    // Both rows reached the opener's list, the server numbered them.
    QCOMPARE(host.rows.rowCount(), 2);
    QCOMPARE(host.rows.text(0, 1), QStringLiteral("新员工甲"));
    // No code was typed, so the YG code in the list must have come back from the server.
    QVERIFY(host.rows.text(0, 2).startsWith(QStringLiteral("YG")));
    QCOMPARE(host.rows.text(1, 1), QStringLiteral("新员工乙"));
}

// The page and the administrator flag are separate permissions: the administrator role gets both
// without any listed right, while right 0103703 opens the page but leaves CB_Gly disabled. The
// last row is also an operator with rights, just not that one.
void TestStaffEdit::rightsPageByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("adminFlag");
    QTest::newRow("administrator") << "管理员权限" << "" << true << true;
    QTest::newRow("holder of 0103703") << "操作员" << "0100303,0103703" << true << false;
    QTest::newRow("without 0103703") << "操作员" << "0100303,0100304" << false << false;
}

void TestStaffEdit::rightsPageByRole()
{
    QFETCH(QString, role);
    QFETCH(QString, rights);
    QFETCH(bool, page);
    QFETCH(bool, adminFlag);
    // Overrides what the login in init() set, and must come before the editor opens so that it
    // starts with this role.
    Session().RightName = role;
    Session().RightDetail = rights;
    HostList host;
    bool done = false;
    onNextModal<TFrm_AA_StaffEdit1>(
        [&](TFrm_AA_StaffEdit1 *w) {
            CloseAtEnd closer{w};
            QVERIFY(idle(w));
            QCOMPARE(w->PageControl1->isTabVisible(w->PageControl1->indexOf(w->RightPage)), page);
            QCOMPARE(w->CB_Gly->isEnabled(), adminFlag);
            // Leaves without saving; the final check confirms that no AA_EditMulit request went
            // out.
            QTest::mouseClick(w->BitBtn3, Qt::LeftButton);
        },
        &done);
    OpenStaffEditor(nullptr, &host.view, 0, 0, QString(), QStringLiteral("查"));
    QVERIFY(done);
    // Without the right the rights are not even read.
    bool read = false;
    // Several tables can be read through this address, so the table name in each body decides, and
    // one match is enough.
    for (const TestServer::Request &r : m_server->requests(QStringLiteral("AA_GetPackData/")))
        read |= body(r).value("tablename").toString() == QStringLiteral("xt_authoritydetail");
    // Checks both directions: the rights are read when the page is shown and not read when it is
    // hidden.
    QCOMPARE(read, page);
    QVERIFY(m_server->requests(QStringLiteral("AA_EditMulit/")).isEmpty());
}

// Supplies main() with an application object, which the widgets need. The class is declared in
// this .cpp, so its moc output has to be included below.
QTEST_MAIN(TestStaffEdit)
#include "tst_staffedit.moc"
