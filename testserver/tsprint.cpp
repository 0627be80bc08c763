// PR_Print/: the report data sets of a document (or of a statement) by style type and set index.
// Column names are the Chinese ones the sample templates read.

#include "tscommands.h"

#include "payload.h"

#include <QList>
#include <QPair>

namespace {

using Columns = QList<QPair<const char *, const char *>>;  // alias, expression

// Holds the pieces of one SELECT: queryOf() fills them from its table of sets and printData()
// joins them into SQL. When where is set, tbid is the single value bound, so where must hold
// exactly one ? placeholder and the other pieces none.
struct SetQuery {
    // Sent in list order. The order also matters to printData(), which looks at the fourth column
    // of an aggregate set by position.
    Columns columns;
    // The alias a is part of the contract, since the column expressions, where and order all refer
    // to it.
    QString from;   // FROM ... (with the alias a)
    QString where;  // "a.saleid=?" etc., bound to tbid; "" = the caller's condition
    QString order;
    // Such a set has no GROUP BY, so SQL returns a row even when nothing matches; the flag lets
    // printData() drop that row.
    bool aggregate = false;  // one summary row
};

// Shared by the line sets of types 0/3, 8 and 9, so each view read with it must offer all of these
// fields. A field added here has to exist in each of those views, or their SELECT fails.
const Columns kLineColumns = {
    {"编号", "a.tablecode"}, {"名称", "a.name"}, {"规格型号", "a.goodsmodal"}, {"单位", "a.by_unit"},
    {"数量", "a.qty"},       {"单价", "a.newprice"}, {"金额", "a.amt"},      {"备注", "a.d_remark"},
    {"条码", "a.barcode"},
};

// The auditor of an audited document: the operator of its newest audit in the system log.
#define TS_AUDITOR(key, logflag)                                                                          \
    "ifnull((SELECT s.name FROM xt_log l JOIN aa_staff s ON s.staffid=l.opid WHERE a.billstate=1 "       \
    "AND l.billid=a." key " AND l.logflag=" logflag " AND l.loginflag=0 AND l.opcontent='审核' "         \
    "ORDER BY l.logid DESC LIMIT 1), '')"

// Builds a header set as three leading columns, then the extra ones of the document kind, then
// eight closing columns. kindCase and auditor are SQL expressions, not values. The list keeps the
// bare pointers, so all texts passed in must outlive it, as string literals do.
Columns headerColumns(const char *kindCase, const char *auditor, Columns extra)
{
    Columns c = {{"单据类型", kindCase}, {"单据编号", "a.billcode"}, {"开单日期", "a.billdate"}};
    // The extra columns land in the middle: type 10 passes one, which gives 3 + 1 + 8 = 12
    // columns.
    c += extra;
    c += Columns{{"业务员", "a.ywy_name"}, {"部门", "a.department_name"}, {"仓管员", "a.zg_name"},
                 {"开单人", "a.op_name"},  {"审核人", auditor},           {"审核时间", "a.emp_date"},
                 {"备注", "a.m_remark"},   {"大写金额", "a.cnamt"}};
    return c;
}

// The query of data set `index` of style type `type`; false when the type has no such set.
bool queryOf(int type, int index, SetQuery &q)
{
    // A case shared by two style types gives both the same query; the type number itself doesn't
    // enter the SQL. An index without a set returns false and leaves q unfilled.
    switch (type) {
    case 0: case 3:  // stock-in / stock-out document
        if (index == 0) {
            // The title follows the document's own billtype, not the style type: 0 prints 入库单, and
            // other values, NULL included, fall to ELSE and print 出库单.
            q.columns = headerColumns("CASE a.billtype WHEN 0 THEN '入库单' ELSE '出库单' END", TS_AUDITOR("saleid", "2"),
                                      {{"往来单位", "a.by_companyname"}, {"联系人", "a.linkman"}, {"电话", "a.phone"},
                                       {"地址", "a.adr"}, {"仓库", "a.by_store"}, {"出入库类型", "a.crklx_name"},
                                       {"合同号", "a.pactno"}, {"订单号", "a.m_orderno"}, {"总数量", "a.totalqty"},
                                       {"总金额", "a.totalamt"}, {"优惠金额", "a.discamt"}, {"实际金额", "a.factamt"}});
            q.from = QStringLiteral("v_ss_sale a");
            q.where = QStringLiteral("a.saleid=?");
            return true;
        }
        if (index == 1) {
            q.columns = kLineColumns;
            q.from = QStringLiteral("v_ss_saledetail a");
            q.where = QStringLiteral("a.saleid=?");
            // SQL promises no row order without ORDER BY; the detail id keeps the printed lines in
            // the same order each time.
            q.order = QStringLiteral("a.saledetailid");
            return true;
        }
        return false;
    case 1: case 4:  // labels: one row per line with its document
        // Labels have a single set, so here index 0 holds the lines themselves and not a header.
        if (index != 0)
            return false;
        // The barcode falls back to the product code. NULLIF turns '' into NULL so that COALESCE
        // skips it: barcode '' with tablecode 'A01' gives 'A01', and a NULL barcode gives the
        // same.
        q.columns = {{"单据编号", "b.billcode"}, {"开单日期", "b.billdate"}, {"往来单位", "c.name"},
                     {"编号", "a.tablecode"},   {"名称", "a.name"},       {"规格型号", "a.goodsmodal"},
                     {"单位", "a.by_unit"},     {"数量", "a.qty"},        {"单价", "a.newprice"},
                     {"条码", "COALESCE(NULLIF(a.barcode,''), a.tablecode)"}};
        // The inner join takes number and date from the document. The company is a LEFT JOIN, so a
        // line still gets its label, with an empty 往来单位, when the document has no matching
        // company.
        q.from = QStringLiteral("v_ss_saledetail a JOIN ss_sale b ON a.saleid=b.saleid "
                                "LEFT JOIN aa_company c ON b.companyid=c.companyid");
        q.where = QStringLiteral("a.saleid=?");
        q.order = QStringLiteral("a.saledetailid");
        return true;
    case 2: case 5:  // statements over the stock movement lines of the caller's condition
        // No where is set for these types: that is what makes printData() use the request's
        // condition, which may therefore refer to fields through the alias a.
        if (index == 0) {
            // Each column is an aggregate or a constant, so all matching lines collapse into one
            // row. Keep SUM(a.qty) in fourth place: printData() takes a NULL there as a sign that
            // no line matched.
            q.columns = {{"对账单位", "MIN(a.by_companyname)"}, {"开始日期", "MIN(a.billdate)"},
                         {"结束日期", "MAX(a.billdate)"},      {"总数量", "SUM(a.qty)"},
                         {"总金额", "SUM(a.amt)"},             {"制表人", "''"}};
            q.from = QStringLiteral("v_re_stock a");
            q.aggregate = true;
            return true;
        }
        if (index == 1) {
            q.columns = {{"开单日期", "a.billdate"}, {"单据编号", "a.billcode"}, {"单据类型", "a.by_billtype"},
                         {"往来单位", "a.by_companyname"}, {"编号", "a.tablecode"}, {"名称", "a.name"},
                         {"规格型号", "a.goodsmodal"}, {"数量", "a.qty"}, {"单价", "a.newprice"}, {"金额", "a.amt"}};
            q.from = QStringLiteral("v_re_stock a");
            // Date first, then number, so that the lines of one document stay together within a
            // day.
            q.order = QStringLiteral("a.billdate, a.billcode");
            return true;
        }
        return false;
    case 6: case 7:  // receipt / payment
        if (index == 0) {
            // Works as for stock documents, but the auditor is looked up by chargeid under logflag
            // 3. The key and logflag given to TS_AUDITOR must be string literals, because the
            // macro joins them into the SQL text at compile time.
            q.columns = headerColumns("CASE a.billtype WHEN 0 THEN '收款单' ELSE '付款单' END", TS_AUDITOR("chargeid", "3"),
                                      {{"往来单位", "a.by_companyname"}, {"联系人", "a.linkman"}, {"电话", "a.phone"},
                                       {"结算方式", "a.skfs_name"}, {"发票类别", "a.fplb_name"}, {"发票号", "a.invoiceno"},
                                       {"会计", "a.kj_name"}, {"收款人", "a.skr_name"}, {"付款人", "a.skr_name"},
                                       {"总金额", "a.totalamt"}, {"优惠金额", "a.discamt"}, {"实际金额", "a.factamt"}});
            q.from = QStringLiteral("v_ss_charge a");
            q.where = QStringLiteral("a.chargeid=?");
            return true;
        }
        if (index == 1) {
            q.columns = {{"源单日期", "a.by_billdate"}, {"源单编号", "a.by_billcode"}, {"源单金额", "a.by_factamt"},
                         {"本次金额", "a.amt"}, {"备注", "a.d_remark"}};
            q.from = QStringLiteral("v_ss_chargedetail a");
            q.where = QStringLiteral("a.chargeid=?");
            q.order = QStringLiteral("a.chargedetailid");
            return true;
        }
        return false;
    case 8:  // assembly: header, finished goods, materials
        if (index == 0) {
            // Here billtype 0 is the disassembly title 拆卸单, and the other values give 组装单.
            q.columns = headerColumns("CASE a.billtype WHEN 0 THEN '拆卸单' ELSE '组装单' END", TS_AUDITOR("comdisid", "4"),
                                      {{"仓库", "a.by_cpstore"}, {"材料仓库", "a.by_clstore"}});
            q.from = QStringLiteral("v_ss_comdis a");
            q.where = QStringLiteral("a.comdisid=?");
            return true;
        }
        if (index == 1 || index == 2) {
            q.columns = kLineColumns;
            q.from = QStringLiteral("v_ss_comdisdetail a");
            // Both line sets read the same view and differ in typeflag: index 1 asks for typeflag
            // 0 and index 2 for typeflag 1. Only %1 is filled in here; the ? stays for tbid.
            q.where = QStringLiteral("a.typeflag=%1 AND a.comdisid=?").arg(index - 1);
            q.order = QStringLiteral("a.comdisdetailid");
            return true;
        }
        return false;
    case 9:  // transfer
        if (index == 0) {
            // The title is a constant, so it carries its own single quotes to be an SQL string and
            // not a column name.
            q.columns = headerColumns("'调拨单'", TS_AUDITOR("allotid", "5"), {{"调出仓库", "a.by_dcstore"}, {"调入仓库", "a.by_drstore"},
                                                   {"总数量", "a.totalqty"}, {"总金额", "a.totalamt"}});
            q.from = QStringLiteral("v_ss_allot a");
            q.where = QStringLiteral("a.allotid=?");
            return true;
        }
        if (index == 1) {
            q.columns = kLineColumns;
            q.from = QStringLiteral("v_ss_allotdetail a");
            q.where = QStringLiteral("a.allotid=?");
            q.order = QStringLiteral("a.allotdetailid");
            return true;
        }
        return false;
    case 10:  // stock-taking
        if (index == 0) {
            q.columns = headerColumns("'盘点单'", TS_AUDITOR("balid", "9"), {{"仓库", "a.by_pdstore"}});
            q.from = QStringLiteral("v_ss_bal a");
            q.where = QStringLiteral("a.balid=?");
            return true;
        }
        if (index == 1) {
            // The amount of the difference isn't read from the view but worked out per line: a
            // pl_qty of -2 at a price of 5 gives -10.
            q.columns = {{"编号", "a.tablecode"}, {"名称", "a.name"}, {"规格型号", "a.goodsmodal"},
                         {"单位", "a.by_unit"}, {"账面数量", "a.acc_qty"}, {"实盘数量", "a.qty"},
                         {"盈亏数量", "a.pl_qty"}, {"单价", "a.newprice"}, {"盈亏金额", "a.pl_qty*a.newprice"},
                         {"备注", "a.d_remark"}};
            q.from = QStringLiteral("v_ss_baldetail a");
            q.where = QStringLiteral("a.balid=?");
            q.order = QStringLiteral("a.baldetailid");
            return true;
        }
        return false;
    // Also reached when flag1 is missing, since printData() then passes -1.
    default:
        return false;
    }
}

// The document table and key of a style type's documents; nullptr for statements.
const char *documentTableOf(int type, const char **key)
{
    // key is written only together with a returned table, so a caller has to test the table before
    // it uses key.
    switch (type) {
    case 0: case 1: case 3: case 4: *key = "saleid"; return "ss_sale";
    case 6: case 7: *key = "chargeid"; return "ss_charge";
    case 8: *key = "comdisid"; return "ss_comdis";
    case 9: *key = "allotid"; return "ss_allot";
    case 10: *key = "balid"; return "ss_bal";
    default: return nullptr;
    }
}

// A print reads set 0 first: that request counts one print of the document.
void countPrint(TsContext &c, int type, int index, qint64 tbid)
{
    const char *key = nullptr;
    const char *table = documentTableOf(type, &key);
    // Requests for the line sets of the same print don't count again, and statement types have no
    // document table to count in.
    if (index != 0 || tbid <= 0 || !table)
        return;
    // COALESCE starts a document whose printqty is still NULL at 1; NULL + 1 would stay NULL.
    // Table and key come from the fixed list in documentTableOf(), because a placeholder can stand
    // for a value but not for a name. The result isn't checked, so a failed count doesn't stop the
    // print.
    c.db.exec(c.accountId,
              QStringLiteral("UPDATE %1 SET printqty=COALESCE(printqty,0)+1 WHERE %2=?")
                  .arg(QLatin1String(table), QLatin1String(key)),
              nullptr, nullptr, nullptr, {tbid});
}

// Answers with one data set packed into the text field datacontent. flag1 is the style type and
// flag2 the set index. An unknown account, type or index gives an empty text, while a known set
// without rows still gives its column names, so a template can tell its fields.
QByteArray printData(TsContext &c)
{
    // The default -1 matches no case in queryOf(), so a request without its flags ends in the
    // empty reply.
    const int type = int(c.req.integer(QStringLiteral("flag1"), -1));
    const int index = int(c.req.integer(QStringLiteral("flag2"), -1));
    const qint64 tbid = c.req.integer(QStringLiteral("tbid"));
    const QString condition = c.req.text(QStringLiteral("condition")).trimmed();
    TsTable table;
    SetQuery q;
    // The order of the tests matters: queryOf() comes last and fills q, and nothing is counted or
    // read unless all of them hold.
    if (c.accountId != 0 && c.db.hasAccount(c.accountId) && queryOf(type, index, q)) {
        countPrint(c, type, index, tbid);
        QStringList select;
        // The alias is put in double quotes, which makes the Chinese name an SQL identifier: a.qty
        // AS "数量".
        for (const auto &col : q.columns)
            select << QString::fromUtf8(col.second) + QStringLiteral(" AS \"") + QString::fromUtf8(col.first) + u'"';
        // documents by tbid; a statement by the caller's condition; without either an empty set
        QString where;
        QVariantList binds;
        // A set with its own where ignores the request's condition. Otherwise the condition is
        // used, and one that begins with "and " gets 1=1 in front to be a complete expression:
        // "and a.qty>0" becomes "1=1 and a.qty>0".
        if (!q.where.isEmpty()) {
            where = q.where;
            binds << tbid;
        } else if (!condition.isEmpty()) {
            where = condition.startsWith(QLatin1String("and "), Qt::CaseInsensitive) ? QStringLiteral("1=1 ") + condition
                                                                                   : condition;
        } else {
            where = QStringLiteral("1=0");
        }
        // An empty order must leave out ORDER BY altogether, as the keyword alone is a syntax
        // error.
        const QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                            q.from + QStringLiteral(" WHERE ") + where +
                            (q.order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + q.order);
        // The second test is needed although WHERE 1=0 matches nothing: an aggregate would still
        // return one row, so for a statement without a condition the result is replaced even if
        // the SELECT succeeded.
        if (!c.db.select(c.accountId, sql, table, nullptr, binds) || (q.where.isEmpty() && condition.isEmpty())) {
            // a kind whose tables this server lacks, or no document: the columns without rows
            table = TsTable{};
            // No field kinds are known without a result, so each column is declared as WideText.
            for (const auto &col : q.columns)
                table.columns.append(TsColumn{QString::fromUtf8(col.first), FieldKind::WideText, 0});
        }
        // an aggregate over no rows gives one row of NULLs: no statement
        if (q.aggregate && !table.rows.isEmpty() && table.rows[0].size() > 3 && !table.rows[0][3].isValid())
            table.rows.clear();
    }
    // Columns are missing when the block above was skipped; the reply then holds an empty string
    // and not an encoded table.
    if (table.columns.isEmpty())
        return TsReply().addText(QStringLiteral("datacontent"), QString()).toJson();
    // fromLatin1 maps each byte of the payload to one character, so nothing is lost or re-encoded
    // on the way into the text field.
    return TsReply().addText(QStringLiteral("datacontent"), QString::fromLatin1(encodeTablePayload(table))).toJson();
}

}  // namespace

// Gives the handler for the command, or nullptr for a name that isn't served here. The name must
// match exactly, with its closing slash.
TsCommandFn findPrintCommand(const QString &command)
{
    return command == u"PR_Print/" ? printData : nullptr;
}
