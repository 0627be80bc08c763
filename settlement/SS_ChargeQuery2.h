#pragma once
// 收款查询 / 付款查询: the document query window over the receipts or payments, with the stock
// documents each one settles below. A receipt or payment opens in its own editor; a settled
// stock document opens read-only in the edit host.
#include "stockdocs/docquerywindow.h"

class QAction;

// The query of mode 0 (receipts) or 1 (payments).
const DocQueryKind &ChargeQueryKindOf(int mode);

class TFrm_SS_ChargeQuery2 : public TDocQueryWindow {
    Q_OBJECT
public:
    // mode: 0 收款查询, 1 付款查询.
    explicit TFrm_SS_ChargeQuery2(int mode, QWidget *parent = nullptr);

    const int Mode;
    QAction *N_ViewSettled = nullptr;  // 查看出库单 / 查看入库单

    void EditChargeClick();   // 修改单据
    void ViewSettledClick();  // the settled stock document, read-only

signals:
    void chargeEdited(bool saved);
};

void RegisterChargeQuery2Window();
