/*
 * Builds the product catalogue window: a searchable master grid fed by List, with three lower tabs
 * showing the current product's warehouses, customer prices and supplier prices. The free
 * functions supply its search conditions, tab queries, cell colours and bulk-update entries, and
 * the window class wires them into the list and its menu. A change of current row or tab leads to
 * LoadGoodsDetailTab, which reads on a worker and hands the rows back to the main thread.
 * ListLoaded holds such reads off while the list is read or a bulk run works, m_detailColumnsLeft
 * delays them until the lower columns exist, and m_tabSerial discards overtaken results.
 */
#include "AA_GoodsList.h"

#include "AA_PatchEdit1.h"
#include "Clt_GoodsSel1.h"
#include "listbulk.h"
#include "listframe.h"

#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"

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
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

const ListWindowDef kGoodsListDef{QStringLiteral("产品目录"), QStringLiteral("0100903"), QStringLiteral("0100904"),
                                  QStringLiteral("0100905"), QStringLiteral("0100910"), QStringLiteral("产品分类"),
                                  QStringLiteral("by_goodstype")};

// Text colour for zero values in all three cell look rules below.
const QColor kGrey(128, 128, 128);

// Session colours go through ColourToRgb before Qt gets them, so the look rules can pass the
// stored integer straight in.
QColor sessionColour(int bgr)
{
    return QColor::fromRgb(ColourToRgb(bgr));
}

}  // namespace

// Each entry pairs a caption with a function that turns the typed text into a condition fragment.
// The fragments start with a space and use the alias a, so they depend on the list's TableName
// ending in " a".
QList<PagedListSearchItem> GoodsSearchItems()
{
    // Returns a function that owns copies of the field and the tail, so it stays valid after this
    // call ends. For example, like("a.tablecode") applied to A1 gives " a.tablecode like '%A1%'".
    auto like = [](const char *field, const char *tail = "%'") {
        return [f = QString::fromLatin1(field), end = QString::fromLatin1(tail)](const QString &t) {
            return QStringLiteral(" ") + f + QStringLiteral(" like '%") + t + end;
        };
    };
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) {
             // The outer parentheses keep the whole chain of alternatives one unit; without them a
             // condition joined by "and" would bind to a single alternative only.
             return QStringLiteral(" (a.tablecode like '%") + t + QStringLiteral("%' or ") + QStringLiteral(" (a.name like '%")
                    + t + QStringLiteral("%' or a.namecode like '%") + t + QStringLiteral("%') or")
                    + QStringLiteral(" a.goodsmodal like '%") + t + QStringLiteral("%'  or")
                    + QStringLiteral(" a.providerno like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.texture_name like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.parea_name like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.by_zunit like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.brand_name like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.color_name like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.barcode like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.remark like '%") + t + QStringLiteral("%')");
         }},
        {QStringLiteral("按产品编号查询"), like("a.tablecode")},
        {QStringLiteral("按产品名称查询"),
         [](const QString &t) {
             // A name search also matches namecode, and the pair is bracketed for the same reason
             // as the fuzzy search.
             return QStringLiteral(" (a.name like '%") + t + QStringLiteral("%' or a.namecode like '%") + t
                    + QStringLiteral("%')");
         }},
        {QStringLiteral("按规格型号查询"), like("a.goodsmodal")},
        {QStringLiteral("按原厂编号查询"), like("a.providerno")},
        {QStringLiteral("按材质查询"), like("a.texture_name")},
        {QStringLiteral("按产地查询"), like("a.parea_name")},
        {QStringLiteral("按单位查询"), like("a.by_zunit")},
        {QStringLiteral("按品牌查询"), like("a.brand_name")},
        {QStringLiteral("按颜色查询"), like("a.color_name")},
        {QStringLiteral("按条码查询"), like("a.barcode", "%' ")},
        {QStringLiteral("按备注查询"), like("a.remark", "%' ")},
    };
}

QString GoodsStateCondition(int state)
{
    return StopStateCondition(state);
}

// The tab index follows the order in which the constructor adds the pages, not the Detail
// numbering: 0 is warehouses, 1 customer prices, anything else supplier prices. Both price tabs
// read the same view and differ by typeflag, so tab 1 for product 42 gives "typeflag=1 and
// goodsid=42".
GoodsTabRead GoodsDetailTabRead(int tab, int goodsId)
{
    const QString id = QString::number(goodsId);
    switch (tab) {
    case 0:
        return {QStringLiteral("v_aa_partstorelist a"), QStringLiteral("by_store asc"), QStringLiteral("goodsid=") + id};
    case 1:
        return {QStringLiteral("v_aa_goodsprice a"), QStringLiteral("by_companyno asc"),
                QStringLiteral("typeflag=1 and goodsid=") + id};
    default:
        return {QStringLiteral("v_aa_goodsprice a"), QStringLiteral("by_companyno asc"),
                QStringLiteral("typeflag=0 and goodsid=") + id};
    }
}

// Returns true when look was set; on false it is left as it came. Zero is recognised by the exact
// text "0", so a cell holding "0.00" is coloured as a value.
bool GoodsListCellLook(const QString &f, const QString &v, CellLook &look)
{
    const bool zero = v == QStringLiteral("0");
    const bool price = f.contains(QStringLiteral("price"));
    if (f == QStringLiteral("stock") && !zero) {
        look = TextLook(sessionColour(Session().CellColour1), true);
        return true;
    }
    // The cost price stands out in red while the other price fields share the session colour. A
    // costprice of "12.5" ends here, one of "0" falls through to the grey rule.
    if (price && !zero) {
        look = TextLook(f == QStringLiteral("costprice") ? QColor(255, 0, 0) : sessionColour(Session().CellColour2), true);
        return true;
    }
    // This test is wider than the ones above: a zero in any field whose name contains stock, price
    // or rate turns grey, whereas a non-zero value is coloured only for the exact field stock and
    // for prices.
    if (zero && (f.contains(QStringLiteral("stock")) || price || f.contains(QStringLiteral("rate")))) {
        look = TextLook(kGrey, false);
        return true;
    }
    return false;
}

// Unlike the master rule this one matches the exact field name, and it decides zero and non-zero
// alike, so every stock cell gets a look.
bool GoodsStoreCellLook(const QString &f, const QString &v, CellLook &look)
{
    if (f != QStringLiteral("stock"))
        return false;
    look = v == QStringLiteral("0") ? TextLook(kGrey, false) : TextLook(sessionColour(Session().CellColour1), true);
    return true;
}

// Serves both price tabs, which show the same view; only the field named exactly price is
// coloured.
bool GoodsPriceCellLook(const QString &f, const QString &v, CellLook &look)
{
    if (f != QStringLiteral("price"))
        return false;
    look = v == QStringLiteral("0") ? TextLook(kGrey, false) : TextLook(sessionColour(Session().CellColour2), true);
    return true;
}

// The order is the menu order, and the constructor picks the category action by position, so that
// entry has to stay second. Each item carries the kind number of the update and the field it
// concerns; entries with the caption "-" have neither an object name nor a field.
QList<GoodsPatchItem> GoodsPatchItems()
{
    return {
        {"N5", QStringLiteral("更新产品属性"), -14, QStringLiteral("goodsflag")},
        {"N20", QStringLiteral("更新产品类别"), kListCategoryPatch, QStringLiteral("goodstypeid")},
        {"", QStringLiteral("-"), 0, QString()},
        {"N4", QStringLiteral("更新产品材质"), 0, QStringLiteral("textureid")},
        {"N3", QStringLiteral("更新产品产地"), 1, QStringLiteral("pareaid")},
        {"N9", QStringLiteral("更新基础单位"), 2, QStringLiteral("z_unitid")},
        {"N16", QStringLiteral("更新辅助单位1"), 8, QStringLiteral("f_unit1id")},
        {"N22", QStringLiteral("更新辅助单位2"), 9, QStringLiteral("f_unit2id")},
        {"N23", QStringLiteral("更新产品品牌"), 3, QStringLiteral("brandid")},
        {"N14", QStringLiteral("更新产品颜色"), 4, QStringLiteral("colorid")},
        {"N11", QStringLiteral("更新包装方式"), 6, QStringLiteral("packingtypeid")},
        {"N12", QStringLiteral("更新批准文号"), 7, QStringLiteral("approvalnoid")},
        {"", QStringLiteral("-"), 0, QString()},
        {"N21", QStringLiteral("更新停用标志"), -10, QStringLiteral("useflag")},
    };
}

// True for the kinds that GoodsPatchItems gives to texture, origin, brand, colour, packing and
// approval number. The unit kinds 2, 8 and 9 and the negative kinds -14 and -10 yield false, as
// does a number not listed, so a new kind must be added here to count.
bool GoodsPatchByName(int kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

TFrm_AA_GoodsList::TFrm_AA_GoodsList(QWidget *parent)
    : TBaseDataList(parent, kGoodsListDef), NHP_File1(std::make_shared<HttpClient>()), NHP_InitPartStore(std::make_shared<HttpClient>()),
      NHP_Detail1(std::make_shared<HttpClient>()), NHP_Detail2(std::make_shared<HttpClient>()),
      NHP_Detail3(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_AA_GoodsList"));
    setWindowTitle(QStringLiteral("产品目录"));
    const SessionSettings &s = Session();
    // Width and height fall back separately, to 1044 and 511, when the session holds no positive
    // size.
    resize(s.MainClientWidth > 0 ? s.MainClientWidth : 1044, s.MainClientHeight > 0 ? s.MainClientHeight : 511);

    createList(GoodsListCellLook);
    List->TableName = QStringLiteral("v_aa_goodslist a");
    List->FieldsFromColumns = true;
    List->ReadBesideColumns = true;  // the configuration's fields, no ColumnsBuilt step
    List->Sort = QStringLiteral("goodsid asc");
    List->GridConfigKey = QStringLiteral("产品目录主项");
    List->CategoryTable = QStringLiteral("aa_goodstype");
    List->CategoryKeyField = QStringLiteral("goodstypeid");
    List->SearchItems = GoodsSearchItems();
    List->TailBeforeLevelCode = true;
    // The hook captures the shared client instead of the window, so a read still running when the
    // window goes away keeps a valid client.
    const HttpClientPtr files = NHP_File1;
    List->AfterRead = [files](MemTable &rows, const QStringList &columns) { LoadGoodsThumbnails(rows, columns, *files, QStringLiteral("picfile")); };
    // While the rows are being replaced, current-row changes must not start tab reads; ListRead
    // lifts the block before it asks for the first one.
    List->ReadStarting = [this] { ListLoaded = false; };
    List->ListRead = [this] {
        ListLoaded = true;
        if (FDM_Master1.rowCount() == 0)
            closeDetailTables();
        else
            LoadGoodsDetailTab();
    };
    // This is a reference into List, so the settings below take effect there. loadDetailColumns
    // later copies them, which gives the lower grids the same unit and product-kind texts.
    GridBuildOptions &o = List->BuildOptions;
    o.keyFields = QStringLiteral("goodsid");
    const QList<GridImageComboItem> units{{0, QStringLiteral("基本单位"), -1},
                                          {1, QStringLiteral("辅助单位1"), -1},
                                          {2, QStringLiteral("辅助单位2"), -1}};
    o.imageItems.insert(QStringLiteral("r_unitflag"), units);
    o.imageItems.insert(QStringLiteral("c_unitflag"), units);
    o.imageItems.insert(QStringLiteral("goodsflag"), {{0, QStringLiteral("成品"), -1}, {1, QStringLiteral("材料"), -1}});
    o.adjust = [](GridColumn &column, const MemTable &, int) {
        if (column.editor == GridEditorKind::ComboBox)
            column.editor = GridEditorKind::Text;  // a drop-down column of the list shows its text
    };

    Bulk = new TListBulkOps(List, QStringLiteral("aa_goods"), QStringLiteral("goodsid"));
    Bulk->RereadView = QStringLiteral("v_aa_goodslist");
    // A bulk run blocks tab reads in the same way as a list read. If the run leaves the list
    // empty, the tabs are emptied too, since they would otherwise show a product that is gone.
    Bulk->Running = [this](bool running) {
        ListLoaded = !running;
        if (!running && FDM_Master1.rowCount() == 0)
            closeDetailTables();
    };

    // Left: the tree with the stop buttons below it.
    QWidget *left = createStopPanel();

    // Top bar.
    QHBoxLayout *top = createTopBar(13);
    SpdOperator = AddListBarButton(this, top, "SpdOperator", QStringLiteral("图文管理"));
    addCloseButton(top);

    // Lower tabs.
    PageControl2 = new QTabWidget(this);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    // grid and aid are references to the window's pointer members, so the call fills them in. The
    // grid keeps a pointer to the table member, which is why the destructor has to detach it.
    auto lower = [this](GridView *&grid, MemTable &table, ActivityIndicator *&aid, const char *name,
                        const QString &caption, CellLookRule rule) {
        grid = new GridView(PageControl2);
        grid->setObjectName(QLatin1String(name));
        grid->setCheckBoxSelection(true);
        ApplyListGridLook(grid);
        grid->setDataTable(&table);
        SetGridCellLook(grid, std::move(rule));
        aid = new ActivityIndicator(grid);
        aid->setVisible(false);
        aid->move(8, 8);
        PageControl2->addTab(grid, caption);
    };
    // The order of these three calls fixes the tab indexes used by GoodsDetailTabRead and
    // LoadGoodsDetailTab: FDM_Detail3 is tab 0, FDM_Detail1 tab 1 and FDM_Detail2 tab 2. Moving a
    // line means changing both of those functions and the index test in ChangePartStore.
    lower(cxGDBTV_D3, FDM_Detail3, AID_Detail3, "cxGDBTV_D3", QStringLiteral("存放仓库"), GoodsStoreCellLook);
    lower(cxGDBTV_D1, FDM_Detail1, AID_Detail1, "cxGDBTV_D1", QStringLiteral("客户价格"), GoodsPriceCellLook);
    lower(cxGDBTV_D2, FDM_Detail2, AID_Detail2, "cxGDBTV_D2", QStringLiteral("厂商价格"), GoodsPriceCellLook);
    PageControl2->setCurrentIndex(0);

    // List menu.
    beginListMenu();
    QList<QAction *> patches;
    const QList<GoodsPatchItem> items = GoodsPatchItems();
    N2 = addPatchMenu(items, patches);
    // Position 1 is the category entry of GoodsPatchItems.
    N20 = patches[1];
    AutoResfreshPop1->addSeparator();
    N18 = AutoResfreshPop1->addAction(QStringLiteral("批量添加存放仓库"));
    N19 = AutoResfreshPop1->addAction(QStringLiteral("批量删除存放仓库"));
    endListMenu();

    auto *upper = new QWidget(this);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addLayout(top);
    upperLayout->addWidget(cxGDBTV_M, 1);
    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->addWidget(upper);
    vertical->addWidget(PageControl2);
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 1);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(vertical);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({195, 850});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter, 1);
    layout->addWidget(List->StatusBar1);

    connect(SpdOperator, &QToolButton::clicked, this, &TFrm_AA_GoodsList::SpdOperatorClick);
    // The argument selects the operation: 0 adds the chosen warehouse to the ticked products, 1
    // removes it.
    connect(N18, &QAction::triggered, this, [this] { ChangePartStore(0); });
    connect(N19, &QAction::triggered, this, [this] { ChangePartStore(1); });
    // Connected last, so adding pages and choosing the first tab above cannot start a read.
    connect(cxGDBTV_M, &GridView::currentRowChanged, this, [this] { LoadGoodsDetailTab(); });
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { LoadGoodsDetailTab(); });
}

// The table members are destroyed before the QWidget base deletes the child grids, so the grids
// must let go of them here or they would hold dangling pointers meanwhile.
TFrm_AA_GoodsList::~TFrm_AA_GoodsList()
{
    for (GridView *g : {cxGDBTV_M, cxGDBTV_D1, cxGDBTV_D2, cxGDBTV_D3})
        g->setDataTable(nullptr);
}

// The columns are requested before the list starts, because that call sets m_detailColumnsLeft to
// 3. A list that finishes first then only queues its tab read.
void TFrm_AA_GoodsList::firstShown()
{
    SelectedGoodsId = 0;
    loadDetailColumns();
    List->Start();
}

void TFrm_AA_GoodsList::resizeEvent(QResizeEvent *event)
{
    TBaseDataList::resizeEvent(event);
    EnsureMinSize(this);
}

void TFrm_AA_GoodsList::loadDetailColumns()
{
    QPointer<TFrm_AA_GoodsList> self(this);
    // The three column builds count as one pending read in m_tabReads, taken back when the last of
    // them is done.
    ++m_tabReads;
    GridBuildOptions options = List->BuildOptions;  // the list's column rules, without its key
    options.keyFields.clear();
    // The three configurations are read side by side with the list; a tab is read once all are
    // built: building a lower grid's columns closes its table, which would drop a tab read that
    // came first.
    m_detailColumnsLeft = 3;
    const struct {
        const char *name;
        int grid;
    } grids[] = {{"产品目录明细1", 1}, {"产品目录明细2", 2}, {"产品目录明细3", 3}};
    for (const auto &g : grids) {
        const QString name = QString::fromUtf8(g.name);
        const int grid = g.grid;
        startWorker(this, [self, options, name, grid] {
            HttpClient client;
            auto rows = std::make_shared<MemTable>();
            try {
                LoadGridConfig(*rows, client, name, true);
            } catch (...) {
                // A failed configuration read continues with a closed table instead of leaving the
                // worker. The countdown below must still happen for this grid, or no tab would
                // ever be read.
                rows->close();
            }
            onMain(self, [&](TFrm_AA_GoodsList *w) {
                GridView *view = grid == 1 ? w->cxGDBTV_D1 : grid == 2 ? w->cxGDBTV_D2 : w->cxGDBTV_D3;
                BuildGridColumns(view, *rows, options);
                // Runs once per grid on the main thread, in whatever order the workers finish: 3
                // becomes 2, then 1, and only the step to 0 goes on.
                if (--w->m_detailColumnsLeft > 0)
                    return;
                --w->m_tabReads;
                // Takes the queued flag and clears it in one step. However many calls were held
                // back, one read follows, for the row and tab that are current now.
                if (std::exchange(w->m_tabReadQueued, false))
                    w->LoadGoodsDetailTab();
            });
        });
    }
}

// Empties all three tabs, for use when no product is current. Raising the serials makes late
// results fail the comparison in LoadGoodsDetailTab.
void TFrm_AA_GoodsList::closeDetailTables()
{
    for (MemTable *t : {&FDM_Detail1, &FDM_Detail2, &FDM_Detail3}) {
        MemTable empty;
        t->swap(empty);
    }
    // reads still under way are dropped when they come
    for (int &serial : m_tabSerial)
        ++serial;
    // A dropped read no longer hides its indicator or turns painting back on, so both are done
    // here; otherwise a grid could stay frozen with its indicator showing.
    for (ActivityIndicator *aid : {AID_Detail1, AID_Detail2, AID_Detail3})
        SetActivityIndicator(aid, false);
    for (GridView *g : {cxGDBTV_D1, cxGDBTV_D2, cxGDBTV_D3}) {
        g->setUpdatesEnabled(true);
        ShowGridLoadOutcome(g, QString());
    }
}

// Reads the visible tab for the current product. It may be called at any time: it returns while
// the list is not ready, queues itself while columns are missing, and empties the tabs when there
// is no product.
void TFrm_AA_GoodsList::LoadGoodsDetailTab()
{
    if (!ListLoaded)
        return;
    if (m_detailColumnsLeft > 0) {
        m_tabReadQueued = true;
        return;
    }
    // The grid's current row is a display position; tableRow turns it into the row of FDM_Master1,
    // which can differ once the grid is sorted or filtered.
    const int row = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    const int key = FDM_Master1.fieldIndex(u"goodsid");
    // A missing row or a missing goodsid field gives 0, which the next test treats as no product.
    SelectedGoodsId = row >= 0 && key >= 0 ? FDM_Master1.toInt32(row, key) : 0;
    if (SelectedGoodsId <= 0) {
        closeDetailTables();
        return;
    }
    const int tab = PageControl2->currentIndex();
    GridView *grid = tab == 0 ? cxGDBTV_D3 : tab == 1 ? cxGDBTV_D1 : cxGDBTV_D2;
    ActivityIndicator *aid = tab == 0 ? AID_Detail3 : tab == 1 ? AID_Detail1 : AID_Detail2;
    const HttpClientPtr client = tab == 0 ? NHP_Detail3 : tab == 1 ? NHP_Detail1 : NHP_Detail2;
    const GoodsTabRead read = GoodsDetailTabRead(tab, SelectedGoodsId);
    // Each tab has its own serial, so a read of one tab does not cancel another's. If reads 5 and
    // 6 of a tab overlap, the serial stands at 6 and the result of 5 is ignored even when it
    // arrives last.
    const int serial = ++m_tabSerial[tab];
    ++m_tabReads;
    SetActivityIndicator(aid, true);
    // Painting stays off until the newest read of this tab is shown or closeDetailTables turns it
    // on again.
    grid->setUpdatesEnabled(false);
    QPointer<TFrm_AA_GoodsList> self(this);
    startWorker(this, [self, client, read, tab, serial] {
        auto rows = std::make_shared<MemTable>();
        PageInfo info;
        LoadPage(*rows, *client, 0, read.view, QStringLiteral("*"), read.sort, 1, read.condition, &info);
        onMain(self, [&](TFrm_AA_GoodsList *w) {
            // The members are looked up again from the live window, as the worker carries only the
            // tab index, the serial, the query and a shared client.
            MemTable &table = tab == 0 ? w->FDM_Detail3 : tab == 1 ? w->FDM_Detail1 : w->FDM_Detail2;
            GridView *view = tab == 0 ? w->cxGDBTV_D3 : tab == 1 ? w->cxGDBTV_D1 : w->cxGDBTV_D2;
            ActivityIndicator *indicator = tab == 0 ? w->AID_Detail3 : tab == 1 ? w->AID_Detail1 : w->AID_Detail2;
            // An outdated read is counted down too, and detailTabRead is emitted for it below, so
            // neither means that new rows are on show.
            --w->m_tabReads;
            if (serial == w->m_tabSerial[tab]) {
                // only the newest read of the tab is shown
                table.swap(*rows);
                ShowGridLoadOutcome(view, info);
                SetActivityIndicator(indicator, false);
                view->setUpdatesEnabled(true);
            }
            emit w->detailTabRead(tab);
        });
    });
}

// Brings the list in line after the editor closes. rowsBefore must be taken before it opens: with
// 50 rows before and 51 now, the record count rises by 1. A full refresh returns early because
// ListRead reloads the tab itself; otherwise a save rereads it, as prices or warehouses may have
// changed.
void TFrm_AA_GoodsList::afterEditor(const GoodsEditorResult &result, int rowsBefore)
{
    if (result.reloadList) {
        List->Refresh();
        return;
    }
    List->AdjustRecordCount(FDM_Master1.rowCount() - rowsBefore);  // the saved products were appended
    if (result.saved)
        LoadGoodsDetailTab();
}

// Opens the editor in mode 0 with the category selected in the tree as preset. It does nothing
// while the list is being read or a bulk run is active, since the editor works on the same grid.
void TFrm_AA_GoodsList::SpBtAddClick()
{
    if (!allowed(ListOperation::Add))
        return;
    const GoodsEditorOpener open = GoodsEditorOpenerOf();
    if (!open || List->isBusy() || Bulk->isRunning())
        return;
    const int before = FDM_Master1.rowCount();
    afterEditor(open(this, cxGDBTV_M, 0, List->SelectedCategoryId(), List->SelectedCategoryName()), before);
}

// Mode 1 edits the current row, so one must exist; no category preset is passed, only 0 and an
// empty name.
void TFrm_AA_GoodsList::SpBtEditClick()
{
    if (!allowed(ListOperation::Edit))
        return;
    const GoodsEditorOpener open = GoodsEditorOpenerOf();
    if (!open || FDM_Master1.rowCount() == 0 || cxGDBTV_M->currentRow() < 0 || List->isBusy() || Bulk->isRunning())
        return;
    const int before = FDM_Master1.rowCount();
    afterEditor(open(this, cxGDBTV_M, 1, 0, QString()), before);
}

void TFrm_AA_GoodsList::SpdOperatorClick()
{
    if (FDM_Master1.rowCount() == 0)
        return;
    const int row = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    const int key = FDM_Master1.fieldIndex(u"goodsid");
    if (row < 0 || key < 0)
        return;
    // Converted through tableRow above, so the id belongs to the product the user sees as current.
    const int id = FDM_Master1.toInt32(row, key);
    OpenPictureFiles(0, id, id);
}

// Asks for one warehouse and applies it to every ticked product; op is 0 to add and 1 to remove,
// which selects dialog kind 10 or 11.
void TFrm_AA_GoodsList::ChangePartStore(int op)
{
    if (!allowed(ListOperation::Edit))
        return;
    if (cxGDBTV_M->rowCount() == 0 || Bulk->isRunning() || List->isBusy())
        return;
    TFrm_AA_PatchEdit1 dialog(this);
    dialog.PatchKind = op == 0 ? 10 : 11;
    dialog.exec();
    // Both conditions are needed: a dialog closed without confirming and one confirmed without a
    // warehouse (value 0) each end here before anything is sent.
    if (dialog.PatchConfirmed != 1 || dialog.PatchValue == 0)
        return;
    const int storeId = dialog.PatchValue;
    const HttpClientPtr client = NHP_InitPartStore;
    QPointer<TFrm_AA_GoodsList> self(this);
    // One request is sent per ticked row, with the row's key as the product. The request lambda
    // holds the client and plain values only, so it does not depend on the window.
    Bulk->RunTicked(
        Session().WaitSaveText,
        [client, op, storeId](const BatchRow &row) { return PostInitPartStore(*client, op, row.key, storeId); },
        {}, BatchLineStyle{QStringLiteral("序号："), QStringLiteral("操作失败：")},
        [self](const QString &failures) {
            // The window may be gone when the run ends, hence the check of self. The reread
            // happens only if no row failed and the warehouse tab is in front; the price tabs do
            // not show this data, and switching to the warehouse tab reads it anyway.
            if (self && failures.isEmpty() && self->PageControl2->currentIndex() == 0)
                self->LoadGoodsDetailTab();
        });
}

// Has to run before the window can be opened under this name.
void RegisterGoodsList()
{
    RegisterListWindow<TFrm_AA_GoodsList>(QStringLiteral("B_B_GoodsList"));
}
