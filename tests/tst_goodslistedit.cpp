// The product list with the real product editor behind 新增, 修改 and a double click, and the
// editor's labels with the captions the client ships, against the protocol test server.
#include "dialogdriver.h"
#include "listdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "basedata/AA_GoodsEdit1.h"
#include "basedata/AA_GoodsList.h"
#include "basedata/basedatawiring.h"
#include "basedata/listbulk.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/memtablemodel.h"
#include "platform/popupbox.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "staff/Clt_TreeList.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A body that is no JSON object comes out as an empty object, so a comparison on one of its values
// fails with the empty text shown instead of crashing the run.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Waits until the background workers, the paged list, the bulk job and the detail tab are all at
// rest, at most 15 seconds. qWaitFor keeps the event loop turning, so queued results reach the
// window meanwhile. False means something was still running at the end.
bool idle(TFrm_AA_GoodsList *w)
{
    return QTest::qWaitFor(
        [w] { return runningWorkers() == 0 && !w->List->isBusy() && !w->Bulk->isRunning() && !w->isTabLoading(); },
        15000);
}

// The same for the editor, which has a busy state, a detail load and workers of its own beside the
// shared worker count.
bool idle(TFrm_AA_GoodsEdit1 *e)
{
    return QTest::qWaitFor(
        [e] { return !e->isBusy() && !e->isDetailLoading() && !e->hasRunningWorkers() && runningWorkers() == 0; }, 15000);
}

// The reads of the list's page (the editor reads single products by their id).
int listReads(TestServer &server)
{
    // Both the table name and the opening "1=1" must match. A read of the same view under another
    // condition, such as the editor's read by id, leaves the count alone.
    int n = 0;
    for (const TestServer::Request &r : server.requests(QStringLiteral("AA_GetPackData/")))
        if (const QJsonObject b = body(r); b.value("tablename").toString() == QLatin1String("v_aa_goodslist a") &&
                                           b.value("condition").toString().startsWith(QLatin1String("1=1")))
            ++n;
    return n;
}

// A step on the editor that, once a check in it failed, closes the editor so the test ends.
std::function<void(TFrm_AA_GoodsEdit1 *)> guarded(std::function<void(TFrm_AA_GoodsEdit1 *)> step)
{
    // A failed QVERIFY returns from the step's lambda and no further. The editor would then stay
    // open and the click that opened it would not return. A step that got as far as saving may
    // have closed the editor already, hence the look at isVisible.
    return [step](TFrm_AA_GoodsEdit1 *e) {
        step(e);
        if (QTest::currentTestFailed() && e->isVisible())
            e->reject();
    };
}

}  // namespace

// Each test opens a window of its own against one server and one database. init() clears the
// request log and the faults but not the data: the product added by addFromList and the names
// changed by editFromList are still there for the tests after them. Row counts are therefore
// compared with a count taken at the start of the same test, not with a constant.
class TestGoodsListEdit : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Holds the copied layout database; the pool registered in initTestCase points into this
    // directory, so it has to last as long as the tests.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        // The layouts and captions exactly as the client ships them.
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        // The tests work on a copy, so the shipped file in the source tree is left as it is.
        // QFile::copy does not overwrite, which is no matter in a new temporary directory.
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server.baseUrl();
        // Fifty rows to a page keep the few products on one page. addFromList relies on it: it
        // expects 总记录 to equal the number of loaded rows.
        QVERIFY(m_server->exec(1, "UPDATE xt_accountset SET cfgvalues='50' WHERE cfgkey='pagesize_p'"));
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        Session().OperatorName = QStringLiteral("管理员");
        // addFromList expects this default unit, by its name 个, in the unit box of a new product.
        Session().DefaultUnitId = 1;
        Session().DefaultUnitName = QStringLiteral("个");
        Session().MainClientWidth = 1100;
        Session().MainClientHeight = 700;
        RegisterBaseDataWindows();
        RegisterCategoryTrees();
        // E2 is the row the double click edits. It has a model to be emptied and no picture,
        // unlike the demo product P0002.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, goodsmodal, z_unitid, goodstypeid, price, useflag) "
                                  "VALUES (301,'E1','改型一','M-1',1,1,1,0),(302,'E2','改型二','M-2',1,1,1,0)"));
    }
    void init()
    {
        m_server->clearRequests();
        m_server->clearFaults();
    }
    // A worker left over from one test could otherwise log its request in the next one, where the
    // counts are exact.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void addFromList();
    void editFromList_data();
    void editFromList();
    void newProductWithoutId();
    void shippedCaptions();
};

// The new row has to come from the save alone: the request log is emptied before the click, and at
// the end it may hold no read of the list's page.
void TestGoodsListEdit::addFromList()
{
    TFrm_AA_GoodsList w;
    // Watches the model's signals while the row is inserted and reports a wrong one as a test
    // failure. Declared after the window, it is destroyed before the model it watches.
    QAbstractItemModelTester tester(w.cxGDBTV_M->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.show();
    QVERIFY(idle(&w));
    const int before = w.FDM_Master1.rowCount();
    QVERIFY(before > 0);
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：%1").arg(before));
    bool ran = false;
    // Registered before the click, because the editor runs inside it: ran is checked straight
    // after the click returns.
    onNextModal<TFrm_AA_GoodsEdit1>(guarded(
        [&](TFrm_AA_GoodsEdit1 *e) {
            QVERIFY(idle(e));
            QCOMPARE(e->windowTitle(), QStringLiteral("产品资料"));
            QCOMPARE(e->EditMode, 0);
            QCOMPARE(e->Box_Unit->text(), QStringLiteral("个"));
            typeText(e->Edit1, QStringLiteral("列表新品"));
            // The quote shows that the code survives the way into the database; the query below
            // doubles it for the same reason.
            typeText(e->Edit3, QStringLiteral("LB'01"));
            typeText(e->Edit4, QStringLiteral("X-9"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        }),
        &ran);
    m_server->clearRequests();
    QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    QVERIFY(ran);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    QVERIFY(idle(&w));

    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_EditMulit/")));
    // A new product is sent with flag 1, a changed one with 2, as editFromList checks.
    QCOMPARE(b.value("updateflag").toString(), QStringLiteral("1"));
    const int id = m_server->scalar(1, QStringLiteral("SELECT goodsid FROM aa_goods WHERE tablecode='LB''01'")).toInt();
    QVERIFY(id > 0);
    // The list gained the product as a row of its own, read back from the server.
    QCOMPARE(w.FDM_Master1.rowCount(), before + 1);
    const int row = rowWith(w.FDM_Master1, "tablecode", QStringLiteral("LB'01"));
    QVERIFY(row >= 0);
    QCOMPARE(cellOf(w.FDM_Master1, row, "name"), QStringLiteral("列表新品"));
    QCOMPARE(cellOf(w.FDM_Master1, row, "goodsmodal"), QStringLiteral("X-9"));
    QCOMPARE(cellOf(w.FDM_Master1, row, "by_zunit"), QStringLiteral("个"));
    QCOMPARE(w.FDM_Master1.toInt(row, w.FDM_Master1.fieldIndex(u"goodsid")), id);
    // The grid's cursor has moved to the new product. currentRow counts in the order shown, so it
    // is mapped to the table's row first.
    QCOMPARE(w.cxGDBTV_M->tableRow(w.cxGDBTV_M->currentRow()), row);
    // 总记录 counts it at once, without a new read of the list.
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：%1").arg(before + 1));
    QCOMPARE(listReads(m_server.server()), 0);
}

// The two rows differ in more than the way in: P0002 has a picture and gets a model with a quote,
// E2 has none and gets its model emptied.
void TestGoodsListEdit::editFromList_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("model");
    QTest::newRow("修改") << false << "P0002" << "K'1";
    QTest::newRow("double click") << true << "E2" << "";
}

void TestGoodsListEdit::editFromList()
{
    QFETCH(bool, doubleClick);
    QFETCH(QString, code);
    QFETCH(QString, model);
    TFrm_AA_GoodsList w;
    QAbstractItemModelTester tester(w.cxGDBTV_M->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.show();
    QVERIFY(idle(&w));
    const int row = rowWith(w.FDM_Master1, "tablecode", code);
    QVERIFY(row >= 0);
    const int pic = w.FDM_Master1.fieldIndex(u"picfile");
    QVERIFY(pic >= 0);
    const QByteArray thumb = w.FDM_Master1.toBytes(row, pic);
    QCOMPARE(thumb.startsWith("\x89PNG"), code == QLatin1String("P0002"));  // a demo product with a picture
    const int id = w.FDM_Master1.toInt(row, w.FDM_Master1.fieldIndex(u"goodsid"));
    const int count = w.FDM_Master1.rowCount();
    // The table and the grid number their rows separately: row reads the data, viewRow addresses
    // the cell on screen.
    const int viewRow = w.cxGDBTV_M->viewRow(row);
    w.cxGDBTV_M->setCurrentCell(viewRow);
    // Moving to another row can set a detail tab loading; the log is cleared once that is over.
    QVERIFY(idle(&w));
    m_server->clearRequests();

    bool ran = false;
    onNextModal<TFrm_AA_GoodsEdit1>(guarded(
        [&](TFrm_AA_GoodsEdit1 *e) {
            QVERIFY(idle(e));
            QCOMPARE(e->EditMode, 1);
            QCOMPARE(e->GoodsId, id);
            QCOMPARE(e->Edit3->text(), code);
            // Emptied by key first. For P0002 the new model then replaces the old one, and for E2,
            // with nothing to type, an empty model is what gets saved.
            e->Edit4->selectAll();
            QTest::keyClick(e->Edit4, Qt::Key_Delete);
            if (!model.isEmpty())
                typeText(e->Edit4, model);
            e->Edit1->selectAll();
            typeText(e->Edit1, QStringLiteral("改后名称"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        }),
        &ran);
    if (doubleClick) {
        QTableView *v = w.cxGDBTV_M->tableView();
        // Scrolled into view first, since a click outside the viewport would miss the cell.
        v->scrollTo(v->model()->index(viewRow, 2));
        const QRect cell = v->visualRect(v->model()->index(viewRow, 2));
        QVERIFY(v->viewport()->rect().contains(cell.center()));
        // A single click comes before the double click, as it does from a real mouse.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    } else {
        QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);
    }
    QVERIFY(ran);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    QVERIFY(idle(&w));

    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_EditMulit/")));
    QCOMPARE(b.value("updateflag").toString(), QStringLiteral("2"));
    // For E2 the expected model is empty; a null value read as text compares equal to it too.
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT goodsmodal FROM aa_goods WHERE goodsid=%1").arg(id)).toString(), model);
    // The row changed in place: same count and position, its thumbnail kept, the page not read again.
    QCOMPARE(w.FDM_Master1.rowCount(), count);
    QCOMPARE(w.FDM_Master1.toInt(row, w.FDM_Master1.fieldIndex(u"goodsid")), id);
    QCOMPARE(cellOf(w.FDM_Master1, row, "name"), QStringLiteral("改后名称"));
    QCOMPARE(cellOf(w.FDM_Master1, row, "goodsmodal"), model);
    QCOMPARE(cellOf(w.FDM_Master1, row, "tablecode"), code);
    QCOMPARE(w.FDM_Master1.toBytes(row, pic), thumb);
    QCOMPARE(listReads(m_server.server()), 0);
    // The grid has to show the new name as well as the table. The column is looked up by field, as
    // its place depends on the layout.
    QCOMPARE(w.cxGDBTV_M->cellText(viewRow, w.cxGDBTV_M->columnOfField(QStringLiteral("name"))), QStringLiteral("改后名称"));
}

void TestGoodsListEdit::newProductWithoutId()
{
    // Saved, but the reply names no id: said so, no empty row; the list reads its page again.
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    const int before = w.FDM_Master1.rowCount();
    m_server->clearRequests();
    // An empty msg counts as success, and no id comes with it. The reply is given in place of the
    // save, so the page read again still has the same number of rows.
    m_server->setFault(QStringLiteral("AA_EditMulit/"), TestServer::Fault::raw(R"({"result":[{"msg":""}]})"));
    MsgBoxCatcher boxes;
    bool ran = false;
    onNextModal<TFrm_AA_GoodsEdit1>(guarded(
        [&](TFrm_AA_GoodsEdit1 *e) {
            QVERIFY(idle(e));
            typeText(e->Edit1, QStringLiteral("无编号回复"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        }),
        &ran);
    QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    QVERIFY(ran);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    QVERIFY(idle(&w));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("单据已经保存，但服务器没有返回单据编号，请在单据查询中查看该单据！")});
    // One request: the missing id must not make the editor save a second time.
    QCOMPARE(m_server->requests(QStringLiteral("AA_EditMulit/")).size(), 1);
    QCOMPARE(listReads(m_server.server()), 1);
    QCOMPARE(w.FDM_Master1.rowCount(), before);
    for (int r = 0; r < w.FDM_Master1.rowCount(); ++r)
        QVERIFY(!cellOf(w.FDM_Master1, r, "name").isEmpty());
}

void TestGoodsListEdit::shippedCaptions()
{
    // With the shipped default captions every shown label keeps a caption.
    TFrm_AA_GoodsEdit1 editor;
    editor.show();
    QVERIFY(idle(&editor));
    QStringList blank;
    int shown = 0;
    for (QWidget *panel : {editor.GridPanel1, editor.GridPanel2})
        for (QLabel *l : panel->findChildren<QLabel *>()) {
            // LB_UpdateLog may be blank. isVisibleTo asks about the label within the editor, so
            // labels hidden by the layout are left out.
            if (!l->isVisibleTo(&editor) || l == editor.LB_UpdateLog)
                continue;
            ++shown;
            // The running number tells labels without an object name apart: the seventh one shown
            // would be listed as "#7".
            if (l->text().isEmpty())
                blank << l->objectName() + QLatin1Char('#') + QString::number(shown);
        }
    // Without a lower bound the check for blanks would also pass if no label were found.
    QVERIFY(shown >= 30);
    QVERIFY2(blank.isEmpty(), qPrintable(blank.join(u',')));
    QCOMPARE(editor.Label1->text(), QStringLiteral("产品名称："));
    QCOMPARE(editor.Label3->text(), QStringLiteral("产品编号："));
    QCOMPARE(editor.Label_Unit->text(), QStringLiteral("基本单位："));
    // Hidden labels are gathered here too, since these captions have to be applied whether their
    // label is shown or not.
    QStringList texts;
    for (QLabel *l : editor.GridPanel1->findChildren<QLabel *>())
        texts << l->text();
    for (QLabel *l : editor.GridPanel2->findChildren<QLabel *>())
        texts << l->text();
    for (const char *caption : {"换算比率1：", "换算比率2：", "类别：", "辅助单位1：", "成本价：", "自定义6：", "备注："})
        QVERIFY2(texts.contains(QString::fromUtf8(caption)), caption);
    // The captions were applied; a six-character caption is not made smaller.
    for (QLabel *l : editor.GridPanel2->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("换算比率1："))
            QCOMPARE(l->font().pointSize(), 9);
}

// The test class is declared in this source file, so its moc output has to be included here for
// the Q_OBJECT code to be compiled.
QTEST_MAIN(TestGoodsListEdit)
#include "tst_goodslistedit.moc"
