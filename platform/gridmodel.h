#pragma once
// Models between a MemTableModel and a grid view:
//   MemTableModel (rows with stable ids) -> GridColumnModel (configured columns, display texts)
//   -> GridSortModel (row order) -> QTableView.

#include "blocksums.h"
#include "gridcolumn.h"

#include <QAbstractProxyModel>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class GridColumnModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    // Raw value of a cell: the typed value, invalid for NULL (also under EditRole).
    static constexpr int ValueRole = Qt::UserRole + 50;

    explicit GridColumnModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }
    int sourceColumn(int column) const;  // -1 when the column's field is not in the table

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

    // Display text of a value in a column (what the cell shows).
    QString displayText(int column, const QVariant &value) const;
    // Alignment of a value in a column's cell.
    Qt::Alignment alignment(int column, const QVariant &value) const;

private:
    void resolve();
    QVariant rawValue(const QModelIndex &index) const;

    QList<GridColumn> m_columns;
    QVector<int> m_sourceColumn;
    QList<QPersistentModelIndex> m_layoutSource;
    QModelIndexList m_layoutProxy;
};

// A flat proxy over a flat source with the source's columns: the index plumbing of the sort and
// group models.
class GridFlatProxyModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    using QAbstractProxyModel::QAbstractProxyModel;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
};

// Sort keys of one column, taken from the stored cells once per row, so comparisons build no
// texts. model is a GridColumnModel or a GridSortModel over one (rows are that model's rows); a
// chain without a memory table below falls back to the values under GridColumnModel::ValueRole.
// Order: NULL first, numbers, dates and times by value, false before true, texts as QString
// compares them (UTF-16 code units), blobs byte by byte. Valid until the table changes.
class GridKeyColumn {
public:
    GridKeyColumn(const QAbstractItemModel *model, int column);
    ~GridKeyColumn();
    GridKeyColumn(const GridKeyColumn &) = delete;
    GridKeyColumn &operator=(const GridKeyColumn &) = delete;

    void cache(const QVector<int> &rows);  // makes the keys of these rows once (else made per compare)
    int compare(int rowA, int rowB) const;  // -1, 0, 1
    // Sorts rows by key, ties by row number (ascending); the same order compare() gives. tied:
    // for each sorted row, whether its key equals the one before. Needs no cache().
    void sortRows(QVector<int> &rows, QList<bool> *tied = nullptr) const;

    // Whether detach() can make the keys self-contained (a memory table below the model).
    bool canDetach() const;
    // Takes the keys of rows 0..rowCount-1 as they are now (texts copied) and lets go of the table
    // and the model: compare(), sortRows() and keyText() then read only this copy, on any thread.
    void detach(int rowCount);
    // detach() in parts: the keys of rows from..to-1, the parts in row order from 0 with no change
    // of the table between them; then finishDetach() once every row has its key.
    void detachRows(int from, int to);
    void finishDetach();
    // Rows a part of detachRows() takes on the GUI thread in one turn of the event loop.
    static constexpr int kDetachSliceRows = 16384;
    // A text that is the same for rows with equal keys and differs otherwise.
    QString keyText(int row) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Row order over a GridColumnModel: the table's order, or sorted by one column (ties keep the
// table's order; descending is the exact reverse of ascending), of every row or of a given set
// of rows (a filter). Follows the rows that come, go and change, as a dynamically sorting and
// filtering proxy does.
class GridSortModel : public GridFlatProxyModel {
    Q_OBJECT
public:
    explicit GridSortModel(QObject *parent = nullptr);
    void setSourceModel(QAbstractItemModel *source) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void clearSort();  // back to the order of the table
    // Only these table rows are shown (ascending row numbers, made beforehand, e.g. on the worker
    // that read the table); rows that come later are shown, rows that go leave it; a reset of
    // the table ends it. Setting it is a reset.
    void setRowFilter(const QVector<int> &tableRows);
    void clearRowFilter();  // every row again (a reset)
    bool isFiltered() const { return m_filtered; }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int sourceRow(int row) const { return row >= 0 && row < m_order.size() ? m_order[row] : -1; }
    const QVector<int> &rowOrder() const { return m_order; }  // sourceRow() of every row

    // With background on, a table of at least backgroundRows() rows is sorted on a worker over a
    // copy of its keys: the rows keep their order until the new one comes in one step; a newer
    // sort or a change of the rows supersedes a sort that runs. Off (the default): at once.
    void setBackground(bool on) { m_background = on; }
    bool isSorting() const { return m_pending; }
    static void setBackgroundRows(int rows);  // 0: never in the background
    static int backgroundRows();

signals:
    void sortLanded();  // a sort of the background came in (or was dropped: the rows went)

private:
    bool sorted() const;
    bool direct() const { return !sorted() && !m_filtered; }  // proxy row = table row
    bool inBackground() const;
    bool startJob();      // false when the sort has to run at once
    void restartJob();    // after a change of the rows while a sort runs
    void landJob(quint64 job, QVector<int> &&order);
    // The keys of a job taken in slices on the GUI thread, one slice a turn; then the worker sorts.
    void takeKeys(const std::shared_ptr<GridKeyColumn> &keys, int rowCount, int from, quint64 job);
    void identity();
    void sortRows();  // m_order by the sort column now, m_pos follows
    void arrangeRows();  // sortRows(), or the table's order and the sort on a worker
    void fillPositions();
    bool rowLess(int a, int b, const GridKeyColumn &keys) const;  // in proxy order
    void relayout(bool keepSourceOrder);
    void relayout(const std::function<void()> &arrange);
    void cancelJob();
    void onRowsInserted(int first, int last);
    void onRowsAboutToBeRemoved(int first, int last);
    void onRowsRemoved(int first, int last);
    void onDataChanged(const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles);

    QVector<int> m_order;  // proxy row -> source row
    QVector<int> m_pos;    // source row -> proxy row
    QVector<int> m_filter; // with m_filtered: the table rows shown, ascending
    bool m_filtered = false;
    bool m_background = false;
    bool m_pending = false;
    bool m_restartQueued = false;
    quint64 m_job = 0;
    std::shared_ptr<std::atomic<quint64>> m_latestJob = std::make_shared<std::atomic<quint64>>(0);
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QModelIndexList m_layoutProxy;
    QList<QPersistentModelIndex> m_layoutSource;
};

// Summary of one column over the rows of a model (values under GridColumnModel::ValueRole).
// The sum of every row of a number field adds the rows in blocks (BlockSums::sumRows); a list of
// rows is added in the list's order.
QVariant computeSummary(const QAbstractItemModel *model, int column, SummaryKind kind,
                        const QList<int> *rows = nullptr);  // rows: nullptr = every row
QString formatSummary(const QVariant &value, SummaryKind kind, const QString &format);
QVariant summaryOfBlocks(SummaryKind kind, const std::vector<BlockSum> &blocks);  // Sum, Average

// The sum or average of every row of a number field (as computeSummary gives it), kept per block
// of rows so that a change of a few rows adds only their blocks again. The owner says which rows
// changed (rows of the model the value is asked of) and clears it when rows come, go or move.
class GridColumnSums {
public:
    // Whether the summary of this column can be kept so (a number field of a memory table).
    static bool applies(const QAbstractItemModel *model, int column, SummaryKind kind);
    void clear() { m_blocks.clear(); }
    void setBlocks(int rows, std::vector<BlockSum> blocks) { m_blocks.setBlocks(rows, std::move(blocks)); }
    void rowsChanged(int first, int last) { m_blocks.rowsChanged(first, last); }
    void rowsShifted(int first, int rows) { m_blocks.rowsShifted(first, rows); }
    bool isBuilt() const { return m_blocks.isBuilt(); }
    int dirtyRows() const { return m_blocks.dirtyRows(); }
    // The summary as computeSummary gives it; one that cannot be kept is made at once.
    QVariant value(const QAbstractItemModel *model, int column, SummaryKind kind);

private:
    BlockSums m_blocks;
};

// The stored numbers of one column, by row of the model, copied so that a worker can summarise
// them: take() succeeds for a number field of a memory table that is not being edited, below a
// GridSortModel or a GridColumnModel. summary() then gives what computeSummary gives, on any thread;
// blockSums() the blocks a sum of every row is made of.
class GridSummaryColumn {
public:
    bool take(const QAbstractItemModel *model, int column);
    QVariant summary(SummaryKind kind, const QList<int> *rows = nullptr) const;  // rows: nullptr = every row
    std::vector<BlockSum> blockSums() const;

private:
    bool m_integer = false;
    std::vector<double> m_values;
    std::vector<char> m_null;
};

// Whether a summary of this kind over the column can be had from a GridSummaryColumn.
bool summaryCanBeCopied(const QAbstractItemModel *model, int column, SummaryKind kind);
