#pragma once
// The save of the document frames (保存: right, check, audit question, snapshot, save road and its
// result), the edit host of the query windows and the print of a saved or listed document.

#include "billdocument.h"
#include "billsave.h"

#include <QHash>
#include <QString>

#include <functional>

class TBillFrame;
struct EditBillResult;

// The header of the frame's document (the values its boxes show).
const FrameHeaderValues &ReadFrameHeader(const TBillFrame &frame);

// The loaded header row of an existing document as literals (LoadedHeaderLiterals); empty for a new one.
QHash<QString, QString> FrameLoadedHeader(const TBillFrame &frame);

// The result of a save, on the GUI thread: a failure text is shown and the document kept; an
// existing document is marked saved and its host closes; a new one is printed when its print box
// is ticked and a style is chosen, then the frame starts a fresh document.
void ApplyBillSaveResult(TBillFrame &frame, const EditBillResult &result);

// Installs the save handler of every frame, the edit host of the queries and the query printer.
void RegisterBillFrameSave();
