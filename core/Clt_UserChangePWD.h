#pragma once
// The operator changes his own login password or resets it to empty (XT_LoginPWD/).

#include "platform/httpclient.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

// XT_LoginPWD/ on the calling (worker) thread. editflag: 0 reset own password, 1 reset another
// operator's, 2 change own. Result: the reply's msg through Tr ("" = done), or the failure text of
// the flag when the request or its reply fails.
QString ChangePassword(const HttpClient &http, int editflag, const QString &oldPassword, const QString &newPassword,
                       int operatorId);

class TFrm_Clt_UserChangePWD : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_UserChangePWD(QWidget *owner = nullptr);

    int EditFlag = 0;

    QLineEdit *ComboBox1 = nullptr;  // operator, read-only
    QLineEdit *MaskEdit1 = nullptr;  // old password
    QLineEdit *MaskEdit2 = nullptr;  // new password
    QLineEdit *MaskEdit3 = nullptr;  // repeated new password
    QPushButton *BitBtn1 = nullptr;  // 保存(&S)
    QPushButton *BitBtn2 = nullptr;  // 退出(&C)
    QToolButton *SpeedButton1 = nullptr;  // 重置密码为空
    HttpClientPtr NHP_Edit1;

    bool requestRunning() const { return m_running; }

public slots:
    void BitBtn1Click();
    void SpeedButton1Click();

signals:
    void requestFinished(const QString &result);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startRequest();
    bool m_running = false;
};
