// Receipts and payments without a window: the line limit, the totals and the checks, the
// AA_EditBill/ request of a receipt and a payment, the clipboard text and the conditions of the
// settlement list.
#include "requestmembers.h"

#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/json.h"
#include "platform/memtable.h"
#include "settlement/chargecalc.h"

#include <QtTest>

namespace {

// Only the two settings that matter here are filled: amounts round to 2 decimals, and ¥ is the
// sign written in front of the highest digit. The rest keep their defaults.
NumberSettings numbers()
{
    NumberSettings s;
    s.pointAmt = 2;
    s.amtUnit = QStringLiteral("¥");
    return s;
}

// Settlement lines as v_ss_chargedetail gives them, with the line rule on posting.
std::unique_ptr<MemTable> settleLines(const QList<QPair<int, double>> &docs)
{
    auto t = std::make_unique<MemTable>();
    t->addField(QStringLiteral("chargedetailid"), FieldKind::Int32);
    t->addField(QStringLiteral("referbilltype"), FieldKind::Int32);
    t->addField(QStringLiteral("referbillid"), FieldKind::Int32);
    t->addField(QStringLiteral("amt"), FieldKind::Float);
    t->addField(QStringLiteral("d_remark"), FieldKind::WideText);
    for (const char *d : kAmtDigitColumns)
        t->addField(QLatin1String(d), FieldKind::WideText);
    t->addField(QStringLiteral("by_billdate"), FieldKind::Date);
    t->addField(QStringLiteral("by_billcode"), FieldKind::WideText);
    t->addField(QStringLiteral("by_d_rveamt"), FieldKind::Float);
    t->open();
    // Set before the rows are added, so the rule already runs on their first post and writes the
    // digits of amount 0. Its result and error text are handed on to post().
    t->setBeforePost([](MemTable &table, QString &error) { return ApplyChargeLineRule(table, numbers(), &error); });
    for (const auto &d : docs) {
        t->append();
        t->setFieldValue(u"referbilltype", 0);
        t->setFieldValue(u"referbillid", d.first);
        t->setFieldValue(u"amt", 0.0);
        t->setFieldValue(u"d_remark", QString());
        t->setFieldValue(u"by_billdate", QDate(2026, 12, d.first % 28 + 1));
        t->setFieldValue(u"by_billcode", QStringLiteral("CK20261201-%1").arg(d.first, 4, 10, QLatin1Char('0')));
        t->setFieldValue(u"by_d_rveamt", d.second);
        t->post();
    }
    return t;
}

// Follows the path of a typed edit: select the row, edit, set, post. The post is what triggers the
// line rule, so afterwards amt may differ from the value passed in. Read it back with amtOf().
bool typeAmount(MemTable &t, int row, double amt)
{
    t.setCurrentRow(row);
    t.edit();
    t.setFieldValue(u"amt", amt);
    return t.post();
}

double amtOf(const MemTable &t, int row)
{
    return t.toDouble(row, t.fieldIndex(u"amt"));
}

// The receipt of the must-show case: documents 7 (100 outstanding) and 31 (250) for 甲公司,
// settled in full, discount 50.
ChargeHeader receiptHeader()
{
    ChargeHeader h;
    h.BillType = 0;
    h.BillDate = QStringLiteral("2026-12-16");
    h.BillCode = QStringLiteral("系统默认单号");
    h.OperatorName = QStringLiteral("系统管理员");
    h.CompanyId = 5;
    h.Company = QStringLiteral("甲公司");
    h.Linkman = QStringLiteral("李经理");
    h.Payer = QStringLiteral("王会计");
    h.SalesMan = QStringLiteral("张三");
    h.Department = QStringLiteral("销售部");
    h.Method = QStringLiteral("现金");
    h.TotalAmt = 350;
    h.Discount = 50;
    h.RealAmount = 300;
    h.AmtUnit = QStringLiteral("¥");
    return h;
}

// Gives the type letter and the value of the first member with this name, such as "n:2" or "t:1",
// so a compare covers the JSON type as well. An absent member gives "<missing>", which keeps it
// apart from one sent empty as "t:".
QString member(const Members &got, const char *key)
{
    for (const Member &m : got)
        if (std::get<0>(m) == QLatin1String(key))
            return QString(QChar::fromLatin1(std::get<1>(m))) + QLatin1Char(':') + std::get<2>(m);
    return QStringLiteral("<missing>");
}

}  // namespace

// QTest calls the slots in the order of their declaration. Where a slot has a partner with the
// suffix _data, that one runs first and the slot is then called once for each row it adds.
class TestCharge : public QObject {
    Q_OBJECT
private slots:
    void lineLimit_data();
    void lineLimit();
    void lineDigits();
    void filledLines_data();
    void filledLines();
    void totalsAndChecks_data();
    void totalsAndChecks();
    void checks_data();
    void checks();
    void newRequest_data();
    void newRequest();
    void existingRequest_data();
    void existingRequest();
    void clipboardText();
    void conditions();
    void kinds();
};

void TestCharge::lineLimit_data()
{
    QTest::addColumn<double>("outstanding");
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("taken");
    // The amount taken lies between 0 and the outstanding amount, whichever side of zero that is
    // on. With 250 open, 500 is cut to 250. With -50 open the range is -50 to 0, so -80 becomes
    // -50 and 10 becomes 0. With nothing open only 0 is left.
    QTest::newRow("above the outstanding amount") << 250.0 << 500.0 << 250.0;
    QTest::newRow("within") << 250.0 << 120.0 << 120.0;
    QTest::newRow("exactly the outstanding amount") << 100.0 << 100.0 << 100.0;
    QTest::newRow("negative on a positive document") << 300.0 << -20.0 << 0.0;
    QTest::newRow("zero") << 300.0 << 0.0 << 0.0;
    QTest::newRow("returned document, within") << -50.0 << -20.0 << -20.0;
    QTest::newRow("returned document, beyond") << -50.0 << -80.0 << -50.0;
    QTest::newRow("returned document, positive") << -50.0 << 10.0 << 0.0;
    QTest::newRow("nothing outstanding") << 0.0 << 30.0 << 0.0;
}

void TestCharge::lineLimit()
{
    QFETCH(double, outstanding);
    QFETCH(double, typed);
    QFETCH(double, taken);
    // The limit is tested twice: as a plain function, and then through a post on a table. The
    // second part shows that the line rule applies it, and that an amount out of range is
    // corrected while the post still succeeds.
    QCOMPARE(ChargeLineAmount(typed, outstanding), taken);
    auto t = settleLines({{7, outstanding}});
    QVERIFY(typeAmount(*t, 0, typed));
    QCOMPARE(amtOf(*t, 0), taken);
}

void TestCharge::lineDigits()
{
    auto t = settleLines({{7, 300}});
    QVERIFY(typeAmount(*t, 0, 120.5));
    QStringList digits;
    for (const char *d : kAmtDigitColumns)
        digits << t->text(0, t->fieldIndex(QString::fromLatin1(d)));
    // The columns run from the lowest digit up. With two decimals 120.5 is 120.50, which gives 0,
    // 5, 0, 2, 1, then the sign in the next column and blanks in the other eight.
    QCOMPARE(digits.join(QLatin1Char('|')), QStringLiteral("0|5|0|2|1|¥||||||||"));
    // a cut amount writes the digits of what was taken
    QVERIFY(typeAmount(*t, 0, 999));
    // 999 on 300 is cut to 300.00, whose digits from the low end are 0, 0, 0, 0, 3. The 3 lands in
    // b1 and the sign in q1. Digits of the typed 999 would have put a 9 in b1.
    QCOMPARE(t->text(0, t->fieldIndex(u"b1")), QStringLiteral("3"));
    QCOMPARE(t->text(0, t->fieldIndex(u"q1")), QStringLiteral("¥"));
}

void TestCharge::filledLines_data()
{
    // the kinds of the line read's by_billdate, referbillid and by_d_rveamt
    QTest::addColumn<int>("dateKind");
    QTest::addColumn<int>("idKind");
    QTest::addColumn<int>("limitKind");
    // The kinds are passed as int because a test column needs a type that QVariant can hold
    // without registration; filledLines() casts them back. All three rows expect the same texts,
    // so the result must not depend on how the line read declares these fields.
    QTest::newRow("the kinds of the settle read") << int(FieldKind::Date) << int(FieldKind::Int32) << int(FieldKind::Float);
    QTest::newRow("other kinds: written as an edit would")
        << int(FieldKind::WideText) << int(FieldKind::Int64) << int(FieldKind::Float);
    QTest::newRow("the outstanding amount as text, as the line view gives it")
        << int(FieldKind::Date) << int(FieldKind::Int32) << int(FieldKind::WideText);
}

void TestCharge::filledLines()
{
    QFETCH(int, dateKind);
    QFETCH(int, idKind);
    QFETCH(int, limitKind);
    // The empty line read of a new receipt and the settle read of documents 7 and 31.
    MemTable lines;
    // No rule is attached to this table yet. Whatever the digit columns hold after the fill was
    // therefore written by FillSettleLines() itself.
    lines.addField(QStringLiteral("chargedetailid"), FieldKind::Int32);
    lines.addField(QStringLiteral("chargeid"), FieldKind::Int32);
    lines.addField(QStringLiteral("referbilltype"), FieldKind::Int32);
    lines.addField(QStringLiteral("referbillid"), FieldKind(idKind));
    lines.addField(QStringLiteral("amt"), FieldKind::Float);
    lines.addField(QStringLiteral("d_remark"), FieldKind::WideText);
    for (const char *d : kAmtDigitColumns)
        lines.addField(QLatin1String(d), FieldKind::WideText);
    lines.addField(QStringLiteral("by_billdate"), FieldKind(dateKind));
    lines.addField(QStringLiteral("by_billcode"), FieldKind::WideText);
    lines.addField(QStringLiteral("by_op_name"), FieldKind::WideText);
    lines.addField(QStringLiteral("by_ywy_name"), FieldKind::WideText);
    lines.addField(QStringLiteral("by_department_name"), FieldKind::WideText);
    lines.addField(QStringLiteral("by_factamt"), FieldKind::Float);
    lines.addField(QStringLiteral("by_d_rveamt"), FieldKind(limitKind));
    QVERIFY(lines.open());
    MemTable docs;
    // There is no department_name here on purpose, while the lines do have by_department_name.
    // This gives the case of a source field that does not exist, next to ywy_name, which exists
    // but is never filled.
    docs.addField(QStringLiteral("saleid"), FieldKind::Int32);
    docs.addField(QStringLiteral("billdate"), FieldKind::Date);
    docs.addField(QStringLiteral("billcode"), FieldKind::WideText);
    docs.addField(QStringLiteral("op_name"), FieldKind::WideText);
    docs.addField(QStringLiteral("ywy_name"), FieldKind::WideText);
    docs.addField(QStringLiteral("factamt"), FieldKind::Float);
    docs.addField(QStringLiteral("d_rveamt"), FieldKind::Float);
    QVERIFY(docs.open());
    for (const auto &d : QList<std::tuple<int, QDate, const char *, const char *, double, double>>{
             {7, QDate(2026, 12, 1), "CK20261201-0001", "张三", 120, 100},
             {31, QDate(2026, 12, 3), "CK20261203-0001", nullptr, 250, 250}}) {
        docs.append();
        docs.setFieldValue(u"saleid", std::get<0>(d));
        docs.setFieldValue(u"billdate", std::get<1>(d));
        docs.setFieldValue(u"billcode", QString::fromUtf8(std::get<2>(d)));
        // A null pointer leaves op_name unset for document 31, so the fill meets a null in a field
        // that does exist.
        if (std::get<3>(d))
            docs.setFieldValue(u"op_name", QString::fromUtf8(std::get<3>(d)));
        docs.setFieldValue(u"factamt", std::get<4>(d));
        docs.setFieldValue(u"d_rveamt", std::get<5>(d));
        QVERIFY(docs.post());
    }

    // The 1 passed here comes back as referbilltype on each line. The lines start with amount 0,
    // not with the outstanding amount, which goes to by_d_rveamt as the limit for later edits.
    FillSettleLines(lines, docs, 1, numbers());
    QStringList got;
    for (int r = 0; r < lines.rowCount(); ++r) {
        QStringList cells;
        for (const char *f : {"chargedetailid", "referbilltype", "referbillid", "amt", "by_billdate", "by_billcode",
                              "by_op_name", "by_ywy_name", "by_department_name", "by_factamt", "by_d_rveamt"}) {
            const int i = lines.fieldIndex(QString::fromLatin1(f));
            // NULL is written out as a word because a null and an empty text would otherwise look
            // the same. The expected rows need that difference: ywy_name gives an empty text and
            // the missing department gives NULL.
            cells << (lines.isNull(r, i) ? QStringLiteral("NULL") : lines.text(r, i));
        }
        got << cells.join(QLatin1Char('|'));
    }
    // the texts of the settled documents as they read, a missing one "" and a field the
    // settle read lacks NULL
    QCOMPARE(got, QStringList({"NULL|1|7|0|2026-12-01|CK20261201-0001|张三||NULL|120|100",
                               "NULL|1|31|0|2026-12-03|CK20261203-0001|||NULL|250|250"}));
    // every line is new: the save inserts them in order
    const QVector<MemTable::Change> changes = lines.pendingChanges();
    QCOMPARE(changes.size(), 2);
    for (const MemTable::Change &c : changes)
        QCOMPARE(c.status, MemTable::RowStatus::Inserted);
    // The changes are mapped back to rows by their ids, which proves that they come in row order.
    // That order decides which document becomes insertdata0 in the request.
    QCOMPARE(lines.rowOfId(changes[0].id), 0);
    QCOMPARE(lines.rowOfId(changes[1].id), 1);
    // the digits of amount 0, as the line rule writes them when 0 is typed on a line
    auto typed = settleLines({{7, 100}});
    QVERIFY(typeAmount(*typed, 0, 0));
    for (const char *d : kAmtDigitColumns) {
        const QString f = QString::fromLatin1(d);
        QCOMPARE(lines.text(0, lines.fieldIndex(f)), typed->text(0, typed->fieldIndex(f)));
        QCOMPARE(lines.text(1, lines.fieldIndex(f)), typed->text(0, typed->fieldIndex(f)));
    }
    // the line rule runs on the lines as on any: 全收 takes the outstanding amounts
    lines.setBeforePost([](MemTable &table, QString &error) { return ApplyChargeLineRule(table, numbers(), &error); });
    QCOMPARE(SettleAllLines(lines), 2);
    QCOMPARE(lines.text(0, lines.fieldIndex(u"amt")) + QLatin1Char(',') + lines.text(1, lines.fieldIndex(u"amt")),
             QStringLiteral("100,250"));
    // 250.00 has the digits 0, 0, 0, 5, 2 from the low end, so b1 holds 2.
    QCOMPARE(lines.text(1, lines.fieldIndex(u"b1")), QStringLiteral("2"));

    // a settle read that failed leaves the line read as it is
    MemTable empty;
    empty.addField(QStringLiteral("saleid"), FieldKind::Int32);
    MemTable kept;
    kept.addField(QStringLiteral("amt"), FieldKind::Float);
    QVERIFY(kept.open());
    FillSettleLines(kept, empty, 0, numbers());
    QVERIFY(kept.isOpen());
    QCOMPARE(kept.rowCount(), 0);
}

void TestCharge::totalsAndChecks_data()
{
    // The amounts column is in ascending order and not in the order of the documents. In "500"
    // only the document of 250 is typed on, so the other stays at 0 and the result reads 0|250.
    QTest::addColumn<QString>("action");  // "all", or the amount typed on the 250 document (and on the 100 one)
    QTest::addColumn<double>("discount");
    QTest::addColumn<QString>("amounts");
    QTest::addColumn<double>("due");
    QTest::addColumn<double>("real");
    QTest::addColumn<QString>("check");
    QTest::newRow("500 on 250 is cut") << "500" << 0.0 << "0|250" << 250.0 << 250.0 << "";
    QTest::newRow("120 stays") << "120" << 0.0 << "0|120" << 120.0 << 120.0 << "";
    QTest::newRow("-20 gives 0") << "-20" << 0.0 << "0|0" << 0.0 << 0.0 << "";
    QTest::newRow("全收") << "all" << 0.0 << "100|250" << 350.0 << 350.0 << "";
    QTest::newRow("全收, discount 50") << "all" << 50.0 << "100|250" << 350.0 << 300.0 << "";
    // 350 less 400 gives -50. The totals still report the negative amount; it is CheckCharge()
    // that refuses it.
    QTest::newRow("全收, discount 400") << "all" << 400.0 << "100|250" << 350.0 << -50.0 << "实收金额不能为负数！";
    QTest::newRow("all lines 0, discount 0") << "0" << 0.0 << "0|0" << 0.0 << 0.0 << "";
    // 33.333 + 66.333 = 99.666, which rounds to 99.67. Rounding each line first would give 33.33 +
    // 66.33 = 99.66. The lines themselves keep their three decimals.
    QTest::newRow("rounded once from the sum") << "33.333,66.333" << 0.0 << "33.333|66.333" << 99.67 << 99.67 << "";
}

void TestCharge::totalsAndChecks()
{
    QFETCH(QString, action);
    QFETCH(double, discount);
    QFETCH(QString, amounts);
    QFETCH(double, due);
    QFETCH(double, real);
    QFETCH(QString, check);
    // the document of 250 comes first in the typed pair
    auto t = settleLines({{7, 100}, {31, 250}});
    if (action == u"all") {
        QCOMPARE(SettleAllLines(*t), 2);
    } else {
        const QStringList typed = action.split(QLatin1Char(','));
        QVERIFY(typeAmount(*t, 1, typed[0].toDouble()));
        if (typed.size() > 1)
            QVERIFY(typeAmount(*t, 0, typed[1].toDouble()));
    }
    QStringList got;
    for (int r = 0; r < t->rowCount(); ++r)
        got << QString::number(amtOf(*t, r));
    // Sorted by number and not as text, since as text "100" would come before "33.333". In the
    // last data row the lines stand as 66.333 and 33.333, so the sort is needed there for the
    // compare.
    std::sort(got.begin(), got.end(), [](const QString &a, const QString &b) { return a.toDouble() < b.toDouble(); });
    QCOMPARE(got.join(QLatin1Char('|')), amounts);
    const ChargeTotals totals = ComputeChargeTotals(*t, discount, numbers());
    // QCOMPARE allows a tiny relative difference between doubles, which absorbs the noise of
    // adding 33.333 and 66.333. Next to 0 it leaves no such room, so the rows that expect 0 need
    // exactly 0.
    QCOMPARE(totals.due, due);
    QCOMPARE(totals.real, real);
    QCOMPARE(CheckCharge(QStringLiteral("客户名称："), QStringLiteral("甲公司"), t->rowCount(), totals.real, false), check);
    // negative real amounts allowed: no refusal
    QCOMPARE(CheckCharge(QStringLiteral("客户名称："), QStringLiteral("甲公司"), t->rowCount(), totals.real, true), QString());
}

void TestCharge::checks_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("company");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("refusal");
    // The refusal is built from the label of the field without its colon, so receipts and payments
    // get their own wording from one check.
    QTest::newRow("receipt without a company") << "客户名称：" << "" << 2 << "客户名称不能为空！";
    QTest::newRow("payment without a company") << "厂商名称：" << "" << 2 << "厂商名称不能为空！";
    QTest::newRow("no lines") << "客户名称：" << "甲公司" << 0 << "明细不能为空！";
    QTest::newRow("company checked before the lines") << "客户名称：" << "" << 0 << "客户名称不能为空！";
}

void TestCharge::checks()
{
    QFETCH(QString, label);
    QFETCH(QString, company);
    QFETCH(int, lines);
    QFETCH(QString, refusal);
    // The real amount is -10 in each row, which would be refused by itself. That the other
    // messages come out shows the order of the checks: company, then lines, then amount.
    QCOMPARE(CheckCharge(label, company, lines, -10, false), refusal);
}

void TestCharge::newRequest_data()
{
    QTest::addColumn<int>("billType");
    QTest::addColumn<int>("pass");
    QTest::addColumn<QString>("code");
    // The text 系统默认单号 is what the number field shows when nothing was typed. It must go out as an
    // empty billid, whereas the typed FK-88 is sent as it is.
    QTest::newRow("receipt, audited") << 0 << 1 << "系统默认单号";
    QTest::newRow("payment, typed number") << 1 << 0 << "FK-88";
}

void TestCharge::newRequest()
{
    QFETCH(int, billType);
    QFETCH(int, pass);
    QFETCH(QString, code);
    ChargeHeader h = receiptHeader();
    h.BillType = billType;
    h.BillCode = code;
    auto lines = settleLines({{7, 100}, {31, 250}});
    SettleAllLines(*lines);
    for (int r = 0; r < lines->rowCount(); ++r)
        lines->setValue(r, lines->fieldIndex(u"referbilltype"), billType);
    // A new document: the 0 for the mode leads to updateflag 1, the next 0 is sent as tbid, and
    // there are no stored header values to compare with. The snapshot gets a const clone of the
    // lines, so later edits of the table cannot reach it.
    const EditBillSnapshot s = ChargeBillSnapshot(h, 0, 0, pass, {}, std::make_shared<const MemTable>(lines->clone()));
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    QVERIFY(BuildEditBillRequest(s, enc, request));
    const Members got = membersOf(request);
    QStringList keys;
    for (const Member &m : got)
        keys << std::get<0>(m);
    // Checks the order of the members as well as their presence. insertdata0 and insertdata1 are
    // the two lines of the single detail table. The counts of edited and deleted lines are sent
    // even though there are none.
    QCOMPARE(keys.join(QLatin1Char(',')),
             QStringLiteral("loginflag,accountid,opid,modalflag,billflag,updateflag,tbid,masterpk,masterfldname,"
                            "masterfldcontent,passflag,tbcnt,picfilecnt,billid,detailtbname0,insertcnt0,insertdata0,"
                            "insertdata1,editcnt0,delcnt0"));
    QCOMPARE(member(got, "billflag"), billType == 0 ? QStringLiteral("n:2") : QStringLiteral("n:3"));
    QCOMPARE(member(got, "modalflag"), QStringLiteral("t:1"));
    QCOMPARE(member(got, "updateflag"), QStringLiteral("t:1"));
    QCOMPARE(member(got, "tbid"), QStringLiteral("n:0"));
    QCOMPARE(member(got, "masterpk"), QStringLiteral("t:chargeid"));
    // Names and values go in two separate lists that match by position, so a field added to one
    // must be added at the same place in the other. Header fields left empty, such as phone and
    // remark, do not appear in either.
    QCOMPARE(member(got, "masterfldname"),
             QStringLiteral("t:billsource,billdate,op_name,billtype,companyid,kh_name,linkman,skr_name,ywy_name,"
                            "department_name,skfs_name,invoiceamt,discamt,factamt,totalamt,cnamt,"
                            "f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1"));
    // The amount in words and the digits belong to the real amount 300, not to the total of 350.
    // 300.00 gives 0, 0, 0, 0, 3 and the sign; the numbers just before are invoice 0, discount 50,
    // real 300 and total 350.
    QCOMPARE(member(got, "masterfldcontent"),
             QStringLiteral("t:0,'2026-12-16','系统管理员',%1,5,'甲公司','李经理','王会计','张三','销售部','现金',"
                            "0,50,300,350,'叁佰元整','0','0','0','0','3','¥','','','','','','','',''")
                 .arg(billType));
    QCOMPARE(member(got, "passflag"), QStringLiteral("n:%1").arg(pass));
    QCOMPARE(member(got, "tbcnt"), QStringLiteral("t:1"));
    QCOMPARE(member(got, "picfilecnt"), QStringLiteral("t:0"));
    QCOMPARE(member(got, "billid"), billType == 0 ? QStringLiteral("t:") : QStringLiteral("t:FK-88"));
    QCOMPARE(member(got, "detailtbname0"), QStringLiteral("t:ss_chargedetail"));
    QCOMPARE(member(got, "insertcnt0"), QStringLiteral("n:2"));
    // The parts are divided by bars: the column names, their values and then the key parts. As
    // chargedetailid is still unset, the key reads 0. The by_ columns are only for display and
    // limits, and do not go into the insert.
    QCOMPARE(member(got, "insertdata0"),
             QStringLiteral("a:referbilltype,referbillid,amt,d_remark,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1|"
                            "%1,7,100,'','0','0','0','0','1','¥','','','','','','','',''|chargedetailid=0||chargedetailid")
                 .arg(billType));
    QCOMPARE(member(got, "insertdata1"),
             QStringLiteral("a:referbilltype,referbillid,amt,d_remark,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1|"
                            "%1,31,250,'','0','0','0','5','2','¥','','','','','','','',''|chargedetailid=0||chargedetailid")
                 .arg(billType));
}

void TestCharge::existingRequest_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("updateflag");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("editdata");
    QTest::newRow("unchanged") << "none" << false << "" << "" << "";
    // 350 - 60 = 290, so factamt changes along with discamt, and with it the words and the digits
    // 0, 0, 0, 9, 2 and the sign. totalamt is still 350 and is left out. No line was touched, so
    // editdata0 is absent.
    QTest::newRow("discount only") << "discount" << true << "t:2"
                                   << "t:discamt=60,factamt=290,cnamt='贰佰玖拾元整',f1='0',j1='0',y1='0',s1='9',b1='2',"
                                      "q1='¥',w1='',sw1='',bw1='',qw1='',yy1='',sy1='',by1='',qy1=''"
                                   << "<missing>";
    // 90 + 250 = 340, less the discount of 50, gives 290; here totalamt is sent and discamt is
    // not. The changed line has digits of its own: 90.00 gives 0, 0, 0, 9, so the sign moves down
    // to b1. It is found again by its stored key 41.
    QTest::newRow("a line amount") << "line" << true << "t:2"
                                   << "t:totalamt=340,factamt=290,cnamt='贰佰玖拾元整',f1='0',j1='0',y1='0',s1='9',b1='2',"
                                      "q1='¥',w1='',sw1='',bw1='',qw1='',yy1='',sy1='',by1='',qy1=''"
                                   << "a:referbilltype=0,referbillid=7,amt=90,d_remark='',f1='0',j1='0',y1='0',s1='9',"
                                      "b1='¥',q1='',w1='',sw1='',bw1='',qw1='',yy1='',sy1='',by1='',qy1=''|"
                                      "chargedetailid=41|chargedetailid=0|chargedetailid=41";
    // Only the remark goes out, since the amounts and so the words and digits are as stored. The
    // quote in the text is doubled for SQL.
    QTest::newRow("remark with a quote") << "remark" << true << "t:2" << "t:m_remark='它''s'" << "<missing>";
}

void TestCharge::existingRequest()
{
    QFETCH(QString, change);
    QFETCH(bool, sent);
    QFETCH(QString, updateflag);
    QFETCH(QString, content);
    QFETCH(QString, editdata);
    ChargeHeader h = receiptHeader();
    h.BillCode = QStringLiteral("SK20261216-0001");
    // the stored header of the same receipt
    MemTable row;
    // Name, kind and value stand together, because the fields are created and later filled by the
    // same index. A QVariant() entry is a null for an optional field. The unchanged case passes
    // only if such a null counts as equal to the empty text in the header.
    const struct {
        const char *name;
        FieldKind kind;
        QVariant value;
    } cols[] = {
        {"chargeid", FieldKind::Int32, 12},          {"billdate", FieldKind::Date, QDate(2026, 12, 16)},
        {"billcode", FieldKind::WideText, h.BillCode}, {"companyid", FieldKind::Int32, 5},
        {"kh_name", FieldKind::WideText, h.Company}, {"linkman", FieldKind::WideText, h.Linkman},
        {"phone", FieldKind::WideText, QVariant()},  {"adr", FieldKind::WideText, QVariant()},
        {"zg_name", FieldKind::WideText, QVariant()}, {"kj_name", FieldKind::WideText, QVariant()},
        {"skr_name", FieldKind::WideText, h.Payer},  {"ywy_name", FieldKind::WideText, h.SalesMan},
        {"department_name", FieldKind::WideText, h.Department}, {"skfs_name", FieldKind::WideText, h.Method},
        {"fplb_name", FieldKind::WideText, QVariant()}, {"invoiceno", FieldKind::WideText, QVariant()},
        {"m_remark", FieldKind::WideText, QVariant()}, {"totalamt", FieldKind::Float, 350.0},
        {"discamt", FieldKind::Float, 50.0},         {"invoiceamt", FieldKind::Float, 0.0},
        {"factamt", FieldKind::Float, 300.0},
    };
    for (const auto &c : cols)
        row.addField(QLatin1String(c.name), c.kind);
    row.open();
    row.append();
    for (int f = 0; f < int(std::size(cols)); ++f)
        row.setFieldValue(f, cols[f].value);
    row.post();

    auto lines = settleLines({{7, 100}, {31, 250}});
    SettleAllLines(*lines);
    lines->setValue(0, lines->fieldIndex(u"chargedetailid"), 41);
    lines->setValue(1, lines->fieldIndex(u"chargedetailid"), 42);
    // Fresh rows count as inserted, so without this commit even the unchanged case would have
    // lines to send. The stored ids are set before it and the edits of the data row come after it,
    // which leaves those edits as the only pending changes.
    lines->commitUpdates();
    if (change == u"discount") {
        h.Discount = 60;
        h.RealAmount = 290;
    } else if (change == u"line") {
        // The post brings the digits of the line up to date, but not the header, which is a
        // separate structure. The new total and real amount are therefore set by hand.
        QVERIFY(typeAmount(*lines, 0, 90));
        h.TotalAmt = 340;
        h.RealAmount = 290;
    } else if (change == u"remark") {
        h.Remark = QStringLiteral("它's");
    }
    // The 1 marks a stored document and 12 is its id, which lead to updateflag 2 and tbid 12. The
    // literals of the loaded row are what the header is compared with to find the changed fields.
    const EditBillSnapshot s = ChargeBillSnapshot(h, 1, 12, 0, LoadedHeaderLiterals(row, 0),
                                                  std::make_shared<const MemTable>(lines->clone()));
    DetailChangeEncoder enc;
    JsonObject request = RequestHead();
    // False means there is nothing to save, and the caller can leave the request unsent.
    QCOMPARE(BuildEditBillRequest(s, enc, request), sent);
    if (!sent)
        return;
    const Members got = membersOf(request);
    QCOMPARE(member(got, "updateflag"), updateflag);
    QCOMPARE(member(got, "tbid"), QStringLiteral("n:12"));
    // An update carries its names inside masterfldcontent as name=value pairs, so the separate
    // list of names stays empty. The number is empty as well, although the header holds one.
    QCOMPARE(member(got, "masterfldname"), QStringLiteral("t:"));
    QCOMPARE(member(got, "masterfldcontent"), content);
    QCOMPARE(member(got, "billid"), QStringLiteral("t:"));
    QCOMPARE(member(got, "editdata0"), editdata);
}

void TestCharge::clipboardText()
{
    ChargeClipboardInput in;
    in.regName = QStringLiteral("演示商贸公司");
    in.regTel = QStringLiteral("010-88886666");
    in.regAdr = QStringLiteral("北京市海淀区");
    in.payer = QStringLiteral("王会计");
    in.company = QStringLiteral("甲公司");
    in.linkman = QStringLiteral("李经理");
    in.phone = QStringLiteral("13800000000");
    in.adr = QStringLiteral("上海市");
    in.method = QStringLiteral("现金");
    in.remark = QStringLiteral("年底结清");
    // The real amount comes in as the text on display and is not worked out from the lines: they
    // add up to 350, while the text says 300.00.
    in.realAmountText = QStringLiteral("300.00");
    auto lines = settleLines({{7, 100}, {31, 250}});
    SettleAllLines(*lines);
    const QString expected = QStringLiteral(
        "--------------------------------------------------\r\n"
        "**************************************************\r\n"
        "【收款单位】:演示商贸公司\r\n"
        "【收款人姓名】:王会计\r\n"
        "【收款人电话】:010-88886666\r\n"
        "【收款人地址】:北京市海淀区\r\n"
        "**************************************************\r\n"
        "【客户名称】：甲公司\r\n"
        "【付款人姓名】：李经理\r\n"
        "【付款人电话】：13800000000\r\n"
        "【付款人地址】：上海市\r\n"
        "**************************************************\r\n"
        "【收款明细】：\r\n"
        "{\r\n"
        "      #1、2026-12-08 CK20261201-0007 ￥100.00;\r\n"
        "      #2、2026-12-04 CK20261201-0031 ￥250.00;\r\n"
        "}\r\n"
        "**************************************************\r\n"
        "\r\n"
        "【实收金额】：￥300.00\r\n"
        "\r\n"
        "**************************************************\r\n"
        "\r\n"
        "【收款方式】：现金\r\n"
        "\r\n"
        "**************************************************\r\n"
        "\r\n"
        "【备注】：年底结清\r\n"
        "\r\n"
        "**************************************************\r\n"
        "--------------------------------------------------");
    QCOMPARE(BuildChargeClipboardText(in, *lines), expected);

    // no lines: the braces with nothing between them; a real amount shown with separators
    auto none = settleLines({});
    in.realAmountText = QStringLiteral("1,200.50");
    const QString text = BuildChargeClipboardText(in, *none);
    QVERIFY(text.contains(QStringLiteral("【收款明细】：\r\n{\r\n}\r\n")));
    // The thousands separator is taken out of the displayed text, so 1,200.50 is written as
    // 1200.50.
    QVERIFY(text.contains(QStringLiteral("【实收金额】：￥1200.50\r\n")));
}

void TestCharge::conditions()
{
    // The leading blank belongs to the result and is part of the compare. An empty list gives an
    // empty string, which restricts nothing when it is added to a query; it does not mean "no
    // documents".
    QCOMPARE(SettleCondition({7, 31}), QStringLiteral(" saleid=7 or saleid=31"));
    QCOMPARE(SettleCondition({4, 9, 15}), QStringLiteral(" saleid=4 or saleid=9 or saleid=15"));
    QCOMPARE(SettleCondition({}), QString());
    // The given condition stays in front unchanged and the fixed parts are joined with "and". A
    // company id of 0 means no company is chosen, so its part is left out, as the second compare
    // shows.
    QCOMPARE(PendingListCondition(QStringLiteral("1=1"), 5, 1),
             QStringLiteral("1=1 and a.companyid=5 and d_rveamt<>0 and billstate=1 and billtype=1"));
    QCOMPARE(PendingListCondition(QStringLiteral("saleid=0"), 0, 0),
             QStringLiteral("saleid=0 and d_rveamt<>0 and billstate=1 and billtype=0"));
    // This text ends in a group by clause, so no further condition can be added behind it.
    QCOMPARE(PendingTreeCondition(1),
             QStringLiteral("billtype=1 and d_rveamt<>0 and billstate=1 group by companyid,by_companyname"));
}

void TestCharge::kinds()
{
    QCOMPARE(ChargePrintCondition(0), QStringLiteral("flag1=0 and flag2=6"));
    QCOMPARE(ChargePrintCondition(1), QStringLiteral("flag1=0 and flag2=7"));
    const ChargeKind &r = ChargeKindOf(0), &p = ChargeKindOf(1);
    QCOMPARE(QStringList({r.rightNew, r.rightEdit, r.rightAudit, r.rightPrint}),
             QStringList({"0102103", "0102104", "0102106", "0102111"}));
    QCOMPARE(QStringList({p.rightNew, p.rightEdit, p.rightAudit, p.rightPrint}),
             QStringList({"0101903", "0101904", "0101906", "0101911"}));
    // The same values that newRequest() finds as billflag in the request, so the table of kinds
    // and the expected requests must change together.
    QCOMPARE(r.billFlag, 2);
    QCOMPARE(p.billFlag, 3);
    // Runs opposite to the bill type: a receipt, type 0, settles documents of kind 1, and a
    // payment, type 1, those of kind 0. Mixing up the two values would offer the documents of the
    // other side.
    QCOMPARE(r.settledBillKind, 1);
    QCOMPARE(p.settledBillKind, 0);
}

// Starts only a QCoreApplication, so the tests need no display, but code that creates a widget
// would abort here.
QTEST_GUILESS_MAIN(TestCharge)
#include "tst_charge.moc"
