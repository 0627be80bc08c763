/*
 * Converts between UTF-16 text and the Chinese code pages GBK and GB18030 through ICU. Both
 * directions borrow a converter kept per thread, install a callback that notes conversion errors
 * while still substituting, and put the stock callback back afterwards. Text of unknown encoding
 * is tried as UTF-8 before GB18030.
 */
#include "gbk.h"

#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace {

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

constexpr const char *kGbk = "GBK";
constexpr const char *kGb18030 = "GB18030";

// ICU converters are not thread-safe: one per thread and code page.
UConverter *converter(const char *name)
{
    thread_local ConverterPtr gbk;
    thread_local ConverterPtr gb18030;
    // Compares the pointer, not the characters, so callers pass the constants above.
    ConverterPtr &slot = (name == kGb18030) ? gb18030 : gbk;
    if (!slot) {
        UErrorCode err = U_ZERO_ERROR;
        slot.reset(ucnv_open(name, &err));
        // A failed open leaves the slot empty, and the next call tries again.
        if (U_FAILURE(err))
            slot.reset();
    }
    // Drops state left by an earlier conversion.
    if (slot)
        ucnv_reset(slot.get());
    return slot.get();
}

// Set by the callbacks, because ICU reports success for text in which it made substitutions.
struct ErrorFlag {
    bool hit = false;
};

void U_CALLCONV fromUSubstitute(const void *context, UConverterFromUnicodeArgs *args, const UChar *codeUnits,
                                int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                                UErrorCode *err)
{
    // Reasons up to UCNV_IRREGULAR are real conversion errors; those after it are reset, close and
    // clone notices.
    if (reason <= UCNV_IRREGULAR)
        static_cast<ErrorFlag *>(const_cast<void *>(context))->hit = true;
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
}

void U_CALLCONV toUSubstitute(const void *context, UConverterToUnicodeArgs *args, const char *codeUnits,
                              int32_t length, UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason <= UCNV_IRREGULAR)
        static_cast<ErrorFlag *>(const_cast<void *>(context))->hit = true;
    UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, reason, err);
}

// Failure shows in two ways: empty bytes with ok false when the conversion cannot run, or usable
// bytes with ok false when characters were substituted. Empty text succeeds.
QByteArray encode(const char *name, QStringView text, bool *ok)
{
    if (ok)
        *ok = true;
    if (text.isEmpty())
        return {};
    UConverter *cnv = converter(name);
    if (!cnv) {
        if (ok)
            *ok = false;
        return {};
    }
    ErrorFlag flag;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setSubstChars(cnv, "?", 1, &err);
    // ICU calls do nothing when handed an error code that already holds a failure, so it is
    // cleared between steps.
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, fromUSubstitute, &flag, nullptr, nullptr, &err);
    // Room for four bytes per UTF-16 unit, the longest GB18030 form.
    QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(cnv, out.data(), int32_t(out.size()),
                                      reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &err);
    UErrorCode ignored = U_ZERO_ERROR;
    // The converter outlives this call but flag does not, so the callback must not keep pointing
    // to it.
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &ignored);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
        if (ok)
            *ok = false;
        return {};
    }
    out.truncate(n);
    if (ok && flag.hit)
        *ok = false;
    return out;
}

QString decode(const char *name, QByteArrayView bytes, bool *ok)
{
    if (ok)
        *ok = true;
    if (bytes.isEmpty())
        return {};
    UConverter *cnv = converter(name);
    if (!cnv) {
        if (ok)
            *ok = false;
        return {};
    }
    ErrorFlag flag;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, toUSubstitute, &flag, nullptr, nullptr, &err);
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                    bytes.data(), int32_t(bytes.size()), &err);
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &ignored);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
        if (ok)
            *ok = false;
        return {};
    }
    out.truncate(n);
    if (ok && flag.hit)
        *ok = false;
    return out;
}

}  // namespace

QByteArray toGbk(QStringView text, bool *ok)
{
    return encode(kGbk, text, ok);
}

QString fromGbk(QByteArrayView bytes, bool *ok)
{
    return decode(kGbk, bytes, ok);
}

// Gives the code as one number, lead byte high: U+4E2D encodes as D6 D0 and returns 0xD6D0.
// Characters without a GBK code give -1.
int gbkCode(char32_t ch)
{
    if (ch < 0x80)
        return int(ch);
    char16_t units[2];
    qsizetype len = 0;
    if (ch > 0xFFFF) {
        if (ch > 0x10FFFF)
            return -1;
        // Beyond U+FFFF a character takes two UTF-16 units.
        units[0] = QChar::highSurrogate(ch);
        units[1] = QChar::lowSurrogate(ch);
        len = 2;
    } else {
        units[0] = char16_t(ch);
        len = 1;
    }
    bool ok = false;
    const QByteArray b = toGbk(QStringView(units, len), &ok);
    if (!ok)
        return -1;
    if (b.size() == 1)
        return quint8(b[0]);
    if (b.size() == 2)
        return (quint8(b[0]) << 8) | quint8(b[1]);
    return -1;
}

QString decodeLocalText(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // No error is reported from here: bytes that do not decode are substituted.
    return decode(kGb18030, bytes, nullptr);
}
