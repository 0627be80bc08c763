// Sorting and grouping of large tables on a worker: the order and the groups that come in are
// the ones the grid makes at once, a newer sort, grouping or change of the rows supersedes one
// that runs, and the view's models stay consistent meanwhile.

#include "gridgroup.h"
#include "gridmodel.h"
#include "gridview.h"
#include "memtable.h"
#include "memtablemodel.h"
#include "worker.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

enum F { Id, Qty, Amt, Day, Stamp, Name, Flag, Code };

MemTable makeTable(int rows, quint32 seed = 7)
{
    MemTable t;
    t.addField("id", FieldKind::Int64);
    t.addField("qty", FieldKind::Float);
    t.addField("amt", FieldKind::Currency);
    t.addField("day", FieldKind::Date);
    t.addField("stamp", FieldKind::DateTime);
    t.addField("name", FieldKind::WideText);
    t.addField("flag", FieldKind::Boolean);
    t.addField("code", FieldKind::Text);
    t.open();
    auto rnd = [&seed](quint32 mod) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % mod;
    };
    const QStringList names = {"螺丝钉 M6x20 不锈钢 ", "螺丝钉 M6x20 不锈钢", "Steel bracket", QString::fromUtf8("\xF0\xA0\x80\x80 库"),
                               "（备用）", "", "a", "ａ"};
    for (int r = 0; r < rows; ++r) {
        t.append();
        if (r % 17 != 3)
            t.setFieldValue(Id, qint64(rnd(50)) - 25);
        if (r % 11 != 5)
            t.setFieldValue(Qty, rnd(7) == 0 ? (r % 2 ? -0.0 : 0.0) : double(rnd(200)) / 8 - 10);
        t.setFieldValue(Amt, double(rnd(1000000)) / 100 - 5000);
        if (r % 13 != 0)
            t.setFieldValue(Day, QDate(2024, 1, 1).addDays(rnd(400)));
        t.setFieldValue(Stamp, QDateTime(QDate(1990, 1, 1).addDays(rnd(20000)), QTime(0, 0).addMSecs(rnd(86400000))));
        if (r % 19 != 0) {
            const QString &n = names[rnd(quint32(names.size()))];
            t.setFieldValue(Name, rnd(3) == 0 ? n : n + QString::number(rnd(40)));
        }
        if (r % 7 != 0)
            t.setFieldValue(Flag, rnd(2) == 1);
        if (r % 23 != 0)
            t.setFieldValue(Code, QStringLiteral("SHARED-LONG-PREFIX-%1").arg(r * 7919 % rows));
        if (!t.post())
            qFatal("post failed");
    }
    t.commitUpdates();
    return t;
}

void addColumns(GridView &g, const MemTable &t)
{
    for (const FieldDef &f : t.fields()) {
        GridColumn c;
        c.fieldName = f.name;
        c.caption = f.name;
        g.addColumn(c);
    }
}

// The models a grid stacks, without the background: the order and groups made at once.
struct AtOnce {
    MemTableModel source;
    GridColumnModel columns;
    GridSortModel sort;
    GridGroupModel group;
    AtOnce(MemTable *t, const QList<GridColumn> &cols) : source(t)
    {
        columns.setSourceModel(&source);
        columns.setColumns(cols);
        sort.setSourceModel(&columns);
        group.setSourceModel(&sort);
        group.setColumns(cols);
    }
    QList<int> order() const
    {
        QList<int> rows;
        for (int r = 0; r < sort.rowCount(); ++r)
            rows << sort.sourceRow(r);
        return rows;
    }
    // One text per shown row: kind, level and the table row of data rows.
    QStringList groupRows() const
    {
        QStringList out;
        for (int r = 0; r < group.rowCount(); ++r)
            out << QStringLiteral("%1/%2/%3")
                       .arg(int(group.rowKind(r)))
                       .arg(group.level(r))
                       .arg(group.sourceRow(r) < 0 ? -1 : sort.sourceRow(group.sourceRow(r)));
        return out;
    }
};

QList<int> shownOrder(const GridView &g)
{
    QList<int> rows;
    for (int r = 0; r < g.rowCount(); ++r)
        rows << g.tableRow(r);
    return rows;
}

QStringList shownGroupRows(const GridView &g)
{
    QStringList out;
    const GridGroupModel *m = g.groupModel();
    for (int r = 0; r < m->rowCount(); ++r)
        out << QStringLiteral("%1/%2/%3").arg(int(m->rowKind(r))).arg(m->level(r)).arg(g.tableRow(r));
    return out;
}

QList<int> tableOrder(int rows)
{
    QList<int> out;
    for (int r = 0; r < rows; ++r)
        out << r;
    return out;
}

constexpr int kRows = 3000;

}  // namespace

class TestGridArrange : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { GridSortModel::setBackgroundRows(1000); }
    void cleanupTestCase()
    {
        waitForWorkers(30000);
        GridSortModel::setBackgroundRows(20000);
    }

    void sortLandsInTheOrderMadeAtOnce_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("order");
        const char *names[] = {"integers", "floats", "decimals", "dates", "date-times", "Chinese texts",
                               "booleans", "narrow texts"};
        for (int f = Id; f <= Code; ++f) {
            QTest::addRow("%s ascending", names[f]) << f << int(Qt::AscendingOrder);
            QTest::addRow("%s descending", names[f]) << f << int(Qt::DescendingOrder);
        }
    }

    void sortLandsInTheOrderMadeAtOnce()
    {
        QFETCH(int, field);
        QFETCH(int, order);
        MemTable t = makeTable(kRows);
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester sortTester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        AtOnce ref(&t, g.columns());
        ref.sort.sort(field, Qt::SortOrder(order));
        QVERIFY(!ref.sort.isSorting());

        QSignalSpy landed(g.sortModel(), &GridSortModel::sortLanded);
        g.sortByColumn(field, Qt::SortOrder(order));
        QVERIFY(g.isArranging());
        QCOMPARE(shownOrder(g), tableOrder(kRows));  // the rows keep their order meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QCOMPARE(landed.count(), 1);
        QCOMPARE(shownOrder(g), ref.order());
        QCOMPARE(g.sortColumn(), field);

        // a reload of other rows: the table's order first, then the sorted one
        MemTable again = makeTable(kRows, 99);
        t.swap(again);
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QCOMPARE(shownOrder(g), ref.order());  // ref follows the same table at once
        g.setDataTable(nullptr);
    }

    // Only the last of several sorts lands; a sort that the operator cleared never lands; a sort
    // that ran over rows that changed meanwhile is made again over the new rows.
    void supersededSortNeverLands()
    {
        MemTable t = makeTable(kRows);
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester sortTester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        AtOnce ref(&t, g.columns());
        QSignalSpy layouts(g.sortModel(), &QAbstractItemModel::layoutChanged);
        QSignalSpy landed(g.sortModel(), &GridSortModel::sortLanded);

        g.sortByColumn(Name, Qt::AscendingOrder);
        g.sortByColumn(Amt, Qt::DescendingOrder);
        g.sortByColumn(Code, Qt::AscendingOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QVERIFY(waitForWorkers(30000));
        QCOMPARE(landed.count(), 1);
        QCOMPARE(layouts.count(), 1);
        ref.sort.sort(Code, Qt::AscendingOrder);
        QCOMPARE(shownOrder(g), ref.order());

        // cleared while it runs: back to the table's order at once, nothing lands later
        landed.clear();
        g.sortByColumn(Day, Qt::AscendingOrder);
        g.clearSort();
        QVERIFY(!g.isArranging());
        QVERIFY(waitForWorkers(30000));
        QCoreApplication::processEvents();
        QCOMPARE(landed.count(), 0);
        QCOMPARE(shownOrder(g), tableOrder(kRows));

        // rows appended and a key changed while it runs: the order is of the rows as they are now
        g.sortByColumn(Id, Qt::DescendingOrder);
        QVERIFY(g.isArranging());
        t.append();
        t.setFieldValue(Id, qint64(1000));
        QVERIFY(t.post());
        t.setValue(5, Id, qint64(-1000));
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QVERIFY(waitForWorkers(30000));
        QCoreApplication::processEvents();
        ref.sort.sort(Id, Qt::DescendingOrder);
        QCOMPARE(shownOrder(g), ref.order());
        QCOMPARE(g.tableRow(0), kRows);  // the new row with the largest id comes first
        g.setDataTable(nullptr);
    }

    // A table large enough that the sort's keys are copied over several turns of the event loop:
    // a key changed between the turns (in a row already copied and in one still to come) and a
    // reload between them give the order of the rows as they are now.
    void keysCopiedInTurnsFollowChanges()
    {
        const int rows = 40000;
        MemTable t = makeTable(rows);
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester sortTester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        AtOnce ref(&t, g.columns());

        g.sortByColumn(Name, Qt::AscendingOrder);
        QVERIFY(g.isArranging());
        QCoreApplication::processEvents();
        t.setValue(0, Name, QStringLiteral("～ 最后"));
        t.setValue(rows - 1, Name, QStringLiteral("~ after the letters"));
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QVERIFY(waitForWorkers(30000));
        QCoreApplication::processEvents();
        ref.sort.sort(Name, Qt::AscendingOrder);
        QCOMPARE(shownOrder(g), ref.order());
        QCOMPARE(g.tableRow(rows - 1), 0);

        g.sortByColumn(Code, Qt::DescendingOrder);
        QVERIFY(g.isArranging());
        QCoreApplication::processEvents();
        MemTable other = makeTable(rows, 31);
        t.swap(other);
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QVERIFY(waitForWorkers(30000));
        QCoreApplication::processEvents();
        ref.sort.sort(Code, Qt::DescendingOrder);
        QCOMPARE(shownOrder(g), ref.order());
        QCOMPARE(g.rowCount(), rows);
        g.setDataTable(nullptr);
    }

    void groupsLandAsMadeAtOnce_data()
    {
        QTest::addColumn<QList<int>>("groups");
        QTest::addColumn<int>("sortField");
        QTest::addRow("by text") << QList<int>{Name} << -1;
        QTest::addRow("by date, sorted by amount") << QList<int>{Day} << int(Amt);
        QTest::addRow("by flag and integer") << QList<int>{Flag, Id} << -1;
        QTest::addRow("by float and text, sorted by code") << QList<int>{Qty, Code} << int(Code);
    }

    void groupsLandAsMadeAtOnce()
    {
        QFETCH(QList<int>, groups);
        QFETCH(int, sortField);
        MemTable t = makeTable(kRows);
        GridView g;
        QList<GridColumn> cols;
        for (const FieldDef &f : t.fields()) {
            GridColumn c;
            c.fieldName = f.name;
            c.caption = f.name;
            if (f.name == QLatin1String("amt"))
                c.group = {SummaryKind::Sum, SummaryPosition::GroupFooter, QString()};
            g.addColumn(c);
            cols << c;
        }
        g.setDataTable(&t);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        AtOnce ref(&t, cols);
        if (sortField >= 0) {
            g.sortByColumn(sortField, Qt::AscendingOrder);
            ref.sort.sort(sortField, Qt::AscendingOrder);
        }
        ref.group.setGroupColumns(groups);
        QSignalSpy landed(g.groupModel(), &GridGroupModel::groupsLanded);
        g.setGroupColumns(groups);
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QCOMPARE(shownGroupRows(g), ref.groupRows());
        QCOMPARE(landed.count(), 1);
        // the footers sum the rows of their groups
        for (int r = 0; r < g.rowCount(); ++r)
            if (g.isGroupFooterRow(r))
                QCOMPARE(g.groupModel()->groupCellText(r, Amt), ref.group.groupCellText(r, Amt));

        // collapse and expand keep the groups; a sort keeps them and orders the rows in each
        g.collapseAllGroups();
        ref.group.collapseAll();
        QCOMPARE(shownGroupRows(g), ref.groupRows());
        g.expandAllGroups();
        ref.group.expandAll();
        g.sortByColumn(Stamp, Qt::DescendingOrder);
        ref.sort.sort(Stamp, Qt::DescendingOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QCOMPARE(shownGroupRows(g), ref.groupRows());
        g.setDataTable(nullptr);
    }

    // Sums and averages over the stored cells are the sums of the values in the rows' order,
    // NULL left out, the row in the edit buffer with its buffered value.
    void sumsReadTheStoredCells_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("kind");
        QTest::addRow("integer sum") << int(Id) << int(SummaryKind::Sum);
        QTest::addRow("float average") << int(Qty) << int(SummaryKind::Average);
        QTest::addRow("decimal sum") << int(Amt) << int(SummaryKind::Sum);
    }

    void sumsReadTheStoredCells()
    {
        QFETCH(int, field);
        QFETCH(int, kind);
        MemTable t = makeTable(200);
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        g.sortByColumn(Name, Qt::DescendingOrder);
        const auto expected = [&](const QList<int> *rows) {
            double sum = 0;
            int count = 0;
            const int n = rows ? int(rows->size()) : g.sortModel()->rowCount();
            for (int i = 0; i < n; ++i) {
                const QVariant v = t.value(g.sortModel()->sourceRow(rows ? rows->at(i) : i), field);
                if (v.isValid() && !v.isNull()) {
                    sum += v.toDouble();
                    ++count;
                }
            }
            return SummaryKind(kind) == SummaryKind::Sum ? QVariant(sum) : QVariant(sum / count);
        };
        QCOMPARE(computeSummary(g.sortModel(), field, SummaryKind(kind)), expected(nullptr));
        const QList<int> some = {7, 3, 150, 0, 42};
        QCOMPARE(computeSummary(g.sortModel(), field, SummaryKind(kind), &some), expected(&some));
        t.setCurrentRow(g.sortModel()->sourceRow(3));
        QVERIFY(t.edit());
        t.setFieldValue(field, field == Id ? QVariant(qint64(100000)) : QVariant(12345.25));
        QCOMPARE(computeSummary(g.sortModel(), field, SummaryKind(kind)), expected(nullptr));
        QCOMPARE(computeSummary(g.sortModel(), field, SummaryKind(kind), &some), expected(&some));
        t.cancel();
        g.setDataTable(nullptr);
    }

    // The footer keeps its sums per block of rows and adds again only the blocks whose rows
    // changed: after each change it shows to the bit what the sum made at once and the worker's
    // copy give, every row added in blocks in the rows' order, also when the change moves rows
    // (a sorted column), comes through the edit buffer, or adds, inserts or removes a row. Over a large
    // table the worker's sums bring their blocks: a change of a cell is then summed at once.
    // Kept blocks add again only the rows a change can have moved: a changed row its block, rows
    // that came or went at a row every block from that row's on; the sum is the one made at once.
    void blocksAddOnlyWhatMoved_data()
    {
        QTest::addColumn<bool>("shift");  // else a change of cells
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<int>("addedFrom");
        QTest::addRow("a cell in the first block") << false << 5 << 3000 << 0;
        QTest::addRow("a cell in the last block") << false << 2999 << 3000 << 2048;
        QTest::addRow("a row appended") << true << 3000 << 3001 << 2048;
        QTest::addRow("rows appended past a block") << true << 3000 << 3100 << 2048;
        QTest::addRow("a row inserted in the last block") << true << 2961 << 3001 << 2048;
        QTest::addRow("a row inserted in the second block") << true << 1100 << 3001 << 1024;
        QTest::addRow("a row removed in the last block") << true << 2997 << 2999 << 2048;
        QTest::addRow("rows removed down to the first block") << true << 900 << 900 << 0;
        QTest::addRow("a row inserted first") << true << 0 << 3001 << 0;
    }

    void blocksAddOnlyWhatMoved()
    {
        QFETCH(bool, shift);
        QFETCH(int, first);
        QFETCH(int, rowsAfter);
        QFETCH(int, addedFrom);
        std::vector<double> values(3000);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = i % 7 == 0 ? 1e16 : double(i) * 0.1;
        std::vector<std::pair<int, int>> added;
        const BlockSums::AddRows add = [&](int from, int to, BlockSum &b) {
            added.emplace_back(from, to);
            for (int r = from; r < to; ++r) {
                b.sum += values[size_t(r)];
                ++b.count;
            }
        };
        BlockSums kept;
        kept.update(int(values.size()), add);
        if (shift) {
            const int before = int(values.size());
            if (rowsAfter > before)
                values.insert(values.begin() + first, size_t(rowsAfter - before), -3.25);
            else
                values.erase(values.begin() + first, values.begin() + first + (before - rowsAfter));
            kept.rowsShifted(first, rowsAfter);
        } else {
            values[size_t(first)] = 42.5;
            kept.rowsChanged(first, first);
        }
        added.clear();
        const BlockSum got = kept.update(rowsAfter, add);
        QVERIFY(!added.empty());
        QCOMPARE(added.front().first, addedFrom);
        QCOMPARE(added.back().second, shift ? rowsAfter : std::min(rowsAfter, addedFrom + kSumBlockRows));
        const BlockSum want = BlockSums::sumRows(rowsAfter, add);
        QCOMPARE(got.sum, want.sum);
        QCOMPARE(got.count, rowsAfter);
    }

    void footerSumsFollowEachChange_data()
    {
        QTest::addColumn<int>("sortField");
        QTest::addColumn<bool>("worker");
        QTest::addRow("table order") << -1 << false;
        QTest::addRow("sorted by a summed column") << int(Qty) << false;
        QTest::addRow("sorted by name") << int(Name) << false;
        QTest::addRow("worker, table order") << -1 << true;
        QTest::addRow("worker, sorted by a summed column") << int(Qty) << true;
    }

    void footerSumsFollowEachChange()
    {
        QFETCH(int, sortField);
        QFETCH(bool, worker);
        struct Arrange {
            explicit Arrange(int rows) { GridSortModel::setBackgroundRows(rows); }
            ~Arrange() { GridSortModel::setBackgroundRows(1000); }
        } arrange(worker ? kRows - 500 : 0);
        MemTable t = makeTable(kRows);
        // numbers whose sum depends on the order they are added in
        for (int r : {0, 1, 1500, 2999})
            t.setValue(r, Qty, r == 2999 ? -1e16 : 1e16);
        GridView g;
        g.setFooterVisible(true);
        const QList<std::pair<int, SummaryKind>> sums = {
            {Id, SummaryKind::Sum}, {Qty, SummaryKind::Average}, {Amt, SummaryKind::Sum}, {Qty, SummaryKind::Sum}};
        for (const FieldDef &f : t.fields()) {
            GridColumn c;
            c.fieldName = f.name;
            c.caption = f.name;
            if (f.name == QLatin1String("id") || f.name == QLatin1String("amt"))
                c.footer = {SummaryKind::Sum, SummaryPosition::Footer, QString()};
            if (f.name == QLatin1String("qty"))
                c.footer = {SummaryKind::Average, SummaryPosition::Footer, QString()};
            g.addColumn(c);
        }
        g.setDataTable(&t);
        if (sortField >= 0)
            g.sortByColumn(sortField, Qt::AscendingOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        const auto blocked = [&](int field, SummaryKind kind, bool inBlocks) {
            double sum = 0;
            int count = 0;
            const int n = g.sortModel()->rowCount();
            for (int b = 0; b < n; b += inBlocks ? kSumBlockRows : n) {
                double blockSum = 0;
                for (int i = b; i < std::min(n, b + (inBlocks ? kSumBlockRows : n)); ++i) {
                    const QVariant v = t.value(g.sortModel()->sourceRow(i), field);
                    if (v.isValid() && !v.isNull()) {
                        blockSum += v.toDouble();
                        ++count;
                    }
                }
                sum += blockSum;
            }
            return kind == SummaryKind::Sum ? sum : sum / count;
        };
        QVERIFY(blocked(Qty, SummaryKind::Sum, true) != blocked(Qty, SummaryKind::Sum, false));
        // inBlock: a change of cells in kept blocks, summed at once also over a large table
        const auto check = [&](const char *step, bool inBlock = false) {
            if (worker && inBlock)
                QVERIFY2(g.summariesReady(), step);
            QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(g.summariesReady(), 30000);
            for (const auto &[field, kind] : sums) {
                const QString what = QStringLiteral("%1, field %2").arg(QLatin1String(step)).arg(field);
                const double want = blocked(field, kind, true);
                const double atOnce = computeSummary(g.sortModel(), field, kind).toDouble();
                QVERIFY2(atOnce == want, qPrintable(what + QStringLiteral(": at once %1, rows %2").arg(atOnce, 0, 'g', 17).arg(want, 0, 'g', 17)));
                if (kind == g.columns().at(field).footer.kind) {
                    const double shown = g.summaryValue(field).toDouble();
                    QVERIFY2(shown == want, qPrintable(what + QStringLiteral(": footer %1, rows %2").arg(shown, 0, 'g', 17).arg(want, 0, 'g', 17)));
                }
                GridSummaryColumn copy;
                if (copy.take(g.sortModel(), field)) {
                    const double copied = copy.summary(kind).toDouble();
                    QVERIFY2(copied == want, qPrintable(what + QStringLiteral(": copy %1, rows %2").arg(copied, 0, 'g', 17).arg(want, 0, 'g', 17)));
                }
            }
        };
        check("first");
        t.setValue(5, Qty, 0.375);
        check("a cell in the first block", sortField != Qty);
        t.setValue(2998, Amt, 12345.67);
        t.setValue(2998, Id, qint64(-7));
        check("cells in the last block", true);
        t.setValue(1200, Qty, QVariant());
        check("a cell emptied", sortField != Qty);
        t.setValue(1201, Name, QStringLiteral("改名"));
        check("a cell of no summed column", true);
        t.setCurrentRow(1500);
        QVERIFY(t.edit());
        t.setFieldValue(Qty, 0.125);
        check("a cell in the edit buffer");
        QVERIFY(t.post());
        check("posted");
        QVERIFY(t.edit());
        t.setFieldValue(Amt, 99999.0);
        check("edited again");
        t.cancel();
        check("cancelled");
        t.append();
        t.setFieldValue(Qty, 3.0);
        t.setFieldValue(Amt, 4.5);
        check("a row appended, in its buffer");
        QVERIFY(t.post());
        check("the appended row posted");
        // rows that come or go keep the blocks before them
        t.setCurrentRow(t.rowCount() - 40);
        t.insert();
        t.setFieldValue(Qty, 2.0);
        t.setFieldValue(Amt, 1.5);
        QVERIFY(t.post());
        check("a row inserted in the last block");
        t.setCurrentRow(t.rowCount() - 3);
        QVERIFY(t.deleteCurrent());
        check("a row deleted in the last block");
        t.setCurrentRow(1100);
        t.insert();
        t.setFieldValue(Qty, -0.5);
        QVERIFY(t.post());
        check("a row inserted in the second block");
        t.setCurrentRow(10);
        QVERIFY(t.deleteCurrent());
        if (worker) {
            QVERIFY(!g.summariesReady());  // summed on a worker again
            t.setValue(100, Amt, 7.25);
            t.setValue(2500, Id, qint64(1));
            check("changed while the worker sums");
        }
        check("a row deleted");
        g.sortByColumn(Amt, Qt::DescendingOrder);
        check("sorted anew");
        t.setValue(0, Qty, 1e15);
        t.setValue(kRows - 1, Qty, -2.5);
        check("changed after the sort", true);
        g.setDataTable(nullptr);
    }

    // Over a large table the footer and the group rows sum on a worker: a paint before the sums
    // are in shows empty footer cells and starts the sums; what comes in are the figures of the
    // rows; a change of the rows while they are summed is summed again.
    void largeTableSumsOnAWorker()
    {
        MemTable t;
        t.addField("id", FieldKind::Int64);
        t.addField("qty", FieldKind::Float);
        t.addField("amt", FieldKind::Currency);
        t.addField("grp", FieldKind::WideText);
        t.addField("day", FieldKind::Date);
        t.open();
        for (int r = 0; r < 2000; ++r) {
            t.append();
            t.setFieldValue(0, qint64(r));
            t.setFieldValue(1, double(r % 9 + 1));
            t.setFieldValue(2, (r % 9 + 1) * 12.5);
            t.setFieldValue(3, QStringLiteral("G%1").arg(r % 3));
            t.setFieldValue(4, QDate(2024, 1, 1).addDays(r % 400));
            QVERIFY(t.post());
        }
        t.commitUpdates();
        GridView g;
        g.setFooterVisible(true);
        const auto column = [&](const char *field, GridSummary footer, GridSummary group = {}) {
            GridColumn c;
            c.fieldName = QString::fromLatin1(field);
            c.caption = c.fieldName;
            c.footer = footer;
            c.group = group;
            g.addColumn(c);
        };
        column("id", {SummaryKind::Sum, SummaryPosition::Footer, QStringLiteral("0")});
        column("qty", {SummaryKind::Average, SummaryPosition::Footer, QStringLiteral("0.0000")},
               {SummaryKind::Max, SummaryPosition::Footer, QStringLiteral("0")});
        column("amt", {SummaryKind::Sum, SummaryPosition::Footer, QStringLiteral("0.00")},
               {SummaryKind::Sum, SummaryPosition::GroupFooter, QStringLiteral("0.00")});
        column("grp", {SummaryKind::Count, SummaryPosition::Footer, QString()});
        g.setDataTable(&t);
        g.resize(900, 400);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTRY_VERIFY_WITH_TIMEOUT(g.summariesReady(), 30000);
        QCOMPARE(g.footerText(0), QStringLiteral("1999000"));
        QCOMPARE(g.footerText(1), QStringLiteral("4.9965"));
        QCOMPARE(g.footerText(2), QStringLiteral("124912.50"));
        QCOMPARE(g.footerText(3), QStringLiteral("2000"));

        // a changed cell: the paint finds the sums out of date and has them made again
        t.setValue(1999, 2, 1000.0);
        g.footerWidget()->repaint();
        QVERIFY(!g.summariesReady());
        QTRY_VERIFY_WITH_TIMEOUT(g.summariesReady(), 30000);
        QCOMPARE(g.footerText(2), QStringLiteral("125887.50"));
        // changed again before the sums came in: they land with the change still to add, which sums again
        g.setUpdatesEnabled(false);  // no paint starts sums meanwhile
        t.setValue(1999, 2, 100.0);
        QVERIFY(!g.summariesReady());
        t.setValue(1998, 2, 0.0);
        QVERIFY(waitForWorkers(30000));
        QCoreApplication::processEvents();
        QVERIFY(!g.summariesReady());
        QTRY_VERIFY_WITH_TIMEOUT(g.summariesReady(), 30000);
        QCOMPARE(g.footerText(2), QStringLiteral("124975.00"));
        g.setUpdatesEnabled(true);

        // grouped: the group rows and footers show the sums made with the groups
        QSignalSpy landed(g.groupModel(), &GridGroupModel::groupsLanded);
        g.setGroupColumns({3});
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QCOMPARE(landed.count(), 1);
        QStringList shown;
        for (int r = 0; r < g.rowCount(); ++r)
            if (!g.isDataRow(r))
                shown << g.groupModel()->groupCellText(r, 0) + QLatin1Char('|') + g.groupModel()->groupCellText(r, 1)
                             + QLatin1Char('|') + g.groupModel()->groupCellText(r, 2);
        QCOMPARE(shown, (QStringList{"grp : G0|7|", "||33300.00", "grp : G1|8|", "||41725.00",
                                     "grp : G2|9|", "||49950.00"}));
        g.setDataTable(nullptr);
    }

    // A grouping changed while one runs: only the last one lands; a reload supersedes too.
    void supersededGroupingNeverLands()
    {
        MemTable t = makeTable(kRows);
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        AtOnce ref(&t, g.columns());
        QSignalSpy landed(g.groupModel(), &GridGroupModel::groupsLanded);
        g.setGroupColumns({Name});
        QVERIFY(g.isArranging());
        QCOMPARE(g.dataRowCount(), kRows);  // ungrouped meanwhile
        g.setGroupColumns({Day});
        MemTable other = makeTable(kRows, 5);
        t.swap(other);
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QVERIFY(waitForWorkers(30000));
        QCoreApplication::processEvents();
        QCOMPARE(landed.count(), 1);
        ref.group.setGroupColumns({Day});
        QCOMPARE(shownGroupRows(g), ref.groupRows());
        g.setGroupColumns({});
        QVERIFY(!g.isArranging());
        QCOMPARE(shownOrder(g), tableOrder(kRows));
        g.setDataTable(nullptr);
    }
};

QTEST_MAIN(TestGridArrange)
#include "tst_gridarrange.moc"
