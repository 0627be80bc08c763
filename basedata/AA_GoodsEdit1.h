#pragma once
// The editor of one product (aa_goods) with its customer prices, supplier prices and storage
// warehouses, saved together in one request.
#include "Clt_GoodsSel1.h"
#include "goodsrequests.h"

#include "shell/recordeditor.h"

class ActivityIndicator;
class NumberEdit;
class PopupBox;
class QComboBox;
class QPushButton;
class TFrm_AA_TwoQuery;

class TFrm_AA_GoodsEdit1 : public TPagedRecordEditor {
    Q_OBJECT
public:
    explicit TFrm_AA_GoodsEdit1(QWidget *owner = nullptr);
    ~TFrm_AA_GoodsEdit1() override;

    int GoodsId = 0;
    int Saved = 0;            // 1 once any save in this window went through

    MemTable FDM_Detail1;  // customer prices
    MemTable FDM_Detail2;  // supplier prices
    MemTable FDM_Detail3;  // storage warehouses
    HttpClientPtr NHP_Detail1, NHP_Detail2, NHP_Detail3;

    QLabel *Label_Unit = nullptr;  // 基本单位：
    QLineEdit *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr, *Edit7 = nullptr;
    QLineEdit *Edit16 = nullptr, *Edit17 = nullptr, *Edit18 = nullptr, *Edit19 = nullptr, *Edit20 = nullptr,
              *Edit21 = nullptr;
    QComboBox *Box_Goodsflag = nullptr;
    QComboBox *Box_R_UnitFlag = nullptr;
    QComboBox *Box_C_UnitFlag = nullptr;
    PopupBox *Box_Unit = nullptr, *Box_FUnit1 = nullptr, *Box_FUnit2 = nullptr;
    PopupBox *Box_Texture = nullptr, *Box_Parea = nullptr, *Box_Brand = nullptr, *Box_Color = nullptr,
             *Box_Packingtype = nullptr, *Box_Approvalno = nullptr;
    NumberEdit *Edit15 = nullptr, *Edit22 = nullptr;  // the two rates
    NumberEdit *Edit10 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr,
               *Edit13 = nullptr;  // 单价1 .. 单价6
    NumberEdit *Edit14 = nullptr;  // 成本价
    QWidget *PL_TwoQuery = nullptr;
    TFrm_AA_TwoQuery *Frm_AA_TwoQuery1 = nullptr;
    GridView *cxGDBTV_D1 = nullptr, *cxGDBTV_D2 = nullptr, *cxGDBTV_D3 = nullptr;
    QPushButton *BtnAdd1 = nullptr, *BtnDel1 = nullptr;  // 客户价格
    QPushButton *BtnAdd2 = nullptr, *BtnDel2 = nullptr;  // 厂商价格
    QPushButton *BtnAdd3 = nullptr, *BtnDel3 = nullptr;  // 存放仓库
    ActivityIndicator *AID_Price = nullptr;

    // The boxes' values.
    GoodsInput typedGoods() const;

    void ShowGoodsRecord(bool existing) { showRecord(existing); }
    bool ValidateGoods() { return validateRecord(); }
    // 添加 and 删除 of the tabs (0 customer prices, 1 supplier prices, 2 warehouses).
    void AddDetailRow(int tab);
    void DeleteDetailRow(int tab);
    bool isDetailLoading() const { return m_detailLoads > 0; }

protected:
    int &recordKey() override { return GoodsId; }
    void showRecord(bool existing) override;
    bool validateRecord() override;
    SaveWork prepareSave() override;
    void startExtraLoaders() override;
    void clearAfterSaveAsNew() override;
    void copyEditRecordToList() override;
    void serverRecordTaken() override;

private:
    void startDetailLoader(int goodsId);
    void writeBack(const GoodsInput &in);
    MemTable &detail(int tab);
    GridView *detailGrid(int tab);
    void setupDetailGrid(GridView *grid, MemTable *table, int tab);
    bool gridEnter(GridView *grid);
    void dropUntouchedRow(int tab);
    bool eventFilter(QObject *watched, QEvent *event) override;
    int m_detailLoads = 0;
};

// Opens the editor modally (the product list, the product selection, the lookups' add button).
GoodsEditorResult OpenGoodsEditor(QWidget *owner, GridView *listView, int editMode, int presetTypeId,
                                  const QString &presetTypeName, const QString &presetName);
