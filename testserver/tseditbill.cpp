// AA_EditBill/ of the document frames in the test server: the header and the line changes of
// one document applied in one transaction; a new document gets its id and code here.
#include "tscommands.h"

#include <QRegularExpression>

namespace {

// An empty msg means the save succeeded, and tbid then carries the document's id; refusals leave
// tbid at 0.
QByteArray reply(const QString &msg, qint64 id = 0)
{
    TsReply r;
    r.addText(QStringLiteral("msg"), msg);
    r.addNumber(QStringLiteral("tbid"), id);
    return r.toJson();
}

// The constant table's form of a kind, with plain pointers. kindOf turns a row into BillKind,
// whose QStrings can also hold a kind read from the database.
struct BillKindRow {
    int kind;
    const char *header, *key, *detail, *detailKey;
    int logflag;
};

// Kinds can share tables: 0 and 1 both save to ss_sale, 2 and 3 both to ss_charge. logflag is what
// goes into xt_log and is not the kind number: kind 6 is logged as 9.
const BillKindRow kKinds[] = {
    {0, "ss_sale", "saleid", "ss_saledetail", "saledetailid", 2},
    {1, "ss_sale", "saleid", "ss_saledetail", "saledetailid", 2},
    {4, "ss_comdis", "comdisid", "ss_comdisdetail", "comdisdetailid", 4},
    {2, "ss_charge", "chargeid", "ss_chargedetail", "chargedetailid", 3},
    {3, "ss_charge", "chargeid", "ss_chargedetail", "chargedetailid", 3},
    {5, "ss_allot", "allotid", "ss_allotdetail", "allotdetailid", 5},
    {6, "ss_bal", "balid", "ss_baldetail", "baldetailid", 9},
};

struct BillKind {
    int kind = 0;
    QString header, key, detail, detailKey;
    int logflag = 0;
};

// The tables of billflag: the client's kinds, or a kind a test made with its own tables and its
// row in ts_billkinds (billflag, header, masterkey, detail, detailkey, logflag) of the account set.
bool kindOf(TsContext &c, qint64 flag, BillKind &out)
{
    // The fixed kinds come first, so a ts_billkinds row with a billflag from 0 to 6 has no effect.
    for (const BillKindRow &b : kKinds)
        if (b.kind == flag) {
            out = {b.kind, QLatin1String(b.header), QLatin1String(b.key), QLatin1String(b.detail), QLatin1String(b.detailKey),
                   b.logflag};
            return true;
        }
    TsTable t;
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT header, masterkey, detail, detailkey, logflag FROM ts_billkinds WHERE billflag=?"), t,
                     nullptr, {flag})
        || t.rows.isEmpty())
        return false;
    const QVector<QVariant> &r = t.rows[0];
    out = {int(flag), r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toInt()};
    return true;
}

// "key=123" for exactly the table's key.
bool isKeyCondition(const QString &text, const QString &key)
{
    // The pattern is anchored and takes only digits after the sign, because callers put the text
    // into a WHERE clause: saledetailid=12 passes, saledetailid=12 OR 1=1 does not.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)=(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() && m.captured(1).compare(key, Qt::CaseInsensitive) == 0;
}

// Called inside the transaction of the save, so a save that is rolled back leaves no log row.
bool log(TsContext &c, qint64 id, int logflag, const QString &code, const QString &what, QString &err)
{
    return c.db.exec(c.accountId,
                     QStringLiteral("INSERT INTO xt_log (billid, logflag, loginflag, opid, opdate, billcode, opcontent) "
                                    "VALUES (?, ?, 0, ?, ?, ?, ?)"),
                     &err, nullptr, nullptr,
                     {id, logflag, c.opid, c.db.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), code, what});
}

// The body of the save; false with err (or refusal) on the first fault.
bool apply(TsContext &c, const BillKind &k, qint64 &id, QString &refusal, QString &err)
{
    // The order of the steps matters: the header yields the id that the lines are tied to, and the
    // approval at the end comes after all line changes.
    const QString header = k.header, key = k.key, detail = k.detail, detailKey = k.detailKey;
    const QString update = c.req.text(QStringLiteral("updateflag"));
    const bool isNew = update == u"1";
    const int pass = int(c.req.integer(QStringLiteral("passflag")));
    QString code;
    if (isNew) {
        const QString names = c.req.text(QStringLiteral("masterfldname"));
        const QString values = c.req.text(QStringLiteral("masterfldcontent"));
        if (names.isEmpty() || values.isEmpty()) {
            refusal = QStringLiteral("保存失败！表头为空");
            return false;
        }
        // A code sent by the client wins and a blank one is generated. Both then go through the
        // same duplicate test.
        code = c.req.text(QStringLiteral("billid")).trimmed();
        if (code.isEmpty())
            code = tsNextBillCode(c, k.kind, header, &err);
        const QVariant dup = c.db.scalar(c.accountId, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE billcode=?").arg(header),
                                         &err, {code});
        if (dup.toInt() > 0) {
            refusal = QStringLiteral("单据编号【") + code + QStringLiteral("】已存在，请重新输入！");
            return false;
        }
        // Names and values are SQL text from the request, and only the code is bound. Names
        // clientid,opid with values 5,7 give INSERT INTO ss_sale
        // (clientid,opid,billcode,billstate) VALUES (5,7,?,0), so a new document starts in state
        // 0. The new row's key comes back in id.
        if (!c.db.exec(c.accountId,
                       QStringLiteral("INSERT INTO %1 (%2,billcode,billstate) VALUES (%3,?,0)").arg(header, names, values),
                       &err, &id, nullptr, {code}))
            return false;
    } else {
        id = c.req.integer(QStringLiteral("tbid"));
        TsTable t;
        if (!c.db.select(c.accountId, QStringLiteral("SELECT billstate, billcode FROM %1 WHERE %2=?").arg(header, key), t, &err,
                         {id}))
            return false;
        if (t.rows.isEmpty()) {
            refusal = QStringLiteral("单据不存在！");
            return false;
        }
        // Only state 0 is open to changes. The approval below sets state 1, after which further
        // saves of the document stop here.
        if (t.rows[0][0].toInt() != 0) {
            refusal = QStringLiteral("单据已审核或已作废，不能修改！");
            return false;
        }
        code = t.rows[0][1].toString();
        const QString sets = c.req.text(QStringLiteral("masterfldcontent"));
        // The header is rewritten only for updateflag 2; with other values on this branch only the
        // lines can change.
        if (update == u"2" && !sets.isEmpty()
            && !c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET %2 WHERE %3=?").arg(header, sets, key), &err, nullptr, nullptr,
                          {id}))
            return false;
        // The update may have changed billcode, so it is read again for the log rows.
        if (update == u"2")
            code = c.db.scalar(c.accountId, QStringLiteral("SELECT billcode FROM %1 WHERE %2=?").arg(header, key), &err, {id}).toString();
    }

    bool linesChanged = false;
    bool ok = false;
    // Empty or non-numeric text leaves ok false and is refused, while 0 is valid and means that no
    // lines change.
    const qint64 tables = c.req.text(QStringLiteral("tbcnt")).toLongLong(&ok);
    if (!ok || tables < 0 || tables > 2) {
        refusal = QStringLiteral("保存失败！tbcnt");
        return false;
    }
    // These counters run on across the detail tables and do not restart with each one. With
    // insertcnt0=2 and insertcnt1=1, table 0 uses insertdata0 and insertdata1, and table 1 uses
    // insertdata2.
    int ins = 0, edit = 0, del = 0;
    for (int n = 0; n < tables; ++n) {
        const QString no = QString::number(n);
        // The client must name the detail table of this kind; the statements below use the name
        // from the kind, not the client's text.
        if (c.req.text(QStringLiteral("detailtbname") + no).compare(detail, Qt::CaseInsensitive) != 0) {
            refusal = QStringLiteral("保存失败！明细表") + no;
            return false;
        }
        bool okI = false, okE = false, okD = false;
        const qint64 ic = c.req.integer(QStringLiteral("insertcnt") + no, 0, &okI);
        const qint64 ec = c.req.integer(QStringLiteral("editcnt") + no, 0, &okE);
        const qint64 dc = c.req.integer(QStringLiteral("delcnt") + no, 0, &okD);
        if (!okI || !okE || !okD || ic < 0 || ec < 0 || dc < 0) {
            refusal = QStringLiteral("保存失败！明细表") + no;
            return false;
        }
        for (qint64 i = 0; i < ic; ++i, ++ins) {
            const QStringList e = c.req.array(QStringLiteral("insertdata") + QString::number(ins));
            // An insert entry has five parts: column names, values, the line key set to 0, a part
            // not looked at here, and the name of the line key. For ss_saledetail the third must
            // be saledetailid=0 and the fifth saledetailid.
            if (e.size() != 5 || e[2] != detailKey + QStringLiteral("=0") || e[4] != detailKey) {
                refusal = QStringLiteral("保存失败！insertdata") + QString::number(ins);
                return false;
            }
            qint64 lineId = 0;
            // An entry without column names still makes a line, filled with the table's defaults.
            const QString sql = e[0].isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(detail)
                                               : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(detail, e[0], e[1]);
            if (!c.db.exec(c.accountId, sql, &err, &lineId))
                return false;
            // The server ties the line to its document after the insert. A new document has no id
            // the client could have sent, and a value the client did put in this column is
            // overwritten.
            if (!c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET %2=? WHERE %3=?").arg(detail, key, detailKey), &err, nullptr,
                           nullptr, {id, lineId}))
                return false;
            linesChanged = true;
        }
        for (qint64 i = 0; i < ec; ++i, ++edit) {
            const QStringList e = c.req.array(QStringLiteral("editdata") + QString::number(edit));
            // An edit entry has four parts: assignments, the row condition, the line key set to 0,
            // and the condition once more. The second and fourth must be equal.
            if (e.size() != 4 || !isKeyCondition(e[1], detailKey) || e[3] != e[1] || e[2] != detailKey + QStringLiteral("=0")) {
                refusal = QStringLiteral("保存失败！editdata") + QString::number(edit);
                return false;
            }
            // Only lines of this document; the line stays with it.
            if (!e[0].isEmpty()
                && !c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND %4=?").arg(detail, e[0], e[1], key), &err,
                              nullptr, nullptr, {id}))
                return false;
            // Set even when the assignments were empty and no statement ran, so such a save is
            // still logged as a change.
            linesChanged = true;
        }
        for (qint64 i = 0; i < dc; ++i, ++del) {
            const QStringList e = c.req.array(QStringLiteral("deldata") + QString::number(del));
            if (e.size() != 1 || !isKeyCondition(e[0], detailKey)) {
                refusal = QStringLiteral("保存失败！deldata") + QString::number(del);
                return false;
            }
            if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM %1 WHERE %2 AND %3=?").arg(detail, e[0], key), &err, nullptr,
                           nullptr, {id}))
                return false;
            linesChanged = true;
        }
    }
    // Runs after the line changes but still inside the transaction, so a refusal here undoes the
    // lines just stored.
    if (header == u"ss_charge" && !tsCheckChargeLines(c, id, refusal, err))
        return false;
    // A save that sends neither header nor line changes and only approves gets no change row, just
    // the approval row below.
    if (isNew) {
        if (!log(c, id, k.logflag, code, QStringLiteral("新增"), err))
            return false;
    } else if (update == u"2" || linesChanged) {
        if (!log(c, id, k.logflag, code, QStringLiteral("修改"), err))
            return false;
    }
    // The new state and its effects on stock or charges stand or fall together: when one step
    // fails, the rollback also takes back the state.
    if (pass == 1) {
        if (!c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET billstate=1, emp_date=? WHERE %2=?").arg(header, key), &err,
                       nullptr, nullptr, {c.db.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), id}))
            return false;
        if (header == u"ss_sale" && !tsApplySaleStock(c, id, 1, &err))
            return false;
        if (header == u"ss_allot" && !tsApplyAllotStock(c, id, 1, &err))
            return false;
        if (header == u"ss_bal" && !tsApplyBalStock(c, id, 1, &err))
            return false;
        if (header == u"ss_comdis" && !tsApplyComDisStock(c, id, 1, &err))
            return false;
        // This call puts its text into refusal, not err, so the user sees it without the general
        // failure prefix.
        if (header == u"ss_charge" && !tsApplyCharge(c, id, 1, &refusal))
            return false;
        if (!log(c, id, k.logflag, code, QStringLiteral("审核"), err))
            return false;
    }
    return true;
}

}  // namespace

QByteArray tsEditBill(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return reply(QStringLiteral("账套不存在！"));
    const qint64 flag = c.req.integer(QStringLiteral("billflag"), -1);
    BillKind k;
    // The client's key name must equal the key of the kind it asks for, so a billflag that does
    // not belong to the form is refused before anything is written.
    if (!kindOf(c, flag, k) || c.req.text(QStringLiteral("masterpk")) != k.key)
        return reply(QStringLiteral("单据类型不正确！"));
    QString err, refusal;
    if (!c.db.begin(c.accountId, &err))
        return reply(err);
    qint64 id = 0;
    bool done = apply(c, k, id, refusal, err);
    if (done)
        done = c.db.commit(c.accountId, &err);
    // A failed commit is handled like a refused save. The answer prefers the refusal, then the
    // database error behind the prefix, then the bare prefix when both are empty.
    if (!done) {
        c.db.rollback(c.accountId);
        return reply(!refusal.isEmpty() ? refusal : err.isEmpty() ? QStringLiteral("保存失败！") : QStringLiteral("保存失败！") + err);
    }
    return reply(QString(), id);
}
