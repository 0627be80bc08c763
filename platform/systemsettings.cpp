/*
 * Looks up one setting in a single ini file and gives the caller's default when the file is
 * absent, when others may write it or when the value is empty. The path sits in a static slot
 * behind a mutex; an empty slot stands for the built-in path.
 */
#include "systemsettings.h"

#include "inifile.h"

#include <QFile>
#include <QMutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex &pathMutex()
{
    static QMutex m;
    return m;
}

QString &pathSlot()
{
    static QString path;
    return path;
}

// Someone other than root or the current user may change the file.
bool othersMayWrite(const QString &path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // A file that cannot be examined counts as writable by others, so the default is used.
    if (::stat(native.constData(), &st) != 0)
        return true;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return true;
    // Group write is accepted for group 0 only.
    if ((st.st_mode & S_IWGRP) && st.st_gid != 0)
        return true;
    return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

QString SystemSettingsPath()
{
    QMutexLocker lock(&pathMutex());
    return pathSlot().isEmpty() ? QStringLiteral("/etc/orvel-client/client.ini") : pathSlot();
}

void SetSystemSettingsPath(const QString &path)
{
    QMutexLocker lock(&pathMutex());
    pathSlot() = path;
}

QString SystemSetting(const QString &section, const QString &key, const QString &buildDefault)
{
    const QString path = SystemSettingsPath();
    if (!QFile::exists(path) || othersMayWrite(path))
        return buildDefault;
    const QString value = IniFile(path).value(section, key).trimmed();
    return value.isEmpty() ? buildDefault : value;
}
