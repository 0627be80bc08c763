#pragma once
// Window parts the base-data lists (customers, products) share around their paged list.

#include "platform/memtable.h"
#include "shell/celllook.h"
#include "shell/commandtable.h"

#include <QList>
#include <QString>
#include <QWidget>

class GridView;
class QAction;
class QHBoxLayout;
class QKeyEvent;
class QShowEvent;
class QMenu;
class QStatusBar;
class QRadioButton;
class QToolButton;
class TListBulkOps;
class TPagedList;

// The list's tree tabs over the buttons 全部/正常/停用 (正常 checked). A click on a button drops
// the search and reads page 1 again.
QWidget *BuildStopFilterPanel(QWidget *owner, TPagedList *list, QRadioButton *&all, QRadioButton *&normal,
                              QRadioButton *&stopped);

// "字段名：" search combo "条件：" search box and 查询; the window adds its buttons after them.
QHBoxLayout *BuildListSearchBar(QWidget *owner, TPagedList *list, int visibleItems);
QToolButton *AddListBarButton(QWidget *owner, QHBoxLayout *bar, const char *name, const QString &caption);

// The state part of a list condition over useflag: 0 全部, 1 正常 (" and a.useflag=0"), 2 停用.
QString StopStateCondition(int state);

// The list grid "cxGDBTV_M" over table: tick boxes, the right-click hint and the list look.
GridView *NewTickListGrid(QWidget *owner, MemTable *table);

// The list window's layout: left (the tree) and, at its right, the top bar over the grid, split;
// the status bar below both.
void LayTreeAndGrid(QWidget *owner, QWidget *left, QHBoxLayout *top, GridView *grid, QStatusBar *statusBar,
                    int leftWidth, int rightWidth);

// A list window's definition: the window name of its refusals, the right of each operation, and
// the category pick of the bulk category change.
struct ListWindowDef {
    QString window;  // "客户目录"
    QString addRight, editRight, deleteRight, exportRight;
    QString categoryCaption;    // "客户分类"
    QString categoryNameField;  // "by_companytype"
};
enum class ListOperation { Add, Edit, Delete, Export };
// The operator holds the right of op; else the window's refusal is shown and false returned.
bool ListOperationAllowed(const ListWindowDef &def, ListOperation op);

// One entry of a list's 批量更新 menu: the value dialog's kind and the field it sets;
// kind kListCategoryPatch is the category change, a caption "-" a separator.
struct ListPatchItem {
    const char *name;
    QString caption;
    int kind;
    QString field;
};
inline constexpr int kListCategoryPatch = -20;

// The base-data list window: the paged list of one table with its tree, stop filter, search bar,
// buttons and menu, and the guarded operations on its rows.
class TBaseDataList : public QWidget {
    Q_OBJECT
public:
    TBaseDataList(QWidget *parent, const ListWindowDef &def);

    const ListWindowDef Def;
    TPagedList *List = nullptr;
    TListBulkOps *Bulk = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    QRadioButton *RadioButton1 = nullptr;  // 全部
    QRadioButton *RadioButton2 = nullptr;  // 正常
    QRadioButton *RadioButton3 = nullptr;  // 停用
    QToolButton *SpBtAdd = nullptr;
    QToolButton *SpBtEdit = nullptr;
    QToolButton *SpBtDelete = nullptr;
    QToolButton *SpBtClose = nullptr;
    QMenu *AutoResfreshPop1 = nullptr;
    QAction *N6 = nullptr;  // 刷新
    QAction *N8 = nullptr;  // 导出数据
    QAction *N1 = nullptr;  // 表格列配置

    virtual void SpBtAddClick() = 0;
    virtual void SpBtEditClick() = 0;
    void SpBtDeleteClick();
    // A value update of the ticked rows through the value dialog.
    void BatchUpdate(int kind, const QString &field);
    void ChangeCategory();
    void Export();

protected:
    // The grid cxGDBTV_M over FDM_Master1 (ticks, the list look, look's colours) and the paged
    // list List over it, its condition ending with the stop state.
    void createList(CellLookRule look);
    // The tree over the stop buttons.
    QWidget *createStopPanel();
    // The search bar with 新增 修改 删除, wired with the grid's double click; the window adds its
    // own buttons, then addCloseButton puts 退出 last.
    QHBoxLayout *createTopBar(int visibleItems);
    void addCloseButton(QHBoxLayout *top);
    bool allowed(ListOperation op) const { return ListOperationAllowed(Def, op); }
    // The record keeps the picked entry's name for kind (else its number).
    virtual bool patchByName(int kind) const = 0;
    // The menu's head (刷新) and, after the window's own entries, its tail (导出数据, 表格列配置);
    // the tail attaches it to the grid.
    void beginListMenu();
    void endListMenu();
    // A 批量更新 sub-menu of items; returns it with each item's action in items' order (null
    // for a separator).
    QMenu *addPatchMenu(const QList<ListPatchItem> &items, QList<QAction *> &actions);
    // The state 0 全部, 1 正常, 2 停用 of the stop buttons.
    int stopState() const;
    // Runs at the first show: the list's first read (List->Start()).
    virtual void firstShown();
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_shown = false;
};

// Registers the list window T as the command's window.
template <class T>
void RegisterListWindow(const QString &command)
{
    SetCommandWindow(command, [](QWidget *owner, const OpenRequest &) -> QWidget * { return new T(owner); });
}
