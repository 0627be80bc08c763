/*
 * A list window driven by an OfficeListSpec, which supplies columns, view, rights, texts and the
 * editor to open. TPagedList reads the rows into FDM_Master1, the grid shows them, and an optional
 * pane below shows the long text of the current row. The first show starts the load; add, edit and
 * delete each check for a running operation and then for the right before they go on. Grid rows
 * and table rows are numbered separately, so row access goes through tableRow.
 */
#include "officelist.h"

#include "basedata/listbulk.h"
#include "basedata/listframe.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/screenplace.h"
#include "shell/Main.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

TOfficeList::TOfficeList(const OfficeListSpec &cfg, QWidget *owner) : QDialog(owner), m_spec(cfg)
{
    setObjectName(cfg.objectName);
    setWindowTitle(cfg.caption);

    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setCheckBoxSelection(true);
    cxGDBTV_M->setIndicatorVisible(true);
    ApplyListGridLook(cxGDBTV_M);
    if (cfg.showHint)
        cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    for (const OfficeListColumn &c : cfg.columns) {
        GridColumn col;
        col.fieldName = QLatin1String(c.field);
        col.caption = QString::fromUtf16(c.caption);
        col.width = c.width;
        col.readOnly = true;
        if (c.checkBox)
            col.editor = GridEditorKind::CheckBox;
        cxGDBTV_M->addColumn(col);
    }
    cxGDBTV_M->setColumnAutoWidth(cfg.fillWidth);
    cxGDBTV_M->setDataTable(&FDM_Master1);

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    List->TableName = cfg.view;
    List->Sort = cfg.sort;
    List->FetchFlag = 0;
    List->SearchCondition.clear();
    // A callback and not a copy, so it returns the ListCondition of the moment it is called.
    List->ConditionTail = [this] { return ListCondition; };
    // TPagedList brings a status bar, tree tabs and a search box; this window uses its reading
    // without them.
    for (QWidget *w : {static_cast<QWidget *>(List->StatusBar1), static_cast<QWidget *>(List->TreeTabs),
                       static_cast<QWidget *>(List->SearchEdit), static_cast<QWidget *>(List->SearchButton)})
        w->hide();
    Bulk = new TListBulkOps(List, cfg.serverTable, cfg.keyField);

    auto *bar = new QHBoxLayout;
    SpBtAdd = AddListBarButton(this, bar, "SpBtAdd", QStringLiteral("新增"));
    SpBtEdit = AddListBarButton(this, bar, "SpBtEdit", QStringLiteral("修改"));
    SpBtDelete = AddListBarButton(this, bar, "SpBtDelete", QStringLiteral("删除"));
    bar->addStretch(1);
    SpBtClose = AddListBarButton(this, bar, "SpBtClose", QStringLiteral("退出"));

    PopupMenu1 = new QMenu(this);
    N_Refresh = List->RefreshAction;
    PopupMenu1->addAction(N_Refresh);
    PopupMenu1->addSeparator();
    N_Export = PopupMenu1->addAction(QStringLiteral("导出数据"));
    AttachGridMenu(cxGDBTV_M, PopupMenu1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bar);
    // Without a content field the grid fills the window and no text pane is made; showContent then
    // returns at once.
    if (cfg.contentField.isEmpty()) {
        layout->addWidget(cxGDBTV_M, 1);
    } else {
        auto *split = new QSplitter(Qt::Vertical, this);
        split->addWidget(cxGDBTV_M);
        ContentPage = new QTabWidget(split);
        cxRichEdit1 = new QTextEdit(ContentPage);
        cxRichEdit1->setObjectName(QStringLiteral("cxRichEdit1"));
        cxRichEdit1->setReadOnly(true);
        cxRichEdit1->setAcceptRichText(false);
        ContentPage->addTab(cxRichEdit1, cfg.contentCaption);
        split->addWidget(ContentPage);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 1);
        layout->addWidget(split, 1);
        connect(cxGDBTV_M, &GridView::currentRowChanged, this, &TOfficeList::showContent);
        // A read can replace the rows without the current row number changing, so the pane is
        // refreshed after each read as well.
        connect(List, &TPagedList::listRead, this, &TOfficeList::showContent);
    }

    connect(SpBtAdd, &QToolButton::clicked, this, &TOfficeList::SpBtAddClick);
    connect(SpBtEdit, &QToolButton::clicked, this, &TOfficeList::SpBtEditClick);
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, &TOfficeList::SpBtEditClick);
    connect(SpBtDelete, &QToolButton::clicked, this, &TOfficeList::SpBtDeleteClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(N_Export, &QAction::triggered, this, &TOfficeList::ExportClick);
    connect(List, &TPagedList::listRead, this, &TOfficeList::listLoaded);
    // The deleted rows may have included the current one, so the pane is brought up to date before
    // deleteFinished is emitted.
    connect(Bulk, &TListBulkOps::runDone, this, [this] {
        showContent();
        emit deleteFinished();
    });
    if (cfg.designSize.isValid())
        resize(cfg.designSize);
}

TOfficeList::~TOfficeList()
{
    // FDM_Master1 is a member and is destroyed before the child widgets, which go in the QWidget
    // destructor. Detaching it here keeps the grid from pointing at a table that no longer exists.
    cxGDBTV_M->setDataTable(nullptr);
}

bool TOfficeList::isBusy() const
{
    return List->isBusy() || Bulk->isRunning();
}

void TOfficeList::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // With a design size the window was already sized in the constructor and is only centred;
    // without one it is fitted to the main window's client area.
    if (m_spec.designSize.isValid())
        CenterOnScreen(this);
    else
        SizeToMainClient(this);
    setWindowTitle(m_spec.caption);
    prepareList();
    LoadList();
}

void TOfficeList::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (!m_spec.designSize.isValid())
        EnsureMinSize(this);
}

// accept() and reject() both end here, so the table is closed whichever way the dialog is left.
void TOfficeList::done(int result)
{
    FDM_Master1.close();
    QDialog::done(result);
}

void TOfficeList::LoadList()
{
    List->ReadList();
}

// Returns true when the right is missing, after telling the user. Callers test isBusy() first, so
// no refusal appears while an operation is running.
bool TOfficeList::refused(const QString &right, const char *operation)
{
    if (HasRight(right))
        return false;
    ShowInfo(RefusalText(QStringLiteral("基础数据"), m_spec.module, QString::fromUtf8(operation)));
    return true;
}

// False also when the view row maps to no table row or the list has no opid column, so such a row
// counts as somebody else's.
bool TOfficeList::ownRow(int viewRow) const
{
    const int row = cxGDBTV_M->tableRow(viewRow);
    const int f = FDM_Master1.fieldIndex(u"opid");
    return row >= 0 && f >= 0 && FDM_Master1.toInt(row, f) == Session().OperatorId;
}

void TOfficeList::showContent()
{
    if (!cxRichEdit1)
        return;
    const int row = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    const int f = FDM_Master1.fieldIndex(m_spec.contentField);
    // The pane is emptied when there is no current row or the view lacks the content field, so it
    // never keeps the text of an earlier row.
    cxRichEdit1->setPlainText(row >= 0 && f >= 0 ? FDM_Master1.text(row, f) : QString());
}

void TOfficeList::SpBtAddClick()
{
    if (isBusy() || refused(m_spec.addRight, "新增"))
        return;
    // The last argument tells the editor its mode: 0 adds, 1 edits the current row.
    m_spec.openEditor(this, cxGDBTV_M, 0);
    showContent();
}

void TOfficeList::SpBtEditClick()
{
    if (isBusy() || refused(m_spec.editRight, "修改"))
        return;
    if (cxGDBTV_M->rowCount() == 0 || cxGDBTV_M->currentRow() < 0)
        return;
    // A double click on a row comes through here too, so it meets the same right and author checks
    // as the button.
    if (m_spec.authorOnly && !ownRow(cxGDBTV_M->currentRow())) {
        ShowInfo(Tr(m_spec.notAuthorEdit));
        return;
    }
    m_spec.openEditor(this, cxGDBTV_M, 1);
    showContent();
}

void TOfficeList::SpBtDeleteClick()
{
    if (isBusy() || refused(m_spec.deleteRight, "删除"))
        return;
    if (!m_spec.authorOnly) {
        Bulk->DeleteTicked();
        return;
    }
    // Rows of other authors are refused without a request.
    QSet<qint64> others;
    const int key = FDM_Master1.fieldIndex(m_spec.keyField);
    // Collects the keys of all foreign rows in the grid, ticked or not. For operator 7 and rows 31
    // (opid 7) and 32 (opid 9) the set is {32}: the callback returns the refusal for 32 and an
    // empty text, meaning no objection, for 31.
    for (int v = 0; v < cxGDBTV_M->rowCount(); ++v)
        if (!ownRow(v) && key >= 0)
            others.insert(FDM_Master1.toInt(cxGDBTV_M->tableRow(v), key));
    const QString refusal = Tr(m_spec.notAuthorDelete);
    // The set and the text are captured by value, so the callback does not depend on this method's
    // locals.
    Bulk->DeleteTicked([others, refusal](const BatchRow &row) { return others.contains(row.key) ? refusal : QString(); });
}

void TOfficeList::ExportClick()
{
    // Export has a right of its own, separate from those for changing rows.
    if (refused(m_spec.exportRight, "导出"))
        return;
    ExportGridToFile(this, cxGDBTV_M);
}
