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
    using V = MasterValue;
    const double diff = h.Totals.diffAmt;
    const QList<V> amounts = AmountValues(std::isfinite(diff) ? diff : 0.0, h.AmtUnit);
    QList<V> v = MasterHeadValues(h.BillDate, h.BillCode, h.OperatorName)
                 + QList<V>{V::id(u"billtype", IsAssemblyType(h.TypeIndex) ? kComDisAssembly : kComDisDisassembly),
                            V::id(u"cpstoreid", h.CpStoreId), V::id(u"clstoreid", h.ClStoreId)}
                 + MasterStaffValues(h.InOutType, h.Keeper, h.SalesMan, h.Department, h.Remark);
    for (const auto &[prefix, t] : {std::pair{u"cp_", &h.Totals.finished}, std::pair{u"cl_", &h.Totals.materials}}) {
        const QString p = QString::fromUtf16(prefix);
        v << V::number(p + QStringLiteral("totalqty"), t->qty) << V::number(p + QStringLiteral("totaltaxamt"), t->taxamt)
          << V::number(p + QStringLiteral("totalamt"), t->amt) << V::number(p + QStringLiteral("totalcostamt"), t->costamt)
          << V::number(p + QStringLiteral("totalprofit"), t->profit);
    }
    // The words and the digit boxes follow the balance.
    v << V::number(u"diff_amt", diff).followedBy(amounts);
    return MasterTextOf(v + NewOnly(amounts), existing, loaded);
}

EditBillSnapshot ComDisBillSnapshot(const ComDisHeaderSnapshot &h, int editMode, int billId, int passFlag,
                                    const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> finished,
                                    std::shared_ptr<const MemTable> materials)
{
    return KindBillSnapshot(ComDisKind(), ComDisMasterText(h, editMode == 1, loaded), h.BillCode, editMode, billId, passFlag,
                            {std::move(finished), std::move(materials)});
}
