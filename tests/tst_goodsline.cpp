// The goods-line rule: unit, price, discount and tax of a new line, count-up, the three pickers'
// policies, and the price and book-stock queries against the protocol test server.
#include "testserverfixture.h"

#include "basedata/goodsline.h"
#include "core/sessionsettings.h"
#include "platform/memtable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Key under which the test server files these requests. The same text selects them in requests()
// and lastRequest() and names the call that setFault() breaks.
const QString kLoad = QStringLiteral("AA_GetPackData/");

// A line table as the document frames have it.
void makeLines(MemTable &lines, bool withTypeflag = false, bool withAccQty = false)
{
    const char *ints[] = {"goodsid", "unitid", "by_zunitid", "by_funit1id", "by_funit2id", "barcodecnt", "pdays"};
    const char *numbers[] = {"by_funit1rate", "by_funit2rate", "qty", "price", "costprice", "disc", "taxrate"};
    const char *texts[] = {"tablecode",     "name",       "by_unit",    "by_zunit",   "by_funit1",  "by_funit2",
                           "goodsmodal",    "texture_name", "parea_name", "brand_name", "color_name", "barcode",
                           "packingtype_name", "approvalno_name", "suserdef1", "suserdef2", "suserdef3", "suserdef4",
                           "suserdef5",     "suserdef6"};
    for (const char *f : ints)
        lines.addField(QLatin1String(f), FieldKind::Int32);
    for (const char *f : numbers)
        lines.addField(QLatin1String(f), FieldKind::Float);
    for (const char *f : texts)
        lines.addField(QLatin1String(f), FieldKind::WideText);
    if (withTypeflag)
        lines.addField(QStringLiteral("typeflag"), FieldKind::Int32);
    if (withAccQty)
        lines.addField(QStringLiteral("acc_qty"), FieldKind::Float);
    lines.open();
}

// A product with every unit and price filled in. The six prices differ, 101 to 106, so a wrong
// pick shows up in the value itself. The default code holds a quote to exercise the quoting in the
// query conditions. texture_name is set to empty and color_name is not set at all, which covers
// both ways a text can be absent.
GoodsProduct product(const QString &code = QStringLiteral("P'01"))
{
    GoodsProduct p;
    auto set = [&](const char *f, const QString &v) { p.setText(f, v); };
    set("goodsid", "7");
    set("tablecode", code);
    set("name", "显示器");
    set("r_unitflag", "0");
    set("c_unitflag", "0");
    set("z_unitid", "1");
    set("by_zunit", "个");
    set("f_unit1id", "2");
    set("by_funit1", "箱");
    set("f_unit1rate", "10");
    set("f_unit2id", "3");
    set("by_funit2", "千克");
    set("f_unit2rate", "0.5");
    set("goodsmodal", "24寸");
    set("brand_name", "华为");
    set("texture_name", "");
    set("price", "101");
    set("price2", "102");
    set("price3", "103");
    set("price4", "104");
    set("price5", "105");
    set("price6", "106");
    set("costprice", "70");
    set("barcode", "690");
    set("pdays", "30");
    set("suserdef1", "甲");
    set("suserdef6", "己");
    return p;
}

// Reads a cell as text by field name. A null cell reads as empty text, so tests that care about
// null also ask isNull().
QString cell(const MemTable &t, int row, const char *field)
{
    return t.text(row, t.fieldIndex(QString::fromLatin1(field)));
}

// A body that is not a JSON object gives an empty object here, whose values read as 0 or empty
// text rather than raising an error.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

}  // namespace

// Each table-driven test is a pair: the _data slot fills rows, and the slot of the same name runs
// once for each row. The server fixture and the global Session() are shared by all slots, while
// line tables and contexts are built anew inside each test.
class TestGoodsLine : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

private slots:
    // Qt Test runs this before the other slots and does not run them if it fails, so a server that
    // did not start is reported once, with its own error text. The session must point at the test
    // server before FetchGoodsLineValues is called.
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        Session().ServerBaseUrl = m_server.baseUrl();
        Session().AccountId = 1;
        Session().OperatorId = 1;
    }

    void unitRule_data();
    void unitRule();
    void priceRule_data();
    void priceRule();
    void discountTaxAndFields();
    void typeflagAndStockTaking();
    void countUpAndPolicies();
    void queries_data();
    void queries();
    void fetchFromServer_data();
    void fetchFromServer();
    void failedQueryLeavesLines();
    void quantities_data();
    void quantities();
};

// Kinds 0 and 2 follow r_unitflag, kinds 1 and 3 follow c_unitflag, and kinds 4 and 5 take the
// base unit whatever the flags say. Most rows give the flag that must be ignored a different
// value, so reading the wrong one changes the result. Flag 0 is the base unit, 1 the first
// auxiliary unit, 2 the second.
void TestGoodsLine::unitRule_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("rFlag");
    QTest::addColumn<QString>("cFlag");
    QTest::addColumn<QString>("unit1");  // f_unit1id
    QTest::addColumn<QString>("unit2");  // f_unit2id
    QTest::addColumn<QString>("unitid");
    QTest::addColumn<QString>("unitName");
    QTest::newRow("in, base") << 0 << "0" << "2" << "2" << "3" << "1" << "个";
    QTest::newRow("in, auxiliary 1") << 0 << "1" << "0" << "2" << "3" << "2" << "箱";
    QTest::newRow("in, auxiliary 2") << 0 << "2" << "0" << "2" << "3" << "3" << "千克";
    QTest::newRow("in, flag 5 means auxiliary 2") << 0 << "5" << "0" << "2" << "3" << "3" << "千克";
    // An auxiliary unit whose id is 0 does not exist, so the rule falls back to the base unit.
    // Here c_unitflag 1 asks for auxiliary 1, f_unit1id is 0, and the line gets unit 1 instead of
    // 0.
    QTest::newRow("out, auxiliary 1 missing") << 1 << "2" << "1" << "0" << "3" << "1" << "个";
    QTest::newRow("out, auxiliary 2") << 1 << "0" << "2" << "2" << "3" << "3" << "千克";
    QTest::newRow("out, auxiliary 2 missing") << 1 << "0" << "2" << "2" << "0" << "1" << "个";
    QTest::newRow("assembly entering side by r") << 2 << "1" << "2" << "2" << "3" << "2" << "箱";
    QTest::newRow("assembly leaving side by c") << 3 << "1" << "2" << "2" << "3" << "3" << "千克";
    QTest::newRow("transfer base") << 4 << "1" << "2" << "2" << "3" << "1" << "个";
    QTest::newRow("stock-taking base") << 5 << "2" << "1" << "2" << "3" << "1" << "个";
}

void TestGoodsLine::unitRule()
{
    QFETCH(int, kind);
    QFETCH(QString, rFlag);
    QFETCH(QString, cFlag);
    QFETCH(QString, unit1);
    QFETCH(QString, unit2);
    QFETCH(QString, unitid);
    QFETCH(QString, unitName);
    MemTable lines;
    makeLines(lines);
    GoodsProduct p = product();
    p.setText("r_unitflag", rFlag);
    p.setText("c_unitflag", cFlag);
    p.setText("f_unit1id", unit1);
    p.setText("f_unit2id", unit2);
    GoodsLineContext c;
    c.billType = kind;
    // An empty GoodsLineFetched means that nothing was fetched. It does not count as a failed
    // query, so the fill goes ahead.
    QVERIFY(FillGoodsLine(lines, p, c, {}, GoodsLinePolicy::Selection));
    QCOMPARE(cell(lines, 0, "unitid"), unitid);
    QCOMPARE(cell(lines, 0, "by_unit"), unitName);
    // Whichever unit was chosen, the line also carries the base unit and both auxiliary units with
    // their rates. The id is copied even when it is 0, and the name by_funit2 stays although the
    // "missing" row has no id for it.
    QCOMPARE(cell(lines, 0, "by_zunitid"), QStringLiteral("1"));
    QCOMPARE(cell(lines, 0, "by_funit1id"), unit1);
    QCOMPARE(cell(lines, 0, "by_funit2"), QStringLiteral("千克"));
    QCOMPARE(cell(lines, 0, "by_funit1rate"), QStringLiteral("10"));
    QCOMPARE(cell(lines, 0, "by_funit2rate"), QStringLiteral("0.5"));
}

// Choices 0 to 5 pick price to price6 from the product, so choice n must give 101 + n, for
// instance 103 for choice 2. Choices 6 to 8 take the fetched row. The policy column is cast to
// GoodsLinePolicy in the test, so these numbers depend on the order of that enum; the row names
// tell that 1 is the lookup and 2 the scan.
void TestGoodsLine::priceRule_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("fetchedRow");
    QTest::addColumn<QString>("price");
    for (int kind : {0, 1}) {
        const QString k = kind == 0 ? QStringLiteral("in ") : QStringLiteral("out ");
        for (int choice = 0; choice <= 5; ++choice)
            QTest::newRow(qPrintable(k + QString::number(choice))) << kind << choice << 0 << false
                                                                    << QString::number(101 + choice);
        QTest::newRow(qPrintable(k + "6 with a row")) << kind << 6 << 0 << true << "88.5";
        QTest::newRow(qPrintable(k + "7 with a row")) << kind << 7 << 0 << true << "88.5";
        // Without a fetched row the price stays null under selection and scan, but becomes 0 under
        // lookup. Choices outside the known range, such as 10 and -1, give 0 under selection.
        QTest::newRow(qPrintable(k + "8 no row")) << kind << 8 << 0 << false << "";
        QTest::newRow(qPrintable(k + "8 no row, lookup")) << kind << 8 << 1 << false << "0";
        QTest::newRow(qPrintable(k + "6 no row, scan")) << kind << 6 << 2 << false << "";
        QTest::newRow(qPrintable(k + "10")) << kind << 10 << 0 << false << "0";
        QTest::newRow(qPrintable(k + "-1")) << kind << -1 << 0 << false << "0";
    }
    // Choice 9 means the cost price for incoming goods only; for outgoing goods the same number
    // gives 0.
    QTest::newRow("in 9 cost price") << 0 << 9 << 0 << false << "70";
    QTest::newRow("out 9 nothing") << 1 << 9 << 0 << false << "0";
    // The remaining kinds take the cost price and consult neither price choice.
    for (int kind : {2, 3, 4, 5})
        QTest::newRow(qPrintable(QStringLiteral("kind %1 cost price").arg(kind))) << kind << 0 << 0 << false << "70";
}

void TestGoodsLine::priceRule()
{
    QFETCH(int, kind);
    QFETCH(int, choice);
    QFETCH(int, policy);
    QFETCH(bool, fetchedRow);
    QFETCH(QString, price);
    MemTable lines;
    makeLines(lines);
    GoodsLineContext c;
    c.billType = kind;
    // The other direction's choice must not matter.
    c.supplierPriceChoice = kind == 0 ? choice : 3;
    // For kinds 2 to 5 the choices become 3 and 4, so a rule that wrongly used one of them would
    // yield 104 or 105 instead of the cost price 70.
    c.customerPriceChoice = kind == 1 ? choice : 4;
    GoodsLineFetched f;
    f.pricePresent = fetchedRow;
    f.price = fetchedRow ? QStringLiteral("88.5") : QString();
    QVERIFY(FillGoodsLine(lines, product(), c, f, GoodsLinePolicy(policy)));
    // Lookup returns with the line still in edit, so it is posted here before the cells are read.
    lines.post();
    QCOMPARE(cell(lines, 0, "price"), price);
    // A missing price must be null and a price of 0 must not be, a difference that the text
    // comparison above does not state by itself.
    QCOMPARE(lines.isNull(0, lines.fieldIndex(u"price")), price.isEmpty());
}

// Company discount and tax rate apply to kind 1 alone. The test fills one outgoing line and checks
// its copied fields, then repeats the fill for the other five kinds.
void TestGoodsLine::discountTaxAndFields()
{
    MemTable lines;
    makeLines(lines);
    GoodsLineContext c;
    c.billType = 1;
    c.companyDisc = 0.95;
    c.taxRate = 0.13;
    QVERIFY(FillGoodsLine(lines, product(), c, {}, GoodsLinePolicy::Selection));
    QCOMPARE(cell(lines, 0, "disc"), QStringLiteral("0.95"));
    QCOMPARE(cell(lines, 0, "taxrate"), QStringLiteral("0.13"));
    QCOMPARE(cell(lines, 0, "goodsid"), QStringLiteral("7"));
    QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("P'01"));
    QCOMPARE(cell(lines, 0, "name"), QStringLiteral("显示器"));
    QCOMPARE(cell(lines, 0, "goodsmodal"), QStringLiteral("24寸"));
    QCOMPARE(cell(lines, 0, "brand_name"), QStringLiteral("华为"));
    QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("1"));
    QCOMPARE(cell(lines, 0, "barcode"), QStringLiteral("690"));
    QCOMPARE(cell(lines, 0, "barcodecnt"), QStringLiteral("1"));
    QCOMPARE(cell(lines, 0, "pdays"), QStringLiteral("30"));
    QCOMPARE(cell(lines, 0, "costprice"), QStringLiteral("70"));
    QCOMPARE(cell(lines, 0, "suserdef1"), QStringLiteral("甲"));
    QCOMPARE(cell(lines, 0, "suserdef6"), QStringLiteral("己"));
    // An empty product field leaves the line field empty.
    QVERIFY(lines.isNull(0, lines.fieldIndex(u"texture_name")));
    QVERIFY(lines.isNull(0, lines.fieldIndex(u"color_name")));
    // Under selection the fill posts the line itself, so the caller gets the table back in Browse.
    QCOMPARE(lines.state(), MemTable::State::Browse);

    // The context still holds discount 0.95 and tax rate 0.13, yet these kinds must get the
    // neutral values 1 and 0.
    for (int kind : {0, 2, 3, 4, 5}) {
        MemTable other;
        makeLines(other);
        c.billType = kind;
        QVERIFY(FillGoodsLine(other, product(), c, {}, GoodsLinePolicy::Selection));
        QCOMPARE(cell(other, 0, "disc"), QStringLiteral("1"));
        QCOMPARE(cell(other, 0, "taxrate"), QStringLiteral("0"));
    }
}

// Covers the two optional columns: typeflag comes from the context's lineTypeFlag, which starts at
// 0, and acc_qty from the fetched stock.
void TestGoodsLine::typeflagAndStockTaking()
{
    GoodsLineContext c;
    c.billType = 2;
    MemTable finished, materials, plain;
    makeLines(finished, true);
    makeLines(materials, true);
    makeLines(plain);
    QVERIFY(FillGoodsLine(finished, product(), c, {}, GoodsLinePolicy::Selection));
    c.lineTypeFlag = 1;
    QVERIFY(FillGoodsLine(materials, product(), c, {}, GoodsLinePolicy::Selection));
    QVERIFY(FillGoodsLine(plain, product(), c, {}, GoodsLinePolicy::Selection));
    QCOMPARE(cell(finished, 0, "typeflag"), QStringLiteral("0"));
    QCOMPARE(cell(materials, 0, "typeflag"), QStringLiteral("1"));
    // A table without the column is filled without error, and the fill does not add the column.
    QVERIFY(!plain.hasField(u"typeflag"));

    // Stock-taking: the book stock, quantity 0 (the scan keeps its quantity).
    c = GoodsLineContext{};
    c.billType = 5;
    MemTable counted;
    makeLines(counted, false, true);
    GoodsLineFetched f;
    f.stockPresent = true;
    f.stock = QStringLiteral("12.5");
    QVERIFY(FillGoodsLine(counted, product(QStringLiteral("A")), c, f, GoodsLinePolicy::Selection));
    QCOMPARE(cell(counted, 0, "acc_qty"), QStringLiteral("12.5"));
    QCOMPARE(cell(counted, 0, "qty"), QStringLiteral("0"));
    // No stock row was fetched for B, so its book stock is null rather than 0. The scan appends,
    // which makes B row 1, and its quantity 3 is kept where selection would write 0.
    QVERIFY(FillGoodsLine(counted, product(QStringLiteral("B")), c, {}, GoodsLinePolicy::Scan, 3));
    QCOMPARE(counted.rowCount(), 2);
    QVERIFY(counted.isNull(1, counted.fieldIndex(u"acc_qty")));
    QCOMPARE(cell(counted, 1, "qty"), QStringLiteral("3"));
}

// The steps build on one table, so their order matters: later row numbers and quantities follow
// from the earlier fills.
void TestGoodsLine::countUpAndPolicies()
{
    MemTable lines;
    makeLines(lines);
    GoodsLineContext c;
    c.billType = 1;
    c.customerPriceChoice = 0;
    QVERIFY(FillGoodsLine(lines, product(QStringLiteral("A1")), c, {}, GoodsLinePolicy::Selection));
    QVERIFY(FillGoodsLine(lines, product(QStringLiteral("B1")), c, {}, GoodsLinePolicy::Selection));
    // Inserted before the current line: B1 stands before A1.
    QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("B1"));
    QCOMPARE(cell(lines, 1, "tablecode"), QStringLiteral("A1"));

    // The same code in other letters counts up by 1 and changes nothing else.
    c.customerPriceChoice = 2;
    c.companyDisc = 0.5;
    GoodsProduct again = product(QStringLiteral("a1"));
    again.setText("name", QStringLiteral("别的名称"));
    QVERIFY(FillGoodsLine(lines, again, c, {}, GoodsLinePolicy::Selection));
    QCOMPARE(lines.rowCount(), 2);
    QCOMPARE(cell(lines, 1, "qty"), QStringLiteral("2"));
    QCOMPARE(cell(lines, 1, "price"), QStringLiteral("101"));
    QCOMPARE(cell(lines, 1, "name"), QStringLiteral("显示器"));
    QCOMPARE(cell(lines, 1, "disc"), QStringLiteral("1"));

    // Scan: counts up by its quantity, appends at the end with it.
    QVERIFY(FillGoodsLine(lines, product(QStringLiteral("B1")), c, {}, GoodsLinePolicy::Scan, 2.5));
    QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("3.5"));
    // With the first row current, an insert before the current line would land at row 0. C1 must
    // still end up as row 2.
    lines.setCurrentRow(0);
    QVERIFY(FillGoodsLine(lines, product(QStringLiteral("C1")), c, {}, GoodsLinePolicy::Scan, 4));
    QCOMPARE(lines.rowCount(), 3);
    QCOMPARE(cell(lines, 2, "tablecode"), QStringLiteral("C1"));
    QCOMPARE(cell(lines, 2, "qty"), QStringLiteral("4"));

    // Lookup: always the current line, never a count-up; it leaves the line in edit for the lookup.
    lines.setCurrentRow(0);
    QVERIFY(lines.edit());
    QVERIFY(FillGoodsLine(lines, product(QStringLiteral("A1")), c, {}, GoodsLinePolicy::Lookup));
    QCOMPARE(lines.state(), MemTable::State::Edit);
    QVERIFY(lines.post());
    QCOMPARE(lines.rowCount(), 3);
    QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("A1"));
    QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("1"));
    QCOMPARE(cell(lines, 0, "price"), QStringLiteral("103"));
    QCOMPARE(cell(lines, 1, "qty"), QStringLiteral("2"));
    // With no current line to overwrite, lookup creates one; the caller still has to post it.
    MemTable empty;
    makeLines(empty);
    QVERIFY(FillGoodsLine(empty, product(), c, {}, GoodsLinePolicy::Lookup));
    QVERIFY(empty.post());
    QCOMPARE(empty.rowCount(), 1);
}

// Choice 6 looks for the latest history price with any company, choice 8 limits it to the
// context's company, and choice 7 reads the price list. An empty table column means that no query
// may be built: choice 5 is answered by the product itself and a transfer needs no selling or
// buying price.
void TestGoodsLine::queries_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("condition");
    const QString history = QStringLiteral("ss_saledetail a left join ss_sale b on a.saleid=b.saleid");
    // The quote in P'01 must arrive doubled inside the SQL text. Conditions are compared
    // literally, including the leading space.
    QTest::newRow("in 6") << 0 << 6 << history << "saledetailid desc" << " b.billtype=0 and a.tablecode='P''01'";
    QTest::newRow("out 6") << 1 << 6 << history << "saledetailid desc" << " b.billtype=1 and a.tablecode='P''01'";
    QTest::newRow("out 8") << 1 << 8 << history << "saledetailid desc"
                           << " b.billtype=1 and a.tablecode='P''01' and b.companyid=4";
    QTest::newRow("in 7") << 0 << 7 << "v_aa_goodsprice a" << "goodspriceid asc"
                          << " typeflag=0 and goodsid=7 and companyid=4";
    QTest::newRow("out 7") << 1 << 7 << "v_aa_goodsprice a" << "goodspriceid asc"
                           << " typeflag=1 and goodsid=7 and companyid=4";
    QTest::newRow("out 5") << 1 << 5 << "" << "" << "";
    QTest::newRow("transfer 6") << 4 << 6 << "" << "" << "";
}

void TestGoodsLine::queries()
{
    QFETCH(int, kind);
    QFETCH(int, choice);
    QFETCH(QString, table);
    QFETCH(QString, sort);
    QFETCH(QString, condition);
    GoodsLineContext c;
    c.billType = kind;
    c.companyOrStoreId = 4;
    // Both directions get the same choice, so billType alone decides which one is used and which
    // type the condition asks for.
    c.supplierPriceChoice = c.customerPriceChoice = choice;
    const auto q = GoodsLinePriceQuery(product(), c);
    QCOMPARE(q.has_value(), !table.isEmpty());
    if (q) {
        QCOMPARE(q->table, table);
        QCOMPARE(q->fields, QStringLiteral("top 1 price"));
        QCOMPARE(q->sort, sort);
        QCOMPARE(q->condition, condition);
    }
    // Only stock-taking asks for book stock; the kinds run here before the switch to 5 must yield
    // no stock query.
    QVERIFY(!GoodsLineStockQuery(product(), c));
    c.billType = 5;
    const auto s = GoodsLineStockQuery(product(), c);
    // QVERIFY leaves the test on failure, so the optional is not dereferenced when it is empty.
    QVERIFY(s);
    QCOMPARE(s->table, QStringLiteral("aa_partstore a"));
    QCOMPARE(s->fields, QStringLiteral("top 1 stock"));
    QCOMPARE(s->sort, QStringLiteral("partstoreid asc"));
    // For kind 5 the same companyOrStoreId value, 4, is used as the store instead of the company.
    QCOMPARE(s->condition, QStringLiteral(" goodsid=7 and storeid=4"));
}

void TestGoodsLine::fetchFromServer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("price");  // "" = no row
    // Demo data: P0001 went in at 700 (supplier 3) and out at 899 (customer 1); price lists:
    // customer 1 pays 860, supplier 3 asks 690.
    QTest::newRow("in 6") << 0 << 6 << 0 << "700";
    // Company 2 did not buy the product, but choice 6 ignores the company and still finds the sale
    // to customer 1. Choice 8 with company 2 or 0 finds nothing.
    QTest::newRow("out 6") << 1 << 6 << 2 << "899";
    QTest::newRow("out 8, customer 1") << 1 << 8 << 1 << "899";
    QTest::newRow("out 8, customer 2") << 1 << 8 << 2 << "";
    QTest::newRow("out 8, no company") << 1 << 8 << 0 << "";
    QTest::newRow("out 7, customer 1") << 1 << 7 << 1 << "860";
    QTest::newRow("in 7, supplier 3") << 0 << 7 << 3 << "690";
    // Company 1 has a price list as a customer. An incoming line asks for type 0, so that list
    // must not supply the price.
    QTest::newRow("in 7, customer list not used") << 0 << 7 << 1 << "";
}

void TestGoodsLine::fetchFromServer()
{
    QFETCH(int, kind);
    QFETCH(int, choice);
    QFETCH(int, company);
    QFETCH(QString, price);
    // Code and goodsid must both name the demo product, since the history queries search by
    // tablecode and the price list by goodsid.
    GoodsProduct p = product(QStringLiteral("P0001"));
    p.setText("goodsid", QStringLiteral("1"));
    GoodsLineContext c;
    c.billType = kind;
    c.companyOrStoreId = company;
    c.supplierPriceChoice = c.customerPriceChoice = choice;
    HttpClient client;
    // Clearing the log first makes the count of 1 below refer to this row's fetch and not to
    // earlier ones.
    m_server->clearRequests();
    const GoodsLineFetched f = FetchGoodsLineValues(client, p, c);
    // Finding no row is a valid answer: ok stays true and pricePresent alone tells the difference.
    QVERIFY(f.ok);
    QCOMPARE(f.pricePresent, !price.isEmpty());
    QCOMPARE(f.price.isEmpty() ? QString() : QString::number(f.price.toDouble()), price);
    QCOMPARE(m_server->requests(kLoad).size(), 1);
    const QJsonObject b = body(m_server->lastRequest(kLoad));
    QCOMPARE(b.value("flag").toInt(), 0);
    QCOMPARE(b.value("curpage").toInt(), 1);
    QCOMPARE(b.value("fldname").toString(), QStringLiteral("top 1 price"));

    // Stock-taking reads the book stock of the counted warehouse.
    c.billType = 5;
    c.companyOrStoreId = 1;
    const GoodsLineFetched s = FetchGoodsLineValues(client, p, c);
    QVERIFY(s.ok);
    QVERIFY(s.stockPresent);
    QCOMPARE(s.stock.toDouble(), 10.0);
    // Warehouse 2 has no stock row for this product, which again is a success without a value, not
    // a stock of 0.
    c.companyOrStoreId = 2;
    const GoodsLineFetched none = FetchGoodsLineValues(client, p, c);
    QVERIFY(none.ok);
    QVERIFY(!none.stockPresent);
}

// Checks that a refused fill changes nothing, first when the values could not be fetched and then
// when the table rejects the post.
void TestGoodsLine::failedQueryLeavesLines()
{
    MemTable lines;
    makeLines(lines);
    GoodsLineContext c;
    c.billType = 1;
    QVERIFY(FillGoodsLine(lines, product(QStringLiteral("A1")), c, {}, GoodsLinePolicy::Selection));
    // Choice 6 makes the fetch query the server, so that it meets the fault set next. The reply is
    // well-formed JSON with empty data content and must count as an error, not as a missing row.
    c.customerPriceChoice = 6;
    m_server->setFault(kLoad, TestServer::Fault::raw("{\"result\":[{\"datacontent\":\"\"}]}"));
    HttpClient client;
    const GoodsLineFetched f = FetchGoodsLineValues(client, product(QStringLiteral("B1")), c);
    // The fault is removed before the first check, because a failing check returns at once and
    // would leave it active on the shared server.
    m_server->clearFaults();
    QVERIFY(!f.ok);
    QVERIFY(!f.error.isEmpty());
    for (GoodsLinePolicy policy : {GoodsLinePolicy::Selection, GoodsLinePolicy::Scan, GoodsLinePolicy::Lookup}) {
        QString error;
        // Under each policy the fill must refuse a failed fetch, hand its error text on and leave
        // A1 as the single line, with the table not in edit.
        QVERIFY(!FillGoodsLine(lines, product(QStringLiteral("B1")), c, f, policy, 1, &error));
        QCOMPARE(error, f.error);
        QCOMPARE(lines.rowCount(), 1);
        QCOMPARE(lines.state(), MemTable::State::Browse);
        QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("A1"));
        QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("1"));
    }
    // A line the document refuses to post is taken back.
    lines.setBeforePost([](MemTable &, QString &error) {
        error = QStringLiteral("refused");
        return false;
    });
    QString error;
    QVERIFY(!FillGoodsLine(lines, product(QStringLiteral("C1")), c, {}, GoodsLinePolicy::Selection, 1, &error));
    QCOMPARE(error, QStringLiteral("refused"));
    QCOMPARE(lines.rowCount(), 1);
    // A1 exists, so this is a count-up from 1 to 2. When the post is refused the edit is undone
    // and the quantity reads 1 again.
    QVERIFY(!FillGoodsLine(lines, product(QStringLiteral("A1")), c, {}, GoodsLinePolicy::Selection, 1, &error));
    QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("1"));
}

// A quantity must be a finite number above zero, and thousands separators are accepted, so "1,200"
// gives 1200. "1e999" is beyond the range of a double and is refused. The value column has no
// effect in the refused rows.
void TestGoodsLine::quantities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("one") << "1" << true << 1.0;
    QTest::newRow("decimal") << "2.5" << true << 2.5;
    QTest::newRow("separators") << "1,200" << true << 1200.0;
    QTest::newRow("zero") << "0" << false << 0.0;
    QTest::newRow("negative") << "-3" << false << 0.0;
    QTest::newRow("text") << "abc" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("infinite") << "1e999" << false << 0.0;
}

void TestGoodsLine::quantities()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    double q = 0;
    QCOMPARE(ParseLineQuantity(text, q), ok);
    // The output is compared after success only; what q holds after a refusal is not part of the
    // check.
    if (ok)
        QCOMPARE(q, value);
}

// Since the Q_OBJECT class is declared in a .cpp, the moc output has to be included after it.
QTEST_MAIN(TestGoodsLine)
#include "tst_goodsline.moc"
