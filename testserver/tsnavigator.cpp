// The navigator page's figures: XT_Warn/ computes today's totals from the audited documents.
#include "tscommands.h"

namespace {

// Gets all figures with one SELECT of ten scalar subqueries, so the result is a single row of ten
// columns, encoded as a table into datacontent.
QByteArray warn(TsContext &c)
{
    // Shared by every early exit: no account set or a failed query answers with an empty
    // datacontent, not with an error text.
    const QByteArray empty = TsReply().addText(QStringLiteral("datacontent"), QString()).toJson();
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return empty;
    // The database's clock goes first, and the system's stands in when that gives no valid time.
    const QDateTime now = c.db.now().isValid() ? c.db.now() : QDateTime::currentDateTime();
    // Must have the text form of billdate, since the SQL compares with =. The numbered ?1 lets
    // this one bind serve all eight dated subqueries; the two sums of d_rveamt have no date and
    // run over all audited documents. COALESCE turns the NULL of a sum over no rows into 0.
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    // Stock-in 0 / stock-out 1 in ss_sale; payments 1 / receipts 0 in ss_charge; audited only.
    const QString sql = QStringLiteral(
        "SELECT "
        "(SELECT COALESCE(SUM(factamt),0) FROM ss_sale WHERE billstate=1 AND billtype=0 AND billdate=?1) AS rk_todayamt, "
        "(SELECT COUNT(*) FROM ss_sale WHERE billstate=1 AND billtype=0 AND billdate=?1) AS rk_billcnt, "
        "(SELECT COALESCE(SUM(factamt),0) FROM ss_charge WHERE billstate=1 AND billtype=1 AND billdate=?1) AS fk_todayamt, "
        "(SELECT COUNT(*) FROM ss_charge WHERE billstate=1 AND billtype=1 AND billdate=?1) AS fk_billcnt, "
        "(SELECT COALESCE(SUM(d_rveamt),0) FROM ss_sale WHERE billstate=1 AND billtype=0) AS cs_pyeamt, "
        "(SELECT COALESCE(SUM(factamt),0) FROM ss_sale WHERE billstate=1 AND billtype=1 AND billdate=?1) AS ck_todayamt, "
        "(SELECT COUNT(*) FROM ss_sale WHERE billstate=1 AND billtype=1 AND billdate=?1) AS ck_billcnt, "
        "(SELECT COALESCE(SUM(factamt),0) FROM ss_charge WHERE billstate=1 AND billtype=0 AND billdate=?1) AS sk_todayamt, "
        "(SELECT COUNT(*) FROM ss_charge WHERE billstate=1 AND billtype=0 AND billdate=?1) AS sk_billcnt, "
        "(SELECT COALESCE(SUM(d_rveamt),0) FROM ss_sale WHERE billstate=1 AND billtype=1) AS kh_rveamt");
    TsTable table;
    if (!c.db.select(c.accountId, sql, table, nullptr, {today}))
        return empty;
    // Amounts as decimals, counts as integers, whatever SQLite made of the sums.
    for (TsColumn &col : table.columns) {
        // The alias decides the type: rk_billcnt becomes an integer, rk_todayamt a currency
        // amount. A new count in the SQL therefore needs a name ending in cnt.
        col.kind = col.name.endsWith(QStringLiteral("cnt")) ? FieldKind::Int32 : FieldKind::Currency;
        col.size = 0;
    }
    return TsReply().addText(QStringLiteral("datacontent"), QString::fromLatin1(encodeTablePayload(table))).toJson();
}

}  // namespace

TsCommandFn findNavigatorCommand(const QString &command)
{
    if (command == QStringLiteral("XT_Warn/"))
        return warn;
    return nullptr;
}
