/*
 * Shows the server log in a paged grid and turns period clicks and keyword searches into the
 * list's condition. The window itself reads nothing: it fills in List->SearchCondition, TPagedList
 * reads the page into FDM_Master1, and the grid displays that table. A period and a keyword
 * replace each other, because both write the same condition. Deleting goes through TListBulkOps
 * after an administrator check, and both helpers report back through the window's signals.
 */
#include "Clt_SysLog.h"

#include "Clt_OpLog.h"
#include "officerequests.h"

#include "basedata/listbulk.h"
#include "basedata/listframe.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These texts are the node labels and also the argument of SysLogPeriodCondition, so changing one
// changes both. 今日 must stay first, because showEvent selects the first child to match its
// starting condition.
const char16_t *const kPeriods[] = {u"今日", u"昨日", u"本周", u"上周", u"本月", u"上月", u"今年", u"去年"};

}  // namespace

TFrm_Clt_SysLog::TFrm_Clt_SysLog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Frm_Clt_SysLog"));
    setWindowTitle(QStringLiteral("系统日志"));

    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setCheckBoxSelection(true);
    cxGDBTV_M->setIndicatorVisible(true);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    ApplyListGridLook(cxGDBTV_M);
    AddLogColumns(cxGDBTV_M);
    cxGDBTV_M->setDataTable(&FDM_Master1);

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    List->TableName = QStringLiteral("v_xt_log a");
    List->Sort = QStringLiteral("logid desc");
    // The list brings its own tree tabs; they are hidden because the period tree takes their place
    // in the layout.
    List->TreeTabs->hide();
    List->ListRead = [this] { emit listRead(); };
    // Rows are read from the view but deleted from the table xt_log, with logid as the key.
    Bulk = new TListBulkOps(List, QStringLiteral("xt_log"), QStringLiteral("logid"));

    // The period tree.
    PageControl1 = new QTabWidget(this);
    TreeView1 = new QTreeWidget(PageControl1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *root = new QTreeWidgetItem(TreeView1, {QStringLiteral("全部")});
    for (const char16_t *p : kPeriods) {
        auto *node = new QTreeWidgetItem(root, {QString::fromUtf16(p)});
        node->setToolTip(0, node->text(0));
    }
    TreeView1->expandAll();
    PageControl1->addTab(TreeView1, QStringLiteral("日期"));
    PageControl1->setMinimumWidth(160);

    // The top bar.
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("请输入查询关键词："), this));
    List->SearchEdit->setPlaceholderText(QStringLiteral("操作员/单据编号/事件等"));
    bar->addWidget(List->SearchEdit, 1);
    // The search box, this button and the refresh action belong to List. The members only point to
    // them, so there is one object of each, not a copy.
    SpBtSearch = List->SearchButton;
    bar->addWidget(SpBtSearch);
    bar->addStretch(1);
    SpBtDelete = AddListBarButton(this, bar, "SpBtDelete", QStringLiteral("删除"));
    SpBtClose = AddListBarButton(this, bar, "SpBtClose", QStringLiteral("退出"));

    PopupMenu1 = new QMenu(this);
    N_Refresh = List->RefreshAction;
    PopupMenu1->addAction(N_Refresh);
    PopupMenu1->addSeparator();
    N_Export = PopupMenu1->addAction(QStringLiteral("导出数据"));
    AttachGridMenu(cxGDBTV_M, PopupMenu1);

    LayTreeAndGrid(this, PageControl1, bar, cxGDBTV_M, List->StatusBar1, 180, 735);

    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { TreeView1Click(node); });
    connect(List->SearchEdit, &QLineEdit::returnPressed, this, &TFrm_Clt_SysLog::KeywordSearch);
    connect(SpBtSearch, &QToolButton::clicked, this, &TFrm_Clt_SysLog::KeywordSearch);
    connect(SpBtDelete, &QToolButton::clicked, this, &TFrm_Clt_SysLog::DeleteSelectedLogs);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);
    connect(N_Export, &QAction::triggered, this, [this] { ExportGridToFile(this, cxGDBTV_M); });
    // Connects signal to signal: the end of a bulk run goes out as the window's own
    // deleteFinished.
    connect(Bulk, &TListBulkOps::runDone, this, &TFrm_Clt_SysLog::deleteFinished);
    resize(915, 508);
}

TFrm_Clt_SysLog::~TFrm_Clt_SysLog()
{
    // FDM_Master1 is a member and is destroyed right after this body, while the grid, a child
    // widget, lives until ~QWidget. Without unbinding, the grid would point to a destroyed table
    // in between.
    cxGDBTV_M->setDataTable(nullptr);
}

bool TFrm_Clt_SysLog::isBusy() const
{
    return List->isBusy() || Bulk->isRunning();
}

void TFrm_Clt_SysLog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    const SessionSettings &s = Session();
    // Both sizes must be known; otherwise the size set in the constructor stays.
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    List->CurrentPage = 1;
    List->FetchFlag = 1;
    List->PageAction = PageFirst;
    // Condition and paging are set before ReadList so that the first read is already limited to
    // today. Selecting the node in code does not emit itemClicked, so it causes no second read.
    List->SearchCondition = SysLogPeriodCondition(QStringLiteral("今日"));
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0)->child(0));
    List->ReadList();
}

void TFrm_Clt_SysLog::TreeView1Click(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // Only the root has no parent, and it lifts the period limit with "1=1"; every other node
    // passes its label on.
    List->SearchCondition = node->parent() ? SysLogPeriodCondition(node->text(0)) : QStringLiteral("1=1");
    List->NewFilter();
}

void TFrm_Clt_SysLog::KeywordSearch()
{
    // Overwrites the period condition instead of adding to it, so a keyword search covers the log
    // of all periods.
    List->SearchCondition = SysLogKeywordCondition(List->SearchEdit->text());
    List->NewFilter();
}

void TFrm_Clt_SysLog::DeleteSelectedLogs()
{
    // Log rows are the administrator's to delete, also when the window was reached otherwise.
    if (!IsAdministrator(Session())) {
        ShowInfo(kRefusalAdminOnly);
        return;
    }
    Bulk->DeleteTicked();
}

void TFrm_Clt_SysLog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrm_Clt_SysLog::closeEvent(QCloseEvent *event)
{
    // Closing a QWidget normally just hides it, so the rows are released here and do not wait for
    // the destructor.
    FDM_Master1.close();
    QWidget::closeEvent(event);
}

void RegisterSysLogWindow()
{
    // The factory ignores the open request and gives the new window its owner as parent, so the
    // owner deletes it at the latest.
    SetCommandWindow(QStringLiteral("B_S_SysLog"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_SysLog(owner); });
}
