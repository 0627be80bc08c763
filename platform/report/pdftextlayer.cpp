/*
 * Corrects the characters that a PDF's text layer reports for glyphs shared by several characters.
 * Drawn text is gathered first through addReport() or addDrawn(), which note the glyph of a
 * character under the PostScript name of the face used. MendPdfTextLayer() then finds fonts with a
 * ToUnicode map through the cross-reference table, asks forFont() for replacements, has mendCMap()
 * rewrite the map and moves the file offsets to match. Gathering must be finished before mending,
 * and a structure that cannot be read as expected is left unchanged.
 */
#include "pdftextlayer.h"

#include "reportengine.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <optional>

namespace {

quint16 be16(const QByteArray &b, qsizetype at)
{
    // The quint8 casts stop a signed char from spreading its sign bit: bytes 0x01 0xF4 give 500.
    return quint16(quint8(b[at]) << 8 | quint8(b[at + 1]));
}

// nameID 6 of the font's name table, as the writer spells it (spaces as '_').
QByteArray postscriptName(const QRawFont &raw)
{
    const QByteArray t = raw.fontTable("name");
    QByteArray name;
    if (t.size() >= 6) {
        const int count = be16(t, 2);
        const int strings = be16(t, 4);
        // The table has a 6-byte header and then 12-byte records; a record that would run past the
        // end of the table stops the loop.
        for (int i = 0; i < count && 6 + i * 12 + 12 <= t.size(); ++i) {
            const qsizetype rec = 6 + i * 12;
            const int platform = be16(t, rec), nameId = be16(t, rec + 6);
            const int len = be16(t, rec + 8), off = be16(t, rec + 10);
            if (nameId != 6 || strings + off + len > t.size())
                continue;
            const QByteArray s = t.mid(strings + off, len);
            // These platforms store 16-bit big-endian text and settle the search at once. A
            // platform 1 name is only kept in case none of them follows.
            if (platform == 3 || platform == 0) {
                QString u;
                for (qsizetype k = 0; k + 1 < s.size(); k += 2)
                    u.append(QChar(be16(s, k)));
                name = u.toLatin1();
                break;
            }
            if (platform == 1)
                name = s;
        }
    }
    if (name.isEmpty())
        name = (raw.familyName() + QLatin1Char('-') + raw.styleName()).toUtf8();
    return name.replace(' ', '_');
}

// Brings a /BaseFont name to the spelling postscriptName() uses as key, so "ABCDEF+My Font"
// becomes "My_Font".
QByteArray baseName(QByteArray name)
{
    // a subset tag "ABCDEF+" in front
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name.remove(0, 7);
    return name.replace(' ', '_');
}

}  // namespace

// Returns the record shared by raw fonts with the same PostScript name, whatever their size, and
// fills its character-to-glyph table on first use. m_faces keeps ownership of the result.
PdfTextCorrections::Face *PdfTextCorrections::faceFor(const QRawFont &raw)
{
    const QByteArray name = postscriptName(raw);
    auto &face = m_faces[name];
    if (!face) {
        face = std::make_shared<Face>();
        // Surrogates are replaced by U+FFFF because a pair of them would count as one character,
        // and the glyph list would no longer line up index for index with the code units.
        QString all(0x10000, QChar(0xFFFF));
        for (int u = 0; u < 0x10000; ++u)
            if (!QChar::isSurrogate(char32_t(u)))
                all[u] = QChar(char16_t(u));
        face->glyphOf.assign(0x10000, 0);
        int n = 0x10000;
        // Without exactly one glyph per code unit the indexes mean nothing, so the table is zeroed
        // and forFont() finds no replacements for this face.
        if (!raw.glyphIndexesForChars(all.constData(), 0x10000, face->glyphOf.data(), &n) || n != 0x10000)
            face->glyphOf.assign(0x10000, 0);
        // These places hold the glyph of the U+FFFF filler, not one of their own.
        for (int u = 0xD800; u <= 0xDFFF; ++u)
            face->glyphOf[size_t(u)] = 0;
    }
    return face.get();
}

// Lays out each new character of the text by itself to learn which glyph and which real font it
// gets. m_laidOut remembers the characters tried per font, so repeated text costs little.
void PdfTextCorrections::addDrawn(const QFont &font, const QString &text)
{
    QSet<char32_t> &done = m_laidOut[font.key()];
    const QList<uint> codePoints = text.toUcs4();
    for (uint cp : codePoints) {
        if (cp < 0x20 || done.contains(cp))
            continue;
        // Marked before the layout, so a character that yields no usable glyph is not tried again.
        done.insert(cp);
        QTextLayout layout(QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // one glyph for one character; anything shaped otherwise is left as the writer names it
        if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1)
            continue;
        const quint32 glyph = runs[0].glyphIndexes().constFirst();
        // Glyph 0 stands for a missing character, and unrelated characters would seem to share it.
        if (glyph == 0)
            continue;
        // The run's own raw font is used, since the layout may have taken the glyph from a
        // substitute for the requested font.
        Face *face = faceFor(runs[0].rawFont());
        face->drawn.insert(cp);
        // The first character drawn with a glyph stays its answer. A later one with the same glyph
        // is still in drawn, so forFont() replaces neither.
        if (!face->drawnByGlyph.contains(glyph))
            face->drawnByGlyph.insert(glyph, cp);
    }
}

void PdfTextCorrections::addReport(const PreparedReport &report)
{
    for (const PreparedPage &page : report.pages)
        for (const ReportDrawOp &op : page.ops)
            if (op.type == ReportDrawOp::Type::Text && !op.text.isEmpty())
                addDrawn(op.font >= 0 && op.font < report.fonts.size() ? report.fonts[op.font] : QFont(), op.text);
}

// Maps characters that were not drawn to the drawn character with the same glyph. If U+0041 and
// U+0410 share glyph 36 and only U+0410 was drawn, the result holds 0x41 -> 0x410. An unknown font
// gives an empty map.
QHash<char32_t, char32_t> PdfTextCorrections::forFont(const QByteArray &name) const
{
    QHash<char32_t, char32_t> out;
    const auto face = m_faces.value(baseName(name));
    if (!face || face->drawnByGlyph.isEmpty())
        return out;
    for (char32_t u = 0; u < 0x10000; ++u) {
        const quint32 g = face->glyphOf[u];
        if (g == 0 || face->drawn.contains(u))
            continue;
        const auto it = face->drawnByGlyph.constFind(g);
        if (it != face->drawnByGlyph.cend())
            out.insert(u, it.value());
    }
    return out;
}

// ---- the PDF

namespace {

struct XrefEntry {
    qint64 offset = 0;
    int gen = 0;
    bool used = false;
};

// Positions refer to the bytes as read. The sections are kept in file order so that the table can
// be written back with the same division.
struct Xref {
    qsizetype at = 0;  // "xref"
    std::map<int, XrefEntry> entries;
    std::vector<std::pair<int, int>> sections;  // first, count
    qsizetype tableEnd = 0;                     // after the last entry
    qsizetype startxrefNumber = 0, startxrefNumberEnd = 0;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
}

// Skips white space and reads up to 12 unsigned digits. pos moves even when nothing is returned,
// so callers that may need to step back pass a copy.
std::optional<qint64> readNumber(const QByteArray &b, qsizetype &pos)
{
    while (pos < b.size() && isSpace(b[pos]))
        ++pos;
    const qsizetype start = pos;
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9')
        ++pos;
    if (pos == start || pos - start > 12)
        return std::nullopt;
    return b.mid(start, pos - start).toLongLong();
}

// Reads the classic table that the last "startxref" points to; anything that breaks the expected
// layout gives no result.
std::optional<Xref> readXref(const QByteArray &pdf)
{
    Xref x;
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return std::nullopt;
    qsizetype pos = sx + 9;
    while (pos < pdf.size() && isSpace(pdf[pos]))
        ++pos;
    x.startxrefNumber = pos;
    const auto at = readNumber(pdf, pos);
    if (!at || *at <= 0 || *at >= sx)
        return std::nullopt;
    x.startxrefNumberEnd = pos;
    x.at = qsizetype(*at);
    if (pdf.mid(x.at, 4) != "xref")
        return std::nullopt;
    pos = x.at + 4;
    for (;;) {
        // Reading goes through a copy, so that when the word after the last section ends the loop,
        // pos and tableEnd still sit right behind the last entry.
        qsizetype probe = pos;
        const auto first = readNumber(pdf, probe);
        if (!first)
            break;
        const auto count = readNumber(pdf, probe);
        if (!count || *count < 0 || *count > 10000000)
            return std::nullopt;
        while (probe < pdf.size() && isSpace(pdf[probe]))
            ++probe;
        if (probe + *count * 20 > pdf.size())
            return std::nullopt;
        for (qint64 i = 0; i < *count; ++i) {
            // An entry is 20 bytes: "0000000015 00000 n" plus a two-byte line end gives offset 15,
            // generation 0, in use. The bounds check above makes the fixed indexes valid.
            const QByteArray e = pdf.mid(probe + i * 20, 20);
            if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f'))
                return std::nullopt;
            XrefEntry entry;
            entry.offset = e.left(10).toLongLong();
            entry.gen = e.mid(11, 5).toInt();
            entry.used = e[17] == 'n';
            x.entries[int(*first + i)] = entry;
        }
        x.sections.emplace_back(int(*first), int(*count));
        pos = probe + *count * 20;
        x.tableEnd = pos;
    }
    if (x.sections.empty())
        return std::nullopt;
    return x;
}

// The dictionary text of the object at offset (up to "stream" or "endobj").
QByteArray objectHead(const QByteArray &pdf, qint64 offset, qsizetype *bodyStart = nullptr)
{
    const qsizetype obj = pdf.indexOf(" obj", offset);
    if (obj < 0 || obj - offset > 24)
        return {};
    const qsizetype start = obj + 4;
    qsizetype end = pdf.indexOf("endobj", start);
    const qsizetype stream = pdf.indexOf("stream", start);
    // A stream object ends its dictionary at "stream", which comes before "endobj". bodyStart plus
    // the length of the returned text is therefore the position of that word.
    if (stream >= 0 && (end < 0 || stream < end))
        end = stream;
    if (end < 0)
        return {};
    if (bodyStart)
        *bodyStart = start;
    return pdf.mid(start, end - start);
}

// The name after key ("/BaseFont /X") or the object number of a reference ("/ToUnicode 15 0 R").
QByteArray nameAfter(const QByteArray &dict, const char *key)
{
    qsizetype p = dict.indexOf(key);
    if (p < 0)
        return {};
    p += qsizetype(qstrlen(key));
    while (p < dict.size() && isSpace(dict[p]))
        ++p;
    if (p >= dict.size() || dict[p] != '/')
        return {};
    const qsizetype s = ++p;
    while (p < dict.size() && !isSpace(dict[p]) && dict[p] != '/' && dict[p] != '>' && dict[p] != '[')
        ++p;
    return dict.mid(s, p - s);
}

// Gives 15 for "/ToUnicode 15 0 R" and -1 when the key is absent or is not followed by two numbers
// and an R.
int referenceAfter(const QByteArray &dict, const char *key)
{
    qsizetype p = dict.indexOf(key);
    if (p < 0)
        return -1;
    p += qsizetype(qstrlen(key));
    const auto num = readNumber(dict, p);
    const auto gen = readNumber(dict, p);
    while (p < dict.size() && isSpace(dict[p]))
        ++p;
    if (!num || !gen || p >= dict.size() || dict[p] != 'R')
        return -1;
    return int(*num);
}

// UTF-16BE hex -> one code point, or nothing for a longer text.
std::optional<char32_t> singleCodePoint(const QByteArray &hex)
{
    // "D83DDE00" is a surrogate pair and gives U+1F600, while "00660069" is two characters and
    // gives nothing, so put() keeps such a text as it is.
    const QByteArray raw = QByteArray::fromHex(hex);
    if (raw.size() == 2) {
        const char16_t u = be16(raw, 0);
        if (!QChar::isSurrogate(u))
            return u;
    } else if (raw.size() == 4) {
        const char16_t hi = be16(raw, 0), lo = be16(raw, 2);
        if (QChar::isHighSurrogate(hi) && QChar::isLowSurrogate(lo))
            return QChar::surrogateToUcs4(hi, lo);
    }
    return std::nullopt;
}

QByteArray hexOf(char32_t cp)
{
    QByteArray raw;
    const QString s = QString::fromUcs4(&cp, 1);
    for (QChar c : s) {
        raw.append(char(c.unicode() >> 8));
        raw.append(char(c.unicode() & 0xFF));
    }
    return raw.toHex().toUpper();
}

// The CMap with its mappings rewritten, or nothing when it is not understood or nothing changes.
std::optional<QByteArray> mendCMap(const QByteArray &cmap, const QHash<char32_t, char32_t> &fix)
{
    qsizetype first = cmap.size();
    for (const char *k : {"beginbfrange", "beginbfchar"}) {
        const qsizetype p = cmap.indexOf(k);
        if (p >= 0)
            first = std::min(first, p);
    }
    const qsizetype tail = cmap.indexOf("endcmap");
    if (first == cmap.size() || tail < first)
        return std::nullopt;
    // Steps back to the start of the line, so that the entry count in front of the first block is
    // dropped along with it; the blocks written later carry their own counts.
    qsizetype headEnd = cmap.lastIndexOf('\n', first);
    headEnd = headEnd < 0 ? 0 : headEnd + 1;

    // tokens between the head and endcmap
    struct Tok {
        enum Kind { Hex, Open, Close, Word } kind;
        QByteArray text;
    };
    std::vector<Tok> toks;
    for (qsizetype p = headEnd; p < tail;) {
        const char c = cmap[p];
        if (isSpace(c)) {
            ++p;
        } else if (c == '<') {
            const qsizetype e = cmap.indexOf('>', p);
            if (e < 0 || e > tail)
                return std::nullopt;
            toks.push_back({Tok::Hex, cmap.mid(p + 1, e - p - 1).trimmed()});
            p = e + 1;
        } else if (c == '[' || c == ']') {
            toks.push_back({c == '[' ? Tok::Open : Tok::Close, {}});
            ++p;
        } else {
            const qsizetype s = p;
            while (p < tail && !isSpace(cmap[p]) && cmap[p] != '<' && cmap[p] != '[' && cmap[p] != ']')
                ++p;
            toks.push_back({Tok::Word, cmap.mid(s, p - s)});
        }
    }

    // Sorted by code, and a later mapping of the same code replaces an earlier one.
    std::map<quint32, QByteArray> map;  // code -> UTF-16BE hex
    // Follows the width of the codes read, so that they are written back with as many digits: code
    // 3 at width 4 becomes <0003>.
    int codeDigits = 4;
    enum { None, Range, Char } mode = None;
    bool changed = false;
    // Stores one mapping, exchanging its text only when it is a single character listed in fix.
    // With 0x41 -> 0x410, the text 0041 becomes 0410.
    auto put = [&](quint32 code, const QByteArray &hex) {
        if (const auto cp = singleCodePoint(hex)) {
            const auto it = fix.constFind(*cp);
            if (it != fix.cend() && it.value() != *cp) {
                map[code] = hexOf(it.value());
                changed = true;
                return;
            }
        }
        map[code] = hex.toUpper();
    };
    for (size_t i = 0; i < toks.size();) {
        const Tok &t = toks[i];
        if (t.kind == Tok::Word) {
            if (t.text == "beginbfrange")
                mode = Range;
            else if (t.text == "beginbfchar")
                mode = Char;
            else if (t.text == "endbfrange" || t.text == "endbfchar")
                mode = None;
            else if (mode != None || (t.text.toInt() <= 0 && t.text != "0"))
                return std::nullopt;
            ++i;
            continue;
        }
        if (t.kind != Tok::Hex || mode == None)
            return std::nullopt;
        codeDigits = int(t.text.size());
        bool ok1 = false, ok2 = false;
        const quint32 lo = t.text.toUInt(&ok1, 16);
        if (mode == Char) {
            if (!ok1 || i + 1 >= toks.size() || toks[i + 1].kind != Tok::Hex)
                return std::nullopt;
            put(lo, toks[i + 1].text);
            i += 2;
            continue;
        }
        if (i + 2 >= toks.size() || toks[i + 1].kind != Tok::Hex)
            return std::nullopt;
        const quint32 hi = toks[i + 1].text.toUInt(&ok2, 16);
        if (!ok1 || !ok2 || hi < lo || hi - lo > 0xFFFF)
            return std::nullopt;
        if (toks[i + 2].kind == Tok::Hex) {
            const QByteArray &start = toks[i + 2].text;
            // A range counts up from one 16-bit unit: <0003> <0005> <0041> gives 0041, 0042 and
            // 0043 for codes 3 to 5. Longer start texts, or a count past FFFF, are refused.
            if (start.size() != 4)
                return std::nullopt;
            const quint32 v = start.toUInt(&ok1, 16);
            if (!ok1 || v + (hi - lo) > 0xFFFF)
                return std::nullopt;
            for (quint32 c = lo; c <= hi; ++c)
                put(c, QByteArray::number(v + (c - lo), 16).rightJustified(4, '0'));
            i += 3;
        } else if (toks[i + 2].kind == Tok::Open) {
            // The array form needs exactly one text for each code of the range, then the closing
            // bracket.
            size_t k = i + 3;
            for (quint32 c = lo; c <= hi; ++c, ++k) {
                if (k >= toks.size() || toks[k].kind != Tok::Hex)
                    return std::nullopt;
                put(c, toks[k].text);
            }
            if (k >= toks.size() || toks[k].kind != Tok::Close)
                return std::nullopt;
            i = k + 1;
        } else {
            return std::nullopt;
        }
    }
    if (!changed)
        return std::nullopt;

    QByteArray out = cmap.left(headEnd);
    auto it = map.begin();
    while (it != map.end()) {
        QByteArray block;
        int n = 0;
        // The CMap format allows at most 100 entries in a block, so 250 mappings become blocks of
        // 100, 100 and 50. Ranges are written out as single entries too, since a replacement can
        // break their sequence.
        for (; it != map.end() && n < 100; ++it, ++n)
            block += '<' + QByteArray::number(it->first, 16).toUpper().rightJustified(codeDigits, '0') + "> <" +
                     it->second + ">\n";
        out += QByteArray::number(n) + " beginbfchar\n" + block + "endbfchar\n";
    }
    out += cmap.mid(tail);
    return out;
}

// Replaces the bytes from start up to, but not including, end; both are positions in the PDF as
// read.
struct Edit {
    qsizetype start, end;
    QByteArray bytes;
};

}  // namespace

// Returns the PDF with corrected ToUnicode streams, or the same bytes when the table cannot be
// read, nothing needs changing or edits overlap. Edits are collected first and applied together,
// so the offsets stay valid during the search.
QByteArray MendPdfTextLayer(const QByteArray &pdf, const PdfTextCorrections &corrections)
{
    const auto xref = readXref(pdf);
    if (!xref)
        return pdf;
    std::vector<Edit> edits;
    QSet<int> done;
    for (const auto &[num, entry] : xref->entries) {
        if (!entry.used || entry.offset <= 0 || entry.offset >= xref->at)
            continue;
        const QByteArray head = objectHead(pdf, entry.offset);
        if (!head.contains("/ToUnicode") || !head.contains("/BaseFont"))
            continue;
        const int target = referenceAfter(head, "/ToUnicode");
        // Fonts may share one map; once it is rewritten, a second edit of the same object would
        // overlap the first.
        if (target < 0 || done.contains(target))
            continue;
        const auto fix = corrections.forFont(nameAfter(head, "/BaseFont"));
        const auto tit = xref->entries.find(target);
        if (fix.isEmpty() || tit == xref->entries.end() || !tit->second.used)
            continue;
        const qint64 objStart = tit->second.offset;
        qsizetype body = 0;
        const QByteArray dict = objectHead(pdf, objStart, &body);
        // The map is edited as plain text, so a stream with a filter is passed over.
        if (dict.isEmpty() || dict.contains("/Filter") || !dict.contains("/Length"))
            continue;
        qsizetype lp = dict.indexOf("/Length") + 7;
        const auto length = readNumber(dict, lp);
        qsizetype afterNum = lp;
        // A second number after the first means a reference such as "12 0 R", not the length
        // itself.
        if (!length || readNumber(dict, afterNum))  // an indirect length
            continue;
        qsizetype data = body + dict.size() + 6;  // after "stream"
        if (pdf.mid(data, 2) == "\r\n")
            data += 2;
        else if (pdf.mid(data, 1) == "\n")
            data += 1;
        else
            continue;
        if (data + *length > xref->at)
            continue;
        const qsizetype endObj = pdf.indexOf("endobj", data + *length);
        // Only "endstream" may follow the counted bytes, which confirms that the length matches
        // the data before the object is replaced.
        if (endObj < 0 || pdf.mid(data + *length, endObj - data - *length).trimmed() != "endstream")
            continue;
        const auto mended = mendCMap(pdf.mid(data, *length), fix);
        if (!mended)
            continue;
        done.insert(target);
        QByteArray bytes = QByteArray::number(target) + ' ' + QByteArray::number(tit->second.gen) + " obj\n<< /Length " +
                           QByteArray::number(mended->size()) + " >>\nstream\n" + *mended + "\nendstream\nendobj";
        edits.push_back({qsizetype(objStart), endObj + 6, bytes});
    }
    if (edits.empty())
        return pdf;
    // File order is needed by the overlap check and by the copying below, which only moves
    // forward.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.start < b.start; });
    for (size_t i = 1; i < edits.size(); ++i)
        if (edits[i].start < edits[i - 1].end)
            return pdf;
    // Adds the size change of the edits that start before offset. If bytes 1000 to 1500 are
    // replaced by 520 bytes, an object at 2000 moves to 2020, while the one at 1000 stays.
    auto moved = [&](qint64 offset) {
        qint64 delta = 0;
        for (const Edit &e : edits)
            if (e.start < offset)
                delta += e.bytes.size() - (e.end - e.start);
        return offset + delta;
    };
    QByteArray out;
    out.reserve(pdf.size() + 4096);
    qsizetype pos = 0;
    for (const Edit &e : edits) {
        out += pdf.mid(pos, e.start - pos);
        out += e.bytes;
        pos = e.end;
    }
    out += pdf.mid(pos, xref->at - pos);
    out += "xref\n";
    for (const auto &[firstNum, count] : xref->sections) {
        out += QByteArray::number(firstNum) + ' ' + QByteArray::number(count) + '\n';
        for (int n = firstNum; n < firstNum + count; ++n) {
            const XrefEntry &e = xref->entries.at(n);
            // A free entry holds the number of the next free object there, not a file position, so
            // it must not be shifted.
            const qint64 offset = e.used ? moved(e.offset) : e.offset;
            out += QByteArray::number(offset).rightJustified(10, '0') + ' ' +
                   QByteArray::number(e.gen).rightJustified(5, '0') + (e.used ? " n \n" : " f \n");
        }
    }
    // The trailer is copied as it stands; only the number after "startxref" is replaced, by the
    // table's new position.
    out += pdf.mid(xref->tableEnd, xref->startxrefNumber - xref->tableEnd);
    out += QByteArray::number(moved(xref->at));
    out += pdf.mid(xref->startxrefNumberEnd);
    return out;
}
