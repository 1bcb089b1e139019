/*
 * Runs the whole program inside the test process, with a scratch home, and checks its exit code,
 * its output and the globals it leaves behind. Run captures both standard streams around
 * RunQuendal and keeps their text in the fixture for the checks that follow. The system calls go
 * through system_, which can be told to fail some of them and from which StartsIn reads the
 * programs started.
 */
#include "main/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "scan/scan.h"
#include "testing/scratch.h"
#include "testing/starts.h"

namespace {

using quendal::testkit::ScratchHome;
using quendal::testkit::StartsIn;

class DriverTest : public testing::Test {
protected:
    // Takes the strings by value because argv needs writable characters; they stay alive until
    // RunQuendal has returned.
    int Run(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        // Ends argv with a null pointer, as main's does; the count passed on leaves it out.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = static_cast<int>(RunQuendal(int(arguments.size()), argv.data()));
        errors_ = testing::internal::GetCapturedStderr();
        output_ = testing::internal::GetCapturedStdout();
        return result;
    }

    // Whether `pieces` stand in the output in this order.
    bool PrintedInOrder(const std::vector<std::string>& pieces) const {
        // Each search begins where the last match ended, so other text may stand between the
        // pieces but no two may overlap: "ab" then "b" is not found in "ab".
        size_t from = 0;
        for (const std::string& piece : pieces) {
            from = output_.find(piece, from);
            if (from == std::string::npos) {
                return false;
            }
            from += piece.size();
        }
        return true;
    }

    ScratchHome home_;
    quendal::platform::FaultSystem system_ = quendal::testkit::StartRecorder();
    // Declared after system_, so it is made from a finished system and destroyed before it.
    quendal::platform::ScopedSystem scoped_{system_};
    std::string output_;
    std::string errors_;
};

TEST_F(DriverTest, RunsTheStagesInOrderAndOpensThePage) {
    home_.AddPerson("ann", {{"META:birthday", "1970-05-17"}, {"META:name", "Ann"}});
    EXPECT_EQ(Run({"quendal", "v_NextDays=30"}), 0);
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed before the banner.
    EXPECT_EQ(output_.rfind("\n\n\nFIREUP: quendal '20110130' \n\n", 0), 0u);
    EXPECT_TRUE(PrintedInOrder({"v_NextDays NewValue: <30> \n", "     PERSON is ",
                                "     PERSON-BIRTHDAY-ATTR is ", "\n>Quendal: \n",
                                ">people-folder has 1 Entries\n", ">new HTML-Page build. (",
                                "\n -Prefs\n", "\n= [/boot/system/Tracker "}));
    EXPECT_EQ(StartsIn(system_).size(), 1u);
    EXPECT_EQ(bday_suf, kInitialBdaySuf);
}

TEST_F(DriverTest, MissingPeopleFolderEndsWithZeroAndNothingLeftOver) {
    EXPECT_EQ(Run({"quendal"}), 0);
    EXPECT_TRUE(PrintedInOrder({"\n>Quendal: \n", " <people> Folder missing\n\n"}));
    // CollectBirthdays returns before its own DeleteMe call when the folder is missing, so a
    // settings record still held then has to go in the driver's resets.
    EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
    EXPECT_EQ(bday_pre, kInitialBdayPre);
    EXPECT_EQ(bday_suf, kInitialBdaySuf);
}

TEST_F(DriverTest, PageThatCannotBeWrittenEndsWithOne) {
    home_.AddPerson("ann", {{"META:birthday", "1970-05-17"}, {"META:name", "Ann"}});
    system_.FailEvery(quendal::platform::Call::kRename, EROFS);
    EXPECT_EQ(Run({"quendal"}), 1);
    EXPECT_TRUE(output_.find(">HTML-Page NOT written (") != std::string::npos);
    EXPECT_TRUE(StartsIn(system_).empty());
}

TEST_F(DriverTest, RepeatedRunsBehaveAlike) {
    home_.AddPerson("ann", {{"META:birthday", "1970-05-17"}, {"META:name", "Ann"}});
    ASSERT_EQ(Run({"quendal"}), 0);
    ASSERT_EQ(Run({"quendal"}), 0);
    // The first run adds the page to the people folder, so only the second and third both start
    // with it there, and those two are compared.
    std::string second = output_;
    ASSERT_EQ(Run({"quendal"}), 0);
    EXPECT_EQ(output_, second);
}

// Each run says once that the settings file is a link, however many runs
// the process made before.
TEST_F(DriverTest, EveryRunReportsALinkedSettingsFileOnce) {
    home_.AddPerson("ann", {{"META:birthday", "1970-05-17"}, {"META:name", "Ann"}});
    const std::string folder = home_.ConfigPath() + "/_LP_x-vnd.Kelv";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(home_.Path() + "/elsewhere", folder + "/Quendal.Settings");
    const std::string line = "is a symbolic link: settings are never read or saved";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(Run({"quendal", "v_NextDays=30"}), 0);
        // The second pass finds the line only if the first run's memory of having reported it was
        // dropped.
        const size_t first = errors_.find(line);
        EXPECT_NE(first, std::string::npos) << errors_;
        EXPECT_EQ(errors_.find(line, first + 1), std::string::npos) << errors_;
    }
}

}  // namespace
