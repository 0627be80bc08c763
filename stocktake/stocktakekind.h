#pragma once
// The stock-taking kind (盘点单) as the documents layer's descriptor: its header, lines, rights,
// tables and keys, billflag "6", logflag 9, print type 10, and its query 盘点查询.

#include "stockdocs/billkinds.h"

// The descriptor, completed (as registered by RegisterStockTakeWindows).
const BillKindSpec &StockTakeKindSpec();
const DocQueryKind &StockTakeQueryKind();
