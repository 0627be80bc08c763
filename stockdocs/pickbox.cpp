#include "pickbox.h"

#include "shell/AA_OneQuery.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

TPickBox::TPickBox(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setPlaceholderText(QStringLiteral("下拉选择"));
    setToolTip(QStringLiteral("下拉选择"));
    QAction *arrow = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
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

void TPickBox::setValue(const QString &name, int id)
{
    setText(name);
    setTag(id);
}

bool TPickBox::isDroppedDown() const
{
    return m_popup && m_popup->isVisible();
}

void TPickBox::dropDown(QWidget *panel)
{
    if (!panel || isDroppedDown())
        return;
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameShape(QFrame::Box);
        auto *lay = new QVBoxLayout(m_popup);
        lay->setContentsMargins(1, 1, 1, 1);
        m_popup->installEventFilter(this);
    }
    m_panel = panel;
    m_panelParent = panel->parentWidget();
    m_popup->layout()->addWidget(panel);
    panel->show();
    const QSize size = panel->size().expandedTo(QSize(width(), 240));
    m_popup->resize(size + QSize(2, 2));
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    panel->setFocus();
}

void TPickBox::closeDropDown()
{
    if (isDroppedDown())
        m_popup->hide();
}

void TPickBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        emit dropDownRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool TPickBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup && event->type() == QEvent::Hide) {
        if (m_panel && m_panel->parentWidget() == m_popup) {
            m_panel->hide();
            m_panel->setParent(m_panelParent);
        }
        emit droppedUp();
    }
    return QLineEdit::eventFilter(watched, event);
}
