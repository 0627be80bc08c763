#pragma once
// Row grouping between the sort model and a grid view: a flat list of group rows, data rows and
// group footer rows. Groups follow the values of the grouped columns (ascending); the data rows of
// a group keep the order of the source. Every group starts expanded. A split on a worker also sums
// the groups there (the number columns of a memory table), so a group row shown sums nothing.

#include "gridcolumn.h"
#include "gridmodel.h"

#include <QAbstractProxyModel>
#include <QHash>
#include <QSet>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class GridGroupModel : public GridFlatProxyModel {
    Q_OBJECT
public:
    enum RowKind { DataRow = 0, GroupRow = 1, GroupFooterRow = 2 };
    static constexpr int RowKindRole = Qt::UserRole + 60;  // RowKind of the row
    static constexpr int LevelRole = Qt::UserRole + 61;    // grouping level of a group or footer row

    explicit GridGroupModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    // Columns of the source that group the rows, outermost first; empty = no grouping.
    void setGroupColumns(const QList<int> &columns);
    const QList<int> &groupColumns() const { return m_groupColumns; }
    // Column descriptions (captions and group summaries), in source column order.
    void setColumns(const QList<GridColumn> &columns);
    bool isGrouped() const { return !m_groupColumns.isEmpty(); }
    void setLabelColumn(int column);  // column that shows the caption and value of a group row

    RowKind rowKind(int row) const;
    int level(int row) const;
    int sourceRow(int row) const;      // source row of a data row, -1 for other rows
    int proxyRow(int sourceRow) const; // -1 when the row is hidden in a collapsed group
    int dataRowCount() const { return m_dataRows; }
    int dataOrdinal(int row) const;    // position of a data row among the shown data rows, -1 for others
    QList<int> groupSourceRows(int row) const;  // source rows of the group of a group/footer row

    bool isExpanded(int row) const;    // group rows
    void setExpanded(int row, bool expanded);
    void expandAll();
    void collapseAll();

    int rowCount(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Text of a group or footer cell; marked: with the indent and the expanded/collapsed sign.
    QString groupCellText(int row, int column, bool marked = false) const;
    // The group summary a group or footer cell shows (invalid where it shows none).
    QVariant groupSummaryValue(int row, int column) const;
    // "caption : value" of a group row's group ("" for other rows), marked as above.
    QString groupCaption(int row, bool marked = false) const;
    // The label cell of a group row: its caption, then the summary shown in that cell.
    static QString labelText(const QString &caption, const QString &summary);
    // Whether a row of that kind shows the column's group summary.
    static bool showsSummary(RowKind kind, const GridSummary &summary);
    int labelColumn() const;  // the column of the group rows' captions

    // With background on, a table of at least GridSortModel::backgroundRows() rows is split into
    // groups on a worker over a copy of the group keys: until the groups come the rows show
    // ungrouped; a newer grouping or a change of the rows supersedes a split that runs. Its keys and
    // numbers are copied in parts, one a turn of the event loop.
    void setBackground(bool on) { m_background = on; }
    bool isGrouping() const { return m_pending; }

signals:
    void groupsLanded();

private:
    struct Group {
        int parent = -1;
        int level = 0;
        QString key;          // identifies the group across rebuilds
        QList<int> rows;      // source rows, in source order
        QVector<int> children;
    };
    struct Partition {
        QVector<Group> groups;  // depth first: a group before its subgroups
        QVector<int> top;
        QHash<qint64, QVariant> summaries;  // group * 65536 + column, summed on the worker
    };
    struct Row {
        RowKind kind = DataRow;
        int group = -1;       // group of a group/footer row; innermost group of a data row
        int source = -1;
        int ordinal = -1;     // data rows: position among the shown data rows
    };
    struct State {
        Partition partition;
        QList<int> layoutColumns;
        QVector<Row> rows;
        QVector<int> proxyOfSource;
        int dataRows = 0;
    };
    using Keys = std::vector<std::shared_ptr<GridKeyColumn>>;
    // The numbers a split on a worker sums for the group rows and footers.
    struct Summed {
        int column;
        SummaryKind kind;
        GridSummaryColumn values;
    };
    using SummedColumns = std::vector<Summed>;

    void rebuild();
    void relayout();  // rows may move between groups: keep what stays, start over when rows come or go
    void build();     // the groups (now, or on a worker) and the rows shown
    void flatten();   // the rows shown from the groups and what is collapsed
    void regroupSorted();  // after a new order of the source: the same groups, rows in the new order
    bool startJob();
    // A part of a job's copy (a slice of a key column's rows, or one summed column) a turn; then the worker.
    void takeJobPart(quint64 job, const Keys &keys, const std::shared_ptr<SummedColumns> &summed, int rows,
                     size_t part, int from);
    void landJob(quint64 job, const QList<int> &columns, Partition &&partition);
    static void partitionLevel(Partition &out, const QList<int> &rows, int level, int parent,
                               const QString &parentKey, const Keys &keys);
    void flattenGroup(int group, bool footer);
    State takeState();
    void putState(State &&state);
    void captureLayout();
    void restoreLayout();
    bool groupHasFooter() const;
    bool validGroupColumns() const;

    QList<int> m_groupColumns;
    QList<int> m_layoutColumns;  // the columns m_groups were made by (empty: shown ungrouped)
    QList<GridColumn> m_columns;
    QVector<Group> m_groups;
    QVector<int> m_top;
    QVector<Row> m_rows;
    QVector<int> m_proxyOfSource;
    QSet<QString> m_collapsed;
    int m_dataRows = 0;
    int m_labelColumn = 0;
    mutable QHash<qint64, QString> m_summaryTexts;  // group * 65536 + column * 2 + in group row
    QHash<qint64, QVariant> m_summaryValues;        // of the last split on a worker (Partition::summaries)

    bool m_background = false;
    bool m_pending = false;
    bool m_jobSumsStale = false;  // cells changed while a split ran: its sums are made again when shown
    quint64 m_job = 0;
    std::shared_ptr<std::atomic<quint64>> m_latestJob = std::make_shared<std::atomic<quint64>>(0);
    QVector<int> m_leafOfTable;  // across a new order of the source: leaf group of each table row

    // Persistent indexes across a layout change: data rows by source index, other rows by group.
    QModelIndexList m_layoutProxy;
    QList<QPersistentModelIndex> m_layoutSource;
    QList<QPair<QString, RowKind>> m_layoutGroup;
};
