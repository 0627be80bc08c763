#include "basedata/goodsline.h"
#include "core/clientidentity.h"
#include "core/registry.h"
#include "basedata/basedatawiring.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/ribbon.h"
#include "platform/systemsettings.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "stockdocs/SS_SaleQuery1.h"
#include "staff/Clt_CallboardQuery1.h"
#include "staff/Clt_OpLog.h"
#include "staff/Clt_StaffSelect1.h"
#include "staff/Clt_StaffList.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "output/Clt_InputData1.h"
#include "attachments/Clt_InputFile1.h"
#include "attachments/Clt_PicFile1.h"
#include "output/PR_PrintCfgList.h"
#include "stockdocs/billlineentry.h"
#include "stockdocs/SS_StockQuery2.h"
#include "stocktake/SS_ComDisInfo1.h"
#include "settlement/SS_ChargeQuery1.h"
#include "staff/Clt_TreeList.h"
#include "staff/officewiring.h"
#include "stocktake/SS_BalInfo1.h"
#include "statistics/statwiring.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(kClientFileVersion));
    UseClientIcons();
    // --system-settings FILE: the system-wide settings file to read instead of the installed one
    // (the demo's own); it is read under the same rules and never written.
    if (const QString system = CommandLineOption(QApplication::arguments(), QStringLiteral("--system-settings"));
        !system.isEmpty())
        SetSystemSettingsPath(QFileInfo(system).absoluteFilePath());
    RegisterShellCommands();
    RegisterStaffPickDialogs();
    RegisterStaffWindows();
    RegisterNoticeViewer();
    RegisterStockDocCommands();
    RegisterGoodsLineLookup();
    RegisterBillLineEntry();
    RegisterStockQuery2Window();
    RegisterSettlementWindows();
    RegisterOperationLogWindow();
    RegisterDocQueryWindows();
    RegisterStockTakeWindows();
    RegisterComDisWindows();
    RegisterCategoryTrees();
    RegisterBaseDataWindows();
    RegisterImportWindow();
    RegisterPictureFilesWindow();
    RegisterPictureImportWindow();
    RegisterPrintCfgWindow();
    RegisterOfficeWindows();
    RegisterStatisticsWindows();
    // A window or hook registered twice is a wiring fault: the program does not start with it.
    if (const QStringList twice = RegistrationErrors(); !twice.isEmpty()) {
        qCritical("registered twice: %s", qPrintable(twice.join(QStringLiteral("; "))));
        return 1;
    }
    SetMainWindowFactory([] { return new TFrm_Main; });
    return WinMain(ResolveDataDir(QApplication::arguments()));
}
