#pragma once
// Number masks in the notation of the original client's display formats:
//   "0"  a digit that is always shown        "#"  a digit shown when significant
//   "."  the decimal point (the first one)   ","  thousands separators (anywhere before the point)
//   'x' / "x"  literal text                 other characters are copied
//   up to three sections "positive;negative;zero": an empty or missing negative section means the
//   positive one with a leading "-"; an empty or missing zero section means the positive one.
// The value is rounded half away from zero on its 15-significant-digit decimal form, so 2.675
// with "0.00" gives "2.68". "." and "," are used whatever the locale. An empty mask, or a value
// with more than 18 integer digits, gives the general format.

#include <QString>

QString formatMask(const QString &mask, double value);
// The value as formatMask shows it, as a number: rounded to the decimals of the section that
// shows it (2.675 with "0.00" is 2.68, 263.0075 with "#,##0.00" 263.01); the general format
// keeps 15 significant digits. Not finite values stay as they are.
double roundToMask(const QString &mask, double value);

// Shortest decimal text with up to `precision` significant digits (no trailing zeros, no
// thousands separators); scientific ("1.5E-7", "1E20") only for exponents below -4 or from
// `precision` on.
QString formatGeneral(double value, int precision = 15);
