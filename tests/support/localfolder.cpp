/*
 * Builds a client data folder on disk, points the process-wide session at it and then adds print
 * styles to it one at a time. PrepareLocalFolder has to run first, because AddPrintStyle reads
 * Session().ExeDir and copies into the Print directory made there. Both report failure as false
 * and leave what they had already written in place.
 */
#include "localfolder.h"

#include "core/sessionsettings.h"
#include "output/printservice.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

bool PrepareLocalFolder(const QString &dir, const QString &poolPrefix)
{
    if (!QDir().mkpath(dir + QStringLiteral("/Print")))
        return false;
    for (const char *db : {"cltconcfg.mdb", "cltgridcfg.mdb", "cltprintcfg.mdb"}) {
        const QString target = dir + u'/' + QLatin1String(db);
        // QFile::copy refuses to overwrite, so a copy left by an earlier run goes first. The
        // result is ignored because the file is normally absent.
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/") + QLatin1String(db), target))
            return false;
        // The copy takes over the source's permissions, so a read-only source would give a
        // database that cannot be written.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    SessionSettings &s = Session();
    s.ExeDir = dir;
    s.PoolConCfg = poolPrefix + QStringLiteral("ConCfg");
    s.PoolGridCfg = poolPrefix + QStringLiteral("GridCfg");
    s.PoolPrintCfg = poolPrefix + QStringLiteral("PrintCfg");
    return true;
}

bool AddPrintStyle(QSqlQuery &q, const QString &name, const QString &file, int flag2, int qty)
{
    // A flag2 without a known type ends here, before the query is touched.
    const PrintStyleTypeInfo *type = FindPrintStyleType(flag2);
    if (!type || !q.prepare(QStringLiteral("insert into printcfg (stylename, DefaultName, MydefineName, PrintFile, curno, "
                                           "flag1, flag2, qty, defaultstyle, postaccountid) values (?,?,?,?,1,0,?,?,0,1)")))
        return false;
    // Positional binding: the six values follow the order of the question marks, with the type's
    // name filling both DefaultName and MydefineName.
    for (const QVariant &v : QVariantList{name, type->name, type->name, file, flag2, qty})
        q.addBindValue(v);
    const bool ok = q.exec();
    // Releases the statement so that the caller's query can be used again.
    q.finish();
    const QString target = Session().ExeDir + QStringLiteral("/Print/") + file;
    QFile::remove(target);
    return ok && QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/") + type->sample, target);
}
