// The staff pick dialog against the protocol test server.
#include "core/sessionsettings.h"
#include "dialogdriver.h"
#include "platform/worker.h"
#include "staff/Clt_StaffSelect1.h"
#include "testserverfixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {
// The texts of one column from top to bottom, so a comparison checks the order of the rows as well
// as their content.
QStringList Column(const QTreeWidget *list, int column)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}
}  // namespace

// Opens the dialog in one of its four modes and checks the staff it lists, the searching and
// sorting, and what confirming does. One server serves all tests, and init() puts the operator
// into the session directly, without a login.
class TestStaffSelect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void modes_data();
    void modes();
    void keywordSearch_data();
    void keywordSearch();
    void departmentAndTicks();
    void sortByHeader();
    void confirm();
    void sourceOperators_data();
    void sourceOperators();

private:
    std::unique_ptr<TFrm_Clt_StaffSelect1> open(int mode, int sourceStaffId = 0);
    bool idle(TFrm_Clt_StaffSelect1 *d) { return QTest::qWaitFor([d] { return !d->IsLoading(); }, 15000); }
    // Held by pointer so that it can be created and stopped at chosen moments, above all only
    // after the workers have finished.
    std::unique_ptr<TestServerFixture> m_server;
};

void TestStaffSelect::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
}

void TestStaffSelect::init()
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = 1;
    // Operator 2 matters to the tests: mode 2 preselects this operator as the source and leaves
    // him out of the list.
    s.OperatorId = 2;
    s.OperatorName = QStringLiteral("张三");
}

void TestStaffSelect::cleanupTestCase()
{
    // The workers go first, because one that is still reading needs the server.
    waitForWorkers(10000);
    m_server.reset();
}

std::unique_ptr<TFrm_Clt_StaffSelect1> TestStaffSelect::open(int mode, int sourceStaffId)
{
    auto d = std::make_unique<TFrm_Clt_StaffSelect1>();
    // Mode and source are set before show(), so that a load begun by showing the dialog already
    // works with them.
    d->SelectMode = mode;
    d->SourceStaffId = sourceStaffId;
    d->show();
    return d;
}

// Each row gives a mode, the source, the expected title, the names in order and whether the source
// box shows. 李四 appears only in mode 0, because he may not log in and so is no operator.
void TestStaffSelect::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("sourceBox");
    QTest::newRow("staff") << 0 << 0 << QStringLiteral("选择员工") << QStringList{"系统管理员", "张三", "李四"} << false;
    QTest::newRow("operators") << 1 << 0 << QStringLiteral("选择操作员") << QStringList{"系统管理员", "张三"} << false;
    QTest::newRow("other operators") << 2 << 0 << QStringLiteral("选择其他操作员") << QStringList{"系统管理员"} << true;
    // No administrator and not the source: nobody is left.
    QTest::newRow("rights copy") << 3 << 2 << QStringLiteral("选择操其他作员") << QStringList{} << false;
}

void TestStaffSelect::modes()
{
    QFETCH(int, mode);
    QFETCH(int, source);
    QFETCH(QString, caption);
    QFETCH(QStringList, names);
    QFETCH(bool, sourceBox);
    auto d = open(mode, source);
    QVERIFY(idle(d.get()));
    QCOMPARE(d->windowTitle(), caption);
    QCOMPARE(Column(d->ListView1, 1), names);
    QCOMPARE(d->CB_Source->isVisible(), sourceBox);
    // Nothing was chosen here, so the 2 is the logged-in operator, preselected by the dialog.
    if (sourceBox)
        QCOMPARE(d->SourceOperatorId(), 2);
    QCOMPARE(d->ListView1->columnCount() - 2, 4);
    // The rights copy row lists nobody, and topLevelItem(0) would then be null.
    if (!names.isEmpty())
        QCOMPARE(d->ListView1->topLevelItem(0)->text(4), QStringLiteral("1"));  // the staff id after the visible columns
}

// The keyword is matched against more than the name: "ls" finds 李四 by his mnemonic whatever the
// case, and "CC" finds a member by the department's code. The quoted text stays an ordinary
// keyword and matches nobody.
void TestStaffSelect::keywordSearch_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("name") << QStringLiteral("张") << QStringList{"张三"};
    QTest::newRow("mnemonic lower case") << QStringLiteral("ls") << QStringList{"李四"};
    QTest::newRow("department code") << QStringLiteral("CC") << QStringList{"系统管理员"};
    QTest::newRow("percent") << QStringLiteral("%") << QStringList{"系统管理员", "张三", "李四"};
    QTest::newRow("quote") << QStringLiteral("x' or '1'='1") << QStringList{};
}

void TestStaffSelect::keywordSearch()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, names);
    auto d = open(0);
    QVERIFY(idle(d.get()));
    typeText(d->Edit1, keyword);
    QTest::keyClick(d->Edit1, Qt::Key_Return);
    QVERIFY(idle(d.get()));
    QCOMPARE(Column(d->ListView1, 1), names);
    // After the search the cursor must stand behind the keyword, so that the operator can type on.
    QCOMPARE(d->Edit1->cursorPosition(), int(keyword.size()));
}

void TestStaffSelect::departmentAndTicks()
{
    auto d = open(0);
    QVERIFY(idle(d.get()));
    // The second row is 张三, whose staff id is 2, so the tick must come back as the list {2}: ids,
    // not row numbers.
    d->ListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QCOMPARE(d->TickedStaffIds(), QList<int>{2});
    QTreeWidgetItem *root = d->TreeView1->topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("全部"));
    QCOMPARE(root->childCount(), 2);
    QTreeWidgetItem *store = root->child(0);  // 仓储部 sorts before 销售部
    QCOMPARE(store->text(0), QStringLiteral("仓储部"));
    const QRect r = d->TreeView1->visualItemRect(store);
    QTest::mouseClick(d->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(idle(d.get()));
    QCOMPARE(Column(d->ListView1, 1), QStringList{"系统管理员"});
    QVERIFY(d->TickedStaffIds().isEmpty());  // rebuilding drops the ticks
}

void TestStaffSelect::sortByHeader()
{
    auto d = open(0);
    QVERIFY(idle(d.get()));
    QStringList names = Column(d->ListView1, 1);
    QStringList descending = names;
    // Compares by character code, not by the rules of a language. The dialog's own sorting has to
    // give the same order for the check to hold.
    std::sort(descending.begin(), descending.end(), [](const QString &a, const QString &b) { return a > b; });
    d->SortByColumn(1);
    QCOMPARE(Column(d->ListView1, 1), descending);
    // Sorting by the same column again turns the order round. The names are all different, so the
    // reversed list is exactly the ascending one.
    d->SortByColumn(1);
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(Column(d->ListView1, 1), descending);
}

void TestStaffSelect::confirm()
{
    MsgBoxCatcher boxes;
    {  // mode 2 without a source operator stays open
        auto d = open(2);
        QVERIFY(idle(d.get()));
        // Takes away the preselected source, since otherwise the dialog would confirm at once.
        d->SetSourceOperator(0);
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("源操作员不能为空，请重新选择！"));
        QVERIFY(d->isVisible());
        QCOMPARE(d->SelectConfirmed, 0);
        d->SetSourceOperator(2);
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        QCOMPARE(d->SelectConfirmed, 1);
        QVERIFY(!d->isVisible());
    }
    {  // an empty list closes without confirming
        auto d = open(3, 2);
        QVERIFY(idle(d.get()));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        QCOMPARE(d->SelectConfirmed, 0);
        QVERIFY(!d->isVisible());
    }
    // One box in all: the one about the missing source. Neither the successful confirm nor the
    // empty list may add another.
    QCOMPARE(boxes.count(), 1);
}

// The right 0103902 narrows an operator's sources to his own department, here 1, which leaves 张三.
// It has no such effect on the administrator role, and without it the operator sees both.
void TestStaffSelect::sourceOperators_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QStringList>("sources");
    // 李四 may not log in; 王离职 has left the company; 张三's department is 1.
    QTest::newRow("administrator") << "管理员权限" << "0103902" << QStringList{"系统管理员", "张三"};
    QTest::newRow("operator") << "操作员" << "0101001" << QStringList{"系统管理员", "张三"};
    QTest::newRow("own department only") << "操作员" << "0101001,0103902" << QStringList{"张三"};
}

void TestStaffSelect::sourceOperators()
{
    QFETCH(QString, role);
    QFETCH(QString, rights);
    QFETCH(QStringList, sources);
    // This runs once for each data row against the same database. OR IGNORE lets the second and
    // third run pass although staff 4 is already there.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT OR IGNORE INTO aa_staff (staffid, tablecode, name, namecode, departmentid, useflag, loginflag_p, gly_flag) "
        "VALUES (4, 'YG0004', '王离职', 'WLZ', 1, 1, 1, 0)")));
    SessionSettings &s = Session();
    s.RightName = role;
    s.RightDetail = rights;
    s.DepartmentId = 1;
    auto d = open(2);
    QVERIFY(idle(d.get()));
    QStringList listed;
    for (int i = 0; i < d->CB_Source->count(); ++i)
        listed << d->CB_Source->itemText(i);
    QCOMPARE(listed, sources);
    // The session is shared by the whole process and init() does not set these three, so they are
    // cleared here by hand.
    s.RightName.clear();
    s.RightDetail.clear();
    s.DepartmentId = 0;
    QVERIFY(waitForWorkers(10000));
}

QTEST_MAIN(TestStaffSelect)
#include "tst_staffselect.moc"
