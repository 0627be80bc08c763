/*
 * Checks how the pending inserts, edits and deletions of a table become text lists in a JSON
 * request, and how the first detail row with an empty field is reported. The tests load rows with
 * makeTable, which commits them, then make pending changes with appendRow, editRow and deleteRow
 * and compare the exact output of the encoder. The key must be the first field, because editRow
 * and deleteRow look rows up in field 0. An encoder keeps running numbers from one table to the
 * next, so each test makes its own.
 */
#include <QtTest>

#include "core/detailchangeencoder.h"
#include "platform/json.h"
#include "platform/memtable.h"

namespace {

// One field of a test table; the name is read as UTF-8.
struct Col {
    const char *name;
    FieldKind kind;
};

// A table with the given fields, loaded with rows (no pending changes afterwards).
void makeTable(MemTable &t, std::initializer_list<Col> cols, const QList<QVariantList> &loaded = {})
{
    // The fields are added before the table is opened, and the rows follow after that.
    for (const Col &c : cols)
        QVERIFY(t.addField(QString::fromUtf8(c.name), c.kind) >= 0);
    QVERIFY(t.open());
    for (const QVariantList &row : loaded) {
        t.append();
        for (int f = 0; f < row.size(); ++f)
            QVERIFY(t.setFieldValue(f, row.at(f)));
        QVERIFY(t.post());
    }
    // Without this commit the loaded rows would still count as inserts, and every expected list
    // below would contain them.
    t.commitUpdates();
    QVERIFY(!t.hasPendingChanges());
}

// The row stays pending as an insert. The values go in by field position, so they follow the order
// in which the fields were added.
void appendRow(MemTable &t, const QVariantList &row)
{
    t.append();
    for (int f = 0; f < row.size(); ++f)
        QVERIFY(t.setFieldValue(f, row.at(f)));
    QVERIFY(t.post());
}

// Writes each field given, including those whose value stays the same, and leaves the row pending
// as an edit.
void editRow(MemTable &t, int key, const QVariantList &row)
{
    // The edit works on the current record, so the lookup has to succeed first.
    QVERIFY(t.locate(0, key));
    QVERIFY(t.edit());
    for (int f = 0; f < row.size(); ++f)
        QVERIFY(t.setFieldValue(f, row.at(f)));
    QVERIFY(t.post());
}

void deleteRow(MemTable &t, int key)
{
    QVERIFY(t.locate(0, key));
    QVERIFY(t.deleteCurrent());
}

// An invalid QVariant stands for a null field. It differs from empty text, which the encoder
// writes as ''.
const QVariant Null;

}  // namespace

// A slot ending in _data supplies the rows with which Qt Test runs the slot of the same name
// without that ending.
class TestDetailChangeEncoder : public QObject {
    Q_OBJECT
private slots:
    void workedExample();
    void allotKeyWritesZero();
    void noChanges();
    void insertOfKeyAndDerivedOnly();
    void runningNumbersAcrossTables();
    void resetStartsAgain();
    void tableLeftPending();
    void modifiedSendsAllWrittenFields();
    void value_data();
    void value();
    void idFields_data();
    void idFields();
    void missingKeyField();
    void findEmptyDetailRow_data();
    void findEmptyDetailRow();
    void findEmptyDetailRowSkipsDeleted();
};

// Two committed rows, 1087 and 1090, for the tests to change. The field by_funit1rate is there to
// show that by_ fields stay out of the output.
static void saleDetail(MemTable &t)
{
    makeTable(t,
              {{"saledetailid", FieldKind::Int32},
               {"goodsid", FieldKind::Int32},
               {"unitid", FieldKind::Int32},
               {"qty", FieldKind::Currency},
               {"price", FieldKind::Float},
               {"barcode", FieldKind::WideText},
               {"by_funit1rate", FieldKind::Float}},
              {{1087, 12, 5, 1, 3.5, "X", 1}, {1090, 13, 5, 1, 2.0, "Y", 1}});
}

// One insert, one edit and one deletion in a single table, compared with the complete JSON text,
// so the order of the members counts as well.
void TestDetailChangeEncoder::workedExample()
{
    MemTable t;
    saleDetail(t);
    // In the output the unitid 0 turns into null, the quote in A'1 is doubled, and the null key
    // appears as saledetailid=0.
    appendRow(t, {Null, 12, 0, 2, 3.5, "A'1", 1});
    editRow(t, 1087, {1087, 12, 5, 3, 3.5, Null, 1});
    deleteRow(t, 1090);

    DetailChangeEncoder enc;
    JsonObject request;
    enc.AddDetailChangesToJson(t, request, 0, "ss_saledetail", "saledetailid");
    // An insert gives five texts: columns, values, key=0, an empty text and the key's name. An
    // edit gives four: the assignments, the key with its value, key=0, and the key with its value
    // again. A deletion gives just the key condition.
    QCOMPARE(request.toJson(),
             QByteArray(R"({"detailtbname0":"ss_saledetail","insertcnt0":1,)"
                        R"("insertdata0":["goodsid,unitid,qty,price,barcode","12,null,2,3.5,'A''1'","saledetailid=0","","saledetailid"],)"
                        R"("editcnt0":1,)"
                        R"("editdata0":["goodsid=12,unitid=5,qty=3,price=3.5,barcode=null","saledetailid=1087","saledetailid=0","saledetailid=1087"],)"
                        R"("delcnt0":1,"deldata0":["saledetailid=1090"]})"));
    QCOMPARE(enc.InsertCount, 1);
    QCOMPARE(enc.EditCount, 1);
    QCOMPARE(enc.DeleteCount, 1);
    // The counts belong to the table encoded last, the key numbers run on over tables; with a
    // single table they agree.
    QCOMPARE(enc.InsertKeyNo, 1);
    QCOMPARE(enc.EditKeyNo, 1);
    QCOMPARE(enc.DeleteKeyNo, 1);
}

// The same unitid 0 that becomes null under saledetailid in workedExample is written as 0 when the
// key field is allotdetailid.
void TestDetailChangeEncoder::allotKeyWritesZero()
{
    MemTable t;
    makeTable(t, {{"allotdetailid", FieldKind::Int32}, {"goodsid", FieldKind::Int32}, {"unitid", FieldKind::Int32}});
    appendRow(t, {Null, 0, 0});
    DetailChangeEncoder enc;
    enc.EncodeDetailChanges(t, "allotdetailid");
    QCOMPARE(enc.InsertRows, QStringList({"goodsid,unitid", "0,0", "allotdetailid=0", "", "allotdetailid"}));
}

// An unchanged table still sends its name and three zero counts, but no data lists. The suffix 2
// is the table number passed in.
void TestDetailChangeEncoder::noChanges()
{
    MemTable t;
    saleDetail(t);
    DetailChangeEncoder enc;
    JsonObject request;
    enc.AddDetailChangesToJson(t, request, 2, "aa_partstore", "partstoreid");
    QCOMPARE(request.toJson(), QByteArray(R"({"detailtbname2":"aa_partstore","insertcnt2":0,"editcnt2":0,"delcnt2":0})"));
}

// The key value 5 is not sent, by_name is skipped as a by_ field and the null price is left out.
// The insert still gives its five texts, with empty columns and values.
void TestDetailChangeEncoder::insertOfKeyAndDerivedOnly()
{
    MemTable t;
    makeTable(t, {{"goodspriceid", FieldKind::Int32}, {"by_name", FieldKind::WideText}, {"price", FieldKind::Float}});
    appendRow(t, {5, "x", Null});
    DetailChangeEncoder enc;
    enc.EncodeDetailChanges(t, "goodspriceid");
    QCOMPARE(enc.InsertRows, QStringList({"", "", "goodspriceid=0", "", "goodspriceid"}));
}

// Names and counts are numbered by table, the data lists by a running number for each kind of
// change, and these two series drift apart as soon as a table has more or less than one change.
void TestDetailChangeEncoder::runningNumbersAcrossTables()
{
    MemTable t0, t1, t2;
    makeTable(t0, {{"goodspriceid", FieldKind::Int32}, {"price", FieldKind::Float}}, {{1, 1.5}, {2, 2.5}});
    makeTable(t1, {{"goodspriceid", FieldKind::Int32}, {"price", FieldKind::Float}}, {{3, 3.5}});
    makeTable(t2, {{"partstoreid", FieldKind::Int32}, {"storeid", FieldKind::Int32}}, {{7, 1}, {8, 2}});
    appendRow(t0, {Null, 4.25});
    appendRow(t0, {Null, 5});
    editRow(t0, 1, {1, 1.75});
    deleteRow(t0, 2);
    appendRow(t1, {Null, 6});
    editRow(t1, 3, {3, 0.5});
    deleteRow(t2, 7);
    deleteRow(t2, 8);

    // The three tables share one encoder, since the running numbers are kept in it.
    DetailChangeEncoder enc;
    JsonObject request;
    enc.AddDetailChangesToJson(t0, request, 0, "aa_goodsprice", "goodspriceid");
    enc.AddDetailChangesToJson(t1, request, 1, "aa_goodsprice", "goodspriceid");
    enc.AddDetailChangesToJson(t2, request, 2, "aa_partstore", "partstoreid");
    // The first table uses insertdata0 and insertdata1, so the single insert of table 1 becomes
    // insertdata2. Table 1 deletes nothing, so the two deletions of table 2 follow straight on as
    // deldata1 and deldata2.
    QCOMPARE(request.toJson(),
             QByteArray(R"({"detailtbname0":"aa_goodsprice","insertcnt0":2,)"
                        R"("insertdata0":["price","4.25","goodspriceid=0","","goodspriceid"],)"
                        R"("insertdata1":["price","5","goodspriceid=0","","goodspriceid"],)"
                        R"("editcnt0":1,"editdata0":["price=1.75","goodspriceid=1","goodspriceid=0","goodspriceid=1"],)"
                        R"("delcnt0":1,"deldata0":["goodspriceid=2"],)"
                        R"("detailtbname1":"aa_goodsprice","insertcnt1":1,)"
                        R"("insertdata2":["price","6","goodspriceid=0","","goodspriceid"],)"
                        R"("editcnt1":1,"editdata1":["price=0.5","goodspriceid=3","goodspriceid=0","goodspriceid=3"],)"
                        R"("delcnt1":0,)"
                        R"("detailtbname2":"aa_partstore","insertcnt2":0,"editcnt2":0,)"
                        R"("delcnt2":2,"deldata1":["partstoreid=7"],"deldata2":["partstoreid=8"]})"));
    // The lists hold the table encoded last
    QCOMPARE(enc.InsertRows, QStringList());
    QCOMPARE(enc.DeleteRows, QStringList({"partstoreid=7", "partstoreid=8"}));
    // Inserts 2 + 1 + 0 = 3, edits 1 + 1 + 0 = 2, deletions 1 + 0 + 2 = 3: each number is the next
    // free one.
    QCOMPARE(enc.InsertKeyNo, 3);
    QCOMPARE(enc.EditKeyNo, 2);
    QCOMPARE(enc.DeleteKeyNo, 3);
}

// The same pending row is encoded twice without a reset, giving insertdata0 and insertdata1. After
// the reset it is insertdata0 again.
void TestDetailChangeEncoder::resetStartsAgain()
{
    MemTable t;
    makeTable(t, {{"chargedetailid", FieldKind::Int32}, {"amt", FieldKind::Float}});
    appendRow(t, {Null, 10});
    DetailChangeEncoder enc;
    JsonObject first;
    enc.AddDetailChangesToJson(t, first, 0, "ss_chargedetail", "chargedetailid");
    enc.AddDetailChangesToJson(t, first, 1, "ss_chargedetail", "chargedetailid");
    QVERIFY(first.toJson().contains("\"insertdata1\""));
    // Sets the running numbers back and empties the lists, so the encoder can be used for a new
    // request.
    enc.ResetDetailChanges();
    QCOMPARE(enc.InsertKeyNo, 0);
    QVERIFY(enc.InsertRows.isEmpty());
    JsonObject second;
    enc.AddDetailChangesToJson(t, second, 0, "ss_chargedetail", "chargedetailid");
    QVERIFY(second.toJson().contains("\"insertdata0\""));
    QVERIFY(!second.toJson().contains("\"insertdata1\""));
}

// Encoding reads the changes without committing them, so the same table can be encoded again; the
// edit is still pending afterwards.
void TestDetailChangeEncoder::tableLeftPending()
{
    MemTable t;
    saleDetail(t);
    editRow(t, 1087, {1087, 14, 5, 1, 3.5, "X", 1});
    DetailChangeEncoder enc;
    enc.EncodeDetailChanges(t, "saledetailid");
    QVERIFY(t.hasPendingChanges());
    QCOMPARE(t.pendingChanges().size(), 1);
    QCOMPARE(t.rowCount(), 2);
}

// An edit sends the unchanged qty and memo along with the changed field. A null that replaces an
// old text is written as null, whereas value_data shows null text over null being left out.
void TestDetailChangeEncoder::modifiedSendsAllWrittenFields()
{
    MemTable t;
    makeTable(t, {{"baldetailid", FieldKind::Int32}, {"qty", FieldKind::Float}, {"remark", FieldKind::WideText},
                  {"memo", FieldKind::Memo}},
              {{31, 2, "old", "m"}});
    editRow(t, 31, {31, 2, Null, "m"});  // remark cleared: written as null, so the server clears it
    DetailChangeEncoder enc;
    enc.EncodeDetailChanges(t, "baldetailid");
    QCOMPARE(enc.EditRows, QStringList({"qty=2,remark=null,memo='m'", "baldetailid=31", "baldetailid=0", "baldetailid=31"}));
}

// One field of the given kind after the key; the insert value list and the edit assignment.
void TestDetailChangeEncoder::value_data()
{
    // Each row gives one field and value, the insert columns and values expected from it, and the
    // expected edit assignment. Empty expectations mean that the field is left out.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("v");
    QTest::addColumn<QString>("insertColumns");
    QTest::addColumn<QString>("insertValues");
    QTest::addColumn<QString>("editAssignments");

    // The kinds travel through the data table as int; value() casts them back to FieldKind.
    const int text = int(FieldKind::Text), wide = int(FieldKind::WideText), fixed = int(FieldKind::FixedText),
              memo = int(FieldKind::Memo);
    QTest::newRow("quotes doubled") << "remark" << wide << QVariant("it's") << "remark" << "'it''s'" << "remark='it''s'";
    // Each of the two quotes is doubled to four, and the enclosing pair makes six.
    QTest::newRow("two quotes") << "remark" << text << QVariant("''") << "remark" << "''''''" << "remark=''''''";
    QTest::newRow("fixed text") << "code" << fixed << QVariant("A1") << "code" << "'A1'" << "code='A1'";
    QTest::newRow("memo") << "note" << memo << QVariant("a,b") << "note" << "'a,b'" << "note='a,b'";
    QTest::newRow("chinese text") << "name" << wide << QVariant("螺丝") << "name" << "'螺丝'" << "name='螺丝'";
    // Empty text is a value and is written, in contrast to the null text in the next row.
    QTest::newRow("empty text is written") << "remark" << wide << QVariant("") << "remark" << "''" << "remark=''";
    QTest::newRow("null text skipped") << "remark" << wide << QVariant() << "" << "" << "";
    QTest::newRow("date") << "billdate" << int(FieldKind::Date) << QVariant(QDate(2024, 1, 7)) << "billdate"
                          << "'2024-01-07'" << "billdate='2024-01-07'";
    QTest::newRow("date null") << "billdate" << int(FieldKind::Date) << QVariant() << "" << "" << "";
    QTest::newRow("date-time") << "postdate" << int(FieldKind::DateTime)
                               << QVariant(QDateTime(QDate(2024, 1, 17), QTime(15, 30, 5))) << "postdate"
                               << "'2024-01-17 15:30:05'" << "postdate='2024-01-17 15:30:05'";
    // A time stamp is written with its date alone, while the date-time above keeps the time of
    // day.
    QTest::newRow("time stamp") << "stamp" << int(FieldKind::TimeStamp)
                                << QVariant(QDateTime(QDate(2024, 1, 17), QTime(15, 30, 0))) << "stamp"
                                << "'2024-01-17'" << "stamp='2024-01-17'";
    // A null time stamp is written as null, unlike the null date above, which is left out.
    QTest::newRow("time stamp null") << "stamp" << int(FieldKind::TimeStamp) << QVariant() << "stamp" << "null"
                                     << "stamp=null";
    QTest::newRow("boolean true") << "useflag" << int(FieldKind::Boolean) << QVariant(true) << "useflag" << "1"
                                  << "useflag=1";
    QTest::newRow("boolean false") << "useflag" << int(FieldKind::Boolean) << QVariant(false) << "useflag" << "0"
                                   << "useflag=0";
    QTest::newRow("boolean null") << "useflag" << int(FieldKind::Boolean) << QVariant() << "" << "" << "";
    // An insert names the blob column with null in place of its bytes; an edit does not mention
    // the column at all.
    QTest::newRow("blob") << "pic" << int(FieldKind::Blob) << QVariant(QByteArray("\x01\x02", 2)) << "pic" << "null"
                          << "";
    QTest::newRow("blob null") << "pic" << int(FieldKind::Blob) << QVariant() << "" << "" << "";
    QTest::newRow("int16") << "sortno" << int(FieldKind::Int16) << QVariant(-3) << "sortno" << "-3" << "sortno=-3";
    // This number is 2^53 + 1, which a double cannot hold; passing through one would turn it into
    // 9007199254740992.
    QTest::newRow("int64") << "big" << int(FieldKind::Int64) << QVariant(qint64(9007199254740993LL)) << "big"
                           << "9007199254740993" << "big=9007199254740993";
    QTest::newRow("int zero") << "qtyno" << int(FieldKind::Int32) << QVariant(0) << "qtyno" << "0" << "qtyno=0";
    QTest::newRow("float") << "price" << int(FieldKind::Float) << QVariant(1234567.125) << "price" << "1234567.125"
                           << "price=1234567.125";
    QTest::newRow("float negative") << "price" << int(FieldKind::Float) << QVariant(-0.5) << "price" << "-0.5"
                                    << "price=-0.5";
    QTest::newRow("currency") << "amt" << int(FieldKind::Currency) << QVariant(12345.67) << "amt" << "12345.67"
                              << "amt=12345.67";
    QTest::newRow("currency whole") << "amt" << int(FieldKind::Currency) << QVariant(100) << "amt" << "100"
                                    << "amt=100";
    QTest::newRow("float null") << "price" << int(FieldKind::Float) << QVariant() << "" << "" << "";
    QTest::newRow("by_ skipped") << "by_name" << wide << QVariant("x") << "" << "" << "";
    // by_ is matched anywhere in the name, not just at its start.
    QTest::newRow("by_ inside skipped") << "m_by_x" << int(FieldKind::Int32) << QVariant(4) << "" << "" << "";
    QTest::newRow("picfile skipped") << "picfile" << wide << QVariant("a.jpg") << "" << "" << "";
    // The exclusion of picfile depends on case, so this spelling is written like any other text
    // field.
    QTest::newRow("Picfile written") << "Picfile" << wide << QVariant("a.jpg") << "Picfile" << "'a.jpg'"
                                     << "Picfile='a.jpg'";
}

// Sends the same value once through an edit and once through an insert, because the two differ for
// blobs.
void TestDetailChangeEncoder::value()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QVariant, v);
    QFETCH(QString, insertColumns);
    QFETCH(QString, insertValues);
    QFETCH(QString, editAssignments);

    MemTable t;
    QVERIFY(t.addField("comdisdetailid", FieldKind::Int32) >= 0);
    QVERIFY(t.addField(name, FieldKind(kind)) >= 0);
    QVERIFY(t.addField("by_touch", FieldKind::Int32) >= 0);  // makes every edit a change; never written
    QVERIFY(t.open());
    // Row 9 starts with a null value and by_touch 0 and is committed, so the edit below is
    // measured against null.
    appendRow(t, {9, QVariant(), 0});
    t.commitUpdates();
    editRow(t, 9, {9, v, 1});
    appendRow(t, {Null, v, 1});

    DetailChangeEncoder enc;
    enc.EncodeDetailChanges(t, "comdisdetailid");
    QCOMPARE(enc.EditCount, 1);
    QCOMPARE(enc.InsertCount, 1);
    QCOMPARE(enc.EditRows.value(0), editAssignments);
    QCOMPARE(enc.InsertRows.value(0), insertColumns);
    QCOMPARE(enc.InsertRows.value(1), insertValues);
}

// Under saledetailid the eight id columns turn 0 into null; under the other two keys they keep 0.
// The ninth column, qty, stays 0 in each case.
void TestDetailChangeEncoder::idFields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("values");

    QTest::newRow("saledetailid") << "saledetailid" << "null,null,null,null,null,null,null,null,0";
    QTest::newRow("allotdetailid") << "allotdetailid" << "0,0,0,0,0,0,0,0,0";
    QTest::newRow("goodspriceid") << "goodspriceid" << "0,0,0,0,0,0,0,0,0";
}

void TestDetailChangeEncoder::idFields()
{
    QFETCH(QString, key);
    QFETCH(QString, values);
    MemTable t;
    QVERIFY(t.addField(key, FieldKind::Int32) >= 0);
    // qty closes the list as the one column that is no id, to show that an ordinary zero is not
    // turned into null.
    const QStringList ids = {"goodsmodalid", "pareaid", "unitid", "storeid", "packingtypeid", "deliverytypeid",
                             "c_opid", "goodsid", "qty"};
    for (const QString &id : ids)
        QVERIFY(t.addField(id, FieldKind::Int32) >= 0);
    QVERIFY(t.open());
    QVariantList row{Null};
    for (int i = 0; i < ids.size(); ++i)
        row << 0;
    appendRow(t, row);
    DetailChangeEncoder enc;
    enc.EncodeDetailChanges(t, key);
    QCOMPARE(enc.InsertRows.value(0), ids.join(','));
    QCOMPARE(enc.InsertRows.value(1), values);
}

// Row numbers count the rows that remain. Once row 1 is deleted, the record with key 3 is the
// second row, hence (2); after that is deleted too, just the filled row is left.
void TestDetailChangeEncoder::findEmptyDetailRowSkipsDeleted()
{
    MemTable t;
    makeTable(t, {{"saledetailid", FieldKind::Int32}, {"goodsid", FieldKind::Int32}}, {{1, Null}, {2, 5}, {3, Null}});
    deleteRow(t, 1);
    QCOMPARE(FindEmptyDetailRow("产品明细", t, "goodsid"), QStringLiteral("产品明细：第(2)行为空，请删除！"));
    deleteRow(t, 3);
    QCOMPARE(FindEmptyDetailRow("产品明细", t, "goodsid"), QString());
}

// The deletion can be expressed by its key alone, so a key field the table does not have must
// throw instead of giving a condition.
void TestDetailChangeEncoder::missingKeyField()
{
    MemTable t;
    makeTable(t, {{"id", FieldKind::Int32}, {"qty", FieldKind::Float}}, {{1, 2}});
    deleteRow(t, 1);
    DetailChangeEncoder enc;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, enc.EncodeDetailChanges(t, "saledetailid"));
}

void TestDetailChangeEncoder::findEmptyDetailRow_data()
{
    // goods holds one value for each row, null for an empty one; an empty expected text means that
    // nothing is reported.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariantList>("goods");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all filled") << "产品明细" << "goodsid" << QVariantList{1, 2, 3} << "";
    QTest::newRow("row 3 empty") << "产品明细" << "goodsid" << QVariantList{1, 2, Null} << "产品明细：第(3)行为空，请删除！";
    // Rows 2 and 5 are empty, but the message names the first of them. Rows are counted from 1.
    QTest::newRow("rows 2 and 5 empty") << "成品明细" << "goodsid" << QVariantList{1, Null, 3, 4, Null}
                                        << "成品明细：第(2)行为空，请删除！";
    QTest::newRow("empty table") << "产品明细" << "goodsid" << QVariantList{} << "";
    // A field the table lacks reports nothing, although the table has a row.
    QTest::newRow("no such field") << "存放仓库" << "storeid" << QVariantList{Null} << "";
    QTest::newRow("field case-insensitive") << "产品明细" << "GoodsId" << QVariantList{Null} << "产品明细：第(1)行为空，请删除！";
}

void TestDetailChangeEncoder::findEmptyDetailRow()
{
    QFETCH(QString, title);
    QFETCH(QString, field);
    QFETCH(QVariantList, goods);
    QFETCH(QString, expected);
    MemTable t;
    makeTable(t, {{"saledetailid", FieldKind::Int32}, {"goodsid", FieldKind::Int32}});
    for (int i = 0; i < goods.size(); ++i)
        appendRow(t, {i + 1, goods.at(i)});
    QCOMPARE(FindEmptyDetailRow(title, t, field), expected);
}

// No widgets are used here, so the runner creates a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestDetailChangeEncoder)
#include "tst_detailchangeencoder.moc"
