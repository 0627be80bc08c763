/*
 * Shows a memory table as a grid: a chain of column, sort and group models feeds a QTableView,
 * with a band strip above it, a footer strip below it and row indicators at its left. The view,
 * its header and the strips hold a pointer to GridView and ask it for columns, styles, row kinds
 * and summaries while they paint or handle input. Changes of the rows come up as signals of the
 * sort model, which make kept sums stale and queue the measuring of number columns. Row numbers in
 * GridView's methods are rows of the group model unless a name says table row; tableRow() and
 * viewRow() translate. Large footers are summed by a worker on copied numbers, and a job counter
 * decides whether its result may still land.
 */
#include "gridview.h"

#include "gridgroup.h"

#include "griddelegate.h"
#include "gridmodel.h"
#include "memtable.h"
#include "memtablemodel.h"
#include "numbermask.h"
#include "textruns.h"
#include "worker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <qdrawutil.h>

// ---------------------------------------------------------------------------------------------
// Strips above and below the table view, aligned with its column sections.

class GridFooterStrip : public QWidget {
public:
    explicit GridFooterStrip(GridView *grid) : QWidget(grid), m_grid(grid)
    {
        // The fixed vertical policy makes the layout take the height from sizeHint(), so a change
        // of fonts has to be followed by updateGeometry(), as applyStyles() does.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The height follows the footer's own weight of font: a font 16 pixels high gives 16 + 8 = 24.
    // The width of 100 is just a wish, the layout stretches the strip over the grid.
    QSize sizeHint() const override
    {
        QFont f = m_grid->styles().font;
        f.setBold(m_grid->styles().footer.bold);
        return {100, QFontMetrics(f).height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    GridView *m_grid;
};

class GridBandStrip : public QWidget {
public:
    explicit GridBandStrip(GridView *grid) : QWidget(grid), m_grid(grid)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The number of band rows, taken from the longest chain of bands among the configured columns,
    // hidden ones included; 0 when banding is off or there are no bands.
    int levels() const;
    // Index into the grid's bands() of the band that covers a column at a level (0 is the top
    // row), or -1 for a column without bands.
    int bandAt(int column, int level) const;
    QSize sizeHint() const override
    {
        // Each level is as high as the column header: two levels over a header of 20 pixels give
        // 40. Without bands the height is 0.
        return {100, levels() * (m_grid->tableView()->horizontalHeader()->height())};
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    GridView *m_grid;
};

namespace {

// x of the view's viewport inside the grid widget.
int viewportLeft(const GridView *grid)
{
    // The view's geometry is in the grid's coordinates and the viewport's in the view's, so the
    // sum is in the grid's. It takes in the frame and the indicator header; a strip subtracts its
    // own x() to get its local position.
    const GridTableView *v = grid->tableView();
    return v->geometry().x() + v->viewport()->geometry().x();
}

// Paints a cell that looks like a section of the column header: the style's section first, then
// the optional background, then the text on top. An invalid text colour falls back to the widget's
// button text, an invalid background leaves the style's own.
void drawHeaderLikeCell(QPainter *p, const QWidget *w, const QRect &r, const QString &text,
                        const QFont &font, const QColor &textColour, Qt::Alignment align,
                        const QColor &background = QColor())
{
    QStyleOptionHeader opt;
    opt.initFrom(w);
    opt.rect = r;
    opt.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Horizontal;
    opt.position = QStyleOptionHeader::Middle;
    w->style()->drawControl(QStyle::CE_HeaderSection, &opt, p, w);
    // Inset by one pixel on each side, so that the edge the style has drawn stays visible around
    // the colour.
    if (background.isValid())
        p->fillRect(r.adjusted(1, 1, -1, -1), background);
    // The callers draw many cells with one painter; restoring it keeps the font and pen of this
    // cell out of the next.
    p->save();
    p->setFont(font);
    p->setPen(textColour.isValid() ? textColour : w->palette().color(QPalette::ButtonText));
    TextRuns::instance().drawLine(p, r.adjusted(3, 1, -3, -1), int(align) | Qt::TextSingleLine, text, font);
    p->restore();
}

} // namespace

// Paints one sunken cell under each shown column, following the header's positions, so scrolling,
// moving and resizing of columns carry over. Texts are left out while a worker still sums;
// landSummaries() asks for another paint when they are there.
void GridFooterStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const GridStyles &st = m_grid->styles();
    const QColor bg = st.footer.background.isValid() ? st.footer.background : palette().color(QPalette::Base);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const GridTableView *v = m_grid->tableView();
    const QHeaderView *h = v->horizontalHeader();
    // Grid coordinates turned into the strip's own. Everything below, the clip included, counts
    // from here.
    const int left = viewportLeft(m_grid) - x();
    const int right = left + v->viewport()->width();
    const QRect strip(0, 0, width(), height());
    if (m_grid->isIndicatorVisible()) {
        // The cell below the indicator header begins after the view's frame and is as wide as that
        // header, so it lines up with the row indicators above it.
        const QRect r(v->geometry().x() + v->frameWidth() - x(), 0, v->verticalHeader()->width(), height());
        GridIndicatorCell cell;
        cell.kind = GridIndicatorCell::Footer;
        cell.rect = r;
        m_grid->paintIndicatorCell(&p, cell);
    }
    QFont f = st.font;
    f.setBold(st.footer.bold);
    // A column scrolled partly out to the left has a negative section position; without the clip
    // it would paint over the indicator cell drawn before.
    p.setClipRect(QRect(left, 0, right - left, height()));
    // Asked once and before any text: the call may start the worker, and footerText() would
    // otherwise sum a large table right here in the paint.
    const bool ready = m_grid->summariesReady();
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        if (h->isSectionHidden(c))
            continue;
        const QRect r(left + h->sectionViewportPosition(c), 0, h->sectionSize(c), strip.height());
        p.fillRect(r, bg);
        qDrawShadeRect(&p, r.adjusted(1, 1, -1, -1), palette(), true, 1);
        if (!ready)
            continue;
        const QString text = m_grid->footerText(c);
        if (text.isEmpty())
            continue;
        // footerText() has just made this value, so it comes from the cache. Numbers stand right,
        // all else left; the test for QString is needed because QVariant also counts a text as
        // convertible to double.
        const QVariant value = m_grid->summaryValue(c);
        const bool number = value.isValid() && value.canConvert<double>()
                            && value.metaType().id() != QMetaType::QString;
        p.setFont(f);
        p.setPen(st.footer.text.isValid() ? st.footer.text : palette().color(QPalette::Text));
        TextRuns::instance().drawLine(&p, r.adjusted(4, 1, -4, -1),
                                      (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                                      text, f);
    }
}

int GridBandStrip::levels() const
{
    if (!m_grid->isBanded() || m_grid->bands().isEmpty())
        return 0;
    int n = 0;
    for (const GridColumn &c : m_grid->columns())
        n = qMax(n, int(gridBandChain(m_grid->bands(), c.band).size()));
    return n;
}

// A column whose chain is shorter than the strip is high repeats its last band on the levels
// below. With the chain {0, 2} and three levels it answers 0, 2, 2, and paintEvent() merges the
// two equal levels into one tall cell.
int GridBandStrip::bandAt(int column, int level) const
{
    const QList<int> chain = gridBandChain(m_grid->bands(), m_grid->column(column).band);
    if (chain.isEmpty())
        return -1;
    return chain.value(qMin(level, int(chain.size()) - 1), -1);
}

// Goes level by level from the top and joins neighbouring columns of the same band into one cell.
// Equal bands on successive levels are joined as well, so each band appears as a single rectangle
// over its run of columns.
void GridBandStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const int n = levels();
    if (n == 0)
        return;
    const GridTableView *v = m_grid->tableView();
    const QHeaderView *h = v->horizontalHeader();
    const int left = viewportLeft(m_grid) - x();
    // The return for no levels above keeps this from dividing by zero.
    const int rowH = height() / n;
    const GridStyles &st = m_grid->styles();
    QFont f = st.font;
    f.setBold(st.header.bold);
    if (m_grid->isIndicatorVisible()) {
        const QRect r(v->geometry().x() + v->frameWidth() - x(), 0, v->verticalHeader()->width(), height());
        drawHeaderLikeCell(&p, this, r, QString(), f, st.header.text, Qt::AlignCenter);
    }
    p.setClipRect(QRect(left, 0, v->viewport()->width(), height()));
    // Logical columns in the order they are seen. Hidden ones are dropped here, so a hidden column
    // between two columns of one band does not split its cell.
    QList<int> order;
    for (int vis = 0; vis < h->count(); ++vis) {
        const int c = h->logicalIndex(vis);
        if (c >= 0 && !h->isSectionHidden(c))
            order.append(c);
    }
    for (int level = 0; level < n; ++level) {
        int i = 0;
        while (i < order.size()) {
            const int band = bandAt(order[i], level);
            // The run i to j - 1 holds the neighbours with the same band at this level; columns
            // without a band (-1) form a run too and get one empty cell.
            int j = i + 1;
            while (j < order.size() && bandAt(order[j], level) == band)
                ++j;
            // A band that this column has already on the level above was drawn from there with its
            // full depth. Drawing it again would put a second caption over the lower half.
            const bool drawnAbove = level > 0 && band >= 0 && bandAt(order[i], level - 1) == band;
            if (!drawnAbove) {
                // Counts the levels the band fills from here down, judged by the first column of
                // the run. In a strip of three levels a band at levels 1 and 2 gets depth 2 and a
                // cell 2 * rowH high. An empty cell keeps depth 1.
                int depth = 1;
                while (level + depth < n && band >= 0 && bandAt(order[i], level + depth) == band)
                    ++depth;
                const int x0 = left + h->sectionViewportPosition(order[i]);
                // The right edge is that of the last column in the run, so the width comes out
                // right whatever the single widths are.
                const int x1 = left + h->sectionViewportPosition(order[j - 1]) + h->sectionSize(order[j - 1]);
                const QRect r(x0, level * rowH, x1 - x0, rowH * depth);
                if (band < 0) {
                    drawHeaderLikeCell(&p, this, r, QString(), f, st.header.text, Qt::AlignCenter);
                } else {
                    const GridBand &b = m_grid->bands()[band];
                    QFont bf = f;
                    // Bold when either the header's style or the band itself asks for it; a band
                    // cannot switch off the header's bold.
                    bf.setBold(st.header.bold || b.look.bold);
                    drawHeaderLikeCell(&p, this, r, b.caption, bf, b.look.text.isValid() ? b.look.text : st.header.text,
                                       Qt::AlignCenter, b.look.background);
                }
            }
            i = j;
        }
    }
}

// ---------------------------------------------------------------------------------------------
GridTableView::GridTableView(GridView *grid) : QTableView(grid), m_grid(grid)
{
    // QTableView offers no access to its corner button, so it is found among the direct children
    // by the class name Qt gives it. If none is found, m_corner keeps its initial value, and the
    // grid tests it before use.
    for (QAbstractButton *b : findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QLatin1String(b->metaObject()->className()) == QLatin1String("QTableCornerButton")) {
            m_corner = b;
            b->installEventFilter(this);
        }
    }
}

// The base paints the cells first; the group captions go over them, since a caption runs across
// several columns, and the text for an empty grid comes last.
void GridTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_grid->isGrouped())
        paintGroupCaptions(event->rect());
    if (model() && model()->rowCount() == 0 && !m_grid->emptyText().isEmpty()) {
        QPainter p(viewport());
        p.setFont(m_grid->styles().font);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(viewport()->rect().adjusted(8, 12, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_grid->emptyText());
    }
}

void GridTableView::paintGroupCaptions(const QRect &area)
{
    const int rows = model() ? model()->rowCount() : 0;
    // rowAt() gives -1 where no row lies. At the top that means nothing to paint; at the bottom
    // the rows end above the area's edge, so the last row of the model closes the range.
    int first = rowAt(area.top()), last = rowAt(area.bottom());
    if (first < 0)
        return;
    if (last < 0)
        last = rows - 1;
    const GridStyles &st = m_grid->styles();
    QFont font = st.font;
    font.setBold(st.group.bold);
    const QColor back = st.group.background.isValid() ? st.group.background : palette().color(QPalette::Base);
    const QColor pen = st.group.text.isValid() ? st.group.text : palette().color(QPalette::Text);
    // The inset Qt's common style gives to the text of an item, so a caption begins about where a
    // cell's text would.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    QPainter p(viewport());
    p.setFont(font);
    p.setPen(pen);
    for (int row = first; row <= last; ++row) {
        // Empty for rows that are no group rows and when the label column is hidden, which skips
        // them here.
        const QRect r = m_grid->groupCaptionRect(row);
        if (r.isEmpty() || !r.intersects(area))
            continue;
        const QString text = model()->index(row, m_grid->groupModel()->labelColumn()).data(Qt::DisplayRole).toString();
        // Covers what the base painted in the cells below the caption, grid lines between them
        // included, before the text is drawn across.
        p.fillRect(r, back);
        const QRect textRect = r.adjusted(margin, 0, -margin, 0);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    }
}

// Adds two sets of keys before the table's own: the space bar ticks the current row in check box
// mode, and left, right, minus and plus close or open the group of a group row. Neither applies
// while an editor is open.
void GridTableView::keyPressEvent(QKeyEvent *event)
{
    if (m_grid->isCheckBoxSelection() && state() != EditingState
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && event->modifiers() == Qt::NoModifier) {
        const QModelIndex cur = currentIndex();
        // A cell that has its own check box keeps the space bar for itself: the key then goes on
        // to the base.
        if (cur.isValid() && !(model()->flags(cur) & Qt::ItemIsUserCheckable)) {
            m_grid->toggleRowSelected(cur.row());
            event->accept();
            return;
        }
    }
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && state() != EditingState && m_grid->isGroupRow(cur.row())) {
        const int key = event->key();
        const bool collapse = key == Qt::Key_Left || key == Qt::Key_Minus;
        const bool expand = key == Qt::Key_Right || key == Qt::Key_Plus;
        if (collapse || expand) {
            // Kept as numbers because opening or closing the group changes the rows of the model,
            // and a plain QModelIndex must not be used after that. The current cell is then put
            // back on the group row.
            const int row = cur.row(), column = cur.column();
            m_grid->setGroupExpanded(row, expand);
            m_grid->setCurrentCell(row, column);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

QModelIndex GridTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Tab and Enter go from cell to cell that can be edited, over the read-only ones, on to the
    // next (previous) line.
    const QModelIndex cur = currentIndex();
    // MoveNext and MovePrevious are what the view asks for on Tab and Shift+Tab, so the other
    // cursor keys fall through to the base.
    const bool forward = cursorAction == MoveNext;
    if (cur.isValid() && (forward || cursorAction == MovePrevious)) {
        int row = cur.row();
        int column = m_grid->nextEditableColumn(row, cur.column(), forward);
        // Leaves the line once it has no further editable cell. The -1 passed for the column
        // starts the new line at its outer end: its first shown column going forward, its last
        // going back. Lines without an editable cell, such as a group row whose cells are
        // read-only, are passed over in the same way. Past the first or last row the column stays
        // -1 and the base decides.
        while (column < 0) {
            row += forward ? 1 : -1;
            if (row < 0 || row >= model()->rowCount())
                break;
            column = m_grid->nextEditableColumn(row, -1, forward);
        }
        if (column >= 0)
            return model()->index(row, column);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

bool GridTableView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Asked before the base runs, since afterwards an editor is there in either case. An editor
    // already open keeps its cursor and selection.
    const bool hadEditor = indexWidget(index) != nullptr;
    if (!QTableView::edit(index, trigger, event))
        return false;
    // An editor opened by a click holds its whole text selected: what is typed replaces it.
    const bool click = trigger == SelectedClicked || trigger == DoubleClicked
                       || (trigger == AllEditTriggers && !event);
    // AllEditTriggers without an event is what QAbstractItemView::edit(index) passes, so an editor
    // opened by a call is treated like a clicked one. One opened by typing is left out: selecting
    // its text would make the second character replace the first.
    if (click && !hadEditor) {
        QWidget *focus = indexWidget(index);
        // An editor may be a widget made of parts that hands its focus on; the line edit to select
        // in stands at the end of that chain.
        while (focus && focus->focusProxy())
            focus = focus->focusProxy();
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            line->selectAll();
    }
    return true;
}

void GridTableView::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    // A click on a cell whose list drops down on a click opens the editor with its list.
    const QModelIndex index = indexAt(event->position().toPoint());
    // The test against columnCount() has to come before column(), which accepts valid indexes
    // only. The comparison with currentIndex() leaves out a release on another cell than the one
    // the press made current.
    if (event->button() != Qt::LeftButton || !index.isValid() || index != currentIndex()
        || index.column() >= m_grid->columnCount() || !m_grid->column(index.column()).dropDownOnClick
        || !(index.flags() & Qt::ItemIsEditable) || editTriggers() == NoEditTriggers)
        return;
    // A cell being edited keeps its editor and merely drops the list. The call goes to the base
    // directly, so the selecting of the text in edit() above does not run for it.
    if (!indexWidget(index))
        QTableView::edit(index, AllEditTriggers, nullptr);
    if (auto *popup = qobject_cast<GridPopupEdit *>(indexWidget(index)))
        popup->showPopup();
}

// Takes over the corner button: the grid paints it and handles its clicks. Returning true keeps
// the button from seeing the events, so neither its own painting nor its select-all runs.
bool GridTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_corner) {
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter p(m_corner);
            m_grid->paintCornerCell(&p, m_corner->rect());
            return true;
        }
        case QEvent::MouseButtonPress:
        // The second press of two quick clicks arrives as a double click. Handled like a press, it
        // keeps each click a toggle.
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton)
                m_grid->cornerClicked(me->position().toPoint());
            return true;
        }
        // Swallowed because the button never saw the press that belongs to it.
        case QEvent::MouseButtonRelease:
            return true;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void GridTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The strips follow the columns, so just a sideways scroll concerns them; scrolling through
    // the rows does not repaint them.
    if (dx != 0)
        m_grid->updateStrips();
}

void GridTableView::resizeEvent(QResizeEvent *event)
{
    // The base sizes the viewport's contents first. The fit then shares out the new width, and
    // does nothing unless auto width is on.
    QTableView::resizeEvent(event);
    m_grid->fitColumnsToWidth();
}

// Runs on a queued call after rows have come or gone, and finishes in one turn what the view would
// otherwise do in several: first the layout of the items, then the scroll bar, which depends on
// it.
void GridTableView::layOutNow()
{
    executeDelayedItemsLayout();
    // The scroll bars follow their new range on a queued call, after the next paint; setting the
    // policy again lays them out at once.
    if (isVisible())
        setVerticalScrollBarPolicy(verticalScrollBarPolicy());
}

void GridTableView::updateGeometries()
{
    QTableView::updateGeometries();
    // A change of the frame, the indicator's width or a scroll bar moves the left edge or width
    // the strips paint by.
    m_grid->updateStrips();
}

// ---------------------------------------------------------------------------------------------
GridIndicatorHeader::GridIndicatorHeader(GridView *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    // The height of the rows comes from the default section size that applyStyles() sets; fixed
    // sections keep it from being dragged.
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
}

// With an indicator width of 40 and a style whose check box is 13 pixels wide, ticking makes the
// header 40 + (13 + 8) = 61 wide, without it 40.
QSize GridIndicatorHeader::sizeHint() const
{
    // The width is the grid's setting: the sections' contents are not measured for it (over
    // many rows that is hundreds of text measurements after every reset).
    return QSize(m_grid->indicatorWidth() + (m_grid->isCheckBoxSelection() ? m_grid->checkBoxWidth() : 0),
                 defaultSectionSize());
}

// The check box takes the right end of a section. QRect::right() is the last pixel inside, hence
// the + 1: in a section from 0 to 60 with a box width of 21 the part begins at 60 - 21 + 1 = 40.
// Without ticking the rectangle is null, which callers recognise by isValid() or a contains() that
// fails.
QRect GridIndicatorHeader::checkRect(const QRect &section) const
{
    if (!m_grid->isCheckBoxSelection())
        return {};
    const int cw = m_grid->checkBoxWidth();
    return QRect(section.right() - cw + 1, section.top(), cw, section.height());
}

void GridIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QRect numberRect = rect;
    const QRect check = checkRect(rect);
    // What is left of the box belongs to the indicator, so a painter set by the owner cannot draw
    // into the check box.
    if (check.isValid())
        numberRect.setRight(check.left() - 1);
    GridIndicatorCell cell;
    cell.kind = GridIndicatorCell::Row;
    cell.row = logicalIndex;
    cell.rect = numberRect;
    cell.selected = m_grid->isRowSelected(logicalIndex);
    cell.number = m_grid->groupModel()->dataOrdinal(logicalIndex);
    const bool dataRow = m_grid->isDataRow(logicalIndex);
    // Group and group footer rows get a plain surface over the whole section: they have no number
    // and cannot be ticked.
    if (!dataRow) {
        painter->fillRect(rect, palette().color(QPalette::Button));
        return;
    }
    // The cell may be painted by a function of the owner; saving the painter keeps what it changes
    // there out of the check box below and the next rows.
    painter->save();
    m_grid->paintIndicatorCell(painter, cell);
    painter->restore();
    if (check.isValid()) {
        painter->save();
        painter->fillRect(check, palette().color(QPalette::Base));
        qDrawShadeRect(painter, check, palette(), false, 1);
        QStyleOptionButton cb;
        cb.initFrom(this);
        const int iw = style()->pixelMetric(QStyle::PM_IndicatorWidth);
        const int ih = style()->pixelMetric(QStyle::PM_IndicatorHeight);
        cb.rect = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, QSize(iw, ih), check);
        cb.state = QStyle::State_Enabled | (cell.selected ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &cb, painter, this);
        painter->restore();
    }
}

// A press on the check box toggles that row alone. It must not reach the base, whose click on a
// section selects the row in place of the others and so would drop the ticks.
void GridIndicatorHeader::mousePressEvent(QMouseEvent *event)
{
    if (m_grid->isCheckBoxSelection() && event->button() == Qt::LeftButton) {
        const int row = logicalIndexAt(event->position().toPoint());
        if (row >= 0) {
            // Rebuilt with the full width of the viewport, like the rectangle paintSection() gets,
            // so that the place that reacts is the place where the box is drawn.
            const QRect section(0, sectionViewportPosition(row), viewport()->width(), sectionSize(row));
            if (checkRect(section).contains(event->position().toPoint())) {
                m_grid->toggleRowSelected(row);
                event->accept();
                return;
            }
        }
    }
    QHeaderView::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------
GridView::GridView(QWidget *parent) : QWidget(parent)
{
    // The models are chained from the table upwards: columns, then sort, then groups. The view
    // sees the group model, while sums and measuring listen to the sort model, whose rows do not
    // depend on which groups are open.
    m_columnModel = new GridColumnModel(this);
    m_sort = new GridSortModel(this);
    m_sort->setSourceModel(m_columnModel);
    m_sort->setBackground(true);
    m_group = new GridGroupModel(this);
    m_group->setSourceModel(m_sort);
    m_group->setBackground(true);

    // Both strips have to exist before the view gets its header and model further down, since
    // these can lead to updateGeometries(), which calls updateStrips() and touches both of them.
    m_bandStrip = new GridBandStrip(this);
    m_view = new GridTableView(this);
    m_footer = new GridFooterStrip(this);
    m_indicator = new GridIndicatorHeader(this);
    m_view->setVerticalHeader(m_indicator);
    m_view->setModel(m_group);
    m_delegate = new GridItemDelegate(this);
    m_view->setItemDelegate(m_delegate);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->horizontalHeader()->setSectionsMovable(false);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->setSortingEnabled(false);
    // Focus given to the grid goes to the table, so that keys arrive in its keyPressEvent().
    setFocusProxy(m_view);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_bandStrip);
    lay->addWidget(m_view, 1);
    lay->addWidget(m_footer);
    // The band strip comes up in applyColumns() once there are bands, the footer through
    // setFooterVisible().
    m_bandStrip->hide();
    m_footer->hide();

    connect(m_sort, &QAbstractItemModel::modelReset, this, [this] { invalidateSummaries(); });
    // The first row is enough: whether rows come or go, those before it keep their place and those
    // from it on do not.
    auto shifted = [this](const QModelIndex &, int first, int) { rowsShiftedSummaries(first); };
    connect(m_sort, &QAbstractItemModel::rowsInserted, this, shifted);
    connect(m_sort, &QAbstractItemModel::rowsRemoved, this, shifted);
    connect(m_sort, &QAbstractItemModel::dataChanged, this, &GridView::cellsChangedSummaries);
    connect(m_sort, &QAbstractItemModel::layoutChanged, this, [this] {
        invalidateSummaries();  // the rows' order makes the blocks of the sums
        m_indicator->viewport()->update();
    });
    // New rows take their scroll range before the next paint (the view's own timer would lay them
    // out after it, and the scroll bar coming then repaints the grid a second time).
    auto layOut = [this] { QMetaObject::invokeMethod(m_view, &GridTableView::layOutNow, Qt::QueuedConnection); };
    connect(m_sort, &QAbstractItemModel::modelReset, this, layOut);
    connect(m_sort, &QAbstractItemModel::rowsInserted, this, layOut);
    connect(m_sort, &QAbstractItemModel::rowsRemoved, this, layOut);
    // New rows may need wider columns (auto width).
    connect(m_sort, &QAbstractItemModel::modelReset, this, [this] { fitColumnsToWidth(); });
    // Numbers are never cut: their columns grow to the widest number in sight.
    // A change of a few cells measures those cells only; anything else the rows in sight. It runs
    // before the next paint (a queued call comes before the paint request).
    auto schedule = [this] {
        // Many changes in one turn of the event loop end in one measuring: the first queues the
        // call, the others merely add to m_growAll or m_growCells.
        if (m_growPending)
            return;
        m_growPending = true;
        QMetaObject::invokeMethod(this, [this] {
            m_growPending = false;
            // Copied and cleared before the measuring, so that a change reported while it runs
            // opens a new round instead of being wiped out afterwards.
            const bool all = m_growAll;
            const QRect cells = m_growCells;
            m_growAll = false;
            m_growCells = QRect();
            if (all)
                growNumberColumns();
            else if (cells.isValid())
                growNumberColumns(cells);
        }, Qt::QueuedConnection);
    };
    auto grow = [this, schedule] {
        m_growAll = true;
        schedule();
    };
    connect(m_sort, &QAbstractItemModel::modelReset, this, grow);
    connect(m_sort, &QAbstractItemModel::rowsInserted, this, grow);
    connect(m_sort, &QAbstractItemModel::dataChanged, this,
            [this, schedule](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // A change without valid corners does not say which cells it means, so the rows in
                // sight are measured.
                if (!topLeft.isValid() || !bottomRight.isValid()) {
                    m_growAll = true;
                } else {
                    // Columns are x and rows are y. The union is the bounding rectangle: changes
                    // in row 2 and in row 500 give rows 2 to 500, also those between. That is why
                    // a rectangle above kGrowCellRows rows turns into a measuring of all rows in
                    // sight.
                    m_growCells |= QRect(QPoint(topLeft.column(), topLeft.row()),
                                         QPoint(bottomRight.column(), bottomRight.row()));
                    if (m_growCells.height() > kGrowCellRows)
                        m_growAll = true;
                }
                schedule();
            });
    // A new order brings other rows into sight, whose numbers may be longer.
    connect(m_sort, &QAbstractItemModel::layoutChanged, this, grow);
    connect(m_group, &GridGroupModel::groupsLanded, this, [this, grow] {
        m_indicator->viewport()->update();
        grow();
    });
    // The indicator paints each row's tick and the corner the state of all rows. Neither is a cell
    // of the view, so the selection has to repaint them here.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_indicator->viewport()->update();
        if (m_view->m_corner)
            m_view->m_corner->update();
        emit selectionChanged();
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) { emit currentRowChanged(cur.isValid() ? cur.row() : -1); });
    // A double click on a group row opens or closes it; rowDoubleClicked comes for data rows
    // alone, and a group footer row does nothing.
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &idx) {
        if (isGroupRow(idx.row()))
            setGroupExpanded(idx.row(), !isGroupExpanded(idx.row()));
        else if (isDataRow(idx.row()))
            emit rowDoubleClicked(idx.row());
    });
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { updateStrips(); });
    connect(m_view->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { updateStrips(); });
    // Comes last because it reaches into the view, the indicator and both strips, which all have
    // to be there.
    applyStyles();
}

GridView::~GridView()
{
    // The models let go of the table first, while the slots connected to them still find a whole
    // grid.
    m_columnModel->setSourceModel(nullptr);
    // The view and its headers call back into the grid while they go: let them go while it is whole.
    delete m_view;
    m_view = nullptr;
}

// Replaces the table. The model around the old table is taken out of the chain before it is
// deleted, so that no proxy points to a model that is gone. Null leaves an empty grid with its
// columns, and the table already shown changes nothing.
void GridView::setDataTable(MemTable *table)
{
    if (table == dataTable())
        return;
    m_columnModel->setSourceModel(nullptr);
    delete m_source;
    m_source = nullptr;
    if (table)
        m_source = new MemTableModel(table, this);
    m_columnModel->setSourceModel(m_source);
    // The configured columns stay; they are matched to the new table, and widths, sort and
    // summaries are made again.
    applyColumns();
}

MemTable *GridView::dataTable() const { return m_source ? m_source->table() : nullptr; }

void GridView::clearColumns()
{
    setColumns({});
}

// Returns the index of the new column. Each call applies all columns again, so a whole set is
// better given to setColumns(), which does it once.
int GridView::addColumn(const GridColumn &column)
{
    m_columns.append(column);
    applyColumns();
    return int(m_columns.size()) - 1;
}

void GridView::setColumns(const QList<GridColumn> &columns)
{
    m_columns = columns;
    applyColumns();
}

void GridView::setColumn(int index, const GridColumn &column)
{
    if (index < 0 || index >= m_columns.size())
        return;
    m_columns[index] = column;
    applyColumns();
}

int GridView::columnCount() const { return int(m_columns.size()); }
const GridColumn &GridView::column(int index) const { return m_columns.at(index); }
const QList<GridColumn> &GridView::columns() const { return m_columns; }

// Compares the names exactly, case included, and gives the first of several columns on the same
// field.
int GridView::columnOfField(const QString &fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].fieldName == fieldName)
            return i;
    return -1;
}

bool GridView::hasColumnForField(const QString &fieldName) const
{
    return columnOfField(fieldName) >= 0;
}

// Brings models, header and strips in line with m_columns; the setters of columns and bands end
// here. The order counts: models first, so that the header has its sections, then configured
// widths, then growing to the numbers, then the sort, and the fit to the view's width after that.
void GridView::applyColumns()
{
    // Read before the models take the new columns, so that the same sort can be set again below
    // whatever they do with it.
    const int sortCol = m_sort->sortColumn();
    const Qt::SortOrder order = m_sort->sortOrder();
    m_columnModel->setColumns(m_columns);
    m_group->setColumns(m_columns);
    QHeaderView *h = m_view->horizontalHeader();
    // With a hidden header the configured width stands alone, since there is no caption to make
    // room for.
    for (int i = 0; i < m_columns.size(); ++i) {
        // A caption is never cut: a column is at least as wide as its caption needs.
        h->resizeSection(i, h->isHidden() ? m_columns[i].width : qMax(m_columns[i].width, h->sectionSizeHint(i)));
        m_view->setColumnHidden(i, !m_columns[i].visible);
    }
    growNumberColumns();
    // The sort is kept by column number. A number beyond the new columns is not sorted by again.
    if (sortCol >= 0 && sortCol < m_columns.size())
        m_sort->sort(sortCol, order);
    fitColumnsToWidth();
    invalidateSummaries();
    m_bandStrip->setVisible(m_banded && !m_bands.isEmpty());
    m_bandStrip->updateGeometry();
    updateStrips();
}

void GridView::setBanded(bool banded)
{
    m_banded = banded;
    applyColumns();
}

void GridView::clearBands()
{
    m_bands.clear();
    // A column names its band by index into m_bands. With the list empty, an index left over would
    // point to a band that is gone, or later to a different one.
    for (GridColumn &c : m_columns)
        c.band = -1;
    applyColumns();
}

// Returns the index a column uses in its band member to belong to this band.
int GridView::addBand(const GridBand &band)
{
    m_bands.append(band);
    applyColumns();
    return int(m_bands.size()) - 1;
}

void GridView::setStyles(const GridStyles &styles)
{
    m_styles = styles;
    applyStyles();
}

// Carries the styles over into fonts and palettes of the view, its header and the indicator. A
// colour that is not valid leaves the palette's entry as it stands. The strips read the styles
// themselves when they paint and need just their heights asked again.
void GridView::applyStyles()
{
    QFont f = m_styles.font;
    m_view->setFont(f);
    QFont hf = f;
    hf.setBold(m_styles.header.bold);
    m_view->horizontalHeader()->setFont(hf);
    m_indicator->setFont(hf);
    QPalette pal = m_view->palette();
    // The grid's background goes before that of the content, which steps in when the first is not
    // set.
    const QColor base = m_styles.background.background.isValid() ? m_styles.background.background
                        : m_styles.content.background;
    if (base.isValid())
        pal.setColor(QPalette::Base, base);
    if (m_styles.content.text.isValid())
        pal.setColor(QPalette::Text, m_styles.content.text);
    if (m_styles.selection.background.isValid()) {
        pal.setColor(QPalette::Highlight, m_styles.selection.background);
        // Set for the inactive group too, so the selected rows look the same when the window is
        // not the active one.
        pal.setColor(QPalette::Inactive, QPalette::Highlight, m_styles.selection.background);
    }
    if (m_styles.selection.text.isValid()) {
        pal.setColor(QPalette::HighlightedText, m_styles.selection.text);
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText, m_styles.selection.text);
    }
    m_view->setPalette(pal);
    QPalette hp = m_view->horizontalHeader()->palette();
    if (m_styles.header.text.isValid())
        hp.setColor(QPalette::ButtonText, m_styles.header.text);
    if (m_styles.header.background.isValid())
        hp.setColor(QPalette::Button, m_styles.header.background);
    m_view->horizontalHeader()->setPalette(hp);
    // A font 15 pixels high gives rows of 15 + 6 = 21.
    const int rowH = QFontMetrics(f).height() + 6;
    m_indicator->setDefaultSectionSize(rowH);
    // A minimum of the style above the row height comes down to it: with rows of 21 and a minimum
    // of 24 it becomes 21. A lower minimum stays.
    m_indicator->setMinimumSectionSize(qMin(rowH, m_indicator->minimumSectionSize()));
    m_footer->updateGeometry();
    m_bandStrip->updateGeometry();
    m_view->viewport()->update();
    updateStrips();
}

void GridView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    m_view->viewport()->update();
}

void GridView::setIndicatorVisible(bool visible)
{
    m_indicator->setVisible(visible);
    updateStrips();
}

// isHidden() tells what was set. isVisible() would also be false for as long as the grid itself
// has not been shown.
bool GridView::isIndicatorVisible() const { return !m_indicator->isHidden(); }

void GridView::setIndicatorWidth(int width)
{
    // sizeHint() of the indicator reads this value, so it has to be stored before the view lays
    // out its headers again.
    m_indicatorWidth = width;
    m_indicator->updateGeometry();
    m_view->updateGeometries();
}

void GridView::setIndicatorPainter(GridIndicatorPainter painter)
{
    m_indicatorPainter = std::move(painter);
    m_indicator->viewport()->update();
}

void GridView::setCheckBoxSelection(bool on)
{
    m_checkBoxes = on;
    // Ticking widens the indicator through its sizeHint(); the view has to take over the new width
    // before the boxes are painted.
    m_view->updateGeometries();
    m_indicator->viewport()->update();
}

void GridView::setFooterVisible(bool visible)
{
    // Kept apart from the widget's visibility, which also depends on the window being shown;
    // exportSheet() asks this flag too.
    m_footerVisible = visible;
    m_footer->setVisible(visible);
}

bool GridView::isFooterVisible() const { return m_footerVisible; }

// With auto width the columns fill the view exactly, so there is nothing to scroll sideways.
// Turning it off applies the columns again, which brings the configured widths back.
void GridView::setColumnAutoWidth(bool on)
{
    m_autoWidth = on;
    m_view->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (on)
        fitColumnsToWidth();
    else
        applyColumns();
}

// Which columns may grow goes by the editor, not by the field: a number field with an editor other
// than Currency or Calc keeps its width.
bool GridView::isShownNumberColumn(int column) const
{
    const GridEditorKind e = m_columns[column].editor;
    return m_columns[column].visible && (e == GridEditorKind::Currency || e == GridEditorKind::Calc);
}

// Widens and does not narrow, so a width set by hand survives if it is enough. Under auto width
// fitColumnsToWidth() decides alone, and a second rule here would work against it.
void GridView::growNumberColumns()
{
    if (m_autoWidth || !m_view->model())
        return;
    QHeaderView *h = m_view->horizontalHeader();
    for (int c = 0; c < m_columns.size(); ++c) {
        if (!isShownNumberColumn(c))
            continue;
        const int need = numberColumnNeed(c);
        if (need > h->sectionSize(c))
            h->resizeSection(c, need);
    }
}

// The measuring for a few changed cells. The rectangle holds rows of the sort model, which are
// first turned into rows of the view; rows out of sight are dropped before any text is looked at.
void GridView::growNumberColumns(const QRect &cells)
{
    if (m_autoWidth || !m_view->model())
        return;
    // the changed rows (of the sort model) that are in sight, as rows of the view
    const QAbstractItemModel *m = m_view->model();
    int first = 0, last = -1;
    rowsInSight(&first, &last);
    QVector<int> viewRows;
    for (int r = cells.top(); r <= cells.bottom(); ++r) {
        // A row that the group model does not show, as in a closed group, maps to an invalid index
        // with row -1 and fails the test against first, which is at least 0.
        const int row = m_group->mapFromSource(m_sort->index(r, 0)).row();
        if (row >= first && row <= last && !m_view->isRowHidden(row))
            viewRows.append(row);
    }
    QHeaderView *h = m_view->horizontalHeader();
    // Held to the columns there are now: the rectangle was noted in an earlier turn, and the
    // columns may have changed since.
    for (int c = qMax(0, cells.left()); c <= cells.right() && c < m_columns.size(); ++c) {
        if (!isShownNumberColumn(c))
            continue;
        int need = 0;
        // The grid line takes one pixel of the section, so a cell has that much less for its text.
        const int room = h->sectionSize(c) - (m_view->showGrid() ? 1 : 0);
        for (int row : viewRows) {
            const QModelIndex index = m->index(row, c);
            if (!surelyFits(index, room))
                need = qMax(need, m_view->sizeHintForIndex(index).width());
        }
        // The pixel of the grid line goes back on top of what the cell asks for. A need of 0 means
        // that no cell had to be measured, and the width stays.
        if (m_view->showGrid() && need > 0)
            ++need;
        if (need > h->sectionSize(c))
            h->resizeSection(c, need);
    }
}

int GridView::cellsWidth(int column) const
{
    // the rows in sight; a grid not shown yet measures its first rows
    QHeaderView *h = m_view->horizontalHeader();
    h->setResizeContentsPrecision(m_view->isVisible() ? 0 : 50);
    return m_view->sizeHintForColumn(column);
}

// First and last are both inclusive. An empty model gives 0 and -1, so a loop from first to last
// does not run.
void GridView::rowsInSight(int *first, int *last) const
{
    // a grid not shown yet: its first rows
    const int rows = m_view->model() ? m_view->model()->rowCount() : 0;
    *first = 0;
    *last = qMin(rows, 50) - 1;
    if (m_view->isVisible()) {
        *first = qMax(0, m_view->verticalHeader()->visualIndexAt(0));
        // No row at the lower edge means that the rows end above it, and the last row of the model
        // closes the range.
        const int bottom = m_view->verticalHeader()->visualIndexAt(m_view->viewport()->height());
        *last = bottom >= 0 ? bottom : rows - 1;
    }
}

// A cheap answer that spares the full size hint: true lets the caller skip the cell. A cell with
// another kind of delegate answers false and is measured.
bool GridView::surelyFits(const QModelIndex &index, int room) const
{
    const auto *d = qobject_cast<const GridItemDelegate *>(m_view->itemDelegateForIndex(index));
    return d && d->surelyFits(index.data(Qt::DisplayRole).toString(), styles().font, room);
}

int GridView::numberColumnNeed(int column) const
{
    // The rows cellsWidth measures, but a number's width follows its length: only the longest
    // texts are laid out.
    const QAbstractItemModel *m = m_view->model();
    if (m->rowCount() <= 0)
        return 0;
    int first = 0, last = -1;
    rowsInSight(&first, &last);
    QVector<QPair<int, int>> lengths;  // text length, row
    lengths.reserve(last - first + 1);
    for (int row = first; row <= last; ++row)
        if (!m_view->isRowHidden(row))
            lengths.append({int(m->index(row, column).data(Qt::DisplayRole).toString().size()), row});
    // With 40 rows in sight all 40 texts are fetched, but just the 16 longest are candidates, and
    // of these the ones that surely fit are skipped as well. partial_sort brings those 16 to the
    // front and leaves the rest unordered.
    constexpr int kMeasured = 16;
    const auto longest = lengths.begin() + qMin<qsizetype>(kMeasured, lengths.size());
    std::partial_sort(lengths.begin(), longest, lengths.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    int hint = 0;
    const int room = m_view->horizontalHeader()->sectionSize(column) - (m_view->showGrid() ? 1 : 0);
    for (auto it = lengths.begin(); it != longest; ++it) {
        const QModelIndex index = m->index(it->second, column);
        if (!surelyFits(index, room))  // a text well inside its column cannot make it grow
            hint = qMax(hint, m_view->sizeHintForIndex(index).width());
    }
    // When no text needs more room the result is 0, or 1 with grid lines. The caller widens only
    // for a need above the present width, so this leaves the column alone.
    return m_view->showGrid() ? hint + 1 : hint;
}

// The larger of what the cells and the caption ask for; a hidden header asks for nothing.
int GridView::columnNeed(int column) const
{
    int w = cellsWidth(column);
    if (!m_view->horizontalHeader()->isHidden())
        w = qMax(w, m_view->horizontalHeader()->sectionSizeHint(column));
    return w;
}

// The width at which no shown column has to be cut: the frame on both sides, the indicator if it
// is shown, and the need of each shown column.
int GridView::neededWidth() const
{
    int w = 2 * m_view->frameWidth() + (m_view->verticalHeader()->isHidden() ? 0 : m_view->verticalHeader()->width());
    for (int c : visibleColumns())
        w += columnNeed(c);
    return w;
}

void GridView::fitColumnsToWidth()
{
    // Resizing a section can make the view lay itself out and come back here through
    // resizeEvent(); the flag ends that inner call.
    if (!m_autoWidth || m_fitting)
        return;
    const int available = m_view->viewport()->width();
    const QList<int> shown = visibleColumns();
    if (available <= 0 || shown.isEmpty())
        return;
    m_fitting = true;
    // The columns share the width in the proportions of their configured widths, but none gets
    // less than its caption and the cells in sight need (what it takes more comes from the
    // others). When even the needs do not fit, the needs are scaled down.
    QHeaderView *h = m_view->horizontalHeader();
    QVector<qint64> need, share;
    qint64 needed = 0;
    for (int c : shown) {
        const qint64 w = columnNeed(c);
        need.append(w);
        // At least 1, so a column configured with width 0 still takes part and the sum of the
        // shares is not 0. The 64-bit type leaves room for the products of widths below.
        share.append(qMax(1, m_columns[c].width));
        needed += w;
    }
    QVector<qint64> width(shown.size(), 0);
    // Needs of 60 and 90 in a view of 100 become 60 * 100 / 150 = 40 and 90 * 100 / 150 = 60.
    if (needed > available) {
        for (int i = 0; i < shown.size(); ++i)
            width[i] = need[i] * available / qMax<qint64>(1, needed);
    } else {
        // Columns held at their need leave the rest to the others, until no share falls short.
        QVector<bool> held(shown.size(), false);
        // Three equal shares in a view of 300 with needs of 50, 150 and 40: the first round gives
        // 100 each, which is too little for the second column, so it is held at 150. The next
        // round shares the other 150 as 75 and 75, and both suffice. A further round comes only
        // after one more column was held, so the loop ends. The rest cannot go below zero, as the
        // needs together fit.
        for (bool changed = true; changed;) {
            changed = false;
            qint64 rest = available, restShares = 0;
            for (int i = 0; i < shown.size(); ++i) {
                if (held[i])
                    rest -= need[i];
                else
                    restShares += share[i];
            }
            for (int i = 0; i < shown.size(); ++i) {
                width[i] = held[i] ? need[i] : rest * share[i] / qMax<qint64>(1, restShares);
                if (!held[i] && width[i] < need[i]) {
                    held[i] = true;
                    changed = true;
                }
            }
        }
    }
    int used = 0;
    for (int i = 0; i < shown.size(); ++i) {
        // The divisions round down, so the last column takes what is left: 100 over three equal
        // columns gives 33, 33 and 34, with no gap at the right.
        const int w = i == shown.size() - 1 ? available - used : int(width[i]);
        h->resizeSection(shown[i], qMax(1, w));
        used += w;
    }
    m_fitting = false;
}

void GridView::setSortingEnabled(bool on)
{
    // The header names the order in effect first: turning sorting on sorts by it (none: the
    // table's order), never by the header's first column.
    m_view->horizontalHeader()->setSortIndicator(m_sort->sortColumn(), m_sort->sortOrder());
    m_view->setSortingEnabled(on);
}

void GridView::setColumnMovingEnabled(bool on)
{
    m_view->horizontalHeader()->setSectionsMovable(on);
}

void GridView::setEditable(bool on)
{
    // The flag is what nextEditableColumn() asks for Tab and Enter; the triggers below decide
    // which clicks and keys open an editor.
    m_editable = on;
    m_view->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                     | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                               : QAbstractItemView::NoEditTriggers);
}

int GridView::checkBoxWidth() const
{
    // The box is drawn centred in this width, which splits the 8 pixels between its two sides.
    return style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
}

// --- grouping ------------------------------------------------------------------------------
void GridView::setGroupColumns(const QList<int> &columns)
{
    m_group->setGroupColumns(columns);
    // The group's caption starts in the first column seen from the left, or in column 0 when none
    // is shown.
    const QList<int> vis = visibleColumns();
    m_group->setLabelColumn(vis.isEmpty() ? 0 : vis.first());
    m_indicator->viewport()->update();
}

QList<int> GridView::groupColumns() const { return m_group->groupColumns(); }
bool GridView::isGrouped() const { return m_group->isGrouped(); }

bool GridView::isDataRow(int viewRow) const
{
    // Row numbers out of range answer false, so callers can pass -1 or the row after the last
    // without a check of their own.
    return viewRow >= 0 && viewRow < rowCount() && m_group->rowKind(viewRow) == GridGroupModel::DataRow;
}

// The caption begins in the label column and runs on over the following shown columns as long as
// their cells in this row are empty. With the label in A, an empty B and a subtotal in C it covers
// A and B. Rows that are no group rows, and a hidden label column, give an empty rectangle. The
// result is in viewport coordinates.
QRect GridView::groupCaptionRect(int viewRow) const
{
    if (!isGroupRow(viewRow))
        return {};
    const int label = m_group->labelColumn();
    const QHeaderView *h = m_view->horizontalHeader();
    if (label < 0 || label >= h->count() || h->isSectionHidden(label))
        return {};
    QRect r = m_view->visualRect(m_group->index(viewRow, label));
    // Goes on by visual position, so that moved columns are taken in the order they are seen.
    for (int vis = h->visualIndex(label) + 1; vis < h->count(); ++vis) {
        const int c = h->logicalIndex(vis);
        if (h->isSectionHidden(c))
            continue;
        const QModelIndex cell = m_group->index(viewRow, c);
        if (!cell.data(Qt::DisplayRole).toString().isEmpty())
            break;  // a summary of the group row stands in its own column
        r.setRight(m_view->visualRect(cell).right());
    }
    return r;
}

bool GridView::isGroupRow(int viewRow) const
{
    return viewRow >= 0 && viewRow < rowCount() && m_group->rowKind(viewRow) == GridGroupModel::GroupRow;
}

bool GridView::isGroupFooterRow(int viewRow) const
{
    return viewRow >= 0 && viewRow < rowCount() && m_group->rowKind(viewRow) == GridGroupModel::GroupFooterRow;
}

bool GridView::isGroupExpanded(int viewRow) const { return m_group->isExpanded(viewRow); }
void GridView::setGroupExpanded(int viewRow, bool expanded) { m_group->setExpanded(viewRow, expanded); }
void GridView::expandAllGroups() { m_group->expandAll(); }
void GridView::collapseAllGroups() { m_group->collapseAll(); }
int GridView::dataRowCount() const { return m_group->dataRowCount(); }

// --- rows ------------------------------------------------------------------------------------
int GridView::rowCount() const { return m_group->rowCount(); }

// Goes down the chain from the view's row to the sort model's row and on to the table's. Group
// rows and rows out of range give -1.
int GridView::tableRow(int viewRow) const
{
    if (!isDataRow(viewRow))
        return -1;
    const int sortRow = m_group->sourceRow(viewRow);
    const QModelIndex i = m_sort->mapToSource(m_sort->index(sortRow, 0));
    // Without columns there is no valid index to map, so the row of the sort model is given as it
    // is.
    return i.isValid() ? i.row() : (sortRow >= 0 && columnCount() == 0 ? sortRow : -1);
}

// The way back up from tableRow(). A table row that the sort model does not show gives -1.
int GridView::viewRow(int tableRow) const
{
    if (columnCount() == 0)
        return tableRow >= 0 && tableRow < rowCount() ? tableRow : -1;
    const QModelIndex i = m_sort->mapFromSource(m_columnModel->index(tableRow, 0));
    return i.isValid() ? m_group->proxyRow(i.row()) : -1;
}

QString GridView::cellText(int viewRow, int column) const
{
    return m_group->index(viewRow, column).data(Qt::DisplayRole).toString();
}

// The typed value behind the text, invalid for NULL; cellText() gives what the cell shows.
QVariant GridView::cellValue(int viewRow, int column) const
{
    return m_group->index(viewRow, column).data(GridColumnModel::ValueRole);
}

int GridView::currentRow() const
{
    const QModelIndex cur = m_view->currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

// A negative column means the first one shown. NoUpdate moves the current cell and leaves the
// ticked rows as they are; a cell that does not exist changes nothing.
void GridView::setCurrentCell(int viewRow, int column)
{
    if (column < 0) {
        const QList<int> vis = visibleColumns();
        column = vis.isEmpty() ? 0 : vis.first();
    }
    const QModelIndex i = m_group->index(viewRow, column);
    if (i.isValid())
        m_view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
}

// The search runs over the shown columns in the order they are seen. With columns 2, 0, 3 on
// screen, forward from column 0 looks at 3 next. A negative column starts outside the line, before
// its first or after its last column, which moveCursor() uses when it enters a new line.
int GridView::nextEditableColumn(int viewRow, int column, bool forward) const
{
    if (!m_editable || viewRow < 0 || viewRow >= rowCount())
        return -1;
    const QList<int> shown = visibleColumns();
    qsizetype at = column < 0 ? (forward ? -1 : shown.size()) : shown.indexOf(column);
    // A hidden column has no place among the shown ones, so there is no next one to name.
    if (at < 0 && column >= 0)
        return -1;
    for (at += forward ? 1 : -1; at >= 0 && at < shown.size(); at += forward ? 1 : -1)
        if (m_group->index(viewRow, shown[at]).flags() & Qt::ItemIsEditable)
            return shown[at];
    return -1;
}

// --- selection (data rows only) --------------------------------------------------------------
bool GridView::isRowSelected(int viewRow) const
{
    // Group rows count as not selected even when the view's selection covers them, as it can after
    // a drag across several groups.
    if (!isDataRow(viewRow) || columnCount() == 0)
        return false;
    return m_view->selectionModel()->isRowSelected(viewRow, {});
}

void GridView::setRowSelected(int viewRow, bool selected)
{
    if (!isDataRow(viewRow) || columnCount() == 0)
        return;
    if (isRowSelected(viewRow) == selected)
        return;
    const QModelIndex i = m_group->index(viewRow, 0);
    // Adds or takes away this one row; the other selected rows stay.
    m_view->selectionModel()->select(i, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                                            | QItemSelectionModel::Rows);
}

// Takes the list by value because it is sorted here. One call to the selection model means one
// selectionChanged and one repaint, however many rows change.
void GridView::setRowsSelected(QList<int> viewRows, bool selected)
{
    if (columnCount() == 0 || viewRows.isEmpty())
        return;
    std::sort(viewRows.begin(), viewRows.end());
    // one change of the selection, in runs of neighbouring data rows
    QItemSelection change;
    // The ranges reach over all columns themselves, as the select() call below does not carry the
    // Rows flag.
    const int last = m_group->columnCount() - 1;
    for (qsizetype i = 0; i < viewRows.size();) {
        if (!isDataRow(viewRows[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        // Duplicates pass as part of a run: 3, 4, 4, 6 gives the ranges 3 to 4 and 6 to 6. A
        // number missing in the list or a row that is no data row ends the run.
        while (j + 1 < viewRows.size() && viewRows[j + 1] <= viewRows[j] + 1 && isDataRow(viewRows[j + 1]))
            ++j;
        change.select(m_group->index(viewRows[i], 0), m_group->index(viewRows[j], last));
        i = j + 1;
    }
    if (!change.isEmpty())
        m_view->selectionModel()->select(change, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void GridView::toggleRowSelected(int viewRow)
{
    if (!isDataRow(viewRow))
        return;
    setRowSelected(viewRow, !isRowSelected(viewRow));
    const QModelIndex cur = m_view->currentIndex();
    // The toggled row becomes the current one in the column used before, so the space bar and the
    // arrow keys go on from there.
    setCurrentCell(viewRow, cur.isValid() ? cur.column() : -1);
}

// Selects in runs of neighbouring data rows, so group rows stay out and the selection holds few
// ranges. ClearAndSelect replaces what was selected.
void GridView::selectAllRows()
{
    if (rowCount() == 0 || columnCount() == 0)
        return;
    QItemSelection all;
    const int n = rowCount(), last = columnCount() - 1;
    for (int r = 0; r < n;) {
        if (!isDataRow(r)) {
            ++r;
            continue;
        }
        int e = r;
        while (e + 1 < n && isDataRow(e + 1))
            ++e;
        all.select(m_group->index(r, 0), m_group->index(e, last));
        r = e + 1;
    }
    m_view->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void GridView::clearRowSelection()
{
    m_view->selectionModel()->clearSelection();
}

QList<int> GridView::selectedRows() const
{
    // Read from the selection's ranges: the model's own list asks every row of every range
    // against all the ranges again, squared in the ticked rows.
    QList<int> rows;
    const int lastColumn = m_group->columnCount() - 1;
    const QItemSelection selection = m_view->selectionModel()->selection();
    for (const QItemSelectionRange &r : selection) {
        // A range over all columns proves its rows selected. A narrower one does not: several such
        // ranges may fill a row together, so the selection model is asked about each of its rows.
        const bool whole = r.left() <= 0 && r.right() >= lastColumn;
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (whole ? isDataRow(row) : isRowSelected(row))
                rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    // A row made up of several narrow ranges was added once for each of them. The result is
    // ascending and holds each row once.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// In the order of the view, so after a sort the table rows are not ascending.
QList<int> GridView::selectedTableRows() const
{
    QList<int> out;
    for (int r : selectedRows())
        out.append(tableRow(r));
    return out;
}

int GridView::selectedCount() const { return int(selectedRows().size()); }

Qt::CheckState GridView::allRowsCheckState() const
{
    const int n = selectedCount();
    // Comes before the comparison with dataRowCount(): in an empty grid both counts are 0, which
    // would otherwise read as all rows ticked.
    if (n == 0)
        return Qt::Unchecked;
    return n == dataRowCount() ? Qt::Checked : Qt::PartiallyChecked;
}

// --- sorting ---------------------------------------------------------------------------------
void GridView::sortByColumn(int column, Qt::SortOrder order)
{
    // With sorting by header on, the way through the view also moves the arrow in the header;
    // otherwise the sort model is asked directly.
    if (m_view->isSortingEnabled())
        m_view->sortByColumn(column, order);
    else
        m_sort->sort(column, order);
}

void GridView::clearSort()
{
    m_sort->clearSort();
    // Section -1 takes the arrow off the header.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

// True while a worker sorts or groups. Until it lands, a sort leaves the rows in the order they
// had.
bool GridView::isArranging() const { return m_sort->isSorting() || m_group->isGrouping(); }

int GridView::sortColumn() const { return m_sort->sortColumn(); }
Qt::SortOrder GridView::sortOrder() const { return m_sort->sortOrder(); }

void GridView::focusFirstRow()
{
    m_view->setFocus(Qt::OtherFocusReason);
    m_view->scrollToTop();
    if (rowCount() == 0)
        return;
    // The first data row, past the group rows before it. When there is none, as with all groups
    // closed, the current cell goes to row 0.
    int row = 0;
    while (row < rowCount() && !isDataRow(row))
        ++row;
    if (row == rowCount())
        row = 0;
    setCurrentCell(row);
    const QModelIndex first = m_group->index(row, 0);
    if (first.isValid())
        m_view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// --- summaries -------------------------------------------------------------------------------
void GridView::invalidateSummaries()
{
    // Drops everything kept for the footers: the finished values, the sums per block and a job on
    // its way. The next paint of the footer starts over through summariesReady().
    m_summariesValid = false;
    // Enough to stop the job: its next slice and its landing both test this flag. If a new job has
    // set it again by then, the job number tells the two apart.
    m_summaryJobRunning = false;  // its sums are of rows that are no more
    for (GridColumnSums &sums : m_columnSums)
        sums.clear();
    m_footer->update();
}

// Changed cells make only their columns' summaries stale, and only their blocks of rows to add again.
void GridView::cellsChangedSummaries(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Corners that are not valid do not say what changed, so nothing kept can be relied on.
    if (!topLeft.isValid() || !bottomRight.isValid()) {
        invalidateSummaries();
        return;
    }
    const QRect cells(QPoint(topLeft.column(), topLeft.row()), QPoint(bottomRight.column(), bottomRight.row()));
    if (m_summaryJobRunning) {  // the worker sums the rows as they were: the change is added when they land
        // The list of changes is bounded. Past the limit the job is given up, and the next paint
        // of the footer can start a new one on the present rows.
        if (m_summaryJobChanges.size() >= kMaxSummaryJobChanges)
            m_summaryJobRunning = false;
        else
            m_summaryJobChanges.push_back(cells);
    }
    // Marked at once even while a job runs: values from before it are stale now, whatever becomes
    // of the job.
    markSummariesStale(cells);
}

// Rows that came or went at first: the sums keep their blocks before it, and every footer is stale.
void GridView::rowsShiftedSummaries(int first)
{
    // A change of the row count cannot be added to a running job, whose blocks are cut for the
    // former rows. So the job goes, and all kept sums with it.
    if (m_summaryJobRunning) {  // the worker sums the rows as they were
        invalidateSummaries();
        return;
    }
    const int rows = m_sort->rowCount();
    m_columnSums.resize(size_t(m_columns.size()));
    for (GridColumnSums &sums : m_columnSums)
        sums.rowsShifted(first, rows);
    // The last argument takes in the footers that count rows, as the number of rows has changed.
    markFootersStale(0, int(m_columns.size()) - 1, true);
}

void GridView::markSummariesStale(const QRect &cells)
{
    m_columnSums.resize(size_t(m_columns.size()));
    // Held to the columns that exist, since the result is used as an index into m_columnSums.
    const int last = std::min(cells.right(), int(m_columns.size()) - 1);
    for (int c = std::max(cells.left(), 0); c <= last; ++c)
        m_columnSums[size_t(c)].rowsChanged(cells.top(), cells.bottom());
    markFootersStale(cells.left(), last, false);
}

// The footers of columns first to last to be made again; counts: also the counts of rows.
void GridView::markFootersStale(int first, int last, bool counts)
{
    m_summaryStale.resize(size_t(m_columns.size()), 0);
    bool footerChanged = false;
    for (int c = std::max(first, 0); c <= std::min(last, int(m_columns.size()) - 1); ++c) {
        const SummaryKind kind = m_columns[c].footer.kind;
        // A changed value leaves the number of rows alone, so a Count becomes stale only when rows
        // come or go.
        if (kind == SummaryKind::None || (kind == SummaryKind::Count && !counts))
            continue;
        m_summaryStale[size_t(c)] = 1;
        m_anyStale = true;
        footerChanged = true;
    }
    if (footerChanged)
        m_footer->update();
}

QVariant GridView::columnSummary(int column) const
{
    m_columnSums.resize(size_t(m_columns.size()));  // made at once where the sums cannot be kept
    // The column has to be in range; summaryValue(), its caller, sees to that.
    return m_columnSums[size_t(column)].value(m_sort, column, m_columns[column].footer.kind);
}

// Whether the stale summaries are all kept per block, with few rows to add again.
bool GridView::staleSummariesCheap(int least) const
{
    // Adds up the rows to sum again over the stale columns. Two columns with 3000 and 4000 such
    // rows and a limit of 10000 make 7000, few enough to be done within the paint.
    qint64 rows = 0;
    for (size_t c = 0; c < m_summaryStale.size(); ++c) {
        if (!m_summaryStale[c])
            continue;
        if (c >= m_columnSums.size() || !m_columnSums[c].isBuilt())  // built only where the sums are kept
            return false;
        rows += m_columnSums[c].dirtyRows();
    }
    return rows < least;
}

// Tells the footer whether it may ask for its texts now. True does not mean that they are made
// already: they may be summed on the spot, where that is quick or cannot be done by a worker.
// False means that a job runs, and a later repaint brings the texts.
bool GridView::summariesReady()
{
    if (m_summariesValid && !m_anyStale)
        return true;
    // The limit is the one the sort model uses for its worker; 0 stands for never in the
    // background.
    const int least = GridSortModel::backgroundRows();
    if (least <= 0 || m_sort->rowCount() < least)
        return true;  // few rows: summaryValue() sums them at once
    // summaryValue() remakes single columns without clearing m_anyStale. Once none of them is
    // stale any more, the sum of rows is 0 and this test lets the footer go on.
    if (m_summariesValid && staleSummariesCheap(least))
        return true;  // a few blocks: summed at once too
    if (m_summaryJobRunning)
        return false;
    // Shared between the queued slices and the worker, so the copy lives as long as one of them
    // still needs it, also when the job has been given up.
    auto columns = std::make_shared<SummaryCopy>(size_t(m_columns.size()));
    for (int c = 0; c < m_columns.size(); ++c) {
        const SummaryKind kind = m_columns[c].footer.kind;
        if (!summaryCanBeCopied(m_sort, c, kind))
            return true;  // a summary only the model gives
        (*columns)[size_t(c)].first = kind;
    }
    // A new number for each job. Slices or results of an earlier job carry the old one and are
    // dropped when they arrive.
    const quint64 generation = ++m_summaryJob;
    m_summaryJobRunning = true;
    // Changes noted for an earlier job are part of the numbers copied now.
    m_summaryJobChanges.clear();
    takeSummaryColumns(generation, columns, 0);
    return false;
}

// One column's numbers copied now, the next in the next turn (a fresh copy of 100,000 rows
// faults in its pages: a few ms a column); once all are in, a worker sums them. Rows that come or
// go meanwhile end the job (invalidateSummaries); changed cells are added again when it lands.
void GridView::takeSummaryColumns(quint64 generation, const std::shared_ptr<SummaryCopy> &columns, size_t from)
{
    // Between two slices the rows may have gone or another job may have begun. In both cases the
    // chain of queued calls ends here.
    if (generation != m_summaryJob || !m_summaryJobRunning)
        return;
    // The copy has one place per column as they were at the start. With another number of columns
    // it no longer fits; the repaint asks summariesReady() again.
    if (columns->size() != size_t(m_columns.size())) {
        m_summaryJobRunning = false;
        m_footer->update();
        return;
    }
    // Columns without a summary are skipped within the same turn, as there is nothing to copy for
    // them.
    size_t c = from;
    while (c < columns->size() && (*columns)[c].first == SummaryKind::None)
        ++c;
    if (c < columns->size()) {
        if (!summaryCanBeCopied(m_sort, int(c), (*columns)[c].first)) {  // the table went into an edit
            m_summaryJobRunning = false;
            m_footer->update();
            return;
        }
        (*columns)[c].second.take(m_sort, int(c));
        QMetaObject::invokeMethod(
            this, [this, generation, columns, c] { takeSummaryColumns(generation, columns, c + 1); },
            Qt::QueuedConnection);
        return;
    }
    // Handed along with the job, so that landSummaries() can see whether the sums still belong to
    // as many rows as there are.
    const int rows = m_sort->rowCount();
    // The grid may be deleted while the worker runs; the QPointer turns null then. The worker
    // itself reads just the copy, which no slice writes to any more.
    const QPointer<GridView> self(this);
    startWorker(this, [self, columns, generation, rows] {
        QVector<QVariant> values;
        values.reserve(qsizetype(columns->size()));
        // the blocks of every sum and average come along, so that a later change adds only its own again
        std::vector<std::vector<BlockSum>> blocks(columns->size());
        for (size_t c = 0; c < columns->size(); ++c) {
            const auto &column = (*columns)[c];
            // Sum and average are made from the blocks, by the same steps that later add a change.
            // Other kinds have no blocks, and their entry stays empty.
            if (column.first == SummaryKind::Sum || column.first == SummaryKind::Average) {
                blocks[c] = column.second.blockSums();
                values.append(summaryOfBlocks(column.first, blocks[c]));
            } else {
                values.append(column.second.summary(column.first));
            }
        }
        // The result goes to the GUI thread, where the grid's members are used without locks.
        onMain(self, [&](GridView *g) { g->landSummaries(generation, std::move(values), rows, std::move(blocks)); });
    });
}

// Takes over the worker's values and blocks, unless the job was superseded or the columns or rows
// no longer match what it summed. In that case the footer keeps what it had.
void GridView::landSummaries(quint64 generation, QVector<QVariant> &&values, int rows,
                             std::vector<std::vector<BlockSum>> &&blocks)
{
    if (generation != m_summaryJob || !m_summaryJobRunning)
        return;
    m_summaryJobRunning = false;
    if (values.size() != m_columns.size() || blocks.size() != size_t(m_columns.size()) || rows != m_sort->rowCount())
        return;
    m_columnSums.resize(blocks.size());
    // Blocks are kept only where the column's present summary is one made from them; the others
    // are summed anew after a change.
    for (size_t c = 0; c < blocks.size(); ++c)
        if (GridColumnSums::applies(m_sort, int(c), m_columns[int(c)].footer.kind))
            m_columnSums[c].setBlocks(rows, std::move(blocks[c]));
    m_summaries = std::move(values);
    m_summariesValid = true;
    // All values count as fresh first, then the changes noted during the job are marked on top.
    // The other way round the marks would be wiped, and the footer would show sums of the former
    // cells.
    m_summaryStale.assign(size_t(m_columns.size()), 0);
    m_anyStale = false;
    // exchange() leaves the member empty before the marking begins, ready for the next job. The
    // marking needs the blocks set above, since it notes the changed rows in them.
    for (const QRect &cells : std::exchange(m_summaryJobChanges, {}))
        markSummariesStale(cells);
    m_footer->update();
}

// Gives the value from the cache and fills it as needed. With nothing valid all columns are made
// in one go; afterwards a stale column is made again only when it is asked for, the others stay
// stale until their turn.
QVariant GridView::summaryValue(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    if (!m_summariesValid) {
        m_summaries.resize(m_columns.size());
        for (int c = 0; c < m_columns.size(); ++c)
            m_summaries[c] = columnSummary(c);
        m_summariesValid = true;
        m_summaryStale.assign(size_t(m_columns.size()), 0);
        m_anyStale = false;
    } else if (m_anyStale && size_t(column) < m_summaryStale.size() && m_summaryStale[size_t(column)]) {
        m_summaries[column] = columnSummary(column);
        m_summaryStale[size_t(column)] = 0;
    }
    return m_summaries.value(column);
}

QString GridView::footerText(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const GridSummary &s = m_columns[column].footer;
    if (!s.isSet())
        return {};
    QString format = s.format;
    // A footer without its own format takes the column's, so a sum looks like the cells above it.
    // A count is no value of the column: with a mask such as 0.00 five rows would read 5.00.
    if (format.isEmpty() && s.kind != SummaryKind::Count)
        format = m_columns[column].displayFormat;
    return formatSummary(summaryValue(column), s.kind, format);
}

bool GridView::hasFooterSummaries() const
{
    for (const GridColumn &c : m_columns)
        if (c.footer.isSet())
            return true;
    return false;
}

// Logical column numbers in the order they are seen. Painting, Tab order, grouping and export all
// take their sequence of columns from here.
QList<int> GridView::visibleColumns() const
{
    QList<int> out;
    const QHeaderView *h = m_view->horizontalHeader();
    for (int vis = 0; vis < h->count(); ++vis) {
        const int c = h->logicalIndex(vis);
        if (c >= 0 && c < m_columns.size() && !h->isSectionHidden(c))
            out.append(c);
    }
    return out;
}

// --- painting helpers ------------------------------------------------------------------------
void GridView::paintIndicatorCell(QPainter *painter, const GridIndicatorCell &cell) const
{
    // The owner's function returns true when it has drawn the cell; false asks for the plain
    // header look below.
    if (m_indicatorPainter && m_indicatorPainter(painter, cell))
        return;
    QStyleOptionHeader opt;
    opt.rect = cell.rect;
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    opt.palette = palette();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
}

void GridView::paintCornerCell(QPainter *painter, const QRect &rect) const
{
    QRect numberRect = rect;
    QRect check;
    if (m_checkBoxes) {
        const int cw = checkBoxWidth();
        // The same split as in GridIndicatorHeader::checkRect(), so the box in the corner stands
        // exactly above those of the rows.
        check = QRect(rect.right() - cw + 1, rect.top(), cw, rect.height());
        numberRect.setRight(check.left() - 1);
    }
    painter->fillRect(rect, palette().color(QPalette::Button));
    GridIndicatorCell cell;
    cell.kind = GridIndicatorCell::Header;
    cell.rect = numberRect;
    painter->save();
    // The corner is painted by another widget's painter; with the indicator's font its text
    // matches the rows below.
    painter->setFont(m_indicator->font());
    paintIndicatorCell(painter, cell);
    painter->restore();
    if (check.isValid()) {
        painter->save();
        QStyleOptionButton cb;
        cb.initFrom(m_view);
        const int iw = style()->pixelMetric(QStyle::PM_IndicatorWidth);
        const int ih = style()->pixelMetric(QStyle::PM_IndicatorHeight);
        cb.rect = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, QSize(iw, ih), check);
        // The box has three states: on when all data rows are selected, off when none is, and
        // NoChange, the undecided look, for some.
        const Qt::CheckState s = allRowsCheckState();
        cb.state = QStyle::State_Enabled
                   | (s == Qt::Checked ? QStyle::State_On : s == Qt::Unchecked ? QStyle::State_Off : QStyle::State_NoChange);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &cb, painter, m_view);
        painter->restore();
    }
}

void GridView::cornerClicked(const QPoint &)
{
    if (!m_checkBoxes)
        return;
    // The whole corner reacts, wherever it is hit. Some rows ticked counts like none: the click
    // selects all, and the next one clears.
    if (allRowsCheckState() == Qt::Checked)
        clearRowSelection();
    else
        selectAllRows();
}

void GridView::updateStrips()
{
    m_footer->update();
    m_bandStrip->update();
}

// --- export ----------------------------------------------------------------------------------
ExportSheet GridView::exportSheet(bool selectedOnly) const
{
    // The sheet is built in passes: the columns with type and format, the list of rows, the data
    // lines, the group lines, and the footer over the data lines written. Columns appear as shown
    // on screen, in that order and without the hidden ones.
    ExportSheet sheet;
    const QList<int> cols = visibleColumns();
    sheet.bands = m_banded ? m_bands : QList<GridBand>();
    for (int c : cols) {
        const GridColumn &gc = m_columns[c];
        ExportColumn ec;
        ec.caption = gc.caption;
        ec.width = m_view->horizontalHeader()->sectionSize(c);
        ec.band = m_banded ? gc.band : -1;
        const int s = m_columnModel->sourceColumn(c);
        MemTable *table = dataTable();
        // A column whose field is not in the table counts as text.
        const FieldKind kind = (table && s >= 0 && s < table->fieldCount()) ? table->field(s).kind
                                                                                 : FieldKind::WideText;
        // The editor goes before the kind of the field: a number shown as a check box is written
        // as true or false, and one shown as an image or through an image list as text.
        switch (gc.editor) {
        case GridEditorKind::CheckBox:
            ec.type = ExportColumn::Type::Boolean;
            break;
        case GridEditorKind::ImageComboBox:
        case GridEditorKind::Image:
        case GridEditorKind::Blob:
            ec.type = ExportColumn::Type::Text;
            break;
        default:
            if (isNumericKind(kind))
                ec.type = ExportColumn::Type::Number;
            else if (kind == FieldKind::Boolean)
                ec.type = ExportColumn::Type::Boolean;
            else if (kind == FieldKind::Date)
                ec.type = ExportColumn::Type::Date;
            else if (kind == FieldKind::DateTime || kind == FieldKind::TimeStamp)
                ec.type = ExportColumn::Type::DateTime;
            else if (kind == FieldKind::Time)
                ec.type = ExportColumn::Type::Time;
        }
        if (ec.type == ExportColumn::Type::Number) {
            ec.numberFormat = gc.displayFormat;
            // A currency column without its own format gets one from its decimals: 2 gives 0.00
            // and 0 gives 0. The cells below are rounded by it as well.
            if (ec.numberFormat.isEmpty() && gc.editor == GridEditorKind::Currency && gc.decimals > 0)
                ec.numberFormat = QStringLiteral("0.") + QString(gc.decimals, QLatin1Char('0'));
            else if (ec.numberFormat.isEmpty() && gc.editor == GridEditorKind::Currency && gc.decimals == 0)
                ec.numberFormat = QStringLiteral("0");
        }
        sheet.columns.append(ec);
    }
    // Groups are written expanded: lay the rows out again with every group open.
    GridGroupModel expanded;
    const GridGroupModel *layout = m_group;
    if (m_group->isGrouped()) {
        // Set on the same sort model as the grid's own grouping, so the rows keep the order on
        // screen, and source rows mean the same in both layouts.
        expanded.setSourceModel(m_sort);
        expanded.setColumns(m_columns);
        expanded.setGroupColumns(m_group->groupColumns());
        expanded.setLabelColumn(cols.isEmpty() ? 0 : cols.first());
        layout = &expanded;
    }
    QList<int> rows;
    // The ticked rows are held as rows of the sort model, because their view rows differ between
    // the grid, where groups may be closed, and the layout written here.
    QSet<int> picked;  // source rows of the ticked data rows
    if (selectedOnly) {
        for (int r : selectedRows())
            picked.insert(m_group->sourceRow(r));
        for (int r = 0; r < layout->rowCount(); ++r) {
            if (layout->rowKind(r) == GridGroupModel::DataRow) {
                if (picked.contains(layout->sourceRow(r)))
                    rows.append(r);
            } else {
                // A group row or group footer row is written when at least one of its members is
                // ticked, so no heading stands without data below it.
                const QList<int> members = layout->groupSourceRows(r);
                if (std::any_of(members.cbegin(), members.cend(), [&](int m) { return picked.contains(m); }))
                    rows.append(r);
            }
        }
    } else {
        for (int r = 0; r < layout->rowCount(); ++r)
            rows.append(r);
    }
    sheet.rows.reserve(rows.size());
    QList<int> writtenSources, writtenLines;  // the data rows written: their source rows and lines
    for (int r : std::as_const(rows)) {
        QVector<ExportCell> line;
        if (layout->rowKind(r) != GridGroupModel::DataRow) {
            // An empty line holds the place, so that line i of the sheet stays row i of the list.
            // The pass over the groups below relies on that.
            sheet.rows.append(line);  // filled below
            continue;
        }
        writtenSources.append(layout->sourceRow(r));
        writtenLines.append(int(sheet.rows.size()));
        line.reserve(cols.size());
        for (int k = 0; k < cols.size(); ++k) {
            const QModelIndex idx = layout->index(r, cols[k]);
            ExportCell cell;
            const QVariant v = idx.data(GridColumnModel::ValueRole);
            switch (sheet.columns[k].type) {
            case ExportColumn::Type::Boolean:
                // NULL leaves the cell without value and text, instead of writing it as False.
                if (v.isValid()) {
                    cell.value = v.toBool();
                    cell.text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
                }
                break;
            case ExportColumn::Type::Number:
                if (v.isValid()) {
                    bool ok = false;
                    // A value that cannot be read as a number leaves the cell without a number;
                    // its text is written all the same.
                    const double d = v.toDouble(&ok);
                    if (ok)
                        cell.value = roundToMask(sheet.columns[k].numberFormat, d);  // as the cell shows it
                }
                cell.text = idx.data(Qt::DisplayRole).toString();
                break;
            case ExportColumn::Type::Text:
                cell.text = idx.data(Qt::DisplayRole).toString();
                break;
            // Dates and times keep their typed value next to the text the grid shows.
            default:
                cell.value = v;
                cell.text = idx.data(Qt::DisplayRole).toString();
                break;
            }
            line.append(cell);
        }
        sheet.rows.append(line);
    }

    // A summary cell: its text as the grid formats it, its number as the text shows it.
    auto summaryCell = [&](const GridSummary &s, const QString &format, const QVariant &v) {
        ExportCell cell;
        cell.text = formatSummary(v, s.kind, format);
        // A format without 0 or # shows fixed words and no digits, so the cell gets just its text
        // and no number that nobody sees in the grid.
        const bool hasDigits = format.isEmpty() || format.contains(QLatin1Char('0')) || format.contains(QLatin1Char('#'));
        if (s.isSet() && v.isValid() && hasDigits && v.metaType().id() != QMetaType::QString && v.canConvert<double>()
            && v.metaType().id() != QMetaType::QDate && v.metaType().id() != QMetaType::QDateTime)
            cell.value = roundToMask(format, v.toDouble());
        return cell;
    };
    // Group rows with the subtotals the grid shows them.
    for (int i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        const auto kind = GridGroupModel::RowKind(layout->rowKind(r));
        if (kind == GridGroupModel::DataRow)
            continue;
        // Fills the empty line reserved above; the index is the same in both lists.
        QVector<ExportCell> &line = sheet.rows[i];
        QStringList formats;
        for (int k = 0; k < cols.size(); ++k) {
            const GridSummary &s = m_columns[cols[k]].group;
            ExportCell cell;
            if (GridGroupModel::showsSummary(kind, s))
                cell = summaryCell(s, s.format, layout->groupSummaryValue(r, cols[k]));
            if (kind == GridGroupModel::GroupRow && cols[k] == layout->labelColumn()) {
                // Caption and subtotal share the label column's cell. The joined text is no
                // number, so the value set by summaryCell() is taken out again.
                cell.text = GridGroupModel::labelText(layout->groupCaption(r), cell.text);
                cell.value = QVariant();
            }
            line.append(cell);
            formats.append(s.format);
        }
        // Keyed by the line in the sheet, with one format per exported column.
        sheet.groupRowFormats.insert(i, formats);
    }
    // The footer adds what the sheet holds: the data rows written, at their written values.
    if (m_footerVisible && hasFooterSummaries()) {
        sheet.hasFooter = true;
        for (int k = 0; k < cols.size(); ++k) {
            const GridSummary &s = m_columns[cols[k]].footer;
            QString format = s.format;
            if (format.isEmpty() && s.kind != SummaryKind::Count)
                format = m_columns[cols[k]].displayFormat;
            QVariant v;
            if (sheet.columns[k].type == ExportColumn::Type::Number
                && (s.kind == SummaryKind::Sum || s.kind == SummaryKind::Average)) {
                // Sums the rounded values in the sheet, not the stored ones: two cells of 1.004
                // under the mask 0.00 are written as 1.00 each, and the footer says 2.00, where
                // the stored values would give 2.01.
                double sum = 0;
                int count = 0;
                for (int line : std::as_const(writtenLines))
                    if (const QVariant &value = sheet.rows[line][k].value; value.isValid()) {
                        sum += value.toDouble();
                        ++count;
                    }
                // Without any number the sum is 0, while the average stays invalid, as there is
                // nothing to divide by.
                if (s.kind == SummaryKind::Sum)
                    v = sum;
                else if (count > 0)
                    v = sum / count;
            } else if (s.isSet()) {
                // The other kinds are made from the stored values of the written rows. The list
                // holds rows of the sort model, which is the source model of either layout.
                v = computeSummary(layout->sourceModel(), cols[k], s.kind, &writtenSources);
            }
            // A column without a summary gets an empty cell, so the footer keeps one cell for each
            // exported column.
            sheet.footer.append(s.isSet() ? summaryCell(s, format, v) : ExportCell());
            sheet.footerFormats.append(format);
        }
    }
    return sheet;
}
