/*
 * Builds the filter panel of a statistics window from its StatWindowKind and turns the state of
 * that panel into the report request that fills the grid. The constructor creates the widgets row
 * by row and registers them by name, so later steps find them with part(). The first show sets the
 * defaults and starts the first read; after that StatClick turns the rows into FilterCondition and
 * rebuilds the grid. prepareRead extends that text to ReportCondition, which printing sends too,
 * so a printout follows the last read and not the present state of the panel. Field captions come
 * from a separate worker and replace the label texts.
 */
#include "statframe.h"

#include "core/printstyles.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "output/printservice.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/celllook.h"
#include "shell/gridcfg.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"
#include "stockdocs/pickbox.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolButton>

namespace {

QDateEdit *datePicker(QWidget *parent, const QString &name)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(name);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

QToolButton *panelButton(QWidget *parent, const char *name, const QString &caption, int width, const QColor &colour,
                         bool bold)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setFixedSize(width, 24);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, colour);
    b->setPalette(p);
    QFont f = b->font();
    f.setBold(bold);
    b->setFont(f);
    return b;
}

// The document-kind list: a combo of checkable items whose text shows the checked captions.
void updateKindsText(QComboBox *box)
{
    // The cast holds because addRow gives this combo a QStandardItemModel. Another model type
    // would need a change here, in checkedKinds and in setKindChecked.
    auto *m = static_cast<QStandardItemModel *>(box->model());
    QStringList checked;
    for (int i = 0; i < m->rowCount(); ++i)
        if (m->item(i)->checkState() == Qt::Checked)
            checked << m->item(i)->text();
    // No current item, so the edit shows the checked captions alone.
    box->setCurrentIndex(-1);
    // Must follow the index change, since an editable combo rewrites its text when the current
    // item changes. Two checked items A and B give "A,B"; none checked leaves the edit empty.
    box->setEditText(checked.join(QLatin1Char(',')));
}

}  // namespace

// Kind is kept as a reference, so the StatWindowKind must outlive the window. Texts, keys and
// rights that depend on the direction are resolved once here; the row labels, type captions and
// lookup conditions are resolved later through Direction.
TStatFrame::TStatFrame(const StatWindowKind &kind, int direction, QWidget *parent)
    : TStatShell(parent, !kind.summary, !kind.printRight.of(direction).isEmpty()), Kind(kind), Direction(direction)
{
    setObjectName(kind.className);
    setWindowTitle(kind.caption.of(direction));
    GridKey = kind.gridKey.of(direction);
    CaptionKey = kind.captionKey.of(direction);
    ExportRight = kind.exportRight.of(direction);
    buildPanel();
    CheckBox23->setText(kind.groupBoxCaption);
    CheckBox23->setFixedWidth(kind.groupBoxWidth);
    CheckBox23->setChecked(kind.groupBoxTicked);
    // The rule is copied into the lambda, while Session() is asked again on each call, so changed
    // colour settings take effect without installing the rule again.
    if (kind.cells)
        SetGridCellLook(cxGDBTV_M, [rule = kind.cells](const QString &field, const QString &value, CellLook &look) {
            return rule(field, value, Session(), look);
        });
    // PrintClick fills PM_Print without a null test, so the menu is created together with the
    // connection that leads there.
    if (SpeedButton1) {
        PM_Print = new QMenu(this);
        connect(SpeedButton1, &QToolButton::clicked, this, &TStatFrame::PrintClick);
    }
}

TStatFrame::~TStatFrame() = default;

// Creates the pages first, then the rows, because addRow needs the grid of the page a row names.
// The kind must have at least one page: the indicator is placed on the first one. A row's page is
// an index into Kind.pages.
void TStatFrame::buildPanel()
{
    PageControl1 = new QTabWidget(LeftPanel);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedHeight(369);
    QList<QGridLayout *> grids;
    for (int p = 0; p < Kind.pages.size(); ++p) {
        auto *page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(p + 1));
        auto *panel = new QWidget(page);
        panel->setObjectName(QStringLiteral("GridPanel%1").arg(p + 1));
        auto *pl = new QVBoxLayout(page);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->addWidget(panel);
        pl->addStretch(1);
        auto *g = new QGridLayout(panel);
        g->setContentsMargins(2, 2, 2, 2);
        g->setSpacing(2);
        g->setColumnStretch(0, 10);
        g->setColumnStretch(1, 40);
        g->setColumnStretch(2, 50);
        grids << g;
        GridPanels << panel;
        PageControl1->addTab(page, Kind.pages.at(p));
    }
    // One line counter per page. addRow takes it by reference and leaves it at the next free line,
    // so rows of different pages may be mixed in Kind.rows.
    QList<int> lines(grids.size(), 0);
    for (const StatFilterRow &row : Kind.rows)
        addRow(row, grids.at(row.page), lines[row.page]);
    // The caption indicator spans the first two cells of the second row of the first page.
    AID_Label = new ActivityIndicator(GridPanels.first());
    AID_Label->setObjectName(QStringLiteral("AID_Label"));
    AID_Label->setFixedSize(24, 24);
    AID_Label->setVisible(false);
    grids.first()->addWidget(AID_Label, 1, 0, 1, 2, Qt::AlignCenter);
    LeftLayout->addWidget(PageControl1);

    RadioGroup1 = new QGroupBox(QStringLiteral("统计类型"), LeftPanel);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setFixedHeight(130);
    auto *rg = new QGridLayout(RadioGroup1);
    rg->setContentsMargins(2, 2, 2, 2);
    rg->setSpacing(0);
    RadioButtons = new QButtonGroup(this);
    for (int i = 0; i < Kind.types.size(); ++i) {
        auto *b = new QRadioButton(Kind.types.at(i).text.of(Direction), RadioGroup1);
        RadioButtons->addButton(b, i);
        rg->addWidget(b, i / 2, i % 2);
    }
    LeftLayout->addWidget(RadioGroup1);

    auto *buttons = new QHBoxLayout;
    SpeedButton26 = panelButton(LeftPanel, "SpeedButton26", QStringLiteral("全勾"), 30, Qt::blue, false);
    SpeedButton27 = panelButton(LeftPanel, "SpeedButton27", QStringLiteral("全清"), 30, Qt::blue, false);
    SpeedButton3 = panelButton(LeftPanel, "SpeedButton3", QStringLiteral("统计"), 65, Qt::red, true);
    buttons->addWidget(SpeedButton26);
    buttons->addWidget(SpeedButton27);
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton3);
    LeftLayout->addLayout(buttons);
    LeftLayout->addStretch(1);

    connect(SpeedButton26, &QToolButton::clicked, this, [this] { SetAllChecks(true); });
    connect(SpeedButton27, &QToolButton::clicked, this, [this] { SetAllChecks(false); });
    connect(SpeedButton3, &QToolButton::clicked, this, &TStatFrame::StatClick);

    // A pick (or the lookup's clear command) closes the drop-down of its box.
    auto closePicks = [this] {
        // The lookup frames' signal is handled without asking which box was open, so the drop-down
        // of every pick box is closed.
        for (TPickBox *b : std::as_const(m_boxes))
            b->closeDropDown();
    };
    connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, this, closePicks);
    connect(Frm_AA_TwoQuery1, &TLookupFrame::dropDownClosed, this, closePicks);
}

// Creates the tick box, label and input of one filter row and registers them in m_parts. The names
// must be unique within the window, since a second insert under the same name would replace the
// first and part() would return the wrong widget.
void TStatFrame::addRow(const StatFilterRow &row, QGridLayout *grid, int &line)
{
    QWidget *panel = grid->parentWidget();
    auto *check = new QCheckBox(panel);
    check->setObjectName(row.check);
    check->setChecked(row.ticked);
    m_parts.insert(row.check, check);
    auto *label = new QLabel(row.label.of(Direction), panel);
    label->setObjectName(row.labelName.isEmpty() ? row.check + QStringLiteral("Label") : row.labelName);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_parts.insert(label->objectName(), label);
    grid->addWidget(check, line, 0);
    grid->addWidget(label, line, 1);
    QWidget *input = nullptr;
    // Each row kind needs a case that sets input: the code after the switch uses the pointer
    // without a test. A new kind also needs its branch in rowValues and in StatRowClause.
    switch (row.kind) {
    case StatRowKind::DateRange: {
        auto *from = datePicker(panel, row.input);
        auto *to = datePicker(panel, row.input2);
        m_parts.insert(row.input2, to);
        grid->addWidget(from, line, 2);
        grid->addWidget(to, line + 1, 2);
        ++line;
        input = from;
        break;
    }
    case StatRowKind::Contains: {
        auto *e = new QLineEdit(panel);
        // A maxLength of 0 leaves the edit at Qt's own limit.
        if (row.maxLength > 0)
            e->setMaxLength(row.maxLength);
        input = e;
        break;
    }
    case StatRowKind::Equals:
    case StatRowKind::IdEquals:
    case StatRowKind::NoClause: {
        auto *box = new TPickBox(panel);
        m_boxes << box;
        // The row is captured by value, so the handler does not depend on the reference passed to
        // addRow.
        connect(box, &TPickBox::dropDownRequested, this, [this, row] { dropDown(row); });
        input = box;
        break;
    }
    case StatRowKind::State: {
        auto *c = new QComboBox(panel);
        c->addItems({QStringLiteral("全部"), QStringLiteral("待审核"), QStringLiteral("已审核")});
        if (Kind.voidState)
            c->addItem(QStringLiteral("已作废"));
        // Starts on 已审核. StatRowClause subtracts one from the index, so entry 2 filters on state
        // 1, the same state StatStartCondition asks for in the first read.
        c->setCurrentIndex(2);
        input = c;
        break;
    }
    case StatRowKind::Kinds: {
        auto *c = new QComboBox(panel);
        c->setEditable(true);
        c->lineEdit()->setReadOnly(true);
        auto *m = new QStandardItemModel(c);
        for (const DirText &k : Kind.documentKinds) {
            auto *item = new QStandardItem(k.of(Direction));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            m->appendRow(item);
        }
        c->setModel(m);
        // A click on an item toggles it; the list stays open.
        connect(c->view(), &QAbstractItemView::pressed, this, [m](const QModelIndex &i) {
            QStandardItem *item = m->itemFromIndex(i);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        });
        // Reacts to the model and not to the click, so ticks set by setKindChecked refresh the
        // text as well.
        connect(m, &QStandardItemModel::itemChanged, c, [c] { updateKindsText(c); });
        Box_Billtype = c;
        input = c;
        break;
    }
    }
    input->setObjectName(row.input);
    m_parts.insert(row.input, input);
    grid->addWidget(input, line, 2);
    ++line;
    if (row.kind == StatRowKind::NoClause) {
        // Builds no clause: shown disabled, so no one takes the figures as filtered by it.
        check->setEnabled(false);
        input->setEnabled(false);
    }
}

// Fills the lookup frame for the row's box before opening the drop-down on the matching panel.
// Both lookup frames are shared by all pick boxes of the window, so table, key, fields and target
// are passed anew each time.
void TStatFrame::dropDown(const StatFilterRow &row)
{
    auto *box = part<TPickBox>(row.input);
    if (!box)
        return;
    const StatLookup &l = row.lookup;
    if (l.twoColumn) {
        // The second group of arguments names further edits of this window by their fixed names.
        // part() yields null for one that the kind's rows do not define.
        Frm_AA_TwoQuery1->ShowLookup({.dropPanel = PL_TwoQuery, .targetEdit = box, .table = l.table, .key = l.key,
            .fields = l.fields, .condition = l.condition.of(Direction)},
            {.contactOrKind = part<QLineEdit>(QStringLiteral("Edit5")),
            .phone = part<QLineEdit>(QStringLiteral("Edit3")), .address = part<QLineEdit>(QStringLiteral("Edit4")),
            .department = part<QLineEdit>(QStringLiteral("Box_Department"))});
        box->dropDown(PL_TwoQuery);
    } else {
        Frm_AA_OneQuery1->ShowLookup({.dropPanel = PL_OneQuery, .targetEdit = box, .table = l.table, .key = l.key,
            .fields = l.fields, .condition = l.condition.of(Direction)});
        box->dropDown(PL_OneQuery);
    }
}

// checkedId is -1 while no button is checked; qMax turns that into the first type.
int TStatFrame::typeIndex() const { return qMax(0, RadioButtons->checkedId()); }

// An index without a button changes nothing.
void TStatFrame::setTypeIndex(int index)
{
    if (QAbstractButton *b = RadioButtons->button(index))
        b->setChecked(true);
}

// Returns the captions as shown, already resolved for the direction, because StatKindsClause
// compares by_billtype with these texts. Windows without a document-kind list get an empty list.
QStringList TStatFrame::checkedKinds() const
{
    QStringList out;
    if (!Box_Billtype)
        return out;
    auto *m = static_cast<QStandardItemModel *>(Box_Billtype->model());
    for (int i = 0; i < m->rowCount(); ++i)
        if (m->item(i)->checkState() == Qt::Checked)
            out << m->item(i)->text();
    return out;
}

void TStatFrame::setKindChecked(int index, bool checked)
{
    if (!Box_Billtype)
        return;
    auto *m = static_cast<QStandardItemModel *>(Box_Billtype->model());
    if (QStandardItem *item = m->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Defaults and the first read belong to the first show only; showing the window again keeps the
// user's choices and the loaded rows.
void TStatFrame::showEvent(QShowEvent *event)
{
    TStatShell::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    setKindChecked(0, true);
    setTypeIndex(0);
    const QDate today = StatToday();
    const QDate first(today.year(), today.month(), 1);
    for (const StatFilterRow &row : Kind.rows) {
        if (row.kind != StatRowKind::DateRange)
            continue;
        part<QDateEdit>(row.input)->setDate(first);
        part<QDateEdit>(row.input2)->setDate(today);
    }
    // The first read uses a fixed condition, from the first of the month to today and approved
    // documents only, whatever the tick boxes say. It must be set before RunGridWorker, since
    // prepareRead builds the request from it.
    FilterCondition = StatStartCondition(Kind, first, today);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    RunGridWorker();
    startCaptionWorker();
}

// Yields exactly one value per row, in the order of Kind.rows, because StatFilterCondition pairs
// the two lists by index. An unticked row is included too and is dropped later by StatRowClause.
QList<StatRowValue> TStatFrame::rowValues() const
{
    QList<StatRowValue> values;
    for (const StatFilterRow &row : Kind.rows) {
        StatRowValue v;
        v.ticked = part<QCheckBox>(row.check)->isChecked();
        switch (row.kind) {
        case StatRowKind::DateRange:
            v.from = part<QDateEdit>(row.input)->date();
            v.to = part<QDateEdit>(row.input2)->date();
            break;
        // Pick boxes are read through part<QLineEdit>, which works only as long as TPickBox
        // derives from QLineEdit. Both text and tag are taken; only IdEquals puts the tag into its
        // clause, and the text then merely tells whether something is entered.
        case StatRowKind::Contains:
        case StatRowKind::Equals:
        case StatRowKind::IdEquals:
        case StatRowKind::NoClause:
            v.text = part<QLineEdit>(row.input)->text();
            v.id = EditTag(part<QLineEdit>(row.input));
            break;
        case StatRowKind::State:
            v.index = part<QComboBox>(row.input)->currentIndex();
            break;
        // The checked kinds do not travel in the row value; prepareRead fetches them through
        // checkedKinds.
        case StatRowKind::Kinds:
            break;
        }
        values << v;
    }
    return values;
}

// Row inputs reach the report only here: editing them later leaves FilterCondition as it is until
// the next click. Type, grouping box and document kinds are read directly by prepareRead instead.
void TStatFrame::StatClick()
{
    FilterCondition = StatFilterCondition(Kind, rowValues());
    RebuildGrid();
}

void TStatFrame::SetAllChecks(bool on)
{
    for (QWidget *panel : std::as_const(GridPanels))
        SetPanelChecks(panel, on);
}

// Detail windows group by the field of the chosen type and show codes as captions; summaries can
// group only by the month column by_date.
void TStatFrame::configureColumns(GridBuildOptions &o)
{
    const bool grouped = CheckBox23->isChecked();
    o.grouping = grouped;
    if (!Kind.summary) {
        m_groupedType = typeIndex();
        o.groupField = Kind.types.value(m_groupedType).group;
        o.imageItems.insert(QStringLiteral("billsource"),
                            {{0, QStringLiteral("电脑端"), 0}, {1, QStringLiteral("手机端"), 1}});
        // The codes match the State filter, which sends its list index minus one: 0, 1 and, for
        // kinds with voidState, 2.
        QList<GridImageComboItem> states{{0, QStringLiteral("待审核"), 0}, {1, QStringLiteral("已审核"), 1}};
        if (Kind.voidState)
            states.append({2, QStringLiteral("已作废"), 2});
        o.imageItems.insert(QStringLiteral("billstate"), states);
        o.imageItems.insert(QStringLiteral("printqty"), {{0, QStringLiteral("待打印"), 0}});
        return;
    }
    o.groupField = QStringLiteral("by_date");
    if (grouped)
        return;
    // Without year-month grouping by_date is hidden and "合计" stands under the second column.
    o.adjust = [](GridColumn &column, const MemTable &, int index) {
        // Clearing the footer of a hidden first column lets the next column carry the caption
        // instead; a footer already set on that second column is kept.
        if (column.fieldName.compare(QLatin1String("by_date"), Qt::CaseInsensitive) == 0) {
            column.visible = false;
            if (index == 0)
                column.footer = {};
        }
        if (index == 1 && !column.footer.isSet())
            column.footer = {SummaryKind::Count, SummaryPosition::Footer, QStringLiteral("合计")};
    };
}

// Collects everything the read needs from the widgets now and returns a reader that holds only a
// copy of the request. The reader thus touches no widget and is unaffected by changes made in the
// panel while it runs.
StatReader TStatFrame::prepareRead()
{
    const int type = typeIndex();
    const bool grouped = CheckBox23->isChecked();
    StatReportRequest r;
    r.reportflag = Kind.reportFlag;
    if (Kind.summary) {
        // Only summaries send a grouping: condition2 and condition3 stay unset in detail windows,
        // where the chosen type merely names the message and the grid's group field.
        const StatGrouping g = StatSummaryGrouping(Kind, Direction, type, grouped);
        r.condition2 = g.condition2;
        r.condition3 = g.condition3;
        r.sort = g.sort;
        LB_Msg->setText(g.message);
    } else {
        r.sort = Kind.detailSort;
        LB_Msg->setText(Kind.types.value(type).text.of(Direction));
    }
    // CheckBox17 belongs to a filter row and may be absent, hence the null test before isChecked.
    const bool kindsTicked = Kind.stock && part<QCheckBox>(QStringLiteral("CheckBox17"))
                             && part<QCheckBox>(QStringLiteral("CheckBox17"))->isChecked();
    const QStringList kinds = checkedKinds();
    // The report condition is built once: the read sends it, the print takes it.
    ReportCondition = StatReportCondition(Kind, Direction, FilterCondition, Session(), kindsTicked, kinds);
    r.condition1 = ReportCondition;
    return [r](MemTable &rows, const HttpClient &client) { return LoadReport(rows, client, r); };
}

// Called once, after the first show. The worker gets a QPointer and a copy of the key, so it reads
// no member of the window, which may be closed before the load ends.
void TStatFrame::startCaptionWorker()
{
    SetActivityIndicator(AID_Label, true);
    QPointer<TStatFrame> self(this);
    const QString key = CaptionKey;
    startWorker(this, [self, key] {
        auto rows = std::make_shared<MemTable>();
        try {
            LoadFieldCaptions(*rows, HttpClient(), key);
        } catch (...) {
            // A failed load ends as a closed table: the labels stay as they are, and the step on
            // the main thread still runs and hides the indicator.
            rows->close();
        }
        onMain(self, [rows](TStatFrame *w) {
            // A label without a configured caption keeps its own text.
            if (rows->isOpen() && rows->rowCount() > 0)
                for (QWidget *panel : std::as_const(w->GridPanels))
                    for (QLabel *label : panel->findChildren<QLabel *>()) {
                        // The present label text is the search key. Once replaced, a label could
                        // no longer be found by its original text.
                        const QString caption = FindConfiguredCaption(*rows, label->text());
                        if (!caption.isEmpty())
                            label->setText(caption);
                    }
            SetActivityIndicator(w->AID_Label, false);
        });
    });
}

// The right is checked at each click, before the menu is built. The menu is then filled afresh, so
// entries from an earlier click do not pile up.
void TStatFrame::PrintClick()
{
    const QString right = Kind.printRight.of(Direction);
    if (!HasRight(right)) {
        ShowInfo(RefusalText(QStringLiteral("员工目录"), windowTitle(), QStringLiteral("打印")));
        return;
    }
    PM_Print->clear();
    const QString styles = Kind.printStyles.of(Direction);
    // Takes the number after the last equals sign of the style text: an ending of "=2" gives 2,
    // and an ending that is no number gives 0.
    const int flag2 = styles.section(QLatin1Char('='), -1).toInt();
    const QList<PrintStyleItem> offered = PrintStylesOffered(styles);
    if (offered.isEmpty())
        return;
    for (const PrintStyleItem &item : offered) {
        QAction *a = PM_Print->addAction(item.styleName);
        a->setObjectName(QStringLiteral("DefaultName_") + QString::number(item.recId));
        a->setData(item.recId);
        a->setProperty("HelpContext", flag2);
        connect(a, &QAction::triggered, this, [this, id = item.recId] { printStyle(id); });
    }
    PopupBelow(SpeedButton1, PM_Print);
}

// Prints nothing while the grid's table is empty. The condition is the one prepareRead built for
// the last read, so filter changes made since then do not enter the printout.
void TStatFrame::printStyle(int styleId)
{
    if (FDM_Master1.rowCount() == 0)
        return;
    PrintOptions options;
    options.window = this;
    PrintDocument({.condition = ReportCondition, .keyField = QStringLiteral("saleid"), .styleId = styleId}, options);
}
