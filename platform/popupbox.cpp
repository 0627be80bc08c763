/*
 * Ties a line edit to a drop-down panel. The arrow action and the Down and F4 keys lead to
 * showPopup(), which runs the init callback and then hands the panel to the PanelPopup, whose
 * closed signal is passed on as popupClosed().
 */
#include "popupbox.h"

#include "panelpopup.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QStyle>

QIcon DropDownArrowIcon()
{
    // Made on the first call, so the QApplication must exist by then.
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
    return icon;
}

PopupBox::PopupBox(QWidget *parent) : QLineEdit(parent), m_popup(new PanelPopup(this))
{
    QAction *drop = addAction(DropDownArrowIcon(), QLineEdit::TrailingPosition);
    connect(drop, &QAction::triggered, this, &PopupBox::showPopup);
    connect(m_popup, &PanelPopup::closed, this, &PopupBox::popupClosed);
}

PopupBox::~PopupBox() = default;

void PopupBox::setPanel(QWidget *panel)
{
    m_panel = panel;
    if (panel)
        panel->hide();
}

bool PopupBox::isPopupVisible() const
{
    return m_popup->isVisible();
}

QWidget *PopupBox::popupWindow() const
{
    return m_popup->window();
}

void PopupBox::showPopup()
{
    if (isPopupVisible())
        return;
    // Runs before m_panel is read below, so the callback can still choose the panel with
    // setPanel().
    if (m_init)
        m_init(this);
    if (m_popup->show(m_panel))
        emit popupShown();
}

void PopupBox::closePopup()
{
    m_popup->close();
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
