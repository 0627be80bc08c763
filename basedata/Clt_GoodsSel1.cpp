/*
 * Shows a paged, searchable product list and turns the ticked products into lines of the caller's
 * table. The constructor sets up the list, its conditions and the layout, and the first show
 * starts loading. On confirmation the GUI thread records the ticked rows, a worker fetches the
 * values that new lines need, and the GUI thread writes the lines in parts while the reads go on.
 * Both sides share one SelectionFill, whose lock, flags and semaphore keep the parts in order and
 * hold the worker until the last part is done.
 */
#include "Clt_GoodsSel1.h"
#include "core/registry.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// Lines filled in one step of the GUI thread.
constexpr qsizetype kFillPart = 50;
// Ticked rows made products in one turn of the GUI thread.
constexpr qsizetype kTakeSlice = 500;
// Connections a page's thumbnails are read over at once.
constexpr int kThumbnailLanes = 4;

// A function-local static is built on first use, so an opener can be registered during start-up
// whatever the order of static initialisation. Setter and getter share this one instance.
GoodsEditorOpener &goodsEditor()
{
    static GoodsEditorOpener opener;
    return opener;
}

const QString kAddRefusal = QStringLiteral(
    "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品目录中添加【新增】权限！");
const QString kEditRefusal = QStringLiteral(
    "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品目录中添加【修改】权限！");

}  // namespace

// A fill of ticked products: the worker reads, the GUI thread writes the lines read so far.
struct TFrm_Clt_GoodsSel1::SelectionFill {
    SelectionFill(TFrm_Clt_GoodsSel1 *d, QList<int> table, QList<int> rows, QSet<QString> codes, GoodsLineContext c)
        : dialog(d), tableRows(std::move(table)), viewRows(std::move(rows)), lined(std::move(codes)), context(std::move(c))
    {
    }
    const QPointer<TFrm_Clt_GoodsSel1> dialog;
    // This list, viewRows, products and isNew run in parallel: index i means the same ticked
    // product in each of them.
    const QList<int> tableRows;  // processing order
    const QList<int> viewRows;
    // Taken from the table rows in slices on the GUI thread before the reads begin.
    QList<GoodsProduct> products;
    QList<bool> isNew;    // gets a new line: its values are read first
    QSet<QString> lined;  // the codes that have a line or get one, letters in any case
    const GoodsLineContext context;
    // Atomic because the GUI thread sets it while the worker tests it in its loop without taking
    // the lock.
    std::atomic_bool stop = false;  // a line could not be written: no more reads
    // Also the index in products of the next part's first entry, since parts arrive in processing
    // order.
    qsizetype done = 0;             // GUI thread: products written
    QSemaphore written;             // released when the last part is written
    QMutex lock;                    // guards the rest
    QList<GoodsLineFetched> ready;  // read, not yet written
    QString failure;                // the reads' failure text
    bool readsDone = false;
    // Keeps at most one write step pending, so parts cannot overtake each other.
    bool queued = false;            // a write step is queued
};

// Works in three passes: collect the file names, fetch them in parallel, then store the pictures.
// Only the calling thread touches rows; the parallel part fills a separate vector.
void LoadGoodsThumbnails(MemTable &rows, const QStringList &columns, const HttpClient &client,
                         const QString &pictureField)
{
    if (!columns.contains(pictureField, Qt::CaseInsensitive))
        return;
    const int name = rows.fieldIndex(u"by_filename");
    const int pic = rows.fieldIndex(pictureField);
    if (name < 0 || pic < 0)
        return;
    struct Picture {
        int row;
        QString file;
        QByteArray data;
    };
    // Complete before the fetches start, so it is not resized under them. Each fetch writes only
    // its own element and needs no lock.
    std::vector<Picture> pictures;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QString file = rows.text(row, name);
        // The small picture is asked for under the prefixed name: a row naming a.jpg fetches
        // s_a.jpg.
        if (!file.isEmpty())
            pictures.push_back({row, QStringLiteral("s_") + file, {}});
    }
    // a page's small pictures come over a few connections at once
    parallelFor(int(pictures.size()), kThumbnailLanes, [&](int i) {
        bool ok = false;
        QByteArray data = GetServerFile(client, QStringLiteral("1"), pictures[size_t(i)].file, &ok);
        if (ok)
            pictures[size_t(i)].data = std::move(data);
    });
    for (const Picture &p : pictures)
        if (!p.data.isEmpty())
            rows.setValue(p.row, pic, p.data);
}

void SetGoodsEditorOpener(GoodsEditorOpener opener) { SetHook(goodsEditor(), std::move(opener), "SetGoodsEditorOpener"); }
GoodsEditorOpener GoodsEditorOpenerOf() { return goodsEditor(); }

// The subquery refers to a.goodsid, so the outer query must give its product table the alias a, as
// this dialog's TableName does. For storeId 7 the text ends in b.storeid=7).
QString StockOutStoreCondition(int storeId)
{
    return QStringLiteral(" exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=")
           + QString::number(storeId) + QStringLiteral(")");
}

// Matches t anywhere in any of the fields. The outer parentheses hold all the alternatives
// together, so a condition appended with "and" limits every one of them and not just the last.
QString GoodsSelSearchCondition(const QString &t)
{
    return QStringLiteral(" (a.tablecode like '%") + t + QStringLiteral("%' or ") + QStringLiteral(" (a.name like '%") + t
           + QStringLiteral("%' or a.namecode like '%") + t + QStringLiteral("%') or") + QStringLiteral(" a.goodsmodal like '%")
           + t + QStringLiteral("%'  or") + QStringLiteral(" a.providerno like '%") + t + QStringLiteral("%' or")
           + QStringLiteral(" a.barcode like '%") + t + QStringLiteral("%' or") + QStringLiteral(" a.remark like '%") + t
           + QStringLiteral("%')");
}

TFrm_Clt_GoodsSel1::TFrm_Clt_GoodsSel1(QWidget *owner)
    : QDialog(owner), NHP_File1(std::make_shared<HttpClient>()), NHP_GoodsPrice(std::make_shared<HttpClient>())
{
    setWindowTitle(QStringLiteral("批量选择产品"));
    NHP_GoodsPrice->keepAlive = true;  // one read per ticked product: one connection for the run
    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setCheckBoxSelection(true);
    ApplyListGridLook(cxGDBTV_M);
    cxGDBTV_M->setDataTable(&FDM_Master1);

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    // The alias a is part of the contract with the search, stop and warehouse conditions, which
    // all prefix their fields with it.
    List->TableName = QStringLiteral("v_aa_goodslist a");
    List->Sort = QStringLiteral("goodsid asc");
    List->GridConfigKey = QStringLiteral("选择产品主项");
    List->ReadBesideColumns = true;  // fields "*": the page does not hang on the columns
    List->CategoryTable = QStringLiteral("aa_goodstype");
    List->CategoryKeyField = QStringLiteral("goodstypeid");
    List->SearchItems = {{QString::fromUtf16(kSearchFuzzyText), GoodsSelSearchCondition}};
    // ExtraCondition is read when the list asks for the tail, not here, because the caller sets it
    // after construction. Each piece starts with "and" since it is appended to a condition.
    List->ConditionTail = [this] {
        QString tail = QStringLiteral(" and a.useflag=0");
        if (!ExtraCondition.isEmpty())
            tail += QStringLiteral(" and ") + ExtraCondition;
        return tail;
    };
    // The hook captures the shared client instead of the dialog, so it can run on a worker without
    // touching dialog members.
    const HttpClientPtr files = NHP_File1;
    List->AfterRead = [files](MemTable &rows, const QStringList &columns) {
        LoadGoodsThumbnails(rows, columns, *files, QStringLiteral("picfile"));
    };
    GridBuildOptions &o = List->BuildOptions;
    const QList<GridImageComboItem> units{{0, QStringLiteral("基本单位"), -1},
                                          {1, QStringLiteral("辅助单位1"), -1},
                                          {2, QStringLiteral("辅助单位2"), -1}};
    o.imageItems.insert(QStringLiteral("r_unitflag"), units);
    o.imageItems.insert(QStringLiteral("c_unitflag"), units);
    o.imageItems.insert(QStringLiteral("goodsflag"),
                        {{0, QStringLiteral("成品"), -1}, {1, QStringLiteral("材料"), -1}});

    // Toolbar.
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    auto tool = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(toolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    ToolButton7 = tool("ToolButton7", QStringLiteral("新增"));
    ToolButton8 = tool("ToolButton8", QStringLiteral("修改"));
    ToolButton1 = tool("ToolButton1", QStringLiteral("选择"));
    ToolButton4 = tool("ToolButton4", QStringLiteral("    退出    "));
    // A widget in a toolbar is shown and hidden through the action that addWidget returns; hiding
    // the button itself would not last.
    toolBar->addWidget(ToolButton7)->setVisible(false);
    toolBar->addWidget(ToolButton8)->setVisible(false);
    toolBar->addWidget(ToolButton1);
    toolBar->addWidget(ToolButton4);

    // Search panel.
    auto *top = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("请输入查询关键词："), this);
    List->SearchEdit->setPlaceholderText(QStringLiteral("编号/名称/助记码/规格型号/条码"));
    CheckBox1 = new QCheckBox(QStringLiteral("连续选择"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    top->addWidget(Label1);
    top->addWidget(List->SearchEdit, 1);
    top->addWidget(List->SearchButton);
    top->addWidget(CheckBox1);

    // List menu.
    AutoResfreshPop1 = new QMenu(this);
    // Refresh and column configuration are the list's own actions, placed in this menu and not
    // duplicated.
    N6 = List->RefreshAction;
    AutoResfreshPop1->addAction(N6);
    AutoResfreshPop1->addSeparator();
    N3 = AutoResfreshPop1->addAction(QStringLiteral("新增产品"));
    N4 = AutoResfreshPop1->addAction(QStringLiteral("修改产品"));
    AutoResfreshPop1->addSeparator();
    N1 = List->GridConfigAction;
    AutoResfreshPop1->addAction(N1);
    AttachGridMenu(cxGDBTV_M, AutoResfreshPop1);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(top);
    rightLayout->addWidget(cxGDBTV_M, 1);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(List->TreeTabs);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 700});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(toolBar);
    layout->addWidget(splitter, 1);
    layout->addWidget(List->StatusBar1);

    connect(ToolButton1, &QToolButton::clicked, this, &TFrm_Clt_GoodsSel1::ToolButton1Click);
    connect(ToolButton4, &QToolButton::clicked, this, &QDialog::reject);
    connect(ToolButton7, &QToolButton::clicked, this, &TFrm_Clt_GoodsSel1::N3Click);
    connect(ToolButton8, &QToolButton::clicked, this, &TFrm_Clt_GoodsSel1::N4Click);
    connect(N3, &QAction::triggered, this, &TFrm_Clt_GoodsSel1::N3Click);
    connect(N4, &QAction::triggered, this, &TFrm_Clt_GoodsSel1::N4Click);
    // Checked once, so the opener has to be registered before the dialog is constructed for these
    // four controls to be enabled.
    const bool editor = bool(GoodsEditorOpenerOf());
    N3->setEnabled(editor);
    N4->setEnabled(editor);
    ToolButton7->setEnabled(editor);
    ToolButton8->setEnabled(editor);
}

TFrm_Clt_GoodsSel1::~TFrm_Clt_GoodsSel1()
{
    // FDM_Master1 is a member and is destroyed before the base class deletes the child grid.
    // Detaching first keeps the grid from holding a pointer to a dead table.
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_Clt_GoodsSel1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The code below is for the first show. Loading waits until then so that the caller's pick
    // target members are already set.
    if (!SizeOnFirstShow(this, m_shown))
        return;
    if (TargetGrid)
        List->LockedGrids = {TargetGrid};
    List->Start();
}

void TFrm_Clt_GoodsSel1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

// Adds a product in the category selected in the tree. The list is read again only if the editor
// asks for it through reloadList.
void TFrm_Clt_GoodsSel1::N3Click()
{
    if (!HasRight(QStringLiteral("0100903"))) {
        ShowInfo(kAddRefusal);
        return;
    }
    if (const GoodsEditorOpener open = GoodsEditorOpenerOf()) {
        if (open(this, cxGDBTV_M, 0, List->SelectedCategoryId(), List->SelectedCategoryName()).reloadList)
            List->Refresh();
    }
}

void TFrm_Clt_GoodsSel1::N4Click()
{
    if (!HasRight(QStringLiteral("0100904"))) {
        ShowInfo(kEditRefusal);
        return;
    }
    // The editor changes the grid's current row, so an empty list leaves nothing to open.
    if (cxGDBTV_M->rowCount() == 0)
        return;
    if (const GoodsEditorOpener open = GoodsEditorOpenerOf()) {
        if (open(this, cxGDBTV_M, 1, 0, QString()).reloadList)
            List->Refresh();
    }
}

void TFrm_Clt_GoodsSel1::ToolButton1Click()
{
    const QList<int> ticked = cxGDBTV_M->selectedRows();
    if (ticked.isEmpty()) {
        ShowInfo(QStringLiteral("请勾选产品！"));
        return;
    }
    // A second click during a fill, a busy list or a missing target is ignored without a message.
    if (m_filling || List->isBusy() || !TargetTable)
        return;
    m_filling = true;
    // Must start empty: during the run a non-empty text is the sign of failure that stops further
    // writes and keeps the dialog open.
    ResultMessage.clear();

    // The ticked rows from the one nearest the end; the products that get a new line need
    // their price (and book stock) fetched first.
    QList<int> viewRows, tableRows;
    viewRows.reserve(ticked.size());
    tableRows.reserve(ticked.size());
    // Walks the ticks backwards: ticks listed as 2, 5, 9 are processed as 9, 5, 2. The grid row is
    // kept for unticking, while the table row locates the data.
    for (qsizetype i = ticked.size() - 1; i >= 0; --i) {
        viewRows << ticked[i];
        tableRows << cxGDBTV_M->tableRow(ticked[i]);
    }
    QSet<QString> lined;
    // A target that is closed or lacks the field gives -1, the loop is skipped and no code counts
    // as lined yet.
    const int codeField = TargetTable->isOpen() ? TargetTable->fieldIndex(u"tablecode") : -1;
    for (int row = 0; codeField >= 0 && row < TargetTable->rowCount(); ++row)
        lined.insert(TargetTable->text(row, codeField).toCaseFolded());
    // Shared ownership lets the worker and the queued write steps use the fill even if the dialog
    // goes away. The line context is taken once, so all lines of the run use the same one.
    auto fill = std::make_shared<SelectionFill>(this, std::move(tableRows), std::move(viewRows), std::move(lined),
                                                LineContext());
    const HttpClientPtr client = NHP_GoodsPrice;
    // Guarded because a busy report may arrive after the dialog and its list are gone.
    QPointer<TPagedList> list(List);
    auto step = [list](QWidget *, bool on, const QString &text) {
        if (list)
            list->SetListBusy(on, text, true);
    };
    // The first function runs on the worker and returns only after the last write step, so the
    // finishing function sees the final ResultMessage. If a slice cannot be taken on the GUI
    // thread, the worker leaves before any read or write step.
    RunOperation(
        this, Session().WaitSaveText,
        [fill, client] {
            // The ticked rows become products in slices, each in a turn of the GUI thread.
            for (qsizetype from = 0; from < fill->tableRows.size(); from += kTakeSlice)
                if (!onMain(fill->dialog, [&](TFrm_Clt_GoodsSel1 *w) { w->TakeTickedProducts(*fill, from); }))
                    return;
            // The lines are written by parts while the next products are still being read: the
            // GUI thread's work overlaps the reads. A part that fails stops the reads.
            QString failure;
            for (qsizetype i = 0; i < fill->products.size() && !fill->stop; ++i) {
                GoodsLineFetched f;
                // A product whose code already has a line needs no server read, but still gets an
                // entry so that the results stay aligned with products.
                if (fill->isNew[i])
                    f = FetchGoodsLineValues(*client, fill->products[i], fill->context);
                // A failed read ends the loop, yet the results already in ready are still handed
                // on for writing.
                if (!f.ok) {
                    failure = QStringLiteral("操作失败：") + f.error + QStringLiteral("！\r\n");
                    break;
                }
                QMutexLocker hold(&fill->lock);
                fill->ready.append(f);
                // Only a full part wakes the GUI thread here, and only if no step is pending; a
                // shorter remainder waits for the end of the reads.
                if (!fill->queued && fill->ready.size() >= kFillPart) {
                    fill->queued = true;
                    QueueLineWrite(fill);
                }
            }
            {
                QMutexLocker hold(&fill->lock);
                fill->failure = failure;
                fill->readsDone = true;
                // Queues a step even when ready is empty, for example after a failure on the first
                // product, because only a write step releases the semaphore. A step already
                // pending will find readsDone set.
                if (!fill->queued) {
                    fill->queued = true;
                    QueueLineWrite(fill);
                }
            }
            // Without this wait the finishing function could close the dialog while lines are
            // still being written.
            fill->written.acquire();
        },
        [self = QPointer<TFrm_Clt_GoodsSel1>(this)] {
            onMain(self, [](TFrm_Clt_GoodsSel1 *w) {
                // A failure is shown and leaves the dialog open. Success closes it unless 连续选择 is
                // ticked, and confirmationDone follows in both cases.
                w->m_filling = false;
                if (!w->ResultMessage.isEmpty())
                    ShowInfo(w->ResultMessage);
                else if (!w->CheckBox1->isChecked())
                    w->accept();
                emit w->confirmationDone();
            });
        },
        step);
}

// Handles one slice per call: 1200 ticked rows take three calls, from 0, 500 and 1000, the last
// covering 200. Short turns let the GUI thread process other events in between.
void TFrm_Clt_GoodsSel1::TakeTickedProducts(SelectionFill &fill, qsizetype from)
{
    const GoodsProductReader reader(FDM_Master1);
    const qsizetype to = std::min(fill.tableRows.size(), from + kTakeSlice);
    for (qsizetype i = from; i < to; ++i) {
        fill.products << reader.of(fill.tableRows[i]);
        const QString code = fill.products.last().text("tablecode").toCaseFolded();
        fill.isNew << !fill.lined.contains(code);
        // Adding the code at once makes a repeat within the same selection count as lined: of A1
        // and a1, only the first is new.
        fill.lined.insert(code);
    }
}

// Aimed at the application object and not the dialog, so the step still runs, and can release the
// worker, after the dialog is destroyed.
void TFrm_Clt_GoodsSel1::QueueLineWrite(const std::shared_ptr<SelectionFill> &fill)
{
    QMetaObject::invokeMethod(qApp, [fill] { WriteReadLines(fill); }, Qt::QueuedConnection);
}

void TFrm_Clt_GoodsSel1::WriteReadLines(const std::shared_ptr<SelectionFill> &fill)
{
    // One part in a turn of the event loop; the next is queued behind what else is waiting.
    QList<GoodsLineFetched> part;
    bool last = false;
    {
        // The lock covers just the removal of the part, so the worker can go on adding results
        // while the lines are written.
        QMutexLocker hold(&fill->lock);
        part = fill->ready.first(std::min(fill->ready.size(), kFillPart));
        fill->ready.remove(0, part.size());
        last = fill->readsDone && fill->ready.isEmpty();
    }
    TFrm_Clt_GoodsSel1 *w = fill->dialog.data();
    // Once a line has failed, or the dialog is gone, nothing more is written; the step then only
    // helps to end the run.
    if (w && w->ResultMessage.isEmpty()) {
        w->ResultMessage += w->AppendSelectedGoods(*fill, part, last ? fill->failure : QString());
        fill->done += part.size();
    }
    QMutexLocker hold(&fill->lock);
    // Tells the worker to stop reading and drops what it had read ahead, so the end condition
    // below can be met.
    if (!w || !w->ResultMessage.isEmpty()) {
        fill->stop = true;
        fill->ready.clear();
    }
    // Ends the run, queues another step, or goes idle until the worker has a full part. If writing
    // keeps pace, 120 products go in as 50, 50 and 20, the 20 only once the reads are done.
    if (fill->readsDone && fill->ready.isEmpty()) {
        fill->queued = false;
        fill->written.release();
    } else if (fill->readsDone || fill->ready.size() >= kFillPart) {
        QueueLineWrite(fill);
    } else {
        // Cleared under the lock, so the worker's next full part, or the end of its reads, queues
        // a new step.
        fill->queued = false;
    }
}

QString TFrm_Clt_GoodsSel1::AppendSelectedGoods(const SelectionFill &fill, const QList<GoodsLineFetched> &part,
                                                const QString &failure)
{
    if (!TargetTable)
        return QString();
    QList<int> written;  // unticked in one change when the part ends
    written.reserve(part.size());
    for (qsizetype j = 0; j < part.size(); ++j) {
        // Converts a position in the part to one in the whole run: with 50 products done, j = 3 is
        // product 53.
        const qsizetype i = fill.done + j;
        QString error;
        if (!FillGoodsLine(*TargetTable, fill.products[i], fill.context, part[j], GoodsLinePolicy::Selection, 1, &error,
                           fill.isNew[i])) {
            // Unticks only the lines that went in. The failed product and those after it stay
            // ticked, so another confirmation takes up just the rest.
            cxGDBTV_M->setRowsSelected(written, false);
            return QStringLiteral("操作失败：") + error + QStringLiteral("！\r\n");
        }
        written << fill.viewRows[i];
    }
    cxGDBTV_M->setRowsSelected(written, false);
    return failure;
}
