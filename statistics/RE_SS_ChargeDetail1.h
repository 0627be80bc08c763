#pragma once
// The receipt/payment detail statistics (收款明细统计, 付款明细统计): the statistics frame with its kind; the direction comes from the mode slot ChargeDetailKind.
#include "statframe.h"

class TFrm_RE_SS_ChargeDetail1 : public TStatFrame {
    Q_OBJECT
public:
    explicit TFrm_RE_SS_ChargeDetail1(QWidget *parent = nullptr);
};
