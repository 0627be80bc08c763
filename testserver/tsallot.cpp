// Stock moves of transfers: an audited transfer takes its lines' base quantities out of the
// out-store and puts them into the in-store; unaudit (and void of an audited one) moves them back.
#include "tscommands.h"

bool tsAddStock(TsContext &c, qint64 goods, qint64 store, double qty, QString *err)
{
    int changed = 0;
    if (!c.db.exec(c.accountId, QStringLiteral("UPDATE aa_partstore SET stock=ifnull(stock,0)+? WHERE goodsid=? AND storeid=?"),
                   err, nullptr, &changed, {qty, goods, store}))
        return false;
    return changed > 0 || c.db.exec(c.accountId, QStringLiteral("INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (?, ?, ?)"),
                                    err, nullptr, nullptr, {goods, store, qty});
}

bool tsApplyAllotStock(TsContext &c, qint64 id, int sign, QString *err)
{
    TsTable head;
    if (!c.db.select(c.accountId, QStringLiteral("SELECT dcstoreid, drstoreid FROM ss_allot WHERE allotid=?"), head, err, {id})
        || head.rows.isEmpty())
        return false;
    const qint64 out = head.rows[0][0].toLongLong();
    const qint64 in = head.rows[0][1].toLongLong();
    TsTable lines;
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT goodsid, SUM(z_qty) FROM ss_allotdetail WHERE allotid=? AND goodsid IS NOT NULL "
                                    "GROUP BY goodsid"),
                     lines, err, {id}))
        return false;
    for (const auto &row : lines.rows) {
        const qint64 goods = row[0].toLongLong();
        const double qty = row[1].toDouble() * sign;
        if (!tsAddStock(c, goods, out, -qty, err) || !tsAddStock(c, goods, in, qty, err))
            return false;
    }
    return true;
}
