// The demo data of the test server: discounts and the tax rate as fractions, every stored line
// as the client's line computation gives it, header totals as their lines add up, and stock that
// audits move by base quantities.
#include "testserverfixture.h"
#include "tswire.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "docrules/linecalc.h"

#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Absolute tolerance for sums and products of doubles. It absorbs binary rounding noise, while a
// difference of 0.01 in an amount still fails.
bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

// Prints 15 significant digits because the default of 6 could show two different values alike:
// 1234.56 and 1234.5601 would both appear as 1234.56.
QString mismatch(const char *field, double stored, double computed)
{
    return QStringLiteral("%1: stored %2, computed %3")
        .arg(QLatin1String(field), QString::number(stored, 'g', 15), QString::number(computed, 'g', 15));
}

}  // namespace

// All tests share one server and its demo database, so whatever a test writes is visible to the
// later ones. SQL through ts() reaches the data directly, while LoadPage and ChangeBillState go
// through the client's HTTP calls and need the login made in initTestCase.
class TestDemoData : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Incremented before use, so the first audit document is 801 and every data row gets a
    // document of its own.
    int m_docId = 800;

    // Usable only once initTestCase has created the fixture. QtTest runs initTestCase before the
    // _data functions, so these may query the server as well.
    TestServer &ts() { return m_server->server(); }

    // Reads the two settings from the database instead of repeating them here, so the expected
    // values follow the demo configuration. The remaining NumberSettings members keep their
    // defaults.
    NumberSettings demoSettings()
    {
        NumberSettings n;
        n.pointPrice = ts().scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='point_price'")).toInt();
        n.pointAmt = ts().scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='point_amt'")).toInt();
        return n;
    }

    // Adds up all stock rows of a product in one store. SUM over no rows is NULL, which ifnull
    // turns into 0, so a product without a stock row there counts as none in stock.
    double stock(int goods, int store)
    {
        return ts().scalar(1, QStringLiteral("SELECT ifnull(SUM(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2")
                                  .arg(goods)
                                  .arg(store))
            .toDouble();
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        // The address has to be set before the login and all later client calls. If any step here
        // fails, QtTest skips the remaining tests.
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    }

    // Discounts are factors (1 = none), the tax rate a fraction of the amount before tax; so are
    // the defaults of new rows.
    void moneyAsFractions()
    {
        // Compared as text to pin the stored form: 13 percent is 0.13, not 13.
        QCOMPARE(ts().scalar(1, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='taxrate'")).toString(),
                 QStringLiteral("0.13"));
        TsTable t;
        // The ordering keeps the joined string stable. KH0002=0.95 means that the customer pays 95
        // percent of the price, a discount of 5 percent.
        QVERIFY(ts().select(1, QStringLiteral("SELECT tablecode, disc FROM aa_company ORDER BY companyid"), t));
        QStringList discs;
        for (const auto &row : t.rows)
            discs << row[0].toString() + QLatin1Char('=') + QString::number(row[1].toDouble());
        QCOMPARE(discs.join(u' '), QStringLiteral("KH0001=1 KH0002=0.95 GY0001=1"));
        // Counts violations: a discount of 0 would make a line free, and one above 1 would raise
        // the price. For the tax rate below, 0 is allowed and 1 is not, which catches a percentage
        // stored as a whole number.
        QCOMPARE(ts().scalar(1, QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE disc<=0 OR disc>1")).toInt(), 0);
        QCOMPARE(ts().scalar(1, QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE taxrate<0 OR taxrate>=1")).toInt(), 0);

        // The insert leaves out disc, so the value read back is the column default. The detail
        // line below does the same for disc and taxrate.
        QVERIFY(ts().exec(1, QStringLiteral("INSERT INTO aa_company (companyid, tablecode, name) VALUES (90, 'KH0090', '默认')")));
        QCOMPARE(ts().scalar(1, QStringLiteral("SELECT disc FROM aa_company WHERE companyid=90")).toDouble(), 1.0);
        QVERIFY(ts().exec(1, QStringLiteral("INSERT INTO ss_saledetail (saledetailid, saleid, goodsid) VALUES (900, 900, 1)")));
        QCOMPARE(ts().scalar(1, QStringLiteral("SELECT disc FROM ss_saledetail WHERE saledetailid=900")).toDouble(), 1.0);
        QCOMPARE(ts().scalar(1, QStringLiteral("SELECT taxrate FROM ss_saledetail WHERE saledetailid=900")).toDouble(), 0.0);
        // The probe rows are removed again because the other tests work on the same tables.
        QVERIFY(ts().exec(1, QStringLiteral("DELETE FROM ss_saledetail WHERE saledetailid=900")));
        QVERIFY(ts().exec(1, QStringLiteral("DELETE FROM aa_company WHERE companyid=90")));
        // the session reads the tax rate as the line fill uses it
        MemTable rows;
        // Fetches the settings over HTTP as the client does, so the value passes through the
        // transfer and ApplySystemSettings before it is compared with 0.13.
        LoadPage(rows, HttpClient(), 0, QStringLiteral("xt_accountset"), QStringLiteral("*"), QStringLiteral("accountsetid asc"), 1,
                 QString());
        QVERIFY(rows.isOpen());
        QVERIFY(ApplySystemSettings(Session(), rows));
        QCOMPARE(Session().TaxRate, 0.13);
    }

    // Every stored line of the demo documents holds what the line computation makes of its
    // price, discount, quantity, unit and tax rate.
    void linesFollowLineComputation_data()
    {
        // Makes one data row per stored line, tagged with bill code and product code so that a
        // failure names the line. The lines are read from the database, so new demo documents are
        // covered without a change here.
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("rule");
        struct Source {
            const char *view, *key, *header, *headerKey;
            LineRule rule;
        };
        // Sales and transfers are computed by different rules, so each view carries its own. The
        // rule travels through the test table as an int, which needs no metatype registration, and
        // is cast back in the test.
        const Source sources[] = {{"v_ss_saledetail", "saledetailid", "ss_sale", "saleid", LineRule::Sale},
                                  {"v_ss_allotdetail", "allotdetailid", "ss_allot", "allotid", LineRule::Transfer}};
        int rows = 0;
        for (const Source &s : sources) {
            TsTable t;
            QVERIFY(ts().select(1,
                                QStringLiteral("SELECT a.%1, h.billcode, a.tablecode FROM %2 a JOIN %3 h ON h.%4=a.%4 ORDER BY a.%1")
                                    .arg(QLatin1String(s.key), QLatin1String(s.view), QLatin1String(s.header),
                                         QLatin1String(s.headerKey)),
                                t));
            for (const auto &row : t.rows) {
                QTest::addRow("%s %s", qPrintable(row[1].toString()), qPrintable(row[2].toString()))
                    << QString::fromLatin1(s.view) << QString::fromLatin1(s.key) << row[0].toLongLong() << int(s.rule);
                ++rows;
            }
        }
        // Guards against passing with nothing to check, as when a join finds no headers or the
        // demo data shrinks.
        QVERIFY(rows >= 11);
    }

    // Feeds the stored inputs of one line to ComputeLine and compares each derived column with the
    // result. Both the demo data and the line rules are pinned: changing either one alone makes it
    // fail.
    void linesFollowLineComputation()
    {
        QFETCH(QString, view);
        QFETCH(QString, key);
        QFETCH(qint64, id);
        QFETCH(int, rule);
        TsTable t;
        // The fields are read by position below: 0 to 8 are the inputs, 9 to 17 the stored
        // results. A column added in the middle shifts every index after it.
        QVERIFY(ts().select(1,
                            QStringLiteral("SELECT price, disc, qty, taxrate, unitid, by_funit1id, by_funit2id, by_funit1rate, "
                                           "by_funit2rate, newprice, z_qty, f_qty1, f_qty2, costprice, costamt, taxamt, amt, profit "
                                           "FROM %1 WHERE %2=%3")
                                .arg(view, key)
                                .arg(id),
                            t));
        // The key must match exactly one line; the check also protects the access to rows[0].
        QCOMPARE(t.rows.size(), 1);
        const auto &r = t.rows[0];
        LineInput in;
        in.price = r[0].toDouble();
        in.disc = r[1].toDouble();
        in.qty = r[2].toDouble();
        in.taxrate = r[3].toDouble();
        in.unitid = r[4].toLongLong();
        in.funit1id = r[5].toLongLong();
        in.funit2id = r[6].toLongLong();
        in.funit1rate = r[7].toDouble();
        in.funit2rate = r[8].toDouble();
        const LineResult c = ComputeLine(LineRule(rule), in, demoSettings());
        const struct {
            const char *name;
            double stored, computed;
        } checks[] = {{"newprice", r[9].toDouble(), c.newprice}, {"z_qty", r[10].toDouble(), c.zQty},
                      {"f_qty1", r[11].toDouble(), c.fQty1},     {"f_qty2", r[12].toDouble(), c.fQty2},
                      {"costprice", r[13].toDouble(), c.costprice}, {"costamt", r[14].toDouble(), c.costamt},
                      {"taxamt", r[15].toDouble(), c.taxamt},    {"amt", r[16].toDouble(), c.amt},
                      {"profit", r[17].toDouble(), c.profit}};
        // QVERIFY2 returns at the first mismatch, so the order of checks matters for the message:
        // a wrong newprice is reported before the amounts that may depend on it.
        for (const auto &k : checks)
            QVERIFY2(near(k.stored, k.computed), qPrintable(mismatch(k.name, k.stored, k.computed)));
    }

    // The header totals are the sums of the lines; the real amount is the total less the discount.
    void headerTotalsAddUp_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("id");
        // Each entry gives header table, detail table and their common key. The audit test,
        // declared last, inserts headers without totals; QtTest runs the slots in order, so the
        // rows collected here don't include those.
        const char *const kinds[][3] = {{"ss_sale", "ss_saledetail", "saleid"}, {"ss_allot", "ss_allotdetail", "allotid"}};
        for (const auto &k : kinds) {
            TsTable t;
            QVERIFY(ts().select(1, QStringLiteral("SELECT %1, billcode FROM %2 ORDER BY %1").arg(QLatin1String(k[2]), QLatin1String(k[0])),
                                t));
            for (const auto &row : t.rows)
                QTest::newRow(qPrintable(row[1].toString()))
                    << QString::fromLatin1(k[0]) << QString::fromLatin1(k[1]) << QString::fromLatin1(k[2]) << row[0].toLongLong();
        }
    }

    // Sums the lines on the server and compares them with the header. Both selects and names list
    // the five values in the same order, so one index i pairs sum, total and message.
    void headerTotalsAddUp()
    {
        QFETCH(QString, header);
        QFETCH(QString, detail);
        QFETCH(QString, key);
        QFETCH(qint64, id);
        TsTable sums, head;
        QVERIFY(ts().select(1,
                            QStringLiteral("SELECT SUM(qty), SUM(taxamt), SUM(amt), SUM(costamt), SUM(profit) FROM %1 WHERE %2=%3")
                                .arg(detail, key)
                                .arg(id),
                            sums));
        QVERIFY(ts().select(1,
                            QStringLiteral("SELECT totalqty, totaltaxamt, totalamt, totalcostamt, totalprofit FROM %1 WHERE %2=%3")
                                .arg(header, key)
                                .arg(id),
                            head));
        const char *names[] = {"totalqty", "totaltaxamt", "totalamt", "totalcostamt", "totalprofit"};
        for (int i = 0; i < 5; ++i)
            QVERIFY2(near(head.rows[0][i].toDouble(), sums.rows[0][i].toDouble()),
                     qPrintable(mismatch(names[i], head.rows[0][i].toDouble(), sums.rows[0][i].toDouble())));
        // Only sales are checked for a document discount. A total of 113 with a discount of 3 has
        // to give a factamt of 110.
        if (header == u"ss_sale") {
            TsTable f;
            QVERIFY(ts().select(1, QStringLiteral("SELECT factamt, totalamt - discamt FROM ss_sale WHERE saleid=%1").arg(id), f));
            // The difference is rounded to two decimals before comparing, as 10.1234 less 0.1 has
            // to be stored as 10.02, not 10.0234.
            QVERIFY2(near(f.rows[0][0].toDouble(), RoundToDecimals(2, f.rows[0][1].toDouble())),
                     qPrintable(mismatch("factamt", f.rows[0][0].toDouble(), f.rows[0][1].toDouble())));
        }
    }

    // An audit moves stock by the base quantity of each line, whatever unit it was entered in;
    // unaudit moves it back.
    void auditMovesBaseQuantity_data()
    {
        // The change is the quantity divided by the unit's rate, signed by bill type: 0 adds
        // stock, 1 takes it away. So 1 / 0.1 = 10 goes in, 5 / 5 = 1 goes in, and 3 / 0.5 = 6 goes
        // out as -6. The base unit has no rate and moves 3 as it is.
        QTest::addColumn<int>("billtype");
        QTest::addColumn<int>("goods");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("change");
        // product 1: 箱 0.1 per 个 (1 箱 = 10 个), 千克 5 per 个; product 3: 千克 0.5 per 个 (1 千克 = 2 个)
        QTest::newRow("stock-in of 1 箱 of 10 个") << 0 << 1 << 2 << 1.0 << 10.0;
        QTest::newRow("stock-in of 5 千克, 5 per 个") << 0 << 1 << 3 << 5.0 << 1.0;
        QTest::newRow("stock-out of 1 箱 of 10 个") << 1 << 1 << 2 << 1.0 << -10.0;
        QTest::newRow("stock-out of 3 千克 of 2 个") << 1 << 3 << 3 << 3.0 << -6.0;
        QTest::newRow("stock-out in the base unit") << 1 << 3 << 1 << 3.0 << -3.0;
    }

    // Enters a one-line document as the client would store it, then audits and unaudits it over
    // HTTP and watches the stock of store 1.
    void auditMovesBaseQuantity()
    {
        QFETCH(int, billtype);
        QFETCH(int, goods);
        QFETCH(int, unit);
        QFETCH(double, qty);
        QFETCH(double, change);
        TsTable g;
        // Units and rates come from the product itself, so a change to the demo product shows up
        // as a wrong base quantity below instead of going unnoticed.
        QVERIFY(ts().select(1, QStringLiteral("SELECT f_unit1id, f_unit2id, f_unit1rate, f_unit2rate, price FROM aa_goods WHERE goodsid=%1")
                                   .arg(goods),
                            g));
        LineInput in;
        in.price = g.rows[0][4].toDouble();
        in.disc = 1;
        in.qty = qty;
        in.unitid = unit;
        in.funit1id = g.rows[0][0].toLongLong();
        in.funit2id = g.rows[0][1].toLongLong();
        in.funit1rate = g.rows[0][2].toDouble();
        in.funit2rate = g.rows[0][3].toDouble();
        const LineResult c = ComputeLine(LineRule::Sale, in, demoSettings());
        // Checks the conversion before the server is involved, so a wrong rate is not mistaken for
        // a wrong stock movement. The quantity is positive for both bill types; only the audit
        // gives it a direction.
        QVERIFY(near(c.zQty, std::fabs(change)));
        const int id = ++m_docId;
        // The marker %1 occurs twice and is filled twice by one arg, so document 801 gets the bill
        // code T801.
        QVERIFY(ts().exec(1, QStringLiteral("INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, companyid, storeid) "
                                            "VALUES (%1, '2024-02-01', 'T%1', %2, 0, %3, 1)")
                                 .arg(id)
                                 .arg(billtype)
                                 .arg(billtype == 0 ? 3 : 1)));
        // QString::arg reads %10 as marker ten, not as %1 followed by a zero, so the ten values go
        // in by order. z_qty holds the converted quantity, while qty keeps what was entered.
        QVERIFY(ts().exec(1, QStringLiteral("INSERT INTO ss_saledetail (saleid, goodsid, unitid, qty, z_qty, f_qty1, f_qty2, price, "
                                            "disc, newprice, amt) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, 1, %9, %10)")
                                 .arg(id)
                                 .arg(goods)
                                 .arg(unit)
                                 .arg(qty)
                                 .arg(c.zQty)
                                 .arg(c.fQty1)
                                 .arg(c.fQty2)
                                 .arg(in.price)
                                 .arg(c.newprice)
                                 .arg(c.amt)));
        // Taken right before the audit, because demo data and earlier rows have already set a
        // level; only the difference is tested.
        const double before = stock(goods, 1);
        const HttpClient http;
        // An empty string means success; otherwise the returned text appears in the failure
        // message. The third argument is the same bill type that the header was stored with.
        QCOMPARE(ChangeBillState(http, 0, 0, billtype, id), QString());
        QVERIFY2(near(stock(goods, 1), before + change), qPrintable(QString::number(stock(goods, 1))));
        // Undoing the audit must restore the exact starting level, so a movement that is reversed
        // by the entered quantity (1 instead of 10) would be caught here.
        QCOMPARE(ChangeBillState(http, 0, 1, billtype, id), QString());
        QVERIFY(near(stock(goods, 1), before));
        // Runs only once the audit is undone and the stock is back at its starting level; here
        // only the success of the call is checked.
        QCOMPARE(ChangeBillState(http, 0, 4, billtype, id), QString());
    }
};

QTEST_MAIN(TestDemoData)
#include "tst_demodata.moc"
