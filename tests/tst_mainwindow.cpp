/*
 * Exercises the client's main window against a local test server, from login through commands,
 * refusals, locking and changes of operator or account set to exit. The first cases check the
 * command table, ribbon and text helpers without logging in. The later ones log in, open a window
 * through openMain and start commands by name with RunCommand. Dialogs and message boxes are
 * answered by handlers armed beforehand, and results are read from the window, the process-wide
 * Session() and the requests the server recorded. Because Session(), the server and the window
 * factories outlive a case, the order of the slots matters.
 */
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "shell/mainstart.h"
#include "platform/ribbon.h"

#include "core/About.h"
#include "core/Clt_LoginUser.h"
#include "core/Clt_UpdateLog.h"
#include "core/Clt_UserChangePWD.h"
#include "core/loginlists.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"

#include "platform/secrets.h"

#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "core/exitprogram.h"
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QToolButton>

// Qt Test runs the private slots in the order of their declaration, so moving a line here moves
// the case. The helpers below stand in a plain private section, which keeps Qt Test from running
// them as cases.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void commandTableIsConsistent();
    void requestOfCommand_data();
    void requestOfCommand();
    void requestOfCategoryTrees();
    void ribbonBuiltFromTable();
    void refusalTexts();
    void captionAndStatusTexts();

    // Qt Test calls this slot by its name before the first case, wherever it is declared, so the
    // cases listed above also run after it.
    void initTestCase();
    void openAfterLogin();
    void adminOpensEveryEnabledCommand();
    void operatorRefusedOpensNothing();
    void oneWindowPerCaption();
    void changeOfOperatorNeedsOneWindow();
    void exitAsksFirst();
    void lockAndUnlock();
    void changeOfOperatorWithOneWindow();
    void changeOfAccountSet();
    void exitLogsOut();  // last: it ends the message loop

private:
    static void pickFromList(TFrm_Clt_LoginUser *d, TLoginDropBox *box, const QString &search);
    // Hands over a window the caller must delete, or null if loading did not finish in time; the
    // cases put it straight into a unique_ptr.
    TFrm_Main *openMain();
    // Filled in initTestCase and kept until the test object goes, so the cases share one server
    // and its request log. Cases that look at requests call clearRequests first.
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_exeDir;  // the data folder: config.ini and the secret key stay out of the home folder
};

void TestMainWindow::commandTableIsConsistent()
{
    // The name is the key by which FindCommand, RunCommand and the ribbon address a command, so
    // two rows with one name could not be told apart.
    QSet<QString> names;
    for (const CommandDef &d : CommandTable()) {
        QVERIFY2(!names.contains(d.name), qPrintable(d.name));
        names.insert(d.name);
        if (d.right == CommandRight::Code) {
            // A code looks like 0101502: seven characters, the last two being 02 or 03. A row with
            // a code also needs a module name, because the refusal text tells the operator where
            // to have the right added.
            QCOMPARE(d.rightCode.size(), 7);
            QVERIFY(d.rightCode.endsWith(QStringLiteral("02")) || d.rightCode.endsWith(QStringLiteral("03")));
            QVERIFY(!d.refusalModule.isEmpty());
        }
    }
    // Compares the order as well as the names; ribbonBuiltFromTable expects the same eight pages,
    // the first one at index 0.
    QCOMPARE(RibbonPages(), QStringList({QStringLiteral("基础数据"), QStringLiteral("仓库"), QStringLiteral("账款"),
                                         QStringLiteral("统计"), QStringLiteral("办公"), QStringLiteral("工具"),
                                         QStringLiteral("窗口"), QStringLiteral("帮助")}));
    // Of the tools only the backup tests a right.
    for (const CommandDef &d : CommandTable())
        if (d.page == QStringLiteral("工具"))
            QCOMPARE(d.right != CommandRight::None, d.name == QStringLiteral("B_T_Bfsj"));
    // The module named in a refusal is a value of its own and need not match the command's title:
    // B_S_PLDRCKD is tagged 批量导入出库单 in the rows below but refused as 导入出库单.
    QCOMPARE(FindCommand(QStringLiteral("B_B_Input_GoodsInfo"))->refusalModule, QStringLiteral("导入产品资料"));
    QCOMPARE(FindCommand(QStringLiteral("B_S_PLDRCKD"))->refusalModule, QStringLiteral("导入出库单"));
    QCOMPARE(FindCommand(QStringLiteral("B_S_SysSet"))->right, CommandRight::Admin);
}

// Supplies the rows for requestOfCommand. The kind lets commands share one window: in
// oneWindowPerCaption a single factory makes 入库查询 for kind 0 and 出库查询 for kind 1.
void TestMainWindow::requestOfCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("入库开单") << "B_S_RKKD" << 0;
    QTest::newRow("出库开单") << "B_S_CKKD" << 1;
    QTest::newRow("拆装开单") << "B_S_CZKD" << 2;
    QTest::newRow("调拨开单") << "B_S_DBKD" << 3;
    QTest::newRow("盘点开单") << "B_S_PDKD" << 4;
    QTest::newRow("入库查询") << "B_S_RKCX" << 0;
    QTest::newRow("出库查询") << "B_S_CKCX" << 1;
    QTest::newRow("待付款入库单") << "B_Z_DFKRKD" << 0;
    QTest::newRow("待收款出库单") << "B_Z_DSKCKD" << 1;
    // For payments 0 goes with money received and 1 with money paid, while for bills 0 goes with
    // goods in and 1 with goods out. So 待收款出库单 above is 1, yet 收款查询 is 0.
    QTest::newRow("收款查询") << "B_Z_SKCX" << 0;
    QTest::newRow("付款查询") << "B_Z_FKCX" << 1;
    QTest::newRow("入库明细统计") << "B_R_RKMXTJ" << 0;
    QTest::newRow("出库明细统计") << "B_R_CKMXTJ" << 1;
    QTest::newRow("入库汇总统计") << "B_R_RKHZTJ" << 0;
    QTest::newRow("出库汇总统计") << "B_R_CKHZTJ" << 1;
    QTest::newRow("收款明细统计") << "B_R_SKMXTJ" << 0;
    QTest::newRow("付款明细统计") << "B_R_FKMXTJ" << 1;
    QTest::newRow("收款汇总统计") << "B_R_SKHZTJ" << 0;
    QTest::newRow("付款汇总统计") << "B_R_FKHZTJ" << 1;
    // The import rows follow a numbering of their own with gaps, 0, 2, 3 and 5, so a kind can't be
    // worked out from a row's position.
    QTest::newRow("导入产品资料") << "B_B_Input_GoodsInfo" << 0;
    QTest::newRow("导入客户") << "B_B_CustomerInput" << 2;
    QTest::newRow("批量导入入库单") << "B_S_PLDRRKD" << 3;
    QTest::newRow("批量导入出库单") << "B_S_PLDRCKD" << 5;
}

void TestMainWindow::requestOfCommand()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    const CommandDef *d = FindCommand(name);
    // Leaves the case on an unknown name, before the pointer is used below.
    QVERIFY(d);
    // Three different numbers, so that two fields of the copy source filled the wrong way round
    // would show.
    const OpenRequest r = CommandRequest(*d, CopySource{4, 5, 1});
    QCOMPARE(r.caption, d->caption);
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.copy.masterId, 4);
    QCOMPARE(r.copy.detailId, 5);
    QCOMPARE(r.copy.billType, 1);
    // The tree part stays empty for these commands; requestOfCategoryTrees covers the two that
    // fill it.
    QVERIFY(r.tree.table.isEmpty());
    // Without a copy source the request has to say so, which lets a window tell a plain opening
    // from a copy.
    QCOMPARE(CommandRequest(*d).copy.isSet(), false);
}

// The two category trees: their table and key from the row, their caption the command's.
void TestMainWindow::requestOfCategoryTrees()
{
    const OpenRequest customer = CommandRequest(*FindCommand(QStringLiteral("B_B_CustomerType")));
    QCOMPARE(customer.caption, QStringLiteral("客户分类"));
    QCOMPARE(customer.tree.table, QStringLiteral("aa_companytype"));
    QCOMPARE(customer.tree.keyField, QStringLiteral("companytypeid"));
    QCOMPARE(customer.tree.pickMode, 0);
    const OpenRequest goods = CommandRequest(*FindCommand(QStringLiteral("B_B_GoodsType")));
    QCOMPARE(goods.caption, QStringLiteral("产品分类"));
    QCOMPARE(goods.tree.table, QStringLiteral("aa_goodstype"));
    QCOMPARE(goods.tree.keyField, QStringLiteral("goodstypeid"));
    QCOMPARE(goods.tree.pickMode, 0);
    QCOMPARE(FindCommand(QStringLiteral("B_T_Sxdnsj"))->refreshFlag, 3);
    QCOMPARE(FindCommand(QStringLiteral("B_T_Sxst"))->refreshFlag, 0);
    QCOMPARE(FindCommand(QStringLiteral("B_T_Jsq"))->refreshFlag, -1);
}



void TestMainWindow::ribbonBuiltFromTable()
{
    // Comes before the build, so that the buttons made from the table can carry the pictures
    // checked at the end.
    UseClientIcons();
    Ribbon r;
    r.build(CommandRibbonItems(), QStringLiteral("系统"));
    QCOMPARE(r.pageCount(), 8);
    QCOMPARE(r.pageTitle(0), QStringLiteral("基础数据"));
    QVERIFY(r.button(QStringLiteral("B_S_RKKD")));
    QVERIFY(!r.button(QStringLiteral("B_B_Input_GoodsInfo")));  // inside the 导入产品 drop-down
    QVERIFY(r.action(QStringLiteral("B_B_Input_GoodsInfo")));
    // XT_Welcome has no action on the ribbon or in the menu, although a window can be set for it
    // by name, as initTestCase does.
    QVERIFY(!r.action(QStringLiteral("XT_Welcome")));
    QStringList menu;
    // Separators are written as a dash, so the comparison covers the grouping of the menu and not
    // just its texts.
    for (QAction *a : r.applicationMenu()->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(menu, QStringList({QStringLiteral("系统设置"), QStringLiteral("系统日志"), QStringLiteral("-"),
                                QStringLiteral("服务器配置"), QStringLiteral("-"), QStringLiteral("更改登陆密码"),
                                QStringLiteral("更换操作员"), QStringLiteral("离开锁定"), QStringLiteral("更换账套"),
                                QStringLiteral("-"), QStringLiteral("退出系统")}));
    QString fired;
    connect(&r, &Ribbon::triggered, this, [&](const QString &id) { fired = id; });
    // click() emits synchronously, so fired already holds the command's name on the next line.
    r.button(QStringLiteral("B_S_RKCX"))->click();
    QCOMPARE(fired, QStringLiteral("B_S_RKCX"));

    // Every command on the ribbon and in the menu shows a picture of the icon theme.
    for (const CommandDef &d : CommandTable()) {
        // A command without a page is not placed on the ribbon or in the menu and therefore has no
        // action to look at.
        if (d.page.isEmpty())
            continue;
        QAction *a = r.action(d.name);
        // Draws the icon instead of asking isNull() on it, since an icon can be non-null and still
        // yield no picture at a given size.
        QVERIFY2(a && !a->icon().pixmap(32, 32).isNull(), qPrintable(d.name));
    }
    QVERIFY(!r.button(QStringLiteral("B_S_RKKD"))->icon().isNull());
    // The client's own window icon.
    QVERIFY(!QApplication::windowIcon().pixmap(32, 32).isNull());
    // QIcon has no comparison operator; equal cache keys mean that both share the same icon data.
    // ClientWindowIcon must therefore hand out one shared icon and not load a new one per call.
    QCOMPARE(QApplication::windowIcon().cacheKey(), ClientWindowIcon().cacheKey());
}

void TestMainWindow::refusalTexts()
{
    // Uses settings of its own instead of Session(), so the texts are tested without a login and
    // the shared state stays untouched.
    SessionSettings op;
    op.RightName = QStringLiteral("普通操作员");
    // Holding this one code lets B_S_RKCX through, while B_S_CKCX, which needs another, is
    // refused.
    op.RightDetail = QStringLiteral("0101502");
    const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：");
    // An empty text means that the command is allowed.
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_S_RKCX"))), QString());
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_S_CKCX"))),
             head + QStringLiteral("请联系管理员在员工目录->员工资料->出库查询中添加【浏览】权限！"));
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_B_Input_GoodsPic1"))),
             head + QStringLiteral("请联系管理员在员工目录->员工资料->导入产品图文中添加【新增】权限！"));
    // An administrator command has no code that could be granted, so the advice names the
    // administrator right and no module.
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_S_SysLog"))), head + QStringLiteral("增加管理员权限！"));
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_T_Wdsz"))), QString());
    SessionSettings admin;
    // RightDetail stays empty here: the name of the right alone opens every command in the table.
    admin.RightName = QStringLiteral("管理员权限");
    for (const CommandDef &d : CommandTable())
        QCOMPARE(CommandRefusal(admin, d), QString());
}

void TestMainWindow::captionAndStatusTexts()
{
    SessionSettings s;
    // A name of blanks counts as not set and gives the built-in caption. A name with text in it is
    // shown as it stands, with its outer blanks, as the next comparison shows.
    s.SoftName = QStringLiteral("   ");
    QCOMPARE(MainCaption(s), QStringLiteral("Orvel出入库管理软件客户端4.1"));
    s.SoftName = QStringLiteral(" 我的仓库 ");
    QCOMPARE(MainCaption(s), QStringLiteral(" 我的仓库 "));
    s.OperatorName = QStringLiteral("张三");
    s.RightName = QStringLiteral("管理员权限");
    s.AccountName = QStringLiteral("演示账套");
    s.ExeDir = QStringLiteral("/opt/wh");
    // The date and the two calendar texts are passed in, so the result does not depend on the day
    // of the run.
    const QStringList t = StatusPanelTexts(s, QDate(2024, 12, 14), QStringLiteral("星期六"), QStringLiteral("甲辰年(龙) 冬月十四"));
    QCOMPARE(t, QStringList({QStringLiteral("就绪"), QStringLiteral("安装目录：/opt/wh"),
                             QStringLiteral("今天是：2024-12-14 星期六 甲辰年(龙) 冬月十四"), QStringLiteral("演示账套"),
                             QStringLiteral("张三(管理员权限)")}));
    // The widths fit 10, 30, 30, 15 and 15 per cent, rounded down: 136.6 gives 136, 409.8 gives
    // 409 and 204.9 gives 204. They add up to 1362, so four pixels of the 1366 stay unassigned.
    QCOMPARE(StatusPanelWidths(1366), QVector<int>({136, 409, 409, 204, 204}));
}

void TestMainWindow::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    // If this fails Qt Test skips the cases altogether, since a failed initTestCase ends the run.
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    // The shared session gets its address and connected state directly, with no connection dialog;
    // the logins below build on both.
    Session().ServerBaseUrl = m_server->baseUrl();
    Session().Connected = true;
    QVERIFY(m_exeDir.isValid());
    Session().ExeDir = m_exeDir.path();
    SetSecretKeyFilePath(m_exeDir.filePath(QStringLiteral("secret.key")));
    // Has to come before the call below that takes the navigator window out, or the registration
    // could put it back and upset the window counts.
    RegisterShellCommands();
    // These cases count the windows they open themselves; the navigator page is tested on its own.
    SetCommandWindow(QStringLiteral("XT_Welcome"), {});
}

TFrm_Main *TestMainWindow::openMain()
{
    auto *m = new TFrm_Main;
    // Created before show(), so that the end of the first load is not missed.
    QSignalSpy done(m, &TFrm_Main::reloadFinished);
    m->show();
    // wait() reacts to signals that arrive after it starts. This relies on the load finishing
    // later from the event loop; a load that ended inside show() would run into the ten seconds.
    if (!done.wait(10000)) {
        delete m;
        return nullptr;
    }
    return m;
}

void TestMainWindow::openAfterLogin()
{
    // Account set 1 and operator 1, which is where 演示账套 and 系统管理员 in the status bar come from.
    // Operator 2 of the same set is 张三, without administrator rights.
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    // With the name emptied the caption below can't be left over from earlier; it has to come from
    // what was loaded from the server.
    Session().SoftName.clear();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    qInfo("main window opened and loaded after login in %lld ms", qlonglong(clock.elapsed()));
    QCOMPARE(m->windowTitle(), QStringLiteral("仓库出入库管理系统"));
    QCOMPARE(m->StatusPanels[0]->text(), QStringLiteral("就绪"));
    QCOMPARE(m->StatusPanels[3]->text(), QStringLiteral("演示账套"));
    QCOMPARE(m->StatusPanels[4]->text(), QStringLiteral("系统管理员(管理员权限)"));
    QVERIFY(m->LockTM->isActive());
    QVERIFY(m->MailTM->isActive());
    // The test sets none of these three itself, so they show that the company data arrived in the
    // session.
    QCOMPARE(Session().RegName, QStringLiteral("演示贸易有限公司"));
    QCOMPARE(Session().RegZip, QStringLiteral("100000"));
    QCOMPARE(Session().TaxRate, 0.13);
    QCOMPARE(m->isEnabled(), true);
    QCOMPARE(m->dxRibbon1->pageTitle(m->dxRibbon1->currentPage()), QStringLiteral("基础数据"));
    // A command whose window is not there yet stands disabled.
    QAction *a = m->dxRibbon1->action(QStringLiteral("B_S_FCKC"));
    QVERIFY(!a->isEnabled());
    QCOMPARE(a->toolTip(), QStringLiteral("尚未提供"));
}

void TestMainWindow::adminOpensEveryEnabledCommand()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    bool seen = false;
    // Armed before RunCommand, because a modal dialog keeps RunCommand from returning until the
    // handler closes it. The flag then proves that the dialog really appeared.
    onNextModal<TFrm_Clt_UserChangePWD>([&](TFrm_Clt_UserChangePWD *d) {
        QCOMPARE(d->ComboBox1->text(), QStringLiteral("系统管理员"));
        d->reject();
    }, &seen);
    m->RunCommand(QStringLiteral("B_S_EditMyPWD"));
    QVERIFY(seen);
    // Still true from the first dialog; without the reset the second check would prove nothing.
    seen = false;
    Session().ServerActDbVer = 12;  // as the handshake with the test server reports them
    Session().ServerSysDbVer = 5;
    onNextModal<TFrm_About>([&](TFrm_About *d) {
        // The tail in brackets is put together from the two database versions set above: 12 and 5
        // give A12-S5.
        QCOMPARE(d->LB_Ver->text(), QStringLiteral("V4.1(Build2024011701)[A12-S5]"));
        d->reject();
    }, &seen);
    m->RunCommand(QStringLiteral("B_M_About"));
    QVERIFY(seen);
    m->RunCommand(QStringLiteral("B_M_Updatelog"));
    // The update log is a child window and not modal, so RunCommand returns while it is open and
    // no handler is needed.
    QCOMPARE(m->ChildWindows().size(), 1);
    QCOMPARE(m->ChildWindows().first()->windowTitle(), QStringLiteral("升级日志"));
    QCOMPARE(m->cxPageControl1->count(), 1);
    QCOMPARE(m->cxPageControl1->tabText(0), QStringLiteral("升级日志"));
    // The tab's close button closes the window and its tab.
    m->cxPageControl1->tabCloseRequested(0);
    // Polled, as the window and its tab may go only when later events are processed.
    QTRY_COMPARE(m->ChildWindows().size(), 0);
    QTRY_COMPARE(m->cxPageControl1->count(), 0);
}

void TestMainWindow::operatorRefusedOpensNothing()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    QCOMPARE(m->StatusPanels[4]->text(), QStringLiteral("张三(操作员)"));
    int created = 0;
    SetCommandWindow(QStringLiteral("B_B_StaffList"), [&](QWidget *, const OpenRequest &) {
        ++created;
        auto *w = new QWidget;
        w->setWindowTitle(QStringLiteral("员工目录"));
        return w;
    });
    struct Case {
        const char *name;
        QString text;
    };
    const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：");
    const Case cases[] = {
        {"B_B_StaffList", head + QStringLiteral("请联系管理员在员工目录->员工资料->员工目录中添加【浏览】权限！")},
        {"B_S_SysLog", kRefusalAdminOnly},
        {"B_S_SysSet", kRefusalAdminOnly},
    };
    for (const Case &c : cases) {
        // A new catcher for each command, so that waitFor(1) can't be satisfied by the box of the
        // command before.
        MsgBoxCatcher boxes;
        m->RunCommand(QString::fromLatin1(c.name));
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
        QCOMPARE(boxes.last(), c.text);
    }
    QCOMPARE(created, 0);
    QCOMPARE(m->ChildWindows().size(), 0);
    // The factory refers to a local counter and is kept outside this function, so it has to be
    // taken out before the function ends.
    SetCommandWindow(QStringLiteral("B_B_StaffList"), {});
}

void TestMainWindow::oneWindowPerCaption()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    int created = 0;
    // The caption follows the kind in the request, so one factory can serve both query commands.
    SetCommandWindow(QStringLiteral("B_S_RKCX"), [&](QWidget *, const OpenRequest &request) {
        ++created;
        auto *w = new QWidget;
        w->setWindowTitle(request.kind == 0 ? QStringLiteral("入库查询") : QStringLiteral("出库查询"));
        return w;
    });
    // Puts the same factory under a second name. Both copies refer to the same counter, so created
    // adds up the windows of the two commands.
    SetCommandWindow(QStringLiteral("B_S_CKCX"), CommandWindow(QStringLiteral("B_S_RKCX")));
    m->RunCommand(QStringLiteral("B_S_RKCX"));
    m->RunCommand(QStringLiteral("B_S_CKCX"));
    // Two windows in spite of the shared factory, because their captions differ; the caption
    // decides whether a window is already open.
    QCOMPARE(created, 2);
    QCOMPARE(m->cxPageControl1->tabText(1), QStringLiteral("出库查询"));
    // Again: the open window comes forward, no window is made.
    m->RunCommand(QStringLiteral("B_S_RKCX"));
    QCOMPARE(created, 2);
    QCOMPARE(m->cxPageControl1->tabText(m->cxPageControl1->currentIndex()), QStringLiteral("入库查询"));
    QCOMPARE(m->MdiArea->activeSubWindow()->widget()->windowTitle(), QStringLiteral("入库查询"));
    // Picking a tab brings its window forward.
    m->cxPageControl1->setCurrentIndex(1);
    QCOMPARE(m->MdiArea->activeSubWindow()->widget()->windowTitle(), QStringLiteral("出库查询"));
    // A window that closes itself takes its tab along.
    m->ChildWindows().first()->close();
    QTRY_COMPARE(m->cxPageControl1->count(), 1);
    // The tab at index 0 went with its window, so the remaining one moved from index 1 to 0.
    QCOMPARE(m->cxPageControl1->tabText(0), QStringLiteral("出库查询"));
    // Both factories refer to this function's counter and must not stay registered after it.
    SetCommandWindow(QStringLiteral("B_S_RKCX"), {});
    SetCommandWindow(QStringLiteral("B_S_CKCX"), {});
}

void TestMainWindow::changeOfOperatorNeedsOneWindow()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    m->RunCommand(QStringLiteral("B_M_Updatelog"));
    auto *other = new QWidget;
    other->setWindowTitle(QStringLiteral("导航窗口"));
    m->AddChildWindow(other);
    // Two windows are too many even though one of them is the navigator.
    // changeOfOperatorWithOneWindow gets through with a single window that is not the navigator,
    // so the number counts and not the title.
    QCOMPARE(m->ChildWindows().size(), 2);
    for (const char *name : {"B_S_ChangeOP", "B_S_ChangeAct", "B_S_ConCfg"}) {
        MsgBoxCatcher boxes;
        m->RunCommand(QString::fromLatin1(name));
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("请先关闭除【导航窗口】外的所有子窗口！"));
    }
    // A refused change must leave the lock timer running.
    QVERIFY(m->LockTM->isActive());
}

void TestMainWindow::exitAsksFirst()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    MsgBoxCatcher boxes;
    // Queued before the command, so that the answer is ready when the question comes up.
    boxes.queueAnswer(QMessageBox::No);
    m->RunCommand(QStringLiteral("B_B_Close1"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定退出系统？"));
    // After a No the window stays open and the lock timer keeps running.
    QVERIFY(m->isVisible());
    QVERIFY(m->LockTM->isActive());
}

// Drops a box of the login dialog down, searches and picks the first row with Return.
void TestMainWindow::pickFromList(TFrm_Clt_LoginUser *d, TLoginDropBox *box, const QString &search)
{
    // Spies on the list before the key press that opens it, so a quick load is not missed.
    QSignalSpy loaded(d, &TFrm_Clt_LoginUser::listLoaded);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    // Needs a finished load and no other one under way, as a list may be loaded again. A QVERIFY
    // that fails in this helper leaves just the helper; the dialog handler that called it goes on.
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() >= 1 && !d->listLoading(); }, 10000));
    // Forgets the first load, so that the next wait is for the list the search text brings.
    loaded.clear();
    typeText(d->Edit1, search);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() >= 1 && !d->listLoading(); }, 10000));
    QTest::keyClick(d->Edit1, Qt::Key_Return);
    // The list panel closing is the sign that Return took the row.
    QVERIFY(!d->PL_Login->isVisible());
}

// The lock is not refused by open windows; unlocking reloads and turns the timers on again.
void TestMainWindow::lockAndUnlock()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    m->RunCommand(QStringLiteral("B_M_Updatelog"));
    auto *nav = new QWidget;
    nav->setWindowTitle(QStringLiteral("导航窗口"));
    m->AddChildWindow(nav);
    const int windows = int(m->ChildWindows().size());
    // Two open windows would have stopped a change of operator; here they make sure that the lock
    // ignores them.
    QVERIFY(windows >= 2);
    (*m_server)->clearRequests();
    // Created after openMain has seen the first load, so its count covers just the reload after
    // unlocking.
    QSignalSpy reloaded(m.get(), &TFrm_Main::reloadFinished);
    bool seen = false, timersOff = false;
    QString title, user;
    onNextModal<TFrm_Clt_LoginUser>([&](TFrm_Clt_LoginUser *d) {
        // Read while the dialog is up, because the timers run again by the time the command has
        // finished.
        timersOff = !m->LockTM->isActive() && !m->MailTM->isActive();
        title = d->windowTitle();
        user = d->Box_LoginUser->text();
        typeText(d->MaskEdit1, QStringLiteral("123"));
        // Return in the password box submits the dialog, which lets RunCommand go on.
        QTest::keyClick(d->MaskEdit1, Qt::Key_Return);
    }, &seen);
    m->RunCommand(QStringLiteral("B_S_Lock"));
    QVERIFY(seen);
    QVERIFY(timersOff);
    QCOMPARE(title, QStringLiteral("离开锁定"));
    QCOMPARE(user, QStringLiteral("系统管理员"));
    // The reload may already be over here. wait() would then wait for another one, so the count is
    // looked at first.
    QVERIFY(reloaded.count() == 1 || reloaded.wait(10000));
    // Unlocking is a login of its own kind: status 3, with the same operator as old and new.
    QVERIFY((*m_server)->lastRequest(QStringLiteral("XT_LoginUser/")).body.contains(R"("loginstatus":3,"oldopid":1,"newopid":1)"));
    // No logout before a lock.
    for (const auto &r : (*m_server)->requests(QStringLiteral("XT_LoginUser/")))
        QVERIFY(!r.body.contains(R"("loginstatus":"-1")"));
    QCOMPARE(m->ReloadFlag, 1);
    QVERIFY(m->LockTM->isActive());
    QVERIFY(m->MailTM->isActive());
    QCOMPARE(int(m->ChildWindows().size()), windows);
}

// With a single window open the change goes through; the status bar names the new operator.
void TestMainWindow::changeOfOperatorWithOneWindow()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    // Starts from no windows, so that the update log is the single one when the change is asked
    // for.
    for (QWidget *w : m->ChildWindows())
        w->close();
    QTRY_COMPARE(m->ChildWindows().size(), 0);
    m->RunCommand(QStringLiteral("B_M_Updatelog"));
    QCOMPARE(m->ChildWindows().size(), 1);
    QSignalSpy reloaded(m.get(), &TFrm_Main::reloadFinished);
    bool seen = false;
    int mode = 0;
    onNextModal<TFrm_Clt_LoginUser>([&](TFrm_Clt_LoginUser *d) {
        mode = d->LoginMode;
        // The search text finds 张三, who is operator 2 in the checks below.
        pickFromList(d, d->Box_LoginUser, QStringLiteral("张"));
        typeText(d->MaskEdit1, QStringLiteral("456"));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    }, &seen);
    m->RunCommand(QStringLiteral("B_S_ChangeOP"));
    QVERIFY(seen);
    // The login dialog serves several tasks; mode 2 is the change of operator, while the change of
    // account set below expects 4.
    QCOMPARE(mode, 2);
    QVERIFY(reloaded.count() == 1 || reloaded.wait(10000));
    QCOMPARE(Session().OperatorId, 2);
    QCOMPARE(m->StatusPanels[4]->text(), QStringLiteral("张三(操作员)"));
    QCOMPARE(m->ReloadFlag, 1);
    QVERIFY(m->LockTM->isActive());
    // The operator's rights now hold: an administrator command is refused.
    MsgBoxCatcher boxes;
    m->RunCommand(QStringLiteral("B_S_SysSet"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), kRefusalAdminOnly);
}

// A change of account set asks first, logs out, logs in to the other set and reloads its caption.
void TestMainWindow::changeOfAccountSet()
{
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    QCOMPARE(m->windowTitle(), QStringLiteral("仓库出入库管理系统"));
    (*m_server)->clearRequests();
    // One catcher serves both attempts, so the second question is waited for with a count of 2.
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    m->RunCommand(QStringLiteral("B_S_ChangeAct"));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定更换账套？更换前将自动关闭当前账套！"));
    // After a No nothing may have been sent; a logout at this point would end a session the
    // operator wants to keep.
    QCOMPARE((*m_server)->requests(QStringLiteral("XT_LoginUser/")).size(), 0);
    QVERIFY(m->LockTM->isActive());

    // The old account set's defaults do not outlive the change.
    Session().DefaultStoreName = Session().DefaultUnitName = QStringLiteral("旧");
    // The number 99 and the text 旧 differ from what the new set supplies, so the last three checks
    // show that they were replaced.
    Session().DefaultStoreId = 99;
    QSignalSpy reloaded(m.get(), &TFrm_Main::reloadFinished);
    bool seen = false;
    int mode = 0;
    onNextModal<TFrm_Clt_LoginUser>([&](TFrm_Clt_LoginUser *d) {
        mode = d->LoginMode;
        // In this mode the account set is picked as well as the operator, the set first.
        pickFromList(d, d->Box_LoginAct, QStringLiteral("测试"));
        pickFromList(d, d->Box_LoginUser, QStringLiteral("系统"));
        typeText(d->MaskEdit1, QStringLiteral("123"));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    }, &seen);
    boxes.queueAnswer(QMessageBox::Yes);
    m->RunCommand(QStringLiteral("B_S_ChangeAct"));
    QVERIFY(boxes.waitFor(2));
    // Polled, unlike in the other dialog cases: the logout goes to the server first, so the dialog
    // may appear after RunCommand has returned.
    QTRY_VERIFY_WITH_TIMEOUT(seen, 10000);
    QCOMPARE(mode, 4);
    QVERIFY(reloaded.count() == 1 || reloaded.wait(10000));
    const auto sent = (*m_server)->requests(QStringLiteral("XT_LoginUser/"));
    QVERIFY(sent.size() >= 2);
    // The order counts: the old set is logged out in the first request, and the login to the new
    // one follows.
    QVERIFY(sent.first().body.contains(R"("loginstatus":"-1")"));
    QCOMPARE(Session().AccountId, 2);
    QCOMPARE(m->StatusPanels[3]->text(), QStringLiteral("测试账套"));
    QCOMPARE(m->windowTitle(), QStringLiteral("测试仓库管理"));
    QCOMPARE(Session().DefaultStoreName, QStringLiteral("主仓库"));
    QCOMPARE(Session().DefaultUnitName, QStringLiteral("个"));
    QCOMPARE(Session().DefaultStoreId, 1);
}

// Yes to the exit question: the session is logged out and the Tmp folder removed.
void TestMainWindow::exitLogsOut()
{
    QTemporaryDir dir;
    // A subfolder with a file in it, so the removal has to work on a folder that isn't empty.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Tmp/sub")));
    QFile f(dir.filePath(QStringLiteral("Tmp/sub/a.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Points the session to a folder of this case's own, so that the exit clears the Tmp made
    // here. The path is not set back, one more reason to keep the case last.
    Session().ExeDir = dir.path();
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    std::unique_ptr<TFrm_Main> m(openMain());
    QVERIFY(m);
    (*m_server)->clearRequests();
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    m->RunCommand(QStringLiteral("B_B_Close1"));
    QVERIFY(boxes.waitFor(1));
    // Off as soon as the question is answered, so that no lock dialog can come up during the exit.
    QVERIFY(!m->LockTM->isActive());
    // Polled with processEvents: no event loop runs that the exit would end early.
    QTRY_VERIFY_WITH_TIMEOUT(!ExitProgramRunning(), 10000);
    const auto sent = (*m_server)->requests(QStringLiteral("XT_LoginUser/"));
    // The session must be logged out once and not a second time.
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().body.contains(R"("loginstatus":"-1")"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Tmp"))));
    QVERIFY(!m->LockTM->isActive());
}

// Creates a QApplication, which widgets need. The moc file is included below because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
