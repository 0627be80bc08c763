// Sorted and grouped grids: the order made from the stored cells is the order the values give
// when compared as QVariants (numbers, dates, texts with Chinese characters, empty and NULL
// values), also while rows come, go and change.

#include "gridgroup.h"
#include "gridmodel.h"
#include "gridview.h"
#include "memtable.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <algorithm>

namespace {

enum F { Id, Qty, Amt, Day, Stamp, Name, Flag, Code };

// The comparison a sorted grid used on the cell values: NULL first, numbers by value, other
// values as QVariant compares them.
int variantCompare(const QVariant &a, const QVariant &b)
{
    const bool na = !a.isValid(), nb = !b.isValid();
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    const int ta = a.metaType().id(), tb = b.metaType().id();
    if (ta == QMetaType::LongLong && tb == QMetaType::LongLong)
        return a.toLongLong() < b.toLongLong() ? -1 : (a.toLongLong() > b.toLongLong() ? 1 : 0);
    if (ta == QMetaType::Double && tb == QMetaType::Double)
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    const QPartialOrdering o = QVariant::compare(a, b);
    return o == QPartialOrdering::Less ? -1 : (o == QPartialOrdering::Greater ? 1 : 0);
}

// Table rows in the order that comparison gives (ties in table order; descending reverses it).
QList<int> referenceOrder(const MemTable &t, int field, Qt::SortOrder order)
{
    QList<int> rows;
    for (int r = 0; r < t.rowCount(); ++r)
        rows << r;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int c = variantCompare(t.value(a, field), t.value(b, field));
        return c != 0 ? c < 0 : a < b;
    });
    if (order == Qt::DescendingOrder)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

QList<int> shownOrder(const GridView &g)
{
    QList<int> rows;
    for (int r = 0; r < g.rowCount(); ++r)
        rows << g.tableRow(r);
    return rows;
}

struct Row {
    QVariant id, qty, amt, day, stamp, name, flag, code;
};

MemTable makeTable()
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
    const QVariant null;
    const QList<Row> rows = {
        {5, 2.5, 100.25, QDate(2024, 3, 1), QDateTime(QDate(2024, 3, 1), QTime(8, 0)), "分仓库", true, "B2"},
        {-3, -1.0, 0.0, QDate(1999, 12, 31), QDateTime(QDate(2024, 3, 1), QTime(7, 59, 59)), "", false, "b1"},
        {null, 2.5, null, null, null, null, null, null},
        {12, 1e9, -0.5, QDate(2024, 2, 29), QDateTime(QDate(2023, 1, 1), QTime(0, 0)), "主仓库", true, ""},
        {5, 0.1, 100.25, QDate(2024, 3, 1), QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0, 1)), "仓库", false, "A"},
        {0, null, 7.0, QDate(2024, 1, 1), null, "螺丝 M6", true, "a"},
        {7, -1e-3, 3.0, QDate(2025, 1, 1), QDateTime(QDate(2030, 6, 1), QTime(12, 0)), "（备用）", false, "Z"},
        {8, 3.0, 3.0, null, QDateTime(QDate(1990, 6, 1), QTime(12, 0)), QString::fromUtf8("\xF0\xA0\x80\x80 库"), null,
         "B2"},
        {9, 3.0, null, QDate(2024, 3, 1), QDateTime(QDate(2024, 3, 1), QTime(8, 0)), "Zebra", true, "b1"},
        {10, 2.5, 1.0, QDate(2024, 3, 1), null, "zebra", false, "A"},
        {11, 2.5, 1.0, QDate(2024, 3, 2), null, "螺丝", true, null},
        {12, 1.0, 1.0, QDate(2024, 3, 2), null, "", false, ""},
    };
    for (const Row &r : rows) {
        t.append();
        const QVariant values[] = {r.id, r.qty, r.amt, r.day, r.stamp, r.name, r.flag, r.code};
        for (int f = 0; f < 8; ++f)
            if (values[f].isValid())
                t.setFieldValue(f, values[f]);
        t.post();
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

// Many rows, so that long texts sharing their first bytes, texts that are the start of others,
// repeated values and narrow number ranges all take part; NULL and empty values among them.
MemTable makeLargeTable(int rows)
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
    quint32 seed = 7;
    auto rnd = [&seed](quint32 mod) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % mod;
    };
    const QStringList names = {"螺丝钉 M6x20 不锈钢 ", "螺丝钉 M6x20 不锈钢", "螺丝钉 M6x20 不锈钢 A",
                               "Steel bracket, galvanised ", QString::fromUtf8("\xF0\xA0\x80\x80 库"),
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

}  // namespace

class TestGridSort : public QObject {
    Q_OBJECT

private slots:
    void sortOrderOfEveryKind_data()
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

    void sortOrderOfEveryKind()
    {
        QFETCH(int, field);
        QFETCH(int, order);
        MemTable t = makeTable();
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester tester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        g.sortByColumn(field, Qt::SortOrder(order));
        QCOMPARE(shownOrder(g), referenceOrder(t, field, Qt::SortOrder(order)));
        // a reload of the same rows keeps the order
        MemTable again = makeTable();
        t.swap(again);
        QCOMPARE(g.sortColumn(), field);
        QCOMPARE(shownOrder(g), referenceOrder(t, field, Qt::SortOrder(order)));
        g.setDataTable(nullptr);
    }

    void largeTableOrder_data() { sortOrderOfEveryKind_data(); }

    void largeTableOrder()
    {
        QFETCH(int, field);
        QFETCH(int, order);
        MemTable t = makeLargeTable(3000);
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester tester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        g.sortByColumn(field, Qt::SortOrder(order));
        QCOMPARE(shownOrder(g), referenceOrder(t, field, Qt::SortOrder(order)));
        MemTable again = makeLargeTable(3000);
        t.swap(again);
        QCOMPARE(shownOrder(g), referenceOrder(t, field, Qt::SortOrder(order)));
        // grouped on the column (unsorted): groups ascending, rows in table order in each
        g.clearSort();
        g.setGroupColumns({field});
        QList<int> data;
        for (int r = 0; r < g.rowCount(); ++r)
            if (g.isDataRow(r))
                data << g.tableRow(r);
        QCOMPARE(data, referenceOrder(t, field, Qt::AscendingOrder));
        g.setDataTable(nullptr);
    }

    // Texts sort as QString compares them: by UTF-16 code units, so a character beyond the
    // basic plane comes before the full-width forms; "" after NULL.
    void textOrderWrittenOut()
    {
        MemTable t = makeTable();
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        g.sortByColumn(Name, Qt::AscendingOrder);
        QStringList names;
        for (int r = 0; r < g.rowCount(); ++r)
            names << (g.cellValue(r, Name).isValid() ? g.cellText(r, Name) : QStringLiteral("<NULL>"));
        QCOMPARE(names, (QStringList{"<NULL>", "", "", "Zebra", "zebra", "主仓库", "仓库", "分仓库", "螺丝",
                                     "螺丝 M6", QString::fromUtf8("\xF0\xA0\x80\x80 库"), "（备用）"}));
        g.setDataTable(nullptr);
    }

    // Rows that come, go and change keep their sorted places; the models stay sound.
    void sortedGridFollowsChanges()
    {
        MemTable t = makeTable();
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester sortTester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        g.sortByColumn(Amt, Qt::DescendingOrder);
        const auto check = [&] { QCOMPARE(shownOrder(g), referenceOrder(t, Amt, Qt::DescendingOrder)); };

        t.append();  // a new row (NULL) goes last in descending order, also while it is edited
        check();
        t.setFieldValue(Amt, 50.0);
        check();
        QVERIFY(t.post());
        check();
        QCOMPARE(g.cellValue(g.viewRow(t.rowCount() - 1), Amt), QVariant(50.0));

        QVERIFY(t.setValue(0, Amt, -100.0));  // moves down to the last value before the NULLs
        check();
        QCOMPARE(g.viewRow(0), 10);

        t.setCurrentRow(3);
        QVERIFY(t.deleteCurrent());
        check();
        t.last();
        QVERIFY(t.deleteCurrent());
        check();
        t.setCurrentRow(1);
        t.insert();
        t.setFieldValue(Amt, 1e6);
        QVERIFY(t.post());
        check();
        QCOMPARE(g.tableRow(0), 1);

        g.clearSort();
        QCOMPARE(shownOrder(g), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        g.setDataTable(nullptr);
    }

    // A filter shows the rows it names, sorted and grouped as every row is, sums only them, and
    // follows the rows that come (shown) and go; a new table ends it. The models stay sound.
    void filteredRowsFollowChanges()
    {
        MemTable t = makeTable();
        GridView g;
        addColumns(g, t);
        GridColumn amt = g.column(Amt);
        amt.footer = {SummaryKind::Sum, SummaryPosition::Footer, QString()};
        g.setColumn(Amt, amt);
        g.setDataTable(&t);
        QAbstractItemModelTester sortTester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        GridSortModel *m = g.sortModel();
        m->setRowFilter({1, 3, 4, 8});
        QVERIFY(m->isFiltered());
        QCOMPARE(shownOrder(g), (QList<int>{1, 3, 4, 8}));
        QCOMPARE(g.summaryValue(Amt).toDouble(), 99.75);
        QCOMPARE(g.viewRow(2), -1);

        g.setGroupColumns({Flag});  // false, true; rows in table order
        QList<int> data;
        for (int r = 0; r < g.rowCount(); ++r)
            if (g.isDataRow(r))
                data << g.tableRow(r);
        QCOMPARE(data, (QList<int>{1, 4, 3, 8}));
        g.setGroupColumns({});

        g.sortByColumn(Amt, Qt::AscendingOrder);
        QCOMPARE(shownOrder(g), (QList<int>{8, 3, 1, 4}));
        t.setCurrentRow(2);  // a new row before table row 2 is shown, in its sorted place
        t.insert();
        t.setFieldValue(Amt, 5.0);
        QVERIFY(t.post());
        QCOMPARE(shownOrder(g), (QList<int>{9, 4, 1, 2, 5}));
        QVERIFY(t.setValue(1, Amt, 200.0));
        QCOMPARE(shownOrder(g), (QList<int>{9, 4, 2, 5, 1}));
        t.setCurrentRow(4);  // a shown row goes
        QVERIFY(t.deleteCurrent());
        QCOMPARE(shownOrder(g), (QList<int>{8, 2, 4, 1}));
        t.setCurrentRow(0);  // a hidden one goes: the rows after it move up
        QVERIFY(t.deleteCurrent());
        QCOMPARE(shownOrder(g), (QList<int>{7, 1, 3, 0}));
        QCOMPARE(g.summaryValue(Amt).toDouble(), 305.25);

        g.clearSort();
        QCOMPARE(shownOrder(g), (QList<int>{0, 1, 3, 7}));
        t.last();  // unsorted: a row appended comes last
        t.append();
        QVERIFY(t.post());
        QCOMPARE(shownOrder(g), (QList<int>{0, 1, 3, 7, 11}));
        t.setCurrentRow(7);
        QVERIFY(t.deleteCurrent());
        QCOMPARE(shownOrder(g), (QList<int>{0, 1, 3, 10}));
        m->clearRowFilter();
        QVERIFY(!m->isFiltered());
        QCOMPARE(shownOrder(g), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

        m->setRowFilter({0, 2});
        MemTable again = makeTable();
        t.swap(again);
        QVERIFY(!m->isFiltered());
        QCOMPARE(shownOrder(g), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        g.setDataTable(nullptr);
    }

    // A large filtered table is sorted on a worker over the rows the filter shows.
    void largeFilteredTableSortsInTheBackground()
    {
        GridSortModel::setBackgroundRows(1000);
        MemTable t = makeLargeTable(3000);
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester tester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVector<int> third;
        for (int r = 0; r < t.rowCount(); r += 3)
            third << r;
        g.sortModel()->setRowFilter(third);
        g.sortByColumn(Name, Qt::DescendingOrder);
        QVERIFY(g.isArranging());
        QTRY_VERIFY_WITH_TIMEOUT(!g.isArranging(), 30000);
        QList<int> want;
        for (int r : referenceOrder(t, Name, Qt::DescendingOrder))
            if (r % 3 == 0)
                want << r;
        QCOMPARE(shownOrder(g), want);
        g.setDataTable(nullptr);
        GridSortModel::setBackgroundRows(20000);
    }

    // Groups in ascending value order, their rows in the grid's order.
    void groupsFollowTheValues()
    {
        MemTable t = makeTable();
        GridView g;
        addColumns(g, t);
        g.setDataTable(&t);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        g.sortByColumn(Id, Qt::DescendingOrder);
        g.setGroupColumns({Code, Day});
        QStringList shown;
        for (int r = 0; r < g.rowCount(); ++r) {
            if (g.isGroupRow(r))
                shown << QStringLiteral("[%1]").arg(g.groupModel()->level(r));
            else if (g.isDataRow(r))
                shown << g.cellText(r, Id);
        }
        // code: NULL, "", "A", "B2", "Z", "a", "b1"; within each, days ascending (NULL first)
        QCOMPARE(shown, (QStringList{"[0]", "[1]", "",                           // code NULL: day NULL
                                     "[1]", "11",                                // 2024-03-02
                                     "[0]", "[1]", "12", "[1]", "12",            // "": 2024-02-29 12; 2024-03-02 12
                                     "[0]", "[1]", "10", "5",                    // "A": 2024-03-01 (id desc)
                                     "[0]", "[1]", "8", "[1]", "5",              // "B2": NULL 8; 2024-03-01 5
                                     "[0]", "[1]", "7",                          // "Z": 2025-01-01
                                     "[0]", "[1]", "0",                          // "a": 2024-01-01
                                     "[0]", "[1]", "-3", "[1]", "9"}));          // "b1": 1999-12-31; 2024-03-01
        g.setDataTable(nullptr);
    }
};

QTEST_MAIN(TestGridSort)
#include "tst_gridsort.moc"
