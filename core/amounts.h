#pragma once
// Rounding, amounts in capital words, digit boxes and the display formats of numbers.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class MemTable;

// Number kinds of the display formats.
enum NumberKind { NumberKindQty = 0, NumberKindPrice = 1, NumberKindAmt = 2, NumberKindRatio = 3 };

// The system settings the number formats depend on (values as read into the session).
struct NumberSettings {
    int pointQty = 2;
    int pointPrice = 2;
    int pointAmt = 2;
    int pointRatio = 2;
    int commaQty = 1;  // 1 = thousands separators
    int commaPrice = 1;
    int commaAmt = 1;
    QString amtUnit;  // currency sign before the highest amount digit
};

// Half away from zero to `decimals` places (0..6; -1 = unchanged; any other count = 2 places).
double RoundToDecimals(int decimals, double value);
double RoundMoney(double value);

// General decimal text (15 significant digits, no separators) of the value rounded to the
// price / amount decimals.
QString RoundPriceText(double value, const NumberSettings &settings);
QString RoundAmountText(double value, const NumberSettings &settings);

// Every "," removed, then read as a number; 0 when it does not read.
double ParseNumber(const QString &text);

// The amount (rounded to fen) in capital words; "" when it cannot be written.
QString AmtToCN(double amount);
// Capital numeral of one digit or "-"; 零 for anything else.
QString NumToCN(const QString &digit);
// One character (or, at the top box, the rest) of the amount for the digit boxes 0..9.
QString AmtToNum(int position, double amount);
// The three report-template functions by name (any case): AmtToCN(amount), NumToCN(text),
// AmtToNum(position, amount). False for any other name.
bool CallAmountFunction(const QString &name, const QVariantList &args, QVariant &out);
// The same for the boxes 0..13 with the currency sign before the highest digit.
QString AmtDigitWithUnit(int position, double amount, const QString &amtUnit);

// Document columns of the digit boxes, by position 0 (fen) .. 13.
inline constexpr const char *kAmtDigitColumns[14] = {"f1", "j1", "y1",  "s1",  "b1",  "q1",  "w1",
                                                     "sw1", "bw1", "qw1", "yy1", "sy1", "by1", "qy1"};
// Column/value pairs a saved document carries for its total: "cnamt" (AmtToCN), then f1 .. qy1.
QList<QPair<QString, QString>> AmountColumns(double amount, const QString &amtUnit);

// Display format and decimals of a number kind.
QString GetNumberFormat(int kind, const NumberSettings &settings);
int GetDecimalPlaces(int kind, const NumberSettings &settings);
// Display format of a grid column from its configured marker (d_coldisplayformat).
QString DisplayFormatOfMarker(const QString &marker, const NumberSettings &settings);
// Number kind of a configured marker, -1 when the marker names none.
int NumberKindOfMarker(const QString &marker);
// The most decimals the system settings can give a kind (what an editor of the kind takes).
int MostDecimalPlaces(int kind);

// value in the kind's format; part 0 the text before the first ".", part 1 from the "." on.
QString FormatNumberText(int part, int kind, double value, const NumberSettings &settings);

// "0.0": 4.1 gives "4.1".
QString VersionText(double value);

// Sets the decimals and the display format of a currency edit (any widget with
// setDecimals(int) and setDisplayFormat(QString)).
template <class CurrencyEdit>
void ApplyNumberFormatToCurrencyEdit(int kind, CurrencyEdit *edit, const NumberSettings &settings)
{
    if (!edit)
        return;
    edit->setDecimals(GetDecimalPlaces(kind, settings));
    edit->setDisplayFormat(GetNumberFormat(kind, settings));
}

// The same helpers with the system settings of the session.
NumberSettings CurrentNumberSettings();
QString RoundPriceText(double value);
QString RoundAmountText(double value);
QString AmtDigitWithUnit(int position, double amount);
QList<QPair<QString, QString>> AmountColumns(double amount);
QString GetNumberFormat(int kind);
int GetDecimalPlaces(int kind);
QString FormatNumberText(int part, int kind, double value);
// Display format of the column whose configuration row is the current row of gridCfg.
QString GetConfiguredDisplayFormat(const MemTable &gridCfg);

template <class CurrencyEdit>
void ApplyNumberFormatToCurrencyEdit(int kind, CurrencyEdit *edit)
{
    ApplyNumberFormatToCurrencyEdit(kind, edit, CurrentNumberSettings());
}
