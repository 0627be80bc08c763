/*
 * Registers the stock-taking document with the shell: its kind, the frame built for it, and the
 * windows behind the entry and query commands. The entry command opens the shared modal window,
 * not the frame itself.
 */
#include "SS_BalInfo1.h"

#include "SS_BalQuery1.h"
#include "stocktakekind.h"

#include "core/sessionsettings.h"
#include "shell/commandtable.h"
#include "stockdocs/AA_ModalAdd1.h"

TFrm_SS_BalInfo1::TFrm_SS_BalInfo1(QWidget *owner) : TBillFrame(*FindBillKind(BillKindStockTake), owner) {}

void RegisterStockTakeWindows()
{
    // Must come first: the frame's constructor dereferences the result of looking the kind up.
    RegisterStockTakeKind();
    SetBillFrameFactory(BillKindStockTake, [](QWidget *owner, int) -> TBillFrame * { return new TFrm_SS_BalInfo1(owner); });
    SetCommandWindow(QStringLiteral("B_S_PDKD"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_AA_ModalAdd1(owner); });
    SetCommandWindow(QStringLiteral("B_S_PDCX"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_SS_BalQuery1(owner); });
}
