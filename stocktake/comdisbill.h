#pragma once
// Assembly/disassembly documents as plain functions: the two sides and what their pickers are
// told, the totals and the balance, the check and the AA_EditBill/ request with both line tables.

#include "stockdocs/billsave.h"
#include "docrules/linecalc.h"

#include <QHash>
#include <QString>

#include <memory>

class MemTable;

// The two line tables; the value is the lines' typeflag.
enum class ComDisSide { Finished = 0, Materials = 1 };

// The type box: item 0 拆卸单, item 1 组装单. The one predicate of the sides: only item 1 is an
// assembly; any other index (a stored billtype that is neither 0 nor 1) is read as a disassembly.
inline constexpr int kComDisDisassembly = 0;
inline constexpr int kComDisAssembly = 1;
bool IsAssemblyType(int typeIndex);

int SideTypeFlag(ComDisSide side);
// The lines of the side leave their warehouse: the materials of an assembly, the finished goods
// of a disassembly.
bool SideLeavesStock(ComDisSide side, int typeIndex);
// What the side's product pickers are told: 3 leaving stock, 2 entering it.
int SideSelectionBillType(ComDisSide side, int typeIndex);
// The side's product condition (alias a): its goodsflag, and for the side leaving stock with a
// warehouse chosen the products stored there.
QString SideProductCondition(ComDisSide side, int typeIndex, qint64 storeId);
// Caption over the side's grid: "成品明细→入库" ...
QString SideCaption(ComDisSide side, int typeIndex);
// "成品明细" / "材料明细".
QString SideTitle(ComDisSide side);
// Column configuration key of the side's grid: "拆装查询明细1" / "拆装查询明细2".
QString SideGridKey(ComDisSide side);
// The line read of one side of document id.
QString SideLinesCondition(ComDisSide side, qint64 billId);

// The totals of both sides and the balance (what enters stock less what leaves it, unrounded).
struct ComDisTotals {
    BillTotals finished;
    BillTotals materials;
    double diffAmt = 0;
};
ComDisTotals ComputeComDisTotals(const MemTable &finished, const MemTable &materials, int typeIndex);
// The balance of the two sides' totals (NaN when either amount cannot be read).
double ComDisBalance(const BillTotals &finished, const BillTotals &materials, int typeIndex);

// Check and rights of the kind (module 拆装开单).
const BillCheckKind &ComDisCheckKind();

// The check after both lines were posted: the first refusal, "" when the document may be saved.
struct ComDisCheckInput {
    QString cpLabel = QStringLiteral("成品仓库：");
    QString cpStore;
    QString clLabel = QStringLiteral("材料仓库：");
    QString clStore;
    const MemTable *finished = nullptr;
    const MemTable *materials = nullptr;
};
QString CheckComDisBill(const ComDisCheckInput &in);
