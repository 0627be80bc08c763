#pragma once
// The camera of the capture window: the Qt Multimedia one unless another factory was set (the
// tests set one that makes frames).

#include "platform/camera.h"

// The camera for a new capture window; null when there is none to use.
std::unique_ptr<CameraSource> MakeCameraSource();
// Replaces the factory (an empty one restores the Qt Multimedia camera).
void SetCameraFactory(CameraFactory factory);

// The camera of the system through Qt Multimedia (the media plugin); null when the plugin cannot be loaded.
std::unique_ptr<CameraSource> MakeQtCameraSource();

// The entry of a frame size in the format list: "640x480".
QString CameraFormatText(const QSize &size);
// The info text of a taken picture: "640 x 480 x 24" (width, height, bits per pixel).
QString CapturedInfoText(const QImage &picture);
