#include "SS_BalInfo1.h"

#include "SS_BalQuery1.h"
#include "stocktakebill.h"
#include "stocktakekind.h"

#include "core/sessionsettings.h"
#include "shell/commandtable.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframesave.h"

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
    const FrameHeaderValues v = ReadFrameHeader(f);
    StockTakeHeaderSnapshot h;
    ReadCommonHeader(v, h);
    h.StoreId = v.id(QStringLiteral("pdstoreid"));
    h.SetTotals(totals);
    return StockTakeBillSnapshot(h, f.EditMode, f.BillID, f.PassFlag, FrameLoadedHeader(f),
                                 std::make_shared<MemTable>(f.FDM_Detail1.clone()));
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
