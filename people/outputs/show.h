// One person looked up by name: when the next birthday and anniversary
// come, and what they turn.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/exit_code.h"

namespace quendal {

// Shows each person of ~/people whose name holds one of `names` (case and
// the accents of Latin letters aside), in name order (case and accents
// aside too), each once: the name,
// then the next birthday with its weekday, the days to go and the age then,
// and the anniversary likewise, read under the folder's lock. A name that
// holds none is said on `err`. The exit code: 0; 1 when a name matched
// nobody or today's date cannot be told; 2 when the folder cannot be read
// through.
ExitCode ShowPeople(const std::vector<std::string>& names, std::ostream& out, std::ostream& err);

}  // namespace quendal
