#pragma once
// The staff list (员工目录): the paged list of v_aa_stafflist by department, state and search,
// the staff editor, bulk delete, password reset, the rights copy and the export.

#include "platform/httpclient.h"
#include "platform/memtable.h"
#include "shell/pagedlist.h"

#include <QList>
#include <QWidget>

class GridView;
class QAction;
class QMenu;
class QRadioButton;
class QToolButton;
class TListBulkOps;

class TFrm_Clt_StaffList : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_Clt_StaffList(QWidget *parent = nullptr);
    ~TFrm_Clt_StaffList() override;

    TPagedList *List = nullptr;
    TListBulkOps *Bulk = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    HttpClientPtr NHP_Edit1;
    QList<int> RightsCopyTargets;
    QRadioButton *RadioButton1 = nullptr;  // 全部
    QRadioButton *RadioButton2 = nullptr;  // 在职
    QRadioButton *RadioButton3 = nullptr;  // 离职
    QToolButton *SpBtAdd = nullptr;
    QToolButton *SpBtEdit = nullptr;
    QToolButton *SpBtDelete = nullptr;
    QToolButton *SpBtClose = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N_Refresh = nullptr;     // 刷新
    QAction *N_CopyRights = nullptr;  // 复制权限
    QAction *N_Files = nullptr;       // 图文管理
    QAction *N_ResetPwd = nullptr;    // 重置密码
    QAction *N_Export = nullptr;      // 导出数据
    QAction *N_GridCfg = nullptr;     // 表格列配置

    void SpBtAddClick();
    void SpBtEditClick();
    void SpBtDeleteClick();
    void Export();
    void OpenFiles();
    void ResetStaffPassword();
    void PickRightsCopyTargets();
    void LoadDepartmentTree();

    // The staffid of the grid's current row, 0 when none.
    int currentStaffId() const;
    bool isBusy() const { return m_running || List->isBusy() || List->isTreeLoading(); }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void runOnList(const QString &waitText, std::function<QString()> work, std::function<void(const QString &)> done);
    bool m_shown = false;
    bool m_running = false;
    bool m_treeLoading = false;
};

// The command 员工目录 and the staff lookup's add button.
void RegisterStaffWindows();
