// The line grid's rules: the cell lookups, the cell painting and the shipping text.
#include "platform/memtable.h"
#include "stockdocs/linegrid.h"

#include <QTest>

// Checks the line grid's free functions against fixed tables of expected results, with no window
// or server involved. Qt Test runs each slot whose name ends in _data first, then calls the slot
// of the same name once for every row it added. Values pass between the two by column name, so a
// name or type in addColumn must match its QFETCH. The slots share no members, and each run builds
// its own inputs.
class TestLineGrid : public QObject {
    Q_OBJECT

private slots:
    void lookups_data();
    void lookups();
    void cellLook_data();
    void cellLook();
    void shippingText_data();
    void shippingText();
};

void TestLineGrid::lookups_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("two");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("condition");
    // The leading space counts, as conditions are compared character by character. lookups()
    // passes in an identical string, so the two literals must change together.
    const QString store = QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=2)");
    QTest::newRow("product") << "tablecode" << true << "v_aa_goodslist" << "goodsid" << store;
    // Here the passed store condition gives way to one built from the product id: the 7 at its end
    // is the second argument in lookups().
    QTest::newRow("unit") << "by_unit" << false << "aa_unit" << "unitid"
                          << "exists(select 1 from aa_goods b where (b.z_unitid=a.unitid or b.f_unit1id=a.unitid or "
                             "b.f_unit2id=a.unitid) and b.goodsid=7)";
    // From here on the empty condition shows that the store condition is dropped for these fields.
    QTest::newRow("texture") << "texture_name" << false << "aa_texture" << "textureid" << "";
    QTest::newRow("area") << "parea_name" << false << "aa_parea" << "pareaid" << "";
    QTest::newRow("brand") << "brand_name" << false << "aa_brand" << "brandid" << "";
    QTest::newRow("colour") << "color_name" << false << "aa_color" << "colorid" << "";
    QTest::newRow("packing") << "packingtype_name" << false << "aa_packingtype" << "packingtypeid" << "";
    QTest::newRow("approval") << "approvalno_name" << false << "aa_approvalno" << "approvalnoid" << "";
    // An empty table stands for "this field has no lookup"; the other columns are then not
    // compared.
    QTest::newRow("other") << "d_remark" << false << "" << "" << "";
}

void TestLineGrid::lookups()
{
    QFETCH(QString, field);
    QFETCH(bool, two);
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QString, condition);
    const auto l = LineCellLookupFor(field, 7,
                                     QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and "
                                                    "b.storeid=2)"));
    QCOMPARE(l.has_value(), !table.isEmpty());
    // Dereferencing an empty optional is undefined, so the row without a lookup ends here.
    if (!l)
        return;
    QCOMPARE(l->twoColumns, two);
    QCOMPARE(l->table, table);
    QCOMPARE(l->keyField, key);
    // The sort is expected to equal the key field, so it has no data column of its own.
    QCOMPARE(l->sort, key);
    QCOMPARE(l->fields, QStringLiteral("*"));
    QCOMPARE(l->condition, condition);
}

void TestLineGrid::cellLook_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("bold");
    const QColor grey(0x80, 0x80, 0x80);
    QTest::newRow("qty 2") << "qty" << "2" << true << QColor(0, 0, 255) << QColor() << true;
    // A zero turns grey and loses the bold; the "amt 0" row shows that it loses the background
    // too.
    QTest::newRow("qty 0") << "qty" << "0" << true << grey << QColor() << false;
    QTest::newRow("price") << "price" << "9.5" << true << QColor(255, 53, 154) << QColor() << true;
    QTest::newRow("amt") << "amt" << "100" << true << QColor(Qt::white) << QColor(255, 140, 26) << true;
    QTest::newRow("amt 0") << "amt" << "0" << true << grey << QColor() << false;
    QTest::newRow("profit 0") << "profit" << "0" << true << grey << QColor() << false;
    QTest::newRow("barcode 0") << "barcode" << "0" << true << grey << QColor() << false;
    // With false expected, the look must keep its defaults: invalid colours and no bold. Profit is
    // styled only at zero, and name not even then.
    QTest::newRow("profit") << "profit" << "3" << false << QColor() << QColor() << false;
    QTest::newRow("name 0") << "name" << "0" << false << QColor() << QColor() << false;
}

void TestLineGrid::cellLook()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, set);
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(bool, bold);
    LineCellLook look;
    // The colours go in with red in the lowest byte: 0x9A35FF gives red 0xFF, green 0x35, blue
    // 0x9A, which is QColor(255, 53, 154) in the price row.
    QCOMPARE(LineCellLookFor(field, value, 0xFF0000, 0x9A35FF, 0x1A8CFF, look), set);
    QCOMPARE(look.text, text);
    QCOMPARE(look.background, background);
    QCOMPARE(look.bold, bold);
}

void TestLineGrid::shippingText_data()
{
    QTest::addColumn<bool>("stockOut");
    QTest::addColumn<QString>("expected");
    const QString dash(50, QLatin1Char('-'));
    const QString star(50, QLatin1Char('*'));
    // The second line has no model, which leaves two spaces before the X. Quantities print without
    // padding: 2 stays "2" and 1.5 stays "1.5".
    const QString lines = QStringLiteral("      #1、显示器 24寸 X 2个;\r\n      #2、键盘  X 1.5箱;\r\n");
    // The own side's labels end in an ASCII colon and the other party's in a full-width one; the
    // comparison is exact, so evening them out breaks the test.
    QTest::newRow("stock-out")
        << true
        << dash + "\r\n" + star + "\r\n【发件人姓名】:张总\r\n【发件人电话】:010-1\r\n【发件人地址】:北京\r\n" + star
               + "\r\n【客户名称】：华联\r\n【收件人姓名】：王经理\r\n【收件人电话】：021-2\r\n【收件人地址】：上海\r\n" + star
               + "\r\n【发货明细】：\r\n{\r\n" + lines + "}\r\n" + star + "\r\n\r\n【备注】：加急\r\n\r\n" + star + "\r\n" + dash;
    // For stock-in the roles swap: the other party comes first as sender, and the own side becomes
    // the recipient.
    QTest::newRow("stock-in")
        << false
        << dash + "\r\n" + star + "\r\n【厂商名称】：华联\r\n【发件人姓名】：王经理\r\n【发件人电话】：021-2\r\n【发件人地址】：上海\r\n"
               + star + "\r\n【收件人姓名】:张总\r\n【收件人电话】:010-1\r\n【收件人地址】:北京\r\n" + star
               + "\r\n【收货明细】：\r\n{\r\n" + lines + "}\r\n" + star + "\r\n\r\n【备注】：加急\r\n\r\n" + star + "\r\n" + dash;
}

void TestLineGrid::shippingText()
{
    QFETCH(bool, stockOut);
    QFETCH(QString, expected);
    MemTable lines;
    lines.addField(QStringLiteral("name"), FieldKind::WideText);
    lines.addField(QStringLiteral("goodsmodal"), FieldKind::WideText);
    lines.addField(QStringLiteral("qty"), FieldKind::Float);
    lines.addField(QStringLiteral("by_unit"), FieldKind::WideText);
    lines.open();
    // The model is a QVariant so that a line can carry a null one, unlike the name and unit.
    auto add = [&](const char *name, const QVariant &model, double qty, const char *unit) {
        lines.append();
        lines.setFieldValue(u"name", QString::fromUtf8(name));
        lines.setFieldValue(u"goodsmodal", model);
        lines.setFieldValue(u"qty", qty);
        lines.setFieldValue(u"by_unit", QString::fromUtf8(unit));
        lines.post();
    };
    add("显示器", QStringLiteral("24寸"), 2, "个");
    add("键盘", QVariant(), 1.5, "箱");
    // Filled by position: the own side's name, phone and address, then the other party's company,
    // contact, phone and address, then the remark.
    ShippingTextInput in{stockOut, "张总", "010-1", "北京", "华联", "王经理", "021-2", "上海", "加急"};
    QCOMPARE(BuildShippingText(in, lines), expected);
    QCOMPARE(ShippingTextCaption(stockOut), stockOut ? QStringLiteral("导出发货信息到粘贴板") : QStringLiteral("导出收货信息到粘贴板"));
}

QTEST_MAIN(TestLineGrid)
#include "tst_linegrid.moc"
