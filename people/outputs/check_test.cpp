/*
 * Runs CheckPeopleFolder on Person files made in a scratch home and compares its exit code and
 * text with what is expected. The tests follow one path: a ScratchHome, people added with raw
 * attribute bytes, then RunCheck, which catches both streams. They cover bad birthdays, bad
 * anniversaries, twins, and a folder that is missing or fails midway. Most of them compare the
 * output whole, so an extra finding fails a test as surely as a lost one.
 */
#include "people/outputs/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>

#include "platform/fault_system.h"
#include "scan/people_folder.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using quendal::testkit::ScratchHome;
using quendal::testkit::WithNul;

// One run's exit code and what it wrote to each stream, so that a test can check findings and
// errors apart.
struct CheckRun {
    int code;
    std::string out;
    std::string err;
};

// Takes no folder: the check finds the people folder by itself, so a ScratchHome has to exist
// before this is called.
CheckRun RunCheck() {
    std::ostringstream out;
    std::ostringstream err;
    const int code = CheckPeopleFolder(out, err);
    return {code, out.str(), err.str()};
}

TEST(CheckPeopleFolder, ListsEachBirthdayThePageWouldPassOverOrMisread) {
    ScratchHome home;
    // a-good, g-leap, h-dmy and i2-noyear are readable and must stay out of the output. The others
    // fail one test each: 1.1.1970 has 8 characters and its NUL, 9 bytes where 10 are needed,
    // while 17.05.1770 is long enough but its year is before 1800.
    const std::pair<const char*, const char*> birthdays[] = {
        {"a-good", "1970-05-17"},    {"b-short", "1.1.1970"},       {"c-noyear", "17.05.1770"},
        {"d-month", "1970-13-01"},   {"e-day", "1970-04-31"},       {"f-leap", "1971-02-29"},
        {"g-leap", "1972-02-29"},    {"h-dmy", "31.12.1999"},       {"i-zero", "1970-05-00"},
        {"i2-noyear", "0000-02-29"}, {"i3-noyear", "0000-02-30"},   {"p-month", "1970-258-01"},
        {"p-day", "1970-05-257"},    {"p-dayfirst", "257.05.1970"},
    };
    for (const auto& [file, birthday] : birthdays) {
        home.AddPerson(file, {{"META:name", WithNul(file)}, {"META:birthday", WithNul(birthday)}});
    }
    // Without a birthday there is nothing to judge, so this person gives no line.
    home.AddPerson("j-nobirthday", {{"META:name", WithNul("j")}});
    // With no name to show, the finding starts with the file name.
    home.AddPerson("k-noname", {{"META:birthday", WithNul("1970-05-17")}});
    // One letter and its NUL are a name the page lists; the letter alone is not.
    home.AddPerson("k2-oneletter", {{"META:name", WithNul("Q")}, {"META:birthday", "1970-05-17"}});
    // The birthday is a day later than that of k2-oneletter on purpose: both are named Q and have
    // no UID, so an equal day would add a twin finding.
    home.AddPerson("k3-onebyte", {{"META:name", "Q"}, {"META:birthday", "1970-05-18"}});
    // Without a NUL the text alone must reach 10 bytes. This one has 9 and is reported; the next
    // has exactly 10 and passes.
    home.AddPerson("l-nonul", {{"META:name", "Lu"}, {"META:birthday", "1970-05-1"}});
    home.AddPerson("l2-nonul", {{"META:name", "Lou"}, {"META:birthday", "1970-05-17"}});
    home.AddPerson("o-future",
                   {{"META:name", WithNul("Oz")}, {"META:birthday", WithNul("2999-01-01")}});
    // An attribute that exists but holds nothing is reported with 0 bytes, unlike one that is
    // missing.
    home.AddPerson("m-empty", {{"META:name", WithNul("Mo")}, {"META:birthday", ""}});
    // The name holds an escape character, which must come out as the text \x1b and not reach the
    // terminal as it is.
    home.AddPerson("n-control", {{"META:name", WithNul("Ny\x1b[2J")}, {"META:birthday", "x"}});

    const CheckRun run = RunCheck();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "");
    // The order is that of the file names, not of the names shown: Q stands for k3-onebyte and so
    // comes before Lu, from l-nonul. For 1970-05-257 the day shown is 257 - 256 = 1.
    EXPECT_EQ(run.out,
              "b-short: birthday \"1.1.1970\" too short: 9 bytes, at least 10 with its NUL\n"
              "c-noyear: birthday \"17.05.1770\" has no year of 1800 or more, and is not a day "
              "without a year (0000-MM-DD)\n"
              "d-month: birthday \"1970-13-01\" is read with month 13, out of range 1..12\n"
              "e-day: birthday \"1970-04-31\" is read with day 31, out of range for 1970-4\n"
              "f-leap: birthday \"1971-02-29\" is read with day 29, out of range for 1971-2\n"
              "i-zero: birthday \"1970-05-00\" is read with day 0, out of range for 1970-5\n"
              "i3-noyear: birthday \"0000-02-30\" has no year of 1800 or more, and is not a day "
              "without a year (0000-MM-DD)\n"
              "k-noname: birthday but no name (META:name) of 2 bytes or more, never listed\n"
              "Q: birthday but no name (META:name) of 2 bytes or more, never listed\n"
              "Lu: birthday \"1970-05-1\" too short: 9 bytes, at least 10 with its NUL\n"
              "Mo: birthday \"\" too short: 0 bytes, at least 10 with its NUL\n"
              "Ny\\x1b[2J: birthday \"x\" too short: 1 bytes, at least 10 with its NUL\n"
              "Oz: birthday \"2999-01-01\" is after today: the page shows an age below zero\n"
              "p-day: birthday \"1970-05-257\" has a month or day of 256 or more: no date, left "
              "out of list, notify and calendar (the page reads its low 8 bits, month 5 day 1)\n"
              "p-dayfirst: birthday \"257.05.1970\" has a month or day of 256 or more: no date, "
              "left out of list, notify and calendar (the page reads its low 8 bits, month 5 day "
              "1)\n"
              "p-month: birthday \"1970-258-01\" has a month or day of 256 or more: no date, "
              "left out of list, notify and calendar (the page reads its low 8 bits, month 2 day "
              "1)\n");
}

// An anniversary is checked as a birthday is, beside it: each finding of
// the two on a line of its own.
TEST(CheckPeopleFolder, ListsEachAnniversaryAsABirthdayIsListed) {
    ScratchHome home;
    // These people have no birthday, which must not keep their anniversary from being checked.
    // a-good, e-yearless and h-dmy are readable and give no line.
    const std::pair<const char*, const char*> anniversaries[] = {
        {"a-good", "2016-06-11"},      {"b-short", "1.1.2016"},      {"c-noyear", "11.06.1770"},
        {"d-month", "2016-13-01"},     {"e-yearless", "0000-02-29"}, {"f-future", "2999-01-01"},
        {"g-outsized", "2016-258-01"}, {"h-dmy", "11.06.2016"},
    };
    for (const auto& [file, anniversary] : anniversaries) {
        home.AddPerson(file,
                       {{"META:name", WithNul(file)}, {"META:anniversary", WithNul(anniversary)}});
    }
    // Both dates are wrong in one file, so the two lines share a sort key and must keep the
    // birthday first.
    home.AddPerson("i-both", {{"META:name", WithNul("Ida")},
                              {"META:birthday", WithNul("1970-02-30")},
                              {"META:anniversary", WithNul("2016-02-30")}});
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.code, 1);
    // Unlike a birthday's, the line for g-outsized ends without the month and day the page reads.
    EXPECT_EQ(run.out,
              "b-short: anniversary \"1.1.2016\" too short: 9 bytes, at least 10 with its NUL\n"
              "c-noyear: anniversary \"11.06.1770\" has no year of 1800 or more, and is not a "
              "day without a year (0000-MM-DD)\n"
              "d-month: anniversary \"2016-13-01\" is read with month 13, out of range 1..12\n"
              "f-future: anniversary \"2999-01-01\" is after today: no years to count yet\n"
              "g-outsized: anniversary \"2016-258-01\" has a month or day of 256 or more: no "
              "date, left out of list, notify and calendar\n"
              "Ida: birthday \"1970-02-30\" is read with day 30, out of range for 1970-2\n"
              "Ida: anniversary \"2016-02-30\" is read with day 30, out of range for 2016-2\n");
}

TEST(CheckPeopleFolder, ReadableBirthdaysListNothing) {
    ScratchHome home;
    home.AddPerson("Ann",
                   {{"META:name", WithNul("Ann")}, {"META:birthday", WithNul("1970-05-17")}});
    // A file with no attributes at all has neither a date to judge nor a name to pair, so it must
    // not change the result.
    home.AddPerson("Quendal.html", {});
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
}

// Twins share a UID, or a name and a birthday (in any form the page reads
// alike) where one of them has no UID; files of different UIDs are different
// people. A person being made under its writer's hidden name is none yet.
TEST(CheckPeopleFolder, NamesTheFilesOfEachPairOfTwins) {
    ScratchHome home;
    struct File {
        const char* file;
        const char* name;
        const char* birthday;
        const char* uid;
    };
    // Bo's second birthday is the first one written day first, so both give the key 1980-01-02. Di
    // and Dee share only the day, and the two files of Gus differ because one has no year.
    const File files[] = {
        {"Ann", "Ann", "1970-05-17", "u-1"},
        {"Ann (2)", "Ann", "1970-05-17", "u-1"},
        {"Bo", "Bo", "1980-01-02", nullptr},
        {"Bo (2)", "Bo", "02.01.1980", "u-9"},
        {".quendal-new-77", "Bo", "1980-01-02", nullptr},
        {"Cy", "Cy", "1990-03-04", "u-3"},
        {"Cy (2)", "Cy", "1990-03-04", "u-4"},
        {"Di", "Di", "1970-05-17", nullptr},
        {"Dee", "Dee", "1970-05-17", nullptr},
        {"Ed", "Ed", nullptr, "u-5"},
        {"Ed copy", "Ed", nullptr, "u-5"},
        {"Fay", "Fay", "0000-06-01", nullptr},
        {"Fay (2)", "Fay", "0000-06-01", nullptr},
        {"Gus", "Gus", "0000-06-01", nullptr},
        {"Gus (2)", "Gus", "1970-06-01", nullptr},
    };
    for (const File& f : files) {
        testkit::Attributes attributes{{"META:name", WithNul(f.name)}};
        // A null leaves the attribute out altogether. Writing an empty birthday instead would add
        // a finding of 0 bytes.
        if (f.birthday != nullptr) {
            attributes.push_back({"META:birthday", WithNul(f.birthday)});
        }
        if (f.uid != nullptr) {
            attributes.push_back({"QUENDAL:uid", WithNul(f.uid)});
        }
        home.AddPerson(f.file, attributes);
    }
    const std::string people = home.PeoplePath() + "/";
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "");
    // Ann's files share UID, name and birthday, yet are named once. Ed's have no birthday and are
    // paired by UID alone, and the hidden third Bo is not listed.
    EXPECT_EQ(run.out, "Ann: twin Person files of one UID \"u-1\": " + people + "Ann, " + people +
                           "Ann (2)\n"
                           "Bo: twin Person files of one name and birthday 1980-01-02: " +
                           people + "Bo, " + people + "Bo (2)\n" +
                           "Ed: twin Person files of one UID \"u-5\": " + people + "Ed, " + people +
                           "Ed copy\n"
                           "Fay: twin Person files of one name and birthday 0000-06-01: " +
                           people + "Fay, " + people + "Fay (2)\n");
}

// Each value is read whole: UIDs apart only after their first kilobyte are
// two people, and one name that long is one person's.
TEST(CheckPeopleFolder, TellsTwinsByTheirWholeValues) {
    ScratchHome home;
    // Longer than 1024 bytes, so that the digit added to each UID lies past the first kilobyte.
    const std::string head(1100, 'u');
    const std::string name(1100, 'n');
    // The two files of Ann share their name but have no birthday, so only equal UIDs could pair
    // them, and these differ in the last byte.
    home.AddPerson("Ann", {{"META:name", WithNul(name)}, {"QUENDAL:uid", WithNul(head + "1")}});
    home.AddPerson("Ann (2)", {{"META:name", WithNul(name)}, {"QUENDAL:uid", WithNul(head + "2")}});
    home.AddPerson("Bo", {{"META:name", WithNul("Bo")}, {"QUENDAL:uid", WithNul(head + "3")}});
    home.AddPerson("Bo (2)", {{"META:name", WithNul("Bo")}, {"QUENDAL:uid", WithNul(head + "3")}});
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.code, 1);
    // Only the start and the end of the line are compared, as the UID between them is over a
    // thousand bytes long.
    EXPECT_TRUE(run.out.starts_with("Bo: twin Person files of one UID \"uuu")) << run.out;
    EXPECT_TRUE(run.out.ends_with(home.PeoplePath() + "/Bo, " + home.PeoplePath() + "/Bo (2)\n"))
        << run.out;
    // A single line break proves that Ann's files gave no finding.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

TEST(CheckPeopleFolder, AFolderItCannotReadToItsEndIsAnError) {
    ScratchHome home;
    for (const char* file : {"Ann", "Bo", "Cy"}) {
        // Each birthday is too short, 8 bytes, so that findings alone would give exit code 1; the
        // 2 expected below shows that the failed read outranks them.
        home.AddPerson(file, {{"META:name", WithNul(file)}, {"META:birthday", "1.1.1970"}});
    }
    platform::FaultSystem system;
    // The third read of the directory fails, after the folder was opened and reading has begun.
    // The fault is set once the files are made, so that making them is not disturbed.
    system.FailNthOf(platform::Call::kReadDir, 3, EIO);
    platform::ScopedSystem scoped(system);
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "quendal-people: cannot read the people folder " + home.PeoplePath() +
                           ": Input/output error\n");
}

TEST(CheckPeopleFolder, MissingFolderIsAClearError) {
    // No person is added, so there is no people folder to open.
    ScratchHome home;
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.code, 2);
    // The check gives up before reading, so the reason goes to the error stream and no finding is
    // written.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "quendal-people: " + NoPeopleFolderText(BPath(home.PeoplePath().c_str())) + "\n");
}

}  // namespace

}  // namespace quendal
