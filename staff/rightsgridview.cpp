/*
 * Shows a RightsGridState as a table and passes mouse, key and menu input on to it. State holds
 * the truth: the cells are only copies of its texts and are rewritten after each change.
 * InitRightGrid empties State and shows just the numbers and module names; once the rights are in
 * State, ShowRightGrid adds the operation columns and opens the grid to input. Table rows and
 * columns equal those of State, with row 0 hidden and repeated as the header.
 */
#include "rightsgridview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

TRightsGrid::TRightsGrid(QWidget *parent) : QTableWidget(parent)
{
    setObjectName(QStringLiteral("StringGrid1"));
    setToolTip(QStringLiteral("单击右键批量处理"));
    // Row 0 ("序", "模块名称", the operations) is the header, which never scrolls away.
    horizontalHeader()->setMinimumSectionSize(10);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setFixedHeight(20);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(20);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A press never scrolls the grid: a half-visible row stays under the pointer, so a double
    // click lands twice on the cell pressed. The keys scroll to the current cell themselves.
    setAutoScroll(false);
    // The selected cell is drawn as any other operation cell.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, p.color(QPalette::Base));
    p.setColor(QPalette::HighlightedText, Qt::red);
    setPalette(p);

    PopupMenu2 = new QMenu(this);
    AddAll = PopupMenu2->addAction(QStringLiteral("添加所有权限"));
    ClearAll = PopupMenu2->addAction(QStringLiteral("清除所有权限"));
    PopupMenu2->addSeparator();
    AddRow = PopupMenu2->addAction(QStringLiteral("添加本行所有权限"));
    ClearRow = PopupMenu2->addAction(QStringLiteral("清除本行所有权限"));
    PopupMenu2->addSeparator();
    AddColumn = PopupMenu2->addAction(QStringLiteral("添加本列所有权限"));
    ClearColumn = PopupMenu2->addAction(QStringLiteral("清除本列所有权限"));
    // Each entry hands bulk the State method to run and whether it grants or revokes.
    connect(AddAll, &QAction::triggered, this, [this] { bulk(&RightsGridState::SetAllRights, true); });
    connect(ClearAll, &QAction::triggered, this, [this] { bulk(&RightsGridState::SetAllRights, false); });
    connect(AddRow, &QAction::triggered, this, [this] { bulk(&RightsGridState::SetRowRights, true); });
    connect(ClearRow, &QAction::triggered, this, [this] { bulk(&RightsGridState::SetRowRights, false); });
    connect(AddColumn, &QAction::triggered, this, [this] { bulk(&RightsGridState::SetColumnRights, true); });
    connect(ClearColumn, &QAction::triggered, this, [this] { bulk(&RightsGridState::SetColumnRights, false); });
    // The grid starts in its bare form, so presses and the menu stay without effect until
    // ShowRightGrid.
    InitRightGrid();
}

// Gives number, name and header cells no selectable flag, so that only operation cells can be
// selected. completed affects the module names alone: their text is black in the bare grid and
// takes the button text colour in the full one.
void TRightsGrid::styleCell(QTableWidgetItem *item, int row, int column, bool completed)
{
    item->setFlags(Qt::ItemIsEnabled);
    const bool fixed = row == 0 || column == 0 || (column == 1 && completed);
    if (fixed) {
        item->setBackground(palette().color(QPalette::Button));
        item->setForeground(palette().color(QPalette::ButtonText));
        item->setTextAlignment(column == 1 && row > 0 ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter) : Qt::Alignment(Qt::AlignCenter));
        return;
    }
    if (column == 1) {
        item->setBackground(palette().color(QPalette::Button));
        item->setForeground(Qt::black);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setBackground(palette().color(QPalette::Base));
    item->setForeground(Qt::red);
    QFont f = font();
    f.setBold(true);
    item->setFont(f);
    item->setTextAlignment(Qt::AlignCenter);
}

// Discards the marks and unsaved changes in State, so rights have to be loaded after this call and
// not before it.
void TRightsGrid::InitRightGrid()
{
    State.Init();
    m_completed = false;
    // Deletes the old items and headers; the cells are built anew below.
    clear();
    setColumnCount(2);
    setRowCount(RightsGridState::kRows);
    setColumnWidth(0, 25);
    setColumnWidth(1, 160);
    for (int r = 0; r < RightsGridState::kRows; ++r)
        for (int c = 0; c < 2; ++c) {
            auto *item = new QTableWidgetItem(State.cellText(r, c));
            styleCell(item, r, c, false);
            setItem(r, c, item);
        }
    showHeaderRow();
}

// Reads the labels for the columns present, so it has to follow setColumnCount. Row 0 is hidden
// rather than left out, which keeps table row r equal to module r without an offset.
void TRightsGrid::showHeaderRow()
{
    QStringList labels;
    for (int c = 0; c < columnCount(); ++c)
        labels << State.cellText(0, c);
    setHorizontalHeaderLabels(labels);
    setRowHidden(0, true);
}

// Builds the cells from State as it stands and does not reset it. setItem deletes the item it
// replaces, so repeated calls leak nothing.
void TRightsGrid::ShowRightGrid()
{
    m_completed = true;
    setColumnCount(RightsGridState::kColumns);
    setRowCount(RightsGridState::kRows);
    for (int c = 2; c < RightsGridState::kColumns; ++c)
        setColumnWidth(c, 65);
    for (int r = 0; r < RightsGridState::kRows; ++r)
        for (int c = 0; c < RightsGridState::kColumns; ++c) {
            auto *cell = new QTableWidgetItem(State.cellText(r, c));
            styleCell(cell, r, c, true);
            setItem(r, c, cell);
        }
    showHeaderRow();
}

// In the bare grid there are just two columns, so the inner loop does not run.
void TRightsGrid::refreshCells()
{
    for (int r = 1; r < rowCount(); ++r)
        for (int c = 2; c < columnCount(); ++c)
            if (QTableWidgetItem *cell = item(r, c))
                cell->setText(State.cellText(r, c));
}

void TRightsGrid::press(Qt::MouseButton button, const QPoint &pos)
{
    const QModelIndex at = indexAt(pos);
    if (!m_completed || !at.isValid() || !RightsGridState::isOperationCell(at.row(), at.column()))
        return;
    // A right press only selects, so opening the menu never toggles a right; the row and column
    // entries then find their target in State.
    if (button == Qt::RightButton) {
        setCurrentCell(at.row(), at.column());
        State.SelectCell(at.column(), at.row());
        return;
    }
    if (button != Qt::LeftButton)
        return;
    setCurrentCell(at.row(), at.column());
    // Only the pressed cell can have changed, so it alone is rewritten.
    if (State.Press(Qt::LeftButton, at.column(), at.row()))
        item(at.row(), at.column())->setText(State.cellText(at.row(), at.column()));
}

// The base class is not called, so its own selection and dragging do not run; press sets the
// current cell instead.
void TRightsGrid::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    press(event->button(), event->position().toPoint());
    event->accept();
}

// In the usual order press, release, double click, the release has cleared m_pressed, so the
// second click toggles here and the cell ends as it began. If another press came first, m_pressed
// is set and this event toggles nothing.
void TRightsGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A window system delivers the second press of a double click as this event alone; a
    // driver that also sent the press has toggled already.
    if (!m_pressed && event->button() == Qt::LeftButton)
        press(event->button(), event->position().toPoint());
    m_pressed = true;
    event->accept();
}

void TRightsGrid::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    event->accept();
}

void TRightsGrid::keyPressEvent(QKeyEvent *event)
{
    // The base class moves the current cell first; scrolling and the copy into State below need
    // the new position.
    QTableWidget::keyPressEvent(event);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    // When the keys lead to a number or name cell, State keeps the last operation cell.
    if (RightsGridState::isOperationCell(currentRow(), currentColumn()))
        State.SelectCell(currentColumn(), currentRow());
}

// A menu opened by keyboard has no press of its own and works on the cell State remembers.
void TRightsGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_completed)
        return;
    // The row and column entries act on the cell right-clicked (its press made it current).
    if (event->reason() == QContextMenuEvent::Mouse)
        press(Qt::RightButton, event->pos());
    // popup returns at once; the chosen entry arrives later through the connections made in the
    // constructor.
    PopupMenu2->popup(event->globalPos());
}

// The empty mark revokes. A command may change a whole row, column or grid, so all operation cells
// are rewritten afterwards.
void TRightsGrid::bulk(void (RightsGridState::*command)(const QString &), bool grant)
{
    (State.*command)(grant ? QString::fromUtf16(kRightMark) : QString());
    refreshCells();
}
