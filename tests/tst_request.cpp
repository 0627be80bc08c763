/*
 * Calls the client's request functions against a local TestServer and checks both directions: the
 * exact bytes sent, and the result text, table, id and counters made from the reply. Most tests
 * install a prepared reply for one command with setFault, make the call, then look at the requests
 * the server recorded; without a fault the server answers by itself, from the probe_item rows for
 * page reads. The server and the global Session() are shared by all tests, so init resets both
 * before each test and each data row. Start values such as -1 differ from any expected result,
 * which shows whether a call wrote its output.
 */
#include "request.h"
#include "sessionsettings.h"
#include "probeitems.h"
#include "testserver.h"

#include "platform/payload.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>

namespace {

// Each name keeps its trailing slash because it is appended as it stands to
// TestServer::kCommandPrefix to form the path. The same string selects the fault to play and the
// recorded requests to read.
const QString kDelete = QStringLiteral("AA_Delete1/");
const QString kInsert = QStringLiteral("AA_Insert1/");
const QString kUpdate = QStringLiteral("AA_Update1/");
const QString kPack = QStringLiteral("AA_GetPackData/");
const QString kBill = QStringLiteral("AA_YesNoDelBill/");
const QString kReport = QStringLiteral("RE_Report/");
const QString kFile = QStringLiteral("AA_GetFile/");

// A payload of n rows (id, name) as a server would send it: base64 in CR LF lines, as the
// text of a JSON string.
QByteArray payload(int rows)
{
    // Rows are numbered from 1, so payload(3) ends with the row (3, 物品3), which loadPageCounters
    // looks for at row index 2.
    MemTable t;
    t.addField(QStringLiteral("itemid"), FieldKind::Int32);
    t.addField(QStringLiteral("name"), FieldKind::WideText, 40);
    t.open();
    for (int i = 1; i <= rows; ++i) {
        t.append();
        t.setFieldValue(0, i);
        t.setFieldValue(1, QStringLiteral("物品%1").arg(i));
        t.post();
    }
    PayloadWriteOptions o;
    o.withChanges = false;
    o.lineLength = 76;
    // A raw line break is not allowed inside a JSON string, so each CR LF pair becomes the four
    // characters of its escape. The client's JSON parser turns them back, and its base64 reader
    // then has to cope with real line breaks.
    return savePayloadBase64(t, o).replace("\r\n", "\\r\\n");
}

QByteArray reply(const QByteArray &members)
{
    // The members are pasted in as raw JSON, without braces and unchecked, so a test can also
    // write values of an unexpected type.
    return "{\"result\":[{" + members + "}]}";
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared and takes the rows of a
// test from the slot with the same name plus _data.
class TestRequest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestBodies_data();
    void requestBodies();
    void headersExactly();
    void replyEnvelope_data();
    void replyEnvelope();
    void billStateTexts_data();
    void billStateTexts();
    void msgNotText_data();
    void msgNotText();
    void saveReplyOutcomes_data();
    void saveReplyOutcomes();
    void insertReload_data();
    void insertReload();
    void updateReload_data();
    void updateReload();
    void loadPageFromServer();
    void loadPageCounters_data();
    void loadPageCounters();
    void pageInfoPerCall();
    void loadReport();
    void transportFailures_data();
    void transportFailures();
    void getServerFile();
    void genericCommand();
    void helpers();
    void showInfo();

private:
    // One server serves the whole run. transportFailures stops it for one of its rows, so a test
    // must not assume it is running unless init has been through.
    TestServer m_server;
    // The account id that StartWithProbeItems returns. It goes into the head of every expected
    // body, so it is written with QByteArray::number and not as a constant.
    int m_account = 0;
};

// A failure here keeps all tests from running, which is wanted: without the server and the probe
// rows their results would mean nothing.
void TestRequest::initTestCase()
{
    QString error;
    m_account = StartWithProbeItems(m_server, &error);
    QVERIFY2(m_account > 0, qPrintable(error));
}

// Qt Test calls this before each data row as well, so a fault or request from one row does not
// reach the next.
void TestRequest::init()
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server.baseUrl();
    s.AccountId = m_account;
    // The expected bodies contain this number as "opid":7, so the two must change together.
    s.OperatorId = 7;
    // A successful or failed read writes 0 or more here, so -1 afterwards means that the session
    // was not touched.
    s.DataPage = -1;
    s.DataCount = -1;
    // A failed check returns from the test at once, so transportFailures may end before it
    // restarts the server. This brings it back for the next row.
    if (!m_server.isRunning())
        m_server.start();
    m_server.clearFaults();
    m_server.clearRequests();
}

void TestRequest::cleanupTestCase()
{
    m_server.stop();
}

void TestRequest::requestBodies_data()
{
    QTest::addColumn<QString>("command");
    // The rows give only what follows loginflag, accountid and opid; requestBodies puts that
    // common head in front. Key order counts, since the body is compared byte by byte.
    QTest::addColumn<QByteArray>("keys");  // after the head
    QTest::newRow("LoadPage") << kPack
                              << QByteArray("\"flag\":1,\"tablename\":\"v_ss_sale a\",\"fldname\":\"*\","
                                            "\"sort\":\"billdate desc\",\"curpage\":2,"
                                            "\"condition\":\"a.name='\\u63D0\\u793A'\"");
    // The doubled quote in 'O''B' is SQL quoting by the caller and must pass through unchanged.
    // reload and view are not in the body, because they only steer the client's own read after the
    // save. referbillid was not set by the call and is still sent, as 0.
    QTest::newRow("InsertRecord") << kInsert
                                  << QByteArray("\"tbname\":\"aa_department\",\"fldname\":\"name,namecode\","
                                                "\"fldcontent\":\"'O''B','OB'\",\"condition\":\"name='O''B'\","
                                                "\"repeat\":\"\\u540D\\u79F0\",\"tbid\":\"departmentid\","
                                                "\"billflag\":1,\"billid\":2,\"referbillid\":0");
    // Here view and keyField stay out of the body; they serve only the read that may follow the
    // update.
    QTest::newRow("UpdateRecord") << kUpdate
                                  << QByteArray("\"tbname\":\"aa_department\",\"fldcontent\":\"name='x'\","
                                                "\"checkid\":\"departmentid=3\",\"checkfld\":\"departmentid<0\","
                                                "\"condition\":\"departmentid=3\"");
    QTest::newRow("DeleteRecords") << kDelete
                                   << QByteArray("\"tbname\":\"aa_stafflvcfg\","
                                                 "\"condition\":\" staffid=7 and gridname='\\u4E3B\\u9879'\"");
    // The named-member forms send the same bodies.
    QTest::newRow("InsertRequest") << kInsert
                                   << QByteArray("\"tbname\":\"aa_department\",\"fldname\":\"name,namecode\","
                                                 "\"fldcontent\":\"'O''B','OB'\",\"condition\":\"name='O''B'\","
                                                 "\"repeat\":\"\\u540D\\u79F0\",\"tbid\":\"departmentid\","
                                                 "\"billflag\":1,\"billid\":2,\"referbillid\":0");
    QTest::newRow("UpdateRequest") << kUpdate
                                   << QByteArray("\"tbname\":\"aa_department\",\"fldcontent\":\"name='x'\","
                                                 "\"checkid\":\"departmentid=3\",\"checkfld\":\"departmentid<0\","
                                                 "\"condition\":\"departmentid=3\"");
    QTest::newRow("DeleteRequest") << kDelete
                                   << QByteArray("\"tbname\":\"aa_stafflvcfg\","
                                                 "\"condition\":\" staffid=7 and gridname='\\u4E3B\\u9879'\"");
    // The four numbers of the call ChangeBillState(client, 0, 2, -101, 42) land in this order:
    // modalflag, proflag, billflag, tbid. A negative flag is sent as it is.
    QTest::newRow("ChangeBillState") << kBill
                                     << QByteArray("\"modalflag\":0,\"proflag\":2,\"billflag\":-101,\"tbid\":42");
    // Fields the caller leaves out are sent all the same, dateflag as 0 and enddate and sort as
    // empty texts.
    QTest::newRow("LoadReport") << kReport
                                << QByteArray("\"modalflag\":0,\"reportflag\":1,\"dateflag\":0,"
                                              "\"startdate\":\"2024-01-01\",\"enddate\":\"\","
                                              "\"condition1\":\"1=1\",\"condition2\":\"a.goodsid\","
                                              "\"condition3\":\"a.goodsid\",\"sort\":\"\"");
    // The file flag travels as a quoted text, unlike the numeric flags of the other commands.
    QTest::newRow("GetServerFile") << kFile << QByteArray("\"fileflag\":\"2\",\"fileuid\":\"\\u51FA\\u5E93.fr3\"");
}

// The name of the data row picks the call to make. The last branch takes any name not listed, so a
// new row needs a branch of its own or it will run GetServerFile.
void TestRequest::requestBodies()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, keys);
    // An empty msg is enough for the writes to succeed. The reads find no datacontent in it and
    // fail, which does not matter here because only the request is examined.
    m_server.setFault(command, TestServer::Fault::raw(reply("\"msg\":\"\"")));
    const HttpClient client;
    MemTable table;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag == QLatin1String("LoadPage"))
        LoadPage(table, client, 1, QStringLiteral("v_ss_sale a"), QStringLiteral("*"), QStringLiteral("billdate desc"), 2,
                 QStringLiteral("a.name='提示'"));
    else if (tag == QLatin1String("InsertRecord"))
        InsertRecord({.reload = 0, .tbname = QStringLiteral("aa_department"),
                      .fldname = QStringLiteral("name,namecode"), .fldcontent = QStringLiteral("'O''B','OB'"),
                      .condition = QStringLiteral("name='O''B'"), .repeat = QStringLiteral("名称"),
                      .tbid = QStringLiteral("departmentid"), .billflag = 1, .billid = 2,
                      .view = QStringLiteral("aa_department")}, table, client);
    else if (tag == QLatin1String("UpdateRecord"))
        UpdateRecord({.reload = 0, .tbname = QStringLiteral("aa_department"),
                      .fldcontent = QStringLiteral("name='x'"), .checkid = QStringLiteral("departmentid=3"),
                      .checkfld = QStringLiteral("departmentid<0"), .condition = QStringLiteral("departmentid=3"),
                      .view = QStringLiteral("aa_department"), .keyField = QStringLiteral("departmentid")}, table, client);
    else if (tag == QLatin1String("DeleteRecords"))
        DeleteRecords(client, QStringLiteral("aa_stafflvcfg"), QStringLiteral(" staffid=7 and gridname='主项'"));
    else if (tag == QLatin1String("InsertRequest")) {
        // Filling the members one at a time must give the same bytes as the designated
        // initializers above, with reload and referbillid left at their defaults.
        InsertRequest in;
        in.tbname = QStringLiteral("aa_department");
        in.fldname = QStringLiteral("name,namecode");
        in.fldcontent = QStringLiteral("'O''B','OB'");
        in.condition = QStringLiteral("name='O''B'");
        in.repeat = QStringLiteral("名称");
        in.tbid = QStringLiteral("departmentid");
        in.billflag = 1;
        in.billid = 2;
        in.view = QStringLiteral("aa_department");
        InsertRecord(in, table, client);
    } else if (tag == QLatin1String("UpdateRequest")) {
        // reload keeps its default. If that default asked for a reload, the empty msg would
        // trigger a page read and the request count below would be 2.
        UpdateRequest up;
        up.tbname = QStringLiteral("aa_department");
        up.fldcontent = QStringLiteral("name='x'");
        up.checkid = QStringLiteral("departmentid=3");
        up.checkfld = QStringLiteral("departmentid<0");
        up.condition = QStringLiteral("departmentid=3");
        up.view = QStringLiteral("aa_department");
        up.keyField = QStringLiteral("departmentid");
        UpdateRecord(up, table, client);
    } else if (tag == QLatin1String("DeleteRequest"))
        DeleteRecords(client, DeleteRequest{QStringLiteral("aa_stafflvcfg"), QStringLiteral(" staffid=7 and gridname='主项'")});
    else if (tag == QLatin1String("ChangeBillState"))
        ChangeBillState(client, 0, 2, -101, 42);
    else if (tag == QLatin1String("LoadReport"))
        LoadReport(table, client,
                   ReportRequest{.reportflag = 1, .startdate = QStringLiteral("2024-01-01"),
                                 .condition1 = QStringLiteral("1=1"), .condition2 = QStringLiteral("a.goodsid"),
                                 .condition3 = QStringLiteral("a.goodsid")});
    else
        GetServerFile(client, QStringLiteral("2"), QStringLiteral("出库.fr3"));

    // Exactly one request: no retry and no page read after a save.
    QCOMPARE(m_server.requestCount(), 1);
    const TestServer::Request r = m_server.lastRequest(command);
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray(TestServer::kCommandPrefix) + command.toLatin1());
    const QByteArray expected =
        "{\"loginflag\":\"0\",\"accountid\":" + QByteArray::number(m_account) + ",\"opid\":7," + keys + "}";
    QCOMPARE(r.body, expected);
    // Without the cast a byte of 128 or more would be negative where char is signed, and the test
    // would let it pass.
    for (char c : r.body)
        QVERIFY(uchar(c) < 128);
}

// Uses the server's own answer and looks only at the request, so the outcome of the delete is
// ignored.
void TestRequest::headersExactly()
{
    DeleteRecords(HttpClient(), QStringLiteral("aa_note"), QStringLiteral("noteid=1"));
    const TestServer::Request r = m_server.lastRequest(kDelete);
    // The comparison is of whole lists, so order, spelling and number of headers all count: an
    // extra header added by a library would fail the test. Only the port, the user agent and the
    // length are computed.
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"Host", "127.0.0.1:" + QByteArray::number(m_server.port())},
        {"User-Agent", HttpClient::defaultUserAgent()},
        {"Accept", "application/json;"},
        {"Accept-Charset", "UTF-8"},
        {"Accept-Encoding", "UTF-8"},
        {"Accept-Language", "zh-CN"},
        {"Content-Type", "application/json;UTF-8;"},
        {"Content-Length", QByteArray::number(r.body.size())},
    };
    QCOMPARE(r.headers, expected);
}

void TestRequest::replyEnvelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("result");
    // The text DeleteRecords gives for each reply it cannot read. A row that expects an empty text
    // stands for success.
    const QString failed = QStringLiteral("删除失败！");
    QTest::newRow("empty msg") << reply("\"msg\":\"\"") << 200 << QString();
    QTest::newRow("server message") << reply("\"msg\":\"\\u5DF2\\u88AB\\u4F7F\\u7528\"") << 200 << QStringLiteral("已被使用");
    // The array is found by position and not by name: zz comes first, so its empty msg counts and
    // the x under result is not read.
    QTest::newRow("first member of any name") << QByteArray("{\"zz\":[{\"msg\":\"\"}],\"result\":[{\"msg\":\"x\"}]}") << 200
                                              << QString();
    // A number is accepted and turned into text here, so 5 is reported as a message. ReadSaveReply
    // is stricter and calls such a reply unknown.
    QTest::newRow("msg as number") << reply("\"msg\":5") << 200 << QStringLiteral("5");
    QTest::newRow("extra elements ignored") << QByteArray("{\"r\":[{\"msg\":\"a\"},{\"msg\":\"b\"}]}") << 200
                                            << QStringLiteral("a");
    // The HTTP status plays no part in this call; a readable body with an empty msg is a success
    // even under 500. saveReplyOutcomes expects the opposite of ReadSaveReply.
    QTest::newRow("HTTP 500 with JSON") << reply("\"msg\":\"\"") << 500 << QString();
    QTest::newRow("empty array") << QByteArray("{\"r\":[]}") << 200 << failed;
    QTest::newRow("no members") << QByteArray("{}") << 200 << failed;
    QTest::newRow("first member not an array") << QByteArray("{\"r\":{\"msg\":\"\"}}") << 200 << failed;
    QTest::newRow("element 0 not an object") << QByteArray("{\"r\":[\"msg\"]}") << 200 << failed;
    // Member names are case-sensitive, so Msg does not count as msg.
    QTest::newRow("key missing") << reply("\"Msg\":\"\"") << 200 << failed;
    QTest::newRow("not JSON") << QByteArray("<html>500</html>") << 500 << failed;
    QTest::newRow("top-level array") << QByteArray("[{\"msg\":\"\"}]") << 200 << failed;
    QTest::newRow("empty body") << QByteArray() << 200 << failed;
    // The opening part holds a complete, empty msg, yet the whole document has to parse before any
    // of it is believed.
    QTest::newRow("truncated") << QByteArray("{\"r\":[{\"msg\":\"\"}") << 200 << failed;
}

void TestRequest::replyEnvelope()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, result);
    m_server.setFault(kDelete, status == 200 ? TestServer::Fault::raw(body) : TestServer::Fault::httpError(status, body));
    QCOMPARE(DeleteRecords(HttpClient(), QStringLiteral("aa_note"), QStringLiteral("noteid=1")), result);
}

void TestRequest::billStateTexts_data()
{
    QTest::addColumn<int>("proflag");
    QTest::addColumn<QString>("failure");
    // The failure text depends on the operation asked for, since the server has sent none of its
    // own in these cases.
    QTest::newRow("audit") << 0 << QStringLiteral("审核失败！");
    QTest::newRow("unaudit") << 1 << QStringLiteral("反审核失败！");
    QTest::newRow("void") << 2 << QStringLiteral("作废失败！");
    QTest::newRow("unvoid") << 3 << QStringLiteral("反作废失败！");
    QTest::newRow("delete") << 4 << QStringLiteral("删除失败！");
    // Values outside 0 to 3 share the delete text, so 4 and 7 give the same result.
    QTest::newRow("any other") << 7 << QStringLiteral("删除失败！");
}

// Four replies in turn for one proflag: a lost connection and an empty array give the client's own
// text, a filled msg is passed on unchanged, and an empty msg gives an empty result. Each setFault
// takes the place of the one before.
void TestRequest::billStateTexts()
{
    QFETCH(int, proflag);
    QFETCH(QString, failure);
    const HttpClient client;
    m_server.setFault(kBill, TestServer::Fault::drop());
    QCOMPARE(ChangeBillState(client, 0, proflag, 1, 5), failure);
    m_server.setFault(kBill, TestServer::Fault::raw("{\"r\":[]}"));
    QCOMPARE(ChangeBillState(client, 0, proflag, 1, 5), failure);
    m_server.setFault(kBill, TestServer::Fault::raw(reply("\"msg\":\"\\u5355\\u636E\\u5DF2\\u5BA1\\u6838\"")));
    QCOMPARE(ChangeBillState(client, 0, proflag, 1, 5), QStringLiteral("单据已审核"));
    m_server.setFault(kBill, TestServer::Fault::raw(reply("\"msg\":\"\"")));
    QCOMPARE(ChangeBillState(client, 0, proflag, 1, 5), QString());
    // The text is also available without a request, and must agree with what ChangeBillState
    // returned.
    QCOMPARE(BillStateFailureText(proflag), failure);
}

// A msg that is neither a text nor a number is a failure of each write, never a save.
void TestRequest::msgNotText_data()
{
    QTest::addColumn<QByteArray>("msg");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("array of text") << QByteArray("[\"\"]");
    QTest::newRow("object") << QByteArray("{}");
    QTest::newRow("true") << QByteArray("true");
    QTest::newRow("false") << QByteArray("false");
    // A string of NULs is a valid JSON text, but cut at its first NUL it would look like the empty
    // msg that means success. It has to fail like the other rows.
    QTest::newRow("only a NUL") << QByteArray("\"\\u0000\"");
    QTest::newRow("only NULs") << QByteArray("\"\\u0000\\u0000\"");
}

void TestRequest::msgNotText()
{
    QFETCH(QByteArray, msg);
    // The reply carries an id as well, so a client that went by the id alone would take the insert
    // for saved and read the row back.
    const QByteArray body = reply("\"msg\":" + msg + ",\"mytbid\":15");
    const HttpClient client;
    // All four writes get the same body, so each must reject the msg by itself and answer with its
    // own failure text.
    for (const QString &command : {kInsert, kUpdate, kDelete, kBill})
        m_server.setFault(command, TestServer::Fault::raw(body));
    MemTable table;
    // Starts at -1 so that the 0 expected below proves that InsertRecord cleared it, although the
    // reply held 15.
    qint64 id = -1;
    QCOMPARE(InsertRecord({.reload = 1, .tbname = QStringLiteral("probe_item"), .fldname = QStringLiteral("name"),
                           .fldcontent = QStringLiteral("'x'"), .condition = QStringLiteral("name='x'"),
                           .repeat = QStringLiteral("名称"), .tbid = QStringLiteral("itemid"),
                           .view = QStringLiteral("probe_item")}, table, client, &id),
             QStringLiteral("保存失败！"));
    QCOMPARE(id, qint64(0));
    QCOMPARE(UpdateRecord({.reload = 1, .tbname = QStringLiteral("probe_item"), .fldcontent = QStringLiteral("qty=3"),
                           .checkid = QStringLiteral("itemid=4"), .checkfld = QStringLiteral("itemid<0"),
                           .condition = QStringLiteral("itemid=4"), .view = QStringLiteral("probe_item"),
                           .keyField = QStringLiteral("itemid")}, table, client),
             QStringLiteral("保存失败！"));
    QCOMPARE(DeleteRecords(client, QStringLiteral("probe_item"), QStringLiteral("itemid=4")), QStringLiteral("删除失败！"));
    QCOMPARE(ChangeBillState(client, 0, 0, 1, 5), QStringLiteral("审核失败！"));
    QCOMPARE(ChangeBillState(client, 0, 2, 1, 5), QStringLiteral("作废失败！"));
    QCOMPARE(m_server.requests(kPack).size(), 0);  // nothing reloaded as if saved
    // Both saves asked for a reload into this table; it stays closed because neither of them
    // counted as saved.
    QVERIFY(!table.isOpen());
}

// Every write reply against the outcome it gives: saved (with or without a readable id),
// refused with the server's text, or unknown.
void TestRequest::saveReplyOutcomes_data()
{
    QTest::addColumn<QString>("fault");  // raw, http, drop, slow
    // Only the http rows use the status. For raw it is the 200 that goes with the reply, and for
    // drop and slow it is a filler.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("idKey");
    // The test casts the outcome to int, so these numbers depend on the order of its enumerators:
    // inserting one in front would shift them.
    QTest::addColumn<int>("outcome");  // 0 saved, 1 refused, 2 unknown
    QTest::addColumn<QString>("msg");
    // 0 means that no usable id was found. For a save that is not a failure: the row exists, but
    // the caller cannot find it by id.
    QTest::addColumn<qint64>("newId");
    const QByteArray tbid = "tbid";
    // An empty msg is what makes a reply saved. The id is judged apart from it, so an unreadable
    // id gives 0 and leaves the outcome alone.
    auto saved = [&](const char *name, const QByteArray &members, qint64 id, const QByteArray &key = "tbid") {
        QTest::newRow(name) << "raw" << 200 << reply(members) << key << 0 << QString() << id;
    };
    saved("saved, tbid a number", "\"msg\":\"\",\"tbid\":15", 15);
    saved("saved, tbid the text of a number", "\"msg\":\"\",\"tbid\":\"15\"", 15);
    // The upper end of the accepted range; the row with 4294967296 below lies past it and gives 0.
    saved("saved, tbid the largest 32-bit id", "\"msg\":\"\",\"tbid\":2147483647", 2147483647);
    saved("saved, tbid a text", "\"msg\":\"\",\"tbid\":\"abc\"", 0);
    saved("saved, tbid a fraction", "\"msg\":\"\",\"tbid\":15.5", 0);
    // 1e3 equals 1000, but only plain integer notation is taken as an id.
    saved("saved, tbid an exponent", "\"msg\":\"\",\"tbid\":1e3", 0);
    saved("saved, tbid beyond 32 bits", "\"msg\":\"\",\"tbid\":4294967296", 0);
    saved("saved, tbid negative", "\"msg\":\"\",\"tbid\":-3", 0);
    saved("saved, tbid 0", "\"msg\":\"\",\"tbid\":0", 0);
    saved("saved, tbid null", "\"msg\":\"\",\"tbid\":null", 0);
    saved("saved, tbid true", "\"msg\":\"\",\"tbid\":true", 0);
    saved("saved, tbid missing", "\"msg\":\"\"", 0);
    // The id is looked up under the key the caller names and under no other, so 15 in mytbid is
    // not used when tbid was asked for.
    saved("saved, id of another key only", "\"msg\":\"\",\"mytbid\":15", 0);
    saved("saved, mytbid a number", "\"msg\":\"\",\"mytbid\":15", 15, "mytbid");
    saved("saved, mytbid a text", "\"msg\":\"\",\"mytbid\":\"x15\"", 0, "mytbid");
    // With an empty key no id is read, even though the reply holds a good one.
    saved("saved, no id asked", "\"msg\":\"\",\"tbid\":15", 0, QByteArray());
    // Not just 200 counts as an answer: 201 is read in the same way, while 199, 302, 404 and 500
    // below are unknown whatever their body says.
    QTest::newRow("saved, HTTP 201") << "http" << 201 << reply("\"msg\":\"\",\"tbid\":7") << tbid << 0 << QString() << qint64(7);
    QTest::newRow("refused") << "raw" << 200 << reply("\"msg\":\"\\u5355\\u636E\\u5DF2\\u5BA1\\u6838\"") << tbid << 1
                             << QStringLiteral("单据已审核") << qint64(0);
    // The id is reported for a refusal too, so a caller must decide by the outcome and never by
    // newId being above 0. The message is raw UTF-8 here, where the row above uses escapes.
    QTest::newRow("refused, with an id") << "raw" << 200 << reply("\"msg\":\"库存不足\",\"tbid\":15") << tbid << 1
                                         << QStringLiteral("库存不足") << qint64(15);
    // The msg is not trimmed: a single blank is already a refusal and comes back as a blank.
    QTest::newRow("refused, a blank") << "raw" << 200 << reply("\"msg\":\" \"") << tbid << 1 << QStringLiteral(" ")
                                      << qint64(0);
    // Unknown means that the reply does not tell whether the server saved. Neither a message nor
    // an id is handed out then, even where the body contains them.
    auto unknown = [&](const char *name, const QString &fault, int status, const QByteArray &body) {
        QTest::newRow(name) << fault << status << body << tbid << 2 << QString() << qint64(0);
    };
    // Both bodies would give a clear answer under 200. The error status overrides them, so a
    // success text cannot turn an HTTP failure into a save.
    unknown("HTTP 500 with a success body", "http", 500, reply("\"msg\":\"\",\"tbid\":15"));
    unknown("HTTP 500 with a refusal", "http", 500, reply("\"msg\":\"库存不足\""));
    unknown("HTTP 404 not JSON", "http", 404, "<html>404</html>");
    unknown("HTTP 302", "http", 302, reply("\"msg\":\"\",\"tbid\":15"));
    unknown("HTTP 199", "http", 199, reply("\"msg\":\"\",\"tbid\":15"));
    unknown("not JSON", "raw", 200, "<html>ok</html>");
    unknown("empty body", "raw", 200, QByteArray());
    unknown("truncated", "raw", 200, "{\"result\":[{\"msg\":\"\",\"tbid\":15");
    unknown("empty array", "raw", 200, "{\"result\":[]}");
    unknown("no members", "raw", 200, "{}");
    unknown("element 0 not an object", "raw", 200, "{\"result\":[\"\"]}");
    unknown("top-level array", "raw", 200, "[{\"msg\":\"\"}]");
    unknown("msg missing", "raw", 200, reply("\"tbid\":15"));
    unknown("msg null", "raw", 200, reply("\"msg\":null,\"tbid\":15"));
    // The number 0 is not taken for an empty text, and a number is no refusal either.
    unknown("msg a number", "raw", 200, reply("\"msg\":0,\"tbid\":15"));
    unknown("msg an array", "raw", 200, reply("\"msg\":[\"\"],\"tbid\":15"));
    unknown("msg an object", "raw", 200, reply("\"msg\":{},\"tbid\":15"));
    unknown("msg false", "raw", 200, reply("\"msg\":false,\"tbid\":15"));
    // The value does not fit into 64 bits, which makes the parse fail as a whole. So this is
    // unknown, and not saved without an id as for 4294967296.
    unknown("a number beyond 64 bits: no reply that parses", "raw", 200, reply("\"msg\":\"\",\"tbid\":99999999999999999999"));
    unknown("dropped connection", "drop", 200, QByteArray());
    unknown("time-out", "slow", 200, QByteArray());
}

// Reads the reply with PostCommand and ReadSaveReply directly, the two steps behind a save, so the
// three outcomes can be told apart.
void TestRequest::saveReplyOutcomes()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, idKey);
    QFETCH(int, outcome);
    QFETCH(QString, msg);
    QFETCH(qint64, newId);
    const QString command = QStringLiteral("AA_EditBill/");
    if (fault == u"raw")
        m_server.setFault(command, TestServer::Fault::raw(body));
    else if (fault == u"http")
        m_server.setFault(command, TestServer::Fault::httpError(status, body));
    else if (fault == u"drop")
        m_server.setFault(command, TestServer::Fault::drop());
    else
        m_server.setFault(command, TestServer::Fault::delay(2000));
    HttpClient client;
    // The slow fault waits 2000 ms, well past this limit, so that row ends in a time-out after
    // about 300 ms.
    client.responseTimeoutMs = 300;
    const CommandReply r = PostCommand(client, command, RequestHead());
    // The view points into idKey, which lives to the end of the test. An empty idKey gives a view
    // of length 0, the form that asks for no id.
    const SaveReply read = ReadSaveReply(r, std::string_view(idKey.constData(), size_t(idKey.size())));
    QCOMPARE(int(read.outcome), outcome);
    QCOMPARE(read.msg, msg);
    QCOMPARE(read.newId, newId);
    // A reason is given exactly when the outcome is unknown; for a refusal the reason is msg.
    QCOMPARE(read.why.isEmpty(), outcome != 2);
}

void TestRequest::insertReload_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<int>("reload");
    QTest::addColumn<QString>("result");
    QTest::addColumn<qint64>("newId");
    // InsertRecord reads the new id from mytbid, as a number or as the text of one. The empty
    // result column means saved.
    QTest::newRow("id as text") << QByteArray("\"msg\":\"\",\"mytbid\":\"15\"") << 1 << QString() << qint64(15);
    QTest::newRow("id as number") << QByteArray("\"msg\":\"\",\"mytbid\":15") << 1 << QString() << qint64(15);
    // Saved, but without an id there is no condition to read the row back by, so no page request
    // is expected although a reload was asked for.
    QTest::newRow("id 0") << QByteArray("\"msg\":\"\",\"mytbid\":0") << 1 << QString() << qint64(0);
    QTest::newRow("id missing") << QByteArray("\"msg\":\"\"") << 1 << QString() << qint64(0);
    QTest::newRow("id not an integer") << QByteArray("\"msg\":\"\",\"mytbid\":\"15a\"") << 1 << QString() << qint64(0);
    QTest::newRow("no reload asked") << QByteArray("\"msg\":\"\",\"mytbid\":15") << 0 << QString() << qint64(15);
    // The message and the id are treated separately: the call returns the text and still hands out
    // 15, and the page is read as for a success.
    QTest::newRow("message with id") << QByteArray("\"msg\":\"\\u540D\\u79F0\\u5DF2\\u5B58\\u5728\",\"mytbid\":15") << 1
                                     << QStringLiteral("名称已存在") << qint64(15);
    // Without a msg the reply as a whole is not accepted, so the id is 0 even though mytbid is
    // there.
    QTest::newRow("msg missing") << QByteArray("\"mytbid\":15") << 1 << QStringLiteral("保存失败！") << qint64(0);
}

void TestRequest::insertReload()
{
    QFETCH(QByteArray, members);
    QFETCH(int, reload);
    QFETCH(QString, result);
    QFETCH(qint64, newId);
    m_server.setFault(kInsert, TestServer::Fault::raw(reply(members)));
    MemTable table;
    qint64 id = -1;
    // The figures start at -1 so that the branch without a reload can show they were left alone.
    PageInfo page{-1, -1, {}};
    const QString r = InsertRecord({.reload = reload, .tbname = QStringLiteral("probe_item"),
                                    .fldname = QStringLiteral("name,qty"), .fldcontent = QStringLiteral("'x',1"),
                                    .condition = QStringLiteral("name='x'"), .repeat = QStringLiteral("名称"),
                                    .tbid = QStringLiteral("itemid"), .view = QStringLiteral("probe_item")}, table, HttpClient(), &id, &page);
    QCOMPARE(r, result);
    QCOMPARE(id, newId);
    // The rule the rows follow: a reload takes place when it was asked for and the id is above 0.
    // The returned text does not enter into it.
    const bool reloads = reload > 0 && newId > 0;
    QCOMPARE(m_server.requests(kPack).size(), reloads ? 1 : 0);
    if (reloads) {
        const QByteArray body = m_server.lastRequest(kPack).body;
        // The row is read back by its id, here itemid=15, and not by the condition that came with
        // the insert. The table name comes from view, the key and sort order from tbid. Only the
        // end of the body is compared, as the head is covered by requestBodies.
        QVERIFY(body.endsWith(",\"flag\":0,\"tablename\":\"probe_item\",\"fldname\":\"*\",\"sort\":\"itemid asc\","
                              "\"curpage\":1,\"condition\":\"itemid=15\"}"));
        QVERIFY(table.isOpen());
        QCOMPARE(table.rowCount(), 1);
        // The insert met a prepared reply and never reached the data, while the page request has
        // no fault. So the row that comes back is the probe row 15 with its own name, not 'x'.
        QCOMPARE(table.value(0, u"name").toString(), QStringLiteral("物品15"));
        QCOMPARE(page.dataCount, 1);
        QCOMPARE(Session().DataCount.load(), 1);
    } else {
        QVERIFY(!table.isOpen());
        QCOMPARE(page.dataPage, -1);  // untouched without a reload
    }
}

void TestRequest::updateReload_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<int>("reload");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("saved") << QByteArray("\"msg\":\"\"") << 1 << true;
    QTest::newRow("saved, no reload asked") << QByteArray("\"msg\":\"\"") << 0 << false;
    QTest::newRow("refused") << QByteArray("\"msg\":\"\\u7F16\\u53F7\\u91CD\\u590D\\uFF01\"") << 1 << false;
    // No members at all stands for a reply whose array is empty; the test below builds that body.
    QTest::newRow("empty array") << QByteArray() << 1 << false;
}

// An update has no new id to read back by, so its reload uses the caller's condition, sorted by
// keyField. checkid and checkfld go only into the update itself.
void TestRequest::updateReload()
{
    QFETCH(QByteArray, members);
    QFETCH(int, reload);
    QFETCH(bool, reloads);
    m_server.setFault(kUpdate, TestServer::Fault::raw(members.isEmpty() ? QByteArray("{\"r\":[]}") : reply(members)));
    MemTable table;
    const QString r = UpdateRecord({.reload = reload, .tbname = QStringLiteral("probe_item"),
                                    .fldcontent = QStringLiteral("qty=3"), .checkid = QStringLiteral("itemid=4"),
                                    .checkfld = QStringLiteral("itemid<0"),
                                    .condition = QStringLiteral("itemid>=4 and itemid<=6"),
                                    .view = QStringLiteral("probe_item"), .keyField = QStringLiteral("itemid")}, table, HttpClient());
    if (members.isEmpty())
        QCOMPARE(r, QStringLiteral("保存失败！"));
    QCOMPARE(m_server.requests(kPack).size(), reloads ? 1 : 0);
    if (reloads) {
        QVERIFY(m_server.lastRequest(kPack).body.endsWith(
            ",\"flag\":0,\"tablename\":\"probe_item\",\"fldname\":\"*\",\"sort\":\"itemid asc\",\"curpage\":1,"
            "\"condition\":\"itemid>=4 and itemid<=6\"}"));
        // The condition spans items 4 to 6, so three rows come back, more than the single row that
        // checkid names.
        QCOMPARE(table.rowCount(), 3);
        QCOMPARE(table.toInt(0, table.fieldIndex(u"itemid")), qint64(4));
    } else {
        QVERIFY(!table.isOpen());
    }
}

void TestRequest::loadPageFromServer()
{
    MemTable table;
    PageInfo page;
    const HttpClient client;
    // The probe table has 45 rows, so with pages of 20 the third page holds items 41 to 45.
    LoadPage(table, client, 1, QStringLiteral("probe_item"), QStringLiteral("*"), QStringLiteral("itemid asc"), 3,
             QStringLiteral("1=1"), &page);
    QVERIFY(table.isOpen());
    QCOMPARE(table.rowCount(), 5);  // 45 rows, pages of 20
    QCOMPARE(table.currentRow(), 0);
    QCOMPARE(table.toInt(0, table.fieldIndex(u"itemid")), qint64(41));
    QCOMPARE(table.text(0, table.fieldIndex(u"name")), QStringLiteral("物品41"));
    // This is the number of pages and not the page asked for: 45 rows make 3 pages.
    // pageInfoPerCall gets 3 as well while asking for page 1.
    QCOMPARE(page.dataPage, 3);
    QCOMPARE(page.dataCount, 45);
    // The same figures are also left in the session, where the next read overwrites them.
    QCOMPARE(Session().DataPage.load(), 3);
    QCOMPARE(Session().DataCount.load(), 45);

    // A read that selects no row still brings the columns.
    LoadPage(table, client, 0, QStringLiteral("probe_item"), QStringLiteral("*"), QStringLiteral("itemid asc"), 1,
             QStringLiteral("itemid=0"), &page);
    QVERIFY(table.isOpen());
    // An empty result is an open table with no rows. That sets it apart from a failed read, which
    // leaves the table closed.
    QCOMPARE(table.rowCount(), 0);
    QVERIFY(table.hasField(u"qty"));
    QCOMPARE(page.dataCount, 0);
    QCOMPARE(page.error, QString());

    // A read the server refuses fails with the server's reason.
    LoadPage(table, client, 1, QStringLiteral("probe_item"), QStringLiteral("itemid,nosuchfield"), QStringLiteral("itemid asc"), 1,
             QStringLiteral("1=1"), &page);
    // Table and page are reused from the reads before, so this also shows that a failure closes a
    // table that was open.
    QVERIFY(!table.isOpen());
    QCOMPARE(page.dataCount, 0);
    QCOMPARE(page.error, QStringLiteral("no such column: nosuchfield"));
}

void TestRequest::loadPageCounters_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("dataPage");
    QTest::addColumn<int>("dataCount");
    // Two kinds of empty are used on purpose. QStringLiteral("") is not null and demands that
    // there be no error, while QString() is null and demands some error without fixing its words.
    QTest::addColumn<QString>("error");  // why the read failed, as the lists show it
    // The payload is sound in the rows that start with it, so their results depend on the two
    // counters alone.
    const QByteArray p = "\"datacontent\":\"" + payload(3) + "\"";
    QTest::newRow("both") << p + ",\"datapage\":2,\"datacount\":23" << true << 2 << 23 << QStringLiteral("");
    QTest::newRow("as texts") << p + ",\"datapage\":\"2\",\"datacount\":\"23\"" << true << 2 << 23 << QStringLiteral("");
    // datacount is not taken without a readable datapage, so both are 0 although 23 was sent. The
    // other way round, a missing datacount leaves datapage at 2. In both cases the data still
    // opens.
    QTest::newRow("datapage missing") << p + ",\"datacount\":23" << true << 0 << 0 << QStringLiteral("");
    QTest::newRow("datacount missing") << p + ",\"datapage\":2" << true << 2 << 0 << QStringLiteral("");
    QTest::newRow("datapage not an integer") << p + ",\"datapage\":\"x\",\"datacount\":23" << true << 0 << 0 << QStringLiteral("");
    // A negative count fails the read as a whole and the table stays closed, whereas a count that
    // is missing or unreadable only becomes 0.
    QTest::newRow("negative datapage") << p + ",\"datapage\":-2,\"datacount\":23" << false << 0 << 0 << QStringLiteral("reply holds a negative count");
    QTest::newRow("negative datacount") << p + ",\"datapage\":2,\"datacount\":\"-1\"" << false << 0 << 0 << QStringLiteral("reply holds a negative count");
    // 99999999999 does not fit into 32 bits and is treated like an unreadable count, not cut down
    // to some other number.
    QTest::newRow("datacount past 32 bits") << p + ",\"datapage\":2,\"datacount\":99999999999" << true << 2 << 0 << QStringLiteral("");
    QTest::newRow("empty datacontent") << QByteArray("\"datacontent\":\"\",\"datapage\":1,\"datacount\":1") << false << 0 << 0 << QStringLiteral("reply holds no data");
    QTest::newRow("datacontent missing") << QByteArray("\"datapage\":1,\"datacount\":1") << false << 0 << 0 << QStringLiteral("reply lacks datacontent");
    QTest::newRow("broken base64") << QByteArray("\"datacontent\":\"@@@@\",\"datapage\":1,\"datacount\":1") << false << 0 << 0 << QString();
    QTest::newRow("not a payload") << QByteArray("\"datacontent\":\"eyJhIjoxfQ==\",\"datapage\":1,\"datacount\":1") << false
                                   << 0 << 0 << QString();
}

void TestRequest::loadPageCounters()
{
    QFETCH(QByteArray, members);
    QFETCH(bool, open);
    QFETCH(int, dataPage);
    QFETCH(int, dataCount);
    QFETCH(QString, error);
    m_server.setFault(kPack, TestServer::Fault::raw(reply(members)));
    MemTable table;
    // The table is open with a column of its own beforehand, so a failed read has to remove that
    // too: the field count must come out as 0, not 1.
    table.addField(QStringLiteral("old"), FieldKind::Int32);
    table.open();
    PageInfo page{-1, -1, {}};
    LoadPage(table, HttpClient(), 1, QStringLiteral("probe_item"), QStringLiteral("*"), QStringLiteral("itemid asc"), 1,
             QStringLiteral("1=1"), &page);
    QCOMPARE(table.isOpen(), open);
    if (open) {
        QCOMPARE(table.rowCount(), 3);
        QCOMPARE(table.currentRow(), 0);
        QCOMPARE(table.text(2, 1), QStringLiteral("物品3"));
    } else {
        QCOMPARE(table.fieldCount(), 0);
    }
    QCOMPARE(page.dataPage, dataPage);
    QCOMPARE(page.dataCount, dataCount);
    // A null text reaches the else branch, where any non-empty error will do.
    if (!error.isNull())
        QCOMPARE(page.error, error);
    else
        QVERIFY(!page.error.isEmpty());  // the payload reader's own words
    // The session must follow the page figures on failure too, so that no list goes on showing the
    // counts of an earlier read.
    QCOMPARE(Session().DataPage.load(), dataPage);
    QCOMPARE(Session().DataCount.load(), dataCount);
}

void TestRequest::pageInfoPerCall()
{
    // Two reads in a row: each caller keeps its own figures whatever the session shows last.
    MemTable a, b;
    PageInfo pa, pb;
    const HttpClient client;
    LoadPage(a, client, 1, QStringLiteral("probe_item"), QStringLiteral("*"), QStringLiteral("itemid asc"), 1,
             QStringLiteral("1=1"), &pa);
    LoadPage(b, client, 1, QStringLiteral("probe_item"), QStringLiteral("*"), QStringLiteral("itemid asc"), 1,
             QStringLiteral("itemid<=5"), &pb);
    // pa is checked after the second read, so 45 and 3 show that it was not overwritten; pb holds
    // the 5 rows of its own condition on 1 page.
    QCOMPARE(pa.dataPage, 3);
    QCOMPARE(pa.dataCount, 45);
    QCOMPARE(pb.dataPage, 1);
    QCOMPARE(pb.dataCount, 5);
    QCOMPARE(Session().DataCount.load(), 5);
}

void TestRequest::loadReport()
{
    m_server.setFault(kReport, TestServer::Fault::raw(reply("\"datacontent\":\"" + payload(2) + "\"")));
    MemTable table;
    // The result is an error text, empty when the report was read.
    QCOMPARE(LoadReport(table, HttpClient(),
                        ReportRequest{.reportflag = 1, .startdate = QStringLiteral("2024-01-01"),
                                      .enddate = QStringLiteral("2024-01-31"), .condition1 = QStringLiteral("1=1")}),
             QString());
    QCOMPARE(table.rowCount(), 2);
    // The table still holds the two rows of the first report. The reply without an element must
    // close it, so that old rows are not taken for the new report.
    m_server.setFault(kReport, TestServer::Fault::raw("{\"r\":[]}"));
    LoadReport(table, HttpClient(), ReportRequest{.reportflag = 1});
    QVERIFY(!table.isOpen());
}

void TestRequest::transportFailures_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed port") << QStringLiteral("closed");
    QTest::newRow("slower than the response time-out") << QStringLiteral("slow");
    QTest::newRow("dropped connection") << QStringLiteral("drop");
    QTest::newRow("reply over the cap") << QStringLiteral("cap");
}

void TestRequest::transportFailures()
{
    QFETCH(QString, how);
    HttpClient client;
    // Short enough to keep the slow row quick; its fault waits 3000 ms.
    client.responseTimeoutMs = 300;
    // A reply that would satisfy all three commands at once, with data, counters, an empty msg and
    // an id. In the row for the cap only its size is at fault, as 30 rows of payload exceed the
    // 200 bytes allowed.
    TestServer::Fault fault = TestServer::Fault::raw(
        reply("\"datacontent\":\"" + payload(30) + "\",\"datapage\":1,\"datacount\":30,\"msg\":\"\",\"mytbid\":15"));
    if (how == QLatin1String("closed"))
        m_server.stop();
    else if (how == QLatin1String("slow"))
        fault = TestServer::Fault::delay(3000);
    else if (how == QLatin1String("drop"))
        fault = TestServer::Fault::drop();
    else
        client.maxReplyBytes = 200;
    // The three commands get the same fault. In the closed row nothing listens, so it is never
    // played.
    m_server.setFault(kPack, fault);
    m_server.setFault(kInsert, fault);
    m_server.setFault(kDelete, fault);

    MemTable table;
    PageInfo page{-1, -1, {}};
    LoadPage(table, client, 1, QStringLiteral("probe_item"), QStringLiteral("*"), QStringLiteral("itemid asc"), 1,
             QStringLiteral("1=1"), &page);
    QVERIFY(!table.isOpen());
    // A failed transport sets the counts to 0 and does not leave the -1 from above.
    QCOMPARE(page.dataPage, 0);
    QCOMPARE(page.dataCount, 0);
    QCOMPARE(Session().DataPage.load(), 0);
    QCOMPARE(Session().DataCount.load(), 0);

    // The id must be cleared on a lost reply, or a caller could take an old value for the new row.
    qint64 id = -1;
    QCOMPARE(InsertRecord({.reload = 1, .tbname = QStringLiteral("probe_item"), .fldname = QStringLiteral("name"),
                           .fldcontent = QStringLiteral("'y'"), .condition = QStringLiteral("name='y'"),
                           .repeat = QStringLiteral("名称"), .tbid = QStringLiteral("itemid"),
                           .view = QStringLiteral("probe_item")}, table, client, &id),
             QStringLiteral("保存失败！"));
    QCOMPARE(id, qint64(0));
    QCOMPARE(DeleteRecords(client, QStringLiteral("probe_item"), QStringLiteral("itemid=1")), QStringLiteral("删除失败！"));
    // The one allowed request is that of LoadPage itself; the closed row records none. A retry, or
    // a reload after the failed insert, would make it two.
    QVERIFY(m_server.requests(kPack).size() <= 1);  // no retry, no reload
    m_server.start();
}

void TestRequest::getServerFile()
{
    // The length is given because the data begins with a NUL, which would end a plain C string at
    // once. NUL, 0xFF and CR LF are there to show that the content comes back as bytes and not as
    // text; repeated, it makes 1500 bytes.
    const QByteArray bytes = QByteArray("\x00\x01\xff template \r\n", 15).repeated(100);
    QVERIFY(m_server.putFile(QStringLiteral("probe.bin"), bytes));
    const HttpClient client;
    bool ok = false;
    QCOMPARE(GetServerFile(client, QStringLiteral("1"), QStringLiteral("probe.bin"), &ok), bytes);
    QVERIFY(ok);
    QCOMPARE(GetServerFile(client, QStringLiteral("1"), QStringLiteral("no-such-file"), &ok), QByteArray());
    QVERIFY(ok);  // an empty filecontent: no such file, not a failure
    // The line break inside the base64 has to be skipped: the first group gives the bytes 0, 1 and
    // 2, the second gives 3.
    m_server.setFault(kFile, TestServer::Fault::raw(reply("\"filecontent\":\"AAEC\\r\\nAw==\"")));
    QCOMPARE(GetServerFile(client, QStringLiteral("1"), QStringLiteral("x"), &ok), QByteArray("\x00\x01\x02\x03", 4));
    m_server.setFault(kFile, TestServer::Fault::raw(reply("\"msg\":\"\"")));
    QCOMPARE(GetServerFile(client, QStringLiteral("1"), QStringLiteral("x"), &ok), QByteArray());
    // The bytes are empty here as they are for a file that does not exist, so only ok tells a
    // reply without filecontent from that case.
    QVERIFY(!ok);
}

void TestRequest::genericCommand()
{
    // The array is called data here and the values are of mixed kinds, to try the readers that
    // callers use for commands without a function of their own.
    m_server.setFault(QStringLiteral("XT_Refresh/"),
                      TestServer::Fault::raw("{\"data\":[{\"msg\":\"\",\"n\":\"12\",\"big\":5000000000,\"s\":\"\\u63D0\"}]}"));
    JsonObject request = RequestHead();
    // The pair is added after the head and as a text, which is why the body checked below ends
    // with "refreshflag":"2".
    AddTextPair(request, u"refreshflag", u"2");
    CommandReply r = PostCommand(HttpClient(), QStringLiteral("XT_Refresh/"), request);
    QVERIFY(r.ok());
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.http.status, 200);
    int n = 0;
    // A number sent as text is read as an integer too.
    QVERIFY(r.readInt("n", n));
    QCOMPARE(n, 12);
    qint64 big = 0;
    // The type of the target sets the range: 5000000000 fits a qint64, while the same member is
    // refused for an int.
    QVERIFY(r.readInt("big", big));
    QCOMPARE(big, qint64(5000000000));
    QVERIFY(!r.readInt("big", n));  // beyond 32 bits
    QVERIFY(!r.readInt("s", n));
    QString s;
    QVERIFY(r.readText("s", s));
    QCOMPARE(s, QStringLiteral("提"));
    // False is the only sign of a missing member, so callers must test the return value before
    // they use the text.
    QVERIFY(!r.readText("missing", s));
    QCOMPARE(m_server.lastRequest(QStringLiteral("XT_Refresh/")).body,
             "{\"loginflag\":\"0\",\"accountid\":" + QByteArray::number(m_account) + ",\"opid\":7,\"refreshflag\":\"2\"}");

    CommandReply moved = std::move(r);  // the result stays readable after a move
    QVERIFY(moved.ok());
    QVERIFY(moved.readText("s", s));
    // After the wipe the reply counts as failed and its raw body is gone, so whatever is still
    // needed must be read before.
    moved.wipe();
    QVERIFY(!moved.ok());
    QVERIFY(moved.http.body.isEmpty());
}

void TestRequest::helpers()
{
    // With no other text to put in its place, Tr hands the input back.
    QCOMPARE(Tr(QStringLiteral("提示")), QStringLiteral("提示"));
    QByteArray raw("secret");
    // Both overloads work on the caller's own variable and leave it empty. The test sees only
    // that, not what becomes of the old memory.
    WipeText(raw);
    QVERIFY(raw.isEmpty());
    QString text = QStringLiteral("secret");
    WipeText(text);
    QVERIFY(text.isEmpty());
    JsonObject o;
    AddTextPair(o, u"loginflag", u"0");
    QCOMPARE(o.toJson(), QByteArray("{\"loginflag\":\"0\"}"));
    JsonDocument d;
    QVERIFY(d.parse("{}"));
    FreeJsonValue(d);
    // Freeing takes the parsed content away, so the root of the document is no longer valid.
    QVERIFY(!d.root().isValid());
    FreeJsonValue(d);  // twice is harmless
}

void TestRequest::showInfo()
{
    QString title, text;
    // NoIcon, like 0 buttons and AutoText below, differs from what is expected, so the checks at
    // the end fail if the callback never got to the box.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    Qt::TextFormat format = Qt::AutoText;
    // ShowInfo blocks until its box is closed, so the timer is set first and fires inside the
    // box's own event loop. The captured locals are still alive then, because this function has
    // not returned.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Everything is copied before the click, as the box may no longer exist once ShowInfo
        // returns.
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons().size();
        format = box->textFormat();
        // The click ends the modal loop; without it ShowInfo would not come back and the test
        // would hang.
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // A server's message is shown as it stands, markup included.
    ShowInfo(QStringLiteral("<b>保存</b>成功！"));
    QCOMPARE(title, QStringLiteral("提示"));
    QCOMPARE(text, QStringLiteral("<b>保存</b>成功！"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, 1);
    // The title and text alone would not prove the point: only the plain format keeps the tags in
    // the message from being rendered as bold.
    QCOMPARE(format, Qt::PlainText);
}

// showInfo needs a QApplication, which this main creates when the test is built with Qt Widgets.
// The moc file is included after it because the class with Q_OBJECT lives in a .cpp file.
QTEST_MAIN(TestRequest)
#include "tst_request.moc"
