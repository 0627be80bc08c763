/*
 * Checks how flat category rows, each naming its parent by id, become a forest of nodes and then
 * the items of a tree widget. Small cases are written as strings: parseRows turns them into
 * records, BuildCategoryTree links them, and the shape overloads print forest or widget back in
 * one notation, so both stages are compared with the same kind of text. Cases for LoadCategoryTree
 * go through a MemTable filled by hand, from JSON or by a test server. The server cases also write
 * the shared Session settings, which must hold the server's address before LoadCategoryRows runs
 * and are reset at the end.
 */
#include <QElapsedTimer>
#include <QtTest>
#include <QTreeWidget>

#include "core/categorytree.h"
#include "core/sessionsettings.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"
#include "platform/payload.h"
#include "testserverfixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 5;  // time bounds in sanitized builds
#else
constexpr int kSlowdown = 1;
#endif

// "id:parentid:name" items separated by blanks; levelcode and tablecode are derived from the id.
QVector<NODEDATA> parseRows(const QString &list)
{
    QVector<NODEDATA> rows;
    // Skipping empty parts makes "" give no rows and lets a list end in a blank, which
    // depthLimitOfTheWindow relies on when it appends one more row to its chain.
    for (const QString &item : list.split(' ', Qt::SkipEmptyParts)) {
        const QStringList p = item.split(':');
        // "3:1:A1" becomes id 3, parent 1, name A1, levelcode L3, tablecode T3. Both colons must
        // be present, and a name can hold neither a blank nor a colon.
        rows.append(NODEDATA{p[0].toInt(), p[1].toInt(), p[2], "L" + p[0], "T" + p[0]});
    }
    return rows;
}

// name(child,child) ; top-level nodes joined by " "
QString shape(const CategoryTreeNode &node)
{
    // Recursive, one call per level, so it suits the shallow forests only; deepChains walks its
    // nodes in a loop instead.
    QString s = node.data.name;
    if (!node.children.empty()) {
        QStringList c;
        for (const CategoryTreeNode &child : node.children)
            c << shape(child);
        s += "(" + c.join(',') + ")";
    }
    return s;
}

QString shape(const std::vector<CategoryTreeNode> &forest)
{
    QStringList top;
    for (const CategoryTreeNode &n : forest)
        top << shape(n);
    return top.join(' ');
}

// Same notation as for CategoryTreeNode, read from column 0 of the widget items.
QString shape(const QTreeWidgetItem *item)
{
    QString s = item->text(0);
    if (item->childCount() > 0) {
        QStringList c;
        for (int i = 0; i < item->childCount(); ++i)
            c << shape(item->child(i));
        s += "(" + c.join(',') + ")";
    }
    return s;
}

QString shape(const QTreeWidget &tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << shape(tree.topLevelItem(i));
    return top.join(' ');
}

int countNodes(const std::vector<CategoryTreeNode> &forest)
{
    int n = 0;
    // Each node counts 1 plus its whole subtree; an empty child list ends the recursion with 0.
    for (const CategoryTreeNode &node : forest)
        n += 1 + countNodes(node.children);
    return n;
}

void fillTable(MemTable &t, const QString &idField, const QVector<NODEDATA> &rows)
{
    // The order of the addField calls fixes the indices 0 to 4 used by setFieldValue below. Only
    // the id column's name varies between tables. A failed QVERIFY here marks the test as failed
    // but leaves just this helper, so the caller carries on.
    QVERIFY(t.addField(idField, FieldKind::Int32) >= 0);
    QVERIFY(t.addField("parentid", FieldKind::Int32) >= 0);
    QVERIFY(t.addField("name", FieldKind::WideText) >= 0);
    QVERIFY(t.addField("levelcode", FieldKind::WideText) >= 0);
    QVERIFY(t.addField("tablecode", FieldKind::WideText) >= 0);
    QVERIFY(t.open());
    for (const NODEDATA &r : rows) {
        t.append();
        t.setFieldValue(0, r.id);
        t.setFieldValue(1, r.parentid);
        t.setFieldValue(2, r.name);
        t.setFieldValue(3, r.levelcode);
        t.setFieldValue(4, r.tablecode);
        QVERIFY(t.post());
    }
}

}  // namespace

class TestCategoryTree : public QObject {
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void rootRecord();
    void loadIntoTree();
    void loadWithoutRoot();
    void reloadReplacesItems();
    void missingColumn();
    void deepChains_data();
    void deepChains();
    void depthLimitOfTheWindow();
    void idsOutside32Bits_data();
    void idsOutside32Bits();
    void loadFromServer();
    void loadFromServerDown();
};

void TestCategoryTree::build_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("withRoot");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty with root") << "" << true << "全部";
    QTest::newRow("empty without root") << "" << false << "";
    QTest::newRow("two levels") << "1:-1:A 2:-1:B 3:1:A1 4:1:A2 5:3:A11" << true << "全部(A(A1(A11),A2),B)";
    QTest::newRow("without root every orphan is top") << "1:-1:A 2:-1:B 3:1:A1" << false << "A(A1) B";
    // The root adopts rows whose parentid is -1. X asks for 99, which no row has, so it becomes a
    // second top-level node instead of being dropped.
    QTest::newRow("unknown parent stays beside root") << "1:-1:A 2:99:X" << true << "全部(A) X";
    QTest::newRow("child listed before parent") << "3:1:A1 1:-1:A 5:3:A11" << true << "全部(A(A1(A11)))";
    QTest::newRow("children keep row order") << "1:-1:A 4:1:c 2:1:a 3:1:b" << true << "全部(A(c,a,b))";
    QTest::newRow("self parent stays top") << "1:1:A 2:1:B" << false << "A(B)";
    // Row 1 is handled first and goes below 2. When row 2 then asks for parent 1, that node
    // already sits in its own subtree, so B stays at the top.
    QTest::newRow("two-node cycle") << "1:2:A 2:1:B" << false << "B(A)";
    // A goes below C and B below A; C then asks for B, its own descendant, and stays at the top.
    // Its parentid is not -1, so it stands beside the root, not under it.
    QTest::newRow("three-node cycle") << "1:3:A 2:1:B 3:2:C" << true << "全部 C(A(B))";
    // Only the link from B to A is cut, so C, which hangs on a member of the cycle, is still
    // reached through A.
    QTest::newRow("cycle below the root") << "1:-1:R 2:3:A 3:2:B 4:2:C" << true << "全部(R) B(A(C))";
    // X goes to the first row with id 1; the second one is kept as a leaf.
    QTest::newRow("duplicate id: first is parent") << "1:-1:A 1:-1:A2 2:1:X" << true << "全部(A(X),A2)";
}

void TestCategoryTree::build()
{
    QFETCH(QString, rows);
    QFETCH(bool, withRoot);
    QFETCH(QString, expected);
    const QVector<NODEDATA> data = parseRows(rows);
    const std::vector<CategoryTreeNode> forest = BuildCategoryTree(data, withRoot, "全部");
    QCOMPARE(shape(forest), expected);
    QCOMPARE(countNodes(forest), int(data.size()) + (withRoot ? 1 : 0));  // every row exactly once
}

void TestCategoryTree::rootRecord()
{
    const auto forest = BuildCategoryTree(parseRows("7:-1:A"), true, "全部");
    QCOMPARE(forest.size(), size_t(1));
    const NODEDATA &root = forest[0].data;
    // The added root carries id -1, the value top-level rows use as their parentid, so it fits the
    // same lookup as a real row.
    QCOMPARE(root.id, -1);
    QCOMPARE(root.parentid, -1);
    QCOMPARE(root.name, QStringLiteral("全部"));
    QCOMPARE(root.levelcode, QStringLiteral("-1"));
    QCOMPARE(root.tablecode, QStringLiteral("-1"));
    const NODEDATA &a = forest[0].children.at(0).data;
    QCOMPARE(a.id, 7);
    QCOMPARE(a.levelcode, QStringLiteral("L7"));
    QCOMPARE(a.tablecode, QStringLiteral("T7"));
}

void TestCategoryTree::loadIntoTree()
{
    MemTable t;
    fillTable(t, "goodstypeid", parseRows("1:-1:A 2:-1:B 3:1:A1 4:3:A11 5:2:B1"));
    QTreeWidget tree;
    QVERIFY(LoadCategoryTree(t, true, &tree, "goodstypeid"));
    QCOMPARE(shape(tree), QStringLiteral("全部(A(A1(A11)),B(B1))"));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    // With a root, just the root is opened, which shows the first real level and keeps the deeper
    // ones folded.
    QVERIFY(root->isExpanded());
    QVERIFY(!root->child(0)->isExpanded());
    QVERIFY(!root->child(1)->isExpanded());
    const NODEDATA a1 = CategoryNodeData(root->child(0)->child(0));
    QCOMPARE(a1.id, 3);
    QCOMPARE(a1.parentid, 1);
    QCOMPARE(a1.name, QStringLiteral("A1"));
    QCOMPARE(a1.levelcode, QStringLiteral("L3"));
    QCOMPARE(a1.tablecode, QStringLiteral("T3"));
    QCOMPARE(CategoryNodeData(root).id, -1);
    // A null item yields id -1 just like the root, so the id alone does not tell "nothing
    // selected" from the root.
    QCOMPARE(CategoryNodeData(nullptr).id, -1);
}

void TestCategoryTree::loadWithoutRoot()
{
    MemTable t;
    fillTable(t, "companytypeid", parseRows("1:-1:A 2:1:A1 3:2:A11"));
    QTreeWidget tree;
    QVERIFY(LoadCategoryTree(t, false, &tree, "companytypeid"));
    QCOMPARE(shape(tree), QStringLiteral("A(A1(A11))"));
    QVERIFY(!tree.topLevelItem(0)->isExpanded());

    MemTable empty;
    fillTable(empty, "companytypeid", {});
    // The tree still holds A from the load above; an empty table counts as success and must clear
    // it.
    QVERIFY(LoadCategoryTree(empty, false, &tree, "companytypeid"));
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(LoadCategoryTree(empty, true, &tree, "companytypeid"));
    QCOMPARE(shape(tree), QStringLiteral("全部"));
    QCOMPARE(tree.topLevelItem(0)->childCount(), 0);
}

void TestCategoryTree::reloadReplacesItems()
{
    MemTable t;
    fillTable(t, "goodstypeid", parseRows("1:-1:A 2:1:A1"));
    QTreeWidget tree;
    QVERIFY(LoadCategoryTree(t, true, &tree, "goodstypeid"));
    // Loading twice must not double the items: the expected shape has one root and one A.
    QVERIFY(LoadCategoryTree(t, true, &tree, "goodstypeid"));
    QCOMPARE(shape(tree), QStringLiteral("全部(A(A1))"));
    MemTable other;
    fillTable(other, "goodstypeid", parseRows("8:-1:Z"));
    QVERIFY(LoadCategoryTree(other, false, &tree, "goodstypeid"));
    QCOMPARE(shape(tree), QStringLiteral("Z"));
    QCOMPARE(CategoryNodeData(tree.topLevelItem(0)).id, 8);
}

void TestCategoryTree::missingColumn()
{
    MemTable t;
    QVERIFY(t.addField("goodstypeid", FieldKind::Int32) >= 0);
    QVERIFY(t.addField("name", FieldKind::WideText) >= 0);
    QVERIFY(t.open());
    QTreeWidget tree;
    // The old item makes the count of 0 below meaningful: a refused load empties the tree rather
    // than leaving stale categories on show.
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"old"}));
    QVERIFY(!LoadCategoryTree(t, true, &tree, "goodstypeid"));
    QCOMPARE(tree.topLevelItemCount(), 0);
}

// 200,000 nodes in one chain or one cycle: built, measured and freed without recursion, in
// linear time; every node exactly once.
void TestCategoryTree::deepChains_data()
{
    QTest::addColumn<int>("shape");  // 0 parents first, 1 children first, 2 a cycle
    QTest::addColumn<int>("depth");
    QTest::newRow("chain, parents first") << 0 << 200000;
    QTest::newRow("chain, children first") << 1 << 200000;
    QTest::newRow("one long cycle") << 2 << 200000;
}

void TestCategoryTree::deepChains()
{
    QFETCH(int, shape);
    QFETCH(int, depth);
    const int n = 200000;
    QVector<NODEDATA> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        // For shape 1 the ids run down: i = 0 gives id 200000 with parent 199999, and the last row
        // is id 1 with parent -1. Otherwise they run up from 1, and shape 2 closes the ring by
        // giving id 1 the parent 200000.
        const int id = shape == 1 ? n - i : i + 1;  // node k hangs below k-1
        const int parent = id == 1 ? (shape == 2 ? n : -1) : id - 1;
        rows.append(NODEDATA{id, parent, QString(), QString(), QString()});
    }
    QElapsedTimer timer;
    timer.start();
    {
        // The inner block destroys the forest before the timer is read, so freeing the nodes is
        // part of the measured time.
        const std::vector<CategoryTreeNode> forest = BuildCategoryTree(rows, false, "全部");
        QCOMPARE(forest.size(), size_t(1));
        QCOMPARE(CategoryTreeDepth(forest), depth);
        int count = 0;
        // Follows the single child by pointer, because the recursive helpers would need 200,000
        // nested calls. The loop ends at the leaf, and a node with two children fails the
        // comparison.
        for (const CategoryTreeNode *node = &forest[0];; node = &node->children[0]) {
            ++count;
            if (node->children.empty())
                break;
            QCOMPARE(node->children.size(), size_t(1));
        }
        QCOMPARE(count, n);
        // a cycle is cut where its first row asked for a parent inside its own subtree
        QCOMPARE(forest[0].data.id, shape == 2 ? n : 1);
    }
    // The limit is 10 seconds, or 50 where kSlowdown is 5. Making the rows is not counted, since
    // the timer starts after that.
    QVERIFY2(timer.elapsed() < 10000 * kSlowdown, qPrintable(QString::number(timer.elapsed())));

    if (shape != 0)
        return;
    // the same rows as the server sends them
    QByteArray list;
    // With six-digit numbers a row takes at most 69 bytes, so 80 each avoids reallocating while
    // the list grows.
    list.reserve(n * 80);
    // Rows carry only the two ids; name, levelcode and tablecode are declared as columns but left
    // out here, and the payload must still load.
    for (int i = 0; i < n; ++i)
        list += (i ? ",{\"RowID\":" : "{\"RowID\":") + QByteArray::number(i) + ",\"Original\":{\"goodstypeid\":"
                + QByteArray::number(rows[i].id) + ",\"parentid\":" + QByteArray::number(rows[i].parentid) + "}}";
    const QByteArray json = R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"ColumnList":[)"
                            R"({"Name":"goodstypeid","DataType":"Int32"},{"Name":"parentid","DataType":"Int32"},)"
                            R"({"Name":"name","DataType":"WideString"},{"Name":"levelcode","DataType":"WideString"},)"
                            R"({"Name":"tablecode","DataType":"WideString"}],"RowList":[)"
                            + list + "]}]}}}";
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, json, &error), qPrintable(error));
    QTreeWidget tree;
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"old"}));
    QVERIFY(!LoadCategoryTree(t, true, &tree, "goodstypeid"));  // deeper than a window shows
    QCOMPARE(tree.topLevelItemCount(), 0);
}

void TestCategoryTree::depthLimitOfTheWindow()
{
    QCOMPARE(kMaxCategoryTreeDepth, 256);
    QString chain;
    // Gives "1:-1:N1 2:1:N2 ..." up to 255, a single chain whose first row is top-level.
    for (int i = 1; i <= 255; ++i)
        chain += QString("%1:%2:N%1 ").arg(i).arg(i - 1 ? i - 1 : -1);
    MemTable t;
    fillTable(t, "goodstypeid", parseRows(chain));
    QTreeWidget tree;
    QVERIFY(LoadCategoryTree(t, true, &tree, "goodstypeid"));  // with the root: 256 levels
    QTreeWidgetItem *item = tree.topLevelItem(0);
    int levels = 1;
    while (item->childCount() > 0) {
        item = item->child(0);
        ++levels;
    }
    QCOMPARE(levels, 256);
    QCOMPARE(item->text(0), QStringLiteral("N255"));
    MemTable deeper;
    fillTable(deeper, "goodstypeid", parseRows(chain + "256:255:N256"));
    // 256 rows plus the root make 257 levels, one too many. The added root counts towards the
    // limit, which is why the same table loads below without it.
    QVERIFY(!LoadCategoryTree(deeper, true, &tree, "goodstypeid"));
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(LoadCategoryTree(deeper, false, &tree, "goodstypeid"));  // 256 without the root
}

void TestCategoryTree::idsOutside32Bits_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<qint64>("parentid");
    QTest::addColumn<bool>("loads");
    QTest::newRow("largest id") << qint64(2147483647) << qint64(-1) << true;
    // 4294967297 is 2^32 + 1 and would shrink to 1 in 32 bits, taking the identity of another
    // category; the load has to refuse it.
    QTest::newRow("id past 32 bits") << qint64(4294967297) << qint64(-1) << false;
    // 4294967295 would wrap to -1 and turn a child into a top-level row.
    QTest::newRow("parent past 32 bits") << qint64(5) << qint64(4294967295) << false;
    // One below the smallest 32-bit value; it would wrap to 2147483647.
    QTest::newRow("parent below 32 bits") << qint64(5) << qint64(-2147483649) << false;
}

void TestCategoryTree::idsOutside32Bits()
{
    QFETCH(qint64, id);
    QFETCH(qint64, parentid);
    QFETCH(bool, loads);
    MemTable t;
    QVERIFY(t.addField("goodstypeid", FieldKind::Int64) >= 0);
    QVERIFY(t.addField("parentid", FieldKind::Int64) >= 0);
    QVERIFY(t.addField("name", FieldKind::WideText) >= 0);
    QVERIFY(t.addField("levelcode", FieldKind::WideText) >= 0);
    QVERIFY(t.addField("tablecode", FieldKind::WideText) >= 0);
    QVERIFY(t.open());
    t.append();
    t.setFieldValue(0, id);
    t.setFieldValue(1, parentid);
    t.setFieldValue(2, QStringLiteral("A"));
    // levelcode and tablecode stay unset, and the row with the largest id must load all the same.
    QVERIFY(t.post());
    QVector<NODEDATA> rows;
    QCOMPARE(ReadCategoryRows(t, "goodstypeid", rows), loads);
    // One bad id refuses the whole table and leaves no partial rows behind.
    QCOMPARE(rows.size(), loads ? 1 : 0);
    QTreeWidget tree;
    QCOMPARE(LoadCategoryTree(t, false, &tree, "goodstypeid"), loads);
    QCOMPARE(tree.topLevelItemCount(), loads ? 1 : 0);
    if (loads)
        QCOMPARE(CategoryNodeData(tree.topLevelItem(0)).id, int(id));
}

void TestCategoryTree::loadFromServer()
{
    TestServerFixture ts;
    QVERIFY2(ts.ok(), qPrintable(ts.errorString()));
    Session().ServerBaseUrl = ts.baseUrl();
    Session().AccountId = 1;
    Session().OperatorId = 1;

    HttpClient client;
    MemTable rows;
    QVERIFY(LoadCategoryRows(rows, client, "aa_goodstype"));
    const TestServer::Request req = ts->lastRequest("AA_GetPackData/");
    // Compares the request text literally, so the order of the keys matters too: all fields,
    // sorted by tablecode, first page, no condition.
    QVERIFY(req.body.contains(R"("flag":0,"tablename":"aa_goodstype","fldname":"*","sort":"tablecode asc","curpage":1,"condition":"")"));

    QTreeWidget tree;
    QVERIFY(LoadCategoryTree(rows, true, &tree, "goodstypeid"));
    QCOMPARE(shape(tree), QStringLiteral("全部(电子产品(配件))"));
    const NODEDATA part = CategoryNodeData(tree.topLevelItem(0)->child(0)->child(0));
    QCOMPARE(part.id, 2);
    QCOMPARE(part.parentid, 1);
    QCOMPARE(part.levelcode, QStringLiteral("00010002"));
    QCOMPARE(part.tablecode, QStringLiteral("0101"));

    // The same MemTable is used again, so the second load must replace both the columns and the
    // rows of the first.
    QVERIFY(LoadCategoryRows(rows, client, "aa_companytype"));
    QVERIFY(LoadCategoryTree(rows, true, &tree, "companytypeid"));
    QCOMPARE(shape(tree), QStringLiteral("全部(客户,供应商)"));
    // Session outlives this test; resetting it keeps the address of a server that is about to go
    // away from reaching later tests.
    Session() = SessionSettings();
}

void TestCategoryTree::loadFromServerDown()
{
    TestServerFixture ts;
    QVERIFY2(ts.ok(), qPrintable(ts.errorString()));
    Session().ServerBaseUrl = ts.baseUrl();
    Session().AccountId = 1;
    // Stopped only after its address was taken, so the request goes to a well-formed address where
    // nothing answers.
    ts->stop();
    HttpClient client;
    // Keeps the wait for a connection to two seconds, so the failure shows quickly.
    client.connectTimeoutMs = 2000;
    MemTable rows;
    QVERIFY(!LoadCategoryRows(rows, client, "aa_goodstype"));
    Session() = SessionSettings();
}

// Supplies main with the application object that QTreeWidget needs. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestCategoryTree)
#include "tst_categorytree.moc"
