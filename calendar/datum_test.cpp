/*
 * Checks how a date becomes a time value and broken-down local fields, and how those are counted,
 * printed and formatted. Field and text constructors pass through local midnight to a time value
 * and read f_Tm back from it, while the time constructor starts from the value it is given. Tests
 * whose numbers depend on the zone set it before building a Datum, because the fields are resolved
 * during construction. The live count and the Puffer text are shared by all instances, so checks
 * on them depend on which objects are alive and which call came last.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>

#include "calendar/calendar.h"
#include "testing/environment.h"

namespace {

using quendal::testkit::ScopedTimeZone;

// 1 March 2024, a Friday, day 61 of a leap year; local midnight in UTC.
constexpr long kFirstOfMarch2024 = 1709251200;

// ASSERT_NE leaves only this function, not the calling test, and needs a void return type.
void ExpectFirstOfMarch2024(const Datum& date) {
    EXPECT_EQ(date.f_Zeit, kFirstOfMarch2024);
    EXPECT_EQ(date.f_YTag, 61);
    EXPECT_EQ(date.f_WTag, 5);
    EXPECT_EQ(date.f_Tm.tm_year, 124);
    EXPECT_EQ(date.f_Tm.tm_mon, 2);
    EXPECT_EQ(date.f_Tm.tm_mday, 1);
    EXPECT_EQ(date.f_Tm.tm_hour, 0);
    ASSERT_NE(date.f_Text, nullptr);
    EXPECT_STREQ(date.f_Text, "");
}

TEST(Datum, EveryConstructorBindsTheSameDay) {
    ScopedTimeZone zone("UTC");
    // Noon keeps its own f_Zeit, so the midnight helper does not fit here; only the day fields are
    // compared.
    long time = kFirstOfMarch2024 + 12 * 3600;
    Datum fromTime(time, false);
    EXPECT_EQ(time, kFirstOfMarch2024 + 12 * 3600);
    EXPECT_EQ(fromTime.f_YTag, 61);
    EXPECT_EQ(fromTime.f_WTag, 5);

    ExpectFirstOfMarch2024(Datum(2024, 3, 1));
    ExpectFirstOfMarch2024(Datum("2024/03/01"));
    ExpectFirstOfMarch2024(Datum(kelv_calday{2024, 3, 1, 0}));
    ExpectFirstOfMarch2024(Datum(2024, 2, 30));  // carried by mktime
}

TEST(Datum, FieldsStandForLocalMidnight) {
    ScopedTimeZone zone("Europe/Berlin");
    Datum summer(2024, 7, 1);
    EXPECT_EQ(summer.f_Zeit, 1719784800);  // 2024-06-30 22:00 UTC
    EXPECT_EQ(summer.f_Tm.tm_hour, 0);
    EXPECT_EQ(summer.f_Tm.tm_isdst, 1);
}

// Sao Paulo left its local mean time at 00:00 on 1 January 1914, skipping to
// 00:06:28; from 1985 to 2018 it moved to summer time at 00:00 as well. Either
// way the day starts within itself, whatever mktime was asked before.
TEST(Datum, MidnightInAClockGapStartsTheDayAtTheChange) {
    ScopedTimeZone zone("America/Sao_Paulo");
    // Each earlier date leaves mktime with a different offset to try first: local mean time for
    // 1913, the later standard time for 1970.
    for (int primer : {1913, 1970}) {
        SCOPED_TRACE(primer);
        Datum before(primer, 12, 31);
        Datum date(1914, 1, 1);
        // 03:06:28 UTC, the moment of the change: midnight at the old offset of 3:06:28 behind
        // UTC.
        EXPECT_EQ(date.f_Zeit, -1767214412);
        EXPECT_EQ(date.f_YTag, 1);
        EXPECT_EQ(date.f_Tm.tm_mday, 1);
        EXPECT_EQ(date.f_Tm.tm_hour, 0);
        EXPECT_EQ(date.f_Tm.tm_min, 6);
        EXPECT_EQ(date.f_Tm.tm_sec, 28);
        EXPECT_EQ(DiffDays(kelv_calday{1914, 1, 1, 0}, kelv_calday{1913, 12, 31, 0}), 1);
    }
    Datum summer(2018, 11, 4);
    EXPECT_EQ(summer.f_Tm.tm_mday, 4);
    EXPECT_EQ(summer.f_Tm.tm_hour, 1);
}

TEST(Datum, InstanceCountComesBackAfterDatumAndDiffDays) {
    // Compared with a starting value, not 0, so instances living elsewhere do not matter.
    int32_t before = Datum::datumC;
    {
        long time = 0;
        Datum a(time, false);
        Datum b(1, 2, 3);
        Datum c("2011/01/30");
        Datum d(kelv_calday{2011, 1, 30, 0});
        EXPECT_EQ(Datum::datumC, before + 4);
    }
    EXPECT_EQ(Datum::datumC, before);
    DiffDays(kelv_calday{2024, 1, 1, 0}, kelv_calday{1, 1, 1, 0});
    EXPECT_EQ(Datum::datumC, before);
}

TEST(Datum, VerboseTimeConstructorPrintsCountDayOfYearAndWeekday) {
    ScopedTimeZone zone("UTC");
    long time = 86400 * 40;  // 10 February 1970, a Tuesday
    testing::internal::CaptureStdout();
    Datum date(time, true);
    std::string line = testing::internal::GetCapturedStdout();
    // The constructor counts itself before printing, and date is still alive here, so datumC
    // equals the printed number.
    EXPECT_EQ(line, "ln:" + std::to_string(Datum::datumC) + "  yday:041 wday:2 \n");

    testing::internal::CaptureStdout();
    Datum quiet(time, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Dates no time value can hold are read like mktime's failure, -1, which in
// UTC is the last second of 1969 (day 365, a Wednesday).
TEST(Datum, UnrepresentableDatesTakeTheLibrarysFailureTime) {
    ScopedTimeZone zone("UTC");
    // The first two fail the int range check once 1900 or 1 is subtracted. The last two pass it,
    // but their days carry the year out of a broken-down time's range, so mktime itself fails.
    struct Case {
        int year, month, day;
    } cases[] = {
        {INT_MIN, 1, 1}, {2024, INT_MIN, 1}, {INT_MAX, 1, INT_MAX}, {INT_MIN + 1900, 1, INT_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month));
        Datum date(c.year, c.month, c.day);
        EXPECT_EQ(date.f_Zeit, -1);
        EXPECT_EQ(date.f_YTag, 365);
        EXPECT_EQ(date.f_WTag, 3);
        EXPECT_EQ(date.f_Tm.tm_year, 69);
    }
    // The time constructor keeps f_Zeit as given; only f_Tm falls back to the time -1, so the two
    // no longer agree.
    long beyondAnyYear = LONG_MAX;
    Datum date(beyondAnyYear, false);
    EXPECT_EQ(date.f_Zeit, LONG_MAX);
    EXPECT_EQ(date.f_YTag, 365);
    EXPECT_EQ(date.f_Tm.tm_year, 69);
}

TEST(Datum, LastYearsThatFitAreStillExact) {
    ScopedTimeZone zone("UTC");
    Datum date(INT_MAX, 12, 31);
    EXPECT_NE(date.f_Zeit, -1);
    EXPECT_EQ(date.f_Tm.tm_year, INT_MAX - 1900);
    EXPECT_EQ(date.f_YTag, 365);
}

TEST(Datum, FormatFillsPufferOrGivesTheEmptyText) {
    ScopedTimeZone zone("UTC");
    Datum date(2024, 3, 1);
    EXPECT_STREQ(date.Format("%Y-%m-%d %a"), "2024-03-01 Fri");
    EXPECT_EQ(date.Format("%Y"), Datum::Puffer);

    // 255 characters and the terminator fill Puffer exactly. The expanded length decides: 252
    // characters plus a four-digit year make 256, one too many.
    std::string fits(255, 'x');
    EXPECT_EQ(date.Format(fits.c_str()), fits);
    std::string tooLong(256, 'x');
    EXPECT_STREQ(date.Format(tooLong.c_str()), "");
    EXPECT_STREQ(date.Format((std::string(252, 'x') + "%Y").c_str()), "");
    EXPECT_STREQ(date.Format(""), "");
    EXPECT_STREQ(date.Format(nullptr), "");
}

TEST(Datum, WeekdayAndDayOfYearReadTheBrokenDownTime) {
    ScopedTimeZone zone("UTC");
    Datum date(2024, 12, 31);  // a Tuesday, day 366
    // Overwriting both fields shows that the getters read f_Tm: IstWTag leaves f_WTag alone, while
    // IstYTag stores its result back in f_YTag.
    date.f_YTag = 0;
    date.f_WTag = 0;
    EXPECT_EQ(date.IstWTag(), 2);
    EXPECT_EQ(date.f_WTag, 0);
    EXPECT_EQ(date.IstYTag(), 366);
    EXPECT_EQ(date.f_YTag, 366);
}

}  // namespace
