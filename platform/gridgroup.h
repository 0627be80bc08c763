#pragma once
// Row grouping between the sort model and a grid view: a flat list of group rows, data rows and
// group footer rows. Groups follow the values of the grouped columns (ascending); the data rows of
// a group keep the order of the source. Every group starts expanded.

#include "gridcolumn.h"
#include "gridmodel.h"

#include <QAbstractProxyModel>
#include <QSet>
#include <QVector>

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

private:
    struct Group {
        int parent = -1;
        int level = 0;
        QVariant value;
        QString key;          // identifies the group across rebuilds
        QList<int> rows;      // source rows, in source order
    };
    struct Row {
        RowKind kind = DataRow;
        int group = -1;       // group of a group/footer row; innermost group of a data row
        int source = -1;
        int ordinal = -1;     // data rows: position among the shown data rows
    };
    struct State {
        QVector<Group> groups;
        QVector<Row> rows;
        QVector<int> proxyOfSource;
        int dataRows = 0;
    };

    void rebuild();
    void relayout();  // rows may move between groups: keep what stays, start over when rows come or go
    void build();
    State takeState();
    void putState(State &&state);
    void captureLayout();
    void restoreLayout();
    int findGroupRow(const QString &key, RowKind kind) const;
    void buildLevel(const QList<int> &rows, int level, int parent, const QString &parentKey, bool shown,
                    const std::vector<std::unique_ptr<GridKeyColumn>> &keys);
    bool groupHasFooter() const;

    QList<int> m_groupColumns;
    QList<GridColumn> m_columns;
    QVector<Group> m_groups;
    QVector<Row> m_rows;
    QVector<int> m_proxyOfSource;
    QSet<QString> m_collapsed;
    int m_dataRows = 0;
    int m_labelColumn = 0;

    // Persistent indexes across a layout change: data rows by source index, other rows by group.
    QModelIndexList m_layoutProxy;
    QList<QPersistentModelIndex> m_layoutSource;
    QList<QPair<QString, RowKind>> m_layoutGroup;
};
