/*
 * Runs CollectBirthdays on a scratch people folder and checks the page on disk, the printed
 * report, the release of the settings record and the start of Tracker. Run keeps the return value
 * and the printed text of one call, so a test can run twice and compare the page before and after.
 * Faults set on system_ between two such runs make a chosen system call fail, which shows that a
 * page that could not be finished never replaces the earlier one.
 */
#include "page/page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "prefs/prefs.h"
#include "testing/files.h"
#include "testing/run_harness.h"
#include "testing/scratch.h"
#include "testing/starts.h"

namespace {

using quendal::testkit::ReadFile;
using quendal::testkit::ScratchHome;
using quendal::testkit::StartsIn;

class CollectBirthdaysTest : public testing::Test {
protected:
    // Prefs::aPrefsZgr is static and CollectBirthdays returns without DeleteMe for a missing or
    // empty folder, so a record left by one test would otherwise reach the next.
    void TearDown() override { ReleaseLeftoverPrefs(); }

    // Runs CollectBirthdays and keeps what it printed.
    bool Run(int32 mode, bool openAfter) {
        testing::internal::CaptureStdout();
        bool written = CollectBirthdays(mode, openAfter);
        output_ = testing::internal::GetCapturedStdout();
        return written;
    }

    bool Printed(const std::string& text) const { return output_.find(text) != std::string::npos; }

    ScratchHome home_;
    quendal::platform::FaultSystem system_ = quendal::testkit::StartRecorder();
    quendal::platform::ScopedSystem scoped_{system_};
    std::string output_;
};

TEST_F(CollectBirthdaysTest, WritesThePageSavesTheSettingsAndOpensThePage) {
    home_.AddPerson("ann", {{"META:birthday", "1970-01-01"}, {"META:name", "Ann"}});
    ASSERT_TRUE(Run(0, true));
    std::string page = ReadFile(home_.PagePath());
    EXPECT_NE(page.find("<html><head>\n"), std::string::npos);
    EXPECT_NE(page.find("</center></body></html>\n"), std::string::npos);
    size_t built = output_.find(">new HTML-Page build. (" + home_.PagePath() + ")\n\n");
    size_t released = output_.find("\n -Prefs\n");
    size_t opened = output_.find("\n= [/boot/system/Tracker " + home_.PagePath() + "]\n");
    ASSERT_NE(built, std::string::npos);
    ASSERT_NE(released, std::string::npos);
    ASSERT_NE(opened, std::string::npos);
    // The settings record is released before Tracker is started, the order in which
    // CollectBirthdays does both.
    EXPECT_LT(built, released);
    EXPECT_LT(released, opened);
    EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
    ASSERT_EQ(StartsIn(system_).size(), 1u);
    // The page's path is the last argument of the one command started.
    EXPECT_EQ(StartsIn(system_)[0].back(), home_.PagePath());
}

// A person whose file has a page temporary's name is a person all the same:
// the page's cleanup of killed runs' leftovers keeps it, and removes the
// leftover beside it.
TEST_F(CollectBirthdaysTest, APersonNamedLikeAPageTemporaryIsKept) {
    home_.AddPerson("Quendal.html.tmp-123",
                    {{"META:birthday", "1980-12-28"}, {"META:name", "Quendal.html.tmp-123"}});
    // Its name has the same form as the one above but it carries no attributes, and that alone
    // marks it as a leftover.
    home_.AddPerson("Quendal.html.tmp-456", {});
    ASSERT_TRUE(Run(0, false));
    EXPECT_TRUE(std::filesystem::exists(home_.PeoplePath() + "/Quendal.html.tmp-123"));
    EXPECT_FALSE(std::filesystem::exists(home_.PeoplePath() + "/Quendal.html.tmp-456"));
}

TEST_F(CollectBirthdaysTest, OtherModeWritesNoRowsAndNoOpenLeavesThePageClosed) {
    home_.AddPerson("ann", {{"META:birthday", "no date"}, {"META:name", "Ann"}});
    ASSERT_TRUE(Run(1, false));
    std::string page = ReadFile(home_.PagePath());
    // The end of the table follows the EMPTY heading directly, so no row can stand between them.
    EXPECT_NE(page.find("cellpadding='2'>\n<h3><font color='#fe0a0a'> EMPTY </font></h3>\n"
                        "</table>\n\n"),
              std::string::npos);
    EXPECT_TRUE(StartsIn(system_).empty());
    EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
}

TEST_F(CollectBirthdaysTest, MissingOrEmptyPeopleFolderWritesNothing) {
    // True although nothing is written: a folder not made yet, or one without entries, is no
    // failure.
    EXPECT_TRUE(Run(0, true));
    EXPECT_TRUE(Printed(" <people> Folder missing\n\n"));
    home_.MakePeopleFolder();
    EXPECT_TRUE(Run(0, true));
    EXPECT_TRUE(Printed(">people-folder has 0 Entries\n no people items !\n\n"));
    EXPECT_FALSE(std::filesystem::exists(home_.PagePath()));
    EXPECT_TRUE(StartsIn(system_).empty());
    // These early returns skip DeleteMe, so the record is still there; TearDown releases it.
    EXPECT_NE(Prefs::aPrefsZgr, nullptr);
}

TEST_F(CollectBirthdaysTest, PageThatCannotBeWrittenIsReportedAndTheOldOneKept) {
    home_.AddPerson("ann", {{"META:birthday", "1970-01-01"}, {"META:name", "Ann"}});
    ASSERT_TRUE(Run(0, false));
    std::string earlier = ReadFile(home_.PagePath());
    // Set only after a good run, so that there is an earlier page to keep.
    system_.FailEvery(quendal::platform::Call::kRename, EACCES);
    EXPECT_FALSE(Run(0, true));
    // A failed system call is reported as its negated errno, hence the minus sign.
    EXPECT_TRUE(Printed(">HTML-Page NOT written (" + home_.PagePath() +
                        "): " + status_text(-EACCES) + "\n\n"));
    EXPECT_FALSE(Printed(">new HTML-Page build."));
    // The settings record is released after a failed write too; only the opening of the page
    // depends on success.
    EXPECT_TRUE(Printed("\n -Prefs\n"));
    EXPECT_EQ(ReadFile(home_.PagePath()), earlier);
    EXPECT_TRUE(StartsIn(system_).empty());
    EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
}

// A page the disk could not take in full is no page: the earlier one stays,
// and the run says so and fails.
TEST_F(CollectBirthdaysTest, PageThatCannotBeSyncedIsNotWrittenAndTheOldOneKept) {
    home_.AddPerson("ann", {{"META:birthday", "1970-01-01"}, {"META:name", "Ann"}});
    ASSERT_TRUE(Run(0, false));
    std::string earlier = ReadFile(home_.PagePath());
    home_.AddPerson("bo", {{"META:birthday", "1971-01-01"}, {"META:name", "Bo"}});
    system_.ClearLog();
    // The first fsync of this second run is the page's own, since the settings are saved only
    // after the page has been tried.
    system_.FailNthOf(quendal::platform::Call::kFsync, 1, EIO);
    EXPECT_FALSE(Run(0, true));
    EXPECT_TRUE(Printed(">HTML-Page NOT written (" + home_.PagePath() + "): " + status_text(-EIO) +
                        "\n\n"));
    EXPECT_EQ(ReadFile(home_.PagePath()), earlier);
    // The three names are ann, bo and the page; a fourth would be a temporary that the failed
    // write did not remove.
    EXPECT_EQ(quendal::testkit::NamesIn(home_.PeoplePath()).size(), 3u) << "a temporary is left";
    EXPECT_TRUE(StartsIn(system_).empty());
}

// A page far larger than one piece of its writing: every person's row once,
// one head and one tail, also when the file has to be made again and the page
// rendered a second time; a failed write of a later piece keeps the old page.
TEST_F(CollectBirthdaysTest, LargePageIsWrittenWholeOrTheOldOneKept) {
    constexpr int kPeople = 1200;
    // Inside the window whatever the day the test runs.
    const std::string birthday = quendal::testkit::DayFromToday(5, "1970-%m-%d");
    for (int i = 0; i < kPeople; ++i) {
        const std::string name = "person-" + std::to_string(i);
        home_.AddPerson(name, {{"META:birthday", birthday}, {"META:name", name}});
    }
    // Counts the matches of a text, moving on one character after each, so that a row or head
    // written twice shows up as a higher number.
    const auto count = [](const std::string& page, const std::string& text) {
        size_t found = 0;
        for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1))
            ++found;
        return found;
    };
    for (const bool namedAgain : {false, true}) {
        SCOPED_TRACE(namedAgain ? "named temporary after the unnamed one" : "unnamed temporary");
        system_.ClearFaults();
        // With every link call failing, the unnamed temporary cannot be given a name, so the page
        // is rendered again into a named one. RenderInPieces makes a new RowRenderer for each
        // rendering; one shared by both would have no rows left for the second.
        if (namedAgain)
            system_.FailEvery(quendal::platform::Call::kLink, ENOENT);
        ASSERT_TRUE(Run(0, false));
        const std::string page = ReadFile(home_.PagePath());
        // Three pieces of 65536 bytes are 196608 bytes, which 1200 rows pass at about 164 bytes
        // each, so the page is flushed several times.
        EXPECT_GT(page.size(), 3u * 64 * 1024);
        // Exactly one marker for each person: a row lost or repeated where one piece ends and the
        // next begins would change the number.
        EXPECT_EQ(count(page, "<!-- #"), size_t(kPeople));
        EXPECT_EQ(count(page, "<html>"), 1u);
        EXPECT_TRUE(page.ends_with("</table>\n\n</center></body></html>\n"));
    }
    const std::string earlier = ReadFile(home_.PagePath());
    system_.ClearFaults();
    system_.ClearLog();
    // The first write succeeds, so part of the new page is already out when the second one fails;
    // the earlier page must still be unchanged.
    system_.FailNthOf(quendal::platform::Call::kWrite, 2, ENOSPC);
    EXPECT_FALSE(Run(0, false));
    EXPECT_TRUE(Printed(">HTML-Page NOT written (" + home_.PagePath() +
                        "): " + status_text(-ENOSPC) + "\n\n"));
    EXPECT_EQ(ReadFile(home_.PagePath()), earlier);
}

}  // namespace
