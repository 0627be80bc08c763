#pragma once
// The stock-in/stock-out summary statistics (入库汇总统计, 出库汇总统计): the statistics frame with its kind; the direction comes from the mode slot SaleTotalKind.
#include "statframe.h"

class TFrm_RE_SS_SaleTotal1 : public TStatFrame {
    Q_OBJECT
public:
    explicit TFrm_RE_SS_SaleTotal1(QWidget *parent = nullptr);
};
