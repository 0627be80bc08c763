// wh-xlsread PATH CAP FIRST   reads an .xls workbook and answers on standard output
//
// First the list of the sheets and, unasked, sheet FIRST (when there is such a sheet), then one
// sheet (at most CAP cells) for every line with a sheet index read from standard input, until it
// ends. An answer is "WHXL4\n" and frames, each a u32
// byte count and that many bytes (all integers little-endian). The first byte of a frame:
//   'L' the list (last frame): u32 count, then count texts;
//   'E' one byte of reason (last frame): 1 broken, 2 obfuscated, 3 too many cells, 4 no sheet;
//   'S' a sheet begins: u32 rows, u32 cols (the used range), u32 split: rows before it are part
//       0, the others part 1, the two sent at once;
//   'C' whole rows of cells of one part: the part byte, then its rows in order, each cell a tag
//       byte and its value (indexes of texts count in each part on their own):
//       0 empty, 1 a text sent before (u32 index, in the order of tag 3), 3 a new text,
//       4 a text of one cell; a text is a u32 byte count and its UTF-8 bytes. Numbers go as
//       their texts, a value met lately as the index of its text;
//   'Z' the sheet is whole (last frame).
// Rows go out while later rows are read. A broken workbook ends the process after its answer.
#include "numbertext.h"

#include <freexl.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The frames of an answer, written out whenever enough is gathered.
class Out {
public:
    void begin()
    {
        m_size = 0;
        put("WHXL4\n", 6);
    }
    void frame(char kind)
    {
        m_frame = m_size;
        room(5);
        m_size += 4;
        m_buf[m_size++] = kind;
    }
    void endFrame()
    {
        const uint32_t n = uint32_t(m_size - m_frame - 4);
        for (int i = 0; i < 4; ++i)
            m_buf[m_frame + size_t(i)] = char((n >> (8 * i)) & 0xFF);
    }
    size_t frameBytes() const { return m_size - m_frame; }

    void put(const void *p, size_t n)
    {
        room(n);
        std::memcpy(m_buf.get() + m_size, p, n);
        m_size += n;
    }
    void u8(uint8_t v)
    {
        room(1);
        m_buf[m_size++] = char(v);
    }
    void u32(uint32_t v)
    {
        char b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        put(b, 4);
    }
    void f64(double d)
    {
        uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        char b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        put(b, 8);
    }
    void text(std::string_view t)
    {
        u32(uint32_t(t.size()));
        put(t.data(), t.size());
    }

    // Writes what is gathered (whole frames, never mixed with another part's); false when
    // standard output is gone.
    bool flush()
    {
        static std::mutex writing;
        const std::lock_guard<std::mutex> hold(writing);
        size_t at = 0;
        while (at < m_size) {
            const ssize_t n = ::write(1, m_buf.get() + at, m_size - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += size_t(n);
        }
        m_size = 0;
        m_frame = 0;
        return true;
    }

private:
    void room(size_t n)
    {
        if (m_size + n <= m_capacity)
            return;
        size_t capacity = std::max<size_t>(m_capacity * 2, size_t(512) << 10);
        while (capacity < m_size + n)
            capacity *= 2;
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (m_size)
            std::memcpy(bigger.get(), m_buf.get(), m_size);
        m_buf = std::move(bigger);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_buf;
    size_t m_size = 0, m_capacity = 0;
    size_t m_frame = 0;
};

Out out;

bool refuse(char reason)
{
    out.frame('E');
    out.u8(uint8_t(reason));
    out.endFrame();
    return out.flush();
}

void limitSelf()
{
    rlimit cpu{120, 120};
    setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
    rlimit mem{rlim_t(4) << 30, rlim_t(4) << 30};
    setrlimit(RLIMIT_AS, &mem);
#endif
}

// The index of every shared text already sent in a sheet, by libfreexl's one copy of it.
class SentTexts {
public:
    SentTexts() : m_slots(1024) {}
    // The index of t, or ~0u when t is new (it then gets the index count, and count grows).
    uint32_t find(const char *t, uint32_t &count)
    {
        size_t i = slot(t);
        while (m_slots[i].text) {
            if (m_slots[i].text == t)
                return m_slots[i].index;
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = {t, count++};
        if (++m_held * 2 > m_slots.size())
            grow();
        return ~0u;
    }

private:
    struct Slot {
        const char *text = nullptr;
        uint32_t index = 0;
    };
    size_t slot(const char *t) const
    {
        const uint64_t h = (uint64_t(uintptr_t(t)) >> 3) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & (m_slots.size() - 1);
    }
    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot &s : old) {
            if (!s.text)
                continue;
            size_t i = slot(s.text);
            while (m_slots[i].text)
                i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = s;
        }
    }
    std::vector<Slot> m_slots;
    size_t m_held = 0;
};

// The index of the text of a number met lately, by its bits (a small table that stays in the
// cache: a value met long ago is sent again).
class SentNumbers {
public:
    // The index of value's text, or ~0u when it is to be sent (it then gets the index count).
    uint32_t find(uint64_t bits, uint32_t &count)
    {
        Slot &s = m_slots[size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits))];
        if (s.index != ~0u && s.bits == bits)
            return s.index;
        s = {bits, count++};
        return ~0u;
    }

private:
    static constexpr int kBits = 11;
    struct Slot {
        uint64_t bits = 0;
        uint32_t index = ~0u;
    };
    std::vector<Slot> m_slots = std::vector<Slot>(size_t(1) << kBits);
};

bool holdsText(const FreeXL_CellValue &v)
{
    return v.value.text_value && *v.value.text_value;
}

// Whether the cell shows anything.
bool filled(const void *handle, unsigned int r, unsigned int c)
{
    FreeXL_CellValue v;
    if (freexl_get_cell_value(handle, r, uint16_t(c), &v) != FREEXL_OK)
        return false;
    switch (v.type) {
    case FREEXL_CELL_INT:
    case FREEXL_CELL_DOUBLE:
        return true;
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME:
    case FREEXL_CELL_DATETIME:
        return holdsText(v);
    default:
        return false;
    }
}

// One part of a sheet's rows, written on a thread of its own: its frames and the texts it sent
// so far, shared ones and numbers in one sequence of indexes.
struct Part {
    Out out;
    uint32_t count = 0;
    SentTexts shared;
    SentNumbers numbers;
};

void putNumber(double value, Part &sent)
{
    if (!std::isfinite(value)) {
        sent.out.u8(0);
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t at = sent.numbers.find(bits, sent.count);
    if (at != ~0u) {
        sent.out.u8(1);
        sent.out.u32(at);
        return;
    }
    char buf[numbertext::kRoom];
    sent.out.u8(3);
    sent.out.text(std::string_view(buf, numbertext::write(value, buf)));
}

void putCell(const void *handle, unsigned int r, unsigned int c, Part &sent)
{
    FreeXL_CellValue v;
    if (freexl_get_cell_value(handle, r, uint16_t(c), &v) != FREEXL_OK) {
        sent.out.u8(0);
        return;
    }
    switch (v.type) {
    case FREEXL_CELL_INT:
        putNumber(double(v.value.int_value), sent);
        return;
    case FREEXL_CELL_DOUBLE:
        putNumber(v.value.double_value, sent);
        return;
    case FREEXL_CELL_SST_TEXT:
        if (holdsText(v)) {
            const uint32_t at = sent.shared.find(v.value.text_value, sent.count);
            if (at == ~0u) {
                sent.out.u8(3);
                sent.out.text(v.value.text_value);
            } else {
                sent.out.u8(1);
                sent.out.u32(at);
            }
            return;
        }
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME:
    case FREEXL_CELL_DATETIME:
        if (holdsText(v)) {
            std::string_view t(v.value.text_value);
            if (v.type == FREEXL_CELL_DATETIME && t.size() > 9 && t.substr(t.size() - 9) == " 00:00:00")
                t.remove_suffix(9);
            sent.out.u8(4);
            sent.out.text(t);
            return;
        }
        break;
    default:
        break;
    }
    sent.out.u8(0);
}

constexpr size_t kFrameBytes = size_t(256) << 10;
constexpr unsigned int kSplitRows = 2048;

// Rows [from, to) of the active sheet as 'C' frames of one part.
bool writeRows(const void *handle, unsigned int from, unsigned int to, unsigned int cols, Part &part, uint8_t index)
{
    part.out.frame('C');
    part.out.u8(index);
    for (unsigned int r = from; r < to; ++r) {
        for (unsigned int c = 0; c < cols; ++c)
            putCell(handle, r, c, part);
        if (part.out.frameBytes() >= kFrameBytes) {
            part.out.endFrame();
            if (!part.out.flush())
                return false;
            part.out.frame('C');
            part.out.u8(index);
        }
    }
    part.out.endFrame();
    return part.out.flush();
}

// The answer for one sheet; false when the process is to end (a broken sheet, no output).
bool writeSheet(const void *handle, unsigned long index, unsigned int sheets, unsigned long long cap)
{
    if (index >= sheets)
        return refuse(4);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(handle, uint16_t(index)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
        refuse(1);
        return false;
    }
    if (uint64_t(rows) * cols > cap)
        return refuse(3);

    // The used range: columns up to the last one filled in any row, rows up to the last filled.
    unsigned int usedCols = 0, usedRows = 0;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned int c = cols; c > usedCols; --c)
            if (filled(handle, r, c - 1)) {
                usedCols = c;
                break;
            }
    for (unsigned int r = rows; r > 0 && usedCols; --r) {
        bool any = false;
        for (unsigned int c = usedCols; c > 0 && !any; --c)
            any = filled(handle, r - 1, c - 1);
        if (any) {
            usedRows = r;
            break;
        }
    }
    if (!usedRows)
        usedCols = 0;

    // large sheets go in two parts read at once, rows [0, split) and [split, rows)
    const unsigned int split = usedRows >= kSplitRows ? usedRows / 2 : usedRows;
    out.frame('S');
    out.u32(usedRows);
    out.u32(usedCols);
    out.u32(split);
    out.endFrame();
    if (!out.flush())
        return false;
    Part first, second;
    bool secondWritten = true;
    std::thread other;
    if (split < usedRows)
        other = std::thread([&] { secondWritten = writeRows(handle, split, usedRows, usedCols, second, 1); });
    const bool firstWritten = writeRows(handle, 0, split, usedCols, first, 0);
    if (other.joinable())
        other.join();
    if (!firstWritten || !secondWritten)
        return false;
    out.frame('Z');
    out.endFrame();
    return out.flush();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    limitSelf();
    // room for the rows read ahead of the client
    fcntl(1, F_SETPIPE_SZ, 1 << 20);
    char *end = nullptr;
    const unsigned long long cap = std::strtoull(argv[2], &end, 10);
    out.begin();
    const void *handle = nullptr;
    if (freexl_open(argv[1], &handle) != FREEXL_OK || !handle) {
        refuse(1);
        return 1;
    }
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        refuse(2);
        _exit(1);
    }
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets > 65535) {
        refuse(1);
        _exit(1);
    }
    std::vector<std::string> names;
    for (unsigned int i = 0; i < sheets; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle, uint16_t(i), &name) != FREEXL_OK || !name) {
            refuse(1);
            _exit(1);
        }
        names.emplace_back(name);
    }
    out.frame('L');
    out.u32(uint32_t(names.size()));
    for (const std::string &n : names)
        out.text(n);
    out.endFrame();
    if (!out.flush())
        _exit(1);
    // the sheet most likely asked for, before it is asked
    const unsigned long first = std::strtoul(argv[3], &end, 10);
    if (end != argv[3] && first < sheets) {
        out.begin();
        if (!writeSheet(handle, first, sheets, cap))
            _exit(1);
    }

    char line[32];
    while (std::fgets(line, sizeof line, stdin)) {
        const unsigned long index = std::strtoul(line, &end, 10);
        out.begin();
        if (!writeSheet(handle, end == line ? sheets : index, sheets, cap))
            _exit(1);
    }
    // the end of the input: the memory goes with the process, no need to free it piece by piece
    _exit(0);
}
