#pragma once
// The text of a number cell, without Qt: shared by the client and the .xls reader process.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace numbertext {

// Room for the longest text: a finite double written out whole has at most 309 digits.
constexpr size_t kRoom = 330;

// Writes the text of value into buf and returns its length: integer values without ".0",
// others with up to 15 significant digits; 0 (nothing) for a value that is not finite.
inline size_t write(double value, char (&buf)[kRoom])
{
    if (!std::isfinite(value))
        return 0;
    if (value == 0) {
        buf[0] = '0';
        return 1;
    }
    if (std::trunc(value) == value) {
        if (std::fabs(value) < 9007199254740992.0)
            return size_t(std::to_chars(buf, buf + kRoom, int64_t(value)).ptr - buf);
        // 15 significant digits, then zeros: 1e20 is written out, never "1e+20"
        char e[40];
        const char *end = std::to_chars(e, e + sizeof e, value, std::chars_format::scientific, 14).ptr;
        size_t n = 0;
        const char *p = e;
        if (*p == '-')
            buf[n++] = *p++;
        const size_t first = n;
        for (; p < end && *p != 'e'; ++p)
            if (*p != '.')
                buf[n++] = *p;
        int exponent = 0;
        std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
        while (n - first < size_t(exponent) + 1 && n < kRoom)
            buf[n++] = '0';
        return n;
    }
    // The shortest text that reads back as the value is the 15-digit one when it has no more
    // digits; a fraction never takes the exponent form for its size, only for its smallness.
    auto r = std::to_chars(buf, buf + kRoom, value, std::chars_format::general);
    int digits = 0;
    bool leading = true;
    for (const char *p = buf; p < r.ptr && *p != 'e'; ++p) {
        if (*p < '0' || *p > '9' || (leading && *p == '0'))
            continue;
        leading = false;
        ++digits;
    }
    if (digits > 15)
        r = std::to_chars(buf, buf + kRoom, value, std::chars_format::general, 15);
    return size_t(r.ptr - buf);
}

}  // namespace numbertext
