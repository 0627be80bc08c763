// 打印 in the stock-in and stock-out queries, driven offscreen against the protocol test server: the
// printed PDF read back with pdftotext, the server's print count shown after 刷新, and a query whose
// kind has no print style.
#include "dialogdriver.h"
#include "localfolder.h"
#include "pdftext.h"
#include "testserverfixture.h"

#include "core/Clt_DM2.h"
#include "core/sessionsettings.h"
#include "output/printservice.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/docquerywindow.h"

#include <QMenu>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Prints a stock-in and a stock-out document through the real query windows and compares the
// resulting PDF as text. initTestCase logs in to the test server, sends print output to a file and
// puts in one document and one print style for each direction. printToPdf then goes from the
// selected row through the style menu to the sink file, and on to the server's print count and the
// refreshed list. The cases share the server, the data module and the catalogue, so the case that
// removes a style puts it back. Windows are driven only once idle reports that loading has ended.
class TestQueryPrint : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;
    // The PDF that takes the place of a printer. Each print goes to the same path, which is why
    // printToPdf deletes the file first.
    QString m_sink;

    TestServer &server() { return m_server->server(); }

    // Waits up to 15 seconds for three things at once: the query is done, the lines of the
    // document are loaded, and no worker of this window is running. Any one of them alone can hold
    // while another step is still on its way. Returns false on timeout, so callers wrap it in
    // QVERIFY.
    bool idle(TDocQueryWindow &q)
    {
        return QTest::qWaitFor([&q] { return !q.isBusy() && !q.linesLoading() && runningWorkers(&q) == 0; }, 15000);
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(PrepareLocalFolder(m_dir->path(), QStringLiteral("Pool_QueryPrint_")));
        SessionSettings &s = Session();
        m_dm = std::make_unique<TClt_DM1>();
        s.ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        s.AccountId = 1;
        s.RightName = QStringLiteral("管理员权限");
        // This name heads the expected printouts, as in 演示贸易有限公司入库单.
        s.RegName = QStringLiteral("演示贸易有限公司");
        s.UseAccountName = false;
        // Without the preview, picking a style prints straight to the sink, and the case needs to
        // wait only for the job to end.
        s.PrintPreview = false;
        s.PrintFixed = false;
        m_sink = m_dir->path() + QStringLiteral("/sink.pdf");
        SetPrintSink(m_sink);
        RegisterStockDocCommands();
        RegisterDocQueryWindows();
        // a stock-in of two lines and a stock-out of one, on a day of their own
        server().setNow(QDateTime(QDate(2030, 6, 1), QTime(10, 0)));
        QVERIFY(server().exec(1, QStringLiteral(
            "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, storeid, linkman, "
            "phone, totalqty, totalamt, discamt, factamt, cnamt, m_remark, printqty) VALUES "
            "(901, '2030-06-01', 'RK20300601-0001', '张三', 0, 1, 1, 1, '王经理', '010-8888', 12, 1260, 0, 1260, "
            "'壹仟贰佰陆拾元整', '日期面议', 0), "
            "(902, '2030-06-01', 'CK20300601-0001', '张三', 1, 1, 1, 1, '王经理', '010-8888', 3, 300, 15, 285, "
            "'贰佰捌拾伍元整', '人工送货', 0)")));
        // The lines add up to the stored totals: 10 × 100 + 2 × 130 = 1260 for 901 and 3 × 100 =
        // 300 for 902, from which 15 is taken off to give 285.
        QVERIFY(server().exec(1, QStringLiteral(
            "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, price, newprice, amt, "
            "d_remark) VALUES (901, 1, 'P0001', '显示器', '24寸', 1, 10, 100, 100, 1000, '大面板'), "
            "(901, 2, 'P0002', '金属支架', '', 1, 2, 130, 130, 260, ''), "
            "(902, 1, 'P0001', '显示器', '24寸', 1, 3, 100, 100, 300, '入库后检验')")));
        // The last argument is the kind kept in flag2: 0 for stock-in, 3 for stock-out.
        // printWithoutStyle deletes by that 3.
        QVERIFY(AddPrintStyle(m_dm->Query_Print(), QStringLiteral("入库单A"), QStringLiteral("1_ss_rkd1.fr3"), 0));
        QVERIFY(AddPrintStyle(m_dm->Query_Print(), QStringLiteral("出库单A"), QStringLiteral("1_ss_ckd1.fr3"), 3));
    }

    // Waits for the workers before taking anything away that they may use. The data module goes
    // before the pools, and the server goes last.
    void cleanupTestCase()
    {
        QVERIFY(waitForWorkers(10000));
        SetPrintSink(QString());
        m_dm.reset();
        ClearLocalPools();
        m_server.reset();
    }

    void printToPdf_data()
    {
        QTest::addColumn<bool>("in");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("expected");  // the whole of pdftotext's output
        QTest::newRow("入库查询")
            << true << "入库单A"
            << "演示贸易有限公司入库单\n单据编号：RK20300601-0001\n\n开单日期：2030-06-01\n\n仓库：主仓库\n\n"
               "往来单位：北京华联商贸\n\n联系人：王经理\n\n电话：010-8888\n\n出入库类型：\n\n业务员：\n\n"
               "备注：日期面议\n\n序号\n\n编号\n\n名称\n\n1\n\nP0001\n\n显示器\n\n2\n\nP0002\n\n金属支架\n\n"
               "规格型号\n24寸\n\n单位\n\n数量\n\n单价\n\n金额\n\n个\n\n10.00\n\n100.00\n\n1000.00 大面板\n\n"
               "个\n\n2.00\n\n130.00\n\n260.00\n\n合计\n\n12.00\n\n备注\n\n1260.00\n\n"
               "大写金额：壹仟贰佰陆拾元整\n开单人：张三\n\n本页合计：1260.00\n\n仓管员：\n\n审核人：\n\n签收人：\n\n"
               "第1页 共1页\n\n\f";
        // The amount in words is 叁佰元整, worked out from the printed lines, and not the 贰佰捌拾伍元整
        // stored with the document. The blank lines and the order of the cells are pdftotext's, so
        // moving an object in the template can change this text.
        QTest::newRow("出库查询")
            << false << "出库单A"
            << "演示贸易有限公司出库单\n单据编号：CK20300601-0001\n\n开单日期：2030-06-01\n\n仓库：主仓库\n\n"
               "往来单位：北京华联商贸\n\n联系人：王经理\n\n电话：010-8888\n\n出入库类型：\n\n业务员：\n\n"
               "备注：人工送货\n\n序号\n1\n\n编号\nP0001\n\n名称\n显示器\n\n规格型号\n24寸\n\n单位\n个\n\n合计\n\n"
               "数量\n3.00\n\n单价\n\n金额\n\n备注\n\n300.00 入库后检验\n\n100.00\n\n3.00\n\n300.00\n\n"
               "大写金额：叁佰元整\n开单人：张三\n\n本页合计：300.00\n\n仓管员：\n\n审核人：\n\n签收人：\n\n"
               "第1页 共1页\n\n\f";
    }

    // The operator selects the document, presses 打印 and picks the style; the PDF carries the
    // document as printed; after 刷新 the list shows the print the server counted.
    void printToPdf()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QFETCH(bool, in);
        QFETCH(QString, style);
        QFETCH(QString, expected);
        // A file left by the previous data row would satisfy the size check below before this
        // print has written anything.
        QFile::remove(m_sink);
        TDocQueryWindow q(in ? StockInQueryKind() : StockOutQueryKind());
        q.show();
        QVERIFY(QTest::qWaitForWindowExposed(&q));
        QVERIFY(idle(q));
        const int qty = q.FDM_Master1.fieldIndex(u"printqty");
        QCOMPARE(q.FDM_Master1.rowCount(), 1);
        QCOMPARE(q.FDM_Master1.toInt(0, qty), 0);
        // Printing works on the selected rows, so the document has to be selected before the
        // button is pressed.
        q.cxGDBTV_M->selectAllRows();
        QTest::mouseClick(q.SpeedButton19, Qt::LeftButton);
        QMenu *menu = q.findChild<QMenu *>(QStringLiteral("PM_Print"));
        QVERIFY(menu);
        // The catalogue holds two styles, but the menu offers only the one of this window's kind.
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), style);
        menu->actions().first()->trigger();
        menu->hide();
        // Two waits: first for the job to end, then for the file to have content, so that
        // pdftotext does not meet a missing or empty file.
        QVERIFY(QTest::qWaitFor([] { return !PrintInProgress(); }, 20000));
        QVERIFY(QTest::qWaitFor([this] { return QFileInfo(m_sink).size() > 0; }, 20000));
        QCOMPARE(PdfToText(m_sink), expected);

        // the server counted the print: 刷新 reads it back
        const QString id = in ? QStringLiteral("901") : QStringLiteral("902");
        QCOMPARE(server().scalar(1, QStringLiteral("SELECT printqty FROM ss_sale WHERE saleid=") + id).toInt(), 1);
        // Puts the shown count back to 0, so that the 1 found after the refresh must have come
        // from the server.
        q.FDM_Master1.setValue(0, qty, 0);  // what the list said before the print
        q.N_Refresh->trigger();
        QVERIFY(idle(q));
        QCOMPARE(q.FDM_Master1.rowCount(), 1);
        QCOMPARE(q.FDM_Master1.toInt(0, qty), 1);
    }

    // No style of the kind in the catalogue: 打印 says so and how to get one; nothing is sent.
    void printWithoutStyle()
    {
        // The query object belongs to the data module and is shared, so finish releases the
        // statement before the window uses the catalogue.
        QSqlQuery &sql = m_dm->Query_Print();
        QVERIFY(sql.exec(QStringLiteral("delete from printcfg where flag2=3")));
        sql.finish();
        TDocQueryWindow q(StockOutQueryKind());
        q.show();
        QVERIFY(QTest::qWaitForWindowExposed(&q));
        QVERIFY(idle(q));
        q.cxGDBTV_M->selectAllRows();
        // Emptied after the window has loaded, so the count of PR_Print/ requests below covers the
        // click alone.
        server().clearRequests();
        // Has to exist before the click that opens the message box.
        MsgBoxCatcher boxes;
        QTest::mouseClick(q.SpeedButton19, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("提示")});
        QCOMPARE(boxes.texts, QStringList{QStringLiteral(
                                  "无法打印！\r\n原因：本账套没有此类单据的打印样式！\r\n"
                                  "建议：请在导航窗口点击“需更新打印样式”从服务器同步打印样式，或在办公->打印配置中新建打印样式！")});
        QVERIFY(!q.findChild<QMenu *>(QStringLiteral("PM_Print")));
        QCOMPARE(server().requests(QStringLiteral("PR_Print/")).size(), 0);
        // Puts the deleted style back, so the catalogue is as initTestCase left it.
        QVERIFY(AddPrintStyle(m_dm->Query_Print(), QStringLiteral("出库单A"), QStringLiteral("1_ss_ckd1.fr3"), 3));
    }
};

// The cases open widgets, so this needs the full application object and not the guiless one.
QTEST_MAIN(TestQueryPrint)
#include "tst_queryprint.moc"
