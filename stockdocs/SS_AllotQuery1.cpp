/*
 * Builds the query window from TransferQueryKind() and names the object.
 */
#include "SS_AllotQuery1.h"

TFrm_SS_AllotQuery1::TFrm_SS_AllotQuery1(QWidget *parent) : TFrm_SS_SaleQuery1(TransferQueryKind(), parent)
{
    setObjectName(QStringLiteral("Frm_SS_AllotQuery1"));
}
