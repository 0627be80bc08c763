/*
 * Dialog that creates, shows and changes one settlement document: a header, a grid of settled
 * documents and the amounts drawn from them. The first setVisible starts the worker reads and then
 * builds the widgets; results come back to the window, and the lines wait for the first paint
 * before applyLines puts them in. Later changes of the line table reach the window as its listener
 * and end in CalcBillTotals, which is silent while m_bulk is above zero. Saving posts the open
 * line, checks the amounts and sends a snapshot. If the outcome of a save is unknown, the next
 * save first compares with what the server holds.
 */
#include "SS_ChargeEdit1.h"

#include "core/WaitLoading1.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/gridlook.h"
#include "core/printstyles.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "output/printservice.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/numberedit.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/Main.h"
#include "shell/celllook.h"
#include "shell/gridcfg.h"
#include "shell/gridkit.h"
#include "stockdocs/docquery.h"
#include "docrules/linecalc.h"
#include "stockdocs/pickbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace {

using R = DocCellRule;

// The amt column has one rule for non-zero and one for zero values, so the two never apply to the
// same cell. The last entry names three columns in one comma-separated list. The look changes the
// display only, never a value.
const QList<DocCellRule> &lineLooks()
{
    // Static, so the list is built once and the returned reference stays valid for the rest of the
    // run.
    static const QList<DocCellRule> rules = {
        {QStringLiteral("by_d_rveamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("amt"), R::NonZero, {}, 0x0000FF, R::None, true},
        {QStringLiteral("by_factamt,by_d_rveamt,amt"), R::Zero, {}, 0x808080, R::None, false},
    };
    return rules;
}

// The text colour of a label or box (an invalid colour: the inherited one). A palette, not a
// style sheet: no style sheet style to polish and paint through.
void setTextColour(QWidget *w, const QColor &colour)
{
    // An empty palette sets no role of its own, so a label that InitBill turned grey goes back to
    // its parent's colours.
    if (!colour.isValid()) {
        w->setPalette(QPalette());
        return;
    }
    // Starts from the widget's own palette so that its other roles survive. Labels draw with
    // WindowText and line edits with Text; setting both lets one helper serve either kind.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

// The default colour is invalid and then leaves the palette untouched. Right alignment puts the
// caption's end next to its box.
QLabel *makeLabel(const QString &caption, QWidget *parent, const QColor &colour = QColor(), bool bold = false)
{
    auto *l = new QLabel(caption, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (colour.isValid())
        setTextColour(l, colour);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// The box starts without choices; dropDown opens the lookup when the box asks for it.
TPickBox *makePick(const QString &name, QWidget *parent)
{
    auto *b = new TPickBox(parent);
    b->setObjectName(name);
    b->setPlaceholderText(QStringLiteral("下拉选择"));
    return b;
}

// The limit also cuts text set by code, so a stored value longer than maxLength shows shortened
// after FillBillHeader.
QLineEdit *makeEdit(const QString &name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

// Read-only amounts are the ones CalcBillTotals writes (Edit12 and Edit11); the others take
// typing.
NumberEdit *makeAmount(const QString &name, bool readOnly, QWidget *parent)
{
    auto *e = new NumberEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    QFont f = e->font();
    f.setPixelSize(15);
    e->setFont(f);
    ApplyNumberFormatToCurrencyEdit(NumberKindAmt, e);
    return e;
}

// Fields of a settlement line the operator changes; the rest are the settled document's.
bool isEditableLineField(const QString &name)
{
    // Used twice, by bindLines for the table's fields and by startLinesLoad for the grid's
    // columns, so that both allow the same edits. Case is ignored: "AMT" counts as amt.
    return name.compare(u"amt", Qt::CaseInsensitive) == 0 || name.compare(u"d_remark", Qt::CaseInsensitive) == 0;
}

}  // namespace

// No widget is made here and no mode is read: EditMode, BillID and BillType are first used in
// setVisible, so they can be set until the window is first shown. The clients are shared pointers
// because running workers hold copies of them. Since the listener is added now, table notices may
// arrive before buildUi has run.
TFrm_SS_ChargeEdit1::TFrm_SS_ChargeEdit1(QWidget *owner)
    : QDialog(owner), NHP_Master1(std::make_shared<HttpClient>()), NHP_Detail1(HttpClient::makeLongRunning()),
      NHP_DefaultData(std::make_shared<HttpClient>()), NHP_Edit1(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_SS_ChargeEdit1"));
    resize(995, 513);
    FDM_Detail1.addListener(this);
}

// Waits for this window's workers before the members go, with 30000 as the limit.
TFrm_SS_ChargeEdit1::~TFrm_SS_ChargeEdit1()
{
    waitForWorkers(this, 30000);
    // Child widgets are destroyed by the base class, after FDM_Detail1 is already gone, so the
    // grid must let go of the table here. The grid is null if the window was never shown.
    if (cxGrid2)
        cxGrid2->setDataTable(nullptr);
    FDM_Detail1.removeListener(this);
}

// Runs once, from setVisible. The captions set here are those of a receipt; setModeTexts then
// replaces the title and the seven labels kept in members, so those must exist when it runs.
void TFrm_SS_ChargeEdit1::buildUi()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);

    // Header: six rows of label/box pairs in nine columns.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(180);
    auto *g = new QGridLayout(Panel1);
    g->setContentsMargins(0, 0, 0, 0);
    // Four pairs of 7 for the caption and 17 for the box, plus 4 for the last column, make 4 * 24
    // + 4 = 100, so the numbers read as percentages. The amounts panel uses the same array, which
    // keeps its boxes under those of the header.
    const int stretch[9] = {7, 17, 7, 17, 7, 17, 7, 17, 4};
    for (int c = 0; c < 9; ++c)
        g->setColumnStretch(c, stretch[c]);
    LB_BillTitle = new QLabel(QStringLiteral("收款单"), Panel1);
    LB_BillTitle->setObjectName(QStringLiteral("LB_BillTitle"));
    LB_BillTitle->setAlignment(Qt::AlignCenter);
    QFont tf(QStringLiteral("楷体"));
    tf.setPixelSize(35);
    tf.setBold(true);
    tf.setUnderline(true);
    LB_BillTitle->setFont(tf);
    g->addWidget(LB_BillTitle, 0, 0, 1, 9);
    AID_Label = new ActivityIndicator(Panel1);
    AID_Label->setVisible(false);
    AID_Cmmon = new ActivityIndicator(Panel1);
    AID_Cmmon->setVisible(false);
    g->addWidget(AID_Label, 0, 0, Qt::AlignLeft);
    g->addWidget(AID_Cmmon, 0, 8, Qt::AlignRight);

    // The column counts pairs, not grid columns: col 2 puts the label in grid column 4 and the box
    // in 5. The event filter is what makes Enter move on from the box, so a box added without this
    // helper needs it installed by hand.
    auto pair = [&](QGridLayout *grid, int row, int col, QLabel *label, QWidget *box) {
        grid->addWidget(label, row, col * 2);
        grid->addWidget(box, row, col * 2 + 1);
        box->setAccessibleName(CaptionName(label->text()));
        box->installEventFilter(this);
    };
    DateTimePicker1 = new QDateEdit(Panel1);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    Edit1 = makeEdit(QStringLiteral("Edit1"), 50, Panel1);
    EditOP = makeEdit(QStringLiteral("EditOP"), 50, Panel1);
    EditOP->setReadOnly(true);
    setTextColour(EditOP, QColor(0x80, 0x80, 0x80));
    LB_Date = makeLabel(QStringLiteral("收款日期："), Panel1);
    LB_Code = makeLabel(QStringLiteral("收款单号："), Panel1);
    pair(g, 1, 0, LB_Date, DateTimePicker1);
    pair(g, 1, 1, LB_Code, Edit1);
    pair(g, 1, 2, makeLabel(QStringLiteral("开单人："), Panel1, QColor(0x80, 0x80, 0x80)), EditOP);

    Box_Company = makePick(QStringLiteral("Box_Company"), Panel1);
    Box_Company->setMaxLength(200);
    Box_Company->setPlaceholderText(QString());
    Edit5 = makeEdit(QStringLiteral("Edit5"), 50, Panel1);
    Edit3 = makeEdit(QStringLiteral("Edit3"), 100, Panel1);
    Edit4 = makeEdit(QStringLiteral("Edit4"), 100, Panel1);
    LB_Company = makeLabel(QStringLiteral("客户名称："), Panel1, QColor(255, 0, 0));
    pair(g, 2, 0, LB_Company, Box_Company);
    pair(g, 2, 1, makeLabel(QStringLiteral("联系人："), Panel1), Edit5);
    pair(g, 2, 2, makeLabel(QStringLiteral("联系电话："), Panel1), Edit3);
    pair(g, 2, 3, makeLabel(QStringLiteral("地址："), Panel1), Edit4);

    Box_ZG = makePick(QStringLiteral("Box_ZG"), Panel1);
    Box_KJ = makePick(QStringLiteral("Box_KJ"), Panel1);
    Box_SKR = makePick(QStringLiteral("Box_SKR"), Panel1);
    Box_YWY = makePick(QStringLiteral("Box_YWY"), Panel1);
    LB_Payer = makeLabel(QStringLiteral("收款人："), Panel1);
    pair(g, 3, 0, makeLabel(QStringLiteral("主管："), Panel1), Box_ZG);
    pair(g, 3, 1, makeLabel(QStringLiteral("会计："), Panel1), Box_KJ);
    pair(g, 3, 2, LB_Payer, Box_SKR);
    pair(g, 3, 3, makeLabel(QStringLiteral("业务员："), Panel1), Box_YWY);

    Box_Department = makePick(QStringLiteral("Box_Department"), Panel1);
    Edit2 = new QComboBox(Panel1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setEditable(true);
    Edit2->lineEdit()->setMaxLength(255);
    pair(g, 4, 0, makeLabel(QStringLiteral("业务部门："), Panel1), Box_Department);
    auto *remarkLabel = makeLabel(QStringLiteral("备注："), Panel1);
    g->addWidget(remarkLabel, 4, 2);
    // The remark box spans five grid columns, which the pair helper cannot do, so its steps are
    // repeated here.
    g->addWidget(Edit2, 4, 3, 1, 5);
    Edit2->setAccessibleName(CaptionName(remarkLabel->text()));
    Edit2->installEventFilter(this);
    // In an editable combo box the keys go to the inner line edit, so the filter has to watch that
    // too; eventFilter maps it back to Edit2.
    Edit2->lineEdit()->installEventFilter(this);
    g->setRowMinimumHeight(5, 10);
    main->addWidget(Panel1);

    // Lines.
    cxGrid2 = new GridView(this);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    ApplySharedGridStyles(cxGrid2);
    cxGrid2->setToolTip(QStringLiteral("单击右键更多操作......"));
    cxGrid2->setIndicatorVisible(true);
    cxGrid2->setIndicatorWidth(35);
    cxGrid2->setIndicatorPainter([view = cxGrid2](QPainter *p, const GridIndicatorCell &cell) {
        bool done = false;
        DrawRowNumberIndicator(view, p, cell, done);
        return done;
    });
    cxGrid2->setFooterVisible(true);
    // With sorting off, the rows keep the order of the table. The click handlers still translate
    // grid rows with tableRow and do not rely on this.
    cxGrid2->setSortingEnabled(false);
    cxGrid2->setColumnMovingEnabled(false);
    cxGrid2->setEditable(true);
    // The grid keeps pointing at this member. Loads swap their content into it instead of
    // replacing it, so only deleting all lines has to unbind and bind again.
    cxGrid2->setDataTable(&FDM_Detail1);
    SetDocCellLook(cxGrid2, lineLooks());
    connect(cxGrid2, &GridView::rowDoubleClicked, this, [this] { ViewLineClick(); });
    DetailPop1 = new QMenu(this);
    DetailPop1->setObjectName(QStringLiteral("DetailPop1"));
    N_View = DetailPop1->addAction(QStringLiteral("查看送货单"));
    DetailPop1->addSeparator();
    N_DeleteLine = DetailPop1->addAction(QStringLiteral("删除一行"));
    N_DeleteLine->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    N_DeleteAll = DetailPop1->addAction(QStringLiteral("删除全部行"));
    N_DeleteAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    DetailPop1->addSeparator();
    N_Export = DetailPop1->addAction(QStringLiteral("导出明细到文件"));
    N_Clipboard = DetailPop1->addAction(QStringLiteral("导出收款信息到粘贴板"));
    for (QAction *a : {N_DeleteLine, N_DeleteAll}) {
        // The shortcuts work only while the focus is in the grid or one of its children, so Ctrl+D
        // typed in a header box deletes nothing. The actions must be added to the grid itself for
        // this context to take effect.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        cxGrid2->addAction(a);
    }
    connect(N_View, &QAction::triggered, this, &TFrm_SS_ChargeEdit1::ViewLineClick);
    connect(N_DeleteLine, &QAction::triggered, this, [this] { DeleteLineClick(false); });
    connect(N_DeleteAll, &QAction::triggered, this, [this] { DeleteLineClick(true); });
    connect(N_Export, &QAction::triggered, this, [this] { ExportGridToFile(this, cxGrid2); });
    connect(N_Clipboard, &QAction::triggered, this, [this] {
        QApplication::clipboard()->setText(ClipboardText());
        ShowInfo(QStringLiteral("导出成功！"));
    });
    cxGrid2->tableView()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the position in viewport coordinates, hence the mapping through the
    // viewport and not the view, whose header would shift the menu.
    connect(cxGrid2->tableView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { DetailPop1->popup(cxGrid2->tableView()->viewport()->mapToGlobal(pos)); });
    main->addWidget(cxGrid2, 1);

    // Amounts.
    Panel5 = new QWidget(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFixedHeight(80);
    auto *a = new QGridLayout(Panel5);
    a->setContentsMargins(0, 0, 0, 0);
    for (int c = 0; c < 9; ++c)
        a->setColumnStretch(c, stretch[c]);
    a->setRowMinimumHeight(0, 10);
    Edit12 = makeAmount(QStringLiteral("Edit12"), true, Panel5);
    // The bold font is copied from a box that makeAmount has finished, so Edit12 and Edit11 keep
    // its 15 pixel size.
    QFont bold = Edit12->font();
    bold.setBold(true);
    Edit12->setFont(bold);
    Edit7 = makeAmount(QStringLiteral("Edit7"), false, Panel5);
    Edit11 = makeAmount(QStringLiteral("Edit11"), true, Panel5);
    Edit11->setFont(bold);
    setTextColour(Edit11, QColor(255, 0, 0));
    Box_SKFS = makePick(QStringLiteral("Box_SKFS"), Panel5);
    LB_Due = makeLabel(QStringLiteral("本次应收："), Panel5);
    LB_Real = makeLabel(QStringLiteral("本次实收："), Panel5, QColor(255, 0, 0), true);
    LB_Method = makeLabel(QStringLiteral("收款方式："), Panel5);
    pair(a, 1, 0, LB_Due, Edit12);
    pair(a, 1, 1, makeLabel(QStringLiteral("本次优惠："), Panel5), Edit7);
    pair(a, 1, 2, LB_Real, Edit11);
    pair(a, 1, 3, LB_Method, Box_SKFS);
    Box_Invoice = makePick(QStringLiteral("Box_Invoice"), Panel5);
    Edit14 = makeEdit(QStringLiteral("Edit14"), 50, Panel5);
    Edit6 = makeAmount(QStringLiteral("Edit6"), false, Panel5);
    pair(a, 2, 0, makeLabel(QStringLiteral("发票类别："), Panel5), Box_Invoice);
    pair(a, 2, 1, makeLabel(QStringLiteral("发票号码："), Panel5), Edit14);
    pair(a, 2, 2, makeLabel(QStringLiteral("发票金额："), Panel5), Edit6);
    // The signal also fires when code sets the discount. HeaderReady holds the totals back while
    // FillBillHeader or SetNewBillDefaults is still filling the boxes. CalcBillTotals never writes
    // Edit7, so there is no loop.
    connect(Edit7, &QLineEdit::textChanged, this, [this] {
        if (HeaderReady)
            CalcBillTotals();
    });
    main->addWidget(Panel5);

    // Bottom bar.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Panel2"));
    bar->setFixedHeight(50);
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(0, 0, 0, 0);
    Label29 = makeLabel(QStringLiteral("打印样式："), bar, QColor(0x80, 0x80, 0x80));
    Label29->setObjectName(QStringLiteral("Label29"));
    BoxPrintStyle = new QComboBox(bar);
    BoxPrintStyle->setObjectName(QStringLiteral("BoxPrintStyle"));
    BoxPrintStyle->setFixedWidth(200);
    BoxPrintStyle->setMaxVisibleItems(50);
    CheckBox1 = new QCheckBox(QStringLiteral("打印单据"), bar);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    BitBtn4 = new QPushButton(QStringLiteral("全收(&A)"), bar);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), bar);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn3 = new QPushButton(QStringLiteral("退出(&C)"), bar);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    for (QPushButton *b : {BitBtn4, BitBtn1, BitBtn3}) {
        b->setFixedSize(100, 30);
        // Push buttons in a dialog are auto-default, so Enter in a box could press one of them;
        // here Enter is meant to move to the next box.
        b->setAutoDefault(false);
    }
    bl->addWidget(Label29);
    bl->addWidget(BoxPrintStyle);
    bl->addStretch(1);
    bl->addWidget(CheckBox1);
    bl->addWidget(BitBtn4);
    bl->addWidget(BitBtn1);
    bl->addWidget(BitBtn3);
    main->addWidget(bar);
    connect(BitBtn4, &QPushButton::clicked, this, &TFrm_SS_ChargeEdit1::SettleAllClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_SS_ChargeEdit1::SaveClick);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);

    // The box is captured by value, so each connection keeps its own one after the loop variable
    // has moved on.
    for (TPickBox *p : {Box_ZG, Box_KJ, Box_SKR, Box_YWY, Box_Department, Box_SKFS, Box_Invoice})
        connect(p, &TPickBox::dropDownRequested, this, [this, p] { dropDown(p); });
}

// Makes both lookup panels at the first drop-down, so a window in which nothing is picked never
// pays for them.
void TFrm_SS_ChargeEdit1::buildLookups()
{
    // PL_OneQuery stands for both panels, as they are always made together.
    if (PL_OneQuery)
        return;
    PL_OneQuery = new QWidget(this);
    (new QVBoxLayout(PL_OneQuery))->setContentsMargins(0, 0, 0, 0);
    Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(PL_OneQuery);
    PL_OneQuery->layout()->addWidget(Frm_AA_OneQuery1);
    PL_OneQuery->resize(400, 260);
    PL_OneQuery->hide();
    PL_TwoQuery = new QWidget(this);
    (new QVBoxLayout(PL_TwoQuery))->setContentsMargins(0, 0, 0, 0);
    Frm_AA_TwoQuery1 = new TFrm_AA_TwoQuery(PL_TwoQuery);
    PL_TwoQuery->layout()->addWidget(Frm_AA_TwoQuery1);
    PL_TwoQuery->resize(600, 260);
    PL_TwoQuery->hide();
    // Closes every pick box in the window instead of tracking which one is open, since the boxes
    // share the two panels.
    auto closePicks = [this] {
        for (TPickBox *p : findChildren<TPickBox *>())
            p->closeDropDown();
    };
    connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, this, closePicks);
    connect(Frm_AA_TwoQuery1, &TLookupFrame::dropDownClosed, this, closePicks);
}

// Opens one of the two shared panels under the box that asked, with the table and condition that
// belong to it. Both panels are set up anew at each call because the previous user may have been
// another box.
void TFrm_SS_ChargeEdit1::dropDown(TPickBox *box)
{
    if (!BitBtn1->isEnabled() && EditMode == 1)
        return;  // a locked document keeps its header
    buildLookups();
    const QString staffTable = QStringLiteral("v_aa_stafflist"), staffKey = QStringLiteral("staffid"),
                  staffFields = QStringLiteral("staffid,tablecode,name,namecode,by_department");
    // Capturing by reference is fine because the helper is called before this method returns. Only
    // the salesman box passes a department box along; the others pass null.
    auto staff = [&](const QString &condition, QLineEdit *department) {
        Frm_AA_TwoQuery1->ShowLookup({.dropPanel = PL_TwoQuery, .targetEdit = box, .table = staffTable, .key = staffKey,
            .fields = staffFields, .condition = condition}, {.department = department});
        box->dropDown(PL_TwoQuery);
    };
    auto one = [&](const char *table, const char *key) {
        Frm_AA_OneQuery1->ShowLookup({.dropPanel = PL_OneQuery, .targetEdit = box, .table = QLatin1String(table),
            .key = QLatin1String(key), .fields = QStringLiteral("*")});
        box->dropDown(PL_OneQuery);
    };
    // The staff boxes read the same view and differ by condition; for Box_SKR it comes from
    // Kind(), so it changes with the kind of document. A box not named in this chain opens
    // nothing.
    if (box == Box_ZG)
        staff(QStringLiteral("zg_flag=1"), nullptr);
    else if (box == Box_KJ)
        staff(QStringLiteral("kj_flag=1"), nullptr);
    else if (box == Box_SKR)
        staff(Kind().staffCondition, nullptr);
    else if (box == Box_YWY)
        staff(QStringLiteral("ywy_flag=1"), Box_Department);
    else if (box == Box_Department)
        one("aa_department", "departmentid");
    else if (box == Box_SKFS)
        one("aa_chargetype", "chargetypeid");
    else if (box == Box_Invoice)
        one("aa_invoice", "invoiceid");
}

// Must come after buildUi and before showEvent, which looks up configured captions by the text the
// labels have at that moment.
void TFrm_SS_ChargeEdit1::setModeTexts()
{
    const ChargeKind &k = Kind();
    setWindowTitle(k.title);
    LB_BillTitle->setText(k.title);
    LB_Date->setText(k.dateLabel);
    LB_Code->setText(k.codeLabel);
    LB_Company->setText(k.companyLabel);
    LB_Payer->setText(k.payerLabel);
    LB_Due->setText(k.dueLabel);
    LB_Real->setText(k.realLabel);
    LB_Method->setText(k.methodLabel);
}

// The first call does all the loading and building; m_started makes later hide and show calls
// plain. The workers hand their results over through onMain or postToMain and touch no widget
// themselves, so they may start before buildUi has made any.
void TFrm_SS_ChargeEdit1::setVisible(bool visible)
{
    if (visible && !m_started) {
        // The reads go out first; the widgets are made while they are under way, before the
        // window is laid out, polished and painted.
        m_started = true;
        // Both keys have to be set before the loads start: startLinesLoad copies LineGridKey for
        // its worker, and showEvent copies HeaderLabelKey.
        HeaderLabelKey = Kind().headerLabelKey;
        LineGridKey = Kind().lineGridKey;
        // Only an existing document has a header to read. A new one gets BillID 0, so its line
        // query asks for chargeid=0, and the lines come from the settled documents instead.
        if (EditMode == 1)
            startHeaderLoad();
        else
            BillID = 0;
        startLinesLoad();
        buildUi();
        setModeTexts();
        if (EditMode == 1)
            SetActivityIndicator(AID_Cmmon, true);
    }
    QDialog::setVisible(visible);
}

// Show events can come again, for instance after minimising, so m_shown limits the caption read
// and InitBill to the first one.
void TFrm_SS_ChargeEdit1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Field captions of the header and the amount panel, under their own indicator.
    SetActivityIndicator(AID_Label, true);
    QPointer<TFrm_SS_ChargeEdit1> self(this);
    // The key and the client are copied so that the worker never reads members of the window.
    const QString key = HeaderLabelKey;
    const HttpClientPtr client = NHP_DefaultData;
    startWorker(this, [self, key, client] {
        auto rows = std::make_shared<MemTable>();
        try {
            LoadFieldCaptions(*rows, *client, key);
        } catch (...) {
            // A failed read is not reported: the table is closed, and the hand-over below still
            // runs so that the indicator stops.
            rows->close();
        }
        // This lambda refers to the worker's locals, so it relies on onMain not returning before
        // it has run. The posts in startLinesLoad capture by value instead.
        onMain(self, [&](TFrm_SS_ChargeEdit1 *w) {
            // Labels with a configured caption take it; the others keep theirs.
            for (QWidget *panel : {w->Panel1, w->Panel5})
                for (QLabel *label : panel->findChildren<QLabel *>()) {
                    // The current label text is the search key, and the document title is left out
                    // even if a caption matches it. The font size is then chosen from the number
                    // of characters in the new caption.
                    const QString caption = FindConfiguredCaption(*rows, label->text());
                    if (label == w->LB_BillTitle || caption.isEmpty())
                        continue;
                    label->setText(caption);
                    QFont font = label->font();
                    font.setPointSize(CaptionPointSize(int(caption.size())));
                    label->setFont(font);
                }
            SetActivityIndicator(w->AID_Label, false);
        });
    });
    InitBill();
    SizeToMainClient(this);
}

void TFrm_SS_ChargeEdit1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

// Escape is not passed on, since QDialog would itself close the window on it. During a save the
// key does nothing, so the window stays for the result.
void TFrm_SS_ChargeEdit1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (!m_saving)
            reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The order in which Enter walks through the boxes, read-only ones included. eventFilter also uses
// it as the list of boxes for which Enter has this meaning.
QList<QWidget *> TFrm_SS_ChargeEdit1::enterOrder() const
{
    return {DateTimePicker1, Edit1,  EditOP,  Box_Company, Edit5,  Edit3,       Edit4,  Box_ZG, Box_KJ, Box_SKR,
            Box_YWY,         Box_Department, Edit2, Edit12,      Edit7, Edit11, Box_SKFS, Box_Invoice, Edit14, Edit6};
}

// After the last box the focus goes to the save button, or to the exit button when saving is
// disabled. With 20 boxes, Edit6 has index 19; 19 + 1 is not below 20, so it leads to the buttons.
void TFrm_SS_ChargeEdit1::focusNext(QWidget *from)
{
    const QList<QWidget *> order = enterOrder();
    const int i = order.indexOf(from);
    if (i < 0)
        return;
    if (i + 1 < order.size()) {
        order[i + 1]->setFocus(Qt::TabFocusReason);
        return;
    }
    (BitBtn1->isEnabled() ? BitBtn1 : BitBtn3)->setFocus(Qt::TabFocusReason);
}

// Key_Return is the main key and Key_Enter the one on the keypad. Returning true consumes the key,
// so neither the box nor the dialog acts on it as well.
bool TFrm_SS_ChargeEdit1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QWidget *w = qobject_cast<QWidget *>(watched);
            // The focus order lists the combo box, not its inner line edit, so without this step
            // Enter in the remark would not be recognised.
            if (w == Edit2->lineEdit())
                w = Edit2;
            if (enterOrder().contains(w)) {
                focusNext(w);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Applies rights and session settings to the widgets, once, from showEvent. A new document gets
// its defaults here, while an existing one is filled by FillBillHeader when its header arrives.
void TFrm_SS_ChargeEdit1::InitBill()
{
    const SessionSettings &s = Session();
    const bool printRight = HasRight(Kind().rightPrint);
    CheckBox1->setEnabled(printRight);
    CheckBox1->setChecked(printRight && s.DefaultPrint);
    DateTimePicker1->setEnabled(s.EditBillDate);
    const QColor grey(0x80, 0x80, 0x80);
    setTextColour(LB_Date, s.EditBillDate ? QColor() : grey);
    Edit1->setReadOnly(!s.EditBillCode);
    setTextColour(Edit1, s.EditBillCode ? QColor() : grey);
    setTextColour(LB_Code, s.EditBillCode ? QColor() : grey);
    if (EditMode == 0)
        SetNewBillDefaults();
    // Freezes the grid while its lines are still being read. m_waitShown records that this was
    // done, so applyLines lifts it only in that case.
    if (m_linesLoading) {
        cxGrid2->setUpdatesEnabled(false);
        ShowWait(this, true, Session().WaitGridCfgText);
        m_waitShown = true;
    }
}

void TFrm_SS_ChargeEdit1::startHeaderLoad()
{
    // Counted before the worker starts. setVisible starts the header and line reads in one go, so
    // for an existing document the counter is 2 before either result is handled, and loaded()
    // waits for both.
    ++m_loads;
    QPointer<TFrm_SS_ChargeEdit1> self(this);
    const HttpClientPtr client = NHP_Master1;
    const QString condition = QStringLiteral("chargeid=") + QString::number(BillID);
    startWorker(this, [self, client, condition] {
        auto row = std::make_shared<MemTable>();
        try {
            LoadPage(*row, *client, 0, QStringLiteral("v_ss_charge a"), QStringLiteral("*"), QStringLiteral("chargeid asc"), 1,
                     condition);
        } catch (...) {
            // A closed table is how a failed read is told to FillBillHeader, which then disables
            // saving and locks the document.
            row->close();
        }
        onMain(self, [&](TFrm_SS_ChargeEdit1 *w) {
            // The member takes the rows that were read. loadDone comes last, so whoever listens to
            // loaded() finds the header filled.
            w->FDM_Master1.swap(*row);
            w->FillBillHeader();
            SetActivityIndicator(w->AID_Cmmon, false);
            w->loadDone();
        });
    });
}

void TFrm_SS_ChargeEdit1::FillBillHeader()
{
    const MemTable &m = FDM_Master1;
    if (!m.isOpen() || m.rowCount() == 0) {
        // a header that cannot be read cannot be saved either
        BitBtn1->setEnabled(false);
        lockDocument();
        return;
    }
    // Keeps the change of Edit7 below from recalculating totals out of a half-filled header.
    HeaderReady = false;
    auto text = [&m](const char *f) { return m.text(0, m.fieldIndex(QString::fromLatin1(f))); };
    // A field missing from the row counts as 0.
    auto number = [&m](const char *f) {
        const int i = m.fieldIndex(QString::fromLatin1(f));
        return i < 0 ? 0.0 : CleanNumber(m.toDouble(0, i));
    };
    DateTimePicker1->setDate(m.toDate(0, m.fieldIndex(u"billdate")));
    Edit1->setText(text("billcode"));
    EditOP->setText(text("op_name"));
    // Only the company box is given its id, which HeaderSnapshot later reads from the tag; the
    // other pick boxes are saved by their text.
    Box_Company->setValue(text("by_companyname"), int(number("companyid")));
    Edit5->setText(text("linkman"));
    Edit3->setText(text("phone"));
    Edit4->setText(text("adr"));
    Box_ZG->setText(text("zg_name"));
    Box_KJ->setText(text("kj_name"));
    Box_SKR->setText(text("skr_name"));
    Box_YWY->setText(text("ywy_name"));
    Box_Department->setText(text("department_name"));
    Edit2->setEditText(text("m_remark"));
    Edit12->setValue(number("totalamt"));
    Edit7->setValue(number("discamt"));
    Edit11->setValue(number("factamt"));
    Box_SKFS->setText(text("skfs_name"));
    Box_Invoice->setText(text("fplb_name"));
    Edit14->setText(text("invoiceno"));
    Edit6->setValue(number("invoiceamt"));
    // Taken from the row that was read, not from the boxes, so length limits or number formats of
    // the boxes do not alter it. Each save passes it on with the snapshot.
    m_loaded = LoadedHeaderLiterals(m, 0);
    const int state = m.fieldIndex(u"billstate");
    // Saving needs the field to exist, to be non-null and to be 0. With ViewOnly 0, a billstate of
    // 0 enables the button, while 1 or null leaves it disabled and the document is locked below.
    const bool pending = state >= 0 && !m.isNull(0, state) && m.toInt(0, state) == 0;
    BitBtn1->setEnabled(ViewOnly == 0 && pending);
    // Printing from this window is for new documents only, as applySaveResult checks too, so an
    // existing one hides these controls.
    Label29->setVisible(false);
    BoxPrintStyle->setVisible(false);
    CheckBox1->setVisible(false);
    BitBtn1->setText(QStringLiteral("保存(&S)"));
    HeaderReady = true;
    if (FDM_Detail1.isOpen())
        CalcBillTotals();  // the lines came first: the amounts follow them with the stored discount
    if (!BitBtn1->isEnabled())
        lockDocument();
}

// Blocks changes to the lines. m_locked is needed besides the disabled actions because
// SettleAllClick and DeleteLineClick test it themselves. The pick boxes are held back separately,
// by the test at the top of dropDown. Calling it twice does no harm.
void TFrm_SS_ChargeEdit1::lockDocument()
{
    m_locked = true;
    BitBtn4->setVisible(false);
    N_DeleteLine->setEnabled(false);
    N_DeleteAll->setEnabled(false);
    cxGrid2->setEditable(false);
}

// Fills each box from the session, with HeaderReady off so that setting the discount does not
// start a calculation.
void TFrm_SS_ChargeEdit1::SetNewBillDefaults()
{
    const SessionSettings &s = Session();
    HeaderReady = false;
    DateTimePicker1->setDate(ClientToday());
    EditOP->setText(s.OperatorName);
    // This text stays in the box and goes into HeaderSnapshot as it is unless the operator types
    // another one.
    Edit1->setText(QStringLiteral("系统默认单号"));
    Box_Company->setValue(QString(), 0);
    Edit5->clear();
    Edit3->clear();
    Edit4->clear();
    // The session gives names without ids, hence the 0. That is enough, since the snapshot takes
    // these boxes by text.
    Box_ZG->setValue(s.DefaultKeeperName, 0);
    Box_KJ->setValue(s.DefaultAccountantName, 0);
    Box_SKR->setValue(BillType == 0 ? s.DefaultCashierName : s.DefaultPayerName, 0);
    Box_YWY->setValue(s.OperatorName, 0);
    Box_Department->setValue(s.DepartmentName, 0);
    Edit2->setEditText(QString());
    Edit12->setValue(0);
    Edit7->setValue(0);
    Edit11->setValue(0);
    Box_SKFS->setValue(s.DefaultChargeTypeName, 0);
    Box_Invoice->setValue(s.DefaultInvoiceName, 0);
    Edit14->clear();
    Edit6->setValue(0);
    BoxPrintStyle->clear();
    // Each entry carries its record id as item data, which applySaveResult reads as the print
    // style. With no styles the index stays -1 and style 0 is passed.
    for (const PrintStyleItem &item : OpenPrintStyles(ChargePrintCondition(BillType)))
        BoxPrintStyle->addItem(item.styleName, item.recId);
    if (BoxPrintStyle->count() > 0)
        BoxPrintStyle->setCurrentIndex(0);
    HeaderReady = true;
}

// Starts one worker for the columns and lines and, for a new document with a settle condition, a
// second one for the settled documents. Both end in finish, and the later of them builds the
// result and posts it to linesArrived.
void TFrm_SS_ChargeEdit1::startLinesLoad()
{
    ++m_loads;
    m_linesLoading = true;
    QPointer<TFrm_SS_ChargeEdit1> self(this);
    // The settled documents are read with the header's client. The two uses never meet: the header
    // is read only in edit mode 1, and settle is non-empty only in mode 0.
    const HttpClientPtr client = NHP_Detail1, master = NHP_Master1, defaults = NHP_DefaultData;
    const QString gridName = LineGridKey;
    const QString linesCondition = QStringLiteral("chargeid=") + QString::number(BillID);
    const QString settle = EditMode == 0 ? SettleCondition : QString();
    const int billType = BillType;
    const NumberSettings numbers = CurrentNumberSettings();
    // The settled documents are read beside the columns and the lines; the read that ends last
    // makes the lines of them and hands them over.
    struct Reads {
        // Held by a shared pointer, because it must live until the slower worker is through.
        std::shared_ptr<MemTable> lines = std::make_shared<MemTable>(), docs = std::make_shared<MemTable>();
        std::atomic<int> pending{1};
        std::atomic<bool> docsFailed{false};
    };
    auto reads = std::make_shared<Reads>();
    auto finish = [self, reads, settle, billType, numbers] {
        // fetch_sub returns the value before the subtraction. With two reads, the first to end
        // gets 2 and leaves, the second gets 1 and goes on. The acquire-release order makes the
        // other worker's tables and flag visible here, so the flag itself can be relaxed.
        if (reads->pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        MemTable &lines = *reads->lines, &docs = *reads->docs;
        // Closing docs leaves copyCompany with nothing to copy.
        if (settle.isEmpty() || !lines.isOpen()) {
            docs.close();
        } else if (reads->docsFailed.load(std::memory_order_relaxed)) {
            // Without the settled documents the lines would be incomplete, so they are dropped
            // altogether rather than shown empty.
            lines.close();
        } else {
            // One line per settled document, amount 0 (the line rule limits it on posting).
            try {
                FillSettleLines(lines, docs, billType, numbers);
            } catch (...) {
                lines.close();
            }
        }
        postToMain(self, [lines = reads->lines, docs = reads->docs](TFrm_SS_ChargeEdit1 *w) { w->linesArrived(lines, docs); });
    };
    if (!settle.isEmpty()) {
        // Has to be set before either worker starts. If it were still 1, a quick read of the
        // documents would count as the last one and hand over before the lines were read.
        reads->pending.store(2, std::memory_order_relaxed);
        startWorker(this, [master, settle, reads, finish] {
            try {
                // only the columns a settlement line and the company copy take
                LoadPage(*reads->docs, *master, 0, QStringLiteral("v_ss_sale a"),
                         QStringLiteral("saleid,billdate,billcode,op_name,ywy_name,department_name,factamt,d_rveamt,companyid,"
                                        "by_companyname,linkman,phone,adr"),
                         QStringLiteral("saleid asc"), 1, settle);
            } catch (...) {
                reads->docsFailed.store(true, std::memory_order_relaxed);
            }
            // Outside the try block, so that a failed read counts down as well; otherwise the
            // other worker would never be the last, and the window would keep waiting.
            finish();
        });
    }
    startWorker(this, [=] {
        MemTable &lines = *reads->lines;
        try {
            // Shared, since the posted lambda uses the configuration after the worker has moved on
            // to the lines.
            auto cfg = std::make_shared<MemTable>();
            LoadGridConfig(*cfg, *client, gridName, true);
            const QStringList headerRemarks = LoadHeaderRemarks(*defaults);
            const QStringList lineRemarks = LoadLineRemarks(*defaults);
            // The columns are built while the lines are read: the worker does not wait for them.
            postToMain(self, [cfg, headerRemarks, lineRemarks](TFrm_SS_ChargeEdit1 *w) {
                SetRemarkChoices(w->Edit2, headerRemarks);
                GridBuildOptions options;
                options.documentLines = true;
                options.summaries = true;
                options.comboItems.insert(QStringLiteral("d_remark"), lineRemarks);
                // Calculator columns drop their display format, and every column but the two
                // editable ones becomes read-only, matching the field flags bindLines sets.
                options.adjust = [](GridColumn &column, const MemTable &, int) {
                    if (column.editor == GridEditorKind::Calc)
                        column.displayFormat.clear();
                    if (!isEditableLineField(column.fieldName))
                        column.readOnly = true;
                };
                BuildGridColumns(w->cxGrid2, *cfg, options);
            });
            LoadPage(lines, *client, 0, QStringLiteral("v_ss_chargedetail a"), QStringLiteral("*"),
                     QStringLiteral("chargedetailid asc"), 1, linesCondition);
        } catch (...) {
            // Reached by a failure of the configuration or remark reads too, as they share this
            // try block.
            lines.close();
        }
        finish();
    });
}

void TFrm_SS_ChargeEdit1::linesArrived(const std::shared_ptr<MemTable> &lines, const std::shared_ptr<MemTable> &docs)
{
    // The lines go in once the window has painted itself (and taken its activation): a quick
    // read never overtakes the window's own showing.
    m_arrived = [this, lines, docs] { applyLines(*lines, *docs); };
    // Before the first paint, the lines wait for paintEvent or the timer, whichever comes first.
    // The timer covers a window that does not get painted, for instance because it is minimised.
    if (m_painted)
        applyArrived();
    else
        QTimer::singleShot(kPaintWaitMs, this, &TFrm_SS_ChargeEdit1::applyArrived);
}

// The timer and the queued call from paintEvent may both get here; the first applies the lines and
// the second finds nothing to do.
void TFrm_SS_ChargeEdit1::applyArrived()
{
    if (!m_arrived)
        return;
    // Taken out and cleared before the call, so a call that arrives while the lines are being
    // applied does not apply them again. A moved-from function need not be empty, hence the
    // explicit nullptr.
    const std::function<void()> apply = std::move(m_arrived);
    m_arrived = nullptr;
    apply();
}

void TFrm_SS_ChargeEdit1::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (m_painted)
        return;
    m_painted = true;
    // Queued, so the lines change the grid after this paint event is finished and not in the
    // middle of it.
    if (m_arrived)
        QMetaObject::invokeMethod(this, &TFrm_SS_ChargeEdit1::applyArrived, Qt::QueuedConnection);
}

// Takes the lines into the window and ends the waiting state. This also runs with a closed table
// after a failed read, so the grid is released and loadDone is counted in either case.
void TFrm_SS_ChargeEdit1::applyLines(MemTable &lines, MemTable &docs)
{
    ++m_bulk;  // the totals follow once, below
    FDM_Detail1.swap(lines);
    --m_bulk;
    bindLines();
    // The untouched copy is the base that takeServerDocument and checkThenSave compare with. A new
    // document has none.
    if (EditMode == 1)
        m_loadedLines = FDM_Detail1.clone();
    // For a new document, the master table holds the settled documents only so that copyCompany
    // can read them.
    if (EditMode == 0) {
        FDM_Master1.swap(docs);
        copyCompany();
    }
    CalcBillTotals();
    m_linesLoading = false;
    if (m_waitShown) {
        m_waitShown = false;
        cxGrid2->setUpdatesEnabled(true);
        ShowWait(this, false, QString());
    }
    // The cursor goes to the end of the company name without selecting it, so typing does not
    // replace the name.
    Box_Company->setFocus(Qt::OtherFocusReason);
    Box_Company->end(false);
    loadDone();
}

// Has to follow each swap of FDM_Detail1, since the content that comes in brings neither these
// field flags nor this rule. The rule object is kept alive by the lambda, and it uses the number
// settings of this moment.
void TFrm_SS_ChargeEdit1::bindLines()
{
    for (int f = 0; f < FDM_Detail1.fieldCount(); ++f)
        FDM_Detail1.setFieldReadOnly(f, !isEditableLineField(FDM_Detail1.field(f).name));
    auto rule = std::make_shared<ChargeLineRule>(FDM_Detail1, CurrentNumberSettings());
    FDM_Detail1.setBeforePost([rule](MemTable &t, QString &error) { return rule->apply(t, &error); });
}

void TFrm_SS_ChargeEdit1::copyCompany()
{
    const MemTable &m = FDM_Master1;
    if (!m.isOpen() || m.rowCount() == 0)
        return;
    // The documents are sorted by ascending saleid, so the highest one is in the last row: with
    // three documents, that is row 2.
    const int last = m.rowCount() - 1;  // the reading stopped at the highest saleid
    auto text = [&m, last](const char *f) { return m.text(last, m.fieldIndex(QString::fromLatin1(f))); };
    Box_Company->setValue(text("by_companyname"), m.toInt32(last, m.fieldIndex(u"companyid")));
    Edit5->setText(text("linkman"));
    Edit3->setText(text("phone"));
    Edit4->setText(text("adr"));
}

// Emits loaded() when the last read is done: 2, 1, 0 for an existing document and 1, 0 for a new
// one. The test for above zero keeps an extra call from going negative.
void TFrm_SS_ChargeEdit1::loadDone()
{
    if (m_loads > 0 && --m_loads == 0)
        emit loaded();
}

void TFrm_SS_ChargeEdit1::CalcBillTotals()
{
    // Edit7 is still null when the table sends a notice before buildUi. The counter lets bulk
    // changes nest; the one who started them recalculates afterwards.
    if (m_bulk > 0 || !Edit7)
        return;
    const ChargeTotals t = ComputeChargeTotals(FDM_Detail1, Edit7->value(), CurrentNumberSettings());
    Edit12->setValue(t.due);
    Edit11->setValue(t.real);
}

// Brings a cell written straight into the table under the same rule as a normal edit, then
// refreshes the totals.
void TFrm_SS_ChargeEdit1::cellsChanged(int row, int firstField, int lastField)
{
    if (m_bulk > 0)
        return;
    const int amt = FDM_Detail1.fieldIndex(u"amt");
    // A cell the grid's editor wrote is posted as the line rule demands.
    if (amt >= firstField && amt <= lastField && FDM_Detail1.state() == MemTable::State::Browse && row >= 0) {
        // The rule may write cells itself, which would come back into this method without the
        // counter.
        ++m_bulk;
        const int keep = FDM_Detail1.currentRow();
        FDM_Detail1.setCurrentRow(row);
        QString refusal;
        // The edit and post pair exists only to run the rule. If it refuses, the edit is cancelled
        // and the reason shown.
        if (FDM_Detail1.edit() && !FDM_Detail1.post(&refusal)) {
            FDM_Detail1.cancel();
            ShowInfo(refusal);
        }
        // Puts back the row that was current before, provided it still exists.
        if (keep >= 0 && keep < FDM_Detail1.rowCount())
            FDM_Detail1.setCurrentRow(keep);
        --m_bulk;
    }
    CalcBillTotals();
}

// Needs no test of m_bulk, since CalcBillTotals makes it; the same goes for tableReset.
void TFrm_SS_ChargeEdit1::rowsRemoved(int, int)
{
    CalcBillTotals();
}

void TFrm_SS_ChargeEdit1::tableReset()
{
    CalcBillTotals();
}

void TFrm_SS_ChargeEdit1::SettleAllClick()
{
    if (m_locked)
        return;
    // The grid repaints once, after the run.
    cxGrid2->setUpdatesEnabled(false);
    // Each amount written would otherwise go through cellsChanged, with a post and a recalculation
    // per line.
    ++m_bulk;
    SettleAllLines(FDM_Detail1);
    --m_bulk;
    cxGrid2->setUpdatesEnabled(true);
    CalcBillTotals();
}

void TFrm_SS_ChargeEdit1::ViewLineClick()
{
    if (!FDM_Detail1.isOpen() || FDM_Detail1.rowCount() == 0)
        return;
    // With no current row the grid gives a negative number, and the first row is used instead. The
    // grid row is then turned into a table row.
    const int row = cxGrid2->tableRow(qMax(0, cxGrid2->currentRow()));
    const int key = FDM_Detail1.fieldIndex(u"referbillid");
    if (row < 0 || key < 0)
        return;
    // The host is a callable that may be empty; then nothing opens. The id comes from the line,
    // the document kind from Kind().
    if (const BillEditHost host = BillEditHostOf())
        host(this, FDM_Detail1.toInt32(row, key), Kind().settledBillKind, true);
}

// Deletes the current line or all of them after one question. The change stays in the window until
// the document is saved.
void TFrm_SS_ChargeEdit1::DeleteLineClick(bool all)
{
    if (m_locked || !FDM_Detail1.isOpen() || FDM_Detail1.rowCount() == 0)
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("是否确定删除数据？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes)
        return;
    // The totals need no call here: the removal reaches rowsRemoved, which recalculates.
    if (!all) {
        const int row = cxGrid2->tableRow(qMax(0, cxGrid2->currentRow()));
        FDM_Detail1.setCurrentRow(row >= 0 ? row : 0);
        FDM_Detail1.deleteCurrent();
        return;
    }
    // The grid is detached so that it does not follow every single removal, and the counter keeps
    // the totals still meanwhile.
    cxGrid2->setDataTable(nullptr);
    ++m_bulk;
    while (FDM_Detail1.rowCount() > 0) {
        FDM_Detail1.first();
        FDM_Detail1.deleteCurrent();
    }
    // Must drop before CalcBillTotals, which would otherwise return at once and leave the old
    // totals standing.
    --m_bulk;
    cxGrid2->setDataTable(&FDM_Detail1);
    CalcBillTotals();
}

// Reads the boxes and not the stored header, so unsaved input is included. The amount is taken as
// formatted text.
QString TFrm_SS_ChargeEdit1::ClipboardText() const
{
    const SessionSettings &s = Session();
    ChargeClipboardInput in;
    in.regName = s.RegName;
    in.regTel = s.RegTel;
    in.regAdr = s.RegAdr;
    in.payer = Box_SKR->text();
    in.company = Box_Company->text();
    in.linkman = Edit5->text();
    in.phone = Edit3->text();
    in.adr = Edit4->text();
    in.method = Box_SKFS->text();
    in.remark = Edit2->currentText();
    in.realAmountText = Edit11->text();
    return BuildChargeClipboardText(in, FDM_Detail1);
}

// TotalAmt and RealAmt are members that SaveClick sets, so the snapshot is right only after it has
// run; both sendSave and takeServerDocument are reached through it.
ChargeHeader TFrm_SS_ChargeEdit1::HeaderSnapshot() const
{
    ChargeHeader h;
    h.BillType = BillType;
    h.BillDate = DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd"));
    h.BillCode = Edit1->text();
    // The operator of this session, not the name in EditOP, which for an existing document shows
    // the one read with its header.
    h.OperatorName = Session().OperatorName;
    h.CompanyId = Box_Company->tag();
    h.Company = Box_Company->text();
    h.Linkman = Edit5->text();
    h.Phone = Edit3->text();
    h.Adr = Edit4->text();
    h.Keeper = Box_ZG->text();
    h.Accountant = Box_KJ->text();
    h.Payer = Box_SKR->text();
    h.SalesMan = Box_YWY->text();
    h.Department = Box_Department->text();
    h.Method = Box_SKFS->text();
    h.InvoiceKind = Box_Invoice->text();
    h.InvoiceNo = Edit14->text();
    h.Remark = Edit2->currentText();
    h.TotalAmt = TotalAmt;
    h.Discount = Edit7->value();
    h.RealAmount = RealAmt;
    h.InvoiceAmt = Edit6->value();
    h.AmtUnit = Session().AmtUnit;
    return h;
}

// Checks the right first, then posts the open line, recalculates and checks the result, so the
// amounts tested are the ones that are sent. Any refusal leaves the window open and nothing sent.
void TFrm_SS_ChargeEdit1::SaveClick()
{
    if (m_saving || !BitBtn1->isEnabled())
        return;
    const BillCheckKind check = ChargeCheckKind(BillType);
    if (const QString refusal = SaveRightRefusal(check, EditMode); !refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    // The line being edited is posted first (the line rule runs).
    if (QWidget *editor = QApplication::focusWidget(); editor && cxGrid2->isAncestorOf(editor))
        cxGrid2->setFocus(Qt::OtherFocusReason);
    // Posting can refuse, for example through the line rule. The line then stays in editing and
    // the save stops.
    if (FDM_Detail1.state() == MemTable::State::Edit || FDM_Detail1.state() == MemTable::State::Insert) {
        QString error;
        if (!FDM_Detail1.post(&error)) {
            ShowInfo(error);
            return;
        }
    }
    CalcBillTotals();
    const int lineCount = FDM_Detail1.isOpen() ? FDM_Detail1.rowCount() : 0;
    RealAmt = Edit11->value();
    // The sum is computed with a discount of 0, while RealAmt above comes from the box that takes
    // the discount into account.
    TotalAmt = ComputeChargeTotals(FDM_Detail1, 0, CurrentNumberSettings()).sum;
    if (const QString refusal = CheckCharge(LB_Company->text(), Box_Company->text(), lineCount, RealAmt, Session().AmtMinus);
        !refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    // Sending again blindly could store a new document twice, so the server is asked first.
    if (m_unknown.pending) {
        checkThenSave();
        return;
    }
    sendSave();
}

// The audit question and the save road; a save of unknown outcome is kept with what it sent.
void TFrm_SS_ChargeEdit1::sendSave()
{
    // Asked before the snapshot is built, because the snapshot carries the answer.
    PassFlag = AskPassFlag(this, ChargeCheckKind(BillType));
    // A frozen copy, so edits made while the save is under way do not change what is sent.
    auto lines = std::make_shared<const MemTable>(FDM_Detail1.clone());
    EditBillSnapshot snapshot = ChargeBillSnapshot(HeaderSnapshot(), EditMode, BillID, PassFlag, m_loaded, lines);
    // Set before the save starts, as its callback clears it; the other order could leave the
    // window marked as saving.
    m_saving = true;
    QPointer<TFrm_SS_ChargeEdit1> self(this);
    EditBillSnapshot sent = snapshot;  // the lines are shared, not copied
    RunBillSave(this, NHP_Edit1, std::move(snapshot), [self, sent](const EditBillResult &r) {
        // The window may be gone by the time the answer comes.
        if (!self)
            return;
        if (r.outcome == SaveOutcome::Unknown)
            self->m_unknown = {true, sent, r.newestBefore};
        self->applySaveResult(r);
    });
}

// The next 保存 after a save of unknown outcome asks the server first, as every document does.
void TFrm_SS_ChargeEdit1::checkThenSave()
{
    LoadedDocument loaded;
    // Only an existing document has a loaded state to compare with; for a new one this stays
    // empty.
    if (EditMode == 1) {
        loaded.header = m_loaded;
        loaded.lines.append(std::make_shared<const MemTable>(m_loadedLines.clone()));
    }
    QPointer<TFrm_SS_ChargeEdit1> self(this);
    // A copy, because takeServerDocument resets m_unknown and still needs what was sent.
    const EditBillSnapshot sent = m_unknown.sent;
    UnknownSaveSteps steps;
    steps.send = [self] {
        if (self) {
            // Forgotten before the new attempt, which records its own outcome if that is unknown
            // again.
            self->m_unknown = UnknownSave();
            self->sendSave();
        }
    };
    steps.take = [self, sent](ServerDocument &d) {
        if (self)
            self->takeServerDocument(d, sent);
    };
    steps.over = [self] {
        if (self)
            self->m_saving = false;
    };
    m_saving = true;
    CheckUnknownSave(this, NHP_Edit1, m_unknown, std::move(loaded), std::move(steps));
}

// The document as the server holds it after a save of unknown outcome. A new one unchanged since
// the send is saved: it prints when asked and the window closes. Otherwise the window holds the
// server's document (the existing one from now on) under what was typed, to be saved again.
void TFrm_SS_ChargeEdit1::takeServerDocument(ServerDocument &d, const EditBillSnapshot &sent)
{
    m_unknown = UnknownSave();
    QString code;
    if (sent.EditMode != 1) {
        code = d.master->text(0, d.master->fieldIndex(u"billcode"));
        auto lines = std::make_shared<const MemTable>(FDM_Detail1.clone());
        // Built with mode 0, id 0 and the audit answer of the first send, so that only what was
        // typed since can make a difference.
        const EditBillSnapshot now = ChargeBillSnapshot(HeaderSnapshot(), 0, 0, sent.PassFlag, m_loaded, lines);
        if (SameNewDocument(now, sent)) {
            ShowInfo(FoundSavedText(code));
            EditBillResult saved;
            saved.outcome = SaveOutcome::Saved;
            saved.newId = int(d.id);
            // EditMode is still 0 here, so the result is handled like a normal first save,
            // printing included.
            applySaveResult(saved);
            return;
        }
        // From here on the document counts as existing, so the next save changes it instead of
        // creating a second one.
        EditMode = 1;
        BillID = int(d.id);
        Edit1->setText(code);
    }
    // Must come before the lines below, as it needs the old loaded lines and the typed ones, and
    // both are replaced there.
    MemTable rebased = RebaseLines(*d.lines.value(0), m_loadedLines, FDM_Detail1, sent.Details.value(0).keyField);
    FDM_Master1.swap(*d.master);
    m_loaded = LoadedHeaderLiterals(FDM_Master1, 0);
    m_loadedLines = d.lines.value(0)->clone();
    ++m_bulk;
    FDM_Detail1.swap(rebased);
    --m_bulk;
    bindLines();
    CalcBillTotals();
    // The sent mode is tested because EditMode has just been set to 1.
    if (sent.EditMode != 1)
        ShowInfo(FoundChangedText(code));
}

void TFrm_SS_ChargeEdit1::applySaveResult(const EditBillResult &r)
{
    // Cleared before the outcome is looked at, so the operator can try again after a refusal.
    m_saving = false;
    // An empty text or "no" counts as success; anything else is shown, and the window stays open
    // with its input.
    if (!r.text.isEmpty() && r.text != u"no") {
        ShowInfo(r.text);  // unknown outcome: the next 保存 asks the server first
        return;
    }
    // Needed before the print decision, which uses the new id.
    if (EditMode == 0)
        BillID = r.newId;
    FDM_Detail1.commitUpdates();
    Saved = 1;
    // Prints only a new document whose id is known, and only if the box is ticked.
    const bool print = EditMode == 0 && BillID > 0 && CheckBox1->isChecked();
    if (EditMode == 0 && r.savedWithoutId())
        ShowInfo(SavedWithoutIdText());
    if (!print) {
        accept();
        return;
    }
    PrintOptions options;
    options.window = this;
    QPointer<TFrm_SS_ChargeEdit1> self(this);
    // The window closes when printing reports that it is done, not before, since it is also the
    // window given to the print.
    options.done = [self] {
        if (self)
            self->accept();
    };
    // with no style in the box the print says so
    PrintDocument({.documentId = BillID,
                   .styleId = BoxPrintStyle->currentIndex() >= 0 ? BoxPrintStyle->currentData().toInt() : 0},
                  std::move(options));
}
