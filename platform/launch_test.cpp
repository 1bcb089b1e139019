/*
 * Checks that launch_detached swaps the file manager's path for xdg-open, hands arguments over
 * unchanged and refuses bad lists. The first two tests only record the spawn, so nothing is
 * started. The last two use the real system, one with a program that does not exist and one with a
 * script that reports what it was given.
 */
#include "platform/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/fault_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::testkit::ReadFile;
using quendal::testkit::ScopedEnv;
using quendal::testkit::ScratchFolder;
using quendal::testkit::WriteFile;

// Each entry would be split, expanded or dropped if a shell or a joined command line came between.
// The last test picks the entry at index 3, so the order matters.
const char* const kAwkwardPaths[] = {
    "/home/ann/people/Quendal.html",
    "/home/a b/people/Quendal.html",
    "/home/it's \"quoted\"/x.html",
    "/tmp/x; rm -rf ~ && echo $(id) `id` | cat > y",
    "",
};

TEST(LaunchTest, TrackerIsStartedAsXdgOpenWithTheArgumentUnchanged) {
    for (const char* path : kAwkwardPaths) {
        SCOPED_TRACE(path);
        quendal::platform::FaultSystem faults;
        // A fresh system for each path keeps the log at one entry, so index 0 is this launch.
        faults.SetSpawnPassesThrough(false);
        quendal::platform::ScopedSystem installed(faults);
        // No closing null is needed: launch_detached copies argc entries and appends its own.
        const char* argv[] = {kTrackerPath, path};
        EXPECT_EQ(launch_detached(2, argv), B_OK);
        ASSERT_EQ(faults.Log().size(), 1u);
        EXPECT_EQ(faults.Log()[0].call, Call::kSpawn);
        EXPECT_EQ(faults.Log()[0].subject, "xdg-open");
        EXPECT_EQ(faults.Log()[0].argv, (std::vector<std::string>{"xdg-open", path}));
    }
}

TEST(LaunchTest, OtherProgramsStartAsGivenAndBadListsAreRefused) {
    quendal::platform::FaultSystem faults;
    faults.SetSpawnPassesThrough(false);
    quendal::platform::ScopedSystem installed(faults);
    const char* argv[] = {"/usr/bin/true", "x", nullptr};
    EXPECT_EQ(launch_detached(2, argv), B_OK);
    EXPECT_EQ(faults.Log().at(0).argv, (std::vector<std::string>{"/usr/bin/true", "x"}));
    // A count of 3 takes in the null at index 2, which is refused before anything is spawned; the
    // count of 1 below confirms it.
    EXPECT_EQ(launch_detached(3, argv), B_BAD_VALUE);
    EXPECT_EQ(launch_detached(0, argv), B_BAD_VALUE);
    EXPECT_EQ(faults.CountOf(Call::kSpawn), 1u);
}

TEST(LaunchTest, MissingProgramIsAnErrorNotACrash) {
    const char* argv[] = {"/no/such/program"};
    EXPECT_EQ(launch_detached(1, argv), B_ENTRY_NOT_FOUND);
}

// A stand-in xdg-open first on PATH writes down what it received.
TEST(LaunchTest, RealLaunchHandsThePathOverAsOneArgument) {
    ScratchFolder scratch;
    std::string record = scratch.Sub("received");
    std::string script = scratch.Sub("xdg-open");
    // The script writes to a ".part" file and renames it, so that once `record` exists it is
    // complete.
    WriteFile(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + ".part'\nmv '" +
                          record + ".part' '" + record + "'\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const char* oldPath = std::getenv("PATH");
    // The scratch folder comes first so that the script is found before an installed xdg-open; the
    // rest of PATH stays because the script needs mv.
    ScopedEnv path("PATH", scratch.Path() + ":" + (oldPath != nullptr ? oldPath : "/usr/bin:/bin"));

    const char* page = kAwkwardPaths[3];
    const char* argv[] = {kTrackerPath, page};
    ASSERT_EQ(launch_detached(2, argv), B_OK);
    // The launch does not wait for its child, so the result is polled for; after ten seconds the
    // comparison below fails instead of the test hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile(record), std::string("1|") + page);
}

}  // namespace
