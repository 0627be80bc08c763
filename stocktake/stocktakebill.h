#pragma once
// The stock-taking document (盘点单) without its window: the checks before the save (billflag
// "6", masterpk "balid"; the header columns it saves are its descriptor's, stocktakekind.cpp).

#include "stockdocs/billsave.h"
#include "docrules/linecalc.h"

// The check kind of the descriptor (module 045 盘点开单; no sign check).
const BillCheckKind &StockTakeCheckKind();

// The check of a stock-taking document after its lines were posted: the warehouse box (its
// label's caption and text), at least one line, no line without a product; "" when it may be
// saved.
QString CheckStockTake(const QString &storeLabel, const QString &storeText, const MemTable &lines);
