#pragma once
// Assembly/disassembly documents as plain functions: the two sides and what their pickers are
// told, the totals and the balance (the header columns the save writes are the descriptor's).

#include "docrules/linecalc.h"

#include <QString>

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

// The totals of both sides and the balance (what enters stock less what leaves it, unrounded).
struct ComDisTotals {
    BillTotals finished;
    BillTotals materials;
    double diffAmt = 0;
};
ComDisTotals ComputeComDisTotals(const MemTable &finished, const MemTable &materials, int typeIndex);
// The balance of the two sides' totals (NaN when either amount cannot be read).
double ComDisBalance(const BillTotals &finished, const BillTotals &materials, int typeIndex);

