#include "panelpopup.h"

#include "screenplace.h"

#include <QEvent>
#include <QFrame>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The panel itself when it takes the focus, else the first box inside it that does (the search
// box of a lookup frame), so that typing goes there at once.
void focusFirstBox(QWidget *panel)
{
    if (panel->focusPolicy() != Qt::NoFocus || panel->focusProxy()) {
        panel->setFocus();
        return;
    }
    for (QWidget *w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain()) {
        if (!panel->isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(panel) && w->isEnabled()) {
            w->setFocus();
            return;
        }
    }
    panel->setFocus();
}

}  // namespace

PanelPopup::PanelPopup(QWidget *anchor) : QObject(anchor), m_anchor(anchor) {}

PanelPopup::~PanelPopup()
{
    // The panel's parent may be going too: nothing is given back now (an owner that outlives
    // its panel's parent closes the popup first).
    if (m_popup)
        m_popup->removeEventFilter(this);
}

bool PanelPopup::isVisible() const
{
    return m_popup && m_popup->isVisible();
}

QWidget *PanelPopup::window() const
{
    return m_popup;
}

bool PanelPopup::show(QWidget *panel)
{
    if (!panel)
        return false;
    if (isVisible())
        return true;
    if (!m_popup) {
        m_popup = new QFrame(m_anchor, Qt::Popup);
        m_popup->setFrameShape(QFrame::Box);
        auto *lay = new QVBoxLayout(m_popup);
        lay->setContentsMargins(1, 1, 1, 1);
        m_popup->installEventFilter(this);
    }
    m_panel = panel;
    m_panelParent = panel->parentWidget();
    m_panelGeometry = panel->geometry();
    const QSize size = panel->size().expandedTo(panel->sizeHint()).expandedTo(QSize(m_anchor->width(), m_minimumHeight));
    m_popup->layout()->addWidget(panel);
    panel->show();
    m_popup->resize(size + QSize(2, 2));
    m_popup->move(PopupPositionUnder(m_anchor, m_popup->size()));
    m_popup->show();
    focusFirstBox(panel);
    return true;
}

void PanelPopup::close()
{
    if (isVisible())
        m_popup->hide();  // the event filter gives the panel back
}

bool PanelPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup && event->type() == QEvent::Hide) {
        if (m_panel && m_panel->parentWidget() == m_popup) {
            m_panel->hide();
            m_panel->setParent(m_panelParent);
            m_panel->setGeometry(m_panelGeometry);
        }
        emit closed();
    }
    return QObject::eventFilter(watched, event);
}
