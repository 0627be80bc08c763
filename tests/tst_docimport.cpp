// The import run over sheets of stock documents, against the test server: how rows become
// documents, the checks, the companies and warehouses found or created, what is saved.
#include "requestmembers.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "output/importrun.h"
#include "tsdatabase.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes the header values out of a save request. The first member of that name counts; without one
// the result is empty, so a comparison with it fails instead of crashing.
QString masterContent(const QByteArray &body)
{
    for (const Member &m : membersOf(body))
        if (std::get<0>(m) == u"masterfldcontent")
            return std::get<2>(m);
    return {};
}

}  // namespace

// Feeds small sheets to the import and compares three things: the result lines it reports, the
// requests it sends and the rows left in the database. Server, login and products are set up once,
// and companies created by one data row are still there for the next, so the names in the sheets
// matter.
class TestDocImport : public QObject {
    Q_OBJECT

    TestServerFixture m_server;
    QTemporaryDir m_dir;

    // Runs one import from start to end and returns its result lines in the order they were
    // reported. The run has finished when RunImport returns; the sink writes into a local list, so
    // it must not be called after that.
    QStringList run(int kind, const QStringList &columns, const QVector<QStringList> &rows, bool lower2Upper = false,
                    ImportMapping mapping = {})
    {
        WorkbookSheet sheet;
        sheet.columns = columns;
        sheet.rows = rows;
        // Without a mapping of its own, a test gets the one preselected from the sheet's headings.
        // The tests with known headings therefore cover the preselection as well.
        if (mapping.isEmpty())
            mapping = PreselectMapping(kind, columns);
        ImportSettings settings = CurrentImportSettings();
        settings.lower2Upper = lower2Upper;
        // A fixed day keeps the results independent of the date on which the tests run.
        settings.today = QDate(2024, 3, 1);
        const ImportClients clients{std::make_shared<HttpClient>(), std::make_shared<HttpClient>(),
                                    std::make_shared<HttpClient>()};
        QStringList lines;
        ImportSink sink;
        sink.result = [&](const ImportResult &r) { lines << r.line(); };
        RunImport(kind, mapping, sheet, clients, settings, sink);
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.ok());
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        Session().ExeDir = m_dir.path();
        Session().PointPrice = 2;
        Session().PointAmt = 2;
        Session().AmtUnit = QStringLiteral("¥");
        Session().TaxRate = 0;
        Session().AmtMinus = false;
        // P2 has an apostrophe in its name, doubled here for SQL, to test the search by name. YF
        // and BXF are the products behind the item columns. P9 has no basic unit and must be
        // refused.
        QVERIFY(m_server->exec(1, QStringLiteral(
            "INSERT INTO aa_goods (tablecode, name, z_unitid, f_unit1rate, f_unit2rate, costprice) VALUES "
            "('P1', '螺丝', 1, 1, 1, 0), ('P2', 'O''Neil', 1, 1, 1, 0), ('YF', '运费', 1, 1, 1, 0), "
            "('BXF', '保险费', 1, 1, 1, 0), ('P9', '无单位', 0, 1, 1, 0)")));
    }

    // Also runs before each data row, so the request counts in the tests belong to one import
    // alone.
    void init() { m_server->clearRequests(); }

    // Line layout: how rows group into documents and what each document reports.
    void lineLayout_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVector<QStringList>>("rows");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<int>("saves");
        const QVector<QStringList> none;
        // The count 3 joins the first three rows into one document, and the fourth row starts the
        // next. The other company and warehouse in the second row are ignored, and the third row
        // finds its product by name. The result lines number the documents here, so the fourth row
        // reports as 2.
        QTest::newRow("three rows, one document") << 3
            << QVector<QStringList>{{"3", "甲厂", "主仓库", "P1", "", "2"},
                                    {"", "乙厂", "分仓库", "P1", "", "3"},
                                    {"", "", "", "", "O'Neil", "1"},
                                    {"1", "甲厂", "主仓库", "P1", "", "1"}}
            << QStringList{QStringLiteral("导入成功！行(1)"), QStringLiteral("导入成功！行(2)")} << 2;
        // A wrong count uses up just its own row, so the next row is read as the start of a new
        // document.
        QTest::newRow("count 0 refused, the run goes on") << 3
            << QVector<QStringList>{{"0", "甲厂", "主仓库", "P1", "", "2"}, {"1", "甲厂", "主仓库", "P1", "", "1"}}
            << QStringList{QStringLiteral("导入失败！行(1)明细行数错误！"), QStringLiteral("导入成功！行(2)")} << 1;
        QTest::newRow("count not a number") << 5
            << QVector<QStringList>{{"2.5", "甲", "主仓库", "P1", "", "1"}, {"-1", "甲", "主仓库", "P1", "", "1"}}
            << QStringList{QStringLiteral("导入失败！行(1)明细行数错误！"), QStringLiteral("导入失败！行(2)明细行数错误！")}
            << 0;
        // Five rows are asked for and one is there: the run ends without a result line and without
        // saving anything.
        QTest::newRow("count beyond the sheet") << 3
            << QVector<QStringList>{{"5", "甲厂", "主仓库", "P1", "", "2"}} << QStringList() << 0;
        QTest::newRow("no company") << 3 << QVector<QStringList>{{"1", "", "主仓库", "P1", "", "2"}}
                                    << QStringList{QStringLiteral("导入失败！行(1)厂商名称为空！")} << 0;
        QTest::newRow("no warehouse") << 5 << QVector<QStringList>{{"1", "甲", "", "P1", "", "2"}}
                                      << QStringList{QStringLiteral("导入失败！行(1)出库仓库为空！")} << 0;
        // Both rows drop out, X1 because there is no such product and P9 because it has no unit. A
        // document left without lines is refused as a whole.
        QTest::newRow("no product") << 3
            << QVector<QStringList>{{"2", "甲厂", "主仓库", "X1", "", "2"}, {"", "", "", "P9", "", "1"}}
            << QStringList{QStringLiteral("导入失败！行(1)产品明细为空或产品不存在或基本单位为空！")} << 0;
        // This row has a seventh cell, the price, which the other rows leave out. -2 x 5 = -10,
        // and a total below zero is refused.
        QTest::newRow("negative total") << 5 << QVector<QStringList>{{"1", "负数客户", "主仓库", "P1", "", "-2", "5"}}
                                        << QStringList{QStringLiteral("导入失败！行(1)总金额不能为负数！")} << 0;
    }

    void lineLayout()
    {
        QFETCH(int, kind);
        QFETCH(QVector<QStringList>, rows);
        QFETCH(QStringList, results);
        QFETCH(int, saves);
        // The direction decides the headings for company and warehouse; with the wrong ones the
        // preselection would not find these columns.
        const bool in = IsStockInImport(kind);
        const QStringList columns{QStringLiteral("明细行数"), in ? QStringLiteral("厂商名称") : QStringLiteral("客户名称"),
                                  in ? QStringLiteral("入库仓库") : QStringLiteral("出库仓库"), QStringLiteral("产品编号"),
                                  QStringLiteral("产品名称"), QStringLiteral("数量"), QStringLiteral("单价")};
        QCOMPARE(run(kind, columns, rows), results);
        const auto sent = m_server->requests(QStringLiteral("AA_EditBill/"));
        QCOMPARE(sent.size(), saves);
        // A refused document must not leave a new company behind. The name occurs only in the row
        // with the negative total, but the check holds for the other refused rows too.
        if (saves == 0)
            QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE name='负数客户'")).toInt(), 0);
        if (QByteArray(QTest::currentDataTag()) == "three rows, one document") {
            // header from the first row only; three lines in the first document
            QVERIFY(masterContent(sent[0].body).startsWith(QStringLiteral("'甲厂',0,0,")));
            // The total of 6 is 2 + 3 + 1 from the three sheet rows. It also tells this document
            // from the second one of the same supplier, which has a total of 1.
            QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM ss_saledetail d JOIN ss_sale s ON s.saleid=d.saleid "
                                                        "WHERE s.kh_name='甲厂' AND s.totalqty=6")).toInt(), 3);
            // the supplier was created once, as a supplier, and found by the second document
            QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE name='甲厂' AND c_flag=0 AND p_flag=1"))
                         .toInt(), 1);
            // Two documents name the new supplier, but a single insert is sent. This needs the
            // data row to come before the others that use the same name, or the supplier would
            // already exist.
            QCOMPARE(m_server->requests(QStringLiteral("AA_Insert1/")).size(), 1);
        }
    }

    // Item layout: every mapped item column with an amount is a line of the product of its name.
    void itemLayout()
    {
        const QStringList columns{QStringLiteral("*明细行数"), QStringLiteral("*厂商名称"), QStringLiteral("*入库仓库"),
                                  QStringLiteral("运费"), QStringLiteral("包装费"), QStringLiteral("保险费"),
                                  QStringLiteral("说明")};
        ImportMapping mapping = PreselectMapping(kImportStockIn2, columns);
        // The headings are names of items, while the fields are called item 1 to 3, so the columns
        // are assigned by hand. Columns count from 0.
        for (ImportField &f : mapping) {
            if (f.caption == u"*项目1")
                f.column = 3;
            else if (f.caption == u"项目2")
                f.column = 4;
            else if (f.caption == u"项目3")
                f.column = 5;
        }
        // The packing column is empty, so two of the three items become lines. The last argument
        // but one turns on capitals, which makes ABC商行 out of abc商行.
        const QStringList lines = run(kImportStockIn2, columns, {{"1", "abc商行", "主仓库", "10", "", "5", "月结"}}, true, mapping);
        QCOMPARE(lines, QStringList{QStringLiteral("导入成功！行(1)")});
        TsTable t;
        QVERIFY(m_server->select(1, QStringLiteral("SELECT d.name, d.qty, d.price, d.d_remark FROM ss_saledetail d JOIN ss_sale s "
                                                   "ON s.saleid=d.saleid WHERE s.kh_name='ABC商行' ORDER BY d.saledetailid"),
                                 t));
        QCOMPARE(t.rows.size(), 2);
        // Name, quantity, price and remark are joined for one comparison. The amount 10 becomes
        // quantity 1 at price 10, and the remark of the sheet row is repeated on both lines.
        QCOMPARE(t.rows[0][0].toString() + t.rows[0][1].toString() + u'/' + t.rows[0][2].toString() + t.rows[0][3].toString(),
                 QStringLiteral("运费1/10月结"));
        QCOMPARE(t.rows[1][0].toString() + t.rows[1][1].toString() + u'/' + t.rows[1][2].toString() + t.rows[1][3].toString(),
                 QStringLiteral("保险费1/5月结"));
        QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE name='ABC商行'")).toInt(), 1);
    }

    // A product row without a usable answer says that it may have gone in; the run goes on.
    void rowWithoutAnswer()
    {
        TestServer::Fault fault = TestServer::Fault::httpError(500, QByteArray("busy"));
        fault.times = 1;
        m_server->setFault(QStringLiteral("AA_InputData/"), fault);
        const QStringList columns{QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("*基本单位")};
        QCOMPARE(run(kImportGoods1, columns, {{"N1", "甲", "个"}, {"N2", "乙", "个"}}),
                 (QStringList{QStringLiteral("结果未知！行(2)服务器没有应答，可能已经导入，请先核对！再次导入时不会重复发送"),
                              QStringLiteral("导入成功！行(3)")}));
        // Two rows and two requests: the unanswered one was not sent again, since that could
        // import the product twice.
        QCOMPARE(m_server->requests(QStringLiteral("AA_InputData/")).size(), 2);
        // The server is shared, so a fault left in place could reach a later test.
        m_server->clearFaults();
    }

    // Numbers that are no plain decimals keep the row's default.
    void numberCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("number");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << QStringLiteral("4") << true << 4.0;
        QTest::newRow("blanks") << QStringLiteral(" 0.85 ") << true << 0.85;
        QTest::newRow("negative") << QStringLiteral("-2") << true << -2.0;
        QTest::newRow("exponent") << QStringLiteral("1e3") << true << 1000.0;
        QTest::newRow("inf") << QStringLiteral("inf") << false << 0.0;
        QTest::newRow("nan") << QStringLiteral("nan") << false << 0.0;
        // The largest double is about 1.8e308, so this value would become infinite and is refused
        // like the written inf.
        QTest::newRow("overflow") << QStringLiteral("1e400") << false << 0.0;
        QTest::newRow("hex") << QStringLiteral("0x10") << false << 0.0;
        QTest::newRow("text") << QStringLiteral("abc") << false << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0;
    }

    void numberCells()
    {
        QFETCH(QString, cell);
        QFETCH(bool, number);
        QFETCH(double, value);
        double out = 0;
        QCOMPARE(ImportNumber(cell, out), number);
        // The output is compared only for accepted cells; what it holds after a refusal is not
        // laid down here.
        if (number)
            QCOMPARE(out, value);
    }

    // The expected value is the index of the column, counted from 0, or -1 if none fits. A star in
    // the field's caption may be missing in the heading, and a caption in brackets at the end of a
    // heading counts as a match.
    void preselection_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("column");
        QTest::newRow("equal") << QStringLiteral("*产品名称") << QStringList{"名称", "*产品名称"} << 1;
        QTest::newRow("star") << QStringLiteral("*产品编号") << QStringList{"产品编号"} << 0;
        QTest::newRow("bare in brackets") << QStringLiteral("*基本单位") << QStringList{"单位(基本单位)"} << 0;
        QTest::newRow("full-width") << QStringLiteral("联系人") << QStringList{"人（联系人）"} << 0;
        QTest::newRow("square") << QStringLiteral("地址") << QStringList{"x[地址]"} << 0;
        QTest::newRow("lenticular with star") << QStringLiteral("*客户编号") << QStringList{"编号【*客户编号】"} << 0;
        // The bracketed heading at index 0 wins over the exact one at index 1: position comes
        // before the kind of match.
        QTest::newRow("leftmost wins") << QStringLiteral("颜色") << QStringList{"a(颜色)", "颜色"} << 0;
        // A blank at the end, a translation or an added digit is enough to prevent a match.
        QTest::newRow("exact only") << QStringLiteral("颜色") << QStringList{"颜色 ", "Color", "颜色2"} << -1;
    }

    void preselection()
    {
        QFETCH(QString, caption);
        QFETCH(QStringList, columns);
        QFETCH(int, column);
        QCOMPARE(PreselectColumn(caption, columns), column);
    }

    // The template files created here are empty, so the search goes by file name alone.
    void templates()
    {
        QTemporaryDir dir;
        QCOMPARE(FindImportTemplate(dir.path(), kImportStockIn2), QString());
        QFile x(dir.filePath(QStringLiteral("入库单资料导入模板2-1.xlsx")));
        QVERIFY(x.open(QIODevice::WriteOnly));
        x.close();
        QCOMPARE(FindImportTemplate(dir.path(), kImportStockIn2), dir.filePath(QStringLiteral("入库单资料导入模板2-1.xlsx")));
        QFile s(dir.filePath(QStringLiteral("入库单资料导入模板2-1.xls")));
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.close();
        // With both files present the .xls is chosen, although the .xlsx was there first.
        QCOMPARE(FindImportTemplate(dir.path(), kImportStockIn2), dir.filePath(QStringLiteral("入库单资料导入模板2-1.xls")));
        // The sizes pin down the field lists: adding or removing a field must be matched by a
        // change here.
        QCOMPARE(ImportFieldList(kImportGoods1).size(), 32);
        QCOMPARE(ImportFieldList(kImportCustomers).size(), 20);
        QCOMPARE(ImportFieldList(kImportStockIn1).size(), 46);
        QCOMPARE(ImportFieldList(kImportStockOut2).size(), 25);
        // Takes the three fields from index 9 on, to check that the captions are those of the
        // stock-out side and stand in the expected order.
        QCOMPARE(ImportFieldList(kImportStockOut2).mid(9, 3),
                 (QStringList{QStringLiteral("客户订单"), QStringLiteral("*出库仓库"), QStringLiteral("出库类型")}));
    }
};

// Starts a core application with an event loop but without a GUI, so the import code tested here
// must not create widgets.
QTEST_GUILESS_MAIN(TestDocImport)
#include "tst_docimport.moc"
