#include "screenplace.h"

#include <QApplication>
#include <QGuiApplication>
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

void CenterOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
