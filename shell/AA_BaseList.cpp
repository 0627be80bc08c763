/*
 * Shows the lists of the system dictionary beside the entries of the chosen one, where entries can
 * be added, changed, deleted and exported. Choosing a list sets Spec and calls LoadList, which
 * fetches on a worker and then swaps the rows into the table behind the grid on the GUI thread.
 * Deleting also runs on a worker, with one request per selected row. Both work on copies of Spec
 * and the client, and both count in m_busy, so neither starts while the other runs. Adding and
 * changing go through a modal entry dialog that gets the grid as its target.
 */
#include "AA_BaseList.h"

#include "AA_BaseEdit1.h"
#include "Clt_ShowBillInfo.h"
#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/gridkit.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

QString refusal(const char16_t *operation)
{
    return RefusalText(QStringLiteral("基础数据"), QStringLiteral("系统字典"), QString::fromUtf16(operation));
}

}  // namespace

TFrm_AA_BaseList::TFrm_AA_BaseList(QWidget *owner)
    : QDialog(owner), NHP_Master1(std::make_shared<HttpClient>()), NHP_Edit1(std::make_shared<HttpClient>())
{
    setWindowTitle(QStringLiteral("系统字典"));
    resize(598, 544);

    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    SpBtAdd = new QToolButton(this);
    SpBtAdd->setText(QStringLiteral("新增"));
    SpBtEdit = new QToolButton(this);
    SpBtEdit->setText(QStringLiteral("修改"));
    SpBtDelete = new QToolButton(this);
    SpBtDelete->setText(QStringLiteral("删除"));
    SpBtClose = new QToolButton(this);
    SpBtClose->setText(QStringLiteral("退出"));
    buttons->addWidget(SpBtAdd);
    buttons->addWidget(SpBtEdit);
    buttons->addWidget(SpBtDelete);
    buttons->addStretch();
    buttons->addWidget(SpBtClose);
    layout->addLayout(buttons);

    auto *body = new QHBoxLayout;
    TreeView1 = new QTreeWidget(this);
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView1->setFixedWidth(150);
    // A tree item carries nothing but the caption, and TreeView1Click finds the list again by that
    // text. Captions therefore have to be unique among the lists.
    for (const DictionarySpec &s : DictionaryLists())
        TreeView1->addTopLevelItem(new QTreeWidgetItem(QStringList{s.Caption}));
    body->addWidget(TreeView1);

    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    cxGDBTV_M->setCheckBoxSelection(true);
    cxGDBTV_M->setColumnMovingEnabled(false);
    ShowRowNumbers(cxGDBTV_M, 35);
    auto column = [](const char *field, const char16_t *caption, int width, GridEditorKind editor, bool readOnly) {
        GridColumn c;
        c.fieldName = QLatin1String(field);
        c.caption = QString::fromUtf16(caption);
        c.width = width;
        c.editor = editor;
        c.readOnly = readOnly;
        return c;
    };
    cxGDBTV_M->addColumn(column("name", u"名称", 168, GridEditorKind::Text, false));
    cxGDBTV_M->addColumn(column("namecode", u"助记码", 120, GridEditorKind::Text, true));
    cxGDBTV_M->addColumn(column("defaultflag", u"默认标志", 90, GridEditorKind::CheckBox, false));
    // The flag reads the other way round from its field name: ticked means the entry is stopped.
    // The lookup frames accordingly load only rows with useflag=0.
    cxGDBTV_M->addColumn(column("useflag", u"停用标志", 90, GridEditorKind::CheckBox, false));
    ApplySharedGridStyles(cxGDBTV_M);
    cxGDBTV_M->setDataTable(&FDM_Master1);
    cxGDBTV_M->setColumnAutoWidth(true);
    body->addWidget(cxGDBTV_M, 1);
    layout->addLayout(body, 1);

    PopupMenu1 = GridContextMenu(cxGDBTV_M);
    N_Refresh = PopupMenu1->addAction(QStringLiteral("刷新"));
    N_Refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // The action also belongs to the window, not just to the menu, so that F5 works while the
    // context menu is closed.
    N_Refresh->setShortcutContext(Qt::WindowShortcut);
    addAction(N_Refresh);
    N_Export = PopupMenu1->addAction(QStringLiteral("导出数据"));

    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, [this](int) { SpBtEditClick(); });
    connect(SpBtAdd, &QToolButton::clicked, this, [this] { SpBtAddClick(); });
    connect(SpBtEdit, &QToolButton::clicked, this, [this] { SpBtEditClick(); });
    connect(SpBtDelete, &QToolButton::clicked, this, [this] { SpBtDeleteClick(); });
    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(N_Refresh, &QAction::triggered, this, [this] { LoadList(); });
    connect(N_Export, &QAction::triggered, this, [this] { ExportClick(); });
}

TFrm_AA_BaseList::~TFrm_AA_BaseList()
{
    // The grid is a child widget and is destroyed by the base class, after the member FDM_Master1
    // is gone. Detaching it here keeps it from reaching into a dead table.
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_AA_BaseList::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events come again, for instance when a minimised window is restored. Only the first one
    // chooses a list, so the user's own choice stays.
    if (m_shown)
        return;
    m_shown = true;
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
    // Selecting an item in code does not emit itemClicked, so the first load has to be started by
    // hand.
    TreeView1Click();
}

void TFrm_AA_BaseList::done(int result)
{
    // Accepting, rejecting and closing the dialog all pass through done, so the rows are released
    // whichever way it ends.
    FDM_Master1.close();
    QDialog::done(result);
}

void TFrm_AA_BaseList::TreeView1Click()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node)
        return;
    Spec.Condition.clear();
    Spec.Caption = node->text(0);
    if (const std::optional<DictionarySpec> s = DictionaryListByCaption(Spec.Caption))
        Spec = *s;
    // This has to follow the lookup, because the assignment above replaces the whole of Spec, its
    // NameField included.
    Spec.NameField = QStringLiteral("name");
    LoadList();
}

void TFrm_AA_BaseList::LoadList()
{
    // A load asked for while another load or a delete runs is dropped, not queued.
    if (isBusy())
        return;
    // The worker gets copies, because Spec belongs to the GUI thread and may change meanwhile. The
    // QPointer turns null when the window is destroyed, so the callbacks do not rest on a bare
    // this.
    const HttpClientPtr client = NHP_Master1;
    const DictionarySpec list = Spec;
    QPointer<TFrm_AA_BaseList> self(this);
    ++m_busy;
    RunOperation(
        this, Session().WaitLoadText,
        [=] {
            auto rows = std::make_shared<MemTable>();
            PageInfo page;
            LoadPage(*rows, *client, 0, list.TableName, QStringLiteral("*"), QLatin1String(kDictionaryListSort), 1,
                     list.Condition, &page);
            // page lives on the worker's stack and is captured by reference, so this lambda has to
            // finish before the worker function returns.
            onMain(self, [rows, &page](TFrm_AA_BaseList *w) {
                // Swapping the contents keeps the table object the grid is bound to; the old rows
                // go away with the shared pointer.
                w->FDM_Master1.swap(*rows);
                ShowGridLoadOutcome(w->cxGDBTV_M, page);
                ClearGridSort(w->cxGDBTV_M);
            });
        },
        [self] {
            onMain(self, [](TFrm_AA_BaseList *w) {
                // The count drops before the signal, so a slot of listLoaded may start the next
                // load or delete at once.
                --w->m_busy;
                if (w->cxGDBTV_M->rowCount() > 0)
                    FocusFirstGridRow(w->cxGDBTV_M);
                emit w->listLoaded();
            });
        });
}

void TFrm_AA_BaseList::openEntry(int mode)
{
    TFrm_AA_BaseEdit1 dialog(this);
    dialog.Spec = Spec;
    dialog.Spec.Condition.clear();
    dialog.Mode = mode;
    dialog.TargetView = cxGDBTV_M;
    dialog.exec();
    if (dialog.ReloadList)
        LoadList();  // saved without its key: the list shows it as the server has it
}

void TFrm_AA_BaseList::SpBtAddClick()
{
    if (!HasRight(QStringLiteral("0100103"))) {
        ShowInfo(refusal(u"新增"));
        return;
    }
    openEntry(0);
}

void TFrm_AA_BaseList::SpBtEditClick()
{
    // Double-clicking a row comes here too, so this check covers both ways into the change dialog.
    if (!HasRight(QStringLiteral("0100104"))) {
        ShowInfo(refusal(u"修改"));
        return;
    }
    if (cxGDBTV_M->rowCount() == 0 || cxGDBTV_M->currentRow() < 0)
        return;
    openEntry(1);
}

void TFrm_AA_BaseList::ExportClick()
{
    if (!HasRight(QStringLiteral("0100110"))) {
        ShowInfo(refusal(u"导出"));
        return;
    }
    ExportGridToFile(this, cxGDBTV_M);
}

void TFrm_AA_BaseList::SpBtDeleteClick()
{
    if (!HasRight(QStringLiteral("0100105"))) {
        ShowInfo(refusal(u"删除"));
        return;
    }
    if (cxGDBTV_M->rowCount() == 0 || isBusy())
        return;
    if (QMessageBox::question(this, QStringLiteral("询问"), QStringLiteral("是否确定删除？"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    // The selection is read on the GUI thread; the rows leave the list on it too.
    QList<BatchRow> rows;
    // Rows are identified by key from here on, since positions shift while rows leave: with rows 2
    // and 5 selected, removing row 2 moves the other to 4. Selected rows are view positions and
    // are translated to table rows before the key is read. The key is 0 when the field or the
    // table row is not found.
    const int keyField = FDM_Master1.fieldIndex(Spec.KeyField);
    for (int viewRow : cxGDBTV_M->selectedRows()) {
        const int tableRow = cxGDBTV_M->tableRow(viewRow);
        rows.append({viewRow, keyField < 0 || tableRow < 0 ? 0 : FDM_Master1.toInt(tableRow, keyField)});
    }
    const HttpClientPtr client = NHP_Edit1;
    const DictionarySpec list = Spec;
    QPointer<TFrm_AA_BaseList> self(this);
    // The worker lambda writes the result and the closing one reads it; each holds its own copy of
    // the pointer.
    auto result = std::make_shared<QString>();
    ++m_busy;
    RunOperation(
        this, Session().WaitDeleteText,
        [=] {
            *result = RunBatch(
                rows,
                [&](const BatchRow &row) {
                    return DeleteRecords(*client, DeleteRequest{.tbname = list.TableName,
                                                                .condition = DictionaryKeyCondition(list, row.key)});
                },
                [&](const BatchRow &row) {
                    onMain(self, [row, list](TFrm_AA_BaseList *w) {
                        MemTable &t = w->FDM_Master1;
                        // A successful locate makes the row current, which viewRow and
                        // deleteCurrent below depend on. A key no longer in the table leaves the
                        // list untouched.
                        if (!t.locate(list.KeyField, row.key))
                            return;
                        const int viewRow = w->cxGDBTV_M->viewRow(t.currentRow());
                        // The row is deselected while it still exists, because its view position
                        // is valid only until the delete.
                        w->cxGDBTV_M->setRowSelected(viewRow, false);
                        t.deleteCurrent();
                        t.commitUpdates();
                    });
                });
        },
        [self, result] {
            onMain(self, [result](TFrm_AA_BaseList *w) {
                --w->m_busy;
                ShowBatchFailures(w, *result);
                emit w->deleteFinished();
            });
        });
}
