// Reads arbitrary bytes as config.ini, then writes values taken from the input: a write either
// is refused or adds at most one section header and three lines, and reads back as written.
#include "inifile.h"

#include <cstdint>
#include <cstdlib>

static int headers(const QString &text)
{
    int n = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        n += line.size() >= 2 && line.front() == u'[' && line.back() == u']';
    }
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini;
    ini.loadBytes(bytes);
    (void)ini.value(QStringLiteral("Other"), QStringLiteral("dbname"));
    (void)ini.intValue(QStringLiteral("Other"), QStringLiteral("ZariVodo"), -1);

    // the input's last three '|'-separated parts as section, key and value
    const QList<QByteArray> parts = bytes.split('|');
    if (parts.size() < 4)
        return 0;
    const QString section = QString::fromUtf8(parts.at(parts.size() - 3));
    const QString key = QString::fromUtf8(parts.at(parts.size() - 2));
    const QString value = QString::fromUtf8(parts.last());
    const QString before = ini.text();
    const int linesBefore = int(before.count(u'\n'));
    const bool written = ini.setValue(section, key, value);
    const QString after = ini.text();
    if (!written && after != before)
        abort();
    if (headers(after) > headers(before) + 1 || int(after.count(u'\n')) > linesBefore + 3)
        abort();
    if (written) {
        IniFile again;
        again.loadBytes(after.toUtf8());
        if (!before.contains(u'\r') && again.value(section, key) != value.trimmed())
            abort();
    }
    return 0;
}
