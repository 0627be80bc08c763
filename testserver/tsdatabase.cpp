/*
 * Runs SQL text against a set of SQLite files, one for the system and one per account set, and
 * hands the results back as typed tables. A call goes through handle(), which opens one connection
 * per thread and file on first use, then through prepareOne(), which turns SQL Server forms into
 * SQLite ones and binds the values. select() and exec() step the statement under a StatementClock,
 * whose thread-local limits the connection's progress handler checks. prepare() must come first,
 * since it creates missing files and loads the account list that handle() checks against.
 * Transactions nest through a depth kept per connection, so they belong to the thread that began
 * them.
 */
#include "tsdatabase.h"

#include "tsdemoprint.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

#include <sqlite3.h>

#include <chrono>
#include <cmath>

namespace {

// Gives each TsDatabases object its own number, so that connection names of two objects in one
// process cannot collide.
QAtomicInt g_serial;

// Connections of the current thread: name -> handle, and the depth of its open transaction.
struct ThreadConnections {
    // Borrowed pointers: Qt's connection registry owns the SQLite handles, and removeDatabase()
    // closes them.
    QHash<QString, sqlite3 *> handles;
    // Absent or 0 means no transaction, 1 an open BEGIN, and n above 1 a BEGIN with n-1 savepoints
    // inside it.
    QHash<QString, int> depths;
    ~ThreadConnections()
    {
        // The names are copied because the map is emptied before Qt closes the connections.
        const auto names = handles.keys();
        handles.clear();
        depths.clear();
        for (const QString &n : names)
            QSqlDatabase::removeDatabase(n);
    }
};
// Qt allows a connection to be used only in the thread that created it, so the cache is per thread
// and needs no lock.
thread_local ThreadConnections t_connections;

// The time limit of the statement the current thread runs (none when the deadline is unset).
using StatementClockType = std::chrono::steady_clock;
// A default time_point stands for no deadline. StatementClock sets it and the progress handler
// reads it on the same thread.
thread_local StatementClockType::time_point t_deadline{};
// Records why the progress handler stopped a statement. SQLite reports a plain interrupt for any
// such stop, so statementError() needs this to choose its text.
thread_local bool t_timedOut = false;
// The memory the statement may take beyond what SQLite held when it started (0: no bound).
thread_local qint64 t_memoryBase = 0;
// Checked in two places: the progress handler compares it with SQLite's own memory, and select()
// with the size of the rows it has gathered.
thread_local qint64 t_memoryCap = 0;
thread_local bool t_overMemory = false;

// Puts the limits of one statement in force for its scope. The outer limits are saved and put
// back, so a statement run while another is being timed does not cancel the outer one's deadline.
class StatementClock {
public:
    StatementClock(sqlite3 *db, int limitMs, qint64 memoryCap) : m_saved(t_deadline), m_savedCap(t_memoryCap), m_savedBase(t_memoryBase)
    {
        // Both flags start clean here and are left alone by the destructor, so a stop reason
        // belongs to the latest statement of the thread.
        t_timedOut = false;
        t_overMemory = false;
        t_deadline = limitMs > 0 ? StatementClockType::now() + std::chrono::milliseconds(limitMs) : StatementClockType::time_point{};
        t_memoryCap = memoryCap;
        // The starting level is subtracted later, so page caches and other memory SQLite already
        // holds are not charged to this statement.
        t_memoryBase = sqlite3_memory_used();
        // One value (a text or blob made by the statement) never passes the bound either.
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, memoryCap > 0 ? int(qMin<qint64>(memoryCap, 1000000000)) : 1000000000);
    }
    ~StatementClock()
    {
        // The length limit set on the connection is not restored; the next clock on that
        // connection sets it anew.
        t_deadline = m_saved;
        t_memoryCap = m_savedCap;
        t_memoryBase = m_savedBase;
    }
    // A copy would restore the saved limits a second time, at the wrong moment.
    StatementClock(const StatementClock &) = delete;
    StatementClock &operator=(const StatementClock &) = delete;

private:
    StatementClockType::time_point m_saved;
    qint64 m_savedCap;
    qint64 m_savedBase;
};

// Roughly what a cell takes in the result table.
qint64 cellBytes(const QVariant &v)
{
    // Qt texts take two bytes per UTF-16 unit, so a text of 10 characters counts as 32 + 20 = 52,
    // while a number or NULL counts as 16.
    switch (v.typeId()) {
    case QMetaType::QString: return 32 + 2 * v.toString().size();
    case QMetaType::QByteArray: return 32 + v.toByteArray().size();
    default: return 16;
    }
}

// The text must be fetched before its byte count, because fetching may convert the value to UTF-8
// and change the length. SQL NULL gives a null QString.
QString textArg(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is gone when the
    // function returns.
    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// Tries the longest form first and falls back to shorter ones. "2024-03-05T08:30:15.123" is cut to
// 19 characters and keeps its seconds, "2024-03-05 08:30" gets second 0, and a bare date becomes
// midnight. A bad time after a good date also ends as midnight; without a good date the result is
// invalid.
QDateTime parseDateTime(const QString &s)
{
    const QString t = s.trimmed();
    if (t.size() >= 19) {
        QDateTime dt = QDateTime::fromString(t.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')),
                                             QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (dt.isValid())
            return dt;
    }
    if (t.size() >= 16) {
        QDateTime dt = QDateTime::fromString(t.left(16).replace(QLatin1Char('T'), QLatin1Char(' ')),
                                             QStringLiteral("yyyy-MM-dd HH:mm"));
        if (dt.isValid())
            return dt;
    }
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

// Asks the TsDatabases object for the time instead of the system, so a clock set with setNow()
// also governs SQL.
void fnGetdate(sqlite3_context *ctx, int, sqlite3_value **)
{
    auto *dbs = static_cast<TsDatabases *>(sqlite3_user_data(ctx));
    resultText(ctx, dbs->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// datediff(unit, a, b): boundaries crossed from a to b, as SQL Server counts them.
void fnDatediff(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // A NULL date gives NULL, as does a text that parseDateTime() cannot read further down;
    // neither is an error.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString unit = textArg(argv[0]).toLower();
    const QDateTime a = parseDateTime(textArg(argv[1]));
    const QDateTime b = parseDateTime(textArg(argv[2]));
    if (!a.isValid() || !b.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QDate da = a.date(), db = b.date();
    // The Sunday on or before d. Qt numbers Sunday as 7, which the modulo turns into 0. Weeks are
    // then counted by Sundays passed: Saturday 2024-03-09 maps to March 3 and Sunday 2024-03-10 to
    // itself, so one day apart gives 1 week.
    auto sunday = [](const QDate &d) { return d.toJulianDay() - (d.dayOfWeek() % 7); };
    // Rounds down also for times before 1970, where integer division would round towards zero.
    // From second -1 to second 1 one hour boundary is crossed: floor gives 0 - (-1) = 1, plain
    // division 0 - 0 = 0.
    auto floorDiv = [](qint64 x, qint64 y) { return qint64(std::floor(double(x) / double(y))); };
    const qint64 sa = a.toSecsSinceEpoch(), sb = b.toSecsSinceEpoch();
    qint64 r = 0;
    if (unit == u"day" || unit == u"dd" || unit == u"d" || unit == u"dy" || unit == u"y")
        r = da.daysTo(db);
    else if (unit == u"week" || unit == u"wk" || unit == u"ww")
        r = (sunday(db) - sunday(da)) / 7;
    else if (unit == u"month" || unit == u"mm" || unit == u"m")
        r = (db.year() - da.year()) * 12 + db.month() - da.month();
    else if (unit == u"year" || unit == u"yy" || unit == u"yyyy")
        r = db.year() - da.year();
    else if (unit == u"hour" || unit == u"hh")
        r = floorDiv(sb, 3600) - floorDiv(sa, 3600);
    else if (unit == u"minute" || unit == u"mi" || unit == u"n")
        r = floorDiv(sb, 60) - floorDiv(sa, 60);
    else if (unit == u"second" || unit == u"ss" || unit == u"s")
        r = sb - sa;
    else {
        // An unknown unit fails the whole statement rather than yielding a number that looks
        // right.
        sqlite3_result_error(ctx, "datediff: unknown date part", -1);
        return;
    }
    sqlite3_result_int64(ctx, r);
}

// wh_convert(N, x, style): convert(nvarchar(N), x, style) for the date styles 23 and 120.
void fnConvert(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The length cuts the finished text, so wh_convert(10, '2024-03-05 08:30:00', 120) gives
    // "2024-03-05". A length of 0 or less leaves it whole.
    const int n = sqlite3_value_int(argv[0]);
    const int style = sqlite3_value_int(argv[2]);
    QString text = textArg(argv[1]);
    // A value that is no date, or another style, passes through as text and is merely cut to
    // length.
    if (style == 23 || style == 120) {
        const QDateTime dt = parseDateTime(text);
        if (dt.isValid())
            text = dt.toString(style == 23 ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    resultText(ctx, n > 0 ? text.left(n) : text);
}

void fnLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QString s = textArg(argv[0]);
    // Trailing spaces do not count, as with SQL Server's LEN: 'ab  ' gives 2. Leading spaces do.
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    sqlite3_result_int(ctx, int(s.size()));
}

// SQLite keeps functions per connection, so each newly opened one must pass through here before it
// runs SQL that uses them. getdate is left without the deterministic flag because its value
// changes between calls.
void registerFunctions(sqlite3 *db, TsDatabases *dbs)
{
    const int flags = SQLITE_UTF8;
    sqlite3_create_function(db, "getdate", 0, flags, dbs, fnGetdate, nullptr, nullptr);
    sqlite3_create_function(db, "datediff", 3, flags | SQLITE_DETERMINISTIC, dbs, fnDatediff, nullptr, nullptr);
    sqlite3_create_function(db, "wh_convert", 3, flags | SQLITE_DETERMINISTIC, dbs, fnConvert, nullptr, nullptr);
    sqlite3_create_function(db, "len", 1, flags | SQLITE_DETERMINISTIC, dbs, fnLen, nullptr, nullptr);
}

QString sqliteError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Matches by substring, so DECIMAL(18,2) is found by DEC. The order matters: BIGINT must be tested
// before INT, and DATETIME before DATE and TIME, since the longer names contain the shorter ones.
FieldKind kindOfDeclType(const char *decl)
{
    const QByteArray t = QByteArray(decl ? decl : "").toUpper();
    if (t.isEmpty())
        return FieldKind::Blob;  // marker: infer from the values
    if (t.contains("BOOL") || t == "BIT")
        return FieldKind::Boolean;
    if (t.contains("BIGINT"))
        return FieldKind::Int64;
    if (t.contains("INT"))
        return FieldKind::Int32;
    if (t.contains("DATETIME") || t.contains("TIMESTAMP"))
        return FieldKind::DateTime;
    if (t.contains("DATE"))
        return FieldKind::Date;
    if (t.contains("TIME"))
        return FieldKind::Time;
    if (t.contains("DEC") || t.contains("NUMERIC") || t.contains("MONEY"))
        return FieldKind::Currency;
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB"))
        return FieldKind::Float;
    if (t.contains("BLOB") || t.contains("BINARY") || t.contains("IMAGE"))
        return FieldKind::Blob;
    if (t.contains("MEMO"))
        return FieldKind::Memo;
    return FieldKind::WideText;
}

// Goes by the storage class of this one value, not by the column's declared type, since SQLite
// lets them differ. Integers come out as qint64, which the LongLong checks in fitsKind() and the
// type inference in select() rely on.
QVariant cellValue(sqlite3_stmt *st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(st, c)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, c));
    case SQLITE_TEXT:
        // The text call has to run before the byte count; C++ evaluates arguments in no fixed
        // order, but fromUtf8 receives the length of the UTF-8 form either way once the value is
        // stored as UTF-8.
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                          sqlite3_column_bytes(st, c)));
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(st, c);
        return QVariant(QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(st, c)));
    }
    default: return QVariant();
    }
}

// Runs after select() has checked the column with fitsKind(), so the conversions here meet values
// that suit the kind. NULL stays NULL, and a blank text in a date or time column becomes NULL too.
QVariant convertCell(const QVariant &v, FieldKind k)
{
    if (!v.isValid())
        return v;
    switch (k) {
    case FieldKind::Boolean:
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            // Besides a blank text, just "0" and "false" count as false, so "-1" is true.
            return QVariant(!(s.isEmpty() || s == u"0" || s == u"false"));
        }
        return QVariant(v.toLongLong() != 0);
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::AutoInc:
        // toLongLong() is kept for integers because a detour through double would lose digits
        // above 2^53.
        return QVariant(v.typeId() == QMetaType::Double ? qint64(std::llround(v.toDouble())) : v.toLongLong());
    case FieldKind::Float:
    case FieldKind::Currency:
        return QVariant(v.toDouble());
    case FieldKind::Date: {
        const QDateTime dt = parseDateTime(v.toString());
        return dt.isValid() ? QVariant(dt.date()) : QVariant();
    }
    case FieldKind::DateTime:
    case FieldKind::TimeStamp: {
        const QDateTime dt = parseDateTime(v.toString());
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case FieldKind::Time: {
        const QTime t = QTime::fromString(v.toString().left(8), QStringLiteral("HH:mm:ss"));
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldKind::Blob:
        return QVariant(v.toByteArray());
    default:
        return QVariant(v.toString());
    }
}

// Whether a stored value goes out in a column of kind k as what it is (NULL and empty texts do).
bool fitsKind(const QVariant &v, FieldKind k)
{
    if (!v.isValid() || v.isNull())
        return true;
    const bool text = v.typeId() == QMetaType::QString;
    if (text && v.toString().trimmed().isEmpty())
        return true;
    bool ok = false;
    switch (k) {
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::AutoInc:
        // 3.0 fits an integer column, 3.5 does not and so turns the whole column into text.
        if (v.typeId() == QMetaType::Double)
            return std::isfinite(v.toDouble()) && v.toDouble() == std::round(v.toDouble());
        if (text)
            v.toString().trimmed().toLongLong(&ok);
        return text ? ok : v.typeId() == QMetaType::LongLong;
    case FieldKind::Boolean: {
        if (!text)
            return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
        const QString t = v.toString().trimmed().toLower();
        // Another word, such as "yes", does not fit, although convertCell() would read it as true.
        return t == u"0" || t == u"1" || t == u"-1" || t == u"true" || t == u"false";
    }
    case FieldKind::Float:
    case FieldKind::Currency: {
        if (v.typeId() == QMetaType::LongLong)
            return true;
        const double d = text ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        return ok && std::isfinite(d);
    }
    case FieldKind::Date:
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
        // Dates are expected as text; a bare number in a date column does not fit and goes out as
        // that number's text.
        return text && parseDateTime(v.toString()).isValid();
    case FieldKind::Time:
        return text && QTime::fromString(v.toString().left(8), QStringLiteral("HH:mm:ss")).isValid();
    default:
        return true;
    }
}

// The text of a stored value, as it is held.
QVariant heldText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return v;
    // The shortest digits that read back to the same double, so 0.1 shows as "0.1" without a
    // rounding tail.
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// Applies fn to the parts of sql outside quoted texts and quoted names.
QString mapUnquoted(const QString &sql, const std::function<QString(const QString &)> &fn)
{
    // Copies quoted stretches unchanged and passes the stretches between them to fn one by one. A
    // pattern in fn therefore cannot match across a quoted text.
    QString out;
    qsizetype i = 0, start = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            // What has gathered before the opening quote is handed over now, since the quoted part
            // follows it in the output.
            out += fn(sql.mid(start, i - start));
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= sql.size())
                    break;
                if (sql[j] == close) {
                    // A doubled quote is an escaped one, so 'it''s' is skipped as a single text.
                    // Square brackets get no such treatment: the first ] closes the name.
                    if (close != u']' && j + 1 < sql.size() && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Steps past the closing quote. With an unclosed quote j is already at the end, and
            // the minimum keeps it in range, so the rest is copied as quoted.
            j = qMin(j + 1, sql.size());
            out += sql.mid(i, j - i);
            i = start = j;
        } else {
            ++i;
        }
    }
    out += fn(sql.mid(start));
    return out;
}

}  // namespace

// fetchAndAddRelaxed returns the old value, so the first object gets serial 1.
TsDatabases::TsDatabases(const QString &dir, const QString &dataDir)
    : m_dir(dir), m_dataDir(dataDir), m_serial(g_serial.fetchAndAddRelaxed(1) + 1)
{
}

// Closes the connections of the destroying thread alone. Other threads have to call
// releaseThread() themselves before this, because their connections carry a pointer to this
// object.
TsDatabases::~TsDatabases()
{
    releaseThread();
}

QString TsDatabases::fileOf(int accountId) const
{
    return accountId == 0 ? m_dir + QStringLiteral("/system.db")
                          : m_dir + QStringLiteral("/account_%1.db").arg(accountId);
}

// The system file, account 0, is known from the start; the others are known once prepare() has
// read them.
bool TsDatabases::hasAccount(int accountId) const
{
    return accountId == 0 || m_accounts.contains(accountId);
}

// Includes the thread, because a connection cannot be shared between threads, and the object's
// serial, because Qt's connection names are global to the process.
QString TsDatabases::connectionName(int accountId) const
{
    return QStringLiteral("testserver%1_%2_%3")
        .arg(m_serial)
        .arg(accountId)
        .arg(quintptr(QThread::currentThreadId()));
}

// Returns the thread's cached connection or opens and sets up a new one. The pointer is borrowed
// and stays valid until releaseThread() or the end of the thread. On failure it returns null and
// fills error when given.
sqlite3 *TsDatabases::handle(int accountId, QString *error)
{
    if (!hasAccount(accountId)) {
        if (error)
            *error = QStringLiteral("no account set %1").arg(accountId);
        return nullptr;
    }
    const QString name = connectionName(accountId);
    if (sqlite3 *h = t_connections.handles.value(name))
        return h;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(fileOf(accountId));
    // A connection that meets another one's lock waits up to 10 seconds for it before the
    // statement fails as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        // The local object must let go of the connection first, as Qt expects no user left when
        // removeDatabase() runs.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return nullptr;
    }
    const QVariant v = db.driver()->handle();
    // The driver hands its pointer out inside a variant. The type name is checked first, because
    // reading some other type this way would give a meaningless pointer.
    sqlite3 *h = (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0) ? *static_cast<sqlite3 *const *>(v.data())
                                                                          : nullptr;
    if (!h) {
        if (error)
            *error = QStringLiteral("no SQLite handle");
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return nullptr;
    }
    registerFunctions(h, this);
    // SQLite calls this about every 1000 steps of its virtual machine, on the thread that runs the
    // statement, which is why thread-local limits work. A nonzero return aborts the statement.
    sqlite3_progress_handler(
        h, 1000,
        [](void *dbs) {
            // Sets no flag, so statementError() reports this stop with SQLite's own message.
            if (static_cast<TsDatabases *>(dbs)->interrupted())
                return 1;
            if (t_deadline != StatementClockType::time_point{} && StatementClockType::now() > t_deadline) {
                t_timedOut = true;
                return 1;
            }
            if (t_memoryCap > 0 && sqlite3_memory_used() - t_memoryBase > t_memoryCap) {
                t_overMemory = true;
                return 1;
            }
            return 0;
        },
        this);
    // SQLite does not wait for the disk to confirm writes, which is faster but leaves the file
    // exposed to a power cut.
    sqlite3_exec(h, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    // Cached last, so a connection whose setup failed is not found by a later call. The connection
    // stays open after the local db object goes, because Qt's registry holds it.
    t_connections.handles.insert(name, h);
    return h;
}

void TsDatabases::releaseThread()
{
    // The closing underscore matters: without it, object 1 would also match the connections of
    // object 12.
    const QString prefix = QStringLiteral("testserver%1_").arg(m_serial);
    for (auto it = t_connections.handles.begin(); it != t_connections.handles.end();) {
        if (it.key().startsWith(prefix)) {
            // The key is copied because erase() destroys it while the name is still needed for
            // removeDatabase().
            const QString name = it.key();
            // An unfinished transaction is undone before its connection closes, so its locks go
            // and none of its changes stay.
            if (t_connections.depths.value(name) > 0)
                sqlite3_exec(it.value(), "ROLLBACK", nullptr, nullptr, nullptr);
            t_connections.depths.remove(name);
            it = t_connections.handles.erase(it);
            QSqlDatabase::removeDatabase(name);
        } else {
            ++it;
        }
    }
}

// Builds the database under a temporary name from the SQL scripts and renames it when complete. A
// failure thus cannot leave a half-filled file that prepare() would later take for a finished one.
bool TsDatabases::createFile(int accountId, QString *error)
{
    QStringList folders;
    if (accountId == 0) {
        folders << QStringLiteral("system");
    } else {
        // Shared scripts run first, then those of this account set, then the closing ones, which
        // can count on both. A folder that does not exist adds nothing.
        folders << QStringLiteral("account") << QStringLiteral("account-%1").arg(accountId) << QStringLiteral("account-end");
    }
    QString script;
    // The lookahead skips columns that name their own collation, so these keep it: "code TEXT"
    // changes, "code TEXT COLLATE BINARY" does not.
    static const QRegularExpression textType(QStringLiteral("\\bTEXT\\b(?!\\s+COLLATE)"));
    for (const QString &f : folders) {
        const QDir d(m_dataDir + QLatin1Char('/') + f);
        // The scripts run in the order of their file names, so a table's script must sort before
        // those that use it.
        for (const QString &name : d.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
            QFile file(d.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                if (error)
                    *error = QStringLiteral("cannot read %1").arg(file.fileName());
                return false;
            }
            QString text = QString::fromUtf8(file.readAll());
            // Texts compare as SQL Server's default collation does: case-insensitive.
            text.replace(textType, QStringLiteral("TEXT COLLATE NOCASE"));
            script += text + QLatin1Char('\n');
        }
    }
    const QString path = fileOf(accountId);
    const QString tmp = path + QStringLiteral(".new");
    // A leftover from a broken-off run would make the scripts meet tables that already exist.
    QFile::remove(tmp);
    sqlite3 *db = nullptr;
    if (sqlite3_open(tmp.toUtf8().constData(), &db) != SQLITE_OK) {
        if (error)
            *error = sqliteError(db);
        // SQLite allocates a handle even when opening fails, and it has to be closed all the same.
        sqlite3_close(db);
        return false;
    }
    registerFunctions(db, this);
    RegisterScriptFileFunctions(db);  // the data scripts only, never a request's SQL
    char *msg = nullptr;
    // One transaction spans all the scripts, so they must not contain BEGIN or COMMIT of their
    // own. The rollback journal can be off because a failed file is deleted, not repaired.
    const QByteArray all = "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; BEGIN;\n" + script.toUtf8() + "\nCOMMIT;";
    const int rc = sqlite3_exec(db, all.constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(folders.join(QLatin1Char('+')), QString::fromUtf8(msg ? msg : ""));
        sqlite3_free(msg);
        sqlite3_close(db);
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-wal"));
        QFile::remove(tmp + QStringLiteral("-shm"));
        return false;
    }
    // WAL lets the connection threads read while one writes.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // Closing the last connection moves the log's content into the main file, so renaming that one
    // file carries everything. WAL mode itself is recorded in the file and holds for later
    // connections.
    sqlite3_close(db);
    QFile::remove(tmp + QStringLiteral("-wal"));
    QFile::remove(tmp + QStringLiteral("-shm"));
    // QFile::rename does not overwrite, so an existing database at this path makes the call fail;
    // prepare() checks for one beforehand.
    if (!QFile::rename(tmp, path)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(path);
        return false;
    }
    return true;
}

// The system file comes first because its xt_sysinfo table names the account sets whose files are
// made next. Existing files are kept as they are, so data outlasts a restart. On failure, files
// already created remain.
bool TsDatabases::prepare(QString *error)
{
    if (!QDir().mkpath(m_dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(m_dir);
        return false;
    }
    if (!QFileInfo::exists(fileOf(0)) && !createFile(0, error))
        return false;
    TsTable t;
    if (!select(0, QStringLiteral("SELECT sysinfoid FROM xt_sysinfo ORDER BY sysinfoid"), t, error))
        return false;
    m_accounts.clear();
    for (const auto &row : t.rows)
        m_accounts << row.value(0).toInt();
    for (int id : m_accounts)
        if (!QFileInfo::exists(fileOf(id)) && !createFile(id, error))
            return false;
    return true;
}

// Splits a leading row limit off a field list: "top 20 code,name" returns 20 and leaves
// "code,name". Without one it returns -1 and leaves fields untouched.
int TsDatabases::takeTop(QString &fields)
{
    static const QRegularExpression re(QStringLiteral("^\\s*top\\s+(\\d+)\\s+"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(fields);
    if (!m.hasMatch())
        return -1;
    const int n = m.captured(1).toInt();
    fields = fields.mid(m.capturedEnd());
    return n;
}

namespace {

// "k=1 or k=2 or ..." as a whole condition ("WHERE", "(" or the start before it; ")", ORDER, GROUP,
// LIMIT or the end after it), with many terms, as "k IN (1,2,...)": SQL Server takes a long chain,
// SQLite's expression depth stops at 1000 (the settle condition of 1,000 ticked documents).
QString collapseOrChains(const QString &text)
{
    // Matches one term plus at least 99 more, so 100 in total; shorter chains stay as they are.
    // The \3 demands the same column throughout. The ending is checked because in "k=1 or k=2 and
    // x=3" the AND binds to the last term, and folding the chain would change the result.
    static const QRegularExpression chainRe(
        QStringLiteral("(^|\\bwhere\\s+|\\()(\\s*)([A-Za-z_][A-Za-z0-9_.]*)\\s*=\\s*\\d+(?:\\s+or\\s+\\3\\s*=\\s*\\d+){99,}"
                       "(?=\\s*(?:$|\\)|\\border\\b|\\bgroup\\b|\\blimit\\b))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression numberRe(QStringLiteral("=\\s*(\\d+)"));
    QString out;
    qsizetype from = 0;
    for (auto it = chainRe.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QStringList ids;
        // The text before the column name is cut off, so the numbers are collected from the chain
        // alone.
        const QString chain = m.captured(0).mid(m.capturedLength(1) + m.capturedLength(2));
        for (auto n = numberRe.globalMatch(chain); n.hasNext();)
            ids << n.next().captured(1);
        // Puts the lead-in and the column name back in front of the list: "where k=1 or k=2 ..."
        // becomes "where k IN (1,2,...)".
        out += text.mid(from, m.capturedStart() - from) + m.captured(1) + m.captured(2) + m.captured(3)
               + QStringLiteral(" IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
        from = m.capturedEnd();
    }
    return from == 0 ? text : out + text.mid(from);
}

}  // namespace

// Works on the text outside quotes, so a literal containing "isnull(" is left alone. Statements of
// select() and exec() pass through here by way of prepareOne(); execScript() does not use it.
QString TsDatabases::rewriteSql(const QString &sql)
{
    static const QRegularExpression convertRe(
        QStringLiteral("\\bconvert\\s*\\(\\s*n?(?:var)?char\\s*\\(\\s*(\\d+)\\s*\\)\\s*,"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression datediffRe(QStringLiteral("\\bdatediff\\s*\\(\\s*([A-Za-z]+)\\s*,"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression isnullRe(QStringLiteral("\\bisnull\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    return mapUnquoted(sql, [](const QString &part) {
        QString p = part;
        // convert(nvarchar(10),x,120) becomes wh_convert(10,x,120). The type has to go because
        // SQLite would read nvarchar(10) as a function call.
        p.replace(convertRe, QStringLiteral("wh_convert(\\1,"));
        // SQLite would take the bare word day for a column name, so it is turned into a text:
        // datediff(day,a,b) becomes datediff('day',a,b).
        p.replace(datediffRe, QStringLiteral("datediff('\\1',"));
        p.replace(isnullRe, QStringLiteral("ifnull("));  // ISNULL is an operator in SQLite
        p = collapseOrChains(p);
        return p;
    });
}

namespace {

// Prepares exactly one statement; a second statement in the text is refused.
sqlite3_stmt *prepareOne(sqlite3 *db, const QString &sql, QString *error, const QVariantList &binds)
{
    if (sql.contains(QChar(0))) {  // SQLite would end the statement there
        if (error)
            *error = QStringLiteral("语句含有 NUL 字符，不能执行！");
        return nullptr;
    }
    const QByteArray u = TsDatabases::rewriteSql(sql).toUtf8();
    sqlite3_stmt *st = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, u.constData(), int(u.size()), &st, &tail) != SQLITE_OK) {
        if (error)
            *error = sqliteError(db);
        return nullptr;
    }
    // SQLite compiles the first statement and points tail at the rest. Blanks or one more
    // semicolon may follow; "SELECT 1; SELECT 2" is refused before anything runs.
    if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";") {
        sqlite3_finalize(st);
        if (error)
            *error = QStringLiteral("only one statement is allowed");
        return nullptr;
    }
    // A blank text or a mere comment compiles without an error but gives no statement.
    if (!st) {
        if (error)
            *error = QStringLiteral("empty statement");
        return nullptr;
    }
    // SQLite numbers parameters from 1, the list from 0. Texts and blobs are copied by SQLite, as
    // the local buffers end with each round. The caller owns the returned statement and must
    // finalize it.
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &v = binds[i];
        if (!v.isValid() || v.isNull()) {
            sqlite3_bind_null(st, i + 1);
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool) {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(st, i + 1, v.toDouble());
        } else {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
    return st;
}

}  // namespace

// Expression columns of the views whose type the real server declares (SQLite gives none, and an
// empty reply could not be typed by its values).
static FieldKind declaredExpressionKind(const QString &column, bool *known)
{
    // Looked up by the exact result column name, including case, so an alias in the query decides
    // whether an entry applies.
    static const QHash<QString, FieldKind> kinds = {
        {QStringLiteral("by_d_rveamt"), FieldKind::Currency},
        {QStringLiteral("picfile"), FieldKind::Blob},  // the product lists' thumbnails, filled by the client
        {QStringLiteral("by_picfile"), FieldKind::Blob},
    };
    const auto it = kinds.constFind(column);
    *known = it != kinds.constEnd();
    return *known ? *it : FieldKind::WideText;
}

// Works in three phases: name and type the columns, fetch the rows with their stored values, then
// settle each column's kind and convert its cells. The last phase needs the complete rows, because
// a single value can change the kind of a whole column.
bool TsDatabases::select(int accountId, const QString &sql, TsTable &table, QString *error,
                         const QVariantList &binds)
{
    // Cleared at once, so the caller sees an empty table rather than old rows when the call fails.
    table = TsTable();
    sqlite3 *db = handle(accountId, error);
    if (!db)
        return false;
    sqlite3_stmt *st = prepareOne(db, sql, error, binds);
    if (!st)
        return false;
    // Starts after compiling, so the time limit covers the stepping. It must live until
    // statementError() has been called, which it does as a local of the function.
    const StatementClock clock(db, m_statementLimitMs.load(), m_statementMemoryBytes.load());
    const int n = sqlite3_column_count(st);
    QVector<bool> infer(n);
    table.columns.resize(n);
    for (int c = 0; c < n; ++c) {
        table.columns[c].name = QString::fromUtf8(sqlite3_column_name(st, c));
        const char *decl = sqlite3_column_decltype(st, c);
        // SQLite gives a declared type just for plain table columns; an expression such as sum(x)
        // has none.
        infer[c] = !decl || !*decl;
        bool declared = false;
        if (infer[c]) {
            table.columns[c].kind = declaredExpressionKind(table.columns[c].name, &declared);
            infer[c] = !declared;
        } else {
            table.columns[c].kind = kindOfDeclType(decl);
        }
    }
    int rc;
    qint64 bytes = 0;
    // A second check beside the progress handler's: the fetched rows lie in Qt's memory, which
    // SQLite's counter does not see.
    const qint64 cap = m_statementMemoryBytes.load();
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVector<QVariant> row(n);
        for (int c = 0; c < n; ++c) {
            row[c] = cellValue(st, c);
            bytes += cellBytes(row[c]);
        }
        table.rows.append(std::move(row));
        if (cap > 0 && bytes > cap) {
            // The flag makes statementError() name the memory limit, since SQLite itself has
            // reported no error at this point.
            t_overMemory = true;
            rc = SQLITE_NOMEM;
            break;
        }
    }
    if (rc != SQLITE_DONE) {
        // The message is read before the statement is finalized, as later SQLite calls on the
        // connection can replace it.
        if (error)
            *error = statementError(db, rc);
        sqlite3_finalize(st);
        // Rows fetched before the failure are dropped, so a caller cannot mistake part of a result
        // for the whole.
        table = TsTable();
        return false;
    }
    sqlite3_finalize(st);
    for (int c = 0; c < n; ++c) {
        FieldKind &k = table.columns[c].kind;
        if (infer[c]) {
            // An expression column: typed by its values (integers, then numbers, else text).
            bool anyInt = false, anyFloat = false, anyText = false, anyBlob = false;
            for (const auto &row : table.rows) {
                switch (row[c].typeId()) {
                case QMetaType::LongLong: anyInt = true; break;
                case QMetaType::Double: anyFloat = true; break;
                case QMetaType::QString: anyText = true; break;
                case QMetaType::QByteArray: anyBlob = true; break;
                default: break;
                }
            }
            // One text among numbers makes the column text. So does a column without a value,
            // whether there are no rows or just NULLs.
            if (anyText || (!anyInt && !anyFloat && !anyBlob))
                k = FieldKind::WideText;
            else if (anyBlob)
                k = FieldKind::Blob;
            else if (anyFloat)
                k = FieldKind::Float;
            else
                k = FieldKind::Int32;
        }
        // SQLite stores up to 64 bits in a column declared INT, so declared and inferred columns
        // are both widened when needed: a 3000000000 anywhere makes the column Int64.
        if (k == FieldKind::Int32) {
            for (const auto &row : table.rows) {
                const qint64 v = row[c].toLongLong();
                if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min()) {
                    k = FieldKind::Int64;
                    break;
                }
            }
        }
        // A column holding a value its type cannot carry (a text in a number column, a number
        // that is not finite) goes out as the texts it holds, never as a made-up 0 or NULL.
        for (const auto &row : table.rows)
            if (!fitsKind(row[c], k)) {
                k = FieldKind::WideText;
                // The other rows change as well, since a column has one kind; the pass through
                // convertCell() afterwards leaves these texts as they are.
                for (auto &r : table.rows)
                    r[c] = heldText(r[c]);
                break;
            }
        for (auto &row : table.rows)
            row[c] = convertCell(row[c], k);
    }
    return true;
}

// Runs one statement for its effect. It opens no transaction, so outside begin() the change is
// committed at once.
bool TsDatabases::exec(int accountId, const QString &sql, QString *error, qint64 *lastId, int *changes,
                       const QVariantList &binds)
{
    sqlite3 *db = handle(accountId, error);
    if (!db)
        return false;
    sqlite3_stmt *st = prepareOne(db, sql, error, binds);
    if (!st)
        return false;
    const StatementClock clock(db, m_statementLimitMs.load(), m_statementMemoryBytes.load());
    int rc;
    // Result rows are skipped, but the statement must be stepped to its end for its work to be
    // complete.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = statementError(db, rc);
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_finalize(st);
    // Both figures belong to the connection, not to the statement: after anything but an INSERT,
    // lastId still shows an earlier insert, and the change count likewise keeps that of the last
    // INSERT, UPDATE or DELETE.
    if (lastId)
        *lastId = sqlite3_last_insert_rowid(db);
    if (changes)
        *changes = sqlite3_changes(db);
    return true;
}

// Accepts several statements, but without SQL Server forms, bound values or the limits of a
// StatementClock. It stops at the first error; what ran before it stays unless the caller has a
// transaction open to roll back.
bool TsDatabases::execScript(int accountId, const QString &script, QString *error)
{
    sqlite3 *db = handle(accountId, error);
    if (!db)
        return false;
    char *msg = nullptr;
    if (sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(msg ? msg : "");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

QString TsDatabases::timeLimitText() const
{
    // The limit is held in milliseconds and shown in seconds, so 1500 reads as 1.5.
    return QStringLiteral("语句执行超过 %1 秒，已中止！").arg(QString::number(m_statementLimitMs.load() / 1000.0));
}

QString TsDatabases::memoryLimitText() const
{
    return QStringLiteral("语句占用内存超过 %1 MB，已中止！").arg(QString::number(m_statementMemoryBytes.load() / 1048576.0));
}

// The flags come first because SQLite's own message for a limit stop would just say interrupted. A
// value over the length limit is reported by SQLite as too big and counts as the memory limit too.
QString TsDatabases::statementError(sqlite3 *db, int rc) const
{
    if (t_timedOut)
        return timeLimitText();
    if (t_overMemory || rc == SQLITE_TOOBIG || sqlite3_errcode(db) == SQLITE_TOOBIG)
        return memoryLimitText();
    return sqliteError(db);
}

// An invalid value can mean a failure, no row or a NULL in the first cell; error tells a failure
// from the rest. The statement is read to its end, so a query with many rows costs as much as in
// select().
QVariant TsDatabases::scalar(int accountId, const QString &sql, QString *error, const QVariantList &binds)
{
    TsTable t;
    if (!select(accountId, sql, t, error, binds) || t.rows.isEmpty() || t.columns.isEmpty())
        return {};
    return t.rows[0][0];
}

namespace {

// For the fixed transaction statements, which need neither rewriting nor binding. sqlite3_free
// accepts the null msg that remains when SQLite gave no text.
bool execRaw(sqlite3 *db, const QByteArray &sql, QString *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db));
    sqlite3_free(msg);
    return false;
}

}  // namespace

// The outermost call opens a real transaction, further ones set savepoints: at depth 1 it runs
// "SAVEPOINT ts1" and the depth becomes 2. The write flag counts for the outermost call alone,
// where BEGIN IMMEDIATE takes the write lock at once instead of at the first change.
bool TsDatabases::begin(int accountId, QString *error, bool write)
{
    sqlite3 *db = handle(accountId, error);
    if (!db)
        return false;
    int &depth = t_connections.depths[connectionName(accountId)];
    // SQLite can end a transaction by itself after some errors. Autocommit being on shows that,
    // and the stale depth would otherwise lead to a savepoint where a BEGIN is due.
    if (depth > 0 && sqlite3_get_autocommit(db))
        depth = 0;  // rolled back by SQLite meanwhile
    const QByteArray sql = depth > 0 ? "SAVEPOINT ts" + QByteArray::number(depth)
                                     : QByteArray(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!execRaw(db, sql, error))
        return false;
    // Raised after success only, so a failed begin() needs no matching rollback().
    ++depth;
    return true;
}

// An inner commit just merges its savepoint into the level around it; the data is saved when the
// outermost one runs COMMIT, and an outer rollback still undoes it.
bool TsDatabases::commit(int accountId, QString *error)
{
    sqlite3 *db = handle(accountId, error);
    if (!db)
        return false;
    int &depth = t_connections.depths[connectionName(accountId)];
    // Reports failure when SQLite has already rolled the transaction back, so the caller does not
    // take lost changes for saved ones.
    if (depth <= 0 || sqlite3_get_autocommit(db)) {
        depth = 0;
        if (error)
            *error = QStringLiteral("事务已回滚，未保存！");
        return false;
    }
    // The savepoint was named after the depth before it was opened, hence the minus 1: at depth 2
    // this releases ts1.
    const QByteArray sql = depth > 1 ? "RELEASE ts" + QByteArray::number(depth - 1) : QByteArray("COMMIT");
    // The depth is kept when the commit fails, so the caller can still roll this level back.
    if (!execRaw(db, sql, error))
        return false;
    --depth;
    return true;
}

void TsDatabases::rollback(int accountId)
{
    sqlite3 *db = handle(accountId);
    if (!db)
        return;
    int &depth = t_connections.depths[connectionName(accountId)];
    if (depth <= 0 || sqlite3_get_autocommit(db)) {
        depth = 0;
        return;
    }
    if (depth > 1) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be released
        // as well. The outer level keeps its own changes.
        const QByteArray name = "ts" + QByteArray::number(depth - 1);
        execRaw(db, "ROLLBACK TO " + name + "; RELEASE " + name, nullptr);
    } else {
        execRaw(db, "ROLLBACK", nullptr);
    }
    --depth;
}

// Tells the depth for the calling thread. Unlike begin(), commit() and rollback(), it does not
// check whether SQLite has ended the transaction meanwhile.
int TsDatabases::transactionDepth(int accountId) const
{
    return t_connections.depths.value(connectionName(accountId));
}

// Sets the time that now() and SQL's getdate() return; it stands still until set again. An invalid
// value brings the system clock back. The lock is needed because connection threads read it at the
// same time.
void TsDatabases::setNow(const QDateTime &now)
{
    QMutexLocker lock(&m_clockMutex);
    m_now = now;
}

QDateTime TsDatabases::now() const
{
    QMutexLocker lock(&m_clockMutex);
    return m_now.isValid() ? m_now : QDateTime::currentDateTime();
}
