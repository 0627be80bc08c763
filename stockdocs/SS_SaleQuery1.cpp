#include "SS_SaleQuery1.h"
#include "SS_AllotQuery1.h"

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
#include "shell/commandtable.h"
#include "shell/gridcfg.h"
#include "shell/gridkit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Colours the cells by the kind's rules through the one cell-look delegate; any text that reads
// as a number zero counts as "0".
void setDocCellLook(GridView *grid, const QList<DocCellRule> &rules)
{
    SetGridCellLook(grid, [rules](const QString &field, const QString &value, CellLook &look) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        DocCellLook doc;
        if (!DocCellLookOf(rules, field, ok && d == 0 ? QStringLiteral("0") : value, Session(), doc))
            return false;
        look.text = doc.text;
        look.background = doc.background;
        look.bold = doc.bold;
        return true;
    });
}

QToolButton *linkButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton { color: blue; } QToolButton:disabled { color: gray; }"));
    return b;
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
    g->tableView()->setContextMenuPolicy(Qt::CustomContextMenu);
}

GridBuildOptions buildOptions(const DocQueryKind &kind, int which)
{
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
    }
    o.adjust = [](GridColumn &column, const MemTable &) {
        if (column.editor == GridEditorKind::ComboBox)
            column.editor = GridEditorKind::Text;
        column.readOnly = true;
        column.headerAlignment = Qt::AlignCenter;
    };
    return o;
}

}  // namespace

TFrm_SS_SaleQuery1::TFrm_SS_SaleQuery1(const DocQueryKind &kind, QWidget *parent) : QWidget(parent), Kind(kind)
{
    setObjectName(QStringLiteral("Frm_SS_SaleQuery1"));
    BillType = kind.billType;
    NHP_Master1 = std::make_shared<HttpClient>();
    NHP_Detail1 = std::make_shared<HttpClient>();
    NHP_Edit1 = std::make_shared<HttpClient>();
    buildUi();
    setWindowTitle(kind.caption);
    PageControl2->setTabText(0, kind.linesTab);
    MasterGridConfigKey = kind.masterGridKey;
    DetailGridConfigKey = kind.detailGridKey;
    const SessionSettings &s = Session();
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    SetActivityIndicator(AID_Detail1, false);
}

TFrm_SS_SaleQuery1::~TFrm_SS_SaleQuery1()
{
    // Steps of running workers find the window gone; wait so none outlives its tables.
    waitForWorkers(this, 30000);
}

void TFrm_SS_SaleQuery1::buildUi()
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    root->addWidget(split);

    auto *left = new QTabWidget(split);
    left->setObjectName(QStringLiteral("PageControl1"));
    left->setMinimumWidth(120);
    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *all = new QTreeWidgetItem(TreeView1, {QStringLiteral("全部")});
    for (const QString &c : DocQueryTreeCaptions())
        new QTreeWidgetItem(all, {c});
    TreeView1->expandAll();
    left->addTab(TreeView1, QStringLiteral("日期范围"));

    auto *right = new QWidget(split);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);

    auto *bar = new QWidget(right);
    bar->setFixedHeight(50);
    auto *bh = new QHBoxLayout(bar);
    bh->addWidget(new QLabel(QStringLiteral("字段名："), bar));
    ComboBox1 = new QComboBox(bar);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const DocSearchItem &i : Kind.search)
        ComboBox1->addItem(i.caption);
    ComboBox1->setMaxVisibleItems(ComboBox1->count());
    bh->addWidget(ComboBox1);
    bh->addWidget(new QLabel(QStringLiteral("条件："), bar));
    Edit1 = new QLineEdit(bar);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    bh->addWidget(Edit1, 1);
    SpeedButton3 = barButton(bar, "SpeedButton3", QStringLiteral("查询"));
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
    cxGDBTV_M = new GridView(vsplit);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    setupGrid(cxGDBTV_M, true);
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
    vsplit->addWidget(cxGDBTV_M);
    vsplit->addWidget(PageControl2);
    vsplit->setStretchFactor(0, 1);
    vsplit->setSizes({400, 204});
    rv->addWidget(vsplit, 1);

    auto *status = new QWidget(right);
    status->setFixedHeight(21);
    auto *sh = new QHBoxLayout(status);
    sh->setContentsMargins(2, 0, 2, 0);
    for (QLabel *&p : StatusPanels) {
        p = new QLabel(status);
        p->setFixedWidth(105);
        sh->addWidget(p);
    }
    StatusPanels[0]->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanels[1]->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanels[2]->setObjectName(QStringLiteral("StatusPanel2"));
    sh->addStretch(1);
    SpBtFirst = linkButton(status, "SpBtFirst", QStringLiteral("首页"));
    SpBtPrior = linkButton(status, "SpBtPrior", QStringLiteral("上一页"));
    SpBtNext = linkButton(status, "SpBtNext", QStringLiteral("下一页"));
    SpBtLast = linkButton(status, "SpBtLast", QStringLiteral("尾页"));
    SpBtAll = linkButton(status, "SpBtAll", QStringLiteral("全部"));
    int action = 0;
    for (QToolButton *b : {SpBtFirst, SpBtPrior, SpBtNext, SpBtLast, SpBtAll}) {
        sh->addWidget(b);
        b->setEnabled(false);
        connect(b, &QToolButton::clicked, this, [this, action] { PagingClick(action); });
        ++action;
    }
    rv->addWidget(status);

    split->addWidget(left);
    split->addWidget(right);
    split->setSizes({160, 800});
    split->setStretchFactor(1, 1);

    // Menus
    AutoResfreshPop1 = new QMenu(this);
    AutoResfreshPop1->setObjectName(QStringLiteral("AutoResfreshPop1"));
    N_Refresh = AutoResfreshPop1->addAction(QStringLiteral("刷新"), this, &TFrm_SS_SaleQuery1::RefreshClick);
    N_Refresh->setShortcut(Qt::Key_F5);
    N_Refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(N_Refresh);
    AutoResfreshPop1->addSeparator();
    N_Unpass = AutoResfreshPop1->addAction(QStringLiteral("反审核"), this, [this] { ChangeStateClick(1); });
    N_Void = AutoResfreshPop1->addAction(QStringLiteral("作废"), this, [this] { ChangeStateClick(2); });
    N_Unvoid = AutoResfreshPop1->addAction(QStringLiteral("反作废"), this, [this] { ChangeStateClick(3); });
    AutoResfreshPop1->addSeparator();
    if (Kind.canCopy)
        N_Copy = AutoResfreshPop1->addAction(QStringLiteral("复制单据"), this, &TFrm_SS_SaleQuery1::CopyClick);
    N_Edit = AutoResfreshPop1->addAction(QStringLiteral("修改单据"), this, &TFrm_SS_SaleQuery1::EditClick);
    N_Log = AutoResfreshPop1->addAction(QStringLiteral("操作日志"), this, &TFrm_SS_SaleQuery1::LogClick);
    AutoResfreshPop1->addSeparator();
    N_GridCfg = AutoResfreshPop1->addAction(QStringLiteral("表格列配置"), this, [this] { GridCfgClick(0); });
    if (Kind.hasExport)
        N_Export = AutoResfreshPop1->addAction(QStringLiteral("导出"), this, [this] { ExportClick(0); });
    DetailPop1 = new QMenu(this);
    DetailPop1->setObjectName(QStringLiteral("DetailPop1"));
    N_DetailGridCfg = DetailPop1->addAction(QStringLiteral("表格列配置"), this, [this] { GridCfgClick(1); });
    if (Kind.hasExport)
        N_DetailExport = DetailPop1->addAction(QStringLiteral("导出"), this, [this] { ExportClick(1); });
    connect(cxGDBTV_M->tableView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { AutoResfreshPop1->popup(cxGDBTV_M->tableView()->viewport()->mapToGlobal(p)); });
    connect(cxGDBTV_D1->tableView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { DetailPop1->popup(cxGDBTV_D1->tableView()->viewport()->mapToGlobal(p)); });

    // Events
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrm_SS_SaleQuery1::SearchClick);
    connect(Edit1, &QLineEdit::returnPressed, this, &TFrm_SS_SaleQuery1::SearchClick);
    connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *, int) { TreeView1Click(); });
    connect(SpBtPass, &QToolButton::clicked, this, [this] { ChangeStateClick(0); });
    connect(SpBtDelete, &QToolButton::clicked, this, [this] { ChangeStateClick(4); });
    connect(SpeedButton19, &QToolButton::clicked, this, &TFrm_SS_SaleQuery1::PrintClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);
    connect(cxGDBTV_M, &GridView::currentRowChanged, this, [this](int) { currentRowChanged(); });
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, [this](int) { EditClick(); });
    // Printing comes with the print library; without it the button cannot be pressed.
    SpeedButton19->setEnabled(bool(DocQueryPrinterOf()));
}

void TFrm_SS_SaleQuery1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    ComboBox1->setCurrentIndex(0);
    QTreeWidgetItem *root = TreeView1->topLevelItem(0);
    TreeView1->setCurrentItem(root->child(0));  // 今日
    Paging.firstPage();
    SearchCondition = QStringLiteral("1=1");
    GridBuildMode = 0;
    GridConfigStep();
}

void TFrm_SS_SaleQuery1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ComboBox1->hasFocus()) {
            Edit1->setFocus();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---- busy step ----------------------------------------------------------------------------

void TFrm_SS_SaleQuery1::setListBusy(bool on, const QString &text, int mode)
{
    if (on) {
        ++m_busy;
        cxGDBTV_M->setUpdatesEnabled(false);
        if (mode == -1)
            cxGDBTV_D1->setUpdatesEnabled(false);
        ShowWait(this, true, text);
        return;
    }
    m_busy = qMax(0, m_busy - 1);
    cxGDBTV_M->setUpdatesEnabled(true);
    if (mode == -1)
        cxGDBTV_D1->setUpdatesEnabled(true);
    ShowWait(this, false, QString());
    if (mode == 0) {
        ListLoaded = true;
        if (FDM_Master1.isOpen() && FDM_Master1.rowCount() > 0) {
            {
                const QSignalBlocker quiet(cxGDBTV_M);  // one lines read, below
                FocusFirstGridRow(cxGDBTV_M);
            }
            currentRowChanged();
        } else {
            ++m_linesGeneration;  // a lines reply still on its way is not shown
            FDM_Detail1.close();
            ShowGridLoadOutcome(cxGDBTV_D1, QString());
        }
    }
}

// ---- grid step ----------------------------------------------------------------------------

void TFrm_SS_SaleQuery1::GridConfigStep()
{
    QPointer<TFrm_SS_SaleQuery1> self(this);
    const int mode = GridBuildMode;
    const QString masterKey = MasterGridConfigKey, detailKey = DetailGridConfigKey;
    const HttpClientPtr http = NHP_Master1;
    setListBusy(true, Session().WaitGridCfgText, -1);
    startWorker(this, [self, mode, masterKey, detailKey, http] {
        try {
            if (mode == 0 || mode == 1) {
                MemTable cfg;
                LoadGridConfig(cfg, *http, masterKey, true);
                onMain(self, [&](TFrm_SS_SaleQuery1 *w) {
                    w->FDM_Master1.close();
                    w->MasterFieldList = BuildGridColumns(w->cxGDBTV_M, cfg, buildOptions(w->Kind, 0));
                });
            }
            if (mode == 0 || mode == 2) {
                MemTable cfg;
                LoadGridConfig(cfg, *http, detailKey, true);
                onMain(self, [&](TFrm_SS_SaleQuery1 *w) {
                    w->FDM_Detail1.close();
                    w->DetailFieldList = BuildGridColumns(w->cxGDBTV_D1, cfg, buildOptions(w->Kind, 1));
                });
            }
        } catch (...) {
        }
        onMain(self, [mode](TFrm_SS_SaleQuery1 *w) {
            w->setListBusy(false, QString(), -1);
            if (mode == 2)
                w->LoadLinesStep();
            else
                w->LoadListStep();
        });
    });
}

// ---- list read ----------------------------------------------------------------------------

void TFrm_SS_SaleQuery1::BuildListCondition()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    const QString caption = node && node->parent() ? node->text(0) : QString();
    ListCondition = DocListCondition(Kind, SearchCondition, caption, Session());
}

void TFrm_SS_SaleQuery1::LoadListStep()
{
    ListLoaded = false;
    setListBusy(true, Session().WaitLoadText, 0);
    BuildListCondition();
    QPointer<TFrm_SS_SaleQuery1> self(this);
    const HttpClientPtr http = NHP_Master1;
    const QString table = Kind.masterTable, fields = MasterFieldList, sort = Kind.masterSort, condition = ListCondition;
    const int flag = Paging.FetchFlag, page = Paging.CurrentPage;
    startWorker(this, [self, http, table, fields, sort, condition, flag, page] {
        auto rows = std::make_shared<MemTable>();
        PageInfo info;
        try {
            LoadPage(*rows, *http, flag, table, fields, sort, page, condition, &info);
        } catch (...) {
            rows->close();
            info = PageInfo();
            info.error = QStringLiteral("unexpected error");
        }
        onMain(self, [&](TFrm_SS_SaleQuery1 *w) {
            w->FDM_Master1.swap(*rows);
            ShowGridLoadOutcome(w->cxGDBTV_M, info);
            w->Paging.PageCount = info.dataPage;
            UpdatePagingState(w->Paging);
            ClearGridSort(w->cxGDBTV_M);
            w->applyPaging();
            const QStringList texts = PagingStatusTexts(w->Paging, info.dataCount);
            for (int i = 0; i < 3; ++i)
                w->StatusPanels[i]->setText(texts[i]);
            w->setListBusy(false, QString(), 0);
            emit w->listLoaded();
        });
    });
}

void TFrm_SS_SaleQuery1::applyPaging()
{
    SpBtFirst->setEnabled(Paging.First);
    SpBtPrior->setEnabled(Paging.Prior);
    SpBtNext->setEnabled(Paging.Next);
    SpBtLast->setEnabled(Paging.Last);
    SpBtAll->setEnabled(Paging.All);
}

// ---- lines ----------------------------------------------------------------------------------

int TFrm_SS_SaleQuery1::currentId() const
{
    const int row = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    const int f = FDM_Master1.fieldIndex(Kind.keyField);
    if (row < 0 || f < 0)
        return 0;
    return int(FDM_Master1.toInt(row, f));
}

void TFrm_SS_SaleQuery1::currentRowChanged()
{
    if (!ListLoaded)
        return;
    SelectedBillId = currentId();
    if (SelectedBillId <= 0) {
        ++m_linesGeneration;
        FDM_Detail1.close();
        ShowGridLoadOutcome(cxGDBTV_D1, QString());
        return;
    }
    LoadLinesStep();
}

void TFrm_SS_SaleQuery1::LoadLinesStep()
{
    // Reads may overlap; only the newest one fills the lines.
    const quint64 generation = ++m_linesGeneration;
    ++m_linesRunning;
    QPointer<TFrm_SS_SaleQuery1> self(this);
    const HttpClientPtr http = NHP_Detail1;
    const QString table = Kind.detailTable, fields = DetailFieldList, sort = Kind.detailSort;
    const QString condition = Kind.keyField + QLatin1Char('=') + QString::number(SelectedBillId);
    SetActivityIndicator(AID_Detail1, true);
    startWorker(this, [self, http, table, fields, sort, condition, generation] {
        auto rows = std::make_shared<MemTable>();
        PageInfo info;
        try {
            LoadPage(*rows, *http, 0, table, fields, sort, 1, condition, &info);
        } catch (...) {
            rows->close();
            info.error = QStringLiteral("unexpected error");
        }
        onMain(self, [&](TFrm_SS_SaleQuery1 *w) {
            --w->m_linesRunning;
            if (generation == w->m_linesGeneration) {
                w->FDM_Detail1.swap(*rows);
                ShowGridLoadOutcome(w->cxGDBTV_D1, info);
            }
            if (w->m_linesRunning == 0)
                SetActivityIndicator(w->AID_Detail1, false);
            if (generation == w->m_linesGeneration)
                emit w->linesLoaded();
        });
    });
}

// ---- row re-read ----------------------------------------------------------------------------

void TFrm_SS_SaleQuery1::copyRow(const MemTable &source, int id)
{
    if (!source.isOpen() || source.rowCount() == 0)
        return;
    const int key = FDM_Master1.fieldIndex(Kind.keyField);
    if (key < 0)
        return;
    int row = -1;
    for (int r = 0; r < FDM_Master1.rowCount() && row < 0; ++r)
        if (FDM_Master1.toInt(r, key) == id)
            row = r;
    if (row < 0)
        return;
    for (int f = 0; f < FDM_Master1.fieldCount(); ++f) {
        const int sf = source.fieldIndex(FDM_Master1.field(f).name);
        if (sf < 0)
            break;
        FDM_Master1.setValue(row, f, source.value(0, sf));
    }
}

void TFrm_SS_SaleQuery1::removeRow(int id)
{
    const int key = FDM_Master1.fieldIndex(Kind.keyField);
    if (key < 0)
        return;
    for (int r = 0; r < FDM_Master1.rowCount(); ++r) {
        if (FDM_Master1.toInt(r, key) == id) {
            cxGDBTV_M->setRowSelected(cxGDBTV_M->viewRow(r), false);
            FDM_Master1.setCurrentRow(r);
            FDM_Master1.deleteCurrent();
            return;
        }
    }
}

void TFrm_SS_SaleQuery1::ReloadRowStep(int id)
{
    QPointer<TFrm_SS_SaleQuery1> self(this);
    const HttpClientPtr http = NHP_Edit1;
    const QString table = Kind.masterTable, fields = MasterFieldList, sort = Kind.masterSort;
    const QString condition = Kind.keyField + QLatin1Char('=') + QString::number(id);
    setListBusy(true, Session().WaitLoadText, 1);
    startWorker(this, [self, http, table, fields, sort, condition, id] {
        MemTable row;
        try {
            LoadPage(row, *http, 0, table, fields, sort, 1, condition);
        } catch (...) {
        }
        onMain(self, [&](TFrm_SS_SaleQuery1 *w) {
            w->copyRow(row, id);
            w->setListBusy(false, QString(), 1);
            w->SelectedBillId = id;
            w->LoadLinesStep();
            emit w->rowReloaded();
        });
    });
}

// ---- commands -------------------------------------------------------------------------------

void TFrm_SS_SaleQuery1::ExportClick(int which)
{
    const QString refusal = DocQueryRefusal(Kind, 6);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    ExportGridToFile(this, which == 0 ? cxGDBTV_M : cxGDBTV_D1);
}

void TFrm_SS_SaleQuery1::RefreshClick()
{
    if (!isBusy())
        LoadListStep();
}

void TFrm_SS_SaleQuery1::SearchClick()
{
    bool runs = true;
    const QString c = DocSearchCondition(Kind, ComboBox1->currentIndex(), Edit1->text(), &runs);
    if (!runs)
        return;
    SearchCondition = c;
    Paging.firstPage();
    LoadListStep();
}

void TFrm_SS_SaleQuery1::ComboBox1Change()
{
    if (ComboBox1->currentText() == QStringLiteral("显示全部")) {
        SearchCondition = QStringLiteral("1=1");
        Paging.firstPage();
        LoadListStep();
        return;
    }
    Edit1->setFocus();
}

void TFrm_SS_SaleQuery1::TreeView1Click()
{
    if (!TreeView1->currentItem())
        return;
    SearchCondition = QStringLiteral("1=1");
    Paging.firstPage();
    LoadListStep();
}

void TFrm_SS_SaleQuery1::PagingClick(int action)
{
    switch (action) {
    case 0:
        Paging.firstPage();
        break;
    case 1:
        Paging.priorPage();
        break;
    case 2:
        Paging.nextPage();
        break;
    case 3:
        Paging.lastPage();
        break;
    default:
        Paging.allRows();
        break;
    }
    LoadListStep();
}

void TFrm_SS_SaleQuery1::ChangeStateClick(int proflag)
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
    if (proflag == 4)
        ListLoaded = false;
    StateAction = proflag;
    StateBillFlag = DocStateBillFlag(Kind, proflag);

    // The rows as they are now: list position and key.
    QList<BatchRow> rows;
    const int key = FDM_Master1.fieldIndex(Kind.keyField);
    for (int viewRow : cxGDBTV_M->selectedRows()) {
        const int r = cxGDBTV_M->tableRow(viewRow);
        if (r >= 0 && key >= 0)
            rows.append({viewRow, FDM_Master1.toInt(r, key)});
    }
    QPointer<TFrm_SS_SaleQuery1> self(this);
    const HttpClientPtr http = NHP_Edit1;
    const int action = StateAction, billFlag = StateBillFlag;
    const QString table = Kind.masterTable, fields = MasterFieldList, sort = Kind.masterSort, keyField = Kind.keyField;
    setListBusy(true, Session().WaitSaveText, 1);
    startWorker(this, [=] {
        QString failures;
        try {
            failures = RunBatch(
                rows, [&](const BatchRow &row) { return ChangeBillState(*http, 0, action, billFlag, int(row.key)); },
                [&](const BatchRow &row) {
                    const int id = int(row.key);
                    if (action == 4) {
                        onMain(self, [id](TFrm_SS_SaleQuery1 *w) { w->removeRow(id); });
                        return;
                    }
                    MemTable fresh;
                    LoadPage(fresh, *http, 0, table, fields, sort, 1, keyField + QLatin1Char('=') + QString::number(id));
                    onMain(self, [&](TFrm_SS_SaleQuery1 *w) { w->copyRow(fresh, id); });
                });
        } catch (...) {
        }
        onMain(self, [failures](TFrm_SS_SaleQuery1 *w) {
            if (!w->FDM_Master1.isOpen() || w->FDM_Master1.rowCount() == 0) {
                ++w->m_linesGeneration;
                w->FDM_Detail1.close();
            }
            w->ListLoaded = true;
            w->setListBusy(false, QString(), 1);
            ShowBatchFailures(w, failures);
            emit w->stateRunFinished(failures);
        });
    });
}

void TFrm_SS_SaleQuery1::EditClick()
{
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    const int id = currentId();
    const BillEditHost host = BillEditHostOf();
    if (id <= 0 || !host)
        return;
    if (host(this, id, Kind.moduleBillKind, false))
        ReloadRowStep(id);
}

void TFrm_SS_SaleQuery1::CopyClick()
{
    if (!Kind.canCopy || !FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    const int id = currentId();
    if (id <= 0)
        return;
    SessionSettings &s = Session();
    s.CopyBillMasterId = id;
    s.CopyBillDetailId = id;
    s.CopyBillType = BillType;
    if (Frm_Main)
        Frm_Main->OpenBillAndCopy(BillType);
    // A window that took the copy has taken the slots; a copy that reached none (declined,
    // refused) leaves nothing for a later document.
    ClearCopySlots();
}

void TFrm_SS_SaleQuery1::LogClick()
{
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    const int id = currentId();
    if (id > 0)
        ShowOperationLog(id, Kind.logFlag);
}

void TFrm_SS_SaleQuery1::PrintClick()
{
    const QString refusal = DocQueryRefusal(Kind, 5);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    const DocQueryPrinter printer = DocQueryPrinterOf();
    if (!printer)
        return;
    printer({this, SpeedButton19, cxGDBTV_M, &FDM_Master1, Kind.keyField, Kind.printStyleCondition});
}

void TFrm_SS_SaleQuery1::GridCfgClick(int which)
{
    const QString key = which == 0 ? MasterGridConfigKey : DetailGridConfigKey;
    if (!ShowGridColumnConfig(key, this))
        return;
    GridBuildMode = which == 0 ? 1 : 2;
    GridConfigStep();
}

// ---- registration ---------------------------------------------------------------------------

void RegisterDocQueryWindows()
{
    SetCommandWindow(QStringLiteral("B_S_RKCX"), [](QWidget *owner, const CommandDef &) {
        return new TFrm_SS_SaleQuery1(Session().SaleQueryKind == 1 ? StockOutQueryKind() : StockInQueryKind(), owner);
    });
    SetCommandWindow(QStringLiteral("B_S_CKCX"), [](QWidget *owner, const CommandDef &) {
        return new TFrm_SS_SaleQuery1(Session().SaleQueryKind == 1 ? StockOutQueryKind() : StockInQueryKind(), owner);
    });
    SetCommandWindow(QStringLiteral("B_S_DBCX"), [](QWidget *owner, const CommandDef &) { return new TFrm_SS_AllotQuery1(owner); });
}
