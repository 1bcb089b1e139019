#include "scan/window_days.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/decimal.h"
#include "testing/environment.h"

namespace quendal {
namespace {

using quendal::testkit::ScopedTimeZone;

namespace chr = std::chrono;

kelv_calday Day(int32 year, int month, int day) {
    return kelv_calday{year, uint8(month), uint8(day), 0};
}

bool InsideOf(const DayWindow& window, int32 offset) {
    return window.pre < offset && offset < window.suf;
}

// A birthday measured the plain way, with the age reached on it by someone
// born in `birthYear`.
struct Plain {
    int32 offset;
    int64 age;
};

// The first of last year's, this year's and next year's birthday that lies
// inside the window, last year's no further back than kLongestPast; with
// none inside, this year's, or next year's when this year's lies more than
// kLongestPast days back. The age is that year's, but next year's keeps
// this year's.
Plain PlainBirthday(const kelv_calday& today, const DayWindow& window, int month, int day,
                    int32 birthYear = 0) {
    const int32 last = DiffDays(Day(SaturateToInt32(int64(today.year) - 1), month, day), today);
    const int32 offset = DiffDays(Day(today.year, month, day), today);
    const int32 next = DiffDays(Day(SaturateToInt32(int64(today.year) + 1), month, day), today);
    const int64 age = int64(today.year) - birthYear;
    if (last >= kLongestPast && InsideOf(window, last))
        return {last, age - 1};
    if (InsideOf(window, offset) || (!InsideOf(window, next) && offset >= kLongestPast))
        return {offset, age};
    return {next, age};
}

int32 PlainOffset(const kelv_calday& today, const DayWindow& window, int month, int day) {
    return PlainBirthday(today, window, month, day).offset;
}

kelv_calday DayOf(chr::sys_days day) {
    const chr::year_month_day ymd{day};
    return Day(int32(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
}

// The windows of a list a whole year ahead, and back as far as the page
// looks: each birthday once, at its first day inside. The whole years take
// the first, the stretches around a skipped day the second.
constexpr DayWindow kYearAhead{-1, 366};
constexpr DayWindow kYearAheadAndBack{-31, 366};

struct Stretch {
    const char* zone;
    chr::sys_days around;  // today runs from ten weeks before to ten weeks after
};

// Every month and day a birthday can name, calendar or not, on every day of
// a stretch of months around a day the clock skips into or starts late, for
// narrow and wide windows: the table never leaves out a birthday inside the
// window, never lets in one outside it, and gives the plain offset.
class WindowDaysAgainstPlainOffsets : public testing::TestWithParam<Stretch> {};

TEST_P(WindowDaysAgainstPlainOffsets, AgreeForEveryMonthAndDayOnEveryDay) {
    ScopedTimeZone zone(GetParam().zone);
    const DayWindow windows[] = {{-3, 45}, {-30, 60}, {0, 1}, kYearAheadAndBack};
    int mismatches = 0;
    std::string firstMismatch;
    for (int shift = -70; shift <= 70; ++shift) {
        const kelv_calday today = DayOf(GetParam().around + chr::days{shift});
        for (const DayWindow& window : windows) {
            WindowDays days(today, window);
            for (int month = 0; month <= 14; ++month) {
                for (int day = 0; day <= 33; ++day) {
                    const int32 plain = PlainOffset(today, window, month, day);
                    const bool inside = InsideOf(window, plain);
                    const bool calendarDay = month >= 1 && month <= 12 && day >= 1 && day <= 31;
                    const bool may = days.MayBeInside(uint8(month), uint8(day));
                    // Outside the calendar the table says nothing; the day is
                    // measured when asked.
                    const bool right =
                        (inside || !calendarDay)
                            ? may && days.OccurrenceOf(uint8(month), uint8(day)).offset == plain
                            : !may;
                    if (!right && mismatches++ == 0) {
                        firstMismatch =
                            std::string(CDay2str(today)) + " window " + std::to_string(window.pre) +
                            ".." + std::to_string(window.suf) + ": " + std::to_string(month) + "/" +
                            std::to_string(day) + " plain " + std::to_string(plain);
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << firstMismatch;
}

// Apia skipped 30 December 2011 and Kiritimati 31 December 1994, the last
// day of its year, whose offset the library takes from 1 January (so early in
// 1994 it lies inside the window); Sao Paulo started 16 October 2011 an hour
// late, at 01:00; Berlin around a new year.
INSTANTIATE_TEST_SUITE_P(Zones, WindowDaysAgainstPlainOffsets,
                         testing::Values(Stretch{"UTC", chr::year{2024} / 2 / 29},
                                         Stretch{"Pacific/Apia", chr::year{2011} / 12 / 30},
                                         Stretch{"Pacific/Kiritimati", chr::year{1994} / 12 / 31},
                                         Stretch{"Pacific/Kiritimati", chr::year{1994} / 1 / 5},
                                         Stretch{"America/Sao_Paulo", chr::year{2011} / 10 / 16},
                                         Stretch{"Europe/Berlin", chr::year{2025} / 1 / 1}),
                         [](const testing::TestParamInfo<Stretch>& info) {
                             std::string name = info.param.zone + std::to_string(info.index);
                             for (char& c : name)
                                 if (c == '/')
                                     c = '_';
                             return name;
                         });

struct WholeYear {
    const char* zone;
    int32 year;
};

// Every calendar month and day on every day of a whole year, for the usual
// window, the widest and the narrowest, and a year ahead: the birthday kept has the plain
// offset and age, and none outside the window is let in. The first days of a
// year look back into the last one, whose end a zone may have skipped.
class WindowDaysOverAWholeYear : public testing::TestWithParam<WholeYear> {};

TEST_P(WindowDaysOverAWholeYear, KeepThePlainOffsetAndAge) {
    constexpr int32 kBirthYear = 1990;
    ScopedTimeZone zone(GetParam().zone);
    const DayWindow windows[] = {{-3, 45}, {-30, 60}, {0, 1}, kYearAhead};
    const chr::sys_days first = chr::year{GetParam().year} / 1 / 1;
    const chr::sys_days end = chr::year{GetParam().year + 1} / 1 / 1;
    int mismatches = 0;  // the days on which any birthday differs
    int cases = 0;       // the days, windows and birthdays that differ
    std::string days;    // the first of them, at most a few
    for (chr::sys_days at = first; at < end; at += chr::days{1}) {
        const kelv_calday today = DayOf(at);
        bool differs = false;
        for (const DayWindow& window : windows) {
            WindowDays table(today, window);
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= 31; ++day) {
                    const Plain plain = PlainBirthday(today, window, month, day, kBirthYear);
                    const BirthdayOccurrence got = table.OccurrenceOf(uint8(month), uint8(day));
                    const bool kept =
                        table.MayBeInside(uint8(month), uint8(day)) && table.Inside(got.offset);
                    const bool right = InsideOf(window, plain.offset)
                                           ? kept && got.offset == plain.offset &&
                                                 table.AgeAt(got, kBirthYear) == plain.age
                                           : !kept;
                    if (!right && !differs && ++mismatches <= 4) {
                        days += std::string(CDay2str(today)) + " (" + std::to_string(window.pre) +
                                "," + std::to_string(window.suf) + ") " + std::to_string(month) +
                                "/" + std::to_string(day) + " plain " +
                                std::to_string(plain.offset) + " got " +
                                std::to_string(got.offset) + "; ";
                    }
                    cases += right ? 0 : 1;
                    differs = differs || !right;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << cases << " cases differ; the first: " << days;
}

// A leap and a common year in UTC; Apia skipped 30 December 2011, and
// Kiritimati 31 December 1994, so that 2012 and 1995 begin looking back at a
// year without them.
INSTANTIATE_TEST_SUITE_P(Years, WindowDaysOverAWholeYear,
                         testing::Values(WholeYear{"UTC", 2024}, WholeYear{"UTC", 2027},
                                         WholeYear{"Pacific/Apia", 2011},
                                         WholeYear{"Pacific/Apia", 2012},
                                         WholeYear{"Pacific/Kiritimati", 1994},
                                         WholeYear{"Pacific/Kiritimati", 1995}),
                         [](const testing::TestParamInfo<WholeYear>& info) {
                             std::string name = info.param.zone + std::to_string(info.param.year);
                             for (char& c : name)
                                 if (c == '/')
                                     c = '_';
                             return name;
                         });

// A year the table is not made for leaves every day to be measured when asked.
TEST(WindowDays, AYearFarOutsideTheCalendarIsMeasuredWhenAsked) {
    ScopedTimeZone zone("UTC");
    for (int32 year : {0, 100000, INT32_MAX}) {
        WindowDays days(Day(year, 12, 20), {-3, 45});
        EXPECT_TRUE(days.MayBeInside(6, 1));
        EXPECT_EQ(days.OccurrenceOf(12, 21).offset,
                  PlainOffset(Day(year, 12, 20), {-3, 45}, 12, 21));
    }
}

}  // namespace
}  // namespace quendal
