/*
 * Lets the user choose a server, checks that it answers and accepts the verification code, then
 * stores the settings locally and in the session. The free functions validate the input, build the
 * request, read the reply and load or save the local srvcfg row. The dialog gathers the inputs and
 * runs each attempt on a worker, which hands its outcome back to the GUI thread, where the session
 * is updated. m_running is the shared guard: while it is set, no second attempt starts and the
 * window refuses to close. ConCfgMode must be set before the first show, because showEvent uses it
 * to choose between an immediate attempt and waiting for the user.
 */
#include "Clt_ConCfg.h"

#include "sessiondialog.h"

#include "WaitLoading1.h"
#include "amounts.h"

#include "clientidentity.h"
#include "errorlog.h"
#include "request.h"
#include "sessionsettings.h"
#include "platform/localdb.h"
#include "platform/secrets.h"
#include "platform/worker.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------
// Request building and reply reading

bool isValidServerHost(const QString &text)
{
    // 253 characters is the longest textual form of a domain name.
    if (text.isEmpty() || text.size() > 253)
        return false;
    QHostAddress addr;
    if (addr.setAddress(text))
        return addr.protocol() == QAbstractSocket::IPv4Protocol;  // IPv6 needs brackets in a URL
    // setAddress takes no brackets, so they are cut off for the test: "[::1]" is tested as "::1"
    // and accepted, while a bare "::1" has already been refused above.
    if (text.startsWith(u'[') && text.endsWith(u']')) {
        QHostAddress v6;
        return v6.setAddress(text.mid(1, text.size() - 2))
               && v6.protocol() == QAbstractSocket::IPv6Protocol;
    }
    // A label has 1 to 63 characters (1 + up to 61 + 1) and neither begins nor ends with a hyphen.
    // An empty label fails too, so "a..b" and "host." are refused, while a single label such as
    // "localhost" passes.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList parts = text.split(u'.');
    for (const QString &p : parts)
        if (!label.match(p).hasMatch())
            return false;
    // A dotted text of digits only that is no IPv4 address (999.1.1.1) is no host name either.
    static const QRegularExpression allDigits(QStringLiteral("^[0-9.]+$"));
    return !allDigits.match(text).hasMatch();
}

// Accepts 1 to 65535 written in ASCII digits only: no sign, no spaces. Leading zeros are allowed,
// so "0080" gives 80. On false, port keeps the value it had.
bool parseServerPort(const QString &text, int &port)
{
    if (text.isEmpty())
        return false;
    int v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
        // Tested after each digit, so v is at most 65535 before the next multiplication and cannot
        // overflow however long the text is.
        if (v > 65535)
            return false;
    }
    if (v < 1)
        return false;
    port = v;
    return true;
}

JsonObject linkSrvBody(const QString &code)
{
    JsonObject body;
    AddTextPair(body, u"loginflag", u"0");
    body.addText(u"cltpwd", code);
    return body;
}

// Reads one version number into out. On failure out stays as it was and error tells a value that
// is no integer from a key that is absent.
static bool readVersion(const CommandReply &reply, const char *key, std::optional<int> &out, QString &error)
{
    int n = 0;
    if (!reply.readInt(key, n)) {
        QString text;
        error = reply.readText(key, text)
                    ? QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value")
                    : QStringLiteral("missing key: ") + QLatin1String(key);
        return false;
    }
    out = n;
    return true;
}

// Turns the reply into an outcome, a log text and up to three version numbers. The checks run from
// general to specific, and each early return that sets no outcome leaves the initial one in place.
LinkSrvReply readLinkSrvReply(const CommandReply &reply)
{
    LinkSrvReply r;
    if (!reply.ok()) {
        r.logText = reply.error;
        return r;
    }
    QString linkstatus;
    if (!reply.readText("linkstatus", linkstatus)) {
        r.logText = QStringLiteral("missing key: linkstatus");
        return r;
    }
    // Read before linkstatus is judged, so a refusal still delivers the server's versions. The
    // reads stop at the first bad one; versions already read stay in r.
    if (!readVersion(reply, "srv_version", r.serverVersion, r.logText)
        || !readVersion(reply, "srv_sys_dbver", r.sysDbVer, r.logText)
        || !readVersion(reply, "srv_act_dbver", r.actDbVer, r.logText))
        return r;
    const QString refused = QStringLiteral("自定义异常处理");
    if (linkstatus != QLatin1String("ok")) {
        r.logText = refused;
        return r;
    }
    QString value;
    if (!reply.readText("srv_status", value)) {
        r.logText = QStringLiteral("missing key: srv_status");
        return r;
    }
    // Asked before srv_pwd: a server that has not started its service is reported as such even if
    // the code is wrong as well. Only "0" refuses; other values go on.
    if (value == QLatin1String("0")) {
        r.outcome = LinkSrvReply::NotStarted;
        r.logText = refused;
        return r;
    }
    if (!reply.readText("srv_pwd", value)) {
        r.logText = QStringLiteral("missing key: srv_pwd");
        return r;
    }
    if (value == QLatin1String("0")) {
        r.outcome = LinkSrvReply::WrongCode;
        r.logText = refused;
        return r;
    }
    r.outcome = LinkSrvReply::Accepted;
    return r;
}

QString linkFailureText()
{
    return Tr(QStringLiteral(
        "连接服务器失败！\r\n\r\n可能原因：\r\n\r\n1、服务器程序未运行或已停止服务；\r\n\r\n"
        "2、IP/域名不正确；\r\n\r\n3、验证码不正确。\r\n\r\n建议：请检查是否正确配置！"));
}

// True with hasRow false means that the table is empty, which is no error; row is then untouched
// and the caller uses its defaults. False means that the database could not be opened or queried.
bool readConCfgRow(const QString &poolName, bool &hasRow, ConCfgRow &row, QString *error)
{
    hasRow = false;
    LocalConnection con(poolName);
    if (!con.open(error))
        return false;
    QSqlQuery q(con.database());
    if (!q.exec(QStringLiteral("select * from srvcfg"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    if (!q.next())
        return true;
    const QSqlRecord rec = q.record();
    hasRow = true;
    row.mode = q.value(rec.indexOf(QStringLiteral("srvflag"))).toInt();
    row.host = q.value(rec.indexOf(QStringLiteral("srvname"))).toString();
    row.port = q.value(rec.indexOf(QStringLiteral("srvport"))).toInt();
    // The counterpart of ProtectSecret in saveConCfgRow; the two must change together, or stored
    // codes can no longer be read back.
    row.code = UnprotectSecret(q.value(rec.indexOf(QStringLiteral("srvpwd"))).toString());
    return true;
}

// Updates the row in use or inserts the first one, so repeated saves do not add rows. False, with
// the reason in *error if given, when a step fails.
bool saveConCfgRow(const QString &poolName, const ConCfgRow &row, QString *error)
{
    LocalConnection con(poolName);
    if (!con.open(error))
        return false;
    QSqlDatabase db = con.database();
    QSqlQuery q(db);
    // The first row that "select * from srvcfg" returns is the one in use.
    if (!q.exec(QStringLiteral("select rowid from srvcfg limit 1"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    const bool hasRow = q.next();
    // The rowid ties the update to this one row; without it the statement would overwrite each row
    // of the table.
    const qint64 rowid = hasRow ? q.value(0).toLongLong() : 0;
    // Ends the select before the same connection writes to the table.
    q.finish();
    QSqlQuery w(db);
    if (hasRow) {
        w.prepare(QStringLiteral(
            "update srvcfg set srvflag=?, srvname=?, srvport=?, srvpwd=? where rowid=?"));
    } else {
        w.prepare(QStringLiteral(
            "insert into srvcfg (srvflag, srvname, srvport, srvpwd) values (?, ?, ?, ?)"));
    }
    // Bound by position: the order must match the placeholders of both statements. Only the update
    // has a fifth one, for the rowid.
    w.addBindValue(row.mode);
    w.addBindValue(row.host);
    w.addBindValue(row.port);
    w.addBindValue(ProtectSecret(row.code));
    if (hasRow)
        w.addBindValue(rowid);
    if (!w.exec()) {
        if (error)
            *error = w.lastError().text();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The window

TFrm_Clt_ConCfg::TFrm_Clt_ConCfg(QWidget *owner)
    // The first dialog of a start has no owner, so it gets a task-bar button of its own.
    : QDialog(Session().FirstConCfg ? nullptr : owner)
{
    setObjectName(QStringLiteral("Frm_Clt_ConCfg"));
    setWindowTitle(QStringLiteral("服务器配置"));
    // Shared ownership: startAttempt gives the worker a copy of the pointer, so the client
    // outlives the window if that goes first.
    NHP_Conn = std::make_shared<HttpClient>();
    // Five seconds to connect, then up to thirty for the reply.
    NHP_Conn->connectTimeoutMs = 5000;
    NHP_Conn->responseTimeoutMs = 30000;
    buildUi();
    AttemptDone = false;
}

TFrm_Clt_ConCfg::~TFrm_Clt_ConCfg() = default;

void TFrm_Clt_ConCfg::buildUi()
{
    SessionDialogFrame frame = buildSessionDialogFrame(this);
    Image1 = frame.picture;
    GridPanel1 = frame.panel;
    Image2 = frame.logo;
    m_dragWidgets = {this, Image1, GridPanel1, Image2};

    auto *grid = frame.grid;
    // Puts a caption in the first column and makes it a drag handle, so the window can also be
    // moved by its captions.
    auto addLabel = [&](const QString &text, int row) {
        auto *lb = new QLabel(text, GridPanel1);
        grid->addWidget(lb, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        m_dragWidgets << lb;
    };

    addLabel(QStringLiteral("连接方式："), 1);
    ComboBox1 = new QComboBox(GridPanel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setToolTip(QStringLiteral("*选择一种连接到服务器的方式"));
    grid->addWidget(ComboBox1, 1, 1, 1, 2);

    addLabel(QStringLiteral("连接地址："), 2);
    Edit1 = new QLineEdit(GridPanel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setToolTip(QStringLiteral("*服务器IP或域名或解析帐号"));
    Edit1->setPlaceholderText(Edit1->toolTip());
    grid->addWidget(Edit1, 2, 1, 1, 2);

    addLabel(QStringLiteral("端口号："), 3);
    Edit2 = new QLineEdit(GridPanel1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    grid->addWidget(Edit2, 3, 1, 1, 2);

    addLabel(QStringLiteral("验证码："), 4);
    Edit3 = new QLineEdit(GridPanel1);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEchoMode(QLineEdit::Password);
    Edit3->setToolTip(QStringLiteral("*在服务器中设置，默认为空"));
    Edit3->setPlaceholderText(Edit3->toolTip());
    grid->addWidget(Edit3, 4, 1, 1, 2);

    BitBtn1 = new QPushButton(QStringLiteral("连接服务器(&O)"), GridPanel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), GridPanel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setAutoDefault(true);  // Enter on the focused button presses it
        b->setDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 5, 1, 1, 2);

    SpeedButton1 = new QToolButton(GridPanel1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("点击试用"));
    SpeedButton1->setToolTip(QStringLiteral("点击连接到官方试用服务器"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setStyleSheet(QStringLiteral("QToolButton{color:red;font-weight:bold;}"));
    grid->addWidget(SpeedButton1, 6, 2, Qt::AlignRight);

    SessionDialogLinks links = addSessionDialogLinks(GridPanel1, grid, 7);
    LB_UseDoc = links.useDoc;
    LB_OfficialURL = links.officialUrl;
    LB_CopyRight_S = links.copyRight;
    m_dragWidgets << LB_CopyRight_S;  // a press that is no click still drags

    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    // For these four the filter handles Enter; for the drag widgets below it handles mouse
    // presses.
    for (QWidget *w : {static_cast<QWidget *>(ComboBox1), static_cast<QWidget *>(Edit1),
                       static_cast<QWidget *>(Edit2), static_cast<QWidget *>(Edit3)})
        w->installEventFilter(this);
    for (QWidget *w : std::as_const(m_dragWidgets))
        if (w != this)
            w->installEventFilter(this);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_ConCfg::BitBtn1Click);
    // reject() ends in done(), which ignores it while an attempt is running.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_ConCfg::SpeedButton1Click);
}

// Enter walks through the inputs in tab order and ends on the connect button, where the next Enter
// presses it. A mouse press on a drag widget may start moving the window.
bool TFrm_Clt_ConCfg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            if (watched == ComboBox1)
                Edit1->setFocus();
            else if (watched == Edit1)
                Edit2->setFocus();
            else if (watched == Edit2)
                Edit3->setFocus();
            else if (watched == Edit3)
                BitBtn1->setFocus();
            else
                return QDialog::eventFilter(watched, event);
            // Consumed here, so that Enter in an input only moves the focus and does not reach the
            // dialog's own key handling.
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && m_dragWidgets.contains(w) && dragWindowOnPress(this, static_cast<QMouseEvent *>(event)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Clt_ConCfg::keyPressEvent(QKeyEvent *event)
{
    // No shortcut handling of its own: Escape does not close the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrm_Clt_ConCfg::closeEvent(QCloseEvent *event)
{
    if (m_running) {  // the attempt ends first; its window is still in use
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFrm_Clt_ConCfg::done(int r)
{
    // accept() and reject() both come through here, so this one test keeps the window open during
    // an attempt. Code that wants to close it must clear m_running first.
    if (m_running)
        return;
    // The constructor reads this flag: dialogs created from now on get their owner.
    Session().FirstConCfg = false;
    QDialog::done(r);
}

void TFrm_Clt_ConCfg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The set-up below belongs to the first showing only; a later one must neither overwrite what
    // the user typed nor start another attempt.
    if (m_shown)
        return;
    m_shown = true;
    ComboBox1->clear();
    // The index is the stored mode: 0 IP address, 1 domain name, 2 account. It must be filled
    // before the branches below, since fillControls and startAttempt both use the item count.
    ComboBox1->addItems({Tr(QStringLiteral("IP地址")), Tr(QStringLiteral("域名")), Tr(QStringLiteral("帐号"))});
    const QString portHint = Tr(QStringLiteral("*在服务器中设置，默认")) + QString::number(Session().ServerPort);
    Edit2->setToolTip(portHint);
    Edit2->setPlaceholderText(portHint);
    // Any mode but 0 shows the session's settings and waits for the user; mode 0 connects at once
    // with the stored ones.
    if (ConCfgMode != 0) {
        fillControls(Session().ConnectionMode, Session().ServerHost, Session().ServerPort,
                     Session().ServerCode);
        focusAddress();
    } else {
        startAttempt();
    }
}

void TFrm_Clt_ConCfg::fillControls(int mode, const QString &host, int port, const QString &code)
{
    // A stored mode outside the list, such as -1 or 3, falls back to 0. startAttempt repeats this
    // rule for its inputs, so the two must stay alike.
    ComboBox1->setCurrentIndex(mode >= 0 && mode < ComboBox1->count() ? mode : 0);
    Edit1->setText(host);
    Edit2->setText(QString::number(port));
    Edit3->setText(code);
}

void TFrm_Clt_ConCfg::focusAddress()
{
    activateWindow();  // back from the message box
    Edit1->setFocus();
    Edit1->setCursorPosition(Edit1->text().size());
}

TFrm_Clt_ConCfg::Inputs TFrm_Clt_ConCfg::readInputs() const
{
    return Inputs{ComboBox1->currentIndex(), Edit1->text(), Edit2->text(), Edit3->text()};
}

void TFrm_Clt_ConCfg::BitBtn1Click()
{
    // Guards against a second attempt while a worker is busy.
    if (m_running)
        return;
    const int mode = ComboBox1->currentIndex();
    const QString host = Edit1->text();
    // The IP and domain modes need a host name or address; the account mode any text.
    if (mode == 2 && !WebBaseConfigured())  // the account name is resolved by the vendor's service
        return;
    if (host.isEmpty() || (mode != 2 && !isValidServerHost(host))) {
        ShowInfo(Tr(QStringLiteral("请重新输入服务器IP/域名/帐号！")));
        activateWindow();
        Edit1->setFocus();
        return;
    }
    int port = 0;
    if (!parseServerPort(Edit2->text(), port)) {
        ShowInfo(Tr(QStringLiteral("端口号应为整数！")));
        activateWindow();
        Edit2->setFocus();
        return;
    }
    startAttempt();
}

void TFrm_Clt_ConCfg::SpeedButton1Click()
{
    if (m_running || !WebBaseConfigured())  // the trial server's address is the vendor's page
        return;
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定连接到官方试用服务器？")),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The demonstration address comes from the vendor's page: fetched on a worker.
    m_running = true;
    QPointer<TFrm_Clt_ConCfg> self(this);
    showWait(true);
    startWorker(this, [self] {
        const QString address = GetDemoServerAddress();
        onMain([self, address] {
            if (!self)
                return;
            self->showWait(false);
            // Must be cleared before BitBtn1Click below, which returns at once while it is set.
            self->m_running = false;
            self->ComboBox1->setCurrentIndex(0);
            self->Edit1->setText(address);
            self->Edit2->setText(QString::number(Session().ServerPort));
            self->Edit3->clear();
            // Goes through the same checks as a user's click, so an empty or malformed address
            // ends in the message box instead of an attempt.
            self->BitBtn1Click();
        });
    });
}

void TFrm_Clt_ConCfg::showWait(bool on)
{
    ShowDialogWait(this, on, Session().WaitConnectText, Session().LoginWaitForm);
}

// Runs one attempt. Everything the worker needs from the session or the widgets is copied here on
// the GUI thread or fetched later through onMain; the worker itself touches no widget. The worker
// reads the stored row, settles the inputs, asks the server, saves on success and hands the
// outcome back.
void TFrm_Clt_ConCfg::startAttempt()
{
    m_running = true;
    // Only the first attempt of mode 0 takes the stored settings. After it AttemptDone is true,
    // and a retry uses what stands in the boxes.
    const bool fillFirst = (ConCfgMode == 0 && !AttemptDone);
    const QString pool = Session().PoolConCfg;
    const QString version = VersionText(Session().ClientVersion);
    const HttpClientPtr http = NHP_Conn;
    // What the boxes get when there is no stored row, and how many modes the first box offers.
    const ConCfgRow defaults{Session().ConnectionMode, Session().ServerHost, Session().ServerPort, Session().ServerCode};
    const int modeCount = ComboBox1->count();
    // Becomes null when the window is destroyed; the functions run on the GUI thread test it
    // before they use the window.
    QPointer<TFrm_Clt_ConCfg> self(this);
    showWait(true);

    startWorker(this, [self, fillFirst, pool, version, http, defaults, modeCount] {
        struct Outcome {
            bool connected = false;
            QString message;
            LinkSrvReply reply;
            Inputs in;
            QString baseUrl;
        } out;
        out.message = Tr(QStringLiteral("连接服务器失败！"));
        QString logText;
        bool failed = true;
        bool gotInputs = false;

        // A lambda called on the spot: a return inside it leaves the steps but still reaches the
        // logging and the hand-over below. failed stays true unless the last step is reached.
        [&] {
            bool hasRow = false;
            ConCfgRow row;
            QString dbError;
            if (!readConCfgRow(pool, hasRow, row, &dbError)) {
                logText = dbError;
                return;
            }
            const ConCfgRow fill = hasRow ? row : defaults;
            // Account mode is left to the other branch, because the account name has to be in the
            // session before GetWanAddress is called, and it is set there on the GUI thread.
            if (fillFirst && fill.mode != 2) {
                // The boxes are filled with the stored settings and read back: those are the inputs,
                // known here already; the window is filled meanwhile, before the outcome is shown.
                out.in = Inputs{fill.mode >= 0 && fill.mode < modeCount ? fill.mode : 0, fill.host,
                                QString::number(fill.port), fill.code};
                gotInputs = true;
                QMetaObject::invokeMethod(
                    qApp,
                    [self, fill] {
                        if (self)
                            self->fillControls(fill.mode, fill.host, fill.port, fill.code);
                    },
                    Qt::QueuedConnection);
            } else {
                // Captures the worker's locals by reference and its results are used right after,
                // so this call has to finish before the worker goes on.
                onMain([&] {
                    if (!self)
                        return;
                    if (fillFirst)
                        self->fillControls(fill.mode, fill.host, fill.port, fill.code);
                    out.in = self->readInputs();
                    gotInputs = true;
                    if (out.in.mode == 2)
                        Session().AddressAccountName = out.in.host;
                });
            }
            // Still false when the window was gone before its boxes could be read.
            if (!gotInputs)
                return;
            const JsonObject body = linkSrvBody(out.in.code);
            const QString host = out.in.mode == 2 ? GetWanAddress() : out.in.host;
            out.baseUrl = MakeServerBaseUrl(host, out.in.port, version);
            CommandReply reply = PostCommandTo(*http, out.baseUrl + QStringLiteral("AA_LinkSrv/"), body);
            out.reply = readLinkSrvReply(reply);
            // The reply is wiped once read; from here on only out.reply is used.
            reply.wipe();
            logText = out.reply.logText;
            switch (out.reply.outcome) {
            case LinkSrvReply::NotStarted:
                out.message = Tr(QStringLiteral("服务器还未开启服务，请先开启！"));
                return;
            case LinkSrvReply::WrongCode:
                out.message = Tr(QStringLiteral("您填写的验证码不正确，请重新输入！"));
                return;
            case LinkSrvReply::Failed:
                return;
            case LinkSrvReply::Accepted:
                break;
            }
            int port = 0;
            // The first attempt does not pass BitBtn1Click's checks, so the port text may be one
            // that parseServerPort refuses; port is then still 0 and the plain conversion decides.
            parseServerPort(out.in.port, port);
            if (port == 0)
                port = out.in.port.toInt();
            // Saved only after the server has accepted the code, so a failed attempt does not
            // replace the last working settings. If saving fails, the whole attempt counts as
            // failed.
            if (!saveConCfgRow(pool, ConCfgRow{out.in.mode, out.in.host, port, out.in.code}, &dbError)) {
                logText = dbError;
                return;
            }
            failed = false;
        }();

        if (failed && !gotInputs && logText.isEmpty())
            return;  // the window went away before the attempt began
        if (failed) {
            WriteErrorLog(0, -1, -1, QStringLiteral("L_10000"), logText);
            // The two refusals with a precise cause keep their own message. Other failures, a
            // failed save included, show the general list of causes, while the log gets the exact
            // text.
            if (out.reply.outcome != LinkSrvReply::NotStarted && out.reply.outcome != LinkSrvReply::WrongCode)
                out.message = linkFailureText();
        } else {
            out.connected = true;
            out.message.clear();
        }

        onMain([self, out] {
            if (!self)
                return;
            // Version numbers count from every readable reply, also a refused one.
            if (out.reply.serverVersion)
                Session().ServerVersion = *out.reply.serverVersion;
            if (out.reply.sysDbVer)
                Session().ServerSysDbVer = *out.reply.sysDbVer;
            if (out.reply.actDbVer)
                Session().ServerActDbVer = *out.reply.actDbVer;
            self->AttemptDone = true;
            self->showWait(false);
            // Cleared before accept(), which done() would otherwise ignore, leaving the window
            // open after a success.
            self->m_running = false;
            if (out.connected) {
                // The session's connection settings change only on success; after a failure it
                // keeps the previous ones.
                Session().ServerBaseUrl = out.baseUrl;
                Session().ConnectionMode = out.in.mode;
                Session().ServerHost = out.in.host;
                Session().ServerPort = out.in.port.toInt();
                Session().ServerCode = out.in.code;
                Session().Connected = true;
                // Sent while the window is still open; accept() closes it afterwards.
                emit self->attemptFinished(true);
                self->accept();
                return;
            }
            // The message box runs an event loop of its own, in which the window may be destroyed,
            // hence the second test of self.
            ShowInfo(out.message);
            if (!self)
                return;
            self->focusAddress();
            emit self->attemptFinished(false);
        });
    });
}
