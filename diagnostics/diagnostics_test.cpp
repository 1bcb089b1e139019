#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quendal {
namespace {

// Every form of a line speaks for the program named last, and the name before
// comes back when the naming ends.
TEST(DiagnosticsTest, LinesStartWithTheRunningProgramsName) {
    std::ostringstream err;
    Say(err) << "plain\n";
    {
        const ProgramNamed named("quendal-people");
        Say(err) << "cannot read " << 42 << "\n";
        EXPECT_EQ(Said("a note"), "quendal-people: a note");
        testing::internal::CaptureStderr();
        Say("cannot open %s: %s\n", "/p", "Input/output error");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "quendal-people: cannot open /p: Input/output error\n");
    }
    Say(err) << "again\n";
    EXPECT_EQ(err.str(), "quendal: plain\nquendal-people: cannot read 42\nquendal: again\n");
}

}  // namespace
}  // namespace quendal
