/*
 * Runs the people commands in-process through RunPeople, against a scratch home folder, and checks
 * three things a user can see: the exit code, the two streams, and the raw extended attributes
 * left in the people folder. CommandTest supplies the home, the streams and the helpers; SyncTest,
 * TerminalViewTest and ReadersTest build on it with a synced folder of cards, the expected
 * settings listing, and a pinned clock with a logged system. Failures and changes made in the
 * middle of a run come from a FaultSystem, which takes effect while a ScopedSystem holds it. A few
 * plain tests need no home: they cover the text helpers, the usage layout, and the agreement of
 * completion and man page with the command table.
 */
#include "people/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "people/common/text.h"
#include "people/outputs/calendar_feed.h"
#include "people/outputs/day_window.h"
#include "platform/fault_notifier.h"
#include "platform/fault_system.h"
#include "platform/storage.h"
#include "prefs/options.h"
#include "scan/birthday_date.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/run_harness.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using quendal::testkit::RawXattr;
using quendal::testkit::WithNul;
using quendal::testkit::WriteFile;

// GoogleTest builds a new fixture object for each test, so home_ and its people folder start anew
// every time. Within one test the folder carries over from run to run, which the tests of
// updating, syncing and numbering of names rely on.
class CommandTest : public ::testing::Test {
protected:
    // Empties both streams before the run, so out_ and err_ speak of the last run alone. A test
    // that compares two runs has to copy the first one's text before it calls this again, as the
    // dry-run comparison does. The exit code becomes an int, so that tests can compare it with 0,
    // 1 and 2.
    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunPeople(args, out_, err_);
    }

    // Takes the file's name, not the person's. The two differ when the name cannot be a file name
    // or is already taken: the person "A/B" is at PathOf("A_B"), and a second Ann at PathOf("Ann
    // (2)").
    std::string PathOf(const std::string& fileName) const {
        return home_.PeoplePath() + "/" + fileName;
    }

    // Counts every entry of the folder, hidden ones too, so a half-made file that a failed write
    // left behind would show up in the number.
    size_t PeopleCount() const {
        // A folder not yet made counts as nobody; directory_iterator would throw on a missing
        // path.
        if (!std::filesystem::exists(home_.PeoplePath())) {
            return 0;
        }
        auto entries = std::filesystem::directory_iterator(home_.PeoplePath());
        return size_t(std::distance(begin(entries), end(entries)));
    }

    // `name` is relative to the home and may lead into a subfolder, as "cards/a.vcf" does; the
    // tests make that subfolder first. Calling it again with the same name puts a new card in
    // place of the old, which is how the sync tests edit an address book.
    std::string VCardFile(const std::string& name, const std::string& text) const {
        const std::string path = home_.Path() + "/" + name;
        WriteFile(path, text);
        return path;
    }

    quendal::testkit::ScratchHome home_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CommandTest, AddWritesStringAttributesWithTheirNul) {
    ASSERT_EQ(Run({"add", "Ann Smith", "--birthday", "1970-05-17", "--email", "ann@example.com"}),
              0)
        << err_.str();
    const std::string ann = PathOf("Ann Smith");
    EXPECT_EQ(out_.str(), ann + "\n");
    // RawXattr gives the stored bytes as they are, so the closing NUL is part of the expected
    // value. Comparing with the bare text would fail even for a correctly written person.
    EXPECT_EQ(RawXattr(ann, "user.META:name"), WithNul("Ann Smith"));
    EXPECT_EQ(RawXattr(ann, "user.META:birthday"), WithNul("1970-05-17"));
    EXPECT_EQ(RawXattr(ann, "user.META:email"), WithNul("ann@example.com"));
    EXPECT_EQ(RawXattr(ann, "user.BEOS:TYPE"), WithNul("application/x-person"));
    // The same attribute is read once more through BNode, where its name has no "user." in front.
    // This checks the type and the size that programs using the attribute interface are told.
    BNode node(ann.c_str());
    attr_info info{};
    ASSERT_EQ(node.GetAttrInfo("META:birthday", &info), B_OK);
    EXPECT_EQ(info.type, B_STRING_TYPE);
    // Ten characters of "1970-05-17" and the NUL make 11 bytes.
    EXPECT_EQ(info.size, 11);
}

// A people folder that is a link to a folder elsewhere (kept on another
// disk, say) is the folder the person goes into.
TEST_F(CommandTest, AddWritesThroughAPeopleFolderThatIsALinkToAFolder) {
    const std::string elsewhere = home_.Path() + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    // The link stands before the first person is added. The output still names the path through
    // the link, while the attribute is read from the real folder, which shows that the link was
    // followed and not replaced by a new folder.
    std::filesystem::create_directory_symlink(elsewhere, home_.PeoplePath());
    ASSERT_EQ(Run({"add", "Ann", "--birthday", "1970-05-17"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), PathOf("Ann") + "\n");
    EXPECT_EQ(RawXattr(elsewhere + "/Ann", "user.META:birthday"), WithNul("1970-05-17"));
}

// An e-mail text that would not make a plain mailto link is stored as given,
// with a warning that says so; a plain one passes without a word.
TEST_F(CommandTest, AddAndImportWarnOfAnEmailThatIsNotAPlainAddress) {
    // This text breaks the rule in more than one way: it has two @ signs as well as "?" and "&",
    // with which a mailto link would start and divide further fields. It is a warning only, so the
    // exit code stays 0 and the text is stored unchanged.
    const std::string hostile = "friend@example.org?bcc=spy@evil.invalid&body=hi";
    ASSERT_EQ(Run({"add", "Spy", "--email", hostile}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "quendal-people: warning: e-mail '" + hostile +
                              "' is not a plain address (one @, no blanks, none of ?&#%<>\",;);"
                              " stored as given\n");
    EXPECT_EQ(RawXattr(PathOf("Spy"), "user.META:email"), WithNul(hostile));

    const std::string cards =
        VCardFile("odd.vcf",
                  "BEGIN:VCARD\nFN:Ann\nEMAIL:ann.b+c@example.org\nEND:VCARD\n"
                  "BEGIN:VCARD\nFN:Bo\nEMAIL:bo@x.org,eve@y.org\nEND:VCARD\n"
                  "BEGIN:VCARD\nFN:Cy\nEMAIL:cy at example.org\nEND:VCARD\n");
    ASSERT_EQ(Run({"import", cards}), 0) << err_.str();
    const std::string err = err_.str();
    EXPECT_EQ(err.find(":1: "), std::string::npos) << err;
    EXPECT_NE(err.find(cards + ":5: warning: e-mail 'bo@x.org,eve@y.org' is not"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(cards + ":9: warning: e-mail 'cy at example.org' is not"), std::string::npos)
        << err;
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:email"), WithNul("bo@x.org,eve@y.org"));
}

TEST(EmailAddress, PlainAddressesAreToldFromOtherTexts) {
    // The last address starts with the two UTF-8 bytes of an a-umlaut: bytes above 0x7f pass, and
    // so do signs such as "!", "$" and "*" that are not in the refused set.
    for (const char* plain : {"a@b", "ann.b+c_d-e~f!$*'@Sub.Example-1.org", "\xC3\xA4@b.de"})
        EXPECT_TRUE(IsPlainEmailAddress(plain)) << plain;
    // The texts fail for different reasons: no @ at all, nothing before or after it, a second one,
    // a blank or tab, one of the refused signs, and at the end a DEL byte, which counts as a
    // control byte though it lies above the printable range.
    for (const char* odd : {"", "ab", "@b", "a@", "a@b@c", "a b@c", "a@b\t", "a@b?x", "a&b@c",
                            "a@b#c", "a%40@b", "<a@b>", "\"a\"@b", "a@b,c@d", "a@b;c", "a@b\x7f"})
        EXPECT_FALSE(IsPlainEmailAddress(odd)) << odd;
}

// Control bytes are shown as \xNN wherever they stand, and a backslash that
// would start such an escape; the rest as it is, and a text past its length
// is cut with "...".
TEST(PrintableText, ShowsControlBytesAndCutsLongTexts) {
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string shown;
    };
    // The length limit counts bytes of the text before escaping: with 3, "ab" and a tab are taken
    // and shown as six characters before the dots. Six bytes at a limit of 6 are not cut. The
    // backslash is judged after the cut: in "a\x" cut to 2 no x follows it any more, so it stays
    // as it is. The NUL case needs its explicit length, since a plain literal would end at the
    // NUL.
    const Case cases[] = {
        {"Ann B\xC3\xA4r", 80, "Ann B\xC3\xA4r"},
        {"\x1b[2Jname\\x\x7f", 80, "\\x1b[2Jname\\x5cx\\x7f"},
        {std::string("\0\n", 2), 80, "\\x00\\x0a"},
        {"C:\\Users\\x41\\", 80, "C:\\Users\\x5cx41\\"},
        {"a\\x", 2, "a\\..."},
        {"", 80, ""},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {"ab\tcdefg", 3, "ab\\x09..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printable(c.text, c.maxBytes), c.shown) << c.shown;
        // The appending form has to leave what the string already holds; "kept " in front would be
        // lost if it assigned instead.
        std::string appended = "kept ";
        AppendPrintable(c.text, c.maxBytes, &appended);
        EXPECT_EQ(appended, "kept " + c.shown);
    }
}

// An option not given leaves its attribute absent, which RawXattr reports as nullopt. An empty
// stored text would be a different result and would fail here.
TEST_F(CommandTest, AddWritesOnlyTheAttributesGiven) {
    ASSERT_EQ(Run({"add", "Bo"}), 0) << err_.str();
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:name"), WithNul("Bo"));
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:email"), std::nullopt);
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:birthday"), std::nullopt);
}

// Unlike the text of --birthday, this one is not turned into year-month-day: "1.1.70" is stored
// just so, and the exit code is 0. Other tests can thus not assume that a stored birthday is a
// date.
TEST_F(CommandTest, AddStoresARawBirthdayUnchecked) {
    ASSERT_EQ(Run({"add", "Bo", "--raw-birthday", "1.1.70"}), 0) << err_.str();
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:birthday"), WithNul("1.1.70"));
}

// In the file name each slash becomes "_", since it would lead out of the folder, and so does the
// leading dot, which would hide the file: "../../" turns into "_._.._". The later dots and the
// angle brackets stay. The attribute keeps the name as given, and the count shows that nothing
// else was made in the folder.
TEST_F(CommandTest, AddKeepsAnUnsafeNameVerbatimInItsAttributeOnly) {
    ASSERT_EQ(Run({"add", "../../<i>evil</i>"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), PathOf("_._.._<i>evil<_i>") + "\n");
    EXPECT_EQ(RawXattr(PathOf("_._.._<i>evil<_i>"), "user.META:name"),
              WithNul("../../<i>evil</i>"));
    EXPECT_EQ(PeopleCount(), 1u);
}

// The dates fail by form (a one-digit month, mixed separators, a trailing blank), by calendar
// (February 30, month 13, and February 29 of 1900, which was no leap year) or by range (1799, and
// a year far ahead). "19700517" and "--0517" are refused here though the import takes both from a
// card. The check comes before any write, so the folder stays empty.
TEST_F(CommandTest, AddRefusesABadDateAndWritesNothing) {
    for (const char* date :
         {"1970-5-17",  "17.5.1970",  "19700517",   "1970-02-30",  "1900-02-29",
          "1970-13-01", "1970-00-10", "1799-12-31", "1970-05-17 ", "",
          "--02-30",    "--13-01",    "--0517",     "0000-04-31",  "0000-5-17",
          "--05-17 ",   "0001-05-17", "2999-01-01", "1970/05-17",  "17/05/1970",
          "1970.05.17", "30.02.1970", "17.05.1799", "1970/5/17x",  "17.05.197x"}) {
        EXPECT_EQ(Run({"add", "Ann", "--birthday", date}), 2) << date;
        EXPECT_NE(err_.str().find("bad date '"), std::string::npos) << err_.str();
        EXPECT_EQ(out_.str(), "");
    }
    EXPECT_EQ(PeopleCount(), 0u);
    // The year 2000 is divisible by 400 and so had a February 29, in contrast to 1900 in the list
    // above.
    EXPECT_EQ(Run({"add", "Ann", "--birthday", "2000-02-29"}), 0) << err_.str();
    // Born today is no mistake.
    EXPECT_EQ(Run({"add", "Bo", "--birthday", FormatIsoDate(LocalToday().value())}), 0)
        << err_.str();
}

// A birthday without a year is stored with the year 0000, and February 29 is allowed there because
// no year speaks against it. The form with dots is day first: "17.05.1970" becomes "1970-05-17".
TEST_F(CommandTest, AddStoresEachFormOfABirthdayInTheStoredForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"--05-17", "0000-05-17"},    {"0000-12-31", "0000-12-31"}, {"--02-29", "0000-02-29"},
        {"1970-05-17", "1970-05-17"}, {"1970/05/17", "1970-05-17"}, {"17.05.1970", "1970-05-17"},
        {"29.02.2000", "2000-02-29"}};
    for (const auto& [given, stored] : cases) {
        ASSERT_EQ(Run({"add", "Ann", "--birthday", given}), 0) << err_.str();
        // The path is taken from the output, less its newline, because the same name is added on
        // each turn and a taken file name gets a number. PathOf("Ann") would keep reading the
        // first person.
        const std::string path = out_.str().substr(0, out_.str().size() - 1);
        EXPECT_EQ(RawXattr(path, "user.META:birthday"), WithNul(stored)) << given;
    }
}

// An anniversary is given and stored as a birthday is, checked alike, and
// declared in the Person type; a type that cannot be written is said, the
// person kept.
TEST_F(CommandTest, AddStoresAnAnniversaryAsABirthdayIsStored) {
    ASSERT_EQ(Run({"add", "Anna & Tom", "--anniversary", "11.06.2016"}), 0) << err_.str();
    EXPECT_EQ(RawXattr(PathOf("Anna & Tom"), "user.META:anniversary"), WithNul("2016-06-11"));
    EXPECT_EQ(RawXattr(PathOf("Anna & Tom"), "user.META:birthday"), std::nullopt);
    ASSERT_EQ(Run({"add", "Lu", "--anniversary", "--02-29", "--birthday", "1990-01-02"}), 0);
    EXPECT_EQ(RawXattr(PathOf("Lu"), "user.META:anniversary"), WithNul("0000-02-29"));
    // Two people with an anniversary have been added by now, yet the type must list the attribute
    // once: entry 0 is META:anniversary and there is no entry 1. Declaring it again on each add
    // would fail the second check.
    BMessage info;
    BMimeType type;
    type.SetTo("application/x-person");
    ASSERT_EQ(type.GetAttrInfo(&info), B_OK);
    const char* declared = nullptr;
    ASSERT_EQ(info.FindString("attr:name", 0, &declared), B_OK);
    EXPECT_STREQ(declared, "META:anniversary");
    EXPECT_FALSE(info.HasString("attr:name", 1));

    for (const char* date : {"2016-02-30", "2999-01-01", "--13-01", "1799-12-31"}) {
        EXPECT_EQ(Run({"add", "Bo", "--anniversary", date}), 2) << date;
        EXPECT_NE(err_.str().find("bad date '"), std::string::npos) << err_.str();
    }
    EXPECT_EQ(Run({"add", "Bo", "--anniversary", "2016-06-11", "--anniversary", "2016-06-12"}), 2);
    EXPECT_EQ(PeopleCount(), 2u);

    // With the stored type gone, the next add has to declare the anniversary again, and that write
    // is the one made to fail below. Were the type left in place, there would be nothing to write
    // and the failure would not show.
    std::filesystem::remove(home_.Path() + "/.local/share/quendal/mime/application~x-person");
    platform::FaultSystem system;
    // Only kSetXattr fails, not kSetXattrOf, and the person's path is still printed. The exit code
    // 1 therefore speaks of the type alone.
    system.FailEvery(platform::Call::kSetXattr, ENOSPC);
    platform::ScopedSystem scoped(system);
    EXPECT_EQ(Run({"add", "Cy", "--anniversary", "2016-06-11"}), 1);
    EXPECT_NE(err_.str().find("cannot declare the anniversary in the Person type"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(out_.str(), PathOf("Cy") + "\n");
}

// On a file system without extended attributes (vfat, some network
// shares) the write fails with ENOTSUP: the words say what is missing.
TEST_F(CommandTest, APersonWriteWithoutExtendedAttributesSaysWhatIsMissing) {
    const std::string cards = VCardFile("one.vcf", "BEGIN:VCARD\nFN:Bo\nEND:VCARD\n");
    std::filesystem::create_directories(home_.PeoplePath());
    const std::string missing = "the file system of " + home_.PeoplePath() +
                                " does not keep extended attributes (user.*), in which each "
                                "person is stored\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"add", "Ann"}, {"import", cards}}) {
        // The FaultSystem is declared before the ScopedSystem that refers to it, so it is
        // destroyed after it. Keep this order wherever the pair appears. Making both anew on each
        // turn also keeps one command's state out of the next.
        platform::FaultSystem system;
        system.FailEvery(platform::Call::kSetXattrOf, ENOTSUP);
        system.FailEvery(platform::Call::kSetXattr, ENOTSUP);
        platform::ScopedSystem scoped(system);
        EXPECT_EQ(Run(args), 1) << args[0];
        EXPECT_TRUE(err_.str().ends_with(missing)) << err_.str();
    }
    // Neither failed write may leave a file behind. PeopleCount sees hidden entries as well, so a
    // temporary file that was not cleared away would be found.
    EXPECT_EQ(PeopleCount(), 0u);
}

TEST_F(CommandTest, AddRefusesUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"add"},
        {"add", "  "},
        {"add", "--birthday", "1970-01-01"},
        {"add", "Ann", "Bo"},
        {"add", "Ann", "--email"},
        {"add", "Ann", "--email", "a@example.com", "--email", "b@example.com"},
        {"add", "Ann", "--birthday", "1970-01-01", "--raw-birthday", "x"},
        {"add", "Ann", "--nickname", "x"},
        {"remove", "Ann"},
        {"check", "extra"},
        {"import"},
        {},
    };
    // All of these end with 2 and some words on standard error, the empty command line among them.
    // The message tests for empty first, because back() on an empty vector is undefined.
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), 2) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(err_.str().empty());
    }
    EXPECT_EQ(PeopleCount(), 0u);
}

// One mistake in a number of days reads alike whichever command's option it
// is given to; each command has only its own bound.
TEST_F(CommandTest, EveryDayCountOptionSaysEachMistakeAlike) {
    // Each entry ends with its option, which lets the loop below append the value or leave it out.
    // The bounds come from the program's own constants and functions, so a changed limit is
    // followed here without an edit.
    const std::vector<std::pair<std::vector<std::string>, int32>> options = {
        {{"list", "--days"}, kMostListDays},
        {{"list", "--past"}, MostDaysBack()},
        {{"notify", "--days"}, MostDaysAhead()},
        {{"calendar", "--alarm"}, kMostAlarmDays},
    };
    for (const auto& [command, most] : options) {
        const std::string& option = command.back();
        const std::string needs =
            option + " needs a number of days from 0 to " + std::to_string(most);
        // The first entry appends nothing and so tests an option at the end of the line with no
        // value. The last gives, for list, the words "list --days 1 --days 2": each value is good
        // in itself, and the complaint is about the repetition. One above the bound is the
        // smallest number that is too large.
        for (const auto& [rest, why] :
             std::vector<std::pair<std::vector<std::string>, std::string>>{
                 {{}, needs},
                 {{"x"}, needs},
                 {{"-1"}, needs},
                 {{std::to_string(most + 1)}, needs},
                 {{"1", option, "2"}, option + " given twice"}}) {
            std::vector<std::string> args = command;
            args.insert(args.end(), rest.begin(), rest.end());
            SCOPED_TRACE(args[0] + " " + option + (rest.empty() ? "" : " " + rest[0]));
            EXPECT_EQ(Run(args), 2);
            // The whole of standard error is compared, so a second message, or one that lacks the
            // hint at the help, would fail.
            EXPECT_EQ(err_.str(), "quendal-people: " + why + "\n(see quendal-people --help)\n");
        }
    }
}

// The word after each `marker` of `text`, sorted.
std::vector<std::string> SortedWordsAfter(const std::string& text, const std::string& marker) {
    // Each word runs from the end of the marker to the next blank, newline or quote, or to the end
    // of the text if none follows. The search goes on from the word's start, so a one-blank marker
    // finds the blank that ends the word: " add import" gives "add" and "import". Two blanks in a
    // row give an empty word. An empty marker would keep the loop from ending.
    std::vector<std::string> words;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        at += marker.size();
        words.push_back(text.substr(at, text.find_first_of(" \n\"", at) - at));
    }
    std::ranges::sort(words);
    return words;
}

// The commands' names, sorted, with the words beside them that `extra` names.
std::vector<std::string> SortedCommandNames(std::vector<std::string> extra) {
    // `extra` is taken by value and serves as the result. Sorting it at the end means that callers
    // compare sets of names, not their order; a name listed twice still makes a difference.
    for (const CommandRow& command : PeopleCommands()) {
        extra.emplace_back(command.name);
    }
    std::ranges::sort(extra);
    return extra;
}

// The part of `text` after the first `from` up to the next `to`.
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
    const size_t found = text.find(from);
    // EXPECT and not ASSERT, since GoogleTest's fatal checks work only in functions that return
    // void. The test fails on a missing `from`, and the return below then gives an empty text
    // instead of cutting at a meaningless place. If `to` is missing, the section runs to the end
    // of the text.
    EXPECT_NE(found, std::string::npos) << "no " << from;
    const size_t begin = found + from.size();
    return found == std::string::npos ? "" : text.substr(begin, text.find(to, begin) - begin);
}

// Reads from the source tree whose path the build passes in, so the tests that use this need that
// tree to be present where they run.
std::string SourceFile(const std::string& relative) {
    return testkit::ReadFile(std::string(QUENDAL_SOURCE_DIR) + "/" + relative);
}

// The completion and the man page name the commands the dispatch runs: a
// command added to, renamed in or dropped from the table fails here until
// they follow.
TEST(CommandDocs, CompletionAndManPageNameEveryCommandOfTheTable) {
    // The completion's word list stands in quotes after -W. The check below puts a blank in front
    // of it, so that its first word, too, follows the blank used as marker. The words help, --help
    // and --version are offered without being rows of the table.
    const std::string firstWords =
        Section(SourceFile("dist/bash-completion/quendal-people"), "COMP_CWORD -eq 1", "return");
    EXPECT_EQ(SortedWordsAfter(" " + Section(firstWords, "-W \"", "\""), " "),
              SortedCommandNames({"help", "--help", "--version"}))
        << firstWords;
    // The page writes a hyphen as "\-", and the markers and the extra word have to be spelled the
    // same way. Synopsis and description are checked apart, so a command entered in one and
    // forgotten in the other is noticed.
    const std::string page = SourceFile("docs/quendal-people.1");
    EXPECT_EQ(
        SortedWordsAfter(Section(page, ".SH SYNOPSIS", ".SH DESCRIPTION"), ".B quendal\\-people "),
        SortedCommandNames({"\\-\\-version"}));
    EXPECT_EQ(SortedWordsAfter(Section(page, ".SH DESCRIPTION", ".SH FINDING"), ".TP\n.B "),
              SortedCommandNames({"\\-\\-version"}));
}

// Fills the function that a CommandRow carries; the layout test compares text and has no use for
// what it would do.
ExitCode RunNothing(const std::vector<std::string>&, std::ostream&, std::ostream&) {
    return kSuccess;
}

// The usage lays out each row: its synopsis after the program's name (the
// first after "usage: "), then its help from the tenth column on, a name too
// long for that column followed by two blanks.
TEST(UsageText, GivesEachRowsSynopsisThenItsHelpInColumns) {
    // Help starts after ten characters. "go" takes two blanks, two letters and six blanks to get
    // there. "nothing" would leave just one blank before that column, so it counts as too long
    // already and gets two, which puts its help after eleven. Further help lines are indented by
    // ten in either case. A row without arguments must not leave a blank after its name.
    const CommandRow rows[] = {
        {"go", "[--fast] FILE", "do it\nwell", RunNothing},
        {"nothing", "", "rest", RunNothing},
        {"everything", "N", "all\nof\nit", RunNothing},
    };
    EXPECT_EQ(UsageText(rows),
              "usage: quendal-people go [--fast] FILE\n"
              "       quendal-people nothing\n"
              "       quendal-people everything N\n"
              "\n"
              "  go      do it\n"
              "          well\n"
              "  nothing  rest\n"
              "  everything  all\n"
              "          of\n"
              "          it\n"
              "\n"
              "A SOURCE is a vCard file or a folder of *.vcf files (with --recursive, also\n"
              "those of the folders inside it).\n");
}

TEST_F(CommandTest, HelpPrintsTheUsage) {
    EXPECT_EQ(Run({"--help"}), 0);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with these words.
    EXPECT_EQ(out_.str().rfind("usage: quendal-people add NAME", 0), 0u);
}

// The cards use CRLF line ends, the compact date 19700517 and, for the second person, no FN. N
// gives the family name first, so "Jones;Bo" has to be turned round to "Bo Jones".
TEST_F(CommandTest, ImportWritesEachCardAsAPersonFile) {
    const std::string file =
        VCardFile("book.vcf",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nEMAIL:ann@example.com\r\n"
                  "BDAY:19700517\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nN:Jones;Bo;;;"
                  "\r\nEND:VCARD\r\n");
    ASSERT_EQ(Run({"import", file}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "made " + PathOf("Ann Smith") + "\nmade " + PathOf("Bo Jones") + "\n");
    EXPECT_EQ(RawXattr(PathOf("Ann Smith"), "user.META:birthday"), WithNul("1970-05-17"));
    EXPECT_EQ(RawXattr(PathOf("Ann Smith"), "user.META:email"), WithNul("ann@example.com"));
    EXPECT_EQ(RawXattr(PathOf("Bo Jones"), "user.META:name"), WithNul("Bo Jones"));
    EXPECT_EQ(RawXattr(PathOf("Bo Jones"), "user.META:birthday"), std::nullopt);
}

// The card and the person differ in birthday, so they are matched by name and e-mail, with the
// case of the address ignored. The first import changes the date; the second finds nothing left to
// change and must say "unchanged".
TEST_F(CommandTest, ImportAgainUpdatesTheBirthdayInsteadOfDuplicating) {
    ASSERT_EQ(Run({"add", "Ann", "--email", "ann@example.com", "--birthday", "1970-05-17"}), 0);
    const std::string file = VCardFile(
        "ann.vcf", "BEGIN:VCARD\nFN:Ann\nEMAIL:ANN@example.com\nBDAY:1971-06-18\nEND:VCARD\n");
    ASSERT_EQ(Run({"import", file}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "updated " + PathOf("Ann") + "\n");
    ASSERT_EQ(Run({"import", file}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "unchanged " + PathOf("Ann") + "\n");
    EXPECT_EQ(RawXattr(PathOf("Ann"), "user.META:birthday"), WithNul("1971-06-18"));
    EXPECT_EQ(PeopleCount(), 1u);
}

TEST_F(CommandTest, ImportReportsCardsByFileAndLineAndGoesOn) {
    const std::string file = VCardFile(
        "mixed.vcf",
        "BEGIN:VCARD\nFN:Ann\nBDAY:--0517\nEND:VCARD\nBEGIN:VCARD\nFN:Bo\nBDAY:May 17\nEND:VCARD\n"
        "BEGIN:VCARD\nEMAIL:nobody@example.com\nEND:VCARD\nBEGIN:VCARD\nFN:Cy\nEND:VCARD\n");
    EXPECT_EQ(Run({"import", file}), 1);
    EXPECT_EQ(err_.str(), file +
                              ":7: birthday \"May 17\" is not a date with a month and a day: Bo "
                              "imported without a birthday\n" +
                              file + ":9: card without a name (FN or N), left out\n");
    EXPECT_EQ(out_.str(),
              "made " + PathOf("Ann") + "\nmade " + PathOf("Bo") + "\nmade " + PathOf("Cy") + "\n");
    EXPECT_EQ(RawXattr(PathOf("Ann"), "user.META:birthday"), WithNul("0000-05-17"));
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:birthday"), std::nullopt);
}

TEST_F(CommandTest, ImportOfAFileWithoutAnyVCardIsAnError) {
    const std::string good = VCardFile("good.vcf", "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n");
    // None of these holds a card: one has END:VCARD only as the start of a sentence, one is empty,
    // and one is binary. The binary text is given its length of 8 because it contains a NUL.
    const std::vector<std::string> empty = {
        VCardFile("letter.txt", "Dear Ann,\nEND:VCARD is not how letters end.\n"),
        VCardFile("empty.vcf", ""),
        VCardFile("noise.bin", std::string("\xff\xfe\x00\xd8\x01\x02\x80\x81", 8)),
    };
    const std::string ann = PathOf("Ann");
    for (const std::string& file : empty) {
        EXPECT_EQ(Run({"import", file, good}), 1) << file;
        EXPECT_NE(err_.str().find("no vCard in " + file + "\n"), std::string::npos) << err_.str();
        // Only the good file's one person is written.
        const std::string out = out_.str();
        // Only the end of the line is compared, because Ann is made on the first turn and
        // unchanged on the later ones.
        EXPECT_TRUE(out.ends_with(" " + ann + "\n")) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_EQ(PeopleCount(), 1u);
}

// A file that cannot be read gives 2, where a report about a card gives 1. The file named after it
// is still imported.
TEST_F(CommandTest, ImportOfAnUnreadableFileIsAnErrorButOthersGoIn) {
    const std::string good = VCardFile("good.vcf", "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n");
    const std::string missing = home_.Path() + "/missing.vcf";
    EXPECT_EQ(Run({"import", missing, good}), 2);
    EXPECT_EQ(err_.str(),
              "quendal-people: cannot read " + missing + ": No such file or directory\n");
    EXPECT_EQ(out_.str(), "made " + PathOf("Ann") + "\n");
}

TEST_F(CommandTest, ImportWithoutAPeopleFolderMakesIt) {
    ASSERT_FALSE(std::filesystem::exists(home_.PeoplePath()));
    const std::string file = VCardFile("a.vcf", "BEGIN:VCARD\nFN:A/B\nEND:VCARD\n");
    ASSERT_EQ(Run({"import", file}), 0) << err_.str();
    EXPECT_EQ(RawXattr(PathOf("A_B"), "user.META:name"), WithNul("A/B"));
}

// Without a birthday the card has four lines, with one it has five. The line numbers expected in
// reports depend on that, so a line added here moves them.
std::string Card(const std::string& name, const std::string& birthday = "") {
    return "BEGIN:VCARD\nVERSION:3.0\nFN:" + name + "\n" +
           (birthday.empty() ? "" : "BDAY:" + birthday + "\n") + "END:VCARD\n";
}

TEST_F(CommandTest, ImportOfAFolderTakesItsVcfFilesInNameOrder) {
    const std::string folder = home_.Path() + "/cards";
    std::filesystem::create_directories(folder + "/inner");
    VCardFile("cards/b.vcf", Card("Bo"));
    VCardFile("cards/a.VCF", Card("Ann"));
    VCardFile("cards/notes.txt", Card("Not Me"));
    VCardFile("cards/inner/c.vcf", Card("Cy"));
    ASSERT_EQ(Run({"import", folder}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "made " + PathOf("Ann") + "\nmade " + PathOf("Bo") + "\n");
    ASSERT_EQ(Run({"import", "--recursive", folder}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "unchanged " + PathOf("Ann") + "\nunchanged " + PathOf("Bo") + "\nmade " +
                              PathOf("Cy") + "\n");
}

// A folder large enough to be read on threads gives the very lines of one
// read in turn: every card in name order, a folder of a card's name passed
// over, a link followed to its card, a broken one told.
TEST_F(CommandTest, ALargeFolderReadOnThreadsIsImportedInNameOrder) {
    const std::string folder = home_.Path() + "/cards";
    std::filesystem::create_directories(folder + "/m.vcf");
    VCardFile("cards/m.vcf/inner.vcf", Card("Not Me"));
    VCardFile("zed.vcf", Card("Zed"));
    std::filesystem::create_symlink(home_.Path() + "/zed.vcf", folder + "/l.vcf");
    std::filesystem::create_symlink(home_.Path() + "/gone.vcf", folder + "/x.vcf");
    std::string made;
    // Counting from 1000 keeps every number at four digits, so name order and number order agree.
    // All the c files sort before l.vcf, the link to Zed's card, which is why Zed is expected
    // last. The broken link x.vcf makes the exit code 2 without stopping the rest.
    for (int i = 0; i < 300; ++i) {
        const std::string number = std::to_string(1000 + i);
        const std::string name = "P" + number;
        VCardFile("cards/c" + number + ".vcf", Card(name, "1970-05-17"));
        made += "made " + PathOf(name) + "\n";
    }
    EXPECT_EQ(Run({"import", folder}), 2);
    EXPECT_EQ(out_.str(), made + "made " + PathOf("Zed") + "\n");
    EXPECT_EQ(err_.str(),
              "quendal-people: cannot read " + folder + "/x.vcf: No such file or directory\n");
}

// A report of one file must not end the reading of the folder.
TEST_F(CommandTest, AFolderWhoseFirstFileHasAReportIsReadToItsEnd) {
    const std::string folder = home_.Path() + "/cards";
    std::filesystem::create_directories(folder);
    VCardFile("cards/a.vcf", Card("Ann", "May 17"));
    VCardFile("cards/b.vcf", Card("Bo"));
    EXPECT_EQ(Run({"import", folder}), 1);
    EXPECT_EQ(out_.str(), "made " + PathOf("Ann") + "\nmade " + PathOf("Bo") + "\n");
}

// A group card is left out with a note and no exit code of its own.
TEST_F(CommandTest, ImportPassesOverGroupCardsWithANote) {
    const std::string file = VCardFile(
        "groups.vcf", "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Family\nEND:VCARD\n" + Card("Ann"));
    EXPECT_EQ(Run({"import", file}), 0);
    EXPECT_EQ(err_.str(), file + ":1: group card \"Family\" left out: a group is no person\n");
    EXPECT_EQ(out_.str(), "made " + PathOf("Ann") + "\n");
    EXPECT_EQ(PeopleCount(), 1u);
}

// The folder holds an entry with a card's ending, but it is itself a folder and so gives no card.
// Finding nothing is reported with 1, as for a single file without a card.
TEST_F(CommandTest, AFolderWithoutVCardsIsReported) {
    const std::string folder = home_.Path() + "/empty";
    std::filesystem::create_directories(folder + "/inner.vcf");
    EXPECT_EQ(Run({"import", folder}), 1);
    EXPECT_EQ(err_.str(), "quendal-people: no vCard in " + folder + "\n");
}

TEST_F(CommandTest, CardsOfOneRunThatAreOnePersonAreReportedWithBothPlaces) {
    const std::string file = VCardFile("twins.vcf", Card("Ann", "1970-05-17") + Card("Ann"));
    const std::string other = VCardFile("other.vcf", Card("Ann"));
    const std::string mailed = VCardFile(
        "mailed.vcf", "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nBDAY:1970-05-17\nEMAIL:a@x\nEND:VCARD\n");
    ASSERT_EQ(Run({"import", file, other, mailed}), 1) << err_.str();
    EXPECT_EQ(err_.str(),
              file + ":6: the same person as " + file + ":1 (same name and e-mail), left out: " +
                  PathOf("Ann") + " holds the first\n" + other + ":1: the same person as " + file +
                  ":1 (same name and e-mail), left out: " + PathOf("Ann") + " holds the first\n" +
                  mailed + ":1: the same person as " + file +
                  ":1 (same name and birthday), left out: " + PathOf("Ann") + " holds the first\n");
    EXPECT_EQ(PeopleCount(), 1u);
    EXPECT_EQ(RawXattr(PathOf("Ann"), "user.META:birthday"), WithNul("1970-05-17"));
}

// Every test starts with five people: Ann, added by hand; Dee, synced from another source; and Ann
// (2), Bo and Cy, synced from folder_. A sync of folder_ may touch only the last three, so its
// summary counts at most these and what is new.
class SyncTest : public CommandTest {
protected:
    // The card for Ann has another birthday than the person added by hand, so it must become a
    // file of its own. Dee's source is synced first, so that a sync of the folder that removed
    // people of other sources would be caught. A failed ASSERT here keeps the test's body from
    // running.
    void SetUp() override {
        folder_ = home_.Path() + "/cards";
        std::filesystem::create_directories(folder_);
        ASSERT_EQ(Run({"add", "Ann", "--birthday", "1970-05-17"}), 0);
        VCardFile("cards/ann.vcf", Card("Ann", "1999-09-09"));
        VCardFile("cards/bo.vcf", Card("Bo", "1980-01-01"));
        VCardFile("cards/cy.vcf", Card("Cy"));
        VCardFile("other.vcf", Card("Dee"));
        ASSERT_EQ(Run({"sync", home_.Path() + "/other.vcf"}), 0) << err_.str();
        ASSERT_EQ(Run({"sync", folder_}), 0) << err_.str();
    }

    std::string folder_;
};

// Makes no run of its own: out_ still holds the output of SetUp's last sync. The source attribute
// tells synced people from others: Bo carries the folder's path, while Ann, who was added by hand,
// has none.
TEST_F(SyncTest, MakesItsOwnFilesBesideThePeopleItDidNotMake) {
    EXPECT_EQ(out_.str(), "made " + PathOf("Ann (2)") + "\nmade " + PathOf("Bo") + "\nmade " +
                              PathOf("Cy") +
                              "\nsynced: 3 made, 0 updated, 0 removed, 0 unchanged\n");
    EXPECT_EQ(RawXattr(PathOf("Ann"), "user.META:birthday"), WithNul("1970-05-17"));
    EXPECT_EQ(RawXattr(PathOf("Ann"), "user.QUENDAL:source"), std::nullopt);
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.QUENDAL:source"), WithNul(folder_));
}

TEST_F(SyncTest, RemovesWhatItMadeWhoseCardIsGoneAndUpdatesTheRest) {
    std::filesystem::remove(folder_ + "/cy.vcf");
    VCardFile("cards/bo.vcf", Card("Bo", "1981-02-02"));
    // The same folder by another name is the same source.
    ASSERT_EQ(Run({"sync", folder_ + "/../cards/"}), 0) << err_.str();
    // The one unchanged person is Ann (2). Dee is neither counted nor removed, since her source
    // was not part of this run.
    EXPECT_EQ(out_.str(), "updated " + PathOf("Bo") + "\nremoved " + PathOf("Cy") +
                              "\nsynced: 0 made, 1 updated, 1 removed, 1 unchanged\n");
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:birthday"), WithNul("1981-02-02"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("Cy")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("Ann")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("Dee")));
}

TEST_F(SyncTest, DryRunSaysWhatWouldChangeAndChangesNothing) {
    std::filesystem::remove(folder_ + "/cy.vcf");
    VCardFile("cards/bo.vcf", Card("Bo", "1981-02-02"));
    VCardFile("cards/eve.vcf", Card("Eve"));
    // The lines follow the cards in name order, bo before eve, and removals come last. The summary
    // uses the numbers a real run would give, and the checks after it show that the old birthday,
    // Cy and the missing Eve are all as before.
    ASSERT_EQ(Run({"sync", "--dry-run", folder_}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "would update " + PathOf("Bo") + "\nwould make " + PathOf("Eve") +
                              "\nwould remove " + PathOf("Cy") +
                              "\nwould sync: 1 made, 1 updated, 1 removed, 1 unchanged\n");
    EXPECT_EQ(RawXattr(PathOf("Bo"), "user.META:birthday"), WithNul("1980-01-01"));
    EXPECT_TRUE(std::filesystem::exists(PathOf("Cy")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("Eve")));
}

// A source with a card that could not be read may have lost it to damage,
// not to the address book: none of its people are removed.
TEST_F(SyncTest, ASourceWithAnUnreadableCardRemovesNothing) {
    std::filesystem::remove(folder_ + "/cy.vcf");
    // The card breaks off without its END. Cy's card is gone in the same run and would normally
    // cost him his file, but with one card unreadable both he and Bo are kept.
    VCardFile("cards/bo.vcf", "BEGIN:VCARD\nFN:Bo\n");
    EXPECT_EQ(Run({"sync", folder_}), 1);
    EXPECT_NE(err_.str().find(folder_ + ": nothing removed"), std::string::npos) << err_.str();
    EXPECT_TRUE(std::filesystem::exists(PathOf("Cy")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("Bo")));
}

// One folder named twice in one run, through a link or with "..", is one
// source, read once: the dry run and the run agree, and no card is its own
// twin.
TEST_F(SyncTest, OneSourceNamedTwiceIsReadOnce) {
    std::filesystem::create_symlink(folder_, home_.Path() + "/link");
    // Each naming brings a birthday of its own, so that Bo's card differs from the stored person
    // on both turns. With one date for both, the second turn would report Bo as unchanged.
    const std::pair<std::string, std::string> namings[] = {{home_.Path() + "/link", "1981-02-02"},
                                                           {folder_ + "/../cards", "1982-03-03"}};
    for (const auto& [again, birthday] : namings) {
        SCOPED_TRACE(again);
        std::filesystem::remove(folder_ + "/cy.vcf");
        VCardFile("cards/bo.vcf", Card("Bo", birthday));
        ASSERT_EQ(Run({"sync", "--dry-run", folder_, again}), 0) << err_.str();
        EXPECT_EQ(out_.str(), "would update " + PathOf("Bo") + "\nwould remove " + PathOf("Cy") +
                                  "\nwould sync: 0 made, 1 updated, 1 removed, 1 unchanged\n");
        ASSERT_EQ(Run({"sync", folder_, again}), 0) << err_.str();
        EXPECT_EQ(err_.str(), "");
        EXPECT_EQ(out_.str(), "updated " + PathOf("Bo") + "\nremoved " + PathOf("Cy") +
                                  "\nsynced: 0 made, 1 updated, 1 removed, 1 unchanged\n");
        // Brings Cy back, card and person, so that the next turn has someone to remove again.
        VCardFile("cards/cy.vcf", Card("Cy"));
        ASSERT_EQ(Run({"sync", folder_}), 0) << err_.str();
    }
}

// Left with only a group card, a source has no person to show: it may be
// an export gone wrong, so nobody is removed.
TEST_F(SyncTest, ASourceOfOnlyAGroupCardRemovesNothing) {
    for (const char* card : {"ann.vcf", "bo.vcf", "cy.vcf"}) {
        std::filesystem::remove(folder_ + "/" + card);
    }
    VCardFile("cards/group.vcf", "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Family\nEND:VCARD\n");
    EXPECT_EQ(Run({"sync", folder_}), 0);
    EXPECT_NE(err_.str().find(folder_ + ": nothing removed"), std::string::npos) << err_.str();
    for (const char* person : {"Ann (2)", "Bo", "Cy"}) {
        EXPECT_TRUE(std::filesystem::exists(PathOf(person))) << person;
    }
}

// The dry run numbers the names it would take as the run takes them.
TEST_F(SyncTest, ADryRunNumbersTwoPeopleOfOneNameAsTheRunDoes) {
    // The two UIDs keep these cards apart. Without them, the same name and no e-mail on either
    // would make the second a twin of the first, to be left out.
    VCardFile("cards/eve.vcf",
              "BEGIN:VCARD\nVERSION:3.0\nUID:e1\nFN:Eve\nEND:VCARD\n"
              "BEGIN:VCARD\nVERSION:3.0\nUID:e2\nFN:Eve\nEND:VCARD\n");
    ASSERT_EQ(Run({"sync", "--dry-run", folder_}), 0) << err_.str();
    const std::string dry = out_.str();
    ASSERT_EQ(Run({"sync", folder_}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "made " + PathOf("Eve") + "\nmade " + PathOf("Eve (2)") +
                              "\nsynced: 2 made, 0 updated, 0 removed, 3 unchanged\n");
    // The first Eve is not written in a dry run, so looking at the folder alone would offer "Eve"
    // twice. The dry run has to remember the names it has given away to arrive at "Eve (2)". The
    // three unchanged are Ann (2), Bo and Cy.
    EXPECT_EQ(dry, "would make " + PathOf("Eve") + "\nwould make " + PathOf("Eve (2)") +
                       "\nwould sync: 2 made, 0 updated, 0 removed, 3 unchanged\n");
}

// A file the sync would remove that someone changes, replaces or removes
// after the sync read it is told as changed, and kept as it now is.
TEST_F(SyncTest, AFileChangedOrGoneDuringTheRemovalIsToldAndKept) {
    using platform::Call;
    struct Case {
        const char* what;
        // Gets the path of Cy's file and alters it behind the sync's back; `left` says whether a
        // file should be there afterwards.
        std::function<void(const std::string&)> change;
        bool left;
    };
    const Case cases[] = {
        {"a new birthday",
         [](const std::string& cy) {
             BNode(cy.c_str()).WriteAttr("META:birthday", B_STRING_TYPE, 0, "1970-01-01", 11);
         },
         true},
        {"another file",
         [](const std::string& cy) {
             // Puts a copy with the same bytes and attributes under the same name, so only the
             // identity of the file differs. A check that compared attributes alone would miss it.
             // The attributes are copied by hand because copy_file does not promise to take them
             // along, and the rename within one folder swaps the file in a single step.
             const std::string other = cy + ".other";
             std::filesystem::copy_file(cy, other);
             for (const auto& [name, value] : quendal::testkit::RawXattrs(cy)) {
                 quendal::testkit::SetRawXattr(other, name, value);
             }
             std::filesystem::rename(other, cy);
         },
         true},
        {"gone", [](const std::string& cy) { std::filesystem::remove(cy); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each turn starts with a newly synced Cy whose card is then taken away, so that the sync
        // under test wants to remove him. After the turn in which he was gone, this removal finds
        // nothing, which is no error.
        std::filesystem::remove(PathOf("Cy"));
        VCardFile("cards/cy.vcf", Card("Cy"));
        ASSERT_EQ(Run({"sync", folder_}), 0) << err_.str();
        std::filesystem::remove(folder_ + "/cy.vcf");
        const std::string cy = PathOf("Cy");
        platform::FaultSystem system;
        // Once the folder is read, as the cards are looked for.
        bool done = false;
        system.OnCall([&](Call call, const std::string& subject) {
            if (!done && call == Call::kOpenDir && subject == folder_) {
                // Set before the change is made, so that no call arising from the change, nor a
                // later opening of the folder, can make it a second time.
                done = true;
                c.change(cy);
            }
        });
        int code = 0;
        {
            platform::ScopedSystem scoped(system);
            code = Run({"sync", folder_});
        }
        // Without this, a sync that never opened the folder in the expected way would leave the
        // change unmade and the rest of the test would speak about nothing.
        EXPECT_TRUE(done);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(err_.str(),
                  "quendal-people: " + cy + " changed while the sync ran; it is kept\n");
        EXPECT_EQ(std::filesystem::exists(cy), c.left);
    }
}

// A card that may be either of two people is neither: both are named and
// left, and the run says it reported.
TEST_F(CommandTest, ACardOfTwoPossiblePeopleIsReportedWithBoth) {
    // Both share name and birthday, and the card brings a third e-mail, so the address cannot
    // decide between them. A guess would write to the wrong person; the missing uid and the count
    // of two show that neither was touched and no third was made.
    ASSERT_EQ(Run({"add", "Ann", "--birthday", "1970-05-17", "--email", "a@x"}), 0);
    ASSERT_EQ(Run({"add", "Ann", "--birthday", "1970-05-17", "--email", "b@x"}), 0);
    const std::string file = VCardFile(
        "ann.vcf",
        "BEGIN:VCARD\nVERSION:3.0\nUID:u\nFN:Ann\nBDAY:1970-05-17\nEMAIL:c@x\nEND:VCARD\n");
    for (const char* command : {"import", "sync"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Run({command, file}), 1);
        EXPECT_EQ(err_.str(), file +
                                  ":1: Ann may be any of 2 people of the same name and birthday: " +
                                  PathOf("Ann") + " " + PathOf("Ann (2)") +
                                  "; left out, none of them changed\n");
        EXPECT_EQ(PeopleCount(), 2u);
        EXPECT_EQ(RawXattr(PathOf("Ann"), "user.QUENDAL:uid"), std::nullopt);
    }
}

TEST_F(SyncTest, UsageErrors) {
    // A dry run needs a source like any other sync, and --dry-run belongs to sync alone: import
    // refuses it. Nothing is printed to standard output before the refusal.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"sync"},
                                               {"sync", "--dry-run"},
                                               {"import", "--dry-run", folder_},
                                               {"sync", "--x", folder_}}) {
        EXPECT_EQ(Run(args), 2) << args.back();
        EXPECT_EQ(out_.str(), "");
    }
}

class TerminalViewTest : public CommandTest {
protected:
    std::string SettingsFile() const {
        return home_.ConfigPath() + "/_LP_x-vnd.Kelv/Quendal.Settings";
    }
    // Builds the complete text that the settings command prints, in its order. The blank after "="
    // in the first lines is part of the stored default, not of the layout; a stored "Tage" shows
    // as "n_Days=Tage".
    std::string Listing(const std::string& headline, int32 lastDays, int32 nextDays) const {
        return "n_Days= Days\nn_Today= Today:\nn_nextYear= next Year:\nn_Headline=" + headline +
               "\nv_LastDays=" + std::to_string(lastDays) +
               "\nv_NextDays=" + std::to_string(nextDays) + "\nsettings file: " + SettingsFile() +
               "\n";
    }
};

TEST_F(TerminalViewTest, UsageErrorsPrintNothingAndMakeNothing) {
    // 366 and 30 are each one above the largest value allowed for their option. The arguments are
    // checked before any settings are touched, so not even the settings folder exists afterwards.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"list", "--days"},
                                               {"list", "--days", "366"},
                                               {"list", "--past", "30"},
                                               {"list", "--days", "-1"},
                                               {"list", "--days", "1", "--days", "2"},
                                               {"list", "tomorrow"},
                                               {"settings", "--x"},
                                               {"settings", "--reset", "now"}}) {
        EXPECT_EQ(Run(args), 2) << args.back();
        EXPECT_EQ(out_.str(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(home_.ConfigPath()));
}

TEST_F(TerminalViewTest, SettingsWithoutAFileAreTheDefaultsAndMakeNothing) {
    EXPECT_EQ(Run({"settings"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), Listing(" next Birthdays:", -3, 45));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// A bound outside its range shows as the fallback the run puts in its place,
// and a control byte cannot break the key=value lines.
TEST_F(TerminalViewTest, SettingsShowWhatTheNextRunLoads) {
    // -40 is out of range and shows as -5, which is the fallback and not the default of -3; 29 is
    // in range and stays. The newline in the headline comes out as \x0a, so the listing keeps one
    // line for each key.
    AskIntSetting("v_LastDays", -40, true);
    AskIntSetting("v_NextDays", 29, true);
    AskStrSetting("n_Headline", "Two\nlines", true);
    EXPECT_EQ(Run({"settings"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), Listing("Two\\x0alines", -5, 29));
    EXPECT_EQ(Run({"settings", "--reset"}), 0) << err_.str();
    EXPECT_EQ(out_.str(),
              "The settings are back to their defaults.\n" + Listing(" next Birthdays:", -3, 45));
}

TEST_F(TerminalViewTest, ResetThatCannotStoreSaysSo) {
    platform::FaultSystem system;
    system.FailEvery(platform::Call::kSetXattr, EIO);
    platform::ScopedSystem scoped(system);
    // With every write failing, the success line must be missing from the output, not merely
    // followed by an error.
    EXPECT_EQ(Run({"settings", "--reset"}), 1);
    EXPECT_EQ(out_.str().find("back to their defaults"), std::string::npos) << out_.str();
    EXPECT_NE(err_.str().find("the defaults could not all be stored"), std::string::npos);
}

// One failed write spoils only its own setting: the others are reset all
// the same.
TEST_F(TerminalViewTest, ResetWhoseFirstWriteFailsStillResetsTheOthers) {
    AskStrSetting("n_Days", "Tage", true);
    AskStrSetting("n_Headline", "Geburtstage", true);
    AskIntSetting("v_LastDays", -10, true);
    AskIntSetting("v_NextDays", 29, true);
    {
        platform::FaultSystem system;
        // Only the first attribute write fails, and that is the one for n_Days: below it still
        // reads "Tage", while the headline and both bounds are back to their defaults. The inner
        // block ends before the check, so that the listing is made without the fault.
        system.FailNthOf(platform::Call::kSetXattr, 1, EIO);
        platform::ScopedSystem scoped(system);
        EXPECT_EQ(Run({"settings", "--reset"}), 1);
    }
    ASSERT_EQ(Run({"settings"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("n_Days=Tage\n"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("n_Headline= next Birthdays:\nv_LastDays=-3\nv_NextDays=45\n"),
              std::string::npos)
        << out_.str();
}

// The widest window a call may ask for: 365 days ahead, a whole year, and
// 29 back, the stored bound's limit.
TEST_F(TerminalViewTest, ListTakesTheWidestWindowAllowed) {
    // Offsets in days from today. The birthdays are put in 1980, a leap year, so the date is real
    // even if the offset lands on February 29.
    const struct {
        const char* name;
        int offset;
    } people[] = {{"Ahead59", 59}, {"Ahead300", 300}, {"Back29", -29}, {"Back30", -30}};
    for (const auto& [name, offset] : people) {
        ASSERT_EQ(Run({"add", name, "--birthday", testkit::DayFromToday(offset, "1980-%m-%d")}), 0)
            << err_.str();
    }
    ASSERT_EQ(Run({"list", "--days", "365", "--past", "29"}), 0) << err_.str();
    // The column that says when is twelve characters wide: "29 days ago" is followed by one blank
    // and "in 59 days" by two. A name that starts elsewhere would not be found.
    EXPECT_NE(out_.str().find("29 days ago Back29 ("), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("in 59 days  Ahead59 ("), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("in 300 days Ahead300 ("), std::string::npos) << out_.str();
    // Thirty days back is next year's birthday, well inside the year.
    EXPECT_NE(out_.str().find("days Back30 ("), std::string::npos) << out_.str();
}

// A year ahead lists each person once, at the first of their birthdays
// inside: today's not again a year later, one just past as next year's,
// with the age turned then.
TEST_F(TerminalViewTest, ListAYearAheadGivesEachBirthdayOnceAtItsFirstDay) {
    // Two texts are accepted where a February 29 may lie between: yesterday's birthday comes again
    // in 364 days, or in 365 if the leap day falls into that span.
    const struct {
        const char* name;
        int offset;
        std::vector<std::string> when;  // as the list may say it, by leap days between
    } people[] = {{"Today", 0, {"today"}},
                  {"Back1", -1, {"in 364 days", "in 365 days"}},
                  {"Back40", -40, {"in 325 days", "in 326 days"}},
                  {"Ahead200", 200, {"in 200 days"}}};
    for (const auto& person : people) {
        ASSERT_EQ(Run({"add", person.name, "--birthday",
                       testkit::DayFromToday(person.offset, "1980-%m-%d")}),
                  0)
            << err_.str();
    }
    ASSERT_EQ(Run({"list", "--days", "365", "--past", "0"}), 0) << err_.str();
    const std::string list = out_.str();
    for (const auto& person : people) {
        SCOPED_TRACE(person.name);
        const size_t at = list.find(std::string(person.name) + " (");
        ASSERT_NE(at, std::string::npos) << list;
        // Looks for the same person again after the first find. Today's birthday is where a second
        // line would turn up, since it falls on both ends of a whole year.
        EXPECT_EQ(list.find(std::string(person.name) + " (", at + 1), std::string::npos) << list;
        // Goes back to the newline before the name, or to the start of the text if there is none,
        // so that day and age are looked for on this person's own line.
        const size_t start =
            list.rfind('\n', at) == std::string::npos ? 0 : list.rfind('\n', at) + 1;
        const std::string line = list.substr(start, list.find('\n', at) - start);
        EXPECT_TRUE(std::ranges::any_of(person.when, [&](const std::string& when) {
            return line.find("  " + when + " ") != std::string::npos;
        })) << line;
        // The age is that of the birthday listed, not of today. A day already past is listed as
        // next year's, hence the added one: if today were 20 December 2026, Back1 would be listed
        // with 2027 - 1980 = 47 and Today with 46.
        const int32 year =
            std::stoi(testkit::DayFromToday(person.offset, "%Y")) + (person.offset < 0 ? 1 : 0);
        EXPECT_NE(line.find("(" + std::to_string(year - 1980) + ")"), std::string::npos) << line;
    }
}

TEST_F(TerminalViewTest, ListWithoutAPeopleFolderSaysHowToMakeOne) {
    EXPECT_EQ(Run({"list"}), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("mkdir ~/people"), std::string::npos) << err_.str();
}

// The folder opens but its entries cannot be read. An empty listing with exit code 0 would look
// like a folder without birthdays, so the code has to be 2 and the output empty.
TEST_F(TerminalViewTest, ListOfAFolderThatCannotBeReadThroughListsNobody) {
    std::filesystem::create_directories(home_.PeoplePath());
    WriteFile(home_.PeoplePath() + "/Ann", "");
    platform::FaultSystem system;
    system.FailEvery(platform::Call::kReadDir, EIO);
    platform::ScopedSystem scoped(system);
    EXPECT_EQ(Run({"list"}), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("cannot read the people folder"), std::string::npos) << err_.str();
}

// Every reader of the people folder says each way the folder fails it in
// the same words, and none reads on.
TEST_F(TerminalViewTest, EveryReaderSaysAFailedFolderInOneSetOfWords) {
    const std::string folder = home_.PeoplePath();
    const auto makeFolder = [&] {
        std::filesystem::create_directories(folder);
        WriteFile(folder + "/Ann", "");
    };
    // Each entry brings about one way of failing, with files, with an injected error or with both,
    // and gives the words every reader has to start its message with.
    const struct {
        const char* outcome;
        std::function<void(platform::FaultSystem*)> make;
        std::string said;
    } outcomes[] = {
        {"missing", [](platform::FaultSystem*) {},
         "there is no people folder " + folder + ": make one with `mkdir ~/people`"},
        {"not a folder", [&](platform::FaultSystem*) { WriteFile(folder, ""); },
         "the people folder " + folder + " cannot be read as a folder"},
        {"unopenable",
         [&](platform::FaultSystem* system) {
             makeFolder();
             system->FailEvery(platform::Call::kOpenDir, EACCES);
         },
         "cannot open the people folder " + folder + ": Permission denied"},
        {"unreadable",
         [&](platform::FaultSystem* system) {
             makeFolder();
             system->FailEvery(platform::Call::kReadDir, EIO);
         },
         "cannot read the people folder " + folder + ": Input/output error"},
    };
    const std::vector<std::vector<std::string>> readers = {
        {"list"}, {"calendar", "--out", "-"}, {"check"}, {"export"}, {"show", "ann"}};
    for (const auto& outcome : outcomes) {
        for (const std::vector<std::string>& reader : readers) {
            // The outcomes leave a folder or a plain file at this path; remove_all takes away
            // either and accepts that nothing is there, which is the state the first outcome
            // needs.
            std::filesystem::remove_all(folder);
            platform::FaultSystem system;
            // Prepares the folder before the faults take effect in the next step, so its own file
            // work is not hit by them.
            outcome.make(&system);
            platform::ScopedSystem scoped(system);
            const std::string context = std::string(outcome.outcome) + ", " + reader.front();
            EXPECT_EQ(Run(reader), 2) << context;
            EXPECT_EQ(out_.str(), "") << context;
            EXPECT_EQ(err_.str().rfind("quendal-people: " + outcome.said, 0), 0u)
                << context << ": " << err_.str();
        }
    }
}

// The walk is shared with quendal, and speaks for the program that runs it.
TEST_F(TerminalViewTest, ListSaysAnUnreadablePersonAsQuendalPeople) {
    ASSERT_EQ(Run({"add", "Ann", "--birthday", testkit::DayFromToday(1, "1980-%m-%d")}), 0)
        << err_.str();
    platform::FaultSystem system;
    system.FailEvery(platform::Call::kGetXattr, EIO);
    platform::ScopedSystem scoped(system);
    // The walk writes its messages to the process's standard error and not to the stream given to
    // RunPeople, so err_ would not show this one and the real stream is captured.
    testing::internal::CaptureStderr();
    Run({"list"});
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find(
            "quendal-people: cannot read " + home_.PeoplePath() + "/Ann: Input/output error\n"),
        std::string::npos);
}

// What every reader of the folder's people leaves out alike: the hidden
// file in which a writer makes a person before naming it (a killed run
// leaves it whole), and a birthday whose month or day is 256 or more.
class ReadersTest : public CommandTest {
protected:
    // 268 and 277 are 12 and 21 above 256. If month and day were cut to eight bits, both people
    // would seem born on December 21, the very day of Ann, and would appear beside her. The hidden
    // file repeats her attributes, so reading it would show her twice.
    void SetUp() override {
        const testkit::Attributes ann{{"META:name", WithNul("Ann")},
                                      {"META:birthday", WithNul("1970-12-21")}};
        home_.AddPerson("Ann", ann);
        home_.AddPerson(".quendal-new-4711", ann);
        home_.AddPerson(
            "Mo", {{"META:name", WithNul("Monthbig")}, {"META:birthday", WithNul("1970-268-21")}});
        home_.AddPerson(
            "Di", {{"META:name", WithNul("Daybig")}, {"META:birthday", WithNul("1970-12-277")}});
        // Pins the clock to noon UTC on 20 December 2026; tm_year counts from 1900 and tm_mon from
        // 0, so 11 is December. Ann's birthday is then tomorrow, and she turns 2026 - 1970 = 56.
        struct tm noon {};
        noon.tm_year = 2026 - 1900;
        noon.tm_mon = 11;
        noon.tm_mday = 20;
        noon.tm_hour = 12;
        system_.PinClock(timegm(&noon));
    }

    // Goes on one character after each find, so overlapping finds count too: "aa" is in "aaa"
    // twice.
    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Members are built in this order and destroyed in reverse, after home_ of the base class and
    // before SetUp runs. The two Scoped objects refer to the fakes declared just before them, so
    // each fake has to stay ahead of its holder.
    testkit::ScopedEnv state_{"XDG_STATE_HOME", std::nullopt};
    testkit::ScopedTimeZone utc_{"UTC"};
    platform::FaultSystem system_;
    platform::ScopedSystem installedSystem_{system_};
    platform::FaultNotifier notifier_;
    platform::ScopedNotifier installedNotifier_{notifier_};
};

TEST_F(ReadersTest, EachReaderTakesThePersonOnceAndAnOutsizedDayForNone) {
    // Both outsized people have "big" in their names, so one count covers them. The export is
    // expected to show the two, as it passes on what is stored, while the readers that work with
    // dates show none.
    const struct {
        std::vector<std::string> args;
        const char* person;  // how the reader writes Ann
        bool outsizedShown;  // export keeps every stored text
    } readers[] = {
        {{"list", "--days", "3"}, "Ann (56)", false},
        {{"notify", "--days", "1"}, "Ann turns 56", false},
        {{"calendar", "--out", "-"}, "SUMMARY:Ann", false},
        {{"export", "-"}, "FN:Ann", true},
    };
    for (const auto& reader : readers) {
        Run(reader.args);
        EXPECT_EQ(Count(out_.str(), reader.person), 1u) << reader.args[0] << "\n" << out_.str();
        EXPECT_EQ(Count(out_.str(), "big"), reader.outsizedShown ? 2u : 0u)
            << reader.args[0] << "\n"
            << out_.str();
    }
    // Notify is the one reader here that sends anything, and it must send once: neither the hidden
    // copy of Ann nor the outsized dates may add a notification.
    EXPECT_EQ(notifier_.Sent().size(), 1u);
}

// Each reader reads every person under the readers' lock of the folder, so
// that no sync's whole-file replacement lands between two of its reads; a
// folder that cannot be locked is read all the same.
TEST_F(ReadersTest, EachReaderReadsUnderTheReadersLockOrWithoutItWhenItFails) {
    const std::vector<std::vector<std::string>> readers = {{"list", "--days", "3"},
                                                           {"notify", "--days", "1"},
                                                           {"calendar", "--out", "-"},
                                                           {"show", "ann"}};
    for (const auto& args : readers) {
        SCOPED_TRACE(args[0]);
        system_.ClearLog();
        Run(args);
        const auto& log = system_.Log();
        // Gives the position of the first matching call in the log, or the log's length if there
        // is none. That is why the lock's position is first checked to be below the length.
        const auto first = [&](auto&& test) {
            return std::find_if(log.begin(), log.end(), test) - log.begin();
        };
        const auto lock = first([](const platform::CallRecord& r) {
            return r.call == platform::Call::kLockShared && r.result == 0;
        });
        const auto unlock =
            first([&](const platform::CallRecord& r) { return r.call == platform::Call::kUnlock; });
        const auto personRead = [](const platform::CallRecord& r) {
            return r.call == platform::Call::kGetXattr && r.subject == "user.META:name";
        };
        ASSERT_LT(lock, std::ssize(log));
        EXPECT_LT(lock, first(personRead));
        EXPECT_GT(unlock, first(personRead));
        // The walk holds its lock from before its first read until after
        // its last.
        std::set<std::string> held;
        size_t reads = 0;
        for (const platform::CallRecord& record : log) {
            if (record.call == platform::Call::kLockShared && record.result == 0) {
                held.insert(record.subject);
            } else if (record.call == platform::Call::kUnlock) {
                held.erase(record.subject);
            } else if (personRead(record)) {
                EXPECT_FALSE(held.empty()) << "a read after " << reads << " under no lock";
                ++reads;
            }
        }
        // With no reads at all the loop above would have had nothing to object to.
        EXPECT_GT(reads, 0u);
    }
    // From here each shared lock is refused. The commands have to go on without one, with exit
    // code 0 and Ann listed once.
    system_.FailEvery(platform::Call::kLockShared, ENOLCK);
    EXPECT_EQ(Run({"list", "--days", "3"}), 0);
    EXPECT_EQ(Count(out_.str(), "Ann (56)"), 1u) << out_.str();
    EXPECT_EQ(Run({"calendar", "--out", "-"}), 0);
    EXPECT_EQ(Count(out_.str(), "SUMMARY:Ann"), 1u) << out_.str();
}

// list and notify read each person's birthday and anniversary in one walk
// of the folder, under one readers' lock: a sync that replaces a person
// after the walk's lock is let go cannot pair the old birthday with the new
// anniversary.
TEST_F(ReadersTest, ListAndNotifyReadBothDatesOfAPersonInOneWalk) {
    const std::string bo = PathOf("Bo");
    home_.AddPerson("Bo", {{"META:name", WithNul("Bo & Cy")},
                           {"META:birthday", WithNul("1980-12-21")},
                           {"META:anniversary", WithNul("2016-12-21")}});
    // With the clock at December 2026, the first pair of dates gives 46 years and a 10th
    // anniversary. The pair put in later would give 45 and a 9th, so an age or number from a
    // second reading shows at once.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    } readers[] = {
        {{"list", "--days", "3"}, {"Bo & Cy (46)", "Bo & Cy: 10th anniversary"}},
        {{"notify", "--days", "1"},
         {"Bo & Cy turns 46 tomorrow", "Bo & Cy: 10th anniversary tomorrow"}},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.args[0]);
        // Puts the first pair of dates back, since the turn before ended with the later pair
        // stored.
        ASSERT_TRUE(testkit::SetRawXattr(bo, "user.META:birthday", WithNul("1980-12-21")));
        ASSERT_TRUE(testkit::SetRawXattr(bo, "user.META:anniversary", WithNul("2016-12-21")));
        bool synced = false;
        // Plays the part of a sync that gets its chance at the first unlock and replaces both
        // dates. `synced` is set first, so this happens once for each reader.
        system_.OnCall([&](platform::Call call, const std::string&) {
            if (call == platform::Call::kUnlock && !synced) {
                synced = true;
                testkit::SetRawXattr(bo, "user.META:birthday", WithNul("1981-12-21"));
                testkit::SetRawXattr(bo, "user.META:anniversary", WithNul("2017-12-21"));
            }
        });
        system_.ClearLog();
        ASSERT_EQ(Run(reader.args), 0) << err_.str();
        // The callback holds a reference to `synced`, which ends with this turn of the loop, while
        // system_ lives on. Left in place, it would touch a dead variable at the next call it
        // sees.
        system_.OnCall(nullptr);
        for (const std::string& line : reader.shown)
            EXPECT_EQ(Count(out_.str(), line), 1u) << line << "\n" << out_.str();
        const auto& log = system_.Log();
        // The text alone could come out right by luck of timing, so the log is asked as well: the
        // people folder may be opened exactly once in the run.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const platform::CallRecord& r) {
                                    return r.call == platform::Call::kOpenDir &&
                                           r.subject == home_.PeoplePath();
                                }),
                  1);
    }
}

// A name's control bytes cannot move the terminal's cursor; a backslash is
// shown as itself.
TEST_F(TerminalViewTest, ListShowsANamesControlBytesEscaped) {
    // The name holds an escape byte, a tab and two backslashes. The one before "dir" is shown as
    // it is; the one before "x" would read as the start of an escape, and so becomes \x5c.
    ASSERT_EQ(Run({"add", "Esc\x1b[2J\tC:\\dir\\x", "--birthday",
                   testkit::DayFromToday(1, "1980-%m-%d")}),
              0)
        << err_.str();
    ASSERT_EQ(Run({"list"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("tomorrow    Esc\\x1b[2J\\x09C:\\dir\\x5cx ("), std::string::npos)
        << out_.str();
}

}  // namespace

}  // namespace quendal
