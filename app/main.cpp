#include "core/clientidentity.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/ribbon.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "staff/Clt_CallboardQuery1.h"
#include "staff/Clt_StaffSelect1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(kClientFileVersion));
    UseClientIcons();
    RegisterShellCommands();
    RegisterStaffPickDialogs();
    RegisterNoticeViewer();
    SetMainWindowFactory([] { return new TFrm_Main; });
    return WinMain(ResolveDataDir(QApplication::arguments()));
}
