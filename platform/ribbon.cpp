/*
 * Turns a flat item list into a tabbed toolbar plus an application menu and reports a chosen item
 * by its id. The constructor makes the lasting frame (application button, tab bar, page stack);
 * build() fills it and can run again, dropping the former content first. Tab index and stack index
 * must stay equal, since the tab bar drives the stack directly. A button or menu entry works
 * through the QAction kept in m_actions, whose trigger leads to triggered(id). Apart from that,
 * UseClientIcons() prepares the icon theme and the window icon.
 */
#include "ribbon.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *largeButton(QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumSize(64, 58);
    b->setIconSize(QSize(32, 32));
    return b;
}

}  // namespace

Ribbon::Ribbon(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    m_appButton = new QToolButton(this);
    m_appButton->setObjectName(QStringLiteral("RibbonApplicationButton"));
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    m_appButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_appButton->setMinimumWidth(56);
    m_appMenu = new QMenu(m_appButton);
    m_appButton->setMenu(m_appMenu);
    top->addWidget(m_appButton);

    m_tabs = new QTabBar(this);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    top->addWidget(m_tabs, 1);
    outer->addLayout(top);

    m_stack = new QStackedWidget(this);
    m_stack->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(m_stack);
    // The index is passed on unchanged, so a page must stand at the same position in both widgets.
    connect(m_tabs, &QTabBar::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);
    // With a fixed vertical policy the ribbon keeps its hint height, and spare height goes to its
    // neighbours in the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Ribbon::setApplicationButtonText(const QString &text)
{
    m_appButton->setText(text);
}

// Goes through the items once and makes a page, group or drop-down when its first item turns up,
// so first appearance sets the order on screen, not the group number: groups 2, 0, 2 give two
// frames with group 2 on the left. Pointers got earlier from action(), button() or page() do not
// survive a call.
void Ribbon::build(const QVector<RibbonItem> &items, const QString &menuPage)
{
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    // removeWidget() takes the page out of the stack without deleting it. The delete also frees
    // the page's buttons and their drop-down menus.
    while (QWidget *w = m_stack->widget(0)) {
        m_stack->removeWidget(w);
        delete w;
    }
    m_appMenu->clear();
    // The actions are children of the ribbon, so neither deleting the pages nor clearing the menu
    // has freed them.
    qDeleteAll(m_actions);
    m_actions.clear();
    m_buttons.clear();

    auto makeAction = [this](const RibbonItem &it) {
        auto *a = new QAction(it.caption, this);
        a->setObjectName(it.id);
        if (!it.icon.isEmpty())
            a->setIcon(QIcon::fromTheme(it.icon));
        if (!it.shortcut.isEmpty()) {
            a->setShortcut(QKeySequence(it.shortcut));
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        // Copied for the lambda, because the item belongs to the caller's list, which may be gone
        // when the action fires.
        const QString id = it.id;
        connect(a, &QAction::triggered, this, [this, id] { emit triggered(id); });
        m_actions.insert(id, a);
        return a;
    };

    QHash<QString, QHBoxLayout *> pageRows;
    QHash<QString, QHBoxLayout *> groupRows;  // page + '\x1f' + group
    QHash<QString, QMenu *> dropMenus;        // page + group + parent caption

    for (const RibbonItem &it : items) {
        if (it.page.isEmpty())
            continue;
        QAction *a = makeAction(it);
        if (it.page == menuPage) {
            if (it.separatorBefore)
                m_appMenu->addSeparator();
            m_appMenu->addAction(a);
            // A menu action's shortcut works only while the action sits on a visible widget.
            addAction(a);
            continue;
        }
        QHBoxLayout *row = pageRows.value(it.page);
        if (!row) {
            auto *pageWidget = new QWidget;
            row = new QHBoxLayout(pageWidget);
            row->setContentsMargins(4, 2, 4, 2);
            row->setSpacing(2);
            // The stretch stays last and pushes the groups to the left. Later inserts at count() -
            // 1 land just before it: the first frame goes to 0, its line to 1, giving frame, line,
            // stretch.
            row->addStretch(1);
            // The page enters the stack before its tab is added: the first addTab() emits
            // currentChanged(0), and index 0 must exist by then.
            m_stack->addWidget(pageWidget);
            m_tabs->addTab(it.page);
            pageRows.insert(it.page, row);
        }
        // The page is part of the key, so group 0 of one page and group 0 of another get separate
        // frames.
        const QString groupKey = it.page + QChar(0x1f) + QString::number(it.group);
        QHBoxLayout *buttons = groupRows.value(groupKey);
        if (!buttons) {
            QWidget *pageWidget = row->parentWidget();
            auto *frame = new QFrame(pageWidget);
            frame->setFrameShape(QFrame::NoFrame);
            auto *v = new QVBoxLayout(frame);
            v->setContentsMargins(2, 0, 2, 0);
            v->setSpacing(0);
            buttons = new QHBoxLayout;
            buttons->setSpacing(1);
            v->addLayout(buttons);
            // The caption is taken from the group's first item; those of later items are not
            // looked at.
            auto *label = new QLabel(it.groupCaption, frame);
            label->setAlignment(Qt::AlignCenter);
            label->setEnabled(false);
            v->addWidget(label);
            row->insertWidget(row->count() - 1, frame);
            auto *line = new QFrame(pageWidget);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            row->insertWidget(row->count() - 1, line);
            groupRows.insert(groupKey, buttons);
        }
        // Items naming the same parent share one drop-down within their group. They are not
        // entered in m_buttons, so button(id) is null for them.
        if (!it.parent.isEmpty()) {
            const QString menuKey = groupKey + QChar(0x1f) + it.parent;
            QMenu *menu = dropMenus.value(menuKey);
            if (!menu) {
                QToolButton *b = largeButton(buttons->parentWidget());
                b->setText(it.parent);
                b->setIcon(a->icon());  // the picture of its first item
                b->setPopupMode(QToolButton::InstantPopup);
                menu = new QMenu(b);
                b->setMenu(menu);
                buttons->addWidget(b);
                dropMenus.insert(menuKey, menu);
            }
            menu->addAction(a);
            continue;
        }
        QToolButton *b = largeButton(buttons->parentWidget());
        // The button takes its text, icon and enabled state from the action and follows later
        // changes, so change the action, not the button.
        b->setDefaultAction(a);
        b->setObjectName(it.id);
        buttons->addWidget(b);
        m_buttons.insert(it.id, b);
    }
}

void UseClientIcons()
{
    // Without a desktop (a plain X server, offscreen) Qt knows neither a theme nor the system's
    // icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths.append(dir);
    if (paths != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(paths);
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));
    // Copies of one QIcon share a cacheKey(), so the icon is not set again once it is in place.
    if (QApplication::windowIcon().cacheKey() != ClientWindowIcon().cacheKey())
        QApplication::setWindowIcon(ClientWindowIcon());
}

QIcon ClientWindowIcon()
{
    static const QIcon icon(QStringLiteral(":/icons/orvel-client.svg"));
    return icon;
}

int Ribbon::pageCount() const
{
    return m_tabs->count();
}

QString Ribbon::pageTitle(int index) const
{
    return m_tabs->tabText(index);
}

// Gives -1 while there are no pages.
int Ribbon::currentPage() const
{
    return m_tabs->currentIndex();
}

void Ribbon::setCurrentPage(int index)
{
    m_tabs->setCurrentIndex(index);
}

// Null when the index is out of range. The stack owns the page.
QWidget *Ribbon::page(int index) const
{
    return m_stack->widget(index);
}
