/*
 * Shows the stored files of one master or detail record as thumbnails with ticks, and lets the
 * user view, download, add, edit and delete them. A load has two stages: LoadFileList fetches the
 * records into m_records, then LoadThumbnails fetches their images and fills the model behind the
 * list view. The delegate paints each cell and turns clicks and the space key into tick changes in
 * the model. Long work runs in background operations that come back through onMain; m_busy blocks
 * a second action meanwhile, and the shared m_stop flag ends the transfers when the window closes.
 * Adding, editing, deleting and downloading ask checkRight first.
 */
#include "Clt_PicFile1.h"

#include "Clt_PicFile2.h"
#include "Clt_PicFile3.h"
#include "Clt_PicFilePDF.h"

#include "core/WaitLoading1.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"
#include "shell/Clt_ShowBillInfo.h"
#include "shell/Main.h"
#include "shell/gridkit.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

// ---- model ----------------------------------------------------------------------------------

int PicFileModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, and an item reports none below it.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PicFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item &it = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return ThumbnailInfoText(it.record);
    case Qt::DecorationRole:
        return it.image;
    case Qt::CheckStateRole:
        return it.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        return QStringLiteral("单击右键更多操作......");
    case RecordRole:
        return QVariant::fromValue(it.record);
    case RemarkRole:
        return ThumbnailRemarkText(it.record);
    default:
        return {};
    }
}

bool PicFileModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Ticks are the only thing a view may change; records and images are replaced through
    // setItems.
    if (!index.isValid() || index.row() >= m_items.size() || role != Qt::CheckStateRole)
        return false;
    // Only Checked sets the tick, so a partly checked value counts as not ticked.
    m_items[index.row()].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags PicFileModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void PicFileModel::setItems(QVector<Item> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void PicFileModel::setAllChecked(bool checked)
{
    // An empty list has no first and last index to announce, so it ends here. Otherwise one signal
    // covers the whole range instead of one for each row.
    if (m_items.isEmpty())
        return;
    for (Item &it : m_items)
        it.checked = checked;
    emit dataChanged(index(0), index(int(m_items.size()) - 1), {Qt::CheckStateRole});
}

QVector<int> PicFileModel::checkedRows() const
{
    QVector<int> rows;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].checked)
            rows.append(i);
    return rows;
}

void PicFileModel::removeRecords(const QVector<qint64> &picfileids)
{
    // Runs from the last row to the first so that a removal does not shift rows still to be looked
    // at. Each row gets its own begin and end pair, because the matching rows need not be
    // adjacent: removing rows 1 and 3 of five takes out 3 first, then 1. Ids that are not in the
    // list are ignored.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (!picfileids.contains(m_items[row].record.picfileid))
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }
}

// ---- delegate -------------------------------------------------------------------------------

namespace {
constexpr int kMargin = 6;
constexpr int kTick = 16;
}  // namespace

// Both paint and editorEvent take the box from here, so the spot that reacts to a click is the
// spot that is drawn. For a cell starting at 0,0 it covers 16 by 16 pixels from 6,6.
QRect PicFileDelegate::tickRect(const QRect &itemRect)
{
    return QRect(itemRect.left() + kMargin, itemRect.top() + kMargin, kTick, kTick);
}

QSize PicFileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int line = option.fontMetrics.height();
    // Room for the square picture, a margin on every side and two text lines. With a line height
    // of 15 the cell is kSide + 46 high; the remark drawn by paint then ends at kSide + 38, which
    // leaves 8 pixels below it. A change to the text positions in paint has to be matched here.
    return QSize(kSide + 2 * kMargin, kSide + 2 * kMargin + 2 * line + 4);
}

void PicFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect r = option.rect;
    painter->fillRect(r, option.palette.base());
    const QRect box(r.left() + kMargin, r.top() + kMargin, kSide, kSide);
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    if (!image.isNull()) {
        const QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
        // A picture that fits is drawn at its own size, never enlarged; a larger one is reduced
        // with its proportions kept. One of 2 x kSide by kSide becomes kSide by kSide / 2 and,
        // being centred, starts kSide / 4 below the top of the box.
        const QSize shown = image.width() <= kSide && image.height() <= kSide ? image.size() : fitted;
        const QRect target(box.left() + (kSide - shown.width()) / 2, box.top() + (kSide - shown.height()) / 2, shown.width(),
                           shown.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
    }
    const int line = option.fontMetrics.height();
    // QRect::bottom is the last row inside the rectangle, so adding 3 leaves a gap of two pixels
    // under the picture, while adding 1 puts the remark directly below the name.
    const QRect name(r.left() + kMargin, box.bottom() + 3, kSide, line);
    const QRect remark(r.left() + kMargin, name.bottom() + 1, kSide, line);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(name, Qt::AlignHCenter | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, kSide));
    painter->setPen(Qt::red);
    painter->drawText(remark, Qt::AlignHCenter | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(PicFileModel::RemarkRole).toString(), Qt::ElideRight, kSide));

    // Drawn after the picture, since the tick lies over its upper left corner and would otherwise
    // be covered.
    QStyleOptionButton tick;
    tick.rect = tickRect(r);
    tick.state = QStyle::State_Enabled
        | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    QWidget *w = const_cast<QWidget *>(option.widget);
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_CheckBox, &tick, painter, w);

    if (option.state & QStyle::State_Selected) {
        painter->setPen(QPen(Qt::red, 3));
        painter->setBrush(Qt::NoBrush);
        // The pen is 3 pixels wide and centred on the line, so the rectangle is drawn inwards to
        // keep the frame inside the cell. In a cell 100 pixels wide the side lines lie at 1 and 98
        // and cover 0 to 2 and 97 to 99.
        painter->drawRect(r.adjusted(1, 1, -2, -2));
    }
    painter->restore();
}

bool PicFileDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    // The toggle happens on release of the left button inside the tick box. Returning the result
    // of setData marks the event as handled, so the base class does not see it as well; clicks
    // elsewhere in the cell go on to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::LeftButton && tickRect(option.rect).contains(m->position().toPoint())) {
            const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- window ---------------------------------------------------------------------------------

TFrm_Clt_PicFile1::TFrm_Clt_PicFile1(QWidget *parent)
    : QDialog(parent), NHP_Master1(std::make_shared<HttpClient>()), NHP_File1(std::make_shared<HttpClient>()),
      m_stop(std::make_shared<std::atomic_bool>(false))
{
    setObjectName(QStringLiteral("Frm_Clt_PicFile1"));
    setWindowTitle(QStringLiteral("图文管理"));

    auto *v = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto tool = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    SpBtAdd = tool("SpBtAdd", QStringLiteral("新增"));
    SpBtEdit = tool("SpBtEdit", QStringLiteral("修改"));
    SpBtDelete = tool("SpBtDelete", QStringLiteral("删除"));
    bar->addStretch(1);
    SpBtClose = tool("SpBtClose", QStringLiteral("    退出    "));
    v->addLayout(bar);

    Thumbnails = new PicFileModel(this);
    ImageEnMView1 = new QListView(this);
    ImageEnMView1->setObjectName(QStringLiteral("ImageEnMView1"));
    ImageEnMView1->setViewMode(QListView::IconMode);
    ImageEnMView1->setResizeMode(QListView::Adjust);
    ImageEnMView1->setMovement(QListView::Static);
    // Lets the view measure one cell for all of them. This holds because sizeHint depends on the
    // font alone and not on the item.
    ImageEnMView1->setUniformItemSizes(true);
    ImageEnMView1->setSpacing(4);
    // Selection and ticks are separate: export uses the one current item, while editing and
    // deleting use the ticked ones.
    ImageEnMView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ImageEnMView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ImageEnMView1->setItemDelegate(new PicFileDelegate(ImageEnMView1));
    ImageEnMView1->setModel(Thumbnails);
    ImageEnMView1->setToolTip(QStringLiteral("单击右键更多操作......"));
    ImageEnMView1->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(ImageEnMView1, 1);

    LB_Failure = new FailureNote(ImageEnMView1->viewport());

    PopupMenu1 = new QMenu(this);
    N_Refresh = PopupMenu1->addAction(QStringLiteral("刷新"));
    N_Refresh->setShortcut(QKeySequence(Qt::Key_F5));
    N_Refresh->setShortcutContext(Qt::WindowShortcut);
    // The action is added to the dialog as well as to the menu, so that F5 works while the menu is
    // closed.
    addAction(N_Refresh);
    N_SelectAll = PopupMenu1->addAction(QStringLiteral("全选"));
    N_ClearAll = PopupMenu1->addAction(QStringLiteral("全清"));
    N_Export = PopupMenu1->addAction(QStringLiteral("导出图文"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    LB_Total = new QLabel(QStringLiteral("总数：0"), StatusBar1);
    LB_Current = new QLabel(QStringLiteral("当前：0"), StatusBar1);
    LB_Total->setFixedWidth(105);
    LB_Current->setFixedWidth(105);
    StatusBar1->addWidget(LB_Total);
    StatusBar1->addWidget(LB_Current);
    PL_Progress = new QWidget(StatusBar1);
    PL_Progress->setObjectName(QStringLiteral("PL_Progress"));
    auto *pl = new QHBoxLayout(PL_Progress);
    pl->setContentsMargins(0, 0, 0, 0);
    PB_Progress = new QProgressBar(PL_Progress);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    PB_Progress->setFixedWidth(200);
    pl->addWidget(PB_Progress);
    StatusBar1->addWidget(PL_Progress);
    PL_Progress->hide();
    v->addWidget(StatusBar1);

    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(SpBtDelete, &QToolButton::clicked, this, &TFrm_Clt_PicFile1::DeleteCheckedFiles);
    connect(SpBtAdd, &QToolButton::clicked, this, [this] { OpenEditor(0); });
    connect(SpBtEdit, &QToolButton::clicked, this, [this] { OpenEditor(1); });
    // The shortcut and the menu share this handler; a refresh during a running operation is
    // dropped, not queued.
    connect(N_Refresh, &QAction::triggered, this, [this] {
        if (!m_busy)
            LoadFileList();
    });
    connect(N_SelectAll, &QAction::triggered, this, [this] { Thumbnails->setAllChecked(true); });
    connect(N_ClearAll, &QAction::triggered, this, [this] { Thumbnails->setAllChecked(false); });
    connect(N_Export, &QAction::triggered, this, &TFrm_Clt_PicFile1::ExportSelected);
    connect(ImageEnMView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(ImageEnMView1->viewport()->mapToGlobal(p)); });
    connect(ImageEnMView1, &QAbstractItemView::doubleClicked, this, &TFrm_Clt_PicFile1::OpenThumbnail);
    // The selection model belongs to the model set above, so this connection must come after
    // setModel. Rows are shown counting from 1, and an invalid index leaves the label as it is.
    connect(ImageEnMView1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            LB_Current->setText(Tr(QStringLiteral("当前：")) + QString::number(current.row() + 1));
    });
}

TFrm_Clt_PicFile1::~TFrm_Clt_PicFile1()
{
    // The flag is raised before the wait: transfers that are under way see it in their progress
    // callback and give up, which shortens the wait of at most 30000 ms.
    m_stop->store(true);
    waitForWorkers(this, 30000);
}

void TFrm_Clt_PicFile1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!SizeOnFirstShow(this, m_shown))
        return;
    // The condition is built at the first show and not in the constructor, because the caller sets
    // the Refer fields in between. Whether the user holds the secret files right goes into the
    // condition, so it shapes the list that is requested.
    LoadCondition = PicFileLoadCondition(ReferBillType, ReferMasterId, ReferDetailId, HasRight(QString::fromUtf16(kSecretFilesRight)));
    LoadFileList();
}

void TFrm_Clt_PicFile1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

void TFrm_Clt_PicFile1::done(int result)
{
    // Ends running transfers. Nothing here lowers the flag again, so a closed window object cannot
    // load a second time; each opening needs a new one, as RegisterPictureFilesWindow makes.
    m_stop->store(true);
    Thumbnails->clear();
    QDialog::done(result);
}

void TFrm_Clt_PicFile1::setBusy(bool busy)
{
    // The add and edit buttons stay enabled while busy; OpenEditor tests m_busy itself and
    // returns.
    m_busy = busy;
    SpBtDelete->setEnabled(!busy);
    N_Refresh->setEnabled(!busy);
    N_Export->setEnabled(!busy);
}

void TFrm_Clt_PicFile1::ShowCounts()
{
    // The total counts the records, not the thumbnails. With five records of which one gave no
    // image, it shows 5 while the list has four cells.
    LB_Total->setText(Tr(QStringLiteral("总数：")) + QString::number(m_records.size()));
    const QModelIndex current = ImageEnMView1->currentIndex();
    LB_Current->setText(Tr(QStringLiteral("当前：")) + QString::number(current.isValid() ? current.row() + 1 : 0));
}

void TFrm_Clt_PicFile1::LoadFileList()
{
    // Busy stays on through both stages; it is released at the end of LoadThumbnails, not when the
    // records arrive.
    setBusy(true);
    Thumbnails->clear();
    LB_Failure->hide();
    const QPointer<TFrm_Clt_PicFile1> self(this);
    const HttpClientPtr http = NHP_Master1;
    // Values the background part needs are copied into locals, so that it does not read members of
    // the window.
    const QString condition = LoadCondition;
    auto rows = std::make_shared<QVector<StoredFileRecord>>();
    auto error = std::make_shared<QString>();
    RunOperation(
        this, Session().WaitLoadText, [http, condition, rows, error] { *rows = LoadStoredFiles(*http, condition, error.get()); },
        [self, rows, error] {
            onMain(self, [&](TFrm_Clt_PicFile1 *w) {
                w->m_records = *rows;
                if (!error->isEmpty()) {
                    w->LB_Failure->showFailure(*error);
                }
                w->ShowCounts();
                if (!w->m_records.isEmpty())
                    w->LB_Current->setText(Tr(QStringLiteral("当前：")) + QStringLiteral("1"));
                // Called for an empty list too, also after a failure, because the end of that run
                // releases the window and emits loaded.
                w->LoadThumbnails(w->m_records);
            });
        });
}

void TFrm_Clt_PicFile1::LoadThumbnails(QVector<StoredFileRecord> records)
{
    const int n = int(records.size());
    // A QProgressBar with the range 0 to 0 shows an endless animation, so the upper end is at
    // least 1; with no rows the panel is hidden anyway.
    PB_Progress->setRange(0, std::max(n, 1));
    PB_Progress->setValue(0);
    PL_Progress->setVisible(n > 0);
    const QPointer<TFrm_Clt_PicFile1> self(this);
    const HttpClientPtr http = NHP_File1;
    // The flag is shared rather than reached through the window, so the background part can still
    // read it when the window is gone.
    const std::shared_ptr<std::atomic_bool> stop = m_stop;
    const QString exeDir = Session().ExeDir;
    // Up to 100 rows load a few at once under their own wait text; more rows load one after the
    // other under the list's, and a request without a reply ends that run.
    const bool sequential = n > kParallelThumbnailRows;
    const QString waitText = sequential ? Session().WaitLoadText : QStringLiteral("正在加载图片，请稍候......");
    auto shared = std::make_shared<QVector<StoredFileRecord>>(std::move(records));
    auto items = std::make_shared<QVector<PicFileModel::Item>>();
    RunOperation(
        this, waitText,
        [self, http, stop, exeDir, shared, items, sequential] {
            const QVector<StoredFileRecord> &rows = *shared;
            const int count = int(rows.size());
            // One slot for each record, made in advance: a task writes only slot i, so the
            // thumbnails keep the order of the records however the parallel requests finish. A
            // slot that stays empty holds a null image.
            QVector<QImage> images(count);
            std::atomic_bool ended{false};
            std::atomic_int done{0};
            RunInFlight(
                count, sequential ? 1 : kThumbnailsInFlight,
                [&](int i) {
                    // Once the window is closing, the remaining rows are passed over without a
                    // request.
                    if (stop->load())
                        return;
                    // Each task works on its own copy of the client, because it sets a progress
                    // callback that must not replace the one of another request. The callback
                    // returns false after the stop flag is raised, which asks the transfer to end.
                    HttpClient client = *http;
                    client.progress = [stop](qint64, qint64) { return !stop->load(); };
                    bool replied = true;
                    QImage image = ThumbnailImage(client, rows[i], exeDir, &replied);
                    // a large picture is made the size of its cell here, not at every paint
                    if (image.width() > PicFileDelegate::kSide || image.height() > PicFileDelegate::kSide)
                        image = image.scaled(PicFileDelegate::kSide, PicFileDelegate::kSide, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
                    images[i] = std::move(image);
                    // Only the one-by-one run is ended by a missing reply. In the parallel run the
                    // other requests go on and just this row may lack its image.
                    if (sequential && !replied)
                        ended.store(true);
                    const int value = ++done;
                    onMain(self, [value](TFrm_Clt_PicFile1 *w) { w->PB_Progress->setValue(value); });
                },
                &ended);
            // Records without an image get no cell. From here on a row in the model need not have
            // the same position in m_records, so the two are matched by picfileid.
            for (int i = 0; i < count; ++i)
                if (!images[i].isNull())
                    items->append({rows[i], images[i], false});
        },
        [self, stop, items] {
            // The window is closing and done has emptied the list, so it must not be filled again.
            if (stop->load())
                return;
            onMain(self, [&](TFrm_Clt_PicFile1 *w) {
                w->Thumbnails->setItems(std::move(*items));
                if (w->Thumbnails->rowCount() > 0) {
                    // Filling the model resets it and drops the current item; the first one is
                    // chosen before ShowCounts reads the current index below.
                    w->ImageEnMView1->setCurrentIndex(w->Thumbnails->index(0));
                    w->ImageEnMView1->setFocus();
                }
                w->PL_Progress->hide();
                w->ShowCounts();
                w->setBusy(false);
                emit w->loaded();
            });
        });
}

bool TFrm_Clt_PicFile1::checkRight(const QString &product, const QString &staff, const QString &operation)
{
    // The kind of record decides which right applies: 0 takes the product code, 1 the staff code.
    // For other kinds the code stays empty and the action is allowed without asking. A refusal is
    // shown to the user here, so callers only have to stop.
    const QString code = ReferBillType == 0 ? product : ReferBillType == 1 ? staff : QString();
    if (code.isEmpty() || HasRight(code))
        return true;
    ShowInfo(PicFileRefusal(ReferBillType, operation));
    return false;
}

void TFrm_Clt_PicFile1::OpenThumbnail(const QModelIndex &index)
{
    if (!index.isValid() || m_busy)
        return;
    const StoredFileRecord r = index.data(PicFileModel::RecordRole).value<StoredFileRecord>();
    switch (OpenWayOf(r)) {
    case FileOpenWay::Picture: {
        TFrm_Clt_PicFile2 viewer(this);
        viewer.ReferBillType = ReferBillType;
        // The viewer gets the whole list and the id to start at, so it also has the records that
        // have no thumbnail.
        viewer.Files = m_records;
        viewer.StartFileId = r.picfileid;
        viewer.exec();
        break;
    }
    case FileOpenWay::Pdf: {
        TFrm_Clt_PicFilePDF viewer(this);
        viewer.DownloadFileName = r.filename;
        viewer.File = r;
        viewer.PicFileId = r.picfileid;
        viewer.exec();
        break;
    }
    case FileOpenWay::Download:
        // Viewing a picture or a PDF asks for no right here; a type that must be downloaded to be
        // seen needs the export right, the same as ExportSelected.
        if (checkRight(QStringLiteral("0101010"), QStringLiteral("0100410"), QStringLiteral("导出")))
            AskDownload(r, Tr(QStringLiteral("该文档需下载后浏览，是否继续？")));
        break;
    }
}

void TFrm_Clt_PicFile1::ExportSelected()
{
    const QModelIndex index = ImageEnMView1->currentIndex();
    if (!index.isValid() || m_busy)
        return;
    const StoredFileRecord r = index.data(PicFileModel::RecordRole).value<StoredFileRecord>();
    if (checkRight(QStringLiteral("0101010"), QStringLiteral("0100410"), QStringLiteral("导出")))
        AskDownload(r, Tr(QStringLiteral("是否确定下载图文？")));
}

void TFrm_Clt_PicFile1::AskDownload(const StoredFileRecord &r, const QString &question)
{
    QMessageBox box(QMessageBox::Question, Tr(QStringLiteral("询问")), question, QMessageBox::Yes | QMessageBox::No, this);
    // Enter confirms the download, as Yes is preselected.
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        DownloadFile(r);
}

void TFrm_Clt_PicFile1::DownloadFile(const StoredFileRecord &r)
{
    setBusy(true);
    const QPointer<TFrm_Clt_PicFile1> self(this);
    const HttpClientPtr http = NHP_File1;
    const std::shared_ptr<std::atomic_bool> stop = m_stop;
    // Two names are in play: filename identifies the file on the server, and username, passed
    // through SafeSaveName, is what the save dialog suggests.
    const QString uid = r.filename;
    const QString saveAs = SafeSaveName(r.username);
    auto bytes = std::make_shared<QByteArray>();
    auto ok = std::make_shared<bool>(false);
    RunOperation(
        this, Session().WaitLoadText,
        [http, stop, uid, bytes, ok] {
            HttpClient client = *http;
            client.progress = [stop](qint64, qint64) { return !stop->load(); };
            *bytes = GetServerFile(client, QStringLiteral("1"), uid, ok.get());
        },
        [self, bytes, ok, saveAs] {
            QString path;
            // The dialog runs through onMain, and path is filled inside it and read after it, so
            // this depends on onMain returning only when the lambda has finished. The path stays
            // empty when the download failed or the user cancelled, and then nothing is written.
            const bool shown = onMain(self, [&](TFrm_Clt_PicFile1 *w) {
                // Two failures are told apart: no file from the server, and a file that arrived
                // without content.
                if (!*ok || bytes->isEmpty()) {
                    ShowInfo(GridLoadFailedText(*ok ? QStringLiteral("文件内容为空") : QStringLiteral("服务器没有返回文件")));
                    return;
                }
                QFileDialog dialog(w);
                dialog.setObjectName(QStringLiteral("SaveDialog1"));
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                dialog.setFileMode(QFileDialog::AnyFile);
                dialog.setOption(QFileDialog::DontUseNativeDialog, true);
                dialog.setDirectory(SaveDialogFolder());
                dialog.selectFile(saveAs);
                if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                    path = dialog.selectedFiles().constFirst();
            });
            QString failure;
            if (shown && !path.isEmpty()) {
                // QSaveFile writes to a temporary file and replaces the target only in commit, so
                // a failed write leaves an existing file of that name as it was. A short write
                // counts as a failure too, and the steps after a failed one are not tried.
                QSaveFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
                    failure = file.errorString();
            }
            // Reached after success, failure and cancelling alike, so the window is released in
            // each case; downloaded means that the attempt is over, not that a file was saved.
            onMain(self, [&](TFrm_Clt_PicFile1 *w) {
                w->setBusy(false);
                if (!failure.isEmpty())
                    ShowInfo(Tr(QStringLiteral("保存失败！")) + QStringLiteral("\r\n") + failure);
                emit w->downloaded();
            });
        });
}

// Mode 0 adds files and mode 1 edits the ticked ones. The right is checked before the ticks, so a
// user without it sees the refusal and not the request to tick something.
void TFrm_Clt_PicFile1::OpenEditor(int mode)
{
    if (m_busy)
        return;
    if (mode == 0 && !checkRight(QStringLiteral("0101003"), QStringLiteral("0100403"), QStringLiteral("新增")))
        return;
    if (mode == 1 && !checkRight(QStringLiteral("0101004"), QStringLiteral("0100404"), QStringLiteral("修改")))
        return;
    QVector<qint64> ids;
    for (int row : Thumbnails->checkedRows())
        ids.append(Thumbnails->item(row).record.picfileid);
    if (mode == 1 && ids.isEmpty()) {
        ShowInfo(Tr(QStringLiteral("请选勾选！")));
        return;
    }
    bool saved = false;
    {
        TFrm_Clt_PicFile3 editor(this);
        editor.ReferBillType = ReferBillType;
        editor.ReferMasterId = ReferMasterId;
        editor.ReferDetailId = ReferDetailId;
        editor.EditMode = mode;
        // Adding uses a condition of its own and ignores the ticks; editing limits the editor to
        // the ticked ids.
        editor.LoadCondition = mode == 0 ? QStringLiteral("picfileid<0") : TickedFilesCondition(ids);
        editor.exec();
        // The result is copied out before the block ends, so the editor is already destroyed when
        // the list is loaded again. Closing it without saving keeps the list and its ticks.
        saved = editor.Saved;
    }
    if (saved)
        LoadFileList();
}

void TFrm_Clt_PicFile1::DeleteCheckedFiles()
{
    if (m_busy || !checkRight(QStringLiteral("0101005"), QStringLiteral("0100405"), QStringLiteral("删除")))
        return;
    const QVector<int> rows = Thumbnails->checkedRows();
    if (rows.isEmpty()) {
        ShowInfo(Tr(QStringLiteral("请选勾选！")));
        return;
    }
    QMessageBox box(QMessageBox::Question, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定删除数据？")),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes)
        return;
    QVector<StoredFileRecord> files;
    QVector<int> positions;
    for (int row : rows) {
        files.append(Thumbnails->item(row).record);
        // Positions are noted before anything is removed and count from 1, so a failure message
        // names the rows as the user saw them: ticks on rows 0 and 3 give 1 and 4.
        positions.append(row + 1);
    }
    setBusy(true);
    const QPointer<TFrm_Clt_PicFile1> self(this);
    const HttpClientPtr http = NHP_File1;
    auto results = std::make_shared<QVector<FileDeleteResult>>();
    RunOperation(
        this, Session().WaitDeleteText, [http, files, results] { *results = DeleteStoredFiles(*http, files); },
        [self, files, positions, results] {
            onMain(self, [&](TFrm_Clt_PicFile1 *w) {
                QVector<qint64> gone;
                // Only files reported as deleted leave the screen; a file that failed keeps its
                // thumbnail and its tick, ready for another try.
                for (const FileDeleteResult &r : *results)
                    if (r.deleted)
                        gone.append(r.picfileid);
                w->Thumbnails->removeRecords(gone);
                // Model and records are cleaned by the same ids, which keeps the total right
                // without loading the list again.
                w->m_records.removeIf([&](const StoredFileRecord &r) { return gone.contains(r.picfileid); });
                w->ShowCounts();
                w->setBusy(false);
                QString text = DeleteFailureText(files, *results, positions);
                // Fewer results than files means that the run ended early. With three files and
                // two results, the general failure line is added to the text for the single files.
                if (results->size() < files.size())
                    text += BatchExceptionLine(Tr(QString::fromUtf16(kDeleteFailedText)));
                ShowBatchFailures(w, text);
                emit w->deleted();
            });
        });
}

void RegisterPictureFilesWindow()
{
    qRegisterMetaType<StoredFileRecord>();
    SetPictureFilesWindow([](int kind, int masterId, int detailId) {
        // The window lives on the stack and exec returns only after it is closed, so the caller
        // waits here. The three fields must be set before exec, because the first show builds the
        // load condition from them.
        TFrm_Clt_PicFile1 w;
        w.ReferBillType = kind;
        w.ReferMasterId = masterId;
        w.ReferDetailId = detailId;
        w.exec();
    });
}
