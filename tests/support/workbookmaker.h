#pragma once
// Small workbooks made inside a test: .xlsx through libxlsxwriter (with a part of the package
// rewritten where the writer cannot say it), .xls through the client's own BIFF8 export writer.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

struct lxw_workbook;
struct lxw_worksheet;

namespace workbookmaker {

// Writes an .xlsx: build gets the workbook and adds its sheets.
bool writeXlsx(const QString &path, const std::function<void(lxw_workbook *)> &build);
// A plain .xlsx of one sheet per entry: texts and numbers (a QVariant of type double or int is a
// number, an invalid one a blank cell).
bool writeXlsxSheets(const QString &path, const QStringList &names,
                     const QVector<QVector<QVector<QVariant>>> &sheets);

// The text of one part of a ZIP file; empty when it has none.
QByteArray zipPart(const QString &path, const QString &name);
// Replaces (or adds) one part of a ZIP file.
bool setZipPart(const QString &path, const QString &name, const QByteArray &content);

// The BIFF8 .xls of one sheet written by the export writer: the header row, then the rows
// (a QVariant of type double/int is a number, bool a boolean, QDate a date, QDateTime a date and
// time, a QString text; invalid blank). A column's type follows its first valid value.
QByteArray xlsBytes(const QStringList &header, const QVector<QVector<QVariant>> &rows);
// The BIFF8 workbook stream alone (before it goes into the compound file).
QByteArray xlsStream(const QStringList &header, const QVector<QVector<QVariant>> &rows);
QByteArray compound(const QByteArray &stream);

bool writeFile(const QString &path, const QByteArray &bytes);

}  // namespace workbookmaker
