// The AA_EditBill/ save request built from the descriptors (no window), and
// the save against the protocol test server.
#include "requestmembers.h"
#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/json.h"
#include "platform/worker.h"
#include "stockdocs/billkinds.h"
#include "stockdocs/billsave.h"
#include "testserverfixture.h"
#include "tswire.h"

#include <QtTest>

namespace {

// An invalid QVariant stands for a database null. It is kept apart from QString(), an empty text:
// a line remark of QString() is expected in the request as '', a remark set to Null as null.
const QVariant Null;


// Column order is part of the contract here. appendLine fills by position, and rebaseLines reads
// columns 0, 2, 4, 5 and 6 back by number, so a new column belongs at the end. by_unit is a column
// of the table but does not appear in the expected insert and edit entries.
std::shared_ptr<MemTable> lineTable()
{
    auto t = std::make_shared<MemTable>();
    t->addField(QStringLiteral("saledetailid"), FieldKind::Int32);
    t->addField(QStringLiteral("saleid"), FieldKind::Int32);
    t->addField(QStringLiteral("goodsid"), FieldKind::Int32);
    t->addField(QStringLiteral("unitid"), FieldKind::Int32);
    t->addField(QStringLiteral("qty"), FieldKind::Float);
    t->addField(QStringLiteral("price"), FieldKind::Float);
    t->addField(QStringLiteral("d_remark"), FieldKind::WideText);
    t->addField(QStringLiteral("by_unit"), FieldKind::WideText);
    t->open();
    return t;
}

// Values go in by field position, so the list must follow the order in which the table's fields
// were added. A shorter list leaves the remaining fields unset. The posted row counts as a pending
// insert until the caller runs commitUpdates, which is how a test turns it into a line already on
// the server.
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
    // Returns a reference into the map, so a caller can assign or clear the text in place. A
    // column that is missing so far, such as m_remark in stockOut, is added by the access.
    return v.header.texts[QLatin1String(column)];
}

// One line table's totals.
QList<BillTotals> totalsOf(double qty, double amt, double costamt, double profit)
{
    // Four totals are set and the rest keep the defaults of BillTotals; the expected header values
    // show totaltaxamt as 0. The list has one entry because the documents in these tests have one
    // line table.
    BillTotals t;
    t.qty = qty;
    t.amt = amt;
    t.costamt = costamt;
    t.profit = profit;
    return {t};
}

// The base document of the stock tests. Each test takes its own copy and changes single values, so
// the expected strings further down depend on the exact texts and amounts given here.
DocSaveValues stockOut()
{
    DocSaveValues h;
    // The billcode text is the placeholder for a number the server assigns. It is expected to
    // leave billid empty, just as an emptied box does, while another text in a new document
    // travels as typed.
    h.header.texts = {{QStringLiteral("billdate"), QStringLiteral("2024-01-08")},
                      {QStringLiteral("by_companyname"), QStringLiteral("北京华联商贸")},
                      {QStringLiteral("linkman"), QStringLiteral("王经理")},
                      {QStringLiteral("crklx_name"), QStringLiteral("正常出库")},
                      {QStringLiteral("ywy_name"), QStringLiteral("张三")},
                      {QStringLiteral("department_name"), QStringLiteral("销售部")},
                      {QStringLiteral("billcode"), QStringLiteral("系统默认单号")}};
    h.header.ids = {{QStringLiteral("companyid"), 1}, {QStringLiteral("storeid"), 1}};
    h.operatorName = QStringLiteral("张三");
    h.realAmount = 1234.5;
    // The figures agree with the usual test line: 2 pieces at 617.25 make 1234.5, and less the
    // cost of 1000 that leaves 234.5. They are given by hand and not summed from the lines, so a
    // test that changes one must set the others it needs.
    h.totals = totalsOf(2, 1234.5, 1000, 234.5);
    h.amtUnit = QStringLiteral("¥");
    return h;
}

// The loaded row of the same document as an existing one (NULL for the texts never set).
MemTable loadedRow(const DocSaveValues &h)
{
    // Built from the values in h so that a comparison with the same h finds no difference. The
    // unset texts are a mix of Null and an empty string on purpose: both must count as equal to an
    // empty box. The date is a real QDate here but a text in h, and must compare equal too.
    MemTable t;
    const struct {
        const char *name;
        FieldKind kind;
        QVariant value;
    } cols[] = {
        {"saleid", FieldKind::Int32, 7},
        {"billdate", FieldKind::Date, QDate(2024, 1, 8)},
        {"billcode", FieldKind::WideText, QStringLiteral("CK20240108-0002")},
        {"companyid", FieldKind::Int32, h.header.id(QStringLiteral("companyid"))},
        {"kh_name", FieldKind::WideText, h.header.text(QStringLiteral("by_companyname"))},
        {"linkman", FieldKind::WideText, h.header.text(QStringLiteral("linkman"))},
        {"phone", FieldKind::WideText, Null},
        {"adr", FieldKind::WideText, Null},
        {"pactno", FieldKind::WideText, QString()},
        {"m_orderno", FieldKind::WideText, Null},
        {"storeid", FieldKind::Int32, h.header.id(QStringLiteral("storeid"))},
        {"crklx_name", FieldKind::WideText, h.header.text(QStringLiteral("crklx_name"))},
        {"zg_name", FieldKind::WideText, Null},
        {"ywy_name", FieldKind::WideText, h.header.text(QStringLiteral("ywy_name"))},
        {"department_name", FieldKind::WideText, h.header.text(QStringLiteral("department_name"))},
        {"m_remark", FieldKind::WideText, Null},
        {"totalqty", FieldKind::Currency, 2.0},
        {"totaltaxamt", FieldKind::Currency, 0.0},
        {"totalamt", FieldKind::Currency, 1234.5},
        {"discamt", FieldKind::Currency, 0.0},
        {"factamt", FieldKind::Currency, 1234.5},
        {"totalcostamt", FieldKind::Currency, 1000.0},
        {"totalprofit", FieldKind::Currency, 234.5},
        {"by_companyname", FieldKind::WideText, h.header.text(QStringLiteral("by_companyname"))},
    };
    // The fields are all added before the table is opened. The second loop then fills them by the
    // same index, so cols alone fixes both the layout and the values.
    for (const auto &c : cols)
        t.addField(QLatin1String(c.name), c.kind);
    t.open();
    t.append();
    for (int f = 0; f < int(std::size(cols)); ++f)
        t.setFieldValue(f, cols[f].value);
    t.post();
    // Without this the row would still be a pending insert instead of looking like one that came
    // from the server.
    t.commitUpdates();
    return t;
}

// The columns of a new stock-out in the exact order of sending. Optional texts with an empty box,
// such as phone and m_remark, are absent, and the document code is absent because it goes in its
// own member, billid.
const QString kOutColumns = QStringLiteral(
    "billsource,billdate,op_name,billtype,companyid,kh_name,linkman,storeid,crklx_name,ywy_name,department_name,discamt,"
    "factamt,d_rveamt,totalqty,totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,"
    "sy1,by1,qy1");
// Position by position the values for kOutColumns. The last fourteen spell the amount from the
// lowest place upwards: 1234.50 gives 0, 5, 4, 3, 2, 1, then the currency sign one place above the
// top digit, and empty texts for the places left over.
const QString kOutValues = QStringLiteral(
    "0,'2024-01-08','张三',1,1,'北京华联商贸','王经理',1,'正常出库','张三','销售部',0,1234.5,1234.5,2,0,1234.5,1000,234.5,"
    "'壹仟贰佰叁拾肆元伍角','0','5','4','3','2','1','¥','','','','','','',''");
// The amount part of an update after a discount of 10: 1234.5 - 10 = 1224.5, digits 0, 5, 4, 2, 2,
// 1 from the lowest place. A changed amount sends the whole set, including places whose digit
// stays the same, such as f1='0'.
const QString kDigits1224 = QStringLiteral(
    "cnamt='壹仟贰佰贰拾肆元伍角',f1='0',j1='5',y1='4',s1='2',b1='2',q1='1',w1='¥',sw1='',bw1='',qw1='',yy1='',sy1='',"
    "by1='',qy1=''");

// The line layout of a transfer differs from lineTable: it has z_qty and a stored amt, and other
// key names. Rows are filled by position here as well, so the values passed to appendLine must
// follow this order.
std::shared_ptr<MemTable> transferLines()
{
    auto t = std::make_shared<MemTable>();
    t->addField(QStringLiteral("allotdetailid"), FieldKind::Int32);
    t->addField(QStringLiteral("allotid"), FieldKind::Int32);
    t->addField(QStringLiteral("goodsid"), FieldKind::Int32);
    t->addField(QStringLiteral("unitid"), FieldKind::Int32);
    t->addField(QStringLiteral("qty"), FieldKind::Float);
    t->addField(QStringLiteral("z_qty"), FieldKind::Float);
    t->addField(QStringLiteral("price"), FieldKind::Float);
    t->addField(QStringLiteral("amt"), FieldKind::Float);
    t->addField(QStringLiteral("d_remark"), FieldKind::WideText);
    t->open();
    return t;
}

// A transfer names two stores and no company, and sets no discount or received amount; the
// expected request has no columns for those either. The quote in the remark makes each request
// built from it check the quoting as well.
DocSaveValues transfer()
{
    DocSaveValues h;
    h.header.texts = {{QStringLiteral("billdate"), QStringLiteral("2024-01-08")},
                      {QStringLiteral("crklx_name"), QStringLiteral("调拨")},
                      {QStringLiteral("ywy_name"), QStringLiteral("张三")},
                      {QStringLiteral("department_name"), QStringLiteral("仓储部")},
                      {QStringLiteral("m_remark"), QStringLiteral("补'货")},
                      {QStringLiteral("billcode"), QStringLiteral("系统默认单号")}};
    h.header.ids = {{QStringLiteral("dcstoreid"), 1}, {QStringLiteral("drstoreid"), 2}};
    h.operatorName = QStringLiteral("张三");
    // Five pieces at 30 make 150. Cost equals amount, so the profit is 0.
    h.totals = totalsOf(5, 150, 150, 0);
    h.amtUnit = QStringLiteral("¥");
    return h;
}

// Matches transfer() value by value, but is written out rather than derived, so a change to one
// has to be repeated in the other. totaltaxamt is Null here although the save reckons it as 0; the
// "nothing changed" row proves that the two count as equal.
MemTable loadedTransfer()
{
    MemTable t;
    const struct {
        const char *name;
        FieldKind kind;
        QVariant value;
    } cols[] = {
        {"allotid", FieldKind::Int32, 7},
        {"billdate", FieldKind::Date, QDate(2024, 1, 8)},
        {"billcode", FieldKind::WideText, QStringLiteral("DB20240108-0001")},
        {"dcstoreid", FieldKind::Int32, 1},
        {"by_dcstore", FieldKind::WideText, QStringLiteral("主仓库")},
        {"drstoreid", FieldKind::Int32, 2},
        {"crklx_name", FieldKind::WideText, QStringLiteral("调拨")},
        {"zg_name", FieldKind::WideText, Null},
        {"ywy_name", FieldKind::WideText, QStringLiteral("张三")},
        {"department_name", FieldKind::WideText, QStringLiteral("仓储部")},
        {"m_remark", FieldKind::WideText, QStringLiteral("补'货")},
        {"totalqty", FieldKind::Currency, 5.0},
        {"totaltaxamt", FieldKind::Currency, Null},
        {"totalamt", FieldKind::Currency, 150.0},
        {"totalcostamt", FieldKind::Currency, 150.0},
        {"totalprofit", FieldKind::Currency, 0.0},
    };
    for (const auto &c : cols)
        t.addField(QLatin1String(c.name), c.kind);
    t.open();
    t.append();
    for (int f = 0; f < int(std::size(cols)); ++f)
        t.setFieldValue(f, cols[f].value);
    t.post();
    t.commitUpdates();
    return t;
}

}  // namespace

// Lets a Members list be stored in a QVariant, which QTest::addColumn and QFETCH need. The macro
// has to stand outside any namespace and before the first use of the type as a test column.
Q_DECLARE_METATYPE(Members)

class TestBillSave : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order of declaration and pairs a slot with the one of
    // the same name plus _data. initTestCase and cleanupTestCase run once, init before each test
    // function and each of its data rows.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void literals_data();
    void literals();
    void newRequest_data();
    void newRequest();
    void existingRequest_data();
    void existingRequest();
    void transferNewRequest();
    void transferExistingRequest_data();
    void transferExistingRequest();

    void rebaseLines_data();
    void rebaseLines();
    // The server tests share one database, and documents saved by one remain for the next. Counts
    // and stock are therefore compared with a value read beforehand, not with fixed numbers.
    void serverSaveNewAndAudit();
    void serverRefusalAndTransportFailure();
    void serverEditExisting();
    void serverTransferAudit();

private:
    EditBillSnapshot newStockOut(std::shared_ptr<MemTable> lines, int pass = 0);
    // Lives from initTestCase to cleanupTestCase, so it is one server for the whole run. Faults
    // and recorded requests stay on it until a test clears them.
    std::unique_ptr<TestServerFixture> m_server;
};

void TestBillSave::initTestCase()
{
    // A failed check here makes Qt Test skip the test functions, so none of them has to test
    // whether the server came up.
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    // The server's clock is fixed because generated document codes contain the date: the tests
    // expect codes that begin with CK20240108 and DB20240108.
    m_server->server().setNow(QDateTime(QDate(2024, 1, 8), QTime(10, 0)));
}

// The session is global, so it is set again before each data row and no test inherits a change.
// Account 1 and operator 2 are the accountid and opid expected in the requests, and the operator
// name matches that of the sample documents.
void TestBillSave::init()
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = 1;
    s.OperatorId = 2;
    s.OperatorName = QStringLiteral("张三");
    s.RightName = QString();
    s.RightDetail = QString();
    s.AmtUnit = QStringLiteral("¥");
}

void TestBillSave::cleanupTestCase()
{
    // Background workers get time to finish before the server goes. In the reverse order one of
    // them could still be talking to a server that no longer exists.
    waitForWorkers(10000);
    m_server.reset();
}

// The two zeros mark a document that does not exist yet and so has no id; tests of existing ones
// pass 1 and the id. The map of loaded values is empty for the same reason. The table is shared
// with the caller, not copied by the move, so the caller can save the same lines again.
EditBillSnapshot TestBillSave::newStockOut(std::shared_ptr<MemTable> lines, int pass)
{
    return KindBillSnapshot(StockOutKind(), stockOut(), 0, 0, pass, {}, {std::move(lines)});
}

void TestBillSave::literals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("integer") << 1000.0 << "1000";
    // The double sum is 0.30000000000000004. The literal must drop that noise, or an amount that
    // was merely added up would look different from the loaded one.
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.3";
    QTest::newRow("negative") << -0.01 << "-0.01";
    // Small and very large values must come out in plain digits: the default formatting of a
    // double would give 1.234e-05 and 1e+20 here.
    QTest::newRow("small") << 0.00001234 << "0.00001234";
    QTest::newRow("large") << 123456789012345.0 << "123456789012345";
    QTest::newRow("huge") << 1e20 << "100000000000000000000";
}

void TestBillSave::literals()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(SqlNumberLiteral(value), expected);
    // Independent of the data row, so it is repeated for each. A quote inside the text is doubled
    // and the whole is wrapped in quotes.
    QCOMPARE(SqlTextLiteral(QStringLiteral("它's")), QStringLiteral("'它''s'"));
}

// Each row gives the full list of expected members, in order and with their types, because
// newRequest compares by position.
void TestBillSave::newRequest_data()
{
    QTest::addColumn<int>("billType");
    QTest::addColumn<int>("pass");
    QTest::addColumn<QString>("code");
    QTest::addColumn<Members>("expected");

    // The parts of one insert entry, joined by "|": columns, values, the temporary key, an empty
    // part, and the key's column name. The line's unit id of 0 turns into null, and its empty
    // remark into ''. The keys of the line and its document are not among the columns.
    const QString insertLine = QStringLiteral("goodsid,unitid,qty,price,d_remark|1,null,2,617.25,''|saledetailid=0||saledetailid");
    // The members that come before the line tables. The letter gives the form of the value: 't'
    // text, 'n' number, 'a' array. The difference matters, since updateflag goes as the text "1"
    // while tbid goes as the number 0.
    auto head = [](int billType, const QString &columns, const QString &values, int pass, const QString &code) {
        return Members{{"loginflag", 't', "0"},
                       {"accountid", 'n', "1"},
                       {"opid", 'n', "2"},
                       {"modalflag", 't', "1"},
                       {"billflag", 'n', QString::number(billType)},
                       {"updateflag", 't', "1"},
                       {"tbid", 'n', "0"},
                       {"masterpk", 't', "saleid"},
                       {"masterfldname", 't', columns},
                       {"masterfldcontent", 't', values},
                       {"passflag", 'n', QString::number(pass)},
                       {"tbcnt", 't', "1"},
                       {"picfilecnt", 't', "0"},
                       {"billid", 't', code}};
    };
    Members out = head(1, kOutColumns, kOutValues, 0, QString());
    // The members of a line table end in its index, 0 for the first. The counts are present even
    // when they are 0, while a data member appears for entries that exist.
    out << Member{"detailtbname0", 't', "ss_saledetail"} << Member{"insertcnt0", 'n', "1"}
        << Member{"insertdata0", 'a', insertLine} << Member{"editcnt0", 'n', "0"} << Member{"delcnt0", 'n', "0"};
    QTest::newRow("stock-out, default code") << 1 << 0 << QStringLiteral("系统默认单号") << out;

    // Stock-in, every optional box empty, a typed code, audited in the same request.
    Members in = head(0,
                      QStringLiteral("billsource,billdate,op_name,billtype,companyid,storeid,discamt,factamt,d_rveamt,totalqty,"
                                     "totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,"
                                     "sy1,by1,qy1"),
                      QStringLiteral("0,'2024-01-08','张三',0,3,1,0,1234.5,1234.5,2,0,1234.5,1000,234.5,'壹仟贰佰叁拾肆元伍角',"
                                     "'0','5','4','3','2','1','¥','','','','','','',''"),
                      1, QStringLiteral("RK'01"));
    in << Member{"detailtbname0", 't', "ss_saledetail"} << Member{"insertcnt0", 'n', "1"}
       << Member{"insertdata0", 'a', insertLine} << Member{"editcnt0", 'n', "0"} << Member{"delcnt0", 'n', "0"};
    // billid carries the code as typed, with its single quote unchanged. Quotes are doubled just
    // where a text becomes a literal inside masterfldcontent.
    QTest::newRow("stock-in, typed code, audit") << 0 << 1 << QStringLiteral("RK'01") << in;

    // The expected request is the same as for the default code: an emptied box also asks the
    // server for a number.
    Members cleared = head(1, kOutColumns, kOutValues, 0, QString());
    cleared << Member{"detailtbname0", 't', "ss_saledetail"} << Member{"insertcnt0", 'n', "1"}
            << Member{"insertdata0", 'a', insertLine} << Member{"editcnt0", 'n', "0"} << Member{"delcnt0", 'n', "0"};
    QTest::newRow("stock-out, cleared code box") << 1 << 0 << QString() << cleared;
}

// Builds a request without sending it and compares all of it. The billType column chooses the
// kind, and for 0 the sample document is changed to fit the stock-in row.
void TestBillSave::newRequest()
{
    QFETCH(int, billType);
    QFETCH(int, pass);
    QFETCH(QString, code);
    QFETCH(Members, expected);

    DocSaveValues h = stockOut();
    textOf(h, "billcode") = code;
    if (billType == 0) {
        h.header.ids[QStringLiteral("companyid")] = 3;
        // Clearing keeps the entry with an empty text. For a new document such a column must be
        // left out altogether, not sent as ''.
        textOf(h, "by_companyname").clear();
        textOf(h, "linkman").clear();
        textOf(h, "crklx_name").clear();
        textOf(h, "ywy_name").clear();
        textOf(h, "department_name").clear();
    }
    auto lines = lineTable();
    // The 0 is the unit id, expected as null in the entry. Both keys are Null because the line has
    // not been saved.
    appendLine(*lines, {Null, Null, 1, 0, 2.0, 617.25, QString(), QStringLiteral("台")});
    const EditBillSnapshot s = KindBillSnapshot(billType == 0 ? StockInKind() : StockOutKind(), h, 0, 0, pass, {}, {lines});
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QVERIFY(BuildEditBillRequest(s, enc, request));
    const Members got = membersOf(request);
    // The sizes come first: a failed QCOMPARE leaves the function, so the loop cannot index past
    // the end of expected.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected[i]);
}

// updateflag tells what happens to the header: 1 for a new document, 2 for changed columns, 0 when
// the header stays and just lines or an audit are sent. A row with sent false expects no request
// at all, so its other columns stay empty.
void TestBillSave::existingRequest_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("pass");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("updateflag");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("editEntry");  // editdata0 joined by "|", "" = no line edit

    QTest::newRow("nothing changed") << "none" << 0 << false << "" << "" << "";
    QTest::newRow("sum written as the loaded text") << "float" << 0 << false << "" << "" << "";
    // The audit alone is reason enough to send, even with no header column and no line changed.
    QTest::newRow("nothing changed, audit") << "none" << 1 << true << "0" << "" << "";
    QTest::newRow("remark with a quote") << "remark" << 0 << true << "2" << "m_remark='它''s'" << "";
    // The text cleared here is linkman, loaded with a value. On an existing document an emptied
    // text must be sent as '', since leaving it out would keep the old one.
    QTest::newRow("remark cleared") << "clear remark" << 0 << true << "2" << "linkman=''" << "";
    QTest::newRow("discount") << "discount" << 0 << true << "2"
                              << QStringLiteral("discamt=10,factamt=1224.5,d_rveamt=1224.5,") + kDigits1224 << "";
    // A changed line sends the values of its other fields too, not just the remark. The remark
    // goes as null because the field was set to Null, and 31 is the line's key on the server.
    QTest::newRow("line remark cleared") << "line" << 0 << true << "0" << ""
                                         << "saleid=7,goodsid=1,unitid=1,qty=2,price=617.25,d_remark=null|saledetailid=31|"
                                            "saledetailid=0|saledetailid=31";
}

// Starts from a document equal to its loaded row, applies the one change named by the row, and
// checks that the request holds that change and nothing more.
void TestBillSave::existingRequest()
{
    QFETCH(QString, change);
    QFETCH(int, pass);
    QFETCH(bool, sent);
    QFETCH(QString, updateflag);
    QFETCH(QString, content);
    QFETCH(QString, editEntry);

    DocSaveValues h = stockOut();
    textOf(h, "billcode") = QStringLiteral("CK20240108-0002");
    // Must be built before h is changed below. A row made afterwards would contain the change
    // itself, and no difference would be found.
    const MemTable row = loadedRow(h);
    auto lines = lineTable();
    appendLine(*lines, {31, 7, 1, 1, 2.0, 617.25, QStringLiteral("旧备注"), QStringLiteral("台")});
    // Turns the line into one that the server already holds. Without it the line would count as
    // new, and even the unchanged document would be sent.
    lines->commitUpdates();
    // The doubles differ, but both are written as 1234.5, so no change may be reported. The
    // comparison has to be between literals, not between raw doubles.
    if (change == u"float")
        h.totals[0].amt = 1234.4 + 0.1;  // 1234.5000000000002
    else if (change == u"remark")
        textOf(h, "m_remark") = QStringLiteral("它's");
    else if (change == u"clear remark")
        textOf(h, "linkman").clear();
    else if (change == u"discount") {
        // The received amount is not derived from the discount in these values, so both are set:
        // 1234.5 - 10 = 1224.5.
        h.discount = 10;
        h.realAmount = 1224.5;
    } else if (change == u"line") {
        lines->setCurrentRow(0);
        lines->edit();
        lines->setFieldValue(QStringLiteral("d_remark"), Null);
        lines->post();
    }
    // The 1 marks an existing document and 7 is its id, which comes back as tbid. The loaded
    // literals are what the header values are compared with.
    const EditBillSnapshot s = KindBillSnapshot(StockOutKind(), h, 1, 7, pass, LoadedHeaderLiterals(row, 0), {lines});
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QCOMPARE(BuildEditBillRequest(s, enc, request), sent);
    if (!sent) {
        // With nothing to send, SaveBill answers "no". That keeps the case apart from a successful
        // save, whose text is empty.
        QCOMPARE(SaveBill(HttpClient(), s).text, QStringLiteral("no"));
        return;
    }
    const Members got = membersOf(request);
    // Looks a member up by name, since this test does not check positions. "<missing>" tells an
    // absent member from one that is present but empty, which matters for editdata0.
    auto value = [&](const char *key) {
        for (const Member &m : got)
            if (std::get<0>(m) == QLatin1String(key))
                return std::get<2>(m);
        return QStringLiteral("<missing>");
    };
    QCOMPARE(value("updateflag"), updateflag);
    QCOMPARE(value("tbid"), QStringLiteral("7"));
    // For an existing document the column list stays empty; the columns and their values are both
    // in masterfldcontent as assignments.
    QCOMPARE(value("masterfldname"), QString());
    QCOMPARE(value("masterfldcontent"), content);
    QCOMPARE(value("passflag"), QString::number(pass));
    // The code of an existing document is not sent, although h holds one.
    QCOMPARE(value("billid"), QString());
    QCOMPARE(value("editcnt0"), editEntry.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(value("editdata0"), editEntry.isEmpty() ? QStringLiteral("<missing>") : editEntry);
    QCOMPARE(value("insertcnt0"), QStringLiteral("0"));
}

// After a save of unknown outcome: the typed lines (line 50's remark changed, a new line of
// product 2) against what the server holds now.
void TestBillSave::rebaseLines_data()
{
    QTest::addColumn<QString>("server");     // the server's lines now: key:goods:qty:price:remark, ";" between
    QTest::addColumn<bool>("deleteTyped");   // the operator deleted line 50 instead of changing it
    QTest::addColumn<bool>("same");          // the server still holds the lines as loaded
    QTest::addColumn<QString>("expected");   // the rows after, "key:goods:qty:price:remark:status"
    QTest::newRow("nothing arrived") << "50:1:2:10:旧" << false << true << "50:1:2:10:新:M;0:2:1:50.5::I";
    QTest::newRow("all arrived") << "50:1:2:10:新;51:2:1:50.5:" << false << false << "50:1:2:10:新:U;51:2:1:50.5::U";
    QTest::newRow("arrived, and another line of someone else")
        << "50:1:2:10:新;51:2:9:50.5:;52:2:1:50.5:" << false << false << "50:1:2:10:新:U;51:2:9:50.5::U;52:2:1:50.5::U";
    // The merge works by field: the price 12 comes from the server because it was not changed
    // here, and the remark comes from the typed line.
    QTest::newRow("not arrived, the price changed by someone else")
        << "50:1:2:12:旧" << false << false << "50:1:2:12:新:M;0:2:1:50.5::I";
    // The changed line no longer exists under key 50, so it cannot be updated. It returns as an
    // insert without a key, and the typed values are not lost.
    QTest::newRow("line deleted on the server") << "" << false << false << "0:1:2:10:新:I;0:2:1:50.5::I";
    // The deletion still has to be sent. The deleted line is missing from the visible rows, so the
    // test counts it separately among the pending changes.
    QTest::newRow("deleted here, not arrived") << "50:1:2:10:旧" << true << true << "0:2:1:50.5::I";
    QTest::newRow("deleted here, arrived") << "51:2:1:50.5:" << true << false << "51:2:1:50.5::U";
}

void TestBillSave::rebaseLines()
{
    QFETCH(QString, server);
    QFETCH(bool, deleteTyped);
    QFETCH(bool, same);
    QFETCH(QString, expected);
    // Turns the short notation into a table that looks freshly loaded. An empty string gives a
    // table without rows because empty parts are skipped; within a row they are kept, so
    // "51:2:1:50.5:" still has a fifth part, which becomes Null.
    auto table = [](const QString &rows) {
        auto t = lineTable();
        for (const QString &row : rows.split(u';', Qt::SkipEmptyParts)) {
            const QStringList c = row.split(u':');
            appendLine(*t, {c[0].toInt(), 7, c[1].toInt(), 1, c[2].toDouble(), c[3].toDouble(),
                            c[4].isEmpty() ? Null : QVariant(c[4]), QString()});
        }
        t->commitUpdates();
        return t;
    };
    const auto loaded = table(QStringLiteral("50:1:2:10:旧"));
    const auto fresh = table(server);
    // The edits go to a copy. loaded must stay as it was, because RebaseLines needs it to tell
    // what the operator changed from what the server changed.
    MemTable typed = loaded->clone();
    typed.setCurrentRow(0);
    if (deleteTyped) {
        typed.deleteCurrent();
    } else {
        typed.edit();
        typed.setFieldValue(u"d_remark", QStringLiteral("新"));
        typed.post();
    }
    // The line added by the operator, without keys. Product 2, quantity 1 and price 50.5 are the
    // values that the server's lines in the data rows are matched against.
    appendLine(typed, {Null, Null, 2, 1, 1.0, 50.5, Null, QString()});
    QCOMPARE(SameLines(*fresh, *loaded, QStringLiteral("saledetailid")), same);

    const MemTable out = RebaseLines(*fresh, *loaded, typed, QStringLiteral("saledetailid"));
    QStringList rows;
    for (int r = 0; r < out.rowCount(); ++r) {
        // A status other than inserted or modified is shown as U, meaning that the row has nothing
        // to save.
        const char status = out.rowStatus(r) == MemTable::RowStatus::Inserted   ? 'I'
                            : out.rowStatus(r) == MemTable::RowStatus::Modified ? 'M'
                                                                                : 'U';
        rows << QStringLiteral("%1:%2:%3:%4:%5:%6")
                    .arg(out.toInt(r, 0))
                    .arg(out.toInt(r, 2))
                    .arg(out.toDouble(r, 4))
                    .arg(out.toDouble(r, 5))
                    .arg(out.text(r, 6))
                    .arg(QLatin1Char(status));
    }
    QCOMPARE(rows.join(u';'), expected);
    int deleted = 0;
    for (const MemTable::Change &c : out.pendingChanges())
        deleted += c.status == MemTable::RowStatus::Deleted ? 1 : 0;
    QCOMPARE(deleted, deleteTyped && server.startsWith(u"50") ? 1 : 0);
}

// Sends the same lines twice, first as a plain save and then as a save with audit, and reads the
// results straight from the server's database.
void TestBillSave::serverSaveNewAndAudit()
{
    HttpClient http;
    auto lines = lineTable();
    // The quote in the remark has to survive the SQL literal and arrive in the database as a
    // single one.
    appendLine(*lines, {Null, Null, 1, 1, 2.0, 617.25, QStringLiteral("备注'一"), QString()});
    appendLine(*lines, {Null, Null, 2, 1, 1.0, 99.0, QString(), QString()});

    const EditBillResult saved = SaveBill(http, newStockOut(lines));
    // An empty text means success; a refusal or failure brings a message here.
    QCOMPARE(saved.text, QString());
    QVERIFY(saved.newId > 0);
    const QString id = QString::number(saved.newId);
    TsTable t;
    QVERIFY(m_server->server().select(1, "SELECT billcode, billstate, kh_name, factamt FROM ss_sale WHERE saleid=" + id, t));
    QCOMPARE(t.rows.size(), 1);
    QVERIFY(t.rows[0][0].toString().startsWith(QStringLiteral("CK20240108")));
    QCOMPARE(t.rows[0][1].toInt(), 0);
    QCOMPARE(t.rows[0][2].toString(), QStringLiteral("北京华联商贸"));
    QCOMPARE(m_server->server().scalar(1, "SELECT COUNT(*) FROM ss_saledetail WHERE saleid=" + id).toInt(), 2);
    QCOMPARE(m_server->server().scalar(1, "SELECT d_remark FROM ss_saledetail WHERE saleid=" + id + " AND goodsid=1").toString(),
             QStringLiteral("备注'一"));
    QCOMPARE(m_server->server().scalar(1, "SELECT opcontent FROM xt_log WHERE logflag=2 AND billid=" + id).toString(),
             QStringLiteral("新增"));

    // Saved and audited in one request: state 1, stock taken out, two log rows.
    const double stockBefore = m_server->server().scalar(1, "SELECT stock FROM aa_partstore WHERE goodsid=2 AND storeid=1").toDouble();
    // The table still holds its lines as inserts after the first save, so the same lines create a
    // second document with its own id.
    const EditBillResult audited = SaveBill(http, newStockOut(lines, 1));
    QCOMPARE(audited.text, QString());
    const QString id2 = QString::number(audited.newId);
    QCOMPARE(m_server->server().scalar(1, "SELECT billstate FROM ss_sale WHERE saleid=" + id2).toInt(), 1);
    QCOMPARE(m_server->server().scalar(1, "SELECT stock FROM aa_partstore WHERE goodsid=2 AND storeid=1").toDouble(), stockBefore - 1);
    QCOMPARE(m_server->server().scalar(1, "SELECT group_concat(opcontent, ',') FROM xt_log WHERE logflag=2 AND billid=" + id2).toString(),
             QStringLiteral("新增,审核"));
}

// Goes through the ways a save can fail and checks both the message and the outcome. Refused means
// that nothing was saved; Unknown means that the document may exist, so the operator is told to
// look before saving again.
void TestBillSave::serverRefusalAndTransportFailure()
{
    HttpClient http;
    // Limits how long a request without an answer can hold up the test.
    http.responseTimeoutMs = 3000;
    auto lines = lineTable();
    appendLine(*lines, {Null, Null, 3, 1, 1.0, 49.0, QString(), QString()});
    // Compared again after all the failures and after the retry, because the documents of earlier
    // tests are still in the database.
    const int docsBefore = m_server->server().scalar(1, "SELECT COUNT(*) FROM ss_sale").toInt();

    // A code that exists already: the server's text, nothing saved.
    DocSaveValues h = stockOut();
    textOf(h, "billcode") = QStringLiteral("CK20240108-0001");
    EditBillResult r = SaveBill(http, KindBillSnapshot(StockOutKind(), h, 0, 0, 0, {}, {lines}));
    QCOMPARE(r.text, QStringLiteral("单据编号【CK20240108-0001】已存在，请重新输入！"));
    QCOMPARE(r.newId, 0);

    // The connection drops: the failure text and the hint to look first; the audit's own text.
    m_server->server().setFault(QStringLiteral("AA_EditBill/"), TestServer::Fault::drop());
    // The fault stays set, so it hits the audit save that follows as well.
    r = SaveBill(http, newStockOut(lines));
    QCOMPARE(r.text, QStringLiteral("保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！"));
    QVERIFY(r.outcome == SaveOutcome::Unknown);
    r = SaveBill(http, newStockOut(lines, 1));
    // to be audited: the outcome is unknown, not a failed audit
    QCOMPARE(r.text, QStringLiteral("保存结果未知！\r\n服务器没有应答，单据可能已经保存并审核，请先在单据查询中查看，再决定是否重新保存！"));
    QVERIFY(r.outcome == SaveOutcome::Unknown);
    // The newest document before the send cannot be read: nothing is sent, the save failed.
    m_server->server().clearRequests();
    m_server->server().setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::drop());
    r = SaveBill(http, newStockOut(lines));
    m_server->server().clearFaults();
    QCOMPARE(r.text, QStringLiteral("保存失败！"));
    QVERIFY(r.outcome == SaveOutcome::Refused);
    // Exactly one read was tried, so a failed read is not repeated, and the save request did not
    // go out. That is why this failure can be reported as Refused and not as Unknown.
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_GetPackData/")).size(), 1);
    QVERIFY(m_server->server().requests(QStringLiteral("AA_EditBill/")).isEmpty());
    // A reply of another shape is not a refusal either: the server may have saved it.
    m_server->server().setFault(QStringLiteral("AA_EditBill/"), TestServer::Fault::raw("{\"result\":[]}"));
    r = SaveBill(http, newStockOut(lines));
    QCOMPARE(r.text, QStringLiteral("保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！"));
    QVERIFY(r.outcome == SaveOutcome::Unknown);
    // None of the failed attempts above has added a document.
    QCOMPARE(m_server->server().scalar(1, "SELECT COUNT(*) FROM ss_sale").toInt(), docsBefore);

    // The retry with the same lines: saved, its detail keys numbered from 0 again.
    m_server->server().clearFaults();
    // A failed save must leave the lines pending; otherwise the retry would send a document
    // without them.
    QVERIFY(lines->hasPendingChanges());
    r = SaveBill(http, newStockOut(lines));
    QCOMPARE(r.text, QString());
    const QByteArray body = m_server->server().lastRequest(QStringLiteral("AA_EditBill/")).body;
    QVERIFY(body.contains("\"insertdata0\""));
    QVERIFY(!body.contains("\"insertdata1\""));
    QCOMPARE(m_server->server().scalar(1, "SELECT COUNT(*) FROM ss_sale").toInt(), docsBefore + 1);
}

// Edits a document of the demo data, changing the header remark and clearing a line remark in one
// request, then tries the same on an audited document.
void TestBillSave::serverEditExisting()
{
    HttpClient http;
    // Document 2 of the demo data: one line (its id read here).
    const int lineId = m_server->server().scalar(1, "SELECT saledetailid FROM ss_saledetail WHERE saleid=2").toInt();
    // Gives the line on the server the remark that the table below claims to have loaded, so that
    // clearing it is a real change.
    QVERIFY(m_server->server().exec(1, "UPDATE ss_saledetail SET d_remark='旧' WHERE saleid=2"));
    DocSaveValues h = stockOut();
    textOf(h, "m_remark") = QStringLiteral("改's");
    auto lines = lineTable();
    appendLine(*lines, {lineId, 2, 1, 1, 2.0, 899.0, QStringLiteral("旧"), QString()});
    // From here on the line counts as loaded, and the edit that follows becomes an update under
    // its key instead of an insert.
    lines->commitUpdates();
    lines->setCurrentRow(0);
    lines->edit();
    lines->setFieldValue(QStringLiteral("d_remark"), Null);
    lines->post();
    QHash<QString, QString> loaded{{"m_remark", "''"}};
    // Only the remark differs from what is loaded (every other column equal by construction).
    EditBillSnapshot s = KindBillSnapshot(StockOutKind(), h, 1, 2, 0, loaded, {lines});
    // The loaded values name just m_remark, so the content is set by hand to one assignment. The
    // other columns of document 2 then stay as they are, instead of taking the values of the
    // sample document.
    s.MasterContent = QStringLiteral("m_remark='改''s'");
    const EditBillResult r = SaveBill(http, s);
    QCOMPARE(r.text, QString());
    QCOMPARE(m_server->server().scalar(1, "SELECT m_remark FROM ss_sale WHERE saleid=2").toString(), QStringLiteral("改's"));
    // Null, not an empty text: a cleared line remark is stored as a database null.
    QVERIFY(m_server->server().scalar(1, "SELECT d_remark FROM ss_saledetail WHERE saleid=2").isNull());
    // Sorted with the newest first, since the document may have older log rows.
    QCOMPARE(m_server->server().scalar(1, "SELECT opcontent FROM xt_log WHERE logflag=2 AND billid=2 ORDER BY logid DESC").toString(),
             QStringLiteral("修改"));

    // An audited document cannot be changed.
    const EditBillResult refused = [&] {
        EditBillSnapshot a = s;
        a.BillID = 1;
        return SaveBill(http, a);
    }();
    QCOMPARE(refused.text, QStringLiteral("单据已审核或已作废，不能修改！"));
}

void TestBillSave::transferNewRequest()
{
    auto lines = transferLines();
    // The unit id is 0, as in the stock-in and stock-out test, but a transfer is expected to keep
    // it.
    appendLine(*lines, {Null, Null, 3, 0, 5.0, 5.0, 30.0, 150.0, QString()});
    DocSaveValues h = transfer();
    const EditBillSnapshot s = KindBillSnapshot(TransferKind(), h, 0, 0, 1, {}, {lines});
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QVERIFY(BuildEditBillRequest(s, enc, request));
    // The order counts, as in newRequest. Unlike there, billflag goes as a text and the amount
    // columns are fewer. The digits of 150.00 from the lowest place are 0, 0, 0, 5, 1, so the
    // currency sign falls into q1.
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "2"},
        {"modalflag", 't', "1"},
        {"billflag", 't', "5"},
        {"updateflag", 't', "1"},
        {"tbid", 'n', "0"},
        {"masterpk", 't', "allotid"},
        {"masterfldname", 't',
         "billsource,billdate,op_name,billtype,dcstoreid,drstoreid,crklx_name,ywy_name,department_name,m_remark,totalqty,"
         "totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"},
        {"masterfldcontent", 't',
         "0,'2024-01-08','张三',0,1,2,'调拨','张三','仓储部','补''货',5,0,150,150,0,'壹佰伍拾元整','0','0','0','5','1',"
         "'¥','','','','','','','',''"},
        {"passflag", 'n', "1"},
        {"tbcnt", 't', "1"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', ""},
        {"detailtbname0", 't', "ss_allotdetail"},
        {"insertcnt0", 'n', "1"},
        // a zero unit id of a transfer line goes as 0, not null
        {"insertdata0", 'a', "goodsid,unitid,qty,z_qty,price,amt,d_remark|3,0,5,5,30,150,''|allotdetailid=0||allotdetailid"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
    };
    const Members got = membersOf(request);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected[i]);

    // A typed code travels as billid.
    textOf(h, "billcode") = QStringLiteral("DB-01");
    // Checked on the snapshot alone; the request built above used the placeholder and therefore
    // has an empty billid.
    QCOMPARE(KindBillSnapshot(TransferKind(), h, 0, 0, 0, {}, {lines}).TypedCode, QStringLiteral("DB-01"));
}

// Each change must send its own column and nothing else, except for an amount, which brings its
// written-out form along.
void TestBillSave::transferExistingRequest_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("pass");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("updateflag");
    QTest::addColumn<QString>("content");

    QTest::newRow("nothing changed") << "none" << 0 << false << "" << "";
    QTest::newRow("nothing changed, audit") << "none" << 1 << true << "0" << "";
    QTest::newRow("remark only") << "remark" << 0 << true << "2" << "m_remark='调''拨'";
    QTest::newRow("in-store only") << "in-store" << 0 << true << "2" << "drstoreid=3";
    // The quantity does not touch the amount, so neither cnamt nor the digit columns are sent.
    QTest::newRow("quantity only") << "qty" << 0 << true << "2" << "totalqty=6";
    // 160.00 gives 0, 0, 0, 6, 1 and the currency sign in q1. The places above are sent as empty
    // texts, which would clear digits left from a longer amount. Cost and profit are not sent
    // because the test changes the amount alone.
    QTest::newRow("amount") << "amount" << 0 << true << "2"
                            << "totalamt=160,cnamt='壹佰陆拾元整',f1='0',j1='0',y1='0',s1='6',b1='1',q1='¥',w1='',sw1='',"
                               "bw1='',qw1='',yy1='',sy1='',by1='',qy1=''";
}

void TestBillSave::transferExistingRequest()
{
    QFETCH(QString, change);
    QFETCH(int, pass);
    QFETCH(bool, sent);
    QFETCH(QString, updateflag);
    QFETCH(QString, content);

    DocSaveValues h = transfer();
    textOf(h, "billcode") = QStringLiteral("DB20240108-0001");
    // Fixed values that do not come from h, so the changes below cannot slip into the row they are
    // compared with.
    const MemTable row = loadedTransfer();
    auto lines = transferLines();
    appendLine(*lines, {41, 7, 3, 1, 5.0, 5.0, 30.0, 150.0, QString()});
    // Makes the line an unchanged one on the server, so that a difference can come from the header
    // alone.
    lines->commitUpdates();
    if (change == u"remark")
        textOf(h, "m_remark") = QStringLiteral("调'拨");
    else if (change == u"in-store")
        h.header.ids[QStringLiteral("drstoreid")] = 3;
    else if (change == u"qty")
        h.totals[0].qty = 6;
    else if (change == u"amount")
        h.totals[0].amt = 160;
    const EditBillSnapshot s = KindBillSnapshot(TransferKind(), h, 1, 7, pass, LoadedHeaderLiterals(row, 0), {lines});
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QCOMPARE(BuildEditBillRequest(s, enc, request), sent);
    if (!sent) {
        // As for a stock document, "no" reports that there was nothing to send.
        QCOMPARE(SaveBill(HttpClient(), s).text, QStringLiteral("no"));
        return;
    }
    const Members got = membersOf(request);
    auto value = [&](const char *key) {
        for (const Member &m : got)
            if (std::get<0>(m) == QLatin1String(key))
                return std::get<2>(m);
        return QStringLiteral("<missing>");
    };
    QCOMPARE(value("billflag"), QStringLiteral("5"));
    QCOMPARE(value("updateflag"), updateflag);
    QCOMPARE(value("tbid"), QStringLiteral("7"));
    QCOMPARE(value("masterfldname"), QString());
    QCOMPARE(value("masterfldcontent"), content);
    QCOMPARE(value("passflag"), QString::number(pass));
    QCOMPARE(value("billid"), QString());
    QCOMPARE(value("editcnt0"), QStringLiteral("0"));
}

// Saves and audits a transfer in one request and checks that the goods leave one store and arrive
// in the other.
void TestBillSave::serverTransferAudit()
{
    HttpClient http;
    // Sums the rows and turns an empty result into 0, so a store that has no row for the product
    // yet can be compared as well.
    auto stock = [this](int goods, int store) {
        return m_server->server()
            .scalar(1, QStringLiteral("SELECT ifnull(sum(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2").arg(goods).arg(store))
            .toDouble();
    };
    // Both stocks must be read before the save. The two differences of 4 then belong to this
    // transfer, whatever the stores held before.
    const double out = stock(3, 1), in = stock(3, 2);
    auto lines = transferLines();
    appendLine(*lines, {Null, Null, 3, 1, 4.0, 4.0, 30.0, 120.0, QString()});
    DocSaveValues h = transfer();
    // The line now has 4 pieces at 30, so the totals of the sample, 5 and 150, are replaced by 4
    // and 120. Cost equals amount again, which keeps the profit of 0 right.
    h.totals[0].qty = 4;
    h.totals[0].amt = h.totals[0].costamt = 120;
    const EditBillResult r = SaveBill(http, KindBillSnapshot(TransferKind(), h, 0, 0, 1, {}, {lines}));
    QCOMPARE(r.text, QString());
    QVERIFY(r.newId > 0);
    const QString id = QString::number(r.newId);
    QCOMPARE(m_server->server().scalar(1, "SELECT billstate FROM ss_allot WHERE allotid=" + id).toInt(), 1);
    // Just the prefix and the date are compared, ten characters. The running number after them
    // depends on the transfers already stored.
    QCOMPARE(m_server->server().scalar(1, "SELECT billcode FROM ss_allot WHERE allotid=" + id).toString().left(10),
             QStringLiteral("DB20240108"));
    QCOMPARE(m_server->server().scalar(1, "SELECT m_remark FROM ss_allot WHERE allotid=" + id).toString(), QStringLiteral("补'货"));
    // The stock moves because the document is audited in the same request (the 1 passed above);
    // what store 1 loses, store 2 gains.
    QCOMPARE(stock(3, 1), out - 4);
    QCOMPARE(stock(3, 2), in + 4);
    QCOMPARE(m_server->server().scalar(1, "SELECT group_concat(opcontent, ',') FROM xt_log WHERE logflag=5 AND billid=" + id).toString(),
             QStringLiteral("新增,审核"));
}

// Generates main, which creates the application object and runs the slots of the class. The moc
// output is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestBillSave)
#include "tst_billsave.moc"
