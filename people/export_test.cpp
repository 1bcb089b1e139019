/*
 * Runs the people command in-process against scratch home folders and compares its exit code,
 * output and messages. The tests cover the exact card text, the people named as not given back,
 * long values, failing reads and writes, and a round trip through import and export. Most of them
 * go through the People helper; one case calls ExportPeople directly to hand it a broken stream.
 */
#include "people/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "people/commands.h"
#include "platform/fault_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using quendal::testkit::ReadFile;
using quendal::testkit::ScratchHome;
using quendal::testkit::WriteFile;

// Appends the NUL that ends a stored attribute text; the export looks for it when it decides
// whether a long value was cut.
std::string WithNul(const std::string& text) {
    return text + '\0';
}

struct PeopleRun {
    int code;
    std::string out;
    std::string err;
};

// `args` starts with the subcommand. Both streams are caught apart, so that a test can tell cards
// from messages.
PeopleRun People(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunPeople(args, out, err);
    return {code, out.str(), err.str()};
}

std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(Export, WritesEachPersonAsACardOfVersion40InFileNameOrder) {
    ScratchHome home;
    std::string umlauts;
    // 70 characters of two bytes each make 140 bytes, enough to need one fold.
    for (int i = 0; i < 70; ++i) umlauts += "\xC3\xA4";
    // Added ahead of Ann, so that the expected order comes from sorting and not from creation. The
    // name holds the four characters that need an escape.
    home.AddPerson("Cy", {{"META:name", WithNul("Smith, Cy; Jr.\n\\")},
                          {"META:birthday", WithNul("1970-05-17")},
                          {"QUENDAL:uid", WithNul("urn:uuid:1")}});
    home.AddPerson("Ann", {{"META:name", WithNul("Ann")},
                           {"META:birthday", WithNul("0000-02-29")},
                           {"META:email", WithNul("ann@example.org")}});
    home.AddPerson("Long", {{"META:name", WithNul(umlauts)}});
    // Without attributes the entry must leave no card and no message.
    home.AddPerson("Quendal.html", {});
    // Built apart: GCC 12 warns about a literal joined to a temporary in Release.
    std::string firstFold = "FN:";
    // "FN:" and 72 bytes of name fill exactly 75, and byte 72 starts a new character, so the cut
    // needs no step back. The remaining 68 bytes follow the blank on the second line.
    firstFold += umlauts.substr(0, 72);
    std::string secondFold = " ";
    secondFold += umlauts.substr(72);
    const PeopleRun run = People({"export"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    // A long line is folded at 75 bytes, never inside a character.
    EXPECT_EQ(run.out,
              Crlf({"BEGIN:VCARD", "VERSION:4.0", "FN:Ann", "BDAY:--0229", "EMAIL:ann@example.org",
                    "END:VCARD", "BEGIN:VCARD", "VERSION:4.0", "FN:Smith\\, Cy\\; Jr.\\n\\\\",
                    "BDAY:19700517", "UID:urn:uuid:1", "END:VCARD", "BEGIN:VCARD", "VERSION:4.0",
                    firstFold, secondFold, "END:VCARD"}));
}

// What an import would not give back is named; the card keeps what is stored.
TEST(Export, NamesThePeopleAnImportWouldNotGiveBack) {
    ScratchHome home;
    home.AddPerson("Bo", {{"META:name", WithNul("Bo")}, {"META:birthday", WithNul("1.1.70")}});
    home.AddPerson("Cy", {{"META:name", WithNul(" Cy ")}});
    // A well-formed date in the future: it goes out as a date, yet the import refuses it.
    home.AddPerson("Dee",
                   {{"META:name", WithNul("Dee")}, {"META:birthday", WithNul("2999-01-01")}});
    home.AddPerson("nameless", {{"META:email", WithNul("x@example.org")}});
    const PeopleRun run = People({"export", "-"});
    EXPECT_EQ(run.code, 1);
    // The nameless entry comes first although its file name sorts last: it is reported while the
    // folder is read, the others while the cards are built in sorted order.
    EXPECT_EQ(run.err,
              "quendal-people: nameless: no name (META:name), not exported\n"
              "quendal-people: Bo: exported as stored, but an import of its card would report: "
              "birthday \"1.1.70\" is not a date with a month and a day: Bo imported without a "
              "birthday\n"
              "quendal-people: Cy: exported as stored, but an import of its card would not give "
              "back the name\n"
              "quendal-people: Dee: exported as stored, but an import of its card would report: "
              "birthday \"29990101\" is after today: Dee imported without a birthday\n");
    EXPECT_NE(run.out.find("FN:Bo\r\nBDAY;VALUE=text:1.1.70\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FN: Cy \r\n"), std::string::npos) << run.out;
}

// A name is exported whole, or said to be cut.
TEST(Export, NeverCutsALongValueUnsaid) {
    ScratchHome home;
    // 1105 bytes in all. Whether that fits one attribute read is left open here, so both outcomes
    // below are accepted: the whole name with code 0, or code 1 with a message that it was too
    // long.
    const std::string name = "Long " + std::string(1100, 'x');
    home.AddPerson("Long", {{"META:name", WithNul(name)}});
    const PeopleRun run = People({"export"});
    std::string unfolded = run.out;
    // Undoes the folding: the three bytes removed are CR, LF and the blank of the continuation.
    for (size_t fold; (fold = unfolded.find("\r\n ")) != std::string::npos;)
        unfolded.erase(fold, 3);
    if (run.code == 0) {
        EXPECT_NE(unfolded.find("FN:" + name + "\r\n"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("META:name of " + home.PeoplePath() + "/Long is longer than"),
                  std::string::npos)
            << run.err;
    }
}

// A failed read or write writes no cards, and says why.
TEST(Export, WritesNothingWhenTheFolderOrTheOutputFails) {
    ScratchHome home;
    const std::string target = home.Path() + "/people.vcf";
    EXPECT_EQ(People({"export", target}).code, 2);  // no people folder
    home.AddPerson("Ann", {{"META:name", WithNul("Ann")}});
    {
        platform::FaultSystem faults;
        faults.FailEvery(platform::Call::kReadDir, EIO);
        // Declared after `faults` and therefore destroyed before it, so the installed system does
        // not outlive the object it refers to. The braces end the fault before the next check.
        platform::ScopedSystem installed(faults);
        const PeopleRun run = People({"export", target});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("nothing exported"), std::string::npos) << run.err;
    }
    // Checked before the next block, whose run does write the target.
    EXPECT_FALSE(std::filesystem::exists(target));
    {
        platform::FaultSystem faults;
        // A failed attribute read is milder than a failed folder read: Ann is left out, the run
        // goes on to write a target without cards, and the code is 1 instead of 2.
        faults.FailEvery(platform::Call::kGetXattr, EIO);
        platform::ScopedSystem installed(faults);
        const PeopleRun run = People({"export", target});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("cannot read META:name of " + home.PeoplePath() + "/Ann"),
                  std::string::npos)
            << run.err;
    }
    std::ostringstream full;
    // The stream is broken before the call, so the write fails at once. People would supply a
    // working stream of its own, hence the direct call.
    full.setstate(std::ios::badbit);
    std::ostringstream err;
    EXPECT_EQ(ExportPeople("-", full, err), 2);
    EXPECT_EQ(err.str(), "quendal-people: cannot write the cards to standard output\n");
    EXPECT_EQ(People({"export", home.Path() + "/missing/people.vcf"}).code, 2);
    EXPECT_EQ(People({"export", "a.vcf", "b.vcf"}).code, 2);

    // The same folder and target succeed once no fault is installed, which shows that the failures
    // above came from the faults.
    ASSERT_EQ(People({"export", target}).code, 0);
    EXPECT_EQ(ReadFile(target), Crlf({"BEGIN:VCARD", "VERSION:4.0", "FN:Ann", "END:VCARD"}));
}

// Every attribute of every entry of the people folder, by file name.
std::map<std::string, std::map<std::string, std::string>> FolderAttributes(
    const std::string& folder) {
    // Keyed by file name rather than path, so that folders of two scratch homes compare equal; the
    // map also removes the directory's own order.
    std::map<std::string, std::map<std::string, std::string>> all;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        all[entry.path().filename().string()] = testkit::RawXattrs(entry.path().string());
    }
    return all;
}

// Each of the project's address book exports, imported, exported and the
// export imported into an empty folder, gives the same Person files with the
// same attributes, and the export names no one it could not give back.
TEST(Export, ImportOfTheExportGivesBackTheSamePeople) {
    const std::string source = QUENDAL_SOURCE_DIR;
    std::vector<std::string> books = {source + "/docs/contacts-example.vcf"};
    for (const auto& entry :
         std::filesystem::directory_iterator(source + "/tests/fixtures/vcard")) {
        if (entry.path().extension() == ".vcf")
            books.push_back(entry.path().string());
    }
    // The example and at least five fixtures: a moved or emptied fixture folder would otherwise
    // pass with little or nothing tested.
    ASSERT_GE(books.size(), 6u);
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        std::string cards;
        std::map<std::string, std::map<std::string, std::string>> imported;
        {
            ScratchHome home;
            // Code 1 is allowed because a book may hold cards that the import reports; the round
            // trip is about the people that did get in.
            ASSERT_LE(People({"import", book}).code, 1);
            const PeopleRun run = People({"export"});
            ASSERT_EQ(run.code, 0) << run.err;
            cards = run.out;
            // Taken before the scope ends, because the first home is gone when the second is made.
            imported = FolderAttributes(home.PeoplePath());
        }
        ScratchHome empty;
        const std::string exported = empty.Path() + "/export.vcf";
        WriteFile(exported, cards);
        const PeopleRun run = People({"import", exported});
        ASSERT_EQ(run.code, 0) << run.err;
        // Two empty folders would compare equal too.
        EXPECT_FALSE(imported.empty());
        EXPECT_EQ(FolderAttributes(empty.PeoplePath()), imported);
    }
}

}  // namespace

}  // namespace quendal
