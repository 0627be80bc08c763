#include "tswire.h"

// TEMPORARY: minimal JSON and table-payload writers private to the test server, until the
// platform's JSON and payload layers are built; then these bodies move onto them.
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 32 || c > 127) {
            out += "\\u";
            out += hex[(c >> 12) & 15];
            out += hex[(c >> 8) & 15];
            out += hex[(c >> 4) & 15];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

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
        appendString(out, v.toDate().toString(QStringLiteral("yyyyMMdd")));
        return;
    case FieldKind::Time:
        appendString(out, v.toTime().toString(QStringLiteral("HHmmss")));
        return;
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
        appendString(out, v.toDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss")));
        return;
    case FieldKind::Blob:
        appendString(out, QString::fromLatin1(v.toByteArray().toHex().toUpper()));
        return;
    default:
        appendString(out, v.toString());
        return;
    }
}

}  // namespace

bool TsRequest::parse(const QByteArray &body)
{
    m_text.clear();
    m_arrays.clear();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isArray()) {
            QStringList list;
            for (const QJsonValue &e : v.toArray())
                list << (e.isDouble() ? QString::number(qint64(e.toDouble())) : e.toString());
            m_arrays.insert(it.key(), list);
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            m_text.insert(it.key(), d == qint64(d) ? QString::number(qint64(d)) : QString::number(d));
        } else if (v.isBool()) {
            m_text.insert(it.key(), v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        } else {
            m_text.insert(it.key(), v.toString());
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
    if (!m_members.isEmpty())
        m_members += ',';
    appendString(m_members, key);
    m_members += ':';
    appendString(m_members, value);
    return *this;
}

TsReply &TsReply::addNumber(const QString &key, qint64 value)
{
    if (!m_members.isEmpty())
        m_members += ',';
    appendString(m_members, key);
    m_members += ':';
    m_members += QByteArray::number(value);
    return *this;
}

QByteArray TsReply::toJson() const
{
    return "{\"result\":[{" + m_members + "}]}";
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
        appendString(j, col.name);
        j += R"(,"SourceName":)";
        appendString(j, col.name);
        j += R"(,"SourceID":)" + QByteArray::number(c + 1) + R"(,"DataType":")" + dataTypeName(col.kind) + '"';
        if (col.size > 0)
            j += R"(,"Size":)" + QByteArray::number(col.size);
        j += R"(,"Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"OriginColName":)";
        appendString(j, col.name);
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
            appendString(j, table.columns[c].name);
            j += ':';
            appendValue(j, table.columns[c].kind, row[c]);
        }
        j += "}}";
    }
    j += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return base64Lines(j);
}
