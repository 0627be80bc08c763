#pragma once
// The main window: ribbon, MDI area with one tab per child window, status bar; runs the commands
// of the command table.

#include "core/openrequest.h"
#include "platform/httpclient.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTabBar;
class QTimer;
class Ribbon;
struct CommandDef;

class TFrm_Main : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrm_Main(QWidget *parent = nullptr);
    ~TFrm_Main() override;

    // Components
    Ribbon *dxRibbon1 = nullptr;
    QMdiArea *MdiArea = nullptr;
    QTabBar *cxPageControl1 = nullptr;
    QLabel *StatusPanels[5] = {};
    QTimer *LockTM = nullptr;
    QTimer *MailTM = nullptr;
    HttpClientPtr NHP_User, NHP_Refresh, NHP_BackFile, NHP_SysSet, NHP_DefaultData;

    QString BackupFileName;
    QString BackupSavePath;
    int RefreshFlag = 0;
    int ReloadFlag = 0;
    QString LastTab;  // caption of the tab AddChildTab created last

    // Brings the open window with this caption and its tab to the front.
    bool FindChildWindow(const QString &caption);
    // Adds a tab for the active MDI child and makes it the active tab.
    void AddChildTab();
    // Puts w into the MDI area as a child window (deleted when it closes), shows it and adds its tab.
    QMdiSubWindow *AddChildWindow(QWidget *w);
    // Opens the new stock-in or stock-out document window of copy's direction as a copy of it: a new
    // window opens as the copy, an open one is brought forward and takes the copy.
    void OpenBillAndCopy(const CopySource &copy);
    QList<QWidget *> ChildWindows() const;  // the widgets of the MDI children, in child order

    // Runs a command of the command table (right test, then its shape).
    void RunCommand(const QString &name);
    // Enables the commands that can run and disables the others with their tooltip.
    void UpdateCommandStates();

    void StartReloadSettings();
    void ShowStatusInfo();
    void OpenNavigator();
    void ReloadDefaultData();  // after the system dictionary closed
    void SetTimersOn(bool on);
    bool reloadRunning() const { return m_reloadRunning; }

    // The closing road (asks first unless an upgrader waits).
    void FormClose();

    // Tools (maintools.cpp): the refresh tool of RefreshFlag, the server backup, the idle lock.
    void RunRefreshTool();
    void StartBackup();
    void LockTMTimer();

signals:
    void reloadFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void runCommand(const QString &name, const CopySource &copy);
    void runWindowCommand(const CommandDef &def, const CopySource &copy);
    void runRelogin(const QString &name);
    void continueRelogin(const QString &name);
    void windowCommand(const QString &name);
    bool builtIn(const QString &name) const;
    void tabChanged(int index);
    void tabCloseRequested(int index);
    void subWindowActivated(QMdiSubWindow *w);
    void updateTabButtons();
    void addTabFor(const QString &caption);

    bool m_shown = false;
    bool m_reloadRunning = false;
    bool m_readDefaults = false;  // the next reload also reads the default dictionary values
};

extern TFrm_Main *Frm_Main;

// Called by MDI children with their own caption: true on activation, false on close.
void CloseOrActivateTab(bool activate, const QString &caption);
// At least 835 x 500.
void EnsureMinSize(QWidget *form);
// Three quarters of the main window's client size (integer division first).
void SizeToMainClient(QWidget *form);
