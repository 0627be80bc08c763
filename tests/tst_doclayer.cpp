// The documents layer: kinds as registered descriptors, the save request of a kind with several
// line tables, and the start-up registry that refuses a second registration.

#include "core/detailchangeencoder.h"
#include "core/registry.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "requestmembers.h"
#include "shell/commandtable.h"
#include "stockdocs/billkinds.h"
#include "stockdocs/billsave.h"

#include <QTest>

namespace {

// A kind as a later folder adds it: two line tables, no company, a numeric billflag.
BillKindSpec twoGridKind(int moduleKind)
{
    // No header box is set here, and of the query part just the caption. RegisterDocKind derives
    // the remaining query fields from the descriptor, which is what queryCompletedFromDescriptor
    // checks.
    BillKindSpec k;
    k.moduleKind = moduleKind;
    k.title = QStringLiteral("组装单");
    k.labelConfigKey = QStringLiteral("组装查询主项");
    k.masterView = QStringLiteral("v_ss_assembly");
    k.masterKey = QStringLiteral("assemblyid");
    DocLineTable made;
    made.caption = QStringLiteral("成品明细");
    made.gridConfigKey = QStringLiteral("组装查询明细1");
    made.view = QStringLiteral("v_ss_assemblydetail1");
    made.table = QStringLiteral("ss_assemblydetail1");
    made.key = QStringLiteral("assemblydetail1id");
    made.selectionBillType = 2;
    made.rule = LineRule::Assembly;
    // The copy keeps the bill's Assembly rule. Whatever differs has to be set again below, or both
    // tables would go out under the same table name and key.
    DocLineTable used = made;
    used.caption = QStringLiteral("材料明细");
    used.gridConfigKey = QStringLiteral("组装查询明细2");
    used.view = QStringLiteral("v_ss_assemblydetail2");
    used.table = QStringLiteral("ss_assemblydetail2");
    used.key = QStringLiteral("assemblydetail2id");
    used.selectionBillType = 3;
    used.productCondition = QStringLiteral("a.goodstype=1");
    // The order sets the index: made becomes detailtbname0 and used detailtbname1 in the save
    // request. The query's detail side is taken from the first entry alone.
    k.lines = {made, used};
    k.billFlag = QStringLiteral("2");
    // With false the flag goes out as a JSON number, n:2 in the save test. The query descriptor
    // holds the same text converted to the int 2.
    k.billFlagIsText = false;
    k.logflag = 7;
    k.printCondition = QStringLiteral("flag1=0 and flag2=6");
    // Position ties a right to its use. The first string comes back as rightNew of the check kind,
    // and the inner list becomes the rights of the query, so its last entry 0102110 is read there
    // as rights[6].
    k.rights = {QStringLiteral("0102003"), QStringLiteral("0102004"), QStringLiteral("0102006"), QStringLiteral("0102011"),
                {QStringLiteral("0102106"), QStringLiteral("0102107"), QStringLiteral("0102108"), QStringLiteral("0102109"),
                 QStringLiteral("0102105"), QStringLiteral("0102111"), QStringLiteral("0102110")}};
    k.refusalModule = QStringLiteral("组装开单");
    k.query.caption = QStringLiteral("组装查询");
    return k;
}

// Builds a table with one posted row. The key field is declared but gets no value, and just
// goodsid is filled, as on a line that has not been saved yet.
std::shared_ptr<const MemTable> oneLine(const QString &key, int goods)
{
    auto t = std::make_shared<MemTable>();
    t->addField(key, FieldKind::Int32);
    t->addField(QStringLiteral("goodsid"), FieldKind::Int32);
    t->open();
    t->append();
    t->setFieldValue(QStringLiteral("goodsid"), goods);
    t->post();
    return t;
}

}  // namespace

// The registry is shared by the whole process and the tests run in declaration order, so kinds 90
// and 91 stay registered once added. The stock kinds are found without any registration here. The
// last test reads the transfer kind after secondRegistrationIsAnError has tried to replace it, so
// it also relies on the refused registration leaving that kind unchanged.
class TestDocLayer : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void existingKindsAreRegistered_data();
    void existingKindsAreRegistered();
    void queryCompletedFromDescriptor();
    void saveOfTwoLineTables();
    void secondRegistrationIsAnError();
    void existingKindFromDescriptorAlone_data();
    void existingKindFromDescriptorAlone();
};

// Qt Test calls this after each test function and each data row. It drops the recorded errors but
// not the registered kinds, so a test that expects an empty error list does not see those of an
// earlier one.
void TestDocLayer::cleanup()
{
    ClearRegistrationErrors();
}

void TestDocLayer::existingKindsAreRegistered_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("queryTable");
    QTest::addColumn<QString>("detailTable");
    // A value of -1 means the query has no bill type. The list condition then gets no billtype
    // clause, as the transfer rows of the last test show.
    QTest::addColumn<int>("queryBillType");
    QTest::addColumn<int>("billFlag");
    QTest::addColumn<QString>("auditRight");
    QTest::newRow("stock-in") << 0 << "入库单" << "v_ss_sale a" << "v_ss_saledetail a" << 0 << 0 << "0101506";
    QTest::newRow("stock-out") << 1 << "出库单" << "v_ss_sale a" << "v_ss_saledetail a" << 1 << 1 << "0101806";
    // Module number and bill flag are separate values: for the two stock kinds they happen to be
    // equal, while transfer is module 3 with flag 5.
    QTest::newRow("transfer") << 3 << "调拨单" << "v_ss_allot a" << "v_ss_allotdetail a" << -1 << 5 << "0104406";
}

void TestDocLayer::existingKindsAreRegistered()
{
    QFETCH(int, module);
    QFETCH(QString, title);
    QFETCH(QString, queryTable);
    QFETCH(QString, detailTable);
    QFETCH(int, queryBillType);
    QFETCH(int, billFlag);
    QFETCH(QString, auditRight);
    const BillKindSpec *k = FindBillKind(module);
    QVERIFY(k);
    QCOMPARE(k->title, title);
    const DocQueryKind *q = FindDocQueryKind(module);
    QVERIFY(q);
    QCOMPARE(q->masterTable, queryTable);
    QCOMPARE(q->detailTable, detailTable);
    QCOMPARE(q->billType, queryBillType);
    QCOMPARE(q->billFlag, billFlag);
    QCOMPARE(q->rights[0], auditRight);
    QCOMPARE(q->moduleBillKind, module);
    // An unknown module gives a null pointer, not a default kind. The number must stay clear of 90
    // and 91, which other tests register.
    QVERIFY(!FindBillKind(98));
}

void TestDocLayer::queryCompletedFromDescriptor()
{
    // The kind is passed with a nearly empty query part, so the values compared below, apart from
    // the caption, are filled in during registration.
    RegisterDocKind(twoGridKind(90));
    const DocQueryKind *q = FindDocQueryKind(90);
    QVERIFY(q);
    QCOMPARE(q->caption, QStringLiteral("组装查询"));
    // With no module name given for the query, the caption serves for it.
    QCOMPARE(q->module, QStringLiteral("组装查询"));
    // The alias a is appended to the view name. Conditions such as a.goodstype=1 in the line table
    // depend on such an alias.
    QCOMPARE(q->masterTable, QStringLiteral("v_ss_assembly a"));
    QCOMPARE(q->keyField, QStringLiteral("assemblyid"));
    QCOMPARE(q->masterKeyFields, QStringLiteral("assemblyid"));
    QCOMPARE(q->masterSort, QStringLiteral("assemblyid desc"));
    QCOMPARE(q->masterGridKey, QStringLiteral("组装查询主项"));
    QCOMPARE(q->detailGridKey, QStringLiteral("组装查询明细1"));
    // The master key comes first, then the key of the first line table, joined by a comma. The
    // second table's key does not appear.
    QCOMPARE(q->detailKeyFields, QStringLiteral("assemblyid,assemblydetail1id"));
    QCOMPARE(q->detailSort, QStringLiteral("assemblydetail1id asc"));
    QCOMPARE(q->billType, -1);
    QCOMPARE(q->billFlag, 2);
    QCOMPARE(q->logFlag, 7);
    QCOMPARE(q->printStyleCondition, QStringLiteral("flag1=0 and flag2=6"));
    QCOMPARE(q->rights[6], QStringLiteral("0102110"));
    QCOMPARE(DocStateBillFlag(*q, 2), -102);
    // The check kind is computed from the bill kind on request. Its module is refusalModule, the
    // name used in refusal texts, and not the query caption tested above.
    const BillCheckKind check = CheckKindOf(*FindBillKind(90));
    QCOMPARE(check.module, QStringLiteral("组装开单"));
    QCOMPARE(check.rightNew, QStringLiteral("0102003"));
    // This is the general text for a kind that sets none of its own. Transfer has its own wording,
    // 调拨明细不能为空，请新增！, in the last test.
    QCOMPARE(check.noLinesText, QStringLiteral("明细不能为空，请新增！"));
    QVERIFY(check.negativeText.isEmpty());
    QVERIFY(RegistrationErrors().isEmpty());
}

// Both line tables go out as detail tables 0 and 1 with their names and keys; billflag a number.
void TestDocLayer::saveOfTwoLineTables()
{
    // Registering a number twice records an error, so the kind is added just when it is absent. It
    // uses 91 and not 90 to stay independent of the query test.
    if (!FindBillKind(91))
        RegisterDocKind(twoGridKind(91));
    BillMasterText m;
    // SqlTextLiteral puts the quotes around the value, so the request carries '2026-12-16' with
    // its quotes as ready SQL text.
    m.add(QStringLiteral("billdate"), SqlTextLiteral(QStringLiteral("2026-12-16")));
    // The line tables are passed in the order of the kind's lines, because they are matched by
    // position: the first to ss_assemblydetail1, the second to ss_assemblydetail2.
    const EditBillSnapshot s =
        KindBillSnapshot(*FindBillKind(91), m, QStringLiteral("系统默认单号"), 0, 0, 0,
                         {oneLine(QStringLiteral("assemblydetail1id"), 5), oneLine(QStringLiteral("assemblydetail2id"), 6)});
    DetailChangeEncoder enc;
    JsonObject request;
    QVERIFY(BuildEditBillRequest(s, enc, request));
    const Members got = membersOf(request.toJson());
    // Gives the first member of that name as type letter, colon and value, so a number 2 reads n:2
    // and a text 2 reads t:2. A missing member gives an empty string, which differs from t: for a
    // member present with empty text.
    const auto member = [&got](const char *name) {
        for (const Member &m : got)
            if (std::get<0>(m) == QLatin1String(name))
                return QString(QChar::fromLatin1(std::get<1>(m))) + QLatin1Char(':') + std::get<2>(m);
        return QString();
    };
    QCOMPARE(member("billflag"), QStringLiteral("n:2"));
    QCOMPARE(member("masterpk"), QStringLiteral("t:assemblyid"));
    QCOMPARE(member("masterfldname"), QStringLiteral("t:billdate"));
    QCOMPARE(member("masterfldcontent"), QStringLiteral("t:'2026-12-16'"));
    // The count of line tables travels as text, unlike the bill flag of this kind.
    QCOMPARE(member("tbcnt"), QStringLiteral("t:2"));
    QCOMPARE(member("billid"), QStringLiteral("t:"));
    QCOMPARE(member("detailtbname0"), QStringLiteral("t:ss_assemblydetail1"));
    QCOMPARE(member("detailtbname1"), QStringLiteral("t:ss_assemblydetail2"));
}

void TestDocLayer::secondRegistrationIsAnError()
{
    // Both registries are emptied first, so the exact list compared below holds just the errors
    // made here.
    ClearCommandRegistry();
    ClearRegistrationErrors();
    // The first registration of a name is accepted without an error. The window function is not
    // called in this test, so returning null is enough.
    SetCommandWindow(QStringLiteral("B_X_ONE"), [](QWidget *, const OpenRequest &) { return nullptr; });
    QVERIFY(RegistrationErrors().isEmpty());
    SetCommandWindow(QStringLiteral("B_X_ONE"), [](QWidget *, const OpenRequest &) { return nullptr; });
    SetOperationLogWindow([](int, int) {});
    SetOperationLogWindow({});  // a test taking its own out again: no error
    // The slot was emptied by the line before, so this counts as a first registration. The next
    // call finds it taken and adds the error.
    SetOperationLogWindow([](int, int) {});
    SetOperationLogWindow([](int, int) {});
    // The number is already in use by the transfer kind, so this adds RegisterDocKind: 3, made of
    // the function name and the module number.
    RegisterDocKind(twoGridKind(BillKindTransfer));
    // The list is compared in order: errors are kept in the sequence in which the calls were
    // refused.
    QCOMPARE(RegistrationErrors(), (QStringList{"SetCommandWindow: B_X_ONE", "SetOperationLogWindow", "RegisterDocKind: 3"}));
    // The kind others point at stays.
    QCOMPARE(FindBillKind(BillKindTransfer)->title, QStringLiteral("调拨单"));
    // The log window is held apart from the commands, so it is taken out by its own call.
    SetOperationLogWindow({});
    ClearCommandRegistry();
}

void TestDocLayer::existingKindFromDescriptorAlone_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QStringList>("boxTexts");  // the required boxes' texts in header order, two ids after them
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("noLines");
    QTest::addColumn<QString>("rightRefusal");  // an operator without rights saves a new document
    QTest::addColumn<QString>("billflag");
    QTest::addColumn<QString>("masterpk");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("condition");     // the list condition of 今日 with an empty search
    QTest::newRow("stock-in company") << 0 << QStringList{"", "仓库", "1", "2"} << "厂商名称不能为空，请重新选择！"
                                      << "明细不能为空，请新增！"
                                      << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->入库开单中添加【新增】权限！"
                                      << "n:0" << "t:saleid" << "t:ss_saledetail"
                                      << " 1=1 and datediff(day,billdate,getdate())=0 and billtype=0";
    QTest::newRow("stock-out store") << 1 << QStringList{"客户", "", "1", "2"} << "出库仓库不能为空，请重新选择！"
                                     << "明细不能为空，请新增！"
                                     << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->出库开单中添加【新增】权限！"
                                     << "n:1" << "t:saleid" << "t:ss_saledetail"
                                     << " 1=1 and datediff(day,billdate,getdate())=0 and billtype=1";
    // Both names are filled and both ids are 1, so no box is empty and the comparison of the two
    // stores is what refuses.
    QTest::newRow("transfer same store") << 3 << QStringList{"总仓", "总仓", "1", "1"} << "调出仓库与调入仓库不能相同，请重新选择！"
                                         << "调拨明细不能为空，请新增！"
                                         << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->调拨开单中添加【新增】权限！"
                                         << "t:5" << "t:allotid" << "t:ss_allotdetail"
                                         << " 1=1 and datediff(day,billdate,getdate())=0";
    // Here the second store is empty with id 0. The refusal is about the missing store, not about
    // equal stores.
    QTest::newRow("transfer in-store") << 3 << QStringList{"总仓", "", "1", "0"} << "调入仓库不能为空，请重新选择！"
                                       << "调拨明细不能为空，请新增！"
                                       << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->调拨开单中添加【新增】权限！"
                                       << "t:5" << "t:allotid" << "t:ss_allotdetail"
                                       << " 1=1 and datediff(day,billdate,getdate())=0";
}

// The check, the rights, the save request and the query condition of each kind need nothing but
// its descriptor (and the values typed).
void TestDocLayer::existingKindFromDescriptorAlone()
{
    QFETCH(int, module);
    QFETCH(QStringList, boxTexts);
    QFETCH(QString, refusal);
    QFETCH(QString, noLines);
    QFETCH(QString, rightRefusal);
    QFETCH(QString, billflag);
    QFETCH(QString, masterpk);
    QFETCH(QString, detail);
    QFETCH(QString, condition);
    // The rows must name registered kinds, since the result is dereferenced at once.
    const BillKindSpec &k = *FindBillKind(module);

    HeaderReader read;
    QStringList required;
    // Collects the required boxes in header order, which gives each its index into boxTexts. The
    // text reader below looks components up in this list.
    for (const HeaderField &h : k.header)
        if (h.required)
            required << h.component;
    read.caption = [](const HeaderField &h) { return h.caption; };
    // A box that is not required has index -1, and QStringList::value then returns an empty string
    // instead of failing.
    read.text = [&](const HeaderField &h) { return boxTexts.value(required.indexOf(h.component)); };
    // Ids start at index 2, in the order of distinctBoxes. A component outside that list gives 2 -
    // 1 = 1, which is the second name; as none of those names is a number, toInt makes it id 0.
    read.id = [&](const HeaderField &h) { return boxTexts.value(2 + k.distinctBoxes.indexOf(h.component)).toInt(); };
    BillCheckInput in = HeaderCheckInput(k, read);
    MemTable lines;
    lines.addField(QStringLiteral("goodsid"), FieldKind::Int32);
    // Opened without a row, so the document has a line table but no lines.
    lines.open();
    in.lines = {{&lines, k.line().caption}};
    const BillCheckKind check = CheckKindOf(k);
    // The header and the lines are both at fault here, and the header text is the one returned:
    // CheckBill looks at the boxes before it counts lines.
    QCOMPARE(CheckBill(check, in), refusal);
    // The readers hold boxTexts by reference, so these changes are seen when the same reader is
    // used again below.
    for (QString &t : boxTexts)
        if (t.isEmpty())
            t = QStringLiteral("x");
    // The second id becomes 9 against 1. In the same-store row both names still read 总仓, yet the
    // check now passes on to the lines, so stores are compared by id and not by name.
    boxTexts[3] = QStringLiteral("9");
    in = HeaderCheckInput(k, read);
    // The input was replaced as a whole by the line above, so the lines have to be attached again.
    in.lines = {{&lines, k.line().caption}};
    QCOMPARE(CheckBill(check, in), noLines);

    SessionSettings &s = Session();
    s.RightName = QStringLiteral("操作员");
    // An ordinary operator with an empty rights list is refused, and the text names the kind's
    // module and the missing 新增 right.
    s.RightDetail.clear();
    QCOMPARE(SaveRightRefusal(check, 0), rightRefusal);

    // No header values and no line tables are given. The request can still be built, and its flag,
    // key name and first detail table come from the kind alone.
    const EditBillSnapshot snap = KindBillSnapshot(k, BillMasterText(), QStringLiteral("系统默认单号"), 0, 0, 0, {});
    DetailChangeEncoder enc;
    JsonObject request;
    QVERIFY(BuildEditBillRequest(snap, enc, request));
    const Members got = membersOf(request.toJson());
    const auto member = [&got](const char *name) {
        for (const Member &m : got)
            if (std::get<0>(m) == QLatin1String(name))
                return QString(QChar::fromLatin1(std::get<1>(m))) + QLatin1Char(':') + std::get<2>(m);
        return QString();
    };
    QCOMPARE(member("billflag"), billflag);
    QCOMPARE(member("masterpk"), masterpk);
    QCOMPARE(member("detailtbname0"), detail);

    s.RightName = QStringLiteral("管理员权限");
    // The condition is built onto the given start. For stock-in, " 1=1" gets the clause for 今日,
    // then " and billtype=0"; transfer, with bill type -1, ends after the date clause.
    QCOMPARE(DocListCondition(k.query, QStringLiteral(" 1=1"), QStringLiteral("今日"), s), condition);
}

QTEST_MAIN(TestDocLayer)
#include "tst_doclayer.moc"
