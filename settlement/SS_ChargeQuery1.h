#pragma once
// 待收款出库单 / 待付款入库单: the audited stock documents of one direction with an amount
// outstanding, company by company, on the paged list; the ticked ones are settled in a new
// receipt or payment.
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QList>
#include <QWidget>

class ActivityIndicator;
class GridView;
class QAction;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TPagedList;

// What the window shows and sends in one mode (0 待付款入库单, 1 待收款出库单).
struct PendingChargeMode {
    int mode = 1;
    QString caption;      // "待收款出库单"
    QString treeCaption;  // "待收款客户"
    QString viewCaption;  // "查看出库单"
    QString settleCaption;  // "收款开单"
    QString gridKey;      // "待收款出库单主项"
    QString right;        // "0102103"
    int chargeBillType = 0;  // BillType of the new receipt/payment
};
PendingChargeMode PendingChargeModeOf(int mode);

class TFrm_SS_ChargeQuery1 : public QWidget {
    Q_OBJECT
public:
    // mode: 0 待付款入库单, 1 待收款出库单.
    explicit TFrm_SS_ChargeQuery1(int mode, QWidget *parent = nullptr);
    ~TFrm_SS_ChargeQuery1() override;

    const PendingChargeMode Mode;
    TPagedList *List = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1, FDM_Tree, FDM_Edit1;
    HttpClientPtr NHP_Tree, NHP_Edit1;
    QTabWidget *PageControl1 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    ActivityIndicator *AID_Tree = nullptr;
    QMenu *TreePop1 = nullptr;
    QAction *TreeRefresh = nullptr;  // 刷新
    QToolButton *SpBtCharge = nullptr;  // 收款开单 / 付款开单
    QToolButton *SpBtClose = nullptr;   // 退出
    QMenu *GridPop1 = nullptr;
    QAction *N_Refresh = nullptr, *N_View = nullptr, *N_GridCfg = nullptr;

    // The base condition: "saleid=0" until a company is clicked, then "1=1".
    QString BaseCondition = QStringLiteral("saleid=0");

    void LoadCompanyTree();
    void TreeRefreshClick();
    void TreeClick();
    void ViewClick();
    void SettleClick();
    // The settle condition of the ticked rows, from the lowest in the grid up to the highest.
    QString TickedSettleCondition() const;
    void ReloadTickedRows();
    // The company of the selected node, 0 for none.
    int SelectedCompanyId() const;

    bool isTreeLoading() const { return m_treeLoading; }
    bool isReloading() const { return m_reloading; }

signals:
    void treeLoaded();
    void rowsReloaded();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QList<int> tickedIds() const;
    bool m_shown = false;
    bool m_treeLoading = false;
    bool m_reloading = false;
};

// The ribbon commands of the settlement windows.
void RegisterSettlementWindows();
