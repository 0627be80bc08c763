/*
 * Holds the rules of receipts and payments apart from their windows: texts and rights per kind,
 * line amounts, totals, checks, save data, clipboard text and SQL conditions. For a new document,
 * FillSettleLines turns the stock documents into lines with amount 0, and ChargeLineRule keeps
 * later entries between 0 and the outstanding amount. ComputeChargeTotals adds the lines up,
 * CheckCharge tests the result, and ChargeBillSnapshot packs header and lines for the save. The
 * condition builders return SQL fragments whose leading words matter to the caller.
 */
#include "chargecalc.h"

#include "core/texthelpers.h"
#include "platform/memtable.h"
#include "docrules/linecalc.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds everything that differs between a receipt (0) and a payment (any other value).
ChargeKind makeKind(int billType)
{
    const bool receipt = billType == 0;
    ChargeKind k;
    k.billType = receipt ? 0 : 1;
    k.title = receipt ? QStringLiteral("收款单") : QStringLiteral("付款单");
    k.dateLabel = receipt ? QStringLiteral("收款日期：") : QStringLiteral("付款日期：");
    k.codeLabel = receipt ? QStringLiteral("收款单号：") : QStringLiteral("付款单号：");
    k.companyLabel = receipt ? QStringLiteral("客户名称：") : QStringLiteral("厂商名称：");
    k.payerLabel = receipt ? QStringLiteral("收款人：") : QStringLiteral("付款人：");
    k.dueLabel = receipt ? QStringLiteral("本次应收：") : QStringLiteral("本次应付：");
    k.realLabel = receipt ? QStringLiteral("本次实收：") : QStringLiteral("本次实付：");
    k.methodLabel = receipt ? QStringLiteral("收款方式：") : QStringLiteral("付款方式：");
    k.headerLabelKey = receipt ? QStringLiteral("收款查询主项") : QStringLiteral("付款查询主项");
    k.lineGridKey = receipt ? QStringLiteral("收款查询明细1") : QStringLiteral("付款查询明细1");
    k.module = receipt ? QStringLiteral("待收款出库单") : QStringLiteral("待付款入库单");
    const QString m = receipt ? QStringLiteral("01021") : QStringLiteral("01019");
    k.rightNew = m + QStringLiteral("03");
    k.rightEdit = m + QStringLiteral("04");
    k.rightAudit = m + QStringLiteral("06");
    k.rightPrint = m + QStringLiteral("11");
    k.staffCondition = receipt ? QStringLiteral("sk_flag=1") : QStringLiteral("fk_flag=1");
    // Gives 6 for a receipt and 7 for a payment; ChargePrintCondition selects the print styles by
    // it.
    k.printFlag2 = 6 + k.billType;
    // Crosses over: a receipt settles stock-out documents (1), a payment stock-in documents (0).
    k.settledBillKind = receipt ? 1 : 0;
    k.billFlag = k.billType + 2;
    return k;
}

// A missing column (-1) or a NULL cell counts as 0, so callers can pass a fieldIndex result
// unchecked.
double cellNumber(const MemTable &t, int row, int field)
{
    return field < 0 || t.isNull(row, field) ? 0.0 : CleanNumber(t.toDouble(row, field));
}

}  // namespace

const ChargeKind &ChargeKindOf(int billType)
{
    static const ChargeKind receipt = makeKind(0), payment = makeKind(1);
    return billType == 0 ? receipt : payment;
}

BillCheckKind ChargeCheckKind(int billType)
{
    const ChargeKind &k = ChargeKindOf(billType);
    return {k.module, k.rightNew, k.rightEdit, k.rightAudit, QStringLiteral("明细不能为空！"),
            QStringLiteral("实收金额不能为负数！")};
}

QString ChargePrintCondition(int billType)
{
    return QStringLiteral("flag1=0 and flag2=") + QString::number(ChargeKindOf(billType).printFlag2);
}

// Keeps the amount between 0 and the outstanding amount, whichever sign that has. With limit 100,
// 150 becomes 100 and -5 becomes 0; with limit -80, -100 becomes -80 and 20 becomes 0. The min and
// max put the bounds in the order std::clamp requires.
double ChargeLineAmount(double typed, double limit)
{
    typed = CleanNumber(typed);
    limit = CleanNumber(limit);
    return CleanNumber(std::clamp(typed, std::min(0.0, limit), std::max(0.0, limit)));
}

// Looks the columns up once, so the rule fits only tables with the same column layout as t.
ChargeLineRule::ChargeLineRule(const MemTable &t, const NumberSettings &s)
    : m_settings(s), m_amt(t.fieldIndex(u"amt")), m_limit(t.fieldIndex(u"by_d_rveamt"))
{
    for (int p = 0; p < 14; ++p)
        m_digits[p] = t.fieldIndex(QString::fromLatin1(kAmtDigitColumns[p]));
}

// Works on the row's edit buffer, so the row must be in edit. Limits the amount and rewrites the
// digit columns from it, so the two cannot disagree. Without an amt column there is nothing to
// enforce and the row passes.
bool ChargeLineRule::apply(MemTable &t, QString *error)
{
    if (m_amt < 0)
        return true;
    auto buffered = [&t](int field) {
        if (field < 0)
            return 0.0;
        const QVariant v = t.fieldValue(field);
        return v.isNull() ? 0.0 : CleanNumber(v.toDouble());
    };
    const double typed = buffered(m_amt);
    // The finite test looks at the raw cell value, before CleanNumber. A refusal happens before
    // the first write, so the buffer keeps what was typed.
    if (!std::isfinite(t.fieldValue(m_amt).toDouble()) || std::abs(typed) >= kStoredNumberLimit) {
        if (error)
            *error = LineOutOfRangeText();
        return false;
    }
    const double amt = amount(typed, buffered(m_limit));
    t.setFieldValue(m_amt, amt);
    cacheDigits(amt);
    // Digit columns are optional; those the table lacks are skipped.
    for (int p = 0; p < 14; ++p)
        if (m_digits[p] >= 0)
            t.setFieldValue(m_digits[p], m_cachedDigits[p]);
    return true;
}

double ChargeLineRule::amount(double typed, double limit) const
{
    return ChargeLineAmount(typed, limit);
}

// The position must be 0 to 13. The reference points into the cache, and its text changes once
// another amount is asked for.
const QString &ChargeLineRule::digitText(int position, double amt)
{
    cacheDigits(amt);
    return m_cachedDigits[position];
}

void ChargeLineRule::cacheDigits(double amt)
{
    // The flag is needed besides the comparison, since before the first call there are no texts to
    // go with m_cachedAmt.
    if (m_cached && m_cachedAmt == amt)
        return;
    for (int p = 0; p < 14; ++p)
        m_cachedDigits[p] = AmtDigitWithUnit(p, amt, m_settings.amtUnit);
    m_cachedAmt = amt;
    m_cached = true;
}

// For a single row. It looks up all columns on each call, so loops over many rows should keep one
// ChargeLineRule, as FillSettleLines does.
bool ApplyChargeLineRule(MemTable &t, const NumberSettings &s, QString *error)
{
    return ChargeLineRule(t, s).apply(t, error);
}

// Both totals start from the unrounded sum, so the discount is not taken off an already rounded
// figure. Lines of 60 and 40 with a discount of 5 give 100 due and 95 real before rounding. A
// closed table or one without amt adds nothing.
ChargeTotals ComputeChargeTotals(const MemTable &lines, double discount, const NumberSettings &s)
{
    ChargeTotals r;
    const int f = lines.fieldIndex(u"amt");
    for (int row = 0; lines.isOpen() && f >= 0 && row < lines.rowCount(); ++row)
        r.sum += cellNumber(lines, row, f);
    r.sum = CleanNumber(r.sum);
    discount = CleanNumber(discount);
    r.due = ParseNumber(RoundAmountText(r.sum, s));
    r.real = ParseNumber(RoundAmountText(CleanNumber(r.sum - discount), s));
    return r;
}

namespace {

// A value bound for a cell of a table being loaded: cells of the kind the value already has go
// straight into the column; any other kind takes it afterwards through setValue, as an edit
// would write it (and leaves the cell NULL when it does not fit).
class LineLoader {
public:
    explicit LineLoader(MemTable &t) : m_t(t) {}

    void text(qint64 slot, int row, int field, const MemTable &from, int fromRow, int fromField)
    {
        const FieldKind to = m_t.field(field).kind, source = from.field(fromField).kind;
        if (isTextKind(to) && isTextKind(source)) {
            // what text() of the source gives: NULL reads ""
            const QByteArrayView b = from.slotBytes(from.rowId(fromRow), fromField);
            m_t.loadBytes(slot, field, b.isEmpty() ? "" : b.data(), b.size());
        } else if (to == FieldKind::Date && source == FieldKind::Date) {
            // A NULL date is not written, so the cell stays as loadRow made it.
            if (!from.isNull(fromRow, fromField))
                m_t.loadDate(slot, field, from.slotInt(from.rowId(fromRow), fromField));
        } else {
            later(row, field, from.text(fromRow, fromField));
        }
    }
    // value and its UTF-8 bytes
    void text(qint64 slot, int row, int field, const QString &value, const QByteArray &bytes)
    {
        if (isTextKind(m_t.field(field).kind))
            m_t.loadBytes(slot, field, bytes.constData(), bytes.size());
        else
            later(row, field, value);
    }
    void integer(qint64 slot, int row, int field, const MemTable &from, int fromRow, int fromField)
    {
        const FieldDef &to = m_t.field(field), &source = from.field(fromField);
        // Signedness must match too, because the raw stored integer is copied without conversion.
        if (to.kind == source.kind && to.unsignedInt == source.unsignedInt && isIntegerKind(to.kind)) {
            if (!from.isNull(fromRow, fromField))
                m_t.loadInt(slot, field, from.slotInt(from.rowId(fromRow), fromField));
        } else {
            later(row, field, from.value(fromRow, fromField));
        }
    }
    void integer(qint64 slot, int row, int field, int value)
    {
        const FieldDef &to = m_t.field(field);
        // 32767 is the largest signed 16-bit value, so the number fits a smallint cell as well as
        // wider ones; anything outside the range goes through setValue.
        if (isIntegerKind(to.kind) && !to.unsignedInt && value >= 0 && value <= 32767)
            m_t.loadInt(slot, field, value);
        else
            later(row, field, value);
    }
    void number(qint64 slot, int row, int field, double value)
    {
        const FieldKind to = m_t.field(field).kind;
        if (to == FieldKind::Float || to == FieldKind::Currency) {
            m_t.loadDouble(slot, field, value);
        } else if (isTextKind(to)) {
            // the text setValue would write
            const QByteArray bytes = QVariant(value).toString().toUtf8();
            m_t.loadBytes(slot, field, bytes.constData(), bytes.size());
        } else {
            later(row, field, value);
        }
    }
    // After endLoad().
    void finish()
    {
        // Replayed in the order recorded. Rows are addressed by index here, which works because
        // the caller loads one row per source row and passes that same index.
        for (const Later &l : m_later)
            m_t.setValue(l.row, l.field, l.value);
    }

private:
    struct Later {
        int row, field;
        QVariant value;
    };
    void later(int row, int field, const QVariant &value) { m_later.push_back({row, field, value}); }

    MemTable &m_t;
    std::vector<Later> m_later;
};

}  // namespace

// Replaces the lines with one per stock document, keeping the column layout. The new table is
// built aside and swapped in at the end, so when docs is closed, has no saleid or the load cannot
// begin, the old lines remain.
void FillSettleLines(MemTable &lines, const MemTable &docs, int billType, const NumberSettings &settings)
{
    const int saleid = docs.fieldIndex(u"saleid");
    if (!docs.isOpen() || saleid < 0)
        return;
    MemTable out;
    for (const FieldDef &f : lines.fields())
        out.addField(f);
    if (!out.beginLoad(docs.rowCount()))
        return;
    static const char16_t *const copied[][2] = {{u"by_billdate", u"billdate"},
                                                {u"by_billcode", u"billcode"},
                                                {u"by_op_name", u"op_name"},
                                                {u"by_ywy_name", u"ywy_name"},
                                                {u"by_department_name", u"department_name"}};
    int target[5], source[5];
    // Either side may lack a column; its index is then negative and the pair is skipped for each
    // row.
    for (int i = 0; i < 5; ++i) {
        target[i] = out.fieldIndex(copied[i][0]);
        source[i] = docs.fieldIndex(copied[i][1]);
    }
    const int referType = out.fieldIndex(u"referbilltype"), referId = out.fieldIndex(u"referbillid"),
              factamt = out.fieldIndex(u"by_factamt"), rveamt = out.fieldIndex(u"by_d_rveamt");
    const int docFact = docs.fieldIndex(u"factamt"), docRve = docs.fieldIndex(u"d_rveamt");
    ChargeLineRule rule(out, settings);
    LineLoader load(out);
    QByteArray digitBytes[14];  // of the amount last written
    bool bytesCached = false;
    double bytesAmt = 0;
    for (int r = 0; r < docs.rowCount(); ++r) {
        // Marked as inserted, since these lines do not exist on the server yet.
        const qint64 slot = out.loadRow(MemTable::RowStatus::Inserted);
        if (referType >= 0)
            load.integer(slot, r, referType, billType);
        if (referId >= 0)
            load.integer(slot, r, referId, docs, r, saleid);
        for (int i = 0; i < 5; ++i)
            if (target[i] >= 0 && source[i] >= 0)
                load.text(slot, r, target[i], docs, r, source[i]);
        const double fact = docFact >= 0 ? docs.toDouble(r, docFact) : 0.0;
        const double limit = docRve >= 0 ? docs.toDouble(r, docRve) : 0.0;
        if (factamt >= 0)
            load.number(slot, r, factamt, fact);
        if (rveamt >= 0)
            load.number(slot, r, rveamt, limit);
        // the line rule on amount 0
        if (rule.amtField() < 0)
            continue;
        // Amount 0 lies within the bounds for a positive and a negative limit alike, so each line
        // starts at 0 until an amount is entered or SettleAllLines fills it.
        const double amt = rule.amount(0.0, rveamt >= 0 ? limit : 0.0);
        load.number(slot, r, rule.amtField(), amt);
        // As the amount is the same from row to row, the digit texts are converted to UTF-8 once
        // instead of 14 times per document.
        if (!bytesCached || bytesAmt != amt) {
            for (int p = 0; p < 14; ++p)
                digitBytes[p] = rule.digitText(p, amt).toUtf8();
            bytesCached = true;
            bytesAmt = amt;
        }
        for (int p = 0; p < 14; ++p)
            if (rule.digitField(p) >= 0)
                load.text(slot, r, rule.digitField(p), rule.digitText(p, amt), digitBytes[p]);
    }
    out.endLoad();
    // The order matters: setValue needs the load closed, and the loader refers to out, so its
    // held-back values must be written before the swap moves the rows away.
    load.finish();
    out.last();  // as after appending them one by one
    lines.swap(out);
}

// Sets each line's amount to its full outstanding amount, or to 0 where that is missing or NULL.
// Each row goes through edit and post, so whatever is attached to posting takes part. The result
// counts posted lines, including those whose amount was already the same.
int SettleAllLines(MemTable &t)
{
    const int amt = t.fieldIndex(u"amt"), limit = t.fieldIndex(u"by_d_rveamt");
    if (!t.isOpen() || amt < 0)
        return 0;
    int changed = 0;
    for (int row = 0; row < t.rowCount(); ++row) {
        t.setCurrentRow(row);
        if (!t.edit())
            continue;
        t.setFieldValue(amt, limit < 0 || t.isNull(row, limit) ? 0.0 : t.toDouble(row, limit));
        if (t.post())
            ++changed;
        else
            t.cancel();
    }
    // The loop moved the current row; put it back on the first line.
    if (t.rowCount() > 0)
        t.first();
    return changed;
}

// Returns the first failed check's message, or an empty string when the document may be saved. The
// order is company, lines, then amount; a negative amount passes when amtMinus is set.
QString CheckCharge(const QString &companyLabel, const QString &company, int lineCount, double realAmount,
                    bool amtMinus)
{
    // The label ends in a colon that has to go: "客户名称：" becomes "客户名称不能为空！".
    if (company.isEmpty())
        return DropLastChar(companyLabel) + QStringLiteral("不能为空！");
    if (lineCount <= 0)
        return QStringLiteral("明细不能为空！");
    if (realAmount < 0 && !amtMinus)
        return QStringLiteral("实收金额不能为负数！");
    return QString();
}

// Builds one list that serves both inserts and updates: entries marked newOnly or existingOnly
// drop out in the other case. That is why discamt, invoiceamt and factamt appear twice, at
// different places. The bill type is written for a new document only.
BillMasterText ChargeMasterText(const ChargeHeader &h, bool existing, const QHash<QString, QString> &loaded)
{
    using V = MasterValue;
    const QList<V> amounts = AmountValues(h.RealAmount, h.AmtUnit);
    // A new document lists the amounts before the total, an existing one after it; the words and
    // the digits follow the real amount.
    const QList<V> v = MasterHeadValues(h.BillDate, h.BillCode, h.OperatorName)
                       + QList<V>{V::id(u"billtype", h.BillType).newOnly()}
                       + MasterCompanyValues(h.CompanyId, h.Company, h.Linkman, h.Phone, h.Adr)
                       + QList<V>{V::whenSet(u"zg_name", h.Keeper),
                                  V::whenSet(u"kj_name", h.Accountant),
                                  V::whenSet(u"skr_name", h.Payer),
                                  V::whenSet(u"ywy_name", h.SalesMan),
                                  V::whenSet(u"department_name", h.Department),
                                  V::whenSet(u"skfs_name", h.Method),
                                  V::whenSet(u"fplb_name", h.InvoiceKind),
                                  V::whenSet(u"invoiceno", h.InvoiceNo),
                                  V::whenSet(u"m_remark", h.Remark),
                                  V::number(u"invoiceamt", h.InvoiceAmt).newOnly(),
                                  V::number(u"discamt", h.Discount).newOnly(),
                                  V::number(u"factamt", h.RealAmount).newOnly(),
                                  V::number(u"totalamt", h.TotalAmt),
                                  V::number(u"discamt", h.Discount).existingOnly(),
                                  V::number(u"invoiceamt", h.InvoiceAmt).existingOnly(),
                                  V::number(u"factamt", h.RealAmount).existingOnly().followedBy(amounts)};
    // Puts the words and digits at the end for a new document; for an existing one they already
    // follow factamt inside the list.
    return MasterTextOf(v + NewOnly(amounts), existing, loaded);
}

// Packs the header and the lines for the save. A new document sends column names and values
// separately with BillID 0, while an existing one sends its id and a set text with no column
// names. The caller shares the lines as const, so they are not changed through the snapshot.
EditBillSnapshot ChargeBillSnapshot(const ChargeHeader &h, int editMode, int billId, int passFlag,
                                    const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> lines)
{
    const BillMasterText m = ChargeMasterText(h, editMode == 1, loaded);
    EditBillSnapshot s;
    s.EditMode = editMode;
    s.BillID = editMode == 1 ? billId : 0;
    s.PassFlag = passFlag;
    // 2 for a receipt, 3 for a payment, marked as a number rather than text.
    s.BillFlag = QString::number(ChargeKindOf(h.BillType).billFlag);
    s.BillFlagIsText = false;
    s.MasterPk = QStringLiteral("chargeid");
    s.MasterFieldNames = editMode == 1 ? QString() : m.columnList();
    s.MasterContent = editMode == 1 ? m.setText() : m.valueList();
    s.TypedCode = editMode == 1 ? QString() : TypedBillCode(h.BillCode.trimmed());
    s.Details.append({std::move(lines), QStringLiteral("ss_chargedetail"), QStringLiteral("chargedetailid")});
    SetSentMaster(s, m, {QStringLiteral("v_ss_charge"), QStringLiteral("chargeid"),
                         {{QStringLiteral("v_ss_chargedetail"), QStringLiteral("chargedetailid"), QString()}}});
    return s;
}

// Lays the document out as plain text with CRLF line ends and no line end after the last rule.
QString BuildChargeClipboardText(const ChargeClipboardInput &in, const MemTable &lines)
{
    const QString crlf = QStringLiteral("\r\n");
    const QString dash(50, QLatin1Char('-'));
    const QString star(50, QLatin1Char('*'));
    QString t;
    t += dash + crlf;
    t += star + crlf;
    t += QStringLiteral("【收款单位】:") + in.regName + crlf;
    t += QStringLiteral("【收款人姓名】:") + in.payer + crlf;
    t += QStringLiteral("【收款人电话】:") + in.regTel + crlf;
    t += QStringLiteral("【收款人地址】:") + in.regAdr + crlf;
    t += star + crlf;
    t += QStringLiteral("【客户名称】：") + in.company + crlf;
    t += QStringLiteral("【付款人姓名】：") + in.linkman + crlf;
    t += QStringLiteral("【付款人电话】：") + in.phone + crlf;
    t += QStringLiteral("【付款人地址】：") + in.adr + crlf;
    t += star + crlf;
    t += QStringLiteral("【收款明细】：") + crlf + QStringLiteral("{") + crlf;
    const int date = lines.fieldIndex(u"by_billdate"), code = lines.fieldIndex(u"by_billcode"),
              amt = lines.fieldIndex(u"amt");
    // Lines are numbered from 1. A missing date or code column leaves a blank, and a missing
    // amount prints as 0.00.
    for (int row = 0; lines.isOpen() && row < lines.rowCount(); ++row) {
        t += QStringLiteral("      #") + QString::number(row + 1) + QStringLiteral("、")
             + (date >= 0 ? lines.text(row, date) : QString()) + QLatin1Char(' ')
             + (code >= 0 ? lines.text(row, code) : QString()) + QStringLiteral(" ￥")
             + QString::number(cellNumber(lines, row, amt), 'f', 2) + QLatin1Char(';') + crlf;
    }
    t += QStringLiteral("}") + crlf;
    t += star + crlf + crlf;
    t += QStringLiteral("【实收金额】：￥") + QString::number(CleanNumber(ParseNumber(in.realAmountText)), 'f', 2) + crlf + crlf;
    t += star + crlf + crlf;
    t += QStringLiteral("【收款方式】：") + in.method + crlf + crlf;
    t += star + crlf + crlf;
    t += QStringLiteral("【备注】：") + in.remark + crlf + crlf;
    t += star + crlf;
    t += dash;
    return t;
}

// Ids 7 and 9 give " saleid=7 or saleid=9"; no ids give an empty string, so SettleClick checks for
// ticks first. The terms are not bracketed, so a caller that adds an "and" has to put brackets
// around them.
QString SettleCondition(const QList<int> &saleIds)
{
    QString c;
    for (int i = 0; i < saleIds.size(); ++i)
        c += (i == 0 ? QStringLiteral(" saleid=") : QStringLiteral(" or saleid=")) + QString::number(saleIds[i]);
    return c;
}

// Needs the table alias a for the company clause. The test is <>0 and not >0, so documents with a
// negative outstanding amount are listed too, matching ChargeLineAmount, which accepts both signs.
QString PendingListCondition(const QString &base, int companyId, int mode)
{
    QString c = base;
    if (companyId != 0)
        c += QStringLiteral(" and a.companyid=") + QString::number(companyId);
    return c + QStringLiteral(" and d_rveamt<>0 and billstate=1 and billtype=") + QString::number(mode);
}

// Uses the same amount, state and type filters as the list, so a company is shown when it has
// documents to list. The text ends in a group by that yields one row per company, so no further
// "and" can be appended to it.
QString PendingTreeCondition(int mode)
{
    return QStringLiteral("billtype=") + QString::number(mode)
           + QStringLiteral(" and d_rveamt<>0 and billstate=1 group by companyid,by_companyname");
}
