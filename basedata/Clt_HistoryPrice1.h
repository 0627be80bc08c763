#pragma once
// The price history of one product: earlier normal stock-in (or stock-out) lines of its code,
// with the document's company or with every supplier (customer).
#include "platform/memtable.h"

#include <QDialog>

class GridView;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;
class TPagedList;

// The report condition after the search part.
QString HistoryPriceCondition(bool allCompanies, int companyId, const QString &goodsCode, int billType);

class TFrm_Clt_HistoryPrice1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_HistoryPrice1(QWidget *owner = nullptr);
    ~TFrm_Clt_HistoryPrice1() override;

    // Set by the caller before showing.
    int CompanyId = 0;
    int BillType = 0;
    QString GoodsCode;
    MemTable *LineTable = nullptr;

    bool HistoryLoaded = false;

    TPagedList *List = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    QCheckBox *CheckBox1 = nullptr;
    QLabel *LB_Msg = nullptr;
    QToolButton *SpeedButton2 = nullptr;  // 导出
    QToolButton *SpBtClose = nullptr;     // 退出
    QMenu *AutoResfreshPop1 = nullptr;
    QAction *Refresh1 = nullptr;
    QAction *N5 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_shown = false;
};
