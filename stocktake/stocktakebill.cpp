/*
 * Checks a stock-taking document before its save, using a check kind derived once from the
 * registered descriptor; RegisterStockTakeKind() must therefore have run before either function is
 * called.
 */
#include "stocktakebill.h"
#include "stocktakekind.h"

#include "stockdocs/billkinds.h"

const BillCheckKind &StockTakeCheckKind()
{
    static const BillCheckKind k = CheckKindOf(*FindBillKind(BillKindStockTake));
    return k;
}

QString CheckStockTake(const QString &storeLabel, const QString &storeText, const MemTable &lines)
{
    BillCheckInput in;
    in.boxes.append({storeLabel, storeText});
    in.lines.append({&lines, FindBillKind(BillKindStockTake)->line().caption});
    in.amtMinus = true;
    return CheckBill(StockTakeCheckKind(), in);
}
