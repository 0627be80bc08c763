#pragma once
// The assembly/disassembly kind (拆装单, module kind 2) as a documents-layer descriptor: its
// tables and keys, its two line tables, flags, rights, print styles and its query (拆装查询).

#include "stockdocs/billkinds.h"

// Registers the descriptor (start-up; RegisterComDisWindows does it). The frame, the save and the
// query read the registered one: FindBillKind(BillKindAssembly).
void RegisterComDisKind();
// The kind and its windows: 拆装开单 (the document frame in both hosts, TFrm_SS_ComDisInfo1) and
// 拆装查询 (the document query window, Frm_SS_ComDisQuery1).
void RegisterComDisWindows();
