// The anniversaries inside the day window of `list` and `notify`, measured
// as the page measures birthdays and kept as the birthdays are.
#pragma once

#include <ostream>

#include "diagnostics/exit_code.h"
#include "people/outputs/day_window.h"
#include "scan/scan.h"

namespace quendal {

// Reads into `kept`, ascending by offset (the folder's order within a day),
// every anniversary of ~/people that lies inside `window` of the today that
// ReadWindowBirthdays left in `scan`, as a birthday there is measured (last
// year's just past at a year's turn, 29 February on 1 March of a common
// year), with its person's name and e-mail; `age` is its years reached this
// year. An anniversary is read as a birthday is; a value that cannot be
// read is named on `err`. kSuccess, or kUsage after the reason was said
// on `err`.
ExitCode ReadWindowAnniversaries(const ListWindow& window, const PeopleScan& scan,
                                 BirthdayList* kept, std::ostream& err);

}  // namespace quendal
