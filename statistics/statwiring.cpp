#include "statwiring.h"

#include "RE_SS_ChargeDetail1.h"
#include "RE_SS_ChargeTotal1.h"
#include "RE_SS_SaleDetail1.h"
#include "RE_SS_SaleTotal1.h"
#include "RE_SS_SaleTotal2.h"

#include "shell/commandtable.h"

namespace {

template <class W> void registerWindow(const char *command)
{
    SetCommandWindow(QLatin1String(command), [](QWidget *owner, const CommandDef &) { return new W(owner); });
}

}  // namespace

void RegisterStatisticsWindows()
{
    registerWindow<TFrm_RE_SS_SaleTotal2>("B_T_Kchztj");
    registerWindow<TFrm_RE_SS_SaleDetail1>("B_R_RKMXTJ");
    registerWindow<TFrm_RE_SS_SaleDetail1>("B_R_CKMXTJ");
    registerWindow<TFrm_RE_SS_SaleTotal1>("B_R_RKHZTJ");
    registerWindow<TFrm_RE_SS_SaleTotal1>("B_R_CKHZTJ");
    registerWindow<TFrm_RE_SS_ChargeDetail1>("B_R_SKMXTJ");
    registerWindow<TFrm_RE_SS_ChargeDetail1>("B_R_FKMXTJ");
    registerWindow<TFrm_RE_SS_ChargeTotal1>("B_R_SKHZTJ");
    registerWindow<TFrm_RE_SS_ChargeTotal1>("B_R_FKHZTJ");
}
