// The plugin of the camera and PDF windows: Qt Multimedia and Qt Pdf behind mediaparts.h.

#include "mediaparts.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPdfDocument>
#include <QPdfView>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Frames arrive from the video sink; the device is made anew at every start.
class QtCamera : public CameraDevice {
public:
    QtCamera()
    {
        // With the sink as context, the handler runs on the thread the sink lives in and is
        // disconnected when the sink goes.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame &frame) {
            // A frame still queued when stop() ran finds no camera and is dropped.
            if (!m_camera || !frame.isValid())
                return;
            // Stored before onFrame is called, so the listener can fetch this very frame with
            // currentFrame().
            m_frame = frame.toImage();
            if (onFrame)
                onFrame();
        });
    }
    // m_frame is destroyed ahead of m_camera, so the camera is let go first, while all members
    // still exist.
    ~QtCamera() override { stop(); }

    QStringList deviceNames() const override
    {
        QStringList names;
        for (const QCameraDevice &d : QMediaDevices::videoInputs())
            names << d.description();
        return names;
    }

    // Sizes come in the order the device first lists them, without duplicates or empty ones. An
    // index outside the device list gives an empty list.
    QList<QSize> formats(int device) const override
    {
        // Qt lists a size once per pixel format and frame rate: the window chooses sizes only
        QList<QSize> sizes;
        for (const QCameraFormat &f : deviceAt(device).videoFormats()) {
            const QSize s = f.resolution();
            if (!s.isEmpty() && !sizes.contains(s))
                sizes << s;
        }
        return sizes;
    }

    // Size matters only when a camera is made. One already held for the same device is started
    // again with the format it has, so call stop() first to change the size.
    bool start(int device, const QSize &size, QString *error) override
    {
        const QCameraDevice d = deviceAt(device);
        if (d.isNull()) {
            if (error)
                *error = QStringLiteral("no capture device");
            return false;
        }
        // Another device needs another QCamera; the old one is released before the new one is
        // opened.
        if (m_camera && m_device != device)
            stop();
        if (!m_camera) {
            m_camera = std::make_unique<QCamera>(d);
            m_device = device;
            // Among the formats of the wanted size the one with the highest maximum frame rate
            // wins, the first listed on a tie. With 640x480 at 15 and at 30 the second is taken.
            // If no format has that size, none is set and the camera keeps its default.
            QCameraFormat best;
            for (const QCameraFormat &f : d.videoFormats())
                if (f.resolution() == size && (best.isNull() || f.maxFrameRate() > best.maxFrameRate()))
                    best = f;
            if (!best.isNull())
                m_camera->setCameraFormat(best);
            QObject::connect(m_camera.get(), &QCamera::errorOccurred, &m_sink,
                             [this](QCamera::Error e, const QString &text) {
                                 if (e == QCamera::NoError)
                                     return;
                                 stop();
                                 if (onFailure)
                                     onFailure(text);
                             });
            // the session is made with the first camera: without one the media backend has nothing to join
            if (!m_session) {
                m_session = std::make_unique<QMediaCaptureSession>();
                m_session->setVideoSink(&m_sink);
            }
            m_session->setCamera(m_camera.get());
        }
        m_camera->start();
        if (m_camera->error() != QCamera::NoError) {
            if (error)
                *error = m_camera->errorString();
            stop();
            return false;
        }
        return true;
    }

    // Can be called at any time, also twice. The last frame is kept, so currentFrame() still
    // returns it afterwards.
    void stop() override
    {
        if (!m_camera)
            return;
        m_camera->stop();
        // The session lets go of the camera before it is destroyed. m_session exists whenever
        // m_camera does, since start() makes it along with the first camera.
        m_session->setCamera(nullptr);
        m_camera.reset();
        m_device = -1;
    }

    bool isActive() const override { return m_camera && m_camera->isActive(); }
    QImage currentFrame() const override { return m_frame; }

private:
    // The device list is read anew at each call, so an index is only good while the list stays the
    // same. An index out of range gives a null device, which start() reports as an error.
    static QCameraDevice deviceAt(int index)
    {
        const QList<QCameraDevice> all = QMediaDevices::videoInputs();
        return index >= 0 && index < all.size() ? all.at(index) : QCameraDevice();
    }

    QVideoSink m_sink;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    int m_device = -1;
    QImage m_frame;
};

// The document belongs to the view, the view to the parent widget.
class QtPdfViewer : public PdfViewer {
public:
    // m_view must stay declared before m_document: members are initialised in that order, and the
    // document takes the view as its parent. This object deletes neither, so it must not be used
    // once the parent widget has destroyed the view.
    explicit QtPdfViewer(QWidget *parent) : m_view(new QPdfView(parent)), m_document(new QPdfDocument(m_view))
    {
        m_view->setPageMode(QPdfView::PageMode::MultiPage);
        m_view->setZoomMode(QPdfView::ZoomMode::Custom);
        m_view->setDocument(m_document);
    }

    QWidget *widget() const override { return m_view; }

    bool load(QIODevice *device) override
    {
        // This overload returns nothing, so the result is read from the document's status and
        // error.
        m_document->load(device);
        return m_document->status() != QPdfDocument::Status::Error && m_document->error() == QPdfDocument::Error::None;
    }

    void close() override { m_document->close(); }

    int pageCount() const override
    {
        return m_document->status() == QPdfDocument::Status::Ready ? m_document->pageCount() : 0;
    }

    void showActualSize() override
    {
        // The factor counts only in Custom mode; the fitting modes work out their own scale.
        m_view->setZoomFactor(1.0);
        m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    }

private:
    QPdfView *m_view;
    QPdfDocument *m_document;
};

class QtMediaParts : public MediaParts {
public:
    std::unique_ptr<CameraDevice> camera() override { return std::make_unique<QtCamera>(); }
    std::unique_ptr<PdfViewer> pdfViewer(QWidget *parent) override { return std::make_unique<QtPdfViewer>(parent); }
};

}  // namespace

// C linkage keeps the exported name unmangled, so that it can be resolved by the plain text of
// WH_MEDIA_ENTRY.
extern "C" Q_DECL_EXPORT MediaParts *whMediaParts()
{
    // Made at the first call and owned by the plugin: callers must not delete it.
    static QtMediaParts parts;
    return &parts;
}
