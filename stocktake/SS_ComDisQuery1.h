#pragma once
// "拆装查询": the document query window with the assembly kind (finished goods and materials on
// two pages, the page in front read).

#include "comdiskind.h"
#include "stockdocs/docquerywindow.h"

class TFrm_SS_ComDisQuery1 : public TDocQueryWindow {
    Q_OBJECT
public:
    explicit TFrm_SS_ComDisQuery1(QWidget *parent = nullptr) : TDocQueryWindow(*FindDocQueryKind(BillKindAssembly), parent) {}
};
