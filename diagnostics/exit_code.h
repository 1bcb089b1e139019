// The exit codes of both programs, each program's a type of its own, so that
// no command spells one as a number and no two names of one type share one.
#pragma once

namespace quendal {

// quendal-people's, as its manual gives them. Where a command does several
// steps, the highest code any of them gives is the command's.
enum ExitCode {
    kSuccess = 0,
    // Something was reported, the rest was done.
    kReported = 1,
    // Wrong arguments, or an input or the people folder could not be read.
    kUsage = 2,
};

// quendal's: whether the page that was to be written was.
enum class PageRunExit {
    kSuccess = 0,
    // A page was to be written and was not.
    kPageNotWritten = 1,
};

}  // namespace quendal
