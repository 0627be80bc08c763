#pragma once
// "内部公告": every internal notice, with the content of the current one below the grid.

#include "officelist.h"

OfficeListSpec CallboardListSpec();

class TFrm_Clt_CallboardList : public TOfficeList {
    Q_OBJECT
public:
    explicit TFrm_Clt_CallboardList(QWidget *owner = nullptr);
};
