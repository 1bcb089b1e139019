// A people folder that cannot be read through to its end: the run must not
// take the people it did read, or none, for the whole folder.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fault_system.h"
#include "platform/parallel_reads.h"
#include "testing/files.h"
#include "testing/run_harness.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::platform::FaultSystem;
using quendal::testkit::DayFromToday;
using quendal::testkit::RawXattr;
using quendal::testkit::ReadFile;
using quendal::testkit::RunResult;
using quendal::testkit::RunWith;
using quendal::testkit::ScratchHome;
using quendal::testkit::WriteFile;

const char kEarlierPage[] = "<html><body>the page of an earlier run</body></html>\n";
const char kSettingsUnderHome[] = "/.config/_LP_x-vnd.Kelv/Quendal.Settings";

class UnreadFolderTest : public testing::Test {
protected:
    void SetUp() override { MakeEarlierRun(); }
    void TearDown() override { quendal::platform::SetReadWorkers(0); }

    // A first run, then an earlier page of known text.
    void MakeEarlierRun() {
        for (const char* name : {"ann", "bob", "cid"}) {
            home_.AddPerson(name, {{"META:birthday", DayFromToday(1, "1970-%m-%d")},
                                   {"META:name", std::string(name) + '\0'}});
        }
        FaultSystem first;
        first.SetSpawnPassesThrough(false);
        ASSERT_EQ(RunWith(first, capture_, {"quendal"}).code, 0);
        WriteFile(home_.PagePath(), kEarlierPage);
        // A setting gone from the file shows whether the run saved its record.
        ASSERT_EQ(lremovexattr(Settings().c_str(), "user.n_Headline"), 0);
    }

    std::string Settings() const { return home_.Path() + kSettingsUnderHome; }

    // Which folder open of a run opens the people folder.
    size_t PeopleFolderOpen() {
        FaultSystem system;
        Run(system);
        size_t opens = 0;
        for (const auto& record : system.Log()) {
            if (record.call != Call::kOpenDir)
                continue;
            ++opens;
            if (record.subject == home_.PeoplePath())
                return opens;
        }
        ADD_FAILURE() << "the run opened no people folder";
        return 0;
    }

    RunResult Run(FaultSystem& system) {
        system.SetSpawnPassesThrough(false);
        return RunWith(system, capture_, {"quendal"});
    }

    ScratchHome home_;
    quendal::testkit::StdoutCapture capture_;
};

TEST_F(UnreadFolderTest, AFailedReadOfTheFolderKeepsTheEarlierPageAndFailsTheRun) {
    for (size_t failedRead : {1u, 3u}) {
        for (unsigned workers : {1u, 0u}) {
            MakeEarlierRun();
            quendal::platform::SetReadWorkers(workers);
            FaultSystem system;
            system.FailNthOf(Call::kReadDir, failedRead, EIO);
            RunResult run = Run(system);
            const std::string context = "read " + std::to_string(failedRead) + ", " +
                                        std::to_string(workers) + " workers\n" + run.output;
            EXPECT_EQ(run.code, 1) << context;
            EXPECT_NE(run.output.find(">HTML-Page NOT written (" + home_.PagePath() +
                                      "): Input/output error\n\n"),
                      std::string::npos)
                << context;
            EXPECT_EQ(run.output.find(">people-folder has"), std::string::npos) << context;
            EXPECT_EQ(ReadFile(home_.PagePath()), kEarlierPage) << context;
            EXPECT_EQ(system.CountOf(Call::kSpawn), 0u) << context;
            EXPECT_TRUE(RawXattr(Settings(), "user.n_Headline").has_value()) << context;
        }
    }
}

// The folder is there, but its open fails: no page is written and the
// earlier one stays, with the missing folder's line on standard output; the
// run fails and says why.
TEST_F(UnreadFolderTest, AFailedOpenOfTheFolderWritesNoPage) {
    const struct {
        int error;
        std::string said;
    } cases[] = {
        {EACCES,
         "quendal: cannot open the people folder " + home_.PeoplePath() + ": Permission denied\n"},
        {EIO,
         "quendal: cannot open the people folder " + home_.PeoplePath() + ": Input/output error\n"},
    };
    const size_t peopleFolderOpen = PeopleFolderOpen();
    for (const auto& failure : cases) {
        MakeEarlierRun();
        FaultSystem system;
        system.FailNthOf(Call::kOpenDir, peopleFolderOpen, failure.error);
        RunResult run = Run(system);
        const std::string& said = run.errors;
        const std::string context = std::string(strerror(failure.error)) + "\n" + run.output;
        EXPECT_EQ(run.code, 1) << context;
        EXPECT_NE(run.output.find(" <people> Folder missing\n\n"), std::string::npos) << context;
        EXPECT_EQ(run.output.find(">people-folder has"), std::string::npos) << context;
        EXPECT_EQ(said.rfind(failure.said, 0), 0u) << context << said;
        EXPECT_EQ(ReadFile(home_.PagePath()), kEarlierPage) << context;
        EXPECT_EQ(system.CountOf(Call::kSpawn), 0u) << context;
    }
}

}  // namespace
