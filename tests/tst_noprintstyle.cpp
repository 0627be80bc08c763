// 打印 where the catalogue holds no style of the kind, pressed as an operator does in the document
// queries and in a statistics window, offscreen against the test server: each says so in the same
// words and sends no print request.
#include "dialogdriver.h"
#include "localfolder.h"
#include "testserverfixture.h"

#include "core/Clt_DM2.h"
#include "core/sessionsettings.h"
#include "output/printservice.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "statistics/RE_SS_SaleDetail1.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/docquerywindow.h"
#include "stocktake/comdiskind.h"

#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Opens two document query windows and a statistics window in turn, clicks the print button after
// selecting the rows, and checks the message box, the menus and the server's request log. The
// server, local folder and data module are built once and shared by the data rows. Login and
// registration therefore come before a window is made, and workers have to finish before what they
// may use is taken down.
class TestNoPrintStyle : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Not reset in cleanupTestCase: the folder goes with the test object, after ClearLocalPools
    // has run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(PrepareLocalFolder(m_dir->path(), QStringLiteral("Pool_NoPrintStyle_")));
        m_dm = std::make_unique<TClt_DM1>();
        SessionSettings &s = Session();
        s.ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        s.RightName = QStringLiteral("管理员权限");
        RegisterStockDocCommands();
        RegisterDocQueryWindows();
        RegisterComDisWindows();
    }
    void cleanupTestCase()
    {
        // The wait comes first, since a worker still running could reach the data module or the
        // server as they go.
        QVERIFY(waitForWorkers(10000));
        m_dm.reset();
        ClearLocalPools();
        m_server.reset();
    }

    void pressedWithoutStyle_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("拆装查询") << "拆装查询";
        QTest::newRow("调拨查询") << "调拨查询";
        QTest::newRow("入库明细统计") << "入库明细统计";
    }

    void pressedWithoutStyle()
    {
        QFETCH(QString, window);
        std::unique_ptr<QWidget> w;
        QAbstractButton *print = nullptr;
        GridView *list = nullptr;
        if (window == u"入库明细统计") {
            auto stat = std::make_unique<TFrm_RE_SS_SaleDetail1>();
            print = stat->SpeedButton1;
            list = stat->cxGDBTV_M;
            // Only ownership moves, not the window, so print and list stay valid. They are read
            // earlier because stat is null after this.
            w = std::move(stat);
        } else {
            std::unique_ptr<TDocQueryWindow> q;
            if (window == u"拆装查询")
                q = std::make_unique<TDocQueryWindow>(*FindDocQueryKind(BillKindAssembly));
            else
                q = std::make_unique<TDocQueryWindow>(TransferQueryKind());
            print = q->SpeedButton19;
            list = q->cxGDBTV_M;
            w = std::move(q);
        }
        QVERIFY(print);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Requests made while the window opens must be over before the log is cleared, or they
        // could count against the click.
        QVERIFY(QTest::qWaitFor([&] { return runningWorkers(w.get()) == 0 && w->isEnabled(); }, 15000));
        list->selectAllRows();
        (*m_server)->clearRequests();
        MsgBoxCatcher boxes;
        QTest::mouseClick(print, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        // Comparing the whole list also fails the test if a second box has appeared.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral(
                                  "无法打印！\r\n原因：本账套没有此类单据的打印样式！\r\n"
                                  "建议：请在导航窗口点击“需更新打印样式”从服务器同步打印样式，或在办公->打印配置中新建打印样式！")});
        for (QMenu *menu : w->findChildren<QMenu *>())
            QVERIFY2(!menu->isVisible(), qPrintable(menu->objectName()));
        QCOMPARE((*m_server)->requests(QStringLiteral("PR_Print/")).size(), 0);
        // Lets workers started by the click end while w still exists.
        QVERIFY(waitForWorkers(10000));
    }
};

QTEST_MAIN(TestNoPrintStyle)
#include "tst_noprintstyle.moc"
