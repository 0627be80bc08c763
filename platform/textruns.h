#pragma once
// One-line texts shaped once and drawn again from their glyphs: a text painted again (the
// cursor's row, a page scrolled back to, a window opened again) is not shaped again. A text is
// drawn as it is at its first paint and kept from its second on, so texts seen once cost no more
// than before. Pixels only (a PDF or a printer is given the text); other threads draw plainly.

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;
class QPointF;
class QRectF;

class TextRuns {
public:
    static TextRuns &instance();

    // As painter->drawText(baseline, text), the painter's font set to font.
    void draw(QPainter *painter, const QPointF &baseline, const QString &text, const QFont &font);
    // As painter->drawText(rect, flags, text), the painter's font set to font; flags of one line
    // (an alignment but justified, Qt::TextSingleLine, Qt::TextDontClip) are drawn from kept glyphs.
    void drawLine(QPainter *painter, const QRectF &rect, int flags, const QString &text, const QFont &font);

    int keptCount() const;  // texts kept as glyphs, over all fonts
    void clear();

private:
    struct Shaped {
        QList<QGlyphRun> runs;
        // of the shaped line: its glyphs are placed from the line's top
        qreal ascent = 0;
        qreal descent = 0;
        qreal advance = 0;
        qreal leading = 0;  // its slot's
    };
    struct Slot {
        QFont font;
        int dpi = 0;
        qreal leading = 0;  // of the font: drawText places a line below it
        QCache<QString, Shaped> kept;
        QSet<size_t> seen;  // hashes of texts painted once
    };
    Slot &slotOf(const QFont &font, QPaintDevice *device);
    // The text's glyphs, or null when it is to be drawn plainly (its first paint, a font or
    // painter the glyphs cannot stand for).
    const Shaped *shapedOf(QPainter *painter, const QString &text, const QFont &font);

    std::vector<std::unique_ptr<Slot>> m_slots;  // newest last
};
