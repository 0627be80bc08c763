#pragma once
// The stock-taking document (盘点单) without its window: the header it saves, the checks before
// the save and the AA_EditBill/ request (billflag "6", masterpk "balid").

#include "stockdocs/billsave.h"
#include "docrules/linecalc.h"

// The header of a stock-taking frame as shown, and the totals of its check.
struct StockTakeHeaderSnapshot : DocHeaderCommon {
    int StoreId = 0;   // counted warehouse (pdstoreid)
    double TotalQty = 0, TotalPlQty = 0, TotalTaxAmt = 0, TotalAmt = 0, TotalCostAmt = 0, TotalProfit = 0;

    void SetTotals(const BillTotals &t);
};

// The master text: the lists of a new document, or the changed columns of an existing one against
// loaded (LoadedHeaderLiterals of its row). Words and digits follow the total cost amount.
BillMasterText StockTakeMasterText(const StockTakeHeaderSnapshot &h, bool existing, const QHash<QString, QString> &loaded);

// The snapshot of a stock-taking save.
EditBillSnapshot StockTakeBillSnapshot(const StockTakeHeaderSnapshot &h, int editMode, int billId, int passFlag,
                                       const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> lines);

// The check kind of the descriptor (module 045 盘点开单; no sign check).
const BillCheckKind &StockTakeCheckKind();

// The check of a stock-taking document after its lines were posted: the warehouse box (its
// label's caption and text), at least one line, no line without a product; "" when it may be
// saved.
QString CheckStockTake(const QString &storeLabel, const QString &storeText, const MemTable &lines);

// The totals of the lines, or the failure text when one of them cannot be read (a stored value
// that is not a number): "保存失败！", or "审核失败！" when the audit was asked for; nothing is sent.
QString StockTakeTotals(const MemTable &lines, int passFlag, BillTotals &totals);
