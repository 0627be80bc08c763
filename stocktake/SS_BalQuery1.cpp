/*
 * Builds the stock-taking query window and sets its object name.
 */
#include "SS_BalQuery1.h"

TFrm_SS_BalQuery1::TFrm_SS_BalQuery1(QWidget *parent) : TFrm_SS_SaleQuery1(StockTakeQueryKind(), parent)
{
    setObjectName(QStringLiteral("Frm_SS_BalQuery1"));
}
