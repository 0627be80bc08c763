// The product list: its conditions, colours and update texts, and the window driven as an
// operator would against the protocol test server (thumbnails, the lower tabs, the bulk runs).
#include "dialogdriver.h"
#include "listdriver.h"
#include "listscenarios.h"
#include "modaldriver.h"
#include "productfiles.h"
#include "testserverfixture.h"

#include "basedata/AA_GoodsList.h"
#include "basedata/Clt_GoodsSel1.h"
#include "basedata/basedatawiring.h"
#include "basedata/listbulk.h"
#include "core/categorytree.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/memtablemodel.h"
#include "platform/worker.h"
#include "platform/json.h"
#include "shell/pagedlist.h"
#include "staff/Clt_TreeList.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Checks the product list window from two sides: its pure text and colour functions against data
// tables, and the real window against a local protocol server whose recorded requests and database
// are inspected afterwards. The window tests follow one pattern: open the window, wait until
// everything has settled, clear the recorded requests, act as the operator would, wait again, then
// compare requests, shown cells and database rows. All tests share one server database, so what
// one test writes is there for the next one. Table reads share a single request path and are told
// apart only by the view name in their JSON body.
const QString kLoad = QStringLiteral("AA_GetPackData/");

// A body that is not a JSON object gives an empty object, so the values looked up in it come out
// as empty strings or zeros and the caller's comparison fails instead of crashing.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Waits until four things hold in the same look: no worker runs, the list is not busy, no bulk run
// is under way and no lower tab is loading. One alone is not enough, because the end of one step
// can start the next, as a list read is followed by a tab read. The wait keeps the event loop
// turning, so results can be delivered meanwhile. Gives false after 15 seconds, hence the QVERIFY
// around the calls.
bool idle(TFrm_AA_GoodsList *w)
{
    return QTest::qWaitFor(
        [w] { return runningWorkers() == 0 && !w->List->isBusy() && !w->Bulk->isRunning() && !w->isTabLoading(); },
        15000);
}

// The reads of view since the requests were cleared (their bodies).
QList<QJsonObject> readsOf(TestServer &server, const QString &view)
{
    QList<QJsonObject> out;
    // The view name must match exactly, with the alias " a" that the window sends. A name without
    // it would find nothing, and a check for zero reads would then pass for the wrong reason.
    for (const TestServer::Request &r : server.requests(kLoad))
        if (const QJsonObject b = body(r); b.value("tablename").toString() == view)
            out << b;
    return out;
}

}  // namespace

// Holds the server and a temporary folder for the whole run. Every test builds its own window, so
// ticks, filters and the current row do not carry over, whereas database changes do.
class TestGoodsList : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        // The grid configuration database is copied to the temporary folder and registered from
        // there, so a run cannot alter the file in the source tree.
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(m_server->exec(1, "UPDATE xt_accountset SET cfgvalues='50' WHERE cfgkey='pagesize_p'"));
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // The quote in the operator's name is deliberate: each update text must carry it doubled,
        // as valueUpdates checks with updateop='管''理员'. The name is set after the login, so the
        // login cannot replace it.
        Session().OperatorName = QStringLiteral("管'理员");
        Session().MainClientWidth = 1100;
        Session().MainClientHeight = 700;
        RegisterBaseDataWindows();
        RegisterCategoryTrees();
        // Products of this test: D2 is on a document.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, z_unitid, goodstypeid, price, useflag) VALUES "
                                  "(201,'D1','删一',1,1,1,0),(202,'D2','删二',1,1,1,0),(203,'D3','删三',1,1,1,0),"
                                  "(211,'U1','改一',1,1,1,0),(212,'U2','改二',1,1,1,0),(213,'U3','改三',1,1,1,0)"));
        QVERIFY(m_server->exec(1, "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, unitid, qty) VALUES "
                                  "(2, 202, 'D2', '删二', 1, 1)"));
        // In SQL the doubled quote stands for one, so the stored material is 木'质. The material
        // update has to pick it by that text and quote it again.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_texture (name, namecode, useflag) VALUES ('木''质', 'MZ', 0)"));
    }
    // Runs before each test and each data row, so a test counts only its own requests.
    void init() { m_server->clearRequests(); }
    // Workers are waited for first, so none is left running into the next test. The editor opener
    // is then removed because the one set in menuAndEditorResult refers to that test's local
    // variables, which are gone by now.
    void cleanup()
    {
        QVERIFY(waitForWorkers(10000));
        SetGoodsEditorOpener({});
    }

    // Qt Test runs these slots in the order of their declaration, and some rely on it: the
    // thumbnail check expects three files and no picture for the test's products, so it comes
    // before the upload, and categoryChange needs the in-use state that valueUpdates puts back.
    // Check the shared rows before moving a slot.
    void searchConditions_data();
    void searchConditions();
    void cellLooks_data();
    void cellLooks();
    void setTexts_data();
    void setTexts();
    void firstReadWithThumbnail();
    void uploadedPictureShows();
    void lowerTabFollowsRow();
    void menuAndEditorResult();
    void bulkDeleteWithRefusal();
    void valueUpdates();
    void categoryChange();
    void storageWarehouses();
    void refusedRights();
    void firstReadAfterTheLowerGrids();
    void stateBeforeCategory();
};

void TestGoodsList::searchConditions_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("condition");
    // The typed O'B as it must appear inside an SQL literal. It replaces each X in the expected
    // text below, which works because X occurs there only as the placeholder.
    const QString x = QStringLiteral("O''B");
    QTest::newRow("fuzzy, quote")
        << 0 << "O'B"
        << QStringLiteral(" (a.tablecode like '%X%' or  (a.name like '%X%' or a.namecode like '%X%') or a.goodsmodal like "
                          "'%X%'  or a.providerno like '%X%' or a.texture_name like '%X%' or a.parea_name like '%X%' or "
                          "a.by_zunit like '%X%' or a.brand_name like '%X%' or a.color_name like '%X%' or a.barcode like "
                          "'%X%' or a.remark like '%X%')")
               .replace(QStringLiteral("X"), x);
    QTest::newRow("code") << 1 << "P1" << " a.tablecode like '%P1%'";
    QTest::newRow("name") << 2 << "键" << " (a.name like '%键%' or a.namecode like '%键%')";
    QTest::newRow("model") << 3 << "K" << " a.goodsmodal like '%K%'";
    QTest::newRow("maker code") << 4 << "M" << " a.providerno like '%M%'";
    QTest::newRow("material") << 5 << "木" << " a.texture_name like '%木%'";
    QTest::newRow("origin") << 6 << "京" << " a.parea_name like '%京%'";
    QTest::newRow("unit") << 7 << "个" << " a.by_zunit like '%个%'";
    QTest::newRow("brand") << 8 << "B" << " a.brand_name like '%B%'";
    QTest::newRow("colour") << 9 << "红" << " a.color_name like '%红%'";
    // The trailing blank here and in the next row is part of the expected text, as is the leading
    // blank elsewhere: the comparison is exact.
    QTest::newRow("barcode") << 10 << "69" << " a.barcode like '%69%' ";
    QTest::newRow("remark") << 11 << "r" << " a.remark like '%r%' ";
    // An empty search text must give a condition that is true for every row, whichever column is
    // chosen. Conditions on state and category can then be appended with "and" without a special
    // case.
    QTest::newRow("empty text") << 5 << "" << " 1=1";
}

void TestGoodsList::searchConditions()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(QString, condition);
    // The data rows address the items by position, so the size is checked before the index is
    // used. A new search item changes the size and, unless added at the end, the numbers in the
    // table.
    const QList<PagedListSearchItem> items = GoodsSearchItems();
    QCOMPARE(items.size(), 12);
    QCOMPARE(SearchConditionFor(items[item], text), condition);
}

void TestGoodsList::cellLooks_data()
{
    QTest::addColumn<int>("view");  // 0 list, 1 storage warehouses, 2 prices
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("bold");
    // These two constants must equal the session colours set in cellLooks, otherwise the coloured
    // rows fail.
    const QColor c1 = QColor::fromRgb(ColourToRgb(0xFF0000));
    const QColor c2 = QColor::fromRgb(ColourToRgb(0x008000));
    const QColor grey(128, 128, 128);
    QTest::newRow("stock") << 0 << "stock" << "12" << true << c1 << true;
    QTest::newRow("stock 0") << 0 << "stock" << "0" << true << grey << false;
    // In the list a maximum stock is greyed at zero and otherwise left to the normal drawing,
    // while the warehouse grid has no rule for the field even at zero. That is why "store max"
    // below expects false.
    QTest::newRow("max stock 0") << 0 << "maxstock" << "0" << true << grey << false;
    QTest::newRow("max stock") << 0 << "maxstock" << "5" << false << QColor() << false;
    QTest::newRow("price") << 0 << "price3" << "9.5" << true << c2 << true;
    // The cost price has a fixed red that does not come from the session's colours.
    QTest::newRow("cost price") << 0 << "costprice" << "7" << true << QColor(255, 0, 0) << true;
    QTest::newRow("rate 0") << 0 << "f_unit1rate" << "0" << true << grey << false;
    QTest::newRow("rate") << 0 << "f_unit1rate" << "10" << false << QColor() << false;
    // The value "0" in a name field must stay undrawn: greying depends on the field, not just on
    // the text being zero.
    QTest::newRow("name") << 0 << "name" << "0" << false << QColor() << false;
    QTest::newRow("store stock") << 1 << "stock" << "3" << true << c1 << true;
    QTest::newRow("store stock 0") << 1 << "stock" << "0" << true << grey << false;
    QTest::newRow("store max") << 1 << "maxstock" << "0" << false << QColor() << false;
    QTest::newRow("company price") << 2 << "price" << "860" << true << c2 << true;
    QTest::newRow("company price 0") << 2 << "price" << "0" << true << grey << false;
}

void TestGoodsList::cellLooks()
{
    QFETCH(int, view);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, drawn);
    QFETCH(QColor, colour);
    QFETCH(bool, bold);
    Session().CellColour1 = 0xFF0000;
    Session().CellColour2 = 0x008000;
    CellLook look;
    // Each of the three grids has its own look function with the same shape: true means it has
    // filled in the look, false means the cell is drawn normally. The look is therefore compared
    // only when true is expected.
    const bool got = view == 0   ? GoodsListCellLook(field, value, look)
                     : view == 1 ? GoodsStoreCellLook(field, value, look)
                                 : GoodsPriceCellLook(field, value, look);
    QCOMPARE(got, drawn);
    if (drawn) {
        QCOMPARE(look.text, colour);
        QCOMPARE(look.bold, bold);
    }
}

void TestGoodsList::setTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // The common tail of the expected texts. It must agree with the time and operator passed in
    // setTexts, and its doubled quote shows that the operator's name is escaped as well.
    const QString stamp = QStringLiteral("updatetime='2024-03-19 12:36:00',updateop='管''理员'");
    // Kept by name: the text uses nameField and the quoted name, and neither the value 4 nor
    // textureid appears in it.
    QTest::newRow("material by name") << 0 << 4 << "textureid" << "texture_name" << "木'质"
                                      << "texture_name='木''质'," + stamp;
    QTest::newRow("approval by name") << 7 << 2 << "approvalnoid" << "approvalno_name" << "A1"
                                      << "approvalno_name='A1'," + stamp;
    // Kept by id: the text uses field and the bare number, so 箱 with value 2 gives z_unitid=2 and
    // the name is left out.
    QTest::newRow("base unit by id") << 2 << 2 << "z_unitid" << "unit_name" << "箱" << "z_unitid=2," + stamp;
    QTest::newRow("unit 2 by id") << 9 << 3 << "f_unit2id" << "unit_name" << "千克" << "f_unit2id=3," + stamp;
    QTest::newRow("stopped") << -10 << 1 << "useflag" << "" << "停用" << "useflag=1," + stamp;
    QTest::newRow("in use") << -10 << 0 << "useflag" << "" << "启用" << "useflag=0," + stamp;
    QTest::newRow("kind") << -14 << 1 << "goodsflag" << "" << "材料" << "goodsflag=1," + stamp;
    // Value 0 stands for the category root here and must be written as null, not as goodstypeid=0.
    // For useflag above, 0 is an ordinary value and is written as it is.
    QTest::newRow("category root") << -20 << 0 << "goodstypeid" << "by_goodstype" << "" << "goodstypeid=null," + stamp;
}

void TestGoodsList::setTexts()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QString, field);
    QFETCH(QString, nameField);
    QFETCH(QString, name);
    QFETCH(QString, text);
    // GoodsPatchByName decides from the kind alone whether name or id is written, so each data row
    // tests that choice together with the text built from it.
    BatchPatch p{kind, value, field, nameField, name, GoodsPatchByName(kind)};
    QCOMPARE(BatchUpdateSetText(p, QDateTime(QDate(2024, 3, 19), QTime(12, 36, 0)), QStringLiteral("管'理员")), text);
}

void TestGoodsList::firstReadWithThumbnail()
{
    TFrm_AA_GoodsList w;
    // Attached before the window is shown, so the model's signals are checked during the first
    // read too, when rows arrive and thumbnails are filled in. A violation fails the test at once.
    QAbstractItemModelTester tester(w.cxGDBTV_M->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.show();
    QVERIFY(idle(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("产品目录"));
    // One entry more than the 12 search conditions. Index 1 is the product code, as the condition
    // checked in stateBeforeCategory shows.
    QCOMPARE(w.List->SearchCombo->count(), 13);
    const QList<QJsonObject> reads = readsOf(m_server.server(), QStringLiteral("v_aa_goodslist a"));
    QCOMPARE(reads.size(), 1);
    const QJsonObject first = reads.first();
    QVERIFY(first.value("fldname").toString().startsWith(QStringLiteral("goodsid,picfile,by_filename,tablecode,name,")));
    QCOMPARE(first.value("sort").toString(), QStringLiteral("goodsid asc"));
    // Without a search or category only the 1=1 of the empty search and the in-use filter remain.
    QCOMPARE(first.value("condition").toString(), QStringLiteral("1=1 and a.useflag=0"));
    QCOMPARE(first.value("curpage").toInt(), 1);
    // The demo products' thumbnails: the small file of each one's default picture (P0001's an
    // 800 x 600 JPEG, P0002's and P0003's 16 x 16 PNGs).
    QStringList files;
    // One file request is expected for each product with a default picture, each with fileflag 1.
    // Products without a picture must not cause a request.
    for (const TestServer::Request &r : m_server->requests(QStringLiteral("AA_GetFile/"))) {
        QCOMPARE(body(r).value("fileflag").toString(), QStringLiteral("1"));
        files << body(r).value("fileuid").toString();
    }
    files.sort();  // read over several connections at once
    QCOMPARE(files, QStringList({"s_P0002.png", "s_P0003.png", "s_{3F2504E0-4F89-11D3-9A0C-0305E82C3301}.jpg"}));
    const int pic = w.FDM_Master1.fieldIndex(u"picfile");
    // The cell holds the encoded image, so it is decoded to learn its size. 800 x 600 shrunk to a
    // width of 64 gives a height of 600 * 64 / 800 = 48, while the 16 x 16 pictures below are not
    // enlarged.
    QCOMPARE(QImage::fromData(w.FDM_Master1.toBytes(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("P0001")), pic)).size(),
             QSize(64, 48));
    QCOMPARE(QImage::fromData(w.FDM_Master1.toBytes(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("P0002")), pic)).size(),
             QSize(16, 16));
    // No picture must leave the cell null, not filled with empty or leftover bytes.
    QVERIFY(w.FDM_Master1.isNull(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("D1")), pic));
    // The lower grids have their columns.
    QVERIFY(w.cxGDBTV_D3->columnOfField(QStringLiteral("by_store")) >= 0);
    QVERIFY(w.cxGDBTV_D1->columnOfField(QStringLiteral("by_companyname")) >= 0);
}

// A picture stored through the file editor's road is the product's picture in the list; the
// newest default is the only one, whether it came by an add or by ticking an older file.
void TestGoodsList::uploadedPictureShows()
{
    // Declared first so that it outlives the uploads and the windows opened in this test.
    const KeepStoredFiles kept(m_server.server());
    QVERIFY(kept.ok());
    // Joins the names of all default pictures of product 211. One bare name proves there is a
    // single default, since two would come back as "a,b".
    auto defaults = [&] {
        return m_server->scalar(1, "SELECT group_concat(username) FROM aa_picfile WHERE referbilltype=0 AND refermasterid=211 "
                                   "AND defaultflag<>0").toString();
    };
    // Opens a new window on each call, so the picture comes from a fresh read and not from rows
    // held by an earlier window. A timeout gives a null image, which fails the comparison. RGB32
    // is used on both sides because QImage equality would otherwise also depend on the decoded
    // pixel format.
    auto shownPicture = [&] {
        TFrm_AA_GoodsList w;
        w.show();
        if (!idle(&w))
            return QImage();
        const int row = rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U1"));
        return QImage::fromData(w.FDM_Master1.toBytes(row, w.FDM_Master1.fieldIndex(u"picfile"))).convertToFormat(QImage::Format_RGB32);
    };
    // The two sizes test both roads: 8 x 6 is small enough to be shown unchanged, pixel for pixel,
    // while 200 x 100 has to be reduced.
    const QByteArray green = PngOf(QSize(8, 6), Qt::green);
    const QByteArray blue = PngOf(QSize(200, 100), Qt::blue);
    UploadRow first = UploadProductFile(m_dir.filePath(QStringLiteral("绿.png")), green, 211);
    QCOMPARE(first.upstatus, 1);
    QCOMPARE(shownPicture(), QImage::fromData(green).convertToFormat(QImage::Format_RGB32));
    // A second picture is ticked as the default when it is chosen: it takes the flag.
    const UploadRow second = UploadProductFile(m_dir.filePath(QStringLiteral("蓝.png")), blue, 211);
    QCOMPARE(second.upstatus, 1);
    QCOMPARE(defaults(), QStringLiteral("蓝.png"));
    const QImage shown = shownPicture();
    // 200 x 100 reduced to a width of 64 gives 100 * 64 / 200 = 32. The pixel checked next is the
    // centre of that.
    QCOMPARE(shown.size(), QSize(64, 32));  // the small thumbnail of the 200 x 100 picture
    QCOMPARE(shown.pixelColor(32, 16), QColor(Qt::blue));
    // Ticking the first one again (the editor's modify) leaves it the only default.
    first.picfileid = m_server->scalar(1, "SELECT picfileid FROM aa_picfile WHERE username='绿.png'").toLongLong();
    first.defaultflag = true;
    first.upstatus = 0;  // edited in the editor: sent again
    QString why;
    QCOMPARE(UploadOne(HttpClient(), 1, first, Session().OperatorId, QDateTime::currentDateTime(), 0, 211, 211, &why), 1);
    QCOMPARE(defaults(), QStringLiteral("绿.png"));
    QCOMPARE(shownPicture(), QImage::fromData(green).convertToFormat(QImage::Format_RGB32));
    // The other products keep theirs.
    QCOMPARE(m_server->scalar(1, "SELECT count(*) FROM aa_picfile WHERE referbilltype=0 AND defaultflag<>0").toInt(), 4);
}

void TestGoodsList::lowerTabFollowsRow()
{
    TFrm_AA_GoodsList w;
    QAbstractItemModelTester tester(w.cxGDBTV_D3->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.show();
    QVERIFY(idle(&w));
    // The first row's storage warehouses; the price tabs are not read.
    QList<QJsonObject> stores = readsOf(m_server.server(), QStringLiteral("v_aa_partstorelist a"));
    QCOMPARE(stores.size(), 1);
    QCOMPARE(stores.first().value("condition").toString(), QStringLiteral("goodsid=1"));
    QCOMPARE(stores.first().value("sort").toString(), QStringLiteral("by_store asc"));
    QCOMPARE(stores.first().value("flag").toInt(), 0);
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_goodsprice a")).size(), 0);
    QCOMPARE(w.SelectedGoodsId, 1);

    m_server->clearRequests();
    // The table row is turned into a view row first, because the grid counts rows in its own shown
    // order.
    w.cxGDBTV_M->setCurrentCell(w.cxGDBTV_M->viewRow(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("P0002"))));
    QVERIFY(idle(&w));
    stores = readsOf(m_server.server(), QStringLiteral("v_aa_partstorelist a"));
    QCOMPARE(stores.size(), 1);
    QCOMPARE(stores.first().value("condition").toString(), QStringLiteral("goodsid=2"));
    QCOMPARE(w.FDM_Detail3.rowCount(), 1);
    QCOMPARE(cellOf(w.FDM_Detail3, 0, "by_store"), QStringLiteral("主仓库"));

    // Another tab: only it is read, for the same product.
    m_server->clearRequests();
    w.PageControl2->setCurrentIndex(1);
    QVERIFY(idle(&w));
    // Both price tabs read the same view and differ only in typeflag: 1 for this tab, 0 for the
    // next one. Both must keep to product 2, the current row of the list.
    QList<QJsonObject> prices = readsOf(m_server.server(), QStringLiteral("v_aa_goodsprice a"));
    QCOMPARE(prices.size(), 1);
    QCOMPARE(prices.first().value("condition").toString(), QStringLiteral("typeflag=1 and goodsid=2"));
    QCOMPARE(prices.first().value("sort").toString(), QStringLiteral("by_companyno asc"));
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_partstorelist a")).size(), 0);
    QCOMPARE(w.FDM_Detail1.rowCount(), 1);
    QCOMPARE(cellOf(w.FDM_Detail1, 0, "by_companyname"), QStringLiteral("北京华联商贸"));
    m_server->clearRequests();
    w.PageControl2->setCurrentIndex(2);
    QVERIFY(idle(&w));
    prices = readsOf(m_server.server(), QStringLiteral("v_aa_goodsprice a"));
    QCOMPARE(prices.size(), 1);
    QCOMPARE(prices.first().value("condition").toString(), QStringLiteral("typeflag=0 and goodsid=2"));
    // No rows is a valid result here; the exact condition above shows that the tab was read.
    QCOMPARE(w.FDM_Detail2.rowCount(), 0);

    // A filter that leaves no row closes the lower tables.
    w.List->SearchCombo->setCurrentIndex(1);
    w.List->SearchEdit->setText(QStringLiteral("无此编号"));
    QTest::mouseClick(w.List->SearchButton, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(w.FDM_Master1.rowCount(), 0);
    // Closed, not just empty: the rows last read for product 2 must not stay under a list without
    // a current product.
    QVERIFY(!w.FDM_Detail1.isOpen() && !w.FDM_Detail3.isOpen());
}

void TestGoodsList::menuAndEditorResult()
{
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    // Separators are written as "-" so that their places are checked too. valueUpdates picks its
    // menu entries by position with separators counted: 0 and 1 are entries, 2 is a separator, so
    // index 3 is 更新产品材质.
    QStringList items;
    for (QAction *a : w.N2->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, QStringList({"更新产品属性", "更新产品类别", "-", "更新产品材质", "更新产品产地", "更新基础单位",
                                 "更新辅助单位1", "更新辅助单位2", "更新产品品牌", "更新产品颜色", "更新包装方式",
                                 "更新批准文号", "-", "更新停用标志"}));
    QCOMPARE(menuItemTexts(w.AutoResfreshPop1),
             QStringList({"刷新", "-", "批量更新", "-", "批量添加存放仓库", "批量删除存放仓库", "-", "导出数据", "-",
                          "表格列配置"}));

    // The editor's report: a save reads the lower tab again, a save without an id the page.
    GoodsEditorResult next;
    int opened = 0;
    GridView *openedOn = nullptr;
    int openedMode = -1;
    // Stands in for the editor window and returns at once. It holds next by reference, so changing
    // next between two clicks changes what the following call reports.
    SetGoodsEditorOpener([&](QWidget *, GridView *list, int editMode, int, const QString &) -> GoodsEditorResult {
        ++opened;
        openedOn = list;
        openedMode = editMode;
        return next;
    });
    next.saved = true;
    m_server->clearRequests();
    QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(opened, 1);
    QCOMPARE(openedOn, w.cxGDBTV_M);
    QCOMPARE(openedMode, 1);
    // A save without reloadList refreshes only what lies under the row, so the list itself must
    // not be read. With reloadList set, the second click below reads it once.
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_partstorelist a")).size(), 1);
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_goodslist a")).size(), 0);
    next.reloadList = true;
    m_server->clearRequests();
    QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);
    QVERIFY(idle(&w));
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_goodslist a")).size(), 1);
}

void TestGoodsList::bulkDeleteWithRefusal()
{
    const ListCase &c = ListCaseOf(QStringLiteral("product"));
    QVERIFY(PrepareBulkDelete(m_server, c));
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    // The shared scenario gets the window's own idle check as its way to wait, because it must
    // also sit out the lower tab and the bulk run of this window.
    RunBulkDeleteWithRefusal(m_server, ListUnderTestOf(w, [&w] { return idle(&w); }, {w.N18, w.N20}), c);
    QVERIFY(w.ListLoaded);
}

void TestGoodsList::valueUpdates()
{
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    // The count confirms that both codes were found and ticked. A missing product would otherwise
    // show up only later, as a wrong number of requests.
    QCOMPARE(tickRows(w.cxGDBTV_M, w.FDM_Master1, "tablecode", {"U1", "U2"}), 2);

    // A material with a quote: kept by name.
    bool answered = false;
    // The answer has to be arranged before the action is triggered, since the modal dialog keeps
    // trigger() from returning until it is closed. The flag then proves that the dialog really
    // appeared.
    answerPatchDialog(QStringLiteral("木'质"), &answered);
    m_server->clearRequests();
    w.N2->actions().at(3)->trigger();  // 更新产品材质
    QVERIFY(answered);
    QVERIFY(idle(&w));
    QList<TestServer::Request> updates = m_server->requests(QStringLiteral("AA_Update1/"));
    // One request per ticked row, worked from the last to the first: the first request is for 212
    // (U2), then comes 211 (U1).
    QCOMPARE(updates.size(), 2);
    QJsonObject b = body(updates.first());
    QCOMPARE(b.value("tbname").toString(), QStringLiteral("aa_goods"));
    QCOMPARE(b.value("condition").toString(), QStringLiteral("goodsid=212"));
    QCOMPARE(b.value("checkid").toString(), QStringLiteral("goodsid=212"));
    QCOMPARE(b.value("checkfld").toString(), QStringLiteral("goodsid=0"));
    // The time between the two parts is the moment of the run, so only the start and the end can
    // be compared. The full text with a fixed time is covered by setTexts.
    QVERIFY(b.value("fldcontent").toString().startsWith(QStringLiteral("texture_name='木''质',updatetime='")));
    QVERIFY(b.value("fldcontent").toString().endsWith(QStringLiteral("',updateop='管''理员'")));
    QCOMPARE(cellOf(w.FDM_Master1, rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U1")), "texture_name"),
             QStringLiteral("木'质"));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_goods WHERE texture_name='木''质'").toInt(), 2);
    // The row that was not ticked must stay untouched.
    QCOMPARE(cellOf(w.FDM_Master1, rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U3")), "texture_name"), QString());

    // The base unit by id: the shown unit name comes from the rows read again.
    answered = false;
    answerPatchDialog(QStringLiteral("箱"), &answered);
    m_server->clearRequests();
    w.N2->actions().at(5)->trigger();  // 更新基础单位
    QVERIFY(answered);
    QVERIFY(idle(&w));
    QVERIFY(body(m_server->lastRequest(QStringLiteral("AA_Update1/"))).value("fldcontent").toString().startsWith(
        QStringLiteral("z_unitid=2,")));
    const QList<QJsonObject> reread = readsOf(m_server.server(), QStringLiteral("v_aa_goodslist a"));
    QCOMPARE(reread.size(), 1);
    // Only the changed rows are read again, in the same last-to-first order as the updates, and
    // not the whole page.
    QCOMPARE(reread.first().value("condition").toString(), QStringLiteral("a.goodsid in (212,211)"));
    const int u1 = rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U1"));
    QCOMPARE(cellOf(w.FDM_Master1, u1, "by_zunit"), QStringLiteral("箱"));
    QCOMPARE(cellOf(w.FDM_Master1, rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U3")), "by_zunit"),
             QStringLiteral("个"));
    QCOMPARE(w.cxGDBTV_M->selectedCount(), 2);  // the ticks stay

    // Stopped: the boolean column shows it at once.
    answered = false;
    answerPatchDialog(QStringLiteral("停用"), &answered);
    w.N2->actions().last()->trigger();  // 更新停用标志
    QVERIFY(answered);
    QVERIFY(idle(&w));
    // Uses the row found after the reread above. The stopped product must still be in the table
    // although the list was read with a.useflag=0.
    QVERIFY(w.FDM_Master1.toBool(u1, w.FDM_Master1.fieldIndex(u"useflag")));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_goods WHERE useflag=1 AND goodsid IN (211,212)").toInt(), 2);
    // Back in use, otherwise U1 and U2 would be missing from the windows of the following tests,
    // which list only products in use.
    QVERIFY(m_server->exec(1, "UPDATE aa_goods SET useflag=0 WHERE goodsid IN (211,212)"));
}

void TestGoodsList::categoryChange()
{
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    // U1 is left out on purpose and serves as the control: it must keep 电子产品 while U2 and U3 move
    // to 配件.
    QCOMPARE(tickRows(w.cxGDBTV_M, w.FDM_Master1, "tablecode", {"U2", "U3"}), 2);
    bool picked = false;
    answerCategoryPick(QStringLiteral("配件"), &picked);
    m_server->clearRequests();
    w.N20->trigger();
    QVERIFY(picked);
    QVERIFY(idle(&w));
    QVERIFY(body(m_server->lastRequest(QStringLiteral("AA_Update1/"))).value("fldcontent").toString().startsWith(
        QStringLiteral("goodstypeid=2,")));
    QCOMPARE(cellOf(w.FDM_Master1, rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U3")), "by_goodstype"),
             QStringLiteral("配件"));
    QCOMPARE(cellOf(w.FDM_Master1, rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U1")), "by_goodstype"),
             QStringLiteral("电子产品"));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_goods WHERE goodstypeid=2 AND goodsid IN (212,213)").toInt(), 2);
}

void TestGoodsList::storageWarehouses()
{
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    QCOMPARE(tickRows(w.cxGDBTV_M, w.FDM_Master1, "tablecode", {"U1", "U2", "U3"}), 3);
    // The current row decides which product the lower tab shows, and the ticks decide what the
    // bulk run works on. U2 is both, so the effect of the run can be seen in the tab.
    w.cxGDBTV_M->setCurrentCell(w.cxGDBTV_M->viewRow(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U2"))));
    QVERIFY(idle(&w));
    QCOMPARE(w.SelectedGoodsId, 212);
    QCOMPARE(w.FDM_Detail3.rowCount(), 0);

    // Add 分仓库 to the three: one request each, last first; the shown tab is read again.
    bool answered = false;
    answerPatchDialog(QStringLiteral("分仓库"), &answered);
    m_server->clearRequests();
    w.N18->trigger();
    QVERIFY(answered);
    QVERIFY(idle(&w));
    const QList<TestServer::Request> posts = m_server->requests(QStringLiteral("AA_InitPartStore/"));
    QCOMPARE(posts.size(), 3);
    // Compared as raw bytes, so the order of the fields and the kind of each value count too:
    // loginflag is a string, the ids are numbers. Product 213 comes first because the run starts
    // with the last row.
    QCOMPARE(posts.first().body, QByteArray(R"({"loginflag":"0","accountid":1,"opid":1,"opflag":0,"goodsid":213,"storeid":2})"));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_partstore WHERE storeid=2 AND goodsid IN (211,212,213)").toInt(), 3);
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_partstorelist a")).size(), 1);
    QCOMPARE(w.FDM_Detail3.rowCount(), 1);
    QCOMPARE(cellOf(w.FDM_Detail3, 0, "by_store"), QStringLiteral("分仓库"));

    // Remove it again: the warehouse that holds stock stays, with its line; no tab read then.
    QVERIFY(m_server->exec(1, "UPDATE aa_partstore SET stock=5 WHERE storeid=2 AND goodsid=212"));
    // The failure text counts rows from 1 in the shown order, hence the view row plus one. It is
    // taken before the run, while the tested row's place is known.
    const int position = w.cxGDBTV_M->viewRow(rowWith(w.FDM_Master1, "tablecode", QStringLiteral("U2"))) + 1;
    QString failures;
    catchBatchFailures(&failures);
    answered = false;
    answerPatchDialog(QStringLiteral("分仓库"), &answered);
    m_server->clearRequests();
    w.N19->trigger();
    QVERIFY(answered);
    QVERIFY(idle(&w));
    // The failure message is waited for separately, because idle does not look at it and may
    // return before the text has been caught.
    QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 10000));
    QCOMPARE(failures, QStringLiteral("序号：%1：该仓库还有库存，不能删除！\r\n").arg(position));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM aa_partstore WHERE storeid=2 AND goodsid IN (211,212,213)").toInt(), 1);
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_partstorelist a")).size(), 0);

    // Without a warehouse chosen nothing is sent.
    onNextModal<TFrm_AA_PatchEdit1>([](TFrm_AA_PatchEdit1 *d) { d->reject(); });
    m_server->clearRequests();
    w.N18->trigger();
    QVERIFY(idle(&w));
    QCOMPARE(m_server->requests(QStringLiteral("AA_InitPartStore/")).size(), 0);
}

void TestGoodsList::refusedRights()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    // Logs the first operator in again however the test ends, also when a check returns early.
    // Being declared before the window, it runs only after the window has been destroyed.
    const auto relogin = qScopeGuard([] { LoginToTestServer(1, 1, QStringLiteral("123")); });
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    RunRefusedRights(m_server, ListUnderTestOf(w, [&w] { return idle(&w); }, {w.N18, w.N20}),
                     ListCaseOf(QStringLiteral("product")));
}

// The three lower grids' configurations are slow: the list is read and shown without waiting for
// them, and the lower tab is read only once all three are built (building a grid's columns closes
// its table, which would drop rows read before), so 存放仓库 shows its rows.
void TestGoodsList::firstReadAfterTheLowerGrids()
{
    QByteArray lower;  // the grid name as the request's JSON carries it
    appendJsonString(lower, u"产品目录明细");
    // The first and last byte of the JSON string are its quotes. Without them the fault matches
    // any request body containing these characters, also where the name continues after them. The
    // 300 ms make it certain enough that the list read ends while the lower grids are still
    // pending.
    m_server->setFault(kLoad, TestServer::Fault::delay(300).whenBodyHas(lower.mid(1, lower.size() - 2)));
    TFrm_AA_GoodsList w;
    bool lowerPendingAtRead = false;
    // Starts at -1 so that a listRead signal that never came cannot pass for zero tab reads.
    int tabReadsAtListRead = -1;
    // Connected before show(), as the read starts with it. The handler records the state at the
    // very moment the list has been read, which could not be recovered once idle has returned.
    connect(w.List, &TPagedList::listRead, &w, [&] {
        lowerPendingAtRead = w.isTabLoading();
        tabReadsAtListRead = 0;
        for (const TestServer::Request &r : m_server->requests(kLoad))
            tabReadsAtListRead += body(r).value("tablename").toString() == QStringLiteral("v_aa_partstorelist a");
    });
    w.show();
    QVERIFY(idle(&w));
    // Removed as soon as the window has settled, so the delay does not reach later tests.
    m_server->clearFaults();
    QVERIFY(lowerPendingAtRead);
    QCOMPARE(tabReadsAtListRead, 0);
    int listReads = 0, tabReads = 0;
    for (const TestServer::Request &r : m_server->requests(kLoad)) {
        const QString table = body(r).value("tablename").toString();
        listReads += table == QStringLiteral("v_aa_goodslist a");
        tabReads += table == QStringLiteral("v_aa_partstorelist a");
    }
    QCOMPARE(listReads, 1);
    // Exactly one: none would leave the tab empty, and a second would mean it was also read before
    // the grids were ready.
    QCOMPARE(tabReads, 1);
    QCOMPARE(w.PageControl2->tabText(w.PageControl2->currentIndex()), QStringLiteral("存放仓库"));
    QVERIFY(w.cxGDBTV_D3->columnOfField(QStringLiteral("by_store")) >= 0);
    QVERIFY(w.FDM_Detail3.isOpen());
    // The grid is checked as well as the table, since rows in the table alone do not show that the
    // operator sees them.
    QCOMPARE(w.cxGDBTV_D3->rowCount(), 1);
    QCOMPARE(cellOf(w.FDM_Detail3, 0, "by_store"), QStringLiteral("主仓库"));
}

void TestGoodsList::stateBeforeCategory()
{
    TFrm_AA_GoodsList w;
    w.show();
    QVERIFY(idle(&w));
    // The first category below the top node.
    QTreeWidgetItem *node = w.List->TreeView1->topLevelItem(0)->child(0);
    QVERIFY(node);
    const QString level = CategoryNodeData(node).levelcode;
    // An empty code would turn the expected condition into like '%', which matches any code and
    // would prove nothing about the category.
    QVERIFY(!level.isEmpty());
    w.List->TreeView1->setCurrentItem(node);
    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the tree widget itself.
    QTest::mouseClick(w.List->TreeView1->viewport(), Qt::LeftButton, {}, w.List->TreeView1->visualItemRect(node).center());
    QVERIFY(idle(&w));
    // search, state, category
    const QList<QJsonObject> reads = readsOf(m_server.server(), QStringLiteral("v_aa_goodslist a"));
    // The last read is the one caused by the click, as the window's opening read is recorded
    // before it. The pattern is a prefix match, so codes that begin with the chosen one are
    // included.
    QCOMPARE(reads.last().value("condition").toString(),
             QStringLiteral("1=1 and a.useflag=0 and a.levelcode like '") + level + QStringLiteral("%'"));
    w.List->SearchCombo->setCurrentIndex(1);
    w.List->SearchEdit->setText(QStringLiteral("P000"));
    QTest::mouseClick(w.List->SearchButton, Qt::LeftButton);
    QVERIFY(idle(&w));
    // The new search replaces only the first part, 1=1. The state and the chosen category must
    // stay, in the same order.
    QCOMPARE(readsOf(m_server.server(), QStringLiteral("v_aa_goodslist a")).last().value("condition").toString(),
             QStringLiteral(" a.tablecode like '%P000%' and a.useflag=0 and a.levelcode like '") + level + QStringLiteral("%'"));

}

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestGoodsList)
#include "tst_goodslist.moc"
