#pragma once
// The window of one category tree (产品分类, 客户分类): maintains the nodes, or picks one.
#include "core/categorytree.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>

class QAction;
class QMenu;
class QToolButton;
class QTreeWidget;

class TFrm_Clt_TreeList : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_TreeList(QWidget *owner = nullptr);

    int PickMode = 0;    // 0 maintain, 1 pick
    int NodePicked = 0;  // 1 when a node was confirmed in pick mode
    QString CategoryTable;
    QString CategoryKeyField;

    QToolButton *SpBtAddSibling = nullptr;  // 新增同级
    QToolButton *SpBtAddChild = nullptr;    // 新增下级
    QToolButton *SpBtEdit = nullptr;        // 修改
    QToolButton *SpBtDelete = nullptr;      // 删除
    QToolButton *SpeedButton1 = nullptr;    // 开始更新
    QToolButton *SpBtClose = nullptr;       // 退出
    QTreeWidget *TreeView1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N_Refresh = nullptr;
    QAction *N_DeleteAll = nullptr;
    QAction *N_ExpandAll = nullptr;
    QAction *N_FirstLevel = nullptr;
    MemTable FDM_Master1;
    HttpClientPtr NHP_Master1;

    // The selected node (a default record, id -1, when none).
    NODEDATA PickedNode() const;
    bool isBusy() const { return m_busy > 0; }

    void ReloadCategoryTree();
    void AddSibling();
    void AddChild();
    void EditNode();
    void DeleteNode();
    void DeleteAll();
    void ConfirmPick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool allowed(int operation);  // 0 add, 1 edit, 2 delete; shows the refusal
    void openEditor(int mode, int parentId, int nodeId, const QString &name, const QString &code);
    bool m_shown = false;
    int m_busy = 0;
};

// Registers the commands 产品分类 and 客户分类 and the category pick of the lists.
void RegisterCategoryTrees();
