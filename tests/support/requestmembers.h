#pragma once
// The members of a request body as the tests compare them: name, type (t text, n number,
// a array) and value (array elements joined by "|").

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <tuple>

using Member = std::tuple<QString, char, QString>;
using Members = QList<Member>;

inline Members membersOf(const QByteArray &json)
{
    JsonDocument doc;
    Members out;
    if (!doc.parse(json))
        return out;
    const JsonNode root = doc.root();
    for (int i = 0; i < root.size(); ++i) {
        const JsonNode v = root.at(i);
        if (v.isArray()) {
            QStringList parts;
            for (int k = 0; k < v.size(); ++k)
                parts << v.at(k).text();
            out.append({root.memberName(i), 'a', parts.join(QLatin1Char('|'))});
        } else {
            out.append({root.memberName(i), v.isString() ? 't' : v.isNumber() ? 'n' : '?', v.text()});
        }
    }
    return out;
}

inline Members membersOf(const JsonObject &o)
{
    return membersOf(o.toJson());
}
