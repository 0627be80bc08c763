/*
 * Picks the frame's kind: billType 0 is stock-in, anything else stock-out.
 */
#include "SS_SaleInfo1.h"

TFrm_SS_SaleInfo1::TFrm_SS_SaleInfo1(QWidget *owner, int billType)
    : TBillFrame(billType == 0 ? StockInKind() : StockOutKind(), owner)
{
}
