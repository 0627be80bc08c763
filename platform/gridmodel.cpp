/*
 * The code carries table data to a grid view through stacked proxy models: one binds grid columns
 * to source fields and turns values into text, the next orders and filters the rows. Sort keys and
 * sums are read straight from the MemTable when the chain of models ends in one, otherwise as
 * variants through the model. A large sort copies its keys on the main thread in slices and orders
 * them on a worker, and a job number decides whether the result may still land. The sort model
 * keeps m_order (shown row to table row) and its inverse m_pos, so whatever changes one must
 * refill the other before views hear that the change is done.
 */
#include "gridmodel.h"

#include "memtablemodel.h"
#include "numbermask.h"
#include "worker.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QtEndian>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <cstring>

namespace {

// Bool is not in the list: alignment() keeps a Bool left like text, and the general loop of
// computeSummary() leaves it out of sums, because its text does not parse as a number.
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

// Matches a cell with the value of a combo item, where the two may hold different types. Two
// numbers compare as doubles, so an integer 1 equals a double 1.0.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNumberVariant(a) && isNumberVariant(b))
        return a.toDouble() == b.toDouble();
    // One side is a number and the other is not: text that parses counts as its number, so "1.0"
    // matches 1. When either text does not parse, the plain texts decide below.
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
        // Integers compare as 64-bit numbers, because a double holds integers exactly only up to
        // 2^53: 9007199254740993 and 9007199254740992 would come out equal as doubles.
        if (isIntegerVariant(a) && isIntegerVariant(b)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // QVariant's own order comes first, so two dates compare as dates and not by their text. The
    // localized text order decides only for a pair the variants themselves cannot order.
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

// Rows pass through one to one, so row signals of the source are repeated with the same numbers;
// only columns need translating. Each begin call made for an "about to" signal is closed by the
// handler of the signal that follows it, so the two handlers of a pair must keep the same
// condition.
void GridColumnModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            // The bindings are found again before the reset ends, because views read cells as soon
            // as endResetModel() runs and would otherwise go through the old field positions.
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
                    // The changed source columns become one span from the first to the last grid
                    // column that shows any of them. With m_sourceColumn {2, 5, 2} and a change in
                    // source column 2 the span is 0..2, so column 1 is announced too although it
                    // did not change. When no grid column shows a changed field, nothing is
                    // emitted.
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
            // The source's own persistent indexes carry the rows through the change: they are
            // taken while the old order still holds and read back once the new one is in place.
            for (const QModelIndex &p : std::as_const(m_layoutProxy)) {
                QModelIndex s = mapToSource(p);
                // A column without a field has no source cell, so cell 0 of the same source row
                // stands in to follow the row. The grid column is not lost, since it is taken from
                // m_layoutProxy when the indexes are rebuilt.
                if (!s.isValid() && p.isValid())  // unbound column: keep the row
                    s = sourceModel()->index(p.row(), 0);
                m_layoutSource.append(QPersistentModelIndex(s));
            }
        });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
            QModelIndexList to;
            for (int i = 0; i < m_layoutProxy.size(); ++i) {
                // An entry that is invalid by now belongs to a row that is gone, and it turns the
                // matching persistent index invalid as well.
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

// Fills m_sourceColumn with the source column of each grid column, or -1 for a column with no
// field name or no match. It has to run again whenever the grid columns, the source or the
// source's columns change. Names compare without regard to case, and the first match wins.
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
            // A source that does not answer FieldNameRole can still be bound through its header
            // captions.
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

// An unbound column has no source cell and gives an invalid index, so callers must test the
// result: rawValue() then reads as NULL and setData() refuses.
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
    // When several grid columns show the same field, the first of them stands for it. A field
    // shown nowhere gives an invalid index.
    const int c = int(m_sourceColumn.indexOf(sourceIndex.column()));
    if (c < 0)
        return {};
    return index(sourceIndex.row(), c);
}

// NULL comes out as an invalid QVariant, the form the display, sort and summary code tests for.
// The null flag is asked first, so a source that returns a default value such as 0 for a NULL cell
// does not show it as data. A source without that role gives an invalid answer and its value is
// taken as it is.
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
    // The editor kind decides before the value type does: check boxes and images have no text, and
    // a combo shows the description of the matching item, or nothing when no item matches.
    switch (col.editor) {
    case GridEditorKind::CheckBox:
    case GridEditorKind::Image:
        return {};
    case GridEditorKind::ImageComboBox:
        for (const GridImageComboItem &item : col.imageItems)
            if (sameValue(item.value, value))
                return item.description;
        return {};
    // A blob column holding something other than a byte array falls through to the formatting by
    // type below.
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
        // For numbers the first rule that applies wins: the display format, then the fixed
        // decimals of a currency column, then plain integers with all their digits, then the
        // general form. A currency column with negative decimals skips the second rule.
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

Qt::Alignment GridColumnModel::alignment(int column, const QVariant &value) const
{
    if (column < 0 || column >= m_columns.size())
        return Qt::AlignLeft | Qt::AlignVCenter;
    const GridEditorKind editor = m_columns[column].editor;
    if (editor == GridEditorKind::CheckBox || editor == GridEditorKind::Image)
        return Qt::AlignCenter;
    // Combo columns stay left even over numbers, because they show an item's description and not
    // the number itself.
    if (editor != GridEditorKind::ImageComboBox && isNumberVariant(value))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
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
        // NULL converts to false, so it shows as an unchecked box.
        return rawValue(index).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (col.editor == GridEditorKind::CheckBox || col.editor == GridEditorKind::Image)
            return int(Qt::AlignCenter);  // without reading the value
        return int(alignment(index.column(), rawValue(index)));
    case Qt::ToolTipRole:
    case Qt::DecorationRole:
    case Qt::FontRole:
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
        return {};
    default: {
        // Roles the grid does not handle itself go to the source cell, which is how callers reach
        // NullRole and similar roles through this model; an unbound column answers them with
        // nothing.
        const QModelIndex s = mapToSource(index);
        return s.isValid() ? s.data(role) : QVariant();
    }
    }
}

// Writes go through only where flags() allows them, so a read-only column or an image cell refuses
// even when the source would accept the value. A tick arrives as a check state and is stored as a
// Bool under EditRole.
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
    // The source may offer a cell as editable or as checkable, and either counts as writable. Both
    // flags are then cleared and one is put back to suit the editor, so a check box column over a
    // merely editable field can still be ticked, and it opens no text editor.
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
    // Row numbers shown start at 1; other vertical roles go to the source under the same section,
    // as the rows are the same.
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
namespace {

// UTF-16 code unit order of UTF-8 texts: the bytes compare as they are, except the lead bytes of
// U+E000..U+FFFF (EE, EF), which sort after those of the planes above the BMP (F0..F4); bytes that
// are no UTF-8 keep a place of their own.
inline unsigned utf16ByteRank(unsigned char c)
{
    // UTF-16 writes U+10000 as a surrogate starting at D800, below E000, while in UTF-8 its lead
    // byte F0 is above the EE of U+E000. The ranks turn that round: F0..F4 become EE..F2, and EE
    // and EF become F3 and F4. Bytes from F5 on move up by 7, which passes 0xFF from F9 on.
    return c >= 0xF5 ? c + 7u : (c >= 0xF0 ? c - 2u : (c >= 0xEE ? c + 5u : c));
}

int compareUtf8AsUtf16(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char *pa = a.data(), *pb = b.data();
    qsizetype i = 0;
    // the first byte that differs, eight at a time
    for (; i + 8 <= n; i += 8) {
        // memcpy reads the eight bytes whatever their alignment.
        quint64 x, y;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        if (x != y) {
            // In big-endian form the first byte of the text is the highest one, so the leading
            // zero bits of the XOR, divided by 8, give the place of the first difference: 24 to 31
            // zero bits mean that bytes 0 to 2 agree and byte 3 differs.
            i += qsizetype(qCountLeadingZeroBits(qFromBigEndian(x) ^ qFromBigEndian(y)) / 8);
            break;
        }
    }
    while (i < n && pa[i] == pb[i])
        ++i;
    // One text is a prefix of the other, so the shorter goes first; equal lengths mean equal
    // texts.
    if (i == n)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    const unsigned ra = utf16ByteRank(static_cast<unsigned char>(pa[i]));
    const unsigned rb = utf16ByteRank(static_cast<unsigned char>(pb[i]));
    return ra < rb ? -1 : 1;
}

enum class KeyKind : quint8 { Int, Double, Bytes, Text, Variant };

// Only the member that belongs to the column's kind is filled. bytes owns nothing: it points into
// the table's store, the edit bytes or the arena, and is valid only as long as the one it points
// into stays unchanged.
struct Key {
    bool null = true;
    qint64 i = 0;  // texts: their first eight bytes in the order of compareUtf8AsUtf16
    double d = 0;
    QByteArrayView bytes;
};

// The first eight bytes of a text as a number that orders as the texts do (ties compare in full).
qint64 textPrefix(QByteArrayView b)
{
    quint64 v = 0;
    // A text shorter than eight bytes is filled up with zeros, and ranks above 0xFF are cut to
    // 0xFF so that none spills into its neighbour. Both can make different texts share a prefix,
    // which is why equal prefixes decide nothing and the full bytes are compared.
    for (qsizetype k = 0; k < 8; ++k)
        v = v << 8 | (k < b.size() ? std::min(utf16ByteRank(static_cast<unsigned char>(b[k])), 0xFFu) : 0u);
    // Flipping the top bit maps the smallest unsigned number to the smallest signed one, so
    // comparing as signed keeps the unsigned order.
    return qint64(v ^ (quint64(1) << 63));  // unsigned order in a signed number
}

} // namespace

// Reads the keys of one column, from the cache or on demand. Rows are those of the model given to
// the constructor; tableRow() turns them into table rows when that model is a sort model. After a
// detach the model and table pointers are null and the copied keys are all that is left.
struct GridKeyColumn::Impl {
    const GridSortModel *sortModel = nullptr;
    const QAbstractItemModel *valueModel = nullptr;  // the model rows are read from (fallback)
    int column = -1;
    const MemTable *table = nullptr;
    int field = -1;
    KeyKind kind = KeyKind::Variant;
    std::vector<Key> keys;  // by row, when cached
    std::vector<char> haveKey;
    bool allCached = false;  // every row 0..keys.size()-1 has its key
    std::vector<QVariant> values;  // fallback keys, by row, when cached
    QByteArray arena;  // the texts of a detached column
    mutable bool editKeyMade = false;
    mutable Key editKey;  // the row in the edit buffer, made once
    mutable QByteArray editBytes;

    int tableRow(int row) const
    {
        return sortModel ? sortModel->sourceRow(row) : row;
    }

    // The fallback for sources that are not a memory table: it reads the cached value if the row
    // has one, else the model, and returns an invalid value when a detached column is asked for a
    // row it did not copy.
    QVariant variant(int row) const
    {
        if (row >= 0 && size_t(row) < values.size() && haveKey[size_t(row)])
            return values[size_t(row)];
        return valueModel ? valueModel->index(row, column).data(GridColumnModel::ValueRole) : QVariant();
    }

    // Turns a value of the edit buffer into the same form make() reads from the stored cells,
    // because the two are compared with each other. Text and blob bytes are kept in editBytes,
    // which the returned key points into.
    Key fromBuffer(const QVariant &v) const
    {
        Key k;
        if (!v.isValid())
            return k;
        k.null = false;
        switch (kind) {
        case KeyKind::Int:
            switch (v.metaType().id()) {
            case QMetaType::QDate: k.i = v.toDate().toJulianDay(); break;
            case QMetaType::QTime: k.i = v.toTime().msecsSinceStartOfDay(); break;
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                // A date and time becomes one count of milliseconds: the day number times 86400000
                // plus the time of day. 01:00 therefore lies 3600000 above midnight of the same
                // day.
                k.i = dt.date().toJulianDay() * 86400000 + dt.time().msecsSinceStartOfDay();
                break;
            }
            case QMetaType::Bool: k.i = v.toBool() ? 1 : 0; break;
            default: k.i = v.toLongLong();
            }
            break;
        case KeyKind::Double: k.d = v.toDouble(); break;
        case KeyKind::Text: editBytes = v.toString().toUtf8(); k.bytes = editBytes; k.i = textPrefix(k.bytes); break;
        default: editBytes = v.toByteArray(); k.bytes = editBytes; break;
        }
        return k;
    }

    // Reads one key from the table. The key is NULL for a row outside the view, for an unbound
    // column and for the Variant kind, which has no typed key.
    Key make(int row) const
    {
        Key k;
        if (kind == KeyKind::Variant || !table || field < 0)
            return k;
        const int r = tableRow(row);
        if (r < 0)
            return k;
        const MemTable::State st = table->state();
        // The row being edited or inserted is read from the edit buffer, so it sorts by what the
        // user has entered. The key is kept after the first read, so a key column object must not
        // be reused once the buffer has changed.
        if ((st == MemTable::State::Insert || st == MemTable::State::Edit) && r == table->currentRow()) {
            if (!editKeyMade) {
                editKey = fromBuffer(table->value(r, field));
                editKeyMade = true;
            }
            return editKey;
        }
        const MemTable::RowId id = table->rowId(r);
        if (table->slotIsNull(id, field))
            return k;
        k.null = false;
        switch (kind) {
        case KeyKind::Int:
            k.i = table->field(field).kind == FieldKind::Boolean ? qint64(table->slotBool(id, field))
                                                                  : table->slotInt(id, field);
            break;
        case KeyKind::Double: k.d = table->slotDouble(id, field); break;
        default:
            k.bytes = table->slotBytes(id, field);
            if (kind == KeyKind::Text)
                k.i = textPrefix(k.bytes);
            break;
        }
        return k;
    }

    // NULL sorts first and equals NULL. For texts the eight-byte prefix settles the order whenever
    // it differs, and the bytes themselves are visited only on a tie. The Variant kind does not
    // get here from compare(), which handles it beforehand.
    int compareKeys(const Key &a, const Key &b) const
    {
        if (a.null || b.null)
            return a.null == b.null ? 0 : (a.null ? -1 : 1);
        switch (kind) {
        case KeyKind::Int: return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        case KeyKind::Double: return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
        case KeyKind::Text:
            if (a.i != b.i)
                return a.i < b.i ? -1 : 1;
            return compareUtf8AsUtf16(a.bytes, b.bytes);
        case KeyKind::Bytes: {
            const int c = a.bytes.compare(b.bytes);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case KeyKind::Variant: return 0;
        }
        return 0;
    }
};

// Looks through the given model for a memory table: an optional sort model, then a column model,
// then the table model. If a link is missing, the kind stays Variant and values come through the
// model. The sort model's row order matters later, as rows passed in are rows of the outermost
// model.
GridKeyColumn::GridKeyColumn(const QAbstractItemModel *model, int column) : d(std::make_unique<Impl>())
{
    d->column = column;
    d->valueModel = model;
    d->sortModel = qobject_cast<const GridSortModel *>(model);
    const auto *columns = qobject_cast<const GridColumnModel *>(d->sortModel ? d->sortModel->sourceModel() : model);
    const auto *source = columns ? qobject_cast<const MemTableModel *>(columns->sourceModel()) : nullptr;
    if (!source || !source->table())
        return;
    d->table = source->table();
    d->field = columns->sourceColumn(column);
    if (d->field < 0 || d->field >= d->table->fieldCount()) {
        // Int with field -1 makes make() return NULL for each row, so sorting by such a column
        // leaves the rows in row order, and the column can still be copied for a worker.
        d->kind = KeyKind::Int;  // an unbound column: every value NULL
        d->field = -1;
        return;
    }
    const FieldKind k = d->table->field(d->field).kind;
    if (k == FieldKind::Float || k == FieldKind::Currency)
        d->kind = KeyKind::Double;
    else if (isTextKind(k))
        d->kind = KeyKind::Text;
    else if (k == FieldKind::Blob)
        d->kind = KeyKind::Bytes;
    else
        d->kind = KeyKind::Int;  // integers, Boolean, dates and times
}

GridKeyColumn::~GridKeyColumn() = default;

// Reads the keys of the listed rows ahead of many comparisons. The arrays are indexed by row and
// reach up to the largest one listed; rows {2, 5} make six places of which two are marked, and the
// others are still read on demand.
void GridKeyColumn::cache(const QVector<int> &rows)
{
    int top = -1;
    for (int r : rows)
        top = std::max(top, r);
    d->haveKey.assign(size_t(top + 1), 0);
    if (d->kind == KeyKind::Variant) {
        d->values.assign(size_t(top + 1), QVariant());
        for (int r : rows)
            d->values[size_t(r)] = d->variant(r);
    } else {
        d->keys.assign(size_t(top + 1), Key());
        for (int r : rows)
            d->keys[size_t(r)] = d->make(r);
    }
    // Rows are marked only after all values are in: variant() trusts haveKey, so a mark set
    // earlier would make it return the empty place instead of reading the model.
    for (int r : rows)
        d->haveKey[size_t(r)] = 1;
    d->allCached = std::find(d->haveKey.begin(), d->haveKey.end(), 0) == d->haveKey.end();
}

// Taking keys in slices goes through make(), which has no key for the Variant kind; a caller must
// check here before it uses detachRows().
bool GridKeyColumn::canDetach() const
{
    return d->kind != KeyKind::Variant;
}

void GridKeyColumn::detach(int rowCount)
{
    // Variant values can come only through the model, so they are all cached in one go before the
    // pointers to it are dropped.
    if (d->kind == KeyKind::Variant) {
        QVector<int> all(static_cast<qsizetype>(qMax(0, rowCount)), 0);
        std::iota(all.begin(), all.end(), 0);
        cache(all);
        d->allCached = true;
        d->table = nullptr;
        d->valueModel = nullptr;
        d->sortModel = nullptr;
        d->editBytes.clear();
        return;
    }
    detachRows(0, rowCount);
    finishDetach();
}

// Slices must follow each other from 0 without gaps, since keys are appended and their position is
// the row number. A slice that starts at 0 begins a new copy.
void GridKeyColumn::detachRows(int from, int to)
{
    if (from == 0) {
        d->keys.clear();
        d->keys.reserve(size_t(qMax(0, to)));
    }
    for (int r = from; r < to; ++r)
        d->keys.push_back(d->make(r));
}

void GridKeyColumn::finishDetach()
{
    d->haveKey.assign(d->keys.size(), 1);
    d->allCached = true;
    if (d->kind == KeyKind::Text || d->kind == KeyKind::Bytes) {
        // Adding up the sizes first lets the arena be allocated once. If it grew while being
        // filled, its bytes could move and the views already set would point to freed memory.
        qsizetype total = 0;
        for (const Key &k : d->keys)
            total += k.null ? 0 : k.bytes.size();
        d->arena.resize(total);
        char *at = d->arena.data();
        for (Key &k : d->keys) {
            if (k.null || k.bytes.isEmpty())
                continue;
            std::memcpy(at, k.bytes.data(), size_t(k.bytes.size()));
            k.bytes = QByteArrayView(at, k.bytes.size());
            at += k.bytes.size();
        }
    }
    // From here on nothing leads back to the table or the models, so a worker reads only the keys
    // and the arena.
    d->table = nullptr;
    d->valueModel = nullptr;
    d->sortModel = nullptr;
    d->editBytes.clear();
}

// Gives equal values equal texts, with a first letter that keeps the cases apart: NULL is "n", an
// empty text is "v" and the text "n" is "vn".
QString GridKeyColumn::keyText(int row) const
{
    if (d->kind == KeyKind::Variant) {
        const QVariant v = d->variant(row);
        return v.isValid() ? QStringLiteral("v") + v.toString() : QStringLiteral("n");
    }
    const bool cached = row >= 0 && size_t(row) < d->haveKey.size() && d->haveKey[size_t(row)];
    const Key k = cached ? d->keys[size_t(row)] : d->make(row);
    if (k.null)
        return QStringLiteral("n");
    switch (d->kind) {
    case KeyKind::Int: return QStringLiteral("v") + QString::number(k.i);
    // Negative zero compares equal to zero but prints as "-0", so it is replaced by 0 to get the
    // same text. 17 digits are enough to tell any two different doubles apart.
    case KeyKind::Double: return QStringLiteral("v") + QString::number(k.d == 0 ? 0.0 : k.d, 'g', 17);
    case KeyKind::Text: return QStringLiteral("v") + QString::fromUtf8(k.bytes);
    default: return QStringLiteral("b") + QString::fromLatin1(k.bytes.toByteArray().toHex());
    }
}

// Negative when rowA goes first, 0 on equal keys. When every row has its key, the per-row marks
// need not be looked at; otherwise a missing key is made for this one comparison and not kept.
int GridKeyColumn::compare(int rowA, int rowB) const
{
    if (d->kind == KeyKind::Variant)
        return compareValues(d->variant(rowA), d->variant(rowB));
    if (d->allCached && rowA >= 0 && rowB >= 0 && size_t(rowA) < d->keys.size() && size_t(rowB) < d->keys.size())
        return d->compareKeys(d->keys[size_t(rowA)], d->keys[size_t(rowB)]);
    const auto cached = [this](int r) { return r >= 0 && size_t(r) < d->haveKey.size() && d->haveKey[size_t(r)]; };
    if (cached(rowA) && cached(rowB))
        return d->compareKeys(d->keys[size_t(rowA)], d->keys[size_t(rowB)]);
    const Key a = cached(rowA) ? d->keys[size_t(rowA)] : d->make(rowA);
    const Key b = cached(rowB) ? d->keys[size_t(rowB)] : d->make(rowB);
    return d->compareKeys(a, b);
}

namespace {

// utf16ByteRank as a one-to-one byte map (the same order), so eight bytes make an exact number.
inline quint64 rankByte(unsigned char c)
{
    // Bytes from F5 on keep their value, while F0..F4 take EE..F2 and EE and EF take F3 and F4, so
    // no two bytes share a rank. Equal chunks therefore mean equal bytes, which the clamped ranks
    // of textPrefix() cannot promise.
    return c >= 0xF5 ? c : utf16ByteRank(c);
}

struct TextItem {
    quint64 chunk;
    int row;
    QByteArrayView bytes;
};

// The eight bytes from depth on as a number in text order; bytes past the end count as 0.
quint64 textChunk(QByteArrayView b, qsizetype depth)
{
    quint64 v = 0;
    const qsizetype n = b.size() - depth;
    const auto *p = reinterpret_cast<const unsigned char *>(b.data()) + depth;
    if (n >= 8) {
        // The test finds a byte of EE or more without a loop. The low seven bits plus 12 (hex)
        // reach the top bit from 6E on: 6E + 12 = 80, but 6D + 12 = 7F. Only bytes whose own top
        // bit is set count, and no sum carries into the next byte, since 7F + 12 is 91.
        std::memcpy(&v, p, 8);
        // no byte from EE up (the only ones that rank apart from their value): take them as they are
        if ((((v & 0x7F7F7F7F7F7F7F7Full) + 0x1212121212121212ull) & v & 0x8080808080808080ull) == 0)
            return qFromBigEndian(v);
        v = 0;
    }
    for (qsizetype k = 0; k < 8; ++k)
        v = v << 8 | (k < n ? rankByte(p[k]) : 0u);
    return v;
}

// Orders items (in row order) that agree on their first depth bytes: by the next eight bytes,
// then the runs that agree on those by the bytes after. A text that ends inside a run is a
// prefix of the longer ones there and goes first.
void sortTexts(TextItem *begin, TextItem *end, qsizetype depth)
{
    // ended takes depth by reference, so it follows the loop as depth grows; a copy would go on
    // testing against the first depth.
    const auto ended = [&depth](const TextItem &t) { return t.bytes.size() <= depth + 8; };
    const auto shorter = [](const TextItem &a, const TextItem &b) { return a.bytes.size() < b.bytes.size(); };
    while (end - begin > 1) {
        bool same = true;
        for (TextItem *i = begin; i != end; ++i) {
            i->chunk = textChunk(i->bytes, depth);
            same = same && i->chunk == begin->chunk;
        }
        if (same) {  // no need to sort on these bytes
            // All items agree on these eight bytes, so only the length can separate those that end
            // here. Given "abcdefgh" and "abcdefghij" at depth 0, the first ends and goes in
            // front; the second stays for the pass at depth 8. The stable steps keep equal texts
            // in row order.
            if (std::any_of(begin, end, ended)) {
                TextItem *longer = std::stable_partition(begin, end, ended);
                std::stable_sort(begin, longer, shorter);
                begin = longer;
            }
            depth += 8;
            continue;
        }
        // The row breaks ties, so every run of equal chunks comes out in row order, as the
        // recursive call below expects of its input.
        std::sort(begin, end, [](const TextItem &a, const TextItem &b) {
            return a.chunk != b.chunk ? a.chunk < b.chunk : a.row < b.row;
        });
        for (TextItem *run = begin; run != end;) {
            TextItem *next = run + 1;
            while (next != end && next->chunk == run->chunk)
                ++next;
            if (next - run > 1) {
                TextItem *longer = run;
                if (std::any_of(run, next, ended)) {
                    longer = std::stable_partition(run, next, ended);
                    std::stable_sort(run, longer, shorter);
                }
                sortTexts(longer, next, depth + 8);
            }
            run = next;
        }
        return;
    }
}

// Items in row order by their chunk as a number, when the numbers span a small range (stable,
// so ties keep row order); false when the range is too wide.
bool countingSort(std::vector<TextItem> &items)
{
    if (items.size() < 64)
        return false;
    quint64 lo = items.front().chunk, hi = lo;
    for (const TextItem &t : items) {
        lo = std::min(lo, t.chunk);
        hi = std::max(hi, t.chunk);
    }
    // The table of counts may take at most about four places per item; beyond that an ordinary
    // sort is the better choice. hi is never below lo, so the unsigned difference cannot wrap.
    if (hi - lo >= 4 * quint64(items.size()))
        return false;
    std::vector<int> start(size_t(hi - lo) + 2, 0);
    // Counts go one place up, so after the running sum start[k] is the number of items below lo +
    // k, which is the first slot for that chunk. For chunks 5, 3, 5 the counts 0, 1, 0, 2 become
    // 0, 1, 1, 3: the 3 lands in slot 0 and the two 5s in slots 1 and 2.
    for (const TextItem &t : items)
        ++start[size_t(t.chunk - lo) + 1];
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    thread_local std::vector<TextItem> out;  // swapped with items: two buffers that stay warm
    out.resize(items.size());
    for (const TextItem &t : items)
        out[size_t(start[size_t(t.chunk - lo)]++)] = t;
    items.swap(out);
    // After the swap out holds the old items buffer; past a million entries it is given back
    // instead of staying with the thread.
    if (out.capacity() > (size_t(1) << 20))
        std::vector<TextItem>().swap(out);
    return true;
}

// Items in row order when many share a text: the distinct texts are sorted once and the rows
// follow their rank. False (items untouched) when most texts differ.
bool sortFewTexts(std::vector<TextItem> &items)
{
    if (items.size() < 256)
        return false;
    QHash<QByteArrayView, int> ids;
    std::vector<TextItem> distinct;
    // Each text gets a number in the order it is first seen, held in chunk for now. If the
    // function gives up, these numbers stay in chunk, which does no harm as sortTexts() computes
    // the chunks anew.
    for (size_t i = 0; i < items.size(); ++i) {
        auto it = ids.constFind(items[i].bytes);
        if (it == ids.cend()) {
            it = ids.insert(items[i].bytes, int(distinct.size()));
            distinct.push_back({0, int(distinct.size()), items[i].bytes});
        }
        items[i].chunk = quint64(it.value());
        // The share of distinct texts is judged after 1024 rows and again at the end. 600 distinct
        // texts in the first 1024 give up early, as 1200 is more than 1024.
        if ((i == 1023 || i + 1 == items.size()) && distinct.size() * 2 > i + 1)
            return false;
    }
    sortTexts(distinct.data(), distinct.data() + distinct.size(), 0);
    std::vector<quint64> rank(distinct.size());
    // row in distinct holds the number given above, so rank translates that number into the text's
    // place in the sorted list.
    for (size_t k = 0; k < distinct.size(); ++k)
        rank[size_t(distinct[k].row)] = k;
    for (TextItem &t : items)
        t.chunk = rank[size_t(t.chunk)];
    // This cannot fail here: the ranks stay below half the number of items, well inside the range
    // countingSort() accepts, and there are at least 256 items.
    return countingSort(items);
}

} // namespace

// Sorts rows ascending by key with ties in row order, whatever order they come in. tied, when
// given, says for each position whether its key equals the one before it: keys NULL, NULL, 5, 5, 7
// give false, true, false, true, false. A caller can cut groups from it without comparing again.
void GridKeyColumn::sortRows(QVector<int> &rows, QList<bool> *tied) const
{
    if (d->kind == KeyKind::Variant || d->kind == KeyKind::Bytes) {
        std::sort(rows.begin(), rows.end(), [this](int a, int b) {
            const int c = compare(a, b);
            return c != 0 ? c < 0 : a < b;
        });
        if (tied) {
            tied->resize(rows.size());
            for (qsizetype i = 0; i < rows.size(); ++i)
                (*tied)[i] = i > 0 && compare(rows[i - 1], rows[i]) == 0;
        }
        return;
    }
    // Keys go into one flat array with their rows (kept per thread: large fresh arrays fault in
    // page by page); NULL first in row order, then the values.
    thread_local std::vector<TextItem> items;
    // Counting and text sorting keep ties in the order they find them, so the items must start in
    // row order.
    std::sort(rows.begin(), rows.end());
    items.clear();
    items.reserve(size_t(rows.size()));
    qsizetype nulls = 0;
    for (int r : std::as_const(rows)) {
        const bool cached = r >= 0 && size_t(r) < d->haveKey.size() && d->haveKey[size_t(r)];
        const Key k = cached ? d->keys[size_t(r)] : d->make(r);
        if (k.null) {
            // NULL rows are gathered at the front of the same list. The place written never passes
            // the place being read, so no row is overwritten before it is seen.
            rows[nulls++] = r;
            continue;
        }
        TextItem t{0, r, k.bytes};
        if (d->kind == KeyKind::Int)
            t.chunk = quint64(k.i) ^ (quint64(1) << 63);  // signed order as unsigned
        else if (d->kind == KeyKind::Double)
            std::memcpy(&t.chunk, &k.d, sizeof k.d);
        items.push_back(t);
    }
    switch (d->kind) {
    case KeyKind::Int:
        if (!countingSort(items))
            std::sort(items.begin(), items.end(), [](const TextItem &a, const TextItem &b) {
                return a.chunk != b.chunk ? a.chunk < b.chunk : a.row < b.row;
            });
        break;
    case KeyKind::Double:
        std::sort(items.begin(), items.end(), [](const TextItem &a, const TextItem &b) {
            double x, y;
            std::memcpy(&x, &a.chunk, sizeof x);
            std::memcpy(&y, &b.chunk, sizeof y);
            // Equality is tested as "neither is less", so 0.0 and -0.0 tie and fall back to row
            // order although their bits differ.
            return x < y || (!(y < x) && a.row < b.row);
        });
        break;
    default:
        if (!sortFewTexts(items))
            sortTexts(items.data(), items.data() + items.size(), 0);
        break;
    }
    if (tied) {
        tied->resize(rows.size());
        for (qsizetype i = 0; i < nulls; ++i)
            (*tied)[i] = i > 0;
        for (size_t i = 0; i < items.size(); ++i) {
            bool same = false;
            if (i > 0) {
                const TextItem &a = items[i - 1], &b = items[i];
                if (d->kind == KeyKind::Int) {
                    same = a.chunk == b.chunk;
                } else if (d->kind == KeyKind::Double) {
                    double x, y;
                    std::memcpy(&x, &a.chunk, sizeof x);
                    std::memcpy(&y, &b.chunk, sizeof y);
                    same = !(x < y) && !(y < x);
                } else {
                    same = a.bytes == b.bytes;
                }
            }
            (*tied)[nulls + qsizetype(i)] = same;
        }
    }
    // nulls now stands just behind the NULL rows, and the sorted values fill the rest of the list.
    for (const TextItem &t : items)
        rows[nulls++] = t.row;
    if (items.capacity() > (size_t(1) << 20))  // keep no more than a million rows' worth
        std::vector<TextItem>().swap(items);
}

// ---------------------------------------------------------------------------------------------
QModelIndex GridFlatProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex GridFlatProxyModel::parent(const QModelIndex &) const { return {}; }

QModelIndex GridFlatProxyModel::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

int GridFlatProxyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool GridFlatProxyModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

// ---------------------------------------------------------------------------------------------
GridSortModel::GridSortModel(QObject *parent) : GridFlatProxyModel(parent) {}

// Connects the source so that the order, the filter and the signals to the view stay in step with
// it. A source reset drops the filter, since its row numbers mean nothing afterwards, while a
// change of the columns or the layout keeps the filter and arranges the rows again.
void GridSortModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    GridFlatProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            m_filter.clear();  // the rows it named are no more
            m_filtered = false;
            arrangeRows();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &p, int f, int l) {
                    // Only when direct() holds are the new rows' places known before the source
                    // has them. Otherwise the place depends on their values, and onRowsInserted()
                    // makes its own begin and end calls.
                    if (!p.isValid() && direct())
                        beginInsertRows({}, f, l);
                });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &p, int f, int l) {
            if (!p.isValid())
                onRowsInserted(f, l);
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &p, int f, int l) {
                    if (!p.isValid())
                        onRowsAboutToBeRemoved(f, l);
                });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &p, int f, int l) {
            if (!p.isValid())
                onRowsRemoved(f, l);
        });
        connect(source, &QAbstractItemModel::rowsMoved, this, [this] {
            beginResetModel();
            m_filter.clear();
            m_filtered = false;
            arrangeRows();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::columnsInserted, this, [this] { arrangeRows(); endResetModel(); });
        connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { arrangeRows(); endResetModel(); });
        connect(source, &QAbstractItemModel::dataChanged, this, &GridSortModel::onDataChanged);
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation o, int f, int l) {
                    if (o == Qt::Horizontal)
                        emit headerDataChanged(o, f, l);
                    else if (rowCount() > 0)
                        emit headerDataChanged(o, 0, rowCount() - 1);
                });
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
            emit layoutAboutToBeChanged();
            m_layoutProxy = persistentIndexList();
            m_layoutSource.clear();
            for (const QModelIndex &p : std::as_const(m_layoutProxy))
                m_layoutSource.append(QPersistentModelIndex(mapToSource(p)));
        });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
            // The new order must stand before the persistent indexes are moved, because
            // mapFromSource() looks them up in m_pos.
            arrangeRows();
            QModelIndexList to;
            to.reserve(m_layoutProxy.size());
            for (int i = 0; i < m_layoutProxy.size(); ++i)
                to.append(mapFromSource(m_layoutSource.at(i)));
            changePersistentIndexList(m_layoutProxy, to);
            m_layoutProxy.clear();
            m_layoutSource.clear();
            emit layoutChanged();
        });
    }
    arrangeRows();
    endResetModel();
}

bool GridSortModel::sorted() const
{
    return m_sortColumn >= 0 && m_sortColumn < columnCount();
}

// Sets m_order to the rows shown in the table's own order: the filter, or all rows. Filter rows
// past the end of the table are cut off from the back, which relies on the filter being ascending.
// m_pos is not touched, so the caller has to run fillPositions().
void GridSortModel::identity()
{
    const int n = sourceModel() ? sourceModel()->rowCount() : 0;
    if (m_filtered) {
        m_order = m_filter;
        while (!m_order.isEmpty() && m_order.constLast() >= n)
            m_order.removeLast();
        return;
    }
    m_order.resize(n);
    for (int r = 0; r < n; ++r)
        m_order[r] = r;
}

// tableRows must be ascending: trimming in identity() and the binary search in onRowsInserted()
// depend on it. An empty list is a filter too and shows no rows; clearRowFilter() is the way to
// show all of them again.
void GridSortModel::setRowFilter(const QVector<int> &tableRows)
{
    beginResetModel();
    cancelJob();
    m_filter = tableRows;
    m_filtered = true;
    arrangeRows();
    endResetModel();
}

void GridSortModel::clearRowFilter()
{
    if (!m_filtered)
        return;
    beginResetModel();
    cancelJob();
    m_filter.clear();
    m_filtered = false;
    arrangeRows();
    endResetModel();
}

// Builds the inverse of m_order, with -1 for table rows that are not shown: order {2, 0} over
// three rows gives {1, -1, 0}.
void GridSortModel::fillPositions()
{
    const int n = sourceModel() ? sourceModel()->rowCount() : 0;
    m_pos.fill(-1, n);
    for (int p = 0; p < m_order.size(); ++p)
        if (m_order[p] >= 0 && m_order[p] < n)
            m_pos[m_order[p]] = p;
}

// Must agree with the order sortRows() produces, because onRowsInserted() uses it for a binary
// search in that order. Swapping the rows reverses the ties as well, just as std::reverse() does
// there.
bool GridSortModel::rowLess(int a, int b, const GridKeyColumn &keys) const
{
    // ascending: by key, ties by table row; descending: the exact reverse
    if (m_sortOrder == Qt::DescendingOrder)
        std::swap(a, b);
    const int c = keys.compare(a, b);
    return c != 0 ? c < 0 : a < b;
}

// Sorts at once on the calling thread. A running job is cancelled first, or its result could later
// replace the order made here.
void GridSortModel::sortRows()
{
    cancelJob();
    identity();
    if (sorted()) {
        GridKeyColumn keys(sourceModel(), m_sortColumn);
        keys.sortRows(m_order);
        if (m_sortOrder == Qt::DescendingOrder)
            std::reverse(m_order.begin(), m_order.end());
    }
    fillPositions();
}

void GridSortModel::arrangeRows()
{
    identity();
    if (startJob())
        fillPositions();  // the table's order until the sorted one comes
    else
        sortRows();
}

namespace {
int g_backgroundRows = 20000;
}

void GridSortModel::setBackgroundRows(int rows) { g_backgroundRows = qMax(0, rows); }
int GridSortModel::backgroundRows() { return g_backgroundRows; }

// A limit of 0 turns background sorting off altogether; it does not mean that every table
// qualifies.
bool GridSortModel::inBackground() const
{
    return m_background && g_backgroundRows > 0 && sorted() && sourceModel()
           && sourceModel()->rowCount() >= g_backgroundRows;
}

// The new number has two readers: m_job turns away slices and results on the main thread, and the
// shared atomic lets a worker see that its sort is no longer wanted.
void GridSortModel::cancelJob()
{
    if (!m_pending)
        return;
    m_pending = false;
    m_latestJob->store(++m_job);
}

// Returns false when the sort has to be done at once: the table is too small, nothing is sorted,
// or the keys cannot be copied in slices. On true the first slice is already taken, m_order is
// unchanged, and landJob() brings the new order later.
bool GridSortModel::startJob()
{
    if (!inBackground())
        return false;
    auto keys = std::make_shared<GridKeyColumn>(sourceModel(), m_sortColumn);
    if (!keys->canDetach())
        return false;
    const int n = sourceModel()->rowCount();
    const quint64 job = ++m_job;
    m_latestJob->store(job);
    m_pending = true;
    takeKeys(keys, n, 0, job);
    return true;
}

void GridSortModel::takeKeys(const std::shared_ptr<GridKeyColumn> &keys, int rowCount, int from, quint64 job)
{
    // Rows or keys may change between two slices, and a copy made half before and half after would
    // mix two states. Each such change raises m_job, so the old chain of slices ends here.
    if (job != m_job || !m_pending)
        return;  // superseded: a change of the rows or a newer sort
    const int to = std::min(rowCount, from + GridKeyColumn::kDetachSliceRows);
    keys->detachRows(from, to);
    if (to < rowCount) {
        // The next slice is queued and not called, so input and painting get their turn between
        // slices.
        QMetaObject::invokeMethod(
            this, [this, keys, rowCount, to, job] { takeKeys(keys, rowCount, to, job); }, Qt::QueuedConnection);
        return;
    }
    keys->finishDetach();
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    const QPointer<GridSortModel> self(this);
    const std::shared_ptr<std::atomic<quint64>> latest = m_latestJob;
    // The worker gets its own copy of the filter, as m_filter may change while the sort runs.
    QVector<int> shown;  // the table rows the order is of: all, or the filter's
    if (m_filtered) {
        shown = m_filter;
        while (!shown.isEmpty() && shown.constLast() >= rowCount)
            shown.removeLast();
    }
    const bool all = !m_filtered;
    startWorker(this, [self, keys, rowCount, job, descending, latest, shown, all] {
        if (latest->load() != job)
            return;
        QVector<int> order = shown;
        if (all) {
            order.resize(rowCount);
            std::iota(order.begin(), order.end(), 0);
        }
        keys->sortRows(order);
        if (descending)
            std::reverse(order.begin(), order.end());
        // The number is checked once before the sort and once after it to save needless work. The
        // check that counts is in landJob(), since a change may still arrive before the result
        // reaches the main thread.
        if (latest->load() == job)
            onMain(self, [&](GridSortModel *m) { m->landJob(job, std::move(order)); });
    });
}

void GridSortModel::restartJob()
{
    // m_pending stays true, so the model still counts as waiting for a sort while the old job's
    // number is already void.
    m_latestJob->store(++m_job);  // the running sort read rows that changed: it never lands
    // Many changes within one turn of the event loop lead to one restart: a hundred inserts in a
    // row queue a single call.
    if (m_restartQueued)
        return;
    m_restartQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_restartQueued = false;
            // The restart may find that the table has shrunk below the background limit; the rows
            // are then sorted right here. If the job was cancelled in the meantime, m_pending is
            // false and nothing happens.
            if (m_pending && !startJob()) {
                m_pending = false;
                relayout(false);
            }
        },
        Qt::QueuedConnection);
}

void GridSortModel::landJob(quint64 job, QVector<int> &&order)
{
    if (job != m_job || !m_pending)
        return;
    m_pending = false;
    if (order.size() == m_order.size())  // the rows shown are those it sorted (a change restarts it)
        relayout([&] {
            m_order = std::move(order);
            fillPositions();
        });
    emit sortLanded();
}

void GridSortModel::relayout(bool keepSourceOrder)
{
    relayout([this, keepSourceOrder] {
        if (keepSourceOrder) {
            cancelJob();
            identity();
            fillPositions();
        } else {
            sortRows();
        }
    });
}

// Wraps any change of m_order in a layout change. The table rows behind the persistent indexes are
// noted before arrange() runs, as m_order no longer tells them afterwards; m_pos then gives their
// new places. arrange must leave m_pos filled, and a row that is no longer shown gets an invalid
// index.
void GridSortModel::relayout(const std::function<void()> &arrange)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QVector<QPair<int, int>> cells;
    cells.reserve(from.size());
    for (const QModelIndex &i : from)
        cells.append({i.row() >= 0 && i.row() < m_order.size() ? m_order[i.row()] : -1, i.column()});
    arrange();
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto &c : std::as_const(cells))
        to.append(c.first >= 0 && c.first < m_pos.size() ? index(m_pos[c.first], c.second) : QModelIndex());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GridSortModel::sort(int column, Qt::SortOrder order)
{
    // Has to be read before the sort column is replaced, since sorted() looks at the current
    // column.
    const bool inTableOrder = !sorted() && !m_pending;
    m_sortColumn = column < 0 ? -1 : column;
    m_sortOrder = order;
    if (inTableOrder && !sorted())
        return;  // nothing to move
    if (startJob())
        return;  // the rows keep their order until the sorted one comes
    // Without a sort column the rows go back to the table's order, and that path also cancels a
    // sort still running for the former column.
    relayout(!sorted());
}

void GridSortModel::clearSort()
{
    sort(-1, Qt::AscendingOrder);
}

void GridSortModel::onRowsInserted(int first, int last)
{
    const int count = last - first + 1;
    if (m_pending)
        restartJob();
    if (direct()) {
        identity();
        fillPositions();
        endInsertRows();
        return;
    }
    // the rows after them moved down in the source; each new row goes where the order puts it
    for (int &s : m_order)
        if (s >= first)
            s += count;
    if (m_filtered) {  // the new rows are shown
        for (int &s : m_filter)
            if (s >= first)
                s += count;
        // The filter stays ascending: {0, 2, 5} with rows 2..3 inserted is moved to {0, 4, 7}, and
        // the new rows go in at position 1 to give {0, 2, 3, 4, 7}.
        const qsizetype at = std::lower_bound(m_filter.cbegin(), m_filter.cend(), first) - m_filter.cbegin();
        m_filter.insert(at, count, 0);
        std::iota(m_filter.begin() + at, m_filter.begin() + at + count, first);
    }
    // m_pos has to be right before the first beginInsertRows(), because views may map indexes
    // during that signal.
    fillPositions();
    if (!sorted()) {  // filtered in the table's order: the new rows at their place, together
        const auto at = std::lower_bound(m_order.begin(), m_order.end(), first);
        const int p = int(at - m_order.begin());
        beginInsertRows({}, p, p + count - 1);
        identity();
        fillPositions();
        endInsertRows();
        return;
    }
    GridKeyColumn keys(sourceModel(), m_sortColumn);
    // Rows go in one at a time, each with its own signal, because their places in the sorted order
    // need not be next to each other. m_pos is refilled each time, so a long insert costs a pass
    // over the table per row.
    for (int s = first; s <= last; ++s) {
        const auto at = std::lower_bound(m_order.begin(), m_order.end(), s,
                                         [&](int a, int b) { return rowLess(a, b, keys); });
        const int p = int(at - m_order.begin());
        beginInsertRows({}, p, p);
        m_order.insert(p, s);
        fillPositions();
        endInsertRows();
    }
}

// Rows leave m_order while the source still has them, so views can read them during the signal.
// The table rows that remain keep their old numbers until onRowsRemoved() moves them down.
void GridSortModel::onRowsAboutToBeRemoved(int first, int last)
{
    if (direct()) {
        beginRemoveRows({}, first, last);
        return;
    }
    // proxy rows of the leaving rows, from the bottom up, in runs
    QVector<int> rows;
    for (int s = first; s <= last && s < m_pos.size(); ++s)
        if (m_pos[s] >= 0)
            rows.append(m_pos[s]);
    std::sort(rows.begin(), rows.end());
    // Working from the bottom keeps the proxy rows still to be handled valid: {1, 2, 5} removes
    // row 5 first and then 1..2 as one run.
    int i = int(rows.size()) - 1;
    while (i >= 0) {
        int j = i;
        while (j > 0 && rows[j - 1] == rows[j] - 1)
            --j;
        beginRemoveRows({}, rows[j], rows[i]);
        m_order.remove(rows[j], rows[i] - rows[j] + 1);
        fillPositions();
        endRemoveRows();
        i = j - 1;
    }
}

void GridSortModel::onRowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    if (m_pending)
        restartJob();
    if (direct()) {
        identity();
        fillPositions();
        endRemoveRows();
        return;
    }
    // Closes the gap in the table row numbers: after rows 2..3 are gone, order {5, 0, 4, 1}
    // becomes {3, 0, 2, 1}.
    for (int &s : m_order)
        if (s > last)
            s -= count;
    if (m_filtered) {
        m_filter.removeIf([&](int s) { return s >= first && s <= last; });
        for (int &s : m_filter)
            if (s > last)
                s -= count;
    }
    fillPositions();
}

// Changed table rows may be scattered in the view, so one span from the topmost to the lowest is
// announced. Table rows at proxy rows 9 and 2 give 2..9, which includes rows that did not change.
// Filtered-out rows are passed over.
void GridSortModel::onDataChanged(const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles)
{
    if (!tl.isValid() || !br.isValid() || tl.parent().isValid())
        return;
    if (direct()) {
        emit dataChanged(index(tl.row(), tl.column()), index(br.row(), br.column()), roles);
        return;
    }
    int top = -1, bottom = -1;
    bool moved = false;
    const bool keyChanged = m_sortColumn >= tl.column() && m_sortColumn <= br.column();
    std::unique_ptr<GridKeyColumn> keys;
    if (keyChanged && m_pending)
        restartJob();  // the running sort read the old keys
    else if (keyChanged)
        keys = std::make_unique<GridKeyColumn>(sourceModel(), m_sortColumn);
    for (int s = tl.row(); s <= br.row() && s < m_pos.size(); ++s) {
        const int p = m_pos[s];
        if (p < 0)
            continue;
        top = top < 0 ? p : std::min(top, p);
        bottom = std::max(bottom, p);
        // A changed row is still in place if it sorts after the row above it and before the row
        // below it. One row out of place is enough, as the whole order is then made again, so the
        // test stops there.
        if (keys && !moved)
            moved = (p > 0 && !rowLess(m_order[p - 1], s, *keys))
                    || (p + 1 < m_order.size() && !rowLess(s, m_order[p + 1], *keys));
    }
    // Sent before any new layout, because top and bottom are rows of the order that still stands.
    if (top >= 0)
        emit dataChanged(index(top, tl.column()), index(bottom, br.column()), roles);
    if (moved && !startJob())
        relayout(false);
}

int GridSortModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

// Only rows inside m_order are mapped, so an index kept from a longer list gives an invalid index
// instead of reading past the end.
QModelIndex GridSortModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= m_order.size())
        return {};
    return sourceModel()->index(m_order[proxyIndex.row()], proxyIndex.column());
}

QModelIndex GridSortModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.row() >= m_pos.size())
        return {};
    const int p = m_pos[sourceIndex.row()];
    return p < 0 ? QModelIndex() : index(p, sourceIndex.column());
}

QVariant GridSortModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= m_order.size())
            return {};
        // Vertical headers belong to the table row, so they move with it when the order changes.
        return sourceModel()->headerData(m_order[section], orientation, role);
    }
    return sourceModel()->headerData(section, orientation, role);
}

// ---------------------------------------------------------------------------------------------
namespace {

// The table rows a summary runs over: rows i of the list (or 0 .. n - 1), through the sort order.
struct RowStretch {
    const int *list;
    int n;
    const int *order;
    int orderSize;
    int tableRows;
    int editRow;

    // With list {4, 1} and order {7, 3, 9, 0, 2}, i = 0 gives view row 4 and table row 2. Without
    // a list or an order that step is passed over.
    int tableRow(int i) const  // -1 when out of the table
    {
        int t = list ? list[i] : i;
        if (order)
            t = t >= 0 && t < orderSize ? order[t] : -1;
        return t >= 0 && t < tableRows ? t : -1;
    }
};

// Adds the stored numbers of rows i .. up to the edit row (or the end) to sum and count; the edit
// row's index (or n). Nothing in its loop is called out of line, so the sum stays in a register.
template <class Read>
int sumStretch(const RowStretch &s, int i, const MemTable::NumberView &cells, Read read, double &sum, int &count)
{
    double total = sum;
    int found = 0;
    for (; i < s.n; ++i) {
        const int t = s.tableRow(i);
        if (t < 0)
            continue;
        // The stored cell of the edited row may be out of date, so the loop ends here and hands
        // back the index; sumRows() adds the value from the edit buffer and goes on with the next
        // row.
        if (t == s.editRow)
            break;
        const auto slot = size_t(cells.shown[t]);
        if (cells.isNullSlot(slot))
            continue;
        total += read(slot);
        ++found;
    }
    sum = total;
    count += found;
    return i;
}

// The number field of a memory table below a grid's column (through its sort model, when there
// is one), as sums read it.
struct SummedField {
    const MemTable *table = nullptr;
    int field = -1;
    const GridSortModel *sort = nullptr;  // when there is one
    const int *order = nullptr;  // view row -> table row (the sort model's), or none
    int orderSize = 0;
    int editRow = -1;  // read from the edit buffer
};

// Fills f only when the column leads to a number field of an open memory table, and returns false
// otherwise. f then holds a bare pointer into the sort model's order, so it must be used before
// that order changes.
bool findSummedField(const QAbstractItemModel *model, int column, SummedField *f)
{
    const auto *sort = qobject_cast<const GridSortModel *>(model);
    const auto *columns = qobject_cast<const GridColumnModel *>(sort ? sort->sourceModel() : model);
    const auto *source = columns ? qobject_cast<const MemTableModel *>(columns->sourceModel()) : nullptr;
    const MemTable *table = source ? source->table() : nullptr;
    const int field = table ? columns->sourceColumn(column) : -1;
    if (!table || field < 0 || field >= table->fieldCount() || !isNumericKind(table->field(field).kind)
        || !table->isOpen())
        return false;
    f->table = table;
    f->field = field;
    f->sort = sort;
    f->order = sort ? sort->rowOrder().constData() : nullptr;
    f->orderSize = sort ? int(sort->rowOrder().size()) : 0;
    const MemTable::State st = table->state();
    f->editRow = st == MemTable::State::Insert || st == MemTable::State::Edit ? table->currentRow() : -1;
    return true;
}

// Adds the numbers of rows i = from .. to - 1 of the list (or of the model) to sum and count, in
// that order.
void sumRows(const SummedField &f, const QList<int> *rows, int from, int to, double &sum, int &count)
{
    const MemTable *table = f.table;
    const int field = f.field;
    const int editRow = f.editRow;
    MemTable::NumberView cells;  // the stored numbers straight from their column, when it has one
    const bool viewed = table->numberView(field, &cells);
    const RowStretch stretch{rows ? rows->constData() : nullptr, to, f.order, f.orderSize, table->rowCount(), editRow};
    auto addEditRow = [&] {
        const QVariant value = table->value(editRow, field);
        if (value.isValid() && !value.isNull()) {
            sum += value.toDouble();
            ++count;
        }
    };
    if (viewed) {
        cells.withNumbers([&](auto read) {
            // The sum runs in stretches between occurrences of the edited row. Keeping the rows in
            // their given order matters, because adding doubles in another order can change the
            // last digits.
            for (int i = sumStretch(stretch, from, cells, read, sum, count); i < to;
                 i = sumStretch(stretch, i + 1, cells, read, sum, count))
                addEditRow();
        });
        return;
    }
    const bool integer = isIntegerKind(table->field(field).kind);
    for (int i = from; i < to; ++i) {
        const int t = stretch.tableRow(i);
        if (t < 0)
            continue;
        if (t == editRow) {
            addEditRow();
            continue;
        }
        const MemTable::RowId id = table->rowId(t);
        if (table->slotIsNull(id, field))
            continue;
        sum += integer ? double(table->slotInt(id, field)) : table->slotDouble(id, field);
        ++count;
    }
}

// Adds rows of the model in blocks (BlockSums).
BlockSums::AddRows rowAdder(const SummedField &f)
{
    // f is captured by reference, so it must outlive the returned function; the callers use it
    // within the statement that makes it.
    return [&f](int from, int to, BlockSum &block) { sumRows(f, nullptr, from, to, block.sum, block.count); };
}

// A sum over no values is 0, but an average over none is invalid and shows as an empty cell.
QVariant sumResult(SummaryKind kind, double sum, int count)
{
    if (kind == SummaryKind::Sum)
        return sum;
    return count ? QVariant(sum / count) : QVariant();
}

}  // namespace

// rows are rows of the given model, or null for all of them. Count counts rows, NULL cells
// included, while the other kinds leave NULL out.
QVariant computeSummary(const QAbstractItemModel *model, int column, SummaryKind kind, const QList<int> *rows)
{
    if (!model || kind == SummaryKind::None)
        return {};
    const int n = rows ? int(rows->size()) : model->rowCount();
    if (kind == SummaryKind::Count)
        return qint64(n);
    double sum = 0;
    int count = 0;
    // Sums of a number field read the stored cells: a list's rows in its order, every row in blocks.
    SummedField f;
    if ((kind == SummaryKind::Sum || kind == SummaryKind::Average) && findSummedField(model, column, &f)) {
        if (rows) {
            sumRows(f, rows, 0, n, sum, count);
        } else {
            // All rows are added block by block, as GridColumnSums and GridSummaryColumn do, so
            // that rounding falls in the same places and the totals agree to the last digit.
            const BlockSum all = BlockSums::sumRows(n, rowAdder(f));
            sum = all.sum;
            count = all.count;
        }
        return sumResult(kind, sum, count);
    }
    // The general path reads through the model. Text that parses as a number joins a sum or
    // average, and other text is left out of both the sum and the count. Min and Max use the
    // sort's value order and keep the first of equal values.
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

namespace {

// The memory table and its field below a sort or column model, with the sort model when there is
// one; none while the table is being edited (a copy would miss the edit buffer).
const MemTable *summaryTable(const QAbstractItemModel *model, int column, const GridSortModel **sort, int *field)
{
    SummedField f;
    if (!findSummedField(model, column, &f))
        return nullptr;
    *sort = f.sort;
    *field = f.field;
    const MemTable::State st = f.table->state();
    return st == MemTable::State::Insert || st == MemTable::State::Edit ? nullptr : f.table;
}

}  // namespace

// Tells whether a GridSummaryColumn copy can give the same result as computeSummary(). Count needs
// no numbers, so it can be copied even without a memory table. The copy holds doubles, so Min and
// Max of integer fields are refused: 9007199254740993 would come back as 9007199254740992.
bool summaryCanBeCopied(const QAbstractItemModel *model, int column, SummaryKind kind)
{
    if (kind == SummaryKind::None || kind == SummaryKind::Count)
        return true;
    const GridSortModel *sort = nullptr;
    int field = -1;
    const MemTable *table = summaryTable(model, column, &sort, &field);
    if (!table)
        return false;
    // the least and greatest integer keep their type and every digit only through the model
    return kind == SummaryKind::Sum || kind == SummaryKind::Average || !isIntegerKind(table->field(field).kind);
}

// Copies a column's numbers by model row, with NULL kept as a separate mark. Returns false when
// there is no table to copy from or it is being edited, except for an empty model, where nothing
// is missing.
bool GridSummaryColumn::take(const QAbstractItemModel *model, int column)
{
    m_values.clear();
    m_null.clear();
    const GridSortModel *sort = nullptr;
    int field = -1;
    const MemTable *table = summaryTable(model, column, &sort, &field);
    const int n = model ? model->rowCount() : 0;
    // Every row starts as NULL, and only cells that are read clear the mark. The marks are set
    // even when no table is found, so summary() can still answer Count from their number.
    m_null.assign(size_t(n), 1);
    if (!table)
        return n == 0 && model;
    m_integer = isIntegerKind(table->field(field).kind);
    m_values.assign(size_t(n), 0.0);
    MemTable::NumberView cells;  // straight from the column's store: a tight loop, no call per cell
    if (table->numberView(field, &cells)) {
        const int *order = sort ? sort->rowOrder().constData() : nullptr;
        const int orderSize = sort ? int(sort->rowOrder().size()) : 0;
        cells.withNumbers([&](auto read) {
            for (int r = 0; r < n; ++r) {
                const int t = order ? (r < orderSize ? order[r] : -1) : r;
                if (t < 0 || t >= cells.rows)
                    continue;
                const auto slot = size_t(cells.shown[t]);
                if (cells.isNullSlot(slot))
                    continue;
                m_values[size_t(r)] = read(slot);
                m_null[size_t(r)] = 0;
            }
        });
        return true;
    }
    for (int r = 0; r < n; ++r) {
        const int t = sort ? sort->sourceRow(r) : r;
        if (t < 0 || t >= table->rowCount())
            continue;
        const MemTable::RowId id = table->rowId(t);
        if (table->slotIsNull(id, field))
            continue;
        m_values[size_t(r)] = m_integer ? double(table->slotInt(id, field)) : table->slotDouble(id, field);
        m_null[size_t(r)] = 0;
    }
    return true;
}

// Runs on the copied numbers alone, without the model or the table. A list is added in its own
// order, as sumRows() does; rows outside the copy are passed over, though Count still includes
// them.
QVariant GridSummaryColumn::summary(SummaryKind kind, const QList<int> *rows) const
{
    const int n = rows ? int(rows->size()) : int(m_null.size());
    if (kind == SummaryKind::None)
        return {};
    if (kind == SummaryKind::Count)
        return qint64(n);
    if (!rows && (kind == SummaryKind::Sum || kind == SummaryKind::Average))
        return summaryOfBlocks(kind, blockSums());  // as computeSummary adds every row
    double sum = 0, best = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int r = rows ? rows->at(i) : i;
        if (r < 0 || size_t(r) >= m_null.size() || m_null[size_t(r)])
            continue;
        const double v = m_values[size_t(r)];
        // The first value is taken as it is, so the starting 0 in best cannot win over a column of
        // only positive or only negative numbers.
        if (count == 0 || (kind == SummaryKind::Min ? v < best : v > best))
            best = v;
        sum += v;
        ++count;
    }
    switch (kind) {
    case SummaryKind::Sum: return sum;
    case SummaryKind::Average: return count ? QVariant(sum / count) : QVariant();
    case SummaryKind::Min:
    case SummaryKind::Max:
        if (!count)
            return {};
        return m_integer ? QVariant(qlonglong(best)) : QVariant(best);
    default: return {};
    }
}

// Cuts the rows into blocks of kSumBlockRows, the last one shorter when the count does not divide
// evenly. A block of NULL cells stays in the list with a count of 0, so block numbers keep
// matching the rows.
std::vector<BlockSum> GridSummaryColumn::blockSums() const
{
    const int n = int(m_null.size());
    std::vector<BlockSum> blocks(size_t(BlockSums::blocksFor(n)));
    for (size_t b = 0; b < blocks.size(); ++b) {
        BlockSum &block = blocks[b];
        for (size_t r = b * kSumBlockRows, to = std::min(size_t(n), r + kSumBlockRows); r < to; ++r) {
            if (m_null[r])
                continue;
            block.sum += m_values[r];
            ++block.count;
        }
    }
    return blocks;
}

QVariant summaryOfBlocks(SummaryKind kind, const std::vector<BlockSum> &blocks)
{
    const BlockSum t = BlockSums::total(blocks);
    return sumResult(kind, t.sum, t.count);
}

bool GridColumnSums::applies(const QAbstractItemModel *model, int column, SummaryKind kind)
{
    SummedField f;
    return (kind == SummaryKind::Sum || kind == SummaryKind::Average) && findSummedField(model, column, &f);
}

// Where sums by blocks do not apply, whatever was kept is cleared before computeSummary() answers,
// so blocks of one column do not linger for another. That call also deals with a null model.
QVariant GridColumnSums::value(const QAbstractItemModel *model, int column, SummaryKind kind)
{
    SummedField f;
    if (!model || !findSummedField(model, column, &f) || (kind != SummaryKind::Sum && kind != SummaryKind::Average)) {
        clear();
        return computeSummary(model, column, kind);
    }
    const BlockSum t = m_blocks.update(model->rowCount(), rowAdder(f));
    return sumResult(kind, t.sum, t.count);
}

// Turns a summary into its shown text; an invalid value, such as the average of no numbers, gives
// an empty one. The format applies to any number, counts included, while dates have a fixed form
// and ignore it.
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
