/*
 * Holds the rules for the two sides of an assembly document and its balance. Which side leaves
 * stock follows from the document type, and the selection type, product filter and caption all
 * build on that one answer.
 */
#include "comdisbill.h"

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

// Assembly uses up materials and brings in finished goods. Any other type index counts as the
// reverse.
bool SideLeavesStock(ComDisSide side, int typeIndex)
{
    const bool assembly = IsAssemblyType(typeIndex);
    return side == ComDisSide::Finished ? !assembly : assembly;
}

int SideSelectionBillType(ComDisSide side, int typeIndex)
{
    return SideLeavesStock(side, typeIndex) ? 3 : 2;
}

// For materials in an assembly from store 5 this gives goodsflag=1 and a store row with storeid=5.
// An incoming side, or store 0, is not limited by store.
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

ComDisTotals ComputeComDisTotals(const MemTable &finished, const MemTable &materials, int typeIndex)
{
    ComDisTotals t;
    t.finished = SumBillTotals(finished);
    t.materials = SumBillTotals(materials);
    t.diffAmt = ComDisBalance(t.finished, t.materials, typeIndex);
    return t;
}

// The result can be NaN, so callers must test for it before storing or showing it.
double ComDisBalance(const BillTotals &finished, const BillTotals &materials, int typeIndex)
{
    if (std::isnan(finished.amt) || std::isnan(materials.amt))
        return std::nan("");  // a balance over an unreadable amount keeps the stored one
    return AssemblyDifference(IsAssemblyType(typeIndex), finished.amt, materials.amt);
}
