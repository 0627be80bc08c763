/*
 * Answers protocol commands: generic queries and edits, document state changes, reports, print
 * styles, stored files, logins and passwords. findCommand turns a command name into a function,
 * which reads its parameters from c.req, works on SQLite through c.db and returns a JSON reply
 * built with TsReply. Account id 0 means the system file, which holds settings, sessions, print
 * styles and stored files; other ids are account sets, and the commands that edit business data
 * refuse 0. Most failures travel inside the reply as a msg text, and for the writing commands an
 * empty msg means success. A document's state, its stock or settled amounts and its log row change
 * together in one transaction, while the callers of tsTransactionOf learn by name what kind of
 * transaction a command needs.
 */
#include "tscommands.h"

#include "payload.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>

// Makes an SQL text literal for places where text is spliced into a statement instead of bound.
// Each single quote is doubled, so it's becomes 'it''s', and empty text becomes a pair of quotes.
QString sqlQuote(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

namespace {

const QString kMsg = QStringLiteral("msg");

// Takes the time from the database object's clock, not from the system directly, so documents, log
// rows, sessions and print styles follow the same clock. The format sorts correctly as text.
QString nowText(TsContext &c)
{
    return c.db.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A reply with nothing but msg. Callers pass an empty text for success and the refusal or database
// error otherwise.
QByteArray msgReply(const QString &msg)
{
    return TsReply().addText(kMsg, msg).toJson();
}

// The leading space lets the result be appended straight after a table name. A blank condition
// gives no WHERE at all, so the statement then covers the whole table.
QString where(const QString &condition)
{
    return condition.trimmed().isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
}

// False means either no matching row or a failed statement. The error text is written on failure
// alone, so a caller passes in an empty string and must look at it before trusting the result.
bool exists(TsContext &c, const QString &table, const QString &condition, QString *error)
{
    TsTable t;
    QString err;
    if (!c.db.select(c.accountId, QStringLiteral("SELECT 1 FROM ") + table + where(condition) + QStringLiteral(" LIMIT 1"),
                     t, &err)) {
        if (error)
            *error = err;
        return false;
    }
    return !t.rows.isEmpty();
}

// Rows per page as set in the account set. A missing, non-numeric, zero or negative setting gives
// 20, so the page arithmetic in getPackData never divides by zero.
int pageSize(TsContext &c)
{
    const QVariant v = c.db.scalar(c.accountId, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey='pagesize_p'"));
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok && n > 0 ? n : 20;
}

// Reads the system file whatever the request's account is. A missing key and a failed query both
// come back as empty text.
QString settingOf(TsContext &c, const QString &key)
{
    return c.db.scalar(0, QStringLiteral("SELECT cfgvalues FROM xt_srvcfg WHERE cfgkey=?"), nullptr, {key}).toString();
}

// SHA-256 over the UTF-8 bytes of the salt followed by the password, as lower-case hex: salt ab
// with password c hashes abc. Login and password change share it, so altering the order or
// encoding would make the stored hashes stop matching.
QString passwordHash(const QString &salt, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// ---- generic data commands -------------------------------------------------------------

QByteArray getPackData(TsContext &c)
{
    // The answer when there is no account set to query: no content, zero pages, zero rows and no
    // msg. A statement that fails later answers with a msg instead, so the two cases can be told
    // apart.
    const QByteArray empty = TsReply()
                                 .addText(QStringLiteral("datacontent"), QString())
                                 .addNumber(QStringLiteral("datapage"), 0)
                                 .addNumber(QStringLiteral("datacount"), 0)
                                 .toJson();
    // Account 0 is turned away even if the database object knows it, which keeps this query off
    // the system file.
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return empty;
    const int flag = int(c.req.integer(QStringLiteral("flag")));
    QString fields = c.req.text(QStringLiteral("fldname")).trimmed();
    // A result of zero or more caps the selection and is applied to the count as well as to the
    // data; a negative one means no cap. The blank test below looks at what fields holds after
    // this call.
    const int top = TsDatabases::takeTop(fields);
    if (fields.trimmed().isEmpty())
        fields = QStringLiteral("*");
    const QString sort = c.req.text(QStringLiteral("sort")).trimmed();
    const QString base = QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM ") +
                         c.req.text(QStringLiteral("tablename")) + where(c.req.text(QStringLiteral("condition")));
    // Kept apart from base because the count does not depend on the order, while the data must be
    // sorted before a limit cuts it.
    const QString order = sort.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + sort;
    const QString topLimit = top >= 0 ? QStringLiteral(" LIMIT %1").arg(top) : QString();
    const int size = pageSize(c);

    // The count of the whole selection: as a subquery, so a "group by" condition counts groups.
    // A statement the database refuses (an unknown table or field) answers its error, not an empty page.
    QString err;
    // The top limit sits inside the subquery, so the count respects it: 250 matching rows with a
    // top of 100 count as 100, and the page number below follows from that.
    const QVariant countV =
        c.db.scalar(c.accountId, QStringLiteral("SELECT COUNT(*) FROM (") + base + topLimit + QLatin1Char(')'), &err);
    // COUNT(*) yields a row even for an empty selection, so an invalid value can only come from a
    // failed statement.
    if (!countV.isValid())
        return msgReply(err.isEmpty() ? QStringLiteral("查询失败！") : err);
    const qint64 count = countV.toLongLong();
    QString sql = base + order;
    if (flag == 1) {
        // Pages count from 1; a missing, zero or negative page reads the first one, which keeps
        // the offset from going below zero.
        const qint64 page = qMax<qint64>(1, c.req.integer(QStringLiteral("curpage"), 1));
        qint64 limit = size;
        const qint64 offset = (page - 1) * size;
        // The last page must not run past the top limit. With top 50 and 20 rows a page, page 3
        // starts at 40 and takes 10 rows; page 4 starts at 60, where 50 - 60 is clamped to 0 and
        // nothing is returned.
        if (top >= 0)
            limit = qBound<qint64>(0, top - offset, qint64(size));
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    } else {
        // Without paging the whole selection is returned, limited by top alone. The page count in
        // the reply is still worked out from the page size.
        sql += topLimit;
    }
    TsTable table;
    if (!c.db.select(c.accountId, sql, table, &err))
        return msgReply(err.isEmpty() ? QStringLiteral("查询失败！") : err);
    // Rounds up: with 20 rows a page, 40 rows give 2 pages and 41 give 3.
    const qint64 pages = count == 0 ? 0 : (count + size - 1) / size;
    return TsReply()
        .addText(QStringLiteral("datacontent"), QString::fromLatin1(encodeTablePayload(table)))
        .addNumber(QStringLiteral("datapage"), pages)
        .addNumber(QStringLiteral("datacount"), count)
        .toJson();
}

// Adds one row in up to three steps: an optional duplicate check, an optional code made by the
// server, then the INSERT built from the field and value lists of the request.
QByteArray insert1(TsContext &c)
{
    // The reply carries an id in every case: 0 with a refusal, the new row's id on success.
    auto reply = [](const QString &msg, qint64 id) {
        return TsReply().addText(kMsg, msg).addNumber(QStringLiteral("mytbid"), id).toJson();
    };
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return reply(QStringLiteral("账套不存在！"), 0);
    const QString table = c.req.text(QStringLiteral("tbname"));
    const QString condition = c.req.text(QStringLiteral("condition"));
    QString err;
    // The duplicate check is optional; a blank condition skips it, since it would otherwise match
    // any row of the table.
    if (!condition.trimmed().isEmpty()) {
        // The error is tested before dup because exists() also returns false when its statement
        // fails, and the row would then be inserted unchecked.
        const bool dup = exists(c, table, condition, &err);
        if (!err.isEmpty())
            return reply(err, 0);
        if (dup)
            return reply(c.req.text(QStringLiteral("repeat")) + QStringLiteral("已存在，请重新输入！"), 0);
    }
    QString values = c.req.text(QStringLiteral("fldcontent"));
    // The server appends the code as the last value but leaves the field list alone. The request
    // must therefore already name the code's column last in fldname and send one value fewer:
    // fields a,b with value 1 and code X end as 1,'X'.
    if (c.req.integer(QStringLiteral("billflag")) == 1) {
        const QString fields = c.req.text(QStringLiteral("fldname"));
        // With billid 2 the prefix is worked out from the fields and values sent; otherwise it is
        // BH. This has to happen before the code is added to values, while the list is still as
        // the client sent it.
        const QString code = tsNextCode(c, table,
                                        c.req.integer(QStringLiteral("billid")) == 2 ? tsCompanyCodePrefix(fields, values)
                                                                                      : QStringLiteral("BH"));
        // The comma is left out when the code is the only value, as a leading comma would break
        // the statement.
        values += (values.trimmed().isEmpty() ? QString() : QStringLiteral(",")) + sqlQuote(code);
    }
    qint64 id = 0;
    if (!c.db.exec(c.accountId,
                   QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + c.req.text(QStringLiteral("fldname")) +
                       QStringLiteral(") VALUES (") + values + QLatin1Char(')'),
                   &err, &id))
        return reply(err, 0);
    return reply(QString(), id);
}

// Runs an optional duplicate check and then one UPDATE whose SET list and condition come from the
// request.
QByteArray update1(TsContext &c)
{
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return msgReply(QStringLiteral("账套不存在！"));
    const QString table = c.req.text(QStringLiteral("tbname"));
    const QString checkfld = c.req.text(QStringLiteral("checkfld")).trimmed();
    const QString checkid = c.req.text(QStringLiteral("checkid")).trimmed();
    QString err;
    if (!checkfld.isEmpty()) {
        // checkfld is a condition that finds a clash and checkid one that picks out the row being
        // edited, which may keep its own code. With tablecode='A1' and goodsid=7 this reads
        // (tablecode='A1') AND NOT (goodsid=7). The brackets keep an OR inside either part from
        // changing the meaning of the whole.
        const QString cond = QLatin1Char('(') + checkfld + QLatin1Char(')') +
                             (checkid.isEmpty() ? QString() : QStringLiteral(" AND NOT (") + checkid + QLatin1Char(')'));
        // As in insert1, a failed check must stop the update, so the error is looked at before
        // dup.
        const bool dup = exists(c, table, cond, &err);
        if (!err.isEmpty())
            return msgReply(err);
        if (dup)
            return msgReply(QStringLiteral("编号重复！"));
    }
    // The number of changed rows is not asked for, so a condition that matches nothing still
    // answers success.
    if (!c.db.exec(c.accountId,
                   QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + c.req.text(QStringLiteral("fldcontent")) +
                       where(c.req.text(QStringLiteral("condition"))),
                   &err))
        return msgReply(err);
    return msgReply(QString());
}

// One rule that protects rows from deletion: a row of table may not go while its key value still
// appears in userColumn of userTable.
struct UseCheck {
    const char *table;
    const char *key;
    const char *userTable;
    const char *userColumn;
    // Sent to the client as it stands. It is a UTF-8 literal, so it is converted with fromUtf8,
    // unlike the plain ASCII names above.
    const char *message;
};

// Checked from top to bottom, and the first rule that finds a use supplies the message. Staff are
// looked for by name in ss_sale but by staffid in xt_log and oa_callboard, so the key differs
// between rules of one table. Tables without an entry are deleted from without such a check.
const UseCheck kUseChecks[] = {
    {"aa_company", "companyid", "ss_sale", "companyid", "该客户已被单据使用，不能删除！"},
    {"aa_company", "companyid", "ss_charge", "companyid", "该客户已被单据使用，不能删除！"},
    {"aa_goods", "goodsid", "ss_saledetail", "goodsid", "该产品已被单据使用，不能删除！"},
    {"aa_department", "departmentid", "aa_staff", "departmentid", "该部门下还有员工，不能删除！"},
    {"aa_staff", "name", "ss_sale", "op_name", "在用"},
    {"aa_staff", "name", "ss_sale", "ywy_name", "在用"},
    {"aa_staff", "staffid", "xt_log", "opid", "在用"},
    {"aa_staff", "staffid", "oa_callboard", "opid", "在用"},
};

// Deletes the rows that match the request's condition, after each use rule for that table has
// found no reference to them.
QByteArray delete1(TsContext &c)
{
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return msgReply(QStringLiteral("账套不存在！"));
    const QString table = c.req.text(QStringLiteral("tbname")).trimmed();
    const QString condition = c.req.text(QStringLiteral("condition"));
    QString err;
    for (const UseCheck &u : kUseChecks) {
        // SQLite ignores case in table names, so AA_Goods must meet the same rules as aa_goods.
        if (table.compare(QLatin1String(u.table), Qt::CaseInsensitive) != 0)
            continue;
        // The inner SELECT reuses the delete's own condition, so exactly the rows about to go are
        // tested. For goodsid=7 it asks whether ss_saledetail has a goodsid among those of
        // aa_goods where goodsid=7. All five texts go into one arg() call, which replaces in a
        // single pass; chained calls would take a %1 inside the condition, as in LIKE '%1%', for a
        // placeholder.
        const QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 IN (SELECT %3 FROM %4%5) LIMIT 1")
                                .arg(QLatin1String(u.userTable), QLatin1String(u.userColumn), QLatin1String(u.key),
                                     table, where(condition));
        TsTable t;
        // A check that cannot run refuses the deletion instead of letting it through.
        if (!c.db.select(c.accountId, sql, t, &err))
            return msgReply(err);
        if (!t.rows.isEmpty())
            return msgReply(QString::fromUtf8(u.message));
    }
    if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM ") + table + where(condition), &err))
        return msgReply(err);
    return msgReply(QString());
}

// AA_InitPartStore/: adds (opflag 0) or removes (1) a storage warehouse of a product; a
// warehouse that still holds stock is not removed.
QByteArray initPartStore(TsContext &c)
{
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return msgReply(QStringLiteral("账套不存在！"));
    // The default of -1 matters: a request without opflag ends in the refusal below, not in an
    // add, which is 0.
    const qint64 op = c.req.integer(QStringLiteral("opflag"), -1);
    const qint64 goods = c.req.integer(QStringLiteral("goodsid"));
    const qint64 store = c.req.integer(QStringLiteral("storeid"));
    // An invalid value means no such row. No error text is collected here, so a failed lookup is
    // reported as a missing product too.
    if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM aa_goods WHERE goodsid=?"), nullptr, {goods}).isValid())
        return msgReply(QStringLiteral("产品不存在！"));
    if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM aa_store WHERE storeid=?"), nullptr, {store}).isValid())
        return msgReply(QStringLiteral("仓库不存在！"));
    // Validity tells whether the product already has a row for this warehouse. ifnull turns an
    // empty stock into 0, so such a row still counts as present and as holding nothing.
    const QVariant stock =
        c.db.scalar(c.accountId, QStringLiteral("SELECT ifnull(stock,0) FROM aa_partstore WHERE goodsid=? AND storeid=?"),
                    nullptr, {goods, store});
    QString err;
    if (op == 0) {
        // Adding a warehouse that is already there succeeds and leaves its stock as it was.
        if (!stock.isValid()
            && !c.db.exec(c.accountId, QStringLiteral("INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (?, ?, 0)"),
                          &err, nullptr, nullptr, {goods, store}))
            return msgReply(err);
        return msgReply(QString());
    }
    if (op != 1)
        return msgReply(QStringLiteral("操作标志不正确！"));
    // Negative stock blocks removal as well, since the test is for anything but zero.
    if (stock.isValid() && stock.toDouble() != 0)
        return msgReply(QStringLiteral("该仓库还有库存，不能删除！"));
    // Removing a pair that does not exist deletes no row and is answered as success.
    if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM aa_partstore WHERE goodsid=? AND storeid=?"), &err, nullptr,
                   nullptr, {goods, store}))
        return msgReply(err);
    return msgReply(QString());
}

// ---- document states --------------------------------------------------------------------

struct DocKind {
    // Matched with the last two digits of billflag. The table and key names of the entry are built
    // into SQL text, so they are taken from this list and not from the request.
    int kind;
    const char *header;
    const char *key;
    const char *detail;
    // Stored in xt_log with each state change; it is a separate numbering from kind, as kind 6
    // logs 9.
    int logflag;
    bool charge;  // receipts and payments
};

// Kinds 0 and 1 share one set of tables, as do 2 and 3. The kind therefore only finds the tables;
// the direction of stock or of a settlement comes from the billtype stored in the document.
const DocKind kDocKinds[] = {
    {0, "ss_sale", "saleid", "ss_saledetail", 2, false},
    {1, "ss_sale", "saleid", "ss_saledetail", 2, false},
    {2, "ss_charge", "chargeid", "ss_chargedetail", 3, true},
    {3, "ss_charge", "chargeid", "ss_chargedetail", 3, true},
    {4, "ss_comdis", "comdisid", "ss_comdisdetail", 4, false},
    {5, "ss_allot", "allotid", "ss_allotdetail", 5, false},
    {6, "ss_bal", "balid", "ss_baldetail", 9, false},
};

// Stock of the stock-in/out lines of document id: sign +1 applies it, -1 reverses it.
bool applySaleStock(TsContext &c, qint64 id, int sign, QString *err)
{
    // A missing document returns false with err possibly still empty, which is why yesNoDelBill
    // has a general message to fall back on.
    TsTable head;
    if (!c.db.select(c.accountId, QStringLiteral("SELECT billtype, storeid FROM ss_sale WHERE saleid=?"), head, err, {id}) ||
        head.rows.isEmpty())
        return false;
    // Billtype 0 brings goods in; any other takes them out.
    const int dir = head.rows[0][0].toInt() == 0 ? 1 : -1;
    const qint64 store = head.rows[0][1].toLongLong();
    TsTable lines;
    // By base quantity: z_qty, or the quantity itself for a line in the product's base unit.
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT d.goodsid, SUM(CASE WHEN d.unitid = g.z_unitid THEN ifnull(d.qty,0) ELSE ifnull(d.z_qty,0) END) "
                                    "FROM ss_saledetail d LEFT JOIN aa_goods g ON g.goodsid = d.goodsid "
                                    "WHERE d.saleid=? AND d.goodsid IS NOT NULL GROUP BY d.goodsid"),
                     lines, err, {id}))
        return false;
    // The query groups by product, so several lines of one product make a single stock move.
    for (const auto &row : lines.rows) {
        const qint64 goods = row[0].toLongLong();
        // An outgoing document of 5 gives 5 * -1 * 1 = -5 when audited and 5 * -1 * -1 = +5 when
        // reversed, so the two cancel out.
        const double qty = row[1].toDouble() * dir * sign;
        int changed = 0;
        // The changed count shows whether the product has a row for this store. When it has none,
        // the INSERT below starts one with the move itself, so stock may begin negative.
        if (!c.db.exec(c.accountId, QStringLiteral("UPDATE aa_partstore SET stock=ifnull(stock,0)+? WHERE goodsid=? AND storeid=?"),
                       err, nullptr, &changed, {qty, goods, store}))
            return false;
        if (changed == 0 &&
            !c.db.exec(c.accountId, QStringLiteral("INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (?, ?, ?)"), err,
                       nullptr, nullptr, {goods, store, qty}))
            return false;
    }
    return true;
}

}  // namespace

// Gives other source files access to applySaleStock, which is local to this one.
bool tsApplySaleStock(TsContext &c, qint64 id, int sign, QString *err)
{
    return applySaleStock(c, id, sign, err);
}

namespace {

// Moves a document between the states 0 open, 1 audited and 2 void, by proflag: 0 audits, 1 takes
// the audit back, 2 voids, 3 takes the void back and 4 deletes. The refusals are settled first,
// with nothing written; the side effects, the new state and the log row then go into one
// transaction.
QByteArray yesNoDelBill(TsContext &c)
{
    const int proflag = int(c.req.integer(QStringLiteral("proflag")));
    // The sign and the hundreds are dropped: -102 gives 2 and 205 gives 5. The absolute value
    // comes first because the remainder of a negative number is negative in C++ and would match no
    // kind.
    const int kind = int(std::abs(c.req.integer(QStringLiteral("billflag"))) % 100);
    const qint64 id = c.req.integer(QStringLiteral("tbid"));
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return msgReply(QStringLiteral("账套不存在！"));
    const DocKind *dk = nullptr;
    for (const DocKind &k : kDocKinds)
        if (k.kind == kind)
            dk = &k;
    if (!dk)
        return msgReply(QStringLiteral("单据类型不正确！"));
    const QString header = QLatin1String(dk->header), key = QLatin1String(dk->key);
    // Receipts and payments have no void state here, so both voiding and taking a void back are
    // refused before the document is read.
    if (dk->charge && (proflag == 2 || proflag == 3))
        return msgReply(QStringLiteral("收付款单不能作废！"));
    QString err;
    TsTable t;
    // Only ss_sale is asked for d_rvdamt. Column 2 of the result exists only when this is true, so
    // each later use of it must test hasRvd first.
    const bool hasRvd = !dk->charge && header == u"ss_sale";
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT billstate, billcode%1 FROM %2 WHERE %3=?")
                         .arg(hasRvd ? QStringLiteral(", d_rvdamt") : QString(), header, key),
                     t, &err, {id}))
        return msgReply(err);
    if (t.rows.isEmpty())
        return msgReply(QStringLiteral("单据不存在！"));
    const int state = t.rows[0][0].toInt();
    const QString billcode = t.rows[0][1].toString();
    const QString now = nowText(c);
    QString opcontent;
    QString refusal;
    QString sql;
    QVariantList binds;
    // Each case prepares a refusal, a statement with its values and the text for the log. The
    // statement is prepared even when the step is refused, but it runs only after the refusal test
    // below.
    switch (proflag) {
    case 0:
        if (state != 0)
            refusal = QStringLiteral("单据已审核或已作废，不能审核！");
        sql = QStringLiteral("UPDATE %1 SET billstate=1, emp_date=? WHERE %2=?");
        binds = {now, id};
        opcontent = QStringLiteral("审核");
        break;
    case 1:
        // Only an audited document can be reopened. One with a settled amount must first have its
        // settlement reversed, which tsApplyCharge does when the receipt or payment is unaudited.
        if (state != 1)
            refusal = QStringLiteral("单据未审核，不能反审核！");
        else if (hasRvd && t.rows[0][2].toDouble() != 0)
            refusal = QStringLiteral("单据已结算，不能反审核！");
        sql = QStringLiteral("UPDATE %1 SET billstate=0, emp_date=NULL WHERE %2=?");
        binds = {id};
        opcontent = QStringLiteral("反审核");
        break;
    case 2:
        // Both open and audited documents can be voided. Only the audited ones have moved stock,
        // so the transaction below looks at state again.
        if (state == 2)
            refusal = QStringLiteral("单据已作废！");
        else if (hasRvd && t.rows[0][2].toDouble() != 0)
            refusal = QStringLiteral("单据已结算，不能作废！");
        sql = QStringLiteral("UPDATE %1 SET billstate=2, zf_date=? WHERE %2=?");
        binds = {now, id};
        opcontent = QStringLiteral("作废");
        break;
    case 3:
        if (state != 2)
            refusal = QStringLiteral("单据未作废，不能反作废！");
        // Taking a void back leads to the open state even if the document was audited before, so
        // no stock moves here; a new audit applies it again.
        sql = QStringLiteral("UPDATE %1 SET billstate=0, zf_date=NULL WHERE %2=?");
        binds = {id};
        opcontent = QStringLiteral("反作废");
        break;
    default:
        // Only open documents can be deleted, and these have no stock or settled amount to give
        // back.
        if (state != 0)
            refusal = QStringLiteral("单据已审核或已作废，不能删除！");
        sql = QStringLiteral("DELETE FROM %1 WHERE %2=?");
        binds = {id};
        opcontent = QStringLiteral("删除");
        break;
    }
    if (!refusal.isEmpty())
        return msgReply(refusal);
    // The steps run in a lambda called on the spot, so any failure leaves by one exit and reaches
    // the single rollback below.
    const bool ok = [&] {
        if (!c.db.begin(c.accountId, &err))
            return false;
        // stock follows audited stock-in/out documents
        if (header == u"ss_sale") {
            // Auditing applies the stock before the state is written. The order does not show
            // outside, because both are committed together.
            if (proflag == 0 && !applySaleStock(c, id, 1, &err))
                return false;
            // Stock is given back when an audit is undone or an audited document is voided.
            // Voiding an open one (state 0) must not do so, or goods that never moved would be
            // added or removed.
            if ((proflag == 1 || (proflag == 2 && state == 1)) && !applySaleStock(c, id, -1, &err))
                return false;
        }
        // Follows the same sign rule as ss_sale, but each product is moved twice: out of one store
        // and into the other.
        if (header == u"ss_allot") {
            if (proflag == 0 && !tsApplyAllotStock(c, id, 1, &err))
                return false;
            if ((proflag == 1 || (proflag == 2 && state == 1)) && !tsApplyAllotStock(c, id, -1, &err))
                return false;
        }
        if (header == u"ss_bal") {
            if (proflag == 0 && !tsApplyBalStock(c, id, 1, &err))
                return false;
            if ((proflag == 1 || (proflag == 2 && state == 1)) && !tsApplyBalStock(c, id, -1, &err))
                return false;
        }
        // One call covers both billtypes; the helper chooses the direction of materials and
        // finished goods from the document itself.
        if (header == u"ss_comdis") {
            if (proflag == 0 && !tsApplyComDisStock(c, id, 1, &err))
                return false;
            if ((proflag == 1 || (proflag == 2 && state == 1)) && !tsApplyComDisStock(c, id, -1, &err))
                return false;
        }
        // settled amounts follow audited receipts/payments
        if (dk->charge && (proflag == 0 || proflag == 1) && !tsApplyCharge(c, id, proflag == 0 ? 1 : -1, &err))
            return false;
        // The lines go before their header, in the same transaction, so a failure in between
        // leaves the document whole.
        if (proflag == 4 && !c.db.exec(c.accountId, QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(QLatin1String(dk->detail), key), &err,
                                       nullptr, nullptr, {id}))
            return false;
        // The placeholders are filled only now, with the header table and key; binds must hold its
        // values in the order of the question marks of the case chosen above.
        if (!c.db.exec(c.accountId, sql.arg(header, key), &err, nullptr, nullptr, binds))
            return false;
        // The code was read before any change, so the log can still name a document that has just
        // been deleted. As part of the transaction, no log row remains for a step that was rolled
        // back.
        if (!c.db.exec(c.accountId,
                       QStringLiteral("INSERT INTO xt_log (billid, logflag, loginflag, opid, opdate, billcode, opcontent) VALUES (?, ?, 0, ?, ?, ?, ?)"),
                       &err, nullptr, nullptr, {id, dk->logflag, c.opid, now, billcode, opcontent}))
            return false;
        return c.db.commit(c.accountId, &err);
    }();
    // The rollback also undoes stock moves already made for earlier lines. err can be empty, for
    // instance when a stock helper finds no header, and then the general message is sent.
    if (!ok) {
        c.db.rollback(c.accountId);
        return msgReply(err.isEmpty() ? QStringLiteral("操作失败！") : err);
    }
    return msgReply(QString());
}

// ---- reports ----------------------------------------------------------------------------

QByteArray report(TsContext &c)
{
    auto data = [](const QString &content) { return TsReply().addText(QStringLiteral("datacontent"), content).toJson(); };
    // A report that cannot be made answers why, with no data.
    auto failed = [](const QString &why) {
        return TsReply().addText(QStringLiteral("datacontent"), QString()).addText(kMsg, why).toJson();
    };
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return failed(QStringLiteral("账套不存在！"));
    QString err;
    // The report's SQL is kept as text in the account set, by report number. A missing reportflag
    // becomes -1.
    const QVariant text = c.db.scalar(c.accountId, QStringLiteral("SELECT sqltext FROM xt_reportsql WHERE reportflag=?"), &err,
                                      {c.req.integer(QStringLiteral("reportflag"), -1)});
    if (!text.isValid())
        return failed(err.isEmpty() ? QStringLiteral("报表类型不正确！") : err);
    // The parameters are put in as text, since conditions and sort orders are pieces of SQL and
    // cannot be bound as values.
    QString sql = text.toString();
    // Trimmed only to see whether it is blank. A blank first condition becomes 1=1, which keeps a
    // WHERE in front of the placeholder complete.
    const QString c1 = c.req.text(QStringLiteral("condition1")).trimmed();
    const QString sort = c.req.text(QStringLiteral("sort")).trimmed();
    // Longest names first, so :condition1 is not taken for a prefix of another name.
    sql.replace(QStringLiteral(":condition1"), c1.isEmpty() ? QStringLiteral("1=1") : c.req.text(QStringLiteral("condition1")));
    // Unlike the first condition, a blank second or third one simply removes its placeholder, so
    // the report's text must read correctly without it.
    sql.replace(QStringLiteral(":condition2"), c.req.text(QStringLiteral("condition2")));
    sql.replace(QStringLiteral(":condition3"), c.req.text(QStringLiteral("condition3")));
    // Dates are values, so they are turned into quoted literals, where the conditions above go in
    // as they are.
    sql.replace(QStringLiteral(":startdate"), sqlQuote(c.req.text(QStringLiteral("startdate"))));
    sql.replace(QStringLiteral(":enddate"), sqlQuote(c.req.text(QStringLiteral("enddate"))));
    sql.replace(QStringLiteral(":dateflag"), QString::number(c.req.integer(QStringLiteral("dateflag"))));
    // The stored text has only the placeholder; the words ORDER BY are added here, so that a
    // request without a sort leaves no half clause behind.
    sql.replace(QStringLiteral(":orderby"), sort.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + sort);
    // Done after the replacements, so that the conditions and sort order from the request are
    // translated along with the stored text.
    sql = TranslateReportSql(sql);
    TsTable table;
    if (!c.db.select(c.accountId, sql, table, &err))
        return failed(err.isEmpty() ? QStringLiteral("查询失败！") : err);
    return data(QString::fromLatin1(encodeTablePayload(table)));
}

// ---- files and print styles -------------------------------------------------------------

bool plainFileName(const QString &name)
{
    // Accepts a name that stands for one entry in a folder: a.txt passes, while a/b, c:x, the two
    // dot names and an empty name do not.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char(':')) && name != u"." && name != u"..";
}

// Fetches content by name from one of three places, chosen by fileflag: the backup folder, the
// stored files or the print styles. A refused name, an unknown flag and a missing file all give
// the same empty filecontent.
QByteArray getFile(TsContext &c)
{
    const QString flag = c.req.text(QStringLiteral("fileflag"));
    const QString uid = c.req.text(QStringLiteral("fileuid"));
    QByteArray content;
    if (plainFileName(uid)) {
        if (flag == u"0") {
            QFile f(c.db.dir() + QStringLiteral("/backup/") + uid);
            if (f.open(QIODevice::ReadOnly))
                content = f.readAll();
        } else if (flag == u"1") {
            // The stored file comes first. When it is missing or has no bytes, tsPicFileContent is
            // asked for the content.
            content = c.db.scalar(0, QStringLiteral("SELECT content FROM xt_storedfile WHERE filename=?"), nullptr, {uid}).toByteArray();
            if (content.isEmpty())
                content = tsPicFileContent(c, uid);
        } else if (flag == u"2") {
            // The comparison in ORDER BY is 1 for a style posted by this account set and 0 for
            // others, so its own comes first and another's serves only as a fallback.
            content = c.db.scalar(0,
                                  QStringLiteral("SELECT filedata FROM xt_printstyle WHERE PrintFile=? "
                                                 "ORDER BY (postaccountid=?) DESC LIMIT 1"),
                                  nullptr, {uid, c.accountId})
                          .toByteArray();
        }
    }
    return TsReply().addText(QStringLiteral("filecontent"), QString::fromLatin1(encodeBase64Lines(content, 76))).toJson();
}

// The account set's stored styles: the list the navigator page counts and the synchronisation reads.
QByteArray printWarn(TsContext &c)
{
    // Styles of all account sets lie together in the system file, hence database 0 with a filter
    // on the account. A failed query answers empty content without a reason.
    TsTable table;
    if (!c.db.select(0,
                     QStringLiteral("SELECT stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty, defaultstyle, "
                                    "remark, postop, postaccountid, postdatetime FROM xt_printstyle WHERE postaccountid=? "
                                    "ORDER BY printstyleid"),
                     table, nullptr, {c.accountId}))
        return TsReply().addText(QStringLiteral("datacontent"), QString()).toJson();
    return TsReply().addText(QStringLiteral("datacontent"), QString::fromLatin1(encodeTablePayload(table))).toJson();
}

// Stores a print style under its file name: an existing row is overwritten, otherwise a new one is
// added. The reply's time stamp stays empty on refusal.
QByteArray printFile(TsContext &c)
{
    auto reply = [](const QString &msg, const QString &when) {
        return TsReply().addText(kMsg, msg).addText(QStringLiteral("postdatetime"), when).toJson();
    };
    const QString file = c.req.text(QStringLiteral("printfile"));
    if (!plainFileName(file))
        return reply(QStringLiteral("文件名不正确！"), QString());
    QByteArray decoded;
    // Decoded before the database is touched, so unreadable content leaves the stored style as it
    // was.
    if (!decodeBase64Lenient(c.req.text(QStringLiteral("filedata")).toLatin1(), decoded))
        return reply(QStringLiteral("文件内容不正确！"), QString());
    const QString now = nowText(c);
    // One list serves both statements below, so its order must match the SET list and the INSERT
    // columns. The file name is last because the UPDATE needs it for its WHERE; a new column has
    // to be added in all three places.
    const QVariantList values = {c.req.text(QStringLiteral("stylename")),
                                 c.req.text(QStringLiteral("defaultname")),
                                 c.req.text(QStringLiteral("mydefinename")),
                                 c.req.integer(QStringLiteral("curno")),
                                 c.req.integer(QStringLiteral("flag1")),
                                 c.req.integer(QStringLiteral("flag2")),
                                 c.req.integer(QStringLiteral("qty")),
                                 c.req.integer(QStringLiteral("defaultstyle")) != 0 ? 1 : 0,
                                 c.req.text(QStringLiteral("remark")),
                                 c.req.text(QStringLiteral("postop")),
                                 c.accountId,
                                 now,
                                 decoded,
                                 file};
    QString err;
    int changed = 0;
    // The row is found by file name alone, so a post from another account set replaces the content
    // and takes over postaccountid.
    if (!c.db.exec(0,
                   QStringLiteral("UPDATE xt_printstyle SET stylename=?, DefaultName=?, MydefineName=?, curno=?, flag1=?, flag2=?, "
                                  "qty=?, defaultstyle=?, remark=?, postop=?, postaccountid=?, postdatetime=?, filedata=? "
                                  "WHERE PrintFile=?"),
                   &err, nullptr, &changed, values))
        return reply(err, QString());
    // No row changed means the name is new, and the same values are inserted.
    if (changed == 0 &&
        !c.db.exec(0,
                   QStringLiteral("INSERT INTO xt_printstyle (stylename, DefaultName, MydefineName, curno, flag1, flag2, qty, "
                                  "defaultstyle, remark, postop, postaccountid, postdatetime, filedata, PrintFile) "
                                  "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                   &err, nullptr, nullptr, values))
        return reply(err, QString());
    // Returns the very stamp that was stored, so the client can compare it with the one printWarn
    // lists.
    return reply(QString(), now);
}

// ---- session ----------------------------------------------------------------------------

QByteArray linkSrv(TsContext &c)
{
    const QString status = settingOf(c, QStringLiteral("srv_status"));
    // A wrong code does not refuse the request. The reply only reports 1 or 0 in srv_pwd, beside
    // the same settings as otherwise.
    const bool codeOk = c.req.text(QStringLiteral("cltpwd")) == settingOf(c, QStringLiteral("cltpwd"));
    return TsReply()
        .addText(QStringLiteral("linkstatus"), settingOf(c, QStringLiteral("linkstatus")))
        .addText(QStringLiteral("srv_version"), settingOf(c, QStringLiteral("srv_version")))
        .addText(QStringLiteral("srv_sys_dbver"), settingOf(c, QStringLiteral("srv_sys_dbver")))
        .addText(QStringLiteral("srv_act_dbver"), settingOf(c, QStringLiteral("srv_act_dbver")))
        .addText(QStringLiteral("srv_status"), status)
        .addText(QStringLiteral("srv_pwd"), codeOk ? QStringLiteral("1") : QStringLiteral("0"))
        .toJson();
}

// Supplies the choices for logging in: account sets from the system file for loadflag 0, or else
// the staff of the chosen set. msg is ok in every case; a failed query or unknown account shows
// only as empty content.
QByteArray getLoginData(TsContext &c)
{
    const int loadflag = int(c.req.integer(QStringLiteral("loadflag")));
    // The condition is placed after the joins, so it can use the aliases a and, for staff, b.
    const QString cond = where(c.req.text(QStringLiteral("condition")));
    TsTable table;
    bool ok = false;
    if (loadflag == 0) {
        ok = c.db.select(0, QStringLiteral("SELECT a.sysinfoid, a.accountname FROM xt_sysinfo a") + cond +
                                QStringLiteral(" ORDER BY a.sysinfoid"),
                         table);
    } else if (c.accountId != 0 && c.db.hasAccount(c.accountId)) {
        // The outer join keeps staff who have no department; their by_department is empty.
        ok = c.db.select(c.accountId,
                         QStringLiteral("SELECT a.staffid, a.tablecode, a.name, a.namecode, b.name AS by_department, a.gly_flag "
                                        "FROM aa_staff a LEFT JOIN aa_department b ON a.departmentid=b.departmentid") +
                             cond + QStringLiteral(" ORDER BY a.tablecode"),
                         table);
    }
    return TsReply()
        .addText(QStringLiteral("datacontent"), ok ? QString::fromLatin1(encodeTablePayload(table)) : QString())
        .addText(kMsg, QStringLiteral("ok"))
        .toJson();
}

// Logs an operator in or out. A refusal has myresult 2 and a msg; success has 0 and, for a login,
// the operator's rights and defaults.
QByteArray loginUser(TsContext &c)
{
    auto refuse = [](const QString &msg) {
        return TsReply().addNumber(QStringLiteral("myresult"), 2).addText(kMsg, msg).toJson();
    };
    const QString status = c.req.text(QStringLiteral("loginstatus"));
    const QString guid = c.req.text(QStringLiteral("loginguid"));
    const QString now = nowText(c);
    // Logging out comes before the account checks because it needs the login id alone. It answers
    // success even when no active session matches.
    if (status == u"-1") {
        c.db.exec(0, QStringLiteral("UPDATE xt_session SET activeflag=0, logouttime=? WHERE loginguid=? AND activeflag=1"), nullptr,
                  nullptr, nullptr, {now, guid});
        return TsReply().addNumber(QStringLiteral("myresult"), 0).addText(kMsg, QString()).toJson();
    }
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return refuse(QStringLiteral("账套不存在！"));
    const qint64 opid = c.req.integer(QStringLiteral("newopid"));
    TsTable t;
    QString err;
    // The row is read by position below, so the column order matters: 0 and 1 are hash and salt, 2
    // and 3 the two flags tested next, and 4 onwards goes into the reply.
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT a.loginpwd, a.pwdsalt, a.loginflag_p, a.useflag, a.gly_flag, a.idlemin, a.departmentid, "
                                    "b.name, a.printwayid, p.name FROM aa_staff a LEFT JOIN aa_department b ON "
                                    "a.departmentid=b.departmentid LEFT JOIN aa_printway p ON a.printwayid=p.printwayid "
                                    "WHERE a.staffid=?"),
                     t, &err, {opid}))
        return refuse(err);
    if (t.rows.isEmpty())
        return refuse(QStringLiteral("操作员不存在！"));
    const auto &r = t.rows[0];
    // loginflag_p must be set and useflag clear. This is tested before the password, so an
    // operator who is not admitted gets this message whatever password was sent.
    if (!r[2].toBool() || r[3].toBool())
        return refuse(QStringLiteral("该操作员不允许登陆！"));
    // The stored value cannot be turned back, so the password sent is hashed with the operator's
    // own salt and the results are compared.
    if (passwordHash(r[1].toString(), c.req.text(QStringLiteral("pwd"))) != r[0].toString())
        return refuse(QStringLiteral("密码错误！"));
    TsTable rights;
    c.db.select(c.accountId, QStringLiteral("SELECT tablecode FROM xt_authoritydetail WHERE staffid=? ORDER BY tablecode"), rights,
                nullptr, {opid});
    QStringList codes;
    for (const auto &row : rights.rows)
        codes << row[0].toString();
    // One active session per login id: a change of operator or account set replaces it.
    c.db.exec(0, QStringLiteral("UPDATE xt_session SET activeflag=0, logouttime=? WHERE loginguid=? AND activeflag=1"), nullptr, nullptr,
              nullptr, {now, guid});
    // Must follow the update above, which ends the active sessions of this login id; the other way
    // round it would end the new session at once.
    c.db.exec(0,
              QStringLiteral("INSERT INTO xt_session (loginguid, accountid, opid, loginstatus, loginclt, loginmachine, logintime, "
                             "activeflag) VALUES (?, ?, ?, ?, ?, ?, ?, 1)"),
              nullptr, nullptr, nullptr,
              {guid, c.accountId, opid, status, c.req.text(QStringLiteral("loginclt")), c.req.text(QStringLiteral("loginmachine")),
               now});
    return TsReply()
        .addNumber(QStringLiteral("myresult"), 0)
        .addText(kMsg, QString())
        .addText(QStringLiteral("rightname"), r[4].toBool() ? QStringLiteral("管理员权限") : QStringLiteral("操作员"))
        .addText(QStringLiteral("rightdetail"), codes.join(QLatin1Char(',')))
        .addNumber(QStringLiteral("leavemin"), r[5].toLongLong())
        .addNumber(QStringLiteral("departmentid"), r[6].toLongLong())
        .addText(QStringLiteral("departmentname"), r[7].toString())
        .addNumber(QStringLiteral("printwayid"), r[8].toLongLong())
        .addText(QStringLiteral("printwayname"), r[9].toString())
        .toJson();
}

// Changes a password. With editflag 2 operators change their own after giving the old one; with 1
// an administrator resets another's.
QByteArray loginPwd(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return msgReply(QStringLiteral("账套不存在！"));
    // The default of -1 leads a request without the flag to the refusal, since 0 is an accepted
    // value.
    const int editflag = int(c.req.integer(QStringLiteral("editflag"), -1));
    const qint64 actor = c.req.integer(QStringLiteral("oldopid"));
    const qint64 target = c.req.integer(QStringLiteral("newopid"));
    TsTable t;
    QString err;
    // Reads the person acting, not the target: the hash and salt prove the old password, and
    // gly_flag decides whether a reset is allowed.
    if (!c.db.select(c.accountId, QStringLiteral("SELECT loginpwd, pwdsalt, gly_flag FROM aa_staff WHERE staffid=?"), t, &err, {actor}))
        return msgReply(err);
    if (t.rows.isEmpty())
        return msgReply(QStringLiteral("操作员不存在！"));
    qint64 whose = actor;
    QString newPwd;
    if (editflag == 2) {
        if (passwordHash(t.rows[0][1].toString(), c.req.text(QStringLiteral("oldpwd"))) != t.rows[0][0].toString())
            return msgReply(QStringLiteral("原密码错误！"));
        newPwd = c.req.text(QStringLiteral("newpwd"));
    } else if (editflag == 1) {
        if (!t.rows[0][2].toBool())
            return msgReply(QStringLiteral("只有管理员才能重置其他操作员的密码！"));
        // newPwd stays empty on this path, so a reset gives the target an empty password, hashed
        // with a new salt like any other.
        whose = target;
    } else if (editflag != 0) {
        return msgReply(QStringLiteral("操作失败！"));
    }
    // A new salt for each change makes the hash differ even if the same password is set again.
    const QString salt = QString::number(QRandomGenerator::system()->generate64(), 16);
    int changed = 0;
    // Hash and salt are written in one statement, because a hash stored beside another salt would
    // never match at login.
    if (!c.db.exec(c.accountId, QStringLiteral("UPDATE aa_staff SET loginpwd=?, pwdsalt=? WHERE staffid=?"), &err, nullptr, &changed,
                   {passwordHash(salt, newPwd), salt, whose}))
        return msgReply(err);
    // The actor was found above, so an unchanged count points to a reset whose target does not
    // exist.
    if (changed == 0)
        return msgReply(QStringLiteral("操作员不存在！"));
    return msgReply(QString());
}

QByteArray getUserInfo(TsContext &c)
{
    TsReply reply;
    // The setting keys double as the field names of the reply. A setting that is missing is sent
    // as empty text.
    for (const char *key : {"reg_name", "reg_linkman", "reg_tel", "reg_fax", "reg_adr", "reg_zip"})
        reply.addText(QLatin1String(key), settingOf(c, QLatin1String(key)));
    return reply.toJson();
}

}  // namespace

// Tells which transaction a command needs. Names not listed count as writing, so a new command
// that only reads has to be added to the set to be treated as a read.
TsTransaction tsTransactionOf(const QString &command)
{
    // Reads only; the file commands may cache a thumbnail, which a busy moment merely skips.
    static const QSet<QString> reads = {
        QStringLiteral("AA_GetPackData/"),   QStringLiteral("RE_Report/"),      QStringLiteral("PR_Warn/"),
        QStringLiteral("AA_LinkSrv/"),       QStringLiteral("AA_GetLoginData/"), QStringLiteral("XT_GetUserInfo/"),
        QStringLiteral("XT_Warn/"),          QStringLiteral("AA_GetFile/"),     QStringLiteral("AA_GetFile_Thread/"),
    };
    // Tested first because it fits neither group and would otherwise fall through to Write.
    if (command == u"XT_BakMyData/")
        return TsTransaction::None;
    return reads.contains(command) ? TsTransaction::Read : TsTransaction::Write;
}

// Finds the function for a command, or null. Names are compared exactly, with case and the closing
// slash. The table here is asked first and then each group of commands in turn, so a name known in
// two places is answered by the earlier one.
TsCommandFn findCommand(const QString &command)
{
    static const QHash<QString, TsCommandFn> commands = {
        {QStringLiteral("AA_GetPackData/"), getPackData},
        {QStringLiteral("AA_Insert1/"), insert1},
        {QStringLiteral("AA_Update1/"), update1},
        {QStringLiteral("AA_Delete1/"), delete1},
        {QStringLiteral("AA_InitPartStore/"), initPartStore},
        {QStringLiteral("AA_YesNoDelBill/"), yesNoDelBill},
        {QStringLiteral("RE_Report/"), report},
        {QStringLiteral("AA_GetFile/"), getFile},
        {QStringLiteral("PR_Warn/"), printWarn},
        {QStringLiteral("PR_File/"), printFile},
        {QStringLiteral("AA_LinkSrv/"), linkSrv},
        {QStringLiteral("AA_GetLoginData/"), getLoginData},
        {QStringLiteral("XT_LoginUser/"), loginUser},
        {QStringLiteral("XT_LoginPWD/"), loginPwd},
        {QStringLiteral("XT_GetUserInfo/"), getUserInfo},
    };
    // value() gives a null function for a name that is not in the table, which lets the search go
    // on.
    if (TsCommandFn fn = commands.value(command))
        return fn;
    if (TsCommandFn fn = findGridCfgCommand(command))
        return fn;
    if (TsCommandFn fn = findNavigatorCommand(command))
        return fn;
    if (TsCommandFn fn = findSysSetCommand(command))
        return fn;
    if (TsCommandFn fn = findPrintCommand(command))
        return fn;
    if (TsCommandFn fn = findTreeCommand(command))
        return fn;
    if (TsCommandFn fn = findImportCommand(command))
        return fn;
    if (TsCommandFn fn = findEditMulitCommand(command))
        return fn;
    if (TsCommandFn fn = findStaffCommand(command))
        return fn;
    if (TsCommandFn fn = findFileCommand(command))
        return fn;
    // The last group's answer is returned untested, so the caller has to be ready for null.
    return findToolsCommand(command);
}
