#pragma once
// The lists of the system dictionary and the requests of its entries.
#include <QList>
#include <QString>
#include <optional>

// What selects one list of the dictionary.
struct DictionarySpec {
    QString Caption;
    QString TableName;
    QString KeyField;
    QString NameField = QStringLiteral("name");
    QString Label;
    QString Condition;
};

// The 19 lists in the order of the dictionary window's tree.
const QList<DictionarySpec> &DictionaryLists();
// The first list whose caption equals caption.
std::optional<DictionarySpec> DictionaryListByCaption(const QString &caption);
// The one-column lookup frame's own list of a table (and, for document types, its host condition).
std::optional<DictionarySpec> LookupDictionarySpec(const QString &table, const QString &hostCondition);

// The typeflag an entry of the list of that caption carries, -1 for an untyped list.
int DictionaryTypeFlag(const QString &caption);
// Longest name or code the entry dialog takes.
int DictionaryTextMaxLength(const QString &caption);

// An entry as typed in the entry dialog or as stored on the server.
struct DictionaryEntry {
    QString name;
    QString code;
    bool defaultFlag = false;
    bool useFlag = false;
};

struct DictionaryInsert {
    QString fldname;
    QString fldcontent;
    QString condition;  // what a duplicate would meet
};
DictionaryInsert BuildDictionaryInsert(const DictionarySpec &list, const DictionaryEntry &typed);

struct DictionaryUpdate {
    bool unchanged = true;  // nothing to send
    QString fldcontent;
    QString checkid;
    QString checkfld;
    QString condition;
};
DictionaryUpdate BuildDictionaryUpdate(const DictionarySpec &list, qint64 recordId, const DictionaryEntry &stored,
                                       const DictionaryEntry &typed);

// Condition that selects the entry of key.
QString DictionaryKeyCondition(const DictionarySpec &list, qint64 key);

// The list loads of the dictionary window.
inline constexpr char kDictionaryListSort[] = "defaultflag desc,name asc";
