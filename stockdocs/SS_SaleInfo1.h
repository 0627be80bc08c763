#pragma once
// The stock-in/stock-out document: the document frame with the stock-in or stock-out row of the
// kind table (BillType 0 stock-in, 1 stock-out).

#include "billframe.h"

class TFrm_SS_SaleInfo1 : public TBillFrame {
    Q_OBJECT
public:
    // billType 0 stock-in, 1 stock-out.
    explicit TFrm_SS_SaleInfo1(QWidget *owner, int billType = 1);
};
