/*
 * Binds command codes to factories that build the matching window. Each factory here ignores its
 * OpenRequest, so what a request carries does not reach the window through its constructor. The
 * lambdas capture nothing and can therefore be kept after RegisterShellCommands returns. One group
 * of registrations is delegated to RegisterMainTools.
 */
#include "AA_BaseList.h"
#include "commandtable.h"

#include "Clt_MyCfg.h"
#include "maintools.h"
#include "Clt_SysCfg.h"

#include "core/About.h"
#include "core/Clt_UpdateLog.h"
#include "core/Clt_UserChangePWD.h"
#include "core/PC_UpdateVer.h"
#include "XT_Welcome.h"

// One line per unit that registers the windows of its commands.
void RegisterShellCommands()
{
    SetCommandWindow(QStringLiteral("B_S_EditMyPWD"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_UserChangePWD(owner); });
    SetCommandWindow(QStringLiteral("B_M_About"), [](QWidget *owner, const OpenRequest &) { return new TFrm_About(owner); });
    // Unlike its neighbours, this window is built without the owner, so no parent widget is passed
    // that would delete it along with itself.
    SetCommandWindow(QStringLiteral("B_M_Updatelog"),
                     [](QWidget *, const OpenRequest &) { return new TFrm_Clt_UpdateLog; });
    SetCommandWindow(QStringLiteral("B_T_Wdsz"), [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_MyCfg(owner); });
    RegisterMainTools();
    SetCommandWindow(QStringLiteral("B_S_SysSet"), [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_SysCfg(owner); });
    SetCommandWindow(QStringLiteral("B_M_Update"), [](QWidget *owner, const OpenRequest &) { return new TFrm_PC_UpdateVer(owner); });
    SetCommandWindow(QStringLiteral("B_B_BaseList"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_AA_BaseList(owner); });
    SetCommandWindow(QStringLiteral("XT_Welcome"), [](QWidget *owner, const OpenRequest &) { return new TFrm_XT_Welcome(owner); });
}
