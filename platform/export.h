#pragma once
// Writers of a grid's data: Excel 2007 (xlsx), Excel 97-2003 (xls), text, HTML and XML.

#include "exportsheet.h"

#include <QByteArray>
#include <QString>

enum class ExportFormat { Xlsx, Xls, Text, Html, Xml };

// Writes the sheet to path (replacing a file of that name). False with a reason in error on failure;
// a failed write leaves no partial file behind.
bool writeExport(ExportFormat format, const ExportSheet &sheet, const QString &path, QString *error = nullptr);

bool writeXlsx(const ExportSheet &sheet, const QString &path, QString *error = nullptr);
bool writeXls(const ExportSheet &sheet, const QString &path, QString *error = nullptr);

// Text formats as bytes (UTF-8).
QByteArray exportText(const ExportSheet &sheet, QChar separator = QLatin1Char(','));
QByteArray exportHtml(const ExportSheet &sheet);
QByteArray exportXml(const ExportSheet &sheet);

// Workbook stream (BIFF8) and its compound-document container.
QByteArray biff8Workbook(const ExportSheet &sheet, QString *error = nullptr);
QByteArray compoundDocument(const QByteArray &workbookStream);

// Excel number format for one of the grid's number masks ("" = General).
QString excelNumberFormat(const QString &mask);
// Days since 1899-12-30 (Excel's serial date), with the time as a fraction.
double excelSerial(const QDateTime &dt);
