#pragma once
// Modal dialog in which the operator ticks staff members in a list narrowed by department and
// keyword; the caller reads the ticked rows after it closed.

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class MemTable;

class TFrm_Clt_StaffSelect1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_StaffSelect1(QWidget *parent = nullptr);

    int SelectMode = 0;     // 0 staff, 1 operators, 2 other operators (with a source), 3 other non-admin operators
    int SourceStaffId = 0;  // mode 3: left out of the list
    int SelectConfirmed = 0;
    QString SearchCondition;

    QLineEdit *Edit1 = nullptr;           // keyword
    QPushButton *SpeedButton1 = nullptr;  // 查询
    QLabel *LB_Source = nullptr;
    QComboBox *CB_Source = nullptr;       // source operator (mode 2); its data: staffid
    QPushButton *BitBtn1 = nullptr;       // 确定
    QPushButton *BitBtn2 = nullptr;       // 退出
    QTreeWidget *TreeView1 = nullptr;
    QTreeWidget *ListView1 = nullptr;     // report view with check boxes

    // The condition of the list for the current mode, department and search.
    QString StaffCondition() const;
    void LoadStaffChoices();
    void SearchClick();
    void ConfirmClick();
    void SortByColumn(int column);

    int SourceOperatorId() const;  // the source box's staff id, 0 when none
    void SetSourceOperator(int staffId);
    QList<int> TickedStaffIds() const;  // in list order
    bool IsLoading() const { return m_loading > 0; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadDepartments();
    void loadSources();
    void fillList(const MemTable &rows);
    void paintRows();
    int m_loading = 0;
    bool m_shown = false;
    bool m_descending = false;
    int m_selectedDepartment = -1;  // -1: none or root
};

// Makes the pick dialog the one the column configuration's copy uses.
void RegisterStaffPickDialogs();
