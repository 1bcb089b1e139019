// How a command of quendal-people turns down arguments it cannot run with.
#pragma once

#include <ostream>
#include <string>

#include "platform/system.h"

namespace quendal {

// Arguments a command cannot run with, and why, in words.
struct WrongArguments {
    std::string why;
};

// What a command reads from its arguments, or why it cannot run with them.
template <typename T>
using Parsed = platform::Result<T, WrongArguments>;

// Says `wrong` and where the usage is told; gives kUsage.
int UsageError(std::ostream& err, const WrongArguments& wrong);

}  // namespace quendal
