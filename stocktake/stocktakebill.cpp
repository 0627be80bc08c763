#include "stocktakebill.h"
#include "stocktakekind.h"

#include "core/amounts.h"

#include <cmath>

void StockTakeHeaderSnapshot::SetTotals(const BillTotals &t)
{
    TotalQty = t.qty;
    TotalPlQty = t.plQty;
    TotalTaxAmt = t.taxamt;
    TotalAmt = t.amt;
    TotalCostAmt = t.costamt;
    TotalProfit = t.profit;
}

BillMasterText StockTakeMasterText(const StockTakeHeaderSnapshot &h, bool existing, const QHash<QString, QString> &loaded)
{
    using V = MasterValue;
    const QList<V> amounts = AmountValues(h.TotalCostAmt, h.AmtUnit);
    // The words and the digit boxes follow the total cost amount.
    const QList<V> v = MasterHeadValues(h.BillDate, h.BillCode, h.OperatorName)
                       + QList<V>{V::literal(u"billtype", QStringLiteral("0")).newOnly(), V::id(u"pdstoreid", h.StoreId)}
                       + MasterStaffValues(h.InOutType, h.Keeper, h.SalesMan, h.Department, h.Remark)
                       + QList<V>{V::number(u"totalqty", h.TotalQty),
                                  V::number(u"totalplqty", h.TotalPlQty),
                                  V::number(u"totaltaxamt", h.TotalTaxAmt),
                                  V::number(u"totalamt", h.TotalAmt),
                                  V::number(u"totalcostamt", h.TotalCostAmt).followedBy(amounts),
                                  V::number(u"totalprofit", h.TotalProfit)};
    return MasterTextOf(v + NewOnly(amounts), existing, loaded);
}

EditBillSnapshot StockTakeBillSnapshot(const StockTakeHeaderSnapshot &h, int editMode, int billId, int passFlag,
                                       const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> lines)
{
    const BillMasterText m = StockTakeMasterText(h, editMode == 1, loaded);
    return KindBillSnapshot(StockTakeKindSpec(), m, h.BillCode, editMode, billId, passFlag, {std::move(lines)});
}

const BillCheckKind &StockTakeCheckKind()
{
    static const BillCheckKind k = CheckKindOf(StockTakeKindSpec());
    return k;
}

QString CheckStockTake(const QString &storeLabel, const QString &storeText, const MemTable &lines)
{
    BillCheckInput in;
    in.boxes.append({storeLabel, storeText});
    in.lines.append({&lines, StockTakeKindSpec().line().caption});
    in.amtMinus = true;
    return CheckBill(StockTakeCheckKind(), in);
}

QString StockTakeTotals(const MemTable &lines, int passFlag, BillTotals &totals)
{
    totals = SumBillTotals(lines);
    for (double v : {totals.qty, totals.plQty, totals.taxamt, totals.amt, totals.costamt, totals.profit})
        if (!std::isfinite(v))
            return passFlag == 1 ? QStringLiteral("审核失败！") : QStringLiteral("保存失败！");
    return QString();
}
