// The command line of quendal-people: its commands' rows, the usage text made
// from them, and how a command turns down arguments it cannot run with.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/exit_code.h"
#include "platform/support_defs.h"
#include "platform/system.h"

namespace quendal {

// The name that starts each line quendal-people writes on standard error.
inline constexpr char kPeopleProgram[] = "quendal-people";

// Arguments a command cannot run with, and why, in words.
struct WrongArguments {
    std::string why;
};

// What a command reads from its arguments, or why it cannot run with them.
template <typename T>
using Parsed = platform::Result<T, WrongArguments>;

// One command: the dispatch and the usage text are made from these rows.
struct CommandRow {
    std::string_view name;
    std::string_view synopsis;  // its arguments, as its line of the usage gives them
    std::string_view help;      // what it does, in the usage's lines, '\n' between them
    // Runs the command line whose args[0] is `name`.
    ExitCode (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// The usage text: each command's synopsis, then each one's help.
std::string UsageText(std::span<const CommandRow> commands);

// Says `wrong` and where the usage is told; gives kUsage.
ExitCode UsageError(std::ostream& err, const WrongArguments& wrong);

// The number of days after the option args[*i], from 0 to `most`, into
// `count`, stepping *i over it. Every day-count option of every command says
// its mistakes in these words: given twice, or without such a number.
Parsed<void> ReadDayCount(const std::vector<std::string>& args, size_t* i, int32 most,
                          std::optional<int32>* count);

}  // namespace quendal
