/*
 * Groups grid columns under band captions and keeps chosen columns in place while the rest scroll
 * sideways. The layout is computed first from the configured places without touching a widget,
 * then applied to the grid as bands, column order and a list of frozen columns. Freezing lays a
 * second table view over the grid's left end; it shares the model, selection and delegate and
 * follows the grid's sizes and scrolling through signals and an event filter. The overlay is kept
 * as a named child of the grid's table, where later calls find it to replace or query it.
 */
#include "bandheader.h"

#include "platform/gridview.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>

// A band's number is its index in the parallel lists captions and parents; columnBand holds one
// number per column. Bands "A", "", "A" give the numbers 0, 1, 0, and with fixEmptyBand the order
// 1, 0, 2, provided the empty band's caption is not "A" too.
BandLayout LayOutBands(const QList<BandSlot> &places, const BandRules &rules)
{
    BandLayout l;
    // Finds a band by caption and parent or appends it, so separated columns of one name share a
    // band, while equal captions under different parents stay apart.
    auto band = [&l](const QString &caption, int parent) {
        for (int i = 0; i < l.captions.size(); ++i)
            if (l.parents.at(i) == parent && l.captions.at(i) == caption)
                return i;
        l.captions << caption;
        l.parents << parent;
        return int(l.captions.size()) - 1;
    };
    int secondSub = -1;
    for (const BandSlot &s : places) {
        const QString name = s.band.trimmed();
        if (name.isEmpty()) {
            const int b = band(rules.emptyBandCaption, -1);
            l.emptyBand = b;
            if (rules.fixEmptyBand)
                l.fixedBand = b;
            l.columnBand << b;
        } else if (!rules.splitBand.isEmpty() && name == rules.splitBand) {
            const int top = band(name, -1);
            // The band name was trimmed above, but the sub-band text is compared as it stands,
            // spaces included.
            if (s.subBand == rules.firstSubBand) {
                l.columnBand << band(rules.firstSubBand, top);
            } else {
                // The second sub-band takes the caption of its first column; later texts join it.
                if (secondSub < 0) {
                    l.captions << s.subBand;
                    l.parents << top;
                    secondSub = int(l.captions.size()) - 1;
                }
                l.columnBand << secondSub;
            }
        } else {
            l.columnBand << band(name, -1);
        }
    }
    // Shown order: the fixed band first, then the top bands as created; inside a band its
    // sub-bands as created; inside each the columns in their order.
    auto topOf = [&l](int b) {
        while (b >= 0 && l.parents.at(b) >= 0)
            b = l.parents.at(b);
        return b;
    };
    // Tuples compare from left to right. Column 5 in sub-band 3 of top band 2 ranks {2, 3, 5}; the
    // -1 puts the fixed band before the others, and columns directly in a top band before its
    // sub-bands.
    auto rank = [&](int column) {
        const int b = l.columnBand.at(column);
        const int top = topOf(b);
        const int first = top == l.fixedBand ? -1 : top;
        return std::tuple{first, b == top ? -1 : b, column};
    };
    for (int c = 0; c < places.size(); ++c)
        l.order << c;
    std::stable_sort(l.order.begin(), l.order.end(), [&](int a, int b) { return rank(a) < rank(b); });
    return l;
}

void ApplyConfiguredBands(GridView *view, const QList<BandSlot> &places, const BandRules &rules)
{
    if (!view)
        return;
    const BandLayout l = LayOutBands(places, rules);
    view->setBanded(true);
    // The old bands go first and the new ones are added in index order, since columnBand and the
    // parents refer to bands by that index. A parent is created before its sub-bands, so it is
    // there when they are added.
    view->clearBands();
    for (int i = 0; i < l.captions.size(); ++i) {
        const GridCellStyle &look = i == l.emptyBand ? rules.emptyBandLook
                                    : l.parents.at(i) >= 0 ? rules.subBandLook
                                                           : rules.bandLook;
        view->addBand({l.captions.at(i), l.parents.at(i), look});
    }
    for (int c = 0; c < view->columnCount() && c < l.columnBand.size(); ++c) {
        GridColumn col = view->column(c);
        col.band = l.columnBand.at(c);
        view->setColumn(c, col);
    }
    QHeaderView *h = view->tableView()->horizontalHeader();
    // Works from the left: positions before vis are final, and a move from further right does not
    // disturb them. From 0, 1, 2 to the wanted 2, 0, 1, moving section 2 to the front is the one
    // move needed.
    for (int vis = 0; vis < l.order.size() && vis < h->count(); ++vis) {
        const int from = h->visualIndex(l.order.at(vis));
        if (from != vis)
            h->moveSection(from, vis);
    }
    QList<int> frozen;
    if (l.fixedBand >= 0)
        for (int c : l.order)
            if (c < view->columnCount() && l.columnBand.at(c) == l.fixedBand && view->column(c).visible)
                frozen << c;
    // Called without a fixed band too: the empty list then removes an overlay left by an earlier
    // layout.
    SetFrozenColumns(view, frozen, l.fixedBand >= 0 ? l.captions.at(l.fixedBand) : QString());
}

namespace {

const char kFrozenName[] = "FrozenColumnsView";

// The band cell of the frozen columns, drawn over the band strip's left end.
class FrozenBandCell : public QWidget {
public:
    FrozenBandCell(QWidget *parent, const QString &caption, const GridCellStyle &look, const QFont &font)
        : QWidget(parent), m_caption(caption), m_look(look), m_font(font)
    {
        // Bold if either the header font or the band's look asks for it.
        m_font.setBold(m_font.bold() || look.bold);
    }
    QString caption() const { return m_caption; }
    const GridCellStyle &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = rect();
        opt.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Horizontal;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        // Inset by one pixel so that the frame drawn by the style stays visible.
        if (m_look.background.isValid())
            p.fillRect(rect().adjusted(1, 1, -1, -1), m_look.background);
        p.setFont(m_font);
        p.setPen(m_look.text.isValid() ? m_look.text : palette().color(QPalette::ButtonText));
        p.drawText(rect().adjusted(3, 1, -3, -1), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }

private:
    QString m_caption;
    GridCellStyle m_look;
    QFont m_font;
};

// A second table view over the left end of the grid's view: the same model, selection and
// delegate, only the frozen columns, scrolled vertically with the grid.
class FrozenView : public QTableView {
public:
    // The grid's table is the parent, which places the overlay above it, lets frozenOf find it and
    // deletes it together with the table.
    FrozenView(GridView *grid, const QList<int> &columns, const QString &caption)
        : QTableView(grid->tableView()), m_grid(grid), m_columns(columns)
    {
        setObjectName(QLatin1String(kFrozenName));
        QTableView *main = grid->tableView();
        setModel(main->model());
        // Has to follow setModel, which gives the view a new selection model of its own.
        setSelectionModel(main->selectionModel());
        setItemDelegate(main->itemDelegate());
        setSelectionBehavior(main->selectionBehavior());
        setSelectionMode(main->selectionMode());
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Keyboard input stays with the grid's own table.
        setFocusPolicy(Qt::NoFocus);
        verticalHeader()->hide();
        horizontalHeader()->setSectionsMovable(false);
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setDefaultAlignment(main->horizontalHeader()->defaultAlignment());
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(main->verticalScrollMode());
        setFrameShape(QFrame::NoFrame);
        setStyleSheet(QStringLiteral("QTableView { border-right: 1px solid palette(mid); }"));
        setContextMenuPolicy(Qt::NoContextMenu);
        // The two bars drive each other; this does not loop, because setValue emits nothing when
        // the value is unchanged.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, main->verticalScrollBar(), &QScrollBar::setValue);
        connect(main->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
        connect(main->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { scheduleRelayout(); });
        // Rows take the grid's default height; a row sized on its own is followed one by one.
        connect(main->verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int row, int, int size) { setRowHeight(row, size); });
        connect(main->model(), &QAbstractItemModel::modelReset, this, [this] { scheduleRelayout(); });
        connect(main->model(), &QAbstractItemModel::layoutChanged, this, [this] { scheduleRelayout(); });
        connect(this, &QAbstractItemView::doubleClicked, main, &QAbstractItemView::doubleClicked);
        main->installEventFilter(this);
        // The viewport is watched as well, since it can change size while the table does not, as
        // when a scroll bar appears.
        main->viewport()->installEventFilter(this);
        if (QWidget *strip = grid->bandWidget()) {
            GridCellStyle look;
            for (const GridBand &b : grid->bands())
                if (b.parent < 0 && b.caption == caption)
                    look = b.look;
            QFont font = grid->styles().font;
            font.setBold(grid->styles().header.bold);
            // The cell belongs to the band strip and not to this view, so the destructor has to
            // remove it; the QPointer turns null if the strip goes first.
            m_band = new FrozenBandCell(strip, caption, look, font);
            m_band->setObjectName(QStringLiteral("FrozenBandCell"));
            strip->installEventFilter(this);
        }
        relayout();
        show();
    }
    ~FrozenView() override
    {
        if (m_band)
            m_band->deleteLater();
    }
    QList<int> columns() const { return m_columns; }

    // One relayout in the next turn of the event loop, before the paints it affects (they are
    // posted at a lower priority), however many resets, layout changes and resizes come first.
    void scheduleRelayout()
    {
        if (m_relayoutQueued)
            return;
        m_relayoutQueued = true;
        QMetaObject::invokeMethod(this, [this] { relayout(); }, Qt::QueuedConnection);
    }

    // The columns, header and place of the band: work by the columns, never by the rows.
    void relayout()
    {
        // Cleared at the start, so a change reported during this pass queues another one.
        m_relayoutQueued = false;
        QTableView *main = m_grid->tableView();
        // The column numbers belong to the model this view was built with, so after a change of
        // model nothing is touched.
        if (model() != main->model())
            return;
        int width = 0;
        const int n = model()->columnCount();
        for (int c = 0; c < n; ++c) {
            const bool shown = m_columns.contains(c) && !main->isColumnHidden(c);
            setColumnHidden(c, !shown);
            if (shown) {
                setColumnWidth(c, main->columnWidth(c));
                width += main->columnWidth(c);
            }
        }
        QHeaderView *h = horizontalHeader();
        // Brings the columns into the order of m_columns, left to right as in
        // ApplyConfiguredBands; hidden ones keep their place in the count.
        for (int i = 0; i < m_columns.size(); ++i) {
            const int from = h->visualIndex(m_columns.at(i));
            if (from >= 0 && from != i)
                h->moveSection(from, i);
        }
        QHeaderView *rows = verticalHeader();
        const QHeaderView *mainRows = main->verticalHeader();
        // Written only on a difference, so a relayout without a height change leaves the rows
        // alone.
        if (rows->minimumSectionSize() != mainRows->minimumSectionSize())
            rows->setMinimumSectionSize(mainRows->minimumSectionSize());
        if (rows->defaultSectionSize() != mainRows->defaultSectionSize())
            rows->setDefaultSectionSize(mainRows->defaultSectionSize());
        h->setFixedHeight(main->horizontalHeader()->height());
        // Starts to the right of the row header: with a frame of 1 and a row header of 30, x is
        // 31. The height below covers the column header and the viewport but leaves the horizontal
        // scroll bar free.
        const int x = main->frameWidth() + (main->verticalHeader()->isVisible() ? main->verticalHeader()->width() : 0);
        const int y = main->frameWidth();
        setGeometry(x, y, width, main->viewport()->height() + main->horizontalHeader()->height());
        setVisible(width > 0);
        verticalScrollBar()->setValue(main->verticalScrollBar()->value());
        if (m_band) {
            QWidget *strip = m_band->parentWidget();
            // The strip and the table are separate children under the grid, so the viewport's
            // corner is mapped up to the grid and from there down to the strip.
            const QPoint at = strip->mapFrom(m_grid, main->viewport()->mapTo(m_grid, QPoint(0, 0)));
            m_band->setGeometry(at.x(), 0, width, strip->height());
            m_band->setVisible(width > 0 && strip->isVisible());
            m_band->raise();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // These events are just observed; they still go on to the watched widget unless the base
        // class takes them.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            scheduleRelayout();
        return QTableView::eventFilter(watched, event);
    }

private:
    GridView *m_grid;
    QList<int> m_columns;
    QPointer<FrozenBandCell> m_band;
    bool m_relayoutQueued = false;
};

FrozenView *frozenOf(const GridView *view)
{
    // FrozenView declares no Q_OBJECT, so the lookup's type test is that of QTableView and the
    // object name has to tell the overlay apart.
    return view ? view->tableView()->findChild<FrozenView *>(QLatin1String(kFrozenName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

}  // namespace

void SetFrozenColumns(GridView *view, const QList<int> &columns, const QString &bandCaption)
{
    if (!view)
        return;
    if (FrozenView *old = frozenOf(view)) {
        // deleteLater keeps the old view as a child until the event loop runs, so it loses its
        // name here; otherwise frozenOf could return it instead of the new one.
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    // The constructor lays the view out, shows it and leaves it to its parent table, so no pointer
    // is kept.
    if (!columns.isEmpty())
        new FrozenView(view, columns, bandCaption);
}

QList<int> FrozenColumns(const GridView *view)
{
    const FrozenView *f = frozenOf(view);
    return f ? f->columns() : QList<int>();
}
