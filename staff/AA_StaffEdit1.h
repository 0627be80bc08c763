#pragma once
// The editor of one staff record (员工资料) with the rights grid on its page 权限设置.
#include "staffrequests.h"

#include "shell/recordeditor.h"

#include <QDateEdit>

class PopupBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTextEdit;
class TFrm_AA_OneQuery;
class TRightsGrid;

// A date box that may be empty (shown blank); Delete or Backspace empties it.
class StaffDateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit StaffDateBox(QWidget *parent = nullptr);
    QDate value() const;  // null when empty
    void setValue(const QDate &date);
    bool isEmpty() const { return !value().isValid(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class TFrm_AA_StaffEdit1 : public TRecordEditor {
    Q_OBJECT
public:
    explicit TFrm_AA_StaffEdit1(QWidget *owner = nullptr);

    int StaffId = 0;  // RecordId: 0 for a new record
    int PresetDepartmentId = 0;
    QString PresetDepartmentName;

    QWidget *GridPanel1 = nullptr;  // the top strip
    QWidget *GridPanel2 = nullptr;  // 基本信息
    QWidget *RightPage = nullptr;   // 权限设置
    QTabWidget *PageControl1 = nullptr;
    QLabel *Label1 = nullptr;  // 员工姓名：
    QLabel *Label3 = nullptr;  // 员工编号：
    QLineEdit *Edit1 = nullptr;  // name
    QLineEdit *Edit2 = nullptr;  // namecode
    QLineEdit *Edit3 = nullptr;  // tablecode
    QLineEdit *Edit4 = nullptr;  // phone
    StaffDateBox *Date_Birthday = nullptr;
    QComboBox *Box_Sex = nullptr;
    QLineEdit *Edit_Place = nullptr;
    QComboBox *Box_Education = nullptr;
    QLineEdit *Edit_Professional = nullptr, *Edit_School = nullptr, *Edit_Job = nullptr;
    PopupBox *Box_Department = nullptr;
    QWidget *PL_OneQuery = nullptr;
    TFrm_AA_OneQuery *Frm_AA_OneQuery1 = nullptr;
    StaffDateBox *Date_Entry = nullptr;
    StaffDateBox *Date_Leave = nullptr;
    QLineEdit *Edit_IdCard = nullptr, *Edit_Zip = nullptr, *Edit_Adr = nullptr, *Edit_Wx = nullptr,
              *Edit_Mail = nullptr, *Edit_QQ = nullptr;
    QTextEdit *Memo1 = nullptr;
    QCheckBox *CB_Gly = nullptr, *CB_Zg = nullptr, *CB_Kj = nullptr, *CB_Sk = nullptr, *CB_Fk = nullptr,
              *CB_Ywy = nullptr, *CB_Use = nullptr, *CB_LoginP = nullptr, *CB_LoginM = nullptr;
    QLabel *LB_UpdateLog = nullptr;
    TRightsGrid *StringGrid1 = nullptr;
    ActivityIndicator *AID_Right = nullptr;

    MemTable FDM_Right;
    HttpClientPtr NHP_Right;

    StaffInput typedStaff() const;
    bool rightsLoading() const { return m_rightsLoading; }
    // True when the operator may set rights (the page 权限设置 is shown).
    bool mayEditRights() const { return m_mayEditRights; }

protected:
    int &recordKey() override { return StaffId; }
    void showRecord(bool existing) override;
    bool validateRecord() override;
    SaveWork prepareSave() override;
    void serverRecordTaken() override;
    void startExtraLoaders() override;
    void clearAfterSaveAsNew() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadRights(int staffId);
    void idCardLeft();
    bool m_rightsLoading = false;
    bool m_mayEditRights = false;
};

// Opens the editor modally (the staff list and the staff lookup).
void OpenStaffEditor(QWidget *owner, GridView *listView, int editMode, int presetDepartmentId,
                     const QString &presetDepartmentName, const QString &presetName);

// The staff lookup's add button opens this editor.
void RegisterStaffEditor();
