/*
 * Turns doubles into text, either in a short general form or by a mask with sections for positive,
 * negative and zero values, and rounds a number to the places its mask shows. A value is first
 * printed as decimal digits, and rounding to a mask is done on those characters instead of in
 * binary. formatMask() and roundToMask() both get their digits from shownDigits(), so they round
 * alike. Where that function declines, both fall back to the general form.
 */
#include "numbermask.h"

#include <QVector>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A decimal value: significant digits and the number of them before the point
// (value = 0.digits x 10^point).
struct Decimal {
    QByteArray digits;
    int point = 0;
};

// Prints with %e and picks out the digits: 123.45 with precision 5 gives "1.2345e+02", so digits
// is 12345 and point is 2 + 1 = 3. The value must be finite and not negative, and precision at
// least 1.
Decimal toDecimal(double absValue, int precision)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, absValue);
    Decimal d;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            d.digits += *p;
    }
    d.point = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    return d;
}

// Rounds half away from zero to `decimals` places; returns the integer digits (no leading zeros,
// empty for zero) and exactly `decimals` fraction digits.
void roundDecimal(Decimal d, int decimals, QByteArray &intDigits, QByteArray &fracDigits)
{
    // How many leading digits survive. A negative count means the value is too small to reach even
    // half of the last place: 0.001 to 1 place has point -2, so kept is -1 and the result is zero.
    const int kept = d.point + decimals;
    if (kept < 0) {
        d.digits.clear();
    } else if (kept < d.digits.size()) {
        const bool up = d.digits[kept] >= '5';
        d.digits.truncate(kept);
        if (up) {
            int i = int(d.digits.size()) - 1;
            // Carries through trailing nines: 9.995 to 2 places keeps 999, which becomes 000, gets
            // a 1 in front and point 2, giving 10.00.
            while (i >= 0 && d.digits[i] == '9') {
                d.digits[i] = '0';
                --i;
            }
            if (i >= 0) {
                d.digits[i] = char(d.digits[i] + 1);
            } else {
                // Also reached when no digit was kept: 0.5 to 0 places becomes 1.
                d.digits.prepend('1');
                d.point += 1;
            }
        }
    }
    intDigits.clear();
    fracDigits.clear();
    if (d.point > 0) {
        intDigits = d.digits.left(d.point);
        while (intDigits.size() < d.point)
            intDigits += '0';
    }
    // Zeros between the point and the first digit: 0.05 has point -1, so one zero goes before the
    // 5.
    if (d.point < 0)
        fracDigits = QByteArray(-d.point, '0');
    if (d.digits.size() > qMax(d.point, 0))
        fracDigits += d.digits.mid(qMax(d.point, 0));
    if (fracDigits.size() > decimals)
        fracDigits.truncate(decimals);
    while (fracDigits.size() < decimals)
        fracDigits += '0';
    // A zero value arrives here as "0" and leaves as empty, which is how render() knows that a "#"
    // has nothing to show.
    qsizetype lead = 0;
    while (lead < intDigits.size() && intDigits[lead] == '0')
        ++lead;
    intDigits.remove(0, lead);
}

// True for no digits too, so a mask without decimals can still count as showing zero.
bool allZero(const QByteArray &digits)
{
    for (char c : digits) {
        if (c != '0')
            return false;
    }
    return true;
}

// Splits at semicolons outside quotes. The quotes stay in the text because parseSection() needs
// them to find the literals. There is at least one section, empty for an empty mask.
QStringList splitSections(const QString &mask)
{
    QStringList sections;
    QString cur;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    sections << cur;
    return sections;
}

struct Token {
    enum Kind { Literal, Zero, Hash, Point } kind;
    QString text;  // Literal
};

struct Section {
    QVector<Token> tokens;
    int intPlaces = 0;       // placeholders before the point
    int firstIntZero = -1;   // index of the leftmost "0" among them
    int fracPlaces = 0;      // placeholders after the point
    int lastFracZero = -1;   // index of the rightmost "0" among them
    bool thousands = false;
    bool hasPoint = false;
};

Section parseSection(const QString &s)
{
    Section sec;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = s.indexOf(c, i + 1);
            // An unclosed quote makes the rest of the section literal.
            const qsizetype stop = end < 0 ? s.size() : end;
            sec.tokens.append(Token{Token::Literal, s.mid(i + 1, stop - i - 1)});
            i = stop;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            const bool zero = c == QLatin1Char('0');
            sec.tokens.append(Token{zero ? Token::Zero : Token::Hash, {}});
            if (sec.hasPoint) {
                if (zero)
                    sec.lastFracZero = sec.fracPlaces;
                ++sec.fracPlaces;
            } else {
                if (zero && sec.firstIntZero < 0)
                    sec.firstIntZero = sec.intPlaces;
                ++sec.intPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            if (!sec.hasPoint) {
                sec.hasPoint = true;
                sec.tokens.append(Token{Token::Point, {}});
            }
        } else if (c == QLatin1Char(',')) {
            // The place of the comma does not matter: one anywhere outside quotes groups the whole
            // integer part by threes.
            sec.thousands = true;
        } else {
            sec.tokens.append(Token{Token::Literal, QString(c)});
        }
    }
    return sec;
}

QString render(const Section &sec, const QByteArray &intDigits, const QByteArray &fracDigits)
{
    QString out;
    const int nInt = int(intDigits.size());
    // fromRight is the number of integer digits still to come, so the comma follows the digit: in
    // 1234 the 1 has three after it and gives "1,".
    auto emitDigit = [&](char digit, int fromRight) {
        out += QLatin1Char(digit);
        if (sec.thousands && fromRight > 0 && fromRight % 3 == 0)
            out += QLatin1Char(',');
    };
    auto emitLeading = [&](int count) {  // the integer digits beyond the placeholders
        for (int k = 0; k < count; ++k)
            emitDigit(intDigits[k], nInt - 1 - k);
    };
    // Index of the last fraction digit to print: at least up to the rightmost "0", further only
    // for a nonzero digit. With "0.00##", 1.5 gives "1.50" and 1.234 gives "1.234".
    int lastFrac = sec.lastFracZero;
    for (int f = int(fracDigits.size()) - 1; f > lastFrac; --f) {
        if (fracDigits[f] != '0') {
            lastFrac = f;
            break;
        }
    }
    // Integer digits that have no placeholder are put out before the first one, or before the
    // point, so a short mask never cuts a number: "0" shows 123 as "123".
    const int extra = qMax(0, nInt - sec.intPlaces);
    int intIndex = 0;
    int fracIndex = 0;
    bool leadingDone = false;
    bool afterPoint = false;
    for (const Token &t : sec.tokens) {
        switch (t.kind) {
        case Token::Literal:
            out += t.text;
            break;
        case Token::Point:
            if (!leadingDone) {
                emitLeading(extra);
                leadingDone = true;
            }
            afterPoint = true;
            // With no fraction digit to print the point is dropped too: "0.##" shows 2 as "2".
            if (lastFrac >= 0)
                out += QLatin1Char('.');
            break;
        case Token::Zero:
        case Token::Hash:
            if (!afterPoint) {
                if (!leadingDone) {
                    emitLeading(extra);
                    leadingDone = true;
                }
                // Placeholders are matched to digits from the right. Those left of the number
                // print nothing until the leftmost "0", then zeros: 7 gives "007" for "000" and
                // "7" for "#0".
                const int fromRight = sec.intPlaces - 1 - intIndex;
                if (fromRight < nInt)
                    emitDigit(intDigits[nInt - 1 - fromRight], fromRight);
                else if (sec.firstIntZero >= 0 && intIndex >= sec.firstIntZero)
                    emitDigit('0', fromRight);
                ++intIndex;
            } else {
                if (!leadingDone) {
                    emitLeading(extra);
                    leadingDone = true;
                }
                if (fracIndex <= lastFrac)
                    out += QLatin1Char(fracDigits[fracIndex]);
                ++fracIndex;
            }
            break;
        }
    }
    return out;
}

}  // namespace

QString formatGeneral(double value, int precision)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    precision = qBound(1, precision, 17);
    Decimal d = toDecimal(std::fabs(value), precision);
    while (d.digits.size() > 1 && d.digits.endsWith('0'))
        d.digits.chop(1);
    // Returns before the sign is added, so negative zero also reads "0".
    if (allZero(d.digits))
        return QStringLiteral("0");
    QString out;
    if (value < 0)
        out += QLatin1Char('-');
    // The power of ten of the first digit decides the form. With precision 15, 0.0001 (exp -4)
    // stays plain, while 0.00001 becomes "1E-5" and 1e15 becomes "1E15".
    const int exp = d.point - 1;
    if (exp < -4 || exp >= precision) {
        out += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1)
            out += QLatin1Char('.') + QString::fromLatin1(d.digits.mid(1));
        out += QLatin1Char('E') + QString::number(exp);
    } else if (d.point <= 0) {
        out += QLatin1String("0.") + QString(-d.point, QLatin1Char('0')) + QString::fromLatin1(d.digits);
    } else {
        // Trailing zeros were chopped above, so those before the point are put back: 120 has
        // digits 12 and point 3.
        QByteArray intPart = d.digits.left(d.point);
        while (intPart.size() < d.point)
            intPart += '0';
        out += QString::fromLatin1(intPart);
        if (d.digits.size() > d.point)
            out += QLatin1Char('.') + QString::fromLatin1(d.digits.mid(d.point));
    }
    return out;
}

namespace {

// The section of the mask that shows the value and the value's digits rounded for it; false for
// the general format. minus: the section is the positive one and a "-" goes before it.
bool shownDigits(const QString &mask, double value, Section *section, QByteArray *intDigits, QByteArray *fracDigits,
                 bool *minus)
{
    *minus = false;
    if (!std::isfinite(value))
        return false;
    const QStringList sections = splitSections(mask);
    if (sections.at(0).isEmpty())
        return false;

    // Fifteen digits drop the binary noise before rounding: 1.005 is stored slightly below that,
    // yet reads 1.00500000000000 here and rounds to 1.01 at 2 places.
    const Decimal dec = toDecimal(std::fabs(value), 15);
    *section = parseSection(sections.at(0));
    roundDecimal(dec, section->fracPlaces, *intDigits, *fracDigits);
    if (intDigits->size() > 18)
        return false;

    // Zero is judged after rounding by the first section, so -0.004 under "0.00" counts as zero
    // and gets no minus.
    const bool zero = intDigits->isEmpty() && allZero(*fracDigits);
    const int other = zero ? 2 : value < 0 ? 1 : 0;
    if (other > 0 && sections.size() > other && !sections.at(other).isEmpty()) {
        *section = parseSection(sections.at(other));
        // Rounded again from the unrounded digits, as this section may have another number of
        // decimals. It gets no automatic minus; a sign has to be in the section itself.
        roundDecimal(dec, section->fracPlaces, *intDigits, *fracDigits);
    } else {
        *minus = !zero && value < 0;
    }
    return true;
}

}  // namespace

QString formatMask(const QString &mask, double value)
{
    Section section;
    QByteArray intDigits, fracDigits;
    bool minus = false;
    if (!shownDigits(mask, value, &section, &intDigits, &fracDigits, &minus))
        return formatGeneral(value);
    const QString text = render(section, intDigits, fracDigits);
    return minus ? QLatin1Char('-') + text : text;
}

double roundToMask(const QString &mask, double value)
{
    Section section;
    QByteArray intDigits, fracDigits;
    bool minus = false;
    if (!shownDigits(mask, value, &section, &intDigits, &fracDigits, &minus))
        return std::isfinite(value) ? formatGeneral(value).toDouble() : value;
    const double shown = QByteArray((intDigits.isEmpty() ? QByteArray("0") : intDigits) + '.' + fracDigits).toDouble();
    // The sign comes from the value, not from the mask's text, so a negative section such as
    // "(0.00)" still gives a negative number. A zero result is returned as plain 0.0, not as
    // negative zero.
    return shown == 0 ? 0.0 : value < 0 ? -shown : shown;
}
