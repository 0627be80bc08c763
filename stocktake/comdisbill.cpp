#include "comdisbill.h"
#include "comdiskind.h"

#include "core/amounts.h"
#include "platform/memtable.h"

#include <cmath>

bool IsAssemblyType(int typeIndex)
{
    return typeIndex == kComDisAssembly;
}

int SideTypeFlag(ComDisSide side)
{
    return side == ComDisSide::Finished ? 0 : 1;
}

bool SideLeavesStock(ComDisSide side, int typeIndex)
{
    const bool assembly = IsAssemblyType(typeIndex);
    return side == ComDisSide::Finished ? !assembly : assembly;
}

int SideSelectionBillType(ComDisSide side, int typeIndex)
{
    return SideLeavesStock(side, typeIndex) ? 3 : 2;
}

QString SideProductCondition(ComDisSide side, int typeIndex, qint64 storeId)
{
    QString c = QStringLiteral(" a.goodsflag=") + QString::number(SideTypeFlag(side));
    if (SideLeavesStock(side, typeIndex) && storeId != 0)
        c += QStringLiteral(" and exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=")
             + QString::number(storeId) + QLatin1Char(')');
    return c;
}

QString SideCaption(ComDisSide side, int typeIndex)
{
    return SideTitle(side) + (SideLeavesStock(side, typeIndex) ? QStringLiteral("→出库") : QStringLiteral("→入库"));
}

QString SideTitle(ComDisSide side)
{
    return side == ComDisSide::Finished ? QStringLiteral("成品明细") : QStringLiteral("材料明细");
}

QString SideGridKey(ComDisSide side)
{
    return side == ComDisSide::Finished ? QStringLiteral("拆装查询明细1") : QStringLiteral("拆装查询明细2");
}

QString SideLinesCondition(ComDisSide side, qint64 billId)
{
    return QStringLiteral("typeflag=") + QString::number(SideTypeFlag(side)) + QStringLiteral(" and comdisid=")
           + QString::number(billId);
}

ComDisTotals ComputeComDisTotals(const MemTable &finished, const MemTable &materials, int typeIndex)
{
    ComDisTotals t;
    t.finished = SumBillTotals(finished);
    t.materials = SumBillTotals(materials);
    t.diffAmt = AssemblyDifference(IsAssemblyType(typeIndex), t.finished.amt, t.materials.amt);
    if (std::isnan(t.finished.amt) || std::isnan(t.materials.amt))
        t.diffAmt = std::nan("");  // a balance over an unreadable amount keeps the stored one
    return t;
}

const BillCheckKind &ComDisCheckKind()
{
    static const BillCheckKind k = CheckKindOf(ComDisKind());
    return k;
}

QString CheckComDisBill(const ComDisCheckInput &in)
{
    // Both tables must hold lines before any line is checked for its product.
    BillCheckInput c;
    c.boxes = {{in.cpLabel, in.cpStore}, {in.clLabel, in.clStore}};
    const QList<DocLineTable> &sides = ComDisKind().lines;
    c.lines = {{in.finished, sides[0].caption}, {in.materials, sides[1].caption}};
    c.noLinesTexts = {sides[0].emptyText, sides[1].emptyText};
    return CheckBill(ComDisCheckKind(), c);
}

BillMasterText ComDisMasterText(const ComDisHeaderSnapshot &h, bool existing, const QHash<QString, QString> &loaded)
{
    BillMasterText m;
    const BillTotals &cp = h.Totals.finished;
    const BillTotals &cl = h.Totals.materials;
    const double diff = h.Totals.diffAmt;
    const QList<QPair<QString, QString>> amountCols = AmountColumns(std::isfinite(diff) ? diff : 0.0, h.AmtUnit);
    const QString type = QString::number(IsAssemblyType(h.TypeIndex) ? kComDisAssembly : kComDisDisassembly);
    if (!existing) {
        m.add(QStringLiteral("billsource"), QStringLiteral("0"));
        m.add(QStringLiteral("billdate"), SqlTextLiteral(h.BillDate));
        m.add(QStringLiteral("op_name"), SqlTextLiteral(h.OperatorName));
        m.add(QStringLiteral("billtype"), type);
        m.add(QStringLiteral("cpstoreid"), QString::number(h.CpStoreId));
        m.add(QStringLiteral("clstoreid"), QString::number(h.ClStoreId));
        m.addTextWhenSet(QStringLiteral("crklx_name"), h.InOutType);
        m.addTextWhenSet(QStringLiteral("zg_name"), h.Keeper);
        m.addTextWhenSet(QStringLiteral("ywy_name"), h.SalesMan);
        m.addTextWhenSet(QStringLiteral("department_name"), h.Department);
        m.addTextWhenSet(QStringLiteral("m_remark"), h.Remark);
        for (const auto &[prefix, t] : {std::pair{"cp_", &cp}, std::pair{"cl_", &cl}}) {
            const QString p = QLatin1String(prefix);
            m.add(p + QStringLiteral("totalqty"), SqlNumberLiteral(t->qty));
            m.add(p + QStringLiteral("totaltaxamt"), SqlNumberLiteral(t->taxamt));
            m.add(p + QStringLiteral("totalamt"), SqlNumberLiteral(t->amt));
            m.add(p + QStringLiteral("totalcostamt"), SqlNumberLiteral(t->costamt));
            m.add(p + QStringLiteral("totalprofit"), SqlNumberLiteral(t->profit));
        }
        m.add(QStringLiteral("diff_amt"), SqlNumberLiteral(diff));
        for (const auto &c : amountCols)
            m.add(c.first, SqlTextLiteral(c.second));
        return m;
    }
    auto text = [&](const char *col, const QString &value) {
        const QString c = QLatin1String(col);
        return m.addWhenChanged(c, SqlTextLiteral(value), loaded.value(c, SqlTextLiteral(QString())));
    };
    auto number = [&](const QString &c, double value) {
        if (!std::isfinite(value))
            return false;  // a total that cannot be known keeps the stored one
        return m.addWhenChanged(c, SqlNumberLiteral(value), loaded.value(c, QStringLiteral("0")));
    };
    auto id = [&](const char *col, const QString &value) {
        const QString c = QLatin1String(col);
        return m.addWhenChanged(c, value, loaded.value(c, QStringLiteral("0")));
    };
    text("billdate", h.BillDate);
    text("billcode", h.BillCode);
    id("billtype", type);
    id("cpstoreid", QString::number(h.CpStoreId));
    id("clstoreid", QString::number(h.ClStoreId));
    text("crklx_name", h.InOutType);
    text("zg_name", h.Keeper);
    text("ywy_name", h.SalesMan);
    text("department_name", h.Department);
    text("m_remark", h.Remark);
    for (const auto &[prefix, t] : {std::pair{"cp_", &cp}, std::pair{"cl_", &cl}}) {
        const QString p = QLatin1String(prefix);
        number(p + QStringLiteral("totalqty"), t->qty);
        number(p + QStringLiteral("totaltaxamt"), t->taxamt);
        number(p + QStringLiteral("totalamt"), t->amt);
        number(p + QStringLiteral("totalcostamt"), t->costamt);
        number(p + QStringLiteral("totalprofit"), t->profit);
    }
    if (number(QStringLiteral("diff_amt"), diff))
        for (const auto &c : amountCols)  // the words and the digit boxes follow the balance
            m.addWhenChanged(c.first, SqlTextLiteral(c.second), QString());
    return m;
}

EditBillSnapshot ComDisBillSnapshot(const ComDisHeaderSnapshot &h, int editMode, int billId, int passFlag,
                                    const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> finished,
                                    std::shared_ptr<const MemTable> materials)
{
    return KindBillSnapshot(ComDisKind(), ComDisMasterText(h, editMode == 1, loaded), h.BillCode, editMode, billId, passFlag,
                            {std::move(finished), std::move(materials)});
}
