/*
 * Converts and trims short texts, with two small helpers for table fields and menus. Both pinyin
 * functions share initialOfPair, which finds the initial of one double-byte code: GB2312Initials
 * walks raw bytes, while PinyinInitials walks Unicode characters and asks gbkCode for each code.
 * The functions keep no state between calls.
 */
#include "texthelpers.h"

#include "gbk.h"
#include "pinyindata.h"

#include "platform/memtable.h"

#include <QMenu>
#include <QUrl>
#include <QWidget>

namespace {

// First row/column code of the level-1 characters of each initial (they are ordered by pinyin).
struct Level1Row {
    int firstCode;
    char letter;
};
constexpr Level1Row kLevel1[] = {
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'}, {2433, 'G'}, {2594, 'H'},
    {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'}, {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'},
    {4027, 'R'}, {4086, 'S'}, {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
};

// The initial of the double-byte code hi/lo (both >= 0xA1), or 0 when it is no GB2312 hanzi.
char initialOfPair(int hi, int lo)
{
    // Row and cell as one decimal number, each byte less 160: B0 A1 gives 16 and 1, so 1601, the
    // first code of 'A'.
    const int code = hi * 100 + lo - 16160;
    if (code > 1600 && code < 5590) {
        char letter = kLevel1[0].letter;
        for (const Level1Row &row : kLevel1) {
            // The rows must stay in ascending order: the last one not above code wins. 1700 passes
            // 1637 and stops at 1833, so it gives 'B'.
            if (row.firstCode > code)
                break;
            letter = row.letter;
        }
        return letter;
    }
    // Level-2 characters are not in pinyin order, so each has its own table entry, 94 to a row: D8
    // A1 gives index 0. Codes before that come out negative and fail the range test.
    const int index = hi * 94 + lo - 20465;
    if (index >= 0 && index < kGb2312Level2Count)
        return kGb2312Level2Initials[index];
    return 0;
}

}  // namespace

QString QuotedSQLText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

QByteArray GB2312Initials(QByteArrayView text)
{
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text = text.first(nul);
    QByteArray out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const int hi = quint8(text[i]);
        // A lone last byte gets 0 as its partner, fails the next test and is copied by itself.
        const int lo = i + 1 < text.size() ? quint8(text[i + 1]) : 0;
        if (hi < 0xA1 || lo < 0xA1) {
            out += char(hi);
            i += 1;
            continue;
        }
        if (const char letter = initialOfPair(hi, lo)) {
            out += letter;
        } else {
            // A pair without an initial, such as Chinese punctuation, keeps both bytes so that the
            // code stays whole.
            out += char(hi);
            out += char(lo);
        }
        i += 2;
    }
    return out;
}

// Works character by character, so that a GBK extension character (lead byte below 0xA1) or a
// character without a GBK code is copied whole instead of being split into stray bytes.
QString PinyinInitials(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        char32_t ch = text.at(i).unicode();
        qsizetype len = 1;
        // A surrogate pair is one character: len 2 lets the copy below take both halves together.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            len = 2;
        }
        char letter = 0;
        if (ch >= 0x80) {
            const int code = gbkCode(ch);
            // Lets through only codes with both bytes from A1 up, as initialOfPair requires;
            // single-byte codes and GBK extensions are copied.
            if (code > 0xFF && (code >> 8) >= 0xA1 && (code & 0xFF) >= 0xA1)
                letter = initialOfPair(code >> 8, code & 0xFF);
        }
        if (letter)
            out += QLatin1Char(letter);
        else
            out += QStringView(text).mid(i, len);
        i += len;
    }
    return out;
}

QString SubStr(const QString &text, int start, int count)
{
    if (start < 1)
        start = 1;
    // Raising start does not shorten count: start 0 with count 2 still gives the first two
    // characters. A count running past the end is cut by mid().
    if (count < 1 || start > text.size())
        return {};
    return text.mid(start - 1, count);
}

QString DropLastChar(const QString &text)
{
    // Empty and one-character texts give a count of -1 or 0, for which SubStr returns an empty
    // text.
    return SubStr(text, 1, int(text.size()) - 1);
}

void SetFieldsReadOnly(MemTable &table, bool readOnly)
{
    for (int i = 0; i < table.fieldCount(); ++i)
        table.setFieldReadOnly(i, readOnly);
}

QString UrlPathEncode(const QString &text)
{
    // A slash is escaped too, so the text stays a single path segment: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void PopupBelow(QWidget *control, QMenu *menu)
{
    if (!control || !menu)
        return;
    // popup() returns at once, so the menu has to outlive this call.
    menu->popup(control->mapToGlobal(QPoint(0, control->height())));
}

QString CaptionName(const QString &caption)
{
    QString name = caption;
    name.remove(QLatin1Char(' '));
    // Blanks are gone by now, so a colon that had blanks after it is also found at the end. 0xFF1A
    // is the full-width colon.
    while (name.endsWith(QChar(0xFF1A)) || name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}
