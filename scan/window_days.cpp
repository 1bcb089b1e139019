#include "scan/window_days.h"

#include <cstdlib>

#include "platform/decimal.h"

namespace quendal {

namespace {

// How far DiffDays can stray from the calendar's count, but at the ends of
// a year: a day the clock skips into.
constexpr int64 kMostStray = 1;
// The years for which the table is made: they and the years before them far
// inside what a time value and a broken-down time hold, where DiffDays strays
// no further than the above.
constexpr int32 kFirstTableYear = 2;
constexpr int32 kLastTableYear = 9998;

}  // namespace

WindowDays::WindowDays(const kelv_calday& today, DayWindow window)
    : today_(today), window_(window), sinceToday_(today) {
    if (today.year >= kFirstTableYear && today.year <= kLastTableYear)
        MeasureNearTheWindow();
}

bool WindowDays::MayBeInside(uint8 month, uint8 day) const {
    return !tableMade_ || !InTable(month, day) || table_[month][day].inside;
}

BirthdayOccurrence WindowDays::OccurrenceOf(uint8 month, uint8 day) {
    if (tableMade_ && InTable(month, day) && table_[month][day].inside)
        return table_[month][day].occurrence;
    return Measure(month, day);
}

int32 WindowDays::DaysTo(int32 year, uint8 month, uint8 day) const {
    return sinceToday_.Of(kelv_calday{year, month, day, 0});
}

BirthdayOccurrence WindowDays::Measure(uint8 month, uint8 day) {
    const int32 lastYear = DaysTo(SaturateToInt32(int64(today_.year) - 1), month, day);
    if (lastYear >= kLongestPast && Inside(lastYear))
        return {lastYear, true};
    const int32 offset = DaysTo(today_.year, month, day);
    if (offset >= kLongestPast && offset > window_.pre)
        return {offset, false};
    // A window longer than the page's (quendal-people's list, a year ahead)
    // reaches next year's birthday of a day just past.
    const int32 nextYear = DaysTo(SaturateToInt32(int64(today_.year) + 1), month, day);
    if (offset >= kLongestPast && !Inside(nextYear))
        return {offset, false};
    return {nextYear, false};
}

// Only the days the calendar puts near the window, in last year, this year or
// next, or near the turn to next year's birthday, and the ends of the year,
// are measured: DiffDays cannot carry any other day inside.
void WindowDays::MeasureNearTheWindow() {
    auto near = [this](int64 days) {
        return days >= int64(window_.pre) - kMostStray && days <= int64(window_.suf) + kMostStray;
    };
    for (uint8 month = 1; month <= 12; ++month) {
        // A month and day of the table stay inside their year when the
        // calendar carries them, so each lies as many days after the first
        // of its month as its number says.
        const int64 lastYearsFirst = CalendarDaysBetween({today_.year - 1, month, 1, 0}, today_);
        const int64 thisYearsFirst = CalendarDaysBetween({today_.year, month, 1, 0}, today_);
        const int64 nextYearsFirst = CalendarDaysBetween({today_.year + 1, month, 1, 0}, today_);
        for (uint8 day = 1; day <= 31; ++day) {
            const int64 lastYear = lastYearsFirst + day - 1;
            const int64 thisYear = thisYearsFirst + day - 1;
            const int64 nextYear = nextYearsFirst + day - 1;
            Measured& measured = table_[month][day];
            const bool yearsEnd = (month == 1 && day == 1) || (month == 12 && day == 31);
            if (yearsEnd || near(lastYear) || near(thisYear) || near(nextYear) ||
                std::llabs(thisYear - kLongestPast) <= kMostStray) {
                measured.occurrence = Measure(month, day);
                measured.inside = Inside(measured.occurrence.offset);
            }
        }
    }
    tableMade_ = true;
}

}  // namespace quendal
