// The commands of quendal-people: add, import, sync, check, export, list,
// settings, calendar and notify.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/exit_code.h"
#include "people/common/usage.h"

namespace quendal {

// Runs the command line `args` (without the program name); returns the exit
// code. Results go to `out`, reports and errors to `err`; every line of
// standard error of the run, also of the walk and the settings, starts
// "quendal-people: ".
ExitCode RunPeople(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Every command, in the order the usage gives them.
std::span<const CommandRow> PeopleCommands();

}  // namespace quendal
