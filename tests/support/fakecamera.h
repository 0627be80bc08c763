#pragma once
// A camera for the tests: named devices with the frame sizes they report, frames made every
// 20 ms while it runs (a colour that changes with each frame), and a start that can be refused.

#include "attachments/camera.h"

#include <QColor>
#include <QTimer>

class FakeCamera : public CameraSource {
public:
    struct Device {
        QString name;
        QList<QSize> sizes;
    };
    // What the next cameras are made with, and the last one made (null once it is gone).
    static QList<Device> &devices()
    {
        static QList<Device> d{{QStringLiteral("Fake Camera A"), {QSize(640, 480), QSize(1280, 720)}},
                               {QStringLiteral("Fake Camera B"), {QSize(320, 240)}}};
        return d;
    }
    static QString &refusal()
    {
        static QString r;
        return r;
    }
    static FakeCamera *&last()
    {
        static FakeCamera *l = nullptr;
        return l;
    }
    static void install()
    {
        SetCameraFactory([] { return std::unique_ptr<CameraSource>(new FakeCamera); });
    }

    FakeCamera()
    {
        last() = this;
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { makeFrame(); });
    }
    ~FakeCamera() override
    {
        if (last() == this)
            last() = nullptr;
    }

    QStringList deviceNames() const override
    {
        QStringList names;
        for (const Device &d : devices())
            names << d.name;
        return names;
    }
    QList<QSize> formats(int device) const override
    {
        return device >= 0 && device < devices().size() ? devices().at(device).sizes : QList<QSize>();
    }
    bool start(int device, const QSize &size, QString *error) override
    {
        if (!refusal().isEmpty() || device < 0 || device >= devices().size()) {
            if (error)
                *error = refusal().isEmpty() ? QStringLiteral("no device") : refusal();
            return false;
        }
        startedDevice = device;
        startedSize = size;
        m_size = size.isEmpty() ? devices().at(device).sizes.value(0, QSize(640, 480)) : size;
        makeFrame();
        m_timer.start();
        return true;
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    QImage currentFrame() const override { return m_frame; }

    int startedDevice = -1;
    QSize startedSize;
    int frames = 0;

private:
    void makeFrame()
    {
        QImage frame(m_size, QImage::Format_RGB32);
        frame.fill(QColor::fromHsv((frames * 37) % 360, 200, 220));
        m_frame = frame;
        ++frames;
        emit frameChanged();
    }
    QTimer m_timer;
    QSize m_size;
    QImage m_frame;
};
