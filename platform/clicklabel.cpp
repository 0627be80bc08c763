/*
 * Opens web links in the desktop's browser and turns a left click on a label into a call of its
 * handler.
 */
#include "clicklabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

bool OpenWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing the button outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
    QLabel::mouseReleaseEvent(event);
}
