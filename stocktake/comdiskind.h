#pragma once
// The assembly/disassembly kind (拆装单, module kind 2) as a documents-layer descriptor: its
// tables and keys, its two line tables, flags, rights, print styles and its query (拆装查询).

#include "stockdocs/billkinds.h"

// Registers the descriptor (start-up; RegisterComDisWindows does it). The frame, the save and the
// query read the registered one: FindBillKind(BillKindAssembly).
void RegisterComDisKind();
