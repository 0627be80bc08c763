#pragma once
// The assembly/disassembly document ("拆装单"): the document frame with the assembly descriptor
// (two line tables: finished goods and materials), its check and save (comdisbill.h).

#include "stockdocs/billframe.h"

class TFrm_SS_ComDisInfo1 : public TBillFrame {
    Q_OBJECT
public:
    explicit TFrm_SS_ComDisInfo1(QWidget *owner);
};

// The assembly kind, 拆装开单 (the frame in both hosts, its save) and 拆装查询.
void RegisterComDisWindows();
