#pragma once
// JSON for the server protocol.
// Writing: keys in the order given; every character below 32 and above 127 escaped as \uXXXX
// (surrogate pairs above the BMP), so the output bytes are all below 128.
// Reading: over simdjson; members keep document order; a value can be read as text.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <string_view>

// Appends the JSON string literal of text (with its quotes) to out.
void appendJsonString(QByteArray &out, QStringView text);

class JsonArray;

// An object under construction; each value is serialised when it is added.
class JsonObject {
public:
    JsonObject &addText(QStringView key, QStringView value);
    JsonObject &addNumber(QStringView key, qint64 value);
    JsonObject &addDouble(QStringView key, double value);
    JsonObject &addBool(QStringView key, bool value);
    JsonObject &addNull(QStringView key);
    JsonObject &addTextArray(QStringView key, const QStringList &texts);
    JsonObject &addObject(QStringView key, const JsonObject &value);
    JsonObject &addArray(QStringView key, const JsonArray &value);
    JsonObject &addRaw(QStringView key, QByteArrayView json);  // value already serialised
    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    void clear();
    QByteArray toJson() const;  // {"k":v,...}
    void wipe();                // overwrites the serialised bytes with zeros, then clears

private:
    void addKey(QStringView key);
    QByteArray m_body;
    int m_count = 0;
};

class JsonArray {
public:
    JsonArray &addText(QStringView value);
    JsonArray &addNumber(qint64 value);
    JsonArray &addObject(const JsonObject &value);
    JsonArray &addRaw(QByteArrayView json);
    int size() const { return m_count; }
    QByteArray toJson() const;  // [v,...]

private:
    void sep();
    QByteArray m_body;
    int m_count = 0;
};

class JsonDocument;

// A read-only handle to a value of a parsed document; valid while the document lives.
// Every accessor is safe on an invalid node and gives an empty or invalid result.
class JsonNode {
public:
    enum class Type { Invalid, Null, Bool, Number, String, Array, Object };

    JsonNode() = default;
    Type type() const;
    bool isValid() const { return m_doc != nullptr; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    int size() const;                          // members of an object, elements of an array
    JsonNode at(int index) const;              // array element, or value of the index-th member
    QString memberName(int index) const;       // objects only
    std::string_view memberNameUtf8(int index) const;
    JsonNode member(std::string_view key) const;  // first member of that exact name
    bool hasMember(std::string_view key) const { return member(key).isValid(); }

    // The text of the value: a string's content, a number's decimal text, "true"/"false";
    // "" for null, arrays, objects and invalid nodes.
    QString text() const;
    std::string_view utf8() const;  // strings only
    // Strict integer: a JSON integer, or a string that is exactly an optional sign and digits.
    bool toInt(qint64 &out) const;
    bool toDouble(double &out) const;
    bool toBool() const;

private:
    friend class JsonDocument;
    JsonNode(const JsonDocument *doc, quint32 index) : m_doc(doc), m_index(index) {}
    const JsonDocument *m_doc = nullptr;
    quint32 m_index = 0;
};

class JsonDocument {
public:
    JsonDocument();
    ~JsonDocument();
    JsonDocument(JsonDocument &&) noexcept;
    JsonDocument &operator=(JsonDocument &&) noexcept;

    bool parse(QByteArrayView utf8, QString *error = nullptr);  // false on any malformed input
    // The same without a copy: the document keeps a reference to utf8 (which needs spare
    // capacity for the parser's padding, else it is copied once).
    bool parseShared(QByteArray utf8, QString *error = nullptr);
    JsonNode root() const;  // invalid until a successful parse
    void clear();
    void wipe();  // overwrites the parsed bytes and the string contents with zeros, then clears

    struct Impl;
    const Impl *impl() const { return d.get(); }

private:
    std::unique_ptr<Impl> d;
};
