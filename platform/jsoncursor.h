#pragma once
// A pull reader of JSON text, whole in memory or arriving in pieces from a source: values are read
// one at a time in document order, without building a tree, so a large document is never held
// twice. Strings come as views that stay valid until the next call on the cursor.
//
//   if (!c.enterObject()) ...;
//   std::string_view key;
//   while (c.nextMember(key)) { ... read or skip exactly one value ... }
//   if (!c.ok()) ...;

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class JsonSource {
public:
    virtual ~JsonSource() = default;
    // Up to room bytes into dst (got = 0 at the end); false when the source itself is broken.
    virtual bool read(char *dst, size_t room, size_t &got) = 0;
    // Bytes still to come, as far as the source can tell (0 when it cannot).
    virtual size_t remainingEstimate() const { return 0; }
};

class JsonCursor {
public:
    enum class Type { Null, Bool, Number, String, Object, Array, End, Bad };
    struct Number {
        enum Kind { Int, UInt, Double } kind = Int;
        int64_t i = 0;   // Int
        uint64_t u = 0;  // UInt: past the range of int64
        double d = 0;    // Double: a fraction, an exponent or -0
    };
    static constexpr size_t kMaxDepth = 1024;

    JsonCursor(const char *data, size_t size);  // the whole text
    explicit JsonCursor(JsonSource &source, size_t chunk = size_t(64) << 10);
    ~JsonCursor();
    JsonCursor(const JsonCursor &) = delete;
    JsonCursor &operator=(const JsonCursor &) = delete;

    bool skipBom();       // a UTF-8 byte order mark at the start (looked for once); false when there is no text
    Type peek();          // the kind of the next value; End when the text ends, Bad on a stray character
    bool enterObject();   // consumes '{'
    bool nextMember(std::string_view &key);  // the next key and its ':'; false at '}' or on an error
    // The next member when its key is the given one, written plainly as "key": (quotes and colon
    // included, no white space); false, with nothing read, otherwise.
    bool nextMemberIs(std::string_view quotedKeyColon);
    bool enterArray();    // consumes '['
    bool nextElement();   // true when a value follows; false at ']' or on an error
    bool readString(std::string_view &out);
    bool readNumber(Number &n);
    std::string_view numberText() const { return m_numberText; }  // of the last number read
    bool readBool(bool &b);
    bool readNull();
    bool skip();          // one value of any kind, checked as closely as a read
    bool finish();        // nothing but white space is left
    bool skipBytes(uint64_t n);  // raw text, for a second cursor that starts further on

    bool ok() const { return !m_failed; }
    const std::string &error() const { return m_error; }
    bool sourceFailed() const { return m_sourceFailed; }
    uint64_t offset() const { return m_base + uint64_t(m_p - m_buf); }  // text bytes read
    size_t remainingEstimate() const;

private:
    JsonSource *m_source = nullptr;
    std::unique_ptr<char[]> m_own;
    char *m_buf = nullptr;        // start of the window (the text itself when there is no source)
    const char *m_p = nullptr;    // cursor
    const char *m_end = nullptr;  // end of the bytes in the window
    size_t m_cap = 0;
    uint64_t m_base = 0;          // offset of m_buf in the text
    bool m_eof = false;
    bool m_failed = false;
    bool m_sourceFailed = false;
    bool m_bomChecked = false;
    std::string m_error;
    std::string m_scratch;        // strings with escapes, numbers that cross the window
    std::string_view m_numberText;
    std::vector<uint8_t> m_frames;  // per open container: 1 object / 0 array, | 2 while no element was read

    static constexpr uint8_t kArray = 0, kObject = 1, kFirst = 2;

    bool more(const char *&keep);  // more text behind the window, keeping from keep on
    bool skipSpace();              // false at the end of the text
    bool fail(const char *what);
    Type peekSlow();
    bool nextMemberSlow(std::string_view &key);
    bool nextElementSlow();
    bool readStringFull(std::string_view &out);
    bool readNumberFull(Number &n);
    static bool readDecimal(const char *begin, const char *end, double &d);  // the nearest double, when in range
    bool push(uint8_t frame);
    bool readStringSlow(const char *start, const char *at, std::string_view &out);
    bool utf8At(const char *&q, const char *&start);
};

// ---- the common cases, inline

namespace jsoncursor_detail {
// What a byte is inside a string: 0 plain (it stands as it is), 1 the closing quote, 2 a
// backslash, 3 a control character, 4 part of a multi-byte character.
struct StringBytes {
    uint8_t kind[256];
    constexpr StringBytes() : kind{}
    {
        for (int i = 0; i < 256; ++i)
            kind[i] = i < 0x20 ? 3 : i >= 0x80 ? 4 : 0;
        kind[int('"')] = 1;
        kind[int('\\')] = 2;
    }
};
inline constexpr StringBytes kStringBytes;

inline uint64_t load8(const char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// nonzero when one of the eight bytes at p is not plain string text
inline uint64_t specialBytes(const char *p)
{
    const uint64_t v = load8(p);
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t q = v ^ (ones * '"'), b = v ^ (ones * '\\');
    const uint64_t zeroQ = (q - ones) & ~q, zeroB = (b - ones) & ~b, ctl = (v - ones * 0x20) & ~v;
    return (zeroQ | zeroB | ctl | v) & high;
}

// Length of the well-formed UTF-8 sequence at p (n bytes there), 0 when it is not one, -1 when
// more bytes are needed to tell.
inline int utf8Length(const unsigned char *p, size_t n)
{
    const unsigned char c = p[0];
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;  // no overlong forms
        else if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if (size_t(i) >= n)
            return -1;
        const unsigned char b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return 0;
    }
    return len;
}

inline uint32_t load4(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline bool sameBytes(const char *a, const char *b, size_t n)
{
    if (n >= 8) {
        // whole words, the last one overlapping the one before
        for (size_t i = 0; i + 8 < n; i += 8) {
            if (load8(a + i) != load8(b + i))
                return false;
        }
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4)
        return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    while (n--) {
        if (*a++ != *b++)
            return false;
    }
    return true;
}

// From p on (end - p bytes there): the first byte that is not plain string text, or end.
inline const char *plainEnd(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // signed: control characters and the bytes of multi-byte characters are both below 0x20
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_cmplt_epi8(v, space));
        const unsigned mask = unsigned(_mm_movemask_epi8(special));
        if (mask)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#else
    while (end - p >= 8 && !specialBytes(p))
        p += 8;
#endif
    while (p < end && !kStringBytes.kind[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}
}  // namespace jsoncursor_detail

namespace jsoncursor_detail {
// The kind of value a byte starts (Bad: none, or white space to be skipped first).
struct ValueStarts {
    JsonCursor::Type type[256];
    constexpr ValueStarts() : type{}
    {
        for (int i = 0; i < 256; ++i)
            type[i] = JsonCursor::Type::Bad;
        type[int('"')] = JsonCursor::Type::String;
        type[int('{')] = JsonCursor::Type::Object;
        type[int('[')] = JsonCursor::Type::Array;
        type[int('n')] = JsonCursor::Type::Null;
        type[int('t')] = type[int('f')] = JsonCursor::Type::Bool;
        type[int('-')] = JsonCursor::Type::Number;
        for (int i = '0'; i <= '9'; ++i)
            type[i] = JsonCursor::Type::Number;
    }
};
inline constexpr ValueStarts kValueStarts;
}  // namespace jsoncursor_detail

inline JsonCursor::Type JsonCursor::peek()
{
    if (!m_failed && m_p < m_end) {
        const Type t = jsoncursor_detail::kValueStarts.type[static_cast<unsigned char>(*m_p)];
        if (t != Type::Bad)
            return t;
    }
    return peekSlow();
}

inline bool JsonCursor::nextMember(std::string_view &key)
{
    using namespace jsoncursor_detail;
    if (!m_failed && !m_frames.empty() && m_end - m_p >= 2) {
        uint8_t &frame = m_frames.back();
        const char *q = nullptr;
        if (frame == kObject && m_p[0] == ',' && m_p[1] == '"')
            q = m_p + 2;
        else if (frame == (kObject | kFirst) && m_p[0] == '"')
            q = m_p + 1;
        if (q) {
            const char *e = plainEnd(q, m_end);
            if (m_end - e >= 2 && e[0] == '"' && e[1] == ':') {
                key = std::string_view(q, size_t(e - q));
                m_p = e + 2;
                frame = kObject;
                return true;
            }
        }
    }
    return nextMemberSlow(key);
}

inline bool JsonCursor::nextMemberIs(std::string_view quotedKeyColon)
{
    if (m_failed || m_frames.empty())
        return false;
    const uint8_t frame = m_frames.back();
    const char *q = m_p;
    if (frame == kObject && q < m_end && *q == ',')
        ++q;
    else if (frame != (kObject | kFirst))
        return false;
    const size_t n = quotedKeyColon.size();
    if (n == 0)
        return false;
    while (size_t(m_end - q) < n) {  // the key may be cut by the end of the window
        const size_t at = size_t(q - m_p);
        if (!more(m_p))
            return false;
        q = m_p + at;
    }
    if (!jsoncursor_detail::sameBytes(q, quotedKeyColon.data(), n))
        return false;
    m_p = q + n;
    m_frames.back() = kObject;
    return true;
}

inline bool JsonCursor::nextElement()
{
    if (!m_failed && !m_frames.empty() && m_p < m_end) {
        uint8_t &frame = m_frames.back();
        if (frame == kArray && *m_p == ',' && m_end - m_p >= 2 && m_p[1] != ']' && m_p[1] != ' '
            && m_p[1] != '\n' && m_p[1] != '\r' && m_p[1] != '\t') {
            ++m_p;
            return true;
        }
    }
    return nextElementSlow();
}

inline bool JsonCursor::readString(std::string_view &out)
{
    using namespace jsoncursor_detail;
    if (!m_failed && m_p < m_end && *m_p == '"') {
        const char *q = m_p + 1;
        for (;;) {
            q = plainEnd(q, m_end);
            if (q >= m_end || static_cast<unsigned char>(*q) < 0x80)
                break;
            // characters of two to four bytes (Chinese text is mostly these), mostly in a run
            int len = 0;
            do {
                // three bytes led by E1-EC or EE-EF: any continuation bytes follow
                if (m_end - q >= 4) {
                    const uint32_t w = load4(q);
                    const unsigned lead = w & 0xFF;
                    if ((w & 0xC0C0F0) == 0x8080E0 && lead != 0xE0 && lead != 0xED) {
                        q += 3;
                        len = 3;
                        continue;
                    }
                }
                len = utf8Length(reinterpret_cast<const unsigned char *>(q), size_t(m_end - q));
                if (len <= 0)
                    break;
                q += len;
            } while (q < m_end && static_cast<unsigned char>(*q) >= 0x80);
            if (len <= 0)
                break;
        }
        if (q < m_end && *q == '"') {
            out = std::string_view(m_p + 1, size_t(q - m_p - 1));
            m_p = q + 1;
            return true;
        }
    }
    return readStringFull(out);
}

inline bool JsonCursor::readNumber(Number &n)
{
    // a short number wholly in the window: an integer, or a decimal of at most 15 digits, which
    // one exact division turns into the nearest double
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                        1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!m_failed && m_p < m_end) {
        const char *q = m_p;
        const bool negative = *q == '-';
        q += negative;
        const char *digits = q;
        uint64_t v = 0;
        while (q < m_end && unsigned(*q - '0') < 10) {
            v = v * 10 + uint64_t(*q - '0');
            ++q;
        }
        const size_t count = size_t(q - digits);
        if (q < m_end && count > 0 && count <= 18 && !(count > 1 && *digits == '0')) {
            if (*q != '.' && *q != 'e' && *q != 'E' && !(negative && v == 0)) {
                n.kind = Number::Int;
                n.i = negative ? -int64_t(v) : int64_t(v);
                m_numberText = std::string_view(m_p, size_t(q - m_p));
                m_p = q;
                return true;
            }
            if (*q == '.') {
                const char *fraction = ++q;
                while (q < m_end && unsigned(*q - '0') < 10) {
                    v = v * 10 + uint64_t(*q - '0');
                    ++q;
                }
                const size_t places = size_t(q - fraction);
                if (q < m_end && places > 0 && *q != 'e' && *q != 'E') {
                    double d = 0;
                    if (count + places <= 15) {
                        d = double(v) / kPow10[places];
                        d = negative ? -d : d;
                    } else if (!readDecimal(m_p, q, d)) {  // more digits: the text is well-formed already
                        return readNumberFull(n);
                    }
                    n.kind = Number::Double;
                    n.d = d;
                    m_numberText = std::string_view(m_p, size_t(q - m_p));
                    m_p = q;
                    return true;
                }
            }
        }
    }
    return readNumberFull(n);
}
