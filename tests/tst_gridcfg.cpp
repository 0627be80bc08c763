// Column configuration of the grids: loading, building columns, field captions and the
// configuration dialog, against the protocol test server.
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/gridcfg.h"
#include "testserverfixture.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
const QString kStaffGrid = QStringLiteral("员工目录主项");
const QString kCompanyGrid = QStringLiteral("客户目录主项");

QStringList Fields(const GridView &view)
{
    QStringList out;
    for (const GridColumn &c : view.columns())
        out << c.fieldName;
    return out;
}
}  // namespace

class TestGridCfg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void storedConfiguration();
    void defaultsWithoutOwnRows();
    void allRowsOrder_data();
    void allRowsOrder();
    void serverDownGivesDefaults();
    void firstColumnTotalLabel();
    void plainFieldNames_data();
    void plainFieldNames();
    void captionPointSize_data();
    void captionPointSize();
    void captionsOfEditForm();
    void twoWindowsLoadAtOnce();

private:
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_dir;
    int m_account = 1;
};

void TestGridCfg::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    QVERIFY(m_dir.isValid());
    const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
    Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
    RegisterLocalPool(Session().PoolGridCfg, mdb);
}

void TestGridCfg::init()
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.AccountId = m_account;
    s.OperatorId = 2;
    m_server->server().clearFaults();
}

void TestGridCfg::cleanupTestCase()
{
    waitForWorkers(10000);
    m_server.reset();
}

void TestGridCfg::storedConfiguration()
{
    HttpClient client;
    MemTable rows;
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, true), QStringLiteral("自定义配置"));
    QCOMPARE(rows.rowCount(), 6);  // shown rows only

    GridView view;
    GridBuildOptions options;
    options.keyFields = QStringLiteral("staffid");
    options.summaries = true;
    const QString fields = BuildGridColumns(&view, rows, options);
    QVERIFY(!rows.isOpen());
    // The stored order; the hidden rows and the row whose field is no plain name are left out.
    QCOMPARE(Fields(view), (QStringList{"name", "tablecode", "by_department", "idlemin", "loginflag_p"}));
    QCOMPARE(fields, QStringLiteral("staffid,name,tablecode,by_department,departmentid,idlemin,loginflag_p"));
    QCOMPARE(view.column(0).caption, QStringLiteral("员工姓名"));
    QCOMPARE(view.column(0).width, 140);
    QCOMPARE(view.column(1).width, 70);
    QVERIFY(view.column(0).readOnly);
    QVERIFY(!view.column(2).readOnly);
    QCOMPARE(view.column(2).editor, GridEditorKind::Text);  // a combo box column of a list is plain text
    QCOMPARE(view.column(3).editor, GridEditorKind::Currency);
    QCOMPARE(view.column(3).decimals, 2);
    QCOMPARE(view.column(3).footer.kind, SummaryKind::Sum);
    QCOMPARE(view.column(4).editor, GridEditorKind::CheckBox);
    QCOMPARE(view.column(0).footer.kind, SummaryKind::Count);
    QCOMPARE(view.column(0).footer.format, QStringLiteral("合计"));
    QVERIFY(!view.column(1).footer.isSet());
}

void TestGridCfg::defaultsWithoutOwnRows()
{
    Session().OperatorId = 1;  // the administrator has no stored layout
    HttpClient client;
    MemTable rows;
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, true), QStringLiteral("默认配置"));
    GridView view;
    GridBuildOptions options;
    options.keyFields = QStringLiteral("staffid");
    const QString fields = BuildGridColumns(&view, rows, options);
    QCOMPARE(view.columnCount(), 12);
    QCOMPARE(view.column(0).fieldName, QStringLiteral("tablecode"));
    QCOMPARE(view.column(7).editor, GridEditorKind::Date);
    QVERIFY(!view.hasColumnForField(QStringLiteral("idcard")));
    QVERIFY(fields.startsWith(QStringLiteral("staffid,tablecode,name,namecode,by_department,departmentid,sex,")));
    QVERIFY(!view.column(0).footer.isSet());  // no summaries asked for

    // An unknown grid has no defaults: no columns, only the key fields.
    MemTable none;
    QCOMPARE(LoadGridConfig(none, client, QStringLiteral("无此表格"), true), QStringLiteral("默认配置"));
    QCOMPARE(BuildGridColumns(&view, none, options), QStringLiteral("staffid"));
    QCOMPARE(view.columnCount(), 0);
}

void TestGridCfg::allRowsOrder_data()
{
    QTest::addColumn<int>("operatorId");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("firstShown");
    QTest::addColumn<int>("count");
    // Own rows: shown first; defaults: hidden first (the local table's order).
    QTest::newRow("own") << 2 << QStringLiteral("自定义配置") << QStringLiteral("name") << true << 8;
    QTest::newRow("defaults") << 1 << QStringLiteral("默认配置") << QStringLiteral("idcard") << false << 14;
}

void TestGridCfg::allRowsOrder()
{
    QFETCH(int, operatorId);
    QFETCH(QString, kind);
    QFETCH(QString, first);
    QFETCH(bool, firstShown);
    QFETCH(int, count);
    Session().OperatorId = operatorId;
    HttpClient client;
    MemTable rows;
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, false), kind);
    QCOMPARE(rows.rowCount(), count);
    QCOMPARE(rows.text(0, rows.fieldIndex(u"s_truecolname")), first);
    QCOMPARE(rows.toBool(0, rows.fieldIndex(u"m_showflag")), firstShown);
}

void TestGridCfg::serverDownGivesDefaults()
{
    Session().ServerBaseUrl = QStringLiteral("http://127.0.0.1:1/");
    HttpClient client;
    MemTable rows;
    QCOMPARE(LoadGridConfig(rows, client, kStaffGrid, true), QStringLiteral("默认配置"));
    QCOMPARE(rows.rowCount(), 12);
}

void TestGridCfg::firstColumnTotalLabel()
{
    // The first row carrying a summary of its own shows it, not "合计".
    MemTable rows;
    rows.addField(QStringLiteral("s_truecolname"), FieldKind::WideText);
    rows.addField(QStringLiteral("m_colcaption"), FieldKind::WideText);
    rows.addField(QStringLiteral("d_colproperties"), FieldKind::Int32);
    rows.addField(QStringLiteral("d_footer"), FieldKind::Boolean);
    rows.addField(QStringLiteral("d_totalfooterkind"), FieldKind::Int32);
    rows.addField(QStringLiteral("m_colwidth"), FieldKind::Int32);
    QVERIFY(rows.open());
    rows.append();
    rows.setFieldValue(u"s_truecolname", QStringLiteral("qty"));
    rows.setFieldValue(u"d_colproperties", 4);
    rows.setFieldValue(u"d_footer", true);
    rows.setFieldValue(u"d_totalfooterkind", 5);
    QVERIFY(rows.post());
    GridView view;
    GridBuildOptions options;
    options.summaries = true;
    QCOMPARE(BuildGridColumns(&view, rows, options), QStringLiteral("qty"));
    QCOMPARE(view.column(0).footer.kind, SummaryKind::Sum);
    QVERIFY(view.column(0).footer.format != QStringLiteral("合计"));
    QCOMPARE(view.column(0).width, 100);  // a null width keeps the grid's default
}

void TestGridCfg::plainFieldNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("simple") << "tablecode" << true;
    QTest::newRow("underscore") << "by_department" << true;
    QTest::newRow("digits") << "c_price1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading digit") << "1name" << false;
    QTest::newRow("statement") << "name;delete from aa_staff" << false;
    QTest::newRow("expression") << "(select 1)" << false;
    QTest::newRow("qualified") << "a.name" << false;
}

void TestGridCfg::plainFieldNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainFieldName(name), plain);
}

void TestGridCfg::captionPointSize_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("points");
    QTest::newRow("1") << 1 << 9;
    QTest::newRow("5") << 5 << 9;
    QTest::newRow("6") << 6 << 7;
    QTest::newRow("7") << 7 << 6;
    QTest::newRow("12") << 12 << 6;
}

void TestGridCfg::captionPointSize()
{
    QFETCH(int, length);
    QFETCH(int, points);
    QCOMPARE(CaptionPointSize(length), points);
}

void TestGridCfg::captionsOfEditForm()
{
    QWidget form;
    auto *panel = new QWidget(&form);
    auto *nested = new QWidget(panel);
    auto *name = new QLabel(QStringLiteral("姓名："), panel);
    auto *dept = new QLabel(QStringLiteral("部门："), nested);
    auto *phone = new QLabel(QStringLiteral("电话："), panel);          // hidden in the operator's layout
    auto *noColon = new QLabel(QStringLiteral("工号"), panel);          // never matches
    auto *fixed = new QLabel(QStringLiteral("姓名："), panel);
    fixed->setObjectName(QStringLiteral("LB_Fixed1"));
    auto *log = new QLabel(QStringLiteral("修改记录"), panel);
    log->setObjectName(QStringLiteral("LB_UpdateLog"));
    auto *hidden = new QLabel(QStringLiteral("姓名："), panel);
    hidden->hide();
    bool done = false;
    LoadFormCaptions(&form, kStaffGrid, {panel}, [&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(name->text(), QStringLiteral("员工姓名："));
    QCOMPARE(name->font().pointSize(), 9);
    QCOMPARE(dept->text(), QStringLiteral("所属部门："));
    QCOMPARE(phone->text(), QString());
    QCOMPARE(noColon->text(), QString());
    QCOMPARE(fixed->text(), QStringLiteral("姓名："));
    QCOMPARE(log->text(), QStringLiteral("修改记录"));
    QCOMPARE(hidden->text(), QStringLiteral("姓名："));

    // With the defaults every label with a default row keeps a caption, hidden columns too.
    Session().OperatorId = 1;
    MemTable captions;
    HttpClient client;
    LoadFieldCaptions(captions, client, kStaffGrid);
    QCOMPARE(FindConfiguredCaption(captions, QStringLiteral("身份证号：")), QStringLiteral("身份证号："));
    QCOMPARE(FindConfiguredCaption(captions, QStringLiteral("电脑端登录：")), QStringLiteral("电脑端登录："));
    auto *longLabel = new QLabel(QStringLiteral("电脑端登录："), panel);
    auto *sixLabel = new QLabel(QStringLiteral("身份证号："), panel);
    ApplyFieldCaptions(&form, captions);
    QCOMPARE(longLabel->font().pointSize(), 7);  // 6 characters with the colon
    QCOMPARE(sixLabel->font().pointSize(), 9);
}

void TestGridCfg::twoWindowsLoadAtOnce()
{
    QWidget formA, formB;
    auto *viewA = new GridView(&formA);
    auto *viewB = new GridView(&formB);
    QString fieldsA, fieldsB, kindA, kindB;
    int finished = 0;
    GridBuildOptions staff;
    staff.keyFields = QStringLiteral("staffid");
    GridBuildOptions company;
    company.keyFields = QStringLiteral("companyid");
    // Slow replies make both loads be in flight together.
    m_server->server().setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::delay(150));
    LoadGridColumns(&formA, viewA, kStaffGrid, staff, [&](const QString &f, const QString &k) {
        fieldsA = f;
        kindA = k;
        ++finished;
    });
    LoadGridColumns(&formB, viewB, kCompanyGrid, company, [&](const QString &f, const QString &k) {
        fieldsB = f;
        kindB = k;
        ++finished;
    });
    QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 15000);
    m_server->server().clearFaults();
    QCOMPARE(kindA, QStringLiteral("自定义配置"));
    QCOMPARE(kindB, QStringLiteral("自定义配置"));
    QCOMPARE(Fields(*viewA), (QStringList{"name", "tablecode", "by_department", "idlemin", "loginflag_p"}));
    QCOMPARE(Fields(*viewB), (QStringList{"tablecode", "name"}));
    QCOMPARE(viewB->column(1).caption, QStringLiteral("客户全称"));
    QCOMPARE(fieldsB, QStringLiteral("companyid,tablecode,name"));
    QVERIFY(fieldsA.startsWith(QStringLiteral("staffid,name,")));
    QVERIFY(waitForWorkers(10000));
}

QTEST_MAIN(TestGridCfg)
#include "tst_gridcfg.moc"
