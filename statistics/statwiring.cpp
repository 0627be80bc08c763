/*
 * Binds each statistics command to a factory that builds its window when the command is opened.
 * The sale total window of the first command gets nothing but its owner, while the directed
 * windows also receive request.kind, so one window type serves a pair of commands.
 */
#include "statwiring.h"

#include "RE_SS_ChargeDetail1.h"
#include "RE_SS_ChargeTotal1.h"
#include "RE_SS_SaleDetail1.h"
#include "RE_SS_SaleTotal1.h"
#include "RE_SS_SaleTotal2.h"

#include "shell/commandtable.h"

namespace {

// W must be constructible from the owner alone; the request is dropped.
template <class W> void registerWindow(const char *command)
{
    SetCommandWindow(QLatin1String(command), [](QWidget *owner, const OpenRequest &) { return new W(owner); });
}

// A window of both directions: the command's kind is its direction.
template <class W> void registerDirected(const char *command)
{
    // W's constructor takes the kind first and the owner second. The kind is passed on unchecked.
    SetCommandWindow(QLatin1String(command),
                     [](QWidget *owner, const OpenRequest &request) { return new W(request.kind, owner); });
}

}  // namespace

void RegisterStatisticsWindows()
{
    registerWindow<TFrm_RE_SS_SaleTotal2>("B_T_Kchztj");
    registerDirected<TFrm_RE_SS_SaleDetail1>("B_R_RKMXTJ");
    registerDirected<TFrm_RE_SS_SaleDetail1>("B_R_CKMXTJ");
    registerDirected<TFrm_RE_SS_SaleTotal1>("B_R_RKHZTJ");
    registerDirected<TFrm_RE_SS_SaleTotal1>("B_R_CKHZTJ");
    registerDirected<TFrm_RE_SS_ChargeDetail1>("B_R_SKMXTJ");
    registerDirected<TFrm_RE_SS_ChargeDetail1>("B_R_FKMXTJ");
    registerDirected<TFrm_RE_SS_ChargeTotal1>("B_R_SKHZTJ");
    registerDirected<TFrm_RE_SS_ChargeTotal1>("B_R_FKHZTJ");
}
