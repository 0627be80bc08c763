#pragma once
// The weekday and Chinese lunar date texts of the status bar.

#include <QDate>
#include <QString>

// Lunar calendar entries for the Gregorian years 1901 to 2099 (the entry of year y describes the
// lunar year whose new year falls in y): bits 0-4 the Gregorian day of the new year, bits 5-6 its
// month (1 or 2), bits 7-19 the month lengths (bit 19 - (i - 1) for the i-th month, a leap month
// in its place; 1 = 30 days, 0 = 29), bits 20-23 the leap month (0 none).
inline constexpr int kLunarFirstYear = 1901;
inline constexpr int kLunarLastYear = 2099;
quint32 LunarTableEntry(int year);  // 0 outside kLunarFirstYear..kLunarLastYear

struct LunarDate {
    int year = 0;
    int month = 0;       // 1..12
    int day = 0;         // 1..30
    bool leap = false;   // the repeated (second) month of that number
};

// False for dates outside 19 February 1901 .. 31 December 2099 (the table's range).
bool LunarFromSolar(int year, int month, int day, LunarDate &out);

// "星期天" .. "星期六" by the date's day of the week.
QString WeekdayText(const QDate &date);

// "甲辰年(龙) 冬月十四" for 14 December 2024; empty outside the table's range.
QString LunarDateText(const QDate &date);
QString LunarDateText();  // of today
