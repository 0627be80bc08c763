#pragma once
// "调拨查询": the document query window with the transfer kind.

#include "docquerywindow.h"

class TFrm_SS_AllotQuery1 : public TDocQueryWindow {
    Q_OBJECT
public:
    explicit TFrm_SS_AllotQuery1(QWidget *parent = nullptr) : TDocQueryWindow(TransferQueryKind(), parent) {}
};
