#pragma once
// The stock-taking kind (盘点单) as the documents layer's descriptor: its header, lines, rights,
// tables and keys, billflag "6", logflag 9, print type 10, and its query 盘点查询.

#include "stockdocs/billkinds.h"

// Registers the descriptor (start-up; RegisterStockTakeWindows does it). The frame, the save and
// the query read the registered one: FindBillKind(BillKindStockTake).
void RegisterStockTakeKind();
// The kind and its windows: 盘点开单 (the document frame in both hosts, TFrm_SS_BalInfo1) and
// 盘点查询 (the document query window, Frm_SS_BalQuery1).
void RegisterStockTakeWindows();
