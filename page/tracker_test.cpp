#include "page/tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message.h"
#include "testing/starts.h"

namespace {

struct OpenCase {
    const char* what;
    const char* path;
    const char* openText;  // null: no message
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
        message.AddString("other", "ignored");
    }
    quendal::platform::FaultSystem system = quendal::testkit::StartRecorder();
    quendal::platform::ScopedSystem scoped(system);
    testing::internal::CaptureStdout();
    OpenFileWithTracker(c.path, c.openText != nullptr ? &message : nullptr);
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "\n= [/boot/system/Tracker " + c.argument + "]\n");
    ASSERT_EQ(quendal::testkit::StartsIn(system).size(), 1u);
    ASSERT_EQ(quendal::testkit::StartsIn(system)[0].size(), 2u);
    EXPECT_EQ(quendal::testkit::StartsIn(system)[0][1], c.argument);
    EXPECT_EQ(system.CountOf(quendal::platform::Call::kSpawn), 1u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, OpenFileWithTrackerTest, testing::ValuesIn(kOpenCases));

}  // namespace
