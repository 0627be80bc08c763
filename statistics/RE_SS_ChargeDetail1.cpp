#include "RE_SS_ChargeDetail1.h"

#include "core/sessionsettings.h"

TFrm_RE_SS_ChargeDetail1::TFrm_RE_SS_ChargeDetail1(QWidget *parent) : TStatFrame(ChargeDetailStatKind(), Session().ChargeDetailKind == 1 ? 1 : 0, parent) {}
