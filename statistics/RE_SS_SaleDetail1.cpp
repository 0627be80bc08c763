/*
 * Selects the sale detail statistics; any direction but 1 becomes 0.
 */
#include "RE_SS_SaleDetail1.h"

TFrm_RE_SS_SaleDetail1::TFrm_RE_SS_SaleDetail1(int direction, QWidget *parent) : TStatFrame(SaleDetailStatKind(), direction == 1 ? 1 : 0, parent) {}
