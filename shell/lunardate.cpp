/*
 * Spells weekdays and Chinese lunar dates as text. LunarDateText passes the date to
 * LunarFromSolar, which has ICU convert it, and then picks characters from the tables by the
 * resulting numbers. Dates out of range and ICU failures end as an empty text.
 */
#include "lunardate.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace {

const char16_t *const kWeekdays[7] = {u"星期天", u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六"};
const char16_t kStems[] = u"甲乙丙丁戊己庚辛壬癸";
const char16_t kBranches[] = u"子丑寅卯辰巳午未申酉戌亥";
const char16_t kZodiac[] = u"鼠牛虎兔龙蛇马羊猴鸡狗猪";
// Our own names: 冬月 and 腊月 where ICU's locale data say 十一月 and 十二月.
const char16_t kMonthNames[] = u"正二三四五六七八九十冬腊";

// Takes 1 to 30. Round tens are answered first, as their unit index would be -1. Day 14 takes
// tens[1] and units[3], giving 十四.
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

// ICU's Chinese calendar and a Gregorian one, both on China's civil time; ICU calendars are not
// thread-safe, so one pair per thread.
struct ChineseCalendar {
    std::unique_ptr<icu::Calendar> gregorian;
    std::unique_ptr<icu::Calendar> chinese;
    ChineseCalendar()
    {
        UErrorCode st = U_ZERO_ERROR;
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Asia/Shanghai"));
        gregorian.reset(new icu::GregorianCalendar(*zone, st));
        chinese.reset(icu::Calendar::createInstance(*zone, icu::Locale("zh@calendar=chinese"), st));
        // A null chinese marks the pair as unusable for the rest of the thread.
        if (U_FAILURE(st))
            chinese.reset();
    }
};

}  // namespace

bool LunarFromSolar(int year, int month, int day, LunarDate &out)
{
    if (!QDate::isValid(year, month, day) || QDate(year, month, day) < QDate(kLunarFirstYear, 2, 19)
        || year > kLunarLastYear)
        return false;
    thread_local ChineseCalendar cal;
    if (!cal.chinese)
        return false;
    UErrorCode st = U_ZERO_ERROR;
    // Drops what the previous call left, milliseconds included. ICU months start at 0, and noon
    // keeps clear of the day's borders.
    cal.gregorian->clear();
    cal.gregorian->set(year, month - 1, day, 12, 0, 0);
    cal.chinese->setTime(cal.gregorian->getTime(st), st);
    LunarDate l;
    l.month = cal.chinese->get(UCAL_MONTH, st) + 1;
    l.leap = cal.chinese->get(UCAL_IS_LEAP_MONTH, st) != 0;
    l.day = cal.chinese->get(UCAL_DATE, st);
    // ICU counts years from 2637 BC: the extended year less 2637 is the Gregorian year of the new year.
    l.year = cal.chinese->get(UCAL_EXTENDED_YEAR, st) - 2637;
    // One test is enough, as ICU calls return early once st holds a failure. out is still
    // untouched here.
    if (U_FAILURE(st))
        return false;
    out = l;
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
    // Year 4 began a sixty-year cycle. For 2024, k is 2020: 2020 % 10 = 0 gives 甲, 2020 % 12 = 4
    // gives 辰 and 龙.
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
