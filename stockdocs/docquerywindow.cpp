/*
 * Builds and runs the query window of one document kind: a period/state tree, a search bar, the
 * paged document list and the lines of the current document. A TPagedList fills FDM_Master1 and
 * calls back into the window for the condition tail, the lines' columns and the start and end of a
 * read. ListLoaded is false during a list read, and row changes then read no lines. Requests run
 * in workers on copied values, and results return through onMain. m_linesGeneration decides which
 * lines reply is shown, and m_busy counts the window's own steps.
 */
#include "docquerywindow.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Clt_GridCfg.h"
#include "shell/Clt_ShowBillInfo.h"
#include "shell/Main.h"
#include "shell/celllook.h"
#include "shell/gridcfg.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Colours the cells by the kind's rules through the one cell-look delegate; any text that reads
// as a number zero counts as "0".
void setDocCellLook(GridView *grid, const QList<DocCellRule> &rules)
{
    SetDocCellLook(grid, rules);
}

QToolButton *barButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(60);
    return b;
}

void setupGrid(GridView *g, bool checkBoxes)
{
    // Shared by the list and the lines grids; checkBoxes is true only for the list, whose ticked
    // rows are what the state commands work on.
    ApplySharedGridStyles(g);
    g->setIndicatorVisible(true);
    g->setIndicatorWidth(35);
    g->setCheckBoxSelection(checkBoxes);
    g->setColumnMovingEnabled(false);
    g->setIndicatorPainter([g](QPainter *p, const GridIndicatorCell &cell) {
        bool done = false;
        DrawRowNumberIndicator(g, p, cell, done);
        return done;
    });
    g->setToolTip(QStringLiteral("单击右键更多操作......"));
    // Qt emits customContextMenuRequested only under this policy, and buildUi hangs the popup
    // menus on that signal.
    g->tableView()->setContextMenuPolicy(Qt::CustomContextMenu);
}

GridBuildOptions buildOptions(const DocQueryKind &kind, int which)
{
    // which 0 builds the document list, another value a lines grid; only the list gets the image
    // combos, where each text's position is both its stored value and its image number.
    GridBuildOptions o;
    o.keyFields = which == 0 ? kind.masterKeyFields : kind.detailKeyFields;
    if (which == 0) {
        const auto items = [](std::initializer_list<const char16_t *> texts) {
            QList<GridImageComboItem> out;
            int v = 0;
            for (const char16_t *t : texts) {
                out.append({v, QString::fromUtf16(t), v});
                ++v;
            }
            return out;
        };
        o.imageItems.insert(QStringLiteral("billsource"), items({u"电脑端", u"手机端"}));
        o.imageItems.insert(QStringLiteral("billstate"), items({u"待审核", u"已审核", u"已作废"}));
        o.imageItems.insert(QStringLiteral("printqty"), items({u"待打印"}));
        // Here the image number is shifted by 8 from the value: the third caption has value 2 and
        // image 10.
        if (!kind.billTypeItems.isEmpty()) {
            QList<GridImageComboItem> types;
            for (int v = 0; v < kind.billTypeItems.size(); ++v)
                types.append({v, kind.billTypeItems[v], 8 + v});
            o.imageItems.insert(QStringLiteral("billtype"), types);
        }
    }
    // Runs on the columns as they are built. Combo editors become plain text and the columns
    // read-only, since documents are changed through the edit host and not in the grid.
    o.adjust = [](GridColumn &column, const MemTable &, int) {
        if (column.editor == GridEditorKind::ComboBox)
            column.editor = GridEditorKind::Text;
        column.readOnly = true;
        column.headerAlignment = Qt::AlignCenter;
    };
    return o;
}

}  // namespace

// Sets up the list's table, sort and callbacks before buildUi, which takes over the list's
// widgets. Nothing is read here; the first read starts in showEvent.
TDocQueryWindow::TDocQueryWindow(const DocQueryKind &kind, QWidget *parent)
    : QWidget(parent), Kind(kind), cxGDBTV_M(new GridView(this)), List(new TPagedList(this, cxGDBTV_M, &FDM_Master1)),
      SearchCondition(List->SearchCondition)
{
    setObjectName(kind.windowName);
    BillType = kind.billType;
    // Separate clients for the two lines pages and for row work, so a lines read on one page does
    // not share a client with the other page or with a state change.
    NHP_Detail1 = std::make_shared<HttpClient>();
    NHP_Detail2 = std::make_shared<HttpClient>();
    NHP_Edit1 = std::make_shared<HttpClient>();
    MasterGridConfigKey = kind.masterGridKey;
    DetailGridConfigKey = kind.detailGridKey;
    DetailGridConfigKey2 = kind.detailGridKey2;

    List->TableName = kind.masterTable;
    List->FieldsFromColumns = true;
    List->Sort = kind.masterSort;
    List->GridConfigKey = kind.masterGridKey;
    List->BuildOptions = buildOptions(kind, 0);
    // Items without a condition, such as 显示全部, are not passed on, because the list could not build
    // a clause from them.
    for (const DocSearchItem &item : kind.search)
        if (item.condition)
            List->SearchItems.append({item.caption, item.condition});
    // Evaluated when the list asks for it, so it follows the tree's current node. The root has no
    // parent and gives an empty caption, hence no period or state clause.
    List->ConditionTail = [this] {
        QTreeWidgetItem *node = TreeView1->currentItem();
        const QString caption = node && node->parent() ? node->text(0) : QString();
        return DocListCondition(Kind, QString(), caption, Session());
    };
    // From here until listRead, currentRowChanged returns at once; otherwise rows changing under
    // the grid would start lines reads for documents about to be replaced.
    List->ReadStarting = [this] { ListLoaded = false; };
    List->ListRead = [this] { listRead(); };
    // The lines' columns are built once after the list's first ones, before the first read.
    List->ColumnsBuilt = [this](const QString &) {
        // The flag is set when the lines' columns are done, so later rebuilds of the list's
        // columns do not fetch the lines' configuration again.
        if (!m_detailColumnsBuilt)
            DetailGridConfigStep(false);
    };
    List->LockedGrids = {};

    buildUi();
    setWindowTitle(kind.caption);
    // The tab captions can only be set after buildUi, which creates the pages with empty texts.
    PageControl2->setTabText(0, kind.linesTab);
    if (cxGDBTV_D2)
        PageControl2->setTabText(1, kind.linesTab2);
    const SessionSettings &s = Session();
    // A session without a stored client size leaves the window at its default size.
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    SetActivityIndicator(AID_Detail1, false);
    if (AID_Detail2)
        SetActivityIndicator(AID_Detail2, false);
}

TDocQueryWindow::~TDocQueryWindow()
{
    // Steps of running workers find the window gone; wait so none outlives its tables.
    waitForWorkers(this, 30000);
}

bool TDocQueryWindow::isBusy() const
{
    // Busy means a step counted by the window or one of the list's own. Lines reads are left out:
    // they have their own counters and may overlap.
    return m_busy > 0 || List->isBusy();
}

// Most of the search, tree and paging widgets belong to the List object; this method moves them
// into the window's layout and keeps pointers to them under its own names.
void TDocQueryWindow::buildUi()
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    root->addWidget(split);

    // The period/state tree on the list's tree tab.
    QTabWidget *left = List->TreeTabs;
    left->setParent(split);
    left->setObjectName(QStringLiteral("PageControl1"));
    left->setMinimumWidth(120);
    left->setTabText(0, QStringLiteral("日期范围"));
    TreeView1 = List->TreeView1;
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setContextMenuPolicy(Qt::NoContextMenu);
    TreeView1->setToolTip(QString());
    // The captions hang under one root node; ConditionTail relies on that depth to tell a filter
    // node from "show everything".
    auto *all = new QTreeWidgetItem(TreeView1, {QStringLiteral("全部")});
    for (const QString &c : DocQueryTreeCaptions())
        new QTreeWidgetItem(all, {c});
    TreeView1->expandAll();

    auto *right = new QWidget(split);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);

    auto *bar = new QWidget(right);
    bar->setFixedHeight(50);
    auto *bh = new QHBoxLayout(bar);
    bh->addWidget(new QLabel(QStringLiteral("字段名："), bar));
    ComboBox1 = List->SearchCombo;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setParent(bar);
    bh->addWidget(ComboBox1);
    bh->addWidget(new QLabel(QStringLiteral("条件："), bar));
    Edit1 = List->SearchEdit;
    Edit1->setParent(bar);
    bh->addWidget(Edit1, 1);
    SpeedButton3 = List->SearchButton;
    SpeedButton3->setParent(bar);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setAutoRaise(true);
    SpeedButton3->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SpeedButton3->setMinimumWidth(60);
    bh->addWidget(SpeedButton3);
    bh->addStretch(1);
    SpBtPass = barButton(bar, "SpBtPass", QStringLiteral("审核"));
    SpBtDelete = barButton(bar, "SpBtDelete", QStringLiteral("删除"));
    SpeedButton19 = barButton(bar, "SpeedButton19", QStringLiteral("打印"));
    SpBtClose = barButton(bar, "SpBtClose", QStringLiteral("退出"));
    for (QToolButton *b : {SpBtPass, SpBtDelete, SpeedButton19, SpBtClose})
        bh->addWidget(b);
    rv->addWidget(bar);

    auto *vsplit = new QSplitter(Qt::Vertical, right);
    cxGDBTV_M->setParent(vsplit);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    setupGrid(cxGDBTV_M, true);
    // The same table is handed to TPagedList in the constructor, so what the list reads appears in
    // this grid without copying.
    cxGDBTV_M->setDataTable(&FDM_Master1);
    setDocCellLook(cxGDBTV_M, Kind.listLooks);

    PageControl2 = new QTabWidget(vsplit);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet2"));
    auto *tv = new QVBoxLayout(tab);
    tv->setContentsMargins(0, 0, 0, 0);
    cxGDBTV_D1 = new GridView(tab);
    cxGDBTV_D1->setObjectName(QStringLiteral("cxGDBTV_D1"));
    setupGrid(cxGDBTV_D1, false);
    cxGDBTV_D1->setDataTable(&FDM_Detail1);
    setDocCellLook(cxGDBTV_D1, Kind.lineLooks);
    tv->addWidget(cxGDBTV_D1);
    AID_Detail1 = new ActivityIndicator(cxGDBTV_D1);
    AID_Detail1->setObjectName(QStringLiteral("AID_Detail1"));
    AID_Detail1->setFixedSize(48, 48);
    PageControl2->addTab(tab, QString());
    // Without a second lines key cxGDBTV_D2 and AID_Detail2 are not created here, and other
    // methods test cxGDBTV_D2 to know whether there are one or two pages.
    if (!Kind.detailGridKey2.isEmpty()) {
        auto *tab2 = new QWidget;
        tab2->setObjectName(QStringLiteral("TabSheet3"));
        auto *tv2 = new QVBoxLayout(tab2);
        tv2->setContentsMargins(0, 0, 0, 0);
        cxGDBTV_D2 = new GridView(tab2);
        cxGDBTV_D2->setObjectName(QStringLiteral("cxGDBTV_D2"));
        setupGrid(cxGDBTV_D2, false);
        cxGDBTV_D2->setDataTable(&FDM_Detail2);
        setDocCellLook(cxGDBTV_D2, Kind.lineLooks);
        tv2->addWidget(cxGDBTV_D2);
        AID_Detail2 = new ActivityIndicator(cxGDBTV_D2);
        AID_Detail2->setObjectName(QStringLiteral("AID_Detail2"));
        AID_Detail2->setFixedSize(48, 48);
        PageControl2->addTab(tab2, QString());
    }
    vsplit->addWidget(cxGDBTV_M);
    vsplit->addWidget(PageControl2);
    // Only the list takes the extra height when the window grows; the sizes below set the first
    // split between list and lines.
    vsplit->setStretchFactor(0, 1);
    vsplit->setSizes({400, 204});
    rv->addWidget(vsplit, 1);

    // The list's status bar: three panels and the paging links.
    List->StatusBar1->setParent(right);
    List->StatusBar1->setFixedHeight(21);
    rv->addWidget(List->StatusBar1);
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = List->StatusPanels[i];
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel") + QString::number(i));
    }
    SpBtFirst = List->SpBtFirst;
    SpBtPrior = List->SpBtPrior;
    SpBtNext = List->SpBtNext;
    SpBtLast = List->SpBtLast;
    SpBtAll = List->SpBtAll;

    split->addWidget(left);
    split->addWidget(right);
    split->setSizes({160, 800});
    split->setStretchFactor(1, 1);

    // Menus
    AutoResfreshPop1 = new QMenu(this);
    AutoResfreshPop1->setObjectName(QStringLiteral("AutoResfreshPop1"));
    N_Refresh = List->RefreshAction;
    AutoResfreshPop1->addAction(N_Refresh);
    AutoResfreshPop1->addSeparator();
    // The numbers given to ChangeStateClick are the proflag values, which also index the kind's
    // rights and the names in DocStateName.
    N_Unpass = AutoResfreshPop1->addAction(QStringLiteral("反审核"), this, [this] { ChangeStateClick(1); });
    N_Void = AutoResfreshPop1->addAction(QStringLiteral("作废"), this, [this] { ChangeStateClick(2); });
    N_Unvoid = AutoResfreshPop1->addAction(QStringLiteral("反作废"), this, [this] { ChangeStateClick(3); });
    AutoResfreshPop1->addSeparator();
    if (Kind.canCopy)
        N_Copy = AutoResfreshPop1->addAction(QStringLiteral("复制单据"), this, &TDocQueryWindow::CopyClick);
    N_Edit = AutoResfreshPop1->addAction(QStringLiteral("修改单据"), this, &TDocQueryWindow::EditClick);
    N_Log = AutoResfreshPop1->addAction(QStringLiteral("操作日志"), this, &TDocQueryWindow::LogClick);
    AutoResfreshPop1->addSeparator();
    // Refresh and column configuration are the list's own actions, so the menu uses them directly
    // instead of connecting new ones.
    N_GridCfg = List->GridConfigAction;
    AutoResfreshPop1->addAction(N_GridCfg);
    if (Kind.hasExport)
        N_Export = AutoResfreshPop1->addAction(QStringLiteral("导出"), this, [this] { ExportClick(0); });
    DetailPop1 = new QMenu(this);
    DetailPop1->setObjectName(QStringLiteral("DetailPop1"));
    // The number tells GridCfgClick and ExportClick which grid is meant: 0 the list, 1 the first
    // lines page, 2 the second.
    N_DetailGridCfg = DetailPop1->addAction(QStringLiteral("表格列配置"), this, [this] { GridCfgClick(1); });
    if (Kind.hasExport)
        N_DetailExport = DetailPop1->addAction(QStringLiteral("导出"), this, [this] { ExportClick(1); });
    connect(cxGDBTV_M->tableView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { AutoResfreshPop1->popup(cxGDBTV_M->tableView()->viewport()->mapToGlobal(p)); });
    connect(cxGDBTV_D1->tableView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { DetailPop1->popup(cxGDBTV_D1->tableView()->viewport()->mapToGlobal(p)); });
    if (cxGDBTV_D2) {
        DetailPop2 = new QMenu(this);
        DetailPop2->setObjectName(QStringLiteral("DetailPop2"));
        DetailPop2->addAction(QStringLiteral("表格列配置"), this, [this] { GridCfgClick(2); });
        if (Kind.hasExport)
            DetailPop2->addAction(QStringLiteral("导出"), this, [this] { ExportClick(2); });
        connect(cxGDBTV_D2->tableView(), &QWidget::customContextMenuRequested, this,
                [this](const QPoint &p) { DetailPop2->popup(cxGDBTV_D2->tableView()->viewport()->mapToGlobal(p)); });
        // Only the page in front is read: a page coming to the front reads its lines.
        connect(PageControl2, &QTabWidget::currentChanged, this, [this](int) {
            // During a list read the selected document is about to change; listRead loads the
            // front page afterwards anyway.
            if (!ListLoaded)
                return;
            // Needs a selected document as well as rows, since SelectedBillId goes into the lines
            // condition; without both, the pages are emptied.
            if (FDM_Master1.isOpen() && FDM_Master1.rowCount() > 0 && SelectedBillId > 0)
                LoadLinesStep();
            else
                closeLines();
        });
    }

    // Events (search, tree and paging are the list's)
    connect(SpBtPass, &QToolButton::clicked, this, [this] { ChangeStateClick(0); });
    connect(SpBtDelete, &QToolButton::clicked, this, [this] { ChangeStateClick(4); });
    connect(SpeedButton19, &QToolButton::clicked, this, &TDocQueryWindow::PrintClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);
    connect(cxGDBTV_M, &GridView::currentRowChanged, this, [this](int) { currentRowChanged(); });
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, [this](int) { EditClick(); });
    // Printing comes with the print library; without it the button cannot be pressed.
    SpeedButton19->setEnabled(bool(DocQueryPrinterOf()));
}

void TDocQueryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the window reappears; the first read must happen only once.
    if (m_shown)
        return;
    m_shown = true;
    QTreeWidgetItem *root = TreeView1->topLevelItem(0);
    // Must come before Start, because the condition tail reads the current node: the window opens
    // with today's documents instead of all of them.
    TreeView1->setCurrentItem(root->child(0));  // 今日
    List->Start();
    // Done after Start so that the count includes the entries present by then; qMax keeps the
    // value at 1 for an empty combo.
    ComboBox1->setMaxVisibleItems(qMax(1, ComboBox1->count()));
}

void TDocQueryWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter in the field combo only moves on to the text box; elsewhere the key goes to the
        // base class.
        if (ComboBox1->hasFocus()) {
            Edit1->setFocus();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---- busy step ----------------------------------------------------------------------------

// A step on single rows (state change, re-read): the list's busy step, the first row kept.
void TDocQueryWindow::setRowBusy(bool on, const QString &text)
{
    // A counter, not a flag, because steps can overlap: two starts and one end still leave the
    // window busy. The floor at 0 keeps a surplus end from hiding a later step.
    if (on)
        ++m_busy;
    else
        m_busy = qMax(0, m_busy - 1);
    List->SetListBusy(on, text, false);
}

// After every list read: the lines of the first document, or none.
void TDocQueryWindow::listRead()
{
    // Has to be set before currentRowChanged is called below, which otherwise returns without
    // reading lines.
    ListLoaded = true;
    if (FDM_Master1.isOpen() && FDM_Master1.rowCount() > 0) {
        {
            const QSignalBlocker quiet(cxGDBTV_M);  // one lines read, below
            FocusFirstGridRow(cxGDBTV_M);
        }
        // Called directly because the focus signal was blocked above, and because the first row
        // may already be current while holding another document.
        currentRowChanged();
    } else {
        closeLines();  // a lines reply still on its way is not shown
    }
    emit listLoaded();
}

// ---- grid step ----------------------------------------------------------------------------

// The lines' columns; the list reads wait for them (the lines read needs their fields).
void TDocQueryWindow::DetailGridConfigStep(bool thenLines, int page)
{
    // page -1 rebuilds the columns of all lines pages, otherwise just that one; thenLines reads
    // the lines again afterwards. Each HoldReads is matched by the ReleaseReads in the last step,
    // or the list would stay held.
    QPointer<TDocQueryWindow> self(this);
    QList<int> pages;
    for (int p = 0; p < (cxGDBTV_D2 ? 2 : 1); ++p)
        if (page < 0 || page == p)
            pages.append(p);
    const QStringList keys = {DetailGridConfigKey, DetailGridConfigKey2};
    const HttpClientPtr http = NHP_Detail1;
    List->HoldReads();
    ++m_busy;
    startWorker(this, [self, keys, pages, http, thenLines] {
        for (int p : pages) {
            auto cfg = std::make_shared<MemTable>();
            try {
                // A failed request is swallowed so that the loop and the closing step still run;
                // the columns are then built from whatever cfg holds.
                LoadGridConfig(*cfg, *http, keys[p], true);
            } catch (...) {
            }
            // The lambda refers to p and cfg by reference, so it depends on onMain having finished
            // before the loop goes on.
            onMain(self, [&](TDocQueryWindow *w) {
                // The rows are closed before the columns change, as they were read with the old
                // field list; the new list is stored for the next LoadLinesStep.
                w->linesTable(p).close();
                const QString fields = BuildGridColumns(w->linesGrid(p), *cfg, buildOptions(w->Kind, 1));
                (p == 1 ? w->DetailFieldList2 : w->DetailFieldList) = fields;
            });
        }
        onMain(self, [&](TDocQueryWindow *w) {
            // Runs after the loop over the pages, so DetailFieldList is filled before the list is
            // released and its first document asks for lines.
            w->m_detailColumnsBuilt = true;
            --w->m_busy;
            w->List->ReleaseReads();
            if (thenLines)
                w->LoadLinesStep();
        });
    });
}

// ---- list read ----------------------------------------------------------------------------

void TDocQueryWindow::LoadListStep()
{
    List->ReadList();
}

// ---- lines ----------------------------------------------------------------------------------

int TDocQueryWindow::currentId() const
{
    // The grid's current row is a view position, which sorting can make differ from the table row,
    // so it is mapped first. 0 stands for no document, and callers test for an id above 0.
    const int row = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    const int f = FDM_Master1.fieldIndex(Kind.keyField);
    if (row < 0 || f < 0)
        return 0;
    return int(FDM_Master1.toInt(row, f));
}

void TDocQueryWindow::currentRowChanged()
{
    if (!ListLoaded)
        return;
    // Remembered in a member because LoadLinesStep is also started by a page change or a column
    // change, without a row change.
    SelectedBillId = currentId();
    if (SelectedBillId <= 0) {
        closeLines();
        return;
    }
    LoadLinesStep();
}

int TDocQueryWindow::LinesPage() const
{
    // The tab widget reports -1 when it has no current page; that is taken as page 0, since the
    // result indexes the per-page arrays.
    return cxGDBTV_D2 ? qMax(0, PageControl2->currentIndex()) : 0;
}

void TDocQueryWindow::closeLines(bool showOutcome)
{
    for (int p = 0; p < (cxGDBTV_D2 ? 2 : 1); ++p) {
        // Raising the generation without starting a read makes a reply still under way out of
        // date, so it cannot fill the table just closed. With showOutcome false the grid's outcome
        // display is left as it is.
        ++m_linesGeneration[p];
        linesTable(p).close();
        if (showOutcome)
            ShowGridLoadOutcome(linesGrid(p), QString());
    }
}

void TDocQueryWindow::LoadLinesStep()
{
    // Only the page in front; reads may overlap, only the newest one of a page fills it.
    const int page = LinesPage();
    // Example: row A starts read 5 and row B read 6. The reply to 5 no longer equals the stored 6
    // and is dropped, in whichever order the two arrive; the reply to 6 fills the grid.
    const quint64 generation = ++m_linesGeneration[page];
    ++m_linesRunning[page];
    QPointer<TDocQueryWindow> self(this);
    const HttpClientPtr http = page == 1 ? NHP_Detail2 : NHP_Detail1;
    const QString table = Kind.detailTable, sort = Kind.detailSort;
    const QString fields = page == 1 ? DetailFieldList2 : DetailFieldList;
    // The kind's filter ends in "and ", so "typeflag=0 and " with id 12 becomes "typeflag=0 and "
    // followed by the key field and "=12". An empty filter leaves the key alone.
    const QString condition = (page == 1 ? Kind.detailFilter2 : Kind.detailFilter) + Kind.keyField + QLatin1Char('=')
                              + QString::number(SelectedBillId);
    ActivityIndicator *busy = page == 1 ? AID_Detail2 : AID_Detail1;
    SetActivityIndicator(busy, true);
    startWorker(this, [self, http, table, fields, sort, condition, generation, page, busy] {
        // The worker fills its own table, which is swapped into the window's table on arrival; the
        // grid does not see a half-read result.
        auto rows = std::make_shared<MemTable>();
        PageInfo info;
        try {
            LoadPage(*rows, *http, 0, table, fields, sort, 1, condition, &info);
        } catch (...) {
            // Rows received before the exception are discarded, and the error text goes to the
            // grid through ShowGridLoadOutcome.
            rows->close();
            info.error = QStringLiteral("unexpected error");
        }
        onMain(self, [&](TDocQueryWindow *w) {
            // Counted down for outdated replies too. With two reads running the first reply leaves
            // 1 and the indicator stays on; it goes off only when the count reaches 0.
            --w->m_linesRunning[page];
            if (generation == w->m_linesGeneration[page]) {
                w->linesTable(page).swap(*rows);
                ShowGridLoadOutcome(w->linesGrid(page), info);
            }
            // The indicator this read took is released, whichever page is in front now.
            if (w->m_linesRunning[page] == 0)
                SetActivityIndicator(busy, false);
            if (generation == w->m_linesGeneration[page])
                emit w->linesLoaded();
        });
    });
}

// ---- row re-read ----------------------------------------------------------------------------

void TDocQueryWindow::copyRow(const MemTable &source, int id)
{
    // An empty or failed re-read leaves the list row as it was.
    if (!source.isOpen() || source.rowCount() == 0)
        return;
    const int key = FDM_Master1.fieldIndex(Kind.keyField);
    if (key < 0)
        return;
    // Found again by key, because the row may have moved or gone since the request was sent.
    int row = -1;
    for (int r = 0; r < FDM_Master1.rowCount() && row < 0; ++r)
        if (FDM_Master1.toInt(r, key) == id)
            row = r;
    if (row < 0)
        return;
    for (int f = 0; f < FDM_Master1.fieldCount(); ++f) {
        // Fields are matched by name, not by position. Copying ends at the first list field the
        // source lacks, so the fields after it keep their old values.
        const int sf = source.fieldIndex(FDM_Master1.field(f).name);
        if (sf < 0)
            break;
        FDM_Master1.setValue(row, f, source.value(0, sf));
    }
}

void TDocQueryWindow::removeRow(int id)
{
    const int key = FDM_Master1.fieldIndex(Kind.keyField);
    if (key < 0)
        return;
    for (int r = 0; r < FDM_Master1.rowCount(); ++r) {
        if (FDM_Master1.toInt(r, key) == id) {
            // The tick is removed while the row still exists, because viewRow needs it to find the
            // position; deleting first would leave the selection pointing at another row.
            cxGDBTV_M->setRowSelected(cxGDBTV_M->viewRow(r), false);
            FDM_Master1.setCurrentRow(r);
            FDM_Master1.deleteCurrent();
            return;
        }
    }
}

// Re-reads one document after an edit: fetches it with the list's own field list, copies it over
// its row and then loads its lines again. The list keeps its page and order, even if the document
// no longer meets the filter.
void TDocQueryWindow::ReloadRowStep(int id)
{
    QPointer<TDocQueryWindow> self(this);
    const HttpClientPtr http = NHP_Edit1;
    const QString table = Kind.masterTable, fields = List->FieldListRead, sort = Kind.masterSort;
    const QString condition = Kind.keyField + QLatin1Char('=') + QString::number(id);
    setRowBusy(true, Session().WaitLoadText);
    startWorker(this, [self, http, table, fields, sort, condition, id] {
        MemTable row;
        try {
            LoadPage(row, *http, 0, table, fields, sort, 1, condition);
        } catch (...) {
        }
        onMain(self, [&](TDocQueryWindow *w) {
            w->copyRow(row, id);
            // Reached after a failed request as well, so the busy step is always ended once the
            // window is still there.
            w->setRowBusy(false, QString());
            w->SelectedBillId = id;
            w->LoadLinesStep();
            emit w->rowReloaded();
        });
    });
}

void TDocQueryWindow::ExportClick(int which)
{
    // 6 is the export right; it covers the list and the lines alike.
    const QString refusal = DocQueryRefusal(Kind, 6);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    ExportGridToFile(this, which == 0 ? cxGDBTV_M : (which == 2 ? cxGDBTV_D2 : cxGDBTV_D1));
}

// Runs a state command over the ticked documents: checks the right, asks once for all of them,
// then changes them in one worker and updates each row. The proflag picks the right, the question
// and the bill flag.
void TDocQueryWindow::ChangeStateClick(int proflag)
{
    const QString refusal = DocQueryRefusal(Kind, proflag);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    if (cxGDBTV_M->selectedRows().isEmpty()) {
        ShowInfo(QStringLiteral("请先勾选单据！"));
        return;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), DocStateQuestion(proflag),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes)
        return;
    // Removing rows can move the current row; with ListLoaded false, currentRowChanged reads no
    // lines for documents in the middle of the run.
    if (proflag == 4)
        ListLoaded = false;
    StateAction = proflag;
    StateBillFlag = DocStateBillFlag(Kind, proflag);

    // The rows as they are now: list position and key.
    QList<BatchRow> rows;
    const int key = FDM_Master1.fieldIndex(Kind.keyField);
    // Ticks are collected before the worker starts, because the grid belongs to the main thread.
    // View position and key are stored together; later steps find a row by its key, as deletions
    // shift positions.
    for (int viewRow : cxGDBTV_M->selectedRows()) {
        const int r = cxGDBTV_M->tableRow(viewRow);
        if (r >= 0 && key >= 0)
            rows.append({viewRow, FDM_Master1.toInt(r, key)});
    }
    QPointer<TDocQueryWindow> self(this);
    const HttpClientPtr http = NHP_Edit1;
    // Local copies, so the worker uses the values of this run and does not read members from its
    // thread. Capturing by value below copies these locals and not the window.
    const int action = StateAction, billFlag = StateBillFlag;
    const QString table = Kind.masterTable, fields = List->FieldListRead, sort = Kind.masterSort, keyField = Kind.keyField;
    setRowBusy(true, Session().WaitSaveText);
    startWorker(this, [=] {
        QString failures;
        try {
            // The first function sends the change for one document; the second brings its list row
            // up to date, by removing it after a delete or by re-reading it after another command.
            failures = RunBatch(
                rows, [&](const BatchRow &row) { return ChangeBillState(*http, 0, action, billFlag, int(row.key)); },
                [&](const BatchRow &row) {
                    const int id = int(row.key);
                    if (action == 4) {
                        onMain(self, [id](TDocQueryWindow *w) { w->removeRow(id); });
                        return;
                    }
                    MemTable fresh;
                    LoadPage(fresh, *http, 0, table, fields, sort, 1, keyField + QLatin1Char('=') + QString::number(id));
                    onMain(self, [&](TDocQueryWindow *w) { w->copyRow(fresh, id); });
                });
        } catch (...) {
        }
        onMain(self, [failures](TDocQueryWindow *w) {
            // When the run has removed the last row, there is no document left whose lines could
            // be shown; false leaves the outcome display alone.
            if (!w->FDM_Master1.isOpen() || w->FDM_Master1.rowCount() == 0)
                w->closeLines(false);
            // Set again for all commands, also after an exception in the worker; without it row
            // changes would stop loading lines until the next list read.
            w->ListLoaded = true;
            w->setRowBusy(false, QString());
            ShowBatchFailures(w, failures);
            emit w->stateRunFinished(failures);
        });
    });
}

void TDocQueryWindow::EditClick()
{
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    const int id = currentId();
    // A copy of the hook is called, so registering another host while the modal editor is open
    // does not affect this call.
    const BillEditHost host = BillEditHostOf();
    if (id <= 0 || !host)
        return;
    // Only a saved document is read again; closing the editor without saving costs no request.
    if (host(this, id, Kind.moduleBillKind, false))
        ReloadRowStep(id);
}

void TDocQueryWindow::CopyClick()
{
    // The menu entry exists only for kinds that can copy; the test here also covers calls that do
    // not come from the menu.
    if (!Kind.canCopy || !FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    const int id = currentId();
    if (id <= 0)
        return;
    if (Frm_Main)
        Frm_Main->OpenBillAndCopy(CopySource{id, id, Kind.moduleBillKind});
}

void TDocQueryWindow::LogClick()
{
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    const int id = currentId();
    if (id > 0)
        ShowOperationLog(id, Kind.logFlag);
}

void TDocQueryWindow::PrintClick()
{
    const QString refusal = DocQueryRefusal(Kind, 5);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    // Fetched at each click, whereas the button's enabled state was set once in buildUi. A print
    // library therefore has to register before the window is built.
    const DocQueryPrinter printer = DocQueryPrinterOf();
    if (!printer)
        return;
    printer({this, SpeedButton19, cxGDBTV_M, &FDM_Master1, Kind.keyField, Kind.printStyleCondition});
}

void TDocQueryWindow::RefreshClick()
{
    // Ignored while a step is running, so a refresh does not replace rows that a state change or
    // re-read is working on.
    if (!isBusy())
        List->Refresh();
}

void TDocQueryWindow::SearchClick()
{
    List->Search();
}

void TDocQueryWindow::ComboBox1Change()
{
    // Show-all needs no text, so it resets the search and starts a new filter at once; another
    // item just moves the focus to the text box and waits for the search.
    if (ComboBox1->currentText() == QStringLiteral("显示全部")) {
        List->SearchCondition = QStringLiteral("1=1");
        List->NewFilter();
        return;
    }
    Edit1->setFocus();
}

void TDocQueryWindow::TreeView1Click()
{
    List->TreeClick();
}

void TDocQueryWindow::PagingClick(int action)
{
    // An action that is none of the four named moves falls through to showing all rows.
    switch (action) {
    case PageFirst: List->PageFirstClick(); break;
    case PagePrior: List->PagePriorClick(); break;
    case PageNext: List->PageNextClick(); break;
    case PageLast: List->PageLastClick(); break;
    default: List->PageAllClick(); break;
    }
}

void TDocQueryWindow::GridCfgClick(int which)
{
    if (which == 0) {
        List->ShowColumnConfig();
        return;
    }
    // which 2 counts as the second page only if that page exists; otherwise the first page's
    // configuration opens.
    const int page = which == 2 && cxGDBTV_D2 ? 1 : 0;
    // Columns are rebuilt only when the dialog reports a change. The lines are then read again,
    // because closing the table emptied the grid and the field list may differ.
    if (ShowGridColumnConfig(page == 1 ? DetailGridConfigKey2 : DetailGridConfigKey, this))
        DetailGridConfigStep(true, cxGDBTV_D2 ? page : -1);
}
