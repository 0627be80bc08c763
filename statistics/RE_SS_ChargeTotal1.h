#pragma once
// The receipt/payment summary statistics (收款汇总统计, 付款汇总统计): the statistics frame with its kind; the direction comes from the mode slot ChargeTotalKind.
#include "statframe.h"

class TFrm_RE_SS_ChargeTotal1 : public TStatFrame {
    Q_OBJECT
public:
    explicit TFrm_RE_SS_ChargeTotal1(QWidget *parent = nullptr);
};
