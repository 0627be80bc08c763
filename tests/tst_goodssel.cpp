// The product selection, price history and scan dialogs, driven as an operator would, against
// the protocol test server.
#include "goodslines.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "productfiles.h"
#include "testserverfixture.h"

#include "basedata/Clt_GoodsSel1.h"
#include "basedata/Clt_HistoryPrice1.h"
#include "core/sessionsettings.h"
#include "output/Clt_ScanBarcode1.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The tree, the product list, the scan lookup and the book stock all go through this one command.
// A count of its requests covers them together; the table name in the body tells them apart.
const QString kLoad = QStringLiteral("AA_GetPackData/");

QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// The newest read of the product list (the tree is read beside it, in no set order).
QJsonObject lastListRead(TestServerFixture &server)
{
    // Goes from the newest request back and passes over reads of other tables. With no list read
    // at all the result is an empty object, on which the comparisons fail.
    const QList<TestServer::Request> reads = server->requests(kLoad);
    for (auto it = reads.crbegin(); it != reads.crend(); ++it)
        if (QJsonObject b = body(*it); b.value("tablename").toString() == QStringLiteral("v_aa_goodslist a"))
            return b;
    return {};
}

// A document's line table.
void makeLines(MemTable &lines)
{
    MakeGoodsLineTable(lines);
}

// Values are compared as the text the table gives for them, so a number is written as "880" or
// "0.9" in the checks.
QString cell(const MemTable &t, int row, const char *field)
{
    return t.text(row, t.fieldIndex(QString::fromLatin1(field)));
}

// The condition of the last read of the product list (the tree is read beside it).
QString lastListCondition(TestServer &server)
{
    const QList<TestServer::Request> reads = server.requests(QStringLiteral("AA_GetPackData/"));
    for (qsizetype i = reads.size() - 1; i >= 0; --i) {
        const QJsonObject b = QJsonDocument::fromJson(reads[i].body).object();
        if (b.value("tablename").toString() == QStringLiteral("v_aa_goodslist a"))
            return b.value("condition").toString();
    }
    return QString();
}

// Looks at the shared worker count alone; where a dialog has a state of its own, such as
// isScanning or isVisible, the tests wait for that separately.
bool idle()
{
    return QTest::qWaitFor([] { return runningWorkers() == 0; }, 10000);
}

// Ticks the rows of the list whose product code is one of codes.
void tick(TFrm_Clt_GoodsSel1 *d, const QStringList &codes)
{
    // Selection goes by the grid's rows and the code is read by the table's, so each row is
    // mapped. Codes are matched with their case, and a code that is not on the loaded page is
    // passed over without a word. With two rows to a page, tests that need a later product press
    // 全部 first.
    const int f = d->FDM_Master1.fieldIndex(u"tablecode");
    for (int v = 0; v < d->cxGDBTV_M->rowCount(); ++v)
        if (codes.contains(d->FDM_Master1.text(d->cxGDBTV_M->tableRow(v), f)))
            d->cxGDBTV_M->setRowSelected(v, true);
}

}  // namespace

// The tests share one server and its database. init() resets the requests, the faults and the
// company data, not the tables, so a test that adds products or grid columns deletes them at its
// end. Most tests go through runDialog, which opens the selection dialog as a document would; the
// price history and scan tests set up their dialogs themselves. The page size of 2 set in
// initTestCase decides which products can be ticked without paging.
class TestGoodsSel : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    CompanyContext m_company;  // what the document gives the dialogs

    // Opens the dialog modally over lines and runs steps in it; returns when it has closed.
    void runDialog(MemTable &lines, int kind, int company, const QString &extra,
                   const std::function<void(TFrm_Clt_GoodsSel1 *)> &steps)
    {
        // Declared before the dialog, so the grid the dialog points to is destroyed after it.
        GridView target;
        target.setDataTable(&lines);
        TFrm_Clt_GoodsSel1 dialog;
        dialog.CompanyOrStoreId = company;
        dialog.TargetGrid = &target;
        dialog.TargetTable = &lines;
        dialog.SelectionBillType = kind;
        dialog.ExtraCondition = extra;
        dialog.Company = m_company;
        bool ran = false;
        // Queued before exec() and run by the dialog's own event loop, because exec() does not
        // return until the dialog is closed.
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(QTest::qWaitFor([&] { return dialog.isVisible(); }));
            QVERIFY(idle());
            // A check that fails in steps returns from steps alone, so control comes back here and
            // the dialog is still closed. For that reason ran says that the steps were started,
            // not that they passed.
            steps(&dialog);
            ran = true;
            if (dialog.isVisible())
                dialog.reject();
        });
        dialog.exec();
        QVERIFY(ran);
        QVERIFY(idle());
        // The lines belong to the caller and outlive this grid, which lets go of them before it is
        // destroyed.
        target.setDataTable(nullptr);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        SessionSettings &s = Session();
        s.ServerBaseUrl = m_server.baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        s.RightName = QStringLiteral("管理员权限");
        s.MainClientWidth = 1200;
        s.MainClientHeight = 800;
        // Two rows to a page: the seven products in use make four pages, the last with one row.
        QVERIFY(m_server->exec(1, "UPDATE xt_accountset SET cfgvalues='2' WHERE cfgkey='pagesize_p'"));
        // 4 demo products (3 finished, 1 material) + 3: seven in use, one not, one in the second warehouse only.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, goodstypeid, price, costprice, useflag) VALUES "
                                  "(11,'Q''11','引''号',1,10,5,0),(12,'Q12','十二',2,12,6,0),(13,'Q13','十三',2,13,7,0),"
                                  "(14,'Q14','停用',2,14,7,1)"));
        // Product 12 is stored in warehouse 2 alone; the stock-out condition and the unknown code
        // test depend on that.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (11,1,5),(12,2,5),(13,1,5)"));
        // Each of the three grids gets the same three columns for operator 1. The one arg() call
        // fills every %1 in the statement with the grid's name.
        for (const char *grid : {"选择产品主项", "厂商历史价格主项", "客户历史价格主项"})
            QVERIFY(m_server->exec(1, QStringLiteral("INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, "
                                                     "m_colcaption, m_colwidth, m_colno, m_showflag, d_readonly, "
                                                     "d_colproperties) VALUES (1,'%1','tablecode','编号',90,1,1,1,0),"
                                                     "(1,'%1','name','名称',120,2,1,1,0),(1,'%1','price','单价',80,3,1,1,4)")
                                          .arg(QString::fromUtf8(grid))));
    }
    void init()
    {
        m_server->clearFaults();
        m_server->clearRequests();
        // Otherwise a price choice or a discount set by one test would carry over into the next.
        m_company = CompanyContext{};
    }
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void pagingAndSearch();
    void tickedProductsInOrder();
    void continuousAndCountUp();
    void failedPriceQuery();
    void stockOutCondition();
    void thumbnails();
    void historyPrice();
    void historyPriceFailure_data();
    void historyPriceFailure();
    void scanCountsUpAndAppends();
    void scanUnknownCodes();
    void scanWhileLookupRuns();
    void stockTakeFillByParts();
    void countedLineInOtherCase();
    void manyTickedProducts();
};

void TestGoodsSel::pagingAndSearch()
{
    MemTable lines;
    makeLines(lines);
    runDialog(lines, 0, 0, QString(), [&](TFrm_Clt_GoodsSel1 *d) {
        QAbstractItemModelTester tester(d->cxGDBTV_M->sourceModel());
        TPagedList *l = d->List;
        // The states come in the order first, previous, next, last, all, read anew at each call.
        auto buttons = [&] {
            return QList<bool>{l->SpBtFirst->isEnabled(), l->SpBtPrior->isEnabled(), l->SpBtNext->isEnabled(),
                               l->SpBtLast->isEnabled(), l->SpBtAll->isEnabled()};
        };
        auto status = [&] {
            return QStringList{l->StatusPanels[0]->text(), l->StatusPanels[1]->text(), l->StatusPanels[2]->text()};
        };
        QCOMPARE(d->windowTitle(), QStringLiteral("批量选择产品"));
        QCOMPARE(d->width(), 900);
        QCOMPARE(d->height(), 600);
        QVERIFY(!d->CheckBox1->isChecked());
        QVERIFY(!d->N3->isEnabled());
        QVERIFY(!d->N4->isEnabled());
        QJsonObject b = lastListRead(m_server);
        QCOMPARE(b.value("tablename").toString(), QStringLiteral("v_aa_goodslist a"));
        QCOMPARE(b.value("fldname").toString(), QStringLiteral("*"));
        QCOMPARE(b.value("sort").toString(), QStringLiteral("goodsid asc"));
        QCOMPARE(b.value("condition").toString(), QStringLiteral("1=1 and a.useflag=0"));
        // Seven products at two to a page: 3 full pages and one with a single row, so 4.
        QCOMPARE(status(), (QStringList{"总记录：7", "总页数：4", "当前页：1"}));
        QCOMPARE(buttons(), (QList<bool>{false, false, true, true, true}));
        // The three columns configured in initTestCase.
        QCOMPARE(d->cxGDBTV_M->columnCount(), 3);
        QCOMPARE(d->List->TreeView1->topLevelItem(0)->text(0), QStringLiteral("全部"));

        QTest::mouseClick(l->SpBtNext, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(status(), (QStringList{"总记录：7", "总页数：4", "当前页：2"}));
        QCOMPARE(buttons(), (QList<bool>{true, true, true, true, true}));
        QTest::mouseClick(l->SpBtNext, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(status()[2], QStringLiteral("当前页：3"));
        QTest::mouseClick(l->SpBtNext, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(status()[2], QStringLiteral("当前页：4"));
        // On the last page there is nothing to go forward to, but 全部 can still be pressed.
        QCOMPARE(buttons(), (QList<bool>{true, true, false, false, true}));
        QTest::mouseClick(l->SpBtAll, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(d->cxGDBTV_M->rowCount(), 7);
        // With the whole list loaded there are no pages left to move between, and 全部 itself is
        // disabled too.
        QCOMPARE(buttons(), (QList<bool>{false, false, false, false, false}));

        // A quote in the search text is doubled in every like clause.
        l->SearchEdit->setFocus();
        typeText(l->SearchEdit, QStringLiteral("引'"));
        QTest::keyClick(l->SearchEdit, Qt::Key_Return);
        QVERIFY(idle());
        // Taken from the newest request of whatever table, so it also requires that the list's
        // read was the last one sent.
        b = body(m_server->lastRequest(kLoad));
        const QString t = QStringLiteral("引''");
        // The search clause takes the place of 1=1, and the useflag part still follows it. The
        // spaces are part of the comparison.
        QCOMPARE(b.value("condition").toString(),
                 QStringLiteral(" (a.tablecode like '%") + t + "%' or  (a.name like '%" + t + "%' or a.namecode like '%" + t
                     + "%') or a.goodsmodal like '%" + t + "%'  or a.providerno like '%" + t + "%' or a.barcode like '%" + t
                     + "%' or a.remark like '%" + t + "%') and a.useflag=0");
        // Only the product named 引'号 contains the searched text.
        QCOMPARE(d->cxGDBTV_M->rowCount(), 1);
        QCOMPARE(status()[0], QStringLiteral("总记录：1"));
        QCOMPARE(buttons(), (QList<bool>{false, false, false, false, false}));

        // Nothing ticked.
        MsgBoxCatcher boxes;
        // The earlier selection is empty, so the button must answer with the message and leave
        // both the dialog and the lines as they are.
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("请勾选产品！"));
        QCOMPARE(lines.rowCount(), 0);
    });
}

void TestGoodsSel::tickedProductsInOrder()
{
    MemTable lines;
    makeLines(lines);
    // Two lines already; the second is current.
    for (const char *code : {"X1", "X2"}) {
        lines.append();
        lines.setFieldValue(u"tablecode", QString::fromLatin1(code));
        lines.post();
    }
    // The current line decides where the products go: they are inserted before X2, and X1 stays in
    // front.
    lines.setCurrentRow(1);
    m_company.supplierPriceChoice = 1;  // 单价2
    bool closed = false;
    runDialog(lines, 0, 3, QString(), [&](TFrm_Clt_GoodsSel1 *d) {
        // P0003 and Q12 are not on the first page of two, so the whole list is loaded before
        // ticking.
        QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
        QVERIFY(idle());
        tick(d, {QStringLiteral("P0001"), QStringLiteral("P0003"), QStringLiteral("Q12")});
        QCOMPARE(d->cxGDBTV_M->selectedCount(), 3);
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        QVERIFY(idle());
        // CheckBox1 is not ticked here, so the dialog closes by itself once the lines are in.
        QVERIFY(QTest::qWaitFor([&] { return !d->isVisible(); }));
        // Reached only if the checks above it passed, which is more than runDialog's own flag
        // says.
        closed = true;
    });
    QVERIFY(closed);
    QCOMPARE(lines.rowCount(), 5);
    QStringList codes;
    for (int r = 0; r < lines.rowCount(); ++r)
        codes << cell(lines, r, "tablecode");
    // The three products stand in the list's order between the two old lines.
    QCOMPARE(codes, (QStringList{"X1", "P0001", "P0003", "Q12", "X2"}));
    QCOMPARE(cell(lines, 1, "price"), QStringLiteral("880"));
    QCOMPARE(cell(lines, 2, "by_unit"), QStringLiteral("千克"));  // r_unitflag 2
    QCOMPARE(cell(lines, 2, "qty"), QStringLiteral("1"));
    // With the company's discount left at its default the line gets 1.
    QCOMPARE(cell(lines, 3, "disc"), QStringLiteral("1"));
}

void TestGoodsSel::continuousAndCountUp()
{
    MemTable lines;
    makeLines(lines);
    m_company.customerPriceChoice = 7;  // the customer's price list
    m_company.disc = 0.9;
    Session().TaxRate = 0.13;
    runDialog(lines, 1, 1, QString(), [&](TFrm_Clt_GoodsSel1 *d) {
        // With this box ticked the dialog stays open after the lines are added, so more products
        // can follow.
        d->CheckBox1->setChecked(true);
        // Both products are on the first page, so no other page has to be loaded.
        tick(d, {QStringLiteral("P0001"), QStringLiteral("P0002")});
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        QVERIFY(idle());
        QVERIFY(d->isVisible());
        // The ticks are taken off after the lines are added. Left on, the next press would count
        // the same products up again.
        QCOMPARE(d->cxGDBTV_M->selectedCount(), 0);
        QCOMPARE(lines.rowCount(), 2);
        QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("P0001"));
        QCOMPARE(cell(lines, 0, "price"), QStringLiteral("860"));
        // The discount comes from the company data and the tax rate from the session, both set
        // above.
        QCOMPARE(cell(lines, 0, "disc"), QStringLiteral("0.9"));
        QCOMPARE(cell(lines, 0, "taxrate"), QStringLiteral("0.13"));
        QCOMPARE(cell(lines, 1, "by_unit"), QStringLiteral("箱"));  // c_unitflag 1
        // The same product again counts its line up by 1, without a price query.
        m_server->clearRequests();
        tick(d, {QStringLiteral("P0002")});
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(lines.rowCount(), 2);
        QCOMPARE(cell(lines, 1, "qty"), QStringLiteral("2"));
        QCOMPARE(m_server->requests(kLoad).size(), 0);
        QVERIFY(d->isVisible());
    });
    // The tax rate is session-wide and init() does not reset it. This line is reached even after a
    // failed check, since QVERIFY returns only from the lambda or function it stands in.
    Session().TaxRate = 0;
}

void TestGoodsSel::failedPriceQuery()
{
    MemTable lines;
    makeLines(lines);
    m_company.customerPriceChoice = 6;
    runDialog(lines, 1, 1, QString(), [&](TFrm_Clt_GoodsSel1 *d) {
        tick(d, {QStringLiteral("P0001"), QStringLiteral("P0002")});
        // Set after the list is loaded and the rows are ticked, so it meets the query made by the
        // button and not the list's read.
        m_server->setFault(kLoad, TestServer::Fault::raw("{\"result\":[{\"datacontent\":\"\"}]}"));
        MsgBoxCatcher boxes;
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        // The start and the end of the message are compared; the reason between them is left open.
        QVERIFY(boxes.last().startsWith(QStringLiteral("操作失败：")));
        QVERIFY(boxes.last().endsWith(QStringLiteral("！\r\n")));
        QVERIFY(idle());
        // A failed query must leave no half-filled document. The ticks stay and the dialog is
        // usable again, so the operator can simply press the button once more.
        QCOMPARE(lines.rowCount(), 0);
        QCOMPARE(d->cxGDBTV_M->selectedCount(), 2);
        QVERIFY(d->isVisible());
        QVERIFY(d->isEnabled());
    });
}

void TestGoodsSel::stockOutCondition()
{
    MemTable lines;
    makeLines(lines);
    runDialog(lines, 1, 0, StockOutStoreCondition(2), [&](TFrm_Clt_GoodsSel1 *d) {
        // The caller's condition starts with a space of its own, hence the two spaces after "and".
        QCOMPARE(lastListCondition(m_server.server()),
                 QStringLiteral("1=1 and a.useflag=0 and  exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and "
                                "b.storeid=2)"));
        // Product 12 is the one stored in warehouse 2.
        QCOMPARE(d->cxGDBTV_M->rowCount(), 1);
        // A category: the level code, then the fixed parts.
        QTreeWidgetItem *node = d->List->TreeView1->topLevelItem(0)->child(0);
        // The item is made current and the handler called directly, without a mouse click. The
        // category's condition comes before the useflag part and the warehouse part stays behind
        // it.
        d->List->TreeView1->setCurrentItem(node);
        d->List->TreeClick();
        QVERIFY(idle());
        QCOMPARE(lastListCondition(m_server.server()),
                 QStringLiteral("1=1 and a.levelcode like '0001%' and a.useflag=0 and  exists(select 1 from aa_partstore b "
                                "where a.goodsid=b.goodsid and b.storeid=2)"));
    });
}

void TestGoodsSel::thumbnails()
{
    // Each of the two listed products gets a default picture through the file editor's road; the
    // second's file is no picture, so the server has no thumbnail of it.
    const KeepStoredFiles kept(m_server.server());
    QVERIFY(kept.ok());
    QTemporaryDir dir;
    const QByteArray png = PngOf(QSize(4, 4), Qt::red);
    const UploadRow p1 = UploadProductFile(dir.filePath(QStringLiteral("p1.png")), png, 1);
    // The upload itself succeeds, as upstatus shows; the content only matters when a thumbnail is
    // wanted.
    const UploadRow p2 = UploadProductFile(dir.filePath(QStringLiteral("gone.png")), "not a picture", 2);
    QCOMPARE(p1.upstatus, 1);
    QCOMPARE(p2.upstatus, 1);
    m_server->clearRequests();
    MemTable lines;
    makeLines(lines);
    // Without a picture column no file is fetched.
    runDialog(lines, 0, 0, QString(), [&](TFrm_Clt_GoodsSel1 *) {
        QCOMPARE(m_server->requests(QStringLiteral("AA_GetFile/")).size(), 0);
    });
    // A fourth column for the same grid. A dialog opened from now on has picfile among its columns
    // and therefore asks for the files.
    QVERIFY(m_server->exec(1, "INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, m_colcaption, m_colwidth, m_colno, "
                              "m_showflag, d_readonly, d_colproperties) VALUES (1,'选择产品主项','picfile','图片',60,4,1,1,1)"));
    runDialog(lines, 0, 0, QString(), [&](TFrm_Clt_GoodsSel1 *d) {
        const QList<TestServer::Request> files = m_server->requests(QStringLiteral("AA_GetFile/"));
        // One request for each of the two rows on the page.
        QCOMPARE(files.size(), 2);
        QStringList asked;  // read over several connections at once: in no set order
        for (const TestServer::Request &r : files) {
            QCOMPARE(body(r).value("fileflag").toString(), QStringLiteral("1"));
            asked << body(r).value("fileuid").toString();
        }
        asked.sort();
        // A thumbnail is asked for by the stored file name with "s_" in front. Both lists are
        // sorted because the requests arrive in no set order.
        QStringList expected{QStringLiteral("s_") + p1.filename, QStringLiteral("s_") + p2.filename};
        expected.sort();
        QCOMPARE(asked, expected);
        const int pic = d->FDM_Master1.fieldIndex(u"picfile");
        // Both images are brought to one pixel format, so the comparison is about the picture and
        // not about how each was decoded.
        QCOMPARE(QImage::fromData(d->FDM_Master1.toBytes(0, pic)).convertToFormat(QImage::Format_RGB32),
                 QImage::fromData(png).convertToFormat(QImage::Format_RGB32));
        // A file without a thumbnail leaves the field null.
        QVERIFY(d->FDM_Master1.isNull(1, pic));
    });
    // The column would otherwise appear in the selection dialogs of the later tests as well.
    QVERIFY(m_server->exec(1, "DELETE FROM aa_stafflvcfg WHERE s_truecolname='picfile'"));
}

void TestGoodsSel::historyPrice()
{
    MemTable lines;
    makeLines(lines);
    // The dialog's heading is put together from this line: code, name and model, as "P0001 显示器
    // 24寸".
    lines.append();
    lines.setFieldValue(u"tablecode", QStringLiteral("P0001"));
    lines.setFieldValue(u"name", QStringLiteral("显示器"));
    lines.setFieldValue(u"goodsmodal", QStringLiteral("24寸"));
    lines.post();
    struct Case {
        int company;
        int kind;
        bool ticked;
        int rows;
        QString condition;
    };
    // Company 0 stands for no company: the box for all companies starts ticked and the condition
    // has no companyid part. Kind 1 looks at 正常出库 and kind 0 at 正常入库; company 2 has no such rows.
    const QList<Case> cases{
        {0, 1, true, 2, QStringLiteral(" 1=1 and a.tablecode='P0001' and a.billtype=1 and a.by_billtype='正常出库'")},
        {2, 1, false, 0,
         QStringLiteral(" 1=1 and a.companyid=2 and a.tablecode='P0001' and a.billtype=1 and a.by_billtype='正常出库'")},
        {3, 0, false, 1,
         QStringLiteral(" 1=1 and a.companyid=3 and a.tablecode='P0001' and a.billtype=0 and a.by_billtype='正常入库'")},
    };
    for (const Case &c : cases) {
        m_server->clearRequests();
        TFrm_Clt_HistoryPrice1 dialog;
        dialog.CompanyId = c.company;
        dialog.BillType = c.kind;
        dialog.GoodsCode = QStringLiteral("P0001");
        dialog.LineTable = &lines;
        bool ran = false;
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(QTest::qWaitFor([&] { return dialog.HistoryLoaded; }));
            QVERIFY(idle());
            QAbstractItemModelTester tester(dialog.cxGDBTV_M->sourceModel());
            QCOMPARE(dialog.CheckBox1->isChecked(), c.ticked);
            // The caption follows the kind: suppliers for 0, customers for 1.
            QCOMPARE(dialog.CheckBox1->text(), c.kind == 0 ? QStringLiteral("显示全部厂商") : QStringLiteral("显示全部客户"));
            QCOMPARE(dialog.LB_Msg->text(), QStringLiteral("P0001 显示器 24寸"));
            const QList<TestServer::Request> reads = m_server->requests(QStringLiteral("RE_Report/"));
            QCOMPARE(reads.size(), 1);
            const QJsonObject b = body(reads.first());
            QCOMPARE(b.value("reportflag").toInt(), 0);
            QCOMPARE(b.value("condition1").toString(), c.condition);
            QCOMPARE(b.value("sort").toString(), QStringLiteral("a.billdate desc,a.tablecode asc"));
            QCOMPARE(dialog.cxGDBTV_M->rowCount(), c.rows);
            QCOMPARE(dialog.cxGDBTV_M->footerText(0), QStringLiteral("合计"));
            // The box reads again with or without the company.
            dialog.CheckBox1->setChecked(!c.ticked);
            QVERIFY(idle());
            // The log was emptied at the start of this case, so two is the first read and this
            // one.
            QCOMPARE(m_server->requests(QStringLiteral("RE_Report/")).size(), 2);
            ran = true;
            dialog.reject();
        });
        dialog.exec();
        QVERIFY(ran);
    }
}

// The scan dialog is shown without exec(), so the test types into it directly and waits on
// isScanning after each code. Its lines go to the end of the table, unlike those of the selection
// dialog, which go in before the current line.
void TestGoodsSel::scanCountsUpAndAppends()
{
    MemTable lines;
    makeLines(lines);
    GridView target;
    target.setDataTable(&lines);
    m_company.customerPriceChoice = 1;
    TFrm_Clt_ScanBarcode1 dialog;
    dialog.TargetGrid = &target;
    dialog.TargetTable = &lines;
    dialog.SelectionBillType = 1;
    dialog.CompanyOrStoreId = 1;
    dialog.ExtraCondition = StockOutStoreCondition(1);
    dialog.Company = m_company;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("扫描编号条码"));
    QCOMPARE(dialog.Edit2->text(), QStringLiteral("1"));
    QVERIFY(dialog.Edit2->isReadOnly());
    // By code, then by barcode of the same product (other letters): one line counted up.
    for (const QString &code : {QStringLiteral("P0001"), QStringLiteral("6900000000011"), QStringLiteral("p0001")}) {
        dialog.Edit1->setFocus();
        typeText(dialog.Edit1, code);
        QTest::keyClick(dialog.Edit1, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isScanning(); }));
    }
    QVERIFY(idle());
    QCOMPARE(lines.rowCount(), 1);
    QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("3"));
    QCOMPARE(cell(lines, 0, "price"), QStringLiteral("880"));
    // The box is emptied after a successful scan, ready for the next code.
    QVERIFY(dialog.Edit1->text().isEmpty());
    // The first lookup, for P0001. The text is tried as code and as barcode in one query, and one
    // row is enough.
    const QJsonObject b = body(m_server->requests(kLoad).first());
    QCOMPARE(b.value("tablename").toString(), QStringLiteral("v_aa_goodslist a"));
    QCOMPARE(b.value("fldname").toString(), QStringLiteral("top 1 *"));
    QCOMPARE(b.value("flag").toInt(), 0);
    QCOMPARE(b.value("condition").toString(),
             QStringLiteral(" (a.tablecode='P0001' or a.barcode='P0001') and a.useflag=0 and  exists(select 1 from aa_partstore "
                            "b where a.goodsid=b.goodsid and b.storeid=1)"));
    // Another product is appended at the end.
    lines.setCurrentRow(0);
    typeText(dialog.Edit1, QStringLiteral("P0003"));
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return !dialog.isScanning(); }));
    QCOMPARE(lines.rowCount(), 2);
    QCOMPARE(cell(lines, 1, "tablecode"), QStringLiteral("P0003"));
    QCOMPARE(cell(lines, 1, "by_unit"), QStringLiteral("千克"));
    // Neither the grid's painting nor the dialog may stay switched off after a scan.
    QVERIFY(target.updatesEnabled());
    QVERIFY(dialog.isEnabled());
    target.setDataTable(nullptr);
}

void TestGoodsSel::scanUnknownCodes()
{
    MemTable lines;
    makeLines(lines);
    struct Case {
        int kind;
        QString extra;
        QString code;
        QString text;
    };
    // When goods go out there are two possible causes, and the message names both. For kind 0 the
    // code can only be unknown, so one sentence is enough.
    const QString two = QStringLiteral(
        "提示：\r\n1：该编号/条码的产品不存在，请在产品目录增加！\r\n2：该仓库中产品不存在，请先入库该产品！");
    const QList<Case> cases{
        {0, QString(), QStringLiteral("NOPE'1"), QStringLiteral("该编号/条码的产品不存在，请在产品目录增加！")},
        {1, StockOutStoreCondition(1), QStringLiteral("Q12"), two},  // stored in warehouse 2 only
        {1, QString(), QStringLiteral("Q14"), two},                  // not in use
    };
    for (const Case &c : cases) {
        TFrm_Clt_ScanBarcode1 dialog;
        dialog.TargetTable = &lines;
        dialog.SelectionBillType = c.kind;
        dialog.ExtraCondition = c.extra;
        dialog.show();
        // In place before the key press that brings up the message.
        MsgBoxCatcher boxes;
        dialog.Edit1->setFocus();
        typeText(dialog.Edit1, c.code);
        QTest::keyClick(dialog.Edit1, Qt::Key_Return);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), c.text);
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isScanning(); }));
        // The refused code stays in the box with the cursor behind it, so it can be corrected
        // instead of typed again.
        QCOMPARE(dialog.Edit1->text(), c.code);
        QCOMPARE(dialog.Edit1->cursorPosition(), int(c.code.size()));
        QCOMPARE(lines.rowCount(), 0);
    }
    // An empty box.
    TFrm_Clt_ScanBarcode1 dialog;
    dialog.TargetTable = &lines;
    dialog.show();
    MsgBoxCatcher boxes;
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("请扫描或输入编号/条码！"));
    // A quantity that is not a positive number is refused.
    dialog.Edit2->setText(QStringLiteral("-2"));
    dialog.Edit1->setText(QStringLiteral("P0001"));
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    // The catcher counts over both refusals of this dialog, so the second message is number 2.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("数量必须是大于0的数字！"));
    QVERIFY(QTest::qWaitFor([&] { return !dialog.isScanning(); }));
    QCOMPARE(lines.rowCount(), 0);
}

void TestGoodsSel::scanWhileLookupRuns()
{
    // A scanner types the next code and Enter while the first lookup is held: both codes count.
    MemTable lines;
    makeLines(lines);
    TFrm_Clt_ScanBarcode1 dialog;
    dialog.TargetTable = &lines;
    dialog.SelectionBillType = 0;
    dialog.show();
    // Set before the first code is typed, so that its lookup reaches the server and gets no
    // answer.
    m_server->setFault(kLoad, TestServer::Fault::held());
    dialog.Edit1->setFocus();
    typeText(dialog.Edit1, QStringLiteral("P0002"));
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    // From here on a lookup is surely under way, and the next codes are typed while it waits.
    QVERIFY(m_server->waitForHeld(1));
    // A disabled box would lose the keys the scanner sends in the meantime.
    QVERIFY(dialog.Edit1->isEnabled());
    typeText(dialog.Edit1, QStringLiteral("P0003"));
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    typeText(dialog.Edit1, QStringLiteral("P0002"));
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    // Cleared before the release. The lookups for the waiting codes would otherwise be held in
    // their turn and the scan would not end.
    m_server->clearFaults();
    m_server->releaseHeld();
    QVERIFY(QTest::qWaitFor([&] { return !dialog.isScanning(); }));
    // Three codes give two lines: P0002 was scanned first and third and ends at quantity 2, P0003
    // stands behind it with one scan.
    QCOMPARE(lines.rowCount(), 2);
    QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("P0002"));
    QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("2"));
    QCOMPARE(cell(lines, 1, "tablecode"), QStringLiteral("P0003"));
}

void TestGoodsSel::stockTakeFillByParts()
{
    // 120 products of the counted warehouse, each book stock read slowly: the first lines are in
    // while the reads go on; a read that fails ends the fill with every line read before it.
    QVERIFY(m_server->exec(1, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<120) "
                              "INSERT INTO aa_goods (goodsid, tablecode, name, goodstypeid, price, costprice, useflag) "
                              "SELECT 500+i, 'T' || printf('%03d', i), '盘点' || i, 1, 1, i, 0 FROM n"));
    QVERIFY(m_server->exec(1, "INSERT INTO aa_partstore (goodsid, storeid, stock) SELECT goodsid, 1, goodsid - 500 "
                              "FROM aa_goods WHERE goodsid > 500"));
    MemTable lines;
    makeLines(lines);
    runDialog(lines, 5, 1, QStringLiteral(" a.goodsid>500"), [&](TFrm_Clt_GoodsSel1 *d) {
        QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
        QVERIFY(idle());
        d->cxGDBTV_M->selectAllRows();
        QCOMPARE(d->cxGDBTV_M->selectedCount(), 120);
        m_server->clearRequests();
        // Slowed down so that the fill is still running when the first lines are looked at.
        m_server->setFault(kLoad, TestServer::Fault::delay(5));
        MsgBoxCatcher boxes;
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return lines.rowCount() > 0; }, 10000));
        // Lines are written in blocks of 50, so the first time the table is not empty it holds a
        // full block.
        QCOMPARE(lines.rowCount(), 50);
        QVERIFY(d->isFilling());
        // Replaces the delay while the fill runs; the next read gets a reply without a stock
        // field.
        m_server->setFault(kLoad, TestServer::Fault::raw("{\"result\":[{\"datacontent\":\"\"}]}"));
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("操作失败：Field 'stock' not found！\r\n"));
        QVERIFY(idle());
        QVERIFY(!d->isFilling());
        QVERIFY(d->isVisible());
        // The reads went one by one and stopped at the failed one.
        const int reads = int(m_server->requests(kLoad).size());
        // More than 50, because the first block was read in full before the failing read was set
        // up.
        QVERIFY2(reads > 50 && reads <= 120, qPrintable(QString::number(reads)));
        // Each read but the failed one gave a line. With 61 reads, for example, 60 lines are
        // written and 60 products stay ticked, so the operator can see what is still to do.
        const int written = reads - 1;
        QCOMPARE(lines.rowCount(), written);
        QCOMPARE(d->cxGDBTV_M->selectedCount(), 120 - written);
        // From the end of the ticked list, each inserted before the last: the list's order.
        const int first = 121 - written;
        // Padded to three digits, as 61 becomes T061.
        QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("T%1").arg(first, 3, 10, QLatin1Char('0')));
        // The book stock goes into acc_qty. The counted quantity starts at 0, to be filled in by
        // the person counting.
        QCOMPARE(cell(lines, 0, "acc_qty"), QString::number(first));
        QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("0"));
        QCOMPARE(cell(lines, written - 1, "tablecode"), QStringLiteral("T120"));
        QCOMPARE(cell(lines, written - 1, "acc_qty"), QStringLiteral("120"));
        QCOMPARE(cell(lines, written - 1, "costprice"), QStringLiteral("120"));
    });
    QVERIFY(m_server->exec(1, "DELETE FROM aa_partstore WHERE goodsid > 500"));
    // manyTickedProducts uses ids from 601 up, which would meet 601 to 620 of this test.
    QVERIFY(m_server->exec(1, "DELETE FROM aa_goods WHERE goodsid > 500"));
}

void TestGoodsSel::countedLineInOtherCase()
{
    // A line whose code differs only in case is the product's line: counted up, its book stock
    // not read again; the other ticked product gets its line and its read.
    MemTable lines;
    makeLines(lines);
    lines.append();
    lines.setFieldValue(u"tablecode", QStringLiteral("p0001"));
    lines.setFieldValue(u"qty", 4.0);
    // Kept apart from the quantity on purpose: the line must still show 7 at the end, which a new
    // read of the stock would replace.
    lines.setFieldValue(u"acc_qty", 7.0);
    QVERIFY(lines.post());
    runDialog(lines, 5, 1, QString(), [&](TFrm_Clt_GoodsSel1 *d) {
        QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
        QVERIFY(idle());
        tick(d, {QStringLiteral("P0001"), QStringLiteral("P0002")});
        m_server->clearRequests();
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        QVERIFY(idle());
        QVERIFY(QTest::qWaitFor([&] { return !d->isVisible(); }));
    });
    QCOMPARE(lines.rowCount(), 2);
    // P0002 was inserted before the current line, so the old line is now second.
    QCOMPARE(cell(lines, 0, "tablecode"), QStringLiteral("P0002"));
    QCOMPARE(cell(lines, 0, "qty"), QStringLiteral("0"));
    QCOMPARE(cell(lines, 1, "tablecode"), QStringLiteral("p0001"));
    // 4 and the one counted up.
    QCOMPARE(cell(lines, 1, "qty"), QStringLiteral("5"));
    QCOMPARE(cell(lines, 1, "acc_qty"), QStringLiteral("7"));
    const QList<TestServer::Request> reads = m_server->requests(kLoad);
    // A single read, of the stock table, for P0002.
    QCOMPARE(reads.size(), 1);
    QCOMPARE(body(reads[0]).value("tablename").toString(), QStringLiteral("aa_partstore a"));
}

// The main function needs just the class declaration; test functions defined further down are part
// of the class all the same.
QTEST_MAIN(TestGoodsSel)
#include "tst_goodssel.moc"

void TestGoodsSel::historyPriceFailure_data()
{
    QTest::addColumn<int>("fault");         // 0 the server's msg, 1 dropped, 2 HTTP 500
    QTest::addColumn<QString>("shown");     // the grid's text; one ending in "：" is followed by a reason
    // Here the whole text is compared, because the server gives the reason itself.
    QTest::newRow("the server's reason") << 0 << QStringLiteral("提示：数据加载失败！原因：统计语句执行超时");
    // For a dropped connection or an HTTP error the wording of the reason is left open; some
    // reason has to follow the colon.
    QTest::newRow("no reply") << 1 << QStringLiteral("提示：数据加载失败！原因：");
    QTest::newRow("HTTP 500") << 2 << QStringLiteral("提示：数据加载失败！原因：");
}

void TestGoodsSel::historyPriceFailure()
{
    // A failed read of the price history says so and why, never an empty list.
    QFETCH(int, fault);
    QFETCH(QString, shown);
    // In the first reply the msg is written as JSON escapes in a raw string, so they are decoded
    // by the JSON reader. They spell 统计语句执行超时, the reason the first row expects.
    const TestServer::Fault f =
        fault == 0 ? TestServer::Fault::raw(R"({"result":[{"msg":"\u7edf\u8ba1\u8bed\u53e5\u6267\u884c\u8d85\u65f6"}]})")
        : fault == 1 ? TestServer::Fault::drop()
                     : TestServer::Fault::httpError(500, "<html>error</html>");
    m_server->setFault(QStringLiteral("RE_Report/"), f);
    MemTable lines;
    makeLines(lines);
    TFrm_Clt_HistoryPrice1 dialog;
    dialog.BillType = 1;
    dialog.GoodsCode = QStringLiteral("P0001");
    dialog.LineTable = &lines;
    bool ran = false;
    QTimer::singleShot(0, &dialog, [&] {
        // HistoryLoaded is set when the read has ended, failed or not, so this wait ends in the
        // fault cases too.
        QVERIFY(QTest::qWaitFor([&] { return dialog.HistoryLoaded; }));
        QVERIFY(idle());
        QCOMPARE(dialog.cxGDBTV_M->rowCount(), 0);
        const QString text = dialog.cxGDBTV_M->emptyText();
        // A text ending in the colon is a prefix, and the longer size makes sure that a reason
        // comes after it.
        if (shown.endsWith(u"："))
            QVERIFY2(text.startsWith(shown) && text.size() > shown.size(), qPrintable(text));
        else
            QCOMPARE(text, shown);
        // Read again once the server answers: the rows, and the failure text is gone.
        m_server->clearFaults();
        dialog.Refresh1->trigger();
        QVERIFY(idle());
        // The same number of rows that historyPrice expects for this code and bill type without a
        // company.
        QCOMPARE(dialog.cxGDBTV_M->rowCount(), 2);
        ran = true;
        dialog.reject();
    });
    dialog.exec();
    QVERIFY(ran);
}

void TestGoodsSel::manyTickedProducts()
{
    // 1,200 ticked products and one more whose code differs from the first only in case: every
    // product gets its line or counts one up, the one held in the document already among them,
    // and the two of one code make one line however far apart they are in the ticked list.
    QVERIFY(m_server->exec(1, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1200) "
                              "INSERT INTO aa_goods (goodsid, tablecode, name, goodstypeid, price, costprice, useflag) "
                              "SELECT 600+i, 'M' || printf('%04d', i), '批量' || i, 1, i, i, 0 FROM n"));
    // Id 3000 puts this second spelling of M0001 at the far end of the list, 1,199 products away
    // from the first.
    QVERIFY(m_server->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, goodstypeid, price, costprice, useflag) "
                              "VALUES (3000, 'm0001', '小写', 1, 1, 1, 0)"));
    MemTable lines;
    makeLines(lines);
    // This line is in the document beforehand, in lower case, and must be counted up from 1 to 2
    // when M0700 is added.
    lines.append();
    lines.setFieldValue(u"tablecode", QStringLiteral("m0700"));
    lines.setFieldValue(u"qty", 1);
    lines.post();
    runDialog(lines, 0, 3, QStringLiteral(" a.goodsid>600"), [&](TFrm_Clt_GoodsSel1 *d) {
        QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
        QVERIFY(idle());
        d->cxGDBTV_M->selectAllRows();
        QCOMPARE(d->cxGDBTV_M->selectedCount(), 1201);
        QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
        // Given 20 seconds because of the number of products. The dialog closes when the fill is
        // complete.
        QVERIFY(QTest::qWaitFor([&] { return !d->isVisible(); }, 20000));
    });
    // 1,201 ticked products have 1,200 different codes. One of them, m0700, already had its line,
    // so 1,199 lines are new.
    QCOMPARE(lines.rowCount(), 1200);
    QMap<QString, QStringList> qtyOf;
    for (int r = 0; r < lines.rowCount(); ++r)
        qtyOf[cell(lines, r, "tablecode").toCaseFolded()] << cell(lines, r, "qty");
    QCOMPARE(qtyOf.size(), 1200);
    // One entry, "2": the two spellings share a line. M1200 below, ticked once, keeps the quantity
    // 1.
    QCOMPARE(qtyOf.value(QStringLiteral("m0001")), QStringList{"2"});
    QCOMPARE(qtyOf.value(QStringLiteral("m0700")), QStringList{"2"});
    QCOMPARE(qtyOf.value(QStringLiteral("m1200")), QStringList{"1"});
    QVERIFY(m_server->exec(1, "DELETE FROM aa_goods WHERE goodsid > 600"));
}
