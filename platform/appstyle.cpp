/*
 * A Fusion style that avoids repeating costly drawing. Check boxes, line edit panels, header
 * sections and larger scroll bars are painted once into a pixmap, stored in QPixmapCache under a
 * key built from their option, and copied from there afterwards. Tab frames are first tried as a
 * small sample stretched with plain fills, then as a whole picture. What does not qualify goes to
 * Fusion unchanged. Whatever changes an element's look must be part of its key, or a stale picture
 * is shown. An application-wide event filter also holds back needless repaints of item views.
 */
#include "appstyle.h"

#include "textruns.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>

#include <functional>

namespace {

// Pictures and samples made, and those found again. Elements passed straight to Fusion count in
// neither; a tab frame whose sample is unusable counts once for the sample and once for its
// picture.
int g_drawn = 0;
int g_reused = 0;

// Below this height or width a frame is drawn as usual: the raster engine keeps it on one thread.
constexpr int kMinCachedExtent = 64;

// The palette by its colours: each widget resolves a palette of its own, equal ones alike.
quint64 paletteKey(const QPalette &palette)
{
    quint64 h = 1469598103934665603ull;
    for (int g = 0; g < int(QPalette::NColorGroups); ++g)
        for (int r = 0; r < int(QPalette::NColorRoles); ++r) {
            const QBrush &b = palette.brush(QPalette::ColorGroup(g), QPalette::ColorRole(r));
            // Colour and style describe a plain brush completely, but not a texture or gradient,
            // so such a palette is keyed by its own identity and shares pictures just with its
            // copies.
            if (b.style() != Qt::SolidPattern && b.style() != Qt::NoBrush)
                return palette.cacheKey();  // a pattern or a picture: this palette only
            // The multiplication after each step makes the order count: two roles with their
            // colours swapped give a different key.
            h = (h ^ b.color().rgba()) * 1099511628211ull;
            h = (h ^ quint64(b.style())) * 1099511628211ull;
        }
    return h;
}

QString commonKey(const char *element, const QStyleOption &o, qreal dpr)
{
    // The position is left out, so equal elements at different places share a picture. The size
    // must stay the third field, between colons, because drawSliced cuts it out by its place.
    return QStringLiteral("wh-style:%1:%2x%3:%4:%5:%6:%7")
        .arg(QLatin1String(element))
        .arg(o.rect.width())
        .arg(o.rect.height())
        .arg(uint(o.state))
        .arg(paletteKey(o.palette))
        .arg(int(o.direction))
        .arg(dpr);
}

// Draws through the picture of key, making it with paint (which draws the element at 0,0 with the
// option moved there) when there is none.
void drawCached(QPainter *painter, const QRect &target, const QString &key, qreal dpr,
                const std::function<void(QPainter *)> &paint)
{
    QPixmap pixmap;
    // The cache may drop pictures when it is full; the element is then painted again at its next
    // use.
    if (QPixmapCache::find(key, &pixmap)) {
        ++g_reused;
    } else {
        // The pixmap is sized in device pixels while painting stays in logical units: a 20x20 box
        // at ratio 1.5 gets 30x30 pixels and is still painted as 20x20.
        pixmap = QPixmap(target.size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        // A new pixmap has undefined content, which would show wherever the element leaves pixels
        // untouched, as around rounded corners.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(&p);
        // Painting has to end before the pixmap is shared with the cache.
        p.end();
        QPixmapCache::insert(key, pixmap);
        ++g_drawn;
    }
    painter->drawPixmap(target.topLeft(), pixmap);
}

// A frame whose edges are the same all along: drawn from a small sample of it, its corners as
// pictures, its long edges and inside as plain fills (no translucent tall area: see the header).
struct Slices {
    QImage sample;
    // Samples that fail the test are kept too, so that a frame unfit for slicing is not sampled
    // again at each repaint.
    bool usable = false;
};
constexpr int kSample = 40;
// The corners are 6x6 pixels, which leaves 28 pixels of a 40-pixel sample side to stand for the
// edge between them.
constexpr int kMargin = 6;

Slices makeSlices(const std::function<void(QPainter *, const QRect &)> &paint)
{
    Slices s;
    s.sample = QImage(kSample, kSample, QImage::Format_ARGB32_Premultiplied);
    s.sample.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&s.sample);
        paint(&p, QRect(0, 0, kSample, kSample));
    }
    const QImage &img = s.sample;
    const auto opaque = [](QRgb c) { return qAlpha(c) == 255; };
    // For the edges, a is the distance across (0 to 5 and 34 to 39) and b runs along them from 6
    // to 33. Each edge line is compared with its own first pixel, the inside with the centre
    // pixel. The side edges and the inside must be opaque; the top and bottom lines may be
    // translucent, since they are filled as strips one pixel high.
    for (int a = 0; a < kSample; ++a) {
        const bool edge = a < kMargin || a >= kSample - kMargin;
        for (int b = kMargin; b < kSample - kMargin; ++b) {
            // rows of the top and bottom edges and columns of the side edges are each one colour
            if (edge && (img.pixel(b, a) != img.pixel(kMargin, a) || img.pixel(a, b) != img.pixel(a, kMargin)
                         || !opaque(img.pixel(a, b))))
                return s;
            if (!edge && (img.pixel(b, a) != img.pixel(kSample / 2, kSample / 2) || !opaque(img.pixel(b, a))))
                return s;
        }
    }
    s.usable = true;
    return s;
}

bool drawSliced(QPainter *painter, const QStyleOption &option, const QString &key, qreal dpr,
                const std::function<void(QPainter *, const QRect &)> &paint)
{
    static QHash<QString, Slices> known;
    const QRect r = option.rect;
    // The sample has one pixel per logical unit, so other ratios go to the cached picture. The
    // smallest frame is 13x13: two margins of 6 and one pixel between them.
    if (dpr != 1 || r.width() < 2 * kMargin + 1 || r.height() < 2 * kMargin + 1)
        return false;
    // "wh-style:tabframe:300x200:..." becomes "wh-style:tabframe:...", so one sample serves a
    // frame while its window is resized.
    const QString sampleKey = key.section(QLatin1Char(':'), 0, 1) + QLatin1Char(':')
                              + key.section(QLatin1Char(':'), 3);  // the size aside
    auto it = known.find(sampleKey);
    if (it == known.end()) {
        // The table is emptied before the insertion, so the iterator obtained from it stays valid.
        // It holds 65 samples at most.
        if (known.size() > 64)
            known.clear();
        it = known.insert(sampleKey, makeSlices(paint));
        ++g_drawn;
    } else {
        ++g_reused;
    }
    const Slices &s = *it;
    // The caller then draws the frame through drawCached.
    if (!s.usable)
        return false;
    const QImage &img = s.sample;
    const int m = kMargin, S = kSample, w = r.width(), h = r.height();
    painter->drawImage(QRect(r.left(), r.top(), m, m), img, QRect(0, 0, m, m));
    // QRect::right() is left + width - 1, hence the + 1: a frame at 10 with width 100 ends at 109,
    // and its right corner covers 104 to 109.
    painter->drawImage(QRect(r.right() - m + 1, r.top(), m, m), img, QRect(S - m, 0, m, m));
    painter->drawImage(QRect(r.left(), r.bottom() - m + 1, m, m), img, QRect(0, S - m, m, m));
    painter->drawImage(QRect(r.right() - m + 1, r.bottom() - m + 1, m, m), img, QRect(S - m, S - m, m, m));
    for (int i = 0; i < m; ++i) {
        // Column m stands for the whole row, because makeSlices found the row to be one colour
        // between the corners.
        const QRgb top = img.pixel(m, i), bottom = img.pixel(m, S - m + i);
        // Rows the frame leaves fully transparent are skipped.
        if (qAlpha(top))
            painter->fillRect(QRect(r.left() + m, r.top() + i, w - 2 * m, 1), QColor::fromRgba(top));
        if (qAlpha(bottom))
            painter->fillRect(QRect(r.left() + m, r.bottom() - m + 1 + i, w - 2 * m, 1), QColor::fromRgba(bottom));
        painter->fillRect(QRect(r.left() + i, r.top() + m, 1, h - 2 * m), QColor::fromRgba(img.pixel(i, m)));
        painter->fillRect(QRect(r.right() - m + 1 + i, r.top() + m, 1, h - 2 * m),
                          QColor::fromRgba(img.pixel(S - m + i, m)));
    }
    painter->fillRect(r.adjusted(m, m, -m, -m), QColor::fromRgba(img.pixel(S / 2, S / 2)));
    return true;
}

// Draws with a copy of option (of its own type: the options' destructors are not virtual) moved
// to the picture's origin.
template <class Option>
void drawAtOrigin(const Option &option, const std::function<void(const QStyleOption *)> &draw)
{
    Option moved = option;
    // Just rect is moved. An option with further rectangles, like the tab frame's, has to shift
    // those as well and therefore does not come through here.
    moved.rect.moveTopLeft(QPoint(0, 0));
    draw(&moved);
}

bool worthCaching(const QStyleOption *option, const QPainter *painter)
{
    // One long side is enough: a 12x300 scroll bar qualifies, a 40x40 one does not. Under scaling
    // or rotation a stored picture would be resampled, so nothing beyond a translation is
    // accepted.
    return option && painter && painter->device()
           && !option->rect.isEmpty()
           && (option->rect.width() >= kMinCachedExtent || option->rect.height() >= kMinCachedExtent)
           && painter->transform().type() <= QTransform::TxTranslate;
}

// Item views repaint their viewport whenever their window is activated or deactivated, for the
// inactive colours. Where the view's palette has the same colours in both, nothing changes: the
// event is not passed on (dialogs opening and closing over a window of grids, the wait window).
class ActivationRepaints : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees the events of all its objects, so the
        // cheap test of the type comes first. The widget test makes the cast below valid.
        if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
            && watched->isWidgetType()) {
            auto *viewport = static_cast<QWidget *>(watched);
            const auto *view = qobject_cast<const QAbstractItemView *>(viewport->parentWidget());
            // The view must own this very widget as its viewport; other children of a view get
            // their events as usual. If the active and inactive colours differ, the repaint is
            // needed and the event passes.
            if (view && view->viewport() == viewport && view->palette().isEqual(QPalette::Active, QPalette::Inactive)) {
                // what the viewport would have passed on: its editors and index widgets
                for (QObject *child : viewport->children())
                    if (auto *w = qobject_cast<QWidget *>(child); w && w->isVisible() && !w->isWindow())
                        QCoreApplication::sendEvent(w, event);
                // Stops the delivery to the viewport, which would otherwise repaint itself.
                return true;
            }
        }
        return false;
    }
};

}  // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int AppStyle::drawnCount() { return g_drawn; }
int AppStyle::reusedCount() { return g_reused; }

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    // The size limits keep unusually large boxes from filling the shared cache. The checked, hover
    // and enabled states are part of option->state and so of the key.
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) && option && painter
        && painter->device() && !option->rect.isEmpty() && option->rect.width() <= 64 && option->rect.height() <= 64
        && painter->transform().type() <= QTransform::TxTranslate) {
        // Check boxes: a grid draws the same few on every row.
        const qreal dpr = painter->device()->devicePixelRatio();
        const QString key = commonKey(element == PE_IndicatorCheckBox ? "check" : "itemcheck", *option, dpr);
        drawCached(painter, option->rect, key, dpr, [&](QPainter *p) {
            const auto draw = [&](const QStyleOption *moved) { QProxyStyle::drawPrimitive(element, moved, p, widget); };
            // The cast gives null for another option type. The copy must have the type Fusion
            // expects, or the extra fields would be lost in it.
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
                drawAtOrigin(*button, draw);
            else if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option))
                drawAtOrigin(*item, draw);
            else
                drawAtOrigin(*option, draw);
        });
        return;
    }
    if (element == PE_PanelLineEdit && option && painter && painter->device() && !option->rect.isEmpty()
        && option->rect.height() <= 64 && option->rect.width() <= 1024
        && painter->transform().type() <= QTransform::TxTranslate) {
        // Boxes: their rounded frames are drawn with antialiasing, the same few sizes everywhere.
        const auto *box = qstyleoption_cast<const QStyleOptionFrame *>(option);
        const qreal dpr = painter->device()->devicePixelRatio();
        QString key = commonKey("lineedit", *option, dpr);
        // These fields exist just in the frame option and alter the panel, so they extend the key.
        // A plain option keeps the short key and cannot meet a picture made with them.
        if (box)
            key += QStringLiteral(":%1:%2:%3:%4")
                       .arg(box->lineWidth)
                       .arg(box->midLineWidth)
                       .arg(uint(box->features))
                       .arg(int(box->frameShape));
        drawCached(painter, option->rect, key, dpr, [&](QPainter *p) {
            const auto draw = [&](const QStyleOption *moved) { QProxyStyle::drawPrimitive(element, moved, p, widget); };
            if (box)
                drawAtOrigin(*box, draw);
            else
                drawAtOrigin(*option, draw);
        });
        return;
    }
    const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option);
    // Everything not handled above ends here, including a null option, for which the cast gives
    // null too.
    if (element != PE_FrameTabWidget || !frame || !worthCaching(option, painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal dpr = painter->device()->devicePixelRatio();
    // The selected tab is taken relative to the frame: a frame at x 10 with its tab at 14 gives 4,
    // the same as after moving both.
    const QString key = commonKey("tabframe", *frame, dpr)
                        + QStringLiteral(":%1:%2,%3:%4,%5:%6,%7,%8,%9:%10")
                              .arg(int(frame->shape))
                              .arg(frame->tabBarSize.width())
                              .arg(frame->tabBarSize.height())
                              .arg(frame->leftCornerWidgetSize.width())
                              .arg(frame->rightCornerWidgetSize.width())
                              .arg(frame->selectedTabRect.x() - frame->rect.x())
                              .arg(frame->selectedTabRect.y() - frame->rect.y())
                              .arg(frame->selectedTabRect.width())
                              .arg(frame->selectedTabRect.height())
                              .arg(frame->lineWidth);
    // The tab rectangles move with the frame but keep their size while the frame shrinks to the
    // sample. Should the tab interrupt the edge inside the sample, the colours there differ, the
    // sample is unusable and the whole picture below is used.
    if (drawSliced(painter, *frame, key, dpr, [&](QPainter *p, const QRect &r) {
            QStyleOptionTabWidgetFrame moved = *frame;
            const QPoint shift = r.topLeft() - frame->rect.topLeft();
            moved.rect = r;
            moved.tabBarRect.translate(shift);
            moved.selectedTabRect.translate(shift);
            QProxyStyle::drawPrimitive(element, &moved, p, widget);
        }))
        return;
    drawCached(painter, frame->rect, key, dpr, [&](QPainter *p) {
        QStyleOptionTabWidgetFrame moved = *frame;
        const QPoint shift = -frame->rect.topLeft();
        moved.rect.translate(shift);
        moved.tabBarRect.translate(shift);
        moved.selectedTabRect.translate(shift);
        QProxyStyle::drawPrimitive(element, &moved, p, widget);
    });
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    // A header section's face (its caption is drawn apart): every column of every grid.
    const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
    if (element != CE_HeaderSection || !header || !painter || !painter->device() || option->rect.isEmpty()
        || option->rect.height() > 64 || option->rect.width() > 2048
        || painter->transform().type() > QTransform::TxTranslate) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto *header2 = qstyleoption_cast<const QStyleOptionHeaderV2 *>(option);
    const qreal dpr = painter->device()->devicePixelRatio();
    // The neighbouring selection and the drag target can change the face without changing the
    // state, so they are listed separately. An option without the V2 part counts as no drag
    // target.
    const QString key = commonKey("header", *header, dpr)
                        + QStringLiteral(":%1:%2:%3:%4")
                              .arg(int(header->position))
                              .arg(int(header->selectedPosition))
                              .arg(int(header->orientation))
                              .arg(header2 && header2->isSectionDragTarget ? 1 : 0);
    drawCached(painter, option->rect, key, dpr, [&](QPainter *p) {
        const auto draw = [&](const QStyleOption *moved) { QProxyStyle::drawControl(element, moved, p, widget); };
        // The V2 option is tried first, since a copy as the base type would lose the drag target
        // flag.
        if (header2)
            drawAtOrigin(*header2, draw);
        else
            drawAtOrigin(*header, draw);
    });
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar || !worthCaching(option, painter)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal dpr = painter->device()->devicePixelRatio();
    // The slider's position and range are in the key, so each new position while scrolling makes a
    // new picture; the gain is in repaints of a bar that has not moved.
    const QString key = commonKey("scrollbar", *bar, dpr)
                        + QStringLiteral(":%1:%2:%3:%4:%5:%6:%7:%8:%9")
                              .arg(int(bar->orientation))
                              .arg(bar->minimum)
                              .arg(bar->maximum)
                              .arg(bar->sliderPosition)
                              .arg(bar->pageStep)
                              .arg(int(bar->upsideDown))
                              .arg(uint(bar->subControls))
                              .arg(uint(bar->activeSubControls))
                              .arg(bar->sliderValue);
    drawCached(painter, bar->rect, key, dpr, [&](QPainter *p) {
        QStyleOptionSlider moved = *bar;
        moved.rect.moveTopLeft(QPoint(0, 0));
        QProxyStyle::drawComplexControl(control, &moved, p, widget);
    });
}

void AppStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                            const QString &text, QPalette::ColorRole textRole) const
{
    // mnemonic flags change nothing in a text without '&'
    if (text.isEmpty() || text.contains(QLatin1Char('&'))) {
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
        return;
    }
    // as Fusion draws it: the role's colour, disabled or not
    const QPen saved = painter->pen();
    // With NoRole the painter's present pen is used. The enabled argument plays no part here: the
    // brush comes from the palette's current colour group.
    if (textRole != QPalette::NoRole)
        painter->setPen(QPen(pal.brush(textRole), saved.widthF()));
    TextRuns::instance().drawLine(painter, rect, flags & ~(Qt::TextShowMnemonic | Qt::TextHideMnemonic), text,
                                  painter->font());
    // The caller goes on with the same painter, so its pen is put back.
    painter->setPen(saved);
}

void InstallAppStyle()
{
    static bool installed = false;  // asking for the current style would make the default one first
    if (installed)
        return;
    installed = true;
    // Needs an existing QApplication, which takes ownership of the style; the filter belongs to it
    // as a child. Later calls return above, so neither is installed twice.
    QApplication::setStyle(new AppStyle);
    qApp->installEventFilter(new ActivationRepaints(qApp));
}
