/*
 * Turns a MemTable into the FDBS storage text and back, as plain JSON or as JSON wrapped in
 * base64. When loading, a JsonCursor pulls text from memory or, through Base64Source, from a
 * decoder that works a piece at a time; the Loader walks the nested objects and stores each row in
 * a fresh table as it is read. The fresh table is swapped into the caller's table once the whole
 * text has been accepted, and a failed load leaves the caller's table closed. Saving builds the
 * whole text in a Writer with the same type names, flags and RowIDs that the Loader reads back.
 * Columns must be known before rows, so rows that come first in the text are skipped and read
 * again through a second cursor. The change journal is applied last, when the slot of each RowID
 * is known.
 */
#include "payload.h"

#include "jsoncursor.h"

#include <charconv>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// ---------------------------------------------------------------- base64

constexpr signed char kBad = -1, kSpace = -2, kPad = -3;

// Maps a byte to its six-bit value, or to one of the negative marks above. As the marks are
// negative, one test for t >= 0 tells alphabet characters from the rest.
struct Base64Table {
    signed char v[256];
    constexpr Base64Table() : v{}
    {
        // Every byte starts as bad, so the lines after this one have to list just the characters
        // that mean something.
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

// Upper bound of the decoded size, with three bytes to spare because the decoder takes a character
// only while three bytes are free. For 10 characters it gives 2 * 3 + 3 = 9, though at most 7
// bytes come out.
size_t base64MaxDecoded(size_t n) { return n / 4 * 3 + 3; }

// A group of four characters at once: each character's six bits already in place, a character
// outside the alphabet sets bit 24.
struct Base64Groups {
    // Indexed by the place of the character in its group, then by the character itself.
    quint32 d[4][256];
    static constexpr quint32 kBadBit = quint32(1) << 24;
    constexpr Base64Groups() : d{}
    {
        // The bad mark is set for every byte at all four places, and the loop below replaces it
        // for the 64 alphabet characters. It lies above the 24 data bits, so it survives the OR of
        // four entries.
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i)
                d[k][i] = kBadBit;
        for (int i = 0; i < 64; ++i) {
            const unsigned char c = static_cast<unsigned char>(kBase64Chars[i]);
            // The first character holds the top six bits of the 24. "ABCD" has the values 0, 1, 2,
            // 3, which gives 4096 + 128 + 3 = 0x001083 and so the bytes 00 10 83.
            d[0][c] = quint32(i) << 18;
            d[1][c] = quint32(i) << 12;
            d[2][c] = quint32(i) << 6;
            d[3][c] = quint32(i);
        }
    }
};
constexpr Base64Groups kGroups;

// One group of four alphabet characters into three bytes; false (nothing written) otherwise.
inline bool decodeGroup(const unsigned char *p, char *o)
{
    // Four lookups joined by OR need a single test for the whole group, whichever of the
    // characters is the bad one.
    const quint32 v = kGroups.d[0][p[0]] | kGroups.d[1][p[1]] | kGroups.d[2][p[2]] | kGroups.d[3][p[3]];
    if (v & Base64Groups::kBadBit)
        return false;
    o[0] = char(v >> 16);
    o[1] = char(v >> 8);
    o[2] = char(v);
    return true;
}

// Whole groups and CR LF pairs from p on, as long as they come and fit before stop; stops at
// anything else (white space elsewhere, padding, a bad character), which the caller reads.
inline char *decodeGroups(const unsigned char *&at, const unsigned char *end, char *o, char *stop)
{
    // Works on a local pointer and hands it back through at on leaving, so the caller goes on
    // exactly where the groups stopped.
    const unsigned char *p = at;
    for (;;) {
        // The length is tested before decodeGroup reads four characters, and the room before it
        // writes three bytes.
        if (end - p >= 4 && stop - o >= 3 && decodeGroup(p, o)) {
            p += 4;
            o += 3;
        } else if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            p += 2;
        } else {
            at = p;
            return o;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define WH_BASE64_AVX2 1
// 32 characters into 24 bytes (32 written) when all are in the alphabet: the alphabet checked by
// two nibble tables, each character moved to its six bits by one add, then the bits packed.
__attribute__((target("avx2"))) inline bool decode32(const unsigned char *p, char *o)
{
    // The two tables are indexed by the low and the high nibble of a character. Their entries
    // share a bit just when the pair is outside the alphabet. Every low entry has bit 0x10 set,
    // and so has the high entry for nibbles 0, 1 and 8 to 15, so control characters and bytes from
    // 0x80 on are refused.
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a character, chosen by its high nibble: '0' is 48 + 4 = 52, 'A' is 65 - 65 =
    // 0, 'a' is 97 - 71 = 26 and '+' is 43 + 19 = 62. Entry 1 is for '/', 47 + 16 = 63, which
    // shares its high nibble with '+'.
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    // One constant does two jobs: it is the character '/', and as a mask it keeps the low nibble.
    // It lets bit 5 through as well, which does no harm, since the byte shuffle looks at bits 0 to
    // 3 and bit 7 of an index.
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    // There is no shift for single bytes, so 32-bit units are shifted and the mask removes most of
    // what came over from the neighbouring byte.
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask2F);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(in, mask2F));
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    // testz is true when no byte of lo and hi shares a bit, which means that all 32 characters are
    // in the alphabet. Nothing has been stored yet at this point.
    if (!_mm256_testz_si256(lo, hi))
        return false;
    // The comparison gives -1 where the character is '/', which moves its index from 2 to 1 in the
    // table of additions.
    const __m256i slash = _mm256_cmpeq_epi8(in, mask2F);
    in = _mm256_add_epi8(in, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, hiNibbles)));
    // four six-bit values to one 24-bit value per four bytes
    const __m256i pairs = _mm256_maddubs_epi16(in, _mm256_set1_epi32(0x01400140));
    // The step before made 12-bit pairs as first * 64 + second; this one makes first pair * 4096 +
    // second pair, 24 bits in each 32-bit unit.
    __m256i out = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    // Reverses the three used bytes of each unit, since the machine keeps the lowest byte first
    // and base64 the highest, and packs 12 bytes at the start of each 16-byte half.
    out = _mm256_shuffle_epi8(out, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                                    5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    // Closes the four-byte gap between the two halves, so that the 24 bytes lie together.
    out = _mm256_permutevar8x32_epi32(out, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    // Stores 32 bytes, of which the last 8 are filler. The caller must have 32 bytes of room, and
    // the next block overwrites the filler.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), out);
    return true;
}

// The same contract as decodeGroups, with blocks of 32 characters where they fit. Each turn of the
// loop takes whole blocks, then the end of a line if it can, then single groups and a CR LF, and
// it ends when a turn's last part makes no progress.
__attribute__((target("avx2"))) char *decodeGroupsAvx2(const unsigned char *&at, const unsigned char *end, char *o,
                                                       char *stop)
{
    const unsigned char *p = at;  // a local: the bytes written cannot move it
    const __m256i cr = _mm256_set1_epi8('\r');
    for (;;) {
        bool block = false;
        // Both tests ask for 32, because decode32 reads 32 characters and writes 32 bytes,
        // although o moves by just 24.
        while (end - p >= 32 && stop - o >= 32 && decode32(p, o)) {
            p += 32;
            o += 24;
            block = true;
        }
        // the end of a line after a block: the last 32 characters before its CR decoded again,
        // overlapping the block (a 76-character line is two blocks and this one)
        if (block && end - p >= 32) {
            // One bit for each of the next 32 characters that is a CR; the lowest set bit is the
            // end of this line.
            const unsigned crs = unsigned(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), cr)));
            if (crs) {
                const int k = __builtin_ctz(crs);
                // Line ends come after whole groups here, so k characters give k / 4 * 3 bytes. In
                // a line of 76 characters, 64 are done by two blocks, k is 12 and bytes is 9.
                const ptrdiff_t bytes = k / 4 * 3;
                // k must be a multiple of 4 to keep the groups aligned, and below 31 so that p[k +
                // 1] is inside the 32 characters already known to be there. The store begins at o
                // + bytes - 24 and is 32 long, so it ends 8 bytes past the new o. The read goes
                // back before p, which is allowed because block says that 32 decoded characters
                // lie there.
                if (k % 4 == 0 && k > 0 && k < 31 && p[k + 1] == '\n' && stop - o >= 8 + bytes
                    && decode32(p + k - 32, o + bytes - 24)) {
                    p += k;
                    o += bytes;
                }
            }
        }
        // the rest of a line, its CR LF, or what the caller reads
        const unsigned char *const was = p;
        // At most 8 groups, that is 32 characters, before the loop goes back to try a wide block
        // again. A stray character thus costs a short stretch of slow decoding and not the rest of
        // the text.
        for (int k = 0; k < 8 && end - p >= 4 && stop - o >= 3 && decodeGroup(p, o); ++k) {
            p += 4;
            o += 3;
        }
        if (end - p >= 2 && p[0] == '\r' && p[1] == '\n')
            p += 2;
        // No group and no CR LF was taken: the text or the room is used up, or a character has
        // come that decode() has to judge.
        if (p == was) {
            at = p;
            return o;
        }
    }
}

bool haveAvx2()
{
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Base64 text decoded a piece at a time; white space is skipped anywhere.
class Base64Decoder {
public:
    // The text is not copied, so it must stay in place as long as the decoder is used.
    Base64Decoder(const unsigned char *s, size_t n) : m_s(s), m_n(n) {}

    // At most room bytes (room >= 3) into dst; false on a character outside the alphabet,
    // misplaced padding or a dangling character. written is 0 once the text is used up.
    bool decode(char *dst, size_t room, size_t &written)
    {
        const signed char *T = kBase64.v;
        const unsigned char *s = m_s;
        const size_t n = m_n;
        size_t i = m_i;
        char *o = dst;
        char *const stop = dst + room;
        written = 0;
        // The tail has been given out already. Going on would not produce more, and written stays
        // 0 as the sign of the end.
        if (m_ended)
            return true;
        // Stops with fewer than three bytes free, because the next character could complete a
        // group. With room for at least 3, written can therefore be 0 on success just at the end
        // of the text.
        while (i < n && stop - o >= 3) {
            // The group routines start at a group boundary. If white space or an earlier call left
            // a group half read, its remaining characters are taken one by one below until m_k is
            // 0 again.
            if (m_k == 0) {
                const unsigned char *p = s + i;
#ifdef WH_BASE64_AVX2
                o = haveAvx2() ? decodeGroupsAvx2(p, s + n, o, stop) : decodeGroups(p, s + n, o, stop);
#else
                o = decodeGroups(p, s + n, o, stop);
#endif
                i = size_t(p - s);
                if (i >= n || stop - o < 3)
                    break;
            }
            // The single character that stopped the fast path, or one inside a split group.
            const signed char t = T[s[i++]];
            if (t >= 0) {
                // Collects six bits at a time; after four characters the three bytes are taken
                // from the top down and the accumulator starts afresh.
                m_acc = m_acc << 6 | quint32(t);
                if (++m_k == 4) {
                    o[0] = char(m_acc >> 16);
                    o[1] = char(m_acc >> 8);
                    o[2] = char(m_acc);
                    o += 3;
                    m_k = 0;
                    m_acc = 0;
                }
            } else if (t == kSpace) {
                continue;
            } else if (t == kPad) {
                // Padding makes sense after two or three characters of a group, since fewer do not
                // hold a whole byte.
                if (m_k < 2)
                    return false;
                // With two characters read one more '=' may follow, with three none. Fewer are
                // accepted as well, so "TQ=" and "TQ" decode like "TQ==".
                int more = 3 - m_k;  // further '=' allowed
                // Reads to the end of the text: after padding nothing but white space and the
                // permitted '=' may come. The bytes of the open group are written by the tail
                // below.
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
            } else {
                return false;
            }
        }
        // The position is kept in the object so that the next call goes on from here; m_k and
        // m_acc carry a group that is split between two calls.
        m_i = i;
        if (i >= n) {
            // the tail: room for it is left, a character is taken only with three bytes free
            if (m_k == 1)
                return false;
            // Two characters are 12 bits and give one byte, three are 18 bits and give two; the
            // spare low bits are dropped. For "TQ" the accumulator is 19 * 64 + 16 = 1232, and
            // 1232 >> 4 is 77, the letter M.
            if (m_k == 2) {
                *o++ = char(m_acc >> 4);
            } else if (m_k == 3) {
                *o++ = char(m_acc >> 10);
                *o++ = char(m_acc >> 2);
            }
            m_k = 0;
            m_ended = true;
        }
        written = size_t(o - dst);
        return true;
    }

    // Decoded bytes still to come, by the share of white space so far.
    size_t remainingEstimate() const
    {
        // Before the first read there is no ratio to go by, so white space is taken to be absent.
        if (m_ended || m_i == 0)
            return m_ended ? 0 : (m_n - m_i) / 4 * 3;
        // Bytes given per character read, applied to the characters left. With lines of 76
        // characters and CR LF, 78 characters give 57 bytes, so 7800 more are expected to give
        // 5700. The doubles keep the product from overflowing.
        return size_t(double(m_n - m_i) * double(m_decodedSoFar) / double(m_i));
    }
    // To be called after each decode() by an owner that wants the estimate; decode() does not
    // count by itself.
    void counted(size_t written) { m_decodedSoFar += written; }

private:
    const unsigned char *m_s;
    size_t m_n;
    size_t m_i = 0;
    quint32 m_acc = 0;
    int m_k = 0;
    bool m_ended = false;
    size_t m_decodedSoFar = 0;
};

// Decodes the whole text with one call. dst must have base64MaxDecoded(n) bytes, which is enough
// for the decoder not to stop early for want of room.
bool base64Decode(const unsigned char *s, size_t n, char *dst, size_t &written)
{
    Base64Decoder d(s, n);
    return d.decode(dst, base64MaxDecoded(n), written);
}

// Feeds a JsonCursor with decoded bytes as it asks for them, so that the decoded text does not
// have to exist in memory as a whole.
class Base64Source : public JsonSource {
public:
    Base64Source(const char *s, size_t n) : m_d(reinterpret_cast<const unsigned char *>(s), n) {}

    bool read(char *dst, size_t room, size_t &got) override
    {
        if (!m_d.decode(dst, room, got))
            return false;
        // Counted here, since remainingEstimate() relies on the number of bytes given out so far.
        m_d.counted(got);
        return true;
    }
    size_t remainingEstimate() const override { return m_d.remainingEstimate(); }

    // the rest of the text is valid base64
    bool restIsValid()
    {
        // The decoded bytes are thrown away; what matters is whether decode() objects. This uses
        // up the source, so it is meant for after a failed load.
        char scratch[4096];
        size_t got = 0;
        do {
            if (!m_d.decode(scratch, sizeof scratch, got))
                return false;
        } while (got > 0);
        return true;
    }

private:
    Base64Decoder m_d;
};

// ---------------------------------------------------------------- values

struct HexTable {
    // The value of a hexadecimal digit in either case, -1 for other bytes.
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

// Writes s.size() / 2 bytes to out, which the caller provides. An odd last digit would be passed
// over, so the caller checks for an even length first. "4d5A" gives the bytes 4D 5A.
bool decodeHex(std::string_view s, char *out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int hi = kHex.v[p[i]], lo = kHex.v[p[i + 1]];
        // The mark for a bad digit is -1, so the OR is negative as soon as one of the two is bad.
        if ((hi | lo) < 0)
            return false;
        *out++ = char(hi << 4 | lo);
    }
    return true;
}

// Reads exactly n digits at a fixed place, with no sign and no spaces. v is set on success alone,
// and a text that is too short fails instead of being read past its end. The callers ask for at
// most four digits, so r cannot overflow.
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
    // The length is tested first so that s[4] and s[7] exist. A text of another form goes to the
    // compact branch, where digitsAt refuses what is not a digit.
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
    // February has 29 days in a leap year. jd is left alone when the date does not exist, such as
    // 20230229.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > monthDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    // Counts the year from March, so that the leap day falls at its end: January and February
    // become months 10 and 11 of the year before. For 2024-01-01 a is 1, yy 6823 and mm 10, and
    // the sum is 1 + 306 + 2490395 + 1705 - 68 + 17 - 32045 = 2460311.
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
    // The same choice of form as for dates: colons at both places mean the long form, otherwise
    // six digits in a row are expected.
    if (s.size() >= 8 && s[2] == ':' && s[5] == ':') {
        if (!digitsAt(s, 0, 2, h) || !digitsAt(s, 3, 2, n) || !digitsAt(s, 6, 2, sec))
            return false;
        at = 8;
    } else {
        if (!digitsAt(s, 0, 2, h) || !digitsAt(s, 2, 2, n) || !digitsAt(s, 4, 2, sec))
            return false;
        at = 6;
    }
    // Hour 24 and a leap second of 60 are refused, which keeps the result below 86400000.
    if (h > 23 || n > 59 || sec > 59)
        return false;
    int frac = 0;
    if (at < s.size()) {
        // After the seconds just a fraction may follow, and the point needs at least one digit
        // after it.
        if (s[at] != '.' || at + 1 >= s.size())
            return false;
        int digits = 0;
        for (size_t i = at + 1; i < s.size(); ++i) {
            const char c = s[i];
            if (c < '0' || c > '9')
                return false;
            // Digits past the third are still checked, but they no longer change the value, so the
            // time is cut and not rounded.
            if (digits < 3)
                frac = frac * 10 + (c - '0');
            ++digits;
        }
        // A short fraction is filled up to milliseconds: ".5" becomes 500 and ".05" becomes 50.
        for (; digits < 3; ++digits)
            frac *= 10;
    }
    // "093005.5" gives 34205 seconds and 500, that is 34205500.
    ms = ((h * 60 + n) * 60 + sec) * 1000 + frac;
    return true;
}

// The date must use up the whole text. An empty text needs its own test, because the 0 that means
// failure would equal its length.
bool parseDate(std::string_view s, qint64 &jd) { return parseDatePart(s, jd) == s.size() && !s.empty(); }

bool parseDateTime(std::string_view s, qint64 &jd, int &ms)
{
    const size_t used = parseDatePart(s, jd);
    if (used == 0)
        return false;
    // A date alone is accepted and means midnight.
    if (used == s.size()) {
        ms = 0;
        return true;
    }
    // used is smaller than the length here, so the separator exists; the time part then has to use
    // up everything after it.
    if (s[used] != 'T' && s[used] != ' ')
        return false;
    return parseTimePart(s.substr(used + 1), ms);
}

// ---------------------------------------------------------------- data types

struct TypeName {
    std::string_view name;
    FieldKind kind;
};

// Several type names share one kind, and integerRange() keeps them apart afterwards: Byte loads as
// Int16 but takes 0 to 255. Names are compared exactly, with case, and a name missing here makes
// the column one of unknown type, loaded as text.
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

// kind is set on success alone, so callers give it a start value or leave at once when the name is
// not known.
bool knownType(QStringView name, FieldKind &kind)
{
    for (const TypeName &t : kTypes) {
        if (name == QLatin1StringView(t.name.data(), qsizetype(t.name.size()))) {
            kind = t.kind;
            return true;
        }
    }
    return false;
}

// The same search for names that are still UTF-8 bytes, which saves the conversion while loading.
bool knownType(std::string_view name, FieldKind &kind)
{
    for (const TypeName &t : kTypes) {
        if (name == t.name) {
            kind = t.kind;
            return true;
        }
    }
    return false;
}

// The kind a field of a known type loads as, by its flags.
FieldKind flaggedKind(FieldKind known, bool autoInc, bool fixedLen)
{
    // The AutoInc flag counts on integer types alone; on a column of another type it has no
    // effect.
    if (autoInc && isIntegerKind(known))
        return FieldKind::AutoInc;
    // Fixed length changes the two short text kinds and leaves memos as they are.
    if (fixedLen && (known == FieldKind::Text || known == FieldKind::WideText))
        return FieldKind::FixedText;
    return known;
}

// The type name for a field that has no usable one of its own. Two kinds need a flag beside the
// name to come back: FixedText is written as AnsiString with FixedLen, AutoInc as Int32 with
// AutoInc. savePayloadJson() writes these flags and flaggedKind() reads them.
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

QString u8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// What cell() and valuesOf() need to know about a column, kept as UTF-8 and plain numbers so that
// no QString is made for each value.
struct Column {
    std::string name;
    std::string key;  // "name": as a plain writer puts it before a value ("" when the name needs escapes)
    FieldKind kind = FieldKind::WideText;
    bool unknownType = false;
    bool unsignedInt = false;  // UInt64: 0 to 18446744073709551615, kept in the 64 bits unsigned
    qint64 lo = std::numeric_limits<qint64>::min();  // integer columns: the values their type holds
    qint64 hi = std::numeric_limits<qint64>::max();
};

// Narrows lo and hi to what the named type can hold. For other types they stay as the caller set
// them, which in a new Column is the full 64-bit range.
void integerRange(std::string_view typeName, FieldKind kind, qint64 &lo, qint64 &hi)
{
    struct Range {
        std::string_view name;
        qint64 lo, hi;
    };
    // UInt64 ends at the largest signed value here, because larger numbers reach cell() as another
    // number kind and are handled there.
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
        if (typeName == r.name) {
            lo = r.lo;
            hi = r.hi;
            return;
        }
    }
    // Int64 keeps the full range. Leaving here matters for an Int64 column with the AutoInc flag,
    // whose kind would otherwise cut it to 32 bits below.
    if (typeName == "Int64")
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
// table far larger than the text read so far is refused while it is built.
constexpr qint64 kCellsPerPayloadByte = 2;
// Room reserved ahead for rows still to come: at most this many cells per byte of the whole
// text, so a reply that is refused later has not taken memory far beyond its size.
constexpr double kReservedCellsPerPayloadByte = 0.25;
// A base allowance of 1048576 cells, so that short texts are not refused: a table of 20 columns
// may have 52428 rows before the length of the text counts.
constexpr qint64 kMinCellBudget = qint64(1) << 20;
// Rows read before the table is given room for all of them, by the text they took.
constexpr int kProbeRows = 64;

using CursorAt = std::function<std::unique_ptr<JsonCursor>(uint64_t offset)>;

// The keys of a column that are read; the others are skipped.
enum class ColumnKey { Other, Name, DataType, Size, Precision, Scale, AllowNull, ReadOnly, FixedLen, OInKey, AutoInc };

// Sorts by length first, so an unknown key is mostly dropped without comparing text. A new key has
// to be added under the case for its own length, or it falls to Other.
ColumnKey columnKey(std::string_view k)
{
    switch (k.size()) {
    case 4:
        return k == "Name" ? ColumnKey::Name : k == "Size" ? ColumnKey::Size : ColumnKey::Other;
    case 5:
        return k == "Scale" ? ColumnKey::Scale : ColumnKey::Other;
    case 6:
        return k == "OInKey" ? ColumnKey::OInKey : ColumnKey::Other;
    case 7:
        return k == "AutoInc" ? ColumnKey::AutoInc : ColumnKey::Other;
    case 8:
        return k == "DataType"   ? ColumnKey::DataType
               : k == "ReadOnly" ? ColumnKey::ReadOnly
               : k == "FixedLen" ? ColumnKey::FixedLen
                                 : ColumnKey::Other;
    case 9:
        return k == "Precision" ? ColumnKey::Precision : k == "AllowNull" ? ColumnKey::AllowNull : ColumnKey::Other;
    default:
        return ColumnKey::Other;
    }
}

// Reads the storage format as it comes: a row is stored as soon as it is read, and nothing of
// the text is kept beyond the cursor's window.
class Loader {
public:
    // The table and the cursor are borrowed and must outlive the loader. The cursor is held by
    // pointer because table() exchanges it for a while when the rows have to be read a second
    // time. A loader is good for one run().
    Loader(MemTable &t, JsonCursor &c, CursorAt reopen) : m_t(t), m_c(&c), m_reopen(std::move(reopen)) {}

    // Reads the text from its root to its end, filling the table on the way. A false result comes
    // with a message in error, and the table is then half filled, which loadWith() deals with by
    // dropping it.
    bool run()
    {
        JsonCursor &c = *m_c;
        // A false skipBom() has two meanings: no text at all while the cursor is well, or a read
        // that failed.
        if (!c.skipBom())
            return c.ok() ? fail(QStringLiteral("the payload is empty")) : jsonFail();
        const JsonCursor::Type rootType = c.peek();
        if (rootType == JsonCursor::Type::Bad || rootType == JsonCursor::Type::End)
            return rootType == JsonCursor::Type::End ? fail(QStringLiteral("malformed JSON (no value)")) : jsonFail();
        if (rootType != JsonCursor::Type::Object)
            return fail(QStringLiteral("not a memory-table payload: the root is not an object"));
        c.enterObject();
        bool sawRoot = false;
        std::string_view key;
        while (c.nextMember(key)) {
            // Other members of the root are passed over, but they still have to be well-formed
            // JSON.
            if (key != "FDBS") {
                if (!c.skip())
                    return jsonFail();
                continue;
            }
            if (sawRoot)
                return fail(QStringLiteral("the payload holds FDBS twice"));
            sawRoot = true;
            if (!storage())
                return false;
        }
        // nextMember() returns false at the end of the object and also on a broken text, so the
        // cursor is asked which one it was. The same question follows the other member and element
        // loops.
        if (!c.ok() || !c.finish())
            return jsonFail();
        if (!sawRoot)
            return fail(QStringLiteral("not a memory-table payload: no FDBS object"));
        if (!m_sawTable)
            return fail(QStringLiteral("the payload holds no table"));
        // Must wait until all rows are in: the journal may stand before the rows in the text, and
        // its RowIDs are looked up among rows already stored.
        applyJournal();
        m_t.endLoad();
        return true;
    }

    QString error;

private:
    MemTable &m_t;
    JsonCursor *m_c;
    CursorAt m_reopen;
    std::vector<Column> m_cols;
    // The keys point into the names held by m_cols, so that vector must not change once this map
    // exists. This holds because the map is made while rows are read, after columns() has
    // finished.
    std::unordered_map<std::string_view, int> m_byName;
    // Case-folded names, for keys that do not match a column exactly.
    std::unordered_map<std::string, int> m_byFolded;
    bool m_sawTable = false;
    // begin() is reached from two places in table(), and beginLoad() must run once.
    bool m_began = false;
    // the RowID of each row and its slot, kept once they differ from the row's place: until then
    // row n has RowID n and slot n
    std::vector<std::pair<qint64, MemTable::RowId>> m_fileIds;
    // Saves the list for the plain case of rows numbered from 0 without gaps. row() clears it at
    // the first row that differs.
    bool m_idsInPlace = true;
    // RowIDs as the text gives them, in the order of the changes; applyJournal() turns them into
    // slots.
    std::vector<qint64> m_journal;
    // The number of rows finished, and so the place of the row being read, counted from 0.
    // Messages add 1.
    int m_row = 0;
    // Cells taken so far, the original versions of changed rows included.
    qint64 m_cells = 0;

    // Returns false so that a caller can write return fail(...). The first message is kept, since
    // it is the nearest to the cause and the callers further up may add their own.
    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    // a failed read: the cursor says why (or the text is merely of another shape)
    bool jsonFail()
    {
        if (!m_c->ok())
            return fail(QStringLiteral("malformed JSON (%1)").arg(QString::fromStdString(m_c->error())));
        return fail(QStringLiteral("malformed JSON"));
    }

    // a value of the wrong kind fails with message; a broken text with the cursor's reason
    bool shapeFail(const QString &message) { return m_c->ok() ? fail(message) : jsonFail(); }

    bool failAt(const QString &what) { return fail(QStringLiteral("row %1: %2").arg(m_row + 1).arg(what)); }

    // Reads the FDBS object. Version and Manager may come in either order, so whether one is
    // missing is decided after the loop.
    bool storage()
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Object)
            return shapeFail(QStringLiteral("FDBS is not an object"));
        c.enterObject();
        bool sawVersion = false, sawManager = false;
        std::string_view key;
        while (c.nextMember(key)) {
            if (key == "Version") {
                JsonCursor::Number n;
                if (c.peek() != JsonCursor::Type::Number || !c.readNumber(n) || n.kind != JsonCursor::Number::Int)
                    return shapeFail(QStringLiteral("Version is not a number"));
                // Refused as soon as it is read, so nothing after an unsupported version is looked
                // at.
                if (n.i != 15 && n.i != 16)
                    return fail(QStringLiteral("unsupported storage version %1").arg(n.i));
                sawVersion = true;
            } else if (key == "Manager") {
                if (sawManager)
                    return fail(QStringLiteral("the payload holds Manager twice"));
                sawManager = true;
                if (!manager())
                    return false;
            } else if (!c.skip()) {
                return jsonFail();
            }
        }
        if (!c.ok())
            return jsonFail();
        if (!sawVersion)
            return fail(QStringLiteral("the payload has no Version"));
        if (!sawManager)
            return fail(QStringLiteral("the payload has no Manager"));
        return true;
    }

    // Reads the Manager object, of which the table list and the change journal are used.
    bool manager()
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Object)
            return shapeFail(QStringLiteral("Manager is not an object"));
        c.enterObject();
        std::string_view key;
        while (c.nextMember(key)) {
            if (key == "TableList") {
                if (m_sawTable)
                    return fail(QStringLiteral("the payload holds TableList twice"));
                if (c.peek() != JsonCursor::Type::Array)
                    return shapeFail(QStringLiteral("TableList is not an array"));
                c.enterArray();
                bool first = true;
                while (c.nextElement()) {
                    if (first) {
                        first = false;
                        // Set before the table is read: it records that there was an element, not
                        // that it loaded.
                        m_sawTable = true;
                        if (!table())
                            return false;
                    } else if (!c.skip()) {  // only the first table is loaded
                        return jsonFail();
                    }
                }
            } else if (key == "UpdatesJournal") {
                // journal() returns false for a broken text alone, so the cursor's message is the
                // right one.
                if (!journal())
                    return jsonFail();
            } else if (!c.skip()) {
                return jsonFail();
            }
        }
        return c.ok() || jsonFail();
    }

    // The change order: {"Changes":[{"RowID":n},...]}; entries of another shape are ignored.
    bool journal()
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Object)
            return c.skip();
        c.enterObject();
        bool sawChanges = false;
        std::string_view key;
        while (c.nextMember(key)) {
            // The first Changes array counts. A second one, or a value that is not an array, is
            // skipped like an unknown key.
            if (key != "Changes" || sawChanges || c.peek() != JsonCursor::Type::Array) {
                if (!c.skip())
                    return false;
                continue;
            }
            sawChanges = true;
            c.enterArray();
            while (c.nextElement()) {
                if (c.peek() != JsonCursor::Type::Object) {
                    if (!c.skip())
                        return false;
                    continue;
                }
                c.enterObject();
                bool sawId = false;
                while (c.nextMember(key)) {
                    JsonCursor::Number n;
                    // The first number under RowID is the one that counts in an entry; what is
                    // left of the entry is skipped.
                    if (key == "RowID" && !sawId && c.peek() == JsonCursor::Type::Number) {
                        sawId = true;
                        if (!c.readNumber(n))
                            return false;
                        if (n.kind == JsonCursor::Number::Int)
                            m_journal.push_back(n.i);
                    } else if (!c.skip()) {
                        return false;
                    }
                }
            }
        }
        return c.ok();
    }

    // Passes the changes to the table in journal order, as slots. Entries that name no loaded row
    // are left out without an error.
    void applyJournal()
    {
        if (m_journal.empty())
            return;
        // While RowID and slot both equal the row's place, the number can be used as it is after a
        // range check.
        if (m_idsInPlace) {
            for (qint64 id : m_journal) {
                if (id >= 0 && id < m_row)
                    m_t.loadLogChange(id);
            }
            return;
        }
        // Otherwise RowIDs are looked up. emplace keeps the first entry, so when two rows carry
        // the same RowID the journal means the earlier one.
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

    // Opens the table for rows. The fields must all be added before this, which is why table()
    // calls it after columns().
    bool begin()
    {
        if (m_began)
            return true;
        m_began = true;
        if (!m_t.beginLoad())
            return fail(QStringLiteral("the table cannot be opened"));
        return true;
    }

    // Reads one table object. ColumnList and RowList may come in either order: in the usual one
    // the rows are loaded straight on, in the other their place is noted and they are read after
    // the loop.
    bool table()
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Object)
            return shapeFail(QStringLiteral("a table is not an object"));
        c.enterObject();
        bool hasColumns = false, hasRows = false;
        qint64 laterRows = -1;  // rows that came before the columns: where they start
        bool laterRowsNotArray = false;
        std::string_view key;
        while (c.nextMember(key)) {
            if (key == "ColumnList") {
                if (hasColumns)
                    return fail(QStringLiteral("the table holds ColumnList twice"));
                hasColumns = true;
                if (!columns())
                    return false;
            } else if (key == "RowList") {
                if (hasRows)
                    return fail(QStringLiteral("the table holds RowList twice"));
                hasRows = true;
                if (hasColumns) {
                    if (!begin() || !rows())
                        return false;
                    continue;
                }
                const JsonCursor::Type t = c.peek();
                // Taken before skip() moves past the value, so a new cursor set to this offset
                // stands at the start of the rows.
                laterRows = qint64(c.offset());
                laterRowsNotArray = t != JsonCursor::Type::Array;
                if (!c.skip())
                    return jsonFail();
            } else if (!c.skip()) {
                return jsonFail();
            }
        }
        if (!c.ok())
            return jsonFail();
        if (!hasColumns)
            return fail(QStringLiteral("the table has no ColumnList"));
        // Opens the table when there was no RowList at all, so that an empty table results, and
        // also when the rows are still to be read.
        if (!begin())
            return false;
        if (laterRows < 0)
            return true;
        if (laterRowsNotArray)
            return fail(QStringLiteral("RowList is not an array"));
        // the rows were read before their columns: read them again from where they start
        std::unique_ptr<JsonCursor> again = m_reopen(uint64_t(laterRows));
        if (!again)
            return fail(QStringLiteral("the rows cannot be read again"));
        // rows() and everything below it work through m_c, so exchanging the pointer is enough to
        // read from the second cursor. It must be put back before again is destroyed, because the
        // callers go on with the main one.
        JsonCursor *main = m_c;
        m_c = again.get();
        const bool ok = rows();
        m_c = main;
        return ok;
    }

    // Reads the column descriptions, adds a field to the table for each and keeps a Column beside
    // it. Index n in m_cols is field n of the table, and the later code relies on the two staying
    // in step.
    bool columns()
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Array)
            return shapeFail(QStringLiteral("ColumnList is not an array"));
        c.enterArray();
        m_cols.reserve(16);
        int index = 0;
        while (c.nextElement()) {
            ++index;
            // A column that is not an object stops the load: leaving it out would silently shift
            // the columns that follow.
            if (c.peek() != JsonCursor::Type::Object)
                return shapeFail(QStringLiteral("column %1 is not an object").arg(index));
            c.enterObject();
            FieldDef def;
            def.allowNull = false;  // column flags are false when absent
            bool hasName = false, autoInc = false;
            std::string name, typeName;  // as the text gives them
            std::string_view key;
            while (c.nextMember(key)) {
                const ColumnKey which = columnKey(key);
                // Names the column by its place, counted from 1, since its name may not have been
                // read yet.
                const auto wrongType = [&](const char *what) {
                    return shapeFail(QStringLiteral("column %1: %2 has the wrong type").arg(index).arg(QLatin1String(what)));
                };
                switch (which) {
                case ColumnKey::Name:
                case ColumnKey::DataType: {
                    const bool isName = which == ColumnKey::Name;
                    std::string_view s;
                    if (c.peek() != JsonCursor::Type::String || !c.readString(s))
                        return wrongType(isName ? "Name" : "DataType");
                    if (isName) {
                        // The name is kept in two forms: as QString for the field, and as the
                        // UTF-8 bytes that the keys in the rows are compared with.
                        def.name = u8(s);
                        name.assign(s);
                        hasName = true;
                    } else {
                        def.typeName = u8(s);
                        typeName.assign(s);
                    }
                    break;
                }
                case ColumnKey::Size:
                case ColumnKey::Precision:
                case ColumnKey::Scale: {
                    const char *what = which == ColumnKey::Size ? "Size" : which == ColumnKey::Precision ? "Precision" : "Scale";
                    int &target = which == ColumnKey::Size ? def.size : which == ColumnKey::Precision ? def.precision : def.scale;
                    JsonCursor::Number n;
                    if (c.peek() != JsonCursor::Type::Number || !c.readNumber(n) || n.kind != JsonCursor::Number::Int)
                        return wrongType(what);
                    // Tested while the value still has 64 bits, before it is cut to int.
                    if (n.i < 0 || n.i > std::numeric_limits<int>::max())
                        return fail(QStringLiteral("column %1: %2 out of range").arg(index).arg(QLatin1String(what)));
                    target = int(n.i);
                    break;
                }
                case ColumnKey::AllowNull:
                case ColumnKey::ReadOnly:
                case ColumnKey::FixedLen:
                case ColumnKey::OInKey:
                case ColumnKey::AutoInc: {
                    // One branch serves the five flags. autoInc goes to a local, because the field
                    // gets it just when its type can have it.
                    bool *target = which == ColumnKey::AllowNull ? &def.allowNull
                                   : which == ColumnKey::ReadOnly ? &def.readOnly
                                   : which == ColumnKey::FixedLen ? &def.fixedLen
                                   : which == ColumnKey::OInKey   ? &def.inKey
                                                                  : &autoInc;
                    const char *what = which == ColumnKey::AllowNull ? "AllowNull"
                                       : which == ColumnKey::ReadOnly ? "ReadOnly"
                                       : which == ColumnKey::FixedLen ? "FixedLen"
                                       : which == ColumnKey::OInKey   ? "OInKey"
                                                                      : "AutoInc";
                    if (c.peek() != JsonCursor::Type::Bool || !c.readBool(*target))
                        return wrongType(what);
                    break;
                }
                case ColumnKey::Other:
                    if (!c.skip())
                        return jsonFail();
                    break;
                }
            }
            if (!c.ok())
                return jsonFail();
            if (!hasName || def.name.isEmpty())
                return fail(QStringLiteral("column %1 has no name").arg(index));
            // The kind is worked out here and not while the keys are read, since the flags may
            // come before or after DataType.
            FieldKind kind = FieldKind::WideText;
            Column col;
            col.unknownType = !knownType(std::string_view(typeName), kind);
            def.kind = col.unknownType ? FieldKind::WideText : flaggedKind(kind, autoInc, def.fixedLen);
            // Follows the final kind, so the flag is dropped on a text column, for example.
            def.autoInc = def.kind == FieldKind::AutoInc;
            // A negative result means that the name is taken. It is checked here so that names and
            // indexes stay one to one.
            if (m_t.addField(def) < 0)
                return fail(QStringLiteral("duplicate field name %1").arg(def.name));
            col.name = std::move(name);
            // A name with a quote, a backslash or a control character would appear escaped in the
            // text, so a direct comparison would miss it. Its key stays empty and columnOf() finds
            // it. For a column qty the key is "qty": with the quotes and the colon.
            if (std::none_of(col.name.begin(), col.name.end(),
                             [](char ch) { return ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20; }))
                col.key = '"' + col.name + "\":";
            col.kind = def.kind;
            integerRange(typeName, def.kind, col.lo, col.hi);
            // Read back from the table's own entry for the field just added, which is the last
            // one.
            col.unsignedInt = m_t.field(m_t.fieldCount() - 1).unsignedInt;
            m_cols.push_back(std::move(col));
        }
        if (!c.ok())
            return jsonFail();
        if (m_cols.empty())
            return fail(QStringLiteral("the table has no columns"));
        // Sized once here, before the first row, so put() can store by index without growing it.
        m_pending.assign(m_cols.size() + 1, {});
        return true;
    }

    // one more set of cells still fits the text read so far
    bool addCells()
    {
        const qint64 cols = qint64(m_cols.size());
        // The allowance grows with the text read: with 20 columns and 1000000 bytes read it is
        // 3048576 cells, enough for 152428 rows. The test stands before the row is made, so the
        // memory is not taken first.
        const qint64 budget = kMinCellBudget + qint64(m_c->offset()) * kCellsPerPayloadByte;
        if (m_cells + cols > budget)
            return fail(QStringLiteral("the payload is too large for its size: %1 rows of %2 columns")
                            .arg(m_row + 1)
                            .arg(cols));
        m_cells += cols;
        return true;
    }

    // Reads the RowList from the current cursor, which is the second one when the rows stood
    // before their columns.
    bool rows()
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Array)
            return shapeFail(QStringLiteral("RowList is not an array"));
        c.enterArray();
        // Where the rows begin, so that reserveRows() measures the rows and not the columns before
        // them.
        const uint64_t start = c.offset();
        while (c.nextElement()) {
            if (!row())
                return false;
            ++m_row;
            // Equal and not greater, so that the estimate is made once.
            if (m_row == kProbeRows)
                reserveRows(start);
        }
        return c.ok() || jsonFail();
    }

    // room for the rows still to come, by the text the first ones took, and pad rows more
    void reserveRows(uint64_t start)
    {
        const double used = double(m_c->offset() - start);
        if (used <= 0)
            return;
        const double rest = double(m_c->remainingEstimate());
        // Scales the rows read by the text left. If 64 rows took 6400 bytes and 640000 remain, 64
        // + 6400 = 6464 are expected, and the next line makes that 6609.
        double expected = m_row + rest * m_row / used;
        expected = expected * 1.02 + 16;
        // The cap that keeps a reservation in proportion to the text. With 646400 bytes in total
        // and 20 columns it is 646400 * 0.25 / 20 = 8080 rows, so the 6609 above pass. It does not
        // go below 128 rows.
        const double budgetRows =
            std::max(2.0 * kProbeRows, double(m_c->offset() + uint64_t(rest)) * kReservedCellsPerPayloadByte /
                                           double(m_cols.size()));
        // The last bound, 16777216 rows, also keeps the value within what int can hold.
        expected = std::min({expected, budgetRows, double(1 << 24)});
        m_t.loadReserve(int(expected));
    }

    // Makes the row's slot the first time it is needed and does nothing after that. The state goes
    // in with it, so it must be known by then.
    bool newSlot(MemTable::RowId &slot, MemTable::RowStatus status)
    {
        if (slot >= 0)
            return true;
        if (!addCells())
            return false;
        slot = m_t.loadRow(status);
        return slot >= 0;
    }

    // Reads one row. An unchanged or inserted row has one set of values; a modified or deleted one
    // can have two, the original and the current one, each with cells of its own.
    bool row()
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Object)
            return c.ok() ? failAt(QStringLiteral("not an object")) : jsonFail();
        c.enterObject();
        MemTable::RowStatus status = MemTable::RowStatus::Unchanged;
        MemTable::RowId slot = -1, original = -1;
        bool hadCurrent = false, hadOriginal = false;
        // A row without a RowID counts by its place.
        int64_t sourceId = m_row;
        std::string_view key;
        while (c.nextMember(key)) {
            if (key == "RowID") {
                JsonCursor::Number n;
                if (c.peek() != JsonCursor::Type::Number || !c.readNumber(n) || n.kind != JsonCursor::Number::Int)
                    return c.ok() ? failAt(QStringLiteral("RowID is not an integer")) : jsonFail();
                sourceId = n.i;
            } else if (key == "RowState") {
                std::string_view s;
                if (c.peek() != JsonCursor::Type::String || !c.readString(s))
                    return c.ok() ? failAt(QStringLiteral("RowState is not a text")) : jsonFail();
                // The slot was made with the state known until then, so a later RowState would
                // come too late to take effect.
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
                if (!newSlot(slot, status))
                    return false;
                // For an unchanged or inserted row the values under Original are simply the row's
                // values and go to the row itself.
                MemTable::RowId target = slot;
                if (status == MemTable::RowStatus::Modified || status == MemTable::RowStatus::Deleted) {
                    // The original version takes a second set of cells, which has to fit the
                    // allowance too.
                    if (!addCells())
                        return false;
                    target = original = m_t.loadOriginal(slot);
                }
                if (!values(target, "Original"))
                    return false;
            } else if (key == "Current") {
                if (hadCurrent)
                    return failAt(QStringLiteral("Current twice"));
                hadCurrent = true;
                if (!newSlot(slot, status))
                    return false;
                if (!values(slot, "Current"))
                    return false;
            } else if (!c.skip()) {
                return jsonFail();
            }
        }
        if (!c.ok())
            return jsonFail();
        // A row with neither Original nor Current still becomes a row, with no values stored.
        if (!newSlot(slot, status))
            return false;
        // With the original version alone in the text, as savePayloadJson() writes some deleted
        // rows, the row's own values are taken from it.
        if (original >= 0 && !hadCurrent)
            m_t.loadOriginalAsValues(slot);
        // The first row whose RowID or slot is not its place ends the short way. The rows before
        // it did agree, so their entries can be filled in as r and r. If rows 0 and 1 have the
        // RowIDs 0 and 7, the list becomes 0 to 0 and 7 to 1.
        if (m_idsInPlace && (sourceId != m_row || slot != m_row)) {
            m_idsInPlace = false;
            m_fileIds.reserve(size_t(m_row) + 1);
            for (int r = 0; r < m_row; ++r)
                m_fileIds.emplace_back(r, r);
        }
        if (!m_idsInPlace)
            m_fileIds.emplace_back(sourceId, slot);
        return true;
    }

    // Finds the column for a key that was not the expected one, trying the cheapest way first: the
    // column after the expected one, then the exact name, then the name without regard to case. -1
    // means that no column has it.
    int columnOf(std::string_view key, int expect)
    {
        // a column left out as NULL: the one after it
        if (expect + 1 < int(m_cols.size()) && m_cols[size_t(expect) + 1].name == key)
            return expect + 1;
        // Rows that keep the column order and leave out single values get by without this map.
        if (m_byName.empty())  // made when a row first needs it
            for (size_t i = 0; i < m_cols.size(); ++i)
                m_byName.emplace(m_cols[i].name, int(i));
        const auto it = m_byName.find(key);
        if (it != m_byName.end())
            return it->second;
        // Names that differ only in case share a folded form, and emplace keeps the first such
        // column.
        if (m_byFolded.empty())
            for (size_t i = 0; i < m_cols.size(); ++i)
                m_byFolded.emplace(u8(m_cols[i].name).toCaseFolded().toStdString(), int(i));
        const auto it2 = m_byFolded.find(u8(key).toCaseFolded().toStdString());
        return it2 == m_byFolded.end() ? -1 : it2->second;
    }

    // number-like cells of the row being read, stored together when its values end
    std::vector<MemTable::LoadCell> m_pending;  // room for one of each column and one more
    size_t m_pendingCount = 0;
    // The slot the pending cells belong to; values() sets it before the first put().
    MemTable::RowId m_pendingSlot = -1;
    static constexpr qint64 kMsecsPerDay = 86400000;

    // Hands the collected cells to the table in the order they were read, so for a column named
    // twice the later value is stored last.
    void flushPending()
    {
        if (m_pendingCount)
            m_t.loadCells(m_pendingSlot, m_pending.data(), qsizetype(m_pendingCount));
        m_pendingCount = 0;
    }
    // Stores nothing in the table yet; the value arrives there with the next flushPending().
    void put(int col, qint64 v)
    {
        if (m_pendingCount == m_pending.size()) [[unlikely]]  // a row that names columns more than once
            flushPending();
        m_pending[m_pendingCount++] = {col, v};
    }
    void putDouble(int col, double v)
    {
        // The cell carries the 64 bits of the double unchanged. Converting the number to qint64
        // would lose its fraction.
        qint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(col, bits);
    }

    // Reads one object of values into slot. Text and bytes go to the table at once, numbers and
    // dates when the object has ended. On failure the pending cells are not stored, as the whole
    // load is given up.
    bool values(MemTable::RowId slot, const char *what)
    {
        m_pendingCount = 0;
        m_pendingSlot = slot;
        if (!valuesOf(slot, what))
            return false;
        flushPending();
        return true;
    }

    bool valuesOf(MemTable::RowId slot, const char *what)
    {
        JsonCursor &c = *m_c;
        if (c.peek() != JsonCursor::Type::Object)
            return c.ok() ? failAt(QStringLiteral("%1 is not an object").arg(QLatin1String(what))) : jsonFail();
        c.enterObject();
        const int count = int(m_cols.size());
        int expect = 0;
        std::string_view key;
        for (;;) {
            // values come in column order, NULL ones left out: the next column first
            int col = -1;
            // The fast path: the next key is compared with the prepared text of the expected
            // column, which needs no lookup.
            if (expect < count && c.nextMemberIs(m_cols[size_t(expect)].key)) {
                col = expect;
            } else {
                if (!c.nextMember(key))
                    break;
                col = columnOf(key, expect);
                // expect stays as it is, so an unknown key between two columns does not disturb
                // the order.
                if (col < 0) {  // not a column of the table
                    if (!c.skip())
                        return jsonFail();
                    continue;
                }
            }
            // Set from the column found, so after a gap or a jump the fast path picks up again
            // with the column behind it.
            expect = col + 1;
            if (!cell(slot, col))
                return false;
        }
        return c.ok() || jsonFail();
    }

    bool typeError(int col, const char *expected)
    {
        // A failed read can come from a broken text as well as from a wrong type; the cursor's own
        // reason is the more exact one.
        if (!m_c->ok())
            return jsonFail();
        return failAt(QStringLiteral("field %1: expected %2").arg(u8(m_cols[size_t(col)].name), QLatin1String(expected)));
    }

    // Checks one value against its column and stores it. A value that does not fit fails the whole
    // load with the row and the field named; nothing is converted silently between text and
    // numbers, except in columns of unknown type.
    bool cell(MemTable::RowId slot, int col)
    {
        JsonCursor &c = *m_c;
        const JsonCursor::Type type = c.peek();
        // Nothing is stored, just as when the column is left out of the row.
        if (type == JsonCursor::Type::Null)
            return c.readNull() || jsonFail();
        if (type == JsonCursor::Type::Bad || type == JsonCursor::Type::End)
            return c.ok() ? fail(QStringLiteral("malformed JSON (the text ends inside a row)")) : jsonFail();
        const Column &cd = m_cols[size_t(col)];
        std::string_view s;
        JsonCursor::Number n;
        // With no known type there is nothing to check against, so texts, numbers and booleans are
        // kept as text; an object or an array is refused.
        if (cd.unknownType) {
            switch (type) {
            case JsonCursor::Type::String:
                if (!c.readString(s))
                    return jsonFail();
                m_t.loadBytes(slot, col, s.data(), qsizetype(s.size()));
                return true;
            case JsonCursor::Type::Bool: {
                bool b = false;
                if (!c.readBool(b))
                    return jsonFail();
                m_t.loadBytes(slot, col, b ? "true" : "false", b ? 4 : 5);
                return true;
            }
            case JsonCursor::Type::Number: {
                if (!c.readNumber(n))
                    return jsonFail();
                char buf[40];
                // Without a format, to_chars gives the shortest text that reads back as the same
                // number, and 40 characters are enough for all three forms.
                const auto r = n.kind == JsonCursor::Number::Int    ? std::to_chars(buf, buf + sizeof buf, n.i)
                               : n.kind == JsonCursor::Number::UInt ? std::to_chars(buf, buf + sizeof buf, n.u)
                                                                    : std::to_chars(buf, buf + sizeof buf, n.d);
                m_t.loadBytes(slot, col, buf, qsizetype(r.ptr - buf));
                return true;
            }
            default:
                return typeError(col, "a text");
            }
        }
        switch (cd.kind) {
        case FieldKind::Text:
        case FieldKind::FixedText:
        case FieldKind::WideText:
        case FieldKind::Memo:
            if (type != JsonCursor::Type::String || !c.readString(s))
                return typeError(col, "a text");
            m_t.loadBytes(slot, col, s.data(), qsizetype(s.size()));
            return true;
        case FieldKind::Int16:
        case FieldKind::Int32:
        case FieldKind::Int64:
        case FieldKind::AutoInc:
            if (type != JsonCursor::Type::Number || !c.readNumber(n))
                return typeError(col, "an integer");
            // An integer has no negative zero, so "-0" is taken as 0. The comparison is with the
            // text itself, so "-0.0" is still refused as a non-integer.
            if (n.kind == JsonCursor::Number::Double && n.d == 0 && c.numberText() == "-0")
                n = {JsonCursor::Number::Int, 0, 0, 0};  // read as a double to keep its sign elsewhere
            if (n.kind == JsonCursor::Number::UInt) {  // past 64 signed bits: only an unsigned field holds it
                if (!cd.unsignedInt)
                    return failAt(QStringLiteral("field %1: %2 is out of range").arg(u8(cd.name)).arg(n.u));
                // The 64 bits are kept and read as signed: 18446744073709551615 is stored as -1.
                // writeValues() turns it back with quint64.
                m_t.loadInt(slot, col, qint64(n.u));
                return true;
            }
            if (n.kind != JsonCursor::Number::Int)
                return typeError(col, "an integer");
            // The limits of the declared type, not of the kind: 300 is refused in a Byte column
            // although its kind is Int16.
            if (n.i < cd.lo || n.i > cd.hi)
                return failAt(QStringLiteral("field %1: %2 is out of range").arg(u8(cd.name)).arg(n.i));
            put(col, n.i);
            return true;
        case FieldKind::Float:
        case FieldKind::Currency:
            if (type != JsonCursor::Type::Number || !c.readNumber(n))
                return typeError(col, "a number");
            // Whole numbers are accepted as well and become doubles; beyond 2 to the power of 53
            // they may be rounded.
            putDouble(col, n.kind == JsonCursor::Number::Double ? n.d
                           : n.kind == JsonCursor::Number::Int  ? double(n.i)
                                                                : double(n.u));
            return true;
        case FieldKind::Boolean: {
            bool b = false;
            if (type != JsonCursor::Type::Bool || !c.readBool(b))
                return typeError(col, "true or false");
            put(col, b ? 1 : 0);
            return true;
        }
        case FieldKind::Date:
        case FieldKind::Time:
        case FieldKind::DateTime:
        case FieldKind::TimeStamp: {
            if (type != JsonCursor::Type::String || !c.readString(s))
                return typeError(col, cd.kind == FieldKind::Date ? "a date" : cd.kind == FieldKind::Time ? "a time" : "a date-time");
            qint64 jd = 0;
            int ms = 0;
            if (cd.kind == FieldKind::Date) {
                if (!parseDate(s, jd))
                    return typeError(col, "a date (yyyymmdd)");
                // A date is stored as its julian day number, a time as milliseconds since
                // midnight.
                put(col, jd);
            } else if (cd.kind == FieldKind::Time) {
                if (!parseTimePart(s, ms))
                    return typeError(col, "a time (hhnnss)");
                put(col, ms);
            } else {
                if (!parseDateTime(s, jd, ms))
                    return typeError(col, "a date-time (yyyymmddThhnnss)");
                // One number for both parts: 20240101T093005.5 gives 2460311 * 86400000 + 34205500
                // = 212570904605500. writeValues() splits it again.
                put(col, jd * kMsecsPerDay + ms);
            }
            return true;
        }
        case FieldKind::Blob: {
            // An odd number of digits is refused here, because decodeHex() would drop the last one
            // without a word.
            if (type != JsonCursor::Type::String || !c.readString(s) || s.size() % 2)
                return typeError(col, "hexadecimal text");
            if (s.empty()) {  // an empty value (no picture), not a missing buffer
                m_t.loadBytes(slot, col, "", 0);
                return true;
            }
            // The table provides the bytes and the digits are decoded straight into them, without
            // a buffer in between. A bad digit leaves them partly filled, which does not matter,
            // as the load then fails.
            char *out = m_t.loadBytesBuffer(slot, col, qsizetype(s.size() / 2));
            if (!out)
                return failAt(QStringLiteral("field %1: value too large").arg(u8(cd.name)));
            if (!decodeHex(s, out))
                return typeError(col, "hexadecimal text");
            return true;
        }
        }
        return typeError(col, "a value");
    }
};

// Loads from cursor into table (on failure the table is closed and error says why).
bool loadWith(MemTable &table, JsonCursor &cursor, CursorAt reopen, const std::function<bool()> &badSource,
              QString *error)
{
    // Loaded into a table of its own, so a failure halfway cannot leave the caller with half the
    // rows.
    MemTable fresh;
    Loader loader(fresh, cursor, std::move(reopen));
    bool ok = false;
    try {
        ok = loader.run();
    } catch (const std::bad_alloc &) {
        loader.error = QStringLiteral("not enough memory to load the payload");
    }
    // Asked after a failure alone, since the answer may mean decoding the rest of the text. Bad
    // base64 usually shows up as broken JSON first, so its message replaces the loader's.
    if (!ok && badSource && badSource())
        loader.error = QStringLiteral("the payload is not valid base64 text");
    if (!ok) {
        // The old content goes as well: after a failed load the table is closed and not what it
        // was before.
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

    // Writes a JSON string. Stretches without special characters are appended in one go, start
    // being the first byte not yet written.
    void str(std::string_view s)
    {
        out.push_back('"');
        size_t start = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            // Unsigned, so that the bytes of UTF-8 characters are 0x80 and above and pass through;
            // as negative numbers they would look like control characters.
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
        // The longest value, -9223372036854775808, has 20 characters.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, size_t(r.ptr - buf));
    }

    void uinteger(quint64 v)
    {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, size_t(r.ptr - buf));
    }

    void number(double v)
    {
        // JSON has no form for infinity or NaN; null is written, and the loader reads it as a
        // missing value.
        if (!std::isfinite(v)) {
            out.append("null");
            return;
        }
        char buf[40];
        // The shortest form that reads back as the same double, so saving and loading do not
        // change a number.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, size_t(r.ptr - buf));
    }

    void digits(int v, int width)
    {
        char buf[12];
        // Filled from the right with leading zeros: 7 in width 2 gives "07". v must not be
        // negative and width must not exceed the buffer; digits beyond width are lost.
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

    // The compact form, with three decimals when there are milliseconds and none otherwise:
    // 34205500 gives 093005.500.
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
        // Grown once to the final size and then filled through a pointer, two digits a byte.
        out.resize(at + size_t(b.size()) * 2);
        char *p = out.data() + at;
        for (qsizetype i = 0; i < b.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(b[i]);
            *p++ = h[c >> 4];
            *p++ = h[c & 15];
        }
    }
};

// Writes one version of a row as an object in field order. names holds the field names as UTF-8,
// one for each field, converted once by the caller.
void writeValues(Writer &w, const MemTable &t, MemTable::RowId slot, const std::vector<std::string> &names)
{
    w.ch('{');
    bool first = true;
    for (int f = 0; f < t.fieldCount(); ++f) {
        // NULL is expressed by leaving the field out, which the loader expects.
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
            // Division rounds towards zero, so before day 0 the day has to go one down to keep the
            // time positive. For -1 the quotient is 0, jd becomes -1 and the time 86399999.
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
            // What is left are the text kinds and the integer kinds; the unsigned 64-bit values
            // are written from the same bits as quint64.
            if (isTextKind(k)) {
                const QByteArrayView b = t.slotBytes(slot, f);
                w.str(std::string_view(b.data(), size_t(b.size())));
            } else if (t.field(f).unsignedInt) {
                w.uinteger(quint64(t.slotInt(slot, f)));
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
    // The field's own type name is kept when loading it would give the same kind again. A name
    // that is not known is kept for text fields, since such a column loads as text; otherwise the
    // kind decides. A Text field that says "Int32" is written as AnsiString.
    if (!field.typeName.isEmpty()) {
        FieldKind k;
        if (!knownType(field.typeName, k))
            return isTextKind(field.kind) ? field.typeName : QString::fromLatin1(defaultTypeName(field.kind));
        // The name is tried together with the flags, as an AutoInc field comes back from "Int32"
        // only with its flag.
        if (payloadFieldKind(field.typeName, field.kind == FieldKind::AutoInc || field.autoInc, field.fixedLen) == field.kind)
            return field.typeName;
    }
    return QString::fromLatin1(defaultTypeName(field.kind));
}

// Applies the same rule as columns() does while loading: an unknown name gives wide text whatever
// the flags say.
FieldKind payloadFieldKind(QStringView typeName, bool autoInc, bool fixedLen)
{
    FieldKind k = FieldKind::WideText;
    if (!knownType(typeName, k))
        return FieldKind::WideText;
    return flaggedKind(k, autoInc, fixedLen);
}

bool decodeBase64Lenient(QByteArrayView text, QByteArray &out)
{
    // Room for the most that can come out, cut to the true size afterwards. On bad text out is
    // left empty.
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
    // Each started group of three bytes takes four characters. With 100 bytes there are 136.
    const size_t chars = (n + 2) / 3 * 4;
    // Breaks stand between lines and not after the last one, hence chars - 1. For 136 characters
    // in lines of 76 that is 135 / 76 = 1, so 138 bytes in total. A length of 0 or less means one
    // line.
    const size_t breaks = lineLength > 0 && chars > 0 ? (chars - 1) / size_t(lineLength) : 0;
    QByteArray out;
    out.resize(qsizetype(chars + breaks * 2));
    char *o = out.data();
    const unsigned char *s = reinterpret_cast<const unsigned char *>(data.data());
    size_t col = 0;
    // The break is written before the first character of the next line, and so the text does not
    // end with one. The size above must match what this writes, as o is not checked.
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
    // One byte left gives two characters and two '=': 0x4D becomes "TQ==". Two bytes left give
    // three characters and one '='.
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

// Loads from JSON text that stays in memory during the call. An empty text is an error here,
// unlike in loadPayloadBase64().
bool loadPayloadJson(MemTable &table, QByteArrayView json, QString *error)
{
    const char *data = json.data();
    const size_t n = size_t(json.size());
    JsonCursor cursor(data, n);
    // Gives a cursor on the same bytes, moved to offset, for rows that came before their columns.
    const CursorAt reopen = [data, n](uint64_t offset) {
        auto c = std::make_unique<JsonCursor>(data, n);
        return c->skipBytes(offset) ? std::move(c) : nullptr;
    };
    return loadWith(table, cursor, reopen, {}, error);
}

// Loads from base64 text without decoding it into memory as a whole; the cursor takes the bytes
// from the source as it goes.
bool loadPayloadBase64(MemTable &table, QByteArrayView base64, QString *error)
{
    const char *data = base64.data();
    const size_t n = size_t(base64.size());
    Base64Source source(data, n);
    JsonCursor cursor(source);
    // Both conditions are needed: no bytes while the cursor is well means an empty payload,
    // whereas a failed source goes on to loadWith() and is reported there.
    if (!cursor.skipBom() && cursor.ok()) {
        // no bytes at all: an empty payload, not an error
        table.close();
        if (error)
            error->clear();
        return true;
    }
    // the byte order mark was looked at already: a second one is not skipped
    std::unique_ptr<Base64Source> again;
    // The text is decoded again from its start, because the offset counts decoded bytes and the
    // decoder moves forwards only. The new source is held outside the function, as it has to
    // outlive the cursor that reads from it.
    const CursorAt reopen = [data, n, &again](uint64_t offset) {
        again = std::make_unique<Base64Source>(data, n);
        auto c = std::make_unique<JsonCursor>(*again);
        return c->skipBytes(offset) ? std::move(c) : nullptr;
    };
    // sourceFailed() is asked first: if the source has already objected, the rest need not be
    // decoded.
    return loadWith(table, cursor, reopen,
                    [&] { return cursor.sourceFailed() || !source.restIsValid(); }, error);
}

// Builds the text in one string. With changes, the row states, the original versions and the
// journal are written; without them, the rows the table shows go out as unchanged ones.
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
    // With changes, the table's full list of row ids is used, not just the rows counted by
    // rowCount().
    if (options.withChanges) {
        rows = table.allRowIds();
    } else {
        rows.reserve(table.rowCount());
        for (int r = 0; r < table.rowCount(); ++r)
            rows.append(table.rowId(r));
    }
    rows.removeAll(pending);
    // A guess of 24 bytes a value, to avoid repeated growing; it limits nothing.
    w.out.reserve(size_t(rows.size()) * size_t(table.fieldCount()) * 24 + 4096);

    // Starts with the UTF-8 byte order mark, which the loader skips. The objects and the TableList
    // array opened here are closed by the last strings of the two branches below, so the brackets
    // have to be changed together.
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
            // Sizes of 0 and flags that are false are left out, and the loader takes a missing
            // flag as false.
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
            // These two flags go with the type name: they turn Int32 back into AutoInc and
            // AnsiString back into FixedText.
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
        // Slot to written RowID, needed for the journal, whose changes the table names by slot.
        QHash<MemTable::RowId, qint64> written;
        qint64 n = 0;
        for (MemTable::RowId id : rows) {
            if (n)
                w.ch(',');
            if (options.withChanges)
                written.insert(id, n);
            w.raw("{\"RowID\":");
            // RowIDs are given anew from 0 without gaps, whatever the slots are.
            w.integer(n++);
            // Without changes each row counts as unchanged, so its present values go under
            // Original.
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
                // If the table has no separate original version, the row's own values stand in for
                // it.
                writeValues(w, table, orig >= 0 ? orig : id, names);
                // A deleted row without a separate original has the same values on both sides, so
                // Current is left out and the loader fills it from Original.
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
                // A change of a row that was not written, such as the one still being inserted,
                // has no RowID and is left out.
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
        // A table without fields: no table object is written, and the journal is empty.
        w.raw("],\"RelationList\":[],\"UpdatesJournal\":{\"SavePoint\":0,\"Changes\":[]}}}}");
    }
    return QByteArray(w.out.data(), qsizetype(w.out.size()));
}

// The same text as savePayloadJson(), byte order mark included, encoded in lines of the length the
// options give.
QByteArray savePayloadBase64(const MemTable &table, const PayloadWriteOptions &options)
{
    return encodeBase64Lines(savePayloadJson(table, options), options.lineLength);
}

// Fills a table with made-up rows of nearly all kinds, for a given number of rows. The numbers
// come from a fixed start value, so equal calls give equal tables.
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
        // The currency columns get a precision of 18 with 4 decimals.
        if (c.kind == FieldKind::Currency)
            f.precision = 18, f.scale = 4;
        t.addField(f);
    }
    t.beginLoad(rows);
    quint32 seed = 12345;
    auto rnd = [&seed](quint32 mod) {
        // A linear congruential generator on 32 unsigned bits, where overflow simply wraps. The
        // low bits of such a generator repeat quickly, so the lowest eight are dropped. The order
        // of the calls decides the data: one more call changes everything after it.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % mod;
    };
    const qint64 base = QDate(2024, 1, 1).toJulianDay();
    const QByteArray names[] = {QByteArray("螺丝钉 M6x20 不锈钢"), QByteArray("Steel bracket, galvanised"),
                                QByteArray("纸箱 五层 瓦楞"), QByteArray("Cable tie 200mm \"black\"")};
    char buf[64];
    for (int r = 0; r < rows; ++r) {
        const MemTable::RowId s = t.loadRow();
        // Goods number, code, name, size, unit, store and bar code all follow from g, so rows with
        // the same g agree in them.
        const quint32 g = rnd(5000);
        t.loadInt(s, 0, 1000 + r);
        t.loadInt(s, 1, g);
        // snprintf returns the length of the text, which is passed on as the size; the texts made
        // here are short enough for the 64 bytes.
        int n = std::snprintf(buf, sizeof buf, "G%06u", g);
        t.loadBytes(s, 2, buf, n);
        const QByteArray &nm = names[g % 4];
        n = std::snprintf(buf, sizeof buf, "%s %u", nm.constData(), g);
        t.loadBytes(s, 3, buf, n);
        // Every fifth row has no value here. The remark, batch number and valid date are left out
        // in a similar way, so that NULLs occur in a regular pattern.
        if (r % 5 != 0) {
            n = std::snprintf(buf, sizeof buf, "%ux%u mm", 10 + g % 90, 5 + g % 40);
            t.loadBytes(s, 4, buf, n);
        }
        t.loadInt(s, 5, 1 + g % 8);
        t.loadInt(s, 6, 1 + g % 3);
        // Quarters from 0.25 to 125, which a double holds exactly; prices run from 0 to 999.99.
        const double qty = double(1 + rnd(500)) / 4;
        const double price = double(rnd(100000)) / 100;
        t.loadDouble(s, 7, qty);
        t.loadDouble(s, 8, price);
        t.loadDouble(s, 9, qty * price);
        // The dates run through 365 days from the base and then start again.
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
        // At least 365 days after the base, and so later than the bill date, which is at most 364
        // days after it.
        if (r % 2 == 0)
            t.loadDate(s, 19, base + 365 + r % 700);
    }
    t.endLoad();
    return t;
}
