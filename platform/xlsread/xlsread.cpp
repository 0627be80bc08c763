// wh-xlsread PATH CAP FIRST   reads an .xls workbook and answers on standard output
//
// First the list of the sheets and, unasked, sheet FIRST (when there is such a sheet), then one
// sheet (at most CAP cells) for every line with a sheet index read from standard input, until it
// ends. An answer is "WHXL3\n" and frames, each a u32
// byte count and that many bytes (all integers little-endian). The first byte of a frame:
//   'L' the list (last frame): u32 count, then count texts;
//   'E' one byte of reason (last frame): 1 broken, 2 obfuscated, 3 too many cells, 4 no sheet;
//   'S' a sheet begins: u32 rows, u32 cols (the used range);
//   'C' whole rows of cells, row by row, each a tag byte and its value:
//       0 empty, 1 a text sent before (u32 index, in the order of tag 3), 2 a number (f64),
//       3 a new text, 4 a text of one cell, 5 an integer (i32); a text is a u32 byte count and
//       its UTF-8 bytes;
//   'Z' the sheet is whole (last frame).
// Rows go out while later rows are read. A broken workbook ends the process after its answer.
#include <freexl.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The frames of an answer, written out whenever enough is gathered.
class Out {
public:
    void begin()
    {
        m_size = 0;
        put("WHXL3\n", 6);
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

    // Writes what is gathered; false when standard output is gone.
    bool flush()
    {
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

// The index of every shared text already sent, by libfreexl's one copy of it.
class SentTexts {
public:
    SentTexts() : m_slots(1024) {}
    // The index of t, or ~0u when t is new (it then gets the next index).
    uint32_t find(const char *t)
    {
        size_t i = slot(t);
        while (m_slots[i].text) {
            if (m_slots[i].text == t)
                return m_slots[i].index;
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = {t, m_count++};
        if (m_count * 2 > m_slots.size())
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
    uint32_t m_count = 0;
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

void putCell(const void *handle, unsigned int r, unsigned int c, SentTexts &sent)
{
    FreeXL_CellValue v;
    if (freexl_get_cell_value(handle, r, uint16_t(c), &v) != FREEXL_OK) {
        out.u8(0);
        return;
    }
    switch (v.type) {
    case FREEXL_CELL_INT:
        out.u8(5);
        out.u32(uint32_t(v.value.int_value));
        return;
    case FREEXL_CELL_DOUBLE:
        out.u8(2);
        out.f64(v.value.double_value);
        return;
    case FREEXL_CELL_SST_TEXT:
        if (holdsText(v)) {
            const uint32_t at = sent.find(v.value.text_value);
            if (at == ~0u) {
                out.u8(3);
                out.text(v.value.text_value);
            } else {
                out.u8(1);
                out.u32(at);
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
            out.u8(4);
            out.text(t);
            return;
        }
        break;
    default:
        break;
    }
    out.u8(0);
}

// small enough that the client starts on the first rows soon after libfreexl has read the file
constexpr size_t kFrameBytes = size_t(32) << 10;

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

    out.frame('S');
    out.u32(usedRows);
    out.u32(usedCols);
    out.endFrame();
    SentTexts sent;
    out.frame('C');
    for (unsigned int r = 0; r < usedRows; ++r) {
        for (unsigned int c = 0; c < usedCols; ++c)
            putCell(handle, r, c, sent);
        if (out.frameBytes() >= kFrameBytes) {
            out.endFrame();
            if (!out.flush())
                return false;
            out.frame('C');
        }
    }
    out.endFrame();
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
