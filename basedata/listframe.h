#pragma once
// Window parts the base-data lists (customers, products) share around their paged list.

class GridView;
class QHBoxLayout;
class QStatusBar;
class QRadioButton;
class QString;
class QToolButton;
class QWidget;
class TPagedList;

// The list's tree tabs over the buttons 全部/正常/停用 (正常 checked). A click on a button drops
// the search and reads page 1 again.
QWidget *BuildStopFilterPanel(QWidget *owner, TPagedList *list, QRadioButton *&all, QRadioButton *&normal,
                              QRadioButton *&stopped);

// "字段名：" search combo "条件：" search box and 查询; the window adds its buttons after them.
QHBoxLayout *BuildListSearchBar(QWidget *owner, TPagedList *list, int visibleItems);
QToolButton *AddListBarButton(QWidget *owner, QHBoxLayout *bar, const char *name, const QString &caption);

// The list window's layout: left (the tree) and, at its right, the top bar over the grid, split;
// the status bar below both.
void LayTreeAndGrid(QWidget *owner, QWidget *left, QHBoxLayout *top, GridView *grid, QStatusBar *statusBar,
                    int leftWidth, int rightWidth);
