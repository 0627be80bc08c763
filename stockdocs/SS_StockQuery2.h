#pragma once
// 分仓库存: the stock of every product in every warehouse, page by page, on the paged list with
// a warehouse tree next to the category tree, the stock filter and twelve search items.
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QList>
#include <QWidget>

class ActivityIndicator;
class GridView;
class QAction;
class QMenu;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class TPagedList;
struct LineCellLook;
struct PagedListSearchItem;

// The search items of the window in the combo's order ("模糊查询" .. "按备注查询").
QList<PagedListSearchItem> StockQuery2SearchItems();
// The list condition after the search and category parts: the stock filter (stockState 0 all,
// 1 with stock, 2 without) and the warehouse (0 for all).
QString StockQuery2ConditionTail(int stockState, int storeId);
// The look of a list cell by its field and its value as plain text.
bool StockQuery2CellLook(const QString &field, const QString &value, int cellColour1, int cellColour2,
                         LineCellLook &look);

class TFrm_SS_StockQuery2 : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_SS_StockQuery2(QWidget *parent = nullptr);
    ~TFrm_SS_StockQuery2() override;

    TPagedList *List = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    MemTable FDM_Store;
    HttpClientPtr NHP_Store;
    HttpClientPtr NHP_File1;
    QTreeWidget *TreeView1 = nullptr;  // warehouses
    QTreeWidget *TreeView2 = nullptr;  // categories (the paged list's tree)
    ActivityIndicator *AID_Tree1 = nullptr;
    QMenu *TreePop1 = nullptr;
    QAction *MenuItem13 = nullptr;  // 刷新
    QAction *MenuItem16 = nullptr;  // 展开
    QAction *MenuItem17 = nullptr;  // 收拢
    QRadioButton *RadioButton1 = nullptr;  // 全部
    QRadioButton *RadioButton2 = nullptr;  // 有库存
    QRadioButton *RadioButton3 = nullptr;  // 无库存
    QToolButton *SpBtClose = nullptr;
    QMenu *AutoResfreshPop1 = nullptr;
    QAction *N6 = nullptr;  // 刷新
    QAction *N3 = nullptr;  // 图文管理
    QAction *N8 = nullptr;  // 导出数据
    QAction *N1 = nullptr;  // 表格列配置

    void LoadStoreTreeStep();
    void N3Click();
    void N8Click();
    // The warehouse of the selected node, 0 for none or the root.
    int SelectedStoreId() const;
    bool isStoreTreeLoading() const { return m_storeLoading; }

signals:
    void storeTreeLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void newFilter();
    bool m_shown = false;
    bool m_storeLoading = false;
};

// Registers the window of the ribbon command 分仓库存.
void RegisterStockQuery2Window();
