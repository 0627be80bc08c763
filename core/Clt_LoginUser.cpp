/*
 * Runs the login window, in which an account set and an operator are chosen from a popup list and
 * sent with the password to the server. Each choice box keeps an id in Tag beside its shown text;
 * the popup fills from the server on a worker, and PickListRow moves the chosen row into the box.
 * BitBtn1Click copies the inputs, posts them on another worker and returns to the main thread to
 * update the session and close the window. LoginMode decides what is prefilled, locked and
 * remembered, so it must be set before the window is first shown. While m_loginRunning is set the
 * window can neither close nor start a second login.
 */
#include "Clt_LoginUser.h"

#include "Clt_ConCfg.h"
#include "sessiondialog.h"

#include "WaitLoading1.h"
#include "amounts.h"
#include "printsync.h"
#include "request.h"
#include "texthelpers.h"
#include "sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/appdirs.h"
#include "platform/inifile.h"
#include "platform/popupbox.h"
#include "gridlook.h"
#include "platform/gridview.h"
#include "platform/screenplace.h"
#include "platform/secrets.h"
#include "platform/worker.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------

TLoginDropBox::TLoginDropBox(QWidget *parent) : QLineEdit(parent)
{
    // Read-only, so the user cannot type a name that has no id behind it; the text changes through
    // setChoice.
    setReadOnly(true);
    QAction *drop = addAction(DropDownArrowIcon(), QLineEdit::TrailingPosition);
    connect(drop, &QAction::triggered, this, [this] {
        if (isEnabled())
            emit dropDownRequested();
    });
}

void TLoginDropBox::setChoice(int tag, const QString &text)
{
    // Id and text are set together because different checks use them: the login tests the text for
    // emptiness and sends Tag, while the operator list tests Tag. No choice is written as 0 with
    // an empty text.
    Tag = tag;
    setText(text);
}

void TLoginDropBox::keyPressEvent(QKeyEvent *event)
{
    // Down opens the list plain, with Alt or from the keypad. With Ctrl or Shift the mask leaves a
    // bit over, and the key goes to the line edit as usual.
    if (event->key() == Qt::Key_Down && !(event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier))) {
        emit dropDownRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TLoginDropBox::mousePressEvent(QMouseEvent *event)
{
    // The line edit handles the press first, so its focus and cursor are settled before the popup
    // opens and takes the focus.
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dropDownRequested();
}

// ---------------------------------------------------------------------------------------------

namespace {

// The columns shown, in order. The operator list shows its captions in a header row (five
// columns, one of them a tick, cannot be told apart without it); the account list has none.
struct ListColumn {
    // Name of the field in the loaded table that the column shows.
    const char *field;
    const char *caption;
    int width;
};

// At 500 this column is wider than the 300 of the panel, which is not widened for accounts; the
// grid's automatic column width fits it in.
const ListColumn kAccountColumns[] = {{"accountname", "账套名称", 500}};
// These five columns ask for 5 * 100 = 500, more than the panel's usual width, so placeList widens
// the panel for this list.
const ListColumn kOperatorColumns[] = {{"tablecode", "员工编号", 100},     {"name", "员工姓名", 100},
                                       {"namecode", "助记码", 100},        {"by_department", "业务部门", 100},
                                       {"gly_flag", "管理员", 100}};

// The least width wanted for the panel; the operator list may take more, and a narrower screen
// limits it. The height is the same for both lists.
constexpr int kListWidth = 300;
constexpr int kListHeight = 260;

// The same file is read by formShow and written by writeRememberedChoices, so both must get its
// path from here.
QString configIniPath()
{
    return LocalPath(Session().ExeDir, QStringLiteral("config.ini"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TFrm_Clt_LoginUser::TFrm_Clt_LoginUser(QWidget *owner)
    : QDialog(Session().FirstLogin ? nullptr : owner)
{
    // At the first login the dialog was given no owner, whatever the caller passed; later logins
    // belong to the owner's window. done() clears the session flag that decides this.
    setObjectName(QStringLiteral("Frm_Clt_LoginUser"));
    setWindowTitle(QStringLiteral("系统登陆"));
    // Login and list loading have a client each, so a list still loading does not hold the client
    // of the login. The workers keep their own shared pointer, and a client therefore outlives the
    // window when a request is still running.
    NHP_User = std::make_shared<HttpClient>();
    NHP_Pop = std::make_shared<HttpClient>();
    for (const HttpClientPtr &c : {NHP_User, NHP_Pop}) {
        c->connectTimeoutMs = 5000;
        c->responseTimeoutMs = 30000;
    }
    // Creating the window already marks the session as logged out; the flag is set again when the
    // server accepts a login.
    Session().LoggedIn = false;
    buildUi();
    buildListPanel();
}

TFrm_Clt_LoginUser::~TFrm_Clt_LoginUser()
{
    // FDM_Pop is a member and is destroyed before the child widgets are, so the grid has to let go
    // of it here or it would keep a pointer to a dead table.
    if (cxGrid1)
        cxGrid1->setDataTable(nullptr);
}

void TFrm_Clt_LoginUser::buildUi()
{
    SessionDialogFrame frame = buildSessionDialogFrame(this);
    Image1 = frame.picture;
    GridPanel1 = frame.panel;
    Image2 = frame.logo;
    // Pressing the mouse on these widgets moves the window; addLabel adds the captions to them.
    m_dragWidgets = {this, Image1, GridPanel1, Image2};

    LB_Ver = new QLabel(Image1);
    LB_Ver->setObjectName(QStringLiteral("LB_Ver"));
    LB_Ver->setCursor(Qt::PointingHandCursor);
    LB_Ver->setStyleSheet(QStringLiteral("QLabel{color:white;font-size:12px;font-weight:normal;background:transparent;}"));
    // The top is at 518 - 32 = 486 and the bottom at 508.
    LB_Ver->setGeometry(12, 518 - 32, 364, 22);
    // The label is left out of m_dragWidgets, so a click on it reaches the release branch of
    // eventFilter and shows the version text instead of moving the window.
    LB_Ver->installEventFilter(this);

    auto *grid = frame.grid;
    auto addLabel = [&](const QString &text, int row) {
        auto *lb = new QLabel(text, GridPanel1);
        grid->addWidget(lb, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        m_dragWidgets << lb;
    };
    // The captions are plain labels without a tie to their boxes, so assistive tools get the name
    // this way; showList passes it on to the grid.
    auto nameBox = [](QWidget *box, const QString &caption) { box->setAccessibleName(CaptionName(caption)); };

    addLabel(QStringLiteral("账   套："), 1);
    Box_LoginAct = new TLoginDropBox(GridPanel1);
    Box_LoginAct->setObjectName(QStringLiteral("Box_LoginAct"));
    Box_LoginAct->setPlaceholderText(QStringLiteral("请选择账套"));
    grid->addWidget(Box_LoginAct, 1, 1, 1, 2);
    nameBox(Box_LoginAct, QStringLiteral("账   套："));

    addLabel(QStringLiteral("操作员："), 2);
    Box_LoginUser = new TLoginDropBox(GridPanel1);
    Box_LoginUser->setObjectName(QStringLiteral("Box_LoginUser"));
    Box_LoginUser->setPlaceholderText(QStringLiteral("请选择操作员"));
    grid->addWidget(Box_LoginUser, 2, 1, 1, 2);
    nameBox(Box_LoginUser, QStringLiteral("操作员："));

    addLabel(QStringLiteral("密   码："), 3);
    MaskEdit1 = new QLineEdit(GridPanel1);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setEchoMode(QLineEdit::Password);
    MaskEdit1->setPlaceholderText(QStringLiteral("请输入密码"));
    grid->addWidget(MaskEdit1, 3, 1, 1, 2);
    nameBox(MaskEdit1, QStringLiteral("密   码："));

    CheckBox1 = new QCheckBox(QStringLiteral("记住密码"), GridPanel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(false);
    SpeedButton1 = new QToolButton(GridPanel1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("修改服务器配置"));
    SpeedButton1->setToolTip(QStringLiteral("点击修改服务器配置"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    // Hidden until formShow finds mode 1, the one mode in which the server may be changed from
    // here.
    SpeedButton1->setVisible(false);
    auto *options = new QHBoxLayout;
    options->addWidget(CheckBox1);
    options->addStretch(1);
    options->addWidget(SpeedButton1);
    grid->addLayout(options, 4, 1, 1, 2);

    BitBtn1 = new QPushButton(QStringLiteral("登陆(&O)"), GridPanel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), GridPanel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        // Enter presses the button that has the focus. In the three input boxes eventFilter takes
        // Enter first, so there it moves on to the next step.
        b->setAutoDefault(true);
        b->setDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 5, 1, 1, 2);

    SessionDialogLinks links = addSessionDialogLinks(GridPanel1, grid, 6);
    LB_UseDoc = links.useDoc;
    LB_OfficialURL = links.officialUrl;
    LB_CopyRight_S = links.copyRight;

    // The pairs have to be set in sequence, since each call places its second widget after its
    // first. Tab goes from the password straight to the login button and reaches the check box
    // last.
    setTabOrder(Box_LoginAct, Box_LoginUser);
    setTabOrder(Box_LoginUser, MaskEdit1);
    setTabOrder(MaskEdit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, CheckBox1);

    // The filter gives these boxes their Enter handling. The casts are needed because an
    // initialiser list wants one common pointer type.
    for (QWidget *w : {static_cast<QWidget *>(Box_LoginAct), static_cast<QWidget *>(Box_LoginUser),
                       static_cast<QWidget *>(MaskEdit1)})
        w->installEventFilter(this);
    for (QWidget *w : std::as_const(m_dragWidgets))
        if (w != this)
            w->installEventFilter(this);

    connect(Box_LoginAct, &TLoginDropBox::dropDownRequested, this, &TFrm_Clt_LoginUser::dropDownAccounts);
    connect(Box_LoginUser, &TLoginDropBox::dropDownRequested, this, &TFrm_Clt_LoginUser::dropDownOperators);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_LoginUser::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Clt_LoginUser::BitBtn2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_LoginUser::SpeedButton1Click);
}

void TFrm_Clt_LoginUser::buildListPanel()
{
    // As a popup it also closes on a click outside, a way that does not pass through closeList.
    PL_Login = new QFrame(this, Qt::Popup);
    PL_Login->setObjectName(QStringLiteral("PL_Login"));
    PL_Login->setFrameShape(QFrame::Box);
    PL_Login->setFixedSize(kListWidth, kListHeight);
    PL_Login->setAutoFillBackground(true);

    auto *v = new QVBoxLayout(PL_Login);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    auto *top = new QHBoxLayout;
    Edit1 = new QLineEdit(PL_Login);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setToolTip(QStringLiteral("按回车(Enter)选择数据......"));
    Edit1->setPlaceholderText(QStringLiteral("请输入查询内容"));
    Edit1->setAccessibleName(Edit1->placeholderText());
    SpBtClear = new QToolButton(PL_Login);
    SpBtClear->setObjectName(QStringLiteral("SpBtClear"));
    SpBtClear->setText(QStringLiteral("清空数据"));
    SpBtClear->setToolTip(QStringLiteral("清空已选数据"));
    SpBtSearch = new QToolButton(PL_Login);
    SpBtSearch->setObjectName(QStringLiteral("SpBtSearch"));
    SpBtSearch->setText(QStringLiteral("查询"));
    SpBtSearch->setVisible(false);
    top->addWidget(Edit1, 1);
    top->addWidget(SpBtClear);
    top->addWidget(SpBtSearch);
    auto *topBar = new QWidget(PL_Login);
    topBar->setFixedHeight(34);
    topBar->setLayout(top);
    top->setContentsMargins(2, 2, 2, 2);
    v->addWidget(topBar);

    // The grid kit's look: shared styles, row numbers, columns fitted to the width, no header.
    cxGrid1 = new GridView(PL_Login);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setToolTip(QStringLiteral("双击选择数据......"));
    ApplySharedGridStyles(cxGrid1);
    cxGrid1->tableView()->horizontalHeader()->setVisible(false);  // the operator list shows one
    ShowRowNumbers(cxGrid1, 25);
    cxGrid1->setColumnAutoWidth(true);
    // The grid keeps this pointer for its whole life; new rows arrive by swapping the table's
    // contents, not by setting another table.
    cxGrid1->setDataTable(&FDM_Pop);
    // The filter sits on the inner table view because that is the widget that receives the keys;
    // Enter there picks the row.
    cxGrid1->tableView()->installEventFilter(this);
    v->addWidget(cxGrid1, 1);

    auto *bottomBar = new QWidget(PL_Login);
    bottomBar->setFixedHeight(30);
    auto *bottom = new QHBoxLayout(bottomBar);
    bottom->setContentsMargins(2, 2, 2, 2);
    SpBtRefresh = new QToolButton(bottomBar);
    SpBtRefresh->setObjectName(QStringLiteral("SpBtRefresh"));
    SpBtRefresh->setText(QStringLiteral("刷新"));
    SpBtClose = new QToolButton(bottomBar);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    SpBtClose->setText(QStringLiteral("退出"));
    bottom->addWidget(SpBtRefresh);
    bottom->addStretch(1);
    bottom->addWidget(SpBtClose);
    v->addWidget(bottomBar);

    // Lies over the grid outside the layout, so it is positioned by hand: (300 - 48) / 2 = 126
    // across and (260 - 48) / 2 = 106 down. placeList centres it again when the width changes.
    AID_PopData = new ActivityIndicator(PL_Login);
    AID_PopData->setObjectName(QStringLiteral("AID_PopData"));
    AID_PopData->setColor(QColor(78, 124, 181));
    AID_PopData->setFixedSize(48, 48);
    AID_PopData->move((kListWidth - 48) / 2, (kListHeight - 48) / 2);
    AID_PopData->setAnimate(false);
    AID_PopData->setVisible(false);

    Edit1->installEventFilter(this);
    // Clearing the box from code while a list is being opened also fires textChanged; the flag
    // keeps that from starting an extra load beside the one LoadLoginList starts.
    connect(Edit1, &QLineEdit::textChanged, this, [this] {
        if (!m_settingSearch)
            searchChanged();
    });
    connect(SpBtSearch, &QToolButton::clicked, this, &TFrm_Clt_LoginUser::searchChanged);
    connect(SpBtClear, &QToolButton::clicked, this, &TFrm_Clt_LoginUser::clearChoice);
    connect(SpBtRefresh, &QToolButton::clicked, this, &TFrm_Clt_LoginUser::refreshList);
    connect(SpBtClose, &QToolButton::clicked, this, &TFrm_Clt_LoginUser::closeList);
    connect(cxGrid1, &GridView::rowDoubleClicked, this, [this] { PickListRow(); });
}

// ---- Showing ----

void TFrm_Clt_LoginUser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The set-up belongs to the first showing. Without this check, hiding and showing the window
    // again would overwrite what the user has entered.
    if (m_shown)
        return;
    m_shown = true;
    formShow();
}

void TFrm_Clt_LoginUser::formShow()
{
    // With build 12, account database version 7 and system database version 5 the text ends in
    // "(Build12)[A7-S5]".
    LB_Ver->setText(QStringLiteral("V") + VersionText(Session().ClientVersion) + QStringLiteral("(Build")
                    + QString::number(Session().ClientBuild) + QStringLiteral(")") + QStringLiteral("[A")
                    + QString::number(Session().ServerActDbVer) + QStringLiteral("-S")
                    + QString::number(Session().ServerSysDbVer) + QStringLiteral("]"));
    if (LoginMode == 1)
        SpeedButton1->setVisible(true);

    // These modes start from empty boxes and then differ: 2 keeps the session's account set, 1
    // fills in the remembered login, and 4 leaves everything to be chosen. The remembered values
    // are read in all three, but here they go into the boxes in mode 1 alone.
    if (LoginMode == 1 || LoginMode == 2 || LoginMode == 4) {
        Box_LoginAct->setChoice(0, QString());
        Box_LoginUser->setChoice(0, QString());
        MaskEdit1->clear();
        IniFile ini(configIniPath());
        LastAccountId = ini.intValue(QStringLiteral("Other"), QStringLiteral("dbid"), 0);
        LastAccountName = ini.value(QStringLiteral("Other"), QStringLiteral("dbname"), QString());
        LastOperatorId = ini.intValue(QStringLiteral("Other"), QStringLiteral("myid"), 0);
        LastOperatorName = ini.value(QStringLiteral("Other"), QStringLiteral("myname"), QString());
        LastPassword = UnprotectSecret(ini.value(QStringLiteral("Other"), QStringLiteral("mypwd"), QString()));

        // Changing the operator: the account set is already known, so the focus goes to the
        // operator.
        if (LoginMode == 2) {
            Box_LoginAct->setChoice(Session().AccountId, Session().AccountName);
            focusBox(Box_LoginUser);
        } else if (LoginMode == 1 && LastAccountId > 0) {
            Box_LoginAct->setChoice(LastAccountId, LastAccountName);
            // An id of 0 stands for nothing remembered. With dbid 3 and myid 0 the account set is
            // filled in and the operator is asked for; with myid 7 the password is filled in too
            // and the focus is on the login button, so Enter is enough.
            if (LastOperatorId >= 1) {
                Box_LoginUser->setChoice(LastOperatorId, LastOperatorName);
                MaskEdit1->setText(LastPassword);
                CheckBox1->setChecked(true);
                BitBtn1->setFocus();
            } else {
                focusBox(Box_LoginUser);
            }
        } else {
            focusBox(Box_LoginAct);
        }
    } else if (LoginMode == 3) {
        // The locked session: account set and operator are fixed to the session's own and cannot
        // be changed, so only the password is left to enter. The check box is disabled because a
        // login in this mode does not write the remembered choices.
        setWindowTitle(Tr(QStringLiteral("离开锁定")));
        Image2->setText(windowTitle());
        Box_LoginAct->setChoice(Session().AccountId, Session().AccountName);
        Box_LoginAct->setEnabled(false);
        Box_LoginUser->setChoice(Session().OperatorId, Session().OperatorName);
        Box_LoginUser->setEnabled(false);
        MaskEdit1->clear();
        CheckBox1->setEnabled(false);
        MaskEdit1->setFocus();
    }
}

void TFrm_Clt_LoginUser::focusBox(TLoginDropBox *box)
{
    // The cursor goes to the end of the text.
    box->setFocus();
    box->setCursorPosition(box->text().size());
}

// ---- Keys, mouse, closing ----

bool TFrm_Clt_LoginUser::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the handling of a key, which keeps Enter in a box from also pressing a
    // dialog button.
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        if (watched == Edit1) {
            if (enter) {
                PickListRow();
                return true;
            }
            if (ke->key() == Qt::Key_Down || ke->key() == Qt::Key_Up) {
                if (cxGrid1->rowCount() > 0) {
                    // The arrows move the current row while the search box keeps the focus, so
                    // typing can go on. The row is held within the list: of three rows, Down on
                    // row 2 asks for 3 and stays at 2, and Up on row 0 asks for -1 and stays at 0.
                    const int cur = qMax(0, cxGrid1->currentRow());
                    const int row = qBound(0, ke->key() == Qt::Key_Down ? cur + 1 : cur - 1, cxGrid1->rowCount() - 1);
                    cxGrid1->setCurrentCell(row);
                }
                return true;
            }
        } else if (watched == cxGrid1->tableView() && enter) {
            PickListRow();
            return true;
        } else if (enter) {
            // Enter walks from the account set to the operator, then to the password, and there it
            // logs in.
            if (watched == Box_LoginAct) {
                focusBox(Box_LoginUser);
                return true;
            }
            if (watched == Box_LoginUser) {
                MaskEdit1->setFocus();
                return true;
            }
            if (watched == MaskEdit1) {
                BitBtn1Click();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        auto *w = qobject_cast<QWidget *>(watched);
        // The press is swallowed just when dragWindowOnPress reports that it handled it; otherwise
        // the widget gets it as usual.
        if (w && m_dragWidgets.contains(w) && dragWindowOnPress(this, me))
            return true;
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == Edit1) {
        Edit1->clear();  // searches again when it held text
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease && watched == LB_Ver) {
        info(LB_Ver->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Clt_LoginUser::keyPressEvent(QKeyEvent *event)
{
    // QDialog answers Escape with reject(), which would close the window without the question
    // BitBtn2Click asks.
    if (event->key() == Qt::Key_Escape) {  // no shortcut of its own
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrm_Clt_LoginUser::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open until the reply has been dealt with; done() holds
    // the same rule for accept() and reject().
    if (m_loginRunning) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFrm_Clt_LoginUser::done(int r)
{
    // accept() and reject() both end here, so the running flag must be cleared before either can
    // close the window.
    if (m_loginRunning)
        return;
    // The popup is a window of its own and is hidden before the dialog ends.
    PL_Login->hide();
    Session().FirstLogin = false;
    QDialog::done(r);
}

// ---- Log in ----

void TFrm_Clt_LoginUser::info(const QString &text)
{
    ShowInfo(text);
    activateWindow();  // back from the message box
}

void TFrm_Clt_LoginUser::showWait(bool on)
{
    ShowDialogWait(this, on, Tr(QStringLiteral("正在登陆系统，请稍候......")), Session().LoginWaitForm);
}

void TFrm_Clt_LoginUser::BitBtn1Click()
{
    if (m_loginRunning)
        return;
    if (Box_LoginAct->text().isEmpty()) {
        info(Tr(QStringLiteral("账套不能为空，请重新选择！")));
        return;
    }
    if (Box_LoginUser->text().isEmpty()) {
        info(Tr(QStringLiteral("操作员不能为空，请重新选择！")));
        return;
    }
    // Set on the main thread once the checks have passed. It is cleared when the login is refused,
    // or right before the window is accepted.
    m_loginRunning = true;

    // The inputs are copied here because the worker must not touch widgets. The session later gets
    // these same copies, so it names what was sent even if a box has changed since.
    LoginUserRequest req;
    req.mode = LoginMode;
    req.accountId = Box_LoginAct->Tag;
    req.guid = Session().SessionGuid;
    // Mode 2 names the operator being replaced as well. With operator 7 in the session and 9 in
    // the box it sends 7 as old and 9 as new; the other modes send 9 for both.
    req.oldOperatorId = LoginMode == 2 ? Session().OperatorId : Box_LoginUser->Tag;
    req.newOperatorId = Box_LoginUser->Tag;
    req.password = MaskEdit1->text();
    req.loginClt = Session().LoginClt;
    req.loginMachine = Session().LoginMachine;
    const QString accountName = Box_LoginAct->text();
    const QString operatorName = Box_LoginUser->text();
    const bool remember = CheckBox1->isChecked();
    const int mode = LoginMode;
    const QString baseUrl = Session().ServerBaseUrl;
    const HttpClientPtr http = NHP_User;
    // Becomes null when the window is destroyed. It is tested inside the onMain blocks, since the
    // window lives on the main thread.
    QPointer<TFrm_Clt_LoginUser> self(this);
    showWait(true);

    // The work has three stages: the request on the worker, the result on the main thread, then
    // the file and print-style work back on the worker, so the window is not blocked by it.
    startWorker(this, [self, req, accountName, operatorName, remember, mode, baseUrl, http] {
        const LoginUserReply reply = postLoginUser(*http, baseUrl, req);
        bool alive = true;
        // The lambda captures by reference and alive is read right after, so this depends on
        // onMain returning only once the lambda has run. A version that merely queued it would
        // break both.
        onMain([&] {
            if (!self) {
                alive = false;
                return;
            }
            applyLoginProfile(reply);  // what was read stays, also when the reply broke off
            // The wait display goes away before a message is shown, so the two do not overlap.
            self->showWait(false);
            if (!reply.loggedIn) {
                self->m_loginRunning = false;
                Session().LoggedIn = false;
                // The reply's reason when there was one, else the generic text.
                ShowInfo(reply.msgRead && !reply.msg.isEmpty() ? reply.msg : Tr(QStringLiteral("登陆错误！")));
                // The window may have been destroyed while the message was open, so the pointer is
                // tested again, and once more before the signal.
                if (self)
                    self->activateWindow();
                if (self)
                    emit self->loginFinished(false);
                alive = false;
                return;
            }
            Session().LoggedIn = true;
            if (!reply.msg.isEmpty())
                ShowInfo(reply.msg);
            if (!self) {
                alive = false;
                return;
            }
            Session().AccountName = accountName;
            Session().AccountId = req.accountId;
            Session().OperatorName = operatorName;
            Session().OperatorId = req.newOperatorId;
        });
        if (!alive)
            return;
        // Mode 3 is left out: unlocking leaves the remembered login as it was. The function is
        // static and works from its arguments, so it can run on the worker without the window.
        if (mode == 1 || mode == 2 || mode == 4)
            TFrm_Clt_LoginUser::writeRememberedChoices(remember, req.accountId, accountName, req.newOperatorId,
                                                       operatorName, req.password);
        // Done before loginFinished(true) is emitted, so whoever waits for that signal finds the
        // print styles already brought up to date as far as this succeeds.
        if (mode == 1) {
            SyncPrintConfigForAccount(req.accountId);  // the print styles go with the account set
            SyncPrintConfigWhenNone(req.accountId, *http);
        }
        onMain([self] {
            if (!self)
                return;
            // Must come before accept(): done() returns at once while the flag is set, and the
            // window would stay open. The signal is sent while the dialog is still open.
            self->m_loginRunning = false;
            emit self->loginFinished(true);
            self->accept();
        });
    });
}

void TFrm_Clt_LoginUser::writeRememberedChoices(bool remember, int accountId, const QString &accountName,
                                                int operatorId, const QString &operatorName,
                                                const QString &password)
{
    // All five keys are written either way. With remember off the ids become 0 and the texts
    // empty, which formShow reads as nothing remembered, so clearing the tick also removes an
    // earlier login.
    IniFile ini(configIniPath());
    const QString s = QStringLiteral("Other");
    ini.setInt(s, QStringLiteral("dbid"), remember ? accountId : 0);
    // a name the ini file cannot hold on one line is remembered as none
    if (!ini.setValue(s, QStringLiteral("dbname"), remember ? accountName : QString()))
        ini.setValue(s, QStringLiteral("dbname"), QString());
    ini.setInt(s, QStringLiteral("myid"), remember ? operatorId : 0);
    if (!ini.setValue(s, QStringLiteral("myname"), remember ? operatorName : QString()))
        ini.setValue(s, QStringLiteral("myname"), QString());
    ini.setValue(s, QStringLiteral("mypwd"), remember ? ProtectSecret(password) : QString());
    ini.save();
}

// ---- Cancel, change of server ----

void TFrm_Clt_LoginUser::BitBtn2Click()
{
    if (m_loginRunning)
        return;
    // Mode 2 asks about giving up the change of operator, the other modes about leaving the
    // program. No is the preset answer, so a stray Enter keeps the window open.
    const QString question = LoginMode == 2 ? Tr(QStringLiteral("是否确定取消更换操作员？"))
                                            : Tr(QStringLiteral("是否确定退出系统？"));
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // In modes 3 and 4 a plain rejection is not enough to tell the caller to end the program, so
    // this flag says it. It is set before reject() so that it is in place when the dialog returns.
    ExitProgramRequested = (LoginMode == 3 || LoginMode == 4);
    reject();
}

void TFrm_Clt_LoginUser::SpeedButton1Click()
{
    if (LoginMode != 1 || m_loginRunning)
        return;
    Session().FirstConCfg = true;
    // Cleared first, so that the value read after exec() cannot be one left over from an earlier
    // connection.
    Session().Connected = false;
    bool connected = false;
    {
        // The inner block destroys the dialog before this window is raised and activated.
        // ConCfgMode is set before exec(), while the dialog has not been shown yet.
        TFrm_Clt_ConCfg dlg(this);
        dlg.ConCfgMode = 2;
        dlg.exec();
        connected = Session().Connected;
    }
    if (connected) {
        raise();
        activateWindow();
    }
    Session().Connected = true;
}

// ---- Lists ----

void TFrm_Clt_LoginUser::showList(TLoginDropBox *box)
{
    cxGrid1->setAccessibleName(box->accessibleName());
    cxGrid1->tableView()->setAccessibleName(box->accessibleName());
    // For a list just opened the grid may still hold the columns of the previous one, since
    // LoadLoginList changes them after this call. The later placements, by the timer and at the
    // end of the load, correct the width.
    placeList();
    PL_Login->show();
    Edit1->setFocus();
    // Placed again once shown: the dialog's place on the desktop may only now be known.
    QTimer::singleShot(0, this, [this] {
        if (PL_Login->isVisible())
            placeList();
    });
}

void TFrm_Clt_LoginUser::placeList()
{
    // Wide enough for every column of the list uncut (the operator list), within the screen.
    int width = kListWidth;
    if (ListKind == LoginListOperators) {
        // Adds up what the panel needs beyond its columns. With a needed width of 530, layout
        // margins of 2 + 2, a frame of 1 on both sides and a scroll bar of 16, the panel becomes
        // 530 + 6 + 16 = 552 wide.
        const int margins = PL_Login->layout()->contentsMargins().left() + PL_Login->layout()->contentsMargins().right()
                            + 2 * PL_Login->frameWidth();
        width = qMax(width, cxGrid1->neededWidth() + margins + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    if (const QScreen *screen = listBox()->screen())
        width = qMin(width, screen->availableGeometry().width());
    // The size has to be final before the position is worked out, because PopupPositionUnder is
    // given the panel's size.
    PL_Login->setFixedSize(width, kListHeight);
    AID_PopData->move((width - AID_PopData->width()) / 2, (kListHeight - AID_PopData->height()) / 2);
    PL_Login->move(PopupPositionUnder(listBox(), PL_Login->size()));
}

void TFrm_Clt_LoginUser::dropDownAccounts()
{
    if (!Box_LoginAct->isEnabled())
        return;
    ListKind = LoginListAccounts;
    // A condition that holds for all rows, so the list opens unfiltered whatever was searched
    // before.
    ListFilter = QStringLiteral(" 1=1");
    // Keeps the clearing from counting as typed text; the load for the empty search is started
    // below.
    m_settingSearch = true;
    Edit1->clear();
    m_settingSearch = false;
    showList(Box_LoginAct);
    LoadLoginList();
}

void TFrm_Clt_LoginUser::dropDownOperators()
{
    if (!Box_LoginUser->isEnabled())
        return;
    ListKind = LoginListOperators;
    ListFilter = QStringLiteral(" 1=1");
    m_settingSearch = true;
    Edit1->clear();
    m_settingSearch = false;
    // Operators belong to an account set, so without a chosen one there is nothing to ask the
    // server for. The popup is hidden before the message, and the focus then goes to the box that
    // has to be filled first.
    if (Box_LoginAct->Tag < 1) {
        PL_Login->hide();
        info(Tr(QStringLiteral("请先选择账套！")));
        Box_LoginAct->setFocus();
        return;
    }
    showList(Box_LoginUser);
    LoadLoginList();
}

void TFrm_Clt_LoginUser::LoadLoginList()
{
    // Covers just the set-up in this method, during which searchChanged does nothing.
    // startListLoad returns before the rows arrive, so searching is possible again while they
    // load.
    ListBuilding = true;
    // The old rows go before the columns change; otherwise accounts could be shown under operator
    // columns for a moment.
    FDM_Pop.close();
    applyListColumns();
    startListLoad();
    ListBuilding = false;
}

void TFrm_Clt_LoginUser::applyListColumns()
{
    // Table and count are chosen by the same test and must stay in step, since the loop below has
    // no other limit.
    const auto *cols = ListKind == LoginListAccounts ? kAccountColumns : kOperatorColumns;
    const int n = ListKind == LoginListAccounts ? int(std::size(kAccountColumns)) : int(std::size(kOperatorColumns));
    cxGrid1->clearColumns();
    cxGrid1->tableView()->horizontalHeader()->setVisible(ListKind == LoginListOperators);
    for (int i = 0; i < n; ++i) {
        GridColumn c;
        c.fieldName = QString::fromUtf8(cols[i].field);
        c.caption = QString::fromUtf8(cols[i].caption);
        c.width = cols[i].width;
        c.readOnly = true;
        // The administrator flag is shown as a tick instead of its stored value.
        c.editor = c.fieldName == QLatin1String("gly_flag") ? GridEditorKind::CheckBox : GridEditorKind::Text;
        cxGrid1->addColumn(c);
    }
}

void TFrm_Clt_LoginUser::startListLoad()
{
    // The search box stays editable while a list loads, so no typed key is lost: every change
    // starts a load of its own and only the latest one fills the list.
    const quint64 serial = ++m_listSerial;
    // The serial tells which load is the latest, the counter how many are still running. Say loads
    // 5 and 6 run and 6 answers first: it fills the list, the counter drops to 1 and the indicator
    // keeps turning. Then 5 answers, no longer matches the serial, is dropped, and the counter
    // reaches 0.
    ++m_listLoads;
    // begin
    cxGrid1->tableView()->setUpdatesEnabled(false);
    AID_PopData->setVisible(true);
    AID_PopData->raise();
    AID_PopData->setAnimate(true);

    // Condition, ids and address are fixed at the start of the load, so a choice or search changed
    // meanwhile does not affect this request.
    ListCondition = loginListCondition(ListKind, ListFilter);
    const int kind = ListKind;
    const int accountId = Box_LoginAct->Tag;
    const int operatorId = Box_LoginUser->Tag;
    const QString condition = ListCondition;
    const QString baseUrl = Session().ServerBaseUrl;
    const HttpClientPtr http = NHP_Pop;
    QPointer<TFrm_Clt_LoginUser> self(this);

    startWorker(this, [self, serial, kind, accountId, operatorId, condition, baseUrl, http] {
        // The rows go into a table of the worker's own; the window takes it over.
        auto rows = std::make_shared<MemTable>();
        const QString result = loadLoginList(*http, baseUrl, accountId, operatorId, kind, condition, *rows);
        SetFieldsReadOnly(*rows, true);  // the administrator flag shows as a check box that cannot be changed
        onMain([self, serial, rows, result] {
            if (!self)
                return;
            // Counted down for outdated loads too; otherwise the counter would not return to 0 and
            // the grid would stay frozen with the indicator on it.
            --self->m_listLoads;
            const bool current = serial == self->m_listSerial;
            if (current) {
                // Swapping keeps the grid's pointer to FDM_Pop valid. The earlier rows end up in
                // the worker's table and are freed with it.
                self->FDM_Pop.swap(*rows);
                self->ListResult = result;
            }
            // end
            if (self->m_listLoads == 0) {
                self->cxGrid1->tableView()->setUpdatesEnabled(true);
                self->AID_PopData->setAnimate(false);
                self->AID_PopData->setVisible(false);
            }
            // The first row becomes current so that Enter in the search box can pick it right
            // away.
            if (current && self->cxGrid1->rowCount() > 0)
                self->cxGrid1->setCurrentCell(0);
            // The new rows may need a different width, so the open panel is placed once more.
            if (current && self->PL_Login->isVisible())
                self->placeList();
            if (current && result != QLatin1String("ok"))
                ShowInfo(result);  // over the open list
            // The message above may have been open for a while, so the window is tested again. The
            // signal is sent for outdated loads as well, so a listener cannot take it as proof
            // that the list has changed.
            if (self)
                emit self->listLoaded();
        });
    });
}

void TFrm_Clt_LoginUser::searchChanged()
{
    if (ListBuilding)
        return;
    // The columns stay as they are, because the kind of list has not changed; the load just gets a
    // new filter.
    ListFilter = loginListFilter(ListKind, Edit1->text());
    startListLoad();
}

void TFrm_Clt_LoginUser::refreshList()
{
    if (ListKind == LoginListOperators && Box_LoginAct->Tag < 1) {
        ShowInfo(Tr(QStringLiteral("请先选择账套！")));  // over the open list
        return;
    }
    // ListFilter is left alone, so a refresh repeats the current search.
    startListLoad();
}

void TFrm_Clt_LoginUser::closeList()
{
    PL_Login->hide();
    // The focus returns to the box the list was opened for, and the Enter sequence can go on from
    // there.
    focusBox(listBox());
}

void TFrm_Clt_LoginUser::clearChoice()
{
    // Clearing the account set clears the operator too, since operators belong to an account set.
    // Clearing from the operator list leaves the account set as it is.
    if (ListKind == LoginListAccounts)
        Box_LoginAct->setChoice(0, QString());
    Box_LoginUser->setChoice(0, QString());
    closeList();
}

void TFrm_Clt_LoginUser::PickListRow()
{
    // Takes the current row, or the first one when none is current, or -1 for an empty list.
    const int shown = cxGrid1->currentRow() >= 0 ? cxGrid1->currentRow() : (cxGrid1->rowCount() > 0 ? 0 : -1);
    // The position in the grid is translated into the row of the table, since the values are read
    // from FDM_Pop.
    const int row = shown >= 0 ? cxGrid1->tableRow(shown) : -1;
    const int keyField = FDM_Pop.fieldIndex(loginListKeyField(ListKind));
    // The id is read in both widths and must come out the same. An id of 5000000000 does not fit
    // in 32 bits, so the readings differ and the row is refused instead of a wrong id being stored
    // in Tag.
    const bool keyFits = row >= 0 && FDM_Pop.toInt32(row, keyField, -1) == FDM_Pop.toInt(row, keyField, -1);
    if (row < 0 || FDM_Pop.rowCount() == 0 || !keyFits) {  // an id past 32 bits picks nothing
        // Picking from an empty list works like clearing: the box does not keep a choice that the
        // search no longer finds.
        if (ListKind == LoginListAccounts)
            Box_LoginAct->setChoice(0, QString());
        Box_LoginUser->setChoice(0, QString());
    } else {
        const int key = FDM_Pop.toInt32(row, keyField);
        const QString name = FDM_Pop.text(row, FDM_Pop.fieldIndex(loginListNameField(ListKind)));
        if (ListKind == LoginListAccounts) {
            Box_LoginAct->setChoice(key, name);
            Box_LoginUser->setChoice(0, QString());  // its operator belonged to the earlier account set
        } else {
            Box_LoginUser->setChoice(key, name);
        }
    }
    // The list closes in either case, and the focus goes back to its box.
    closeList();
}
