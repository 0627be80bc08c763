// Parses arbitrary bytes, walks every node with every accessor, and writes what it read back
// through the writer: the writer's output must parse again and be 7-bit.
#include "json.h"

#include <cstdint>
#include <cstdlib>

static void walk(const JsonNode &n, JsonObject &out, int depth)
{
    qint64 i = 0;
    double d = 0;
    (void)n.toInt(i);
    (void)n.toDouble(d);
    (void)n.toBool();
    (void)n.utf8();
    const QString text = n.text();
    out.addText(u"t", text);
    const int size = n.size();
    for (int k = 0; k <= size; ++k) {  // one past the end on purpose
        const JsonNode c = n.at(k);
        const QString name = n.memberName(k);
        if (n.isObject() && k < size) {
            if (!n.member(n.memberNameUtf8(k)).isValid())
                abort();
            out.addText(name, name);
        }
        if (depth < 64)
            walk(c, out, depth + 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    JsonDocument doc;
    if (!doc.parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    JsonObject out;
    walk(doc.root(), out, 0);
    const QByteArray json = out.toJson();
    for (char c : json)
        if (uchar(c) >= 128)
            abort();
    JsonDocument again;
    if (!again.parse(json))
        abort();
    doc.wipe();
    return 0;
}
