// The rights grid: its layout, the toggles and bulk commands, and the rows a save sends for
// them; then the grid widget pressed and right-clicked as an operator would.
#include "requestmembers.h"

#include "core/detailchangeencoder.h"
#include "platform/json.h"
#include "platform/memtable.h"
#include "staff/rightsgrid.h"
#include "staff/rightsgridview.h"

#include <QAction>
#include <QMenu>
#include <QTest>

namespace {

const QString kMark = QStringLiteral("√");

// The rights rows of a staff member as loaded from the server (no pending changes).
void loadRights(MemTable &t, int staffId, const QList<QPair<int, QString>> &rows)
{
    t.addField(QStringLiteral("authoritydetailid"), FieldKind::Int32);
    t.addField(QStringLiteral("staffid"), FieldKind::Int32);
    t.addField(QStringLiteral("tablecode"), FieldKind::WideText, 20);
    QVERIFY(t.open());
    for (const auto &r : rows) {
        t.append();
        t.setFieldValue(0, r.first);
        t.setFieldValue(1, staffId);
        t.setFieldValue(2, r.second);
        QVERIFY(t.post());
    }
    t.commitUpdates();
}

// The detail keys of table 0 that a save of rights would send.
Members detailMembers(const MemTable &rights)
{
    DetailChangeEncoder encoder;
    JsonObject request;
    encoder.AddDetailChangesToJson(rights, request, 0, QStringLiteral("xt_authoritydetail"),
                                   QStringLiteral("authoritydetailid"));
    return membersOf(request);
}

Member text(const char *name, const QString &value) { return {QString::fromLatin1(name), 't', value}; }
Member number(const char *name, int value) { return {QString::fromLatin1(name), 'n', QString::number(value)}; }
Member array(const char *name, const QString &joined) { return {QString::fromLatin1(name), 'a', joined}; }

QPoint cellCentre(TRightsGrid &grid, int row, int column)
{
    return grid.visualRect(grid.model()->index(row, column)).center();
}

}  // namespace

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
};

void TestRightsGrid::layout()
{
    RightsGridState s;
    QCOMPARE(RightsGridState::kRows, 48);
    QCOMPARE(RightsGridState::kColumns, 12);
    const QStringList header = {"序", "模块名称", "浏览", "新增", "修改", "删除", "审核", "反审核", "作废", "反作废", "导出", "打印"};
    for (int c = 0; c < 12; ++c)
        QCOMPARE(s.cellText(0, c), header[c]);
    const QStringList modules = {
        "系统字典",     "部门目录",     "员工目录",     "员工图文",     "客户分类",     "客户目录",
        "导入客户资料", "产品分类",     "产品目录",     "产品图文",     "导入产品资料", "导入产品图片",
        "入库开单",     "导入入库单",   "入库查询",     "出库开单",     "导入出库单",   "出库查询",
        "待付款入库单", "付款查询",     "待收款出库单", "收款查询",     "入库明细统计", "入库汇总统计",
        "出库明细统计", "出库汇总统计", "付款明细统计", "付款汇总统计", "收款明细统计", "收款汇总统计",
        "记事本",       "内部公告",     "打印配置",     "备份数据",     "表格列配置",   "查看保密图文",
        "权限设置",     "分仓库存",     "部门限制",     "业务员限制",   "拆装开单",     "拆装查询",
        "调拨开单",     "调拨查询",     "盘点开单",     "盘点查询",     "库存汇总统计"};
    QCOMPARE(modules.size(), 47);
    for (int r = 1; r <= 47; ++r) {
        QCOMPARE(s.cellText(r, 0), QString::number(r));
        QCOMPARE(s.cellText(r, 1), modules[r - 1]);
        for (int c = 2; c < 12; ++c)
            QCOMPARE(s.cellText(r, c), QString());
    }
}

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

void TestRightsGrid::saveRows_data()
{
    QTest::addColumn<QString>("presses");  // "row,column;..." left presses on the completed grid
    QTest::addColumn<Members>("expected");
    const Members none = {text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 0), number("editcnt0", 0),
                          number("delcnt0", 0)};
    QTest::newRow("one grant") << "47,2"
                               << Members{text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 1),
                                          array("insertdata0", "tablecode|'0104702'|authoritydetailid=0||authoritydetailid"),
                                          number("editcnt0", 0), number("delcnt0", 0)};
    QTest::newRow("pressed twice") << "47,2;47,2" << none;
    QTest::newRow("stored right revoked") << "1,3"
                                          << Members{text("detailtbname0", "xt_authoritydetail"), number("insertcnt0", 0),
                                                     number("editcnt0", 0), number("delcnt0", 1),
                                                     array("deldata0", "authoritydetailid=31")};
    QTest::newRow("revoked and granted again") << "1,3;1,3" << none;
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
    QCOMPARE(s.LoadStaffRights(rights), 2);
    QCOMPARE(s.mark(1, 3), kMark);
    for (const QString &p : presses.split(u';')) {
        const QStringList rc = p.split(u',');
        QVERIFY(s.Press(Qt::LeftButton, rc[1].toInt(), rc[0].toInt()));
    }
    if (s.CountRightChanges())
        QVERIFY(s.ApplyRightChanges(rights));
    QCOMPARE(detailMembers(rights), expected);
    QVERIFY(!s.CountRightChanges());
    // The cells pressed now hold their marks as stored; others kept theirs.
    QCOMPARE(s.storedMark(47, 10), kMark);
}

void TestRightsGrid::bulkCommands()
{
    MemTable rights;
    loadRights(rights, 12, {{31, "0100103"}, {32, "0104710"}});
    RightsGridState s;
    s.LoadStaffRights(rights);

    // 清除所有权限 on staff 12 with two stored rights: both rows are deleted.
    s.SetAllRights(QString());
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
    loadRights(empty, 0, {});
    RightsGridState all;
    all.SetAllRights(kMark);
    QVERIFY(all.CountRightChanges(&granted, &revoked));
    QCOMPARE(granted, 470);
    QVERIFY(all.ApplyRightChanges(empty));
    QCOMPARE(empty.rowCount(), 470);

    // Row and column commands act on the remembered cell.
    RightsGridState rows;
    rows.SetRowRights(kMark);  // no current cell yet: nothing
    QVERIFY(!rows.CountRightChanges());
    rows.SelectCell(11, 47);
    rows.SetRowRights(kMark);
    QVERIFY(rows.CountRightChanges(&granted, &revoked));
    QCOMPARE(granted, 10);
    for (int o = 2; o <= 11; ++o)
        QVERIFY(rows.granted(47, o));
    QVERIFY(!rows.granted(46, 11));
    rows.SetColumnRights(kMark);
    rows.CountRightChanges(&granted, &revoked);
    QCOMPARE(granted, 56);  // row 47 and column 11 share one cell
    for (int m = 1; m <= 47; ++m)
        QVERIFY(rows.granted(m, 11));
    rows.SetColumnRights(QString());
    rows.CountRightChanges(&granted, &revoked);
    QCOMPARE(granted, 9);
    QCOMPARE(revoked, 0);  // nothing was stored: emptied cells are no change
}

void TestRightsGrid::pressesThatChangeNothing_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("right press on a cell") << int(Qt::RightButton) << 5 << 4;
    QTest::newRow("middle press") << int(Qt::MiddleButton) << 5 << 4;
    QTest::newRow("left on a module name") << int(Qt::LeftButton) << 5 << 1;
    QTest::newRow("left on a row number") << int(Qt::LeftButton) << 5 << 0;
    QTest::newRow("left on a header") << int(Qt::LeftButton) << 0 << 4;
    QTest::newRow("left outside") << int(Qt::LeftButton) << 48 << 4;
}

void TestRightsGrid::pressesThatChangeNothing()
{
    QFETCH(int, button);
    QFETCH(int, row);
    QFETCH(int, column);
    RightsGridState s;
    QVERIFY(s.Press(Qt::LeftButton, 3, 2));  // 部门目录 新增 is current and granted
    QVERIFY(!s.Press(Qt::MouseButton(button), column, row));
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
    loadRights(rights, 3,
               {{1, "0104702"}, {2, "0204702"}, {3, "0104802"}, {4, "0100001"}, {5, "0100112"}, {6, "010470"},
                {7, "01a4702"}, {8, "0100103"}});
    RightsGridState s;
    QCOMPARE(s.LoadStaffRights(rights), 2);
    QCOMPARE(s.mark(47, 2), kMark);
    QCOMPARE(s.mark(1, 3), kMark);
    int marked = 0;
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
    grid.State.LoadStaffRights(rights);
    grid.ShowRightGrid();
    QCOMPARE(grid.columnCount(), 12);
    QCOMPARE(grid.item(0, 11)->text(), QStringLiteral("打印"));
    QCOMPARE(grid.item(3, 2)->text(), kMark);
    QCOMPARE(grid.columnWidth(0), 25);
    QCOMPARE(grid.columnWidth(1), 160);
    QCOMPARE(grid.columnWidth(5), 65);
    QCOMPARE(grid.toolTip(), QStringLiteral("单击右键批量处理"));
    QStringList entries;
    for (QAction *a : grid.PopupMenu2->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(entries, (QStringList{"添加所有权限", "清除所有权限", "-", "添加本行所有权限", "清除本行所有权限", "-",
                                   "添加本列所有权限", "清除本列所有权限"}));

    // A left click toggles the cell; a right click on another cell toggles nothing and leaves
    // the remembered cell where it was.
    QWidget *vp = grid.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 4, 5));
    QCOMPARE(grid.item(4, 5)->text(), kMark);
    QTest::mousePress(vp, Qt::RightButton, {}, cellCentre(grid, 6, 7));
    QTest::mouseRelease(vp, Qt::RightButton, {}, cellCentre(grid, 6, 7));
    QCOMPARE(grid.item(6, 7)->text(), QString());
    QCOMPARE(grid.item(4, 5)->text(), kMark);
    QCOMPARE(grid.State.currentRow(), 4);
    QCOMPARE(grid.State.currentColumn(), 5);
    // Left clicks on a module name and a header change nothing.
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 4, 1));
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(grid, 0, 5));
    QCOMPARE(grid.item(4, 5)->text(), kMark);
    QCOMPARE(grid.State.currentColumn(), 5);
    // The column command of the menu acts on the remembered cell's column.
    grid.AddColumn->trigger();
    for (int r = 1; r <= 47; ++r)
        QCOMPARE(grid.item(r, 5)->text(), kMark);
    QCOMPARE(grid.item(6, 7)->text(), QString());
    grid.ClearRow->trigger();
    for (int c = 2; c < 12; ++c)
        QCOMPARE(grid.item(4, c)->text(), QString());
    QCOMPARE(grid.item(3, 5)->text(), kMark);
    // A double click toggles twice: the cell ends as it began.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, cellCentre(grid, 10, 8));
    QCOMPARE(grid.item(10, 8)->text(), QString());
    QVERIFY(!grid.State.changed(10, 8));
}

QTEST_MAIN(TestRightsGrid)
#include "tst_rightsgrid.moc"
