/*
 * Draws single-line texts from kept glyph runs. Both draw methods ask shapedOf, which picks the
 * slot for the font and dpi and there returns a kept entry, notes the hash of a text at its first
 * paint, or shapes it at the second. A null answer sends the caller to QPainter::drawText. The
 * slots have no lock, so shapedOf tests for the GUI thread before it touches them.
 */
#include "textruns.h"

#include "worker.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr int kFonts = 8;
constexpr int kKeptChars = 256 * 1024;  // per font, about 40 bytes a glyph
constexpr int kSeen = 64 * 1024;

} // namespace

TextRuns &TextRuns::instance()
{
    static TextRuns runs;
    return runs;
}

TextRuns::Slot &TextRuns::slotOf(const QFont &font, QPaintDevice *device)
{
    const int dpi = device->logicalDpiY();
    // The newest slot is tried first. A hit does not move a slot, so the one dropped below is the
    // oldest made, not the least used.
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
        if ((*it)->dpi == dpi && (*it)->font == font)
            return **it;
    if (int(m_slots.size()) >= kFonts)
        m_slots.erase(m_slots.begin());
    auto slot = std::make_unique<Slot>();
    slot->font = font;
    slot->dpi = dpi;
    slot->leading = QFontMetricsF(font, device).leading();
    slot->kept.setMaxCost(kKeptChars);
    m_slots.push_back(std::move(slot));
    return *m_slots.back();
}

const TextRuns::Shaped *TextRuns::shapedOf(QPainter *painter, const QString &text, const QFont &font)
{
    QPaintDevice *device = painter->device();
    // glyphs without their text only for pixels: a PDF or a printer is given the text
    const QPaintEngine *engine = painter->paintEngine();
    if (text.isEmpty() || !device || !engine || engine->type() != QPaintEngine::Raster || !isGuiThread()
        || font.underline() || font.overline() || font.strikeOut() || painter->layoutDirection() == Qt::RightToLeft
        || std::any_of(text.begin(), text.end(), [](QChar c) {  // tabs, breaks
               return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
           }))
        return nullptr;
    Slot &slot = slotOf(font, device);
    // The cache owns the entry: the pointer holds until the next insert or clear, so callers draw
    // with it at once and do not store it.
    if (const Shaped *shaped = slot.kept.object(text))
        return shaped;
    const size_t hash = qHash(text);
    // Two texts of equal hash only make the second one shaped a paint early; kept is keyed by the
    // text itself, so the wrong glyphs are not drawn.
    if (!slot.seen.contains(hash)) {
        if (slot.seen.size() >= kSeen)
            slot.seen.clear();
        slot.seen.insert(hash);
        return nullptr;
    }
    // Once the cache drops the text, it needs two paints again to be kept.
    slot.seen.remove(hash);
    // laid out for the device the glyphs go to, as drawText lays it out
    QTextLayout layout(text, font, device);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(painter->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    auto *shaped = new Shaped{layout.glyphRuns(), line.ascent(), line.descent(), line.horizontalAdvance(),
                              slot.leading};
    // The cost is the length plus 8, so many tiny texts still fill the cache: a text of 3
    // characters costs 11.
    if (!slot.kept.insert(text, shaped, int(text.size()) + 8))
        return nullptr;  // too long to keep; the cache has deleted it
    return shaped;
}

void TextRuns::draw(QPainter *painter, const QPointF &baseline, const QString &text, const QFont &font)
{
    const Shaped *shaped = shapedOf(painter, text, font);
    if (!shaped) {
        painter->drawText(baseline, text);
        return;
    }
    // The runs are placed from the line's top while the caller gives the baseline: baseline 20
    // with ascent 12 draws at 8.
    const QPointF top(baseline.x(), baseline.y() - shaped->ascent);
    for (const QGlyphRun &run : shaped->runs)
        painter->drawGlyphRun(top, run);
}

void TextRuns::drawLine(QPainter *painter, const QRectF &rect, int flags, const QString &text, const QFont &font)
{
    // Qt::AlignAbsolute: no painter drawn to from kept glyphs is right to left
    constexpr int lineFlags = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignAbsolute | Qt::AlignTop
                              | Qt::AlignBottom | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    // spaces at an end move a right-aligned line
    const bool spaced = text.isEmpty() || text.front().isSpace() || text.back().isSpace();
    const Shaped *shaped = spaced || (flags & ~lineFlags) ? nullptr : shapedOf(painter, text, font);
    const qreal height = shaped ? shaped->ascent + shaped->descent : 0;
    // drawText clips a line wider or higher than its rect
    if (!shaped || shaped->advance > rect.width() || height > rect.height() || shaped->leading != 0) {
        painter->drawText(rect, flags, text);
        return;
    }
    QPointF top = rect.topLeft();
    // With a rect 100 wide and an advance of 40, right alignment shifts the line by 60 and
    // centring by 30; with neither flag it stays at the left.
    if (flags & Qt::AlignRight)
        top.rx() += rect.width() - shaped->advance;
    else if (flags & Qt::AlignHCenter)
        top.rx() += (rect.width() - shaped->advance) / 2;
    if (flags & Qt::AlignBottom)
        top.ry() += rect.height() - height;
    else if (flags & Qt::AlignVCenter)
        top.ry() += (rect.height() - height) / 2;
    for (const QGlyphRun &run : shaped->runs)
        painter->drawGlyphRun(top, run);
}

int TextRuns::keptCount() const
{
    int n = 0;
    for (const auto &slot : m_slots)
        n += int(slot->kept.size());
    return n;
}

void TextRuns::clear()
{
    m_slots.clear();
}
