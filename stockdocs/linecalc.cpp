/*
 * Works out the derived figures of a document line, such as net price, unit quantities, tax, cost
 * and profit, and the totals over a table of lines. ComputeLineInTable reads a line's fields from
 * the table, passes them to ComputeLine, which touches no table, and writes the results back.
 * Numbers are cleaned on the way in and after arithmetic, so bad input counts as zero. The footer
 * and bill totals add up the stored columns, so the lines must be computed first.
 */
#include "linecalc.h"

#include "platform/memtable.h"

#include <QLocale>

#include <cmath>

// Turns NaN and infinity into 0, and negative zero into plain 0 so that no "-0" can reach a text.
double CleanNumber(double value)
{
    if (!std::isfinite(value) || value == 0)
        return 0;
    return value;
}

// Drops binary noise by a round trip through 15 digits: 0.30000000000000004 becomes 0.3.
double Significant15(double value)
{
    value = CleanNumber(value);
    return value == 0 ? 0 : CleanNumber(QString::number(value, 'g', 15).toDouble());
}

// Rates are used as divisors, so a zero, negative or non-finite one counts as 1.
double UsableRate(double rate)
{
    rate = CleanNumber(rate);
    return rate > 0 ? rate : 1.0;
}

namespace {

double readNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? CleanNumber(v) : 0.0;
}

// Rounds by formatting and parsing back, so the stored number equals its displayed text.
double roundPrice(double v, const NumberSettings &s)
{
    return readNumber(RoundPriceText(CleanNumber(v), s));
}

double roundAmount(double v, const NumberSettings &s)
{
    return readNumber(RoundAmountText(CleanNumber(v), s));
}

void fillDigits(LineResult &r, double amount, const NumberSettings &s)
{
    for (int p = 0; p < 14; ++p)
        r.digits[p] = AmtDigitWithUnit(p, amount, s.amtUnit);
}

}  // namespace

LineResult ComputeLine(LineRule rule, const LineInput &in, const NumberSettings &s)
{
    LineResult r;
    if (rule == LineRule::Charge) {
        double amt = CleanNumber(in.amt);
        const double rve = CleanNumber(in.rveAmt);
        // An amount outside 0 to rve becomes rve: with rve 100, both 120 and -5 give 100, while 40
        // stays.
        if (amt > rve || amt < 0)
            amt = rve;
        r.amt = amt;
        fillDigits(r, r.amt, s);
        return r;
    }
    const double price = CleanNumber(in.price);
    const double disc = CleanNumber(in.disc);
    const double qty = CleanNumber(in.qty);
    const double taxrate = CleanNumber(in.taxrate);
    const double rate1 = UsableRate(in.funit1rate);
    const double rate2 = UsableRate(in.funit2rate);

    r.newprice = roundPrice(price * disc, s);
    // An auxiliary unit matches only a real unit id.
    if (in.funit1id > 0 && in.unitid == in.funit1id) {
        // The entered quantity is kept as typed and the others go through z: 24 at rate1 12 and
        // rate2 2 gives z 2 and second quantity 4.
        r.zQty = CleanNumber(qty / rate1);
        r.fQty1 = qty;
        r.fQty2 = Significant15(r.zQty * rate2);
    } else if (in.funit2id > 0 && in.unitid == in.funit2id) {
        r.zQty = CleanNumber(qty / rate2);
        r.fQty1 = Significant15(r.zQty * rate1);
        r.fQty2 = qty;
    } else {
        r.zQty = qty;
        r.fQty1 = Significant15(qty * rate1);
        r.fQty2 = Significant15(qty * rate2);
    }
    const double a = roundAmount(qty * r.newprice, s);
    // The cost price spreads the rounded, untaxed amount over the z quantity: 108 over 2 gives 54.
    // A zero quantity must not divide.
    r.costprice = r.zQty == 0 ? 0.0 : CleanNumber(a / r.zQty);
    const double c = roundAmount(r.zQty * r.costprice, s);
    r.taxamt = CleanNumber(a * taxrate);
    r.amt = CleanNumber(a + r.taxamt);
    if (rule == LineRule::StockTake) {
        // Counting 8 against 10 on account gives -2; at cost price 5 the digits, cost amount and
        // profit all carry -10.
        r.plQty = CleanNumber(r.zQty - CleanNumber(in.accQty));
        const double p = roundAmount(r.plQty * r.costprice, s);
        fillDigits(r, p, s);
        r.costamt = p;
        r.profit = p;
        return r;
    }
    fillDigits(r, r.amt, s);
    r.costamt = c;
    // As c rebuilds the untaxed amount, profit here comes to about the tax amount.
    r.profit = CleanNumber(r.amt - c);
    return r;
}

namespace {

double bufferNumber(const MemTable &t, const QString &field)
{
    const int i = t.fieldIndex(field);
    if (i < 0)
        return 0;
    const QVariant v = t.fieldValue(i);
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return ParseNumber(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? CleanNumber(d) : 0.0;
}

// A column the table lacks is skipped silently, so tables with fewer columns can share the
// calculation. Text columns get doubles as plain decimals.
void write(MemTable &t, const QString &field, const QVariant &value)
{
    const int i = t.fieldIndex(field);
    if (i < 0)
        return;
    if (isTextKind(t.field(i).kind) && value.typeId() == QMetaType::Double)
        t.setFieldValue(i, NumberText(value.toDouble()));
    else
        t.setFieldValue(i, value);
}

}  // namespace

void ComputeLineInTable(MemTable &t, LineRule rule, const NumberSettings &s)
{
    LineInput in;
    in.price = bufferNumber(t, QStringLiteral("price"));
    in.disc = bufferNumber(t, QStringLiteral("disc"));
    in.qty = bufferNumber(t, QStringLiteral("qty"));
    in.taxrate = bufferNumber(t, QStringLiteral("taxrate"));
    in.unitid = qint64(bufferNumber(t, QStringLiteral("unitid")));
    in.funit1id = qint64(bufferNumber(t, QStringLiteral("by_funit1id")));
    in.funit2id = qint64(bufferNumber(t, QStringLiteral("by_funit2id")));
    in.funit1rate = bufferNumber(t, QStringLiteral("by_funit1rate"));
    in.funit2rate = bufferNumber(t, QStringLiteral("by_funit2rate"));
    in.accQty = bufferNumber(t, QStringLiteral("acc_qty"));
    in.amt = bufferNumber(t, QStringLiteral("amt"));
    in.rveAmt = bufferNumber(t, QStringLiteral("by_d_rveamt"));
    // All inputs are read before the first write, because amt is both an input and a result.
    const LineResult r = ComputeLine(rule, in, s);
    // The Charge rule computes none of these, so writing them would overwrite the line's columns
    // with unset results.
    if (rule != LineRule::Charge) {
        write(t, QStringLiteral("newprice"), r.newprice);
        write(t, QStringLiteral("z_qty"), r.zQty);
        write(t, QStringLiteral("f_qty1"), r.fQty1);
        write(t, QStringLiteral("f_qty2"), r.fQty2);
        write(t, QStringLiteral("costprice"), r.costprice);
        write(t, QStringLiteral("taxamt"), r.taxamt);
        if (rule == LineRule::StockTake)
            write(t, QStringLiteral("pl_qty"), r.plQty);
    }
    write(t, QStringLiteral("amt"), r.amt);
    for (int p = 0; p < 14; ++p)
        write(t, QString::fromLatin1(kAmtDigitColumns[p]), r.digits[p]);
    if (rule != LineRule::Charge) {
        write(t, QStringLiteral("costamt"), r.costamt);
        write(t, QStringLiteral("profit"), r.profit);
    }
}

double SumField(const MemTable &lines, const QString &field)
{
    const int f = lines.fieldIndex(field);
    if (!lines.isOpen() || f < 0)
        return 0;
    // Cells are cleaned one by one, so a single NaN cannot spoil the whole sum.
    double sum = 0;
    for (int row = 0; row < lines.rowCount(); ++row)
        sum += CleanNumber(lines.toDouble(row, f));
    return CleanNumber(sum);
}

FooterTotals ComputeFooter(const MemTable &lines, const QString &discountText, const NumberSettings &s,
                           bool plainDiscount)
{
    const double sum = SumField(lines, QStringLiteral("amt"));
    const double d = plainDiscount ? readNumber(discountText.trimmed()) : ParseNumber(discountText);
    FooterTotals f;
    f.total = roundAmount(sum, s);
    // The discount comes off the unrounded sum. Rounding to whole numbers, 10.4 less 0.8 gives 10,
    // whereas starting from the rounded total would give 9.
    f.real = roundAmount(sum - CleanNumber(d), s);
    return f;
}

BillTotals SumBillTotals(const MemTable &lines)
{
    BillTotals t;
    t.qty = SumField(lines, QStringLiteral("qty"));
    t.taxamt = SumField(lines, QStringLiteral("taxamt"));
    t.amt = SumField(lines, QStringLiteral("amt"));
    t.costamt = SumField(lines, QStringLiteral("costamt"));
    t.profit = SumField(lines, QStringLiteral("profit"));
    t.plQty = SumField(lines, QStringLiteral("pl_qty"));
    return t;
}

// The sign follows the direction: finished 120 and materials 100 give 20 for assembly, otherwise
// -20.
double AssemblyDifference(bool assembly, double finishedAmt, double materialsAmt)
{
    return CleanNumber(assembly ? finishedAmt - materialsAmt : materialsAmt - finishedAmt);
}

QString NumberText(double value)
{
    value = Significant15(value);
    // The 'f' format avoids exponents, so 1e-7 is written 0.0000001, with no more digits than
    // needed to read the same value back.
    return value == 0 ? QStringLiteral("0") : QString::number(value, 'f', QLocale::FloatingPointShortest);
}
