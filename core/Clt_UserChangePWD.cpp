/*
 * Lets the signed-in operator change his login password or reset it to empty. A button click sets
 * EditFlag and calls startRequest(), which copies the fields on the GUI thread and hands them to a
 * worker; the worker calls ChangePassword() and passes the result back through onMain(). An empty
 * result means done and closes the dialog, while any other text is shown and the dialog stays
 * open. m_running covers the whole trip and keeps a second click from starting another request.
 */
#include "Clt_UserChangePWD.h"

#include "WaitLoading1.h"
#include "request.h"
#include "sessionsettings.h"

#include "platform/worker.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

QString ChangePassword(const HttpClient &http, int editflag, const QString &oldPassword, const QString &newPassword,
                       int operatorId)
{
    const SessionSettings &s = Session();
    JsonObject body;
    AddTextPair(body, u"loginflag", u"0");
    body.addNumber(u"accountid", s.AccountId);
    body.addNumber(u"editflag", editflag);
    AddTextPair(body, u"oldpwd", oldPassword);
    AddTextPair(body, u"newpwd", newPassword);
    // startRequest() passes the session's own OperatorId as operatorId, so oldopid and newopid are
    // equal for this dialog.
    body.addNumber(u"oldopid", s.OperatorId);
    body.addNumber(u"newopid", operatorId);
    AddTextPair(body, u"op", s.OperatorName);
    CommandReply reply = PostCommand(http, QStringLiteral("XT_LoginPWD/"), body);
    // The body was filled from both passwords, so it is wiped once the post has returned.
    body.wipe();
    QString msg;
    // A failed request skips readText(). msg is read before the reply is wiped, and a good reply
    // without a readable msg counts as a failure too.
    const bool ok = reply.ok() && reply.readText("msg", msg);
    reply.wipe();
    // Failures need a text of their own, because an empty result would be taken for success by
    // startRequest().
    if (!ok)
        return Tr(editflag == 0 || editflag == 1 ? QStringLiteral("重置密码失败！") : QStringLiteral("修改密码失败！"));
    return Tr(msg);
}

TFrm_Clt_UserChangePWD::TFrm_Clt_UserChangePWD(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("更改登陆密码"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(347, 301);
    setAttribute(Qt::WA_DeleteOnClose, false);
    NHP_Edit1 = std::make_shared<HttpClient>();

    auto *grid = new QGridLayout(this);
    auto edit = [this](bool password) {
        auto *e = new QLineEdit(this);
        e->setMaxLength(50);
        if (password) {
            e->setEchoMode(QLineEdit::Password);
            // eventFilter() has to see the Enter key of each field; ComboBox1 is made without the
            // password branch and gets its filter separately.
            e->installEventFilter(this);
        }
        return e;
    };
    ComboBox1 = edit(false);
    ComboBox1->setReadOnly(true);
    ComboBox1->installEventFilter(this);
    MaskEdit1 = edit(true);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit2 = edit(true);
    MaskEdit2->setObjectName(QStringLiteral("MaskEdit2"));
    MaskEdit3 = edit(true);
    MaskEdit3->setObjectName(QStringLiteral("MaskEdit3"));
    auto *opLabel = new QLabel(QStringLiteral("操作员："), this);
    opLabel->setStyleSheet(QStringLiteral("color: grey"));
    grid->addWidget(opLabel, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("旧密码："), this), 1, 0);
    grid->addWidget(MaskEdit1, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("新密码："), this), 2, 0);
    grid->addWidget(MaskEdit2, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("重复新密码："), this), 3, 0);
    grid->addWidget(MaskEdit3, 3, 1);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText(QStringLiteral("重置密码为空"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setStyleSheet(QStringLiteral("color: blue"));
    grid->addWidget(SpeedButton1, 4, 1, Qt::AlignRight);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出(&C)"), this);
    // QDialog presses an autoDefault button on Enter, which would get in the way of eventFilter()
    // moving the focus with that key.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 5, 0, 1, 2);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_UserChangePWD::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_UserChangePWD::SpeedButton1Click);
}

void TFrm_Clt_UserChangePWD::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Filled at each show, since closing does not delete the dialog and it can be shown again.
    ComboBox1->setText(Session().OperatorName);
    MaskEdit1->setFocus();
}

bool TFrm_Clt_UserChangePWD::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter walks ComboBox1, MaskEdit1, MaskEdit2, MaskEdit3 and then BitBtn1. Returning
            // true swallows the key, so neither the field nor the dialog acts on it as well.
            QWidget *next = watched == ComboBox1   ? static_cast<QWidget *>(MaskEdit1)
                            : watched == MaskEdit1 ? static_cast<QWidget *>(MaskEdit2)
                            : watched == MaskEdit2 ? static_cast<QWidget *>(MaskEdit3)
                            : watched == MaskEdit3 ? static_cast<QWidget *>(BitBtn1)
                                                   : nullptr;
            if (next) {
                next->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Clt_UserChangePWD::BitBtn1Click()
{
    if (m_running)
        return;
    if (MaskEdit2->text() != MaskEdit3->text()) {
        ShowInfo(QStringLiteral("两次新密码不一致，请重新输入！"));
        MaskEdit2->setFocus();
        return;
    }
    if (MaskEdit2->text().size() > 50) {
        ShowInfo(QStringLiteral("新密码内容太长，请重新输入！"));
        MaskEdit2->setFocus();
        return;
    }
    EditFlag = 2;
    startRequest();
}

void TFrm_Clt_UserChangePWD::SpeedButton1Click()
{
    if (m_running)
        return;
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定重置登陆密码为空？")),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    EditFlag = 0;
    startRequest();
}

// Callers set EditFlag and test m_running first. The widgets and the session are read here, on the
// GUI thread, and the worker gets copies only.
void TFrm_Clt_UserChangePWD::startRequest()
{
    m_running = true;
    // The shared pointer keeps the client alive for the worker even if the dialog goes away first.
    const HttpClientPtr http = NHP_Edit1;
    const int flag = EditFlag;
    QString oldPwd = MaskEdit1->text(), newPwd = MaskEdit2->text();
    const int opid = Session().OperatorId;
    QPointer<TFrm_Clt_UserChangePWD> self(this);
    ShowWait(this, true, Session().WaitSaveText);
    startWorker(this, [=]() mutable {
        QString result;
        try {
            result = ChangePassword(*http, flag, oldPwd, newPwd, opid);
        } catch (...) {
            // An exception must still end in a non-empty text, otherwise the dialog would close as
            // if the change had worked.
            result = Tr(flag == 0 ? QStringLiteral("重置密码失败！") : QStringLiteral("修改密码失败！"));
        }
        WipeText(oldPwd);
        WipeText(newPwd);
        onMain(self, [result](TFrm_Clt_UserChangePWD *d) {
            ShowWait(d, false, QString());
            // Cleared before the signal, so a slot that asks requestRunning() already sees the
            // request as finished.
            d->m_running = false;
            emit d->requestFinished(result);
            if (result.isEmpty())
                d->accept();
            else
                ShowInfo(result);
        });
    });
}
