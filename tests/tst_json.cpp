/*
 * Checks a JSON writer and reader against each other and against literal bytes. Writer tests
 * compare exact output, so member order, escape form and hex case are all pinned; reader tests
 * parse a source and walk it through nodes taken from the document's root. The two halves meet in
 * the round trip, where the writer's bytes are fed to the parser. Table-driven tests get one run
 * per row, and a failed check leaves the current test function at once, so a failed parse is never
 * followed by reads from its nodes.
 */
#include "json.h"

#include <QtTest>

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot whose name ends in _data is not a test itself: it fills the table for the slot with the
// same stem, so the two names must be changed together.
class TestJson : public QObject {
    Q_OBJECT
private slots:
    void stringEscapes_data();
    void stringEscapes();
    void objectKeepsOrderAndTypes();
    void wipeClearsObject();
    void roundTrip_data();
    void roundTrip();
    void membersInDocumentOrder();
    void valueText_data();
    void valueText();
    void strictInteger_data();
    void strictInteger();
    void numberTextAfterTrickyStrings();
    void malformed_data();
    void malformed();
    void invalidNodesAreSafe();
    void documentReuseAndWipe();
};

void TestJson::stringEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
    QTest::newRow("ascii") << QStringLiteral("goodsid asc") << QByteArray("\"goodsid asc\"");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("slash stays") << QStringLiteral("a/b") << QByteArray("\"a/b\"");
    QTest::newRow("controls") << QStringLiteral("\r\n\t") + QChar(0) + QChar(31)
                              << QByteArray("\"\\u000D\\u000A\\u0009\\u0000\\u001F\"");
    QTest::newRow("127 stays, 128 escaped") << QString(QChar(127)) + QChar(128)
                                            << QByteArray("\"\x7f\\u0080\"");
    QTest::newRow("chinese") << QStringLiteral("提示") << QByteArray("\"\\u63D0\\u793A\"");
    QTest::newRow("full-width") << QStringLiteral("保存失败！") << QByteArray("\"\\u4FDD\\u5B58\\u5931\\u8D25\\uFF01\"");
    // A character above U+FFFF is written as its two UTF-16 halves. For U+1F600, subtracting
    // 0x10000 leaves 0xF600; the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
    // DE00.
    QTest::newRow("above BMP") << QString::fromUcs4(U"x\U0001F600y")
                               << QByteArray("\"x\\uD83D\\uDE00y\"");
    QTest::newRow("sql quote") << QStringLiteral("name='O''Brien'") << QByteArray("\"name='O''Brien'\"");
}

void TestJson::stringEscapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    // Starting with a byte already in the buffer proves that the function appends and doesn't
    // overwrite.
    QByteArray out("x");
    appendJsonString(out, text);
    QCOMPARE(out, QByteArray("x") + json);
    // The output must be pure ASCII whatever the input. The cast matters: where char is signed,
    // bytes from 128 up would be negative and pass the comparison.
    for (char c : out)
        QVERIFY(uchar(c) < 128);
}

void TestJson::objectKeepsOrderAndTypes()
{
    // Added both to the array and to the outer object below, so it must still be intact after the
    // first use.
    JsonObject inner;
    inner.addNumber(u"b", 2).addText(u"a", u"x");
    JsonArray arr;
    arr.addNumber(1).addText(u"二").addObject(inner).addRaw("null");
    JsonObject o;
    o.addText(u"loginflag", u"0")
        .addNumber(u"accountid", 7)
        .addNumber(u"opid", -3)
        .addNumber(u"big", qint64(1) << 40)
        .addBool(u"t", true)
        .addNull(u"n")
        .addDouble(u"d", 1.5)
        .addTextArray(u"list", {QStringLiteral("a"), QStringLiteral("库")})
        .addObject(u"o", inner)
        .addArray(u"arr", arr)
        .addRaw(u"raw", "{}");
    QCOMPARE(o.size(), 11);
    QCOMPARE(o.toJson(),
             QByteArray("{\"loginflag\":\"0\",\"accountid\":7,\"opid\":-3,\"big\":1099511627776,\"t\":true,"
                        "\"n\":null,\"d\":1.5,\"list\":[\"a\",\"\\u5E93\"],\"o\":{\"b\":2,\"a\":\"x\"},"
                        "\"arr\":[1,\"\\u4E8C\",{\"b\":2,\"a\":\"x\"},null],\"raw\":{}}"));
    QCOMPARE(JsonObject().toJson(), QByteArray("{}"));
    QCOMPARE(JsonArray().toJson(), QByteArray("[]"));
}

void TestJson::wipeClearsObject()
{
    JsonObject o;
    o.addText(u"pwd", u"secret");
    o.wipe();
    QVERIFY(o.isEmpty());
    QCOMPARE(o.toJson(), QByteArray("{}"));
    // A wiped object can be filled again, and its first new member must not be preceded by a
    // leftover comma.
    o.addNumber(u"a", 1);
    QCOMPARE(o.toJson(), QByteArray("{\"a\":1}"));
}

void TestJson::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("hello");
    QTest::newRow("controls") << QStringLiteral("a\r\nb\tc") + QChar(1);
    QTest::newRow("chinese") << QStringLiteral("正常入库/正常出库");
    QTest::newRow("surrogates") << QString::fromUcs4(U"\U0001F600\U00020000");
    QTest::newRow("quotes") << QStringLiteral("\"\\\"'");
}

void TestJson::roundTrip()
{
    QFETCH(QString, text);
    JsonObject o;
    // The same text serves as name and value, so escaping and unescaping are checked on both
    // paths.
    o.addText(text, text);
    JsonDocument doc;
    QVERIFY(doc.parse(o.toJson()));
    QCOMPARE(doc.root().memberName(0), text);
    QCOMPARE(doc.root().at(0).text(), text);
}

void TestJson::membersInDocumentOrder()
{
    JsonDocument doc;
    // The name zeta appears twice on purpose. Both members count towards the size and keep their
    // places, while lookup by name returns the first: the array with one element, not the number
    // 2.
    QVERIFY(doc.parse(R"({"zeta":[{"msg":"","mytbid":15}],"alpha":1,"zeta":2})"));
    const JsonNode root = doc.root();
    QVERIFY(root.isObject());
    QCOMPARE(root.size(), 3);
    QCOMPARE(root.memberName(0), QStringLiteral("zeta"));
    QCOMPARE(root.memberName(1), QStringLiteral("alpha"));
    QVERIFY(root.at(0).isArray());
    QCOMPARE(root.member("zeta").size(), 1);  // the first member of that name
    const JsonNode res = root.at(0).at(0);
    QVERIFY(res.isObject());
    QCOMPARE(res.memberNameUtf8(1), std::string_view("mytbid"));
    QVERIFY(res.hasMember("msg"));
    QVERIFY(!res.hasMember("Msg"));
    QCOMPARE(res.member("msg").text(), QString());
    // An empty QString compares equal to a null one, so the text check above would also pass for a
    // node without text. The type check tells an empty string from a missing member.
    QVERIFY(res.member("msg").isString());
}

void TestJson::valueText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("string") << QByteArray(R"(["abc"])") << QStringLiteral("abc") << int(JsonNode::Type::String);
    QTest::newRow("escaped") << QByteArray(R"(["\u63d0\u793A\n"])") << QStringLiteral("提示\n") << int(JsonNode::Type::String);
    QTest::newRow("int") << QByteArray("[12]") << QStringLiteral("12") << int(JsonNode::Type::Number);
    QTest::newRow("negative") << QByteArray("[ -3 ]") << QStringLiteral("-3") << int(JsonNode::Type::Number);
    // Number text is the source spelling, not a reformatted value: 1.50 keeps its last zero, and
    // 1E+2 below does not become 100.
    QTest::newRow("fraction as written") << QByteArray("[1.50]") << QStringLiteral("1.50") << int(JsonNode::Type::Number);
    QTest::newRow("exponent as written") << QByteArray("[1E+2]") << QStringLiteral("1E+2") << int(JsonNode::Type::Number);
    QTest::newRow("true") << QByteArray("[true]") << QStringLiteral("true") << int(JsonNode::Type::Bool);
    QTest::newRow("null") << QByteArray("[null]") << QString() << int(JsonNode::Type::Null);
    QTest::newRow("object") << QByteArray(R"([{"a":1}])") << QString() << int(JsonNode::Type::Object);
    // The explicit length 3 is needed because fromUtf16 would otherwise stop at the NUL and give
    // only "a".
    QTest::newRow("embedded nul") << QByteArray(R"(["a\u0000b"])") << QString::fromUtf16(u"a\0b", 3) << int(JsonNode::Type::String);
}

void TestJson::valueText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(int, type);
    JsonDocument doc;
    QVERIFY(doc.parse(json));
    const JsonNode v = doc.root().at(0);
    QCOMPARE(int(v.type()), type);
    QCOMPARE(v.text(), text);
}

// Integers are accepted as JSON numbers or as strings holding nothing but an optional sign and
// digits. Fractions and exponents are refused even when the value is whole, as with 12.0 and 1e2.
// In the rows that fail, the expected column is just filler.
void TestJson::strictInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("number") << QByteArray("12") << true << qint64(12);
    QTest::newRow("text") << QByteArray("\"12\"") << true << qint64(12);
    QTest::newRow("negative text") << QByteArray("\"-7\"") << true << qint64(-7);
    QTest::newRow("plus text") << QByteArray("\"+5\"") << true << qint64(5);
    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
    QTest::newRow("int64 min text") << QByteArray("\"-9223372036854775808\"") << true << std::numeric_limits<qint64>::min();
    // One more than the int64 maximum: it must be refused, not wrapped or clamped.
    QTest::newRow("beyond int64") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("beyond int64 text") << QByteArray("\"9223372036854775808\"") << false << qint64(0);
    QTest::newRow("fraction") << QByteArray("12.0") << false << qint64(0);
    QTest::newRow("fraction text") << QByteArray("\"12.0\"") << false << qint64(0);
    QTest::newRow("exponent") << QByteArray("1e2") << false << qint64(0);
    QTest::newRow("blank") << QByteArray("\" 12\"") << false << qint64(0);
    QTest::newRow("trailing") << QByteArray("\"12a\"") << false << qint64(0);
    QTest::newRow("empty text") << QByteArray("\"\"") << false << qint64(0);
    QTest::newRow("sign only") << QByteArray("\"-\"") << false << qint64(0);
    QTest::newRow("hex") << QByteArray("\"$1A\"") << false << qint64(0);
    QTest::newRow("bool") << QByteArray("true") << false << qint64(0);
    QTest::newRow("null") << QByteArray("null") << false << qint64(0);
}

void TestJson::strictInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    QFETCH(qint64, expected);
    JsonDocument doc;
    // The row's bytes are pasted in unquoted, so quotes within the row decide whether the parser
    // sees a number or a string.
    QVERIFY(doc.parse("{\"v\":" + value + "}"));
    // A marker no row expects: a refused conversion must leave the caller's variable untouched, so
    // -99 has to survive.
    qint64 out = -99;
    QCOMPARE(doc.root().member("v").toInt(out), ok);
    if (ok)
        QCOMPARE(out, expected);
    else
        QCOMPARE(out, qint64(-99));
}

void TestJson::numberTextAfterTrickyStrings()
{
    // Number texts are located in the source: strings with digits, escaped quotes and
    // backslashes before them must not confuse that.
    JsonDocument doc;
    // Each string is a trap for a scan that looks for numbers. Ending the first at its escaped
    // quote would expose 12 as a number; taking the quote after the escaped backslash in "\\" as
    // escaped would run on into later text. The "7" between two real numbers would shift the count
    // if it were taken for one, as would the digits in the names a1 and e9.
    QVERIFY(doc.parse(R"({"a1":"x\"12","b\\":"\\","c":[-0.5e-3,"7",8],"d":{"e9":10}})"));
    const JsonNode r = doc.root();
    QCOMPARE(r.member("c").at(0).text(), QStringLiteral("-0.5e-3"));
    QCOMPARE(r.member("c").at(1).text(), QStringLiteral("7"));
    QCOMPARE(r.member("c").at(2).text(), QStringLiteral("8"));
    QCOMPARE(r.member("d").member("e9").text(), QStringLiteral("10"));
    QCOMPARE(r.member("a1").text(), QStringLiteral("x\"12"));
    QCOMPARE(r.memberName(1), QStringLiteral("b\\"));
    double d = 0;
    QVERIFY(r.member("c").at(0).toDouble(d));
    QCOMPARE(d, -0.0005);
}

void TestJson::malformed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray("   ");
    QTest::newRow("html") << QByteArray("<html><body>500 Internal Server Error</body></html>");
    QTest::newRow("unclosed") << QByteArray("{\"a\":[1,2]");
    QTest::newRow("missing value") << QByteArray("{\"a\":}");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("trailing comma object") << QByteArray("{\"a\":1,}");
    QTest::newRow("single quotes") << QByteArray("{'a':1}");
    QTest::newRow("bare word") << QByteArray("nul");
    QTest::newRow("garbage after") << QByteArray("{\"a\":1}x");
    QTest::newRow("two documents") << QByteArray("{} {}");
    QTest::newRow("invalid utf8") << QByteArray("[\"\xff\"]");
    QTest::newRow("raw control in string") << QByteArray("[\"a\x01\"]");
    QTest::newRow("bad escape") << QByteArray("[\"\\x\"]");
    QTest::newRow("leading zero") << QByteArray("[01]");
    QTest::newRow("missing colon") << QByteArray("{\"a\" 1}");
    QTest::newRow("missing comma") << QByteArray("{\"a\":1 \"b\":2}");
    // The brackets balance, so only a nesting limit can reject this row. The limit must stay below
    // 2000 levels for it to pass.
    QTest::newRow("too deep") << QByteArray(2000, '[') + QByteArray(2000, ']');
}

void TestJson::malformed()
{
    QFETCH(QByteArray, json);
    JsonDocument doc;
    // A good parse comes first so that the document holds a root. The failed parse must then drop
    // it, and not leave the old [1] readable.
    QVERIFY(doc.parse("[1]"));
    QString error;
    QVERIFY(!doc.parse(json, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!doc.root().isValid());
    QCOMPARE(doc.root().size(), 0);
}

void TestJson::invalidNodesAreSafe()
{
    // A default node and a failed lookup behave alike: each accessor gives an empty or invalid
    // result, so chained lookups need no check at every step.
    JsonNode none;
    QVERIFY(!none.isValid());
    QCOMPARE(none.type(), JsonNode::Type::Invalid);
    QCOMPARE(none.size(), 0);
    QVERIFY(!none.at(0).isValid());
    QVERIFY(!none.member("a").isValid());
    QCOMPARE(none.text(), QString());
    qint64 i = 0;
    QVERIFY(!none.toInt(i));

    JsonDocument doc;
    QVERIFY(doc.parse(R"({"a":[1],"s":"t"})"));
    const JsonNode r = doc.root();
    QVERIFY(!r.at(-1).isValid());
    // The root has two members, so 0 and 1 are the valid indexes and 2 is the first one past the
    // end.
    QVERIFY(!r.at(2).isValid());
    QVERIFY(!r.member("a").at(1).isValid());
    QVERIFY(!r.member("a").member("x").isValid());     // member of an array
    QCOMPARE(r.member("a").memberName(0), QString());  // names of an array
    QVERIFY(!r.member("s").at(0).isValid());
    QCOMPARE(r.member("s").utf8(), std::string_view("t"));
    QCOMPARE(r.member("a").utf8(), std::string_view());
}

void TestJson::documentReuseAndWipe()
{
    JsonDocument doc;
    QVERIFY(doc.parse(R"({"mypwd":"secret","n":5})"));
    QCOMPARE(doc.root().member("mypwd").text(), QStringLiteral("secret"));
    doc.wipe();
    QVERIFY(!doc.root().isValid());
    // Parsing again after a wipe must work on the same document, here with another kind of root.
    QVERIFY(doc.parse(R"([true,false])"));
    QVERIFY(doc.root().at(0).toBool());
    QVERIFY(!doc.root().at(1).toBool());

    JsonDocument moved(std::move(doc));
    QCOMPARE(moved.root().size(), 2);
    doc = std::move(moved);  // the moved-from document can be assigned again
    QCOMPARE(doc.root().size(), 2);
    // The root need not be an object or array; a lone string is a complete document.
    QVERIFY(doc.parse("\"scalar\""));
    QCOMPARE(doc.root().text(), QStringLiteral("scalar"));

    // Shared bytes, with and without spare room for the parser; the caller's bytes stay as they were.
    QByteArray tight("{\"a\":[12,\"x\"]}");
    // Gives up unused capacity, so the parser finds no spare room behind the text.
    tight.squeeze();
    QByteArray roomy;
    roomy.reserve(1024);
    // Appending copies into the reserved buffer. Assigning would make roomy share tight's buffer
    // and lose the spare room this case is about.
    roomy.append(tight);
    // The list holds copies that share their buffers with tight and roomy. If parsing or wiping
    // wrote into a shared buffer, the comparison at the end of the loop would show it.
    for (const QByteArray &bytes : {tight, roomy}) {
        JsonDocument shared;
        QVERIFY(shared.parseShared(bytes));
        QCOMPARE(shared.root().member("a").at(0).text(), QStringLiteral("12"));
        QCOMPARE(shared.root().member("a").at(1).text(), QStringLiteral("x"));
        shared.wipe();
        QCOMPARE(bytes, QByteArray("{\"a\":[12,\"x\"]}"));
    }
    JsonDocument own;
    // The temporary array is gone once this statement ends, so the document must keep the bytes
    // alive itself for the next line to read "v".
    QVERIFY(own.parseShared(QByteArray("{\"k\":\"v\"}")));
    QCOMPARE(own.root().member("k").text(), QStringLiteral("v"));
    QVERIFY(!own.parseShared(QByteArray("{\"k\":")));
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
