// tabledump FILE: shows a table payload (raw JSON or base64 text) as fields and tab-separated rows.

#include "payload.h"

#include <QFile>

#include <cstdio>

namespace {

// The switch has no default, so a compiler can warn when a new FieldKind is not listed; "?" is
// left for values outside the list.
const char *kindName(FieldKind k)
{
    switch (k) {
    case FieldKind::Text: return "text";
    case FieldKind::FixedText: return "fixed text";
    case FieldKind::WideText: return "wide text";
    case FieldKind::Memo: return "memo";
    case FieldKind::Date: return "date";
    case FieldKind::Time: return "time";
    case FieldKind::DateTime: return "date-time";
    case FieldKind::TimeStamp: return "time stamp";
    case FieldKind::Boolean: return "boolean";
    case FieldKind::Int16: return "int16";
    case FieldKind::Int32: return "int32";
    case FieldKind::Int64: return "int64";
    case FieldKind::AutoInc: return "autoinc";
    case FieldKind::Float: return "float";
    case FieldKind::Currency: return "currency";
    case FieldKind::Blob: return "blob";
    }
    return "?";
}

// Tab-separated cell: NULL as \N; backslash, tab and line breaks escaped.
QByteArray cell(const MemTable &t, int row, int f)
{
    // NULL stays distinct from a text that reads \N, since the escaping below doubles that text's
    // backslash and prints \\N.
    if (t.isNull(row, f))
        return "\\N";
    // Blobs print as upper-case hex, the bytes 0A FF as 0AFF, which contains nothing to escape.
    if (t.field(f).kind == FieldKind::Blob)
        return t.toBytes(row, f).toHex().toUpper();
    const QByteArray text = t.text(row, f).toUtf8();
    QByteArray out;
    out.reserve(text.size());
    // Going byte by byte works on UTF-8, because all bytes of a multi-byte character are 0x80 or
    // above and cannot match the four ASCII cases.
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Returns the exit code, so main() can report and leave in one statement.
int failWith(const char *file, const QString &why)
{
    std::fprintf(stderr, "tabledump: %s: %s\n", file, why.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tabledump FILE\n");
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return failWith(argv[1], file.errorString());
    const QByteArray data = file.readAll();
    // This view serves only to detect the format: a byte order mark and blanks are skipped to find
    // a leading "{". The loaders get the data as read.
    QByteArrayView body(data);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    body = body.trimmed();

    MemTable table;
    QString error;
    const bool json = body.startsWith('{');
    if (!(json ? loadPayloadJson(table, data, &error) : loadPayloadBase64(table, data, &error)))
        return failWith(argv[1], error);
    // A payload can load without error and still leave the table closed; that counts as success,
    // with exit code 0.
    if (!table.isOpen()) {
        std::printf("empty payload: no table\n");
        return 0;
    }

    std::printf("%d fields, %d rows\n", table.fieldCount(), table.rowCount());
    for (const FieldDef &f : table.fields()) {
        QByteArray line = f.name.toUtf8() + '\t' + kindName(f.kind) + '\t' + payloadTypeName(f).toUtf8();
        // The size column appears only for a positive size, so a field line has three or four
        // columns.
        if (f.size > 0)
            line += "\tsize " + QByteArray::number(f.size);
        std::printf("%s\n", line.constData());
    }
    std::printf("\n");
    QByteArray header;
    for (int f = 0; f < table.fieldCount(); ++f)
        header += (f ? "\t" : "") + table.field(f).name.toUtf8();
    std::printf("%s\n", header.constData());
    for (int r = 0; r < table.rowCount(); ++r) {
        QByteArray line;
        for (int f = 0; f < table.fieldCount(); ++f) {
            if (f)
                line += '\t';
            line += cell(table, r, f);
        }
        // Written by length, not with %s, because a text cell may contain a NUL character, which
        // cell() passes through and printf would take as the end of the line.
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
