#pragma once
// The editor of one customer or supplier (aa_company).
#include "companyrequests.h"

#include "shell/recordeditor.h"

class NumberEdit;
class PopupBox;
class QComboBox;

// The price-choice names of the two lists (sales 9 entries, purchases 10).
QStringList CustomerPriceNames();
QStringList SupplierPriceNames();

class TFrm_AA_CompanyEdit1 : public TPagedRecordEditor {
    Q_OBJECT
public:
    explicit TFrm_AA_CompanyEdit1(QWidget *owner = nullptr);

    int CompanyId = 0;

    QLineEdit *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr, *Edit7 = nullptr, *Edit8 = nullptr,
              *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit13 = nullptr, *Edit14 = nullptr, *Edit15 = nullptr, *Edit16 = nullptr;
    PopupBox *Box_Carea = nullptr;
    NumberEdit *Edit12 = nullptr;
    QComboBox *Box_C_Useprice = nullptr;
    QComboBox *Box_P_Useprice = nullptr;
    QCheckBox *CB_KH = nullptr;
    QCheckBox *CB_CS = nullptr;

    // The boxes' values.
    CompanyInput typedCompany() const;

    void ShowCompanyRecord(bool existing) { showRecord(existing); }
    bool ValidateCompany() { return validateRecord(); }

protected:
    int &recordKey() override { return CompanyId; }
    void showRecord(bool existing) override;
    bool validateRecord() override;
    SaveWork prepareSave() override;
};

// Opens the editor modally for a new company (from the lists and the lookups).
void OpenCompanyEditor(QWidget *owner, GridView *listView, int editMode, int presetTypeId,
                       const QString &presetTypeName, const QString &presetName);
