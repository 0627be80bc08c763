#pragma once
// The weekday and Chinese lunar date texts of the status bar.

#include <QDate>
#include <QString>

// The lunar dates shown: from the lunar new year of 1901 (19 February 1901) to the end of 2099.
inline constexpr int kLunarFirstYear = 1901;
inline constexpr int kLunarLastYear = 2099;

struct LunarDate {
    int year = 0;
    int month = 0;       // 1..12
    int day = 0;         // 1..30
    bool leap = false;   // the repeated (second) month of that number
};

// The Chinese calendar's date (ICU's, on China's civil time); false outside 19 February 1901 ..
// 31 December 2099.
bool LunarFromSolar(int year, int month, int day, LunarDate &out);

// "星期天" .. "星期六" by the date's day of the week.
QString WeekdayText(const QDate &date);

// "甲辰年(龙) 冬月十四" for 14 December 2024; empty outside that range.
QString LunarDateText(const QDate &date);
QString LunarDateText();  // of today
