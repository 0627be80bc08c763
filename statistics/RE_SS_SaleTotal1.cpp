/*
 * Selects the sale total statistics; any direction but 1 becomes 0.
 */
#include "RE_SS_SaleTotal1.h"

TFrm_RE_SS_SaleTotal1::TFrm_RE_SS_SaleTotal1(int direction, QWidget *parent) : TStatFrame(SaleTotalStatKind(), direction == 1 ? 1 : 0, parent) {}
