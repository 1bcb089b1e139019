// Calendar dates as Person files store them ("YYYY-MM-DD") and the checks
// that decide whether the birthday page can measure one: the strict reading
// that quendal-people writes and checks by, beside the tolerant one of
// birthday_text.h that the page reads every stored text with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quendal {

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// A birthday known by its month and day only, in the stored form the
// birthday page lists without an age (kYearlessPrefix, then "MM-DD").
std::string YearlessBirthdayText(int month, int day);

// Reads a non-empty run of at most nine decimal digits and nothing else.
std::optional<int> ReadDigits(std::string_view text);

enum class Dashes { kRequired, kOptional };

// Reads "YYYY-MM-DD" (or, with Dashes::kOptional, also "YYYYMMDD") without
// judging the date; nothing else, not even a blank, may follow.
std::optional<CalendarDate> ReadIsoDate(std::string_view text, Dashes dashes);
// Reads a date as a user types it: "YYYY-MM-DD", "YYYY/MM/DD" or
// "DD.MM.YYYY", the forms the birthday page reads alike, without judging it.
std::optional<CalendarDate> ReadTypedDate(std::string_view text);
// Reads "MM-DD" or "MMDD": a day of the year without its year.
std::optional<CalendarDate> ReadMonthDay(std::string_view text);

bool IsMonth(int month);
// True for a month 1..12 and a day 1 .. that month's length in `year`.
bool IsDayOfMonth(int year, int month, int day);
// A real calendar date whose year the birthday page can read.
bool IsStorableBirthday(const CalendarDate& date);

std::string FormatIsoDate(const CalendarDate& date);

// Today's local date; nothing when the clock cannot be read.
std::optional<CalendarDate> LocalToday();
// A dated birthday later than `today`: a person not yet born.
bool IsAfter(const CalendarDate& date, const std::optional<CalendarDate>& today);

}  // namespace quendal
