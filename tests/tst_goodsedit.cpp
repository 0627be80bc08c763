// The product editor: its checks and its one save request, and the editor against the protocol
// test server, opened from the product selection and from the product lookup.
#include "editorscenarios.h"
#include "requestmembers.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "basedata/AA_GoodsEdit1.h"
#include "basedata/Clt_GoodsSel1.h"
#include "basedata/basedatawiring.h"
#include "basedata/goodsrequests.h"
#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/json.h"
#include "platform/localdb.h"
#include "platform/memtablemodel.h"
#include "platform/numberedit.h"
#include "platform/popupbox.h"
#include "platform/worker.h"
#include "shell/AA_BaseEdit1.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/pagedlist.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The request builders take the time as an argument, so the expected texts can be fixed: startdate
// is '2024-03-19' and updatetime '2024-03-19 12:36:00'.
const QDateTime kNow(QDate(2024, 3, 19), QTime(12, 36, 0));


// Returns the first member of that name. The marker for an absent one differs from an empty value,
// so a test that expects an empty fldname also proves that the member was sent.
QString memberValue(const Members &m, const QString &name)
{
    for (const Member &x : m)
        if (std::get<0>(x) == name)
            return std::get<2>(x);
    return QStringLiteral("<missing>");
}

// A body that is no JSON object gives an empty object, whose members then read as empty texts and
// zeros.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// The product as read from v_aa_goodslist (the columns the update compares).
void storedGoods(MemTable &t)
{
    for (const char *f : {"name", "namecode", "tablecode", "goodsmodal", "providerno", "texture_name", "parea_name",
                          "brand_name", "color_name", "packingtype_name", "approvalno_name", "pdays", "barcode",
                          "suserdef1", "suserdef2", "suserdef3", "suserdef4", "suserdef5", "suserdef6", "remark"})
        t.addField(QLatin1String(f), FieldKind::WideText);
    for (const char *f : {"goodsflag", "z_unitid", "f_unit1id", "f_unit2id", "goodstypeid", "r_unitflag", "c_unitflag"})
        t.addField(QLatin1String(f), FieldKind::Int32);
    for (const char *f : {"f_unit1rate", "f_unit2rate", "price", "price2", "price3", "price4", "price5", "price6",
                          "costprice"})
        t.addField(QLatin1String(f), FieldKind::Currency);
    t.addField(QStringLiteral("useflag"), FieldKind::Boolean);
    QVERIFY(t.open());
    // The fields not set here, such as price2 or texture_name, stay null. The unchanged case of
    // updateForm thereby shows that a null column and an empty or zero box count as equal.
    t.append();
    t.setFieldValue(u"name", QStringLiteral("显示器"));
    t.setFieldValue(u"namecode", QStringLiteral("XSQ"));
    t.setFieldValue(u"tablecode", QStringLiteral("P0001"));
    t.setFieldValue(u"goodsmodal", QStringLiteral("24寸"));
    t.setFieldValue(u"z_unitid", 1);
    t.setFieldValue(u"f_unit1id", 2);
    t.setFieldValue(u"f_unit1rate", 0.1);
    t.setFieldValue(u"f_unit2id", 3);
    t.setFieldValue(u"f_unit2rate", 5);
    t.setFieldValue(u"goodstypeid", 1);
    t.setFieldValue(u"price", 899);
    t.setFieldValue(u"costprice", 700);
    t.setFieldValue(u"useflag", false);
    QVERIFY(t.post());
}

// The boxes as they stand right after storedGoods was loaded. The two must be changed together,
// otherwise the unchanged case finds a difference. The unit's name is not in that table but is
// needed by CheckGoods, which refuses a blank one.
GoodsInput storedInput()
{
    GoodsInput in;
    in.name = QStringLiteral("显示器");
    in.namecode = QStringLiteral("XSQ");
    in.tablecode = QStringLiteral("P0001");
    in.goodsmodal = QStringLiteral("24寸");
    in.z_unitid = 1;
    in.z_unitname = QStringLiteral("个");
    in.f_unit1id = 2;
    in.f_unit1rate = 0.1;
    in.f_unit2id = 3;
    in.f_unit2rate = 5;
    in.goodstypeid = 1;
    // price[0] is the column price, price[1] is price2, and so on up to price[5] for price6.
    in.price[0] = 899;
    in.costprice = 700;
    return in;
}

// Detail tables shaped as v_aa_goodsprice and v_aa_partstorelist, their rows as loaded.
void priceTable(MemTable &t, const QList<QVariantList> &rows)
{
    // The row lists give their values by position, so the order of these fields is also the order
    // of the values in the tests.
    t.addField(QStringLiteral("goodspriceid"), FieldKind::Int32);
    t.addField(QStringLiteral("goodsid"), FieldKind::Int32);
    t.addField(QStringLiteral("companyid"), FieldKind::Int32);
    t.addField(QStringLiteral("typeflag"), FieldKind::Int32);
    t.addField(QStringLiteral("price"), FieldKind::Currency);
    t.addField(QStringLiteral("remark"), FieldKind::WideText);
    // The by_ fields are for display. detailKeys fills by_companyname in a new row, and the
    // request it expects does not contain it.
    t.addField(QStringLiteral("by_companyname"), FieldKind::WideText);
    t.addField(QStringLiteral("by_companyno"), FieldKind::WideText);
    QVERIFY(t.open());
    // A row may have fewer values than there are fields; the rest stay null, as in checks, which
    // gives five of the eight.
    for (const QVariantList &r : rows) {
        t.append();
        for (int f = 0; f < r.size(); ++f)
            t.setFieldValue(f, r[f]);
        QVERIFY(t.post());
    }
    // Turns the appended rows into loaded ones. Without it they would count as pending inserts and
    // go out with the next request.
    t.commitUpdates();
}

// Works like priceTable; an empty list gives an open table without rows, which stands for a
// product with no warehouse.
void storeTable(MemTable &t, const QList<QVariantList> &rows)
{
    t.addField(QStringLiteral("partstoreid"), FieldKind::Int32);
    t.addField(QStringLiteral("goodsid"), FieldKind::Int32);
    t.addField(QStringLiteral("storeid"), FieldKind::Int32);
    t.addField(QStringLiteral("stock"), FieldKind::Currency);
    t.addField(QStringLiteral("maxstock"), FieldKind::Currency);
    t.addField(QStringLiteral("minstock"), FieldKind::Currency);
    t.addField(QStringLiteral("by_store"), FieldKind::WideText);
    t.addField(QStringLiteral("by_fstock1"), FieldKind::Float);
    t.addField(QStringLiteral("by_fstock2"), FieldKind::Float);
    QVERIFY(t.open());
    for (const QVariantList &r : rows) {
        t.append();
        for (int f = 0; f < r.size(); ++f)
            t.setFieldValue(f, r[f]);
        QVERIFY(t.post());
    }
    t.commitUpdates();
}

// Leaves the row as a pending insert, unlike the two table builders, which commit theirs. Fields
// not named stay null, which is how the checks get a row without a company or a warehouse.
void appendRow(MemTable &t, const QList<QPair<const char16_t *, QVariant>> &values)
{
    t.append();
    for (const auto &v : values)
        t.setFieldValue(v.first, v.second);
    QVERIFY(t.post());
}

// The members every expected request starts with, as name, type letter and value text. Requests
// are compared as lists, so the order of the members counts as well.
const Members kHead = {{"loginflag", 't', "0"}, {"accountid", 'n', "1"}, {"opid", 'n', "1"}};

// What a request carries when no detail row changed: the three table blocks are still there, with
// their counts at 0 and no data entries. Customer and supplier prices are two blocks on the same
// table, aa_goodsprice.
Members emptyDetails()
{
    Members m;
    for (int n = 0; n < 3; ++n) {
        const QString no = QString::number(n);
        m << Member{QStringLiteral("detailtbname") + no, 't', n < 2 ? "aa_goodsprice" : "aa_partstore"}
          << Member{QStringLiteral("insertcnt") + no, 'n', "0"} << Member{QStringLiteral("editcnt") + no, 'n', "0"}
          << Member{QStringLiteral("delcnt") + no, 'n', "0"};
    }
    return m;
}

// A list the editor saves into: the rows of v_aa_goodslist.
struct ListHost {
    QWidget window;
    MemTable rows;
    // Owned by window as its child, hence no delete in the destructor.
    GridView *grid = new GridView(&window);
    ListHost()
    {
        HttpClient client;
        // Reads in goodsid order under a condition that is always true, so a newly added product,
        // having the highest id, fits in as the last row.
        LoadPage(rows, client, 0, QStringLiteral("v_aa_goodslist a"), QStringLiteral("*"), QStringLiteral("goodsid asc"),
                 1, QStringLiteral("1=1"));
        for (const char *f : {"goodsid", "tablecode", "name", "goodsmodal"}) {
            GridColumn c;
            c.fieldName = QLatin1String(f);
            grid->addColumn(c);
        }
        grid->setDataTable(&rows);
        (new QVBoxLayout(&window))->addWidget(grid);
        window.show();
    }
    // Members are destroyed in reverse order: rows goes before window, and the grid lives until
    // window goes. The grid is detached here so that it is not left pointing at a table that no
    // longer exists.
    ~ListHost() { grid->setDataTable(nullptr); }
    // row is a row of the table, not of the grid; for the grid it has to pass through viewRow(),
    // as the callers of setCurrentCell do.
    QString text(int row, const char *field) const { return rows.text(row, rows.fieldIndex(QString::fromLatin1(field))); }
    int rowOf(int goodsId) const
    {
        for (int r = 0; r < rows.rowCount(); ++r)
            if (rows.toInt(r, rows.fieldIndex(u"goodsid")) == goodsId)
                return r;
        return -1;
    }
};

// True once the editor's own work, its detail tables and its background workers are quiet at the
// same moment, false after 15 seconds. The tests wait for it before they compare boxes or press a
// button, as a load still under way could overwrite what they typed.
bool idle(TFrm_AA_GoodsEdit1 *e)
{
    return QTest::qWaitFor([e] { return !e->isBusy() && !e->isDetailLoading() && !e->hasRunningWorkers(); }, 15000);
}

// Picks row of the open lookup list of the cell editor at (viewRow, column 0) of grid.
bool pickInCell(GridView *grid, int viewRow, TLookupFrame *frame, int pickRow)
{
    // Drives the lookup as an operator would and returns true once the keys were sent; whether the
    // cell took the value is checked by the callers. The frame is passed in because the warehouse
    // grid uses the one-column lookup and the customer grid the two-column one.
    QTableView *v = grid->tableView();
    const QModelIndex idx = v->model()->index(viewRow, 0);
    v->setCurrentIndex(idx);
    // Making the cell current, or the button that added the row, may have opened the editor
    // already; edit() is then not called a second time.
    if (!v->indexWidget(idx))
        v->edit(idx);
    auto *e = qobject_cast<GridPopupEdit *>(v->indexWidget(idx));
    if (!e)
        return false;
    e->showPopup();
    // Keys sent before the list has arrived would find no row to move to, so this waits for the
    // end of the load and for at least one row.
    if (!QTest::qWaitFor([frame] { return !frame->isLoadRunning() && frame->FDM_Pop.rowCount() > 0; }, 10000))
        return false;
    // The list opens on its first row, so pickRow 0 needs no key and pickRow 1 takes one Down,
    // which gives warehouse 2 or the customer 上海东方电子.
    for (int i = 0; i < pickRow; ++i)
        QTest::keyClick(frame->Edit1, Qt::Key_Down);
    QTest::keyClick(frame->Edit1, Qt::Key_Return);
    return true;
}

// A step on the editor that, once a check in it failed, closes the editor so the test ends.
std::function<void(TFrm_AA_GoodsEdit1 *)> guarded(std::function<void(TFrm_AA_GoodsEdit1 *)> step)
{
    // A failed QVERIFY merely leaves the step's lambda. The editor's modal loop would run on and
    // the call that opened it would not return, so the editor is rejected here.
    return [step](TFrm_AA_GoodsEdit1 *e) {
        step(e);
        if (QTest::currentTestFailed() && e->isVisible())
            e->reject();
    };
}

}  // namespace

// The tests share one server and its database, which is not reset in between, and QTest runs them
// in the order of declaration. Some count on that: addFromSelection expects P0004 as the next
// code, and failedUpdateReloads expects product 3 still to have P0003. A new test that adds or
// changes products has to fit into this order.
class TestGoodsEdit : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        // QFile::copy takes over the permissions of the source, which may be read-only; the
        // captions below have to be written into the copy.
        QFile::setPermissions(mdb, QFile::ReadOwner | QFile::WriteOwner);
        {
            // The captions of the product list's columns, one of them renamed by the operator.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("captions"));
            db.setDatabaseName(mdb);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The shipped rows for this list go first, so that exactly the three rows inserted
            // next decide the captions.
            QVERIFY(q.exec(QStringLiteral("DELETE FROM s_gridcfg WHERE gridname='产品目录主项'")));
            // tablecode has the default caption 产品编号 and the operator's caption 货号. The editor has
            // to show 货号, as editorChecksSendNothing checks, while captionsWithoutRows gets the
            // built-in 产品编号.
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO s_gridcfg (gridname, s_truecolname, d_colcaption, m_colcaption, m_colwidth, m_colno) VALUES "
                "('产品目录主项', 'name', '产品名称', '产品名称', 100, 1), ('产品目录主项', 'tablecode', '产品编号', '货号', 100, 2), "
                "('产品目录主项', 'by_zunit', '基本单位', '基本单位', 100, 3)")));
            db.close();
        }
        // Must stand outside the block: a connection can be removed cleanly only when no
        // QSqlDatabase or QSqlQuery object uses it any more.
        QSqlDatabase::removeDatabase(QStringLiteral("captions"));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        // The login in the next line already goes to this address, so it has to be set first.
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // The quote in the name goes into updateop with the editors' saves and has to arrive there
        // doubled, or the statement would end in the middle of the name.
        Session().OperatorName = QStringLiteral("管'理员");
        // A new product starts with this unit; addFromSelection finds 个 with id 1 in the box
        // without choosing it.
        Session().DefaultUnitId = 1;
        Session().DefaultUnitName = QStringLiteral("个");
        RegisterBaseDataWindows();
    }
    void init()
    {
        // Request counts and lastRequest() in a test must refer to that test alone, and a fault
        // set by the previous one must not hit its saves.
        m_server->clearRequests();
        m_server->clearFaults();
        Session().AmtMinus = false;
    }
    // Work left running in the background could reach the server during the next test; the wait
    // ends it here, and a worker still running after 10 seconds fails the test.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void newProductRequest();
    void insertForm_data();
    void insertForm();
    void updateForm_data();
    void updateForm();
    void detailKeys();
    void checks_data();
    void checks();
    void normalise_data();
    void normalise();
    void editorChecksSendNothing();
    void addFromSelection();
    void editFromSelection();
    void saveAsNewThenClose();
    void newProductWithoutId();
    void failedUpdateReloads();
    void addFromLookup();
    void captionsWithoutRows();
    void warehouseTabKeys();
    void nameNeverInCapitals();
    void unitAddedInTheLookupFillsTheBox();
    void existingUnknownKeepsTabs();
    void newUnknownOutcome_data();
    void newUnknownOutcome();
    void duplicateCodeRefused();
    void saveRightsRefused();
};

void TestGoodsEdit::newProductRequest()
{
    // Only a name and a base unit: every key, its type and its order.
    GoodsInput in;
    in.name = QStringLiteral("A");
    in.z_unitid = 3;
    in.z_unitname = QStringLiteral("千克");
    // A new product has no stored row to compare with: the loaded table is not even opened, the id
    // is 0 and the list of detail tables is empty.
    MemTable none;
    DetailChangeEncoder enc;
    const JsonObject r = BuildGoodsSaveRequest(in, 1, none, 0, {}, enc, kNow, QStringLiteral("管'理员"));
    Members want = kHead;
    // Without a code the condition is tablecode='' and billflag is 1; with a code insertForm
    // expects 0. The boxes left alone show their defaults: both unit rates are 1, prices and flags
    // 0. The quote in the operator's name is doubled.
    want << Member{"updateflag", 't', "1"} << Member{"tbcnt", 'n', "3"} << Member{"tbname", 't', "aa_goods"}
         << Member{"fldname", 't',
                   "name,goodsflag,z_unitid,f_unit1rate,f_unit2rate,price,price2,price3,price4,price5,price6,costprice,"
                   "r_unitflag,c_unitflag,useflag,startdate,updatetime,updateop,tablecode"}
         << Member{"fldcontent", 't', "'A',0,3,1,1,0,0,0,0,0,0,0,0,0,0,'2024-03-19','2024-03-19 12:36:00','管''理员'"}
         << Member{"condition", 't', "tablecode=''"} << Member{"repeat", 't', "产品编号"} << Member{"tbid", 't', "goodsid"}
         << Member{"checkid", 't', "tablecode=''"} << Member{"checkfld", 't', ""} << Member{"m_tbid", 'n', "0"}
         << Member{"billflag", 'n', "1"} << Member{"billid", 't', "1"} << Member{"referbillid", 't', "0"};
    want << emptyDetails();
    QCOMPARE(membersOf(r), want);
    // Eighteen values for nineteen columns: the code has none.
    QCOMPARE(memberValue(membersOf(r), "fldcontent").split(QLatin1Char(',')).size(), 18);
}

void TestGoodsEdit::insertForm_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("fldname");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("billflag");
    const QString tailNames = QStringLiteral("startdate,updatetime,updateop");
    const QString tailValues = QStringLiteral("'2024-03-19','2024-03-19 12:36:00','op'");
    // With few boxes filled, empty texts and ids of 0 are left out together with their column
    // names, while rates, prices and flags are written even as 0. So f_unit1rate appears without
    // f_unit1id. The code comes last, behind the dates and the operator.
    QTest::newRow("code with a quote")
        << "code"
        << QStringLiteral("name,goodsflag,z_unitid,f_unit1rate,f_unit2rate,price,price2,price3,price4,price5,price6,"
                          "costprice,r_unitflag,c_unitflag,useflag,") + tailNames + QStringLiteral(",tablecode")
        << QStringLiteral("'A',0,1,1,1,0,0,0,0,0,0,0,0,0,0,") + tailValues + QStringLiteral(",'X''1'")
        << QStringLiteral("tablecode='X''1'") << 0;
    // Now the optional columns appear too, each at its own place between the fixed ones. Names and
    // values are two separate lists, so a column added to one has to be added to the other at the
    // same position.
    QTest::newRow("every box filled")
        << "all"
        << QStringLiteral("name,namecode,goodsflag,z_unitid,f_unit1id,f_unit1rate,f_unit2id,f_unit2rate,goodsmodal,"
                          "providerno,goodstypeid,texture_name,parea_name,brand_name,color_name,packingtype_name,"
                          "approvalno_name,pdays,price,price2,price3,price4,price5,price6,costprice,barcode,r_unitflag,"
                          "c_unitflag,suserdef1,suserdef2,suserdef3,suserdef4,suserdef5,suserdef6,remark,useflag,")
               + tailNames + QStringLiteral(",tablecode")
        << QStringLiteral("'A','A',1,1,2,0.125,3,12,'M1','Y1',5,'钢','中国','牌','红','盒','批','30天',10.5,9,8,7,6,5,"
                          "4.25,'690',1,2,'u1','u2','u3','u4','u5','u6','备注',1,")
               + tailValues + QStringLiteral(",'X''1'")
        << QStringLiteral("tablecode='X''1'") << 0;
}

void TestGoodsEdit::insertForm()
{
    QFETCH(QString, what);
    GoodsInput in;
    in.name = QStringLiteral("A");
    in.z_unitid = 1;
    // The quote is in the code because the code goes into two texts, the values and the condition;
    // both must hold 'X''1'.
    in.tablecode = QStringLiteral("X'1");
    if (what == QStringLiteral("all")) {
        in.namecode = QStringLiteral("A");
        in.goodsflag = 1;
        in.f_unit1id = 2;
        in.f_unit1rate = 0.125;
        in.f_unit2id = 3;
        in.f_unit2rate = 12;
        in.goodsmodal = QStringLiteral("M1");
        in.providerno = QStringLiteral("Y1");
        in.goodstypeid = 5;
        in.texture_name = QStringLiteral("钢");
        in.parea_name = QStringLiteral("中国");
        in.brand_name = QStringLiteral("牌");
        in.color_name = QStringLiteral("红");
        in.packingtype_name = QStringLiteral("盒");
        in.approvalno_name = QStringLiteral("批");
        in.pdays = QStringLiteral("30天");
        // Six different prices, so that two swapped columns would show: 10.5 belongs to price and
        // 5 to price6.
        const double prices[6] = {10.5, 9, 8, 7, 6, 5};
        for (int i = 0; i < 6; ++i)
            in.price[i] = prices[i];
        in.costprice = 4.25;
        in.barcode = QStringLiteral("690");
        in.r_unitflag = 1;
        in.c_unitflag = 2;
        for (int i = 0; i < 6; ++i)
            in.suserdef[i] = QStringLiteral("u") + QString::number(i + 1);
        in.remark = QStringLiteral("备注");
        in.useflag = true;
    }
    const GoodsMaster m = BuildGoodsInsert(in, kNow, QStringLiteral("op"));
    QTEST(m.fldname, "fldname");
    QTEST(m.fldcontent, "fldcontent");
    QTEST(m.condition, "condition");
    QTEST(m.billflag, "billflag");
    // An insert leaves checkfld empty, whereas an update fills it with a condition.
    QVERIFY(m.checkfld.isEmpty());
}

void TestGoodsEdit::updateForm_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("checkfld");
    // An update writes these two even if nothing else changed, so its fldcontent is not empty.
    const QString tail = QStringLiteral("updatetime='2024-03-19 12:36:00',updateop='管''理员'");
    // While the code stays the same, checkfld is goodsid<0, which no product here meets as their
    // ids are positive. Once the code changes it holds the new code instead.
    QTest::newRow("unchanged") << QString() << tail << QStringLiteral("goodsid<0");
    // An emptied text is sent as '', since leaving it out would keep the old model in the
    // database. An insert, by contrast, leaves empty texts out.
    QTest::newRow("model emptied") << "goodsmodal" << QStringLiteral("goodsmodal='',") + tail << QStringLiteral("goodsid<0");
    QTest::newRow("code changed") << "tablecode" << QStringLiteral("tablecode='B02',") + tail << QStringLiteral("tablecode='B02'");
    // Clearing the unit sends the id 0. The rate still is 5, the same as loaded, and so is not
    // sent.
    QTest::newRow("unit 2 cleared, rate kept") << "unit2" << QStringLiteral("f_unit2id=0,") + tail << QStringLiteral("goodsid<0");
    // The loaded row has rate 0.1 and no price2; the boxes now hold 0.25 and 12.5. Just these two
    // differ and go out, in the order of the columns.
    QTest::newRow("rate 1 and price 2 changed") << "numbers" << QStringLiteral("f_unit1rate=0.25,price2=12.5,") + tail
                                                << QStringLiteral("goodsid<0");
    QTest::newRow("category emptied, stopped") << "flags" << QStringLiteral("goodstypeid=0,useflag=1,") + tail
                                               << QStringLiteral("goodsid<0");
    QTest::newRow("name with a quote, out unit") << "name" << QStringLiteral("name='O''显示器',c_unitflag=2,") + tail
                                                 << QStringLiteral("goodsid<0");
}

void TestGoodsEdit::updateForm()
{
    QFETCH(QString, change);
    MemTable loaded;
    storedGoods(loaded);
    GoodsInput in = storedInput();
    if (change == QStringLiteral("goodsmodal")) {
        in.goodsmodal.clear();
    } else if (change == QStringLiteral("tablecode")) {
        in.tablecode = QStringLiteral("B02");
    } else if (change == QStringLiteral("unit2")) {
        in.f_unit2id = 0;
    } else if (change == QStringLiteral("numbers")) {
        in.f_unit1rate = 0.25;
        in.price[1] = 12.5;
    } else if (change == QStringLiteral("flags")) {
        in.goodstypeid = 0;
        in.useflag = true;
    } else if (change == QStringLiteral("name")) {
        in.name = QStringLiteral("O'显示器");
        in.c_unitflag = 2;
    }
    MemTable d1, d2, d3;
    priceTable(d1, {});
    priceTable(d2, {});
    storeTable(d3, {});
    DetailChangeEncoder enc;
    const Members m = membersOf(
        BuildGoodsSaveRequest(in, 2, loaded, 7, {&d1, &d2, &d3}, enc, kNow, QStringLiteral("管'理员")));
    QTEST(memberValue(m, "fldcontent"), "fldcontent");
    QTEST(memberValue(m, "checkfld"), "checkfld");
    QCOMPARE(memberValue(m, "updateflag"), QStringLiteral("2"));
    // The columns of an update are named within fldcontent, so fldname is sent but empty.
    QCOMPARE(memberValue(m, "fldname"), QString());
    QCOMPARE(memberValue(m, "condition"), QStringLiteral("goodsid=7"));
    QCOMPARE(memberValue(m, "checkid"), QStringLiteral("goodsid=7"));
    QCOMPARE(memberValue(m, "m_tbid"), QStringLiteral("7"));
    QCOMPARE(memberValue(m, "billflag"), QStringLiteral("0"));
    // Saved unchanged: no detail rows.
    for (const char *k : {"insertcnt0", "editcnt0", "delcnt0", "insertcnt1", "editcnt1", "delcnt1", "insertcnt2",
                          "editcnt2", "delcnt2"})
        QCOMPARE(memberValue(m, QLatin1String(k)), QStringLiteral("0"));
}

void TestGoodsEdit::detailKeys()
{
    MemTable loaded;
    storedGoods(loaded);
    MemTable d1, d2, d3;
    // The values are key, product, company, type flag and price, then remark, company name and
    // number. Customers have the type flag 1 and suppliers 0, and both kinds end up in
    // aa_goodsprice.
    priceTable(d1, {{4, 7, 1, 1, 850.0, QVariant(), QStringLiteral("北京华联商贸"), QStringLiteral("KH0001")}});
    priceTable(d2, {{5, 7, 3, 0, 600.0, QStringLiteral("年框"), QStringLiteral("天津原料供应"), QStringLiteral("GY0001")},
                    {6, 7, 3, 0, 610.0, QVariant(), QStringLiteral("天津原料供应"), QStringLiteral("GY0001")}});
    storeTable(d3, {{3, 7, 1, 10.0, 100.0, 1.0, QStringLiteral("主仓库"), 1.0, 50.0},
                    {8, 7, 2, 0.0, 0.0, 0.0, QStringLiteral("分仓库"), 0.0, 0.0}});

    // Round one: a customer price added, a supplier price deleted, a warehouse row edited.
    appendRow(d1, {{u"companyid", 2}, {u"typeflag", 1}, {u"price", 88.5}, {u"remark", QStringLiteral("V'IP")},
                   {u"by_companyname", QStringLiteral("上海东方电子")}});
    // deleteCurrent works on the current row, so the row is chosen first. Row 0 has the key 5,
    // which is what deldata0 names below.
    d2.setCurrentRow(0);
    QVERIFY(d2.deleteCurrent());
    // A single field changes, from 100 to 120, yet the edit entry below carries goodsid, storeid,
    // stock and minstock of the row as well.
    QVERIFY(d3.setValue(0, d3.fieldIndex(u"maxstock"), 120.0));
    DetailChangeEncoder enc;
    Members m = membersOf(BuildGoodsSaveRequest(storedInput(), 2, loaded, 7, {&d1, &d2, &d3}, enc, kNow,
                                                QStringLiteral("op")));
    // The detail blocks start right behind referbillid. If that member were missing, indexOf would
    // give -1 and start would be 0, which the next line catches.
    const qsizetype start = m.indexOf(Member{"referbillid", 't', "0"}) + 1;
    QVERIFY(start > 0);
    // Two numberings run side by side. The counts and table names bear the number of the block, 0
    // to 2. The data entries are numbered by kind across the blocks: deldata0 belongs to block 1
    // and editdata0 to block 2.
    const Members want1 = {
        {"detailtbname0", 't', "aa_goodsprice"},
        {"insertcnt0", 'n', "1"},
        {"insertdata0", 'a', "companyid,typeflag,price,remark|2,1,88.5,'V''IP'|goodspriceid=0||goodspriceid"},
        {"editcnt0", 'n', "0"},
        {"delcnt0", 'n', "0"},
        {"detailtbname1", 't', "aa_goodsprice"},
        {"insertcnt1", 'n', "0"},
        {"editcnt1", 'n', "0"},
        {"delcnt1", 'n', "1"},
        {"deldata0", 'a', "goodspriceid=5"},
        {"detailtbname2", 't', "aa_partstore"},
        {"insertcnt2", 'n', "0"},
        {"editcnt2", 'n', "1"},
        {"editdata0", 'a', "goodsid=7,storeid=1,stock=10,maxstock=120,minstock=1|partstoreid=3|partstoreid=0|partstoreid=3"},
        {"delcnt2", 'n', "0"},
    };
    QCOMPARE(m.mid(start), want1);

    // Round two on the same tables: the entries number from 0 again, across the tables; a new
    // warehouse row carries no goodsid and stock 0; a changed price row and a deleted warehouse.
    enc.ResetDetailChanges();
    // Makes the changes of round one the new stored state. Without it the added customer, the
    // deleted supplier price and the edited warehouse would go out a second time.
    d1.commitUpdates();
    d2.commitUpdates();
    d3.commitUpdates();
    QVERIFY(d1.setValue(0, d1.fieldIndex(u"price"), 860.0));
    // The company, a type flag of 0 and a price of 0 are sent; the remark, which was not set, is
    // left out along with its name.
    appendRow(d2, {{u"companyid", 3}, {u"typeflag", 0}, {u"price", 0}});
    appendRow(d3, {{u"storeid", 2}, {u"maxstock", 0}, {u"minstock", 0}, {u"stock", 0}, {u"by_store", QStringLiteral("分仓库")},
                   {u"by_fstock1", 0}, {u"by_fstock2", 0}});
    // The new row was appended behind the two loaded ones, so row 1 is still 分仓库 with the key 8.
    d3.setCurrentRow(1);
    QVERIFY(d3.deleteCurrent());
    m = membersOf(BuildGoodsSaveRequest(storedInput(), 2, loaded, 7, {&d1, &d2, &d3}, enc, kNow, QStringLiteral("op")));
    // Both kinds of numbering again: insertdata0 is the supplier price of block 1, insertdata1 the
    // warehouse of block 2, and deldata0 starts afresh from 0.
    const Members want2 = {
        {"detailtbname0", 't', "aa_goodsprice"},
        {"insertcnt0", 'n', "0"},
        {"editcnt0", 'n', "1"},
        {"editdata0", 'a', "goodsid=7,companyid=1,typeflag=1,price=860|goodspriceid=4|goodspriceid=0|goodspriceid=4"},
        {"delcnt0", 'n', "0"},
        {"detailtbname1", 't', "aa_goodsprice"},
        {"insertcnt1", 'n', "1"},
        {"insertdata0", 'a', "companyid,typeflag,price|3,0,0|goodspriceid=0||goodspriceid"},
        {"editcnt1", 'n', "0"},
        {"delcnt1", 'n', "0"},
        {"detailtbname2", 't', "aa_partstore"},
        {"insertcnt2", 'n', "1"},
        {"insertdata1", 'a', "storeid,stock,maxstock,minstock|2,0,0,0|partstoreid=0||partstoreid"},
        {"editcnt2", 'n', "0"},
        {"delcnt2", 'n', "1"},
        {"deldata0", 'a', "partstoreid=8"},
    };
    QCOMPARE(m.mid(m.indexOf(Member{"referbillid", 't', "0"}) + 1), want2);
}

void TestGoodsEdit::checks_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("saveAction");
    // An empty message means that the input may be saved. The focus says which box the editor
    // should go to; it is None for faults in the detail rows.
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    QTest::newRow("blank name") << "name" << 1 << QStringLiteral("产品名称不能为空！") << int(GoodsCheck::Name);
    // The caption is given as 品名： and the message starts with 品名, so the colon at its end has to
    // be dropped.
    QTest::newRow("configured name caption") << "caption" << 1 << QStringLiteral("品名不能为空！") << int(GoodsCheck::Name);
    QTest::newRow("existing, code emptied") << "code" << 2 << QStringLiteral("产品编号不能为空！") << int(GoodsCheck::Code);
    // A new product may go without a code, because the server then assigns one, as
    // addFromSelection shows with P0004. An existing one must keep a code.
    QTest::newRow("new, code empty") << "code" << 0 << QString() << int(GoodsCheck::None);
    QTest::newRow("no base unit") << "unit" << 1 << QStringLiteral("基本单位不能为空！") << int(GoodsCheck::Unit);
    // Rows are counted from 1 for the operator: the loaded row is 1, and the added one without a
    // customer is 2.
    QTest::newRow("customer price without company") << "price1" << 1 << QStringLiteral("客户价格：第(2)行为空，请删除！")
                                                    << int(GoodsCheck::None);
    QTest::newRow("supplier price without company") << "price2" << 2 << QStringLiteral("厂商价格：第(1)行为空，请删除！")
                                                    << int(GoodsCheck::None);
    QTest::newRow("warehouse row without warehouse") << "store" << 1 << QStringLiteral("存放仓库：第(1)行为空，请删除！")
                                                     << int(GoodsCheck::None);
    // The message names the later of two equal rows, the third here, so the first one stays.
    QTest::newRow("warehouses A, B, A") << "aba" << 1 << QStringLiteral("请删除第(3)行，存放仓库重复！") << int(GoodsCheck::None);
    // Two pairs are repeated: row 3 repeats row 2, and row 4 repeats row 1. The answer is 4, so
    // the search takes the first row and looks through those below it before it goes on to the
    // second.
    QTest::newRow("warehouses A, B, B, A") << "abba" << 1 << QStringLiteral("请删除第(4)行，存放仓库重复！") << int(GoodsCheck::None);
    // Repeats are refused for warehouses alone; one customer may have two prices.
    QTest::newRow("one customer twice") << "samecustomer" << 1 << QString() << int(GoodsCheck::None);
}

void TestGoodsEdit::checks()
{
    QFETCH(QString, what);
    QFETCH(int, saveAction);
    GoodsInput in = storedInput();
    GoodsCaptions captions;
    MemTable d1, d2, d3;
    priceTable(d1, {{4, 7, 1, 1, 850.0}});
    priceTable(d2, {});
    storeTable(d3, {{3, 7, 1, 10.0, 100.0, 1.0}});
    if (what == QStringLiteral("name")) {
        in.name = QStringLiteral("  ");
    } else if (what == QStringLiteral("caption")) {
        in.name.clear();
        captions.name = QStringLiteral("品名：");
    } else if (what == QStringLiteral("code")) {
        in.tablecode = QStringLiteral(" ");
    } else if (what == QStringLiteral("unit")) {
        // The id stays 1 and just the name is blank: the check goes by what the box shows.
        in.z_unitname = QStringLiteral(" ");
    } else if (what == QStringLiteral("price1")) {
        appendRow(d1, {{u"price", 0}});
    } else if (what == QStringLiteral("price2")) {
        appendRow(d2, {{u"price", 0}});
    } else if (what == QStringLiteral("store")) {
        // With the loaded row deleted, the added one is the first remaining, and the message has
        // to say row 1. Deleted rows do not count.
        d3.setCurrentRow(0);
        d3.deleteCurrent();
        appendRow(d3, {{u"stock", 0}});
    } else if (what == QStringLiteral("aba")) {
        appendRow(d3, {{u"storeid", 2}});
        appendRow(d3, {{u"storeid", 1}});
    } else if (what == QStringLiteral("abba")) {
        appendRow(d3, {{u"storeid", 2}});
        appendRow(d3, {{u"storeid", 2}});
        appendRow(d3, {{u"storeid", 1}});
    } else if (what == QStringLiteral("samecustomer")) {
        appendRow(d1, {{u"companyid", 1}, {u"price", 840.0}});
    }
    // CheckGoods also works on in itself and may correct numbers in it, which normalise tests;
    // here just the message and the focus are looked at.
    const GoodsCheck c = CheckGoods(in, saveAction, captions, false, d1, d2, d3);
    QTEST(c.message, "message");
    QTEST(int(c.focus), "focus");
}

void TestGoodsEdit::normalise_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("amtMinus");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("savedPrice");
    QTest::addColumn<double>("savedRate");
    // Negative amounts are not allowed here, so the price -5 becomes 0. A rate of 0 becomes 1.
    QTest::newRow("rate 0, price -5") << -5.0 << false << 0.0 << 0.0 << 1.0;
    // The setting keeps the price of -5, but does not apply to unit rates: -2 still becomes 1.
    QTest::newRow("rate -2, negative amounts allowed") << -5.0 << true << -2.0 << -5.0 << 1.0;
    // NaN compares as false with every number, so a plain test for less than 0 would let it
    // through. It ends as 0 for a price and 1 for a rate, although negative amounts are allowed.
    QTest::newRow("unreadable") << qQNaN() << true << qQNaN() << 0.0 << 1.0;
    QTest::newRow("as typed") << 12.5 << false << 0.1 << 12.5 << 0.1;
}

void TestGoodsEdit::normalise()
{
    QFETCH(double, price);
    QFETCH(bool, amtMinus);
    QFETCH(double, rate);
    GoodsInput in = storedInput();
    in.price[3] = price;
    in.costprice = price;
    in.f_unit1rate = rate;
    in.f_unit2rate = rate;
    // One unopened table stands for the three detail tables; the check has to treat it as having
    // no rows.
    MemTable d;
    const GoodsCheck c = CheckGoods(in, 2, GoodsCaptions(), amtMinus, d, d, d);
    QVERIFY(c.message.isEmpty());
    // Set in the as typed case as well, where no number changes. It tells that the input passed
    // through the correction, not that something was corrected.
    QVERIFY(c.normalised);
    QTEST(in.price[3], "savedPrice");
    QTEST(in.costprice, "savedPrice");
    QTEST(in.f_unit1rate, "savedRate");
    QTEST(in.f_unit2rate, "savedRate");
}

void TestGoodsEdit::editorChecksSendNothing()
{
    // Product 1 with its warehouse 主仓库 (stock 10).
    ListHost list;
    // The editor takes the product from the current row of ListView. rowOf gives a row of the
    // table, hence the conversion to a grid row.
    list.grid->setCurrentCell(list.grid->viewRow(list.rowOf(1)));
    TFrm_AA_GoodsEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 1;
    editor.show();
    QVERIFY(idle(&editor));
    // The two testers stay attached to the end of the test and check the models' row signals while
    // rows are added and removed below.
    QAbstractItemModelTester t3(editor.cxGDBTV_D3->sourceModel());
    QAbstractItemModelTester t1(editor.cxGDBTV_D1->sourceModel());
    QCOMPARE(editor.Edit1->text(), QStringLiteral("显示器"));
    QVERIFY(!editor.BitBtn1->isVisibleTo(&editor));  // no 保存新增 for an existing product
    QCOMPARE(editor.FDM_Detail3.rowCount(), 1);
    QCOMPARE(editor.cxGDBTV_D3->cellText(0, 0), QStringLiteral("主仓库"));
    m_server->clearRequests();
    // Records and answers the message boxes of the whole test. The number in waitFor is the
    // running total, so a step put in between shifts the numbers after it.
    MsgBoxCatcher boxes;

    // A row that holds stock is not deleted.
    editor.PageControl1->setCurrentIndex(1);
    QTest::mouseClick(editor.BtnDel3, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("只有当库存为零时才能删除！"));
    QCOMPARE(editor.FDM_Detail3.rowCount(), 1);

    // 添加 twice, both picked 主仓库: the second one repeats the first.
    QTest::mouseClick(editor.BtnAdd3, Qt::LeftButton);
    QCOMPARE(editor.FDM_Detail3.rowCount(), 2);
    QVERIFY(pickInCell(editor.cxGDBTV_D3, 1, editor.Frm_AA_OneQuery1, 0));
    QCOMPARE(editor.FDM_Detail3.text(1, editor.FDM_Detail3.fieldIndex(u"by_store")), QStringLiteral("主仓库"));
    QCOMPARE(editor.FDM_Detail3.toInt(1, editor.FDM_Detail3.fieldIndex(u"storeid")), 1);
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("请删除第(2)行，存放仓库重复！"));

    // The added row has stock 0: it goes after a Yes.
    editor.cxGDBTV_D3->setCurrentCell(1, 0);
    // The button acts on the current row. On row 0, which has stock 10, it would be refused as
    // above, so the added row was made current first.
    QTest::mouseClick(editor.BtnDel3, Qt::LeftButton);
    QVERIFY(boxes.waitFor(3));
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定删除数据？"));
    QCOMPARE(editor.FDM_Detail3.rowCount(), 1);

    // A customer price row left without a customer.
    editor.PageControl1->setCurrentIndex(2);
    QCOMPARE(editor.FDM_Detail1.rowCount(), 1);  // 北京华联商贸
    QTest::mouseClick(editor.BtnAdd1, Qt::LeftButton);
    QCOMPARE(editor.FDM_Detail1.rowCount(), 2);
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(4));
    QCOMPARE(boxes.last(), QStringLiteral("客户价格：第(2)行为空，请删除！"));

    // An emptied code: the message follows the configured caption.
    QCOMPARE(editor.Label3->text(), QStringLiteral("货号："));
    // The customer row without a customer is still there, yet the next message is about the code:
    // the boxes are checked before the detail tables.
    editor.Edit3->clear();
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(5));
    QCOMPARE(boxes.last(), QStringLiteral("货号不能为空！"));
    // The focus moves after the message box has closed, hence the retry. The window's own
    // focusWidget() gives the right box even while the window is not the active one.
    QTRY_COMPARE(editor.QWidget::focusWidget(), editor.Edit3);
    // Five boxes were shown and three of the clicks were on 保存退出, but no save request reached the
    // server.
    QVERIFY(m_server->requests(QStringLiteral("AA_EditMulit/")).isEmpty());
    QVERIFY(editor.isVisible());

    // Enter in 自定义6 of an existing product moves to 保存退出.
    editor.Edit21->setFocus();
    QTest::keyClick(editor.Edit21, Qt::Key_Return);
    QCOMPARE(editor.QWidget::focusWidget(), editor.BitBtn2);
}

void TestGoodsEdit::addFromSelection()
{
    TFrm_Clt_GoodsSel1 sel;
    sel.show();
    QVERIFY(QTest::qWaitFor([&] { return !sel.List->isBusy() && sel.FDM_Master1.isOpen(); }, 15000));
    QVERIFY(sel.N3->isEnabled());
    QVERIFY(sel.N4->isEnabled());
    const int before = sel.FDM_Master1.rowCount();

    bool ran = false;
    // Has to be set up before the action is triggered: trigger() opens the editor modally and
    // returns only after it has closed. The checks on the server therefore come after it.
    onNextModal<TFrm_AA_GoodsEdit1>(guarded(
        [&](TFrm_AA_GoodsEdit1 *e) {
            QVERIFY(idle(e));
            QCOMPARE(e->windowTitle(), QStringLiteral("产品资料"));
            QCOMPARE(e->EditMode, 0);
            QCOMPARE(e->Box_Unit->text(), QStringLiteral("个"));
            QCOMPARE(EditTag(e->Box_Unit), 1);
            QCOMPARE(e->Edit15->value(), 1.0);
            QCOMPARE(e->Box_Goodsflag->currentText(), QStringLiteral("成品"));
            QCOMPARE(e->Box_C_UnitFlag->currentText(), QStringLiteral("基本单位"));
            QVERIFY(e->LB_UpdateLog->isHidden());
            QCOMPARE(e->FDM_Detail1.rowCount(), 0);
            QVERIFY(e->FDM_Detail3.isOpen());
            QVERIFY(e->Edit1->hasFocus());
            typeText(e->Edit1, QStringLiteral("机械键盘"));
            // Enter leaves the name and fills the mnemonic from it: 机械键盘 gives JXJP.
            QTest::keyClick(e->Edit1, Qt::Key_Return);
            QCOMPARE(e->Edit2->text(), QStringLiteral("JXJP"));
            // Auxiliary unit 1 through its lookup, with rate 0 (saved as 1) and price 2.
            e->Box_FUnit1->showPopup();
            // The count of three units holds because unitAddedInTheLookupFillsTheBox, which adds a
            // fourth, is declared further down.
            QVERIFY(QTest::qWaitFor([&] { return !e->Frm_AA_OneQuery1->isLoadRunning() && e->Frm_AA_OneQuery1->FDM_Pop.rowCount() == 3; }, 10000));
            QTest::keyClick(e->Frm_AA_OneQuery1->Edit1, Qt::Key_Down);
            QTest::keyClick(e->Frm_AA_OneQuery1->Edit1, Qt::Key_Return);
            QCOMPARE(e->Box_FUnit1->text(), QStringLiteral("箱"));
            // A lookup box shows a name and keeps the id behind it as its tag; the id is what is
            // saved.
            QCOMPARE(EditTag(e->Box_FUnit1), 2);
            e->Edit15->setValue(0);
            e->Edit8->setValue(129.5);
            // A warehouse and a customer price, picked in their grids.
            QTest::mouseClick(e->BtnAdd3, Qt::LeftButton);
            // pickRow 1 is the second warehouse, so storeid 2 is expected in the request and in
            // the database.
            QVERIFY(pickInCell(e->cxGDBTV_D3, 0, e->Frm_AA_OneQuery1, 1));
            QVERIFY(QTest::qWaitFor([&] { return !e->FDM_Detail3.text(0, e->FDM_Detail3.fieldIndex(u"by_store")).isEmpty(); }, 5000));
            QTest::mouseClick(e->BtnAdd1, Qt::LeftButton);
            QVERIFY(pickInCell(e->cxGDBTV_D1, 0, e->Frm_AA_TwoQuery1, 1));
            QCOMPARE(e->FDM_Detail1.text(0, e->FDM_Detail1.fieldIndex(u"by_companyname")), QStringLiteral("上海东方电子"));
            QVERIFY(e->FDM_Detail1.setValue(0, e->FDM_Detail1.fieldIndex(u"price"), 120.0));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        }),
        &ran);
    sel.N3->trigger();
    // The checks inside the editor count only if it opened at all; without this line a missing
    // editor would pass that part unnoticed.
    QVERIFY(ran);

    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_EditMulit/")));
    QCOMPARE(b.value("updateflag").toString(), QStringLiteral("1"));
    // Read in column order: name, mnemonic, goodsflag 0, base unit 1, auxiliary unit 1 with id 2,
    // its rate 1 for the 0 typed, the rate of unit 2 (whose id is left out), price 0 and price2
    // 129.5.
    QVERIFY(b.value("fldcontent").toString().startsWith(QStringLiteral("'机械键盘','JXJP',0,1,2,1,1,0,129.5,")));
    QCOMPARE(b.value("insertcnt0").toInt(), 1);
    QCOMPARE(b.value("insertcnt2").toInt(), 1);
    // The customer price is insert entry 0, so the warehouse is entry 1 although its block has the
    // number 2. The entry is an array with the field names first and the values second.
    const QStringList store = b.value("insertdata1").toVariant().toStringList();
    QCOMPARE(store.value(0), QStringLiteral("storeid,stock,maxstock,minstock"));
    QCOMPARE(store.value(1), QStringLiteral("2,0,0,0"));

    const int id = m_server->scalar(1, QStringLiteral("SELECT goodsid FROM aa_goods WHERE name='机械键盘'")).toInt();
    QVERIFY(id > 0);
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT tablecode FROM aa_goods WHERE goodsid=%1").arg(id)).toString(), QStringLiteral("P0004"));
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT f_unit1rate FROM aa_goods WHERE goodsid=%1").arg(id)).toDouble(), 1.0);
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT storeid FROM aa_partstore WHERE goodsid=%1").arg(id)).toInt(), 2);
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT price FROM aa_goodsprice WHERE goodsid=%1 AND companyid=2 AND typeflag=1").arg(id)).toDouble(), 120.0);
    // The selection's list gained the product as its last row.
    QCOMPARE(sel.FDM_Master1.rowCount(), before + 1);
    // The new row was put at the end, at the index that was the row count before.
    QCOMPARE(sel.FDM_Master1.text(before, sel.FDM_Master1.fieldIndex(u"name")), QStringLiteral("机械键盘"));
    QCOMPARE(sel.FDM_Master1.toInt(before, sel.FDM_Master1.fieldIndex(u"goodsid")), id);
    sel.reject();
}

void TestGoodsEdit::editFromSelection()
{
    TFrm_Clt_GoodsSel1 sel;
    sel.show();
    QVERIFY(QTest::qWaitFor([&] { return !sel.List->isBusy() && sel.FDM_Master1.isOpen(); }, 15000));
    // The row is searched by id, because earlier tests may have changed the list; -1 fails the
    // check below.
    const int row = [&] {
        for (int r = 0; r < sel.FDM_Master1.rowCount(); ++r)
            if (sel.FDM_Master1.toInt(r, sel.FDM_Master1.fieldIndex(u"goodsid")) == 2)
                return r;
        return -1;
    }();
    QVERIFY(row >= 0);
    const int pic = sel.FDM_Master1.fieldIndex(u"picfile");
    QVERIFY(pic >= 0);
    // A thumbnail is put into the list's row alone and committed, so it is no pending change. The
    // end of the test shows whether the row is updated field by field or loses what the save does
    // not return.
    QVERIFY(sel.FDM_Master1.setValue(row, pic, QByteArray("thumb")));
    sel.FDM_Master1.commitUpdates();
    const int count = sel.FDM_Master1.rowCount();
    sel.cxGDBTV_M->setCurrentCell(sel.cxGDBTV_M->viewRow(row));

    bool ran = false;
    onNextModal<TFrm_AA_GoodsEdit1>(guarded(
        [&](TFrm_AA_GoodsEdit1 *e) {
            QVERIFY(idle(e));
            QCOMPARE(e->GoodsId, 2);
            QCOMPARE(e->Edit1->text(), QStringLiteral("键盘"));
            QCOMPARE(e->Box_Goodstype->text(), QStringLiteral("配件"));
            QVERIFY(e->LB_UpdateLog->isVisible());
            QCOMPARE(e->FDM_Detail3.rowCount(), 1);
            // The model emptied, the maximum stock of 主仓库 raised in its cell.
            e->Edit4->clear();
            e->PageControl1->setCurrentIndex(1);
            QTableView *v = e->cxGDBTV_D3->tableView();
            // Column 1 is 最大库存; column 0 is the warehouse with its lookup.
            const QModelIndex max = v->model()->index(0, 1);
            v->setCurrentIndex(max);
            v->setFocus();
            v->edit(max);
            auto *cell = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(cell);
            // The cell holds the old number; selected as a whole, it is replaced by the typing
            // instead of being extended.
            cell->selectAll();
            QTest::keyClicks(cell, QStringLiteral("600"));
            QTest::keyClick(cell, Qt::Key_Return);
            QTRY_COMPARE(e->FDM_Detail3.toDouble(0, e->FDM_Detail3.fieldIndex(u"maxstock")), 600.0);
            // Enter moved on to the next cell.
            QTRY_COMPARE(v->currentIndex().column(), 2);
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        }),
        &ran);
    sel.N4->trigger();
    QVERIFY(ran);

    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_EditMulit/")));
    QCOMPARE(b.value("updateflag").toString(), QStringLiteral("2"));
    // The emptied model is the one changed box, so the update stamp follows directly.
    QVERIFY(b.value("fldcontent").toString().startsWith(QStringLiteral("goodsmodal='',updatetime='")));
    QCOMPARE(b.value("checkfld").toString(), QStringLiteral("goodsid<0"));
    QCOMPARE(b.value("editcnt2").toInt(), 1);
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT goodsmodal FROM aa_goods WHERE goodsid=2")).toString(), QString());
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT maxstock FROM aa_partstore WHERE goodsid=2 AND storeid=1")).toDouble(), 600.0);
    // stock is part of the edit entry, so this also proves that it was sent with its loaded value
    // and not as 0.
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT stock FROM aa_partstore WHERE goodsid=2 AND storeid=1")).toDouble(), 50.0);
    // The row changed in place; its thumbnail stays.
    QCOMPARE(sel.FDM_Master1.rowCount(), count);
    QCOMPARE(sel.FDM_Master1.text(row, sel.FDM_Master1.fieldIndex(u"goodsmodal")), QString());
    QCOMPARE(sel.FDM_Master1.text(row, sel.FDM_Master1.fieldIndex(u"name")), QStringLiteral("键盘"));
    QCOMPARE(sel.FDM_Master1.toBytes(row, pic), QByteArray("thumb"));
    sel.reject();
}

void TestGoodsEdit::saveAsNewThenClose()
{
    ListHost list;
    const int before = list.rows.rowCount();
    TFrm_AA_GoodsEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 0;
    // The preset category applies to each new product in this window; it is expected again after
    // the first save.
    editor.PresetTypeId = 2;
    editor.PresetTypeName = QStringLiteral("配件");
    editor.show();
    QVERIFY(idle(&editor));
    QVERIFY(editor.BitBtn1->isVisible());
    QCOMPARE(editor.Box_Goodstype->text(), QStringLiteral("配件"));
    editor.Edit1->setText(QStringLiteral("鼠标垫"));
    editor.Edit3->setText(QStringLiteral("P'9"));
    QTest::mouseClick(editor.BtnAdd3, Qt::LeftButton);
    QVERIFY(pickInCell(editor.cxGDBTV_D3, 0, editor.Frm_AA_OneQuery1, 0));
    QTest::mouseClick(editor.BitBtn1, Qt::LeftButton);
    // BitBtn1 saves and keeps the window open, so the end shows in the list's new row and in the
    // editor no longer being busy. idle() then waits for the fresh product to be set up.
    QVERIFY(QTest::qWaitFor([&] { return list.rows.rowCount() == before + 1 && !editor.isBusy(); }, 10000));
    QVERIFY(idle(&editor));
    QCOMPARE(list.text(before, "tablecode"), QStringLiteral("P'9"));
    QCOMPARE(editor.Saved, 1);
    // The code P'9 is written with a doubled quote for the query; finding it proves that the save
    // escaped it too.
    const int first = m_server->scalar(1, QStringLiteral("SELECT goodsid FROM aa_goods WHERE tablecode='P''9'")).toInt();
    QVERIFY(first > 0);
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_partstore WHERE goodsid=%1").arg(first)).toInt(), 1);

    // A fresh new product: preset category, empty tabs, no status line.
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.GoodsId, 0);
    QVERIFY(editor.Edit1->text().isEmpty());
    QCOMPARE(editor.Box_Goodstype->text(), QStringLiteral("配件"));
    QCOMPARE(editor.FDM_Detail3.rowCount(), 0);
    // Rows that were removed but still counted as changes would go out with the next product.
    QVERIFY(!editor.FDM_Detail3.hasPendingChanges());
    QVERIFY(editor.LB_UpdateLog->isHidden());
    QCOMPARE(editor.FDM_Edit1.rowCount(), 0);

    editor.Edit1->setText(QStringLiteral("鼠标垫二代"));
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !editor.isVisible(); }, 10000));
    QCOMPARE(list.rows.rowCount(), before + 2);
    QCOMPARE(list.text(before + 1, "name"), QStringLiteral("鼠标垫二代"));
    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_EditMulit/")));
    QCOMPARE(b.value("insertcnt2").toInt(), 0);  // the first product's warehouse is not sent again
    // The second product has no code, which again gives a billflag of 1.
    QCOMPARE(b.value("billflag").toInt(), 1);
    // Still 1 after two saves: Saved is a mark, not a counter.
    QCOMPARE(editor.Saved, 1);
}

void TestGoodsEdit::newProductWithoutId()
{
    // Saved, but the reply names no id: said so, no empty row; the list is read again.
    m_server->setFault(QStringLiteral("AA_EditMulit/"), TestServer::Fault::raw(R"({"result":[{"msg":""}]})"));
    const QString savedNoKey = QStringLiteral("单据已经保存，但服务器没有返回单据编号，请在单据查询中查看该单据！");
    MsgBoxCatcher boxes;
    TFrm_Clt_GoodsSel1 sel;
    sel.show();
    QVERIFY(QTest::qWaitFor([&] { return !sel.List->isBusy() && sel.FDM_Master1.isOpen(); }, 15000));
    const int before = sel.FDM_Master1.rowCount();
    // Opening the selection has read the list already, so the later check is for more requests
    // than this, not for the first one.
    const int reads = int(m_server->requests(QStringLiteral("AA_GetPackData/")).size());
    bool ran = false;
    bool signalled = false;
    onNextModal<TFrm_AA_GoodsEdit1>(guarded(
        [&](TFrm_AA_GoodsEdit1 *e) {
            QVERIFY(idle(e));
            connect(e, &TFrm_AA_GoodsEdit1::listReloadNeeded, this, [&] { signalled = true; });
            e->Edit1->setText(QStringLiteral("无编号回复"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        }),
        &ran);
    sel.N3->trigger();
    QVERIFY(ran);
    QVERIFY(signalled);
    QVERIFY(QTest::qWaitFor([&] { return !sel.List->isBusy(); }, 10000));
    // Reading the list again gives the same number of rows, as no row was added locally for the
    // reply without an id.
    QCOMPARE(sel.FDM_Master1.rowCount(), before);
    QVERIFY(int(m_server->requests(QStringLiteral("AA_GetPackData/")).size()) > reads);
    // A row made up from a reply without an id would have no name.
    for (int r = 0; r < sel.FDM_Master1.rowCount(); ++r)
        QVERIFY(!sel.FDM_Master1.text(r, sel.FDM_Master1.fieldIndex(u"name")).isEmpty());

    // Through the opener: saved, and the list is to be read again.
    ListHost list;
    onNextModal<TFrm_AA_GoodsEdit1>(guarded([&](TFrm_AA_GoodsEdit1 *e) {
        QVERIFY(idle(e));
        e->Edit1->setText(QStringLiteral("无编号回复"));
        QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
    }));
    const GoodsEditorResult r = OpenGoodsEditor(&list.window, list.grid, 0, 0, QString(), QString());
    QVERIFY(r.saved);
    QVERIFY(r.reloadList);
    // One message for each of the two editors opened, and no other box in between.
    QCOMPARE(boxes.texts, QStringList({savedNoKey, savedNoKey}));
    sel.reject();
}

void TestGoodsEdit::failedUpdateReloads()
{
    // A refused save of an existing product keeps the boxes and reads the product again.
    ListHost list;
    list.grid->setCurrentCell(list.grid->viewRow(list.rowOf(3)));
    TFrm_AA_GoodsEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 1;
    editor.show();
    QVERIFY(idle(&editor));
    // Changes the stored product behind the open editor. The new barcode then serves as the sign
    // that the editor has read the product again.
    QVERIFY(m_server->exec(1, QStringLiteral("UPDATE aa_goods SET barcode='999' WHERE goodsid=3")));
    editor.Edit3->setText(QStringLiteral("P0001"));  // the code of another product
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    // This text uses 产品编号, which the request sends as its repeat member, and not the configured
    // caption 货号 of the editor's own checks.
    QCOMPARE(boxes.last(), QStringLiteral("产品编号已存在，请重新输入！"));
    QVERIFY(idle(&editor));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.Edit3->text(), QStringLiteral("P0001"));
    // FDM_Edit1 is the stored product that the next save is compared with. It is fresh now, while
    // the box keeps the typed code.
    QCOMPARE(editor.FDM_Edit1.text(0, editor.FDM_Edit1.fieldIndex(u"barcode")), QStringLiteral("999"));
    QCOMPARE(editor.Saved, 0);
    // The requests were cleared before the click, so this is the one read after the refusal.
    QCOMPARE(m_server->requests(QStringLiteral("AA_GetPackData/")).size(), 1);
    QCOMPARE(list.text(list.rowOf(3), "tablecode"), QStringLiteral("P0003"));
}

void TestGoodsEdit::addFromLookup()
{
    // A document line's product lookup in its box: the add button opens the editor with the text.
    QWidget window;
    auto *box = new QLineEdit(&window);
    auto *panel = new QWidget(&window);
    auto *frame = new TFrm_AA_TwoQuery(panel);
    (new QVBoxLayout(panel))->addWidget(frame);
    (new QVBoxLayout(&window))->addWidget(box);
    panel->setGeometry(0, 100, 600, 260);
    window.resize(700, 400);
    window.show();
    frame->ShowLookup({.dropPanel = panel, .targetEdit = box, .table = QStringLiteral("v_aa_goodslist"),
        .key = QStringLiteral("goodsid"), .fields = QStringLiteral("*")});
    QVERIFY(QTest::qWaitFor([&] { return !frame->isLoadRunning(); }, 10000));
    QVERIFY(frame->SpBtAdd->isEnabled());
    // Changing the text starts a new search, so the wait is repeated before the add button is
    // pressed.
    frame->Edit1->setText(QStringLiteral("速记产品"));
    QVERIFY(QTest::qWaitFor([&] { return !frame->isLoadRunning(); }, 10000));
    bool ran = false;
    onNextModal<TFrm_AA_GoodsEdit1>(guarded(
        [](TFrm_AA_GoodsEdit1 *e) {
            QVERIFY(idle(e));
            QCOMPARE(e->Edit1->text(), QStringLiteral("速记产品"));
            QCOMPARE(e->EditMode, 0);
            QVERIFY(e->Box_Goodstype->text().isEmpty());
            QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([e] { return !e->isBusy(); }, 10000));
            QVERIFY(idle(e));
            // The next new product starts with an empty name.
            QVERIFY(e->Edit1->text().isEmpty());
            // BitBtn1 leaves the editor open for another product, so the step has to close it for
            // the click on the add button to return.
            e->reject();
        }),
        &ran);
    QTest::mouseClick(frame->SpBtAdd, Qt::LeftButton);
    QVERIFY(ran);
    QVERIFY(m_server->scalar(1, QStringLiteral("SELECT goodsid FROM aa_goods WHERE name='速记产品'")).toInt() > 0);
    // The lookup gets the product as its last row without a new search.
    QCOMPARE(frame->FDM_Pop.text(frame->FDM_Pop.rowCount() - 1, frame->FDM_Pop.fieldIndex(u"name")), QStringLiteral("速记产品"));
}

void TestGoodsEdit::captionsWithoutRows()
{
    // With no caption rows at all (here: no local defaults) the labels keep their own texts.
    const QString pool = Session().PoolGridCfg;
    Session().PoolGridCfg = QStringLiteral("NoSuchPool");
    TFrm_AA_GoodsEdit1 editor;
    editor.show();
    QVERIFY(idle(&editor));
    // Put back as soon as the editor is loaded, since the tests that follow need the captions of
    // the real pool.
    Session().PoolGridCfg = pool;
    QCOMPARE(editor.Label1->text(), QStringLiteral("产品名称："));
    QCOMPARE(editor.Label3->text(), QStringLiteral("产品编号："));
    QCOMPARE(editor.Label_Unit->text(), QStringLiteral("基本单位："));
    QStringList blank;
    // Collects the names of blank labels instead of stopping at the first, so a failure lists them
    // together.
    for (QLabel *l : editor.GridPanel2->findChildren<QLabel *>())
        if (l->text().isEmpty())
            blank << l->objectName();
    QVERIFY2(blank.isEmpty(), qPrintable(blank.join(u',')));
}

// The 存放仓库 grid as an operator types: Enter from 最大库存 to 最小库存, Enter from the last
// cell to a new row, Esc takes that untouched row away; Alt+A adds a row inside a tab's grid and
// is 保存退出(&A) everywhere else.
void TestGoodsEdit::warehouseTabKeys()
{
    TFrm_AA_GoodsEdit1 editor;
    editor.EditMode = 0;
    editor.show();
    // Key focus and shortcuts need an active window; show() alone does not promise that.
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QVERIFY(idle(&editor));
    GridView *g = editor.cxGDBTV_D3;
    QTableView *v = g->tableView();
    MemTable &t = editor.FDM_Detail3;
    // Names the current column by its field, so the checks read as steps and do not depend on
    // column numbers.
    auto field = [&] { return g->column(v->currentIndex().column()).fieldName; };
    auto value = [&](int row, const char16_t *f) { return t.text(row, t.fieldIndex(f)); };
    editor.PageControl1->setCurrentWidget(g->parentWidget());
    QTest::mouseClick(editor.BtnAdd3, Qt::LeftButton);
    QCOMPARE(t.rowCount(), 1);
    QVERIFY(pickInCell(g, 0, editor.Frm_AA_OneQuery1, 0));
    QTRY_COMPARE(field(), QStringLiteral("maxstock"));
    QCOMPARE(value(0, u"by_store"), QStringLiteral("主仓库"));
    // Waits until the focus is inside the grid's viewport, where cell editors live; keys sent
    // earlier would go to another widget.
    QTRY_VERIFY(QApplication::focusWidget() && v->viewport()->isAncestorOf(QApplication::focusWidget()));
    typeText(QApplication::focusWidget(), QStringLiteral("100"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(field(), QStringLiteral("minstock"));
    // Enter in a cell that is not the last one moves on and adds no row.
    QCOMPARE(t.rowCount(), 1);
    QCOMPARE(value(0, u"maxstock"), QStringLiteral("100"));
    // The reached cell takes typing at once.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(t.rowCount(), 2);
    QCOMPARE(value(0, u"minstock"), QStringLiteral("5"));
    QCOMPARE(value(0, u"maxstock"), QStringLiteral("100"));
    QCOMPARE(field(), QStringLiteral("by_store"));
    QTRY_VERIFY(QApplication::focusWidget() && v->viewport()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(t.rowCount(), 1);
    QCOMPARE(value(0, u"by_store"), QStringLiteral("主仓库"));

    // Alt+A in the grid adds a row and opens its first cell; Esc takes it away again.
    v->setFocus();
    QTest::keyClick(v, Qt::Key_A, Qt::AltModifier);
    QCOMPARE(t.rowCount(), 2);
    QTRY_VERIFY(QApplication::focusWidget() && v->viewport()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);  // also inside the cell editor
    // Two untouched rows now stand below the filled one. Esc takes away one at a time, so the
    // second has to be opened and left on its own further down.
    QCOMPARE(t.rowCount(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(t.rowCount(), 2);
    QTRY_VERIFY(QApplication::focusWidget() == v || v->isAncestorOf(QApplication::focusWidget()));
    g->setCurrentCell(1, 0);
    v->edit(v->currentIndex());
    QTRY_VERIFY(QApplication::focusWidget() && v->viewport()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(t.rowCount(), 1);

    // Alt+A outside the grids is 保存退出(&A): the empty name is refused.
    MsgBoxCatcher boxes;
    editor.Edit1->setFocus();
    QTest::keyClick(editor.Edit1, Qt::Key_A, Qt::AltModifier);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("产品名称不能为空！"));
    // The shortcut reached the save button and did not add a row to the warehouse tab.
    QCOMPARE(t.rowCount(), 1);
    editor.reject();
}

// The product name stays as typed with the upper-case setting on; the mnemonic derived from it
// follows a changed name.
void TestGoodsEdit::nameNeverInCapitals()
{
    Session().Lower2Upper = true;
    TFrm_AA_GoodsEdit1 editor;
    editor.EditMode = 0;
    editor.show();
    QVERIFY(idle(&editor));
    QVERIFY(editor.Edit1->hasFocus());
    typeText(editor.Edit1, QStringLiteral("usb线"));
    QTest::keyClick(editor.Edit1, Qt::Key_Return);
    QCOMPARE(editor.Edit1->text(), QStringLiteral("usb线"));
    // Latin letters go into the mnemonic as typed, and 线 adds a capital X, so usb线 gives usbX even
    // with the setting on.
    QCOMPARE(editor.Edit2->text(), QStringLiteral("usbX"));
    QTest::mouseClick(editor.Edit1, Qt::LeftButton);
    // Selects the old name, so the typing replaces it. The mnemonic then has to become JP and must
    // not keep usbX.
    QTest::keyClick(editor.Edit1, Qt::Key_A, Qt::ControlModifier);
    typeText(editor.Edit1, QStringLiteral("键盘"));
    QTest::keyClick(editor.Edit1, Qt::Key_Return);
    QCOMPARE(editor.Edit1->text(), QStringLiteral("键盘"));
    QCOMPARE(editor.Edit2->text(), QStringLiteral("JP"));
    editor.reject();
    // The session is shared by the tests, and init() does not reset this setting.
    Session().Lower2Upper = false;
}

// 新增 in the unit box's drop-down: the unit saved there goes into that box.
void TestGoodsEdit::unitAddedInTheLookupFillsTheBox()
{
    TFrm_AA_GoodsEdit1 editor;
    editor.EditMode = 0;
    editor.show();
    QVERIFY(idle(&editor));
    TFrm_AA_OneQuery *lookup = editor.Frm_AA_OneQuery1;
    editor.Box_FUnit1->setFocus();
    QTest::keyClick(editor.Box_FUnit1, Qt::Key_Down);
    QVERIFY(QTest::qWaitFor([&] { return editor.Box_FUnit1->isPopupVisible() && !lookup->isLoadRunning(); }, 10000));
    QVERIFY(lookup->Edit1->hasFocus());
    typeText(lookup->Edit1, QStringLiteral("桶"));
    QVERIFY(QTest::qWaitFor([&] { return !lookup->isLoadRunning(); }, 10000));
    // No unit is called 桶 yet, so the search leaves the list empty and the add button has a new
    // name to offer.
    QCOMPARE(lookup->cxGDBTV_Q->rowCount(), 0);
    bool saved = false;
    // The add button opens the unit editor modally with the searched text already in its name box;
    // the step just saves it.
    onNextModal<TFrm_AA_BaseEdit1>(
        [](TFrm_AA_BaseEdit1 *d) {
            QVERIFY(QTest::qWaitFor([d] { return !d->isBusy(); }, 10000));
            QCOMPARE(d->Edit1->text(), QStringLiteral("桶"));
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        },
        &saved);
    QTest::mouseClick(lookup->SpBtAdd, Qt::LeftButton);
    QVERIFY(saved);
    const int id = m_server->scalar(1, QStringLiteral("SELECT unitid FROM aa_unit WHERE name='桶'")).toInt();
    QVERIFY(id > 0);
    QCOMPARE(editor.Box_FUnit1->text(), QStringLiteral("桶"));
    // The id must be that of the new record: text without the matching id would save no unit or a
    // wrong one.
    QCOMPARE(EditTag(editor.Box_FUnit1), id);
    QVERIFY(!editor.Box_FUnit1->isPopupVisible());
    QCOMPARE(editor.Box_Unit->text(), QStringLiteral("个"));  // the other unit boxes keep theirs
    QVERIFY(editor.Box_FUnit2->text().isEmpty());
    editor.reject();
}

void TestGoodsEdit::newUnknownOutcome_data()
{
    // The fault cases come from a shared helper, which supplies the columns fault and committed
    // that the test fetches.
    EditorSaveFaultRows();
}

void TestGoodsEdit::newUnknownOutcome()
{
    QFETCH(QString, fault);
    QFETCH(bool, committed);
    ListHost list;
    // Declared after list, so the editor is destroyed first and does not outlive the grid and
    // table it points to. The pointer lives here because the helper fills it and the scenario goes
    // on using the editor.
    std::unique_ptr<TFrm_AA_GoodsEdit1> editor;
    RunNewUnknownOutcome(m_server, OpenEditorUnderTest(editor, list.grid, &list.rows, -1, [](auto *e) { return idle(e); }),
                         EditorCaseOf(QStringLiteral("product")), fault, committed);
}

void TestGoodsEdit::duplicateCodeRefused()
{
    ListHost list;
    std::unique_ptr<TFrm_AA_GoodsEdit1> editor;
    RunDuplicateCodeRefused(m_server, OpenEditorUnderTest(editor, list.grid, &list.rows, 1, [](auto *e) { return idle(e); }),
                            EditorCaseOf(QStringLiteral("product")));
}

void TestGoodsEdit::saveRightsRefused()
{
    ListHost list;
    std::unique_ptr<TFrm_AA_GoodsEdit1> editor;
    // This scenario gets a function instead of an open editor, so it decides itself when the
    // editor opens.
    RunSaveRightsRefused(m_server, [&] {
        return OpenEditorUnderTest(editor, list.grid, &list.rows, -1, [](auto *e) { return idle(e); });
    });
}

QTEST_MAIN(TestGoodsEdit)
#include "tst_goodsedit.moc"

void TestGoodsEdit::existingUnknownKeepsTabs()
{
    // A product saved with a new warehouse row, the reply lost after the commit: the next save
    // reads the product back, finds it changed, shows the tabs as the server holds them and sends
    // nothing; the warehouse row is on the server once.
    QVERIFY(m_server->exec(1, QStringLiteral("DELETE FROM aa_partstore WHERE goodsid=3")));
    const QString stores = QStringLiteral("SELECT COUNT(*) FROM aa_partstore WHERE goodsid=3");
    ListHost list;
    list.grid->setCurrentCell(list.grid->viewRow(list.rowOf(3)));
    TFrm_AA_GoodsEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 1;
    editor.show();
    QVERIFY(idle(&editor));
    // The rows of product 3 were deleted above, so the one warehouse row seen later can only come
    // from this test.
    QCOMPARE(editor.FDM_Detail3.rowCount(), 0);
    editor.Edit4->setText(QStringLiteral("X-1"));
    QTest::mouseClick(editor.BtnAdd3, Qt::LeftButton);
    QVERIFY(pickInCell(editor.cxGDBTV_D3, 0, editor.Frm_AA_OneQuery1, 0));
    // The server carries out the save and then drops the connection without a reply. The fault is
    // limited to one request, so the later save gets its answer.
    TestServer::Fault f = TestServer::Fault::drop().committed();
    f.times = 1;
    m_server->setFault(QStringLiteral("AA_EditMulit/"), f);
    MsgBoxCatcher boxes;
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QCOMPARE(boxes.last(),
             QStringLiteral("保存失败！\r\n服务器没有应答，产品资料可能已经保存，请先在列表中查看，再决定是否重新保存！"));
    QVERIFY(idle(&editor));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.Edit4->text(), QStringLiteral("X-1"));
    QCOMPARE(editor.FDM_Detail3.rowCount(), 1);
    // The row is stored by now, although the editor has been told of no success. Sending it once
    // more would store it twice.
    QCOMPARE(m_server->scalar(1, stores).toInt(), 1);

    // Cleared before the second click, so the count of 0 further down proves that this click sent
    // no save.
    m_server->clearRequests();
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(2, 15000));
    QCOMPARE(boxes.last(), QStringLiteral("上次保存的结果未知，已重新读取该单据：服务器上的单据已经改变，窗口中保留了您输入的内容，请核对后再保存！"));
    QVERIFY(idle(&editor));
    QVERIFY(editor.isVisible());
    QCOMPARE(m_server->requests(QStringLiteral("AA_EditMulit/")).size(), 0);
    QCOMPARE(editor.Edit4->text(), QStringLiteral("X-1"));
    QCOMPARE(editor.FDM_Detail3.rowCount(), 1);
    // The row in the tab is now the one read from the server, with a key of its own and no longer
    // a pending insert. That is why the third click has nothing to insert.
    QVERIFY(!editor.FDM_Detail3.hasPendingChanges());
    QVERIFY(editor.FDM_Detail3.toInt(0, editor.FDM_Detail3.fieldIndex(u"partstoreid")) > 0);

    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !editor.isVisible(); }, 15000));
    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_EditMulit/")));
    QCOMPARE(b.value("insertcnt2").toInt(), 0);
    QCOMPARE(m_server->scalar(1, stores).toInt(), 1);
    // The typed model survived the reload and is saved in the end, so the operator's input was not
    // lost on the way.
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT goodsmodal FROM aa_goods WHERE goodsid=3")).toString(),
             QStringLiteral("X-1"));
}
