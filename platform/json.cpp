/*
 * Builds JSON text by appending to a byte array, and reads JSON through simdjson into a flat list
 * of nodes. When writing, an add call puts the separator, the key if there is one, and the
 * finished value at the end of one body; toJson only adds the outer brackets. When reading, a
 * parse takes a parser from a per-thread slot, walks simdjson's tree once and stores nodes whose
 * strings are views into the parser or the input buffer. Node handles hold just a document pointer
 * and an index, so they depend on the document staying in place and unparsed.
 */
#include "json.h"
#include "threadcache.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscape(QByteArray &out, char16_t c)
{
    const char buf[6] = {'\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF],
                         kHex[c & 0xF]};
    out.append(buf, 6);
}

}  // namespace

// Alternates between copying a plain run and escaping the single unit that ended it. For a"b the
// run a is copied, the quote becomes \" and the run b follows. Empty text gives just the two
// quotes.
void appendJsonString(QByteArray &out, QStringView text)
{
    // Enough for the text and its two quotes when nothing needs escaping; an escape adds one or
    // five bytes beyond this and may make the array grow.
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    while (p < end) {
        // Copy the longest run that needs no escape in one go.
        const char16_t *run = p;
        while (p < end && *p >= 32 && *p <= 127 && *p != '"' && *p != '\\')
            ++p;
        if (p > run) {
            const qsizetype n = p - run;
            const qsizetype at = out.size();
            // Take data() only after resize, which may move the bytes. The narrowing in the loop
            // loses nothing, as the run holds only units from 32 to 127.
            out.resize(at + n);
            char *dst = out.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                dst[i] = char(run[i]);
        }
        if (p == end)
            break;
        const char16_t c = *p++;
        if (c == '"')
            out.append("\\\"", 2);
        else if (c == '\\')
            out.append("\\\\", 2);
        else
            appendEscape(out, c);  // below 32, above 127; a pair above the BMP is two code units
    }
    out.append('"');
}

// The caller must append exactly one value afterwards, or the body stops being valid JSON. The
// comma depends on m_count, not on the body's bytes. Keys are not compared, so adding a key twice
// writes it twice.
void JsonObject::addKey(QStringView key)
{
    if (m_count > 0)
        m_body.append(',');
    appendJsonString(m_body, key);
    m_body.append(':');
    ++m_count;
}

JsonObject &JsonObject::addText(QStringView key, QStringView value)
{
    addKey(key);
    appendJsonString(m_body, value);
    return *this;
}

JsonObject &JsonObject::addNumber(QStringView key, qint64 value)
{
    addKey(key);
    m_body.append(QByteArray::number(value));
    return *this;
}

// to_chars gives the shortest text that reads back as the same double, whatever the locale, and it
// fits in 64 bytes. JSON has no infinity or NaN, so these become null.
static void appendDouble(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
}

JsonObject &JsonObject::addDouble(QStringView key, double value)
{
    addKey(key);
    appendDouble(m_body, value);
    return *this;
}

JsonObject &JsonObject::addBool(QStringView key, bool value)
{
    addKey(key);
    m_body.append(value ? "true" : "false");
    return *this;
}

JsonObject &JsonObject::addNull(QStringView key)
{
    addKey(key);
    m_body.append("null");
    return *this;
}

// An empty list writes [] and does not leave the key out.
JsonObject &JsonObject::addTextArray(QStringView key, const QStringList &texts)
{
    addKey(key);
    m_body.append('[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            m_body.append(',');
        appendJsonString(m_body, texts.at(i));
    }
    m_body.append(']');
    return *this;
}

JsonObject &JsonObject::addObject(QStringView key, const JsonObject &value)
{
    addKey(key);
    m_body.append('{').append(value.m_body).append('}');
    return *this;
}

JsonObject &JsonObject::addArray(QStringView key, const JsonArray &value)
{
    addKey(key);
    m_body.append(value.toJson());
    return *this;
}

// The bytes go in unchecked: json must be one complete value, because a stray comma or bracket
// would damage the whole object and an empty view would leave a key without a value.
JsonObject &JsonObject::addRaw(QStringView key, QByteArrayView json)
{
    addKey(key);
    m_body.append(json);
    return *this;
}

void JsonObject::clear()
{
    m_body.clear();
    m_count = 0;
}

// m_body does not hold the outer braces, so members can still be added after this call.
QByteArray JsonObject::toJson() const
{
    QByteArray out;
    out.reserve(m_body.size() + 2);
    out.append('{').append(m_body).append('}');
    return out;
}

void JsonObject::wipe()
{
    if (!m_body.isEmpty())
        std::memset(m_body.data(), 0, size_t(m_body.size()));
    clear();
}

// The array's counterpart of addKey: called once before a value, it writes a comma ahead of all
// but the first.
void JsonArray::sep()
{
    if (m_count > 0)
        m_body.append(',');
    ++m_count;
}

JsonArray &JsonArray::addText(QStringView value)
{
    sep();
    appendJsonString(m_body, value);
    return *this;
}

JsonArray &JsonArray::addNumber(qint64 value)
{
    sep();
    m_body.append(QByteArray::number(value));
    return *this;
}

JsonArray &JsonArray::addObject(const JsonObject &value)
{
    sep();
    m_body.append(value.toJson());
    return *this;
}

JsonArray &JsonArray::addRaw(QByteArrayView json)
{
    sep();
    m_body.append(json);
    return *this;
}

QByteArray JsonArray::toJson() const
{
    QByteArray out;
    out.reserve(m_body.size() + 2);
    out.append('[').append(m_body).append(']');
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading: simdjson validates and parses; the values are copied into a flat node list in
// document order, so members keep their order and every node has an index.

namespace {

// Tells which integer field is valid. simdjson reports an integer as signed whenever it fits, so
// UInt stands for values above 9223372036854775807.
enum class NumKind : quint8 { None, Int, UInt, Double };

struct Node {
    JsonNode::Type type = JsonNode::Type::Invalid;
    NumKind num = NumKind::None;
    bool boolean = false;
    quint32 first = 0;   // containers: index of the first child in Impl::children
    quint32 count = 0;   // containers: number of children
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
    std::string_view str;  // string content, or a number's text as written
    std::string_view key;  // member name when the parent is an object
};

}  // namespace

namespace {

// One spare parser per thread: a reply's parser is used again by the next reply of the thread, so
// its buffers are warm. A very large one is not kept.
constexpr size_t kKeepParserBytes = size_t(256) << 20;

// The destructor raises the flag that makes the functions below leave the slot alone, since a
// document destroyed late in thread exit may outlive t_spare.
struct SpareParser {
    std::unique_ptr<simdjson::dom::parser> parser;
    ~SpareParser();
};
thread_local bool t_spareGone = false;  // trivially destructible: readable during thread exit
thread_local SpareParser t_spare;
SpareParser::~SpareParser() { t_spareGone = true; }

// Moving the parser out empties the slot, so a second document alive on the same thread gets a
// parser of its own and does not overwrite the first one's strings.
std::unique_ptr<simdjson::dom::parser> takeParser()
{
    if (!t_spareGone && t_spare.parser)
        return std::move(t_spare.parser);
    return std::make_unique<simdjson::dom::parser>();
}

// Keeps p only when the slot is free and p is within the size limit, otherwise frees it; p is null
// afterwards either way. The slot is that of the thread releasing the document, which need not be
// the one that parsed it.
void giveBackParser(std::unique_ptr<simdjson::dom::parser> &p)
{
    if (p && !t_spareGone && !t_spare.parser && p->capacity() <= kKeepParserBytes)
        t_spare.parser = std::move(p);
    p.reset();
}

}  // namespace

// Acts on the calling thread's idle parser alone; one that a document still holds is not touched.
void TrimSpareJsonParser(size_t keepBytes)
{
    if (!t_spareGone && t_spare.parser && t_spare.parser->capacity() > keepBytes)
        t_spare.parser.reset();
}

// Owns what the nodes point into, so parser and buffer must stay unchanged while nodes are in use.
// children holds node indices, because the direct children of a container are not adjacent in
// nodes: the descendants of a nested container come between them.
struct JsonDocument::Impl {
    std::unique_ptr<simdjson::dom::parser> parser;  // borrowed from the thread while a document is held
    QByteArray buffer;            // the parsed bytes, followed by at least the parser's padding
    const char *input = nullptr;  // buffer's data
    size_t inputSize = 0;
    std::vector<Node> nodes;
    std::vector<quint32> children;

    // Number tokens are found again in the source text, in document order.
    size_t scanPos = 0;

    // Returns the next number in the input and moves scanPos past it. It matches the right node
    // only because add visits values in text order and calls this once per number. Strings are
    // jumped over, so in {"a1":-2.5} the key's digit is ignored and -2.5 is returned. The text has
    // already been validated, which is why a loose match on number characters is enough.
    std::string_view nextNumberToken()
    {
        const char *s = input;
        size_t p = scanPos;
        while (p < inputSize) {
            const char c = s[p];
            if (c == '"') {
                // Skip the string: the closing quote is one not preceded by an odd run of backslashes.
                size_t q = p + 1;
                for (;;) {
                    const void *hit = std::memchr(s + q, '"', inputSize - q);
                    if (!hit) {
                        q = inputSize;
                        break;
                    }
                    q = size_t(static_cast<const char *>(hit) - s);
                    // Counts the backslashes just before the quote, going back no further than the
                    // opening one. One backslash escapes the quote and the search goes on; two are
                    // an escaped backslash, so the quote closes the string.
                    size_t bs = 0;
                    while (q - bs > p + 1 && s[q - bs - 1] == '\\')
                        ++bs;
                    if ((bs & 1) == 0)
                        break;
                    ++q;
                }
                p = q + 1;
                continue;
            }
            if (c == '-' || (c >= '0' && c <= '9')) {
                size_t e = p + 1;
                while (e < inputSize) {
                    const char d = s[e];
                    if ((d >= '0' && d <= '9') || d == '.' || d == 'e' || d == 'E' || d == '+' || d == '-')
                        ++e;
                    else
                        break;
                }
                scanPos = e;
                return std::string_view(s + p, e - p);
            }
            ++p;
        }
        scanPos = p;
        return {};
    }

    // Stores el and, by recursion, all below it, and returns its index. A parent gets its index
    // before its children, so the root is 0. The node is reached through nodes[idx] each time,
    // because a recursive call can reallocate the vector and leave a reference dangling.
    quint32 add(simdjson::dom::element el, std::string_view key)
    {
        using simdjson::dom::element_type;
        const quint32 idx = quint32(nodes.size());
        nodes.emplace_back();
        nodes[idx].key = key;
        switch (el.type()) {
        case element_type::ARRAY: {
            nodes[idx].type = JsonNode::Type::Array;
            std::vector<quint32> kids;
            const simdjson::dom::array items = el.get_array().value_unsafe();
            for (simdjson::dom::element child : items)
                kids.push_back(add(child, {}));
            // The indices wait in kids because nested containers append to children during the
            // loop. For [1,[2,3]] the nodes are numbered 0 to 4 in text order; the inner array
            // appends 3,4 with first 0, then the outer one appends 1,2 with first 2.
            nodes[idx].first = quint32(children.size());
            nodes[idx].count = quint32(kids.size());
            children.insert(children.end(), kids.begin(), kids.end());
            break;
        }
        case element_type::OBJECT: {
            nodes[idx].type = JsonNode::Type::Object;
            std::vector<quint32> kids;
            const simdjson::dom::object members = el.get_object().value_unsafe();
            for (simdjson::dom::key_value_pair kv : members)
                kids.push_back(add(kv.value, kv.key));
            nodes[idx].first = quint32(children.size());
            nodes[idx].count = quint32(kids.size());
            children.insert(children.end(), kids.begin(), kids.end());
            break;
        }
        case element_type::INT64:
            nodes[idx].type = JsonNode::Type::Number;
            nodes[idx].num = NumKind::Int;
            nodes[idx].i = el.get_int64().value_unsafe();
            nodes[idx].d = double(nodes[idx].i);
            nodes[idx].str = nextNumberToken();
            break;
        case element_type::UINT64:
            nodes[idx].type = JsonNode::Type::Number;
            nodes[idx].num = NumKind::UInt;
            nodes[idx].u = el.get_uint64().value_unsafe();
            nodes[idx].d = double(nodes[idx].u);
            nodes[idx].str = nextNumberToken();
            break;
        case element_type::DOUBLE:
            nodes[idx].type = JsonNode::Type::Number;
            nodes[idx].num = NumKind::Double;
            nodes[idx].d = el.get_double().value_unsafe();
            nodes[idx].str = nextNumberToken();
            break;
        case element_type::STRING:
            nodes[idx].type = JsonNode::Type::String;
            nodes[idx].str = el.get_string().value_unsafe();
            break;
        case element_type::BOOL:
            nodes[idx].type = JsonNode::Type::Bool;
            nodes[idx].boolean = el.get_bool().value_unsafe();
            break;
        case element_type::NULL_VALUE:
            nodes[idx].type = JsonNode::Type::Null;
            break;
        }
        return idx;
    }

    // Must run before reset, which drops the nodes that tell where the strings are and gives up
    // the parser.
    void wipeContents()
    {
        // Strings point into the parser's string buffer: overwrite them there.
        for (Node &n : nodes) {
            if (n.type == JsonNode::Type::String && !n.str.empty())
                std::memset(const_cast<char *>(n.str.data()), 0, n.str.size());
            if (!n.key.empty())
                std::memset(const_cast<char *>(n.key.data()), 0, n.key.size());
        }
        // When the bytes are shared, data() would detach and only a fresh copy would be zeroed, so
        // a shared buffer is left as it is.
        if (!buffer.isEmpty() && buffer.isDetached())
            std::memset(buffer.data(), 0, size_t(buffer.size()));
    }

    // Ends with the parser going back to the slot, where the next document may reuse it and
    // overwrite the strings the old nodes pointed to.
    void reset()
    {
        nodes.clear();
        children.clear();
        buffer = QByteArray();
        input = nullptr;
        inputSize = 0;
        scanPos = 0;
        giveBackParser(parser);
    }

    ~Impl() { giveBackParser(parser); }
};

namespace {

// The accessors below rely on this for their checks: a default handle, a document that was moved
// from and an index past the current nodes all come out as null.
const Node *nodeOf(const JsonDocument *doc, quint32 index)
{
    if (!doc)
        return nullptr;
    const JsonDocument::Impl *d = doc->impl();
    if (!d || index >= d->nodes.size())
        return nullptr;
    return &d->nodes[index];
}

// Takes an optional sign and digits, no spaces, and leaves out untouched on failure. Leading zeros
// are accepted, so "007" gives 7.
bool parseStrictInt(std::string_view s, qint64 &out)
{
    if (s.empty())
        return false;
    const char *b = s.data();
    const char *e = b + s.size();
    bool neg = false;
    if (*b == '+' || *b == '-') {
        neg = *b == '-';
        ++b;
    }
    if (b == e)
        return false;
    quint64 v = 0;
    for (const char *p = b; p < e; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const quint64 digit = quint64(*p - '0');
        // Tests before multiplying whether v * 10 + digit still fits. With v = 1844674407370955161
        // the digit 5 passes and gives the largest quint64, while 6 is refused.
        if (v > (std::numeric_limits<quint64>::max() - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    // The negative side reaches one further: for -9223372036854775808 v is 2^63. Negating it as
    // unsigned avoids a signed overflow, and the conversion then gives the smallest qint64.
    const quint64 limit = neg ? quint64(std::numeric_limits<qint64>::max()) + 1
                              : quint64(std::numeric_limits<qint64>::max());
    if (v > limit)
        return false;
    out = neg ? qint64(0 - v) : qint64(v);
    return true;
}

}  // namespace

JsonNode::Type JsonNode::type() const
{
    const Node *n = nodeOf(m_doc, m_index);
    return n ? n->type : Type::Invalid;
}

int JsonNode::size() const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n || (n->type != Type::Array && n->type != Type::Object))
        return 0;
    return int(n->count);
}

// index counts within the container, and children translates it to a node index.
JsonNode JsonNode::at(int index) const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n || (n->type != Type::Array && n->type != Type::Object) || index < 0 || quint32(index) >= n->count)
        return {};
    return JsonNode(m_doc, m_doc->impl()->children[n->first + quint32(index)]);
}

// The view lies in the parser's buffer, so it lasts only until the document is parsed again,
// cleared or destroyed.
std::string_view JsonNode::memberNameUtf8(int index) const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n || n->type != Type::Object || index < 0 || quint32(index) >= n->count)
        return {};
    const JsonDocument::Impl *d = m_doc->impl();
    return d->nodes[d->children[n->first + quint32(index)]].key;
}

QString JsonNode::memberName(int index) const
{
    const std::string_view k = memberNameUtf8(index);
    return QString::fromUtf8(k.data(), qsizetype(k.size()));
}

// A linear search that compares the unescaped UTF-8 name byte for byte. To visit all members of a
// large object, go by index with at().
JsonNode JsonNode::member(std::string_view key) const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n || n->type != Type::Object)
        return {};
    const JsonDocument::Impl *d = m_doc->impl();
    for (quint32 i = 0; i < n->count; ++i) {
        const quint32 c = d->children[n->first + i];
        if (d->nodes[c].key == key)
            return JsonNode(m_doc, c);
    }
    return {};
}

QString JsonNode::text() const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n)
        return {};
    switch (n->type) {
    case Type::String:
    case Type::Number:
        // A number comes back as it was written, so 1.50 stays 1.50 and digits beyond a double's
        // precision survive.
        return QString::fromUtf8(n->str.data(), qsizetype(n->str.size()));
    case Type::Bool:
        return n->boolean ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

std::string_view JsonNode::utf8() const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n || n->type != Type::String)
        return {};
    return n->str;
}

// Writes out only on success. 5 and "5" both give 5, while 5.0 and 1e3 fail, since simdjson
// reports them as doubles.
bool JsonNode::toInt(qint64 &out) const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n)
        return false;
    if (n->type == Type::Number) {
        if (n->num != NumKind::Int)
            return false;  // fractions, exponents and values beyond 64 bits are not integers here
        out = n->i;
        return true;
    }
    if (n->type == Type::String)
        return parseStrictInt(n->str, out);
    return false;
}

bool JsonNode::toDouble(double &out) const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n)
        return false;
    if (n->type == Type::Number) {
        out = n->d;
        return true;
    }
    if (n->type == Type::String && !n->str.empty()) {
        const char *b = n->str.data();
        const char *e = b + n->str.size();
        if (*b == '+')
            ++b;
        double v = 0;
        const auto r = std::from_chars(b, e, v);
        // The whole string must be used up, so "1.5x" fails. from_chars also accepts inf and nan,
        // which isfinite turns away.
        if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
            return false;
        out = v;
        return true;
    }
    return false;
}

// A string is true if it reads "true" in any letter case or is a strict integer other than 0: "-1"
// is true, while "0", "1.5" and "yes" are false. Null, containers and invalid nodes are false.
bool JsonNode::toBool() const
{
    const Node *n = nodeOf(m_doc, m_index);
    if (!n)
        return false;
    switch (n->type) {
    case Type::Bool:
        return n->boolean;
    case Type::Number:
        return n->d != 0;
    case Type::String: {
        if (n->str.size() == 4 && QByteArrayView(n->str.data(), 4).compare("true", Qt::CaseInsensitive) == 0)
            return true;
        qint64 v = 0;
        return parseStrictInt(n->str, v) && v != 0;
    }
    default:
        return false;
    }
}

JsonDocument::JsonDocument() : d(std::make_unique<Impl>()) {}
// Defaulted here because Impl is incomplete in the header, where unique_ptr could not delete it.
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument &&) noexcept = default;
JsonDocument &JsonDocument::operator=(JsonDocument &&) noexcept = default;

// Reserves the padding together with the copy, so that parseShared finds room and does not copy
// again.
bool JsonDocument::parse(QByteArrayView utf8, QString *error)
{
    QByteArray copy;
    copy.reserve(utf8.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    copy.append(utf8);
    return parseShared(std::move(copy), error);
}

// Drops the earlier content first, so old nodes are gone even if this parse fails. A reported
// failure leaves the document empty with the reason in error; success clears error.
bool JsonDocument::parseShared(QByteArray utf8, QString *error)
{
    // d is null after the document was moved from.
    if (!d)
        d = std::make_unique<Impl>();
    d->reset();
    // The parser reads up to its padding past the end: use the spare capacity when there is enough.
    if (utf8.capacity() - utf8.size() < qsizetype(simdjson::SIMDJSON_PADDING))
        utf8.reserve(utf8.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    d->buffer = std::move(utf8);
    d->input = d->buffer.constData();
    d->inputSize = size_t(d->buffer.size());

    d->parser = takeParser();
    simdjson::dom::element root;
    // The false tells simdjson not to make a padded copy of its own, which is why the spare
    // capacity ensured above is a requirement.
    const simdjson::error_code code = d->parser->parse(d->input, d->inputSize, false).get(root);
    if (code != simdjson::SUCCESS) {
        if (error)
            *error = QString::fromLatin1(simdjson::error_message(code));
        d->reset();
        return false;
    }
    // Growing the vectors can throw; a half-built list is dropped so that root() stays invalid.
    try {
        d->nodes.reserve(16);
        d->add(root, {});
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        d->reset();
        return false;
    }
    if (error)
        error->clear();
    return true;
}

JsonNode JsonDocument::root() const
{
    if (!d || d->nodes.empty())
        return {};
    return JsonNode(this, 0);
}

void JsonDocument::clear()
{
    if (d)
        d->reset();
}

void JsonDocument::wipe()
{
    if (d) {
        d->wipeContents();
        d->reset();
    }
}
