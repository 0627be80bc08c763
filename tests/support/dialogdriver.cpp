/*
 * Answers message boxes and drives grid menus through Qt's event system, so that the code under
 * test runs its own handlers. A repeating timer polls the top-level widgets, which lets a box be
 * answered even while its modal loop blocks the test. The menu functions build on each other: one
 * opens the popup, another finds an item in it and clicks there.
 */
#include "dialogdriver.h"

#include "platform/gridview.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>

MsgBoxCatcher::MsgBoxCatcher(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MsgBoxCatcher::poll);
    m_timer.start();
}

void MsgBoxCatcher::poll()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || !box->isVisible() || box->property("msgBoxCaught").toBool())
            continue;
        // The mark stays on the box, so later ticks that still see it visible neither record it
        // again nor use up another answer.
        box->setProperty("msgBoxCaught", true);
        titles << box->windowTitle();
        texts << box->text();
        QAbstractButton *button = nullptr;
        // A queued answer is consumed even when the box lacks that button: with No queued and only
        // OK shown, No is dropped and OK is pressed.
        if (!m_answers.isEmpty())
            button = box->button(m_answers.dequeue());
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button)
            button = box->button(QMessageBox::Yes);
        // The button may be destroyed before the delayed press, which the guarded pointer detects;
        // with the box as context, the call is dropped if the box goes first.
        QPointer<QAbstractButton> target(button);
        // Pressed from the box's own loop, after this timer event has returned.
        QTimer::singleShot(0, box, [this, box, target] {
            parents << box->parentWidget();
            frames << box->frameGeometry();
            if (target)
                target->click();
        });
    }
}

bool MsgBoxCatcher::waitFor(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (texts.size() < count) {
        if (deadline.hasExpired())
            return false;
        // Waiting must process events, since the poll that fills texts runs from a timer.
        QTest::qWait(5);
    }
    return true;
}

void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        // A character such as 张 has no Latin-1 key, so it travels as the text of an unknown key.
        if (c.unicode() < 0x80 && c.isPrint())
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QMenu *openGridMenu(GridView *grid)
{
    QWidget *viewport = grid->tableView()->viewport();
    const QPoint pos = viewport->rect().center();
    QContextMenuEvent ev(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &ev);
    QMenu *menu = nullptr;
    (void)QTest::qWaitFor([&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                          5000);
    return menu;
}

QStringList menuItemTexts(const QMenu *menu)
{
    QStringList out;
    if (menu)
        for (const QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

bool pickGridMenuItem(GridView *grid, const QString &text)
{
    QMenu *menu = openGridMenu(grid);
    if (!menu)
        return false;
    QAction *item = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == text)
            item = a;
    if (!item) {
        menu->close();
        return false;
    }
    // True means the click was sent; a disabled item would not trigger.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    return true;
}
