// The print service against the protocol test server: styles of the catalogue, the data sets read
// with PR_Print/, the title, the list bump, merged prints, the preview, refused and broken templates.

#include "core/Clt_DM2.h"
#include "core/errorlog.h"
#include "core/sessionsettings.h"
#include "modaldriver.h"
#include "output/printservice.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "report/reportpreview.h"
#include "localfolder.h"
#include "testserverfixture.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// The trailing slash matters because sample file names are appended to this path directly.
const QString kSamples = QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/");

// One printcfg row as initTestCase inserts it. flag2 picks the print type and must be one that
// FindPrintStyleType knows, because its result is dereferenced without a check. A defaultStyle of
// -1 marks a default style. Tests pass the 1-based row position as styleId, so rows may be added
// at the end but not moved or removed.
struct Style {
    const char *name;
    const char *file;
    int flag2, qty, curno, defaultStyle, account;
    const char *title;
};

// RecID is the row's position, from 1
const Style kStyles[] = {
    {"出库单A", "1_ss_ckd1.fr3", 3, 2, 1, 0, 1, "出库单"},        // 1
    {"出库单七", "1_ss_ckd2.fr3", 3, 7, 2, 0, 1, "出库单"},       // 2: qty 7
    {"出库标签", "1_ss_ckbq1.fr3", 4, 1, 1, 0, 1, "标签"},        // 3
    {"出库单默认", "1_ss_ckd3.fr3", 3, 0, 3, -1, 1, "出库单"},    // 4: default style, qty 0
    {"别的账套", "2_ss_ckd1.fr3", 3, 2, 1, 0, 2, "出库单"},       // 5
    {"越界", "../evil.fr3", 3, 2, 4, 0, 1, "出库单"},             // 6
    {"缺文件", "1_ss_ckd9.fr3", 3, 2, 5, 0, 1, "出库单"},         // 7
    {"坏模板", "1_ss_ckd8.fr3", 3, 2, 6, 0, 1, "出库单"},         // 8
    {"入库单", "1_ss_rkd1.fr3", 0, 2, 1, 0, 1, "入库单"},         // 9
    {"调拨单", "1_ss_dbd1.fr3", 9, 2, 1, 0, 1, "调拨单"},         // 10
    {"收款单", "1_ss_skd1.fr3", 6, 2, 1, 0, 1, "收款单"},         // 11
    {"出库单五", "1_ss_ckd5.fr3", 3, 5, 4, 0, 1, "出库单"},       // 12
    {"入库标签", "1_ss_rkbq1.fr3", 1, 1, 1, -1, 1, "标签"},       // 13
};

// Text that is not valid JSON gives an empty object, so a later value() lookup falls back to the
// default given to toInt().
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Builds the document list a print is started from, with saleid 1, 2 and 3 in rows 0, 1 and 2. Row
// 1 starts with printqty 4 and the others with 0, so a counted print of document 2 shows as 5 and
// cannot be mistaken for a value set to 1.
MemTable listTable(bool withPrintQty)
{
    MemTable t;
    // Fields are numbered in the order they are added. The tests read printqty as field 2, so it
    // has to stay the third.
    t.addField(QStringLiteral("saleid"), FieldKind::Int32);
    t.addField(QStringLiteral("billcode"), FieldKind::WideText);
    if (withPrintQty)
        t.addField(QStringLiteral("printqty"), FieldKind::Int32);
    t.open();
    for (int id : {1, 2, 3}) {
        t.append();
        t.setFieldValue(0, id);
        t.setFieldValue(1, QStringLiteral("D%1").arg(id));
        if (withPrintQty)
            t.setFieldValue(2, id == 2 ? 4 : 0);
        t.post();
    }
    return t;
}

}  // namespace

// Qt Test calls initTestCase once, init before every data row and cleanupTestCase at the end. The
// print tests start a print through run(), then compare what the server received, the last
// prepared report, the output count, the sink file and the list table. Server and local folder are
// shared by all tests, so a test either resets what it changes or compares with a value read
// beforehand.
class TestPrintService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void styleTypes();
    void openPrintStyles_data();
    void openPrintStyles();
    void templateNames_data();
    void templateNames();
    void dataSetsByCount_data();
    void dataSetsByCount();
    void title_data();
    void title();
    void bump_data();
    void bump();
    void mergedPrint();
    void eachDocument();
    void preview();
    void refusedMissingBroken_data();
    void refusedMissingBroken();
    void designMode();
    void serverDataSets_data();
    void serverDataSets();
    void emptyReply();
    void serverCountsPrints_data();
    void serverCountsPrints();

private:
    // Runs one print and waits until it is done; true when done in time.
    bool run(const std::function<void(PrintOptions)> &print);
    // init clears the recorded requests before each row, so this holds the requests of the current
    // row only, in the order they arrived.
    QList<TestServer::Request> printRequests() { return m_server->server().requests(QStringLiteral("PR_Print/")); }
    std::unique_ptr<TestServerFixture> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;
    // File that stands for the printer. Its existence after a print tells that output went to the
    // printer and not just to a preview.
    QString m_sink;
};

void TestPrintService::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    // a third stock-out document with two lines (in place of the demo's third)
    QVERIFY(m_server->server().exec(1, QStringLiteral("DELETE FROM ss_saledetail WHERE saleid >= 3")));
    // The header is deleted with its detail rows so that saleid 3 is free for the insert below.
    QVERIFY(m_server->server().exec(1, QStringLiteral("DELETE FROM ss_sale WHERE saleid >= 3")));
    // The totals agree with the two detail lines inserted next: 1 × 100 + 2 × 100 = 300 with
    // quantity 3. serverDataSets expects this 300 in the statement head.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, storeid, totalqty, totalamt) "
        "VALUES (3, '2024-01-09', 'CK20240109-0001', '张三', 1, 0, 1, 1, 3, 300)")));
    // The second line's goods name belongs to document 3 alone, which lets mergedPrint tell its
    // page from the others. Two lines also give the row count 2 that serverDataSets expects.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, price, newprice, amt) VALUES "
        "(3, 1, 'P0001', '显示器', '24寸', 1, 1, 100, 100, 100), (3, 1, 'P0009', '第三单的货', '', 1, 2, 100, 100, 200)")));
    m_dir = std::make_unique<QTemporaryDir>();
    const QString dir = m_dir->path();
    // This comes before the inserts and copies below, which need the printcfg table and the Print
    // subfolder in place. QFile::copy creates no directories.
    QVERIFY(PrepareLocalFolder(dir, QStringLiteral("Pool_Test_")));
    m_dm = std::make_unique<TClt_DM1>();
    QSqlQuery &q = m_dm->Query_Print();
    // Rows go in one by one in array order, which makes RecID equal to the position in kStyles.
    for (const Style &st : kStyles) {
        // flag1 is fixed at 0, so nine placeholders remain, and the addBindValue calls must follow
        // the column order exactly.
        QVERIFY(q.prepare(QStringLiteral("insert into printcfg (stylename, DefaultName, MydefineName, PrintFile, curno, flag1, "
                                         "flag2, qty, defaultstyle, postaccountid) values (?,?,?,?,?,0,?,?,?,?)")));
        q.addBindValue(QString::fromUtf8(st.name));
        q.addBindValue(FindPrintStyleType(st.flag2)->name);
        q.addBindValue(QString::fromUtf8(st.title));
        q.addBindValue(QString::fromUtf8(st.file));
        q.addBindValue(st.curno);
        q.addBindValue(st.flag2);
        q.addBindValue(st.qty);
        q.addBindValue(st.defaultStyle);
        q.addBindValue(st.account);
        QVERIFY(q.exec());
        const QString file = QString::fromUtf8(st.file);
        // Three rows get no copy: the name with a parent folder is rejected by
        // IsPrintTemplateName, ckd9 stays absent as the missing file, and ckd8 is written by hand
        // below.
        if (IsPrintTemplateName(file) && !file.contains(QLatin1String("ckd9")) && !file.contains(QLatin1String("ckd8")))
            QVERIFY(QFile::copy(kSamples + FindPrintStyleType(st.flag2)->sample, dir + QStringLiteral("/Print/") + file));
    }
    q.finish();
    QFile broken(dir + QStringLiteral("/Print/1_ss_ckd8.fr3"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The text stops inside a tag, so the file exists and can be read but is not well-formed XML.
    broken.write("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMemoView");
    broken.close();
    // the file the refused name would reach
    QFile evil(dir + QStringLiteral("/evil.fr3"));
    // A valid template is placed exactly where "../evil.fr3" leads from the Print folder. If the
    // name were accepted the print would succeed, so refusedMissingBroken fails on the name check
    // and not on a file that happens to be absent.
    QVERIFY(QFile::copy(kSamples + QStringLiteral("Sample_CKD.fr3"), evil.fileName()));
    m_sink = dir + QStringLiteral("/sink.pdf");
    SetPrintSink(m_sink);
}

// Puts back the session values that title and preview change, and drops the requests and the sink
// file of the previous row. Without this, request counts and the checks on the sink file would
// depend on test order.
void TestPrintService::init()
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = 1;
    s.OperatorId = 1;
    // The report title is this name followed by the style's title, for example 演示贸易有限公司 + 出库单.
    s.RegName = QStringLiteral("演示贸易有限公司");
    s.AccountName = QStringLiteral("演示账套");
    s.UseAccountName = false;
    s.PrintPreview = false;
    m_server->server().clearRequests();
    QFile::remove(m_sink);
}

void TestPrintService::cleanupTestCase()
{
    // Background work has to end first, since the objects it may still use are destroyed below.
    QVERIFY(waitForWorkers(10000));
    SetPrintSink(QString());
    // m_dm hands out queries on the local database, so it is released before the connection pools
    // are cleared.
    m_dm.reset();
    ClearLocalPools();
    m_server.reset();
}

// The callback must hand the given options on to the print call, because their done handler is
// what ends the wait. qWaitFor keeps the event loop running so that replies and dialogs are
// processed, and it also copes with done being called before print returns. Done is expected even
// when nothing is printed, as with an empty selection or a refused template.
bool TestPrintService::run(const std::function<void(PrintOptions)> &print)
{
    bool done = false;
    PrintOptions options;
    options.done = [&done] { done = true; };
    print(options);
    const bool finished = QTest::qWaitFor([&] { return done; }, 20000);
    return finished && !PrintInProgress();
}

// The position of a type in the list is the flag2 value stored in printcfg, so order is part of
// the contract: index 3 is 出库单 and index 4 its label.
void TestPrintService::styleTypes()
{
    const auto &types = PrintStyleTypes();
    QCOMPARE(types.size(), 11);
    QStringList names, samples, prefixes;
    QList<int> qty;
    for (const auto &t : types) {
        names << t.name;
        samples << t.sample;
        prefixes << t.prefix;
        qty << t.qty;
        QVERIFY2(QFile::exists(kSamples + t.sample), qPrintable(t.sample));
    }
    QCOMPARE(names.join(u','), QStringLiteral("入库单,入库标签,入库对账单,出库单,出库标签,出库对账单,收款单,付款单,拆装单,调拨单,盘点单"));
    // The sample is spelled RKQB while the prefix of the same type is ss_rkbq. Both are compared
    // as they stand, since the file is found by its exact name.
    QCOMPARE(samples.at(1), QStringLiteral("Sample_RKQB.fr3"));
    QCOMPARE(samples.at(4), QStringLiteral("Sample_CKBQ.fr3"));
    QCOMPARE(prefixes.join(u','), QStringLiteral("ss_rkd,ss_rkbq,ss_rkdzd,ss_ckd,ss_ckbq,ss_ckdzd,ss_skd,ss_fkd,ss_czd,ss_dbd,ss_pdd"));
    // Default number of data sets per type: one for the two label types, three for 拆装单, two for
    // the rest.
    QCOMPARE(qty, (QList<int>{2, 1, 2, 2, 1, 2, 2, 2, 3, 2, 2}));
    // The eleven types use 0 to 10, so 11 is the first value without a type and gives null.
    QVERIFY(!FindPrintStyleType(11));
}

void TestPrintService::openPrintStyles_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("names");
    // The expected order fits default styles first, then flag2, then curno. The default style
    // leads despite curno 3, and the label comes last despite curno 1 because its flag2 is 4. Rows
    // 6 and 12 share curno 4 and appear in RecID order. The row of account 2 is absent because the
    // session uses account 1.
    QTest::newRow("stock-out") << QString::fromUtf16(kStockOutStyles)
                               << QStringList{"出库单默认", "出库单A", "出库单七", "越界", "出库单五", "缺文件", "坏模板", "出库标签"};
    // The label has the higher flag2 but is a default style, so being default outranks the type.
    QTest::newRow("stock-in") << QString::fromUtf16(kStockInStyles) << QStringList{"入库标签", "入库单"};
    QTest::newRow("transfer") << QString::fromUtf16(kTransferStyles) << QStringList{"调拨单"};
    // The condition is SQL text and the database does the sum: 6+0 selects the 收款单 row, while 6+1
    // in the next row matches none.
    QTest::newRow("receipt") << "flag1=0 and flag2=6+0" << QStringList{"收款单"};
    QTest::newRow("payment") << "flag1=0 and flag2=6+1" << QStringList{};
    // A query that fails gives an empty list, the same result as no match.
    QTest::newRow("failing query") << "no_such_column=1" << QStringList{};
}

void TestPrintService::openPrintStyles()
{
    QFETCH(QString, condition);
    QFETCH(QStringList, names);
    QStringList got;
    for (const PrintStyleItem &r : OpenPrintStyles(condition)) {
        got << r.styleName;
        QVERIFY(r.recId > 0);
    }
    QCOMPARE(got, names);
}

// A name is accepted only as a bare file name with something before the .fr3 ending, whose case
// does not matter. Folder separators of both kinds and the drive colon are refused on every
// platform, even where the file system would allow them in a name.
void TestPrintService::templateNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "1_ss_ckd1.fr3" << true;
    QTest::newRow("upper case") << "A.FR3" << true;
    QTest::newRow("parent") << "../1.fr3" << false;
    QTest::newRow("dots") << "..fr3" << false;
    QTest::newRow("folder") << "sub/1.fr3" << false;
    QTest::newRow("windows folder") << "sub\\1.fr3" << false;
    QTest::newRow("drive") << "c:1.fr3" << false;
    QTest::newRow("absolute") << "/etc/x.fr3" << false;
    QTest::newRow("other kind") << "1_ss_ckd1.exe" << false;
    QTest::newRow("only the ending") << ".fr3" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPrintService::templateNames()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QCOMPARE(IsPrintTemplateName(name), ok);
}

// The style's qty decides how many data sets are read, held within 1 to 5: qty 0 still reads one
// and qty 7 stops at five.
void TestPrintService::dataSetsByCount_data()
{
    QTest::addColumn<int>("styleId");
    QTest::addColumn<int>("requests");
    QTest::newRow("qty 0") << 4 << 1;
    QTest::newRow("qty 1") << 3 << 1;
    QTest::newRow("qty 2") << 1 << 2;
    QTest::newRow("qty 5") << 12 << 5;
    QTest::newRow("qty 7") << 2 << 5;
}

void TestPrintService::dataSetsByCount()
{
    QFETCH(int, styleId);
    QFETCH(int, requests);
    QVERIFY(run([&](PrintOptions o) { PrintDocument({.documentId = 2, .styleId = styleId}, o); }));
    const auto reqs = printRequests();
    QCOMPARE(reqs.size(), requests);
    // The body is compared byte for byte, so key order and the empty condition count too. In the
    // request flag1 carries the print type (3, or 4 for the label) and flag2 the data set index
    // from 0, unlike printcfg, where flag2 is the type.
    for (int i = 0; i < reqs.size(); ++i)
        QCOMPARE(reqs[i].body, QStringLiteral(R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"flag1":%1,"flag2":%2,"tbid":2,"condition":""})")
                                   .arg(styleId == 3 ? 4 : 3).arg(i).toLatin1());
    // printed on the (sink) printer: the document's own lines
    QVERIFY(QFile::exists(m_sink));
    const QStringList texts = LastPrintedReport().pageTexts(0);
    if (styleId == 3) {  // the label: one page per line of the document
        QCOMPARE(LastPrintedReport().pageCount(), 1);
        QVERIFY(texts.contains(QStringLiteral("演示贸易有限公司标签")));
        QVERIFY(texts.contains(QStringLiteral("名称：显示器")));
        return;
    }
    QVERIFY(texts.contains(QStringLiteral("演示贸易有限公司出库单")));
    QVERIFY(texts.contains(QStringLiteral("单据编号：CK20240108-0001")));
    // With qty 0 only the header set is read, so the page has title and bill code but no goods
    // name.
    QCOMPARE(texts.contains(QStringLiteral("显示器")), requests >= 2);  // the lines are data set 2
}

void TestPrintService::title_data()
{
    QTest::addColumn<bool>("useAccountName");
    QTest::addColumn<QString>("title");
    QTest::newRow("company") << false << "演示贸易有限公司出库单";
    QTest::newRow("account set") << true << "总部出库单";
}

// UseAccountName swaps the company name for the account name in front of the style's title. The
// title is looked up as the first text on the page, so a template with other text ahead of it
// would fail here.
void TestPrintService::title()
{
    QFETCH(bool, useAccountName);
    QFETCH(QString, title);
    Session().UseAccountName = useAccountName;
    Session().AccountName = QStringLiteral("总部");
    QVERIFY(run([&](PrintOptions o) { PrintDocument({.documentId = 2, .styleId = 1}, o); }));
    QCOMPARE(LastPrintedReport().pageTexts(0).first(), title);
}

// The list row whose key equals the document id gains one, 4 to 5 for id 2, and only with bumpFlag
// 1. An id without a row, or a list without a printqty column, leaves the list as it was and does
// not stop the print.
void TestPrintService::bump_data()
{
    QTest::addColumn<bool>("withPrintQty");
    QTest::addColumn<int>("bumpFlag");
    QTest::addColumn<int>("documentId");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("bump") << true << 1 << 2 << QList<int>{0, 5, 0};
    QTest::newRow("no bump flag") << true << 0 << 2 << QList<int>{0, 4, 0};
    QTest::newRow("no such row") << true << 1 << 77 << QList<int>{0, 4, 0};
    QTest::newRow("no printqty") << false << 1 << 2 << QList<int>{};
}

void TestPrintService::bump()
{
    QFETCH(bool, withPrintQty);
    QFETCH(int, bumpFlag);
    QFETCH(int, documentId);
    QFETCH(QList<int>, expected);
    MemTable list = listTable(withPrintQty);
    // The print gets a pointer to the list and updates it before done, so the list must live until
    // run returns.
    QVERIFY(run([&](PrintOptions o) {
        PrintDocument({.documentId = documentId, .keyField = QStringLiteral("saleid"), .listTable = &list, .bumpFlag = bumpFlag, .styleId = 1}, o);
    }));
    QList<int> qty;
    if (withPrintQty)
        for (int r = 0; r < list.rowCount(); ++r)
            qty << int(list.toInt(r, 2));
    QCOMPARE(qty, expected);
    QCOMPARE(list.rowCount(), 3);
}

void TestPrintService::mergedPrint()
{
    // Style 1 has qty 2, so three documents make six requests, with both sets of one document read
    // before the next begins.
    MemTable list = listTable(true);
    const int before = PrintOutputCount();
    // selected in the order 1, 3, 2: printed 2, 3, 1
    QVERIFY(run([&](PrintOptions o) { PrintSelectedIds({1, 3, 2}, &list, QStringLiteral("saleid"), 1, o); }));
    QCOMPARE(PrintOutputCount(), before + 1);  // one merged report
    const auto reqs = printRequests();
    QStringList sent;
    for (const auto &r : reqs)
        sent << QStringLiteral("%1/%2").arg(body(r).value(QStringLiteral("tbid")).toInt()).arg(body(r).value(QStringLiteral("flag2")).toInt());
    QCOMPARE(sent, QStringList({"2/0", "2/1", "3/0", "3/1", "1/0", "1/1"}));
    const PreparedReport &report = LastPrintedReport();
    QCOMPARE(report.pageCount(), 3);
    QVERIFY(report.pageTexts(0).contains(QStringLiteral("单据编号：CK20240108-0001")));
    QVERIFY(report.pageTexts(1).contains(QStringLiteral("单据编号：CK20240109-0001")));
    QVERIFY(report.pageTexts(1).contains(QStringLiteral("第三单的货")));
    QVERIFY(!report.pageTexts(0).contains(QStringLiteral("第三单的货")));
    QVERIFY(report.pageTexts(2).contains(QStringLiteral("单据编号：RK20240105-0001")));
    // Each page's footer text lies whole inside the page's printable width (the template's 10 mm
    // margins) and its text fits its box.
    const qreal margin = 10 * 96 / 25.4;
    for (int p = 0; p < 3; ++p) {
        // Page numbers start again for each document inside the merged report, so every page says
        // 1 of 1 and not 1 to 3 of 3.
        QVERIFY(report.pageTexts(p).contains(QStringLiteral("第1页 共1页")));
        int footers = 0;
        for (const ReportDrawOp &op : report.pages[p].ops) {
            if (op.type != ReportDrawOp::Type::Text || op.text != QStringLiteral("第1页 共1页"))
                continue;
            ++footers;
            const QRectF printable(margin, margin, report.pages[p].size.width() - 2 * margin, report.pages[p].size.height() - 2 * margin);
            QVERIFY2(printable.contains(op.rect), qPrintable(QStringLiteral("footer %1,%2 %3x%4 on a page %5 wide")
                                                                 .arg(op.rect.x()).arg(op.rect.y()).arg(op.rect.width())
                                                                 .arg(op.rect.height()).arg(report.pages[p].size.width())));
            // The text is measured with the font of its own draw operation. A box narrower than
            // the text would cut it off or wrap it.
            QVERIFY(QFontMetricsF(report.fonts[op.font]).horizontalAdvance(op.text) <= op.rect.width());
            QVERIFY(op.flags & Qt::AlignRight);
        }
        QCOMPARE(footers, 1);
    }
    // A merged print is one output, yet each document's row is counted: 0 to 1, 4 to 5 and 0 to 1.
    QCOMPARE(list.toInt(0, 2), 1);
    QCOMPARE(list.toInt(1, 2), 5);
    QCOMPARE(list.toInt(2, 2), 1);
    // nothing selected: nothing sent
    m_server->server().clearRequests();
    // An empty selection must still call done, otherwise run would wait out its time limit and
    // fail.
    QVERIFY(run([&](PrintOptions o) { PrintSelectedIds({}, &list, QStringLiteral("saleid"), 1, o); }));
    QCOMPARE(printRequests().size(), 0);
}

// Here the ids are printed in the order given, 3 and then 1, unlike the merged print, and each
// document is an output of its own.
void TestPrintService::eachDocument()
{
    MemTable list = listTable(true);
    const int before = PrintOutputCount();
    QVERIFY(run([&](PrintOptions o) { PrintEachDocument({3, 1}, QStringLiteral("saleid"), &list, 1, o); }));
    QCOMPARE(PrintOutputCount(), before + 2);
    QStringList ids;
    for (const auto &r : printRequests())
        ids << QString::number(body(r).value(QStringLiteral("tbid")).toInt());
    QCOMPARE(ids, QStringList({"3", "3", "1", "1"}));
    QCOMPARE(list.toInt(0, 2), 1);
    QCOMPARE(list.toInt(2, 2), 1);
}

void TestPrintService::preview()
{
    Session().PrintPreview = true;
    MemTable list = listTable(true);
    // Set through onNextModal. Without the check on it at the end, the test could pass with no
    // dialog shown and none of the checks in the handler executed.
    bool shown = false;
    int pages = 0;
    // The handler is registered before the print starts because the preview is modal: the checks
    // have to run while the dialog is open, and the print cannot finish until it closes.
    onNextModal<ReportPreview>(
        [&](ReportPreview *p) {
            pages = p->pageCount();
            // It opens inside the screen, wide enough for the page at 100 % where the screen allows.
            QVERIFY(QTest::qWaitForWindowExposed(p));
            const QRect area = p->screen()->availableGeometry();
            QVERIFY2(area.contains(p->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(p->x()).arg(p->y())
                                                                 .arg(p->width()).arg(p->height())));
            auto *scroll = p->findChild<QScrollArea *>();
            QVERIFY(scroll);
            // The viewport must show the full page width, or on a small screen at least the
            // available width less 120 pixels.
            QVERIFY(scroll->viewport()->width() >= std::min(scroll->widget()->width(), area.width() - 120));
            QTemporaryDir dir;
            const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
            QVERIFY(p->saveAsPdf(pdf));
            // The size limit catches a PDF that was created but holds next to nothing.
            QVERIFY(QFileInfo(pdf).size() > 1000);
            p->setZoom(1.5);
            QCOMPARE(p->zoom(), 1.5);
            QTest::keyClick(p, Qt::Key_PageDown);
            // Paging down stops at the last page. This report has one page, so qMin(1, 0) keeps
            // page 0 current.
            QCOMPARE(p->currentPage(), qMin(1, pages - 1));
            p->reject();  // closed without printing
        },
        &shown);
    QVERIFY(run([&](PrintOptions o) { PrintDocument({.documentId = 2, .keyField = QStringLiteral("saleid"), .listTable = &list, .bumpFlag = 1, .styleId = 1}, o); }));
    QVERIFY(shown);
    QCOMPARE(pages, 1);
    QVERIFY(!QFile::exists(m_sink));   // nothing went to the printer
    QCOMPARE(list.toInt(1, 2), 5);     // counted all the same
}

// An empty logged text means that the error log must stay empty: a missing template is passed over
// silently, while a refused name and a broken file are both logged.
void TestPrintService::refusedMissingBroken_data()
{
    QTest::addColumn<int>("styleId");
    QTest::addColumn<QString>("logged");
    QTest::newRow("refused name") << 6 << "refused template name: ../evil.fr3";
    QTest::newRow("missing file") << 7 << "";
    QTest::newRow("broken template") << 8 << "1_ss_ckd8.fr3:";
}

void TestPrintService::refusedMissingBroken()
{
    QFETCH(int, styleId);
    QFETCH(QString, logged);
    // The log path depends on the date. The file is removed first so that the text found
    // afterwards comes from this print.
    const QString log = ErrorLogFilePath(Session().ExeDir, QDate::currentDate());
    QFile::remove(log);
    MemTable list = listTable(true);
    const int before = PrintOutputCount();
    QVERIFY(run([&](PrintOptions o) { PrintDocument({.documentId = 2, .keyField = QStringLiteral("saleid"), .listTable = &list, .bumpFlag = 1, .styleId = styleId}, o); }));
    QCOMPARE(PrintOutputCount(), before);  // nothing printed
    QVERIFY(!QFile::exists(m_sink));
    QCOMPARE(printRequests().size(), 2);   // the data sets are read all the same
    // The list count goes up although no page came out, so it follows the print request and not
    // the output.
    QCOMPARE(list.toInt(1, 2), 5);
    QFile f(log);
    // The log is stored as UTF-16, so searching the raw bytes for the expected text would find
    // nothing.
    QStringDecoder utf16(QStringConverter::Utf16);
    const QString text = f.open(QIODevice::ReadOnly) ? QString(utf16.decode(f.readAll())) : QString();
    if (logged.isEmpty())
        QVERIFY(text.isEmpty());
    else
        QVERIFY2(text.contains(logged), qPrintable(text));
}

// Design mode opens the template in the designer and neither prints nor counts. The data sets are
// still requested, but with tbid 0 in place of the document id, and style 2 with qty 7 asks for
// five of them.
void TestPrintService::designMode()
{
    QString opened;
    SetReportDesigner([&](QWidget *, const QString &path) { opened = path; });
    MemTable list = listTable(true);
    const int before = PrintOutputCount();
    QVERIFY(run([&](PrintOptions o) { PrintDocument({.designMode = true, .documentId = 2, .keyField = QStringLiteral("saleid"), .listTable = &list, .bumpFlag = 1, .styleId = 2}, o); }));
    // The handler refers to the local variable opened, so it is removed before the function
    // returns.
    SetReportDesigner({});
    QCOMPARE(opened, Session().ExeDir + QStringLiteral("/Print/1_ss_ckd2.fr3"));
    const auto reqs = printRequests();
    QCOMPARE(reqs.size(), 5);
    // The default of -1 makes a request without a tbid fail, where a plain toInt() would give 0
    // and pass.
    for (const auto &r : reqs)
        QCOMPARE(body(r).value(QStringLiteral("tbid")).toInt(-1), 0);
    QCOMPARE(PrintOutputCount(), before);
    QCOMPARE(list.toInt(1, 2), 4);
}

// The rows column separates two cases. -1 means the table is not opened, because the type or index
// has no such data set. 0 means the set exists and has its columns but no records.
void TestPrintService::serverDataSets_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("tbid");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("firstValue");
    QTest::newRow("stock-in header") << 0 << 0 << 1 << "" << 1 << "单据编号" << "RK20240105-0001";
    QTest::newRow("stock-in lines") << 0 << 1 << 1 << "" << 1 << "名称" << "显示器";
    QTest::newRow("stock-out header") << 3 << 0 << 2 << "" << 1 << "单据类型" << "出库单";
    QTest::newRow("stock-out lines") << 3 << 1 << 3 << "" << 2 << "编号" << "P0001";
    QTest::newRow("stock-out label") << 4 << 0 << 3 << "" << 2 << "条码" << "P0001";
    QTest::newRow("no third set") << 3 << 2 << 2 << "" << -1 << "" << "";
    // Statements are chosen by the condition and not by a document id, hence tbid 0.
    QTest::newRow("statement") << 5 << 1 << 0 << " a.billtype=1 and a.saleid=3" << 2 << "单据编号" << "CK20240109-0001";
    QTest::newRow("statement head") << 5 << 0 << 0 << " a.billtype=1 and a.saleid=3" << 1 << "总金额" << "300";
    // A statement without a condition returns no rows instead of every document.
    QTest::newRow("statement without condition") << 2 << 1 << 0 << "" << 0 << "金额" << "";
    QTest::newRow("other document") << 3 << 0 << 999 << "" << 0 << "单据编号" << "";
    QTest::newRow("unknown type") << 11 << 0 << 1 << "" << -1 << "" << "";
}

// Calls LoadPrintDataSet directly, without a print style or run(), and reads the table as soon as
// the call returns.
void TestPrintService::serverDataSets()
{
    QFETCH(int, type);
    QFETCH(int, index);
    QFETCH(int, tbid);
    QFETCH(QString, condition);
    QFETCH(int, rows);
    QFETCH(QString, column);
    QFETCH(QString, firstValue);
    MemTable t;
    HttpClient http;
    LoadPrintDataSet(t, http, 0, type, index, tbid, condition);
    if (rows < 0) {
        QVERIFY(!t.isOpen());
        return;
    }
    QVERIFY(t.isOpen());
    QCOMPARE(t.rowCount(), rows);
    // The column has to be there even with zero rows, since an empty set still brings its field
    // names.
    QVERIFY(t.fieldIndex(column) >= 0);
    if (rows > 0)
        QCOMPARE(t.text(0, t.fieldIndex(column)), firstValue);
}

void TestPrintService::emptyReply()
{
    // the second set's reply has an empty datacontent: that set stays empty, the print goes on
    m_server->server().setFault(QStringLiteral("PR_Print/"), TestServer::Fault::raw(R"({"result":[{"datacontent":""}]})"));
    QVERIFY(run([&](PrintOptions o) { PrintDocument({.documentId = 2, .styleId = 12}, o); }));
    // init does not clear faults, so one left here would spoil the tests that follow.
    m_server->server().clearFaults();
    // Style 12 has qty 5, and an empty reply for one set does not keep the others from being
    // requested.
    QCOMPARE(printRequests().size(), 5);
    QVERIFY(!m_dm->FDM_Print2.isOpen());
    // The title comes from the session and the style, so it is printed whichever data sets are
    // empty.
    QVERIFY(LastPrintedReport().pageTexts(0).contains(QStringLiteral("演示贸易有限公司出库单")));
}

// Each print of a document is counted once on the server, whatever the number of its data sets.
void TestPrintService::serverCountsPrints_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("styleId");
    QTest::addColumn<QList<int>>("added");  // printqty of saleid 1, 2, 3 after - before
    QTest::newRow("one document, two sets") << "document" << 1 << QList<int>{0, 1, 0};
    QTest::newRow("one document, five sets") << "document" << 12 << QList<int>{0, 1, 0};
    QTest::newRow("label") << "document" << 3 << QList<int>{0, 1, 0};
    QTest::newRow("merged") << "merged" << 1 << QList<int>{1, 1, 1};
    QTest::newRow("one after the other") << "each" << 1 << QList<int>{0, 1, 1};
    QTest::newRow("designing") << "design" << 2 << QList<int>{0, 0, 0};
}

void TestPrintService::serverCountsPrints()
{
    QFETCH(QString, how);
    QFETCH(int, styleId);
    QFETCH(QList<int>, added);
    // Reads the server's own counters from its database, which are separate from the printqty of
    // the local list.
    auto counts = [this] {
        QList<int> c;
        for (int id : {1, 2, 3})
            c << m_server->server().scalar(1, QStringLiteral("SELECT printqty FROM ss_sale WHERE saleid=%1").arg(id)).toInt();
        return c;
    };
    const QList<int> before = counts();
    // A designer that does nothing serves the design row and has no part in the others.
    SetReportDesigner([](QWidget *, const QString &) {});
    // No list table is passed in any of the three ways, which shows that the server counts without
    // one.
    QVERIFY(run([&](PrintOptions o) {
        if (how == u"merged")
            PrintSelectedIds({1, 3, 2}, nullptr, QStringLiteral("saleid"), styleId, o);
        else if (how == u"each")
            PrintEachDocument({3, 2}, QStringLiteral("saleid"), nullptr, styleId, o);
        else
            PrintDocument({.designMode = how == u"design", .documentId = 2, .styleId = styleId}, o);
    }));
    SetReportDesigner({});
    const QList<int> after = counts();
    // Only the difference is meaningful, because earlier tests printed the same documents on this
    // server and raised the counters already.
    QList<int> diff;
    for (int i = 0; i < 3; ++i)
        diff << after[i] - before[i];
    QCOMPARE(diff, added);
}

// Supplies main() and, as widgets are linked in, a QApplication, which the preview needs. The moc
// include below is required because the Q_OBJECT class is declared in a source file, and it must
// come after the class.
QTEST_MAIN(TestPrintService)
#include "tst_printservice.moc"
