// Import rows and documents whose reply is lost after the server stored them: the run says that
// they may already be imported, keeps them apart from the refused ones, and a run again sends only
// the refused ones. Against the test server, counting what it holds.
#include "requestmembers.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "output/importrun.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The fault of a lost reply by name; the server commits first.
TestServer::Fault lostReplyFault(const QString &kind, HttpClient &client)
{
    // The reply stops in the middle of its JSON, so the client gets bytes but no usable answer,
    // while committed() has the server store the data. One use only: the next request of the same
    // run must get its real answer.
    if (kind == u"cut") {
        TestServer::Fault f = TestServer::Fault::raw(R"({"result":[{"msg":"")").committed();
        f.times = 1;
        return f;
    }
    return UnknownOutcomeFault(kind, true, client, "<html><body>Internal Server Error</body></html>");
}

// The two texts follow "结果未知！行(n)". The first belongs to the run that lost the reply, the second
// to a later run that held the row back without sending it.
const QString kUnknownLine = QStringLiteral("服务器没有应答，可能已经导入，请先核对！再次导入时不会重复发送");
const QString kHeldLine = QStringLiteral("上次导入时服务器没有应答，可能已经导入，请先核对！本次没有重新发送");

}  // namespace

// Each test keeps one ImportLedger over several calls of run(): the first call loses a reply
// through a fault set on the server, the later ones must use the ledger to decide what to send.
// The checks compare three things: the reported lines, the number of requests per command, and the
// number of records in the database. The database is shared by all tests of the class, so names
// and codes must not repeat between them.
class TestImportRerun : public QObject {
    Q_OBJECT

    TestServerFixture m_server;
    QTemporaryDir m_dir;
    // Replaced before each test function and data row by init(); a fault is built with the edit
    // client of the current set.
    ImportClients m_clients;

    // The two lists differ in order and content: lines follows the sheet and includes successes,
    // notIn has the refused lines first, then the unknown ones, and no successes.
    struct Run {
        QStringList lines;   // every result line, in order
        QStringList notIn;   // what the run returns (and logs)
    };

    // Does one import with the given ledger. Passing the same ledger again makes the call a repeat
    // of the earlier run; a new ledger would know nothing of it and send everything.
    Run run(int kind, const QStringList &columns, const QVector<QStringList> &rows, ImportLedger &ledger)
    {
        WorkbookSheet sheet;
        sheet.columns = columns;
        sheet.rows = rows;
        ImportSettings settings = CurrentImportSettings();
        // A fixed day keeps the run independent of the clock.
        settings.today = QDate(2024, 3, 1);
        Run out;
        ImportSink sink;
        sink.result = [&](const ImportResult &r) { out.lines << r.line(); };
        out.notIn = RunImport(kind, PreselectMapping(kind, columns), sheet, m_clients, settings, sink, &ledger);
        return out;
    }

    // Reads a single COUNT(*) value. Being a plain call, it can be polled by QTRY_COMPARE while a
    // delayed store is still pending.
    int count(const QString &sql) { return m_server->scalar(1, sql).toInt(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.ok());
        QVERIFY(m_dir.isValid());
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        Session().ExeDir = m_dir.path();
        Session().PointPrice = 2;
        Session().PointAmt = 2;
        Session().TaxRate = 0;
        Session().AmtMinus = false;
        // The documents below name product R1, which must exist before any of them is imported.
        QVERIFY(m_server->exec(1, QStringLiteral("INSERT INTO aa_goods (tablecode, name, z_unitid, f_unit1rate, f_unit2rate, "
                                                 "costprice) VALUES ('R1', '垫圈', 1, 1, 1, 0)")));
    }

    // Faults left over from one data row would hit the next one, and new clients keep any state of
    // the old ones out of it.
    void init()
    {
        m_server->clearRequests();
        m_server->clearFaults();
        m_clients = {std::make_shared<HttpClient>(), std::make_shared<HttpClient>(), std::make_shared<HttpClient>()};
    }

    // A row or document whose reply is lost: unknown, logged apart from the refused one, and not
    // sent by the run again, which sends the refused one only.
    void lostReply_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fault");
        // Five ways to lose a reply times four kinds of import give 20 data rows.
        const QStringList faults{QStringLiteral("raw"), QStringLiteral("cut"), QStringLiteral("drop"),
                                 QStringLiteral("http500"), QStringLiteral("timeout")};
        const QList<QPair<int, const char *>> kinds{
            {kImportGoods1, "product"}, {kImportCustomers, "customer"}, {kImportStockIn1, "stock-in"},
            {kImportStockOut1, "stock-out"}};
        for (const auto &k : kinds)
            for (const QString &f : faults)
                QTest::addRow("%s, %s", k.second, qPrintable(f)) << k.first << f;
    }

    void lostReply()
    {
        QFETCH(int, kind);
        QFETCH(QString, fault);
        // The counter goes on across data rows because they share one database. The first row uses
        // U1 and V1, the next U2 and V2, so the count of the lost record can be compared with
        // exactly 1.
        static int serial = 0;
        const QString tag = QString::number(++serial);
        const bool document = IsDocumentImport(kind);
        // Records are sent row by row with one command, documents are saved whole with another;
        // the fault and the request counts must use the right one.
        const QString command = document ? QStringLiteral("AA_EditBill/") : QStringLiteral("AA_InputData/");
        QStringList columns;
        QVector<QStringList> rows;
        QString held;  // what the server holds of the lost one
        QString refusal;
        // The first row is valid and loses its reply; the second has an empty name, which the
        // server refuses. So both outcomes occur in one run.
        if (kind == kImportGoods1) {
            columns = QStringList{QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("*基本单位")};
            rows = {{QStringLiteral("U") + tag, QStringLiteral("丢失"), QStringLiteral("个")},
                    {QStringLiteral("V") + tag, QString(), QStringLiteral("个")}};
            held = QStringLiteral("SELECT COUNT(*) FROM aa_goods WHERE tablecode='U%1'").arg(tag);
            refusal = QStringLiteral("导入失败！行(3)名称为空");
        } else if (kind == kImportCustomers) {
            columns = QStringList{QStringLiteral("*客户编号"), QStringLiteral("*客户名称")};
            rows = {{QStringLiteral("K") + tag, QStringLiteral("丢失客户")}, {QString(), QStringLiteral("无编号")}};
            held = QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE tablecode='K%1'").arg(tag);
            refusal = QStringLiteral("导入失败！行(3)编号为空");
        } else {
            // A line count of 1 makes each row a document of its own. The second has no warehouse
            // and is refused before any save request is made.
            const bool in = IsStockInImport(kind);
            columns = QStringList{QStringLiteral("明细行数"), in ? QStringLiteral("厂商名称") : QStringLiteral("客户名称"),
                                  in ? QStringLiteral("入库仓库") : QStringLiteral("出库仓库"), QStringLiteral("产品编号"),
                                  QStringLiteral("数量"), QStringLiteral("单价")};
            // The company name carries the tag, so counting sales by kh_name finds the documents
            // of this data row alone.
            const QString company = QStringLiteral("重试") + tag;
            rows = {{QStringLiteral("1"), company, QStringLiteral("主仓库"), QStringLiteral("R1"), QStringLiteral("2"),
                     QStringLiteral("5")},
                    {QStringLiteral("1"), company, QString(), QStringLiteral("R1"), QStringLiteral("1"), QStringLiteral("1")}};
            held = QStringLiteral("SELECT COUNT(*) FROM ss_sale WHERE kh_name='%1'").arg(company);
            refusal = in ? QStringLiteral("导入失败！行(2)入库仓库为空！") : QStringLiteral("导入失败！行(2)出库仓库为空！");
        }
        // Documents are numbered by data row from 1, records by sheet row with the heading as row
        // 1. The lost one is therefore 行(1) or 行(2), the refused one 行(2) or 行(3).
        const int first = document ? 1 : 2;
        ImportLedger ledger;
        // Set just before the run, so the first request of the command, that of the valid row,
        // meets the fault.
        m_server->setFault(command, lostReplyFault(fault, *m_clients.edit));
        const Run once = run(kind, columns, rows, ledger);
        const QString unknown = QStringLiteral("结果未知！行(%1)").arg(first) + kUnknownLine;
        QCOMPARE(once.lines, (QStringList{unknown, refusal}));
        // The same two lines as above in the other order: the refused one comes first although its
        // row is the later one.
        QCOMPARE(once.notIn, (QStringList{refusal, unknown}));
        // A record without a name does reach the server, hence two requests; a document without a
        // warehouse does not, hence one.
        QCOMPARE(m_server->requests(command).size(), document ? 1 : 2);
        // the server stored it (a late reply: once its delay is over)
        QTRY_COMPARE_WITH_TIMEOUT(count(held), 1, 5000);

        // Counts from here on belong to the second run only.
        m_server->clearRequests();
        const Run again = run(kind, columns, rows, ledger);
        QCOMPARE(again.lines, (QStringList{QStringLiteral("结果未知！行(%1)").arg(first) + kHeldLine, refusal}));
        // For records the refused row alone goes out again. For documents nothing does: one is
        // held back, the other fails its check before sending.
        QCOMPARE(m_server->requests(command).size(), document ? 0 : 1);
        // A held document must not look up and create its company or warehouse again either.
        QCOMPARE(m_server->requests(QStringLiteral("AA_Insert1/")).size(), 0);
        // Member 5 of the body is rowindex; 3 is the sheet row of the refused record, so the one
        // request was not for the lost row 2.
        if (!document)
            QCOMPARE(std::get<2>(membersOf(m_server->lastRequest(command).body).at(5)), QStringLiteral("3"));
        // Still one record after both runs, which is the purpose of holding the row back.
        QCOMPARE(count(held), 1);
    }

    // The sheet read again with a row put in front and the refused row mended: the lost row is
    // still known and held back at its new place; the new and the mended row are sent, once each.
    void sheetReadAgain()
    {
        // The captions lack the star of the field names, yet are mapped; the bodies checked below
        // carry the starred names.
        const QStringList columns{QStringLiteral("产品编号"), QStringLiteral("产品名称"), QStringLiteral("基本单位")};
        ImportLedger ledger;
        m_server->setFault(QStringLiteral("AA_InputData/"), lostReplyFault(QStringLiteral("drop"), *m_clients.edit));
        const Run once = run(kImportGoods1, columns, {{"M1", "丢失的", "个"}, {"M2", "", "个"}}, ledger);
        QCOMPARE(once.lines, (QStringList{QStringLiteral("结果未知！行(2)") + kUnknownLine,
                                          QStringLiteral("导入失败！行(3)名称为空")}));

        m_server->clearRequests();
        // M1 moves from row 2 to row 3, so it has to be recognised by its content and not by its
        // position. M2 has a name now, which makes it a different row and lets it be sent.
        const Run again = run(kImportGoods1, columns, {{"M0", "新的", "个"}, {"M1", "丢失的", "个"}, {"M2", "补上的", "个"}}, ledger);
        QCOMPARE(again.lines, (QStringList{QStringLiteral("导入成功！行(2)"), QStringLiteral("结果未知！行(3)") + kHeldLine,
                                           QStringLiteral("导入成功！行(4)")}));
        QCOMPARE(again.notIn, QStringList{QStringLiteral("结果未知！行(3)") + kHeldLine});
        const auto sent = m_server->requests(QStringLiteral("AA_InputData/"));
        QCOMPARE(sent.size(), 2);
        // Builds the expected request for one row. Order and type of the members are compared as
        // well, and only row number, code and name vary between the two requests.
        const auto body = [](int row, const char *code, const char *name) {
            return Members{{QStringLiteral("loginflag"), 't', QStringLiteral("0")},
                           {QStringLiteral("accountid"), 'n', QStringLiteral("1")},
                           {QStringLiteral("opid"), 'n', QStringLiteral("1")},
                           {QStringLiteral("inflag"), 'n', QStringLiteral("0")},
                           {QStringLiteral("fldcnt"), 'n', QStringLiteral("3")},
                           {QStringLiteral("rowindex"), 'n', QString::number(row)},
                           {QStringLiteral("inputfld"), 'a', QStringLiteral("*产品编号|*产品名称|*基本单位")},
                           {QStringLiteral("inputdata"), 'a', QString::fromUtf8(code) + u'|' + QString::fromUtf8(name) + QStringLiteral("|个")}};
        };
        QCOMPARE(membersOf(sent[0].body), body(2, "M0", "新的"));
        // The second request is for row 4: the held row 3 leaves a gap in the numbers, it does not
        // shift them.
        QCOMPARE(membersOf(sent[1].body), body(4, "M2", "补上的"));
        // The third record is M1, stored by the first run although its reply was lost.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM aa_goods WHERE tablecode IN ('M0','M1','M2')")), 3);

        // a third run sends nothing: every row is in or held back
        m_server->clearRequests();
        // M0 and M2 were confirmed in the second run and are now reported as imported earlier; M1
        // stays unknown, because nothing has confirmed it since.
        const Run third = run(kImportGoods1, columns, {{"M0", "新的", "个"}, {"M1", "丢失的", "个"}, {"M2", "补上的", "个"}}, ledger);
        QCOMPARE(third.lines, (QStringList{QStringLiteral("导入成功！行(2)上次已经导入，本次没有重新发送"),
                                           QStringLiteral("结果未知！行(3)") + kHeldLine,
                                           QStringLiteral("导入成功！行(4)上次已经导入，本次没有重新发送")}));
        QCOMPARE(m_server->requests(QStringLiteral("AA_InputData/")).size(), 0);
    }

    // A new company or warehouse whose insert reply is lost is looked up again: the document names
    // the one the server stored, and nothing is stored twice.
    void lostInsert_data()
    {
        // The table name does two jobs: it selects the insert that is hit by the fault and makes
        // the names of the data row unique.
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("company") << QByteArray("aa_company");
        QTest::newRow("warehouse") << QByteArray("aa_store");
    }

    void lostInsert()
    {
        QFETCH(QByteArray, table);
        const QString company = QStringLiteral("新厂") + QString::fromLatin1(table);
        const QString store = QStringLiteral("新仓") + QString::fromLatin1(table);
        const QStringList columns{QStringLiteral("明细行数"), QStringLiteral("厂商名称"), QStringLiteral("入库仓库"),
                                  QStringLiteral("产品编号"), QStringLiteral("数量")};
        // Company and warehouse are both created with the same command, so the fault waits for the
        // body that names the chosen table.
        m_server->setFault(QStringLiteral("AA_Insert1/"),
                           lostReplyFault(QStringLiteral("drop"), *m_clients.edit).whenBodyHas(table));
        ImportLedger ledger;
        const Run once = run(kImportStockIn1, columns, {{"1", company, store, "R1", "3"}}, ledger);
        // The lost insert does not show in the result: the new record is found by the second
        // lookup and the document goes in as usual.
        QCOMPARE(once.lines, QStringList{QStringLiteral("导入成功！行(1)")});
        // One insert for the company and one for the warehouse; a repeated insert would make it
        // three.
        QCOMPARE(m_server->requests(QStringLiteral("AA_Insert1/")).size(), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE name='%1'").arg(company)), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM aa_store WHERE name='%1'").arg(store)), 1);
        // The join goes over the ids in the document, so it proves that the sale points at the
        // stored records and does not merely carry their names.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ss_sale s JOIN aa_company c ON c.companyid=s.companyid "
                                      "JOIN aa_store w ON w.storeid=s.storeid WHERE c.name='%1' AND w.name='%2'")
                           .arg(company, store)),
                 1);
    }

    // Two documents with the same rows are two documents: each is known by its place among them.
    void sameDocumentTwice()
    {
        const QStringList columns{QStringLiteral("明细行数"), QStringLiteral("客户名称"), QStringLiteral("出库仓库"),
                                  QStringLiteral("产品编号"), QStringLiteral("数量")};
        // A line count of 1 again, so every copy of this row is a complete document.
        const QStringList row{"1", "双份客户", "主仓库", "R1", "1"};
        ImportLedger ledger;
        TestServer::Fault lost = lostReplyFault(QStringLiteral("http500"), *m_clients.edit);
        m_server->setFault(QStringLiteral("AA_EditBill/"), lost);
        const Run once = run(kImportStockOut1, columns, {row, row}, ledger);
        // The fault takes the first save only. Both documents are stored, as the count of 2 shows,
        // but just the second one is confirmed.
        QCOMPARE(once.lines, (QStringList{QStringLiteral("结果未知！行(1)") + kUnknownLine, QStringLiteral("导入成功！行(2)")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ss_sale WHERE kh_name='双份客户'")), 2);
        // a third copy is new; the first two are not sent again
        m_server->clearRequests();
        // Equal rows are matched by occurrence: the first copy meets the unknown entry, the second
        // the confirmed one, and the third has no entry and is sent.
        const Run again = run(kImportStockOut1, columns, {row, row, row}, ledger);
        QCOMPARE(again.lines, (QStringList{QStringLiteral("结果未知！行(1)") + kHeldLine,
                                           QStringLiteral("导入成功！行(2)上次已经导入，本次没有重新发送"),
                                           QStringLiteral("导入成功！行(3)")}));
        QCOMPARE(m_server->requests(QStringLiteral("AA_EditBill/")).size(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ss_sale WHERE kh_name='双份客户'")), 3);
    }
};

QTEST_GUILESS_MAIN(TestImportRerun)
#include "tst_importrerun.moc"
