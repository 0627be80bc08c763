#pragma once
// "入库查询" and "出库查询": the document query window with the stock-in or stock-out kind.

#include "docquerywindow.h"

class TFrm_SS_SaleQuery1 : public TDocQueryWindow {
    Q_OBJECT
public:
    // kind: the documents listed; the stock-in/stock-out command passes the kind of SaleQueryKind.
    explicit TFrm_SS_SaleQuery1(const DocQueryKind &kind, QWidget *parent = nullptr) : TDocQueryWindow(kind, parent) {}
};

// Makes the query windows the windows of their ribbon commands.
void RegisterDocQueryWindows();
