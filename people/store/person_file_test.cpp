#include "people/store/person_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using quendal::testkit::RawXattr;
using quendal::testkit::WithNul;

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
    void SetUp() override { ASSERT_EQ(folder_.Open(), B_OK); }

    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home_.PeoplePath())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A folder object as an import or sync starts it: the folder read.
    std::unique_ptr<PeopleFolder> Indexed(const std::string& source = "") {
        auto folder = std::make_unique<PeopleFolder>();
        EXPECT_EQ(folder->Open(), B_OK);
        std::string failed;
        EXPECT_EQ(folder->Index(&failed), B_OK) << failed;
        folder->SetSource(source);
        return folder;
    }

    std::string Made(const Person& person) {
        std::string path;
        EXPECT_EQ(folder_.Make(person, &path), B_OK);
        return path;
    }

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
    EXPECT_EQ(std::filesystem::path(second).filename().string(),
              std::string(kMaxFileNameBytes - 4, 'x') + " (2)");
    EXPECT_EQ(RawXattr(second, "user.META:name"), name + '\0');
}

TEST_F(PeopleFolderTest, NameOfTheBirthdayPageIsNeverTaken) {
    EXPECT_EQ(Made({"Quendal.html", "", std::nullopt, ""}),
              home_.PeoplePath() + "/Quendal.html (2)");
}

TEST_F(PeopleFolderTest, ExistingFileOrLinkIsNeverWrittenThrough) {
    const std::string outside = home_.Path() + "/outside";
    quendal::testkit::WriteFile(outside, "keep");
    std::filesystem::create_symlink(outside, home_.PeoplePath() + "/Ann");
    const std::string path = Made({"Ann", "", "1970-05-17", ""});
    EXPECT_EQ(path, home_.PeoplePath() + "/Ann (2)");
    EXPECT_EQ(quendal::testkit::ReadFile(outside), "keep");
    EXPECT_EQ(RawXattr(outside, "user.META:name"), std::nullopt);
}

TEST_F(PeopleFolderTest, SaveUpdatesTheFileOfTheSameNameAndEmail) {
    const std::string ann = Made({"Ann", "Ann@Example.com", "1970-05-17", ""});
    Made({"Ann", "other@example.com", std::nullopt, ""});
    Saved saved = Saved::kMade;
    std::string path;
    ASSERT_EQ(Indexed()->Save({"Ann", "ann@example.com", "1971-06-18", ""}, &saved, &path), B_OK);
    EXPECT_EQ(saved, Saved::kUpdated);
    EXPECT_EQ(path, ann);
    EXPECT_EQ(RawXattr(ann, "user.META:birthday"), std::string("1971-06-18\0", 11));
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Ann", "Ann (2)"}));
}

TEST_F(PeopleFolderTest, SaveWithoutBirthdayLeavesTheStoredOne) {
    const std::string ann = Made({"Ann", "", "1970-05-17", ""});
    Saved saved = Saved::kMade;
    std::string path;
    ASSERT_EQ(Indexed()->Save({"Ann", "", std::nullopt, ""}, &saved, &path), B_OK);
    EXPECT_EQ(saved, Saved::kUnchanged);
    EXPECT_EQ(RawXattr(ann, "user.META:birthday"), std::string("1970-05-17\0", 11));
}

// Fails each system call of making a Person file in turn: every run either
// makes the whole file or reports the failure and leaves no file behind.
TEST_F(PeopleFolderTest, FailedCallLeavesEitherTheWholeFileOrNone) {
    const Person person{"Ann", "ann@example.com", "1970-05-17", ""};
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
    const auto earlier = Indexed();
    EXPECT_EQ(Save(earlier.get(), {"Anna", "", std::nullopt, "uid-1"}, &first), Saved::kMade);
    EXPECT_EQ(Save(earlier.get(), {"Anna", "", std::nullopt, "uid-2"}, &second), Saved::kMade);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Anna", "Anna (2)"}));
    EXPECT_EQ(RawXattr(second, "user.QUENDAL:uid"), std::string("uid-2\0", 6));

    // A later import finds each by its UID, even after a new name and e-mail.
    const auto later = Indexed();
    std::string path;
    EXPECT_EQ(Save(later.get(), {"Anna B", "anna@example.org", "1980-01-02", "uid-2"}, &path),
              Saved::kUpdated);
    EXPECT_EQ(path, second);
    EXPECT_EQ(RawXattr(second, "user.META:name"), std::string("Anna B\0", 7));
    EXPECT_EQ(RawXattr(second, "user.META:email"), std::string("anna@example.org\0", 17));
    EXPECT_EQ(Save(later.get(), {"Anna", "", std::nullopt, "uid-1"}, &path), Saved::kUnchanged);
    EXPECT_EQ(path, first);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Anna", "Anna (2)"}));
    // The card is the truth: what it no longer has goes.
    EXPECT_EQ(Save(Indexed().get(), {"Anna C", "", std::nullopt, "uid-2"}, &path), Saved::kUpdated);
    EXPECT_EQ(RawXattr(second, "user.META:birthday"), std::nullopt);
    EXPECT_EQ(RawXattr(second, "user.META:email"), std::nullopt);
    EXPECT_EQ(Save(Indexed().get(), {"Anna C", "", std::nullopt, "uid-2"}, &path),
              Saved::kUnchanged);
}

// Two cards of one run with one UID: the first is kept whole.
TEST_F(UidTest, ASecondCardOfOneUidInOneRunIsATwinAndChangesNothing) {
    const auto folder = Indexed();
    std::string anna;
    std::string path;
    EXPECT_EQ(Save(folder.get(), {"Anna", "", "1970-05-17", "uid-1"}, &anna), Saved::kMade);
    EXPECT_EQ(Save(folder.get(), {"Bo", "", std::nullopt, "uid-1"}, &path), Saved::kTwin);
    EXPECT_EQ(path, anna);
    EXPECT_EQ(RawXattr(anna, "user.META:name"), std::string("Anna\0", 5));
    EXPECT_EQ(RawXattr(anna, "user.META:birthday"), std::string("1970-05-17\0", 11));
}

TEST_F(UidTest, AFileWithoutUidIsFoundByNameAndEmailAndTakesTheUid) {
    const std::string bo = Made({"Bo", "bo@example.org", std::nullopt, ""});
    std::string path;
    const auto folder = Indexed();
    EXPECT_EQ(Save(folder.get(), {"Bo", "BO@example.org", std::nullopt, "uid-9"}, &path),
              Saved::kUpdated);
    EXPECT_EQ(path, bo);
    EXPECT_EQ(RawXattr(bo, "user.QUENDAL:uid"), std::string("uid-9\0", 6));
    // Now it has a UID, another UID of the same name and e-mail is someone else.
    EXPECT_EQ(Save(folder.get(), {"Bo", "bo@example.org", std::nullopt, "uid-10"}, &path),
              Saved::kMade);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Bo", "Bo (2)"}));
}

TEST_F(UidTest, KeptToASourceOnlyItsOwnFilesAreFoundOrLeftOver) {
    const std::string handMade = Made({"Cy", "", "1970-05-17", ""});
    const auto sync = Indexed("/cards");
    std::string cy;
    std::string dee;
    EXPECT_EQ(Save(sync.get(), {"Cy", "", "1971-01-01", ""}, &cy), Saved::kMade);
    EXPECT_EQ(Save(sync.get(), {"Dee", "", std::nullopt, ""}, &dee), Saved::kMade);
    EXPECT_EQ(RawXattr(cy, "user.QUENDAL:source"), std::string("/cards\0", 7));
    EXPECT_EQ(RawXattr(handMade, "user.META:birthday"), std::string("1970-05-17\0", 11));

    const auto again = Indexed("/cards");
    again->SetDryRun(true);
    std::string path;
    EXPECT_EQ(Save(again.get(), {"Cy", "", "1972-02-02", ""}, &path), Saved::kUpdated);
    EXPECT_EQ(path, cy);
    EXPECT_EQ(Save(again.get(), {"Eve", "", std::nullopt, ""}, &path), Saved::kMade);
    const auto left = again->NotSaved();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, dee);
    EXPECT_EQ(left[0].reason, PeopleFolder::KeepReason::kNone);
    bool changed = true;
    EXPECT_EQ(again->Remove(dee, &changed), B_OK);
    EXPECT_FALSE(changed);
    // The dry run changed nothing.
    EXPECT_EQ(RawXattr(cy, "user.META:birthday"), std::string("1971-01-01\0", 11));
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Cy", "Cy (2)", "Dee"}));

    const auto other = Indexed("/other");
    EXPECT_EQ(Save(other.get(), {"Zed", "", std::nullopt, ""}, &path), Saved::kMade);
    EXPECT_TRUE(other->NotSaved().empty());
}

// A synced file whose values someone changed is neither updated nor
// removed; the values of a killed update (the card's own) are no such change.
TEST_F(UidTest, ASyncedFileChangedByHandIsLeftAlone) {
    std::string ann;
    std::string bo;
    const auto sync = Indexed("/cards");
    EXPECT_EQ(Save(sync.get(), {"Ann", "", "1970-05-17", "uid-a"}, &ann), Saved::kMade);
    EXPECT_EQ(Save(sync.get(), {"Bo", "", "1980-01-01", "uid-b"}, &bo), Saved::kMade);
    BNode(ann.c_str()).WriteAttr("META:birthday", B_STRING_TYPE, 0, "1970-05-18", 11);
    BNode(bo.c_str()).WriteAttr("META:name", B_STRING_TYPE, 0, "Bo B", 5);
    std::string path;
    const auto again = Indexed("/cards");
    EXPECT_EQ(Save(again.get(), {"Ann", "", "1970-05-17", "uid-a"}, &path), Saved::kHandChanged);
    EXPECT_EQ(RawXattr(ann, "user.META:birthday"), std::string("1970-05-18\0", 11));
    // Bo's new name is the card's: a killed update wrote it, the record follows.
    EXPECT_EQ(Save(again.get(), {"Bo B", "", "1980-01-01", "uid-b"}, &path), Saved::kUnchanged);
    const auto gone = Indexed("/cards");
    const auto left = gone->NotSaved();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].path == ann && left[0].reason == PeopleFolder::KeepReason::kChangedByHand);
    EXPECT_TRUE(left[1].path == bo && left[1].reason == PeopleFolder::KeepReason::kNone);
}

// The anniversary is carried as the birthday is: made, updated and removed
// with the card, recorded as written, and a hand's change of it (also
// beside a record of an earlier version, which wrote none) is left alone.
TEST_F(UidTest, TheAnniversaryFollowsTheCardAndAHandsChangeOfItIsKept) {
    const auto anniversary = [](const std::string& path) {
        return RawXattr(path, "user.META:anniversary");
    };
    std::string ann;
    std::string path;
    EXPECT_EQ(Save(Indexed("/cards").get(), {"Ann", "", std::nullopt, "uid-a", "2016-06-11"}, &ann),
              Saved::kMade);
    EXPECT_EQ(anniversary(ann), std::string("2016-06-11\0", 11));
    EXPECT_EQ(RawXattr(ann, "user.QUENDAL:written"), WithNul("3:Ann-0:10:2016-06-11"));
    EXPECT_EQ(
        Save(Indexed("/cards").get(), {"Ann", "", std::nullopt, "uid-a", "0000-06-12"}, &path),
        Saved::kUpdated);
    EXPECT_EQ(anniversary(ann), std::string("0000-06-12\0", 11));
    EXPECT_EQ(Save(Indexed("/cards").get(), {"Ann", "", std::nullopt, "uid-a"}, &path),
              Saved::kUpdated);
    EXPECT_EQ(anniversary(ann), std::nullopt);
    EXPECT_EQ(RawXattr(ann, "user.QUENDAL:written"), WithNul("3:Ann-0:"));

    // Set by hand beside the record that says none was written.
    BNode(ann.c_str()).WriteAttr("META:anniversary", B_STRING_TYPE, 0, "2001-02-03", 11);
    EXPECT_EQ(
        Save(Indexed("/cards").get(), {"Ann", "", std::nullopt, "uid-a", "2016-06-11"}, &path),
        Saved::kHandChanged);
    EXPECT_EQ(anniversary(ann), std::string("2001-02-03\0", 11));
    const auto gone = Indexed("/cards");
    ASSERT_EQ(gone->NotSaved().size(), 1u);
    EXPECT_EQ(gone->NotSaved()[0].reason, PeopleFolder::KeepReason::kChangedByHand);
    // An import found by name takes a given anniversary and keeps a stored one.
    const std::string bo = Made({"Bo", "bo@example.org", std::nullopt, ""});
    EXPECT_EQ(
        Save(Indexed().get(), {"Bo", "bo@example.org", std::nullopt, "", "2010-01-01"}, &path),
        Saved::kUpdated);
    EXPECT_EQ(Save(Indexed().get(), {"Bo", "bo@example.org", std::nullopt, ""}, &path),
              Saved::kUnchanged);
    EXPECT_EQ(anniversary(bo), std::string("2010-01-01\0", 11));
}

// A failed sync of the new file's data makes no person; a made one is
// linked first and its folder synced after, so that the name lasts.
TEST_F(PeopleFolderTest, AFailedSyncOfANewPersonMakesNoneAndTheFolderIsSyncedAfterTheLink) {
    using quendal::platform::Call;
    const Person ann{"Ann", "", "1970-05-17", ""};
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        quendal::platform::FaultSystem faults;
        if (!unnamed) {
            faults.FailEvery(Call::kOpenUnnamed, EOPNOTSUPP);
        }
        faults.FailNthOf(Call::kFsync, 1, EIO);
        std::string path;
        {
            quendal::platform::ScopedSystem scoped(faults);
            EXPECT_EQ(folder_.Make(ann, &path), B_ERROR);
        }
        EXPECT_EQ(FileNames(), std::vector<std::string>{});

        faults.ClearFaults();
        faults.ClearLog();
        {
            quendal::platform::ScopedSystem scoped(faults);
            ASSERT_EQ(folder_.Make(ann, &path), B_OK);
        }
        const auto& log = faults.Log();
        const auto named = std::find_if(log.begin(), log.end(), [&path](const auto& call) {
            return (call.call == Call::kLink || call.call == Call::kRename) && call.subject == path;
        });
        ASSERT_NE(named, log.end());
        EXPECT_TRUE(std::any_of(named, log.end(), [this](const auto& call) {
            return call.call == Call::kFsync && call.subject == home_.PeoplePath();
        })) << "the folder is not synced after the new name";
        std::filesystem::remove(path);
    }
}

// A changed person is a new file carrying every attribute of the old one
// (those of other programs, their type records or none, the content, the
// mode and the owner), with or without unnamed files; a sync's later look
// at it follows the new file.
TEST_F(UidTest, AnUpdateCarriesTheWholeFileAndTheSyncFollowsIt) {
    using quendal::platform::Call;
    const std::pair<Call, int> refusals[] = {
        {Call::kCount, 0}, {Call::kOpenUnnamed, EOPNOTSUPP}, {Call::kLink, ENOENT}};
    for (const auto& [refused, error] : refusals) {
        SCOPED_TRACE(refused == Call::kCount ? "unnamed" : CallName(refused));
        std::string ann;
        EXPECT_EQ(Save(Indexed("/cards").get(), {"Ann", "a@x", "1970-05-17", "uid-a"}, &ann),
                  Saved::kMade);
        ASSERT_EQ(BNode(ann.c_str()).WriteAttr("META:nickname", B_STRING_TYPE, 0, "Annie", 6), 6);
        ASSERT_TRUE(quendal::testkit::SetRawXattr(ann, "user.other", std::string("\x01\0raw", 5)));
        quendal::testkit::WriteFile(ann, "notes");
        ASSERT_EQ(chmod(ann.c_str(), 0604), 0);
        // A run as root keeps the person its owner's.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(ann.c_str(), 4321, 4322), 0);
        }
        auto before = quendal::testkit::RawXattrs(ann);
        struct stat old {};
        ASSERT_EQ(stat(ann.c_str(), &old), 0);

        quendal::platform::FaultSystem faults;
        if (refused != Call::kCount) {
            faults.FailEvery(refused, error);
        }
        std::string path;
        quendal::platform::ScopedSystem scoped(faults);
        const auto sync = Indexed("/cards");
        EXPECT_EQ(Save(sync.get(), {"Ann B", "", "1971-06-18", "uid-a"}, &path), Saved::kUpdated);
        EXPECT_EQ(path, ann);
        EXPECT_EQ(FileNames(), std::vector<std::string>{"Ann"});
        auto after = quendal::testkit::RawXattrs(ann);
        EXPECT_EQ(after["user.META:name"], std::string("Ann B\0", 6));
        EXPECT_EQ(after["user.META:birthday"], std::string("1971-06-18\0", 11));
        EXPECT_EQ(after.count("user.META:email"), 0u);
        EXPECT_EQ(after.count("user.quendal.type.META:email"), 0u);
        for (const char* changed :
             {"user.META:name", "user.quendal.type.META:name", "user.META:email",
              "user.quendal.type.META:email", "user.META:birthday", "user.QUENDAL:written",
              "user.quendal.type.QUENDAL:written"}) {
            before.erase(changed);
            after.erase(changed);
        }
        EXPECT_EQ(after, before);
        EXPECT_EQ(quendal::testkit::ReadFile(ann), "notes");
        struct stat now {};
        ASSERT_EQ(stat(ann.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, 0604u);
        EXPECT_EQ(now.st_uid, old.st_uid);
        EXPECT_EQ(now.st_gid, old.st_gid);
        EXPECT_NE(now.st_ino, old.st_ino);
        // What the sync knows of the file is the new file: its own check
        // before an unlink finds it unchanged.
        bool changed = true;
        EXPECT_EQ(sync->Remove(ann, &changed), B_OK);
        EXPECT_FALSE(changed);
        EXPECT_EQ(FileNames(), std::vector<std::string>{});
    }
}

// A card whose UID no file holds is the one person of its name and e-mail,
// else of its name and birthday, that no card has claimed (imported from a
// phone, added or made by hand), and the sync takes it over; one of those
// already claimed is someone else; several are no answer.
TEST_F(UidTest, ACardOfANewUidTakesOverTheOneUnclaimedPersonItMatches) {
    const Person noah{"Noah Cohen", "noah@example.org", "1980-03-04", ""};
    struct Case {
        const char* what;
        std::string source;          // of the first person: imported, or synced from there
        std::vector<Person> folder;  // the others added
        Person card;
        Saved saved;
    };
    const Case cases[] = {
        {"same name and e-mail",
         "",
         {noah},
         {"Noah Cohen", "NOAH@example.org", "1980-03-04", "u"},
         Saved::kUpdated},
        {"new e-mail, same birthday",
         "",
         {noah},
         {"Noah Cohen", "n@new.org", "1980-03-04", "u"},
         Saved::kUpdated},
        {"a birthday without its year",
         "",
         {{"Noah Cohen", "", "0000-03-04", ""}},
         {"Noah Cohen", "n@new.org", "0000-03-04", "u"},
         Saved::kUpdated},
        {"another birthday",
         "",
         {noah},
         {"Noah Cohen", "n@new.org", "1981-03-04", "u"},
         Saved::kMade},
        {"synced from elsewhere",
         home_.Path(),
         {noah},
         {"Noah Cohen", "noah@example.org", "1980-03-04", "u"},
         Saved::kMade},
        {"claimed by another UID",
         "",
         {{"Noah Cohen", "noah@example.org", "1980-03-04", "other"}},
         {"Noah Cohen", "noah@example.org", "1980-03-04", "u"},
         Saved::kMade},
        {"two of them",
         "",
         {noah, noah},
         {"Noah Cohen", "noah@example.org", "", "u"},
         Saved::kAlike},
        {"two by birthday",
         "",
         {noah, {"Noah Cohen", "other@example.org", "1980-03-04", ""}},
         {"Noah Cohen", "n@new.org", "1980-03-04", "u"},
         Saved::kAlike},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home_.PeoplePath());
        ASSERT_EQ(folder_.Open(), B_OK);
        std::vector<std::string> paths(1);
        EXPECT_EQ(Save(Indexed(c.source).get(), c.folder.front(), &paths.front()), Saved::kMade);
        PeopleFolder add;
        ASSERT_EQ(add.Open(), B_OK);
        for (size_t i = 1; i < c.folder.size(); ++i) {
            ASSERT_EQ(add.Make(c.folder[i], &paths.emplace_back()), B_OK);
        }
        const auto before = quendal::testkit::RawXattrs(paths.front());
        const auto sync = Indexed("/book");
        std::string path;
        EXPECT_EQ(Save(sync.get(), c.card, &path), c.saved);
        if (c.saved == Saved::kUpdated) {
            EXPECT_EQ(path, paths.front());
            EXPECT_EQ(RawXattr(path, "user.QUENDAL:uid"), std::string("u\0", 2));
            EXPECT_EQ(RawXattr(path, "user.QUENDAL:source"), std::string("/book\0", 6));
            EXPECT_EQ(RawXattr(path, "user.META:email"), c.card.email + '\0');
            // From now on it is the card's: gone from the source, it goes.
            const auto later = Indexed("/book");
            ASSERT_EQ(later->NotSaved().size(), 1u);
            EXPECT_EQ(later->NotSaved()[0].reason, PeopleFolder::KeepReason::kNone);
        } else if (c.saved == Saved::kAlike) {
            EXPECT_EQ(sync->Alike().size(), 2u);
            EXPECT_EQ(quendal::testkit::RawXattrs(paths.front()), before);
            EXPECT_EQ(FileNames().size(), 2u);
        } else {
            EXPECT_NE(path, paths.front());
        }
    }
}

// An imported person changed by hand since is the user's: a card of a new
// UID leaves it as it is, and makes no twin of it either.
TEST_F(UidTest, AnImportedPersonChangedByHandIsNotTakenOver) {
    std::string noah;
    EXPECT_EQ(Save(Indexed().get(), {"Noah", "n@x", "1980-03-04", ""}, &noah), Saved::kMade);
    BNode(noah.c_str()).WriteAttr("META:birthday", B_STRING_TYPE, 0, "1980-03-05", 11);
    std::string path;
    EXPECT_EQ(Save(Indexed("/book").get(), {"Noah", "n@x", "1980-03-04", "u"}, &path),
              Saved::kHandChanged);
    EXPECT_EQ(path, noah);
    EXPECT_EQ(RawXattr(noah, "user.QUENDAL:uid"), std::nullopt);
    EXPECT_EQ(RawXattr(noah, "user.META:birthday"), std::string("1980-03-05\0", 11));
    EXPECT_EQ(FileNames(), std::vector<std::string>{"Noah"});
}

// A card without a UID is also the one person of its name and birthday,
// who then gets the card's e-mail: a newer phone export makes no twin.
TEST_F(UidTest, ACardWithoutUidFindsTheOnePersonOfItsNameAndBirthday) {
    std::string ann;
    EXPECT_EQ(Save(Indexed().get(), {"Ann", "old@example.org", "1970-05-17", ""}, &ann),
              Saved::kMade);
    std::string path;
    EXPECT_EQ(Save(Indexed().get(), {"Ann", "new@example.org", "1970-05-17", ""}, &path),
              Saved::kUpdated);
    EXPECT_EQ(path, ann);
    EXPECT_EQ(RawXattr(ann, "user.META:email"), std::string("new@example.org\0", 16));
    // A second Ann of that birthday: the next card is neither of them.
    Made({"Ann", "third@example.org", "1970-05-17", ""});
    const auto folder = Indexed();
    EXPECT_EQ(Save(folder.get(), {"Ann", "fourth@example.org", "1970-05-17", ""}, &path),
              Saved::kAlike);
    EXPECT_EQ(std::string(folder->FoundBy()), "name and birthday");
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Ann", "Ann (2)"}));
}

// A file that holds a card's UID but no name is no person: the card's
// person is made beside it, and the file is left as it is.
TEST_F(UidTest, ASyncOverANamelessFileOfTheUidMakesANewPerson) {
    const std::string nameless = home_.PeoplePath() + "/Nameless";
    quendal::testkit::WriteFile(nameless, "");
    ASSERT_EQ(BNode(nameless.c_str()).WriteAttr("QUENDAL:uid", B_STRING_TYPE, 0, "uid-n", 6), 6);
    std::string path;
    EXPECT_EQ(Save(Indexed("/cards").get(), {"Nia", "", std::nullopt, "uid-n"}, &path),
              Saved::kMade);
    EXPECT_EQ(path, home_.PeoplePath() + "/Nia");
    EXPECT_EQ(RawXattr(nameless, "user.META:name"), std::nullopt);
}

// Of two files of one UID (a copy), a sync updates the one not changed by
// hand, whichever the folder lists first.
TEST_F(UidTest, OfTwoFilesOfOneUidTheOneNotChangedByHandIsUpdated) {
    for (const bool firstChanged : {true, false}) {
        SCOPED_TRACE(firstChanged ? "the first changed" : "the second changed");
        std::filesystem::remove_all(home_.PeoplePath());
        ASSERT_EQ(folder_.Open(), B_OK);
        std::string ann;
        EXPECT_EQ(Save(Indexed("/cards").get(), {"Ann", "", "1970-05-17", "uid-a"}, &ann),
                  Saved::kMade);
        const std::string copy = home_.PeoplePath() + "/Ann copy";
        std::filesystem::copy_file(ann, copy);
        for (const auto& [name, value] : quendal::testkit::RawXattrs(ann)) {
            quendal::testkit::SetRawXattr(copy, name, value);
        }
        std::string path;
        // The index meets them in the folder's order.
        const std::vector<std::string> order = quendal::testkit::NamesIn(home_.PeoplePath());
        const std::string changed = home_.PeoplePath() + "/" + (firstChanged ? order[0] : order[1]);
        const std::string kept = changed == ann ? copy : ann;
        BNode(changed.c_str()).WriteAttr("META:birthday", B_STRING_TYPE, 0, "1970-05-18", 11);
        EXPECT_EQ(Save(Indexed("/cards").get(), {"Ann", "", "1971-01-01", "uid-a"}, &path),
                  Saved::kUpdated);
        EXPECT_EQ(path, kept);
        EXPECT_EQ(RawXattr(changed, "user.META:birthday"), std::string("1970-05-18\0", 11));
    }
}

// A plain import is the user's own word: it updates a synced person even
// where it was changed by hand, which a sync leaves alone.
TEST_F(UidTest, APlainImportUpdatesASyncedPersonChangedByHand) {
    std::string ann;
    EXPECT_EQ(Save(Indexed("/cards").get(), {"Ann", "", "1970-05-17", "uid-a"}, &ann),
              Saved::kMade);
    BNode(ann.c_str()).WriteAttr("META:birthday", B_STRING_TYPE, 0, "1970-05-18", 11);
    std::string path;
    EXPECT_EQ(Save(Indexed("/cards").get(), {"Ann", "", "1971-01-01", "uid-a"}, &path),
              Saved::kHandChanged);
    EXPECT_EQ(Save(Indexed().get(), {"Ann", "", "1971-01-01", "uid-a"}, &path), Saved::kUpdated);
    EXPECT_EQ(RawXattr(ann, "user.META:birthday"), std::string("1971-01-01\0", 11));
}

// A Person file that cannot be read stops the index, naming it; one whose
// values are longer than a page read is read whole.
TEST_F(PeopleFolderTest, IndexReadsLongValuesWholeAndFailsOnAnUnreadableFile) {
    const std::string name = "Long " + std::string(1500, 'x');
    const std::string path = Made({name, "", std::nullopt, "uid-long"});
    std::string found;
    Saved saved = Saved::kMade;
    ASSERT_EQ(Indexed()->Save({name, "", std::nullopt, "uid-long"}, &saved, &found), B_OK);
    EXPECT_EQ(saved, Saved::kUnchanged);
    EXPECT_EQ(found, path);

    quendal::platform::FaultSystem faults;
    faults.FailNthOf(quendal::platform::Call::kGetXattr, 2, EIO);
    quendal::platform::ScopedSystem scoped(faults);
    PeopleFolder folder;
    ASSERT_EQ(folder.Open(), B_OK);
    std::string failed;
    EXPECT_EQ(folder.Index(&failed), B_ERROR);
    EXPECT_EQ(failed, path);
}

}  // namespace

}  // namespace quendal
