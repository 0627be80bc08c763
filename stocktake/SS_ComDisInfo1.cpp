#include "SS_ComDisInfo1.h"

#include "SS_ComDisQuery1.h"
#include "comdisbill.h"
#include "comdiskind.h"

#include "core/sessionsettings.h"
#include "shell/commandtable.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframesave.h"
#include "stockdocs/pickbox.h"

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
    h.BillDate = f.BoxText(QStringLiteral("DateTimePicker1"));
    h.OperatorName = Session().OperatorName;
    const TPickBox *cp = f.PickBox(QStringLiteral("Box_CpStore"));
    const TPickBox *cl = f.PickBox(QStringLiteral("Box_ClStore"));
    h.CpStoreId = cp ? cp->tag() : 0;
    h.ClStoreId = cl ? cl->tag() : 0;
    h.InOutType = f.BoxText(QStringLiteral("Box_InOuttype"));
    h.Keeper = f.BoxText(QStringLiteral("Box_ZG"));
    h.SalesMan = f.BoxText(QStringLiteral("Box_YWY"));
    h.Department = f.BoxText(QStringLiteral("Box_Department"));
    h.Remark = f.BoxText(QStringLiteral("Edit2"));
    h.BillCode = f.BoxText(QStringLiteral("Edit1"));
    h.AmtUnit = Session().AmtUnit;
    const QHash<QString, QString> loaded = f.EditMode == 1 ? LoadedHeaderLiterals(f.FDM_Master1, 0) : QHash<QString, QString>();
    return ComDisBillSnapshot(h, f.EditMode, f.BillID, f.PassFlag, loaded, std::make_shared<MemTable>(f.FDM_Detail1.clone()),
                              std::make_shared<MemTable>(f.FDM_Detail2.clone()));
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
