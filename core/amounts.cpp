/*
 * Turns doubles into the texts the program shows and prints: rounded values, amounts in Chinese
 * capital numerals, single digits for the boxes of a form, and number masks built from the decimal
 * and separator settings. The Chinese wording and the digit boxes all start from the same
 * two-decimal string made by money00, so they agree to the last digit. Functions that take
 * NumberSettings or a unit work from their arguments alone; the shorter overloads read Session()
 * at every call and forward to them.
 */
#include "amounts.h"

#include "numbermask.h"
#include "sessionsettings.h"

#include "platform/memtable.h"

#include <cmath>

namespace {

const char16_t *const kNumerals[10] = {u"零", u"壹", u"贰", u"叁", u"肆", u"伍", u"陆", u"柒", u"捌", u"玖"};

// Unit of an integer place (1 = units); places above 17 continue the 亿亿 group.
const char16_t *const kPlaceUnits[21] = {u"整", u"元", u"拾", u"佰", u"仟", u"万", u"拾", u"佰", u"仟",  u"亿", u"拾",
                                         u"佰", u"仟", u"万亿", u"拾", u"佰", u"仟", u"亿亿", u"拾", u"佰", u"仟"};

// The digit must be an ASCII 0 to 9, because its code is used as a table index unchecked. AmtToCN
// and NumToCN test this before they call.
QString numeral(QChar digit)
{
    return QString::fromUtf16(kNumerals[digit.unicode() - '0']);
}

// place counts integer digits from the right, starting at 1 for 元, and must stay within 0 to 20.
// Places 5, 9, 13 and 17 carry the group units 万, 亿, 万亿 and 亿亿.
QString unitOf(int place)
{
    return QString::fromUtf16(kPlaceUnits[place]);
}

// Rounding comes before formatting, so the formatter has no half cent left to decide in its own
// way.
QString money00(double amount)
{
    return formatMask(QStringLiteral("0.00"), RoundMoney(amount));
}

// Characters first..last (1-based, inclusive) of s; "" when the range is empty.
QString chars(const QString &s, qsizetype first, qsizetype last)
{
    if (first < 1 || last < first || last > s.size())
        return {};
    return s.mid(first - 1, last - first + 1);
}

// Counts boxes from the right and skips the decimal point: 0 and 1 are the decimals, 2 the units
// digit, 3 the tens. For "1234.56", position 0 gives "6", 2 gives "4", 5 gives "1" and 6 gives "".
// The top position takes everything that is left, so with topPosition 9 the text "123456789.01"
// puts "12" there and no digit is lost. A sign or currency prefix counts as ordinary characters.
QString digitBox(const QString &s, int position, int topPosition)
{
    const qsizetype len = s.size();
    if (position == 0)
        return chars(s, len, len);
    if (position == 1)
        return chars(s, len - 1, len - 1);
    if (position == 2)
        return chars(s, len - 3, len - 3);
    if (position >= 3 && position < topPosition)
        return len >= position + 2 ? chars(s, len - position - 1, len - position - 1) : QString();
    if (position == topPosition)
        return len >= topPosition + 2 ? chars(s, 1, len - topPosition - 1) : QString();
    return {};
}

QString zeros(int count)
{
    return QString(count, QLatin1Char('0'));
}

// Two decimals with separators give "#,##0.00"; zero or fewer decimals leave out the point.
QString commaFormat(bool separators, int decimals)
{
    QString f = separators ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0)
        f += QLatin1Char('.') + zeros(decimals);
    return f;
}

}  // namespace

double RoundToDecimals(int decimals, double value)
{
    // -1 means "do not round". Any other value outside 0 to 6 rounds to two decimals.
    if (decimals == -1)
        return value;
    static const double kScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const double scale = (decimals >= 0 && decimals <= 6) ? kScales[decimals] : 100;
    // Rounds half away from zero. The extra 0.000000001 lifts products that binary fractions leave
    // just under the half: 1.005 * 100 is 100.49999999999999, which becomes just over 101 and so
    // 1.01, where a plain 0.5 could fall short.
    const double t = value > 0 ? value * scale + 0.500000001 : value * scale - 0.500000001;
    // Beyond 64-bit range (or NaN) the value has no finer decimals to drop.
    if (!(std::fabs(t) < 9.2e18))
        return value;
    // The cast cuts toward zero, so -0.001 ends as plain 0 without a minus sign. It is undefined
    // outside the 64-bit range, so the test above must stay in front of it.
    const qint64 n = qint64(t);
    return double(n) / scale;
}

double RoundMoney(double value)
{
    return RoundToDecimals(2, value);
}

QString RoundPriceText(double value, const NumberSettings &settings)
{
    return formatGeneral(RoundToDecimals(settings.pointPrice, value));
}

QString RoundAmountText(double value, const NumberSettings &settings)
{
    return formatGeneral(RoundToDecimals(settings.pointAmt, value));
}

// Commas are dropped wherever they stand, so "1,234.50" gives 1234.5. Empty or malformed text,
// "inf" and "nan" all give 0, which the caller cannot tell from a real zero.
double ParseNumber(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// Walks the integer digits from the highest place down, writing numeral plus unit and holding
// zeros back until it is known whether they are spoken. 10050.30 gives 壹万零伍拾元叁角. Text that does
// not have the expected shape, or is too long, gives an empty string.
QString AmtToCN(double amount)
{
    const QString s = money00(amount);
    if (s.size() > 30)
        return {};

    // -?(0|[1-9][0-9]*)\.[0-9]+
    qsizetype i = 0;
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        ++i;
    const qsizetype intStart = i;
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps to ASCII, which
    // numeral() needs.
    while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128)
        ++i;
    const QString intDigits = s.mid(intStart, i - intStart);
    if (intDigits.isEmpty() || (intDigits.size() > 1 && intDigits.at(0) == QLatin1Char('0')))
        return {};
    if (i >= s.size() || s.at(i) != QLatin1Char('.'))
        return {};
    ++i;
    const QString decDigits = s.mid(i);
    if (decDigits.size() < 2)
        return {};
    for (QChar c : decDigits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    const int nInt = int(intDigits.size());
    // Twenty places is the end of kPlaceUnits; a longer number would index past it.
    if (nInt > 20)
        return {};

    const QChar jiao = decDigits.at(0);
    const QChar fen = decDigits.at(1);
    const bool whole = jiao == QLatin1Char('0') && fen == QLatin1Char('0');
    // Below one unit the 元 part is left out: 0.05 gives 伍分, while 0.00 still gives 零元整.
    const bool zeroInt = intDigits == QLatin1String("0");

    QString out;
    if (negative)
        out += QStringLiteral("负");
    bool pendingZero = false;
    for (int k = 0; k < nInt; ++k) {
        const QChar d = intDigits.at(k);
        const int diff = nInt - k;
        // 0 marks the last digit of a group of four, the place that carries 元, 万, 亿 and so on.
        const int pos = (diff - 1) % 4;
        if (d == QLatin1Char('0')) {
            // A zero inside a group is only remembered, so a run of zeros yields a single 零: 1005
            // gives 壹仟零伍元整.
            if (pos != 0) {
                pendingZero = true;
                continue;
            }
            if (zeroInt) {
                if (whole)
                    out += QStringLiteral("零元");
            } else if (diff == 1) {
                // 元 is written even when the units digit is zero, as in 120, 壹佰贰拾元整.
                out += QStringLiteral("元");
            } else {
                // A group ending in zero gets its unit only if one of its up to three higher
                // digits is set. 1200000 keeps 万, but 100000000 has an empty 万 group and reads
                // 壹亿元整.
                bool groupUsed = false;
                for (int up = 1; up <= 3 && k - up >= 0; ++up)
                    groupUsed = groupUsed || intDigits.at(k - up) != QLatin1Char('0');
                if (groupUsed)
                    out += unitOf(diff);
            }
            // The end of a group also drops zeros still waiting, so 1001000 reads 壹佰万壹仟元整.
            pendingZero = false;
        } else {
            if (pendingZero) {
                out += QStringLiteral("零");
                pendingZero = false;
            }
            out += numeral(d) + unitOf(diff);
        }
    }
    if (whole) {
        out += QStringLiteral("整");
    } else {
        // A zero 角 is spoken as 零 only after an integer part: 12.05 gives 壹拾贰元零伍分. A zero 分 is
        // left out, so 3.50 gives 叁元伍角 without 整.
        if (jiao != QLatin1Char('0'))
            out += numeral(jiao) + QStringLiteral("角");
        else if (!zeroInt)
            out += QStringLiteral("零");
        if (fen != QLatin1Char('0'))
            out += numeral(fen) + QStringLiteral("分");
    }
    return out;
}

// Anything but a single digit or "-" gives 零, including empty and longer text.
QString NumToCN(const QString &digit)
{
    if (digit.size() == 1) {
        const QChar c = digit.at(0);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return numeral(c);
        if (c == QLatin1Char('-'))
            return QStringLiteral("负");
    }
    return QStringLiteral("零");
}

QString AmtToNum(int position, double amount)
{
    return digitBox(money00(amount), position, 9);
}

QString AmtDigitWithUnit(int position, double amount, const QString &amtUnit)
{
    // The unit is put in front before the text is split, so it lands in the box left of the first
    // digit: "¥12.50" has "1" at position 3 and "¥" at position 4.
    return digitBox(amtUnit + money00(amount), position, 13);
}

QList<QPair<QString, QString>> AmountColumns(double amount, const QString &amtUnit)
{
    QList<QPair<QString, QString>> cols;
    cols.reserve(15);
    cols.append({QStringLiteral("cnamt"), AmtToCN(amount)});
    // Boxes 0 to 13 cover the whole text, since 13 is the top position in AmtDigitWithUnit. The
    // order of kAmtDigitColumns decides which box each column receives.
    for (int p = 0; p < 14; ++p)
        cols.append({QString::fromLatin1(kAmtDigitColumns[p]), AmtDigitWithUnit(p, amount, amtUnit)});
    return cols;
}

// A setting in range gives a fixed number of decimals; one out of range gives a mask of optional
// digits, up to 4 places or 10 for prices. Separators need a flag of exactly 1, and ratios never
// get them.
QString GetNumberFormat(int kind, const NumberSettings &settings)
{
    switch (kind) {
    case NumberKindQty:
        if (settings.pointQty >= 0 && settings.pointQty <= 4)
            return commaFormat(settings.commaQty == 1, settings.pointQty);
        return settings.commaQty == 1 ? QStringLiteral("#,##.####") : QStringLiteral("#.####");
    case NumberKindPrice:
        if (settings.pointPrice >= 0 && settings.pointPrice <= 10)
            return commaFormat(settings.commaPrice == 1, settings.pointPrice);
        return settings.commaPrice == 1 ? QStringLiteral("#,##.##########") : QStringLiteral("#.##########");
    case NumberKindAmt:
        if (settings.pointAmt >= 0 && settings.pointAmt <= 4)
            return commaFormat(settings.commaAmt == 1, settings.pointAmt);
        return settings.commaAmt == 1 ? QStringLiteral("#,##.####") : QStringLiteral("#.####");
    case NumberKindRatio:
        if (settings.pointRatio >= 0 && settings.pointRatio <= 4)
            return commaFormat(false, settings.pointRatio);
        return QStringLiteral("#.####");
    default:
        return {};
    }
}

int GetDecimalPlaces(int kind, const NumberSettings &settings)
{
    // Quantity 3 stays 3, and 5 becomes the fallback 4; for prices the fallback is 10.
    auto upTo4 = [](int v, int otherwise) { return v >= 0 && v <= 4 ? v : otherwise; };
    switch (kind) {
    case NumberKindQty:
        return upTo4(settings.pointQty, 4);
    case NumberKindPrice:
        return upTo4(settings.pointPrice, 10);
    case NumberKindAmt:
        return upTo4(settings.pointAmt, 4);
    case NumberKindRatio:
        return upTo4(settings.pointRatio, 4);
    default:
        return 0;
    }
}

// Markers are compared as whole names and not used as masks: "#.##" means the quantity format,
// which is "#,##0.000" with three decimals and separators on.
QString DisplayFormatOfMarker(const QString &marker, const NumberSettings &settings)
{
    if (marker == QLatin1String("#.##"))
        return GetNumberFormat(NumberKindQty, settings);
    if (marker == QLatin1String("#.##########"))
        return GetNumberFormat(NumberKindPrice, settings);
    if (marker == QLatin1String("#.####"))
        return GetNumberFormat(NumberKindAmt, settings);
    if (marker == QLatin1String("#.#"))
        return QStringLiteral("#,##0");
    if (marker == QLatin1String("#.###") || marker == QLatin1String("%"))
        return GetNumberFormat(NumberKindRatio, settings);
    // ‰ lies outside Latin-1, so it is compared as a QStringLiteral, unlike its neighbours.
    if (marker == QLatin1String("#.#####") || marker == QStringLiteral("‰") || marker == QLatin1String("#.######")
        || marker == QLatin1String("#.#######") || marker == QLatin1String("#.########")
        || marker == QLatin1String("x"))
        return {};
    // An unlisted marker is taken as a ready-made mask and passed on unchanged.
    return marker;
}

// These pairs repeat those of DisplayFormatOfMarker, so a change to one belongs in both. Here -1
// means that the marker has no number kind.
int NumberKindOfMarker(const QString &marker)
{
    if (marker == QLatin1String("#.##"))
        return NumberKindQty;
    if (marker == QLatin1String("#.##########"))
        return NumberKindPrice;
    if (marker == QLatin1String("#.####"))
        return NumberKindAmt;
    if (marker == QLatin1String("#.###") || marker == QLatin1String("%"))
        return NumberKindRatio;
    return -1;
}

// The limits equal the upper bounds GetNumberFormat accepts; an unknown kind gives -1 here but 0
// in GetDecimalPlaces.
int MostDecimalPlaces(int kind)
{
    switch (kind) {
    case NumberKindQty:
    case NumberKindAmt:
    case NumberKindRatio:
        return 4;
    case NumberKindPrice:
        return 10;
    default:
        return -1;
    }
}

// Part 1 keeps the decimal point, so parts 0 and 1 joined give the full text again: "1,234.50"
// splits into "1,234" and ".50".
QString FormatNumberText(int part, int kind, double value, const NumberSettings &settings)
{
    const QString text = formatMask(GetNumberFormat(kind, settings), value);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (part == 0)
        return point < 0 ? text : text.left(point);
    if (part == 1)
        return point < 0 ? QString() : text.mid(point);
    return {};
}

QString VersionText(double value)
{
    return formatMask(QStringLiteral("0.0"), value);
}

// Nothing is cached, so a changed setting takes effect with the next call.
NumberSettings CurrentNumberSettings()
{
    const SessionSettings &s = Session();
    NumberSettings n;
    n.pointQty = s.PointQty;
    n.pointPrice = s.PointPrice;
    n.pointAmt = s.PointAmt;
    n.pointRatio = s.PointRatio;
    n.commaQty = s.CommaQty;
    n.commaPrice = s.CommaPrice;
    n.commaAmt = s.CommaAmt;
    n.amtUnit = s.AmtUnit;
    return n;
}

QString RoundPriceText(double value)
{
    return RoundPriceText(value, CurrentNumberSettings());
}

QString RoundAmountText(double value)
{
    return RoundAmountText(value, CurrentNumberSettings());
}

QString AmtDigitWithUnit(int position, double amount)
{
    return AmtDigitWithUnit(position, amount, Session().AmtUnit);
}

QList<QPair<QString, QString>> AmountColumns(double amount)
{
    return AmountColumns(amount, Session().AmtUnit);
}

QString GetNumberFormat(int kind)
{
    return GetNumberFormat(kind, CurrentNumberSettings());
}

int GetDecimalPlaces(int kind)
{
    return GetDecimalPlaces(kind, CurrentNumberSettings());
}

QString FormatNumberText(int part, int kind, double value)
{
    return FormatNumberText(part, kind, value, CurrentNumberSettings());
}

QString GetConfiguredDisplayFormat(const MemTable &gridCfg)
{
    const int field = gridCfg.fieldIndex(u"d_coldisplayformat");
    // The marker comes from the table's current row, so the caller has to position it first.
    // Without a row or the column the marker is empty, and so is the format.
    const int row = gridCfg.currentRow();
    const QString marker = field >= 0 && row >= 0 ? gridCfg.text(row, field) : QString();
    return DisplayFormatOfMarker(marker, CurrentNumberSettings());
}

// Names match in any letter case. A missing argument reads as an invalid QVariant and converts to
// 0 or "", so AmtToCN without arguments gives 零元整. For an unknown name out keeps its old value.
bool CallAmountFunction(const QString &name, const QVariantList &args, QVariant &out)
{
    if (name.compare(QLatin1String("AmtToCN"), Qt::CaseInsensitive) == 0)
        out = AmtToCN(args.value(0).toDouble());
    else if (name.compare(QLatin1String("NumToCN"), Qt::CaseInsensitive) == 0)
        out = NumToCN(args.value(0).toString());
    else if (name.compare(QLatin1String("AmtToNum"), Qt::CaseInsensitive) == 0)
        out = AmtToNum(args.value(0).toInt(), args.value(1).toDouble());
    else
        return false;
    return true;
}
