/*
 * Works out where windows, message boxes and popups go, using the screen's available area, which
 * leaves out panels and docks. Owner lookup and placement are separate steps: SetStandInFor()
 * marks a window, and MessageBoxOwner() follows such marks to the window a box should belong to.
 * The only state is that mark, a dynamic property on the widget itself.
 */
#include "screenplace.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace {
const char kStandInProperty[] = "standInFor";
}

void SetStandInFor(QWidget *standIn, QWidget *owner)
{
    if (standIn)
        standIn->setProperty(kStandInProperty, QVariant::fromValue(QPointer<QWidget>(owner)));
}

QWidget *MessageBoxOwner()
{
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    for (int hops = 0; owner && hops < 8; ++hops) {
        const QVariant standsFor = owner->property(kStandInProperty);
        if (!standsFor.isValid())
            return owner;
        QWidget *behind = standsFor.value<QPointer<QWidget>>().data();
        if (!behind)
            behind = owner->parentWidget();
        owner = behind && behind->window() != owner ? behind->window() : nullptr;
    }
    return owner;
}

void ResizeWithinScreen(QWidget *window, const QSize &wanted)
{
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen *screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    QSize size = wanted;
    if (screen) {
        const QSize frame(16, 48);  // borders and title bar of a usual window manager
        size = size.boundedTo(screen->availableGeometry().size() - frame);
    }
    // The minimum size is applied last and wins over the screen limit.
    window->resize(size.expandedTo(window->minimumSize()));
}

// Does nothing when the box has no grid layout. The grid takes ownership of the spacer.
void KeepRoomForTitle(QMessageBox &box)
{
    // The box fixes its own size from its layout: a spacer across it sets the least width.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(kMessageBoxMinWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

void CenterOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    // move() places the frame's corner, not the content's, hence frameGeometry() above.
    window->move(frame.topLeft());
}

void CenterOnOwner(QWidget *window)
{
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) {
        CenterOnScreen(window);
        return;
    }
    const QScreen *screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    QRect frame = window->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    if (screen) {
        const QRect area = screen->availableGeometry();
        // right() is the last column inside, hence the + 1: with columns 0 to 1919 and a width of
        // 400, left is at most 1520. The outer qMax wins for an oversized window, keeping its top
        // left corner in view.
        frame.moveLeft(qMax(area.left(), qMin(frame.left(), area.right() - frame.width() + 1)));
        frame.moveTop(qMax(area.top(), qMin(frame.top(), area.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}

QPoint PopupPositionUnder(const QWidget *anchor, const QSize &size)
{
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // With the last row at 1079, an anchor at 1000 of height 30 and a popup of 200, 1030 + 200
        // is too low, so the popup opens at 800.
        if (at.y() + size.height() > area.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - size.height());
        if (at.x() + size.width() > area.right())
            at.setX(qMax(area.left(), area.right() - size.width()));
    }
    return at;
}
