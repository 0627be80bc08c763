#pragma once
// The scenarios the company, product and staff lists share, as one table of cases over the
// window, its key, its table and its texts. Each list's test program opens its own window (its
// fixture holds the rows a case ticks), hands it over as a ListUnderTest and runs the scenario
// with its row of the table.

#include "dialogdriver.h"
#include "listdriver.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/memtable.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QToolButton>

#include <functional>

// What a scenario drives of a list window.
struct ListUnderTest {
    GridView *grid = nullptr;
    MemTable *rows = nullptr;
    QToolButton *addButton = nullptr;
    QToolButton *deleteButton = nullptr;
    QList<QAction *> refusedCommands;  // the menu commands the refused-rights case triggers
    std::function<bool()> idle;
};

template <class Window>
ListUnderTest ListUnderTestOf(Window &w, std::function<bool()> idle, QList<QAction *> refusedCommands)
{
    return {w.cxGDBTV_M, &w.FDM_Master1, w.SpBtAdd, w.SpBtDelete, std::move(refusedCommands), std::move(idle)};
}

struct ListCase {
    QString window;  // "company", "product"
    QString key;     // the key field
    QString table;   // the server table
    // The bulk delete: the codes ticked (the second is on a document), the rows the case adds
    // first (none when the fixture has them), the refusal, the first and last delete conditions
    // (last ticked first) and the count of the ticked rows left on the server.
    QStringList deleteCodes;
    QString deleteSetup;
    QString deleteRefusal;
    QString firstDelete, lastDelete;
    QString leftCount;
    // The rights refused to 张三: the code ticked, the head of the refusal, the right of each
    // refused command in turn (delete, the menu commands, add) and the commands never sent.
    QString rightsCode;
    QString rightsHead;
    QStringList refusedRights;
    QStringList silentCommands;
};

inline const QList<ListCase> &ListCases()
{
    static const QList<ListCase> cases{
        {QStringLiteral("company"), QStringLiteral("companyid"), QStringLiteral("aa_company"),
         {QStringLiteral("D1"), QStringLiteral("D2"), QStringLiteral("D3")},
         QStringLiteral("INSERT INTO aa_company (companyid, tablecode, name, useflag) VALUES "
                        "(111,'D1','删一',0),(112,'D2','删二',0),(113,'D3','删三',0);"
                        "INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, companyid, storeid) "
                        "VALUES (9112, '2024-02-01', 'CK-D2', 1, 0, 112, 1)"),
         QStringLiteral("该客户已被单据使用，不能删除！"), QStringLiteral("companyid=113"), QStringLiteral("companyid=111"),
         QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE companyid IN (111,112,113)"),
         QStringLiteral("L1"),
         QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->客户目录中添加"),
         {QStringLiteral("【删除】权限！"), QStringLiteral("【修改】权限！"), QStringLiteral("【导出】权限！"),
          QStringLiteral("【新增】权限！")},
         {QStringLiteral("AA_Delete1/"), QStringLiteral("AA_Update1/")}},
        {QStringLiteral("product"), QStringLiteral("goodsid"), QStringLiteral("aa_goods"),
         {QStringLiteral("D1"), QStringLiteral("D2"), QStringLiteral("D3")}, QString(),
         QStringLiteral("该产品已被单据使用，不能删除！"), QStringLiteral("goodsid=203"), QStringLiteral("goodsid=201"),
         QStringLiteral("SELECT COUNT(*) FROM aa_goods WHERE goodsid IN (201,202,203)"),
         QStringLiteral("U1"),
         QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品目录中添加"),
         {QStringLiteral("【删除】权限！"), QStringLiteral("【修改】权限！"), QStringLiteral("【修改】权限！"),
          QStringLiteral("【新增】权限！")},
         {QStringLiteral("AA_Delete1/"), QStringLiteral("AA_InitPartStore/")}},
        {QStringLiteral("staff"), QStringLiteral("staffid"), QStringLiteral("aa_staff"),
         {QStringLiteral("D1"), QStringLiteral("D2"), QStringLiteral("D3")},
         QStringLiteral("INSERT INTO aa_staff (staffid, tablecode, name, useflag) VALUES "
                        "(301,'D1','删员一',0),(302,'D2','删员二',0),(303,'D3','删员三',0);"
                        "INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (301, '0100302');"
                        "INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, op_name, storeid) "
                        "VALUES (9302, '2024-02-01', 'CK-D2', 1, 0, '删员二', 1)"),
         QStringLiteral("在用"), QStringLiteral("staffid=303"), QStringLiteral("staffid=301"),
         QStringLiteral("SELECT COUNT(*) FROM aa_staff WHERE staffid IN (301,302,303)"),
         QString(), QString(), {}, {}},
    };
    return cases;
}

inline const ListCase &ListCaseOf(const QString &window)
{
    for (const ListCase &c : ListCases())
        if (c.window == window)
            return c;
    qFatal("no list case %s", qPrintable(window));
}

// The case's rows, before the window is opened.
inline bool PrepareBulkDelete(TestServerFixture &server, const ListCase &c)
{
    for (const QString &sql : c.deleteSetup.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!server->exec(1, sql))
            return false;
    return true;
}

// 删除 over three ticked rows, the second on a document: one confirmation, the refusal of the
// second in the batch-failure dialog (by its position in the list), the other two deleted from
// the server and the list, the refused one left ticked.
inline void RunBulkDeleteWithRefusal(TestServerFixture &server, const ListUnderTest &l, const ListCase &c)
{
    QCOMPARE(tickRows(l.grid, *l.rows, "tablecode", c.deleteCodes), 3);
    const int refusedPosition = l.grid->viewRow(rowWith(*l.rows, "tablecode", c.deleteCodes[1])) + 1;
    const int before = l.rows->rowCount();
    MsgBoxCatcher boxes;
    QString failures;
    catchBatchFailures(&failures);
    server->clearRequests();
    QTest::mouseClick(l.deleteButton, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.first(), QStringLiteral("询问"));
    QCOMPARE(boxes.texts.first(), QStringLiteral("是否确定删除？"));
    QVERIFY(l.idle());
    QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 10000));
    QCOMPARE(failures, QStringLiteral("序号%1：").arg(refusedPosition) + c.deleteRefusal + QStringLiteral("\r\n"));
    const QList<TestServer::Request> deletes = server->requests(QStringLiteral("AA_Delete1/"));
    QCOMPARE(deletes.size(), 3);
    auto member = [](const TestServer::Request &r, const char *key) {
        return QJsonDocument::fromJson(r.body).object().value(QLatin1String(key)).toString();
    };
    QCOMPARE(member(deletes[0], "tbname"), c.table);
    QCOMPARE(member(deletes[0], "condition"), c.firstDelete);
    QCOMPARE(member(deletes[2], "condition"), c.lastDelete);
    QCOMPARE(l.rows->rowCount(), before - 2);
    QVERIFY(rowWith(*l.rows, "tablecode", c.deleteCodes[1]) >= 0);
    QCOMPARE(rowWith(*l.rows, "tablecode", c.deleteCodes[0]), -1);
    QCOMPARE(l.grid->selectedCount(), 1);  // the refused row stays ticked
    QCOMPARE(server->scalar(1, c.leftCount).toInt(), 1);
}

// Logged in as 张三, who holds none of the list's rights: 删除, the refused menu commands and 新增
// each show their refusal and send nothing.
inline void RunRefusedRights(TestServerFixture &server, const ListUnderTest &l, const ListCase &c)
{
    QCOMPARE(tickRows(l.grid, *l.rows, "tablecode", {c.rightsCode}), 1);
    MsgBoxCatcher boxes;
    server->clearRequests();
    QTest::mouseClick(l.deleteButton, Qt::LeftButton);
    for (QAction *a : l.refusedCommands)
        a->trigger();
    QTest::mouseClick(l.addButton, Qt::LeftButton);
    QVERIFY(boxes.waitFor(int(c.refusedRights.size())));
    QStringList expected;
    for (const QString &right : c.refusedRights)
        expected << c.rightsHead + right;
    QCOMPARE(boxes.texts, expected);
    for (const QString &command : c.silentCommands)
        QCOMPARE(server->requests(command).size(), 0);
}
