// The exit codes of both programs, so that no command spells one as a number.
#pragma once

namespace quendal {

enum ExitCode {
    kSuccess = 0,
    // quendal-people: something was reported, the rest was done.
    kReported = 1,
    // quendal: a page was to be written and was not.
    kPageNotWritten = 1,
    // quendal-people: wrong arguments, or an input or the people folder
    // could not be read.
    kUsage = 2,
};

}  // namespace quendal
