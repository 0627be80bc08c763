#pragma once
// The stock-taking document ("盘点单"): the document frame with the stock-taking descriptor, its
// check and save (stocktakebill.h).

#include "stockdocs/billframe.h"

struct EditBillSnapshot;

class TFrm_SS_BalInfo1 : public TBillFrame {
    Q_OBJECT
public:
    explicit TFrm_SS_BalInfo1(QWidget *owner);
};

// The request snapshot of the frame's document (after the check and the audit question); the
// totals are taken from the lines; failure: the text shown instead of sending.
EditBillSnapshot StockTakeFrameSnapshot(TBillFrame &frame, QString *failure);

// The stock-taking kind, 盘点开单 (the frame in both hosts, its save) and 盘点查询.
void RegisterStockTakeWindows();
