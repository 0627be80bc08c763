#pragma once
// A table of the first account set for the request tests: probe_item (itemid, name, qty) with
// 45 rows, itemid 1..45, name '物品' || itemid, qty itemid * 2.

#include "testserver.h"

#include <QString>

// Starts server and makes the table; 0 (and error) when it cannot, else the account set's id.
inline int StartWithProbeItems(TestServer &server, QString *error)
{
    if (!server.start()) {
        *error = server.errorString();
        return 0;
    }
    const int account = server.scalar(0, QStringLiteral("SELECT MIN(sysinfoid) FROM xt_sysinfo")).toInt();
    if (account <= 0) {
        *error = QStringLiteral("no account set");
        return 0;
    }
    const bool made =
        server.exec(account, QStringLiteral("CREATE TABLE probe_item (itemid INTEGER PRIMARY KEY, name TEXT, qty INTEGER)"),
                    error)
        && server.exec(account,
                       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<45) "
                                      "INSERT INTO probe_item SELECT i, '物品' || i, i*2 FROM n"),
                       error);
    return made ? account : 0;
}
