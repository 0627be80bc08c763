#include "SS_BalInfo1.h"

#include "SS_BalQuery1.h"
#include "stocktakebill.h"
#include "stocktakekind.h"

#include "core/sessionsettings.h"
#include "shell/commandtable.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframesave.h"
#include "stockdocs/pickbox.h"

TFrm_SS_BalInfo1::TFrm_SS_BalInfo1(QWidget *owner) : TBillFrame(StockTakeKindSpec(), owner) {}

EditBillSnapshot StockTakeFrameSnapshot(TBillFrame &f, QString *failure)
{
    BillTotals totals;
    const QString fault = StockTakeTotals(f.FDM_Detail1, f.PassFlag, totals);
    if (!fault.isEmpty()) {
        if (failure)
            *failure = fault;
        return {};
    }
    f.TotalQty = totals.qty;
    f.TotalPlQty = totals.plQty;
    f.TotalTaxAmt = totals.taxamt;
    f.TotalAmt = totals.amt;
    f.TotalCostAmt = totals.costamt;
    f.TotalProfit = totals.profit;
    StockTakeHeaderSnapshot h;
    h.BillDate = f.BoxText(QStringLiteral("DateTimePicker1"));
    h.OperatorName = Session().OperatorName;
    const TPickBox *store = f.PickBox(QStringLiteral("Box_PdStore"));
    h.StoreId = store ? store->tag() : 0;
    h.InOutType = f.BoxText(QStringLiteral("Box_InOuttype"));
    h.Keeper = f.BoxText(QStringLiteral("Box_ZG"));
    h.SalesMan = f.BoxText(QStringLiteral("Box_YWY"));
    h.Department = f.BoxText(QStringLiteral("Box_Department"));
    h.Remark = f.BoxText(QStringLiteral("Edit2"));
    h.SetTotals(totals);
    h.BillCode = f.BoxText(QStringLiteral("Edit1"));
    h.AmtUnit = Session().AmtUnit;
    const QHash<QString, QString> loaded = f.EditMode == 1 ? LoadedHeaderLiterals(f.FDM_Master1, 0) : QHash<QString, QString>();
    return StockTakeBillSnapshot(h, f.EditMode, f.BillID, f.PassFlag, loaded, std::make_shared<MemTable>(f.FDM_Detail1.clone()));
}

void RegisterStockTakeWindows()
{
    RegisterDocKind(StockTakeKindSpec());
    SetBillFrameFactory(BillKindStockTake, [](QWidget *owner, int) -> TBillFrame * { return new TFrm_SS_BalInfo1(owner); });
    SetBillKindSnapshot(BillKindStockTake, StockTakeFrameSnapshot);
    SetCommandWindow(QStringLiteral("B_S_PDKD"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_AA_ModalAdd1(owner); });
    SetCommandWindow(QStringLiteral("B_S_PDCX"),
                     [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_SS_BalQuery1(owner); });
}
