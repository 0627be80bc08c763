// The pull reader of JSON text: values, the forms it refuses, and the same results whether the
// text is whole in memory or arrives in pieces of any size (tokens cut anywhere).

#include "jsondump.h"

#include <QtTest>

// Each document in the table is checked through a compact dump: i, u and d mark signed, unsigned
// and floating numbers, T, F and N stand for the literals, and ERROR for a refusal. The same rows
// feed the reading and the skipping test, so a row added for one has to hold for the other.
class TestJsonCursor : public QObject {
    Q_OBJECT
private slots:
    void documents_data();
    void documents();
    void skipAgreesWithReading_data() { documents_data(); }
    void skipAgreesWithReading();
    void nesting();
    void offsetsAndPlainKeys();
};

void TestJsonCursor::documents_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("values") << QByteArray(R"({"a":[1,-2.5,"x",true,false,null]})")
                            << QByteArray(R"({"a":[i1,d-2.5,"x",T,F,N]})");
    QTest::newRow("white space") << QByteArray(" {\r\n \"k\" :\t[ 1 , 2 ] , \"m\" : { } , \"n\":[ ] }\n ")
                                 << QByteArray(R"({"k":[i1,i2],"m":{},"n":[]})");
    QTest::newRow("escapes") << QByteArray(R"(["a\"b\\c\/\b\f\n\r\t\u51fa\ud83d\ude00\u0000"])")
                             << QByteArray("[\"a\\x22b\\x5Cc/\\x08\\x0C\\x0A\\x0D\\x09\xE5\x87\xBA\xF0\x9F\x98\x80\\x00\"]");
    QTest::newRow("UTF-8") << QByteArray("[\"\xE5\x87\xBA\xE5\x8F\xA3\",\"\xE2\x82\xAC\",\"\xF0\x9F\x98\x80\",\"\xC3\xA9t\xC3\xA9\"]")
                           << QByteArray("[\"\xE5\x87\xBA\xE5\x8F\xA3\",\"\xE2\x82\xAC\",\"\xF0\x9F\x98\x80\",\"\xC3\xA9t\xC3\xA9\"]");
    // 9223372036854775807 is the last value dumped as signed; one more turns to u, up to 2^64 - 1.
    // The rows with one step further at either end are refused and not turned into doubles.
    QTest::newRow("integers") << QByteArray("[0,-1,123456789012345678,9223372036854775807,-9223372036854775808,"
                                            "9223372036854775808,18446744073709551615]")
                              << QByteArray("[i0,i-1,i123456789012345678,i9223372036854775807,i-9223372036854775808,"
                                            "u9223372036854775808,u18446744073709551615]");
    // -0 is read as a double, since an integer could not hold its sign. A value too small for a
    // double becomes zero with its sign kept, whereas 1e400 below is refused. 99999999999999.99
    // comes back with .98 because doubles of that size stand 1/64 apart.
    QTest::newRow("decimals") << QByteArray("[0.1,-0,-0.0,1.5e3,1E-2,2.5E+1,123.456789012345678,0.30000000000000004,"
                                            "99999999999999.99,1e-400,-1e-400,4.9e-324]")
                              << QByteArray("[d0.1,d-0,d-0,d1500,d0.01,d25,d123.45678901234568,d0.30000000000000004,"
                                            "d99999999999999.98,d0,d-0,d5e-324]");
    QTest::newRow("long text") << "[\"" + QByteArray(300, 'x') + "\\n" + QByteArray(300, 'y') + "\"]"
                               << "[\"" + QByteArray(300, 'x') + "\\x0A" + QByteArray(300, 'y') + "\"]";
    QTest::newRow("long key") << "{\"" + QByteArray(200, 'k') + "\" : 7}" << "{\"" + QByteArray(200, 'k') + "\":i7}";
    QTest::newRow("scalar root") << QByteArray(" 42 ") << QByteArray("i42");

    const QByteArray bad("ERROR");
    QTest::newRow("empty") << QByteArray() << bad;
    QTest::newRow("only blanks") << QByteArray(" \n ") << bad;
    QTest::newRow("comma before ]") << QByteArray("[1,]") << bad;
    QTest::newRow("comma first") << QByteArray("[,1]") << bad;
    QTest::newRow("comma before }") << QByteArray(R"({"a":1,})") << bad;
    QTest::newRow("no colon") << QByteArray(R"({"a" 1})") << bad;
    QTest::newRow("number key") << QByteArray("{1:2}") << bad;
    QTest::newRow("no comma") << QByteArray("[1 2]") << bad;
    QTest::newRow("no comma between members") << QByteArray(R"({"a":1 "b":2})") << bad;
    QTest::newRow("leading zero") << QByteArray("[01]") << bad;
    QTest::newRow("point without digits") << QByteArray("[1.]") << bad;
    QTest::newRow("point first") << QByteArray("[.5]") << bad;
    QTest::newRow("minus alone") << QByteArray("[-]") << bad;
    QTest::newRow("exponent without digits") << QByteArray("[1e]") << bad;
    QTest::newRow("plus sign") << QByteArray("[+1]") << bad;
    QTest::newRow("integer past 64 bits") << QByteArray("[18446744073709551616]") << bad;
    QTest::newRow("integer below 64 bits") << QByteArray("[-9223372036854775809]") << bad;
    QTest::newRow("number too large") << QByteArray("[1e400]") << bad;
    QTest::newRow("cut literal") << QByteArray("[tru]") << bad;
    QTest::newRow("literal with more letters") << QByteArray("[truex]") << bad;
    QTest::newRow("null cut") << QByteArray("[nul") << bad;
    QTest::newRow("open string") << QByteArray(R"(["a])") << bad;
    QTest::newRow("bad escape") << QByteArray(R"(["\x"])") << bad;
    QTest::newRow("short \\u") << QByteArray(R"(["\u12"])") << bad;
    QTest::newRow("lone high surrogate") << QByteArray(R"(["\ud800"])") << bad;
    QTest::newRow("lone low surrogate") << QByteArray(R"(["\udc00x"])") << bad;
    QTest::newRow("high surrogate and letter") << QByteArray(R"(["\ud800\u0041"])") << bad;
    QTest::newRow("control character") << QByteArray("[\"a\x01\"]") << bad;
    QTest::newRow("tab in text") << QByteArray("[\"a\tb\"]") << bad;
    QTest::newRow("broken UTF-8") << QByteArray("[\"\xC3\x28\"]") << bad;
    QTest::newRow("cut UTF-8") << QByteArray("[\"\xE5\x87\"]") << bad;
    // C0 AF would spell a plain / in two bytes. The next two rows would give U+D800, a surrogate,
    // and U+110000, just past the last code point.
    QTest::newRow("overlong UTF-8") << QByteArray("[\"\xC0\xAF\"]") << bad;
    QTest::newRow("surrogate in UTF-8") << QByteArray("[\"\xED\xA0\x80\"]") << bad;
    QTest::newRow("past U+10FFFF") << QByteArray("[\"\xF4\x90\x80\x80\"]") << bad;
    QTest::newRow("byte outside a text") << QByteArray("[\xE5]") << bad;
    QTest::newRow("text after the end") << QByteArray("[1] x") << bad;
    QTest::newRow("two roots") << QByteArray("{} {}") << bad;
    QTest::newRow("closed twice") << QByteArray("[1]]") << bad;
    QTest::newRow("cut array") << QByteArray("[[]") << bad;
    QTest::newRow("cut object") << QByteArray(R"({"a":{})") << bad;
    QTest::newRow("cut after key") << QByteArray(R"({"a")") << bad;
    QTest::newRow("wrong closer") << QByteArray("[1}") << bad;
}

// Whole, and in pieces of 1, 2, a mix, and larger than the window.
void TestJsonCursor::documents()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, read);
    const std::string_view t(text.constData(), size_t(text.size()));
    QCOMPARE(QByteArray::fromStdString(jsondump::whole(t)), read);
    // The same dump is expected for each cutting, ERROR included, so a token cut between two reads
    // may neither change a value nor hide a mistake.
    const std::vector<std::vector<size_t>> pieces{{1}, {2}, {3, 1, 7, 2, 5}, {100}};
    for (const auto &sizes : pieces)
        QCOMPARE(QByteArray::fromStdString(jsondump::inPieces(t, sizes)), read);
}

void TestJsonCursor::skipAgreesWithReading()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, read);
    const std::string_view t(text.constData(), size_t(text.size()));
    // Pieces of one byte cut every token; 4096 is more than the longest document of the table,
    // which then arrives at once.
    for (size_t piece : {size_t(1), size_t(4096)}) {
        jsondump::PieceSource source(t, {piece});
        JsonCursor c(source);
        // A text such as "{} {}" has a sound first value, so the refusal has to come from
        // finish(), which looks at what follows the root.
        const bool skipped = c.skip() && c.finish();
        // Skipping has to refuse exactly what reading refuses: bad escapes, broken UTF-8 and
        // numbers out of range count even though nobody asks for the value.
        QCOMPARE(skipped, read != "ERROR");
        QCOMPARE(c.ok(), skipped);
        if (!skipped)
            QVERIFY(!c.error().empty());
    }
}

// 1024 open containers are read; one more is refused (also when skipped) without deep recursion.
void TestJsonCursor::nesting()
{
    const QByteArray deepest = QByteArray(1024, '[') + QByteArray(1024, ']');
    QCOMPARE(QByteArray::fromStdString(jsondump::whole(std::string_view(deepest.constData(), size_t(deepest.size())))),
             deepest);
    // These brackets are balanced, so depth is the one reason to refuse them; the message is
    // checked to make sure of that.
    const QByteArray tooDeep = QByteArray(1025, '[') + QByteArray(1025, ']');
    JsonCursor c(tooDeep.constData(), size_t(tooDeep.size()));
    QVERIFY(!c.skip());
    QVERIFY2(QByteArray::fromStdString(c.error()).contains("nested too deeply"), c.error().c_str());
    // With one call per level, two million open brackets would exhaust the stack before any error
    // could be returned.
    const QByteArray endless(2000000, '[');
    JsonCursor e(endless.constData(), size_t(endless.size()));
    QVERIFY(!e.skip());
}

// The offset counts the text read, also across the window; a key is matched by its plain form
// only where it stands next, and a miss reads nothing.
void TestJsonCursor::offsetsAndPlainKeys()
{
    const std::string text = "{\"qty\":1,\"price\":2.5,\"name\":\"x\"}";
    jsondump::PieceSource source(text, {3});
    JsonCursor c(source);
    QVERIFY(c.enterObject());
    // The source hands over three bytes at a time, but the offset counts what the cursor has
    // consumed, here just the brace.
    QCOMPARE(c.offset(), uint64_t(1));
    // "qty" stands next, so asking for "price" fails; the match that follows shows that the miss
    // consumed nothing.
    QVERIFY(!c.nextMemberIs("\"price\":"));
    QVERIFY(c.nextMemberIs("\"qty\":"));
    JsonCursor::Number n;
    QVERIFY(c.readNumber(n));
    QCOMPARE(n.i, int64_t(1));
    // The brace, "qty", the colon and the digit make 1 + 5 + 1 + 1 = 8; the comma after them is
    // not counted yet.
    QCOMPARE(c.offset(), uint64_t(8));
    std::string_view key;
    // A miss after a value must also leave the comma to be handled by the nextMember() that
    // follows.
    QVERIFY(!c.nextMemberIs("\"name\":"));
    QVERIFY(c.nextMember(key));
    QCOMPARE(std::string(key), std::string("price"));
    QVERIFY(c.readNumber(n));
    QCOMPARE(n.kind, JsonCursor::Number::Double);
    QVERIFY(c.nextMemberIs("\"name\":"));
    QVERIFY(c.skip());
    // false is returned at the closing brace as well as on an error; ok() tells the two apart.
    QVERIFY(!c.nextMember(key));
    QVERIFY(c.ok());
    QVERIFY(c.finish());
    QCOMPARE(c.offset(), uint64_t(text.size()));
}

QTEST_GUILESS_MAIN(TestJsonCursor)
#include "tst_jsoncursor.moc"
