/*
 * Turns a request body into texts and text lists kept by key, and builds the replies and table
 * payloads sent back. TsRequest::parse() fills the two maps that integer() and the inline getters
 * read, so it has to run first. The add functions of TsReply chain on one result object, toJson()
 * wraps it, and tsReplyResult() takes that wrapping off again.
 */
#include "tswire.h"

#include "payload.h"

#include <QJsonArray>
#include <QJsonDocument>

bool TsRequest::parse(const QByteArray &body)
{
    // Cleared before parsing, so a reused object keeps nothing of the last body, even when this
    // one fails.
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
            // For a repeated array key the last list wins, the reverse of the scalar rule below.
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
    // An empty text or "12.5" leaves good false, so the caller gets the fallback.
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

QJsonObject tsReplyResult(const QByteArray &reply)
{
    return QJsonDocument::fromJson(reply).object().value(QStringLiteral("result")).toArray().at(0).toObject();
}

QByteArray encodeTablePayload(const TsTable &table)
{
    MemTable mt;
    for (const TsColumn &col : table.columns) {
        FieldDef def;
        def.name = col.name;
        def.kind = col.kind;
        def.size = col.size;
        if (col.kind == FieldKind::Currency)
            def.typeName = QStringLiteral("FmtBCD");  // DECIMAL columns
        mt.addField(def);
    }
    mt.open();
    const int n = int(table.columns.size());
    for (const auto &row : table.rows) {
        mt.append();
        // Cells beyond the last column are ignored; a short row or a NULL cell leaves its field
        // unset.
        for (int c = 0; c < n && c < row.size(); ++c)
            if (row[c].isValid() && !row[c].isNull())
                mt.setFieldValue(c, row[c]);
        mt.post();
    }
    mt.commitUpdates();
    PayloadWriteOptions options;
    options.withChanges = false;
    options.lineLength = 76;
    return savePayloadBase64(mt, options);
}
