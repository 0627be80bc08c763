#pragma once
// A ribbon: a strip of page tabs, each page a row of groups of large tool buttons, and an
// application button that opens a menu. Built from one list of items; every item is one QAction
// (shared by its button or menu entry) named by its id.

#include <QHash>
#include <QString>
#include <QVector>
#include <QWidget>

class QAction;
class QIcon;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

struct RibbonItem {
    QString id;
    QString caption;
    QString page;          // the page title; the menu page (see build) goes to the application menu
    int group = 0;         // group index within its page
    QString groupCaption;  // may be empty
    QString parent;        // caption of the drop-down button that holds the item, else empty
    QString shortcut;      // key sequence text, else empty
    bool separatorBefore = false;  // application menu only
    QString icon;          // name of its picture in the icon theme, else empty
};

// The pictures of the client come from the desktop's icon theme; where the desktop names none
// (or only the bare fallback), from Breeze (Debian's breeze-icon-theme). Sets the client's own
// window icon for every window that has none. Idempotent.
void UseClientIcons();
// The client's own window icon.
QIcon ClientWindowIcon();

class Ribbon : public QWidget {
    Q_OBJECT
public:
    explicit Ribbon(QWidget *parent = nullptr);

    // Builds pages, groups and the application menu (items of menuPage, in order). Items with an
    // empty page are skipped. Replaces what was built before.
    void build(const QVector<RibbonItem> &items, const QString &menuPage);
    void setApplicationButtonText(const QString &text);

    QAction *action(const QString &id) const { return m_actions.value(id); }
    QToolButton *button(const QString &id) const { return m_buttons.value(id); }  // null for menu items
    QToolButton *applicationButton() const { return m_appButton; }
    QMenu *applicationMenu() const { return m_appMenu; }

    int pageCount() const;
    QString pageTitle(int index) const;
    int currentPage() const;
    void setCurrentPage(int index);
    QWidget *page(int index) const;

signals:
    void triggered(const QString &id);

private:
    QToolButton *m_appButton = nullptr;
    QMenu *m_appMenu = nullptr;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_stack = nullptr;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QToolButton *> m_buttons;
};
