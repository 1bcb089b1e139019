// Calendar days, leap years, month and year lengths, the signed number of
// days between two calendar days, and the date class Datum. All of it works
// in local time through the C library, reached through the platform seam.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

struct kelv_calday {
    int32_t year;       // in full; CDay2str prints 0 as "ever"
    uint8_t month;      // 1 = January .. 12 = December (not checked)
    uint8_t day;        // 1 .. 31 (not checked)
    uint32_t reserved;  // 0 in every record made
};

// 1 for a Gregorian leap year (0 and negative years included), else 0.
int isSchaltjahr(int year);
// Days of month index `month` (0 = January; any value, carried into the year).
int TagePerMonat(int month, int year);
// 365 or 366.
int TagePerJahr(int year);
// Days from b to a (a - b), counted from days of the year and year lengths.
// A count beyond the 32-bit range (years some 5.8 million apart) saturates
// at INT32_MAX or INT32_MIN.
int32_t DiffDays(const kelv_calday& a, const kelv_calday& b);
// DiffDays(a, b) for one b and many a: b's day of the year is looked up once,
// where DiffDays looks it up on every call. The counts are DiffDays's own.
class DaysSince {
public:
    explicit DaysSince(const kelv_calday& b);
    int32_t Of(const kelv_calday& a) const;

private:
    kelv_calday b_;
    std::optional<int32_t> byArithmeticB_;  // none: the library is asked
};
// DiffDays by the proleptic Gregorian calendar alone, with no look at the
// zone: the same count for two days of years a time value holds that each
// begin at a local midnight. A day the clock skips into puts DiffDays one day
// off, no more, unless it is the first or last day of its year, which the
// library may carry into the year before or after.
int64_t CalendarDaysBetween(const kelv_calday& a, const kelv_calday& b);
// The local broken-down time of now; all fields 0 when the clock or the zone
// cannot be read.
struct tm LocalNow();
// The local broken-down time of now, or nothing when the clock or the zone
// cannot be read: for readers that must not take the failure value of time
// (1 January 1970) for today.
std::optional<struct tm> KnownLocalNow();
// The calendar day of a local broken-down time.
kelv_calday CalDayOf(const struct tm& local);
// A new record from a ten-character year/month/day text, else today's date.
// The caller owns the result (delete).
kelv_calday* str2CDay(const char* text);
// "YYYY/MM/DD" in the shared buffer dbuf; year 0 reads "ever". Wider years
// and fields above 99 give their whole text, which dbuf (32 bytes) holds.
char* CDay2str(const kelv_calday& day);

extern char dbuf[];

class Datum {
public:
    Datum(const long& time, bool verbose);
    Datum(int year, int month, int day);
    explicit Datum(const char* text);
    explicit Datum(const kelv_calday& day);
    ~Datum();

    Datum(const Datum&) = delete;
    Datum& operator=(const Datum&) = delete;

    // strftime over f_Tm into Puffer; the empty text when it does not fit.
    const char* Format(const char* format) const;
    int IstWTag();  // weekday, 0 = Sunday
    int IstYTag();  // day of the year, 1 .. 366

    long f_Zeit;
    char* f_Text;
    int32_t f_YTag;
    int32_t f_WTag;
    struct tm f_Tm;

    static int32_t datumC;  // live instances
    static char Puffer[256];

private:
    void FromFields(int year, int month, int day);
    void FromTime();
};
