#include "listframe.h"

#include "platform/gridview.h"
#include "shell/pagedlist.h"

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
    for (QRadioButton *b : {all, normal, stopped}) {
        states->addWidget(b);
        QObject::connect(b, &QRadioButton::clicked, list, [list] {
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
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({leftWidth, rightWidth});
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter, 1);
    layout->addWidget(statusBar);
}
