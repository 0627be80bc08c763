// Row grouping of the grid: group rows, group summaries, collapse/expand, sorting within groups,
// selection and row numbers on data rows, exports with every group open.

#include "gridgroup.h"
#include "gridkit.h"
#include "gridmodel.h"
#include "gridview.h"
#include "memtable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Checks how a grid view arranges the five rows of a small table into group rows, data rows and
// group footers, and how folding, sorting, selecting, editing and exporting work on top of that.
// Every test builds its own GroupedGrid and compares layout(), or single cells, with texts written
// out by hand. Table rows and view rows are numbered apart: view rows also count group rows and
// footers, and tableRow() and viewRow() convert between the two. The constants here number the
// table's fields; the grid's columns are added in the same order, so 0 to 3 mean the same in both.
enum F { Id, Kind, Store, Qty };

// id, kind, store, qty
MemTable makeTable()
{
    // Fields are numbered by the order of the addField() calls, so these four must stay in step
    // with the enum and with addColumns().
    MemTable t;
    t.addField(QStringLiteral("id"), FieldKind::Int32);
    t.addField(QStringLiteral("kind"), FieldKind::WideText, 10);
    t.addField(QStringLiteral("store"), FieldKind::WideText, 10);
    t.addField(QStringLiteral("qty"), FieldKind::Float);
    t.open();
    // The kinds alternate and the values are unsorted on purpose for the tests: table rows 1 and 3
    // form group A (5 + 4 = 9), rows 0, 2 and 4 group B (2 + 1.5 + 3 = 6.5), 15.5 together.
    // Changing a value here changes the expected texts in nearly the whole class.
    const struct { int id; const char *kind; const char *store; double qty; } rows[] = {
        {1, "B", "S1", 2}, {2, "A", "S2", 5}, {3, "B", "S2", 1.5}, {4, "A", "S1", 4}, {5, "B", "S1", 3},
    };
    for (const auto &r : rows) {
        t.append();
        t.setFieldValue(Id, r.id);
        t.setFieldValue(Kind, QString::fromUtf8(r.kind));
        t.setFieldValue(Store, QString::fromUtf8(r.store));
        t.setFieldValue(Qty, r.qty);
        t.post();
    }
    t.commitUpdates();
    return t;
}

GridColumn column(const QString &field, const QString &caption)
{
    GridColumn c;
    c.fieldName = field;
    c.caption = caption;
    return c;
}

// 0 id (group footer: count "小计"), 1 kind, 2 store, 3 qty (group footer: sum; group row: max)
void addColumns(GridView *g, bool maxInGroupRow = false)
{
    GridColumn id = column(QStringLiteral("id"), QStringLiteral("编号"));
    // The format holds only a label, so the footer cell reads "小计" and the count itself does not
    // appear. layout() relies on that text in column 0.
    id.group = {SummaryKind::Count, SummaryPosition::GroupFooter, QStringLiteral("小计")};
    g->addColumn(id);
    g->addColumn(column(QStringLiteral("kind"), QStringLiteral("类别")));
    g->addColumn(column(QStringLiteral("store"), QStringLiteral("仓库")));
    GridColumn qty = column(QStringLiteral("qty"), QStringLiteral("数量"));
    qty.displayFormat = QStringLiteral("0.##");
    qty.footer = {SummaryKind::Sum, SummaryPosition::Footer, {}};
    // Inside the group summary, position Footer puts the value on the group row itself, while
    // GroupFooter puts it on the row that closes the group. With the maximum chosen, the quantity
    // column therefore leaves its footer cell empty.
    qty.group = maxInGroupRow ? GridSummary{SummaryKind::Max, SummaryPosition::Footer, {}}
                              : GridSummary{SummaryKind::Sum, SummaryPosition::GroupFooter, QStringLiteral("0.##")};
    g->addColumn(qty);
}

// The table of makeTable() in a grid with the columns of addColumns(); its group model is checked
// by the model tester throughout.
struct GroupedGrid {
    // The members are already built when this body runs, so the tester also watches the model
    // while the table is attached and the columns are added.
    explicit GroupedGrid(bool maxInGroupRow = false)
    {
        g.setDataTable(&t);
        addColumns(&g, maxInGroupRow);
    }
    // The order of the members matters: the view works on the table by pointer and the tester on
    // the view's model, so they must be destroyed tester first, then view, then table.
    MemTable t = makeTable();
    GridView g;
    QAbstractItemModelTester tester{g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// One line per view row: "G:" group text, "F:" footer texts, or the ids of data rows.
QStringList layout(const GridView &g)
{
    // The fold mark stays in the group text, so a layout also shows whether a group is open ("-")
    // or closed ("+"). Trimming keeps leading blanks of nested levels out of the comparison.
    // Footers print columns 0 and 3 because those are the two that addColumns() may give a group
    // footer.
    QStringList out;
    for (int r = 0; r < g.rowCount(); ++r) {
        if (g.isGroupRow(r))
            out << QStringLiteral("G:") + g.cellText(r, 0).trimmed();
        else if (g.isGroupFooterRow(r))
            out << QStringLiteral("F:") + g.cellText(r, 0) + QLatin1Char('|') + g.cellText(r, 3);
        else
            out << g.cellText(r, 0);
    }
    return out;
}

} // namespace

// There is no shared set-up or clean-up slot; the tests can run alone and in any order because
// none leaves state behind for another.
class TestGridGroup : public QObject {
    Q_OBJECT
private slots:
    void groupsWithFooterSummaries();
    void groupRowSummary();
    void nestedGroups();
    void collapseAndExpand();
    void sortWithinGroupsKeepsSelection();
    void selectionAndNumbersOnDataRows();
    void rowsChangeUnderTester();
    void editMovesRowToOtherGroup();
    void exportWritesGroupsExpanded();
    void ungroupedPassesThrough();
};

void TestGridGroup::groupsWithFooterSummaries()
{
    GroupedGrid f;
    GridView &g = f.g;
    g.setGroupColumns({1});
    QVERIFY(g.isGrouped());
    // Groups in ascending value order, data rows in table order, a footer under each group.
    const QStringList expected{QStringLiteral("G:- 类别 : A"), QStringLiteral("2"), QStringLiteral("4"),
                               QStringLiteral("F:小计|9"),
                               QStringLiteral("G:- 类别 : B"), QStringLiteral("1"), QStringLiteral("3"),
                               QStringLiteral("5"), QStringLiteral("F:小计|6.5")};
    // The nine view rows are two group rows, five data rows and two footers; the row numbers used
    // below and in later tests come from this layout.
    QCOMPARE(layout(g), expected);
    QCOMPARE(g.dataRowCount(), 5);
    // A group row has no table row behind it, hence -1. View row 1 shows id 2, which is table row
    // 1, and table row 0 (id 1) is the first row of group B, at view row 5.
    QCOMPARE(g.tableRow(0), -1);
    QCOMPARE(g.tableRow(1), 1);
    QCOMPARE(g.viewRow(0), 5);
    // The view footer still sums every data row.
    QCOMPARE(g.footerText(3), QStringLiteral("15.5"));
    // Group rows and footers are neither editable nor selectable.
    QCOMPARE(g.groupModel()->flags(g.groupModel()->index(0, 3)), Qt::ItemIsEnabled);
    QCOMPARE(g.groupModel()->index(3, 3).data(GridGroupModel::RowKindRole).toInt(), int(GridGroupModel::GroupFooterRow));
}

void TestGridGroup::groupRowSummary()
{
    GroupedGrid f(true);
    GridView &g = f.g;
    g.setGroupColumns({1});
    // Summaries at position 0 show in the group row; the id column still has its footer row.
    QCOMPARE(g.rowCount(), 9);
    // The maximum of 5 and 4 in group A, and below it that of 2, 1.5 and 3 in group B, whose group
    // row is view row 4.
    QCOMPARE(g.cellText(0, 3), QStringLiteral("5"));
    QCOMPARE(g.cellText(4, 3), QStringLiteral("3"));
    QCOMPARE(g.cellText(3, 3), QString());
    QCOMPARE(g.cellText(3, 0), QStringLiteral("小计"));
}

void TestGridGroup::nestedGroups()
{
    GroupedGrid f;
    GridView &g = f.g;
    // The order of the list is the nesting order: kind outside, store inside. An inner footer
    // closes its store before the outer one closes the kind, as in 4, 5 and then 9 for group A.
    g.setGroupColumns({1, 2});
    const QStringList expected{
        QStringLiteral("G:- 类别 : A"),
        QStringLiteral("G:- 仓库 : S1"), QStringLiteral("4"), QStringLiteral("F:小计|4"),
        QStringLiteral("G:- 仓库 : S2"), QStringLiteral("2"), QStringLiteral("F:小计|5"),
        QStringLiteral("F:小计|9"),
        QStringLiteral("G:- 类别 : B"),
        QStringLiteral("G:- 仓库 : S1"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("F:小计|5"),
        QStringLiteral("G:- 仓库 : S2"), QStringLiteral("3"), QStringLiteral("F:小计|1.5"),
        QStringLiteral("F:小计|6.5")};
    QCOMPARE(layout(g), expected);
    // Levels count from 0 at the outermost group, and a data row lies one deeper than its
    // innermost group: view row 0 is level 0, the store group 1, the row with id 4 is 2.
    QCOMPARE(g.groupModel()->level(1), 1);
    QCOMPARE(g.groupModel()->level(2), 2);
}

void TestGridGroup::collapseAndExpand()
{
    GroupedGrid f;
    MemTable &t = f.t;
    GridView &g = f.g;
    g.setGroupColumns({1});
    QVERIFY(g.isGroupExpanded(0));
    // Closing a group hides its data rows and its footer too, so group A shrinks from four view
    // rows to one and group B moves up to view row 1.
    g.setGroupExpanded(0, false);
    QCOMPARE(layout(g), (QStringList{QStringLiteral("G:+ 类别 : A"), QStringLiteral("G:- 类别 : B"),
                                     QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"),
                                     QStringLiteral("F:小计|6.5")}));
    // Counts only the data rows on show, the three of group B, whereas the view footer checked
    // below keeps the sum over hidden rows as well.
    QCOMPARE(g.dataRowCount(), 3);
    QCOMPARE(g.viewRow(1), -1);  // hidden in the collapsed group
    QCOMPARE(g.footerText(3), QStringLiteral("15.5"));

    // Keys on a group row: Left collapses, Right expands.
    g.show();
    // With A closed, view row 1 is the group row of B. Closing it leaves the two group rows;
    // opening it brings back 2 + 3 data rows + 1 footer = 6.
    g.setCurrentCell(1, 0);
    QTest::keyClick(g.tableView(), Qt::Key_Left);
    QCOMPARE(g.rowCount(), 2);
    QTest::keyClick(g.tableView(), Qt::Key_Right);
    QCOMPARE(g.rowCount(), 6);
    g.expandAllGroups();
    QCOMPARE(g.rowCount(), 9);
    g.collapseAllGroups();
    QCOMPARE(g.rowCount(), 2);
    // Collapsed groups stay collapsed while the rows change.
    t.setCurrentRow(0);
    // The edit changes a quantity and not the grouping field, so the row stays in its group and
    // only the sums are affected.
    QVERIFY(t.edit());
    t.setFieldValue(Qty, 7.0);
    QVERIFY(t.post());
    QCOMPARE(g.rowCount(), 2);
    // Regrouping opens every group again.
    g.setGroupColumns({2});
    // By store there are again two groups, S1 with ids 1, 4 and 5 and S2 with ids 2 and 3: 2 + 5 +
    // 2 = 9 rows, which proves that neither is closed.
    QCOMPARE(g.rowCount(), 9);
}

void TestGridGroup::sortWithinGroupsKeepsSelection()
{
    GroupedGrid f;
    GridView &g = f.g;
    g.setCheckBoxSelection(true);
    g.setGroupColumns({1});
    // Rows are selected through viewRow() because setRowSelected() takes view rows, and those
    // numbers shift with every sort or regrouping.
    g.setRowSelected(g.viewRow(4), true);  // id 5
    g.setRowSelected(g.viewRow(1), true);  // id 2
    g.sortByColumn(3, Qt::DescendingOrder);
    // Group order stays by the group value; rows inside each group follow the sort.
    QCOMPARE(layout(g), (QStringList{QStringLiteral("G:- 类别 : A"), QStringLiteral("2"), QStringLiteral("4"),
                                     QStringLiteral("F:小计|9"), QStringLiteral("G:- 类别 : B"),
                                     QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("3"),
                                     QStringLiteral("F:小计|6.5")}));
    // The selection is kept by table row, so it survives the reordering. The list comes back
    // ascending although table row 4 was picked before row 1.
    QCOMPARE(g.selectedTableRows(), (QList<int>{1, 4}));
    g.sortByColumn(3, Qt::AscendingOrder);
    QCOMPARE(g.cellText(1, 0), QStringLiteral("4"));
    QCOMPARE(g.selectedTableRows(), (QList<int>{1, 4}));
}

void TestGridGroup::selectionAndNumbersOnDataRows()
{
    GroupedGrid f;
    GridView &g = f.g;
    g.setCheckBoxSelection(true);
    g.setGroupColumns({1});
    g.setRowSelected(0, true);  // a group row: nothing to select
    QCOMPARE(g.selectedCount(), 0);
    g.selectAllRows();
    // View rows 0, 3, 4 and 8 are missing from the list, being group rows and footers. They do not
    // count against the fully checked state either.
    QCOMPARE(g.selectedRows(), (QList<int>{1, 2, 5, 6, 7}));
    QCOMPARE(g.allRowsCheckState(), Qt::Checked);
    g.toggleRowSelected(3);  // a footer row
    QCOMPARE(g.selectedCount(), 5);
    g.toggleRowSelected(2);
    QCOMPARE(g.allRowsCheckState(), Qt::PartiallyChecked);
    // Double-click on a group row folds it instead of opening the row.
    QSignalSpy opened(&g, &GridView::rowDoubleClicked);
    g.resize(500, 400);
    // The signal is emitted directly below, so no mouse position has to hit a cell; the window is
    // only shown and waited for first.
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    emit g.tableView()->doubleClicked(g.groupModel()->index(0, 0));
    QCOMPARE(opened.count(), 0);
    QVERIFY(!g.isGroupExpanded(0));
    // The double-click above closed group A; without opening it again, view row 1 would be the
    // group row of B and not a data row.
    g.setGroupExpanded(0, true);
    emit g.tableView()->doubleClicked(g.groupModel()->index(1, 1));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().toInt(), 1);
    // Row numbers count data rows only.
    QCOMPARE(g.groupModel()->dataOrdinal(0), -1);
    // The ordinal starts at 0 and skips group rows and footers: view rows 1 and 2 are 0 and 1, and
    // view row 5, the first of group B, is 2.
    QCOMPARE(g.groupModel()->dataOrdinal(1), 0);
    QCOMPARE(g.groupModel()->dataOrdinal(5), 2);
    QCOMPARE(g.groupModel()->dataOrdinal(3), -1);
}

void TestGridGroup::rowsChangeUnderTester()
{
    GroupedGrid f;
    MemTable &t = f.t;
    GridView &g = f.g;
    g.setGroupColumns({1, 2});
    g.sortByColumn(0, Qt::DescendingOrder);
    t.append();
    t.setFieldValue(Id, 6);
    t.setFieldValue(Kind, QStringLiteral("C"));
    t.setFieldValue(Store, QStringLiteral("S3"));
    t.setFieldValue(Qty, 10.0);
    QVERIFY(t.post());
    // The new row brings five view rows at the end: the kind group, the store group, the data row
    // and one footer for each level. The fifth row from the end is thus the kind's group row.
    QCOMPARE(g.cellText(g.rowCount() - 5, 0).trimmed(), QStringLiteral("- 类别 : C"));
    QCOMPARE(g.dataRowCount(), 6);
    // A NULL group value forms a group of its own, first.
    t.append();
    t.setFieldValue(Id, 7);
    t.setFieldValue(Qty, 1.0);
    QVERIFY(t.post());
    QVERIFY(g.isGroupRow(0));
    // Neither kind nor store was set, so a NULL store group is nested in the NULL kind group, and
    // the data row follows them at view row 2.
    QCOMPARE(g.cellText(2, 0), QStringLiteral("7"));
    t.setCurrentRow(1);
    QVERIFY(t.deleteCurrent());
    QCOMPARE(g.dataRowCount(), 6);
    g.setGroupColumns({});
    // Five rows at first, two appended, one deleted: without groups, six view rows remain and no
    // footers among them.
    QCOMPARE(g.rowCount(), 6);
    t.emptyTable();
    QCOMPARE(g.rowCount(), 0);
    g.setGroupColumns({1});
    // Grouping an empty table makes no group rows and no footers.
    QCOMPARE(g.rowCount(), 0);
}

void TestGridGroup::editMovesRowToOtherGroup()
{
    GroupedGrid f;
    MemTable &t = f.t;
    GridView &g = f.g;
    g.setCheckBoxSelection(true);
    g.setGroupColumns({1});
    g.setRowSelected(g.viewRow(2), true);  // id 3, group B
    t.setCurrentRow(2);
    QVERIFY(t.edit());
    t.setFieldValue(Kind, QStringLiteral("A"));
    QVERIFY(t.post());
    QCOMPARE(layout(g), (QStringList{QStringLiteral("G:- 类别 : A"), QStringLiteral("2"), QStringLiteral("3"),
                                     QStringLiteral("4"), QStringLiteral("F:小计|10.5"),
                                     QStringLiteral("G:- 类别 : B"), QStringLiteral("1"), QStringLiteral("5"),
                                     QStringLiteral("F:小计|5")}));
    // Table row 2 is still the selected one although its view row changed from 6 to 2.
    QCOMPARE(g.selectedTableRows(), QList<int>{2});
    // The last row of a group leaves: the group goes.
    for (int row : {0, 4}) {
        t.setCurrentRow(row);
        QVERIFY(t.edit());
        t.setFieldValue(Kind, QStringLiteral("A"));
        QVERIFY(t.post());
    }
    // Group B vanishes with its group row and its footer, leaving 1 + 5 + 1 rows. The last one is
    // the footer of A, which now sums the whole table.
    QCOMPARE(g.rowCount(), 7);
    QCOMPARE(g.cellText(6, 3), QStringLiteral("15.5"));
}

void TestGridGroup::exportWritesGroupsExpanded()
{
    GroupedGrid f;
    GridView &g = f.g;
    g.setGroupColumns({1});
    g.setGroupExpanded(0, false);
    const ExportSheet all = g.exportSheet(false);
    // The sheet has the nine rows of the open layout although group A is closed in the view, and
    // its group texts come without the fold mark.
    QCOMPARE(all.rows.size(), 9);
    QCOMPARE(all.rows[0][0].text, QStringLiteral("类别 : A"));
    QCOMPARE(all.rows[1][0].text, QStringLiteral("2"));
    QCOMPARE(all.rows[3][0].text, QStringLiteral("小计"));
    QCOMPARE(all.rows[3][3].text, QStringLiteral("9"));
    QVERIFY(!g.isGroupExpanded(0));  // the view keeps its own state

    g.setCheckBoxSelection(true);
    g.setRowSelected(g.viewRow(4), true);  // id 5, group B
    const ExportSheet picked = g.exportSheet(true);
    QCOMPARE(picked.rows.size(), 3);
    QCOMPARE(picked.rows[0][0].text, QStringLiteral("类别 : B"));
    QCOMPARE(picked.rows[1][0].text, QStringLiteral("5"));
    // The export of selected rows keeps the group row and footer around them and leaves out groups
    // with no selected row. The footer still sums the whole group, 6.5, and not just the 3 of the
    // selected row.
    QCOMPARE(picked.rows[2][3].text, QStringLiteral("6.5"));
}

void TestGridGroup::ungroupedPassesThrough()
{
    GroupedGrid f;
    MemTable &t = f.t;
    GridView &g = f.g;
    QCOMPARE(g.rowCount(), 5);
    QVERIFY(g.isDataRow(0));
    QCOMPARE(g.dataRowCount(), 5);
    QSignalSpy resets(g.groupModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(g.groupModel(), &QAbstractItemModel::rowsInserted);
    t.append();
    t.setFieldValue(Id, 6);
    QVERIFY(t.post());
    // Ungrouped, a new row must arrive as a single insertion. A reset would show the same rows but
    // fail the count on the next line.
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(resets.count(), 0);
    g.selectAllRows();
    g.sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(g.cellText(0, 0), QStringLiteral("6"));
    QCOMPARE(g.selectedCount(), 6);
    // Sorting must reorder the rows without a reset too, and the six selected rows stay selected
    // through it.
    QCOMPARE(resets.count(), 0);
}

// Generates main() with an application object that the widgets need. The include after it brings
// in the meta-object code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_MAIN(TestGridGroup)
#include "tst_gridgroup.moc"
