/*
 * Selects the charge total statistics; any direction but 1 becomes 0.
 */
#include "RE_SS_ChargeTotal1.h"

TFrm_RE_SS_ChargeTotal1::TFrm_RE_SS_ChargeTotal1(int direction, QWidget *parent) : TStatFrame(ChargeTotalStatKind(), direction == 1 ? 1 : 0, parent) {}
