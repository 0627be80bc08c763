#pragma once
// Line entry of the document frames: the line menu DetailPop1 with its keys, the line commands
// (add, insert, delete, delete all, product selection, scan, price history, exports), the cell
// lookups of the line grid and the painting of its cells.

class TBillFrame;

// Fills the frame's line menu, toolbar buttons and grid hooks; called once per frame right after
// it is built (RegisterBillLineEntry makes every frame get it).
void InstallBillLineEntry(TBillFrame &frame);
void RegisterBillLineEntry();

// The line commands (the menu items and the toolbar buttons run them), on line table line of
// the frame (a kind with two line tables: each grid's menu, buttons and keys act on their own).
void BillAddLine(TBillFrame &frame, bool insertBefore, int line = 0);
void BillDeleteLine(TBillFrame &frame, int line = 0);
void BillDeleteAllLines(TBillFrame &frame, int line = 0);
void BillSelectGoods(TBillFrame &frame, int line = 0);
void BillScanBarcode(TBillFrame &frame, int line = 0);
void BillHistoryPrice(TBillFrame &frame);
void BillExportLines(TBillFrame &frame, int line = 0);
void BillCopyShippingText(TBillFrame &frame);
