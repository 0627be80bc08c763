#pragma once
// The save of the document frames (保存: right, check, audit question, snapshot, save road and its
// result), the edit host of the query windows and the print of a saved or listed document.

#include "billsave.h"

#include <functional>

class TBillFrame;
struct EditBillResult;

// The save of a document kind built in a later unit: its rights and check kind, its own check
// after the lines were posted (the refusal text, "" to go on; sets the frame's totals) and the
// snapshot of its request after the audit question (a failure text instead when the request
// cannot be built; then nothing is sent).
struct BillKindSave {
    const BillCheckKind *check = nullptr;
    std::function<QString(TBillFrame &)> validate;
    std::function<EditBillSnapshot(TBillFrame &, QString *failure)> snapshot;
};
// Registers the save of moduleKind; registering a kind twice is refused (false).
bool SetBillKindSave(int moduleKind, BillKindSave save);

// The result of a save, on the GUI thread: a failure text is shown and the document kept; an
// existing document is marked saved and its host closes; a new one is printed when its print box
// is ticked and a style is chosen, then the frame starts a fresh document.
void ApplyBillSaveResult(TBillFrame &frame, const EditBillResult &result);

// Installs the save handler of every frame, the edit host of the queries and the query printer.
void RegisterBillFrameSave();
