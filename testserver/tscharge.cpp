// Receipts and payments in the test server: the stock documents a settlement names and their
// outstanding (d_rveamt) and settled (d_rvdamt) amounts, which follow audited settlements only.
#include "tscommands.h"

#include <algorithm>
#include <cmath>

namespace {

// The settled amount of each stock document in settlement id, with the document's state.
struct Settled {
    qint64 saleid = 0;
    double amt = 0;
    bool found = false;
    int billtype = -1, billstate = 0;
    double rveamt = 0;
    QString billcode;
};

bool settledOf(TsContext &c, qint64 id, int &chargeType, QList<Settled> &out, QString *err)
{
    const QVariant type = c.db.scalar(c.accountId, QStringLiteral("SELECT billtype FROM ss_charge WHERE chargeid=?"), err, {id});
    if (!type.isValid()) {
        if (err && err->isEmpty())
            *err = QStringLiteral("单据不存在！");
        return false;
    }
    chargeType = type.toInt();
    TsTable t;
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT d.referbillid, SUM(ifnull(d.amt,0)), s.saleid, s.billtype, s.billstate, "
                                    "ifnull(s.d_rveamt,0), s.billcode FROM ss_chargedetail d "
                                    "LEFT JOIN ss_sale s ON s.saleid = d.referbillid "
                                    "WHERE d.chargeid=? GROUP BY d.referbillid ORDER BY d.referbillid"),
                     t, err, {id}))
        return false;
    for (const auto &row : t.rows) {
        Settled s;
        s.saleid = row[0].toLongLong();
        s.amt = row[1].toDouble();
        s.found = !row[2].isNull();
        s.billtype = row[3].toInt();
        s.billstate = row[4].toInt();
        s.rveamt = row[5].toDouble();
        s.billcode = row[6].toString();
        out << s;
    }
    return true;
}

bool within(double amt, double limit)
{
    const double eps = 1e-6;
    return amt >= std::min(0.0, limit) - eps && amt <= std::max(0.0, limit) + eps;
}

// The refusal for a line set that cannot be settled, "" when it can. limitOwn: the settlement has
// already settled its amounts (audited), so they count to what its lines may take.
QString refusalOf(int chargeType, const QList<Settled> &lines, bool limitOwn)
{
    for (const Settled &s : lines) {
        if (s.saleid == 0 || !s.found)
            return QStringLiteral("结算明细没有对应的单据，不能保存！");
        if (s.billtype != 1 - chargeType)
            return QStringLiteral("单据【") + s.billcode + QStringLiteral("】不能在此结算！");
        if (s.billstate != 1)
            return QStringLiteral("单据【") + s.billcode + QStringLiteral("】未审核，不能结算！");
        if (!within(s.amt, s.rveamt + (limitOwn ? s.amt : 0)))
            return QStringLiteral("单据【") + s.billcode + QStringLiteral("】的结算金额超过未结金额，不能结算！");
    }
    return QString();
}

}  // namespace

bool tsCheckChargeLines(TsContext &c, qint64 id, QString &refusal, QString &err)
{
    int type = 0;
    QList<Settled> lines;
    if (!settledOf(c, id, type, lines, &err))
        return false;
    refusal = refusalOf(type, lines, false);
    return refusal.isEmpty();
}

bool tsApplyCharge(TsContext &c, qint64 id, int sign, QString *err)
{
    int type = 0;
    QList<Settled> lines;
    if (!settledOf(c, id, type, lines, err))
        return false;
    if (sign > 0) {
        const QString refusal = refusalOf(type, lines, false);
        if (!refusal.isEmpty()) {
            if (err)
                *err = refusal;
            return false;
        }
    }
    for (const Settled &s : lines) {
        if (!s.found)
            continue;
        const double amt = s.amt * sign;
        if (!c.db.exec(c.accountId,
                       QStringLiteral("UPDATE ss_sale SET d_rveamt=ifnull(d_rveamt,0)-?, d_rvdamt=ifnull(d_rvdamt,0)+? WHERE saleid=?"),
                       err, nullptr, nullptr, {amt, amt, s.saleid}))
            return false;
    }
    return true;
}
