/*
 * Reads the id and name of the matching print styles from the local database. A missing pool, a
 * failed open or a failed query gives the same empty list as no match.
 */
#include "printstyles.h"

#include "sessionsettings.h"

#include "platform/localdb.h"

#include <QSqlQuery>
#include <QVariant>

QList<PrintStyleItem> OpenPrintStyles(const QString &condition)
{
    QList<PrintStyleItem> out;
    const QString pool = Session().PoolPrintCfg;
    if (pool.isEmpty() || !HasLocalPool(pool))
        return out;
    LocalConnection con(pool);
    if (!con.open())
        return out;
    {
        QSqlQuery q(con.database());
        // condition is joined by a bare "and", so one containing "or" needs its own brackets to
        // stay within the account.
        const QString sql = QStringLiteral("select RecID,stylename,flag1,flag2 from printcfg where postaccountid=")
                            + QString::number(Session().AccountId) + QStringLiteral(" and ") + condition
                            + QStringLiteral(" order by defaultstyle,flag2,curno asc");
        if (q.exec(sql)) {
            while (q.next())
                out.append({q.value(0).toInt(), q.value(1).toString()});
        }
    }
    return out;
}
