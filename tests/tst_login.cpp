// The login dialog and its lists, driven with keys and clicks against the protocol test server.

#include "Clt_ConCfg.h"
#include "Clt_LoginUser.h"
#include "dialogdriver.h"

#include "request.h"
#include "sessionsettings.h"
#include "testserver.h"
#include "platform/secrets.h"
#include "platform/json.h"
#include "platform/localdb.h"
#include "platform/gridview.h"
#include "platform/memtablemodel.h"
#include "platform/payload.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QPointer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Braces belong to the value. resetSession puts it into the session, and the login and logout
// tests expect it unchanged as loginguid.
const char kGuid[] = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";

// Lower-case hex SHA-256 of the salt followed directly by the password, both as UTF-8.
// initTestCase stores the result in loginpwd beside the salt, so staff 7 gets the hash of "s7pw7".
// Swap the order of the two and the logins that go through the test server's own check no longer
// match.
QString hashOf(const QString &salt, const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Builds the list request a test expects. The tests compare bytes, so the order of the fields and
// their types count: loginflag goes out as the text "0", the three ids and flags as numbers. A
// kind of 0 stands for the account list, with accountid 0, and 1 for the operator list, with the
// chosen account set's id.
QByteArray conditionBody(int accountId, int opId, int kind, const QString &condition)
{
    JsonObject o;
    o.addText(u"loginflag", u"0");
    o.addNumber(u"accountid", accountId);
    o.addNumber(u"opid", opId);
    o.addNumber(u"loadflag", kind);
    o.addText(u"condition", condition);
    return o.toJson();
}

}  // namespace

// Each test builds a real dialog, works it through its widgets, and then checks four things: what
// the widgets show, what reached the test server, what the global session holds and what
// config.ini contains. The server, its database rows and the temporary folder last for the whole
// run. The session, the ini file, the request log, the faults and the caught boxes start afresh in
// init(), so a test that changes database rows has to put them back itself.
class TestLogin : public QObject {
    Q_OBJECT

private:
    // Answers from its own database unless a test sets a fault for a path; a raw fault then
    // replaces the reply to that path until init() clears it.
    TestServer server;
    // Stands in for the program's folder: resetSession makes it ExeDir, and config.ini,
    // secret.key, the print catalogue and the Print folder lie in it.
    QTemporaryDir dir;
    // Catches message boxes and gives them the answers queued beforehand. Since init() clears it,
    // waitFor(2) means the second box of the running test, not of the whole run.
    MsgBoxCatcher *boxes = nullptr;

    QString iniPath() const { return dir.path() + QStringLiteral("/config.ini"); }

    // Gives an empty array both for a missing file and for an empty one. Where the difference
    // matters, as in loginFailures, the test asks QFile::exists instead.
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Replaces the whole file with the bytes as given, so the caller supplies the section line and
    // the \r\n ends. As in the other void helpers, a failed QVERIFY leaves this function and marks
    // the test failed, while the calling test runs on.
    void writeIni(const QByteArray &text)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // An ini value as the file holds it ("" when absent).
    QString iniValue(const QString &key) const
    {
        // Splitting at \n and trimming takes off the \r of a Windows line end. Keys count only
        // inside [Other]. The value is everything after the first equals sign, so "mypwd=ab=="
        // gives "ab==". A key with nothing after the sign gives the same empty string as a key
        // that is not there.
        const QStringList lines = QString::fromUtf8(iniBytes()).split(QLatin1Char('\n'));
        bool inOther = false;
        for (QString line : lines) {
            line = line.trimmed();
            if (line.startsWith(u'['))
                inOther = line.compare(QStringLiteral("[Other]"), Qt::CaseInsensitive) == 0;
            else if (inOther && line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return line.section(u'=', 1).trimmed();
        }
        return {};
    }

    // Assigns a fresh SessionSettings over the global one, which drops whatever an earlier login
    // stored, and then fills in what a connected but not logged in program has. Tests also call it
    // in mid-test to imitate a new start; settings made before that call, such as PoolPrintCfg,
    // are lost and must be set again.
    void resetSession()
    {
        SessionSettings &s = Session();
        s = SessionSettings();
        s.ExeDir = dir.path();
        s.ServerBaseUrl = server.baseUrl();
        s.Connected = true;
        s.SessionGuid = QString::fromLatin1(kGuid);
        s.LoginClt = QStringLiteral("192.168.1.5[获取外网IP失败]:6041");
        s.LoginMachine = QStringLiteral("PC@host@00-11@Linux@1.0.0.0(Build2024011701)");
        s.MakerWebBase = server.webBase();
    }

    // Waits until the window is active, because QApplication::focusWidget() returns null while no
    // window of the program is, and many tests check the focus right after this.
    static void show(TFrm_Clt_LoginUser &dlg)
    {
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
    }

    // True once at least count loads have reported and none is still running, false after ten
    // seconds. The spy has to exist before the key or click that starts the load, as it records
    // signals from its creation on. The count is a floor: after a search of three keys a count of
    // 1 is enough, since the wait also holds until listLoading() is false.
    static bool waitList(TFrm_Clt_LoginUser &dlg, QSignalSpy &spy, int count)
    {
        return QTest::qWaitFor([&] { return spy.count() >= count && !dlg.listLoading(); }, 10000);
    }

    // Drops a box down with the Down key and waits for its list.
    void dropDown(TFrm_Clt_LoginUser &dlg, TLoginDropBox *box)
    {
        // Made before the key press, so that a fast reply is not missed. The panel is expected to
        // be visible at once, before its rows arrive. A failing reply must end in listLoaded as
        // well, or this helper would time out.
        QSignalSpy spy(&dlg, &TFrm_Clt_LoginUser::listLoaded);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QVERIFY(dlg.PL_Login->isVisible());
        QVERIFY(waitList(dlg, spy, 1));
    }

    // Opens the account list, narrows it by typing and takes the current row with Enter. The
    // second spy is made after the first load, so it counts the loads of the search alone. The
    // search has to leave the wanted row as the current one; on an empty list Enter would clear
    // the box instead of choosing.
    void pickAccount(TFrm_Clt_LoginUser &dlg, const QString &search)
    {
        dropDown(dlg, dlg.Box_LoginAct);
        QSignalSpy spy(&dlg, &TFrm_Clt_LoginUser::listLoaded);
        typeText(dlg.Edit1, search);
        QVERIFY(waitList(dlg, spy, 1));
        QTest::keyClick(dlg.Edit1, Qt::Key_Return);
        QVERIFY(!dlg.PL_Login->isVisible());
    }

    // Works like pickAccount but needs an account set first, either picked or taken from the
    // session. Without one the dialog shows a message in place of the list, as
    // operatorListNeedsAccount checks, and dropDown fails.
    void pickOperator(TFrm_Clt_LoginUser &dlg, const QString &search)
    {
        dropDown(dlg, dlg.Box_LoginUser);
        QSignalSpy spy(&dlg, &TFrm_Clt_LoginUser::listLoaded);
        typeText(dlg.Edit1, search);
        QVERIFY(waitList(dlg, spy, 1));
        QTest::keyClick(dlg.Edit1, Qt::Key_Return);
        QVERIFY(!dlg.PL_Login->isVisible());
    }

    // Each typed key starts a load of its own; they may reach the server in any order.
    bool sentList(const QByteArray &body) const
    {
        // Looks through the whole request log since the last clearRequests, not just at its end.
        // Where one single load has run since, the tests use lastRequest.
        const auto sent = server.requests(QStringLiteral("AA_GetLoginData/"));
        return std::any_of(sent.begin(), sent.end(), [&](const TestServer::Request &r) { return r.body == body; });
    }

    // The session of a login that a change of operator or a lock starts from.
    static SessionSettings &loggedInAsZhangSan()
    {
        // The ids match the rows of initTestCase: account set 1, and staff 7 with the password
        // "pw7". The returned reference is the global session itself, so a test can read from it
        // what a later login changed.
        SessionSettings &s = Session();
        s.AccountId = 1;
        s.AccountName = QStringLiteral("演示账套");
        s.OperatorId = 7;
        s.OperatorName = QStringLiteral("张三");
        return s;
    }

    // Ends on a failed login too, because loginFinished carries the outcome as its argument;
    // callers check done.at(0).at(0) for it. For a second login in the same dialog the spy must be
    // cleared first, otherwise the old signal satisfies the wait.
    bool waitLogin(TFrm_Clt_LoginUser &dlg, QSignalSpy &spy)
    {
        return QTest::qWaitFor([&] { return spy.count() >= 1 && !dlg.loginRunning(); }, 10000);
    }

private slots:
    // Runs once, before the first test. Database 0 holds the account sets, database 1 the
    // departments and staff. The existing rows are deleted first because later tests compare exact
    // row counts and ids.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(server.start());
        SetSecretKeyFilePath(dir.filePath(QStringLiteral("secret.key")));
        boxes = new MsgBoxCatcher(this);
        QString err;
        QVERIFY2(server.exec(0, QStringLiteral("DELETE FROM xt_sysinfo"), &err), qPrintable(err));
        // Set 3 has useflag 1 and is left out by the dialog's condition a.useflag=0, which is why
        // the account list is expected to hold two rows out of three. Set 2 has a single quote in
        // its name for the search tests; the doubled quote here is SQL's way to write one.
        QVERIFY2(server.exec(0, QStringLiteral("INSERT INTO xt_sysinfo (sysinfoid, accountname, useflag, remark) VALUES "
                                               "(1, '演示账套', 0, ''), (2, 'O''Brien账套', 0, ''), (3, '停用账套', 1, '')"),
                             &err),
                 qPrintable(err));
        QVERIFY2(server.exec(1, QStringLiteral("DELETE FROM aa_staff"), &err), qPrintable(err));
        QVERIFY2(server.exec(1, QStringLiteral("DELETE FROM aa_department"), &err), qPrintable(err));
        // Department 4 is stored with one quote, as a'b followed by a character. It is the one
        // place in the staff data where a search for a'b can match, and it leads to staff 8.
        QVERIFY2(server.exec(1, QStringLiteral("INSERT INTO aa_department (departmentid, name) VALUES (3, '仓储部'), (4, 'a''b组')"), &err),
                 qPrintable(err));
        // The marker %1 occurs twice, so one arg() call fills both the staff id and the salt:
        // staff 7 gets salt s7. The three strings go in together as %2 to %4, then the department,
        // the gly_flag, the idle minutes and the password hash follow in marker order.
        const QString insert = QStringLiteral(
            "INSERT INTO aa_staff (staffid, tablecode, name, namecode, departmentid, useflag, loginflag_p, gly_flag, idlemin, "
            "loginpwd, pwdsalt) VALUES (%1, '%2', '%3', '%4', %5, 0, 1, %6, %7, '%8', 's%1')");
        // Department 3, gly_flag 1 and 15 idle minutes are what loginRemembered expects to find in
        // the session after logging in as this operator.
        QVERIFY(server.exec(1, insert.arg(7).arg("YG007", "张三", "ZS").arg(3).arg(1).arg(15).arg(hashOf("s7", "pw7")), &err));
        // The hash covers the salt and an empty password, so this operator logs in with the
        // password box left empty. changeOperatorMode and changeAccountMode rely on that.
        QVERIFY(server.exec(1, insert.arg(8).arg("YG008", "李四", "LS").arg(4).arg(0).arg(0).arg(hashOf("s8", "")), &err));
        QVERIFY(server.exec(1, insert.arg(9).arg("YG009", "O''Neil", "ON").arg(3).arg(0).arg(0).arg(hashOf("s9", "x")), &err));
    }

    // Qt Test calls this before every test function and again before every data row. The rows in
    // the databases are not reset here, so what one test leaves in them is seen by the next.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
        QFile::remove(iniPath());
        resetSession();
        boxes->clear();
    }

    // ---- Lists ----

    void accountListSearchAndPick()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        QCOMPARE(QApplication::focusWidget(), dlg.Box_LoginAct);
        // Watches the list's model from before the first load, so every reload in this test is
        // also checked for consistent row and reset signals.
        QAbstractItemModelTester tester(dlg.cxGrid1->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        dropDown(dlg, dlg.Box_LoginAct);
        // Without search text the second half of the condition is 1=1. The two blanks before it
        // are part of the compared bytes.
        QCOMPARE(server.lastRequest(QStringLiteral("AA_GetLoginData/")).body,
                 conditionBody(0, 0, 0, QStringLiteral("a.useflag=0 and  1=1")));
        QCOMPARE(dlg.FDM_Pop.rowCount(), 2);
        QCOMPARE(dlg.cxGrid1->currentRow(), 0);
        QVERIFY(dlg.cxGrid1->hasColumnForField(QStringLiteral("accountname")));
        // The id travels with the rows, since the pick below puts 2 into Tag, yet it has no column
        // in the grid.
        QVERIFY(!dlg.cxGrid1->hasColumnForField(QStringLiteral("sysinfoid")));

        // The quote of a typed search stays quoted.
        QSignalSpy spy(&dlg, &TFrm_Clt_LoginUser::listLoaded);
        typeText(dlg.Edit1, QStringLiteral("O'B"));
        QVERIFY(waitList(dlg, spy, 1));
        // The typed O'B is expected with its quote doubled inside the like pattern. An undoubled
        // quote would end the SQL text after the O.
        QVERIFY(sentList(conditionBody(0, 0, 0, QStringLiteral("a.useflag=0 and  a.accountname like '%O''B%'"))));
        QCOMPARE(dlg.FDM_Pop.rowCount(), 1);
        QTest::keyClick(dlg.Edit1, Qt::Key_Return);
        QVERIFY(!dlg.PL_Login->isVisible());
        QCOMPARE(dlg.Box_LoginAct->Tag, 2);
        QCOMPARE(dlg.Box_LoginAct->text(), QStringLiteral("O'Brien账套"));
        QCOMPARE(QApplication::focusWidget(), dlg.Box_LoginAct);
        QCOMPARE(boxes->count(), 0);
    }

    // The operator list drops down right under its box wherever the dialog stands, wide enough for
    // every column uncut, with its captions; the boxes and the list carry their captions as names.
    void operatorListPlacedAndUncut()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        QCOMPARE(dlg.Box_LoginAct->accessibleName(), QStringLiteral("账套"));
        QCOMPARE(dlg.Box_LoginUser->accessibleName(), QStringLiteral("操作员"));
        QCOMPARE(dlg.MaskEdit1->accessibleName(), QStringLiteral("密码"));
        QCOMPARE(dlg.Edit1->accessibleName(), QStringLiteral("请输入查询内容"));
        pickAccount(dlg, QStringLiteral("演示"));
        // The same header serves both lists, which is why this pointer can be used again at the
        // end to see that the account list hides it.
        QHeaderView *header = dlg.cxGrid1->tableView()->horizontalHeader();
        // Two positions, so that the second opening shows the panel being placed anew and not left
        // where it was the first time.
        for (const QPoint &at : {QPoint(10, 10), QPoint(60, 25)}) {
            dlg.move(at);
            QTRY_COMPARE(dlg.pos(), at);
            dropDown(dlg, dlg.Box_LoginUser);
            // Right under the box, pulled left only as far as the screen asks.
            const QPoint under = dlg.Box_LoginUser->mapToGlobal(QPoint(0, dlg.Box_LoginUser->height()));
            const QRect screen = dlg.screen()->availableGeometry();
            QTRY_COMPARE(dlg.PL_Login->y(), under.y());
            // QRect::right() is the last pixel inside the screen. With right() at 799 and a panel
            // 400 wide, a box at x 500 puts the panel at 399, while a box at x 60 leaves it at 60.
            QCOMPARE(dlg.PL_Login->x(), qMin(under.x(), screen.right() - dlg.PL_Login->width()));
            QCOMPARE(dlg.cxGrid1->tableView()->accessibleName(), QStringLiteral("操作员"));
            QVERIFY(dlg.FDM_Pop.rowCount() >= 3);
            QVERIFY(header->isVisible());
            QStringList captions;
            for (int c : dlg.cxGrid1->visibleColumns()) {
                captions << header->model()->headerData(c, Qt::Horizontal).toString();
                // This check covers the caption; the next one covers the cells. A column has to be
                // wide enough for both.
                QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(captions.last()));
                // The cast is needed because QTableView overrides sizeHintForColumn as protected,
                // while it is public in QAbstractItemView.
                QVERIFY2(header->sectionSize(c) >= static_cast<QAbstractItemView *>(dlg.cxGrid1->tableView())->sizeHintForColumn(c), qPrintable(captions.last()));
            }
            // These captions stand over the fields tablecode, name, namecode, by_department and
            // gly_flag, in the order operatorSearchQuotedEverywhere checks.
            QCOMPARE(captions, (QStringList{"员工编号", "员工姓名", "助记码", "业务部门", "管理员"}));
            // Wider than the 300 pixels of the account list, because five columns have to fit
            // uncut; the height is the same 260 for both lists.
            QVERIFY(dlg.PL_Login->width() > 300);
            QCOMPARE(dlg.PL_Login->height(), 260);
            QTest::mouseClick(dlg.SpBtClose, Qt::LeftButton);
            QVERIFY(!dlg.PL_Login->isVisible());
        }
        // The account list keeps its plain one-column look.
        dropDown(dlg, dlg.Box_LoginAct);
        QVERIFY(!header->isVisible());
        QCOMPARE(dlg.PL_Login->size(), QSize(300, 260));
        QCOMPARE(dlg.cxGrid1->tableView()->accessibleName(), QStringLiteral("账套"));
    }

    // Operators belong to an account set, so with none chosen the Down key brings a message and
    // moves the focus to the account box. The request count of 0 shows that this is decided before
    // the server is asked. dropDown cannot be used here, as it would wait for a list that does not
    // come.
    void operatorListNeedsAccount()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        dlg.Box_LoginUser->setFocus();
        QTest::keyClick(dlg.Box_LoginUser, Qt::Key_Down);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), QStringLiteral("请先选择账套！"));
        QVERIFY(!dlg.PL_Login->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), dlg.Box_LoginAct);
        QCOMPARE(server.requestCount(), 0);
    }

    void operatorSearchQuotedEverywhere()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        pickAccount(dlg, QStringLiteral("演示"));
        QCOMPARE(dlg.Box_LoginAct->Tag, 1);

        dropDown(dlg, dlg.Box_LoginUser);
        // The request now carries the picked account set's id and a loadflag of 1, which asks for
        // operators.
        QCOMPARE(server.lastRequest(QStringLiteral("AA_GetLoginData/")).body,
                 conditionBody(1, 0, 1, QStringLiteral("a.loginflag_p=1 and  1=1")));
        QCOMPARE(dlg.FDM_Pop.rowCount(), 3);
        QAbstractItemModelTester tester(dlg.cxGrid1->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList shown;
        for (int c : dlg.cxGrid1->visibleColumns())
            shown << dlg.cxGrid1->column(c).fieldName;
        QCOMPARE(shown, (QStringList{"tablecode", "name", "namecode", "by_department", "gly_flag"}));
        // The grid kit's look: row numbers, the shared styles, columns fitted to the width.
        QVERIFY(dlg.cxGrid1->isIndicatorVisible());
        QCOMPARE(dlg.cxGrid1->indicatorWidth(), 25);
        QCOMPARE(dlg.cxGrid1->styles().selection.background, QColor(Qt::yellow));
        QTableView *view = dlg.cxGrid1->tableView();
        // The widths of the columns add up to exactly the visible width, so there is neither a gap
        // at the right nor a horizontal scroll bar.
        QCOMPARE(view->horizontalHeader()->length(), view->viewport()->width());
        QVERIFY(!view->horizontalScrollBar()->isVisible());
        for (int c : dlg.cxGrid1->visibleColumns())
            QVERIFY(view->columnWidth(c) > 0);

        QSignalSpy spy(&dlg, &TFrm_Clt_LoginUser::listLoaded);
        typeText(dlg.Edit1, QStringLiteral("a'b"));
        QVERIFY(waitList(dlg, spy, 1));
        const QString t = QStringLiteral("a''b");
        // The search text stands in four places: staff code, name, name code and the department's
        // name. Its quote has to be doubled in each of them. The double blanks and the nesting of
        // the brackets are compared as well.
        const QString expected = QStringLiteral("a.loginflag_p=1 and  (a.tablecode like '%") + t
                                 + QStringLiteral("%' or  (a.name like '%") + t + QStringLiteral("%' or a.namecode like '%") + t
                                 + QStringLiteral("%') or b.name like '%") + t + QStringLiteral("%')");
        QVERIFY(sentList(conditionBody(1, 0, 1, expected)));
        QCOMPARE(dlg.FDM_Pop.rowCount(), 1);  // 李四 of department a'b
        QTest::keyClick(dlg.Edit1, Qt::Key_Return);
        QCOMPARE(dlg.Box_LoginUser->Tag, 8);
        QCOMPARE(dlg.Box_LoginUser->text(), QStringLiteral("李四"));
    }

    // Up and Down move the list's row without leaving the search box; double-click empties the search.
    void searchBoxKeys()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        pickAccount(dlg, QStringLiteral("演示"));
        dropDown(dlg, dlg.Box_LoginUser);
        // The list has rows 0 to 2 and starts on row 0. Down goes to 1, then to 2, the third Down
        // stays on 2, and Up returns to 1.
        QTest::keyClick(dlg.Edit1, Qt::Key_Down);
        QTest::keyClick(dlg.Edit1, Qt::Key_Down);
        QTest::keyClick(dlg.Edit1, Qt::Key_Down);  // stays on the last row
        QTest::keyClick(dlg.Edit1, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), dlg.Edit1);
        QCOMPARE(dlg.cxGrid1->currentRow(), 1);

        QSignalSpy spy(&dlg, &TFrm_Clt_LoginUser::listLoaded);
        typeText(dlg.Edit1, QStringLiteral("YG"));
        // Two typed keys start two loads. Waiting for both keeps a late one from landing in the
        // spy and the request log after they are cleared below.
        QVERIFY(waitList(dlg, spy, 2));
        server.clearRequests();
        spy.clear();
        // Emptying the search box by double-click also reloads the list, this time with the
        // unfiltered condition.
        QTest::mouseDClick(dlg.Edit1, Qt::LeftButton);
        QVERIFY(dlg.Edit1->text().isEmpty());
        QVERIFY(waitList(dlg, spy, 1));
        QCOMPARE(server.lastRequest(QStringLiteral("AA_GetLoginData/")).body,
                 conditionBody(1, 0, 1, QStringLiteral("a.loginflag_p=1 and  1=1")));

        // The refresh keeps the search.
        typeText(dlg.Edit1, QStringLiteral("ZS"));
        // The spy has been counting since its clear(): 1 for the double-click and 2 for the typed
        // keys make 3, and the refresh below makes 4.
        QVERIFY(waitList(dlg, spy, 3));
        server.clearRequests();
        QTest::mouseClick(dlg.SpBtRefresh, Qt::LeftButton);
        QVERIFY(waitList(dlg, spy, 4));
        QCOMPARE(server.lastRequest(QStringLiteral("AA_GetLoginData/")).body,
                 conditionBody(1, 0, 1,
                               QStringLiteral("a.loginflag_p=1 and  (a.tablecode like '%ZS%' or  (a.name like '%ZS%' or "
                                              "a.namecode like '%ZS%') or b.name like '%ZS%')")));
        QCOMPARE(dlg.FDM_Pop.rowCount(), 1);

        QTest::keyClick(dlg.Edit1, Qt::Key_Return);
        QCOMPARE(dlg.Box_LoginUser->Tag, 7);
        QCOMPARE(dlg.Box_LoginUser->text(), QStringLiteral("张三"));
    }

    // An operator id has meaning only within its account set. Picking another set therefore has to
    // empty the operator box, both the id in Tag and the text shown, so that an id from the old
    // set is not sent with the new one.
    void pickAnotherAccountClearsOperator()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        pickAccount(dlg, QStringLiteral("演示"));
        pickOperator(dlg, QStringLiteral("张"));
        QCOMPARE(dlg.Box_LoginUser->Tag, 7);
        pickAccount(dlg, QStringLiteral("Brien"));
        QCOMPARE(dlg.Box_LoginAct->Tag, 2);
        QCOMPARE(dlg.Box_LoginUser->Tag, 0);
        QVERIFY(dlg.Box_LoginUser->text().isEmpty());

        // Clearing the account set clears both; clearing the operator only the operator.
        pickAccount(dlg, QStringLiteral("演示"));
        pickOperator(dlg, QStringLiteral("李"));
        dropDown(dlg, dlg.Box_LoginUser);
        // The clear button acts on the box whose list is open: here it empties the operator and
        // leaves the account set at 1.
        QTest::mouseClick(dlg.SpBtClear, Qt::LeftButton);
        QVERIFY(!dlg.PL_Login->isVisible());
        QCOMPARE(dlg.Box_LoginUser->Tag, 0);
        QCOMPARE(dlg.Box_LoginAct->Tag, 1);
        dropDown(dlg, dlg.Box_LoginAct);
        QTest::mouseClick(dlg.SpBtClear, Qt::LeftButton);
        QCOMPARE(dlg.Box_LoginAct->Tag, 0);
        QVERIFY(dlg.Box_LoginAct->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), dlg.Box_LoginAct);
    }

    void listReplies_data()
    {
        // The raw reply the server gives to the list request. The rows set a missing datacontent,
        // which is a load failure with a message, apart from an empty one, which gives zero rows
        // and no message.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");  // "" = none
        QTest::addColumn<int>("rows");
        QTest::newRow("not json") << QByteArray("<html>") << QStringLiteral("加载账套失败！") << 0;
        QTest::newRow("no datacontent") << QByteArray(R"({"r":[{"msg":"ok"}]})") << QStringLiteral("加载账套失败！") << 0;
        QTest::newRow("bad payload") << QByteArray(R"({"r":[{"datacontent":"e30=","msg":"ok"}]})") << QStringLiteral("加载账套失败！") << 0;
        QTest::newRow("empty payload, no msg") << QByteArray(R"({"r":[{"datacontent":""}]})") << QString() << 0;
    }

    // The dialog must survive replies it cannot read: the table stays empty, the message matches,
    // and the load still ends in listLoaded, which dropDown waits for.
    void listReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, rows);
        server.setFault(QStringLiteral("AA_GetLoginData/"), TestServer::Fault::raw(body));
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        dropDown(dlg, dlg.Box_LoginAct);
        // Gives a box that comes late the time to appear; otherwise the count of 0 could be
        // checked too early.
        QTest::qWait(20);
        if (message.isEmpty()) {
            QCOMPARE(boxes->count(), 0);
        } else {
            QVERIFY(boxes->waitFor(1));
            QCOMPARE(boxes->last(), message);
        }
        QCOMPARE(dlg.FDM_Pop.rowCount(), rows);
        // Enter on an empty list clears the choice.
        dlg.Box_LoginAct->setChoice(5, QStringLiteral("x"));
        // The choice 5 was set by hand just before, so a Tag of 0 shows that Enter really cleared
        // it and that it was not empty all along.
        QTest::keyClick(dlg.Edit1, Qt::Key_Return);
        QCOMPARE(dlg.Box_LoginAct->Tag, 0);
    }

    // An id past 32 bits is never narrowed into another account set's id.
    void listIdPast32Bits()
    {
        // A list made by hand with the id and name fields of an account list, because the id
        // wanted here has to be larger than 32 bits hold.
        MemTable list;
        list.addField(QStringLiteral("sysinfoid"), FieldKind::Int64);
        list.addField(QStringLiteral("accountname"), FieldKind::WideText);
        list.open();
        list.append();
        // 4294967297 is 2 to the power of 32, plus 1. Keeping just the low 32 bits would leave 1,
        // the id of a real account set.
        list.setFieldValue(0, qint64(4294967297));  // 1 once narrowed
        list.setFieldValue(1, QStringLiteral("伪账套"));
        QVERIFY(list.post());
        server.setFault(QStringLiteral("AA_GetLoginData/"),
                        TestServer::Fault::raw(QByteArray(R"({"r":[{"datacontent":")") + savePayloadBase64(list)
                                               + QByteArray(R"(","msg":"ok"}]})")));
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        dropDown(dlg, dlg.Box_LoginAct);
        QCOMPARE(dlg.FDM_Pop.rowCount(), 1);
        QTest::keyClick(dlg.Edit1, Qt::Key_Return);
        // An id that does not fit counts as no choice. The login button therefore stops at the
        // message for an empty account set, and no login request leaves the dialog.
        QCOMPARE(dlg.Box_LoginAct->Tag, 0);
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), QStringLiteral("账套不能为空，请重新选择！"));
        QCOMPARE(server.requests(QStringLiteral("XT_LoginUser/")).size(), 0);
    }

    // A server message other than "ok" is shown after the rows are loaded.
    void listServerMessage()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        dropDown(dlg, dlg.Box_LoginAct);
        // The same rows with another msg.
        const QByteArray payload = savePayloadBase64(dlg.FDM_Pop);
        server.setFault(QStringLiteral("AA_GetLoginData/"),
                        TestServer::Fault::raw(QByteArray(R"({"r":[{"datacontent":")") + payload
                                               + QByteArray(R"(","msg":"\u8d26\u5957\u5df2\u6ee1"}]})")));
        QSignalSpy spy(&dlg, &TFrm_Clt_LoginUser::listLoaded);
        QTest::mouseClick(dlg.SpBtRefresh, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), QStringLiteral("账套已满"));
        QVERIFY(waitList(dlg, spy, 1));
        QCOMPARE(dlg.FDM_Pop.rowCount(), 2);
    }

    // ---- Log in ----

    void loginRemembered()
    {
        {
            TFrm_Clt_LoginUser dlg;
            dlg.LoginMode = 1;
            QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
            show(dlg);
            QVERIFY(dlg.SpeedButton1->isVisible());
            QCOMPARE(dlg.LB_Ver->text(), QStringLiteral("V4.1(Build2024011701)[A12-S0]"));
            pickAccount(dlg, QStringLiteral("演示"));
            // Enter walks the form from the account set to the operator and on to the password,
            // where it logs in.
            QTest::keyClick(dlg.Box_LoginAct, Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), dlg.Box_LoginUser);
            pickOperator(dlg, QStringLiteral("张"));
            QTest::keyClick(dlg.Box_LoginUser, Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), dlg.MaskEdit1);
            typeText(dlg.MaskEdit1, QStringLiteral("pw7"));
            QTest::mouseClick(dlg.CheckBox1, Qt::LeftButton);
            QVERIFY(dlg.CheckBox1->isChecked());
            QTest::keyClick(dlg.MaskEdit1, Qt::Key_Return);
            QVERIFY(waitLogin(dlg, done));
            QCOMPARE(done.at(0).at(0).toBool(), true);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(boxes->count(), 0);

            // The whole body is compared, so field order and types matter. At start-up loginstatus
            // is the number 1, and oldopid repeats the chosen operator because nobody was logged
            // in before.
            JsonObject body;
            body.addText(u"loginflag", u"0").addNumber(u"accountid", 1).addText(u"loginguid", QString::fromLatin1(kGuid));
            body.addNumber(u"loginstatus", 1).addNumber(u"oldopid", 7).addNumber(u"newopid", 7).addText(u"pwd", u"pw7");
            body.addText(u"loginclt", Session().LoginClt).addText(u"loginmachine", Session().LoginMachine);
            QCOMPARE(server.lastRequest(QStringLiteral("XT_LoginUser/")).body, body.toJson());

            const SessionSettings &s = Session();
            QVERIFY(s.LoggedIn);
            QVERIFY(!s.FirstLogin);
            QCOMPARE(s.AccountId, 1);
            QCOMPARE(s.AccountName, QStringLiteral("演示账套"));
            QCOMPARE(s.OperatorId, 7);
            QCOMPARE(s.OperatorName, QStringLiteral("张三"));
            // The profile values come from the server's reply: staff 7 has gly_flag 1, 15 idle
            // minutes and department 3.
            QCOMPARE(s.RightName, QStringLiteral("管理员权限"));
            QCOMPARE(s.LeaveMin, 15);
            QCOMPARE(s.DepartmentId, 3);
            QCOMPARE(s.DepartmentName, QStringLiteral("仓储部"));

            QCOMPARE(iniValue(QStringLiteral("dbid")), QStringLiteral("1"));
            QCOMPARE(iniValue(QStringLiteral("myid")), QStringLiteral("7"));
            QCOMPARE(iniValue(QStringLiteral("dbname")), QStringLiteral("演示账套"));
            QCOMPARE(iniValue(QStringLiteral("myname")), QStringLiteral("张三"));
            // A password is remembered, but the typed text must not appear anywhere in the file.
            QVERIFY(!iniValue(QStringLiteral("mypwd")).isEmpty());
            QVERIFY(!iniBytes().contains("pw7"));
        }
        // The next start fills everything in; Enter on the focused button logs in.
        resetSession();
        server.clearRequests();
        // After resetSession the filled boxes can only come from what the first login left in the
        // folder. With account set, operator and password present, the focus goes straight to the
        // login button.
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 1;
        QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
        show(dlg);
        QCOMPARE(dlg.Box_LoginAct->Tag, 1);
        QCOMPARE(dlg.Box_LoginUser->Tag, 7);
        QCOMPARE(dlg.Box_LoginUser->text(), QStringLiteral("张三"));
        QCOMPARE(dlg.MaskEdit1->text(), QStringLiteral("pw7"));
        QVERIFY(dlg.CheckBox1->isChecked());
        QCOMPARE(QApplication::focusWidget(), dlg.BitBtn1);
        QTest::keyClick(dlg.BitBtn1, Qt::Key_Return);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), true);

        // Not ticked: everything remembered is forgotten.
        resetSession();
        TFrm_Clt_LoginUser again;
        again.LoginMode = 1;
        QSignalSpy done2(&again, &TFrm_Clt_LoginUser::loginFinished);
        show(again);
        // The box comes up ticked from the file, so one click removes the tick. The next
        // successful login then writes the ids as 0 and leaves the names and the password empty.
        QTest::mouseClick(again.CheckBox1, Qt::LeftButton);
        QVERIFY(!again.CheckBox1->isChecked());
        QTest::mouseClick(again.BitBtn1, Qt::LeftButton);
        QVERIFY(waitLogin(again, done2));
        QCOMPARE(done2.at(0).at(0).toBool(), true);
        QCOMPARE(iniValue(QStringLiteral("dbid")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("myid")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("dbname")), QString());
        QCOMPARE(iniValue(QStringLiteral("myname")), QString());
        QCOMPARE(iniValue(QStringLiteral("mypwd")), QString());
    }

    void rememberedAccountOnly()
    {
        // Set 5 is not among the server's rows, which shows that the box takes id and name from
        // the file as they stand. An operator id of 0 leaves the operator empty, and the focus
        // goes to that box as the first one still to be filled.
        writeIni("[Other]\r\nZariVodo=0\r\ndbid=5\r\ndbname=五号账套\r\nmyid=0\r\nmyname=\r\nmypwd=\r\n");
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 1;
        show(dlg);
        QCOMPARE(dlg.Box_LoginAct->Tag, 5);
        QCOMPARE(dlg.Box_LoginAct->text(), QStringLiteral("五号账套"));
        QCOMPARE(dlg.Box_LoginUser->Tag, 0);
        QVERIFY(dlg.Box_LoginUser->text().isEmpty());
        QVERIFY(dlg.MaskEdit1->text().isEmpty());
        QVERIFY(!dlg.CheckBox1->isChecked());
        QCOMPARE(QApplication::focusWidget(), dlg.Box_LoginUser);
    }

    // An older file's password in clear is read as it stands.
    void rememberedClearPassword()
    {
        writeIni("[Other]\r\ndbid=1\r\ndbname=演示账套\r\nmyid=8\r\nmyname=李四\r\nmypwd=plain\r\n");
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 1;
        show(dlg);
        QCOMPARE(dlg.MaskEdit1->text(), QStringLiteral("plain"));
    }

    // Names from the server's lists that hold line breaks plant no section in config.ini: the
    // name is remembered as none, the ids stay.
    void plantedNames()
    {
        const QString key = QString(64, QLatin1Char('a'));
        QString err;
        // Written to the file as it is, this name would end its line after the first part and
        // start an [Upgrade] section with a PublicKey line below it.
        QVERIFY2(server.exec(0, QStringLiteral("UPDATE xt_sysinfo SET accountname = '演示账套' || char(10) || "
                                               "'[Upgrade]' || char(13, 10) || 'PublicKey=%1' WHERE sysinfoid = 1").arg(key),
                             &err),
                 qPrintable(err));
        // The same for the operator's name, with a [Tools] section and a zero byte at the end.
        QVERIFY2(server.exec(1, QStringLiteral("UPDATE aa_staff SET name = '张三' || char(10) || '[Tools]' || char(10) || "
                                               "'Calculator=/bin/sh' || char(0) WHERE staffid = 7"),
                             &err),
                 qPrintable(err));
        // Runs on every way out, a failed check included. init() does not restore database rows,
        // and later tests expect the plain names.
        auto restore = qScopeGuard([&] {
            server.exec(0, QStringLiteral("UPDATE xt_sysinfo SET accountname = '演示账套' WHERE sysinfoid = 1"));
            server.exec(1, QStringLiteral("UPDATE aa_staff SET name = '张三' WHERE staffid = 7"));
        });
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 1;
        QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
        show(dlg);
        pickAccount(dlg, QStringLiteral("演示"));
        pickOperator(dlg, QStringLiteral("张"));
        QCOMPARE(dlg.Box_LoginUser->Tag, 7);
        dlg.MaskEdit1->setFocus();
        typeText(dlg.MaskEdit1, QStringLiteral("pw7"));
        QTest::mouseClick(dlg.CheckBox1, Qt::LeftButton);
        QTest::keyClick(dlg.MaskEdit1, Qt::Key_Return);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        const QByteArray ini = iniBytes();
        QVERIFY2(!ini.contains("[Upgrade]") && !ini.contains("PublicKey") && !ini.contains("[Tools]")
                     && !ini.contains("Calculator") && !ini.contains('\0'),
                 ini.constData());
        QCOMPARE(iniValue(QStringLiteral("dbid")), QStringLiteral("1"));
        QCOMPARE(iniValue(QStringLiteral("myid")), QStringLiteral("7"));
        // The ids of both choices are kept, while each name with line breaks is stored as empty
        // and not cut at the first break.
        QCOMPARE(iniValue(QStringLiteral("dbname")), QString());
        QCOMPARE(iniValue(QStringLiteral("myname")), QString());
        QVERIFY(!iniValue(QStringLiteral("mypwd")).isEmpty());
    }

    // The account set is checked before the operator, and both before the server is asked. The
    // first click therefore names the account set, the second, with set 1 filled in, the operator,
    // and the request count stays 0.
    void emptyChoices()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        show(dlg);
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), QStringLiteral("账套不能为空，请重新选择！"));
        dlg.Box_LoginAct->setChoice(1, QStringLiteral("演示账套"));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(boxes->waitFor(2));
        QCOMPARE(boxes->last(), QStringLiteral("操作员不能为空，请重新选择！"));
        QCOMPARE(server.requestCount(), 0);
    }

    void loginFailures_data()
    {
        QTest::addColumn<QByteArray>("raw");  // empty: the real server
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("rightName");  // RightName afterwards
        QTest::addColumn<int>("leaveMin");
        // The values "keep" and 99 are what loginFailures puts into the session beforehand.
        // Finding them afterwards shows that the failed login did not touch the profile.
        QTest::newRow("wrong password") << QByteArray() << "nope" << QStringLiteral("密码错误！") << "keep" << 99;
        QTest::newRow("not json") << QByteArray("Internal error") << "pw7" << QStringLiteral("登陆错误！") << "keep" << 99;
        QTest::newRow("no result") << QByteArray(R"({"r":[]})") << "pw7" << QStringLiteral("登陆错误！") << "keep" << 99;
        QTest::newRow("myresult not integer") << QByteArray(R"({"r":[{"myresult":"a","msg":"m"}]})") << "pw7"
                                              << QStringLiteral("登陆错误！") << "keep" << 99;
        // A myresult that is a number but means refusal shows the reply's own msg, whereas a
        // result that cannot be read gives the general login error.
        QTest::newRow("refused by number")
            << QByteArray(R"({"r":[{"myresult":3,"msg":"\u5df2\u505c\u7528"}]})") << "pw7" << QStringLiteral("已停用") << "keep" << 99;
        // The keys before the missing one are stored; the reply's msg is shown.
        QTest::newRow("profile broken off")
            << QByteArray(R"({"r":[{"myresult":0,"msg":"half","rightname":"r1","rightdetail":"d","leavemin":5,"departmentid":3,"departmentname":"n","printwayid":1}]})")
            << "pw7" << QStringLiteral("half") << "r1" << 5;
        // The profile is read field by field: rightname is stored, then leavemin "x" is no number
        // and reading stops, so LeaveMin stays 99. As msg is empty, the general error text is
        // shown.
        QTest::newRow("profile broken off, empty msg")
            << QByteArray(R"({"r":[{"myresult":0,"msg":"","rightname":"r2","leavemin":"x"}]})") << "pw7"
            << QStringLiteral("登陆错误！") << "r2" << 99;
    }

    void loginFailures()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, rightName);
        QFETCH(int, leaveMin);
        if (!raw.isEmpty())
            server.setFault(QStringLiteral("XT_LoginUser/"), TestServer::Fault::raw(raw));
        // Marker values, so that a field the login leaves alone can be told from one it has
        // stored.
        Session().RightName = QStringLiteral("keep");
        Session().LeaveMin = 99;
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
        show(dlg);
        dlg.Box_LoginAct->setChoice(1, QStringLiteral("演示账套"));
        dlg.Box_LoginUser->setChoice(7, QStringLiteral("张三"));
        typeText(dlg.MaskEdit1, password);
        QTest::keyClick(dlg.MaskEdit1, Qt::Key_Return);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(boxes->last(), message);
        QVERIFY(!Session().LoggedIn);
        QVERIFY(dlg.isVisible());
        // After a failure the dialog is ready for another try: still open, enabled again and with
        // the typed password in place. The session has no operator, and config.ini has not been
        // created.
        QVERIFY(dlg.isEnabled());
        QCOMPARE(dlg.MaskEdit1->text(), password);
        QCOMPARE(Session().RightName, rightName);
        QCOMPARE(Session().LeaveMin, leaveMin);
        QCOMPARE(Session().OperatorId, 0);
        QVERIFY(!QFile::exists(iniPath()));
    }

    void loginReplies_data()
    {
        // Replies that count as a login although they differ from the usual form. The second one
        // names its array "x" instead of "r" and sends several numbers as text: "0" still means
        // success and "6" arrives as print way 6.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("rightName");
        QTest::addColumn<int>("printWayId");
        // 1: logged in, the profile is not read.
        QTest::newRow("myresult 1") << QByteArray(R"({"r":[{"myresult":1,"msg":""}]})") << QString() << "keep" << 42;
        // "0" as text is 0; a message on success is shown.
        QTest::newRow("myresult text 0")
            << QByteArray(R"({"x":[{"myresult":"0","msg":"\u6b22\u8fce","rightname":"r","rightdetail":"1010001","leavemin":"2","departmentid":3,"departmentname":"d","printwayid":"6","printwayname":"p"}]})")
            << QStringLiteral("欢迎") << "r" << 6;
    }

    void loginReplies()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, message);
        QFETCH(QString, rightName);
        QFETCH(int, printWayId);
        server.setFault(QStringLiteral("XT_LoginUser/"), TestServer::Fault::raw(raw));
        Session().RightName = QStringLiteral("keep");
        Session().PrintWayId = 42;
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
        show(dlg);
        dlg.Box_LoginAct->setChoice(1, QStringLiteral("演示账套"));
        dlg.Box_LoginUser->setChoice(8, QStringLiteral("李四"));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        // A success with an empty msg shows no box at all; one with a text shows exactly one.
        QCOMPARE(boxes->count(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(boxes->last(), message);
        QVERIFY(Session().LoggedIn);
        QCOMPARE(Session().OperatorId, 8);
        QCOMPARE(Session().RightName, rightName);
        QCOMPARE(Session().PrintWayId, printWayId);
    }

    // ---- The four modes ----

    void changeOperatorMode()
    {
        // Modes 2 and 3 start from a session that is already in use. Here the account set is
        // filled in from the session, so the focus goes to the operator and the list can be opened
        // without picking a set first.
        SessionSettings &s = loggedInAsZhangSan();
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 2;
        QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
        show(dlg);
        QVERIFY(!dlg.SpeedButton1->isVisible());
        QCOMPARE(dlg.Box_LoginAct->Tag, 1);
        QVERIFY(dlg.Box_LoginAct->isEnabled());
        QCOMPARE(QApplication::focusWidget(), dlg.Box_LoginUser);

        // Cancel asks its own question; No keeps the dialog.
        boxes->queueAnswer(QMessageBox::No);
        QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->titles.last(), QStringLiteral("询问"));
        QCOMPARE(boxes->last(), QStringLiteral("是否确定取消更换操作员？"));
        QVERIFY(dlg.isVisible());

        pickOperator(dlg, QStringLiteral("李"));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        const QByteArray body = server.lastRequest(QStringLiteral("XT_LoginUser/")).body;
        // oldopid is the operator of the session, newopid the one just picked. The password is
        // empty because staff 8 has none.
        QVERIFY(body.contains(R"("loginstatus":2,"oldopid":7,"newopid":8,"pwd":"")"));
        QCOMPARE(s.OperatorId, 8);
        // This mode writes config.ini too. The remember box is not ticked, so the stored account
        // set becomes 0.
        QCOMPARE(iniValue(QStringLiteral("dbid")), QStringLiteral("0"));
    }

    // On a display (run on X by tst_login_xcb): the dialog made without owner, as the main window
    // makes it, drops the operator list at its box, and the cancel question is the dialog's own
    // box, standing over it.
    void changeOperatorPlacement()
    {
        loggedInAsZhangSan();
        TFrm_Clt_LoginUser dlg(nullptr);
        dlg.LoginMode = 2;
        show(dlg);
        // at the screen's bottom, away from its centre and its top left
        const QRect area = dlg.screen()->availableGeometry();
        // Puts the dialog ten pixels from the lower end of the usable screen, where the list may
        // lack room below its box and has to open above it.
        const QPoint corner(area.left() + 40, area.bottom() - dlg.frameGeometry().height() - 10);
        dlg.move(corner);
        QVERIFY(QTest::qWaitFor([&] { return dlg.pos() == corner; }));
        dropDown(dlg, dlg.Box_LoginUser);
        // the list at the box's left edge (or at the screen's right one, where it would leave the
        // screen), under the box or, where the screen ends, over it
        const QRect box(dlg.Box_LoginUser->mapToGlobal(QPoint(0, 0)), dlg.Box_LoginUser->size());
        const QRect list = dlg.PL_Login->frameGeometry();
        // QRect::bottom() is the last pixel inside, hence the 1 in both vertical checks. A box
        // with top 700 and height 24 has bottom 723; a list right under it starts at 724, and 724
        // - 723 - 1 is 0. A list above it ends where its bottom() + 1 equals 700. The few pixels
        // of tolerance allow for window frames.
        QVERIFY2((std::abs(list.left() - box.left()) <= 2 || std::abs(list.right() - area.right()) <= 2)
                     && (std::abs(list.top() - box.bottom() - 1) <= 4 || std::abs(list.bottom() + 1 - box.top()) <= 4),
                 qPrintable(QStringLiteral("list at %1,%2, box at %3,%4").arg(list.x()).arg(list.y()).arg(box.x()).arg(box.y())));
        dlg.PL_Login->hide();
        boxes->queueAnswer(QMessageBox::No);
        QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), QStringLiteral("是否确定取消更换操作员？"));
        QCOMPARE(boxes->parents.last(), static_cast<QWidget *>(&dlg));
        const QRect frame = boxes->frames.last();
        QVERIFY2(dlg.frameGeometry().contains(frame.center()),
                 qPrintable(QStringLiteral("box at %1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    }

    void lockMode()
    {
        loggedInAsZhangSan();
        // The file names account set 2 and operator 9, the session 1 and 7. The dialog has to show
        // the session's operator, and the different ids would give away a lock that read or
        // rewrote the file.
        writeIni("[Other]\r\ndbid=2\r\nmyid=9\r\n");
        const QByteArray before = iniBytes();
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 3;
        QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
        show(dlg);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("离开锁定"));
        // While locked, the account set and the operator are fixed and nothing can be remembered;
        // the password is what is left to enter.
        QVERIFY(!dlg.Box_LoginAct->isEnabled());
        QVERIFY(!dlg.Box_LoginUser->isEnabled());
        QVERIFY(!dlg.CheckBox1->isEnabled());
        QCOMPARE(dlg.Box_LoginUser->text(), QStringLiteral("张三"));
        QCOMPARE(QApplication::focusWidget(), dlg.MaskEdit1);

        // No: the lock stays.
        boxes->queueAnswer(QMessageBox::No);
        QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), QStringLiteral("是否确定退出系统？"));
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.ExitProgramRequested);

        typeText(dlg.MaskEdit1, QStringLiteral("bad"));
        QTest::keyClick(dlg.MaskEdit1, Qt::Key_Return);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(boxes->last(), QStringLiteral("密码错误！"));

        // Without this the wait below would end on the signal of the refused attempt, and
        // done.at(0) would still be its false.
        done.clear();
        // A failed login leaves the password in the box, so the new one would be typed after
        // "bad".
        dlg.MaskEdit1->clear();
        typeText(dlg.MaskEdit1, QStringLiteral("pw7"));
        QTest::keyClick(dlg.MaskEdit1, Qt::Key_Return);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QVERIFY(server.lastRequest(QStringLiteral("XT_LoginUser/")).body.contains(R"("loginstatus":3,"oldopid":7,"newopid":7,"pwd":"pw7")"));
        QCOMPARE(iniBytes(), before);  // the lock never writes the file
    }

    // Answering Yes at the lock closes the dialog and sets ExitProgramRequested. startupCancel
    // gets the same question in mode 1, but there the flag stays false.
    void lockCancelledEndsProgram()
    {
        Session().AccountId = 1;
        Session().OperatorId = 7;
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 3;
        show(dlg);
        boxes->queueAnswer(QMessageBox::Yes);
        QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QTRY_VERIFY(!dlg.isVisible());
        QVERIFY(dlg.ExitProgramRequested);
        QVERIFY(!Session().LoggedIn);
    }

    void changeAccountMode()
    {
        writeIni("[Other]\r\ndbid=1\r\ndbname=演示账套\r\nmyid=7\r\nmyname=张三\r\n");
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 4;
        QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
        show(dlg);
        // Nothing remembered is filled in outside the start-up login.
        QCOMPARE(dlg.Box_LoginAct->Tag, 0);
        QCOMPARE(QApplication::focusWidget(), dlg.Box_LoginAct);
        pickAccount(dlg, QStringLiteral("演示"));
        pickOperator(dlg, QStringLiteral("李"));
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        QVERIFY(waitLogin(dlg, done));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        // In this mode loginstatus is the text "1", while the start-up login sends the number 1.
        // The old operator repeats the new one, as at start-up, although the session held no
        // operator before.
        QVERIFY(server.lastRequest(QStringLiteral("XT_LoginUser/")).body.contains(R"("loginstatus":"1","oldopid":8,"newopid":8)"));
    }

    // A server change from the start-up login that is cancelled: the login goes on against the old server.
    void serverChangeCancelled()
    {
        const QString oldUrl = Session().ServerBaseUrl;
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 1;
        show(dlg);
        dlg.Box_LoginAct->setChoice(1, QStringLiteral("演示账套"));
        bool sawConCfg = false;
        // The click on SpeedButton1 does not return until the server dialog has closed, so the
        // test has to act from inside that time. The timer keeps firing there, finds the open
        // TFrm_Clt_ConCfg and cancels it.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *cfg = qobject_cast<TFrm_Clt_ConCfg *>(w);
                // The flag lets this run once, although the timer fires every five milliseconds
                // while the dialog is open.
                if (cfg && cfg->isVisible() && !sawConCfg) {
                    sawConCfg = true;
                    QCOMPARE(cfg->ConCfgMode, 2);
                    // The session counts as not connected while the server is being changed;
                    // cancelling has to bring Connected back, which is checked after the click.
                    QVERIFY(!Session().Connected);
                    // Queued, so that this callback returns before the click closes the dialog.
                    // With the button as context, the call is dropped if the button has gone by
                    // then.
                    QTimer::singleShot(0, cfg->BitBtn2, [b = cfg->BitBtn2] { QTest::mouseClick(b, Qt::LeftButton); });
                }
            }
        });
        poll.start();
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        poll.stop();
        QVERIFY(sawConCfg);
        QVERIFY(Session().Connected);
        QCOMPARE(Session().ServerBaseUrl, oldUrl);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.Box_LoginAct->Tag, 1);  // the boxes keep their choices
        QCOMPARE(server.requestCount(), 0);
    }

    // The Yes answer closes the dialog without a login.
    void startupCancel()
    {
        TFrm_Clt_LoginUser dlg;
        dlg.LoginMode = 1;
        show(dlg);
        boxes->queueAnswer(QMessageBox::Yes);
        QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->last(), QStringLiteral("是否确定退出系统？"));
        QTRY_VERIFY(!dlg.isVisible());
        QVERIFY(!dlg.ExitProgramRequested);
        QVERIFY(!Session().LoggedIn);
    }

    // A PC whose catalogue holds nothing for the account set takes the server's print styles at the
    // start-up login; the next login leaves them be.
    void firstLoginBringsThePrintStyles()
    {
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltprintcfg.mdb"), dir.filePath("cltprintcfg.mdb")));
        // QFile::copy takes over the permissions of the source, so a read-only original would give
        // a catalogue the login cannot write to.
        QFile::setPermissions(dir.filePath("cltprintcfg.mdb"), QFile::ReadOwner | QFile::WriteOwner);
        const QString pool = QStringLiteral("Pool_Login_PrintCfg");
        RegisterLocalPool(pool, dir.filePath("cltprintcfg.mdb"));
        // The pool is dropped before its file is removed, so that no connection still holds it.
        // The copy at the start would fail on a file that is already there, so it must not stay
        // behind.
        auto cleanup = qScopeGuard([&] {
            ClearLocalPools();
            QFile::remove(dir.filePath("cltprintcfg.mdb"));
            QDir(dir.filePath("Print")).removeRecursively();
        });
        // Opens a connection of its own on each call and so reads what is stored at that moment. A
        // catalogue that cannot be opened gives a visible text in the comparison and not just an
        // empty list.
        auto styles = [&] {
            QStringList rows;
            LocalConnection con(pool);
            if (!con.open())
                return QStringList{"no catalogue"};
            QSqlQuery q(con.database());
            q.exec("select stylename, PrintFile, postaccountid from printcfg order by RecID");
            while (q.next())
                rows << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString();
            return rows;
        };
        // Round 0 starts with a catalogue that has nothing for set 1 and fetches the styles. Round
        // 1 finds them there and must ask for nothing, yet see the same eleven rows without
        // doubles.
        for (int round = 0; round < 2; ++round) {
            resetSession();
            // Has to follow resetSession, which replaces the whole session.
            Session().PoolPrintCfg = pool;
            server.clearRequests();
            TFrm_Clt_LoginUser dlg;
            dlg.LoginMode = 1;
            QSignalSpy done(&dlg, &TFrm_Clt_LoginUser::loginFinished);
            show(dlg);
            pickAccount(dlg, QStringLiteral("演示"));
            pickOperator(dlg, QStringLiteral("张"));
            dlg.MaskEdit1->setFocus();
            typeText(dlg.MaskEdit1, QStringLiteral("pw7"));
            QTest::keyClick(dlg.MaskEdit1, Qt::Key_Return);
            QVERIFY(waitLogin(dlg, done));
            QCOMPARE(done.at(0).at(0).toBool(), true);
            // a style of every type the windows print
            QCOMPARE(styles(), (QStringList{"入库单|1_ss_rkd1.fr3|1", "出库单|1_ss_ckd1.fr3|1", "盘点单|1_ss_pdd1.fr3|1",
                                            "入库标签|1_ss_rkbq1.fr3|1", "入库对账单|1_ss_rkdzd1.fr3|1",
                                            "出库标签|1_ss_ckbq1.fr3|1", "出库对账单|1_ss_ckdzd1.fr3|1", "收款单|1_ss_skd1.fr3|1",
                                            "付款单|1_ss_fkd1.fr3|1", "拆装单|1_ss_czd1.fr3|1", "调拨单|1_ss_dbd1.fr3|1"}));
            // One PR_Warn request brings the styles and eleven AA_GetFile requests their
            // templates, one for each row above. Since the log is cleared at the start of each
            // round, the second round counts 0 for both.
            QCOMPARE(server.requests(QStringLiteral("PR_Warn/")).size(), round == 0 ? 1 : 0);
            QCOMPARE(server.requests(QStringLiteral("AA_GetFile/")).size(), round == 0 ? 11 : 0);
        }
        QVERIFY(QFileInfo(dir.filePath("Print/1_ss_ckd1.fr3")).size() > 1000);  // a template that prints
        QCOMPARE(boxes->count(), 0);
    }

    // PostLogout takes the account set and the operator from the session and has sent its request
    // by the time it returns, so the body can be read at once. It has the form of a login with the
    // text "-1" as loginstatus, the same operator as old and new, and an empty password.
    void logout()
    {
        SessionSettings &s = Session();
        s.AccountId = 1;
        s.OperatorId = 7;
        HttpClient http;
        PostLogout(http);
        JsonObject body;
        body.addText(u"loginflag", u"0").addNumber(u"accountid", 1).addText(u"loginguid", QString::fromLatin1(kGuid));
        body.addText(u"loginstatus", u"-1").addNumber(u"oldopid", 7).addNumber(u"newopid", 7).addText(u"pwd", u"");
        body.addText(u"loginclt", s.LoginClt).addText(u"loginmachine", s.LoginMachine);
        QCOMPARE(server.lastRequest(QStringLiteral("XT_LoginUser/")).body, body.toJson());
        // Every failure is ignored.
        server.setFault(QStringLiteral("XT_LoginUser/"), TestServer::Fault::raw("x"));
        // The reply is not JSON this time; the call still returns normally and leaves the
        // session's account set as it was.
        PostLogout(http);
        QCOMPARE(s.AccountId, 1);
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The class is declared
// in a .cpp file, so its moc output has to be included below for Q_OBJECT to link.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
