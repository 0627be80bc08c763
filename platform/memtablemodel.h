#pragma once
// QAbstractTableModel over a MemTable: one row per shown row, one column per field.

#include "memtable.h"

#include <QAbstractTableModel>

class MemTableModel : public QAbstractTableModel, private MemTable::Listener {
    Q_OBJECT
public:
    enum Roles {
        RowIdRole = Qt::UserRole + 1,  // MemTable::RowId of the row
        NullRole,                      // true when the cell is NULL
        FieldNameRole,                 // field name (headerData, horizontal)
    };

    explicit MemTableModel(MemTable *table = nullptr, QObject *parent = nullptr);
    ~MemTableModel() override;

    void setTable(MemTable *table);  // the table outlives the model or is unset first
    MemTable *table() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void tableAboutToReset() override;
    void tableReset() override;
    void rowsAboutToBeInserted(int first, int last) override;
    void rowsInserted(int first, int last) override;
    void rowsAboutToBeRemoved(int first, int last) override;
    void rowsRemoved(int first, int last) override;
    void cellsChanged(int row, int firstField, int lastField) override;
    void tableDestroyed() override;

    MemTable *m_table = nullptr;
};
