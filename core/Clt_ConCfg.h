#pragma once
// Server connection dialog: the srvcfg settings, the AA_LinkSrv/ handshake, ServerBaseUrl.

#include "platform/httpclient.h"
#include "platform/json.h"

class CommandReply;

#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

// ---- Request building and reply reading (no window needed) ----

// Host check of the address box for the IP and domain modes: an IPv4/IPv6 address or a
// host name made of dot-separated labels (letters, digits, '-', not at a label's ends).
bool isValidServerHost(const QString &text);
// The port box: digits only (leading zeros allowed), 1..65535.
bool parseServerPort(const QString &text, int &port);

// {"loginflag":"0","cltpwd":code}
JsonObject linkSrvBody(const QString &code);

struct LinkSrvReply {
    enum Outcome { Accepted, NotStarted, WrongCode, Failed };
    Outcome outcome = Failed;
    // Stored into the session as soon as read, whatever the outcome.
    std::optional<int> serverVersion, sysDbVer, actDbVer;
    QString logText;  // the error-log text of a failure
};

// Reads the reply in the key order of the handshake.
LinkSrvReply readLinkSrvReply(const CommandReply &reply);

// The stored connection row (srvcfg).
struct ConCfgRow {
    int mode = 0;
    QString host;
    int port = 0;
    QString code;  // in clear; protected on disk
};

// Reads the first row of srvcfg on the pooled connection; false on a database error.
// hasRow tells whether a row exists.
bool readConCfgRow(const QString &poolName, bool &hasRow, ConCfgRow &row, QString *error = nullptr);
// Appends the row when the table has none, else updates the first row; the code is protected.
bool saveConCfgRow(const QString &poolName, const ConCfgRow &row, QString *error = nullptr);

// The refusal and failure texts shown by the dialog.
QString linkFailureText();

// ---- The window ----

class TFrm_Clt_ConCfg : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_ConCfg(QWidget *owner = nullptr);
    ~TFrm_Clt_ConCfg() override;

    int ConCfgMode = 0;
    bool AttemptDone = false;

    // Components (named as the window's design names them).
    QWidget *Image1 = nullptr;
    QWidget *GridPanel1 = nullptr;
    QLabel *Image2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QLabel *LB_UseDoc = nullptr;
    QLabel *LB_OfficialURL = nullptr;
    QLabel *LB_CopyRight_S = nullptr;
    HttpClientPtr NHP_Conn;

    bool attemptRunning() const { return m_running; }

public slots:
    void BitBtn1Click();
    void SpeedButton1Click();

signals:
    void attemptFinished(bool connected);  // after the result was applied and shown

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int r) override;

private:
    struct Inputs {
        int mode = 0;
        QString host, port, code;
    };
    void buildUi();
    void startAttempt();
    void showWait(bool on);
    void focusAddress();
    void fillControls(int mode, const QString &host, int port, const QString &code);
    Inputs readInputs() const;

    bool m_shown = false;
    bool m_running = false;
    bool m_closedOnce = false;
    QList<QWidget *> m_dragWidgets;
};
