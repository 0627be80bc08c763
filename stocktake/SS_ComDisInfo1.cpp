#include "SS_ComDisInfo1.h"

#include "SS_ComDisQuery1.h"
#include "comdisbill.h"
#include "comdiskind.h"

#include "core/sessionsettings.h"
#include "shell/commandtable.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframesave.h"

#include <cmath>

TFrm_SS_ComDisInfo1::TFrm_SS_ComDisInfo1(QWidget *owner) : TBillFrame(ComDisKind(), owner) {}

EditBillSnapshot ComDisFrameSnapshot(TBillFrame &f, QString *failure)
{
    ComDisHeaderSnapshot h;
    h.TypeIndex = f.TypeIndex();
    h.Totals = ComputeComDisTotals(f.FDM_Detail1, f.FDM_Detail2, h.TypeIndex);
    for (const BillTotals *t : {&h.Totals.finished, &h.Totals.materials})
        for (double v : {t->qty, t->taxamt, t->amt, t->costamt, t->profit})
            if (!std::isfinite(v)) {
                // A stored value that is no number: nothing is sent.
                if (failure)
                    *failure = f.PassFlag == 1 ? QStringLiteral("审核失败！") : QStringLiteral("保存失败！");
                return {};
            }
    const FrameHeaderValues v = ReadFrameHeader(f);
    ReadCommonHeader(v, h);
    h.CpStoreId = v.id(QStringLiteral("cpstoreid"));
    h.ClStoreId = v.id(QStringLiteral("clstoreid"));
    return ComDisBillSnapshot(h, f.EditMode, f.BillID, f.PassFlag, FrameLoadedHeader(f),
                              std::make_shared<MemTable>(f.FDM_Detail1.clone()), std::make_shared<MemTable>(f.FDM_Detail2.clone()));
}

void RegisterComDisWindows()
{
    RegisterComDisKind();
    SetBillFrameFactory(BillKindAssembly, [](QWidget *owner, int) -> TBillFrame * { return new TFrm_SS_ComDisInfo1(owner); });
    SetBillKindSnapshot(BillKindAssembly, ComDisFrameSnapshot);
    SetCommandWindow(QStringLiteral("B_S_CZKD"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_AA_ModalAdd1(owner); });
    SetCommandWindow(QStringLiteral("B_S_CZCX"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_SS_ComDisQuery1(owner); });
}
