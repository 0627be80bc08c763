// An imported document line: the unit chosen by the product's flag and the computation that runs
// when the line is posted.
#include "core/amounts.h"
#include "platform/memtable.h"
#include "docrules/importline.h"

#include <QtTest>

namespace {

// Builds an empty, open table with the columns of a document line. The before-post hook does the
// computing, so a test adds a line and reads the finished values.
MemTable lineTable(const NumberSettings &numbers)
{
    MemTable t;
    for (const char *f : {"goodsid", "unitid", "by_zunitid", "by_funit1id", "by_funit2id", "barcodecnt"})
        t.addField(QString::fromLatin1(f), FieldKind::Int32);
    for (const char *f : {"qty", "price", "disc", "taxrate", "by_funit1rate", "by_funit2rate", "newprice", "z_qty",
                          "f_qty1", "f_qty2", "costprice", "costamt", "taxamt", "amt", "profit"})
        t.addField(QString::fromLatin1(f), FieldKind::Float);
    for (const char *f : {"tablecode", "name", "by_unit", "by_zunit", "by_funit1", "by_funit2", "d_remark", "producdate"})
        t.addField(QString::fromLatin1(f), FieldKind::WideText);
    for (const char *f : kAmtDigitColumns)
        t.addField(QString::fromLatin1(f), FieldKind::WideText, 4);
    t.open();
    // The settings are captured by value, since the hook goes on living in the returned table
    // after the reference parameter may be gone.
    t.setBeforePost([numbers](MemTable &m, QString &) {
        ComputeImportedLine(m, numbers);
        return true;
    });
    return t;
}

// A table with one posted product whose base unit is 1 个. One base unit equals 12 箱 or 0.5 千克, and
// an id of 0 stands for an auxiliary unit the product lacks. The two unit flags are left unset for
// the tests to fill in.
MemTable product(qint64 unit1, qint64 unit2, double costprice)
{
    MemTable p;
    for (const char *f : {"goodsid", "z_unitid", "f_unit1id", "f_unit2id", "r_unitflag", "c_unitflag"})
        p.addField(QString::fromLatin1(f), FieldKind::Int32);
    for (const char *f : {"f_unit1rate", "f_unit2rate", "costprice"})
        p.addField(QString::fromLatin1(f), FieldKind::Float);
    for (const char *f : {"tablecode", "name", "by_zunit", "by_funit1", "by_funit2"})
        p.addField(QString::fromLatin1(f), FieldKind::WideText);
    p.open();
    p.append();
    p.setFieldValue(u"goodsid", 9);
    p.setFieldValue(u"z_unitid", 1);
    p.setFieldValue(u"f_unit1id", unit1);
    p.setFieldValue(u"f_unit2id", unit2);
    p.setFieldValue(u"f_unit1rate", 12.0);
    p.setFieldValue(u"f_unit2rate", 0.5);
    p.setFieldValue(u"costprice", costprice);
    p.setFieldValue(u"tablecode", QStringLiteral("P1"));
    p.setFieldValue(u"name", QStringLiteral("螺丝"));
    p.setFieldValue(u"by_zunit", QStringLiteral("个"));
    p.setFieldValue(u"by_funit1", QStringLiteral("箱"));
    p.setFieldValue(u"by_funit2", QStringLiteral("千克"));
    p.post();
    return p;
}

}  // namespace

class TestImportLine : public QObject {
    Q_OBJECT

private slots:
    void computation_data()
    {
        QTest::addColumn<int>("unitFlag");
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("disc");
        QTest::addColumn<double>("costIn");
        // newprice z_qty f_qty1 f_qty2 costprice costamt taxamt amt profit, then f1 j1 y1 s1 b1
        QTest::addColumn<QString>("expected");
        // 10 × 0.85 gives the price 8.5, and 4 base units are 48 and 2 in the auxiliary units. 4 ×
        // 8.5 is 34, tax at 0.13 is 4.42, the total 38.42, and profit is the total less the 34.
        // The digits of 38.42 follow from the lowest up, closed by the currency sign.
        QTest::newRow("base unit") << 0 << 4.0 << 10.0 << 0.85 << 0.0
                                   << QStringLiteral("个|8.5|4|48|2|8.5|34|4.42|38.42|4.42|2|4|8|3|¥");
        // 24 of a unit that goes 12 to the base unit are 2 base units, and the price of 1 becomes
        // a cost price of 12 per base unit, so the cost amount is 24 again.
        QTest::newRow("first auxiliary unit") << 1 << 24.0 << 1.0 << 1.0 << 0.0
                                              << QStringLiteral("箱|1|2|24|1|12|24|3.12|27.12|3.12|2|1|7|2|¥");
        // With a rate below 1 the quantity grows: 3 / 0.5 is 6 base units, and the cost price is 2
        // × 0.5 = 1.
        QTest::newRow("second auxiliary unit") << 2 << 3.0 << 2.0 << 1.0 << 0.0
                                               << QStringLiteral("千克|2|6|72|3|1|6|0.78|6.78|0.78|8|7|6|¥|");
        // The discounted price stays at 10 but the cost price comes out as 0. The digits still
        // show 0.00 before the sign.
        QTest::newRow("quantity 0") << 0 << 0.0 << 10.0 << 1.0 << 0.0
                                    << QStringLiteral("个|10|0|0|0|0|0|0|0|0|0|0|0|¥|");
        // a cost price given by the sheet is replaced by the computed one
        QTest::newRow("cost given") << 0 << 2.0 << 5.0 << 1.0 << 99.0
                                    << QStringLiteral("个|5|2|24|1|5|10|1.3|11.3|1.3|0|3|1|1|¥");
        // The price is rounded to 2 decimals before it is used, so tax is 0.13 × 1.23 = 0.1599.
        // Tax and total keep their further decimals; only the digit columns round, from 1.3899 to
        // 1.39.
        QTest::newRow("price decimals") << 0 << 1.0 << 1.23456 << 1.0 << 0.0
                                        << QStringLiteral("个|1.23|1|12|0.5|1.23|1.23|0.1599|1.3899|0.1599|9|3|1|¥|");
    }

    void computation()
    {
        QFETCH(int, unitFlag);
        QFETCH(double, qty);
        QFETCH(double, price);
        QFETCH(double, disc);
        QFETCH(double, costIn);
        QFETCH(QString, expected);
        NumberSettings numbers;
        numbers.pointPrice = 2;
        numbers.pointAmt = 2;
        numbers.amtUnit = QStringLiteral("¥");
        MemTable lines = lineTable(numbers);
        MemTable p = product(2, 3, 7);
        // The line is appended with stockIn false below, and that direction reads c_unitflag.
        p.setValue(0, p.fieldIndex(u"c_unitflag"), unitFlag);
        ImportedLineValues v;
        v.qty = qty;
        v.price = price;
        v.disc = disc;
        v.taxrate = 0.13;
        v.costprice = costIn;
        QString error;
        QVERIFY2(AppendImportedLine(lines, p, 0, v, false, &error), qPrintable(error));
        QCOMPARE(lines.rowCount(), 1);
        QStringList got{lines.text(0, lines.fieldIndex(u"by_unit"))};
        // Twelve significant digits hide the binary rounding tails of the doubles, so the texts
        // can be compared exactly.
        for (const char *f : {"newprice", "z_qty", "f_qty1", "f_qty2", "costprice", "costamt", "taxamt", "amt", "profit"})
            got << QString::number(lines.toDouble(0, lines.fieldIndex(QString::fromLatin1(f))), 'g', 12);
        for (int i = 0; i < 5; ++i)
            got << lines.text(0, lines.fieldIndex(QString::fromLatin1(kAmtDigitColumns[i])));
        QCOMPARE(got.join(u'|'), expected);
    }

    void unitByFlag_data()
    {
        QTest::addColumn<bool>("stockIn");
        QTest::addColumn<int>("flag");
        QTest::addColumn<qint64>("unit1");
        QTest::addColumn<qint64>("unit2");
        QTest::addColumn<QString>("unit");
        QTest::newRow("in base") << true << 0 << qint64(2) << qint64(3) << QStringLiteral("1 个");
        QTest::newRow("in first") << true << 1 << qint64(2) << qint64(3) << QStringLiteral("2 箱");
        QTest::newRow("out second") << false << 2 << qint64(2) << qint64(3) << QStringLiteral("3 千克");
        // Flag 1 asks for the first auxiliary unit, but its id is 0, so the line falls back to the
        // base unit.
        QTest::newRow("out first missing") << false << 1 << qint64(0) << qint64(3) << QStringLiteral("1 个");
        QTest::newRow("in second missing") << true << 5 << qint64(2) << qint64(0) << QStringLiteral("1 个");
    }

    void unitByFlag()
    {
        QFETCH(bool, stockIn);
        QFETCH(int, flag);
        QFETCH(qint64, unit1);
        QFETCH(qint64, unit2);
        QFETCH(QString, unit);
        MemTable lines = lineTable(NumberSettings());
        MemTable p = product(unit1, unit2, 7);
        p.setValue(0, p.fieldIndex(stockIn ? u"r_unitflag" : u"c_unitflag"), flag);
        // the other direction's flag never counts
        p.setValue(0, p.fieldIndex(stockIn ? u"c_unitflag" : u"r_unitflag"), 1);
        // Values are left at their defaults, as this test looks at the choice of unit and the
        // copied texts.
        ImportedLineValues v;
        QVERIFY(AppendImportedLine(lines, p, 0, v, stockIn));
        // Id and name are compared as one text, so a line that took the id of one unit and the
        // name of another would fail.
        QCOMPARE(lines.text(0, lines.fieldIndex(u"unitid")) + QLatin1Char(' ') + lines.text(0, lines.fieldIndex(u"by_unit")),
                 unit);
        QCOMPARE(lines.text(0, lines.fieldIndex(u"tablecode")), QStringLiteral("P1"));
        QCOMPARE(lines.text(0, lines.fieldIndex(u"producdate")), QString());  // not given: unset
        // An empty string would pass the text check above as well; this one makes sure that the
        // field holds no value.
        QVERIFY(lines.isNull(0, lines.fieldIndex(u"producdate")));
    }
};

QTEST_GUILESS_MAIN(TestImportLine)
#include "tst_importline.moc"
