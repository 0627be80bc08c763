/*
 * Builds the parts of a base-data list window and guards what it does to its rows. A window calls
 * createList first, because the stop panel, search bar and menu all use List or the grid it makes.
 * Each read takes its state condition from the radio buttons through List->ConditionTail, so those
 * buttons must exist before the first read, which showEvent starts. Menu and button actions pass
 * the operator's right check here before Bulk or the export runs; Bulk starts null and is left to
 * the window to set.
 */
#include "listframe.h"

#include "listbulk.h"

#include "core/request.h"
#include "core/rights.h"
#include "platform/gridview.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

QWidget *BuildStopFilterPanel(QWidget *owner, TPagedList *list, QRadioButton *&all, QRadioButton *&normal,
                              QRadioButton *&stopped)
{
    auto *left = new QWidget(owner);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(list->TreeTabs, 1);
    all = new QRadioButton(QStringLiteral("全部"), left);
    normal = new QRadioButton(QStringLiteral("正常"), left);
    stopped = new QRadioButton(QStringLiteral("停用"), left);
    normal->setChecked(true);
    auto *states = new QHBoxLayout;
    // The handler sits on clicked, which setChecked above does not emit and which the button
    // losing its check does not emit either, so one click gives one read.
    for (QRadioButton *b : {all, normal, stopped}) {
        states->addWidget(b);
        QObject::connect(b, &QRadioButton::clicked, list, [list] {
            // A neutral condition rather than an empty one, because the state part begins with "
            // and": 正常 gives "1=1 and a.useflag=0".
            list->SearchCondition = QStringLiteral("1=1");
            list->NewFilter();
        });
    }
    leftLayout->addLayout(states);
    left->setMinimumWidth(195);
    return left;
}

QHBoxLayout *BuildListSearchBar(QWidget *owner, TPagedList *list, int visibleItems)
{
    auto *top = new QHBoxLayout;
    list->SearchCombo->setObjectName(QStringLiteral("ComboBox1"));
    list->SearchCombo->setMaxVisibleItems(visibleItems);
    list->SearchButton->setObjectName(QStringLiteral("SpeedButton3"));
    top->addWidget(new QLabel(QStringLiteral("字段名："), owner));
    top->addWidget(list->SearchCombo);
    top->addWidget(new QLabel(QStringLiteral("条件："), owner));
    // The search box alone stretches, so buttons appended later stay at their natural width at the
    // right end.
    top->addWidget(list->SearchEdit, 1);
    top->addWidget(list->SearchButton);
    return top;
}

QToolButton *AddListBarButton(QWidget *owner, QHBoxLayout *bar, const char *name, const QString &caption)
{
    auto *b = new QToolButton(owner);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    bar->addWidget(b);
    return b;
}

// useflag runs opposite to what its name suggests: 0 is in use, 1 is stopped. The text needs a
// condition before it and a query that aliases the table as a. Any state other than 1 or 2 adds no
// limit.
QString StopStateCondition(int state)
{
    if (state == 1)
        return QStringLiteral(" and a.useflag=0");
    if (state == 2)
        return QStringLiteral(" and a.useflag=1");
    return QString();
}

void LayTreeAndGrid(QWidget *owner, QWidget *left, QHBoxLayout *top, GridView *grid, QStatusBar *statusBar,
                    int leftWidth, int rightWidth)
{
    auto *right = new QWidget(owner);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(top);
    rightLayout->addWidget(grid, 1);
    auto *splitter = new QSplitter(owner);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Index 1 is the right side: it takes the extra width when the window grows, while the tree
    // keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({leftWidth, rightWidth});
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter, 1);
    layout->addWidget(statusBar);
}

bool ListOperationAllowed(const ListWindowDef &def, ListOperation op)
{
    // Ties each operation to the definition's field holding its right and to the word used in the
    // refusal; Delete, for example, reads def.deleteRight and names 删除.
    static const struct {
        ListOperation op;
        QString ListWindowDef::*right;
        const char *caption;
    } operations[] = {
        {ListOperation::Add, &ListWindowDef::addRight, "新增"},
        {ListOperation::Edit, &ListWindowDef::editRight, "修改"},
        {ListOperation::Delete, &ListWindowDef::deleteRight, "删除"},
        {ListOperation::Export, &ListWindowDef::exportRight, "导出"},
    };
    for (const auto &o : operations) {
        if (o.op != op)
            continue;
        if (HasRight(def.*o.right))
            return true;
        ShowInfo(RefusalText(QStringLiteral("基础数据"), def.window, QString::fromUtf8(o.caption)));
        return false;
    }
    // An operation without a row in the table is refused, silently, so a new ListOperation needs a
    // row here.
    return false;
}

TBaseDataList::TBaseDataList(QWidget *parent, const ListWindowDef &def) : QWidget(parent), Def(def)
{
}

GridView *NewTickListGrid(QWidget *owner, MemTable *table)
{
    auto *grid = new GridView(owner);
    grid->setObjectName(QStringLiteral("cxGDBTV_M"));
    grid->setCheckBoxSelection(true);
    grid->setToolTip(QStringLiteral("单击右键更多操作......"));
    ApplyListGridLook(grid);
    grid->setDataTable(table);
    return grid;
}

void TBaseDataList::createList(CellLookRule look)
{
    cxGDBTV_M = NewTickListGrid(this, &FDM_Master1);
    SetGridCellLook(cxGDBTV_M, std::move(look));
    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    // Evaluated when the list asks for its condition, not now, so it follows the button checked at
    // that moment; createStopPanel must have run by then.
    List->ConditionTail = [this] { return StopStateCondition(stopState()); };
}

QWidget *TBaseDataList::createStopPanel()
{
    return BuildStopFilterPanel(this, List, RadioButton1, RadioButton2, RadioButton3);
}

QHBoxLayout *TBaseDataList::createTopBar(int visibleItems)
{
    QHBoxLayout *top = BuildListSearchBar(this, List, visibleItems);
    SpBtAdd = AddListBarButton(this, top, "SpBtAdd", QStringLiteral("新增"));
    SpBtEdit = AddListBarButton(this, top, "SpBtEdit", QStringLiteral("修改"));
    SpBtDelete = AddListBarButton(this, top, "SpBtDelete", QStringLiteral("删除"));
    connect(SpBtAdd, &QToolButton::clicked, this, [this] { SpBtAddClick(); });
    connect(SpBtEdit, &QToolButton::clicked, this, [this] { SpBtEditClick(); });
    // A double click takes the same path as 修改, so the window's SpBtEditClick override serves
    // both.
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, [this] { SpBtEditClick(); });
    connect(SpBtDelete, &QToolButton::clicked, this, &TBaseDataList::SpBtDeleteClick);
    return top;
}

void TBaseDataList::addCloseButton(QHBoxLayout *top)
{
    SpBtClose = AddListBarButton(this, top, "SpBtClose", QStringLiteral("退出"));
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);
}

void TBaseDataList::SpBtDeleteClick()
{
    if (allowed(ListOperation::Delete))
        Bulk->DeleteTicked();
}

void TBaseDataList::BatchUpdate(int kind, const QString &field)
{
    // The right comes first, so an operator without it sees the refusal even when the grid is
    // empty; an empty grid or a running bulk job or read ends the call without a message.
    if (!allowed(ListOperation::Edit))
        return;
    if (cxGDBTV_M->rowCount() == 0 || Bulk->isRunning() || List->isBusy())
        return;
    Bulk->PatchTicked(this, kind, field, patchByName(kind));
}

void TBaseDataList::ChangeCategory()
{
    if (!allowed(ListOperation::Edit))
        return;
    // The category table and key field come from the list's tree; the definition supplies only the
    // caption and name field.
    Bulk->ChangeCategoryOfTicked(List->CategoryTable, List->CategoryKeyField, Def.categoryCaption,
                                 List->CategoryKeyField, Def.categoryNameField);
}

void TBaseDataList::Export()
{
    if (allowed(ListOperation::Export))
        ExportGridToFile(this, cxGDBTV_M);
}

void TBaseDataList::beginListMenu()
{
    AutoResfreshPop1 = new QMenu(this);
    N6 = List->RefreshAction;
    AutoResfreshPop1->addAction(N6);
    AutoResfreshPop1->addSeparator();
}

void TBaseDataList::endListMenu()
{
    // When the window adds no entries of its own, this separator directly follows the one from
    // beginListMenu, and QMenu shows such neighbours as one.
    AutoResfreshPop1->addSeparator();
    N8 = AutoResfreshPop1->addAction(QStringLiteral("导出数据"));
    AutoResfreshPop1->addSeparator();
    N1 = List->GridConfigAction;
    AutoResfreshPop1->addAction(N1);
    AttachGridMenu(cxGDBTV_M, AutoResfreshPop1);
    connect(N8, &QAction::triggered, this, &TBaseDataList::Export);
}

QMenu *TBaseDataList::addPatchMenu(const QList<ListPatchItem> &items, QList<QAction *> &actions)
{
    QMenu *batch = AutoResfreshPop1->addMenu(QStringLiteral("批量更新"));
    for (const ListPatchItem &item : items) {
        if (item.caption == QStringLiteral("-")) {
            batch->addSeparator();
            // The null keeps positions equal to those in items: for A, "-", B the actions are A,
            // null, B, so B stays at index 2. This holds only if actions arrives empty, as entries
            // are appended.
            actions.append(nullptr);
            continue;
        }
        QAction *a = batch->addAction(item.caption);
        a->setObjectName(QLatin1String(item.name));
        actions.append(a);
        if (item.kind == kListCategoryPatch) {
            connect(a, &QAction::triggered, this, &TBaseDataList::ChangeCategory);
        } else {
            // Copies for the lambda, which runs long after the loop's item reference has ended.
            const int kind = item.kind;
            const QString field = item.field;
            connect(a, &QAction::triggered, this, [this, kind, field] { BatchUpdate(kind, field); });
        }
    }
    return batch;
}

int TBaseDataList::stopState() const
{
    return RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 1 : 2;
}

void TBaseDataList::firstShown()
{
    List->Start();
}

void TBaseDataList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event again whenever a hidden window reappears; the flag keeps the first
    // read from repeating, and is set before firstShown so a nested show cannot re-enter it.
    if (m_shown)
        return;
    m_shown = true;
    firstShown();
}

void TBaseDataList::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget, unlike QDialog, does not close on Escape by itself.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
