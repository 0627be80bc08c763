// What an imported product or customer row becomes on the test server, and what its result line
// says: the discount of an empty cell, the category by name, the units the import adds.
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "output/importrun.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs sheets through the whole import against a test server and checks both ends: the result line
// of each row, and the value the database then holds under that row's code. One data-driven test
// does the work: rows() builds a sheet from the table in rows_data(), lets PreselectMapping pair
// captions with fields, runs the import and queries the server. The database lives as long as the
// class, so codes must differ between data rows, and units added by one row remain for later ones.
class TestImportRecords : public QObject {
    Q_OBJECT

    TestServerFixture m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.ok());
        QVERIFY(m_dir.isValid());
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        Session().ExeDir = m_dir.path();
    }

    // Drops the recorded requests only; stored products, customers and units stay.
    void init() { m_server->clearRequests(); }

    // Rows of one sheet each: the lines, then one stored value per row as a query gives it
    // (empty when nothing is stored).
    void rows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVector<QStringList>>("rows");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("query");  // %1: the row's code
        QTest::addColumn<QStringList>("stored");
        // Joins two columns into one comparable text: "0.9/1" is discount 0.9 with category 1, and
        // "-" stands for a NULL category. A refused row has no record, so the scalar turns into an
        // empty string.
        const QString disc = QStringLiteral("SELECT disc || '/' || IFNULL(companytypeid, '-') FROM aa_company WHERE tablecode='%1'");
        const QString goods = QStringLiteral("SELECT IFNULL(goodstypeid, '-') || '/' || IFNULL(u.name, '-') || '/' || "
                                             "IFNULL(f.name, '-') FROM aa_goods g LEFT JOIN aa_unit u ON u.unitid=g.z_unitid "
                                             "LEFT JOIN aa_unit f ON f.unitid=g.f_unit1id WHERE g.tablecode='%1'");
        // An empty discount cell is stored as factor 1, the full price. Result lines count the
        // heading as row 1, so the first data row is 行(2).
        QTest::newRow("customer: empty discount is none") << int(kImportCustomers)
            << QVector<QStringList>{{"C1", "甲客户", "", ""}} << QStringList{"导入成功！行(2)"} << disc << QStringList{"1/-"};
        QTest::newRow("customer: discount and category") << int(kImportCustomers)
            << QVector<QStringList>{{"C2", "乙客户", "0.9", "客户"}} << QStringList{"导入成功！行(2)"} << disc
            << QStringList{"0.9/1"};
        QTest::newRow("customer: discount not a number") << int(kImportCustomers)
            << QVector<QStringList>{{"C3", "丙客户", "九折", ""}} << QStringList{"导入失败！行(2)折扣不是数字！"} << disc
            << QStringList{""};
        QTest::newRow("customer: unknown category") << int(kImportCustomers)
            << QVector<QStringList>{{"C4", "丁客户", "", "批发"}} << QStringList{"导入失败！行(2)类别不存在！"} << disc
            << QStringList{""};
        QTest::newRow("product: known units, category kept") << int(kImportGoods1)
            << QVector<QStringList>{{"G1", "甲", "个", "箱", "配件"}} << QStringList{"导入成功！行(2)"} << goods
            << QStringList{"2/个/箱"};
        // KG is added by G3; G4 then asks for kg, gets the stored KG and reports no new unit.
        QTest::newRow("product: unit known in another case") << int(kImportGoods1)
            << QVector<QStringList>{{"G2", "乙", "个", "", ""}, {"G3", "丙", "KG", "", ""}, {"G4", "丁", "kg", "", ""}}
            << QStringList{"导入成功！行(2)", "导入成功！行(3)新增基本单位：KG", "导入成功！行(4)"} << goods
            << QStringList{"-/个/-", "-/KG/-", "-/KG/-"};
        // A unit added as a base unit also serves as an auxiliary one: 盒 comes in with G5 and G7
        // uses it without a new-unit notice.
        QTest::newRow("product: new units said once") << int(kImportGoods1)
            << QVector<QStringList>{{"G5", "戊", "盒", "打", ""}, {"G6", "己", "盒", "打", ""}, {"G7", "庚", "个", "盒", ""}}
            << QStringList{"导入成功！行(2)新增基本单位：盒，新增辅助单位：打", "导入成功！行(3)", "导入成功！行(4)"} << goods
            << QStringList{"-/盒/打", "-/盒/打", "-/个/盒"};
        // 桶 is asked for three times. Rows 2 and 4 are refused, so row 5 is the first to add and
        // report it. The stored value for the second G9 is that of the first, since the query goes
        // by code.
        QTest::newRow("product: a refused row adds no unit") << int(kImportGoods1)
            << QVector<QStringList>{{"G8", "辛", "桶", "", "不存在的类别"}, {"G9", "壬", "个", "", ""},
                                    {"G9", "重复", "桶", "", ""}, {"G10", "癸", "桶", "", ""}}
            << QStringList{"导入失败！行(2)类别不存在！", "导入成功！行(3)", "导入失败！行(4)编号重复",
                           "导入成功！行(5)新增基本单位：桶"}
            << goods << QStringList{"", "-/个/-", "-/个/-", "-/桶/-"};
    }

    void rows()
    {
        QFETCH(int, kind);
        QFETCH(QVector<QStringList>, rows);
        QFETCH(QStringList, lines);
        QFETCH(QString, query);
        QFETCH(QStringList, stored);
        WorkbookSheet sheet;
        sheet.columns = kind == kImportCustomers
                            ? QStringList{QStringLiteral("*客户编号"), QStringLiteral("*客户名称"), QStringLiteral("折扣"),
                                          QStringLiteral("类别")}
                            : QStringList{QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("*基本单位"),
                                          QStringLiteral("辅助单位1"), QStringLiteral("类别")};
        sheet.rows = rows;
        const ImportClients clients{std::make_shared<HttpClient>(), std::make_shared<HttpClient>(),
                                    std::make_shared<HttpClient>()};
        QStringList got;
        ImportSink sink;
        // Lines are collected in the order they are reported, so the comparison below checks order
        // as well as text.
        sink.result = [&](const ImportResult &r) { got << r.line(); };
        RunImport(kind, PreselectMapping(kind, sheet.columns), sheet, clients, CurrentImportSettings(), sink);
        QCOMPARE(got, lines);
        QStringList values;
        // Refused rows are queried too, which proves that they left nothing behind.
        for (const QStringList &row : rows)
            values << m_server->scalar(1, query.arg(row.at(0))).toString();
        QCOMPARE(values, stored);
    }
};

QTEST_GUILESS_MAIN(TestImportRecords)
#include "tst_importrecords.moc"
