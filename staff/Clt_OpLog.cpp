/*
 * Shows the log rows of one document in a read-only grid that can be exported. The caller sets
 * LogBillId and LogKind before the window shows, because the first show starts the load. A worker
 * fills a table of its own, and the main thread then swaps it into the one the grid displays and
 * emits loaded(). RegisterOperationLogWindow installs the function that opens the window for a
 * document.
 */
#include "Clt_OpLog.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

// Both numbers go in as decimal text: bill 12 with flag 3 gives "billid=12 and logflag=3".
QString DocumentLogCondition(int billId, int logFlag)
{
    return QStringLiteral("billid=") + QString::number(billId) + QStringLiteral(" and logflag=") + QString::number(logFlag);
}

void AddLogColumns(GridView *grid)
{
    GridColumn type;
    type.fieldName = QStringLiteral("loginflag");
    type.caption = QStringLiteral("类型");
    type.width = 90;
    type.editor = GridEditorKind::ImageComboBox;
    type.readOnly = true;
    // The stored number is shown as a caption: 0 as 电脑端 and 1 as 手机端.
    type.imageItems = {{0, QStringLiteral("电脑端"), 0}, {1, QStringLiteral("手机端"), 1}};
    grid->addColumn(type);
    const struct {
        const char *field;
        const char16_t *caption;
        int width;
    } cols[] = {{"by_op", u"操作员", 100}, {"opdate", u"操作时间", 150}, {"billcode", u"单据编号", 150}, {"opcontent", u"事件", 300}};
    for (const auto &c : cols) {
        GridColumn col;
        col.fieldName = QLatin1String(c.field);
        col.caption = QString::fromUtf16(c.caption);
        col.width = c.width;
        col.readOnly = true;
        grid->addColumn(col);
    }
}

TFrm_Clt_OpLog::TFrm_Clt_OpLog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_Clt_OpLog"));
    setWindowTitle(QStringLiteral("操作日志"));
    NHP_Master1 = std::make_shared<HttpClient>();

    auto *v = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    SpBtExport = new QToolButton(this);
    SpBtExport->setObjectName(QStringLiteral("SpBtExport"));
    SpBtExport->setText(QStringLiteral("导出"));
    SpBtExport->setAutoRaise(true);
    SpBtClose = new QToolButton(this);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    SpBtClose->setText(QStringLiteral("退出"));
    SpBtClose->setAutoRaise(true);
    bar->addWidget(SpBtExport);
    bar->addStretch(1);
    bar->addWidget(SpBtClose);
    v->addLayout(bar);

    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    ApplyListGridLook(cxGDBTV_M);
    cxGDBTV_M->setIndicatorVisible(true);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    cxGDBTV_M->tableView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AddLogColumns(cxGDBTV_M);
    // The grid works on the member table itself, which is why LoadDocumentLog swaps rows into it
    // and does not replace the object.
    cxGDBTV_M->setDataTable(&FDM_Master1);
    v->addWidget(cxGDBTV_M, 1);

    connect(SpBtExport, &QToolButton::clicked, this, [this] { ExportGridToFile(this, cxGDBTV_M); });
    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_OpLog::~TFrm_Clt_OpLog()
{
    // A load may still be running when the window goes, so destruction waits for its workers, with
    // 30000 as the limit.
    waitForWorkers(this, 30000);
}

void TFrm_Clt_OpLog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // m_shown lets only the first show pass, so showing the window again does not load again.
    if (!SizeOnFirstShow(this, m_shown))
        return;
    LoadDocumentLog();
}

void TFrm_Clt_OpLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

void TFrm_Clt_OpLog::done(int result)
{
    FDM_Master1.close();
    QDialog::done(result);
}

void TFrm_Clt_OpLog::LoadDocumentLog()
{
    m_loading = true;
    QPointer<TFrm_Clt_OpLog> self(this);
    const HttpClientPtr http = NHP_Master1;
    // The condition is built here, before the worker starts, so the worker does not read the
    // window's members.
    const QString condition = DocumentLogCondition(LogBillId, LogKind);
    // Shared by both steps below: the worker fills it while the grid keeps its own table, and it
    // lives until the last of them is done.
    auto rows = std::make_shared<MemTable>();
    RunOperation(
        this, Session().WaitLoadText,
        [http, condition, rows] {
            LoadPage(*rows, *http, 0, QStringLiteral("v_xt_log"), QStringLiteral("*"), QStringLiteral("logid asc"), 1, condition);
        },
        [self, rows] {
            onMain(self, [&](TFrm_Clt_OpLog *w) {
                // Swap first, then drop the old sort, and focus a row only when the new table is
                // open and has one.
                w->FDM_Master1.swap(*rows);
                ClearGridSort(w->cxGDBTV_M);
                if (w->FDM_Master1.isOpen() && w->FDM_Master1.rowCount() > 0)
                    FocusFirstGridRow(w->cxGDBTV_M);
                w->m_loading = false;
                emit w->loaded();
            });
        });
}

void RegisterOperationLogWindow()
{
    SetOperationLogWindow([](int billId, int logFlag) {
        // The window lives on the stack and is destroyed when exec() returns, before the parent
        // that it borrows from the active window.
        TFrm_Clt_OpLog w(QApplication::activeWindow());
        // Both values must be set before exec(), since showing the window already builds the
        // condition from them.
        w.LogBillId = billId;
        w.LogKind = logFlag;
        w.exec();
    });
}
