#pragma once
// A camera behind a small interface of our own: its devices, the frame sizes each reports, and a
// live picture once it runs. The window that captures works only through this; the program gives
// it the Qt Multimedia camera, the tests one that makes frames.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CameraSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraSource() override = default;

    // The names of the capture devices, in the order the system lists them.
    virtual QStringList deviceNames() const = 0;
    // The frame sizes device reports (the largest width and height of each format), in its order.
    virtual QList<QSize> formats(int device) const = 0;
    // Connects device at size (an empty size: the device's own choice) and runs it; error says why
    // it could not. Frames follow through frameChanged().
    virtual bool start(int device, const QSize &size, QString *error) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The latest frame (null before the first one).
    virtual QImage currentFrame() const = 0;

signals:
    void frameChanged();
    // The running device failed (it is stopped).
    void failed(const QString &error);
};

using CameraFactory = std::function<std::unique_ptr<CameraSource>()>;
