// wh-xlsread PATH CAP FIRST   reads an .xls workbook (BIFF5 or BIFF8 in a compound file) and
// answers on standard output
//
// First the list of the sheets and, unasked, sheet FIRST (when there is such a sheet), then one
// sheet (at most CAP cells) for every line with a sheet index read from standard input, until it
// ends. An answer is "WHXL4\n" and frames, each a u32 byte count and that many bytes (all
// integers little-endian). The first byte of a frame:
//   'L' the list (last frame): u32 count, then count texts; u8 1 for the 1904 date system;
//       u32 count of cell formats, each the u16 number format it shows; u32 count of number
//       formats the file defines, each a u16 id and its code as a text;
//   'E' one byte of reason (last frame): 1 broken, 2 encrypted, 3 too many cells, 4 no sheet;
//   'S' a sheet begins: u32 rows, u32 cols (the used range);
//   'C' whole rows of cells, row by row, each a tag byte and its value:
//       0 empty, 1 a text sent before (u32 index, in the order of tag 3), 2 a number (f64, then
//       u16 cell format), 3 a new text, 4 a text of one cell, 5 an integer (i32, then u16 cell
//       format), 6 a boolean (u8); a text is a u32 byte count and its UTF-8 bytes;
//   'Z' the sheet is whole (last frame).
// A formula cell gives the result the file holds for it; an error value reads empty. A broken
// workbook ends the process after its answer.
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- the answer ----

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
    void u16(uint16_t v)
    {
        const char b[2] = {char(v & 0xFF), char(v >> 8)};
        put(b, 2);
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

enum Reason : uint8_t { Broken = 1, Encrypted = 2, TooManyCells = 3, NoSheet = 4 };

bool refuse(Reason reason)
{
    out.frame('E');
    out.u8(reason);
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

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

double f64At(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// ---- the compound file ----

// The stream named "Workbook" (BIFF8) or "Book" (BIFF5) of a compound file: a view of the file
// where its sectors follow each other (as writers lay them), else a copy in copy. False when the
// file is none or its sector chains do not hold together.
bool workbookStream(const uint8_t *file, size_t size, std::string_view &stream, std::string &copy)
{
    static const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size < 512 || std::memcmp(file, magic, 8) != 0)
        return false;
    const unsigned shift = le16(file + 0x1E);
    const unsigned miniShift = le16(file + 0x20);
    if ((shift != 9 && shift != 12) || miniShift != 6)
        return false;
    const size_t sector = size_t(1) << shift;
    const size_t sectors = (size - 512 + sector - 1) / sector;  // the last one may be cut short
    constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;

    // The FAT from the sectors the DIFAT names: 109 in the header, then a chain of DIFAT sectors.
    std::vector<uint32_t> fatSectors;
    for (int i = 0; i < 109; ++i) {
        const uint32_t s = le32(file + 0x4C + 4 * i);
        if (s != kFree && s != kEnd)
            fatSectors.push_back(s);
    }
    uint32_t difat = le32(file + 0x44);
    for (size_t hops = 0; difat != kEnd && difat != kFree; ++hops) {
        if (difat >= sectors || hops > sectors || 512 + (size_t(difat) + 1) * sector > size)
            return false;
        const uint8_t *p = file + 512 + size_t(difat) * sector;
        for (size_t i = 0; i + 1 < sector / 4; ++i) {
            const uint32_t s = le32(p + 4 * i);
            if (s != kFree && s != kEnd)
                fatSectors.push_back(s);
        }
        difat = le32(p + sector - 4);
    }
    if (fatSectors.size() > sectors)
        return false;
    std::vector<uint32_t> fat;
    fat.reserve(fatSectors.size() * (sector / 4));
    for (uint32_t s : fatSectors) {
        if (s >= sectors || 512 + (size_t(s) + 1) * sector > size)
            return false;
        const uint8_t *p = file + 512 + size_t(s) * sector;
        for (size_t i = 0; i < sector / 4; ++i)
            fat.push_back(le32(p + 4 * i));
    }

    // The bytes of a chain of sectors, up to length (all of it when length is ~0).
    auto chain = [&](uint32_t first, size_t length, std::string &to) {
        to.clear();
        if (length != ~size_t(0))
            to.reserve(std::min(length, size));
        for (uint32_t s = first; s != kEnd && to.size() < length;) {
            if (s >= sectors || s >= fat.size() || to.size() > sectors * sector)
                return false;
            const size_t at = 512 + size_t(s) * sector;
            const size_t want = std::min(sector, length - to.size());
            if (at + want > size)
                return false;
            to.append(reinterpret_cast<const char *>(file + at), want);
            s = fat[s];
        }
        return length == ~size_t(0) || to.size() == length;
    };

    std::string dir;
    if (!chain(le32(file + 0x30), ~size_t(0), dir))
        return false;
    const uint8_t *rootEntry = nullptr;
    const uint8_t *bookEntry = nullptr;
    for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
        const uint8_t *e = reinterpret_cast<const uint8_t *>(dir.data()) + at;
        const unsigned nameBytes = le16(e + 0x40);
        const uint8_t type = e[0x42];
        if (type == 5 && !rootEntry)
            rootEntry = e;
        if (type != 2 || nameBytes < 2 || nameBytes > 64)
            continue;
        std::string name;
        for (unsigned i = 0; i + 2 < nameBytes + 0u && i < 62; i += 2)
            name.push_back(e[i + 1] ? '?' : char(std::tolower(e[i])));
        if (name == "workbook" || (name == "book" && !bookEntry))
            bookEntry = e;
        if (name == "workbook")
            break;
    }
    if (!bookEntry)
        return false;
    const size_t length = le32(bookEntry + 0x78);
    const uint32_t start = le32(bookEntry + 0x74);
    if (length >= le32(file + 0x38)) {
        size_t got = 0;
        for (uint32_t s = start; got < length && s < fat.size() && 512 + size_t(s) * sector < size; ++s) {
            got = std::min(got + sector, length);
            if (got < length && fat[s] != s + 1)
                break;
        }
        if (got == length && 512 + size_t(start) * sector + length <= size) {
            stream = std::string_view(reinterpret_cast<const char *>(file) + 512 + size_t(start) * sector, length);
            return true;
        }
        if (!chain(start, length, copy))
            return false;
        stream = copy;
        return true;
    }

    // a small stream: mini sectors of 64 bytes inside the root entry's stream
    if (!rootEntry)
        return false;
    std::string mini, miniFatBytes;
    if (!chain(le32(rootEntry + 0x74), ~size_t(0), mini) || !chain(le32(file + 0x3C), ~size_t(0), miniFatBytes))
        return false;
    copy.clear();
    const size_t miniCount = miniFatBytes.size() / 4;
    for (uint32_t s = start; s != kEnd && copy.size() < length;) {
        if (s >= miniCount || (size_t(s) + 1) * 64 > mini.size() || copy.size() > mini.size())
            return false;
        copy.append(mini, size_t(s) * 64, std::min<size_t>(64, length - copy.size()));
        s = le32(reinterpret_cast<const uint8_t *>(miniFatBytes.data()) + 4 * size_t(s));
    }
    stream = copy;
    return copy.size() == length;
}

// ---- texts ----

void putUtf8(std::string &to, uint32_t c)
{
    if (c < 0x80) {
        to.push_back(char(c));
    } else if (c < 0x800) {
        to.push_back(char(0xC0 | (c >> 6)));
        to.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        to.push_back(char(0xE0 | (c >> 12)));
        to.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        to.push_back(char(0x80 | (c & 0x3F)));
    } else {
        to.push_back(char(0xF0 | (c >> 18)));
        to.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        to.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        to.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Text of 8-bit characters in the workbook's code page (CODEPAGE record) into UTF-8: BIFF5's
// texts, and BIFF8's one-byte texts where the file names a code page other than UTF-16's.
class CodePage {
public:
    ~CodePage()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    void set(unsigned page)
    {
        m_page = page;
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
        m_cd = iconv_t(-1);
        std::string name;
        switch (page) {
        case 1200:  // UTF-16: its one-byte texts are the first 256 characters
        case 21010:
        case 28591:
            return;
        case 367:
        case 32769:
            name = "CP1252";
            break;
        case 10000:
        case 32768:
            name = "MACINTOSH";
            break;
        default:
            name = "CP" + std::to_string(page);
            break;
        }
        m_cd = iconv_open("UTF-8", name.c_str());
    }
    bool latin1() const { return m_cd == iconv_t(-1); }
    unsigned page() const { return m_page; }

    void append(std::string &to, const uint8_t *p, size_t n)
    {
        if (m_cd != iconv_t(-1) && std::any_of(p, p + n, [](uint8_t c) { return c >= 0x80; })) {
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            std::string buf(n * 4 + 8, '\0');
            char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(p));
            size_t inLeft = n;
            char *o = buf.data();
            size_t outLeft = buf.size();
            while (inLeft > 0) {
                if (iconv(m_cd, &in, &inLeft, &o, &outLeft) != size_t(-1))
                    break;
                if (errno == E2BIG)
                    break;
                // a byte the code page has no character for, or a cut double byte: as Latin-1
                std::string one;
                putUtf8(one, uint8_t(*in));
                if (outLeft < one.size())
                    break;
                std::memcpy(o, one.data(), one.size());
                o += one.size();
                outLeft -= one.size();
                ++in;
                --inLeft;
            }
            to.append(buf.data(), size_t(o - buf.data()));
            return;
        }
        for (size_t i = 0; i < n; ++i)
            putUtf8(to, p[i]);
    }

private:
    iconv_t m_cd = iconv_t(-1);
    unsigned m_page = 1252;
};

// UTF-16LE code units into UTF-8 (a lone surrogate becomes U+FFFD).
void appendUtf16(std::string &to, const uint8_t *p, size_t units, uint16_t &pendingHigh)
{
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = le16(p + 2 * i);
        if (u >= 0xD800 && u < 0xDC00) {
            if (pendingHigh)
                putUtf8(to, 0xFFFD);
            pendingHigh = u;
            continue;
        }
        if (u >= 0xDC00 && u < 0xE000) {
            putUtf8(to, pendingHigh ? 0x10000 + ((uint32_t(pendingHigh) - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD);
            pendingHigh = 0;
            continue;
        }
        if (pendingHigh)
            putUtf8(to, 0xFFFD);
        pendingHigh = 0;
        putUtf8(to, u);
    }
}

// ---- records ----

// One record and the CONTINUE records after it, read as one run of bytes; a BIFF8 text whose
// characters go on in a CONTINUE starts that part again with its option byte.
class Record {
public:
    uint16_t type = 0;

    bool u8(uint8_t &v)
    {
        if (!room(1))
            return false;
        v = at()[0];
        ++m_pos;
        return true;
    }
    bool u16(uint16_t &v) { return little(v); }
    bool u32(uint32_t &v) { return little(v); }
    bool f64(double &v)
    {
        uint64_t bits;
        if (!little(bits))
            return false;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool skip(size_t n)
    {
        while (n > 0) {
            if (!room(1))
                return false;
            const size_t step = std::min(n, m_parts[m_part].size - m_pos);
            m_pos += step;
            n -= step;
        }
        return true;
    }
    // The bytes of the first part from the start (the record without its CONTINUEs).
    const uint8_t *data() const { return m_parts.empty() ? nullptr : m_parts[0].data; }
    size_t size() const { return m_parts.empty() ? 0 : m_parts[0].size; }

    // A BIFF8 text of count characters: option byte, then the characters, then the rich-text runs
    // and the phonetic block it announces (skipped).
    bool unicode(size_t count, std::string &to, CodePage &page)
    {
        uint8_t flags;
        if (!u8(flags))
            return false;
        uint16_t runs = 0;
        uint32_t ext = 0;
        if ((flags & 0x08) && !u16(runs))
            return false;
        if ((flags & 0x04) && !u32(ext))
            return false;
        bool wide = flags & 0x01;
        uint16_t high = 0;
        while (count > 0) {
            if (m_part < m_parts.size() && m_pos == m_parts[m_part].size) {
                // the characters go on in the next CONTINUE, which tells their width again
                if (m_part + 1 >= m_parts.size())
                    return false;
                ++m_part;
                m_pos = 0;
                uint8_t again;
                if (!u8(again))
                    return false;
                wide = again & 0x01;
            }
            if (!room(1))
                return false;
            const size_t left = m_parts[m_part].size - m_pos;
            const size_t width = wide ? 2 : 1;
            const size_t n = std::min(count, left / width);
            if (n == 0)
                return false;  // half a character before the end of a part
            if (wide)
                appendUtf16(to, at(), n, high);
            else if (page.latin1())
                for (size_t i = 0; i < n; ++i)
                    putUtf8(to, at()[i]);
            else
                page.append(to, at(), n);
            m_pos += n * width;
            count -= n;
        }
        if (high)
            putUtf8(to, 0xFFFD);
        return skip(size_t(runs) * 4 + ext);
    }

    // A text of the record's version: BIFF8's of a count of lenBytes bytes, BIFF5's bytes in the
    // code page after a count of lenBytes bytes.
    bool text(bool biff8, int lenBytes, std::string &to, CodePage &page)
    {
        size_t count = 0;
        if (lenBytes == 1) {
            uint8_t n;
            if (!u8(n))
                return false;
            count = n;
        } else {
            uint16_t n;
            if (!u16(n))
                return false;
            count = n;
        }
        if (biff8)
            return unicode(count, to, page);
        std::string bytes;
        for (size_t i = 0; i < count; ++i) {
            uint8_t c;
            if (!u8(c))
                return false;
            bytes.push_back(char(c));
        }
        page.append(to, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        return true;
    }

    struct Part {
        const uint8_t *data;
        size_t size;
    };
    std::vector<Part> m_parts;
    size_t m_part = 0, m_pos = 0;

private:
    const uint8_t *at() const { return m_parts[m_part].data + m_pos; }
    // A little-endian integer, also across the end of a part.
    template <typename T>
    bool little(T &v)
    {
        v = 0;
        const bool inPart = m_part < m_parts.size() && m_parts[m_part].size - m_pos >= sizeof v;
        for (size_t i = 0; i < sizeof v; ++i) {
            uint8_t c;
            if (inPart)
                c = m_parts[m_part].data[m_pos++];
            else if (!u8(c))
                return false;
            v |= T(T(c) << (8 * i));
        }
        return true;
    }
    // Moves into the next part when this one is read to its end; false at the end of the record.
    bool room(size_t n)
    {
        while (m_part < m_parts.size() && m_pos == m_parts[m_part].size && m_part + 1 < m_parts.size()) {
            ++m_part;
            m_pos = 0;
        }
        return m_part < m_parts.size() && m_parts[m_part].size - m_pos >= n;
    }
};

// The records of the workbook stream from a place in it.
class Records {
public:
    Records(std::string_view stream, size_t from) : m_bytes(reinterpret_cast<const uint8_t *>(stream.data())), m_size(stream.size()), m_at(from) {}

    // The next record with its CONTINUEs; false at the end of the stream or a cut record.
    bool next(Record &r)
    {
        if (m_at + 4 > m_size)
            return false;
        r.type = le16(m_bytes + m_at);
        size_t len = le16(m_bytes + m_at + 2);
        if (m_at + 4 + len > m_size)
            return false;
        r.m_parts.assign(1, {m_bytes + m_at + 4, len});
        r.m_part = r.m_pos = 0;
        m_at += 4 + len;
        while (r.type != 0x003C && m_at + 4 <= m_size && le16(m_bytes + m_at) == 0x003C) {
            len = le16(m_bytes + m_at + 2);
            if (m_at + 4 + len > m_size)
                return false;
            r.m_parts.push_back({m_bytes + m_at + 4, len});
            m_at += 4 + len;
        }
        return true;
    }

private:
    const uint8_t *m_bytes;
    size_t m_size;
    size_t m_at;
};

// ---- the workbook ----

struct Sheet {
    std::string name;
    uint32_t offset;
};

struct Book {
    std::string_view stream;  // in the file's mapping, or in streamCopy
    std::string streamCopy;
    bool biff8 = true;
    bool date1904 = false;
    CodePage page;
    std::vector<Sheet> sheets;
    std::vector<std::string> strings;  // the shared texts
    std::vector<uint16_t> xfFormats;   // the number format of every cell format
    std::vector<std::pair<uint16_t, std::string>> formats;
};

// The workbook globals: code page, date system, number formats, cell formats, shared texts and
// the worksheets; false with the reason.
bool readGlobals(Book &b, Reason &reason)
{
    reason = Broken;
    Records records(b.stream, 0);
    Record r;
    if (!records.next(r) || r.type != 0x0809 || r.size() < 4)
        return false;
    const uint16_t version = le16(r.data());
    if (le16(r.data() + 2) != 0x0005)
        return false;  // no workbook globals first
    b.biff8 = version == 0x0600;
    if (!b.biff8 && version != 0x0500)
        return false;
    b.page.set(b.biff8 ? 1200 : 1252);
    while (records.next(r)) {
        switch (r.type) {
        case 0x000A:  // EOF
            return true;
        case 0x002F:  // FILEPASS
            reason = Encrypted;
            return false;
        case 0x0042: {  // CODEPAGE
            uint16_t page;
            if (r.u16(page))
                b.page.set(page);
            break;
        }
        case 0x0022: {  // DATEMODE
            uint16_t mode;
            if (r.u16(mode))
                b.date1904 = mode == 1;
            break;
        }
        case 0x041E: {  // FORMAT
            uint16_t id;
            std::string code;
            if (r.u16(id) && r.text(b.biff8, b.biff8 ? 2 : 1, code, b.page))
                b.formats.emplace_back(id, std::move(code));
            break;
        }
        case 0x00E0: {  // XF: font, then number format
            uint16_t font, format;
            if (r.u16(font) && r.u16(format))
                b.xfFormats.push_back(format);
            break;
        }
        case 0x00FC: {  // SST
            uint32_t total, unique;
            if (!b.biff8 || !r.u32(total) || !r.u32(unique))
                break;
            b.strings.reserve(std::min<size_t>(unique, r.size()));
            for (uint32_t i = 0; i < unique; ++i) {
                uint16_t count;
                std::string s;
                if (!r.u16(count) || !r.unicode(count, s, b.page))
                    break;  // fewer texts than announced: those read stay
                b.strings.push_back(std::move(s));
            }
            break;
        }
        case 0x0085: {  // BOUNDSHEET
            uint32_t offset;
            uint8_t visibility, kind;
            std::string name;
            if (!r.u32(offset) || !r.u8(visibility) || !r.u8(kind) || !r.text(b.biff8, 1, name, b.page))
                return false;
            if (kind == 0)  // a worksheet (not a chart or a macro sheet)
                b.sheets.push_back({std::move(name), offset});
            break;
        }
        default:
            break;
        }
    }
    return false;  // no EOF
}

// One cell with a value, as its record gives it (16 bytes: a sheet has at most 256 columns).
struct Cell {
    enum Kind : uint8_t { Number, Shared, Text, Bool };
    union {
        double number;
        uint32_t index;  // Shared: the shared text; Text: into the stored texts
        uint8_t boolean;
    };
    uint32_t row;
    uint16_t xf;
    uint8_t col;
    Kind kind;
};

double rkValue(uint32_t rk)
{
    double v;
    if (rk & 0x02) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

// Walks the records of one worksheet and hands every cell that holds a value to take(cell,
// text), in the order of the records (a text formula's cell when its STRING record comes).
// false for a broken sheet or when take returns false.
template <typename Take>
bool walkCells(const Book &b, const Sheet &sheet, CodePage &page, Take take)
{
    Records records(b.stream, sheet.offset);
    Record r;
    if (sheet.offset >= b.stream.size() || !records.next(r) || r.type != 0x0809)
        return false;
    int depth = 1;
    bool pendingString = false;  // a text formula whose text comes in a STRING record
    Cell pending{};
    auto cell = [](uint16_t row, unsigned col, uint16_t xf, Cell::Kind kind) {
        Cell c{};
        c.row = row;
        c.col = uint8_t(col);
        c.xf = xf;
        c.kind = kind;
        return c;
    };
    while (records.next(r)) {
        if (r.type == 0x0809) {
            ++depth;  // a chart inside the sheet
            continue;
        }
        if (r.type == 0x000A) {
            if (--depth == 0)
                return true;
            continue;
        }
        if (depth != 1)
            continue;
        uint16_t row = 0, col = 0, xf = 0;
        const bool cellRecord = r.type == 0x0203 || r.type == 0x027E || r.type == 0x00BD || r.type == 0x0204 ||
                                r.type == 0x00D6 || r.type == 0x00FD || r.type == 0x0205 || r.type == 0x0006;
        if (cellRecord && !(r.u16(row) && r.u16(col)))
            return false;
        if (cellRecord && r.type != 0x00BD && !r.u16(xf))
            return false;
        // between a formula and its STRING may stand its shared, array or table formula
        if (r.type != 0x0207 && r.type != 0x04BC && r.type != 0x0221 && r.type != 0x0236)
            pendingString = false;
        if (cellRecord && r.type != 0x00BD && col > 255)
            continue;  // beyond the columns a sheet has
        switch (r.type) {
        case 0x0203: {  // NUMBER
            Cell c = cell(row, col, xf, Cell::Number);
            if (!r.f64(c.number) || !take(c, std::string_view()))
                return false;
            break;
        }
        case 0x027E: {  // RK
            uint32_t rk;
            Cell c = cell(row, col, xf, Cell::Number);
            if (!r.u32(rk))
                return false;
            c.number = rkValue(rk);
            if (!take(c, std::string_view()))
                return false;
            break;
        }
        case 0x00BD: {  // MULRK: xf and RK for every column, then the last column
            if (r.size() < 6)
                return false;
            const size_t n = (r.size() - 6) / 6;
            for (size_t i = 0; i < n; ++i) {
                uint32_t rk;
                if (!r.u16(xf) || !r.u32(rk))
                    return false;
                if (col + i > 255)
                    break;
                Cell c = cell(row, unsigned(col + i), xf, Cell::Number);
                c.number = rkValue(rk);
                if (!take(c, std::string_view()))
                    return false;
            }
            break;
        }
        case 0x0204:    // LABEL
        case 0x00D6: {  // RSTRING
            std::string text;
            if (!r.text(b.biff8, 2, text, page))
                return false;
            if (!text.empty() && !take(cell(row, col, xf, Cell::Text), text))
                return false;
            break;
        }
        case 0x00FD: {  // LABELSST
            uint32_t index;
            if (!r.u32(index) || index >= b.strings.size())
                return false;
            Cell c = cell(row, col, xf, Cell::Shared);
            c.index = index;
            if (!b.strings[index].empty() && !take(c, std::string_view()))
                return false;
            break;
        }
        case 0x0205: {  // BOOLERR: a value and whether it is an error (an error reads empty)
            uint8_t value, error;
            if (!r.u8(value) || !r.u8(error))
                return false;
            Cell c = cell(row, col, xf, Cell::Bool);
            c.boolean = value != 0;
            if (!error && !take(c, std::string_view()))
                return false;
            break;
        }
        case 0x0006: {  // FORMULA: its last result first
            if (r.size() < 14)
                return false;
            const uint8_t *v = r.data() + 6;
            if (le16(v + 6) != 0xFFFF) {
                Cell c = cell(row, col, xf, Cell::Number);
                c.number = f64At(v);
                if (!take(c, std::string_view()))
                    return false;
            } else if (v[0] == 0) {  // a text, in the STRING record that follows
                pending = cell(row, col, xf, Cell::Text);
                pendingString = true;
            } else if (v[0] == 1) {
                Cell c = cell(row, col, xf, Cell::Bool);
                c.boolean = v[2] != 0;
                if (!take(c, std::string_view()))
                    return false;
            }
            // 2 an error, 3 the empty text: empty
            break;
        }
        case 0x0207: {  // STRING: the text result of the formula before
            std::string text;
            if (!pendingString)
                break;
            pendingString = false;
            if (!r.text(b.biff8, 2, text, page))
                return false;
            if (!text.empty() && !take(pending, text))
                return false;
            break;
        }
        default:
            break;
        }
    }
    return false;  // the sheet has no end
}

// Writes the cells of a sheet row by row into 'C' frames, empty cells where none is given; cells
// come in row and column order.
class CellWriter {
public:
    CellWriter(const Book &b, uint32_t rows, uint32_t cols) : m_book(b), m_rows(rows), m_cols(cols), m_sent(b.strings.size(), ~0u) {}

    bool put(const Cell &c, std::string_view text)
    {
        if (!fillTo(c.row, c.col))
            return false;
        switch (c.kind) {
        case Cell::Number:
            if (c.number >= -2147483648.0 && c.number <= 2147483647.0 && c.number == std::trunc(c.number)) {
                out.u8(5);
                out.u32(uint32_t(int32_t(c.number)));
            } else {
                out.u8(2);
                out.f64(c.number);
            }
            out.u16(c.xf);
            break;
        case Cell::Shared:
            if (m_sent[c.index] == ~0u) {
                m_sent[c.index] = m_sentCount++;
                out.u8(3);
                out.text(m_book.strings[c.index]);
            } else {
                out.u8(1);
                out.u32(m_sent[c.index]);
            }
            break;
        case Cell::Text:
            out.u8(4);
            out.text(text);
            break;
        case Cell::Bool:
            out.u8(6);
            out.u8(c.boolean);
            break;
        }
        ++m_col;
        return true;
    }
    // The empty cells after the last one given, and the end of the sheet.
    bool finish()
    {
        if (!fillTo(m_rows, 0))
            return false;
        out.endFrame();
        out.frame('Z');
        out.endFrame();
        return out.flush();
    }

private:
    // Empty cells up to (row, col); a frame goes out at the end of a row once enough is gathered.
    bool fillTo(uint32_t row, uint32_t col)
    {
        for (;;) {
            if (m_col == m_cols) {
                m_col = 0;
                ++m_row;
                // small enough that the client starts on the first rows soon
                if (out.frameBytes() >= (size_t(32) << 10)) {
                    out.endFrame();
                    if (!out.flush())
                        return false;
                    out.frame('C');
                }
            }
            if (m_row > row || (m_row == row && m_col >= col))
                return true;
            out.u8(0);
            ++m_col;
        }
    }

    const Book &m_book;
    uint32_t m_rows, m_cols;
    uint32_t m_row = 0, m_col = 0;
    std::vector<uint32_t> m_sent;  // by shared text: its index in the answer, ~0u before it is sent
    uint32_t m_sentCount = 0;
};

// The answer for one sheet; false when the process is to end (a broken sheet, no output).
//
// A first walk finds the used range (up to the last row and the last column that hold a value)
// and whether the cells come in order; the second writes them as it meets them, so that the
// client reads the first rows while later ones are read here. Cells out of order (or a cell
// given twice: the last one holds) are gathered and sorted first.
bool writeSheet(Book &b, unsigned long index, unsigned long long cap)
{
    if (index >= b.sheets.size())
        return refuse(NoSheet);
    const Sheet &sheet = b.sheets[index];
    uint64_t count = 0;
    uint32_t usedRows = 0, usedCols = 0, lastRow = 0, lastCol = 0;
    bool ordered = true;
    const bool read = walkCells(b, sheet, b.page, [&](const Cell &c, std::string_view) {
        if (count && (c.row < lastRow || (c.row == lastRow && c.col <= lastCol)))
            ordered = false;
        lastRow = c.row;
        lastCol = c.col;
        usedRows = std::max(usedRows, c.row + 1);
        usedCols = std::max<uint32_t>(usedCols, c.col + 1u);
        return ++count <= cap;
    });
    if (count > cap || uint64_t(usedRows) * usedCols > cap)
        return refuse(TooManyCells);
    if (!read) {
        refuse(Broken);
        return false;
    }

    out.frame('S');
    out.u32(usedRows);
    out.u32(usedCols);
    out.endFrame();
    out.frame('C');
    CellWriter writer(b, usedRows, usedCols);
    if (ordered) {
        if (!walkCells(b, sheet, b.page, [&](const Cell &c, std::string_view text) { return writer.put(c, text); }))
            return false;
        return writer.finish();
    }
    std::vector<Cell> cells;
    std::vector<std::string> texts;
    cells.reserve(size_t(count));
    walkCells(b, sheet, b.page, [&](Cell c, std::string_view text) {
        if (c.kind == Cell::Text) {
            c.index = uint32_t(texts.size());
            texts.emplace_back(text);
        }
        cells.push_back(c);
        return true;
    });
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell &a, const Cell &c) { return a.row != c.row ? a.row < c.row : a.col < c.col; });
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 < cells.size() && cells[i + 1].row == cells[i].row && cells[i + 1].col == cells[i].col)
            continue;  // the last record of a cell holds
        const Cell &c = cells[i];
        if (!writer.put(c, c.kind == Cell::Text ? std::string_view(texts[c.index]) : std::string_view()))
            return false;
    }
    return writer.finish();
}

// Maps the file (for the life of the process) and finds its workbook stream.
bool readFile(const char *path, Book &b)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            ok = workbookStream(static_cast<const uint8_t *>(p), size_t(st.st_size), b.stream, b.streamCopy);
        }
    }
    ::close(fd);
    return ok;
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
    Book book;
    Reason reason = Broken;
    if (!readFile(argv[1], book) || !readGlobals(book, reason)) {
        refuse(reason);
        _exit(1);
    }
    out.frame('L');
    out.u32(uint32_t(book.sheets.size()));
    for (const Sheet &s : book.sheets)
        out.text(s.name);
    out.u8(book.date1904);
    out.u32(uint32_t(book.xfFormats.size()));
    for (uint16_t f : book.xfFormats)
        out.u16(f);
    out.u32(uint32_t(book.formats.size()));
    for (const auto &[id, code] : book.formats) {
        out.u16(id);
        out.text(code);
    }
    out.endFrame();
    if (!out.flush())
        _exit(1);
    // the sheet most likely asked for, before it is asked
    const unsigned long first = std::strtoul(argv[3], &end, 10);
    if (end != argv[3] && first < book.sheets.size()) {
        out.begin();
        if (!writeSheet(book, first, cap))
            _exit(1);
    }

    char line[32];
    while (std::fgets(line, sizeof line, stdin)) {
        const unsigned long index = std::strtoul(line, &end, 10);
        out.begin();
        if (!writeSheet(book, end == line ? book.sheets.size() : index, cap))
            _exit(1);
    }
    // the end of the input: the memory goes with the process, no need to free it piece by piece
    _exit(0);
}
