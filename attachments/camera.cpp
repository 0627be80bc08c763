#include "camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

CameraFactory &factorySlot()
{
    static CameraFactory f;
    return f;
}

// Frames arrive from the video sink; the device is made anew at every start.
class QtCameraSource : public CameraSource {
public:
    QtCameraSource()
    {
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!m_camera || !frame.isValid())
                return;
            m_frame = frame.toImage();
            emit frameChanged();
        });
    }
    ~QtCameraSource() override { stop(); }

    QStringList deviceNames() const override
    {
        QStringList names;
        for (const QCameraDevice &d : QMediaDevices::videoInputs())
            names << d.description();
        return names;
    }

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

    bool start(int device, const QSize &size, QString *error) override
    {
        const QCameraDevice d = deviceAt(device);
        if (d.isNull()) {
            if (error)
                *error = QStringLiteral("no capture device");
            return false;
        }
        if (m_camera && m_device != device)
            stop();
        if (!m_camera) {
            m_camera = std::make_unique<QCamera>(d);
            m_device = device;
            QCameraFormat best;
            for (const QCameraFormat &f : d.videoFormats())
                if (f.resolution() == size && (best.isNull() || f.maxFrameRate() > best.maxFrameRate()))
                    best = f;
            if (!best.isNull())
                m_camera->setCameraFormat(best);
            connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error e, const QString &text) {
                if (e == QCamera::NoError)
                    return;
                stop();
                emit failed(text);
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

    void stop() override
    {
        if (!m_camera)
            return;
        m_camera->stop();
        m_session->setCamera(nullptr);
        m_camera.reset();
        m_device = -1;
    }

    bool isActive() const override { return m_camera && m_camera->isActive(); }
    QImage currentFrame() const override { return m_frame; }

private:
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

}  // namespace

std::unique_ptr<CameraSource> MakeQtCameraSource()
{
    return std::make_unique<QtCameraSource>();
}

std::unique_ptr<CameraSource> MakeCameraSource()
{
    return factorySlot() ? factorySlot()() : MakeQtCameraSource();
}

void SetCameraFactory(CameraFactory factory)
{
    factorySlot() = std::move(factory);
}

QString CameraFormatText(const QSize &size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

QString CapturedInfoText(const QImage &picture)
{
    return QString::number(picture.width()) + QStringLiteral(" x ") + QString::number(picture.height()) + QStringLiteral(" x ")
        + QString::number(picture.depth());
}
