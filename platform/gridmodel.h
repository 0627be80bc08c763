#pragma once
// Models between a MemTableModel and a grid view:
//   MemTableModel (rows with stable ids) -> GridColumnModel (configured columns, display texts)
//   -> GridSortModel (row order) -> QTableView.

#include "gridcolumn.h"

#include <QAbstractProxyModel>
#include <QSortFilterProxyModel>
#include <QVector>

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

private:
    void resolve();
    QVariant rawValue(const QModelIndex &index) const;

    QList<GridColumn> m_columns;
    QVector<int> m_sourceColumn;
    QList<QPersistentModelIndex> m_layoutSource;
    QModelIndexList m_layoutProxy;
};

class GridSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit GridSortModel(QObject *parent = nullptr);
    void clearSort();  // back to the order of the table

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

// Summary of one column over the rows of a model (values under GridColumnModel::ValueRole).
QVariant computeSummary(const QAbstractItemModel *model, int column, SummaryKind kind,
                        const QList<int> *rows = nullptr);  // rows: nullptr = every row
QString formatSummary(const QVariant &value, SummaryKind kind, const QString &format);
