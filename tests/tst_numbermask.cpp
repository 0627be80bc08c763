/*
 * Checks three number functions against tables: formatMask turns a value into text by a mask,
 * formatGeneral does so without one, and roundToMask gives the number that the mask would show.
 * The mask test ties the first and last together by reading the expected text back as a number.
 * Rounding is expected on decimal digits, with halves going away from zero, and results must not
 * depend on the default locale, which is set to German before the tests run.
 */
#include "numbermask.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

class TstNumberMask : public QObject {
    Q_OBJECT
private slots:
    // German swaps the roles of point and comma, so output that followed the default locale would
    // fail rows such as "1,234.00".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }  // must not matter

    void mask_data();
    void mask();
    void general_data();
    void general();
    void rounded_data();
    void rounded();
};

// A 0 forces a digit and a # shows one only if needed: 0.5 is "0.50" under "0.00" but ".5" under
// "#.##", where zero gives an empty text. A comma before the point turns on grouping by thousands
// wherever it stands, so "#,#.#" shows 1234567 as "1,234,567".
void TstNumberMask::mask_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    struct Case {
        const char *mask;
        double value;
        const char *expected;
    };
    // Semicolons part the sections for positive, negative and zero values. An empty negative
    // section falls back to the first with a minus sign. The zero section is chosen after
    // rounding: -0.001 under "#,##0.00;;Zero" rounds to 0.00 and shows "Zero". An empty first
    // section or a value as large as 1e20 gives the general form instead. Digits past the
    // fifteenth become zeros, as in the last row.
    const Case cases[] = {
        {"0", 1234, "1234"},
        {"0", -1234, "-1234"},
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        {"0", 0, "0"},
        {"0.00", 1234, "1234.00"},
        {"0.00", -1234, "-1234.00"},
        {"0.00", 0.5, "0.50"},
        {"0.00", 0, "0.00"},
        {"0.00", 2.675, "2.68"},
        {"0.00", -2.675, "-2.68"},
        {"0.00", 1.005, "1.01"},
        {"0.00", 0.125, "0.13"},
        {"0.00", 9.995, "10.00"},
        {"0.00", -0.001, "0.00"},
        {"0.00", 1e-300, "0.00"},
        {"0.0", 4.1, "4.1"},
        {"0.0", 4, "4.0"},
        {"#.##", 1234, "1234"},
        {"#.##", -1234, "-1234"},
        {"#.##", 0.5, ".5"},
        {"#.##", 0, ""},
        {"#,##0.00", 1234, "1,234.00"},
        {"#,##0.00", -1234, "-1,234.00"},
        {"#,##0.00", 0.5, "0.50"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0.00", 12345.6, "12,345.60"},
        {"#,##0.00", 1234567890.12, "1,234,567,890.12"},
        {"#,##0.00", 999.999, "1,000.00"},
        {"#,##0", 1234567, "1,234,567"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", 12, "12"},
        {"#,##0", 0, "0"},
        {"#,##0.0000", -0.00005, "-0.0001"},
        {"#,##.####", 1234.5, "1,234.5"},
        {"#,##.####", 0, ""},
        {"#,##.####", 0.00001, ""},
        {"#,##.####", 0.25, ".25"},
        {"#.####", 3.14159, "3.1416"},
        {"#.##########", 1234.5678901234, "1234.5678901234"},
        {"0.0000000000", 0.1, "0.1000000000"},
        {"0.####", 1.5, "1.5"},
        {"0.####", 2, "2"},
        {"000.000", 12.3456, "012.346"},
        {"###.###", 12.3456, "12.346"},
        {"0,000", 5, "0,005"},
        {"#,#.#", 1234567, "1,234,567"},
        {"0,0.0", 1234567, "1,234,567.0"},
        {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"},
        {"#,##0.00;(#,##0.00)", 1234, "1,234.00"},
        {"#,##0.00;;Zero", 0, "Zero"},
        {"#,##0.00;;Zero", -0.001, "Zero"},
        {"#,##0.00;;Zero", -1234, "-1,234.00"},
        {"00.0;(0.00)", 1.123, "01.1"},
        {"00.0;(0.00)", -1.123, "(1.12)"},
        {"¥#,##0.00", 1234, "¥1,234.00"},
        {"¥#,##0.00", -1234, "-¥1,234.00"},
        {"'元'0.00", 5, "元5.00"},
        {"0.00\"kg\"", 5, "5.00kg"},
        {"0.00' ; '", 5, "5.00 ; "},
        {".00", 12.5, "12.50"},
        {"0..00", 1.5, "1.50"},
        {"", 1.5, "1.5"},
        {";0.00", 1.5, "1.5"},
        {"0.00", 1e20, "1E20"},
        {"0.00", -1e20, "-1E20"},
        {"0", 123456789012345678.0, "123456789012346000"},
    };
    // Seventeen significant digits name each double exactly, so 2.675 appears in the row name as
    // 2.6749999999999998.
    for (const Case &c : cases)
        QTest::addRow("%s | %.17g", c.mask, c.value) << QString::fromUtf8(c.mask) << c.value << QString::fromUtf8(c.expected);
}

void TstNumberMask::mask()
{
    QFETCH(QString, mask);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(formatMask(mask, value), expected);
    // The number as shown is the number the text reads as, where the text is a plain number.
    QString plain = expected;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    const double shown = plain.toDouble(&ok);
    // Texts such as "(1,234.00)", "5.00kg" or an empty one do not convert, and their rows check
    // formatMask alone.
    if (ok)
        QCOMPARE(roundToMask(mask, value), shown);
}

void TstNumberMask::general_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("integer") << 100.0 << "100";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("negative") << -2.25 << "-2.25";
    // The sum is stored as about 0.30000000000000004; keeping 15 significant digits removes the
    // tail.
    QTest::newRow("binary noise") << 0.1 + 0.2 << "0.3";
    QTest::newRow("rounded price") << 12.35 << "12.35";
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    // Compare the row above: 0.0001 is still written out, while this smaller value takes an
    // exponent.
    QTest::newRow("small scientific") << 0.000015 << "1.5E-5";
    QTest::newRow("large fixed") << 123456789012345.0 << "123456789012345";
    QTest::newRow("large scientific") << 1e20 << "1E20";
    // The same value under the mask "0" is written out with trailing zeros instead of an exponent.
    QTest::newRow("17 digits") << 123456789012345678.0 << "1.23456789012346E17";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "NAN";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-INF";
}

void TstNumberMask::general()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(formatGeneral(value), expected);
}

// The value an export writes for a cell: the number the mask shows.
void TstNumberMask::rounded_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("amount to cents") << "#,##0.00" << 263.0075 << 263.01;
    QTest::newRow("half away from zero") << "0.00" << 2.675 << 2.68;
    QTest::newRow("negative half") << "0.00" << -2.345 << -2.35;
    QTest::newRow("optional decimals") << "0.##" << 1.005 << 1.01;
    QTest::newRow("whole numbers") << "0" << -2.5 << -3.0;
    // The negative section supplies the decimals, but its brackets do not cost the number its
    // sign.
    QTest::newRow("negative section") << "0.00;(0.00)" << -1.234 << -1.23;
    // The section shows only literal text, yet the rounded number is still 0.
    QTest::newRow("zero section") << "0.00;-0.00;'零'" << 0.001 << 0.0;
    QTest::newRow("literal text") << "0.00元" << 5.555 << 5.56;
    QTest::newRow("general keeps 15 digits") << "" << 0.1 + 0.2 << 0.3;
    QTest::newRow("too large for the mask") << "0.00" << 1e20 << 1e20;
}

void TstNumberMask::rounded()
{
    QFETCH(QString, mask);
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(roundToMask(mask, value), expected);
    // Run with each row's mask. Where -0.001 rounds away the result must be plain zero; under the
    // empty mask it stays nonzero and passes by the first half of the check.
    const double tiny = roundToMask(mask, -0.001);
    // signbit is needed because -0.0 == 0.0 is true, so a comparison would miss the sign.
    QVERIFY(tiny != 0 || !std::signbit(tiny));  // never -0
    // NaN is unequal even to itself, hence isnan.
    QVERIFY(std::isnan(roundToMask(mask, std::numeric_limits<double>::quiet_NaN())));
}

// No widgets are used, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TstNumberMask)
#include "tst_numbermask.moc"
