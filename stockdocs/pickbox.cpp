/*
 * Shows a picked name in a read-only edit and keeps the record's id in the edit's tag. The arrow
 * and the Down key only emit a request; the owner answers by passing a panel to dropDown, and the
 * popup's closing comes back as droppedUp.
 */
#include "pickbox.h"

#include "platform/panelpopup.h"
#include "platform/popupbox.h"
#include "shell/AA_OneQuery.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>

TPickBox::TPickBox(QWidget *parent) : QLineEdit(parent), m_popup(new PanelPopup(this))
{
    m_popup->setMinimumHeight(240);
    connect(m_popup, &PanelPopup::closed, this, &TPickBox::droppedUp);
    setReadOnly(true);
    setPlaceholderText(QStringLiteral("下拉选择"));
    setToolTip(QStringLiteral("下拉选择"));
    QAction *arrow = addAction(DropDownArrowIcon(), QLineEdit::TrailingPosition);
    arrow->setObjectName(QStringLiteral("dropDownAction"));
    connect(arrow, &QAction::triggered, this, &TPickBox::dropDownRequested);
}

int TPickBox::tag() const
{
    return EditTag(this);
}

void TPickBox::setTag(int id)
{
    SetEditTag(this, id);
}

// setText emits textChanged before the tag is set, so a slot on that signal still reads the
// previous id.
void TPickBox::setValue(const QString &name, int id)
{
    setText(name);
    setTag(id);
}

bool TPickBox::isDroppedDown() const
{
    return m_popup->isVisible();
}

void TPickBox::dropDown(QWidget *panel)
{
    // While a list is open a second call does nothing, and the panel passed is not shown.
    if (!isDroppedDown())
        m_popup->show(panel);
}

void TPickBox::closeDropDown()
{
    m_popup->close();
}

void TPickBox::keyPressEvent(QKeyEvent *event)
{
    // Down with any modifier, Qt's keypad flag included, goes on to QLineEdit.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        emit dropDownRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
