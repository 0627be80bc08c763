/*
 * Turns a flat source model into a flat list of group rows, data rows and footers, with the
 * nesting kept in a tree of groups beside that list. Source signals lead to build(), which splits
 * the source rows by the values of the group columns, and flatten() then lays the tree out as
 * rows, leaving out what collapsed groups hide. A large table is split on a worker instead: the
 * rows pass through ungrouped until landJob() puts the finished tree in place. Group rows are
 * remembered by their key text and not by their number, so the collapsed state and persistent
 * indexes outlast a rebuild. The functions that build or flatten send no model signals, so their
 * callers wrap them in a reset or a layout change.
 */
#include "gridgroup.h"

#include "gridmodel.h"
#include "worker.h"

#include <QPointer>

#include <algorithm>
#include <numeric>

GridGroupModel::GridGroupModel(QObject *parent) : GridFlatProxyModel(parent) {}

void GridGroupModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    GridFlatProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        // The rows are built before endResetModel(), because views ask for the new row count as
        // soon as it signals.
        connect(source, &QAbstractItemModel::modelReset, this, [this] { build(); endResetModel(); });
        // Without groups the rows pass through one to one; with groups, rows that come or go can
        // open or close groups: start over.
        using Begin = void (GridGroupModel::*)(const QModelIndex &, int, int);
        using End = void (GridGroupModel::*)();
        // Makes the handler for the "about to" signals. The begin call has to go out while m_rows
        // still describes the old rows. Ungrouped, the source's row range is valid here as it
        // stands.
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
        // Makes the matching "done" handler. build() comes first, since the end call lets views
        // read the new rows at once.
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
        // Runs before the source reorders. The capture has to happen now, while m_rows still
        // matches the source's old row numbers.
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
            emit layoutAboutToBeChanged();
            captureLayout();
            // The source only changes its order: each table row stays in its group.
            m_leafOfTable.clear();
            const auto *sort = qobject_cast<const GridSortModel *>(sourceModel());
            // The shortcut needs a finished split by the current columns. While a job is pending
            // or the columns differ, m_leafOfTable stays empty and layoutChanged does a full
            // build().
            if (sort && !m_pending && !m_layoutColumns.isEmpty() && m_layoutColumns == m_groupColumns) {
                m_leafOfTable.fill(-1, sort->rowCount());
                // Only groups without children are recorded, as the rows of an outer group are
                // those of its subgroups; regroupSorted() reaches the outer ones through parent.
                for (int gi = 0; gi < m_groups.size(); ++gi)
                    if (m_groups[gi].children.isEmpty())
                        for (int r : std::as_const(m_groups[gi].rows)) {
                            const int t = sort->sourceRow(r);
                            if (t >= 0 && t < m_leafOfTable.size())
                                m_leafOfTable[t] = gi;
                        }
            }
        });
        // With a map of the right size the groups are refilled without comparing values again.
        // restoreLayout() needs the new m_rows, so it comes after both branches and before the
        // signal that lets views use their indexes.
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
            if (!m_leafOfTable.isEmpty() && m_leafOfTable.size() == sourceModel()->rowCount())
                regroupSorted();
            else
                build();
            m_leafOfTable.clear();
            restoreLayout();
            emit layoutChanged();
        });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                    if (!tl.isValid() || !br.isValid() || tl.parent().isValid())
                        return;
                    // Ungrouped rows have the source's own numbers, so the range is forwarded
                    // unchanged.
                    if (!isGrouped()) {
                        emit dataChanged(index(tl.row(), tl.column()), index(br.row(), br.column()), roles);
                        return;
                    }
                    m_summaryTexts.clear();
                    m_summaryValues.clear();
                    m_jobSumsStale = m_jobSumsStale || m_pending;  // a split under way sums the cells as they were
                    // Only a change that touches a group column can move a row to another group;
                    // other edits leave the tree as it is.
                    if (std::any_of(m_groupColumns.cbegin(), m_groupColumns.cend(),
                                    [&](int c) { return c >= tl.column() && c <= br.column(); }))
                        relayout();
                    // Group rows and footers show summaries of the changed values.
                    if (rowCount() > 0 && columnCount() > 0)
                        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), roles);
                });
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation o, int f, int l) {
                    // Vertical sections are shifted by the group rows between them, so a vertical
                    // change is announced for all rows rather than translated.
                    if (o == Qt::Horizontal)
                        emit headerDataChanged(o, f, l);
                    else if (rowCount() > 0)
                        emit headerDataChanged(o, 0, rowCount() - 1);
                });
    }
    build();
    endResetModel();
}

// Moves the built result out and leaves the model empty, so that relayout() can hold two results
// side by side. The collapsed keys, the group columns and the job counters are not part of it.
// Formatted texts are dropped, as they can be made again from the values.
GridGroupModel::State GridGroupModel::takeState()
{
    State s;
    s.partition.groups = std::move(m_groups);
    s.partition.top = std::move(m_top);
    s.layoutColumns = std::move(m_layoutColumns);
    s.rows = std::move(m_rows);
    s.proxyOfSource = std::move(m_proxyOfSource);
    s.dataRows = m_dataRows;
    s.partition.summaries = std::move(m_summaryValues);
    m_summaryValues.clear();
    m_groups.clear();
    m_top.clear();
    m_layoutColumns.clear();
    m_rows.clear();
    m_proxyOfSource.clear();
    m_dataRows = 0;
    m_summaryTexts.clear();
    return s;
}

// Puts a result back in place. The text cache is keyed by group number, and the same number may
// mean another group in this result, so it has to go.
void GridGroupModel::putState(State &&state)
{
    m_groups = std::move(state.partition.groups);
    m_top = std::move(state.partition.top);
    m_layoutColumns = std::move(state.layoutColumns);
    m_rows = std::move(state.rows);
    m_proxyOfSource = std::move(state.proxyOfSource);
    m_dataRows = state.dataRows;
    m_summaryValues = std::move(state.partition.summaries);
    m_summaryTexts.clear();
}

// Regroups after an edit, keeping persistent indexes where possible. The new result is built first
// and set aside, with the old one put back, because the opening signal must go out while the old
// rows are still in place.
void GridGroupModel::relayout()
{
    State old = takeState();
    build();
    State now = takeState();
    putState(std::move(old));
    // A layout change may not alter the number of rows. Groups A with 2 rows and B with 1,
    // expanded and without footers, make 5 rows. Moving one row from A to B still gives 5, so the
    // layout path is taken; moving B's only row to A removes group B and gives 4, which needs a
    // reset.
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

// Notes what each persistent index points at, in lists parallel to m_layoutProxy. A data row is
// held by a persistent index of the source, which follows the source's own reordering; a group row
// or footer is held by its group key and kind. An index that fits neither is stored as a data row
// with an invalid source, and restoreLayout() makes it invalid.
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

// Second half of captureLayout(): finds the new place of each noted row. It must run after the new
// m_rows is in place and between the two layout signals. A row now hidden in a collapsed group, or
// a group that no longer exists, has its index made invalid.
void GridGroupModel::restoreLayout()
{
    QHash<QString, int> groupRows, footerRows;  // by group key
    // The key tables are filled only when a group row or footer was noted. An empty key can mark
    // "none", because partitionLevel() starts each key with a separator.
    if (std::any_of(m_layoutGroup.cbegin(), m_layoutGroup.cend(), [](const auto &g) { return !g.first.isEmpty(); }))
        for (int r = 0; r < m_rows.size(); ++r)
            if (m_rows[r].kind != DataRow)
                (m_rows[r].kind == GroupRow ? groupRows : footerRows).insert(m_groups[m_rows[r].group].key, r);
    QModelIndexList to;
    to.reserve(m_layoutProxy.size());
    for (int i = 0; i < m_layoutProxy.size(); ++i) {
        const int column = m_layoutProxy.at(i).column();
        if (m_layoutGroup.at(i).second == DataRow) {
            const QModelIndex s = m_layoutSource.at(i);
            to.append(s.isValid() ? mapFromSource(s) : QModelIndex());
        } else {
            const QString &key = m_layoutGroup.at(i).first;
            const int r = key.isEmpty() ? -1
                          : (m_layoutGroup.at(i).second == GroupRow ? groupRows : footerRows).value(key, -1);
            to.append(r >= 0 ? index(r, column) : QModelIndex());
        }
    }
    changePersistentIndexList(m_layoutProxy, to);
    m_layoutProxy.clear();
    m_layoutSource.clear();
    m_layoutGroup.clear();
}

void GridGroupModel::setLabelColumn(int column)
{
    if (column == m_labelColumn)
        return;
    m_labelColumn = column;
    if (rowCount() > 0 && columnCount() > 0 && isGrouped())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

// Position among the data rows shown, counted from 0 without group rows and footers; those store
// -1, which is also the answer for a row out of range.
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
    // Collapsed keys are made of values of the old columns, and could match unrelated groups of
    // the new ones.
    m_collapsed.clear();
    build();
    endResetModel();
}

// The column descriptions decide whether groups have footers, which changes the number of rows, so
// this is a full reset.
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

// One column with a summary in the group footer is enough to give each expanded group a footer
// row.
bool GridGroupModel::groupHasFooter() const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(), [](const GridColumn &c) {
        return c.group.isSet() && c.group.position == SummaryPosition::GroupFooter;
    });
}

// A single column outside the source turns grouping off as a whole, rather than dropping that
// level.
bool GridGroupModel::validGroupColumns() const
{
    const int cols = sourceModel() ? sourceModel()->columnCount() : 0;
    return !m_groupColumns.isEmpty()
           && std::none_of(m_groupColumns.cbegin(), m_groupColumns.cend(), [cols](int c) { return c < 0 || c >= cols; });
}

// Remakes groups and rows from the source. It sends no signals, so the caller must have a reset or
// layout change open, or work on a state set aside as relayout() does. m_collapsed is kept, so
// groups that come back with the same key stay collapsed.
void GridGroupModel::build()
{
    m_groups.clear();
    m_top.clear();
    m_layoutColumns.clear();
    m_summaryTexts.clear();
    m_summaryValues.clear();
    const QAbstractItemModel *src = sourceModel();
    const int n = src ? src->rowCount() : 0;
    // When startJob() returns true the split is under way elsewhere. m_layoutColumns was cleared
    // above, so flatten() gives plain rows for the time being.
    if (!validGroupColumns() || startJob()) {
        if (!validGroupColumns()) {
            m_pending = false;
            // A new number makes a running job outdated, so that its result cannot land on rows
            // that are no longer grouped.
            m_latestJob->store(++m_job);
        }
        flatten();  // ungrouped (until the groups come)
        return;
    }
    m_pending = false;
    // The split is done here and now, so any earlier job is made outdated as well.
    m_latestJob->store(++m_job);
    QList<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    // sorted per level on keys taken from the stored cells: splitting compares no texts
    Keys keys;
    for (int c : std::as_const(m_groupColumns))
        keys.push_back(std::make_shared<GridKeyColumn>(src, c));
    Partition p;
    partitionLevel(p, all, 0, -1, QString(), keys);
    m_groups = std::move(p.groups);
    m_top = std::move(p.top);
    m_layoutColumns = m_groupColumns;
    flatten();
}

// Starts the split in the background, or returns false to have build() do it at once. All refusals
// come before the job number or the pending flag is touched, so a refusal leaves nothing to undo.
// It refuses when background work is off, the table has fewer rows than the threshold, or a key
// column cannot be detached from the model.
bool GridGroupModel::startJob()
{
    const QAbstractItemModel *src = sourceModel();
    const int n = src ? src->rowCount() : 0;
    const int least = GridSortModel::backgroundRows();
    if (!m_background || least <= 0 || n < least)
        return false;
    Keys keys;
    for (int c : std::as_const(m_groupColumns)) {
        auto k = std::make_shared<GridKeyColumn>(src, c);
        if (!k->canDetach())
            return false;
        keys.push_back(std::move(k));
    }
    // the numbers the group rows and footers sum (a column only the model can sum is summed when shown)
    auto summed = std::make_shared<SummedColumns>();
    for (int c = 0; c < m_columns.size(); ++c) {
        const SummaryKind kind = m_columns[c].group.kind;
        if (kind != SummaryKind::None && summaryCanBeCopied(src, c, kind))
            summed->push_back({c, kind, {}});
    }
    // Taking a new number is what cancels the job before it; both the queued parts and the worker
    // compare against it.
    const quint64 job = ++m_job;
    m_latestJob->store(job);
    m_pending = true;
    m_jobSumsStale = false;
    takeJobPart(job, keys, summed, n, 0, 0);
    return true;
}

// Parts 0 .. keys - 1 are the key columns, a slice of rows each turn; then one summed column a
// turn. Whatever changes the rows or the grouping meanwhile starts a new job (build()).
void GridGroupModel::takeJobPart(quint64 job, const Keys &keys, const std::shared_ptr<SummedColumns> &summed,
                                 int n, size_t part, int from)
{
    if (job != m_job || !m_pending)
        return;  // superseded
    // Queues the next part instead of calling it, so the event loop handles other events between
    // slices. The shared pointers in the lambda keep the keys and sums alive until then.
    const auto next = [&](size_t nextPart, int nextFrom) {
        QMetaObject::invokeMethod(
            this, [this, job, keys, summed, n, nextPart, nextFrom] { takeJobPart(job, keys, summed, n, nextPart, nextFrom); },
            Qt::QueuedConnection);
    };
    if (part < keys.size()) {
        // The last slice is cut at n. Only when it is done is the column finished and the next
        // part begun at row 0.
        const int to = std::min(n, from + GridKeyColumn::kDetachSliceRows);
        keys[part]->detachRows(from, to);
        if (to < n) {
            next(part, to);
            return;
        }
        keys[part]->finishDetach();
        next(part + 1, 0);
        return;
    }
    // Parts after the keys number the summed columns: with 2 key columns and 3 summed ones, parts
    // 2, 3 and 4 are summed columns 0, 1 and 2.
    if (const size_t s = part - keys.size(); s < summed->size()) {
        Summed &column = (*summed)[s];
        // Asked again although startJob() checked it, because the table can change between turns.
        // One column that fails marks the whole set stale, and landJob() then discards all the
        // sums of this job.
        if (!summaryCanBeCopied(sourceModel(), column.column, column.kind))
            m_jobSumsStale = true;  // the table went into an edit: summed when shown
        else
            column.values.take(sourceModel(), column.column);
        next(part + 1, 0);
        return;
    }
    const QList<int> columns = m_groupColumns;
    const QPointer<GridGroupModel> self(this);
    const std::shared_ptr<std::atomic<quint64>> latest = m_latestJob;
    // The worker uses only the detached keys, the copied values and plain copies; self is merely
    // handed on to onMain(). Nothing on this side may alter keys or summed from here on, as they
    // are shared with the worker.
    startWorker(this, [self, keys, summed, n, job, columns, latest] {
        if (latest->load() != job)
            return;
        QList<int> all(n);
        std::iota(all.begin(), all.end(), 0);
        Partition p;
        partitionLevel(p, all, 0, -1, QString(), keys);
        // The job number is read again for each group, so an outdated job stops early. Sums are
        // filed under group * 65536 + column: group 2, column 5 is 131077. This stays unique while
        // columns are below 65536.
        for (int gi = 0; gi < p.groups.size() && latest->load() == job; ++gi)
            for (const Summed &s : *summed)
                p.summaries.insert(qint64(gi) * 65536 + s.column, s.values.summary(s.kind, &p.groups[gi].rows));
        if (latest->load() == job)
            onMain(self, [&](GridGroupModel *m) { m->landJob(job, columns, std::move(p)); });
    });
}

void GridGroupModel::landJob(quint64 job, const QList<int> &columns, Partition &&partition)
{
    // Checked once more on arrival, since a newer job or other group columns may have come in
    // after the worker's last look.
    if (job != m_job || !m_pending || columns != m_groupColumns)
        return;
    m_pending = false;
    beginResetModel();
    m_groups = std::move(partition.groups);
    m_top = std::move(partition.top);
    // Setting the layout columns is what makes flatten() produce groups instead of plain rows.
    m_layoutColumns = columns;
    m_summaryTexts.clear();
    // Stale sums are replaced by an empty table, and groupSummaryValue() then computes each one
    // when it is asked for.
    m_summaryValues = m_jobSumsStale ? QHash<qint64, QVariant>() : std::move(partition.summaries);
    flatten();
    endResetModel();
    // Sent after the reset has ended, so that listeners already see the grouped rows.
    emit groupsLanded();
}

// Refills the groups after a sort of the source without splitting again. The tree, the keys and
// the order of the groups stay; only the row numbers in them change. It relies on m_leafOfTable,
// which is filled only when the source is a GridSortModel, so the cast below succeeds.
void GridGroupModel::regroupSorted()
{
    const auto *sort = qobject_cast<const GridSortModel *>(sourceModel());
    for (Group &g : m_groups)
        g.rows.clear();
    const int n = sort->rowCount();
    // Going through the rows in their new order leaves each group's list ascending. A row is added
    // to its leaf and to each group above it: if table row 7 is now row 0 and its leaf is group 2
    // under group 0, then 0 is appended to both. A row without a leaf is skipped.
    for (int p = 0; p < n; ++p) {
        const int t = sort->sourceRow(p);
        for (int gi = t >= 0 && t < m_leafOfTable.size() ? m_leafOfTable[t] : -1; gi >= 0; gi = m_groups[gi].parent)
            m_groups[gi].rows.append(p);
    }
    // the sums are made again in the new order when shown (a sum of decimals follows its order)
    m_summaryTexts.clear();
    m_summaryValues.clear();
    flatten();
}

// Splits rows by the key column of this level and calls itself for the next level within each
// group, so a parent is stored before its children. rows must be ascending for equal values to
// keep the source order. It touches no member of the model, which lets the worker run it.
void GridGroupModel::partitionLevel(Partition &out, const QList<int> &rows, int level, int parent,
                                    const QString &parentKey, const Keys &keys)
{
    const GridKeyColumn &key = *keys[size_t(level)];
    // Split by value, groups in ascending value order, rows in source order.
    QList<int> ordered = rows;
    QList<bool> tied;
    key.sortRows(ordered, &tied);  // rows come in ascending order: ties keep it
    // tied[i] says that row i has the same value as the one before it. Flags 0 1 0 1 1 give two
    // groups, positions 0 to 1 and 2 to 4. Each run has at least one row, so no group is empty.
    for (qsizetype i = 0; i < ordered.size();) {
        qsizetype end = i + 1;
        while (end < ordered.size() && tied[end])
            ++end;
        Group g;
        g.parent = parent;
        g.level = level;
        // The key holds the whole path of values, so the same value under two different parents
        // gives two keys, and each can be collapsed by itself.
        g.key = parentKey + QChar(0x1f) + key.keyText(ordered[i]);
        g.rows = ordered.mid(i, end - i);
        const int gi = int(out.groups.size());
        (parent < 0 ? out.top : out.groups[parent].children).append(gi);
        out.groups.append(std::move(g));
        if (level + 1 < int(keys.size())) {
            // Copies, not references: the recursion appends to out.groups, which can move its
            // elements in memory.
            const QList<int> part = out.groups[gi].rows;
            const QString k = out.groups[gi].key;
            partitionLevel(out, part, level + 1, gi, k, keys);
        }
        i = end;
    }
}

void GridGroupModel::flatten()
{
    m_rows.clear();
    m_dataRows = 0;
    const int n = sourceModel() ? sourceModel()->rowCount() : 0;
    // Rows start as "not shown"; those inside a collapsed group keep the -1.
    m_proxyOfSource.fill(-1, n);
    // Tests the columns the groups were built with, not the wanted ones, so a pending job shows
    // plain rows.
    if (m_layoutColumns.isEmpty()) {
        m_rows.resize(n);
        for (int r = 0; r < n; ++r) {
            m_proxyOfSource[r] = r;
            m_rows[r] = {DataRow, -1, r, r};
        }
        m_dataRows = n;
        return;
    }
    // Upper bound: each source row once, and a group row and a footer for each group.
    m_rows.reserve(n + 2 * m_groups.size());
    const bool footer = groupHasFooter();
    for (int gi : std::as_const(m_top))
        flattenGroup(gi, footer);
}

// Appends a group in display order: its own row, then its subgroups or data rows, then the footer.
// A collapsed group gives its own row alone, without a footer. An expanded leaf group with source
// rows 4 and 9 and a footer adds four rows: group row, 4, 9, footer.
void GridGroupModel::flattenGroup(int gi, bool footer)
{
    const Group &g = m_groups[gi];
    m_rows.append({GroupRow, gi, -1, -1});
    if (m_collapsed.contains(g.key))
        return;
    if (!g.children.isEmpty()) {
        for (int child : g.children)
            flattenGroup(child, footer);
    } else {
        for (int r : g.rows) {
            m_proxyOfSource[r] = int(m_rows.size());
            m_rows.append({DataRow, gi, r, m_dataRows});
            ++m_dataRows;
        }
    }
    if (footer)
        m_rows.append({GroupFooterRow, gi, -1, -1});
}

// A row out of range counts as a data row; sourceRow() checks the range itself and gives -1 for
// it, so such a row still maps to nothing.
GridGroupModel::RowKind GridGroupModel::rowKind(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].kind : DataRow;
}

// Data rows lie one level below the innermost group: with two group columns the group rows are at
// 0 and 1 and the data rows at 2. Ungrouped rows have no group and give -1.
int GridGroupModel::level(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].group < 0)
        return -1;
    return m_rows[row].kind == DataRow ? int(m_layoutColumns.size()) : m_groups[m_rows[row].group].level;
}

int GridGroupModel::sourceRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].kind == DataRow ? m_rows[row].source : -1;
}

// Gives -1 also for an existing source row that a collapsed group hides.
int GridGroupModel::proxyRow(int sourceRow) const
{
    return sourceRow >= 0 && sourceRow < m_proxyOfSource.size() ? m_proxyOfSource[sourceRow] : -1;
}

// The rows of a group row or footer, including those of its subgroups and those hidden by
// collapsing.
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
    // Only the row list is made again. The groups keep their numbers, so the cached sums and texts
    // stay valid.
    flatten();
    endResetModel();
}

void GridGroupModel::expandAll()
{
    if (m_collapsed.isEmpty())
        return;
    beginResetModel();
    m_collapsed.clear();
    flatten();
    endResetModel();
}

// Groups of all levels are collapsed, so opening an outer group afterwards shows its subgroups
// still closed.
void GridGroupModel::collapseAll()
{
    beginResetModel();
    for (const Group &g : std::as_const(m_groups))
        m_collapsed.insert(g.key);
    flatten();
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

bool GridGroupModel::showsSummary(RowKind kind, const GridSummary &summary)
{
    // A group row shows the group summaries placed in the footer, a group footer row its own.
    const SummaryPosition pos = kind == GroupRow ? SummaryPosition::Footer : SummaryPosition::GroupFooter;
    // The test for DataRow is needed, as a data row would otherwise be given the position of a
    // footer row above.
    return kind != DataRow && summary.isSet() && summary.position == pos;
}

// A column that is unset or beyond the current columns falls back to the first one.
int GridGroupModel::labelColumn() const
{
    return m_labelColumn >= 0 && m_labelColumn < columnCount() ? m_labelColumn : 0;
}

QString GridGroupModel::groupCaption(int row, bool marked) const
{
    if (rowKind(row) != GroupRow)
        return {};
    const Group &g = m_groups[m_rows[row].group];
    const int gc = m_layoutColumns.at(g.level);
    const QString caption = sourceModel()->headerData(gc, Qt::Horizontal, Qt::DisplayRole).toString();
    // The value is shown as the source displays it in the group's first row, which exists because
    // groups are never made empty.
    const QModelIndex first = sourceModel()->index(g.rows.first(), gc);
    QString text = caption + QStringLiteral(" : ") + first.data(Qt::DisplayRole).toString();
    // The marks stand for nesting and state in plain text: a collapsed group at level 1 starts
    // with four spaces and "+ ".
    if (marked)
        text.prepend(QString(g.level * 4, QLatin1Char(' '))
                     + (m_collapsed.contains(g.key) ? QStringLiteral("+ ") : QStringLiteral("- ")));
    return text;
}

QString GridGroupModel::labelText(const QString &caption, const QString &summary)
{
    return summary.isEmpty() ? caption : caption + QStringLiteral(" ") + summary;
}

// Takes the sum that the background job left, if there is one, and otherwise computes it from the
// group's source rows. A computed value is not stored here; groupCellText() keeps its formatted
// text instead.
QVariant GridGroupModel::groupSummaryValue(int row, int column) const
{
    const RowKind kind = rowKind(row);
    if (kind == DataRow || column < 0 || column >= m_columns.size() || !showsSummary(kind, m_columns[column].group))
        return {};
    const int group = m_rows[row].group;
    const auto summed = m_summaryValues.constFind(qint64(group) * 65536 + column);
    return summed != m_summaryValues.cend() ? *summed
                                            : computeSummary(sourceModel(), column, m_columns[column].group.kind,
                                                             &m_groups[group].rows);
}

QString GridGroupModel::groupCellText(int row, int column, bool marked) const
{
    const RowKind kind = rowKind(row);
    if (kind == DataRow || column < 0 || column >= columnCount())
        return {};
    // There may be fewer column descriptions than model columns; a column without one simply has
    // no summary.
    const GridColumn *col = column < m_columns.size() ? &m_columns[column] : nullptr;
    QString summary;
    if (col && showsSummary(kind, col->group)) {
        // Doubling the column leaves the lowest bit to tell a group row from a footer: group 2,
        // column 5 in a group row is 131072 + 10 + 1 = 131083. Columns must stay below 32768 for
        // this to be unique.
        const qint64 at = qint64(m_rows[row].group) * 65536 + column * 2 + (kind == GroupRow ? 1 : 0);
        auto it = m_summaryTexts.constFind(at);
        if (it == m_summaryTexts.cend())
            it = m_summaryTexts.insert(at, formatSummary(groupSummaryValue(row, column), col->group.kind, col->group.format));
        summary = *it;
    }
    // "caption : value" of the group, then the summaries shown in the group row.
    if (kind == GroupRow && column == labelColumn())
        return labelText(groupCaption(row, marked), summary);
    return summary;
}

QVariant GridGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const RowKind kind = rowKind(index.row());
    // Kind and level are answered before anything is passed on, so they work for data rows as
    // well.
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
        return kind == GroupRow && index.column() == labelColumn() ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Group rows and footers map to no source index, so writing to them returns false. No signal is
// sent here; the change comes back through the source's dataChanged.
bool GridGroupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const QModelIndex s = mapToSource(index);
    return s.isValid() && sourceModel()->setData(s, value, role);
}

Qt::ItemFlags GridGroupModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled but neither selectable nor editable.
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
    // Group rows and footers have no source row and so no vertical header.
    const int s = sourceRow(section);
    return s < 0 ? QVariant() : sourceModel()->headerData(s, orientation, role);
}
