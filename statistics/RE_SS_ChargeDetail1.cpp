/*
 * Selects the charge detail statistics; any direction but 1 becomes 0.
 */
#include "RE_SS_ChargeDetail1.h"

TFrm_RE_SS_ChargeDetail1::TFrm_RE_SS_ChargeDetail1(int direction, QWidget *parent) : TStatFrame(ChargeDetailStatKind(), direction == 1 ? 1 : 0, parent) {}
