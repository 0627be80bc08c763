// The main window's reload road, its window menu, bringing children forward, the copy into an
// open document window, the size helpers, and the upgrade log viewer.
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "shell/mainstart.h"
#include "shell/AA_BaseList.h"

#include "core/About.h"
#include "core/Clt_LoginUser.h"
#include "core/Clt_UpdateLog.h"
#include "core/loginlists.h"
#include "core/request.h"
#include "core/sessionsettings.h"

#include "dialogdriver.h"
#include "modaldriver.h"
#include "platform/worker.h"
#include "testserverfixture.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

// Drives the real main window against a test server and checks what a user would see.
// initTestCase() starts that server and logs in once, and the login and the Session() settings are
// then shared by the tests, so a test sets the values it depends on before it opens a window.
// openMain() shows a main window and returns once its first reload has finished. Commands are
// pointed at small fake windows through SetCommandWindow(), and cleanup() takes these away after
// each test or data row. The later tests cover the size helpers, the upgrade log viewer and the
// web-site links, which share the same Session().
class TestMainReload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void reloadRuns();
    void badSwitchDoesNotStopStart();
    void sizeHelpers_data();
    void sizeHelpers();
    void windowMenuLeavesNavigator();
    void closeAllAsksFirst();
    void navigatorTabCannotClose();
    void minimisedComesBackMaximised_data();
    void minimisedComesBackMaximised();
    void openBillAndCopy();
    void updateLogKeepsItsText();
    void updateLogShipped();
    void updateLogColours();
    void webSiteOpensOnlyWebAddresses_data();
    void webSiteOpensOnlyWebAddresses();

public slots:
    // QDesktopServices calls this slot by its name, so it must stay a slot or invokable method. It
    // is public because Qt Test runs private slots as tests.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private:
    QList<QUrl> m_opened;
    // Gives back a window whose first reload has ended, or null when that takes longer than ten
    // seconds. The caller owns the window.
    TFrm_Main *openMain();
    QWidget *addChild(TFrm_Main *m, const QString &caption);
    std::unique_ptr<TestServerFixture> m_server;
    // Serves as Session().ExeDir for the whole run; the folder is removed when the test object is
    // destroyed.
    QTemporaryDir m_exeDir;
};

namespace {

// The navigator command opens a plain window of the navigator's caption and counts its openings.
void CountNavigatorOpenings(int &opened)
{
    // The stored function keeps a reference to the caller's counter, so the counter must outlive
    // the main window that may run the command. The tests declare the counter before the window
    // for this reason.
    SetCommandWindow(QStringLiteral("XT_Welcome"), [&opened](QWidget *, const OpenRequest &) {
        ++opened;
        auto *w = new QWidget;
        w->setWindowTitle(QStringLiteral("导航窗口"));
        return w;
    });
}

// A document window with the copy item of its popup menu; counts the clicks of that item.
// A document window as the new-document host takes requests: what it was made with, the copies it took since.
struct BillWindow {
    // Set by the command's factory when it makes the window; the record does not delete it.
    QWidget *window = nullptr;
    OpenRequest made;
    QList<CopySource> copies;
};

// Writes what arrives through TakeOpenRequest() into the BillWindow it was built with. It holds a
// reference, so the record must still exist whenever a request is delivered.
class FakeBillWindow : public QWidget, public OpenRequestTaker {
public:
    explicit FakeBillWindow(BillWindow &b) : m_b(b) {}
    void TakeOpenRequest(const OpenRequest &request) override { m_b.copies.append(request.copy); }

private:
    BillWindow &m_b;
};

}  // namespace

void TestMainReload::initTestCase()
{
    // The server has to run first, since its address goes into Session() and the login at the end
    // goes through it.
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    QVERIFY(m_exeDir.isValid());
    Session().ServerBaseUrl = m_server->baseUrl();
    Session().Connected = true;
    Session().ExeDir = m_exeDir.path();
    RegisterShellCommands();
    // With an empty function for this command the main window starts without a navigator child, so
    // tests that count children begin at zero. Tests that want one call CountNavigatorOpenings().
    SetCommandWindow(QStringLiteral("XT_Welcome"), {});

    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
}

void TestMainReload::cleanup()
{
    // Qt Test calls this after each test and each data row, also after a failed one. The fake
    // factories hold references to locals of the test that has just returned, so they must not
    // stay registered.
    for (const char *name : {"B_S_RKKD", "B_S_CKKD", "B_S_RKCX", "XT_Welcome"})
        SetCommandWindow(QString::fromLatin1(name), {});
}

TFrm_Main *TestMainReload::openMain()
{
    auto *m = new TFrm_Main;
    // The spy is attached before show(), because showing the window is what sets the first reload
    // going.
    QSignalSpy done(m, &TFrm_Main::reloadFinished);
    m->show();
    // wait() returns true for a signal that comes while it waits, so this relies on the reload
    // ending in the event loop and not inside show(). On a timeout the window is deleted here, as
    // the caller gets nothing to delete.
    if (!done.wait(10000)) {
        delete m;
        return nullptr;
    }
    return m;
}

QWidget *TestMainReload::addChild(TFrm_Main *m, const QString &caption)
{
    auto *w = new QWidget;
    w->setWindowTitle(caption);
    // Hands the widget to the main window, which puts it among its MDI children and gives it a
    // tab. The returned pointer is for looking at it only.
    m->AddChildWindow(w);
    return w;
}

// The first run reads settings, company details and defaults and opens the navigator; a re-run
// (ReloadFlag 1) reads settings and company details only; the dictionary's close reads the defaults.
void TestMainReload::reloadRuns()
{
    int navigators = 0;
    CountNavigatorOpenings(navigators);
    SessionSettings &s = Session();
    // Marker values: whatever still reads 旧 or 99 after the reload was not written by it.
    s.DefaultUnitName = s.DefaultStoreName = s.DefaultKeeperName = s.DefaultCashierName = QStringLiteral("旧");
    s.DefaultAccountantName = QStringLiteral("旧");
    s.DefaultUnitId = s.DefaultStoreId = 99;
    (*m_server)->clearRequests();
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    QCOMPARE(navigators, 1);
    QCOMPARE(m->ChildWindows().size(), 1);
    QVERIFY(m->MdiArea->subWindowList().first()->isMaximized());
    QCOMPARE(m->cxPageControl1->tabText(0), QStringLiteral("导航窗口"));
    const auto packs = (*m_server)->requests(QStringLiteral("AA_GetPackData/"));
    // One settings query and thirteen queries for defaults, sent in a fixed order: the settings
    // come first, the unit second. The re-run below sends the settings query alone, which is why
    // it counts 1.
    QCOMPARE(packs.size(), 14);
    QVERIFY(packs[0].body.contains("xt_accountset a"));
    QVERIFY(packs[1].body.contains("aa_unit a"));
    QVERIFY(packs[13].body.contains("fk_flag=1 and useflag=0"));
    const auto info = (*m_server)->requests(QStringLiteral("XT_GetUserInfo/"));
    QCOMPARE(info.size(), 1);
    // The company details are asked for with loginflag 0, and the request names neither an account
    // nor an operator.
    QVERIFY(info[0].body.contains(R"("loginflag":"0")"));
    QVERIFY(!info[0].body.contains("accountid"));
    QVERIFY(!info[0].body.contains("opid"));
    QCOMPARE(s.DefaultUnitName, QStringLiteral("个"));
    QCOMPARE(s.DefaultUnitId, 1);
    QCOMPARE(s.DefaultStoreName, QStringLiteral("主仓库"));
    QCOMPARE(s.DefaultStoreId, 1);
    QCOMPARE(s.DefaultInTypeName, QStringLiteral("采购入库"));
    QCOMPARE(s.DefaultStockTakeTypeName, QStringLiteral("盘点"));
    QCOMPARE(s.DefaultChargeTypeName, QStringLiteral("现金"));
    QCOMPARE(s.DefaultKeeperName, QStringLiteral("系统管理员"));  // the one staff with zg_flag
    QCOMPARE(s.DefaultAccountantName, QString());                  // none: empty
    QCOMPARE(s.DefaultCashierName, s.OperatorName);                // none: the operator

    // A re-run: settings, company details, caption and status; no defaults, no second navigator.
    s.DefaultUnitName = QStringLiteral("旧");
    // Changed behind the window's back, so that the status panel can show the new name only if the
    // re-run refreshes it. RegName is emptied likewise and has to come back from the company
    // details.
    s.AccountName = QStringLiteral("另一账套");
    s.RegName.clear();
    (*m_server)->clearRequests();
    QSignalSpy done(m.get(), &TFrm_Main::reloadFinished);
    // Must be set before StartReloadSettings(), which then takes the short road without defaults
    // and navigator.
    m->ReloadFlag = 1;
    m->StartReloadSettings();
    QVERIFY(done.wait(10000));
    QCOMPARE((*m_server)->requests(QStringLiteral("AA_GetPackData/")).size(), 1);
    QCOMPARE((*m_server)->requests(QStringLiteral("XT_GetUserInfo/")).size(), 1);
    QCOMPARE(s.DefaultUnitName, QStringLiteral("旧"));
    QCOMPARE(s.RegName, QStringLiteral("演示贸易有限公司"));
    QCOMPARE(m->StatusPanels[3]->text(), QStringLiteral("另一账套"));
    QCOMPARE(navigators, 1);
    QVERIFY(m->isEnabled());
    QVERIFY(m->LockTM->isActive());

    // The system dictionary closed: the defaults are read again, ReloadFlag stays.
    done.clear();
    bool seen = false;
    // The answer has to be arranged before the command runs, because the modal dialog holds
    // RunCommand() until it is closed.
    onNextModal<TFrm_AA_BaseList>([](TFrm_AA_BaseList *d) { d->reject(); }, &seen);
    m->RunCommand(QStringLiteral("B_B_BaseList"));
    QVERIFY(seen);
    // The reload may already have finished by the time RunCommand() returns, and wait() alone
    // would miss that signal, so the count is looked at first.
    QVERIFY(done.count() == 1 || done.wait(10000));
    QCOMPARE(s.DefaultUnitName, QStringLiteral("个"));
    QCOMPARE(m->ReloadFlag, 1);
    QCOMPARE(navigators, 1);
}

// A switch setting that is no integer takes its default; the start goes on to its end.
void TestMainReload::badSwitchDoesNotStopStart()
{
    int navigators = 0;
    CountNavigatorOpenings(navigators);
    // Puts a value on the server that cannot be read as a number.
    QVERIFY((*m_server)->exec(1, QStringLiteral("UPDATE xt_accountset SET cfgvalues='x' WHERE cfgkey='printpreview'")));
    SessionSettings &s = Session();
    // Starts at the opposite of the expected result, so the false checked below must have been
    // written by the reload.
    s.PrintPreview = true;
    s.RegName.clear();
    s.DefaultStoreName.clear();
    std::unique_ptr<TFrm_Main> m(openMain());
    // Put back before the window is checked, so that a failed start does not leave the bad value
    // to the tests that follow.
    QVERIFY((*m_server)->exec(1, QStringLiteral("UPDATE xt_accountset SET cfgvalues='1' WHERE cfgkey='printpreview'")));
    QVERIFY(m);
    QVERIFY(!s.PrintPreview);
    QCOMPARE(m->windowTitle(), QStringLiteral("仓库出入库管理系统"));
    QCOMPARE(s.RegName, QStringLiteral("演示贸易有限公司"));
    QCOMPARE(s.DefaultStoreName, QStringLiteral("主仓库"));
    QCOMPARE(navigators, 1);
    QVERIFY(m->LockTM->isActive());
    QVERIFY(m->isEnabled());
}

void TestMainReload::sizeHelpers_data()
{
    QTest::addColumn<QSize>("before");
    QTest::addColumn<QSize>("ensured");
    // Both sides are below the minimum of 835 by 500, so both are raised. The next two rows show
    // that each side is raised on its own: 600 by 700 becomes 835 by 700.
    QTest::newRow("small") << QSize(800, 480) << QSize(835, 500);
    QTest::newRow("narrow") << QSize(600, 700) << QSize(835, 700);
    QTest::newRow("low") << QSize(1000, 300) << QSize(1000, 500);
    // Above the minimum nothing changes; the helper never shrinks a window here.
    QTest::newRow("large") << QSize(900, 600) << QSize(900, 600);
}

void TestMainReload::sizeHelpers()
{
    QFETCH(QSize, before);
    QFETCH(QSize, ensured);
    QWidget w;
    w.resize(before);
    EnsureMinSize(&w);
    QCOMPARE(w.size(), ensured);

    // The helper works from the client size stored in Session(), so no main window has to be open:
    // 1083 by 571 gives a form of 810 by 426.
    Session().MainClientWidth = 1083;
    Session().MainClientHeight = 571;
    QWidget f;
    SizeToMainClient(&f);
    QCOMPARE(f.size(), QSize(810, 426));
}

// 全部最小化 minimises every child but the navigator and ends on the navigator's tab; 全部关闭 closes them.
void TestMainReload::windowMenuLeavesNavigator()
{
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // A plain widget with nothing of the navigator but its caption, which is enough for the menu
    // commands to treat it apart.
    addChild(m.get(), QStringLiteral("导航窗口"));
    addChild(m.get(), QStringLiteral("入库查询"));
    addChild(m.get(), QStringLiteral("出库查询"));
    QCOMPARE(m->cxPageControl1->tabText(m->cxPageControl1->currentIndex()), QStringLiteral("出库查询"));

    m->RunCommand(QStringLiteral("B_C_Qbzxh"));
    // Creation order keeps the indexes equal to the order of the addChild() calls, whichever child
    // is active: 0 is the navigator, 1 and 2 are the query windows.
    const QList<QMdiSubWindow *> list = m->MdiArea->subWindowList(QMdiArea::CreationOrder);
    QCOMPARE(list.size(), 3);
    QVERIFY(!list[0]->isMinimized());
    QVERIFY(list[1]->isMinimized());
    QVERIFY(list[2]->isMinimized());
    QCOMPARE(m->cxPageControl1->tabText(m->cxPageControl1->currentIndex()), QStringLiteral("导航窗口"));
    QCOMPARE(m->MdiArea->activeSubWindow(), list[0]);

    MsgBoxCatcher boxes;
    // Queued before the command, as the question appears while the command is being carried out.
    boxes.queueAnswer(QMessageBox::Yes);
    m->RunCommand(QStringLiteral("B_C_Qbgb"));
    QVERIFY(boxes.waitFor(1));
    // Children and tabs may go away only when later events are handled, so both counts are polled
    // instead of compared once.
    QTRY_COMPARE(m->ChildWindows().size(), 1);
    QCOMPARE(m->ChildWindows().first()->windowTitle(), QStringLiteral("导航窗口"));
    QTRY_COMPARE(m->cxPageControl1->count(), 1);
    QCOMPARE(m->cxPageControl1->tabText(0), QStringLiteral("导航窗口"));
}

void TestMainReload::closeAllAsksFirst()
{
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    addChild(m.get(), QStringLiteral("入库查询"));
    addChild(m.get(), QStringLiteral("出库查询"));
    MsgBoxCatcher boxes;
    // The opposite answer to the one in windowMenuLeavesNavigator(): with No, both children and
    // both tabs must remain.
    boxes.queueAnswer(QMessageBox::No);
    m->RunCommand(QStringLiteral("B_C_Qbgb"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定全部关闭当前子窗口？"));
    // Lets pending events run once, so that a close that was merely posted would show in the
    // counts below.
    QTest::qWait(0);
    QCOMPARE(m->ChildWindows().size(), 2);
    QCOMPARE(m->cxPageControl1->count(), 2);
}

void TestMainReload::navigatorTabCannotClose()
{
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    addChild(m.get(), QStringLiteral("入库查询"));
    addChild(m.get(), QStringLiteral("导航窗口"));
    QCOMPARE(m->cxPageControl1->tabText(m->cxPageControl1->currentIndex()), QStringLiteral("导航窗口"));
    // Sends the signal that a click on the tab's close button would send, so the test needs no
    // button to aim at.
    emit m->cxPageControl1->tabCloseRequested(m->cxPageControl1->currentIndex());
    QTest::qWait(0);
    QCOMPARE(m->ChildWindows().size(), 2);
    QCOMPARE(m->cxPageControl1->count(), 2);
}

void TestMainReload::minimisedComesBackMaximised_data()
{
    QTest::addColumn<bool>("byTab");
    QTest::newRow("command") << false;
    QTest::newRow("tab") << true;
}

// A minimised child brought forward by its command or its tab comes back maximised and active.
void TestMainReload::minimisedComesBackMaximised()
{
    QFETCH(bool, byTab);
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    int created = 0;
    SetCommandWindow(QStringLiteral("B_S_RKCX"), [&](QWidget *, const OpenRequest &) {
        // Must stay at 1: the second run of the command has to find the open window and not build
        // another.
        ++created;
        auto *w = new QWidget;
        w->setWindowTitle(QStringLiteral("入库查询"));
        return w;
    });
    m->RunCommand(QStringLiteral("B_S_RKCX"));
    addChild(m.get(), QStringLiteral("出库查询"));
    QMdiSubWindow *query = m->MdiArea->subWindowList(QMdiArea::CreationOrder).first();
    query->showMinimized();
    // Another child must be in front first. Setting the tab bar to the index it already has would
    // emit no change, and the tab row would then test nothing.
    m->MdiArea->setActiveSubWindow(m->MdiArea->subWindowList(QMdiArea::CreationOrder).last());
    QCOMPARE(m->cxPageControl1->tabText(m->cxPageControl1->currentIndex()), QStringLiteral("出库查询"));
    if (byTab)
        m->cxPageControl1->setCurrentIndex(0);
    else
        m->RunCommand(QStringLiteral("B_S_RKCX"));
    QCOMPARE(created, 1);
    QVERIFY(query->isMaximized());
    QCOMPARE(m->MdiArea->activeSubWindow(), query);
    QCOMPARE(m->cxPageControl1->tabText(m->cxPageControl1->currentIndex()), QStringLiteral("入库查询"));
}

// A copy opens a new document window as the copy; with the window open it is brought forward
// and takes the copy once; a plain command brings it forward with nothing to take.
void TestMainReload::openBillAndCopy()
{
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    BillWindow in, out;
    // Builds one command function per record. The inner lambda's reference is bound to the record
    // itself, in or out, and so remains valid after factory() has returned.
    auto factory = [](BillWindow &b) {
        return [&b](QWidget *, const OpenRequest &request) {
            b.made = request;
            b.window = new FakeBillWindow(b);
            b.window->setWindowTitle(request.caption);
            return b.window;
        };
    };
    SetCommandWindow(QStringLiteral("B_S_RKKD"), factory(in));
    SetCommandWindow(QStringLiteral("B_S_CKKD"), factory(out));

    // The three values are masterId, detailId and billType. Bill type 0 goes to the stock-in
    // window, 1 to the stock-out window.
    m->OpenBillAndCopy(CopySource{11, 12, 0});
    QVERIFY(in.window);
    QCOMPARE(in.window->windowTitle(), QStringLiteral("入库开单"));
    QCOMPARE(in.made.kind, 0);
    QCOMPARE(in.made.copy.masterId, 11);
    QCOMPARE(in.made.copy.detailId, 12);
    QCOMPARE(in.made.copy.billType, 0);
    // A new window gets the copy in the request it is made with; delivering it again through
    // TakeOpenRequest() would copy the document twice.
    QCOMPARE(in.copies.size(), 0);
    m->OpenBillAndCopy(CopySource{21, 21, 1});
    QVERIFY(out.window);
    QCOMPARE(out.made.kind, 1);
    QCOMPARE(out.made.copy.masterId, 21);
    QCOMPARE(out.made.copy.billType, 1);
    QCOMPARE(out.copies.size(), 0);

    // The stock-in window minimised behind the stock-out one.
    m->MdiArea->subWindowList(QMdiArea::CreationOrder).first()->showMinimized();
    m->MdiArea->setActiveSubWindow(m->MdiArea->subWindowList(QMdiArea::CreationOrder).last());
    // The window exists now, so the copy of 13 and 14 arrives through TakeOpenRequest(), while the
    // other window receives nothing.
    m->OpenBillAndCopy(CopySource{13, 14, 0});
    QCOMPARE(in.copies.size(), 1);
    QCOMPARE(in.copies[0].masterId, 13);
    QCOMPARE(in.copies[0].detailId, 14);
    QCOMPARE(in.copies[0].billType, 0);
    QCOMPARE(out.copies.size(), 0);
    QCOMPARE(m->MdiArea->activeSubWindow()->widget(), in.window);
    m->OpenBillAndCopy(CopySource{22, 22, 1});
    QCOMPARE(out.copies.size(), 1);
    QCOMPARE(out.copies[0].masterId, 22);
    QCOMPARE(in.copies.size(), 1);
    // Neither direction, or no document: nothing.
    m->OpenBillAndCopy(CopySource{23, 23, 2});
    // Type 2 matches neither window and a masterId of 0 names no document; the totals at the end
    // show that both calls had no effect.
    m->OpenBillAndCopy(CopySource{0, 0, 0});
    // The command itself brings the window forward and gives it nothing.
    m->RunCommand(QStringLiteral("B_S_RKKD"));
    QCOMPARE(m->MdiArea->activeSubWindow()->widget(), in.window);
    // The two are document 13 in the stock-in window and document 22 in the stock-out window.
    QCOMPARE(in.copies.size() + out.copies.size(), 2);
    QCOMPARE(m->ChildWindows().size(), 2);
}

// The log is shown as it stands in the file: blanks and tabs kept, one paragraph per line.
void TestMainReload::updateLogKeepsItsText()
{
    // Covers what a rich text view would tend to collapse: double blanks, a leading tab, an empty
    // line and a run of blanks.
    const QStringList lines = {QStringLiteral("V4.1  升级内容：  两个空格"), QStringLiteral("\t缩进的一行"),
                               QString(), QStringLiteral("1.  修正    对齐  www.example.com")};
    QFile f(UpdateLogPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written with CR LF and without text mode, so the bytes are the same on each platform. The
    // viewer's text is compared with plain LF, one per paragraph.
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    f.close();
    // The viewer reads the log while it is constructed, so the file can go at once. It is removed
    // before the first comparison, because updateLogShipped() needs it gone even if this test
    // fails.
    TFrm_Clt_UpdateLog w;
    QFile::remove(UpdateLogPath());
    QCOMPARE(w.RichEdit1->toPlainText(), lines.join(QLatin1Char('\n')));
    // An address without its scheme opens as a web address.
    QTextCursor c(w.RichEdit1->document());
    // charFormat() describes the character before the cursor, so the position is one past the
    // first w; without the 1 it would report the blank in front of the address.
    c.setPosition(int(w.RichEdit1->toPlainText().indexOf(QStringLiteral("www."))) + 1);
    QVERIFY(c.charFormat().isAnchor());
    QCOMPARE(c.charFormat().anchorHref(), QStringLiteral("http://www.example.com"));
}

void TestMainReload::updateLogShipped()
{
    // Without a log beside the program the viewer shows the change log that ships with this version.
    QVERIFY(!QFile::exists(UpdateLogPath()));
    QCOMPARE(QFileInfo(UpdateLogPath()).fileName(), QStringLiteral("Quorb_updatelog4.1.txt"));
    TFrm_Clt_UpdateLog w;
    const QString text = w.RichEdit1->toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Orvel出入库管理软件客户端 V4.1 升级日志")));
    QVERIFY(text.contains(QStringLiteral("V4.1(Build2024011701) 正式版发布！")));
    QVERIFY(text.contains(QStringLiteral("2024年01月17日升级内容：")));
    // Its heading is coloured as a heading once shown.
    w.show();
    QTextCursor c(w.RichEdit1->document());
    c.setPosition(int(text.indexOf(QStringLiteral("2024年01月17日升级内容："))) + 1);
    // The colouring is not required to be there when show() returns, so the colour is polled.
    QTRY_COMPARE(c.charFormat().foreground().color(), QColor(255, 0, 0));
}

void TestMainReload::updateLogColours()
{
    // 180 letters and a line break put the heading at position 181, clear of the green stretch
    // near the start. The heading line has 20 characters with its break, so the release line
    // begins at 201.
    QString text = QString(180, QLatin1Char('x')) + QLatin1Char('\n');
    const int headAt = int(text.size());
    text += QStringLiteral("2024年01月17日升级内容：第一项") + QLatin1Char('\n');
    const int relAt = int(text.size());
    text += QStringLiteral("V4.1于2024年1月正式版发布！谢谢") + QLatin1Char('\n');
    QTextDocument doc;
    doc.setPlainText(text);
    ColourUpdateLog(&doc);
    // Gives the format of the character at pos itself; the 1 makes up for charFormat() looking at
    // the character before the cursor.
    auto formatAt = [&](int pos) {
        QTextCursor c(&doc);
        c.setPosition(pos + 1);
        return c.charFormat();
    };
    // The green goes by position, not by wording: character 170 is still plain, 171 is the first
    // green one, and 179 is the last letter of the line.
    QVERIFY(formatAt(170).foreground().color() != QColor(0, 128, 0));
    QCOMPARE(formatAt(171).foreground().color(), QColor(0, 128, 0));
    QCOMPARE(formatAt(179).foreground().color(), QColor(0, 128, 0));
    QCOMPARE(formatAt(headAt).foreground().color(), QColor(255, 0, 0));
    // The red, bold stretch is 13 characters long, offsets 0 to 12, which is 2024年01月17日升级; offset
    // 13, the 内, is no longer red.
    QCOMPARE(formatAt(headAt + 12).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(headAt + 13).foreground().color() != QColor(255, 0, 0));
    QCOMPARE(formatAt(relAt).foreground().color(), QColor(128, 0, 0));
    // The dark red covers offsets 0 to 13, V4.1于2024年1月正式, and stops before the 版 at offset 14.
    QCOMPARE(formatAt(relAt + 13).foreground().color(), QColor(128, 0, 0));
    QVERIFY(formatAt(relAt + 14).foreground().color() != QColor(128, 0, 0));
}

void TestMainReload::webSiteOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://www.example.com/" << true;
    QTest::newRow("https") << "https://www.example.com/" << true;
    QTest::newRow("file") << "file:///bin/sh" << false;
    // The scheme is right, but with a single slash the address has a path and no host, so the
    // scheme alone must not be enough.
    QTest::newRow("no host") << "http:/bin/sh" << false;
    QTest::newRow("empty") << "" << false;
}

// 官方网站 and the About box's link open the vendor's address only when it is a web address.
void TestMainReload::webSiteOpensOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    // Sends these schemes to openUrl(), so no browser starts. The file scheme is caught too, so
    // that a local address opened by mistake would be counted.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    Session().MakerWebBase = address;
    m_opened.clear();
    MsgBoxCatcher boxes;
    {
        std::unique_ptr<TFrm_Main> m(openMain());
        QVERIFY(m);
        m->RunCommand(QStringLiteral("B_M_URL"));
    }
    // The list is not cleared between the three links, so the expected size grows by one with
    // each: 1, 2, 3 for a web address, and 0 throughout for the others.
    QCOMPARE(m_opened.size(), opened ? 1 : 0);
    {
        TFrm_About d;
        d.show();
        QCOMPARE(d.LB_OfficialURL->text(), address);
        QTest::mouseClick(d.LB_OfficialURL, Qt::LeftButton);
        // The click also puts the address on the clipboard, in every row, whether or not the
        // address may be opened.
        QCOMPARE(QApplication::clipboard()->text(), address);
    }
    QCOMPARE(m_opened.size(), opened ? 2 : 0);
    {
        // The web-site link under the login dialog (the connection dialog shares it).
        TFrm_Clt_LoginUser d;
        d.LoginMode = 2;
        d.show();
        // The click needs a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(d.LB_OfficialURL, Qt::LeftButton);
        d.reject();
        // The dialog's background work must have ended before the dialog goes out of scope.
        QVERIFY(waitForWorkers(&d, 10000));
    }
    QCOMPARE(m_opened.size(), opened ? 3 : 0);
    // Without a web base each link says that it needs one.
    QCOMPARE(boxes.count(), address.isEmpty() ? 3 : 0);
    if (address.isEmpty())
        QCOMPARE(boxes.last(), QStringLiteral("未设置厂商网址（系统设置文件 [Web] 节的 MakerWebBase），此功能无法使用！"));
    if (opened)
        QCOMPARE(m_opened.last(), QUrl(address));
    // The handlers and the address are global to the program, so they are taken back for the next
    // row; the handlers also point at this test object.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    Session().MakerWebBase.clear();
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMainReload)
#include "tst_mainreload.moc"
