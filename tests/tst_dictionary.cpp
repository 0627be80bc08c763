// The system dictionary window and its entry dialog, opened through the main window's command and
// driven with the mouse and keyboard against the protocol test server.
#include "dialogdriver.h"
#include "testserverfixture.h"

#include "core/loginlists.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/ribbon.h"
#include "platform/worker.h"
#include "shell/AA_BaseEdit1.h"
#include "shell/AA_BaseList.h"
#include "shell/Clt_ShowBillInfo.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "shell/dictionary.h"
#include "shell/gridkit.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// The server's requests are looked up, and its faults set, under these commands.
const QString kLoad = QStringLiteral("AA_GetPackData/");
const QString kInsert = QStringLiteral("AA_Insert1/");
const QString kUpdate = QStringLiteral("AA_Update1/");
const QString kDelete = QStringLiteral("AA_Delete1/");

QJsonObject body(const TestServer::Request &r)
{
    // A body that is not a JSON object gives an empty object, so missing members read as empty
    // values.
    return QJsonDocument::fromJson(r.body).object();
}

// Reads text members; a number gives an empty string here, so flag and curpage are read through
// body() with toInt().
QString field(const TestServer::Request &r, const char *key)
{
    return body(r).value(QLatin1String(key)).toString();
}

// A reply of the server with one msg, 7-bit as the server sends it.
QByteArray msgReply(const QString &msg)
{
    QByteArray escaped;
    for (QChar c : msg)
        escaped += c.unicode() < 0x80 ? QByteArray(1, char(c.unicode()))
                                      : QByteArray("\\u") + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return "{\"result\":[{\"msg\":\"" + escaped + "\"}]}";
}

// Runs trigger and, once a modal window of type T is active, step on it. A window the step
// leaves open is a failure; it is closed so the test goes on.
template <class T>
bool withModal(const std::function<void()> &trigger, const std::function<void(T *)> &step, int timeoutMs = 10000)
{
    // Showing a modal window usually holds up trigger() until it closes, so the step has to run
    // from a timer inside the window's own event loop.
    bool ran = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Modal windows of another type, such as a message box, are passed over and the timer
        // looks again 10 ms later.
        T *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w || ran)
            return;
        // Both are set before the step, because the step runs event loops of its own in which the
        // timer could fire again and start it a second time.
        timer.stop();
        ran = true;
        // The step may close the window and so have it deleted; the guard turns null then and is
        // not touched.
        QPointer<T> guard(w);
        if (!QTest::qWaitForWindowActive(w))
            qWarning("modal window did not become active");
        step(w);
        if (guard && guard->isVisible()) {
            // A failed check leaves the step early and the window open. That failure is already
            // recorded, so no second one is added, but the window is still rejected to let
            // trigger() return.
            if (!QTest::currentTestFailed())
                QTest::qFail("the modal window was left open", __FILE__, __LINE__);
            guard->reject();
        }
    });
    timer.start();
    trigger();
    // trigger() may return before the window comes up, so the wait goes on until the step has run.
    // False means that no window of type T became active in time.
    return QTest::qWaitFor([&] { return ran; }, timeoutMs);
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

// A list is idle when it is neither busy nor disabled. Tests call this after each step that loads
// or saves, before they read the grid.
bool idle(const TFrm_AA_BaseList *w)
{
    return QTest::qWaitFor([w] { return !w->isBusy() && w->isEnabled(); }, 10000);
}

bool idle(const TFrm_AA_BaseEdit1 *d)
{
    return QTest::qWaitFor([d] { return !d->isBusy() && d->isEnabled(); }, 10000);
}

// Column 0 is the name column; the texts come in the displayed order, not in the order of the
// table behind it.
QStringList names(const GridView *grid)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->cellText(r, 0);
    return out;
}

// Clicks the node of the list caption in the tree.
void pickList(TFrm_AA_BaseList *w, const QString &caption)
{
    // The caption must match exactly one node, otherwise the click could open another list.
    const QList<QTreeWidgetItem *> items = w->TreeView1->findItems(caption, Qt::MatchExactly);
    QVERIFY(items.size() == 1);
    // The item has to be in view before its rectangle is taken, since the click goes to a point of
    // the viewport.
    w->TreeView1->scrollToItem(items.first());
    const QRect rect = w->TreeView1->visualItemRect(items.first());
    QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {}, rect.center());
    // The list loads after the click, so Spec and the grid are compared once the window is idle
    // again.
    QVERIFY(idle(w));
    QCOMPARE(w->Spec.Caption, caption);
}

// The point is relative to the viewport, which is where the click helpers below send their events;
// row is the displayed row.
QPoint cellCenter(const GridView *grid, int row, int column = 0)
{
    QTableView *view = grid->tableView();
    return view->visualRect(view->model()->index(row, column)).center();
}

void clickRow(GridView *grid, int row)
{
    QTest::mouseClick(grid->tableView()->viewport(), Qt::LeftButton, {}, cellCenter(grid, row));
}

void doubleClickRow(GridView *grid, int row)
{
    QTest::mouseDClick(grid->tableView()->viewport(), Qt::LeftButton, {}, cellCenter(grid, row));
}

// Ticks or unticks the check box of a row in the indicator.
void tickRow(GridView *grid, int row)
{
    // The indicator paints its check boxes itself, so there is no widget to click. The row's
    // section rectangle is built first and checkRect gives the box inside it.
    GridIndicatorHeader *ind = grid->indicator();
    const QRect section(0, ind->sectionViewportPosition(row), ind->viewport()->width(), ind->sectionSize(row));
    QTest::mouseClick(ind->viewport(), Qt::LeftButton, {}, ind->checkRect(section).center());
}

// Opens the grid's context menu with the mouse and picks the item of text.
void contextMenuPick(TFrm_AA_BaseList *w, const QString &text)
{
    QVERIFY(pickGridMenuItem(w->cxGDBTV_M, text));
}

}  // namespace

// The cases share one server, and init() puts the lists, rights and faults back before each, so
// none depends on the one before.
class TestDictionary : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Serves as the session's ExeDir and as the target folder of the export; it is removed with
    // the test object.
    QTemporaryDir m_dir;

    // Fills the session directly without a login request, so a case can change its rights at any
    // point. rights is a list of codes separated by commas.
    void loginAs(const QString &role, const QString &rights)
    {
        SessionSettings &s = Session();
        s.ServerBaseUrl = m_server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = role;
        s.RightDetail = rights;
    }
    // Runs a statement in the server's database without going through the client. The failing
    // statement is printed here, because QVERIFY at the call would just report false.
    bool sql(const QString &statement)
    {
        QString error;
        const bool ok = m_server->exec(1, statement, &error);
        if (!ok)
            qWarning("%s: %s", qPrintable(statement), qPrintable(error));
        return ok;
    }
    QVariant scalar(const QString &statement) { return m_server->scalar(1, statement); }

    // The dictionary window as the main window's command creates it, shown.
    std::unique_ptr<TFrm_AA_BaseList> openWindow()
    {
        // Command and factory are looked up by name as a real start would do. Null is returned
        // when either is missing, the window has another type, or it is not shown and idle in
        // time.
        const CommandDef *def = FindCommand(QStringLiteral("B_B_BaseList"));
        CommandWindowFactory factory = CommandWindow(QStringLiteral("B_B_BaseList"));
        if (!def || !factory)
            return nullptr;
        // The factory is given no parent, so the unique_ptr owns the window and ends it with the
        // case.
        std::unique_ptr<TFrm_AA_BaseList> w(qobject_cast<TFrm_AA_BaseList *>(factory(nullptr, CommandRequest(*def))));
        if (!w)
            return nullptr;
        w->show();
        // The first list loads on showing; a case that gets the window can read the grid at once.
        if (!QTest::qWaitForWindowExposed(w.get()) || !idle(w.get()))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase()
    {
        // Points the standard paths at Qt's test locations, so the run leaves the user's own
        // settings alone.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        Session().Connected = true;
        Session().ExeDir = m_dir.path();
        // Done once, before openWindow or the main window looks a command up.
        RegisterShellCommands();
    }
    void init()
    {
        // Cases such as refusals lower the rights, so each one starts with the administrator role
        // again.
        loginAs(QStringLiteral("管理员权限"), QString());
        // failedSave leaves its fault set, and here it is taken away before the next case.
        m_server->clearFaults();
        // Every case starts from the seed lists.
        QVERIFY(sql(QStringLiteral("DELETE FROM aa_carea")));
        // The ids are fixed because cases rely on them: changeEntry expects careaid=2 for 华东. 华北
        // carries the default flag and is therefore listed first.
        QVERIFY(sql(QStringLiteral("INSERT INTO aa_carea (careaid, name, namecode, defaultflag, useflag) VALUES"
                                   " (1, '华北', 'HB', 1, 0), (2, '华东', 'HD', 0, 0)")));
        // Keeps the rows up to the given id in the two shared tables and removes what earlier
        // cases have added.
        QVERIFY(sql(QStringLiteral("DELETE FROM aa_inouttype WHERE inouttypeid > 5")));
        QVERIFY(sql(QStringLiteral("DELETE FROM aa_remark WHERE remarkid > 2")));
        QVERIFY(sql(QStringLiteral("DELETE FROM aa_color")));
        // Comes last, so that a case can count its requests from zero.
        m_server->clearRequests();
    }
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void lookupLists_data();
    void lookupLists();
    void commandOpensDictionary();
    void openList_data();
    void openList();
    void addEntry_data();
    void addEntry();
    void addSeveralAndCheckInput();
    void changeEntry();
    void failedSave_data();
    void failedSave();
    void additionOfUnknownOutcome_data();
    void additionOfUnknownOutcome();
    void refusals();
    void bulkDelete();
    void deleteNothingTicked();
    void exportList();
};

void TestDictionary::commandOpensDictionary()
{
    // The ribbon button of the main window runs the command: a modal window, and after it the
    // default dictionary values are read again.
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));

    // The main window is used here with a real login, while the other cases open the dictionary
    // through openWindow.
    auto m = std::make_unique<TFrm_Main>();
    // The spy is connected before the window is shown, so the first reload cannot slip by
    // unnoticed.
    QSignalSpy reloaded(m.get(), &TFrm_Main::reloadFinished);
    m->show();
    QVERIFY(reloaded.wait(10000));
    QAction *action = m->dxRibbon1->action(QStringLiteral("B_B_BaseList"));
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    QToolButton *button = m->dxRibbon1->button(QStringLiteral("B_B_BaseList"));
    QVERIFY(button && button->isVisible());
    // A wrong value on purpose: if the reload after closing did not happen, it would still be
    // there at the end.
    Session().DefaultUnitName = QStringLiteral("(old)");

    QPointer<TFrm_AA_BaseList> opened;
    // The click returns when the dictionary closes, so the checks on the open window, and the
    // Escape that ends it, run in the step.
    const bool shown = withModal<TFrm_AA_BaseList>([&] { click(button); }, [&](TFrm_AA_BaseList *w) {
        opened = w;
        QVERIFY(idle(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("系统字典"));
        QCOMPARE(w->TreeView1->topLevelItemCount(), 19);
        QCOMPARE(w->TreeView1->currentItem()->text(0), QStringLiteral("区域列表"));
        QCOMPARE(names(w->cxGDBTV_M), (QStringList{"华北", "华东"}));
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([w] { return !w->isVisible(); }, 5000));
    });
    QVERIFY(shown);
    // Waits for a further emission, the reload that follows the closing of the dictionary.
    QVERIFY(reloaded.wait(10000));
    QVERIFY(opened.isNull());  // freed when the modal showing ended
    QCOMPARE(Session().DefaultUnitName, QStringLiteral("个"));
    QVERIFY(m->isEnabled());
}

void TestDictionary::openList_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("first list") << "区域列表" << "aa_carea" << "" << QStringList{"华北", "华东"};
    // The sort order is default flag descending, then name: 个 comes first as the default unit, the
    // others follow by name.
    QTest::newRow("defaults first, then by name") << "计量单位" << "aa_unit" << "" << QStringList{"个", "千克", "箱"};
    // Several lists share aa_inouttype and differ by typeflag, so the condition decides which rows
    // each one shows.
    QTest::newRow("shared table, stock-out types") << "出库类型" << "aa_inouttype" << "typeflag=1"
                                                   << QStringList{"销售出库"};
    QTest::newRow("shared table, stock-taking types") << "盘点类型" << "aa_inouttype" << "typeflag=4"
                                                      << QStringList{"盘点"};
    QTest::newRow("shared remark table") << "单据说明" << "aa_remark" << "typeflag=1" << QStringList{"易碎"};
    QTest::newRow("empty list") << "颜色列表" << "aa_color" << "" << QStringList{};
}

void TestDictionary::openList()
{
    QFETCH(QString, caption);
    QFETCH(QString, table);
    QFETCH(QString, condition);
    QFETCH(QStringList, rows);
    auto w = openWindow();
    QVERIFY(w);
    // Qt's model tester watches the model from here on and reports inconsistent row changes while
    // lists are loaded and replaced.
    QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model());
    // The window opens on the first list; the columns fill the grid's width.
    QCOMPARE(w->Spec.Caption, QStringLiteral("区域列表"));
    QHeaderView *header = w->cxGDBTV_M->tableView()->horizontalHeader();
    QCOMPARE(header->length(), w->cxGDBTV_M->tableView()->viewport()->width());
    QVERIFY(header->sectionSize(0) > header->sectionSize(1));
    QVERIFY(header->sectionSize(1) > header->sectionSize(2));
    // The widths are whole pixels, so the last two columns may differ by a few.
    QVERIFY(qAbs(header->sectionSize(2) - header->sectionSize(3)) < 4);  // the last takes the rounding rest
    QCOMPARE(field(m_server->lastRequest(kLoad), "tablename"), QStringLiteral("aa_carea"));

    pickList(w.get(), caption);
    // Clicking the node must send one complete load: table, columns, sort order, first page and
    // the list's own condition.
    const TestServer::Request load = m_server->lastRequest(kLoad);
    QCOMPARE(body(load).value("flag").toInt(), 0);
    QCOMPARE(field(load, "tablename"), table);
    QCOMPARE(field(load, "fldname"), QStringLiteral("*"));
    QCOMPARE(field(load, "sort"), QStringLiteral("defaultflag desc,name asc"));
    QCOMPARE(body(load).value("curpage").toInt(), 1);
    QCOMPARE(field(load, "condition"), condition);
    QCOMPARE(w->Spec.TableName, table);
    QCOMPARE(w->Spec.Condition, condition);
    QCOMPARE(names(w->cxGDBTV_M), rows);
    if (!rows.isEmpty()) {
        // After a load the first row is current and ticked; deleteNothingTicked relies on this.
        QCOMPARE(w->cxGDBTV_M->currentRow(), 0);
        QCOMPARE(w->cxGDBTV_M->selectedRows(), QList<int>{0});
    }

    // F5 loads the list again.
    const int loads = int(m_server->requests(kLoad).size());
    QTest::keyClick(w->cxGDBTV_M->tableView(), Qt::Key_F5);
    QVERIFY(idle(w.get()));
    // One key press sends one load, no more.
    QCOMPARE(m_server->requests(kLoad).size(), loads + 1);
    QCOMPARE(names(w->cxGDBTV_M), rows);

    QCOMPARE(w->cxGDBTV_M->emptyText(), QStringLiteral("提示：当前没有可显示的数据！"));

    // A list that does not load stays empty, and its grid says the read failed and why.
    m_server->setFault(kLoad, TestServer::Fault::drop());
    // The connection is dropped without a reply, so the earlier rows must go and the reason has to
    // come from the transport.
    QTest::keyClick(w->cxGDBTV_M->tableView(), Qt::Key_F5);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->cxGDBTV_M->rowCount(), 0);
    const QString failed = w->cxGDBTV_M->emptyText();
    // The fixed opening has 13 characters, so more than 15 means that at least three characters of
    // a reason follow.
    QVERIFY2(failed.startsWith(QStringLiteral("提示：数据加载失败！原因：")) && failed.size() > 15, qPrintable(failed));
    // This reply arrives and reports no error, but has no datacontent; it must count as a failed
    // read, not as an empty list.
    m_server->setFault(kLoad, TestServer::Fault::raw("{\"result\":[{\"msg\":\"\"}]}"));
    QTest::keyClick(w->cxGDBTV_M->tableView(), Qt::Key_F5);
    QVERIFY(idle(w.get()));
    QCOMPARE(w->cxGDBTV_M->emptyText(), QStringLiteral("提示：数据加载失败！原因：reply lacks datacontent"));
    // The next read that goes through has no word of it.
    m_server->clearFaults();
    QTest::keyClick(w->cxGDBTV_M->tableView(), Qt::Key_F5);
    QVERIFY(idle(w.get()));
    QCOMPARE(names(w->cxGDBTV_M), rows);
    QCOMPARE(w->cxGDBTV_M->emptyText(), QStringLiteral("提示：当前没有可显示的数据！"));
}

void TestDictionary::addEntry_data()
{
    // Each row holds what is typed and what the insert must carry. fldcontent lists its values in
    // the order of the columns in fldname.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");  // typed; empty: filled from the name
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<QString>("fldname");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("stored");  // select of the new row on the server
    // The code is left empty, so the dialog proposes HN for 华南. The content then reads name, code,
    // default flag 0 and stop flag 0.
    QTest::newRow("untyped list, code from the name")
        << "区域列表" << "华南" << "" << false << "name,namecode,defaultflag,useflag" << "'华南','HN',0,0"
        << "name='华南'" << "SELECT count(*) FROM aa_carea WHERE name='华南' AND namecode='HN' AND defaultflag=0";
    // The typeflag appears both in the values and in the condition, which confines the name check
    // to entries of the same type in the shared table.
    QTest::newRow("transfer types carry 3")
        << "调拨类型" << "跨区调拨" << "" << true << "name,namecode,typeflag,defaultflag,useflag"
        << "'跨区调拨','KQDB',3,1,0" << "name='跨区调拨' and typeflag=3"
        << "SELECT count(*) FROM aa_inouttype WHERE name='跨区调拨' AND typeflag=3 AND defaultflag=1";
    // The quote in the name is doubled in the content and in the condition. A code is typed here
    // because the test cuts the proposed one out at the quotes.
    QTest::newRow("stock-taking types carry 4, a quote is doubled")
        << "盘点类型" << "月'盘" << "YP" << false << "name,namecode,typeflag,defaultflag,useflag"
        << "'月''盘','YP',4,0,0" << "name='月''盘' and typeflag=4"
        << "SELECT count(*) FROM aa_inouttype WHERE name='月''盘' AND typeflag=4";
    QTest::newRow("document notes carry 1")
        << "单据说明" << "轻放" << "QF" << false << "name,namecode,typeflag,defaultflag,useflag"
        << "'轻放','QF',1,0,0" << "name='轻放' and typeflag=1"
        << "SELECT count(*) FROM aa_remark WHERE name='轻放' AND typeflag=1";
}

void TestDictionary::addEntry()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(bool, isDefault);
    QFETCH(QString, fldname);
    QFETCH(QString, fldcontent);
    QFETCH(QString, condition);
    QFETCH(QString, stored);
    auto w = openWindow();
    QVERIFY(w);
    QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model());
    pickList(w.get(), caption);
    const QStringList before = names(w->cxGDBTV_M);
    // The optional is dereferenced without a test, so each caption in the data must be a known
    // list.
    const DictionarySpec list = *DictionaryListByCaption(caption);

    const bool shown = withModal<TFrm_AA_BaseEdit1>([&] { click(w->SpBtAdd); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        QCOMPARE(d->windowTitle(), list.Label);
        QCOMPARE(d->Label4->text(), list.Label + QStringLiteral("："));
        QCOMPARE(d->Mode, 0);
        QCOMPARE(d->RecordId, 0);
        // An addition also loads its table, with the key compared to 0, where a change uses the
        // record's id.
        QCOMPARE(field(m_server->lastRequest(kLoad), "condition"), list.KeyField + QStringLiteral("=0"));
        QCOMPARE(d->focusWidget(), d->Edit1);
        QVERIFY(d->Edit1->text().isEmpty());
        typeText(d->Edit1, name);
        QTest::keyClick(d->Edit1, Qt::Key_Return);
        QCOMPARE(d->focusWidget(), d->Edit2);
        // The expected code is the fourth part of fldcontent when split at the quotes:
        // '华南','HN',0,0 gives an empty part, 华南, a comma, then HN.
        if (code.isEmpty())
            QCOMPARE(d->Edit2->text(), QString(fldcontent.section(QLatin1Char('\''), 3, 3)));
        else {
            d->Edit2->selectAll();
            typeText(d->Edit2, code);
        }
        if (isDefault)
            click(d->CheckBox2);
        // Enter in the code field moves to BitBtn1, which saves and stays open; the test then
        // clicks BitBtn2, which saves and closes.
        QTest::keyClick(d->Edit2, Qt::Key_Return);
        QCOMPARE(d->focusWidget(), d->BitBtn1);
        click(d->BitBtn2);
        QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 10000));
    });
    QVERIFY(shown);
    const TestServer::Request insert = m_server->lastRequest(kInsert);
    QCOMPARE(field(insert, "tbname"), list.TableName);
    QCOMPARE(field(insert, "fldname"), fldname);
    QCOMPARE(field(insert, "fldcontent"), fldcontent);
    QCOMPARE(field(insert, "condition"), condition);
    // The label travels with the request; messages such as "区域已存在" begin with it.
    QCOMPARE(field(insert, "repeat"), list.Label);
    QCOMPARE(field(insert, "tbid"), list.KeyField);
    QCOMPARE(scalar(stored).toInt(), 1);
    // The saved entry is in the list (appended and current), without a second load.
    QCOMPARE(names(w->cxGDBTV_M), before + QStringList{name});
    // The new entry sits at index before.size(), just after the old ones, and not at its place in
    // the sort order.
    QCOMPARE(w->cxGDBTV_M->currentRow(), int(before.size()));
    const int key = w->FDM_Master1.fieldIndex(list.KeyField);
    QVERIFY(key >= 0);
    // A positive key shows that the id given by the server has reached the row, which later
    // changes and deletions need.
    QVERIFY(w->FDM_Master1.toInt(w->cxGDBTV_M->tableRow(int(before.size())), key) > 0);
}

void TestDictionary::addSeveralAndCheckInput()
{
    auto w = openWindow();
    QVERIFY(w);
    const bool shown = withModal<TFrm_AA_BaseEdit1>([&] { click(w->SpBtAdd); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        QCOMPARE(d->Edit1->maxLength(), 50);
        QCOMPARE(d->Edit2->maxLength(), 50);
        // An empty name is refused before anything is sent.
        MsgBoxCatcher boxes;
        // Clicked with both inputs empty; the check of the name stops the save, so no insert may
        // reach the server.
        click(d->BitBtn1);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
        QCOMPARE(boxes.last(), QStringLiteral("区域不能为空，请重新输入！"));
        QVERIFY(m_server->requests(kInsert).isEmpty());
        // The focus goes back to the field to be corrected, possibly a little after the box has
        // closed.
        QTRY_COMPARE(d->focusWidget(), d->Edit1);
        // The box has gone: the dialog is the active window again (the window manager's part).
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));

        // "保存新增" saves, clears the inputs and stays open for the next entry.
        typeText(d->Edit1, QStringLiteral("西北"));
        // CheckBox1 sets the stop flag, the last value in the expected content '西北','XB',0,1.
        click(d->CheckBox1);
        QTest::keyClick(d->Edit1, Qt::Key_Return);
        QCOMPARE(d->Edit2->text(), QStringLiteral("XB"));
        QTest::keyClick(d->Edit2, Qt::Key_Return);
        QTest::keyClick(d->BitBtn1, Qt::Key_Space);  // the focused button
        // The dialog stays open, so its closing cannot mark the end of the save. The request is
        // awaited first, and then the idle state.
        QVERIFY(QTest::qWaitFor([&] { return m_server->requests(kInsert).size() == 1; }, 5000));
        QVERIFY(idle(d));
        QVERIFY(d->isVisible());
        QCOMPARE(d->Edit1->text(), QString());
        QCOMPARE(d->Edit2->text(), QString());
        QVERIFY(!d->CheckBox1->isChecked());
        QCOMPARE(d->focusWidget(), d->Edit1);
        // The record being edited is dropped too, so the next entry starts from nothing and not
        // from 西北.
        QCOMPARE(d->FDM_Edit1.rowCount(), 0);
        QCOMPARE(field(m_server->lastRequest(kInsert), "fldcontent"), QStringLiteral("'西北','XB',0,1"));

        // A code typed by the operator stays as typed; the second entry closes the dialog.
        typeText(d->Edit1, QStringLiteral("西南"));
        // Moving the focus by code counts as leaving the name field just as Enter does, and the
        // proposal is made then.
        d->Edit2->setFocus();
        QCOMPARE(d->Edit2->text(), QStringLiteral("XN"));  // proposed when the name was left
        d->Edit2->selectAll();
        typeText(d->Edit2, QStringLiteral("xn1"));
        // Going back to the name must not bring the proposal XN back over the typed xn1.
        d->Edit1->setFocus();
        QCOMPARE(d->Edit2->text(), QStringLiteral("xn1"));
        click(d->BitBtn2);
        QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 10000));
    });
    QVERIFY(shown);
    // Both entries were appended in the order they were saved, the first while the dialog was
    // still open.
    QCOMPARE(names(w->cxGDBTV_M), (QStringList{"华北", "华东", "西北", "西南"}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM aa_carea WHERE name='西北' AND useflag=1")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT namecode FROM aa_carea WHERE name='西南'")).toString(),
             QStringLiteral("xn1"));

    // The two kinds of remark take 255 characters.
    pickList(w.get(), QStringLiteral("单据备注"));
    // The limit depends on the list: 255 here against 50 for the areas above. BitBtn3 leaves
    // without saving.
    QVERIFY(withModal<TFrm_AA_BaseEdit1>([&] { click(w->SpBtAdd); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        QCOMPARE(d->Edit1->maxLength(), 255);
        QCOMPARE(d->Edit2->maxLength(), 255);
        click(d->BitBtn3);
    }));
    // Still the two inserts of the areas; closing the remark dialog has sent none.
    QVERIFY(m_server->requests(kInsert).size() == 2);
}

// Three changes in a row on the same window: the code alone, then name and default flag, then
// nothing. The second starts from the code HDQ saved by the first.
void TestDictionary::changeEntry()
{
    auto w = openWindow();
    QVERIFY(w);
    QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model());
    QCOMPARE(names(w->cxGDBTV_M), (QStringList{"华北", "华东"}));

    // Only the code changed: only the code is sent, with a duplicate check that meets nothing.
    clickRow(w->cxGDBTV_M, 1);
    QVERIFY(withModal<TFrm_AA_BaseEdit1>([&] { click(w->SpBtEdit); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        QCOMPARE(d->Mode, 1);
        // Index 1 is 华东 with id 2, and the dialog reads that record again from the server by its
        // key.
        QCOMPARE(d->RecordId, 2);
        const TestServer::Request entry = m_server->lastRequest(kLoad);
        QCOMPARE(field(entry, "tablename"), QStringLiteral("aa_carea"));
        QCOMPARE(field(entry, "sort"), QStringLiteral("careaid asc"));
        QCOMPARE(field(entry, "condition"), QStringLiteral("careaid=2"));
        QCOMPARE(d->Edit1->text(), QStringLiteral("华东"));
        QCOMPARE(d->Edit2->text(), QStringLiteral("HD"));
        QVERIFY(!d->CheckBox2->isChecked());
        d->Edit2->setFocus();
        // End puts the cursor behind HD, so the typed Q gives HDQ.
        QTest::keyClick(d->Edit2, Qt::Key_End);
        typeText(d->Edit2, QStringLiteral("Q"));
        click(d->BitBtn2);
        QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 10000));
    }));
    TestServer::Request update = m_server->lastRequest(kUpdate);
    QCOMPARE(field(update, "tbname"), QStringLiteral("aa_carea"));
    QCOMPARE(field(update, "fldcontent"), QStringLiteral("namecode='HDQ'"));
    QCOMPARE(field(update, "checkid"), QStringLiteral("careaid=2"));
    // The name is unchanged, so the check gets a condition on a negative id in place of the name.
    QCOMPARE(field(update, "checkfld"), QStringLiteral("careaid<0"));
    QCOMPARE(field(update, "condition"), QStringLiteral("careaid=2"));
    QCOMPARE(w->cxGDBTV_M->cellText(1, 1), QStringLiteral("HDQ"));
    QCOMPARE(scalar(QStringLiteral("SELECT namecode FROM aa_carea WHERE careaid=2")).toString(), QStringLiteral("HDQ"));

    // A double-click opens the row too; a new name and the default flag.
    QVERIFY(withModal<TFrm_AA_BaseEdit1>([&] { doubleClickRow(w->cxGDBTV_M, 1); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        QCOMPARE(d->Edit2->text(), QStringLiteral("HDQ"));
        // The old name is selected, so the typed one replaces it.
        d->Edit1->selectAll();
        typeText(d->Edit1, QStringLiteral("华'东区"));
        click(d->CheckBox2);
        click(d->BitBtn2);
        QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 10000));
    }));
    update = m_server->lastRequest(kUpdate);
    // Just the changed fields are sent. The code HDQ is not among them: leaving the name field
    // keeps a code that is already there.
    QCOMPARE(field(update, "fldcontent"), QStringLiteral("name='华''东区',defaultflag=1"));
    // With a new name the check compares names again, with the quote doubled as in the content.
    QCOMPARE(field(update, "checkfld"), QStringLiteral("name='华''东区'"));
    QCOMPARE(w->cxGDBTV_M->cellText(1, 0), QStringLiteral("华'东区"));
    // Column 2 is the default flag; the columns run name, code, default flag, stop flag.
    QCOMPARE(w->cxGDBTV_M->cellValue(1, 2).toBool(), true);
    QCOMPARE(scalar(QStringLiteral("SELECT defaultflag FROM aa_carea WHERE name='华''东区'")).toInt(), 1);

    // Nothing changed: nothing is sent and the dialog closes.
    const int updates = int(m_server->requests(kUpdate).size());
    clickRow(w->cxGDBTV_M, 0);
    QVERIFY(withModal<TFrm_AA_BaseEdit1>([&] { click(w->SpBtEdit); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        QCOMPARE(d->Edit1->text(), QStringLiteral("华北"));
        QVERIFY(d->CheckBox2->isChecked());
        // BitBtn2 compares the inputs with the loaded record, finds no difference and closes; the
        // count of updates below must not move.
        QTest::keyClick(d->BitBtn2, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 10000));
    }));
    QCOMPARE(m_server->requests(kUpdate).size(), updates);
    QCOMPARE(names(w->cxGDBTV_M), (QStringList{"华北", "华'东区"}));
}

void TestDictionary::failedSave_data()
{
    // change picks the dialog: true opens row 1 for a change, false opens an addition.
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("command");  // fault on this command, empty: none
    QTest::addColumn<QByteArray>("reply");  // raw reply, empty: the connection is dropped
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // No fault is set here; the refusal is the server's own, as 华北 is already among the seed rows.
    QTest::newRow("duplicate name refused by the server")
        << false << QString() << QByteArray() << "华北" << "区域已存在，请重新输入！";
    QTest::newRow("server message on an addition")
        << false << kInsert << msgReply(QStringLiteral("数据库忙，请稍后再试！")) << "华中"
        << "数据库忙，请稍后再试！";
    QTest::newRow("server message on a change")
        << true << kUpdate << msgReply(QStringLiteral("该区域正在使用中！")) << "华中" << "该区域正在使用中！";
    // With no reply the outcome is open, so the message tells the operator to look in the list
    // before saving again.
    QTest::newRow("no answer to a change")
        << true << kUpdate << QByteArray() << "华中"
        << "保存失败！\r\n服务器没有应答，区域可能已经保存，请先在列表中查看，再决定是否重新保存！";
}

void TestDictionary::failedSave()
{
    QFETCH(bool, change);
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // The fault is tied to the save command alone, so the window and the dialog can still load.
    if (!command.isEmpty())
        m_server->setFault(command, reply.isEmpty() ? TestServer::Fault::drop() : TestServer::Fault::raw(reply));
    auto w = openWindow();
    QVERIFY(w);
    QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model());
    // Row 1 is the record to be changed; for an addition the selection has no part in the save.
    clickRow(w->cxGDBTV_M, 1);
    const QStringList before = names(w->cxGDBTV_M);

    QVERIFY(withModal<TFrm_AA_BaseEdit1>([&] { click(change ? w->SpBtEdit : w->SpBtAdd); },
                                         [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        d->Edit1->selectAll();
        typeText(d->Edit1, typed);
        d->Edit2->setFocus();
        // Leaving the name field may have proposed a code, so the content is selected and replaced
        // with abc.
        d->Edit2->selectAll();
        typeText(d->Edit2, QStringLiteral("abc"));
        // Ticked so that the check after the failure can show that the box was not reset.
        click(d->CheckBox1);
        // The catcher exists before the click, because the message can appear while the save is
        // running.
        MsgBoxCatcher boxes;
        click(d->BitBtn2);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
        QCOMPARE(boxes.last(), message);
        QVERIFY(idle(d));
        // The dialog stays open with what was typed.
        QVERIFY(d->isVisible());
        QCOMPARE(d->Edit1->text(), typed);
        QCOMPARE(d->Edit2->text(), QStringLiteral("abc"));
        QVERIFY(d->CheckBox1->isChecked());
        QTRY_COMPARE(d->focusWidget(), d->Edit1);
        // The cursor stands behind the typed text, ready for a correction.
        QCOMPARE(d->Edit1->cursorPosition(), int(typed.size()));
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 5000));
    }));
    // One request for one click: a failed save is not repeated on its own.
    QCOMPARE(m_server->requests(change ? kUpdate : kInsert).size(), 1);
    QCOMPARE(names(w->cxGDBTV_M), before);
    QCOMPARE(w->cxGDBTV_M->cellText(1, 1), QStringLiteral("HD"));
    // Neither the grid nor the table has changed: still two areas, and 华东 still has the code HD.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM aa_carea")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT namecode FROM aa_carea WHERE careaid=2")).toString(), QStringLiteral("HD"));
}

void TestDictionary::refusals()
{
    // An operator who may browse the dictionary only.
    loginAs(QStringLiteral("操作员"), QStringLiteral("0100102"));
    auto w = openWindow();
    QVERIFY(w);
    // The common opening of the five messages; it ends in the open bracket, to which each
    // expectation adds the name of the right and the closing part.
    const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->系统字典中添加【");
    MsgBoxCatcher boxes;
    click(w->SpBtAdd);
    click(w->SpBtEdit);
    // A single click on a row asks for no right and gives no box; the double-click after it counts
    // as a change.
    clickRow(w->cxGDBTV_M, 0);
    doubleClickRow(w->cxGDBTV_M, 0);
    click(w->SpBtDelete);
    contextMenuPick(w.get(), QStringLiteral("导出数据"));
    QVERIFY(boxes.waitFor(5));
    // The order follows the actions: add, change, change by double-click, delete, export.
    QCOMPARE(boxes.texts, (QStringList{head + QStringLiteral("新增】权限！"), head + QStringLiteral("修改】权限！"),
                                       head + QStringLiteral("修改】权限！"), head + QStringLiteral("删除】权限！"),
                                       head + QStringLiteral("导出】权限！")}));
    QCOMPARE(m_server->requests(kDelete).size(), 0);

    // May add but not change: the dialog's "保存退出" is disabled even when adding, and Enter in
    // the code field goes to "保存新增".
    loginAs(QStringLiteral("操作员"), QStringLiteral("0100102,0100103"));
    // The code 0100103 has been added to the rights, and with it the add button now opens the
    // dialog.
    QVERIFY(withModal<TFrm_AA_BaseEdit1>([&] { click(w->SpBtAdd); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        QVERIFY(d->BitBtn1->isEnabled());
        QVERIFY(!d->BitBtn2->isEnabled());
        typeText(d->Edit1, QStringLiteral("东北"));
        QTest::keyClick(d->Edit1, Qt::Key_Return);
        QTest::keyClick(d->Edit2, Qt::Key_Return);
        QCOMPARE(d->focusWidget(), d->BitBtn1);
        click(d->BitBtn3);
    }));
    QVERIFY(m_server->requests(kInsert).isEmpty());
}

// Deletes four of five colours, one of which the server refuses, then deletes the refused one once
// nothing protects it.
void TestDictionary::bulkDelete()
{
    QVERIFY(sql(QStringLiteral("INSERT INTO aa_color (name, namecode, defaultflag, useflag) VALUES"
                               " ('红色', 'HS', 0, 0), ('橙色', 'CS', 0, 0), ('黄色', 'HS', 0, 0),"
                               " ('绿色', 'LS', 0, 0), ('蓝色', 'LS', 0, 0)")));
    auto w = openWindow();
    QVERIFY(w);
    QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model());
    pickList(w.get(), QStringLiteral("颜色列表"));
    GridView *grid = w->cxGDBTV_M;
    const QStringList all = names(grid);
    QCOMPARE(all.size(), 5);
    // The ids come from the server and the order from the sort by name, so the test reads both off
    // the grid instead of assuming them.
    QList<int> keys;
    const int keyField = w->FDM_Master1.fieldIndex(QStringLiteral("colorid"));
    for (int r = 0; r < 5; ++r)
        keys << w->FDM_Master1.toInt(grid->tableRow(r), keyField);

    // The server refuses the entry on row 4.
    QVERIFY(sql(QStringLiteral("CREATE TRIGGER keep_color BEFORE DELETE ON aa_color WHEN old.colorid=%1"
                               " BEGIN SELECT RAISE(ABORT, '该颜色已被产品使用，不能删除！'); END")
                    .arg(keys[3])));

    // Rows 1, 2, 4 and 5 ticked.
    clickRow(grid, 1);
    // The click on index 1 has replaced the tick that the load set on the first row. These ticks
    // add to it, which gives 0, 1, 3 and 4.
    tickRow(grid, 0);
    tickRow(grid, 3);
    tickRow(grid, 4);
    QCOMPARE(grid->selectedRows(), (QList<int>{0, 1, 3, 4}));

    // No answer is queued, and the catcher's own answer lets the deletion go ahead;
    // deleteNothingTicked queues No for the opposite case.
    MsgBoxCatcher boxes;
    QString shownText;
    // The refusals are shown together in this window, which is no message box, so the catcher
    // records just the question.
    QVERIFY(withModal<TFrm_Clt_ShowBillInfo>([&] { click(w->SpBtDelete); }, [&](TFrm_Clt_ShowBillInfo *d) {
        shownText = d->text();
        QCOMPARE(d->windowTitle(), QStringLiteral("提示"));
        QTRY_COMPARE(d->focusWidget(), d->BitBtn3);
        click(d->BitBtn3);
    }));
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("询问")});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否确定删除？")});
    // The number is the row's position in the grid counted from 1: index 3 becomes 4.
    QCOMPARE(shownText, QStringLiteral("序号4：该颜色已被产品使用，不能删除！\r\n"));
    QVERIFY(idle(w.get()));

    // Last to first; the refused row stays, still ticked, the others are gone.
    QStringList conditions;
    // Going from the last row to the first keeps the positions of the rows still to be deleted
    // unchanged, since a removed row moves just those behind it.
    for (const TestServer::Request &r : m_server->requests(kDelete)) {
        QCOMPARE(field(r, "tbname"), QStringLiteral("aa_color"));
        conditions << field(r, "condition");
    }
    QCOMPARE(conditions, (QStringList{QStringLiteral("colorid=%1").arg(keys[4]), QStringLiteral("colorid=%1").arg(keys[3]),
                                      QStringLiteral("colorid=%1").arg(keys[1]), QStringLiteral("colorid=%1").arg(keys[0])}));
    QCOMPARE(names(grid), (QStringList{all[2], all[3]}));
    // The refused row was at index 3; with 0, 1 and 4 gone it has moved up to index 1 and kept its
    // tick.
    QCOMPARE(grid->selectedRows(), QList<int>{1});
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM aa_color")).toInt(), 2);
    // The trigger has to go before the second deletion, which would otherwise be refused again.
    QVERIFY(sql(QStringLiteral("DROP TRIGGER keep_color")));

    // All deleted: no dialog.
    click(w->SpBtDelete);
    QVERIFY(boxes.waitFor(2));
    QVERIFY(idle(w.get()));
    // Just the row that was never ticked remains.
    QCOMPARE(names(grid), QStringList{all[2]});
    QVERIFY(!QApplication::activeModalWidget());
}

void TestDictionary::deleteNothingTicked()
{
    auto w = openWindow();
    QVERIFY(w);
    GridView *grid = w->cxGDBTV_M;
    tickRow(grid, 0);  // unticks the first row, ticked by the load
    QVERIFY(grid->selectedRows().isEmpty());
    MsgBoxCatcher boxes;
    click(w->SpBtDelete);
    QVERIFY(boxes.waitFor(1));
    // The question comes before the ticks are looked at, so it appears even with nothing ticked;
    // agreeing to it then sends no request.
    QCOMPARE(boxes.last(), QStringLiteral("是否确定删除？"));
    QVERIFY(idle(w.get()));
    QCOMPARE(m_server->requests(kDelete).size(), 0);
    QCOMPARE(grid->rowCount(), 2);

    // "No" deletes nothing either.
    tickRow(grid, 1);
    // The answer is queued before the click, because the question is answered while the click is
    // still being handled.
    boxes.queueAnswer(QMessageBox::No);
    click(w->SpBtDelete);
    QVERIFY(boxes.waitFor(2));
    QVERIFY(idle(w.get()));
    QCOMPARE(m_server->requests(kDelete).size(), 0);

    // An empty list asks nothing.
    pickList(w.get(), QStringLiteral("颜色列表"));
    click(w->SpBtDelete);
    click(w->SpBtEdit);
    // There is no event to wait for when nothing should happen, so a short pause gives an unwanted
    // box the time to appear.
    QTest::qWait(50);
    // Still the two questions from above: neither button has asked anything on the empty list.
    QCOMPARE(boxes.count(), 2);
}

void TestDictionary::exportList()
{
    auto w = openWindow();
    QVERIFY(w);
    pickList(w.get(), QStringLiteral("计量单位"));
    // Ticked rows are exported: all of them, through the header's check box.
    QAbstractButton *corner = nullptr;
    // The corner button is a private class of Qt without a public accessor, so it is found by its
    // class name.
    for (QAbstractButton *b : w->cxGDBTV_M->tableView()->findChildren<QAbstractButton *>())
        if (QLatin1String(b->metaObject()->className()) == QLatin1String("QTableCornerButton"))
            corner = b;
    QVERIFY(corner);
    click(corner);
    // The corner click ticks all three units, the first of which the load had already ticked.
    QCOMPARE(w->cxGDBTV_M->selectedCount(), 3);

    const QString path = m_dir.filePath(QStringLiteral("units.txt"));
    // The proposed file name is kept in a variable outside the step, because the dialog is gone
    // when it is checked.
    QString proposed;
    MsgBoxCatcher boxes;
    QVERIFY(withModal<QFileDialog>([&] { contextMenuPick(w.get(), QStringLiteral("导出数据")); },
                                   [&](QFileDialog *d) {
        // fileNameEdit is the input inside Qt's own file dialog; a native dialog of the platform
        // would not have it.
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        proposed = edit->text();
        d->setDirectory(m_dir.path());
        d->selectNameFilter(ExportFileFilters()[2]);
        edit->setText(path);
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base class still runs the file dialog's version.
        static_cast<QDialog *>(d)->accept();
    }));
    QVERIFY(boxes.waitFor(1));
    QVERIFY2(proposed.startsWith(QStringLiteral("系统字典_")), qPrintable(proposed));
    QCOMPARE(proposed.size(), QStringLiteral("系统字典_").size() + 14);
    QCOMPARE(boxes.last(), QStringLiteral("导出成功！已保存到本机电脑上：") + path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file ends its lines with CR LF; skipping empty parts drops the piece after the last one.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One heading line and three units.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("名称,助记码,默认标志,停用标志"));
    QVERIFY(lines[1].startsWith(QStringLiteral("个,G,")));
    QVERIFY(lines[2].startsWith(QStringLiteral("千克,QK,")));
    QVERIFY(lines[3].startsWith(QStringLiteral("箱,X,")));
}

// The main function needs just the class declaration, so the slots defined after it in this file
// are run as well.
QTEST_MAIN(TestDictionary)
void TestDictionary::lookupLists_data()
{
    // A lookup of a host's dictionary field: which list its 新增/维护 opens.
    QTest::addColumn<QString>("table");
    // The condition under which the host shows the field; it tells the lists of a shared table
    // apart.
    QTest::addColumn<QString>("hostCondition");
    QTest::addColumn<QString>("caption");  // empty: no list
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    // The caption found for the lookup is 客户区域, while the window's tree calls the list on the same
    // table 区域列表.
    QTest::newRow("area: the lookup's own caption") << "aa_carea" << "" << "客户区域" << "careaid" << "区域";
    QTest::newRow("warehouse: the lookup's own caption") << "aa_store" << "" << "存放仓库" << "storeid" << "仓库";
    QTest::newRow("unit") << "aa_unit" << "" << "计量单位" << "unitid" << "单位";
    QTest::newRow("stock-out types") << "aa_inouttype" << "typeflag=1" << "出库类型" << "inouttypeid" << "类型";
    QTest::newRow("stock-taking types") << "aa_inouttype" << "typeflag=4" << "盘点类型" << "inouttypeid" << "类型";
    // Without a typeflag the table could mean several lists, so none is chosen.
    QTest::newRow("types without a host condition") << "aa_inouttype" << "" << "" << "" << "";
    QTest::newRow("charge types") << "aa_chargetype" << "" << "收付款方式" << "chargetypeid" << "方式";
    // The dictionary window has lists on aa_remark, yet a lookup on that table gets none.
    QTest::newRow("remarks have no lookup list") << "aa_remark" << "typeflag=0" << "" << "" << "";
    QTest::newRow("print channels have no lookup list") << "aa_printway" << "" << "" << "" << "";
    QTest::newRow("unknown table") << "aa_goods" << "" << "" << "" << "";
}

void TestDictionary::lookupLists()
{
    QFETCH(QString, table);
    QFETCH(QString, hostCondition);
    QFETCH(QString, caption);
    QFETCH(QString, key);
    QFETCH(QString, label);
    const std::optional<DictionarySpec> list = LookupDictionarySpec(table, hostCondition);
    // An empty caption in the data means that no list may be found; the remaining checks need one
    // and are skipped then.
    QCOMPARE(list.has_value(), !caption.isEmpty());
    if (!list)
        return;
    QCOMPARE(list->Caption, caption);
    QCOMPARE(list->TableName, table);
    QCOMPARE(list->KeyField, key);
    QCOMPARE(list->Label, label);
    // The condition stays empty even for the types, where hostCondition was needed to pick the
    // list.
    QCOMPARE(list->Condition, QString());
}

#include "tst_dictionary.moc"

void TestDictionary::additionOfUnknownOutcome_data()
{
    // committed tells whether the server had stored the entry before its reply was lost or spoilt.
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QByteArray>("reply");  // empty: the connection is dropped
    QTest::addColumn<QString>("again");     // the box of the second save, "" none
    QTest::newRow("dropped after the commit")
        << true << QByteArray() << "上次保存的结果未知，已重新读取：服务器上已有该记录，没有再次保存，请在列表中查看！";
    // The entry was not stored, so the second save finds no such name and goes through without a
    // box.
    QTest::newRow("dropped before the commit") << false << QByteArray() << "";
    // The entry is stored and answered without an error, but its key "?" is no number, so the row
    // cannot be added to the list with its id.
    QTest::newRow("saved, key unreadable") << true << QByteArray(R"({"result":[{"msg":"","mytbid":"?"}]})") << "";
}

void TestDictionary::additionOfUnknownOutcome()
{
    // An addition without a usable reply says so and keeps the typed entry; the next save looks
    // the name up first and sends nothing when the server has it. Saved without its key: said so,
    // the list is read again.
    QFETCH(bool, committed);
    QFETCH(QByteArray, reply);
    QFETCH(QString, again);
    const QString unknown = QStringLiteral("保存失败！\r\n服务器没有应答，区域可能已经保存，请先在列表中查看，再决定是否重新保存！");
    const QString savedNoKey = QStringLiteral("单据已经保存，但服务器没有返回单据编号，请在单据查询中查看该单据！");
    TestServer::Fault f = reply.isEmpty() ? TestServer::Fault::drop() : TestServer::Fault::raw(reply);
    // The committed form of the fault lets the server carry out the insert and spoils just the
    // reply.
    if (committed)
        f = f.committed();
    // The fault hits the first insert alone, so a second one gets a proper answer.
    f.times = 1;
    m_server->setFault(kInsert, f);
    auto w = openWindow();
    QVERIFY(w);
    const QStringList before = names(w->cxGDBTV_M);
    const QString count = QStringLiteral("SELECT count(*) FROM aa_carea WHERE name='西域'");
    QVERIFY(withModal<TFrm_AA_BaseEdit1>([&] { click(w->SpBtAdd); }, [&](TFrm_AA_BaseEdit1 *d) {
        QVERIFY(idle(d));
        typeText(d->Edit1, QStringLiteral("西域"));
        MsgBoxCatcher boxes;
        click(d->BitBtn2);
        QVERIFY(boxes.waitFor(1));
        QVERIFY(idle(d));
        // A reply without a readable key still means saved: the dialog says so and closes by
        // itself, and there is no second save to try.
        if (!reply.isEmpty()) {
            QCOMPARE(boxes.texts, QStringList{savedNoKey});
            QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 5000));
            return;
        }
        QCOMPARE(boxes.texts, QStringList{unknown});
        QVERIFY(d->isVisible());
        QCOMPARE(d->Edit1->text(), QStringLiteral("西域"));
        // Read from the database itself, since the client cannot know at this point whether the
        // entry was stored.
        QCOMPARE(scalar(count).toInt(), committed ? 1 : 0);
        // The second save looks the name up first. If the entry was stored, it says so and closes
        // without an insert; otherwise it sends the insert again.
        click(d->BitBtn2);
        QVERIFY(QTest::qWaitFor([d] { return !d->isVisible(); }, 10000));
        QCOMPARE(boxes.texts, again.isEmpty() ? QStringList{unknown} : QStringList({unknown, again}));
    }));
    // Committed cases keep to one insert. In the other case the dropped one and its repetition
    // make two.
    QCOMPARE(m_server->requests(kInsert).size(), committed ? 1 : 2);
    QCOMPARE(scalar(count).toInt(), 1);
    // Copied in with its key, or the list read again: the list shows it once.
    QTRY_VERIFY(idle(w.get()));
    // Exactly one row for 西域 shows that the list did not get it both by copying and by reading
    // again.
    QCOMPARE(names(w->cxGDBTV_M).count(QStringLiteral("西域")), 1);
    QCOMPARE(names(w->cxGDBTV_M).size(), before.size() + 1);
}
