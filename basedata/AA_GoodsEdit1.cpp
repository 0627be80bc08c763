/*
 * Edits one product: a head panel, a page of properties and three detail tabs for customer prices,
 * supplier prices and stores, each over its own memory table. showRecord fills the boxes from
 * FDM_Edit1, while startDetailLoader reads the three tables on a worker and swaps them in on the
 * main thread. On saving, validateRecord posts open detail rows and checks the input, then
 * prepareSave turns boxes and tables into a request and returns the work that sends it. The
 * drop-downs share two lookup panels that are set up again each time one opens. OpenGoodsEditor
 * runs the whole thing modally and reports the outcome.
 */
#include "AA_GoodsEdit1.h"

#include "core/amounts.h"
#include "core/detailchangeencoder.h"
#include "core/gridlook.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/numberedit.h"
#include "platform/popupbox.h"
#include "platform/worker.h"
#include "shell/AA_BaseEdit1.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/gridkit.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <memory>

namespace {

const QString kCompanyFields = QStringLiteral("companyid,tablecode,name,linkman,phone,adr,disc,c_useprice,p_useprice");

// The position is the stored value: typedGoods saves the index as goodsflag and showRecord selects
// by it, so 成品 is 0 and 材料 is 1. Reordering the names would change the meaning of saved products.
QStringList goodsFlagNames()
{
    return {QStringLiteral("成品"), QStringLiteral("材料")};
}

// Serves both the receiving and the issuing unit box. The index is saved as r_unitflag and
// c_unitflag, so 0 is the basic unit and 1 and 2 are the auxiliary units; the order must stay.
QStringList unitFlagNames()
{
    return {QStringLiteral("基本单位"), QStringLiteral("辅助单位1"), QStringLiteral("辅助单位2")};
}

// No is the default button, so a hasty Enter keeps the data, and an answer other than Yes counts
// as no.
bool askDelete(QWidget *owner)
{
    return QMessageBox::question(owner, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定删除数据？")),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

GridColumn detailColumn(const char *field, const QString &caption, int width, GridEditorKind editor, int decimals,
                        const QString &format, bool readOnly)
{
    GridColumn c;
    c.fieldName = QLatin1String(field);
    c.caption = caption;
    c.width = width;
    c.editor = editor;
    c.decimals = decimals;
    c.displayFormat = format;
    c.readOnly = readOnly;
    return c;
}

}  // namespace

// The order of construction matters: the two lookup panels must exist before setupDetailGrid runs,
// because it stores their pointers in the popup columns. Each detail table has its own HTTP
// client.
TFrm_AA_GoodsEdit1::TFrm_AA_GoodsEdit1(QWidget *owner)
    : TPagedRecordEditor(owner), NHP_Detail1(std::make_shared<HttpClient>()), NHP_Detail2(std::make_shared<HttpClient>()),
      NHP_Detail3(std::make_shared<HttpClient>())
{
    setWindowTitle(QStringLiteral("产品资料"));
    // Saved without its id: saved all the same; the opener reads its list again.
    setOpenerReloadsList(true);
    connect(this, &TRecordEditor::listReloadNeeded, this, [this] { Saved = 1; });
    setSpec({QStringLiteral("goodsid"), QStringLiteral("v_aa_goodslist"), QStringLiteral("aa_goodstype"),
             QStringLiteral("goodstypeid"), QStringLiteral("产品目录主项"), QStringLiteral("0100903"),
             QStringLiteral("0100904"), false});

    // A popup box keeps the id of the chosen entry in its edit tag and the name in its text. The
    // text is read-only, so it changes through a lookup or the clearing double click. Clearing
    // must reset the tag too, or typedGoods would still save the old unit id behind an empty box.
    auto popup = [this](QWidget *parent) {
        auto *b = new PopupBox(parent);
        b->setReadOnly(true);
        b->setClearOnDoubleClick(true);
        b->setPlaceholderText(QStringLiteral("下拉选择或双击删除"));
        SetEditTag(b, 0);
        connect(b, &PopupBox::cleared, this, [b] { SetEditTag(b, 0); });
        return b;
    };
    auto numberBox = [](QWidget *parent, int kind) {
        auto *e = new NumberEdit(parent);
        ApplyNumberFormatToCurrencyEdit(kind, e);
        return e;
    };

    auto *root = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    root->addLayout(left, 1);

    QGridLayout *g1 = createHeadPanel(QStringLiteral("产品"), true);
    Box_Goodsflag = new QComboBox(GridPanel1);
    Label_Unit = FieldLabel(QStringLiteral("基本单位："), GridPanel1, true);
    Box_Unit = popup(GridPanel1);
    g1->addWidget(FieldLabel(QStringLiteral("产品属性："), GridPanel1, true), 1, 2);
    g1->addWidget(Box_Goodsflag, 1, 3);
    g1->addWidget(Label_Unit, 2, 0);
    g1->addWidget(Box_Unit, 2, 1);
    left->addWidget(GridPanel1);

    QGridLayout *g2 = createInfoPage();
    Box_FUnit1 = popup(GridPanel2);
    Edit15 = numberBox(GridPanel2, NumberKindRatio);
    Box_FUnit2 = popup(GridPanel2);
    Edit22 = numberBox(GridPanel2, NumberKindRatio);
    Edit4 = TextBox(GridPanel2, 100);
    Edit5 = TextBox(GridPanel2, 50);
    createCategoryBox(GridPanel2);
    Box_Texture = popup(GridPanel2);
    Box_Parea = popup(GridPanel2);
    Box_Brand = popup(GridPanel2);
    Box_Color = popup(GridPanel2);
    Box_Packingtype = popup(GridPanel2);
    Box_Approvalno = popup(GridPanel2);
    Edit6 = TextBox(GridPanel2, 50);
    // The price boxes are not numbered in price order: price 1 to 6 are Edit10, Edit8, Edit9,
    // Edit11, Edit12 and Edit13. typedGoods, writeBack and showRecord repeat this order in their
    // arrays, so a change here has to be made in all three.
    Edit10 = numberBox(GridPanel2, NumberKindPrice);
    Edit8 = numberBox(GridPanel2, NumberKindPrice);
    Edit9 = numberBox(GridPanel2, NumberKindPrice);
    Edit11 = numberBox(GridPanel2, NumberKindPrice);
    Edit12 = numberBox(GridPanel2, NumberKindPrice);
    Edit13 = numberBox(GridPanel2, NumberKindPrice);
    Edit14 = numberBox(GridPanel2, NumberKindPrice);
    Edit14->setStyleSheet(QStringLiteral("QLineEdit { color: red; font-weight: bold; }"));
    Edit7 = TextBox(GridPanel2, 50);
    Box_R_UnitFlag = new QComboBox(GridPanel2);
    Box_C_UnitFlag = new QComboBox(GridPanel2);
    Edit16 = TextBox(GridPanel2, 50);
    Edit17 = TextBox(GridPanel2, 50);
    Edit18 = TextBox(GridPanel2, 50);
    Edit19 = TextBox(GridPanel2, 50);
    Edit20 = TextBox(GridPanel2, 50);
    Edit21 = TextBox(GridPanel2, 50);
    Memo1 = RemarkBox(GridPanel2, 500, 54);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QList<QPair<QString, QWidget *>> cells = {
        {QStringLiteral("辅助单位1："), Box_FUnit1},   {QStringLiteral("换算比率1："), Edit15},
        {QStringLiteral("辅助单位2："), Box_FUnit2},   {QStringLiteral("换算比率2："), Edit22},
        {QStringLiteral("规格型号："), Edit4},         {QStringLiteral("原厂编号："), Edit5},
        {QStringLiteral("类别："), Box_Goodstype},     {QStringLiteral("材质："), Box_Texture},
        {QStringLiteral("产地："), Box_Parea},         {QStringLiteral("品牌："), Box_Brand},
        {QStringLiteral("颜色："), Box_Color},         {QStringLiteral("包装方式："), Box_Packingtype},
        {QStringLiteral("批准文号："), Box_Approvalno}, {QStringLiteral("保质期："), Edit6},
        {QStringLiteral("单价1："), Edit10},           {QStringLiteral("单价2："), Edit8},
        {QStringLiteral("单价3："), Edit9},            {QStringLiteral("单价4："), Edit11},
        {QStringLiteral("单价5："), Edit12},           {QStringLiteral("单价6："), Edit13},
        {QStringLiteral("成本价："), Edit14},          {QStringLiteral("条码："), Edit7},
        {QStringLiteral("入库单位："), Box_R_UnitFlag}, {QStringLiteral("出库单位："), Box_C_UnitFlag},
        {QStringLiteral("自定义1："), Edit16},         {QStringLiteral("自定义2："), Edit17},
        {QStringLiteral("自定义3："), Edit18},         {QStringLiteral("自定义4："), Edit19},
        {QStringLiteral("自定义5："), Edit20},         {QStringLiteral("自定义6："), Edit21},
    };
    LayCells(g2, GridPanel2, cells, 3, Memo1);

    // The detail tabs.
    createOneQueryPanel();
    // The lookup panels stay hidden as plain children; they are shown as the drop-down part of
    // whichever box or cell editor opens them.
    PL_OneQuery->hide();
    PL_TwoQuery = new QWidget(this);
    PL_TwoQuery->resize(600, 260);
    PL_TwoQuery->hide();
    (new QVBoxLayout(PL_TwoQuery))->addWidget(Frm_AA_TwoQuery1 = new TFrm_AA_TwoQuery(PL_TwoQuery));
    PL_TwoQuery->layout()->setContentsMargins(0, 0, 0, 0);

    const QStringList tabNames = {QStringLiteral("客户价格"), QStringLiteral("厂商价格"), QStringLiteral("存放仓库")};
    QWidget *pages[3] = {};
    // The loop number is the tab number used throughout this class: 0 customer prices, 1 supplier
    // prices, 2 stores. detail() and detailGrid() translate it into table and grid.
    for (int tab = 0; tab < 3; ++tab) {
        pages[tab] = new QWidget;
        auto *lay = new QVBoxLayout(pages[tab]);
        auto *grid = new GridView(pages[tab]);
        grid->setObjectName(QStringLiteral("cxGDBTV_D") + QString::number(tab + 1));
        lay->addWidget(grid, 1);
        auto *buttons = new QHBoxLayout;
        auto *add = new QPushButton(QStringLiteral("添加(&A)"), pages[tab]);
        auto *del = new QPushButton(QStringLiteral("删除(&D)"), pages[tab]);
        // Automatic default buttons would let Enter press add or delete in the dialog, while here
        // Enter moves through the boxes and cells.
        add->setAutoDefault(false);
        del->setAutoDefault(false);
        // 保存退出(&A) keeps Alt+A; inside a tab's grid the key adds a row (eventFilter).
        add->setShortcut(QKeySequence());
        buttons->addStretch(1);
        buttons->addWidget(add);
        buttons->addWidget(del);
        lay->addLayout(buttons);
        connect(add, &QPushButton::clicked, this, [this, tab] { AddDetailRow(tab); });
        connect(del, &QPushButton::clicked, this, [this, tab] { DeleteDetailRow(tab); });
        if (tab == 0) {
            cxGDBTV_D1 = grid;
            BtnAdd1 = add;
            BtnDel1 = del;
        } else if (tab == 1) {
            cxGDBTV_D2 = grid;
            BtnAdd2 = add;
            BtnDel2 = del;
        } else {
            cxGDBTV_D3 = grid;
            BtnAdd3 = add;
            BtnDel3 = del;
        }
        setupDetailGrid(grid, &detail(tab), tab);
    }
    // The store page goes in before the two price pages, so the position of a page in PageControl1
    // differs from its tab number. Do not pass a page index to AddDetailRow, DeleteDetailRow or
    // detail().
    PageControl1->addTab(pages[2], tabNames[2]);
    PageControl1->addTab(pages[0], tabNames[0]);
    PageControl1->addTab(pages[1], tabNames[1]);
    left->addWidget(PageControl1, 1);

    auto *status = new QHBoxLayout;
    createStopAndLog();
    AID_Price = new ActivityIndicator(this);
    AID_Price->hide();
    for (ActivityIndicator *a : {AID_Tree, AID_Label, AID_Price})
        a->setFixedSize(20, 20);
    status->addWidget(CheckBox1);
    status->addStretch(1);
    status->addWidget(LB_UpdateLog);
    status->addWidget(AID_Tree);
    status->addWidget(AID_Label);
    status->addWidget(AID_Price);
    left->addLayout(status);

    auto *right = new QVBoxLayout;
    right->addSpacing(20);
    right->addWidget(BitBtn1);
    right->addWidget(BitBtn2);
    right->addWidget(BitBtn3);
    right->addStretch(1);
    root->addLayout(right);

    // The drop-down boxes: the one-column lookup over their dictionary lists.
    const QList<std::tuple<PopupBox *, const char *, const char *>> lookups = {
        {Box_Unit, "aa_unit", "unitid"},         {Box_FUnit1, "aa_unit", "unitid"},
        {Box_FUnit2, "aa_unit", "unitid"},       {Box_Texture, "aa_texture", "textureid"},
        {Box_Parea, "aa_parea", "pareaid"},      {Box_Brand, "aa_brand", "brandid"},
        {Box_Color, "aa_color", "colorid"},      {Box_Packingtype, "aa_packingtype", "packingtypeid"},
        {Box_Approvalno, "aa_approvalno", "approvalnoid"},
    };
    // The nine boxes share one lookup frame. Just before a box drops down, its popupInit points
    // the frame at that box and its table, so the frame serves the box opened last.
    for (const auto &[box, table, key] : lookups) {
        box->setPanel(PL_OneQuery);
        const QString t = QLatin1String(table), k = QLatin1String(key);
        PopupBox *b = box;
        box->setPopupInit([this, b, t, k](PopupBox *) {
            Frm_AA_OneQuery1->ShowLookup({.dropPanel = PL_OneQuery, .targetEdit = b, .table = t, .key = k,
                .fields = QStringLiteral("*")});
        });
        connect(box, &PopupBox::popupShown, this, [this] { Frm_AA_OneQuery1->Edit1->setFocus(); });
        // The frame's signal reaches each of the nine boxes; the visibility test leaves the
        // closing to the one that is open.
        connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, box, [box] {
            if (box->isPopupVisible())
                box->closePopup();
        });
    }
    // Cell editors are created on demand, so there is no fixed pointer to connect to; the open
    // ones are looked up among the grid's children when the lookup closes. The two-column frame
    // serves both price grids, the one-column frame below serves the store grid.
    connect(Frm_AA_TwoQuery1, &TLookupFrame::dropDownClosed, this, [this] {
        for (GridView *g : {cxGDBTV_D1, cxGDBTV_D2})
            for (GridPopupEdit *e : g->findChildren<GridPopupEdit *>())
                e->closePopup();
    });
    connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, this, [this] {
        for (GridPopupEdit *e : cxGDBTV_D3->findChildren<GridPopupEdit *>())
            e->closePopup();
    });

    setEnterChain({Edit1,      Edit2,     Edit3,     Box_Goodsflag, Box_Unit,       Box_FUnit1,      Edit15,
                   Box_FUnit2, Edit22,    Edit4,     Edit5,         Box_Goodstype,  Box_Texture,     Box_Parea,
                   Box_Brand,  Box_Color, Box_Packingtype, Box_Approvalno, Edit6,   Edit10,          Edit8,
                   Edit9,      Edit11,    Edit12,    Edit13,        Edit14,         Edit7,           Box_R_UnitFlag,
                   Box_C_UnitFlag, Edit16, Edit17,   Edit18,        Edit19,         Edit20,          Edit21});
    setEnterChainEndsOnButtons(true);
    setNameBoxes(Edit1, Edit2);
    setAfterCategory(Box_Texture);
    setCaptionPanels({GridPanel1, GridPanel2});
    setFixedSize(844, 560);
}

TFrm_AA_GoodsEdit1::~TFrm_AA_GoodsEdit1()
{
    // The grids are child widgets and are destroyed after the members of this class, so they must
    // give up the detail tables first. Otherwise they would point at tables that are already gone.
    for (GridView *g : {cxGDBTV_D1, cxGDBTV_D2, cxGDBTV_D3})
        g->setDataTable(nullptr);
}

// Any tab number other than 0 and 1 gives the store table; detailGrid follows the same rule, so
// table and grid always belong together.
MemTable &TFrm_AA_GoodsEdit1::detail(int tab)
{
    return tab == 0 ? FDM_Detail1 : tab == 1 ? FDM_Detail2 : FDM_Detail3;
}

GridView *TFrm_AA_GoodsEdit1::detailGrid(int tab)
{
    return tab == 0 ? cxGDBTV_D1 : tab == 1 ? cxGDBTV_D2 : cxGDBTV_D3;
}

// Gives a grid the columns of its tab, binds it to its table and hooks up the keyboard handling.
// Tabs 0 and 1 share a layout of company, price and remark; tab 2 lists stores with their stock
// limits and stock.
void TFrm_AA_GoodsEdit1::setupDetailGrid(GridView *grid, MemTable *table, int tab)
{
    ApplySharedGridStyles(grid);
    ShowRowNumbers(grid, 35);
    // Without sorting an appended row stays at the bottom, where gridEnter expects to continue
    // after the last row.
    grid->setSortingEnabled(false);
    grid->setColumnMovingEnabled(false);
    grid->setEditable(true);
    if (tab < 2) {
        GridColumn company = detailColumn("by_companyname", tab == 0 ? QStringLiteral("客户名称") : QStringLiteral("厂商名称"),
                                          260, GridEditorKind::Popup, -1, QString(), false);
        company.popupPanel = PL_TwoQuery;
        // Customers and suppliers come from the same table aa_company, told apart by c_flag and
        // p_flag. A company with both flags set can be chosen on both tabs.
        const QString condition = tab == 0 ? QStringLiteral("c_flag=1") : QStringLiteral("p_flag=1");
        company.popupInit = [this, grid, table, condition](GridPopupEdit *e) {
            Frm_AA_TwoQuery1->ShowLookup({.hostDataSet = table, .hostGrid = grid, .hostView = grid,
                .displayField = QStringLiteral("by_companyname"), .dropPanel = PL_TwoQuery, .targetEdit = e,
                .table = QStringLiteral("aa_company"), .key = QStringLiteral("companyid"), .fields = kCompanyFields,
                .condition = condition});
            // The zero timer puts off the focus until control is back in the event loop, when the
            // drop-down has had its chance to appear and take the focus itself.
            QTimer::singleShot(0, Frm_AA_TwoQuery1, [f = Frm_AA_TwoQuery1] { f->Edit1->setFocus(); });
        };
        grid->addColumn(company);
        grid->addColumn(detailColumn("price", QStringLiteral("单价"), 90, GridEditorKind::Currency, 10,
                                     QStringLiteral("#.##########"), false));
        grid->addColumn(detailColumn("remark", QStringLiteral("备注"), 300, GridEditorKind::Text, -1, QString(), false));
    } else {
        GridColumn store =
            detailColumn("by_store", QStringLiteral("仓库名称"), 190, GridEditorKind::Popup, -1, QString(), false);
        store.popupPanel = PL_OneQuery;
        store.popupInit = [this, grid, table](GridPopupEdit *e) {
            Frm_AA_OneQuery1->ShowLookup({.hostDataSet = table, .hostGrid = grid, .hostView = grid,
                .displayField = QStringLiteral("by_store"), .dropPanel = PL_OneQuery, .targetEdit = e,
                .table = QStringLiteral("aa_store"), .key = QStringLiteral("storeid"), .fields = QStringLiteral("*")});
            QTimer::singleShot(0, Frm_AA_OneQuery1, [f = Frm_AA_OneQuery1] { f->Edit1->setFocus(); });
        };
        grid->addColumn(store);
        const QString f4 = QStringLiteral("#.####");
        grid->addColumn(detailColumn("maxstock", QStringLiteral("最大库存"), 80, GridEditorKind::Currency, 4, f4, false));
        grid->addColumn(detailColumn("minstock", QStringLiteral("最小库存"), 80, GridEditorKind::Currency, 4, f4, false));
        // The three stock columns are read-only, so they can be seen but not typed into, and
        // gridEnter steps over them.
        grid->addColumn(detailColumn("stock", QStringLiteral("基本库存"), 100, GridEditorKind::Currency, 4, f4, true));
        grid->addColumn(detailColumn("by_fstock1", QStringLiteral("辅助库存1"), 100, GridEditorKind::Currency, 4, f4, true));
        grid->addColumn(detailColumn("by_fstock2", QStringLiteral("辅助库存2"), 100, GridEditorKind::Currency, 4, f4, true));
    }
    grid->setDataTable(table);
    grid->tableView()->installEventFilter(this);
    // Enter that closes a cell editor moves on as well; Esc on a row just added and still
    // untouched takes the row away again.
    connect(grid->tableView()->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this, grid, tab](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                // Both reactions wait for the event loop, so the view can finish closing the
                // editor first. Moving the current cell or deleting the row from inside this
                // signal would change the grid while it is still dealing with that editor.
                if (hint == QAbstractItemDelegate::SubmitModelCache)
                    QTimer::singleShot(0, this, [this, grid] { gridEnter(grid); });
                else if (hint == QAbstractItemDelegate::RevertModelCache)
                    QTimer::singleShot(0, this, [this, tab] { dropUntouchedRow(tab); });
            });
    // The cell editors get the grid's keys too.
    connect(qApp, &QApplication::focusChanged, grid, [this, grid](QWidget *, QWidget *now) {
        // An editor exists only while its cell is being edited, so the event filter is installed
        // when the editor gets the focus. Qt does not stack the same filter twice on an object, so
        // a repeated focus does no harm.
        if (now && grid->tableView()->viewport()->isAncestorOf(now))
            now->installEventFilter(this);
    });
}

// Takes back a row that AddDetailRow created and the user left with Esc. Only the last row
// qualifies, and only when the table is in Browse state and the row has no key, no name, no number
// other than 0 and no remark. A new row with price 0 and no company goes away; with price 5 it
// stays.
void TFrm_AA_GoodsEdit1::dropUntouchedRow(int tab)
{
    MemTable &t = detail(tab);
    GridView *grid = detailGrid(tab);
    const int row = grid->tableRow(grid->currentRow());
    if (!t.isOpen() || row < 0 || row != t.rowCount() - 1 || t.state() != MemTable::State::Browse)
        return;
    const int key = t.fieldIndex(tab < 2 ? u"companyid" : u"storeid");
    const int name = t.fieldIndex(tab < 2 ? u"by_companyname" : u"by_store");
    if ((key >= 0 && t.toInt(row, key) != 0) || (name >= 0 && !t.text(row, name).isEmpty()))
        return;
    // The list covers the number fields of both layouts; a field the table does not have gives a
    // negative index and is skipped.
    for (const char16_t *f : {u"price", u"maxstock", u"minstock", u"stock", u"by_fstock1", u"by_fstock2"}) {
        const int i = t.fieldIndex(f);
        if (i >= 0 && t.toDouble(row, i) != 0)
            return;
    }
    const int remark = t.fieldIndex(u"remark");
    if (remark >= 0 && !t.text(row, remark).isEmpty())
        return;
    // deleteCurrent works on the table's own cursor, which need not be on the row selected in the
    // grid, so the cursor is set first.
    t.setCurrentRow(row);
    t.deleteCurrent();
}

// Moves on one step: to the next editable column, after the last one to the first editable column
// of the next row, and after the last row to a new row. On the store tab with three rows, Enter on
// 最小库存 in row 2 goes to 仓库名称 in row 3, and from row 3 it adds a row. The result is true on every
// path, so the key counts as handled.
bool TFrm_AA_GoodsEdit1::gridEnter(GridView *grid)
{
    QTableView *view = grid->tableView();
    const QList<int> visible = grid->visibleColumns();
    QList<int> editable;
    for (int c : visible)
        if (!grid->column(c).readOnly)
            editable << c;
    if (editable.isEmpty())
        return true;
    const int row = grid->currentRow();
    const QModelIndex cur = view->currentIndex();
    // The position is -1 when there is no current cell or it is in a read-only column; the step
    // then goes straight to the next row. With no current row (-1) the next row is row 0, and in
    // an empty grid a row is added.
    const qsizetype at = editable.indexOf(cur.isValid() ? cur.column() : -1);
    if (row >= 0 && at >= 0 && at + 1 < editable.size()) {
        grid->setCurrentCell(row, editable[at + 1]);
    } else if (row + 1 < grid->rowCount()) {
        grid->setCurrentCell(row + 1, editable.first());
    } else {
        const int tab = grid == cxGDBTV_D1 ? 0 : grid == cxGDBTV_D2 ? 1 : 2;
        AddDetailRow(tab);
    }
    return true;
}

// Handles Alt+A and Enter for the detail grids, both for the table views and for the cell editors
// that received this filter. Other keys and events go on to the base editor.
bool TFrm_AA_GoodsEdit1::eventFilter(QObject *watched, QEvent *event)
{
    const bool keyPress = event->type() == QEvent::KeyPress;
    if (keyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        GridView *grids[3] = {cxGDBTV_D1, cxGDBTV_D2, cxGDBTV_D3};
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::AltModifier) {
            for (int tab = 0; tab < 3; ++tab) {
                auto *w = qobject_cast<QWidget *>(watched);
                // Both a table view and an open cell editor lie inside their grid, so this one
                // test finds the tab the key belongs to.
                if (!grids[tab] || !w || !grids[tab]->isAncestorOf(w))
                    continue;
                event->accept();  // a shortcut override taken: the key comes as a key press
                if (keyPress)
                    AddDetailRow(tab);
                return true;
            }
        }
        // Enter in an open cell editor moves on when the editor has closed (closeEditor above).
        if (keyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers() == Qt::NoModifier) {
            for (GridView *g : grids) {
                // The grid moves on directly only when the focus is not inside its viewport, that
                // is, when no cell editor has it. Otherwise one Enter would be answered twice,
                // here and by closeEditor.
                if (g && watched == g->tableView() && !g->tableView()->viewport()->isAncestorOf(QApplication::focusWidget())
                    && gridEnter(g))
                    return true;
            }
        }
    }
    return TRecordEditor::eventFilter(watched, event);
}

// Collects the boxes into one input, used both for the check and for the request. Units are taken
// by the id in the edit tag, while texture, origin, brand, colour, packing and approval number are
// taken by their text alone.
GoodsInput TFrm_AA_GoodsEdit1::typedGoods() const
{
    GoodsInput in;
    in.name = Edit1->text();
    in.namecode = Edit2->text();
    in.tablecode = Edit3->text();
    // A combo box without a selection has index -1, which is sent as 0, the first entry.
    in.goodsflag = qMax(0, Box_Goodsflag->currentIndex());
    in.z_unitid = EditTag(Box_Unit);
    in.z_unitname = Box_Unit->text();
    in.f_unit1id = EditTag(Box_FUnit1);
    in.f_unit1rate = Edit15->value();
    in.f_unit2id = EditTag(Box_FUnit2);
    in.f_unit2rate = Edit22->value();
    in.goodsmodal = Edit4->text();
    in.providerno = Edit5->text();
    in.goodstypeid = categoryId();
    in.texture_name = Box_Texture->text();
    in.parea_name = Box_Parea->text();
    in.brand_name = Box_Brand->text();
    in.color_name = Box_Color->text();
    in.packingtype_name = Box_Packingtype->text();
    in.approvalno_name = Box_Approvalno->text();
    in.pdays = Edit6->text();
    const NumberEdit *prices[6] = {Edit10, Edit8, Edit9, Edit11, Edit12, Edit13};
    for (int i = 0; i < 6; ++i)
        in.price[i] = prices[i]->value();
    in.costprice = Edit14->value();
    in.barcode = Edit7->text();
    in.r_unitflag = qMax(0, Box_R_UnitFlag->currentIndex());
    in.c_unitflag = qMax(0, Box_C_UnitFlag->currentIndex());
    const QLineEdit *user[6] = {Edit16, Edit17, Edit18, Edit19, Edit20, Edit21};
    for (int i = 0; i < 6; ++i)
        in.suserdef[i] = user[i]->text();
    in.remark = Memo1->toPlainText();
    in.useflag = CheckBox1->isChecked();
    return in;
}

// Puts values that CheckGoods has normalised back into the number boxes. This is needed for more
// than display: prepareSave reads the boxes again through typedGoods, so a corrected value left
// only in the input would be lost. Boxes that already hold the value are not touched.
void TFrm_AA_GoodsEdit1::writeBack(const GoodsInput &in)
{
    NumberEdit *prices[6] = {Edit10, Edit8, Edit9, Edit11, Edit12, Edit13};
    for (int i = 0; i < 6; ++i)
        if (prices[i]->value() != in.price[i])
            prices[i]->setValue(in.price[i]);
    if (Edit14->value() != in.costprice)
        Edit14->setValue(in.costprice);
    if (Edit15->value() != in.f_unit1rate)
        Edit15->setValue(in.f_unit1rate);
    if (Edit22->value() != in.f_unit2rate)
        Edit22->setValue(in.f_unit2rate);
}

// Fills the boxes either with the start values of a new product or from the current row of
// FDM_Edit1. The combo lists are refilled first, because the index set afterwards needs its
// entries to be there.
void TFrm_AA_GoodsEdit1::showRecord(bool existing)
{
    Box_Goodsflag->clear();
    Box_Goodsflag->addItems(goodsFlagNames());
    Box_R_UnitFlag->clear();
    Box_R_UnitFlag->addItems(unitFlagNames());
    Box_C_UnitFlag->clear();
    Box_C_UnitFlag->addItems(unitFlagNames());
    PopupBox *names[6] = {Box_Texture, Box_Parea, Box_Brand, Box_Color, Box_Packingtype, Box_Approvalno};
    NumberEdit *prices[6] = {Edit10, Edit8, Edit9, Edit11, Edit12, Edit13};
    QLineEdit *user[6] = {Edit16, Edit17, Edit18, Edit19, Edit20, Edit21};
    auto setBox = [](PopupBox *box, int id, const QString &text) {
        SetEditTag(box, id);
        box->setText(text);
    };
    if (!existing) {
        Edit1->setText(PresetName);
        // The preset name is used up by the first new record, so a further new product in the same
        // window starts with an empty name. The preset category is not cleared and applies again.
        PresetName.clear();
        for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7})
            e->clear();
        for (QLineEdit *e : user)
            e->clear();
        const SessionSettings &s = Session();
        setBox(Box_Unit, s.DefaultUnitId, s.DefaultUnitName);
        setBox(Box_FUnit1, 0, QString());
        setBox(Box_FUnit2, 0, QString());
        // Both conversion ratios start at 1, unlike the prices, which start at 0.
        Edit15->setValue(1);
        Edit22->setValue(1);
        setCategory(PresetTypeId, PresetTypeName);
        for (PopupBox *b : names)
            setBox(b, 0, QString());
        for (NumberEdit *e : prices)
            e->setValue(0);
        Edit14->setValue(0);
        Box_Goodsflag->setCurrentIndex(0);
        Box_R_UnitFlag->setCurrentIndex(0);
        Box_C_UnitFlag->setCurrentIndex(0);
        clearStoredTail();
        return;
    }
    // With no record read, the boxes keep what they show.
    if (!FDM_Edit1.isOpen() || FDM_Edit1.rowCount() == 0)
        return;
    const RowCells cells = RowCells::Current(FDM_Edit1);
    // A stored number outside the list selects nothing instead of a wrong entry: with two names, 1
    // selects the second and 2 gives -1.
    auto position = [](QComboBox *box, int at) { box->setCurrentIndex(at >= 0 && at < box->count() ? at : -1); };
    Edit1->setText(cells.text("name"));
    Edit2->setText(cells.text("namecode"));
    Edit3->setText(cells.text("tablecode"));
    position(Box_Goodsflag, cells.toInt32("goodsflag"));
    setBox(Box_Unit, cells.toInt32("z_unitid"), cells.text("by_zunit"));
    setBox(Box_FUnit1, cells.toInt32("f_unit1id"), cells.text("by_funit1"));
    Edit15->setValue(cells.toDouble("f_unit1rate"));
    setBox(Box_FUnit2, cells.toInt32("f_unit2id"), cells.text("by_funit2"));
    Edit22->setValue(cells.toDouble("f_unit2rate"));
    Edit4->setText(cells.text("goodsmodal"));
    Edit5->setText(cells.text("providerno"));
    setCategory(cells.toInt32("goodstypeid"), cells.text("by_goodstype"));
    const char *nameFields[6] = {"texture_name", "parea_name", "brand_name", "color_name", "packingtype_name",
                                 "approvalno_name"};
    // These six are saved by name, so there is no id to keep and the tag is 0.
    for (int i = 0; i < 6; ++i)
        setBox(names[i], 0, cells.text(nameFields[i]));
    Edit6->setText(cells.text("pdays"));
    const char *priceFields[6] = {"price", "price2", "price3", "price4", "price5", "price6"};
    for (int i = 0; i < 6; ++i)
        prices[i]->setValue(cells.toDouble(priceFields[i]));
    Edit14->setValue(cells.toDouble("costprice"));
    Edit7->setText(cells.text("barcode"));
    position(Box_R_UnitFlag, cells.toInt32("r_unitflag"));
    position(Box_C_UnitFlag, cells.toInt32("c_unitflag"));
    for (int i = 0; i < 6; ++i)
        user[i]->setText(cells.text(QStringLiteral("suserdef%1").arg(i + 1)));
    showStoredTail(cells);
}

// Rows still being edited are posted first, so that CheckGoods and the later request see what the
// user typed last. The check may change the input it is given; in that case the boxes are updated
// before the message is shown. The focus result names the box to return to, or none.
bool TFrm_AA_GoodsEdit1::validateRecord()
{
    for (MemTable *t : {&FDM_Detail1, &FDM_Detail2, &FDM_Detail3}) {
        if (t->state() == MemTable::State::Insert || t->state() == MemTable::State::Edit)
            t->post();
    }
    GoodsInput in = typedGoods();
    // The captions are read from the labels on screen, so the check can name the fields as the
    // user sees them.
    GoodsCaptions captions;
    captions.name = Label1->text();
    captions.code = Label3->text();
    captions.unit = Label_Unit->text();
    const GoodsCheck check = CheckGoods(in, SaveAction, captions, Session().AmtMinus, FDM_Detail1, FDM_Detail2,
                                        FDM_Detail3);
    if (check.normalised)
        writeBack(in);
    QWidget *focus = check.focus == GoodsCheck::Name   ? static_cast<QWidget *>(nameBox())
                     : check.focus == GoodsCheck::Code ? static_cast<QWidget *>(Edit3)
                     : check.focus == GoodsCheck::Unit ? static_cast<QWidget *>(Box_Unit)
                                                       : nullptr;
    return passCheck(check.message, focus);
}

// Reads everything that belongs to the window here, before any work starts. The returned function
// captures copies and shared pointers and reaches the window only through onMain, so it can run on
// a worker without touching widgets or detail tables.
TRecordEditor::SaveWork TFrm_AA_GoodsEdit1::prepareSave()
{
    const GoodsInput in = typedGoods();
    // Action 2 updates the existing product; any other value inserts a new one, and the id sent
    // along is then 0.
    const bool isNew = SaveAction != 2;
    DetailChangeEncoder encoder;
    GoodsDetails details;
    details.customerPrices = &FDM_Detail1;
    details.supplierPrices = &FDM_Detail2;
    details.stores = &FDM_Detail3;
    auto request = std::make_shared<JsonObject>(BuildGoodsSaveRequest(
        in, SaveAction, FDM_Edit1, GoodsId, details, encoder, QDateTime::currentDateTime(), Session().OperatorName));
    encoder.ResetDetailChanges();
    const HttpClientPtr client = NHP_Edit1;
    const int id = isNew ? 0 : GoodsId;
    // The pointer becomes null when the window is destroyed, so a save that ends late does not
    // leave a dangling pointer behind.
    QPointer<TFrm_AA_GoodsEdit1> self(this);
    auto work = [client, request, isNew, id, self](MemTable &reloaded) {
        const GoodsSaveResult r = SaveGoods(*client, *request, isNew, id, reloaded);
        // The request is wiped as soon as the call has returned; the result and the reloaded
        // record are held separately.
        request->wipe();
        const int newId = r.goodsId;
        // The id given by the save has to reach the window: the next update, the detail loader and
        // the result of OpenGoodsEditor all read GoodsId.
        onMain(self, [newId](TFrm_AA_GoodsEdit1 *w) { w->GoodsId = newId; });
        return r.write;
    };
    // A code numbered by the server cannot be looked up before a retry.
    const QString found = isNew && !in.tablecode.isEmpty() ? BuildGoodsInsert(in, QDateTime(), QString()).condition : QString();
    return {work, QStringLiteral("aa_goods"), found};
}

void TFrm_AA_GoodsEdit1::copyEditRecordToList()
{
    // Set before the list is looked at, so that the opener learns of the save even when the editor
    // was opened without a list.
    Saved = 1;
    if (!ListView || !ListView->dataTable())
        return;
    CopyEntryIntoView(ListView, FDM_Edit1, SaveAction == 2, GoodsListKeptFields());
}

void TFrm_AA_GoodsEdit1::serverRecordTaken()
{
    // The save may have written the tabs too: they show what the server holds.
    startDetailLoader(GoodsId);
}

void TFrm_AA_GoodsEdit1::startExtraLoaders()
{
    startDetailLoader(GoodsId);
}

// An open table is emptied and keeps its fields, which needs no call to the server. A table that
// is not open, for example after a failed read, cannot take rows in AddDetailRow; then all three
// are loaded again for id 0.
void TFrm_AA_GoodsEdit1::clearAfterSaveAsNew()
{
    // The next product starts with empty detail tabs.
    bool reload = false;
    for (MemTable *t : {&FDM_Detail1, &FDM_Detail2, &FDM_Detail3}) {
        if (t->isOpen())
            t->emptyTable();
        else
            reload = true;
    }
    if (reload)
        startDetailLoader(0);
}

// Reads the three detail tables for one product in the background. Loads can overlap, so they are
// counted rather than flagged, and the grids stop repainting while a load runs. The clients are
// captured as shared pointers, so they live as long as the worker needs them.
void TFrm_AA_GoodsEdit1::startDetailLoader(int goodsId)
{
    QPointer<TFrm_AA_GoodsEdit1> self(this);
    const HttpClientPtr c1 = NHP_Detail1, c2 = NHP_Detail2, c3 = NHP_Detail3;
    ++m_detailLoads;
    SetActivityIndicator(AID_Price, true);
    for (GridView *g : {cxGDBTV_D1, cxGDBTV_D2, cxGDBTV_D3})
        g->setUpdatesEnabled(false);
    startWorker(this, [self, c1, c2, c3, goodsId] {
        // The worker fills tables of its own; the ones bound to the grids are touched on the main
        // thread alone, where a swap exchanges the contents without copying rows.
        auto tables = std::make_shared<std::array<MemTable, 3>>();
        try {
            LoadGoodsDetails((*tables)[0], (*tables)[1], (*tables)[2], *c1, *c2, *c3, goodsId);
            onMain(self, [tables](TFrm_AA_GoodsEdit1 *w) {
                // A failed read keeps what the table had.
                for (int tab = 0; tab < 3; ++tab) {
                    MemTable &loaded = (*tables)[tab];
                    if (loaded.isOpen()) {
                        w->detail(tab).swap(loaded);
                        w->detail(tab).first();
                    }
                }
            });
        } catch (...) {
        }
        // This step comes after the catch, so it is reached after a failed load too. Without it
        // the count would stay up and the grids would remain frozen.
        onMain(self, [](TFrm_AA_GoodsEdit1 *w) {
            --w->m_detailLoads;
            for (GridView *g : {w->cxGDBTV_D1, w->cxGDBTV_D2, w->cxGDBTV_D3})
                g->setUpdatesEnabled(true);
            SetActivityIndicator(w->AID_Price, false);
        });
    });
}

// Adds a row with zeros and opens its first visible cell for typing. During a load nothing is
// added, because the arriving table would replace the one with the new row.
void TFrm_AA_GoodsEdit1::AddDetailRow(int tab)
{
    MemTable &t = detail(tab);
    if (!t.isOpen() || isDetailLoading())
        return;
    // A row still being edited is posted before the next one is appended, which keeps its typed
    // values.
    if (t.state() == MemTable::State::Insert || t.state() == MemTable::State::Edit)
        t.post();
    t.append();
    if (tab < 2) {
        t.setFieldValue(u"price", 0);
    } else {
        for (const char16_t *f : {u"maxstock", u"minstock", u"stock", u"by_fstock1", u"by_fstock2"})
            if (t.hasField(f))
                t.setFieldValue(f, 0);
    }
    // The new row is posted at once, still blank. That leaves the table in Browse state, which
    // dropUntouchedRow requires before it takes the row away again on Esc.
    t.post();
    GridView *grid = detailGrid(tab);
    const QList<int> visible = grid->visibleColumns();
    if (visible.isEmpty())
        return;
    focusWidget(grid);
    // The new row is the last one in the table; viewRow turns that table position into the grid's
    // row.
    grid->setCurrentCell(grid->viewRow(t.rowCount() - 1), visible.first());
    grid->tableView()->setFocus();
    grid->tableView()->edit(grid->tableView()->currentIndex());
}

// Deletes the row selected in the grid after a question. The table's cursor is moved to that row
// first, so the row that is checked and deleted is the one the user sees selected.
void TFrm_AA_GoodsEdit1::DeleteDetailRow(int tab)
{
    MemTable &t = detail(tab);
    if (!t.isOpen() || t.rowCount() == 0 || isDetailLoading())
        return;
    if (t.state() == MemTable::State::Insert || t.state() == MemTable::State::Edit)
        t.post();
    GridView *grid = detailGrid(tab);
    const int row = grid->tableRow(grid->currentRow());
    if (row >= 0)
        t.setCurrentRow(row);
    if (t.currentRow() < 0)
        return;
    if (tab == 2) {
        const int stock = t.fieldIndex(u"stock");
        // A store row can go only at stock 0; a negative stock blocks it as well. The test comes
        // before the question, so the user is not asked about a row that must stay.
        if (stock >= 0 && t.toDouble(t.currentRow(), stock) != 0) {
            ShowInfo(QStringLiteral("只有当库存为零时才能删除！"));
            return;
        }
    }
    if (!askDelete(this))
        return;
    t.deleteCurrent();
}

// Blocks until the editor is closed. The results are copied out before the editor is deleted, and
// the delete is explicit because the owner would otherwise keep the closed window until its own
// end.
GoodsEditorResult OpenGoodsEditor(QWidget *owner, GridView *listView, int editMode, int presetTypeId,
                                  const QString &presetTypeName, const QString &presetName)
{
    auto *editor = new TFrm_AA_GoodsEdit1(owner);
    editor->ExecFor(listView, editMode, presetTypeId, presetTypeName, presetName);
    GoodsEditorResult r;
    r.saved = editor->Saved == 1;
    r.reloadList = editor->ReloadList;
    r.goodsId = editor->GoodsId;
    delete editor;
    return r;
}
