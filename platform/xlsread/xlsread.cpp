// wh-xlsread PATH CAP   reads an .xls workbook and answers on standard output
//
// First the list of the sheets, then one sheet (at most CAP cells) for every line with a sheet
// index read from standard input, until it ends. Every answer (all integers little-endian):
//   "WHXL2\n", u64 the byte count of what follows, then 'E' and one byte of reason (1 broken,
//   2 obfuscated, 3 too many cells, 4 no sheet), or 'O' and
//   - for the list: u32 count, then count texts;
//   - for a sheet: u32 rows, u32 cols (the used range), u32 texts, the texts, then rows x cols
//     cells, each a tag byte: 0 empty, 1 a text (u32 index into the texts), 2 a number (f64),
//     3 a date-time text that ends in " 00:00:00" (u32 index);
//   a text is a u32 byte count and its UTF-8 bytes.
// A broken workbook ends the process after its answer.
#include <freexl.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

std::string out;

void putU32(uint32_t v)
{
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, sizeof b);
}

void putF64(double d)
{
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, sizeof b);
}

void putText(std::string_view t)
{
    putU32(uint32_t(t.size()));
    out.append(t);
}

constexpr size_t kHead = 6 + 8;

void begin()
{
    out.assign("WHXL2\n");
    out.append(8, '\0');
}

int finish()
{
    const uint64_t n = out.size() - kHead;
    for (int i = 0; i < 8; ++i)
        out[6 + i] = char((n >> (8 * i)) & 0xFF);
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

void refuse(char reason)
{
    out.push_back('E');
    out.push_back(reason);
}

int fail(char reason)
{
    refuse(reason);
    return finish();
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

struct Book {
    const void *handle = nullptr;
    ~Book()
    {
        if (handle)
            freexl_close(handle);
    }
};

// The answer for one sheet, into out.
void writeSheet(const void *handle, unsigned long index, unsigned int sheets, unsigned long long cap)
{
    if (index >= sheets) {
        refuse(4);
        return;
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(handle, uint16_t(index)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
        refuse(1);
        return;
    }
    if (uint64_t(rows) * cols > cap) {
        refuse(3);
        return;
    }

    struct Cell {
        uint8_t tag = 0;
        uint32_t index = 0;
        double number = 0;
    };
    std::vector<Cell> cells(size_t(rows) * cols);
    std::vector<std::string_view> texts;
    std::unordered_map<std::string_view, uint32_t> textIndex;
    std::unordered_map<const char *, uint32_t> sharedIndex;  // libfreexl keeps one copy per shared text
    std::deque<std::string> owned;  // texts that libfreexl does not keep (dates and times)
    auto indexOf = [&](const char *t, bool keep) {
        if (keep)
            if (auto it = sharedIndex.find(t); it != sharedIndex.end())
                return it->second;
        std::string_view v(t);
        uint32_t at = 0;
        if (auto it = textIndex.find(v); it != textIndex.end()) {
            at = it->second;
        } else {
            if (!keep) {
                owned.emplace_back(v);
                v = owned.back();
            }
            at = uint32_t(texts.size());
            texts.push_back(v);
            textIndex.emplace(v, at);
        }
        if (keep)
            sharedIndex.emplace(t, at);
        return at;
    };
    uint32_t usedRows = 0, usedCols = 0;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                continue;
            Cell &cell = cells[size_t(r) * cols + c];
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell.tag = 2;
                cell.number = v.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.tag = 2;
                cell.number = v.value.double_value;
                break;
            case FREEXL_CELL_SST_TEXT:
                if (v.value.text_value && *v.value.text_value) {
                    cell.tag = 1;
                    cell.index = indexOf(v.value.text_value, true);
                }
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_TIME:
            case FREEXL_CELL_DATETIME:
                if (v.value.text_value && *v.value.text_value) {
                    cell.tag = v.type == FREEXL_CELL_DATETIME ? 3 : 1;
                    cell.index = indexOf(v.value.text_value, false);
                }
                break;
            default:
                break;
            }
            if (cell.tag) {
                usedRows = r + 1;
                if (uint32_t(c) + 1 > usedCols)
                    usedCols = uint32_t(c) + 1;
            }
        }
    }
    out.push_back('O');
    putU32(usedRows);
    putU32(usedCols);
    putU32(uint32_t(texts.size()));
    for (std::string_view t : texts)
        putText(t);
    out.reserve(out.size() + size_t(usedRows) * usedCols * 9);
    for (uint32_t r = 0; r < usedRows; ++r) {
        for (uint32_t c = 0; c < usedCols; ++c) {
            const Cell &cell = cells[size_t(r) * cols + c];
            out.push_back(char(cell.tag));
            if (cell.tag == 2)
                putF64(cell.number);
            else if (cell.tag)
                putU32(cell.index);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    limitSelf();
    char *end = nullptr;
    const unsigned long long cap = std::strtoull(argv[2], &end, 10);
    begin();
    Book book;
    if (freexl_open(argv[1], &book.handle) != FREEXL_OK || !book.handle)
        return fail(1);
    unsigned int info = 0;
    if (freexl_get_info(book.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return fail(2);
    unsigned int sheets = 0;
    if (freexl_get_info(book.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets > 65535)
        return fail(1);

    std::vector<std::string> names;
    for (unsigned int i = 0; i < sheets; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(book.handle, uint16_t(i), &name) != FREEXL_OK || !name)
            return fail(1);
        names.emplace_back(name);
    }
    out.push_back('O');
    putU32(uint32_t(names.size()));
    for (const std::string &n : names)
        putText(n);
    if (finish() != 0)
        return 1;

    char line[32];
    while (std::fgets(line, sizeof line, stdin)) {
        const unsigned long index = std::strtoul(line, &end, 10);
        begin();
        writeSheet(book.handle, end == line ? sheets : index, sheets, cap);
        const bool broken = out.size() == kHead + 2 && out[kHead] == 'E' && out[kHead + 1] == 1;
        const int written = finish();
        std::string().swap(out);  // the answer's memory goes before the next one
        if (written != 0 || broken)
            return 1;
    }
    return 0;
}
