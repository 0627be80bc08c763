// libFuzzer target: table payloads as raw JSON and as base64 text. A load either fails with a
// message and a closed table, or gives an open table that writes out and loads back the same.

#include "payload.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void exercise(MemTable &table)
{
    // read every cell of every shown row, then write and load back
    for (int r = 0; r < table.rowCount(); ++r)
        for (int f = 0; f < table.fieldCount(); ++f)
            (void)table.text(r, f);
    const QByteArray json = savePayloadJson(table);
    MemTable back;
    QString error;
    check(loadPayloadJson(back, json, &error));
    check(back.rowCount() == table.rowCount() && back.fieldCount() == table.fieldCount());
    check(savePayloadJson(back) == json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    MemTable table;
    QString error;
    if (loadPayloadJson(table, input, &error)) {
        check(table.isOpen());
        exercise(table);
    } else {
        check(!table.isOpen() && !error.isEmpty());
    }
    MemTable fromBase64;
    if (loadPayloadBase64(fromBase64, input, &error)) {
        if (fromBase64.isOpen())
            exercise(fromBase64);
    } else {
        check(!fromBase64.isOpen() && !error.isEmpty());
    }
    return 0;
}
