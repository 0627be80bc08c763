#pragma once
// Walks JSON text with the pull reader and writes what it read in a short canonical form, so
// that readers (and one reader fed in different pieces) can be compared:
//   {"a":[1,-2.5,"x",true,null]}  ->  {"a":[i1,d-2.5,"x",T,N]}
// A failed read gives "ERROR". Test tooling only.

#include "jsoncursor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace jsondump {

inline void text(std::string &out, std::string_view s)
{
    out.push_back('"');
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

inline void integer(std::string &out, long long v) { out += "i" + std::to_string(v); }
inline void unsignedInteger(std::string &out, unsigned long long v) { out += "u" + std::to_string(v); }
inline void real(std::string &out, double d)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest form that reads back
    out += "d" + std::string(buf, r.ptr);
}

inline bool value(JsonCursor &c, std::string &out)
{
    switch (c.peek()) {
    case JsonCursor::Type::Object: {
        c.enterObject();
        out.push_back('{');
        bool first = true;
        std::string_view key;
        while (c.nextMember(key)) {
            if (!first)
                out.push_back(',');
            first = false;
            text(out, key);
            out.push_back(':');
            if (!value(c, out))
                return false;
        }
        out.push_back('}');
        return c.ok();
    }
    case JsonCursor::Type::Array: {
        c.enterArray();
        out.push_back('[');
        bool first = true;
        while (c.nextElement()) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!value(c, out))
                return false;
        }
        out.push_back(']');
        return c.ok();
    }
    case JsonCursor::Type::String: {
        std::string_view s;
        if (!c.readString(s))
            return false;
        text(out, s);
        return true;
    }
    case JsonCursor::Type::Number: {
        JsonCursor::Number n;
        if (!c.readNumber(n))
            return false;
        if (n.kind == JsonCursor::Number::Int)
            integer(out, n.i);
        else if (n.kind == JsonCursor::Number::UInt)
            unsignedInteger(out, n.u);
        else
            real(out, n.d);
        return true;
    }
    case JsonCursor::Type::Bool: {
        bool b = false;
        if (!c.readBool(b))
            return false;
        out.push_back(b ? 'T' : 'F');
        return true;
    }
    case JsonCursor::Type::Null:
        if (!c.readNull())
            return false;
        out.push_back('N');
        return true;
    default:
        return false;
    }
}

// The whole document (a byte order mark is not skipped).
inline std::string document(JsonCursor &c)
{
    std::string out;
    if (!value(c, out) || !c.finish())
        return "ERROR";
    return out;
}

// Gives the text in pieces of the given sizes, in turn (the last size repeats).
class PieceSource : public JsonSource {
public:
    PieceSource(std::string_view text, std::vector<size_t> sizes) : m_text(text), m_sizes(std::move(sizes)) {}

    bool read(char *dst, size_t room, size_t &got) override
    {
        const size_t want = m_sizes.empty() ? room : std::max<size_t>(1, m_sizes[std::min(m_next, m_sizes.size() - 1)]);
        ++m_next;
        got = std::min({room, want, m_text.size() - m_at});
        std::copy_n(m_text.data() + m_at, got, dst);
        m_at += got;
        return true;
    }
    size_t remainingEstimate() const override { return m_text.size() - m_at; }

private:
    std::string_view m_text;
    std::vector<size_t> m_sizes;
    size_t m_next = 0;
    size_t m_at = 0;
};

// The document read whole, and read through a source in pieces (with a small window).
inline std::string whole(std::string_view text)
{
    JsonCursor c(text.data(), text.size());
    return document(c);
}

inline std::string inPieces(std::string_view text, std::vector<size_t> sizes, size_t window = 64)
{
    PieceSource source(text, std::move(sizes));
    JsonCursor c(source, window);
    return document(c);
}

}  // namespace jsondump
