// libFuzzer target: the pull JSON reader. Read whole and read in pieces (sizes taken from the
// first byte), it must read the same; and it must accept exactly what simdjson accepts, with the
// same values, apart from nesting past the reader's limit, integers past 64 bits and -0 (a double
// here, so that a negative zero reads back as it was written; simdjson reads the integer 0).

#include "../tests/support/jsondump.h"

#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool dumpSimd(simdjson::dom::element e, std::string &out)
{
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::OBJECT: {
        out.push_back('{');
        bool first = true;
        for (const auto kv : simdjson::dom::object(e)) {
            if (!first)
                out.push_back(',');
            first = false;
            jsondump::text(out, kv.key);
            out.push_back(':');
            dumpSimd(kv.value, out);
        }
        out.push_back('}');
        return true;
    }
    case T::ARRAY: {
        out.push_back('[');
        bool first = true;
        for (const auto v : simdjson::dom::array(e)) {
            if (!first)
                out.push_back(',');
            first = false;
            dumpSimd(v, out);
        }
        out.push_back(']');
        return true;
    }
    case T::STRING: jsondump::text(out, std::string_view(e)); return true;
    case T::INT64: jsondump::integer(out, int64_t(e)); return true;
    case T::UINT64: jsondump::unsignedInteger(out, uint64_t(e)); return true;
    case T::DOUBLE: jsondump::real(out, double(e)); return true;
    case T::BOOL: out.push_back(bool(e) ? 'T' : 'F'); return true;
    case T::NULL_VALUE: out.push_back('N'); return true;
    }
    return false;
}

// inputs where the two readers may part on purpose
bool comparable(std::string_view s)
{
    if (s.find("-0") != std::string_view::npos)
        return false;
    size_t open = 0, digits = 0;
    for (const char c : s) {
        open += c == '[' || c == '{';
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits >= 19)
            return false;
    }
    return open < 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);

    const std::string whole = jsondump::whole(text);
    const std::string pieces = jsondump::inPieces(text, {1 + (mode & 7), 1 + (mode >> 3 & 15), 1 + (mode >> 7)});
    check(whole == pieces);

    if (comparable(text)) {
        simdjson::dom::parser parser;
        simdjson::padded_string padded(text);
        simdjson::dom::element doc;
        std::string simd = "ERROR";
        if (!parser.parse(padded).get(doc)) {
            simd.clear();
            dumpSimd(doc, simd);
        }
        check(simd == whole);
    }
    return 0;
}
