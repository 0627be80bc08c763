/*
 * Builds the common frame of a report window and passes its work to a paged list, which fills
 * FDM_Master1 for the grid to show. Column rules are collected through configureColumns and handed
 * to the list before it builds columns. At each read prepareRead supplies a reader on the GUI
 * thread, the list runs it on the worker, and afterRead and reportRead follow. A derived window
 * must set GridKey before the first RunGridWorker and ExportRight before an export.
 */
#include "statshell.h"

#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/Clt_GridCfg.h"
#include "shell/gridcfg.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes the button but does not place it; the caller adds it to the bar's layout.
QToolButton *barButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setAutoRaise(true);
    b->setFixedSize(60, 24);
    return b;
}

// The panel is put in no layout, so it floats over the window and needs an explicit size. The
// frame is moved under it, which makes showing, hiding and deleting the panel act on both.
QWidget *lookupPanel(QWidget *parent, const char *name, QWidget *frame, int width)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto *l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    frame->setParent(panel);
    l->addWidget(frame);
    panel->resize(width, 260);
    panel->hide();
    return panel;
}

}  // namespace

// The virtual hooks are reached through lambdas stored here and run later. No read may start
// inside this constructor, because prepareRead and configureColumns are still pure virtual then.
TStatShell::TStatShell(QWidget *parent, bool withCollapse, bool withPrint) : QWidget(parent)
{
    const SessionSettings &s = Session();
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    // Restored from maximised in the main window's area it keeps the least size of every window,
    // so its filters, title and grid stay readable.
    setMinimumSize(835, 500);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    setFont(f);

    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setFooterVisible(true);
    cxGDBTV_M->setCheckBoxSelection(true);
    ApplyListGridLook(cxGDBTV_M);
    cxGDBTV_M->setSortingEnabled(true);
    cxGDBTV_M->setDataTable(&FDM_Master1);

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    // The list brings its own status bar, tree tabs and search; these windows filter through the
    // left panel, so those parts stay hidden.
    List->StatusBar1->hide();
    List->TreeTabs->hide();
    List->SearchEdit->hide();
    List->SearchButton->hide();
    // The panel is read here, on the GUI thread. The reader is captured by value, so the worker
    // keeps its own copy and need not touch the widgets.
    List->ReadStarting = [this] {
        StatReader read = prepareRead();
        List->CheckedReader = [read](MemTable &rows, const HttpClient &client, const QString &) {
            // An empty reader returns the empty string, which counts as a successful read, and
            // leaves the rows as they were given.
            return read ? read(rows, client) : QString();
        };
    };
    // The signal comes last, so its receivers find the groups expanded and the window's own
    // afterRead work done.
    List->ListRead = [this] {
        cxGDBTV_M->expandAllGroups();
        afterRead();
        emit reportRead();
    };
    List->ColumnsBuilt = [this](const QString &) { columnsBuilt(); };

    LeftPanel = new QWidget(this);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftPanel->setFixedWidth(220);
    LeftLayout = new QVBoxLayout(LeftPanel);
    LeftLayout->setContentsMargins(0, 0, 0, 0);
    LeftLayout->setSpacing(2);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(50);
    auto *top = new QHBoxLayout(bar);
    top->setContentsMargins(4, 0, 4, 0);
    CheckBox23 = new QCheckBox(bar);
    CheckBox23->setObjectName(QStringLiteral("CheckBox23"));
    LB_Msg = new QLabel(bar);
    LB_Msg->setObjectName(QStringLiteral("LB_Msg"));
    LB_Msg->setAlignment(Qt::AlignCenter);
    LB_Msg->setWordWrap(true);
    QFont mf = LB_Msg->font();
    mf.setPixelSize(16);
    mf.setBold(true);
    LB_Msg->setFont(mf);
    QPalette mp = LB_Msg->palette();
    mp.setColor(QPalette::WindowText, Qt::red);
    LB_Msg->setPalette(mp);
    top->addWidget(CheckBox23);
    top->addWidget(LB_Msg, 1);
    // Without printing the pointer stays null, so test it before use. Its click is not connected
    // in this constructor.
    if (withPrint) {
        SpeedButton1 = barButton(bar, "SpeedButton1", QStringLiteral("打印"));
        top->addWidget(SpeedButton1);
    }
    SpeedButton2 = barButton(bar, "SpeedButton2", QStringLiteral("导出"));
    SpBtClose = barButton(bar, "SpBtClose", QStringLiteral("退出"));
    top->addWidget(SpeedButton2);
    top->addWidget(SpBtClose);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(bar);
    right->addWidget(cxGDBTV_M, 1);
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    main->addWidget(LeftPanel);
    main->addLayout(right, 1);

    AutoResfreshPop1 = new QMenu(this);
    // The action belongs to the list; the menu shows it without taking ownership, so both share
    // one state.
    Refresh1 = List->RefreshAction;
    AutoResfreshPop1->addAction(Refresh1);
    AutoResfreshPop1->addSeparator();
    // N2 and N3 stay null when the window has no collapse entries.
    if (withCollapse) {
        N2 = AutoResfreshPop1->addAction(QStringLiteral("收拢"));
        N3 = AutoResfreshPop1->addAction(QStringLiteral("展开"));
        AutoResfreshPop1->addSeparator();
        connect(N2, &QAction::triggered, this, [this] { cxGDBTV_M->collapseAllGroups(); });
        connect(N3, &QAction::triggered, this, [this] { cxGDBTV_M->expandAllGroups(); });
    }
    N5 = new QAction(QStringLiteral("表格列配置"), this);
    AutoResfreshPop1->addAction(N5);
    AttachGridMenu(cxGDBTV_M, AutoResfreshPop1);
    connect(N5, &QAction::triggered, this, &TStatShell::GridConfigClick);

    Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(this);
    PL_OneQuery = lookupPanel(this, "PL_OneQuery", Frm_AA_OneQuery1, 400);
    Frm_AA_TwoQuery1 = new TFrm_AA_TwoQuery(this);
    PL_TwoQuery = lookupPanel(this, "PL_TwoQuery", Frm_AA_TwoQuery1, 600);

    // clicked fires for the user's click and not for setChecked, so a window can set the starting
    // tick without causing a rebuild.
    connect(CheckBox23, &QCheckBox::clicked, this, &TStatShell::RebuildGrid);
    connect(SpeedButton2, &QToolButton::clicked, this, &TStatShell::ExportClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);
}

TStatShell::~TStatShell()
{
    // Members are destroyed after this body but before the QWidget base deletes its children, so
    // the grid outlives FDM_Master1 for a moment. Detaching it here keeps it from using a dead
    // table.
    cxGDBTV_M->setDataTable(nullptr);
}

bool TStatShell::isBusy() const { return List->isBusy(); }

// Starts from fresh options each time, so nothing remains of the rules from the previous grouping
// state. Summaries are switched on before configureColumns, which lets a window override them.
void TStatShell::takeColumnRules()
{
    List->GridConfigKey = GridKey;
    GridBuildOptions options;
    options.summaries = true;
    configureColumns(options);
    List->BuildOptions = options;
}

void TStatShell::RunGridWorker()
{
    takeColumnRules();
    List->RunColumnStep();
}

// Used when the grouping box changes: the window's rules may differ, but the stored column
// configuration does not, so it is not read again.
void TStatShell::RebuildGrid()
{
    takeColumnRules();
    List->RebuildColumns();
}

void TStatShell::RunReportWorker() { List->ReadList(); }

// The configuration is read again after the dialog returns true; otherwise the grid stays as it
// is.
void TStatShell::GridConfigClick()
{
    if (ShowGridColumnConfig(GridKey, this))
        RunGridWorker();
}

// The right is checked at the click, and without it a message is shown and nothing is exported. A
// banded grid goes through its own exporter.
void TStatShell::ExportClick()
{
    if (!HasRight(ExportRight)) {
        ShowInfo(RefusalText(QStringLiteral("员工目录"), windowTitle(), QStringLiteral("导出")));
        return;
    }
    if (cxGDBTV_M->isBanded())
        ExportBandedGridToFile(this, cxGDBTV_M);
    else
        ExportGridToFile(this, cxGDBTV_M);
}

// Escape closes the window and stops there; other keys go on to the base class.
void TStatShell::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Closing a widget just hides it unless it is set to delete on close, so the table is closed here
// and not left to the destructor.
void TStatShell::closeEvent(QCloseEvent *event)
{
    FDM_Master1.close();
    QWidget::closeEvent(event);
}
