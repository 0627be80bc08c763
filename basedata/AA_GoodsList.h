#pragma once
// The product list (产品目录): the paged list of aa_goods with thumbnails, the stop filter, the
// category tree and the search items; below it the storage warehouses, customer prices and
// supplier prices of the focused product; the product editor, the file manager, export and the
// bulk operations on the ticked rows.

#include "listframe.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"
#include "shell/celllook.h"
#include "shell/pagedlist.h"

class ActivityIndicator;
class QTabWidget;
struct GoodsEditorResult;

QList<PagedListSearchItem> GoodsSearchItems();
// The stop part of the list condition: 0 全部, 1 正常, 2 停用.
QString GoodsStateCondition(int state);
// The lower tab reads: view, sort and condition of tab 0 存放仓库, 1 客户价格, 2 厂商价格.
struct GoodsTabRead {
    QString view, sort, condition;
};
GoodsTabRead GoodsDetailTabRead(int tab, int goodsId);
// Cell colours of the list (detail 0) and of the lower grids (1 storage warehouses, 2 prices).
bool GoodsListCellLook(const QString &field, const QString &value, CellLook &look);
bool GoodsStoreCellLook(const QString &field, const QString &value, CellLook &look);
bool GoodsPriceCellLook(const QString &field, const QString &value, CellLook &look);

// The batch update items of the menu: caption, kind, field (the category change and separators among them).
using GoodsPatchItem = ListPatchItem;
QList<GoodsPatchItem> GoodsPatchItems();
// True when the record keeps the picked entry's name for kind.
bool GoodsPatchByName(int kind);

class TFrm_AA_GoodsList : public TBaseDataList {
    Q_OBJECT
public:
    explicit TFrm_AA_GoodsList(QWidget *parent = nullptr);
    ~TFrm_AA_GoodsList() override;

    HttpClientPtr NHP_File1;
    HttpClientPtr NHP_InitPartStore;
    QTabWidget *PageControl2 = nullptr;
    GridView *cxGDBTV_D1 = nullptr;  // 客户价格
    GridView *cxGDBTV_D2 = nullptr;  // 厂商价格
    GridView *cxGDBTV_D3 = nullptr;  // 存放仓库
    MemTable FDM_Detail1, FDM_Detail2, FDM_Detail3;
    HttpClientPtr NHP_Detail1, NHP_Detail2, NHP_Detail3;
    ActivityIndicator *AID_Detail1 = nullptr, *AID_Detail2 = nullptr, *AID_Detail3 = nullptr;
    QToolButton *SpdOperator = nullptr;  // 图文管理
    QMenu *N2 = nullptr;     // 批量更新
    QAction *N20 = nullptr;  // 更新产品类别
    QAction *N18 = nullptr;  // 批量添加存放仓库
    QAction *N19 = nullptr;  // 批量删除存放仓库

    int SelectedGoodsId = 0;
    bool ListLoaded = false;

    void SpBtAddClick() override;
    void SpBtEditClick() override;
    void SpdOperatorClick();
    void ChangePartStore(int op);  // 0 add, 1 remove
    // The shown lower tab for the focused product.
    void LoadGoodsDetailTab();
    bool isTabLoading() const { return m_tabReads > 0; }

signals:
    void detailTabRead(int tab);

protected:
    bool patchByName(int kind) const override { return GoodsPatchByName(kind); }
    void firstShown() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadDetailColumns();
    void closeDetailTables();
    void afterEditor(const GoodsEditorResult &result, int rowsBefore);
    int m_tabReads = 0;
    int m_tabSerial[3] = {0, 0, 0};
    int m_detailColumnsLeft = 0;  // lower grids whose columns are still being read
    bool m_tabReadQueued = false;  // a tab read waits for them
};

void RegisterGoodsList();
