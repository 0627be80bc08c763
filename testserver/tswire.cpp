#include "tswire.h"

// TEMPORARY: a minimal table-payload writer private to the test server, until the platform's
// payload layer is built; then encodeTablePayload moves onto it.
#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace {

QByteArray dataTypeName(FieldKind k)
{
    switch (k) {
    case FieldKind::Text: return "AnsiString";
    case FieldKind::FixedText: return "FixedChar";
    case FieldKind::WideText: return "WideString";
    case FieldKind::Memo: return "WideMemo";
    case FieldKind::Date: return "Date";
    case FieldKind::Time: return "Time";
    case FieldKind::DateTime: return "DateTime";
    case FieldKind::TimeStamp: return "DateTimeStamp";
    case FieldKind::Boolean: return "Boolean";
    case FieldKind::Int16: return "Int16";
    case FieldKind::Int32: return "Int32";
    case FieldKind::Int64: return "Int64";
    case FieldKind::AutoInc: return "Int32";
    case FieldKind::Float: return "Double";
    case FieldKind::Currency: return "FmtBCD";
    case FieldKind::Blob: return "Blob";
    }
    return "WideString";
}

void appendValue(QByteArray &out, FieldKind k, const QVariant &v)
{
    switch (k) {
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::AutoInc:
        out += QByteArray::number(v.toLongLong());
        return;
    case FieldKind::Float:
    case FieldKind::Currency:
        out += QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return;
    case FieldKind::Boolean:
        out += v.toBool() ? "true" : "false";
        return;
    case FieldKind::Date:
        appendJsonString(out, v.toDate().toString(QStringLiteral("yyyyMMdd")));
        return;
    case FieldKind::Time:
        appendJsonString(out, v.toTime().toString(QStringLiteral("HHmmss")));
        return;
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
        appendJsonString(out, v.toDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss")));
        return;
    case FieldKind::Blob:
        appendJsonString(out, QString::fromLatin1(v.toByteArray().toHex().toUpper()));
        return;
    default:
        appendJsonString(out, v.toString());
        return;
    }
}

}  // namespace

bool TsRequest::parse(const QByteArray &body)
{
    m_text.clear();
    m_arrays.clear();
    JsonDocument doc;
    if (!doc.parse(body))
        return false;
    const JsonNode root = doc.root();
    if (!root.isObject())
        return false;
    for (int i = 0; i < root.size(); ++i) {
        const QString key = root.memberName(i);
        const JsonNode v = root.at(i);
        if (v.isArray()) {
            QStringList list;
            for (int k = 0; k < v.size(); ++k)
                list << v.at(k).text();
            m_arrays.insert(key, list);
        } else if (!m_text.contains(key)) {  // the first of a repeated key counts
            m_text.insert(key, v.text());
        }
    }
    return true;
}

qint64 TsRequest::integer(const QString &key, qint64 fallback, bool *ok) const
{
    bool good = false;
    const auto it = m_text.constFind(key);
    qint64 v = it == m_text.cend() ? 0 : it->toLongLong(&good);
    if (ok)
        *ok = good;
    return good ? v : fallback;
}

TsReply &TsReply::addText(const QString &key, const QString &value)
{
    m_object.addText(key, value);
    return *this;
}

TsReply &TsReply::addNumber(const QString &key, qint64 value)
{
    m_object.addNumber(key, value);
    return *this;
}

QByteArray TsReply::toJson() const
{
    return "{\"result\":[" + m_object.toJson() + "]}";
}

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i)
            out += "\r\n";
        out += b64.mid(i, 76);
    }
    return out;
}

QByteArray encodeTablePayload(const TsTable &table)
{
    QByteArray j;
    j += R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table","Name":"Table","SourceName":"Table","TabID":0,"EnforceConstraints":false,"MinimumCapacity":50,"ColumnList":[)";
    for (int c = 0; c < table.columns.size(); ++c) {
        const TsColumn &col = table.columns[c];
        if (c)
            j += ',';
        j += R"({"class":"Column","Name":)";
        appendJsonString(j, col.name);
        j += R"(,"SourceName":)";
        appendJsonString(j, col.name);
        j += R"(,"SourceID":)" + QByteArray::number(c + 1) + R"(,"DataType":")" + dataTypeName(col.kind) + '"';
        if (col.size > 0)
            j += R"(,"Size":)" + QByteArray::number(col.size);
        j += R"(,"Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"OriginColName":)";
        appendJsonString(j, col.name);
        j += '}';
    }
    j += R"(],"ConstraintList":[],"ViewList":[],"RowList":[)";
    for (int r = 0; r < table.rows.size(); ++r) {
        if (r)
            j += ',';
        j += R"({"RowID":)" + QByteArray::number(r) + R"(,"Original":{)";
        bool firstCell = true;
        const auto &row = table.rows[r];
        for (int c = 0; c < table.columns.size() && c < row.size(); ++c) {
            if (!row[c].isValid() || row[c].isNull())
                continue;
            if (!firstCell)
                j += ',';
            firstCell = false;
            appendJsonString(j, table.columns[c].name);
            j += ':';
            appendValue(j, table.columns[c].kind, row[c]);
        }
        j += "}}";
    }
    j += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return base64Lines(j);
}
