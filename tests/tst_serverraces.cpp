// The protocol test server under clients at once: threads with their own HttpClient against one
// server on 127.0.0.1, started together; what the server stores must match what it acknowledged.
#include "testserverfixture.h"

#include "platform/httpclient.h"
#include "tswire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace {

QByteArray body(std::initializer_list<std::pair<const char *, QJsonValue>> members)
{
    return AdminCommandBody(members);
}

// AA_Insert1/ of a unit named name, unique by its name.
QByteArray unitInsert(const QString &name, const QString &namecode)
{
    // The names are put between quotes as they stand, so callers must pass text without an
    // apostrophe. The refusal that duplicateInsertsAtOnce counts begins with the word given as
    // repeat.
    return body({{"tbname", "aa_unit"},
                 {"fldname", "name,namecode,defaultflag,useflag"},
                 {"fldcontent", QStringLiteral("'%1','%2',0,0").arg(name, namecode)},
                 {"condition", QStringLiteral("name='%1'").arg(name)},
                 {"repeat", "单位"},
                 {"tbid", "unitid"},
                 {"billflag", 0},
                 {"billid", 0},
                 {"referbillid", 0}});
}

// The reply of one request: whether it came, and its result object.
struct Answer {
    // True after an HTTP 200 whose body is a non-empty JSON object; it keeps a lost reply apart
    // from a refusal, since both leave acknowledged() false.
    bool arrived = false;
    QJsonObject result;
    // Gives the empty text for a missing msg as well as for an empty one, so on its own it does
    // not prove success.
    QString msg() const { return result.value(QLatin1String("msg")).toString(); }
    // Success is a msg that is present and empty. The contains() test keeps a reply without that
    // member from counting as one.
    bool acknowledged() const { return arrived && result.contains(QLatin1String("msg")) && msg().isEmpty(); }
};

// Reduces an HTTP result to an Answer. A transport failure, another status or a body that is no
// JSON object gives the default Answer, with arrived false.
Answer answerOf(const HttpClient::Result &r)
{
    Answer a;
    if (!r.ok || r.status != 200)
        return a;
    const QJsonObject root = QJsonDocument::fromJson(r.body).object();
    if (root.isEmpty())
        return a;
    a.arrived = true;
    // Takes the first member of the root whatever its name, and the first element of its array.
    // With an empty array at(0) is undefined and result stays empty: the reply has arrived, but
    // counts neither as acknowledged nor, having no msg, as refused.
    a.result = root.begin().value().toArray().at(0).toObject();
    return a;
}

// threads clients, each sending its requests (made by request(thread, i)) one after the other on
// its own connection, pauseMs apart; all start at one moment. Answers by thread, then request.
QList<QList<Answer>> runTogether(const QString &url, int threads, int perThread,
                                 const std::function<QByteArray(int, int)> &request, int responseTimeoutMs = 20000,
                                 int pauseMs = 0)
{
    // The outer list has its full size before a thread starts, so no write moves it. The inner
    // lists begin as implicitly shared copies; a thread's first write detaches its own, and since
    // Qt counts references atomically, threads writing to different inner lists do not disturb
    // each other.
    QList<QList<Answer>> answers(threads, QList<Answer>(perThread));
    // Counts one arrival per thread. The last to arrive releases the rest, so threads created
    // early do not get ahead of those created late.
    std::latch start(threads);
    std::vector<std::thread> pool;
    // t is captured by value because the loop changes it. The other names are captured by
    // reference, which holds because the threads are joined before this function returns.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            HttpClient client;
            client.responseTimeoutMs = responseTimeoutMs;
            // Bodies are built before the latch, so the time spent on them does not spread out the
            // start. request runs in several threads at once here and must therefore only read
            // what it shares.
            std::vector<QByteArray> bodies;
            for (int i = 0; i < perThread; ++i)
                bodies.push_back(request(t, i));
            start.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) {
                // The pause falls between requests, not before the first, which would blur the
                // common start.
                if (i > 0 && pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                answers[t][i] = answerOf(client.post(url, bodies[size_t(i)]));
            }
        });
    for (auto &th : pool)
        th.join();
    return answers;
}

// Counts successes over all threads and requests. Refusals and lost replies both add nothing, so
// tests that must tell these apart count refusals themselves.
int acknowledged(const QList<QList<Answer>> &answers)
{
    int n = 0;
    for (const auto &list : answers)
        for (const Answer &a : list)
            n += a.acknowledged() ? 1 : 0;
    return n;
}

}  // namespace

// Each test starts a TestServerFixture of its own, and so does each data row, so document number
// 100 and the unit names can be reused without meeting rows left by another run.
class TestServerRaces : public QObject {
    Q_OBJECT

private slots:
    void stateChangesAtOnce_data();
    void stateChangesAtOnce();
    void duplicateInsertsAtOnce();
    void numberingAtOnce_data();
    void numberingAtOnce();
    void connectionCapRunsOnlyWhatItAnswers();
};

void TestServerRaces::stateChangesAtOnce_data()
{
    QTest::addColumn<int>("billflag");   // of the request
    QTest::addColumn<int>("proflag");
    QTest::addColumn<int>("stateBefore");  // the document's state when the requests start
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<double>("stock");     // of product 2 in store 1 afterwards (50 before any document)
    QTest::addColumn<QString>("log");      // the system log of the document afterwards
    // stock-in 100: 5 x product 2 into store 1; stock-taking 100: product 2 counted 60 in store 1
    QTest::newRow("audit stock-in") << 0 << 0 << 0 << 1 << 55.0 << "审核";
    // The preparation audits first, taking the stock from 50 to 55; undoing that brings it back to
    // 50. The preparing audit is logged too, hence two entries.
    QTest::newRow("unaudit stock-in") << 0 << 1 << 1 << 0 << 50.0 << "审核,反审核";
    // Void and unvoid send a negative billflag: -100 for kind 0 and -106 for kind 6. Both give the
    // kind back as abs(billflag) % 100.
    QTest::newRow("void audited stock-in") << -100 << 2 << 1 << 2 << 50.0 << "审核,作废";
    QTest::newRow("unvoid stock-in") << -100 << 3 << 2 << 0 << 50.0 << "作废,反作废";
    // A stateAfter of -1 stands for a header row that no longer exists.
    QTest::newRow("delete stock-in") << 0 << 4 << 0 << -1 << 50.0 << "删除";
    // Auditing a count puts the stock at the counted 60, a move of +10 from 50, where the stock-in
    // adds its quantity of 5.
    QTest::newRow("audit stock-taking") << 6 << 0 << 0 << 1 << 60.0 << "审核";
    QTest::newRow("unaudit stock-taking") << 6 << 1 << 1 << 0 << 50.0 << "审核,反审核";
    QTest::newRow("void audited stock-taking") << -106 << 2 << 1 << 2 << 50.0 << "审核,作废";
}

// Eight clients change one document's state at once: one is acknowledged, every other is refused,
// the stock moves once and the log holds one row.
void TestServerRaces::stateChangesAtOnce()
{
    QFETCH(int, billflag);
    QFETCH(int, proflag);
    QFETCH(int, stateBefore);
    QFETCH(int, stateAfter);
    QFETCH(double, stock);
    QFETCH(QString, log);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const bool taking = std::abs(billflag) % 100 == 6;
    const QString header = taking ? QStringLiteral("ss_bal") : QStringLiteral("ss_sale");
    const QString key = taking ? QStringLiteral("balid") : QStringLiteral("saleid");
    const int logflag = taking ? 9 : 2;
    if (taking) {
        // The count is written unaudited with figures that agree with the stock: 60 counted, 50 on
        // the books, 10 over.
        QVERIFY(ts->exec(1, QStringLiteral("INSERT INTO ss_bal (balid, billdate, billcode, op_name, billtype, billstate, pdstoreid) "
                                           "VALUES (100, '2024-02-01', 'PD-RACE', '系统管理员', 0, 0, 1)")));
        QVERIFY(ts->exec(1, QStringLiteral("INSERT INTO ss_baldetail (balid, goodsid, tablecode, name, unitid, qty, acc_qty, pl_qty, z_qty) "
                                           "VALUES (100, 2, 'P0002', '键盘', 1, 60, 50, 10, 60)")));
    } else {
        QVERIFY(ts->exec(1, QStringLiteral("INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, storeid) "
                                           "VALUES (100, '2024-02-01', 'RK-RACE', '系统管理员', 0, 0, 3, 1)")));
        QVERIFY(ts->exec(1, QStringLiteral("INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, unitid, qty, z_qty, amt) "
                                           "VALUES (100, 2, 'P0002', '键盘', 1, 5, 5, 150)")));
    }
    // Proves that inserting the document alone moved no stock, so a later difference comes from
    // the state changes.
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT stock FROM aa_partstore WHERE goodsid=2 AND storeid=1")).toDouble(), 50.0);
    const QString url = ts.baseUrl() + QStringLiteral("AA_YesNoDelBill/");
    // The preparing changes go one by one through this client, each answered before the next, so
    // the race starts from a settled state.
    HttpClient one;
    auto change = [&](int flag, int pro) {
        return answerOf(one.post(url, body({{"modalflag", 0}, {"proflag", pro}, {"billflag", flag}, {"tbid", 100}}))).msg();
    };
    const int kind = std::abs(billflag) % 100;
    // State 1 takes an audit, state 2 an audit and then a void, so both steps run when stateBefore
    // is 2. For a stock-taking the void would be sent as -100 - 6 = -106.
    if (stateBefore >= 1)
        QCOMPARE(change(kind, 0), QString());
    if (stateBefore == 2)
        QCOMPARE(change(-100 - kind, 2), QString());
    if (stateBefore == 2 && proflag == 3)  // the log of the audit is not part of the row's story
        QVERIFY(ts->exec(1, QStringLiteral("DELETE FROM xt_log WHERE billid=100 AND opcontent='审核'")));

    const int clients = 8;
    const auto answers = runTogether(url, clients, 1, [&](int, int) {
        return body({{"modalflag", 0}, {"proflag", proflag}, {"billflag", billflag}, {"tbid", 100}});
    });
    // Counts only replies that arrived with a text. One acknowledged and seven refused add up to
    // the eight clients, so a lost reply fails the test instead of passing as a refusal.
    int refused = 0;
    for (const auto &list : answers)
        refused += list[0].arrived && !list[0].msg().isEmpty() ? 1 : 0;
    QCOMPARE(acknowledged(answers), 1);
    QCOMPARE(refused, clients - 1);
    const QVariant state = ts->scalar(1, QStringLiteral("SELECT billstate FROM %1 WHERE %2=100").arg(header, key));
    // A deleted header yields no value, which is turned into the -1 of the data row.
    QCOMPARE(state.isValid() ? state.toInt() : -1, stateAfter);
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT stock FROM aa_partstore WHERE goodsid=2 AND storeid=1")).toDouble(), stock);
    // An audited count leaves exactly one move row. Two would mean that two clients both got
    // through, and after an unaudit or a void none may remain.
    if (taking)
        QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM ss_balmove WHERE balid=100")).toInt(), stateAfter == 1 ? 1 : 0);
    // The inner query sorts by logid so that the joined text follows the order of events.
    // Filtering by logflag keeps to the log rows of this document type.
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT group_concat(opcontent) FROM (SELECT opcontent FROM xt_log WHERE billid=100 "
                                          "AND logflag=%1 ORDER BY logid)")
                               .arg(logflag))
                 .toString(),
             log);
}

// Sixteen clients insert a unit of one name at once, in several rounds: one row each round.
void TestServerRaces::duplicateInsertsAtOnce()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    const QString url = ts.baseUrl() + QStringLiteral("AA_Insert1/");
    const int clients = 16, rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        // A new name per round makes each round a fresh race on the same server; with a fixed
        // name, all clients after the first round would simply be refused.
        const QString name = QStringLiteral("并发%1").arg(round);
        const auto answers = runTogether(url, clients, 1, [&](int, int) {
            return unitInsert(name, QStringLiteral("BF"));
        });
        QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_unit WHERE name='%1'").arg(name)).toInt(), 1);
        QCOMPARE(acknowledged(answers), 1);
        int refused = 0;
        // Compares the whole text, so a refusal for another reason, such as a busy database, is
        // not taken for the duplicate check.
        for (const auto &list : answers)
            refused += list[0].msg() == u"单位已存在，请重新输入！" ? 1 : 0;
        QCOMPARE(refused, clients - 1);
    }
}

void TestServerRaces::numberingAtOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("customers") << "AA_Insert1/" << "aa_company" << "KH";
    QTest::newRow("products") << "AA_EditMulit/" << "aa_goods" << "P";
}

// Clients number new records at once: every record stored gets a code of its own.
void TestServerRaces::numberingAtOnce()
{
    QFETCH(QString, command);
    QFETCH(QString, table);
    QFETCH(QString, prefix);
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // The table may already hold rows, so the later count is compared with this one plus the 16 *
    // 5 = 80 new records.
    const int before = ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    const int clients = 16, each = 5;
    const auto answers = runTogether(ts.baseUrl() + command, clients, each, [&](int t, int i) {
        // The name already carries its SQL quotes and can be joined straight into fldcontent.
        const QString name = QStringLiteral("'编号%1-%2'").arg(t).arg(i);
        // In both commands fldname ends with tablecode while fldcontent stops one value short:
        // here five names and four values. The code is left for the server to supply, and the
        // checks below look at what it stored.
        if (command == u"AA_Insert1/")
            return body({{"tbname", "aa_company"},
                         {"fldname", "name,namecode,c_flag,p_flag,tablecode"},
                         {"fldcontent", name + QStringLiteral(",'BH',1,0")},
                         {"condition", "tablecode=''"},
                         {"repeat", "客户编号"},
                         {"tbid", "companyid"},
                         {"billflag", 1},
                         {"billid", 2},
                         {"referbillid", 0}});
        // The body is parsed back into an object so that the numbered detail members can be added
        // in a loop.
        QJsonObject o = QJsonDocument::fromJson(body({{"updateflag", "1"},
                                                      {"tbcnt", 3},
                                                      {"tbname", "aa_goods"},
                                                      {"fldname", "name,z_unitid,useflag,tablecode"},
                                                      {"fldcontent", name + QStringLiteral(",1,0")},
                                                      {"condition", "tablecode=''"},
                                                      {"repeat", "产品编号"},
                                                      {"tbid", "goodsid"},
                                                      {"checkid", "tablecode=''"},
                                                      {"checkfld", ""},
                                                      {"m_tbid", 0},
                                                      {"billflag", 1},
                                                      {"billid", "1"},
                                                      {"referbillid", "0"}}))
                            .object();
        // Three detail tables, matching tbcnt and the loop bound; aa_goodsprice appears twice on
        // purpose of the request's layout, as details 0 and 1. Their counts stay 0, so no detail
        // rows are sent.
        const char *details[] = {"aa_goodsprice", "aa_goodsprice", "aa_partstore"};
        const char *keys[] = {"goodspriceid", "goodspriceid", "partstoreid"};
        for (int n = 0; n < 3; ++n) {
            const QString no = QString::number(n);
            o.insert(QStringLiteral("detailtbname") + no, QLatin1String(details[n]));
            o.insert(QStringLiteral("detailtbid") + no, QLatin1String(keys[n]));
            o.insert(QStringLiteral("insertcnt") + no, 0);
            o.insert(QStringLiteral("editcnt") + no, 0);
            o.insert(QStringLiteral("delcnt") + no, 0);
        }
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    });
    QCOMPARE(acknowledged(answers), clients * each);
    QCOMPARE(ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), before + clients * each);
    TsTable codes;
    // arg() replaces only a percent sign followed by a digit, so the LIKE wildcard after 编号
    // survives. The pattern picks out the rows this test made.
    QVERIFY(ts->select(1, QStringLiteral("SELECT tablecode FROM %1 WHERE name LIKE '编号%'").arg(table), codes));
    QSet<QString> distinct;
    for (const auto &row : codes.rows) {
        QVERIFY2(row[0].toString().startsWith(prefix), qPrintable(row[0].toString()));
        distinct.insert(row[0].toString());
    }
    // A set drops repeats, so two records sharing a code would leave fewer than 80 entries.
    QCOMPARE(distinct.size(), clients * each);
}

// At its connection cap the server closes idle connections for new ones: a request it has read
// is answered, and a write it stores is one it acknowledged.
void TestServerRaces::connectionCapRunsOnlyWhatItAnswers()
{
    TestServerFixture ts;
    QVERIFY(ts.ok());
    // The new limits are set while the server is stopped, and the base URL is asked for only after
    // it has started again.
    ts->stop();
    HttpLimits limits;
    limits.maxConnections = 4;
    ts->setLimits(limits);
    QVERIFY(ts->start());
    const int clients = 24, each = 6;
    int stored = 0;
    // Whether a newcomer meets an idle moment depends on timing: on a loaded machine a round may
    // run at the cap all along, so rounds go on (with longer pauses) until connections were closed.
    for (int round = 0; round < 6 && ts->acceptedCount() <= limits.maxConnections; ++round) {
        // The pause doubles by round: 5, 10, 20, 40, 80, then 160 ms. The round number is part of
        // the unit name, so rounds do not refuse each other's inserts as duplicates.
        const auto answers = runTogether(ts.baseUrl() + QStringLiteral("AA_Insert1/"), clients, each, [&](int t, int i) {
            return unitInsert(QStringLiteral("满%1-%2-%3").arg(round).arg(t).arg(i), QStringLiteral("M"));
        }, 10000, 5 << round);  // idle moments between requests, in which newcomers take over connections
        // Counts disagreement both ways: a row stored without an acknowledgement, or an
        // acknowledgement without its row. A request that got no reply is acceptable as long as
        // nothing was stored.
        int lost = 0;
        for (int t = 0; t < clients; ++t)
            for (int i = 0; i < each; ++i) {
                const bool has = ts->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_unit WHERE name='满%1-%2-%3'")
                                                   .arg(round).arg(t).arg(i))
                                     .toInt() == 1;
                stored += has ? 1 : 0;
                if (has != answers[t][i].acknowledged())
                    ++lost;
            }
        QCOMPARE(lost, 0);
    }
    // More connections accepted than the cap of 4 shows that places were handed on. If six rounds
    // did not bring that about, the test fails, because the rule was not exercised.
    QVERIFY2(ts->acceptedCount() > limits.maxConnections, qPrintable(QString::number(ts->acceptedCount())));
    // Guards against an empty success: had nothing been stored or acknowledged, lost would be 0 as
    // well.
    QVERIFY(stored > 0);
}

QTEST_GUILESS_MAIN(TestServerRaces)
#include "tst_serverraces.moc"
