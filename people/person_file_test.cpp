/*
 * Tests Person file names and PeopleFolder against real files in a scratch home. Expected results
 * are read back through RawXattr and a plain listing of the folder, not through PeopleFolder, so
 * what it reports is compared with what is on the disk. Files are set up with Make, then Save is
 * called on the same folder object or on a newly opened one, which has to find the people from the
 * stored attributes. The UID tests build on the same fixture and go on to sources and dry runs.
 */
#include "people/person_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using quendal::testkit::RawXattr;

// Both are std::string, not C strings, so that a case can hold a NUL inside the name.
struct FileNameCase {
    std::string name;
    std::string fileName;
};

TEST(PersonFileName, KeepsTheNameInsideTheFolder) {
    const FileNameCase cases[] = {
        {"Ann Smith", "Ann Smith"},
        {"AC/DC", "AC_DC"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {".hidden", "_hidden"},
        {"..", "_."},
        {"<b>Bob</b> & \"Co\"", "<b>Bob<_b> & \"Co\""},
        {std::string("a\nb\0c\x7f", 6), "a_b_c_"},
        {"  Ann  ", "Ann"},
        {"", "Unnamed"},
        {" \t ", "Unnamed"},
    };
    for (const auto& [name, fileName] : cases) {
        EXPECT_EQ(PersonFileName(name), fileName) << name;
    }
}

// 150 two-byte characters are 300 bytes, and the cut at 200 falls between two of them, so the full
// limit is used. With 199 one-byte characters before it, the two-byte one would end at byte 201,
// so it goes whole and 199 bytes stay.
TEST(PersonFileName, IsCutWithoutSplittingACharacter) {
    std::string umlauts;
    for (int i = 0; i < 150; ++i) {
        umlauts += "\xC3\xA4";
    }
    EXPECT_EQ(PersonFileName(umlauts).size(), kMaxFileNameBytes);
    EXPECT_EQ(PersonFileName(std::string(199, 'x') + "\xC3\xA4"), std::string(199, 'x'));
}

class PeopleFolderTest : public ::testing::Test {
protected:
    // Open makes the people folder when it is missing, so the tests can list it or put files into
    // it straight away.
    void SetUp() override { ASSERT_EQ(folder_.Open(), B_OK); }

    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home_.PeoplePath())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives no fixed order, so the names are sorted to compare with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // EXPECT, not ASSERT, because ASSERT returns without a value and can't be used in a function
    // that returns one.
    std::string Made(const Person& person) {
        std::string path;
        EXPECT_EQ(folder_.Make(person, &path), B_OK);
        return path;
    }

    // Declared before folder_, so the scratch home is there first and outlives it.
    quendal::testkit::ScratchHome home_;
    PeopleFolder folder_;
};

TEST_F(PeopleFolderTest, TakenNamesGetNumberedSuffixes) {
    Made({"Ann", "", std::nullopt, ""});
    Made({"Ann", "", std::nullopt, ""});
    EXPECT_EQ(Made({"Ann", "", std::nullopt, ""}), home_.PeoplePath() + "/Ann (3)");
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Ann", "Ann (2)", "Ann (3)"}));
}

TEST_F(PeopleFolderTest, NumberedLongNamesStayWithinTheLimit) {
    const std::string name(300, 'x');
    Made({name, "", std::nullopt, ""});
    const std::string second = Made({name, "", std::nullopt, ""});
    // The suffix " (2)" takes 4 bytes of the 200, so 196 of the name are left. Only the file name
    // is cut: the name attribute keeps all 300 bytes and its NUL.
    EXPECT_EQ(std::filesystem::path(second).filename().string(),
              std::string(kMaxFileNameBytes - 4, 'x') + " (2)");
    EXPECT_EQ(RawXattr(second, "user.META:name"), name + '\0');
}

// The folder is empty here, yet the name counts as taken and the first file already gets " (2)".
TEST_F(PeopleFolderTest, NameOfTheBirthdayPageIsNeverTaken) {
    EXPECT_EQ(Made({"Quendal.html", "", std::nullopt, ""}),
              home_.PeoplePath() + "/Quendal.html (2)");
}

TEST_F(PeopleFolderTest, ExistingFileOrLinkIsNeverWrittenThrough) {
    const std::string outside = home_.Path() + "/outside";
    quendal::testkit::WriteFile(outside, "keep");
    // The link makes the name "Ann" taken. Were it followed, the attributes would land on the file
    // outside the folder.
    std::filesystem::create_symlink(outside, home_.PeoplePath() + "/Ann");
    const std::string path = Made({"Ann", "", "1970-05-17", ""});
    EXPECT_EQ(path, home_.PeoplePath() + "/Ann (2)");
    EXPECT_EQ(quendal::testkit::ReadFile(outside), "keep");
    EXPECT_EQ(RawXattr(outside, "user.META:name"), std::nullopt);
}

TEST_F(PeopleFolderTest, SaveUpdatesTheFileOfTheSameNameAndEmail) {
    const std::string ann = Made({"Ann", "Ann@Example.com", "1970-05-17", ""});
    Made({"Ann", "other@example.com", std::nullopt, ""});
    // Starts as a value the test doesn't expect, so a Save that left it unset would fail the
    // check.
    Saved saved = Saved::kMade;
    std::string path;
    // A second folder object has made none of these files, so it must tell the two Anns apart by
    // the stored e-mails.
    PeopleFolder later;
    ASSERT_EQ(later.Open(), B_OK);
    ASSERT_EQ(later.Save({"Ann", "ann@example.com", "1971-06-18", ""}, &saved, &path), B_OK);
    EXPECT_EQ(saved, Saved::kUpdated);
    EXPECT_EQ(path, ann);
    EXPECT_EQ(RawXattr(ann, "user.META:birthday"), std::string("1971-06-18\0", 11));
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Ann", "Ann (2)"}));
}

TEST_F(PeopleFolderTest, SaveWithoutBirthdayLeavesTheStoredOne) {
    const std::string ann = Made({"Ann", "", "1970-05-17", ""});
    Saved saved = Saved::kMade;
    std::string path;
    ASSERT_EQ(folder_.Save({"Ann", "", std::nullopt, ""}, &saved, &path), B_OK);
    EXPECT_EQ(saved, Saved::kUnchanged);
    EXPECT_EQ(RawXattr(ann, "user.META:birthday"), std::string("1970-05-17\0", 11));
}

// Fails each system call of making a Person file in turn: every run either
// makes the whole file or reports the failure and leaves no file behind.
TEST_F(PeopleFolderTest, FailedCallLeavesEitherTheWholeFileOrNone) {
    const Person person{"Ann", "ann@example.com", "1970-05-17", ""};
    // Has no upper bound: the loop ends at the first n beyond the calls made, when nothing was
    // injected and the run must succeed.
    for (size_t n = 1;; ++n) {
        quendal::platform::FaultSystem faults;
        faults.FailNth(n, ENOSPC);
        std::string path;
        status_t status = B_OK;
        {
            quendal::platform::ScopedSystem scoped(faults);
            PeopleFolder folder;
            status = folder.Open();
            if (status == B_OK) {
                status = folder.Make(person, &path);
            }
        }
        if (faults.InjectedCount() == 0) {
            EXPECT_EQ(status, B_OK);
            break;
        }
        // Success despite an injected failure is allowed, but then the birthday must be there. The
        // file is removed so that the next round starts from an empty folder, which the check
        // after a failure relies on.
        if (status == B_OK) {
            EXPECT_EQ(RawXattr(path, "user.META:birthday"), std::string("1970-05-17\0", 11));
            std::filesystem::remove(path);
        } else {
            EXPECT_EQ(FileNames(), std::vector<std::string>{}) << "call " << n;
        }
    }
}

}  // namespace

namespace {

// Adds a Save that takes the folder, as these tests save through several folder objects in turn.
class UidTest : public PeopleFolderTest {
protected:
    Saved Save(PeopleFolder* folder, const Person& person, std::string* path) {
        Saved saved = Saved::kMade;
        EXPECT_EQ(folder->Save(person, &saved, path), B_OK);
        return saved;
    }
};

TEST_F(UidTest, CardsWithDifferentUidsAreDifferentPeopleWhateverTheirNames) {
    std::string first;
    std::string second;
    EXPECT_EQ(Save(&folder_, {"Anna", "", std::nullopt, "uid-1"}, &first), Saved::kMade);
    EXPECT_EQ(Save(&folder_, {"Anna", "", std::nullopt, "uid-2"}, &second), Saved::kMade);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Anna", "Anna (2)"}));
    EXPECT_EQ(RawXattr(second, "user.QUENDAL:uid"), std::string("uid-2\0", 6));

    // A later import finds each by its UID, even after a new name and e-mail.
    PeopleFolder later;
    ASSERT_EQ(later.Open(), B_OK);
    std::string path;
    EXPECT_EQ(Save(&later, {"Anna B", "anna@example.org", "1980-01-02", "uid-2"}, &path),
              Saved::kUpdated);
    EXPECT_EQ(path, second);
    EXPECT_EQ(RawXattr(second, "user.META:name"), std::string("Anna B\0", 7));
    EXPECT_EQ(RawXattr(second, "user.META:email"), std::string("anna@example.org\0", 17));
    EXPECT_EQ(Save(&later, {"Anna", "", std::nullopt, "uid-1"}, &path), Saved::kUnchanged);
    EXPECT_EQ(path, first);
    // The person is now "Anna B", but the file is still "Anna (2)": an update changes attributes,
    // not the file name.
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Anna", "Anna (2)"}));
}

TEST_F(UidTest, AFileWithoutUidIsFoundByNameAndEmailAndTakesTheUid) {
    const std::string bo = Made({"Bo", "bo@example.org", std::nullopt, ""});
    std::string path;
    // The e-mail differs only in case, so the file matches; writing the UID is what makes this an
    // update.
    EXPECT_EQ(Save(&folder_, {"Bo", "BO@example.org", std::nullopt, "uid-9"}, &path),
              Saved::kUpdated);
    EXPECT_EQ(path, bo);
    EXPECT_EQ(RawXattr(bo, "user.QUENDAL:uid"), std::string("uid-9\0", 6));
    // Now it has a UID, another UID of the same name and e-mail is someone else.
    EXPECT_EQ(Save(&folder_, {"Bo", "bo@example.org", std::nullopt, "uid-10"}, &path),
              Saved::kMade);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Bo", "Bo (2)"}));
}

TEST_F(UidTest, KeptToASourceOnlyItsOwnFilesAreFoundOrLeftOver) {
    // Has no source attribute, so the sync must neither update it nor list it as left over. The
    // synced Cy therefore becomes "Cy (2)".
    const std::string handMade = Made({"Cy", "", "1970-05-17", ""});
    PeopleFolder sync;
    ASSERT_EQ(sync.Open(), B_OK);
    sync.KeepToSource("/cards");
    std::string cy;
    std::string dee;
    EXPECT_EQ(Save(&sync, {"Cy", "", "1971-01-01", ""}, &cy), Saved::kMade);
    EXPECT_EQ(Save(&sync, {"Dee", "", std::nullopt, ""}, &dee), Saved::kMade);
    EXPECT_EQ(RawXattr(cy, "user.QUENDAL:source"), std::string("/cards\0", 7));
    EXPECT_EQ(RawXattr(handMade, "user.META:birthday"), std::string("1970-05-17\0", 11));

    PeopleFolder again;
    ASSERT_EQ(again.Open(), B_OK);
    again.KeepToSource("/cards");
    again.SetDryRun(true);
    std::string path;
    EXPECT_EQ(Save(&again, {"Cy", "", "1972-02-02", ""}, &path), Saved::kUpdated);
    EXPECT_EQ(path, cy);
    EXPECT_EQ(Save(&again, {"Eve", "", std::nullopt, ""}, &path), Saved::kMade);
    // Cy was found by a Save and the hand-made file has no source, which leaves Dee. Eve was only
    // reported as made.
    EXPECT_EQ(again.NotSaved(), std::vector<std::string>{dee});
    EXPECT_EQ(again.Remove(dee), B_OK);
    // The dry run changed nothing.
    EXPECT_EQ(RawXattr(cy, "user.META:birthday"), std::string("1971-01-01\0", 11));
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Cy", "Cy (2)", "Dee"}));

    PeopleFolder other;
    ASSERT_EQ(other.Open(), B_OK);
    other.KeepToSource("/other");
    EXPECT_EQ(Save(&other, {"Zed", "", std::nullopt, ""}, &path), Saved::kMade);
    // The files of "/cards" are not left over for another source, and Zed was saved just now.
    EXPECT_EQ(other.NotSaved(), std::vector<std::string>{});
}

}  // namespace

}  // namespace quendal
