// The birthday page's list for a terminal, and the settings at a glance.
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

// The largest daysAhead and daysBack the stored window's bounds allow.
int32 MostDaysAhead();
int32 MostDaysBack();

// Walks the people folder into `scan` with `window`, as the page measures
// birthdays; nullopt when it was read through, else the exit code after
// the reason was said on `err` (2: the folder is missing or unreadable).
std::optional<ExitCode> ReadWindowBirthdays(const ListWindow& window, PeopleScan* scan,
                                            std::ostream& err);

// How a day offset from today is said: "today", "tomorrow", "in 3 days",
// "yesterday", "3 days ago".
std::string WhenText(int32 offset);

// One line per person the page lists, in the page's order: the birthday's
// date and weekday, how far it is from today, the name and the age turned.
// Nothing when none falls in the window. The exit code: 0, or 2 when the
// people folder cannot be read.
ExitCode ListBirthdays(const ListWindow& window, std::ostream& out, std::ostream& err);

// The six settings as `key=value` lines, as the next run loads them, and
// the settings file's path; with reset, the defaults are stored first. The
// exit code: 0, or 1 when the defaults could not all be stored.
ExitCode ShowSettings(bool reset, std::ostream& out, std::ostream& err);

}  // namespace quendal
