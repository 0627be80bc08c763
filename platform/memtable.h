#pragma once
// In-memory table: typed columns, a cursor, an edit buffer and a cached-updates change log.
// Not thread-safe: one thread uses a table at a time. A worker loads into a table of its own,
// the GUI thread then takes it over with swap().

#include <QAnyStringView>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

enum class FieldKind : quint8 {
    Text,       // narrow variable text (AnsiString)
    FixedText,  // fixed-length text (FixedChar)
    WideText,   // WideString, GUID
    Memo,       // Memo, WideMemo, XML
    Date,
    Time,
    DateTime,
    TimeStamp,  // DateTimeStamp: kept apart from DateTime (the detail encoder writes it differently)
    Boolean,
    Int16,      // SByte, Int16, Byte, UInt16
    Int32,      // Int32, UInt32
    Int64,      // Int64, UInt64
    AutoInc,    // auto-increment integer
    Float,      // Single, Double, Extended
    Currency,   // Currency, BCD, FmtBCD: exact decimals
    Blob,       // Blob, HBlob, ByteString
};

bool isTextKind(FieldKind k);      // Text, FixedText, WideText, Memo
bool isIntegerKind(FieldKind k);   // Int16, Int32, Int64, AutoInc
bool isNumericKind(FieldKind k);   // integers, Float, Currency
bool isDateTimeKind(FieldKind k);  // Date, Time, DateTime, TimeStamp

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::WideText;
    QString typeName;        // the payload's DataType name, kept for writing back ("" = from kind)
    int size = 0;            // text length or blob size, 0 = unspecified
    int precision = 0;       // decimals: total digits
    int scale = 0;           // decimals: digits after the point
    bool readOnly = false;
    bool allowNull = true;
    bool fixedLen = false;
    bool inKey = false;
    bool autoInc = false;
    bool unsignedInt = false;  // Int64 of typeName "UInt64": its 64 bits are read unsigned (set by addField)
};

class MemTable {
public:
    enum class State { Inactive, Browse, Insert, Edit };
    enum class RowStatus { Unchanged, Inserted, Modified, Deleted };
    using RowId = qint64;  // stable for the life of a row, also after it was deleted

    // Notifications for a model bound to the table (all on the thread that owns the table).
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void tableAboutToReset() {}
        virtual void tableReset() {}
        virtual void rowsAboutToBeInserted(int /*first*/, int /*last*/) {}
        virtual void rowsInserted(int /*first*/, int /*last*/) {}
        virtual void rowsAboutToBeRemoved(int /*first*/, int /*last*/) {}
        virtual void rowsRemoved(int /*first*/, int /*last*/) {}
        virtual void cellsChanged(int /*row*/, int /*firstField*/, int /*lastField*/) {}
        // The table is being destroyed: drop every pointer to it.
        virtual void tableDestroyed() {}
    };

    // Runs inside post() with the edit buffer filled; may change buffer values with setFieldValue.
    // Return false (and set error) to refuse the post: the table stays in its edit state.
    using BeforePostHook = std::function<bool(MemTable &table, QString &error)>;

    struct Change {
        RowStatus status;
        RowId id;
    };

    MemTable();
    ~MemTable();
    MemTable(MemTable &&other) noexcept;
    MemTable &operator=(MemTable &&other) noexcept;
    MemTable(const MemTable &) = delete;
    MemTable &operator=(const MemTable &) = delete;

    MemTable clone() const;           // deep copy: fields, rows, change log, cursor (no listeners, no hook)
    void swap(MemTable &other);       // exchanges contents; listeners stay with their object and see a reset

    // Structure. Fields can be defined only while the table is closed.
    int addField(const FieldDef &def);  // index of the new field, -1 when open or the name exists
    int addField(const QString &name, FieldKind kind, int size = 0);
    void clearFields();
    int fieldCount() const;
    const FieldDef &field(int index) const;
    void setFieldReadOnly(int index, bool readOnly);  // also while the table is open
    const QVector<FieldDef> &fields() const;
    int fieldIndex(QStringView name) const;  // case-insensitive, -1 when missing
    bool hasField(QStringView name) const;

    // State. close() drops rows, fields and the change log; open() needs fields.
    bool open();
    void close();
    bool isOpen() const;
    State state() const;
    void emptyTable();  // removes every row and the change log, keeps the fields, stays open

    // Rows as shown: deleted rows are not counted.
    int rowCount() const;
    RowId rowId(int row) const;
    int rowOfId(RowId id) const;  // -1 when the row is not shown (deleted or unknown)
    RowStatus rowStatus(int row) const;

    // Cells of shown rows. NULL is distinct from "". value() gives an invalid QVariant for NULL;
    // otherwise QString (texts), qlonglong (integer kinds), double, bool, QDate, QTime, QDateTime
    // (local, for DateTime and TimeStamp) or QByteArray (Blob).
    bool isNull(int row, int field) const;
    QVariant value(int row, int field) const;
    QVariant value(int row, QStringView fieldName) const;
    QString text(int row, int field) const;  // "" for NULL; dates "yyyy-MM-dd", date-times "yyyy-MM-dd HH:mm:ss"
    qint64 toInt(int row, int field, qint64 fallback = 0) const;
    int toInt32(int row, int field, int fallback = 0) const;  // fallback also outside 32 bits (ids)
    double toDouble(int row, int field, double fallback = 0) const;
    bool toBool(int row, int field) const;
    QDate toDate(int row, int field) const;
    QDateTime toDateTime(int row, int field) const;
    QByteArray toBytes(int row, int field) const;
    // Writes a cell outside the edit buffer; the change log records the row as modified
    // (or keeps it inserted). An invalid QVariant writes NULL. False when the value does not fit the kind.
    bool setValue(int row, int field, const QVariant &value);

    // Cursor over the shown rows (0-based current row, -1 when there is none).
    int currentRow() const;
    int recNo() const;  // 1-based, 0 when there is no row
    void setCurrentRow(int row);
    void first();
    void last();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;
    bool locate(int field, const QVariant &value, bool caseInsensitive = false);  // moves the cursor
    bool locate(QStringView fieldName, const QVariant &value, bool caseInsensitive = false);

    // Edit buffer on the current row (or a new one).
    void append();  // new row after the last one
    void insert();  // new row before the current one
    bool edit();    // false when there is no current row
    bool setFieldValue(int field, const QVariant &value);  // in Insert/Edit; in Browse it starts edit()
    bool setFieldValue(QStringView fieldName, const QVariant &value);
    QVariant fieldValue(int field) const;  // the buffer while editing, else the current row
    QVariant fieldValue(QStringView fieldName) const;
    bool post(QString *error = nullptr);
    void cancel();
    bool deleteCurrent();  // removes the current row; the change log keeps it as deleted
    void setBeforePost(BeforePostHook hook);

    // Cached-updates change log, in the order of the changes: insert then edit = one insert,
    // insert then delete = nothing, modify then delete = delete.
    bool hasPendingChanges() const;
    QVector<Change> pendingChanges() const;
    RowStatus statusById(RowId id) const;
    bool isNullById(RowId id, int field) const;   // also for deleted rows (the values they had)
    QVariant valueById(RowId id, int field) const;
    QVariant originalValue(RowId id, int field) const;  // value before the first change (modified, deleted)
    void commitUpdates();  // the changes are accepted: the log is emptied, deleted rows are dropped
    void cancelUpdates();  // every pending change is undone

    void addListener(Listener *listener);
    void removeListener(Listener *listener);

    // Bytes held by the columns (cells, text bytes, null flags), for the storage measurement.
    qint64 storageBytes() const;

    // Bulk filling for loaders, without notifications and without checks of the values.
    // beginLoad() opens a closed table that has fields (false otherwise); loadRow() adds a row at
    // the end with the given status (a deleted row is kept but not shown); loadOriginal() gives a
    // modified or deleted row a second set of cells for its original values and returns their slot,
    // which the load setters take like a row id. New cells are NULL. loadLogChange() puts a changed
    // row next in the change log; endLoad() adds the changed rows not yet logged in row order, moves
    // to the first row and tells the listeners that the table was reset.
    bool beginLoad(int expectedRows = 0);
    // Room for about rows rows in all, for a loader that learns the count on the way (text columns
    // by what the rows so far hold).
    void loadReserve(int rows);
    RowId loadRow(RowStatus status = RowStatus::Unchanged);
    RowId loadOriginal(RowId row);
    void loadInt(RowId slot, int field, qint64 v);            // integer kinds
    void loadDouble(RowId slot, int field, double v);         // Float, Currency
    void loadBool(RowId slot, int field, bool v);
    void loadDate(RowId slot, int field, qint64 julianDay);
    void loadTime(RowId slot, int field, int msecsOfDay);
    void loadDateTime(RowId slot, int field, qint64 julianDay, int msecsOfDay);  // DateTime, TimeStamp
    void loadBytes(RowId slot, int field, const char *data, qsizetype size);     // text as UTF-8, blob
    char *loadBytesBuffer(RowId slot, int field, qsizetype size);  // room for size bytes, filled by the caller
    // Integer, date, time, number and boolean cells of one slot at once, as the setters above
    // take them (a date-time as msecs since julian day 0); a Float or Currency value travels as
    // the bits of its double.
    struct LoadCell {
        int field;
        qint64 bits;
    };
    void loadCells(RowId slot, const LoadCell *cells, qsizetype count);
    void loadOriginalAsValues(RowId row);  // the row's original cells become its values
    void loadLogChange(RowId row);
    void endLoad();

    // Row order including deleted rows (as a writer keeps it), and the raw cells of any row id or slot.
    QVector<RowId> allRowIds() const;
    RowId originalSlot(RowId id) const;  // -1 when the row has no separate original cells
    bool slotIsNull(RowId slot, int field) const;
    qint64 slotInt(RowId slot, int field) const;         // integers; julian day for Date; msecs for Time;
                                                         // julian day * 86400000 + msecs for date-times
    double slotDouble(RowId slot, int field) const;
    bool slotBool(RowId slot, int field) const;
    QByteArrayView slotBytes(RowId slot, int field) const;  // UTF-8 text or blob bytes

    // The stored cells of a number field (Float, Currency, signed integers) for a pass over many
    // rows, as toDouble and isNull read them; the edit row's value is in the edit buffer (read it
    // with toDouble). Valid until the table changes.
    struct NumberView {
        const int *shown = nullptr;  // the slot of each row
        const double *f64 = nullptr;
        const qint64 *i64 = nullptr;
        const quint64 *nulls = nullptr;  // a bit per slot: NULL
        int rows = 0;
        int editRow = -1;
        bool isNullSlot(size_t s) const { return (nulls[s >> 6] >> (s & 63)) & 1; }
        bool isNull(int row) const { return isNullSlot(size_t(shown[row])); }
        double number(int row) const
        {
            const auto s = size_t(shown[row]);
            return f64 ? f64[s] : double(i64[s]);
        }
        // Calls pass(read) once, read(slot) giving the slot's number: a loop in pass asks the
        // column's store once, not per row.
        template <class Pass>
        void withNumbers(Pass pass) const
        {
            if (f64)
                pass([p = f64](size_t s) { return p[s]; });
            else
                pass([p = i64](size_t s) { return double(p[s]); });
        }
    };
    bool numberView(int field, NumberView *view) const;  // false for a field of another kind

    struct Impl;
    Impl *impl() { return d.get(); }
    const Impl *impl() const { return d.get(); }

private:
    std::unique_ptr<Impl> d;
};

// One row's cells by field name, for readers that take what is there: a field the table lacks
// reads as "", 0 or false.
class RowCells {
public:
    RowCells(const MemTable &table, int row) : m_table(table), m_row(row) {}
    // The current row (the first when none is current); no row at all when the table is closed or empty.
    static RowCells Current(const MemTable &table);
    QString text(QAnyStringView field) const;
    qint64 toInt(QAnyStringView field) const;
    int toInt32(QAnyStringView field) const;
    double toDouble(QAnyStringView field) const;
    bool toBool(QAnyStringView field) const;

private:
    const MemTable &m_table;
    int m_row;
    int index(QAnyStringView field) const { return m_row < 0 ? -1 : m_table.fieldIndex(field.toString()); }
};
