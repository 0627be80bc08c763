/*
 * Supplies camera sources to the capture window and formats the texts shown for sizes and
 * pictures. MakeCameraSource asks the factory set through SetCameraFactory, or falls back to the
 * media plugin's camera when none is set. The plugin device reports through callbacks, which
 * QtCameraSource turns into Qt signals.
 */
#include "camera.h"

#include "mediaparts.h"

namespace {

CameraFactory &factorySlot()
{
    static CameraFactory f;
    return f;
}

// The camera of the media plugin, its callbacks turned into the signals.
class QtCameraSource : public CameraSource {
public:
    // Requires a non-null device, which MakeQtCameraSource checks. The callbacks capture this, so
    // the destructor stops the device before it is released.
    explicit QtCameraSource(std::unique_ptr<CameraDevice> device) : m_device(std::move(device))
    {
        m_device->onFrame = [this] { emit frameChanged(); };
        m_device->onFailure = [this](const QString &why) { emit failed(why); };
    }
    ~QtCameraSource() override { m_device->stop(); }

    QStringList deviceNames() const override { return m_device->deviceNames(); }
    QList<QSize> formats(int device) const override { return m_device->formats(device); }
    bool start(int device, const QSize &size, QString *error) override { return m_device->start(device, size, error); }
    void stop() override { m_device->stop(); }
    bool isActive() const override { return m_device->isActive(); }
    QImage currentFrame() const override { return m_device->currentFrame(); }

private:
    std::unique_ptr<CameraDevice> m_device;
};

}  // namespace

std::unique_ptr<CameraSource> MakeQtCameraSource()
{
    MediaParts *parts = LoadMediaParts();
    std::unique_ptr<CameraDevice> device = parts ? parts->camera() : nullptr;
    // Covers both a plugin that did not load and one that offers no camera.
    if (!device)
        return nullptr;
    return std::make_unique<QtCameraSource>(std::move(device));
}

std::unique_ptr<CameraSource> MakeCameraSource()
{
    return factorySlot() ? factorySlot()() : MakeQtCameraSource();
}

// Affects only later MakeCameraSource calls; an empty factory restores the plugin camera.
void SetCameraFactory(CameraFactory factory)
{
    factorySlot() = std::move(factory);
}

QString CameraFormatText(const QSize &size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

// The last number is bits per pixel: a 1920 x 1080 RGB888 image gives "1920 x 1080 x 24".
QString CapturedInfoText(const QImage &picture)
{
    return QString::number(picture.width()) + QStringLiteral(" x ") + QString::number(picture.height()) + QStringLiteral(" x ")
        + QString::number(picture.depth());
}
