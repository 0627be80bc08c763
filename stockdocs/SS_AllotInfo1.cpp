/*
 * Builds the document frame from TransferKind() and adds nothing else.
 */
#include "SS_AllotInfo1.h"

TFrm_SS_AllotInfo1::TFrm_SS_AllotInfo1(QWidget *owner) : TBillFrame(TransferKind(), owner) {}
