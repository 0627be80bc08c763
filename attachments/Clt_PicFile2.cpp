/*
 * Steps through the viewable pictures of a record, shows each in a zoomable view beside its
 * details, and writes the shown one to a file. The first show filters Files into m_list; after
 * that buttons and arrow keys lead to moveTo, which sets the position and starts a download on a
 * worker thread. The worker fetches and decodes, then hands the picture or a failure text to the
 * main thread, which ends with pictureShown. m_downloading is the lock shared by navigation and
 * export, and m_cancel stops a running download on closing. Files and StartFileId must be set
 * before the window is shown.
 */
#include "Clt_PicFile2.h"

#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/gridkit.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

// ---- picture view ---------------------------------------------------------------------------

PictureView::PictureView(QWidget *parent) : QGraphicsView(parent)
{
    setObjectName(QStringLiteral("ImageEnView1"));
    setScene(new QGraphicsScene(this));
    m_item = scene()->addPixmap(QPixmap());
    m_item->setTransformationMode(Qt::SmoothTransformation);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Set after the drag mode, because ScrollHandDrag puts its own open-hand cursor on the
    // viewport.
    viewport()->setCursor(Qt::PointingHandCursor);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::SmoothPixmapTransform);
    setAlignment(Qt::AlignCenter);
}

void PictureView::setImage(const QImage &image)
{
    m_image = image;
    m_item->setPixmap(QPixmap::fromImage(image));
    scene()->setSceneRect(m_item->boundingRect());
    fit();
}

// Unlike setImage it leaves the transform alone, so a run of frames stays at the zoom in force. A
// view still marked as fitted is fitted again at its next resize.
void PictureView::showFrame(const QImage &image)
{
    m_image = image;
    m_item->setPixmap(QPixmap::fromImage(image));
    scene()->setSceneRect(m_item->boundingRect());
}

void PictureView::setZoom(double factor)
{
    // Cleared so that a resize no longer refits. The reset below is needed because scale
    // multiplies what is already set: after a zoom of 2.0, scale(1.0) alone would stay at 200 %.
    m_fitted = false;
    resetTransform();
    scale(factor, factor);
}

// Turns the pixels, not the view. Turns therefore add up, an export writes the picture as turned,
// and zoom() can go on reading m11, which would be 0 in a view rotated by 90 degrees.
void PictureView::turn(int degrees)
{
    if (m_image.isNull())
        return;
    setImage(m_image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation));
}

void PictureView::fit()
{
    m_fitted = true;
    resetTransform();
    if (!m_image.isNull())
        fitInView(m_item, Qt::KeepAspectRatio);
}

void PictureView::wheelEvent(QWheelEvent *event)
{
    if (m_image.isNull())
        return;
    m_fitted = false;
    const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    // At zoom 45 a step up would give 56.25 and is dropped, while a step down gives 36 and is
    // applied.
    const double next = zoom() * factor;
    if (next > 0.01 && next < 50)
        scale(factor, factor);
    event->accept();
}

void PictureView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (m_fitted)
        fit();
}

// ---- window ---------------------------------------------------------------------------------

TFrm_Clt_PicFile2::TFrm_Clt_PicFile2(QWidget *owner)
    : QDialog(owner), NHP_File1(std::make_shared<HttpClient>()), m_cancel(std::make_shared<std::atomic_bool>(false))
{
    setObjectName(QStringLiteral("Frm_Clt_PicFile2"));
    setWindowTitle(QStringLiteral("原始图片"));
    auto *v = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    auto tool = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    SpBtFirst = tool("SpBtFirst", QStringLiteral("首张(&F)"));
    SpBtPrior = tool("SpBtPrior", QStringLiteral("上一张(&P)"));
    SpBtNext = tool("SpBtNext", QStringLiteral("下一张(&N)"));
    SpBtLast = tool("SpBtLast", QStringLiteral("尾张(&E)"));
    bar->addSeparator();
    ToolButton5 = tool("ToolButton5", QStringLiteral("导出"));
    bar->addSeparator();
    ToolButton4 = tool("ToolButton4", QStringLiteral("    退出    "));
    v->addWidget(bar);

    auto *h = new QHBoxLayout;
    RichEdit1 = new FileDetailsPanel(this);
    ImageEnView1 = new PictureView(this);
    h->addWidget(RichEdit1);
    h->addWidget(ImageEnView1, 1);
    v->addLayout(h, 1);
    LB_Failure = new FailureNote(ImageEnView1->viewport());

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    LB_Count = new QLabel(QStringLiteral("总张数：1"), StatusBar1);
    LB_Position = new QLabel(QStringLiteral("当前张：1"), StatusBar1);
    LB_Count->setFixedWidth(105);
    LB_Position->setFixedWidth(105);
    StatusBar1->addWidget(LB_Count);
    StatusBar1->addWidget(LB_Position);
    PL_Progress = new DownloadProgressPanel(StatusBar1);
    StatusBar1->addWidget(PL_Progress);
    v->addWidget(StatusBar1);

    connect(SpBtFirst, &QToolButton::clicked, this, [this] { moveTo(0); });
    connect(SpBtPrior, &QToolButton::clicked, this, [this] { moveTo(m_pos - 1); });
    connect(SpBtNext, &QToolButton::clicked, this, [this] { moveTo(m_pos + 1); });
    connect(SpBtLast, &QToolButton::clicked, this, [this] { moveTo(count() - 1); });
    connect(ToolButton5, &QToolButton::clicked, this, &TFrm_Clt_PicFile2::ExportPicture);
    connect(ToolButton4, &QToolButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_PicFile2::~TFrm_Clt_PicFile2()
{
    // The flag comes before the wait; otherwise the wait could last as long as the download still
    // needs, up to its limit.
    m_cancel->store(true);
    waitForWorkers(this, 30000);
}

void TFrm_Clt_PicFile2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!SizeOnFirstShow(this, m_shown))
        return;
    m_list.clear();
    int start = 0;
    for (const StoredFileRecord &r : Files) {
        if (!ShownInPictureViewer(r))
            continue;
        // The size before the append is the index this record is about to get. If record 7 is not
        // viewable, 8 and 9 are, and StartFileId is 9, the list becomes 8, 9 and start is 1. An id
        // that is not in the list leaves start at 0.
        if (r.picfileid == StartFileId)
            start = int(m_list.size());
        m_list.append(r);
    }
    moveTo(start);
}

void TFrm_Clt_PicFile2::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

// Must follow each change of m_pos or m_downloading, as the arrow keys also go by the buttons'
// enabled state. On the first of 3 pictures, Next and Last are enabled, First and Prior are not.
// position() gives 1 even for an empty list, so 0 is written for that case.
void TFrm_Clt_PicFile2::updateNavigation()
{
    const bool more = count() > 1 && !m_downloading;
    SpBtFirst->setEnabled(more && m_pos > 0);
    SpBtPrior->setEnabled(more && m_pos > 0);
    SpBtNext->setEnabled(more && m_pos < count() - 1);
    SpBtLast->setEnabled(more && m_pos < count() - 1);
    ToolButton5->setEnabled(!m_downloading);
    LB_Count->setText(Tr(QStringLiteral("总张数：")) + QString::number(count()));
    LB_Position->setText(Tr(QStringLiteral("当前张：")) + QString::number(count() == 0 ? 0 : position()));
}

void TFrm_Clt_PicFile2::moveTo(int index)
{
    if (m_downloading || m_list.isEmpty()) {
        updateNavigation();
        return;
    }
    // Callers may pass an index just outside the list: with 5 pictures, 5 becomes 4 and -1 becomes
    // 0. Moving to the current index downloads the picture again.
    m_pos = std::clamp(index, 0, count() - 1);
    updateNavigation();
    StartDownload();
}

void TFrm_Clt_PicFile2::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        if (SpBtPrior->isEnabled())
            SpBtPrior->click();
        return;
    case Qt::Key_Right:
        if (SpBtNext->isEnabled())
            SpBtNext->click();
        return;
    case Qt::Key_Up:
        ImageEnView1->turn(-90);
        return;
    case Qt::Key_Down:
        ImageEnView1->turn(90);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TFrm_Clt_PicFile2::done(int result)
{
    m_cancel->store(true);
    QDialog::done(result);
}

void TFrm_Clt_PicFile2::StartDownload()
{
    // A copy, since the worker uses the record without touching the window's list.
    const StoredFileRecord r = m_list[m_pos];
    // Export rights are checked by this type, so it has to follow the picture shown.
    ReferBillType = r.referbilltype;
    m_downloading = true;
    updateNavigation();
    LB_Failure->hide();
    RichEdit1->clear();
    PL_Progress->begin(0);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QPointer<TFrm_Clt_PicFile2> self(this);
    const HttpClientPtr http = NHP_File1;
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    startWorker(this, [self, http, cancel, clock, r] {
        // Starts far enough back for the first report to pass: at 0 ms the gap is already 1000.
        // Reports at 0, 15 and 45 ms are shown, skipped and shown; the one that completes the file
        // passes whatever the gap.
        auto lastShown = std::make_shared<std::atomic<qint64>>(-1000);
        const SegmentProgress progress = [self, clock, lastShown](qint64 received, qint64 total) {
            const qint64 now = clock->elapsed();
            if (now - lastShown->load() < 40 && received < total)
                return;  // the bar moves at most every 40 ms
            lastShown->store(now);
            onMain(self, [=](TFrm_Clt_PicFile2 *w) { w->PL_Progress->step(received, total, clock->elapsed()); });
        };
        SegmentedDownload d = DownloadSegmented(*http, r.filename, progress, *cancel);
        if (d.cancelled)
            return;
        // Decoded here as a QImage, so the main thread only has to turn it into a pixmap. The
        // checks below keep the first failure found: download error, empty content, unreadable
        // picture.
        QImage image;
        QString failure = d.error;
        if (failure.isEmpty() && d.bytes.isEmpty())
            failure = QStringLiteral("文件内容为空");
        if (failure.isEmpty() && !image.loadFromData(d.bytes))
            failure = QStringLiteral("图片无法读取");
        d.bytes.clear();
        onMain(self, [&](TFrm_Clt_PicFile2 *w) {
            w->PL_Progress->end();
            if (failure.isEmpty()) {
                w->ImageEnView1->setImage(image);
            } else {
                // Clears the previous picture, so that it does not stand beside the failed
                // record's details and ExportPicture finds nothing to write.
                w->ImageEnView1->setImage(QImage());
                w->LB_Failure->showFailure(failure);
            }
            w->RichEdit1->showRecord(r, QStringLiteral("图片名称："));
            w->m_downloading = false;
            w->updateNavigation();
            // Focus returns to the dialog so that the arrow keys reach keyPressEvent instead of
            // scrolling the picture view.
            w->setFocus();
            emit w->pictureShown();
        });
    });
}

void TFrm_Clt_PicFile2::ExportPicture()
{
    // An empty right means that this type needs none, and the export goes on.
    const QString right = ExportRightOf(ReferBillType);
    if (!right.isEmpty() && !HasRight(right)) {
        ShowInfo(PicFileRefusal(ReferBillType, QStringLiteral("导出")));
        return;
    }
    if (ImageEnView1->image().isNull())
        return;
    QStringList filters;
    for (const QByteArray &f : QImageWriter::supportedImageFormats())
        filters << QStringLiteral("*.") + QString::fromLatin1(f);
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(filters.join(QLatin1Char(' ')));
    dialog.setDirectory(SaveDialogFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // The worker writes this copy, so turning the picture meanwhile does not change the file.
    const QImage image = ImageEnView1->image();
    const QPointer<TFrm_Clt_PicFile2> self(this);
    m_downloading = true;  // no navigation while the file is written
    updateNavigation();
    startWorker(this, [self, path, image] {
        // The format follows the extension of the chosen path, such as .png; a path without a
        // usable one fails in write, and the error text is shown.
        QImageWriter writer(path);
        const QString failure = writer.write(image) ? QString() : writer.errorString();
        onMain(self, [&](TFrm_Clt_PicFile2 *w) {
            w->m_downloading = false;
            w->updateNavigation();
            if (!failure.isEmpty())
                ShowInfo(Tr(QStringLiteral("保存失败！")) + QStringLiteral("\r\n") + failure);
            emit w->exported();
        });
    });
}
