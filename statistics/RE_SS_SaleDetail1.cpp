#include "RE_SS_SaleDetail1.h"

#include "core/sessionsettings.h"

TFrm_RE_SS_SaleDetail1::TFrm_RE_SS_SaleDetail1(QWidget *parent) : TStatFrame(SaleDetailStatKind(), Session().SaleDetailKind == 1 ? 1 : 0, parent) {}
