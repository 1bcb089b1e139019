// Leap years, month and year lengths, day differences and the text form of a
// calendar day. Day counts across many years are done by formula in 64 bits,
// so any pair of records answers at once and nothing overflows on the way.
#include "calendar/calendar.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/decimal.h"
#include "platform/system.h"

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

// Days from day `dayB` of year `yearB` to day `dayA` of year `yearA`.
int64_t DaysBetween(int32_t yearA, int32_t dayA, int32_t yearB, int32_t dayB) {
    if (yearA == yearB)
        return int64_t{dayA} - dayB;
    if (yearA < yearB)
        return -DaysAcrossYears(yearA, dayA, yearB, dayB);
    return DaysAcrossYears(yearB, dayB, yearA, dayA);
}

constexpr int64_t kDaysPerEra = 146097;  // one 400-year Gregorian cycle
constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
constexpr int64_t kTmYearBase = 1900;

// Days from 1 January 1970 to the given day of the proleptic Gregorian
// calendar; `month` counts from 1 to 12. The year is shifted to start in
// March, so that the leap day comes last.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * kDaysPerEra + dayOfEra - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(int64_t days, int64_t* year, int64_t* month, int64_t* day) {
    days += 719468;
    const int64_t era = FloorDiv(days, kDaysPerEra);
    const int64_t dayOfEra = days - era * kDaysPerEra;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = yearOfEra + era * 400 + (*month <= 2);
}

// A record's day after the carrying of month and day the C library does: the
// thirteenth month is January of the next year, day 0 the last of the month
// before.
struct CivilDay {
    int64_t days;  // since 1 January 1970
    int64_t year, month, day;
    int32_t dayOfYear;  // 1 .. 366
};

CivilDay Normalise(const kelv_calday& record) {
    const int64_t monthIndex = int64_t{record.month} - 1;
    const int64_t carry = FloorDiv(monthIndex, kMonthsPerYear);
    CivilDay civil{};
    civil.days =
        DaysFromCivil(int64_t{record.year} + carry, monthIndex - carry * kMonthsPerYear + 1, 1) +
        record.day - 1;
    CivilFromDays(civil.days, &civil.year, &civil.month, &civil.day);
    civil.dayOfYear = static_cast<int32_t>(civil.days - DaysFromCivil(civil.year, 1, 1) + 1);
    return civil;
}

bool IsMidnightOf(const struct tm& local, const CivilDay& civil) {
    return local.tm_year + kTmYearBase == civil.year && local.tm_mon + 1 == civil.month &&
           local.tm_mday == civil.day && local.tm_hour == 0 && local.tm_min == 0 &&
           local.tm_sec == 0;
}

bool FitsTime(int64_t days) {
    return days > std::numeric_limits<time_t>::min() / kSecondsPerDay + 1 &&
           days < std::numeric_limits<time_t>::max() / kSecondsPerDay - 1;
}

// Whether the day begins at a local midnight. The instant is that midnight in
// UTC moved by the zone's offset; an offset that changes near midnight can
// need a second look from the first guess. localtime_r reads the zone loaded
// once, where mktime would check the zone file again on every call. A local
// time that cannot be read leaves the day to the library.
bool StartsAtLocalMidnight(const CivilDay& civil) {
    if (!FitsTime(civil.days))
        return false;
    const time_t utcMidnight = static_cast<time_t>(civil.days * kSecondsPerDay);
    time_t guess = utcMidnight;
    struct tm local {};
    for (int look = 0; look < 3; ++look) {
        quendal::platform::Result<struct tm> read =
            quendal::platform::CurrentSystem().LocalTime(guess);
        if (!read.Ok())
            return false;
        local = read.Value();
        if (look > 0 && IsMidnightOf(local, civil))
            return true;
        guess = utcMidnight - local.tm_gmtoff;
    }
    return false;
}

bool TmYearFits(int32_t year) {
    return int64_t{year} - kTmYearBase >= std::numeric_limits<int>::min();
}

// The day of the year a Datum of the record holds, when arithmetic can tell:
// when the day begins at a local midnight, that midnight is what mktime finds.
// Otherwise only the library can say: a day the clock skips, or a year that a
// time value or a broken-down time cannot hold (mktime's failure value then
// lands on 1 January 1970 or 31 December 1969, by the zone).
std::optional<int32_t> DayOfYearByArithmetic(const kelv_calday& record) {
    if (!TmYearFits(record.year))
        return std::nullopt;
    const CivilDay civil = Normalise(record);
    if (!StartsAtLocalMidnight(civil))
        return std::nullopt;
    return civil.dayOfYear;
}

// mktime starts from the zone offset of its previous answer, and for a day the
// clock skips that decides which day it lands on. Every DiffDays used to end
// with a Datum of its second record; the previous second record is made again
// before the library reads a pair, so a skipped day lands where it always did.
std::optional<kelv_calday> previousSecond;

void DaysOfYearByLibrary(const kelv_calday& a, const kelv_calday& b, int32_t* dayA, int32_t* dayB) {
    if (previousSecond)
        Datum replay(*previousSecond);
    Datum datumA(a);
    Datum datumB(b);
    *dayA = datumA.f_YTag;
    *dayB = datumB.f_YTag;
}

kelv_calday* Today() {
    return new kelv_calday(CalDayOf(LocalNow()));
}

}  // namespace

struct tm LocalNow() {
    quendal::platform::System& system = quendal::platform::CurrentSystem();
    // A clock that cannot be read gives the failure value of time, -1.
    quendal::platform::Result<time_t> now = system.Now();
    quendal::platform::Result<struct tm> local =
        system.LocalTime(now.Ok() ? now.Value() : time_t(-1));
    return local.Ok() ? local.Value() : tm{};
}

std::optional<struct tm> KnownLocalNow() {
    quendal::platform::System& system = quendal::platform::CurrentSystem();
    quendal::platform::Result<time_t> now = system.Now();
    if (!now.Ok())
        return std::nullopt;
    quendal::platform::Result<struct tm> local = system.LocalTime(now.Value());
    if (!local.Ok())
        return std::nullopt;
    return local.Value();
}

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

namespace {

// DiffDays from the days of the year arithmetic found, or, when it could not
// tell one of them, from the library's.
int32_t CountDays(const kelv_calday& a, std::optional<int32_t> byArithmeticA, const kelv_calday& b,
                  std::optional<int32_t> byArithmeticB) {
    int32_t dayA = 0;
    int32_t dayB = 0;
    if (byArithmeticA && byArithmeticB) {
        dayA = *byArithmeticA;
        dayB = *byArithmeticB;
    } else {
        DaysOfYearByLibrary(a, b, &dayA, &dayB);
    }
    previousSecond = b;
    return SaturateToInt32(DaysBetween(a.year, dayA, b.year, dayB));
}

}  // namespace

int32_t DiffDays(const kelv_calday& a, const kelv_calday& b) {
    // a's look-up first: each asks the zone through the seam, and the calls
    // keep the order they always had (an argument list would leave it open).
    const std::optional<int32_t> byArithmeticA = DayOfYearByArithmetic(a);
    return CountDays(a, byArithmeticA, b, DayOfYearByArithmetic(b));
}

DaysSince::DaysSince(const kelv_calday& b) : b_(b), byArithmeticB_(DayOfYearByArithmetic(b)) {}

int32_t DaysSince::Of(const kelv_calday& a) const {
    return CountDays(a, DayOfYearByArithmetic(a), b_, byArithmeticB_);
}

int64_t CalendarDaysBetween(const kelv_calday& a, const kelv_calday& b) {
    return DaysBetween(a.year, Normalise(a).dayOfYear, b.year, Normalise(b).dayOfYear);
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
