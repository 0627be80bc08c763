#include "panelpopup.h"

#include <QEvent>
#include <QFrame>
#include <QScreen>
#include <QVBoxLayout>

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
    QPoint at = m_anchor->mapToGlobal(QPoint(0, m_anchor->height()));
    if (const QScreen *screen = m_anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(m_anchor->mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        if (at.x() + m_popup->width() > area.right())
            at.setX(qMax(area.left(), area.right() - m_popup->width()));
    }
    m_popup->move(at);
    m_popup->show();
    panel->setFocus();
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
