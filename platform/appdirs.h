#pragma once
// The client's own folder ("ExeDir"): config.ini, the three local databases, ErrorLog, Tmp, Print,
// Print_bak, Template, Navigator, ... live there.
//
// It is the folder of the executable when that folder is writable, else the per-user application
// data folder; the command-line option --data-dir DIR (or --data-dir=DIR) overrides both.
// At the first start (the folder holds none of the three local databases and no config.ini) the
// files shipped with the program are copied into it: every file under the resource folder
// ":/shipped", sub-folders kept (resources/shipped/ in the source tree).

#include <QString>
#include <QStringList>

// The --data-dir value of the arguments (argv[0] is skipped), "" when absent.
QString DataDirOption(const QStringList &arguments);
// The value of "--name VALUE" or "--name=VALUE" among the arguments (the program's name first).
QString CommandLineOption(const QStringList &arguments, const QString &option);

// The folder to use, absolute and without a trailing separator.
QString ResolveDataDir(const QStringList &arguments);

// The three local database files, in the order start-up checks them.
QStringList LocalDatabaseFileNames();  // "cltconcfg.mdb", "cltgridcfg.mdb", "cltprintcfg.mdb"

// True when dir holds none of the three local databases and no config.ini.
bool IsFirstStart(const QString &dir);

// Creates dir when missing; at the first start copies the shipped files into it (an existing file
// is never overwritten). False (with a reason) when the folder cannot be created or a copy fails.
bool PrepareDataFolder(const QString &dir, QString *error = nullptr);

// Creates dir and every missing folder above it with mode 0700 (whatever the umask lets through of
// it); folders that exist are left as they are. False when dir is not a folder afterwards.
bool MakePrivatePath(const QString &dir);

// dir + "/" + name, the one way local paths are formed.
QString LocalPath(const QString &dir, const QString &name);
