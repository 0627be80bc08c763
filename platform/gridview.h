#pragma once
// Grid widget: a QTableView over a memory table with a row indicator (row numbers, check-box
// selection), an optional band strip above the column headers and a footer strip for summaries.

#include "exportsheet.h"
#include "gridcolumn.h"
#include "gridmodel.h"

#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class MemTable;
class MemTableModel;
class GridColumnModel;
class GridSortModel;
class GridGroupModel;
class GridView;
class GridItemDelegate;

// A cell of the indicator column, handed to the indicator painter.
struct GridIndicatorCell {
    enum Kind { Header, Row, Footer };
    Kind kind = Row;
    int row = -1;          // view row (Row cells)
    QRect rect;            // bounds of the cell
    bool selected = false; // the row is selected (Row cells)
    int number = -1;       // Row cells: position among the data rows; -1 for group and group footer rows
};

// Paints an indicator cell; returns true when it painted it.
using GridIndicatorPainter = std::function<bool(QPainter *painter, const GridIndicatorCell &cell)>;

class GridTableView : public QTableView {
    Q_OBJECT
public:
    explicit GridTableView(GridView *grid);
    GridView *grid() const { return m_grid; }
    using QTableView::edit;
    // Runs a layout the view has put off (the rows' scroll range) now rather than on its timer.
    void layOutNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The captions of the group rows in sight, each across its groupCaptionRect.
    void paintGroupCaptions(const QRect &area);
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class GridView;
    GridView *m_grid;
    QPointer<QWidget> m_corner;
};

class GridIndicatorHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridIndicatorHeader(GridView *grid);
    QSize sizeHint() const override;
    QRect checkRect(const QRect &section) const;  // the check box inside an indicator cell

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    GridView *m_grid;
};

class GridView : public QWidget {
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);
    ~GridView() override;

    // Data: the grid lets go of the table when the table is destroyed first.
    void setDataTable(MemTable *table);
    MemTable *dataTable() const;

    // Columns, in their order.
    void clearColumns();
    int addColumn(const GridColumn &column);
    void setColumns(const QList<GridColumn> &columns);  // all at once: laid out once
    void setColumn(int index, const GridColumn &column);
    int columnCount() const;
    const GridColumn &column(int index) const;
    const QList<GridColumn> &columns() const;
    int columnOfField(const QString &fieldName) const;  // exact name, -1 when none
    bool hasColumnForField(const QString &fieldName) const;

    // Bands of a banded view (a two-level header when the columns name their bands).
    void setBanded(bool banded);
    bool isBanded() const { return m_banded; }
    void clearBands();
    int addBand(const GridBand &band);
    const QList<GridBand> &bands() const { return m_bands; }

    // Look and behaviour.
    void setStyles(const GridStyles &styles);
    const GridStyles &styles() const { return m_styles; }
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }
    void setIndicatorVisible(bool visible);
    bool isIndicatorVisible() const;
    void setIndicatorWidth(int width);
    int indicatorWidth() const { return m_indicatorWidth; }
    void setIndicatorPainter(GridIndicatorPainter painter);
    void setCheckBoxSelection(bool on);  // several rows selectable with check boxes in the indicator
    bool isCheckBoxSelection() const { return m_checkBoxes; }
    void setFooterVisible(bool visible);
    bool isFooterVisible() const;
    void setSortingEnabled(bool on);
    void setColumnMovingEnabled(bool on);
    void setEditable(bool on);  // cells can be edited (per column: GridColumn::readOnly)
    // Column auto width: the shown columns fill the view's width, no horizontal scroll bar; each
    // takes its share by its width or, when wider, its caption and shown cells.
    void setColumnAutoWidth(bool on);
    bool columnAutoWidth() const { return m_autoWidth; }
    void fitColumnsToWidth();
    // The width the view needs to show every shown column's caption and cells in sight uncut
    // (without a vertical scroll bar).
    int neededWidth() const;

    // Grouping by columns (outermost first; empty = no grouping). Groups start expanded.
    void setGroupColumns(const QList<int> &columns);
    QList<int> groupColumns() const;
    bool isGrouped() const;
    bool isDataRow(int viewRow) const;   // false for group rows and group footer rows
    bool isGroupRow(int viewRow) const;
    bool isGroupFooterRow(int viewRow) const;
    // Where a group row shows its caption (viewport coordinates): from its caption column on,
    // across the shown columns that have nothing of their own in that row; empty for other rows.
    QRect groupCaptionRect(int viewRow) const;
    bool isGroupExpanded(int viewRow) const;
    void setGroupExpanded(int viewRow, bool expanded);
    void expandAllGroups();
    void collapseAllGroups();
    int dataRowCount() const;  // data rows shown (all rows without grouping)

    // Rows as the view shows them (sorted, with group rows while grouped).
    int rowCount() const;
    int tableRow(int viewRow) const;  // row of the memory table, -1 when none
    int viewRow(int tableRow) const;
    QString cellText(int viewRow, int column) const;
    QVariant cellValue(int viewRow, int column) const;
    int currentRow() const;
    void setCurrentCell(int viewRow, int column = -1);
    // The next (forward) or previous shown column of the row whose cell can be edited, -1 when
    // none; column -1 starts before the first (forward) or after the last shown column.
    int nextEditableColumn(int viewRow, int column, bool forward = true) const;

    // Selection (the ticked rows in check-box mode).
    bool isRowSelected(int viewRow) const;
    void setRowSelected(int viewRow, bool selected);
    void setRowsSelected(QList<int> viewRows, bool selected);  // in one change of the selection
    void toggleRowSelected(int viewRow);
    void selectAllRows();
    void clearRowSelection();
    QList<int> selectedRows() const;       // view rows, ascending
    QList<int> selectedTableRows() const;  // table rows in view order
    int selectedCount() const;

    // Sorting.
    void sortByColumn(int column, Qt::SortOrder order);
    void clearSort();
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;
    // A sort or grouping of a large table runs on a worker: the rows take the new order when it is done.
    bool isArranging() const;

    void focusFirstRow();  // focus, scroll to the top, make row 0 current and selected

    // Footer summaries. Over a table of at least GridSortModel::backgroundRows() rows the footer
    // has them summed on a worker from a copy of the numbers, taken a column a turn of the event
    // loop (summariesReady() false until they are in), unless only a few kept blocks of rows
    // changed since; summaryValue() always gives them, computing them at once when they are not in.
    QVariant summaryValue(int column) const;
    bool summariesReady();
    QString footerText(int column) const;
    bool hasFooterSummaries() const;

    // Visible columns in the order shown.
    QList<int> visibleColumns() const;

    // The data as shown, for the exports: every row, or only the selected ones.
    ExportSheet exportSheet(bool selectedOnly) const;

    GridTableView *tableView() const { return m_view; }
    GridIndicatorHeader *indicator() const { return m_indicator; }
    QWidget *footerWidget() const { return m_footer; }
    QWidget *bandWidget() const { return m_bandStrip; }
    MemTableModel *sourceModel() const { return m_source; }
    GridColumnModel *columnModel() const { return m_columnModel; }
    GridSortModel *sortModel() const { return m_sort; }
    GridGroupModel *groupModel() const { return m_group; }

    // Used by the indicator and the footer.
    void paintIndicatorCell(QPainter *painter, const GridIndicatorCell &cell) const;
    void paintCornerCell(QPainter *painter, const QRect &rect) const;
    void cornerClicked(const QPoint &pos);
    Qt::CheckState allRowsCheckState() const;
    int checkBoxWidth() const;
    void updateStrips();

signals:
    void selectionChanged();
    void currentRowChanged(int viewRow);
    void rowDoubleClicked(int viewRow);

private:
    int columnNeed(int column) const;  // width of the column's caption and cells in sight
    int cellsWidth(int column) const;        // width of the column's cells in sight
    bool surelyFits(const QModelIndex &index, int room) const;  // its text cannot need a wider column
    int numberColumnNeed(int column) const;  // width of the widest number in sight
    void rowsInSight(int *first, int *last) const;  // view rows
    bool isShownNumberColumn(int column) const;     // the columns that grow to their numbers
    void growNumberColumns();
    void growNumberColumns(const QRect &cells);  // x: columns, y: rows of the sort model
    static constexpr int kGrowCellRows = 64;       // more changed rows than this: the rows in sight
    void applyColumns();
    void applyStyles();
    void invalidateSummaries();

    friend class GridFooterStrip;
    friend class GridBandStrip;

    MemTableModel *m_source = nullptr;
    GridColumnModel *m_columnModel = nullptr;
    GridSortModel *m_sort = nullptr;
    GridGroupModel *m_group = nullptr;
    GridTableView *m_view = nullptr;
    GridIndicatorHeader *m_indicator = nullptr;
    GridItemDelegate *m_delegate = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_bandStrip = nullptr;

    QList<GridColumn> m_columns;
    QList<GridBand> m_bands;
    GridStyles m_styles;
    QString m_emptyText;
    GridIndicatorPainter m_indicatorPainter;
    int m_indicatorWidth = 35;
    bool m_banded = false;
    bool m_checkBoxes = false;
    bool m_footerVisible = false;
    bool m_editable = false;
    bool m_autoWidth = false;
    bool m_fitting = false;
    bool m_growPending = false;
    bool m_growAll = false;  // a grow step measures the rows in sight
    QRect m_growCells;       // else the cells changed since the last step

    using SummaryCopy = std::vector<std::pair<SummaryKind, GridSummaryColumn>>;
    void takeSummaryColumns(quint64 generation, const std::shared_ptr<SummaryCopy> &columns, size_t from);
    void landSummaries(quint64 generation, QVector<QVariant> &&values, int rows,
                       std::vector<std::vector<BlockSum>> &&blocks);
    void cellsChangedSummaries(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void markSummariesStale(const QRect &cells);  // x: columns, y: rows of the sort model
    void rowsShiftedSummaries(int first);  // rows came or went at that row of the sort model
    void markFootersStale(int first, int last, bool counts);
    QVariant columnSummary(int column) const;
    bool staleSummariesCheap(int least) const;
    mutable bool m_summariesValid = false;
    mutable QVector<QVariant> m_summaries;
    mutable std::vector<char> m_summaryStale;  // columns whose cells changed since their summary
    mutable bool m_anyStale = false;
    mutable std::vector<GridColumnSums> m_columnSums;  // sums kept per block of rows, by column
    quint64 m_summaryJob = 0;          // the last worker started to sum the rows
    bool m_summaryJobRunning = false;  // and its sums will be landed
    std::vector<QRect> m_summaryJobChanges;  // cells changed since it started
    static constexpr size_t kMaxSummaryJobChanges = 256;
};
