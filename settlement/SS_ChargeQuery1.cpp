/*
 * Lists stock documents that have an amount outstanding beside a tree of their companies, and
 * settles the ticked ones in a modal receipt or payment editor. The mode fixes the texts, the
 * right and the SQL filters of both reads. Clicking a company changes the base condition and makes
 * the paged list read again, with a tail condition that looks up the selected company at that
 * moment. The tree read and the row reload run on workers, which hand their rows to the window on
 * the main thread. After a saved settlement the ticked rows are read again one by one.
 */
#include "SS_ChargeQuery1.h"

#include "SS_ChargeEdit1.h"
#include "SS_ChargeQuery2.h"
#include "chargecalc.h"

#include "basedata/listframe.h"
#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/celllook.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"
#include "stockdocs/docquery.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

using R = DocCellRule;

// Built on the first call and shared by the windows of both modes. For factamt and d_rveamt the
// NonZero and Zero rules cannot both hold for one value.
const QList<DocCellRule> &listLooks()
{
    static const QList<DocCellRule> rules = {
        {QStringLiteral("factamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("d_rveamt"), R::NonZero, {}, 0x0000FF, R::None, true},
        {QStringLiteral("totalamt,discamt,factamt,d_rvdamt,d_rveamt"), R::Zero, {}, 0x808080, R::None, false},
    };
    return rules;
}

}  // namespace

// A mode other than 0 counts as 1. Goods and money run opposite ways: mode 0 (stock in) leads to a
// payment, BillType 1, and mode 1 (stock out) to a receipt, BillType 0.
PendingChargeMode PendingChargeModeOf(int mode)
{
    const bool in = mode == 0;
    PendingChargeMode m;
    m.mode = in ? 0 : 1;
    m.caption = in ? QStringLiteral("待付款入库单") : QStringLiteral("待收款出库单");
    m.treeCaption = in ? QStringLiteral("待付款厂商") : QStringLiteral("待收款客户");
    m.viewCaption = in ? QStringLiteral("查看入库单") : QStringLiteral("查看出库单");
    m.settleCaption = in ? QStringLiteral("付款开单") : QStringLiteral("收款开单");
    m.gridKey = in ? QStringLiteral("待付款入库单主项") : QStringLiteral("待收款出库单主项");
    m.chargeBillType = in ? 1 : 0;
    // Taken from the new receipt or payment, not from the stock document: mode 1 gives 0102103,
    // mode 0 gives 0101903.
    m.right = ChargeKindOf(m.chargeBillType).rightNew;
    return m;
}

// Builds and connects the widgets; the tree and list reads wait for the first showEvent.
TFrm_SS_ChargeQuery1::TFrm_SS_ChargeQuery1(int mode, QWidget *parent)
    : QWidget(parent), Mode(PendingChargeModeOf(mode)), NHP_Tree(std::make_shared<HttpClient>()),
      NHP_Edit1(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_SS_ChargeQuery1"));
    setWindowTitle(Mode.caption);
    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setCheckBoxSelection(true);
    cxGDBTV_M->setFooterVisible(true);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    ApplyListGridLook(cxGDBTV_M);
    cxGDBTV_M->setDataTable(&FDM_Master1);
    SetDocCellLook(cxGDBTV_M, listLooks());
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, [this] { ViewClick(); });

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    List->TableName = QStringLiteral("v_ss_sale a");
    List->Sort = QStringLiteral("saleid desc");
    List->FieldsFromColumns = true;
    List->BuildOptions.keyFields = QStringLiteral("saleid,billtype");
    List->BuildOptions.summaries = true;
    List->GridConfigKey = Mode.gridKey;
    // Evaluated when the list calls it, so it follows the tree selection of that moment. With an
    // empty base the text starts with " and", so a condition has to stand in front of it; that is
    // why BaseCondition is "saleid=0" or "1=1" and not empty.
    List->ConditionTail = [this] { return PendingListCondition(QString(), SelectedCompanyId(), Mode.mode); };
    // The first row of a fresh list is ticked, so 收款开单 settles it unless the operator changes the ticks.
    List->ListRead = [this] {
        if (cxGDBTV_M->rowCount() > 0) {
            cxGDBTV_M->clearRowSelection();
            cxGDBTV_M->setRowSelected(0, true);
        }
    };
    // No category tree and no search here.
    for (QWidget *w : {static_cast<QWidget *>(List->TreeTabs), static_cast<QWidget *>(List->SearchCombo),
                       static_cast<QWidget *>(List->SearchEdit), static_cast<QWidget *>(List->SearchButton)})
        w->setVisible(false);

    // Company tree.
    PageControl1 = new QTabWidget(this);
    auto *page = new QWidget(PageControl1);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    TreeView1 = new QTreeWidget(page);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setToolTip(QStringLiteral("单击右键更多操作......"));
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    pageLayout->addWidget(TreeView1);
    AID_Tree = new ActivityIndicator(TreeView1);
    AID_Tree->setVisible(false);
    AID_Tree->move(70, 70);
    PageControl1->addTab(page, Mode.treeCaption);
    TreePop1 = new QMenu(this);
    TreeRefresh = TreePop1->addAction(QStringLiteral("刷新"));
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { TreePop1->popup(TreeView1->viewport()->mapToGlobal(pos)); });
    connect(TreeRefresh, &QAction::triggered, this, &TFrm_SS_ChargeQuery1::TreeRefreshClick);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeClick(); });

    // Top bar.
    auto *barLayout = new QHBoxLayout;
    barLayout->setContentsMargins(4, 4, 4, 4);
    barLayout->addStretch(1);
    SpBtCharge = AddListBarButton(this, barLayout, "SpBtCharge", Mode.settleCaption);
    SpBtClose = AddListBarButton(this, barLayout, "SpBtClose", QStringLiteral("退出"));
    connect(SpBtCharge, &QToolButton::clicked, this, &TFrm_SS_ChargeQuery1::SettleClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);

    // Grid menu.
    GridPop1 = new QMenu(this);
    N_Refresh = List->RefreshAction;
    GridPop1->addAction(N_Refresh);
    GridPop1->addSeparator();
    N_View = GridPop1->addAction(Mode.viewCaption);
    N_View->setObjectName(QStringLiteral("N_View"));
    GridPop1->addSeparator();
    N_GridCfg = List->GridConfigAction;
    GridPop1->addAction(N_GridCfg);
    AttachGridMenu(cxGDBTV_M, GridPop1);
    connect(N_View, &QAction::triggered, this, &TFrm_SS_ChargeQuery1::ViewClick);

    LayTreeAndGrid(this, PageControl1, barLayout, cxGDBTV_M, List->StatusBar1, 195, 800);

    const SessionSettings &s = Session();
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
}

TFrm_SS_ChargeQuery1::~TFrm_SS_ChargeQuery1()
{
    // Running workers deliver into this window's members, so they are waited for before those
    // members are destroyed.
    waitForWorkers(this, 30000);
    // The grid is a child widget, deleted by the QWidget destructor after the member FDM_Master1
    // is gone. Detaching the table here keeps the grid from reaching a destroyed one.
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_SS_ChargeQuery1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Hiding and showing the window again must not restart the reads or reset the list.
    if (m_shown)
        return;
    m_shown = true;
    LoadCompanyTree();
    List->Start();
    List->SearchCondition = BaseCondition;  // read by the list read that the column step starts
}

void TFrm_SS_ChargeQuery1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Reads the id that LoadCompanyTree stored in the item's user role. The 0 for no selection makes
// PendingListCondition leave out the company clause.
int TFrm_SS_ChargeQuery1::SelectedCompanyId() const
{
    const QTreeWidgetItem *item = TreeView1->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// Reads the distinct companies on a worker and rebuilds the tree on the main thread, then emits
// treeLoaded, also after a failed read.
void TFrm_SS_ChargeQuery1::LoadCompanyTree()
{
    // One read at a time, since NHP_Tree and FDM_Tree are shared by successive loads.
    if (m_treeLoading)
        return;
    m_treeLoading = true;
    SetActivityIndicator(AID_Tree, true);
    QPointer<TFrm_SS_ChargeQuery1> self(this);
    const HttpClientPtr client = NHP_Tree;
    // Built before the worker starts, so the worker does not touch the window's members.
    const QString condition = PendingTreeCondition(Mode.mode);
    startWorker(this, [self, client, condition] {
        auto rows = std::make_shared<MemTable>();
        try {
            LoadPage(*rows, *client, 0, QStringLiteral("v_ss_sale"), QStringLiteral("companyid,by_companyname"),
                     QStringLiteral("by_companyname asc"), 1, condition);
        } catch (...) {
            // A failed read leaves a closed table, which the isOpen test below turns into an empty
            // tree.
            rows->close();
        }
        // The callback uses the worker's rows by reference, so it has to finish before the worker
        // function goes on.
        onMain(self, [&](TFrm_SS_ChargeQuery1 *w) {
            w->FDM_Tree.swap(*rows);
            QTreeWidget *tree = w->TreeView1;
            tree->clear();
            const MemTable &t = w->FDM_Tree;
            const int id = t.fieldIndex(u"companyid"), name = t.fieldIndex(u"by_companyname");
            if (t.isOpen() && id >= 0 && name >= 0)
                for (int r = 0; r < t.rowCount(); ++r) {
                    auto *item = new QTreeWidgetItem(tree, {t.text(r, name)});
                    item->setData(0, Qt::UserRole, t.toInt32(r, id));
                    item->setIcon(0, QIcon::fromTheme(QStringLiteral("folder")));
                }
            // The items now hold names and ids, so the rows are no longer needed.
            w->FDM_Tree.close();
            tree->expandAll();
            SetActivityIndicator(w->AID_Tree, false);
            w->m_treeLoading = false;
            emit w->treeLoaded();
        });
    });
}

// Clearing the tree also drops the selected company, so the list goes back to "saleid=0" and page
// one until a company is clicked. If a tree read is already running, LoadCompanyTree returns at
// once and that read refills the tree.
void TFrm_SS_ChargeQuery1::TreeRefreshClick()
{
    TreeView1->clear();
    LoadCompanyTree();
    BaseCondition = QStringLiteral("saleid=0");
    List->FetchFlag = 1;
    List->CurrentPage = 1;
    List->PageAction = PageFirst;
    List->SearchCondition = BaseCondition;
    List->ReadList();
}

void TFrm_SS_ChargeQuery1::TreeClick()
{
    if (!TreeView1->currentItem())
        return;
    // A neutral condition for the tail to follow. For company 12 in mode 1 the tail is " and
    // a.companyid=12 and d_rveamt<>0 and billstate=1 and billtype=1".
    BaseCondition = QStringLiteral("1=1");
    List->SearchCondition = BaseCondition;
    List->NewFilter();
}

void TFrm_SS_ChargeQuery1::ViewClick()
{
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    // Without a current row (-1) the first row is taken. Grid rows are mapped to table rows, as
    // the two can differ in order.
    const int row = cxGDBTV_M->tableRow(qMax(0, cxGDBTV_M->currentRow()));
    const int key = FDM_Master1.fieldIndex(u"saleid");
    if (row < 0 || key < 0)
        return;
    // With no edit host registered the click does nothing.
    if (const BillEditHost host = BillEditHostOf())
        host(this, FDM_Master1.toInt32(row, key), Mode.mode, true);
}

// Walks the grid's selection backwards and maps each grid row to its table row. This order carries
// over into the settle condition and the order of the reloads.
QList<int> TFrm_SS_ChargeQuery1::tickedIds() const
{
    QList<int> ids;
    const int key = FDM_Master1.fieldIndex(u"saleid");
    if (key < 0)
        return ids;
    const QList<int> rows = cxGDBTV_M->selectedRows();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int row = cxGDBTV_M->tableRow(*it);
        if (row >= 0)
            ids << FDM_Master1.toInt32(row, key);
    }
    return ids;
}

QString TFrm_SS_ChargeQuery1::TickedSettleCondition() const
{
    return SettleCondition(tickedIds());
}

// Checks the right first, then that the list has rows, then the ticks. An empty list returns
// silently, while missing ticks give a message.
void TFrm_SS_ChargeQuery1::SettleClick()
{
    if (!HasRight(Mode.right)) {
        ShowInfo(RefusalText(QStringLiteral("员工目录"), Mode.caption, QStringLiteral("新增")));
        return;
    }
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    if (cxGDBTV_M->selectedCount() == 0) {
        ShowInfo(QStringLiteral("请先勾选单据！"));
        return;
    }
    auto editor = std::make_unique<TFrm_SS_ChargeEdit1>(this);
    editor->BillID = 0;
    editor->EditMode = 0;
    editor->ViewOnly = 0;
    editor->BillType = Mode.chargeBillType;
    // Must be set before exec, because the editor takes its documents from this condition.
    editor->SettleCondition = TickedSettleCondition();
    editor->exec();
    const bool saved = editor->Saved == 1;
    // Saved is read first, since the editor is destroyed here, before the reload begins.
    editor.reset();
    if (saved)
        ReloadTickedRows();
}

// Refreshes the ticked documents in place instead of reading the list again, so the page and the
// ticks stay. The ids are collected here on the main thread, and each is read with its own
// request.
void TFrm_SS_ChargeQuery1::ReloadTickedRows()
{
    const QList<int> ids = tickedIds();
    if (ids.isEmpty() || m_reloading)
        return;
    m_reloading = true;
    List->SetListBusy(true, Session().WaitLoadText, false);
    QPointer<TFrm_SS_ChargeQuery1> self(this);
    const HttpClientPtr client = NHP_Edit1;
    const QString fields = List->FieldListRead;
    startWorker(this, [self, client, fields, ids] {
        for (int id : ids) {
            auto row = std::make_shared<MemTable>();
            try {
                // Filters by id alone, without the outstanding amount. A document that is now
                // fully settled is therefore still found, and its row shows the new amounts
                // instead of keeping the old ones.
                LoadPage(*row, *client, 0, QStringLiteral("v_ss_sale a"), fields, QStringLiteral("saleid desc"), 1,
                         QStringLiteral("saleid=") + QString::number(id));
            } catch (...) {
                // The first failed read or missing document ends the run; rows refreshed before it
                // keep their new values and the rest stay as they were.
                break;
            }
            if (!row->isOpen() || row->rowCount() == 0)
                break;
            onMain(self, [&](TFrm_SS_ChargeQuery1 *w) {
                MemTable &t = w->FDM_Master1;
                const int key = t.fieldIndex(u"saleid");
                // The row is looked up by id again, not by a remembered position, and fields are
                // matched by name, so the column order of the reply does not matter.
                for (int r = 0; key >= 0 && r < t.rowCount(); ++r) {
                    if (t.toInt32(r, key) != id)
                        continue;
                    for (int f = 0; f < t.fieldCount(); ++f) {
                        const int from = row->fieldIndex(t.field(f).name);
                        if (from >= 0)
                            t.setValue(r, f, row->value(0, from));
                    }
                    break;
                }
            });
        }
        // Runs after a full pass and after an early break alike; otherwise the list would stay
        // busy and m_reloading would block later reloads.
        onMain(self, [](TFrm_SS_ChargeQuery1 *w) {
            w->FDM_Master1.commitUpdates();
            w->List->SetListBusy(false, QString(), false);
            w->m_reloading = false;
            emit w->rowsReloaded();
        });
    });
}

// Both commands share one factory; the kind in the open request becomes the mode and so decides
// between stock in and stock out.
void RegisterSettlementWindows()
{
    for (const char *name : {"B_Z_DSKCKD", "B_Z_DFKRKD"})
        SetCommandWindow(QLatin1String(name),
                         [](QWidget *owner, const OpenRequest &request) { return new TFrm_SS_ChargeQuery1(request.kind, owner); });
    RegisterChargeQuery2Window();
}
