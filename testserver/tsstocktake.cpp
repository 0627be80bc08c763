// Stock of stock-taking documents: an audit sets the counted warehouse's stock of each counted product
// to its counted base quantity and keeps the change; unaudit (and void of an audited one) takes it back.
#include "tscommands.h"

namespace {

// Writes an absolute stock figure, not a change. A product that has no row for this warehouse yet
// is noticed by the UPDATE changing 0 rows, and then gets one by INSERT.
bool setStock(TsContext &c, qint64 goods, qint64 store, double stock, QString *err)
{
    int changed = 0;
    if (!c.db.exec(c.accountId, QStringLiteral("UPDATE aa_partstore SET stock=? WHERE goodsid=? AND storeid=?"), err, nullptr,
                   &changed, {stock, goods, store}))
        return false;
    return changed > 0 || c.db.exec(c.accountId, QStringLiteral("INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (?, ?, ?)"),
                                    err, nullptr, nullptr, {goods, store, stock});
}

// Sets the stock and records one ss_balmove row per product for takeBack(). It opens no
// transaction itself, so when it returns false the products handled before the failure stay
// written unless the caller rolls back.
bool applyCount(TsContext &c, qint64 id, QString *err)
{
    TsTable head;
    if (!c.db.select(c.accountId, QStringLiteral("SELECT pdstoreid FROM ss_bal WHERE balid=?"), head, err, {id}) || head.rows.isEmpty())
        return false;
    const qint64 store = head.rows[0][0].toLongLong();
    TsTable lines;
    // By base quantity: the quantity itself for a line in the product's base unit, else z_qty.
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT d.goodsid, SUM(CASE WHEN d.unitid = g.z_unitid THEN ifnull(d.qty,0) ELSE ifnull(d.z_qty,0) END), "
                                    "(SELECT ifnull(SUM(p.stock),0) FROM aa_partstore p WHERE p.goodsid=d.goodsid AND p.storeid=?) "
                                    "FROM ss_baldetail d LEFT JOIN aa_goods g ON g.goodsid = d.goodsid "
                                    "WHERE d.balid=? AND d.goodsid IS NOT NULL GROUP BY d.goodsid"),
                     lines, err, {store, id}))
        return false;
    // The query groups by product, so two lines counting 3 and 4 arrive as one row with 7. Handled
    // line by line, the second would overwrite the first.
    for (const auto &row : lines.rows) {
        const qint64 goods = row[0].toLongLong();
        const double counted = row[1].toDouble();
        // With 10 in stock and 7 counted, delta is -3 and the stock becomes 7. The old stock was
        // read in the query above, before setStock() replaces it.
        const double delta = counted - row[2].toDouble();
        if (!setStock(c, goods, store, counted, err)
            || !c.db.exec(c.accountId, QStringLiteral("INSERT INTO ss_balmove (balid, goodsid, storeid, delta) VALUES (?, ?, ?, ?)"),
                          err, nullptr, nullptr, {id, goods, store, delta}))
            return false;
    }
    return true;
}

// Subtracts the recorded change and doesn't restore the old figure, so later movements survive:
// after 10 became 7 and 2 more went out, 5 - (-3) gives 8. EXISTS limits the update to recorded
// rows, since elsewhere the sum would be NULL and wipe the stock. The records go last because the
// update reads them; once they are gone, a repeated call changes nothing.
bool takeBack(TsContext &c, qint64 id, QString *err)
{
    return c.db.exec(c.accountId,
                     QStringLiteral("UPDATE aa_partstore SET stock=ifnull(stock,0)-(SELECT SUM(m.delta) FROM ss_balmove m WHERE m.balid=? "
                                    "AND m.goodsid=aa_partstore.goodsid AND m.storeid=aa_partstore.storeid) WHERE EXISTS (SELECT 1 FROM "
                                    "ss_balmove m WHERE m.balid=? AND m.goodsid=aa_partstore.goodsid AND m.storeid=aa_partstore.storeid)"),
                     err, nullptr, nullptr, {id, id})
           && c.db.exec(c.accountId, QStringLiteral("DELETE FROM ss_balmove WHERE balid=?"), err, nullptr, nullptr, {id});
}

}  // namespace

bool tsApplyBalStock(TsContext &c, qint64 id, int sign, QString *err)
{
    // A sign of 0 takes back too, like a negative one.
    return sign > 0 ? applyCount(c, id, err) : takeBack(c, id, err);
}
