/*
 * Runs the client's main window: ribbon commands arrive by name, pass the right test and then end
 * in a built-in branch, a registered action or a window made by a factory. MDI children and tabs
 * are separate widgets tied together by caption text alone, so each side looks the other up by
 * title whenever one is activated or closed. Settings and default dictionary values are read on a
 * worker and applied to the shared session on the GUI thread, behind a wait window. ReloadFlag 0
 * marks the first load, which also opens the navigator; relogin and the settings dialog set it to
 * 1 before they reload. The lock and mail timers stop around closing, relogin and imports, and
 * start again once status information is shown.
 */
#include "Main.h"

#include "commandtable.h"
#include "mainstart.h"
#include "maintools.h"

#include "core/Clt_ConCfg.h"
#include "core/Clt_LoginUser.h"
#include "core/PC_UpdateVer.h"
#include "core/WaitLoading1.h"
#include "core/exitprogram.h"
#include "core/loginlists.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/ribbon.h"
#include "platform/screenplace.h"
#include "platform/worker.h"
#include "platform/clicklabel.h"
#include "core/clientidentity.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

// Set by the constructor and cleared by the destructor. Free functions such as CloseOrActivateTab
// go through it and must expect null.
TFrm_Main *Frm_Main = nullptr;

namespace {

// The navigator is recognised by this title and nothing else: closing all, minimising all, the
// tab's close button and the close filter compare captions with it. Its window must carry exactly
// this text.
const QString kNavigatorCaption = QStringLiteral("导航窗口");

HttpClientPtr makeClient()
{
    return std::make_shared<HttpClient>();  // 5 s connect, 30 s response, the protocol headers
}

// No is the default button, so Enter pressed without a choice, or Esc, gives false and the
// caller's action does not happen.
bool askYesNo(QWidget *parent, const QString &text)
{
    return QMessageBox::question(parent, Tr(QStringLiteral("询问")), Tr(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// The inner widget's title comes first because tabs are named after it in AddChildWindow. The
// frame's own title serves when the frame has no widget, and a null frame gives an empty string.
QString captionOf(QMdiSubWindow *sw)
{
    if (!sw)
        return QString();
    if (QWidget *w = sw->widget())
        return w->windowTitle();
    return sw->windowTitle();
}

// Brings a child forward: a minimised one is maximised, another is shown with painting held.
void bringForward(QMdiArea *area, QMdiSubWindow *sw)
{
    if (sw->isMinimized()) {
        sw->showMaximized();
    } else {
        // Painting is held so that showing and activating the child appear as one repaint. Updates
        // must be switched on again afterwards, or the area stays frozen.
        area->viewport()->setUpdatesEnabled(false);
        sw->show();
        area->setActiveSubWindow(sw);
        area->viewport()->setUpdatesEnabled(true);
    }
}

}  // namespace

TFrm_Main::TFrm_Main(QWidget *parent) : QMainWindow(parent)
{
    Frm_Main = this;
    NHP_User = makeClient();
    NHP_Refresh = makeClient();
    NHP_BackFile = makeClient();
    NHP_SysSet = makeClient();
    NHP_DefaultData = makeClient();
    // Creates LockTM and the ribbon, so it has to run before the timer is connected below and
    // before commands can arrive.
    buildUi();
    connect(LockTM, &QTimer::timeout, this, &TFrm_Main::LockTMTimer);
    InstallIdleWatch();
    LoadToolSettings(LocalPath(Session().ExeDir, QStringLiteral("config.ini")));
    // The stored function captures this, which is why the destructor has to take it back.
    SetCommandDispatcher([this](const QString &name) { RunCommand(name); });
}

TFrm_Main::~TFrm_Main()
{
    // The MDI area and the tab strip signal while their children go: not into a half-destroyed window.
    disconnect(MdiArea, nullptr, this, nullptr);
    disconnect(cxPageControl1, nullptr, this, nullptr);
    // Pointer and dispatcher are released together, and just when this window is still the
    // registered one; if a later window has replaced it, that registration stays.
    if (Frm_Main == this) {
        Frm_Main = nullptr;
        SetCommandDispatcher({});
    }
}

void TFrm_Main::buildUi()
{
    setObjectName(QStringLiteral("Frm_Main"));
    UseClientIcons();
    setWindowIcon(ClientWindowIcon());
    resize(1081, 569);
    CenterOnScreen(this);  // where it goes when the operator restores it
    setWindowState(windowState() | Qt::WindowMaximized);

    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    dxRibbon1 = new Ribbon(central);
    dxRibbon1->setApplicationButtonText(QStringLiteral("系统"));
    dxRibbon1->build(CommandRibbonItems(), QStringLiteral("系统"));
    dxRibbon1->setCurrentPage(0);
    connect(dxRibbon1, &Ribbon::triggered, this, &TFrm_Main::RunCommand);
    v->addWidget(dxRibbon1);

    MdiArea = new QMdiArea(central);
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(MdiArea, &QMdiArea::subWindowActivated, this, &TFrm_Main::subWindowActivated);
    v->addWidget(MdiArea, 1);

    cxPageControl1 = new QTabBar(central);
    cxPageControl1->setShape(QTabBar::RoundedSouth);
    cxPageControl1->setTabsClosable(true);
    cxPageControl1->setExpanding(false);
    cxPageControl1->setDrawBase(false);
    cxPageControl1->setFixedHeight(20);
    // Selecting a tab brings its window forward, and activating a window selects its tab. The
    // circle ends because neither side signals when its target is already current.
    connect(cxPageControl1, &QTabBar::currentChanged, this, &TFrm_Main::tabChanged);
    connect(cxPageControl1, &QTabBar::tabCloseRequested, this, &TFrm_Main::tabCloseRequested);
    v->addWidget(cxPageControl1);
    setCentralWidget(central);

    for (int i = 0; i < 5; ++i) {
        StatusPanels[i] = new QLabel(this);
        StatusPanels[i]->setCursor(Qt::PointingHandCursor);
        statusBar()->addWidget(StatusPanels[i]);
    }
    StatusPanels[0]->setText(QStringLiteral("就绪"));
    // Clicks on this panel reach eventFilter, which turns them into the command B_T_Azml.
    StatusPanels[1]->installEventFilter(this);

    // Both timers are created stopped. They start with SetTimersOn(true), which ShowStatusInfo
    // calls after the settings have been read.
    LockTM = new QTimer(this);
    LockTM->setInterval(10000);
    MailTM = new QTimer(this);
    MailTM->setInterval(30000);

    // Needs the finished ribbon, since it looks up an action there for each command.
    UpdateCommandStates();
}

// The commands runCommand carries out itself, without a registered action or window factory. The
// list has to match its branches: a name left out here would be disabled on the ribbon although
// the branch exists.
bool TFrm_Main::builtIn(const QString &name) const
{
    static const QStringList names = {
        QStringLiteral("B_B_Close1"),   QStringLiteral("B_S_Close2"),    QStringLiteral("B_C_Cd"),
        QStringLiteral("B_C_Pp"),       QStringLiteral("B_C_Pltb"),      QStringLiteral("B_C_Qbgb"),
        QStringLiteral("B_C_Qbzxh"),    QStringLiteral("B_S_ConCfg"),    QStringLiteral("B_S_ChangeAct"),
        QStringLiteral("B_S_ChangeOP"), QStringLiteral("B_S_Lock"),      QStringLiteral("B_M_Zswj"),
        QStringLiteral("B_M_URL"),
    };
    return names.contains(name);
}

void TFrm_Main::UpdateCommandStates()
{
    for (const CommandDef &d : CommandTable()) {
        QAction *a = dxRibbon1->action(d.name);
        // A command table row without a ribbon action has nothing to enable.
        if (!a)
            continue;
        const bool available = builtIn(d.name) || CommandProvided(d.name);
        a->setEnabled(available);
        a->setToolTip(available ? d.caption : QString::fromUtf16(kNotProvidedText));
    }
}

QList<QWidget *> TFrm_Main::ChildWindows() const
{
    QList<QWidget *> out;
    for (QMdiSubWindow *sw : MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (sw->widget())
            out.append(sw->widget());
    return out;
}

// Returns true if either a tab or a window matched; runWindowCommand relies on this to keep one
// window per caption. With duplicate captions the first match in each list wins.
bool TFrm_Main::FindChildWindow(const QString &caption)
{
    bool found = false;
    // The navigator is looked up as a window alone, so a tab is no proof that it is open. Its tab
    // follows through the activation signal.
    if (caption != kNavigatorCaption) {
        for (int i = 0; i < cxPageControl1->count(); ++i) {
            if (cxPageControl1->tabText(i) == caption) {
                cxPageControl1->setCurrentIndex(i);
                found = true;
                break;
            }
        }
    }
    for (QMdiSubWindow *sw : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (captionOf(sw) == caption) {
            bringForward(MdiArea, sw);
            found = true;
            break;
        }
    }
    return found;
}

void TFrm_Main::AddChildTab()
{
    if (QMdiSubWindow *sw = MdiArea->activeSubWindow())
        addTabFor(captionOf(sw));
}

// Selecting the tab runs tabChanged, which looks for a window of this caption, so the window
// should already be in the area.
void TFrm_Main::addTabFor(const QString &caption)
{
    LastTab = caption;
    const int i = cxPageControl1->addTab(LastTab);
    cxPageControl1->setCurrentIndex(i);
    // Called directly because setCurrentIndex sends no signal for a tab that is already current.
    // That is the case for the first tab, which addTab selects itself.
    updateTabButtons();
}

QMdiSubWindow *TFrm_Main::AddChildWindow(QWidget *w)
{
    w->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *sw = MdiArea->addSubWindow(w);
    sw->setAttribute(Qt::WA_DeleteOnClose);
    // Kept by value because the widget may be gone when destroyed fires. The title must be final
    // before this call: the tab keeps this text, and a window renamed later no longer matches it.
    const QString caption = w->windowTitle();
    // The child's tab goes with it, whether the frame or the widget closes first.
    connect(sw, &QObject::destroyed, this, [caption] { CloseOrActivateTab(false, caption); });
    connect(w, &QObject::destroyed, sw, [sw] { sw->close(); });
    sw->show();
    MdiArea->setActiveSubWindow(sw);
    // The new window's own tab: while the main window is disabled (a reload behind the wait
    // window) the area has no active child.
    addTabFor(caption);
    return sw;
}

void TFrm_Main::subWindowActivated(QMdiSubWindow *sw)
{
    // Null means that no child is active; the tab strip then keeps its selection.
    if (sw)
        CloseOrActivateTab(true, captionOf(sw));
}

// Just the current tab shows its close button. Both sides are tried because the widget style
// decides where the button sits.
void TFrm_Main::updateTabButtons()
{
    const int cur = cxPageControl1->currentIndex();
    for (int i = 0; i < cxPageControl1->count(); ++i) {
        for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
            if (QWidget *b = cxPageControl1->tabButton(i, side))
                b->setVisible(i == cur);
    }
}

void TFrm_Main::tabChanged(int index)
{
    updateTabButtons();
    // The index is -1 once the last tab has been removed.
    if (index < 0)
        return;
    const QString caption = cxPageControl1->tabText(index);
    for (QMdiSubWindow *sw : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (captionOf(sw) == caption) {
            // Without this test, a tab selected by the window's own activation would bring the
            // same window forward a second time.
            if (MdiArea->activeSubWindow() != sw)
                bringForward(MdiArea, sw);
            break;
        }
    }
}

// The index can be ignored because the visible close button belongs to the current tab, whose
// window is the active child. The tab is not removed here: it goes when the frame is destroyed, so
// a child that refuses to close keeps it.
void TFrm_Main::tabCloseRequested(int)
{
    QMdiSubWindow *sw = MdiArea->activeSubWindow();
    if (sw && captionOf(sw) != kNavigatorCaption)
        sw->close();
}

void TFrm_Main::SetTimersOn(bool on)
{
    if (on) {
        LockTM->start();
        MailTM->start();
    } else {
        LockTM->stop();
        MailTM->stop();
    }
}

void TFrm_Main::RunCommand(const QString &name)
{
    runCommand(name, CopySource());
}

// The order matters: an unknown name ends silently, then the right test comes before any branch,
// so built-in commands are covered by it too. Registered actions and windows come last.
void TFrm_Main::runCommand(const QString &name, const CopySource &copy)
{
    const CommandDef *def = FindCommand(name);
    if (!def)
        return;
    const QString refusal = CommandRefusal(Session(), *def);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    if (name == QStringLiteral("B_B_Close1") || name == QStringLiteral("B_S_Close2")) {
        close();
        return;
    }
    if (name.startsWith(QStringLiteral("B_C_"))) {
        windowCommand(name);
        return;
    }
    if (name == QStringLiteral("B_S_ConCfg") || name == QStringLiteral("B_S_ChangeAct")
        || name == QStringLiteral("B_S_ChangeOP") || name == QStringLiteral("B_S_Lock")) {
        runRelogin(name);
        return;
    }
    if (name == QStringLiteral("B_M_Zswj")) {
        OpenHelp();
        return;
    }
    if (name == QStringLiteral("B_M_URL")) {
        if (WebBaseConfigured())
            OpenWebAddress(QUrl(Session().MakerWebBase));  // only web addresses
        return;
    }
    // A negative flag leaves the earlier RefreshFlag in place. It is set before the action or
    // window starts, so that code run by the command finds the new value.
    if (def->refreshFlag >= 0)
        RefreshFlag = def->refreshFlag;
    if (def->shape == CommandShape::Action) {
        if (CommandAction action = CommandActionOf(name))
            action(this, *def);
        return;
    }
    runWindowCommand(*def, copy);
}

// MDI commands open one window per caption and return at once; the other shapes run as a modal
// dialog, and their follow-up work waits until it has closed.
void TFrm_Main::runWindowCommand(const CommandDef &def, const CopySource &copy)
{
    CommandWindowFactory factory = CommandWindow(def.name);
    if (!factory)
        return;
    const OpenRequest request = CommandRequest(def, copy);
    if (def.shape == CommandShape::Mdi) {
        if (FindChildWindow(def.caption)) {
            // The open window takes a copy; a plain command only brings it forward.
            if (copy.isSet())
                for (QMdiSubWindow *sw : MdiArea->subWindowList())
                    if (captionOf(sw) == def.caption)
                        if (auto *taker = dynamic_cast<OpenRequestTaker *>(sw->widget()))
                            taker->TakeOpenRequest(request);
            return;
        }
        if (QWidget *w = factory(this, request))
            AddChildWindow(w);
        return;
    }
    // Set before the factory runs, so the window can already see it while it is being built.
    if (def.name == QStringLiteral("B_M_Update"))
        Session().UpgradeMode = 1;
    const bool import = def.shape == CommandShape::Import;
    if (import)
        SetTimersOn(false);
    QWidget *w = factory(this, request);
    int result = QDialog::Rejected;
    if (auto *dlg = qobject_cast<QDialog *>(w)) {
        // With this attribute on, exec would delete the dialog itself and the delete below would
        // hit freed memory.
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        result = dlg->exec();
    }
    delete w;
    // Also reached when the factory returned no widget, so the timers never stay stopped after an
    // import command.
    if (import)
        SetTimersOn(true);
    // The dictionary window causes a reload whatever its result, the settings dialog after
    // Accepted alone. ReloadFlag 1 keeps that reload from counting as the first one, which would
    // open the navigator.
    if (def.name == QStringLiteral("B_B_BaseList")) {
        ReloadDefaultData();
    } else if (def.name == QStringLiteral("B_S_SysSet") && result == QDialog::Accepted) {
        ReloadFlag = 1;
        StartReloadSettings();
    }
}

void TFrm_Main::windowCommand(const QString &name)
{
    if (name == QStringLiteral("B_C_Cd")) {
        MdiArea->cascadeSubWindows();
    } else if (name == QStringLiteral("B_C_Pp")) {
        MdiArea->tileSubWindows();
    } else if (name == QStringLiteral("B_C_Pltb")) {
        // Minimised children line up along the bottom of the area.
        int x = 0;
        const QRect area = MdiArea->viewport()->rect();
        for (QMdiSubWindow *sw : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
            if (!sw->isMinimized())
                continue;
            const QSize s = sw->size();
            // The children are placed left to right with their lower edges on the area's bottom.
            // In an area 600 high, two frames of 160 x 30 go to (0, 570) and (160, 570).
            sw->move(x, area.height() - s.height());
            x += s.width();
        }
    } else if (name == QStringLiteral("B_C_Qbgb")) {
        if (!askYesNo(this, QStringLiteral("是否确定全部关闭当前子窗口？")))
            return;
        // The list is a snapshot, so children leaving the area do not disturb the loop, which goes
        // from newest to oldest. A child may refuse its close and then stays open.
        const QList<QMdiSubWindow *> list = MdiArea->subWindowList(QMdiArea::CreationOrder);
        for (int i = int(list.size()) - 1; i >= 0; --i)
            if (captionOf(list[i]) != kNavigatorCaption)
                list[i]->close();
    } else if (name == QStringLiteral("B_C_Qbzxh")) {
        const QList<QMdiSubWindow *> list = MdiArea->subWindowList(QMdiArea::CreationOrder);
        for (int i = int(list.size()) - 1; i >= 0; --i)
            if (!list[i]->isMinimized() && captionOf(list[i]) != kNavigatorCaption)
                list[i]->showMinimized();
        // Selecting the navigator's tab brings its window forward through tabChanged, so it stays
        // in view above the minimised children.
        for (int i = 0; i < cxPageControl1->count(); ++i)
            if (cxPageControl1->tabText(i) == kNavigatorCaption)
                cxPageControl1->setCurrentIndex(i);
    }
}

void TFrm_Main::runRelogin(const QString &name)
{
    // One remaining child is taken to be the navigator, so two or more block the change. Locking
    // is exempt and leaves the open windows alone.
    if (name != QStringLiteral("B_S_Lock") && MdiArea->subWindowList().size() >= 2) {
        ShowInfo(QStringLiteral("请先关闭除【导航窗口】外的所有子窗口！"));
        return;
    }
    if (name == QStringLiteral("B_S_ConCfg")
        && !askYesNo(this, QStringLiteral("是否确定更改服务器配置？更换前将自动关闭当前账套！")))
        return;
    if (name == QStringLiteral("B_S_ChangeAct")
        && !askYesNo(this, QStringLiteral("是否确定更换账套？更换前将自动关闭当前账套！")))
        return;
    // Stopped after the questions, so a refused change leaves the timers running. The reload after
    // a successful login starts them again through ShowStatusInfo.
    SetTimersOn(false);
    if (name == QStringLiteral("B_S_ConCfg") || name == QStringLiteral("B_S_ChangeAct")) {
        // The logout runs on a worker behind the wait window; the dialogs follow on the GUI thread.
        HttpClientPtr http = NHP_User;
        // The worker may outlast the window: the QPointer turns null when the window is destroyed,
        // and the shared client pointer keeps the client alive for the request.
        QPointer<TFrm_Main> self(this);
        ShowWait(this, true, Session().WaitLoadText);
        startWorker(this, [http, self, name] {
            PostLogout(*http);
            onMain(self, [name](TFrm_Main *m) {
                ShowWait(m, false, QString());
                m->continueRelogin(name);
            });
        });
        return;
    }
    // Changing the operator and locking go straight to the login dialog, with no logout request
    // before it.
    continueRelogin(name);
}

void TFrm_Main::continueRelogin(const QString &name)
{
    if (name == QStringLiteral("B_S_ConCfg")) {
        TFrm_Clt_ConCfg dlg(this);
        dlg.ConCfgMode = 1;
        dlg.exec();
        // Without a connection from the configuration dialog there is no server to log in to.
        if (!Session().Connected)
            return;
    }
    // The flag is copied out so that the login dialog is destroyed at the end of the block, before
    // the program exits or a reload begins.
    bool exitRequested = false;
    {
        TFrm_Clt_LoginUser dlg(nullptr);
        // Mode 2 stands for B_S_ChangeOP and 3 for B_S_Lock; both B_S_ConCfg and B_S_ChangeAct
        // give 4.
        dlg.LoginMode = name == QStringLiteral("B_S_ChangeOP") ? 2 : name == QStringLiteral("B_S_Lock") ? 3 : 4;
        dlg.exec();
        exitRequested = dlg.ExitProgramRequested;
    }
    if (exitRequested) {
        ExitProgram(this);
        return;
    }
    if (Session().LoggedIn) {
        ReloadFlag = 1;
        // Another account set or server: its own default dictionary values, not the old ones.
        m_readDefaults = name == QStringLiteral("B_S_ConCfg") || name == QStringLiteral("B_S_ChangeAct");
        StartReloadSettings();
    }
}

// Goes through runCommand, so the operator's right to the target command is tested as it is from
// the ribbon. A billType other than 0 or 1 opens nothing.
void TFrm_Main::OpenBillAndCopy(const CopySource &copy)
{
    if (!copy.isSet())
        return;
    if (copy.billType == 0)
        runCommand(QStringLiteral("B_S_RKKD"), copy);
    else if (copy.billType == 1)
        runCommand(QStringLiteral("B_S_CKKD"), copy);
}

void TFrm_Main::StartReloadSettings()
{
    m_reloadRunning = true;
    const bool first = ReloadFlag == 0;
    // std::exchange uses the request up, so a later reload does not read the defaults again unless
    // a relogin asks for it.
    const bool readDefaults = first || std::exchange(m_readDefaults, false);
    HttpClientPtr sys = NHP_SysSet, defaults = NHP_DefaultData;
    QPointer<TFrm_Main> self(this);
    ShowWait(this, true, Session().WaitLoadText);
    startWorker(this, [sys, defaults, self, first, readDefaults] {
        try {
            const SystemSettingsRead read = ReadSystemSettings(*sys);
            // The session and widgets are touched on the GUI thread only. The function takes read
            // by reference, so onMain must not return before it has run.
            onMain(self, [&](TFrm_Main *m) {
                ApplySystemSettingsRead(Session(), read);
                m->ShowStatusInfo();
            });
            if (readDefaults) {
                const DefaultDataRead d = ReadDefaultData(*defaults);
                onMain(self, [&](TFrm_Main *m) {
                    ApplyDefaultData(Session(), d);
                    // Opened after the default values are in the session, so the navigator starts
                    // with them.
                    if (first)
                        m->OpenNavigator();
                });
            }
        } catch (...) {
        }
        // Outside the try block on purpose: when a read throws, the steps after it are skipped,
        // but the wait window still has to go, the running flag has to clear and reloadFinished
        // has to be sent.
        onMain(self, [](TFrm_Main *m) {
            ShowWait(m, false, QString());
            m->m_reloadRunning = false;
            emit m->reloadFinished();
        });
    });
}

// Reads the dictionary values alone and leaves ReloadFlag and the navigator untouched. The closing
// step follows a failed read too, so the wait window does not stay up.
void TFrm_Main::ReloadDefaultData()
{
    HttpClientPtr http = NHP_DefaultData;
    QPointer<TFrm_Main> self(this);
    m_reloadRunning = true;
    ShowWait(this, true, Session().WaitLoadText);
    startWorker(this, [http, self] {
        DefaultDataRead d;
        try {
            d = ReadDefaultData(*http);
        } catch (...) {
        }
        onMain(self, [&](TFrm_Main *m) {
            ApplyDefaultData(Session(), d);
            ShowWait(m, false, QString());
            m->m_reloadRunning = false;
            emit m->reloadFinished();
        });
    });
}

void TFrm_Main::ShowStatusInfo()
{
    const SessionSettings &s = Session();
    setWindowTitle(MainCaption(s));
    // Taken once, so that the date and the weekday in the panels agree even around midnight.
    const QDate today = QDate::currentDate();
    const QStringList texts = StatusPanelTexts(s, today, WeekdayTextOf(today), LunarTextOfToday());
    // Panel 0 keeps the text set in buildUi. The list must hold at least five entries, with entry
    // 0 unused.
    for (int i = 1; i < 5; ++i)
        StatusPanels[i]->setText(texts[i]);
    SetTimersOn(true);
}

void TFrm_Main::OpenNavigator()
{
    // An open navigator is brought forward instead of being created twice.
    if (FindChildWindow(kNavigatorCaption))
        return;
    const CommandDef *def = FindCommand(QStringLiteral("XT_Welcome"));
    CommandWindowFactory factory = CommandWindow(QStringLiteral("XT_Welcome"));
    if (!def || !factory)
        return;
    if (QWidget *w = factory(this, CommandRequest(*def))) {
        QMdiSubWindow *sw = AddChildWindow(w);
        // The navigator stays: no close box, and a close of its frame (Ctrl+F4, system menu) is refused.
        sw->setWindowFlags(sw->windowFlags() & ~Qt::WindowCloseButtonHint);
        sw->installEventFilter(this);
        sw->showMaximized();
    }
}

void TFrm_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events come again when the window is hidden and shown, but the first load must run
    // once.
    if (!m_shown) {
        m_shown = true;
        StartReloadSettings();
    }
}

// The resize in buildUi comes before the status panels exist; Qt holds the event of a hidden
// widget back until it is shown, so the panels are there by the time this runs.
void TFrm_Main::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))  // a small screen keeps it maximised
        EnsureMinSize(this);
    const QVector<int> widths = StatusPanelWidths(frameGeometry().width());
    for (int i = 0; i < 5; ++i)
        StatusPanels[i]->setFixedWidth(widths[i]);
    // SizeToMainClient reads these values, so child forms follow the current size of the main
    // window.
    Session().MainClientWidth = width();
    Session().MainClientHeight = height();
}

void TFrm_Main::FormClose()
{
    // The timers rest while the question is open, so the idle lock cannot come up behind it.
    // Answering no starts them again.
    SetTimersOn(false);
    if (UpgraderWaiting()) {  // a downloaded upgrader waits: no question
        ExitProgram(this);
        return;
    }
    if (askYesNo(this, QStringLiteral("是否确定退出系统？")))
        ExitProgram(this);
    else
        SetTimersOn(true);
}

void TFrm_Main::closeEvent(QCloseEvent *event)
{
    // The event is refused in every case, because leaving goes through ExitProgram. While that is
    // already running, a further close event does not ask again.
    event->ignore();
    if (!ExitProgramRunning())
        FormClose();
}

// Watches two kinds of object: the navigator's frame, whose close is refused, and status panel 1,
// whose mouse release is used up here even when no action is registered.
bool TFrm_Main::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        auto *sw = qobject_cast<QMdiSubWindow *>(watched);
        if (sw && sw->widget() && captionOf(sw) == kNavigatorCaption) {
            event->ignore();
            return true;
        }
    }
    if (watched == StatusPanels[1] && event->type() == QEvent::MouseButtonRelease) {
        if (CommandActionOf(QStringLiteral("B_T_Azml")))
            RunCommand(QStringLiteral("B_T_Azml"));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CloseOrActivateTab(bool activate, const QString &caption)
{
    // While the main window is being destroyed, its children still report their end here. The
    // destructor has cleared the pointer by then, so the dying tab strip is left alone.
    if (!Frm_Main)
        return;
    QTabBar *tabs = Frm_Main->cxPageControl1;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) != caption)
            continue;
        if (activate)
            tabs->setCurrentIndex(i);
        else
            tabs->removeTab(i);
        // One call handles one tab: if two windows share a caption, closing one leaves the other
        // tab in place. The return also ends the loop before it goes on over a strip that has just
        // lost a tab.
        return;
    }
}

void EnsureMinSize(QWidget *form)
{
    if (!form)
        return;
    // Each side grows on its own and a larger one is kept: 800 x 400 becomes 835 x 400 here and
    // 835 x 500 below.
    if (form->width() < 835)
        form->resize(835, form->height());
    if (form->height() < 500)
        form->resize(form->width(), 500);
}

void SizeToMainClient(QWidget *form)
{
    if (!form)
        return;
    // Dividing first drops the remainder: a width of 1083 gives 270 * 3 = 810, where multiplying
    // first would give 812.
    form->resize((Session().MainClientWidth / 4) * 3, (Session().MainClientHeight / 4) * 3);
}
