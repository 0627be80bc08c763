/*
 * Checks the rounding, parsing, Chinese amount wording, digit boxes and display masks that the
 * client uses for money and quantities. Most tests are tables: a _data slot supplies rows, and the
 * slot of the same name fetches one row and compares. Settings are usually passed in a local
 * NumberSettings, so those rows do not depend on the session. The two tests that go through the
 * shared session save it first and put it back at the end.
 */
#include "amounts.h"
#include "memtable.h"
#include "sessionsettings.h"

#include <QTest>

#include <cmath>
#include <limits>

// Qt Test finds these slots by name and calls roundToDecimals_data() before roundToDecimals(), and
// so on. A pair therefore has to be renamed together, and the column names and types in both
// halves must agree.
class TstAmounts : public QObject {
    Q_OBJECT
private slots:
    void roundToDecimals_data();
    void roundToDecimals();
    void roundNonFinite();
    void roundTexts_data();
    void roundTexts();
    void parseNumber_data();
    void parseNumber();
    void amtToCN_data();
    void amtToCN();
    void numToCN_data();
    void numToCN();
    void amtToNum_data();
    void amtToNum();
    void amtDigitWithUnit_data();
    void amtDigitWithUnit();
    void amountColumns();
    void numberFormat_data();
    void numberFormat();
    void decimalPlaces_data();
    void decimalPlaces();
    void displayFormatOfMarker_data();
    void displayFormatOfMarker();
    void formatNumberText_data();
    void formatNumberText();
    void versionText_data();
    void versionText();
    void currencyEdit();
    void sessionSettings();
    void configuredDisplayFormat_data();
    void configuredDisplayFormat();
};

// Halves go away from zero, judged by the decimal number as written and not by its binary value.
void TstAmounts::roundToDecimals_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // The double nearest to 2.675 lies slightly below it, so plain scaling and rounding could give
    // 2.67. The expected 2.68 demands a correction for that error.
    QTest::newRow("2.675 stored below") << 2 << 2.675 << 2.68;
    QTest::newRow("-2.675") << 2 << -2.675 << -2.68;
    QTest::newRow("0.5") << 0 << 0.5 << 1.0;
    QTest::newRow("-0.5") << 0 << -0.5 << -1.0;
    QTest::newRow("2.5") << 0 << 2.5 << 3.0;
    QTest::newRow("-2.5") << 0 << -2.5 << -3.0;
    QTest::newRow("zero") << 2 << 0.0 << 0.0;
    // A setting of -1 means no rounding at all, unlike the other settings outside the range.
    QTest::newRow("unchanged") << -1 << 1.23456 << 1.23456;
    // 7 and -2 fall back to two places, while 6 is still honoured further down.
    QTest::newRow("7 -> 2 places") << 7 << 1.23456 << 1.23;
    QTest::newRow("-2 -> 2 places") << -2 << 1.23456 << 1.23;
    QTest::newRow("1.005") << 2 << 1.005 << 1.01;
    QTest::newRow("1.0005 at 3") << 3 << 1.0005 << 1.001;
    QTest::newRow("0.05 at 1") << 1 << 0.05 << 0.1;
    QTest::newRow("6 places") << 6 << 1.2345675 << 1.234568;
    QTest::newRow("4 places") << 4 << 3.14159 << 3.1416;
    // The counterpart of the 1.005 row: the correction for binary error must stay small enough
    // that 1.004999 still rounds down to 1.
    QTest::newRow("just below half") << 2 << 1.004999 << 1.0;
    QTest::newRow("down") << 2 << 1.234 << 1.23;
    QTest::newRow("negative down") << 2 << -1.234 << -1.23;
    QTest::newRow("large amount") << 2 << 12345678901.235 << 12345678901.24;
    // Scaled by 100, this no longer fits a 64-bit integer, so the value has to come back
    // untouched. The next row reaches the same limit through its places: 1e17 times 10^6 is 1e23.
    QTest::newRow("beyond 64 bits unchanged") << 2 << 1e300 << 1e300;
    QTest::newRow("beyond 64 bits negative") << 6 << -1e17 << -1e17;
}

void TstAmounts::roundToDecimals()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(RoundToDecimals(decimals, value), expected);
    // RoundMoney takes no places, so only the two-place rows apply to it. They include the values
    // too large to scale.
    if (decimals == 2)
        QCOMPARE(RoundMoney(value), expected);
}

void TstAmounts::roundNonFinite()
{
    // NaN is not equal to itself, hence isnan instead of a comparison with an expected value.
    QVERIFY(std::isnan(RoundMoney(std::numeric_limits<double>::quiet_NaN())));
    QCOMPARE(RoundMoney(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

// The texts carry no thousands separators and no padding zeros, whatever the number of places.
void TstAmounts::roundTexts_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("amount");
    QTest::newRow("2 places") << 2 << 12.345 << "12.35" << "12.35";
    QTest::newRow("2.675") << 2 << 2.675 << "2.68" << "2.68";
    QTest::newRow("4 places") << 4 << 1.23456 << "1.2346" << "1.2346";
    QTest::newRow("whole") << 0 << 2.5 << "3" << "3";
    // Two places are an upper limit here: 100.0 gives "100", not "100.00".
    QTest::newRow("no trailing zeros") << 2 << 100.0 << "100" << "100";
    // 0.125 is exact in binary, so this is a true tie, and it goes away from zero to -0.13.
    QTest::newRow("negative") << 2 << -0.125 << "-0.13" << "-0.13";
    QTest::newRow("no separators") << 2 << 1234567.891 << "1234567.89" << "1234567.89";
}

void TstAmounts::roundTexts()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, price);
    QFETCH(QString, amount);
    NumberSettings s;
    // Both settings get the same places, because each row expects the price and the amount text to
    // agree.
    s.pointPrice = decimals;
    s.pointAmt = decimals;
    QCOMPARE(RoundPriceText(value, s), price);
    QCOMPARE(RoundAmountText(value, s), amount);
}

// Text that is not a number gives 0, so a caller cannot tell it from a real zero or an empty
// field.
void TstAmounts::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // Commas are dropped before parsing: "1,234.5" is read as 1234.5.
    QTest::newRow("separators") << "1,234.5" << 1234.5;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blanks") << " 12 " << 12.0;
    QTest::newRow("negative") << "-1,000" << -1000.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("two points") << "1.2.3" << 0.0;
    // The word for infinity must not get through as an infinite amount.
    QTest::newRow("infinity") << "inf" << 0.0;
    // Once the commas are gone nothing is left, which counts as empty.
    QTest::newRow("only commas") << ",," << 0.0;
}

void TstAmounts::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(ParseNumber(text), expected);
}

// The wording follows a few rules. 整 closes an amount that has neither 角 nor 分, so 10 ends in 元整
// but 12.5 ends in 伍角. A run of missing digits is read as one 零: 90009 is 玖万零玖元整. Below one yuan
// the 元 part is left out: 0.5 is just 伍角.
void TstAmounts::amtToCN_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");
    struct Case {
        double amount;
        const char *expected;
    };
    // Rounding to the fen comes before the wording: 0.005 becomes 壹分, while -0.001 becomes zero
    // and loses its 负. Large amounts stack the units, so 1e12 is 壹万亿 and 1e16 is 壹亿亿. From 1e20
    // on, and for NaN or infinity, the expected text is empty.
    const Case cases[] = {
        {0, "零元整"},
        {0.5, "伍角"},
        {0.05, "伍分"},
        {0.005, "壹分"},
        {1.05, "壹元零伍分"},
        {10, "壹拾元整"},
        {12.5, "壹拾贰元伍角"},
        {20.3, "贰拾元叁角"},
        {1001, "壹仟零壹元整"},
        {1010.1, "壹仟零壹拾元壹角"},
        {10010, "壹万零壹拾元整"},
        {90009, "玖万零玖元整"},
        {100100, "壹拾万零壹佰元整"},
        {1000100, "壹佰万零壹佰元整"},
        {100000000, "壹亿元整"},
        {100010000, "壹亿零壹万元整"},
        {100000101, "壹亿零壹佰零壹元整"},
        {-1234.56, "负壹仟贰佰叁拾肆元伍角陆分"},
        {1234567890.12, "壹拾贰亿叁仟肆佰伍拾陆万柒仟捌佰玖拾元壹角贰分"},
        // Negative and zero.
        {-0.001, "零元整"},
        {-0.01, "负壹分"},
        {-0.5, "负伍角"},
        {-10, "负壹拾元整"},
        // Further shapes.
        {0.1, "壹角"},
        {1.1, "壹元壹角"},
        {1.01, "壹元零壹分"},
        {2.675, "贰元陆角捌分"},
        {10000, "壹万元整"},
        {100000000.5, "壹亿元伍角"},
        {110000000, "壹亿壹仟万元整"},
        {1000000000000.0, "壹万亿元整"},
        {1000000000000.01, "壹万亿元零壹分"},
        {1e16, "壹亿亿元整"},
        {2e17, "贰拾亿亿元整"},
        // Too large to write, or no number at all.
        {1e20, ""},
        {-1e25, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    // Seventeen significant digits keep the row names apart: with %g, 1000000000000 and
    // 1000000000000.01 would both be named 1e+12.
    for (const Case &c : cases)
        QTest::addRow("%.17g", c.amount) << c.amount << QString::fromUtf8(c.expected);
}

void TstAmounts::amtToCN()
{
    QFETCH(double, amount);
    QFETCH(QString, expected);
    QCOMPARE(AmtToCN(amount), expected);
}

// Only a single digit or a lone minus has a character of its own. Other text gives 零, and so does
// "12", which is not split into its digits.
void TstAmounts::numToCN_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const char *digits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
    for (int d = 0; d < 10; ++d)
        QTest::addRow("%d", d) << QString::number(d) << QString::fromUtf8(digits[d]);
    QTest::newRow("minus") << "-" << "负";
    QTest::newRow("empty") << "" << "零";
    QTest::newRow("two digits") << "12" << "零";
    QTest::newRow("point") << "." << "零";
    QTest::newRow("letter") << "a" << "零";
    QTest::newRow("currency sign") << "¥" << "零";
}

void TstAmounts::numToCN()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(NumToCN(text), expected);
}

// Positions count from the right, starting at the fen: 0 is 分, 1 is 角, 2 is 元. 1234.5 is 123450
// fen, so positions 0 to 5 read 0, 5, 4, 3, 2, 1 and position 6 is empty.
void TstAmounts::amtToNum_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");
    const char *boxes1234[] = {"0", "5", "4", "3", "2", "1", ""};
    for (int p = 0; p < 7; ++p)
        QTest::addRow("1234.5 @%d", p) << p << 1234.5 << QString::fromLatin1(boxes1234[p]);
    // Position 9 is the last box and takes whatever is left. 1234567890.12 has twelve digits in
    // fen; positions 0 to 8 use nine of them and "123" remains.
    QTest::newRow("top box") << 9 << 1234567890.12 << "123";
    QTest::newRow("top box 8 digits") << 9 << 12345678.9 << "1";
    QTest::newRow("top box short") << 9 << 1234567.5 << "";
    // 123456750 fen has nine digits, so the leading 1 sits at position 8 and the last box above
    // stays empty.
    QTest::newRow("8 @ 7 digits") << 8 << 1234567.5 << "1";
    // -5 has the digits 500 at positions 0 to 2, and the minus takes the next box to the left.
    QTest::newRow("minus above digits") << 3 << -5.0 << "-";
    QTest::newRow("minus units") << 2 << -5.0 << "5";
    QTest::newRow("beyond") << 10 << 1234567890.12 << "";
    QTest::newRow("negative position") << -1 << 1.0 << "";
    // The amount is rounded to the fen before it is split, so 0.005 shows a 1 in the fen box.
    QTest::newRow("rounded") << 0 << 0.005 << "1";
    // Zero still fills its 分 and 元 boxes, as in 0.00, and leaves the boxes above them empty.
    QTest::newRow("zero fen") << 0 << 0.0 << "0";
    QTest::newRow("zero yuan") << 2 << 0.0 << "0";
    QTest::newRow("zero tens") << 3 << 0.0 << "";
}

void TstAmounts::amtToNum()
{
    QFETCH(int, position);
    QFETCH(double, amount);
    QFETCH(QString, expected);
    QCOMPARE(AmtToNum(position, amount), expected);
}

// The same counting from the fen, but the currency sign goes into the first free box left of the
// digits: for 1234.5 they end at position 5 and ¥ stands at 6.
void TstAmounts::amtDigitWithUnit_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");
    const char *boxes[] = {"0", "5", "4", "3", "2", "1", "¥", ""};
    for (int p = 0; p < 8; ++p)
        QTest::addRow("¥1234.5 @%d", p) << p << 1234.5 << "¥" << QString::fromUtf8(boxes[p]);
    // 12345678901234.5: 14 integer digits, 百亿 at 12, the rest with the sign at 13.
    QTest::newRow("亿 box") << 10 << 12345678901234.5 << "¥" << "6";
    QTest::newRow("百亿 box") << 12 << 12345678901234.5 << "¥" << "4";
    // Sixteen digits in fen leave "123" for the last box. No box is left above it, so the sign is
    // put in front of the digits.
    QTest::newRow("top box") << 13 << 12345678901234.5 << "¥" << "¥123";
    QTest::newRow("top box short") << 13 << 1234.5 << "¥" << "";
    // Without a unit, the box that would hold the sign is empty.
    QTest::newRow("no unit") << 6 << 1234.5 << "" << "";
    // A negative amount needs two extra boxes: the minus at 6, next to the digits, then the sign
    // at 7.
    QTest::newRow("negative: minus") << 6 << -1234.5 << "¥" << "-";
    QTest::newRow("negative: sign") << 7 << -1234.5 << "¥" << "¥";
    QTest::newRow("beyond") << 14 << 1234.5 << "¥" << "";
    QTest::newRow("negative position") << -1 << 1234.5 << "¥" << "";
}

void TstAmounts::amtDigitWithUnit()
{
    QFETCH(int, position);
    QFETCH(double, amount);
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    QCOMPARE(AmtDigitWithUnit(position, amount, unit), expected);
}

// The list pairs column names with texts in a fixed order: the wording first, then the boxes for
// positions 0 to 13. Index i therefore holds position i - 1, and ¥ at position 6 appears as w1 at
// index 7.
void TstAmounts::amountColumns()
{
    const auto cols = AmountColumns(1234.5, QStringLiteral("¥"));
    QCOMPARE(cols.size(), 15);
    const char *expected[][2] = {{"cnamt", "壹仟贰佰叁拾肆元伍角"}, {"f1", "0"}, {"j1", "5"}, {"y1", "4"},
                                 {"s1", "3"}, {"b1", "2"}, {"q1", "1"}, {"w1", "¥"}, {"sw1", ""}, {"bw1", ""},
                                 {"qw1", ""}, {"yy1", ""}, {"sy1", ""}, {"by1", ""}, {"qy1", ""}};
    for (int i = 0; i < 15; ++i) {
        QCOMPARE(cols.at(i).first, QString::fromLatin1(expected[i][0]));
        QCOMPARE(cols.at(i).second, QString::fromUtf8(expected[i][1]));
    }
}

// The mask depends on the kind, its decimals and its separator switch. Decimals outside the kind's
// range do not fail but give a mask of optional digits.
void TstAmounts::numberFormat_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("comma");
    QTest::addColumn<QString>("expected");
    const char *withSep[] = {"#,##0", "#,##0.0", "#,##0.00", "#,##0.000", "#,##0.0000"};
    const char *without[] = {"0", "0.0", "0.00", "0.000", "0.0000"};
    // Kinds 0 and 2 share their rules, so the same rows run for both: 0 to 4 places are written
    // out as fixed zeros.
    for (int kind : {0, 2}) {
        for (int d = 0; d <= 4; ++d) {
            QTest::addRow("kind %d, %d, on", kind, d) << kind << d << 1 << QString::fromLatin1(withSep[d]);
            QTest::addRow("kind %d, %d, off", kind, d) << kind << d << 0 << QString::fromLatin1(without[d]);
        }
        // 5 and -1 are out of range and give the mask with four optional places. The separator
        // switch still counts.
        QTest::addRow("kind %d, 5, on", kind) << kind << 5 << 1 << "#,##.####";
        QTest::addRow("kind %d, -1, off", kind) << kind << -1 << 0 << "#.####";
        // Only the value 1 turns the separators on, so 2 behaves like 0.
        QTest::addRow("kind %d, comma 2 = off", kind) << kind << 2 << 2 << "0.00";
    }
    QTest::newRow("price 0 on") << 1 << 0 << 1 << "#,##0";
    QTest::newRow("price 6 off") << 1 << 6 << 0 << "0.000000";
    // Kind 1 goes up to ten places; 11 is the first that falls back to optional digits.
    QTest::newRow("price 10 on") << 1 << 10 << 1 << "#,##0.0000000000";
    QTest::newRow("price 11 on") << 1 << 11 << 1 << "#,##.##########";
    QTest::newRow("price 11 off") << 1 << 11 << 0 << "#.##########";
    // Kind 3 has no separators even though the helper switches the others on.
    QTest::newRow("ratio 2, separators ignored") << 3 << 2 << 1 << "0.00";
    QTest::newRow("ratio 0") << 3 << 0 << 0 << "0";
    QTest::newRow("ratio 5") << 3 << 5 << 1 << "#.####";
    // An unknown kind gives an empty mask.
    QTest::newRow("kind 4") << 4 << 2 << 1 << "";
    QTest::newRow("kind -1") << -1 << 2 << 1 << "";
}

// Gives the four kinds the same places and the other three the same separator switch, so the kind
// in a row selects the rule without changing the setting.
static NumberSettings allKinds(int decimals, int comma)
{
    NumberSettings s;
    s.pointQty = s.pointPrice = s.pointAmt = s.pointRatio = decimals;
    s.commaQty = s.commaPrice = s.commaAmt = comma;
    return s;
}

void TstAmounts::numberFormat()
{
    QFETCH(int, kind);
    QFETCH(int, decimals);
    QFETCH(int, comma);
    QFETCH(QString, expected);
    QCOMPARE(GetNumberFormat(kind, allKinds(decimals, comma)), expected);
}

void TstAmounts::decimalPlaces_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("expected");
    // The edit precision is not the display precision here: a price setting of 6 gives 10 places,
    // although its mask shows six zeros. Settings 3 and 10 are returned as they are.
    QTest::newRow("price 6") << 1 << 6 << 10;
    QTest::newRow("price 3") << 1 << 3 << 3;
    QTest::newRow("price 10") << 1 << 10 << 10;
    QTest::newRow("qty 3") << 0 << 3 << 3;
    // For the quantity and amount kinds a setting out of range gives 4, both above it, as here,
    // and below it, as in the -1 row.
    QTest::newRow("qty 5") << 0 << 5 << 4;
    QTest::newRow("amount 2") << 2 << 2 << 2;
    QTest::newRow("amount -1") << 2 << -1 << 4;
    QTest::newRow("ratio 4") << 3 << 4 << 4;
    QTest::newRow("ratio 0") << 3 << 0 << 0;
    QTest::newRow("other kind") << 7 << 2 << 0;
}

void TstAmounts::decimalPlaces()
{
    QFETCH(int, kind);
    QFETCH(int, setting);
    QFETCH(int, expected);
    QCOMPARE(GetDecimalPlaces(kind, allKinds(setting, 1)), expected);
}

// A marker stored for a column stands for a kind of number. Each kind has its own number of places
// here, so the expected mask shows which setting was read: three zeros can only be the quantity.
void TstAmounts::displayFormatOfMarker_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("expected");
    // quantity 3 places, price 4, amount 2, ratio 1; separators on (ratios never have them)
    QTest::newRow("quantity") << "#.##" << "#,##0.000";
    QTest::newRow("price") << "#.##########" << "#,##0.0000";
    QTest::newRow("amount") << "#.####" << "#,##0.00";
    QTest::newRow("whole") << "#.#" << "#,##0";
    QTest::newRow("ratio") << "#.###" << "0.0";
    QTest::newRow("percent") << "%" << "0.0";
    // These markers are recognised but stand for the default display, hence the empty result. A
    // text that is no marker is returned as it came.
    for (const char *m : {"#.#####", "‰", "#.######", "#.#######", "#.########", "x"})
        QTest::addRow("default %s", m) << QString::fromUtf8(m) << "";
    QTest::newRow("own mask") << "0.00" << "0.00";
    QTest::newRow("empty") << "" << "";
    // A trailing blank is not trimmed, so the text no longer matches the quantity marker and
    // passes through as an own mask.
    QTest::newRow("exact compare") << "#.## " << "#.## ";
    // Case counts as well: "x" is a marker, "X" is not.
    QTest::newRow("upper X") << "X" << "X";
}

void TstAmounts::displayFormatOfMarker()
{
    QFETCH(QString, marker);
    QFETCH(QString, expected);
    NumberSettings s;
    s.pointQty = 3;
    s.pointPrice = 4;
    s.pointAmt = 2;
    s.pointRatio = 1;
    QCOMPARE(DisplayFormatOfMarker(marker, s), expected);
}

// The formatted number is cut at its decimal point. Part 0 is the text before it and part 1 the
// point with what follows, so 12,345.60 gives "12,345" and ".60".
void TstAmounts::formatNumberText_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("pointAmt");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer part") << 0 << 2 << 12345.6 << "12,345";
    QTest::newRow("decimal part") << 1 << 2 << 12345.6 << ".60";
    // With no places the number is rounded before the cut: 12345.6 becomes "12,346", and part 1
    // has nothing to show.
    QTest::newRow("no point: integer") << 0 << 0 << 12345.6 << "12,346";
    QTest::newRow("no point: decimals") << 1 << 0 << 12345.6 << "";
    // The integer part is cut from -1,234.50, not rounded by itself, so it stays at 1,234.
    QTest::newRow("negative") << 0 << 2 << -1234.5 << "-1,234";
    QTest::newRow("zero") << 1 << 2 << 0.0 << ".00";
    QTest::newRow("other part") << 2 << 2 << 12345.6 << "";
}

void TstAmounts::formatNumberText()
{
    QFETCH(int, part);
    QFETCH(int, pointAmt);
    QFETCH(double, value);
    QFETCH(QString, expected);
    NumberSettings s;
    s.commaAmt = 1;
    s.pointAmt = pointAmt;
    QCOMPARE(FormatNumberText(part, NumberKindAmt, value, s), expected);
}

// One decimal is always shown, so 4 reads "4.0". 10.25 is an exact tie in binary and has to go up
// to 10.3, where rounding half to even would give 10.2.
void TstAmounts::versionText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("4.1") << 4.1 << "4.1";
    QTest::newRow("4") << 4.0 << "4.0";
    QTest::newRow("10.25") << 10.25 << "10.3";
}

void TstAmounts::versionText()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(VersionText(value), expected);
}

// The function is a template over the edit's type, so a plain struct with the two setters can
// stand in for a widget and record what it was given.
void TstAmounts::currencyEdit()
{
    struct Edit {
        int decimals = -1;
        QString format;
        void setDecimals(int d) { decimals = d; }
        void setDisplayFormat(const QString &f) { format = f; }
    } edit;
    NumberSettings s;
    s.pointPrice = 6;
    s.commaPrice = 1;
    ApplyNumberFormatToCurrencyEdit(NumberKindPrice, &edit, s);
    // The edit accepts ten places while its mask shows six, the same split as in the decimalPlaces
    // rows.
    QCOMPARE(edit.decimals, 10);
    QCOMPARE(edit.format, QStringLiteral("#,##0.000000"));
    // A null edit must be accepted without a crash; getting past this call is the whole check. The
    // cast is needed because a bare nullptr gives the template no type to deduce.
    ApplyNumberFormatToCurrencyEdit(NumberKindAmt, static_cast<Edit *>(nullptr), s);
}

// The short forms read the system settings of the session.
void TstAmounts::sessionSettings()
{
    SessionSettings &s = Session();
    // A full copy, so that the last line can put back every field changed below.
    const SessionSettings saved = s;
    // The four places differ and the quantity has its separators off, so a short form that read
    // the wrong field would give a different text.
    s.PointQty = 3;
    s.PointPrice = 6;
    s.PointAmt = 2;
    s.PointRatio = 1;
    s.CommaQty = 0;
    s.CommaPrice = 1;
    s.CommaAmt = 1;
    s.AmtUnit = QStringLiteral("¥");
    QCOMPARE(GetNumberFormat(NumberKindAmt), QStringLiteral("#,##0.00"));
    QCOMPARE(GetNumberFormat(NumberKindQty), QStringLiteral("0.000"));
    QCOMPARE(GetNumberFormat(NumberKindPrice), QStringLiteral("#,##0.000000"));
    QCOMPARE(GetNumberFormat(NumberKindRatio), QStringLiteral("0.0"));
    QCOMPARE(GetDecimalPlaces(NumberKindPrice), 10);
    QCOMPARE(FormatNumberText(0, NumberKindAmt, 12345.6), QStringLiteral("12,345"));
    QCOMPARE(FormatNumberText(1, NumberKindAmt, 12345.6), QStringLiteral(".60"));
    QCOMPARE(RoundPriceText(1.23456789), QStringLiteral("1.234568"));
    QCOMPARE(RoundAmountText(2.675), QStringLiteral("2.68"));
    // 1234.5 fills positions 0 to 5, so position 6 shows the session's own currency sign.
    QCOMPARE(AmtDigitWithUnit(6, 1234.5), QStringLiteral("¥"));
    struct Edit {
        int decimals = -1;
        QString format;
        void setDecimals(int d) { decimals = d; }
        void setDisplayFormat(const QString &f) { format = f; }
    } edit;
    ApplyNumberFormatToCurrencyEdit(NumberKindAmt, &edit);
    QCOMPARE(edit.decimals, 2);
    QCOMPARE(edit.format, QStringLiteral("#,##0.00"));
    s = saved;
}

// The marker is read from a row of a column configuration table here and then translated as in
// displayFormatOfMarker.
void TstAmounts::configuredDisplayFormat_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << "#.#" << "#,##0";
    QTest::newRow("own mask") << "0.00" << "0.00";
    QTest::newRow("amount") << "#.####" << "#,##0.00";
    QTest::newRow("default display") << "x" << "";
}

void TstAmounts::configuredDisplayFormat()
{
    QFETCH(QString, marker);
    QFETCH(QString, expected);
    SessionSettings &s = Session();
    const SessionSettings saved = s;
    s.PointAmt = 2;
    s.CommaAmt = 1;
    MemTable cfg;
    // The order of the two fields matters, because the rows below are filled by index: 0 is the
    // column name, 1 the marker.
    cfg.addField(QStringLiteral("s_truecolname"), FieldKind::WideText, 50);
    cfg.addField(QStringLiteral("D_ColDisplayFormat"), FieldKind::WideText, 50);  // names are case-insensitive
    QVERIFY(cfg.open());
    // An open table without rows gives an empty mask instead of an error.
    QCOMPARE(GetConfiguredDisplayFormat(cfg), QString());  // no current row
    // The first row holds the quantity marker and the second the marker under test. Reading the
    // first row would give the quantity mask, which is not what the rows expect.
    for (const QString &m : {QStringLiteral("#.##"), marker}) {
        cfg.append();
        cfg.setFieldValue(0, QStringLiteral("amt"));
        cfg.setFieldValue(1, m);
        QVERIFY(cfg.post());
    }
    cfg.first();
    cfg.next();  // the second row is current
    QCOMPARE(GetConfiguredDisplayFormat(cfg), expected);
    s = saved;
}

// The guiless main creates only a core application, so the tests run without a display.
QTEST_GUILESS_MAIN(TstAmounts)
#include "tst_amounts.moc"
