/*
 * Runs the main window's tool commands and measures how long the operator has been idle.
 * RegisterMainTools binds command names to steps; the slow steps copy what they need from the
 * window, do their request on a worker through RunOperation and come back to the GUI thread with a
 * text to show, an empty one standing for success. A finished backup can lead on to a download.
 * Tools() holds the shared settings, which LoadToolSettings overlays from the ini file. An
 * application-wide event filter stamps the last input, and LockTMTimer compares that stamp with
 * the idle minutes of the session.
 */
#include "maintools.h"

#include "Main.h"
#include "commandtable.h"
#include "sntp.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/inifile.h"
#include "platform/worker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#ifndef WH_TIME_SERVER
#define WH_TIME_SERVER "pool.ntp.org"
#endif

namespace {

QString text(const char16_t *t)
{
    return QString::fromUtf16(t);
}

// ---- idle time ------------------------------------------------------------------------------

std::function<quint32()> &tickSource()
{
    static std::function<quint32()> f;
    return f;
}

// Milliseconds from the substitute source when one is set, else from a clock that starts on its
// first use here. The cast to 32 bits wraps after about 49.7 days, which the unsigned subtraction
// in IdleSeconds allows for.
quint32 tickNow()
{
    if (tickSource())
        return tickSource()();
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return quint32(clock.elapsed());
}

// Tick of the last input, on the scale of the source that was set when it was taken.
quint32 g_lastInput = 0;

// Installed on the application object, so it sees the events of the widgets in this process
// without each window having to report its input.
class IdleWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            NoteUserInput();
            break;
        default:
            break;
        }
        // The base filter returns false, so the event still reaches its receiver; returning true
        // here would swallow the input.
        return QObject::eventFilter(watched, event);
    }
};

// ---- backup ---------------------------------------------------------------------------------

bool isAdministrator()
{
    return Session().RightName.contains(QStringLiteral("管理员权限"));
}

// Reads BackupFileName and BackupSavePath from the window, so both must be set before the call.
// They are copied here because the work runs on another thread, and the result starts as the
// failure text so that work which ends without assigning it still reports a failure.
void startDownload(TFrm_Main *m)
{
    const HttpClientPtr http = m->NHP_BackFile;
    const QString name = m->BackupFileName;
    const QString path = m->BackupSavePath;
    QPointer<TFrm_Main> self(m);
    auto result = std::make_shared<QString>(text(kDownloadFailedText));
    RunOperation(
        m, text(kDownloadWaitText), [http, name, path, result] { *result = DownloadBackupFile(*http, name, path); },
        [self, path, result] {
            onMain(self, [&](TFrm_Main *) {
                ShowInfo(result->isEmpty() ? text(kDownloadDoneText) + path : *result);
            });
        });
}

// The steps after the backup request, on the GUI thread.
void backupFinished(TFrm_Main *m, const QString &result)
{
    // A text from RequestBackup is shown as it is and ends the sequence; the download is offered
    // after an empty one alone.
    if (!result.isEmpty()) {
        ShowInfo(result);
        return;
    }
    const QString done = text(kBackupDoneText) + m->BackupFileName;
    if (!isAdministrator()) {
        ShowInfo(done);
        return;
    }
    QMessageBox box(QMessageBox::Question, Tr(QStringLiteral("询问")), done + text(kBackupAskDownloadText),
                    QMessageBox::Yes | QMessageBox::No, m);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes)
        return;
    QFileDialog dialog(m);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog does not ask before an existing file is chosen; DownloadBackupFile then replaces
    // that file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The server's name may carry a path of the server's disk, so just its last part is proposed
    // here.
    dialog.selectFile(BackupFileNamePart(m->BackupFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m->BackupSavePath = dialog.selectedFiles().constFirst();
    startDownload(m);
}

}  // namespace

// One object for the whole process, built with its defaults on first use. It has no lock, and
// SyncClockBySntp reads it on a worker, so change it while no synchronisation is running.
ToolSettings &Tools()
{
    static ToolSettings s = [] {
        ToolSettings t;
        t.TimeServerHost = QStringLiteral(WH_TIME_SERVER);
        t.SetClock = SetSystemClockByOffset;
        return t;
    }();
    return s;
}

void LoadToolSettings(const QString &iniPath)
{
    const IniFile ini(iniPath);
    const QString section = QStringLiteral("Tools");
    const QString server = ini.value(section, QStringLiteral("TimeServer")).trimmed();
    if (!server.isEmpty()) {
        ToolSettings &t = Tools();
        // host, host:port, an IPv6 address, or [IPv6 address]:port
        QString host = server;
        const int colon = server.lastIndexOf(QLatin1Char(':'));
        const bool bracketed = server.startsWith(QLatin1Char('['));
        // Splits off a port only where the last colon can't belong to an IPv6 address: either it
        // is the sole colon, or it follows the closing bracket. "server:1123" gives host "server"
        // and port 1123; "server:70000" is out of range, so the whole text stays the host and the
        // port keeps its earlier value.
        if (colon > 0 && (bracketed ? server.at(colon - 1) == QLatin1Char(']') : server.count(QLatin1Char(':')) == 1)) {
            bool ok = false;
            const uint port = server.mid(colon + 1).toUInt(&ok);
            if (ok && port > 0 && port <= 65535) {
                host = server.left(colon);
                t.TimeServerPort = quint16(port);
            }
        }
        // Brackets are taken off with or without a port behind them, so the host is stored bare.
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        t.TimeServerHost = host;
    }
    const QString calculator = ini.value(section, QStringLiteral("Calculator")).trimmed();
    if (!calculator.isEmpty())
        Tools().CalculatorProgram = calculator;
    bool ok = false;
    const qint64 replyMb = ini.value(QStringLiteral("Network"), QStringLiteral("MaxReplyMB")).trimmed().toLongLong(&ok);
    // Megabytes become bytes by the shift: 5 gives 5242880. The upper bound of 1048576 MB keeps
    // the result at or below 2^40, far from overflow. A missing, unreadable or out-of-range value
    // passes 0, so each load sets this default anew.
    HttpClient::setDefaultMaxReplyBytes(ok && replyMb > 0 && replyMb <= (qint64(1) << 20) ? replyMb << 20 : 0);
}

QString RequestRefresh(const HttpClient &http, int refreshFlag)
{
    // Flag 3 does not use http at all; the time comes from the time server.
    if (refreshFlag == 3)
        return SyncClockBySntp();
    QString result = text(kRefreshFailedText);
    JsonObject body = RequestHead();
    body.addNumber(u"refreshflag", refreshFlag);
    const CommandReply reply = PostCommand(http, QStringLiteral("XT_Refresh/"), body);
    QString msg;
    // The msg field must be present, even if empty: a reply without it counts as a failure, while
    // an empty msg is the success that RunRefreshTool turns into its done text.
    if (reply.ok() && reply.readText("msg", msg))
        result = Tr(msg);
    return result;
}

QString SyncClockBySntp()
{
    const ToolSettings &t = Tools();
    const SntpResult answer = QuerySntp(t.TimeServerHost, t.TimeServerPort, t.TimeServerTimeoutMs);
    // The order matters: the offset is used only when the answer is valid, and an empty SetClock
    // is caught before the call, which would otherwise throw.
    if (!answer.ok || !t.SetClock || !t.SetClock(answer.offsetMs))
        return text(kRefreshFailedText);
    return text(kRefreshDoneText);
}

QString RequestBackup(const HttpClient &http, QString &backupFileName)
{
    QString result = text(kBackupFailedText);
    JsonObject body = RequestHead();
    AddTextPair(body, u"op", Session().OperatorName);
    const CommandReply reply = PostCommand(http, QStringLiteral("XT_BakMyData/"), body);
    QString msg;
    if (!reply.ok() || !reply.readText("msg", msg))
        return result;
    result = Tr(msg);
    QString file;
    // Without a backfile in the reply the caller's earlier name stays, although the backup itself
    // counts as answered.
    if (reply.readText("backfile", file))
        backupFileName = file;
    return result;
}

QString DownloadBackupFile(const HttpClient &http, const QString &backupFileName, const QString &savePath)
{
    bool ok = false;
    const QByteArray content = GetServerFile(http, QStringLiteral("0"), backupFileName, &ok);
    // An empty reply is treated as a failure, so a zero-length file is not saved as a backup.
    if (!ok || content.isEmpty() || savePath.isEmpty())
        return text(kDownloadFailedText);
    QSaveFile file(savePath);
    // QSaveFile writes to a temporary file and puts it in place on commit. A failed open or a
    // short write returns before that, and an existing file at savePath keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return text(kDownloadFailedText);
    return QString();
}

QString BackupFileNamePart(const QString &serverFileName)
{
    // The later of the two separators counts, so mixed paths work: in "D:\bak/a.zip" they stand at
    // 2 and 6, and the text from 7 on is "a.zip". With neither, both searches give -1 and the
    // whole name is returned.
    const qsizetype cut = qMax(serverFileName.lastIndexOf(QLatin1Char('\\')), serverFileName.lastIndexOf(QLatin1Char('/')));
    return serverFileName.mid(cut + 1);
}

void OpenInstallFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(Session().ExeDir));
}

QString CalculatorProgramPath()
{
    const QString configured = Tools().CalculatorProgram.trimmed();
    // A configured program that can't be found gives an empty path; the list below is not tried in
    // its place.
    if (!configured.isEmpty())
        return QStandardPaths::findExecutable(configured);
    for (const char *name : {"gnome-calculator", "kcalc", "galculator", "xcalc"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

void OpenCalculator()
{
    const QString program = CalculatorProgramPath();
    if (program.isEmpty() || !QProcess::startDetached(program, {}))
        ShowInfo(text(kNoCalculatorText));
}

void InstallIdleWatch()
{
    static IdleWatch *watch = nullptr;
    // A second call does nothing, and without an application object there is nothing to filter
    // yet.
    if (watch || !qApp)
        return;
    watch = new IdleWatch(qApp);
    qApp->installEventFilter(watch);
    // Starts the idle count now; otherwise it would run from tick zero until the first input.
    NoteUserInput();
}

quint32 IdleSeconds()
{
    // Unsigned subtraction stays right across the wrap: last input at 4294967000 and now at 1704
    // give 2000 ms, so 2 seconds. It holds for idle spans under about 49.7 days.
    return (tickNow() - g_lastInput) / 1000;
}

// Leaves g_lastInput untouched; call NoteUserInput afterwards so that both ticks are on the same
// scale.
void SetIdleTickSource(std::function<quint32()> tick)
{
    tickSource() = std::move(tick);
}

void NoteUserInput()
{
    g_lastInput = tickNow();
}

// ---- the main window's steps ----------------------------------------------------------------

void TFrm_Main::RunRefreshTool()
{
    // The client and the flag are copied before the worker starts, so RefreshFlag must be set by
    // now and a later change does not affect this run.
    const HttpClientPtr http = NHP_Refresh;
    const int flag = RefreshFlag;
    QPointer<TFrm_Main> self(this);
    auto result = std::make_shared<QString>(text(kRefreshFailedText));
    RunOperation(
        this, text(kRefreshWaitText), [http, flag, result] { *result = RequestRefresh(*http, flag); },
        [self, result] {
            onMain(self, [&](TFrm_Main *) { ShowInfo(result->isEmpty() ? text(kRefreshDoneText) : *result); });
        });
}

void TFrm_Main::StartBackup()
{
    const HttpClientPtr http = NHP_BackFile;
    QPointer<TFrm_Main> self(this);
    struct Outcome {
        QString result;
        QString fileName;
    };
    // Seeded with the present file name, so a reply without a new one hands the old name back. The
    // worker writes to this object and not to the window.
    auto outcome = std::make_shared<Outcome>(Outcome{text(kBackupFailedText), BackupFileName});
    RunOperation(
        this, text(kBackupWaitText), [http, outcome] { outcome->result = RequestBackup(*http, outcome->fileName); },
        [self, outcome] {
            onMain(self, [&](TFrm_Main *m) {
                // Stored before backupFinished, which builds its message and the proposed file
                // name from it.
                m->BackupFileName = outcome->fileName;
                backupFinished(m, outcome->result);
            });
        });
}

void TFrm_Main::LockTMTimer()
{
    const int minutes = Session().LeaveMin;
    // Zero or negative minutes switch the automatic lock off. With 5 minutes, the command below
    // runs from 300 idle seconds on.
    if (minutes <= 0)
        return;
    if (quint64(IdleSeconds()) >= quint64(minutes) * 60U)  // no 32-bit wrap of large minute counts
        RunCommand(QStringLiteral("B_S_Lock"));
}

void RegisterMainTools()
{
    // Wraps a step so that it runs only if the command's widget is a TFrm_Main; for another widget
    // the command does nothing.
    auto onMainWindow = [](void (*step)(TFrm_Main *)) {
        return [step](QWidget *w, const CommandDef &) {
            if (auto *m = qobject_cast<TFrm_Main *>(w))
                step(m);
        };
    };
    SetCommandAction(QStringLiteral("B_T_Bfsj"), onMainWindow([](TFrm_Main *m) { m->StartBackup(); }));
    // These commands share one step, and the job is picked by the window's RefreshFlag, which the
    // action itself does not set.
    for (const char *name : {"B_T_Sxst", "B_T_Sxzjz", "B_T_Sxspm", "B_T_Sxdnsj"})
        SetCommandAction(QString::fromLatin1(name), onMainWindow([](TFrm_Main *m) { m->RunRefreshTool(); }));
    SetCommandAction(QStringLiteral("B_T_Azml"), [](QWidget *, const CommandDef &) { OpenInstallFolder(); });
    SetCommandAction(QStringLiteral("B_T_Jsq"), [](QWidget *, const CommandDef &) { OpenCalculator(); });
}
