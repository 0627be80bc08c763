#pragma once
// The customer and supplier list (客户目录): the paged list of aa_company with its state filter,
// category tree and search, the company editor, and the bulk operations on the ticked rows.

#include "platform/memtable.h"
#include "shell/celllook.h"
#include "shell/pagedlist.h"

#include <QWidget>

class GridView;
class QAction;
class QMenu;
class QRadioButton;
class QToolButton;
class TListBulkOps;

// The search items of the list (without 显示全部).
QList<PagedListSearchItem> CompanySearchItems();
// The state part of the list condition: 0 全部, 1 正常, 2 停用.
QString CompanyStateCondition(int state);

// The balance colours: receivable balance green and bold, payable balance red and bold, the four
// balance columns grey at "0".
bool CompanyCellLook(const QString &field, const QString &value, CellLook &look);

class TFrm_AA_CompanyList : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_AA_CompanyList(QWidget *parent = nullptr);
    ~TFrm_AA_CompanyList() override;

    TPagedList *List = nullptr;
    TListBulkOps *Bulk = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    QRadioButton *RadioButton1 = nullptr;  // 全部
    QRadioButton *RadioButton2 = nullptr;  // 正常
    QRadioButton *RadioButton3 = nullptr;  // 停用
    QToolButton *SpBtAdd = nullptr;
    QToolButton *SpBtEdit = nullptr;
    QToolButton *SpBtDelete = nullptr;
    QToolButton *SpBtClose = nullptr;
    QMenu *AutoResfreshPop1 = nullptr;
    QAction *N6 = nullptr;   // 刷新
    QAction *N20 = nullptr;  // 更新客户类别
    QAction *N3 = nullptr;   // 更新所属区域
    QAction *N4 = nullptr;   // 更新客户价格
    QAction *N11 = nullptr;  // 更新厂商价格
    QAction *N2 = nullptr;   // 更新停用标志
    QAction *N8 = nullptr;   // 导出数据
    QAction *N1 = nullptr;   // 表格列配置

    void SpBtAddClick();
    void SpBtEditClick();
    void SpBtDeleteClick();
    // A value update of the ticked rows through the value dialog.
    void BatchUpdate(int kind, const QString &field);
    void ChangeCategory();
    void Export();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_shown = false;
};

void RegisterCompanyList();
