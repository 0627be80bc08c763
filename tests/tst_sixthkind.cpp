// A document kind made of its descriptor alone: the test registers a sixth kind (样品单, its own
// header, one line table and its query) over tables of its own, and drives it as the operator
// drives the client's kinds: 新单 in the host, 保存, the query, the edit host and 复制单据.
#include "billdriver.h"
#include "dialogdriver.h"
#include "localfolder.h"
#include "modaldriver.h"
#include "requestmembers.h"
#include "testserverfixture.h"

#include "basedata/goodsline.h"
#include "core/Clt_DM2.h"
#include "core/clock.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billkinds.h"
#include "stockdocs/billlineentry.h"
#include "stockdocs/docquerywindow.h"
#include "stockdocs/pickbox.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The same number appears as billFlag in the descriptor and as billflag in the ts_billkinds row.
// All three must agree, or the client's requests would not match the tables entered for them.
constexpr int kSample = 7;
// The command that saves a document; save() counts its requests and the tests read the last body
// sent to it.
const QString kEdit = QStringLiteral("AA_EditBill/");
// A fixed day for both client and server, so the date in the expected request does not depend on
// when the test runs.
const QDate kToday(2024, 6, 3);

// The kind's tables in the test server: its header and lines, their views, and the row that tells
// the server's AA_EditBill/ which tables billflag 7 writes.
const char *const kSampleTables[] = {
    "CREATE TABLE ss_sample (sampleid INTEGER PRIMARY KEY, billsource INTEGER DEFAULT 0, billdate DATE, billcode TEXT, "
    "op_name TEXT, billtype INTEGER DEFAULT 0, billstate INTEGER DEFAULT 0, printqty INTEGER DEFAULT 0, dcstoreid INTEGER, "
    "drstoreid INTEGER, crklx_name TEXT, zg_name TEXT, ywy_name TEXT, department_name TEXT, m_remark TEXT, "
    "totalqty DECIMAL(18,4) DEFAULT 0, totaltaxamt DECIMAL(18,4) DEFAULT 0, totalamt DECIMAL(18,4) DEFAULT 0, "
    "totalcostamt DECIMAL(18,4) DEFAULT 0, totalprofit DECIMAL(18,4) DEFAULT 0, cnamt TEXT, f1 TEXT, j1 TEXT, y1 TEXT, "
    "s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT, "
    "emp_date DATETIME, zf_date DATETIME)",
    "CREATE TABLE ss_sampledetail (sampledetailid INTEGER PRIMARY KEY, sampleid INTEGER, goodsid INTEGER, tablecode TEXT, "
    "name TEXT, goodsmodal TEXT, unitid INTEGER, qty DECIMAL(18,4) DEFAULT 0, z_qty DECIMAL(18,4) DEFAULT 0, "
    "f_qty1 DECIMAL(18,4) DEFAULT 0, f_qty2 DECIMAL(18,4) DEFAULT 0, price DECIMAL(18,4) DEFAULT 0, "
    "disc DECIMAL(18,4) DEFAULT 1, newprice DECIMAL(18,4) DEFAULT 0, taxrate DECIMAL(18,4) DEFAULT 0, "
    "taxamt DECIMAL(18,4) DEFAULT 0, amt DECIMAL(18,4) DEFAULT 0, costprice DECIMAL(18,4) DEFAULT 0, "
    "costamt DECIMAL(18,4) DEFAULT 0, profit DECIMAL(18,4) DEFAULT 0, barcode TEXT, d_remark TEXT, texture_name TEXT, "
    "parea_name TEXT, brand_name TEXT, color_name TEXT, packingtype_name TEXT, approvalno_name TEXT, f1 TEXT, j1 TEXT, "
    "y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT)",
    "CREATE VIEW v_ss_sample AS SELECT a.*, s1.name AS by_dcstore, s2.name AS by_drstore FROM ss_sample a "
    "LEFT JOIN aa_store s1 ON a.dcstoreid = s1.storeid LEFT JOIN aa_store s2 ON a.drstoreid = s2.storeid",
    "CREATE VIEW v_ss_sampledetail AS SELECT a.*, u.name AS by_unit, g.z_unitid AS by_zunitid, u0.name AS by_zunit, "
    "g.f_unit1id AS by_funit1id, u1.name AS by_funit1, g.f_unit2id AS by_funit2id, u2.name AS by_funit2, "
    "g.f_unit1rate AS by_funit1rate, g.f_unit2rate AS by_funit2rate FROM ss_sampledetail a "
    "LEFT JOIN aa_goods g ON a.goodsid = g.goodsid LEFT JOIN aa_unit u ON a.unitid = u.unitid "
    "LEFT JOIN aa_unit u0 ON g.z_unitid = u0.unitid LEFT JOIN aa_unit u1 ON g.f_unit1id = u1.unitid "
    "LEFT JOIN aa_unit u2 ON g.f_unit2id = u2.unitid",
    "CREATE TABLE ts_billkinds (billflag INTEGER, header TEXT, masterkey TEXT, detail TEXT, detailkey TEXT, logflag INTEGER)",
    "INSERT INTO ts_billkinds VALUES (7, 'ss_sample', 'sampleid', 'ss_sampledetail', 'sampledetailid', 11)",
};

// The sixth kind: a sample issue from one warehouse. Its list and line columns are configured as a
// transfer's (the views give the same columns).
BillKindSpec sampleKind()
{
    using C = HeaderControl;
    using D = HeaderDefault;
    BillKindSpec k;
    k.moduleKind = kSample;
    k.frameClass = QStringLiteral("TFrm_SS_SampleInfo1");
    k.hostCaption = QStringLiteral("样品开单");
    k.title = QStringLiteral("样品单");
    k.labelConfigKey = QStringLiteral("调拨查询主项");
    // Reading goes through the views, which add the names of warehouses and units; saving names
    // the plain tables, as lines.table does below.
    k.masterView = QStringLiteral("v_ss_sample");
    k.masterKey = QStringLiteral("sampleid");
    DocLineTable lines;
    lines.caption = QStringLiteral("样品明细");
    lines.gridConfigKey = QStringLiteral("调拨查询明细1");
    lines.view = QStringLiteral("v_ss_sampledetail");
    lines.table = QStringLiteral("ss_sampledetail");
    lines.key = QStringLiteral("sampledetailid");
    lines.selectionBillType = 4;
    lines.rule = LineRule::Transfer;
    k.lines = {lines};
    k.billFlag = QStringLiteral("7");
    // Sent as text, which is why the expected requests list billflag with the type 't'.
    k.billFlagIsText = true;
    // The same value stands in the logflag column of the ts_billkinds row.
    k.logflag = 11;
    k.rights = {QStringLiteral("0109303"), QStringLiteral("0109304"), QStringLiteral("0109306"), QStringLiteral("0109311"),
                {QStringLiteral("0109406"), QStringLiteral("0109407"), QStringLiteral("0109408"), QStringLiteral("0109409"),
                 QStringLiteral("0109405"), QStringLiteral("0109411"), QStringLiteral("0109410")}};
    k.refusalModule = QStringLiteral("样品开单");
    k.noLinesText = QStringLiteral("样品明细不能为空，请新增！");
    // Needed by copiedAsTheDescriptorAllows, which copies a document of this kind.
    k.hasCopy = true;
    // Boxes are referred to by control name, so this and focusBox must match the Box_DcStore entry
    // of the header list below.
    k.storeFilterBox = QStringLiteral("Box_DcStore");
    k.focusBox = QStringLiteral("Box_DcStore");
    k.header << KindField(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), QStringLiteral("领用日期："), C::Date, 1,
                          QStringLiteral("billdate"), D::Today, false);
    // D::BillCode fills the box with the text 系统默认单号 until a code is typed; the tests look for
    // that text on a fresh and on a copied document.
    k.header << KindField(QStringLiteral("Edit1"), QStringLiteral("Label30"), QStringLiteral("领用单号："), C::Text, 1,
                          QStringLiteral("billcode"), D::BillCode, false, 50);
    // The default is a pointer to a SessionSettings member, so the box takes the operator's name
    // from the session.
    k.header << KindField(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                          QStringLiteral("op_name"), &SessionSettings::OperatorName, false);
    // The box shows the warehouse name while the document stores its id, so the two fields are
    // named separately below. With 主仓库 shown, the request carries dcstoreid 1.
    HeaderField store = KindPick(QStringLiteral("Box_DcStore"), QStringLiteral("Label16"), QStringLiteral("领用仓库："), 2,
                                 QStringLiteral("by_dcstore"), D::DefaultStore, true,
                                 KindLookup(QStringLiteral("aa_store"), QStringLiteral("storeid")));
    store.idField = QStringLiteral("dcstoreid");
    store.nameField = QStringLiteral("by_dcstore");
    store.required = true;
    k.header << store;
    // Unlike the warehouse, the person is stored by name: ywy_name is both the field shown and the
    // column saved.
    k.header << KindPick(QStringLiteral("Box_YWY"), QStringLiteral("Label19"), QStringLiteral("领用人："), 2,
                         QStringLiteral("ywy_name"), &SessionSettings::OperatorName, true,
                         KindStaffLookup(QStringLiteral("ywy_flag=1")));
    k.header << KindField(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 2,
                          QStringLiteral("m_remark"), D::Empty, true, 255);
    // The order here is the order of columns in the request: after the head columns come
    // dcstoreid, ywy_name, m_remark, totalqty and totalamt. withWords() adds the amount in words
    // as cnamt, 叁拾元整 for 30.
    k.saved = SavedHeadColumns()
              + QList<SavedColumn>{SavedId(QStringLiteral("dcstoreid")), SavedWhenSet(QStringLiteral("ywy_name")),
                                   SavedWhenSet(QStringLiteral("m_remark")), SavedTotal(QStringLiteral("totalqty"), &BillTotals::qty),
                                   SavedTotal(QStringLiteral("totalamt"), &BillTotals::amt).withWords()};
    k.query.windowName = QStringLiteral("Frm_SS_SampleQuery1");
    k.query.caption = QStringLiteral("样品查询");
    k.query.linesTab = QStringLiteral("样品明细");
    // Each entry pairs a caption with a function that turns the typed text into a condition; 显示全部
    // has none.
    k.query.search = {{QStringLiteral("按单号查询"), [](const QString &t) { return DocLike("billcode", t); }},
                      {QStringLiteral("显示全部"), nullptr}};
    return k;
}

}  // namespace

// The tests build on one another and run in the order declared: the first saves YP-001, the second
// changes its remark, the third copies it and expects the changed remark. Run alone, the second or
// third finds no document and stops at its check of the id.
class TestSixthKind : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Declared before m_dm, so by C++ rules it is destroyed after it and the folder outlives the
    // pools.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;  // the local pools

    TestServer &server() { return m_server->server(); }

    // Clicks the save button and reports whether a request reached the server and the background
    // work ended in time. Message boxes that the click raises need their answers queued
    // beforehand.
    bool save(TBillFrame *f)
    {
        // Counted before the click, since the request may arrive while the click is still being
        // handled.
        const int before = int(server().requests(kEdit).size());
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        return QTest::qWaitFor([&] { return server().requests(kEdit).size() > before; }, 15000) && waitForWorkers(10000);
    }

    // Waits until neither the list nor the lines are loading and no worker of the window is left;
    // reading the grids earlier could show a half-loaded state.
    bool queryIdle(TDocQueryWindow *w)
    {
        return QTest::qWaitFor([w] { return !w->isBusy() && !w->linesLoading() && runningWorkers(w) == 0; }, 15000);
    }

    // Gives 0 when no document has the code, because an empty result converts to 0; callers
    // therefore check for a positive id before using it.
    int sampleId(const QString &code)
    {
        return server().scalar(1, QStringLiteral("SELECT sampleid FROM ss_sample WHERE billcode='%1'").arg(code)).toInt();
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void newDocumentInItsHost();
    void listedAndEditedFromItsQuery();
    void copiedAsTheDescriptorAllows();
};

void TestSixthKind::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    // Run in array order in account 1: the last statement fills ts_billkinds, which the one before
    // it creates.
    for (const char *sql : kSampleTables)
        QVERIFY2(server().exec(1, QString::fromUtf8(sql)), sql);
    m_dir = std::make_unique<QTemporaryDir>();
    // The folder is prepared before TClt_DM1 is created, and a failure here ends the setup.
    QVERIFY(PrepareLocalFolder(m_dir->path(), QStringLiteral("Pool_SixthKind_")));
    m_dm = std::make_unique<TClt_DM1>();
    // Set before the login, which is given no address of its own.
    Session().ServerBaseUrl = m_server->baseUrl();
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    RegisterStockDocCommands();
    RegisterGoodsLineLookup();
    RegisterBillLineEntry();
    // From here on the kind can be found by its number, which openNewBill and FindDocQueryKind
    // rely on in the tests.
    RegisterDocKind(sampleKind());
    SetClientToday([] { return kToday; });
    // The server's clock is put on the same day as the client's.
    server().setNow(QDateTime(kToday, QTime(10, 0)));
}

void TestSixthKind::init()
{
    // Runs before each test, so that one test's changes to the session do not reach the next.
    SetAdministratorDocumentSession(m_server->baseUrl());
    // This sign turns up in the expected requests as the value of column b1.
    Session().AmtUnit = QStringLiteral("¥");
    // Starts each test with an empty request list, so lastRequest() cannot return a save from an
    // earlier test.
    server().clearRequests();
}

void TestSixthKind::cleanupTestCase()
{
    // Workers must have ended before the objects they may still use are released; then the pools
    // go before the server.
    QVERIFY(waitForWorkers(10000));
    SetClientToday({});
    m_dm.reset();
    m_server.reset();
}

// 新单 of the kind: the host shows its caption and builds the frame of the descriptor; a typed code,
// a product typed into the lines and 保存 send the kind's AA_EditBill/.
void TestSixthKind::newDocumentInItsHost()
{
    auto w = openNewBill(kSample, true);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("样品开单"));
    TBillFrame *f = w->Frame;
    QCOMPARE(f->objectName(), QStringLiteral("TFrm_SS_SampleInfo1"));
    QCOMPARE(f->Caption(QStringLiteral("Label16"))->text(), QStringLiteral("领用仓库："));
    QCOMPARE(f->BoxText(QStringLiteral("Box_DcStore")), QStringLiteral("主仓库"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_YWY")), QStringLiteral("系统管理员"));
    QCOMPARE(f->DateTimePicker1->date(), kToday);

    f->Edit1->setFocus();
    // The box already holds the default text, so it is selected for the typed code to replace it
    // rather than join it.
    f->Edit1->selectAll();
    typeText(f->Edit1, QStringLiteral("YP-001"));
    f->Edit2->setFocus();
    // The apostrophe tests the quoting: the request must carry it doubled, as '样''品', and the
    // database must hold it single again.
    typeText(f->Edit2->lineEdit(), QStringLiteral("样'品"));
    QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
    QVERIFY(typeLineCode(f, QStringLiteral("P0003")));

    MsgBoxCatcher boxes;
    // Queued before the save because the question comes up during it. Answering No saves the
    // document without auditing it.
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(save(f));
    // Compares the whole list, so a second, unexpected box would fail here too.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    // Each entry is a member's name, its type letter and its value. A new document goes out with
    // updateflag 1 and tbid 0, and the typed code travels in billid, not among the master columns.
    // The line is one piece at 30 with discount 1, so amt is 30; with a cost of 30 the profit is
    // 0.
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "1"},
        {"modalflag", 't', "1"},
        {"billflag", 't', "7"},
        {"updateflag", 't', "1"},
        {"tbid", 'n', "0"},
        {"masterpk", 't', "sampleid"},
        {"masterfldname", 't',
         "billsource,billdate,op_name,dcstoreid,ywy_name,m_remark,totalqty,totalamt,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,"
         "sy1,by1,qy1"},
        {"masterfldcontent", 't',
         "0,'2024-06-03','系统管理员',1,'系统管理员','样''品',1,30,'叁拾元整','0','0','0','3','¥','','','','','','','','',''"},
        {"passflag", 'n', "0"},
        {"tbcnt", 't', "1"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', "YP-001"},
        {"detailtbname0", 't', "ss_sampledetail"},
        {"insertcnt0", 'n', "1"},
        {"insertdata0", 'a',
         "goodsid,tablecode,name,goodsmodal,unitid,qty,z_qty,f_qty1,f_qty2,price,disc,newprice,taxrate,taxamt,amt,costprice,"
         "costamt,profit,barcode,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1|3,'P0003','鼠标','M100',1,1,1,20,0.5,30,1,30,0,0,"
         "30,30,30,0,'6900000000035','0','0','0','3','¥','','','','','','','','',''|sampledetailid=0||sampledetailid"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
    };
    QCOMPARE(membersOf(server().lastRequest(kEdit).body), expected);
    const int id = sampleId(QStringLiteral("YP-001"));
    QVERIFY(id > 0);
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT m_remark FROM ss_sample WHERE sampleid=%1").arg(id)).toString(),
             QStringLiteral("样'品"));
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT COUNT(*) FROM ss_sampledetail WHERE sampleid=%1").arg(id)).toInt(), 1);
    QCOMPARE(f->Edit1->text(), QStringLiteral("系统默认单号"));  // a fresh document follows
    // An answer is held ready in case closing the window raises a question.
    boxes.queueAnswer(QMessageBox::Yes);
    w->close();
}

// The kind's query lists the saved document with its lines; 修改 opens it in the edit host, and a
// changed remark goes out as the kind's update.
void TestSixthKind::listedAndEditedFromItsQuery()
{
    const int id = sampleId(QStringLiteral("YP-001"));
    QVERIFY(id > 0);
    TDocQueryWindow q(*FindDocQueryKind(kSample));
    q.show();
    // Watches the grid's model through the loading and the edit below, and reports broken model
    // behaviour as a test failure. Declared after q, it is destroyed first.
    QAbstractItemModelTester tester(q.cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(queryIdle(&q));
    QCOMPARE(q.windowTitle(), QStringLiteral("样品查询"));
    QCOMPARE(q.PageControl2->tabText(0), QStringLiteral("样品明细"));
    // A single code in the text also shows that the list holds just this one document.
    QCOMPARE(columnTexts(q.cxGDBTV_M, QStringLiteral("billcode")), QStringLiteral("YP-001"));
    QCOMPARE(q.FDM_Detail1.rowCount(), 1);
    QCOMPARE(q.FDM_Detail1.text(0, q.FDM_Detail1.fieldIndex(u"tablecode")), QStringLiteral("P0003"));

    // Set when the callback runs. Without it the test could pass though the edit host never
    // opened, since the checks inside would not have been reached.
    bool ran = false;
    // Must be registered before the action is triggered: the action opens the host as a modal
    // dialog, and the code after trigger() continues only once it is closed. A failing check
    // inside leaves only the callback.
    onNextModal<TFrm_AA_ModalEdit1>([&](TFrm_AA_ModalEdit1 *h) {
        QVERIFY(h->Frame && waitReady(h->Frame));
        TBillFrame *f = h->Frame;
        QCOMPARE(f->BillID, id);
        QCOMPARE(f->BoxText(QStringLiteral("Edit2")), QStringLiteral("样'品"));
        // Only the remark is changed, so that the request can show that unchanged fields are left
        // out.
        f->Edit2->setEditText(QStringLiteral("改过"));
        MsgBoxCatcher boxes;
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        // After a successful save the host closes by itself; the test waits for that instead of
        // closing it.
        QVERIFY(QTest::qWaitFor([h] { return !h->isVisible(); }, 15000));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    }, &ran);
    q.N_Edit->trigger();
    QVERIFY(ran);
    // An update differs from a new document: updateflag is 2, tbid is the document's id,
    // masterfldname is empty and the content is written as column=value. The code is unchanged, so
    // billid is empty, and with the line untouched the three counts are 0 and no line data
    // follows.
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "1"},
        {"modalflag", 't', "1"},
        {"billflag", 't', "7"},
        {"updateflag", 't', "2"},
        {"tbid", 'n', QString::number(id)},
        {"masterpk", 't', "sampleid"},
        {"masterfldname", 't', ""},
        {"masterfldcontent", 't', "m_remark='改过'"},
        {"passflag", 'n', "0"},
        {"tbcnt", 't', "1"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', ""},
        {"detailtbname0", 't', "ss_sampledetail"},
        {"insertcnt0", 'n', "0"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
    };
    QCOMPARE(membersOf(server().lastRequest(kEdit).body), expected);
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT m_remark FROM ss_sample WHERE sampleid=%1").arg(id)).toString(),
             QStringLiteral("改过"));
    // Lets loading that is still under way finish before q goes out of scope.
    QVERIFY(queryIdle(&q));
}

// The open host takes the copy the query's 复制单据 asks, as the descriptor's hasCopy allows: the
// copied header boxes and the lines, under a new code.
void TestSixthKind::copiedAsTheDescriptorAllows()
{
    const int id = sampleId(QStringLiteral("YP-001"));
    QVERIFY(id > 0);
    auto w = openNewBill(kSample);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // The host starts without lines, so the one counted later must come from the copy.
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
    QAction *copy = w->Pop_CopyData->findChild<QAction *>(QStringLiteral("N1"));
    QVERIFY(copy);
    QCOMPARE(copy->text(), QStringLiteral("复制单据"));
    // What the main window hands the open window for the query's 复制单据.
    OpenRequest request;
    request.kind = kSample;
    request.copy = CopySource{id, id, kSample};
    w->TakeOpenRequest(request);
    // The copy is loaded in the background; the boxes and lines may be read only after this.
    QVERIFY(waitReady(f));
    QCOMPARE(f->BoxText(QStringLiteral("Edit2")), QStringLiteral("改过"));
    // The code is not copied: the box shows the default text again, so the copy will be stored
    // under a number of its own.
    QCOMPARE(f->Edit1->text(), QStringLiteral("系统默认单号"));
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    QCOMPARE(cell(f, 0, "tablecode"), QStringLiteral("P0003"));
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    w->close();
}

// Uses the main function with a full QApplication, because the test shows widgets.
QTEST_MAIN(TestSixthKind)
#include "tst_sixthkind.moc"
