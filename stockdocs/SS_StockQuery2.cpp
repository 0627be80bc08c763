/*
 * Shows stock per warehouse in a paged grid whose condition joins a search, a category, a stock
 * filter and a warehouse. The constructor sets up the paged list and gives it callbacks that read
 * the radio buttons and the warehouse tree when they are called. The first show loads the
 * warehouses in a worker and starts the list; a click on a warehouse or a radio button then starts
 * a new filter. The worker touches the widgets through onMain alone. The free functions keep no
 * state and derive SQL text and cell looks from their arguments.
 */
#include "SS_StockQuery2.h"

#include "linegrid.h"

#include "basedata/Clt_GoodsSel1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

const QString kExportRefusal = QStringLiteral(
    "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->分仓库存中添加【导出】权限！");

PagedListSearchItem like(const char *caption, const char *field, const char *tail = "")
{
    // Both strings are captured by value, because the returned item outlives this call. For
    // by_zunit and the text 箱 it gives " a.by_zunit like '%箱%'", followed by the tail.
    const QString f = QLatin1String(field);
    const QString end = QLatin1String(tail);
    return {QString::fromUtf8(caption),
            [f, end](const QString &t) { return QStringLiteral(" a.") + f + QStringLiteral(" like '%") + t + QStringLiteral("%'") + end; }};
}

}  // namespace

QList<PagedListSearchItem> StockQuery2SearchItems()
{
    // Searches twelve columns at once. The outer bracket opened here is closed in the return
    // statement; it keeps the "or" chain together when other conditions are joined to it with
    // "and".
    PagedListSearchItem fuzzy{QString::fromUtf16(kSearchFuzzyText), [](const QString &t) {
                                  const QString p = QStringLiteral(" like '%") + t + QStringLiteral("%'");
                                  QString c = QStringLiteral(" (a.by_tablecode") + p + QStringLiteral(" or (a.by_name") + p
                                              + QStringLiteral(" or a.by_namecode") + p + QStringLiteral(")");
                                  for (const char *f : {"by_goodsmodal", "by_providerno", "by_texture_name", "by_parea_name",
                                                        "by_zunit", "by_brand_name", "by_color_name", "by_barcode",
                                                        "by_remark"})
                                      c += QStringLiteral(" or a.") + QLatin1String(f) + p;
                                  return c + QStringLiteral(")");
                              }};
    // Matches the name or the name code, bracketed for the same reason as the fuzzy search.
    PagedListSearchItem name{QStringLiteral("按产品名称查询"), [](const QString &t) {
                                 return QStringLiteral(" (a.by_name like '%") + t + QStringLiteral("%' or a.by_namecode like '%")
                                        + t + QStringLiteral("%')");
                             }};
    return {fuzzy,
            like("按产品编号查询", "by_tablecode"),
            name,
            like("按规格型号查询", "by_goodsmodal"),
            like("按原厂编号查询", "by_providerno"),
            like("按材质查询", "by_texture_name"),
            like("按产地查询", "by_parea_name"),
            like("按单位查询", "by_zunit"),
            like("按品牌查询", "by_brand_name"),
            like("按颜色查询", "by_color_name"),
            like("按条码查询", "by_barcode", " "),
            like("按备注查询", "by_remark", " ")};
}

// Each part starts with " and", so the result must follow an existing condition. State 1 with
// warehouse 7 gives " and a.stock<>0 and a.storeid=7"; state 0 with warehouse 0 gives an empty
// string.
QString StockQuery2ConditionTail(int stockState, int storeId)
{
    QString tail;
    // The test is "not zero", so a negative stock is listed here too.
    if (stockState == 1)
        tail += QStringLiteral(" and a.stock<>0");
    else if (stockState == 2)
        tail += QStringLiteral(" and a.stock=0");
    if (storeId != 0)
        tail += QStringLiteral(" and a.storeid=") + QString::number(storeId);
    return tail;
}

// Returns true when the cell gets a look of its own. A stock of "0" turns grey, a stock of "5"
// bold in cellColour1, a by_price field with "12" bold in cellColour2, and costprice with "12"
// bold red.
bool StockQuery2CellLook(const QString &field, const QString &value, int cellColour1, int cellColour2,
                         LineCellLook &look)
{
    const QString f = field.toLower();
    // Reset first, so a false result leaves the default look and nothing from an earlier cell.
    look = LineCellLook{};
    // Compares text, not numbers: "0.00" or an empty value does not count as zero and goes on to
    // the rules below.
    const bool zero = value == u"0";
    if (zero) {
        // The zero rule matches parts of names and so covers more fields than the rules below: a
        // field containing "rate" is grey at 0 but plain at 5.
        if (f.contains(u"stock") || f.contains(u"price") || f.contains(u"rate")) {
            look.text = QColor(128, 128, 128);
            return true;
        }
        return false;
    }
    if (f == u"stock") {
        look.text = QColor(ColourToRgb(cellColour1));
        look.bold = true;
        return true;
    }
    if (f.contains(u"by_price")) {
        look.text = QColor(ColourToRgb(cellColour2));
        look.bold = true;
        return true;
    }
    if (f == u"costprice") {
        look.text = QColor(255, 0, 0);
        look.bold = true;
        return true;
    }
    return false;
}

// The clients are shared pointers, because the warehouse worker and the AfterRead callback hold
// references of their own that do not depend on the window's members.
TFrm_SS_StockQuery2::TFrm_SS_StockQuery2(QWidget *parent)
    : QWidget(parent), NHP_Store(std::make_shared<HttpClient>()), NHP_File1(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_SS_StockQuery2"));
    setWindowTitle(QStringLiteral("分仓库存"));
    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setCheckBoxSelection(true);
    cxGDBTV_M->setFooterVisible(true);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    ApplyListGridLook(cxGDBTV_M);
    // The grid gets a pointer to a member table, which the destructor has to detach again.
    cxGDBTV_M->setDataTable(&FDM_Master1);
    SetGridCellLook(cxGDBTV_M, [](const QString &field, const QString &value, LineCellLook &look) {
        // The colours are read from the session on each call, so changed settings apply without
        // setting the callback again.
        const SessionSettings &s = Session();
        return StockQuery2CellLook(field, value, s.CellColour1, s.CellColour2, look);
    });

    // Created before the page is laid out, since the tabs, search controls, status bar and two
    // menu actions used below belong to it.
    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    List->TableName = QStringLiteral("v_aa_partstorelist a");
    List->Sort = QStringLiteral("partstoreid asc");
    List->FieldsFromColumns = true;
    // by_filename too: the thumbnails need it whatever columns are configured.
    List->BuildOptions.keyFields = QStringLiteral("partstoreid,goodsid,by_filename");
    List->BuildOptions.summaries = true;
    List->GridConfigKey = QStringLiteral("分仓库存主项");
    List->CategoryTable = QStringLiteral("aa_goodstype");
    List->CategoryKeyField = QStringLiteral("goodstypeid");
    List->SearchItems = StockQuery2SearchItems();
    List->TailBeforeLevelCode = true;
    // The callback uses radio buttons and a tree that are created further down, so it must not run
    // before the constructor has finished; the list is started in showEvent.
    List->ConditionTail = [this] {
        const int state = RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 1 : 2;
        return StockQuery2ConditionTail(state, SelectedStoreId());
    };
    // The callback captures the client instead of the window, so it needs no live window to load
    // thumbnails.
    const HttpClientPtr files = NHP_File1;
    List->AfterRead = [files](MemTable &rows, const QStringList &columns) {
        LoadGoodsThumbnails(rows, columns, *files, QStringLiteral("by_picfile"));
    };
    // A second pointer to the list's own category tree, renamed because the warehouse tree takes
    // the name TreeView1.
    TreeView2 = List->TreeView1;
    TreeView2->setObjectName(QStringLiteral("TreeView2"));

    // Warehouse tree, in front of the category tree.
    auto *storePage = new QWidget(List->TreeTabs);
    auto *storeLayout = new QVBoxLayout(storePage);
    storeLayout->setContentsMargins(0, 0, 0, 0);
    TreeView1 = new QTreeWidget(storePage);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setToolTip(QStringLiteral("单击右键更多操作......"));
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    storeLayout->addWidget(TreeView1);
    AID_Tree1 = new ActivityIndicator(TreeView1);
    AID_Tree1->setVisible(false);
    // The indicator lies on top of the tree outside any layout, so it is placed by hand.
    AID_Tree1->move(8, 8);
    List->TreeTabs->insertTab(0, storePage, QStringLiteral("仓库"));
    // Inserting a tab in front of the current one leaves the old page showing, so the warehouse
    // page has to be selected explicitly.
    List->TreeTabs->setCurrentIndex(0);
    TreePop1 = new QMenu(this);
    MenuItem13 = TreePop1->addAction(QStringLiteral("刷新"));
    TreePop1->addSeparator();
    MenuItem16 = TreePop1->addAction(QStringLiteral("展开"));
    MenuItem17 = TreePop1->addAction(QStringLiteral("收拢"));
    // For a scroll area the menu position is given in viewport coordinates, hence the mapping
    // through the viewport.
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { TreePop1->popup(TreeView1->viewport()->mapToGlobal(pos)); });
    connect(MenuItem13, &QAction::triggered, this, &TFrm_SS_StockQuery2::LoadStoreTreeStep);
    connect(MenuItem16, &QAction::triggered, TreeView1, &QTreeWidget::expandAll);
    connect(MenuItem17, &QAction::triggered, TreeView1, &QTreeWidget::collapseAll);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] {
        if (TreeView1->currentItem())
            newFilter();
    });

    // Stock filter.
    auto *radios = new QWidget(this);
    auto *radioLayout = new QHBoxLayout(radios);
    radioLayout->setContentsMargins(4, 2, 4, 2);
    RadioButton1 = new QRadioButton(QStringLiteral("全部"), radios);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("有库存"), radios);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3 = new QRadioButton(QStringLiteral("无库存"), radios);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    // The window opens with the products that have stock. This emits no clicked signal, so it
    // starts no query.
    RadioButton2->setChecked(true);
    for (QRadioButton *r : {RadioButton1, RadioButton2, RadioButton3}) {
        radioLayout->addWidget(r);
        // Uses clicked rather than toggled, which would fire twice per change: for the button
        // switched off and for the one switched on.
        connect(r, &QRadioButton::clicked, this, [this] { newFilter(); });
    }
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(List->TreeTabs, 1);
    leftLayout->addWidget(radios);

    // Search bar.
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    List->SearchCombo->setObjectName(QStringLiteral("ComboBox1"));
    List->SearchCombo->setMaxVisibleItems(13);
    List->SearchButton->setObjectName(QStringLiteral("SpeedButton3"));
    SpBtClose = new QToolButton(bar);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    SpBtClose->setText(QStringLiteral("退出"));
    barLayout->addWidget(new QLabel(QStringLiteral("字段名："), bar));
    barLayout->addWidget(List->SearchCombo);
    barLayout->addWidget(new QLabel(QStringLiteral("条件："), bar));
    barLayout->addWidget(List->SearchEdit, 1);
    barLayout->addWidget(List->SearchButton);
    barLayout->addStretch(1);
    barLayout->addWidget(SpBtClose);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);

    // Grid menu.
    AutoResfreshPop1 = new QMenu(this);
    // This action and N1 belong to the paged list and are merely placed in the menu, which is why
    // they are not connected here.
    N6 = List->RefreshAction;
    AutoResfreshPop1->addAction(N6);
    AutoResfreshPop1->addSeparator();
    N3 = AutoResfreshPop1->addAction(QStringLiteral("图文管理"));
    N3->setObjectName(QStringLiteral("N3"));
    AutoResfreshPop1->addSeparator();
    N8 = AutoResfreshPop1->addAction(QStringLiteral("导出数据"));
    N8->setObjectName(QStringLiteral("N8"));
    AutoResfreshPop1->addSeparator();
    N1 = List->GridConfigAction;
    AutoResfreshPop1->addAction(N1);
    AttachGridMenu(cxGDBTV_M, AutoResfreshPop1);
    connect(N3, &QAction::triggered, this, &TFrm_SS_StockQuery2::N3Click);
    connect(N8, &QAction::triggered, this, &TFrm_SS_StockQuery2::N8Click);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(bar);
    rightLayout->addWidget(cxGDBTV_M, 1);
    rightLayout->addWidget(List->StatusBar1);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 800});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    const SessionSettings &s = Session();
    // Without a known main window size the window keeps its default size.
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
}

TFrm_SS_StockQuery2::~TFrm_SS_StockQuery2()
{
    // The wait comes first, while the widgets and tables that a worker's result may touch still
    // exist.
    waitForWorkers(this, 30000);
    // The grid is a child widget and is deleted after this class's members, so it would otherwise
    // keep a pointer to the destroyed FDM_Master1.
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_SS_StockQuery2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window can be shown more than once; the loading is done on the first show.
    if (m_shown)
        return;
    m_shown = true;
    // The tree loads in the background, so the list starts with no warehouse selected and covers
    // all of them.
    LoadStoreTreeStep();
    List->Start();
}

void TFrm_SS_StockQuery2::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Enter in the field combo moves on to the search text instead of starting a search.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && List->SearchCombo->hasFocus()) {
        List->SearchEdit->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrm_SS_StockQuery2::newFilter()
{
    // An always-true condition replaces the last search, so a click on a warehouse or a stock
    // filter is not narrowed by old search text.
    List->SearchCondition = QStringLiteral("1=1");
    List->NewFilter();
}

int TFrm_SS_StockQuery2::SelectedStoreId() const
{
    const QTreeWidgetItem *item = TreeView1->currentItem();
    // An empty tree, no selection and the root all mean every warehouse. A reload clears the tree
    // and with it the selection, so the result is 0 again until a warehouse is picked.
    if (!item || item == TreeView1->topLevelItem(0))
        return 0;
    return item->data(0, Qt::UserRole).toInt();
}

void TFrm_SS_StockQuery2::LoadStoreTreeStep()
{
    // Stays set until the worker's last step clears it.
    m_storeLoading = true;
    SetActivityIndicator(AID_Tree1, true);
    // The worker holds the window weakly and the client strongly, so it does not rely on the
    // window outliving the request.
    QPointer<TFrm_SS_StockQuery2> self(this);
    const HttpClientPtr client = NHP_Store;
    startWorker(this, [self, client] {
        auto rows = std::make_shared<MemTable>();
        // The warehouses' nodes are made here, outside any tree: a long list of them would hold
        // the GUI thread. The tree takes them in one insertion.
        QList<QTreeWidgetItem *> nodes;
        try {
            LoadPage(*rows, *client, 0, QStringLiteral("aa_store"), QStringLiteral("storeid,name"),
                     QStringLiteral("name asc"), 1, QStringLiteral("useflag=0"));
            const MemTable &t = *rows;
            const int id = t.fieldIndex(u"storeid");
            const int name = t.fieldIndex(u"name");
            // If the table is not open or a column is missing, no nodes are made and the tree
            // shows its root alone.
            if (t.isOpen() && id >= 0 && name >= 0) {
                nodes.reserve(t.rowCount());
                for (int r = 0; r < t.rowCount(); ++r) {
                    auto *item = new QTreeWidgetItem(QStringList{t.text(r, name)});
                    item->setData(0, Qt::UserRole, int(t.toInt(r, id)));
                    nodes.append(item);
                }
            }
            // The lambda uses the worker's locals by reference, so it must have run or been
            // dropped by the time onMain returns.
            onMain(self, [&](TFrm_SS_StockQuery2 *w) {
                w->FDM_Store.swap(*rows);
                QTreeWidget *tree = w->TreeView1;
                // The old tree is cleared after the rows have arrived, so it stays in view during
                // the load and remains if the load fails.
                tree->clear();
                auto *root = new QTreeWidgetItem(tree, {QStringLiteral("全部")});
                root->setData(0, Qt::UserRole, 0);
                // The tree now owns the nodes. The exchange empties the worker's list, so the
                // clean-up below cannot delete them a second time.
                root->addChildren(std::exchange(nodes, {}));
                w->FDM_Store.close();
                // the nodes under it are the leaves: expanding them all would visit each of them
                root->setExpanded(true);
            });
        } catch (...) {
        }
        qDeleteAll(nodes);  // not taken: the window is gone
        // Runs after a failure too, since the exception was caught above. storeTreeLoaded
        // therefore means that loading has ended, not that it succeeded.
        onMain(self, [](TFrm_SS_StockQuery2 *w) {
            SetActivityIndicator(w->AID_Tree1, false);
            w->m_storeLoading = false;
            emit w->storeTreeLoaded();
        });
    });
}

void TFrm_SS_StockQuery2::N3Click()
{
    // The current grid row is translated to a table row before the table is read.
    const int row = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    const int goods = FDM_Master1.fieldIndex(u"goodsid");
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0 || goods < 0)
        return;
    // With no current row the first record is used; the checks above ensure that there is one.
    const int id = int(FDM_Master1.toInt(row >= 0 ? row : 0, goods));
    OpenPictureFiles(0, id, id);
}

void TFrm_SS_StockQuery2::N8Click()
{
    // The right is checked on the click, so the menu item stays visible and the user is told why
    // the export is refused.
    if (!HasRight(QStringLiteral("0103810"))) {
        ShowInfo(kExportRefusal);
        return;
    }
    ExportGridToFile(this, cxGDBTV_M);
}

void RegisterStockQuery2Window()
{
    // The request is ignored, so each window starts with the same filters.
    SetCommandWindow(QStringLiteral("B_S_FCKC"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_SS_StockQuery2(owner); });
}
