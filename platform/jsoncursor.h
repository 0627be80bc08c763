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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

    bool ok() const { return m_error.empty(); }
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
    bool m_sourceFailed = false;
    bool m_bomChecked = false;
    std::string m_error;
    std::string m_scratch;        // strings with escapes, numbers that cross the window
    std::string_view m_numberText;
    std::vector<uint8_t> m_frames;  // per open container: 1 object / 0 array, | 2 while no element was read

    bool more(const char *&keep);  // more text behind the window, keeping from keep on
    bool skipSpace();              // false at the end of the text
    bool fail(const char *what);
    bool push(uint8_t frame);
    bool readStringSlow(const char *start, const char *at, std::string_view &out);
    bool utf8At(const char *&q, const char *&start);
};
