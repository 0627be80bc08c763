/*
 * Tests of the rights rules that decide what an operator may see and open, from seven-digit codes
 * in a text list up to SQL conditions, refusal texts and window opening. Table-driven cases build
 * a settings value and pass it in directly, while others write to the shared Session() to check
 * the overloads that read it. Window opening is tested with lambdas registered in place of real
 * windows, which record their arguments. Session and registered windows are global, so they are
 * reset after each case and no case may rely on what an earlier one left.
 */
#include <QtTest>
#include <QApplication>
#include <QMessageBox>

#include "core/rights.h"
#include "core/sessionsettings.h"

namespace {

// Sets only the four fields the rights rules are tested on; the rest keep their defaults. An id
// left at 0 stands for an operator or department that is not known.
SessionSettings operatorWith(const QString &rightName, const QString &rightDetail, int operatorId = 0,
                             int departmentId = 0)
{
    SessionSettings s;
    s.RightName = rightName;
    s.RightDetail = rightDetail;
    s.OperatorId = operatorId;
    s.DepartmentId = departmentId;
    return s;
}

// Closes the next modal box and keeps its text.
class ModalCloser : public QObject {
public:
    QString text;
    // Tells a box that was shown with no text from no box at all, as text is empty in both cases.
    bool seen = false;
    ModalCloser()
    {
        // A modal box blocks its caller in an event loop of its own, but timers still fire there.
        // So the closer has to exist before the call that opens the box, and it polls because it
        // cannot know when the box appears.
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Another kind of modal window is left open, and polling goes on.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                seen = true;
                box->accept();
                // One closer serves one box; a second box would need a second closer.
                m_timer.stop();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

}  // namespace

// Qt Test runs each private slot as a test, except the _data slots, which fill the rows for the
// slot of the same name, and cleanup(), which runs after every test and every row.
class TestRights : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void hasRight_data();
    void hasRight();
    void hasRightReadsSession();
    void ownStaff_data();
    void ownStaff();
    void ownDepartment_data();
    void ownDepartment();
    void quickFilter_data();
    void quickFilter();
    void pictureSize_data();
    void pictureSize();
    void pictureFile_data();
    void pictureFile();
    void refusalTexts();
    void pictureFilesRefusal_data();
    void pictureFilesRefusal();
    void openPictureFilesWithRight();
    void openPictureFilesRefused();
    void operationLog();
};

void TestRights::cleanup()
{
    Session() = SessionSettings();
    // The registered lambdas hold references to locals of the test that has just ended, so they
    // must be dropped before anything can call them.
    SetPictureFilesWindow(nullptr);
    SetOperationLogWindow(nullptr);
}

void TestRights::hasRight_data()
{
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<QString>("rightDetail");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("expected");

    // The admin text grants everything even with an empty list, and the next row shows it may
    // stand anywhere within the role name.
    QTest::newRow("admin holds all") << "管理员权限" << "" << "0101002" << true;
    QTest::newRow("admin inside role text") << "系统管理员权限组" << "" << "0104002" << true;
    QTest::newRow("empty list") << "操作员" << "" << "0100103" << false;
    QTest::newRow("concatenated first") << "操作员" << "01001020100103" << "0100102" << true;
    QTest::newRow("concatenated second") << "操作员" << "01001020100103" << "0100103" << true;
    // The list splits into 0100102 and 0100103. The code 0102010 does occur in the joined text,
    // from its fourth digit on, so a plain substring search would wrongly grant it.
    QTest::newRow("last four + first three") << "操作员" << "01001020100103" << "0102010" << false;
    QTest::newRow("comma separated") << "操作员" << "0100102,0100103" << "0100103" << true;
    // With the comma removed, 1020100 would appear across the two codes; it must not match there
    // either.
    QTest::newRow("comma straddle") << "操作员" << "0100102,0100103" << "1020100" << false;
    QTest::newRow("semicolon and blank") << "操作员" << "0100102; 0100103;" << "0100103" << true;
    QTest::newRow("quoted list") << "操作员" << "'0100102','0100103'" << "0100102" << true;
    QTest::newRow("missing code") << "操作员" << "0100102,0100103" << "0100104" << false;
    // Nine digits give one whole code, 0100102, and a rest of 01 that does not spoil it. The next
    // row has only six digits, so no whole code.
    QTest::newRow("prefix of a longer run") << "操作员" << "010010201" << "0100102" << true;
    QTest::newRow("partial code not matched") << "操作员" << "010010" << "0100102" << false;
    // Every string contains the empty string, so an empty code needs its own refusal.
    QTest::newRow("empty code") << "操作员" << "0100102" << "" << false;
    QTest::newRow("short code") << "操作员" << "0100102" << "01001" << false;
}

void TestRights::hasRight()
{
    QFETCH(QString, rightName);
    QFETCH(QString, rightDetail);
    QFETCH(QString, code);
    QFETCH(bool, expected);
    QCOMPARE(HasRight(operatorWith(rightName, rightDetail), code), expected);
}

void TestRights::hasRightReadsSession()
{
    Session().RightName = "操作员";
    Session().RightDetail = "0101002";
    QVERIFY(HasRight("0101002"));
    QVERIFY(!HasRight("0100402"));
    // The list stays the same; only the role name changes, and the code refused a line above is
    // now held. The session is read anew at each call.
    Session().RightName = "管理员权限";
    QVERIFY(HasRight("0100402"));
}

void TestRights::ownStaff_data()
{
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<QString>("rightDetail");
    QTest::addColumn<int>("operatorId");
    QTest::addColumn<QString>("expected");

    // Code 0104002 narrows what is seen rather than widening it: its holder gets a condition on
    // his own id. Without an id there is no condition, and an admin is not limited even when the
    // code is in his list.
    QTest::newRow("limited") << "业务员" << "0104002" << 17 << "staffid=17";
    QTest::newRow("limited, no id") << "业务员" << "0104002" << 0 << "";
    QTest::newRow("not limited") << "业务员" << "0103902" << 17 << "";
    QTest::newRow("admin with the right") << "管理员权限" << "0104002" << 17 << "";
}

void TestRights::ownStaff()
{
    QFETCH(QString, rightName);
    QFETCH(QString, rightDetail);
    QFETCH(int, operatorId);
    QFETCH(QString, expected);
    QCOMPARE(OwnStaffCondition(operatorWith(rightName, rightDetail, operatorId)), expected);
    // The overload without settings must give the same answer from the session.
    Session() = operatorWith(rightName, rightDetail, operatorId);
    QCOMPARE(OwnStaffCondition(), expected);
}

void TestRights::ownDepartment_data()
{
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<QString>("rightDetail");
    QTest::addColumn<int>("departmentId");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");

    QTest::newRow("limited") << "操作员" << "0103902" << 4 << "" << "departmentid=4";
    // The prefix goes in front of the field name unchanged, so it can carry both the joining "and"
    // and a table alias. The list holds 0103902 and 0104002 run together.
    QTest::newRow("limited with prefix") << "操作员" << "01039020104002" << 4 << " and a." << " and a.departmentid=4";
    QTest::newRow("limited, no department") << "操作员" << "0103902" << 0 << "" << "";
    QTest::newRow("not limited") << "操作员" << "0104002" << 4 << "" << "";
    QTest::newRow("admin with the right") << "管理员权限" << "0103902" << 4 << "" << "";
}

void TestRights::ownDepartment()
{
    QFETCH(QString, rightName);
    QFETCH(QString, rightDetail);
    QFETCH(int, departmentId);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    QCOMPARE(OwnDepartmentCondition(operatorWith(rightName, rightDetail, 0, departmentId), prefix), expected);
    Session() = operatorWith(rightName, rightDetail, 0, departmentId);
    QCOMPARE(OwnDepartmentCondition(prefix), expected);
}

void TestRights::quickFilter_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // datediff counts the boundaries crossed, not elapsed time: 23:59 yesterday to 00:01 today is
    // one day, and 31 December to 1 January is one year. So 0 means the current period and 1 the
    // one before.
    QTest::newRow("今日") << "今日" << "billdate" << "datediff(day,billdate,getdate())=0";
    QTest::newRow("昨日") << "昨日" << "billdate" << "datediff(day,billdate,getdate())=1";
    QTest::newRow("本周") << "本周" << "billdate" << "datediff(week,billdate,getdate())=0";
    QTest::newRow("上周") << "上周" << "billdate" << "datediff(week,billdate,getdate())=1";
    QTest::newRow("本月") << "本月" << "billdate" << "datediff(month,billdate,getdate())=0";
    QTest::newRow("上月") << "上月" << "billdate" << "datediff(month,billdate,getdate())=1";
    QTest::newRow("今年") << "今年" << "a.billdate" << "datediff(year,a.billdate,getdate())=0";
    QTest::newRow("去年") << "去年" << "billdate" << "datediff(year,billdate,getdate())=1";
    // The state labels test fixed columns and ignore the date field passed in.
    QTest::newRow("待审核") << "待审核" << "billdate" << "billstate=0";
    QTest::newRow("已审核") << "已审核" << "billdate" << "billstate=1";
    QTest::newRow("已作废") << "已作废" << "billdate" << "billstate=2";
    QTest::newRow("待发货") << "待发货" << "billdate" << "sndstatus=0";
    QTest::newRow("已发货") << "已发货" << "billdate" << "sndstatus=1";
    // 1=1 keeps the condition valid SQL when nothing is filtered. An empty or unknown label gives
    // the same, and labels match exactly, so a trailing blank is enough to lose the filter.
    QTest::newRow("全部") << "全部" << "billdate" << "1=1";
    QTest::newRow("empty") << "" << "billdate" << "1=1";
    QTest::newRow("label with blank") << "今日 " << "billdate" << "1=1";
}

void TestRights::quickFilter()
{
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(QuickFilterCondition(label, field), expected);
}

void TestRights::pictureSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty file") << qint64(0) << true;
    QTest::newRow("50 MB") << qint64(52428800) << true;
    QTest::newRow("50 MB + 1023 bytes") << qint64(52428800 + 1023) << true;  // still 51200 KB
    // 52429824 / 1024 = 51201, the first whole KB above the limit of 51200.
    QTest::newRow("51201 KB") << qint64(52429824) << false;
}

void TestRights::pictureSize()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, expected);
    // The check takes whole KB; the integer division drops up to 1023 bytes.
    QCOMPARE(PictureSizeOk(bytes / 1024), expected);
}

void TestRights::pictureFile_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("expected");
    for (const char *e : {".png_old", ".gif", ".png", ".jpg", ".jpeg", ".bmp", ".ico", ".emf", ".wmf", ".tif", ".tiff"})
        QTest::newRow(e) << QString::fromLatin1(e) << true;
    QTest::newRow(".JPG") << ".JPG" << true;
    QTest::newRow(".Tiff") << ".Tiff" << true;
    QTest::newRow(".pdf") << ".pdf" << false;
    // These rows are refused although most are fragments of a listed extension or hold one: the
    // whole extension must match, point included, with only upper and lower case ignored.
    QTest::newRow("empty") << "" << false;
    QTest::newRow(".jp") << ".jp" << false;
    QTest::newRow(".") << "." << false;
    QTest::newRow("jpg without point") << "jpg" << false;
    QTest::newRow(".gif;") << ".gif;" << false;
}

void TestRights::pictureFile()
{
    QFETCH(QString, ext);
    QFETCH(bool, expected);
    QCOMPARE(IsPictureFile(ext), expected);
}

void TestRights::refusalTexts()
{
    QCOMPARE(RefusalText("基础数据", "产品目录", "修改"),
             QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品目录中添加【修改】权限！"));
    // The fixed texts must stay equal to what the three-part form builds, since callers may show
    // either.
    QCOMPARE(RefusalText("员工目录", "产品图文", "浏览"), kRefusalProductFiles);
    QCOMPARE(RefusalText("员工目录", "员工图文", "浏览"), kRefusalStaffFiles);
    QCOMPARE(kRefusalAdminOnly, QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！"));
}

void TestRights::pictureFilesRefusal_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<QString>("rightDetail");
    QTest::addColumn<QString>("expected");
    // Kind 0 needs 0101002 and kind 1 needs 0100402. Each refused row holds the other kind's code,
    // so a mix-up of the two would show. An empty result means allowed.
    QTest::newRow("products without right") << 0 << "操作员" << "0100402" << kRefusalProductFiles;
    QTest::newRow("products with right") << 0 << "操作员" << "0101002" << "";
    QTest::newRow("staff without right") << 1 << "操作员" << "0101002" << kRefusalStaffFiles;
    QTest::newRow("staff with right") << 1 << "操作员" << "0100402" << "";
    QTest::newRow("admin") << 1 << "管理员权限" << "" << "";
}

void TestRights::pictureFilesRefusal()
{
    QFETCH(int, kind);
    QFETCH(QString, rightName);
    QFETCH(QString, rightDetail);
    QFETCH(QString, expected);
    QCOMPARE(PictureFilesRefusal(operatorWith(rightName, rightDetail), kind), expected);
}

void TestRights::openPictureFilesWithRight()
{
    QList<QList<int>> calls;
    SetPictureFilesWindow([&](int kind, int master, int detail) { calls.append({kind, master, detail}); });
    // The role name is empty here, so the code alone grants the opening.
    Session().RightDetail = "0101002";
    QVERIFY(OpenPictureFiles(0, 55, 55));
    QCOMPARE(calls, (QList<QList<int>>{{0, 55, 55}}));
}

void TestRights::openPictureFilesRefused()
{
    int calls = 0;
    SetPictureFilesWindow([&](int, int, int) { ++calls; });
    Session().RightDetail = "0101002";  // products only
    ModalCloser closer;
    QVERIFY(!OpenPictureFiles(1, 9, 9));
    QVERIFY(closer.seen);
    QCOMPARE(closer.text, kRefusalStaffFiles);
    // A refusal must stop before the window is called, not merely show the box.
    QCOMPARE(calls, 0);
}

void TestRights::operationLog()
{
    // Relies on cleanup() having cleared the window after earlier tests.
    QVERIFY(!ShowOperationLog(1, 2));  // no window registered: nothing happens
    QList<int> got;
    SetOperationLogWindow([&](int billId, int logFlag) { got << billId << logFlag; });
    QVERIFY(ShowOperationLog(301, 9));
    QCOMPARE(got, (QList<int>{301, 9}));
}

// The message boxes need a QApplication, which this macro creates when the test is built with Qt
// Widgets.
QTEST_MAIN(TestRights)
#include "tst_rights.moc"
