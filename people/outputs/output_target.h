// Where quendal-people writes a file a user asked for (the export, the
// calendar): a path, or "-" for standard output.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "diagnostics/exit_code.h"

namespace quendal {

// Writes `text` whole to `target`: "-" is `out`, any other path is written
// as write_output_file writes it (a regular file replaced whole, through a
// link too; a device or a FIFO as a stream; nothing else). kUsage, said on
// `err` as "cannot write WHAT ...", when it cannot.
ExitCode WriteToTarget(const std::string& target, std::string_view text, std::string_view what,
                       std::ostream& out, std::ostream& err);

}  // namespace quendal
