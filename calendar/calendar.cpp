// Leap years, month and year lengths, day differences and the text form of a
// calendar day. Day counts across many years are done by formula in 64 bits,
// so any pair of records answers at once and nothing overflows on the way.
#include "calendar/calendar.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/decimal.h"

// Large enough for "-2147483648/255/255" and its terminator.
char dbuf[32];

namespace {

constexpr int64_t kMonthsPerYear = 12;

int64_t FloorDiv(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    if (value % divisor != 0 && (value < 0) != (divisor < 0))
        --quotient;
    return quotient;
}

bool IsLeap(int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Leap years from year 0 up to and including `year`, counted so that the
// difference of two calls gives the leap years between them, negative years too.
int64_t LeapsThrough(int64_t year) {
    return FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400);
}

int64_t DaysOfYearsBetween(int64_t first, int64_t last) {
    int64_t years = last - first - 1;
    return 365 * years + LeapsThrough(last - 1) - LeapsThrough(first);
}

// Days from day of the year `earlyDay` of year `early` to day `lateDay` of the
// later year `late`: the rest of the early year, the whole years between, and
// the days of the late year.
int64_t DaysAcrossYears(int32_t early, int32_t earlyDay, int32_t late, int32_t lateDay) {
    return int64_t{TagePerJahr(early)} - earlyDay + DaysOfYearsBetween(early, late) + lateDay;
}

kelv_calday* Today() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return new kelv_calday(CalDayOf(local));
}

}  // namespace

kelv_calday CalDayOf(const struct tm& local) {
    return {SaturateToInt32(int64_t{local.tm_year} + 1900), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday), 0};
}

int isSchaltjahr(int year) {
    return IsLeap(year) ? 1 : 0;
}

int TagePerMonat(int month, int year) {
    static constexpr int kDays[kMonthsPerYear] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t carry = FloorDiv(month, kMonthsPerYear);
    int64_t index = month - carry * kMonthsPerYear;
    if (index == 1 && IsLeap(int64_t{year} + carry))
        return 29;
    return kDays[index];
}

int TagePerJahr(int year) {
    return 365 + isSchaltjahr(year);
}

int32_t DiffDays(const kelv_calday& a, const kelv_calday& b) {
    Datum dayA(a);
    Datum dayB(b);
    if (a.year == b.year)
        return dayA.f_YTag - dayB.f_YTag;
    if (a.year < b.year)
        return SaturateToInt32(-DaysAcrossYears(a.year, dayA.f_YTag, b.year, dayB.f_YTag));
    return SaturateToInt32(DaysAcrossYears(b.year, dayB.f_YTag, a.year, dayA.f_YTag));
}

kelv_calday* str2CDay(const char* text) {
    if (text == nullptr || strlen(text) != 10)
        return Today();
    return new kelv_calday{ReadDecimal(text), static_cast<uint8_t>(ReadDecimal(text + 5)),
                           static_cast<uint8_t>(ReadDecimal(text + 8)), 0};
}

char* CDay2str(const kelv_calday& day) {
    memset(dbuf, 0, sizeof dbuf);
    snprintf(dbuf, sizeof dbuf, "%4d/%02d/%02d", static_cast<int>(day.year), day.month, day.day);
    if (day.year == 0)
        memcpy(dbuf, "ever", 4);
    return dbuf;
}
