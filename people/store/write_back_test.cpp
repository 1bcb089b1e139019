// sync --both from the command line: what was changed here reaches the
// cards, and nothing else does.
#include "people/store/write_back.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "people/commands.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {
namespace {

using quendal::testkit::RawXattr;
using quendal::testkit::ReadFile;
using quendal::testkit::SetRawXattr;
using quendal::testkit::WithNul;
using quendal::testkit::WriteFile;

// Replaced picks its lines out of this text, so each search string must occur here.
// X-PHONETIC-LAST-NAME repeats the family name and TEL holds a number, so a comparison of the
// whole file shows whether a write touched more than the property meant.
const std::string kAnnaCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nN:Berger;Anna;;;\r\nFN:Anna Berger\r\n"
    "BDAY:1986-12-25\r\nEMAIL;TYPE=INTERNET:anna@example.org\r\nTEL;TYPE=CELL:+49 1\r\n"
    "X-PHONETIC-LAST-NAME:Berger\r\nEND:VCARD\r\n";

// Every test starts with a book of one card that a plain sync, without --both, has already brought
// in. Anna's Person file therefore exists and belongs to the book before the test body runs.
class WriteBackTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps gtest from running the test body, so no test works on a book that
    // was never synced.
    void SetUp() override {
        book_ = home_.Path() + "/book";
        std::filesystem::create_directories(book_);
        // The file must exist before its mode can be set. The 0600 given next is what the birthday
        // test looks for after the card was rewritten.
        WriteFile(Card(), kAnnaCard);
        ::chmod(Card().c_str(), 0600);
        ASSERT_EQ(Run({"sync", book_}), 0) << err_.str();
    }

    // Runs one command in this process and gives its exit code. Both streams are emptied first, so
    // out_ and err_ hold the last run only; look at them before the next call.
    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunPeople(args, out_, err_);
    }

    std::string Card() const { return book_ + "/anna.vcf"; }
    std::string Anna() const { return home_.PeoplePath() + "/Anna Berger"; }
    // Changes a person as a user would by hand, past the program. The value is stored with its
    // closing NUL, the form the tests also expect when they read an attribute back. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void Set(const std::string& path, const std::string& attribute, const std::string& value) {
        ASSERT_TRUE(SetRawXattr(path, "user." + attribute, WithNul(value)));
    }

    quendal::testkit::ScratchHome home_;
    // What the last sync --both left is kept under the scratch home.
    quendal::testkit::ScopedEnv state_{"XDG_STATE_HOME", std::nullopt};
    // Set in SetUp, since it lies under the scratch home; Card() builds on it and is of no use
    // before that.
    std::string book_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Replaces the first occurrence only. When `from` does not occur, find gives npos and replace
// throws std::out_of_range, so a mistyped search string fails the test instead of comparing
// unchanged text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

TEST_F(WriteBackTest, ABirthdayCorrectedHereIsWrittenIntoTheCardAlone) {
    Set(Anna(), "META:birthday", "1986-12-27");
    ASSERT_EQ(Run({"sync", "--both", "--dry-run", book_}), 0) << err_.str();
    // Anna counts as a card written and not as unchanged too, which is why all four counts of
    // people are 0.
    EXPECT_EQ(out_.str(), "would write the birthday of " + Anna() + " into " + Card() +
                              "\nwould sync: 0 made, 0 updated, 0 removed, 0 unchanged; cards: 1 "
                              "written, 0 made\n");
    EXPECT_EQ(ReadFile(Card()), kAnnaCard);
    // Taken after the dry run and before the real one, to show below that the real run renews this
    // attribute.
    const auto written = RawXattr(Anna(), "user.QUENDAL:written");

    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "wrote the birthday of " + Anna() + " into " + Card() +
                              "\nsynced: 0 made, 0 updated, 0 removed, 0 unchanged; cards: 1 "
                              "written, 0 made\n");
    EXPECT_EQ(err_.str(), "");
    // Compares the whole file, so line ends, property order and the properties not concerned must
    // all come through the write.
    EXPECT_EQ(ReadFile(Card()), Replaced(kAnnaCard, "BDAY:1986-12-25", "BDAY:1986-12-27"));
    struct stat info {};
    ASSERT_EQ(::stat(Card().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with setuid, setgid
    // and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the card is no longer private";
    EXPECT_NE(RawXattr(Anna(), "user.QUENDAL:written"), written);
    EXPECT_EQ(RawXattr(Anna(), "user.META:birthday"), WithNul("1986-12-27"));

    // In step: the next run, either way, changes nothing.
    for (const char* both : {"--both", "--recursive"}) {
        // The second round runs without --both: a plain sync must not take the birthday just
        // written for a change by hand either.
        ASSERT_EQ(Run({"sync", both, book_}), 0) << err_.str();
        EXPECT_EQ(err_.str(), "") << both;
        EXPECT_NE(out_.str().find("0 updated, 0 removed, 1 unchanged"), std::string::npos)
            << out_.str();
    }
}

TEST_F(WriteBackTest, AnAnniversaryGivenHereIsAddedToTheCard) {
    Set(Anna(), "META:anniversary", "2012-08-09");
    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    // A property the card lacks goes in right before END:VCARD; this 3.0 card gets it as
    // X-ANNIVERSARY.
    EXPECT_EQ(ReadFile(Card()),
              Replaced(kAnnaCard, "END:VCARD", "X-ANNIVERSARY:2012-08-09\r\nEND:VCARD"));
    // The second run has to read that property back as the person's anniversary, or the two sides
    // would differ again and the card be written once more.
    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    EXPECT_NE(out_.str().find("1 unchanged; cards: 0 written"), std::string::npos) << out_.str();
}

// A person changed here whom the source has not synced yet (imported from
// another file) is the card's to update, not the other way round: the
// change stays here with its note, and the card as it is.
TEST_F(WriteBackTest, AChangeOfAPersonOfNoSourceIsNotWrittenIntoACard) {
    const std::string cy =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cy\r\nFN:Cy\r\nBDAY:1990-01-01\r\nEND:VCARD\r\n";
    // This file lies outside the book, so the import does not tie Cy to it.
    WriteFile(home_.Path() + "/phone.vcf", cy);
    ASSERT_EQ(Run({"import", home_.Path() + "/phone.vcf"}), 0) << err_.str();
    Set(home_.PeoplePath() + "/Cy", "META:birthday", "1990-02-02");
    // The card enters the book only after the change by hand, so the sync below meets Cy there for
    // the first time, with 1990-02-02 here and 1990-01-01 in the card.
    WriteFile(book_ + "/cy.vcf", cy);
    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    EXPECT_NE(err_.str().find("changed by hand"), std::string::npos) << err_.str();
    EXPECT_EQ(ReadFile(book_ + "/cy.vcf"), cy);
}

// Without --both the change stays here with its note, as before.
TEST_F(WriteBackTest, WithoutBothTheCardIsLeftAlone) {
    Set(Anna(), "META:email", "anna@new.example");
    ASSERT_EQ(Run({"sync", book_}), 0) << err_.str();
    // The run still ends with 0: a change kept back is a note, not a failure.
    EXPECT_NE(err_.str().find("changed by hand"), std::string::npos) << err_.str();
    EXPECT_EQ(ReadFile(Card()), kAnnaCard);
}

// Changed here and in the card: both values named, nothing written on
// either side, exit 1, until the user makes them alike.
TEST_F(WriteBackTest, AChangeOnBothSidesIsReportedAndWritesNothing) {
    // The name changes here and the birthday in the card. Though no single field changed on both
    // sides, the person as a whole counts as changed on both, and the two changes are not merged.
    Set(Anna(), "META:name", "Anna Schmidt");
    const std::string changed = Replaced(kAnnaCard, "BDAY:1986-12-25", "BDAY:1986-12-28");
    WriteFile(Card(), changed);
    // Takes all attributes, not just the changed ones, so that an update of the sync's own notes
    // on the person would show as well.
    const auto before = quendal::testkit::RawXattrs(Anna());
    EXPECT_EQ(Run({"sync", "--both", book_}), 1);
    EXPECT_EQ(err_.str(), Card() + ":1: " + Anna() +
                              " and its card were both changed since the last sync (the name is "
                              "\"Anna Schmidt\" here, \"Anna Berger\" in the card; the birthday "
                              "is \"1986-12-25\" here, \"1986-12-28\" in the card); nothing "
                              "written: make the two alike, or give the person back what was "
                              "last synced to take the card's, and sync again\n");
    EXPECT_EQ(ReadFile(Card()), changed);
    EXPECT_EQ(quendal::testkit::RawXattrs(Anna()), before);

    // With the birthday alike on both sides, the name is the only difference left, and it was
    // changed here alone; so this sync may write it into the card.
    Set(Anna(), "META:birthday", "1986-12-28");
    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    // One new name changes two properties: FN takes it whole, N takes it split into family and
    // given name. The phonetic name stays Berger.
    EXPECT_EQ(ReadFile(Card()), Replaced(Replaced(changed, "FN:Anna Berger", "FN:Anna Schmidt"),
                                         "N:Berger;Anna;;;", "N:Schmidt;Anna;;;"));
}

// A person of no source gets a card of its own only with --add-new: the
// folder's version, its UID as the file's name, recorded on the person.
TEST_F(WriteBackTest, APersonOfNoSourceGetsANewCardOnlyWhenAsked) {
    ASSERT_EQ(Run({"add", "Nina New", "--birthday", "2001-01-05"}), 0);
    const std::string nina = home_.PeoplePath() + "/Nina New";
    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    EXPECT_EQ(quendal::testkit::NamesIn(book_), std::vector<std::string>{"anna.vcf"});

    ASSERT_EQ(Run({"sync", "--both", "--add-new", "--dry-run", book_}), 0) << err_.str();
    // The dry run names the folder, as there is no UID yet to name a file by. The 1 unchanged is
    // Anna; Nina counts only among the cards made.
    EXPECT_EQ(out_.str(), "would make a card in " + std::filesystem::canonical(book_).string() +
                              " of " + nina +
                              "\nwould sync: 0 made, 0 updated, 0 removed, 1 unchanged; cards: 0 "
                              "written, 1 made\n");
    EXPECT_EQ(quendal::testkit::NamesIn(book_), std::vector<std::string>{"anna.vcf"});
    // A UID left by a dry run would tie Nina to a card that does not exist.
    EXPECT_EQ(RawXattr(nina, "user.QUENDAL:uid"), std::nullopt);

    ASSERT_EQ(Run({"sync", "--both", "--add-new", book_}), 0) << err_.str();
    const auto uid = RawXattr(nina, "user.QUENDAL:uid");
    ASSERT_TRUE(uid.has_value());
    // The raw attribute ends in a NUL, which must go before the UID can serve as a file name or be
    // compared with the card's text.
    const std::string id = uid->substr(0, uid->size() - 1);
    EXPECT_EQ(id.size(), 36u) << id;
    const std::string card = book_ + "/" + id + ".vcf";
    EXPECT_EQ(out_.str(), "made " + card + " of " + nina +
                              "\nsynced: 0 made, 0 updated, 0 removed, 1 unchanged; cards: 0 "
                              "written, 1 made\n");
    // The version follows the 3.0 card already in the folder, and N is split from the one name
    // given: "Nina New" becomes New;Nina.
    EXPECT_EQ(ReadFile(card), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nina New\r\nN:New;Nina;;;\r\nUID:" +
                                  id + "\r\nBDAY:2001-01-05\r\nEND:VCARD\r\n");
    EXPECT_EQ(RawXattr(nina, "user.QUENDAL:source"),
              WithNul(std::filesystem::canonical(book_).string()));

    // Nina now belongs to the book, so she is the second unchanged person and gets no second card.
    ASSERT_EQ(Run({"sync", "--both", "--add-new", book_}), 0) << err_.str();
    EXPECT_EQ(out_.str(),
              "synced: 0 made, 0 updated, 0 removed, 2 unchanged; cards: 0 written, 0 made\n");
}

// A person removed here takes its card with it only with --delete-cards,
// and only while the card is as the last sync left it.
TEST_F(WriteBackTest, APersonRemovedHereRemovesItsCardOnlyWhenAskedAndUnchanged) {
    // Syncs once with --both before the removal, as it is the record of such a run that the later
    // ones compare with.
    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    std::filesystem::remove(Anna());
    ASSERT_EQ(Run({"sync", "--both", book_}), 0) << err_.str();
    EXPECT_TRUE(std::filesystem::exists(Anna())) << "a removal here became one there";
    EXPECT_EQ(ReadFile(Card()), kAnnaCard);

    std::filesystem::remove(Anna());
    // Only the phone number differs, yet this is enough to count the card as changed and keep it.
    const std::string changed = Replaced(kAnnaCard, "TEL;TYPE=CELL:+49 1", "TEL;TYPE=CELL:+49 2");
    WriteFile(Card(), changed);
    ASSERT_EQ(Run({"sync", "--both", "--delete-cards", book_}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "quendal-people: " + Card() +
                              ": its person was removed here, but the card changed since the last "
                              "sync; the card is kept and its person made again\n");
    EXPECT_EQ(ReadFile(Card()), changed);
    EXPECT_TRUE(std::filesystem::exists(Anna()));

    // The run before made Anna again from the changed card, so the card is now as the last sync
    // left it and may go with her.
    std::filesystem::remove(Anna());
    ASSERT_EQ(Run({"sync", "--both", "--delete-cards", "--dry-run", book_}), 0) << err_.str();
    EXPECT_TRUE(std::filesystem::exists(Card()));
    ASSERT_EQ(Run({"sync", "--both", "--delete-cards", book_}), 0) << err_.str();
    // The "0 removed" counts people and the "1 removed" at the end counts cards.
    EXPECT_EQ(out_.str(), "removed " + Card() +
                              ", whose person was removed here\nsynced: 0 made, 0 updated, 0 "
                              "removed, 0 unchanged; cards: 0 written, 0 made, 1 removed\n");
    EXPECT_FALSE(std::filesystem::exists(Card()));
    EXPECT_FALSE(std::filesystem::exists(Anna()));
}

// What the last sync left cannot be told: nothing of the source is synced,
// and the record is not written over.
TEST_F(WriteBackTest, AnUnreadableRecordOfTheLastSyncSyncsNothing) {
    // The path follows from state_: with XDG_STATE_HOME unset, the record lies in .local/state
    // under the home.
    const std::string state = home_.Path() + "/.local/state/quendal/synced-cards";
    std::filesystem::remove(state);
    // A directory in the record's place cannot be read as a file by any user, while permission
    // bits would not stop root.
    std::filesystem::create_directories(state);
    Set(Anna(), "META:birthday", "1986-12-27");
    EXPECT_EQ(Run({"sync", "--both", book_}), 1);
    EXPECT_NE(err_.str().find("cannot read " + state), std::string::npos) << err_.str();
    EXPECT_EQ(ReadFile(Card()), kAnnaCard);
    EXPECT_TRUE(std::filesystem::is_directory(state));
}

// A new address book: its first card is vCard 4.0, and its emptiness is
// no fault.
TEST_F(WriteBackTest, ANewAddressBookGetsItsFirstCardsInVCard40) {
    const std::string empty = home_.Path() + "/new-book";
    std::filesystem::create_directories(empty);
    ASSERT_EQ(Run({"add", "Ola", "--email", "ola@example.org"}), 0);
    ASSERT_EQ(Run({"sync", "--both", "--add-new", empty}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    const std::vector<std::string> cards = quendal::testkit::NamesIn(empty);
    // Anna is in the people folder too, but her source is the other book; so Ola alone gets a card
    // here.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_NE(ReadFile(empty + "/" + cards[0]).find("\r\nVERSION:4.0\r\n"), std::string::npos);
    ASSERT_EQ(Run({"sync", "--both", "--add-new", empty}), 0) << err_.str();
    EXPECT_EQ(quendal::testkit::NamesIn(empty).size(), 1u);
}

// --both goes with sync only, --add-new and --delete-cards need --both, and --add-new does not
// accept a folder together with a file. Each case must end with 2 and leave the output empty.
TEST_F(WriteBackTest, UsageErrors) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"import", "--both", book_},
                                               {"sync", "--add-new", book_},
                                               {"sync", "--delete-cards", book_},
                                               {"sync", "--both", "--add-new", book_, Card()}}) {
        EXPECT_EQ(Run(args), 2) << args[1];
        EXPECT_EQ(out_.str(), "");
    }
}

}  // namespace
}  // namespace quendal
