#include "gridgroup.h"

#include "gridmodel.h"

#include <algorithm>

namespace {

QString valueKey(const QVariant &v)
{
    return v.isValid() ? QStringLiteral("v") + v.toString() : QStringLiteral("n");
}

} // namespace

GridGroupModel::GridGroupModel(QObject *parent) : GridFlatProxyModel(parent) {}

void GridGroupModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    GridFlatProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] { build(); endResetModel(); });
        // Without groups the rows pass through one to one; with groups, rows that come or go can
        // open or close groups: start over.
        using Begin = void (GridGroupModel::*)(const QModelIndex &, int, int);
        using End = void (GridGroupModel::*)();
        const auto before = [this](Begin begin) {
            return [this, begin](const QModelIndex &p, int f, int l) {
                if (p.isValid())
                    return;
                if (isGrouped())
                    beginResetModel();
                else
                    (this->*begin)({}, f, l);
            };
        };
        const auto after = [this](End end) {
            return [this, end](const QModelIndex &p) {
                if (p.isValid())
                    return;
                build();
                if (isGrouped())
                    endResetModel();
                else
                    (this->*end)();
            };
        };
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, before(&GridGroupModel::beginInsertRows));
        connect(source, &QAbstractItemModel::rowsInserted, this, after(&GridGroupModel::endInsertRows));
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, before(&GridGroupModel::beginRemoveRows));
        connect(source, &QAbstractItemModel::rowsRemoved, this, after(&GridGroupModel::endRemoveRows));
        connect(source, &QAbstractItemModel::rowsMoved, this, [this] { rebuild(); });
        connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::columnsInserted, this, [this] { build(); endResetModel(); });
        connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { build(); endResetModel(); });
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
            emit layoutAboutToBeChanged();
            captureLayout();
        });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
            build();
            restoreLayout();
            emit layoutChanged();
        });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                    if (!tl.isValid() || !br.isValid() || tl.parent().isValid())
                        return;
                    if (!isGrouped()) {
                        emit dataChanged(index(tl.row(), tl.column()), index(br.row(), br.column()), roles);
                        return;
                    }
                    relayout();
                    // Group rows and footers show summaries of the changed values.
                    if (rowCount() > 0 && columnCount() > 0)
                        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), roles);
                });
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation o, int f, int l) {
                    if (o == Qt::Horizontal)
                        emit headerDataChanged(o, f, l);
                    else if (rowCount() > 0)
                        emit headerDataChanged(o, 0, rowCount() - 1);
                });
    }
    build();
    endResetModel();
}

GridGroupModel::State GridGroupModel::takeState()
{
    State s;
    s.groups = std::move(m_groups);
    s.rows = std::move(m_rows);
    s.proxyOfSource = std::move(m_proxyOfSource);
    s.dataRows = m_dataRows;
    m_groups.clear();
    m_rows.clear();
    m_proxyOfSource.clear();
    m_dataRows = 0;
    return s;
}

void GridGroupModel::putState(State &&state)
{
    m_groups = std::move(state.groups);
    m_rows = std::move(state.rows);
    m_proxyOfSource = std::move(state.proxyOfSource);
    m_dataRows = state.dataRows;
}

void GridGroupModel::relayout()
{
    State old = takeState();
    build();
    State now = takeState();
    putState(std::move(old));
    if (now.rows.size() == m_rows.size()) {
        emit layoutAboutToBeChanged();
        captureLayout();
        putState(std::move(now));
        restoreLayout();
        emit layoutChanged();
    } else {
        beginResetModel();
        putState(std::move(now));
        endResetModel();
    }
}

void GridGroupModel::captureLayout()
{
    m_layoutProxy = persistentIndexList();
    m_layoutSource.clear();
    m_layoutGroup.clear();
    for (const QModelIndex &p : std::as_const(m_layoutProxy)) {
        const int r = p.row();
        if (r >= 0 && r < m_rows.size() && m_rows[r].kind == DataRow) {
            m_layoutSource.append(QPersistentModelIndex(sourceModel()->index(m_rows[r].source, p.column())));
            m_layoutGroup.append({QString(), DataRow});
        } else {
            m_layoutSource.append(QPersistentModelIndex());
            const bool ok = r >= 0 && r < m_rows.size() && m_rows[r].group >= 0;
            m_layoutGroup.append({ok ? m_groups[m_rows[r].group].key : QString(), ok ? m_rows[r].kind : DataRow});
        }
    }
}

void GridGroupModel::restoreLayout()
{
    QModelIndexList to;
    to.reserve(m_layoutProxy.size());
    for (int i = 0; i < m_layoutProxy.size(); ++i) {
        const int column = m_layoutProxy.at(i).column();
        if (m_layoutGroup.at(i).second == DataRow) {
            const QModelIndex s = m_layoutSource.at(i);
            to.append(s.isValid() ? mapFromSource(s) : QModelIndex());
        } else {
            const int r = findGroupRow(m_layoutGroup.at(i).first, m_layoutGroup.at(i).second);
            to.append(r >= 0 ? index(r, column) : QModelIndex());
        }
    }
    changePersistentIndexList(m_layoutProxy, to);
    m_layoutProxy.clear();
    m_layoutSource.clear();
    m_layoutGroup.clear();
}

int GridGroupModel::findGroupRow(const QString &key, RowKind kind) const
{
    if (key.isEmpty())
        return -1;
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].kind == kind && m_groups[m_rows[r].group].key == key)
            return r;
    return -1;
}

void GridGroupModel::setLabelColumn(int column)
{
    if (column == m_labelColumn)
        return;
    m_labelColumn = column;
    if (rowCount() > 0 && columnCount() > 0 && isGrouped())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

int GridGroupModel::dataOrdinal(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].ordinal : -1;
}

void GridGroupModel::setGroupColumns(const QList<int> &columns)
{
    if (columns == m_groupColumns)
        return;
    beginResetModel();
    m_groupColumns = columns;
    m_collapsed.clear();
    build();
    endResetModel();
}

void GridGroupModel::setColumns(const QList<GridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    build();
    endResetModel();
}

void GridGroupModel::rebuild()
{
    beginResetModel();
    build();
    endResetModel();
}

bool GridGroupModel::groupHasFooter() const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(), [](const GridColumn &c) {
        return c.group.isSet() && c.group.position == SummaryPosition::GroupFooter;
    });
}

void GridGroupModel::build()
{
    m_groups.clear();
    m_rows.clear();
    m_dataRows = 0;
    const QAbstractItemModel *src = sourceModel();
    const int n = src ? src->rowCount() : 0;
    m_proxyOfSource.fill(-1, n);
    if (!src)
        return;
    const int cols = src->columnCount();
    if (m_groupColumns.isEmpty() || std::any_of(m_groupColumns.cbegin(), m_groupColumns.cend(),
                                                 [cols](int c) { return c < 0 || c >= cols; })) {
        m_rows.resize(n);
        for (int r = 0; r < n; ++r) {
            m_proxyOfSource[r] = r;
            m_rows[r] = {DataRow, -1, r, r};
        }
        m_dataRows = n;
        return;
    }
    QList<int> all(n);
    for (int r = 0; r < n; ++r)
        all[r] = r;
    // sorted per level on keys taken from the stored cells: splitting compares no texts
    std::vector<std::unique_ptr<GridKeyColumn>> keys;
    for (int c : std::as_const(m_groupColumns))
        keys.push_back(std::make_unique<GridKeyColumn>(src, c));
    buildLevel(all, 0, -1, QString(), true, keys);
}

void GridGroupModel::buildLevel(const QList<int> &rows, int level, int parent, const QString &parentKey,
                                bool shown, const std::vector<std::unique_ptr<GridKeyColumn>> &keys)
{
    const QAbstractItemModel *src = sourceModel();
    const int column = m_groupColumns.at(level);
    const GridKeyColumn &key = *keys[size_t(level)];
    // Split by value, groups in ascending value order, rows in source order.
    QList<int> ordered = rows;
    QList<bool> tied;
    key.sortRows(ordered, &tied);  // rows come in ascending order: ties keep it
    QList<QPair<QVariant, QList<int>>> parts;
    for (int i = 0; i < ordered.size(); ++i) {
        const int r = ordered[i];
        if (i == 0 || !tied[i])
            parts.append({src->index(r, column).data(GridColumnModel::ValueRole), {}});
        parts.last().second.append(r);
    }
    const bool footer = groupHasFooter();
    for (const auto &part : std::as_const(parts)) {
        Group g;
        g.parent = parent;
        g.level = level;
        g.value = part.first;
        g.key = parentKey + QChar(0x1f) + valueKey(part.first);
        g.rows = part.second;
        const int gi = int(m_groups.size());
        m_groups.append(g);
        const bool expanded = !m_collapsed.contains(g.key);
        if (shown)
            m_rows.append({GroupRow, gi, -1, -1});
        if (level + 1 < m_groupColumns.size()) {
            buildLevel(part.second, level + 1, gi, g.key, shown && expanded, keys);
        } else if (shown && expanded) {
            for (int r : part.second) {
                m_proxyOfSource[r] = int(m_rows.size());
                m_rows.append({DataRow, gi, r, m_dataRows});
                ++m_dataRows;
            }
        }
        if (shown && expanded && footer)
            m_rows.append({GroupFooterRow, gi, -1, -1});
    }
}

GridGroupModel::RowKind GridGroupModel::rowKind(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].kind : DataRow;
}

int GridGroupModel::level(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].group < 0)
        return -1;
    return m_rows[row].kind == DataRow ? int(m_groupColumns.size()) : m_groups[m_rows[row].group].level;
}

int GridGroupModel::sourceRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].kind == DataRow ? m_rows[row].source : -1;
}

int GridGroupModel::proxyRow(int sourceRow) const
{
    return sourceRow >= 0 && sourceRow < m_proxyOfSource.size() ? m_proxyOfSource[sourceRow] : -1;
}

QList<int> GridGroupModel::groupSourceRows(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind == DataRow)
        return {};
    return m_groups[m_rows[row].group].rows;
}

bool GridGroupModel::isExpanded(int row) const
{
    if (rowKind(row) != GroupRow)
        return false;
    return !m_collapsed.contains(m_groups[m_rows[row].group].key);
}

void GridGroupModel::setExpanded(int row, bool expanded)
{
    if (rowKind(row) != GroupRow || isExpanded(row) == expanded)
        return;
    const QString key = m_groups[m_rows[row].group].key;
    beginResetModel();
    if (expanded)
        m_collapsed.remove(key);
    else
        m_collapsed.insert(key);
    build();
    endResetModel();
}

void GridGroupModel::expandAll()
{
    if (m_collapsed.isEmpty())
        return;
    beginResetModel();
    m_collapsed.clear();
    build();
    endResetModel();
}

void GridGroupModel::collapseAll()
{
    beginResetModel();
    for (const Group &g : std::as_const(m_groups))
        m_collapsed.insert(g.key);
    build();
    endResetModel();
}

int GridGroupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QModelIndex GridGroupModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    const int s = sourceRow(proxyIndex.row());
    return s < 0 ? QModelIndex() : sourceModel()->index(s, proxyIndex.column());
}

QModelIndex GridGroupModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    const int r = proxyRow(sourceIndex.row());
    return r < 0 ? QModelIndex() : index(r, sourceIndex.column());
}

QString GridGroupModel::groupCellText(int row, int column, bool marked) const
{
    const RowKind kind = rowKind(row);
    if (kind == DataRow || column < 0 || column >= columnCount())
        return {};
    const Group &g = m_groups[m_rows[row].group];
    const GridColumn *col = column < m_columns.size() ? &m_columns[column] : nullptr;
    const SummaryPosition pos = kind == GroupRow ? SummaryPosition::Footer : SummaryPosition::GroupFooter;
    QString summary;
    if (col && col->group.isSet() && col->group.position == pos)
        summary = formatSummary(computeSummary(sourceModel(), column, col->group.kind, &g.rows),
                                col->group.kind, col->group.format);
    const int label = m_labelColumn >= 0 && m_labelColumn < columnCount() ? m_labelColumn : 0;
    if (kind == GroupRow && column == label) {
        // "caption : value" of the group, then the summaries shown in the group row.
        const int gc = m_groupColumns.at(g.level);
        const QString caption = sourceModel()->headerData(gc, Qt::Horizontal, Qt::DisplayRole).toString();
        const QModelIndex first = sourceModel()->index(g.rows.first(), gc);
        QString text = caption + QStringLiteral(" : ") + first.data(Qt::DisplayRole).toString();
        if (marked)
            text.prepend(QString(g.level * 4, QLatin1Char(' '))
                         + (m_collapsed.contains(g.key) ? QStringLiteral("+ ") : QStringLiteral("- ")));
        if (!summary.isEmpty())
            text += QStringLiteral(" ") + summary;
        return text;
    }
    return summary;
}

QVariant GridGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const RowKind kind = rowKind(index.row());
    if (role == RowKindRole)
        return int(kind);
    if (role == LevelRole)
        return level(index.row());
    if (kind == DataRow)
        return mapToSource(index).data(role);
    switch (role) {
    case Qt::DisplayRole:
        return groupCellText(index.row(), index.column(), true);
    case Qt::TextAlignmentRole:
        return kind == GroupRow && index.column() == (m_labelColumn >= 0 && m_labelColumn < columnCount() ? m_labelColumn : 0) ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool GridGroupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const QModelIndex s = mapToSource(index);
    return s.isValid() && sourceModel()->setData(s, value, role);
}

Qt::ItemFlags GridGroupModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (rowKind(index.row()) != DataRow)
        return Qt::ItemIsEnabled;
    return mapToSource(index).flags();
}

QVariant GridGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    if (orientation == Qt::Horizontal)
        return sourceModel()->headerData(section, orientation, role);
    const int s = sourceRow(section);
    return s < 0 ? QVariant() : sourceModel()->headerData(s, orientation, role);
}
