#include "shell/commandtable.h"
#include "platform/ribbon.h"

#include "core/sessionsettings.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QToolButton>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void commandTableIsConsistent();
    void modeSlotsWrittenByCommand_data();
    void modeSlotsWrittenByCommand();
    void ribbonBuiltFromTable();
    void refusalTexts();
};

void TestMainWindow::commandTableIsConsistent()
{
    QSet<QString> names;
    for (const CommandDef &d : CommandTable()) {
        QVERIFY2(!names.contains(d.name), qPrintable(d.name));
        names.insert(d.name);
        if (d.right == CommandRight::Code) {
            QCOMPARE(d.rightCode.size(), 7);
            QVERIFY(d.rightCode.endsWith(QStringLiteral("02")) || d.rightCode.endsWith(QStringLiteral("03")));
            QVERIFY(!d.refusalModule.isEmpty());
        }
    }
    QCOMPARE(RibbonPages(), QStringList({QStringLiteral("基础数据"), QStringLiteral("仓库"), QStringLiteral("账款"),
                                         QStringLiteral("统计"), QStringLiteral("办公"), QStringLiteral("工具"),
                                         QStringLiteral("窗口"), QStringLiteral("帮助")}));
    // Of the tools only the backup tests a right.
    for (const CommandDef &d : CommandTable())
        if (d.page == QStringLiteral("工具"))
            QCOMPARE(d.right != CommandRight::None, d.name == QStringLiteral("B_T_Bfsj"));
    QCOMPARE(FindCommand(QStringLiteral("B_B_Input_GoodsInfo"))->refusalModule, QStringLiteral("导入产品资料"));
    QCOMPARE(FindCommand(QStringLiteral("B_S_PLDRCKD"))->refusalModule, QStringLiteral("导入出库单"));
    QCOMPARE(FindCommand(QStringLiteral("B_S_SysSet"))->right, CommandRight::Admin);
}

void TestMainWindow::modeSlotsWrittenByCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int SessionSettings::*>("slot");
    QTest::addColumn<int>("value");
    QTest::newRow("入库开单") << "B_S_RKKD" << &SessionSettings::NewBillKind << 0;
    QTest::newRow("出库开单") << "B_S_CKKD" << &SessionSettings::NewBillKind << 1;
    QTest::newRow("拆装开单") << "B_S_CZKD" << &SessionSettings::NewBillKind << 2;
    QTest::newRow("调拨开单") << "B_S_DBKD" << &SessionSettings::NewBillKind << 3;
    QTest::newRow("盘点开单") << "B_S_PDKD" << &SessionSettings::NewBillKind << 4;
    QTest::newRow("入库查询") << "B_S_RKCX" << &SessionSettings::SaleQueryKind << 0;
    QTest::newRow("出库查询") << "B_S_CKCX" << &SessionSettings::SaleQueryKind << 1;
    QTest::newRow("待付款入库单") << "B_Z_DFKRKD" << &SessionSettings::PendingChargeKind << 0;
    QTest::newRow("待收款出库单") << "B_Z_DSKCKD" << &SessionSettings::PendingChargeKind << 1;
    QTest::newRow("收款查询") << "B_Z_SKCX" << &SessionSettings::ChargeQueryKind << 0;
    QTest::newRow("付款查询") << "B_Z_FKCX" << &SessionSettings::ChargeQueryKind << 1;
    QTest::newRow("入库明细统计") << "B_R_RKMXTJ" << &SessionSettings::SaleDetailKind << 0;
    QTest::newRow("出库明细统计") << "B_R_CKMXTJ" << &SessionSettings::SaleDetailKind << 1;
    QTest::newRow("入库汇总统计") << "B_R_RKHZTJ" << &SessionSettings::SaleTotalKind << 0;
    QTest::newRow("出库汇总统计") << "B_R_CKHZTJ" << &SessionSettings::SaleTotalKind << 1;
    QTest::newRow("收款明细统计") << "B_R_SKMXTJ" << &SessionSettings::ChargeDetailKind << 0;
    QTest::newRow("付款明细统计") << "B_R_FKMXTJ" << &SessionSettings::ChargeDetailKind << 1;
    QTest::newRow("收款汇总统计") << "B_R_SKHZTJ" << &SessionSettings::ChargeTotalKind << 0;
    QTest::newRow("付款汇总统计") << "B_R_FKHZTJ" << &SessionSettings::ChargeTotalKind << 1;
}

void TestMainWindow::modeSlotsWrittenByCommand()
{
    QFETCH(QString, name);
    QFETCH(int SessionSettings::*, slot);
    QFETCH(int, value);
    const CommandDef *d = FindCommand(name);
    QVERIFY(d);
    QCOMPARE(d->shape, CommandShape::Mdi);
    QVERIFY(d->writeModeSlot);
    SessionSettings s;
    s.*slot = 7;
    d->writeModeSlot(s);
    QCOMPARE(s.*slot, value);
}

void TestMainWindow::ribbonBuiltFromTable()
{
    QVector<RibbonItem> items;
    for (const CommandDef &d : CommandTable())
        items.append({d.name, d.caption, d.page, d.group, d.groupCaption, d.parent, d.shortcut, d.separatorBefore});
    Ribbon r;
    r.build(items, QStringLiteral("系统"));
    QCOMPARE(r.pageCount(), 8);
    QCOMPARE(r.pageTitle(0), QStringLiteral("基础数据"));
    QVERIFY(r.button(QStringLiteral("B_S_RKKD")));
    QVERIFY(!r.button(QStringLiteral("B_B_Input_GoodsInfo")));  // inside the 导入产品 drop-down
    QVERIFY(r.action(QStringLiteral("B_B_Input_GoodsInfo")));
    QVERIFY(!r.action(QStringLiteral("XT_Welcome")));
    QStringList menu;
    for (QAction *a : r.applicationMenu()->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(menu, QStringList({QStringLiteral("系统设置"), QStringLiteral("系统日志"), QStringLiteral("-"),
                                QStringLiteral("服务器配置"), QStringLiteral("-"), QStringLiteral("更改登陆密码"),
                                QStringLiteral("更换操作员"), QStringLiteral("离开锁定"), QStringLiteral("更换账套"),
                                QStringLiteral("-"), QStringLiteral("退出系统")}));
    QString fired;
    connect(&r, &Ribbon::triggered, this, [&](const QString &id) { fired = id; });
    r.button(QStringLiteral("B_S_RKCX"))->click();
    QCOMPARE(fired, QStringLiteral("B_S_RKCX"));
}

void TestMainWindow::refusalTexts()
{
    SessionSettings op;
    op.RightName = QStringLiteral("普通操作员");
    op.RightDetail = QStringLiteral("0101502");
    const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：");
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_S_RKCX"))), QString());
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_S_CKCX"))),
             head + QStringLiteral("请联系管理员在员工目录->员工资料->出库查询中添加【浏览】权限！"));
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_B_Input_GoodsPic1"))),
             head + QStringLiteral("请联系管理员在员工目录->员工资料->导入产品图文中添加【新增】权限！"));
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_S_SysLog"))), head + QStringLiteral("增加管理员权限！"));
    QCOMPARE(CommandRefusal(op, *FindCommand(QStringLiteral("B_T_Wdsz"))), QString());
    SessionSettings admin;
    admin.RightName = QStringLiteral("管理员权限");
    for (const CommandDef &d : CommandTable())
        QCOMPARE(CommandRefusal(admin, d), QString());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
