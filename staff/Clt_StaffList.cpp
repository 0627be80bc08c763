/*
 * Runs the staff list: a department tree and three state buttons on the left, a paged grid on the
 * right, and commands on the bar and in the context menu. TPagedList fetches the rows and asks
 * ConditionTail for the state and department part of the filter. Commands check the operator's
 * rights first where they need them, then open an editor or send a request through runOnList. The
 * tree loads on a worker of its own and is rebuilt on the main thread.
 */
#include "Clt_StaffList.h"

#include "AA_StaffEdit1.h"
#include "Clt_StaffSelect1.h"
#include "staffrequests.h"

#include "basedata/listbulk.h"
#include "basedata/listframe.h"
#include "core/Clt_UserChangePWD.h"
#include "core/WaitLoading1.h"
#include "core/categorytree.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// Only the operation varies: refusal("新增") names 基础数据, 员工目录 and 新增. The argument is read as UTF-8.
QString refusal(const char *operation)
{
    return RefusalText(QStringLiteral("基础数据"), QStringLiteral("员工目录"), QString::fromUtf8(operation));
}

// Anything but a click on Yes counts as a no, including closing the box with Escape.
bool ask(QWidget *owner, const QString &text)
{
    return QMessageBox::question(owner, Tr(QStringLiteral("询问")), text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

}  // namespace

TFrm_Clt_StaffList::TFrm_Clt_StaffList(QWidget *parent) : QWidget(parent), NHP_Edit1(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_Clt_StaffList"));
    setWindowTitle(QStringLiteral("员工目录"));
    cxGDBTV_M = NewTickListGrid(this, &FDM_Master1);

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    List->TableName = QStringLiteral("v_aa_stafflist a");
    List->FieldsFromColumns = true;
    List->BuildOptions.keyFields = QStringLiteral("staffid");
    List->Sort = QStringLiteral("staffid asc");
    List->GridConfigKey = QStringLiteral("员工目录主项");
    List->SearchItems = StaffSearchItems();
    // Reads the buttons and the tree each time it is called, so the filter follows the current
    // choice. The buttons are created further down, so it must not be called before then. States
    // are 0 for 全部, 1 for 在职 and 2 for anything else, which is 离职.
    List->ConditionTail = [this] {
        const int state = RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 1 : 2;
        return StaffStateCondition(state) + StaffDepartmentCondition(List->SelectedCategoryId());
    };
    Bulk = new TListBulkOps(List, QStringLiteral("aa_staff"), QStringLiteral("staffid"));
    // The bulk operations share this window's client with the password reset and the rights copy.
    Bulk->NHP_Edit1 = NHP_Edit1;

    // Left: the department tree over 全部 / 在职 / 离职.
    List->TreeTabs->setTabText(0, QStringLiteral("部门"));
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(List->TreeTabs, 1);
    RadioButton1 = new QRadioButton(QStringLiteral("全部"), left);
    RadioButton2 = new QRadioButton(QStringLiteral("在职"), left);
    RadioButton3 = new QRadioButton(QStringLiteral("离职"), left);
    // The list opens on 在职. The clicked signal comes from user clicks and not from setChecked, so
    // this starts no query.
    RadioButton2->setChecked(true);
    auto *states = new QHBoxLayout;
    for (QRadioButton *b : {RadioButton1, RadioButton2, RadioButton3}) {
        states->addWidget(b);
        connect(b, &QRadioButton::clicked, List, [this] {
            // Replaces an earlier search with a condition that is true for every row; the chosen
            // state itself comes in through ConditionTail.
            List->SearchCondition = QStringLiteral("1=1");
            List->NewFilter();
        });
    }
    leftLayout->addLayout(states);
    left->setMinimumWidth(195);
    connect(List->TreeRefresh, &QAction::triggered, this, &TFrm_Clt_StaffList::LoadDepartmentTree);

    QHBoxLayout *top = BuildListSearchBar(this, List, 7);
    SpBtAdd = AddListBarButton(this, top, "SpBtAdd", QStringLiteral("新增"));
    SpBtEdit = AddListBarButton(this, top, "SpBtEdit", QStringLiteral("修改"));
    SpBtDelete = AddListBarButton(this, top, "SpBtDelete", QStringLiteral("删除"));
    SpBtClose = AddListBarButton(this, top, "SpBtClose", QStringLiteral("退出"));

    PopupMenu1 = new QMenu(this);
    // This action and N_GridCfg belong to the paged list; the menu only gives them a place.
    N_Refresh = List->RefreshAction;
    PopupMenu1->addAction(N_Refresh);
    PopupMenu1->addSeparator();
    N_CopyRights = PopupMenu1->addAction(QStringLiteral("复制权限"));
    N_Files = PopupMenu1->addAction(QStringLiteral("图文管理"));
    N_ResetPwd = PopupMenu1->addAction(QStringLiteral("重置密码"));
    PopupMenu1->addSeparator();
    N_Export = PopupMenu1->addAction(QStringLiteral("导出数据"));
    PopupMenu1->addSeparator();
    N_GridCfg = List->GridConfigAction;
    PopupMenu1->addAction(N_GridCfg);
    PopupMenu1->setToolTipsVisible(true);
    AttachGridMenu(cxGDBTV_M, PopupMenu1);

    LayTreeAndGrid(this, left, top, cxGDBTV_M, List->StatusBar1, 195, 760);

    connect(SpBtAdd, &QToolButton::clicked, this, &TFrm_Clt_StaffList::SpBtAddClick);
    connect(SpBtEdit, &QToolButton::clicked, this, &TFrm_Clt_StaffList::SpBtEditClick);
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, &TFrm_Clt_StaffList::SpBtEditClick);
    connect(SpBtDelete, &QToolButton::clicked, this, &TFrm_Clt_StaffList::SpBtDeleteClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);
    connect(N_CopyRights, &QAction::triggered, this, &TFrm_Clt_StaffList::PickRightsCopyTargets);
    connect(N_Files, &QAction::triggered, this, &TFrm_Clt_StaffList::OpenFiles);
    connect(N_ResetPwd, &QAction::triggered, this, &TFrm_Clt_StaffList::ResetStaffPassword);
    connect(N_Export, &QAction::triggered, this, &TFrm_Clt_StaffList::Export);
}

TFrm_Clt_StaffList::~TFrm_Clt_StaffList()
{
    // FDM_Master1 is a member and is destroyed before QWidget deletes its children, so the grid
    // must let go of the table while it still exists.
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_Clt_StaffList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Sizing and the first queries happen once; later shows keep the size and the rows.
    if (m_shown)
        return;
    m_shown = true;
    const SessionSettings &s = Session();
    // Until the session holds both measures, the window keeps its own size.
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    LoadDepartmentTree();
    List->Start();
}

void TFrm_Clt_StaffList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrm_Clt_StaffList::LoadDepartmentTree()
{
    // A second refresh during a load is ignored, so two workers do not share the tree's client or
    // rebuild the tree one after the other. The flag is set and cleared on the main thread.
    if (m_treeLoading)
        return;
    m_treeLoading = true;
    SetActivityIndicator(List->AID_Tree, true);
    QPointer<TFrm_Clt_StaffList> self(this);
    const HttpClientPtr client = List->NHP_Treeview;
    startWorker(this, [self, client] {
        auto rows = std::make_shared<MemTable>();
        try {
            // useflag=0 leaves out stopped departments, so staff in them are reached through 全部
            // and not through a node of their own.
            LoadPage(*rows, *client, 0, QStringLiteral("aa_department"), QStringLiteral("departmentid,name"),
                     QStringLiteral("name asc"), 1, QStringLiteral("useflag=0"));
        } catch (...) {
            // A failed load ends as a closed table and not as an exception, so the step below
            // still runs, stops the indicator and allows another try.
            rows->close();
        }
        onMain(self, [rows](TFrm_Clt_StaffList *w) {
            QTreeWidget *tree = w->List->TreeView1;
            tree->clear();
            // The root 全部 is added whether or not rows came, so the tree can always be used to ask
            // for every department.
            auto *root = new QTreeWidgetItem(tree, {Tr(QStringLiteral("全部"))});
            NODEDATA top;
            top.name = root->text(0);
            root->setData(0, Qt::UserRole, QVariant::fromValue(top));
            // A closed table or a missing column gives -1, and then only the root is shown.
            const int id = rows->isOpen() ? rows->fieldIndex(u"departmentid") : -1;
            const int name = rows->isOpen() ? rows->fieldIndex(u"name") : -1;
            if (id >= 0 && name >= 0) {
                for (int r = 0; r < rows->rowCount(); ++r) {
                    NODEDATA node;
                    node.id = rows->toInt32(r, id, -1);
                    node.name = rows->text(r, name);
                    auto *item = new QTreeWidgetItem(root, {node.name});
                    item->setData(0, Qt::UserRole, QVariant::fromValue(node));
                }
            }
            tree->expandAll();
            SetActivityIndicator(w->List->AID_Tree, false);
            w->m_treeLoading = false;
        });
    });
}

// Returns 0 when there is no current row, the table is closed or the column is missing; callers
// take 0 as nobody selected.
int TFrm_Clt_StaffList::currentStaffId() const
{
    // The grid's row number need not be the table's, for example after sorting, so it is mapped
    // before the id is read.
    const int row = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    const int f = FDM_Master1.isOpen() ? FDM_Master1.fieldIndex(u"staffid") : -1;
    if (row < 0 || f < 0)
        return 0;
    return FDM_Master1.toInt32(row, f);
}

void TFrm_Clt_StaffList::SpBtAddClick()
{
    if (!HasRight(QStringLiteral("0100303"))) {
        ShowInfo(refusal("新增"));
        return;
    }
    // The editor may save several people before it closes, so the total moves by the difference:
    // 40 rows before and 42 after adds 2.
    const int before = FDM_Master1.rowCount();
    // The department selected in the tree is handed over as the starting one for the new person.
    OpenStaffEditor(this, cxGDBTV_M, 0, List->SelectedCategoryId(), List->SelectedCategoryName(), QString());
    List->AdjustRecordCount(FDM_Master1.rowCount() - before);  // the saved members were appended
}

void TFrm_Clt_StaffList::SpBtEditClick()
{
    if (!HasRight(QStringLiteral("0100304"))) {
        ShowInfo(refusal("修改"));
        return;
    }
    if (FDM_Master1.rowCount() == 0 || currentStaffId() == 0)
        return;
    // A plain edit leaves the count as it was and adjusts by 0; only rows appended from within the
    // editor move it.
    const int before = FDM_Master1.rowCount();
    OpenStaffEditor(this, cxGDBTV_M, 1, 0, QString(), QString());
    List->AdjustRecordCount(FDM_Master1.rowCount() - before);  // 保存新增 appends
}

void TFrm_Clt_StaffList::SpBtDeleteClick()
{
    if (!HasRight(QStringLiteral("0100305"))) {
        ShowInfo(refusal("删除"));
        return;
    }
    Bulk->DeleteTicked();
}

void TFrm_Clt_StaffList::Export()
{
    if (!HasRight(QStringLiteral("0100310"))) {
        ShowInfo(refusal("导出"));
        return;
    }
    ExportGridToFile(this, cxGDBTV_M);
}

void TFrm_Clt_StaffList::OpenFiles()
{
    const int id = currentStaffId();
    if (id == 0)
        return;
    OpenPictureFiles(1, id, id);
}

// Runs work off the main thread and hands its text to done on the main thread. The list shows the
// busy state through the last callback, and m_running stays set until the result arrives. Both
// callers test isBusy() before they ask the user anything, so one such operation is not started on
// top of another.
void TFrm_Clt_StaffList::runOnList(const QString &waitText, std::function<QString()> work,
                                   std::function<void(const QString &)> done)
{
    m_running = true;
    auto result = std::make_shared<QString>();
    QPointer<TFrm_Clt_StaffList> self(this);
    // The busy callback may come when the list has gone; the guarded pointer then reads as null
    // and the call is skipped.
    QPointer<TPagedList> list(List);
    RunOperation(
        this, waitText, [work, result] { *result = work(); },
        [self, result, done] {
            onMain(self, [result, done](TFrm_Clt_StaffList *w) {
                // Cleared before done runs, so the flag is not still up while done shows its
                // message.
                w->m_running = false;
                done(*result);
            });
        },
        [list](QWidget *, bool on, const QString &text) {
            if (list)
                list->SetListBusy(on, text, false);
        });
}

void TFrm_Clt_StaffList::ResetStaffPassword()
{
    // Unlike the other commands, this one asks for an administrator and not for a right code.
    if (!IsAdministrator(Session())) {
        ShowInfo(Tr(kRefusalAdminOnly));
        return;
    }
    const int id = currentStaffId();
    if (id == 0 || isBusy())
        return;
    if (!ask(this, Tr(QStringLiteral("是否确定重置登陆密码为空？"))))
        return;
    // The copied pointer is a shared owner, so the client lives as long as the worker needs it.
    const HttpClientPtr client = NHP_Edit1;
    runOnList(
        Session().WaitSaveText, [client, id] { return ChangePassword(*client, 1, QString(), QString(), id); },
        [](const QString &result) {
            // An empty text means success; any other text is the reason and is shown as it came.
            ShowInfo(result.isEmpty() ? QStringLiteral("重置密码成功！") : result);
        });
}

void TFrm_Clt_StaffList::PickRightsCopyTargets()
{
    if (!HasRight(QStringLiteral("0103703"))) {
        ShowInfo(RefusalText(QStringLiteral("员工目录"), QStringLiteral("权限设置"), QStringLiteral("新增")));
        return;
    }
    const int source = currentStaffId();
    if (source == 0 || isBusy())
        return;
    if (!ask(this, Tr(QStringLiteral("是否确定将该操作员的权限明细复制到其他操作员？\r\n提示：复制后，其他操作员的原有权限明细将被删除！"))))
        return;
    // Emptied first, so leaving the dialog without confirming ends in an empty list and the copy
    // stops below.
    RightsCopyTargets.clear();
    {
        // The inner block destroys the dialog before the copy starts, so the chosen ids are taken
        // out while it still exists.
        TFrm_Clt_StaffSelect1 dialog(this);
        dialog.SelectMode = 3;
        dialog.SourceStaffId = source;
        dialog.exec();
        if (dialog.SelectConfirmed == 1)
            RightsCopyTargets = dialog.TickedStaffIds();
    }
    if (RightsCopyTargets.isEmpty())
        return;
    const HttpClientPtr client = NHP_Edit1;
    // Built here from the ids picked and shared with the worker, which wipes it once the call has
    // returned.
    auto request = std::make_shared<JsonObject>(BuildRightCopyRequest(source, RightsCopyTargets));
    runOnList(
        Tr(QStringLiteral("正在复制数据，请稍候......")),
        [client, request] {
            const QString r = CopyStaffRights(*client, *request);
            request->wipe();
            return r;
        },
        [this](const QString &result) {
            RightsCopyTargets.clear();
            ShowInfo(!result.isEmpty() && result != QStringLiteral("no") ? result : Tr(QStringLiteral("复制成功！")));
        });
}

// Ties the command name to a function that creates a new list window for its owner at each call,
// and registers the staff editor as well.
void RegisterStaffWindows()
{
    SetCommandWindow(QStringLiteral("B_B_StaffList"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_StaffList(owner); });
    RegisterStaffEditor();
}
