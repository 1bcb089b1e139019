/*
 * Runs BDirectory and the shared walks over a real scratch folder holding six entries: plain
 * files, a subfolder, a fifo and two symbolic links. Where cost or failure matters, a FaultSystem
 * is installed over the real one; its log gives the number of system calls, and its plan makes a
 * chosen ReadDir fail. The order of declaration counts in these tests: the double is built before
 * the ScopedSystem that installs it, so it outlives the installation.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/fault_system.h"
#include "platform/storage.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::testkit::ReadFile;
using quendal::testkit::ScratchFolder;
using quendal::testkit::SetRawXattr;
using quendal::testkit::WriteFile;

// A people folder holding one entry of every kind a walk may meet.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(scratch_.Sub("ann"), "");
        WriteFile(scratch_.Sub("bob"), "");
        // The one attribute set in the folder: bob alone has a birthday, ten characters long.
        ASSERT_TRUE(SetRawXattr(scratch_.Sub("bob"), "user.META:birthday", "1970-05-17"));
        ASSERT_EQ(mkdir(scratch_.Sub("sub").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(scratch_.Sub("fifo").c_str(), 0644), 0);
        ASSERT_EQ(symlink("nowhere", scratch_.Sub("dangling").c_str()), 0);
        ASSERT_EQ(symlink(scratch_.Sub("bob").c_str(), scratch_.Sub("tobob").c_str()), 0);
    }
    // Walks from where the folder stands to the end, then checks that the last, failed
    // GetNextEntry left the entry unset.
    std::vector<std::string> WalkNames(BDirectory& folder) {
        std::vector<std::string> names;
        BEntry entry;
        while (folder.GetNextEntry(&entry) == B_OK) names.push_back(entry.Name());
        EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
        return names;
    }
    // Kept in sorted order, as a folder gives its names in no set order and the tests sort before
    // comparing.
    const std::vector<std::string> all_{"ann", "bob", "dangling", "fifo", "sub", "tobob"};
    ScratchFolder scratch_;
};

TEST_F(DirectoryTest, CountAndWalkGiveEveryEntryOnce) {
    quendal::platform::FaultSystem faults;
    quendal::platform::ScopedSystem installed(faults);
    BDirectory folder(scratch_.Path().c_str());
    ASSERT_EQ(folder.InitCheck(), B_OK);
    EXPECT_EQ(folder.CountEntries(), 6);
    ASSERT_EQ(folder.Rewind(), B_OK);
    std::vector<std::string> first = WalkNames(folder);
    ASSERT_EQ(folder.Rewind(), B_OK);
    std::vector<std::string> second = WalkNames(folder);
    // Compared before sorting: a rewound walk over an unchanged folder repeats the same order.
    EXPECT_EQ(first, second);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, all_);
    // One pass each for the count and the two walks: a walk keeps no copy of
    // the folder's names, which a huge folder would make large.
    EXPECT_EQ(faults.CountOf(Call::kReadDir), 3u * 7u);
    EXPECT_EQ(faults.CountOf(Call::kOpen), 0u) << "an entry was opened";
}

// The scan reads one attribute per person; anything more multiplies over a
// folder of a hundred thousand people.
TEST_F(DirectoryTest, ReadingOneAttributePerEntryCostsOneCallEach) {
    quendal::platform::FaultSystem faults;
    quendal::platform::ScopedSystem installed(faults);
    BDirectory folder(scratch_.Path().c_str());
    BEntry entry;
    BNode node;
    char buffer[1024];
    int found = 0;
    folder.Rewind();
    // Drops the calls made while opening and rewinding, so that the log holds the loop alone.
    faults.ClearLog();
    while (folder.GetNextEntry(&entry) == B_OK) {
        node.SetTo(&entry);
        ASSERT_EQ(node.InitCheck(), B_OK);
        ssize_t read = node.ReadAttr("META:birthday", B_STRING_TYPE, 0, buffer, sizeof buffer);
        EXPECT_TRUE(read == 10 || read == B_ENTRY_NOT_FOUND) << entry.Name() << ": " << read;
        // tobob points at bob but counts only if the link is followed, which would make `found` 2.
        found += read == 10;
        node.Unset();
    }
    EXPECT_EQ(found, 1) << "a link was followed to its target's attributes";
    EXPECT_EQ(faults.CountOf(Call::kGetXattr), 6u);
    // Thirteen in all: six attribute reads, six names and the read that finds the end. Setting the
    // entry and the node must therefore make no call of their own.
    EXPECT_EQ(faults.Log().size(), 6u + 7u);  // reads, readdir to the end
}

TEST_F(DirectoryTest, MissingFolderAndFailedReadAreErrors) {
    BDirectory missing(scratch_.Sub("people").c_str());
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
    EXPECT_LT(missing.CountEntries(), 0);
    BEntry entry;
    EXPECT_NE(missing.GetNextEntry(&entry), B_OK);

    quendal::platform::FaultSystem faults;
    // The first name is read, the second read fails, and the fault is then spent, so the next
    // count runs to the end.
    faults.FailNthOf(Call::kReadDir, 2, EIO);
    quendal::platform::ScopedSystem installed(faults);
    BDirectory folder(scratch_.Path().c_str());
    EXPECT_EQ(folder.CountEntries(), -EIO);
    EXPECT_EQ(folder.CountEntries(), 6) << "a later call reads the folder again";
}

// The walks every command shares, by entries and by names alone: the end
// is B_OK, a visitor's stop and a failed read of the folder come back as
// they are, never as the end.
TEST_F(DirectoryTest, ForEachEntryAndNameEndStopAndFail) {
    using Visit = std::function<status_t(const std::string& name)>;
    const std::function<status_t(BDirectory*, const Visit&)> walks[] = {
        [](BDirectory* folder, const Visit& visit) {
            return for_each_entry(folder, [&](const BEntry& entry) {
                EXPECT_EQ(std::string(entry.Path()),
                          std::string(folder->Path()) + "/" + entry.Name());
                return visit(entry.Name());
            });
        },
        [](BDirectory* folder, const Visit& visit) {
            return for_each_name(folder,
                                 [&](std::string_view name) { return visit(std::string(name)); });
        },
    };
    for (const auto& walk : walks) {
        std::vector<std::string> names;
        BDirectory folder(scratch_.Path().c_str());
        EXPECT_EQ(
            walk(&folder, [&](const std::string& name) { return names.push_back(name), B_OK; }),
            B_OK);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, all_);

        int visits = 0;
        // The first walk ran to the end, so without a rewind this one would visit nothing and give
        // B_OK.
        ASSERT_EQ(folder.Rewind(), B_OK);
        EXPECT_EQ(walk(&folder,
                       [&](const std::string&) -> status_t {
                           return ++visits == 2 ? B_BAD_VALUE : B_OK;
                       }),
                  B_BAD_VALUE);
        EXPECT_EQ(visits, 2);

        quendal::platform::FaultSystem faults;
        faults.FailNthOf(Call::kReadDir, 3, EIO);
        quendal::platform::ScopedSystem installed(faults);
        visits = 0;
        // Rewind opens the folder but reads no name, so the third ReadDir is the walk's third: two
        // visits, then the error.
        ASSERT_EQ(folder.Rewind(), B_OK);
        EXPECT_EQ(walk(&folder, [&](const std::string&) -> status_t { return ++visits, B_OK; }),
                  B_ERROR);
        EXPECT_EQ(visits, 2);
    }
}

TEST_F(DirectoryTest, EmptyFolderHasNoEntries) {
    BDirectory folder(scratch_.Sub("sub").c_str());
    EXPECT_EQ(folder.CountEntries(), 0);
    BEntry entry;
    EXPECT_EQ(folder.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);
}

TEST_F(DirectoryTest, FindEntryTellsWhetherTheNameIsThere) {
    BDirectory folder(scratch_.Path().c_str());
    BEntry entry;
    // The link's target does not exist, so success shows that the link itself is looked up.
    EXPECT_EQ(folder.FindEntry("dangling", &entry), B_OK);
    EXPECT_EQ(entry.Path(), scratch_.Sub("dangling"));
    EXPECT_EQ(folder.FindEntry("Quendal.Settings", &entry), B_ENTRY_NOT_FOUND);
    // The miss clears the entry that the lookup before had set.
    EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
}

TEST_F(DirectoryTest, CreateFileMakesTheFileAndKeepsAnExistingOne) {
    BDirectory folder(scratch_.Path().c_str());
    BFile file;
    EXPECT_EQ(folder.CreateFile("Quendal.Settings", &file), B_OK);
    EXPECT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch_.Sub("Quendal.Settings")));

    WriteFile(scratch_.Sub("ann"), "kept");
    EXPECT_EQ(folder.CreateFile("ann", &file), B_OK);
    file.Unset();
    EXPECT_EQ(ReadFile(scratch_.Sub("ann")), "kept");
    // Only the third argument turns an existing file into an error.
    EXPECT_EQ(folder.CreateFile("ann", &file, true), B_FILE_EXISTS);
}

}  // namespace
