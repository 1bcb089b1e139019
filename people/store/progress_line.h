// The one line on a terminal that tells how far a long import, sync or
// export has come: cards read, people written, the rate and the time left.
// It is drawn over itself on standard error, once a second, after the
// first second, and cleared before any other line is written, so that the
// per-person lines and the summary read as they would without it.
#pragma once

#include <cstddef>
#include <ctime>
#include <ostream>

namespace quendal {

class ProgressLine {
public:
    // Shown only when `shown` (standard error is a terminal): else nothing
    // is written and the clock is not read. `out` is flushed before each
    // drawing, so that its lines come before the line drawn after them.
    ProgressLine(std::ostream& out, std::ostream& err, bool shown);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A part of `total` cards begins (0: not known).
    void Begin(size_t total);
    // So far `read` cards of the part, `written` people in all.
    void Tell(size_t read, size_t written);
    // Takes the line off the screen, before another line is written.
    void Clear();

private:
    std::ostream& out_;
    std::ostream& err_;
    bool shown_;
    bool onScreen_ = false;
    size_t total_ = 0;
    time_t begun_ = 0;
    time_t drawn_ = 0;
};

}  // namespace quendal
