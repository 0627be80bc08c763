#pragma once
// The text layer of the PDFs Qt's writer makes. The writer names each embedded glyph by the lowest
// code point the font maps to it, so a glyph that a CJK font shares between an ideograph and its
// radical (日 and U+2F47, 金 and U+2FA6) comes back as the radical. What was drawn is known: the
// glyph names of each font are set back to the characters drawn with them.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QFont;
class PreparedReport;

class PdfTextCorrections {
public:
    // Records the characters of text as drawn with font (its fallback fonts included).
    void addDrawn(const QFont &font, const QString &text);
    // Every text of the report's pages.
    void addReport(const PreparedReport &report);

    // For the embedded font of this PostScript name: every code point the writer may have put for a
    // drawn glyph -> the character drawn with it. Empty for a font nothing was drawn with.
    QHash<char32_t, char32_t> forFont(const QByteArray &postscriptName) const;
    QList<QByteArray> fontNames() const { return m_faces.keys(); }

private:
    struct Face {
        std::vector<quint32> glyphOf;  // BMP code point -> glyph
        QHash<quint32, char32_t> drawnByGlyph;
        QSet<char32_t> drawn;
    };
    Face *faceFor(const class QRawFont &raw);
    QHash<QByteArray, std::shared_ptr<Face>> m_faces;
    QHash<QString, QSet<char32_t>> m_laidOut;  // QFont::key() -> code points already looked at
};

// The PDF with the ToUnicode maps of its fonts set to the drawn characters and its cross-reference
// table moved to match. A file this does not understand comes back unchanged.
QByteArray MendPdfTextLayer(const QByteArray &pdf, const PdfTextCorrections &corrections);
