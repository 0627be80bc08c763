#pragma once
// The receipt/payment detail statistics (收款明细统计, 付款明细统计): the statistics frame with its kind; the direction comes from its command.
#include "statframe.h"

class TFrm_RE_SS_ChargeDetail1 : public TStatFrame {
    Q_OBJECT
public:
    // direction: 0 receipts, 1 payments.
    explicit TFrm_RE_SS_ChargeDetail1(int direction = 0, QWidget *parent = nullptr);
};
