#pragma once
// Line entry of the document frames: the line menu DetailPop1 with its keys, the line commands
// (add, insert, delete, delete all, product selection, scan, price history, exports), the cell
// lookups of the line grid and the painting of its cells.

class TBillFrame;

// Fills the frame's line menu, toolbar buttons and grid hooks; called once per frame right after
// it is built (RegisterBillLineEntry makes every frame get it).
void InstallBillLineEntry(TBillFrame &frame);
void RegisterBillLineEntry();

// The line commands (the menu items and the toolbar buttons run them).
void BillAddLine(TBillFrame &frame, bool insertBefore);
void BillDeleteLine(TBillFrame &frame);
void BillDeleteAllLines(TBillFrame &frame);
void BillSelectGoods(TBillFrame &frame);
void BillScanBarcode(TBillFrame &frame);
void BillHistoryPrice(TBillFrame &frame);
void BillExportLines(TBillFrame &frame);
void BillCopyShippingText(TBillFrame &frame);
