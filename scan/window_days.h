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

class WindowDays {
public:
    WindowDays(const kelv_calday& today, DayWindow window);

    // False only for a birthday that surely lies outside the window; a
    // month or day no calendar has is left to OffsetOf. Reads the table
    // alone, so any thread may ask.
    bool MayBeInside(uint8 month, uint8 day) const;
    // The days from today to this year's birthday, or to next year's when
    // this year's lies more than kLongestPast days back. Only the caller's
    // thread may ask: a day outside the table is measured then.
    int32 OffsetOf(uint8 month, uint8 day);
    bool Inside(int32 offset) const { return window_.pre < offset && offset < window_.suf; }

private:
    // A month and day of a calendar, measured in advance: whether it lies
    // inside, and its offset when it does.
    struct Measured {
        bool inside = false;
        int32 offset = 0;
    };

    static bool InTable(uint8 month, uint8 day) {
        return month >= 1 && month <= 12 && day >= 1 && day <= 31;
    }
    int32 Measure(uint8 month, uint8 day);
    int32 DaysTo(int32 year, uint8 month, uint8 day);
    void MeasureNearTheWindow();

    kelv_calday today_;
    DayWindow window_;
    bool tableMade_ = false;  // false: every day is measured when asked
    Measured table_[13][32];
};

}  // namespace quendal
