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

// The offset of a birthday measured the plain way: this year's, or next
// year's when this year's lies more than kLongestPast days back.
int32 PlainOffset(const kelv_calday& today, int month, int day) {
    const int32 offset = DiffDays(Day(today.year, month, day), today);
    if (offset >= kLongestPast)
        return offset;
    return DiffDays(Day(SaturateToInt32(int64(today.year) + 1), month, day), today);
}

kelv_calday DayOf(chr::sys_days day) {
    const chr::year_month_day ymd{day};
    return Day(int32(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
}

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
    const DayWindow windows[] = {{-3, 45}, {-30, 60}, {0, 1}};
    int mismatches = 0;
    std::string firstMismatch;
    for (int shift = -70; shift <= 70; ++shift) {
        const kelv_calday today = DayOf(GetParam().around + chr::days{shift});
        for (const DayWindow& window : windows) {
            WindowDays days(today, window);
            for (int month = 0; month <= 14; ++month) {
                for (int day = 0; day <= 33; ++day) {
                    const int32 plain = PlainOffset(today, month, day);
                    const bool inside = window.pre < plain && plain < window.suf;
                    const bool calendarDay = month >= 1 && month <= 12 && day >= 1 && day <= 31;
                    const bool may = days.MayBeInside(uint8(month), uint8(day));
                    // Outside the calendar the table says nothing; the day is
                    // measured when asked.
                    const bool right = (inside || !calendarDay)
                                           ? may && days.OffsetOf(uint8(month), uint8(day)) == plain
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

// A year the table is not made for leaves every day to be measured when asked.
TEST(WindowDays, AYearFarOutsideTheCalendarIsMeasuredWhenAsked) {
    ScopedTimeZone zone("UTC");
    for (int32 year : {0, 100000, INT32_MAX}) {
        WindowDays days(Day(year, 12, 20), {-3, 45});
        EXPECT_TRUE(days.MayBeInside(6, 1));
        EXPECT_EQ(days.OffsetOf(12, 21), PlainOffset(Day(year, 12, 20), 12, 21));
    }
}

}  // namespace
}  // namespace quendal
