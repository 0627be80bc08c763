// Stock moves of assembly/disassembly documents: an audited assembly (billtype 1) takes its
// materials out of the materials store and puts its finished goods into the finished-goods store;
// any other type is a disassembly and moves the other way. Unaudit (and void of an audited one)
// moves everything back.
#include "tscommands.h"

bool tsApplyComDisStock(TsContext &c, qint64 id, int sign, QString *err)
{
    TsTable head;
    if (!c.db.select(c.accountId, QStringLiteral("SELECT billtype, cpstoreid, clstoreid FROM ss_comdis WHERE comdisid=?"), head,
                     err, {id})
        || head.rows.isEmpty())
        return false;
    const bool assembly = head.rows[0][0].toInt() == 1;
    const qint64 finishedStore = head.rows[0][1].toLongLong();
    const qint64 materialStore = head.rows[0][2].toLongLong();
    TsTable lines;
    // By base quantity: z_qty, or the quantity itself for a line in the product's base unit.
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT d.typeflag, d.goodsid, SUM(CASE WHEN d.unitid = g.z_unitid THEN ifnull(d.qty,0) "
                                    "ELSE ifnull(d.z_qty,0) END) FROM ss_comdisdetail d LEFT JOIN aa_goods g ON g.goodsid = d.goodsid "
                                    "WHERE d.comdisid=? AND d.goodsid IS NOT NULL GROUP BY d.typeflag, d.goodsid"),
                     lines, err, {id}))
        return false;
    for (const auto &row : lines.rows) {
        const bool finished = row[0].toInt() == 0;
        const bool enters = finished == assembly;
        const double qty = row[2].toDouble() * (enters ? 1 : -1) * sign;
        if (!tsAddStock(c, row[1].toLongLong(), finished ? finishedStore : materialStore, qty, err))
            return false;
    }
    return true;
}
