/*
 * Finds the media plugin, loads it and hands out its one MediaParts object. The outcome of the
 * first call is kept in statics under a mutex, so later calls from any thread get the same object
 * or the same error text.
 */
#include "mediaparts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

#ifndef WH_MEDIA_PLUGIN_PATH
#define WH_MEDIA_PLUGIN_PATH ""
#endif

namespace {

// Beside the program first, then where the build put it.
QString pluginPath()
{
    // applicationDirPath() needs an application object; without one only the build path is left.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/wh-media.so");
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QStringLiteral(WH_MEDIA_PLUGIN_PATH);
}

}  // namespace

MediaParts *LoadMediaParts(QString *error)
{
    static QMutex mutex;
    static MediaParts *parts = nullptr;
    static QString failure;
    QMutexLocker lock(&mutex);
    // A failure is remembered too: after one failed load no further attempt is made until the
    // program restarts.
    if (!parts && failure.isEmpty()) {
        // never unloaded: the windows keep objects of it
        QLibrary library(pluginPath());
        library.setLoadHints(QLibrary::PreventUnloadHint);
        const auto entry = reinterpret_cast<MediaPartsEntry>(library.resolve(WH_MEDIA_ENTRY));
        parts = entry ? entry() : nullptr;
        if (!parts)
            failure = library.errorString().isEmpty() ? QStringLiteral("wh-media has no parts") : library.errorString();
    }
    if (!parts && error)
        *error = failure;
    return parts;
}
