/*
 * Presents a table to Qt views. Reads go straight to the table on each call, with no copy of the
 * cells kept here, and edits go through the table's setValue(). Changes come back the other way,
 * as listener calls that are turned into the matching model signals. The model's own state is the
 * table pointer alone; while it is null there are no rows or columns.
 */
#include "memtablemodel.h"

namespace {
// Rejects indexes of another model and ones kept past a removal or reset, whose row or column may
// now lie beyond the table.
bool validIndexOf(const QAbstractItemModel *m, const QModelIndex &index)
{
    return index.isValid() && index.model() == m && index.row() < m->rowCount() && index.column() < m->columnCount();
}
}  // namespace

MemTableModel::MemTableModel(MemTable *table, QObject *parent) : QAbstractTableModel(parent)
{
    setTable(table);
}

MemTableModel::~MemTableModel()
{
    if (m_table)
        m_table->removeListener(this);
}

void MemTableModel::setTable(MemTable *table)
{
    // Setting the same table again must neither reset the views nor register the listener twice.
    if (table == m_table)
        return;
    beginResetModel();
    if (m_table)
        m_table->removeListener(this);
    m_table = table;
    if (m_table)
        m_table->addListener(this);
    endResetModel();
}

MemTable *MemTableModel::table() const { return m_table; }

int MemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_table ? 0 : m_table->rowCount();
}

int MemTableModel::columnCount(const QModelIndex &parent) const
{
    // fields can change only while the table is closed, and open/close reset the model
    return parent.isValid() || !m_table || !m_table->isOpen() ? 0 : m_table->fieldCount();
}

QVariant MemTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !validIndexOf(this, index))
        return QVariant();
    const int row = index.row(), col = index.column();
    // A Boolean cell appears as a check box alone, so it gives no display text; EditRole still
    // gives its value.
    const bool boolean = m_table->field(col).kind == FieldKind::Boolean;
    switch (role) {
    case Qt::DisplayRole:
        return boolean ? QVariant() : QVariant(m_table->text(row, col));
    case Qt::EditRole:
        return m_table->value(row, col);
    case Qt::CheckStateRole:
        if (!boolean)
            return QVariant();
        return m_table->toBool(row, col) ? Qt::Checked : Qt::Unchecked;
    case RowIdRole:
        return QVariant::fromValue<qlonglong>(m_table->rowId(row));
    case NullRole:
        return m_table->isNull(row, col);
    default:
        return QVariant();
    }
}

bool MemTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_table || !validIndexOf(this, index))
        return false;
    const FieldDef &f = m_table->field(index.column());
    if (f.readOnly)
        return false;
    if (role == Qt::CheckStateRole) {
        if (f.kind != FieldKind::Boolean)
            return false;
        // The value is a Qt::CheckState number: 2 (Checked) writes true, 0 and 1 (partially
        // checked) write false. dataChanged is not sent here but from cellsChanged().
        return m_table->setValue(index.row(), index.column(), value.toInt() == Qt::Checked);
    }
    if (role != Qt::EditRole)
        return false;
    return m_table->setValue(index.row(), index.column(), value);
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!m_table)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_table->fieldCount())
            return QVariant();
        if (role == Qt::DisplayRole || role == FieldNameRole)
            return m_table->field(section).name;
        return QVariant();
    }
    if (role == Qt::DisplayRole && section >= 0 && section < m_table->rowCount())
        return section + 1;
    return QVariant();
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex &index) const
{
    if (!m_table || !validIndexOf(this, index))
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const FieldDef &f = m_table->field(index.column());
    // The flag is read on each call because setFieldReadOnly() may change it while the table is
    // open.
    if (!f.readOnly)
        fl |= f.kind == FieldKind::Boolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return fl;
}

void MemTableModel::tableAboutToReset() { beginResetModel(); }
void MemTableModel::tableReset() { endResetModel(); }
// Qt needs the begin call while the row count is still the old one and the end call after the
// change, so the table's notifications must come in pairs.
void MemTableModel::rowsAboutToBeInserted(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
void MemTableModel::rowsInserted(int, int) { endInsertRows(); }
void MemTableModel::rowsAboutToBeRemoved(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
void MemTableModel::rowsRemoved(int, int) { endRemoveRows(); }

void MemTableModel::cellsChanged(int row, int firstField, int lastField)
{
    if (row < 0 || row >= rowCount() || firstField < 0 || lastField >= columnCount())
        return;
    emit dataChanged(index(row, firstField), index(row, lastField));
}

void MemTableModel::tableDestroyed()
{
    // Clearing the pointer inside the reset leaves views with an empty model and keeps the
    // destructor from calling removeListener() on a table that is gone.
    beginResetModel();
    m_table = nullptr;
    endResetModel();
}
