/*
 * Formats one error line, encodes it as UTF-16LE and appends it to the file of its day.
 * WriteErrorLog supplies the session's folder and the current time, then drops the result and
 * swallows exceptions; AppendErrorLog does the work and reports success. One mutex shared by the
 * whole process covers folder creation, the size check and the write.
 */
#include "errorlog.h"

#include "core/sessionsettings.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringEncoder>

namespace {

QMutex &logMutex()
{
    // Built on first use, which C++ makes thread-safe, so no start-up order matters.
    static QMutex m;
    return m;
}

}  // namespace

QString ErrorLogLine(const QDateTime &now, int a, int b, int c, const QString &code, const QString &text)
{
    return QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("] [") + code
        + QStringLiteral("] [") + QString::number(a) + QLatin1Char('_') + QString::number(b) + QLatin1Char('_')
        + QString::number(c) + QStringLiteral("] ") + text + QStringLiteral("\r\n");
}

QString ErrorLogFilePath(const QString &exeDir, const QDate &day)
{
    return exeDir + QStringLiteral("/ErrorLog/") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

bool AppendErrorLog(const QString &exeDir, const QDateTime &now, int a, int b, int c, const QString &code,
                    const QString &text)
{
    // An empty folder would turn the path into /ErrorLog at the root.
    if (exeDir.isEmpty())
        return false;
    QStringEncoder utf16le(QStringConverter::Utf16LE);
    QByteArray bytes = utf16le.encode(ErrorLogLine(now, a, b, c, code, text));

    QMutexLocker lock(&logMutex());
    if (!QDir().mkpath(exeDir + QStringLiteral("/ErrorLog")))
        return false;
    QFile file(ErrorLogFilePath(exeDir, now.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The encoder writes no byte-order mark by default. Testing the size under the lock lets one
    // thread alone add it.
    if (file.size() == 0)
        bytes.prepend("\xFF\xFE", 2);
    const bool written = file.write(bytes) == bytes.size();  // the whole line in one write
    file.close();
    return written;
}

void WriteErrorLog(int a, int b, int c, const QString &code, const QString &text)
{
    try {
        AppendErrorLog(Session().ExeDir, QDateTime::currentDateTime(), a, b, c, code, text);
    } catch (...) {
    }
}
