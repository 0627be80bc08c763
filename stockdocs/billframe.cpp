/*
 * Builds and runs the editing frame of one bill from its kind's description: header boxes, one or
 * two line grids, an optional footer and the save bar. Header edits flow from the boxes into
 * Document, whose signals bring values set elsewhere back into them; line edits pass the tables'
 * before-post hooks and listeners on their way to the totals. InitBill reads EditMode and BillID,
 * so both are set before it; it starts a header worker beside a lines worker, and both hand their
 * results to the GUI thread. HeaderReady, m_linesLoading and m_computing keep the frame's own
 * writes from counting as the operator's edits.
 */
#include "billframe.h"
#include "core/registry.h"

#include "billsave.h"
#include "pickbox.h"

#include "basedata/Clt_GoodsSel1.h"
#include "core/WaitLoading1.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/printstyles.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/numbermask.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/gridcfg.h"
#include "shell/gridkit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

const QColor kGrey(0x80, 0x80, 0x80);

// The local static is built on first use, so registering a handler does not depend on the order in
// which files are initialised.
BillSaveHandler &saveHandler()
{
    static BillSaveHandler h;
    return h;
}

// Built on first use like the save handler, but read in the constructor: an entry registered later
// reaches only frames made after it.
BillLineEntry &lineEntry()
{
    static BillLineEntry e;
    return e;
}

// An invalid colour stands for the application's own text colour, so passing QColor() takes back
// an earlier grey or red. A null label is skipped, since a kind may lack the caption.
void setCaptionColour(QLabel *label, const QColor &colour)
{
    if (!label)
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour.isValid() ? colour : QApplication::palette().color(QPalette::WindowText));
    label->setPalette(p);
}

// Unlike setCaptionColour this takes the colour as it is and needs a widget that is not null.
void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

// Fields a line computation reads (a change of one of them computes the line again).
bool isLineInput(const QString &name)
{
    // The list is built once, and the lookup ignores case: a server field named Qty counts as qty.
    static const QStringList inputs = {QStringLiteral("price"),        QStringLiteral("disc"),
                                       QStringLiteral("qty"),          QStringLiteral("taxrate"),
                                       QStringLiteral("unitid"),       QStringLiteral("by_funit1id"),
                                       QStringLiteral("by_funit2id"),  QStringLiteral("by_funit1rate"),
                                       QStringLiteral("by_funit2rate"), QStringLiteral("acc_qty"),
                                       QStringLiteral("goodsid")};
    return inputs.contains(name, Qt::CaseInsensitive);
}

// The zeros of a new document, the stored totals and the computed ones get their format here, so
// the footer looks the same whichever of them it shows.
QString amountText(double v)
{
    return formatMask(GetNumberFormat(NumberKindAmt), v);
}

// A Windows colour number (0x00BBGGRR).
QColor windowsColour(int c)
{
    // Red sits in the low byte: 0x0000FF gives QColor(255, 0, 0) and 0xFF0000 gives QColor(0, 0,
    // 255). Callers test for a negative number first, which means no colour.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The fields a line computation reads, by field index of the table.
QVector<bool> lineInputs(const MemTable &t)
{
    // One flag per field lets a cell notification be tested by index instead of by comparing
    // names.
    QVector<bool> out;
    for (int i = 0; i < t.fieldCount(); ++i)
        out << isLineInput(t.field(i).name);
    return out;
}

// A line input written outside a post (the grid's editor writes a cell of a browsed row): the
// line is to be computed as a post does. A post, computed by the before-post hook, and a cancel
// tell the whole row; the cells written into an edit buffer are computed by its post.
bool inputWrittenOutsidePost(const MemTable &t, const QVector<bool> &inputs, int firstField, int lastField)
{
    // With 30 fields, the range 0 to 29 is taken for a post or a cancel and passed over, while 4
    // to 4 goes on to the flags.
    if (t.state() != MemTable::State::Browse || (firstField <= 0 && lastField >= t.fieldCount() - 1))
        return false;
    // Both ends are clamped: a negative first field starts at 0, and an empty flag list, as before
    // the first lines are read, gives false.
    for (int f = std::max(firstField, 0); f <= lastField && f < inputs.size(); ++f)
        if (inputs[f])
            return true;
    return false;
}

}  // namespace

// The notifications of the second line table: an input cell written outside a post computes its
// line, any change marks the document changed.
class TBillFrame::SecondLines : public MemTable::Listener {
public:
    explicit SecondLines(TBillFrame *frame) : m_f(frame) {}
    // Flags by field index of FDM_Detail2, filled by the lines worker when it swaps in the lines
    // it has read.
    QVector<bool> inputs;

    void rowsInserted(int, int) override { touched(); }
    void rowsRemoved(int, int) override { touched(); }
    void cellsChanged(int row, int firstField, int lastField) override
    {
        // The edit and post of computeRow change cells too; without this return the computed
        // values would start the next computation.
        if (m_f->m_computing)
            return;
        if (inputWrittenOutsidePost(m_f->FDM_Detail2, inputs, firstField, lastField))
            m_f->computeRow(m_f->FDM_Detail2, row);
        touched();
    }

private:
    // Loading goes through the same notifications, so they count as a change only while no lines
    // are being loaded. Nothing is summed here; clearing m_storedTotals only allows the next
    // CalcBillTotals to do it.
    void touched()
    {
        if (!m_f->m_linesLoading) {
            m_f->m_changed = true;
            m_f->m_storedTotals = false;
        }
    }
    // Not owned: the frame holds this listener in m_secondLines and takes it off the table in its
    // destructor.
    TBillFrame *m_f;
};

// One handler serves the frames of all kinds. It is looked up at each click of BitBtn1, so a
// handler set after a frame was built still reaches that frame.
void SetBillSaveHandler(BillSaveHandler handler)
{
    SetHook(saveHandler(), std::move(handler), "SetBillSaveHandler");
}

BillSaveHandler BillSaveHandlerOf()
{
    return saveHandler();
}

void SetBillLineEntry(BillLineEntry entry)
{
    SetHook(lineEntry(), std::move(entry), "SetBillLineEntry");
}

// The kind is kept by pointer and the header maps point into its field list, so it must outlive
// the frame. buildUi comes before bindHeader and the hooks, which need its boxes and grids.
TBillFrame::TBillFrame(const BillKindSpec &kind, QWidget *owner) : QFrame(owner), m_kind(&kind)
{
    setObjectName(kind.frameClass);
    BillType = kind.billType;
    // The header and line workers run at the same time, so they use separate clients. Shared
    // pointers let a worker keep its client while it reads, even if the frame is destroyed
    // meanwhile.
    NHP_Master1 = std::make_shared<HttpClient>();
    NHP_Detail1 = HttpClient::makeLongRunning();
    NHP_Edit1 = std::make_shared<HttpClient>();
    NHP_DefaultData = std::make_shared<HttpClient>();
    NHP_CopyData_M = std::make_shared<HttpClient>();
    NHP_CopyData_D = std::make_shared<HttpClient>();
    NHP_Detail2 = HttpClient::makeLongRunning();
    buildUi();
    bindHeader();
    FDM_Detail1.addListener(this);
    // Runs before a row is stored. A refusal returns false with its reason in error, which
    // computeRow shows. The number settings are read at each post, so a change of them applies
    // from the next post on.
    FDM_Detail1.setBeforePost([this](MemTable &t, QString &error) {
        return ComputeLineInTable(t, m_kind->line().rule, CurrentNumberSettings(), &error);
    });
    // cxGrid3 is made only for a kind with two line tables, so it serves as the test for the
    // second table here and in TakeServerDocument.
    if (cxGrid3) {
        m_secondLines = std::make_unique<SecondLines>(this);
        FDM_Detail2.addListener(m_secondLines.get());
        FDM_Detail2.setBeforePost([this](MemTable &t, QString &error) {
            return ComputeLineInTable(t, m_kind->line(1).rule, CurrentNumberSettings(), &error);
        });
    }
    // Comes last, so the entry gets a frame whose grids, menus, header bindings and hooks are in
    // place.
    if (lineEntry())
        lineEntry()(*this);
}

TBillFrame::~TBillFrame()
{
    // The listeners and hooks point back into the frame, so they are taken off before its members
    // are destroyed; a table that notified later would call into a frame half gone.
    FDM_Detail1.removeListener(this);
    FDM_Detail1.setBeforePost({});
    if (m_secondLines) {
        FDM_Detail2.removeListener(m_secondLines.get());
        FDM_Detail2.setBeforePost({});
    }
}

// Null both for a name this kind's header lacks and for a box of another type, so callers test the
// result.
TPickBox *TBillFrame::PickBox(const QString &component) const
{
    return qobject_cast<TPickBox *>(m_boxes.value(component));
}

QLineEdit *TBillFrame::LineBox(const QString &component) const
{
    return qobject_cast<QLineEdit *>(m_boxes.value(component));
}

// Chooses the widget class by the field's control kind. applyRow, showHeaderText and BoxText find
// out by casts which class they have, so a new control kind needs a branch there as well.
QWidget *TBillFrame::makeBox(const HeaderField &f)
{
    QWidget *w = nullptr;
    switch (f.control) {
    case HeaderControl::Date: {
        auto *d = new QDateEdit(GridPanel1);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        w = d;
        break;
    }
    case HeaderControl::Text:
    case HeaderControl::ReadOnly: {
        auto *e = new QLineEdit(GridPanel1);
        // A length of 0 or less leaves the limit Qt sets by itself.
        if (f.maxLength > 0)
            e->setMaxLength(f.maxLength);
        e->setReadOnly(f.control == HeaderControl::ReadOnly);
        w = e;
        break;
    }
    case HeaderControl::Pick: {
        auto *p = new TPickBox(GridPanel1);
        if (f.required)
            setTextColour(p, Qt::red);
        // The lambda holds its own copy of the field, so it does not depend on the reference
        // passed in.
        connect(p, &TPickBox::dropDownRequested, this, [this, f] { dropDown(f); });
        w = p;
        break;
    }
    case HeaderControl::Remark: {
        auto *c = new QComboBox(GridPanel1);
        c->setEditable(true);
        // Typed text stays out of the list, so Enter in the box does not add it to the configured
        // remarks.
        c->setInsertPolicy(QComboBox::NoInsert);
        if (f.maxLength > 0)
            c->lineEdit()->setMaxLength(f.maxLength);
        w = c;
        break;
    }
    case HeaderControl::Choice: {
        auto *c = new QComboBox(GridPanel1);
        // The index doubles as the item's data and as the stored number: applyRow reads a stored
        // "2" as the third item.
        for (int i = 0; i < f.items.size(); ++i)
            c->addItem(f.items[i], i);
        w = c;
        break;
    }
    }
    // Comes after the switch, so a colour given for the field replaces the red of a required pick.
    if (f.colour >= 0)
        setTextColour(w, windowsColour(f.colour));
    if (f.bold) {
        QFont font = w->font();
        font.setBold(true);
        w->setFont(font);
    }
    w->setObjectName(f.component);
    return w;
}

// Parts this kind does not have are not made, so code that uses LB_Lines1, the second grid or the
// footer boxes has to test for them or for the kind first.
void TBillFrame::buildUi()
{
    const BillKindSpec &k = *m_kind;
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    LB_BillTitle = new QLabel(k.title, Panel1);
    LB_BillTitle->setObjectName(QStringLiteral("LB_BillTitle"));
    QFont tf(QStringLiteral("楷体"));
    tf.setPixelSize(35);
    tf.setBold(true);
    tf.setUnderline(true);
    LB_BillTitle->setFont(tf);
    LB_BillTitle->setAlignment(Qt::AlignCenter);
    p1->addWidget(LB_BillTitle);

    GridPanel1 = new QWidget(Panel1);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    auto *grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(0, 0, 0, 0);
    AID_Label = new ActivityIndicator(GridPanel1);
    AID_Label->setObjectName(QStringLiteral("AID_Label"));
    AID_Label->setFixedSize(20, 20);
    AID_Label->hide();
    AID_Cmmon = new ActivityIndicator(GridPanel1);
    AID_Cmmon->setObjectName(QStringLiteral("AID_Cmmon"));
    AID_Cmmon->setFixedSize(20, 20);
    AID_Cmmon->hide();
    auto *indicators = new QHBoxLayout;
    indicators->addWidget(AID_Label);
    indicators->addWidget(AID_Cmmon);
    grid->addLayout(indicators, 0, 0);
    // Next free label and box pair of each row; the order of the fields in the kind's header thus
    // gives the order from left to right.
    QHash<int, int> columnOfRow;
    for (const HeaderField &f : k.header) {
        QWidget *box = makeBox(f);
        m_boxes.insert(f.component, box);
        auto *label = new QLabel(f.caption, GridPanel1);
        label->setObjectName(f.label);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(box);
        box->setAccessibleName(CaptionName(f.caption));
        // The field's own colour wins over the red of a required field, and red wins over grey.
        if (f.colour >= 0)
            setCaptionColour(label, windowsColour(f.colour));
        else if (f.required)
            setCaptionColour(label, Qt::red);
        else if (f.greyCaption)
            setCaptionColour(label, kGrey);
        m_labels.insert(f.label, label);
        // A row not seen before starts at 0, which becomes 1. Pair n takes columns 2n-1 and 2n:
        // the first field of a row lands in columns 1 and 2, the second in 3 and 4. f.row counts
        // from 1, grid rows from 0.
        int &col = columnOfRow[f.row];
        if (col == 0)
            col = 1;  // column 0 of row 1 holds the indicators
        grid->addWidget(label, f.row - 1, col * 2 - 1);
        grid->addWidget(box, f.row - 1, col * 2);
        ++col;
        // The filter catches Enter in the box and, for a pick box, the change of its tag.
        box->installEventFilter(this);
    }
    // The boxes stand in the even columns from 2 on; stretching only these keeps the captions at
    // their natural width.
    for (int c = 2; c < grid->columnCount(); c += 2)
        grid->setColumnStretch(c, 1);
    p1->addWidget(GridPanel1);
    main->addWidget(Panel1);

    // InitBill uses DateTimePicker1 and Edit1 without a test, so the header of a kind must have
    // both.
    DateTimePicker1 = qobject_cast<QDateEdit *>(Box(QStringLiteral("DateTimePicker1")));
    Edit1 = LineBox(QStringLiteral("Edit1"));
    EditOP = LineBox(QStringLiteral("EditOP"));
    Edit2 = qobject_cast<QComboBox *>(Box(QStringLiteral("Edit2")));
    // A kind without an Edit5 header box gets a hidden one whose tag holds the selection bill
    // type. It is not put into m_boxes, so LineBox still finds no Edit5 and dropDown passes no
    // contact target.
    if (!Box(QStringLiteral("Edit5"))) {
        Edit5Kind = new QLineEdit(this);
        Edit5Kind->setObjectName(QStringLiteral("Edit5"));
        Edit5Kind->hide();
        SetEditTag(Edit5Kind, k.line().selectionBillType);
    }

    // Line toolbars and grids: the first line table, and the second of a kind that has one.
    auto makeCaption = [](QWidget *parent, const DocLineTable &l) {
        auto *c = new QLabel(l.caption, parent);
        c->setObjectName(l.captionLabel);
        QFont font = c->font();
        font.setPixelSize(13);
        font.setBold(true);
        c->setFont(font);
        if (l.captionColour >= 0)
            setCaptionColour(c, windowsColour(l.captionColour));
        c->setAlignment(Qt::AlignCenter);
        return c;
    };
    auto makeButton = [](QWidget *parent, const QString &name, const QString &text) {
        auto *b = new QToolButton(parent);
        b->setObjectName(name);
        b->setText(text);
        return b;
    };
    auto makeGrid = [this](const QString &name, MemTable *table, QMenu *menu) {
        auto *g = new GridView(this);
        g->setObjectName(name);
        ApplySharedGridStyles(g);
        g->setIndicatorVisible(true);
        g->setIndicatorWidth(35);
        g->setIndicatorPainter([view = g](QPainter *p, const GridIndicatorCell &cell) {
            bool done = false;
            DrawRowNumberIndicator(view, p, cell, done);
            return done;
        });
        g->setFooterVisible(true);
        g->setSortingEnabled(false);
        g->setColumnMovingEnabled(false);
        g->setEditable(true);
        g->setDataTable(table);
        g->tableView()->setContextMenuPolicy(Qt::CustomContextMenu);
        // For a scroll area the position is relative to the viewport, hence the mapping through
        // it. A menu without entries is not opened.
        connect(g->tableView(), &QWidget::customContextMenuRequested, this, [g, menu](const QPoint &pos) {
            if (!menu->isEmpty())
                menu->popup(g->tableView()->viewport()->mapToGlobal(pos));
        });
        return g;
    };
    Panel7 = new QWidget(this);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    auto *tb = new QHBoxLayout(Panel7);
    tb->setContentsMargins(0, 0, 0, 0);
    SpBtAdd = makeButton(Panel7, QStringLiteral("SpBtAdd"), k.line().addCaption);
    SpBtDelete = makeButton(Panel7, QStringLiteral("SpBtDelete"), k.line().deleteCaption);
    SpdOperator = makeButton(Panel7, QStringLiteral("SpdOperator"), QStringLiteral("其它操作"));
    LB_Hint = new QLabel(Panel7);
    LB_Hint->setObjectName(QStringLiteral("LB_Hint"));
    LB_Hint->hide();
    tb->addWidget(SpBtAdd);
    tb->addWidget(SpBtDelete);
    tb->addWidget(SpdOperator);
    tb->addWidget(LB_Hint);
    tb->addStretch(1);
    // Without a caption label in the kind LB_Lines1 is not made, which is why updateLineSides
    // tests it.
    if (!k.line().captionLabel.isEmpty()) {
        LB_Lines1 = makeCaption(Panel7, k.line());
        tb->addWidget(LB_Lines1);
        tb->addStretch(1);
    }
    main->addWidget(Panel7);
    DetailPop1 = new QMenu(this);
    DetailPop1->setObjectName(QStringLiteral("DetailPop1"));
    connect(SpdOperator, &QToolButton::clicked, this, [this] { PopupBelow(SpdOperator, DetailPop1); });
    cxGrid2 = makeGrid(QStringLiteral("cxGrid2"), &FDM_Detail1, DetailPop1);
    main->addWidget(cxGrid2, 1);

    if (k.lines.size() > 1) {
        const DocLineTable &l = k.line(1);
        Panel8 = new QWidget(this);
        Panel8->setObjectName(QStringLiteral("Panel8"));
        auto *tb2 = new QHBoxLayout(Panel8);
        tb2->setContentsMargins(0, 0, 0, 0);
        SpBtAdd2 = makeButton(Panel8, QStringLiteral("SpBtAdd2"), l.addCaption);
        SpBtDelete2 = makeButton(Panel8, QStringLiteral("SpBtDelete2"), l.deleteCaption);
        SpdOperator2 = makeButton(Panel8, QStringLiteral("SpdOperator2"), QStringLiteral("其它操作"));
        tb2->addWidget(SpBtAdd2);
        tb2->addWidget(SpBtDelete2);
        tb2->addWidget(SpdOperator2);
        tb2->addStretch(1);
        LB_Lines2 = makeCaption(Panel8, l);
        tb2->addWidget(LB_Lines2);
        tb2->addStretch(1);
        main->addWidget(Panel8);
        DetailPop2 = new QMenu(this);
        DetailPop2->setObjectName(QStringLiteral("DetailPop2"));
        connect(SpdOperator2, &QToolButton::clicked, this, [this] { PopupBelow(SpdOperator2, DetailPop2); });
        cxGrid3 = makeGrid(QStringLiteral("cxGrid3"), &FDM_Detail2, DetailPop2);
        main->addWidget(cxGrid3, 1);
    }

    // Footer: total, discount, real amount.
    if (k.hasFooter) {
        auto *footer = new QWidget(this);
        footer->setObjectName(QStringLiteral("Panel5"));
        auto *fl = new QHBoxLayout(footer);
        fl->setContentsMargins(0, 0, 0, 0);
        fl->addStretch(1);
        auto addAmount = [&](const QString &name, const QString &caption, bool readOnly) {
            auto *l = new QLabel(caption, footer);
            auto *e = new QLineEdit(footer);
            e->setObjectName(name);
            e->setAccessibleName(CaptionName(caption));
            e->setReadOnly(readOnly);
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Set before the connections below exist, so the first zero starts no computation.
            e->setText(amountText(0));
            e->installEventFilter(this);
            fl->addWidget(l);
            fl->addWidget(e);
            return e;
        };
        Edit12 = addAmount(QStringLiteral("Edit12"), QStringLiteral("总金额："), true);
        Edit7 = addAmount(QStringLiteral("Edit7"), QStringLiteral("优惠金额："), false);
        Edit11 = addAmount(QStringLiteral("Edit11"), QStringLiteral("实际金额："), true);
        // Each keystroke in the discount drops the stored totals and sums anew. While HeaderReady
        // is false, as during applyRow, a discount written by the frame leaves the stored footer
        // alone.
        connect(Edit7, &QLineEdit::textChanged, this, [this] {
            if (HeaderReady) {
                m_storedTotals = false;
                CalcBillTotals();
                markChanged();
            }
        });
        // Brings the typed discount into the amount format once the operator is done. Without the
        // blocker this rewriting would fire textChanged and mark the document changed.
        connect(Edit7, &QLineEdit::editingFinished, this, [this] {
            const QSignalBlocker block(Edit7);
            Edit7->setText(amountText(ParseNumber(Edit7->text())));
        });
        main->addWidget(footer);
    }

    // Bottom bar.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Panel2"));
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(0, 0, 0, 0);
    Label29 = new QLabel(QStringLiteral("打印样式："), bar);
    Label29->setObjectName(QStringLiteral("Label29"));
    BoxPrintStyle = new QComboBox(bar);
    BoxPrintStyle->setObjectName(QStringLiteral("BoxPrintStyle"));
    BoxPrintStyle->setMaxVisibleItems(50);
    CheckBox1 = new QCheckBox(QStringLiteral("打印单据"), bar);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    BitBtn4 = new QPushButton(QStringLiteral("新单(&N)"), bar);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), bar);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn3 = new QPushButton(QStringLiteral("退出(&C)"), bar);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    bl->addWidget(Label29);
    bl->addWidget(BoxPrintStyle);
    bl->addWidget(CheckBox1);
    bl->addStretch(1);
    bl->addWidget(BitBtn4);
    bl->addWidget(BitBtn1);
    bl->addWidget(BitBtn3);
    main->addWidget(bar);
    BitBtn1->installEventFilter(this);

    // Asks even if nothing was changed. No is the default button, so a stray Enter keeps the
    // document.
    connect(BitBtn4, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否重新开单？")),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            InitBill();
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // The handler is copied before the call, so replacing it during a save does not pull it
        // away from under itself. Without a handler the click does nothing.
        if (BillSaveHandler h = saveHandler())
            h(*this);
    });
    connect(BitBtn3, &QPushButton::clicked, this, &TBillFrame::closeRequested);

    // Hidden lookup panels.
    PL_OneQuery = new QWidget(this);
    PL_OneQuery->setObjectName(QStringLiteral("PL_OneQuery"));
    (new QVBoxLayout(PL_OneQuery))->setContentsMargins(0, 0, 0, 0);
    Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(PL_OneQuery);
    PL_OneQuery->layout()->addWidget(Frm_AA_OneQuery1);
    PL_OneQuery->resize(400, 260);
    PL_OneQuery->hide();
    PL_TwoQuery = new QWidget(this);
    PL_TwoQuery->setObjectName(QStringLiteral("PL_TwoQuery"));
    (new QVBoxLayout(PL_TwoQuery))->setContentsMargins(0, 0, 0, 0);
    Frm_AA_TwoQuery1 = new TFrm_AA_TwoQuery(PL_TwoQuery);
    PL_TwoQuery->layout()->addWidget(Frm_AA_TwoQuery1);
    PL_TwoQuery->resize(600, 260);
    PL_TwoQuery->hide();

    // A pick (or 清空数据) closes the drop-down of the box it was made for.
    auto closePicks = [this] {
        // What the pick gave (the company context) goes into the document.
        const QString picked = std::exchange(m_pendingPick, QString());
        if (const HeaderField *f = m_kind->headerField(picked))
            afterPick(*f);
        for (QWidget *w : std::as_const(m_boxes))
            if (auto *p = qobject_cast<TPickBox *>(w))
                p->closeDropDown();
    };
    connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, this, closePicks);
    connect(Frm_AA_TwoQuery1, &TLookupFrame::dropDownClosed, this, closePicks);

    // Operator changes of the header mark the document changed.
    for (QWidget *w : std::as_const(m_boxes)) {
        // The casts choose the signal that fits each class; markChanged itself sorts out the
        // writes made while the document is being filled.
        if (auto *e = qobject_cast<QLineEdit *>(w))
            connect(e, &QLineEdit::textChanged, this, &TBillFrame::markChanged);
        else if (auto *d = qobject_cast<QDateEdit *>(w))
            connect(d, &QDateEdit::dateChanged, this, &TBillFrame::markChanged);
        else if (auto *c = qobject_cast<QComboBox *>(w))
            connect(c, &QComboBox::currentTextChanged, this, &TBillFrame::markChanged);
    }
    // The sides of the line tables follow the type box.
    if (auto *type = qobject_cast<QComboBox *>(Box(k.typeBox)))
        connect(type, &QComboBox::currentIndexChanged, this, &TBillFrame::updateLineSides);
}

// Does nothing while the frame fills the header or a lines worker runs, so a freshly opened
// document does not make ConfirmDiscard ask.
void TBillFrame::markChanged()
{
    if (HeaderReady && !m_linesLoading)
        m_changed = true;
}

// Points the shared lookup frame at this box and only then opens the panel, so the panel does not
// open on the lookup of the box used before.
void TBillFrame::dropDown(const HeaderField &f)
{
    TPickBox *box = PickBox(f.component);
    if (!box)
        return;
    const HeaderLookup &l = f.lookup;
    QLineEdit *department = LineBox(QStringLiteral("Box_Department"));
    if (l.twoColumn) {
        // Only a lookup that fills the company's data gets targets for contact, phone and address;
        // LineBox may still give null for a box this kind lacks.
        QLineEdit *contact = l.companyTargets ? LineBox(QStringLiteral("Edit5")) : nullptr;
        QLineEdit *phone = l.companyTargets ? LineBox(QStringLiteral("Edit3")) : nullptr;
        QLineEdit *address = l.companyTargets ? LineBox(QStringLiteral("Edit4")) : nullptr;
        // The document's company context goes into the lookup here and comes back through
        // afterPick. If the pick leaves it as it was, SetCompany finds it equal and sends no
        // signal.
        Frm_AA_TwoQuery1->Company = Document.Company();
        Frm_AA_TwoQuery1->ShowLookup({.dropPanel = PL_TwoQuery, .targetEdit = box, .table = l.table, .key = l.key,
            .fields = l.fields, .condition = l.condition}, {.contactOrKind = contact, .phone = phone,
            .address = address, .department = l.departmentTarget ? department : nullptr});
        // Only the two-column lookup has a company context to hand back, so the other branch
        // leaves no name here.
        m_pendingPick = f.component;
        box->dropDown(PL_TwoQuery);
    } else {
        Frm_AA_OneQuery1->ShowLookup({.dropPanel = PL_OneQuery, .targetEdit = box, .table = l.table, .key = l.key,
            .fields = l.fields, .condition = l.condition});
        box->dropDown(PL_OneQuery);
    }
}

// Both tests must hold, so a pick from another lookup, or in a kind without a company, leaves the
// document's context as it stands.
void TBillFrame::afterPick(const HeaderField &f)
{
    if (f.lookup.companyTargets && m_kind->hasCompany)
        Document.SetCompany(Frm_AA_TwoQuery1->Company);
}

// The boxes write their values into the document, and show what is set in it.
void TBillFrame::bindHeader()
{
    // Called once, from the constructor. The present text and tag of each box go into the document
    // before its signals are connected, so both sides start out equal.
    for (const HeaderField &f : m_kind->header) {
        QWidget *w = Box(f.component);
        if (!w)
            continue;
        if (!f.field.isEmpty()) {
            // The map points into the kind's field list, which stays in place as long as the kind
            // does.
            m_textFields.insert(f.field, &f);
            Document.SetHeaderText(f.field, BoxText(f.component));
            // Names are captured by value, and &Document is the context object, so Qt drops the
            // connection when the document is destroyed.
            auto take = [this, c = f.component, column = f.field] { Document.SetHeaderText(column, BoxText(c)); };
            if (auto *e = qobject_cast<QLineEdit *>(w))
                connect(e, &QLineEdit::textChanged, &Document, take);
            else if (auto *d = qobject_cast<QDateEdit *>(w))
                connect(d, &QDateEdit::dateChanged, &Document, take);
            else if (auto *c = qobject_cast<QComboBox *>(w))
                connect(c, &QComboBox::currentTextChanged, &Document, take);
        }
        // Only a pick box carries an id; an id field on another control is left unbound.
        if (!f.idField.isEmpty() && qobject_cast<TPickBox *>(w)) {
            m_idFields.insert(f.idField, &f);
            Document.SetHeaderId(f.idField, EditTag(w));  // later changes: eventFilter
        }
    }
    // Connected last, so the first values written above do not come back to the boxes.
    connect(&Document, &TBillDocument::headerTextChanged, this, &TBillFrame::showHeaderText);
    connect(&Document, &TBillDocument::headerIdChanged, this, &TBillFrame::showHeaderId);
}

void TBillFrame::showHeaderText(const QString &column)
{
    const HeaderField *f = m_textFields.value(column);
    if (!f)
        return;
    const QString text = Document.Header().text(column);
    // Most often the change began in this very box. Returning on equal texts ends the round trip
    // and leaves the cursor where the operator is typing.
    if (BoxText(f->component) == text)
        return;
    QWidget *w = Box(f->component);
    if (auto *d = qobject_cast<QDateEdit *>(w)) {
        // Only the first ten characters are read, so a date followed by a time is accepted. Text
        // that is no date leaves the box as it is.
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            d->setDate(date);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(text);
    } else if (auto *c = qobject_cast<QComboBox *>(w); c && f->control == HeaderControl::Choice) {
        // A text that names no item gives -1 and so clears the choice. This branch has to stand
        // before the plain combo box, whose cast would match a choice box as well.
        c->setCurrentIndex(c->findText(text));
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        c->setEditText(text);
    }
    // A value the box cannot show leaves the box's own in the document.
    Document.SetHeaderText(column, BoxText(f->component));
}

// Setting the tag comes back through eventFilter into SetHeaderId. The comparison here and the one
// in the setter end that loop.
void TBillFrame::showHeaderId(const QString &column)
{
    if (const HeaderField *f = m_idFields.value(column))
        if (QWidget *w = Box(f->component); w && EditTag(w) != Document.Header().id(column))
            SetEditTag(w, Document.Header().id(column));
}

// The header boxes come in the order of the kind's list, then the footer widgets it names; a name
// without a widget is left out.
QList<QWidget *> TBillFrame::enterOrder() const
{
    QList<QWidget *> order;
    for (const HeaderField &f : m_kind->header)
        order << m_boxes.value(f.component);
    for (const QString &name : m_kind->footerOrder)
        if (auto *w = findChild<QWidget *>(name))
            order << w;
    return order;
}

void TBillFrame::focusNext(QWidget *from)
{
    // Handled ahead of the order, so Enter moves on from the total even if the kind's footer order
    // does not name it.
    if (from == Edit12) {
        Edit7->setFocus();
        return;
    }
    const QList<QWidget *> order = enterOrder();
    const qsizetype at = order.indexOf(from);
    // A widget outside the order keeps the focus.
    if (at < 0)
        return;
    // Disabled and hidden widgets are passed over: with the third box disabled, Enter in the
    // second goes to the fourth. After the last one BitBtn1 takes the focus, or BitBtn3 if BitBtn1
    // is disabled or hidden.
    for (qsizetype i = at + 1; i < order.size(); ++i) {
        QWidget *w = order[i];
        if (w && w->isEnabled() && w->isVisible()) {
            w->setFocus();
            return;
        }
    }
    if (BitBtn1->isEnabled() && BitBtn1->isVisible())
        BitBtn1->setFocus();
    else
        BitBtn3->setFocus();
}

bool TBillFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Other dynamic properties of a pick box arrive here too. They do no harm, because SetHeaderId
    // ignores an id that has not changed.
    if (event->type() == QEvent::DynamicPropertyChange)
        if (auto *p = qobject_cast<TPickBox *>(watched))
            for (const HeaderField *f : std::as_const(m_idFields))
                if (Box(f->component) == p)
                    Document.SetHeaderId(f->idField, p->tag());
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Enter together with Shift, Ctrl or Alt is left to the box.
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && ke->modifiers() == Qt::NoModifier) {
            auto *w = qobject_cast<QWidget *>(watched);
            // On BitBtn1 the key goes to the button itself. For the other widgets true is returned
            // below, so the box does not see the Enter.
            if (w && w != BitBtn1) {
                // While the list is open Enter belongs to the combo box, which takes the
                // highlighted item with it.
                if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->view()->isVisible())
                    return false;
                focusNext(w);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TBillFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The print style box follows the width of the first pick box in the header, but not below 120
    // pixels: a pick box of 90 gives 120, one of 200 gives 200.
    const HeaderField *first = nullptr;
    for (const HeaderField &f : m_kind->header)
        if (f.control == HeaderControl::Pick) {
            first = &f;
            break;
        }
    if (first)
        if (QWidget *w = Box(first->component))
            BoxPrintStyle->setFixedWidth(qMax(120, w->width()));
}

// ---- entry steps

void TBillFrame::InitLayout()
{
    LabelConfigKey = m_kind->labelConfigKey;
    GridConfigKey = m_kind->line().gridConfigKey;
    if (m_kind->lines.size() > 1)
        GridConfigKey2 = m_kind->line(1).gridConfigKey;
    LB_BillTitle->setText(m_kind->title);
    // The guard turns null when the frame is destroyed, and the key is copied because the worker
    // should not read the frame's members from its own thread.
    QPointer<TBillFrame> self(this);
    const QString key = LabelConfigKey;
    auto client = std::make_shared<HttpClient>();
    onMain(self, [](TBillFrame *f) { SetActivityIndicator(f->AID_Label, true); });
    startWorker(this, [self, key, client] {
        auto rows = std::make_shared<MemTable>();
        try {
            LoadFieldCaptions(*rows, *client, key);
            // The capture by reference relies on onMain coming back only after the step has run.
            onMain(self, [&](TBillFrame *f) {
                // A label keeps the form's caption unless the configuration gives it another.
                if (!rows->isOpen())
                    return;
                for (QLabel *label : std::as_const(f->m_labels)) {
                    // The configured caption is looked up by the text the label shows now, not by
                    // its object name.
                    const QString caption = FindConfiguredCaption(*rows, label->text());
                    if (!caption.isEmpty())
                        label->setText(caption);
                }
            });
        } catch (...) {
        }
        // Stands outside the try, so the indicator goes off after a failed load too; the labels
        // then keep their captions.
        onMain(self, [](TBillFrame *f) { SetActivityIndicator(f->AID_Label, false); });
    });
}

// Starts the frame over, with a new document for EditMode 0 and the stored one of BillID for
// EditMode 1. The flags and locks of the previous document are reset before the workers start, as
// their results build on them.
void TBillFrame::InitBill()
{
    const SessionSettings &s = Session();
    // Print box by the print right.
    if (HasRight(m_kind->rights.printBill)) {
        CheckBox1->setEnabled(true);
        CheckBox1->setChecked(s.DefaultPrint);
    } else {
        // The tick is taken away before the box is disabled, so one left from before does not stay
        // without the right.
        CheckBox1->setChecked(false);
        CheckBox1->setEnabled(false);
    }
    // Date and code editability.
    DateTimePicker1->setEnabled(s.EditBillDate);
    setCaptionColour(Caption(QStringLiteral("Label23")), s.EditBillDate ? QColor() : kGrey);
    Edit1->setReadOnly(!s.EditBillCode);
    setCaptionColour(Caption(QStringLiteral("Label30")), s.EditBillCode ? QColor() : kGrey);
    setTextColour(Edit1, s.EditBillCode ? QApplication::palette().color(QPalette::Text) : kGrey);

    m_changed = false;
    // The footer of a stored document shows the amounts as saved until a line or the discount
    // changes; without this, loading the lines would replace them with a fresh sum.
    m_storedTotals = EditMode == 1;
    UnknownOutcome = UnknownSave();
    // Takes back a lock the previous document may have left; FillBillHeader sets it again if the
    // state of this one calls for it.
    setLinesLocked(false);
    // A new document takes its copy at once: a copy of its own kind, else none.
    m_copyMasterId = m_copyDetailId = 0;
    // The request is taken out whether it is used or not, so the next InitBill does not copy
    // again. The two ids then go separate ways: the master id to the defaults worker, the detail
    // id to the lines worker.
    const CopySource copy = std::exchange(m_copy, CopySource());
    if (m_kind->hasCopy && EditMode == 0 && copy.billType == m_kind->moduleKind) {
        m_copyMasterId = copy.masterId;
        m_copyDetailId = copy.detailId;
    }
    if (EditMode == 1) {
        startHeaderWorker();
    } else {
        // The lines are requested for key 0 as well, because the reply is what opens the table
        // that copied lines are appended to.
        BillID = 0;
        startDefaultsWorker();
    }
    updateLineSides();
    GridCfgMode = 0;
    startLinesWorker(BillID);
}

// InitBill picks the request up from m_copy. If the operator declines, the open document and any
// earlier request stay untouched.
void TBillFrame::CopyFromSource(const CopySource &copy)
{
    if (!m_kind->hasCopy)
        return;
    if (!ConfirmDiscard())
        return;
    m_copy = copy;
    InitBill();
}

// True means the document may go. One that cannot be saved anyway is dropped without asking, and
// only an explicit Yes gives up a changed one.
bool TBillFrame::ConfirmDiscard()
{
    if (!m_changed || !CanSave())
        return true;
    return QMessageBox::question(this, Tr(QStringLiteral("询问")),
                                 Tr(QStringLiteral("当前单据已修改尚未保存，是否放弃该单据？")),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void TBillFrame::startHeaderWorker()
{
    QPointer<TBillFrame> self(this);
    const QString table = m_kind->masterView + QStringLiteral(" a");
    const QString sort = m_kind->masterKey + QStringLiteral(" asc");
    const QString condition = m_kind->masterKey + QStringLiteral("=") + QString::number(BillID);
    HttpClientPtr client = NHP_Master1;
    // Raised here and lowered in the worker's last step, both on the GUI thread, so the counter
    // needs no lock.
    ++m_headerRuns;
    SetActivityIndicator(AID_Cmmon, true);
    startWorker(this, [self, table, sort, condition, client] {
        // The worker reads into a table of its own. FDM_Master1 is exchanged for it on the GUI
        // thread, so the frame does not see a half-read row.
        auto master = std::make_shared<MemTable>();
        try {
            LoadPage(*master, *client, 0, table, QStringLiteral("*"), sort, 1, condition);
            onMain(self, [&](TBillFrame *f) {
                f->FDM_Master1.swap(*master);
                // Without a row the boxes would not show what the server holds, so saving and the
                // lines are locked.
                if (!f->FDM_Master1.isOpen() || f->FDM_Master1.rowCount() == 0) {
                    ShowInfo(Tr(QStringLiteral("单据读取失败，请检查网络后重新打开！")));
                    f->BitBtn1->setEnabled(false);
                    f->setLinesLocked(true);
                    return;
                }
                f->FillBillHeader();
            });
        } catch (...) {
        }
        // Reached after a failure as well, so the run count falls and those waiting for
        // headerLoaded still get it.
        onMain(self, [](TBillFrame *f) {
            --f->m_headerRuns;
            SetActivityIndicator(f->AID_Cmmon, false);
            emit f->headerLoaded();
        });
    });
}

// The defaults are set at once; the worker is there to read the header of a copy. It also runs
// without a copy, so headerLoaded comes after this method has returned in both cases.
void TBillFrame::startDefaultsWorker()
{
    QPointer<TBillFrame> self(this);
    ++m_headerRuns;
    SetActivityIndicator(AID_Cmmon, true);
    // Must precede the copy, whose fields are written over the defaults; fields not marked as
    // copied keep what is set here.
    SetNewBillDefaults(m_kind->codeDefault);
    const int copyId = std::exchange(m_copyMasterId, 0);
    const QString table = m_kind->masterView + QStringLiteral(" a");
    const QString sort = m_kind->masterKey + QStringLiteral(" asc");
    const QString condition = m_kind->masterKey + QStringLiteral("=") + QString::number(copyId);
    HttpClientPtr client = NHP_CopyData_M;
    startWorker(this, [self, copyId, table, sort, condition, client] {
        try {
            if (copyId > 0) {
                auto copy = std::make_shared<MemTable>();
                LoadPage(*copy, *client, 0, table, QStringLiteral("*"), sort, 1, condition);
                onMain(self, [&](TBillFrame *f) {
                    f->FDM_CopyData_M.swap(*copy);
                    f->CopyBillHeader();
                });
            }
        } catch (...) {
        }
        onMain(self, [](TBillFrame *f) {
            --f->m_headerRuns;
            SetActivityIndicator(f->AID_Cmmon, false);
            emit f->headerLoaded();
        });
    });
}

// Asks nothing about unsaved line edits, which the fresh read replaces.
void TBillFrame::ReloadLines()
{
    startLinesWorker(BillID);
}

// The entered lines are kept while the columns are built again; the mode chooses the grids.
void TBillFrame::RebuildLineColumns(int mode)
{
    GridCfgMode = mode;
    startLinesWorker(BillID, mode, true);
}

// The line grids of mode (0 all, 1 the first, 2 the second), one after the other: each one's
// columns from its configuration, then its lines (the lines as they are when keepLines). A
// failure skips the grids after it.
void TBillFrame::startLinesWorker(int billId, int mode, bool keepLines)
{
    QPointer<TBillFrame> self(this);
    // What the load of one grid needs, gathered on the GUI thread so that the worker reads nothing
    // from the frame.
    struct Step {
        int index;
        QString gridName, table, sort, condition;
        HttpClientPtr client;
    };
    QList<Step> steps;
    for (int i = 0; i < LineTableCount(); ++i) {
        // Mode 1 leaves table 0 and mode 2 leaves table 1. Mode 2 for a kind with one table gives
        // no step, and the worker goes straight to its closing step.
        if ((mode == 1 && i != 0) || (mode == 2 && i != 1))
            continue;
        const DocLineTable &l = m_kind->line(i);
        // The filter is put directly before the key condition, so a filter that is not empty has
        // to end with its own joining word.
        steps.append({i, LineGridConfigKey(i), l.view + QStringLiteral(" a"), l.key + QStringLiteral(" asc"),
                      l.filter + m_kind->masterKey + QStringLiteral("=") + QString::number(billId),
                      i == 0 ? NHP_Detail1 : NHP_Detail2});
    }
    // A rebuild that keeps the lines does not use up a waiting copy; the next full read takes it.
    const int copyId = keepLines ? 0 : std::exchange(m_copyDetailId, 0);
    const QString copyCondition = m_kind->masterKey + QStringLiteral("=") + QString::number(copyId);
    HttpClientPtr copyClient = NHP_CopyData_D;
    HttpClientPtr defaults = NHP_DefaultData;
    ++m_linesRuns;
    // Set before the worker starts, so the notifications of its swaps and copied lines do not
    // count as edits.
    m_linesLoading = true;
    // Painting stays off while columns and lines are exchanged; the closing step turns it on
    // again, also after a failure.
    for (int i = 0; i < LineTableCount(); ++i)
        LineGrid(i)->setUpdatesEnabled(false);
    ShowWait(this, true, Session().WaitGridCfgText);
    startWorker(this, [=] {
        bool failed = false;
        try {
            QStringList headerRemarks, lineRemarks;
            // The remarks are read once per run, beside the first grid's configuration, and used
            // again for the second.
            bool remarksRead = false;
            for (const Step &step : steps) {
                const int index = step.index;
                // The columns are built on the GUI thread while the lines are read: the lines of a
                // stored document are read beside its configuration and the remarks.
                auto cfg = std::make_shared<MemTable>();
                auto lines = std::make_shared<MemTable>();
                std::shared_ptr<MemTable> copy;
                // Each lane catches its own exception here, and the worker throws it again once
                // both are done.
                std::exception_ptr configError, linesError;
                // Lane 0 reads the configuration and the remarks, lane 1 the lines. With keepLines
                // there is one lane only, so no lines are requested.
                parallelFor(keepLines ? 1 : 2, 2, [&](int lane) {
                    if (lane == 1) {
                        try {
                            LoadPage(*lines, *step.client, 0, step.table, QStringLiteral("*"), step.sort, 1,
                                     step.condition);
                            // A copy fills only the first line table.
                            if (copyId > 0 && index == 0) {
                                copy = std::make_shared<MemTable>();
                                LoadPage(*copy, *copyClient, 0, step.table, QStringLiteral("*"), step.sort, 1,
                                         copyCondition);
                            }
                        } catch (...) {
                            linesError = std::current_exception();
                        }
                        return;
                    }
                    try {
                        LoadGridConfig(*cfg, *step.client, step.gridName, true);
                        if (!std::exchange(remarksRead, true)) {
                            headerRemarks = LoadHeaderRemarks(*defaults);
                            lineRemarks = LoadLineRemarks(*defaults);
                        }
                    } catch (...) {
                        configError = std::current_exception();
                        return;
                    }
                    // Posted before the lines' step below: the steps run in that order.
                    postToMain(self, [cfg, headerRemarks, lineRemarks, index, keepLines](TBillFrame *f) {
                        SetRemarkChoices(f->Edit2, headerRemarks);
                        // Everything this step uses is captured by value or shared pointer,
                        // because the worker goes on without waiting for it.
                        GridBuildOptions options;
                        options.documentLines = true;
                        options.summaries = true;
                        options.oneQueryPanel = f->PL_OneQuery;
                        options.twoQueryPanel = f->PL_TwoQuery;
                        options.popupInits = index == 0 ? f->PopupInits : f->PopupInits2;
                        options.comboItems.insert(QStringLiteral("d_remark"), lineRemarks);
                        if (f->m_kind->plainCalcColumns) {
                            // Calculator columns keep their default display format here.
                            options.adjust = [](GridColumn &column, const MemTable &, int) {
                                if (column.editor == GridEditorKind::Calc)
                                    column.displayFormat.clear();
                            };
                        }
                        MemTable &table = f->LineTable(index);
                        MemTable kept;
                        if (keepLines)
                            kept.swap(table);  // the column building closes the grid's table
                        BuildGridColumns(f->LineGrid(index), *cfg, options);
                        if (keepLines)
                            table.swap(kept);
                        // Attached once the columns exist. Unless the lines are kept, their new
                        // content follows in the step below.
                        f->LineGrid(index)->setDataTable(&table);
                    });
                });
                // parallelFor has returned, so neither lane writes the errors any more. Throwing
                // here skips the remaining grids and leads to the message in the closing step.
                if (configError)
                    std::rethrow_exception(configError);
                if (linesError)
                    std::rethrow_exception(linesError);
                // The kept lines are already back in their table, so there is nothing to swap in
                // or sum.
                if (keepLines)
                    continue;
                // A reply that opened no table is still swapped in, but it ends the loop and is
                // reported at the end.
                failed = !lines->isOpen();
                onMain(self, [&](TBillFrame *f) {
                    MemTable &table = f->LineTable(index);
                    table.swap(*lines);
                    // The lines as the server gave them, before an edit can touch them;
                    // TakeServerDocument needs this state as its base.
                    if (f->EditMode == 1)
                        f->LoadedLineTable(index) = table.clone();
                    // Field positions belong to this reply, so the input flags are made anew with
                    // it.
                    if (index == 0)
                        f->m_inputField = lineInputs(table);
                    else if (f->m_secondLines)
                        f->m_secondLines->inputs = lineInputs(table);
                    // Comes after the swap, because the copied lines are appended to the table
                    // just put in place.
                    if (copy) {
                        f->FDM_CopyData_D.swap(*copy);
                        f->CopyBillLines();
                    }
                    f->CalcBillTotals();
                });
                if (failed)
                    break;
            }
        } catch (...) {
            failed = true;
        }
        // Runs after success and failure alike, and undoes what was set before the worker started.
        onMain(self, [failed](TBillFrame *f) {
            for (int i = 0; i < f->LineTableCount(); ++i)
                f->LineGrid(i)->setUpdatesEnabled(true);
            ShowWait(f, false, QString());
            // Runs can overlap, so loading ends with the last: going from 2 to 1 leaves
            // m_linesLoading true, going from 1 to 0 clears it.
            --f->m_linesRuns;
            f->m_linesLoading = f->m_linesRuns > 0;
            if (f->m_linesLocked)
                f->setLinesLocked(true);  // the rebuilt grid takes the lock again
            if (failed)
                ShowInfo(Tr(QStringLiteral("单据明细读取失败，请检查网络后重试！")));
            f->setEnabled(true);
            f->setFocus();
            // The kind names the box to start in, with the cursor behind its text; if there is
            // none by that name, the focus stays with the frame.
            if (auto *box = f->LineBox(f->m_kind->focusBox)) {
                box->setFocus();
                box->setCursorPosition(int(box->text().size()));
            }
            emit f->linesLoaded();
        });
    });
}

// Takes over a newer server state without touching the header boxes, so what the operator entered
// there stays. The master table is swapped, not copied: the caller's one holds the previous
// content afterwards.
void TBillFrame::TakeServerDocument(MemTable &master, MemTable &lines, MemTable *lines2)
{
    // Needs the new server lines, the lines as last loaded and the lines as edited, so it has to
    // run before LoadedLines is replaced below.
    MemTable rebased = RebaseLines(lines, LoadedLines, FDM_Detail1, m_kind->line().key);
    FDM_Master1.swap(master);
    LoadedLines = lines.clone();
    // The swaps are not edits, so they run as loading. The former value is put back instead of
    // false, since a lines worker may still be running.
    const bool loading = std::exchange(m_linesLoading, true);
    FDM_Detail1.swap(rebased);
    if (lines2 && cxGrid3) {
        MemTable rebased2 = RebaseLines(*lines2, LoadedLines2, FDM_Detail2, m_kind->line(1).key);
        LoadedLines2 = lines2->clone();
        FDM_Detail2.swap(rebased2);
    }
    m_linesLoading = loading;
    // The stored footer belonged to the former lines, so it is released before the sum.
    m_storedTotals = false;
    CalcBillTotals();
    // The result has not been saved, whatever the flag said before.
    m_changed = true;
}

// A closed table, an unknown field and a reply without rows all give an empty text, which
// FillBillHeader then treats as an unreadable state.
QString TBillFrame::MasterText(const QString &field) const
{
    const int i = FDM_Master1.fieldIndex(field);
    if (!FDM_Master1.isOpen() || i < 0 || FDM_Master1.rowCount() == 0)
        return {};
    return FDM_Master1.text(0, i);
}

// Writes row 0 into the boxes, for a stored document or for a copy; a copy leaves out the fields
// not marked as copied. The callers hold HeaderReady false meanwhile, so the writes do not count
// as edits.
void TBillFrame::applyRow(const MemTable &row, bool copy)
{
    const RowCells cells(row, 0);
    for (const HeaderField &f : m_kind->header) {
        if (copy && !f.copied)
            continue;
        QWidget *w = Box(f.component);
        if (auto *d = qobject_cast<QDateEdit *>(w)) {
            // An empty or unreadable date leaves the one shown, as the date box has no empty state
            // here.
            const QDate date = QDate::fromString(cells.text(f.field).left(10), QStringLiteral("yyyy-MM-dd"));
            if (date.isValid())
                d->setDate(date);
        } else if (auto *p = qobject_cast<TPickBox *>(w)) {
            // With an id field the name and the id are set together, so the box does not show one
            // entry while holding the id of another.
            if (!f.idField.isEmpty())
                p->setValue(cells.text(f.nameField), int(cells.toDouble(f.idField)));
            else
                p->setText(cells.text(f.field));
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            e->setText(cells.text(f.field));
        } else if (auto *c = qobject_cast<QComboBox *>(w); c && f.control == HeaderControl::Choice) {
            // A stored value that names no item leaves none chosen.
            bool ok = false;
            // With three items "1" selects the second, while "3", "-1" and an empty text select
            // none.
            const int v = cells.text(f.field).toInt(&ok);
            c->setCurrentIndex(ok && v >= 0 && v < c->count() ? v : -1);
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            c->setEditText(cells.text(f.field));
        }
    }
    if (m_kind->hasFooter) {
        Edit12->setText(amountText(cells.toDouble(QStringLiteral("totalamt"))));
        Edit7->setText(amountText(cells.toDouble(QStringLiteral("discamt"))));
        Edit11->setText(amountText(cells.toDouble(QStringLiteral("factamt"))));
        if (copy)
            CalcBillTotals();  // a copy's footer follows its lines, whichever of the two came first
    }
    if (m_kind->hasCompany) {
        // Starts from the present context, so parts the row does not hold keep their values. The
        // price choice goes to the customer side for bill type 1 and to the supplier side
        // otherwise.
        CompanyContext company = Document.Company();
        company.disc = cells.toDouble(QStringLiteral("by_disc"));
        const int choice = int(cells.toDouble(m_kind->priceChoiceField));
        if (m_kind->billType == 1)
            company.customerPriceChoice = choice;
        else
            company.supplierPriceChoice = choice;
        Document.SetCompany(company);
    }
}

// Fills the boxes from FDM_Master1 and then decides whether the document can still be changed.
// Does nothing for a new document.
void TBillFrame::FillBillHeader()
{
    if (EditMode != 1)
        return;
    HeaderReady = false;
    applyRow(FDM_Master1, false);
    // A state that cannot be read locks the document as a state other than 0 does.
    bool known = false;
    const int state = MasterText(QStringLiteral("billstate")).toInt(&known);
    // With ViewOnly 0 a state of "0" can be saved; "1", an empty text or a missing field cannot.
    const bool savable = ViewOnly == 0 && known && state == 0;
    BitBtn1->setEnabled(savable);
    // Printing choices and the button for a new document are hidden for a stored one;
    // SetNewBillDefaults shows them again and enables the boxes disabled below.
    Label29->hide();
    BoxPrintStyle->hide();
    CheckBox1->hide();
    BitBtn4->hide();
    BitBtn1->setText(QStringLiteral("保存(&S)"));
    for (const HeaderField &f : m_kind->header)
        if (f.fixedWhenExisting)
            if (QWidget *w = Box(f.component))
                w->setEnabled(false);
    HeaderReady = true;
    // Cleared after the filling, so the loaded document starts as unchanged.
    m_changed = false;
    setLinesLocked(!savable);
    emit headerLoaded();
}

// isEnabledTo leaves the frame's own state out, so a frame that is disabled for a while does not
// make its document look locked. A new document is not tested.
bool TBillFrame::CanSave() const
{
    return EditMode == 0 || BitBtn1->isEnabledTo(const_cast<TBillFrame *>(this));
}

void TBillFrame::setLinesLocked(bool locked)
{
    m_linesLocked = locked;
    // The menu entries to lock are known by their object names; others stay usable, and an entry
    // added after this call is not covered by it.
    static const QStringList items = {QStringLiteral("N1"),  QStringLiteral("N3"),  QStringLiteral("N4"),
                                      QStringLiteral("N5"),  QStringLiteral("N11"), QStringLiteral("N10"),
                                      QStringLiteral("N13")};
    for (int i = 0; i < LineTableCount(); ++i) {
        for (QAction *a : LineMenu(i)->actions())
            if (items.contains(a->objectName()))
                a->setEnabled(!locked);
        LineAddButton(i)->setEnabled(!locked);
        LineDeleteButton(i)->setEnabled(!locked);
        LineGrid(i)->setEditable(!locked);
    }
    // Sent on each call, even if the state stays the same.
    emit linesLockChanged(locked);
}

void TBillFrame::SetNewBillDefaults(const QString &codeText)
{
    const SessionSettings &s = Session();
    // Stays false until the end, so these writes neither mark the document changed nor start a
    // sum.
    HeaderReady = false;
    for (const HeaderField &f : m_kind->header) {
        QWidget *w = Box(f.component);
        QString text;
        int id = 0;
        // Today and ChoiceIndex give no text: below, a date box takes today's date and a choice
        // box its default index, whatever the kind of default says.
        switch (f.def.kind) {
        case HeaderDefault::Empty: break;
        case HeaderDefault::Today: break;
        case HeaderDefault::BillCode: text = codeText; break;
        case HeaderDefault::DefaultStore:
            text = s.DefaultStoreName;
            id = s.DefaultStoreId;
            break;
        case HeaderDefault::ChoiceIndex: break;
        // A pointer to member: the field's description names the session setting that fills it.
        case HeaderDefault::Session: text = s.*f.def.session; break;
        }
        if (f.fixedWhenExisting && w)
            w->setEnabled(true);
        if (auto *d = qobject_cast<QDateEdit *>(w))
            d->setDate(ClientToday());
        else if (auto *p = qobject_cast<TPickBox *>(w))
            p->setValue(text, id);
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(text);
        else if (auto *c = qobject_cast<QComboBox *>(w); c && f.control == HeaderControl::Choice)
            c->setCurrentIndex(f.defaultIndex);
        else if (auto *c = qobject_cast<QComboBox *>(w))
            c->setEditText(text);
    }
    if (m_kind->hasFooter) {
        Edit12->setText(amountText(0));
        Edit7->setText(amountText(0));
        Edit11->setText(amountText(0));
    }
    // An empty context keeps the discount and price choice of the previous company out of the new
    // document.
    if (m_kind->hasCompany)
        Document.SetCompany(CompanyContext{});
    Label29->show();
    BoxPrintStyle->show();
    CheckBox1->show();
    BitBtn4->show();
    BitBtn1->setEnabled(true);
    fillPrintStyles();
    HeaderReady = true;
}

// The list is built anew for each new document; each item carries its record id as data, and the
// first one is chosen if there is one.
void TBillFrame::fillPrintStyles()
{
    BoxPrintStyle->clear();
    for (const PrintStyleItem &item : OpenPrintStyles(m_kind->printCondition))
        BoxPrintStyle->addItem(item.styleName, item.recId);
    if (BoxPrintStyle->count() > 0)
        BoxPrintStyle->setCurrentIndex(0);
}

void TBillFrame::CopyBillHeader()
{
    // An empty reply leaves the defaults standing and does not mark the document changed.
    if (!FDM_CopyData_M.isOpen() || FDM_CopyData_M.rowCount() == 0) {
        FDM_CopyData_M.close();
        return;
    }
    HeaderReady = false;
    applyRow(FDM_CopyData_M, true);
    HeaderReady = true;
    FDM_CopyData_M.close();
    // Set by hand, because markChanged ignored the writes above while HeaderReady was false.
    m_changed = true;
}

void TBillFrame::CopyBillLines()
{
    // Fields are matched by name, so their order may differ between the tables, and a field the
    // source lacks stays as append left it.
    MemTable &src = FDM_CopyData_D;
    MemTable &dst = FDM_Detail1;
    if (!src.isOpen() || !dst.isOpen()) {
        src.close();
        return;
    }
    const QString masterKey = m_kind->masterKey;
    const QString detailKey = m_kind->line().key;
    for (int row = 0; row < src.rowCount(); ++row) {
        dst.append();
        for (int i = 0; i < dst.fieldCount(); ++i) {
            const FieldDef &fd = dst.field(i);
            // The two keys would tie the new line to the records of the source document.
            if (fd.name.compare(masterKey, Qt::CaseInsensitive) == 0
                || fd.name.compare(detailKey, Qt::CaseInsensitive) == 0)
                continue;
            const int s = src.fieldIndex(fd.name);
            if (s < 0)
                continue;
            // A null stays null; read through the conversions below it would turn into a text or a
            // number.
            if (src.isNull(row, s)) {
                dst.setFieldValue(i, QVariant());
                continue;
            }
            // Goes by the kind of the receiving field, so the source value is read in the form
            // this field takes.
            switch (fd.kind) {
            case FieldKind::Text:
            case FieldKind::FixedText:
            case FieldKind::WideText:
            case FieldKind::Memo: dst.setFieldValue(i, src.text(row, s)); break;
            case FieldKind::Date:
            case FieldKind::TimeStamp: {
                const QString t = src.text(row, s).left(10);
                dst.setFieldValue(i, t.isEmpty() ? QVariant() : QVariant(QDate::fromString(t, QStringLiteral("yyyy-MM-dd"))));
                break;
            }
            case FieldKind::DateTime: {
                const QString t = src.text(row, s);
                dst.setFieldValue(i, t.isEmpty() ? QVariant()
                                                 : QVariant(QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
                break;
            }
            case FieldKind::Boolean: dst.setFieldValue(i, src.toBool(row, s)); break;
            case FieldKind::Blob: dst.setFieldValue(i, src.toBytes(row, s)); break;
            case FieldKind::Time: dst.setFieldValue(i, src.value(row, s)); break;
            default:
                // Whole numbers are read as such and do not pass through a double; the kinds left
                // over do.
                if (isIntegerKind(fd.kind))
                    dst.setFieldValue(i, src.toInt(row, s));
                else
                    dst.setFieldValue(i, src.toDouble(row, s));
                break;
            }
        }
        // The post runs the before-post hook, so a copied line is computed again under the present
        // number settings.
        dst.post();
    }
    if (dst.rowCount() > 0)
        dst.first();
    src.close();
    // The lines were appended while m_linesLoading was set, so the listener has not marked the
    // change.
    m_changed = true;
}

// Stored totals stay until an edit clears m_storedTotals, so calling this after a load is harmless
// to them.
void TBillFrame::CalcBillTotals()
{
    if (!m_kind->hasFooter || m_storedTotals)
        return;
    bool unreadable = false;
    const double sum = m_lineAmounts.sum(&unreadable);
    if (unreadable)
        return;  // a line amount that cannot be read leaves the footer as it stands
    // The discount is taken from the text as it stands, even half typed. Edit7 is not written
    // here, so the operator can go on typing in it.
    const FooterTotals t = FooterFromSum(sum, Edit7->text(), CurrentNumberSettings());
    Edit12->setText(amountText(t.total));
    Edit11->setText(amountText(t.real));
}

// 0 means that nothing is picked, and also that this kind has no company box.
int TBillFrame::CompanyId() const
{
    if (TPickBox *b = PickBox(QStringLiteral("Box_Company")))
        return b->tag();
    return 0;
}

QString TBillFrame::StockOutStoreCondition() const
{
    if (m_kind->storeFilterBox.isEmpty())
        return {};
    TPickBox *b = PickBox(m_kind->storeFilterBox);
    if (!b || b->tag() == 0)
        return {};
    // The :: is needed: the method hides the free function of the same name, and this call with an
    // argument would not compile without it.
    return ::StockOutStoreCondition(b->tag());
}

// -1 stands for a kind without a type box as well as for a box with nothing chosen, so the sideOf
// functions have to cope with it.
int TBillFrame::TypeIndex() const
{
    auto *type = qobject_cast<QComboBox *>(Box(m_kind->typeBox));
    return type ? type->currentIndex() : -1;
}

// Asked anew at each call, since the type box may have changed. The store is passed as 0 here;
// only LineProductCondition passes the real one.
int TBillFrame::LineSelectionBillType(int index) const
{
    const DocLineTable &l = m_kind->line(index);
    if (l.sideOf)
        return l.sideOf(TypeIndex(), 0).selectionBillType;
    return l.selectionBillType;
}

// With sides, the condition follows the type box and the store box of that line table. Without
// them, the first table uses the header's store filter and the second its fixed condition.
QString TBillFrame::LineProductCondition(int index) const
{
    const DocLineTable &l = m_kind->line(index);
    if (l.sideOf) {
        const TPickBox *store = PickBox(l.storeBox);
        return l.sideOf(TypeIndex(), store ? store->tag() : 0).productCondition;
    }
    return index == 0 ? StockOutStoreCondition() : l.productCondition;
}

// Runs in InitBill and on each change of the type box; a table without sides keeps the caption it
// was built with.
void TBillFrame::updateLineSides()
{
    for (int i = 0; i < LineTableCount(); ++i) {
        const DocLineTable &l = m_kind->line(i);
        QLabel *caption = i == 0 ? LB_Lines1 : LB_Lines2;
        if (l.sideOf && caption)
            caption->setText(l.sideOf(TypeIndex(), 0).caption);
    }
}

// This is the form in which the document holds a box: a date as yyyy-MM-dd, a choice as the text
// of its item and not its index. An unknown component gives an empty text.
QString TBillFrame::BoxText(const QString &component) const
{
    QWidget *w = Box(component);
    if (auto *d = qobject_cast<QDateEdit *>(w))
        return d->date().toString(QStringLiteral("yyyy-MM-dd"));
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return {};
}

// ---- line table notifications

void TBillFrame::computeRow(MemTable &t, int row)
{
    // Edits and posts the row without changing it, so that the before-post hook computes it. A
    // table already in an edit is left alone, because its own post will do this.
    if (t.state() != MemTable::State::Browse || row < 0 || row >= t.rowCount())
        return;
    // Makes the listeners ignore the cells written below; the caller marks the change once this
    // has returned.
    m_computing = true;
    const int keep = t.currentRow();
    t.setCurrentRow(row);
    QString refusal;
    // A refused post would leave the table in its edit state, so the edit is cancelled before the
    // reason is shown.
    if (t.edit() && !t.post(&refusal)) {
        t.cancel();
        ShowInfo(refusal);
    }
    // Puts the operator's row back; the range test covers a table that had no current row.
    if (keep >= 0 && keep < t.rowCount())
        t.setCurrentRow(keep);
    m_computing = false;
}

void TBillFrame::cellsChanged(int row, int firstField, int lastField)
{
    if (m_computing)
        return;
    // A quantity typed into a browsed row arrives as a one-field range and is computed here. The
    // notifications of that post come back while m_computing is set and stop above, so the footer
    // is summed once, below.
    if (inputWrittenOutsidePost(FDM_Detail1, m_inputField, firstField, lastField))
        computeRow(FDM_Detail1, row);
    if (!m_linesLoading) {
        m_changed = true;
        m_storedTotals = false;
    }
    CalcBillTotals();
}

void TBillFrame::rowsInserted(int, int)
{
    // Rows arriving with a load are no edit, and a stored footer stays until the operator adds a
    // line.
    if (!m_linesLoading) {
        m_changed = true;
        m_storedTotals = false;
    }
    CalcBillTotals();
}

void TBillFrame::rowsRemoved(int, int)
{
    // Deleting a line of a stored document releases its stored footer, so the sum below covers the
    // lines that are left.
    if (!m_linesLoading) {
        m_changed = true;
        m_storedTotals = false;
    }
    CalcBillTotals();
}

void TBillFrame::tableReset()
{
    // Only the footer follows here. Code that replaces the lines sets m_changed and m_storedTotals
    // itself, as TakeServerDocument does.
    if (m_kind)
        CalcBillTotals();
}
