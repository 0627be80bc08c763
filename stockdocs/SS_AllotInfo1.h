#pragma once
// The transfer document ("调拨单"): the document frame with the transfer row of the kind table.

#include "billframe.h"

class TFrm_SS_AllotInfo1 : public TBillFrame {
    Q_OBJECT
public:
    explicit TFrm_SS_AllotInfo1(QWidget *owner);
};
