#include "wiring.h"

#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/systemsettings.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const InterfaceFontSearch fonts;  // the installed fonts are read while the client is wired
    // --system-settings FILE: the system-wide settings file to read instead of the installed one
    // (the demo's own); it is read under the same rules and never written.
    if (const QString system = CommandLineOption(QApplication::arguments(), QStringLiteral("--system-settings"));
        !system.isEmpty())
        SetSystemSettingsPath(QFileInfo(system).absoluteFilePath());
    // A window or hook registered twice is a wiring fault: the program does not start with it.
    if (const QStringList twice = WireClient(); !twice.isEmpty()) {
        qCritical("registered twice: %s", qPrintable(twice.join(QStringLiteral("; "))));
        return 1;
    }
    return WinMain(ResolveDataDir(QApplication::arguments()));
}
