// The day window of `list` and `notify`: its bounds as given or stored,
// the walk of the people folder inside it, and how a day offset is said.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "diagnostics/exit_code.h"
#include "platform/support_defs.h"
#include "scan/scan.h"

namespace quendal {

// The day window of one list; a bound left out is the stored one.
struct ListWindow {
    std::optional<int32> daysAhead;  // the birthdays up to this many days ahead
    std::optional<int32> daysBack;   // and those up to this many days back
};

// The largest daysAhead of a list: a whole year ahead.
inline constexpr int32 kMostListDays = 365;

// The window's exclusive bounds: a day count n is the bound n + 1 away, a
// bound left out the stored one.
DayWindow BoundsOf(const ListWindow& window);

// The largest daysAhead and daysBack the stored window's bounds allow.
int32 MostDaysAhead();
int32 MostDaysBack();

// Walks the people folder into `scan` with `window`, as the page measures
// birthdays, keeping the birthdays and, in the same reading of each person,
// the anniversaries inside it (ascending by offset, the folder's order
// within a day; an anniversary's `age` is its years reached this year);
// kSuccess when it was read through, else kUsage after the reason (the
// folder is missing or unreadable) was said on `err`.
ExitCode ReadWindowBirthdays(const ListWindow& window, PeopleScan* scan, std::ostream& err);

// How a day offset from today is said: "today", "tomorrow", "in 3 days",
// "yesterday", "3 days ago".
std::string WhenText(int32 offset);

}  // namespace quendal
