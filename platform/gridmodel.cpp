#include "gridmodel.h"

#include "memtablemodel.h"
#include "numbermask.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

bool isNumberVariant(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isIntegerVariant(const QVariant &v)
{
    return isNumberVariant(v) && v.metaType().id() != QMetaType::Double && v.metaType().id() != QMetaType::Float;
}

QString generalNumber(double v)
{
    return formatGeneral(v, 15);
}

// Fixed decimals of a currency column without a display format.
QString fixedNumber(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNumberVariant(a) && isNumberVariant(b))
        return a.toDouble() == b.toDouble();
    if (isNumberVariant(a) || isNumberVariant(b)) {
        bool ok1 = false, ok2 = false;
        const double x = a.toString().toDouble(&ok1), y = b.toString().toDouble(&ok2);
        if (ok1 && ok2)
            return x == y;
    }
    return a.toString() == b.toString();
}

// -1, 0, 1; NULL before everything.
int compareValues(const QVariant &a, const QVariant &b)
{
    const bool na = !a.isValid(), nb = !b.isValid();
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    if (isNumberVariant(a) && isNumberVariant(b)) {
        if (isIntegerVariant(a) && isIntegerVariant(b)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    return QString::localeAwareCompare(a.toString(), b.toString()) < 0 ? -1 : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
GridColumnModel::GridColumnModel(QObject *parent) : QAbstractProxyModel(parent) {}

void GridColumnModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            resolve();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &p, int f, int l) {
                    if (!p.isValid())
                        beginInsertRows({}, f, l);
                });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &p) {
            if (!p.isValid())
                endInsertRows();
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &p, int f, int l) {
                    if (!p.isValid())
                        beginRemoveRows({}, f, l);
                });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &p) {
            if (!p.isValid())
                endRemoveRows();
        });
        // Fields come and go only while a table is closed; start over.
        connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::columnsInserted, this, [this] { resolve(); endResetModel(); });
        connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { resolve(); endResetModel(); });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                    if (!tl.isValid() || !br.isValid() || tl.parent().isValid())
                        return;
                    int first = -1, last = -1;
                    for (int c = 0; c < m_sourceColumn.size(); ++c) {
                        const int s = m_sourceColumn[c];
                        if (s >= tl.column() && s <= br.column()) {
                            if (first < 0)
                                first = c;
                            last = c;
                        }
                    }
                    if (first >= 0)
                        emit dataChanged(index(tl.row(), first), index(br.row(), last), roles);
                });
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation o, int f, int l) {
                    if (o == Qt::Vertical)
                        emit headerDataChanged(o, f, l);
                });
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
            emit layoutAboutToBeChanged();
            m_layoutProxy = persistentIndexList();
            m_layoutSource.clear();
            for (const QModelIndex &p : std::as_const(m_layoutProxy)) {
                QModelIndex s = mapToSource(p);
                if (!s.isValid() && p.isValid())  // unbound column: keep the row
                    s = sourceModel()->index(p.row(), 0);
                m_layoutSource.append(QPersistentModelIndex(s));
            }
        });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
            QModelIndexList to;
            for (int i = 0; i < m_layoutProxy.size(); ++i) {
                const QModelIndex &s = m_layoutSource.at(i);
                to.append(s.isValid() ? index(s.row(), m_layoutProxy.at(i).column()) : QModelIndex());
            }
            changePersistentIndexList(m_layoutProxy, to);
            m_layoutProxy.clear();
            m_layoutSource.clear();
            emit layoutChanged();
        });
    }
    resolve();
    endResetModel();
}

void GridColumnModel::setColumns(const QList<GridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    resolve();
    endResetModel();
}

void GridColumnModel::resolve()
{
    m_sourceColumn.fill(-1, m_columns.size());
    const QAbstractItemModel *src = sourceModel();
    if (!src)
        return;
    const int n = src->columnCount();
    for (int c = 0; c < m_columns.size(); ++c) {
        const QString &f = m_columns[c].fieldName;
        if (f.isEmpty())
            continue;
        for (int s = 0; s < n; ++s) {
            QString name = src->headerData(s, Qt::Horizontal, MemTableModel::FieldNameRole).toString();
            if (name.isEmpty())
                name = src->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
            if (name.compare(f, Qt::CaseInsensitive) == 0) {
                m_sourceColumn[c] = s;
                break;
            }
        }
    }
}

int GridColumnModel::sourceColumn(int column) const
{
    return column >= 0 && column < m_sourceColumn.size() ? m_sourceColumn[column] : -1;
}

QModelIndex GridColumnModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex GridColumnModel::parent(const QModelIndex &) const { return {}; }

QModelIndex GridColumnModel::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

bool GridColumnModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

int GridColumnModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->rowCount();
}

int GridColumnModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QModelIndex GridColumnModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    const int s = sourceColumn(proxyIndex.column());
    if (s < 0)
        return {};
    return sourceModel()->index(proxyIndex.row(), s);
}

QModelIndex GridColumnModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    const int c = int(m_sourceColumn.indexOf(sourceIndex.column()));
    if (c < 0)
        return {};
    return index(sourceIndex.row(), c);
}

QVariant GridColumnModel::rawValue(const QModelIndex &index) const
{
    const QModelIndex s = mapToSource(index);
    if (!s.isValid())
        return {};
    const QVariant isNull = s.data(MemTableModel::NullRole);
    if (isNull.isValid() && isNull.toBool())
        return {};
    QVariant v = s.data(Qt::EditRole);
    if (!v.isValid())
        v = s.data(Qt::DisplayRole);
    return v;
}

QString GridColumnModel::displayText(int column, const QVariant &value) const
{
    if (!value.isValid() || column < 0 || column >= m_columns.size())
        return {};
    const GridColumn &col = m_columns[column];
    switch (col.editor) {
    case GridEditorKind::CheckBox:
    case GridEditorKind::Image:
        return {};
    case GridEditorKind::ImageComboBox:
        for (const GridImageComboItem &item : col.imageItems)
            if (sameValue(item.value, value))
                return item.description;
        return {};
    case GridEditorKind::Blob:
        if (value.metaType().id() == QMetaType::QByteArray)
            return value.toByteArray().isEmpty() ? QString() : QStringLiteral("(BLOB)");
        break;
    default:
        break;
    }
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return value.toByteArray().isEmpty() ? QString() : QStringLiteral("(BLOB)");
    default:
        break;
    }
    if (isNumberVariant(value)) {
        const double d = value.toDouble();
        if (!col.displayFormat.isEmpty())
            return formatMask(col.displayFormat, d);
        if (col.editor == GridEditorKind::Currency && col.decimals >= 0)
            return fixedNumber(d, col.decimals);
        if (isIntegerVariant(value))
            return QString::number(value.toLongLong());
        return generalNumber(d);
    }
    return value.toString();
}

QVariant GridColumnModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const GridColumn &col = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.column(), rawValue(index));
    case Qt::EditRole:
    case ValueRole:
        return rawValue(index);
    case Qt::CheckStateRole:
        if (col.editor != GridEditorKind::CheckBox)
            return {};
        return rawValue(index).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole: {
        if (col.editor == GridEditorKind::CheckBox || col.editor == GridEditorKind::Image)
            return int(Qt::AlignCenter);
        const QVariant v = rawValue(index);
        if (col.editor != GridEditorKind::ImageComboBox && isNumberVariant(v))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case Qt::ToolTipRole:
    case Qt::DecorationRole:
    case Qt::FontRole:
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
        return {};
    default: {
        const QModelIndex s = mapToSource(index);
        return s.isValid() ? s.data(role) : QVariant();
    }
    }
}

bool GridColumnModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const QModelIndex s = mapToSource(index);
    if (!s.isValid())
        return false;
    if (role == Qt::CheckStateRole) {
        if (m_columns[index.column()].editor != GridEditorKind::CheckBox)
            return false;
        return sourceModel()->setData(s, value.toInt() == Qt::Checked, Qt::EditRole);
    }
    if (role != Qt::EditRole)
        return false;
    return sourceModel()->setData(s, value, Qt::EditRole);
}

Qt::ItemFlags GridColumnModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const QModelIndex s = mapToSource(index);
    if (!s.isValid())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    Qt::ItemFlags f = sourceModel()->flags(s);
    const GridColumn &col = m_columns[index.column()];
    const bool editable = (f & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) && !col.readOnly;
    f &= ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    switch (col.editor) {
    case GridEditorKind::CheckBox:
        if (editable)
            f |= Qt::ItemIsUserCheckable;
        break;
    case GridEditorKind::Image:
    case GridEditorKind::ProgressBar:
    case GridEditorKind::None:
        break;
    default:
        if (editable)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant GridColumnModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return section + 1;
        return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
    }
    if (section < 0 || section >= m_columns.size())
        return {};
    const GridColumn &col = m_columns[section];
    switch (role) {
    case Qt::DisplayRole:
        return col.caption;
    case Qt::TextAlignmentRole:
        return int(col.headerAlignment);
    case MemTableModel::FieldNameRole:
        return col.fieldName;
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
GridSortModel::GridSortModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(GridColumnModel::ValueRole);
}

void GridSortModel::clearSort()
{
    sort(-1, Qt::AscendingOrder);
}

bool GridSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int c = compareValues(left.data(sortRole()), right.data(sortRole()));
    if (c != 0)
        return c < 0;
    return left.row() < right.row();  // equal keys keep the table's order
}

// ---------------------------------------------------------------------------------------------
QVariant computeSummary(const QAbstractItemModel *model, int column, SummaryKind kind, const QList<int> *rows)
{
    if (!model || kind == SummaryKind::None)
        return {};
    const int n = rows ? int(rows->size()) : model->rowCount();
    if (kind == SummaryKind::Count)
        return qint64(n);
    double sum = 0;
    int count = 0;
    QVariant best;
    for (int i = 0; i < n; ++i) {
        const int r = rows ? rows->at(i) : i;
        const QVariant v = model->index(r, column).data(GridColumnModel::ValueRole);
        if (!v.isValid())
            continue;
        switch (kind) {
        case SummaryKind::Sum:
        case SummaryKind::Average: {
            bool ok = false;
            const double d = isNumberVariant(v) ? v.toDouble() : v.toString().toDouble(&ok);
            if (isNumberVariant(v) || ok) {
                sum += d;
                ++count;
            }
            break;
        }
        case SummaryKind::Min:
            if (!best.isValid() || compareValues(v, best) < 0)
                best = v;
            break;
        case SummaryKind::Max:
            if (!best.isValid() || compareValues(v, best) > 0)
                best = v;
            break;
        default:
            break;
        }
    }
    if (kind == SummaryKind::Sum)
        return sum;
    if (kind == SummaryKind::Average)
        return count ? QVariant(sum / count) : QVariant();
    return best;
}

QString formatSummary(const QVariant &value, SummaryKind kind, const QString &format)
{
    if (kind == SummaryKind::None)
        return {};
    if (!value.isValid())
        return {};
    if (isNumberVariant(value)) {
        if (!format.isEmpty())
            return formatMask(format, value.toDouble());
        if (kind == SummaryKind::Count || isIntegerVariant(value))
            return QString::number(value.toLongLong());
        return generalNumber(value.toDouble());
    }
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value.toString();
}
