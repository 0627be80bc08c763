// Excel 97-2003 workbook: one BIFF8 worksheet in a compound-document (OLE2) container.

#include "export.h"

#include <QDateTime>
#include <QHash>
#include <QtEndian>

#include <map>

namespace {

// Largest data part of one BIFF8 record, not counting its 4-byte header; longer content has to go
// on in CONTINUE records.
constexpr int kMaxRecordData = 8224;
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;

// Growing buffer that writes numbers low byte first whatever the host's byte order, as both BIFF
// and the compound document need.
class Bytes {
public:
    void u8(quint8 v) { d.append(char(v)); }
    void u16(quint16 v)
    {
        u8(quint8(v & 0xFF));
        u8(quint8(v >> 8));
    }
    void u32(quint32 v)
    {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    }
    void f64(double v)
    {
        // memcpy takes the bit pattern without breaking aliasing rules; the low half then goes out
        // first.
        quint64 bits;
        memcpy(&bits, &v, sizeof bits);
        u32(quint32(bits & 0xFFFFFFFFu));
        u32(quint32(bits >> 32));
    }
    void utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    // String with a 1-byte (short) or 2-byte length, stored uncompressed (UTF-16LE).
    void shortString(const QString &s)
    {
        // The length has a single byte, so the text is cut at 255 UTF-16 units. The 0x01 after it
        // marks 16-bit characters.
        const QString t = s.left(255);
        u8(quint8(t.size()));
        u8(0x01);
        utf16(t);
    }
    void longString(const QString &s)
    {
        // The length counts UTF-16 units, not bytes.
        u16(quint16(s.size()));
        u8(0x01);
        utf16(s);
    }
    QByteArray d;
};

// Appends type, data size and data. It does not split: the caller keeps data within
// kMaxRecordData, as writeSst does with its chunks.
void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    Bytes h;
    h.u16(type);
    h.u16(quint16(data.size()));
    out += h.d;
    out += data;
}

void record(QByteArray &out, quint16 type, const Bytes &data) { record(out, type, data.d); }

// Overwrites four bytes already in the buffer, low byte first, for an offset that becomes known
// only after its record was written.
void putU32At(QByteArray &b, int pos, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[pos + i] = char((v >> (8 * i)) & 0xFF);
}

// Opens a substream: kind 0x0005 for the workbook globals, 0x0010 for the worksheet. Each one is
// closed by an empty 0x000A record.
QByteArray bof(quint16 kind)
{
    Bytes b;
    b.u16(0x0600);
    b.u16(kind);
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0);
    b.u32(0x06);
    return b.d;
}

QByteArray font(bool bold)
{
    Bytes b;
    b.u16(220);           // 11 points, in twips
    b.u16(0);             // attributes
    b.u16(0x7FFF);        // automatic colour
    b.u16(bold ? 700 : 400);
    b.u16(0);             // no super/subscript
    b.u8(0);              // no underline
    b.u8(0);              // family
    b.u8(134);            // GB2312
    b.u8(0);
    b.shortString(QStringLiteral("宋体"));
    return b.d;
}

// What makes two cell formats the same. The ordering lets it serve as a map key, so cells that
// look alike share one XF record.
struct XfKey {
    int font;
    int format;
    int align;  // 0 general, 2 centre
    bool operator<(const XfKey &o) const
    {
        return std::tie(font, format, align) < std::tie(o.font, o.format, o.align);
    }
};

QByteArray xf(bool style, int fontIndex, int formatIndex, int align)
{
    Bytes b;
    b.u16(quint16(fontIndex));
    b.u16(quint16(formatIndex));
    b.u16(style ? 0xFFF5 : 0x0001);  // locked; style XF with no parent, or a cell XF of style 0
    // Both alignments share this byte: a centred header has align 2 and gives 0x22.
    b.u8(quint8(align | 0x20));      // horizontal alignment, vertical bottom
    b.u8(0);
    b.u8(0);
    b.u8(style ? 0xF4 : 0xF8);
    b.u32(0);
    b.u32(0);
    b.u16(0x20C0);
    return b.d;
}

// Shared-string table split into SST + CONTINUE records.
void writeSst(QByteArray &out, const QStringList &strings, quint32 total)
{
    QList<QByteArray> chunks;
    QByteArray cur;
    {
        Bytes h;
        // Two different counts: total is the number of cells that refer to the table,
        // strings.size() the number of distinct strings.
        h.u32(total);
        h.u32(quint32(strings.size()));
        cur = h.d;
    }
    for (const QString &s : strings) {
        // The 3-byte string header may not be torn apart and should have room for one character
        // after it. At 8220 bytes used, 8220 + 5 exceeds 8224, so the string starts in a new
        // record.
        if (cur.size() + 3 + 2 > kMaxRecordData) {
            chunks.append(cur);
            cur.clear();
        }
        Bytes h;
        h.u16(quint16(s.size()));
        h.u8(0x01);
        cur += h.d;
        int i = 0;
        while (i < s.size()) {
            // Whole characters that still fit, at 2 bytes each. A continued record has 8224 - 1
            // bytes left after its flag byte, so it takes 4111 characters.
            const int room = (kMaxRecordData - int(cur.size())) / 2;
            if (room <= 0) {
                chunks.append(cur);
                cur.clear();
                // When a string's characters resume in a CONTINUE record, the character-width flag
                // must be repeated first; without it the reader would take the first character
                // byte as the flag.
                cur.append(char(0x01));  // continued characters: uncompressed
                continue;
            }
            const int n = qMin(room, int(s.size()) - i);
            Bytes c;
            c.utf16(s.mid(i, n));
            cur += c.d;
            i += n;
        }
    }
    chunks.append(cur);
    // The first chunk is the SST record itself, the later ones are CONTINUE records and must
    // follow it directly.
    for (int i = 0; i < chunks.size(); ++i)
        record(out, i == 0 ? 0x00FC : 0x003C, chunks[i]);
}

} // namespace

QByteArray biff8Workbook(const ExportSheet &sheet, QString *error)
{
    // The bands plus the row of captions; data rows start at this sheet row.
    const int headerRows = sheet.bandLevels() + 1;
    // Counted in 64 bits and checked before anything is written, because row and column numbers
    // are later narrowed to 16 bits.
    const qint64 totalRows = headerRows + sheet.rows.size() + (sheet.hasFooter ? 1 : 0);
    if (totalRows > kMaxRows || sheet.columns.size() > kMaxColumns) {
        if (error)
            *error = QStringLiteral("an xls sheet holds at most %1 rows and %2 columns").arg(kMaxRows).arg(kMaxColumns);
        return {};
    }

    // Number formats (custom ones from 164) and cell formats (after the 15 style XFs and the default).
    std::map<QString, int> formatIndex;
    QStringList formatOrder;
    // Gives a format's index, adding it on first use: the first custom format gets 164, the next
    // 165, and a repeated one its earlier number. An empty format is index 0, General.
    auto numFormat = [&](const QString &f) -> int {
        if (f.isEmpty())
            return 0;
        auto it = formatIndex.find(f);
        if (it != formatIndex.end())
            return it->second;
        const int idx = 164 + int(formatOrder.size());
        formatIndex[f] = idx;
        formatOrder.append(f);
        return idx;
    };
    std::map<XfKey, int> xfIndex;
    QList<XfKey> xfOrder;
    // Gives the index of an XF record, adding it on first use. Plain cells use 15, the default
    // cell format; others count from 16 in the order of xfOrder, which is the order they are
    // written in below.
    auto cellXf = [&](int fontIdx, int fmt, int align) -> int {
        const XfKey k{fontIdx, fmt, align};
        if (fontIdx == 0 && fmt == 0 && align == 0)
            return 15;
        auto it = xfIndex.find(k);
        if (it != xfIndex.end())
            return it->second;
        const int idx = 16 + int(xfOrder.size());
        xfIndex[k] = idx;
        xfOrder.append(k);
        return idx;
    };

    // Cells of the sheet, then the globals that they refer to.
    QStringList sst;
    QHash<QString, int> sstIndex;
    quint32 sstTotal = 0;
    // Gives a string's index in the shared table. The total rises on repeats too: "a", "b", "a"
    // yields indexes 0, 1, 0 with a total of 3.
    auto sstOf = [&](const QString &s) -> int {
        ++sstTotal;
        auto it = sstIndex.find(s);
        if (it != sstIndex.end())
            return it.value();
        const int idx = int(sst.size());
        sst.append(s);
        sstIndex.insert(s, idx);
        return idx;
    };
    // Cell records are collected apart from the output, because the globals come first in the
    // stream but their strings and formats are known only once the cells are done.
    QByteArray cells;
    auto labelCell = [&](int r, int c, const QString &text, int xfi) {
        Bytes b;
        b.u16(quint16(r));
        b.u16(quint16(c));
        b.u16(quint16(xfi));
        // Excel holds at most 32767 characters in a cell; the cut also keeps the length within the
        // table's 16-bit field.
        b.u32(quint32(sstOf(text.left(32767))));
        record(cells, 0x00FD, b);
    };
    auto numberCell = [&](int r, int c, double v, int xfi) {
        Bytes b;
        b.u16(quint16(r));
        b.u16(quint16(c));
        b.u16(quint16(xfi));
        b.f64(v);
        record(cells, 0x0203, b);
    };
    auto boolCell = [&](int r, int c, bool v, int xfi) {
        Bytes b;
        b.u16(quint16(r));
        b.u16(quint16(c));
        b.u16(quint16(xfi));
        b.u8(v ? 1 : 0);
        // Zero says that the byte before is a boolean and not an error code.
        b.u8(0);
        record(cells, 0x0205, b);
    };
    auto blankCell = [&](int r, int c, int xfi) {
        Bytes b;
        b.u16(quint16(r));
        b.u16(quint16(c));
        b.u16(quint16(xfi));
        record(cells, 0x0201, b);
    };

    // Bold font 1, centred. As the first format asked for, it becomes XF 16.
    const int headerXf = cellXf(1, 0, 2);
    const QList<ExportHeaderBlock> blocks = sheet.headerBlocks();
    QList<ExportHeaderBlock> merges;
    for (const ExportHeaderBlock &b : blocks) {
        for (int r = b.row0; r <= b.row1; ++r)
            for (int c = b.col0; c <= b.col1; ++c) {
                // The text goes into the top left cell, the one a merged range shows. The
                // remaining cells are written blank so that they carry the header format as well.
                if (r == b.row0 && c == b.col0)
                    labelCell(r, c, b.text, headerXf);
                else
                    blankCell(r, c, headerXf);
            }
        // A block of a single cell needs no merged range.
        if (b.row1 > b.row0 || b.col1 > b.col0)
            merges.append(b);
    }
    // A row of summaries (the footer, a group row): bold, with its own number masks.
    auto summaryRow = [&](int r, const QVector<ExportCell> &row, const QStringList &formats) {
        for (int c = 0; c < row.size() && c < sheet.columns.size(); ++c) {
            const ExportCell &cell = row[c];
            // A summary with a value is written as a number, otherwise its text is used.
            // formats.value(c) gives an empty mask when the list is shorter than the row, which
            // ends up as a plain bold cell if the mask converts to General.
            if (cell.value.isValid())
                numberCell(r, c, cell.value.toDouble(), cellXf(1, numFormat(excelNumberFormat(formats.value(c))), 0));
            else if (!cell.text.isEmpty())
                labelCell(r, c, cell.text, cellXf(1, 0, 0));
        }
    };
    int r = headerRows;
    for (int i = 0; i < sheet.rows.size(); ++i) {
        const QVector<ExportCell> &row = sheet.rows[i];
        // Group rows are keyed by the index i into sheet.rows, not by the sheet row r, which is
        // ahead by the header rows. They skip the typed columns below, since their cells are
        // summaries.
        if (const auto group = sheet.groupRowFormats.constFind(i); group != sheet.groupRowFormats.cend()) {
            summaryRow(r++, row, *group);
            continue;
        }
        for (int c = 0; c < row.size() && c < sheet.columns.size(); ++c) {
            const ExportCell &cell = row[c];
            const ExportColumn &col = sheet.columns[c];
            switch (col.type) {
            case ExportColumn::Type::Number:
                // An invalid value writes no cell record, which leaves the cell empty.
                if (cell.value.isValid())
                    numberCell(r, c, cell.value.toDouble(), cellXf(0, numFormat(excelNumberFormat(col.numberFormat)), 0));
                break;
            case ExportColumn::Type::Boolean:
                if (cell.value.isValid())
                    boolCell(r, c, cell.value.toBool(), 15);
                break;
            case ExportColumn::Type::Date:
            case ExportColumn::Type::DateTime:
            case ExportColumn::Type::Time: {
                // The value's own type decides how the serial is computed; the column type picks
                // only the display format further down.
                const QVariant &v = cell.value;
                double serial = 0;
                bool ok = false;
                if (v.metaType().id() == QMetaType::QDate && v.toDate().isValid()) {
                    serial = excelSerial(v.toDate().startOfDay());
                    ok = true;
                } else if (v.metaType().id() == QMetaType::QDateTime && v.toDateTime().isValid()) {
                    serial = excelSerial(v.toDateTime());
                    ok = true;
                } else if (v.metaType().id() == QMetaType::QTime && v.toTime().isValid()) {
                    // A time alone is a fraction of a day: 06:00 is 21600000 ms / 86400000 = 0.25.
                    serial = v.toTime().msecsSinceStartOfDay() / 86400000.0;
                    ok = true;
                }
                const QString f = col.type == ExportColumn::Type::Date       ? QStringLiteral("yyyy-mm-dd")
                                  : col.type == ExportColumn::Type::DateTime ? QStringLiteral("yyyy-mm-dd hh:mm:ss")
                                                                             : QStringLiteral("hh:mm:ss");
                // A value that is no valid date or time falls back to the text shown in the grid,
                // with the default format.
                if (ok)
                    numberCell(r, c, serial, cellXf(0, numFormat(f), 0));
                else if (!cell.text.isEmpty())
                    labelCell(r, c, cell.text, 15);
                break;
            }
            case ExportColumn::Type::Text:
                if (!cell.text.isEmpty())
                    labelCell(r, c, cell.text, 15);
                break;
            }
        }
        ++r;
    }
    if (sheet.hasFooter)
        summaryRow(r++, sheet.footer, sheet.footerFormats);

    // Workbook globals.
    QByteArray out;
    record(out, 0x0809, bof(0x0005));
    {
        Bytes b;
        b.u16(1200);  // UTF-16
        record(out, 0x0042, b);
    }
    {
        Bytes b;  // WINDOW1
        b.u16(0);
        b.u16(0);
        b.u16(0x4000);
        b.u16(0x2000);
        b.u16(0x0038);
        b.u16(0);
        b.u16(0);
        b.u16(1);
        b.u16(0x0258);
        record(out, 0x003D, b);
    }
    {
        Bytes b;
        b.u16(0);  // 1900 date system
        record(out, 0x0022, b);
    }
    // Fonts 0..3 and 5 (index 4 does not exist in BIFF): 1 is the bold one.
    record(out, 0x0031, font(false));
    record(out, 0x0031, font(true));
    record(out, 0x0031, font(false));
    record(out, 0x0031, font(false));
    record(out, 0x0031, font(false));
    // Must follow formatOrder, so that each record's index equals the one numFormat handed out.
    for (int i = 0; i < formatOrder.size(); ++i) {
        Bytes b;
        b.u16(quint16(164 + i));
        b.longString(formatOrder[i]);
        record(out, 0x041E, b);
    }
    // XF records have no number of their own; their position is the index. Fifteen style formats
    // take 0 to 14, the default cell format 15, and those of xfOrder follow from 16. Another order
    // here would give cells the wrong format.
    for (int i = 0; i < 15; ++i)
        record(out, 0x00E0, xf(true, 0, 0, 0));
    record(out, 0x00E0, xf(false, 0, 0, 0));
    for (const XfKey &k : xfOrder)
        record(out, 0x00E0, xf(false, k.font, k.format, k.align));
    {
        Bytes b;  // built-in style "Normal"
        b.u16(0x8000);
        b.u8(0);
        b.u8(0xFF);
        record(out, 0x0293, b);
    }
    int boundSheetPos = 0;
    {
        // Excel refuses these characters in a sheet name and names longer than 31 characters:
        // "Q1/Q2" becomes "Q1_Q2".
        QString name = sheet.title.isEmpty() ? QStringLiteral("Sheet1") : sheet.title;
        for (QChar bad : QStringLiteral("[]:*?/\\"))
            name.replace(bad, QLatin1Char('_'));
        name = name.left(31);
        Bytes b;
        b.u32(0);  // patched below
        b.u16(0);
        b.shortString(name);
        // The offset field is the first data of the record about to be added, so 4 skips the type
        // and size. It receives the position of the worksheet's opening record once the globals
        // are complete.
        boundSheetPos = int(out.size()) + 4;
        record(out, 0x0085, b);
    }
    // Has to come after the cell pass, which fills the table.
    writeSst(out, sst, sstTotal);
    record(out, 0x000A, QByteArray());

    // Worksheet.
    putU32At(out, boundSheetPos, quint32(out.size()));
    record(out, 0x0809, bof(0x0010));
    {
        Bytes b;
        b.u32(0);
        // One past the last row used, since r has moved on over header, data and footer; the
        // column bound below is exclusive too.
        b.u32(quint32(r));
        b.u16(0);
        b.u16(quint16(sheet.columns.size()));
        b.u16(0);
        record(out, 0x0200, b);
    }
    for (int c = 0; c < sheet.columns.size(); ++c) {
        Bytes b;
        b.u16(quint16(c));
        b.u16(quint16(c));
        // Widths are in 1/256 of a character, taken as 7 pixels wide: 100 pixels give 25600 / 7 =
        // 3657. The bounds keep at least one character and fit the 16-bit field.
        b.u16(quint16(qBound(256, sheet.columns[c].width * 256 / 7, 65535)));
        b.u16(15);
        b.u16(0);
        b.u16(0);
        record(out, 0x007D, b);
    }
    out += cells;
    {
        Bytes b;  // WINDOW2
        b.u16(0x06B6);
        b.u16(0);
        b.u16(0);
        b.u32(0x40);
        b.u16(0);
        b.u16(0);
        b.u32(0);
        record(out, 0x023E, b);
    }
    // Ranges go out in batches, because a record has a size limit: 1026 ranges of 8 bytes plus the
    // count make 8210 bytes, within 8224.
    for (int i = 0; i < merges.size(); i += 1026) {
        const int n = qMin(1026, int(merges.size()) - i);
        Bytes b;
        b.u16(quint16(n));
        for (int k = i; k < i + n; ++k) {
            b.u16(quint16(merges[k].row0));
            b.u16(quint16(merges[k].row1));
            b.u16(quint16(merges[k].col0));
            b.u16(quint16(merges[k].col1));
        }
        record(out, 0x00E5, b);
    }
    record(out, 0x000A, QByteArray());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Compound document, version 3: 512-byte sectors; the stream is kept at 4096 bytes or more so that
// it lives in ordinary sectors (no mini stream).
QByteArray compoundDocument(const QByteArray &workbookStream)
{
    // Marks used in the sector table in place of a next-sector number: unused, end of a chain, and
    // sectors holding the FAT or the DIFAT.
    constexpr quint32 kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFat = 0xFFFFFFFD, kDifat = 0xFFFFFFFC;
    constexpr int kSector = 512, kPerFat = kSector / 4;
    QByteArray stream = workbookStream;
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    // The size is taken before the padding to whole sectors: 5000 bytes are recorded as 5000 but
    // fill 10 sectors, 5120 bytes.
    const quint32 streamSize = quint32(stream.size());
    const int streamSectors = int((stream.size() + kSector - 1) / kSector);
    stream.append(QByteArray(streamSectors * kSector - stream.size(), '\0'));

    // The FAT also lists its own sectors, the DIFAT's and the one directory sector, so its size is
    // found by repetition. With 127 stream sectors, one FAT sector makes 129 in total and needs
    // two; two make 130, which still fit. The counts never shrink, so the loop settles.
    int fatSectors = 1, difatSectors = 0;
    for (;;) {
        const int total = streamSectors + 1 + fatSectors + difatSectors;
        const int needFat = (total + kPerFat - 1) / kPerFat;
        // The header has room for 109 FAT positions; each DIFAT sector adds 127. With 110 FAT
        // sectors one DIFAT sector is needed.
        const int needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = qMax(fatSectors, needFat);
        difatSectors = qMax(difatSectors, needDifat);
    }
    // Sectors are numbered from 0 after the header: stream, directory, FAT, DIFAT. The pieces
    // joined at the end must keep this order.
    const int dirSector = streamSectors;
    const int firstFat = dirSector + 1;
    const int firstDifat = firstFat + fatSectors;

    QVector<quint32> fat(fatSectors * kPerFat, kFree);
    // Each entry names the next sector of the stream; the last one ends the chain.
    for (int i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? quint32(i + 1) : kEnd;
    fat[dirSector] = kEnd;
    for (int i = 0; i < fatSectors; ++i)
        fat[firstFat + i] = kFat;
    for (int i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = kDifat;

    // The header must come to exactly 512 bytes: 76 bytes of fields and 109 positions of 4 bytes.
    Bytes h;
    const quint8 sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (quint8 s : sig)
        h.u8(s);
    for (int i = 0; i < 16; ++i)
        h.u8(0);
    h.u16(0x003E);
    h.u16(0x0003);
    h.u16(0xFFFE);
    // Sector sizes as powers of two: 2^9 = 512 for ordinary sectors, 2^6 = 64 for mini sectors.
    h.u16(9);
    h.u16(6);
    for (int i = 0; i < 6; ++i)
        h.u8(0);
    h.u32(0);
    h.u32(quint32(fatSectors));
    h.u32(quint32(dirSector));
    h.u32(0);
    // Streams below this size would be looked up in the mini stream. The padding at the top keeps
    // to the same limit, so both have to change together.
    h.u32(4096);
    h.u32(kEnd);
    h.u32(0);
    h.u32(difatSectors ? quint32(firstDifat) : kEnd);
    h.u32(quint32(difatSectors));
    for (int i = 0; i < 109; ++i)
        h.u32(i < fatSectors ? quint32(firstFat + i) : kFree);

    // Appends one 128-byte directory entry. The name field holds 32 units including the closing
    // zero, hence the cut at 31.
    auto dirEntry = [](Bytes &b, const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        const QString n = name.left(31);
        for (QChar c : n)
            b.u16(c.unicode());
        for (int i = int(n.size()); i < 32; ++i)
            b.u16(0);
        // The name's length is in bytes and counts the closing zero: "Workbook" gives (8 + 1) * 2
        // = 18. An unused entry has 0.
        b.u16(n.isEmpty() ? 0 : quint16((n.size() + 1) * 2));
        b.u8(type);
        b.u8(1);  // black
        b.u32(0xFFFFFFFF);
        b.u32(0xFFFFFFFF);
        b.u32(child);
        for (int i = 0; i < 16; ++i)
            b.u8(0);
        b.u32(0);
        b.u32(0);
        b.u32(0);
        b.u32(0);
        b.u32(0);
        b.u32(start);
        b.u32(size);
        b.u32(0);
    };
    Bytes dir;
    // The root's child is entry 1, the workbook stream, which starts at sector 0. Two empty
    // entries fill the sector: 4 * 128 = 512 bytes.
    dirEntry(dir, QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
    dirEntry(dir, QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, streamSize);
    dirEntry(dir, QString(), 0, 0xFFFFFFFF, 0, 0);
    dirEntry(dir, QString(), 0, 0xFFFFFFFF, 0, 0);

    Bytes fatBytes;
    for (quint32 v : fat)
        fatBytes.u32(v);
    Bytes difat;
    for (int d = 0; d < difatSectors; ++d) {
        for (int k = 0; k < 127; ++k) {
            // Continues after the 109 positions in the header. The 127 entries and the link to the
            // next DIFAT sector fill 512 bytes.
            const int idx = 109 + d * 127 + k;
            difat.u32(idx < fatSectors ? quint32(firstFat + idx) : kFree);
        }
        difat.u32(d + 1 < difatSectors ? quint32(firstDifat + d + 1) : kEnd);
    }

    QByteArray out;
    out.reserve(kSector + stream.size() + kSector * (1 + fatSectors + difatSectors));
    out += h.d;
    out += stream;
    out += dir.d;
    out += fatBytes.d;
    out += difat.d;
    return out;
}
