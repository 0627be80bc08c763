#pragma once
// The text of a PDF as pdftotext (poppler-utils) gives it back, unchanged. Test tooling only.

#include <QProcess>
#include <QString>
#include <QStringList>

inline QString PdfToText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return QStringLiteral("pdftotext did not finish");
    return QString::fromUtf8(p.readAllStandardOutput());
}
