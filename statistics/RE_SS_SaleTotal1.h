#pragma once
// The stock-in/stock-out summary statistics (入库汇总统计, 出库汇总统计): the statistics frame with its kind; the direction comes from its command.
#include "statframe.h"

class TFrm_RE_SS_SaleTotal1 : public TStatFrame {
    Q_OBJECT
public:
    // direction: 0 stock-in, 1 stock-out.
    explicit TFrm_RE_SS_SaleTotal1(int direction = 0, QWidget *parent = nullptr);
};
