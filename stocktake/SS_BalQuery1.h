#pragma once
// "盘点查询": the document query window over the stock-taking documents.

#include "stockdocs/SS_SaleQuery1.h"

class TFrm_SS_BalQuery1 : public TFrm_SS_SaleQuery1 {
    Q_OBJECT
public:
    explicit TFrm_SS_BalQuery1(QWidget *parent = nullptr);
};
