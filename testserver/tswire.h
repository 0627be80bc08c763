#pragma once
// What the test server reads and writes on the wire: request bodies, reply envelopes and
// table payloads.

#include "json.h"
#include "memtable.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// A request body: every scalar member by its text (a number by its decimal), arrays of texts apart.
class TsRequest {
public:
    bool parse(const QByteArray &body);  // false when the body is not a JSON object
    bool has(const QString &key) const { return m_text.contains(key) || m_arrays.contains(key); }
    QString text(const QString &key, const QString &fallback = {}) const { return m_text.value(key, fallback); }
    // Strict integer ("12" and 12 both give 12); fallback when missing or not an integer.
    qint64 integer(const QString &key, qint64 fallback = 0, bool *ok = nullptr) const;
    QStringList array(const QString &key) const { return m_arrays.value(key); }

private:
    QHash<QString, QString> m_text;
    QHash<QString, QStringList> m_arrays;
};

// The result object of a reply; toJson() wraps it as {"result":[{...}]}, 7-bit.
class TsReply {
public:
    TsReply &addText(const QString &key, const QString &value);
    TsReply &addNumber(const QString &key, qint64 value);
    QByteArray toJson() const;

private:
    JsonObject m_object;
};

// The result object of a reply made by TsReply ({} when it has another shape).
QJsonObject tsReplyResult(const QByteArray &reply);

// A result set on its way into a table payload.
struct TsColumn {
    QString name;
    FieldKind kind = FieldKind::WideText;
    int size = 0;
};
struct TsTable {
    QVector<TsColumn> columns;
    QVector<QVector<QVariant>> rows;  // invalid QVariant = NULL
};

// The table as base64 of the memory-table JSON storage format, CR LF after every 76 characters.
QByteArray encodeTablePayload(const TsTable &table);
