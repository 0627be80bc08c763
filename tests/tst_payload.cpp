/*
 * Checks that table payloads, as JSON or as base64 of that JSON, load into a MemTable with the
 * right fields, values and change log, and that saving the table gives a text which loads to the
 * same. Small helpers glue JSON fragments into one-table payloads, and describe() turns a table
 * into text so that two tables compare in one step. The tests follow one path: build or read a
 * text, load it, check the table, and often save and load once more. Broken input must fail with a
 * telling message and leave the table closed. The large cases also bound time and memory.
 */
#include "payload.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Multiplies the elapsed-time limits below: 15000 ms becomes 75000 ms under the address sanitizer.
constexpr int kSlowdown = 5;  // time bounds in sanitized builds
#else
constexpr int kSlowdown = 1;
#endif

// WH_TEST_DATA has to be a string literal, since it is joined to "/fdjson/" at compile time. A
// file that cannot be opened ends the whole run through qFatal, so callers need no check of their
// own.
QByteArray readFixture(const QString &name)
{
    QFile f(QStringLiteral(WH_TEST_DATA "/fdjson/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// A small payload around one table: columns and rows are JSON fragments.
QByteArray payload(const QByteArray &columns, const QByteArray &rows, const QByteArray &extra = {}, int version = 15)
{
    // extra lands inside Manager, right behind the closing bracket of TableList, so it has to
    // bring its own leading comma, as in ,"UpdatesJournal":{...}. The fragments are pasted in
    // unchecked, which is what lets the bad-input rows build broken payloads.
    return "{\"FDBS\":{\"Version\":" + QByteArray::number(version) + ",\"Manager\":{\"TableList\":[{\"class\":\"Table\","
           "\"Name\":\"T\",\"ColumnList\":[" + columns + "],\"RowList\":[" + rows + "]}]" + extra + "}}}";
}

// n bytes of every value, for base64 texts longer than a few groups
QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    // 37 is odd and so shares no factor with 256: the sequence 11, 48, 85 and so on runs through
    // all 256 byte values before it repeats. From 256 bytes up every value occurs, and a shorter
    // pattern holds no value twice.
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 37 + 11) & 0xFF);
    return b;
}

// text with sep put in after every `every` characters
QByteArray withBreaks(const QByteArray &text, int every, const QByteArray &sep)
{
    QByteArray out;
    for (int i = 0; i < text.size(); i += every) {
        // Separators go between pieces and not around them: "abcdef" with every = 4 and "-" gives
        // "abcd-ef". Callers who want a break at the end add it themselves.
        if (i)
            out += sep;
        out += text.mid(i, every);
    }
    return out;
}

// more is raw JSON behind the two standard keys and must start with a comma, for example
// ,"Size":-1. Nothing is escaped, so names have to be plain text.
QByteArray col(const char *name, const char *type, const QByteArray &more = {})
{
    return QByteArray("{\"Name\":\"") + name + "\",\"DataType\":\"" + type + "\"" + more + "}";
}

// Unchanged falls under the default and becomes U.
QString statusLetter(MemTable::RowStatus s)
{
    switch (s) {
    case MemTable::RowStatus::Inserted: return "I";
    case MemTable::RowStatus::Modified: return "M";
    case MemTable::RowStatus::Deleted: return "D";
    default: return "U";
    }
}

// Everything a table holds, as text: fields, shown rows, change log with current and original values.
QString describe(const MemTable &t)
{
    // One line per field comes first, then one per shown row, then one per logged change. Tests
    // that care about rows alone skip the field lines with section('\n', n), n being the number of
    // fields. The original type names and the row ids are not in the text, so equal descriptions
    // do not prove those equal.
    QStringList out;
    for (const FieldDef &f : t.fields())
        out << QString("field %1 kind=%2 size=%3 prec=%4 scale=%5 ro=%6 null=%7 fixed=%8 key=%9 auto=%10")
                   .arg(f.name)
                   .arg(int(f.kind))
                   .arg(f.size)
                   .arg(f.precision)
                   .arg(f.scale)
                   .arg(f.readOnly)
                   .arg(f.allowNull)
                   .arg(f.fixedLen)
                   .arg(f.inKey)
                   .arg(f.autoInc);
    auto cellText = [&t](const QVariant &v, int f) {
        // NULL gets a mark of its own, a backslash and N, because an empty text would otherwise
        // look the same in a comparison.
        if (!v.isValid())
            return QString("\\N");
        if (t.field(f).kind == FieldKind::Blob)
            return QString::fromLatin1(v.toByteArray().toHex());
        // Milliseconds are written out here since MemTable::text() leaves them off; two stamps
        // that differ by 1 ms must not describe alike.
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz");
        if (v.typeId() == QMetaType::QTime)
            return v.toTime().toString("HH:mm:ss.zzz");
        // 17 significant digits tell any two different doubles apart, where the default of 6 would
        // let small losses pass.
        if (v.typeId() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', 17);
        return v.toString();
    };
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < t.fieldCount(); ++f)
            cells << cellText(t.value(r, f), f);
        out << statusLetter(t.rowStatus(r)) + " " + cells.join('|');
    }
    // The log is read by row id and not by row number, because deleted rows are no longer among
    // the shown ones yet still have values. An inserted row has no original, so its right-hand
    // side is all NULL marks.
    for (const MemTable::Change &c : t.pendingChanges()) {
        QStringList cur, orig;
        for (int f = 0; f < t.fieldCount(); ++f) {
            cur << cellText(t.valueById(c.id, f), f);
            orig << cellText(t.originalValue(c.id, f), f);
        }
        out << "change " + statusLetter(c.status) + " " + cur.join('|') + " was " + orig.join('|');
    }
    return out.join('\n');
}

}  // namespace

// Slots run in the order declared, but each makes its own tables, so none depends on another. A
// slot ending in _data supplies the rows for the slot of the same name without the ending.
class TestPayload : public QObject {
    Q_OBJECT
private slots:
    void neonFixture();
    void dmvcFixture();
    void fixtureAsBase64WithLineBreaks();
    void emptyBase64ClosesTable();
    void nullAndEmptyText();
    void valueForms_data();
    void valueForms();
    void unsignedField();
    void everyDataTypeMaps();
    void unknownKeysAndVersion16();
    void tableWithoutRows();
    void changeLogFromFile();
    void roundTrip();
    void roundTripWithoutChanges();
    void base64Lines();
    void decodeBase64_data();
    void decodeBase64();
    void decodeBase64AnyPosition();
    void badInput_data();
    void badInput();
    void sampleTableFitsStorageGoal();
    void largeBase64ReadsBackExactly();
    void rowsBeforeColumns_data();
    void rowsBeforeColumns();
    void unevenRowsReadBackInTheirRoom_data();
    void unevenRowsReadBackInTheirRoom();
    void emptyBlobIsEmptyValue();
    void cellBudget_data();
    void cellBudget();
    void manyColumnsLoadInLinearTime();
    void longChangeLogLoadsInLinearTime();
    void changeOrderByRowId_data();
    void changeOrderByRowId();
};

void TestPayload::neonFixture()
{
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, readFixture("neon-persons.json"), &error), qPrintable(error));
    QVERIFY(t.isOpen());
    QCOMPARE(t.fieldCount(), 6);
    // Kinds as the loader maps them from the type names in the file; the name itself is kept
    // beside the kind, as the AnsiString check below shows.
    const QList<FieldKind> kinds{FieldKind::Text, FieldKind::Text, FieldKind::DateTime,
                                 FieldKind::Int32, FieldKind::Boolean, FieldKind::Blob};
    for (int f = 0; f < 6; ++f)
        QCOMPARE(t.field(f).kind, kinds[f]);
    QCOMPARE(t.field(0).size, 50);
    QCOMPARE(t.field(0).typeName, QString("AnsiString"));
    QVERIFY(t.field(0).allowNull);
    QCOMPARE(t.rowCount(), 3);
    // Loading leaves the first row current, and the loaded rows count as unchanged, so nothing is
    // pending.
    QCOMPARE(t.currentRow(), 0);
    QVERIFY(!t.hasPendingChanges());
    QCOMPARE(t.text(0, 0), QString("Paolo"));
    QCOMPARE(t.text(2, 1), QString::fromUtf8("Cantù"));
    QCOMPARE(t.toDateTime(0, 2), QDateTime(QDate(1969, 10, 2), QTime(0, 0)));
    QCOMPARE(t.text(0, 2), QString("1969-10-02 00:00:00"));
    QCOMPARE(t.value(1, u"age"), QVariant(40LL));
    QCOMPARE(t.toBool(0, 4), true);
    const QByteArray png = t.toBytes(0, 5);
    // The length of 8 is given explicitly for the PNG signature. Checking both the start and the
    // end of the picture catches a hexadecimal text that was cut short as well as one decoded
    // wrongly.
    QVERIFY(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    QVERIFY(png.endsWith(QByteArray::fromHex("49454E44AE426082")));  // IEND chunk
    for (int r = 0; r < 3; ++r)
        QCOMPARE(t.rowStatus(r), MemTable::RowStatus::Unchanged);
}

// Real customer data with a key, NOT NULL columns and a fixed-width flag. Attributes left out of a
// column are meaningful here: without AllowNull the field refuses NULL.
void TestPayload::dmvcFixture()
{
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, readFixture("dmvc-customers.json"), &error), qPrintable(error));
    QCOMPARE(t.rowCount(), 15);
    QCOMPARE(t.fieldCount(), 12);
    const FieldDef &key = t.field(t.fieldIndex(u"CUST_NO"));
    QCOMPARE(key.kind, FieldKind::Int32);
    QVERIFY(key.inKey);
    QVERIFY(!key.allowNull);  // no AllowNull attribute: NOT NULL
    QVERIFY(!t.field(t.fieldIndex(u"CUSTOMER")).allowNull);
    QVERIFY(t.field(t.fieldIndex(u"CITY")).allowNull);
    const int onHold = t.fieldIndex(u"on_hold");
    QCOMPARE(t.field(onHold).kind, FieldKind::FixedText);
    QVERIFY(t.field(onHold).fixedLen);
    QCOMPARE(t.field(onHold).size, 1);
    // The same column is NULL in row 0, where the key is absent, and "*" in row 1, so absence is
    // judged row by row.
    QVERIFY(t.isNull(0, onHold));  // missing key
    QCOMPARE(t.text(1, onHold), QString("*"));
    QCOMPARE(t.toInt(14, 0), 1015);
    const int line2 = t.fieldIndex(u"ADDRESS_LINE2");
    QVERIFY(t.isNull(0, line2));
    QCOMPARE(t.text(2, line2), QString("Suite 101"));
}

void TestPayload::fixtureAsBase64WithLineBreaks()
{
    const QByteArray json = readFixture("dmvc-customers.json");
    // Makes sure the fixture still starts with a byte order mark. Both loads then have to skip it,
    // one of them after decoding.
    QVERIFY(json.startsWith("\xEF\xBB\xBF"));
    const QByteArray base64 = encodeBase64Lines(json, 76);
    QVERIFY(base64.contains("\r\n"));
    MemTable a, b;
    QString error;
    QVERIFY2(loadPayloadBase64(a, base64, &error), qPrintable(error));
    QVERIFY(loadPayloadJson(b, json));
    // The table read from wrapped base64 must match the one read from the plain JSON in fields,
    // rows and change log.
    QCOMPARE(describe(a), describe(b));
}

// An empty base64 text means "no data" and succeeds by closing the table, and so does one of line
// breaks alone. Plain JSON differs: there an empty text is an error, as the "empty" row of
// badInput_data shows.
void TestPayload::emptyBase64ClosesTable()
{
    MemTable t;
    QVERIFY(loadPayloadJson(t, readFixture("neon-persons.json")));
    // Filled beforehand, since a successful load has to clear an old message and not merely leave
    // the string alone.
    QString error = "stale";
    QVERIFY(loadPayloadBase64(t, "", &error));
    QVERIFY(!t.isOpen());
    QCOMPARE(t.fieldCount(), 0);
    QVERIFY(error.isEmpty());
    QVERIFY(loadPayloadBase64(t, "\r\n"));
    QVERIFY(!t.isOpen());
}

void TestPayload::nullAndEmptyText()
{
    // Three cases that are easy to mix up: "" is a value, null is NULL, and a key that is missing
    // is NULL as well.
    const QByteArray json = payload(col("a", "WideString") + "," + col("b", "WideString"),
                                    R"({"RowID":0,"Original":{"a":"","b":null}},{"RowID":1,"Original":{}})");
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, json, &error), qPrintable(error));
    QVERIFY(!t.isNull(0, 0));
    QCOMPARE(t.value(0, 0), QVariant(QString("")));
    QVERIFY(t.isNull(0, 1));
    QVERIFY(t.isNull(1, 0));
    // and back: "" stays "", NULL stays a missing key
    const QByteArray saved = savePayloadJson(t);
    QVERIFY(saved.contains(R"("Original":{"a":""})"));
    QVERIFY(saved.contains(R"("Original":{})"));
}

// type and value are pasted into a one-column payload, so textual values carry their own JSON
// quotes. The last column is what MemTable::text() must show.
void TestPayload::valueForms_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("date") << QByteArray("Date") << QByteArray("\"20240117\"") << "2024-01-17";
    QTest::newRow("date iso") << QByteArray("Date") << QByteArray("\"2024-01-17\"") << "2024-01-17";
    QTest::newRow("date-time") << QByteArray("DateTime") << QByteArray("\"20240117T153005\"") << "2024-01-17 15:30:05";
    // The shown text has no milliseconds. The 250 ms still matter, because valueForms() compares
    // the full values after saving and would notice if the writer lost them.
    QTest::newRow("date-time ms") << QByteArray("DateTime") << QByteArray("\"20240117T153005.250\"")
                                  << "2024-01-17 15:30:05";
    QTest::newRow("date-time iso") << QByteArray("DateTime") << QByteArray("\"2024-01-17T15:30:05\"")
                                   << "2024-01-17 15:30:05";
    QTest::newRow("date-time date only") << QByteArray("DateTime") << QByteArray("\"20240117\"")
                                         << "2024-01-17 00:00:00";
    QTest::newRow("time stamp") << QByteArray("DateTimeStamp") << QByteArray("\"20240117T153000.1\"")
                                << "2024-01-17 15:30:00";
    QTest::newRow("time") << QByteArray("Time") << QByteArray("\"083009\"") << "08:30:09";
    QTest::newRow("time iso") << QByteArray("Time") << QByteArray("\"08:30:09.5\"") << "08:30:09";
    QTest::newRow("currency") << QByteArray("Currency") << QByteArray("1234.5678") << "1234.5678";
    QTest::newRow("fmtbcd integral") << QByteArray("FmtBCD") << QByteArray("12") << "12";
    QTest::newRow("double exponent") << QByteArray("Double") << QByteArray("1.5e3") << "1500";
    // This is -(2^53 + 1), which a double cannot hold: a parser that went through double would
    // return -9007199254740992.
    QTest::newRow("int64") << QByteArray("Int64") << QByteArray("-9007199254740993") << "-9007199254740993";
    QTest::newRow("boolean") << QByteArray("Boolean") << QByteArray("false") << "False";
    QTest::newRow("escaped text") << QByteArray("WideString") << QByteArray(R"("a\"b\\c\n\u51fa")")
                                  << QString::fromUtf8("a\"b\\c\n出");
    QTest::newRow("guid") << QByteArray("GUID") << QByteArray("\"{00000000-0000-0000-0000-000000000001}\"")
                          << "{00000000-0000-0000-0000-000000000001}";
    // A type name the loader does not know is kept as text. It accepts a JSON string as it stands,
    // and a number by its value, so 12.50 comes out as 12.5.
    QTest::newRow("unknown type text") << QByteArray("TimeIntervalFull") << QByteArray("\"P1D\"") << "P1D";
    QTest::newRow("unknown type number") << QByteArray("Object") << QByteArray("12.50") << "12.5";
    QTest::newRow("int32 minus zero") << QByteArray("Int32") << QByteArray("-0") << "0";
    QTest::newRow("int32 largest") << QByteArray("Int32") << QByteArray("2147483647") << "2147483647";
    QTest::newRow("int32 smallest") << QByteArray("Int32") << QByteArray("-2147483648") << "-2147483648";
    QTest::newRow("int16 smallest") << QByteArray("Int16") << QByteArray("-32768") << "-32768";
    // Byte, UInt16 and UInt32 share the field kinds Int16 and Int32 with signed types, yet 255,
    // 65535 and 4294967295 must load. The permitted range therefore follows the type name and not
    // the kind.
    QTest::newRow("byte largest") << QByteArray("Byte") << QByteArray("255") << "255";
    QTest::newRow("uint16 largest") << QByteArray("UInt16") << QByteArray("65535") << "65535";
    QTest::newRow("uint32 largest") << QByteArray("UInt32") << QByteArray("4294967295") << "4294967295";
    // These three straddle the signed limit: 2^63 - 1 still fits qint64, 2^63 is the first value
    // that does not, and 2^64 - 1 is the last that UInt64 has.
    QTest::newRow("uint64 largest signed") << QByteArray("UInt64") << QByteArray("9223372036854775807")
                                           << "9223372036854775807";
    QTest::newRow("uint64 past the signed range") << QByteArray("UInt64") << QByteArray("9223372036854775808")
                                                  << "9223372036854775808";
    QTest::newRow("uint64 largest") << QByteArray("UInt64") << QByteArray("18446744073709551615")
                                    << "18446744073709551615";
}

void TestPayload::valueForms()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, payload(col("v", type), R"({"RowID":0,"Original":{"v":)" + value + "}}"), &error),
             qPrintable(error));
    QCOMPARE(t.text(0, 0), text);
    // the written form loads to the same value
    MemTable back;
    QVERIFY2(loadPayloadJson(back, savePayloadJson(t), &error), qPrintable(error));
    // Compares the values themselves, since two different ones, such as stamps with and without
    // milliseconds, can show the same text.
    QCOMPARE(back.value(0, 0), t.value(0, 0));
    QCOMPARE(back.field(0).kind, t.field(0).kind);
}

void TestPayload::unsignedField()
{
    // The whole UInt64 range is kept, shown, edited and written back exactly.
    MemTable t;
    QString error;
    // The rows hold 0, 2^63 and 2^64 - 1: the lowest value, the first beyond qint64, and the
    // highest.
    const QByteArray rows = R"({"RowID":0,"Original":{"v":0}},{"RowID":1,"Original":{"v":9223372036854775808}},)"
                            R"({"RowID":2,"Original":{"v":18446744073709551615}})";
    QVERIFY2(loadPayloadJson(t, payload(col("v", "UInt64"), rows), &error), qPrintable(error));
    QVERIFY(t.field(0).unsignedInt);
    QCOMPARE(t.text(1, 0), QStringLiteral("9223372036854775808"));
    QCOMPARE(t.text(2, 0), QStringLiteral("18446744073709551615"));
    QCOMPARE(t.value(2, 0), QVariant::fromValue<qulonglong>(18446744073709551615ULL));
    QCOMPARE(t.toInt(0, 0, -7), qint64(0));
    QCOMPARE(t.toInt(2, 0, -7), qint64(-7));  // no qint64 holds it: the fallback, never a wrapped value
    // A double has too few bits for this number. Both sides round to 2^64, which is why an exact
    // comparison works.
    QCOMPARE(t.toDouble(2, 0), 18446744073709551615.0);
    // locate() has to match a text against an unsigned cell beyond the qint64 range, and on
    // success it moves the current row there.
    QVERIFY(t.locate(0, QStringLiteral("18446744073709551615")));
    QCOMPARE(t.currentRow(), 2);

    // Typed values: the range and nothing past it.
    QVERIFY(t.setValue(0, 0, QStringLiteral("18446744073709551614")));
    QCOMPARE(t.text(0, 0), QStringLiteral("18446744073709551614"));
    // 2^64 is one too many. The signed -1 further down matters as much: taken bit for bit it would
    // turn into 2^64 - 1. A refused value leaves the cell as it was, which the last check of the
    // block confirms.
    QVERIFY(!t.setValue(0, 0, QStringLiteral("18446744073709551616")));
    QVERIFY(!t.setValue(0, 0, QStringLiteral("-1")));
    QVERIFY(!t.setValue(0, 0, qint64(-1)));
    QCOMPARE(t.text(0, 0), QStringLiteral("18446744073709551614"));

    const QByteArray saved = savePayloadJson(t);
    QVERIFY(saved.contains("18446744073709551615"));
    QVERIFY(saved.contains("18446744073709551614"));
    MemTable back;
    QVERIFY2(loadPayloadJson(back, saved, &error), qPrintable(error));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(back.value(r, 0), t.value(r, 0));

    // A signed field still refuses it.
    QVERIFY(!loadPayloadJson(back, payload(col("v", "Int64"), R"({"RowID":0,"Original":{"v":18446744073709551615}})"), &error));
    // Compared whole: messages count rows from 1, while the table's own row numbers start at 0.
    QCOMPARE(error, QStringLiteral("row 1: field v: 18446744073709551615 is out of range"));
}

void TestPayload::everyDataTypeMaps()
{
    // Several names share one kind, so the kind alone cannot say which name a column came with.
    // The last entry stands for names the loader has never heard of; they become WideText.
    const QList<QPair<const char *, FieldKind>> types{
        {"Boolean", FieldKind::Boolean},     {"SByte", FieldKind::Int16},         {"Int16", FieldKind::Int16},
        {"Int32", FieldKind::Int32},         {"Int64", FieldKind::Int64},         {"Byte", FieldKind::Int16},
        {"UInt16", FieldKind::Int16},        {"UInt32", FieldKind::Int32},        {"UInt64", FieldKind::Int64},
        {"Single", FieldKind::Float},        {"Double", FieldKind::Float},        {"Extended", FieldKind::Float},
        {"Currency", FieldKind::Currency},   {"BCD", FieldKind::Currency},        {"FmtBCD", FieldKind::Currency},
        {"Date", FieldKind::Date},           {"Time", FieldKind::Time},           {"DateTime", FieldKind::DateTime},
        {"DateTimeStamp", FieldKind::TimeStamp}, {"AnsiString", FieldKind::Text}, {"WideString", FieldKind::WideText},
        {"FixedChar", FieldKind::FixedText}, {"Memo", FieldKind::Memo},           {"WideMemo", FieldKind::Memo},
        {"XML", FieldKind::Memo},            {"GUID", FieldKind::WideText},       {"Blob", FieldKind::Blob},
        {"HBlob", FieldKind::Blob},          {"ByteString", FieldKind::Blob},     {"SomethingNew", FieldKind::WideText},
    };
    QByteArray columns;
    for (const auto &p : types)
        columns += (columns.isEmpty() ? "" : ",") + col(p.first, p.first);
    // Added behind the listed types, so its index is types.size(). The AutoInc flag turns an Int32
    // column into kind AutoInc, and payloadTypeName() has to lead back to Int32 for writing.
    columns += "," + col("Ident", "Int32", ",\"AutoInc\":true,\"ReadOnly\":true");
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, payload(columns, ""), &error), qPrintable(error));
    for (int i = 0; i < types.size(); ++i)
        QVERIFY2(t.field(i).kind == types[i].second, types[i].first);
    const FieldDef &ident = t.field(types.size());
    QCOMPARE(ident.kind, FieldKind::AutoInc);
    QVERIFY(ident.autoInc && ident.readOnly);
    QCOMPARE(payloadTypeName(ident), QString("Int32"));
    // written back with the names they came with
    MemTable back;
    QVERIFY(loadPayloadJson(back, savePayloadJson(t)));
    for (int i = 0; i < t.fieldCount(); ++i) {
        // BCD and FmtBCD are both Currency, for instance. If the writer derived names from kinds,
        // one of the two would come back changed.
        QCOMPARE(back.field(i).typeName, t.field(i).typeName);
        QCOMPARE(back.field(i).kind, t.field(i).kind);
    }
}

void TestPayload::unknownKeysAndVersion16()
{
    // Unknown keys sit at every level: beside FDBS, inside it, in a column, in a row and among the
    // values. The loader must step over each, nested ones included. A second table is ignored too,
    // although the same object standing first would fail for want of a ColumnList.
    const QByteArray json = "\xEF\xBB\xBF{\"Extra\":[1,{}],\"FDBS\":{\"Version\":16,\"Future\":{\"x\":1},\"Manager\":{"
                            "\"TableList\":[{\"ColumnList\":[{\"Name\":\"n\",\"DataType\":\"Int32\",\"Odd\":[true]}],"
                            "\"RowList\":[{\"RowID\":5,\"Tag\":\"x\",\"RowPriorState\":\"Unchanged\",\"Original\":"
                            "{\"n\":7,\"notacolumn\":\"x\"}}]},{\"ignored\":\"second table\"}]}}}";
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, json, &error), qPrintable(error));
    QCOMPARE(t.rowCount(), 1);
    QCOMPARE(t.toInt(0, 0), 7);
}

void TestPayload::tableWithoutRows()
{
    // A missing RowList and an empty one mean the same thing: an open table with its fields and no
    // rows. With no rows the table is at its end from the start.
    for (const QByteArray &json :
         {QByteArray(R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"ColumnList":[{"Name":"a","DataType":"Int32"}]}]}}})"),
          payload(col("a", "Int32"), "")}) {
        MemTable t;
        QString error;
        QVERIFY2(loadPayloadJson(t, json, &error), qPrintable(error));
        QVERIFY(t.isOpen());
        QCOMPARE(t.fieldCount(), 1);
        QCOMPARE(t.rowCount(), 0);
        QVERIFY(t.eof());
    }
}

void TestPayload::changeLogFromFile()
{
    // One row of each state, plus a deleted row that also has Current values: it was modified
    // before it was deleted, and both versions must survive the load.
    const QByteArray rows =
        R"({"RowID":0,"Original":{"id":1,"name":"one"}},)"
        R"({"RowID":1,"RowState":"Modified","Original":{"id":2,"name":"two"},"Current":{"id":2,"name":"TWO"}},)"
        R"({"RowID":2,"RowState":"Deleted","Original":{"id":3,"name":"three"}},)"
        R"({"RowID":3,"RowState":"Inserted","Current":{"id":0,"name":"new"}},)"
        R"({"RowID":4,"RowState":"Deleted","Original":{"id":5,"name":"five"},"Current":{"id":5,"name":"FIVE"}})";
    const QByteArray columns = col("id", "Int32") + "," + col("name", "WideString");
    MemTable t;
    QString error;
    // journal order first
    QVERIFY2(loadPayloadJson(t, payload(columns, rows,
                                        R"(,"UpdatesJournal":{"Changes":[{"RowID":4},{"RowID":3},{"RowID":1},{"RowID":2}]})"),
                             &error),
             qPrintable(error));
    // Five rows in the file, of which the two deleted ones are not shown.
    QCOMPARE(t.rowCount(), 3);
    // section() skips the two field lines. The journal names RowIDs 4, 3, 1, 2, so the changes
    // come as D 5, I 0, M 2, D 3. The deleted row without Current repeats its original as its
    // current values.
    QCOMPARE(describe(t).section('\n', 2),
             QString("U 1|one\n"
                     "M 2|TWO\n"
                     "I 0|new\n"
                     "change D 5|FIVE was 5|five\n"
                     "change I 0|new was \\N|\\N\n"
                     "change M 2|TWO was 2|two\n"
                     "change D 3|three was 3|three"));
    // without a journal: row order
    MemTable u;
    QVERIFY(loadPayloadJson(u, payload(columns, rows)));
    QStringList order;
    for (const MemTable::Change &c : u.pendingChanges())
        order << statusLetter(c.status) + u.valueById(c.id, 0).toString();
    // Without a journal the changes follow the file: RowIDs 1, 2, 3 and 4, shown here by their id
    // column as 2, 3, 0 and 5.
    QCOMPARE(order.join(' '), QString("M2 D3 I0 D5"));
    // cancelling brings the deleted rows back where they were
    u.cancelUpdates();
    // Undoing drops the inserted row, brings both deleted rows back to their file positions and
    // restores "two" and "five" from the originals.
    QCOMPARE(describe(u).section('\n', 2),
             QString("U 1|one\nU 2|two\nU 3|three\nU 5|five"));
}

void TestPayload::roundTrip()
{
    MemTable t = makeSamplePayloadTable(40);
    // more kinds than the sample has
    MemTable extra;
    FieldDef f;
    f.name = "ident";
    f.kind = FieldKind::AutoInc;
    f.readOnly = true;
    f.inKey = true;
    f.allowNull = false;
    extra.addField(f);
    extra.addField("small", FieldKind::Int16);
    extra.addField("at", FieldKind::Time);
    extra.addField("pic", FieldKind::Blob);
    extra.addField("fixed", FieldKind::FixedText, 3);
    extra.addField("stamp", FieldKind::TimeStamp);
    extra.open();
    for (int i = 0; i < 3; ++i) {
        extra.append();
        extra.setFieldValue(0, i + 1);
        extra.setFieldValue(1, -5 * i);
        extra.setFieldValue(2, QTime(1, 2, 3, 4 * i));
        // The length of 3 is needed because the first byte is NUL, at which a plain C string would
        // end. The added digit makes each row's bytes differ.
        extra.setFieldValue(3, QByteArray("\x00\xff\x10", 3) + QByteArray::number(i));
        extra.setFieldValue(4, i ? QString("ab") : QString());
        extra.setFieldValue(5, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)));
        extra.post();
    }
    // Turns the appended rows into unchanged ones. Without it they would all be logged as inserts,
    // and the loop below could not produce a modification or a deletion of an existing row.
    extra.commitUpdates();

    // Call the rows of extra A, B and C. After changing C, A is deleted (B C), N is appended (B C
    // N), B is set to NULL in one field and then deleted (C N), and M goes in between (C M N). The
    // steps depend on the shown positions at that moment, so moving one changes which row the next
    // one hits. At least three rows are needed.
    for (MemTable *table : {&t, &extra}) {
        // changes of every kind, in a mixed order
        table->setValue(2, 1, table->value(1, 1));  // modify row 2
        table->setCurrentRow(0);
        table->deleteCurrent();                     // delete unchanged
        table->append();
        table->setFieldValue(0, 999);
        table->post();                              // insert
        table->setValue(0, 3, QVariant());          // modify to NULL
        table->setCurrentRow(0);
        table->deleteCurrent();                     // modify then delete
        table->setCurrentRow(1);
        table->insert();
        table->setFieldValue(0, 998);
        table->post();                              // insert in the middle
        QVERIFY(table->hasPendingChanges());

        MemTable back;
        QString error;
        const QByteArray json = savePayloadJson(*table);
        QVERIFY2(loadPayloadJson(back, json, &error), qPrintable(error));
        QCOMPARE(describe(back), describe(*table));
        // Stronger than equal descriptions: loading and saving again must give the very same
        // bytes, type names included.
        QCOMPARE(savePayloadJson(back), json);
        // The options ask for the change log to be written and for lines of 76 characters.
        QVERIFY2(loadPayloadBase64(back, savePayloadBase64(*table, {true, 76}), &error), qPrintable(error));
        QCOMPARE(describe(back), describe(*table));
        // both undo the same way
        back.cancelUpdates();
        // The loaded table must have enough in its log to get back to the same original state,
        // rows in their old places included.
        table->cancelUpdates();
        QCOMPARE(describe(back), describe(*table));
    }
}

// With the first option false the current rows are written as if they had never been changed: no
// log, no deleted rows, no originals.
void TestPayload::roundTripWithoutChanges()
{
    MemTable t = makeSamplePayloadTable(5);
    t.setValue(1, 2, QString("changed"));
    t.setCurrentRow(0);
    t.deleteCurrent();
    t.append();  // not posted: not written
    MemTable back;
    QVERIFY(loadPayloadJson(back, savePayloadJson(t, {false, 0})));
    QVERIFY(!back.hasPendingChanges());
    // Five rows less the deleted one. The row that was changed at index 1 has moved up to 0, and
    // the appended row does not count, as it was not posted.
    QCOMPARE(back.rowCount(), 4);
    QCOMPARE(back.text(0, 2), QString("changed"));
    // The open append has to go before t can be compared, and committing makes its changes final,
    // which is the state the saved text describes.
    t.cancel();
    t.commitUpdates();
    QCOMPARE(describe(back), describe(t));
}

void TestPayload::base64Lines()
{
    const QByteArray data(1000, 'x');
    const QByteArray text = encodeBase64Lines(data, 76);
    const QList<QByteArray> lines = text.split('\n');
    // 1000 bytes need 334 groups of four, 1336 characters. Rounded up that makes 18 lines: 17 full
    // ones and a last one of 44.
    QCOMPARE(lines.size(), (1336 + 75) / 76);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        // 76 characters and the CR that split('\n') leaves on; the last line has no break and is
        // left out of the loop.
        QCOMPARE(lines[i].size(), 77);
        QVERIFY(lines[i].endsWith('\r'));
    }
    QVERIFY(!text.endsWith('\n'));
    QCOMPARE(QByteArray(text).replace("\r\n", ""), data.toBase64());
    // 57 bytes give exactly 76 characters, the case where a break might wrongly follow a line that
    // is full but last.
    QCOMPARE(encodeBase64Lines(QByteArray(57, 'y'), 76), QByteArray(57, 'y').toBase64());  // exactly one line
    QCOMPARE(encodeBase64Lines(QByteArray(), 76), QByteArray());
    QByteArray back;
    QVERIFY(decodeBase64Lenient(text, back));
    QCOMPARE(back, data);
}

void TestPayload::decodeBase64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("aGVsbG8=") << true << QByteArray("hello");
    QTest::newRow("line breaks") << QByteArray("aGVs\r\nbG8h\r\n") << true << QByteArray("hello!");
    QTest::newRow("blanks and tabs") << QByteArray(" aG Vs\tbG8 = ") << true << QByteArray("hello");
    // Missing pads are forgiven, but wrong ones are not: the rows below refuse too many, too
    // early, and any that are followed by more text.
    QTest::newRow("unpadded") << QByteArray("aGVsbG8") << true << QByteArray("hello");
    QTest::newRow("two pads") << QByteArray("aA==") << true << QByteArray("h");
    QTest::newRow("bad character") << QByteArray("aGV*bG8=") << false << QByteArray();
    QTest::newRow("text after padding") << QByteArray("aA==aGVs") << false << QByteArray();
    QTest::newRow("too much padding") << QByteArray("aGVsbG8==") << false << QByteArray();
    // Five characters leave one over after the full group. It carries 6 bits, which is less than a
    // byte, so the text must have been cut.
    QTest::newRow("dangling character") << QByteArray("aGVsb") << false << QByteArray();
    QTest::newRow("padding too early") << QByteArray("a===") << false << QByteArray();
    QTest::newRow("empty") << QByteArray("") << true << QByteArray();
    QTest::newRow("only white space") << QByteArray(" \r\n\t\r\n") << true << QByteArray();
    QTest::newRow("break inside a group") << QByteArray("aG\r\nVsbG8=") << true << QByteArray("hello");
    QTest::newRow("lone CR and lone LF") << QByteArray("aGVs\rbG8h\n") << true << QByteArray("hello!");
    QTest::newRow("padding then breaks and blanks") << QByteArray("aA==\r\n \t") << true << QByteArray("h");
    QTest::newRow("blank between pads") << QByteArray("aA= =") << true << QByteArray("h");
    QTest::newRow("one pad alone") << QByteArray("=") << false << QByteArray();
    QTest::newRow("pads alone") << QByteArray("====") << false << QByteArray();
    QTest::newRow("pad after a full group") << QByteArray("aGVs=") << false << QByteArray();
    QTest::newRow("url-safe characters") << QByteArray("aG-s_G8=") << false << QByteArray();
    // The explicit length keeps the NUL and what follows it in the text; taken as a C string the
    // row would be plain "aGVs" and pass.
    QTest::newRow("NUL byte") << QByteArray("aGVs\0bG8=", 9) << false << QByteArray();
    // The literal is split in two because the letter b is a hexadecimal digit and would otherwise
    // be read into the escape before it.
    QTest::newRow("byte above 0x7F") << QByteArray("aGVs\xC3\xA9" "bG8=") << false << QByteArray();
    QTest::newRow("form feed is not white space") << QByteArray("aGVs\fbG8=") << false << QByteArray();

    // longer texts, read many groups at a time
    const QByteArray kb = pattern(1024), kbText = kb.toBase64();
    QTest::newRow("1 KiB one line") << kbText << true << kb;
    QTest::newRow("1 KiB CR LF every 76") << withBreaks(kbText, 76, "\r\n") << true << kb;
    QTest::newRow("1 KiB CR LF every 76, CR LF at the end") << withBreaks(kbText, 76, "\r\n") + "\r\n" << true << kb;
    QTest::newRow("1 KiB LF every 64") << withBreaks(kbText, 64, "\n") << true << kb;
    // A break every 3 characters cuts through the groups of four, and never leaves four in a row
    // to be read together.
    QTest::newRow("1 KiB CR LF every 3") << withBreaks(kbText, 3, "\r\n") << true << kb;
    QTest::newRow("1 KiB blank every 33") << withBreaks(kbText, 33, " ") << true << kb;
    QTest::newRow("1 KiB double CR LF every 76") << withBreaks(kbText, 76, "\r\n\r\n") << true << kb;
    const QByteArray odd1 = pattern(100), odd2 = pattern(101);  // 100: "==", 101: "="
    QTest::newRow("long, two pads") << odd1.toBase64() << true << odd1;
    QTest::newRow("long, one pad") << odd2.toBase64() << true << odd2;
    QTest::newRow("long, pads left off") << odd1.toBase64(QByteArray::OmitTrailingEquals) << true << odd1;
    // 100 bytes give 136 characters, the last two of them pads, so a break after 134 puts exactly
    // "==" on the second line.
    QTest::newRow("long, pads on the next line") << withBreaks(odd1.toBase64(), 134, "\r\n") << true << odd1;
    // 99 bytes fill their 132 characters without pads, so the added Q is a lone character after
    // complete groups.
    QTest::newRow("long, truncated group") << pattern(99).toBase64() + "Q" << false << QByteArray();
    QTest::newRow("long, truncated group before a break")
        << withBreaks(pattern(99).toBase64() + "Q", 76, "\r\n") + "\r\n" << false << QByteArray();
    QTest::newRow("long, text after the pads") << odd1.toBase64() + kbText << false << QByteArray();
    QTest::newRow("long, pad in the middle") << QByteArray(kbText).replace(50, 1, "=") << false << QByteArray();
    // Position 1360 is past the first 17 lines of 76, which end at 1292, so the damage sits in the
    // final line.
    QTest::newRow("long, bad character in the last line")
        << withBreaks(QByteArray(kbText).replace(1360, 1, "*"), 76, "\r\n") << false << QByteArray();
}

void TestPayload::decodeBase64()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    QByteArray out;
    QCOMPARE(decodeBase64Lenient(text, out), ok);
    // What out holds after a refusal is left open here; callers may use it after a true result.
    if (ok)
        QCOMPARE(out, bytes);
}

// A bad character, or a blank, at every place of a text with line breaks: the decoder takes long
// runs, single groups and single characters, and each must tell the same.
void TestPayload::decodeBase64AnyPosition()
{
    // 150 bytes give 200 characters and no pads, so a pad put in anywhere is an error. With two
    // line breaks the text is 204 bytes long.
    const QByteArray data = pattern(150);
    const QByteArray text = withBreaks(data.toBase64(), 76, "\r\n");
    QByteArray out;
    QVERIFY(decodeBase64Lenient(text, out));
    QCOMPARE(out, data);
    for (int at = 0; at < text.size(); ++at) {
        // '@', '[', '`' and '{' are the direct neighbours of A to Z and a to z, where a range
        // check off by one would show. NUL, 0x80 and 0xFF probe the ends of the byte range, where
        // a signed char used as an index would go astray.
        for (const char bad : {'*', '-', '_', '.', '\0', '\x80', '\xFF', '@', '[', '`', '{'}) {
            if (text[at] == '\r' || text[at] == '\n')
                continue;
            QByteArray broken = text;
            broken[at] = bad;
            QVERIFY2(!decodeBase64Lenient(broken, out), qPrintable(QStringLiteral("%1 at %2").arg(int(bad)).arg(at)));
        }
        QByteArray spaced = text;
        // Odd positions get a blank and even ones CR LF, so white space also lands inside groups
        // and in the middle of an existing break. The decoded bytes must not change.
        spaced.insert(at, at % 2 ? " " : "\r\n");
        QVERIFY2(decodeBase64Lenient(spaced, out), qPrintable(QString::number(at)));
        QCOMPARE(out, data);
        QByteArray padded = text;
        // The insertion point is always before at least one more base64 character, so the pad is
        // followed by text wherever it goes.
        padded.insert(at, '=');
        QVERIFY2(!decodeBase64Lenient(padded, out), qPrintable(QString::number(at)));
    }
}

// error is a part of the message and not all of it, so rows can name just the piece that matters.
// The base64 flag picks the loader.
void TestPayload::badInput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<QString>("error");
    const QByteArray c = col("n", "Int32");
    const QByteArray good = payload(c, R"({"RowID":0,"Original":{"n":1}})");
    // Builds a one-row payload for a column that must be called v; value is raw JSON.
    auto row = [](const QByteArray &column, const QByteArray &value) {
        return payload(column, R"({"RowID":0,"Original":{"v":)" + value + "}}");
    };
    QTest::newRow("not JSON") << QByteArray("hello") << false << "malformed JSON";
    QTest::newRow("truncated") << good.left(good.size() - 7) << false << "malformed JSON";
    QTest::newRow("trailing garbage") << good + "x" << false << "malformed JSON";
    QTest::newRow("empty") << QByteArray() << false << "empty";
    // A byte order mark with nothing behind it counts as empty, not as malformed.
    QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF") << false << "empty";
    QTest::newRow("root array") << QByteArray("[1]") << false << "root is not an object";
    QTest::newRow("no FDBS") << QByteArray(R"({"X":{}})") << false << "no FDBS";
    QTest::newRow("version 14") << payload(c, "", {}, 14) << false << "unsupported storage version 14";
    QTest::newRow("version text") << QByteArray(R"({"FDBS":{"Version":"15","Manager":{}}})") << false
                                  << "Version is not a number";
    QTest::newRow("no version") << QByteArray(R"({"FDBS":{"Manager":{"TableList":[]}}})") << false << "no Version";
    QTest::newRow("no manager") << QByteArray(R"({"FDBS":{"Version":15}})") << false << "no Manager";
    QTest::newRow("table list not array") << QByteArray(R"({"FDBS":{"Version":15,"Manager":{"TableList":{}}}})")
                                          << false << "TableList is not an array";
    QTest::newRow("no table") << QByteArray(R"({"FDBS":{"Version":15,"Manager":{"TableList":[]}}})") << false
                              << "no table";
    QTest::newRow("no columns list") << QByteArray(R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"RowList":[]}]}}})")
                                     << false << "no ColumnList";
    QTest::newRow("no columns") << payload("", "") << false << "no columns";
    QTest::newRow("column without name") << payload(R"({"DataType":"Int32"})", "") << false << "column 1 has no name";
    QTest::newRow("column name not text") << payload(R"({"Name":5})", "") << false << "column 1: Name has the wrong type";
    QTest::newRow("size negative") << payload(col("n", "AnsiString", ",\"Size\":-1"), "") << false << "Size out of range";
    QTest::newRow("flag not boolean") << payload(col("n", "AnsiString", ",\"AllowNull\":1"), "") << false
                                      << "AllowNull has the wrong type";
    // Names are compared without regard to case, so Qty and QTY clash; the message quotes the
    // second one.
    QTest::newRow("duplicate field") << payload(col("Qty", "Int32") + "," + col("QTY", "Double"), "") << false
                                     << "duplicate field name QTY";
    QTest::newRow("rows not array") << payload(c, "").replace("\"RowList\":[]", "\"RowList\":7") << false
                                    << "RowList is not an array";
    QTest::newRow("row not object") << payload(c, "3") << false << "row 1: not an object";
    QTest::newRow("values not object") << payload(c, R"({"Original":[1]})") << false << "row 1: Original is not an object";
    QTest::newRow("unknown row state") << payload(c, R"({"RowState":"Lost","Original":{}})") << false
                                       << "unknown RowState Lost";
    // A row must state its RowState before Original or Current. The other order is refused, not
    // quietly loaded with the wrong state.
    QTest::newRow("row state after values") << payload(c, R"({"Original":{},"RowState":"Deleted"})") << false
                                            << "RowState after the row values";
    QTest::newRow("int from text") << row(col("v", "Int32"), "\"1\"") << false << "field v: expected an integer";
    QTest::newRow("int from fraction") << row(col("v", "Int64"), "1.5") << false << "field v: expected an integer";
    QTest::newRow("uint64 negative") << row(col("v", "UInt64"), "-1") << false << "row 1: field v: -1 is out of range";
    // The value does fit an unsigned 64-bit number, so parsing succeeds and it is the column's own
    // 32-bit limit that has to refuse it.
    QTest::newRow("uint32 past its range") << row(col("v", "UInt32"), "18446744073709551615") << false
                                           << "row 1: field v: 18446744073709551615 is out of range";
    QTest::newRow("int64 past its range") << row(col("v", "Int64"), "9223372036854775808") << false
                                          << "row 1: field v: 9223372036854775808 is out of range";
    QTest::newRow("int32 past its range") << row(col("v", "Int32"), "99999999999") << false
                                          << "row 1: field v: 99999999999 is out of range";
    QTest::newRow("int32 below its range") << row(col("v", "Int32"), "-2147483649") << false << "-2147483649 is out of range";
    QTest::newRow("int16 past its range") << row(col("v", "Int16"), "70000") << false << "field v: 70000 is out of range";
    QTest::newRow("byte negative") << row(col("v", "Byte"), "-1") << false << "field v: -1 is out of range";
    // One past each type's limit. Byte and SByte are both of kind Int16, which would hold 256 and
    // 128 easily, so the check has to use the narrower range of the name.
    QTest::newRow("byte past its range") << row(col("v", "Byte"), "256") << false << "256 is out of range";
    QTest::newRow("sbyte past its range") << row(col("v", "SByte"), "128") << false << "128 is out of range";
    QTest::newRow("uint16 negative") << row(col("v", "UInt16"), "-1") << false << "-1 is out of range";
    QTest::newRow("uint32 past its range") << row(col("v", "UInt32"), "4294967296") << false << "4294967296 is out of range";
    QTest::newRow("uint64 negative") << row(col("v", "UInt64"), "-1") << false << "-1 is out of range";
    // 2^31 is the first value beyond a signed 32-bit column. Becoming kind AutoInc must not widen
    // the range.
    QTest::newRow("auto-increment past 32 bits") << row(col("v", "Int32", ",\"AutoInc\":true"), "2147483648") << false
                                                 << "2147483648 is out of range";
    QTest::newRow("number from text") << row(col("v", "Currency"), "\"1.5\"") << false << "field v: expected a number";
    QTest::newRow("bool from number") << row(col("v", "Boolean"), "1") << false << "expected true or false";
    QTest::newRow("text from number") << row(col("v", "AnsiString"), "12") << false << "expected a text";
    // Month 13; the row for date-times does the same with hour 25. Both have the right number of
    // digits, so it is the calendar and clock limits that refuse them.
    QTest::newRow("bad date") << row(col("v", "Date"), "\"20241301\"") << false << "expected a date";
    QTest::newRow("date with junk") << row(col("v", "Date"), "\"20240101x\"") << false << "expected a date";
    QTest::newRow("bad date-time") << row(col("v", "DateTime"), "\"20240101T256000\"") << false << "expected a date-time";
    QTest::newRow("bad time") << row(col("v", "Time"), "\"1200\"") << false << "expected a time";
    QTest::newRow("date from number") << row(col("v", "Date"), "20240101") << false << "expected a date";
    QTest::newRow("odd hex") << row(col("v", "Blob"), "\"ABC\"") << false << "expected hexadecimal text";
    QTest::newRow("not hex") << row(col("v", "Blob"), "\"ZZ\"") << false << "expected hexadecimal text";
    QTest::newRow("unknown type object") << row(col("v", "Weird"), "{}") << false << "expected a text";
    QTest::newRow("bad base64") << QByteArray("eyJ*") << true << "not valid base64";
    // Valid base64 whose content is no JSON, so the message must come from the parser and not from
    // the decoder.
    QTest::newRow("base64 of garbage") << QByteArray("aGVsbG8=") << true << "malformed JSON";
    // the text is read as it is decoded: a broken JSON start does not hide broken base64 further on
    QTest::newRow("bad base64 after broken JSON") << QByteArray("eyJGREJTIjpbMSwy").append(QByteArray(5000, 'A')).append("*")
                                                  << true << "not valid base64";
}

void TestPayload::badInput()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, base64);
    QFETCH(QString, error);
    MemTable t;
    // Starts from an open table with rows, so that the checks at the end prove a failed load
    // empties it and does not leave the earlier data standing.
    QVERIFY(loadPayloadJson(t, readFixture("neon-persons.json")));
    QString message;
    const bool ok = base64 ? loadPayloadBase64(t, json, &message) : loadPayloadJson(t, json, &message);
    QVERIFY(!ok);
    QVERIFY2(message.contains(error), qPrintable(message));
    QVERIFY(!t.isOpen());
    QCOMPARE(t.fieldCount(), 0);
    QCOMPARE(t.rowCount(), 0);
}

void TestPayload::sampleTableFitsStorageGoal()
{
    MemTable t = makeSamplePayloadTable(2000);
    QCOMPARE(t.fieldCount(), 20);
    const QByteArray json = savePayloadJson(t);
    MemTable back;
    QVERIFY(loadPayloadJson(back, json));
    QCOMPARE(back.rowCount(), 2000);
    // Measured on the loaded table: it may hold at most one and a half times the bytes of its
    // JSON, so a text of 1,000,000 bytes allows 1,500,000. A change to the cell layout or the
    // growth of the storage shows up here.
    QVERIFY2(back.storageBytes() <= json.size() * 3 / 2,
             qPrintable(QString("%1 bytes held for %2 bytes of JSON").arg(back.storageBytes()).arg(json.size())));
}

// Thousands of rows through base64 with line breaks: the decoded text is read in windows that
// cut tokens anywhere, and the table gets its room from the first rows; it writes back the same.
void TestPayload::largeBase64ReadsBackExactly()
{
    const MemTable t = makeSamplePayloadTable(5000);
    const QByteArray json = savePayloadJson(t);
    // Guards the test itself: with a much smaller text the reading in windows would hardly be
    // exercised.
    QVERIFY(json.size() > 1000000);
    // 7 is no multiple of 4, so the breaks fall at changing places inside the groups, while 76
    // puts them between groups.
    for (int line : {0, 76, 7}) {
        MemTable back;
        QString error;
        QVERIFY2(loadPayloadBase64(back, encodeBase64Lines(json, line), &error), qPrintable(error));
        QCOMPARE(back.rowCount(), 5000);
        QVERIFY(savePayloadJson(back) == json);
    }
    MemTable fromJson;
    QVERIFY(loadPayloadJson(fromJson, json));
    QVERIFY(savePayloadJson(fromJson) == json);
}

// A writer may put RowList before ColumnList: the rows are read again once the columns are known.
void TestPayload::rowsBeforeColumns_data()
{
    QTest::addColumn<bool>("base64");
    QTest::newRow("json") << false;
    QTest::newRow("base64") << true;
}

void TestPayload::rowsBeforeColumns()
{
    QFETCH(bool, base64);
    const QByteArray cols = col("id", "Int32") + "," + col("name", "WideString");
    // 300 rows have to be found again after the columns, so a loader that kept just the first few
    // would fail at row 299.
    QByteArray rows;
    for (int r = 0; r < 300; ++r)
        rows += (r ? "," : "") + QByteArray(R"({"RowID":)") + QByteArray::number(r) + R"(,"Original":{"id":)"
                + QByteArray::number(r) + R"(,"name":"n)" + QByteArray::number(r) + "\"}}";
    const QByteArray normal = payload(cols, rows);
    // The same rows and columns as in normal, with RowList first, a byte order mark in front and
    // an empty change list behind.
    QByteArray swapped = "\xEF\xBB\xBF" R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"RowList":[)" + rows
                         + R"(],"Name":"T","ColumnList":[)" + cols + R"(]}],"UpdatesJournal":{"Changes":[]}}}})";
    MemTable a, b;
    QString error;
    QVERIFY2(loadPayloadJson(a, normal, &error), qPrintable(error));
    QVERIFY2(base64 ? loadPayloadBase64(b, encodeBase64Lines(swapped, 76), &error) : loadPayloadJson(b, swapped, &error),
             qPrintable(error));
    QCOMPARE(b.rowCount(), 300);
    QCOMPARE(b.text(299, 1), QString("n299"));
    // Both tables must save to the same bytes, so nothing in the result may depend on the order of
    // the keys.
    QVERIFY(savePayloadJson(a) == savePayloadJson(b));

    // RowList becomes a number, and the rows move under the unknown key X so that the JSON stays
    // well formed. The wrong type has to be reported even though the columns are still to come at
    // that point.
    swapped.replace(R"("RowList":[)", R"("RowList":7,"X":[)");
    QVERIFY(!(base64 ? loadPayloadBase64(b, encodeBase64Lines(swapped), &error) : loadPayloadJson(b, swapped, &error)));
    QCOMPARE(error, QString("RowList is not an array"));
    QVERIFY(!b.isOpen());
}

// The table takes its room from the first row: a first row much shorter or much longer than the
// others still gives every value back, and the room held stays near the size of the text.
void TestPayload::unevenRowsReadBackInTheirRoom_data()
{
    QTest::addColumn<int>("firstLength");
    QTest::addColumn<int>("restLength");
    QTest::addColumn<int>("rows");
    QTest::newRow("short first, long rest") << 1 << 400 << 60;
    // If every row were given the room of the first, 60 rows of 20000 characters would take 1.2
    // million, while the whole text stays below 30,000 bytes. This row makes such a layout break
    // the limit.
    QTest::newRow("long first, short rest") << 20000 << 1 << 60;
    QTest::newRow("long first, one more") << 20000 << 3 << 2;
    // With a single row there is nothing after the first to correct the estimate.
    QTest::newRow("one row") << 30 << 30 << 1;
}

void TestPayload::unevenRowsReadBackInTheirRoom()
{
    QFETCH(int, firstLength);
    QFETCH(int, restLength);
    QFETCH(int, rows);
    const QByteArray cols = col("id", "Int32") + "," + col("name", "WideString") + "," + col("note", "AnsiString");
    QByteArray list;
    for (int r = 0; r < rows; ++r) {
        // The letter changes from row to row, so a value read from a neighbour's place would not
        // match. The short note behind the long name shows whether the field after it still starts
        // where it should.
        const QByteArray text(r == 0 ? firstLength : restLength, char('a' + r % 26));
        list += (r ? "," : "") + QByteArray(R"({"RowID":)") + QByteArray::number(r) + R"(,"Original":{"id":)"
                + QByteArray::number(r) + R"(,"name":")" + text + R"(","note":"n)" + QByteArray::number(r) + "\"}}";
    }
    const QByteArray json = payload(cols, list);
    for (bool base64 : {false, true}) {
        MemTable t;
        QString error;
        QVERIFY2(base64 ? loadPayloadBase64(t, encodeBase64Lines(json, 76), &error) : loadPayloadJson(t, json, &error),
                 qPrintable(error));
        QCOMPARE(t.rowCount(), rows);
        for (int r = 0; r < rows; ++r) {
            QCOMPARE(t.toInt(r, 0), qint64(r));
            QCOMPARE(t.text(r, 1), QString(r == 0 ? firstLength : restLength, QChar('a' + r % 26)));
            QCOMPARE(t.text(r, 2), QStringLiteral("n%1").arg(r));
        }
        // Twice the text plus a fixed 4096 bytes; the fixed part leaves room for basic costs when
        // there are just one or two short rows.
        QVERIFY2(t.storageBytes() <= json.size() * 2 + 4096,
                 qPrintable(QString("%1 bytes held for %2 bytes of JSON").arg(t.storageBytes()).arg(json.size())));
    }
}

// A picture field holding an empty text (no picture) is an empty value, neither NULL nor an error.
void TestPayload::emptyBlobIsEmptyValue()
{
    MemTable t;
    QString error;
    // An empty picture comes first and last, with a real one and a missing one between them.
    // "4142" is hexadecimal for AB.
    QVERIFY2(loadPayloadJson(t,
                             payload(col("id", "Int32") + "," + col("pic", "Blob"),
                                     R"({"RowID":0,"Original":{"id":1,"pic":""}},)"
                                     R"({"RowID":1,"Original":{"id":2,"pic":"4142"}},)"
                                     R"({"RowID":2,"Original":{"id":3}},)"
                                     R"({"RowID":3,"Original":{"id":4,"pic":""}})"),
                             &error),
             qPrintable(error));
    QCOMPARE(t.rowCount(), 4);
    QVERIFY(!t.isNull(0, 1));
    QCOMPARE(t.value(0, 1).toByteArray(), QByteArray());
    QCOMPARE(t.value(1, 1).toByteArray(), QByteArray("AB"));
    QVERIFY(t.isNull(2, 1));
    QVERIFY(!t.isNull(3, 1));
    QCOMPARE(t.value(3, 1).toByteArray(), QByteArray());
    // and it is written back as the same empty value
    MemTable back;
    // The writer has to keep the difference as well: row 0 comes back as an empty value and row 2
    // as NULL.
    QVERIFY2(loadPayloadJson(back, savePayloadJson(t), &error), qPrintable(error));
    QVERIFY(!back.isNull(0, 1));
    QVERIFY(back.isNull(2, 1));
}

// Empty rows of many columns: a table far larger than the text read so far is refused while it is built.
void TestPayload::cellBudget_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("loads");
    // 3,000,000 rows of 200 columns ask for 600 million cells, from a text of about 9 MB at three
    // bytes a row.
    QTest::newRow("3 million empty rows of 200 columns") << 3000000 << 200 << QByteArray("{}") << false;
    QTest::newRow("200,000 empty rows of 100 columns") << 200000 << 100 << QByteArray("{}") << false;
    // A modified row holds its original and its current cells, so 20000 rows of 250 columns count
    // as 10 million cells and not 5 million.
    QTest::newRow("modified rows: two sets of cells") << 20000 << 250
                                                        << QByteArray(R"({"RowState":"Modified","Original":{},"Current":{}})")
                                                        << false;
    // Rows with few values are normal and must pass: 2000 times 300 is 600,000 cells from a text
    // of more than 60,000 bytes.
    QTest::newRow("sparse rows of 300 columns") << 2000 << 300 << QByteArray(R"({"RowID":1,"Original":{"c0":1}})") << true;
    QTest::newRow("a real page") << 5000 << 40 << QByteArray(R"({"RowID":1,"Original":{"c0":1,"c1":2,"c2":3}})") << true;
}

void TestPayload::cellBudget()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QByteArray, row);
    QFETCH(bool, loads);
    QByteArray cols;
    for (int c = 0; c < columns; ++c)
        cols += (c ? "," : "") + col(qPrintable(QString("c%1").arg(c)), "Int32");
    QByteArray body;
    // The cast comes before the multiplication, so the product is computed as qsizetype and not as
    // int.
    body.reserve(qsizetype(rows) * (row.size() + 1));
    for (int r = 0; r < rows; ++r)
        body += (r ? "," : "") + row;
    MemTable t;
    QString error;
    QElapsedTimer timer;
    timer.start();
    const bool ok = loadPayloadJson(t, payload(cols, body), &error);
    QCOMPARE(ok, loads);
    if (loads) {
        QCOMPARE(t.rowCount(), rows);
        QCOMPARE(t.fieldCount(), columns);
    } else {
        // The start of the message tells this refusal from a parse error, which would make the row
        // pass for the wrong reason.
        QVERIFY2(error.startsWith("the payload is too large for its size"), qPrintable(error));
        QVERIFY(!t.isOpen());
        // The time limit applies to refused payloads. A loader that first built all the cells and
        // then checked would overrun it or run out of memory.
        QVERIFY2(timer.elapsed() < 10000 * kSlowdown, qPrintable(QString::number(timer.elapsed())));
    }
}

// 100,000 columns: each name is looked up once, not against every column before it.
void TestPayload::manyColumnsLoadInLinearTime()
{
    // Checking each new name against all earlier ones would take about 5 billion comparisons for
    // 100,000 columns, enough to break the time limit.
    const int n = 100000;
    QByteArray cols, values;
    for (int c = 0; c < n; ++c) {
        const QByteArray name = "Col" + QByteArray::number(c);
        cols += (c ? "," : "") + col(name.constData(), "Int32");
        // The values use lower-case names while the columns are called Col0, Col1 and so on, so
        // the quick lookup must ignore case as well.
        values += (c ? ",\"" : "\"") + name.toLower() + "\":" + QByteArray::number(c);  // names in another case
    }
    MemTable t;
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(loadPayloadJson(t, payload(cols, "{\"RowID\":0,\"Original\":{" + values + "}}"), &error), qPrintable(error));
    QVERIFY2(timer.elapsed() < 15000 * kSlowdown, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(t.fieldCount(), n);
    QCOMPARE(t.fieldIndex(u"COL99999"), n - 1);
    QCOMPARE(t.fieldIndex(u"col12345"), 12345);
    // One past the last name: a lookup that finds nothing returns -1.
    QCOMPARE(t.fieldIndex(u"col100000"), -1);
    QCOMPARE(t.toInt(0, n - 1), qint64(n - 1));
    QCOMPARE(t.toInt(0, 777), qint64(777));
    // Fields are fixed while the table is open, so addField() answers with a negative number and
    // adds nothing.
    QVERIFY(t.addField("x", FieldKind::Int32) < 0);  // open
}

// 600,000 changed rows named twice each in the change order: each is logged once, in that order.
void TestPayload::longChangeLogLoadsInLinearTime()
{
    const int n = 600000;
    QByteArray rows, journal;
    rows.reserve(n * 60);
    journal.reserve(n * 30);
    for (int r = 0; r < n; ++r) {
        rows += (r ? "," : "") + QByteArray(R"({"RowID":)") + QByteArray::number(r)
                + R"(,"RowState":"Inserted","Current":{"n":)" + QByteArray::number(r) + "}}";
    }
    // The journal runs backwards through all rows, twice, giving 1,200,000 entries. The second
    // pass repeats ids already logged and must add nothing. The comma is left out before the very
    // first entry, at pass 0 and r = n - 1.
    for (int pass = 0; pass < 2; ++pass)
        for (int r = n - 1; r >= 0; --r)
            journal += (pass || r != n - 1 ? "," : "") + QByteArray(R"({"RowID":)") + QByteArray::number(r) + "}";
    MemTable t;
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(loadPayloadJson(t, payload(col("n", "Int32"), rows, R"(,"UpdatesJournal":{"Changes":[)" + journal + "]}"),
                             &error),
             qPrintable(error));
    QVERIFY2(timer.elapsed() < 15000 * kSlowdown, qPrintable(QString::number(timer.elapsed())));
    const auto changes = t.pendingChanges();
    QCOMPARE(changes.size(), qsizetype(n));
    // The journal starts with RowID 599999 and ends with 0, and n holds the RowID, so the ends of
    // the log show that its order was followed and not the order of the rows.
    QCOMPARE(t.valueById(changes.first().id, 0).toLongLong(), qlonglong(n - 1));
    QCOMPARE(t.valueById(changes.last().id, 0).toLongLong(), 0LL);
}

// The change order names rows by their RowID, whatever place in the file they have.
void TestPayload::changeOrderByRowId_data()
{
    // journal lists the RowIDs in change order. In order each entry is the status letter and the
    // value of n, which equals the row's id.
    QTest::addColumn<QList<int>>("rowIds");
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QString>("order");
    const QList<int> inPlace{0, 1, 2, 3};
    QTest::newRow("ids in place") << inPlace << QByteArray("3,1,2,0") << "I3 I1 I2 I0";
    // -1, 4 and 99 belong to no row and are passed over. Rows 2 and 0 come first as named, and
    // then the unnamed rows 1 and 3 in file order.
    QTest::newRow("ids in place, unknown ids named") << inPlace << QByteArray("-1,2,4,99,0") << "I2 I0 I1 I3";
    // The journal names 2, which is the position of the row with id 7 but the id of none. It must
    // be ignored: 7 and 3 are logged, then 0 and 1 follow.
    QTest::newRow("an id out of place from the third row") << QList<int>{0, 1, 7, 3} << QByteArray("7,3,2")
                                                           << "I7 I3 I0 I1";
    // Here no id equals its position. The 0 in the journal must not pick the first row, whose id
    // is 5, so that row waits until the named 8 and 6 are done.
    QTest::newRow("ids out of place from the first row") << QList<int>{5, 6, 7, 8} << QByteArray("8,0,6")
                                                         << "I8 I6 I5 I7";
    // Naming 1 once logs one of the two rows with that id; the other follows with the unnamed
    // ones. Both hold n = 1, so the test does not fix which of them comes first.
    QTest::newRow("an id named twice in the file") << QList<int>{0, 1, 1, 3} << QByteArray("1,3")
                                                   << "I1 I3 I0 I1";
}

void TestPayload::changeOrderByRowId()
{
    QFETCH(QList<int>, rowIds);
    QFETCH(QByteArray, journal);
    QFETCH(QString, order);
    QByteArray rows;
    for (int id : rowIds) {
        rows += (rows.isEmpty() ? "" : ",") + QByteArray(R"({"RowID":)") + QByteArray::number(id)
                + R"(,"RowState":"Inserted","Current":{"n":)" + QByteArray::number(id) + "}}";
    }
    QByteArray changes;
    for (const QByteArray &id : journal.split(','))
        changes += (changes.isEmpty() ? "" : ",") + QByteArray(R"({"RowID":)") + id + "}";
    MemTable t;
    QString error;
    QVERIFY2(loadPayloadJson(t, payload(col("n", "Int32"), rows, R"(,"UpdatesJournal":{"Changes":[)" + changes + "]}"),
                             &error),
             qPrintable(error));
    QStringList got;
    // The log is read in order and each change looked up by its row id, the same way describe()
    // does it.
    for (const MemTable::Change &c : t.pendingChanges())
        got << statusLetter(c.status) + t.valueById(c.id, 0).toString();
    QCOMPARE(got.join(' '), order);
}

// Runs with a core application alone, as nothing here uses windows, so no display is needed.
QTEST_GUILESS_MAIN(TestPayload)
#include "tst_payload.moc"
