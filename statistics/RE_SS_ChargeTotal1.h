#pragma once
// The receipt/payment summary statistics (收款汇总统计, 付款汇总统计): the statistics frame with its kind; the direction comes from its command.
#include "statframe.h"

class TFrm_RE_SS_ChargeTotal1 : public TStatFrame {
    Q_OBJECT
public:
    // direction: 0 receipts, 1 payments.
    explicit TFrm_RE_SS_ChargeTotal1(int direction = 0, QWidget *parent = nullptr);
};
