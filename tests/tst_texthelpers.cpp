/*
 * Checks the text and conversion helpers against fixed expectations: SQL quoting, pinyin initials,
 * substrings, URL encoding, GBK conversion, and two helpers that act on a menu and on a table
 * model. For slots paired with a "_data" slot, Qt Test first runs the "_data" one to fill a table
 * of rows, then runs the test once per row, where QFETCH reads the columns by name and type. The
 * pinyin checks work at three depths: the level-2 table itself, the byte conversion, and the whole
 * path from a QString. The remaining slots build their own input and share no state through the
 * class.
 */
#include "gbk.h"
#include "memtable.h"
#include "memtablemodel.h"
#include "pinyindata.h"
#include "texthelpers.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QtConcurrent/QtConcurrentMap>
#include <QPushButton>
#include <QTest>

// Qt Test calls the private slots in the order declared here. A "_data" slot is matched to its
// test by name alone, so renaming one of a pair means renaming the other.
class TstTextHelpers : public QObject {
    Q_OBJECT
private slots:
    void quotedSql_data();
    void quotedSql();
    void pinyin_data();
    void pinyin();
    void level1Boundaries_data();
    void level1Boundaries();
    void level2Table_data();
    void level2Table();
    void level2TableIsComplete();
    void gb2312Bytes_data();
    void gb2312Bytes();
    void subStr_data();
    void subStr();
    void dropLastChar_data();
    void dropLastChar();
    void urlPathEncode_data();
    void urlPathEncode();
    void gbkRoundTrip();
    void decodeLocalText();
    void pinyinOnWorkers();
    void setFieldsReadOnly();
    void popupBelow();
};

void TstTextHelpers::quotedSql_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each single quote is doubled and no enclosing quotes are added, so the caller's SQL has to
    // supply those.
    QTest::newRow("one quote") << "it's" << "it''s";
    // Existing pairs get no special treatment: two quotes become four. Quoting the same text twice
    // would therefore change its value.
    QTest::newRow("two quotes") << "''" << "''''";
    QTest::newRow("none") << "仓库 A-1" << "仓库 A-1";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("injection") << "x' or '1'='1" << "x'' or ''1''=''1";
    QTest::newRow("double quote kept") << "a\"b" << "a\"b";
}

void TstTextHelpers::quotedSql()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QuotedSQLText(text), expected);
}

void TstTextHelpers::pinyin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("level 1") << "仓库" << "CK";
    QTest::newRow("mixed") << "螺丝M8" << "LSM8";
    // ASCII passes through as it stands, while the initials of hanzi are upper case, so "ab测试"
    // gives lower and upper case side by side.
    QTest::newRow("ascii case kept") << "ab测试" << "abCS";
    QTest::newRow("blank kept") << "不锈钢 螺栓" << "BXG LS";
    QTest::newRow("full-width brackets") << "（测试）" << "（CS）";
    // "[" stands for a character that has no initial, such as a bare radical. In ASCII it directly
    // follows "Z".
    QTest::newRow("radical") << "氵" << "[";
    QTest::newRow("empty") << "" << "";
    // These are the first four level-2 characters, so the result has to match entries 0 to 3
    // checked in level2Table_data.
    QTest::newRow("level 2") << "亍丌兀丐" << "CJWG";
    QTest::newRow("level 2 in a name") << "阝氵" << "[[";
    QTest::newRow("full-width letters") << "ＡＢ１" << "ＡＢ１";
    // Characters outside GB2312 are copied whole, also when followed by hanzi.
    QTest::newRow("gbk extension") << "丂啊" << "丂A";
    // The emoji takes two UTF-16 units. Both must be copied together, and the hanzi behind it must
    // still be converted.
    QTest::newRow("not in gbk") << "😀仓" << "😀C";
    QTest::newRow("punctuation") << "出库单-2024/01" << "CKD-2024/01";
}

void TstTextHelpers::pinyin()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PinyinInitials(text), expected);
}

// The first and last character of each initial's range of level-1 codes.
void TstTextHelpers::level1Boundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each row holds the character, its initial and the row name. I, U and V are absent because no
    // pinyin syllable starts with them.
    const char *rows[][3] = {
        {"啊", "A", "first"}, {"芭", "B", "B"}, {"擦", "C", "C"}, {"搭", "D", "D"}, {"蛾", "E", "E"},
        {"发", "F", "F"},     {"噶", "G", "G"}, {"哈", "H", "H"}, {"击", "J", "J"}, {"喀", "K", "K"},
        {"垃", "L", "L"},     {"妈", "M", "M"}, {"拿", "N", "N"}, {"哦", "O", "O"}, {"啪", "P", "P"},
        {"期", "Q", "Q"},     {"然", "R", "R"}, {"撒", "S", "S"}, {"塌", "T", "T"}, {"挖", "W", "W"},
        {"昔", "X", "X"},     {"压", "Y", "Y"}, {"匝", "Z", "Z"},
    };
    for (auto &r : rows)
        QTest::newRow(r[2]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
    // The characters just before a range start belong to the previous letter.
    QTest::newRow("before B") << "澳" << "A";   // B0C4
    // 怖 is B2C0 and 擦, the C row above, is B2C1. A range limit wrong by one code would return C
    // here.
    QTest::newRow("before C") << "怖" << "B";   // B2C0
    QTest::newRow("before J") << "祸" << "H";   // BBF6
    QTest::newRow("before Z") << "孕" << "Y";   // D4D0
    // 座 closes level 1 at D7F9. The next code, D7FA, must not become Z as well, which
    // gb2312Bytes_data checks.
    QTest::newRow("last level 1") << "座" << "Z";  // D7F9
}

void TstTextHelpers::level1Boundaries()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PinyinInitials(text), expected);
}

void TstTextHelpers::level2Table_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<char>("expected");
    QTest::newRow("亍") << 0 << 'C';
    QTest::newRow("丌") << 1 << 'J';
    QTest::newRow("兀") << 2 << 'W';
    QTest::newRow("丐") << 3 << 'G';
    // An index counts characters from D8A1 with 94 to a row: (lead - 0xD8) * 94 + (trail - 0xA1).
    // The list has 41 entries, the number level2TableIsComplete counts, so together the two tests
    // rule out a "[" at any other index.
    const int radicals[] = {12,   14,   27,   45,   53,   70,   72,   165,  172,  184,  189,  192,  251,  253,
                            321,  322,  394,  598,  611,  828,  905,  919,  920,  965,  966,  1003, 1093, 1096,
                            1239, 1254, 1291, 1309, 1404, 1807, 1944, 1953, 1990, 2103, 2313, 2383, 2457};
    for (int i : radicals)
        QTest::addRow("radical %d", i) << i << '[';
}

void TstTextHelpers::level2Table()
{
    QFETCH(int, index);
    QFETCH(char, expected);
    // The table is read directly, without the helper, so an index must lie in 0 to
    // kGb2312Level2Count - 1.
    QCOMPARE(kGb2312Level2Initials[index], expected);
}

// Every entry is a letter or "[", exactly 41 are "[", and the table ends where it should.
void TstTextHelpers::level2TableIsComplete()
{
    int radicals = 0;
    for (int i = 0; i < kGb2312Level2Count; ++i) {
        const char c = kGb2312Level2Initials[i];
        QVERIFY2((c >= 'A' && c <= 'Z') || c == '[', qPrintable(QString::number(i)));
        // The comparison adds 1 for a radical and 0 otherwise.
        radicals += c == '[';
    }
    QCOMPARE(radicals, 41);
    // The entry behind the last one is the terminating zero. A table with a letter too many would
    // show that letter here.
    QCOMPARE(kGb2312Level2Initials[kGb2312Level2Count], '\0');
    // First and last level-2 characters through the whole path.
    QCOMPARE(PinyinInitials(fromGbk("\xD8\xA1")), QString(QLatin1Char(kGb2312Level2Initials[0])));
    // F7FE is the last level-2 code: (0xF7 - 0xD8) * 94 + (0xFE - 0xA1) = 31 * 94 + 93 = 3007.
    QCOMPARE(PinyinInitials(fromGbk("\xF7\xFE")), QString(QLatin1Char(kGb2312Level2Initials[3007])));
}

void TstTextHelpers::gb2312Bytes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ascii") << QByteArray("Ab1-") << QByteArray("Ab1-");
    QTest::newRow("level 1") << QByteArray("\xB2\xD6\xBF\xE2") << QByteArray("CK");
    QTest::newRow("level 2 first/last") << QByteArray("\xD8\xA1") << QByteArray("C");
    // Bytes outside the hanzi rows are copied as a pair, so the result stays valid GB2312.
    QTest::newRow("symbol row copied") << QByteArray("\xA3\xA8") << QByteArray("\xA3\xA8");
    QTest::newRow("row 88 copied") << QByteArray("\xF8\xA1") << QByteArray("\xF8\xA1");
    QTest::newRow("after level 1 copied") << QByteArray("\xD7\xFA") << QByteArray("\xD7\xFA");
    // A lead byte with nothing after it is copied alone. The conversion must not take the end of
    // the array for its second byte.
    QTest::newRow("lone lead byte at end") << QByteArray("a\xB0") << QByteArray("a\xB0");
    // The length 5 keeps the zero byte and the hanzi behind it in the input. Without it the
    // literal would end at the zero and the row would prove nothing.
    QTest::newRow("stops at zero") << QByteArray("ab\0\xB0\xA1", 5) << QByteArray("ab");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstTextHelpers::gb2312Bytes()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(GB2312Initials(input), expected);
}

void TstTextHelpers::subStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    // Positions count from 1: from position 2 of "abc" two characters are left, so a count of 5 is
    // cut to "bc".
    QTest::newRow("runs past end") << "abc" << 2 << 5 << "bc";
    QTest::newRow("start beyond end") << "abc" << 4 << 1 << "";
    QTest::newRow("start 0") << "abc" << 0 << 2 << "ab";
    // A start below 1 is taken as 1, and the positions skipped are not charged to the count: -3
    // with count 1 still gives "a".
    QTest::newRow("start negative") << "abc" << -3 << 1 << "a";
    QTest::newRow("count 0") << "abc" << 1 << 0 << "";
    QTest::newRow("count negative") << "abc" << 1 << -1 << "";
    QTest::newRow("middle") << "仓库管理" << 2 << 2 << "库管";
    QTest::newRow("empty") << "" << 1 << 1 << "";
}

void TstTextHelpers::subStr()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(SubStr(text, start, count), expected);
}

void TstTextHelpers::dropLastChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The last character goes whatever it is, as the next row shows; the comma is just the usual
    // case of a joined list.
    QTest::newRow("trailing comma") << "a,b," << "a,b";
    QTest::newRow("single") << "a" << "";
    QTest::newRow("empty") << "" << "";
}

void TstTextHelpers::dropLastChar()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DropLastChar(text), expected);
}

void TstTextHelpers::urlPathEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "demo_01.a-b~" << "demo_01.a-b~";
    // The text is encoded as UTF-8 first and then byte by byte, so one hanzi becomes three groups:
    // 仓 is E4 BB 93.
    QTest::newRow("chinese") << "仓库" << "%E4%BB%93%E5%BA%93";
    // A blank becomes %20 and not "+", which the next row expects to be encoded as a literal
    // character.
    QTest::newRow("blank") << "a b" << "a%20b";
    // The value is appended to a query: its own separators must not end it.
    QTest::newRow("query separators") << "a&b=c#d?e+f%" << "a%26b%3Dc%23d%3Fe%2Bf%25";
    QTest::newRow("slash") << "a/b" << "a%2Fb";
    QTest::newRow("empty") << "" << "";
}

void TstTextHelpers::urlPathEncode()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(UrlPathEncode(text), expected);
}

void TstTextHelpers::gbkRoundTrip()
{
    const QString text = QStringLiteral("出入库管理 ABC 123（）·€");
    bool ok = false;
    const QByteArray gbk = toGbk(text, &ok);
    QVERIFY(ok);
    // The bytes of 出入 are checked as well, because a wrong codec that merely reverses itself would
    // pass the round trip.
    QCOMPARE(gbk.left(4), QByteArray("\xB3\xF6\xC8\xEB"));
    QCOMPARE(fromGbk(gbk, &ok), text);
    QVERIFY(ok);

    // GBK has no code for an emoji: '?' and the failure reported.
    QCOMPARE(toGbk(QStringLiteral("a😀b"), &ok), QByteArray("a?b"));
    QVERIFY(!ok);
    // gbkCode takes a whole code point and returns lead * 256 + trail for two-byte characters, the
    // plain code for ASCII and -1 for none.
    QCOMPARE(gbkCode(U'😀'), -1);
    QCOMPARE(gbkCode(U'啊'), 0xB0A1);
    QCOMPARE(gbkCode(U'A'), 0x41);

    // A broken sequence is reported, not dropped silently.
    fromGbk(QByteArray("\xB0"), &ok);
    QVERIFY(!ok);
}

void TstTextHelpers::decodeLocalText()
{
    // The "::" is needed because this slot has the same name as the function and would hide it.
    // The byte order mark must not turn up in the text.
    QCOMPARE(::decodeLocalText(QByteArray("\xEF\xBB\xBF[Other]\xE4\xBB\x93")), QStringLiteral("[Other]仓"));
    // Not UTF-8: GB18030, which also holds what GBK cannot (a four-byte emoji).
    QCOMPARE(::decodeLocalText(QByteArray("\xC3\xFB\xB3\xC6=\xB2\xD6\xBF\xE2")), QStringLiteral("名称=仓库"));
    // The literal is split after \x36 because a following "b" would be read as another hex digit.
    QCOMPARE(::decodeLocalText(QByteArray("a\x94\x39\xFC\x36" "b\xB2\xD6")), QStringLiteral("a😀b仓"));
    // A cut UTF-8 sequence is not UTF-8.
    QCOMPARE(::decodeLocalText(QByteArray("\xE4\xBB")), QStringLiteral("浠"));
    QCOMPARE(::decodeLocalText(QByteArray("plain")), QStringLiteral("plain"));
}

void TstTextHelpers::popupBelow()
{
    QWidget window;
    window.resize(300, 200);
    auto *button = new QPushButton(QStringLiteral("其它操作"), &window);
    button->setGeometry(20, 30, 100, 25);
    window.show();
    // The window has to be on screen first, as the menu's place is worked out in global
    // coordinates.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMenu menu;
    menu.addAction(QStringLiteral("删除行"));
    // The call has to return while the menu is open; if it waited for a choice, the checks below
    // would not be reached.
    PopupBelow(button, &menu);
    QTRY_VERIFY(menu.isVisible());
    // The menu's corner sits on the button's lower left corner, which is (20, 55) in the window:
    // top 30 plus height 25.
    QCOMPARE(menu.pos(), button->mapToGlobal(QPoint(0, button->height())));
    menu.close();
    PopupBelow(nullptr, &menu);  // nothing happens
    PopupBelow(button, nullptr);
}

// The Excel import computes mnemonic codes on workers: conversions on several threads at once.
void TstTextHelpers::pinyinOnWorkers()
{
    QStringList names;
    // The running number makes the names differ, so a buffer shared between threads would show up
    // as a wrong number. Name 7 has to give "BXGLS7HCK[".
    for (int i = 0; i < 400; ++i)
        names << QStringLiteral("不锈钢螺栓%1号仓库氵").arg(i);
    // blockingMapped returns the results in input order, so codes and names can be compared by
    // index.
    const QStringList codes = QtConcurrent::blockingMapped(names, [](const QString &n) { return PinyinInitials(n); });
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(codes.at(i), QStringLiteral("BXGLS%1HCK[").arg(i));
}

// A loaded table whose fields came read-only becomes editable through its model, and back.
void TstTextHelpers::setFieldsReadOnly()
{
    MemTable t;
    FieldDef price;
    price.name = QStringLiteral("price");
    price.kind = FieldKind::Float;
    price.readOnly = true;
    t.addField(price);
    FieldDef name;
    name.name = QStringLiteral("name");
    name.readOnly = true;
    t.addField(name);
    QVERIFY(t.open());
    t.append();
    // The values are written through the table, since the model refuses edits while the fields are
    // read-only.
    t.setFieldValue(0, 1.5);
    t.setFieldValue(1, QStringLiteral("螺丝"));
    QVERIFY(t.post());

    MemTableModel model(&t);
    // The tester follows the model's signals and checks its consistency during the edits below.
    // Declared after the model, it is destroyed before it.
    QAbstractItemModelTester tester(&model);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    // setData has to refuse by itself, because code can call it without asking flags() first.
    QVERIFY(!model.setData(model.index(0, 0), 2.5, Qt::EditRole));

    // The model is not reset or told here, so it has to take the flag from the fields at the
    // moment it is asked.
    SetFieldsReadOnly(t, false);
    for (int i = 0; i < t.fieldCount(); ++i)
        QVERIFY(!t.field(i).readOnly);
    QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(model.setData(model.index(0, 0), 2.5, Qt::EditRole));
    // The accepted edit must have reached the table itself, not just the model.
    QCOMPARE(t.toDouble(0, 0), 2.5);

    SetFieldsReadOnly(t, true);
    QVERIFY(t.field(0).readOnly && t.field(1).readOnly);
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x"), Qt::EditRole));
}

QTEST_MAIN(TstTextHelpers)
#include "tst_texthelpers.moc"
