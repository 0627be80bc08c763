/*
 * Swallows user input for chosen widgets and the child widgets inside them, while other events
 * still reach them. A single event filter on the application holds the list of blocked widgets;
 * BlockInput() edits that list, and both the filter and IsInputBlocked() consult it through
 * holds().
 */
#include "inputblock.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace {

class InputBlocker : public QObject {
public:
    std::vector<QPointer<QWidget>> blocked;

    bool holds(const QWidget *w) const
    {
        // Climbs the parents up to and including the window, then stops: a dialog whose parent is
        // blocked stays usable, while blocking a window itself works.
        for (; w; w = w->parentWidget()) {
            for (const QPointer<QWidget> &b : blocked)
                if (b.data() == w)
                    return true;
            if (w->isWindow())
                return false;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (blocked.empty())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::ToolTip:
            break;
        // Painting, timers, layout and the like pass through, so a blocked widget still redraws.
        default:
            return false;
        }
        if (!watched->isWidgetType() || !holds(static_cast<QWidget *>(watched)))
            return false;
        // An accepted override keeps a shortcut from firing; the key itself is swallowed next.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        else
            event->ignore();
        return true;
    }
};

// Without create, a query or an unblock never installs a filter. The application owns the filter,
// and the QPointer turns null when it is deleted.
InputBlocker *blocker(bool create)
{
    static QPointer<InputBlocker> one;
    if (!one && create && qApp) {
        one = new InputBlocker;
        one->setParent(qApp);
        qApp->installEventFilter(one);
    }
    return one.data();
}

}  // namespace

void BlockInput(QWidget *widget, bool on)
{
    if (!widget)
        return;
    InputBlocker *b = blocker(on);
    if (!b)
        return;
    auto &list = b->blocked;
    // Removing before adding keeps one entry per widget, so blocks do not nest: two calls with on
    // and one without leave the widget unblocked. Entries of destroyed widgets go at the same
    // time.
    std::erase_if(list, [widget](const QPointer<QWidget> &p) { return p.isNull() || p.data() == widget; });
    if (on)
        list.push_back(widget);
}

bool IsInputBlocked(const QWidget *widget)
{
    const InputBlocker *b = blocker(false);
    return b && !b->blocked.empty() && b->holds(widget);
}
