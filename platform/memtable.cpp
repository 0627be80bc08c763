/*
 * Keeps a table in memory column by column: each row is a slot number that indexes typed column
 * buffers, with a bitmap for NULL and one shared byte arena per text or blob column. Values come
 * in through normalize, which brings them to the stored form, and then go to the edit buffer or
 * straight to the cells. The first change of a loaded row copies its cells to a second slot and
 * logs the row, so that updates can later be committed or cancelled. Two lists keep the row order,
 * one with the deleted rows and one without, and listeners are told before and after rows change.
 * Bulk loading goes from beginLoad through loadRow and the cell loaders to endLoad, which finishes
 * the log, trims the columns and announces one reset.
 */
#include "memtable.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Blob is left out although its bytes are stored the same way: normalize and readCell treat it as
// raw bytes and not as UTF-8 text.
bool isTextKind(FieldKind k)
{
    return k == FieldKind::Text || k == FieldKind::FixedText || k == FieldKind::WideText || k == FieldKind::Memo;
}

bool isIntegerKind(FieldKind k)
{
    return k == FieldKind::Int16 || k == FieldKind::Int32 || k == FieldKind::Int64 || k == FieldKind::AutoInc;
}

bool isNumericKind(FieldKind k)
{
    return isIntegerKind(k) || k == FieldKind::Float || k == FieldKind::Currency;
}

bool isDateTimeKind(FieldKind k)
{
    return k == FieldKind::Date || k == FieldKind::Time || k == FieldKind::DateTime || k == FieldKind::TimeStamp;
}

namespace {

// A date with time is one integer, the Julian day times this number plus the milliseconds of that
// day.
constexpr qint64 kMsecsPerDay = 86400000;

// How a column is laid out in memory. Several field kinds share one layout, so code that reads a
// raw cell has to look at the kind as well to know what the number means.
enum class Store : quint8 { I64, F64, U8, Bytes };

// The default branch takes the integers and also the dates and times, which are kept as day or
// millisecond counts. A kind that needs another layout has to be named here.
Store storeOf(FieldKind k)
{
    switch (k) {
    case FieldKind::Boolean:
        return Store::U8;
    case FieldKind::Float:
    case FieldKind::Currency:
        return Store::F64;
    case FieldKind::Text:
    case FieldKind::FixedText:
    case FieldKind::WideText:
    case FieldKind::Memo:
    case FieldKind::Blob:
        return Store::Bytes;
    default:
        return Store::I64;
    }
}

// Rounds towards minus infinity, where C++ division rounds towards zero. For a = -1 and b =
// 86400000 the plain quotient is 0; the remainder is not zero and the signs differ, so the result
// is -1. The caller then finds -1 + 86400000 = 86399999 ms, a proper time of day, where a plain
// quotient would leave -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Memory for the columns of a load, taken in one piece once its first rows tell how much it needs:
// one heap block for a small table (not a block per column and part, each grown on its own), and
// for a large one a mapping on large pages where the system gives them, mapped in at once, so that
// filling it costs no page fault per 4 KB (costly on virtual machines). Given back when the last
// buffer placed in it lets go.
struct ColumnRegion {
    char *base = nullptr;
    size_t size = 0;
    // Tells the destructor how the memory was obtained: a mapping has to go back through munmap
    // with its size, a heap block through free.
    bool mapped = false;

    ColumnRegion() = default;
    // A region has one owner object shared through shared_ptr; a copy would give the same memory
    // back twice.
    ColumnRegion(const ColumnRegion &) = delete;
    ColumnRegion &operator=(const ColumnRegion &) = delete;
    ~ColumnRegion()
    {
        if (mapped)
            munmap(base, size);
        else
            std::free(base);
    }

    // Returns an empty pointer when memory is short, and loadReserve then lets each buffer reserve
    // for itself. The size is rounded up to a multiple of 64, which aligned_alloc asks for: 100
    // bytes become 128, and 0 bytes become 64.
    static std::shared_ptr<ColumnRegion> take(size_t bytes)
    {
        // From 8 MiB on the region is mapped instead of taken from the heap.
        constexpr size_t kMapFrom = size_t(8) << 20;
        if (bytes >= kMapFrom)
            return map(bytes);
        const size_t size = std::max<size_t>((bytes + 63) & ~size_t(63), 64);
        void *p = std::aligned_alloc(64, size);
        if (!p)
            return {};
        auto r = std::make_shared<ColumnRegion>();
        r->base = static_cast<char *>(p);
        r->size = size;
        return r;
    }

    // Asks for 2 MiB more than needed, so that a start on a 2 MiB boundary is sure to lie inside,
    // and then unmaps what is left over at both ends. For 9 MiB the size becomes 10 MiB and 12 MiB
    // are mapped at first.
    static std::shared_ptr<ColumnRegion> map(size_t bytes)
    {
        constexpr size_t kLarge = size_t(2) << 20;
        const size_t size = (bytes + kLarge - 1) / kLarge * kLarge;
        void *p = mmap(nullptr, size + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, which is not a null pointer.
        if (p == MAP_FAILED)
            return {};
        // keep the aligned part only: large pages start on their own boundaries
        char *raw = static_cast<char *>(p);
        char *aligned = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + kLarge - 1) & ~(kLarge - 1));
        // If the mapping starts 0.5 MiB past a boundary, the head to drop is 1.5 MiB and the tail
        // 0.5 MiB, together the extra 2 MiB. Both cuts are tested first because munmap refuses a
        // length of zero.
        if (aligned > raw)
            munmap(raw, size_t(aligned - raw));
        if (raw + kLarge > aligned)
            munmap(aligned + size, size_t(raw + kLarge - aligned));
#ifdef MADV_HUGEPAGE
        // Both calls are advice whose result is not looked at: when the system declines, the
        // mapping works all the same with ordinary pages.
        madvise(aligned, size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
        madvise(aligned, size, MADV_POPULATE_WRITE);  // best effort: older kernels fault as usual
#endif
        auto r = std::make_shared<ColumnRegion>();
        r->base = aligned;
        r->size = size;
        r->mapped = true;
        return r;
    }
};

// A growable array of plain values (new elements are left as they are: the caller sets them),
// held in its own heap block or placed in a shared region.
template <class T>
class PodBuffer {
public:
    using value_type = T;

    PodBuffer() = default;
    ~PodBuffer() { release(); }
    // The copy gets a heap block of its own with just enough room, even when the source lies in a
    // region. A cloned table therefore does not keep the region of the first one alive.
    PodBuffer(const PodBuffer &o)
    {
        reserve(o.m_size);
        if (o.m_size)
            std::memcpy(m_data, o.m_data, o.m_size * sizeof(T));
        m_size = o.m_size;
    }
    // The source is left empty and without a region, so it can be filled again and its destructor
    // has nothing to free.
    PodBuffer(PodBuffer &&o) noexcept
        : m_data(o.m_data), m_size(o.m_size), m_cap(o.m_cap), m_region(std::move(o.m_region))
    {
        o.m_data = nullptr;
        o.m_size = o.m_cap = 0;
    }
    // Takes its argument by value: the copy or move has happened before the body runs, and the old
    // content is freed with the parameter. That also makes assigning a buffer to itself harmless.
    PodBuffer &operator=(PodBuffer o) noexcept
    {
        swap(o);
        return *this;
    }
    void swap(PodBuffer &o) noexcept
    {
        std::swap(m_data, o.m_data);
        std::swap(m_size, o.m_size);
        std::swap(m_cap, o.m_cap);
        m_region.swap(o.m_region);
    }

    size_t size() const { return m_size; }
    size_t capacity() const { return m_cap; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](size_t i) { return m_data[i]; }
    const T &operator[](size_t i) const { return m_data[i]; }

    // Takes exactly n, without doubling, so it suits a count known beforehand and not repeated
    // small steps.
    void reserve(size_t n)
    {
        if (n > m_cap)
            regrow(n);
    }
    // New elements hold whatever was in memory, so callers must fill them before reading: addSlots
    // clears them, and bytesBuffer leaves them to its caller. Room at least doubles when it runs
    // out, so going from a full 16 to 17 gives 32. A smaller n lowers the count and keeps the
    // memory.
    void resize(size_t n)
    {
        if (n > m_cap)
            regrow(std::max(n, m_cap * 2));
        m_size = n;
    }
    void push_back(T v)
    {
        if (m_size == m_cap)
            regrow(std::max<size_t>(16, m_cap * 2));
        m_data[m_size++] = v;
    }
    // src must not point into this buffer, because regrow may free the old block before the copy
    // is made. copyCell takes a copy of the bytes for this reason.
    void append(const T *src, size_t n)
    {
        if (m_size + n > m_cap)
            regrow(std::max(m_size + n, m_cap * 2));
        T *dst = m_data + m_size;
        if constexpr (sizeof(T) == 1) {
            // short texts copy inline
            if (n >= 8 && n <= 16) {
                // Two copies of fixed size cover every length from 8 to 16 by overlapping. For n =
                // 11 they write bytes 0 to 7 and 3 to 10, and bytes 3 to 7 receive the same values
                // twice.
                std::memcpy(dst, src, 8);
                std::memcpy(dst + n - 8, src + n - 8, 8);
            } else if (n >= 4 && n < 8) {
                std::memcpy(dst, src, 4);
                std::memcpy(dst + n - 4, src + n - 4, 4);
            } else if (n > 16) {
                std::memcpy(dst, src, n);
            } else {
                // Lengths 0 to 3 end up here, so an empty value makes no memcpy call, whatever src
                // is.
                for (size_t i = 0; i < n; ++i)
                    dst[i] = src[i];
            }
        } else if (n) {
            std::memcpy(dst, src, n * sizeof(T));
        }
        m_size += n;
    }
    // Does nothing for a buffer inside a region: the region is given back as a whole, so moving
    // one buffer out would cost a copy and a new block.
    void shrink_to_fit()
    {
        if (!m_region && m_cap > m_size)
            regrow(m_size);
    }
    // Moves the buffer to p (room for cap elements inside region), keeping what it holds.
    void place(T *p, size_t cap, std::shared_ptr<ColumnRegion> region)
    {
        // A place that is too small is declined and the buffer stays where it was. The caller can
        // therefore offer room by estimate without losing cells.
        if (cap < m_size)
            return;
        if (m_size)
            std::memcpy(p, m_data, m_size * sizeof(T));
        // release sets m_size to zero, so the count is kept aside first. The bytes must be copied
        // before that call too, since it may free the block they are in.
        const size_t n = m_size;
        release();
        m_data = p;
        m_size = n;
        m_cap = cap;
        m_region = std::move(region);
    }

private:
    T *m_data = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0;
    std::shared_ptr<ColumnRegion> m_region;  // set when m_data lies in a region

    // Sets the capacity to exactly n, up or down, and cuts the size if n is smaller. A buffer that
    // lies in a region moves to a heap block of its own here; the place it had in the region stays
    // unused until the region goes.
    void regrow(size_t n)
    {
        if (!m_region) {
            // What realloc does with a size of zero differs between systems, so this case is
            // handled by hand.
            if (n == 0) {
                std::free(m_data);
                m_data = nullptr;
            } else {
                T *p = static_cast<T *>(std::realloc(m_data, n * sizeof(T)));
                // A failed realloc leaves the old block untouched, so the buffer still holds its
                // content when the exception leaves.
                if (!p)
                    throw std::bad_alloc();
                m_data = p;
            }
        } else {
            // At least one element is asked for, because malloc(0) may return null and would then
            // look like a lack of memory.
            T *p = static_cast<T *>(std::malloc(std::max<size_t>(n, 1) * sizeof(T)));
            if (!p)
                throw std::bad_alloc();
            if (m_size)
                std::memcpy(p, m_data, std::min(m_size, n) * sizeof(T));
            // Letting go of the region may unmap the old data, so this has to follow the copy.
            m_region.reset();
            m_data = p;
        }
        m_cap = n;
        m_size = std::min(m_size, n);
    }
    // Memory inside a region was not given out by malloc on its own and must not go to free;
    // dropping the reference is enough.
    void release()
    {
        if (!m_region)
            std::free(m_data);
        m_region.reset();
        m_data = nullptr;
        m_size = m_cap = 0;
    }
};

// One column of cells, one cell per slot.
struct Column {
    // Decides which of the buffers below hold the cells: i64, f64, u8, or the arena with off and
    // len. The others stay empty. It has to be set before the first slot is added, since the
    // buffers are grown by it.
    Store store = Store::I64;
    PodBuffer<qint64> i64;
    PodBuffer<double> f64;
    PodBuffer<quint8> u8;
    // The bytes of all cells, one after the other. A cell is the piece of len bytes that starts at
    // off, and a replaced value leaves its old bytes behind until compact runs.
    PodBuffer<char> arena;
    // Offsets have 32 bits, which limits one column to 4294967295 bytes of text or blob data.
    PodBuffer<quint32> off;
    PodBuffer<quint32> len;
    PodBuffer<quint64> nulls;  // bit set: NULL
    qint64 garbage = 0;          // arena bytes no cell refers to

    // The arena gets no room here because the bytes per cell are not known yet; loadReserve
    // estimates them later. One word of nulls serves 64 slots, so 65 slots need 2 words.
    void reserve(size_t n)
    {
        switch (store) {
        case Store::I64: i64.reserve(n); break;
        case Store::F64: f64.reserve(n); break;
        case Store::U8: u8.reserve(n); break;
        case Store::Bytes: off.reserve(n); len.reserve(n); break;
        }
        nulls.reserve((n + 63) / 64);
    }

    // slot must equal the present number of cells, since the cell is pushed at the end. It starts
    // as NULL with a zero value. Slots 0, 64, 128 and so on begin a new word of nulls, which is
    // pushed with all bits set.
    void addSlot(size_t slot)
    {
        switch (store) {
        case Store::I64: i64.push_back(0); break;
        case Store::F64: f64.push_back(0); break;
        case Store::U8: u8.push_back(0); break;
        case Store::Bytes: off.push_back(0); len.push_back(0); break;
        }
        if ((slot & 63) == 0)
            nulls.push_back(~quint64(0));
        else
            nulls[slot >> 6] |= quint64(1) << (slot & 63);
    }

    // For byte columns len stands for both lists, as off and len are kept at the same length.
    size_t cellCount() const
    {
        switch (store) {
        case Store::I64: return i64.size();
        case Store::F64: return f64.size();
        case Store::U8: return u8.size();
        case Store::Bytes: return len.size();
        }
        return 0;
    }

    // NULL slots from the current end up to about `to` at once (a load): no further than the room
    // already given while there is some, so that room is not outgrown by the step.
    void addSlots(size_t to)
    {
        const size_t from = cellCount();
        if (from >= to)
            return;
        // Lowers `to` for the steps that follow as well. With cells for 64 slots, room for 100 and
        // a wish for 128, it stops at 100 and the null words are counted for 100. When the room is
        // used up, the full step is taken and resize doubles the memory.
        auto grow = [&](auto &buffer) {
            using T = typename std::remove_reference_t<decltype(buffer)>::value_type;
            if (buffer.capacity() > from)
                to = std::min(to, buffer.capacity());
            buffer.resize(to);
            // resize leaves the new elements undefined. Lengths above all must be zero, because
            // setBytes adds the old length of a cell to the garbage count.
            std::memset(static_cast<void *>(buffer.data() + from), 0, (to - from) * sizeof(T));
        };
        switch (store) {
        case Store::I64: grow(i64); break;
        case Store::F64: grow(f64); break;
        case Store::U8: grow(u8); break;
        case Store::Bytes:
            grow(len);
            grow(off);
            break;
        }
        // Marks the rest of the last word as NULL. With from = 70 these are bits 6 to 63 of word
        // 1, that is slots 70 to 127.
        if (from & 63)
            nulls[from >> 6] |= ~quint64(0) << (from & 63);
        const size_t words = (to + 63) / 64;
        for (size_t w = nulls.size(); w < words; ++w)
            nulls.push_back(~quint64(0));
    }

    // back to n slots after a load gave room ahead
    void trimSlots(size_t n)
    {
        if (cellCount() <= n)
            return;
        switch (store) {
        case Store::I64: i64.resize(n); break;
        case Store::F64: f64.resize(n); break;
        case Store::U8: u8.resize(n); break;
        case Store::Bytes:
            len.resize(n);
            off.resize(n);
            break;
        }
        // Lowers the counts only; shrink decides afterwards whether the memory is worth giving
        // back.
        nulls.resize((n + 63) / 64);
    }

    // Slot 70 is bit 6 of word 1: 70 / 64 = 1, and the remainder is 6.
    bool isNull(size_t slot) const { return (nulls[slot >> 6] >> (slot & 63)) & 1; }
    // Changes the bit alone. To make a byte cell NULL use setNull, which also accounts for the
    // bytes the cell gives up.
    void setNullFlag(size_t slot, bool null)
    {
        if (null)
            nulls[slot >> 6] |= quint64(1) << (slot & 63);
        else
            nulls[slot >> 6] &= ~(quint64(1) << (slot & 63));
    }

    // The length is set to zero along with the flag, so the same bytes are not counted as garbage
    // a second time and compact passes over the cell. A number stays in its buffer behind the
    // flag, so readers have to test isNull first.
    void setNull(size_t slot)
    {
        if (store == Store::Bytes) {
            garbage += len[slot];
            len[slot] = 0;
            off[slot] = 0;
        }
        setNullFlag(slot, true);
    }

    // Gives the cell size bytes at the end of the arena and returns their address, for a caller
    // that writes the content itself. The bytes are undefined until then. The pointer holds only
    // until the next write to this column, which may move the arena. Returns null for a column
    // without an arena or when the limit is reached.
    char *bytesBuffer(size_t slot, size_t size)
    {
        if (store != Store::Bytes)
            return nullptr;
        garbage += len[slot];
        // Dropping the garbage is tried first when the 32-bit offsets would overflow. If the value
        // still does not fit, it is refused.
        if (arena.size() + size > std::numeric_limits<quint32>::max())
            compact();
        if (arena.size() + size > std::numeric_limits<quint32>::max() || size > std::numeric_limits<quint32>::max())
            return nullptr;
        const size_t at = arena.size();
        arena.resize(at + size);
        off[slot] = quint32(at);
        len[slot] = quint32(size);
        setNullFlag(slot, false);
        return arena.data() + at;
    }

    // Puts the new bytes at the end of the arena, even when they would fit in the old place, and
    // counts the old ones as garbage. data must not point into this arena, since compact and
    // append can both move it. Returns false when the column would pass the 32-bit limit.
    bool setBytes(size_t slot, const char *data, size_t size)
    {
        garbage += len[slot];
        if (arena.size() + size > std::numeric_limits<quint32>::max())
            compact();
        if (arena.size() + size > std::numeric_limits<quint32>::max())
            return false;
        off[slot] = quint32(arena.size());
        len[slot] = quint32(size);
        arena.append(data, size);
        setNullFlag(slot, false);
        // Tidying waits until offset, length and flag of the new cell are set, because compact
        // moves cells by what these say.
        if (garbage > (1 << 20))
            maybeCompact();
        return true;
    }

    // A view into the arena, good until the next write to this column. NULL and empty text both
    // give a view of length zero, so ask isNull to tell them apart.
    QByteArrayView bytes(size_t slot) const
    {
        if (store != Store::Bytes || isNull(slot))
            return {};
        return QByteArrayView(arena.data() + off[slot], qsizetype(len[slot]));
    }

    // Compacts when garbage is both over 1 MiB and over half of the arena. An arena of 10 MiB with
    // 3 MiB of garbage is left alone, one with 6 MiB is rewritten. The copying is thus paid for by
    // the space it wins.
    void maybeCompact()
    {
        if (garbage > (1 << 20) && garbage > qint64(arena.size() / 2))
            compact();
    }

    // Writes the live bytes into a new arena in slot order and sets the offsets anew. Views from
    // bytes and pointers from bytesBuffer are no longer good afterwards. Freed slots have length
    // zero and take no space.
    void compact()
    {
        PodBuffer<char> fresh;
        // Only a first guess of the room: append grows the buffer if it is too little, and the min
        // keeps the subtraction from going below zero.
        fresh.reserve(arena.size() - size_t(std::min<qint64>(garbage, qint64(arena.size()))));
        for (size_t s = 0; s < len.size(); ++s) {
            if (len[s] == 0) {
                off[s] = 0;
                continue;
            }
            const size_t at = fresh.size();
            fresh.append(arena.data() + off[s], len[s]);
            off[s] = quint32(at);
        }
        arena.swap(fresh);
        garbage = 0;
    }

    // A NULL goes through setNull and not just the flag, so that bytes held by the target cell are
    // counted as garbage.
    void copyCell(size_t from, size_t to)
    {
        if (isNull(from)) {
            setNull(to);
            return;
        }
        switch (store) {
        case Store::I64: i64[to] = i64[from]; break;
        case Store::F64: f64[to] = f64[from]; break;
        case Store::U8: u8[to] = u8[from]; break;
        case Store::Bytes: {
            // the arena may move while growing: copy the source bytes first
            const std::string src(arena.data() + off[from], len[from]);
            setBytes(to, src.data(), src.size());
            break;
        }
        }
        setNullFlag(to, false);
    }

    bool sameCell(size_t a, size_t b) const
    {
        const bool na = isNull(a);
        if (na != isNull(b))
            return false;
        if (na)
            return true;
        switch (store) {
        case Store::I64: return i64[a] == i64[b];
        case Store::F64: return f64[a] == f64[b];
        case Store::U8: return u8[a] == u8[b];
        case Store::Bytes: return bytes(a) == bytes(b);
        }
        return false;
    }

    // Counts the room taken, not the part in use, so space reserved ahead shows up here.
    qint64 bytesHeld() const
    {
        return qint64(i64.capacity() * sizeof(qint64) + f64.capacity() * sizeof(double) + u8.capacity()
                      + arena.capacity() + off.capacity() * sizeof(quint32) + len.capacity() * sizeof(quint32)
                      + nulls.capacity() * sizeof(quint64));
    }

    // gives back room only when there is much of it: the copy costs more than a little slack
    template <class V>
    static void shrinkLoose(V &v)
    {
        // For 800 elements the allowed slack is 800 / 8 + 64 = 164: a capacity of 960 is kept, one
        // of 1000 is cut down to 800.
        if (v.capacity() - v.size() > v.size() / 8 + 64)
            v.shrink_to_fit();
    }

    void shrink()
    {
        shrinkLoose(i64);
        shrinkLoose(f64);
        shrinkLoose(u8);
        shrinkLoose(off);
        shrinkLoose(len);
        shrinkLoose(nulls);
        // the arena grew by doubling: copying it down costs more than the space it gives back
    }
};

// What a slot holds.
enum SlotState : quint8 {
    SUnchanged,
    // A new row has this state from the start of its insert, but it joins the change log only when
    // post stores it.
    SInserted,
    SModified,
    SDeleted,
    SOriginal,  // original cells of a modified or deleted row
    SDead,      // freed: a cancelled or committed-away row
};

// The whole trimmed text has to be a decimal integer: " 42 " gives 42, while "4.0" and an empty
// text fail.
bool parseIntText(QString text, qint64 &out)
{
    bool ok = false;
    out = text.trimmed().toLongLong(&ok);
    return ok;
}

// Date and time texts: ISO 8601 and the compact storage forms.
bool parseDateText(QStringView s, QDate &out)
{
    s = s.trimmed();
    // Eight characters are read as yyyyMMdd: 20240229 gives 29 February 2024, while 20230229 fails
    // the validity test below because there is no such day.
    if (s.size() == 8) {
        bool ok = false;
        const int y = s.first(4).toInt(&ok);
        if (!ok)
            return false;
        const int m = s.sliced(4, 2).toInt(&ok);
        if (!ok)
            return false;
        const int d = s.sliced(6, 2).toInt(&ok);
        if (!ok)
            return false;
        out = QDate(y, m, d);
        return out.isValid();
    }
    // Only a text of ten characters, such as 2024-02-29, goes to the ISO parser. One with a time
    // after the date is refused here, and parseDateTimeText splits it.
    if (s.size() != 10)
        return false;
    out = QDate::fromString(s.toString(), Qt::ISODate);
    return out.isValid();
}

bool parseTimeText(QStringView s, QTime &out)
{
    s = s.trimmed();
    // The third character tells the two forms apart: it is a digit in 093015 and a colon in
    // 09:30:15. With fewer than six characters, as in 09:30, the text goes to the ISO parser.
    if (s.size() >= 6 && s[2].isDigit()) {  // hhnnss[.zzz]
        bool ok1 = false, ok2 = false, ok3 = false;
        const int h = s.first(2).toInt(&ok1), n = s.sliced(2, 2).toInt(&ok2), sec = s.sliced(4, 2).toInt(&ok3);
        int ms = 0;
        if (!ok1 || !ok2 || !ok3)
            return false;
        if (s.size() > 6) {
            // After the six digits there may be a dot with one to three digits, which makes 8 to
            // 10 characters in all. A dot alone is refused.
            if (s[6] != u'.' || s.size() > 10 || s.size() == 7)
                return false;
            bool ok = false;
            QString frac = s.sliced(7).toString();
            // Fills the fraction up to milliseconds: .5 becomes 500 and .05 becomes 050, that is
            // 50 ms.
            while (frac.size() < 3)
                frac += u'0';
            ms = frac.toInt(&ok);
            if (!ok)
                return false;
        }
        out = QTime(h, n, sec, ms);
        return out.isValid();
    }
    out = QTime::fromString(s.toString(), Qt::ISODateWithMs);
    return out.isValid();
}

bool parseDateTimeText(QStringView s, QDateTime &out)
{
    s = s.trimmed();
    QDate d;
    // A date alone is taken as midnight of that day.
    if (parseDateText(s, d)) {
        out = QDateTime(d, QTime(0, 0));
        return true;
    }
    // Either T or a space may divide the two parts, and each part may have its own form:
    // 20240229T093015 and 2024-02-29 09:30 both work.
    qsizetype sep = s.indexOf(u'T');
    if (sep < 0)
        sep = s.indexOf(u' ');
    if (sep < 0)
        return false;
    QTime t;
    if (!parseDateText(s.first(sep), d) || !parseTimeText(s.sliced(sep + 1), t))
        return false;
    out = QDateTime(d, t);
    return out.isValid();
}

// Blanks alone count as empty too. Values that are not text or bytes are never empty in this
// sense, so a zero is kept as a number.
bool isEmptyText(const QVariant &v)
{
    const int t = v.typeId();
    return (t == QMetaType::QString || t == QMetaType::QByteArray) && v.toString().trimmed().isEmpty();
}

// Brings a value to the form the kind stores; false when it does not fit.
bool normalize(FieldKind kind, const QVariant &in, QVariant &out)
{
    // An invalid QVariant is the one form of NULL from here on: writeCell turns it into the NULL
    // flag and readCell gives it back for a NULL cell.
    if (!in.isValid() || in.isNull()) {
        out = QVariant();
        return true;
    }
    const int t = in.typeId();
    if (isTextKind(kind)) {
        if (t == QMetaType::QByteArray)
            out = QString::fromUtf8(in.toByteArray());
        else if (in.canConvert<QString>())
            out = in.toString();
        else
            return false;
        return true;
    }
    if (kind == FieldKind::Blob) {
        if (t == QMetaType::QByteArray)
            out = in.toByteArray();
        else if (t == QMetaType::QString)
            out = in.toString().toUtf8();
        else
            return false;
        return true;
    }
    // Stands after the text and blob branches, so in those fields an empty string stays a value of
    // its own and does not become NULL.
    if (isEmptyText(in)) {  // a cleared editor gives NULL in a non-text field
        out = QVariant();
        return true;
    }
    switch (kind) {
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::AutoInc: {
        qint64 v = 0;
        switch (t) {
        case QMetaType::Bool: v = in.toBool() ? 1 : 0; break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong: v = in.toLongLong(); break;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = in.toULongLong();
            // The upper half of the unsigned range has no place in a signed cell;
            // normalizeUnsigned handles the fields that need it.
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                return false;
            v = qint64(u);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = in.toDouble();
            // Whole numbers only: 3.0 is stored as 3 and 3.5 is refused. The bound of 9.0e18 lies
            // below the largest qint64, about 9.22e18, so the conversion cannot overflow.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
                return false;
            v = qint64(d);
            break;
        }
        case QMetaType::QString:
        case QMetaType::QByteArray:
            if (!parseIntText(in.toString(), v))
                return false;
            break;
        default:
            return false;
        }
        // Takes the signed and the unsigned 16-bit range together, -32768 to 65535. The cell has
        // 64 bits, so 65535 is stored and read back as 65535. The test for Int32 below does the
        // same up to 4294967295.
        if (kind == FieldKind::Int16 && (v < -32768 || v > 65535))
            return false;
        if (kind == FieldKind::Int32 && (v < std::numeric_limits<qint32>::min() || v > qint64(0xffffffffLL)))
            return false;
        // Has the same type that readCell returns for a signed integer, so the comparisons in
        // setValue, locate and sameAsBuffer compare like with like.
        out = QVariant::fromValue<qlonglong>(v);
        return true;
    }
    case FieldKind::Float:
    case FieldKind::Currency: {
        bool ok = false;
        double d = 0;
        if (t == QMetaType::QString || t == QMetaType::QByteArray)
            d = in.toString().trimmed().toDouble(&ok);
        else if (t == QMetaType::Bool)
            d = in.toBool() ? 1 : 0, ok = true;
        else if (in.canConvert<double>() && t != QMetaType::QDate && t != QMetaType::QDateTime && t != QMetaType::QTime)
            d = in.toDouble(&ok);
        // Infinity and NaN are refused even when a text spells them.
        if (!ok || !std::isfinite(d))
            return false;
        out = d;
        return true;
    }
    case FieldKind::Boolean: {
        if (t == QMetaType::Bool) {
            out = in.toBool();
            return true;
        }
        if (t == QMetaType::QString || t == QMetaType::QByteArray) {
            const QString s = in.toString().trimmed();
            // As text, true and false in upper or lower case, 1 and 0 are understood; any other
            // word is refused. Numbers are taken below, with 0 as false and the rest as true.
            if (s.compare(u"true", Qt::CaseInsensitive) == 0 || s == u"1") {
                out = true;
                return true;
            }
            if (s.compare(u"false", Qt::CaseInsensitive) == 0 || s == u"0") {
                out = false;
                return true;
            }
            return false;
        }
        bool ok = false;
        const qint64 v = in.toLongLong(&ok);
        if (!ok)
            return false;
        out = v != 0;
        return true;
    }
    case FieldKind::Date: {
        QDate d;
        if (t == QMetaType::QDate)
            d = in.toDate();
        else if (t == QMetaType::QDateTime)
            d = in.toDateTime().date();
        else if (t == QMetaType::QString || t == QMetaType::QByteArray) {
            QDateTime dt;
            // A text with date and time is accepted for a date field and gives its day: 2024-02-29
            // 09:30 becomes 29 February.
            if (!parseDateText(in.toString(), d) && parseDateTimeText(in.toString(), dt))
                d = dt.date();
        }
        if (!d.isValid())
            return false;
        out = d;
        return true;
    }
    case FieldKind::Time: {
        QTime tm;
        if (t == QMetaType::QTime)
            tm = in.toTime();
        else if (t == QMetaType::QDateTime)
            tm = in.toDateTime().time();
        else if (t == QMetaType::QString || t == QMetaType::QByteArray)
            parseTimeText(in.toString(), tm);
        if (!tm.isValid())
            return false;
        out = tm;
        return true;
    }
    case FieldKind::DateTime:
    case FieldKind::TimeStamp: {
        QDateTime dt;
        if (t == QMetaType::QDateTime) {
            const QDateTime src = in.toDateTime();
            // Keeps the date and time as they read in the source and drops its time zone, since
            // the cell has no room for one. 12:00 in UTC is stored as 12:00. readCell builds its
            // value the same way, so a stored and a normalized value can be compared.
            dt = QDateTime(src.date(), src.time());
        } else if (t == QMetaType::QDate) {
            dt = QDateTime(in.toDate(), QTime(0, 0));
        } else if (t == QMetaType::QString || t == QMetaType::QByteArray) {
            parseDateTimeText(in.toString(), dt);
        }
        if (!dt.isValid() || !dt.date().isValid())
            return false;
        out = dt;
        return true;
    }
    default:
        return false;
    }
}

// The same for an unsigned 64-bit field: 0 to 18446744073709551615.
bool normalizeUnsigned(const QVariant &in, QVariant &out)
{
    // Gives the same form of NULL as normalize, blank text included.
    if (!in.isValid() || in.isNull() || isEmptyText(in)) {
        out = QVariant();
        return true;
    }
    quint64 u = 0;
    switch (in.typeId()) {
    case QMetaType::Bool: u = in.toBool() ? 1 : 0; break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qint64 v = in.toLongLong();
        if (v < 0)
            return false;
        u = quint64(v);
        break;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: u = in.toULongLong(); break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = in.toDouble();
        // The bound is 2 to the power 64. The largest value allowed, one less, has no exact
        // double, so the test has to be "at or above" this number.
        if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d >= 18446744073709551616.0)
            return false;
        u = quint64(d);
        break;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = in.toString().trimmed();
        bool ok = false;
        u = s.toULongLong(&ok);
        // Any leading minus sign is refused, which turns down "-0" as well.
        if (!ok || s.startsWith(QLatin1Char('-')))
            return false;
        break;
    }
    default:
        return false;
    }
    out = QVariant::fromValue<qulonglong>(u);
    return true;
}

// The way into the table for a single value. unsignedInt is worked out by addField, so both ways
// stay in step with how readCell interprets the cell.
bool normalizeField(const FieldDef &f, const QVariant &in, QVariant &out)
{
    return f.unsignedInt ? normalizeUnsigned(in, out) : normalize(f.kind, in, out);
}

// NULL becomes an empty text, the same as an empty string does. Times are shown to the second, so
// milliseconds that are stored do not appear. Numbers are written without an exponent and with as
// many digits as needed: 0.1 stays 0.1.
QString formatVariant(FieldKind kind, const QVariant &v)
{
    if (!v.isValid())
        return QString();
    switch (kind) {
    case FieldKind::Date: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldKind::Time: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case FieldKind::DateTime:
    case FieldKind::TimeStamp: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case FieldKind::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Float:
    case FieldKind::Currency: return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    case FieldKind::Blob: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

}  // namespace

// Everything that makes up the content of a table, in one value that can be copied, moved or reset
// as a whole. Slots are added at the end and a freed one is not used again, so a slot number can
// serve as a lasting row id until the table is closed or emptied.
struct TableData {
    QVector<FieldDef> fields;
    QHash<QString, int> byName;  // case-folded field name -> index
    std::vector<Column> cols;
    bool open = false;
    MemTable::State state = MemTable::State::Inactive;
    // One state per slot; its length is the number of slots, and outside a load the columns have
    // exactly as many cells.
    std::vector<quint8> slotState;
    QHash<int, int> originals;  // slot -> slot of its original cells
    QVector<int> shown;         // slots of the shown rows, in order
    // Deleted rows stay in this list at their old place, which lets cancelUpdates bring them back
    // where they were.
    QVector<int> order;         // shown and deleted rows, in order
    std::vector<int> log;       // changed rows, in the order of their first change
    std::vector<char> loadLogged;  // while loading: slot already in the log
    // An index into shown, not a slot number; -1 when there is no current row.
    int cur = -1;
    bool eof = true;
    bool bof = true;
    // edit buffer
    QVector<QVariant> buffer;
    // The slot the edit buffer belongs to; -1 outside an edit.
    int editSlot = -1;
    bool loading = false;
    int expectedRows = 0;
    int reservedRows = 0;  // rows the last reserve of a load gave room for
    size_t loadSlotRoom = 0;  // slots every column has room for while loading
    static constexpr size_t kLoadSlotStep = 64;
    // The reverse of shown, built on demand by rowOf. It is mutable because that happens while
    // reading.
    mutable std::vector<int> rowOfSlot;
    mutable bool rowMapValid = false;

    size_t slotCount() const { return slotState.size(); }
    bool validSlot(qint64 s) const { return s >= 0 && size_t(s) < slotState.size(); }
    bool validRow(int row) const { return row >= 0 && row < shown.size(); }
    bool editing() const { return state == MemTable::State::Insert || state == MemTable::State::Edit; }

    // Adds one slot to every column and returns its number, with all cells NULL. Row lists, log
    // and originals are left to the caller.
    int addSlot(quint8 st)
    {
        const size_t s = slotState.size();
        if (loading) {
            // a load gives the columns room for slots in steps, not one slot at a time
            if (s >= loadSlotRoom) {
                // addSlots may stop early at the room a column has, so the column with the fewest
                // cells sets how far the load can go before asking again. In a fresh load without
                // reserved room, slot 0 gives each column 64 cells and the next 63 slots only push
                // their state.
                size_t room = std::numeric_limits<size_t>::max();
                for (Column &c : cols) {
                    c.addSlots(s + kLoadSlotStep);
                    room = std::min(room, c.cellCount());
                }
                loadSlotRoom = room;
            }
        } else {
            for (Column &c : cols)
                c.addSlot(s);
        }
        slotState.push_back(st);
        return int(s);
    }

    // Setting the cells to NULL releases their bytes as garbage, and the arena is compacted if
    // enough has gathered. slotState keeps its length, so references to its elements stay good
    // across this call.
    void freeSlot(int s)
    {
        for (Column &c : cols) {
            c.setNull(size_t(s));
            c.maybeCompact();
        }
        slotState[size_t(s)] = SDead;
    }

    void copySlot(int from, int to)
    {
        for (Column &c : cols)
            c.copyCell(size_t(from), size_t(to));
    }

    // Reads the stored cell and knows nothing of the edit buffer; value decides between the two.
    // NULL comes back as an invalid QVariant.
    QVariant readCell(int slot, int f) const
    {
        const Column &c = cols[size_t(f)];
        if (c.isNull(size_t(slot)))
            return QVariant();
        const FieldKind kind = fields[f].kind;
        switch (kind) {
        case FieldKind::Boolean: return bool(c.u8[size_t(slot)]);
        case FieldKind::Float:
        case FieldKind::Currency: return c.f64[size_t(slot)];
        case FieldKind::Blob: return c.bytes(size_t(slot)).toByteArray();
        case FieldKind::Date: return QDate::fromJulianDay(c.i64[size_t(slot)]);
        case FieldKind::Time: return QTime::fromMSecsSinceStartOfDay(int(c.i64[size_t(slot)]));
        case FieldKind::DateTime:
        case FieldKind::TimeStamp: {
            const qint64 v = c.i64[size_t(slot)];
            // Splits the packed number again. Rounding down keeps the milliseconds between 0 and
            // 86399999 even when v is negative.
            const qint64 jd = floorDiv(v, kMsecsPerDay);
            return QDateTime(QDate::fromJulianDay(jd), QTime::fromMSecsSinceStartOfDay(int(v - jd * kMsecsPerDay)));
        }
        default:
            if (isTextKind(kind)) {
                const QByteArrayView b = c.bytes(size_t(slot));
                return QString::fromUtf8(b.data(), b.size());
            }
            // An unsigned value shares the 64 bits of the signed cell: 18446744073709551615 is
            // held as -1 and is turned back here.
            if (fields[f].unsignedInt)
                return QVariant::fromValue<qulonglong>(quint64(c.i64[size_t(slot)]));
            return QVariant::fromValue<qlonglong>(c.i64[size_t(slot)]);
        }
    }

    // v is normalized for the field's kind.
    bool writeCell(int slot, int f, const QVariant &v)
    {
        Column &c = cols[size_t(f)];
        if (!v.isValid()) {
            c.setNull(size_t(slot));
            return true;
        }
        const FieldKind kind = fields[f].kind;
        switch (kind) {
        case FieldKind::Boolean: c.u8[size_t(slot)] = v.toBool() ? 1 : 0; break;
        case FieldKind::Float:
        case FieldKind::Currency: c.f64[size_t(slot)] = v.toDouble(); break;
        case FieldKind::Blob: {
            const QByteArray b = v.toByteArray();
            // setBytes clears the NULL flag itself, and its false, meaning that the column is
            // full, is passed on.
            return c.setBytes(size_t(slot), b.constData(), size_t(b.size()));
        }
        case FieldKind::Date: c.i64[size_t(slot)] = v.toDate().toJulianDay(); break;
        case FieldKind::Time: c.i64[size_t(slot)] = v.toTime().msecsSinceStartOfDay(); break;
        case FieldKind::DateTime:
        case FieldKind::TimeStamp: {
            const QDateTime dt = v.toDateTime();
            // The counterpart of the split in readCell; both have to use the same formula.
            c.i64[size_t(slot)] = dt.date().toJulianDay() * kMsecsPerDay + dt.time().msecsSinceStartOfDay();
            break;
        }
        default:
            if (isTextKind(kind)) {
                const QByteArray b = v.toString().toUtf8();
                return c.setBytes(size_t(slot), b.constData(), size_t(b.size()));
            }
            c.i64[size_t(slot)] = fields[f].unsignedInt ? qint64(v.toULongLong()) : v.toLongLong();
            break;
        }
        c.setNullFlag(size_t(slot), false);
        return true;
    }

    // Lets post recognise an edit that changed nothing. NULL equals NULL here, as two invalid
    // QVariants compare equal.
    bool sameAsBuffer(int slot) const
    {
        for (int f = 0; f < fields.size(); ++f)
            if (readCell(slot, f) != buffer[f])
                return false;
        return true;
    }

    int rowOf(int slot) const
    {
        // Builds the whole map at the first question after a change that moved rows, so many
        // questions in a row cost one pass over shown. Slots that are not shown, such as deleted
        // rows, give -1.
        if (!rowMapValid) {
            rowOfSlot.assign(slotState.size(), -1);
            for (int r = 0; r < shown.size(); ++r)
                rowOfSlot[size_t(shown[r])] = r;
            rowMapValid = true;
        }
        // slots added after the map was made are not shown (originals), else the map was kept up
        return validSlot(slot) && size_t(slot) < rowOfSlot.size() ? rowOfSlot[size_t(slot)] : -1;
    }

    // A row was added at the end or the last row went: the map stays valid without a rebuild.
    void appendedLast(int slot)
    {
        if (!rowMapValid)
            return;
        // Slots in between, such as originals that were added since, are filled with -1 because
        // they have no row. shown must already contain the new slot, since its size gives the row
        // number.
        if (rowOfSlot.size() <= size_t(slot))
            rowOfSlot.resize(size_t(slot) + 1, -1);
        rowOfSlot[size_t(slot)] = int(shown.size()) - 1;
    }
    // Taking away the last row shifts no other, so one entry is enough. For a row in the middle
    // the caller marks the map as not valid instead.
    void removedLast(int slot)
    {
        if (rowMapValid && size_t(slot) < rowOfSlot.size())
            rowOfSlot[size_t(slot)] = -1;
    }

    void removeFromLog(int slot)
    {
        auto it = std::find(log.begin(), log.end(), slot);
        if (it != log.end())
            log.erase(it);
    }

    // Searches from the end, which finds a row that was appended lately after a few steps.
    void removeFromOrder(int slot)
    {
        const qsizetype i = order.lastIndexOf(slot);
        if (i >= 0)
            order.remove(i);
    }

    // First change of an unchanged row: keep its cells as the original.
    void keepOriginal(int slot)
    {
        // Has to run before the new value is written, or the copy would hold the new value. With
        // 20 slots in use, the original of slot 5 goes to slot 20: the row keeps its number and
        // only the copy gets a new one, which is in neither shown nor order.
        const int o = addSlot(SOriginal);
        copySlot(slot, o);
        originals.insert(slot, o);
        slotState[size_t(slot)] = SModified;
        log.push_back(slot);
    }
};

// Listeners and hook stand outside TableData on purpose of this split: moving, swapping or closing
// replaces t, while whoever watches this table stays registered with it.
struct MemTable::Impl {
    TableData t;
    std::vector<Listener *> listeners;
    BeforePostHook hook;

    template<typename F>
    void notify(F f)
    {
        // Walks a copy, so that a listener may add or remove listeners from inside its callback.
        // One that is removed during the round can still be called from this copy.
        const std::vector<Listener *> copy = listeners;
        for (Listener *l : copy)
            f(l);
    }
    void aboutToReset() { notify([](Listener *l) { l->tableAboutToReset(); }); }
    void reset() { notify([](Listener *l) { l->tableReset(); }); }
    void cells(int row, int a, int b) { notify([=](Listener *l) { l->cellsChanged(row, a, b); }); }
};

MemTable::MemTable() : d(std::make_unique<Impl>()) {}
// Listeners are told while d still exists, so they can call removeListener from tableDestroyed.
MemTable::~MemTable()
{
    if (!d)
        return;
    const auto listeners = d->listeners;
    for (Listener *listener : listeners)
        listener->tableDestroyed();
}

// Takes over the content only. Listeners and hook of the other table stay with it, and its
// listeners see a reset to an empty, closed table.
MemTable::MemTable(MemTable &&other) noexcept : d(std::make_unique<Impl>())
{
    other.d->aboutToReset();
    std::swap(d->t, other.d->t);
    other.d->reset();
}

MemTable &MemTable::operator=(MemTable &&other) noexcept
{
    if (this == &other)
        return *this;
    d->aboutToReset();
    other.d->aboutToReset();
    d->t = std::move(other.d->t);
    // Moving from the containers does not reset plain members such as open, cur or state, so the
    // source gets a fresh TableData.
    other.d->t = TableData();
    other.d->reset();
    d->reset();
    return *this;
}

// The copy has the same slot numbers, so row ids hold for both tables, and it includes pending
// changes and a running edit. It starts without listeners and hook.
MemTable MemTable::clone() const
{
    MemTable copy;
    copy.d->t = d->t;
    return copy;
}

void MemTable::swap(MemTable &other)
{
    if (this == &other)
        return;
    d->aboutToReset();
    other.d->aboutToReset();
    std::swap(d->t, other.d->t);
    other.d->reset();
    d->reset();
}

// ---- structure

int MemTable::addField(const FieldDef &def)
{
    TableData &t = d->t;
    // An open table may have slots, and a new column would have no cells for them, so fields are
    // accepted while closed only. Names must be present and differ in more than upper and lower
    // case. -1 reports a refusal.
    if (t.open || def.name.isEmpty() || hasField(def.name))
        return -1;
    FieldDef f = def;
    // Brings the flags in line with the kind: autoInc is dropped from a field that is not an
    // integer, and is set for the AutoInc kind whatever the caller gave.
    if (f.autoInc && !isIntegerKind(f.kind))
        f.autoInc = false;
    if (f.kind == FieldKind::AutoInc)
        f.autoInc = true;
    if (f.kind == FieldKind::FixedText)
        f.fixedLen = true;
    // Worked out here from kind and type name, overwriting what the caller passed. It switches
    // normalizeField, readCell and writeCell to the unsigned range.
    f.unsignedInt = f.kind == FieldKind::Int64 && f.typeName == QLatin1String("UInt64");
    t.byName.insert(f.name.toCaseFolded(), int(t.fields.size()));
    t.fields.append(f);
    Column c;
    c.store = storeOf(f.kind);
    t.cols.push_back(std::move(c));
    return int(t.fields.size() - 1);
}

int MemTable::addField(const QString &name, FieldKind kind, int size)
{
    FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    return addField(f);
}

void MemTable::clearFields()
{
    if (d->t.open)
        return;
    d->t.fields.clear();
    d->t.byName.clear();
    d->t.cols.clear();
}

int MemTable::fieldCount() const { return int(d->t.fields.size()); }

const FieldDef &MemTable::field(int index) const
{
    // Stands in for an index out of range. Being static, it outlives the call, so the returned
    // reference stays good.
    static const FieldDef none;
    return index >= 0 && index < d->t.fields.size() ? d->t.fields[index] : none;
}

const QVector<FieldDef> &MemTable::fields() const { return d->t.fields; }

void MemTable::setFieldReadOnly(int index, bool readOnly)
{
    if (index >= 0 && index < d->t.fields.size())
        d->t.fields[index].readOnly = readOnly;
}

// Up to 16 fields are compared one by one, which needs no case-folded copy of the name; beyond
// that the hash is used. The -1 for an unknown name can be passed on, since the readers by row and
// field treat it as no value.
int MemTable::fieldIndex(QStringView name) const
{
    const QVector<FieldDef> &fs = d->t.fields;
    if (fs.size() > 16)
        return d->t.byName.value(name.toString().toCaseFolded(), -1);
    for (int i = 0; i < fs.size(); ++i)
        if (QStringView(fs[i].name).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool MemTable::hasField(QStringView name) const { return fieldIndex(name) >= 0; }

// ---- state

bool MemTable::open()
{
    TableData &t = d->t;
    if (t.open)
        return true;
    // A table without fields cannot be opened. Opening one that is open already succeeds and
    // leaves the cursor where it is.
    if (t.fields.isEmpty())
        return false;
    d->aboutToReset();
    t.open = true;
    t.state = State::Browse;
    t.cur = t.shown.isEmpty() ? -1 : 0;
    t.bof = true;
    t.eof = t.shown.isEmpty();
    d->reset();
    return true;
}

// Drops the fields together with the rows, the pending changes and a running edit, so the
// structure has to be added again before the next open.
void MemTable::close()
{
    d->aboutToReset();
    d->t = TableData();
    d->reset();
}

bool MemTable::isOpen() const { return d->t.open; }
MemTable::State MemTable::state() const { return d->t.state; }

// Removes rows, change log and edit but keeps the fields and stays open. Slot numbers start again
// from 0, so row ids taken before must not be used afterwards.
void MemTable::emptyTable()
{
    TableData &t = d->t;
    if (!t.open)
        return;
    d->aboutToReset();
    // Copied first, because the next assignment to t clears them.
    QVector<FieldDef> fields = t.fields;
    QHash<QString, int> byName = t.byName;
    t = TableData();
    t.byName = byName;
    for (const FieldDef &f : fields) {
        t.fields.append(f);
        Column c;
        c.store = storeOf(f.kind);
        t.cols.push_back(std::move(c));
    }
    t.open = true;
    t.state = State::Browse;
    d->reset();
}

// ---- rows

int MemTable::rowCount() const { return int(d->t.shown.size()); }

// The row id is the slot number. It stays the same when rows before it are inserted or deleted,
// which a row number does not.
MemTable::RowId MemTable::rowId(int row) const { return d->t.validRow(row) ? d->t.shown[row] : -1; }

// Gives -1 for a deleted row too: its id still exists, but it has no place among the shown rows.
int MemTable::rowOfId(RowId id) const
{
    if (!d->t.validSlot(id))
        return -1;
    return d->t.rowOf(int(id));
}

// Slots that hold originals or are freed also come out as Unchanged, so this answer does not prove
// that a row exists.
static MemTable::RowStatus statusOfSlot(quint8 s)
{
    switch (s) {
    case SInserted: return MemTable::RowStatus::Inserted;
    case SModified: return MemTable::RowStatus::Modified;
    case SDeleted: return MemTable::RowStatus::Deleted;
    default: return MemTable::RowStatus::Unchanged;
    }
}

MemTable::RowStatus MemTable::rowStatus(int row) const
{
    if (!d->t.validRow(row))
        return RowStatus::Unchanged;
    return statusOfSlot(d->t.slotState[size_t(d->t.shown[row])]);
}

// The slot whose stored cell is the value of row and field; -1 when there is none or the value
// is in the edit buffer.
static int storedSlot(const TableData &t, int row, int field)
{
    if (!t.validRow(row) || field < 0 || field >= t.fields.size() || (t.editing() && row == t.cur))
        return -1;
    return t.shown[row];
}

bool MemTable::isNull(int row, int field) const
{
    const int slot = storedSlot(d->t, row, field);
    if (slot >= 0)
        return d->t.cols[size_t(field)].isNull(size_t(slot));  // without making the value
    // Covers the row under edit, whose value is in the buffer, and a row or field out of range,
    // which counts as NULL.
    return !value(row, field).isValid();
}

// For the row under edit the answer comes from the buffer, so readers see values that are not
// posted yet. valueById reads the stored cell instead.
QVariant MemTable::value(int row, int field) const
{
    const TableData &t = d->t;
    if (!t.validRow(row) || field < 0 || field >= t.fields.size())
        return QVariant();
    if (t.editing() && row == t.cur)
        return t.buffer[field];
    return t.readCell(t.shown[row], field);
}

QVariant MemTable::value(int row, QStringView fieldName) const { return value(row, fieldIndex(fieldName)); }

QString MemTable::text(int row, int field) const
{
    if (field < 0 || field >= d->t.fields.size())
        return QString();
    return formatVariant(d->t.fields[field].kind, value(row, field));
}

// A number outside the 32-bit range gives the fallback and is not cut: 3000000000 returns
// fallback.
int MemTable::toInt32(int row, int field, int fallback) const
{
    const qint64 v = toInt(row, field, fallback);
    return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? fallback : int(v);
}

qint64 MemTable::toInt(int row, int field, qint64 fallback) const
{
    const QVariant v = value(row, field);
    if (!v.isValid())
        return fallback;
    switch (v.typeId()) {
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::ULongLong: {  // an unsigned value past the signed range has no qint64
        const qulonglong u = v.toULongLong();
        return u <= qulonglong(std::numeric_limits<qint64>::max()) ? qint64(u) : fallback;
    }
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double x = v.toDouble();
        // Rounds to the nearest whole number with halves away from zero, so 2.5 gives 3 and -2.5
        // gives -3. Writing to an integer field is stricter and refuses a fraction.
        return std::fabs(x) < 9.0e18 ? std::llround(x) : fallback;
    }
    case QMetaType::QString: {
        qint64 n = 0;
        return parseIntText(v.toString(), n) ? n : fallback;
    }
    default: return fallback;
    }
}

double MemTable::toDouble(int row, int field, double fallback) const
{
    const TableData &t = d->t;
    if (const int stored = storedSlot(t, row, field); stored >= 0) {
        // numbers straight from their column, without a QVariant
        const FieldKind kind = t.fields[field].kind;
        const auto slot = size_t(stored);
        const auto &c = t.cols[size_t(field)];
        if (kind == FieldKind::Float || kind == FieldKind::Currency)
            return c.isNull(slot) ? fallback : c.f64[slot];
        // Unsigned fields are kept out of this short way, because a large value sits in the signed
        // cell as a negative number. They go through value below.
        if (isIntegerKind(kind) && !t.fields[field].unsignedInt)
            return c.isNull(slot) ? fallback : double(c.i64[slot]);
    }
    const QVariant v = value(row, field);
    if (!v.isValid())
        return fallback;
    switch (v.typeId()) {
    case QMetaType::LongLong: return double(v.toLongLong());
    case QMetaType::ULongLong: return double(v.toULongLong());
    case QMetaType::Double: return v.toDouble();
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        bool ok = false;
        const double x = v.toString().trimmed().toDouble(&ok);
        return ok ? x : fallback;
    }
    default: return fallback;
    }
}

// Uses the rules of a Boolean field, so the text "1" or "True" counts as true. NULL and what
// cannot be understood give false.
bool MemTable::toBool(int row, int field) const
{
    const QVariant v = value(row, field);
    if (!v.isValid())
        return false;
    QVariant b;
    return normalize(FieldKind::Boolean, v, b) && b.toBool();
}

QDate MemTable::toDate(int row, int field) const
{
    const QVariant v = value(row, field);
    QVariant out;
    if (!v.isValid() || !normalize(FieldKind::Date, v, out))
        return QDate();
    return out.toDate();
}

QDateTime MemTable::toDateTime(int row, int field) const
{
    const QVariant v = value(row, field);
    QVariant out;
    if (!v.isValid() || v.typeId() == QMetaType::QTime || !normalize(FieldKind::DateTime, v, out))
        return QDateTime();
    return out.toDateTime();
}

// A blob gives its bytes; other kinds give their formatted text in UTF-8, so the number 42 becomes
// the two characters 4 and 2.
QByteArray MemTable::toBytes(int row, int field) const
{
    const QVariant v = value(row, field);
    if (!v.isValid())
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return text(row, field).toUtf8();
}

// Has two ways: in the row under edit the value goes to the buffer and waits for post, in any
// other row it is written and logged at once without passing the hook. False means a bad row or
// field, or a value that does not fit.
bool MemTable::setValue(int row, int field, const QVariant &value)
{
    TableData &t = d->t;
    if (!t.validRow(row) || field < 0 || field >= t.fields.size())
        return false;
    QVariant v;
    if (!normalizeField(t.fields[field], value, v))
        return false;
    if (t.editing() && row == t.cur) {
        t.buffer[field] = v;
        d->cells(row, field, field);
        return true;
    }
    const int slot = t.shown[row];
    // Writing the value that is already there counts as success but leaves the row unmarked, so it
    // does not appear among the pending changes.
    if (t.readCell(slot, field) == v)
        return true;
    // The copy has to be taken before the write below. A row that is already modified keeps its
    // first original, and an inserted one has none.
    if (t.slotState[size_t(slot)] == SUnchanged)
        t.keepOriginal(slot);
    if (!t.writeCell(slot, field, v))
        return false;
    d->cells(row, field, field);
    return true;
}

// ---- cursor

int MemTable::currentRow() const { return d->t.cur; }
// Counts from 1, and gives 0 when there is no current row.
int MemTable::recNo() const { return d->t.cur + 1; }

void MemTable::setCurrentRow(int row)
{
    TableData &t = d->t;
    if (!t.open || t.shown.isEmpty())
        return;
    // Leaving a row under edit posts it first. If that fails, the cursor stays, so the edit is not
    // lost.
    if (t.editing() && row != t.cur && !post())
        return;
    // A row outside the range is moved to the nearest one: with 10 rows, 50 leads to row 9 and -3
    // to row 0.
    t.cur = std::clamp(row, 0, int(t.shown.size()) - 1);
    t.bof = t.eof = false;
}

void MemTable::first()
{
    TableData &t = d->t;
    if (!t.open || (t.editing() && !post()))
        return;
    t.cur = t.shown.isEmpty() ? -1 : 0;
    t.bof = true;
    t.eof = t.shown.isEmpty();
}

void MemTable::last()
{
    TableData &t = d->t;
    if (!t.open || (t.editing() && !post()))
        return;
    t.cur = int(t.shown.size()) - 1;
    t.eof = true;
    t.bof = t.shown.isEmpty();
}

// At the last row the cursor stays and only eof is set. With 3 rows, the third next() after
// first() finds cur = 2, leaves it there and makes eof true, which ends a loop that tests eof
// before each row.
void MemTable::next()
{
    TableData &t = d->t;
    if (!t.open || (t.editing() && !post()))
        return;
    t.bof = false;
    if (t.cur + 1 < t.shown.size())
        ++t.cur;
    else
        t.eof = true;
}

// The mirror of next: at row 0 the cursor stays and bof is set.
void MemTable::prior()
{
    TableData &t = d->t;
    if (!t.open || (t.editing() && !post()))
        return;
    t.eof = false;
    if (t.cur > 0)
        --t.cur;
    else
        t.bof = true;
}

// A closed or empty table is at both ends at once, whatever the stored flags say.
bool MemTable::eof() const { return !d->t.open || d->t.eof || d->t.shown.isEmpty(); }
bool MemTable::bof() const { return !d->t.open || d->t.bof || d->t.shown.isEmpty(); }

// Searches from row 0 and stops at the first match, so it cannot step on to a second one. A
// running edit is posted first. Without a match the cursor stays where it was.
bool MemTable::locate(int field, const QVariant &value, bool caseInsensitive)
{
    TableData &t = d->t;
    if (!t.open || field < 0 || field >= t.fields.size())
        return false;
    if (t.editing() && !post())
        return false;
    const FieldKind kind = t.fields[field].kind;
    QVariant want;
    if (!normalizeField(t.fields[field], value, want))
        return false;
    // A search for NULL is not treated as text: it goes to the last comparison below, where an
    // invalid QVariant equals that of a NULL cell.
    const bool text = isTextKind(kind) && want.isValid();
    const QString wantText = text ? want.toString() : QString();
    const QByteArray wantUtf8 = text ? wantText.toUtf8() : QByteArray();
    const Column &c = t.cols[size_t(field)];
    for (int r = 0; r < t.shown.size(); ++r) {
        const size_t slot = size_t(t.shown[r]);
        bool hit;
        // An exact search compares the UTF-8 bytes in the arena and builds no QString per row;
        // ignoring case needs the decoded text.
        if (text && !caseInsensitive)
            hit = !c.isNull(slot) && c.bytes(slot) == QByteArrayView(wantUtf8);
        else if (text)
            hit = !c.isNull(slot) && t.readCell(int(slot), field).toString().compare(wantText, Qt::CaseInsensitive) == 0;
        else
            hit = t.readCell(int(slot), field) == want;
        if (hit) {
            t.cur = r;
            t.bof = t.eof = false;
            return true;
        }
    }
    return false;
}

bool MemTable::locate(QStringView fieldName, const QVariant &value, bool caseInsensitive)
{
    return locate(fieldIndex(fieldName), value, caseInsensitive);
}

// ---- edit buffer

static void startInsert(MemTable::Impl *d, int pos)
{
    TableData &t = d->t;
    const int slot = t.addSlot(SInserted);
    // Places the row in order just before the row it pushes down, since positions differ once rows
    // are deleted. With shown 0, 2 and order 0, 1, 2, an insert at row 1 finds slot 2 at index 2
    // and gives order 0, 1, new, 2. It has to be found before shown changes.
    const int orderPos = pos < t.shown.size() ? int(t.order.indexOf(t.shown[pos])) : int(t.order.size());
    d->notify([pos](MemTable::Listener *l) { l->rowsAboutToBeInserted(pos, pos); });
    const bool atEnd = pos == t.shown.size();
    t.shown.insert(pos, slot);
    t.order.insert(orderPos < 0 ? t.order.size() : orderPos, slot);
    if (atEnd)
        t.appendedLast(slot);
    else
        t.rowMapValid = false;
    t.cur = pos;
    t.bof = t.eof = false;
    t.state = MemTable::State::Insert;
    t.editSlot = slot;
    // Default QVariants, so each field of the new row starts as NULL. State, editSlot and buffer
    // are all set before rowsInserted goes out, so a listener that reads the new row gets these
    // values.
    t.buffer = QVector<QVariant>(t.fields.size());
    d->notify([pos](MemTable::Listener *l) { l->rowsInserted(pos, pos); });
}

void MemTable::append()
{
    TableData &t = d->t;
    if (!t.open || (t.editing() && !post()))
        return;
    startInsert(d.get(), int(t.shown.size()));
}

void MemTable::insert()
{
    TableData &t = d->t;
    if (!t.open || (t.editing() && !post()))
        return;
    // The new row takes the place of the current one, which moves down by one. Without a current
    // row it goes to the top.
    startInsert(d.get(), t.cur < 0 ? 0 : t.cur);
}

// Copies the cells of the current row into the buffer. The cells stay as they are until post,
// which is why cancel has nothing to restore. A running edit or insert is simply continued.
bool MemTable::edit()
{
    TableData &t = d->t;
    if (t.editing())
        return true;
    if (!t.open || !t.validRow(t.cur))
        return false;
    t.state = State::Edit;
    t.editSlot = t.shown[t.cur];
    t.buffer.resize(t.fields.size());
    for (int f = 0; f < t.fields.size(); ++f)
        t.buffer[f] = t.readCell(t.editSlot, f);
    return true;
}

// Starts an edit of the current row if none is running. The value is checked first, so a refused
// one does not open an edit.
bool MemTable::setFieldValue(int field, const QVariant &value)
{
    TableData &t = d->t;
    if (field < 0 || field >= t.fields.size())
        return false;
    QVariant v;
    if (!normalizeField(t.fields[field], value, v))
        return false;
    if (!t.editing() && !edit())
        return false;
    t.buffer[field] = v;
    d->cells(t.cur, field, field);
    return true;
}

bool MemTable::setFieldValue(QStringView fieldName, const QVariant &value)
{
    return setFieldValue(fieldIndex(fieldName), value);
}

QVariant MemTable::fieldValue(int field) const
{
    const TableData &t = d->t;
    if (field < 0 || field >= t.fields.size())
        return QVariant();
    if (t.editing())
        return t.buffer[field];
    return value(t.cur, field);
}

QVariant MemTable::fieldValue(QStringView fieldName) const { return fieldValue(fieldIndex(fieldName)); }

bool MemTable::post(QString *error)
{
    TableData &t = d->t;
    if (!t.open) {
        if (error)
            *error = QStringLiteral("The table is closed.");
        return false;
    }
    if (!t.editing())
        return true;
    // The hook runs while the row is still under edit, so it can read and change the buffer. If it
    // refuses, the edit stays open with its values and the text goes to the caller.
    if (d->hook) {
        QString err;
        if (!d->hook(*this, err)) {
            if (error)
                *error = err;
            return false;
        }
        if (!t.editing())  // the hook ended the edit itself
            return true;
    }
    const int slot = t.editSlot;
    const bool inserting = t.state == State::Insert;
    // An edit that changed nothing ends without an original, a log entry or a call to the
    // listeners.
    if (!inserting && t.sameAsBuffer(slot)) {
        t.state = State::Browse;
        t.editSlot = -1;
        t.buffer.clear();
        return true;
    }
    // Keeps the stored cells before the loop below overwrites them. It also puts the row in the
    // log.
    if (!inserting && t.slotState[size_t(slot)] == SUnchanged)
        t.keepOriginal(slot);
    for (int f = 0; f < t.fields.size(); ++f) {
        if (!t.writeCell(slot, f, t.buffer[f])) {
            if (error)
                *error = QStringLiteral("The value of field %1 is too large.").arg(t.fields[f].name);
            return false;
        }
    }
    // An inserted row is logged only now; until then hasPendingChanges does not count it, and
    // cancel has no log entry to take back.
    if (inserting)
        t.log.push_back(slot);
    // The edit ends before the listeners are told, so what they read in cellsChanged comes from
    // the stored cells and not from the buffer.
    t.state = State::Browse;
    t.editSlot = -1;
    t.buffer.clear();
    const int row = t.rowOf(slot);
    if (row >= 0 && !t.fields.isEmpty())
        d->cells(row, 0, int(t.fields.size()) - 1);
    return true;
}

void MemTable::cancel()
{
    TableData &t = d->t;
    if (!t.editing())
        return;
    const int slot = t.editSlot;
    const bool inserting = t.state == State::Insert;
    // Ended first, so that listeners called below no longer read the buffer. For a changed row
    // that is the whole undo, since its cells were not touched.
    t.state = State::Browse;
    t.editSlot = -1;
    t.buffer.clear();
    const int row = t.rowOf(slot);
    if (inserting) {
        if (row >= 0) {
            d->notify([row](Listener *l) { l->rowsAboutToBeRemoved(row, row); });
            t.shown.remove(row);
            // An insert that was not posted is in shown and order but not in the log, so these two
            // lists are all it has to leave.
            t.removeFromOrder(slot);
            if (row == t.shown.size())
                t.removedLast(slot);
            else
                t.rowMapValid = false;
            t.freeSlot(slot);
            // The cursor keeps its row number, where the row that had been pushed down now stands
            // again. If the new row was the last one, the cursor moves to the row before it, or to
            // -1 in an empty table.
            if (t.cur >= t.shown.size())
                t.cur = int(t.shown.size()) - 1;
            d->notify([row](Listener *l) { l->rowsRemoved(row, row); });
        }
    } else if (row >= 0 && !t.fields.isEmpty()) {
        d->cells(row, 0, int(t.fields.size()) - 1);
    }
}

bool MemTable::deleteCurrent()
{
    TableData &t = d->t;
    // A row that was not posted is simply dropped. This counts as a deletion, and the row that was
    // there before stays.
    if (t.state == State::Insert) {
        cancel();
        return true;
    }
    if (t.state == State::Edit)
        cancel();
    if (!t.open || !t.validRow(t.cur))
        return false;
    const int row = t.cur;
    const int slot = t.shown[row];
    d->notify([row](Listener *l) { l->rowsAboutToBeRemoved(row, row); });
    t.shown.remove(row);
    if (row == t.shown.size())
        t.removedLast(slot);
    else
        t.rowMapValid = false;
    switch (t.slotState[size_t(slot)]) {
    // A row added since the last commit goes without a trace: neither commit nor cancel has to
    // know about it.
    case SInserted:
        t.removeFromLog(slot);
        t.removeFromOrder(slot);
        t.freeSlot(slot);
        break;
    // No original copy is made, because deleting leaves the cells in their slot. originalValue
    // reads them from there.
    case SUnchanged:
        t.slotState[size_t(slot)] = SDeleted;
        t.log.push_back(slot);
        break;
    default:  // modified: stays where it is in the log
        t.slotState[size_t(slot)] = SDeleted;
        break;
    }
    if (t.cur >= t.shown.size())
        t.cur = int(t.shown.size()) - 1;
    if (t.shown.isEmpty())
        t.eof = t.bof = true;
    d->notify([row](Listener *l) { l->rowsRemoved(row, row); });
    return true;
}

void MemTable::setBeforePost(BeforePostHook hook) { d->hook = std::move(hook); }

// ---- change log

bool MemTable::hasPendingChanges() const { return !d->t.log.empty(); }

// Lists the rows in the order of their first change. A row that was modified and then deleted
// appears once, as Deleted, at its earlier place.
QVector<MemTable::Change> MemTable::pendingChanges() const
{
    QVector<Change> out;
    out.reserve(qsizetype(d->t.log.size()));
    for (int slot : d->t.log)
        out.append(Change{statusOfSlot(d->t.slotState[size_t(slot)]), slot});
    return out;
}

MemTable::RowStatus MemTable::statusById(RowId id) const
{
    if (!d->t.validSlot(id))
        return RowStatus::Unchanged;
    return statusOfSlot(d->t.slotState[size_t(id)]);
}

// Deleted rows pass, so their cells can be read by id until the updates are committed. Slots of
// originals do not pass; they are reached through originalValue or originalSlot.
static bool liveSlot(const TableData &t, MemTable::RowId id)
{
    if (!t.validSlot(id))
        return false;
    const quint8 s = t.slotState[size_t(id)];
    return s != SDead && s != SOriginal;
}

bool MemTable::isNullById(RowId id, int field) const { return !valueById(id, field).isValid(); }

// Reads the stored cell, so values of a running edit do not appear until post.
QVariant MemTable::valueById(RowId id, int field) const
{
    const TableData &t = d->t;
    if (!liveSlot(t, id) || field < 0 || field >= t.fields.size())
        return QVariant();
    return t.readCell(int(id), field);
}

// An inserted row has no original and gives NULL throughout. A row without a copy, unchanged or
// deleted straight away, still holds its original values in its own slot.
QVariant MemTable::originalValue(RowId id, int field) const
{
    const TableData &t = d->t;
    if (!liveSlot(t, id) || field < 0 || field >= t.fields.size())
        return QVariant();
    if (t.slotState[size_t(id)] == SInserted)
        return QVariant();
    const auto it = t.originals.constFind(int(id));
    return t.readCell(it == t.originals.constEnd() ? int(id) : it.value(), field);
}

// Makes the present state the new starting point: copies of originals are freed, deleted rows
// leave for good and the others become unchanged. Deleted rows left shown long before, so no row
// moves and no listener is called. Remaining rows keep their ids.
void MemTable::commitUpdates()
{
    TableData &t = d->t;
    if (t.log.empty())
        return;
    for (int slot : t.log) {
        quint8 &st = t.slotState[size_t(slot)];
        const auto it = t.originals.find(slot);
        if (it != t.originals.end()) {
            t.freeSlot(it.value());
            t.originals.erase(it);
        }
        if (st == SDeleted) {
            t.removeFromOrder(slot);
            t.freeSlot(slot);
        } else {
            st = SUnchanged;
        }
    }
    t.log.clear();
}

void MemTable::cancelUpdates()
{
    TableData &t = d->t;
    // A running insert must leave through cancel first, as it is not in the log and would
    // otherwise stay in order.
    if (t.editing())
        cancel();
    if (t.log.empty())
        return;
    d->aboutToReset();
    for (int slot : t.log) {
        quint8 &st = t.slotState[size_t(slot)];
        // Inserted rows leave order here, so that after the loop it holds just the rows from
        // before the changes.
        if (st == SInserted) {
            t.removeFromOrder(slot);
            t.freeSlot(slot);
            continue;
        }
        // A row that was deleted without being modified has no copy; setting its state back is
        // enough.
        const auto it = t.originals.find(slot);
        if (it != t.originals.end()) {
            t.copySlot(it.value(), slot);
            t.freeSlot(it.value());
            t.originals.erase(it);
        }
        st = SUnchanged;
    }
    t.log.clear();
    // Brings the deleted rows back to their places: shown 0, 2 with order 0, 1, 2 becomes 0, 1, 2.
    // Copying the list is right only after the inserted rows are out of it.
    t.shown = t.order;
    t.rowMapValid = false;
    if (t.cur >= t.shown.size())
        t.cur = int(t.shown.size()) - 1;
    if (t.cur < 0 && !t.shown.isEmpty())
        t.cur = 0;
    t.eof = t.bof = t.shown.isEmpty();
    d->reset();
}

// A second registration is ignored, so a listener is called once per event. The pointer is not
// owned: the listener has to remove itself before it goes, unless it has received tableDestroyed.
void MemTable::addListener(Listener *listener)
{
    if (listener && std::find(d->listeners.begin(), d->listeners.end(), listener) == d->listeners.end())
        d->listeners.push_back(listener);
}

void MemTable::removeListener(Listener *listener)
{
    if (!d)
        return;
    d->listeners.erase(std::remove(d->listeners.begin(), d->listeners.end(), listener), d->listeners.end());
}

// Adds up the room taken by columns, slot states, row lists and log. The map of originals, the row
// map and the edit buffer are not counted.
qint64 MemTable::storageBytes() const
{
    const TableData &t = d->t;
    qint64 n = 0;
    for (const Column &c : t.cols)
        n += c.bytesHeld();
    n += qint64(t.slotState.capacity()) + qint64(t.shown.capacity() + t.order.capacity()) * qint64(sizeof(int))
         + qint64(t.log.capacity() * sizeof(int));
    return n;
}

// ---- bulk loading

bool MemTable::beginLoad(int expectedRows)
{
    TableData &t = d->t;
    // A load fills a closed table that has its fields. Until endLoad, the load functions write
    // cells without telling listeners.
    if (t.open || t.fields.isEmpty())
        return false;
    t.open = true;
    t.state = State::Browse;
    t.loading = true;
    t.loadSlotRoom = 0;
    t.expectedRows = expectedRows;
    t.reservedRows = 0;
    // Zero or less means that the number of rows is unknown; the columns then grow as they fill.
    // Byte arenas get their room later, in loadReserve.
    if (expectedRows > 0) {
        for (Column &c : t.cols)
            c.reserve(size_t(expectedRows));
        t.slotState.reserve(size_t(expectedRows));
        t.shown.reserve(expectedRows);
        t.order.reserve(expectedRows);
    }
    return true;
}

void MemTable::loadReserve(int rows)
{
    TableData &t = d->t;
    const size_t have = t.slotState.size();
    const size_t rowsIn = size_t(t.order.size());
    // Does nothing if that many rows are in already.
    if (rows <= 0 || size_t(rows) <= rowsIn)
        return;
    // originals of modified rows take slots of their own
    const double slotsPerRow = rowsIn ? double(have) / double(rowsIn) : 1.0;
    const size_t slotCount = size_t(double(rows) * slotsPerRow) + 1;
    // Projects the bytes read so far over all rows, with 5 percent and 256 bytes on top. If 64
    // rows hold 1280 bytes, that is 20 each, and 1000 rows give 21000 + 256 = 21256 bytes. Before
    // the first row there is nothing to project from.
    auto arenaWant = [&](const Column &c) {
        return rowsIn ? size_t(double(c.arena.size()) / double(rowsIn) * rows * 1.05) + 256 : size_t(0);
    };
    // Rounds each part up to 64 bytes, so the next one starts on a 64-byte boundary again: 100
    // numbers of 4 bytes take 448, not 400.
    auto piece = [](size_t n, size_t size) { return (n * size + 63) & ~size_t(63); };

    // This sum and the give calls further down must name the same parts with the same sizes,
    // because give only moves on through the region and does not check its end.
    size_t total = 0;
    for (const Column &c : t.cols) {
        total += piece((slotCount + 63) / 64, sizeof(quint64));
        switch (c.store) {
        case Store::I64: total += piece(slotCount, sizeof(qint64)); break;
        case Store::F64: total += piece(slotCount, sizeof(double)); break;
        case Store::U8: total += piece(slotCount, 1); break;
        case Store::Bytes:
            // At least the present size, since a smaller place would be declined by the buffer.
            total += 2 * piece(slotCount, sizeof(quint32)) + piece(std::max(arenaWant(c), c.arena.size()), 1);
            break;
        }
    }
    // one region for all the columns
    const std::shared_ptr<ColumnRegion> region = ColumnRegion::take(total);
    char *at = region ? region->base : nullptr;
    auto give = [&](auto &buffer, size_t n) {
        using T = typename std::remove_reference_t<decltype(buffer)>::value_type;
        // Without a region each buffer takes its own room, so the load goes on in the same way.
        if (!region) {
            buffer.reserve(n);
            return;
        }
        buffer.place(reinterpret_cast<T *>(at), n, region);
        at += piece(n, sizeof(T));
    };
    for (Column &c : t.cols) {
        give(c.nulls, (slotCount + 63) / 64);
        switch (c.store) {
        case Store::I64: give(c.i64, slotCount); break;
        case Store::F64: give(c.f64, slotCount); break;
        case Store::U8: give(c.u8, slotCount); break;
        case Store::Bytes:
            give(c.off, slotCount);
            give(c.len, slotCount);
            give(c.arena, std::max(arenaWant(c), c.arena.size()));
            break;
        }
    }
    t.slotState.reserve(slotCount);
    t.order.reserve(rows);
    t.shown.reserve(rows);
    // loadRoom reads this later to tell how many rows are still to come.
    t.reservedRows = rows;
}

// Adds a row at the end and returns its slot, whose cells are NULL until the load functions fill
// them. A deleted row goes into order but not into shown.
MemTable::RowId MemTable::loadRow(RowStatus status)
{
    TableData &t = d->t;
    quint8 st = SUnchanged;
    switch (status) {
    case RowStatus::Inserted: st = SInserted; break;
    case RowStatus::Modified: st = SModified; break;
    case RowStatus::Deleted: st = SDeleted; break;
    default: break;
    }
    const int slot = t.addSlot(st);
    t.order.append(slot);
    if (st != SDeleted)
        t.shown.append(slot);
    // once a few rows are in, the text columns can be given room for all of them
    constexpr int kProbeRows = 64;
    // Happens once, at the 64th row, and only if more than 128 rows are expected; smaller loads do
    // without the move into a region.
    if (t.order.size() == kProbeRows && t.expectedRows > 2 * kProbeRows)
        loadReserve(t.expectedRows);
    return slot;
}

// Gives a slot for the earlier values of a row, to be filled with the same load functions. A
// second call for the same row returns the same slot, and an unknown row gives -1.
MemTable::RowId MemTable::loadOriginal(RowId row)
{
    TableData &t = d->t;
    if (!t.validSlot(row))
        return -1;
    const auto it = t.originals.constFind(int(row));
    if (it != t.originals.constEnd())
        return it.value();
    const int o = t.addSlot(SOriginal);
    t.originals.insert(int(row), o);
    return o;
}

// Writes straight into the column without checks: slot must come from loadRow or loadOriginal, and
// the field must be stored as an integer, which includes dates and times. loadDouble and loadBool
// ask the same for their own layouts.
void MemTable::loadInt(RowId slot, int field, qint64 v)
{
    Column &c = d->t.cols[size_t(field)];
    c.i64[size_t(slot)] = v;
    c.setNullFlag(size_t(slot), false);
}

void MemTable::loadDouble(RowId slot, int field, double v)
{
    Column &c = d->t.cols[size_t(field)];
    c.f64[size_t(slot)] = v;
    c.setNullFlag(size_t(slot), false);
}

void MemTable::loadBool(RowId slot, int field, bool v)
{
    Column &c = d->t.cols[size_t(field)];
    c.u8[size_t(slot)] = v ? 1 : 0;
    c.setNullFlag(size_t(slot), false);
}

void MemTable::loadDate(RowId slot, int field, qint64 julianDay) { loadInt(slot, field, julianDay); }
void MemTable::loadTime(RowId slot, int field, int msecsOfDay) { loadInt(slot, field, msecsOfDay); }

void MemTable::loadDateTime(RowId slot, int field, qint64 julianDay, int msecsOfDay)
{
    // Packs as writeCell does: Julian day 2460000 at one o'clock, 3600000 ms, gives
    // 212544003600000.
    loadInt(slot, field, julianDay * kMsecsPerDay + msecsOfDay);
}

namespace {

// While loading: when a column's bytes outgrow what the first rows foretold, room for the rows still
// to come by all those read so far, at least a quarter more (not twice the room each time).
Column &loadRoom(TableData &t, int field, size_t size)
{
    Column &c = t.cols[size_t(field)];
    const size_t rowsIn = size_t(t.order.size());
    // Applies while the reservation still covers rows to come. Past it, or without one, the arena
    // grows by doubling in append or resize.
    if (c.arena.size() + size > c.arena.capacity() && rowsIn && size_t(t.reservedRows) > rowsIn) [[unlikely]] {
        const size_t foretold = size_t(double(c.arena.size()) / double(rowsIn) * t.reservedRows * 1.05);
        // If 500 of 1000 rows have filled a capacity of 30000 bytes, that is 60 per row and 63000
        // with the margin; a quarter more would be 37500, so 63000 is taken. The third value makes
        // sure that the cell at hand fits.
        c.arena.reserve(std::max({foretold, c.arena.capacity() + c.arena.capacity() / 4, c.arena.size() + size}));
    }
    return c;
}

}  // namespace

void MemTable::loadBytes(RowId slot, int field, const char *data, qsizetype size)
{
    loadRoom(d->t, field, size_t(size)).setBytes(size_t(slot), data, size_t(size));
}

// The caller has to fill all size bytes, and do so before the next value goes into the same
// column, as that may move the arena. Null means that the field holds no bytes or the column is
// full.
char *MemTable::loadBytesBuffer(RowId slot, int field, qsizetype size)
{
    return loadRoom(d->t, field, size_t(size)).bytesBuffer(size_t(slot), size_t(size));
}

void MemTable::loadCells(RowId slot, const LoadCell *cells, qsizetype count)
{
    TableData &t = d->t;
    const size_t s = size_t(slot);
    for (qsizetype i = 0; i < count; ++i) {
        Column &c = t.cols[size_t(cells[i].field)];
        switch (c.store) {
        case Store::I64: c.i64[s] = cells[i].bits; break;
        // bits carries the bit pattern of the double and not a number to convert, so it is copied
        // byte by byte.
        case Store::F64: std::memcpy(&c.f64[s], &cells[i].bits, sizeof(double)); break;
        case Store::U8: c.u8[s] = cells[i].bits ? 1 : 0; break;
        // Skips the rest of the round for byte fields, the flag below included, so such a cell
        // stays as it is until loadBytes fills it.
        case Store::Bytes: continue;
        }
        c.setNullFlag(s, false);
    }
}

// Moves the earlier values of a row into the row itself and frees the extra slot. Afterwards
// originalValue finds no copy and reads the row's own cells. The state of the row is not changed.
void MemTable::loadOriginalAsValues(RowId row)
{
    TableData &t = d->t;
    const auto it = t.originals.find(int(row));
    if (it == t.originals.end())
        return;
    // Read out before the erase, which ends the use of the iterator.
    const int o = it.value();
    t.originals.erase(it);
    t.copySlot(o, int(row));
    t.freeSlot(o);
}

void MemTable::loadLogChange(RowId row)
{
    TableData &t = d->t;
    if (!t.validSlot(row))
        return;
    const quint8 st = t.slotState[size_t(row)];
    // Only rows with a change belong in the log; for others, and for slots of originals, the call
    // has no effect.
    if (st != SInserted && st != SModified && st != SDeleted)
        return;
    // Outside a load the log itself is searched. During one, a flag per slot takes the place of
    // that search, whose cost would grow with the log at each call.
    if (!t.loading) {
        if (std::find(t.log.begin(), t.log.end(), int(row)) == t.log.end())
            t.log.push_back(int(row));
        return;
    }
    // Slots keep being added between the calls, so the flags are brought up to the present count
    // first.
    if (t.loadLogged.size() < t.slotState.size())
        t.loadLogged.resize(t.slotState.size(), 0);
    if (t.loadLogged[size_t(row)])
        return;
    t.loadLogged[size_t(row)] = 1;
    t.log.push_back(int(row));
}

void MemTable::endLoad()
{
    TableData &t = d->t;
    if (!t.loading)
        return;
    t.loading = false;
    t.reservedRows = 0;
    std::vector<char> logged = std::move(t.loadLogged);
    t.loadLogged = {};
    // Slots added after the last loadLogChange have no flag yet and count as not logged.
    logged.resize(t.slotState.size(), 0);
    for (int s : t.order) {
        const quint8 st = t.slotState[size_t(s)];
        // Changed rows that loadLogChange did not name follow at the end of the log in row order.
        // The ones it did name keep the order in which they were given.
        if (!logged[size_t(s)] && (st == SInserted || st == SModified || st == SDeleted))
            t.log.push_back(s);
    }
    for (Column &c : t.cols) {
        // Takes back the cells that were given ahead. Columns and slotState must have the same
        // length from here on, because addSlot then pushes one cell per column and uses the state
        // count as its number.
        c.trimSlots(t.slotState.size());
        c.shrink();
    }
    t.loadSlotRoom = 0;
    t.slotState.shrink_to_fit();
    t.shown.squeeze();
    t.order.squeeze();
    // The map may have been built by a lookup during the load and would not know the rows that
    // came after.
    t.rowMapValid = false;
    t.cur = t.shown.isEmpty() ? -1 : 0;
    t.bof = true;
    t.eof = t.shown.isEmpty();
    // The whole load is announced as one reset, with rows, log and cursor already in place.
    d->aboutToReset();
    d->reset();
}

// Includes deleted rows at their places in the order, but not the slots of originals.
QVector<MemTable::RowId> MemTable::allRowIds() const
{
    QVector<RowId> out;
    out.reserve(d->t.order.size());
    for (int s : d->t.order)
        out.append(s);
    return out;
}

// The slot can be given to the slot readers below. -1 means that there is no copy, so an unchanged
// row gives -1 too.
MemTable::RowId MemTable::originalSlot(RowId id) const
{
    if (!d->t.validSlot(id))
        return -1;
    const auto it = d->t.originals.constFind(int(id));
    return it == d->t.originals.constEnd() ? -1 : it.value();
}

// Hands out pointers into the column for reading many numbers without a QVariant each. The value
// of row r is at index shown[r], if its bit in nulls is clear. The pointers hold only until the
// table is changed. Fields of other kinds, unsigned ones included, are refused and *view is left
// alone.
bool MemTable::numberView(int field, NumberView *view) const
{
    const TableData &t = d->t;
    if (field < 0 || field >= t.fields.size() || !view)
        return false;
    const FieldKind kind = t.fields[field].kind;
    const Column &c = t.cols[size_t(field)];
    NumberView v;
    if ((kind == FieldKind::Float || kind == FieldKind::Currency) && c.store == Store::F64)
        v.f64 = c.f64.data();
    else if (isIntegerKind(kind) && !t.fields[field].unsignedInt && c.store == Store::I64)
        v.i64 = c.i64.data();
    else
        return false;
    v.shown = t.shown.constData();
    v.nulls = c.nulls.data();
    v.rows = int(t.shown.size());
    // The cells of this row are not its current values while it is under edit; those are in the
    // buffer and have to be read with value.
    v.editRow = t.editing() ? t.cur : -1;
    *view = v;
    return true;
}

// Works on any slot, originals included, and ignores the edit buffer. A slot or field out of range
// counts as NULL, and the readers below rely on this as their range check.
bool MemTable::slotIsNull(RowId slot, int field) const
{
    const TableData &t = d->t;
    if (!t.validSlot(slot) || field < 0 || field >= t.fields.size())
        return true;
    return t.cols[size_t(field)].isNull(size_t(slot));
}

// Returns the raw number of the cell: for a date the Julian day, for a date with time the packed
// milliseconds, for an unsigned field the signed reading of its bits. NULL and other layouts give
// 0.
qint64 MemTable::slotInt(RowId slot, int field) const
{
    if (slotIsNull(slot, field) || d->t.cols[size_t(field)].store != Store::I64)
        return 0;
    return d->t.cols[size_t(field)].i64[size_t(slot)];
}

double MemTable::slotDouble(RowId slot, int field) const
{
    if (slotIsNull(slot, field) || d->t.cols[size_t(field)].store != Store::F64)
        return 0;
    return d->t.cols[size_t(field)].f64[size_t(slot)];
}

bool MemTable::slotBool(RowId slot, int field) const
{
    if (slotIsNull(slot, field) || d->t.cols[size_t(field)].store != Store::U8)
        return false;
    return d->t.cols[size_t(field)].u8[size_t(slot)] != 0;
}

// The view points into the arena and holds until the next write to that column. No test of the
// layout is needed, as bytes gives an empty view for columns without an arena.
QByteArrayView MemTable::slotBytes(RowId slot, int field) const
{
    if (slotIsNull(slot, field))
        return {};
    return d->t.cols[size_t(field)].bytes(size_t(slot));
}

// Falls back to row 0 when the table has no current row. If it is closed or empty the row is -1,
// for which the table's readers return NULL or their fallback.
RowCells RowCells::Current(const MemTable &table)
{
    const int row = table.currentRow() >= 0 ? table.currentRow() : 0;
    return RowCells(table, table.isOpen() && row < table.rowCount() ? row : -1);
}

// A field name that is not found reads like a NULL: empty text here, and zero or false in the
// readers below.
QString RowCells::text(QAnyStringView field) const
{
    const int i = index(field);
    return i < 0 ? QString() : m_table.text(m_row, i);
}

qint64 RowCells::toInt(QAnyStringView field) const
{
    const int i = index(field);
    return i < 0 ? 0 : m_table.toInt(m_row, i);
}

int RowCells::toInt32(QAnyStringView field) const
{
    const int i = index(field);
    return i < 0 ? 0 : m_table.toInt32(m_row, i);
}

double RowCells::toDouble(QAnyStringView field) const
{
    const int i = index(field);
    return i < 0 ? 0.0 : m_table.toDouble(m_row, i);
}

bool RowCells::toBool(QAnyStringView field) const
{
    const int i = index(field);
    return i >= 0 && m_table.toBool(m_row, i);
}
