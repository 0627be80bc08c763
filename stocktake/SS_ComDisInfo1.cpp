/*
 * Registers the assembly document with the shell: its kind, the frame built for it, and the
 * windows behind the entry and query commands. The entry command opens the shared modal window,
 * not the frame itself.
 */
#include "SS_ComDisInfo1.h"

#include "SS_ComDisQuery1.h"
#include "comdiskind.h"

#include "core/sessionsettings.h"
#include "shell/commandtable.h"
#include "stockdocs/AA_ModalAdd1.h"

TFrm_SS_ComDisInfo1::TFrm_SS_ComDisInfo1(QWidget *owner) : TBillFrame(*FindBillKind(BillKindAssembly), owner) {}

void RegisterComDisWindows()
{
    // Must come first: the frame's constructor dereferences the result of looking the kind up.
    RegisterComDisKind();
    SetBillFrameFactory(BillKindAssembly, [](QWidget *owner, int) -> TBillFrame * { return new TFrm_SS_ComDisInfo1(owner); });
    SetCommandWindow(QStringLiteral("B_S_CZKD"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_AA_ModalAdd1(owner); });
    SetCommandWindow(QStringLiteral("B_S_CZCX"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_SS_ComDisQuery1(owner); });
}
