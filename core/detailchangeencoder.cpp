/*
 * Turns a table's pending row changes into text pieces (column lists, values, assignments, key
 * conditions) and adds them to a JSON request. EncodeDetailChanges fills flat lists with 5, 4 or 1
 * strings per inserted, edited or deleted row; AddDetailChangesToJson calls it and cuts the lists
 * back into numbered arrays. A null QString from valueText leaves the field out, while the text
 * null is sent as a value. The key numbers run on from table to table until ResetDetailChanges
 * sets them back to 0 for a new request.
 */
#include "detailchangeencoder.h"

#include "platform/json.h"
#include "platform/memtable.h"

#include <cmath>
#include <stdexcept>

namespace {

const QString kNull = QStringLiteral("null");

// Numeric fields whose 0 means "none" and is sent as null; only for the stock document lines.
bool isIdField(const QString &keyField, const QString &name)
{
    if (keyField != u"saledetailid")
        return false;
    static const char16_t *const ids[] = {u"goodsmodalid", u"pareaid",         u"unitid", u"storeid",
                                          u"packingtypeid", u"deliverytypeid", u"c_opid", u"goodsid"};
    for (const char16_t *id : ids)
        if (name == QStringView(id))
            return true;
    return false;
}

// Doubles each inner quote: O'Neil becomes 'O''Neil'. Empty text gives two quotes, not a null
// QString, so a field emptied to "" is still written.
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : text) {
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QDateTime asDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

QString numberText(FieldKind kind, const QVariant &v, bool idField)
{
    if (isIntegerKind(kind)) {
        const qint64 n = v.toLongLong();
        if (idField && n == 0)
            return kNull;
        return QString::number(n);
    }
    // Float and exact decimals: the stored text when the table keeps one, else the double with
    // up to 15 significant digits; "." as the separator, no grouping.
    const int type = v.typeId();
    QString text;
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        text = v.toString().trimmed();
        // Zeros are cut only after a decimal point: "12.500" becomes "12.5" and "3.00" becomes
        // "3", but "100" stays. In text with an exponent, such as "1.5e10", the last zeros belong
        // to the exponent, so it is left alone.
        if (text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
    } else {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return QString();  // a stored value that cannot be read is never written back
        text = QString::number(d, 'g', 15);
    }
    if (idField) {
        bool ok = false;
        if (text.toDouble(&ok) == 0 && ok)
            return kNull;
    }
    return text;
}

enum class RowForm { Insert, Edit };

// The value text of one field, or a null QString when the field is not written.
QString valueText(const MemTable &table, MemTable::RowId id, int field, const QString &keyField, RowForm form)
{
    const FieldDef &def = table.field(field);
    if (def.name.contains(u"by_") || def.name == u"picfile")
        return QString();
    const bool isNull = table.isNullById(id, field);
    // Comes before the general null check so that an insert also names an empty time stamp, as
    // null; a filled one is sent as its date alone.
    if (def.kind == FieldKind::TimeStamp)
        return isNull ? kNull : quoted(asDateTime(table.valueById(id, field)).date().toString(u"yyyy-MM-dd"));
    if (isNull) {
        // A value the operator cleared is written as null, so the server clears it too.
        if (form == RowForm::Edit && table.originalValue(id, field).isValid() && def.kind != FieldKind::Blob)
            return kNull;
        return QString();
    }
    const QVariant v = table.valueById(id, field);
    switch (def.kind) {
    case FieldKind::Text:
    case FieldKind::FixedText:
    case FieldKind::WideText:
    case FieldKind::Memo:
        return quoted(v.toString());
    case FieldKind::Date:
        return quoted(asDateTime(v).date().toString(u"yyyy-MM-dd"));
    case FieldKind::DateTime:
        return quoted(asDateTime(v).toString(u"yyyy-MM-dd HH:mm:ss"));
    case FieldKind::Time:
        return quoted(v.toTime().toString(u"HH:mm:ss"));
    case FieldKind::Boolean:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldKind::Blob:
        // The bytes of a blob are not sent: an insert names the column with null, an edit makes no
        // assignment to it.
        return form == RowForm::Insert ? kNull : QString();
    default:
        return numberText(def.kind, v, isIdField(keyField, def.name));
    }
}

QString keyText(const MemTable &table, MemTable::RowId id, int keyIndex, const QString &keyField)
{
    // Edits and deletes are addressed by their key, so a missing key column stops the encoding.
    // Inserts do not come through here and work without one.
    if (keyIndex < 0)
        throw std::runtime_error(("detail table has no key field " + keyField).toStdString());
    return keyField + QLatin1Char('=') + QString::number(table.valueById(id, keyIndex).toLongLong());
}

void addEntries(JsonObject &request, const char *prefix, const QStringList &rows, int perEntry, int &keyNo)
{
    // Only complete groups are sent. keyNo is the caller's counter, so the next call goes on with
    // the following number.
    for (int i = 0; i + perEntry <= rows.size(); i += perEntry) {
        request.addTextArray(QString::fromLatin1(prefix) + QString::number(keyNo), rows.mid(i, perEntry));
        ++keyNo;
    }
}

}  // namespace

void DetailChangeEncoder::EncodeDetailChanges(const MemTable &table, const QString &keyField)
{
    // Cleared before the early return, so a table without changes reports counts of 0 rather than
    // those of the table before it.
    InsertRows.clear();
    EditRows.clear();
    DeleteRows.clear();
    InsertCount = 0;
    EditCount = 0;
    DeleteCount = 0;
    if (!table.hasPendingChanges())
        return;

    const int keyIndex = table.fieldIndex(keyField);
    const int fieldCount = table.fieldCount();
    const QVector<MemTable::Change> changes = table.pendingChanges();
    for (const MemTable::Change &change : changes) {
        switch (change.status) {
        case MemTable::RowStatus::Inserted: {
            QStringList names;
            QStringList values;
            // Field 0 is not written. Names and values grow together, which keeps the two lists in
            // step when a field is left out.
            for (int f = 1; f < fieldCount; ++f) {
                const QString v = valueText(table, change.id, f, keyField, RowForm::Insert);
                if (v.isNull())
                    continue;
                names << table.field(f).name;
                values << v;
            }
            InsertRows << names.join(QLatin1Char(',')) << values.join(QLatin1Char(','))
                       << keyField + QStringLiteral("=0") << QString() << keyField;
            ++InsertCount;
            break;
        }
        case MemTable::RowStatus::Modified: {
            QStringList assignments;
            for (int f = 1; f < fieldCount; ++f) {
                const QString v = valueText(table, change.id, f, keyField, RowForm::Edit);
                if (!v.isNull())
                    assignments << table.field(f).name + QLatin1Char('=') + v;
            }
            const QString key = keyText(table, change.id, keyIndex, keyField);
            // The group is added even when no field is writable, with empty assignments, so
            // EditCount still matches the number of groups.
            EditRows << assignments.join(QLatin1Char(',')) << key << keyField + QStringLiteral("=0") << key;
            ++EditCount;
            break;
        }
        case MemTable::RowStatus::Deleted:
            DeleteRows << keyText(table, change.id, keyIndex, keyField);
            ++DeleteCount;
            break;
        case MemTable::RowStatus::Unchanged:
            break;
        }
    }
}

// n ends the keys of the table name and the counts; the data keys use the running counters
// instead. After a reset, two inserts in the first table take insertdata0 and insertdata1, and the
// first insert of the next table takes insertdata2.
void DetailChangeEncoder::AddDetailChangesToJson(const MemTable &table, JsonObject &request, int n,
                                                 const QString &tableName, const QString &keyField)
{
    EncodeDetailChanges(table, keyField);
    const QString no = QString::number(n);
    request.addText(QStringLiteral("detailtbname") + no, tableName);
    request.addNumber(QStringLiteral("insertcnt") + no, InsertCount);
    addEntries(request, "insertdata", InsertRows, 5, InsertKeyNo);
    request.addNumber(QStringLiteral("editcnt") + no, EditCount);
    addEntries(request, "editdata", EditRows, 4, EditKeyNo);
    request.addNumber(QStringLiteral("delcnt") + no, DeleteCount);
    addEntries(request, "deldata", DeleteRows, 1, DeleteKeyNo);
}

void DetailChangeEncoder::ResetDetailChanges()
{
    InsertKeyNo = 0;
    EditKeyNo = 0;
    DeleteKeyNo = 0;
    InsertRows.clear();
    EditRows.clear();
    DeleteRows.clear();
}

// Reports only the first empty row, counted from 1. A missing column gives the same null QString
// as a table without empty rows, so the caller cannot tell the two apart.
QString FindEmptyDetailRow(const QString &title, const MemTable &table, const QString &fieldName)
{
    const int field = table.fieldIndex(fieldName);
    if (field < 0)
        return QString();
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.text(row, field).isEmpty())
            return title + QStringLiteral("：第(") + QString::number(row + 1) + QStringLiteral(")行为空，请删除！");
    }
    return QString();
}
