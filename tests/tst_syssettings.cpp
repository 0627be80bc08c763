// The system settings dialog: the row checks, loading both tables, saving the changed rows as
// detail changes of AA_EditBill/ and the main window's reload, against the protocol test server.
#include "shell/Clt_SysCfg.h"
#include "platform/inputblock.h"
#include "shell/Main.h"
#include "shell/commandtable.h"

#include "core/amounts.h"
#include "core/loginlists.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/json.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"

#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"
#include "tswire.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

namespace {

// The request body as "key=value" lines in their order: t:text, n:number, [a|b] text arrays.
QStringList BodyMembers(const QByteArray &body)
{
    // Keeps the order and the type of the members, which a comparison of parsed objects would
    // lose. The text "2" for tbcnt gives tbcnt=t:2, the number 1 for editcnt0 gives editcnt0=n:1.
    JsonDocument doc;
    // A body that is not JSON gives one fixed line, so the comparison fails with a readable
    // difference.
    if (!doc.parse(body))
        return {QStringLiteral("unparsable")};
    QStringList out;
    const JsonNode root = doc.root();
    for (int i = 0; i < root.size(); ++i) {
        const JsonNode v = root.at(i);
        QString value;
        if (v.isString()) {
            value = QStringLiteral("t:") + v.text();
        } else if (v.isNumber()) {
            value = QStringLiteral("n:") + v.text();
        } else if (v.isArray()) {
            // Array items are joined by their text only; unlike single members they carry no type
            // mark.
            QStringList items;
            for (int k = 0; k < v.size(); ++k)
                items << v.at(k).text();
            value = QLatin1Char('[') + items.join(QLatin1Char('|')) + QLatin1Char(']');
        }
        out << root.memberName(i) + QLatin1Char('=') + value;
    }
    return out;
}

// Gives the first table row whose field has exactly this text, or -1. Tests look rows up by key
// this way, so they do not depend on where the sort order puts a setting.
int RowOfField(const MemTable &t, const QString &field, const QString &value)
{
    const int f = t.fieldIndex(field);
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, f) == value)
            return r;
    return -1;
}

// Opens the editor of the current cell with F2 and returns the widget that took the focus, or
// nullptr if none did. Tests also use the nullptr to prove that a cell is read-only; that result
// comes only after the whole wait has passed.
QWidget *OpenCellEditor(GridView *grid)
{
    QWidget *view = grid->tableView();
    // A modal dialog just shown is not always the active window yet: the editor's focus waits for it.
    view->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(view->window()))
        return nullptr;
    // The view needs the focus before F2. The editor is then recognised by the focus moving from
    // the view to another widget.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    if (!QTest::qWaitFor([view] { return QApplication::focusWidget() && QApplication::focusWidget() != view; }))
        return nullptr;
    return QApplication::focusWidget();
}

// The operator goes to column 0 of the row, presses Enter until the column is reached, opens the
// editor with F2, replaces the text and ends the edit with Enter.
void TypeIntoCell(GridView *grid, int row, int column, const QString &text)
{
    // Starting at column 0 makes the number of Enter presses equal to the column number: column 2
    // takes two.
    grid->setCurrentCell(row, 0);
    grid->tableView()->setFocus();
    for (int c = 0; c < column; ++c)
        QTest::keyClick(grid->tableView(), Qt::Key_Return);
    // Makes sure that Enter moved one column each time; otherwise the text would go into another
    // cell.
    QCOMPARE(grid->tableView()->currentIndex().column(), column);
    QWidget *editor = OpenCellEditor(grid);
    QVERIFY(editor);
    // The cell's editor is either a combo box or a plain line edit, and each has its own way to
    // select the text.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->lineEdit()->selectAll();
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->selectAll();
    // The old text is removed by a key of its own, because an empty new text types nothing and
    // would leave the old value in place.
    QTest::keyClick(editor, Qt::Key_Delete);
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Ticks or unticks a check-box cell with the space bar.
void ToggleCell(GridView *grid, int row, int column)
{
    // No editor is opened here: the space bar acts on the current cell itself, so the right column
    // has to be current first.
    grid->setCurrentCell(row, column);
    grid->tableView()->setFocus();
    QTest::keyClick(grid->tableView(), Qt::Key_Space);
}

// True only when the workers are done, the dialog takes input again and both tables are open. It
// fits only tests whose reads succeed.
bool WaitLoaded(TFrm_Clt_SysCfg *d)
{
    return waitForWorkers(d, 15000) && d->isEnabled() && d->FDM_Master1.isOpen() && d->FDM_Master2.isOpen();
}

}  // namespace

// Each test function gets a server of its own, unlike a suite that shares one, so no test has to
// undo its saves.
class TestSysSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void settingValuePosted_data();
    void settingValuePosted();
    void numberExample_data();
    void numberExample();

    void serverAppliesDetailChanges();
    void dialogShowsServerRows();
    void failedLoadLeavesGridEmpty();
    void operatorEditsRowChecks();
    void saveSendsChangedRows();
    void failedSaveKeepsEditsAndNumbersAgain_data();
    void failedSaveKeepsEditsAndNumbersAgain();
    void saveRunsOnWorker();
    void mainWindowReloadsAfterSave();

private:
    // Made in init() and dropped in cleanup(), so it is valid only while a test function runs.
    std::unique_ptr<TestServerFixture> m_server;
    std::unique_ptr<TFrm_Clt_SysCfg> openDialog();
    qint64 settingId(const QString &key);
};

void TestSysSettings::initTestCase()
{
    Session().ExeDir = QDir::tempPath();
    // Needed by mainWindowReloadsAfterSave(), which opens the dialog through the command
    // B_S_SysSet.
    RegisterShellCommands();
}

void TestSysSettings::init()
{
    // Every case starts from the seed data: saves change the server's tables.
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    // The session is filled in by hand instead of logging in. These ids appear in the requests as
    // accountid and opid. The address is set every time because the server is new every time.
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.Connected = true;
    s.AccountId = 1;
    s.OperatorId = 1;
}

void TestSysSettings::cleanup()
{
    // The workers have to finish before the server goes, as they may still be waiting for its
    // reply.
    QVERIFY(waitForWorkers(15000));
    m_server.reset();
}

void TestSysSettings::cleanupTestCase()
{
    waitForWorkers(10000);
}

// Returns as soon as the dialog is shown, while its reads are still running. A test has to wait
// before it touches the grids.
std::unique_ptr<TFrm_Clt_SysCfg> TestSysSettings::openDialog()
{
    auto d = std::make_unique<TFrm_Clt_SysCfg>();
    d->show();
    return d;
}

// Asks the server for the id of a setting, so expected requests do not depend on the numbering of
// the seed rows.
qint64 TestSysSettings::settingId(const QString &key)
{
    return m_server->server()
        .scalar(1, QStringLiteral("SELECT accountsetid FROM xt_accountset WHERE cfgkey='%1'").arg(key))
        .toLongLong();
}

// In a row with the switch remark only an exact "0" stays 0. Everything else becomes "1": "2", an
// empty text, and also "00", because the text is compared and not its number. A remark that
// differs only in its blanks makes no switch, so "7" stays "7".
void TestSysSettings::settingValuePosted_data()
{
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("posted");
    const QString sw = QString::fromUtf16(kSwitchRemark);
    QTest::newRow("switch 2") << sw << "2" << "1";
    QTest::newRow("switch empty") << sw << "" << "1";
    QTest::newRow("switch text") << sw << "是" << "1";
    QTest::newRow("switch 0") << sw << "0" << "0";
    QTest::newRow("switch 1") << sw << "1" << "1";
    QTest::newRow("switch 00") << sw << "00" << "1";
    QTest::newRow("plain row") << "" << "2" << "2";
    QTest::newRow("plain empty") << "" << "" << "";
    QTest::newRow("other blanks") << "1---是  0---否" << "7" << "7";
}

void TestSysSettings::settingValuePosted()
{
    QFETCH(QString, remark);
    QFETCH(QString, typed);
    QFETCH(QString, posted);
    QCOMPARE(PostedSettingValue(remark, typed), posted);
}

// The columns ending in After hold the rule once it has been corrected; the example is built from
// that corrected rule. All examples use 5 March 2024.
void TestSysSettings::numberExample_data()
{
    QTest::addColumn<QString>("codetype");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("startno");
    QTest::addColumn<bool>("dateseparator");
    QTest::addColumn<QString>("codetypeAfter");
    QTest::addColumn<QString>("startnoAfter");
    QTest::addColumn<QString>("example");
    // Mark, date and serial are joined by the separator, RK-20240305-0001. With dateseparator set,
    // as in the next row, the separator also goes between the parts of the date:
    // RK-2024-03-05-0001.
    QTest::newRow("年月日 joined") << "年月日" << "-" << "0001" << false << "年月日" << "0001" << "RK-20240305-0001";
    QTest::newRow("年月日 separated") << "年月日" << "-" << "0001" << true << "年月日" << "0001" << "RK-2024-03-05-0001";
    QTest::newRow("年") << "年" << "-" << "001" << true << "年" << "001" << "RK-2024-001";
    QTest::newRow("年月") << "年月" << "." << "01" << true << "年月" << "01" << "RK.2024.03.01";
    QTest::newRow("月年") << "月年" << "-" << "00001" << false << "月年" << "00001" << "RK-032024-00001";
    QTest::newRow("月日年") << "月日年" << "." << "000001" << true << "月日年" << "000001" << "RK.03.05.2024.000001";
    // 自定义 has no date, so only mark, separator and serial remain. An unknown code type such as 按年
    // is turned into 自定义 and gives the same example.
    QTest::newRow("自定义") << "自定义" << "-" << "0001" << true << "自定义" << "0001" << "RK-0001";
    QTest::newRow("typed code type") << "按年" << "-" << "0001" << true << "自定义" << "0001" << "RK-0001";
    // Nine digits are replaced by 0001, while the eight digits of the next row are kept.
    QTest::newRow("nine digits") << "年月日" << "-" << "000000001" << false << "年月日" << "0001" << "RK-20240305-0001";
    QTest::newRow("longest serial") << "年" << "-" << "00000001" << false << "年" << "00000001" << "RK-2024-00000001";
    // With an empty separator all parts run together, even though dateseparator is set.
    QTest::newRow("no separator") << "年月日" << "" << "0001" << true << "年月日" << "0001" << "RK202403050001";
}

void TestSysSettings::numberExample()
{
    QFETCH(QString, codetype);
    QFETCH(QString, separator);
    QFETCH(QString, startno);
    QFETCH(bool, dateseparator);
    QFETCH(QString, codetypeAfter);
    QFETCH(QString, startnoAfter);
    QFETCH(QString, example);
    BillNumberRule rule{QStringLiteral("RK"), codetype, separator, startno, dateseparator};
    // Changes the rule in place and has to run before the example is made, because the example
    // uses the corrected code type and serial.
    CorrectBillNumberRule(rule);
    QCOMPARE(rule.codetype, codetypeAfter);
    QCOMPARE(rule.startno, startnoAfter);
    QCOMPARE(BillNumberExample(rule, QDate(2024, 3, 5)), example);
}

// Posts hand-made requests without the dialog. The save tests rely on the server applying entries
// as checked here.
void TestSysSettings::serverAppliesDetailChanges()
{
    // The test double runs the entries as they come: an insert, an edit and a delete over both
    // tables, with the entry numbers running on from table 0 to table 1.
    HttpClient http;
    JsonObject req = RequestHead();
    // tbcnt gives the number of tables. The members of each table end in its number, here 0 and 1.
    req.addText(u"modalflag", u"100").addText(u"tbcnt", u"2");
    req.addText(u"detailtbname0", u"xt_accountset").addNumber(u"insertcnt0", 1);
    // The quote inside the value is doubled as in SQL, so 'x''y' is stored as x'y, which is
    // checked below.
    req.addTextArray(u"insertdata0", {QStringLiteral("cfgkey,cfgvalues,typeflag"), QStringLiteral("'newkey','x''y',0"),
                                      QStringLiteral("accountsetid=0"), QString(), QStringLiteral("accountsetid")});
    req.addNumber(u"editcnt0", 0).addNumber(u"delcnt0", 1);
    req.addTextArray(u"deldata0", {QStringLiteral("accountsetid=%1").arg(settingId(QStringLiteral("amtunit")))});
    req.addText(u"detailtbname1", u"xt_billconfig").addNumber(u"insertcnt1", 0).addNumber(u"editcnt1", 1);
    // The entry number counts over both tables. Table 0 had no edits, so the first edit of table 1
    // is editdata0. Table 0 did have a delete, so the delete of table 1 is deldata1.
    req.addTextArray(u"editdata0", {QStringLiteral("billmark='XX',dateseparator=1"), QStringLiteral("billconfigid=2"),
                                    QStringLiteral("billconfigid=0"), QStringLiteral("billconfigid=2")});
    req.addNumber(u"delcnt1", 1).addTextArray(u"deldata1", {QStringLiteral("billconfigid=3")});
    // Starts with a text the server does not send, so the empty message below must have been read
    // from the reply.
    QString msg = QStringLiteral("unset");
    const CommandReply reply = PostCommandTo(http, m_server->baseUrl() + QStringLiteral("AA_EditBill/"), req);
    QVERIFY(reply.ok());
    QVERIFY(reply.readText("msg", msg));
    QCOMPARE(msg, QString());
    TestServer &ts = m_server->server();
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='newkey'")).toString(),
             QStringLiteral("x'y"));
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT COUNT(*) FROM xt_accountset WHERE cfgkey='amtunit'")).toInt(), 0);
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT billmark || dateseparator FROM xt_billconfig WHERE billconfigid=2")).toString(),
             QStringLiteral("XX1"));
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT COUNT(*) FROM xt_billconfig WHERE billconfigid=3")).toInt(), 0);

    // A bad entry rolls the whole request back and names it.
    JsonObject bad = RequestHead();
    bad.addText(u"modalflag", u"100").addText(u"tbcnt", u"1");
    bad.addText(u"detailtbname0", u"xt_accountset").addNumber(u"insertcnt0", 0).addNumber(u"editcnt0", 1);
    bad.addTextArray(u"editdata0", {QStringLiteral("cfgvalues='9'"), QStringLiteral("accountsetid=1"),
                                    QStringLiteral("accountsetid=0"), QStringLiteral("accountsetid=1")});
    // The edit before this entry is well formed. It is the delete with 1=1 that is refused, and
    // the message names it.
    bad.addNumber(u"delcnt0", 1).addTextArray(u"deldata0", {QStringLiteral("1=1")});
    const CommandReply refused = PostCommandTo(http, m_server->baseUrl() + QStringLiteral("AA_EditBill/"), bad);
    QVERIFY(refused.readText("msg", msg));
    QCOMPARE(msg, QStringLiteral("保存失败！deldata0"));
    // The edit came first in the request, so this shows that it was undone together with the
    // refused delete.
    QVERIFY(ts.scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE accountsetid=1")).toString() != u"9");
    // The first request added one row and deleted one, so the number is the same as at the start.
    // Running the delete with 1=1 would have left none.
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT COUNT(*) FROM xt_accountset")).toInt(), 21);

    // A table other than the two of the settings is refused.
    JsonObject other = RequestHead();
    other.addText(u"modalflag", u"100").addText(u"tbcnt", u"1");
    other.addText(u"detailtbname0", u"aa_staff").addNumber(u"insertcnt0", 0).addNumber(u"editcnt0", 0).addNumber(u"delcnt0", 0);
    QVERIFY(PostCommandTo(http, m_server->baseUrl() + QStringLiteral("AA_EditBill/"), other).readText("msg", msg));
    QCOMPARE(msg, QStringLiteral("保存失败！明细表0"));
}

// Compares the loaded dialog with what the server holds, then leaves it without saving.
void TestSysSettings::dialogShowsServerRows()
{
    auto d = openDialog();
    QVERIFY(WaitLoaded(d.get()));
    QCOMPARE(d->windowTitle(), QStringLiteral("系统设置"));
    QCOMPARE(d->PageControl1->tabText(0), QStringLiteral("功能设置"));
    QCOMPARE(d->PageControl1->tabText(1), QStringLiteral("编号设置"));
    QVERIFY(d->width() >= 835 && d->height() >= 500);
    QVERIFY(!d->AID_Tree->isVisible());
    // The testers check the models on every change from here on and report a broken rule as a test
    // failure.
    QAbstractItemModelTester t1(d->cxGrid1->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t2(d->cxGrid2->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The settings in the server's order "remark asc,cfgkey asc".
    TsTable rows;
    // The expected rows are read straight from the server with typeflag=0, so the check holds for
    // whatever the seed contains, as long as both sides sort alike.
    QVERIFY(m_server->server().select(1, QStringLiteral("SELECT name, cfgvalues, remark FROM xt_accountset WHERE typeflag=0 "
                                                        "ORDER BY remark asc, cfgkey asc"),
                                      rows));
    QCOMPARE(d->cxGrid1->rowCount(), rows.rows.size());
    QCOMPARE(d->cxGrid1->columnCount(), 3);
    QCOMPARE(d->cxGrid1->column(0).caption, QStringLiteral("功能名称"));
    QCOMPARE(d->cxGrid1->column(1).caption, QStringLiteral("值"));
    QCOMPARE(d->cxGrid1->column(2).caption, QStringLiteral("说明"));
    for (int r = 0; r < rows.rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(d->cxGrid1->cellText(r, c), rows.rows[r][c].toString());

    QCOMPARE(d->cxGrid2->rowCount(), 7);
    QCOMPARE(d->cxGrid1->emptyText(), QStringLiteral("提示：当前没有可显示的数据！"));
    QStringList captions;
    for (const GridColumn &c : d->cxGrid2->columns())
        captions << c.caption;
    QCOMPARE(captions, QStringList({QStringLiteral("单据类型"), QStringLiteral("单据单号"), QStringLiteral("编号方式"),
                                    QStringLiteral("分隔符"), QStringLiteral("起始编号"), QStringLiteral("日期包含分隔符"),
                                    QStringLiteral("当日日期连续流水"), QStringLiteral("按部门生成编号"), QStringLiteral("示例")}));
    // Column auto width: every header whole, 示例 inside the grid, no horizontal scroll bar.
    QTableView *numbering = d->cxGrid2->tableView();
    // The numbering page has to be the visible one before its widths are measured.
    d->PageControl1->setCurrentIndex(1);
    QHeaderView *header = numbering->horizontalHeader();
    // The columns get their final widths only after the layout has run, so the comparison is
    // repeated until it holds.
    QTRY_COMPARE(header->length(), numbering->viewport()->width());
    QVERIFY(!numbering->horizontalScrollBar()->isVisible());
    // Column 8 is 示例, the last one; its right edge must not lie beyond the visible part of the
    // grid.
    QVERIFY(header->sectionViewportPosition(8) + header->sectionSize(8) <= numbering->viewport()->width());
    d->PageControl1->setCurrentIndex(0);
    QCOMPARE(d->cxGrid2->cellText(0, 1), QStringLiteral("RK"));
    // The stored example is shown as the server sent it. Its date is 1 January 2024, so loading
    // does not work it out again for today.
    QCOMPARE(d->cxGrid2->cellText(6, 8), QStringLiteral("PD20240101-0001"));
    // Loading must not count as editing; otherwise a save would send rows that nobody changed.
    QVERIFY(!d->FDM_Master1.hasPendingChanges());
    QVERIFY(!d->FDM_Master2.hasPendingChanges());

    // 退出 closes without saving.
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(d->Saved, 0);
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_EditBill/")).size(), 0);
}

void TestSysSettings::failedLoadLeavesGridEmpty()
{
    // Both reads fail: the grids stay empty and no message box is shown.
    TestServer::Fault fault = TestServer::Fault::raw("not json");
    m_server->server().setFault(QStringLiteral("AA_GetPackData/"), fault);
    // Set up before the dialog opens, so a box shown during loading would be caught and counted.
    MsgBoxCatcher boxes;
    auto d = openDialog();
    // WaitLoaded() would also ask for open tables, so this test waits for the workers alone.
    QVERIFY(waitForWorkers(d.get(), 15000));
    QVERIFY(d->isEnabled());
    // One read for each table: the failure of one does not keep the other from being sent.
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_GetPackData/")).size(), 2);
    QCOMPARE(d->cxGrid1->rowCount(), 0);
    QCOMPARE(d->cxGrid2->rowCount(), 0);
    // The grids say that the read failed and why, never that there is no data.
    for (GridView *grid : {d->cxGrid1, d->cxGrid2})
        QVERIFY2(grid->emptyText().startsWith(QStringLiteral("提示：数据加载失败！原因：reply is not JSON")),
                 qPrintable(grid->emptyText()));
    QVERIFY(!d->AID_Tree->isVisible());
    QCOMPARE(boxes.count(), 0);
    QTest::keyClick(d.get(), Qt::Key_Escape);
    QVERIFY(!d->isVisible());
}

void TestSysSettings::operatorEditsRowChecks()
{
    auto d = openDialog();
    QVERIFY(WaitLoaded(d.get()));
    MemTable &s = d->FDM_Master1;
    // lower2upper is a switch row and taxrate a plain one, so the two rules can be compared in the
    // same grid.
    const int lower = RowOfField(s, QStringLiteral("cfgkey"), QStringLiteral("lower2upper"));
    const int taxrate = RowOfField(s, QStringLiteral("cfgkey"), QStringLiteral("taxrate"));
    QVERIFY(lower >= 0 && taxrate >= 0);
    // A switch takes only 0 and 1; another row keeps what was typed.
    TypeIntoCell(d->cxGrid1, lower, 1, QStringLiteral("2"));
    QCOMPARE(d->cxGrid1->cellText(lower, 1), QStringLiteral("1"));
    TypeIntoCell(d->cxGrid1, lower, 1, QStringLiteral("0"));
    QCOMPARE(d->cxGrid1->cellText(lower, 1), QStringLiteral("0"));
    // An empty text in a switch row becomes 1 as well, the same result as for 2.
    TypeIntoCell(d->cxGrid1, lower, 1, QString());
    QCOMPARE(d->cxGrid1->cellText(lower, 1), QStringLiteral("1"));
    TypeIntoCell(d->cxGrid1, taxrate, 1, QStringLiteral("abc"));
    QCOMPARE(d->cxGrid1->cellText(taxrate, 1), QStringLiteral("abc"));
    // The name is not editable.
    d->cxGrid1->setCurrentCell(taxrate, 0);
    // OpenCellEditor() returning nothing is the expected outcome, since the name column accepts no
    // editor.
    QVERIFY(!OpenCellEditor(d->cxGrid1));

    // Numbering: a typed code type becomes 自定义 and the example loses its date.
    d->PageControl1->setCurrentIndex(1);
    GridView *g = d->cxGrid2;
    // Column 2 is the code type. The cell shows the corrected value as soon as the edit ends, and
    // the example in column 8 is worked out again with it.
    TypeIntoCell(g, 0, 2, QStringLiteral("按年"));
    QCOMPARE(g->cellText(0, 2), QStringLiteral("自定义"));
    QCOMPARE(g->cellText(0, 8), QStringLiteral("RK-0001"));
    // 年月日 with the date separated by "-", then joined.
    const QDate before = QDate::currentDate();
    TypeIntoCell(g, 1, 2, QStringLiteral("年月日"));
    // Column 5 is the check box for separators inside the date. Ticked it gives the yyyy-MM-dd
    // form, and the second press below returns to yyyyMMdd.
    ToggleCell(g, 1, 5);
    const QDate after = QDate::currentDate();
    QVERIFY(g->cellText(1, 8) == QStringLiteral("CK-") + before.toString(u"yyyy-MM-dd") + QStringLiteral("-0001") ||
            g->cellText(1, 8) == QStringLiteral("CK-") + after.toString(u"yyyy-MM-dd") + QStringLiteral("-0001"));
    ToggleCell(g, 1, 5);
    QVERIFY(g->cellText(1, 8) == QStringLiteral("CK-") + before.toString(u"yyyyMMdd") + QStringLiteral("-0001") ||
            g->cellText(1, 8) == QStringLiteral("CK-") + after.toString(u"yyyyMMdd") + QStringLiteral("-0001"));
    // A serial outside the list, an empty separator chosen from the list.
    TypeIntoCell(g, 2, 4, QStringLiteral("000000001"));
    QCOMPARE(g->cellText(2, 4), QStringLiteral("0001"));
    // Taking the date out first leaves only mark and serial, so the empty separator gives exactly
    // SK0001.
    TypeIntoCell(g, 2, 2, QStringLiteral("自定义"));
    TypeIntoCell(g, 2, 3, QString());
    QCOMPARE(g->cellText(2, 8), QStringLiteral("SK0001"));
    // The example is not editable.
    g->setCurrentCell(2, 8);
    QVERIFY(!OpenCellEditor(g));
    // Both tables hold edits at this point; without them the check that Esc sends nothing would
    // prove little.
    QVERIFY(d->FDM_Master1.hasPendingChanges());
    QVERIFY(d->FDM_Master2.hasPendingChanges());
    // Esc closes and drops the edits.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->Saved, 0);
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_EditBill/")).size(), 0);
}

// Edits one setting and two numbering rows, saves with Alt+S and compares the whole request, then
// what the server stored.
void TestSysSettings::saveSendsChangedRows()
{
    auto d = openDialog();
    QVERIFY(WaitLoaded(d.get()));
    const int qty = RowOfField(d->FDM_Master1, QStringLiteral("cfgkey"), QStringLiteral("point_qty"));
    QVERIFY(qty >= 0);
    TypeIntoCell(d->cxGrid1, qty, 1, QStringLiteral("3"));
    d->PageControl1->setCurrentIndex(1);
    TypeIntoCell(d->cxGrid2, 0, 2, QStringLiteral("自定义"));
    // A quote in the mark tests the doubling. It appears twice in the request, in billmark and in
    // the example built from it.
    TypeIntoCell(d->cxGrid2, 3, 1, QStringLiteral("F'K"));
    m_server->server().clearRequests();
    QTest::keyClick(d.get(), Qt::Key_S, Qt::AltModifier);
    // The dialog closes by itself once the reply to the save has come, so the test waits for that.
    QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 10000);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(d->Saved, 1);

    const QList<TestServer::Request> sent = m_server->server().requests(QStringLiteral("AA_EditBill/"));
    // Both tables travel in a single request.
    QCOMPARE(sent.size(), 1);
    const QString id = QString::number(settingId(QStringLiteral("point_qty")));
    // The order of the members counts. A changed row is sent with all its fields, not just the
    // edited one. Edits are numbered through: editdata0 is the setting, editdata1 and editdata2
    // are the numbering rows with ids 1 and 4, although editcnt1 counts only the two of its own
    // table.
    const QStringList expected = {
        QStringLiteral("loginflag=t:0"),
        QStringLiteral("accountid=n:1"),
        QStringLiteral("opid=n:1"),
        QStringLiteral("modalflag=t:100"),
        QStringLiteral("billflag=t:0"),
        QStringLiteral("updateflag=t:0"),
        QStringLiteral("tbid=t:0"),
        QStringLiteral("masterpk=t:"),
        QStringLiteral("masterfldname=t:"),
        QStringLiteral("masterfldcontent=t:"),
        QStringLiteral("passflag=t:0"),
        QStringLiteral("tbcnt=t:2"),
        QStringLiteral("picfilecnt=t:0"),
        QStringLiteral("billid=t:"),
        QStringLiteral("detailtbname0=t:xt_accountset"),
        QStringLiteral("insertcnt0=n:0"),
        QStringLiteral("editcnt0=n:1"),
        QStringLiteral("editdata0=[cfgkey='point_qty',cfgvalues='3',name='数量小数位',remark='',typeflag=0|accountsetid=") + id +
            QStringLiteral("|accountsetid=0|accountsetid=") + id + QLatin1Char(']'),
        QStringLiteral("delcnt0=n:0"),
        QStringLiteral("detailtbname1=t:xt_billconfig"),
        QStringLiteral("insertcnt1=n:0"),
        QStringLiteral("editcnt1=n:2"),
        QStringLiteral("editdata1=[billtype='0',billmark='RK',codetype='自定义',separator='-',startno='0001',dateseparator=0,"
                       "notype=1,departmentlimit=0,example='RK-0001'|billconfigid=1|billconfigid=0|billconfigid=1]"),
        QStringLiteral("editdata2=[billtype='3',billmark='F''K',codetype='年月日',separator='-',startno='0001',dateseparator=0,"
                       "notype=1,departmentlimit=0,example='F''K-") +
            QDate::currentDate().toString(u"yyyyMMdd") +
            QStringLiteral("-0001'|billconfigid=4|billconfigid=0|billconfigid=4]"),
        QStringLiteral("delcnt1=n:0"),
    };
    QCOMPARE(BodyMembers(sent.first().body), expected);
    // The server applied them.
    TestServer &ts = m_server->server();
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='point_qty'")).toString(),
             QStringLiteral("3"));
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT codetype || example FROM xt_billconfig WHERE billconfigid=1")).toString(),
             QStringLiteral("自定义RK-0001"));
    // The doubled quote was only needed inside the SQL text; the stored mark has a single one.
    QCOMPARE(ts.scalar(1, QStringLiteral("SELECT billmark FROM xt_billconfig WHERE billconfigid=4")).toString(),
             QStringLiteral("F'K"));
}

void TestSysSettings::failedSaveKeepsEditsAndNumbersAgain_data()
{
    QTest::addColumn<int>("kind");  // 0 refused with a message, 1 no reply, 2 a reply of another shape
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << 0 << QStringLiteral("账套已锁定，不能保存！");
    QTest::newRow("no reply") << 1 << QStringLiteral("保存失败！");
    QTest::newRow("other shape") << 2 << QStringLiteral("保存失败！");
}

void TestSysSettings::failedSaveKeepsEditsAndNumbersAgain()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    auto d = openDialog();
    QVERIFY(WaitLoaded(d.get()));
    // point_amt holds 2 in the seed, so the typed 4 can be told from the old value on the server.
    const int amt = RowOfField(d->FDM_Master1, QStringLiteral("cfgkey"), QStringLiteral("point_amt"));
    TypeIntoCell(d->cxGrid1, amt, 1, QStringLiteral("4"));
    d->PageControl1->setCurrentIndex(1);
    TypeIntoCell(d->cxGrid2, 5, 1, QStringLiteral("TB"));

    TestServer::Fault fault;
    // The message of a refusal is shown as the server wrote it. A dropped connection and a reply
    // without the expected content both give the general 保存失败！
    if (kind == 0)
        fault = TestServer::Fault::raw(TsReply().addText(QStringLiteral("msg"), message).toJson());
    else if (kind == 1)
        fault = TestServer::Fault::drop();
    else
        fault = TestServer::Fault::raw("{\"result\":[]}");
    // Only the first save fails; the second one reaches the server's normal handling.
    fault.times = 1;
    m_server->server().setFault(QStringLiteral("AA_EditBill/"), fault);
    m_server->server().clearRequests();

    MsgBoxCatcher boxes;
    QTest::mouseClick(d->BitBtn4, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), message);
    QVERIFY(waitForWorkers(d.get(), 10000));
    QVERIFY(d->isVisible());
    QVERIFY(d->isEnabled());
    QCOMPARE(d->Saved, 0);
    // Every edit is still there, in the grids and as pending changes.
    QCOMPARE(d->cxGrid1->cellText(amt, 1), QStringLiteral("4"));
    QCOMPARE(d->cxGrid2->cellText(5, 1), QStringLiteral("TB"));
    QVERIFY(d->FDM_Master1.hasPendingChanges());
    QVERIFY(d->FDM_Master2.hasPendingChanges());
    // The old value is still on the server, so the failed attempt changed nothing there.
    QCOMPARE(m_server->server().scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='point_amt'")).toString(),
             QStringLiteral("2"));

    // The second save of the same dialog numbers its entries from 0 again: the same request.
    QTest::mouseClick(d->BitBtn4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 10000);
    QCOMPARE(d->Saved, 1);
    const QList<TestServer::Request> sent = m_server->server().requests(QStringLiteral("AA_EditBill/"));
    QCOMPARE(sent.size(), 2);
    // The first save used editdata0 and editdata1. If the counter ran on between saves, the second
    // would begin with editdata2 and the bodies would differ.
    QCOMPARE(sent[1].body, sent[0].body);
    const QStringList members = BodyMembers(sent[1].body);
    // The setting has to be entry 0 and the numbering row entry 1, which also shows that the kept
    // edits were really sent again.
    QVERIFY(members.filter(QRegularExpression(QStringLiteral("^editdata0=\\[cfgkey='point_amt'"))).size() == 1);
    QVERIFY(members.filter(QRegularExpression(QStringLiteral("^editdata1=\\[billtype='5',billmark='TB'"))).size() == 1);
    QCOMPARE(m_server->server().scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='point_amt'")).toString(),
             QStringLiteral("4"));
}

// Holds the reply back at the server, so the state during a save can be examined for as long as
// needed.
void TestSysSettings::saveRunsOnWorker()
{
    auto d = openDialog();
    QVERIFY(WaitLoaded(d.get()));
    TestServer::Fault hold = TestServer::Fault::held();
    hold.times = 1;
    m_server->server().setFault(QStringLiteral("AA_EditBill/"), hold);
    QTest::mouseClick(d->BitBtn4, Qt::LeftButton);
    // From here on the request has arrived and stays unanswered until releaseHeld().
    QTRY_COMPARE(m_server->server().heldCount(), 1);
    // The GUI thread goes on while the server holds the save; the dialog takes no input and stays.
    QTRY_VERIFY(IsInputBlocked(d.get()));
    bool ticked = false;
    // A timer fires only when the event loop runs, so it shows that the save does not block the
    // GUI thread.
    QTimer::singleShot(0, [&] { ticked = true; });
    QTRY_VERIFY(ticked);
    QVERIFY(d->isSaving());
    // Neither way of closing may work during a save: the dialog has to be there to receive the
    // reply.
    d->reject();
    d->close();
    QVERIFY(d->isVisible());
    m_server->server().releaseHeld();
    // A save with nothing changed still goes out, with zero counts, and closes the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 10000);
    QCOMPARE(d->Saved, 1);
    const QStringList members = BodyMembers(m_server->server().lastRequest(QStringLiteral("AA_EditBill/")).body);
    // Skips the 14 general members from loginflag to billid. With zero counts there are no
    // editdata or deldata members at all.
    QCOMPARE(members.mid(14), QStringList({QStringLiteral("detailtbname0=t:xt_accountset"), QStringLiteral("insertcnt0=n:0"),
                                           QStringLiteral("editcnt0=n:0"), QStringLiteral("delcnt0=n:0"),
                                           QStringLiteral("detailtbname1=t:xt_billconfig"), QStringLiteral("insertcnt1=n:0"),
                                           QStringLiteral("editcnt1=n:0"), QStringLiteral("delcnt1=n:0")}));
}

void TestSysSettings::mainWindowReloadsAfterSave()
{
    // Log the administrator in and open the main window.
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    auto m = std::make_unique<TFrm_Main>();
    QSignalSpy reloaded(m.get(), &TFrm_Main::reloadFinished);
    m->show();
    QVERIFY(reloaded.wait(10000));
    // The starting values, two decimals and no thousands separator, give the format 0.00. They are
    // checked so that the change after the save is certain.
    QCOMPARE(Session().PointQty, 2);
    QCOMPARE(Session().CommaQty, 0);
    const QString formatBefore = GetNumberFormat(NumberKindQty);
    QCOMPARE(formatBefore, QStringLiteral("0.00"));

    bool driven = false;
    // Set up before the command runs, because the dialog is modal and RunCommand() returns only
    // after it has closed. The handler does all the input in the meantime.
    onNextModal<TFrm_Clt_SysCfg>([&](TFrm_Clt_SysCfg *d) {
        QVERIFY(WaitLoaded(d));
        const int qty = RowOfField(d->FDM_Master1, QStringLiteral("cfgkey"), QStringLiteral("point_qty"));
        const int comma = RowOfField(d->FDM_Master1, QStringLiteral("cfgkey"), QStringLiteral("comma_qty"));
        const int soft = RowOfField(d->FDM_Master1, QStringLiteral("cfgkey"), QStringLiteral("softname"));
        TypeIntoCell(d->cxGrid1, qty, 1, QStringLiteral("4"));
        TypeIntoCell(d->cxGrid1, comma, 1, QStringLiteral("1"));
        TypeIntoCell(d->cxGrid1, soft, 1, QStringLiteral("新仓库"));
        QTest::mouseClick(d->BitBtn4, Qt::LeftButton);
    }, &driven);
    // Forgets the reload made when the window opened, so the next one counted belongs to the save.
    reloaded.clear();
    m->RunCommand(QStringLiteral("B_S_SysSet"));
    QVERIFY(driven);
    // wait() notices only signals that come after it has started; the size covers a reload that
    // had already finished.
    QVERIFY(reloaded.wait(10000) || reloaded.size() > 0);
    QCOMPARE(m->ReloadFlag, 1);
    QCOMPARE(Session().PointQty, 4);
    QCOMPARE(Session().CommaQty, 1);
    QVERIFY(GetNumberFormat(NumberKindQty) != formatBefore);
    // point_qty 4 gives four decimals and comma_qty 1 the grouping, so 0.00 becomes #,##0.0000.
    // The title below follows the softname setting in the same reload.
    QCOMPARE(GetNumberFormat(NumberKindQty), QStringLiteral("#,##0.0000"));
    QCOMPARE(m->windowTitle(), QStringLiteral("新仓库"));

    // Closing the dialog without saving reloads nothing.
    const int settingsReads = m_server->server().requests(QStringLiteral("XT_GetUserInfo/")).size();
    onNextModal<TFrm_Clt_SysCfg>([&](TFrm_Clt_SysCfg *d) {
        QVERIFY(WaitLoaded(d));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    });
    m->RunCommand(QStringLiteral("B_S_SysSet"));
    // Waits for any work that the closing might have started, so a reload would already be in the
    // count.
    QVERIFY(waitForWorkers(10000));
    QCOMPARE(m_server->server().requests(QStringLiteral("XT_GetUserInfo/")).size(), settingsReads);
    m->SetTimersOn(false);
    m->hide();
}

QTEST_MAIN(TestSysSettings)
#include "tst_syssettings.moc"
