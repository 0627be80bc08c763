#pragma once
// Login dialog: start-up login, change of operator, lock, change of account set; the lists of
// account sets and operators drop down from its two boxes.

#include "loginlists.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>


class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class GridView;
class QToolButton;
class ActivityIndicator;

// A read-only box that drops a list down; carries the chosen record's id in Tag.
class TLoginDropBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TLoginDropBox(QWidget *parent = nullptr);
    int Tag = 0;
    void setChoice(int tag, const QString &text);

signals:
    void dropDownRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

class TFrm_Clt_LoginUser : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_LoginUser(QWidget *owner = nullptr);
    ~TFrm_Clt_LoginUser() override;

    int LoginMode = 1;
    int LastAccountId = 0;
    int LastOperatorId = 0;
    QString LastAccountName, LastOperatorName, LastPassword;

    // Lists
    int ListKind = 0;
    QString ListFilter = QStringLiteral(" 1=1");
    QString ListCondition;
    bool ListBuilding = false;
    QString ListResult;

    // Set when the operator ended the program from a lock or a change of account set: the
    // opener runs its exit step after the modal loop.
    bool ExitProgramRequested = false;

    // Components
    QWidget *Image1 = nullptr;
    QWidget *GridPanel1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *LB_Ver = nullptr;
    TLoginDropBox *Box_LoginAct = nullptr;
    TLoginDropBox *Box_LoginUser = nullptr;
    QLineEdit *MaskEdit1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QLabel *LB_UseDoc = nullptr;
    QLabel *LB_OfficialURL = nullptr;
    QLabel *LB_CopyRight_S = nullptr;
    HttpClientPtr NHP_User;

    // The list panel
    QFrame *PL_Login = nullptr;
    QLineEdit *Edit1 = nullptr;  // search box
    QToolButton *SpBtClear = nullptr;
    QToolButton *SpBtSearch = nullptr;  // hidden
    GridView *cxGrid1 = nullptr;
    QToolButton *SpBtRefresh = nullptr;
    QToolButton *SpBtClose = nullptr;
    ActivityIndicator *AID_PopData = nullptr;
    MemTable FDM_Pop;
    HttpClientPtr NHP_Pop;

    // config.ini, section Other: the choices and the protected password, or 0 and empty texts.
    static void writeRememberedChoices(bool remember, int accountId, const QString &accountName, int operatorId,
                                       const QString &operatorName, const QString &password);

    bool loginRunning() const { return m_loginRunning; }
    bool listLoading() const { return m_listLoads > 0; }
    TLoginDropBox *listBox() const { return ListKind == LoginListAccounts ? Box_LoginAct : Box_LoginUser; }

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void SpeedButton1Click();
    void dropDownAccounts();
    void dropDownOperators();
    void PickListRow();
    void refreshList();
    void closeList();
    void clearChoice();

signals:
    void loginFinished(bool loggedIn);  // after the result was applied and shown
    void listLoaded();                  // after a list load ended on the main thread

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int r) override;

private:
    void buildUi();
    void buildListPanel();
    void formShow();
    void LoadLoginList();
    void startListLoad();
    void searchChanged();
    void applyListColumns();
    void showList(TLoginDropBox *box);
    void placeList();
    void focusBox(TLoginDropBox *box);
    void showWait(bool on);
    void info(const QString &text);

    bool m_shown = false;
    bool m_loginRunning = false;
    bool m_settingSearch = false;
    int m_listLoads = 0;
    quint64 m_listSerial = 0;
    QList<QWidget *> m_dragWidgets;
};
