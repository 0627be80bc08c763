/*
 * Puts the client together by calling the registration functions of its modules in one fixed
 * sequence. The application version and the icons come first, then the commands, dialogs and
 * windows, and last the factory for the main window. No step's outcome is checked on the spot:
 * WireClient asks for the collected registration errors once, after the last step, and main
 * refuses to start when that list is not empty.
 */
#include "wiring.h"

#include "core/startup.h"
#include "basedata/goodsline.h"
#include "core/clientidentity.h"
#include "core/registry.h"
#include "basedata/basedatawiring.h"
#include "platform/appdirs.h"
#include "platform/ribbon.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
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
#include "stocktake/comdiskind.h"
#include "settlement/SS_ChargeQuery1.h"
#include "staff/Clt_TreeList.h"
#include "staff/officewiring.h"
#include "stocktake/stocktakekind.h"
#include "statistics/statwiring.h"

#include <QApplication>

QStringList WireClient()
{
    QApplication::setApplicationVersion(QString::fromLatin1(kClientFileVersion));
    UseClientIcons();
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
    // Only the factory is handed over here; the main window is constructed when the lambda is
    // called.
    SetMainWindowFactory([] { return new TFrm_Main; });
    return RegistrationErrors();
}
