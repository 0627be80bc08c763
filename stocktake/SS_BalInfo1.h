#pragma once
// The stock-taking document ("盘点单"): the document frame with the stock-taking row of the kind
// table, its check and save (stocktakebill.h).

#include "stockdocs/billframe.h"

class TFrm_SS_BalInfo1 : public TBillFrame {
    Q_OBJECT
public:
    explicit TFrm_SS_BalInfo1(QWidget *owner);
};

// The save of the frame's document as its request snapshot (after the check and the audit
// question); failure: the text shown instead of sending.
struct EditBillSnapshot;
EditBillSnapshot StockTakeFrameSnapshot(TBillFrame &frame, QString *failure);

// 盘点开单 (the frame in both hosts, its save) and 盘点查询.
void RegisterStockTakeWindows();
