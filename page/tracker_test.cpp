/*
 * Calls OpenFileWithTracker with a FaultSystem put in place by ScopedSystem, and checks the start
 * it records and the text on both output streams. One table varies path and message and looks at
 * the joined argument. The other varies the session variables and the spawn result and looks at
 * standard error, while a last test makes the variable lookup itself fail. Each test has the
 * system in place and the capture running before the call, and collects the text after it.
 */
#include "page/tracker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/message.h"
#include "testing/environment.h"
#include "testing/starts.h"

namespace {

struct OpenCase {
    const char* what;
    const char* path;
    const char* openText;  // null: no message
    // False with a non-null openText gives a message that lacks "_open", which is not the same
    // case as no message at all.
    bool messageHasOpen;
    std::string argument;
};

void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.what;
}

const OpenCase kOpenCases[] = {
    {"no message", "/home/u/people/Quendal.html", nullptr, false, "/home/u/people/Quendal.html"},
    {"message without _open", "/p/Quendal.html", "", false, "/p/Quendal.html"},
    {"message with _open", "/p/Quendal.html", "--new ", true, "--new /p/Quendal.html"},
    {"no path and no message", nullptr, nullptr, false, ""},
    {"shell characters", "/h/it's a \"page\"; rm -rf $HOME `x` | y.html", nullptr, false,
     "/h/it's a \"page\"; rm -rf $HOME `x` | y.html"},
};

class OpenFileWithTrackerTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenFileWithTrackerTest, StartsTrackerWithOneArgumentAndLogsIt) {
    const OpenCase& c = GetParam();
    BMessage message(FourCC('o', 'p', 'e', 'n'));
    if (c.messageHasOpen) {
        message.AddString("_open", c.openText);
    } else {
        // A field of another name makes the lookup of "_open" fail on a message that is not empty.
        message.AddString("other", "ignored");
    }
    quendal::platform::FaultSystem system = quendal::testkit::StartRecorder();
    quendal::platform::ScopedSystem scoped(system);
    testing::internal::CaptureStdout();
    OpenFileWithTracker(c.path, c.openText != nullptr ? &message : nullptr);
    std::string output = testing::internal::GetCapturedStdout();

    // With neither path nor message the argument is empty, yet the blank before it stays: "Tracker
    // ]". Standard error is not compared, since this test leaves the session variables as it finds
    // them.
    EXPECT_EQ(output, "\n= [/boot/system/Tracker " + c.argument + "]\n");
    // These two sizes are asserted, not just expected, because the lines after them index into the
    // lists.
    ASSERT_EQ(quendal::testkit::StartsIn(system).size(), 1u);
    ASSERT_EQ(quendal::testkit::StartsIn(system)[0].size(), 2u);
    // The whole joined text is one element of the argument list, so blanks, quotes and "$HOME"
    // arrive unsplit and unexpanded.
    EXPECT_EQ(quendal::testkit::StartsIn(system)[0][1], c.argument);
    EXPECT_EQ(system.CountOf(quendal::platform::Call::kSpawn), 1u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, OpenFileWithTrackerTest, testing::ValuesIn(kOpenCases));

struct SessionCase {
    const char* what;
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    int spawnError;         // 0: the start succeeds
    std::string errorLine;  // what standard error gets; empty for nothing
};

void PrintTo(const SessionCase& c, std::ostream* out) {
    *out << c.what;
}

const char kPage[] = "/h/people/Quendal.html";
// The "quendal: " at the front is not in the text tracker.cpp passes, so it comes from Say.
const std::string kNoSession =
    "quendal: no desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set), so the page may "
    "not be shown; it is /h/people/Quendal.html\n";

// The case of the missing opener sets DISPLAY, so its line can only come from the failed start.
const SessionCase kSessionCases[] = {
    {"X session", ":0", std::nullopt, 0, ""},
    {"Wayland session", std::nullopt, "wayland-0", 0, ""},
    {"no session", std::nullopt, std::nullopt, 0, kNoSession},
    {"empty variables are no session", "", "", 0, kNoSession},
    {"opener missing", ":0", std::nullopt, ENOENT,
     "quendal: the page was not opened: xdg-open could not be started (No such file or "
     "directory); is it installed and on PATH? The page is /h/people/Quendal.html\n"},
};

class UnshownPageTest : public testing::TestWithParam<SessionCase> {};

// Standard output is the same whatever happens: only standard error tells.
TEST_P(UnshownPageTest, StandardErrorSaysWhenThePageWillNotBeSeen) {
    const SessionCase& c = GetParam();
    // Both variables are set or cleared for each case, so the desktop the tests run on does not
    // change the result.
    quendal::testkit::ScopedEnv display("DISPLAY", c.display);
    quendal::testkit::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    quendal::platform::FaultSystem system = quendal::testkit::StartRecorder();
    if (c.spawnError != 0) {
        system.FailEvery(quendal::platform::Call::kSpawn, c.spawnError);
    }
    quendal::platform::ScopedSystem scoped(system);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OpenFileWithTracker(kPage, nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The line is printed before the launch, so it is expected even where the spawn fails.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("\n= [/boot/system/Tracker ") + kPage + "]\n");
    EXPECT_EQ(errors, c.errorLine);
}

INSTANTIATE_TEST_SUITE_P(Sessions, UnshownPageTest, testing::ValuesIn(kSessionCases));

// A lookup that fails says nothing of the session, so nothing is claimed.
TEST(UnshownPageTest, FailedLookupClaimsNoMissingSession) {
    quendal::testkit::ScopedEnv display("DISPLAY", std::nullopt);
    quendal::testkit::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    quendal::platform::FaultSystem system = quendal::testkit::StartRecorder();
    // Both variables are absent here as in the "no session" case; only the EIO from the lookup
    // makes the difference between that line and silence.
    system.FailEvery(quendal::platform::Call::kGetEnv, EIO);
    quendal::platform::ScopedSystem scoped(system);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OpenFileWithTracker(kPage, nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The text is not needed, but the capture must be ended, as GoogleTest allows one capture of
    // standard output at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors, "");
}

}  // namespace
