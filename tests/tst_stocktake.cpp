// The stock-taking document without its window: the line rule, the AA_EditBill/
// request built from the descriptor, and the count saved and audited on the protocol test server.
#include "requestmembers.h"
#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/json.h"
#include "stockdocs/docquery.h"
#include "stockdocs/billkinds.h"
#include "stocktake/stocktakekind.h"
#include "testserverfixture.h"

#include <QtTest>

#include <cmath>

namespace {

// An invalid variant, used as the database NULL for fields without a value, such as the ids of a
// line that has not been saved yet.
const QVariant Null;

// Two decimals for prices and amounts, so a price of 3.456 becomes 3.46. The currency sign is what
// the digit columns show in front of the highest digit of an amount.
NumberSettings settings()
{
    NumberSettings s;
    s.pointPrice = 2;
    s.pointAmt = 2;
    s.amtUnit = QStringLiteral("¥");
    return s;
}

// The line fields the frame posts (numbers typed as the view's payload types them).
std::shared_ptr<MemTable> lineTable()
{
    // The order of the columns is part of the contract: appendLine() fills them by position, so
    // the value lists in the tests follow this array. A column moved or inserted here shifts the
    // values of those lists.
    auto t = std::make_shared<MemTable>();
    const struct {
        const char *name;
        FieldKind kind;
    } cols[] = {
        {"baldetailid", FieldKind::Int32}, {"balid", FieldKind::Int32},       {"goodsid", FieldKind::Int32},
        {"unitid", FieldKind::Int32},      {"qty", FieldKind::Float},         {"acc_qty", FieldKind::Float},
        {"price", FieldKind::Float},       {"pl_qty", FieldKind::Float},      {"taxamt", FieldKind::Float},
        {"amt", FieldKind::Float},         {"costamt", FieldKind::Float},     {"profit", FieldKind::Float},
        {"d_remark", FieldKind::WideText},
    };
    for (const auto &c : cols)
        t->addField(QLatin1String(c.name), c.kind);
    t->open();
    return t;
}

// Appends one row and posts it. The list may be shorter than the table, in which case the last
// columns stay unset; it must not be longer, since the position is used as the field index.
void appendLine(MemTable &t, const QVariantList &values)
{
    t.append();
    for (int f = 0; f < values.size(); ++f)
        t.setFieldValue(f, values[f]);
    t.post();
}

// A header text of the values.
QString &textOf(DocSaveValues &v, const char *column)
{
    // The subscript adds an empty text when the column is not there yet, so tests can set a box
    // that header() left out, such as zg_name or m_remark.
    return v.header.texts[QLatin1String(column)];
}

// The values of a document with one line: 10 counted against 12 in the books at 3.46, which gives
// a loss of 2 and an amount of -2 * 3.46 = -6.92. The totals are written out here and not summed
// from lines, so a test can change a single one. The text in billcode is the default one, which
// the save does not send as a typed code.
DocSaveValues header()
{
    DocSaveValues h;
    h.header.texts = {{QStringLiteral("billdate"), QStringLiteral("2024-01-08")},
                      {QStringLiteral("crklx_name"), QStringLiteral("盘点")},
                      {QStringLiteral("ywy_name"), QStringLiteral("张三")},
                      {QStringLiteral("department_name"), QStringLiteral("仓储部")},
                      {QStringLiteral("billcode"), QStringLiteral("系统默认单号")}};
    h.header.ids = {{QStringLiteral("pdstoreid"), 1}};
    h.operatorName = QStringLiteral("张三");
    BillTotals t;
    t.qty = 10;
    t.plQty = -2;
    t.amt = 34.6;
    t.costamt = -6.92;
    t.profit = -6.92;
    h.totals = {t};
    h.amtUnit = QStringLiteral("¥");
    return h;
}

// The save's snapshot of a stock-taking document from its values.
EditBillSnapshot stockTakeSnapshot(const DocSaveValues &h, int editMode, int billId, int pass,
                                   const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> lines)
{
    // The looked-up kind is dereferenced directly, so the stock-taking kind must be known by then.
    // The braces wrap the table in a list, as a document can have several detail tables; this one
    // has a single one.
    return KindBillSnapshot(*FindBillKind(BillKindStockTake), h, editMode, billId, pass, loaded, {std::move(lines)});
}

// The totals of the lines and the refusal the save gives for them ("" when they can be saved).
QString totalsRefusal(const MemTable &lines, int pass, BillTotals &totals)
{
    // The sum goes out through the reference even when the save is refused, so a caller can check
    // both. The pass value merely selects between the wording for saving and the one for auditing.
    totals = SumBillTotals(lines);
    DocSaveValues v;
    v.totals = {totals};
    return UnreadableTotalsText(*FindBillKind(BillKindStockTake), v, pass);
}

// The header row of the same document as the server stores it (NULL for the texts never set).
MemTable loadedRow()
{
    // The texts and totals match header() once its bill code is set to the stored one. That is
    // what makes an unchanged save find no difference, so a value altered in one place must be
    // altered in the other.
    MemTable t;
    const struct {
        const char *name;
        FieldKind kind;
        QVariant value;
    } cols[] = {
        {"balid", FieldKind::Int32, 7},
        {"billdate", FieldKind::Date, QDate(2024, 1, 8)},
        {"billcode", FieldKind::WideText, QStringLiteral("PD20240108-0001")},
        {"op_name", FieldKind::WideText, QStringLiteral("张三")},
        {"pdstoreid", FieldKind::Int32, 1},
        {"crklx_name", FieldKind::WideText, QStringLiteral("盘点")},
        {"zg_name", FieldKind::WideText, Null},
        {"ywy_name", FieldKind::WideText, QStringLiteral("张三")},
        {"department_name", FieldKind::WideText, QStringLiteral("仓储部")},
        {"m_remark", FieldKind::WideText, Null},
        {"totalqty", FieldKind::Currency, 10.0},
        {"totalplqty", FieldKind::Currency, -2.0},
        {"totaltaxamt", FieldKind::Currency, 0.0},
        {"totalamt", FieldKind::Currency, 34.6},
        {"totalcostamt", FieldKind::Currency, -6.92},
        {"totalprofit", FieldKind::Currency, -6.92},
        {"by_pdstore", FieldKind::WideText, QStringLiteral("主仓库")},
    };
    for (const auto &c : cols)
        t.addField(QLatin1String(c.name), c.kind);
    t.open();
    t.append();
    for (int f = 0; f < int(std::size(cols)); ++f)
        t.setFieldValue(f, cols[f].value);
    t.post();
    // Makes the appended row the stored state, so that it does not count as a pending insert.
    t.commitUpdates();
    return t;
}

// The text of the member with this key. A missing key gives a marker text and not an empty one,
// because some members must be present with an empty value.
QString valueOf(const Members &got, const char *key)
{
    for (const Member &m : got)
        if (std::get<0>(m) == QLatin1String(key))
            return std::get<2>(m);
    return QStringLiteral("<missing>");
}

}  // namespace

// Most of the tests work on values and requests in memory; the last data test sends a document to
// the server and follows the stock in its database. The server is created once for the class,
// while the session is set again before each test.
class TestStockTake : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void line_data();
    void line();
    void lineInTable();
    void newRequest();
    void existingRequest_data();
    void existingRequest();
    void unreadableTotals();
    void lineColours_data();
    void lineColours();
    void listColours_data();
    void listColours();
    void serverCountAuditedAndTakenBack();

private:
    std::unique_ptr<TestServerFixture> m_server;
};

// The server's clock is fixed because the bill code it assigns contains the day: the first count
// saved on 2024-01-08 becomes PD20240108-0001. The kind is registered here once, before the tests
// that build snapshots or look up colours.
void TestStockTake::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    m_server->server().setNow(QDateTime(QDate(2024, 1, 8), QTime(10, 0)));
    RegisterStockTakeKind();
}

// Fills the session directly, without a login. Account 1, operator 2 and the operator name
// reappear in the expected requests, so they cannot be changed here alone.
void TestStockTake::init()
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = 1;
    s.OperatorId = 2;
    s.OperatorName = QStringLiteral("张三");
    s.RightName = QStringLiteral("管理员权限");
    s.RightDetail = QString();
    s.AmtUnit = QStringLiteral("¥");
}

// Inputs first, then the results worked out by hand. The book quantity is in base units, so the
// count is converted to the base unit before the two are compared. The digit columns run from the
// smallest place upwards and show the profit or loss without its decimal point, then a minus sign
// if it is negative, then the currency sign.
void TestStockTake::line_data()
{
    QTest::addColumn<int>("unit");  // 0 base, 1 first, 2 second auxiliary unit, -1 no product
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("disc");
    QTest::addColumn<double>("taxrate");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("accQty");
    QTest::addColumn<double>("rate1");
    QTest::addColumn<double>("rate2");
    // results
    QTest::addColumn<double>("newprice");
    QTest::addColumn<double>("zQty");
    QTest::addColumn<double>("fQty1");
    QTest::addColumn<double>("fQty2");
    QTest::addColumn<double>("costprice");
    QTest::addColumn<double>("plQty");
    QTest::addColumn<double>("taxamt");
    QTest::addColumn<double>("amt");
    QTest::addColumn<double>("plAmt");  // costamt and profit
    QTest::addColumn<QStringList>("digits");  // f1, j1, y1, s1, b1, q1

    // The price is rounded first: 3.456 becomes 3.46, and 10 * 3.46 = 34.6. The loss is 10 - 12 =
    // -2, worth -6.92, so the digits are 2, 9, 6, then "-" and "¥". The auxiliary quantities are
    // 10 * 0.1 = 1 and 10 * 5 = 50.
    QTest::newRow("base unit, loss") << 0 << 3.456 << 1.0 << 0.0 << 10.0 << 12.0 << 0.1 << 5.0 << 3.46 << 10.0 << 1.0
                                     << 50.0 << 3.46 << -2.0 << 0.0 << 34.6 << -6.92
                                     << QStringList{"2", "9", "6", "-", "¥", ""};
    // Ten of the first auxiliary unit at rate 5 are 10 / 5 = 2 base units, and the price per base
    // unit is 3 * 5 = 15. Against 3 in the books one is lost, so the amount is -15, while the line
    // amount stays 10 * 3 = 30.
    QTest::newRow("first auxiliary unit, rate 5") << 1 << 3.0 << 1.0 << 0.0 << 10.0 << 3.0 << 5.0 << 0.5 << 3.0 << 2.0
                                                  << 10.0 << 1.0 << 15.0 << -1.0 << 0.0 << 30.0 << -15.0
                                                  << QStringList{"0", "0", "5", "1", "-", "¥"};
    // The discount gives 2 * 0.5 = 1 per counted unit. Eight of them at rate 4 are 2 base units at
    // 4 each, one more than the books hold, so the surplus is worth 4. Without a minus sign the
    // currency sign moves one column down.
    QTest::newRow("second auxiliary unit, surplus") << 2 << 2.0 << 0.5 << 0.0 << 8.0 << 1.0 << 10.0 << 4.0 << 1.0 << 2.0
                                                    << 20.0 << 8.0 << 4.0 << 1.0 << 0.0 << 8.0 << 4.0
                                                    << QStringList{"0", "0", "4", "¥", "", ""};
    // With no units and no rates set the results must come out as zeros and not as a division by
    // zero; the zero amount still gets three digits and the currency sign.
    QTest::newRow("line without product") << -1 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0
                                          << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0
                                          << QStringList{"0", "0", "0", "¥", "", ""};
    // Counted 0: the loss is valued at the price per base unit, not at 0.
    QTest::newRow("counted 0, base unit") << 0 << 3.456 << 1.0 << 0.0 << 0.0 << 12.0 << 0.1 << 5.0 << 3.46 << 0.0 << 0.0
                                          << 0.0 << 3.46 << -12.0 << 0.0 << 0.0 << -41.52
                                          << QStringList{"2", "5", "1", "4", "-", "¥"};
    QTest::newRow("counted 0, first auxiliary unit") << 1 << 3.0 << 1.0 << 0.0 << 0.0 << 3.0 << 5.0 << 0.5 << 3.0 << 0.0
                                                     << 0.0 << 0.0 << 15.0 << -3.0 << 0.0 << 0.0 << -45.0
                                                     << QStringList{"0", "0", "5", "4", "-", "¥"};
    // Tax raises the line amount to 10 * 1.17 = 11.7, but the price per base unit stays at 10
    // without it. Count and books agree, so the profit or loss is 0.
    QTest::newRow("tax 0.17, not rounded") << 0 << 10.0 << 1.0 << 0.17 << 1.0 << 1.0 << 0.1 << 5.0 << 10.0 << 1.0 << 0.1
                                           << 5.0 << 10.0 << 0.0 << 1.7 << 11.7 << 0.0
                                           << QStringList{"0", "0", "0", "¥", "", ""};
}

// Fills a line from the data row, runs the stock-taking rule and compares the results one by one.
void TestStockTake::line()
{
    QFETCH(int, unit);
    LineInput in;
    QFETCH(double, price);
    QFETCH(double, disc);
    QFETCH(double, taxrate);
    QFETCH(double, qty);
    QFETCH(double, accQty);
    QFETCH(double, rate1);
    QFETCH(double, rate2);
    in.price = price;
    in.disc = disc;
    in.taxrate = taxrate;
    in.qty = qty;
    in.accQty = accQty;
    // Without a product the unit ids and rates keep their defaults. Otherwise the auxiliary units
    // have ids 2 and 3, and unit id 1, which equals neither, stands for the base unit.
    if (unit >= 0) {
        in.funit1id = 2;
        in.funit2id = 3;
        in.unitid = unit == 0 ? 1 : unit == 1 ? 2 : 3;
        in.funit1rate = rate1;
        in.funit2rate = rate2;
    }
    const LineResult r = ComputeLine(LineRule::StockTake, in, settings());
    QTEST(r.newprice, "newprice");
    QTEST(r.zQty, "zQty");
    QTEST(r.fQty1, "fQty1");
    QTEST(r.fQty2, "fQty2");
    QTEST(r.costprice, "costprice");
    QTEST(r.plQty, "plQty");
    QTEST(r.taxamt, "taxamt");
    QTEST(r.amt, "amt");
    // Costamt and profit carry the same value in a stock-taking line, so both are held against one
    // column.
    QTEST(r.costamt, "plAmt");
    QTEST(r.profit, "plAmt");
    QFETCH(QStringList, digits);
    for (int p = 0; p < digits.size(); ++p)
        QCOMPARE(r.digits[p], digits[p]);
}

// The posted line writes its results, pl_qty among them, into the line table.
void TestStockTake::lineInTable()
{
    MemTable t;
    for (const char *f : {"unitid", "by_funit1id", "by_funit2id"})
        t.addField(QLatin1String(f), FieldKind::Int32);
    for (const char *f : {"qty", "acc_qty", "price", "disc", "taxrate", "by_funit1rate", "by_funit2rate", "newprice",
                          "z_qty", "f_qty1", "f_qty2", "costprice", "pl_qty", "taxamt", "amt", "costamt", "profit"})
        t.addField(QLatin1String(f), FieldKind::Float);
    for (const char *f : {"f1", "j1", "y1", "s1", "b1"})
        t.addField(QLatin1String(f), FieldKind::WideText);
    t.open();
    t.append();
    t.setFieldValue(t.fieldIndex(u"unitid"), 1);
    t.setFieldValue(t.fieldIndex(u"by_funit1id"), 2);
    t.setFieldValue(t.fieldIndex(u"by_funit1rate"), 0.1);
    t.setFieldValue(t.fieldIndex(u"qty"), 10.0);
    t.setFieldValue(t.fieldIndex(u"price"), 3.456);
    t.setFieldValue(t.fieldIndex(u"disc"), 1.0);
    t.setFieldValue(t.fieldIndex(u"acc_qty"), Null);  // no stock row: counts as 0
    // The rule runs while the row is still being appended, so the post that follows stores the
    // results together with the input.
    QVERIFY(ComputeLineInTable(t, LineRule::StockTake, settings()));
    QVERIFY(t.post());
    auto num = [&t](const char16_t *f) { return t.toDouble(0, t.fieldIndex(f)); };
    // With the books at 0 the whole count is a surplus: 10 - 0 = 10, worth 10 * 3.46 = 34.6. Its
    // digits from the smallest place up are 0, 6, 4, 3, followed by the currency sign.
    QCOMPARE(num(u"pl_qty"), 10.0);
    QCOMPARE(num(u"costamt"), 34.6);
    QCOMPARE(num(u"profit"), 34.6);
    QCOMPARE(num(u"f_qty1"), 1.0);
    QCOMPARE(t.text(0, t.fieldIndex(u"f1")), QStringLiteral("0"));
    QCOMPARE(t.text(0, t.fieldIndex(u"j1")), QStringLiteral("6"));
    QCOMPARE(t.text(0, t.fieldIndex(u"y1")), QStringLiteral("4"));
    QCOMPARE(t.text(0, t.fieldIndex(u"s1")), QStringLiteral("3"));
    QCOMPARE(t.text(0, t.fieldIndex(u"b1")), QStringLiteral("¥"));
}

// A new document audited in the same save. The request is compared member by member, with names,
// types, values and order, so any change to the descriptor or to the way it is written shows up
// here.
void TestStockTake::newRequest()
{
    auto lines = lineTable();
    // The empty detail id marks the line as new, so it must travel in the insert block. The quote
    // in the remark, like the one in the header remark below, has to arrive doubled in the SQL
    // literal.
    appendLine(*lines, {Null, Null, 3, 1, 10.0, 12.0, 3.456, -2.0, 0.0, 34.6, -6.92, -6.92, QStringLiteral("少'两个")});
    DocSaveValues h = header();
    textOf(h, "m_remark") = QStringLiteral("月'末");
    const EditBillSnapshot s = stockTakeSnapshot(h, 0, 0, 1, {}, lines);
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QVERIFY(BuildEditBillRequest(s, enc, request));
    // The empty keeper zg_name has no place in the column list, while the blank digit columns are
    // sent as empty strings. The amount in words and the digits follow totalcostamt, -6.92, and
    // not the line amount 34.6. The default bill code leads to an empty billid.
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "2"},
        {"modalflag", 't', "1"},
        {"billflag", 't', "6"},
        {"updateflag", 't', "1"},
        {"tbid", 'n', "0"},
        {"masterpk", 't', "balid"},
        {"masterfldname", 't',
         "billsource,billdate,op_name,billtype,pdstoreid,crklx_name,ywy_name,department_name,m_remark,totalqty,totalplqty,"
         "totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"},
        {"masterfldcontent", 't',
         "0,'2024-01-08','张三',0,1,'盘点','张三','仓储部','月''末',10,-2,0,34.6,-6.92,-6.92,'负陆元玖角贰分','2','9','6','-',"
         "'¥','','','','','','','','',''"},
        {"passflag", 'n', "1"},
        {"tbcnt", 't', "1"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', ""},
        {"detailtbname0", 't', "ss_baldetail"},
        {"insertcnt0", 'n', "1"},
        {"insertdata0", 'a',
         "goodsid,unitid,qty,acc_qty,price,pl_qty,taxamt,amt,costamt,profit,d_remark|3,1,10,12,3.456,-2,0,34.6,-6.92,-6.92,"
         "'少''两个'|baldetailid=0||baldetailid"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
    };
    const Members got = membersOf(request);
    // Comparing the sizes first stops the test before the loop could read beyond the shorter list.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected[i]);

    // The minimal head of the issue: no optional box set, no audit.
    DocSaveValues bare = header();
    // An emptied text must take its column out of the insert along with its value. The fresh
    // header has no remark either, so the five optional texts are gone from the list.
    textOf(bare, "crklx_name").clear();
    textOf(bare, "ywy_name").clear();
    textOf(bare, "department_name").clear();
    const EditBillSnapshot b = stockTakeSnapshot(bare, 0, 0, 0, {}, lines);
    QCOMPARE(b.MasterFieldNames,
             QStringLiteral("billsource,billdate,op_name,billtype,pdstoreid,totalqty,totalplqty,totaltaxamt,totalamt,totalcostamt,"
                            "totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"));
    // A typed code travels as billid.
    textOf(h, "billcode") = QStringLiteral("PD-01");
    QCOMPARE(stockTakeSnapshot(h, 0, 0, 0, {}, lines).TypedCode, QStringLiteral("PD-01"));
}

// The update flag is "2" when header columns changed and "0" when none did, as opposed to "1" for
// a new document. Content lists just the changed columns as name=value pairs.
void TestStockTake::existingRequest_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("pass");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("updateflag");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("editcnt");

    QTest::newRow("nothing changed") << "none" << 0 << false << "" << "" << "";
    // Auditing is a change in itself, so the request goes out although neither the header nor a
    // line differs.
    QTest::newRow("nothing changed, audit") << "none" << 1 << true << "0" << "" << "0";
    QTest::newRow("keeper with a quote") << "keeper" << 0 << true << "2" << "zg_name='O''Neil 王'" << "0";
    QTest::newRow("a line only") << "line" << 0 << true << "0" << "" << "1";
    // The totals are set independently here, so the loss quantity changes while the amount does
    // not, and the words and digits stay out of the update.
    QTest::newRow("profit/loss quantity") << "plqty" << 0 << true << "2" << "totalplqty=-3" << "0";
    // The words and digits are derived from the cost amount and are sent as a group when it
    // changes, blanks included, so that digits of a longer old amount cannot remain. For -10.38
    // they are 8, 3, 0, 1, "-" and "¥".
    QTest::newRow("cost amount") << "costamt" << 0 << true << "2"
                                 << "totalcostamt=-10.38,cnamt='负壹拾元叁角捌分',f1='8',j1='3',y1='0',s1='1',b1='-',q1='¥',"
                                    "w1='',sw1='',bw1='',qw1='',yy1='',sy1='',by1='',qy1=''"
                                 << "0";
}

// Builds the save of stored document 7 with one altered value and checks that nothing else is
// sent.
void TestStockTake::existingRequest()
{
    QFETCH(QString, change);
    QFETCH(int, pass);
    QFETCH(bool, sent);

    DocSaveValues h = header();
    textOf(h, "billcode") = QStringLiteral("PD20240108-0001");
    const MemTable row = loadedRow();
    auto lines = lineTable();
    appendLine(*lines, {41, 7, 3, 1, 10.0, 12.0, 3.456, -2.0, 0.0, 34.6, -6.92, -6.92, QString()});
    // Makes the line the stored state. Left out, it would count as an insert, and the edit made
    // below could not be told from a new line.
    lines->commitUpdates();
    if (change == u"keeper")
        textOf(h, "zg_name") = QStringLiteral("O'Neil 王");
    else if (change == u"plqty")
        h.totals[0].plQty = -3;
    else if (change == u"costamt")
        h.totals[0].costamt = -10.38;
    else if (change == u"line") {
        lines->setCurrentRow(0);
        lines->edit();
        lines->setFieldValue(lines->fieldIndex(u"d_remark"), QStringLiteral("复盘"));
        lines->post();
    }
    // The header is compared with the literals of the loaded row, so a column is sent when its new
    // literal differs from the loaded one.
    const EditBillSnapshot s = stockTakeSnapshot(h, 1, 7, pass, LoadedHeaderLiterals(row, 0), lines);
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QCOMPARE(BuildEditBillRequest(s, enc, request), sent);
    if (!sent) {
        // With nothing to send, the save reports "no" in place of an empty text, which stands for
        // success.
        QCOMPARE(SaveBill(HttpClient(), s).text, QStringLiteral("no"));
        return;
    }
    const Members got = membersOf(request);
    QCOMPARE(valueOf(got, "billflag"), QStringLiteral("6"));
    QCOMPARE(valueOf(got, "masterpk"), QStringLiteral("balid"));
    QTEST(valueOf(got, "updateflag"), "updateflag");
    QCOMPARE(valueOf(got, "tbid"), QStringLiteral("7"));
    // The names stay empty for an update because the content already holds them.
    QCOMPARE(valueOf(got, "masterfldname"), QString());
    QTEST(valueOf(got, "masterfldcontent"), "content");
    QCOMPARE(valueOf(got, "passflag"), QString::number(pass));
    QCOMPARE(valueOf(got, "billid"), QString());
    QCOMPARE(valueOf(got, "insertcnt0"), QStringLiteral("0"));
    QTEST(valueOf(got, "editcnt0"), "editcnt");
}

// A line whose stored amount cannot be read gives 保存失败！ (审核失败！ when auditing), no total.
void TestStockTake::unreadableTotals()
{
    // Two stored lines as the server's payload brings them; the second amount is not a number.
    auto load = [](double secondAmt) {
        // Fills the table through the loading calls and not through append and post, so the
        // amounts get in the way a server payload does, with a NaN standing for one that could not
        // be read.
        auto t = lineTable();
        t->beginLoad(2);
        for (double amt : {34.6, secondAmt}) {
            const MemTable::RowId slot = t->loadRow();
            t->loadInt(slot, t->fieldIndex(u"goodsid"), 3);
            t->loadDouble(slot, t->fieldIndex(u"pl_qty"), -2);
            t->loadDouble(slot, t->fieldIndex(u"amt"), amt);
            t->loadDouble(slot, t->fieldIndex(u"costamt"), -6.92);
        }
        t->endLoad();
        return t;
    };
    BillTotals totals;
    // Two readable lines: -2 twice gives -4, -6.92 twice gives -13.84, and 34.6 + 1 = 35.6, with
    // no refusal.
    QCOMPARE(totalsRefusal(*load(1.0), 0, totals), QString());
    QCOMPARE(totals.plQty, -4.0);
    QCOMPARE(totals.costamt, -13.84);
    QCOMPARE(totals.amt, 35.6);
    QCOMPARE(totalsRefusal(*load(std::nan("")), 0, totals), QStringLiteral("保存失败！"));
    QCOMPARE(totalsRefusal(*load(std::nan("")), 1, totals), QStringLiteral("审核失败！"));
}

// Saves and audits a real count, then takes the audit back, audits again and voids it. The stock
// after each step shows that an audit sets the stock to the counted quantity and that undoing it
// gives back exactly what that audit changed.
void TestStockTake::serverCountAuditedAndTakenBack()
{
    auto &db = m_server->server();
    // The stock of a product in a store, with 0 when it has no row there.
    auto stock = [&db](int goods, int store) {
        return db.scalar(1, QStringLiteral("SELECT ifnull(sum(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2").arg(goods).arg(store))
            .toDouble();
    };
    // The stock is read beforehand and later values are expressed relative to it, so the test does
    // not depend on the server's starting figures. Product 3 is the control: it is not counted and
    // must not change.
    const double before2 = stock(2, 1), before3 = stock(3, 1);
    // Product 2 counted in its base unit, 2 short.
    auto lines = lineTable();
    // Two short at 60 each gives -120. The list ends before d_remark, which stays unset.
    appendLine(*lines, {Null, Null, 2, 1, before2 - 2, before2, 60.0, -2.0, 0.0, 60 * (before2 - 2), -120.0, -120.0});
    DocSaveValues h = header();
    textOf(h, "zg_name") = QStringLiteral("O'Neil");
    BillTotals totals;
    QCOMPARE(totalsRefusal(*lines, 1, totals), QString());
    h.totals = {totals};
    HttpClient http;
    const EditBillResult r = SaveBill(http, stockTakeSnapshot(h, 0, 0, 1, {}, lines));
    QCOMPARE(r.text, QString());
    QVERIFY(r.newId > 0);
    const QString id = QString::number(r.newId);
    QCOMPARE(db.scalar(1, "SELECT billstate FROM ss_bal WHERE balid=" + id).toInt(), 1);
    QCOMPARE(db.scalar(1, "SELECT billcode FROM ss_bal WHERE balid=" + id).toString(), QStringLiteral("PD20240108-0001"));
    QCOMPARE(db.scalar(1, "SELECT zg_name FROM ss_bal WHERE balid=" + id).toString(), QStringLiteral("O'Neil"));
    QCOMPARE(db.scalar(1, "SELECT by_pdstore FROM v_ss_bal WHERE balid=" + id).toString(), QStringLiteral("主仓库"));
    QCOMPARE(db.scalar(1, "SELECT totalplqty FROM ss_bal WHERE balid=" + id).toDouble(), -2.0);
    QCOMPARE(stock(2, 1), before2 - 2);
    QCOMPARE(stock(3, 1), before3);  // not counted
    // The single save with pass 1 leaves two log entries, one for the new document and one for its
    // audit.
    QCOMPARE(db.scalar(1, "SELECT group_concat(opcontent, ',') FROM xt_log WHERE logflag=9 AND billid=" + id).toString(),
             QStringLiteral("新增,审核"));

    // A stock move after the count stays when the count is unaudited; the count's own change goes.
    db.scalar(1, QStringLiteral("UPDATE aa_partstore SET stock=stock+5 WHERE goodsid=2 AND storeid=1"));
    // Proflag 0 audits, 1 takes the audit back and 2 voids. The bill flag is 6 for a stock-taking
    // document; voiding passes -106.
    auto change = [&](int proflag, int billflag) { return ChangeBillState(http, 0, proflag, billflag, r.newId); };
    QCOMPARE(change(1, 6), QString());
    // The move raised the stock to before2 - 2 + 5 = before2 + 3, and taking back the audit
    // returns the 2 it had removed.
    QCOMPARE(stock(2, 1), before2 + 5);
    QCOMPARE(change(0, 6), QString());
    // The second audit starts from before2 + 5 and again ends at the counted before2 - 2, so this
    // time it removes 7 and not the 2 stored in the line.
    QCOMPARE(stock(2, 1), before2 - 2);
    // Void of the audited count puts the stock back as well; a void count cannot be audited.
    QCOMPARE(change(2, -106), QString());
    // Voiding returns those 7: before2 - 2 + 7 = before2 + 5.
    QCOMPARE(stock(2, 1), before2 + 5);
    QCOMPARE(change(0, 6), QStringLiteral("单据已审核或已作废，不能审核！"));
    // The refused audit must leave the stock as it was.
    QCOMPARE(stock(2, 1), before2 + 5);
}

// An invalid colour means that the cell keeps its normal look. Losses and surpluses differ by
// sign, zeros are grey without bold, and a value that is not a number gets no look at all.
void TestStockTake::lineColours_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<bool>("bold");
    const QColor none, grey(0x80, 0x80, 0x80), blue(0, 0, 0xFF), red(0xFF, 0, 0), green(0, 0x80, 0);
    QTest::newRow("loss red") << "pl_qty" << "-2" << red << true;
    QTest::newRow("surplus green") << "pl_qty" << "3" << green << true;
    QTest::newRow("no difference grey") << "pl_qty" << "0" << grey << false;
    QTest::newRow("not a number") << "pl_qty" << "abc" << none << false;
    QTest::newRow("counted 0 grey") << "qty" << "0" << grey << false;
    QTest::newRow("counted blue") << "qty" << "5" << blue << true;
    QTest::newRow("book 0 grey") << "acc_qty" << "0" << grey << false;
    QTest::newRow("book quantity plain") << "acc_qty" << "12" << none << false;
    QTest::newRow("price plain") << "price" << "3.46" << none << false;
}

void TestStockTake::lineColours()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    // The colour has its blue part in the highest byte, so 0xFF0000 is the blue expected for a
    // counted quantity.
    Session().CellColour1 = 0xFF0000;
    DocCellLook look;
    DocCellLookOf(FindDocQueryKind(BillKindStockTake)->lineLooks, field, value, Session(), look);
    QTEST(look.text, "text");
    QTEST(look.bold, "bold");
    // In the rows tested here the line grid changes the text and leaves the background alone.
    QVERIFY(!look.background.isValid());
}

// The looks of the document list differ from those of the lines: a loss quantity takes the session
// colour here, not red, and the loss amount is white on a coloured background.
void TestStockTake::listColours_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("bold");
    const QColor none, grey(0x80, 0x80, 0x80), blue(0, 0, 0xFF), red(0xFF, 0, 0), orange(0xFF, 0x8C, 0x1A);
    QTest::newRow("profit/loss quantity") << "totalplqty" << "-2" << blue << none << true;
    QTest::newRow("profit/loss amount") << "totalcostamt" << "-6.92" << QColor(Qt::white) << orange << true;
    QTest::newRow("pending") << "billstate" << "0" << red << none << true;
    QTest::newRow("audited") << "billstate" << "1" << none << none << false;
    // State 0 is marked as pending and not greyed like a zero quantity, while an audited document
    // looks plain.
    QTest::newRow("no difference") << "totalcostamt" << "0" << grey << none << false;
    QTest::newRow("nothing counted") << "totalqty" << "0" << grey << none << false;
}

void TestStockTake::listColours()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    Session().CellColour1 = 0xFF0000;
    // With red in the lowest byte, 0x1A8CFF reads as red 0xFF, green 0x8C, blue 0x1A, the orange
    // background of the loss amount. A zero amount does not get it.
    Session().CellColour3 = 0x1A8CFF;
    DocCellLook look;
    DocCellLookOf(FindDocQueryKind(BillKindStockTake)->listLooks, field, value, Session(), look);
    QTEST(look.text, "text");
    QTEST(look.background, "background");
    QTEST(look.bold, "bold");
}

QTEST_MAIN(TestStockTake)
#include "tst_stocktake.moc"
