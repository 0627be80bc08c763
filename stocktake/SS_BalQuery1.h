#pragma once
// "盘点查询": the document query window with the stock-taking kind.

#include "stockdocs/docquerywindow.h"
#include "stocktakekind.h"

class TFrm_SS_BalQuery1 : public TDocQueryWindow {
    Q_OBJECT
public:
    explicit TFrm_SS_BalQuery1(QWidget *parent = nullptr) : TDocQueryWindow(*FindDocQueryKind(BillKindStockTake), parent) {}
};
