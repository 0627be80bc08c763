#include "lunardate.h"

namespace {

// Generated from the Chinese calendar (astronomical new moons and solar terms, UTC+8).
const quint32 kLunarTable[kLunarLastYear - kLunarFirstYear + 1] = {
    0x0004AE53U, 0x000A5748U, 0x005526BDU, 0x000D2650U, 0x000D9544U, 0x0046AAB9U, 0x00056A4DU, 0x0009AD42U,
    0x0024AEB6U, 0x0004AE4AU, 0x006A4DBEU, 0x000A4D52U, 0x000D2546U, 0x005D52BAU, 0x000B544EU, 0x000D6A43U,
    0x00396D37U, 0x00095B4BU, 0x00749BC1U, 0x00049754U, 0x000A4B48U, 0x006B25BCU, 0x0006A550U, 0x0006D445U,
    0x004ADAB8U, 0x0002B64DU, 0x00095742U, 0x002497B7U, 0x0004974AU, 0x00664B3EU, 0x000D4A51U, 0x000EA546U,
    0x0056D4BAU, 0x0005AD4EU, 0x0002B644U, 0x00393738U, 0x00092E4BU, 0x007C96BFU, 0x000C9553U, 0x000D4A48U,
    0x006DA53BU, 0x000B554FU, 0x00056A45U, 0x004AADB9U, 0x00025D4DU, 0x00092D42U, 0x002C95B6U, 0x000A954AU,
    0x007B4ABDU, 0x0006CA51U, 0x000B5546U, 0x00555ABBU, 0x0004DB4EU, 0x00025B44U, 0x00392BB8U, 0x00052B4CU,
    0x008A953FU, 0x000E9552U, 0x0006AA48U, 0x006AD53CU, 0x000AB54FU, 0x0004B645U, 0x004A5739U, 0x000A574DU,
    0x00052642U, 0x003E9335U, 0x000D9549U, 0x0075AABEU, 0x00056A51U, 0x00096D46U, 0x0054AEBBU, 0x0004AD4FU,
    0x000A4D43U, 0x004D26B7U, 0x000D254BU, 0x008D52BFU, 0x000B5452U, 0x000B6A47U, 0x00696D3CU, 0x00095B50U,
    0x00049B45U, 0x004A4BB9U, 0x000A4B4DU, 0x00AB25C2U, 0x0006A554U, 0x0006D449U, 0x007ADA3DU, 0x000AB651U,
    0x00095746U, 0x005497BBU, 0x0004974FU, 0x00064B44U, 0x0036A537U, 0x000EA54AU, 0x0086B2BFU, 0x0005AC53U,
    0x000AB647U, 0x0059373CU, 0x00092E50U, 0x000C9645U, 0x004D4AB8U, 0x000D4A4CU, 0x000DA541U, 0x0025AAB6U,
    0x00056A49U, 0x007AADBDU, 0x00025D52U, 0x00092D47U, 0x005C95BAU, 0x000A954EU, 0x000B4A43U, 0x004B6537U,
    0x000AD54AU, 0x00955ABFU, 0x0004BA53U, 0x000A5B48U, 0x00652BBCU, 0x00052750U, 0x000A9345U, 0x00474AB9U,
    0x0006AA4CU, 0x000AD541U, 0x0024DAB6U, 0x0004B64AU, 0x006A573DU, 0x000A4F51U, 0x00052647U, 0x005E933AU,
    0x000D524DU, 0x000DAA42U, 0x0036B537U, 0x00096D4BU, 0x00B4AEBFU, 0x0004AD53U, 0x000A4D48U, 0x006D25BCU,
    0x000D254FU, 0x000D5244U, 0x005DAA38U, 0x000B5A4CU, 0x00056D41U, 0x0024ADB6U, 0x00049B4AU, 0x007A4BBEU,
    0x000A4B51U, 0x000AA546U, 0x005B52BAU, 0x0006D24EU, 0x000ADA42U, 0x00355B37U, 0x0009374BU, 0x008497C1U,
    0x00049753U, 0x00064B48U, 0x0066A53CU, 0x000EA54FU, 0x0006B244U, 0x004AB638U, 0x000AAE4CU, 0x00092E42U,
    0x003C9735U, 0x000C9649U, 0x007D4ABDU, 0x000D4A51U, 0x000DA545U, 0x0055AABAU, 0x00056A4EU, 0x000A6D43U,
    0x00452EB7U, 0x00092D4BU, 0x008A95BFU, 0x000A9553U, 0x000B4A47U, 0x006B553BU, 0x000AD54FU, 0x00055A45U,
    0x004A5D38U, 0x000A5B4CU, 0x00052B42U, 0x003A93B6U, 0x00069349U, 0x007729BDU, 0x0006AA51U, 0x000AD546U,
    0x0054DABAU, 0x0004B64EU, 0x000A5743U, 0x00452738U, 0x000D164AU, 0x008E933EU, 0x000D5252U, 0x000DAA47U,
    0x0066B53BU, 0x00056D4FU, 0x0004AE45U, 0x004A4EB9U, 0x000A2D4CU, 0x000D1541U, 0x002D92B5U
};

const char16_t *const kWeekdays[7] = {u"星期天", u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六"};
const char16_t kStems[] = u"甲乙丙丁戊己庚辛壬癸";
const char16_t kBranches[] = u"子丑寅卯辰巳午未申酉戌亥";
const char16_t kZodiac[] = u"鼠牛虎兔龙蛇马羊猴鸡狗猪";
const char16_t kMonthNames[] = u"正二三四五六七八九十冬腊";
const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int monthLength(quint32 entry, int i)  // i-th month of the lunar year, 1-based
{
    return (entry >> (19 - (i - 1))) & 1 ? 30 : 29;
}

int leapMonth(quint32 entry)
{
    return int((entry >> 20) & 0xF);
}

int newYearDayOfYear(quint32 entry)  // 0-based
{
    const int day = int(entry & 0x1F);
    return ((entry >> 5) & 0x3) == 1 ? day - 1 : day + 30;
}

QString dayName(int d)
{
    static const char16_t tens[] = u"初十廿三";
    static const char16_t units[] = u"一二三四五六七八九十";
    if (d == 10)
        return QStringLiteral("初十");
    if (d == 20)
        return QStringLiteral("二十");
    if (d == 30)
        return QStringLiteral("三十");
    return QString(QChar(tens[d / 10])) + QChar(units[d % 10 - 1]);
}

}  // namespace

quint32 LunarTableEntry(int year)
{
    if (year < kLunarFirstYear || year > kLunarLastYear)
        return 0;
    return kLunarTable[year - kLunarFirstYear];
}

bool LunarFromSolar(int year, int month, int day, LunarDate &out)
{
    if (year < kLunarFirstYear || year > kLunarLastYear || month < 1 || month > 12 || !QDate::isValid(year, month, day))
        return false;
    const int n = day + kDaysBefore[month - 1] - 1 + ((year % 4 == 0 && month > 2) ? 1 : 0);
    quint32 e = LunarTableEntry(year);
    const int ny = newYearDayOfYear(e);
    if (n >= ny) {
        int r = n - ny;
        int i = 1, m = 1;
        bool inLeap = false;
        while (r >= monthLength(e, i)) {
            r -= monthLength(e, i);
            ++i;
            if (m == leapMonth(e)) {
                inLeap = !inLeap;
                if (!inLeap)
                    ++m;
            } else {
                ++m;
            }
        }
        out = {year, m, r + 1, inLeap};
        return true;
    }
    if (year == kLunarFirstYear)
        return false;  // before the first new year of the table
    e = LunarTableEntry(year - 1);
    int r = ny - n;
    int i = leapMonth(e) ? 13 : 12;
    int m = 12;
    bool inLeap = false;
    while (monthLength(e, i) < r) {
        r -= monthLength(e, i);
        --i;
        if (!inLeap)
            --m;
        if (m == leapMonth(e))
            inLeap = !inLeap;
    }
    out = {year - 1, m, monthLength(e, i) - r + 1, inLeap};
    return true;
}

QString WeekdayText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QString::fromUtf16(kWeekdays[date.dayOfWeek() % 7]);  // Qt: 1 Monday .. 7 Sunday
}

QString LunarDateText(const QDate &date)
{
    LunarDate l;
    if (!date.isValid() || !LunarFromSolar(date.year(), date.month(), date.day(), l))
        return QString();
    const int k = l.year - 4;
    QString text;
    text += QChar(kStems[k % 10]);
    text += QChar(kBranches[k % 12]);
    text += QStringLiteral("年(");
    text += QChar(kZodiac[k % 12]);
    text += QStringLiteral(") ");
    if (l.leap)
        text += QStringLiteral("闰");
    text += QChar(kMonthNames[l.month - 1]);
    text += QStringLiteral("月");
    text += dayName(l.day);
    return text;
}

QString LunarDateText()
{
    return LunarDateText(QDate::currentDate());
}
