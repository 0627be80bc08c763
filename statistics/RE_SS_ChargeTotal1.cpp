#include "RE_SS_ChargeTotal1.h"

#include "core/sessionsettings.h"

TFrm_RE_SS_ChargeTotal1::TFrm_RE_SS_ChargeTotal1(QWidget *parent) : TStatFrame(ChargeTotalStatKind(), Session().ChargeTotalKind == 1 ? 1 : 0, parent) {}
