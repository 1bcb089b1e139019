// The birthday page's list for a terminal, and the settings at a glance.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "diagnostics/exit_code.h"
#include "people/outputs/day_window.h"

namespace quendal {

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
