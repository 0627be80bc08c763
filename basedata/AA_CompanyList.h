#pragma once
// The customer and supplier list (客户目录): the paged list of aa_company with its state filter,
// category tree and search, the company editor, and the bulk operations on the ticked rows.

#include "listframe.h"

#include "shell/celllook.h"
#include "shell/pagedlist.h"

// The search items of the list (without 显示全部).
QList<PagedListSearchItem> CompanySearchItems();
// The state part of the list condition: 0 全部, 1 正常, 2 停用.
QString CompanyStateCondition(int state);

// The balance colours: receivable balance green and bold, payable balance red and bold, the four
// balance columns grey at "0".
bool CompanyCellLook(const QString &field, const QString &value, CellLook &look);

class TFrm_AA_CompanyList : public TBaseDataList {
    Q_OBJECT
public:
    explicit TFrm_AA_CompanyList(QWidget *parent = nullptr);
    ~TFrm_AA_CompanyList() override;

    QAction *N20 = nullptr;  // 更新客户类别
    QAction *N3 = nullptr;   // 更新所属区域
    QAction *N4 = nullptr;   // 更新客户价格
    QAction *N11 = nullptr;  // 更新厂商价格
    QAction *N2 = nullptr;   // 更新停用标志

    void SpBtAddClick() override;
    void SpBtEditClick() override;

protected:
    bool patchByName(int kind) const override { return kind >= 0; }
    void firstShown() override;
    void resizeEvent(QResizeEvent *event) override;
};

void RegisterCompanyList();
