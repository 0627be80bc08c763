/*
 * Finds the client's data folder and fills it at the first start. ResolveDataDir picks the folder
 * from the command line, the program's place or the user's data location; PrepareDataFolder then
 * creates it and, while no local database or config.ini is there, copies the shipped resources in.
 * That test looks at the files themselves, so it has to run before the copying, which makes it
 * false.
 */
#include "appdirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>

namespace {

const QString kShippedRoot = QStringLiteral(":/shipped");

QString cleanAbsolute(const QString &path)
{
    QString p = QDir::cleanPath(QDir(path).absolutePath());
    // The root folder "/" keeps its single character.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool isWritableFolder(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable();
}

}  // namespace

QString DataDirOption(const QStringList &arguments)
{
    return CommandLineOption(arguments, QStringLiteral("--data-dir"));
}

QString CommandLineOption(const QStringList &arguments, const QString &option)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // The next argument is taken as the value whatever it looks like; an option standing last
        // gives "", which ResolveDataDir treats like an absent one.
        if (a == option)
            return i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        if (a.startsWith(option + QLatin1Char('=')))
            return a.mid(option.size() + 1);
    }
    return {};
}

QString ResolveDataDir(const QStringList &arguments)
{
    const QString option = DataDirOption(arguments);
    if (!option.isEmpty())
        return cleanAbsolute(option);
    // Without an application object the program's folder is unknown; the empty path fails the
    // writable test and the per-user folder is used.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (isWritableFolder(exeDir))
        return cleanAbsolute(exeDir);
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share/orvel-client");
    return cleanAbsolute(data);
}

QStringList LocalDatabaseFileNames()
{
    return {QStringLiteral("cltconcfg.mdb"), QStringLiteral("cltgridcfg.mdb"), QStringLiteral("cltprintcfg.mdb")};
}

bool IsFirstStart(const QString &dir)
{
    for (const QString &name : LocalDatabaseFileNames())
        if (QFileInfo::exists(LocalPath(dir, name)))
            return false;
    return !QFileInfo::exists(LocalPath(dir, QStringLiteral("config.ini")));
}

bool PrepareDataFolder(const QString &dir, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (dir.isEmpty())
        return fail(QStringLiteral("no data folder"));
    if (!MakePrivatePath(dir))
        return fail(QStringLiteral("cannot create the folder %1").arg(dir));
    if (!IsFirstStart(dir))
        return true;

    QDirIterator it(kShippedRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The extra 1 drops the slash: ":/shipped/Print/a.fr3" becomes "Print/a.fr3".
        const QString relative = source.mid(kShippedRoot.size() + 1);
        const QString target = LocalPath(dir, relative);
        // The databases and config.ini are absent here, so this keeps other files that were
        // already in the folder.
        if (QFileInfo::exists(target))
            continue;
        if (!MakePrivatePath(QFileInfo(target).absolutePath()))
            return fail(QStringLiteral("cannot create the folder of %1").arg(target));
        if (!QFile::copy(source, target))
            return fail(QStringLiteral("cannot copy %1 to %2").arg(relative, target));
        // copies of resources are read-only; the local databases and templates are written to
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return true;
}

QString LocalPath(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name;
}

bool MakePrivatePath(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (QFileInfo(path).isDir())
        return true;
    // Parents come first: with only /a present, /a/b/c makes /a/b and then /a/b/c. The root is its
    // own parent, which ends the recursion.
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !MakePrivatePath(parent))
        return false;
    // mode given in full: the process's umask may only take rights away
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    // EEXIST is let through above because another process may have made the folder meanwhile; a
    // plain file of that name gives the same error and is turned down here.
    return QFileInfo(path).isDir();
}
