#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <string>

#include "platform/fault_system.h"
#include "testing/environment.h"

namespace {

using quendal::testkit::ScopedTimeZone;

namespace chr = std::chrono;

constexpr time_t kFirstOfMarch2024InUtc = 1709251200;

kelv_calday Day(int32_t year, int month, int day) {
    return kelv_calday{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day), 0};
}

TEST(Calendar, LeapYearsFollowTheGregorianRuleForEveryYear) {
    struct Case {
        int year;
        int leap;
    } cases[] = {{2000, 1}, {1900, 0}, {2024, 1}, {2023, 0}, {2100, 0},    {0, 1},
                 {-4, 1},   {-100, 0}, {-400, 1}, {-1, 0},   {INT_MIN, 1}, {INT_MAX, 0}};
    for (const Case& c : cases) EXPECT_EQ(isSchaltjahr(c.year), c.leap) << c.year;
}

TEST(Calendar, MonthLengthsCarryAnyIndexIntoTheYear) {
    struct Case {
        int month, year, days;
    } cases[] = {
        {1, 2024, 29},          {1, 2023, 28},
        {13, 2023, 29},         {-1, 2024, 31},
        {-11, 2024, 28},        {24, 2023, 31},
        {3, 2024, 30},          {11, 2024, 31},
        {INT_MAX, 2024, 31},    {INT_MIN, 2024, 31},
        {2147483641, 2024, 28}, {2147483641, 2026, 29},  // February of year 178958996, a leap year
        {13, INT_MAX, 29},   // February of 2^31: the year is carried past int
        {-11, INT_MIN, 28},  // February of -2^31 - 1
        {1, INT_MIN, 29},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagePerMonat(c.month, c.year), c.days) << c.month << ", " << c.year;
}

TEST(Calendar, YearLengthsAreTheSumOfTheirMonths) {
    for (int year : {2000, 1900, 2024, 2100, 2023, 0, -1, INT_MIN, INT_MAX}) {
        int sum = 0;
        for (int month = 0; month < 12; ++month) sum += TagePerMonat(month, year);
        EXPECT_EQ(TagePerJahr(year), sum) << year;
    }
    EXPECT_EQ(TagePerJahr(2000), 366);
    EXPECT_EQ(TagePerJahr(1900), 365);
    EXPECT_EQ(TagePerJahr(2024), 366);
    EXPECT_EQ(TagePerJahr(2100), 365);
}

TEST(Calendar, DiffDaysCountsCalendarDaysAndNegatesWhenSwapped) {
    struct Case {
        kelv_calday a, b;
        int32_t days;
    } cases[] = {
        {Day(2024, 5, 17), Day(2024, 5, 17), 0},   {Day(2024, 3, 1), Day(2024, 2, 28), 2},
        {Day(2023, 12, 31), Day(2024, 1, 1), -1},  {Day(2024, 1, 1), Day(2023, 12, 31), 1},
        {Day(2025, 1, 1), Day(2024, 12, 31), 1},   {Day(2025, 1, 2), Day(2024, 12, 30), 3},
        {Day(2023, 1, 1), Day(2020, 1, 1), 1096},  {Day(2024, 2, 29), Day(2023, 2, 28), 366},
        {Day(2012, 1, 30), Day(2011, 1, 30), 365}, {Day(2024, 12, 31), Day(2024, 12, 30), 1},
        {Day(2025, 1, 1), Day(2024, 12, 30), 2},
    };
    ScopedTimeZone zone("UTC");
    for (const Case& c : cases) {
        EXPECT_EQ(DiffDays(c.a, c.b), c.days) << CDay2str(c.a);
        EXPECT_EQ(DiffDays(c.b, c.a), -c.days) << CDay2str(c.a);
    }
}

// The day of the year comes from the library's normalisation; the year does not.
TEST(Calendar, DiffDaysKeepsTheRecordsYearForOutOfCalendarFields) {
    struct Case {
        kelv_calday a, b;
        int32_t days;
    } cases[] = {
        {Day(2024, 3, 0), Day(2024, 2, 28), 1},       // 29 February
        {Day(2023, 2, 30), Day(2023, 3, 1), 1},       // 2 March
        {Day(2024, 13, 1), Day(2024, 1, 1), 0},       // 1 January of 2025, counted in 2024
        {Day(2024, 1, 0), Day(2024, 12, 31), -1},     // 31 December 2023: day 365 of 2024
        {Day(2024, 255, 255), Day(2025, 1, 1), -53},  // 10 November 2045: day 314 of 2024
    };
    ScopedTimeZone zone("UTC");
    for (const Case& c : cases) EXPECT_EQ(DiffDays(c.a, c.b), c.days) << CDay2str(c.a);
}

TEST(Calendar, DiffDaysAcrossAMillionYearsAnswersAtOnce) {
    ScopedTimeZone zone("UTC");
    // 2500 Gregorian cycles of 146097 days each.
    EXPECT_EQ(DiffDays(Day(1002024, 1, 1), Day(2024, 1, 1)), 365242500);
    EXPECT_EQ(DiffDays(Day(-997976, 1, 1), Day(2024, 1, 1)), -365242500);
    EXPECT_EQ(TagePerMonat(INT_MAX, 2024), 31);
}

TEST(Calendar, DiffDaysSaturatesWhenTheCountExceeds32Bits) {
    ScopedTimeZone zone("UTC");
    kelv_calday first = Day(INT32_MIN, 1, 1);
    kelv_calday last = Day(INT32_MAX, 12, 31);
    EXPECT_EQ(DiffDays(last, first), INT32_MAX);
    EXPECT_EQ(DiffDays(first, last), INT32_MIN);
    EXPECT_EQ(DiffDays(last, Day(INT32_MAX - 1, 12, 31)), 365);
}

// Compares DiffDays with std::chrono's civil day count for every day from
// 1896 to 2104 against a few fixed days, in zones with and without daylight
// saving. A mismatch is reported once, with the first day that differs.
class DiffDaysAgainstChrono : public testing::TestWithParam<const char*> {};

TEST_P(DiffDaysAgainstChrono, MatchesEveryDayFrom1896To2104) {
    ScopedTimeZone zone(GetParam());
    const chr::sys_days first = chr::year{1896} / chr::January / 1;
    const chr::sys_days last = chr::year{2104} / chr::December / 31;
    const chr::sys_days anchors[] = {first, chr::year{1970} / chr::January / 1,
                                     chr::year{2000} / chr::February / 29,
                                     chr::year{2024} / chr::December / 31, last};
    auto record = [](chr::sys_days day) {
        chr::year_month_day ymd{day};
        return Day(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()));
    };
    int mismatches = 0;
    std::string firstMismatch;
    for (chr::sys_days anchor : anchors) {
        kelv_calday b = record(anchor);
        for (chr::sys_days day = first; day <= last; day += chr::days{1}) {
            kelv_calday a = record(day);
            auto expected = (day - anchor).count();
            int32_t got = DiffDays(a, b);
            if (got != expected && mismatches++ == 0) {
                firstMismatch = CDay2str(a);
                firstMismatch += std::string(" - ") + CDay2str(b) + ": " + std::to_string(got) +
                                 " != " + std::to_string(expected);
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << firstMismatch;
}

INSTANTIATE_TEST_SUITE_P(Zones, DiffDaysAgainstChrono,
                         testing::Values("UTC", "Europe/Berlin", "America/Sao_Paulo"));

// DiffDays as two Datum instances read it: the library's own day of the year
// for each record, with mktime's carrying, its reading of clock gaps and its
// failure value. Years past chrono's range are compared within one year.
int64_t DiffDaysByDatum(const kelv_calday& a, const kelv_calday& b) {
    int64_t days = Datum(a).f_YTag - Datum(b).f_YTag;
    if (a.year != b.year)
        days +=
            (chr::sys_days{chr::year{a.year} / 1 / 1} - chr::sys_days{chr::year{b.year} / 1 / 1})
                .count();
    return days;
}

// Every month and day a record can carry in years where the zones skip a
// whole day or start one after midnight, and at the edges of what a time
// value or a broken-down time can hold.
class DiffDaysAgainstDatum : public testing::TestWithParam<const char*> {};

// The first mismatch of `count` against the library, over every month and
// day of the test's years; "" when there is none. `count` is DiffDays, or
// DaysSince with its second day looked up once.
template <typename Count>
std::string FirstMismatchOf(Count count) {
    std::string firstMismatch;
    auto compare = [&](const kelv_calday& a, const kelv_calday& b, const DaysSince& sinceB) {
        int64_t expected = DiffDaysByDatum(a, b);
        int32_t got = count(a, b, sinceB);
        if (got != expected && firstMismatch.empty())
            firstMismatch = std::string(CDay2str(a)) + ": " + std::to_string(got) +
                            " != " + std::to_string(expected);
    };
    const DaysSince sinceMillennium(Day(2000, 1, 1));
    for (int32_t year : {1844, 1893, 1914, 1994, 2011, 2024}) {
        const DaysSince sinceMidYear(Day(year, 6, 15));
        for (int month = 0; month <= 255; ++month) {
            for (int day = 0; day <= 255; ++day) {
                if (month > 14 && day > 33 && month != 255 && day != 255)
                    continue;
                compare(Day(year, month, day), Day(year, 6, 15), sinceMidYear);
                compare(Day(year, month, day), Day(2000, 1, 1), sinceMillennium);
            }
        }
    }
    for (int32_t year : {INT32_MIN, INT32_MIN + 1899, INT32_MIN + 1900, INT32_MIN + 1901,
                         INT32_MAX - 1, INT32_MAX}) {
        const DaysSince sinceNewYear(Day(year, 1, 1));
        for (int month : {0, 1, 12, 13, 255})
            for (int day : {0, 1, 31, 255})
                compare(Day(year, month, day), Day(year, 1, 1), sinceNewYear);
    }
    return firstMismatch;
}

TEST_P(DiffDaysAgainstDatum, MatchesForEveryFieldValueAndTheClocksOddDays) {
    ScopedTimeZone zone(GetParam());
    EXPECT_EQ(FirstMismatchOf([](const kelv_calday& a, const kelv_calday& b, const DaysSince&) {
                  return DiffDays(a, b);
              }),
              "");
    EXPECT_EQ(FirstMismatchOf([](const kelv_calday& a, const kelv_calday&,
                                 const DaysSince& sinceB) { return sinceB.Of(a); }),
              "");
}

// The calendar's own count strays from DiffDays only where a day starts at
// no local midnight, and then by one day, but at the ends of a year: what a
// caller that measures only the days near its bounds and the year's ends
// relies on.
TEST_P(DiffDaysAgainstDatum, CalendarCountIsWithinADayOfDiffDaysButAtTheYearsEnds) {
    ScopedTimeZone zone(GetParam());
    int strays = 0;
    int farStrays = 0;
    for (int32_t year : {1844, 1893, 1914, 1994, 2011, 2024}) {
        const int64_t lastDay = TagePerJahr(year) - 1;
        for (int month = 0; month <= 14; ++month) {
            for (int day = 0; day <= 33; ++day) {
                const kelv_calday a = Day(year, month, day);
                const int64_t intoYear = CalendarDaysBetween(a, Day(year, 1, 1));
                const bool yearsEnd = intoYear == 0 || intoYear == lastDay;
                for (const kelv_calday& b : {Day(year, 6, 15), Day(year, 12, 30)}) {
                    const int64_t gap = int64_t{DiffDays(a, b)} - CalendarDaysBetween(a, b);
                    strays += gap != 0;
                    farStrays += (gap < -1 || gap > 1) && !yearsEnd;
                }
            }
        }
    }
    EXPECT_EQ(farStrays, 0);
    if (std::string(GetParam()) == "UTC") {
        EXPECT_EQ(strays, 0);
    }
}

// Apia skipped 30 December 2011; Kiritimati 31 December 1994; Manila 31
// December 1844; Sao Paulo's day of 1 January 1914 starts at 00:06:28;
// Havana moves its clock at midnight.
INSTANTIATE_TEST_SUITE_P(Zones, DiffDaysAgainstDatum,
                         testing::Values("UTC", "Europe/Berlin", "America/Sao_Paulo",
                                         "Pacific/Apia", "Pacific/Kiritimati", "Asia/Manila",
                                         "America/Havana"));

TEST(Calendar, ADaySkippedByTheClockIsCountedAsTheLibraryReadsIt) {
    ScopedTimeZone zone("Pacific/Apia");
    Datum skipped(2011, 12, 30);
    EXPECT_NE(skipped.f_Tm.tm_mday, 30);
    EXPECT_EQ(DiffDays(Day(2011, 12, 30), Day(2011, 12, 1)), skipped.f_YTag - 335);
}

void ExpectRecord(const kelv_calday& day, int32_t year, int month, int dayOfMonth) {
    EXPECT_EQ(day.year, year);
    EXPECT_EQ(day.month, month);
    EXPECT_EQ(day.day, dayOfMonth);
    EXPECT_EQ(day.reserved, 0u);
}

TEST(Calendar, OrdinaryDaysAreCountedWithoutMktime) {
    ScopedTimeZone zone("Europe/Berlin");
    quendal::platform::FaultSystem system;
    quendal::platform::ScopedSystem installed(system);
    EXPECT_EQ(DiffDays(Day(2024, 3, 31), Day(2024, 10, 27)), -210);  // both change the clock
    EXPECT_EQ(DiffDays(Day(2025, 1, 1), Day(2024, 12, 30)), 2);
    EXPECT_EQ(system.CountOf(quendal::platform::Call::kMakeTime), 0u);
    EXPECT_GT(system.CountOf(quendal::platform::Call::kLocalTime), 0u);
}

// Failed calls of the clock and local time have defined answers: a local time
// that cannot be read leaves the day to mktime, and a clock that cannot be
// read gives the day of time's failure value.
TEST(Calendar, FailedClockCallsGiveDefinedDays) {
    ScopedTimeZone zone("UTC");
    {
        quendal::platform::FaultSystem system;
        system.FailNthOf(quendal::platform::Call::kLocalTime, 1, EOVERFLOW);
        quendal::platform::ScopedSystem installed(system);
        EXPECT_EQ(DiffDays(Day(2024, 3, 1), Day(2024, 2, 28)), 2);
        EXPECT_GT(system.CountOf(quendal::platform::Call::kMakeTime), 0u);
    }
    {
        quendal::platform::FaultSystem system;
        system.FailEvery(quendal::platform::Call::kNow, EFAULT);
        quendal::platform::ScopedSystem installed(system);
        std::unique_ptr<kelv_calday> today(str2CDay(""));
        ExpectRecord(*today, 1969, 12, 31);
    }
    {
        quendal::platform::FaultSystem system;
        system.FailEvery(quendal::platform::Call::kLocalTime, EOVERFLOW);
        quendal::platform::ScopedSystem installed(system);
        std::unique_ptr<kelv_calday> today(str2CDay(""));
        ExpectRecord(*today, 1900, 1, 0);
        Datum date(2024, 3, 1);
        EXPECT_EQ(date.f_YTag, 1);
        EXPECT_EQ(date.f_Zeit, kFirstOfMarch2024InUtc);
    }
}

TEST(Calendar, TenCharacterTextsAreReadByPosition) {
    struct Case {
        const char* text;
        int32_t year;
        int month, day;
    } cases[] = {
        {"2011/01/30", 2011, 1, 30},
        {"2011-01-30", 2011, 1, 30},
        {"30.01.2011", 30, 0, 11},                    // the month is read from ".2011"
        {"9999999999", INT32_MAX, 99999 & 0xff, 99},  // the year saturates
        {"2011/00300", 2011, 300 & 0xff, 0},          // low 8 bits of the month
        {"-999/13/-1", -999, 13, 0xff},
        {"abcdefghij", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<kelv_calday> day(str2CDay(c.text));
        ExpectRecord(*day, c.year, c.month, c.day);
    }
}

TEST(Calendar, TextsOfAnyOtherLengthGiveToday) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    for (const char* text :
         {"2011/1/30", "", "99999999999/05/17", "2011/01/300", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text ? text : "(null)");
        std::unique_ptr<kelv_calday> day(str2CDay(text));
        ExpectRecord(*day, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }
}

TEST(Calendar, DayTextsPadTheYearAndNeverOverrunTheBuffer) {
    struct Case {
        kelv_calday day;
        const char* text;
    } cases[] = {
        {Day(2011, 1, 30), "2011/01/30"},
        {Day(999, 1, 30), " 999/01/30"},
        {Day(0, 12, 24), "ever/12/24"},
        {Day(0, 255, 255), "ever/255/255"},
        {Day(-999, 7, 4), "-999/07/04"},
        {Day(10000, 1, 1), "10000/01/01"},
        {Day(-1000, 1, 1), "-1000/01/01"},
        {Day(2011, 255, 7), "2011/255/07"},
        {Day(INT32_MIN, 255, 255), "-2147483648/255/255"},
        {Day(INT32_MAX, 100, 100), "2147483647/100/100"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CDay2str(c.day), c.text);
}

TEST(Calendar, DayTextLeavesNoRestOfALongerEarlierText) {
    CDay2str(Day(INT32_MIN, 255, 255));
    const char* text = CDay2str(Day(2011, 1, 30));
    EXPECT_STREQ(text, "2011/01/30");
    EXPECT_EQ(text, dbuf);
    EXPECT_EQ(dbuf[11], '\0');
}

}  // namespace
