// Desktop notifications of the birthdays and anniversaries of today and of a
// day ahead.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "diagnostics/exit_code.h"
#include "platform/support_defs.h"
#include "scan/scan.h"

namespace quendal {

// Without --days: a note on the day, and one a week before.
inline constexpr int32 kDefaultNotifyDays = 7;

// The file, under the state folder ($XDG_STATE_HOME, else ~/.local/state),
// that holds what was notified on each day a clock can come back to.
inline constexpr char kNotifiedStateFile[] = "quendal/notified";

// `notify [--days N]` (args[0] is "notify"): one desktop notification for
// each person whose birthday or anniversary is today or N days ahead, each at most once a
// day (more than five at once: one note that names them all), every note
// sent also printed as a line on `out`. The exit code: 0 (also when nobody
// is due), 1 when no session bus or notification service took a note, or
// what was sent could not be read or kept, 2 for a usage error or a people
// folder that cannot be read.
ExitCode RunNotify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What the note of a kept birthday says: "Anna Berger turns 40 today",
// "Tom Tomorrow turns 51 tomorrow (Mon 21 Dec)", "Baby Bloom was born
// today", and for a birthday without a year "Birthday of Ylva Yearless in
// 7 days (Mon 21 Dec)".
std::string NoteText(const Birthday& birthday, const kelv_calday& today);

// What the note of a kept anniversary says: "Anna & Tom: 10th anniversary
// today", "Bo & Cy: anniversary in 7 days (Mon 21 Dec)" without a year.
std::string AnniversaryNoteText(const Birthday& anniversary, const kelv_calday& today);

}  // namespace quendal
