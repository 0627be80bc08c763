#pragma once
// The stock-taking document ("盘点单"): the document frame with the stock-taking descriptor, its
// check (stocktakebill.h); the save is the frame's, from the descriptor.

#include "stockdocs/billframe.h"

class TFrm_SS_BalInfo1 : public TBillFrame {
    Q_OBJECT
public:
    explicit TFrm_SS_BalInfo1(QWidget *owner);
};

// The stock-taking kind, 盘点开单 (the frame in both hosts, its save) and 盘点查询.
void RegisterStockTakeWindows();
