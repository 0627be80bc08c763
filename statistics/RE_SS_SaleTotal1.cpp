#include "RE_SS_SaleTotal1.h"

#include "core/sessionsettings.h"

TFrm_RE_SS_SaleTotal1::TFrm_RE_SS_SaleTotal1(QWidget *parent) : TStatFrame(SaleTotalStatKind(), Session().SaleTotalKind == 1 ? 1 : 0, parent) {}
