/*
 * Drives a paged grid list with its category tree, search box, column configuration and paging
 * buttons. Start loads the tree and the columns side by side; the column step then leads into
 * ReadList, through which the search, tree and paging steps also go after changing the filter or
 * page fields. Reads run on workers, and landRead puts the result into the table on the GUI
 * thread. m_busy lets one list read run at a time, with later requests merged into one queued
 * read, and m_holds postpones reads. A page may be requested ahead of the columns and is used if
 * ReadList then asks for exactly the same.
 */
#include "pagedlist.h"

#include "Clt_GridCfg.h"
#include "core/WaitLoading1.h"
#include "core/categorytree.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "gridkit.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

// Works out the buttons after a read from their previous state, so b must be what the last call
// returned. currentPage is the page that was asked for and is corrected here when it lies outside
// the list.
PagingButtons NextPagingButtons(PagingButtons b, int &currentPage, int pageCount, int pageAction)
{
    // On page 1 the page count alone decides: 0 or 1 pages leave nothing to move to, more enable
    // next, last and all. The switch then refines this for the step that was taken.
    if (currentPage == 1) {
        const bool more = pageCount != 0 && pageCount != 1;
        b.next = b.last = b.all = more;
        b.first = b.prior = false;
    }
    switch (pageAction) {
    case PageFirst:
        b.first = b.prior = false;
        b.next = b.last = currentPage < pageCount;
        break;
    case PagePrior:
        // Beyond page 1 the first and prior buttons keep their earlier state: going from 3 to 2
        // leaves them enabled.
        if (currentPage <= 1) {
            b.first = b.prior = false;
            if (currentPage < 1)
                currentPage = 1;
        }
        b.next = b.last = currentPage < pageCount;
        break;
    case PageNext:
        // The list may have shrunk since the click: page 4 asked for with 3 pages left becomes 3,
        // and with 0 pages it becomes 1.
        if (currentPage >= pageCount) {
            b.next = b.last = false;
            // never below page 1, also when the list came back empty
            if (currentPage > pageCount)
                currentPage = qMax(pageCount, 1);
        }
        // Runs after the correction above, so an empty list, set back to page 1, gets no way
        // backwards.
        b.first = b.prior = currentPage > 1;
        break;
    case PageLast:
        b.next = b.last = false;
        b.first = b.prior = currentPage > 1;
        break;
    case PageAll:
        // The whole list is shown, so paging is off until a step back to page 1, such as
        // NewFilter, enables it again.
        b = PagingButtons{};
        break;
    default:
        break;
    }
    return b;
}

QString TotalRecordsText(int dataCount) { return QStringLiteral("总记录：") + QString::number(dataCount); }
QString TotalPagesText(int pageCount) { return QStringLiteral("总页数：") + QString::number(pageCount); }
QString CurrentPageText(int currentPage) { return QStringLiteral("当前页：") + QString::number(currentPage); }

// A prefix match: code 0102 gives " and field like '0102%'", which also takes in rows whose longer
// codes begin with 0102. The leading " and " means it must follow another condition.
QString LevelCodeCondition(const QString &field, const QString &levelcode)
{
    return QStringLiteral(" and ") + field + QStringLiteral(" like '") + QuotedSQLText(levelcode) + QStringLiteral("%'");
}

QString SearchConditionFor(const PagedListSearchItem &item, const QString &boxText)
{
    const QString t = QuotedSQLText(boxText);
    // An empty box filters nothing, but the result must still be a valid condition because
    // BuildListCondition appends " and ..." parts to it.
    if (t.isEmpty() || !item.condition)
        return QStringLiteral(" 1=1");
    // The item's function receives text that has already been through QuotedSQLText.
    return item.condition(t);
}

void ApplyListGridLook(GridView *grid)
{
    grid->setIndicatorWidth(35);
    grid->setColumnMovingEnabled(false);
    grid->setIndicatorPainter([grid](QPainter *painter, const GridIndicatorCell &cell) {
        bool done = false;
        // The result tells the grid whether the cell has been painted; it stays false unless the
        // drawing routine sets it.
        DrawRowNumberIndicator(grid, painter, cell, done);
        return done;
    });
    ApplySharedGridStyles(grid);
}

void AttachGridMenu(GridView *grid, QMenu *menu)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // With NoContextMenu the inner table passes the request up to its parent, so the grid's own
    // signal fires for clicks on the cells too.
    grid->tableView()->setContextMenuPolicy(Qt::NoContextMenu);
    // The menu is the receiver, so the connection ends when the menu is destroyed.
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint &pos) { menu->popup(grid->mapToGlobal(pos)); });
}

namespace {

QToolButton *pagingButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, Qt::blue);
    b->setPalette(p);
    // Disabled until the first read has landed and setButtons knows the page count.
    b->setEnabled(false);
    return b;
}

// Enter in the search combo moves on to the search box.
class ComboEnterFilter : public QObject {
public:
    ComboEnterFilter(QObject *parent, QLineEdit *edit) : QObject(parent), m_edit(edit) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_edit) {
                m_edit->setFocus(Qt::OtherFocusReason);
                // Consumes the key, so the combo box does not handle Enter as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Becomes null if the edit is destroyed first; Enter then goes through to the combo box.
    QPointer<QLineEdit> m_edit;
};

}  // namespace

// Finds the list that serves a grid by climbing from the grid's parent and looking at the
// TPagedList objects directly under each ancestor. This works because a list is a child of its
// form and the grid normally sits somewhere inside that form. A null grid, or one without a list,
// gives nullptr.
TPagedList *TPagedList::OfGrid(GridView *grid)
{
    for (QObject *p = grid ? grid->parent() : nullptr; p; p = p->parent()) {
        for (TPagedList *list : p->findChildren<TPagedList *>(Qt::FindDirectChildrenOnly)) {
            if (list->Grid == grid)
                return list;
        }
    }
    return nullptr;
}

// Builds the controls and connects them, but reads nothing: the window sets its table, fields and
// search items first and then calls Start. The list and the tree have separate clients because
// their workers can run at the same time.
TPagedList::TPagedList(QWidget *form, GridView *grid, MemTable *table)
    : QObject(form), Form(form), Grid(grid), Table(table), NHP_Master1(std::make_shared<HttpClient>()),
      NHP_Treeview(std::make_shared<HttpClient>())
{
    // Status bar: three panels, the paging buttons at the right.
    StatusBar1 = new QStatusBar(form);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setFixedWidth(105);
        StatusBar1->addWidget(StatusPanels[i]);
    }
    PagingPanel = new QWidget(StatusBar1);
    auto *paging = new QHBoxLayout(PagingPanel);
    paging->setContentsMargins(0, 0, 0, 0);
    paging->setSpacing(2);
    SpBtFirst = pagingButton(PagingPanel, QStringLiteral("SpBtFirst"), QStringLiteral("首页"));
    SpBtPrior = pagingButton(PagingPanel, QStringLiteral("SpBtPrior"), QStringLiteral("上一页"));
    SpBtNext = pagingButton(PagingPanel, QStringLiteral("SpBtNext"), QStringLiteral("下一页"));
    SpBtLast = pagingButton(PagingPanel, QStringLiteral("SpBtLast"), QStringLiteral("尾页"));
    SpBtAll = pagingButton(PagingPanel, QStringLiteral("SpBtAll"), QStringLiteral("全部"));
    for (QToolButton *b : {SpBtFirst, SpBtPrior, SpBtNext, SpBtLast, SpBtAll})
        paging->addWidget(b);
    StatusBar1->addPermanentWidget(PagingPanel);
    connect(SpBtFirst, &QToolButton::clicked, this, &TPagedList::PageFirstClick);
    connect(SpBtPrior, &QToolButton::clicked, this, &TPagedList::PagePriorClick);
    connect(SpBtNext, &QToolButton::clicked, this, &TPagedList::PageNextClick);
    connect(SpBtLast, &QToolButton::clicked, this, &TPagedList::PageLastClick);
    connect(SpBtAll, &QToolButton::clicked, this, &TPagedList::PageAllClick);

    // Category tree on its tab, with its indicator and menu.
    TreeTabs = new QTabWidget(form);
    auto *page = new QWidget(TreeTabs);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    TreeView1 = new QTreeWidget(page);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setToolTip(QStringLiteral("单击右键更多操作......"));
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    pageLayout->addWidget(TreeView1);
    // A child of the tree, so it floats over the nodes at the position set below and takes no room
    // in the layout.
    AID_Tree = new ActivityIndicator(TreeView1);
    AID_Tree->setColor(QColor(0, 120, 215));
    AID_Tree->setVisible(false);
    AID_Tree->move(8, 8);
    TreeTabs->addTab(page, QStringLiteral("类别"));
    TreePop1 = new QMenu(form);
    TreeRefresh = TreePop1->addAction(QStringLiteral("刷新"));
    TreePop1->addSeparator();
    TreeExpand = TreePop1->addAction(QStringLiteral("展开"));
    TreeCollapse = TreePop1->addAction(QStringLiteral("收拢"));
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { TreePop1->popup(TreeView1->viewport()->mapToGlobal(pos)); });
    connect(TreeRefresh, &QAction::triggered, this, &TPagedList::LoadTree);
    connect(TreeExpand, &QAction::triggered, TreeView1, &QTreeWidget::expandAll);
    connect(TreeCollapse, &QAction::triggered, TreeView1, &QTreeWidget::collapseAll);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeClick(); });

    // Search.
    SearchCombo = new QComboBox(form);
    SearchCombo->setVisible(false);
    SearchEdit = new QLineEdit(form);
    SearchEdit->setObjectName(QStringLiteral("Edit1"));
    SearchButton = new QToolButton(form);
    SearchButton->setObjectName(QStringLiteral("SpeedButton1"));
    SearchButton->setText(QStringLiteral("查询"));
    connect(SearchEdit, &QLineEdit::returnPressed, this, &TPagedList::Search);
    connect(SearchButton, &QToolButton::clicked, this, &TPagedList::Search);
    connect(SearchCombo, &QComboBox::activated, this, &TPagedList::searchComboChosen);
    // Owned by the combo box, so it goes away together with the widget it watches.
    SearchCombo->installEventFilter(new ComboEnterFilter(SearchCombo, SearchEdit));

    // List menu items the window puts into its own menu.
    RefreshAction = new QAction(QStringLiteral("刷新"), form);
    RefreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    RefreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the action to the form makes F5 work from the form and its child widgets, even before
    // the action sits in a menu.
    form->addAction(RefreshAction);
    GridConfigAction = new QAction(QStringLiteral("表格列配置"), form);
    connect(RefreshAction, &QAction::triggered, this, &TPagedList::Refresh);
    connect(GridConfigAction, &QAction::triggered, this, &TPagedList::ShowColumnConfig);

    StatusPanels[0]->setText(TotalRecordsText(0));
    StatusPanels[1]->setText(TotalPagesText(0));
    StatusPanels[2]->setText(CurrentPageText(CurrentPage));
}

TPagedList::~TPagedList() = default;

// Call once the window has filled in its settings. The tree and the columns load independently,
// and the first list read follows from the column step.
void TPagedList::Start()
{
    // With a single search item there is nothing to choose, so the combo box stays hidden and
    // Search uses item 0.
    if (SearchItems.size() > 1) {
        SearchCombo->clear();
        for (const PagedListSearchItem &item : SearchItems)
            SearchCombo->addItem(item.caption);
        // The extra entry comes last, so its index equals SearchItems.size(); Search and
        // searchComboChosen recognise it by that.
        SearchCombo->addItem(QString::fromUtf16(kSearchShowAllText));
        SearchCombo->setCurrentIndex(0);
        SearchCombo->setVisible(true);
    }
    CurrentPage = 1;
    FetchFlag = 1;
    SearchCondition = QStringLiteral("1=1");
    PageAction = PageFirst;
    if (!CategoryTable.isEmpty())
        LoadTree();
    RunColumnStep();
}

void TPagedList::LoadTree()
{
    // A second request while one is running is dropped, so two workers don't fill the same tree.
    if (CategoryTable.isEmpty() || m_treeLoading)
        return;
    m_treeLoading = true;
    SetActivityIndicator(AID_Tree, true);
    QPointer<TPagedList> self(this);
    const HttpClientPtr client = NHP_Treeview;
    const QString table = CategoryTable;
    startWorker(Form, [self, client, table] {
        auto rows = std::make_shared<MemTable>();
        try {
            LoadCategoryRows(*rows, *client, table);
        } catch (...) {
            // Closed rows mark the failure for the GUI step, which then builds a tree from an
            // empty table instead.
            rows->close();
        }
        onMain(self, [rows](TPagedList *l) {
            if (!LoadCategoryTree(*rows, true, l->TreeView1, l->CategoryKeyField)) {
                // a failed read leaves the root alone
                MemTable none;
                none.addField(l->CategoryKeyField, FieldKind::Int32);
                none.addField(QStringLiteral("parentid"), FieldKind::Int32);
                for (const char *f : {"name", "levelcode", "tablecode"})
                    none.addField(QLatin1String(f), FieldKind::WideText);
                none.open();
                LoadCategoryTree(none, true, l->TreeView1, l->CategoryKeyField);
            }
            SetActivityIndicator(l->AID_Tree, false);
            // Reset for a good and a failed read alike, otherwise the tree could not be refreshed
            // again.
            l->m_treeLoading = false;
            emit l->treeLoaded();
        });
    });
}

// Nestable: each call with on must be matched by one without. The grids are frozen at the first
// lock and drawn again when the last one goes, so half-built columns or rows are not painted. The
// wait display is switched at each call, independent of the count.
void TPagedList::SetListBusy(bool on, const QString &text, bool focusFirstRow)
{
    if (on) {
        ++m_locks;
        Grid->setUpdatesEnabled(false);
        for (const QPointer<GridView> &g : LockedGrids)
            if (g)
                g->setUpdatesEnabled(false);
        ShowWait(Form, true, text);
        return;
    }
    // The check for zero keeps an unmatched release from driving the count negative.
    if (m_locks > 0 && --m_locks == 0) {
        Grid->setUpdatesEnabled(true);
        for (const QPointer<GridView> &g : LockedGrids)
            if (g)
                g->setUpdatesEnabled(true);
    }
    ShowWait(Form, false, QString());
    // Focus moves only to a row that exists; an empty list leaves it where it was.
    if (!focusFirstRow || Grid->rowCount() == 0)
        return;
    if (Grid->isCheckBoxSelection()) {
        // ticked rows are the operator's choice: only the focus moves
        Grid->tableView()->setFocus(Qt::OtherFocusReason);
        Grid->tableView()->scrollToTop();
        Grid->setCurrentCell(0);
        return;
    }
    FocusFirstGridRow(Grid);
}

// Loads the column configuration on a worker, builds the columns on the GUI thread and goes on to
// ReadList. Without a Reader or CheckedReader of the window, and if ReadBesideColumns is set, the
// same worker also fetches the first page meanwhile.
void TPagedList::RunColumnStep()
{
    // The busy steps run here and in the one hand-over back (no round trips from the worker).
    ++m_busy;
    QPointer<TPagedList> self(this);
    const HttpClientPtr client = NHP_Master1;
    const QString gridName = GridConfigKey;
    // The page read goes out right after the configuration (with FieldsFromColumns, asking the
    // fields the columns will give); the read that follows the columns takes it when it asks the same.
    std::shared_ptr<ReadAhead> ahead;
    if (ReadBesideColumns && !Reader && !CheckedReader) {
        ahead = std::make_shared<ReadAhead>();
        ahead->request = nextRequest();
    }
    // Replaces an earlier read ahead, also with null; aheadLanded then ignores the old one when it
    // arrives.
    m_ahead = ahead;
    const bool fieldsFromColumns = FieldsFromColumns;
    const QString fieldList = FieldList;
    const GridBuildOptions options = BuildOptions;
    SetListBusy(true, Session().WaitGridCfgText, true);
    startWorker(Form, [self, client, gridName, ahead, fieldsFromColumns, fieldList, options] {
        auto rows = std::make_shared<MemTable>();
        QString kind;
        try {
            // A failure is swallowed so that the GUI step below still runs; without it the busy
            // count and the grid lock taken here would stay.
            kind = LoadGridConfig(*rows, *client, gridName, true);
        } catch (...) {
        }
        PageRequest r = ahead ? ahead->request : PageRequest();
        if (ahead && fieldsFromColumns) {
            // Fields are worked out from the configuration just read, as the columns don't exist
            // yet. Falling back to FieldList mirrors nextRequest, and the two must agree or the
            // page is dropped and read again.
            const QString fields = GridConfigFields(*rows, options);
            r.fields = fields.isEmpty() ? fieldList : fields;
        }
        auto built = [rows, kind, ahead, r, gridName](TPagedList *l) {
            // Set before ReadList runs below, which compares it with its own request to decide
            // whether this page can be used.
            if (ahead)
                ahead->request = r;  // what was sent
            l->m_config = std::make_shared<MemTable>(rows->clone());  // the build closes its rows
            l->m_configKey = gridName;
            l->m_configKind = kind;
            l->m_columnFields = BuildGridColumns(l->Grid, *rows, l->BuildOptions);
            // Must come before ReadList, which would otherwise queue the read behind the step that
            // is just ending.
            --l->m_busy;
            if (l->ColumnsBuilt)
                l->ColumnsBuilt(kind);
            emit l->columnsBuilt();
            // If another step is still busy, the lock is released here and ReadList merely queues.
            // If a hold is set instead, the lock stays with m_handOver until the held read runs.
            if (l->m_busy == 0) {
                // the read follows (at once, or when the window's holds are released): it takes
                // over the busy step, the window is not enabled and disabled again in between
                l->m_handOver = true;
                l->ReadList();
                return;
            }
            l->SetListBusy(false, QString(), true);
            l->ReadList();
        };
        if (!ahead) {
            onMain(self, built);
            return;
        }
        // Posted without waiting for it, so the page request below goes out while the columns are
        // being built.
        postToMain(self, built);
        auto page = std::make_shared<MemTable>();
        PageInfo info;
        try {
            LoadPage(*page, *client, r.flag, r.table, r.fields, r.sort, r.page, r.condition, &info);
        } catch (...) {
            // Failed rows are closed and paging figures cleared, so landRead receives an error and
            // no partial page.
            page->close();
            info = PageInfo();
            info.error = QStringLiteral("unexpected error");
        }
        // waits for its step: the worker ends once the page is in (or handed to its next step)
        onMain(self, [&](TPagedList *l) {
            ahead->rows = page;
            ahead->info = info;
            l->aheadLanded(ahead);
        });
    });
}

// Builds the columns again from the configuration kept by the last column step, without asking the
// server. It needs the same GridConfigKey and no read or hold in progress; otherwise the full step
// runs.
void TPagedList::RebuildColumns()
{
    if (!m_config || m_configKey != GridConfigKey || m_busy > 0 || m_holds > 0) {
        RunColumnStep();
        return;
    }
    // A page sent ahead was asked for with the old columns, so the read below sends its own
    // request.
    m_ahead.reset();
    MemTable config = m_config->clone();  // the build closes the rows it is given
    m_columnFields = BuildGridColumns(Grid, config, BuildOptions);
    if (ColumnsBuilt)
        ColumnsBuilt(m_configKind);
    emit columnsBuilt();
    ReadList();
}

// Call on the GUI thread: workers get this list as a copy because they must not touch the grid.
QStringList TPagedList::columnFields() const
{
    QStringList fields;
    for (const GridColumn &c : Grid->columns())
        fields << c.fieldName;
    return fields;
}

// Worker: the window's own step over a page read (its failure leaves the page as it is).
void TPagedList::runAfterRead(const AfterReadFn &afterRead, MemTable &rows, const QStringList &columns)
{
    try {
        afterRead(rows, columns);
    } catch (...) {
    }
    // The window's step may have moved the cursor, so the rows are handed on standing at the first
    // one.
    rows.first();
}

// Collects what the next page read will ask for. Read ahead and ReadList both use it, so comparing
// two results tells whether the page already under way is the right one. Before the first build
// there are no column fields, and FieldList is sent.
TPagedList::PageRequest TPagedList::nextRequest() const
{
    PageRequest r;
    r.table = TableName;
    r.fields = FieldsFromColumns && !m_columnFields.isEmpty() ? m_columnFields : FieldList;
    r.sort = Sort;
    r.flag = FetchFlag;
    r.page = CurrentPage;
    r.condition = BuildListCondition();
    return r;
}

void TPagedList::aheadLanded(const std::shared_ptr<ReadAhead> &ahead)
{
    if (ahead != m_ahead)
        return;  // a read that asked something else took over
    ahead->landed = true;
    // The page and the ReadList that wants it may come in either order; whichever is second calls
    // takeAhead.
    if (ahead->taken)
        takeAhead();
}

// The read under way is the one sent ahead: its page lands (after the window's own step over the
// rows, on a worker, when there is one).
void TPagedList::takeAhead()
{
    // Cleared before landing, because landRead can start the next read and that must not find the
    // old page.
    const std::shared_ptr<ReadAhead> ahead = std::exchange(m_ahead, nullptr);
    const auto afterRead = AfterRead;
    // With no step to run, or with closed rows after a failure, the page lands at once without
    // another worker.
    if (!afterRead || !ahead->rows->isOpen()) {
        landRead(*ahead->rows, ahead->info, false);
        return;
    }
    QPointer<TPagedList> self(this);
    startWorker(Form, [self, ahead, afterRead, columns = columnFields()] {
        runAfterRead(afterRead, *ahead->rows, columns);
        onMain(self, [&](TPagedList *l) { l->landRead(*ahead->rows, ahead->info, false); });
    });
}

// Empty for no selection, for the root node and for a list without categories, so callers can take
// empty as no category filter.
QString TPagedList::SelectedLevelCode() const
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node || CategoryTable.isEmpty() || node == TreeView1->topLevelItem(0))
        return QString();
    return CategoryNodeData(node).levelcode;
}

int TPagedList::SelectedCategoryId() const
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node || node == TreeView1->topLevelItem(0))
        return 0;
    return CategoryNodeData(node).id;
}

QString TPagedList::SelectedCategoryName() const
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node || node == TreeView1->topLevelItem(0))
        return QString();
    return CategoryNodeData(node).name;
}

// Joins search, category and tail with no separator, so a tail has to bring its own leading " and
// ". With search "1=1", field f and code 01 the result is "1=1 and f like '01%'" followed by the
// tail, or with the tail in the middle if TailBeforeLevelCode is set.
QString TPagedList::BuildListCondition() const
{
    QString condition = SearchCondition;
    const QString tail = ConditionTail ? ConditionTail() : QString();
    if (TailBeforeLevelCode)
        condition += tail;
    if (TreeView1->currentItem() && TreeView1->currentItem() != TreeView1->topLevelItem(0) && !CategoryTable.isEmpty())
        condition += LevelCodeCondition(LevelCodeField, SelectedLevelCode());
    if (!TailBeforeLevelCode)
        condition += tail;
    return condition;
}

// The one way to a list read. Requests made while a read runs or a hold is set collapse into a
// single flag, and as the request is put together only when the read starts, the queued one uses
// the latest filter and page.
void TPagedList::ReadList()
{
    if (m_busy > 0 || m_holds > 0) {
        m_readQueued = true;  // runs when the read under way has ended, or the hold is released
        return;
    }
    ++m_busy;
    // Runs before the request is built, so what the window changes here still goes into this read.
    if (ReadStarting)
        ReadStarting();
    QPointer<TPagedList> self(this);
    const HttpClientPtr client = NHP_Master1;
    const PageRequest request = nextRequest();
    FieldListRead = request.fields;
    ListCondition = request.condition;
    // The busy steps run here and in the one hand-over back (no round trips from the worker).
    if (m_handOver) {
        m_handOver = false;
        // The lock count is left alone here; a further SetListBusy would add a lock that landRead
        // releases only once.
        ShowWait(Form, true, Session().WaitLoadText);  // the column step's lock is the read's
    } else {
        SetListBusy(true, Session().WaitLoadText, true);
    }
    // Taken over only if table, fields, sort, page and condition are as ReadList would send them
    // now. If the page is in, it lands directly; if not, aheadLanded finishes the job.
    if (m_ahead && !m_ahead->taken && m_ahead->request == request) {
        m_ahead->taken = true;
        if (m_ahead->landed)
            takeAhead();
        return;
    }
    m_ahead.reset();  // a page sent ahead that asked something else is dropped when it comes
    // Everything the worker needs is copied here, so later changes to the window's settings don't
    // reach a read under way.
    const QStringList columns = columnFields();
    const auto afterRead = AfterRead;
    const auto reader = Reader;
    const auto checkedReader = CheckedReader;
    startWorker(Form, [=] {
        auto rows = std::make_shared<MemTable>();
        PageInfo info;
        try {
            // A CheckedReader goes before a Reader, and both before the standard page read. Only
            // CheckedReader can return an error text of its own.
            if (checkedReader)
                info.error = checkedReader(*rows, *client, request.condition);
            else if (reader)
                reader(*rows, *client, request.condition);
            else
                LoadPage(*rows, *client, request.flag, request.table, request.fields, request.sort, request.page,
                         request.condition, &info);
            if (afterRead && rows->isOpen())
                runAfterRead(afterRead, *rows, columns);
        } catch (...) {
            rows->close();
            info = PageInfo();
            info.error = QStringLiteral("unexpected error");
        }
        onMain(self, [&](TPagedList *l) { l->landRead(*rows, info, reader || checkedReader); });
    });
}

// The read's page into the list; custom: read by the window's own reader (no paging figures).
void TPagedList::landRead(MemTable &rows, const PageInfo &info, bool custom)
{
    // The new rows take the place of the old ones by exchange, after which the caller's rows hold
    // the previous content.
    Table->swap(rows);
    LastReadError = info.error;
    ShowGridLoadOutcome(Grid, info.error);
    if (custom) {
        ClearGridSort(Grid);
    } else {
        // Must be stored before UpdatePagingState, which derives the buttons and the status texts
        // from them.
        PageCount = info.dataPage;
        DataCount = info.dataCount;
        UpdatePagingState();
    }
    SetListBusy(false, QString(), true);
    // Lowered before ListRead and the signal, so a ReadList called from there starts at once.
    --m_busy;
    if (ListRead)
        ListRead();
    emit listRead();
    if (m_readQueued) {
        // Cleared first: if ListRead has already started another read, ReadList sets the flag
        // again and the request waits for that one.
        m_readQueued = false;
        ReadList();
    }
}

PagingButtons TPagedList::buttons() const
{
    return m_buttons;  // the window is disabled while it reads: the buttons' own states are kept here
}

void TPagedList::setButtons(const PagingButtons &b)
{
    // Kept as the starting state for the next NextPagingButtons call.
    m_buttons = b;
    SpBtFirst->setEnabled(b.first);
    SpBtPrior->setEnabled(b.prior);
    SpBtNext->setEnabled(b.next);
    SpBtLast->setEnabled(b.last);
    SpBtAll->setEnabled(b.all);
}

void TPagedList::UpdatePagingState()
{
    ClearGridSort(Grid);
    // May correct CurrentPage, so the page text has to be set after it.
    setButtons(NextPagingButtons(buttons(), CurrentPage, PageCount, PageAction));
    StatusPanels[0]->setText(TotalRecordsText(DataCount));
    StatusPanels[1]->setText(TotalPagesText(PageCount));
    StatusPanels[2]->setText(CurrentPageText(CurrentPage));
}

void TPagedList::ReleaseReads()
{
    // Takes back one hold. The queued read starts with the last one, unless a read is still
    // running; landRead picks it up then.
    if (m_holds > 0 && --m_holds == 0 && m_readQueued && m_busy == 0) {
        m_readQueued = false;
        ReadList();
    }
}

// Changes the shown total after rows were added or removed locally, without a read. It stops at 0,
// and the page count stays as the server last gave it.
void TPagedList::AdjustRecordCount(int delta)
{
    DataCount = qMax(0, DataCount + delta);
    StatusPanels[0]->setText(TotalRecordsText(DataCount));
}

// A changed filter makes the old page number meaningless, so reading restarts at page 1. It also
// returns to paged reading after PageAllClick.
void TPagedList::NewFilter()
{
    FetchFlag = 1;
    CurrentPage = 1;
    PageAction = PageFirst;
    ReadList();
}

void TPagedList::Search()
{
    if (SearchItems.isEmpty())
        return;
    // A combo box without a selection reports -1, which is taken as the first item.
    const int index = SearchItems.size() > 1 ? qMax(0, SearchCombo->currentIndex()) : 0;
    if (index >= SearchItems.size()) {
        // "显示全部" is chosen: only an empty box reads (all rows of the other filters).
        if (!QuotedSQLText(SearchEdit->text()).isEmpty())
            return;
        SearchCondition = QStringLiteral(" 1=1");
    } else {
        SearchCondition = SearchConditionFor(SearchItems.at(index), SearchEdit->text());
    }
    NewFilter();
}

void TPagedList::searchComboChosen(int index)
{
    // Choosing the show-all entry reads at once, whatever the box contains; the other entries just
    // move on to the box to wait for a text.
    if (index == SearchItems.size()) {
        SearchCondition = QStringLiteral("1=1");
        NewFilter();
        return;
    }
    SearchEdit->setFocus(Qt::OtherFocusReason);
}

void TPagedList::TreeClick()
{
    if (!TreeView1->currentItem())
        return;
    // A click on a node drops the search condition, while the category itself comes in through
    // BuildListCondition. On the root no level code is added, so the category filter falls away.
    SearchCondition = QStringLiteral("1=1");
    NewFilter();
}

void TPagedList::ShowColumnConfig()
{
    if (ShowGridColumnConfig(GridConfigKey, Form))
        RunColumnStep();
}

void TPagedList::PageFirstClick()
{
    FetchFlag = 1;
    CurrentPage = 1;
    PageAction = PageFirst;
    ReadList();
}

void TPagedList::PagePriorClick()
{
    FetchFlag = 1;
    // The page is changed before the read; NextPagingButtons brings a number outside the list back
    // when the reply is in.
    CurrentPage = CurrentPage - 1;
    PageAction = PagePrior;
    ReadList();
}

void TPagedList::PageNextClick()
{
    FetchFlag = 1;
    CurrentPage = CurrentPage + 1;
    PageAction = PageNext;
    ReadList();
}

void TPagedList::PageLastClick()
{
    FetchFlag = 1;
    // PageCount comes from the previous read, so this is the last page as known then.
    CurrentPage = PageCount;
    PageAction = PageLast;
    ReadList();
}

void TPagedList::PageAllClick()
{
    // The flag stays 0 until another paging step or NewFilter sets it to 1, so a plain ReadList in
    // between fetches with it again.
    FetchFlag = 0;
    CurrentPage = 1;
    PageAction = PageAll;
    ReadList();
}

