/*
 * Downloads a stored PDF into memory and shows it in the viewer supplied by the media plugin. The
 * first show or the refresh button calls StartPdfLoad, whose worker fetches the bytes and passes
 * them through onMain to showBytes, which displays either the document or a reason for failure.
 * m_loading admits one load at a time, and m_cancel, shared with the worker, ends a download when
 * the window closes. The viewer reads from m_buffer, so it is closed before the buffer's content
 * changes.
 */
#include "Clt_PicFilePDF.h"

#include "mediaparts.h"

#include "core/request.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/gridkit.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

TFrm_Clt_PicFilePDF::TFrm_Clt_PicFilePDF(QWidget *owner)
    : QDialog(owner), NHP_File1(std::make_shared<HttpClient>()), m_cancel(std::make_shared<std::atomic_bool>(false))
{
    setObjectName(QStringLiteral("Frm_Clt_PicFilePDF"));
    setWindowTitle(QStringLiteral("浏览PDF文件"));
    auto *v = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    SpBtRefresh = new QToolButton(this);
    SpBtRefresh->setObjectName(QStringLiteral("SpBtRefresh"));
    SpBtRefresh->setText(QStringLiteral("刷新"));
    SpBtRefresh->setAutoRaise(true);
    SpBtClose = new QToolButton(this);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    SpBtClose->setText(QStringLiteral("    退出    "));
    SpBtClose->setAutoRaise(true);
    bar->addWidget(SpBtRefresh);
    bar->addStretch(1);
    bar->addWidget(SpBtClose);
    v->addLayout(bar);

    auto *h = new QHBoxLayout;
    RichEdit1 = new FileDetailsPanel(this);
    // Without the plugin, m_viewer stays null and m_viewerFailure keeps the reason, which
    // showBytes later displays. The window itself still opens, with an empty widget in place of
    // the view.
    if (MediaParts *parts = LoadMediaParts(&m_viewerFailure))
        m_viewer = parts->pdfViewer(this);
    dxPDFViewer1 = m_viewer ? m_viewer->widget() : new QWidget(this);
    dxPDFViewer1->setObjectName(QStringLiteral("dxPDFViewer1"));
    h->addWidget(RichEdit1);
    h->addWidget(dxPDFViewer1, 1);
    v->addLayout(h, 1);
    // In a scroll area the notes belong on the viewport, the part that shows the pages; a plain
    // widget carries them itself.
    auto *scroll = qobject_cast<QAbstractScrollArea *>(dxPDFViewer1);
    LB_Failure = new FailureNote(scroll ? scroll->viewport() : dxPDFViewer1);
    LB_Opening = new FailureNote(scroll ? scroll->viewport() : dxPDFViewer1);
    LB_Opening->setObjectName(QStringLiteral("LB_Opening"));
    PL_Progress = new DownloadProgressPanel(this);
    v->addWidget(PL_Progress, 0, Qt::AlignLeft);

    connect(SpBtRefresh, &QToolButton::clicked, this, &TFrm_Clt_PicFilePDF::StartPdfLoad);
    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_PicFilePDF::~TFrm_Clt_PicFilePDF()
{
    // The flag is set before waiting, so a running download can stop early instead of using up the
    // wait. m_buffer is declared after m_viewer and so is destroyed before it; the viewer is
    // therefore closed here, while the buffer still exists.
    m_cancel->store(true);
    waitForWorkers(this, 30000);
    if (m_viewer)
        m_viewer->close();
}

int TFrm_Clt_PicFilePDF::pageCount() const
{
    return m_viewer ? m_viewer->pageCount() : 0;
}

void TFrm_Clt_PicFilePDF::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!SizeOnFirstShow(this, m_shown))
        return;
    StartPdfLoad();
}

void TFrm_Clt_PicFilePDF::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

void TFrm_Clt_PicFilePDF::done(int result)
{
    m_cancel->store(true);
    if (m_viewer)
        m_viewer->close();
    QDialog::done(result);
}

void TFrm_Clt_PicFilePDF::StartPdfLoad()
{
    if (m_loading)
        return;
    m_loading = true;
    SpBtRefresh->setEnabled(false);
    if (m_viewer)
        m_viewer->close();
    // QBuffer ignores setData while it is open, so closing comes first.
    m_buffer.close();
    m_buffer.setData(QByteArray());
    LB_Failure->hide();
    LB_Opening->showText(QStringLiteral("正在打开文件，请稍候......."));
    PL_Progress->begin(100);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QPointer<TFrm_Clt_PicFilePDF> self(this);
    const HttpClientPtr http = NHP_File1;
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    const QString uid = DownloadFileName;
    startWorker(this, [self, http, cancel, clock, uid] {
        // The worker sets the progress callback on its own copy, leaving the shared NHP_File1
        // unchanged.
        HttpClient client = *http;
        // Starting at -1000 lets the first progress report through at once.
        auto lastShown = std::make_shared<qint64>(-1000);
        client.progress = [self, cancel, clock, lastShown](qint64 received, qint64 total) {
            if (cancel->load())
                return false;
            const qint64 now = clock->elapsed();
            // Limits updates to one per 40 ms: after one at 10 ms, a report at 30 ms is dropped
            // and one at 50 ms is shown. The final report passes regardless, and total > 0 keeps
            // an unknown size from counting as finished.
            if (now - *lastShown >= 40 || (total > 0 && received == total)) {
                *lastShown = now;
                onMain(self, [=](TFrm_Clt_PicFilePDF *w) { w->PL_Progress->step(received, total, clock->elapsed()); });
            }
            return !cancel->load();
        };
        bool ok = false;
        const QByteArray bytes = GetServerFile(client, QStringLiteral("1"), uid, &ok);
        // A cancelled load ends silently: showBytes is not called and pdfLoaded is not emitted.
        if (cancel->load())
            return;
        const QString failure = !ok ? QStringLiteral("服务器没有返回文件") : bytes.isEmpty() ? QStringLiteral("文件内容为空") : QString();
        onMain(self, [&](TFrm_Clt_PicFilePDF *w) { w->showBytes(bytes, failure); });
    });
}

void TFrm_Clt_PicFilePDF::showBytes(const QByteArray &bytes, const QString &failure)
{
    PL_Progress->end();
    LB_Opening->hide();
    QString why = failure;
    // The first reason found wins: a failed download, then a missing viewer, then an unreadable
    // document.
    if (why.isEmpty() && !m_viewer)
        why = QStringLiteral("PDF文件无法显示：") + m_viewerFailure;
    if (why.isEmpty()) {
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        if (!m_viewer->load(&m_buffer))
            why = QStringLiteral("PDF文件无法读取");
    }
    if (why.isEmpty()) {
        m_viewer->showActualSize();
    } else {
        if (m_viewer)
            m_viewer->close();
        LB_Failure->showFailure(why);
    }
    RichEdit1->showRecord(File, QStringLiteral("文件名称："));
    // Cleared before pdfLoaded is emitted, so a slot may start the next load directly.
    m_loading = false;
    SpBtRefresh->setEnabled(true);
    RichEdit1->setFocus();
    emit pdfLoaded();
}
