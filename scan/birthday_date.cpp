/*
 * Turns date texts into CalendarDate values and back, and judges them in separate steps.
 * ReadTypedDate and ReadMonthDay bring their input to the dashed form and leave the reading to
 * ReadIsoDate, which takes its numbers through ReadDigits. A date that was read may still be
 * impossible, such as 2023-02-30, until IsDayOfMonth or IsStorableBirthday has passed it. Year 0
 * stands for an unknown year.
 */
#include "scan/birthday_date.h"

#include <cstdio>
#include <tuple>

#include "calendar/calendar.h"
#include "scan/birthday_text.h"

namespace quendal {

std::optional<int> ReadDigits(std::string_view text) {
    constexpr size_t kMostDigits = 9;  // what an int holds whatever the digits
    if (text.empty() || text.size() > kMostDigits) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<CalendarDate> ReadIsoDate(std::string_view text, Dashes dashes) {
    // The width of a separator: month and day start at 5 and 8 in "1970-05-17", but at 4 and 6 in
    // "19700517".
    size_t step = 0;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        step = 1;
    } else if (text.size() != 8 || dashes == Dashes::kRequired) {
        return std::nullopt;
    }
    auto year = ReadDigits(text.substr(0, 4));
    auto month = ReadDigits(text.substr(4 + step, 2));
    auto day = ReadDigits(text.substr(6 + 2 * step, 2));
    if (!year || !month || !day) {
        return std::nullopt;
    }
    return CalendarDate{*year, *month, *day};
}

std::optional<CalendarDate> ReadTypedDate(std::string_view text) {
    constexpr size_t kLength = sizeof "YYYY-MM-DD" - 1;
    if (text.size() != kLength) {
        return std::nullopt;
    }
    // "17.05.1970" becomes "1970-05-17"; a text with neither pair of separators stays as it is,
    // for ReadIsoDate to accept or refuse.
    std::string iso(text);
    if (text[4] == '/' && text[7] == '/') {
        iso[4] = iso[7] = '-';
    } else if (text[2] == '.' && text[5] == '.') {
        iso = std::string(text.substr(6, 4)) + "-" + std::string(text.substr(3, 2)) + "-" +
              std::string(text.substr(0, 2));
    }
    return ReadIsoDate(iso, Dashes::kRequired);
}

std::optional<CalendarDate> ReadMonthDay(std::string_view text) {
    // A month and day read as a date of the stored year-less form.
    const std::string monthDay =
        text.size() == 4 ? std::string(text.substr(0, 2)) + "-" + std::string(text.substr(2))
                         : std::string(text);
    // "0229" has become "02-29" and is read as "0000-02-29"; whether the day exists is not
    // checked.
    auto date = ReadIsoDate(kYearlessPrefix + monthDay, Dashes::kRequired);
    if (date) {
        date->year = 0;
    }
    return date;
}

bool IsMonth(int month) {
    return month >= 1 && month <= 12;
}

bool IsDayOfMonth(int year, int month, int day) {
    // IsMonth has to come first: TagePerMonat is given months counted from 0, so only 0..11 reach
    // it.
    return IsMonth(month) && day >= 1 && day <= TagePerMonat(month - 1, year);
}

bool IsStorableBirthday(const CalendarDate& date) {
    return date.year >= kFirstBirthYear && IsDayOfMonth(date.year, date.month, date.day);
}

std::string YearlessBirthdayText(int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d", month, day);
    return kYearlessPrefix + std::string(text);
}

std::string FormatIsoDate(const CalendarDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::optional<CalendarDate> LocalToday() {
    const std::optional<struct tm> local = KnownLocalNow();
    if (!local) {
        return std::nullopt;
    }
    const kelv_calday day = CalDayOf(*local);
    return CalendarDate{day.year, day.month, day.day};
}

bool IsAfter(const CalendarDate& date, const std::optional<CalendarDate>& today) {
    // An unknown today gives false, as do a year-less date and today itself; the tuples compare
    // the year first, then month and day.
    return today && date.year != 0 &&
           std::tie(date.year, date.month, date.day) >
               std::tie(today->year, today->month, today->day);
}

}  // namespace quendal
