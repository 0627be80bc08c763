/*
 * Checks an in-memory table with typed, nullable fields, a cursor with an edit buffer, a log of
 * pending changes that can be committed or undone, bulk loading, and the Qt item model that shows
 * it. Many cases start from makeTable, whose rows are already committed, so what the change log
 * holds afterwards was caused by the case itself. They then change the table through the cursor or
 * by row number and compare the short texts from changeText and idsShown. The larger cases build
 * one table in two ways and compare cells or saved payloads. Each case makes its own tables, so
 * none depends on another.
 */
#include "memtable.h"
#include "memtablemodel.h"
#include "payload.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Field numbers for makeTable's table; the order must match its addField calls. A plain enum, so
// that the names pass as int.
enum F { Id, Name, Qty, Day, Stamp, Flag, Pic };

// id, name, qty, day, stamp, flag, pic; rows 1..n committed (unchanged).
MemTable makeTable(int rows = 3)
{
    MemTable t;
    t.addField("id", FieldKind::Int32);
    t.addField("name", FieldKind::WideText, 40);
    t.addField("qty", FieldKind::Currency);
    t.addField("day", FieldKind::Date);
    t.addField("stamp", FieldKind::DateTime);
    t.addField("flag", FieldKind::Boolean);
    t.addField("pic", FieldKind::Blob);
    // Fields are added before opening, since addField refuses new ones on an open table.
    t.open();
    for (int i = 1; i <= rows; ++i) {
        t.append();
        t.setFieldValue(Id, i);
        t.setFieldValue(Name, QString("row%1").arg(i));
        // Row 2 gets 3.0, a value originalAndDeletedValues counts on. The fields stamp, flag and
        // pic are not set and stay NULL.
        t.setFieldValue(Qty, i * 1.5);
        t.setFieldValue(Day, QDate(2024, 1, i));
        t.post();
    }
    // Turns the inserts into unchanged rows and empties the log; without it every test would start
    // with pending inserts.
    t.commitUpdates();
    // Appending left the cursor on the last row; the tests rely on starting at row 0.
    t.first();
    return t;
}

// Writes the log in its own order as letter and id, for example "M3 D1" for a modified row with id
// 3 followed by a deleted one with id 1.
QString changeText(const MemTable &t)
{
    QStringList out;
    for (const MemTable::Change &c : t.pendingChanges()) {
        const char *s = c.status == MemTable::RowStatus::Inserted   ? "I"
                        : c.status == MemTable::RowStatus::Modified ? "M"
                        : c.status == MemTable::RowStatus::Deleted  ? "D"
                                                                    : "U";
        // Read by row id, because a deleted row has no row number any more.
        out << QString("%1%2").arg(s).arg(t.valueById(c.id, Id).toLongLong());
    }
    return out.join(' ');
}

// The ids of the visible rows in display order; deleted rows are missing from it.
QStringList idsShown(const MemTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.text(r, Id);
    return out;
}

// Notes the notifications as text in the order they arrive, so that a test can compare a whole
// sequence at once. The table is given its plain address, so it must be removed before it goes out
// of scope.
struct RecordingListener : MemTable::Listener {
    QStringList events;
    void tableAboutToReset() override { events << "aboutToReset"; }
    void tableReset() override { events << "reset"; }
    void rowsInserted(int a, int b) override { events << QString("inserted %1-%2").arg(a).arg(b); }
    void rowsRemoved(int a, int b) override { events << QString("removed %1-%2").arg(a).arg(b); }
};

}  // namespace

// The cases use no shared members, so they can be run one at a time or moved.
class TestMemTable : public QObject {
    Q_OBJECT
private slots:
    void fields();
    void nullDistinctFromEmpty();
    void conversions_data();
    void conversions();
    void cursorWalk();
    void numberViewReadsAsToDouble();
    void locate();
    void insertPositionAndCancel();
    void editCancelRestores();
    void beforePostHook();
    void changeLog_data();
    void changeLog();
    void originalAndDeletedValues();
    void commitUpdates();
    void cancelUpdatesRestoresOrderAndValues();
    void cloneIsDeep();
    void swapAndMove();
    void bulkLoad();
    void editsAfterLargeLoad();
    void rowByRowEqualsBulk();
    void textArenaReclaimsSpace();
    void modelOutlivesItsTable();
    void model();
    void modelRolesAndFlags();
};

void TestMemTable::fields()
{
    MemTable t;
    // The result is the index of the new field, or -1 if it was refused. A refusal uses up no
    // index: after two of them Name still becomes field 1.
    QCOMPARE(t.addField("GoodsID", FieldKind::Int32), 0);
    QCOMPARE(t.addField("goodsid", FieldKind::Int64), -1);  // case-insensitive duplicate
    QCOMPARE(t.addField("", FieldKind::Text), -1);
    QCOMPARE(t.addField("Name", FieldKind::Text, 20), 1);
    QCOMPARE(t.fieldIndex(u"GOODSID"), 0);
    QCOMPARE(t.fieldIndex(u"name"), 1);
    QCOMPARE(t.fieldIndex(u"missing"), -1);
    QVERIFY(!t.isOpen());
    QCOMPARE(t.state(), MemTable::State::Inactive);
    QVERIFY(t.open());
    QCOMPARE(t.state(), MemTable::State::Browse);
    // The fields are fixed once the table is open.
    QCOMPARE(t.addField("late", FieldKind::Text), -1);
    // An open table without rows is at both ends at once. It has no current row, shown as -1 by
    // the 0-based currentRow and as 0 by the 1-based recNo.
    QVERIFY(t.eof() && t.bof());
    QCOMPARE(t.currentRow(), -1);
    QCOMPARE(t.recNo(), 0);
    t.close();
    // Closing drops the field definitions along with the rows, so a closed table needs its fields
    // added again before it can be opened.
    QCOMPARE(t.fieldCount(), 0);
    QVERIFY(!t.open());  // no fields
}

void TestMemTable::nullDistinctFromEmpty()
{
    MemTable t = makeTable(0);
    t.append();
    // An empty string is a value for a text field and must not turn into NULL. The field is found
    // although its name is written in another case.
    QVERIFY(t.setFieldValue(u"NAME", QString("")));
    QVERIFY(t.post());
    QVERIFY(!t.isNull(0, Name));
    QCOMPARE(t.value(0, Name).typeId(), int(QMetaType::QString));
    // The text of an empty cell and of a NULL cell is the same; isNull is what tells them apart.
    QCOMPARE(t.text(0, Name), QString());
    QVERIFY(t.isNull(0, Id));
    QVERIFY(!t.value(0, Id).isValid());
    // A NULL number gives the caller's default, here -7, and not 0.
    QCOMPARE(t.toInt(0, Id, -7), -7);
    // a NULL written over a value
    QVERIFY(t.setValue(0, Name, QVariant()));
    QVERIFY(t.isNull(0, Name));
    // an empty text in a number field is NULL, not an error
    QVERIFY(t.setValue(0, Qty, QString("  ")));
    // Blanks are cut off before a text is read as a number, so two spaces count as empty.
    QVERIFY(t.isNull(0, Qty));
}

// Each row gives a field kind, an input, whether it is accepted, and what the cell then holds and
// shows. A refused input leaves the cell NULL with an empty text.
void TestMemTable::conversions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("text");

    // The column is declared as int, so the kind is cast here and cast back in conversions().
    auto k = [](FieldKind f) { return int(f); };
    QTest::newRow("int from text") << k(FieldKind::Int32) << QVariant("  42 ") << true << QVariant(42LL) << "42";
    QTest::newRow("int from integral double") << k(FieldKind::Int64) << QVariant(7.0) << true << QVariant(7LL) << "7";
    // A whole number such as 7.0 fits an integer field, but 7.5 is refused instead of being
    // rounded.
    QTest::newRow("int from fraction") << k(FieldKind::Int32) << QVariant(7.5) << false << QVariant() << "";
    QTest::newRow("int from word") << k(FieldKind::Int32) << QVariant("abc") << false << QVariant() << "";
    QTest::newRow("int16 range") << k(FieldKind::Int16) << QVariant(70000) << false << QVariant() << "";
    // A 32-bit field also takes unsigned values: 4000000000 is above the signed limit of
    // 2147483647 but below 4294967296. The 5000000000 in the next row fits neither and is refused.
    QTest::newRow("int32 unsigned") << k(FieldKind::Int32) << QVariant(4000000000LL) << true << QVariant(4000000000LL)
                                    << "4000000000";
    QTest::newRow("int32 range") << k(FieldKind::Int32) << QVariant(5000000000LL) << false << QVariant() << "";
    QTest::newRow("currency") << k(FieldKind::Currency) << QVariant("3.50") << true << QVariant(3.5) << "3.5";
    // Small numbers have to appear in plain notation, without an exponent.
    QTest::newRow("float small") << k(FieldKind::Float) << QVariant(0.0001) << true << QVariant(0.0001) << "0.0001";
    QTest::newRow("float from date") << k(FieldKind::Float) << QVariant(QDate(2024, 1, 1)) << false << QVariant() << "";
    QTest::newRow("bool from text") << k(FieldKind::Boolean) << QVariant("True") << true << QVariant(true) << "True";
    QTest::newRow("bool from int") << k(FieldKind::Boolean) << QVariant(0) << true << QVariant(false) << "False";
    QTest::newRow("bool from word") << k(FieldKind::Boolean) << QVariant("maybe") << false << QVariant() << "";
    // 2024 is a leap year, so 29 February is valid here and in the compact form; the same day in
    // 2023 is refused and not moved to 1 March.
    QTest::newRow("date iso") << k(FieldKind::Date) << QVariant("2024-02-29") << true << QVariant(QDate(2024, 2, 29))
                              << "2024-02-29";
    QTest::newRow("date compact") << k(FieldKind::Date) << QVariant("20240229") << true << QVariant(QDate(2024, 2, 29))
                                  << "2024-02-29";
    QTest::newRow("date invalid") << k(FieldKind::Date) << QVariant("2023-02-29") << false << QVariant() << "";
    // The time is cut off; one minute before midnight does not round up to the next day.
    QTest::newRow("date from date-time") << k(FieldKind::Date) << QVariant(QDateTime(QDate(2024, 3, 1), QTime(23, 59)))
                                         << true << QVariant(QDate(2024, 3, 1)) << "2024-03-01";
    QTest::newRow("date-time text") << k(FieldKind::DateTime) << QVariant("2024-01-17 15:30:05") << true
                                    << QVariant(QDateTime(QDate(2024, 1, 17), QTime(15, 30, 5)))
                                    << "2024-01-17 15:30:05";
    QTest::newRow("date-time compact") << k(FieldKind::TimeStamp) << QVariant("20240117T153005") << true
                                       << QVariant(QDateTime(QDate(2024, 1, 17), QTime(15, 30, 5)))
                                       << "2024-01-17 15:30:05";
    // A date without a time becomes midnight of that day.
    QTest::newRow("date-time from date") << k(FieldKind::DateTime) << QVariant(QDate(2024, 1, 17)) << true
                                         << QVariant(QDateTime(QDate(2024, 1, 17), QTime(0, 0)))
                                         << "2024-01-17 00:00:00";
    QTest::newRow("time") << k(FieldKind::Time) << QVariant("08:05:09") << true << QVariant(QTime(8, 5, 9))
                          << "08:05:09";
    QTest::newRow("text from number") << k(FieldKind::Text) << QVariant(12) << true << QVariant("12") << "12";
    QTest::newRow("text keeps unicode") << k(FieldKind::Memo) << QVariant(QString::fromUtf8("出库单 it's"))
                                        << true << QVariant(QString::fromUtf8("出库单 it's"))
                                        << QString::fromUtf8("出库单 it's");
    // The length 6 is given because the data holds a zero byte; without it the array would end
    // after four bytes. The first byte is not valid UTF-8, so the expected text is decoded the
    // same way as the cell's.
    QTest::newRow("blob") << k(FieldKind::Blob) << QVariant(QByteArray("\x89PNG\0x", 6)) << true
                          << QVariant(QByteArray("\x89PNG\0x", 6)) << QString::fromUtf8(QByteArray("\x89PNG\0x", 6));
    QTest::newRow("blob from date") << k(FieldKind::Blob) << QVariant(QDate(2024, 1, 1)) << false << QVariant() << "";
}

void TestMemTable::conversions()
{
    QFETCH(int, kind);
    QFETCH(QVariant, input);
    QFETCH(bool, ok);
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    MemTable t;
    t.addField("f", FieldKind(kind));
    t.open();
    t.append();
    // Goes through the edit buffer. After a refused value the row can still be posted, with the
    // field NULL.
    QCOMPARE(t.setFieldValue(0, input), ok);
    QVERIFY(t.post());
    QCOMPARE(t.value(0, 0), stored);
    QCOMPARE(t.text(0, 0), text);
    // setValue outside the buffer takes the same rules
    t.setValue(0, 0, QVariant());
    // The cell was set to NULL just before, so what is read next comes from this call and not from
    // the first half of the test.
    QCOMPARE(t.setValue(0, 0, input), ok);
    QCOMPARE(t.value(0, 0), stored);
}

// The pass over a number field's cells reads what toDouble and isNull read, past a deleted row,
// nulls across the words of the null bits, and names the edit row.
void TestMemTable::numberViewReadsAsToDouble()
{
    // Seventy rows, so that the null bits don't fit into one 64-bit word; rows 63 and 64 lie on
    // either side of the boundary.
    MemTable t = makeTable(70);
    for (int r : {0, 63, 64, 69})
        t.setValue(r, Qty, QVariant());
    t.setValue(65, Id, QVariant());
    // Deleting row 3 moves the later rows up by one, so the NULLs of Qty are then shown at rows 0,
    // 62, 63 and 68. The view has to follow the visible rows and not the places where the cells
    // are stored.
    t.setCurrentRow(3);
    QVERIFY(t.deleteCurrent());
    t.setCurrentRow(10);
    QVERIFY(t.edit());
    QVERIFY(t.setFieldValue(Qty, 99.25));
    for (int f : {int(Id), int(Qty)}) {
        MemTable::NumberView v;
        QVERIFY(t.numberView(f, &v));
        QCOMPARE(v.rows, t.rowCount());
        QCOMPARE(v.editRow, 10);
        int nulls = 0;
        for (int r = 0; r < v.rows; ++r) {
            if (r == v.editRow)
                continue;
            QCOMPARE(v.isNull(r), t.isNull(r, f));
            nulls += v.isNull(r) ? 1 : 0;
            if (!v.isNull(r))
                QCOMPARE(v.number(r), t.toDouble(r, f));
        }
        // Four NULLs were written to Qty and one to Id; the deleted row and the edited row are not
        // among them.
        QCOMPARE(nulls, f == Qty ? 4 : 1);
    }
    QCOMPARE(t.toDouble(10, Qty), 99.25);  // the buffer, for the edit row
    MemTable::NumberView none;
    // A view exists for number fields; text and date fields are refused.
    QVERIFY(!t.numberView(Name, &none));
    QVERIFY(!t.numberView(Day, &none));
    QVERIFY(t.post());
    MemTable::NumberView after;
    QVERIFY(t.numberView(Qty, &after));
    // With the edit posted, a new view names no edit row and finds the value in the stored cells.
    QCOMPARE(after.editRow, -1);
    QCOMPARE(after.number(10), 99.25);
}

void TestMemTable::cursorWalk()
{
    MemTable t = makeTable(3);
    QStringList seen;
    // eof turns true when next() is called on the last row and not on reaching it, so the loop
    // sees the last row too.
    for (t.first(); !t.eof(); t.next())
        seen << t.fieldValue(Id).toString();
    QCOMPARE(seen, QStringList({"1", "2", "3"}));
    // Running past the end leaves the cursor on the last row.
    QCOMPARE(t.recNo(), 3);
    seen.clear();
    for (t.last(); !t.bof(); t.prior())
        seen << t.fieldValue(u"ID").toString();
    QCOMPARE(seen, QStringList({"3", "2", "1"}));
    t.setCurrentRow(1);
    QCOMPARE(t.recNo(), 2);
    QVERIFY(!t.eof() && !t.bof());

    // moving the cursor while editing posts the edit first
    t.setFieldValue(Name, "changed");
    // No edit() came before: writing a field while browsing starts the edit by itself.
    QCOMPARE(t.state(), MemTable::State::Edit);
    t.next();
    QCOMPARE(t.state(), MemTable::State::Browse);
    QCOMPARE(t.text(1, Name), QString("changed"));
    QCOMPARE(t.currentRow(), 2);
}

void TestMemTable::locate()
{
    MemTable t = makeTable(3);
    // The third argument makes the comparison ignore case; without it ROW3 is not found below.
    QVERIFY(t.locate(u"name", QString("ROW2"), true));
    QCOMPARE(t.currentRow(), 1);
    QVERIFY(!t.locate(u"name", QString("ROW3")));
    QCOMPARE(t.currentRow(), 1);  // not moved
    QVERIFY(t.locate(u"id", 3));
    QCOMPARE(t.currentRow(), 2);
    // The cursor stood on the last row and the match is the first one, so the search covers the
    // whole table and not just the rows after the cursor.
    QVERIFY(t.locate(u"day", QDate(2024, 1, 1)));
    QCOMPARE(t.currentRow(), 0);
    QVERIFY(t.locate(u"stamp", QVariant()));  // NULL matches NULL
    // An unknown field name counts as not found.
    QVERIFY(!t.locate(u"nosuch", 1));
}

void TestMemTable::insertPositionAndCancel()
{
    MemTable t = makeTable(3);
    t.setCurrentRow(1);
    // The new row goes in front of the current one and takes over its number, 1; the old row 1
    // becomes row 2 until the cancel.
    t.insert();
    QCOMPARE(t.state(), MemTable::State::Insert);
    QCOMPARE(t.rowCount(), 4);
    QCOMPARE(t.currentRow(), 1);
    t.setFieldValue(Id, 9);
    QCOMPARE(t.value(1, Id), QVariant(9LL));  // the shown row reads the buffer
    t.cancel();
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.currentRow(), 1);
    QCOMPARE(idsShown(t), QStringList({"1", "2", "3"}));
    // A cancelled insert leaves no trace in the log.
    QVERIFY(!t.hasPendingChanges());

    t.insert();
    t.setFieldValue(Id, 9);
    QVERIFY(t.post());
    QCOMPARE(idsShown(t), QStringList({"1", "9", "2", "3"}));
    t.append();
    QCOMPARE(t.currentRow(), 4);
    QVERIFY(t.deleteCurrent());  // in Insert: drops the new row
    QCOMPARE(t.rowCount(), 4);
    QCOMPARE(t.state(), MemTable::State::Browse);
    // The appended row that was given up is not logged; the posted one is the single entry.
    QCOMPARE(changeText(t), QString("I9"));
}

void TestMemTable::editCancelRestores()
{
    MemTable t = makeTable(2);
    // Works on row 0, where makeTable leaves the cursor.
    QVERIFY(t.edit());
    t.setFieldValue(Name, "temp");
    QCOMPARE(t.text(0, Name), QString("temp"));
    t.cancel();
    QCOMPARE(t.text(0, Name), QString("row1"));
    QVERIFY(!t.hasPendingChanges());
    // an edit that changes nothing does not mark the row
    t.edit();
    t.setFieldValue(Name, "row1");
    // The comparison is by value: writing the text that is already there posts without a log
    // entry.
    QVERIFY(t.post());
    QVERIFY(!t.hasPendingChanges());
    QCOMPARE(t.rowStatus(0), MemTable::RowStatus::Unchanged);
    MemTable empty = makeTable(0);
    // With no current row both calls answer false and change nothing.
    QVERIFY(!empty.edit());
    QVERIFY(!empty.deleteCurrent());
}

void TestMemTable::beforePostHook()
{
    MemTable t = makeTable(0);
    int calls = 0;
    // The hook runs within post() and may still write to the row. By returning false with an error
    // text it stops the post.
    t.setBeforePost([&calls](MemTable &table, QString &error) {
        ++calls;
        if (table.fieldValue(Id).isNull()) {
            error = "id missing";
            return false;
        }
        // A write from inside the hook must not set off the hook again; the count of 2 below is
        // one refused post and one that went through.
        table.setFieldValue(u"name", "filled by hook");
        return true;
    });
    t.append();
    QString error;
    QVERIFY(!t.post(&error));
    QCOMPARE(error, QString("id missing"));
    QCOMPARE(t.state(), MemTable::State::Insert);  // operator input is kept
    QCOMPARE(t.rowCount(), 1);
    t.setFieldValue(Id, 5);
    QVERIFY(t.post(&error));
    QCOMPARE(calls, 2);
    QCOMPARE(t.text(0, Name), QString("filled by hook"));
    QCOMPARE(changeText(t), QString("I5"));
}

void TestMemTable::changeLog_data()
{
    // Row numbers in the steps start at 0 while the ids start at 1, so e1 edits the row with id 2
    // and d0 deletes the one with id 1.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("shown");
    // steps: aN append id N, eR edit row R (name), sR setValue on row R, dR delete row R
    QTest::newRow("insert then edit is one insert") << "a7 e3" << "I7" << "1 2 3 7";
    // Row 3 is the appended one. It was not committed yet, so deleting it removes its entry
    // instead of logging a delete.
    QTest::newRow("insert then delete is nothing") << "a7 d3" << "" << "1 2 3";
    QTest::newRow("modify then delete is delete") << "e1 d1" << "D2" << "1 3";
    QTest::newRow("delete unchanged") << "d0" << "D1" << "2 3";
    // e2 marks id 3 and d0 deletes id 1, which leaves 2 3. After a8 appends id 8, s0 hits the new
    // row 0, which is id 2. The log follows the order of these steps.
    QTest::newRow("order of changes") << "e2 d0 a8 s0" << "M3 D1 I8 M2" << "2 3 8";
    QTest::newRow("modify twice is one entry") << "e1 s1 e1" << "M2" << "1 2 3";
    // The middle row is deleted without having been changed before, so its entry goes to the end.
    QTest::newRow("delete keeps first position") << "e2 e0 d1" << "M3 M1 D2" << "1 3";
    // Row 2 is id 3, which is already first in the log. The delete turns that entry from M into D
    // and leaves it in its place.
    QTest::newRow("delete of modified keeps its place") << "e2 e0 d2" << "D3 M1" << "1 2";
}

void TestMemTable::changeLog()
{
    QFETCH(QString, steps);
    QFETCH(QString, changes);
    QFETCH(QString, shown);
    MemTable t = makeTable(3);
    int n = 0;
    for (const QString &s : steps.split(' ', Qt::SkipEmptyParts)) {
        // The first character names the step and the rest is its number, an id for a and a row for
        // the others.
        const int arg = s.mid(1).toInt();
        switch (s[0].toLatin1()) {
        case 'a':
            t.append();
            t.setFieldValue(Id, arg);
            QVERIFY(t.post());
            break;
        case 'e':
            t.setCurrentRow(arg);
            QVERIFY(t.edit());
            // The counter makes each text new, because an edit that writes the old value would not
            // be logged.
            t.setFieldValue(Name, QString("edit%1").arg(++n));
            QVERIFY(t.post());
            break;
        case 's':
            QVERIFY(t.setValue(arg, Name, QString("set%1").arg(++n)));
            break;
        case 'd':
            t.setCurrentRow(arg);
            QVERIFY(t.deleteCurrent());
            break;
        }
    }
    QCOMPARE(changeText(t), changes);
    QCOMPARE(idsShown(t).join(' '), shown);
    // The quick test for pending changes has to agree with the list, also where an insert and its
    // delete have cancelled out.
    QCOMPARE(t.hasPendingChanges(), !changes.isEmpty());
}

void TestMemTable::originalAndDeletedValues()
{
    MemTable t = makeTable(3);
    // Taken before the delete. Row numbers shift and a deleted row has none, but the id goes on
    // naming the row until a commit.
    const MemTable::RowId id2 = t.rowId(1);
    QVERIFY(t.setValue(1, Name, "new name"));
    QVERIFY(t.setValue(1, Qty, 99.25));
    QCOMPARE(t.rowStatus(1), MemTable::RowStatus::Modified);
    // Two changes were made, yet the original is still the committed state: row2 and 2 * 1.5 =
    // 3.0.
    QCOMPARE(t.originalValue(id2, Name), QVariant("row2"));
    QCOMPARE(t.originalValue(id2, Qty), QVariant(3.0));
    t.setCurrentRow(1);
    QVERIFY(t.deleteCurrent());
    QCOMPARE(t.rowOfId(id2), -1);
    QCOMPARE(t.statusById(id2), MemTable::RowStatus::Deleted);
    // a deleted row keeps the values it had, and its original ones
    QCOMPARE(t.valueById(id2, Name), QVariant("new name"));
    QCOMPARE(t.valueById(id2, Id), QVariant(2LL));
    QVERIFY(t.isNullById(id2, Stamp));
    QCOMPARE(t.originalValue(id2, Name), QVariant("row2"));
    // an inserted row has no original values
    t.append();
    t.setFieldValue(Id, 4);
    t.post();
    // A new row was not in the committed state, so its original reads as an invalid value.
    QVERIFY(!t.originalValue(t.rowId(t.currentRow()), Id).isValid());
    // The visible rows are now ids 1, 3 and 4. Row number to row id and back has to agree for the
    // new last row as well.
    QCOMPARE(t.rowOfId(t.rowId(2)), 2);
}

void TestMemTable::commitUpdates()
{
    MemTable t = makeTable(3);
    // Kept so that the deleted row can be asked for by its id after the commit.
    const MemTable::RowId deleted = t.rowId(0);
    t.setValue(1, Name, "kept");
    t.deleteCurrent();  // row 0
    t.append();
    t.setFieldValue(Id, 4);
    t.post();
    t.commitUpdates();
    QVERIFY(!t.hasPendingChanges());
    QCOMPARE(idsShown(t), QStringList({"2", "3", "4"}));
    QCOMPARE(t.text(0, Name), QString("kept"));
    for (int r = 0; r < t.rowCount(); ++r)
        QCOMPARE(t.rowStatus(r), MemTable::RowStatus::Unchanged);
    // The commit drops deleted rows for good; their id then gives an invalid value.
    QVERIFY(!t.valueById(deleted, Id).isValid());
    // The committed state is the new starting point, so the original value is now the changed one.
    QCOMPARE(t.originalValue(t.rowId(0), Name), QVariant("kept"));
    t.cancelUpdates();  // nothing to undo any more
    QCOMPARE(idsShown(t), QStringList({"2", "3", "4"}));
}

void TestMemTable::cancelUpdatesRestoresOrderAndValues()
{
    MemTable t = makeTable(4);
    t.setCurrentRow(1);
    t.insert();
    t.setFieldValue(Id, 9);
    t.post();  // 1 9 2 3 4
    // Makes 1 9 2 3 4 the state to return to. The row with id 9 was created last but stands
    // second, so putting the rows back in order of creation would fail below.
    t.commitUpdates();
    t.setValue(2, Name, "changed");  // row id 2
    t.setCurrentRow(1);
    t.deleteCurrent();  // 9
    // With 9 gone the rows are 1 2 3 4, so row 2 is the one with id 3. Appending 10 then gives 1 2
    // 4 10, where row 1 is the modified row with id 2.
    t.setCurrentRow(2);
    t.deleteCurrent();  // 3
    t.append();
    t.setFieldValue(Id, 10);
    t.post();
    t.setCurrentRow(1);
    t.deleteCurrent();  // the modified 2
    QCOMPARE(idsShown(t), QStringList({"1", "4", "10"}));
    t.cancelUpdates();
    // The deleted rows return to their old places, the inserted 10 is dropped, and the row that
    // was modified and then deleted gets its first text back.
    QCOMPARE(idsShown(t), QStringList({"1", "9", "2", "3", "4"}));
    QCOMPARE(t.text(2, Name), QString("row2"));
    QVERIFY(!t.hasPendingChanges());
}

void TestMemTable::cloneIsDeep()
{
    MemTable t = makeTable(2);
    t.setValue(0, Name, "changed");
    // Takes along the log and the original values as well as the cells.
    MemTable c = t.clone();
    t.setValue(0, Name, "again");
    // Undoing the source must not reach the clone, which keeps its changed text, its log entry and
    // its original.
    t.cancelUpdates();
    QCOMPARE(c.text(0, Name), QString("changed"));
    QCOMPARE(changeText(c), QString("M1"));
    QCOMPARE(c.originalValue(c.rowId(0), Name), QVariant("row1"));
    QCOMPARE(t.text(0, Name), QString("row1"));
}

void TestMemTable::swapAndMove()
{
    MemTable gui;
    RecordingListener listener;
    gui.addListener(&listener);
    MemTable worker = makeTable(2);
    // The tables trade their whole contents, so one pair of reset events is enough. worker
    // receives what gui was before: a closed table.
    gui.swap(worker);
    QCOMPARE(listener.events, QStringList({"aboutToReset", "reset"}));
    QCOMPARE(gui.rowCount(), 2);
    QVERIFY(!worker.isOpen());
    listener.events.clear();
    worker = makeTable(5);
    gui.swap(worker);  // the listener stays with gui
    QCOMPARE(gui.rowCount(), 5);
    // worker now holds the two rows gui had. Appending to them must not reach the listener, since
    // listeners belong to the table object and not to its contents.
    worker.append();
    QCOMPARE(listener.events, QStringList({"aboutToReset", "reset"}));
    // Moving from gui empties it, which its listener is told as another reset; gui stays a usable
    // closed table.
    MemTable moved(std::move(gui));
    QVERIFY(!gui.isOpen());
    QCOMPARE(moved.rowCount(), 5);
    moved.append();
    QCOMPARE(listener.events.size(), 4);  // the move reset gui; moved's rows are not gui's
    // The listener was declared after gui and is destroyed before it, so it has to be taken off
    // first.
    gui.removeListener(&listener);
}

void TestMemTable::bulkLoad()
{
    MemTable t;
    t.addField("id", FieldKind::Int64);
    t.addField("name", FieldKind::Text);
    t.addField("stamp", FieldKind::TimeStamp);
    // Announces four rows. Until endLoad, rows are filled through the handles loadRow returns,
    // without cursor, edit buffer or post; cells that are not loaded stay NULL.
    QVERIFY(t.beginLoad(4));
    auto r0 = t.loadRow();
    t.loadInt(r0, 0, 1);
    t.loadBytes(r0, 1, "a", 1);
    // A deleted row can be loaded as such: it isn't shown but stays in the log and can be brought
    // back.
    auto r1 = t.loadRow(MemTable::RowStatus::Deleted);
    t.loadInt(r1, 0, 2);
    auto r2 = t.loadRow(MemTable::RowStatus::Modified);
    t.loadInt(r2, 0, 3);
    // The day is given as a Julian day and the time in milliseconds: 55800000 / 3600000 = 15.5
    // hours, shown as 15:30:00.
    t.loadDateTime(r2, 2, QDate(2024, 1, 17).toJulianDay(), 55800000);
    // Gives a second set of cells for the modified row, holding its values before the change.
    // cancelUpdates takes them from there.
    auto o2 = t.loadOriginal(r2);
    t.loadInt(o2, 0, 3);
    t.loadBytes(o2, 1, "old", 3);
    auto r3 = t.loadRow(MemTable::RowStatus::Inserted);
    t.loadInt(r3, 0, 4);
    // Fixes the position of the fourth row in the log. The deleted and the modified row were not
    // logged explicitly and follow in row order, giving I4 D2 M3.
    t.loadLogChange(r3);
    t.endLoad();
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.currentRow(), 0);
    QCOMPARE(changeText(t), QString("I4 D2 M3"));
    QCOMPARE(t.text(1, 2), QString("2024-01-17 15:30:00"));
    QVERIFY(t.isNull(1, 1));
    QCOMPARE(t.originalValue(r2, 1), QVariant("old"));
    // Lists deleted rows too, but not the extra cells that hold original values.
    QCOMPARE(t.allRowIds(), QVector<MemTable::RowId>({r0, r1, r2, r3}));
    t.cancelUpdates();
    // The deleted row returns to second place and the inserted one disappears.
    QCOMPARE(idsShown(t), QStringList({"1", "2", "3"}));
    QCOMPARE(t.text(2, 1), QString("old"));
}

// A large table loaded without knowing its size (its columns get their room, in one piece, after
// the first rows) and the same table built with its size known take the same edits alike: rows
// appended past the room, longer texts, deleted rows, a clone and a swap.
void TestMemTable::editsAfterLargeLoad()
{
    // The table built with its size known; found is read from its JSON and is the one that has to
    // find its room while loading.
    MemTable known = makeSamplePayloadTable(40000);
    const QByteArray json = savePayloadJson(known);
    MemTable found;
    QVERIFY(loadPayloadJson(found, json));
    auto edit = [](MemTable &t) {
        const int name = t.fieldIndex(u"goodsname"), qty = t.fieldIndex(u"qty"), id = t.fieldIndex(u"saledetailid");
        for (int r = 0; r < 3000; ++r) {
            t.append();
            t.setFieldValue(id, 900000 + r);
            // The text is repeated one to seven times depending on the row, so the new names
            // differ in length.
            t.setFieldValue(name, QString("新品 %1 ").arg(r).repeated(r % 7 + 1));
            t.setFieldValue(qty, r * 0.25);
            QVERIFY(t.post());
        }
        // Gives 1000 of the loaded rows a text twenty times as long as the one built here.
        for (int r = 0; r < 40000; r += 40)
            QVERIFY(t.setValue(r, name, QString("改名 %1").arg(r).repeated(20)));
        for (int k = 0; k < 2000; ++k) {
            // Multiplying by a large prime scatters the deletes over the table. The remainder is
            // taken from the current row count, which shrinks with each delete, so the row exists.
            t.setCurrentRow((k * 7919) % t.rowCount());
            QVERIFY(t.deleteCurrent());
        }
    };
    edit(known);
    edit(found);
    // 40000 loaded + 3000 appended - 2000 deleted.
    QCOMPARE(found.rowCount(), 41000);
    const QByteArray expected = savePayloadJson(known);
    QVERIFY(savePayloadJson(found) == expected);
    MemTable copy = found.clone();
    MemTable other;
    // The contents move to other and found is left with an empty table; closing it must not free
    // cells that copy or other still use.
    other.swap(found);
    found.close();  // the clone and the swapped table keep their cells
    QVERIFY(savePayloadJson(copy) == expected);
    QVERIFY(savePayloadJson(other) == expected);
    other.commitUpdates();
    QCOMPARE(other.rowCount(), 41000);
}

// The same rows appended and posted one by one, and loaded in bulk: equal cell for cell, in the
// same order, every row found by its id (also after an appended row is cancelled or the last
// row deleted), and the same payload text.
void TestMemTable::rowByRowEqualsBulk()
{
    const MemTable bulk = makeSamplePayloadTable(3000);
    MemTable rows;
    // The position of f within the list is its index, so this also checks that the fields get the
    // same numbers in both tables.
    for (const FieldDef &f : bulk.fields())
        QCOMPARE(rows.addField(f), int(&f - bulk.fields().constData()));
    QVERIFY(rows.open());
    for (int r = 0; r < bulk.rowCount(); ++r) {
        rows.append();
        // Goes over the cells and leaves out the NULL ones, which are NULL in a new row anyway.
        for (int f = 0; f < bulk.fieldCount(); ++f)
            if (!bulk.isNull(r, f))
                QVERIFY(rows.setFieldValue(f, bulk.value(r, f)));
        QVERIFY(rows.post());
        QCOMPARE(rows.rowOfId(rows.rowId(r)), r);
        // True for rows 7, 507 and so on up to 2507, six times in all, so the look-up by id is
        // disturbed and checked at several sizes.
        if (r % 500 == 7) {  // an appended row given up, and a last row deleted and put back
            rows.append();
            rows.cancel();
            QCOMPARE(rows.rowCount(), r + 1);
            rows.last();
            const MemTable::RowId gone = rows.rowId(r);
            QVERIFY(rows.deleteCurrent());
            QCOMPARE(rows.rowOfId(gone), -1);
            // The row comes back as a new one with the same values, so the row count and the order
            // stay the same as in bulk.
            rows.append();
            for (int f = 0; f < bulk.fieldCount(); ++f)
                if (!bulk.isNull(r, f))
                    QVERIFY(rows.setFieldValue(f, bulk.value(r, f)));
            QVERIFY(rows.post());
        }
    }
    // The rows were posted as inserts; they become unchanged before the two payload texts are
    // compared.
    rows.commitUpdates();
    QCOMPARE(rows.rowCount(), 3000);
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Checks the ids again over the full table, after the deletes and cancels on the way.
        QCOMPARE(rows.rowOfId(rows.rowId(r)), r);
        for (int f = 0; f < rows.fieldCount(); ++f) {
            QCOMPARE(rows.isNull(r, f), bulk.isNull(r, f));
            if (rows.value(r, f) != bulk.value(r, f))
                QFAIL(qPrintable(QString("row %1 field %2: %3 / %4").arg(r).arg(f).arg(rows.text(r, f), bulk.text(r, f))));
        }
    }
    QCOMPARE(savePayloadJson(rows, {false, 0}), savePayloadJson(bulk, {false, 0}));
    QCOMPARE(bulk.rowOfId(bulk.rowId(2999)), 2999);
}

void TestMemTable::textArenaReclaimsSpace()
{
    MemTable t;
    t.addField("memo", FieldKind::Memo);
    t.open();
    t.append();
    t.post();
    t.commitUpdates();
    // The 200 writes add up to 20 million characters, far more than the 8 MiB allowed below. The
    // limit holds only if the space of replaced texts is used again.
    const QString big(100000, QChar('x'));
    for (int i = 0; i < 200; ++i)
        QVERIFY(t.setValue(0, 0, big + QString::number(i)));
    QCOMPARE(t.text(0, 0), big + "199");
    QVERIFY(t.storageBytes() < 8 * 1024 * 1024);
}

// A table destroyed before its model: the model lets go of it instead of reaching a dead table.
void TestMemTable::modelOutlivesItsTable()
{
    MemTableModel m;
    // Watches the model's signals and reports broken row counts or indexes as failures of this
    // test, also during the table's destruction.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    {
        MemTable t = makeTable(3);
        m.setTable(&t);
        QCOMPARE(m.rowCount(), 3);
    }
    // The table went out of scope above; the model now has no table and reports no rows or
    // columns.
    QVERIFY(m.table() == nullptr);
    QCOMPARE(m.rowCount(), 0);
    QCOMPARE(m.columnCount(), 0);
}

void TestMemTable::model()
{
    MemTable t = makeTable(3);
    MemTableModel m(&t);
    // Checks in the background that each change to the table is announced by matching model
    // signals.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.columnCount(), 7);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    t.append();
    QCOMPARE(m.rowCount(), 4);
    t.setFieldValue(Id, 4);
    // Typing into the edit buffer is announced at once, before the post, and the model shows the
    // buffered value.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(m.data(m.index(3, Id)).toString(), QString("4"));
    t.post();
    t.setCurrentRow(0);
    t.deleteCurrent();
    QCOMPARE(m.rowCount(), 3);
    // After the first row is deleted, the one with id 2 moves up to row 0.
    QCOMPARE(m.data(m.index(0, Id)).toString(), QString("2"));
    QVERIFY(m.setData(m.index(0, Name), "via model"));
    QCOMPARE(t.text(0, Name), QString("via model"));
    // A value the field can't take is refused through the model as well.
    QVERIFY(!m.setData(m.index(0, Id), "not a number"));

    MemTable worker = makeTable(6);
    // The model stays with t and has to show the new contents; the swap does not make it follow
    // worker.
    t.swap(worker);
    QCOMPARE(m.rowCount(), 6);
    t.cancelUpdates();
    t.emptyTable();
    QCOMPARE(m.rowCount(), 0);
    // emptyTable removes the rows and keeps the fields, whereas close() below drops the fields
    // too, which is why the column count changes only then.
    QCOMPARE(m.columnCount(), 7);
    t.close();
    QCOMPARE(m.columnCount(), 0);
    m.setTable(nullptr);
    QCOMPARE(m.rowCount(), 0);
}

void TestMemTable::modelRolesAndFlags()
{
    MemTable t;
    // A full field definition, needed because the short addField calls can't mark a field as
    // read-only.
    FieldDef ro;
    ro.name = "code";
    ro.kind = FieldKind::Text;
    ro.readOnly = true;
    t.addField(ro);
    t.addField("day", FieldKind::Date);
    t.addField("stamp", FieldKind::DateTime);
    t.addField("flag", FieldKind::Boolean);
    t.addField("amount", FieldKind::Currency);
    t.open();
    t.append();
    t.setFieldValue(0, "A1");
    t.setFieldValue(1, QDate(2024, 5, 6));
    t.setFieldValue(2, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    t.setFieldValue(3, true);
    t.post();
    // A second row with nothing set, used below for the look of NULL cells.
    t.append();
    t.post();  // all NULL
    MemTableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m.data(m.index(0, 1)).toString(), QString("2024-05-06"));
    QCOMPARE(m.data(m.index(0, 1), Qt::EditRole), QVariant(QDate(2024, 5, 6)));
    QCOMPARE(m.data(m.index(0, 2)).toString(), QString("2024-05-06 07:08:09"));
    QCOMPARE(m.data(m.index(0, 3), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A boolean cell appears as a check box, so its display text is invalid and not "True".
    QVERIFY(!m.data(m.index(0, 3)).isValid());
    QCOMPARE(m.data(m.index(1, 1)).toString(), QString());
    // A NULL shows as an empty text; this role lets a view tell it from a cell that really is
    // empty.
    QCOMPARE(m.data(m.index(1, 1), MemTableModel::NullRole).toBool(), true);
    QCOMPARE(m.data(m.index(1, 4), MemTableModel::NullRole).toBool(), true);
    QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));
    // The read-only mark has to hold for a direct setData call too, and not just for the flags a
    // view looks at.
    QVERIFY(!m.setData(m.index(0, 0), "B2"));
    QVERIFY(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(m.flags(m.index(0, 3)) & Qt::ItemIsUserCheckable);
    // Ticking arrives under the check state role and is written to the table as a boolean.
    QVERIFY(m.setData(m.index(0, 3), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(t.toBool(0, 3), false);
    QCOMPARE(m.headerData(4, Qt::Horizontal).toString(), QString("amount"));
    // Row headers count from 1, so section 1 shows 2.
    QCOMPARE(m.headerData(1, Qt::Vertical).toInt(), 2);
    QCOMPARE(m.data(m.index(0, 0), MemTableModel::RowIdRole).toLongLong(), t.rowId(0));
}

// Runs with a QCoreApplication and no display, which is enough because the table and its model use
// no widgets.
QTEST_GUILESS_MAIN(TestMemTable)
#include "tst_memtable.moc"
