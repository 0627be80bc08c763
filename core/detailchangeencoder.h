#pragma once
// Turns the pending inserts, edits and deletes of detail tables into the numbered keys of a
// save request (detailtbname<n>, insertcnt<n>, insertdata<k>, editcnt<n>, editdata<k>,
// delcnt<n>, deldata<k>). One encoder per save request: the running entry numbers run on
// across the tables of that request and start again after ResetDetailChanges.

#include <QString>
#include <QStringList>

class JsonObject;
class MemTable;

class DetailChangeEncoder {
public:
    // Encodes the change log of table (a field that an edit set to NULL is written as null) into the three lists and counts (the lists are cleared
    // first; the running numbers are kept). The table is not changed: its changes stay pending.
    // Throws std::runtime_error when a modified or deleted row must be encoded and the table has
    // no field keyField.
    void EncodeDetailChanges(const MemTable &table, const QString &keyField);

    // Encodes table and adds the keys of detail table n to request.
    void AddDetailChangesToJson(const MemTable &table, JsonObject &request, int n, const QString &tableName,
                                const QString &keyField);

    // Back to the empty state: running numbers 0, lists cleared.
    void ResetDetailChanges();

    // Encoded rows of the table encoded last: 5 strings per insert, 4 per edit, 1 per delete.
    QStringList InsertRows;
    QStringList EditRows;
    QStringList DeleteRows;
    int InsertCount = 0;
    int EditCount = 0;
    int DeleteCount = 0;
    // Next entry number of insertdata, editdata and deldata within the request.
    int InsertKeyNo = 0;
    int EditKeyNo = 0;
    int DeleteKeyNo = 0;
};

// Empty text when every shown row of table has a value in fieldName (or the table has no such
// field); else title + "：第(" + row + ")行为空，请删除！" for the first empty row (1-based).
QString FindEmptyDetailRow(const QString &title, const MemTable &table, const QString &fieldName);
