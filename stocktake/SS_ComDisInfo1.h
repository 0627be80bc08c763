#pragma once
// The assembly/disassembly document ("拆装单"): the document frame with the assembly descriptor
// (two line tables: finished goods and materials), its check and save (comdisbill.h).

#include "stockdocs/billframe.h"

struct EditBillSnapshot;

class TFrm_SS_ComDisInfo1 : public TBillFrame {
    Q_OBJECT
public:
    explicit TFrm_SS_ComDisInfo1(QWidget *owner);
};

// The request snapshot of the frame's document (after the check and the audit question); the
// totals and the balance are taken from both line tables; failure: the text shown instead of
// sending (a total that cannot be read).
EditBillSnapshot ComDisFrameSnapshot(TBillFrame &frame, QString *failure);

// The assembly kind, 拆装开单 (the frame in both hosts, its save) and 拆装查询.
void RegisterComDisWindows();
