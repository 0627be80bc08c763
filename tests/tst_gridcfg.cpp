// Column configuration of the grids: loading, building columns, field captions and the
// configuration dialog, against the protocol test server.
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridgroup.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/Clt_GridCfg.h"
#include "shell/gridcfg.h"
#include "shell/gridkit.h"
#include "staff/Clt_StaffSelect1.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include <QApplication>
#include <QLabel>
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// On the test server operator 2 has rows of its own for both grids and operator 1 starts with
// none, so switching OperatorId picks between a stored layout and the defaults.
const QString kStaffGrid = QStringLiteral("员工目录主项");
const QString kCompanyGrid = QStringLiteral("客户目录主项");

// Gives the field names in column order, so comparing the result with a list checks which columns
// exist and how they are arranged.
QStringList Fields(const GridView &view)
{
    QStringList out;
    for (const GridColumn &c : view.columns())
        out << c.fieldName;
    return out;
}

// Configuration rows in the order given: field, caption, group summary (kind and position codes,
// -1: none) and footer summary (kind code, -1: none).
struct CfgRow {
    // The field name is read as Latin-1 and the caption as UTF-16, hence the u prefix on the
    // captions where rows are listed.
    const char *field;
    const char16_t *caption;
    int groupKind;
    int groupPosition;
    int footerKind;
};

// Builds a configuration in memory so that grouping can be tested without the server. {"qty",
// u"数量", 5, 1, 5} becomes a row with d_groupfooter true, kind 5, position 1, d_footer true and
// total kind 5. Width and shown flag have no field here.
MemTable ConfigRows(std::initializer_list<CfgRow> list)
{
    MemTable rows;
    for (const char *f : {"s_truecolname", "m_colcaption", "d_coldisplayformat"})
        rows.addField(QString::fromLatin1(f), FieldKind::WideText);
    for (const char *f : {"d_colproperties", "d_groupfooterkind", "d_groupfooterposition", "d_totalfooterkind"})
        rows.addField(QString::fromLatin1(f), FieldKind::Int32);
    rows.addField(QStringLiteral("d_groupfooter"), FieldKind::Boolean);
    rows.addField(QStringLiteral("d_footer"), FieldKind::Boolean);
    rows.open();
    for (const CfgRow &r : list) {
        rows.append();
        rows.setFieldValue(u"s_truecolname", QString::fromLatin1(r.field));
        rows.setFieldValue(u"m_colcaption", QString::fromUtf16(r.caption));
        rows.setFieldValue(u"d_colproperties", 0);
        // The flag carries the "none" case: -1 gives false and a stored code of 0, while a kind of
        // 0 given in the list would still switch the summary on.
        rows.setFieldValue(u"d_groupfooter", r.groupKind >= 0);
        rows.setFieldValue(u"d_groupfooterkind", qMax(0, r.groupKind));
        rows.setFieldValue(u"d_groupfooterposition", qMax(0, r.groupPosition));
        rows.setFieldValue(u"d_footer", r.footerKind >= 0);
        rows.setFieldValue(u"d_totalfooterkind", qMax(0, r.footerKind));
        rows.post();
    }
    rows.commitUpdates();
    return rows;
}

// id, store, qty: three rows in two stores.
MemTable StockRows()
{
    MemTable t;
    t.addField(QStringLiteral("id"), FieldKind::Int32);
    t.addField(QStringLiteral("store"), FieldKind::WideText, 10);
    t.addField(QStringLiteral("qty"), FieldKind::Float);
    t.open();
    const struct { int id; const char *store; double qty; } data[] = {{1, "S2", 2}, {2, "S1", 5}, {3, "S2", 4}};
    for (const auto &r : data) {
        t.append();
        // Values are set by position here, so the numbers must follow the order of the addField
        // calls above.
        t.setFieldValue(0, r.id);
        t.setFieldValue(1, QString::fromLatin1(r.store));
        t.setFieldValue(2, r.qty);
        t.post();
    }
    t.commitUpdates();
    return t;
}

}  // namespace

// Qt Test runs the slots in the order declared, and all of them share one server and its database.
// What one test stores is therefore seen by the later ones, and moving a slot can break them.
class TestGridCfg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void storedConfiguration();
    void defaultsWithoutOwnRows();
    void allRowsOrder_data();
    void allRowsOrder();
    void serverDownGivesDefaults();
    void firstColumnTotalLabel();
    void groupingColumns_data();
    void groupingColumns();
    void groupedGridShowsSubtotals();
    void columnConfigMenuItem_data();
    void columnConfigMenuItem();
    void columnConfigItemPlacedByWindow();
    void plainFieldNames_data();
    void plainFieldNames();
    void captionPointSize_data();
    void captionPointSize();
    void captionsOfEditForm();
    void twoWindowsLoadAtOnce();
    void valueLists();
    void copyTargets_data();
    void copyTargets();
    // Leaves operator 1 with 24 stored rows, which dialogRestore needs as its starting point and
    // removes again.
    void dialogSaveAndReopen();
    void dialogRestore();
    void dialogRestoreServerDown();
    void dialogCopyToPickedOperator();
    void rightMissing();

private:
    // Started once for the whole run and released in cleanupTestCase, after the workers have
    // finished.
    std::unique_ptr<TestServerFixture> m_server;
    // Holds the working copy of the local defaults database; the directory is removed together
    // with the test object.
    QTemporaryDir m_dir;
    // The same account is given to the session and to the direct SQL, so that both look at the
    // same data.
    int m_account = 1;
    int storedRows(int staffId, const QString &grid);
};

// Counts the rows straight in the server's database, past the client code, so a save or delete is
// checked by its effect and not by what the dialog reports.
int TestGridCfg::storedRows(int staffId, const QString &grid)
{
    return m_server->server()
        .scalar(m_account, QStringLiteral("SELECT COUNT(*) FROM aa_stafflvcfg WHERE staffid=%1 AND gridname='%2'")
                               .arg(staffId)
                               .arg(grid))
        .toInt();
}

namespace {
// Opens the dialog for a grid and waits for its first load.
std::unique_ptr<TFrm_Clt_GridCfg> OpenDialog(const QString &grid)
{
    auto dialog = std::make_unique<TFrm_Clt_GridCfg>();
    // The name has to be set before show(), because the load that follows is for this grid.
    dialog->GridName = grid;
    dialog->show();
    // The dialog is returned right after it is shown; the callers run WaitIdle before they read
    // its rows or title.
    return dialog;
}

// True when the dialog's workers end within 15 seconds and the dialog is enabled again. The
// enabled state is looked at once, after the wait.
bool WaitIdle(TFrm_Clt_GridCfg *dialog)
{
    return waitForWorkers(dialog, 15000) && dialog->isEnabled();
}

// Types text into the cell of the current row as the operator does: F2, the text, Enter.
void TypeIntoCell(GridView *grid, int row, int column, const QString &text)
{
    // F2 edits the current cell, so the cell has to be made current before the key is sent.
    grid->setCurrentCell(row, column);
    QWidget *view = grid->tableView();
    // A modal dialog just shown is not always the active window yet: the editor's focus waits for it.
    view->window()->activateWindow();
    // A failing QVERIFY leaves just this function. The test is marked as failed, but the caller
    // carries on with its next line.
    QVERIFY(QTest::qWaitForWindowActive(view->window()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    // The editor is recognised by the focus moving from the grid's view to another widget. Typing
    // before that would send the keys to the view.
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != view);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != view);
    // With the old content selected the typed text replaces it; otherwise "77" could end up joined
    // to the width already there.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->selectAll();
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}
}  // namespace

void TestGridCfg::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    // A failure in initTestCase makes Qt Test skip all the test functions, so they can rely on the
    // server being up.
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    QVERIFY(m_dir.isValid());
    const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
    // The tests work on a copy, which leaves the shipped database in the source tree untouched.
    QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
    Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
    // The pool is registered under the name just put into the session, as the loading code finds
    // the local defaults through that name.
    RegisterLocalPool(Session().PoolGridCfg, mdb);
}

// Runs before each test and each data row, so a test may change the operator or the server address
// without restoring them. RightName, RightDetail and OperatorName are not reset; the tests that
// check rights set them first.
void TestGridCfg::init()
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = m_account;
    s.OperatorId = 2;
    // dialogRestoreServerDown leaves its fault in place and relies on this line to remove it
    // before the next test.
    m_server->server().clearFaults();
}

void TestGridCfg::cleanupTestCase()
{
    // Workers may still be talking to the server, so they get up to ten seconds to finish before
    // it is destroyed.
    waitForWorkers(10000);
    m_server.reset();
}

void TestGridCfg::storedConfiguration()
{
    HttpClient client;
    MemTable rows;
    // The return value tells which layout was loaded, the operator's own or the defaults. With
    // true as last argument the hidden rows are left out: 6 of the 8 rows that allRowsOrder counts
    // for this operator.
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, true), QStringLiteral("自定义配置"));
    QCOMPARE(rows.rowCount(), 6);  // shown rows only

    GridView view;
    GridBuildOptions options;
    options.keyFields = QStringLiteral("staffid");
    options.summaries = true;
    const QString fields = BuildGridColumns(&view, rows, options);
    // Building consumes the configuration: the table is closed afterwards, so a second grid needs
    // a load of its own.
    QVERIFY(!rows.isOpen());
    // The stored order; the hidden rows and the row whose field is no plain name are left out.
    QCOMPARE(Fields(view), (QStringList{"name", "tablecode", "by_department", "idlemin", "loginflag_p"}));
    // The returned list is what the window has to read: the key first, then the column fields.
    // departmentid follows by_department although it has no column of its own.
    QCOMPARE(fields, QStringLiteral("staffid,name,tablecode,by_department,departmentid,idlemin,loginflag_p"));
    QCOMPARE(view.column(0).caption, QStringLiteral("员工姓名"));
    QCOMPARE(view.column(0).width, 140);
    QCOMPARE(view.column(1).width, 70);
    QVERIFY(view.column(0).readOnly);
    QVERIFY(!view.column(2).readOnly);
    QCOMPARE(view.column(2).editor, GridEditorKind::Text);  // a combo box column of a list is plain text
    QCOMPARE(view.column(3).editor, GridEditorKind::Currency);
    QCOMPARE(view.column(3).decimals, 2);
    QCOMPARE(view.column(3).footer.kind, SummaryKind::Sum);
    QCOMPARE(view.column(4).editor, GridEditorKind::CheckBox);
    QCOMPARE(view.column(0).footer.kind, SummaryKind::Count);
    // The first column has the kind Count, but its fixed format makes the footer show the label
    // "合计" where a number would stand.
    QCOMPARE(view.column(0).footer.format, QStringLiteral("合计"));
    QVERIFY(!view.column(1).footer.isSet());
}

void TestGridCfg::defaultsWithoutOwnRows()
{
    Session().OperatorId = 1;  // the administrator has no stored layout
    HttpClient client;
    MemTable rows;
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, true), QStringLiteral("默认配置"));
    GridView view;
    GridBuildOptions options;
    options.keyFields = QStringLiteral("staffid");
    const QString fields = BuildGridColumns(&view, rows, options);
    // Half of the 24 default rows are shown. idcard is among the hidden ones, which is why it has
    // no column below.
    QCOMPARE(view.columnCount(), 12);
    QCOMPARE(view.column(0).fieldName, QStringLiteral("tablecode"));
    QCOMPARE(view.column(7).editor, GridEditorKind::Date);
    QVERIFY(!view.hasColumnForField(QStringLiteral("idcard")));
    QVERIFY(fields.startsWith(QStringLiteral("staffid,tablecode,name,namecode,by_department,departmentid,sex,")));
    QVERIFY(!view.column(0).footer.isSet());  // no summaries asked for

    // An unknown grid has no defaults: no columns, only the key fields.
    MemTable none;
    QCOMPARE(LoadGridConfig(none, client, QStringLiteral("无此表格"), true), QStringLiteral("默认配置"));
    // The same view is used again, so this also checks that a rebuild removes the 12 columns of
    // the build before.
    QCOMPARE(BuildGridColumns(&view, none, options), QStringLiteral("staffid"));
    QCOMPARE(view.columnCount(), 0);
}

void TestGridCfg::allRowsOrder_data()
{
    QTest::addColumn<int>("operatorId");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("firstShown");
    QTest::addColumn<int>("count");
    // Own rows: shown first; defaults: hidden first (the local table's order).
    QTest::newRow("own") << 2 << QStringLiteral("自定义配置") << QStringLiteral("name") << true << 8;
    QTest::newRow("defaults") << 1 << QStringLiteral("默认配置") << QStringLiteral("idcard") << false << 24;
}

void TestGridCfg::allRowsOrder()
{
    QFETCH(int, operatorId);
    QFETCH(QString, kind);
    QFETCH(QString, first);
    QFETCH(bool, firstShown);
    QFETCH(int, count);
    Session().OperatorId = operatorId;
    HttpClient client;
    MemTable rows;
    // With false the hidden rows are loaded as well, which is what the configuration dialog lists.
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, false), kind);
    QCOMPARE(rows.rowCount(), count);
    QCOMPARE(rows.text(0, rows.fieldIndex(u"s_truecolname")), first);
    QCOMPARE(rows.toBool(0, rows.fieldIndex(u"m_showflag")), firstShown);
}

void TestGridCfg::serverDownGivesDefaults()
{
    // Nothing is expected to listen on port 1 of the local machine, so the request fails at once.
    // init() puts the real address back before the next test.
    Session().ServerBaseUrl = QStringLiteral("http://127.0.0.1:1/");
    HttpClient client;
    MemTable rows;
    // Operator 2 does have a stored layout, so getting the defaults here shows the fallback after
    // a failed request and not an operator without rows.
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, true), QStringLiteral("默认配置"));
    QCOMPARE(rows.rowCount(), 12);
}

void TestGridCfg::firstColumnTotalLabel()
{
    // The first row carrying a summary of its own shows it, not "合计".
    MemTable rows;
    // The group summary fields are missing from this table on purpose of the case: grouping is
    // off, and the build has to manage without them.
    rows.addField(QStringLiteral("s_truecolname"), FieldKind::WideText);
    rows.addField(QStringLiteral("m_colcaption"), FieldKind::WideText);
    rows.addField(QStringLiteral("d_colproperties"), FieldKind::Int32);
    rows.addField(QStringLiteral("d_footer"), FieldKind::Boolean);
    rows.addField(QStringLiteral("d_totalfooterkind"), FieldKind::Int32);
    rows.addField(QStringLiteral("m_colwidth"), FieldKind::Int32);
    QVERIFY(rows.open());
    rows.append();
    rows.setFieldValue(u"s_truecolname", QStringLiteral("qty"));
    rows.setFieldValue(u"d_colproperties", 4);
    rows.setFieldValue(u"d_footer", true);
    // Code 5 stands for a sum, as the check of the footer kind below shows.
    rows.setFieldValue(u"d_totalfooterkind", 5);
    QVERIFY(rows.post());
    GridView view;
    GridBuildOptions options;
    options.summaries = true;
    QCOMPARE(BuildGridColumns(&view, rows, options), QStringLiteral("qty"));
    QCOMPARE(view.column(0).footer.kind, SummaryKind::Sum);
    QVERIFY(view.column(0).footer.format != QStringLiteral("合计"));
    QCOMPARE(view.column(0).width, 100);  // a null width keeps the grid's default
}

void TestGridCfg::groupingColumns_data()
{
    QTest::addColumn<bool>("grouping");
    QTest::addColumn<QString>("groupField");
    // Holds column positions, not field names: store is the second column, so the expected group
    // is 1.
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<QString>("firstGroupFormat");
    QTest::addColumn<int>("qtyGroupKind");
    QTest::addColumn<int>("storeGroupKind");
    // The field is matched without regard to case; only while grouping do group summaries count.
    QTest::newRow("grouped by store") << true << "STORE" << QList<int>{1} << "小计" << int(SummaryKind::Sum)
                                      << int(SummaryKind::None);
    QTest::newRow("not grouping") << false << "store" << QList<int>{} << "" << int(SummaryKind::None)
                                  << int(SummaryKind::None);
    // No column is named "kind", so nothing is grouped, yet the group summaries are still set up
    // because they depend on the grouping option alone.
    QTest::newRow("field not shown") << true << "kind" << QList<int>{} << "小计" << int(SummaryKind::Sum)
                                     << int(SummaryKind::None);
}

void TestGridCfg::groupingColumns()
{
    QFETCH(bool, grouping);
    QFETCH(QString, groupField);
    QFETCH(QList<int>, groups);
    QFETCH(QString, firstGroupFormat);
    QFETCH(int, qtyGroupKind);
    QFETCH(int, storeGroupKind);
    MemTable rows = ConfigRows({{"id", u"编号", -1, 0, -1}, {"store", u"仓库", -1, 0, -1}, {"qty", u"数量", 5, 1, 5}});
    GridView view;
    // Column 2 is qty, which no data row expects as a group, so a leftover from this call would
    // show up in the comparison.
    view.setGroupColumns({2});  // an earlier grouping never outlives a rebuild
    GridBuildOptions options;
    options.summaries = true;
    options.grouping = grouping;
    options.groupField = groupField;
    QCOMPARE(BuildGridColumns(&view, rows, options), QStringLiteral("id,store,qty"));
    QCOMPARE(view.groupColumns(), groups);
    QCOMPARE(view.column(0).footer.format, QStringLiteral("合计"));
    QCOMPARE(view.column(0).group.format, firstGroupFormat);
    // The label "小计" works like "合计" in the footer: the kind is Count and the fixed format hides
    // the number. Without grouping both the format and the kind stay empty.
    QCOMPARE(int(view.column(0).group.kind), firstGroupFormat.isEmpty() ? int(SummaryKind::None) : int(SummaryKind::Count));
    QCOMPARE(int(view.column(1).group.kind), storeGroupKind);
    QCOMPARE(int(view.column(2).group.kind), qtyGroupKind);
    if (qtyGroupKind != int(SummaryKind::None))
        QCOMPARE(view.column(2).group.position, SummaryPosition::GroupFooter);
    QCOMPARE(view.column(2).footer.kind, SummaryKind::Sum);
}

void TestGridCfg::groupedGridShowsSubtotals()
{
    MemTable rows = ConfigRows({{"id", u"编号", -1, 0, -1}, {"store", u"仓库", -1, 0, -1}, {"qty", u"数量", 5, 1, 5}});
    GridView view;
    // Attached before the columns are built, the tester follows the group model through the build
    // and the arrival of the data, and reports a broken model rule as a test failure.
    QAbstractItemModelTester tester(view.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    GridBuildOptions options;
    options.summaries = true;
    options.grouping = true;
    options.groupField = QStringLiteral("store");
    BuildGridColumns(&view, rows, options);
    MemTable data = StockRows();  // the window's read after the build
    view.setDataTable(&data);
    // Each row becomes one short text: G: for a group heading, F: for a group footer with its
    // label and the qty sum, and the bare id for a data row. One comparison then checks order,
    // kind and content.
    QStringList shown;
    for (int r = 0; r < view.rowCount(); ++r) {
        if (view.isGroupRow(r))
            shown << QStringLiteral("G:") + view.cellText(r, 0).trimmed();
        else if (view.isGroupFooterRow(r))
            shown << QStringLiteral("F:") + view.cellText(r, 0) + QLatin1Char('|') + view.cellText(r, 2);
        else
            shown << view.cellText(r, 0);
    }
    // S1 comes before S2 although the data starts with S2. The group footers give 5 and 2 + 4 = 6,
    // and the grid's own footer below gives 11.
    QCOMPARE(shown, (QStringList{"G:- 仓库 : S1", "2", "F:小计|5", "G:- 仓库 : S2", "1", "3", "F:小计|6"}));
    QCOMPARE(view.footerText(2), QStringLiteral("11"));
}

void TestGridCfg::columnConfigMenuItem_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("loads");
    QTest::addColumn<QString>("firstCaption");
    QTest::addColumn<QString>("message");
    // Two loads are the first one and the reload after a save. Closing without a change, or being
    // refused, leaves it at one.
    QTest::newRow("saved") << true << true << 2 << "员工名" << "保存成功！";
    QTest::newRow("closed unchanged") << true << false << 1 << "员工姓名" << "";
    QTest::newRow("right missing") << false << false << 1 << "员工姓名"
                                   << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->表格列配置中添加【新增】权限！";
}

void TestGridCfg::columnConfigMenuItem()
{
    QFETCH(bool, right);
    QFETCH(bool, save);
    QFETCH(int, loads);
    QFETCH(QString, firstCaption);
    QFETCH(QString, message);
    SessionSettings &s = Session();
    s.OperatorId = 2;
    s.RightName = right ? QStringLiteral("管理员权限") : QStringLiteral("操作员");
    s.RightDetail = QStringLiteral("0101001");
    // The stored layout of operator 2, as the server holds it before the test.
    const QString restore = QStringLiteral("UPDATE aa_stafflvcfg SET m_colcaption='员工姓名' WHERE staffid=2 AND "
                                           "gridname='员工目录主项' AND s_truecolname='name'");
    // The layout is set back at the start too, because a run that failed after saving would leave
    // the changed caption behind.
    QVERIFY(m_server->server().exec(m_account, restore));
    QWidget form;
    form.resize(600, 400);
    auto *view = new GridView(&form);
    view->resize(600, 400);
    form.show();
    int done = 0;
    GridBuildOptions options;
    options.keyFields = QStringLiteral("staffid");
    // The callback counts finished loads. The one started by the menu item calls it again, which
    // is how the reload after a save becomes visible.
    LoadGridColumns(&form, view, kStaffGrid, options, [&done](const QString &, const QString &) { ++done; });
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 10000);
    QVERIFY(waitForWorkers(10000));
    QCOMPARE(view->column(0).caption, QStringLiteral("员工姓名"));

    // Every grid built from a configuration offers the item at the end of its menu.
    QMenu *menu = openGridMenu(view);
    QVERIFY(menu);
    QCOMPARE(menuItemTexts(menu), QStringList{QStringLiteral("表格列配置")});
    menu->close();

    // The catcher must exist before the item is picked, since the refusal message appears in reply
    // to that very click.
    MsgBoxCatcher boxes;
    bool opened = false;
    // The handler is registered before the dialog opens, because the test can't act on a modal
    // dialog from the lines that follow the click. It works on local variables by reference, so it
    // must run while this function is active.
    onNextModal<TFrm_Clt_GridCfg>([&](TFrm_Clt_GridCfg *dialog) {
        opened = true;
        QVERIFY(WaitIdle(dialog));
        QCOMPARE(dialog->GridName, kStaffGrid);
        if (save) {
            // Row 0 is the field name, as the operator's own rows list shown columns first, and
            // column 1 holds the caption.
            TypeIntoCell(dialog->cxGrid1, 0, 1, QStringLiteral("员工名"));
            QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
            QVERIFY(boxes.waitFor(1));
            QVERIFY(WaitIdle(dialog));
        }
        QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton);
    });
    QVERIFY(pickGridMenuItem(view, QStringLiteral("表格列配置")));
    // With the right, the wait ends once the dialog has been opened and closed; without it, once
    // the refusal box has been counted.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && (right ? opened : boxes.count() == 1), 10000);
    QCOMPARE(opened, right);
    QCOMPARE(boxes.last(), message);
    QTRY_COMPARE_WITH_TIMEOUT(done, loads, 10000);
    QVERIFY(waitForWorkers(10000));
    // Compared a second time after the workers have ended. When one load is expected the check
    // above passes at once, and a reload that wrongly started later would be noticed here.
    QCOMPARE(done, loads);
    QCOMPARE(view->column(0).caption, firstCaption);
    // Loading again binds the one item anew; the menu never gets a second one.
    QCOMPARE(menuItemTexts(openGridMenu(view)), QStringList{QStringLiteral("表格列配置")});
    QApplication::activePopupWidget()->close();
    // captionsOfEditForm expects the caption "员工姓名", so the change made by the "saved" row must
    // not stay in the database.
    QVERIFY(m_server->server().exec(m_account, restore));
}

void TestGridCfg::columnConfigItemPlacedByWindow()
{
    // A window that puts the item first keeps it there; other items follow in its order.
    Session().OperatorId = 2;
    QWidget form;
    auto *view = new GridView(&form);
    view->resize(500, 300);
    QMenu *menu = GridContextMenu(view);
    // The first call puts the item into the menu at this point, ahead of the separator. Later
    // calls return the same action, as the comparison after the load confirms.
    QAction *item = GridColumnConfigAction(view);
    menu->addSeparator();
    menu->addAction(QStringLiteral("新增一行"));
    int done = 0;
    // Empty options are enough here: the test looks at the menu and not at keys, summaries or
    // groups.
    LoadGridColumns(&form, view, kStaffGrid, {}, [&done](const QString &, const QString &) { ++done; });
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 10000);
    QVERIFY(waitForWorkers(10000));
    QCOMPARE(GridColumnConfigAction(view), item);
    QCOMPARE(menuItemTexts(menu), (QStringList{"表格列配置", "-", "新增一行"}));
}

// Column names come from stored rows and end up in the field list a window reads, so expressions,
// qualified names and whole statements must be turned down. BuildGridColumns leaves out such rows,
// which is why 6 rows give 5 columns in storedConfiguration.
void TestGridCfg::plainFieldNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("simple") << "tablecode" << true;
    QTest::newRow("underscore") << "by_department" << true;
    QTest::newRow("digits") << "c_price1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading digit") << "1name" << false;
    QTest::newRow("statement") << "name;delete from aa_staff" << false;
    QTest::newRow("expression") << "(select 1)" << false;
    QTest::newRow("qualified") << "a.name" << false;
}

void TestGridCfg::plainFieldNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainFieldName(name), plain);
}

// The size is 9 for each length tried, from 1 to 12 characters, so a long caption is not made
// smaller.
void TestGridCfg::captionPointSize_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("points");
    QTest::newRow("1") << 1 << 9;
    QTest::newRow("5") << 5 << 9;
    QTest::newRow("6") << 6 << 9;
    QTest::newRow("7") << 7 << 9;
    QTest::newRow("12") << 12 << 9;
}

void TestGridCfg::captionPointSize()
{
    QFETCH(int, length);
    QFETCH(int, points);
    QCOMPARE(CaptionPointSize(length), points);
}

void TestGridCfg::captionsOfEditForm()
{
    QWidget form;
    auto *panel = new QWidget(&form);
    // A label one level deeper shows that the search goes below the direct children of the panel.
    auto *nested = new QWidget(panel);
    auto *name = new QLabel(QStringLiteral("姓名："), panel);
    auto *dept = new QLabel(QStringLiteral("部门："), nested);
    auto *phone = new QLabel(QStringLiteral("电话："), panel);          // hidden in the operator's layout
    auto *noColon = new QLabel(QStringLiteral("工号"), panel);          // never matches
    auto *fixed = new QLabel(QStringLiteral("姓名："), panel);
    // LB_Fixed1 and LB_UpdateLog keep their text: the first would match a configured caption and
    // the second has none, so it is the object name that spares them.
    fixed->setObjectName(QStringLiteral("LB_Fixed1"));
    auto *log = new QLabel(QStringLiteral("修改记录"), panel);
    log->setObjectName(QStringLiteral("LB_UpdateLog"));
    auto *hidden = new QLabel(QStringLiteral("姓名："), panel);
    // The form itself is never shown, so none of its labels is on screen. This one differs by its
    // explicit hide() and must keep its text.
    hidden->hide();
    bool done = false;
    LoadFormCaptions(&form, kStaffGrid, {panel}, [&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(name->text(), QStringLiteral("员工姓名："));
    QCOMPARE(name->font().pointSize(), 9);
    QCOMPARE(dept->text(), QStringLiteral("所属部门："));
    // A label that finds no shown column in the operator's layout is emptied and not left with its
    // old text.
    QCOMPARE(phone->text(), QString());
    QCOMPARE(noColon->text(), QString());
    QCOMPARE(fixed->text(), QStringLiteral("姓名："));
    QCOMPARE(log->text(), QStringLiteral("修改记录"));
    QCOMPARE(hidden->text(), QStringLiteral("姓名："));

    // With the defaults every label with a default row keeps a caption, hidden columns too.
    Session().OperatorId = 1;
    MemTable captions;
    HttpClient client;
    LoadFieldCaptions(captions, client, kStaffGrid);
    // The search takes the label's text with its colon and gives the caption back with a colon,
    // ready to be set. idcard is hidden in the defaults, yet its caption is found.
    QCOMPARE(FindConfiguredCaption(captions, QStringLiteral("身份证号：")), QStringLiteral("身份证号："));
    QCOMPARE(FindConfiguredCaption(captions, QStringLiteral("电脑端登录：")), QStringLiteral("电脑端登录："));
    auto *longLabel = new QLabel(QStringLiteral("电脑端登录："), panel);
    auto *sixLabel = new QLabel(QStringLiteral("身份证号："), panel);
    // Applies captions that are already loaded, so the labels can be checked right away with no
    // wait, unlike LoadFormCaptions above.
    ApplyFieldCaptions(&form, captions);
    QCOMPARE(longLabel->font().pointSize(), 9);  // 6 characters with the colon: not made smaller
    QCOMPARE(sixLabel->font().pointSize(), 9);
}

void TestGridCfg::twoWindowsLoadAtOnce()
{
    QWidget formA, formB;
    auto *viewA = new GridView(&formA);
    auto *viewB = new GridView(&formB);
    // Each load writes to its own pair of variables, so results that got mixed up between the two
    // windows would show in the comparisons below.
    QString fieldsA, fieldsB, kindA, kindB;
    int finished = 0;
    GridBuildOptions staff;
    staff.keyFields = QStringLiteral("staffid");
    GridBuildOptions company;
    company.keyFields = QStringLiteral("companyid");
    // Slow replies make both loads be in flight together.
    m_server->server().setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::delay(150));
    LoadGridColumns(&formA, viewA, kStaffGrid, staff, [&](const QString &f, const QString &k) {
        fieldsA = f;
        kindA = k;
        ++finished;
    });
    LoadGridColumns(&formB, viewB, kCompanyGrid, company, [&](const QString &f, const QString &k) {
        fieldsB = f;
        kindB = k;
        ++finished;
    });
    // The replies may arrive in either order, so the test waits for the count and not for a
    // certain window.
    QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 15000);
    m_server->server().clearFaults();
    QCOMPARE(kindA, QStringLiteral("自定义配置"));
    QCOMPARE(kindB, QStringLiteral("自定义配置"));
    QCOMPARE(Fields(*viewA), (QStringList{"name", "tablecode", "by_department", "idlemin", "loginflag_p"}));
    QCOMPARE(Fields(*viewB), (QStringList{"tablecode", "name"}));
    QCOMPARE(viewB->column(1).caption, QStringLiteral("客户全称"));
    QCOMPARE(fieldsB, QStringLiteral("companyid,tablecode,name"));
    QVERIFY(fieldsA.startsWith(QStringLiteral("staffid,name,")));
    // The forms and the variables captured by reference end with this function, so no worker may
    // still be running when it returns.
    QVERIFY(waitForWorkers(10000));
}

void TestGridCfg::valueLists()
{
    MemTable rows;
    rows.addField(QStringLiteral("recid"), FieldKind::Int32);
    rows.addField(QStringLiteral("gridname"), FieldKind::WideText);
    rows.addField(QStringLiteral("m_colcaption"), FieldKind::WideText);
    rows.addField(QStringLiteral("m_colwidth"), FieldKind::Int32);
    rows.addField(QStringLiteral("m_colfixleft"), FieldKind::Boolean);
    rows.addField(QStringLiteral("d_readonly"), FieldKind::Boolean);
    QVERIFY(rows.open());
    // gridname, m_colwidth and m_colfixleft are left null, to show how missing values are written.
    rows.append();
    rows.setFieldValue(u"recid", 5);
    rows.setFieldValue(u"m_colcaption", QStringLiteral("O'B名"));
    rows.setFieldValue(u"d_readonly", true);
    QVERIFY(rows.post());
    // recid and gridname are not among the saved fields; the operator and the grid name are put in
    // front of each value list instead.
    QCOMPARE(GridCfgSavedFields(rows), (QStringList{"m_colcaption", "m_colwidth", "m_colfixleft", "d_readonly"}));
    // The quote doubled, a null width as null, a null boolean as 0.
    QCOMPARE(GridCfgValueLists(rows, QStringLiteral("表'一"), 9),
             QStringList{QStringLiteral("9,'表''一','O''B名',null,0,1")});
    Session().OperatorId = 9;
    // The operator id is taken from the session, hence the 9 set above. fldname and each
    // insertdata0 entry must list the same things in the same order, because the values are
    // matched to the names by position.
    QCOMPARE(ColCfgRequest(rows, QStringLiteral("员工目录主项")).toJson(),
             RequestHead()
                 .addText(u"gridname", u"员工目录主项")
                 .addNumber(u"rowcnt", 1)
                 .addText(u"fldname", u"staffid,gridname,m_colcaption,m_colwidth,m_colfixleft,d_readonly")
                 .addText(u"qrcodeflag", u"0")
                 .addText(u"qrcodestyle", u"0")
                 .addTextArray(u"insertdata0", {QStringLiteral("9,'员工目录主项','O''B名',null,0,1")})
                 .toJson());
}

void TestGridCfg::copyTargets_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QStringList>("targets");
    // Operator 2 is the source and is dropped from 4, 2, 7; the others keep the order in which
    // they were ticked.
    QTest::newRow("source left out") << true << QList<int>{4, 2, 7} << QStringList{"4", "7"};
    QTest::newRow("only the source") << true << QList<int>{2} << QStringList{};
    QTest::newRow("not confirmed") << false << QList<int>{4} << QStringList{};
}

void TestGridCfg::copyTargets()
{
    QFETCH(bool, confirmed);
    QFETCH(QList<int>, ticked);
    QFETCH(QStringList, targets);
    GridCfgStaffPick pick;
    pick.confirmed = confirmed;
    pick.sourceId = 2;
    pick.ticked = ticked;
    QCOMPARE(GridCfgCopyTargets(pick), targets);
}

void TestGridCfg::dialogSaveAndReopen()
{
    Session().OperatorId = 1;
    const QString grid = QStringLiteral("员工目录主项");
    // Starting from no rows proves that the 24 counted after saving were written by this test.
    QCOMPARE(storedRows(1, grid), 0);
    MsgBoxCatcher boxes;
    auto dialog = OpenDialog(grid);
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("表格列配置(当前：默认配置)"));
    QCOMPARE(dialog->ConfigKind, QStringLiteral("默认配置"));
    GridView *g = dialog->cxGrid1;
    QCOMPARE(g->rowCount(), 24);
    QCOMPARE(g->cellText(0, 0), QStringLiteral("身份证号"));  // hidden rows first
    QCOMPARE(g->column(0).caption, QStringLiteral("系统列名"));
    QVERIFY(!g->column(5).visible);

    // The 12 hidden defaults fill rows 0 to 11, so the first shown column stands at row 12.
    QCOMPARE(g->cellText(12, 0), QStringLiteral("员工编号"));  // the first shown row
    TypeIntoCell(g, 12, 1, QStringLiteral("O'B工号"));
    TypeIntoCell(g, 12, 2, QStringLiteral("77"));
    QCOMPARE(g->cellText(12, 1), QStringLiteral("O'B工号"));
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("保存成功！"));
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(dialog->Changed, 1);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("表格列配置(当前：自定义配置)"));
    // Saving writes the whole layout, hidden and unchanged rows included, although two cells of
    // one row were edited.
    QCOMPARE(storedRows(1, grid), 24);
    const QString sent = QString::fromUtf8(m_server->server().lastRequest(QStringLiteral("XT_ColCfg/")).body);
    QVERIFY2(sent.contains(QLatin1String("'O''B\\u5DE5\\u53F7'")), qPrintable(sent));  // the quote doubled
    // The first dialog is gone before the second opens, so the values seen next come from the
    // server and not from the earlier table.
    dialog.reset();

    // Reopened: the operator's own rows, shown first.
    auto again = OpenDialog(grid);
    QVERIFY(WaitIdle(again.get()));
    QCOMPARE(again->ConfigKind, QStringLiteral("自定义配置"));
    // The row edited at position 12 is now at 0, because own rows are sorted with the shown ones
    // first.
    QCOMPARE(again->cxGrid1->cellText(0, 0), QStringLiteral("员工编号"));
    QCOMPARE(again->cxGrid1->cellText(0, 1), QStringLiteral("O'B工号"));
    QCOMPARE(again->cxGrid1->cellText(0, 2), QStringLiteral("77"));
    // The window's grid now follows the saved layout.
    HttpClient client;
    MemTable rows;
    QCOMPARE(LoadGridConfig(rows, client, grid, true), QStringLiteral("自定义配置"));
    GridView view;
    BuildGridColumns(&view, rows, {});
    QCOMPARE(view.column(0).caption, QStringLiteral("O'B工号"));
    // The 77 typed as text into the dialog arrives as the column's width.
    QCOMPARE(view.column(0).width, 77);
}

void TestGridCfg::dialogRestore()
{
    Session().OperatorId = 1;
    const QString grid = QStringLiteral("员工目录主项");
    // Fails when this test is run by itself, as the rows come from dialogSaveAndReopen.
    QVERIFY(storedRows(1, grid) > 0);  // saved by the test before
    MsgBoxCatcher boxes;
    auto dialog = OpenDialog(grid);
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(dialog->ConfigKind, QStringLiteral("自定义配置"));
    // The queued No serves the first question. The second finds the queue empty and is answered
    // Yes.
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(dialog->SpeedButton7, Qt::LeftButton);
    QCOMPARE(boxes.last(), QStringLiteral("是否确定恢复默认列配置？"));
    QCOMPARE(dialog->Changed, 0);
    QTest::mouseClick(dialog->SpeedButton7, Qt::LeftButton);  // answered Yes
    // Changed is set as soon as the question is confirmed, before the worker has finished; the
    // rows are counted after the wait.
    QCOMPARE(dialog->Changed, 1);
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(storedRows(1, grid), 0);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("表格列配置(当前：默认配置)"));
    // Both boxes are the question; a successful restore shows no message of its own.
    QCOMPARE(boxes.count(), 2);
}

void TestGridCfg::dialogRestoreServerDown()
{
    Session().OperatorId = 2;
    MsgBoxCatcher boxes;
    auto dialog = OpenDialog(kCompanyGrid);
    QVERIFY(WaitIdle(dialog.get()));
    // The connection is dropped for delete requests, and the fault is set after the first load so
    // that the dialog opens normally.
    m_server->server().setFault(QStringLiteral("AA_Delete1/"), TestServer::Fault::drop());
    QTest::mouseClick(dialog->SpeedButton7, Qt::LeftButton);
    // The first box is the question, answered Yes, and the second reports the failure.
    QVERIFY(boxes.waitFor(2));
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(boxes.last(), QStringLiteral("删除失败！"));
    // Changed stays 1 although the delete failed, so the caller treats the layout as possibly
    // changed. The two stored rows are still there.
    QCOMPARE(dialog->Changed, 1);
    QCOMPARE(storedRows(2, kCompanyGrid), 2);
}

void TestGridCfg::dialogCopyToPickedOperator()
{
    Session().OperatorId = 2;
    Session().OperatorName = QStringLiteral("张三");
    // The copy button opens a staff pick dialog that lives outside the shell, so it has to be
    // registered before the click.
    RegisterStaffPickDialogs();
    QCOMPARE(storedRows(1, kCompanyGrid), 0);
    MsgBoxCatcher boxes;
    auto dialog = OpenDialog(kCompanyGrid);
    QVERIFY(WaitIdle(dialog.get()));
    bool picked = false;
    // The pick dialog is modal: tick the operator listed and confirm once it has loaded.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *pick = qobject_cast<TFrm_Clt_StaffSelect1 *>(QApplication::activeModalWidget());
        // Ticks pass without effect until the pick dialog is on top, loaded and enabled.
        if (!pick || pick->IsLoading() || !pick->isEnabled() || picked)
            return;
        // Set before the checks, because the timer keeps running and a later tick must not work
        // the same dialog again.
        picked = true;
        QTreeWidget *list = pick->ListView1;
        QCOMPARE(pick->windowTitle(), QStringLiteral("选择其他操作员"));
        QCOMPARE(list->topLevelItemCount(), 1);  // 张三 (the source) is not listed, 李四 may not log in
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("系统管理员"));
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(pick->BitBtn1, Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(dialog->SpeedButton6, Qt::LeftButton);  // question answered Yes
    QVERIFY(picked);
    QVERIFY(boxes.waitFor(2));
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(boxes.last(), QStringLiteral("复制成功！"));
    QCOMPARE(storedRows(1, kCompanyGrid), 2);
    // The copy writes to another operator's layout, so the source's own grid needs no reload.
    QCOMPARE(dialog->Changed, 0);
    QVERIFY(dialog->CopyTargets.isEmpty());
    const QByteArray body = m_server->server().lastRequest(QStringLiteral("XT_ColCopy/")).body;
    // souid is the source operator 2, rowcnt the number of targets, and insertdata0 lists their
    // ids as text, here the administrator's 1.
    QVERIFY2(body.contains("\"souid\":2,\"rowcnt\":1,\"insertdata0\":[\"1\"]"), body.constData());
}

void TestGridCfg::rightMissing()
{
    SessionSettings &s = Session();
    s.RightName = QStringLiteral("操作员");
    s.RightDetail = QStringLiteral("0101001");
    MsgBoxCatcher boxes;
    // Calls the entry point directly, without a grid or menu. Being refused gives one message box
    // and the result 0.
    QCOMPARE(ShowGridColumnConfig(kStaffGrid), 0);
    QCOMPARE(boxes.count(), 1);
    QVERIFY(boxes.last().startsWith(QStringLiteral("操作被阻止！")));
    QVERIFY(!qobject_cast<TFrm_Clt_GridCfg *>(QApplication::activeModalWidget()));
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestGridCfg)
#include "tst_gridcfg.moc"
