/*
 * Reads JSON text as a forward stream, without building a tree: the caller peeks at the next type,
 * enters containers, steps through members or elements, reads or skips each value and ends with
 * finish. The bytes come from one block in memory or from a source, through a window that more()
 * slides and enlarges; m_p is the read position in it. m_frames holds one entry per open container
 * and remembers whether a comma is due. Strings, keys and number texts are views into the window
 * or the scratch buffer, so copy them before reading on. After a false result, ok() tells an error
 * from a normal end.
 */
#include "jsoncursor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Only finds where a number token ends; the grammar is checked afterwards, so 1-2 is taken whole
// and then refused.
inline bool isNumberChar(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Encodes one code point in one to four bytes: U+20AC becomes E2 82 AC, from its top 4, middle 6
// and low 6 bits. Surrogates are not checked here; readStringSlow has joined or refused them
// before.
void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

using jsoncursor_detail::utf8Length;

// The whole text is the window and m_eof is set from the start, so more() returns before it would
// move or write anything; that is what makes the const_cast harmless. The text must outlive the
// cursor and the views it hands out.
JsonCursor::JsonCursor(const char *data, size_t size)
    : m_buf(const_cast<char *>(data)), m_p(data), m_end(data + size), m_eof(true)
{
}

// Starts with an empty window, so nothing is read until a byte is needed. The floor of 64 also
// keeps the doubling in more() working, which could not grow a window of size 0.
JsonCursor::JsonCursor(JsonSource &source, size_t chunk)
    : m_source(&source), m_own(new char[std::max<size_t>(chunk, 64)]), m_cap(std::max<size_t>(chunk, 64))
{
    m_buf = m_own.get();
    m_p = m_end = m_buf;
}

JsonCursor::~JsonCursor() = default;

// Keeps the first message, as later ones would only be consequences, and returns false so that
// callers can return its result directly.
bool JsonCursor::fail(const char *what)
{
    m_failed = true;
    if (m_error.empty())
        m_error = std::string(what) + " at byte " + std::to_string(offset());
    return false;
}

// Gets more bytes while preserving those from keep on, and updates keep and m_p to their new
// places; pointers held elsewhere must be rebuilt from offsets. keep must not lie after m_p, and
// may be m_p itself. False means the end or a read failure, told apart by ok(). With a full window
// of 64 and keep at 40, 24 bytes move to the front and up to 40 are read.
bool JsonCursor::more(const char *&keep)
{
    if (m_eof || !m_source)
        return false;
    // move what is still needed to the front, grow when that fills the window
    const size_t shift = size_t(keep - m_buf);
    const size_t kept = size_t(m_end - keep);
    if (shift) {
        std::memmove(m_buf, keep, kept);
        // m_base counts the bytes dropped from the front; it grows by what m_p loses, so positions
        // in the whole text stay right.
        m_base += shift;
        m_p -= shift;
        keep = m_buf;
        m_end = m_buf + kept;
    }
    // Growing once more than half is kept leaves room for a useful read and keeps repeated moving
    // of a long token cheap. It also ensures the read is not asked for 0 bytes, whose empty result
    // would look like the end.
    if (kept > m_cap / 2) {
        const size_t cap = m_cap * 2;
        std::unique_ptr<char[]> bigger(new char[cap]);
        std::memcpy(bigger.get(), m_buf, kept);
        const size_t p = size_t(m_p - m_buf);
        m_own = std::move(bigger);
        m_buf = m_own.get();
        m_cap = cap;
        m_p = m_buf + p;
        keep = m_buf;
        m_end = m_buf + kept;
    }
    size_t got = 0;
    if (!m_source->read(m_buf + kept, m_cap - kept, got)) {
        m_sourceFailed = true;
        m_eof = true;
        fail("the text cannot be read");
        return false;
    }
    if (got == 0) {
        m_eof = true;
        return false;
    }
    m_end = m_buf + kept + got;
    return true;
}

// True means m_p stands on a byte that is not white space and may be read; false means the end or
// a read failure. A window of nothing but white space is dropped whole, so long gaps do not
// enlarge it.
bool JsonCursor::skipSpace()
{
    for (;;) {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        if (m_p < m_end)
            return true;
        if (!more(m_p))
            return false;
    }
}

// What is left in the window plus what the source reckons it still has; good for sizing, not for
// deciding where the text ends.
size_t JsonCursor::remainingEstimate() const
{
    return size_t(m_end - m_p) + (m_source && !m_eof ? m_source->remainingEstimate() : 0);
}

// Meant for the very start of the text: gathers three bytes if there are that many, and steps over
// a UTF-8 byte order mark at offset 0. m_bomChecked makes a later call skip nothing. Returns
// whether any byte is left.
bool JsonCursor::skipBom()
{
    while (!m_bomChecked && m_end - m_p < 3 && more(m_p)) {
    }
    if (!m_bomChecked && offset() == 0 && m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
        m_p += 3;
    m_bomChecked = true;
    if (m_p == m_end)
        more(m_p);
    return m_p < m_end;
}

// Decides by the first byte alone and consumes only white space, so a t promises Bool but readBool
// still has to check the word. End is returned only for a clean end; after an error the answer
// stays Bad.
JsonCursor::Type JsonCursor::peekSlow()
{
    if (!ok())
        return Type::Bad;
    if (!skipSpace())
        return ok() ? Type::End : Type::Bad;
    switch (*m_p) {
    case '{': return Type::Object;
    case '[': return Type::Array;
    case '"': return Type::String;
    case 't':
    case 'f': return Type::Bool;
    case 'n': return Type::Null;
    default:
        if (*m_p == '-' || isDigit(*m_p))
            return Type::Number;
        fail("unexpected character");
        return Type::Bad;
    }
}

// Limits the nesting, and with it the size of m_frames, whatever the text holds.
bool JsonCursor::push(uint8_t frame)
{
    if (m_frames.size() >= kMaxDepth)
        return fail("nested too deeply");
    m_frames.push_back(frame);
    return true;
}

// Consumes the brace and opens a frame marked as first, so that nextMember expects no comma before
// the first key.
bool JsonCursor::enterObject()
{
    if (peek() != Type::Object)
        return ok() ? fail("an object expected") : false;
    ++m_p;
    return push(kObject | kFirst);
}

bool JsonCursor::enterArray()
{
    if (peek() != Type::Array)
        return ok() ? fail("an array expected") : false;
    ++m_p;
    return push(kArray | kFirst);
}

// Steps to the next member and leaves m_p just after its colon. False is returned both when the
// object closes, which pops its frame, and on an error. The previous value must have been read or
// skipped, or its first byte is met where a comma is expected.
bool JsonCursor::nextMemberSlow(std::string_view &key)
{
    if (!ok() || m_frames.empty() || !(m_frames.back() & kObject))
        return ok() ? fail("not inside an object") : false;
    if (!skipSpace())
        return fail("the text ends inside an object");
    uint8_t &frame = m_frames.back();
    if (*m_p == '}') {
        ++m_p;
        m_frames.pop_back();
        return false;
    }
    if (!(frame & kFirst)) {
        if (*m_p != ',')
            return fail("',' or '}' expected");
        ++m_p;
        if (!skipSpace())
            return fail("the text ends inside an object");
    }
    frame &= uint8_t(~kFirst);
    // After a comma only a key will do, so a trailing comma as in {"a":1,} fails here, and so does
    // a leading one.
    if (*m_p != '"')
        return fail("a key expected");
    if (!readString(key))
        return false;
    // the key may move with the window: its bytes stay put while only ':' is looked for
    // in the bytes already there
    if (m_p < m_end && *m_p == ':') {
        ++m_p;
        return true;
    }
    if (m_p < m_end && !isSpace(*m_p))
        return fail("':' expected");
    // white space or the end of the window after the key: keep the key in the scratch buffer
    if (key.data() != m_scratch.data()) {
        // skipSpace may refill the window keeping only what follows m_p, which would overwrite the
        // key's bytes. A key that had escapes is in the scratch buffer already.
        m_scratch.assign(key.data(), key.size());
        key = m_scratch;
    }
    if (!skipSpace() || *m_p != ':')
        return fail("':' expected");
    ++m_p;
    return true;
}

// Steps to the next element without looking at it. After [1, it returns true even if ] follows;
// the peek for the value then refuses the bracket, which is how a trailing comma is caught.
bool JsonCursor::nextElementSlow()
{
    if (!ok() || m_frames.empty() || (m_frames.back() & kObject))
        return ok() ? fail("not inside an array") : false;
    if (!skipSpace())
        return fail("the text ends inside an array");
    uint8_t &frame = m_frames.back();
    if (*m_p == ']') {
        ++m_p;
        m_frames.pop_back();
        return false;
    }
    if (frame & kFirst) {
        frame &= uint8_t(~kFirst);
        return true;
    }
    if (*m_p != ',')
        return fail("',' or ']' expected");
    ++m_p;
    return true;
}

// Returns a view straight into the window when the string has no escapes, and hands over to
// readStringSlow at the first backslash. The start is kept through every refill so the string
// stays in one piece, which means a long one makes the window grow.
bool JsonCursor::readStringFull(std::string_view &out)
{
    if (peek() != Type::String)
        return ok() ? fail("a text expected") : false;
    const char *start = ++m_p;
    const char *q = start;
    for (;;) {
        // Passes over eight bytes at a time while none of them needs a closer look; the loop below
        // handles the rest byte by byte.
        while (m_end - q >= 8 && !jsoncursor_detail::specialBytes(q))
            q += 8;
        while (q < m_end) {
            const unsigned char c = static_cast<unsigned char>(*q);
            const uint8_t k = jsoncursor_detail::kStringBytes.kind[c];
            // The kinds as used here: 0 is an ordinary byte, 1 the closing quote, 2 a backslash, 3
            // a control character, and what remains the start of a multi-byte character.
            if (k == 0) {
                ++q;
                continue;
            }
            if (k == 1) {
                out = std::string_view(start, size_t(q - start));
                m_p = q + 1;
                return true;
            }
            if (k == 2)
                return readStringSlow(start, q, out);
            if (k == 3)
                return fail("a control character inside a text");
            if (!utf8At(q, start))
                return false;
            break;  // back to the fast scan
        }
        if (q < m_end)
            continue;
        // Keep the position as an offset, because more() may move the bytes or replace the buffer.
        const size_t at = size_t(q - start);
        if (!more(start))
            return ok() ? fail("the text ends inside a string") : false;
        q = start + at;
    }
}

// A multi-byte character at q: checked and stepped over (the window may move).
bool JsonCursor::utf8At(const char *&q, const char *&start)
{
    for (;;) {
        const int len = utf8Length(reinterpret_cast<const unsigned char *>(q), size_t(m_end - q));
        if (len > 0) {
            q += len;
            return true;
        }
        if (len == 0)
            return fail("text that is not UTF-8");
        const size_t at = size_t(q - start);
        if (!more(start))
            return ok() ? fail("the text ends inside a string") : false;
        q = start + at;
    }
}

// Builds the string in m_scratch, beginning with the part already scanned before the backslash.
// From there on the bytes behind q are no longer needed, so the window need not hold the whole
// string. The result is a view of m_scratch and lasts until that is used again.
bool JsonCursor::readStringSlow(const char *start, const char *at, std::string_view &out)
{
    std::string &s = m_scratch;
    s.assign(start, size_t(at - start));
    const char *q = at;
    // Makes n bytes readable at q. Setting m_p to q first lets more() drop all that was consumed;
    // q then follows m_p to its new place.
    auto need = [&](size_t n) {
        while (size_t(m_end - q) < n) {
            m_p = q;
            if (!more(m_p))
                return false;
            q = m_p;
        }
        return true;
    };
    for (;;) {
        if (!need(1))
            return ok() ? fail("the text ends inside a string") : false;
        const unsigned char c = static_cast<unsigned char>(*q);
        const uint8_t k = jsoncursor_detail::kStringBytes.kind[c];
        if (k == 0) {
            s.push_back(char(c));
            ++q;
        } else if (k == 1) {
            m_p = q + 1;
            out = s;
            return true;
        } else if (k == 3) {
            return fail("a control character inside a text");
        } else if (k == 4) {
            int len = 0;
            while ((len = utf8Length(reinterpret_cast<const unsigned char *>(q), size_t(m_end - q))) < 0) {
                // Asks for one byte more than there is, so each round either makes progress or
                // ends the loop.
                if (!need(size_t(m_end - q) + 1))
                    return ok() ? fail("the text ends inside a string") : false;
            }
            if (len == 0)
                return fail("text that is not UTF-8");
            s.append(q, size_t(len));
            q += len;
        } else {
            if (!need(2))
                return ok() ? fail("the text ends inside a string") : false;
            const char e = q[1];
            q += 2;
            switch (e) {
            case '"': s.push_back('"'); break;
            case '\\': s.push_back('\\'); break;
            case '/': s.push_back('/'); break;
            case 'b': s.push_back('\b'); break;
            case 'f': s.push_back('\f'); break;
            case 'n': s.push_back('\n'); break;
            case 'r': s.push_back('\r'); break;
            case 't': s.push_back('\t'); break;
            case 'u': {
                auto hex4 = [&](uint32_t &v) {
                    if (!need(4))
                        return false;
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexDigit(q[i]);
                        if (h < 0)
                            return false;
                        v = v << 4 | uint32_t(h);
                    }
                    q += 4;
                    return true;
                };
                uint32_t cp = 0;
                if (!hex4(cp))
                    return ok() ? fail("a bad \\u escape") : false;
                // A low half may only follow a high one; on its own it has no valid UTF-8 form.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail("a lone surrogate in a \\u escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t lo = 0;
                    if (!need(2) || q[0] != '\\' || q[1] != 'u')
                        return ok() ? fail("a lone surrogate in a \\u escape") : false;
                    q += 2;
                    if (!hex4(lo))
                        return ok() ? fail("a bad \\u escape") : false;
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        return fail("a lone surrogate in a \\u escape");
                    // Joins the halves of a pair: D83D and DE00 give 10000 + F400 + 200 = 1F600,
                    // all in hex.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                appendUtf8(s, cp);
                break;
            }
            default:
                return fail("a bad escape");
            }
        }
    }
}

// The whole range must be one number, with nothing left over. A value too large or too small for a
// double also gives false.
bool JsonCursor::readDecimal(const char *begin, const char *end, double &d)
{
    const auto r = std::from_chars(begin, end, d);
    return r.ec == std::errc() && r.ptr == end;
}

// Collects the token, checks it against the JSON grammar, then converts it. An integer becomes Int
// if it fits in int64_t, else UInt up to the limit of uint64_t; a fraction or exponent makes it
// Double, so 1.0 and 1e2 are not integers. Only the field that matches kind is set.
bool JsonCursor::readNumberFull(Number &n)
{
    if (peek() != Type::Number)
        return ok() ? fail("a number expected") : false;
    const char *start = m_p;
    const char *q = start;
    for (;;) {
        while (q < m_end && isNumberChar(*q))
            ++q;
        if (q < m_end)
            break;
        const size_t at = size_t(q - start);
        if (!more(start)) {
            if (!ok())
                return false;
            // more() may have slid the window before it found the end, so q is rebuilt here too.
            q = start + at;
            break;
        }
        q = start + at;
    }
    const std::string_view s(start, size_t(q - start));
    m_p = q;
    m_numberText = s;
    if (s.size() > 4096)
        return fail("a number too long");

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    size_t i = 0;
    const bool negative = s[0] == '-';
    if (negative)
        ++i;
    const size_t intStart = i;
    // A leading zero stands alone: for 012 the scan stops after the 0, and the check that the
    // whole token was used refuses it.
    if (i < s.size() && s[i] == '0') {
        ++i;
    } else if (i < s.size() && s[i] >= '1' && s[i] <= '9') {
        while (i < s.size() && isDigit(s[i]))
            ++i;
    } else {
        return fail("a bad number");
    }
    const size_t intEnd = i;
    bool integral = true;
    size_t fracStart = i, fracEnd = i;
    if (i < s.size() && s[i] == '.') {
        integral = false;
        fracStart = ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        fracEnd = i;
        if (fracEnd == fracStart)
            return fail("a bad number");
    }
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negExp = s[i++] == '-';
        const size_t expStart = i;
        while (i < s.size() && isDigit(s[i])) {
            // Stops accumulating at six digits, so a huge exponent cannot overflow. The token has
            // at most 4096 characters, so an exponent this large still outweighs any count of
            // digits in the range test below.
            if (exponent < 100000)
                exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (i == expStart)
            return fail("a bad number");
        if (negExp)
            exponent = -exponent;
    }
    if (i != s.size())
        return fail("a bad number");

    // -0 goes the way of the doubles, because an integer could not keep its sign.
    if (integral && !(negative && s.size() == 2 && s[1] == '0')) {
        uint64_t v = 0;
        for (size_t k = intStart; k < intEnd; ++k) {
            const uint64_t digit = uint64_t(s[k] - '0');
            // Tests before multiplying: 18446744073709551615 still passes, and one more is
            // refused.
            if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                return fail("an integer out of range");
            v = v * 10 + digit;
        }
        if (negative) {
            if (v > uint64_t(std::numeric_limits<int64_t>::max()) + 1)
                return fail("an integer out of range");
            n.kind = Number::Int;
            // For -9223372036854775808 v is 2^63, which does not fit in int64_t, so it cannot be
            // cast and negated like the others.
            n.i = v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                        : -int64_t(v);
        } else if (v <= uint64_t(std::numeric_limits<int64_t>::max())) {
            n.kind = Number::Int;
            n.i = int64_t(v);
        } else {
            n.kind = Number::UInt;
            n.u = v;
        }
        return true;
    }
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    // from_chars reports too large and too small with the same code and leaves d alone, so the
    // direction is worked out from the text.
    if (r.ec == std::errc::result_out_of_range) {
        // tiny numbers become zero, huge ones are refused: where does the first nonzero digit stand?
        int64_t magnitude = 0;
        size_t k = intStart;
        while (k < intEnd && s[k] == '0')
            ++k;
        if (k < intEnd) {
            magnitude = int64_t(intEnd - k);
        } else {
            size_t f = fracStart;
            while (f < fracEnd && s[f] == '0')
                ++f;
            magnitude = -int64_t(f - fracStart);
        }
        // The sum is the power of ten for the value written as 0.xxx with a nonzero first digit.
        // 123e400 gives 3 + 400 and is refused; 0.001e-400 gives -2 - 400 and becomes zero, with
        // its sign kept.
        if (magnitude + exponent > 0)
            return fail("a number out of range");
        d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return fail("a bad number");
    }
    n.kind = Number::Double;
    n.d = d;
    return true;
}

bool JsonCursor::readBool(bool &b)
{
    if (peek() != Type::Bool)
        return ok() ? fail("true or false expected") : false;
    // false needs five bytes; at the end of the text the four of true are enough, hence the
    // separate length checks below.
    while (m_end - m_p < 5 && more(m_p)) {
    }
    const size_t avail = size_t(m_end - m_p);
    if (avail >= 4 && std::memcmp(m_p, "true", 4) == 0) {
        b = true;
        m_p += 4;
    } else if (avail >= 5 && std::memcmp(m_p, "false", 5) == 0) {
        b = false;
        m_p += 5;
    } else {
        return fail("a bad literal");
    }
    if (m_p < m_end && (std::isalnum(static_cast<unsigned char>(*m_p)) || *m_p == '_'))
        return fail("a bad literal");
    return true;
}

bool JsonCursor::readNull()
{
    if (peek() != Type::Null)
        return ok() ? fail("null expected") : false;
    // Asks for one byte beyond the word, so that nullx is refused; fewer than five is fine when
    // the text ends there.
    while (m_end - m_p < 5 && more(m_p)) {
    }
    if (m_end - m_p < 4 || std::memcmp(m_p, "null", 4) != 0)
        return fail("a bad literal");
    m_p += 4;
    if (m_p < m_end && (std::isalnum(static_cast<unsigned char>(*m_p)) || *m_p == '_'))
        return fail("a bad literal");
    return true;
}

// Reads one value of any kind and throws it away, checking it as strictly as a normal read.
// Nesting is tracked in m_frames and not by recursion, so deep input does not use up the call
// stack. Strings and keys met on the way may overwrite views handed out earlier.
bool JsonCursor::skip()
{
    const size_t base = m_frames.size();
    for (;;) {
        switch (peek()) {
        case Type::Object:
            if (!enterObject())
                return false;
            break;
        case Type::Array:
            if (!enterArray())
                return false;
            break;
        case Type::String: {
            std::string_view s;
            if (!readString(s))
                return false;
            break;
        }
        case Type::Number: {
            Number n;
            if (!readNumber(n))
                return false;
            break;
        }
        case Type::Bool: {
            bool b;
            if (!readBool(b))
                return false;
            break;
        }
        case Type::Null:
            if (!readNull())
                return false;
            break;
        case Type::End:
            return fail("the text ends where a value was expected");
        case Type::Bad:
            return false;
        }
        // on to the next value still inside what is being skipped
        for (;;) {
            // Back at the starting depth the value is complete; for a plain value that is at once.
            // Otherwise step on in the innermost container. When that closes, the loop turns to
            // the one around it: after the 2 in [1,{"a":2}] the object closes first, then the
            // array.
            if (m_frames.size() == base)
                return true;
            bool another = false;
            if (m_frames.back() & kObject) {
                std::string_view key;
                another = nextMember(key);
            } else {
                another = nextElement();
            }
            if (!ok())
                return false;
            if (another)
                break;
        }
    }
}

// Checks that no container is open and that only white space is left. A text without any value
// passes too, so the caller must have read one. The last ok() is needed because skipSpace also
// returns false when the source fails.
bool JsonCursor::finish()
{
    if (!ok())
        return false;
    if (!m_frames.empty())
        return fail("the text ends inside a value");
    if (skipSpace())
        return fail("text after the end of the document");
    return ok();
}

// Moves over raw bytes without looking at them, window by window, so n may exceed the window size.
// If the text ends first it returns false without recording an error, having consumed what there
// was.
bool JsonCursor::skipBytes(uint64_t n)
{
    while (n > 0) {
        if (m_p == m_end && !more(m_p))
            return false;
        const uint64_t step = std::min<uint64_t>(n, uint64_t(m_end - m_p));
        m_p += step;
        n -= step;
    }
    return true;
}
