/*
 * Shows a stock summary in a banded grid for a period, with optional product and store conditions.
 * StatClick copies the boxes into strings, and prepareRead builds the request from those strings,
 * so editing a box changes nothing until the next run. The reader also works out which rows had
 * movement; afterRead takes that list over and applies the row filter. Column bands go a similar
 * way, collected while the columns are configured and applied in columnsBuilt. Both hand-overs use
 * shared pointers that live in the frame and in the callback.
 */
#include "RE_SS_SaleTotal2.h"

#include "core/gridlook.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/gridview.h"
#include "shell/AA_OneQuery.h"
#include "shell/bandheader.h"
#include "shell/celllook.h"
#include "shell/gridcfg.h"
#include "shell/pagedlist.h"
#include "stockdocs/pickbox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

TFrm_RE_SS_SaleTotal2::TFrm_RE_SS_SaleTotal2(QWidget *parent) : TStatShell(parent, true, false)
{
    setObjectName(QStringLiteral("TFrm_RE_SS_SaleTotal2"));
    setWindowTitle(QStringLiteral("库存汇总统计"));
    GridKey = QStringLiteral("库存汇总统计");
    ExportRight = QStringLiteral("0104710");
    ApplySharedBandedGridStyles(cxGDBTV_M);
    cxGDBTV_M->setBanded(true);
    cxGDBTV_M->setCheckBoxSelection(false);
    // The session is looked up each time a cell is styled, so the look follows its current
    // settings instead of a copy made here.
    SetGridCellLook(cxGDBTV_M, [](const QString &field, const QString &value, CellLook &look) {
        return StockSummaryCellLook(field, value, Session(), look);
    });

    PageControl1 = new QTabWidget(LeftPanel);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *page = new QWidget(PageControl1);
    page->setObjectName(QStringLiteral("TabSheet1"));
    GridPanel1 = new QWidget(page);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(GridPanel1);
    pl->addStretch(1);
    PageControl1->addTab(page, QStringLiteral("统计条件"));
    auto *g = new QGridLayout(GridPanel1);
    g->setContentsMargins(2, 2, 2, 2);
    g->setSpacing(2);
    g->setColumnStretch(0, 10);
    g->setColumnStretch(1, 40);
    g->setColumnStretch(2, 50);

    auto picker = [this](const char *name) {
        auto *d = new QDateEdit(GridPanel1);
        d->setObjectName(QLatin1String(name));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return d;
    };
    CheckBox1 = new QCheckBox(GridPanel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Checked and disabled: the period is a fixed part of the statistics and cannot be switched
    // off like the product and store conditions.
    CheckBox1->setChecked(true);
    CheckBox1->setEnabled(false);
    SpdSelDate = new QToolButton(GridPanel1);
    SpdSelDate->setObjectName(QStringLiteral("SpdSelDate"));
    SpdSelDate->setText(QStringLiteral("开单日期："));
    SpdSelDate->setToolTip(QStringLiteral("点击快捷选择日期范围"));
    SpdSelDate->setAutoRaise(true);
    DateTimePicker1 = picker("DateTimePicker1");
    DateTimePicker2 = picker("DateTimePicker2");
    auto *label1 = new QLabel(GridPanel1);
    label1->setObjectName(QStringLiteral("Label1"));
    CheckBox6 = new QCheckBox(GridPanel1);
    CheckBox6->setObjectName(QStringLiteral("CheckBox6"));
    auto *label12 = new QLabel(QStringLiteral("产品资料："), GridPanel1);
    label12->setObjectName(QStringLiteral("Label12"));
    label12->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit3 = new QLineEdit(GridPanel1);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    CheckBox2 = new QCheckBox(GridPanel1);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    auto *label2 = new QLabel(QStringLiteral("仓库名称："), GridPanel1);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Box_Store = new TPickBox(GridPanel1);
    Box_Store->setObjectName(QStringLiteral("Box_Store"));
    RadioGroup1 = new QGroupBox(QStringLiteral("日期类型"), GridPanel1);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *rg = new QGridLayout(RadioGroup1);
    DateKinds = new QButtonGroup(this);
    // The button ids 0 and 1 are the values that dateKind returns and the request receives, so the
    // order of the buttons matters.
    for (int i = 0; i < 2; ++i) {
        auto *b = new QRadioButton(i == 0 ? QStringLiteral("开单日期") : QStringLiteral("审核日期"), RadioGroup1);
        DateKinds->addButton(b, i);
        rg->addWidget(b, 0, i);
    }
    DateKinds->button(0)->setChecked(true);
    SpeedButton3 = new QToolButton(GridPanel1);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setText(QStringLiteral("统计"));
    SpeedButton3->setAutoRaise(true);
    QPalette sp = SpeedButton3->palette();
    sp.setColor(QPalette::ButtonText, Qt::red);
    SpeedButton3->setPalette(sp);
    QFont sf = SpeedButton3->font();
    sf.setBold(true);
    SpeedButton3->setFont(sf);
    g->addWidget(CheckBox1, 0, 0);
    g->addWidget(SpdSelDate, 0, 1);
    g->addWidget(DateTimePicker1, 0, 2);
    g->addWidget(label1, 1, 0, 1, 2);
    g->addWidget(DateTimePicker2, 1, 2);
    g->addWidget(CheckBox6, 2, 0);
    g->addWidget(label12, 2, 1);
    g->addWidget(Edit3, 2, 2);
    g->addWidget(CheckBox2, 3, 0);
    g->addWidget(label2, 3, 1);
    g->addWidget(Box_Store, 3, 2);
    g->addWidget(RadioGroup1, 4, 0, 3, 3);
    g->addWidget(SpeedButton3, 8, 2);
    LeftLayout->addWidget(PageControl1, 1);
    auto *strip = new QWidget(LeftPanel);
    strip->setFixedHeight(41);
    auto *sl = new QHBoxLayout(strip);
    CB_Filter = new QCheckBox(QStringLiteral("过滤无相关业务的产品"), strip);
    CB_Filter->setObjectName(QStringLiteral("CB_Filter"));
    // On from the start, so the first result already hides products without movement.
    CB_Filter->setChecked(true);
    sl->addWidget(CB_Filter);
    LeftLayout->addWidget(strip);

    CheckBox23->setText(QStringLiteral("类别分组小计"));
    CheckBox23->setFixedWidth(100);
    CheckBox23->setChecked(false);

    PM_SelDate = new QMenu(this);
    // Each action captures its own caption by value, because the loop variable is gone by the time
    // the menu is used.
    for (const QString &caption : QuickPeriodCaptions())
        connect(PM_SelDate->addAction(caption), &QAction::triggered, this, [this, caption] { QuickPeriod(caption); });

    connect(SpdSelDate, &QToolButton::clicked, this, [this] { PopupBelow(SpdSelDate, PM_SelDate); });
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrm_RE_SS_SaleTotal2::StatClick);
    // idClicked reports user clicks only, so the preselection of button 0 could never start a
    // statistics run.
    connect(DateKinds, &QButtonGroup::idClicked, this, &TFrm_RE_SS_SaleTotal2::DateKindClick);
    connect(CB_Filter, &QCheckBox::clicked, this, &TFrm_RE_SS_SaleTotal2::ApplyNoMovementFilter);
    // The lookup is prepared with the store table and this box as its target before the panel
    // drops down below the box.
    connect(Box_Store, &TPickBox::dropDownRequested, this, [this] {
        Frm_AA_OneQuery1->ShowLookup({.dropPanel = PL_OneQuery, .targetEdit = Box_Store,
            .table = QStringLiteral("aa_store"), .key = QStringLiteral("storeid"), .fields = QStringLiteral("*")});
        Box_Store->dropDown(PL_OneQuery);
    });
    connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, this, [this] { Box_Store->closeDropDown(); });
}

TFrm_RE_SS_SaleTotal2::~TFrm_RE_SS_SaleTotal2() = default;

// checkedId is -1 when no button is checked; the lower bound turns that into kind 0.
int TFrm_RE_SS_SaleTotal2::dateKind() const { return qMax(0, DateKinds->checkedId()); }

// The dates are set and the first read starts on the first show, not in the constructor. Later
// shows, such as a return to the page, keep the user's dates and result.
void TFrm_RE_SS_SaleTotal2::showEvent(QShowEvent *event)
{
    TStatShell::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    const QDate today = StatToday();
    // The default period runs from the first of the current month to today; on the 17th it covers
    // the 1st to the 17th.
    DateTimePicker1->setDate(QDate(today.year(), today.month(), 1));
    DateTimePicker2->setDate(today);
    PeriodFrom = DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd"));
    PeriodTo = DateTimePicker2->date().toString(QStringLiteral("yyyy-MM-dd"));
    // The first run has neither a product nor a store condition, which matches the unchecked
    // boxes.
    ProductCondition = StockSummaryProductCondition(false, QString());
    DocumentCondition = StockSummaryDocumentCondition(false, QString(), 0);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    RunGridWorker();
}

// Takes a snapshot of the conditions and then rebuilds. The strings must be set before
// RebuildGrid, since prepareRead reads them and not the boxes. The date kind is the exception: it
// is read from the buttons when the request is built.
void TFrm_RE_SS_SaleTotal2::StatClick()
{
    PeriodFrom = DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd"));
    PeriodTo = DateTimePicker2->date().toString(QStringLiteral("yyyy-MM-dd"));
    ProductCondition = StockSummaryProductCondition(CheckBox6->isChecked(), Edit3->text());
    DocumentCondition = StockSummaryDocumentCondition(CheckBox2->isChecked(), Box_Store->text(), Box_Store->tag());
    RebuildGrid();
}

void TFrm_RE_SS_SaleTotal2::QuickPeriod(const QString &caption)
{
    QDate from, to;
    // A caption that yields no range leaves the pickers and the current result as they are.
    if (!DateRangeByPeriod(caption, StatToday(), from, to))
        return;
    // Both pickers are set before StatClick, which reads the period back from them.
    DateTimePicker1->setDate(from);
    DateTimePicker2->setDate(to);
    StatClick();
}

// The index is the id of the clicked button, whose text also becomes the caption of the date
// button, so the label names the date that is being filtered. The statistics then run again at
// once.
void TFrm_RE_SS_SaleTotal2::DateKindClick(int index)
{
    SpdSelDate->setText(DateKinds->button(index)->text() + QStringLiteral("："));
    StatClick();
}

// Works on the rows already loaded, without a new read: MovingRows belongs to the last finished
// read, and clearing the filter brings the other rows back. It runs after each read with a pending
// list and on each click of the box.
void TFrm_RE_SS_SaleTotal2::ApplyNoMovementFilter()
{
    if (CB_Filter->isChecked())
        cxGDBTV_M->sortModel()->setRowFilter(MovingRows);
    else
        cxGDBTV_M->sortModel()->clearRowFilter();
    // Groups are opened again after either change, so that the rows the filter lets through are in
    // view.
    cxGDBTV_M->expandAllGroups();
}

void TFrm_RE_SS_SaleTotal2::configureColumns(GridBuildOptions &o)
{
    o.banded = true;
    o.grouping = CheckBox23->isChecked();
    o.groupField = QStringLiteral("by_goodstype");
    o.imageItems.insert(QStringLiteral("goodsflag"), {{0, QStringLiteral("成品"), -1}, {1, QStringLiteral("材料"), -1}});
    // The list is shared with the callback below, so it stays valid even if this method runs again
    // and m_bands moves on to a new list.
    auto bands = std::make_shared<QList<BandSlot>>();
    m_bands = bands;
    o.adjust = [bands](GridColumn &, const MemTable &cfg, int index) {
        // Column 0 starts a new pass, so the list is emptied there; otherwise a second build with
        // the same options would append its entries to the old ones.
        if (index == 0)
            bands->clear();
        // A configuration table without one of these fields gives a negative index and an empty
        // text, while the entry is still appended, so list positions keep matching column
        // positions.
        const int b = cfg.fieldIndex(u"s_bycolname");
        const int s = cfg.fieldIndex(u"d_groupfooterformat");
        const int row = cfg.currentRow();
        bands->append({b >= 0 ? cfg.text(row, b) : QString(), s >= 0 ? cfg.text(row, s) : QString()});
    };
}

void TFrm_RE_SS_SaleTotal2::columnsBuilt()
{
    if (!m_bands)
        return;
    QList<BandSlot> places = *m_bands;
    // Entries are matched to columns by position, so surplus ones are cut from the end: 12 entries
    // for 10 columns leave the first 10. The copy keeps the shared list unchanged.
    while (places.size() > cxGDBTV_M->columnCount())
        places.removeLast();
    if (places.size() < cxGDBTV_M->columnCount())
        places.clear();  // the build failed part way: no bands
    ApplyConfiguredBands(cxGDBTV_M, places,
                         {QStringLiteral("产品"), QStringLiteral("本期"), QStringLiteral("入库"), true, SharedBandLook(1),
                          SharedBandLook(2), SharedBandLook(4)});
}

// Everything taken from the widgets is read here, before the reader is returned. The reader uses
// only its own copies and its parameters, so it does not touch the frame while it loads.
StatReader TFrm_RE_SS_SaleTotal2::prepareRead()
{
    LB_Msg->setText(QStringLiteral("按") + DateKinds->button(dateKind())->text() + QStringLiteral("统计"));
    const StatReportRequest r = StockSummaryRequest(QDate::fromString(PeriodFrom, QStringLiteral("yyyy-MM-dd")),
                                                    QDate::fromString(PeriodTo, QStringLiteral("yyyy-MM-dd")),
                                                    dateKind(), ProductCondition, DocumentCondition, Session());
    LastRequest = r;
    // Each read gets a list of its own, so a reader still at work from an earlier call cannot
    // write into the list of a later one.
    auto moving = std::make_shared<QVector<int>>();
    m_pendingMoving = moving;
    // The moving rows are determined from the loaded table after LoadReport, whatever it reports,
    // and its failure text is passed on unchanged.
    return [r, moving](MemTable &rows, const HttpClient &client) {
        const QString failure = LoadReport(rows, client, r);
        *moving = StockSummaryMovingRows(rows);
        return failure;
    };
}

void TFrm_RE_SS_SaleTotal2::afterRead()
{
    // Without a pending list there is nothing to take over, so a repeated call leaves MovingRows
    // and the filter alone.
    if (!m_pendingMoving)
        return;
    // The list has to be in MovingRows before the filter is applied, because the filter is built
    // from that member; until then the rows of the previous result would decide.
    MovingRows = std::move(*m_pendingMoving);
    m_pendingMoving.reset();
    ApplyNoMovementFilter();
}
