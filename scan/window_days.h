// The day offsets of birthdays by their month and day, and which of them lie
// inside the window: worked out before a walk for every month and day a
// birthday can name, so that the threads reading the folder can tell, from a
// birthday alone, whether the person's name is wanted.
#pragma once

#include "calendar/calendar.h"
#include "platform/support_defs.h"
#include "scan/scan.h"

namespace quendal {

// A birthday further back than this counts as next year's.
inline constexpr int32 kLongestPast = -60;

// Where a birthday is counted: its offset from today, and whether that is
// last year's birthday, just past at the turn of the year.
struct BirthdayOccurrence {
    int32 offset = 0;
    bool lastYear = false;
};

class WindowDays {
public:
    WindowDays(const kelv_calday& today, DayWindow window);

    // False only for a birthday that surely lies outside the window; a
    // month or day no calendar has is left to OccurrenceOf. Reads the table
    // alone, so any thread may ask.
    bool MayBeInside(uint8 month, uint8 day) const;
    // Last year's birthday when it lies inside the window and no further
    // back than kLongestPast (the first days of a year look back into the
    // last); else this year's, or next year's when this year's lies more than
    // kLongestPast days back or, before the window, next year's lies inside. Only the caller's
    // thread may ask: a day outside the table is measured then.
    BirthdayOccurrence OccurrenceOf(uint8 month, uint8 day);
    bool Inside(int32 offset) const { return window_.pre < offset && offset < window_.suf; }
    // The age reached on that birthday: today's year less the birth year,
    // one less for last year's. Next year's keeps today's year, and the page
    // adds the one.
    int64 AgeAt(const BirthdayOccurrence& occurrence, int32 birthYear) const {
        return int64(today_.year) - (occurrence.lastYear ? 1 : 0) - birthYear;
    }

private:
    // A month and day of a calendar, measured in advance: whether it lies
    // inside, and its offset when it does.
    struct Measured {
        bool inside = false;
        BirthdayOccurrence occurrence;
    };

    static bool InTable(uint8 month, uint8 day) {
        return month >= 1 && month <= 12 && day >= 1 && day <= 31;
    }
    BirthdayOccurrence Measure(uint8 month, uint8 day);
    int32 DaysTo(int32 year, uint8 month, uint8 day) const;
    void MeasureNearTheWindow();

    kelv_calday today_;
    DayWindow window_;
    DaysSince sinceToday_;
    bool tableMade_ = false;  // false: every day is measured when asked
    Measured table_[13][32];
};

}  // namespace quendal
