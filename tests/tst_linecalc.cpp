// The line computation, the footer and header totals of the document kinds, without a window.
#include "platform/memtable.h"
#include "docrules/linecalc.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Two decimals for prices and amounts and no currency sign, unless a test asks for something else.
NumberSettings settings(int pointPrice = 2, int pointAmt = 2, const QString &unit = QString())
{
    NumberSettings s;
    s.pointPrice = pointPrice;
    s.pointAmt = pointAmt;
    s.amtUnit = unit;
    return s;
}

// A line table with the view's fields (numbers as the payload types them); closed for a loader.
MemTable lineTable(bool open = true)
{
    MemTable t;
    for (const char *f : {"price", "disc", "qty", "taxrate", "newprice", "z_qty", "f_qty1", "f_qty2", "costprice",
                          "costamt", "taxamt", "amt", "profit", "by_funit1rate", "by_funit2rate", "acc_qty", "pl_qty",
                          "by_d_rveamt"})
        t.addField(QString::fromLatin1(f), FieldKind::Currency);
    for (const char *f : {"unitid", "by_funit1id", "by_funit2id", "goodsid"})
        t.addField(QString::fromLatin1(f), FieldKind::Int32);
    // The digit boxes are text fields, since a box can hold a digit, the currency sign or nothing.
    for (const char *f : kAmtDigitColumns)
        t.addField(QString::fromLatin1(f), FieldKind::WideText);
    t.addField(QStringLiteral("d_remark"), FieldKind::Memo);
    if (open)
        t.open();
    return t;
}

}  // namespace

// The line rules are tested first as plain calls of ComputeLine, then through a MemTable whose
// before-post hook writes the results into the row being posted. The footer and header tests use
// tables without that hook, so the amounts they add up stay exactly as set. Most tests take their
// rows from the _data slot of the same name.
class TestLineCalc : public QObject {
    Q_OBJECT
private slots:
    void saleLine_data();
    void saleLine();
    void digitBoxes();
    void cleanValues_data();
    void cleanValues();
    void lineInTable();
    void fifteenDigits_data();
    void fifteenDigits();
    void storedLineKeptUnlessAnInputChanges_data();
    void storedLineKeptUnlessAnInputChanges();
    void footer_data();
    void footer();
    void keptSumFollowsTheLines();
    void headerTotals();
    void sumReadsTheEditRow_data();
    void sumReadsTheEditRow();
    void otherKinds_data();
    void otherKinds();
    void assemblyDifference();
};

void TestLineCalc::saleLine_data()
{
    // The first nine columns are the input of a line, the rest the expected result. QtTest matches
    // values to columns by position and exact type, so a double has to be written 3.0 and not 3.
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("disc");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("taxrate");
    QTest::addColumn<int>("unitid");
    QTest::addColumn<int>("funit1id");
    QTest::addColumn<double>("rate1");
    QTest::addColumn<int>("funit2id");
    QTest::addColumn<double>("rate2");
    QTest::addColumn<double>("newprice");
    QTest::addColumn<double>("zQty");
    QTest::addColumn<QString>("fQty1");
    QTest::addColumn<QString>("fQty2");
    QTest::addColumn<double>("costprice");
    QTest::addColumn<double>("costamt");
    QTest::addColumn<double>("taxamt");
    QTest::addColumn<double>("amt");
    QTest::addColumn<double>("profit");

    // Unit 1 is neither auxiliary unit, so the quantity is already in base units: 3 gives 3 * 12 =
    // 36 of the first auxiliary unit and 3 * 5 = 15 of the second.
    QTest::newRow("base unit") << 10.0 << 1.0 << 3.0 << 0.0 << 1 << 2 << 12.0 << 3 << 5.0
                               << 10.0 << 3.0 << "36" << "15" << 10.0 << 30.0 << 0.0 << 30.0 << 0.0;
    // The quantity is in the first auxiliary unit, 12 to a base unit: 24 / 12 = 2 base units, and
    // the cost price of one is 6 * 12 = 72. The cost amount 2 * 72 = 144 equals 24 * 6, so
    // changing the unit does not change the money.
    QTest::newRow("first auxiliary unit") << 6.0 << 1.0 << 24.0 << 0.0 << 2 << 2 << 12.0 << 3 << 5.0
                                          << 6.0 << 2.0 << "24" << "10" << 72.0 << 144.0 << 0.0 << 144.0 << 0.0;
    QTest::newRow("second auxiliary unit") << 2.0 << 1.0 << 10.0 << 0.0 << 3 << 2 << 12.0 << 3 << 5.0
                                           << 2.0 << 2.0 << "24" << "10" << 10.0 << 20.0 << 0.0 << 20.0 << 0.0;
    // Both ids match unit 2. Rate 12 is taken, giving 24 / 12 = 2; rate 5 would give 4.8. The
    // second rate still serves for its own quantity, 2 * 5 = 10.
    QTest::newRow("unit equal to both auxiliary ids takes the first")
        << 1.0 << 1.0 << 24.0 << 0.0 << 2 << 2 << 12.0 << 2 << 5.0 << 1.0 << 2.0 << "24" << "10" << 12.0 << 24.0 << 0.0
        << 24.0 << 0.0;
    // The discounted price is rounded before it is multiplied: 3.333 becomes 3.33 and 3 * 3.33 =
    // 9.99. Rounding at the end alone would give 10.00.
    QTest::newRow("discount rounded to price decimals") << 10.0 << 0.3333 << 3.0 << 0.0 << 1 << 2 << 12.0 << 3 << 5.0
                                                        << 3.33 << 3.0 << "36" << "15" << 3.33 << 9.99 << 0.0 << 9.99
                                                        << 0.0;
    // Tax is 9.99 * 0.13 = 1.2987 and keeps its four decimals. It is part of the amount, 11.2887,
    // but not of the cost amount, so the profit equals the tax.
    QTest::newRow("tax not rounded") << 10.0 << 0.3333 << 3.0 << 0.13 << 1 << 0 << 0.0 << 0 << 0.0
                                     << 3.33 << 3.0 << "3" << "3" << 3.33 << 9.99 << 1.2987 << 11.2887 << 1.2987;
    // The double nearest to 2.675 lies slightly below it, so rounding the bare binary value would
    // give 2.67.
    QTest::newRow("rounding half away from zero") << 2.675 << 1.0 << 1.0 << 0.0 << 1 << 0 << 0.0 << 0 << 0.0
                                                  << 2.68 << 1.0 << "1" << "1" << 2.68 << 2.68 << 0.0 << 2.68 << 0.0;
    // The price is rounded up to 2.35 while still positive; the negative quantity then gives
    // -2.35.
    QTest::newRow("negative amount half away") << 2.345 << 1.0 << -1.0 << 0.0 << 1 << 0 << 0.0 << 0 << 0.0
                                               << 2.35 << -1.0 << "-1" << "-1" << 2.35 << -2.35 << 0.0 << -2.35 << 0.0;
    // With quantity 0 the cost price is 0 too, although the discounted price stays 10; no result
    // may turn into NaN or infinity.
    QTest::newRow("quantity 0") << 10.0 << 1.0 << 0.0 << 0.13 << 1 << 2 << 12.0 << 3 << 5.0
                                << 10.0 << 0.0 << "0" << "0" << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // A discount of 0 is taken as a factor of 0, not as "no discount". The rates of 0 count as 1,
    // so both auxiliary quantities repeat the quantity.
    QTest::newRow("line without product") << 0.0 << 0.0 << 1.0 << 0.0 << 0 << 0 << 0.0 << 0 << 0.0
                                          << 0.0 << 1.0 << "1" << "1" << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // In doubles 1.4 * 12 comes out just below 16.8; the text at 15 significant digits hides that.
    QTest::newRow("aux quantity with 15 digits") << 1.0 << 1.0 << 1.4 << 0.0 << 1 << 2 << 12.0 << 3 << 3.0
                                                 << 1.0 << 1.4 << "16.8" << "4.2" << 1.0 << 1.4 << 0.0 << 1.4 << 0.0;
    // Zero and negative rates both count as 1, which also avoids a division by zero: unit 2 picks
    // the rate 0.0, and 4 stays 4.
    QTest::newRow("empty rate counts as 1") << 5.0 << 1.0 << 4.0 << 0.0 << 2 << 2 << 0.0 << 3 << -2.0
                                            << 5.0 << 4.0 << "4" << "4" << 5.0 << 20.0 << 0.0 << 20.0 << 0.0;
}

void TestLineCalc::saleLine()
{
    LineInput in;
    QFETCH(double, price);
    QFETCH(double, disc);
    QFETCH(double, qty);
    QFETCH(double, taxrate);
    QFETCH(int, unitid);
    QFETCH(int, funit1id);
    QFETCH(double, rate1);
    QFETCH(int, funit2id);
    QFETCH(double, rate2);
    in.price = price;
    in.disc = disc;
    in.qty = qty;
    in.taxrate = taxrate;
    in.unitid = unitid;
    in.funit1id = funit1id;
    in.funit1rate = rate1;
    in.funit2id = funit2id;
    in.funit2rate = rate2;
    // The three rules have to agree on every row; a row that holds for one of them alone does not
    // belong in this table.
    for (LineRule rule : {LineRule::Sale, LineRule::Transfer, LineRule::Assembly}) {
        const LineResult r = ComputeLine(rule, in, settings());
        QTEST(r.newprice, "newprice");
        QTEST(r.zQty, "zQty");
        QTEST(NumberText(r.fQty1), "fQty1");
        QTEST(NumberText(r.fQty2), "fQty2");
        QTEST(r.costprice, "costprice");
        QTEST(r.costamt, "costamt");
        QFETCH(double, taxamt);
        // QtTest compares doubles by a relative difference, which leaves no room around an
        // expected 0. Tax, amount and profit are therefore compared with an absolute tolerance.
        QVERIFY2(std::abs(r.taxamt - taxamt) < 1e-9, qPrintable(QString::number(r.taxamt, 'g', 17)));
        QFETCH(double, amt);
        QVERIFY2(std::abs(r.amt - amt) < 1e-9, qPrintable(QString::number(r.amt, 'g', 17)));
        QFETCH(double, profit);
        QVERIFY(std::abs(r.profit - profit) < 1e-9);
    }
}

void TestLineCalc::digitBoxes()
{
    LineInput in;
    in.price = 1234.5;
    in.disc = 1;
    in.qty = 1;
    const LineResult r = ComputeLine(LineRule::Sale, in, settings(2, 2, QStringLiteral("￥")));
    // Box 0 holds the last decimal: 1234.50 is filled in from the right as 0 5 4 3 2 1, the
    // currency sign takes the next box, and the boxes beyond it are empty.
    const QStringList expected = {"0", "5", "4", "3", "2", "1", "￥", "", "", "", "", "", "", ""};
    for (int p = 0; p < 14; ++p)
        QCOMPARE(r.digits[p], expected[p]);
    in.qty = 0;
    // Zero is shown as 0.00, so the sign stands in box 3, directly after the digit of the units.
    const LineResult zero = ComputeLine(LineRule::Sale, in, settings(2, 2, QStringLiteral("￥")));
    QCOMPARE(zero.digits[0], QStringLiteral("0"));
    QCOMPARE(zero.digits[2], QStringLiteral("0"));
    QCOMPARE(zero.digits[3], QStringLiteral("￥"));
}

void TestLineCalc::cleanValues_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Values that have no sensible text in a request, and minus zero, are written as a plain 0.
    // The small value has to come out in decimal form, not as 1e-05.
    QTest::newRow("minus zero") << -0.0 << "0";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "0";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "0";
    QTest::newRow("1.4 x 12") << 1.4 * 12 << "16.8";
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
    QTest::newRow("small") << 0.00001 << "0.00001";
}

void TestLineCalc::cleanValues()
{
    QFETCH(double, value);
    QTEST(NumberText(value), "text");
    // A negative price and quantity never give -0 amounts.
    LineInput in;
    // -1 * 0 is -0.0 in floating point. NumberText writes that as 0 anyway and -0.0 == 0 holds, so
    // it takes signbit to see whether the held amount is free of the sign.
    in.price = -1;
    in.disc = 1;
    in.qty = 0;
    const LineResult r = ComputeLine(LineRule::Sale, in, settings());
    QCOMPARE(NumberText(r.amt), QStringLiteral("0"));
    QCOMPARE(NumberText(r.profit), QStringLiteral("0"));
    QVERIFY(!std::signbit(r.amt));
}

void TestLineCalc::lineInTable()
{
    MemTable t = lineTable();
    // The hook runs inside post(), so the computed fields are stored together with the typed ones,
    // in one step.
    t.setBeforePost([](MemTable &table, QString &) {
        ComputeLineInTable(table, LineRule::Sale, settings());
        return true;
    });
    t.append();
    t.setFieldValue(u"price", 10.0);
    t.setFieldValue(u"disc", 1.0);
    t.setFieldValue(u"qty", 24.0);
    t.setFieldValue(u"unitid", 2);
    t.setFieldValue(u"by_funit1id", 2);
    t.setFieldValue(u"by_funit1rate", 12.0);
    t.setFieldValue(u"by_funit2id", 3);
    t.setFieldValue(u"by_funit2rate", 5.0);
    t.setFieldValue(u"taxrate", 0.1);
    t.setFieldValue(u"d_remark", QStringLiteral("memo"));
    QVERIFY(t.post());
    // 24 in a unit of 12 makes 2 base units and 2 * 5 = 10 of the second auxiliary unit. The cost
    // is 24 * 10 = 240, the tax 24, the amount 264; b1 shows the leading digit of 264.00. The
    // remark must pass through the computation untouched.
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"z_qty")), 2.0);
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"f_qty2")), 10.0);
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"amt")), 264.0);
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"costamt")), 240.0);
    QCOMPARE(t.toDouble(0, t.fieldIndex(u"profit")), 24.0);
    QCOMPARE(t.text(0, t.fieldIndex(u"b1")), QStringLiteral("2"));
    QCOMPARE(t.text(0, t.fieldIndex(u"d_remark")), QStringLiteral("memo"));
    // Empty fields read as 0: a line without anything computes to zeros.
    t.append();
    QVERIFY(t.post());
    QCOMPARE(t.text(1, t.fieldIndex(u"amt")), QStringLiteral("0"));
    QCOMPARE(t.text(1, t.fieldIndex(u"f1")), QStringLiteral("0"));
}

// Computed values are kept at the 15 significant digits the request writes: the cells read as the
// request does, not as the last bits of the double arithmetic.
void TestLineCalc::fifteenDigits_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("taxrate");
    QTest::addColumn<bool>("auxUnit");  // qty in the first auxiliary unit (rate 3; second rate 5)
    QTest::addColumn<QStringList>("cells");  // field=text, as the line table holds them
    QTest::newRow("tax 0.17 on 10") << 10.0 << 1.0 << 0.17 << false
                                    << QStringList{"taxamt=1.7", "amt=11.7", "costamt=10", "profit=1.7"};
    QTest::newRow("tax 0.17 on 34.6") << 34.6 << 1.0 << 0.17 << false
                                      << QStringList{"taxamt=5.882", "amt=40.482", "costamt=34.6", "profit=5.882"};
    // One unit of 3 to a base unit gives 1/3, held as 0.333333333333333. Five times that is
    // 1.666666666666665, while 5/3 itself would end in 67 at 15 digits, so the expected last digit
    // depends on when the rounding is done. f_qty1 has to be the 1 that was typed and not
    // 0.999999999999999.
    QTest::newRow("a third of a base unit") << 10.0 << 1.0 << 0.0 << true
                                            << QStringList{"z_qty=0.333333333333333", "f_qty1=1", "f_qty2=1.66666666666666",
                                                           "costprice=30", "costamt=10", "profit=0"};
    // The price of 1.1 times 1.1 gives 1.21; the tax is 1.21 * 0.17 = 0.2057 and the amount
    // 1.4157.
    QTest::newRow("1.1 x 1.1") << 1.1 << 1.1 << 0.17 << false
                               << QStringList{"z_qty=1.1", "f_qty1=1.1", "taxamt=0.2057", "amt=1.4157", "costprice=1.1"};
}

void TestLineCalc::fifteenDigits()
{
    QFETCH(double, price);
    QFETCH(double, qty);
    QFETCH(double, taxrate);
    QFETCH(bool, auxUnit);
    QFETCH(QStringList, cells);
    MemTable t = lineTable();
    t.setBeforePost([](MemTable &table, QString &error) { return ComputeLineInTable(table, LineRule::Sale, settings(2, 2), &error); });
    t.append();
    t.setFieldValue(u"price", price);
    t.setFieldValue(u"disc", 1.0);
    t.setFieldValue(u"qty", qty);
    t.setFieldValue(u"taxrate", taxrate);
    // Unit 1 matches neither auxiliary id, so without auxUnit the quantity is taken in base units.
    t.setFieldValue(u"unitid", auxUnit ? 2 : 1);
    t.setFieldValue(u"by_funit1id", 2);
    t.setFieldValue(u"by_funit1rate", auxUnit ? 3.0 : 1.0);
    t.setFieldValue(u"by_funit2id", 3);
    t.setFieldValue(u"by_funit2rate", auxUnit ? 5.0 : 1.0);
    QVERIFY(t.post());
    QStringList got;
    // The cells are collected in the order of the expected list, so a single comparison covers
    // them and a failure names the field.
    for (const QString &cell : std::as_const(cells)) {
        const QString field = cell.section(QLatin1Char('='), 0, 0);
        got << field + QLatin1Char('=') + t.text(0, t.fieldIndex(field));
    }
    QCOMPARE(got, cells);
    // The value the request writes is the value held.
    const double amt = t.toDouble(0, t.fieldIndex(u"amt"));
    QCOMPARE(NumberText(amt), t.text(0, t.fieldIndex(u"amt")));
    QCOMPARE(Significant15(amt), amt);
}

// A stored line is computed again only when the operator changes one of the computation's inputs:
// an edit of its remark leaves a stored amount that the inputs would not give (a line without a
// quantity, amount 20) as it is.
void TestLineCalc::storedLineKeptUnlessAnInputChanges_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("amt");
    QTest::newRow("remark") << "d_remark" << QVariant(QStringLiteral("只改备注")) << "20";
    // What counts is the value, not the typing: empty text in an empty quantity and "10" in a
    // price of 10 change nothing, so the stored 20 stays.
    QTest::newRow("remark, quantity typed as it was") << "qty" << QVariant(QString()) << "20";
    QTest::newRow("price typed as it was") << "price" << QVariant(QStringLiteral("10")) << "20";
    QTest::newRow("quantity") << "qty" << QVariant(3.0) << "30";
    // An empty quantity and a quantity of 0 both compute to 0, but going from one to the other is
    // a change and replaces the stored 20.
    QTest::newRow("quantity 0") << "qty" << QVariant(0.0) << "0";
    // From here on an input does change while the quantity is still empty, so the line is computed
    // with quantity 0 and the stored amount is lost.
    QTest::newRow("discount") << "disc" << QVariant(0.5) << "0";
    QTest::newRow("tax rate") << "taxrate" << QVariant(0.1) << "0";
    QTest::newRow("unit") << "unitid" << QVariant(2) << "0";
}

void TestLineCalc::storedLineKeptUnlessAnInputChanges()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    // The table is left closed because the row comes in through the load calls. Fields that are
    // not loaded, such as qty and the digit boxes, stay NULL, which the remark case relies on
    // further down.
    MemTable t = lineTable(false);
    // As the server sends it: qty NULL, amount 20.
    QVERIFY(t.beginLoad(1));
    const MemTable::RowId slot = t.loadRow();
    t.loadDouble(slot, t.fieldIndex(u"price"), 10);
    t.loadDouble(slot, t.fieldIndex(u"disc"), 1);
    t.loadDouble(slot, t.fieldIndex(u"newprice"), 10);
    t.loadDouble(slot, t.fieldIndex(u"amt"), 20);
    t.loadDouble(slot, t.fieldIndex(u"costamt"), 20);
    t.loadInt(slot, t.fieldIndex(u"unitid"), 1);
    t.endLoad();
    // The hook is set after loading, so the stored line comes in without being computed.
    t.setBeforePost([](MemTable &table, QString &error) { return ComputeLineInTable(table, LineRule::Sale, settings(), &error); });
    QVERIFY(t.edit());
    QVERIFY(t.setFieldValue(field, value));
    QVERIFY(t.post());
    QTEST(t.text(0, t.fieldIndex(u"amt")), "amt");
    if (QTest::currentDataTag() == QLatin1String("remark")) {
        QCOMPARE(t.text(0, t.fieldIndex(u"d_remark")), QStringLiteral("只改备注"));
        QVERIFY(t.isNull(0, t.fieldIndex(u"qty")));
        QCOMPARE(t.text(0, t.fieldIndex(u"costamt")), QStringLiteral("20"));
        QVERIFY(t.isNull(0, t.fieldIndex(u"b1")));  // the digit boxes are not written either
        // A quantity the grid writes into the row itself, then the line posted: computed.
        QVERIFY(t.setValue(0, t.fieldIndex(u"qty"), 3.0));
        QVERIFY(t.edit());
        QVERIFY(t.post());
        QCOMPARE(t.text(0, t.fieldIndex(u"amt")), QStringLiteral("30"));
    }
    // A new line is always computed.
    t.append();
    t.setFieldValue(u"d_remark", QStringLiteral("新行"));
    QVERIFY(t.post());
    QCOMPARE(t.text(1, t.fieldIndex(u"amt")), QStringLiteral("0"));
}

void TestLineCalc::footer_data()
{
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("real");
    // The total is rounded to the amount decimals before the discount comes off: 11.2887 + 20
    // gives 31.29, less 1.5 makes 29.79.
    QTest::newRow("discount") << QList<double>{11.2887, 20} << "1.5" << false << 31.29 << 29.79;
    QTest::newRow("thousands separator") << QList<double>{2000} << "1,200.00" << false << 2000.0 << 800.0;
    // The real amount may fall below zero; it is not stopped at 0.
    QTest::newRow("no lines") << QList<double>{} << "5" << false << 0.0 << -5.0;
    QTest::newRow("discount above total") << QList<double>{10} << "15" << false << 10.0 << -5.0;
    QTest::newRow("not a number") << QList<double>{10} << "abc" << false << 10.0 << 10.0;
    // With plain set, "1,200.00" is not a number, and text that is not a number counts as no
    // discount, so 2000 stays 2000. Without plain the same text takes off 1200.
    QTest::newRow("receipt: separator does not parse") << QList<double>{2000} << "1,200.00" << true << 2000.0 << 2000.0;
    QTest::newRow("receipt: plain number") << QList<double>{2000} << "200" << true << 2000.0 << 1800.0;
}

void TestLineCalc::footer()
{
    QFETCH(QList<double>, amounts);
    QFETCH(QString, discount);
    QFETCH(bool, plain);
    MemTable t = lineTable();
    for (double a : amounts) {
        t.append();
        t.setFieldValue(u"amt", a);
        t.post();
    }
    // A deleted line no longer counts.
    t.append();
    t.setFieldValue(u"amt", 1000.0);
    t.post();
    t.deleteCurrent();
    const FooterTotals f = ComputeFooter(t, discount, settings(), plain);
    QTEST(f.total, "total");
    QTEST(f.real, "real");
}

// The kept sum of a field is, after every change of the lines, the sum SumField makes: the lines
// added in blocks, values that are not finite counted as 0 and said unreadable. A listener of the
// table that comes after it finds it current.
void TestLineCalc::keptSumFollowsTheLines()
{
    // as a reply with a floating-point column loads them
    const auto load = [](int rows) {
        // The table has just the two fields the sums need here; amt comes first, so the test can
        // use column 0 throughout.
        MemTable t;
        t.addField(QStringLiteral("amt"), FieldKind::Float);
        t.addField(QStringLiteral("qty"), FieldKind::Float);
        t.open();
        t.beginLoad(rows);
        for (int r = 0; r < rows; ++r) {
            const MemTable::RowId row = t.loadRow();
            // Doubles near 1e16 are 2 apart, so a small amount added to such a sum is lost, while
            // amounts summed in another block first keep their fractions. This makes the result
            // depend on the order of adding. The infinite value at row 2100 makes the sum
            // unreadable at the start.
            const double amt = r == 0 || r == 1500 ? 1e16 : r == rows - 1 ? -1e16 : r == 2100 ? -qInf() : 0.125 * (r % 7) - 0.3;
            // Some amounts are left NULL, so empty cells occur throughout the table.
            if (r % 11 != 4)
                t.loadDouble(row, 0, amt);
            t.loadDouble(row, 1, r);
        }
        t.endLoad();
        return t;
    };
    MemTable t = load(3000);
    // The lines are already there, so the first sum has to come from what the table holds, not
    // from notifications.
    KeptFieldSum kept(t, QStringLiteral("amt"));
    // The reference is added up anew from the cells on each call. With inBlocks it adds each block
    // from 0 and then the block sums; without it, the whole table counts as one block.
    const auto blocked = [&t](bool inBlocks, bool *unreadable) {
        double sum = 0;
        *unreadable = false;
        const int n = t.rowCount();
        const int block = inBlocks ? kSumBlockRows : std::max(n, 1);
        for (int from = 0; from < n; from += block) {
            double part = 0;
            for (int r = from; r < std::min(n, from + block); ++r) {
                if (t.isNull(r, 0))
                    continue;
                const double v = t.toDouble(r, 0);
                if (std::isfinite(v))
                    part += v;
                else
                    *unreadable = true;
            }
            sum += part;
        }
        return sum;
    };
    bool unreadable = false;
    // If both orders gave the same sum, the checks below could not notice a kept sum that adds in
    // the wrong order.
    QVERIFY(blocked(true, &unreadable) != blocked(false, &unreadable));  // the order shows
    const auto check = [&](const char *step) {
        bool wantUnreadable = false, keptUnreadable = false;
        const double want = blocked(true, &wantUnreadable);
        const double got = kept.sum(&keptUnreadable);
        const QString what = QStringLiteral("%1: kept %2, lines %3").arg(QLatin1String(step)).arg(got, 0, 'g', 17).arg(want, 0, 'g', 17);
        // The sums are compared with ==, without tolerance, since the kept sum has to match to the
        // last bit; 17 digits in the message are enough to show such a difference.
        QVERIFY2(got == want && keptUnreadable == wantUnreadable, qPrintable(what));
        QVERIFY2(SumField(t, QStringLiteral("amt")) == want, qPrintable(what));
        // SumBillTotals reports an unreadable amount as NaN, where SumField leaves the value out
        // and returns a number.
        QCOMPARE(std::isnan(SumBillTotals(t).amt), wantUnreadable);
    };
    // a listener that comes after the kept sum
    struct Later : MemTable::Listener {
        std::function<void()> changed;
        void cellsChanged(int, int, int) override { changed(); }
        void rowsInserted(int, int) override { changed(); }
        void rowsRemoved(int, int) override { changed(); }
        void tableReset() override { changed(); }
    } later;
    int heard = 0;
    // The callback is set before the listener is added: calling an empty std::function throws.
    later.changed = [&] {
        ++heard;
        check("in a later listener");
    };
    t.addListener(&later);
    check("first");
    // This was the one unreadable value, so the mark has to go away again and not stick once set.
    t.setValue(2100, 0, 5.0);
    check("the unreadable line mended");
    t.setValue(7, 0, 0.375);
    // A change in the other column must leave the sum of amt as it is.
    t.setValue(7, 1, 99.0);
    check("a line in the first block");
    t.setValue(2999, 0, QVariant());
    check("a line emptied");
    t.setCurrentRow(1500);
    QVERIFY(t.edit());
    // The check before post() wants the buffered value in the sum already; after cancel() further
    // down, the old value has to be back.
    t.setFieldValue(0, 0.125);
    check("a line in the edit buffer");
    QVERIFY(t.post());
    check("posted");
    QVERIFY(t.edit());
    t.setFieldValue(0, 1234.5);
    t.cancel();
    check("cancelled");
    t.append();
    t.setFieldValue(0, 2.5);
    QVERIFY(t.post());
    check("a line appended");
    // An inserted line pushes the later ones down by one, so lines cross from one block into the
    // next. The block sums from that place on have to follow, not just the one that got the new
    // line.
    t.setCurrentRow(2200);
    t.insert();
    t.setFieldValue(0, 0.1);
    QVERIFY(t.post());
    check("a line inserted in the last block");
    t.setCurrentRow(1100);
    t.insert();
    t.setFieldValue(0, 1e16);
    QVERIFY(t.post());
    check("a line inserted in the second block");
    t.setValue(t.rowCount() - 2, 0, 2.75);
    check("a line in the last block");
    t.setCurrentRow(t.rowCount() - 2);
    QVERIFY(t.deleteCurrent());
    check("that line deleted");
    t.setCurrentRow(3);
    QVERIFY(t.deleteCurrent());
    check("a line deleted");
    // The new lines bring back an infinite value at row 2100, so the sum turns unreadable again;
    // kept stays tied to t, whose contents have been exchanged.
    MemTable other = load(2500);
    t.swap(other);
    check("other lines");
    // Guards against a listener that was never called, in which case its checks would have passed
    // unseen.
    QVERIFY(heard > 10);
    t.removeListener(&later);
    // Closing drops the lines, and the unreadable mark has to go with them.
    t.close();
    QCOMPARE(kept.sum(&unreadable), 0.0);
    QVERIFY(!unreadable);
}

void TestLineCalc::headerTotals()
{
    MemTable t = lineTable();
    const double rows[][5] = {{2, 0.13, 1.13, 0.5, 0.63}, {3.5, 1.2987, 11.2887, 9.99, 1.2987}};
    for (const auto &r : rows) {
        t.append();
        t.setFieldValue(u"qty", r[0]);
        t.setFieldValue(u"taxamt", r[1]);
        t.setFieldValue(u"amt", r[2]);
        t.setFieldValue(u"costamt", r[3]);
        t.setFieldValue(u"profit", r[4]);
        t.post();
    }
    // Header sums are not rounded to the amount decimals, unlike the footer: 1.13 + 11.2887 stays
    // 12.4187.
    const BillTotals b = SumBillTotals(t);
    QCOMPARE(b.qty, 5.5);
    QVERIFY(std::abs(b.taxamt - 1.4287) < 1e-12);
    QVERIFY(std::abs(b.amt - 12.4187) < 1e-12);
    QVERIFY(std::abs(b.costamt - 10.49) < 1e-12);
    QVERIFY(std::abs(b.profit - 1.9287) < 1e-12);
    // A table without any fields gives 0, not NaN, which is kept for unreadable values.
    QVERIFY(SumBillTotals(MemTable()).amt == 0);
}

void TestLineCalc::sumReadsTheEditRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QVariant>("amt");
    QTest::addColumn<double>("sum");
    // The stored amounts 1.25, 3.5 and 2.25 make 7. With the first replaced by 7 the sum is 7 +
    // 3.5 + 2.25 = 12.75; the emptied middle line leaves 1.25 + 2.25 = 3.5.
    QTest::newRow("first") << 0 << QVariant(7.0) << 12.75;
    QTest::newRow("middle") << 1 << QVariant(7.0) << 10.5;
    QTest::newRow("last") << 2 << QVariant(7.0) << 11.75;
    QTest::newRow("middle emptied") << 1 << QVariant() << 3.5;
}

// The line being edited counts with the value in its edit buffer, wherever it stands.
void TestLineCalc::sumReadsTheEditRow()
{
    QFETCH(int, row);
    QFETCH(QVariant, amt);
    MemTable t = lineTable();
    for (double a : {1.25, 3.5, 2.25}) {
        t.append();
        t.setFieldValue(u"amt", a);
        t.setFieldValue(u"qty", 1);
        t.post();
    }
    t.setCurrentRow(row);
    QVERIFY(t.edit());
    QVERIFY(t.setFieldValue(u"amt", amt));
    QTEST(SumField(t, QStringLiteral("amt")), "sum");
    QTEST(SumBillTotals(t).amt, "sum");
    QCOMPARE(SumBillTotals(t).qty, 3.0);
    // Posting moves the value from the buffer into the row; it must be counted once before and
    // once after, so the sum stays the same.
    QVERIFY(t.post());
    QTEST(SumBillTotals(t).amt, "sum");
}

void TestLineCalc::otherKinds_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("accQty");
    QTest::addColumn<double>("amt");
    QTest::addColumn<double>("rveAmt");
    QTest::addColumn<double>("plQty");
    QTest::addColumn<double>("costamt");
    QTest::addColumn<double>("profit");
    QTest::addColumn<double>("amtOut");
    QTest::addColumn<QString>("digit2");
    // price 2.5, disc 1: cost price 2.5
    QTest::newRow("stock-taking loss") << int(LineRule::StockTake) << 8.0 << 10.0 << 0.0 << 0.0 << -2.0 << -5.0 << -5.0
                                       << 20.0 << "5";
    QTest::newRow("stock-taking profit") << int(LineRule::StockTake) << 12.0 << 10.0 << 0.0 << 0.0 << 2.0 << 5.0 << 5.0
                                         << 30.0 << "5";
    QTest::newRow("receipt within outstanding") << int(LineRule::Charge) << 0.0 << 0.0 << 80.0 << 100.0 << 0.0 << 0.0
                                                << 0.0 << 80.0 << "0";
    // A receipt above the outstanding 100 is cut to 100. A negative one is set to the full 100 as
    // well, not to 0.
    QTest::newRow("receipt above outstanding") << int(LineRule::Charge) << 0.0 << 0.0 << 150.0 << 100.0 << 0.0 << 0.0
                                               << 0.0 << 100.0 << "0";
    QTest::newRow("receipt negative") << int(LineRule::Charge) << 0.0 << 0.0 << -5.0 << 100.0 << 0.0 << 0.0 << 0.0
                                      << 100.0 << "0";
}

void TestLineCalc::otherKinds()
{
    QFETCH(int, rule);
    LineInput in;
    in.price = 2.5;
    in.disc = 1;
    QFETCH(double, qty);
    QFETCH(double, accQty);
    QFETCH(double, amt);
    QFETCH(double, rveAmt);
    in.qty = qty;
    in.accQty = accQty;
    in.amt = amt;
    in.rveAmt = rveAmt;
    const LineResult r = ComputeLine(LineRule(rule), in, settings());
    QTEST(r.plQty, "plQty");
    QTEST(r.costamt, "costamt");
    QTEST(r.profit, "profit");
    QTEST(r.amt, "amtOut");
    QTEST(r.digits[2], "digit2");
}

void TestLineCalc::assemblyDifference()
{
    // The flag decides which way the difference is taken: 100 - 60 = 40 when true, 60 - 100 = -40
    // when false. Equal sums must give a plain 0 in either case.
    QCOMPARE(AssemblyDifference(true, 100, 60), 40.0);
    QCOMPARE(AssemblyDifference(false, 100, 60), -40.0);
    QCOMPARE(NumberText(AssemblyDifference(true, 5, 5)), QStringLiteral("0"));
}

// No application object is created, so a test added here cannot count on an event loop.
QTEST_APPLESS_MAIN(TestLineCalc)
#include "tst_linecalc.moc"
