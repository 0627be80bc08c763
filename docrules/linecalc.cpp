/*
 * Computes the amounts of document lines and the totals over them. A line's fields are gathered
 * into a LineInput, ComputeLine turns them into a LineResult without touching a table, and
 * lineStorable decides whether the outcome may be kept. ComputeLineInTable does this for the row
 * being edited and writes the results back, while CheckLineRanges repeats it over the rows and
 * only reports. Totals go through addFieldRows, either afresh or, in KeptFieldSum, by blocks that
 * table events mark for the next sum(). Values that are not finite turn into 0 on the way, so
 * separate flags and checks on raw products record that it happened.
 */
#include "linecalc.h"

#include "platform/memtable.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

double CleanNumber(double value)
{
    // -0 compares equal to 0, so this test catches it too and the plain 0 is returned in its
    // place.
    if (!std::isfinite(value) || value == 0)
        return 0;
    return value;
}

double Significant15(double value)
{
    value = CleanNumber(value);
    if (value == 0)
        return 0;
    char text[32];
    // Scientific form with 14 decimals has one digit before the point, so 15 significant digits:
    // 0.17 * 10 is held as 1.7000000000000002 and comes back as 1.7. The longest such text, with
    // sign and a three-digit exponent, is 22 characters and fits the buffer.
    const char *end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14).ptr;
    double cut = value;
    std::from_chars(text, end, cut);  // out of range (a subnormal): the value as it was
    return CleanNumber(cut);
}

double UsableRate(double rate)
{
    rate = CleanNumber(rate);
    return rate > 0 ? rate : 1.0;
}

namespace {

// Reads plain number text only; text that does not parse as a whole, such as one with thousands
// separators, gives 0.
double readNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? CleanNumber(v) : 0.0;
}

// Rounds by way of the text, so later steps compute with exactly the number that the rounded text
// shows. The text has to be a plain number, since readNumber turns anything else into 0.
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
        // An amount outside 0 to the outstanding amount becomes the outstanding amount: with 100
        // outstanding, 120 and -5 both give 100, and 40 stays. With a negative outstanding amount
        // the result is that amount whatever was typed.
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

    // The discount is a factor: price 100 with disc 0.9 gives 90. An empty disc reads as 0 and so
    // makes the price 0. The amounts below build on this rounded price.
    r.newprice = roundPrice(price * disc, s);
    // An auxiliary unit matches only a real unit id.
    if (in.funit1id > 0 && in.unitid == in.funit1id) {
        // A rate says how many auxiliary units make one base unit. With rates 12 and 2, a qty of
        // 24 in the first unit gives zQty 2, fQty1 24 and fQty2 4. The quantity in the line's own
        // unit is taken over as entered, so dividing and multiplying back cannot change it. If
        // both unit ids are equal, the first one wins.
        r.zQty = Significant15(qty / rate1);
        r.fQty1 = qty;
        r.fQty2 = Significant15(r.zQty * rate2);
    } else if (in.funit2id > 0 && in.unitid == in.funit2id) {
        r.zQty = Significant15(qty / rate2);
        r.fQty1 = Significant15(r.zQty * rate1);
        r.fQty2 = qty;
    } else {
        r.zQty = qty;
        r.fQty1 = Significant15(qty * rate1);
        r.fQty2 = Significant15(qty * rate2);
    }
    const double a = roundAmount(qty * r.newprice, s);
    // The cost per base unit comes from the rounded amount before tax. For 10 over 3 units it is
    // 3.33333333333333, and multiplying back gives 9.99999999999999, which is why the cost below
    // is rounded again.
    r.costprice = r.zQty == 0 ? 0.0 : Significant15(a / r.zQty);
    const double c = roundAmount(r.zQty * r.costprice, s);
    r.taxamt = Significant15(a * taxrate);
    r.amt = Significant15(a + r.taxamt);
    if (rule == LineRule::StockTake) {
        // A count of 0 is valued at the line's price per base unit, so a total loss has its amount.
        if (r.zQty == 0) {
            // The unit has to be chosen in the same order as in the conversion above, or the price
            // would be scaled by the other unit's rate.
            const bool aux1 = in.funit1id > 0 && in.unitid == in.funit1id;
            const bool aux2 = !aux1 && in.funit2id > 0 && in.unitid == in.funit2id;
            // With newprice 5 per first unit and rate1 12, the base price is 60. A book quantity
            // of 3 and a count of 0 then give plQty -3 and a loss of -180, where the costprice of
            // 0 from above would give no loss.
            r.costprice = Significant15(r.newprice * (aux1 ? rate1 : aux2 ? rate2 : 1.0));
        }
        r.plQty = Significant15(r.zQty - CleanNumber(in.accQty));
        const double p = roundAmount(r.plQty * r.costprice, s);
        // The digit columns show the profit or loss here, not the amt of the counted goods, which
        // stays in r.amt.
        fillDigits(r, p, s);
        r.costamt = p;
        r.profit = p;
        return r;
    }
    fillDigits(r, r.amt, s);
    r.costamt = c;
    r.profit = Significant15(r.amt - c);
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

void write(MemTable &t, const QString &field, const QVariant &value)
{
    const int i = t.fieldIndex(field);
    if (i < 0)
        return;
    // A text column gets the number in the same spelling as the save request. The digit results
    // are strings already and go in unchanged.
    if (isTextKind(t.field(i).kind) && value.typeId() == QMetaType::Double)
        t.setFieldValue(i, NumberText(value.toDouble()));
    else
        t.setFieldValue(i, value);
}

}  // namespace

QString LineOutOfRangeText()
{
    return QStringLiteral("金额超出范围，请检查数量和单价！");
}

namespace {

// A stored number that is there but not finite.
bool unreadable(const QVariant &v)
{
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::QString)
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && !std::isfinite(d);
}

bool storable(double v)
{
    // The limit itself is already too large: the comparison is strict.
    return std::isfinite(v) && std::abs(v) < kStoredNumberLimit;
}

// These must be the same names that readInput asks for. A field read there but absent here could
// be edited without the line being computed again. amt is an input for Charge and a result for the
// other rules, but it is compared under every rule.
const char16_t *const kInputFields[] = {u"price", u"disc", u"qty", u"taxrate", u"unitid", u"by_funit1id",
                                       u"by_funit2id", u"by_funit1rate", u"by_funit2rate", u"acc_qty",
                                       u"amt", u"by_d_rveamt"};

// The caller supplies the way to read a field, so the edit buffer and a table row fill the input
// with the same mapping.
template <typename Read>
LineInput readInput(Read number)
{
    LineInput in;
    in.price = number(u"price");
    in.disc = number(u"disc");
    in.qty = number(u"qty");
    in.taxrate = number(u"taxrate");
    in.unitid = qint64(number(u"unitid"));
    in.funit1id = qint64(number(u"by_funit1id"));
    in.funit2id = qint64(number(u"by_funit2id"));
    in.funit1rate = number(u"by_funit1rate");
    in.funit2rate = number(u"by_funit2rate");
    in.accQty = number(u"acc_qty");
    in.amt = number(u"amt");
    in.rveAmt = number(u"by_d_rveamt");
    return in;
}

// Whether the line's values can be stored: the inputs and the results, and the raw products the
// computation clears when they overflow (1e300 x 1e300).
bool lineStorable(LineRule rule, const LineInput &in, const LineResult &r)
{
    // The typed amount is checked as well as the result: 1e15 typed against 100 outstanding is
    // refused, although the computation would have cut it to 100.
    if (rule == LineRule::Charge)
        return storable(in.amt) && storable(r.amt);
    // The rates have to be the ones ComputeLine uses, with an empty rate counted as 1, or an empty
    // rate would divide by 0 here and refuse the line.
    const double rate1 = UsableRate(in.funit1rate), rate2 = UsableRate(in.funit2rate);
    const double raw[] = {in.price, in.qty, in.price * in.disc, in.qty * in.price * in.disc,
                          in.qty * in.price * in.disc * (1 + in.taxrate), in.qty / rate1, in.qty / rate2,
                          in.qty * rate1, in.qty * rate2, r.newprice, r.zQty, r.fQty1, r.fQty2, r.costprice,
                          r.costamt, r.taxamt, r.amt, r.profit, r.plQty};
    for (double v : raw)
        if (!storable(v))
            return false;
    return true;
}

// Whether a value of a computation input reads as another: empty and NULL are alike, numbers are
// compared as numbers ("2" and 2 alike).
bool sameInput(const QVariant &a, const QVariant &b)
{
    const auto empty = [](const QVariant &v) {
        return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
    };
    // An empty value matches only another empty one. NULL against 0 counts as a change, even
    // though both compute as 0.
    if (empty(a) || empty(b))
        return empty(a) && empty(b);
    bool okA = false, okB = false;
    const double x = a.typeId() == QMetaType::QString ? a.toString().trimmed().toDouble(&okA) : a.toDouble(&okA);
    const double y = b.typeId() == QMetaType::QString ? b.toString().trimmed().toDouble(&okB) : b.toDouble(&okB);
    // NaN never equals itself, so without the second test an untouched stored NaN would look like
    // an edit.
    if (okA && okB)
        return x == y || (std::isnan(x) && std::isnan(y));
    return a == b;
}

// A stored line being edited whose computation inputs are all as the server sent them (an input
// the grid wrote into the row itself counts as changed).
bool inputsAsStored(const MemTable &t)
{
    // An inserted row has no server values to compare with, so it is computed each time.
    if (t.state() != MemTable::State::Edit || t.currentRow() < 0
        || t.rowStatus(t.currentRow()) == MemTable::RowStatus::Inserted)
        return false;
    const MemTable::RowId id = t.rowId(t.currentRow());
    for (const char16_t *name : kInputFields) {
        const int i = t.fieldIndex(name);
        if (i >= 0 && !sameInput(t.fieldValue(i), t.originalValue(id, i)))
            return false;
    }
    return true;
}

}  // namespace

// Returns true both when the line was computed and when it was deliberately left alone. On false
// the buffer is untouched, because the range check comes before the first write.
bool ComputeLineInTable(MemTable &t, LineRule rule, const NumberSettings &s, QString *error)
{
    if (inputsAsStored(t))
        return true;  // an edit of something else: the computed values stand as stored
    for (const char16_t *name : kInputFields) {
        const int i = t.fieldIndex(name);
        if (i >= 0 && unreadable(t.fieldValue(i)))
            return true;  // a stored value that cannot be read: the line stays as stored
    }
    const LineInput in = readInput([&t](const char16_t *name) { return bufferNumber(t, QString::fromUtf16(name)); });
    const LineResult r = ComputeLine(rule, in, s);
    if (!lineStorable(rule, in, r)) {
        if (error)
            *error = LineOutOfRangeText();
        return false;
    }
    // A Charge result holds only the amount and its digits. Its other members are still 0, and
    // writing them would overwrite the line's columns with zeros.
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
    // The column names must stand in the order of the positions that fillDigits used.
    for (int p = 0; p < 14; ++p)
        write(t, QString::fromLatin1(kAmtDigitColumns[p]), r.digits[p]);
    if (rule != LineRule::Charge) {
        write(t, QStringLiteral("costamt"), r.costamt);
        write(t, QStringLiteral("profit"), r.profit);
    }
    return true;
}

// Computes each row anew from the table's values and writes nothing, so rows that were not edited
// are tested too. Rows with an unreadable input are passed over, just as ComputeLineInTable leaves
// them.
QString CheckLineRanges(const MemTable &lines, LineRule rule, const NumberSettings &s)
{
    if (!lines.isOpen())
        return {};
    for (int row = 0; row < lines.rowCount(); ++row) {
        bool skip = false;
        for (const char16_t *name : kInputFields) {
            const int i = lines.fieldIndex(name);
            skip = skip || (i >= 0 && unreadable(lines.value(row, i)));
        }
        if (skip)
            continue;
        const LineInput in = readInput([&](const char16_t *name) {
            const int i = lines.fieldIndex(name);
            return i < 0 || lines.isNull(row, i) ? 0.0 : CleanNumber(lines.toDouble(row, i));
        });
        if (!lineStorable(rule, in, ComputeLine(rule, in, s)))
            return QStringLiteral("产品明细：第(%1)行").arg(row + 1) + LineOutOfRangeText();
    }
    return {};
}

namespace {
// Adds the stored values of a field in lines from .. to - 1 to the block, in order; a value that is
// not a finite number counts as 0 and marks the block unreadable.
void addFieldRows(const MemTable &lines, int f, int from, int to, BlockSum &block)
{
    // Continues from what the block already holds. The order of the additions matters, since
    // floating-point sums depend on it; both branches below go through the rows in ascending
    // order.
    double sum = block.sum;
    bool unreadable = block.unreadable;
    auto add = [&](double v) {
        if (std::isfinite(v))
            sum += v;  // as CleanNumber(v): a zero adds nothing
        else
            unreadable = true;
    };
    auto stored = [&](int row) {
        if (!lines.isNull(row, f))
            add(lines.toDouble(row, f));
    };
    MemTable::NumberView cells;  // the stored numbers straight from their column, when it has one
    if (!lines.numberView(f, &cells)) {
        for (int row = from; row < to; ++row)
            stored(row);
    } else {
        // The edit row is read out of the loop, so the loop's sum stays in a register.
        cells.withNumbers([&](auto read) {
            double total = sum;
            bool finite = true;
            for (int row = from; row < to; ++row) {
                // Runs up to the edit row, which is then read through the table instead of its
                // column slot. For rows 0 to 4 with edit row 2, this loop adds 0 and 1, stored()
                // adds 2, and the next round adds 3 and 4.
                for (; row < to && row != cells.editRow; ++row) {
                    const auto slot = size_t(cells.shown[row]);
                    if (cells.isNullSlot(slot))
                        continue;
                    const double v = read(slot);
                    if (std::isfinite(v))
                        total += v;  // as CleanNumber(v): a zero adds nothing
                    else
                        finite = false;
                }
                if (row >= to)
                    break;
                // stored() adds to sum, not to total, so the running total is handed over before
                // the call and taken back after it. Leaving out either step would lose part of the
                // sum.
                sum = total;
                stored(row);
                total = sum;
            }
            sum = total;
            // Only ever sets the flag, because stored() may have set it already for the edit row.
            if (!finite)
                unreadable = true;
        });
    }
    block.sum = sum;
    block.unreadable = unreadable;
}

// Adds a field's lines in blocks (BlockSums).
BlockSums::AddRows fieldAdder(const MemTable &lines, int f)
{
    return [&lines, f](int from, int to, BlockSum &block) { addFieldRows(lines, f, from, to, block); };
}

// The sum of a field over the lines, in blocks of lines; unreadable: whether a stored value is not
// a finite number (it counts as 0).
double sumOfField(const MemTable &lines, const QString &field, bool *unreadable)
{
    *unreadable = false;
    const int f = lines.fieldIndex(field);
    if (!lines.isOpen() || f < 0)
        return 0;
    const BlockSum t = BlockSums::sumRows(lines.rowCount(), fieldAdder(lines, f));
    *unreadable = t.unreadable;
    return CleanNumber(t.sum);
}
}  // namespace

KeptFieldSum::KeptFieldSum(MemTable &lines, QString field) : m_lines(&lines), m_field(std::move(field))
{
    m_lines->addListener(this);
}

KeptFieldSum::~KeptFieldSum()
{
    // A table destroyed first has cleared the pointer through tableDestroyed, and there is nothing
    // left to unregister from.
    if (m_lines)
        m_lines->removeListener(this);
}

void KeptFieldSum::cellsChanged(int row, int firstField, int lastField)
{
    // With the summed field at index 5, a change of fields 3 to 4 leaves the blocks alone, while 4
    // to 6 marks the row. Nothing is added here; sum() supplies the reader for that.
    if (m_fieldIndex < 0 || (m_fieldIndex >= firstField && m_fieldIndex <= lastField))
        m_blocks.rowsChanged(row, row);
}

void KeptFieldSum::forget()
{
    m_blocks.clear();
    m_fieldIndex = -1;
}

double KeptFieldSum::sum(bool *unreadable)
{
    *unreadable = false;
    if (!m_lines || !m_lines->isOpen()) {
        forget();
        return 0;
    }
    // The index is looked up on every call and kept for cellsChanged, which compares later changes
    // with it.
    m_fieldIndex = m_lines->fieldIndex(m_field);
    if (m_fieldIndex < 0) {
        m_blocks.clear();
        return 0;
    }
    const BlockSum t = m_blocks.update(m_lines->rowCount(), fieldAdder(*m_lines, m_fieldIndex));
    *unreadable = t.unreadable;
    return CleanNumber(t.sum);
}

double SumField(const MemTable &lines, const QString &field)
{
    bool unreadable = false;
    return sumOfField(lines, field, &unreadable);
}

FooterTotals ComputeFooter(const MemTable &lines, const QString &discountText, const NumberSettings &s,
                           bool plainDiscount)
{
    // Unreadable amounts count as 0 here, so the footer still has a figure where SumBillTotals
    // gives NaN.
    return FooterFromSum(SumField(lines, QStringLiteral("amt")), discountText, s, plainDiscount);
}

FooterTotals FooterFromSum(double sum, const QString &discountText, const NumberSettings &s, bool plainDiscount)
{
    const double d = plainDiscount ? readNumber(discountText.trimmed()) : ParseNumber(discountText);
    FooterTotals f;
    f.total = roundAmount(sum, s);
    // Taken from the unrounded sum, not from f.total. With two decimals, a sum of 10.004 less
    // 0.008 is 9.996 and gives 10.00, while starting from the rounded 10.00 would give 9.99.
    f.real = roundAmount(sum - CleanNumber(d), s);
    return f;
}

BillTotals SumBillTotals(const MemTable &lines)
{
    // A sum over a stored value that cannot be read cannot be known either: NaN.
    auto sum = [&lines](const QString &field) {
        bool unreadable = false;
        const double total = sumOfField(lines, field, &unreadable);
        return unreadable ? std::numeric_limits<double>::quiet_NaN() : total;
    };
    BillTotals t;
    t.qty = sum(QStringLiteral("qty"));
    t.taxamt = sum(QStringLiteral("taxamt"));
    t.amt = sum(QStringLiteral("amt"));
    t.costamt = sum(QStringLiteral("costamt"));
    t.profit = sum(QStringLiteral("profit"));
    t.plQty = sum(QStringLiteral("pl_qty"));
    return t;
}

double AssemblyDifference(bool assembly, double finishedAmt, double materialsAmt)
{
    // Finished goods of 500 and materials of 450 give 50 for an assembly and -50 for a
    // disassembly. A NaN or infinite total on either side gives 0.
    return CleanNumber(assembly ? finishedAmt - materialsAmt : materialsAmt - finishedAmt);
}

QString NumberText(double value)
{
    value = Significant15(value);
    // The 'f' form keeps exponents out of the text, so 0.0000001 is not written as 1e-07. NaN and
    // infinity have become 0 by now and are written as "0".
    return value == 0 ? QStringLiteral("0") : QString::number(value, 'f', QLocale::FloatingPointShortest);
}
