#include "appstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>

#include <functional>
#include <memory>

namespace {

int g_drawn = 0;
int g_reused = 0;

// Below this height or width a frame is drawn as usual: the raster engine keeps it on one thread.
constexpr int kMinCachedExtent = 64;

QString commonKey(const char *element, const QStyleOption &o, qreal dpr)
{
    return QStringLiteral("wh-style:%1:%2x%3:%4:%5:%6:%7")
        .arg(QLatin1String(element))
        .arg(o.rect.width())
        .arg(o.rect.height())
        .arg(uint(o.state))
        .arg(o.palette.cacheKey())
        .arg(int(o.direction))
        .arg(dpr);
}

// Draws through the picture of key, making it with paint (which draws the element at 0,0 with the
// option moved there) when there is none.
void drawCached(QPainter *painter, const QRect &target, const QString &key, qreal dpr,
                const std::function<void(QPainter *)> &paint)
{
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        ++g_reused;
    } else {
        pixmap = QPixmap(target.size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(&p);
        p.end();
        QPixmapCache::insert(key, pixmap);
        ++g_drawn;
    }
    painter->drawPixmap(target.topLeft(), pixmap);
}

bool worthCaching(const QStyleOption *option, const QPainter *painter)
{
    return option && painter && painter->device()
           && option->rect.width() >= kMinCachedExtent / 4 && option->rect.height() >= kMinCachedExtent / 4
           && (option->rect.width() >= kMinCachedExtent || option->rect.height() >= kMinCachedExtent)
           && painter->transform().type() <= QTransform::TxTranslate;
}

}  // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int AppStyle::drawnCount() { return g_drawn; }
int AppStyle::reusedCount() { return g_reused; }

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) && option && painter
        && painter->device() && !option->rect.isEmpty() && option->rect.width() <= 64 && option->rect.height() <= 64
        && painter->transform().type() <= QTransform::TxTranslate) {
        // Check boxes: a grid draws the same few on every row.
        const qreal dpr = painter->device()->devicePixelRatio();
        const QString key = commonKey(element == PE_IndicatorCheckBox ? "check" : "itemcheck", *option, dpr);
        drawCached(painter, option->rect, key, dpr, [&](QPainter *p) {
            std::unique_ptr<QStyleOption> moved;
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
                moved = std::make_unique<QStyleOptionButton>(*button);
            else if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option))
                moved = std::make_unique<QStyleOptionViewItem>(*item);
            else
                moved = std::make_unique<QStyleOption>(*option);
            moved->rect.moveTopLeft(QPoint(0, 0));
            QProxyStyle::drawPrimitive(element, moved.get(), p, widget);
        });
        return;
    }
    const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option);
    if (element != PE_FrameTabWidget || !frame || !worthCaching(option, painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal dpr = painter->device()->devicePixelRatio();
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
    drawCached(painter, frame->rect, key, dpr, [&](QPainter *p) {
        QStyleOptionTabWidgetFrame moved = *frame;
        const QPoint shift = -frame->rect.topLeft();
        moved.rect.translate(shift);
        moved.tabBarRect.translate(shift);
        moved.selectedTabRect.translate(shift);
        QProxyStyle::drawPrimitive(element, &moved, p, widget);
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

void InstallAppStyle()
{
    if (!qobject_cast<AppStyle *>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
}
