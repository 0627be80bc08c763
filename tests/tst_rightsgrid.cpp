// The rights grid: its layout, the toggles and bulk commands, and the rows a save sends for
// them; then the grid widget pressed and right-clicked as an operator would.
#include "requestmembers.h"

#include "core/detailchangeencoder.h"
#include "platform/json.h"
#include "platform/memtable.h"
#include "staff/rightsgrid.h"
#include "staff/rightsgridview.h"

#include <QAction>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <QMenu>
#include <QTest>

namespace {

// The text of a granted cell. The empty string is its counterpart for a right not granted, so the
// bulk commands take one or the other as the new content of their cells.
const QString kMark = QStringLiteral("√");

// The rights rows of a staff member as loaded from the server (no pending changes).
void loadRights(MemTable &t, int staffId, const QList<QPair<int, QString>> &rows)
{
    // The fields are filled below by position, so this order is fixed: 0 is authoritydetailid, 1
    // is staffid and 2 is tablecode. A field put in front would shift all three.
    t.addField(QStringLiteral("authoritydetailid"), FieldKind::Int32);
    t.addField(QStringLiteral("staffid"), FieldKind::Int32);
    t.addField(QStringLiteral("tablecode"), FieldKind::WideText, 20);
    // QVERIFY leaves the function it stands in, so a failure here ends loadRights and marks the
    // test as failed, while the calling test goes on to its next line.
    QVERIFY(t.open());
    for (const auto &r : rows) {
        t.append();
        t.setFieldValue(0, r.first);
        t.setFieldValue(1, staffId);
        t.setFieldValue(2, r.second);
        QVERIFY(t.post());
    }
    // Turns the appended rows into stored ones. Without this a save would report them as inserts,
    // and the expected members of saveRows could not hold zero counts.
    t.commitUpdates();
}

// The detail keys of table 0 that a save of rights would send.
Members detailMembers(const MemTable &rights)
{
    // The index 0 passed below ends up in the key names, as in insertcnt0 and detailtbname0. The
    // data keys count up with the rows instead: two deletes give deldata0 and deldata1.
    DetailChangeEncoder encoder;
    JsonObject request;
    encoder.AddDetailChangesToJson(rights, request, 0, QStringLiteral("xt_authoritydetail"),
                                   QStringLiteral("authoritydetailid"));
    return membersOf(request);
}

// These three build expected members as name, kind letter and value as text. With numbers and
// arrays turned into strings too, a whole request is compared as one list, order included.
Member text(const char *name, const QString &value) { return {QString::fromLatin1(name), 't', value}; }
Member number(const char *name, int value) { return {QString::fromLatin1(name), 'n', QString::number(value)}; }
// The parts of the array are given as a single string, for example
// tablecode|'0104702'|authoritydetailid=0||authoritydetailid for an inserted right.
Member array(const char *name, const QString &joined) { return {QString::fromLatin1(name), 'a', joined}; }

// Gives a point in viewport coordinates, fit for events sent to the viewport; ShownGrid::at maps
// it on for events sent to the window. Row comes first here, while RightsGridState::Press and
// SelectCell take the column first.
QPoint cellCentre(TRightsGrid &grid, int row, int column)
{
    return grid.visualRect(grid.model()->index(row, column)).center();
}

}  // namespace

// The slots up to badStoredCodes work on RightsGridState without a widget, the later ones on a
// shown TRightsGrid. Qt Test runs a slot once for each row of the _data slot of the same name.
class TestRightsGrid : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void codes_data();
    void codes();
    void saveRows_data();
    void saveRows();
    void bulkCommands();
    void pressesThatChangeNothing_data();
    void pressesThatChangeNothing();
    void badStoredCodes();
    void gridWidget();
    void doubleClicks_data();
    void doubleClicks();
    void halfVisibleRow();
    void contextMenu_data();
    void contextMenu();
};

// Pins the fixed shape: row 0 is the header and rows 1 to 47 are modules, which makes 48. Columns
// 0 and 1 hold number and name, columns 2 to 11 the ten operations.
void TestRightsGrid::layout()
{
    RightsGridState s;
    QCOMPARE(RightsGridState::kRows, 48);
    QCOMPARE(RightsGridState::kColumns, 12);
    // The position of a caption is its operation number, from 浏览 at 2 to 打印 at 11, and that number
    // goes into the right codes. Moving a caption would give stored codes another meaning.
    const QStringList header = {"序", "模块名称", "浏览", "新增", "修改", "删除", "审核", "反审核", "作废", "反作废", "导出", "打印"};
    for (int c = 0; c < 12; ++c)
        QCOMPARE(s.cellText(0, c), header[c]);
    // The place in this list, counted from 1, is the module number in the codes: 员工目录 is third and
    // yields 0100303 for 新增. A module put in the middle would shift the codes of those after it.
    const QStringList modules = {
        "系统字典",     "部门目录",     "员工目录",     "员工图文",     "客户分类",     "客户目录",
        "导入客户资料", "产品分类",     "产品目录",     "产品图文",     "导入产品资料", "导入产品图片",
        "入库开单",     "导入入库单",   "入库查询",     "出库开单",     "导入出库单",   "出库查询",
        "待付款入库单", "付款查询",     "待收款出库单", "收款查询",     "入库明细统计", "入库汇总统计",
        "出库明细统计", "出库汇总统计", "付款明细统计", "付款汇总统计", "收款明细统计", "收款汇总统计",
        "记事本",       "内部公告",     "打印配置",     "备份数据",     "表格列配置",   "查看保密图文",
        "权限设置",     "分仓库存",     "部门限制",     "业务员限制",   "拆装开单",     "拆装查询",
        "调拨开单",     "调拨查询",     "盘点开单",     "盘点查询",     "库存汇总统计"};
    // Checked before the loop, which indexes modules up to 46; a shorter list would be read past
    // its end.
    QCOMPARE(modules.size(), 47);
    for (int r = 1; r <= 47; ++r) {
        QCOMPARE(s.cellText(r, 0), QString::number(r));
        QCOMPARE(s.cellText(r, 1), modules[r - 1]);
        // No rights have been loaded into this state, so its operation cells must be empty.
        for (int c = 2; c < 12; ++c)
            QCOMPARE(s.cellText(r, c), QString());
    }
}

// A code is 01, then the module in three digits, then the operation in two. Module 3 with
// operation 3 gives 01 003 03, and module 47 with operation 2 gives 01 047 02.
void TestRightsGrid::codes_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("code");
    QTest::newRow("员工目录 新增") << 3 << 3 << "0100303";
    QTest::newRow("库存汇总统计 浏览") << 47 << 2 << "0104702";
    QTest::newRow("系统字典 打印") << 1 << 11 << "0100111";
}

void TestRightsGrid::codes()
{
    QFETCH(int, module);
    QFETCH(int, operation);
    QFETCH(QString, code);
    QCOMPARE(RightCode(module, operation), code);
}

// The rows start from the two rights that saveRows loads: id 31 for module 1, operation 3, and id
// 32 for module 47, operation 10.
void TestRightsGrid::saveRows_data()
{
    QTest::addColumn<QString>("presses");  // "row,column;..." left presses on the completed grid
    QTest::addColumn<Members>("expected");
    // A save without changes still names its table and sends the three counts as zero, with no
    // insertdata or deldata key.
    const Members none = {text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 0), number("editcnt0", 0),
                          number("delcnt0", 0)};
    QTest::newRow("one grant") << "47,2"
                               << Members{text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 1),
                                          array("insertdata0", "tablecode|'0104702'|authoritydetailid=0||authoritydetailid"),
                                          number("editcnt0", 0), number("delcnt0", 0)};
    // The second press brings the cell back to its stored content, here empty, so nothing is left
    // to insert.
    QTest::newRow("pressed twice") << "47,2;47,2" << none;
    // A revoked right is sent as a delete by the id it was loaded with: cell 1,3 is code 0100103,
    // stored under id 31.
    QTest::newRow("stored right revoked") << "1,3"
                                          << Members{text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 0),
                                                     number("editcnt0", 0), number("delcnt0", 1),
                                                     array("deldata0", "authoritydetailid=31")};
    // Granting a stored right again must cancel the revocation. A delete followed by an insert
    // would leave the same rights but replace the row and its id.
    QTest::newRow("revoked and granted again") << "1,3;1,3" << none;
    // The presses come in the reverse of code order. The inserts still go out as 0100204 before
    // 0100511, so their order follows the grid and not the clicks.
    QTest::newRow("two grants in code order")
        << "5,11;2,4"
        << Members{text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 2),
                   array("insertdata0", "tablecode|'0100204'|authoritydetailid=0||authoritydetailid"),
                   array("insertdata1", "tablecode|'0100511'|authoritydetailid=0||authoritydetailid"),
                   number("editcnt0", 0), number("delcnt0", 0)};
}

void TestRightsGrid::saveRows()
{
    QFETCH(QString, presses);
    QFETCH(Members, expected);
    MemTable rights;
    loadRights(rights, 12, {{31, "0100103"}, {32, "0104710"}});
    RightsGridState s;
    // The return value counts the codes that found a cell, here both.
    QCOMPARE(s.LoadStaffRights(rights), 2);
    QCOMPARE(s.mark(1, 3), kMark);
    for (const QString &p : presses.split(u';')) {
        const QStringList rc = p.split(u',');
        // The data rows name the cell as row,column but Press takes the column first, hence rc[1]
        // before rc[0]. Press returns true when it toggled a cell.
        QVERIFY(s.Press(Qt::LeftButton, rc[1].toInt(), rc[0].toInt()));
    }
    // Changes are applied to the table only if there are some. For presses that cancel out, the
    // table stays as loaded and must encode to the empty save.
    if (s.CountRightChanges())
        QVERIFY(s.ApplyRightChanges(rights));
    QCOMPARE(detailMembers(rights), expected);
    // Applying makes the present marks the stored ones, so a second save straight after it would
    // find no changes.
    QVERIFY(!s.CountRightChanges());
    // The cells pressed now hold their marks as stored; others kept theirs.
    QCOMPARE(s.storedMark(47, 10), kMark);
}

// Takes the bulk commands through three states: clearing a staff member with stored rights,
// granting all to one without, and the row and column commands on a remembered cell.
void TestRightsGrid::bulkCommands()
{
    MemTable rights;
    loadRights(rights, 12, {{31, "0100103"}, {32, "0104710"}});
    RightsGridState s;
    s.LoadStaffRights(rights);

    // 清除所有权限 on staff 12 with two stored rights: both rows are deleted.
    s.SetAllRights(QString());
    // Neither count can be -1, so the comparisons below also prove that CountRightChanges wrote
    // both values.
    int granted = -1, revoked = -1;
    QVERIFY(s.CountRightChanges(&granted, &revoked));
    QCOMPARE(granted, 0);
    QCOMPARE(revoked, 2);
    QVERIFY(s.ApplyRightChanges(rights));
    QCOMPARE(detailMembers(rights),
             (Members{text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 0), number("editcnt0", 0),
                      number("delcnt0", 2), array("deldata0", "authoritydetailid=31"),
                      array("deldata1", "authoritydetailid=32")}));

    // 添加所有权限 without rights: 470 appends.
    MemTable empty;
    // Opens the table with its fields but no rows, so ApplyRightChanges has something to append
    // to.
    loadRights(empty, 0, {});
    RightsGridState all;
    all.SetAllRights(kMark);
    QVERIFY(all.CountRightChanges(&granted, &revoked));
    // 47 modules times 10 operations.
    QCOMPARE(granted, 470);
    QVERIFY(all.ApplyRightChanges(empty));
    QCOMPARE(empty.rowCount(), 470);

    // Row and column commands act on the remembered cell.
    RightsGridState rows;
    rows.SetRowRights(kMark);  // no current cell yet: nothing
    QVERIFY(!rows.CountRightChanges());
    // Column first: this is operation 11 of module 47, the last cell of the grid. Both commands
    // below start from it.
    rows.SelectCell(11, 47);
    rows.SetRowRights(kMark);
    QVERIFY(rows.CountRightChanges(&granted, &revoked));
    QCOMPARE(granted, 10);
    for (int o = 2; o <= 11; ++o)
        QVERIFY(rows.granted(47, o));
    // The cell right above belongs to another row and must stay empty.
    QVERIFY(!rows.granted(46, 11));
    rows.SetColumnRights(kMark);
    rows.CountRightChanges(&granted, &revoked);
    // 10 cells of the row plus 47 of the column, less the shared one: 10 + 47 - 1 = 56.
    QCOMPARE(granted, 56);  // row 47 and column 11 share one cell
    for (int m = 1; m <= 47; ++m)
        QVERIFY(rows.granted(m, 11));
    rows.SetColumnRights(QString());
    rows.CountRightChanges(&granted, &revoked);
    // Clearing column 11 takes 47 of the 56 away and leaves operations 2 to 10 of module 47, which
    // is 9.
    QCOMPARE(granted, 9);
    QCOMPARE(revoked, 0);  // nothing was stored: emptied cells are no change
}

void TestRightsGrid::pressesThatChangeNothing_data()
{
    // The button travels as an int and is cast back to Qt::MouseButton in the test.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("right press on a cell") << int(Qt::RightButton) << 5 << 4;
    QTest::newRow("middle press") << int(Qt::MiddleButton) << 5 << 4;
    QTest::newRow("left on a module name") << int(Qt::LeftButton) << 5 << 1;
    QTest::newRow("left on a row number") << int(Qt::LeftButton) << 5 << 0;
    QTest::newRow("left on a header") << int(Qt::LeftButton) << 0 << 4;
    // Rows run from 0 to 47, so 48 is the first one past the end.
    QTest::newRow("left outside") << int(Qt::LeftButton) << 48 << 4;
}

void TestRightsGrid::pressesThatChangeNothing()
{
    QFETCH(int, button);
    QFETCH(int, row);
    QFETCH(int, column);
    RightsGridState s;
    // One granted cell is set up first, so that a press wrongly acting on the current cell, and
    // not on the one pressed, would show as well.
    QVERIFY(s.Press(Qt::LeftButton, 3, 2));  // 部门目录 新增 is current and granted
    QVERIFY(!s.Press(Qt::MouseButton(button), column, row));
    // The state keeps its current cell on such presses, a right press included. In the widget a
    // right press does move it, as gridWidget checks, because the menu acts on that cell.
    QCOMPARE(s.currentColumn(), 3);
    QCOMPARE(s.currentRow(), 2);
    int granted = 0, revoked = 0;
    s.CountRightChanges(&granted, &revoked);
    QCOMPARE(granted, 1);
    QCOMPARE(s.mark(2, 3), kMark);
    QCOMPARE(s.mark(5, 4), QString());
}

void TestRightsGrid::badStoredCodes()
{
    MemTable rights;
    // Only ids 1 and 8 name a cell. The others fail in turn by another prefix, module 48, module 0
    // with operation 1, operation 12, a code of six characters and a letter among the digits.
    loadRights(rights, 3,
               {{1, "0104702"}, {2, "0204702"}, {3, "0104802"}, {4, "0100001"}, {5, "0100112"}, {6, "010470"},
                {7, "01a4702"}, {8, "0100103"}});
    RightsGridState s;
    QCOMPARE(s.LoadStaffRights(rights), 2);
    QCOMPARE(s.mark(47, 2), kMark);
    QCOMPARE(s.mark(1, 3), kMark);
    int marked = 0;
    // Counting over the whole grid shows that no refused code left a mark in some other cell.
    for (int m = 1; m <= 47; ++m)
        for (int o = 2; o <= 11; ++o)
            marked += s.granted(m, o) ? 1 : 0;
    QCOMPARE(marked, 2);
}

void TestRightsGrid::gridWidget()
{
    TRightsGrid grid;
    grid.resize(900, 1100);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.columnCount(), 2);  // the bare grid
    QCOMPARE(grid.rowCount(), 48);
    QCOMPARE(grid.item(0, 1)->text(), QStringLiteral("模块名称"));
    MemTable rights;
    loadRights(rights, 7, {{9, "0100302"}});
    // The rights go into State first; ShowRightGrid then builds the full columns and writes the
    // marks of State into the items. Code 0100302 therefore appears in the item at row 3, column
    // 2.
    grid.State.LoadStaffRights(rights);
    grid.ShowRightGrid();
    QCOMPARE(grid.columnCount(), 12);
    QCOMPARE(grid.item(0, 11)->text(), QStringLiteral("打印"));
    QCOMPARE(grid.item(3, 2)->text(), kMark);
    QCOMPARE(grid.columnWidth(0), 25);
    QCOMPARE(grid.columnWidth(1), 160);
    QCOMPARE(grid.columnWidth(5), 65);
    QCOMPARE(grid.toolTip(), QStringLiteral("单击右键批量处理"));
    // Separators are listed as a dash, so the comparison covers the grouping of the entries and
    // not just their texts.
    QStringList entries;
    for (QAction *a : grid.PopupMenu2->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(entries, (QStringList{"添加所有权限", "清除所有权限", "-", "添加本行所有权限", "清除本行所有权限", "-",
                                   "添加本列所有权限", "清除本列所有权限"}));

    // A left click toggles the cell; a right press on another cell toggles nothing and makes
    // that cell the one the menu acts on.
    QWidget *vp = grid.viewport();
    // Qt item views receive mouse events on their viewport, and cellCentre gives viewport
    // coordinates, so the events are sent there and not to the grid itself.
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 4, 5));
    QCOMPARE(grid.item(4, 5)->text(), kMark);
    QTest::mousePress(vp, Qt::RightButton, {}, cellCentre(grid, 6, 7));
    QTest::mouseRelease(vp, Qt::RightButton, {}, cellCentre(grid, 6, 7));
    QCOMPARE(grid.item(6, 7)->text(), QString());
    QCOMPARE(grid.item(4, 5)->text(), kMark);
    QCOMPARE(grid.State.currentRow(), 6);
    QCOMPARE(grid.State.currentColumn(), 7);
    // The first click clears the mark set above and the second sets it again. They also bring the
    // current cell back from 6,7 to 4,5, which the menu commands below rely on.
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 4, 5));
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 4, 5));
    QCOMPARE(grid.item(4, 5)->text(), kMark);
    // Left clicks on a module name and a row number change nothing.
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 4, 1));
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 4, 0));
    QCOMPARE(grid.item(4, 5)->text(), kMark);
    // The clicks in columns 1 and 0 did not move the current cell, so the column command still
    // means column 5.
    QCOMPARE(grid.State.currentColumn(), 5);
    // The column command of the menu acts on the current cell's column.
    grid.AddColumn->trigger();
    for (int r = 1; r <= 47; ++r)
        QCOMPARE(grid.item(r, 5)->text(), kMark);
    QCOMPARE(grid.item(6, 7)->text(), QString());
    // The current cell is still in row 4, so this empties that row, including the mark that the
    // column command has just put at 4,5. Row 3 keeps its own.
    grid.ClearRow->trigger();
    for (int c = 2; c < 12; ++c)
        QCOMPARE(grid.item(4, c)->text(), QString());
    QCOMPARE(grid.item(3, 5)->text(), kMark);
}

namespace {

// The grid of a staff member without rights, in a window of its own, driven through the window
// system's event road (the double clicks and context menus a display makes).
struct ShownGrid {
    QWidget window;
    // Owned by window as its Qt parent, so it goes with the struct and is never deleted here.
    TRightsGrid *grid = nullptr;
    explicit ShownGrid(int height)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        grid = new TRightsGrid(&window);
        layout->addWidget(grid);
        // This table ends with the constructor; from then on the test works on the State of the
        // grid.
        MemTable none;
        loadRights(none, 7, {});
        grid->State.LoadStaffRights(none);
        grid->ShowRightGrid();
        window.resize(900, height);
        window.show();
        window.activateWindow();
    }
    // Both waits are needed before events are sent: an exposed window has its final geometry for
    // at(), and an active one can take the key presses of halfVisibleRow.
    bool exposed() { return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window); }
    // The native window exists once the widget has been shown, which the constructor does.
    QWindow *handle() { return window.windowHandle(); }
    // Events sent to the QWindow use window coordinates, so the viewport point is mapped to the
    // window first.
    QPoint at(int row, int column) const { return grid->viewport()->mapTo(&window, cellCentre(*grid, row, column)); }
    QPoint at(const QPoint &inViewport) const { return grid->viewport()->mapTo(&window, inViewport); }
    // The rows whose cells hold a mark, as "row,column".
    QStringList marked() const
    {
        // Starts behind the header row and the number and name columns, whose texts are not marks.
        // The list runs by row and then by column, and the expected lists must do the same.
        QStringList out;
        for (int r = 1; r < grid->rowCount(); ++r)
            for (int c = 2; c < grid->columnCount(); ++c)
                if (!grid->item(r, c)->text().isEmpty())
                    out << QStringLiteral("%1,%2").arg(r).arg(c);
        return out;
    }
};

}  // namespace

void TestRightsGrid::doubleClicks_data()
{
    QTest::addColumn<QString>("road");
    // The three roads differ in what reaches the grid. The window road lets Qt make the double
    // click out of plain presses; the other two send the double-click event themselves.
    QTest::newRow("window system") << "window";
    QTest::newRow("press and double-click event") << "widget";
    QTest::newRow("two presses and a double-click event") << "presses";
}

void TestRightsGrid::doubleClicks()
{
    QFETCH(QString, road);
    ShownGrid g(600);
    QVERIFY(g.exposed());
    QWidget *vp = g.grid->viewport();
    const QPoint cell = cellCentre(*g.grid, 10, 8);
    // Two presses, two toggles: the cell ends as it began, and the save sends nothing for it.
    for (int round = 0; round < 2; ++round) {
        if (road == QLatin1String("window")) {
            QTest::mouseDClick(g.handle(), Qt::LeftButton, {}, g.at(10, 8));
        } else {
            // This click is the first toggle. On the widget road the double-click event stands for
            // the second press and has to toggle; on the presses road a separate press has done so
            // already, and the event must add nothing.
            QTest::mouseClick(vp, Qt::LeftButton, {}, cell);
            if (road == QLatin1String("presses"))
                QTest::mousePress(vp, Qt::LeftButton, {}, cell);
            QTest::mouseDClick(vp, Qt::LeftButton, {}, cell);
            QTest::mouseRelease(vp, Qt::LeftButton, {}, cell);
        }
        QCOMPARE(g.marked(), QStringList());
        // Besides the empty text, the state must hold no difference from what was loaded, or a
        // save would send a row.
        QVERIFY(!g.grid->State.changed(10, 8));
    }
    // A click and then a double click elsewhere: three toggles in all.
    QTest::mouseClick(g.handle(), Qt::LeftButton, {}, g.at(10, 8));
    QCOMPARE(g.marked(), QStringList{"10,8"});
    // Two toggles on 12,3 cancel out, and the mark at 10,8 is not touched by a double click on
    // another cell.
    QTest::mouseDClick(g.handle(), Qt::LeftButton, {}, g.at(12, 3));
    QCOMPARE(g.marked(), QStringList{"10,8"});
    QVERIFY(g.grid->State.changed(10, 8));
    QVERIFY(!g.grid->State.changed(12, 3));
}

void TestRightsGrid::halfVisibleRow()
{
    // A window whose last row is cut in half.
    ShownGrid g(400);
    QVERIFY(g.exposed());
    // The height taken by all that is not viewport. Adding it to the wanted viewport height gives
    // the window height that cuts row 11 in the middle.
    const int chrome = g.window.height() - g.grid->viewport()->height();
    const int height = g.grid->rowViewportPosition(11) + g.grid->rowHeight(11) / 2;
    g.window.resize(g.window.width(), chrome + height);
    // The layout follows the resize through the event loop, so the height is polled before the
    // geometry is read.
    QTRY_COMPARE(g.grid->viewport()->height(), height);
    QHeaderView *header = g.grid->horizontalHeader();
    QVERIFY(header->isVisible());
    QCOMPARE(header->height(), 20);
    QCOMPARE(g.grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("序"));
    QCOMPARE(g.grid->model()->headerData(11, Qt::Horizontal).toString(), QStringLiteral("打印"));
    const QRect viewport = g.grid->viewport()->rect();
    int cut = -1;
    // Finds the row that begins above the lower edge of the viewport and ends below it. Getting 11
    // confirms that the setup worked and nothing has scrolled.
    for (int r = 1; r < g.grid->rowCount(); ++r) {
        const QRect rect = g.grid->visualRect(g.grid->model()->index(r, 4));
        if (rect.top() < viewport.bottom() && rect.bottom() > viewport.bottom()) {
            cut = r;
            break;
        }
    }
    QCOMPARE(cut, 11);
    // The centre of a row cut in half lies about on the edge, so the point is taken three pixels
    // above the bottom of the viewport.
    const QPoint inside(g.grid->visualRect(g.grid->model()->index(cut, 4)).center().x(), viewport.bottom() - 3);
    const int scrolled = g.grid->verticalScrollBar()->value();

    QTest::mouseClick(g.handle(), Qt::LeftButton, {}, g.at(inside));
    QCOMPARE(g.marked(), QStringList{QStringLiteral("%1,4").arg(cut)});
    // A view that scrolled the cut row into sight on the press would put another row under the
    // pointer, and the second press of a double click would toggle that one.
    QCOMPARE(g.grid->verticalScrollBar()->value(), scrolled);
    QTest::mouseDClick(g.handle(), Qt::LeftButton, {}, g.at(inside));
    QCOMPARE(g.marked(), QStringList{QStringLiteral("%1,4").arg(cut)});  // twice more on the same cell
    QCOMPARE(g.grid->verticalScrollBar()->value(), scrolled);
    QVERIFY(header->isVisible());
    // The next click lands on the cell under the pointer.
    QTest::mouseClick(g.handle(), Qt::LeftButton, {}, g.at(cut - 1, 4));
    QCOMPARE(g.marked(), (QStringList{QStringLiteral("%1,4").arg(cut - 1), QStringLiteral("%1,4").arg(cut)}));

    // Scrolled to the end, the header row is still in view above the last module.
    g.grid->verticalScrollBar()->setValue(g.grid->verticalScrollBar()->maximum());
    QVERIFY(header->isVisible());
    // The header must sit at the very top of the grid, just inside its frame, however far the rows
    // are scrolled.
    QCOMPARE(header->mapTo(&g.window, QPoint(0, 0)).y(), g.grid->mapTo(&g.window, QPoint(0, 0)).y() + g.grid->frameWidth());
    QVERIFY(g.grid->visualRect(g.grid->model()->index(47, 4)).intersects(viewport));
    // The keys bring the current cell into view.
    QTest::mouseClick(g.handle(), Qt::LeftButton, {}, g.at(47, 4));
    // 40 steps up from row 47 end at row 7, which is out of sight when the list is scrolled to its
    // end. Unlike a click, a key has to scroll.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(g.grid, Qt::Key_Up);
    QCOMPARE(g.grid->currentRow(), 7);
    QVERIFY(g.grid->visualRect(g.grid->model()->index(7, 4)).intersects(viewport));
}

void TestRightsGrid::contextMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("marked");
    // Row 9 (产品目录) was left-clicked before the right click on row 16 (出库开单); the lists
    // are in row order.
    QStringList row16{"9,5"}, column3;
    for (int c = 2; c < 12; ++c)
        row16 << QStringLiteral("16,%1").arg(c);
    // Row 9 contributes two cells, 9,3 from the command and 9,5 from the earlier click, in the
    // column order that marked() produces.
    for (int r = 1; r <= 47; ++r) {
        column3 << QStringLiteral("%1,3").arg(r);
        if (r == 9)
            column3 << QStringLiteral("9,5");
    }
    QTest::newRow("添加本行所有权限") << "添加本行所有权限" << row16;
    QTest::newRow("添加本列所有权限") << "添加本列所有权限" << column3;
    // Row 16 had no marks, so clearing it leaves the earlier click as it was.
    QTest::newRow("清除本行所有权限") << "清除本行所有权限" << QStringList{"9,5"};
}

void TestRightsGrid::contextMenu()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, marked);
    ShownGrid g(1100);
    QVERIFY(g.exposed());
    QTest::mouseClick(g.handle(), Qt::LeftButton, {}, g.at(9, 5));
    // Makes 16,3 the current cell, so the row entries mean row 16 and the column entry means
    // column 3.
    QTest::mouseClick(g.handle(), Qt::RightButton, {}, g.at(16, 3));
    QTRY_VERIFY(g.grid->PopupMenu2->isVisible());
    QCOMPARE(g.marked(), QStringList{"9,5"});  // the right click toggles nothing
    // Stays null when no entry has this text, and the check below then stops the test before the
    // pointer is used.
    QAction *action = nullptr;
    for (QAction *a : g.grid->PopupMenu2->actions())
        if (a->text() == entry)
            action = a;
    QVERIFY(action);
    // actionGeometry is relative to the menu, so the click goes to the menu widget itself. This
    // covers the way from the entry to the command, which trigger() would skip.
    QTest::mouseClick(g.grid->PopupMenu2, Qt::LeftButton, {}, g.grid->PopupMenu2->actionGeometry(action).center());
    QTRY_VERIFY(!g.grid->PopupMenu2->isVisible());
    QCOMPARE(g.marked(), marked);
}

// Supplies main with a QApplication. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TestRightsGrid)
#include "tst_rightsgrid.moc"
