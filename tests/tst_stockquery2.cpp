// Stock by warehouse against the protocol test server: the warehouse and category trees, the
// stock filter, the search items, thumbnails, the picture-file command and the export.
#include "dialogdriver.h"
#include "modaldriver.h"
#include "productfiles.h"
#include "testserverfixture.h"

#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "stockdocs/SS_StockQuery2.h"
#include "stockdocs/linegrid.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Lets the event loop run until no background worker is left, for at most 10 seconds, and returns
// false on a timeout. Rows and requests read straight after a click could still be the old ones,
// so callers wrap this in QVERIFY before they look at either.
bool idle()
{
    return QTest::qWaitFor([] { return runningWorkers() == 0; }, 10000);
}

// The JSON object a client posted. A body that does not parse gives an empty object, whose values
// read as empty strings, so such a request fails the comparison it is used in and does not stop
// the test program.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// "code@warehouse" of the listed rows of the products this test seeds (codes "S3…").
QStringList seededRows(const TFrm_SS_StockQuery2 *w)
{
    // The column positions are looked up once, then the rows are picked by their product code,
    // which keeps the server's other products out of the expected lists.
    const MemTable &t = w->FDM_Master1;
    const int code = t.fieldIndex(u"by_tablecode");
    const int store = t.fieldIndex(u"by_store");
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, code).startsWith(QLatin1String("S3")))
            out << t.text(r, code) + QLatin1Char('@') + t.text(r, store);
    // Sorting makes the result independent of the row order. Expected lists must therefore be
    // written in code-point order: S31 before S32, and within one product 主仓库 (U+4E3B) before 分仓库
    // (U+5206).
    out.sort();
    return out;
}

// Sends a mouse click through the viewport, so the tree's own click handling runs. The item is
// scrolled into view first because visualItemRect() gives viewport coordinates, and the centre of
// a row outside the viewport could not be hit.
void clickItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Looks through the levels of the tree for an item whose first-column text equals the argument.
// Gives null when there is none, so callers check before clicking; of several equal texts the
// first one found is used.
QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

// The window tests each open a fresh window, but they share one server and its database, and
// QtTest runs the slots in declaration order. init() resets the session and the request log,
// cleanup() drops the grid layout; a test that changes stock has to put it back itself.
class TestStockQuery2 : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Holds the copy of the grid configuration database and the exported text file. The directory
    // goes away with the test object.
    QTemporaryDir m_dir;

    // Gives a shown window whose first load has finished, or null when it was not exposed in time
    // or its workers did not end. Callers must check the pointer before using it.
    std::unique_ptr<TFrm_SS_StockQuery2> open()
    {
        auto w = std::make_unique<TFrm_SS_StockQuery2>();
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()) || !idle())
            return nullptr;
        return w;
    }

    // Other tables are read through the same AA_GetPackData/ call, so the requests are told apart
    // by table name. Each match overwrites the one before, which leaves the condition of the last
    // list request in the log. The result is empty when the list has not been asked for since
    // init() cleared the log.
    QString lastListCondition() const
    {
        QString condition;
        for (const TestServer::Request &r : (*m_server)->requests(QStringLiteral("AA_GetPackData/"))) {
            const QJsonObject b = body(r);
            if (b.value("tablename").toString() == QStringLiteral("v_aa_partstorelist a"))
                condition = b.value("condition").toString();
        }
        return condition;
    }

private slots:
    // The order counts: the database copy must exist before the pool is registered on it, and the
    // base URL must be set before the login. If a check fails here, QtTest skips the test
    // functions. Working on a copy keeps the shipped configuration file unchanged.
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        QVERIFY(m_dir.isValid());
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_StockQuery2GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // Two products of this test: S31 (配件) in both stores, empty in the main store; S32 in the branch.
        QVERIFY((*m_server)->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodstypeid, z_unitid, "
                                     "price, costprice, barcode, remark, useflag) VALUES "
                                     "(31,'S31','O''Neil 鼠标垫','ONSBD',2,1,15,0,'690031','',0),"
                                     "(32,'S32','分仓音箱','FCYX',1,1,120,80,'690032','展柜样品',0)"));
        // S31 gets a main-store row with stock 0, which the 无库存 filter needs in order to find
        // something. S32 gets no main-store row at all, so it is listed for the branch store even
        // when stock is not filtered.
        QVERIFY((*m_server)->exec(1, "INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (31,1,0),(31,2,7),(32,2,3)"));
    }
    // Runs before each test function and again before each data row. The rights are set back
    // because the export test lowers them, and the request log is emptied so that request counts
    // and lastListCondition() refer to the current window.
    void init()
    {
        SessionSettings &s = Session();
        s.RightName = QStringLiteral("管理员权限");
        s.RightDetail.clear();
        s.MainClientWidth = 1000;
        s.MainClientHeight = 600;
        (*m_server)->clearRequests();
    }
    // The workers have to finish first, since a late one could still use the server while the
    // database changes. The layout rows written by thumbnails() are then deleted, because
    // opening() and the export rely on the default columns. This runs after a failed test as well.
    void cleanup()
    {
        QVERIFY(waitForWorkers(10000));
        QVERIFY((*m_server)->exec(1, "DELETE FROM aa_stafflvcfg WHERE gridname='分仓库存主项'"));
    }

    void opening();
    void filters_data();
    void filters();
    void auditedTransferMovesStock();
    void thumbnails();
    void pictureFiles();
    void exportWithItsRight();
    void cellLook_data();
    void cellLook();
};

void TestStockQuery2::opening()
{
    auto w = open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("分仓库存"));
    // Watches the grid's model while the window lives and turns an inconsistent index or signal
    // into a test failure.
    QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // 有库存 at start.
    QVERIFY(w->RadioButton2->isChecked());
    // The main-store row of S31 has stock 0, so the filter active at start leaves it out.
    QCOMPARE(seededRows(w.get()), (QStringList{"S31@分仓库", "S32@分仓库"}));
    const int stock = w->FDM_Master1.fieldIndex(u"stock");
    for (int r = 0; r < w->FDM_Master1.rowCount(); ++r)
        QVERIFY(w->FDM_Master1.toDouble(r, stock) != 0);
    QCOMPARE(lastListCondition(), QStringLiteral("1=1 and a.stock<>0"));
    // Set when a list request was seen. Without it the loop below would pass with nothing checked
    // if no such request had been sent.
    bool fields = false;
    for (const TestServer::Request &r : (*m_server)->requests(QStringLiteral("AA_GetPackData/")))
        if (body(r).value("tablename").toString() == QStringLiteral("v_aa_partstorelist a")) {
            QVERIFY(body(r).value("fldname").toString().startsWith(QStringLiteral("partstoreid,goodsid,by_filename,by_store,")));
            QCOMPARE(body(r).value("sort").toString(), QStringLiteral("partstoreid asc"));
            fields = true;
        }
    QVERIFY(fields);
    // The trees: warehouses in use under "全部", the categories.
    QCOMPARE(w->List->TreeTabs->tabText(0), QStringLiteral("仓库"));
    QCOMPARE(w->List->TreeTabs->tabText(1), QStringLiteral("类别"));
    QTreeWidgetItem *root = w->TreeView1->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QStringLiteral("全部"));
    // The two children are the main store and the branch store.
    QCOMPARE(root->childCount(), 2);
    QVERIFY(root->isExpanded());  // the warehouses are in sight
    QVERIFY(findItem(w->TreeView1, QStringLiteral("分仓库")));
    QVERIFY(findItem(w->TreeView2, QStringLiteral("配件")));
    // The search combo: twelve items and 显示全部.
    QCOMPARE(w->List->SearchCombo->count(), 13);
    QCOMPARE(w->List->SearchCombo->itemText(0), QStringLiteral("模糊查询"));
    QCOMPARE(w->List->SearchCombo->itemText(11), QStringLiteral("按备注查询"));
    QCOMPARE(w->List->SearchCombo->itemText(12), QStringLiteral("显示全部"));
    QCOMPARE(menuItemTexts(w->AutoResfreshPop1),
             (QStringList{"刷新", "-", "图文管理", "-", "导出数据", "-", "表格列配置"}));
    // No picture column in the default layout: no thumbnails asked for.
    QCOMPARE((*m_server)->requests(QStringLiteral("AA_GetFile/")).size(), 0);
}

// One row is a set of user actions with the product rows and the piece of the SQL condition they
// must lead to. Empty names, and -1 for the search item, mean that step is skipped.
void TestStockQuery2::filters_data()
{
    QTest::addColumn<QString>("store");     // warehouse node, "" none
    QTest::addColumn<QString>("category");  // category node, "" none
    QTest::addColumn<int>("state");         // 0 全部, 1 有库存, 2 无库存
    QTest::addColumn<int>("item");          // search item, -1 no search
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("conditionPart");
    QTest::newRow("branch store") << "分仓库" << "" << 1 << -1 << "" << QStringList{"S31@分仓库", "S32@分仓库"} << " and a.storeid=2";
    QTest::newRow("root of the store tree") << "全部" << "" << 0 << -1 << "" << QStringList{"S31@主仓库", "S31@分仓库", "S32@分仓库"}
                                            << "1=1";
    // Only the seeded row with stock 0 qualifies; a product without a row in a store, such as S32
    // in the main store, is not reported as having none.
    QTest::newRow("without stock") << "" << "" << 2 << -1 << "" << QStringList{"S31@主仓库"} << " and a.stock=0";
    QTest::newRow("category, all stock") << "" << "配件" << 0 << -1 << "" << QStringList{"S31@主仓库", "S31@分仓库"}
                                         << " and a.levelcode like '00010002%'";
    // The expected text holds both terms in one string, so it also fixes their order in the
    // condition.
    QTest::newRow("category with stock: state, then category") << "" << "配件" << 1 << -1 << "" << QStringList{"S31@分仓库"}
                                                             << " and a.stock<>0 and a.levelcode like '00010002%'";
    QTest::newRow("main store, category") << "主仓库" << "配件" << 0 << -1 << "" << QStringList{"S31@主仓库"}
                                          << " and a.storeid=1";
    // The typed quote must arrive doubled inside the SQL literal. State 1 stays in force during
    // the search, so of the two S31 rows only the branch one is left.
    QTest::newRow("fuzzy search with a quote") << "" << "" << 1 << 0 << "O'Neil" << QStringList{"S31@分仓库"}
                                               << "(a.by_tablecode like '%O''Neil%' or (a.by_name like '%O''Neil%'";
    // The lower-case text finds the upper-case code: the match does not depend on case.
    QTest::newRow("by code") << "" << "" << 0 << 1 << "s32" << QStringList{"S32@分仓库"} << " a.by_tablecode like '%s32%'";
    QTest::newRow("by remark") << "" << "" << 0 << 11 << "展柜" << QStringList{"S32@分仓库"} << " a.by_remark like '%展柜%' ";
    QTest::newRow("empty search, 显示全部") << "" << "" << 0 << 12 << "" << QStringList{"S31@主仓库", "S31@分仓库", "S32@分仓库"} << " 1=1";
}

// Applies the steps in the order radio button, warehouse, category, search, and waits for the
// workers after each one so that the next acts on a finished list. The search has to come last,
// because a tree click or a radio button drops it.
void TestStockQuery2::filters()
{
    QFETCH(QString, store);
    QFETCH(QString, category);
    QFETCH(int, state);
    QFETCH(int, item);
    QFETCH(QString, text);
    auto w = open();
    QVERIFY(w);
    QRadioButton *radio = state == 0 ? w->RadioButton1 : state == 1 ? w->RadioButton2 : w->RadioButton3;
    // The window opens with RadioButton2 checked, so rows with state 1 need no click and test the
    // filter as it stands at start.
    if (!radio->isChecked()) {
        QTest::mouseClick(radio, Qt::LeftButton);
        QVERIFY(idle());
    }
    if (!store.isEmpty()) {
        w->List->TreeTabs->setCurrentIndex(0);
        QTreeWidgetItem *node = findItem(w->TreeView1, store);
        QVERIFY(node);
        clickItem(w->TreeView1, node);
        QVERIFY(idle());
    }
    if (!category.isEmpty()) {
        w->List->TreeTabs->setCurrentIndex(1);
        QTreeWidgetItem *node = findItem(w->TreeView2, category);
        QVERIFY(node);
        clickItem(w->TreeView2, node);
        QVERIFY(idle());
    }
    if (item >= 0) {
        w->List->SearchCombo->setCurrentIndex(item);
        typeText(w->List->SearchEdit, text);
        QTest::mouseClick(w->List->SearchButton, Qt::LeftButton);
        QVERIFY(idle());
    }
    // The rows and the condition are read after this click, so the filters set above have to
    // survive it.
    QTest::mouseClick(w->List->SpBtAll, Qt::LeftButton);
    QVERIFY(idle());
    QTEST(seededRows(w.get()), "rows");
    QFETCH(QString, conditionPart);
    QVERIFY2(lastListCondition().contains(conditionPart), qPrintable(lastListCondition()));
    // A tree click or a radio button drops the search, the text stays.
    if (item >= 0 && item < 12) {
        QTest::mouseClick(w->RadioButton1, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(w->List->SearchEdit->text(), text);
        // RadioButton1 asks for no stock filter, so the condition starts with the neutral 1=1
        // again once the search is gone.
        QVERIFY(lastListCondition().startsWith(QStringLiteral("1=1")));
    }
}

void TestStockQuery2::auditedTransferMovesStock()
{
    // 2 of S32 from the branch store to the main store.
    QVERIFY((*m_server)->exec(1, "INSERT INTO ss_allot (allotid, billdate, billcode, billstate, dcstoreid, drstoreid) "
                                 "VALUES (90, '2024-02-01', 'DB-90', 0, 2, 1)"));
    QVERIFY((*m_server)->exec(1, "INSERT INTO ss_allotdetail (allotid, goodsid, tablecode, name, unitid, qty, z_qty) "
                                 "VALUES (90, 32, 'S32', '分仓音箱', 1, 2, 2)"));
    // Lists "warehouse=stock" for S32, sorted so that the main store comes before the branch
    // store.
    auto stockOf = [](const TFrm_SS_StockQuery2 *w) {
        QStringList out;
        const MemTable &t = w->FDM_Master1;
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.text(r, t.fieldIndex(u"by_tablecode")) == QLatin1String("S32"))
                out << t.text(r, t.fieldIndex(u"by_store")) + QLatin1Char('=') + t.text(r, t.fieldIndex(u"stock"));
        out.sort();
        return out;
    };
    HttpClient http;
    // An empty string means that the server accepted the change; a refusal comes back as text. The
    // third argument selects the action: 0 audits the transfer, 1 further down takes the audit
    // back.
    QCOMPARE(ChangeBillState(http, 0, 0, 5, 90), QString());
    {
        // The window is closed at the end of this block, and a new one is opened after the next
        // change so that it loads the list afresh. The branch store falls from 3 to 3 - 2 = 1, the
        // main store rises from nothing to 2.
        auto w = open();
        QVERIFY(w);
        QCOMPARE(stockOf(w.get()), (QStringList{"主仓库=2", "分仓库=1"}));
    }
    QCOMPARE(ChangeBillState(http, 0, 1, 5, 90), QString());
    auto w = open();
    QVERIFY(w);
    QCOMPARE(stockOf(w.get()), (QStringList{"分仓库=3"}));  // the emptied main-store row has no stock
    // Removes the transfer and the main-store row its audit left behind, which brings S32 back to
    // the single branch row of initTestCase().
    QVERIFY((*m_server)->exec(1, "DELETE FROM ss_allotdetail WHERE allotid=90"));
    QVERIFY((*m_server)->exec(1, "DELETE FROM ss_allot WHERE allotid=90"));
    QVERIFY((*m_server)->exec(1, "DELETE FROM aa_partstore WHERE goodsid=32 AND storeid=1"));
}

void TestStockQuery2::thumbnails()
{
    // The product's picture stored as the file editor stores it.
    QTemporaryDir dir;
    // A small single-colour picture, so that the thumbnail can be compared with it pixel by pixel.
    const QByteArray png = PngOf(QSize(4, 4), Qt::blue);
    const UploadRow stored = UploadProductFile(dir.filePath(QStringLiteral("s32.png")), png, 32);
    QCOMPARE(stored.upstatus, 1);
    // The layout must be stored before the window opens, as it is what puts by_picfile among the
    // shown columns. opening() checks the opposite case, where no picture file is requested.
    QVERIFY((*m_server)->exec(1, "INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, m_colcaption, m_colwidth, "
                                 "m_colno, m_showflag, d_readonly, d_colproperties) VALUES "
                                 "(1,'分仓库存主项','by_tablecode','编号',90,1,1,1,0),(1,'分仓库存主项','stock','库存',80,2,1,1,4),"
                                 "(1,'分仓库存主项','by_picfile','图片',60,3,1,1,1)"));
    auto w = open();
    QVERIFY(w);
    QTest::mouseClick(w->List->SpBtAll, Qt::LeftButton);
    QVERIFY(idle());
    const QList<TestServer::Request> files = (*m_server)->requests(QStringLiteral("AA_GetFile/"));
    QStringList asked;  // read over several connections at once: in no set order
    for (const TestServer::Request &r : files) {
        QCOMPARE(body(r).value("fileflag").toString(), QStringLiteral("1"));
        asked << body(r).value("fileuid").toString();
    }
    // The list asks for the thumbnail, whose name is the stored file name with "s_" in front, and
    // not for the full picture.
    QVERIFY(asked.contains(QStringLiteral("s_") + stored.filename));
    const MemTable &t = w->FDM_Master1;
    const int pic = t.fieldIndex(u"by_picfile");
    QVERIFY(pic >= 0);
    // The decoded pixels are compared in one common format, since the same picture may be encoded
    // differently or decode to another image format.
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, t.fieldIndex(u"by_tablecode")) == QLatin1String("S32"))
            QCOMPARE(QImage::fromData(t.toBytes(r, pic)).convertToFormat(QImage::Format_RGB32),
                     QImage::fromData(png).convertToFormat(QImage::Format_RGB32));
}

void TestStockQuery2::pictureFiles()
{
    QList<int> opened;
    // Replaces the picture window with a recorder of its arguments. The lambda refers to the local
    // list, so it has to be taken out again before this function returns.
    SetPictureFilesWindow([&](int kind, int master, int detail) { opened = {kind, master, detail}; });
    auto w = open();
    QVERIFY(w);
    const MemTable &t = w->FDM_Master1;
    int row = -1;
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, t.fieldIndex(u"by_tablecode")) == QLatin1String("S32"))
            row = r;
    QVERIFY(row >= 0);
    // The row number counts in the table, while the grid may show the rows in another order, so
    // viewRow() translates it. The command works on the current row, hence the cell is set before
    // the trigger.
    w->cxGDBTV_M->setCurrentCell(w->cxGDBTV_M->viewRow(row), 0);
    w->N3->trigger();
    // Kind 0, with the product id 32 given both as master and as detail.
    QCOMPARE(opened, (QList<int>{0, 32, 32}));
    SetPictureFilesWindow({});
}

void TestStockQuery2::exportWithItsRight()
{
    auto w = open();
    QVERIFY(w);
    // Without the right: the refusal, no file dialog.
    Session().RightName = QStringLiteral("普通权限");
    // The rights are changed while the window is open, so the command has to read them when it is
    // triggered. The list holds a right of this window but not 0103810, the one the export needs.
    Session().RightDetail = QStringLiteral("0103802");
    MsgBoxCatcher boxes;
    w->N8->trigger();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->分仓库存中添加【导出】权限！"));
    // With it: the ticked rows as a text file, read back.
    w->cxGDBTV_M->selectAllRows();
    Session().RightDetail = QStringLiteral("0103802,0103810");
    const QString path = m_dir.filePath(QStringLiteral("stock"));
    bool chosen = false;
    // The handler is set up before the trigger because the file dialog is modal: trigger() does
    // not return until the dialog has been closed.
    onNextModal<QFileDialog>(
        [&](QFileDialog *d) {
            // This is the object name of the name field in Qt's own file dialog; a native dialog
            // has no such child.
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            QVERIFY(edit->text().startsWith(QStringLiteral("分仓库存_")));
            d->setDirectory(m_dir.path());
            d->selectNameFilter(QStringLiteral("文本文件(*.txt)"));
            edit->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
            // possible, and as the method is virtual the file dialog's own version still runs.
            static_cast<QDialog *>(d)->accept();
        },
        &chosen);
    w->N8->trigger();
    // A failed QVERIFY inside the handler leaves just the handler, so the flag is checked here to
    // show that the dialog did appear.
    QVERIFY(chosen);
    // The catcher has counted since the refusal, so the success message is the second box.
    QVERIFY(boxes.waitFor(2));
    QVERIFY(boxes.last().startsWith(QStringLiteral("导出成功！")));
    // The path was typed without an extension; the export adds it in capitals.
    QFile file(path + QStringLiteral(".TXT"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QVERIFY2(lines.first().startsWith(QStringLiteral("仓库,产品编号,产品名称")), qPrintable(lines.first()));
    // The exported rows are in no order the test relies on, so the S32 line is searched for in the
    // whole file.
    bool found = false;
    for (const QString &l : lines)
        found = found || l.startsWith(QStringLiteral("分仓库,S32,分仓音箱"));
    QVERIFY2(found, qPrintable(lines.join(QLatin1Char('|'))));
}

// Fields, values and the look they must get. Where "drawn" is false the colour and bold columns
// are fillers that cellLook() does not read.
void TestStockQuery2::cellLook_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<bool>("bold");
    const QRgb grey = qRgb(128, 128, 128);
    QTest::newRow("stock") << "stock" << "5" << true << qRgb(0, 0, 255) << true;
    QTest::newRow("stock 0") << "stock" << "0" << true << grey << false;
    // The field is by_price2, although the row is named after the prefix. Its colour comes from
    // the second colour argument, 0x102040, with red in the lowest byte: red 0x40, green 0x20,
    // blue 0x10.
    QTest::newRow("by_price") << "by_price2" << "9.5" << true << qRgb(0x40, 0x20, 0x10) << true;
    QTest::newRow("cost price") << "costprice" << "3" << true << qRgb(255, 0, 0) << true;
    QTest::newRow("cost price 0") << "costprice" << "0" << true << grey << false;
    QTest::newRow("rate 0") << "by_funit1rate" << "0" << true << grey << false;
    QTest::newRow("max stock 0") << "maxstock" << "0" << true << grey << false;
    QTest::newRow("max stock") << "maxstock" << "4" << false << QRgb(0) << false;
    // A zero turns grey in quantity, rate and cost fields, not in a text field.
    QTest::newRow("name 0") << "by_name" << "0" << false << QRgb(0) << false;
}

void TestStockQuery2::cellLook()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, drawn);
    LineCellLook look;
    // The return value tells whether the field has a look of its own. The first colour argument,
    // 0xFF0000, has its blue part in the highest byte and so is the pure blue expected for stock.
    QCOMPARE(StockQuery2CellLook(field, value, 0xFF0000, 0x102040, look), drawn);
    if (!drawn)
        return;
    QFETCH(QRgb, colour);
    QCOMPARE(look.text.rgb(), colour);
    QTEST(look.bold, "bold");
}

// Builds main() with a QApplication and runs the slots of the class. The .moc include after it
// supplies the meta-object, which is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStockQuery2)
#include "tst_stockquery2.moc"
