/*
 * Tests the export mostly through RunPeople, as the command line would reach it, on scratch homes
 * whose Person attributes are set directly. The checks compare exit codes, reports and cards,
 * often byte for byte. Several tests then run import, sync or calendar on the result, to see that
 * the commands agree on names, dates and UIDs. Others install a FaultSystem, which logs system
 * calls or makes them fail, to see the order of locking, the handling of failures and the life of
 * temporaries. A ScratchHome must be alive while a command runs, as the arguments do not name the
 * people folder.
 */
#include "people/outputs/export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "people/commands.h"
#include "people/outputs/person_uid.h"
#include "platform/fault_system.h"
#include "testing/content_lines.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

namespace fs = std::filesystem;

using quendal::testkit::ContentLines;
using quendal::testkit::RawXattr;
using quendal::testkit::ReadFile;
using quendal::testkit::ScratchFolder;
using quendal::testkit::ScratchHome;
using quendal::testkit::WithNul;
using quendal::testkit::WriteFile;

// The two streams are kept apart, so that a test can see that no report gets in among the cards.
struct PeopleRun {
    int code;
    std::string out;
    std::string err;
};

// Runs the command inside the test's own process, which is why a FaultSystem installed around the
// call takes effect on it.
PeopleRun People(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunPeople(args, out, err);
    return {code, out.str(), err.str()};
}

// The last line gets its line end too, as each line of a card does, so the result compares with a
// whole output.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The line expected for a person without a stored UID. A made UID is written as text, unlike a
// stored one that is a URI.
std::string MadeUidLine(const std::string& fileName) {
    return "UID;VALUE=text:" + DerivedUid(fileName);
}

// Compares whole unfolded lines: a long property split over several lines is found, while a mere
// part of a line is not.
bool HasLine(const std::string& cards, const std::string& line) {
    const std::vector<std::string> lines = ContentLines(cards);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Export, WritesEachPersonAsACardOfVersion40InFileNameOrder) {
    ScratchHome home;
    std::string umlauts;
    // 70 characters of two bytes each make 140 bytes, enough to need one fold.
    for (int i = 0; i < 70; ++i) umlauts += "\xC3\xA4";
    // The people are added out of order, so that the sorted output cannot come from the order of
    // adding. This name holds a comma, a semicolon, a line break and a backslash, of which only
    // the semicolon stays as it is.
    home.AddPerson("Cy", {{"META:name", WithNul("Smith, Cy; Jr.\n\\")},
                          {"META:birthday", WithNul("1970-05-17")},
                          {"QUENDAL:uid", WithNul("urn:uuid:1")}});
    // The year 0000 stands for a birthday without a year, which comes out as "--0229".
    home.AddPerson("Ann", {{"META:name", WithNul("Ann")},
                           {"META:birthday", WithNul("0000-02-29")},
                           {"META:email", WithNul("ann@example.org")}});
    home.AddPerson("Long", {{"META:name", WithNul(umlauts)}});
    home.AddPerson("Lou", {{"META:name", WithNul("Lou")}, {"QUENDAL:uid", WithNul("urn:a,b;c")}});
    // An entry with no attributes must give neither a card nor a report; the empty error text
    // below depends on it.
    home.AddPerson("Quendal.html", {});
    // Built apart: GCC 12 warns about a literal joined to a temporary in Release.
    std::string firstFold = "FN:";
    // "FN:" and 72 bytes fill the 75 exactly, ending after 36 whole characters.
    firstFold += umlauts.substr(0, 72);
    std::string secondFold = " ";
    // The other 68 bytes follow the blank that marks a continued line.
    secondFold += umlauts.substr(72);
    const PeopleRun run = People({"export"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    // A long line is folded at 75 bytes, never inside a character; a ";" in
    // FN is plain, a UID that is a URI is written as one, any other (or one
    // with a comma, which readers would end the value at) as text.
    EXPECT_EQ(run.out, Crlf({"BEGIN:VCARD",
                             "VERSION:4.0",
                             "FN:Ann",
                             "BDAY:--0229",
                             "EMAIL:ann@example.org",
                             MadeUidLine("Ann"),
                             "END:VCARD",
                             "BEGIN:VCARD",
                             "VERSION:4.0",
                             "FN:Smith\\, Cy; Jr.\\n\\\\",
                             "BDAY:19700517",
                             "UID:urn:uuid:1",
                             "END:VCARD",
                             "BEGIN:VCARD",
                             "VERSION:4.0",
                             firstFold,
                             secondFold,
                             MadeUidLine("Long"),
                             "END:VCARD",
                             "BEGIN:VCARD",
                             "VERSION:4.0",
                             "FN:Lou",
                             "UID;VALUE=text:urn:a\\,b;c",
                             "END:VCARD"}));
}

// What an import would not give back is named; the card keeps what is stored.
TEST(Export, NamesThePeopleAnImportWouldNotGiveBack) {
    ScratchHome home;
    // Not a date the page reads, so it is written as text, and the import's own report is what the
    // export passes on.
    home.AddPerson("Bo", {{"META:name", WithNul("Bo")}, {"META:birthday", WithNul("1.1.70")}});
    // The card keeps the blanks around the name, but reading it back does not, so the name counts
    // as lost.
    home.AddPerson("Cy", {{"META:name", WithNul(" Cy ")}});
    // A real date, and so written as one; it is refused on reading only because it lies after
    // today. The report therefore quotes the card's form, "29990101".
    home.AddPerson("Dee",
                   {{"META:name", WithNul("Dee")}, {"META:birthday", WithNul("2999-01-01")}});
    // Two values with blanks around them, to see both joined in one report.
    home.AddPerson("Eve", {{"META:name", WithNul("Eve")},
                           {"META:email", WithNul(" eve@example.org")},
                           {"QUENDAL:uid", WithNul(" urn:eve ")}});
    home.AddPerson("nameless", {{"META:email", WithNul("x@example.org")}});
    const PeopleRun run = People({"export", "-"});
    EXPECT_EQ(run.code, 1);
    // The nameless entry comes first although its file name sorts last: it is reported while the
    // folder is read, the others only when their cards are built.
    EXPECT_EQ(run.err,
              "quendal-people: nameless: no name (META:name), not exported\n"
              "quendal-people: Bo: exported as stored, but an import of its card would report: "
              "birthday \"1.1.70\" is not a date with a month and a day: Bo imported without a "
              "birthday\n"
              "quendal-people: Cy: exported as stored, but an import of its card would not give "
              "back the name\n"
              "quendal-people: Dee: exported as stored, but an import of its card would report: "
              "birthday \"29990101\" is after today: Dee imported without a birthday\n"
              "quendal-people: Eve: exported as stored, but an import of its card would not give "
              "back the e-mail, the UID\n");
    EXPECT_TRUE(HasLine(run.out, "BDAY;VALUE=text:1.1.70")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "FN: Cy ")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "UID;VALUE=text: urn:eve ")) << run.out;
}

// Only a date the page reads as one is written as a date; any other stored
// text is written as text, whatever it looks like.
TEST(Export, WritesOnlyADateAsADate) {
    // 29 February passes with a leap year or with no year, and fails in 1970. Months and days are
    // tried just out of range, and 258 and 257 because they would turn into 2 and 1 if cut to one
    // byte. An empty value is still a stored one and gets its line.
    const struct {
        const char* stored;
        const char* line;
    } cases[] = {
        {"1970-05-17", "BDAY:19700517"},
        {"0000-02-29", "BDAY:--0229"},
        {"1972-02-29", "BDAY:19720229"},
        {"1970-02-29", "BDAY;VALUE=text:1970-02-29"},
        {"1970-04-31", "BDAY;VALUE=text:1970-04-31"},
        {"1970-13-01", "BDAY;VALUE=text:1970-13-01"},
        {"1970-00-10", "BDAY;VALUE=text:1970-00-10"},
        {"1799-12-31", "BDAY;VALUE=text:1799-12-31"},
        {"0000-02-30", "BDAY;VALUE=text:0000-02-30"},
        {"0000-13-01", "BDAY;VALUE=text:0000-13-01"},
        {"0000-00-01", "BDAY;VALUE=text:0000-00-01"},
        {"1970-258-01", "BDAY;VALUE=text:1970-258-01"},
        {"1970-05-257", "BDAY;VALUE=text:1970-05-257"},
        {"1970-5-17", "BDAY;VALUE=text:1970-5-17"},
        {"19700517", "BDAY;VALUE=text:19700517"},
        {"1970-05-17x", "BDAY;VALUE=text:1970-05-17x"},
        {"17.05.1970", "BDAY;VALUE=text:17.05.1970"},
        {"", "BDAY;VALUE=text:"},
    };
    for (const auto& c : cases) {
        // A new home for each case, so that no attribute of the case before is left on Ann's file.
        ScratchHome home;
        home.AddPerson("Ann",
                       {{"META:name", WithNul("Ann")}, {"META:birthday", WithNul(c.stored)}});
        const PeopleRun run = People({"export"});
        // The exit code is not looked at, because the cases written as text are also reported and
        // end with 1.
        EXPECT_TRUE(HasLine(run.out, c.line)) << c.stored << ":\n" << run.out;
    }
}

// Values longer than a page's read of 1024 bytes come out whole (as long as
// one file system block holds them all).
TEST(Export, KeepsEveryValueWhole) {
    ScratchHome home;
    // The name has 1505 bytes, the e-mail 1042 and the UID 1034: each is over 1024, and all three
    // come to 3581, which fits a block of 4096.
    const std::string name = "Long " + std::string(1500, 'x');
    const std::string email = std::string(1030, 'e') + "@example.org";
    const std::string uid = "urn:" + std::string(1030, 'u');
    home.AddPerson("Long", {{"META:name", WithNul(name)},
                            {"META:email", WithNul(email)},
                            {"QUENDAL:uid", WithNul(uid)}});
    const PeopleRun run = People({"export"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    testkit::ExpectFoldedWithin75Octets(run.out);
    // Comparing the unfolded lines shows that the folds took nothing away and added nothing.
    EXPECT_EQ(ContentLines(run.out),
              (std::vector<std::string>{"BEGIN:VCARD", "VERSION:4.0", "FN:" + name,
                                        "EMAIL:" + email, "UID:" + uid, "END:VCARD"}));
}

// Nothing stored ends a line of the file: a stored line break or control
// byte cannot start a card or a property of its own, and no byte that is not
// UTF-8 reaches it. Each card comes back through an import as one person,
// as the card holds it, and the export names what it changed.
TEST(Export, NoStoredByteEndsALine) {
    // Each case gives the stored attributes, then what an import of the card must store, then the
    // start of the report. A lone carriage return and a CR LF pair each become one line break,
    // other control bytes are dropped, and each broken byte becomes U+FFFD. In a UID such bytes
    // are kept visible instead, as %XX. The file is Bob in each case, so a made UID is always
    // Bob's.
    const struct {
        testkit::Attributes stored;
        std::string name;
        std::string email;
        std::string uid;
        std::optional<std::string> birthday;
        std::string said;
    } cases[] = {
        {{{"META:name", WithNul("Bob\rEND:VCARD\rBEGIN:VCARD\rFN:Mallory")}},
         "Bob\nEND:VCARD\nBEGIN:VCARD\nFN:Mallory",
         "",
         DerivedUid("Bob"),
         std::nullopt,
         "Bob: the name exported changed"},
        {{{"META:name", WithNul("Carl")},
          {"META:email", WithNul("c@x\rUID:stolen")},
          {"QUENDAL:uid", WithNul("urn:carl")}},
         "Carl",
         "c@x\nUID:stolen",
         "urn:carl",
         std::nullopt,
         "Bob: the e-mail exported changed"},
        {{{"META:name", WithNul("Bell\a \x1b[31mred\r\nor not")}},
         "Bell [31mred\nor not",
         "",
         DerivedUid("Bob"),
         std::nullopt,
         "Bob: the name exported changed"},
        {{{"META:name", WithNul("Caf\xE9 \xC3")}},
         "Caf\xEF\xBF\xBD \xEF\xBF\xBD",
         "",
         DerivedUid("Bob"),
         std::nullopt,
         "Bob: the name exported changed"},
        {{{"META:name", WithNul("Dee")}, {"QUENDAL:uid", WithNul("x\x01")}},
         "Dee",
         "",
         "x%01",
         std::nullopt,
         "Bob: the UID exported changed"},
        {{{"META:name", WithNul("Dee")}, {"QUENDAL:uid", WithNul("urn:x\r\nUID:stolen")}},
         "Dee",
         "",
         "urn:x%0D%0AUID:stolen",
         std::nullopt,
         "Bob: the UID exported changed"},
        {{{"META:name", WithNul("Dee")}, {"META:birthday", WithNul("1970-05-17\rBDAY:19800101")}},
         "Dee",
         "",
         DerivedUid("Bob"),
         std::nullopt,
         "Bob: the birthday exported changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::string cards;
        {
            // This home is gone before the next is made, so the import below can know the person
            // only from the card.
            ScratchHome home;
            home.AddPerson("Bob", c.stored);
            const PeopleRun run = People({"export"});
            EXPECT_EQ(run.code, 1);
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            cards = run.out;
        }
        testkit::ExpectFoldedWithin75Octets(cards);
        ScratchHome empty;
        WriteFile(empty.Path() + "/cards.vcf", cards);
        // A code of 1 is let pass, since the import may report a value it leaves out, such as the
        // birthday that is no date.
        ASSERT_LE(People({"import", empty.Path() + "/cards.vcf"}).code, 1);
        const std::vector<std::string> names = testkit::NamesIn(empty.PeoplePath());
        // One file means that the stored END:VCARD and BEGIN:VCARD started no second person. It
        // also makes front() below valid.
        ASSERT_EQ(names.size(), 1u) << cards;
        const std::string path = empty.PeoplePath() + "/" + names.front();
        EXPECT_EQ(RawXattr(path, "user.META:name"), WithNul(c.name));
        // An e-mail not stored and one stored empty count as the same here.
        EXPECT_EQ(RawXattr(path, "user.META:email").value_or(WithNul("")), WithNul(c.email));
        EXPECT_EQ(RawXattr(path, "user.QUENDAL:uid"), WithNul(c.uid));
        // For the birthday the attribute must be missing altogether; an empty one would fail.
        EXPECT_EQ(RawXattr(path, "user.META:birthday"),
                  c.birthday ? std::optional(WithNul(*c.birthday)) : std::nullopt);
    }
}

// The card's UID is the calendar's: a person without one gets the one made
// from its file name, which the export does not store; of two files of one
// UID the first keeps it.
TEST(Export, GivesEachCardTheCalendarsUid) {
    ScratchHome home;
    home.AddPerson("Ann",
                   {{"META:name", WithNul("Ann")}, {"META:birthday", WithNul("1970-05-17")}});
    home.AddPerson("Bo", {{"META:name", WithNul("Bo")},
                          {"META:birthday", WithNul("1971-05-17")},
                          {"QUENDAL:uid", WithNul("urn:1")}});
    // The twin shares the UID, and its file name sorts after Bo, so it is the one that gets a made
    // UID.
    home.AddPerson("Bo (2)", {{"META:name", WithNul("Bo Twin")},
                              {"META:birthday", WithNul("1972-05-17")},
                              {"QUENDAL:uid", WithNul("urn:1")}});
    const PeopleRun run = People({"export"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err,
              "quendal-people: Bo (2): the UID is also Bo's, which comes first: exported with the "
              "UID " +
                  DerivedUid("Bo (2)") + "\n");
    const std::vector<std::string> uids = {DerivedUid("Ann"), "urn:1", DerivedUid("Bo (2)")};
    for (const std::string& uid : uids) {
        // "urn:1" is a URI and stands as a plain value, while the two made UIDs are written as
        // text.
        EXPECT_TRUE(HasLine(run.out, uid == "urn:1" ? "UID:" + uid : "UID;VALUE=text:" + uid))
            << uid << "\n"
            << run.out;
    }
    // The UID made for Ann stands in the card only; her file must be left as it was.
    EXPECT_EQ(RawXattr(home.PeoplePath() + "/Ann", "user.QUENDAL:uid"), std::nullopt);
    const PeopleRun feed = People({"calendar", "--out", "-"});
    EXPECT_EQ(feed.code, 0) << feed.err;
    for (const std::string& uid : uids) {
        // The feed writes all three in the same plain form, so only the UIDs themselves are
        // compared with the cards.
        EXPECT_TRUE(HasLine(feed.out, "UID:" + uid)) << uid << "\n" << feed.out;
    }
}

// A re-import of the export stores the UID made for a person without one,
// and exports, feed and import agree from then on.
TEST(Export, AReimportStoresTheMadeUid) {
    ScratchHome home;
    home.AddPerson("Ann",
                   {{"META:name", WithNul("Ann")}, {"META:birthday", WithNul("1970-05-17")}});
    const PeopleRun run = People({"export", home.Path() + "/cards.vcf"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string cards = ReadFile(home.Path() + "/cards.vcf");
    // The import goes into the same folder, where Ann still has no UID stored.
    ASSERT_LE(People({"import", home.Path() + "/cards.vcf"}).code, 1);
    EXPECT_EQ(RawXattr(home.PeoplePath() + "/Ann", "user.QUENDAL:uid"), WithNul(DerivedUid("Ann")));
    // The card was matched with the file already there; a second person would show up as another
    // name.
    EXPECT_EQ(testkit::NamesIn(home.PeoplePath()), std::vector<std::string>{"Ann"});
    // The UID is now read from the attribute where it was made from the file name before, and the
    // text must not show the difference.
    EXPECT_EQ(People({"export"}).out, cards);
}

// The folder is read under its lock, so that a sync at work is not read
// half done.
TEST(Export, ReadsThePeopleUnderTheFoldersLock) {
    ScratchHome home;
    home.AddPerson("Ann", {{"META:name", WithNul("Ann")}});
    platform::FaultSystem faults;
    {
        platform::ScopedSystem installed(faults);
        // Only this run goes through the FaultSystem, so the log holds the calls of one export and
        // nothing of the set-up.
        ASSERT_EQ(People({"export", "-"}).code, 0);
    }
    const std::vector<platform::CallRecord>& log = faults.Log();
    // Gives the place of the first such call in the log, or the log's size when there is none.
    // Locks count only on the people folder itself, while an attribute read counts on any path.
    const auto first = [&log, &home](platform::Call call) {
        return std::find_if(log.begin(), log.end(),
                            [&](const platform::CallRecord& record) {
                                return record.call == call && (call == platform::Call::kGetXattr ||
                                                               record.subject == home.PeoplePath());
                            }) -
               log.begin();
    };
    // base() of a reverse iterator points one past the element it stands for, so the last 1 is
    // taken off to get the place of the last read.
    const auto lastRead =
        std::find_if(log.rbegin(), log.rend(),
                     [](const auto& record) { return record.call == platform::Call::kGetXattr; })
            .base() -
        log.begin() - 1;
    // Shows that attributes were read at all, without which the order checked below would mean
    // little.
    ASSERT_LT(first(platform::Call::kGetXattr), long(log.size()));
    EXPECT_LT(first(platform::Call::kLock), first(platform::Call::kGetXattr));
    EXPECT_LT(lastRead, first(platform::Call::kUnlock));
    // A missing unlock would have the log's size as its place and so pass the check above; this
    // one catches it.
    EXPECT_LT(first(platform::Call::kUnlock), long(log.size()));
}

// A failed read or write writes no cards, and says why.
TEST(Export, WritesNothingWhenTheFolderOrTheOutputFails) {
    ScratchHome home;
    const std::string target = home.Path() + "/people.vcf";
    EXPECT_EQ(People({"export", target}).code, 2);  // no people folder
    home.AddPerson("Ann", {{"META:name", WithNul("Ann")}});
    {
        platform::FaultSystem faults;
        // A folder that cannot be listed ends the whole run with 2, unlike the single attributes
        // that fail further down.
        faults.FailEvery(platform::Call::kReadDir, EIO);
        platform::ScopedSystem installed(faults);
        const PeopleRun run = People({"export", target});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("nothing exported"), std::string::npos) << run.err;
    }
    // Checked after the two runs that ended with 2, neither of which may leave a file.
    EXPECT_FALSE(fs::exists(target));
    {
        platform::FaultSystem faults;
        faults.FailEvery(platform::Call::kGetXattr, EIO);
        platform::ScopedSystem installed(faults);
        const PeopleRun run = People({"export", target});
        // The folder was read through and only values failed, so this is 1 and not 2.
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("cannot read META:name of " + home.PeoplePath() + "/Ann"),
                  std::string::npos)
            << run.err;
    }
    std::ostringstream full;
    // A stream already marked bad refuses all output, which stands in for a standard output that
    // cannot be written.
    full.setstate(std::ios::badbit);
    std::ostringstream err;
    // Called directly, since People makes its own streams and would not take the broken one.
    EXPECT_EQ(ExportPeople("-", full, err), 2);
    EXPECT_EQ(err.str(), "quendal-people: cannot write the cards to standard output\n");
    // The folder the file should go into does not exist.
    EXPECT_EQ(People({"export", home.Path() + "/missing/people.vcf"}).code, 2);
    // More than one target is refused as wrong use.
    EXPECT_EQ(People({"export", "a.vcf", "b.vcf"}).code, 2);

    // The same home and target work once nothing fails, so the failures above left nothing in the
    // way.
    ASSERT_EQ(People({"export", target}).code, 0);
    EXPECT_EQ(ReadFile(target),
              Crlf({"BEGIN:VCARD", "VERSION:4.0", "FN:Ann", MadeUidLine("Ann"), "END:VCARD"}));
}

// A socket bound at `path` while it lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts out all zero and one byte is left free, so the copied path ends with
        // a NUL.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    // Closing does not take the socket's name out of the folder; that is left to the scratch home.
    ~BoundSocket() { close(fd_); }
    // A copy would close the same descriptor a second time.
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int fd_;
};

// What the target is, by lstat and stat.
std::string KindOf(const std::string& path) {
    struct stat info {};
    // Does not follow links, so a link is told as a link whatever it points to. This lets the test
    // see when one was replaced by a file.
    if (lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    if (S_ISLNK(info.st_mode)) {
        return "link";
    }
    return S_ISREG(info.st_mode)    ? "file"
           : S_ISDIR(info.st_mode)  ? "folder"
           : S_ISFIFO(info.st_mode) ? "fifo"
           : S_ISSOCK(info.st_mode) ? "socket"
                                    : "other";
}

// A link is written through, its file replaced whole in the file's folder; a
// FIFO or a device is written as a stream; anything else is refused, said
// why, and left as it was.
TEST(Export, WritesToTheTargetAsAUserMeansIt) {
    // The text in `what` also chooses the set-up below, where the last branch takes any text not
    // matched before it. A new case needs a branch of its own, or it is tested as a link to
    // nothing.
    const struct {
        const char* what;
        int code;
        const char* said;
    } cases[] = {
        {"a file", 0, ""},
        {"a link to a file", 0, ""},
        {"a link to a link to a file", 0, ""},
        {"a FIFO", 0, ""},
        {"a link to a device", 0, ""},
        {"a link to a full device", 2, "No space left on device"},
        {"a folder", 2, "it is a folder"},
        {"a link to a folder", 2, "it is a folder"},
        {"a socket", 2, "it is neither a regular file nor a character device or FIFO"},
        {"a link to nothing", 2, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchHome home;
        home.AddPerson("Ann", {{"META:name", WithNul("Ann")}});
        // Taken from standard output first, as the text that a file, a linked file or a FIFO must
        // then receive.
        const std::string expected = People({"export"}).out;
        const std::string target = home.Path() + "/out.vcf";
        const std::string elsewhere = home.Path() + "/shared/cards.vcf";
        fs::create_directory(home.Path() + "/shared");
        const std::string what = c.what;
        // Declared after the home, so the socket is closed before the home goes.
        std::optional<BoundSocket> socket;
        std::string streamed;
        std::thread reader;
        if (what == "a file") {
            WriteFile(target, "earlier cards");
        } else if (what == "a link to a file") {
            WriteFile(elsewhere, "earlier cards");
            fs::create_symlink(elsewhere, target);
        } else if (what == "a link to a link to a file") {
            WriteFile(elsewhere, "earlier cards");
            fs::create_symlink(elsewhere, home.Path() + "/middle");
            // A relative link, which is resolved from the folder the link itself lies in.
            fs::create_symlink("middle", target);
        } else if (what == "a FIFO") {
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            // A second name, so that the reader is let go whatever the run did.
            ASSERT_EQ(link(target.c_str(), (home.Path() + "/fifo").c_str()), 0);
            // Reading needs its own thread, since opening a FIFO for reading waits until someone
            // opens it for writing, and the export runs on this one.
            reader = std::thread([&target, &streamed] { streamed = ReadFile(target); });
        } else if (what == "a link to a device") {
            fs::create_symlink("/dev/null", target);
        } else if (what == "a link to a full device") {
            // Linux's /dev/full opens like any device but fails each write for want of space.
            fs::create_symlink("/dev/full", target);
        } else if (what == "a folder") {
            fs::create_directory(target);
        } else if (what == "a link to a folder") {
            fs::create_symlink(home.Path() + "/shared", target);
        } else if (what == "a socket") {
            socket.emplace(target);
        } else {
            fs::create_symlink(home.Path() + "/gone.vcf", target);
        }
        // Taken after the set-up and before the run, for the comparison that follows.
        const std::string before = KindOf(target);
        const PeopleRun run = People({"export", target});
        if (reader.joinable()) {
            // Opening and closing the FIFO for writing gives a reader still waiting its end of
            // file. With O_NONBLOCK the open fails at once when no reader is left, instead of
            // waiting for one.
            const int writer = open((home.Path() + "/fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
            // A thread still joinable when destroyed ends the whole program, and `streamed` may be
            // read only after the join.
            reader.join();
        }
        EXPECT_EQ(run.code, c.code) << run.err;
        // An empty `said` is found in any text, so for the cases that succeed it is the next check
        // that asks for silence.
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.empty(), c.code == 0) << run.err;
        // A link must still be a link and a FIFO a FIFO, even where the write succeeded.
        EXPECT_EQ(KindOf(target), before);
        if (what == "a file") {
            EXPECT_EQ(ReadFile(target), expected);
        } else if (what.starts_with("a link to a") && what.ends_with("file")) {
            EXPECT_EQ(ReadFile(elsewhere), expected);
            // The temporary is made in the linked file's folder, and none may be left there.
            EXPECT_EQ(testkit::NamesIn(home.Path() + "/shared"),
                      std::vector<std::string>{"cards.vcf"});
        } else if (what == "a FIFO") {
            EXPECT_EQ(streamed, expected);
        }
        // A link to nothing must not bring the missing file into being.
        EXPECT_FALSE(fs::exists(home.Path() + "/gone.vcf"));
        const bool sharedFile = what.starts_with("a link to a") && what.ends_with("file");
        // For a link to a folder, this shows that nothing was written into that folder.
        EXPECT_EQ(testkit::NamesIn(home.Path() + "/shared").size(), sharedFile ? 1u : 0u);
    }
}

// A killed export leaves its temporary beside the target; the next removes
// it, and only it: what carries the temporaries' mark alone and no live run
// holds. A user's own file of that name is kept.
TEST(Export, RemovesOnlyTheTemporariesItMade) {
    ScratchHome home;
    home.AddPerson("Ann", {{"META:name", WithNul("Ann")}});
    const std::string target = home.Path() + "/out.vcf";
    const std::string mark = "user.quendal.temporary";
    const auto temporary = [&target](int number) {
        return target + ".tmp-" + std::to_string(number);
    };
    // Four leftovers, told apart by attributes and lock: 12 has no mark, 13 the mark alone, 14 the
    // mark and another attribute, 15 the mark alone but a lock held on it. Only 13 may go.
    WriteFile(temporary(12), "the user's own");
    WriteFile(temporary(13), "left by a killed export");
    ASSERT_TRUE(testkit::SetRawXattr(temporary(13), mark, ""));
    WriteFile(temporary(14), "the user's, with a note");
    ASSERT_TRUE(testkit::SetRawXattr(temporary(14), mark, ""));
    ASSERT_TRUE(testkit::SetRawXattr(temporary(14), "user.note", "mine"));
    WriteFile(temporary(15), "of an export at work");
    ASSERT_TRUE(testkit::SetRawXattr(temporary(15), mark, ""));
    const int live = open(temporary(15).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    // A flock belongs to the opened file and not to the process, so the export sees the lock as
    // held although it runs in the same process.
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    ASSERT_EQ(People({"export", target}).code, 0);
    // Closing gives up the lock, so from here on file 15 is no longer held. Its check follows
    // before another export runs.
    close(live);
    EXPECT_TRUE(fs::exists(temporary(12)));
    EXPECT_FALSE(fs::exists(temporary(13)));
    EXPECT_TRUE(fs::exists(temporary(14)));
    EXPECT_TRUE(fs::exists(temporary(15)));

    // An export's own temporary carries the mark up to the rename, with
    // unnamed files or without; the file it becomes carries nothing.
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "an unnamed temporary" : "a named one");
        platform::FaultSystem faults;
        if (!unnamed) {
            // Refusing unnamed files makes the export fall back to a temporary with a name.
            faults.FailEvery(platform::Call::kOpenUnnamed, EOPNOTSUPP);
        }
        std::vector<std::map<std::string, std::string>> marks;
        // Looks at the folder at the moment the mark is about to be removed, when the temporary
        // has a name and must still carry the mark.
        faults.OnCall([&](platform::Call call, const std::string&) {
            if (call != platform::Call::kRemoveXattr) {
                return;
            }
            for (const std::string& name : testkit::NamesIn(home.Path())) {
                // Leaves out the files this test made, so that only the export's own temporary is
                // gathered.
                if (name.starts_with("out.vcf.tmp-") && !name.ends_with("-12") &&
                    !name.ends_with("-14") && !name.ends_with("-15")) {
                    marks.push_back(testkit::RawXattrs(home.Path() + "/" + name));
                }
            }
        });
        {
            platform::ScopedSystem installed(faults);
            ASSERT_EQ(People({"export", target}).code, 0);
        }
        // One entry holding one attribute: the mark is removed once, from one temporary, and
        // nothing else was set on it.
        EXPECT_EQ(marks, (std::vector<std::map<std::string, std::string>>{{{mark, ""}}}));
        EXPECT_TRUE(testkit::RawXattrs(target).empty());
    }

    // Where no mark can be set, the cards are written all the same.
    WriteFile(target, "earlier cards");
    const auto sortedNames = [&home] {
        std::vector<std::string> names = testkit::NamesIn(home.Path());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Listed with the target already there, so that the same list after the run means no temporary
    // stayed behind.
    const std::vector<std::string> names = sortedNames();
    platform::FaultSystem faults;
    faults.FailEvery(platform::Call::kSetXattrOf, EOPNOTSUPP);
    {
        platform::ScopedSystem installed(faults);
        ASSERT_EQ(People({"export", target}).code, 0);
    }
    EXPECT_EQ(ReadFile(target), People({"export"}).out);
    // With no mark set there is none to take off, so the call must not be made.
    EXPECT_EQ(faults.CountOf(platform::Call::kRemoveXattr), 0u);
    EXPECT_EQ(sortedNames(), names);
}

// Every attribute of every entry of the people folder, by file name.
std::map<std::string, std::map<std::string, std::string>> FolderAttributes(
    const std::string& folder) {
    // Holds the attributes raw, with their type companions, so that comparing two such maps also
    // finds a changed type.
    std::map<std::string, std::map<std::string, std::string>> all;
    for (const auto& entry : fs::directory_iterator(folder)) {
        all[entry.path().filename().string()] = testkit::RawXattrs(entry.path().string());
    }
    return all;
}

// Each of the project's address book exports, imported, exported and the
// export imported into an empty folder, gives the same Person files with the
// same attributes, the UID the export gave each person without one stored
// beside them, and the same export again; the export names no one it could
// not give back.
TEST(Export, ImportOfTheExportGivesBackTheSamePeople) {
    const std::string source = QUENDAL_SOURCE_DIR;
    std::vector<std::string> books = {source + "/docs/contacts-example.vcf"};
    for (const auto& entry : fs::directory_iterator(source + "/tests/fixtures/vcard")) {
        if (entry.path().extension() == ".vcf")
            books.push_back(entry.path().string());
    }
    // Without a lowest number the loop would pass with few or no books if the fixtures were moved.
    ASSERT_GE(books.size(), 6u);
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        std::string cards;
        std::map<std::string, std::map<std::string, std::string>> imported;
        {
            ScratchHome home;
            // The books may hold things an import reports, so 1 is allowed here; the export after
            // it must have nothing to name.
            ASSERT_LE(People({"import", book}).code, 1);
            const PeopleRun run = People({"export"});
            ASSERT_EQ(run.code, 0) << run.err;
            cards = run.out;
            imported = FolderAttributes(home.PeoplePath());
        }
        // Made after the first home is gone, so the people below come from the exported cards
        // alone.
        ScratchHome empty;
        const std::string exported = empty.Path() + "/export.vcf";
        WriteFile(exported, cards);
        const PeopleRun run = People({"import", exported});
        // Stricter than the first import: cards the export wrote must be read without any report.
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_FALSE(imported.empty());
        auto reimported = FolderAttributes(empty.PeoplePath());
        for (auto& [file, attributes] : reimported) {
            // A file the first import did not make gets an empty entry here, and the comparison
            // below then shows it as a difference.
            if (!imported[file].contains("user.QUENDAL:uid")) {
                EXPECT_EQ(attributes["user.QUENDAL:uid"], WithNul(DerivedUid(file))) << file;
                // Once its value is checked, the UID is taken out together with its type
                // companion, the only difference allowed between the two folders.
                attributes.erase("user.QUENDAL:uid");
                attributes.erase("user.quendal.type.QUENDAL:uid");
            }
        }
        EXPECT_EQ(reimported, imported);
        // The made UIDs are now stored ones, and the cards must still come out the same.
        EXPECT_EQ(People({"export"}).out, cards);
    }
}

// The anniversaries of every maker's card, imported, synced unchanged,
// exported as vCard 4.0's ANNIVERSARY (a stored text that is no date as
// text, named), and given back whole by an import of the export.
TEST(Export, AnniversariesOfEveryMakerGoThroughImportSyncAndExportAndBack) {
    const std::string book =
        std::string(QUENDAL_SOURCE_DIR) + "/tests/fixtures/vcard/anniversaries.vcf";
    ScratchHome home;
    const std::string copy = home.Path() + "/book.vcf";
    // The sync works on a copy, because the book is changed further down and the fixture must stay
    // as it is.
    WriteFile(copy, ReadFile(book));
    ASSERT_TRUE(People({"sync", copy})
                    .out.ends_with("synced: 6 made, 0 updated, 0 removed, 0 unchanged\n"));
    // The two dates with the year 0000 are anniversaries without a year.
    const std::map<std::string, std::string> expected = {
        {"Anna & Tom Berger", "2016-06-11"}, {"Lea Wolf", "2001-09-22"},
        {"Jonas Evo", "1999-12-31"},         {"Sven Lindgren", "2012-05-05"},
        {"Mia Omit", "0000-02-29"},          {"Gus Mailer", "0000-07-04"}};
    for (const auto& [file, date] : expected) {
        EXPECT_EQ(RawXattr(home.PeoplePath() + "/" + file, "user.META:anniversary"), WithNul(date))
            << file;
    }
    // Compared whole, so a second sync of the same book may print nothing but its summary.
    EXPECT_EQ(People({"sync", copy}).out, "synced: 0 made, 0 updated, 0 removed, 6 unchanged\n");
    std::string changed = ReadFile(book);
    // Moves one anniversary by a year and leaves the rest of the book alone, so exactly one person
    // may be updated.
    changed.replace(changed.find("2001-09-22"), 10, "2002-09-22");
    WriteFile(copy, changed);
    EXPECT_EQ(People({"sync", copy}).out, "updated " + home.PeoplePath() +
                                              "/Lea Wolf\nsynced: 0 made, 1 updated, 0 removed, 5 "
                                              "unchanged\n");
    EXPECT_EQ(RawXattr(home.PeoplePath() + "/Lea Wolf", "user.META:anniversary"),
              WithNul("2002-09-22"));
    WriteFile(copy, ReadFile(book));
    // Syncs the first book again, so that Lea Wolf's date is once more the one in `expected`,
    // which the last loop relies on.
    ASSERT_EQ(People({"sync", copy}).code, 0);

    home.AddPerson("Odd",
                   {{"META:name", WithNul("Odd")}, {"META:anniversary", WithNul("summer 2016")}});
    const PeopleRun run = People({"export"});
    // The code is 1 because of Odd alone; the six people from the book are not named.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(HasLine(run.out, "ANNIVERSARY:20160611"));
    EXPECT_TRUE(HasLine(run.out, "ANNIVERSARY:--0229"));
    EXPECT_TRUE(HasLine(run.out, "ANNIVERSARY;VALUE=text:summer 2016"));
    EXPECT_EQ(run.err,
              "quendal-people: Odd: exported as stored, but an import of its card would "
              "report: anniversary \"summer 2016\" is not a date with a month and a day: "
              "Odd imported without an anniversary\n");

    ScratchHome empty;
    WriteFile(empty.Path() + "/export.vcf", run.out);
    // The import reports Odd's anniversary as the export had foretold, hence exactly 1.
    ASSERT_EQ(People({"import", empty.Path() + "/export.vcf"}).code, 1);
    // The reported one must not keep the other six from coming back whole.
    for (const auto& [file, date] : expected) {
        EXPECT_EQ(RawXattr(empty.PeoplePath() + "/" + file, "user.META:anniversary"), WithNul(date))
            << file;
    }
}

}  // namespace

}  // namespace quendal
