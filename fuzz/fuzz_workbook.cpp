// Reads arbitrary bytes as a workbook: the reader either refuses them with a reason or yields
// sheets whose rows all have as many texts as the sheet has columns.
#include "workbook.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    WorkbookLimits limits;
    limits.maxFileBytes = 1 << 20;
    limits.maxUnpackedBytes = 4 << 20;
    limits.maxCells = 100000;
    WorkbookReader reader(limits);
    QString error;
    if (!reader.openData(bytes, &error)) {
        if (error.isEmpty())
            abort();
        return 0;
    }
    const QStringList names = reader.sheetNames();
    for (int i = 0; i < names.size() && i < 8; ++i) {
        WorkbookSheet sheet;
        if (!reader.readSheet(i, sheet, &error)) {
            if (error.isEmpty())
                abort();
            continue;
        }
        if (sheet.columns.size() * qsizetype(sheet.rows.size()) > limits.maxCells)
            abort();
        for (const QStringList &row : sheet.rows)
            if (row.size() != sheet.columns.size())
                abort();
        for (const QString &c : sheet.columns)
            if (c.isEmpty())
                abort();
    }
    return 0;
}
