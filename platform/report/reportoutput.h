#pragma once
// Painting prepared pages: onto any QPainter, into a PDF file and onto a printer.

#include "reportengine.h"

#include <QString>

class QIODevice;
class QPainter;
class QPrinter;

struct ReportPdfInfo {
    QString title;
    QString creator = QStringLiteral("Orvel");
    int resolution = 600;
};

// Paints one page with the painter's transform mapping 96-dpi pixels to the device.
void PaintReportPage(QPainter &painter, const PreparedReport &report, int page);

// Every page into a PDF; false with *error when the file cannot be written or there is no page.
bool WriteReportPdf(const PreparedReport &report, const QString &path, const ReportPdfInfo &info = {},
                    QString *error = nullptr);
bool WriteReportPdf(const PreparedReport &report, QIODevice *device, const ReportPdfInfo &info = {},
                    QString *error = nullptr);

// Every page (or fromPage .. toPage, 1-based, when given) onto the printer as it is set up.
bool PrintReport(const PreparedReport &report, QPrinter &printer, QString *error = nullptr, int fromPage = 0,
                 int toPage = 0);
