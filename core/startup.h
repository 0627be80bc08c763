#pragma once
// The start of the client: from nothing to a logged-in session, and the pieces of that road.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// The whole start: session start values, single instance, local databases, data module,
// connection, version check, login, main window, message loop. exeDir is the client's own
// folder (ResolveDataDir of the command line). Always returns 0.
int WinMain(const QString &exeDir);

// Creates the main window after the start-up login (core does not know the shell: the
// executable sets it). Without one the process ends after the login.
using MainWindowFactory = std::function<QWidget *()>;
void SetMainWindowFactory(MainWindowFactory factory);

// Start values of the session record (host, port, versions, flags, colours).
void InitSessionStartValues();

// Date and time formats, wait texts, the vendor's web base and the names of the three pools.
void InitGlobals();

// TitleBase followed by the client version ("4.1").
QString ApplicationTitle();

// The single-instance lock: a lock file in the user's runtime folder named after a hash of the
// application title. With ZariVodo (section Other of config.ini) not 0 one start is let through
// without the test; permitFlag not 0 writes ZariVodo = 0 back. The lock is held until the process
// ends (or ReleaseSingleInstance).
bool CheckSingleInstance(int permitFlag);
QString SingleInstanceLockPath(const QString &title);
void ReleaseSingleInstance();

// The three local databases exist in ExeDir; otherwise the message of the first missing one
// (beforeMessage, when given, runs just before it).
bool CheckRequiredFiles(const std::function<void()> &beforeMessage = {});

// Creates the data module Clt_DM1, owned by the application. False with the reason when it
// cannot be created (the print-style database does not open).
bool CreateDataModule(QString *error = nullptr);
void DestroyDataModule();

// Opens 使用说明.CHM or 使用说明.doc of ExeDir, else tells that there is none.
void OpenHelp();

enum class VersionOutcome { Equal, ClientNewer, ServerNewer };
VersionOutcome CompareVersions(int serverVersion, int clientBuild);

// Message shown when the client is newer than the server (a newer server opens the forced upgrade).
QString ClientNewerText();

// Reads the installed font families on a worker from its creation, for the interface font that
// WinMain applies before its first window or message: made by main() right after the application
// object, the reading runs while the client is wired (WinMain makes one itself when none exists).
// Its end waits for the worker: end it before the application object.
class InterfaceFontSearch {
public:
    InterfaceFontSearch();
    ~InterfaceFontSearch();
    InterfaceFontSearch(const InterfaceFontSearch &) = delete;
    InterfaceFontSearch &operator=(const InterfaceFontSearch &) = delete;

    // Waits for the families (processing events) and applies the interface font, once.
    void apply();

private:
    struct Step;
    std::shared_ptr<QStringList> m_families;
    std::unique_ptr<Step> m_step;
    bool m_applied = false;
};

// The application font: a family that has the Chinese glyphs of the interface, among families
// (QFontDatabase::families() when not given).
void ApplyInterfaceFont();
void ApplyInterfaceFont(const QStringList &families);
