#pragma once
// The computation of document lines and totals: plain functions over values and line tables,
// called by the document frames when a line is posted or deleted and by the save check.

#include "core/amounts.h"
#include "platform/blocksums.h"
#include "platform/memtable.h"

#include <QString>
#include <QStringList>

// Which rule computes a line of a document kind.
enum class LineRule {
    Sale,       // stock-in / stock-out
    Transfer,   // as stock-out
    StockTake,  // profit or loss against the book quantity
    Assembly,   // as stock-out, both line tables
    Charge,     // receipt / payment: the amount only, limited by the outstanding amount
};

// What a line is computed from (an empty field reads as 0).
struct LineInput {
    double price = 0;
    double disc = 0;
    double qty = 0;
    double taxrate = 0;
    qint64 unitid = 0;
    qint64 funit1id = 0;
    qint64 funit2id = 0;
    double funit1rate = 0;
    double funit2rate = 0;
    double accQty = 0;   // stock-taking: the book quantity
    double amt = 0;      // receipt/payment: the amount typed
    double rveAmt = 0;   // receipt/payment: the settled document's outstanding amount
};

struct LineResult {
    double newprice = 0;
    double zQty = 0;
    double fQty1 = 0;
    double fQty2 = 0;
    double costprice = 0;
    double costamt = 0;
    double taxamt = 0;
    double amt = 0;
    double profit = 0;
    double plQty = 0;     // stock-taking only
    QString digits[14];   // f1 .. qy1
};

// A finite value, never -0 (NaN and infinity become 0).
double CleanNumber(double value);
// The value as 15 significant digits give it (1.4 x 12 is 16.8), as the request writes it: every
// value the line computation does not round is kept so (0.17 x 10 is 1.7).
double Significant15(double value);
// An auxiliary rate that is empty, 0 or negative counts as 1.
double UsableRate(double rate);

LineResult ComputeLine(LineRule rule, const LineInput &in, const NumberSettings &settings);

// The largest magnitude the server stores in a number column (18 digits, 4 of them decimals).
inline constexpr double kStoredNumberLimit = 1e14;
// The refusal of a line whose computed values cannot be stored.
QString LineOutOfRangeText();

// The line being posted (the table in its edit or insert state): reads its fields, computes it and
// writes the results into the buffer. Fields the table lacks are read as 0 and not written.
// A stored line whose computation inputs are as the server sent them (only its remark changed,
// say) is not computed again: its values stay as they are. A line with an input that cannot be read (a stored
// NaN or infinity) is left as it is; a line whose values come out not finite or beyond
// kStoredNumberLimit is refused (false, *error set) and nothing is written.
bool ComputeLineInTable(MemTable &lines, LineRule rule, const NumberSettings &settings, QString *error = nullptr);
// The check of every line before a save: the refusal text for the first line that cannot be
// stored (row counted from 1), "" when there is none.
QString CheckLineRanges(const MemTable &lines, LineRule rule, const NumberSettings &settings);

// Footer of a document: the sum of the lines' amt, and that sum less the discount box's value,
// both rounded to the amount decimals. plainDiscount: the discount text is read as a plain number
// (receipts/payments: "1,200.00" counts as 0); otherwise thousands separators are dropped first.
struct FooterTotals {
    double total = 0;
    double real = 0;
};
FooterTotals ComputeFooter(const MemTable &lines, const QString &discountText, const NumberSettings &settings,
                           bool plainDiscount = false);
// The same from the sum of the lines' amt.
FooterTotals FooterFromSum(double sum, const QString &discountText, const NumberSettings &settings,
                           bool plainDiscount = false);
// The sum of a field over the lines: values that are not finite numbers count as 0. The lines are
// added in blocks (BlockSums::sumRows).
double SumField(const MemTable &lines, const QString &field);

// The sum of a field over the lines as SumField gives it, kept per block of lines: it listens to
// the table, and a changed line adds only its block again. Made before anything else listens to
// the table, it is current when their handlers ask it. unreadable: whether a stored value is not a
// finite number (it counts as 0).
class KeptFieldSum : private MemTable::Listener {
public:
    KeptFieldSum(MemTable &lines, QString field);
    ~KeptFieldSum() override;
    KeptFieldSum(const KeptFieldSum &) = delete;
    KeptFieldSum &operator=(const KeptFieldSum &) = delete;
    double sum(bool *unreadable);

private:
    void forget();
    void tableAboutToReset() override { forget(); }
    void tableReset() override { forget(); }
    void rowsInserted(int first, int) override { shifted(first); }
    void rowsRemoved(int first, int) override { shifted(first); }
    void shifted(int first) { m_blocks.rowsShifted(first, m_lines ? m_lines->rowCount() : 0); }
    void cellsChanged(int row, int firstField, int lastField) override;
    void tableDestroyed() override { m_lines = nullptr; }

    MemTable *m_lines;
    QString m_field;
    int m_fieldIndex = -1;  // as last asked; unknown: every changed line counts
    BlockSums m_blocks;
};

// Header totals at save: unrounded sums over all lines; NaN for a field one of whose stored values
// cannot be read (the save then keeps the stored total).
struct BillTotals {
    double qty = 0;
    double taxamt = 0;
    double amt = 0;
    double costamt = 0;
    double profit = 0;
    double plQty = 0;  // stock-taking
};
BillTotals SumBillTotals(const MemTable &lines);

// Assembly: finished goods minus materials for an assembly (组装单), the reverse for a disassembly.
double AssemblyDifference(bool assembly, double finishedAmt, double materialsAmt);

// A number as the save request and the cells write it: shortest decimal text, "0" for -0.
QString NumberText(double value);
