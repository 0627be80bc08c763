// Assembly/disassembly documents without a window: the sides, the line computation, the totals
// and balance, the AA_EditBill/ request with both line tables, and the stock moves of
// the test server on save, audit, unaudit and void.
#include "requestmembers.h"
#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/json.h"
#include "platform/worker.h"
#include "stockdocs/billkinds.h"
#include "stocktake/comdisbill.h"
#include "stocktake/comdiskind.h"
#include "testserverfixture.h"

#include <QtTest>

namespace {

// An invalid QVariant stands for a NULL cell, such as the keys of a line that has not been saved
// yet.
const QVariant Null;

// A line table of v_ss_comdisdetail as the frame holds it.
std::shared_ptr<MemTable> lineTable()
{
    // appendLine() fills the fields by position, so their order here must match the value lists in
    // the tests.
    auto t = std::make_shared<MemTable>();
    t->addField(QStringLiteral("comdisdetailid"), FieldKind::Int32);
    t->addField(QStringLiteral("comdisid"), FieldKind::Int32);
    t->addField(QStringLiteral("typeflag"), FieldKind::Int32);
    t->addField(QStringLiteral("goodsid"), FieldKind::Int32);
    t->addField(QStringLiteral("unitid"), FieldKind::Int32);
    t->addField(QStringLiteral("qty"), FieldKind::Float);
    t->addField(QStringLiteral("z_qty"), FieldKind::Float);
    t->addField(QStringLiteral("price"), FieldKind::Float);
    t->addField(QStringLiteral("amt"), FieldKind::Float);
    t->addField(QStringLiteral("by_unit"), FieldKind::WideText);
    t->open();
    return t;
}

// Fills the fields from the first one on. A shorter list leaves the last fields unset, as by_unit
// in most tests; a list must not be longer than the table.
void appendLine(MemTable &t, const QVariantList &values)
{
    t.append();
    for (int f = 0; f < values.size(); ++f)
        t.setFieldValue(f, values[f]);
    t.post();
}

// A table of the computed fields for the line rule.
MemTable computedLine()
{
    MemTable t;
    // The names of two characters are the digit cells and hold text; the longer ones are numbers.
    for (const char *f : {"price", "disc", "qty", "taxrate", "unitid", "newprice", "z_qty", "f_qty1", "f_qty2",
                          "costprice", "taxamt", "amt", "costamt", "profit", "f1", "j1", "y1", "s1", "b1", "q1"})
        t.addField(QLatin1String(f), QByteArray(f).size() == 2 ? FieldKind::WideText : FieldKind::Float);
    t.open();
    return t;
}

// A header text of the values.
QString &textOf(DocSaveValues &v, const char *column)
{
    // A missing column is added with an empty text, so the result can be assigned to in either
    // case. The reference points into v and must not outlive it.
    return v.header.texts[QLatin1String(column)];
}

// The common starting point: finished goods in store 1, materials in store 2, and a remark with a
// quote to exercise the escaping. Tests override single values. Saved with this billcode, a
// document gets its number from the server, as serverAuditMovesStock() shows.
DocSaveValues header(int typeIndex)
{
    DocSaveValues h;
    h.header.texts = {{QStringLiteral("billdate"), QStringLiteral("2024-01-08")},
                      {QStringLiteral("crklx_name"), QStringLiteral("组装")},
                      {QStringLiteral("m_remark"), QStringLiteral("样'机")},
                      {QStringLiteral("billcode"), QStringLiteral("系统默认单号")}};
    h.header.ids = {{QStringLiteral("cpstoreid"), 1}, {QStringLiteral("clstoreid"), 2}};
    h.operatorName = QStringLiteral("张三");
    h.typeIndex = typeIndex;
    h.amtUnit = QStringLiteral("¥");
    return h;
}

// The values' totals: the finished goods' and the materials'.
void setTotals(DocSaveValues &h, const ComDisTotals &t)
{
    // Finished goods first, then materials, the same order as the line tables in comDisSnapshot().
    // The position decides whether a total lands in a cp_ or a cl_ column.
    h.totals = {t.finished, t.materials};
}

// The save's snapshot of an assembly document from its values.
EditBillSnapshot comDisSnapshot(const DocSaveValues &h, int editMode, int billId, int pass,
                                const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> finished,
                                std::shared_ptr<const MemTable> materials)
{
    // The position of a table is its index in the request: finished goods become detailtbname0 and
    // materials detailtbname1. FindBillKind() must already know the kind, so RegisterComDisKind()
    // has to run first.
    return KindBillSnapshot(*FindBillKind(BillKindAssembly), h, editMode, billId, pass, loaded,
                            {std::move(finished), std::move(materials)});
}

// Returns the value of the first member with this key. The marker for an absent key keeps it apart
// from a member sent with an empty value, which the masterfldname check of an update relies on.
QString memberValue(const Members &got, const QString &key)
{
    for (const Member &m : got)
        if (std::get<0>(m) == key)
            return std::get<2>(m);
    return QStringLiteral("<missing>");
}

}  // namespace

Q_DECLARE_METATYPE(Members)

class TestComDisBill : public QObject {
    Q_OBJECT
private slots:
    // The test framework runs initTestCase() and cleanupTestCase() once, but init() before every
    // test and every data row.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sides_data();
    void sides();
    void line_data();
    void line();
    void totalsAndBalance_data();
    void totalsAndBalance();
    void newRequest();
    void existingRequest_data();
    void existingRequest();

    void querySearch_data();
    void querySearch();
    void queryStatesAndLooks();

    void serverAuditMovesStock_data();
    void serverAuditMovesStock();
    void serverUnknownTypeIsDisassembly();

private:
    double stock(int goods, int store);
    QString stateChange(int proflag, int billflag, qint64 id);
    // One server for all tests. Its stock and documents carry over from test to test, so the stock
    // checks compare with values read beforehand, not with fixed numbers.
    std::unique_ptr<TestServerFixture> m_server;
};

void TestComDisBill::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    // The server's clock is fixed because the bill numbers it gives contain the day; a later check
    // expects ZZ20240108.
    m_server->server().setNow(QDateTime(QDate(2024, 1, 8), QTime(10, 0)));
    // Must come before the first lookup of the kind, since the tests dereference the results of
    // FindBillKind() and FindDocQueryKind() unchecked.
    RegisterComDisKind();
    // Two materials stored in the main warehouse.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO aa_goods (goodsid, tablecode, name, goodsflag, z_unitid, costprice) VALUES "
        "(401, 'C0001', '液晶面板', 1, 1, 200), (402, 'C0002', '螺丝包', 1, 1, 5)")));
    // Enough for the largest moves in store 1: 2 of goods 401 and 8 of goods 402 leave it at a
    // time.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (401, 1, 20), (402, 1, 200)")));
}

void TestComDisBill::init()
{
    SessionSettings &s = Session();
    // The requests built by RequestHead() carry account and operator from the session, which is
    // why newRequest() expects accountid 1 and opid 1.
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = 1;
    s.OperatorId = 1;
    s.OperatorName = QStringLiteral("系统管理员");
    s.AmtUnit = QStringLiteral("¥");
}

void TestComDisBill::cleanupTestCase()
{
    // Background work may still be using the server, so it gets time to finish before the server
    // is destroyed.
    waitForWorkers(10000);
    m_server.reset();
}

// Reads the server's database directly, past the client code. Goods without a row in the store
// count as 0, so a first entry into a store can be checked like any other.
double TestComDisBill::stock(int goods, int store)
{
    return m_server->server()
        .scalar(1, QStringLiteral("SELECT ifnull(sum(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2").arg(goods).arg(store))
        .toDouble();
}

// Posts one state change and returns "ok" or the server's message, so a failed comparison shows
// the reason. The tests use 0 with billflag 4 to audit, 1 with 4 to unaudit and 2 with -104 to
// void.
QString TestComDisBill::stateChange(int proflag, int billflag, qint64 id)
{
    HttpClient http;
    JsonObject request = RequestHead();
    request.addNumber(u"proflag", proflag);
    request.addNumber(u"billflag", billflag);
    request.addNumber(u"tbid", id);
    CommandReply reply = PostCommand(http, QStringLiteral("AA_YesNoDelBill/"), request);
    const SaveReply read = ReadSaveReply(reply, "");
    return read.outcome == SaveOutcome::Saved ? QStringLiteral("ok") : read.msg;
}

// Type 1 brings finished goods in and takes materials out; every other type here does the reverse.
// An entering side has selection type 2, a leaving side 3. A leaving side offers only goods that
// have a stock row in the warehouse, and without a warehouse (store 0) that restriction is
// dropped.
void TestComDisBill::sides_data()
{
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<int>("side");
    QTest::addColumn<qint64>("store");
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("caption");

    // The same numbers serve as side, as typeflag of the lines and as index of the line table.
    const int F = 0, M = 1;
    QTest::newRow("assembly, finished goods enter") << 1 << F << qint64(3) << 2 << " a.goodsflag=0" << "成品明细→入库";
    QTest::newRow("assembly, materials leave")
        << 1 << M << qint64(3) << 3
        << " a.goodsflag=1 and exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=3)"
        << "材料明细→出库";
    QTest::newRow("assembly, materials without warehouse") << 1 << M << qint64(0) << 3 << " a.goodsflag=1" << "材料明细→出库";
    QTest::newRow("disassembly, finished goods leave")
        << 0 << F << qint64(3) << 3
        << " a.goodsflag=0 and exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=3)"
        << "成品明细→出库";
    QTest::newRow("disassembly, materials enter") << 0 << M << qint64(3) << 2 << " a.goodsflag=1" << "材料明细→入库";
    // A type that is neither: one side leaves, never both.
    QTest::newRow("no type, finished goods leave")
        << -1 << F << qint64(2) << 3
        << " a.goodsflag=0 and exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=2)"
        << "成品明细→出库";
    QTest::newRow("no type, materials enter") << -1 << M << qint64(2) << 2 << " a.goodsflag=1" << "材料明细→入库";
    QTest::newRow("type 2, materials enter") << 2 << M << qint64(2) << 2 << " a.goodsflag=1" << "材料明细→入库";
}

void TestComDisBill::sides()
{
    QFETCH(int, typeIndex);
    QFETCH(int, side);
    QFETCH(qint64, store);
    QFETCH(int, selection);
    QFETCH(QString, condition);
    QFETCH(QString, caption);
    const auto s = ComDisSide(side);
    QCOMPARE(SideSelectionBillType(s, typeIndex), selection);
    QCOMPARE(SideProductCondition(s, typeIndex, store), condition);
    QCOMPARE(SideCaption(s, typeIndex), caption);
    QCOMPARE(SideTypeFlag(s), side);
    // The side's lines as the frame and the query read them: its filter before the document key.
    const BillKindSpec &k = *FindBillKind(BillKindAssembly);
    // The filter ends with "and ", so the key condition can be appended directly. It is what keeps
    // the two sides apart, as both are stored in the same detail table.
    QCOMPARE(k.line(side).filter + k.masterKey + QStringLiteral("=12"),
             side == 0 ? QStringLiteral("typeflag=0 and comdisid=12") : QStringLiteral("typeflag=1 and comdisid=12"));
    QCOMPARE(SideGridKey(s), side == 0 ? QStringLiteral("拆装查询明细1") : QStringLiteral("拆装查询明细2"));
}

// The price 3.456 is rounded to 3.46 before it is multiplied, so 10 pieces cost 34.6 and not
// 34.56. Tax at 0.17 adds 5.882, which gives 40.482. The amounts keep their third decimal although
// pointAmt is 2; only the digit cells stop at two, running from the hundredths up: 8, 4, 0, 4,
// then the currency sign.
void TestComDisBill::line_data()
{
    QTest::addColumn<double>("taxrate");
    QTest::addColumn<QString>("taxamt");
    QTest::addColumn<QString>("amt");
    QTest::addColumn<QString>("profit");
    QTest::addColumn<QStringList>("digits");
    QTest::newRow("tax 0.17") << 0.17 << "5.882" << "40.482" << "5.882" << QStringList{"8", "4", "0", "4", "¥", ""};
    QTest::newRow("tax 0") << 0.0 << "0" << "34.6" << "0" << QStringList{"0", "6", "4", "3", "¥", ""};
}

void TestComDisBill::line()
{
    QFETCH(double, taxrate);
    QFETCH(QString, taxamt);
    QFETCH(QString, amt);
    QFETCH(QString, profit);
    QFETCH(QStringList, digits);
    NumberSettings s;
    s.pointPrice = 2;
    s.pointAmt = 2;
    s.amtUnit = QStringLiteral("¥");
    MemTable t = computedLine();
    t.append();
    t.setFieldValue(QStringLiteral("price"), 3.456);
    t.setFieldValue(QStringLiteral("disc"), 1.0);
    t.setFieldValue(QStringLiteral("qty"), 10.0);
    t.setFieldValue(QStringLiteral("taxrate"), taxrate);
    // The rule works on the row while it is still being edited, so it is called between append()
    // and post().
    QVERIFY(ComputeLineInTable(t, LineRule::Assembly, s));
    t.post();
    // Compares through NumberText(), so that binary rounding of the doubles doesn't matter.
    auto cell = [&t](const char *f) { return NumberText(t.toDouble(0, t.fieldIndex(QString::fromLatin1(f)))); };
    QCOMPARE(cell("newprice"), QStringLiteral("3.46"));
    QCOMPARE(cell("z_qty"), QStringLiteral("10"));
    // No cost price is set in the row; the rule takes the rounded price for it. The profit is
    // therefore just the tax: 40.482 - 34.6 = 5.882.
    QCOMPARE(cell("costprice"), QStringLiteral("3.46"));
    QCOMPARE(cell("costamt"), QStringLiteral("34.6"));
    QCOMPARE(cell("taxamt"), taxamt);
    QCOMPARE(cell("amt"), amt);
    QCOMPARE(cell("profit"), profit);
    const char *cols[] = {"f1", "j1", "y1", "s1", "b1", "q1"};
    for (int p = 0; p < 6; ++p)
        QCOMPARE(t.text(0, t.fieldIndex(QString::fromLatin1(cols[p]))), digits[p]);
}

// The balance is what enters minus what leaves: 100 - 80 = 20 for an assembly, 80 - 100 = -20 for
// a disassembly. It is also written in words and as 14 digit cells from the hundredths up. In
// 20.00 the cells are 0, 0, 0, 2 and the currency sign; a negative balance puts a minus before the
// sign, so one more cell is filled.
void TestComDisBill::totalsAndBalance_data()
{
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QString>("values");  // the balance's part of the new document's value list
    QTest::newRow("组装单") << 1 << "20" << "20,'贰拾元整','0','0','0','2','¥','','','','','','','','',''";
    QTest::newRow("拆卸单") << 0 << "-20" << "-20,'负贰拾元整','0','0','0','2','-','¥','','','','','','','',''";
}

void TestComDisBill::totalsAndBalance()
{
    QFETCH(int, typeIndex);
    QFETCH(QString, diff);
    QFETCH(QString, values);
    auto finished = lineTable(), materials = lineTable();
    // Finished goods: 2 x 30 + 1 x 40 = 100 for 3 pieces. Materials: 16 x 5 = 80.
    appendLine(*finished, {Null, Null, 0, 1, 1, 2.0, 2.0, 30.0, 60.0});
    appendLine(*finished, {Null, Null, 0, 2, 1, 1.0, 1.0, 40.0, 40.0});
    appendLine(*materials, {Null, Null, 1, 401, 1, 16.0, 16.0, 5.0, 80.0});
    const ComDisTotals t = ComputeComDisTotals(*finished, *materials, typeIndex);
    QCOMPARE(NumberText(t.finished.qty), QStringLiteral("3"));
    QCOMPARE(NumberText(t.finished.amt), QStringLiteral("100"));
    QCOMPARE(NumberText(t.materials.qty), QStringLiteral("16"));
    QCOMPARE(NumberText(t.materials.amt), QStringLiteral("80"));
    QCOMPARE(NumberText(t.diffAmt), diff);

    DocSaveValues h = header(typeIndex);
    setTotals(h, t);
    const BillMasterText m = KindMasterText(*FindBillKind(BillKindAssembly), h, false, {});
    // The bill number is not among the header columns; newRequest() shows it travelling as the
    // separate member billid.
    QCOMPARE(m.columnList(),
             QStringLiteral("billsource,billdate,op_name,billtype,cpstoreid,clstoreid,crklx_name,m_remark,cp_totalqty,"
                            "cp_totaltaxamt,cp_totalamt,cp_totalcostamt,cp_totalprofit,cl_totalqty,cl_totaltaxamt,cl_totalamt,"
                            "cl_totalcostamt,cl_totalprofit,diff_amt,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"));
    // The quote in the remark is doubled for SQL. Each side contributes quantity, tax, amount,
    // cost and profit in this order; tax, cost and profit are 0 because these line tables have no
    // such fields.
    QCOMPARE(m.valueList(), QStringLiteral("0,'2024-01-08','张三',") + QString::number(typeIndex)
                                + QStringLiteral(",1,2,'组装','样''机',3,0,100,0,0,16,0,80,0,0,") + values);
}

// Pins every member of a new document's request with its type and order. The balance is 700 - (200
// + 20) = 480, whose digit cells read 0, 0, 0, 8, 4 and the currency sign.
void TestComDisBill::newRequest()
{
    auto finished = lineTable(), materials = lineTable();
    appendLine(*finished, {Null, Null, 0, 1, 1, 1.0, 1.0, 700.0, 700.0, QStringLiteral("个")});
    appendLine(*materials, {Null, Null, 1, 401, 1, 1.0, 1.0, 200.0, 200.0, QStringLiteral("个")});
    appendLine(*materials, {Null, Null, 1, 402, 1, 4.0, 4.0, 5.0, 20.0, QStringLiteral("个")});
    DocSaveValues h = header(1);
    // An empty text is left out of the header: m_remark is missing from both masterfldname and
    // masterfldcontent below, and the two must stay in step.
    textOf(h, "m_remark").clear();
    textOf(h, "billcode") = QStringLiteral("ZZ-01");
    setTotals(h, ComputeComDisTotals(*finished, *materials, h.typeIndex));
    // Edit mode 0 with id 0 is a new document, which has no loaded header to compare with. Pass 1
    // appears as passflag and asks for the audit together with the save.
    const EditBillSnapshot s = comDisSnapshot(h, 0, 0, 1, {}, finished, materials);
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QVERIFY(BuildEditBillRequest(s, enc, request));
    // The same tail closes each inserted line, as a new line has no key yet. Its NULL keys and
    // by_unit are not among the columns sent.
    const QString cols = QStringLiteral("comdisdetailid=0||comdisdetailid");
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "1"},
        {"modalflag", 't', "1"},
        {"billflag", 't', "4"},
        {"updateflag", 't', "1"},
        {"tbid", 'n', "0"},
        {"masterpk", 't', "comdisid"},
        {"masterfldname", 't',
         "billsource,billdate,op_name,billtype,cpstoreid,clstoreid,crklx_name,cp_totalqty,cp_totaltaxamt,cp_totalamt,"
         "cp_totalcostamt,cp_totalprofit,cl_totalqty,cl_totaltaxamt,cl_totalamt,cl_totalcostamt,cl_totalprofit,diff_amt,"
         "cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"},
        {"masterfldcontent", 't',
         "0,'2024-01-08','张三',1,1,2,'组装',1,0,700,0,0,5,0,220,0,0,480,'肆佰捌拾元整','0','0','0','8','4','¥','','','',"
         "'','','','',''"},
        {"passflag", 'n', "1"},
        {"tbcnt", 't', "2"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', "ZZ-01"},
        {"detailtbname0", 't', "ss_comdisdetail"},
        {"insertcnt0", 'n', "1"},
        {"insertdata0", 'a', "typeflag,goodsid,unitid,qty,z_qty,price,amt|0,1,1,1,1,700,700|" + cols},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
        {"detailtbname1", 't', "ss_comdisdetail"},
        {"insertcnt1", 'n', "2"},
        {"insertdata1", 'a', "typeflag,goodsid,unitid,qty,z_qty,price,amt|1,401,1,1,1,200,200|" + cols},
        {"insertdata2", 'a', "typeflag,goodsid,unitid,qty,z_qty,price,amt|1,402,1,4,4,5,20|" + cols},
        {"editcnt1", 'n', "0"},
        {"delcnt1", 'n', "0"},
    };
    const Members got = membersOf(request);
    // Comparing the sizes first keeps the loop below within both lists.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected[i]);
}

// An update sends only the header columns that differ from the loaded ones, as assignments. The
// words and digit cells go along as one block whenever diff_amt changes, even cells that stay '0'.
// After the switch to type 0 the balance turns from 20 to -20; with 17 materials at 5 it is 100 -
// 85 = 15.
void TestComDisBill::existingRequest_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("content");

    QTest::newRow("nothing changed") << "none" << false << "";
    QTest::newRow("switched to 拆卸单")
        << "type" << true
        << "billtype=0,diff_amt=-20,cnamt='负贰拾元整',f1='0',j1='0',y1='0',s1='2',b1='-',q1='¥',w1='',sw1='',bw1='',"
           "qw1='',yy1='',sy1='',by1='',qy1=''";
    QTest::newRow("materials warehouse") << "store" << true << "clstoreid=1";
    // A material line changed: the materials' totals and the balance follow; the header keeps the rest.
    QTest::newRow("material quantity")
        << "line" << true
        << "cl_totalqty=17,cl_totalamt=85,diff_amt=15,cnamt='壹拾伍元整',f1='0',j1='0',y1='5',s1='1',b1='¥',q1='',w1='',"
           "sw1='',bw1='',qw1='',yy1='',sy1='',by1='',qy1=''";
}

void TestComDisBill::existingRequest()
{
    QFETCH(QString, change);
    QFETCH(bool, sent);
    QFETCH(QString, content);

    MemTable row;
    // The header as loaded from the server, agreeing with header(1) and the line totals. The NULL
    // cl_totaltaxamt must count as equal to the computed 0, or the row "nothing changed" would
    // send an update.
    const struct {
        const char *name;
        FieldKind kind;
        QVariant value;
    } cols[] = {
        {"comdisid", FieldKind::Int32, 9},
        {"billdate", FieldKind::Date, QDate(2024, 1, 8)},
        {"billcode", FieldKind::WideText, QStringLiteral("ZZ20240108-0001")},
        {"billtype", FieldKind::Int32, 1},
        {"cpstoreid", FieldKind::Int32, 1},
        {"clstoreid", FieldKind::Int32, 2},
        {"crklx_name", FieldKind::WideText, QStringLiteral("组装")},
        {"zg_name", FieldKind::WideText, Null},
        {"m_remark", FieldKind::WideText, QStringLiteral("样'机")},
        {"cp_totalqty", FieldKind::Currency, 1.0},
        {"cp_totalamt", FieldKind::Currency, 100.0},
        {"cl_totalqty", FieldKind::Currency, 16.0},
        {"cl_totalamt", FieldKind::Currency, 80.0},
        {"cl_totaltaxamt", FieldKind::Currency, Null},
        {"diff_amt", FieldKind::Currency, 20.0},
    };
    // All fields are added before the table is opened, and the values are then set by the same
    // index.
    for (const auto &c : cols)
        row.addField(QLatin1String(c.name), c.kind);
    row.open();
    row.append();
    for (int f = 0; f < int(std::size(cols)); ++f)
        row.setFieldValue(f, cols[f].value);
    row.post();

    auto finished = lineTable(), materials = lineTable();
    appendLine(*finished, {31, 9, 0, 1, 1, 1.0, 1.0, 100.0, 100.0});
    appendLine(*materials, {32, 9, 1, 401, 1, 16.0, 16.0, 5.0, 80.0});
    // Makes the lines count as stored. Without this the encoder would see them as new lines, and
    // an unchanged document would have something to send.
    finished->commitUpdates();
    materials->commitUpdates();
    DocSaveValues h = header(1);
    textOf(h, "billcode") = QStringLiteral("ZZ20240108-0001");
    if (change == u"type")
        h.typeIndex = 0;
    else if (change == u"store")
        h.header.ids[QStringLiteral("clstoreid")] = 1;
    else if (change == u"line") {
        // Quantity, z_qty and amount are all set by hand, since no line rule runs here; the totals
        // are summed from these cells.
        materials->setCurrentRow(0);
        materials->edit();
        materials->setFieldValue(QStringLiteral("qty"), 17.0);
        materials->setFieldValue(QStringLiteral("z_qty"), 17.0);
        materials->setFieldValue(QStringLiteral("amt"), 85.0);
        materials->post();
    }
    // Summed after the change, so the header totals and the balance reflect the edited line and
    // the chosen type.
    setTotals(h, ComputeComDisTotals(*finished, *materials, h.typeIndex));
    const EditBillSnapshot s = comDisSnapshot(h, 1, 9, 0, LoadedHeaderLiterals(row, 0), finished, materials);
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QCOMPARE(BuildEditBillRequest(s, enc, request), sent);
    // With nothing to send there is no content to check, so the row ends here.
    if (!sent)
        return;
    const Members got = membersOf(request);
    QCOMPARE(memberValue(got, "masterfldcontent"), content);
    QCOMPARE(memberValue(got, "updateflag"), QStringLiteral("2"));
    QCOMPARE(memberValue(got, "tbid"), QStringLiteral("9"));
    // An update names its columns inside masterfldcontent, so masterfldname is sent but empty.
    QCOMPARE(memberValue(got, "masterfldname"), QString());
    if (change == u"line") {
        QCOMPARE(memberValue(got, "editcnt0"), QStringLiteral("0"));
        QCOMPARE(memberValue(got, "editcnt1"), QStringLiteral("1"));
        // The counts are numbered per line table, but the data entries run on across both. The
        // first edited line is editdata0 even though it belongs to table 1. It carries the whole
        // line, not only the changed cells, followed by its key.
        QCOMPARE(memberValue(got, "editdata0"),
                 QStringLiteral("comdisid=9,typeflag=1,goodsid=401,unitid=1,qty=17,z_qty=17,price=5,amt=85|"
                                "comdisdetailid=32|comdisdetailid=0|comdisdetailid=32"));
    }
}

// The item is the index in the kind's search list. Item 0 looks in five columns at once, and item
// 10 looks for a matching line of the document through a subquery. Quotes in the text are doubled,
// so 面'板 is searched as 面''板.
void TestComDisBill::querySearch_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("模糊查询") << 0 << "ZZ"
                          << " (a.billcode like '%ZZ%' or a.billdate like '%ZZ%' or a.by_cpstore like '%ZZ%' or"
                             " a.by_clstore like '%ZZ%' or a.m_remark like '%ZZ%')";
    QTest::newRow("按成品仓库查询") << 4 << "主仓库" << " a.by_cpstore like '%主仓库%'";
    QTest::newRow("按材料仓库查询") << 5 << "原料库" << " a.by_clstore like '%原料库%'";
    QTest::newRow("按产品名称查询, quoted") << 10 << "面'板"
                                       << " exists (select 1 from ss_comdisdetail x where a.comdisid=x.comdisid and"
                                          " x.name like '%面''板%')";
    // The last item, which shows everything, ignores the text and gives no condition.
    QTest::newRow("显示全部") << 12 << "x" << "";
}

void TestComDisBill::querySearch()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const DocQueryKind &k = *FindDocQueryKind(BillKindAssembly);
    QCOMPARE(k.search.size(), 13);
    bool runs = false;
    QCOMPARE(DocSearchCondition(k, item, text, &runs), expected);
    // The flag must come back true exactly when there is a condition; it starts as false, so a
    // call that leaves it untouched counts as not running.
    QCOMPARE(runs, !expected.isEmpty());
}

void TestComDisBill::queryStatesAndLooks()
{
    const DocQueryKind &k = *FindDocQueryKind(BillKindAssembly);
    QCOMPARE(k.caption, QStringLiteral("拆装查询"));
    QCOMPARE(k.printStyleCondition, QStringLiteral("flag1=0 and flag2=8"));
    // The server test reads its log entries with this same flag, 4.
    QCOMPARE(k.logFlag, 4);
    // The billflag to send for each proflag from 0 to 4. stateChange() is called with matching
    // pairs: 0 and 1 with 4, 2 with -104.
    const int flags[5] = {4, 4, -104, -104, 4};
    for (int proflag = 0; proflag < 5; ++proflag)
        QCOMPARE(DocStateBillFlag(k, proflag), flags[proflag]);
    // Without any rights the void action must be refused, and the message names both the form and
    // the missing right.
    Session().RightName = QString();
    Session().RightDetail = QString();
    QCOMPARE(DocQueryRefusal(k, 2), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                                   "拆装查询中添加【作废】权限！"));
    DocCellLook look;
    QVERIFY(DocCellLookOf(k.listLooks, QStringLiteral("billstate"), QStringLiteral("2"), Session(), look));
    QCOMPARE(look.text, QColor(0x00, 0x80, 0x80));
    QVERIFY(look.bold);
    DocCellLook pending;
    QVERIFY(DocCellLookOf(k.listLooks, QStringLiteral("billstate"), QStringLiteral("0"), Session(), pending));
    QCOMPARE(pending.text, QColor(0xFF, 0x00, 0x00));
    DocCellLook audited;
    // An audited document has no look of its own, so the function reports false and the cell keeps
    // its normal colours.
    QVERIFY(!DocCellLookOf(k.listLooks, QStringLiteral("billstate"), QStringLiteral("1"), Session(), audited));
    DocCellLook grey;
    QVERIFY(DocCellLookOf(k.listLooks, QStringLiteral("cl_totalamt"), QStringLiteral("0"), Session(), grey));
    QCOMPARE(grey.text, QColor(0x80, 0x80, 0x80));
}

// Audit together with the save and audit afterwards must lead to the same stock; the disassembly
// row checks the reversed direction.
void TestComDisBill::serverAuditMovesStock_data()
{
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<bool>("auditOnSave");
    QTest::newRow("组装单 audited on save") << 1 << true;
    QTest::newRow("组装单 audited from the query") << 1 << false;
    QTest::newRow("拆卸单 audited on save") << 0 << true;
}

void TestComDisBill::serverAuditMovesStock()
{
    QFETCH(int, typeIndex);
    QFETCH(bool, auditOnSave);
    // Finished goods: 3 显示器 in store 2; materials: 2 液晶面板 and 8 螺丝包 from store 1.
    const double cp0 = stock(1, 2), panel0 = stock(401, 1), screws0 = stock(402, 1);
    auto finished = lineTable(), materials = lineTable();
    appendLine(*finished, {Null, Null, 0, 1, 1, 3.0, 3.0, 700.0, 2100.0});
    appendLine(*materials, {Null, Null, 1, 401, 1, 2.0, 2.0, 200.0, 400.0});
    appendLine(*materials, {Null, Null, 1, 402, 1, 8.0, 8.0, 5.0, 40.0});
    DocSaveValues h = header(typeIndex);
    // The stores are swapped against header(), because initTestCase() stored the materials in
    // store 1.
    h.header.ids[QStringLiteral("cpstoreid")] = 2;
    h.header.ids[QStringLiteral("clstoreid")] = 1;
    setTotals(h, ComputeComDisTotals(*finished, *materials, typeIndex));
    HttpClient http;
    // The pass argument decides whether the server audits at once; with 0 the document stays
    // pending.
    const EditBillResult r = SaveBill(http, comDisSnapshot(h, 0, 0, auditOnSave ? 1 : 0, {}, finished, materials));
    QCOMPARE(r.text, QString());
    QVERIFY(r.newId > 0);
    const QString id = QString::number(r.newId);
    // The first ten characters are the prefix ZZ and the server's day; the rest is the number
    // given by the server.
    QCOMPARE(m_server->server().scalar(1, "SELECT billcode FROM ss_comdis WHERE comdisid=" + id).toString().left(10),
             QStringLiteral("ZZ20240108"));
    // Shows that both tables end up in one detail table, told apart by typeflag: finished goods
    // with 0, materials with 1.
    QCOMPARE(m_server->server().scalar(1, "SELECT group_concat(typeflag || ':' || goodsid, ',') FROM ss_comdisdetail "
                                          "WHERE comdisid=" + id).toString(),
             QStringLiteral("0:1,1:401,1:402"));
    if (!auditOnSave) {
        // A pending document must not have moved any stock; only the audit does.
        QCOMPARE(stock(1, 2), cp0);
        QCOMPARE(stateChange(0, 4, r.newId), QStringLiteral("ok"));
    }
    QCOMPARE(m_server->server().scalar(1, "SELECT billstate FROM ss_comdis WHERE comdisid=" + id).toInt(), 1);
    // An assembly adds 3 finished goods and takes 2 and 8 materials. A disassembly turns all three
    // signs around, so the finished goods fall by 3 and the materials rise.
    const double sign = typeIndex == 1 ? 1 : -1;
    QCOMPARE(stock(1, 2), cp0 + 3 * sign);
    QCOMPARE(stock(401, 1), panel0 - 2 * sign);
    QCOMPARE(stock(402, 1), screws0 - 8 * sign);

    // Unaudit puts everything back; void of a pending document moves nothing.
    QCOMPARE(stateChange(1, 4, r.newId), QStringLiteral("ok"));
    QCOMPARE(stock(1, 2), cp0);
    QCOMPARE(stock(401, 1), panel0);
    QCOMPARE(stock(402, 1), screws0);
    // The document is pending again after the unaudit, so the void changes its state to 2 and
    // leaves the stock alone.
    QCOMPARE(stateChange(2, -104, r.newId), QStringLiteral("ok"));
    QCOMPARE(stock(1, 2), cp0);
    QCOMPARE(m_server->server().scalar(1, "SELECT billstate FROM ss_comdis WHERE comdisid=" + id).toInt(), 2);
    // An audit made with the save is logged as its own entry, so the list is the same for all
    // rows: added, audited, unaudited, voided.
    QCOMPARE(m_server->server().scalar(1, "SELECT group_concat(opcontent, ',') FROM xt_log WHERE logflag=4 AND billid=" + id).toString(),
             QStringLiteral("新增,审核,反审核,作废"));
}

void TestComDisBill::serverUnknownTypeIsDisassembly()
{
    // A stored type that is neither 0 nor 1: the finished goods leave and the materials enter.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO ss_comdis (comdisid, billdate, billcode, billtype, billstate, cpstoreid, clstoreid) "
        "VALUES (900, '2024-01-08', 'ZZ-900', 7, 0, 2, 2)")));
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO ss_comdisdetail (comdisid, typeflag, goodsid, unitid, qty, z_qty) VALUES "
        "(900, 0, 2, 1, 1, 1), (900, 1, 402, 1, 6, 6)")));
    // Goods 402 were stored only in store 1 at the start; without a row here stock() gives 0, and
    // the entry of 6 is still measured correctly.
    const double keyboards = stock(2, 2), screws = stock(402, 2);
    QCOMPARE(stateChange(0, 4, 900), QStringLiteral("ok"));
    QCOMPARE(stock(2, 2), keyboards - 1);
    QCOMPARE(stock(402, 2), screws + 6);
    // Audited void puts it back.
    QCOMPARE(stateChange(2, -104, 900), QStringLiteral("ok"));
    // Voiding an audited document has to reverse the same directions as its audit: the finished
    // piece returns and the 6 materials leave again.
    QCOMPARE(stock(2, 2), keyboards);
    QCOMPARE(stock(402, 2), screws);
}

QTEST_MAIN(TestComDisBill)
#include "tst_comdisbill.moc"
