// Datum: a date bound to a time value of the C library, in local time.
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

#include "calendar/calendar.h"
#include "platform/system.h"

int32_t Datum::datumC = 0;
char Datum::Puffer[256];

namespace {

// The time value the C library gives for a date it cannot represent.
constexpr time_t kNoTime = -1;

bool FitsInt(int64_t value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

constexpr time_t kSecondsPerDay = 24 * 60 * 60;

// The day's fields at the given hour, read by mktime in local time; its
// failure value when they cannot be.
time_t MakeLocalTime(int tmYear, int tmMonth, int day, int hour, struct tm* resolved) {
    *resolved = {};
    resolved->tm_hour = hour;
    resolved->tm_mday = day;
    resolved->tm_mon = tmMonth;
    resolved->tm_year = tmYear;
    resolved->tm_isdst = -1;
    quendal::platform::Result<time_t> time = quendal::platform::CurrentSystem().MakeTime(resolved);
    return time.Ok() ? time.Value() : kNoTime;
}

// When a zone moves its clock forward at midnight, 00:00 does not exist that
// day, and mktime may read it with the offset from before the change, which
// lands in the evening of the day before (which offset it picks depends on
// its earlier calls). Noon tells which day was meant; that day then starts
// at the change itself, the end of the evening mktime gave.
time_t StartOfDayInGap(int tmYear, int tmMonth, int day, time_t time, const struct tm& resolved) {
    struct tm noon;
    MakeLocalTime(tmYear, tmMonth, day, 12, &noon);
    if (noon.tm_mday == resolved.tm_mday)
        return time;
    time_t intoDay = resolved.tm_hour * 3600 + resolved.tm_min * 60 + resolved.tm_sec;
    return time + kSecondsPerDay - intoDay;
}

// Local midnight at the start of the given day, out-of-range fields carried by
// mktime. Fields that do not even fit a broken-down time fail as mktime does.
time_t LocalMidnight(int year, int month, int day) {
    int64_t tmYear = int64_t{year} - 1900;
    int64_t tmMonth = int64_t{month} - 1;
    if (!FitsInt(tmYear) || !FitsInt(tmMonth))
        return kNoTime;
    struct tm resolved;
    time_t time =
        MakeLocalTime(static_cast<int>(tmYear), static_cast<int>(tmMonth), day, 0, &resolved);
    if (time == kNoTime || resolved.tm_hour == 0)
        return time;
    return StartOfDayInGap(static_cast<int>(tmYear), static_cast<int>(tmMonth), day, time,
                           resolved);
}

// f_Text is part of the class's layout but nothing fills it: one byte holds
// its empty text.
char* NewEmptyText() {
    return new char[1]{};
}

}  // namespace

Datum::Datum(const long& time, bool verbose) : f_Zeit(time), f_Text(NewEmptyText()) {
    ++datumC;
    FromTime();
    if (verbose)
        printf("ln:%ld  yday:%03d wday:%d \n", static_cast<long>(datumC), f_YTag, f_WTag);
}

Datum::Datum(int year, int month, int day) : f_Text(NewEmptyText()) {
    FromFields(year, month, day);
}

Datum::Datum(const char* text) : f_Text(NewEmptyText()) {
    std::unique_ptr<kelv_calday> day(str2CDay(text));
    FromFields(day->year, day->month, day->day);
}

Datum::Datum(const kelv_calday& day) : f_Text(NewEmptyText()) {
    FromFields(day.year, day.month, day.day);
}

Datum::~Datum() {
    --datumC;
    delete[] f_Text;
}

void Datum::FromFields(int year, int month, int day) {
    f_Zeit = LocalMidnight(year, month, day);
    ++datumC;
    FromTime();
}

// A time value beyond the years a broken-down time can hold is read like
// mktime's failure value, so f_Tm is always a real local time (all zero when
// even that cannot be read).
void Datum::FromTime() {
    quendal::platform::System& system = quendal::platform::CurrentSystem();
    quendal::platform::Result<struct tm> local = system.LocalTime(f_Zeit);
    if (!local.Ok())
        local = system.LocalTime(kNoTime);
    f_Tm = local.Ok() ? local.Value() : tm{};
    f_YTag = f_Tm.tm_yday + 1;
    f_WTag = f_Tm.tm_wday;
}

const char* Datum::Format(const char* format) const {
    if (format == nullptr || strftime(Puffer, sizeof Puffer, format, &f_Tm) == 0)
        Puffer[0] = '\0';
    return Puffer;
}

// strftime's "%w" prints tm_wday as it stands, so the number is read from
// f_Tm directly.
int Datum::IstWTag() {
    return f_Tm.tm_wday;
}

int Datum::IstYTag() {
    f_YTag = f_Tm.tm_yday + 1;
    return f_YTag;
}
