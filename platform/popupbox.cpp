#include "popupbox.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

PopupBox::PopupBox(QWidget *parent) : QLineEdit(parent)
{
    QAction *drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    connect(drop, &QAction::triggered, this, &PopupBox::showPopup);
}

PopupBox::~PopupBox()
{
    // The panel's parent may be going too: nothing is given back now.
    if (m_popup)
        m_popup->removeEventFilter(this);
}

void PopupBox::setPanel(QWidget *panel)
{
    m_panel = panel;
    if (panel)
        panel->hide();
}

bool PopupBox::isPopupVisible() const
{
    return m_popup && m_popup->isVisible();
}

QWidget *PopupBox::popupWindow() const
{
    return m_popup;
}

void PopupBox::showPopup()
{
    if (isPopupVisible())
        return;
    if (m_init)
        m_init(this);
    if (!m_panel)
        return;
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameShape(QFrame::Box);
        auto *lay = new QVBoxLayout(m_popup);
        lay->setContentsMargins(1, 1, 1, 1);
        m_popup->installEventFilter(this);
    }
    m_panelParent = m_panel->parentWidget();
    m_panelGeometry = m_panel->geometry();
    const QSize size = m_panel->size().expandedTo(QSize(width(), 120));
    m_popup->layout()->addWidget(m_panel);
    m_panel->show();
    m_popup->resize(size + QSize(2, 2));
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        if (at.x() + m_popup->width() > area.right())
            at.setX(qMax(area.left(), area.right() - m_popup->width()));
    }
    m_popup->move(at);
    m_popup->show();
    m_panel->setFocus();
    emit popupShown();
}

void PopupBox::closePopup()
{
    if (m_popup && m_popup->isVisible())
        m_popup->hide();  // the event filter gives the panel back
}

void PopupBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_F4) {
        showPopup();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PopupBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_clearOnDoubleClick) {
        clear();
        emit cleared();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

bool PopupBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup && event->type() == QEvent::Hide) {
        if (m_panel && m_panel->parentWidget() == m_popup) {
            m_panel->hide();
            m_panel->setParent(m_panelParent);
            m_panel->setGeometry(m_panelGeometry);
        }
        emit popupClosed();
    }
    return QLineEdit::eventFilter(watched, event);
}
