// The company editor: its requests, and the editor against the protocol test server.
#include "dialogdriver.h"
#include "editorscenarios.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "basedata/AA_CompanyEdit1.h"
#include "basedata/basedatawiring.h"
#include "basedata/companyrequests.h"
#include "core/categorytree.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/numberedit.h"
#include "platform/popupbox.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// A fixed instant for the request builders, so the stamps in the expected SQL text can be written
// out as constants: '2024-03-19' for startdate and '2024-03-19 12:36:00' for updatetime.
const QDateTime kNow(QDate(2024, 3, 19), QTime(12, 36, 0));

// A body that is not a JSON object gives an empty object; its values read as empty strings, so a
// comparison with expected text fails instead of crashing.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// A stored company as the editor reads it back (the fields the update compares).
void storedCompany(MemTable &t)
{
    // Only name, namecode, tablecode and phone get a value below. The other text fields stay
    // unset, and the "unchanged" row of updateRequest expects them to compare equal to the
    // untouched members of CompanyInput.
    for (const char *f : {"name", "namecode", "tablecode", "phone", "linkman", "wxcode", "zip", "adr", "url", "e_mail",
                          "qq", "carea_name", "fax", "taxno", "bankno", "bank", "remark"})
        t.addField(QLatin1String(f), FieldKind::WideText);
    t.addField(QStringLiteral("companytypeid"), FieldKind::Int32);
    t.addField(QStringLiteral("disc"), FieldKind::Float);
    t.addField(QStringLiteral("c_useprice"), FieldKind::Int32);
    t.addField(QStringLiteral("p_useprice"), FieldKind::Int32);
    for (const char *f : {"useflag", "c_flag", "p_flag"})
        t.addField(QLatin1String(f), FieldKind::Boolean);
    // A failing QVERIFY records the failure and returns from this helper only; the calling test
    // carries on with the half-built table.
    QVERIFY(t.open());
    t.append();
    t.setFieldValue(u"name", QStringLiteral("北京华联商贸"));
    t.setFieldValue(u"namecode", QStringLiteral("BJHLSM"));
    t.setFieldValue(u"tablecode", QStringLiteral("KH0001"));
    t.setFieldValue(u"phone", QStringLiteral("010-88886666"));
    // These values have to agree with storedInput(). Any difference between the two would show up
    // as an extra assignment in every expected update text.
    t.setFieldValue(u"companytypeid", 2);
    t.setFieldValue(u"disc", 1.0);
    t.setFieldValue(u"c_useprice", 0);
    t.setFieldValue(u"p_useprice", 1);
    t.setFieldValue(u"useflag", false);
    t.setFieldValue(u"c_flag", true);
    t.setFieldValue(u"p_flag", false);
    QVERIFY(t.post());
}

// The boxes of an editor that has changed nothing since storedCompany() was loaded. Members not
// set here rely on the defaults of CompanyInput: discount 1, c_useprice 0, p_useprice 1, not
// stopped, customer.
CompanyInput storedInput()
{
    CompanyInput in;
    in.name = QStringLiteral("北京华联商贸");
    in.namecode = QStringLiteral("BJHLSM");
    in.tablecode = QStringLiteral("KH0001");
    in.phone = QStringLiteral("010-88886666");
    in.companytypeid = 2;
    // Must be set explicitly: a fresh CompanyInput has both flags on, as the trailing 1,1 in the
    // insertRequest rows shows, while the stored company is a customer only.
    in.p_flag = false;
    return in;
}

// A list the editor saves into: the rows of v_aa_companylist.
struct ListHost {
    QWidget window;
    MemTable rows;
    // Owned by the window as its child, so it is not deleted here.
    GridView *grid = new GridView(&window);
    ListHost()
    {
        HttpClient client;
        // Sorted by companyid, so view row 0 is company 1 and row 1 is company 2, and a newly
        // added company is expected behind the loaded rows. The tests take the row count straight
        // after construction, so the page has to be loaded when this call returns.
        LoadPage(rows, client, 0, QStringLiteral("v_aa_companylist a"), QStringLiteral("*"),
                 QStringLiteral("companyid asc"), 1, QStringLiteral("1=1"));
        // The grid shows four columns, but the table holds every field of the view;
        // existingUnknownOutcome reads linkman from it, for example.
        for (const char *f : {"companyid", "tablecode", "name", "phone"}) {
            GridColumn c;
            c.fieldName = QLatin1String(f);
            grid->addColumn(c);
        }
        grid->setDataTable(&rows);
        (new QVBoxLayout(&window))->addWidget(grid);
        window.show();
    }
    // Members are destroyed in reverse order, so rows goes before window, and the grid lives until
    // the window deletes its children. Detaching the table first keeps the grid from pointing at a
    // destroyed table.
    ~ListHost() { grid->setDataTable(nullptr); }
    // Reads the table behind the grid by field name, so a result does not depend on which columns
    // are displayed or on their order.
    QString text(int row, const char *field) const { return rows.text(row, rows.fieldIndex(QString::fromLatin1(field))); }
};

// The editor loads and saves in workers, so a test has to wait for both conditions before it reads
// or fills boxes. Gives false after 15 seconds, which callers turn into a failure with QVERIFY.
bool idle(TRecordEditor *e)
{
    return QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers(); }, 15000);
}

// Compared in full, line break included, by serverNumberedUnknown and existingUnknownOutcome.
const QString kUnknownText = QStringLiteral(
    "保存失败！\r\n服务器没有应答，客户资料可能已经保存，请先在列表中查看，再决定是否重新保存！");

}  // namespace

class TestCompanyEdit : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Holds the layout database copied in initTestCase. As a member it lasts for all tests and is
    // removed with the test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        // The shipped default layouts give the editor's captions.
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        // The pool is registered on a copy in the temporary directory, so the file in the source
        // tree is not the one the tests open. QFile::copy fails if the target exists, which a
        // fresh directory rules out.
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        RegisterBaseDataWindows();
    }
    // Qt Test calls init() and cleanup() around every data row, so request counts and
    // lastRequest() refer to the current row. Companies stored by earlier tests are a separate
    // matter: tests compare row counts with a value taken at their start, or set the fields they
    // depend on.
    void init() { m_server->clearRequests(); }
    // Workers can outlive the editor that started them. Waiting here keeps one test's late work
    // from running into the next.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    // Qt Test runs the slots in declaration order. addFromList is the first one to insert a
    // company, and the code KH0003 it expects belongs to that point in the sequence, so new
    // inserting tests go after it.
    void insertRequest_data();
    void insertRequest();
    void updateRequest_data();
    void updateRequest();
    void checks_data();
    void checks();
    void addFromList();
    void editInList();
    void saveAsNewKeepsEditing();
    void categoryPick();
    void quickAddFromLookup();
    void nameAndMnemonic_data();
    void nameAndMnemonic();
    void newUnknownOutcome_data();
    void newUnknownOutcome();
    void serverNumberedUnknown();
    void duplicateCodeRefused();
    void saveRightsRefused();
    void existingUnknownOutcome_data();
    void existingUnknownOutcome();
};

void TestCompanyEdit::insertRequest_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("category");
    QTest::addColumn<double>("disc");
    QTest::addColumn<QString>("fldname");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("billflag");
    // Empty phone, mnemonic and category 0 are left out of both lists. With no typed code, fldname
    // still ends in tablecode, but fldcontent has no value for it: eleven names against ten
    // values. This goes together with billflag 1, where the server supplies the number.
    QTest::newRow("empty code, quote in the name")
        << QString() << QString() << 0 << 1.0
        << QStringLiteral("name,disc,c_useprice,p_useprice,useflag,c_flag,p_flag,startdate,updatetime,updateop,tablecode")
        << QStringLiteral("'O''Brien 商贸',1,0,1,0,1,1,'2024-03-19','2024-03-19 12:36:00','管''理员'")
        << QStringLiteral("tablecode=''") << 1;
    // With a typed code, names and values pair up, thirteen each, and billflag is 0. The quote in
    // KH'9 is doubled both in the value and in the duplicate condition.
    QTest::newRow("code with a quote, phone, category, discount")
        << QStringLiteral("KH'9") << QStringLiteral("010-1") << 3 << 0.95
        << QStringLiteral("name,phone,companytypeid,disc,c_useprice,p_useprice,useflag,c_flag,p_flag,startdate,"
                          "updatetime,updateop,tablecode")
        << QStringLiteral("'O''Brien 商贸','010-1',3,0.95,0,1,0,1,1,'2024-03-19','2024-03-19 12:36:00','管''理员',"
                          "'KH''9'")
        << QStringLiteral("tablecode='KH''9'") << 0;
}

void TestCompanyEdit::insertRequest()
{
    QFETCH(QString, code);
    QFETCH(QString, phone);
    QFETCH(int, category);
    QFETCH(double, disc);
    CompanyInput in;
    in.name = QStringLiteral("O'Brien 商贸");
    in.tablecode = code;
    in.phone = phone;
    in.companytypeid = category;
    in.disc = disc;
    // The operator name has a quote as well, so updateop is checked for the same doubling as the
    // company name.
    const CompanyInsert r = BuildCompanyInsert(in, kNow, QStringLiteral("管'理员"));
    QTEST(r.fldname, "fldname");
    QTEST(r.fldcontent, "fldcontent");
    QTEST(r.condition, "condition");
    QTEST(r.billflag, "billflag");
}

void TestCompanyEdit::updateRequest_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("checkfld");
    // Every expected text ends in this stamp, so an update without changed fields still has
    // something to set.
    const QString tail = QStringLiteral("updatetime='2024-03-19 12:36:00',updateop='管理员'");
    // With an unchanged code, checkfld is companyid<0, a condition that no company with a positive
    // id meets, so the duplicate check finds nothing.
    QTest::newRow("unchanged") << QString() << tail << QStringLiteral("companyid<0");
    QTest::newRow("phone") << QStringLiteral("phone") << QStringLiteral("phone='021-1',") + tail
                           << QStringLiteral("companyid<0");
    // A changed code appears twice: as the assignment and, with its quote doubled, as the
    // condition that looks for another company using it.
    QTest::newRow("code with a quote") << QStringLiteral("tablecode") << QStringLiteral("tablecode='O''B',") + tail
                                       << QStringLiteral("tablecode='O''B'");
    // Going from category 2 to 0 writes NULL, not 0; 0 is the editor's value for no category.
    QTest::newRow("category to none") << QStringLiteral("companytypeid") << QStringLiteral("companytypeid=NULL,") + tail
                                      << QStringLiteral("companyid<0");
    QTest::newRow("discount") << QStringLiteral("disc") << QStringLiteral("disc=0.95,") + tail
                              << QStringLiteral("companyid<0");
    QTest::newRow("stopped, supplier") << QStringLiteral("flags") << QStringLiteral("useflag=1,p_flag=1,") + tail
                                       << QStringLiteral("companyid<0");
}

void TestCompanyEdit::updateRequest()
{
    QFETCH(QString, field);
    MemTable loaded;
    storedCompany(loaded);
    CompanyInput in = storedInput();
    // Changes just the member the row names. An empty name matches no branch and leaves the input
    // equal to the stored company; "flags" is no field but switches useflag and p_flag together.
    if (field == QStringLiteral("phone"))
        in.phone = QStringLiteral("021-1");
    else if (field == QStringLiteral("tablecode"))
        in.tablecode = QStringLiteral("O'B");
    else if (field == QStringLiteral("companytypeid"))
        in.companytypeid = 0;
    else if (field == QStringLiteral("disc"))
        in.disc = 0.95;
    else if (field == QStringLiteral("flags"))
        in.useflag = in.p_flag = true;
    // The id 5 comes from this argument alone: the loaded table has no companyid field. It has to
    // reach both checkid and condition.
    const CompanyUpdate u = BuildCompanyUpdate(in, loaded, 5, kNow, QStringLiteral("管理员"));
    QTEST(u.fldcontent, "fldcontent");
    QTEST(u.checkfld, "checkfld");
    QCOMPARE(u.checkid, QStringLiteral("companyid=5"));
    QCOMPARE(u.condition, QStringLiteral("companyid=5"));
}

void TestCompanyEdit::checks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    // 0 is a new company saved with BitBtn1, 1 a new one saved with BitBtn2, and 2 an existing one
    // saved with BitBtn2; the second half of checks() maps the values this way.
    QTest::addColumn<int>("saveAction");
    QTest::addColumn<bool>("customer");
    QTest::addColumn<bool>("supplier");
    QTest::addColumn<QString>("nameCaption");
    QTest::addColumn<QString>("message");
    const QString name = QStringLiteral("客户名称：");
    // A name made of blanks counts as empty. The message is built from the caption without its
    // colon: 客户名称： becomes 客户名称不能为空.
    QTest::newRow("blank name") << QStringLiteral("   ") << QString() << 0 << true << true << name
                                << QStringLiteral("客户名称不能为空，请重新输入！");
    QTest::newRow("configured caption") << QString() << QString() << 1 << true << true << QStringLiteral("单位名称：")
                                        << QStringLiteral("单位名称不能为空，请重新输入！");
    // An empty code is an error only for an existing company, and a single blank counts as empty.
    // The next row shows that a new company may leave it out, since the server can number it.
    QTest::newRow("existing, code emptied") << QStringLiteral("甲") << QStringLiteral(" ") << 2 << true << true << name
                                            << QStringLiteral("客户编号不能为空，请重新输入！");
    QTest::newRow("new, empty code") << QStringLiteral("甲") << QString() << 1 << true << false << name << QString();
    // One of the two flags is enough: the row above passes as customer only, while this one has
    // neither.
    QTest::newRow("no flag") << QStringLiteral("甲") << QStringLiteral("K1") << 2 << false << false << name
                             << QStringLiteral("客户标志和厂商标志必选其一！");
}

void TestCompanyEdit::checks()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(int, saveAction);
    QFETCH(bool, customer);
    QFETCH(bool, supplier);
    QFETCH(QString, nameCaption);
    CompanyInput in;
    in.name = name;
    in.tablecode = code;
    in.c_flag = customer;
    in.p_flag = supplier;
    // The check is first called on its own; the rest of the test repeats the row through the
    // editor's boxes and buttons.
    QTEST(CheckCompany(in, saveAction, nameCaption, QStringLiteral("客户编号：")).message, "message");

    // The editor sends nothing when a check fails.
    QFETCH(QString, message);
    // A row that passes would really be saved by the editor below and add a company, so it ends
    // here.
    if (message.isEmpty())
        return;
    ListHost list;
    list.grid->setCurrentCell(list.grid->viewRow(0));
    TFrm_AA_CompanyEdit1 editor;
    editor.ListView = list.grid;
    // EditMode 1 opens the current row of the list, 0 starts an empty record.
    editor.EditMode = saveAction == 2 ? 1 : 0;
    editor.show();
    QVERIFY(idle(&editor));
    // Caption and boxes are set only once the editor is idle, because its loading fills them from
    // the configured layout and, in edit mode, from the stored company.
    editor.Label1->setText(nameCaption);
    editor.Edit1->setText(name);
    editor.Edit3->setText(code);
    editor.CB_KH->setChecked(customer);
    editor.CB_CS->setChecked(supplier);
    // Drops the requests made while loading, so whatever is logged from here on comes from the
    // click.
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    QTest::mouseClick(saveAction == 0 ? editor.BitBtn1 : editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), message);
    QVERIFY(m_server->requests(QStringLiteral("AA_Insert1/")).isEmpty());
    QVERIFY(m_server->requests(QStringLiteral("AA_Update1/")).isEmpty());
    QVERIFY(editor.isVisible());
}

void TestCompanyEdit::addFromList()
{
    ListHost list;
    const int before = list.rows.rowCount();
    TFrm_AA_CompanyEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 0;
    editor.show();
    QVERIFY(idle(&editor));
    QCOMPARE(editor.windowTitle(), QStringLiteral("客户资料"));
    QCOMPARE(editor.Label1->text(), QStringLiteral("客户名称："));
    QCOMPARE(editor.Label3->text(), QStringLiteral("客户编号："));
    QCOMPARE(editor.Box_C_Useprice->count(), 9);
    QCOMPARE(editor.Box_P_Useprice->count(), 10);
    // The supplier price shown as 单价2 goes with the value 1 sent for p_useprice in the insert
    // below.
    QCOMPARE(editor.Box_P_Useprice->currentText(), QStringLiteral("单价2"));
    QVERIFY(editor.Edit1->hasFocus());
    typeText(editor.Edit1, QStringLiteral("O'Brien 商贸"));
    QTest::keyClick(editor.Edit1, Qt::Key_Return);  // to the mnemonic box: derived from the name
    QVERIFY(editor.Edit2->hasFocus());
    // Each Chinese character gives its initial, 商贸 becoming SM, while other characters are taken
    // over as they are, quote and blank included.
    QCOMPARE(editor.Edit2->text(), QStringLiteral("O'Brien SM"));
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    // The editor closes itself after a successful save, so its disappearance is the signal that
    // the request and the update of the list are done.
    QVERIFY(QTest::qWaitFor([&] { return !editor.isVisible(); }, 10000));

    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_Insert1/")));
    QCOMPARE(b.value("tbname").toString(), QStringLiteral("aa_company"));
    QVERIFY(b.value("fldname").toString().endsWith(QStringLiteral("updateop,tablecode")));
    // Only the start is compared, because the stamps behind it come from the current time. The six
    // numbers are discount, customer price, supplier price, stopped, customer and supplier.
    QVERIFY(b.value("fldcontent").toString().startsWith(QStringLiteral("'O''Brien 商贸','O''Brien SM',1,0,1,0,1,1,")));
    QCOMPARE(b.value("condition").toString(), QStringLiteral("tablecode=''"));
    // The caption without its colon, which names the field when the code is already taken:
    // saveAsNewKeepsEditing gets 客户编号已存在.
    QCOMPARE(b.value("repeat").toString(), QStringLiteral("客户编号"));
    QCOMPARE(b.value("tbid").toString(), QStringLiteral("companyid"));
    // The value must be a JSON number: a string holding "1" would fail here.
    QVERIFY(b.value("billflag").isDouble());
    QCOMPARE(b.value("billflag").toInt(), 1);
    QCOMPARE(b.value("billid").toInt(), 2);
    QCOMPARE(b.value("referbillid").toInt(), 0);

    // The server numbered it; the list got the reloaded record.
    QCOMPARE(list.rows.rowCount(), before + 1);
    // The new company is behind the rows loaded before, so its index is the old row count.
    QCOMPARE(list.text(before, "name"), QStringLiteral("O'Brien 商贸"));
    QCOMPARE(list.text(before, "tablecode"), QStringLiteral("KH0003"));
    QVERIFY(list.rows.toInt(before, list.rows.fieldIndex(u"companyid")) > 3);
}

void TestCompanyEdit::editInList()
{
    ListHost list;
    list.grid->setCurrentCell(list.grid->viewRow(1));
    TFrm_AA_CompanyEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 1;
    editor.show();
    QVERIFY(idle(&editor));
    QCOMPARE(editor.CompanyId, 2);
    QCOMPARE(editor.Edit1->text(), QStringLiteral("上海东方电子"));
    QCOMPARE(editor.Box_Goodstype->text(), QStringLiteral("客户"));
    // The box shows only the category's name; its id is kept as the tag of the edit, and both have
    // to match the stored company.
    QCOMPARE(EditTag(editor.Box_Goodstype), 1);
    QVERIFY(editor.BitBtn1->isVisible());  // also for an existing company
    QVERIFY(editor.LB_UpdateLog->isVisible());

    // Unchanged: only the stamp is sent.
    m_server->clearRequests();
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !editor.isVisible(); }, 10000));
    QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_Update1/")));
    // A changed field would stand in front of updatetime, so this prefix proves that none was
    // sent.
    QVERIFY(b.value("fldcontent").toString().startsWith(QStringLiteral("updatetime='")));
    QCOMPARE(b.value("checkfld").toString(), QStringLiteral("companyid<0"));
    QCOMPARE(b.value("condition").toString(), QStringLiteral("companyid=2"));

    // One field changed: the row of the list shows it.
    TFrm_AA_CompanyEdit1 again;
    again.ListView = list.grid;
    again.EditMode = 1;
    again.show();
    QVERIFY(idle(&again));
    again.Edit4->setText(QStringLiteral("021-1"));
    QTest::mouseClick(again.BitBtn2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !again.isVisible(); }, 10000));
    b = body(m_server->lastRequest(QStringLiteral("AA_Update1/")));
    QVERIFY(b.value("fldcontent").toString().startsWith(QStringLiteral("phone='021-1',updatetime='")));
    QCOMPARE(list.text(1, "phone"), QStringLiteral("021-1"));
    // Read straight from the server's database, because the list could show the new phone without
    // it having been stored.
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT phone FROM aa_company WHERE companyid=2")).toString(),
             QStringLiteral("021-1"));
}

void TestCompanyEdit::saveAsNewKeepsEditing()
{
    ListHost list;
    const int before = list.rows.rowCount();
    list.grid->setCurrentCell(list.grid->viewRow(0));
    TFrm_AA_CompanyEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 1;
    // The preset is meant for new records. The opened company keeps its own category, and the
    // preset shows only after 保存新增 has emptied the editor.
    editor.PresetTypeId = 2;
    editor.PresetTypeName = QStringLiteral("供应商");
    editor.show();
    QVERIFY(idle(&editor));

    // 保存新增 on an existing company inserts its boxes: the unchanged code is refused.
    MsgBoxCatcher boxes;
    QTest::mouseClick(editor.BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("客户编号已存在，请重新输入！"));
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_Insert1/"))).value("condition").toString(),
             QStringLiteral("tablecode='KH0001'"));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.Edit1->text(), QStringLiteral("北京华联商贸"));

    editor.Edit3->setText(QStringLiteral("KH0100"));
    editor.Edit1->setText(QStringLiteral("北京华联二店"));
    QTest::mouseClick(editor.BitBtn1, Qt::LeftButton);
    // The editor stays open here, so closing cannot serve as the signal. Both conditions are
    // needed: the row can appear while the editor is still preparing the next record.
    QVERIFY(QTest::qWaitFor([&] { return list.rows.rowCount() == before + 1 && !editor.isBusy(); }, 10000));
    QCOMPARE(list.text(before, "tablecode"), QStringLiteral("KH0100"));
    QCOMPARE(list.text(0, "name"), QStringLiteral("北京华联商贸"));  // the opened company stays
    // A fresh new record with the preset category.
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.EditMode, 0);
    QCOMPARE(editor.CompanyId, 0);
    QVERIFY(editor.Edit1->text().isEmpty());
    QVERIFY(editor.Edit3->text().isEmpty());
    QCOMPARE(editor.Box_Goodstype->text(), QStringLiteral("供应商"));
    QCOMPARE(EditTag(editor.Box_Goodstype), 2);
    // With no company loaded any more, the next save is an insert and not an update of the company
    // opened first.
    QCOMPARE(editor.FDM_Edit1.rowCount(), 0);

    // 保存退出 now inserts a second one and closes.
    editor.Edit1->setText(QStringLiteral("新厂商"));
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !editor.isVisible(); }, 10000));
    QCOMPARE(list.rows.rowCount(), before + 2);
    QCOMPARE(list.text(before + 1, "name"), QStringLiteral("新厂商"));
    // Discount, prices and flags are all 0 or 1 and the stamps are quoted, so a bare 2 between
    // commas can only be the category.
    QVERIFY(body(m_server->lastRequest(QStringLiteral("AA_Insert1/"))).value("fldcontent").toString().contains(
        QStringLiteral(",2,")));  // companytypeid
}

void TestCompanyEdit::categoryPick()
{
    TFrm_AA_CompanyEdit1 editor;
    editor.show();
    QVERIFY(idle(&editor));
    QCOMPARE(editor.TreeView1->topLevelItemCount(), 1);
    QCOMPARE(editor.TreeView1->topLevelItem(0)->text(0), QStringLiteral("全部"));
    QCOMPARE(editor.TreeView1->topLevelItem(0)->childCount(), 2);

    // Enter moves along the chain onto the category box; Down opens its tree.
    editor.Edit4->setFocus();
    QTest::keyClick(editor.Edit4, Qt::Key_Return);
    QVERIFY(editor.Box_Goodstype->hasFocus());
    QTest::keyClick(editor.Box_Goodstype, Qt::Key_Down);
    QVERIFY(editor.Box_Goodstype->isPopupVisible());
    editor.TreeView1->setCurrentItem(editor.TreeView1->topLevelItem(0)->child(1));
    QTest::keyClick(editor.TreeView1, Qt::Key_Return);
    QVERIFY(!editor.Box_Goodstype->isPopupVisible());
    QCOMPARE(editor.Box_Goodstype->text(), QStringLiteral("供应商"));
    QCOMPARE(EditTag(editor.Box_Goodstype), 2);
    // Polled, because the focus need not have moved on by the time the key event returns.
    QVERIFY(QTest::qWaitFor([&] { return editor.Edit5->hasFocus(); }, 2000));

    // The root empties the box; so does 清空数据.
    editor.Box_Goodstype->showPopup();
    editor.TreeView1->setCurrentItem(editor.TreeView1->topLevelItem(0));
    QTest::keyClick(editor.TreeView1, Qt::Key_Return);
    QVERIFY(editor.Box_Goodstype->text().isEmpty());
    QCOMPARE(EditTag(editor.Box_Goodstype), 0);
    editor.setFocus();
    editor.Box_Goodstype->showPopup();
    editor.TreeView1->setCurrentItem(editor.TreeView1->topLevelItem(0)->child(0));
    QTest::keyClick(editor.TreeView1, Qt::Key_Return);
    QCOMPARE(EditTag(editor.Box_Goodstype), 1);
    editor.Box_Goodstype->showPopup();
    QTest::mouseClick(editor.SpBtClear, Qt::LeftButton);
    QVERIFY(!editor.Box_Goodstype->isPopupVisible());
    QCOMPARE(EditTag(editor.Box_Goodstype), 0);
    // Clearing puts the focus back on the category box, while picking a category moves on to
    // Edit5.
    QVERIFY(editor.Box_Goodstype->hasFocus());

    // The region box drops the one-column lookup over the regions.
    editor.Box_Carea->showPopup();
    // The regions are loaded in the background after the popup opens; keys sent earlier would find
    // an empty lookup.
    QVERIFY(QTest::qWaitFor([&] { return !editor.Frm_AA_OneQuery1->isLoadRunning(); }, 10000));
    QCOMPARE(editor.Frm_AA_OneQuery1->FDM_Pop.rowCount(), 2);
    QTest::keyClick(editor.Frm_AA_OneQuery1->Edit1, Qt::Key_Down);
    QTest::keyClick(editor.Frm_AA_OneQuery1->Edit1, Qt::Key_Return);
    QCOMPARE(editor.Box_Carea->text(), QStringLiteral("华东"));
    QVERIFY(!editor.Box_Carea->isPopupVisible());
}

void TestCompanyEdit::quickAddFromLookup()
{
    // A document's company box with the code-and-name lookup under it.
    QWidget window;
    auto *box = new QLineEdit(&window);
    auto *contact = new QLineEdit(&window);
    auto *panel = new QWidget(&window);
    auto *frame = new TFrm_AA_TwoQuery(panel);
    (new QVBoxLayout(panel))->addWidget(frame);
    auto *l = new QVBoxLayout(&window);
    l->addWidget(box);
    l->addWidget(contact);
    // The window's layout holds only the two boxes, so the panel is placed by hand and lies free
    // of them.
    panel->setGeometry(0, 100, 600, 260);
    window.resize(700, 400);
    window.show();
    // The condition limits the lookup to customers. The quickly added company appears in it
    // because a new record has the customer flag on by default.
    frame->ShowLookup({.dropPanel = panel, .targetEdit = box, .table = QStringLiteral("aa_company"),
        .key = QStringLiteral("companyid"), .fields = QStringLiteral("*"), .condition = QStringLiteral("c_flag=1")},
        {.contactOrKind = contact});
    QVERIFY(QTest::qWaitFor([&] { return !frame->isLoadRunning(); }, 10000));
    QVERIFY(frame->SpBtAdd->isEnabled());
    frame->Edit1->setText(QStringLiteral("速记公司"));
    QVERIFY(QTest::qWaitFor([&] { return !frame->isLoadRunning(); }, 10000));
    // Nothing matches the typed name yet, so the one row found later must be the added company.
    QCOMPARE(frame->FDM_Pop.rowCount(), 0);

    // Set when the dialog handler runs. Without it, the checks inside the handler would be skipped
    // unnoticed if no editor opened.
    bool ran = false;
    // Has to be installed before the click: the modal editor keeps mouseClick() from returning
    // until it is closed, so it must be driven from inside. A failing check in the lambda leaves
    // only the lambda.
    onNextModal<TFrm_AA_CompanyEdit1>(
        [](TFrm_AA_CompanyEdit1 *e) {
            QVERIFY(idle(e));
            // The text typed in the lookup is handed to the editor as the new company's name.
            QCOMPARE(e->Edit1->text(), QStringLiteral("速记公司"));
            QCOMPARE(e->EditMode, 0);
            e->Edit5->setText(QStringLiteral("孙经理"));
            QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        },
        &ran);
    QTest::mouseClick(frame->SpBtAdd, Qt::LeftButton);
    QVERIFY(ran);
    QCOMPARE(frame->FDM_Pop.rowCount(), 1);
    QCOMPARE(frame->FDM_Pop.text(0, frame->FDM_Pop.fieldIndex(u"name")), QStringLiteral("速记公司"));

    // Picked, the new company lands in the document's boxes.
    QTest::keyClick(frame->Edit1, Qt::Key_Return);
    QCOMPARE(box->text(), QStringLiteral("速记公司"));
    // The server assigns the id, so the expected tag is looked up by name instead of being a
    // constant.
    const int id = m_server->scalar(1, QStringLiteral("SELECT companyid FROM aa_company WHERE name='速记公司'")).toInt();
    QVERIFY(id > 0);
    QCOMPARE(EditTag(box), id);
    QCOMPARE(contact->text(), QStringLiteral("孙经理"));
}

void TestCompanyEdit::nameAndMnemonic_data()
{
    QTest::addColumn<bool>("capitals");       // the setting lower2upper
    QTest::addColumn<QString>("name");        // typed first, then Enter
    QTest::addColumn<QString>("mnemonic");    // then typed over the mnemonic ("" none)
    QTest::addColumn<QString>("newName");     // then typed over the name, Enter ("" none)
    QTest::addColumn<QString>("nameAfter");
    QTest::addColumn<QString>("mnemonicAfter");
    QTest::newRow("derived from the name") << false << "北京" << "" << "" << "北京" << "BJ";
    // The order matters: the name is capitalised first and the mnemonic derived from the result,
    // giving ABC SM and not abc SM.
    QTest::newRow("capitals: the name, then the mnemonic of it") << true << "abc 商贸" << "" << "" << "ABC 商贸" << "ABC SM";
    QTest::newRow("no capitals without the setting") << false << "abc" << "" << "" << "abc" << "abc";
    QTest::newRow("a derived mnemonic follows a changed name") << false << "北京" << "" << "上海" << "上海" << "SH";
    QTest::newRow("capitals of a changed name") << true << "北京" << "" << "x站" << "X站" << "XZ";
    QTest::newRow("a typed mnemonic stays") << false << "北京" << "BEIJING" << "上海" << "上海" << "BEIJING";
    // What counts is that the user typed it, not whether it differs: BJ equals the derived value,
    // yet it must not turn into SH when the name changes.
    QTest::newRow("typed as derived, still typed") << false << "北京" << "BJ" << "上海" << "上海" << "BJ";
}

void TestCompanyEdit::nameAndMnemonic()
{
    QFETCH(bool, capitals);
    QFETCH(QString, name);
    QFETCH(QString, mnemonic);
    QFETCH(QString, newName);
    QFETCH(QString, nameAfter);
    QFETCH(QString, mnemonicAfter);
    // A session-wide setting, put in place before the editor is built and switched off again at
    // the end for the tests that follow.
    Session().Lower2Upper = capitals;
    TFrm_AA_CompanyEdit1 editor;
    editor.EditMode = 0;
    editor.show();
    QVERIFY(idle(&editor));
    QVERIFY(editor.Edit1->hasFocus());
    // Real key strokes instead of setText(): QLineEdit emits textEdited only for user input, and
    // this test is about telling typed text from derived text.
    typeText(editor.Edit1, name);
    QTest::keyClick(editor.Edit1, Qt::Key_Return);
    QVERIFY(editor.Edit2->hasFocus());
    if (!mnemonic.isEmpty()) {
        // Selects the derived mnemonic, so the typed one replaces it and is not appended.
        QTest::keyClick(editor.Edit2, Qt::Key_A, Qt::ControlModifier);
        typeText(editor.Edit2, mnemonic);
    }
    if (!newName.isEmpty()) {
        QTest::mouseClick(editor.Edit1, Qt::LeftButton);
        QVERIFY(editor.Edit1->hasFocus());
        QTest::keyClick(editor.Edit1, Qt::Key_A, Qt::ControlModifier);
        typeText(editor.Edit1, newName);
        QTest::keyClick(editor.Edit1, Qt::Key_Return);
    }
    QCOMPARE(editor.Edit1->text(), nameAfter);
    QCOMPARE(editor.Edit2->text(), mnemonicAfter);
    Session().Lower2Upper = false;
    // Closes the editor without saving; this test leaves no company behind.
    editor.reject();
}

// Defines main(). The definitions below still belong to the test, since their slots are declared
// in the class. The moc file is included because a class with Q_OBJECT in a .cpp file needs its
// generated code in this same unit.
QTEST_MAIN(TestCompanyEdit)
#include "tst_companyedit.moc"

void TestCompanyEdit::newUnknownOutcome_data()
{
    // The shared rows supply the columns fault and committed: the kind of failure, and whether the
    // server stored the record in spite of it.
    EditorSaveFaultRows();
}

void TestCompanyEdit::newUnknownOutcome()
{
    QFETCH(QString, fault);
    QFETCH(bool, committed);
    ListHost list;
    // Declared after the list, so the editor is destroyed first and never holds a grid that is
    // already gone. The same order is kept in the tests below.
    std::unique_ptr<TFrm_AA_CompanyEdit1> editor;
    RunNewUnknownOutcome(m_server, OpenEditorUnderTest(editor, list.grid, &list.rows, -1, [](auto *e) { return idle(e); }),
                         EditorCaseOf(QStringLiteral("company")), fault, committed);
}

void TestCompanyEdit::duplicateCodeRefused()
{
    ListHost list;
    std::unique_ptr<TFrm_AA_CompanyEdit1> editor;
    RunDuplicateCodeRefused(m_server, OpenEditorUnderTest(editor, list.grid, &list.rows, 1, [](auto *e) { return idle(e); }),
                            EditorCaseOf(QStringLiteral("company")));
}

void TestCompanyEdit::saveRightsRefused()
{
    ListHost list;
    std::unique_ptr<TFrm_AA_CompanyEdit1> editor;
    // The opening is passed as a function, so it happens when the scenario calls it; in the two
    // tests above the editor is open before the scenario starts. The captured locals outlive the
    // call.
    RunSaveRightsRefused(m_server, [&] {
        return OpenEditorUnderTest(editor, list.grid, &list.rows, -1, [](auto *e) { return idle(e); });
    });
}

void TestCompanyEdit::serverNumberedUnknown()
{
    // Without a typed code the server numbers the company: it cannot be looked up, so after an
    // unknown outcome the editor refuses to send it again.
    const QString count = QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE name='编号未知商贸'");
    TFrm_AA_CompanyEdit1 editor;
    editor.show();
    QVERIFY(idle(&editor));
    typeText(editor.Edit1, QStringLiteral("编号未知商贸"));
    // The insert is stored, but its reply never arrives; the count of 1 further down confirms that
    // the company exists.
    TestServer::Fault f = TestServer::Fault::drop().committed();
    // Only the first insert is hit. A second one would be answered normally, so its absence is the
    // editor's own doing.
    f.times = 1;
    m_server->setFault(QStringLiteral("AA_Insert1/"), f);
    MsgBoxCatcher boxes;
    QTest::mouseClick(editor.BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QVERIFY(idle(&editor));
    QCOMPARE(m_server->scalar(1, count).toInt(), 1);
    // Both save buttons have to refuse, each with its own message; with the first message this
    // makes the three boxes awaited below.
    for (QPushButton *b : {editor.BitBtn1, editor.BitBtn2}) {
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(idle(&editor));
    }
    QVERIFY(boxes.waitFor(3));
    QCOMPARE(boxes.texts, QStringList({kUnknownText,
                                       QStringLiteral("上次保存的结果未知，无法确认该记录是否已经保存：请关闭窗口，在列表中查看后再决定是否重新新增！"),
                                       QStringLiteral("上次保存的结果未知，无法确认该记录是否已经保存：请关闭窗口，在列表中查看后再决定是否重新新增！")}));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.Edit1->text(), QStringLiteral("编号未知商贸"));
    // The log still holds the failed insert, so 1 means that neither later click sent anything.
    QCOMPARE(m_server->requests(QStringLiteral("AA_Insert1/")).size(), 1);
    QCOMPARE(m_server->scalar(1, count).toInt(), 1);
}

void TestCompanyEdit::existingUnknownOutcome_data()
{
    EditorSaveFaultRows();
}

void TestCompanyEdit::existingUnknownOutcome()
{
    // A change of an existing company with no usable reply: the next save reads the company back;
    // changed on the server (the change landed), the editor takes it under what was typed and
    // sends nothing; unchanged, the save goes on.
    QFETCH(QString, fault);
    QFETCH(bool, committed);
    // Earlier tests and rows leave other phone numbers behind. Set before the list and the editor
    // load, so both start from 021-0 and a stored 021-7 can only come from this row's save.
    QVERIFY(m_server->exec(1, QStringLiteral("UPDATE aa_company SET phone='021-0' WHERE companyid=2")));
    ListHost list;
    list.grid->setCurrentCell(list.grid->viewRow(1));
    TFrm_AA_CompanyEdit1 editor;
    editor.ListView = list.grid;
    editor.EditMode = 1;
    editor.show();
    QVERIFY(idle(&editor));
    QCOMPARE(editor.CompanyId, 2);
    editor.Edit4->setText(QStringLiteral("021-7"));
    // Set only after loading, because the fault needs the HTTP client of this very editor.
    m_server->setFault(QStringLiteral("AA_Update1/"), EditorSaveFault(fault, committed, *editor.NHP_Edit1));
    MsgBoxCatcher boxes;
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QCOMPARE(boxes.texts, QStringList{kUnknownText});
    QVERIFY(idle(&editor));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.Edit4->text(), QStringLiteral("021-7"));
    const QString phone = QStringLiteral("SELECT phone FROM aa_company WHERE companyid=2");
    // Polled, since the server may finish storing after the editor has given up waiting. Without a
    // commit, the old 021-0 has to remain.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->scalar(1, phone).toString(), committed ? QStringLiteral("021-7") : QStringLiteral("021-0"), 10000);
    // Back to the default waiting time, so the saves that follow are not cut short by a timeout
    // changed for the fault.
    editor.NHP_Edit1->responseTimeoutMs = HttpClient::kDefaultResponseTimeoutMs;

    // Removes the failed update from the log, so the count of 1 at the end covers only the saves
    // made from here on.
    m_server->clearRequests();
    editor.Edit5->setText(QStringLiteral("王五"));  // typed after the unknown save
    QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    if (committed) {
        QVERIFY(boxes.waitFor(2, 15000));
        QCOMPARE(boxes.last(), QStringLiteral("上次保存的结果未知，已重新读取该单据：服务器上的单据已经改变，窗口中保留了您输入的内容，请核对后再保存！"));
        QVERIFY(idle(&editor));
        QVERIFY(editor.isVisible());
        QCOMPARE(m_server->requests(QStringLiteral("AA_Update1/")).size(), 0);
        QCOMPARE(editor.Edit4->text(), QStringLiteral("021-7"));
        QCOMPARE(editor.Edit5->text(), QStringLiteral("王五"));
        // The loaded record now holds the server's phone while the box keeps 王五. The next
        // comparison therefore finds only linkman changed.
        QCOMPARE(editor.FDM_Edit1.text(0, editor.FDM_Edit1.fieldIndex(u"phone")), QStringLiteral("021-7"));
        // Looked at: saved against the server's company, only what still differs.
        QTest::mouseClick(editor.BitBtn2, Qt::LeftButton);
    }
    QVERIFY(QTest::qWaitFor([&] { return !editor.isVisible(); }, 15000));
    const QList<TestServer::Request> updates = m_server->requests(QStringLiteral("AA_Update1/"));
    // One update in both cases: the second click after a commit, or the first click without one.
    QCOMPARE(updates.size(), 1);
    // After a commit the phone already matches the server's and is left out. Without one, the
    // phone is still a change and comes first, followed by the contact typed later.
    QCOMPARE(body(updates[0]).value("fldcontent").toString().startsWith(QStringLiteral("phone='021-7',")), !committed);
    QCOMPARE(m_server->scalar(1, phone).toString(), QStringLiteral("021-7"));
    QCOMPARE(list.text(1, "phone"), QStringLiteral("021-7"));
    QCOMPARE(list.text(1, "linkman"), QStringLiteral("王五"));
}
