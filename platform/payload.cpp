#include "payload.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dom = simdjson::dom;

namespace {

// ---------------------------------------------------------------- base64

constexpr signed char kBad = -1, kSpace = -2, kPad = -3;

struct Base64Table {
    signed char v[256];
    constexpr Base64Table() : v{}
    {
        for (int i = 0; i < 256; ++i)
            v[i] = kBad;
        const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(abc[i])] = static_cast<signed char>(i);
        v[int(' ')] = v[int('\t')] = v[int('\r')] = v[int('\n')] = kSpace;
        v[int('=')] = kPad;
    }
};
constexpr Base64Table kBase64;
constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

size_t base64MaxDecoded(size_t n) { return n / 4 * 3 + 3; }

// Decodes into dst (room for base64MaxDecoded(n) bytes); false on a character outside the
// alphabet, misplaced padding or a dangling character.
bool base64Decode(const unsigned char *s, size_t n, char *dst, size_t &written)
{
    const signed char *T = kBase64.v;
    char *o = dst;
    size_t i = 0;
    quint32 acc = 0;
    int k = 0;
    bool padded = false;
    while (i < n) {
        if (k == 0) {
            while (i + 4 <= n) {
                const int a = T[s[i]], b = T[s[i + 1]], c = T[s[i + 2]], d = T[s[i + 3]];
                if ((a | b | c | d) < 0)
                    break;
                const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                o[0] = char(v >> 16);
                o[1] = char(v >> 8);
                o[2] = char(v);
                o += 3;
                i += 4;
            }
            if (i >= n)
                break;
        }
        const signed char t = T[s[i++]];
        if (t >= 0) {
            acc = acc << 6 | quint32(t);
            if (++k == 4) {
                o[0] = char(acc >> 16);
                o[1] = char(acc >> 8);
                o[2] = char(acc);
                o += 3;
                k = 0;
                acc = 0;
            }
        } else if (t == kSpace) {
            continue;
        } else if (t == kPad) {
            if (k < 2)
                return false;
            int more = 3 - k;  // further '=' allowed
            while (i < n) {
                const signed char u = T[s[i++]];
                if (u == kSpace)
                    continue;
                if (u == kPad && more > 0) {
                    --more;
                    continue;
                }
                return false;
            }
            padded = true;
            break;
        } else {
            return false;
        }
    }
    (void)padded;
    if (k == 1)
        return false;
    if (k == 2) {
        *o++ = char(acc >> 4);
    } else if (k == 3) {
        *o++ = char(acc >> 10);
        *o++ = char(acc >> 2);
    }
    written = size_t(o - dst);
    return true;
}

// ---------------------------------------------------------------- values

struct HexTable {
    signed char v[256];
    constexpr HexTable() : v{}
    {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 10; ++i)
            v['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            v['A' + i] = static_cast<signed char>(10 + i);
            v['a' + i] = static_cast<signed char>(10 + i);
        }
    }
};
constexpr HexTable kHex;

bool decodeHex(std::string_view s, char *out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int hi = kHex.v[p[i]], lo = kHex.v[p[i + 1]];
        if ((hi | lo) < 0)
            return false;
        *out++ = char(hi << 4 | lo);
    }
    return true;
}

bool digitsAt(std::string_view s, size_t at, size_t n, int &v)
{
    if (at + n > s.size())
        return false;
    int r = 0;
    for (size_t i = at; i < at + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        r = r * 10 + (c - '0');
    }
    v = r;
    return true;
}

// "yyyymmdd" or "yyyy-mm-dd"; returns the characters read (0 on failure).
size_t parseDatePart(std::string_view s, qint64 &jd)
{
    int y = 0, m = 0, d = 0;
    size_t used = 0;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d))
            return 0;
        used = 10;
    } else {
        if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 4, 2, m) || !digitsAt(s, 6, 2, d))
            return 0;
        used = 8;
    }
    // proleptic Gregorian calendar, as QDate counts julian days; there is no year 0
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > monthDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    const int a = (14 - m) / 12;
    const qint64 yy = qint64(y) + 4800 - a;
    const int mm = m + 12 * a - 3;
    jd = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    return used;
}

// "hhnnss" or "hh:nn:ss", optionally ".fff" (more digits are cut to milliseconds).
bool parseTimePart(std::string_view s, int &ms)
{
    int h = 0, n = 0, sec = 0;
    size_t at = 0;
    if (s.size() >= 8 && s[2] == ':' && s[5] == ':') {
        if (!digitsAt(s, 0, 2, h) || !digitsAt(s, 3, 2, n) || !digitsAt(s, 6, 2, sec))
            return false;
        at = 8;
    } else {
        if (!digitsAt(s, 0, 2, h) || !digitsAt(s, 2, 2, n) || !digitsAt(s, 4, 2, sec))
            return false;
        at = 6;
    }
    if (h > 23 || n > 59 || sec > 59)
        return false;
    int frac = 0;
    if (at < s.size()) {
        if (s[at] != '.' || at + 1 >= s.size())
            return false;
        int digits = 0;
        for (size_t i = at + 1; i < s.size(); ++i) {
            const char c = s[i];
            if (c < '0' || c > '9')
                return false;
            if (digits < 3)
                frac = frac * 10 + (c - '0');
            ++digits;
        }
        for (; digits < 3; ++digits)
            frac *= 10;
    }
    ms = ((h * 60 + n) * 60 + sec) * 1000 + frac;
    return true;
}

bool parseDate(std::string_view s, qint64 &jd) { return parseDatePart(s, jd) == s.size() && !s.empty(); }

bool parseDateTime(std::string_view s, qint64 &jd, int &ms)
{
    const size_t used = parseDatePart(s, jd);
    if (used == 0)
        return false;
    if (used == s.size()) {
        ms = 0;
        return true;
    }
    if (s[used] != 'T' && s[used] != ' ')
        return false;
    return parseTimePart(s.substr(used + 1), ms);
}

// ---------------------------------------------------------------- data types

struct TypeName {
    const char *name;
    FieldKind kind;
};

constexpr TypeName kTypes[] = {
    {"Boolean", FieldKind::Boolean},
    {"SByte", FieldKind::Int16},
    {"Int16", FieldKind::Int16},
    {"Byte", FieldKind::Int16},
    {"UInt16", FieldKind::Int16},
    {"Int32", FieldKind::Int32},
    {"UInt32", FieldKind::Int32},
    {"Int64", FieldKind::Int64},
    {"UInt64", FieldKind::Int64},
    {"Single", FieldKind::Float},
    {"Double", FieldKind::Float},
    {"Extended", FieldKind::Float},
    {"Currency", FieldKind::Currency},
    {"BCD", FieldKind::Currency},
    {"FmtBCD", FieldKind::Currency},
    {"Date", FieldKind::Date},
    {"Time", FieldKind::Time},
    {"DateTime", FieldKind::DateTime},
    {"DateTimeStamp", FieldKind::TimeStamp},
    {"AnsiString", FieldKind::Text},
    {"WideString", FieldKind::WideText},
    {"FixedChar", FieldKind::FixedText},
    {"GUID", FieldKind::WideText},
    {"Memo", FieldKind::Memo},
    {"WideMemo", FieldKind::Memo},
    {"HMemo", FieldKind::Memo},
    {"WideHMemo", FieldKind::Memo},
    {"XML", FieldKind::Memo},
    {"Blob", FieldKind::Blob},
    {"HBlob", FieldKind::Blob},
    {"ByteString", FieldKind::Blob},
};

bool knownType(QStringView name, FieldKind &kind)
{
    for (const TypeName &t : kTypes) {
        if (name == QLatin1String(t.name)) {
            kind = t.kind;
            return true;
        }
    }
    return false;
}

const char *defaultTypeName(FieldKind k)
{
    switch (k) {
    case FieldKind::Text: return "AnsiString";
    case FieldKind::FixedText: return "AnsiString";
    case FieldKind::WideText: return "WideString";
    case FieldKind::Memo: return "WideMemo";
    case FieldKind::Date: return "Date";
    case FieldKind::Time: return "Time";
    case FieldKind::DateTime: return "DateTime";
    case FieldKind::TimeStamp: return "DateTimeStamp";
    case FieldKind::Boolean: return "Boolean";
    case FieldKind::Int16: return "Int16";
    case FieldKind::Int32: return "Int32";
    case FieldKind::Int64: return "Int64";
    case FieldKind::AutoInc: return "Int32";
    case FieldKind::Float: return "Double";
    case FieldKind::Currency: return "Currency";
    case FieldKind::Blob: return "Blob";
    }
    return "WideString";
}

// ---------------------------------------------------------------- loader

QString jsonError(simdjson::error_code e)
{
    return QStringLiteral("malformed JSON (%1)").arg(QString::fromUtf8(simdjson::error_message(e)));
}

QString u8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

struct Column {
    std::string name;
    FieldKind kind = FieldKind::WideText;
    bool unknownType = false;
    qint64 lo = std::numeric_limits<qint64>::min();  // integer columns: the values their type holds
    qint64 hi = std::numeric_limits<qint64>::max();
};

void integerRange(QStringView typeName, FieldKind kind, qint64 &lo, qint64 &hi)
{
    struct Range {
        const char *name;
        qint64 lo, hi;
    };
    static constexpr Range kRanges[] = {
        {"SByte", -128, 127},
        {"Byte", 0, 255},
        {"Int16", -32768, 32767},
        {"UInt16", 0, 65535},
        {"Int32", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()},
        {"UInt32", 0, std::numeric_limits<quint32>::max()},
        {"UInt64", 0, std::numeric_limits<qint64>::max()},
    };
    for (const Range &r : kRanges) {
        if (typeName == QLatin1String(r.name)) {
            lo = r.lo;
            hi = r.hi;
            return;
        }
    }
    if (typeName == QLatin1String("Int64"))
        return;
    if (kind == FieldKind::Int16) {
        lo = -32768;
        hi = 32767;
    } else if (kind == FieldKind::Int32 || kind == FieldKind::AutoInc) {
        lo = std::numeric_limits<qint32>::min();
        hi = std::numeric_limits<qint32>::max();
    }
}

// Cells a payload may hold: a row costs a few bytes even when all its values are NULL, so a
// table far larger than its text is refused before it is built.
constexpr qint64 kCellsPerPayloadByte = 8;
constexpr qint64 kMinCellBudget = qint64(1) << 20;

// The DOM API: it picks the best kernel for the CPU at run time (the On-Demand API would be bound
// to the instruction set this file is compiled for).
class Loader {
public:
    explicit Loader(MemTable &t) : m_t(t) {}

    bool run(const char *data, size_t len)
    {
        m_cellBudget = std::max(kMinCellBudget, qint64(len) * kCellsPerPayloadByte);
        dom::parser &parser = sharedParser();
        dom::element doc;
        if (auto e = parser.parse(data, len, false).get(doc))
            return fail(jsonError(e));
        dom::object root;
        if (doc.get_object().get(root))
            return fail(QStringLiteral("not a memory-table payload: the root is not an object"));
        bool sawRoot = false;
        for (const dom::key_value_pair kv : root) {
            if (kv.key != "FDBS")
                continue;
            if (sawRoot)
                return fail(QStringLiteral("the payload holds FDBS twice"));
            sawRoot = true;
            if (!storage(kv.value))
                return false;
        }
        if (!sawRoot)
            return fail(QStringLiteral("not a memory-table payload: no FDBS object"));
        if (!m_sawTable)
            return fail(QStringLiteral("the payload holds no table"));
        applyJournal();
        m_t.endLoad();
        return true;
    }

    // A parser keeps buffers as large as the largest document it parsed, until its thread ends
    // (workers are short-lived threads); only a very large one is dropped at once.
    static void releaseParser(size_t len)
    {
        if (len > (size_t(256) << 20))
            parserSlot().reset();
    }

    QString error;

private:
    MemTable &m_t;
    std::vector<Column> m_cols;
    std::unordered_map<std::string_view, int> m_byName;
    std::unordered_map<std::string, int> m_byFolded;
    bool m_sawTable = false;
    std::vector<std::pair<qint64, MemTable::RowId>> m_fileIds;
    std::vector<qint64> m_journal;
    int m_row = 0;
    qint64 m_cellBudget = 0;
    qint64 m_cells = 0;

    static std::unique_ptr<dom::parser> &parserSlot()
    {
        thread_local std::unique_ptr<dom::parser> p;
        return p;
    }
    static dom::parser &sharedParser()
    {
        auto &p = parserSlot();
        if (!p)
            p = std::make_unique<dom::parser>();
        return *p;
    }

    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    bool failAt(const QString &what) { return fail(QStringLiteral("row %1: %2").arg(m_row + 1).arg(what)); }

    bool storage(dom::element v)
    {
        dom::object o;
        if (v.get_object().get(o))
            return fail(QStringLiteral("FDBS is not an object"));
        bool sawVersion = false, sawManager = false;
        for (const dom::key_value_pair kv : o) {
            if (kv.key == "Version") {
                int64_t version = 0;
                if (kv.value.get_int64().get(version))
                    return fail(QStringLiteral("Version is not a number"));
                if (version != 15 && version != 16)
                    return fail(QStringLiteral("unsupported storage version %1").arg(version));
                sawVersion = true;
            } else if (kv.key == "Manager") {
                if (sawManager)
                    return fail(QStringLiteral("the payload holds Manager twice"));
                sawManager = true;
                if (!manager(kv.value))
                    return false;
            }
        }
        if (!sawVersion)
            return fail(QStringLiteral("the payload has no Version"));
        if (!sawManager)
            return fail(QStringLiteral("the payload has no Manager"));
        return true;
    }

    bool manager(dom::element v)
    {
        dom::object o;
        if (v.get_object().get(o))
            return fail(QStringLiteral("Manager is not an object"));
        for (const dom::key_value_pair kv : o) {
            if (kv.key == "TableList") {
                if (m_sawTable)
                    return fail(QStringLiteral("the payload holds TableList twice"));
                dom::array tables;
                if (kv.value.get_array().get(tables))
                    return fail(QStringLiteral("TableList is not an array"));
                for (const dom::element tv : tables) {
                    m_sawTable = true;
                    if (!table(tv))
                        return false;
                    break;  // only the first table is loaded
                }
            } else if (kv.key == "UpdatesJournal") {
                journal(kv.value);
            }
        }
        return true;
    }

    // The change order: {"Changes":[{"RowID":n},...]}; entries of another shape are ignored.
    void journal(dom::element v)
    {
        dom::array changes;
        if (v["Changes"].get_array().get(changes))
            return;
        for (const dom::element c : changes) {
            int64_t id = 0;
            if (c.is_object() && !c["RowID"].get_int64().get(id))
                m_journal.push_back(id);
        }
    }

    void applyJournal()
    {
        if (m_journal.empty())
            return;
        std::unordered_map<qint64, MemTable::RowId> bySource;
        bySource.reserve(m_fileIds.size());
        for (const auto &p : m_fileIds)
            bySource.emplace(p.first, p.second);
        for (qint64 id : m_journal) {
            const auto it = bySource.find(id);
            if (it != bySource.end())
                m_t.loadLogChange(it->second);
        }
    }

    bool table(dom::element v)
    {
        dom::object o;
        if (v.get_object().get(o))
            return fail(QStringLiteral("a table is not an object"));
        dom::element columnList, rowList;
        bool hasColumns = false, hasRows = false;
        for (const dom::key_value_pair kv : o) {
            if (kv.key == "ColumnList") {
                if (hasColumns)
                    return fail(QStringLiteral("the table holds ColumnList twice"));
                hasColumns = true;
                columnList = kv.value;
            } else if (kv.key == "RowList") {
                if (hasRows)
                    return fail(QStringLiteral("the table holds RowList twice"));
                hasRows = true;
                rowList = kv.value;
            }
        }
        if (!hasColumns)
            return fail(QStringLiteral("the table has no ColumnList"));
        if (!columns(columnList))
            return false;
        dom::array rowArray;
        const size_t expected = hasRows && !rowList.get_array().get(rowArray) ? rowArray.size() : 0;
        if (!withinBudget(qint64(expected)))
            return false;
        if (!m_t.beginLoad(int(std::min<size_t>(expected, 1 << 24))))
            return fail(QStringLiteral("the table cannot be opened"));
        return !hasRows || rows(rowList);
    }

    bool columns(dom::element v)
    {
        dom::array a;
        if (v.get_array().get(a))
            return fail(QStringLiteral("ColumnList is not an array"));
        int index = 0;
        for (const dom::element cv : a) {
            ++index;
            dom::object co;
            if (cv.get_object().get(co))
                return fail(QStringLiteral("column %1 is not an object").arg(index));
            FieldDef def;
            def.allowNull = false;  // column flags are false when absent
            bool hasName = false, autoInc = false;
            for (const dom::key_value_pair kv : co) {
                const std::string_view key = kv.key;
                bool bad = false;
                if (key == "Name" || key == "DataType") {
                    std::string_view s;
                    bad = kv.value.get_string().get(s) != simdjson::SUCCESS;
                    if (!bad && key == "Name") {
                        def.name = u8(s);
                        hasName = true;
                    } else if (!bad) {
                        def.typeName = u8(s);
                    }
                } else if (key == "Size" || key == "Precision" || key == "Scale") {
                    int64_t n = 0;
                    bad = kv.value.get_int64().get(n) != simdjson::SUCCESS;
                    if (!bad && (n < 0 || n > std::numeric_limits<int>::max()))
                        return fail(QStringLiteral("column %1: %2 out of range").arg(index).arg(u8(key)));
                    (key == "Size" ? def.size : key == "Precision" ? def.precision : def.scale) = int(n);
                } else if (key == "AllowNull" || key == "ReadOnly" || key == "FixedLen" || key == "OInKey"
                           || key == "AutoInc") {
                    bool b = false;
                    bad = kv.value.get_bool().get(b) != simdjson::SUCCESS;
                    if (key == "AllowNull")
                        def.allowNull = b;
                    else if (key == "ReadOnly")
                        def.readOnly = b;
                    else if (key == "FixedLen")
                        def.fixedLen = b;
                    else if (key == "OInKey")
                        def.inKey = b;
                    else
                        autoInc = b;
                }
                if (bad)
                    return fail(QStringLiteral("column %1: %2 has the wrong type").arg(index).arg(u8(key)));
            }
            if (!hasName || def.name.isEmpty())
                return fail(QStringLiteral("column %1 has no name").arg(index));
            FieldKind kind = FieldKind::WideText;
            Column col;
            col.unknownType = !knownType(def.typeName, kind);
            def.kind = payloadFieldKind(def.typeName, autoInc, def.fixedLen);
            def.autoInc = def.kind == FieldKind::AutoInc;
            if (m_t.addField(def) < 0)
                return fail(QStringLiteral("duplicate field name %1").arg(def.name));
            col.name = def.name.toStdString();
            col.kind = def.kind;
            integerRange(def.typeName, def.kind, col.lo, col.hi);
            m_byFolded.emplace(def.name.toCaseFolded().toStdString(), int(m_cols.size()));
            m_cols.push_back(std::move(col));
        }
        if (m_cols.empty())
            return fail(QStringLiteral("the table has no columns"));
        for (size_t i = 0; i < m_cols.size(); ++i)
            m_byName.emplace(m_cols[i].name, int(i));
        return true;
    }

    // rows more sets of cells still fit the budget
    bool withinBudget(qint64 rows)
    {
        const qint64 cols = qint64(m_cols.size());
        if (rows <= (m_cellBudget - m_cells) / cols)
            return true;
        return fail(QStringLiteral("the payload is too large for its size: %1 rows of %2 columns")
                        .arg(rows)
                        .arg(cols));
    }

    bool addCells()
    {
        if (!withinBudget(1))
            return false;
        m_cells += qint64(m_cols.size());
        return true;
    }

    bool rows(dom::element v)
    {
        dom::array a;
        if (v.get_array().get(a))
            return fail(QStringLiteral("RowList is not an array"));
        m_fileIds.reserve(a.size());
        for (const dom::element rv : a) {
            if (!row(rv))
                return false;
            ++m_row;
        }
        return true;
    }

    bool row(dom::element v)
    {
        dom::object o;
        if (v.get_object().get(o))
            return failAt(QStringLiteral("not an object"));
        MemTable::RowStatus status = MemTable::RowStatus::Unchanged;
        MemTable::RowId slot = -1, original = -1;
        bool hadCurrent = false, hadOriginal = false;
        int64_t sourceId = m_row;
        for (const dom::key_value_pair kv : o) {
            const std::string_view key = kv.key;
            if (key == "RowID") {
                if (kv.value.get_int64().get(sourceId))
                    return failAt(QStringLiteral("RowID is not an integer"));
            } else if (key == "RowState") {
                std::string_view s;
                if (kv.value.get_string().get(s))
                    return failAt(QStringLiteral("RowState is not a text"));
                if (slot >= 0)
                    return failAt(QStringLiteral("RowState after the row values"));
                if (s == "Unchanged")
                    status = MemTable::RowStatus::Unchanged;
                else if (s == "Inserted")
                    status = MemTable::RowStatus::Inserted;
                else if (s == "Modified")
                    status = MemTable::RowStatus::Modified;
                else if (s == "Deleted")
                    status = MemTable::RowStatus::Deleted;
                else
                    return failAt(QStringLiteral("unknown RowState %1").arg(u8(s)));
            } else if (key == "Original") {
                if (hadOriginal)
                    return failAt(QStringLiteral("Original twice"));
                hadOriginal = true;
                if (slot < 0 && !(addCells() && (slot = m_t.loadRow(status)) >= 0))
                    return false;
                MemTable::RowId target = slot;
                if (status == MemTable::RowStatus::Modified || status == MemTable::RowStatus::Deleted) {
                    if (!addCells())
                        return false;
                    target = original = m_t.loadOriginal(slot);
                }
                if (!values(kv.value, target, "Original"))
                    return false;
            } else if (key == "Current") {
                if (hadCurrent)
                    return failAt(QStringLiteral("Current twice"));
                hadCurrent = true;
                if (slot < 0 && !(addCells() && (slot = m_t.loadRow(status)) >= 0))
                    return false;
                if (!values(kv.value, slot, "Current"))
                    return false;
            }
        }
        if (slot < 0 && !(addCells() && (slot = m_t.loadRow(status)) >= 0))
            return false;
        if (original >= 0 && !hadCurrent)
            m_t.loadOriginalAsValues(slot);
        m_fileIds.emplace_back(sourceId, slot);
        return true;
    }

    int columnOf(std::string_view key, int expect) const
    {
        // values come in column order, NULL ones left out: the next column first
        if (expect < int(m_cols.size())) {
            const std::string &name = m_cols[size_t(expect)].name;
            if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0)
                return expect;
        }
        const auto it = m_byName.find(key);
        if (it != m_byName.end())
            return it->second;
        const auto it2 = m_byFolded.find(u8(key).toCaseFolded().toStdString());
        return it2 == m_byFolded.end() ? -1 : it2->second;
    }

    bool values(dom::element v, MemTable::RowId slot, const char *what)
    {
        dom::object o;
        if (v.get_object().get(o))
            return failAt(QStringLiteral("%1 is not an object").arg(QLatin1String(what)));
        int expect = 0;
        for (const dom::key_value_pair kv : o) {
            const int col = columnOf(kv.key, expect);
            if (col < 0)
                continue;  // not a column of the table
            expect = col + 1;
            if (!cell(kv.value, slot, col))
                return false;
        }
        return true;
    }

    bool typeError(int col, const char *expected)
    {
        return failAt(QStringLiteral("field %1: expected %2").arg(u8(m_cols[size_t(col)].name), QLatin1String(expected)));
    }

    bool cell(dom::element v, MemTable::RowId slot, int col)
    {
        const dom::element_type type = v.type();
        if (type == dom::element_type::NULL_VALUE)
            return true;
        const Column &c = m_cols[size_t(col)];
        if (c.unknownType) {
            switch (type) {
            case dom::element_type::STRING: {
                const std::string_view s = v.get_string().value_unsafe();
                m_t.loadBytes(slot, col, s.data(), qsizetype(s.size()));
                return true;
            }
            case dom::element_type::BOOL:
                m_t.loadBytes(slot, col, v.get_bool().value_unsafe() ? "true" : "false",
                              v.get_bool().value_unsafe() ? 4 : 5);
                return true;
            case dom::element_type::INT64:
            case dom::element_type::UINT64:
            case dom::element_type::DOUBLE: {
                const std::string text = simdjson::minify(v);
                m_t.loadBytes(slot, col, text.data(), qsizetype(text.size()));
                return true;
            }
            default:
                return typeError(col, "a text");
            }
        }
        switch (c.kind) {
        case FieldKind::Text:
        case FieldKind::FixedText:
        case FieldKind::WideText:
        case FieldKind::Memo: {
            if (type != dom::element_type::STRING)
                return typeError(col, "a text");
            const std::string_view s = v.get_string().value_unsafe();
            m_t.loadBytes(slot, col, s.data(), qsizetype(s.size()));
            return true;
        }
        case FieldKind::Int16:
        case FieldKind::Int32:
        case FieldKind::Int64:
        case FieldKind::AutoInc:
        {
            if (type != dom::element_type::INT64)
                return typeError(col, "an integer");
            const qint64 n = v.get_int64().value_unsafe();
            if (n < c.lo || n > c.hi)
                return failAt(QStringLiteral("field %1: %2 is out of range").arg(u8(c.name)).arg(n));
            m_t.loadInt(slot, col, n);
            return true;
        }
        case FieldKind::Float:
        case FieldKind::Currency:
            if (type == dom::element_type::DOUBLE)
                m_t.loadDouble(slot, col, v.get_double().value_unsafe());
            else if (type == dom::element_type::INT64)
                m_t.loadDouble(slot, col, double(v.get_int64().value_unsafe()));
            else if (type == dom::element_type::UINT64)
                m_t.loadDouble(slot, col, double(v.get_uint64().value_unsafe()));
            else
                return typeError(col, "a number");
            return true;
        case FieldKind::Boolean:
            if (type != dom::element_type::BOOL)
                return typeError(col, "true or false");
            m_t.loadBool(slot, col, v.get_bool().value_unsafe());
            return true;
        case FieldKind::Date:
        case FieldKind::Time:
        case FieldKind::DateTime:
        case FieldKind::TimeStamp: {
            if (type != dom::element_type::STRING)
                return typeError(col, c.kind == FieldKind::Date ? "a date" : c.kind == FieldKind::Time ? "a time" : "a date-time");
            const std::string_view s = v.get_string().value_unsafe();
            qint64 jd = 0;
            int ms = 0;
            if (c.kind == FieldKind::Date) {
                if (!parseDate(s, jd))
                    return typeError(col, "a date (yyyymmdd)");
                m_t.loadDate(slot, col, jd);
            } else if (c.kind == FieldKind::Time) {
                if (!parseTimePart(s, ms))
                    return typeError(col, "a time (hhnnss)");
                m_t.loadTime(slot, col, ms);
            } else {
                if (!parseDateTime(s, jd, ms))
                    return typeError(col, "a date-time (yyyymmddThhnnss)");
                m_t.loadDateTime(slot, col, jd, ms);
            }
            return true;
        }
        case FieldKind::Blob: {
            if (type != dom::element_type::STRING)
                return typeError(col, "hexadecimal text");
            const std::string_view s = v.get_string().value_unsafe();
            if (s.size() % 2)
                return typeError(col, "hexadecimal text");
            char *out = m_t.loadBytesBuffer(slot, col, qsizetype(s.size() / 2));
            if (!out)
                return failAt(QStringLiteral("field %1: value too large").arg(u8(c.name)));
            if (!decodeHex(s, out))
                return typeError(col, "hexadecimal text");
            return true;
        }
        }
        return typeError(col, "a value");
    }
};

bool loadPadded(MemTable &table, const char *data, size_t len, QString *error)
{
    if (len >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        len -= 3;
    }
    MemTable fresh;
    Loader loader(fresh);
    bool ok = false;
    if (len == 0) {
        loader.error = QStringLiteral("the payload is empty");
    } else {
        try {
            ok = loader.run(data, len);
        } catch (const std::bad_alloc &) {
            loader.error = QStringLiteral("not enough memory to load the payload");
        }
        Loader::releaseParser(len);
    }
    if (!ok) {
        table.close();
        if (error)
            *error = loader.error;
        return false;
    }
    table.swap(fresh);
    if (error)
        error->clear();
    return true;
}

// ---------------------------------------------------------------- writer

class Writer {
public:
    std::string out;

    void raw(std::string_view s) { out.append(s); }
    void ch(char c) { out.push_back(c); }

    void str(std::string_view s)
    {
        out.push_back('"');
        size_t start = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            out.append(s.data() + start, i - start);
            start = i + 1;
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default: {
                static const char hex[] = "0123456789ABCDEF";
                char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, 6);
            }
            }
        }
        out.append(s.data() + start, s.size() - start);
        out.push_back('"');
    }

    void key(std::string_view k)
    {
        str(k);
        out.push_back(':');
    }

    void integer(qint64 v)
    {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, size_t(r.ptr - buf));
    }

    void number(double v)
    {
        if (!std::isfinite(v)) {
            out.append("null");
            return;
        }
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, size_t(r.ptr - buf));
    }

    void digits(int v, int width)
    {
        char buf[12];
        for (int i = width - 1; i >= 0; --i) {
            buf[i] = char('0' + v % 10);
            v /= 10;
        }
        out.append(buf, size_t(width));
    }

    void date(qint64 jd)
    {
        int y = 0, m = 0, d = 0;
        QDate::fromJulianDay(jd).getDate(&y, &m, &d);
        digits(y < 0 ? 0 : y, 4);
        digits(m, 2);
        digits(d, 2);
    }

    void time(int ms)
    {
        digits(ms / 3600000, 2);
        digits(ms / 60000 % 60, 2);
        digits(ms / 1000 % 60, 2);
        if (ms % 1000) {
            out.push_back('.');
            digits(ms % 1000, 3);
        }
    }

    void hex(QByteArrayView b)
    {
        static const char h[] = "0123456789ABCDEF";
        const size_t at = out.size();
        out.resize(at + size_t(b.size()) * 2);
        char *p = out.data() + at;
        for (qsizetype i = 0; i < b.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(b[i]);
            *p++ = h[c >> 4];
            *p++ = h[c & 15];
        }
    }
};

void writeValues(Writer &w, const MemTable &t, MemTable::RowId slot, const std::vector<std::string> &names)
{
    w.ch('{');
    bool first = true;
    for (int f = 0; f < t.fieldCount(); ++f) {
        if (t.slotIsNull(slot, f))
            continue;
        if (!first)
            w.ch(',');
        first = false;
        w.key(names[size_t(f)]);
        const FieldKind k = t.field(f).kind;
        switch (k) {
        case FieldKind::Boolean: w.raw(t.slotBool(slot, f) ? "true" : "false"); break;
        case FieldKind::Float:
        case FieldKind::Currency: w.number(t.slotDouble(slot, f)); break;
        case FieldKind::Date:
            w.ch('"');
            w.date(t.slotInt(slot, f));
            w.ch('"');
            break;
        case FieldKind::Time:
            w.ch('"');
            w.time(int(t.slotInt(slot, f)));
            w.ch('"');
            break;
        case FieldKind::DateTime:
        case FieldKind::TimeStamp: {
            const qint64 v = t.slotInt(slot, f);
            qint64 jd = v / 86400000;
            if (v % 86400000 < 0)
                --jd;
            w.ch('"');
            w.date(jd);
            w.ch('T');
            w.time(int(v - jd * 86400000));
            w.ch('"');
            break;
        }
        case FieldKind::Blob:
            w.ch('"');
            w.hex(t.slotBytes(slot, f));
            w.ch('"');
            break;
        default:
            if (isTextKind(k)) {
                const QByteArrayView b = t.slotBytes(slot, f);
                w.str(std::string_view(b.data(), size_t(b.size())));
            } else {
                w.integer(t.slotInt(slot, f));
            }
        }
    }
    w.ch('}');
}

std::string utf8(const QString &s) { return s.toStdString(); }

}  // namespace

// ---------------------------------------------------------------- public

QString payloadTypeName(const FieldDef &field)
{
    if (!field.typeName.isEmpty()) {
        FieldKind k;
        if (!knownType(field.typeName, k))
            return isTextKind(field.kind) ? field.typeName : QString::fromLatin1(defaultTypeName(field.kind));
        if (payloadFieldKind(field.typeName, field.kind == FieldKind::AutoInc || field.autoInc, field.fixedLen) == field.kind)
            return field.typeName;
    }
    return QString::fromLatin1(defaultTypeName(field.kind));
}

FieldKind payloadFieldKind(QStringView typeName, bool autoInc, bool fixedLen)
{
    FieldKind k = FieldKind::WideText;
    if (!knownType(typeName, k))
        return FieldKind::WideText;
    if (autoInc && isIntegerKind(k))
        return FieldKind::AutoInc;
    if (fixedLen && (k == FieldKind::Text || k == FieldKind::WideText))
        return FieldKind::FixedText;
    return k;
}

bool decodeBase64Lenient(QByteArrayView text, QByteArray &out)
{
    out.resize(qsizetype(base64MaxDecoded(size_t(text.size()))));
    size_t n = 0;
    if (!base64Decode(reinterpret_cast<const unsigned char *>(text.data()), size_t(text.size()), out.data(), n)) {
        out.clear();
        return false;
    }
    out.resize(qsizetype(n));
    return true;
}

QByteArray encodeBase64Lines(QByteArrayView data, int lineLength)
{
    const size_t n = size_t(data.size());
    const size_t chars = (n + 2) / 3 * 4;
    const size_t breaks = lineLength > 0 && chars > 0 ? (chars - 1) / size_t(lineLength) : 0;
    QByteArray out;
    out.resize(qsizetype(chars + breaks * 2));
    char *o = out.data();
    const unsigned char *s = reinterpret_cast<const unsigned char *>(data.data());
    size_t col = 0;
    auto put = [&](char c) {
        if (lineLength > 0 && col == size_t(lineLength)) {
            *o++ = '\r';
            *o++ = '\n';
            col = 0;
        }
        *o++ = c;
        ++col;
    };
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = quint32(s[i]) << 16 | quint32(s[i + 1]) << 8 | s[i + 2];
        put(kBase64Chars[v >> 18]);
        put(kBase64Chars[v >> 12 & 63]);
        put(kBase64Chars[v >> 6 & 63]);
        put(kBase64Chars[v & 63]);
    }
    if (n - i == 1) {
        const quint32 v = quint32(s[i]) << 16;
        put(kBase64Chars[v >> 18]);
        put(kBase64Chars[v >> 12 & 63]);
        put('=');
        put('=');
    } else if (n - i == 2) {
        const quint32 v = quint32(s[i]) << 16 | quint32(s[i + 1]) << 8;
        put(kBase64Chars[v >> 18]);
        put(kBase64Chars[v >> 12 & 63]);
        put(kBase64Chars[v >> 6 & 63]);
        put('=');
    }
    return out;
}

bool loadPayloadJson(MemTable &table, QByteArrayView json, QString *error)
{
    // the parser reads a few bytes past the end: copy into a padded buffer
    const size_t n = size_t(json.size());
    std::unique_ptr<char[]> buf(new char[n + simdjson::SIMDJSON_PADDING]);
    if (n)
        std::memcpy(buf.get(), json.data(), n);
    std::memset(buf.get() + n, 0, simdjson::SIMDJSON_PADDING);
    return loadPadded(table, buf.get(), n, error);
}

bool loadPayloadBase64(MemTable &table, QByteArrayView base64, QString *error)
{
    const size_t room = base64MaxDecoded(size_t(base64.size()));
    std::unique_ptr<char[]> buf(new char[room + simdjson::SIMDJSON_PADDING]);
    size_t n = 0;
    if (!base64Decode(reinterpret_cast<const unsigned char *>(base64.data()), size_t(base64.size()), buf.get(), n)) {
        table.close();
        if (error)
            *error = QStringLiteral("the payload is not valid base64 text");
        return false;
    }
    if (n == 0) {
        table.close();
        if (error)
            error->clear();
        return true;
    }
    std::memset(buf.get() + n, 0, simdjson::SIMDJSON_PADDING);
    return loadPadded(table, buf.get(), n, error);
}

QByteArray savePayloadJson(const MemTable &table, const PayloadWriteOptions &options)
{
    Writer w;
    std::vector<std::string> names;
    for (const FieldDef &f : table.fields())
        names.push_back(utf8(f.name));

    // the row being inserted and not posted yet is not part of the table's data
    const MemTable::RowId pending =
        table.state() == MemTable::State::Insert ? table.rowId(table.currentRow()) : MemTable::RowId(-1);
    QVector<MemTable::RowId> rows;
    if (options.withChanges) {
        rows = table.allRowIds();
    } else {
        rows.reserve(table.rowCount());
        for (int r = 0; r < table.rowCount(); ++r)
            rows.append(table.rowId(r));
    }
    rows.removeAll(pending);
    w.out.reserve(size_t(rows.size()) * size_t(table.fieldCount()) * 24 + 4096);

    w.raw("\xEF\xBB\xBF{\"FDBS\":{\"Version\":15,\"Manager\":{\"UpdatesRegistry\":true,\"TableList\":[");
    if (table.fieldCount() > 0) {
        w.raw("{\"class\":\"Table\",\"Name\":\"Table\",\"SourceName\":\"Table\",\"TabID\":0,"
              "\"EnforceConstraints\":false,\"MinimumCapacity\":50,\"CheckNotNull\":false,\"ColumnList\":[");
        for (int i = 0; i < table.fieldCount(); ++i) {
            const FieldDef &f = table.field(i);
            if (i)
                w.ch(',');
            w.raw("{\"class\":\"Column\",\"Name\":");
            w.str(names[size_t(i)]);
            w.raw(",\"SourceName\":");
            w.str(names[size_t(i)]);
            w.raw(",\"SourceID\":");
            w.integer(i + 1);
            w.raw(",\"DataType\":");
            w.str(utf8(payloadTypeName(f)));
            if (f.size > 0) {
                w.raw(",\"Size\":");
                w.integer(f.size);
            }
            if (f.precision > 0) {
                w.raw(",\"Precision\":");
                w.integer(f.precision);
            }
            if (f.scale > 0) {
                w.raw(",\"Scale\":");
                w.integer(f.scale);
            }
            w.raw(",\"Searchable\":true");
            if (f.allowNull)
                w.raw(",\"AllowNull\":true");
            if (f.readOnly)
                w.raw(",\"ReadOnly\":true");
            if (f.kind == FieldKind::AutoInc || f.autoInc)
                w.raw(",\"AutoInc\":true");
            if (f.fixedLen || f.kind == FieldKind::FixedText)
                w.raw(",\"FixedLen\":true");
            if (f.kind == FieldKind::Blob)
                w.raw(",\"BlobData\":true");
            w.raw(",\"Base\":true");
            if (f.allowNull)
                w.raw(",\"OAllowNull\":true");
            w.raw(",\"OInUpdate\":true,\"OInWhere\":true");
            if (f.inKey)
                w.raw(",\"OInKey\":true");
            w.raw(",\"OriginColName\":");
            w.str(names[size_t(i)]);
            if (f.size > 0) {
                w.raw(",\"SourceSize\":");
                w.integer(f.size);
            }
            w.ch('}');
        }
        w.raw("],\"ConstraintList\":[],\"ViewList\":[],\"RowList\":[");
        QHash<MemTable::RowId, qint64> written;
        qint64 n = 0;
        for (MemTable::RowId id : rows) {
            if (n)
                w.ch(',');
            if (options.withChanges)
                written.insert(id, n);
            w.raw("{\"RowID\":");
            w.integer(n++);
            const MemTable::RowStatus st = options.withChanges ? table.statusById(id) : MemTable::RowStatus::Unchanged;
            const MemTable::RowId orig = table.originalSlot(id);
            switch (st) {
            case MemTable::RowStatus::Unchanged:
                w.raw(",\"Original\":");
                writeValues(w, table, id, names);
                break;
            case MemTable::RowStatus::Inserted:
                w.raw(",\"RowState\":\"Inserted\",\"Current\":");
                writeValues(w, table, id, names);
                break;
            case MemTable::RowStatus::Modified:
            case MemTable::RowStatus::Deleted:
                w.raw(st == MemTable::RowStatus::Modified ? ",\"RowState\":\"Modified\",\"Original\":"
                                                          : ",\"RowState\":\"Deleted\",\"Original\":");
                writeValues(w, table, orig >= 0 ? orig : id, names);
                if (st == MemTable::RowStatus::Modified || orig >= 0) {
                    w.raw(",\"Current\":");
                    writeValues(w, table, id, names);
                }
                break;
            }
            w.ch('}');
        }
        w.raw("]}");
        w.raw("],\"RelationList\":[],\"UpdatesJournal\":{\"SavePoint\":");
        w.integer(n);
        w.raw(",\"Changes\":[");
        if (options.withChanges) {
            bool first = true;
            for (const MemTable::Change &c : table.pendingChanges()) {
                const auto it = written.constFind(c.id);
                if (it == written.constEnd())
                    continue;
                if (!first)
                    w.ch(',');
                first = false;
                w.raw("{\"RowID\":");
                w.integer(it.value());
                w.ch('}');
            }
        }
        w.raw("]}}}}");
    } else {
        w.raw("],\"RelationList\":[],\"UpdatesJournal\":{\"SavePoint\":0,\"Changes\":[]}}}}");
    }
    return QByteArray(w.out.data(), qsizetype(w.out.size()));
}

QByteArray savePayloadBase64(const MemTable &table, const PayloadWriteOptions &options)
{
    return encodeBase64Lines(savePayloadJson(table, options), options.lineLength);
}

MemTable makeSamplePayloadTable(int rows)
{
    struct Col {
        const char *name;
        FieldKind kind;
        const char *type;
        int size;
    };
    static const Col cols[] = {
        {"saledetailid", FieldKind::Int32, "Int32", 0},   {"goodsid", FieldKind::Int32, "Int32", 0},
        {"goodscode", FieldKind::Text, "AnsiString", 20}, {"goodsname", FieldKind::WideText, "WideString", 60},
        {"goodsspec", FieldKind::WideText, "WideString", 40},  {"unitid", FieldKind::Int32, "Int32", 0},
        {"storeid", FieldKind::Int32, "Int32", 0},        {"qty", FieldKind::Currency, "FmtBCD", 0},
        {"price", FieldKind::Currency, "Currency", 0},    {"amount", FieldKind::Currency, "Currency", 0},
        {"billdate", FieldKind::Date, "Date", 0},         {"createtime", FieldKind::DateTime, "DateTime", 0},
        {"modifytime", FieldKind::TimeStamp, "DateTimeStamp", 0}, {"audited", FieldKind::Boolean, "Boolean", 0},
        {"remark", FieldKind::Memo, "WideMemo", 0},       {"barcode", FieldKind::Text, "AnsiString", 30},
        {"weight", FieldKind::Float, "Double", 0},        {"c_opid", FieldKind::Int64, "Int64", 0},
        {"batchno", FieldKind::Text, "AnsiString", 20},   {"validdate", FieldKind::Date, "Date", 0},
    };
    MemTable t;
    for (const Col &c : cols) {
        FieldDef f;
        f.name = QString::fromLatin1(c.name);
        f.kind = c.kind;
        f.typeName = QString::fromLatin1(c.type);
        f.size = c.size;
        if (c.kind == FieldKind::Currency)
            f.precision = 18, f.scale = 4;
        t.addField(f);
    }
    t.beginLoad(rows);
    quint32 seed = 12345;
    auto rnd = [&seed](quint32 mod) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % mod;
    };
    const qint64 base = QDate(2024, 1, 1).toJulianDay();
    const QByteArray names[] = {QByteArray("螺丝钉 M6x20 不锈钢"), QByteArray("Steel bracket, galvanised"),
                                QByteArray("纸箱 五层 瓦楞"), QByteArray("Cable tie 200mm \"black\"")};
    char buf[64];
    for (int r = 0; r < rows; ++r) {
        const MemTable::RowId s = t.loadRow();
        const quint32 g = rnd(5000);
        t.loadInt(s, 0, 1000 + r);
        t.loadInt(s, 1, g);
        int n = std::snprintf(buf, sizeof buf, "G%06u", g);
        t.loadBytes(s, 2, buf, n);
        const QByteArray &nm = names[g % 4];
        n = std::snprintf(buf, sizeof buf, "%s %u", nm.constData(), g);
        t.loadBytes(s, 3, buf, n);
        if (r % 5 != 0) {
            n = std::snprintf(buf, sizeof buf, "%ux%u mm", 10 + g % 90, 5 + g % 40);
            t.loadBytes(s, 4, buf, n);
        }
        t.loadInt(s, 5, 1 + g % 8);
        t.loadInt(s, 6, 1 + g % 3);
        const double qty = double(1 + rnd(500)) / 4;
        const double price = double(rnd(100000)) / 100;
        t.loadDouble(s, 7, qty);
        t.loadDouble(s, 8, price);
        t.loadDouble(s, 9, qty * price);
        t.loadDate(s, 10, base + r % 365);
        t.loadDateTime(s, 11, base + r % 365, int(rnd(86400)) * 1000);
        t.loadDateTime(s, 12, base + r % 365, int(rnd(86400)) * 1000);
        t.loadBool(s, 13, g % 3 == 0);
        if (r % 4 == 0) {
            n = std::snprintf(buf, sizeof buf, "备注 %d: deliver before noon", r);
            t.loadBytes(s, 14, buf, n);
        }
        n = std::snprintf(buf, sizeof buf, "69%011u", g * 7919u % 100000000u);
        t.loadBytes(s, 15, buf, n);
        t.loadDouble(s, 16, double(rnd(100000)) / 1000);
        t.loadInt(s, 17, 1 + r % 20);
        if (r % 3 != 0) {
            n = std::snprintf(buf, sizeof buf, "B%08u", rnd(100000000));
            t.loadBytes(s, 18, buf, n);
        }
        if (r % 2 == 0)
            t.loadDate(s, 19, base + 365 + r % 700);
    }
    t.endLoad();
    return t;
}
