// The save of the document frames driven offscreen against the protocol test server: new documents
// saved (with the print after save), audited, refused, failed and saved on retry; the checks with
// nothing sent; the edit host from the query; a copy saved as a new document; a transfer saved and
// audited moving stock; the query's print menu.
#include "billdriver.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "localfolder.h"
#include "requestmembers.h"
#include "testserverfixture.h"

#include "core/Clt_DM2.h"
#include "core/clock.h"
#include "core/sessionsettings.h"
#include "output/printservice.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/Main.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/docquerywindow.h"
#include "stockdocs/SS_StockQuery2.h"
#include "stockdocs/billframe.h"
#include "stockdocs/pickbox.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The frames' today for one test (the real date again after it).
struct FrameToday {
    // The day is captured by value, so the installed function keeps working after the
    // constructor's argument is gone. The destructor hands over an empty function. Two instances
    // must not overlap, because the inner one's end would also drop the outer one's day.
    explicit FrameToday(QDate day) { SetClientToday([day] { return day; }); }
    ~FrameToday() { SetClientToday({}); }
};


// The key under which the save requests are looked up, counted and given faults. Checks on this
// key leave print and query requests out, so a count such as save(f, 1) speaks of save attempts
// alone.
const QString kEdit = QStringLiteral("AA_EditBill/");

// Reads a header control by its component name, so the tests compare pick boxes and plain edits
// through one call.
QString text(const TBillFrame *f, const char *component)
{
    return f->BoxText(QString::fromLatin1(component));
}

// A body that is not a JSON object gives an empty object here. That is why some checks read a
// number with toInt(-1): a missing member then shows as -1 and cannot pass for a 0 that was really
// sent.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// A line as the product fill leaves it.
void addLine(TBillFrame *f, int goods, double qty, double price)
{
    // Sets the product, unit, price, discount and quantity and leaves the dependent columns to the
    // frame. With quantity 2 and price 100, saveNewAndPrint later finds amount 200, newprice 100
    // and costprice 100 in the request, none of which is written here. The product code comes out
    // right for one-digit goods ids: 3 gives P0003.
    MemTable &t = f->FDM_Detail1;
    t.append();
    t.setFieldValue(u"goodsid", goods);
    t.setFieldValue(u"tablecode", QStringLiteral("P000%1").arg(goods));
    t.setFieldValue(u"unitid", 1);
    t.setFieldValue(u"price", price);
    t.setFieldValue(u"disc", 1.0);
    t.setFieldValue(u"qty", qty);
    t.post();
}

// The rows of table as another server could send them: the named columns of another kind,
// holding the given value in every row (written as the payload reader writes, so a double that is
// not finite gets in).
void retype(MemTable &table, const QHash<QString, QPair<FieldKind, QVariant>> &columns)
{
    // The rows are rebuilt in a second table, since the kind of a column has to be known before
    // its rows are loaded. Fields are added in their old order, so column f means the same in both
    // tables and table.value(r, f) can be copied across.
    MemTable out;
    for (FieldDef def : table.fields()) {
        // Field names are lowered before the lookup, so the keys of columns must be given in lower
        // case. A key written otherwise would match nothing and leave its column as it was.
        if (columns.contains(def.name.toLower())) {
            def.kind = columns.value(def.name.toLower()).first;
            def.typeName.clear();
            def.size = isTextKind(def.kind) ? 20 : 0;
        }
        out.addField(def);
    }
    out.open();
    out.beginLoad(table.rowCount());
    for (int r = 0; r < table.rowCount(); ++r) {
        const MemTable::RowId slot = out.loadRow();
        for (int f = 0; f < out.fieldCount(); ++f) {
            const auto it = columns.constFind(out.field(f).name.toLower());
            const QVariant v = it != columns.cend() ? it->second : table.value(r, f);
            const FieldKind kind = out.field(f).kind;
            // A null is skipped and its slot stays unset, so a null in the source does not turn
            // into 0 or an empty text. This holds for a replaced column too if the given value is
            // an invalid QVariant.
            if (!v.isValid() || v.isNull())
                continue;
            // The value goes in through the loader of the column's new kind. Integers are tested
            // ahead of the general numeric kinds, so a 64-bit id travels through toLongLong and
            // not through a double, which would round numbers above 2^53.
            if (isIntegerKind(kind))
                out.loadInt(slot, f, v.toLongLong());
            else if (isNumericKind(kind))
                out.loadDouble(slot, f, v.toDouble());
            else if (kind == FieldKind::Boolean)
                out.loadBool(slot, f, v.toBool());
            else if (kind == FieldKind::Date)
                out.loadDate(slot, f, v.toDate().toJulianDay());
            else if (kind == FieldKind::DateTime || kind == FieldKind::TimeStamp)
                out.loadDateTime(slot, f, v.toDateTime().date().toJulianDay(), v.toDateTime().time().msecsSinceStartOfDay());
            else {
                // The named array keeps the UTF-8 bytes alive during the call that reads them
                // through a bare pointer, and gives their length in bytes, which for Chinese text
                // is more than the number of characters.
                const QByteArray bytes = v.toString().toUtf8();
                out.loadBytes(slot, f, bytes.constData(), bytes.size());
            }
        }
    }
    // The load is ended before the swap, so the caller's table receives finished rows. The
    // caller's table object itself stays in place, with new contents; the old rows leave with out
    // at the end of the function.
    out.endLoad();
    table.swap(out);
}

}  // namespace

// The tests share one server and its database, and what one saves is still there for the next.
// Checks therefore compare with a count or stock read beforehand, or use the newest id, and
// documents inserted by hand get codes of their own.
class TestBillSaveFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Holds the local database files and the print output. It is not reset in cleanupTestCase, so
    // the folder goes away with the test object, after the data module and the local pools have
    // let go of it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;
    QString m_sink;

    TestServer &server() { return m_server->server(); }

    // Kind 0 is a stock-in, 1 a stock-out and 3 a transfer. These are the numbers of the window,
    // not of the protocol: a transfer opened as 3 is sent with billflag 5.
    std::unique_ptr<TFrm_AA_ModalAdd1> openNew(int kind, const CopySource &copy = {}) { return openNewBill(kind, false, copy); }

    // Drops the box down, searches and takes the first row, as the operator does.
    void pick(TBillFrame *f, const char *component, TLookupFrame *lookup, const QString &search)
    {
        // A QVERIFY that fails in a helper returns from the helper alone, and the calling test
        // goes on. The callers therefore compare the box's text after the pick.
        TPickBox *box = f->PickBox(QString::fromLatin1(component));
        QVERIFY(box);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QVERIFY(box->isDroppedDown());
        // Opening the box may start a load of its own. It has to be over before the search text is
        // typed, or its end could be taken for the end of the search.
        QVERIFY(QTest::qWaitFor([lookup] { return !lookup->isLoadRunning(); }, 10000));
        typeText(lookup->Edit1, search);
        QTest::keyClick(lookup->Edit1, Qt::Key_Return);
        // The list closing by itself is the sign that the search came back and a row was taken, so
        // the header fields that come with the row are ready to be read.
        QVERIFY(QTest::qWaitFor([box] { return !box->isDroppedDown(); }, 10000));
    }

    // Presses 保存 and waits until the save road is over (the frame enabled, no load running).
    bool save(TBillFrame *f, int editRequestsBefore, bool sent = true)
    {
        // editRequestsBefore is the number of save requests since the last clearRequests(),
        // refused and dropped attempts included. A first save passes 0, and the third attempt in
        // refusalThenFailureThenRetry passes 2.
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        if (sent && !QTest::qWaitFor([&] { return server().requests(kEdit).size() > editRequestsBefore; }, 15000))
            return false;
        // The request arriving at the server is not the end: the reply, the print and the start of
        // the fresh document still follow. The frame being enabled, no load, no print and no
        // worker together mark the point where the results can be checked.
        return QTest::qWaitFor([f] { return f && f->isEnabled() && !f->IsLoading() && !PrintInProgress(); }, 15000)
               && waitForWorkers(10000);
    }

    // Used for counts, ids and states alike. A NULL or an empty result reads as 0, so an insert
    // helper that relies on MAX(...) reports an empty table as id 0.
    int countOf(const QString &sql) { return server().scalar(1, sql).toInt(); }

    // A pending stock-out of today (state given) with one line of two 显示器 at 10; its id.
    int insertStockOut(const QString &code, const QString &state = QStringLiteral("0"), const QString &totals = {})
    {
        // Both state and totals are put into the statement as SQL text, not as quoted values, so
        // NULL or 0.5 can be given as a state. The totals must follow the column order: discount,
        // real amount, quantity, amount, cost. Thus "4, 95, 2, 99, 20" stores discount 4, real
        // amount 95 and total 99. A return of 0 means that a statement failed.
        const QString date = QDate::currentDate().toString(u"yyyy-MM-dd");
        if (!server().exec(1, QStringLiteral("INSERT INTO ss_sale (billdate, billcode, op_name, billtype, billstate, companyid, storeid, "
                                             "kh_name, discamt, factamt, totalqty, totalamt, totalcostamt) VALUES ('%1', '%2', '张三', 1, "
                                             "%3, 1, 1, '北京华联商贸', %4)")
                                  .arg(date, code, state, totals.isEmpty() ? QStringLiteral("0, 20, 2, 20, 20") : totals)))
            return 0;
        // The newest id is the row just inserted because the test itself is the only writer at
        // this moment; a save still running in the background could slip in between.
        const int id = countOf(QStringLiteral("SELECT MAX(saleid) FROM ss_sale"));
        if (!server().exec(1, QStringLiteral("INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, unitid, qty, z_qty, price, "
                                             "newprice, disc, amt, costprice, costamt, profit) VALUES (%1, 1, 'P0001', '显示器', 1, 2, 2, "
                                             "10, 10, 1, 20, 10, 20, 0)")
                                  .arg(id)))
            return 0;
        return id;
    }

    // The edit host of a stock-out, shown as its opener shows it (modality aside), its document read.
    std::unique_ptr<TFrm_AA_ModalEdit1> openEdit(int id) { return openBillEdit(id, 1); }

    // Types text into the header remark as the operator does.
    static void typeRemark(TBillFrame *f, const QString &remark)
    {
        // The text goes through the keyboard into the inner line edit, so the frame sees the same
        // edits as from an operator. Selecting everything first makes the typing replace the
        // stored remark and not extend it.
        QLineEdit *e = f->Edit2->lineEdit();
        e->setFocus();
        e->selectAll();
        typeText(e, remark);
    }

    int linesOf(int id) { return countOf(QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE saleid=%1").arg(id)); }

private slots:
    void initTestCase();
    void init();
    // Runs after a failed test as well. Workers still running would otherwise send requests into
    // the next test, whose counts start from 0 after init().
    void cleanup() { QVERIFY(waitForWorkers(10000)); }
    void cleanupTestCase();

    void saveNewAndPrint();
    void saveAndAudit();
    void refusalThenFailureThenRetry();
    void checksSendNothing_data();
    void checksSendNothing();
    void negativeAmountsThatSave_data();
    void negativeAmountsThatSave();
    void editHostFromQuery();
    void copySavedAsNew();
    void transferSavedAndAudited();
    void queryPrintMenu_data();
    void queryPrintMenu();
    void existingUnknownOutcome_data();
    void existingUnknownOutcome();
    void newDocumentOutcomes_data();
    void newDocumentOutcomes();
    void closeWaitsForTheSave_data();
    void closeWaitsForTheSave();
    void copyOnlyForItsWindow();
    void unreadableStoredNumbers();
    void storedTotalsAndState_data();
    void storedTotalsAndState();
};

void TestBillSaveFrame::initTestCase()
{
    // The server comes first, because its base URL must be in the session before the login. The
    // local folder is prepared before the data module is created, and the print styles need that
    // module's print query.
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    const QString dir = m_dir->path();
    QVERIFY(PrepareLocalFolder(dir, QStringLiteral("Pool_SaveFrame_")));
    SessionSettings &s = Session();
    m_dm = std::make_unique<TClt_DM1>();
    s.ServerBaseUrl = m_server->baseUrl();
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    // One style per kind: stock-out (two data sets), stock-in, transfer.
    const struct {
        const char *name, *file;
        // The number stored with the style shows up again in the print requests: the transfer
        // style carries 9 here, and transferSavedAndAudited finds flag1 9 in its first request.
        int flag2;
    } styles[] = {{"出库单A", "1_ss_ckd1.fr3", 3}, {"入库单A", "1_ss_rkd1.fr3", 0}, {"调拨单A", "1_ss_dbd1.fr3", 9}};
    for (const auto &st : styles)
        QVERIFY(AddPrintStyle(m_dm->Query_Print(), QString::fromUtf8(st.name), QString::fromUtf8(st.file), st.flag2));
    m_sink = dir + QStringLiteral("/sink.pdf");
    // From here printouts go to a PDF file, so a test can check that something was printed by the
    // file's size, with no printer at hand.
    SetPrintSink(m_sink);
    RegisterStockDocCommands();
    RegisterDocQueryWindows();
}

void TestBillSaveFrame::init()
{
    // The session is shared by the whole program and the tests change it freely, rights, printing
    // and negative amounts among them. Setting the fields here before each test means that one
    // which stops halfway leaves no settings behind for the next.
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = 1;
    s.DepartmentName = QStringLiteral("仓储部");
    s.DefaultStoreId = 1;
    s.DefaultStoreName = QStringLiteral("主仓库");
    s.DefaultInTypeName = QStringLiteral("采购入库");
    s.DefaultOutTypeName = QStringLiteral("销售出库");
    s.DefaultTransferTypeName = QStringLiteral("调拨");
    s.DefaultKeeperName = QStringLiteral("系统管理员");
    s.EditBillCode = true;
    s.EditBillDate = true;
    s.DefaultPrint = false;
    s.PrintPreview = false;
    s.PrintFixed = false;
    // With this off, a stock-out or stock-in whose real amount is below zero is held back by the
    // check. negativeAmountsThatSave switches it on for its stock-in row.
    s.AmtMinus = false;
    s.PointPrice = 2;
    s.PointAmt = 2;
    // Under this right name the tests save, audit and copy without listing single rights. A test
    // about missing rights sets both another name and a detail list, since the two are read
    // together.
    s.RightName = QStringLiteral("管理员权限");
    s.RightDetail.clear();
    s.RegName = QStringLiteral("演示贸易有限公司");
    s.UseAccountName = false;
    // Faults stay set on the server until they are cleared, so one left by a failed test would hit
    // the next save. With the requests cleared too, the tests can count from 0. The server's clock
    // is not set here; a test that needs a certain today sets it.
    server().clearFaults();
    server().clearRequests();
    // Removed so that a file with contents after a print proves this test's print and not an
    // earlier one.
    QFile::remove(m_sink);
}

void TestBillSaveFrame::cleanupTestCase()
{
    // The order matters: the workers end first, the data module gives up its queries before the
    // pools are cleared, and the server goes last, while nothing is left that could still call it.
    QVERIFY(waitForWorkers(10000));
    SetPrintSink(QString());
    m_dm.reset();
    ClearLocalPools();
    m_server.reset();
}

void TestBillSaveFrame::saveNewAndPrint()
{
    // The fixed day has to be in place before the window opens. It then appears in
    // masterfldcontent as the document's date, which makes the whole request comparable as fixed
    // text.
    const FrameToday today(QDate(2024, 1, 8));
    // Set before the window is opened, since the check box and the chosen style are compared right
    // after the opening, before anything is clicked.
    Session().DefaultPrint = true;
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QVERIFY(f->CheckBox1->isChecked());
    QCOMPARE(f->BoxPrintStyle->currentText(), QStringLiteral("出库单A"));
    pick(f, "Box_Company", f->Frm_AA_TwoQuery1, QStringLiteral("华联"));
    QCOMPARE(text(f, "Box_Company"), QStringLiteral("北京华联商贸"));
    // The apostrophe tests the quoting on both ends: the request carries it doubled, and the
    // stored remark read back further down has it once.
    f->Edit2->setEditText(QStringLiteral("加急'件"));
    addLine(f, 1, 2, 100);
    addLine(f, 2, 1, 50.5);
    const int docs = countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale"));
    const int outputs = PrintOutputCount();
    MsgBoxCatcher boxes;
    // The answer is queued before the click because the question comes up in the middle of the
    // save and is answered from the queue.
    boxes.queueAnswer(QMessageBox::No);  // not audited
    QVERIFY(save(f, 0));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("询问")});

    const QJsonObject sent = body(server().lastRequest(kEdit));
    QCOMPARE(sent.value("billflag").toInt(-1), 1);
    QCOMPARE(sent.value("passflag").toInt(-1), 0);
    QCOMPARE(sent.value("updateflag").toString(), QStringLiteral("1"));
    QCOMPARE(sent.value("insertcnt0").toInt(), 2);
    // A line goes out as column names, values and key part, separated by bars. The column part is
    // the same for both lines, so it is written once and each line adds its values.
    const QString lineColumns = QStringLiteral(
        "goodsid,tablecode,unitid,qty,z_qty,f_qty1,f_qty2,price,disc,newprice,taxamt,amt,costprice,costamt,profit,f1,j1,y1,s1,b1,"
        "q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1|");
    // The full request is compared, member by member with its JSON kind. The total is 2 x 100 + 1
    // x 50.5 = 250.5, sent as a number, in Chinese capitals, and as single digits from the
    // smallest up: '0','5','0','5','2' for 250.50, with empty texts after the highest digit. The
    // untouched document code leaves billid empty. Contact, phone and address are there because
    // the company was picked from the list.
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "1"},
        {"modalflag", 't', "1"},
        {"billflag", 'n', "1"},
        {"updateflag", 't', "1"},
        {"tbid", 'n', "0"},
        {"masterpk", 't', "saleid"},
        {"masterfldname", 't',
         "billsource,billdate,op_name,billtype,companyid,kh_name,linkman,phone,adr,storeid,crklx_name,zg_name,ywy_name,"
         "department_name,m_remark,discamt,factamt,d_rveamt,totalqty,totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,"
         "s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"},
        {"masterfldcontent", 't',
         "0,'2024-01-08','系统管理员',1,1,'北京华联商贸','王经理','010-88886666','北京市海淀区',1,'销售出库','系统管理员','系统管理员',"
         "'仓储部','加急''件',0,250.5,250.5,3,0,250.5,250.5,0,'贰佰伍拾元伍角','0','5','0','5','2','','','','','','','','',''"},
        {"passflag", 'n', "0"},
        {"tbcnt", 't', "1"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', ""},
        {"detailtbname0", 't', "ss_saledetail"},
        {"insertcnt0", 'n', "2"},
        {"insertdata0", 'a',
         lineColumns + "1,'P0001',1,2,2,2,2,100,1,100,0,200,100,200,0,'0','0','0','0','2','','','','','','','','',''"
                       "|saledetailid=0||saledetailid"},
        {"insertdata1", 'a',
         lineColumns + "2,'P0002',1,1,1,1,1,50.5,1,50.5,0,50.5,50.5,50.5,0,'0','5','0','5','','','','','','','','','',''"
                       "|saledetailid=0||saledetailid"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
    };
    QCOMPARE(membersOf(server().lastRequest(kEdit).body), expected);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale")), docs + 1);
    // The id is taken from the database, as the frame no longer holds it: after the save it
    // already shows a fresh document with BillID 0.
    const int id = countOf(QStringLiteral("SELECT MAX(saleid) FROM ss_sale"));
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT m_remark FROM ss_sale WHERE saleid=%1").arg(id)).toString(),
             QStringLiteral("加急'件"));
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT totalamt FROM ss_sale WHERE saleid=%1").arg(id)).toDouble(), 250.5);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE saleid=%1").arg(id)), 2);

    // Printed with the chosen style: its two data sets of the new document, then the title.
    const QList<TestServer::Request> prints = server().requests(QStringLiteral("PR_Print/"));
    QCOMPARE(prints.size(), 2);
    // The style needs two data sets, so one printout means two requests for the same document,
    // told apart by flag2 0 and 1. The output count below rises by one all the same.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(body(prints[i]).value("tbid").toInt(), id);
        QCOMPARE(body(prints[i]).value("flag2").toInt(), i);
    }
    QCOMPARE(PrintOutputCount(), outputs + 1);
    QCOMPARE(LastPrintedReport().pageTexts(0).first(), QStringLiteral("演示贸易有限公司出库单"));
    QVERIFY(QFileInfo(m_sink).size() > 0);

    // A fresh document follows.
    QCOMPARE(f->BillID, 0);
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
    QCOMPARE(text(f, "Box_Company"), QString());
    QCOMPARE(text(f, "Edit1"), QStringLiteral("系统默认单号"));
    QVERIFY(!f->IsChanged());
    QCOMPARE(boxes.count(), 1);
}

void TestBillSaveFrame::saveAndAudit()
{
    const FrameToday today(QDate(2024, 1, 8));
    auto w = openNew(0);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QVERIFY(!f->CheckBox1->isChecked());
    // Sets the shown name and the id directly, without the search. Contact, phone and address stay
    // empty, which is why their columns are absent from the expected masterfldname, unlike after
    // pick().
    f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("天津原料供应"), 3);
    f->Edit1->setText(QStringLiteral("RK-审核-1"));
    addLine(f, 3, 1, 25);
    // The quantity typed into the cell and saved by the shortcut, the editor still open.
    GridView *g = f->cxGrid2;
    // The line starts with quantity 1. The cell editor is opened on it and left open, so the new
    // quantity exists in the editor alone at the moment the save starts.
    g->setCurrentCell(0, g->columnOfField(QStringLiteral("qty")));
    g->tableView()->setFocus();
    g->tableView()->edit(g->tableView()->currentIndex());
    // The focus widget right after edit() is the cell's editor. The check against the table view
    // tells the editor apart from a grid that refused to open one.
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != g->tableView());
    // Selecting the old text first makes the result 4 and not 14 or 41.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeText(editor, QStringLiteral("4"));
    const double stock = server().scalar(1, "SELECT stock FROM aa_partstore WHERE goodsid=3 AND storeid=1").toDouble();
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    // The shortcut is sent to the open editor itself. save() is no use here, because it clicks the
    // button, and a click could end the editing before the save looks at the line.
    QTest::keyClick(editor, Qt::Key_S, Qt::AltModifier);
    QVERIFY(QTest::qWaitFor([&] { return server().requests(kEdit).size() == 1; }, 15000));
    QVERIFY(QTest::qWaitFor([f] { return f->isEnabled() && !f->IsLoading(); }, 15000) && waitForWorkers(10000));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    const QJsonObject sent = body(server().lastRequest(kEdit));
    QCOMPARE(sent.value("passflag").toInt(), 1);
    // The whole request: the quantity typed into the open editor counts (totalqty 4, amount 100).
    const Members expected{
        {"loginflag", 't', "0"},
        {"accountid", 'n', "1"},
        {"opid", 'n', "1"},
        {"modalflag", 't', "1"},
        {"billflag", 'n', "0"},
        {"updateflag", 't', "1"},
        {"tbid", 'n', "0"},
        {"masterpk", 't', "saleid"},
        {"masterfldname", 't',
         "billsource,billdate,op_name,billtype,companyid,kh_name,storeid,crklx_name,zg_name,ywy_name,department_name,discamt,"
         "factamt,d_rveamt,totalqty,totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,"
         "by1,qy1"},
        {"masterfldcontent", 't',
         "0,'2024-01-08','系统管理员',0,3,'天津原料供应',1,'采购入库','系统管理员','系统管理员','仓储部',0,100,100,4,0,100,100,0,"
         "'壹佰元整','0','0','0','0','1','','','','','','','','',''"},
        {"passflag", 'n', "1"},
        {"tbcnt", 't', "1"},
        {"picfilecnt", 't', "0"},
        {"billid", 't', "RK-审核-1"},
        {"detailtbname0", 't', "ss_saledetail"},
        {"insertcnt0", 'n', "1"},
        {"insertdata0", 'a',
         "goodsid,tablecode,unitid,qty,z_qty,f_qty1,f_qty2,price,disc,newprice,taxamt,amt,costprice,costamt,profit,f1,j1,y1,s1,b1,"
         "q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1|3,'P0003',1,4,4,4,4,25,1,25,0,100,25,100,0,'0','0','0','0','1','','','','','','','',"
         "'',''|saledetailid=0||saledetailid"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
    };
    QCOMPARE(membersOf(server().lastRequest(kEdit).body), expected);
    QCOMPARE(sent.value("billflag").toInt(-1), 0);
    QCOMPARE(sent.value("billid").toString(), QStringLiteral("RK-审核-1"));
    QCOMPARE(countOf(QStringLiteral("SELECT billstate FROM ss_sale WHERE billcode='RK-审核-1'")), 1);
    // A stock-in adds to the stock when it is audited, so the level read before the save grows by
    // the 4 typed into the cell.
    QCOMPARE(server().scalar(1, "SELECT stock FROM aa_partstore WHERE goodsid=3 AND storeid=1").toDouble(), stock + 4);
    QVERIFY(server().requests(QStringLiteral("PR_Print/")).isEmpty());  // print box not ticked
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);

    // Without the audit right nobody is asked; the print box ticked with no style says so and
    // prints nothing.
    Session().RightName = QStringLiteral("操作员");
    Session().RightDetail = QStringLiteral("0101302,0101303");
    f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("天津原料供应"), 3);
    addLine(f, 3, 1, 25);
    f->CheckBox1->setChecked(true);
    f->BoxPrintStyle->clear();
    boxes.clear();
    // One save request was sent earlier in this test, hence the 1. No answer is queued, because
    // without the audit right the question must not come up, and the list of texts below would
    // show it if it did.
    QVERIFY(save(f, 1));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral(
                              "无法打印！\r\n原因：本账套没有此类单据的打印样式！\r\n"
                              "建议：请在导航窗口点击“需更新打印样式”从服务器同步打印样式，或在办公->打印配置中新建打印样式！")});
    QCOMPARE(body(server().lastRequest(kEdit)).value("passflag").toInt(), 0);
    QVERIFY(server().requests(QStringLiteral("PR_Print/")).isEmpty());
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);  // the fresh document all the same
}

void TestBillSaveFrame::refusalThenFailureThenRetry()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("北京华联商贸"), 1);
    // The code of a document already in the database, typed into the new one to provoke the
    // server's refusal of a duplicate.
    const QString taken = server().scalar(1, "SELECT billcode FROM ss_sale WHERE saleid=1").toString();
    f->Edit1->setText(taken);
    addLine(f, 1, 1, 10);
    addLine(f, 2, 2, 10);
    const int docs = countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale"));
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(save(f, 0));
    QCOMPARE(boxes.last(), QStringLiteral("单据编号【") + taken + QStringLiteral("】已存在，请重新输入！"));
    auto kept = [&] {
        // What has to survive an attempt that did not save: both lines still marked as unsent, the
        // company, the changed state, and BillID 0, so that the next attempt is again an insert
        // and not an update.
        return f->FDM_Detail1.rowCount() == 2 && f->FDM_Detail1.hasPendingChanges() && text(f, "Box_Company") == u"北京华联商贸"
               && f->IsChanged() && f->BillID == 0;
    };
    QVERIFY(kept());

    // The connection drops: the failure text with the hint, the document kept.
    f->Edit1->setText(QStringLiteral("系统默认单号"));
    // The drop happens before the server stores anything, as the unchanged document count below
    // shows. The client cannot know that, so its text speaks of a document that may have been
    // saved.
    server().setFault(kEdit, TestServer::Fault::drop());
    boxes.clear();
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(save(f, 1));
    QCOMPARE(boxes.last(),
             QStringLiteral("保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！"));
    QVERIFY(kept());
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale")), docs);

    // The retry saves it; its detail keys are numbered from 0 again.
    server().clearFaults();
    boxes.clear();
    boxes.queueAnswer(QMessageBox::No);
    // The refused and the dropped attempt both reached the server as requests, so this one is the
    // third.
    QVERIFY(save(f, 2));
    QCOMPARE(boxes.count(), 1);  // only the audit question
    const QJsonObject sent = body(server().lastRequest(kEdit));
    QCOMPARE(sent.value("insertcnt0").toInt(), 2);
    QVERIFY(sent.contains("insertdata0") && sent.contains("insertdata1") && !sent.contains("insertdata2"));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale")), docs + 1);
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
}

void TestBillSaveFrame::checksSendNothing_data()
{
    // setup is a comma-separated list of steps that checksSendNothing applies to the document, and
    // expected is the one message box that must follow.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stock-out, no right") << 1 << "no right"
                                         << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                            "出库开单中添加【新增】权限！";
    QTest::newRow("stock-in, no right") << 0 << "no right"
                                        << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                           "入库开单中添加【新增】权限！";
    QTest::newRow("stock-in existing, no right") << 0 << "existing,no edit right"
                                                 << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                                    "入库开单中添加【修改】权限！";
    QTest::newRow("stock-out existing, no right") << 1 << "existing,no edit right"
                                                  << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                                     "出库开单中添加【修改】权限！";
    QTest::newRow("stock-out, no company") << 1 << "line" << "客户名称不能为空，请重新选择！";
    QTest::newRow("stock-in, no company") << 0 << "line" << "厂商名称不能为空，请重新选择！";
    // Company and store are both missing but the message names the company, which fixes the order
    // of these two checks.
    QTest::newRow("stock-out existing, no company nor store") << 1 << "existing,no company,no store"
                                                              << "客户名称不能为空，请重新选择！";
    QTest::newRow("stock-in, no store") << 0 << "company,line,no store" << "入库仓库不能为空，请重新选择！";
    QTest::newRow("stock-out, no store") << 1 << "company,line,no store" << "出库仓库不能为空，请重新选择！";
    QTest::newRow("stock-out, no lines") << 1 << "company" << "明细不能为空，请新增！";
    QTest::newRow("stock-out, line without product") << 1 << "company,line,empty line" << "产品明细：第(2)行为空，请删除！";
    // The step sets a discount of 10.01 on a line of 10, so the real amount is -0.01 and just
    // below the limit.
    QTest::newRow("stock-out, negative") << 1 << "company,line,discount" << "实际金额不能为负数！";
    // A new transfer starts with the default warehouse on both sides, so no step is needed to make
    // the stores equal. The "in-store" step of the next row picks another one to get past this
    // check.
    QTest::newRow("transfer, same stores") << 3 << "line" << "调出仓库与调入仓库不能相同，请重新选择！";
    QTest::newRow("transfer, no lines") << 3 << "in-store" << "调拨明细不能为空，请新增！";
    QTest::newRow("transfer, no right") << 3 << "no right"
                                        << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                           "调拨开单中添加【新增】权限！";
}

void TestBillSaveFrame::checksSendNothing()
{
    QFETCH(int, kind);
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    // contains() compares whole entries, so "no company" does not also count as "company", nor
    // "empty line" as "line". An entry must be written without spaces around the commas.
    const QStringList steps = setup.split(QLatin1Char(','));
    // A new document, or a pending one of the kind in the edit host.
    std::unique_ptr<TFrm_AA_ModalAdd1> w;
    std::unique_ptr<TFrm_AA_ModalEdit1> host;
    if (steps.contains(u"existing")) {
        // Keeps counting over the data rows, so each existing document gets a document code of its
        // own.
        static int serial = 0;
        const int id = insertStockOut(QStringLiteral("CS-%1").arg(++serial));
        QVERIFY(id > 0);
        // insertStockOut writes a stock-out; the type is changed to the row's kind before the
        // document is opened, so a stock-in can be tested in the edit host too.
        QVERIFY(server().exec(1, QStringLiteral("UPDATE ss_sale SET billtype=%1 WHERE saleid=%2").arg(kind).arg(id)));
        host = openBillEdit(id, kind);
        QVERIFY(host);
    } else {
        w = openNew(kind);
        QVERIFY(w);
    }
    TBillFrame *f = w ? w->Frame : host->Frame;
    // Takes away what the document brought along: the company of an existing one here, the default
    // or stored warehouse below. These steps come before the filling ones, and the order of the
    // words in setup has no effect.
    if (steps.contains(u"no company"))
        f->PickBox(QStringLiteral("Box_Company"))->setValue(QString(), 0);
    if (steps.contains(u"no store"))
        f->PickBox(QStringLiteral("Box_Store"))->setValue(QString(), 0);
    if (steps.contains(u"company"))
        f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("北京华联商贸"), 1);
    if (steps.contains(u"in-store"))
        f->PickBox(QStringLiteral("Box_DrStore"))->setValue(QStringLiteral("分仓库"), 2);
    if (steps.contains(u"line"))
        addLine(f, 1, 1, 10);
    if (steps.contains(u"empty line")) {
        f->FDM_Detail1.append();
        // The row has a quantity but no product. It is the second line after the "line" step,
        // which is the 2 in the expected message.
        f->FDM_Detail1.setFieldValue(u"qty", 1.0);
        f->FDM_Detail1.post();
    }
    if (steps.contains(u"discount")) {
        f->Edit7->setFocus();
        f->Edit7->selectAll();
        typeText(f->Edit7, QStringLiteral("10.01"));
    }
    if (steps.contains(u"no right")) {
        Session().RightName = QStringLiteral("操作员");
        Session().RightDetail = QStringLiteral("0101602,0104302");
    }
    if (steps.contains(u"no edit right")) {
        // Every kind's 新增, none's 修改.
        Session().RightName = QStringLiteral("操作员");
        Session().RightDetail = QStringLiteral("0101303,0101603,0104303");
    }
    // Counts requests of any kind, not just saves, so the check below also rules out a lookup sent
    // before the message appeared.
    const int before = server().requestCount();
    MsgBoxCatcher boxes;
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.texts, QStringList{expected});
    QCOMPARE(server().requestCount(), before);
    // The rows about rights may have changed nothing in the document, since the right is refused
    // whatever the contents are. For the others the operator's entries must still count as
    // unsaved.
    QVERIFY(f->IsChanged() || steps.contains(u"no right") || steps.contains(u"no edit right"));
    Session().RightName = QStringLiteral("管理员权限");
    boxes.queueAnswer(QMessageBox::Yes);  // give the document up
    if (w)
        w->close();
    else
        host->close();
}

// A negative real amount where the settings allow it, and a transfer, which has no sign check:
// the save goes on to the audit question and sends.
void TestBillSaveFrame::negativeAmountsThatSave_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("stock-in, negative allowed") << 0;
    QTest::newRow("transfer, no sign check") << 3;
}

void TestBillSaveFrame::negativeAmountsThatSave()
{
    QFETCH(int, kind);
    // Allowed for the stock-in and switched off for the transfer, so the transfer row shows that
    // its save goes through without the setting's help.
    Session().AmtMinus = kind == 0;
    auto w = openNew(kind);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    if (kind == 0) {
        f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("天津原料供应"), 3);
        addLine(f, 1, 1, 10);
        f->Edit7->setFocus();
        f->Edit7->selectAll();
        // 10 - 10.01 gives the -0.01 compared below: the same amounts that checksSendNothing sees
        // refused, here with the setting on.
        typeText(f->Edit7, QStringLiteral("10.01"));
        QCOMPARE(f->Edit11->text(), QStringLiteral("-0.01"));
    } else {
        f->PickBox(QStringLiteral("Box_DrStore"))->setValue(QStringLiteral("分仓库"), 2);
        // A negative price is the way to a negative amount in a transfer: 1 x -5 = -5.
        addLine(f, 3, 1, -5);
        QCOMPARE(cell(f, 0, "amt"), QStringLiteral("-5"));
    }
    const int before = int(server().requests(kEdit).size());
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return server().requests(kEdit).size() > before; }, 15000));
    QVERIFY(waitReady(f));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    Session().AmtMinus = false;
}

void TestBillSaveFrame::editHostFromQuery()
{
    // A pending stock-out of today with one line.
    server().setNow(QDateTime(QDate::currentDate(), QTime(10, 0)));
    QVERIFY(server().exec(1, QStringLiteral("INSERT INTO ss_sale (billdate, billcode, op_name, billtype, billstate, companyid, "
                                            "storeid, kh_name, factamt, totalqty, totalamt, totalcostamt, m_remark) VALUES ('%1', 'EH-1', "
                                            "'张三', 1, 0, 1, 1, '北京华联商贸', 20, 2, 20, 20, '旧')")
                                 .arg(QDate::currentDate().toString(u"yyyy-MM-dd"))));
    const int id = countOf(QStringLiteral("SELECT MAX(saleid) FROM ss_sale"));
    QVERIFY(server().exec(1, QStringLiteral("INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, unitid, qty, z_qty, price, "
                                            "newprice, disc, amt, costprice, costamt, d_remark) VALUES (%1, 1, 'P0001', '显示器', 1, 2, 2, "
                                            "10, 10, 1, 20, 10, 20, '行备注')")
                                 .arg(id)));
    TDocQueryWindow q(StockOutQueryKind());
    q.show();
    // The list, its detail lines and the workers finish at different times. Testing the three
    // together avoids going on between the list's arrival and the lines' load.
    auto idle = [&q] { return QTest::qWaitFor([&q] { return !q.isBusy() && !q.linesLoading() && runningWorkers(&q) == 0; }, 15000); };
    QVERIFY(idle());
    // Watches the grid's model for as long as the test runs and reports a broken row or index
    // signal as a test failure, including those raised when the saved row is read again.
    QAbstractItemModelTester tester(q.cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The row is looked up by id, as documents of the same day from other tests may be in the
    // list. If the id is missing, row stays -1 and the check stops the test.
    int row = -1;
    for (int r = 0; r < q.FDM_Master1.rowCount(); ++r)
        if (q.FDM_Master1.toInt(r, q.FDM_Master1.fieldIndex(u"saleid")) == id)
            row = r;
    QVERIFY(row >= 0);
    q.cxGDBTV_M->setCurrentCell(row, 0);
    QVERIFY(idle());

    // Unchanged: nothing is sent, the host closes as saved.
    bool ran = false;
    // Must be registered before the menu action is triggered, because trigger() does not return
    // until the modal window is closed. The checks inside run from the modal window's own event
    // loop.
    onNextModal<TFrm_AA_ModalEdit1>([&](TFrm_AA_ModalEdit1 *h) {
        QVERIFY(h->Frame && waitReady(h->Frame));
        QCOMPARE(h->Frame->BillID, id);
        QCOMPARE(text(h->Frame, "Edit2"), QStringLiteral("旧"));
        MsgBoxCatcher boxes;
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(h->Frame->BitBtn1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([h] { return !h->isVisible(); }, 15000));
        QCOMPARE(h->Saved, 1);
    }, &ran);
    q.N_Edit->trigger();
    // If the window had not come up, the checks inside the handler would have been skipped without
    // a failure; ran turns that into one.
    QVERIFY(ran);
    QVERIFY(server().requests(kEdit).isEmpty());
    QVERIFY(idle());

    // The remark changed and a line remark cleared: saved, the host closes, the row is read again.
    ran = false;
    onNextModal<TFrm_AA_ModalEdit1>([&](TFrm_AA_ModalEdit1 *h) {
        QVERIFY(h->Frame && waitReady(h->Frame));
        TBillFrame *f = h->Frame;
        f->Edit2->setEditText(QStringLiteral("新's"));
        MemTable &t = f->FDM_Detail1;
        // The current row must be chosen and put into edit before a field is set. The null variant
        // stands for a cleared remark and has to reach the database as NULL, which is checked
        // after the save.
        t.setCurrentRow(0);
        t.edit();
        t.setFieldValue(u"d_remark", QVariant());
        t.post();
        MsgBoxCatcher boxes;
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([h] { return !h->isVisible(); }, 15000));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    }, &ran);
    q.N_Edit->trigger();
    QVERIFY(ran);
    const QJsonObject sent = body(server().lastRequest(kEdit));
    // 2 marks an update, where the new documents sent 1. The header then carries assignments of
    // the changed fields alone, here the remark with its apostrophe doubled, and the cleared line
    // remark counts as one edited line.
    QCOMPARE(sent.value("updateflag").toString(), QStringLiteral("2"));
    QCOMPARE(sent.value("masterfldcontent").toString(), QStringLiteral("m_remark='新''s'"));
    QCOMPARE(sent.value("editcnt0").toInt(), 1);
    QVERIFY(server().scalar(1, QStringLiteral("SELECT d_remark FROM ss_saledetail WHERE saleid=%1").arg(id)).isNull());
    // The list is refreshed in the background after the host closes, so the row is polled. It is
    // searched anew on each try because the refresh may have changed the row numbers.
    QVERIFY(QTest::qWaitFor([&] {
        for (int r = 0; r < q.FDM_Master1.rowCount(); ++r)
            if (q.FDM_Master1.toInt(r, q.FDM_Master1.fieldIndex(u"saleid")) == id)
                return q.FDM_Master1.text(r, q.FDM_Master1.fieldIndex(u"m_remark")) == u"新's";
        return false;
    }, 15000));
    QVERIFY(idle());
}

void TestBillSaveFrame::copySavedAsNew()
{
    // 复制单据 of the query asks a copy; the new stock-out starts as the copy and saves as a new document.
    TDocQueryWindow q(StockOutQueryKind());
    q.show();
    QVERIFY(QTest::qWaitFor([&q] { return !q.isBusy() && !q.linesLoading() && runningWorkers(&q) == 0; }, 15000));
    QVERIFY(q.N_Copy);
    QVERIFY(q.FDM_Master1.rowCount() > 0);
    // The current row is whatever the query put first, so the source's line count and company are
    // read from the database and not assumed.
    const int source = q.FDM_Master1.toInt(q.FDM_Master1.currentRow(), q.FDM_Master1.fieldIndex(u"saleid"));
    // The copy as 复制单据 of the query asks it (the road through the main window is copyOnlyForItsWindow's).
    const int sourceLines = countOf(QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE saleid=%1").arg(source));
    auto w = openNew(1, CopySource{source, source, 1});
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(f->FDM_Detail1.rowCount(), sourceLines);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(save(f, 0));
    const int id = countOf(QStringLiteral("SELECT MAX(saleid) FROM ss_sale"));
    // A save that had updated the source would leave it as the newest id or leave the count of ids
    // alone; a new id with the same number of lines and the same company shows a real second
    // document.
    QVERIFY(id != source);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE saleid=%1").arg(id)), sourceLines);
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT companyid FROM ss_sale WHERE saleid=%1").arg(id)).toInt(),
             server().scalar(1, QStringLiteral("SELECT companyid FROM ss_sale WHERE saleid=%1").arg(source)).toInt());
}

void TestBillSaveFrame::transferSavedAndAudited()
{
    // The sum with ifnull gives 0 for a product that has no stock row in a warehouse yet, so the
    // comparisons before and after work there too.
    auto stock = [this](int goods, int store) {
        return server()
            .scalar(1, QStringLiteral("SELECT ifnull(sum(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2").arg(goods).arg(store))
            .toDouble();
    };
    const double out = stock(3, 1), in = stock(3, 2);
    Session().DefaultPrint = true;
    auto w = openNew(3);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(f->BoxPrintStyle->currentText(), QStringLiteral("调拨单A"));
    pick(f, "Box_DrStore", f->Frm_AA_OneQuery1, QStringLiteral("分仓"));
    QCOMPARE(text(f, "Box_DrStore"), QStringLiteral("分仓库"));
    addLine(f, 3, 4, 30);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    QVERIFY(save(f, 0));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    const QJsonObject sent = body(server().lastRequest(kEdit));
    // Here billflag is a JSON string, while the stock-in and stock-out send a number. toString()
    // on a number would give an empty text, so this line checks the kind as well as the value.
    QCOMPARE(sent.value("billflag").toString(), QStringLiteral("5"));
    QCOMPARE(sent.value("masterpk").toString(), QStringLiteral("allotid"));
    QCOMPARE(sent.value("detailtbname0").toString(), QStringLiteral("ss_allotdetail"));
    const int id = countOf(QStringLiteral("SELECT MAX(allotid) FROM ss_allot"));
    QCOMPARE(countOf(QStringLiteral("SELECT billstate FROM ss_allot WHERE allotid=%1").arg(id)), 1);
    QCOMPARE(countOf(QStringLiteral("SELECT drstoreid FROM ss_allot WHERE allotid=%1").arg(id)), 2);
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT totalamt FROM ss_allot WHERE allotid=%1").arg(id)).toDouble(), 120.0);
    // The audit moves 4 pieces: store 1 loses what store 2 gains, and the 4 x 30 = 120 above is
    // the stored amount.
    QCOMPARE(stock(3, 1), out - 4);
    QCOMPARE(stock(3, 2), in + 4);
    {
        // 分仓库存 shows the moved stock in both warehouses.
        TFrm_SS_StockQuery2 stockWindow;
        stockWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stockWindow));
        QVERIFY(QTest::qWaitFor([&] { return runningWorkers() == 0 && stockWindow.FDM_Master1.rowCount() > 0; }, 15000));
        const MemTable &t = stockWindow.FDM_Master1;
        QStringList shown;
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.text(r, t.fieldIndex(u"by_tablecode")) == u"P0003")
                shown << t.text(r, t.fieldIndex(u"by_store")) + QLatin1Char('=') + QString::number(t.toDouble(r, t.fieldIndex(u"stock")));
        // Sorted so that the window's own row order does not matter. The sort goes by character
        // code, which puts 主 ahead of 分, and the expected list is written in that order.
        shown.sort();
        QCOMPARE(shown, QStringList({QStringLiteral("主仓库=%1").arg(out - 4), QStringLiteral("分仓库=%1").arg(in + 4)}));
    }
    const QList<TestServer::Request> prints = server().requests(QStringLiteral("PR_Print/"));
    QCOMPARE(prints.size(), 2);
    QCOMPARE(body(prints[0]).value("tbid").toInt(), id);
    QCOMPARE(body(prints[0]).value("flag1").toInt(), 9);
    QCOMPARE(text(f, "Box_DrStore"), QStringLiteral("主仓库"));  // a fresh transfer

    // The transfer query: unaudit moves the stock back; a second unaudit is refused.
    TDocQueryWindow query(TransferQueryKind());
    query.show();
    auto idle = [&query] {
        return QTest::qWaitFor([&query] { return !query.isBusy() && !query.linesLoading() && runningWorkers(&query) == 0; }, 15000);
    };
    QVERIFY(idle());
    QAbstractItemModelTester tester(query.cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(query.FDM_Master1.toInt(0, query.FDM_Master1.fieldIndex(u"allotid")), id);  // newest first
    QCOMPARE(query.FDM_Detail1.rowCount(), 1);
    query.cxGDBTV_M->setCurrentCell(0, 0);
    boxes.clear();
    query.N_Unpass->trigger();
    // The unaudit runs in the background and the test learns of its end from the database. Store 2
    // is compared after the window is idle again.
    QVERIFY(QTest::qWaitFor([&] { return stock(3, 1) == out; }, 15000));
    QVERIFY(idle());
    QCOMPARE(stock(3, 2), in);
    // Searched in the raw body, so the spelling, the number kind and the order of the two members
    // side by side are checked too.
    QVERIFY(server().lastRequest(QStringLiteral("AA_YesNoDelBill/")).body.contains("\"proflag\":1,\"billflag\":5"));
    QCOMPARE(countOf(QStringLiteral("SELECT billstate FROM ss_allot WHERE allotid=%1").arg(id)), 0);
}

void TestBillSaveFrame::queryPrintMenu_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::newRow("one by one") << false;
    QTest::newRow("merged") << true;
}

void TestBillSaveFrame::queryPrintMenu()
{
    QFETCH(bool, fixed);
    Session().PrintFixed = fixed;
    // The server's today is moved to a day on which no other test has documents, so the query
    // shows exactly the three inserted below.
    server().setNow(QDateTime(QDate(2030, 5, 5), QTime(10, 0)));
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        // The code joins the data row's flag and the counter, as in PQ02 and PQ10, which keeps the
        // codes of the two data rows apart.
        QVERIFY(server().exec(1, QStringLiteral("INSERT INTO ss_sale (billdate, billcode, op_name, billtype, billstate, companyid, "
                                                "storeid, printqty) VALUES ('2030-05-05', 'PQ%1%2', '张三', 1, 0, 1, 1, 0)")
                                     .arg(fixed)
                                     .arg(i)));
        ids << countOf(QStringLiteral("SELECT MAX(saleid) FROM ss_sale"));
    }
    TDocQueryWindow q(StockOutQueryKind());
    q.show();
    auto idle = [&q] { return QTest::qWaitFor([&q] { return !q.isBusy() && !q.linesLoading() && runningWorkers(&q) == 0; }, 15000); };
    QVERIFY(idle());
    QVERIFY(q.SpeedButton19->isEnabled());
    QCOMPARE(q.FDM_Master1.rowCount(), 3);  // today's three, newest first
    q.cxGDBTV_M->selectAllRows();
    // The query itself has sent requests by now; from here the print requests can be counted as 3
    // documents x 2 data sets = 6.
    server().clearRequests();
    QTest::mouseClick(q.SpeedButton19, Qt::LeftButton);
    QMenu *menu = q.findChild<QMenu *>(QStringLiteral("PM_Print"));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QAction *item = menu->actions().first();
    QCOMPARE(item->text(), QStringLiteral("出库单A"));
    QVERIFY(item->objectName().startsWith(QStringLiteral("DefaultName_")));
    const int outputs = PrintOutputCount();
    item->trigger();
    // Triggering the action from code does not close the popup as a click on it would, so it is
    // hidden by hand.
    menu->hide();
    // The first wait can pass before the print has begun. Waiting for the six requests and then
    // once more for the end of the print makes sure that the output is finished too.
    QVERIFY(QTest::qWaitFor([] { return !PrintInProgress(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return server().requests(QStringLiteral("PR_Print/")).size() == 6; }, 20000));
    QVERIFY(QTest::qWaitFor([] { return !PrintInProgress(); }, 20000));
    QStringList order;
    for (const auto &r : server().requests(QStringLiteral("PR_Print/")))
        order << QString::number(body(r).value("tbid").toInt());
    // The list shows the newest first; the last selected row (the oldest) prints first.
    const QString a = QString::number(ids[0]), b = QString::number(ids[1]), c = QString::number(ids[2]);
    QCOMPARE(order, QStringList({a, a, b, b, c, c}));
    // Merged printing puts the three documents into one output; otherwise there are three. The
    // requests and their order are the same in both cases.
    QCOMPARE(PrintOutputCount(), outputs + (fixed ? 1 : 3));
    const int qty = q.FDM_Master1.fieldIndex(u"printqty");
    for (int r = 0; r < 3; ++r)
        QCOMPARE(q.FDM_Master1.toInt(r, qty), 1);
    // Pressed again: a new menu in place of the old one.
    QTest::mouseClick(q.SpeedButton19, Qt::LeftButton);
    // The old menu may be deleted a little later than the new one is made, so the count is tried
    // repeatedly until one is left.
    QTRY_COMPARE(q.findChildren<QMenu *>(QStringLiteral("PM_Print")).size(), 1);
    q.findChild<QMenu *>(QStringLiteral("PM_Print"))->hide();
    // Clears the day for the second data row, which again expects exactly three documents.
    QVERIFY(server().exec(1, QStringLiteral("DELETE FROM ss_sale WHERE billdate='2030-05-05'")));
}

namespace {

const QString kUnknownText =
    QStringLiteral("保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！");
const QString kChangedText = QStringLiteral(
    "上次保存的结果未知，已重新读取该单据：服务器上的单据已经改变，窗口中保留了您输入的内容，请核对后再保存！");
const QString kNoIdText = QStringLiteral("单据已经保存，但服务器没有返回单据编号，请在单据查询中查看该单据！");
const QString kAudit = QStringLiteral("是否审核该单？");

}  // namespace

// An existing document whose save got no usable reply says so and keeps what was typed; the next
// save reads the document first and never inserts the typed line a second time.
void TestBillSaveFrame::existingUnknownOutcome_data()
{
    // The fault names what the client sees, committed whether the server had stored the document
    // by then. The client gets the same text either way and can find out the difference only by
    // reading the document again.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("committed");
    QTest::newRow("dropped after the commit") << "drop" << true;
    QTest::newRow("HTTP 500 with a success body after the commit") << "http500" << true;
    QTest::newRow("a body that is not JSON after the commit") << "raw" << true;
    QTest::newRow("time-out while the server commits") << "timeout" << true;
    QTest::newRow("dropped before the commit") << "drop" << false;
    QTest::newRow("HTTP 502 before the commit") << "http502" << false;
}

void TestBillSaveFrame::existingUnknownOutcome()
{
    QFETCH(QString, fault);
    QFETCH(bool, committed);
    const int id = insertStockOut(QStringLiteral("UK-%1").arg(QTest::currentDataTag()));
    QVERIFY(id > 0);
    auto host = openEdit(id);
    QVERIFY(host);
    TBillFrame *f = host->Frame;
    typeRemark(f, QStringLiteral("补货"));
    addLine(f, 2, 1, 50.5);
    // the server answers (and commits) after the client gave up, for "timeout"
    const TestServer::Fault fl = UnknownOutcomeFault(fault, committed, *f->NHP_Edit1, "{\"result\":[{\"msg\":\"\"}]}");
    // Set after the document was opened and changed, and on the save requests alone, so the read
    // before the next save gets its answer.
    server().setFault(kEdit, fl);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    // Two boxes are expected: the audit question, answered from the queue, and then the report of
    // the unknown outcome.
    QVERIFY(boxes.waitFor(2, 15000));
    QCOMPARE(boxes.texts, QStringList({kAudit, kUnknownText}));
    QVERIFY(QTest::qWaitFor([f] { return f->isEnabled(); }, 10000));
    QVERIFY(host->isVisible());
    QCOMPARE(f->FDM_Detail1.rowCount(), 2);
    QVERIFY(f->FDM_Detail1.hasPendingChanges());
    QCOMPARE(text(f, "Edit2"), QStringLiteral("补货"));
    // Polled, because in the time-out case the server stores the document after the client has
    // already shown its message. Starting the second save earlier would compare with the old
    // state.
    QVERIFY(QTest::qWaitFor([&] { return linesOf(id) == (committed ? 2 : 1); }, 10000));
    // Puts the ordinary reply time-out back, so that the following read and save are not given up
    // early in the time-out case.
    f->NHP_Edit1->responseTimeoutMs = HttpClient::kDefaultResponseTimeoutMs;

    // The next 保存 reads the document from the server before anything is sent.
    const int sent = int(server().requests(kEdit).size());
    boxes.clear();
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    if (committed) {
        QVERIFY(boxes.waitFor(1, 15000));
        QCOMPARE(boxes.texts, QStringList{kChangedText});
        QVERIFY(QTest::qWaitFor([f] { return f->isEnabled(); }, 10000));
        // The save stopped after reading the document: the message came and no further save
        // request went out, so the operator can compare first.
        QCOMPARE(int(server().requests(kEdit).size()), sent);
        QVERIFY(host->isVisible());
        QCOMPARE(f->FDM_Detail1.rowCount(), 2);
        QVERIFY(!f->FDM_Detail1.hasPendingChanges());  // the typed line is the one the server holds
        QCOMPARE(text(f, "Edit2"), QStringLiteral("补货"));
        // 20 of the stored line plus 1 x 50.5 of the typed one. A line counted twice would show
        // 121.00.
        QCOMPARE(f->Edit11->text(), QStringLiteral("70.50"));
        // Saved again: nothing is left to send, the window closes as saved.
        boxes.clear();
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !host->isVisible(); }, 15000));
        QCOMPARE(boxes.texts, QStringList{kAudit});
        QCOMPARE(int(server().requests(kEdit).size()), sent);
    } else {
        // Nothing reached the server: the same changes go out once.
        QVERIFY(QTest::qWaitFor([&] { return !host->isVisible(); }, 15000));
        QCOMPARE(boxes.texts, QStringList{kAudit});
        QCOMPARE(int(server().requests(kEdit).size()), sent + 1);
        // The typed line is still an insert, as the read showed that the server does not have it.
        QCOMPARE(body(server().lastRequest(kEdit)).value("insertcnt0").toInt(), 1);
    }
    QCOMPARE(host->Saved, 1);
    QCOMPARE(linesOf(id), 2);
    // Counting the typed product by itself catches a second insert even if another line had been
    // lost and the total number were still 2.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_saledetail WHERE saleid=%1 AND goodsid=2").arg(id)), 1);
    QCOMPARE(server().scalar(1, QStringLiteral("SELECT m_remark FROM ss_sale WHERE saleid=%1").arg(id)).toString(),
             QStringLiteral("补货"));
}

// A new document: saved without a readable id says so and starts a fresh document; a reply of
// unknown outcome and a refusal keep it.
void TestBillSaveFrame::newDocumentOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("commits");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fresh");
    // Builds a success reply around the given tbid part, which starts with its own comma; an empty
    // part leaves the member out. In these rows the server has stored the document, so the frame
    // must not offer it for saving again.
    auto noId = [](const char *name, const QByteArray &tbid) {
        QTest::newRow(name) << 200 << QByteArray("{\"result\":[{\"msg\":\"\"" + tbid + "}]}") << true << kNoIdText << true;
    };
    noId("tbid a text", ",\"tbid\":\"abc\"");
    noId("tbid a fraction", ",\"tbid\":12.5");
    // 4294967296 is 2^32, which cut down to 32 bits would become 0; the value has to be judged
    // before it is narrowed.
    noId("tbid beyond 32 bits", ",\"tbid\":4294967296");
    noId("tbid negative", ",\"tbid\":-1");
    noId("tbid null", ",\"tbid\":null");
    noId("tbid missing", "");
    // The body alone would read as a success with id 15. The status decides, so the outcome counts
    // as unknown and the document is kept, although the server did store it.
    QTest::newRow("HTTP 500 with a success body") << 500 << QByteArray("{\"result\":[{\"msg\":\"\",\"tbid\":15}]}") << true
                                                  << kUnknownText << false;
    QTest::newRow("refused") << 200 << QByteArray("{\"result\":[{\"msg\":\"库存不足\"}]}") << false
                             << QStringLiteral("库存不足") << false;
}

void TestBillSaveFrame::newDocumentOutcomes()
{
    QFETCH(int, status);
    // This local hides the body() helper for the rest of the function.
    QFETCH(QByteArray, body);
    QFETCH(bool, commits);
    QFETCH(QString, expected);
    QFETCH(bool, fresh);
    Session().DefaultPrint = true;  // a saved document with its id would print
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QVERIFY(f->CheckBox1->isChecked());
    f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("北京华联商贸"), 1);
    addLine(f, 1, 1, 10);
    const int docs = countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale"));
    TestServer::Fault fl = status == 200 ? TestServer::Fault::raw(body) : TestServer::Fault::httpError(status, body);
    // committed() makes the server carry out the save and still give the prepared reply, which is
    // how a document can be stored while the client reads something unusable.
    server().setFault(kEdit, commits ? fl.committed() : fl);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(2, 15000));
    QVERIFY(QTest::qWaitFor([f] { return f->isEnabled() && !f->IsLoading(); }, 15000) && waitForWorkers(10000));
    QCOMPARE(boxes.texts, QStringList({kAudit, expected}));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale")), docs + (commits ? 1 : 0));
    // The print box is ticked, but printing needs the id of the saved document. Without a readable
    // one nothing may be requested, or another document could be printed.
    QVERIFY(server().requests(QStringLiteral("PR_Print/")).isEmpty());
    QCOMPARE(f->BillID, 0);
    if (fresh) {
        QCOMPARE(f->FDM_Detail1.rowCount(), 0);
        QCOMPARE(text(f, "Box_Company"), QString());
        QVERIFY(!f->IsChanged());
    } else {
        QCOMPARE(f->FDM_Detail1.rowCount(), 1);
        QVERIFY(f->FDM_Detail1.hasPendingChanges());
        QCOMPARE(text(f, "Box_Company"), QStringLiteral("北京华联商贸"));
        QVERIFY(f->IsChanged());
        // The kept document counts as changed, so closing asks whether to give it up; the answer
        // is queued before close() is called.
        boxes.queueAnswer(QMessageBox::Yes);  // give it up
    }
    server().clearFaults();
    w->close();
}

// While a save is on the way the window does not close: a close asked for meanwhile waits for
// the result and happens only when the document was saved.
void TestBillSaveFrame::closeWaitsForTheSave_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("refused");
    QTest::newRow("new document, saved") << false << false;
    QTest::newRow("new document, refused") << false << true;
    QTest::newRow("existing document, saved") << true << false;
    QTest::newRow("existing document, refused") << true << true;
}

void TestBillSaveFrame::closeWaitsForTheSave()
{
    QFETCH(bool, existing);
    QFETCH(bool, refused);
    std::unique_ptr<TFrm_AA_ModalAdd1> add;
    std::unique_ptr<TFrm_AA_ModalEdit1> edit;
    // The two hosts are reached through a plain widget pointer, so closing, Escape and visibility
    // are tested by the same lines for both.
    QWidget *window = nullptr;
    TBillFrame *f = nullptr;
    int id = 0;
    if (existing) {
        id = insertStockOut(QStringLiteral("CW-%1").arg(QTest::currentDataTag()));
        edit = openEdit(id);
        QVERIFY(edit);
        window = edit.get();
        f = edit->Frame;
        typeRemark(f, QStringLiteral("关前"));
    } else {
        add = openNew(1);
        QVERIFY(add);
        window = add.get();
        f = add->Frame;
        f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("北京华联商贸"), 1);
        addLine(f, 1, 1, 10);
    }
    const int docs = countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale"));
    TestServer::Fault fl = refused ? TestServer::Fault::raw("{\"result\":[{\"msg\":\"库存不足\"}]}") : TestServer::Fault();
    // With hold set the server keeps the reply back until releaseHeld(). A default fault with hold
    // is an ordinary save that is merely late.
    fl.hold = true;
    server().setFault(kEdit, fl);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    // Once the request is held, the save is certain to be on its way, so the close below cannot
    // come too early or too late.
    QVERIFY(QTest::qWaitFor([this] { return server().heldCount() == 1; }, 15000));
    // close() returns false when the window refuses the close event. Escape, the other way out of
    // a dialog, is tried right after it.
    QVERIFY(!window->close());
    QTest::keyClick(window, Qt::Key_Escape);
    // Gives a close that was merely postponed the time to happen before the window is checked.
    QTest::qWait(50);
    QVERIFY(window->isVisible());
    server().releaseHeld();
    if (refused) {
        QVERIFY(boxes.waitFor(2, 15000));
        QCOMPARE(boxes.texts, QStringList({kAudit, QStringLiteral("库存不足")}));
        QVERIFY(QTest::qWaitFor([f] { return f->isEnabled(); }, 10000));
        QTest::qWait(50);
        QVERIFY(window->isVisible());  // the operator reads why and decides
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale")), docs);
        QVERIFY(f->IsChanged());
    } else {
        // No second close is sent: for a new document, which would otherwise go on to a fresh one,
        // the earlier request is what closes the window after the save.
        QVERIFY(QTest::qWaitFor([window] { return !window->isVisible(); }, 15000));
        QCOMPARE(boxes.texts, QStringList{kAudit});
        if (existing) {
            QCOMPARE(edit->Saved, 1);
            QCOMPARE(server().scalar(1, QStringLiteral("SELECT m_remark FROM ss_sale WHERE saleid=%1").arg(id)).toString(),
                     QStringLiteral("关前"));
        } else {
            QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM ss_sale")), docs + 1);
        }
    }
    QVERIFY(waitForWorkers(10000));
}

// 复制单据 through the main window: the copy fills the stock-out window; a declined copy and a
// refused window go nowhere, and no later document of either direction is a copy.
void TestBillSaveFrame::copyOnlyForItsWindow()
{
    auto main = std::make_unique<TFrm_Main>();
    // The spy must exist before show(), or a reload that finishes quickly would be missed and the
    // wait below would run into its time-out.
    QSignalSpy reloaded(main.get(), &TFrm_Main::reloadFinished);
    main->show();
    QVERIFY(reloaded.wait(15000));
    server().setNow(QDateTime(QDate::currentDate(), QTime(10, 0)));
    const int source = insertStockOut(QStringLiteral("CP-1"));
    QVERIFY(source > 0);
    TDocQueryWindow q(StockOutQueryKind());
    q.show();
    QVERIFY(QTest::qWaitFor([&q] { return !q.isBusy() && !q.linesLoading() && runningWorkers(&q) == 0; }, 15000));
    QCOMPARE(q.FDM_Master1.toInt(0, q.FDM_Master1.fieldIndex(u"saleid")), qint64(source));  // newest first
    q.cxGDBTV_M->setCurrentCell(0, 0);
    const int sourceLines = linesOf(source);
    QVERIFY(sourceLines > 0);
    // Finds the document window by type and caption among the main window's children. The result
    // is null if there is no such window or its frame does not get ready, so the callers check it
    // before use.
    auto openWindow = [&](const QString &caption) -> TBillFrame * {
        for (QWidget *w : main->ChildWindows())
            if (auto *host = qobject_cast<TFrm_AA_ModalAdd1 *>(w); host && host->windowTitle() == caption)
                return waitReady(host->Frame) ? host->Frame : nullptr;
        return nullptr;
    };

    // A copy whose window the operator may not open: refused, no window.
    MsgBoxCatcher boxes;
    Session().RightName = QStringLiteral("操作员");
    Session().RightDetail = QStringLiteral("0101801");
    q.N_Copy->trigger();
    QVERIFY(boxes.waitFor(1));
    QVERIFY(boxes.last().startsWith(QStringLiteral("操作被阻止！")));
    // The refusal must come before a window is made, otherwise an empty document would be left
    // open.
    QVERIFY(main->ChildWindows().isEmpty());
    Session().RightName = QStringLiteral("管理员权限");
    Session().RightDetail.clear();

    // No window open: 出库开单 opens as the copy.
    q.N_Copy->trigger();
    TBillFrame *out = openWindow(QStringLiteral("出库开单"));
    QVERIFY(out);
    QCOMPARE(out->FDM_Detail1.rowCount(), sourceLines);
    QCOMPARE(text(out, "Box_Company"), QStringLiteral("北京华联商贸"));

    // The open window holds changes: the copy is declined and goes nowhere.
    addLine(out, 2, 1, 5);
    boxes.clear();
    // The stock-out window is reused for a copy, so its unsaved line brings up the question. No
    // keeps the document, and the line count of sourceLines + 1 shows that neither the lines nor
    // the addition were replaced.
    boxes.queueAnswer(QMessageBox::No);
    q.N_Copy->trigger();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("当前单据已修改尚未保存，是否放弃该单据？")});
    QVERIFY(waitReady(out));
    QCOMPARE(out->FDM_Detail1.rowCount(), sourceLines + 1);

    // A stock-in window opened afterwards is a new document, not the stock-out.
    main->RunCommand(QStringLiteral("B_S_RKKD"));
    // If the declined copy were still remembered, this window would pick it up; no lines, no
    // company and no changes show that it was dropped.
    TBillFrame *in = openWindow(QStringLiteral("入库开单"));
    QVERIFY(in);
    QCOMPARE(in->FDM_Detail1.rowCount(), 0);
    QCOMPARE(text(in, "Box_Company"), QString());
    QVERIFY(!in->IsChanged());
    boxes.clear();
    boxes.queueAnswer(QMessageBox::Yes);  // the stock-out's changes given up at the close
    for (QWidget *w : main->ChildWindows())
        w->close();
    QVERIFY(waitForWorkers(10000));
}

// Stored numbers that cannot be read are never written back by an edit of something else; a
// line whose amount cannot be stored is refused before anything is sent.
void TestBillSaveFrame::unreadableStoredNumbers()
{
    const int id = insertStockOut(QStringLiteral("UN-1"));
    QVERIFY(id > 0);
    {
        auto host = openEdit(id);
        QVERIFY(host);
        TBillFrame *f = host->Frame;
        // The document must be open for editing, or the test would only show that a locked one is
        // not written.
        QVERIFY(!f->LinesLocked());
        MemTable &t = f->FDM_Detail1;
        // The line as a server with floating-point columns sends a stored 9e999 and -9e999.
        retype(t, {{QStringLiteral("price"), {FieldKind::Float, std::numeric_limits<double>::infinity()}},
                   {QStringLiteral("amt"), {FieldKind::Float, -std::numeric_limits<double>::infinity()}}});
        // Makes sure that the infinity really arrived in the table; otherwise the rest would pass
        // with ordinary numbers.
        QVERIFY(std::isinf(t.toDouble(0, t.fieldIndex(u"price"))));
        GridView *g = f->cxGrid2;
        const QAbstractItemModel *model = g->tableView()->model();
        QCOMPARE(model->index(0, g->columnOfField(QStringLiteral("price"))).data().toString(), QStringLiteral("INF"));
        QCOMPARE(model->index(0, g->columnOfField(QStringLiteral("amt"))).data().toString(), QStringLiteral("-INF"));
        // Only the line's remark changes.
        t.setCurrentRow(0);
        t.edit();
        t.setFieldValue(u"d_remark", QStringLiteral("只改备注"));
        QVERIFY(t.post());
        MsgBoxCatcher boxes;
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !host->isVisible(); }, 15000));
        QCOMPARE(boxes.texts, QStringList{kAudit});
        const QJsonObject sent = body(server().lastRequest(kEdit));
        // The header carries no assignment at all: the totals must not be computed again from a
        // line with an infinite amount just because its remark changed.
        QCOMPARE(sent.value("masterfldcontent").toString(), QString());
        // An edited line goes out as a list of assignments in one text. Splitting it at the commas
        // works as long as no value holds a comma, which is so for the remark used here.
        const QString edit = sent.value("editdata0").toArray().first().toString();
        const QStringList assignments = edit.split(QLatin1Char(','));
        QVERIFY2(assignments.contains(QStringLiteral("d_remark='只改备注'")), qPrintable(edit));
        QVERIFY2(assignments.contains(QStringLiteral("newprice=10")), qPrintable(edit));  // stored values stand as they were
        // Price and amount are left out of the update, so the server keeps its own values. The
        // database still has price 10 and total 20, since the infinities existed in the client's
        // table alone.
        for (const QString &a : assignments)
            QVERIFY2(!a.startsWith(QStringLiteral("price=")) && !a.startsWith(QStringLiteral("amt=")), qPrintable(edit));
        QCOMPARE(server().scalar(1, QStringLiteral("SELECT price FROM ss_saledetail WHERE saleid=%1").arg(id)).toDouble(), 10.0);
        QCOMPARE(server().scalar(1, QStringLiteral("SELECT d_remark FROM ss_saledetail WHERE saleid=%1").arg(id)).toString(),
                 QStringLiteral("只改备注"));
        QCOMPARE(server().scalar(1, QStringLiteral("SELECT totalamt FROM ss_sale WHERE saleid=%1").arg(id)).toDouble(), 20.0);
    }

    // A quantity whose amount cannot be stored: the line is refused with its reason, nothing sent.
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    f->PickBox(QStringLiteral("Box_Company"))->setValue(QStringLiteral("北京华联商贸"), 1);
    // The price is already a million, so the amount of 1 x 1000000 can be stored, while the
    // quantity of 1e9 set below would need 1e15.
    addLine(f, 1, 1, 1000000);
    MemTable &t = f->FDM_Detail1;
    t.setCurrentRow(0);
    t.edit();
    t.setFieldValue(u"qty", 1e9);
    QString why;
    QVERIFY(!t.post(&why));
    QCOMPARE(why, QStringLiteral("金额超出范围，请检查数量和单价！"));
    // The refused row is still in edit after the failed post; cancel() brings back the last posted
    // values, and the amount reads 1000000 again.
    t.cancel();
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"amt")), 1000000.0);
    // Typed into the cell: the message, the line as it was computed before.
    GridView *g = f->cxGrid2;
    g->setCurrentCell(0, g->columnOfField(QStringLiteral("qty")));
    g->tableView()->setFocus();
    g->tableView()->edit(g->tableView()->currentIndex());
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != g->tableView());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeText(editor, QStringLiteral("1000000000"));
    const int before = server().requestCount();
    MsgBoxCatcher boxes;
    QTest::keyClick(editor, Qt::Key_S, Qt::AltModifier);
    QVERIFY(boxes.waitFor(2));
    // Two boxes for one key press: the first from posting the cell, the second from the save,
    // which names the line and stops. The second comes although the line has gone back to its
    // earlier values.
    QCOMPARE(boxes.texts, QStringList({QStringLiteral("金额超出范围，请检查数量和单价！"),
                                       QStringLiteral("产品明细：第(1)行金额超出范围，请检查数量和单价！")}));
    QCOMPARE(server().requestCount(), before);
    boxes.queueAnswer(QMessageBox::Yes);
    w->close();
}

// An existing document shows its stored totals until a line changes; a state that cannot be read
// locks it as an audited one.
void TestBillSaveFrame::storedTotalsAndState_data()
{
    // The state is SQL text for the insert, apart from "text", which the test puts into the header
    // row after the opening. A state other than a readable 0 is expected to lock the document in
    // these rows.
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("editable");
    QTest::newRow("pending") << "0" << true;
    QTest::newRow("audited") << "1" << false;
    QTest::newRow("state a text") << "text" << false;
    QTest::newRow("state NULL") << "NULL" << false;
    QTest::newRow("state a fraction") << "0.5" << false;
}

void TestBillSaveFrame::storedTotalsAndState()
{
    QFETCH(QString, state);
    QFETCH(bool, editable);
    // Stored totals other than the line's 20: total 99, discount 4, real 95.
    const int id = insertStockOut(QStringLiteral("ST-%1").arg(QTest::currentDataTag()), state == u"text" ? QStringLiteral("0") : state,
                                  QStringLiteral("4, 95, 2, 99, 20"));
    QVERIFY(id > 0);
    auto host = openEdit(id);
    QVERIFY(host);
    TBillFrame *f = host->Frame;
    // The database gets a plain 0 here and the document opens as pending. Replacing the header row
    // and filling the header again shows that the lock is worked out from the row each time.
    if (state == u"text") {
        // The header row as a server sends a state that is not a number.
        retype(f->FDM_Master1, {{QStringLiteral("billstate"), {FieldKind::WideText, QStringLiteral("x")}}});
        f->FillBillHeader();
    }
    // The footer comes from the stored header: 99 less 4 is 95. The line by itself would give 20,
    // so a total computed at the opening would be noticed.
    QCOMPARE(f->Edit12->text(), QStringLiteral("99.00"));
    QCOMPARE(f->Edit7->text(), QStringLiteral("4.00"));
    QCOMPARE(f->Edit11->text(), QStringLiteral("95.00"));
    // The save button and the lines are locked together; a document whose lines are locked must
    // not be saved through its header either.
    QCOMPARE(f->BitBtn1->isEnabled(), editable);
    QCOMPARE(f->LinesLocked(), !editable);
    if (!editable)
        return;
    // A line changes: the footer follows the lines.
    addLine(f, 2, 1, 50.5);
    // Now the lines count: 20 + 50.5 = 70.50. The stored discount of 4 stays, which makes the real
    // amount 66.50.
    QCOMPARE(f->Edit12->text(), QStringLiteral("70.50"));
    QCOMPARE(f->Edit11->text(), QStringLiteral("66.50"));
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    // Leaves by way of reject() with a changed document, so the answer to the question about
    // giving it up has been queued first.
    host->reject();
}

QTEST_MAIN(TestBillSaveFrame)
#include "tst_billsaveframe.moc"
