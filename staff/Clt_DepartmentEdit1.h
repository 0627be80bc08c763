#pragma once
// "部门资料": the editor of one department (aa_department).

#include "officerequests.h"

#include "shell/recordeditor.h"

class QCheckBox;
class QLineEdit;

class TFrm_Clt_DepartmentEdit1 : public TRecordEditor {
    Q_OBJECT
public:
    explicit TFrm_Clt_DepartmentEdit1(QWidget *owner = nullptr);

    int RecordId = 0;

    QLineEdit *Edit1 = nullptr;  // 名称
    QLineEdit *Edit2 = nullptr;  // 助记码
    QLineEdit *Edit3 = nullptr;  // 负责人
    QLineEdit *Edit4 = nullptr;  // 单据代号
    QLineEdit *Edit5 = nullptr;  // 备注
    QCheckBox *CheckBox1 = nullptr;  // 停用标志

    DepartmentInput typedDepartment() const;

protected:
    int &recordKey() override { return RecordId; }
    void showRecord(bool existing) override;
    bool validateRecord() override;
    SaveWork prepareSave() override;
};

// Opens the editor modally: editMode 0 a new department (name preset), 1 the current row of
// listView; the saved row goes into listView.
void OpenDepartmentEditor(QWidget *owner, GridView *listView, int editMode, const QString &presetName);
