#pragma once
// The stock-in/stock-out detail statistics (入库明细统计, 出库明细统计): the statistics frame with its kind; the direction comes from the mode slot SaleDetailKind.
#include "statframe.h"

class TFrm_RE_SS_SaleDetail1 : public TStatFrame {
    Q_OBJECT
public:
    explicit TFrm_RE_SS_SaleDetail1(QWidget *parent = nullptr);
};
