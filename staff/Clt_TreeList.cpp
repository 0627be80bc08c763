/*
 * Shows one category table as a tree and, as PickMode decides, either maintains its nodes or lets
 * the user pick one. A reload reads the rows into a separate table, swaps them into FDM_Master1
 * and rebuilds TreeView1 from that. Adding and editing run through a modal editor that is followed
 * by a reload when it saved, while a delete changes the tree directly once its request has
 * succeeded. Reload and deletes share m_busy, raised before an operation starts and lowered in its
 * completion step, and turn away while it is above zero. PickMode, CategoryTable and
 * CategoryKeyField must be set before the window is first shown, because that starts the first
 * load.
 */
#include "Clt_TreeList.h"

#include "Clt_TreeEdit1.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/screenplace.h"
#include "platform/worker.h"
#include "shell/categorypick.h"
#include "shell/commandtable.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// An empty category table: the tree of a failed read still gets its root.
void makeEmptyCategoryTable(MemTable &t, const QString &keyField)
{
    // Whatever the table held is dropped first, so the fields are exactly the five added here. The
    // key column takes the caller's field name, and no row is added.
    t.close();
    t.clearFields();
    t.addField(keyField, FieldKind::Int32);
    t.addField(QStringLiteral("parentid"), FieldKind::Int32);
    for (const char *f : {"name", "levelcode", "tablecode"})
        t.addField(QLatin1String(f), FieldKind::WideText);
    t.open();
}

}  // namespace

TFrm_Clt_TreeList::TFrm_Clt_TreeList(QWidget *owner) : QDialog(owner), NHP_Master1(std::make_shared<HttpClient>())
{
    // The minimum size wins over the resize below: 462 x 473 is raised to 470 x 500.
    setMinimumSize(470, 500);
    resize(462, 473);
    auto *root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto button = [this, bar](const QString &text) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    SpBtAddSibling = button(QStringLiteral("新增同级"));
    SpBtAddChild = button(QStringLiteral("新增下级"));
    SpBtEdit = button(QStringLiteral("修改"));
    SpBtDelete = button(QStringLiteral("删除"));
    bar->addStretch(1);
    SpeedButton1 = button(QStringLiteral("开始更新"));
    // Hidden by default, because it confirms a pick; the picker in RegisterCategoryTrees shows it
    // and hides the four maintenance buttons instead.
    SpeedButton1->hide();
    SpBtClose = button(QStringLiteral("退出"));
    root->addLayout(bar);
    TreeView1 = new QTreeWidget(this);
    TreeView1->setHeaderHidden(true);
    TreeView1->setToolTip(QStringLiteral("单击右键操作"));
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(TreeView1, 1);

    PopupMenu1 = new QMenu(this);
    N_Refresh = PopupMenu1->addAction(QStringLiteral("刷新"));
    N_Refresh->setShortcut(QKeySequence(Qt::Key_F5));
    N_Refresh->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only through a widget that holds its action. Adding the action to the
    // dialog as well makes F5 work while the popup menu is closed.
    addAction(N_Refresh);
    N_DeleteAll = PopupMenu1->addAction(QStringLiteral("全部删除"));
    PopupMenu1->addSeparator();
    N_ExpandAll = PopupMenu1->addAction(QStringLiteral("展开全部"));
    N_FirstLevel = PopupMenu1->addAction(QStringLiteral("只显示第一级"));

    connect(SpBtAddSibling, &QToolButton::clicked, this, &TFrm_Clt_TreeList::AddSibling);
    connect(SpBtAddChild, &QToolButton::clicked, this, &TFrm_Clt_TreeList::AddChild);
    connect(SpBtEdit, &QToolButton::clicked, this, &TFrm_Clt_TreeList::EditNode);
    connect(SpBtDelete, &QToolButton::clicked, this, &TFrm_Clt_TreeList::DeleteNode);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_TreeList::ConfirmPick);
    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(N_Refresh, &QAction::triggered, this, &TFrm_Clt_TreeList::ReloadCategoryTree);
    connect(N_DeleteAll, &QAction::triggered, this, &TFrm_Clt_TreeList::DeleteAll);
    connect(N_ExpandAll, &QAction::triggered, TreeView1, &QTreeWidget::expandAll);
    connect(N_FirstLevel, &QAction::triggered, TreeView1, &QTreeWidget::collapseAll);
    // The position arrives in viewport coordinates, so it is mapped through the viewport and not
    // through the tree widget itself.
    connect(TreeView1, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(at)); });
    // ConfirmPick checks the mode too; in maintain mode a double click leaves the node to the
    // tree's own handling.
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (PickMode == 1)
            ConfirmPick();
    });
}

void TFrm_Clt_TreeList::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again. Only the first one centres it and
    // loads, so a later one keeps the user's position and tree.
    if (m_shown)
        return;
    m_shown = true;
    CenterOnScreen(this);
    ReloadCategoryTree();
}

void TFrm_Clt_TreeList::keyPressEvent(QKeyEvent *event)
{
    // Escape takes the same way out as 退出, so NodePicked keeps its 0.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

NODEDATA TFrm_Clt_TreeList::PickedNode() const
{
    return CategoryNodeData(TreeView1->currentItem());
}

void TFrm_Clt_TreeList::ReloadCategoryTree()
{
    // A second load is dropped, not queued, while a load or delete is under way.
    if (isBusy())
        return;
    QPointer<TFrm_Clt_TreeList> self(this);
    // The worker gets copies of everything it needs and does not read the dialog's members. The
    // shared pointer keeps the client alive for as long as the operation holds it.
    const HttpClientPtr client = NHP_Master1;
    const QString table = CategoryTable, keyField = CategoryKeyField;
    const bool withRoot = PickMode == 1;
    ++m_busy;
    RunOperation(
        this, Session().WaitLoadText,
        [self, client, table, keyField, withRoot] {
            // The rows are shared so that the step passed to onMain owns them too, however long
            // the worker block itself lasts.
            auto rows = std::make_shared<MemTable>();
            LoadPage(*rows, *client, 0, table, QStringLiteral("*"), QStringLiteral("tablecode asc"), 1, QString());
            onMain(self, [rows, keyField, withRoot](TFrm_Clt_TreeList *w) {
                // FDM_Master1 and the tree are changed only inside this step, never from the
                // loading code around it.
                w->FDM_Master1.swap(*rows);
                // Only pick mode asks for a root node, so only there is a failed build repeated
                // with an empty table. In maintain mode nothing further is done with the tree.
                if (!LoadCategoryTree(w->FDM_Master1, withRoot, w->TreeView1, keyField) && withRoot) {
                    MemTable empty;
                    makeEmptyCategoryTable(empty, keyField);
                    LoadCategoryTree(empty, true, w->TreeView1, keyField);
                }
            });
        },
        [self] { onMain(self, [](TFrm_Clt_TreeList *w) { --w->m_busy; }); });
}

bool TFrm_Clt_TreeList::allowed(int operation)
{
    CategoryTreeRights rights;
    // A table without rights of its own is open to every operation.
    if (!CategoryTreeRightsOf(CategoryTable, rights))
        return true;
    // Any operation other than 0 and 1 is treated as a delete, here and in the message below.
    const QString code = operation == 0 ? rights.add : operation == 1 ? rights.edit : rights.remove;
    if (HasRight(code))
        return true;
    const QString op = operation == 0 ? QStringLiteral("新增") : operation == 1 ? QStringLiteral("修改") : QStringLiteral("删除");
    ShowInfo(CategoryTreeRefusal(rights.module, op));
    return false;
}

void TFrm_Clt_TreeList::openEditor(int mode, int parentId, int nodeId, const QString &name, const QString &code)
{
    auto *editor = new TFrm_Clt_TreeEdit1(this);
    // The editor takes its whole task from these members, so they must be set before exec() shows
    // it.
    editor->NodeEditMode = mode;
    editor->ParentNodeId = parentId;
    editor->NodeId = nodeId;
    editor->CategoryTable = CategoryTable;
    editor->CategoryKeyField = CategoryKeyField;
    editor->Edit1->setText(name);
    editor->Edit2->setText(code);
    editor->exec();
    // The flag is read before the editor is deleted, and the editor's workers are waited for
    // before that, since they may still refer to it. The reload comes last, when the editor is
    // gone.
    const bool saved = editor->NodeSaved == 1;
    waitForWorkers(editor, 30000);
    delete editor;
    if (saved)
        ReloadCategoryTree();
}

// The new node gets the parent of the selected one. With node 12 under node 5 selected, parentId
// is 5; with a top item or nothing selected it is -1. The node id is 0 because the node does not
// exist yet.
void TFrm_Clt_TreeList::AddSibling()
{
    if (!allowed(0))
        return;
    const QTreeWidgetItem *item = TreeView1->currentItem();
    const QTreeWidgetItem *parent = item ? item->parent() : nullptr;
    openEditor(0, parent ? CategoryNodeData(parent).id : -1, 0, QString(), QString());
}

// Here the selected node itself becomes the parent: with node 12 selected, parentId is 12. Without
// a selection it is -1, the same value a top-level sibling gets.
void TFrm_Clt_TreeList::AddChild()
{
    if (!allowed(0))
        return;
    const QTreeWidgetItem *item = TreeView1->currentItem();
    openEditor(1, item ? CategoryNodeData(item).id : -1, 0, QString(), QString());
}

void TFrm_Clt_TreeList::EditNode()
{
    if (!allowed(1))
        return;
    const QTreeWidgetItem *item = TreeView1->currentItem();
    if (!item)
        return;
    // The editor starts with the name and code held in the tree item, not with freshly read ones,
    // so they are as old as the last reload.
    const NODEDATA node = CategoryNodeData(item);
    const QTreeWidgetItem *parent = item->parent();
    openEditor(2, parent ? CategoryNodeData(parent).id : -1, node.id, node.name, node.tablecode);
}

void TFrm_Clt_TreeList::DeleteNode()
{
    if (!allowed(2))
        return;
    QTreeWidgetItem *item = TreeView1->currentItem();
    if (!item || isBusy())
        return;
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定删除数据？")),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Only a leaf may go. This is judged by the tree as it was loaded, without asking the server.
    if (item->childCount() > 0) {
        ShowInfo(Tr(QStringLiteral("该类别包含下级分类，请先删除下级分类！")));
        return;
    }
    // Only the id is carried into the completion step. The item pointer would dangle if the tree
    // were rebuilt in between.
    const int id = CategoryNodeData(item).id;
    const HttpClientPtr client = NHP_Master1;
    const QString table = CategoryTable;
    // For key field "id" and node 12 the condition is "id=12", so the request addresses one key
    // value.
    const QString condition = CategoryKeyField + QStringLiteral("=") + QString::number(id);
    // Written by the worker and read in the completion step; an empty text means success.
    auto result = std::make_shared<QString>();
    QPointer<TFrm_Clt_TreeList> self(this);
    ++m_busy;
    RunOperation(
        this, Session().WaitDeleteText, [client, table, condition, result] {
            *result = DeleteRecords(*client, DeleteRequest{.tbname = table, .condition = condition});
        },
        [self, result, id] {
            onMain(self, [result, id](TFrm_Clt_TreeList *w) {
                // Lowered before the result is looked at, so a failed delete also leaves the
                // window usable.
                --w->m_busy;
                if (!result->isEmpty()) {
                    ShowInfo(*result);
                    return;
                }
                // The node may have moved meanwhile: find it by its id.
                QTreeWidgetItemIterator it(w->TreeView1);
                for (; *it; ++it) {
                    if (CategoryNodeData(*it).id == id) {
                        // Deleting an item also takes it out of its tree. The loop ends here, so
                        // it does not step on from the deleted item.
                        delete *it;
                        break;
                    }
                }
            });
        });
}

// Unlike DeleteNode this has no check for child nodes, as the request covers the whole table. On
// success only the tree is cleared; FDM_Master1 keeps its rows until the next reload. On failure
// the tree stays as it was and the message is shown.
void TFrm_Clt_TreeList::DeleteAll()
{
    if (!allowed(2) || isBusy())
        return;
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定删除所有数据？")),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const HttpClientPtr client = NHP_Master1;
    const QString table = CategoryTable;
    auto result = std::make_shared<QString>();
    QPointer<TFrm_Clt_TreeList> self(this);
    ++m_busy;
    RunOperation(
        this, Session().WaitDeleteText, [client, table, result] { *result = PostTreeDeleteAll(*client, table); },
        [self, result] {
            onMain(self, [result](TFrm_Clt_TreeList *w) {
                --w->m_busy;
                if (result->isEmpty())
                    w->TreeView1->clear();
                else
                    ShowInfo(*result);
            });
        });
}

void TFrm_Clt_TreeList::ConfirmPick()
{
    // NodePicked can become 1 only past this test and with a node selected, so a confirmed pick
    // has a current item for PickedNode to read.
    if (PickMode != 1)
        return;
    if (!TreeView1->currentItem()) {
        ShowInfo(Tr(QStringLiteral("请先选择类别！")));
        return;
    }
    NodePicked = 1;
    accept();
}

void RegisterCategoryTrees()
{
    for (const char *name : {"B_B_CustomerType", "B_B_GoodsType"}) {
        // This factory only builds and fills the window and hands it back; showing it is left to
        // the receiver. The picker below runs its dialog to the end and deletes it itself.
        SetCommandWindow(QLatin1String(name), [](QWidget *owner, const OpenRequest &request) -> QWidget * {
            auto *w = new TFrm_Clt_TreeList(owner);
            w->PickMode = request.tree.pickMode;
            w->CategoryTable = request.tree.table;
            w->CategoryKeyField = request.tree.keyField;
            w->setWindowTitle(request.caption);
            return w;
        });
    }
    SetCategoryPicker([](QWidget *owner, const QString &table, const QString &keyField, const QString &caption) {
        CategoryPick pick;
        auto *w = new TFrm_Clt_TreeList(owner);
        w->PickMode = 1;
        w->CategoryTable = table;
        w->CategoryKeyField = keyField;
        w->setWindowTitle(caption);
        w->SpBtAddSibling->hide();
        w->SpBtAddChild->hide();
        w->SpBtEdit->hide();
        w->SpBtDelete->hide();
        // The maintenance commands are taken away for picking, while refresh, expand and collapse
        // stay in the menu.
        w->N_DeleteAll->setVisible(false);
        w->SpeedButton1->show();
        w->exec();
        // The node is read while the dialog still exists, because PickedNode looks into its tree.
        // After a cancel pick.node keeps its default. A load may still be running when the user
        // closes the dialog, hence the wait before the delete.
        pick.confirmed = w->NodePicked == 1;
        if (pick.confirmed)
            pick.node = w->PickedNode();
        waitForWorkers(w, 30000);
        delete w;
        return pick;
    });
}
