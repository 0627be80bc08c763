#pragma once
// The parts of the attachment windows that need Qt Multimedia or Qt Pdf. They live in a plugin of
// their own (wh-media), loaded at their first use, so that the program starts without those
// libraries and everything they pull in. Plain interfaces: the plugin links Qt only.

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class QWidget;

// The system camera: its devices, their frame sizes and a live picture once it runs.
class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    virtual QStringList deviceNames() const = 0;
    virtual QList<QSize> formats(int device) const = 0;
    virtual bool start(int device, const QSize &size, QString *error) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual QImage currentFrame() const = 0;

    std::function<void()> onFrame;                     // a new frame came
    std::function<void(const QString &)> onFailure;    // the running device failed (it is stopped)
};

// A PDF document shown page under page.
class PdfViewer {
public:
    virtual ~PdfViewer() = default;
    virtual QWidget *widget() const = 0;      // the view, a child of the parent it was made for
    virtual bool load(QIODevice *device) = 0; // false when the document cannot be read
    virtual void close() = 0;
    virtual int pageCount() const = 0;        // 0 while no document is loaded
    virtual void showActualSize() = 0;        // 100 %
};

class MediaParts {
public:
    virtual ~MediaParts() = default;
    virtual std::unique_ptr<CameraDevice> camera() = 0;
    virtual std::unique_ptr<PdfViewer> pdfViewer(QWidget *parent) = 0;
};

// The plugin's one entry.
#define WH_MEDIA_ENTRY "whMediaParts"
using MediaPartsEntry = MediaParts *(*)();

// The parts of the plugin, loaded at the first call (null, with the reason in error, when the
// plugin cannot be loaded).
MediaParts *LoadMediaParts(QString *error = nullptr);
