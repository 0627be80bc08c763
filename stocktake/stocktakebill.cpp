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
    BillMasterText m;
    const QList<QPair<QString, QString>> amountCols = AmountColumns(h.TotalCostAmt, h.AmtUnit);
    if (!existing) {
        m.add(QStringLiteral("billsource"), QStringLiteral("0"));
        m.add(QStringLiteral("billdate"), SqlTextLiteral(h.BillDate));
        m.add(QStringLiteral("op_name"), SqlTextLiteral(h.OperatorName));
        m.add(QStringLiteral("billtype"), QStringLiteral("0"));
        m.add(QStringLiteral("pdstoreid"), QString::number(h.StoreId));
        m.addTextWhenSet(QStringLiteral("crklx_name"), h.InOutType);
        m.addTextWhenSet(QStringLiteral("zg_name"), h.Keeper);
        m.addTextWhenSet(QStringLiteral("ywy_name"), h.SalesMan);
        m.addTextWhenSet(QStringLiteral("department_name"), h.Department);
        m.addTextWhenSet(QStringLiteral("m_remark"), h.Remark);
        m.add(QStringLiteral("totalqty"), SqlNumberLiteral(h.TotalQty));
        m.add(QStringLiteral("totalplqty"), SqlNumberLiteral(h.TotalPlQty));
        m.add(QStringLiteral("totaltaxamt"), SqlNumberLiteral(h.TotalTaxAmt));
        m.add(QStringLiteral("totalamt"), SqlNumberLiteral(h.TotalAmt));
        m.add(QStringLiteral("totalcostamt"), SqlNumberLiteral(h.TotalCostAmt));
        m.add(QStringLiteral("totalprofit"), SqlNumberLiteral(h.TotalProfit));
        for (const auto &c : amountCols)
            m.add(c.first, SqlTextLiteral(c.second));
        return m;
    }
    auto text = [&](const char *col, const QString &value) {
        const QString c = QLatin1String(col);
        return m.addWhenChanged(c, SqlTextLiteral(value), loaded.value(c, SqlTextLiteral(QString())));
    };
    auto number = [&](const char *col, double value) {
        const QString c = QLatin1String(col);
        if (!std::isfinite(value))
            return false;
        return m.addWhenChanged(c, SqlNumberLiteral(value), loaded.value(c, QStringLiteral("0")));
    };
    text("billdate", h.BillDate);
    text("billcode", h.BillCode);
    m.addWhenChanged(QStringLiteral("pdstoreid"), QString::number(h.StoreId), loaded.value(QStringLiteral("pdstoreid"), QStringLiteral("0")));
    text("crklx_name", h.InOutType);
    text("zg_name", h.Keeper);
    text("ywy_name", h.SalesMan);
    text("department_name", h.Department);
    text("m_remark", h.Remark);
    number("totalqty", h.TotalQty);
    number("totalplqty", h.TotalPlQty);
    number("totaltaxamt", h.TotalTaxAmt);
    number("totalamt", h.TotalAmt);
    if (number("totalcostamt", h.TotalCostAmt))
        for (const auto &c : amountCols)  // the words and the digit boxes follow the total cost amount
            m.addWhenChanged(c.first, SqlTextLiteral(c.second), QString());
    number("totalprofit", h.TotalProfit);
    return m;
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
