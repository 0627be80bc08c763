#include "basedata/goodsline.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "staff/Clt_CallboardQuery1.h"
#include "staff/Clt_StaffSelect1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    RegisterShellCommands();
    RegisterStaffPickDialogs();
    RegisterNoticeViewer();
    RegisterGoodsLineLookup();
    SetMainWindowFactory([] { return new TFrm_Main; });
    return WinMain(ResolveDataDir(QApplication::arguments()));
}
