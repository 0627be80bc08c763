// The protocol test server, spoken to over plain HTTP (libcurl).
#include "testserverfixture.h"
#include "payload.h"
#include "tscommands.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>
#include <QtTest>

#include <curl/curl.h>

namespace {

// The transport outcome and the HTTP status are kept apart: a reply with status 500 still has code
// CURLE_OK and keeps its body, while a dropped or timed-out request shows in code. status is 0
// when no response came at all.
struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
};

// libcurl may hand over one reply in several pieces, so each call appends. The data has no
// terminating NUL, hence the explicit length. The return value must equal the bytes received, as
// any other number makes libcurl abort the transfer with a write error.
size_t collect(char *data, size_t size, size_t n, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * n));
    return size * n;
}

// Sends one request and blocks until the reply is complete, the connection fails or timeoutMs has
// passed. Each call has its own handle and shares nothing, so tests may call it from several
// threads at once; it also means that each call opens a new connection.
HttpResult post(const QString &url, const QByteArray &body, int timeoutMs = 5000)
{
    HttpResult r;
    CURL *c = curl_easy_init();
    curl_slist *h = nullptr;
    h = curl_slist_append(h, "Content-Type: application/json;UTF-8;");
    h = curl_slist_append(h, "Accept: application/json;");
    h = curl_slist_append(h, "Accept-Language: zh-CN");
    // A header name with nothing after the colon removes the header libcurl would add by itself.
    // Without this a larger body could be announced with Expect first, and the header list checked
    // in recording() would depend on the body size.
    h = curl_slist_append(h, "Expect:");
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    // libcurl keeps only the pointer here and does not copy the bytes. That holds because the
    // caller's body lives until curl_easy_perform() below has returned.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "tst_testserver");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    // The limit covers the whole transfer, including the time the server takes to answer. Tests of
    // slow statements therefore pass a larger value than the server's own limit, so that the
    // server's answer arrives before the client gives up.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    // Keeps libcurl from using signals for its timeouts, which would not be sound in a process
    // where other threads run transfers at the same time, as in heldRequestDoesNotBlockOthers().
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    r.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // The header list is not copied by libcurl either, so it may be freed only after the transfer.
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return r;
}

// The plain counterpart of post() for the web pages: with no body set, libcurl sends a GET. The
// same rules hold for the result, and the time limit is fixed at 5 seconds.
HttpResult get(const QString &url)
{
    HttpResult r;
    CURL *c = curl_easy_init();
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    r.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

// The result object of a reply ({} when the reply has another shape).
QJsonObject resultOf(const QByteArray &reply)
{
    const QJsonObject root = QJsonDocument::fromJson(reply).object();
    // Without this check begin() of an empty object would be dereferenced below. Text that is not
    // JSON, or JSON that is not an object, ends here too, because both parse to an empty object.
    if (root.isEmpty())
        return {};
    // The outer key is not looked at, just its first member: {"result":[{"msg":"x"}]} gives
    // {"msg":"x"}. An empty array gives an undefined value and so an empty object.
    return root.begin().value().toArray().at(0).toObject();
}

// Reads a member as text whether the server sent a number or a string, so 4 and "4" compare alike.
// Fractions are cut off. A missing member reads as empty text, the same as a present empty one;
// where the difference matters, the tests ask contains() as well.
QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
}

// columns and types run in parallel, one entry per column in the order of the reply. A row is
// keyed by column name, and a NULL value has no key in it.
struct Payload {
    QStringList columns;
    QStringList types;
    QList<QJsonObject> rows;
};

// Unpacks the base64 text to JSON and walks down to the first table of FDBS, Manager, TableList.
// Each missing step yields an empty value and not an error, so an error reply without data decodes
// to a Payload with no columns. Tests that expect data must therefore check columns or rows.
Payload decodePayload(const QString &base64)
{
    Payload p;
    // The text comes in lines, and fromBase64() by default skips characters outside the alphabet,
    // so the CR LF breaks need no removal first.
    const QByteArray json = QByteArray::fromBase64(base64.toLatin1());
    const QJsonObject table = QJsonDocument::fromJson(json)
                                  .object()
                                  .value(QLatin1String("FDBS"))
                                  .toObject()
                                  .value(QLatin1String("Manager"))
                                  .toObject()
                                  .value(QLatin1String("TableList"))
                                  .toArray()
                                  .at(0)
                                  .toObject();
    for (const QJsonValue &c : table.value(QLatin1String("ColumnList")).toArray()) {
        p.columns << c.toObject().value(QLatin1String("Name")).toString();
        p.types << c.toObject().value(QLatin1String("DataType")).toString();
    }
    for (const QJsonValue &r : table.value(QLatin1String("RowList")).toArray())
        p.rows << r.toObject().value(QLatin1String("Original")).toObject();
    return p;
}

// Builds the body of an AA_GetPackData/ request, sent for account set 1. The table, field, sort
// and condition texts are pieces of SQL: a subquery may stand for the table, and a condition may
// end in a group by, which several tests rely on.
QByteArray packRequest(int flag, const QString &table, const QString &fields, const QString &sort, int page,
                       const QString &condition)
{
    QJsonObject o;
    o.insert(QLatin1String("loginflag"), QLatin1String("0"));
    o.insert(QLatin1String("accountid"), 1);
    o.insert(QLatin1String("opid"), 1);
    o.insert(QLatin1String("flag"), flag);
    o.insert(QLatin1String("tablename"), table);
    o.insert(QLatin1String("fldname"), fields);
    o.insert(QLatin1String("sort"), sort);
    o.insert(QLatin1String("curpage"), page);
    o.insert(QLatin1String("condition"), condition);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray body(std::initializer_list<std::pair<const char *, QJsonValue>> members)
{
    return AdminCommandBody(members);
}

}  // namespace

// QtTest runs the private slots in the order declared, and a function with a _data partner once
// per row. Each run builds its own TestServerFixture, and the expected counts and codes assume
// untouched demo data, so a test must not build on what an earlier one wrote.
class TestTestServer : public QObject {
    Q_OBJECT

private slots:
    // The global setup has to come before the first handle and before worker threads exist.
    // Otherwise curl_easy_init() would do it on first use, possibly in two threads at once.
    void initTestCase() { curl_global_init(CURL_GLOBAL_ALL); }
    void cleanupTestCase() { curl_global_cleanup(); }

    void paging_data();
    void paging();
    void emptySelectionKeepsColumns();
    void payloadTypesAndEscapes();
    void badSqlAnswersInBand();
    void statementTimeLimit();
    void reportFailuresAnswerWhy_data();
    void reportFailuresAnswerWhy();
    void statementMemoryLimit_data();
    void statementMemoryLimit();
    void storedValuesGoOutAsHeld_data();
    void storedValuesGoOutAsHeld();
    void otherWritesAreLogged_data();
    void otherWritesAreLogged();
    void stockSummaryCountsEveryMove_data();
    void stockSummaryCountsEveryMove();
    void insertDuplicateAndNumbering();
    void numberingPerKind_data();
    void numberingPerKind();
    void updateDuplicateCheck();
    void deleteRefusedWhenUsed();
    void billStates();
    void sqlServerForms_data();
    void sqlServerForms();
    void faults();
    void heldRequestDoesNotBlockOthers();
    void keepAlive();
    void stopClosesPort();
    void recording();
    void session();
    void webServices();
    void printStyles();
};

// rows is the number of rows in the payload, datapage the number of pages and datacount the number
// of rows found in total. A pageSize of 0 means that the page size setting is removed and the
// server's default applies.
void TestTestServer::paging_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("datapage");
    QTest::addColumn<int>("datacount");

    // 4 products (3 finished, 1 material), 2 documents (companies 3 and 1) in the demo data; 3 more
    // documents added below
    QTest::newRow("all rows") << 2 << 0 << "aa_goods" << "*" << 1 << "1=1" << 4 << 2 << 4;
    // With flag 1 just the asked page is sent, here 2 of 4 rows. The totals are those of the "all
    // rows" case above, where flag 0 sends all 4 rows and still reports 4 / 2 = 2 pages.
    QTest::newRow("page 1") << 2 << 1 << "aa_goods" << "*" << 1 << "1=1" << 2 << 2 << 4;
    QTest::newRow("page 2") << 2 << 1 << "aa_goods" << "*" << 2 << "1=1" << 2 << 2 << 4;
    // Page 3 of 2 is not an error: no rows come, but the totals still tell the client that there
    // are 2 pages and 4 rows.
    QTest::newRow("beyond the last page") << 2 << 1 << "aa_goods" << "*" << 3 << "1=1" << 0 << 2 << 4;
    // Also covers an empty condition, which selects all rows. All 4 fit on one page of the default
    // size.
    QTest::newRow("default page size") << 0 << 1 << "aa_goods" << "*" << 1 << "" << 4 << 1 << 4;
    // The limit inside the field list counts as well: 3 of the 4 products may match, but the
    // totals are those of the one row left by "top 1".
    QTest::newRow("top 1") << 2 << 0 << "aa_goods a" << "top 1 name,goodsid" << 1 << "a.useflag=0" << 1 << 1 << 1;
    QTest::newRow("flag 3") << 2 << 3 << "aa_staff a" << "name" << 1 << "gly_flag=0 and useflag=0" << 2 << 1 << 2;
    // Of the documents paging() adds, C4 drops out because its amount is 0. C1 and C2 fall into
    // the group of company 1 and C3 into that of company 2, so the total must be 2 groups and not
    // 3 documents.
    QTest::newRow("group by counts groups")
        << 20 << 1 << "v_ss_sale" << "companyid,by_companyname" << 1
        << "billtype=1 and d_rveamt<>0 and billstate=1 group by companyid,by_companyname" << 2 << 1 << 2;
}

void TestTestServer::paging()
{
    QFETCH(int, pageSize);
    QFETCH(int, flag);
    QFETCH(QString, table);
    QFETCH(QString, fields);
    QFETCH(int, page);
    QFETCH(QString, condition);
    QFETCH(int, rows);
    QFETCH(int, datapage);
    QFETCH(int, datacount);

    TestServerFixture ts;
    QVERIFY2(ts.ok(), qPrintable(ts.errorString()));
    // The setting is changed before the first request of this server. Each data row starts a new
    // fixture, so the value does not reach the next one.
    if (pageSize > 0)
        QVERIFY(ts->exec(1, QStringLiteral("UPDATE xt_accountset SET cfgvalues='%1' WHERE cfgkey='pagesize_p'").arg(pageSize)));
    else
        QVERIFY(ts->exec(1, QStringLiteral("DELETE FROM xt_accountset WHERE cfgkey='pagesize_p'")));
    // three audited stock-out documents: two for company 1, one for company 2
    QVERIFY(ts->exec(1, QStringLiteral("INSERT INTO ss_sale (billcode, billtype, billstate, companyid, d_rveamt) VALUES "
                                       "('C1', 1, 1, 1, 10), ('C2', 1, 1, 1, 20), ('C3', 1, 1, 2, 5), ('C4', 1, 1, 2, 0)")));

    // "1 asc" sorts by the first column of the result, so the same sort text suits each table and
    // field list of the data rows.
    const HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                              packRequest(flag, table, fields, QStringLiteral("1 asc"), page, condition));
    QCOMPARE(r.code, CURLE_OK);
    const QJsonObject res = resultOf(r.body);
    QVERIFY(!text(res, "datacontent").isEmpty());
    const Payload p = decodePayload(text(res, "datacontent"));
    // The column list has to be there even when the page holds no rows, as for the page beyond the
    // last.
    QVERIFY(!p.columns.isEmpty());
    QCOMPARE(p.rows.size(), rows);
    QCOMPARE(text(res, "datapage").toInt(), datapage);
    QCOMPARE(text(res, "datacount").toInt(), datacount);
    // reply keys in the order the client reads them
    QVERIFY(r.body.indexOf("\"datacontent\"") < r.body.indexOf("\"datapage\""));
    // The order is checked on the raw bytes because a parsed QJsonObject sorts its keys and no
    // longer shows the order in which they were sent.
    QVERIFY(r.body.indexOf("\"datapage\"") < r.body.indexOf("\"datacount\""));
}

// The client takes its columns from the reply even when nothing matches, so a selection without
// rows must still describe them. No document has saleid 0.
void TestTestServer::emptySelectionKeepsColumns()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                              packRequest(0, QStringLiteral("v_ss_saledetail"), QStringLiteral("*"),
                                          QStringLiteral("saledetailid asc"), 1, QStringLiteral("saleid=0")));
    const QJsonObject res = resultOf(r.body);
    const Payload p = decodePayload(text(res, "datacontent"));
    QVERIFY(p.columns.contains(QStringLiteral("saledetailid")));
    QVERIFY(p.columns.contains(QStringLiteral("by_funit1rate")));
    QCOMPARE(p.rows.size(), 0);
    // Nothing found means 0 pages, not one empty page. Comparing with "0" also proves that the
    // member was sent, since text() gives empty text for a missing one.
    QCOMPARE(text(res, "datapage"), QStringLiteral("0"));
    QCOMPARE(text(res, "datacount"), QStringLiteral("0"));
}

// Checks one document down to the form of its bytes: the escaping and line length of the base64
// text, the data type per column, the form of each value, and at last that the client's MemTable
// loader reads the same payload.
void TestTestServer::payloadTypesAndEscapes()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                              packRequest(0, QStringLiteral("v_ss_sale a"),
                                          QStringLiteral("saleid,billdate,billcode,factamt,emp_date,by_companyname,billstate"),
                                          QStringLiteral("saleid asc"), 1, QStringLiteral("a.saleid=1")));
    // every byte of the reply is 7-bit; the base64 text carries CR LF line breaks (escaped)
    for (char ch : r.body)
        QVERIFY(uchar(ch) < 128);
    // Lower case is taken first because the hex digits of a JSON escape may be written in either
    // case.
    QVERIFY(r.body.toLower().contains("\\u000d\\u000a"));
    const QString b64 = text(resultOf(r.body), "datacontent");
    const QStringList lines = b64.split(QStringLiteral("\r\n"));
    // Without a second line the loop below would check nothing and pass. The last line may be
    // shorter than 76, so the loop stops before it.
    QVERIFY(lines.size() > 1);
    for (int i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].size(), 76);
    const Payload p = decodePayload(b64);
    // The types follow the order of the requested fields. emp_date is given as DateTime although
    // its value in this row is NULL, so the type cannot come from the value.
    QCOMPARE(p.types, (QStringList{"Int32", "Date", "WideString", "FmtBCD", "DateTime", "WideString", "Int32"}));
    QCOMPARE(p.rows.size(), 1);
    // In a Date column the value is sent as yyyyMMdd without separators. A column that falls back
    // to text keeps the database's own form, as storedValuesGoOutAsHeld_data() shows.
    QCOMPARE(p.rows[0].value(QLatin1String("billdate")).toString(), QStringLiteral("20240105"));
    QCOMPARE(p.rows[0].value(QLatin1String("by_companyname")).toString(), QStringLiteral("天津原料供应"));
    QCOMPARE(p.rows[0].value(QLatin1String("factamt")).toDouble(), 7000.0);
    QVERIFY(!p.rows[0].contains(QLatin1String("emp_date")));  // NULL = missing key

    // the client's own loader reads it
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadBase64(t, b64.toLatin1(), &error), qPrintable(error));
    QCOMPARE(t.rowCount(), 1);
    // Columns are addressed by their place in the field list above: 1 is billdate, 3 factamt, 4
    // emp_date and 5 by_companyname. Changing that list shifts these numbers.
    QCOMPARE(t.field(3).kind, FieldKind::Currency);
    QCOMPARE(t.toDate(0, 1), QDate(2024, 1, 5));
    QVERIFY(t.isNull(0, 4));
    QCOMPARE(t.text(0, 5), QStringLiteral("天津原料供应"));
}

// A failed statement is reported inside a normal reply: the HTTP status stays 200 and msg tells
// the reason. The test goes through unknown names in table, field and sort, a NUL in the text, a
// failing write and a second statement.
void TestTestServer::badSqlAnswersInBand()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // a read naming an unknown table or field answers the error, never an empty page
    HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                        packRequest(1, QStringLiteral("no_such_table"), QStringLiteral("*"), QString(), 1, QStringLiteral("1=1")));
    QCOMPARE(r.status, 200L);
    QJsonObject res = resultOf(r.body);
    // The member must be absent. Comparing text() with empty text could not tell a missing
    // datacontent from an empty one.
    QVERIFY(!res.contains(QLatin1String("datacontent")));
    QCOMPARE(text(res, "msg"), QStringLiteral("no such table: no_such_table"));
    r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
             packRequest(0, QStringLiteral("aa_unit"), QStringLiteral("name,nosuchfield"), QStringLiteral("name asc"), 1, QString()));
    res = resultOf(r.body);
    QVERIFY(!res.contains(QLatin1String("datacontent")));
    QCOMPARE(text(res, "msg"), QStringLiteral("no such column: nosuchfield"));
    r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
             packRequest(1, QStringLiteral("aa_unit"), QStringLiteral("*"), QStringLiteral("nosuchsort asc"), 1, QString()));
    QCOMPARE(text(resultOf(r.body), "msg"), QStringLiteral("no such column: nosuchsort"));
    // a search text with a NUL is refused as such
    r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
             packRequest(1, QStringLiteral("aa_unit"), QStringLiteral("*"), QString(), 1, QStringLiteral("name like '%a") + QChar(0) + "b%'"));
    QCOMPARE(text(resultOf(r.body), "msg"), QStringLiteral("语句含有 NUL 字符，不能执行！"));
    // a read that finds nothing is still an empty page
    r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
             packRequest(1, QStringLiteral("aa_unit"), QStringLiteral("*"), QString(), 1, QStringLiteral("unitid<0")));
    res = resultOf(r.body);
    // The counterpart of the failures above: data without msg. This is how a client tells "nothing
    // found" from "not executed".
    QVERIFY(res.contains(QLatin1String("datacontent")));
    QVERIFY(!res.contains(QLatin1String("msg")));
    QCOMPARE(text(res, "datacount"), QStringLiteral("0"));

    r = post(ts.baseUrl() + QStringLiteral("AA_Update1/"),
             body({{"tbname", "aa_unit"}, {"fldcontent", "nosuchcolumn=1"}, {"checkid", "unitid=1"}, {"checkfld", ""},
                   {"condition", "unitid=1"}}));
    QCOMPARE(r.status, 200L);
    // Just the column name is looked for, so the wording around it may change.
    QVERIFY(text(resultOf(r.body), "msg").contains(QStringLiteral("nosuchcolumn")));

    // one statement only: a second one is refused, not run
    r = post(ts.baseUrl() + QStringLiteral("AA_Delete1/"), body({{"tbname", "aa_unit"}, {"condition", "unitid=1; DELETE FROM aa_store"}}));
    QVERIFY(!text(resultOf(r.body), "msg").isEmpty());
    // Both counts matter. The 2 stores show that the second statement did not run, and the 3 units
    // that the first did not run on its own either.
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_store")).toInt(), 2);
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_unit")).toInt(), 3);
}

// First the duplicate check of an insert by name, then the numbering of a record sent without a
// code. Both go through AA_Insert1/ and are told apart by the condition and by billflag and
// billid.
void TestTestServer::insertDuplicateAndNumbering()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString url = ts.baseUrl() + QStringLiteral("AA_Insert1/");
    auto insertUnit = [&](const QString &name) {
        // condition finds the records that count as duplicates, and repeat is the noun put in
        // front of the refusal message, here 单位. tbid names the key column, whose new value comes
        // back as mytbid.
        return resultOf(post(url, body({{"tbname", "aa_unit"},
                                        {"fldname", "name,namecode,defaultflag,useflag"},
                                        {"fldcontent", sqlQuote(name) + ",'X',0,0"},
                                        {"condition", "name=" + sqlQuote(name)},
                                        {"repeat", "单位"},
                                        {"tbid", "unitid"},
                                        {"billflag", 0},
                                        {"billid", 0},
                                        {"referbillid", 0}}))
                            .body);
    };
    QJsonObject res = insertUnit(QStringLiteral("个"));
    QCOMPARE(text(res, "msg"), QStringLiteral("单位已存在，请重新输入！"));
    // A refused insert gives 0 in place of a new id, so a caller must not use mytbid without
    // looking at msg.
    QCOMPARE(text(res, "mytbid"), QStringLiteral("0"));
    // texts compare case-insensitively, as on SQL Server
    QVERIFY(ts->exec(1, QStringLiteral("INSERT INTO aa_unit (name) VALUES ('Box')")));
    QCOMPARE(text(insertUnit(QStringLiteral("BOX")), "msg"), QStringLiteral("单位已存在，请重新输入！"));
    // The apostrophe is the point of this name: sqlQuote() has to double it in both the values and
    // the condition, and the stored name must hold a single one again.
    res = insertUnit(QStringLiteral("O'Neil"));
    QCOMPARE(text(res, "msg"), QString());
    const int id = text(res, "mytbid").toInt();
    // The demo data holds three units, so a new one must get a higher id.
    QVERIFY(id > 3);
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT name FROM aa_unit WHERE unitid=%1").arg(id)).toString(), QStringLiteral("O'Neil"));

    // an empty code is numbered: the column list ends with tablecode, the values one short
    res = resultOf(post(url, body({{"tbname", "aa_company"},
                                   {"fldname", "name,namecode,c_flag,p_flag,tablecode"},
                                   {"fldcontent", "'新客户','XKH',1,0"},
                                   {"condition", "tablecode=''"},
                                   {"repeat", "客户编号"},
                                   {"tbid", "companyid"},
                                   {"billflag", 1},
                                   {"billid", 2},
                                   {"referbillid", 0}}))
                       .body);
    QCOMPARE(text(res, "msg"), QString());
    const QString code =
        ts->scalar(1, QStringLiteral("SELECT tablecode FROM aa_company WHERE companyid=%1").arg(text(res, "mytbid"))).toString();
    // Only the form is checked here, KH and four digits. The exact serials are the matter of
    // numberingPerKind().
    QVERIFY2(QRegularExpression(QStringLiteral("^KH\\d{4}$")).match(code).hasMatch(), qPrintable(code));
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE tablecode='%1'").arg(code)).toInt(), 1);
}

// A statement that runs for ever (a recursive query sent as a table name) is stopped with an
// error reply; the server answers the next request as usual.
void TestTestServer::statementTimeLimit()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // The limit is in milliseconds, and the message gives it in seconds: 300 becomes 0.3.
    ts->setStatementLimit(300);
    QElapsedTimer timer;
    timer.start();
    // The recursion has no end condition, so it would count up for ever. In brackets and with the
    // alias x it can stand where the request expects a table name.
    const QString endless = QStringLiteral("(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT n FROM r) x");
    HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                        packRequest(1, endless, QStringLiteral("*"), QString(), 1, QString()), 20000);
    QCOMPARE(r.code, CURLE_OK);
    // Well above the 0.3 seconds to allow for a slow machine, and well below the client's 20
    // seconds, so the reply must come from the server's limit.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(text(resultOf(r.body), "msg"), QStringLiteral("语句执行超过 0.3 秒，已中止！"));
    // a write is stopped the same way and changes nothing
    r = post(ts.baseUrl() + QStringLiteral("AA_Delete1/"),
             body({{"tbname", "aa_unit"},
                   {"condition", "unitid IN (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT n FROM r WHERE n<0)"}}),
             20000);
    QCOMPARE(text(resultOf(r.body), "msg"), QStringLiteral("语句执行超过 0.3 秒，已中止！"));
    // The condition of the delete filters n<0 out of numbers that start at 1, so the recursion
    // runs on without yielding one row. All 3 units must still be there after the stop.
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_unit")).toInt(), 3);
    r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
             packRequest(0, QStringLiteral("aa_unit"), QStringLiteral("*"), QStringLiteral("unitid asc"), 1, QString()));
    QCOMPARE(text(resultOf(r.body), "datacount"), QStringLiteral("3"));
}

// A report request over the year 2024, shared by the failure and memory tests. reportflag selects
// the report, and the conditions are pieces of SQL that end up inside its statement.
QByteArray reportRequest(int reportflag, const QString &condition1, const QString &condition2 = {})
{
    return body({{"modalflag", 0},
                 {"reportflag", reportflag},
                 {"dateflag", 0},
                 {"startdate", "2024-01-01"},
                 {"enddate", "2024-12-31"},
                 {"condition1", condition1},
                 {"condition2", condition2},
                 {"condition3", ""},
                 {"sort", ""}});
}

// The three cases fail at different points: on a name inside the condition, on the syntax of the
// whole statement, and on the report number before there is a statement to speak of.
void TestTestServer::reportFailuresAnswerWhy_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("msg");
    QTest::newRow("unknown column") << reportRequest(0, QStringLiteral(" a.billstate=1 and a.nosuch=1"))
                                    << "no such column: a.nosuch";
    // The open bracket takes in what follows it in the report's statement. The "x" of the message
    // does not occur in the request, so it stems from the text around the condition.
    QTest::newRow("broken condition") << reportRequest(4, QStringLiteral(" and 1=1"), QStringLiteral(" and (a.storeid=1"))
                                      << "near \"x\": syntax error";
    // The condition itself is valid, so the unknown number 77 alone causes the refusal, and the
    // message is the server's own.
    QTest::newRow("unknown report") << reportRequest(77, QStringLiteral(" 1=1")) << "报表类型不正确！";
}

// A report whose statement fails answers the error with no data, never an empty report.
void TestTestServer::reportFailuresAnswerWhy()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, msg);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const HttpResult r = post(ts.baseUrl() + QStringLiteral("RE_Report/"), request);
    QCOMPARE(r.status, 200L);
    const QJsonObject res = resultOf(r.body);
    // keys() is sorted, so this pins exactly two members. Unlike a failed AA_GetPackData/, a
    // failed report does send datacontent, but empty.
    QCOMPARE(res.keys(), (QStringList{"datacontent", "msg"}));
    QCOMPARE(text(res, "datacontent"), QString());
    QCOMPARE(text(res, "msg"), msg);
}

// Two ways past a bound of 16 MB. The text has 2^n characters at step n, so it reaches 16 MB by
// step 24, long before the end at 40. The rows are short, but 2,000,000 of at least 200 characters
// each make some 400 MB once read whole.
void TestTestServer::statementMemoryLimit_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("request");
    // a text that doubles at every step, inside a report's condition
    QTest::newRow("doubling text") << "RE_Report/"
                                   << reportRequest(0, QStringLiteral(" 1=1 and length((WITH RECURSIVE r(s, n) AS (SELECT 'x', 0 "
                                                                      "UNION ALL SELECT s||s, n+1 FROM r WHERE n<40) "
                                                                      "SELECT max(length(s)) FROM r))>0"));
    // rows without end, read whole
    QTest::newRow("endless rows") << "AA_GetPackData/"
                                  << packRequest(0, QStringLiteral("(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r "
                                                                   "WHERE n<2000000) SELECT n, printf('%0200d', n) AS t FROM r) x"),
                                                 QStringLiteral("*"), QString(), 1, QString());
}

// A statement stops once it takes more memory than its bound, as well as after its time, and its
// request answers why; the server goes on.
void TestTestServer::statementMemoryLimit()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, request);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // 16 << 20 is 16,777,216 bytes, the 16 MB named in the message below.
    ts->setStatementMemoryLimit(qint64(16) << 20);
    ts->setStatementLimit(60000);  // the memory bound stops it, not the clock
    QElapsedTimer timer;
    timer.start();
    const HttpResult r = post(ts.baseUrl() + command, request, 60000);
    QCOMPARE(r.code, CURLE_OK);
    // Both statements would need far more time or memory to finish. Ending within 10 seconds,
    // under a clock of 60, shows that the memory bound took effect.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(text(resultOf(r.body), "msg"), QStringLiteral("语句占用内存超过 16 MB，已中止！"));
    // A plain read afterwards must work under the same bound, so the memory of the stopped
    // statement may not count against the next one.
    const HttpResult next = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                                 packRequest(0, QStringLiteral("aa_unit"), QStringLiteral("*"), QString(), 1, QString()));
    QCOMPARE(text(resultOf(next.body), "datacount"), QStringLiteral("3"));
}

void TestTestServer::storedValuesGoOutAsHeld_data()
{
    QTest::addColumn<QString>("change");  // SQL run on account set 1 first
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");  // DataType, then the values of documents 1 and 2
    // The base case: amt goes out as numbers under its normal type. The rows below change one of
    // the two values and expect the whole column to become WideString.
    QTest::newRow("as stored") << "" << "ss_saledetail" << "amt" << "FmtBCD|7000|1798";
    QTest::newRow("infinity as text") << "UPDATE ss_saledetail SET amt='Infinity' WHERE saleid=1" << "ss_saledetail" << "amt"
                                      << "WideString|Infinity|1798";
    // 9e999 is beyond the range of a double and is stored as infinity. JSON has no number for
    // that, so it has to go out as the text Infinity, like the text value of the row above.
    QTest::newRow("infinite number") << "UPDATE ss_saledetail SET amt=9e999 WHERE saleid=1" << "ss_saledetail" << "amt"
                                     << "WideString|Infinity|1798";
    // The change is in document 2 this time, so a sound first value must not fix the type of the
    // column. Its 10 is then sent as text too.
    QTest::newRow("NaN as text") << "UPDATE ss_saledetail SET qty='NaN' WHERE saleid=2" << "ss_saledetail" << "qty"
                                 << "WideString|10|NaN";
    QTest::newRow("state as a word") << "UPDATE ss_sale SET billstate='audited' WHERE saleid=1" << "ss_sale" << "billstate"
                                     << "WideString|audited|0";
    // The date of document 1 now reads 2024-01-05, as the database holds it, and not 20240105 as
    // in a Date column.
    QTest::newRow("date that is none") << "UPDATE ss_sale SET billdate='someday' WHERE saleid=2" << "ss_sale" << "billdate"
                                       << "WideString|2024-01-05|someday";
}

// A value its column's type cannot carry goes out as the text the database holds (the whole
// column then as texts), never as a made-up 0 or an empty cell.
void TestTestServer::storedValuesGoOutAsHeld()
{
    QFETCH(QString, change);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    if (!change.isEmpty())
        QVERIFY(ts->exec(1, change));
    // saleid is asked for along with the field so that the rows can be sorted, and the condition
    // leaves just documents 1 and 2, in that order.
    const HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                              packRequest(0, table, QStringLiteral("saleid,") + field, QStringLiteral("saleid asc"), 1,
                                          QStringLiteral("saleid<=2")));
    const Payload p = decodePayload(text(resultOf(r.body), "datacontent"));
    QCOMPARE(p.columns, (QStringList{"saleid", field}));
    // The type goes in front of the values, giving for example "FmtBCD|7000|1798". The loop writes
    // numbers and texts alike, so this first part is what shows a change of type.
    QStringList got{p.types.value(1)};
    for (const QJsonObject &row : p.rows) {
        const QJsonValue v = row.value(field);
        got << (v.isDouble() ? QString::number(v.toDouble()) : v.toString());
    }
    QCOMPARE(got.join(QLatin1Char('|')), expected);
}

void TestTestServer::otherWritesAreLogged_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("logged");  // billid|billcode|opcontent|opid of the new system log rows ("" none)
    QTest::newRow("print style") << "PR_File/"
                                 << body({{"stylename", "入库单B"}, {"defaultname", "入库单"}, {"mydefinename", "入库单"},
                                          {"printfile", "1_ss_rkd2.fr3"}, {"flag1", "0"}, {"flag2", "0"}, {"qty", "2"},
                                          {"curno", "2"}, {"defaultstyle", "0"}, {"remark", ""}, {"filedata", "eA=="},
                                          {"postop", "系统管理员"}})
                                 << "0|1_ss_rkd2.fr3|上传打印样式|1";
    // The id 5 is that of the new note, and the text after it is the title taken from the values
    // of the insert.
    QTest::newRow("new note") << "AA_Insert1/"
                              << body({{"tbname", "oa_note"}, {"fldname", "title,content,opdate,opid,flag"},
                                       {"fldcontent", "'盘点提醒','周五盘点','2024-03-05 09:00:00',1,0"}, {"condition", ""},
                                       {"repeat", ""}, {"tbid", "noteid"}, {"billflag", 0}, {"billid", 0}, {"referbillid", 0}})
                              << "5|盘点提醒|新增记事|1";
    // The title logged is the new one from the update, and the id is that of the changed notice.
    QTest::newRow("notice changed") << "AA_Update1/"
                                    << body({{"tbname", "oa_callboard"}, {"fldcontent", "title='系统升级延期'"}, {"checkid", ""},
                                             {"checkfld", ""}, {"condition", "callboardid=1"}})
                                    << "1|系统升级延期|修改公告|1";
    // The same table and row as above, but only the view counter changes. Reading a notice counts
    // as no change and must leave no log row.
    QTest::newRow("notice read") << "AA_Update1/"
                                 << body({{"tbname", "oa_callboard"}, {"fldcontent", "viewcnt=viewcnt+1"}, {"checkid", ""},
                                          {"checkfld", ""}, {"condition", "callboardid=1"}})
                                 << "";
    // No title is logged for a deletion, so the second part is empty. It has to be empty text and
    // not NULL, see the query in otherWritesAreLogged().
    QTest::newRow("note deleted") << "AA_Delete1/" << body({{"tbname", "oa_note"}, {"condition", "noteid=2"}})
                                  << "2||删除记事|1";
    // The row belongs to the employee who receives the rights, id 3, while the source, souid 2,
    // appears by code in the text.
    QTest::newRow("rights copied") << "XT_RightCopy/"
                                   << body({{"souid", 2}, {"rowcnt", 1}, {"insertdata0", QJsonArray{"3"}}})
                                   << "3|YG0003|复制权限（来自YG0002）|1";
    // The row number in the text is the rowindex of the request, so an entry can be traced to its
    // line in the imported sheet. billid stays 0 and the customer is known by its code.
    QTest::newRow("customer imported") << "AA_InputData/"
                                       << body({{"inflag", 2}, {"fldcnt", 2}, {"rowindex", 2},
                                                {"inputfld", QJsonArray{"*客户编号", "*客户名称"}},
                                                {"inputdata", QJsonArray{"KH0100", "导入客户"}}})
                                       << "0|KH0100|导入客户（第2行）|1";
    // The column does not exist, so the delete fails. Only writes that took place may be logged.
    QTest::newRow("refused write") << "AA_Delete1/" << body({{"tbname", "oa_note"}, {"condition", "nosuch=1"}}) << "";
}

// The writes beyond documents and logins leave their row in the system log, once done.
void TestTestServer::otherWritesAreLogged()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, request);
    QFETCH(QString, logged);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // Remembers the highest id so that just the rows of this request are read later. ifnull()
    // covers an empty log, where max() gives NULL.
    const int last = ts->scalar(1, QStringLiteral("SELECT ifnull(max(logid),0) FROM xt_log")).toInt();
    const HttpResult r = post(ts.baseUrl() + command, request);
    QCOMPARE(r.status, 200L);
    TsTable rows;
    // Joining with || gives NULL as soon as one part is NULL, and such a row would read as empty
    // text. The comparison therefore also requires that all four columns are filled. logflag=0
    // leaves out the rows of documents, which carry 2.
    QVERIFY(ts->select(1, QStringLiteral("SELECT billid || '|' || billcode || '|' || opcontent || '|' || opid FROM xt_log "
                                         "WHERE logid>%1 AND logflag=0 ORDER BY logid").arg(last),
                       rows));
    QStringList got;
    for (const auto &row : rows.rows)
        got << row[0].toString();
    // Several rows are joined with a slash, so a request that logs twice fails the comparison.
    QCOMPARE(got.join(QLatin1Char('/')), logged);
}

void TestTestServer::stockSummaryCountsEveryMove_data()
{
    QTest::addColumn<int>("dateflag");
    QTest::newRow("document date") << 0;
    QTest::newRow("audit date") << 1;
}

// The stock summary's closing stock is the stock by warehouse, for every product and warehouse,
// before and after a stock-in, a stock-out, a transfer, an assembly and a stock-taking are audited.
void TestTestServer::stockSummaryCountsEveryMove()
{
    QFETCH(int, dateflag);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // Puts the server's clock inside the year the report covers, so that audits made now count in
    // it when it goes by audit date.
    ts->setNow(QDateTime(QDate(2024, 2, 1), QTime(10, 0)));
    // closing stock by product code, of one warehouse (0: all), products at zero left out
    auto closing = [&](int store) {
        // Store 0 adds no store condition and so covers all warehouses.
        const QString cond2 = QStringLiteral(" and 1=1") + (store ? QStringLiteral(" and a.storeid=%1").arg(store) : QString())
                              + QStringLiteral(" and a.billstate=1");
        const HttpResult r = post(ts.baseUrl() + QStringLiteral("RE_Report/"),
                                  body({{"modalflag", 0},
                                        {"reportflag", 4},
                                        {"dateflag", dateflag},
                                        {"startdate", "2024-01-01"},
                                        {"enddate", "2024-12-31"},
                                        {"condition1", " and 1=1"},
                                        {"condition2", cond2},
                                        {"condition3", ""},
                                        {"sort", ""}}));
        QStringList out;
        // Products at zero are skipped because the other side selects stock<>0. Otherwise the two
        // texts would differ for a product that was moved out completely.
        for (const QJsonObject &row : decodePayload(text(resultOf(r.body), "datacontent")).rows)
            if (row.value(QLatin1String("by_end_qty")).toDouble() != 0)
                out << row.value(QLatin1String("tablecode")).toString() + QLatin1Char('=')
                           + QString::number(row.value(QLatin1String("by_end_qty")).toDouble());
        return out.join(QLatin1Char(','));
    };
    // the stock by warehouse, as 分仓库存 reads it
    auto stock = [&](int store) {
        // Gives the same "code=quantity" text as closing(). The sum is needed for store 0, where
        // one product can lie in several warehouses, and the sort by code puts the products in a
        // fixed order for the comparison.
        const QString cond = QStringLiteral("a.stock<>0") + (store ? QStringLiteral(" and a.storeid=%1").arg(store) : QString());
        const HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                                  packRequest(0, QStringLiteral("v_aa_partstorelist a"),
                                              QStringLiteral("by_tablecode,sum(a.stock) as stock"), QStringLiteral("by_tablecode asc"),
                                              1, cond + QStringLiteral(" group by by_tablecode")));
        QStringList out;
        for (const QJsonObject &row : decodePayload(text(resultOf(r.body), "datacontent")).rows)
            out << row.value(QLatin1String("by_tablecode")).toString() + QLatin1Char('=')
                       + QString::number(row.value(QLatin1String("stock")).toDouble());
        return out.join(QLatin1Char(','));
    };
    // The two sources must agree before anything is audited, so that a later difference is due to
    // the audits.
    for (int store : {0, 1, 2})
        QCOMPARE(closing(store), stock(store));
    const QString url = ts.baseUrl() + QStringLiteral("AA_YesNoDelBill/");
    // stock-in 5 into store 2, stock-out 2, transfer 1 (store 1 to 2), assembly 1, stock-taking 1 (store 1)
    for (const auto &[kind, id] : {std::pair{0, 5}, {1, 2}, {5, 1}, {4, 1}, {6, 1}})
        QCOMPARE(text(resultOf(post(url, body({{"modalflag", 0}, {"proflag", 0}, {"billflag", kind}, {"tbid", id}})).body), "msg"),
                 QString());
    // Fixed numbers are needed too, as both sources could agree while missing the same movement.
    // P0001 starts at 10 in store 1, falls to 8 by the stock-out of 2 and stands at 9 after the
    // remaining documents.
    QCOMPARE(stock(1), QStringLiteral("C9001=80,P0001=9,P0002=48,P0003=81"));
    // P0001 is not listed for store 2 because lines at zero are left out.
    QCOMPARE(stock(2), QStringLiteral("P0002=20,P0003=25"));
    for (int store : {0, 1, 2})
        QCOMPARE(closing(store), stock(store));
}

// The requests come in three shapes: AA_Insert1/ for companies, AA_EditMulit/ for products and
// staff, and AA_EditBill/ for documents. In each the code is left for the server to fill in.
void TestTestServer::numberingPerKind_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("sql");  // reads the code of the new record (%1 its id)
    QTest::addColumn<QString>("code");
    auto company = [](const char *flags) {
        // tablecode is the last column, but the values stop one short of it, and the server
        // supplies the rest. The name contains a comma inside its quotes, so counting commas would
        // give a wrong number of values.
        return body({{"tbname", "aa_company"},
                     {"fldname", "name,namecode,c_flag,p_flag,tablecode"},
                     {"fldcontent", QStringLiteral("'新单位, 一','XDW',%1").arg(QLatin1String(flags))},
                     {"condition", "tablecode=''"},
                     {"repeat", "客户编号"},
                     {"tbid", "companyid"},
                     {"billflag", 1},
                     {"billid", 2},
                     {"referbillid", 0}});
    };
    const QString companyCode = QStringLiteral("SELECT tablecode FROM aa_company WHERE companyid=%1");
    QTest::newRow("customer") << "AA_Insert1/" << company("1,0") << companyCode << "KH0003";
    QTest::newRow("supplier") << "AA_Insert1/" << company("0,1") << companyCode << "GY0002";
    // With both flags set the company is numbered as a customer, in the same series as the first
    // case.
    QTest::newRow("customer and supplier") << "AA_Insert1/" << company("1,1") << companyCode << "KH0003";
    auto master = [](const char *table, const char *key, const char *fields, const char *values, const char *billid) {
        // billid selects the kind to number: "1" for products and "3" for staff, sent here as
        // text, while the company requests send the number 2.
        return body({{"tbname", table}, {"fldname", fields}, {"fldcontent", values}, {"condition", "tablecode=''"},
                     {"repeat", "编号"}, {"tbid", key}, {"checkid", "tablecode=''"}, {"checkfld", ""}, {"m_tbid", 0},
                     {"updateflag", "1"}, {"billflag", 1}, {"billid", billid}, {"referbillid", "0"}, {"tbcnt", 0}});
    };
    QTest::newRow("product") << "AA_EditMulit/"
                             << master("aa_goods", "goodsid", "name,namecode,z_unitid,tablecode", "'新品','XP',1", "1")
                             << "SELECT tablecode FROM aa_goods WHERE goodsid=%1" << "P0004";
    QTest::newRow("staff") << "AA_EditMulit/" << master("aa_staff", "staffid", "name,namecode,tablecode", "'新员工','XYG'", "3")
                           << "SELECT tablecode FROM aa_staff WHERE staffid=%1" << "YG0004";
    auto bill = [](int kind, const char *key, const char *fields, const char *values) {
        // A new document with no detail lines: tbid 0 and tbcnt "0". The list of fields contains
        // no billcode, so the server has to number it.
        return body({{"modalflag", "1"}, {"billflag", kind}, {"updateflag", "1"}, {"tbid", 0}, {"masterpk", key},
                     {"masterfldname", fields}, {"masterfldcontent", values}, {"passflag", 0}, {"tbcnt", "0"},
                     {"picfilecnt", "0"}, {"billid", ""}});
    };
    QTest::newRow("stock-in") << "AA_EditBill/" << bill(0, "saleid", "billdate,billtype,companyid,storeid", "'2024-01-12',0,3,1")
                              << "SELECT billcode FROM ss_sale WHERE saleid=%1" << "RK20240112-0002";
    // Same day as the stock-in above, which gets 0002. The stock-out starts at 0001, so the kinds
    // do not share a serial.
    QTest::newRow("stock-out") << "AA_EditBill/" << bill(1, "saleid", "billdate,billtype,companyid,storeid", "'2024-01-12',1,1,1")
                               << "SELECT billcode FROM ss_sale WHERE saleid=%1" << "CK20240112-0001";
    QTest::newRow("transfer") << "AA_EditBill/" << bill(5, "allotid", "billdate,dcstoreid,drstoreid", "'2024-01-16',1,2")
                              << "SELECT billcode FROM ss_allot WHERE allotid=%1" << "DB20240116-0002";
}

// New records and documents are numbered in the forms the demo data carries, per kind.
void TestTestServer::numberingPerKind()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, request);
    QFETCH(QString, sql);
    QFETCH(QString, code);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // Cuts the day out of a document code: "RK20240112-0002" gives "20240112". Codes such as
    // KH0003 hold no date, which is why the result is used for AA_EditBill/ alone.
    const QString day = code.mid(2, 8);
    if (command == u"AA_EditBill/")
        ts->setNow(QDateTime(QDate::fromString(day, QStringLiteral("yyyyMMdd")), QTime(9, 0)));
    const QJsonObject res = resultOf(post(ts.baseUrl() + command, request).body);
    QCOMPARE(text(res, "msg"), QString());
    // The commands name the new key differently in their replies, so whichever member is present
    // is taken.
    const QString id = text(res, res.contains(QLatin1String("mytbid")) ? "mytbid" : "tbid");
    QVERIFY(id.toLongLong() > 0);
    QCOMPARE(ts->scalar(1, sql.arg(id)).toString(), code);
    // the next one of the kind takes the next serial
    const QJsonObject again = resultOf(post(ts.baseUrl() + command, request).body);
    QCOMPARE(text(again, "msg"), QString());
    const QString next = ts->scalar(1, sql.arg(text(again, again.contains(QLatin1String("mytbid")) ? "mytbid" : "tbid"))).toString();
    // The next code must end in the old serial plus one, filled up to four digits: after KH0003
    // the expected ending is 0004. The line after it requires that the part in front has not
    // changed.
    QCOMPARE(next.left(next.size() - 4) + QStringLiteral("%1").arg(code.right(4).toInt() + 1, 4, 10, QLatin1Char('0')), next);
    QCOMPARE(next.left(next.size() - 4), code.left(code.size() - 4));
}

// checkfld holds the value that must be unique and checkid the record being changed, which is left
// out of the search. Without that, saving a product with its code unchanged would be refused.
void TestTestServer::updateDuplicateCheck()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString url = ts.baseUrl() + QStringLiteral("AA_Update1/");
    // renaming product 2 to the code of product 1 is refused; keeping its own code is not a duplicate
    QJsonObject res = resultOf(post(url, body({{"tbname", "aa_goods"}, {"fldcontent", "tablecode='P0001'"}, {"checkid", "goodsid=2"},
                                               {"checkfld", "tablecode='P0001'"}, {"condition", "goodsid=2"}}))
                                   .body);
    QCOMPARE(text(res, "msg"), QStringLiteral("编号重复！"));
    res = resultOf(post(url, body({{"tbname", "aa_goods"}, {"fldcontent", "tablecode='P0002',name='新键盘'"}, {"checkid", "goodsid=2"},
                                   {"checkfld", "tablecode='P0002'"}, {"condition", "goodsid=2"}}))
                       .body);
    QCOMPARE(text(res, "msg"), QString());
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT name FROM aa_goods WHERE goodsid=2")).toString(), QStringLiteral("新键盘"));
    // "=null" in a SET list clears the column
    res = resultOf(post(url, body({{"tbname", "aa_staff"}, {"fldcontent", "idlemin=5,printwayid=null"}, {"checkid", "staffid=2"},
                                   {"checkfld", "staffid=0"}, {"condition", "staffid=2"}}))
                       .body);
    QCOMPARE(text(res, "msg"), QString());
    // NULL may come back from scalar() as an invalid or as a valid but null value. The second
    // query lets the database decide, so either form passes.
    QVERIFY(!ts->scalar(1, QStringLiteral("SELECT printwayid FROM aa_staff WHERE staffid=2")).isValid() ||
            ts->scalar(1, QStringLiteral("SELECT printwayid IS NULL FROM aa_staff WHERE staffid=2")).toInt() == 1);
}

// Company 1 appears in documents and must stay, while company 2 is unused and may go. The final
// count of 2 shows that exactly one of the three was deleted.
void TestTestServer::deleteRefusedWhenUsed()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString url = ts.baseUrl() + QStringLiteral("AA_Delete1/");
    QCOMPARE(text(resultOf(post(url, body({{"tbname", "aa_company"}, {"condition", "companyid=1"}})).body), "msg"),
             QStringLiteral("该客户已被单据使用，不能删除！"));
    QCOMPARE(text(resultOf(post(url, body({{"tbname", "aa_company"}, {"condition", "companyid=2"}})).body), "msg"), QString());
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_company")).toInt(), 2);
}

// Takes one document through its states and checks the stock on the way. In the calls proflag 0
// audits, 2 voids, 3 takes the void back and 4 deletes; voiding and its reversal are sent with
// billflag -101 in place of the document's own kind 1.
void TestTestServer::billStates()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString url = ts.baseUrl() + QStringLiteral("AA_YesNoDelBill/");
    auto change = [&](int proflag, int billflag, int id) {
        return text(resultOf(post(url, body({{"modalflag", 0}, {"proflag", proflag}, {"billflag", billflag}, {"tbid", id}})).body),
                    "msg");
    };
    // document 2: pending stock-out of 2 x product 1 from store 1 (stock 10)
    QCOMPARE(change(0, 1, 2), QString());
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT billstate FROM ss_sale WHERE saleid=2")).toInt(), 1);
    // 10 in stock less the 2 of the document gives 8. The void further down has to bring it back
    // to exactly 10.
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT stock FROM aa_partstore WHERE goodsid=1 AND storeid=1")).toDouble(), 8.0);
    QVERIFY(!change(0, 1, 2).isEmpty());  // audited twice
    QVERIFY(!change(4, 1, 2).isEmpty());  // audited documents are not deleted
    QCOMPARE(change(2, -101, 2), QString());  // void reverses the stock
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT stock FROM aa_partstore WHERE goodsid=1 AND storeid=1")).toDouble(), 10.0);
    QCOMPARE(change(3, -101, 2), QString());
    // The same deletion was refused while the document was audited. After the void and its
    // reversal it is accepted, and the detail lines go with the document.
    QCOMPARE(change(4, 1, 2), QString());
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE saleid=2")).toInt(), 0);
    QVERIFY(!change(0, 1, 2).isEmpty());  // gone
    // Just the four successful steps are logged, in their order. The second audit, the early
    // deletion and the audit of the deleted document were refused and left no row.
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT group_concat(opcontent) FROM xt_log WHERE billid=2 AND logflag=2")).toString(),
             QStringLiteral("审核,作废,反作废,删除"));
}

void TestTestServer::sqlServerForms_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("expected");
    // getdate() is fixed at 2024-03-06 14:30:00 (a Wednesday)
    QTest::newRow("getdate") << "getdate()" << "2024-03-06 14:30:00";
    QTest::newRow("convert 23") << "convert(nvarchar(20),getdate(),23)" << "2024-03-06";
    // The date is first written out in full as 2024-01-31 00:00:00, and the length 7 of the target
    // type then cuts it to the year and month.
    QTest::newRow("convert 120 of 7") << "convert(nvarchar(7),'2024-01-31',120)" << "2024-01";
    // A date without a time counts as midnight, so style 120 shows 00:00:00.
    QTest::newRow("convert 120") << "convert(nvarchar(20),'2024-01-31',120)" << "2024-01-31 00:00:00";
    // Counts the midnights crossed, not spans of 24 hours: from 23:59:59 to 14:30 on the next day
    // is 1 although fewer than 15 hours lie between.
    QTest::newRow("datediff day") << "datediff(day,'2024-03-05 23:59:59',getdate())" << "1";
    // Weeks begin on Sunday. 2024-03-02 is a Saturday, so one Sunday lies between it and Wednesday
    // the 6th; the next case starts on that Sunday itself and gives 0.
    QTest::newRow("datediff week across sunday") << "datediff(week,'2024-03-02',getdate())" << "1";
    QTest::newRow("datediff week same week") << "datediff(week,'2024-03-03',getdate())" << "0";
    // Just the month numbers count: January to March is 2, although the span is only 35 days.
    QTest::newRow("datediff month") << "datediff(month,'2024-01-31',getdate())" << "2";
    QTest::newRow("datediff year") << "datediff(year,'2023-12-31',getdate())" << "1";
    QTest::newRow("isnull") << "isnull(NULL,'x')" << "x";
    // Inside quotes the text is data. It must come back unchanged, even though it looks like a
    // convert() call.
    QTest::newRow("quoted text untouched") << "'convert(nvarchar(3),x,23)'" << "convert(nvarchar(3),x,23)";
}

void TestTestServer::sqlServerForms()
{
    QFETCH(QString, expr);
    QFETCH(QString, expected);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    ts->setNow(QDateTime(QDate(2024, 3, 6), QTime(14, 30)));
    // The expression is sent as the field list over a single store, so the reply is one row with
    // the value under the name v.
    const HttpResult r = post(ts.baseUrl() + QStringLiteral("AA_GetPackData/"),
                              packRequest(0, QStringLiteral("aa_store a"), expr + QStringLiteral(" AS v"), QString(), 1,
                                          QStringLiteral("a.storeid=1")));
    const Payload p = decodePayload(text(resultOf(r.body), "datacontent"));
    QCOMPARE(p.rows.size(), 1);
    const QJsonValue v = p.rows[0].value(QLatin1String("v"));
    QCOMPARE(v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString(), expected);
}

void TestTestServer::faults()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString url = ts.baseUrl() + QStringLiteral("AA_Delete1/");
    // No unit has a negative id, so the request changes nothing however often it is sent. Its
    // normal reply has an empty msg.
    const QByteArray req = body({{"tbname", "aa_unit"}, {"condition", "unitid<0"}});

    ts->setFault(QStringLiteral("AA_Delete1/"), TestServer::Fault::raw("not json"));
    HttpResult r = post(url, req);
    QCOMPARE(r.body, QByteArray("not json"));

    ts->setFault(QStringLiteral("AA_Delete1/"), TestServer::Fault::httpError(500, "{\"result\":[{\"msg\":\"x\"}]}"));
    r = post(url, req);
    // The transport counts as successful with status 500, so the status has to be checked on its
    // own, and the body given to the fault still arrives.
    QCOMPARE(r.status, 500L);
    QCOMPARE(text(resultOf(r.body), "msg"), QStringLiteral("x"));

    ts->setFault(QStringLiteral("AA_Delete1/"), TestServer::Fault::drop());
    r = post(url, req);
    // Which error libcurl reports depends on how the connection ends, so just the absence of
    // success is checked.
    QVERIFY(r.code != CURLE_OK);

    TestServer::Fault slow = TestServer::Fault::delay(300);
    // times limits how many requests the fault applies to. With 1 it is used up by the request
    // below.
    slow.times = 1;
    ts->setFault(QStringLiteral("AA_Delete1/"), slow);
    QElapsedTimer t;
    t.start();
    // After the delay the request is carried out as usual, so the reply must be the normal one and
    // not merely late.
    r = post(url, req);
    QVERIFY(t.elapsed() >= 300);
    QCOMPARE(r.code, CURLE_OK);
    QCOMPARE(text(resultOf(r.body), "msg"), QString());

    // a fault for one request only: the next one is answered normally
    TestServer::Fault once = TestServer::Fault::drop();
    once.times = 1;
    ts->setFault(QStringLiteral("AA_Delete1/"), once);
    QVERIFY(post(url, req).code != CURLE_OK);
    QCOMPARE(text(resultOf(post(url, req).body), "msg"), QString());

    ts->setFault(QStringLiteral("AA_Delete1/"), TestServer::Fault::delay(60000));
    // 200 ms on the client against 60 seconds on the server, so the client's timeout comes first
    // for certain.
    r = post(url, req, 200);  // the client gives up
    QCOMPARE(r.code, CURLE_OPERATION_TIMEDOUT);
    ts->clearFaults();
    // Shows that the fault is gone and also that the server does not wait for the request the
    // client has abandoned.
    QCOMPARE(text(resultOf(post(url, req).body), "msg"), QString());
}

void TestTestServer::heldRequestDoesNotBlockOthers()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    ts->setFault(QStringLiteral("AA_Delete1/"), TestServer::Fault::held());
    const QString base = ts.baseUrl();
    // base is captured by value because the lambda runs on another thread and must not depend on
    // the fixture or on variables of this function.
    QFuture<HttpResult> slow = QtConcurrent::run([base] {
        return post(base + QStringLiteral("AA_Delete1/"), body({{"tbname", "aa_unit"}, {"condition", "unitid<0"}}));
    });
    // Needed before anything else is sent: until the server really holds the request, the quick
    // ones could overtake it and the test would prove nothing.
    QVERIFY(ts->waitForHeld(1));
    // several connections at once, while one waits
    QList<QFuture<HttpResult>> quick;
    for (int i = 0; i < 8; ++i)
        quick << QtConcurrent::run([base] {
            return post(base + QStringLiteral("AA_GetPackData/"),
                        packRequest(0, QStringLiteral("aa_unit"), QStringLiteral("*"), QString(), 1, QStringLiteral("1=1")));
        });
    for (auto &f : quick)
        QCOMPARE(decodePayload(text(resultOf(f.result().body), "datacontent")).rows.size(), 3);
    // All eight replies are in by now, as result() waits for each. The held request must still be
    // open, or it did not overlap with them.
    QVERIFY(!slow.isFinished());
    QCOMPARE(ts->heldCount(), 1);
    ts->releaseHeld();
    QCOMPARE(slow.result().code, CURLE_OK);
    QCOMPARE(text(resultOf(slow.result().body), "msg"), QString());

    // stop() ends a held request too (the client sees the connection close)
    QFuture<HttpResult> again = QtConcurrent::run([base] {
        return post(base + QStringLiteral("AA_Delete1/"), body({{"tbname", "aa_unit"}, {"condition", "unitid<0"}}));
    });
    // The fault has not been cleared, so this request is held as well. Stopping before it arrives
    // would test a refused connection and not the end of a held one.
    QVERIFY(ts->waitForHeld(1));
    ts->stop();
    QVERIFY(again.result().code != CURLE_OK);
}

// post() cannot show this, since it makes a new handle each time and the open connection belongs
// to the handle. The handle is therefore kept for all three requests here.
void TestTestServer::keepAlive()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // one handle, several requests: libcurl reuses the connection when the server keeps it open
    CURL *c = curl_easy_init();
    QByteArray sink;
    const QByteArray url = (ts.baseUrl() + QStringLiteral("AA_LinkSrv/")).toUtf8();
    const QByteArray req = "{\"loginflag\":\"0\",\"cltpwd\":\"\"}";
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json;UTF-8;");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    long connects = 0;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(curl_easy_perform(c), CURLE_OK);
        long n = 0;
        // Gives the number of new connections made by the last transfer. With reuse the three
        // rounds add 1, 0 and 0; a server that closes after each reply would bring the sum to 3.
        curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &n);
        connects += n;
    }
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);
    QCOMPARE(connects, 1L);
    QCOMPARE(ts->requests(QStringLiteral("AA_LinkSrv/")).size(), 3);
}

void TestTestServer::stopClosesPort()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // Noted before the stop, because a restarted server must be found under the same port. The
    // last request reuses the old url for that reason.
    const quint16 port = ts->port();
    const QString url = ts.baseUrl() + QStringLiteral("AA_LinkSrv/");
    const QByteArray req = "{\"loginflag\":\"0\",\"cltpwd\":\"\"}";
    QCOMPARE(post(url, req).code, CURLE_OK);
    ts->stop();
    // The port has to be closed: a connection that is accepted and then left without an answer
    // would end in a timeout and not in this code.
    QCOMPARE(post(url, req).code, CURLE_COULDNT_CONNECT);
    QVERIFY(ts->start());
    QCOMPARE(ts->port(), port);
    QCOMPARE(text(resultOf(post(url, req).body), "linkstatus"), QStringLiteral("ok"));
}

void TestTestServer::recording()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // The escapes are part of the body as sent. The record must hold these bytes unchanged, not
    // the characters they stand for.
    const QByteArray raw = "{\"loginflag\":\"0\",\"cltpwd\":\"\\u63d0\\u793a\"}";
    post(ts.baseUrl() + QStringLiteral("AA_LinkSrv/"), raw);
    post(ts.baseUrl() + QStringLiteral("AA_Delete1/"), body({{"tbname", "aa_unit"}, {"condition", "unitid<0"}}));
    const QList<TestServer::Request> all = ts->requests();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].command, QStringLiteral("AA_LinkSrv/"));
    QCOMPARE(all[0].method, QByteArray("POST"));
    QCOMPARE(all[0].path, QByteArray("/OrvelSrv/4.1/TServerMethods1/AA_LinkSrv/"));
    QCOMPARE(all[0].body, raw);
    QList<QByteArray> names;
    for (const auto &h : all[0].headers)
        names << h.first;
    // Names and order as post() sends them through libcurl. Expect is missing because post()
    // suppresses it; changing a header there means changing this list.
    QCOMPARE(names, (QList<QByteArray>{"Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Content-Length"}));
    // Asked for in lower case on purpose: header() has to find the name whatever its case.
    QCOMPARE(all[0].header("content-type"), QByteArray("application/json;UTF-8;"));
    QCOMPARE(ts->requests(QStringLiteral("AA_Delete1/")).size(), 1);
    QCOMPARE(ts->lastRequest().command, QStringLiteral("AA_Delete1/"));
    ts->clearRequests();
    QCOMPARE(ts->requestCount(), 0);
}

// Follows a client from the link check through the lists of the login dialog to logging in,
// logging out and changing passwords. The steps share one server and build on each other, so their
// order matters, above all for the count of sessions and the password in force.
void TestTestServer::session()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString base = ts.baseUrl();
    QVERIFY(ts->setSetting(QStringLiteral("cltpwd"), QStringLiteral("s3cret")));
    QJsonObject res = resultOf(post(base + QStringLiteral("AA_LinkSrv/"), "{\"loginflag\":\"0\",\"cltpwd\":\"wrong\"}").body);
    QCOMPARE(text(res, "linkstatus"), QStringLiteral("ok"));
    QCOMPARE(text(res, "srv_version"), QStringLiteral("2024011701"));
    // A wrong link password is no failure of the request: linkstatus stays ok and srv_pwd alone
    // turns from 1 to 0.
    QCOMPARE(text(res, "srv_pwd"), QStringLiteral("0"));
    res = resultOf(post(base + QStringLiteral("AA_LinkSrv/"), "{\"loginflag\":\"0\",\"cltpwd\":\"s3cret\"}").body);
    QCOMPARE(text(res, "srv_pwd"), QStringLiteral("1"));
    QVERIFY(ts->setSetting(QStringLiteral("srv_status"), QStringLiteral("0")));
    QCOMPARE(text(resultOf(post(base + QStringLiteral("AA_LinkSrv/"), "{\"loginflag\":\"0\",\"cltpwd\":\"s3cret\"}").body), "srv_status"),
             QStringLiteral("0"));

    // lists of the login dialog
    res = resultOf(post(base + QStringLiteral("AA_GetLoginData/"),
                        body({{"accountid", 0}, {"opid", 0}, {"loadflag", 0}, {"condition", "a.useflag=0 and  1=1"}}))
                       .body);
    QCOMPARE(text(res, "msg"), QStringLiteral("ok"));
    Payload p = decodePayload(text(res, "datacontent"));
    QCOMPARE(p.columns, (QStringList{"sysinfoid", "accountname"}));
    QCOMPARE(p.rows.size(), 2);
    res = resultOf(post(base + QStringLiteral("AA_GetLoginData/"),
                        body({{"accountid", 1}, {"opid", 0}, {"loadflag", 1},
                              {"condition", "a.loginflag_p=1 and  (a.tablecode like '%销售%' or  (a.name like '%销售%' or "
                                            "a.namecode like '%销售%') or b.name like '%销售%')"}}))
                       .body);
    p = decodePayload(text(res, "datacontent"));
    QCOMPARE(p.columns, (QStringList{"staffid", "tablecode", "name", "namecode", "by_department", "gly_flag"}));
    QCOMPARE(p.rows.size(), 1);  // 张三; 李四 of the same department may not log in
    QCOMPARE(p.rows[0].value(QLatin1String("name")).toString(), QStringLiteral("张三"));
    // gly_flag is the last of the columns listed above and is sent as Boolean, not as a number.
    QCOMPARE(p.types.last(), QStringLiteral("Boolean"));

    // status is a QJsonValue because clients send it both as a number and as a string, and the
    // calls below use both. The login guid is the same in each call, so all of them belong to one
    // client.
    auto login = [&](int account, int opid, const QString &pwd, const QJsonValue &status) {
        return resultOf(post(base + QStringLiteral("XT_LoginUser/"),
                             body({{"accountid", account}, {"loginguid", "{11111111-2222-3333-4444-555555555555}"},
                                   {"loginstatus", status}, {"oldopid", opid}, {"newopid", opid}, {"pwd", pwd},
                                   {"loginclt", "127.0.0.1[127.0.0.1]:6041"}, {"loginmachine", "PC@host"}}))
                            .body);
    };
    res = login(1, 2, QStringLiteral("wrong"), 1);
    QCOMPARE(text(res, "myresult"), QStringLiteral("2"));
    QCOMPARE(text(res, "msg"), QStringLiteral("密码错误！"));
    QCOMPARE(text(login(1, 3, QStringLiteral("789"), 1), "myresult"), QStringLiteral("2"));  // no login right
    res = login(1, 2, QStringLiteral("456"), 1);
    QCOMPARE(text(res, "myresult"), QStringLiteral("0"));
    QCOMPARE(text(res, "rightname"), QStringLiteral("操作员"));
    QCOMPARE(text(res, "rightdetail"), QStringLiteral("0101001,0101002,0103302,0103902"));
    QCOMPARE(text(res, "leavemin"), QStringLiteral("10"));
    QCOMPARE(text(res, "departmentname"), QStringLiteral("销售部"));
    QCOMPARE(text(res, "printwayname"), QStringLiteral("打印预览"));
    res = login(2, 2, QString(), QStringLiteral("1"));  // change of account set, empty password
    QCOMPARE(text(res, "myresult"), QStringLiteral("0"));
    QCOMPARE(text(res, "printwayid"), QStringLiteral("0"));
    // The name may be empty in this account set, which text() could not tell from a missing
    // member.
    QVERIFY(res.contains(QLatin1String("printwayname")));
    QCOMPARE(text(login(1, 1, QStringLiteral("123"), 2), "rightname"), QStringLiteral("管理员权限"));
    // Sessions are kept in database 0, not in the account sets. Several logins have succeeded by
    // now, two of them in different account sets, yet one client leaves a single active session.
    QCOMPARE(ts->scalar(0, QStringLiteral("SELECT COUNT(*) FROM xt_session WHERE activeflag=1")).toInt(), 1);
    // Status -1 is the logout and works without a password. It must leave no session active.
    login(1, 1, QString(), QStringLiteral("-1"));
    QCOMPARE(ts->scalar(0, QStringLiteral("SELECT COUNT(*) FROM xt_session WHERE activeflag=1")).toInt(), 0);
    // the password is never stored in clear
    QVERIFY(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_staff WHERE loginpwd='456'")).toInt() == 0);

    // password changes: own change needs the old password; only administrators reset others
    auto pwd = [&](int editflag, int actor, int whose, const QString &oldPwd, const QString &newPwd) {
        // actor is the one who makes the change and whose the one whose password is changed.
        // editflag 2 is a person's own change and 1 a reset; empty text as the result means
        // success.
        return text(resultOf(post(base + QStringLiteral("XT_LoginPWD/"),
                                  body({{"editflag", editflag}, {"oldpwd", oldPwd}, {"newpwd", newPwd}, {"oldopid", actor},
                                        {"newopid", whose}, {"op", "x"}}))
                                 .body),
                    "msg");
    };
    QVERIFY(!pwd(2, 2, 2, QStringLiteral("bad"), QStringLiteral("n1")).isEmpty());
    QCOMPARE(pwd(2, 2, 2, QStringLiteral("456"), QStringLiteral("n1")), QString());
    QCOMPARE(text(login(1, 2, QStringLiteral("n1"), 1), "myresult"), QStringLiteral("0"));
    // Employee 2 is no administrator and may not reset another's password. The same call by
    // employee 1 succeeds below, and logging in with an empty password then proves the reset.
    QVERIFY(!pwd(1, 2, 1, QString(), QString()).isEmpty());
    QCOMPARE(pwd(1, 1, 2, QString(), QString()), QString());
    QCOMPARE(text(login(1, 2, QString(), 1), "myresult"), QStringLiteral("0"));

    res = resultOf(post(base + QStringLiteral("XT_GetUserInfo/"), "{\"loginflag\":\"0\"}").body);
    QCOMPARE(res.keys().size(), 6);
    QCOMPARE(text(res, "reg_name"), QStringLiteral("演示贸易有限公司"));
}

// Besides the protocol commands the server answers a few plain web pages. Their content comes from
// settings, which are written before the pages are asked for.
void TestTestServer::webServices()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    QVERIFY(ts->setSetting(QStringLiteral("wanip"), QStringLiteral("203.0.113.7")));
    // An address for one account name is kept under the setting's name, a colon and the account
    // name. The request further down passes the same name as percent-encoded UTF-8.
    QVERIFY(ts->setSetting(QStringLiteral("wanip:我的账号"), QStringLiteral("198.51.100.2")));
    QCOMPARE(get(ts.webBase() + QStringLiteral("/api/getmywanip.php")).body, QByteArray("ip:203.0.113.7"));
    QCOMPARE(get(ts.webBase() + QStringLiteral("/api/getwanip.php?type=2&softid=1&version=4.1&accountname=%E6%88%91%E7%9A%84%E8%B4%A6%E5%8F%B7"))
                 .body,
             QByteArray("ip:198.51.100.2"));
    // An account name without its own setting gets an empty body, not the general address set
    // above.
    QCOMPARE(get(ts.webBase() + QStringLiteral("/api/getwanip.php?type=2&accountname=other")).body, QByteArray());
    QCOMPARE(get(ts.webBase() + QStringLiteral("/testip.html")).body, QByteArray("ip:127.0.0.1"));
    // The file is called clt.ini but holds a JSON object.
    const QJsonObject ini =
        QJsonDocument::fromJson(get(ts.webBase() + QStringLiteral("/down/upload/soft/x86/4.1/c/clt.ini")).body).object();
    QCOMPARE(ini.value(QLatin1String("version")).toString(), QStringLiteral("30"));
    // Web pages are recorded like the commands, here under the last part of the path.
    QCOMPARE(ts->requests(QStringLiteral("testip.html")).size(), 1);
}

// Uploads a print style, finds it in the list of styles and loads its file back, then reads a
// picture through the same download command with another fileflag.
void TestTestServer::printStyles()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString base = ts.baseUrl();
    // Repeated so that the base64 text spans several lines; the Chinese name adds bytes beyond
    // ASCII.
    const QByteArray fr3 = QByteArray("<?xml version=\"1.0\"?><TfrxReport Name=\"出库\"/>").repeated(20);
    QString lines = QString::fromLatin1(fr3.toBase64());
    // Breaks the text into lines of 76 as a client sends it. The step is 78 because each insertion
    // adds two characters: breaks go in at 76, 154, 232 and so on. size() is read anew each time,
    // since the text grows.
    for (int i = 76; i < lines.size(); i += 78)
        lines.insert(i, QStringLiteral("\r\n"));
    ts->setNow(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 1)));
    QJsonObject res = resultOf(post(base + QStringLiteral("PR_File/"),
                                    body({{"stylename", "出库单2"}, {"defaultname", "出库单"}, {"mydefinename", "出库单"},
                                          {"printfile", "1_ss_ckd2.fr3"}, {"flag1", "0"}, {"flag2", "3"}, {"qty", "2"},
                                          {"curno", "2"}, {"defaultstyle", "0"}, {"remark", ""}, {"filedata", lines},
                                          {"postop", "张三"}}))
                                   .body);
    QCOMPARE(text(res, "msg"), QString());
    // The server stamps the upload with its own clock, set above, and not with a time from the
    // request.
    QCOMPARE(text(res, "postdatetime"), QStringLiteral("2024-05-01 08:00:01"));
    res = resultOf(post(base + QStringLiteral("PR_Warn/"), body({})).body);
    const Payload p = decodePayload(text(res, "datacontent"));
    QCOMPARE(p.columns, (QStringList{"stylename", "DefaultName", "MydefineName", "PrintFile", "curno", "flag1", "flag2", "qty",
                                     "defaultstyle", "remark", "postop", "postaccountid", "postdatetime"}));
    QCOMPARE(p.rows.size(), 12);  // the demo's eleven and the new one
    res = resultOf(post(base + QStringLiteral("AA_GetFile/"), body({{"fileflag", "2"}, {"fileuid", "1_ss_ckd2.fr3"}})).body);
    // The decoded bytes are compared, as the line breaks of the downloaded text need not match
    // those of the upload.
    QCOMPARE(QByteArray::fromBase64(text(res, "filecontent").toLatin1()), fr3);
    // A name that leads out of the file directory yields no content, so fileuid is good for plain
    // file names alone.
    res = resultOf(post(base + QStringLiteral("AA_GetFile/"), body({{"fileflag", "2"}, {"fileuid", "../system.db"}})).body);
    QCOMPARE(text(res, "filecontent"), QString());
    QVERIFY(ts->putFile(QStringLiteral("s_a.jpg"), "JPEG"));
    res = resultOf(post(base + QStringLiteral("AA_GetFile/"), body({{"fileflag", "1"}, {"fileuid", "s_a.jpg"}})).body);
    QCOMPARE(QByteArray::fromBase64(text(res, "filecontent").toLatin1()), QByteArray("JPEG"));
}

// Runs on a QCoreApplication, so no display is needed. The class is declared in a source file,
// which is why its moc output has to be included below.
QTEST_GUILESS_MAIN(TestTestServer)
#include "tst_testserver.moc"
