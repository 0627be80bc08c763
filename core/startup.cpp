#include "startup.h"

#include "platform/appstyle.h"

#include "WaitLoading1.h"
#include "Clt_ConCfg.h"
#include "Clt_DM2.h"
#include "Clt_LoginUser.h"
#include "PC_UpdateVer.h"
#include "amounts.h"
#include "clientidentity.h"
#include "request.h"
#include "sessionsettings.h"

#include "platform/appdirs.h"
#include "platform/curlapi.h"
#include "platform/inifile.h"
#include "platform/popupbox.h"
#include "platform/systemsettings.h"
#include "platform/worker.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <memory>
#include <optional>

#ifndef WH_MAKER_WEB_BASE
#define WH_MAKER_WEB_BASE ""
#endif

namespace {

int g_instanceLock = -1;  // the descriptor that holds the single-instance lock

QString iniPath()
{
    return LocalPath(Session().ExeDir, QStringLiteral("config.ini"));
}

// A step run on a worker from its creation; wait() (and the end of the object) lets the GUI
// thread process events until the step is over.
class BesideStep {
public:
    explicit BesideStep(const std::function<void()> &fn) : m_state(std::make_shared<State>())
    {
        startWorker(qApp, [fn, state = m_state] {
            fn();
            onMain([state] {
                state->done = true;
                if (state->loop)
                    state->loop->quit();
            });
        });
    }
    ~BesideStep() { wait(); }
    BesideStep(const BesideStep &) = delete;
    BesideStep &operator=(const BesideStep &) = delete;

    void wait()
    {
        if (m_state->done)
            return;
        QEventLoop loop;
        m_state->loop = &loop;
        loop.exec();
        m_state->loop = nullptr;
    }

private:
    struct State {
        bool done = false;
        QEventLoop *loop = nullptr;
    };
    std::shared_ptr<State> m_state;
};

// Runs fn on a worker while the GUI thread goes on processing events.
void runBeside(const std::function<void()> &fn)
{
    BesideStep(fn).wait();
}

InterfaceFontSearch *g_fontSearch = nullptr;  // the one WinMain uses

}  // namespace

void InitSessionStartValues()
{
    SessionSettings &s = Session();
    s.ServerActDbVer = 12;
    s.ClientBuild = 2024011701;
    s.ProductCode = 4;
    s.ClientVersion = 4.1;
    s.ConnectionMode = 0;
    s.ServerHost = QStringLiteral("127.0.0.1");
    s.ServerPort = 6041;
    s.ServerCode.clear();
    s.Connected = false;
    s.LoggedIn = false;
    s.FirstConCfg = true;
    s.FirstLogin = true;
    s.CellColour1 = 0xFF0000;
    s.CellColour2 = 0x9A35FF;
    s.CellColour3 = 0x1A8CFF;
}

void InitGlobals()
{
    SessionSettings &s = Session();
    // Dates and times go through the fixed patterns "yyyy-MM-dd" and "HH:mm:ss" everywhere, never
    // through the system's regional settings, so there is nothing to fix here.
    const QString g = NewGuidText();
    s.WaitLoadText = QStringLiteral("正在加载数据，请稍候......");
    s.WaitSaveText = QStringLiteral("正在保存数据，请稍候......");
    s.WaitDeleteText = QStringLiteral("正在删除数据，请稍候......");
    s.WaitGridCfgText = QStringLiteral("正在配置表格，请稍候......");
    s.NoDataText = QStringLiteral("提示：当前没有可显示的数据！");
    if (s.MakerWebBase.isEmpty())  // a base given before the start is kept
        s.MakerWebBase = SystemSetting(QStringLiteral("Web"), QStringLiteral("MakerWebBase"),
                                       QStringLiteral(WH_MAKER_WEB_BASE));  // where the upgrade key is read
    const QString version = VersionText(s.ClientVersion);
    s.PoolConCfg = g + QStringLiteral("_Pool_Clt_ConCfg_") + version;
    s.PoolGridCfg = g + QStringLiteral("_Pool_Clt_GridCfg_") + version;
    s.PoolPrintCfg = g + QStringLiteral("_Pool_Clt_PrintCfg_") + version;
    s.WaitConnectText = QStringLiteral("正在连接服务器，请稍候......");
    s.WaitExitText = QStringLiteral("正在退出系统，请稍候......");
}

QString ApplicationTitle()
{
    return Session().TitleBase + VersionText(Session().ClientVersion);
}

QString SingleInstanceLockPath(const QString &title)
{
    // The user's runtime folder; without one (no XDG_RUNTIME_DIR) the user's cache folder.
    QString dir = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
        ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return dir + QStringLiteral("/orvel-client-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

bool CheckSingleInstance(int permitFlag)
{
    {
        IniFile ini(iniPath());
        const QString section = QStringLiteral("Other");
        const QString key = QStringLiteral("ZariVodo");
        if (ini.intValue(section, key, 0) != 0) {
            if (permitFlag != 0) {
                ini.setInt(section, key, 0);
                ini.save();
            }
            return true;
        }
    }
    if (g_instanceLock >= 0)
        return true;
    // A lock the kernel drops with its holder: nothing stale is ever left behind, and nothing is
    // written or synced to take it.
    const QByteArray path = QFile::encodeName(SingleInstanceLockPath(ApplicationTitle()));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    g_instanceLock = fd;
    return true;
}

void ReleaseSingleInstance()
{
    if (g_instanceLock >= 0)
        ::close(g_instanceLock);
    g_instanceLock = -1;
}

bool CheckRequiredFiles(const std::function<void()> &beforeMessage)
{
    static const char16_t *const messages[] = {u"客户端连接配置文件丢失！", u"客户端表格配置文件丢失！",
                                               u"客户端打印配置文件丢失！"};
    const QStringList names = LocalDatabaseFileNames();
    for (int i = 0; i < names.size() && i < 3; ++i) {
        if (!QFileInfo::exists(LocalPath(Session().ExeDir, names.at(i)))) {
            if (beforeMessage)
                beforeMessage();
            ShowInfo(QString::fromUtf16(messages[i]));
            return false;
        }
    }
    return true;
}

bool CreateDataModule(QString *error)
{
    try {
        new TClt_DM1(qApp);  // the application owns it
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    } catch (...) {
        if (error)
            error->clear();
    }
    return false;
}

void DestroyDataModule()
{
    delete Clt_DM1;
}

void OpenHelp()
{
    for (const QString &name : {QStringLiteral("使用说明.CHM"), QStringLiteral("使用说明.doc")}) {
        const QString path = LocalPath(Session().ExeDir, name);
        if (QFileInfo::exists(path)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
    }
    ShowInfo(QStringLiteral("使用说明文件不存在！"));
}

VersionOutcome CompareVersions(int serverVersion, int clientBuild)
{
    if (serverVersion == clientBuild)
        return VersionOutcome::Equal;
    return clientBuild > serverVersion ? VersionOutcome::ClientNewer : VersionOutcome::ServerNewer;
}

QString ClientNewerText()
{
    return QStringLiteral("您当前使用的客户端版本高于服务器版本，请使用在线升级或下载安装最新的服务器版本！");
}

void ApplyInterfaceFont()
{
    ApplyInterfaceFont(QFontDatabase::families());
}

void ApplyInterfaceFont(const QStringList &families)
{
    static const char *const preferred[] = {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC",
                                            "WenQuanYi Micro Hei", "Noto Serif CJK SC"};
    for (const char *name : preferred) {
        const QString family = QString::fromLatin1(name);
        if (families.contains(family, Qt::CaseInsensitive)) {
            QFont font = QApplication::font();
            font.setFamilies({family});
            QApplication::setFont(font);
            // The windows ask for the Windows fonts by name; where they are missing, this one stands in.
            for (const QString &windowsFont : {QStringLiteral("Tahoma"), QStringLiteral("宋体"), QStringLiteral("SimSun"),
                                               QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")})
                if (!families.contains(windowsFont, Qt::CaseInsensitive))
                    QFont::insertSubstitution(windowsFont, family);
            return;
        }
    }
}

struct InterfaceFontSearch::Step {
    explicit Step(const std::shared_ptr<QStringList> &families)
        : search([families] { *families = QFontDatabase::families(); })
    {
    }
    BesideStep search;
};

InterfaceFontSearch::InterfaceFontSearch()
    : m_families(std::make_shared<QStringList>()), m_step(std::make_unique<Step>(m_families))
{
    if (!g_fontSearch)
        g_fontSearch = this;
}

InterfaceFontSearch::~InterfaceFontSearch()
{
    if (g_fontSearch == this)
        g_fontSearch = nullptr;
}

void InterfaceFontSearch::apply()
{
    if (m_applied)
        return;
    m_step->search.wait();
    m_applied = true;
    ApplyInterfaceFont(*m_families);
}

namespace {
MainWindowFactory &mainWindowFactory()
{
    static MainWindowFactory factory;
    return factory;
}
} // namespace

void SetMainWindowFactory(MainWindowFactory factory)
{
    mainWindowFactory() = std::move(factory);
}

int WinMain(const QString &exeDir)
{
    QPointer<QWidget> mainForm;
    // the search main() started, else one of its own
    std::optional<InterfaceFontSearch> ownFont;
    InterfaceFontSearch *font = g_fontSearch;
    try {
        InstallAppStyle();
        if (!font)
            font = &ownFont.emplace();
        InitSessionStartValues();
        InitGlobals();
        Session().TitleBase = QStringLiteral("Orvel出入库管理软件客户端");
        Session().ExeDir = exeDir;
        PrepareDataFolder(exeDir);  // the first start copies the shipped files; what is missing is reported below

        if (!CheckSingleInstance(1))
            return 0;
        if (!CheckRequiredFiles([font] { font->apply(); }))
            return 0;
        LoadUpgradePublicKeySetting();
        Session().SessionGuid = NewGuidText();
        {
            QString why;
            if (!CreateDataModule(&why)) {
                font->apply();
                ShowInfo(QStringLiteral("系统启动失败！详细信息：") + why);
                return 0;
            }
        }
        // the connection dialog's request needs libcurl: opened while the dialog is made and shown
        PreloadCurl();

        {
            // The login dialog's drop-down arrow comes from the icon theme: looked up (once) while the
            // fonts are still being read.
            DropDownArrowIcon();
            font->apply();
            TFrm_Clt_ConCfg dlg;
            dlg.ConCfgMode = 0;
            dlg.exec();
        }
        if (Session().Connected) {
            switch (CompareVersions(Session().ServerVersion, Session().ClientBuild)) {
            case VersionOutcome::Equal: {
                QString address, machine;
                runBeside([&address, &machine] {
                    address = ClientAddress();
                    machine = MachineDescriptor();
                });
                Session().LoginClt = address + QLatin1Char(':') + QString::number(Session().ServerPort);
                Session().LoginMachine = QStringLiteral("PC") + machine;
                {
                    TFrm_Clt_LoginUser dlg;
                    dlg.LoginMode = 1;
                    dlg.exec();
                }
                if (Session().LoggedIn && mainWindowFactory()) {
                    mainForm = mainWindowFactory()();
                    mainForm->show();
                    CreateSharedWaitWindow();
                }
                break;
            }
            case VersionOutcome::ServerNewer:
                ShowForcedUpgrade();
                break;
            case VersionOutcome::ClientNewer:
                ShowInfo(ClientNewerText());
                break;
            }
        }
        if (mainForm)
            QApplication::exec();
    } catch (const std::exception &e) {
        if (font)
            font->apply();
        QMessageBox::critical(nullptr, ApplicationTitle(), QString::fromUtf8(e.what()));
    } catch (...) {
        if (font)
            font->apply();
        QMessageBox::critical(nullptr, ApplicationTitle(), QString());
    }
    delete mainForm.data();
    // Workers the windows started may still run and use the data module's clients: it goes only
    // when they have ended (a worker stuck in a request is left to the end of the process).
    const bool workersDone = waitForWorkers(5000);
    delete Frm_WaitLoading1;
    Frm_WaitLoading1 = nullptr;
    if (workersDone)
        DestroyDataModule();
    return 0;
}
