#pragma once
// "调拨查询": the document query window over the transfer documents.

#include "SS_SaleQuery1.h"

class TFrm_SS_AllotQuery1 : public TFrm_SS_SaleQuery1 {
    Q_OBJECT
public:
    explicit TFrm_SS_AllotQuery1(QWidget *parent = nullptr);
};
