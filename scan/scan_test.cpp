#include "scan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "persontype/person.h"
#include "platform/fault_system.h"
#include "platform/parallel_reads.h"
#include "testing/scratch.h"

namespace quendal {
namespace {

using quendal::testkit::Attributes;
using quendal::testkit::ScratchHome;

struct Kept {
    std::string name;
    int32 day;
    int32 age;
    int32 rest;
    std::string email;
    std::string date;
    bool noYear = false;

    bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& k, std::ostream* out) {
    *out << "{" << k.name << " day " << k.day << " age " << k.age << " rest " << k.rest << " <"
         << k.email << "> " << k.date << (k.noYear ? " no year" : "") << "}";
}

std::vector<Kept> Contents(const BirthdayList& list) {
    std::vector<Kept> kept;
    for (int32 i = 0; i < list.CountItems(); ++i) {
        const BirthdayRecord* r = list.ItemAt(i);
        Kept k{};
        const char* text = "";
        r->FindInt32("xday", &k.day);
        r->FindInt32("xjah", &k.age);
        r->FindInt32("xrest", &k.rest);
        r->FindString("xnam", &text);
        k.name = text;
        r->FindString("xema", &text);
        k.email = text;
        r->FindString("xdat", &text);
        k.date = text;
        r->FindBool(kNoYearField, &k.noYear);
        kept.push_back(k);
    }
    return kept;
}

class ScanTest : public testing::Test {
protected:
    void SetUp() override { home_.MakePeopleFolder(); }
    void TearDown() override { platform::SetReadWorkers(0); }

    void AddPerson(const std::string& birthday, const std::string& name,
                   const std::string& email = "") {
        Attributes attributes{{"META:birthday", birthday}};
        if (!name.empty()) {
            attributes.push_back({"META:name", name});
        }
        if (!email.empty()) {
            attributes.push_back({"META:email", email});
        }
        home_.AddPerson("person" + std::to_string(++people_), attributes);
    }

    std::vector<Kept> Collect(int32 year, uint8 month, uint8 day, int32 pre, int32 suf,
                              FolderWalk* walked = nullptr,
                              OutsizedNumbers outsized = OutsizedNumbers::kNoDate) {
        kelv_calday today{year, month, day, 0};
        kelv_calday yearEnd{year, 12, 31, 0};
        BDirectory folder(home_.PeoplePath().c_str());
        BirthdayList kept;
        FolderWalk walk = CollectKeptBirthdays(&folder, today, DiffDays(yearEnd, today) + 1,
                                               {pre, suf}, &kept, nullptr, outsized);
        if (walked != nullptr)
            *walked = walk;
        return Contents(kept);
    }

    ScratchHome home_;
    int people_ = 0;
};

TEST_F(ScanTest, KeepsBirthdaysStrictlyInsideTheWindowInOffsetOrder) {
    AddPerson("1970-01-05", "Next January", "jan@example.org");
    AddPerson("1980-12-18", "Two Days Back");
    AddPerson("1990-12-17", "Three Days Back");
    AddPerson(std::string("2000-12-20\0", 11), std::string("Today\0", 6));
    AddPerson("1960-02-03", "Forty Five Ahead");
    AddPerson("1960-02-02", "Forty Four Ahead");
    EXPECT_EQ(Collect(2014, 12, 20, -3, 45),
              (std::vector<Kept>{
                  {"Two Days Back", -2, 34, 1, " no ", "[1980.12.18]"},
                  {"Today", 0, 14, 1, " no ", "[2000.12.20]"},
                  {"Next January", 16, 44, -1, "jan@example.org", "[1970.01.05]"},
                  {"Forty Four Ahead", 44, 54, -1, " no ", "[1960.02.02]"},
              }));
}

TEST_F(ScanTest, BirthdayMoreThanSixtyDaysBackCountsAsNextYears) {
    AddPerson("1970-10-21", "Sixty Back");
    AddPerson("1970-10-20", "Sixty One Back");
    EXPECT_EQ(Collect(2014, 12, 20, -400, 400),
              (std::vector<Kept>{
                  {"Sixty Back", -60, 44, 1, " no ", "[1970.10.21]"},
                  {"Sixty One Back", 304, 44, -1, " no ", "[1970.10.20]"},
              }));
}

TEST_F(ScanTest, OnNewYearsEveTheFirstOfJanuaryIsNextYear) {
    AddPerson("1970-12-31", "Eve");
    AddPerson("1970-01-01", "New Year");
    EXPECT_EQ(Collect(2014, 12, 31, -3, 45), (std::vector<Kept>{
                                                 {"Eve", 0, 44, 1, " no ", "[1970.12.31]"},
                                                 {"New Year", 1, 44, -1, " no ", "[1970.01.01]"},
                                             }));
}

// In the first days of a year last year's birthday inside the window is kept
// as just past, with the age reached then, before next 1 January.
TEST_F(ScanTest, LastYearsBirthdayInsideTheWindowIsKeptWithItsAge) {
    AddPerson("1990-12-31", "Eve");
    AddPerson("1990-12-20", "Twenty");
    AddPerson("0000-12-30", "No Year");
    EXPECT_EQ(Collect(2027, 1, 1, -3, 45), (std::vector<Kept>{
                                               {"No Year", -2, 0, 1, " no ", "[0000.12.30]", true},
                                               {"Eve", -1, 36, 1, " no ", "[1990.12.31]"},
                                           }));
    EXPECT_EQ(Collect(2027, 1, 2, -30, 46), (std::vector<Kept>{
                                                {"Twenty", -13, 36, 1, " no ", "[1990.12.20]"},
                                                {"No Year", -3, 0, 1, " no ", "[0000.12.30]", true},
                                                {"Eve", -2, 36, 1, " no ", "[1990.12.31]"},
                                            }));
    // Twenty, 31 days back, lies just outside the widest window.
    EXPECT_EQ(Collect(2027, 1, 20, -30, 60),
              (std::vector<Kept>{
                  {"No Year", -21, 0, 1, " no ", "[0000.12.30]", true},
                  {"Eve", -20, 36, 1, " no ", "[1990.12.31]"},
              }));
}

// A birthday without a year is measured by its month and day like any other,
// in this year or the next; it has no age.
TEST_F(ScanTest, KeepsYearlessBirthdaysByMonthAndDay) {
    AddPerson("0000-12-22", "Soon", "soon@example.org");
    AddPerson("0000-01-05", "Next January");
    AddPerson("0000-02-29", "Leap Day");
    AddPerson("1975-12-23", "With Year");
    AddPerson("0000-12-22 x", "Remark");
    AddPerson("0000-13-22", "Month Thirteen");
    EXPECT_EQ(Collect(2014, 12, 20, -3, 80),
              (std::vector<Kept>{
                  {"Soon", 2, 0, 1, "soon@example.org", "[0000.12.22]", true},
                  {"With Year", 3, 39, 1, " no ", "[1975.12.23]"},
                  {"Next January", 16, 0, -1, " no ", "[0000.01.05]", true},
                  // 29 February of 2015 is its 1 March.
                  {"Leap Day", 71, 0, -1, " no ", "[0000.02.29]", true},
              }));
}

TEST_F(ScanTest, PassesOverEntriesWithoutAUsableBirthdayOrName) {
    AddPerson("1.1.1970", "Too Short");
    AddPerson(std::string("1.1.1970\0", 9), "Too Short With Nul");
    AddPerson("12-20-70 x", "No Year");
    AddPerson("1970-12-21", "");
    AddPerson("1970-12-22", "A");
    AddPerson("1970-12-23", std::string("\0\0", 2));
    AddPerson("1970-12-24", "Kept", "x");
    home_.AddPerson("no-birthday", {{"META:name", "Nobody"}});
    EXPECT_EQ(Collect(2014, 12, 20, -3, 45), (std::vector<Kept>{
                                                 {"", 3, 44, 1, " no ", "[1970.12.23]"},
                                                 {"Kept", 4, 44, 1, " no ", "[1970.12.24]"},
                                             }));
}

TEST_F(ScanTest, AttributeTextIsItsFirst1024BytesUpToANul) {
    AddPerson("1970-12-21", std::string(1500, 'n'), std::string("a@b\0junk", 8));
    std::vector<Kept> kept = Collect(2014, 12, 20, -3, 45);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, std::string(1024, 'n'));
    EXPECT_EQ(kept[0].email, "a@b");
}

// The kept people and their order are those of the folder's order, whether
// one thread reads or many, equal offsets included. The narrow window keeps
// few people, so that the threads pass over the names of most entries.
TEST_F(ScanTest, ManyThreadsKeepWhatOneKeepsInTheSameOrder) {
    for (int i = 0; i < 1500; ++i) {
        const int day = 1 + i % 28;
        const std::string number = std::to_string(i);
        const std::string dayText = std::to_string(day < 10 ? 10 + day : day);
        AddPerson("1970-12-" + dayText, "P" + number,
                  i % 3 == 0 ? "p" + number + "@example.org" : "");
    }
    // The fault double, recording from every thread, sees the same reads.
    auto collectWith = [&](unsigned workers, int32 daysAhead, platform::FaultSystem* system,
                           FolderWalk* walk) {
        platform::SetReadWorkers(workers);
        platform::ScopedSystem installed(*system);
        return Collect(2014, 12, 20, -3, daysAhead, walk);
    };
    const struct {
        int32 daysAhead;
        size_t fewestKept;
    } windows[] = {{45, 500}, {2, 300}};
    for (const auto& window : windows) {
        SCOPED_TRACE(window.daysAhead);
        platform::FaultSystem oneSystem;
        FolderWalk oneWalk;
        const std::vector<Kept> one = collectWith(1, window.daysAhead, &oneSystem, &oneWalk);
        platform::FaultSystem manySystem;
        FolderWalk manyWalk;
        const std::vector<Kept> many = collectWith(8, window.daysAhead, &manySystem, &manyWalk);
        EXPECT_EQ(oneWalk.entries, 1500);
        EXPECT_EQ(manyWalk.entries, 1500);
        EXPECT_GT(one.size(), window.fewestKept);
        EXPECT_EQ(many, one);
        EXPECT_EQ(manySystem.CountOf(platform::Call::kGetXattr),
                  oneSystem.CountOf(platform::Call::kGetXattr));
    }
    EXPECT_GT(platform::ReadWorkersFor(1500), 1u);
}

// With one worker each entry is read as it comes: its birthday, then for a
// birthday in the window its name and e-mail, before the next name is read.
// The walk hands the page's writer the leftovers of killed writes, of any
// file, and nothing else.
TEST_F(ScanTest, TheWalkNotesTemporariesOfKilledWrites) {
    AddPerson("1970-12-21", "Pat");
    home_.AddPerson("Quendal.html.tmp-42", {});
    home_.AddPerson("Notes.tmp-7", {});
    home_.AddPerson("Quendal.html.tmp-x", {});
    FolderWalk walk;
    Collect(2014, 12, 20, -3, 45, &walk);
    EXPECT_EQ(walk.entries, 4);
    std::sort(walk.temporaries.begin(), walk.temporaries.end());
    EXPECT_EQ(walk.temporaries, (std::vector<std::string>{"Notes.tmp-7", "Quendal.html.tmp-42"}));
}

// A person being made, or left whole by a killed run, under the writer's
// hidden name is the person twice: the walk counts the entry and reads it
// not. A file of another name is a person like any other.
TEST_F(ScanTest, TheHiddenFileOfAPersonBeingMadeIsNoPerson) {
    const Attributes pat{{"META:birthday", "1970-12-21"}, {"META:name", "Pat"}};
    home_.AddPerson("Pat", pat);
    home_.AddPerson(".quendal-new-4711", pat);
    home_.AddPerson(".quendal-new-x", {{"META:birthday", "1970-12-22"}, {"META:name", "Kit"}});
    FolderWalk walk;
    EXPECT_EQ(Collect(2014, 12, 20, -3, 45, &walk),
              (std::vector<Kept>{{"Pat", 1, 44, 1, " no ", "[1970.12.21]"},
                                 {"Kit", 2, 44, 1, " no ", "[1970.12.22]"}}));
    EXPECT_EQ(walk.entries, 3);
}

// A reader of every person names as many values as it needs, and gets each
// whole: the reading threads read only the first few, and those only up to
// a kilobyte. Absent and unreadable values are told apart, the birthday's
// parts come read, and the hidden file of a person being made is named, not
// read; with one worker or many.
TEST_F(ScanTest, EveryPersonComesWithEachValueAskedForReadWhole) {
    const std::string name(1500, 'n');
    const std::string source(1100, 's');
    home_.AddPerson("Ann", {{"META:name", name + '\0'},
                            {"META:birthday", "1970-05-17"},
                            {"META:email", "ann@example.org"},
                            {"QUENDAL:uid", "u-1"},
                            {"QUENDAL:source", source}});
    home_.AddPerson("Bo", {{"META:name", "Bo"}});
    home_.AddPerson(".quendal-new-4711", {{"META:name", "Hidden"}});
    const PersonReading reading{{kNameAttr, kBirthdayAttr, kEmailAttr, kUidAttr, kSourceAttr},
                                true};
    const std::string ann = home_.PeoplePath() + "/Ann";
    platform::FileStat annFile;
    ASSERT_EQ(BEntry(ann.c_str()).GetStat(&annFile), B_OK);
    for (const unsigned workers : {1u, 8u}) {
        SCOPED_TRACE(workers);
        platform::SetReadWorkers(workers);
        std::map<std::string, PersonRecord> read;
        BDirectory folder(home_.PeoplePath().c_str());
        const FolderWalk walk = ReadEveryPerson(&folder, reading, [&](const PersonRecord& record) {
            read.emplace(std::string(record.fileName), record);
        });
        EXPECT_EQ(walk.status, B_OK);
        EXPECT_EQ(walk.entries, 3);
        EXPECT_EQ(walk.passedOver, std::vector<std::string>{".quendal-new-4711"});
        ASSERT_EQ(read.size(), 2u);
        const PersonRecord& a = read.at("Ann");
        EXPECT_EQ(a.path, ann);
        std::vector<std::string> texts;
        for (const PersonValue& value : a.values) texts.push_back(value.text);
        EXPECT_EQ(texts,
                  (std::vector<std::string>{name, "1970-05-17", "ann@example.org", "u-1", source}));
        EXPECT_EQ(a.values[0].bytes, name.size() + 1);
        ASSERT_TRUE(a.birthday.has_value());
        EXPECT_EQ(std::tuple(a.birthday->birthYear, a.birthday->month, a.birthday->day),
                  std::tuple(1970, uint8(5), uint8(17)));
        EXPECT_EQ(std::tuple(a.identity, a.isFile, a.device, a.inode),
                  std::tuple(B_OK, true, annFile.device, annFile.inode));
        const PersonRecord& b = read.at("Bo");
        EXPECT_EQ(b.values[0].text, "Bo");
        for (size_t i = 1; i < b.values.size(); ++i)
            EXPECT_EQ(b.values[i].status, B_ENTRY_NOT_FOUND);
        EXPECT_FALSE(b.birthday.has_value());
    }
    platform::FaultSystem system;
    system.FailEvery(platform::Call::kGetXattr, EIO);
    platform::ScopedSystem installed(system);
    BDirectory folder(home_.PeoplePath().c_str());
    const FolderWalk walk = ReadEveryPerson(&folder, reading, [&](const PersonRecord& record) {
        for (const PersonValue& value : record.values) {
            EXPECT_STREQ(status_text(value.status), strerror(EIO));
        }
    });
    EXPECT_EQ(walk.status, B_OK);
}

// A filter of December birthdays: the reading threads may pass any month
// from 11 on, the walking thread passes 12 alone.
class DecemberFilter final : public BirthdayFilter {
public:
    bool MayPass(const BirthdayParts& day) const override { return day.month >= 11; }
    bool Passes(size_t, const BirthdayParts& day) override { return day.month == 12; }
};

class HeardListener final : public WalkListener {
public:
    void Unreadable(const std::string& path, const char* attr, status_t status) override {
        heard.push_back(path.substr(path.rfind('/') + 1) + " " + attr + " " + status_text(status));
    }
    std::vector<std::string> heard;
};

// A reading with a filter reads a person's values past the birthday only
// when the reading threads may pass it, and hands over only the people the
// walking thread passes; shown values are cut at a kilobyte, those the
// threads do not read too; the listener hears the first value of a person
// that could not be read; the walk holds the readers' lock only when the
// reading asks for it; and a reading without paths still names the file,
// reads what the threads did not and looks at it.
TEST_F(ScanTest, AFilteredReadingReadsOnAndHandsOverOnlyThePeopleItPasses) {
    const std::string source(1500, 's');
    home_.AddPerson(
        "Dec", {{"META:birthday", "1970-12-17"}, {"META:name", "Dec"}, {"QUENDAL:source", source}});
    home_.AddPerson("Nov", {{"META:birthday", "1970-11-17"}, {"META:name", "Nov"}});
    home_.AddPerson("Jun", {{"META:birthday", "1970-06-17"}, {"META:name", "Jun"}});
    home_.AddPerson("Odd", {{"META:birthday", "17.12."}, {"META:name", "Odd"}});
    DecemberFilter december;
    HeardListener listener;
    PersonReading reading{.attrs = {kBirthdayAttr, kNameAttr, kEmailAttr, kSourceAttr},
                          .identity = true,
                          .length = ValueLength::kShown,
                          .filter = &december,
                          .listener = &listener};
    const std::string dec = home_.PeoplePath() + "/Dec";
    platform::SetReadWorkers(1);
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        reading.readersLock = locked;
        reading.paths = locked;
        platform::FaultSystem system;
        std::vector<std::string> handed;
        {
            platform::ScopedSystem installed(system);
            BDirectory folder(home_.PeoplePath().c_str());
            ReadEveryPerson(&folder, reading, [&](const PersonRecord& record) {
                handed.push_back(record.values[1].text);
                EXPECT_EQ(record.path, locked ? dec : "");
                EXPECT_EQ(record.fileName, "Dec");
                EXPECT_EQ(std::tuple(record.identity, record.isFile), std::tuple(B_OK, true));
                EXPECT_EQ(record.values[3].text, source.substr(0, kAttrReadBytes));
                EXPECT_EQ(record.values[3].bytes, kAttrReadBytes);
                ASSERT_TRUE(record.birthday.has_value());
                EXPECT_EQ(record.birthday->day, 17);
            });
        }
        EXPECT_EQ(handed, std::vector<std::string>{"Dec"});
        // Of December and November alone.
        int names = 0;
        bool shared = false;
        for (const platform::CallRecord& call : system.Log()) {
            names += call.call == platform::Call::kGetXattr && call.subject == "user.META:name";
            shared = shared || call.call == platform::Call::kLockShared;
        }
        EXPECT_EQ(names, 2);
        EXPECT_EQ(shared, locked);
    }
    EXPECT_TRUE(listener.heard.empty());
    reading.paths = false;
    platform::FaultSystem system;
    system.FailEvery(platform::Call::kGetXattr, EIO);
    platform::ScopedSystem installed(system);
    BDirectory folder(home_.PeoplePath().c_str());
    ReadEveryPerson(&folder, reading, [](const PersonRecord&) { ADD_FAILURE(); });
    std::sort(listener.heard.begin(), listener.heard.end());
    EXPECT_EQ(listener.heard,
              (std::vector<std::string>{
                  "Dec META:birthday Input/output error", "Jun META:birthday Input/output error",
                  "Nov META:birthday Input/output error", "Odd META:birthday Input/output error"}));
}

// A filter of two dates reads a person on when it may pass either, and
// hands over one it passes either of, with the parts of those it passed
// alone; of one it does not pass, the listener hears the first date that
// could not be read.
TEST_F(ScanTest, AFilterOfTwoDatesHandsOverAPersonEitherOfWhoseDatesPasses) {
    const auto add = [&](const char* file, const char* birthday, const char* anniversary) {
        Attributes attributes{{"META:name", file}};
        if (birthday != nullptr)
            attributes.push_back({"META:birthday", birthday});
        if (anniversary != nullptr)
            attributes.push_back({"META:anniversary", anniversary});
        home_.AddPerson(file, attributes);
    };
    add("Both", "1970-12-17", "2000-12-05");
    add("Wed", nullptr, "2000-12-05");
    add("Born", "1970-12-17", "2000-06-01");
    add("Nov", "1970-11-17", "2000-11-01");
    add("Jun", "1970-06-17", nullptr);
    DecemberFilter december;
    HeardListener listener;
    const PersonReading reading{.attrs = {kBirthdayAttr, kAnniversaryAttr, kNameAttr},
                                .filter = &december,
                                .dates = 2,
                                .listener = &listener};
    platform::SetReadWorkers(1);
    std::map<std::string, std::pair<int, int>> handed;  // the days of each date passed
    platform::FaultSystem system;
    {
        platform::ScopedSystem installed(system);
        BDirectory folder(home_.PeoplePath().c_str());
        ReadEveryPerson(&folder, reading, [&](const PersonRecord& record) {
            handed[record.values[2].text] = {record.birthday ? record.birthday->day : 0,
                                             record.anniversary ? record.anniversary->day : 0};
        });
    }
    EXPECT_EQ(handed, (std::map<std::string, std::pair<int, int>>{
                          {"Both", {17, 5}}, {"Wed", {0, 5}}, {"Born", {17, 0}}}));
    int names = 0;
    for (const platform::CallRecord& call : system.Log())
        names += call.call == platform::Call::kGetXattr && call.subject == "user.META:name";
    EXPECT_EQ(names, 4);  // all but June's
    EXPECT_TRUE(listener.heard.empty());
    // One person at a time, its birthday read first, its anniversary second.
    const struct {
        const char* birthday;
        size_t failed;  // the getxattr that fails
        const char* heard;
    } unread[] = {
        {"1970-11-17", 2, "Nov META:anniversary Input/output error"},
        {"1970-06-17", 1, "Nov META:birthday Input/output error"},
        {"1970-06-17", 2, "Nov META:anniversary Input/output error"},
    };
    for (const auto& person : unread) {
        SCOPED_TRACE(person.birthday);
        std::filesystem::remove_all(home_.PeoplePath());
        add("Nov", person.birthday, "2000-06-01");
        listener.heard.clear();
        platform::FaultSystem failing;
        failing.FailNthOf(platform::Call::kGetXattr, person.failed, EIO);
        platform::ScopedSystem installed(failing);
        BDirectory folder(home_.PeoplePath().c_str());
        ReadEveryPerson(&folder, reading, [](const PersonRecord&) { ADD_FAILURE(); });
        EXPECT_EQ(listener.heard, std::vector<std::string>{person.heard});
    }
}

// quendal's page keeps the low 8 bits of a month or day of 256 or more, as
// the stored files were written against; for quendal-people's readers such
// a text is no date.
TEST_F(ScanTest, AnOutsizedMonthOrDayIsNoDateUnlessItsLowBitsAreKept) {
    AddPerson("1970-268-21", "Month 268");
    AddPerson("1970-12-278", "Day 278");
    AddPerson("1970-12-23", "Plain");
    EXPECT_EQ(Collect(2014, 12, 20, -3, 45),
              (std::vector<Kept>{{"Plain", 3, 44, 1, " no ", "[1970.12.23]"}}));
    EXPECT_EQ(Collect(2014, 12, 20, -3, 45, nullptr, OutsizedNumbers::kLowBits),
              (std::vector<Kept>{{"Month 268", 1, 44, 1, " no ", "[1970.268.21]"},
                                 {"Day 278", 2, 44, 1, " no ", "[1970.12.278]"},
                                 {"Plain", 3, 44, 1, " no ", "[1970.12.23]"}}));
}

TEST_F(ScanTest, OneWorkerReadsEachEntryBeforeTheNext) {
    AddPerson("1970-12-21", "In", "in@example.org");
    AddPerson("1970-06-01", "Out");
    platform::SetReadWorkers(1);
    platform::FaultSystem system;
    {
        platform::ScopedSystem installed(system);
        Collect(2014, 12, 20, -3, 45);
    }
    // The clock's calls measure the dates; only the folder's are counted here.
    std::vector<std::string> calls;
    for (const platform::CallRecord& call : system.Log()) {
        if (call.call == platform::Call::kLocalTime || call.call == platform::Call::kMakeTime)
            continue;
        calls.push_back(std::string(platform::CallName(call.call)) + " " +
                        (call.call == platform::Call::kGetXattr ? call.subject : ""));
    }
    std::vector<std::string> in = {"readdir ", "lgetxattr user.META:birthday",
                                   "lgetxattr user.META:name", "lgetxattr user.META:email"};
    std::vector<std::string> out = {"readdir ", "lgetxattr user.META:birthday"};
    // The walk holds the folder's readers' lock from before its first read
    // to after its last.
    std::vector<std::string> expected = {"opendir ", "open ", "flock(shared) "};
    const bool inFirst = calls.size() > 5 && calls[5] == "lgetxattr user.META:name";
    for (const auto& part : inFirst ? std::vector{in, out} : std::vector{out, in})
        expected.insert(expected.end(), part.begin(), part.end());
    for (const char* call : {"readdir ", "flock(unlock) ", "close ", "closedir "})
        expected.push_back(call);
    EXPECT_EQ(calls, expected);
}

// A person whose attributes cannot be read is named with the reason and
// left out; one without the attribute is left out without a word.
TEST_F(ScanTest, NamesAnEntryWhoseAttributesCannotBeRead) {
    struct Case {
        size_t failedRead;  // the n-th attribute read: 1 a birthday, 2 a name, 3 an e-mail
        int error;
        const char* reason;  // empty: nothing said
        size_t kept;
    };
    const Case cases[] = {{1, EACCES, "Permission denied", 2},
                          {1, EIO, "Input/output error", 2},
                          {2, EACCES, "Permission denied", 2},
                          {3, EIO, "Input/output error", 3},
                          {1, ENODATA, "", 2}};
    AddPerson("1970-12-21", "Ann", "ann@example.org");
    AddPerson("1970-12-22", "Bob", "bob@example.org");
    AddPerson("1970-12-23", "Cid", "cid@example.org");
    platform::SetReadWorkers(1);
    for (const Case& c : cases) {
        platform::FaultSystem system;
        system.FailNthOf(platform::Call::kGetXattr, c.failedRead, c.error);
        testing::internal::CaptureStderr();
        std::vector<Kept> kept;
        {
            platform::ScopedSystem installed(system);
            kept = Collect(2014, 12, 20, -3, 45);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kept.size(), c.kept) << c.failedRead << " " << c.error;
        if (c.reason[0] == '\0') {
            EXPECT_EQ(said, "");
            continue;
        }
        // The failed read is one of the first entry's, so the first entry
        // walked is the one named.
        std::set<std::string> keptNames;
        for (const Kept& k : kept) keptNames.insert(k.name);
        int named = 0;
        for (const std::string person : {"1", "2", "3"}) {
            const std::string line = "quendal: cannot read " + home_.PeoplePath() + "/person" +
                                     person + ": " + c.reason + "\n";
            named += said == line;
        }
        EXPECT_EQ(named, 1) << said;
    }
}

// The whole year keeps every birthday that can be read, a month no calendar
// has too.
TEST_F(ScanTest, TheWholeYearKeepsEveryReadableBirthday) {
    AddPerson("1970-12-19", "Yesterday");
    AddPerson("1970-06-01", "Far Ahead");
    AddPerson("1970-13-05", "No Month");
    AddPerson("1970-12-21", "");
    std::vector<std::pair<std::string, int32>> days;
    for (const Kept& k : Collect(2014, 12, 20, INT32_MIN, INT32_MAX))
        days.emplace_back(k.name, k.day);
    EXPECT_EQ(days, (std::vector<std::pair<std::string, int32>>{
                        {"Yesterday", -1}, {"No Month", 16}, {"Far Ahead", 163}}));
}

// However far the walk has gone when the folder's read fails, and whether
// threads are reading an earlier block meanwhile, no one is kept.
TEST_F(ScanTest, AFolderThatCannotBeReadThroughKeepsNoneAndSaysWhy) {
    for (int people : {2, 1500}) {
        while (people_ < people) AddPerson("1970-12-2" + std::to_string(people_ % 8 + 1), "P");
        for (unsigned workers : {1u, 8u}) {
            platform::SetReadWorkers(workers);
            platform::FaultSystem clean;
            {
                platform::ScopedSystem installed(clean);
                Collect(2014, 12, 20, -3, 45);
            }
            // Each entry is a read of the folder; a few of them spread over
            // the blocks of the larger folder, its end included.
            const size_t reads = clean.CountOf(platform::Call::kReadDir);
            const size_t step = std::max<size_t>(1, reads / 6);
            for (size_t n = 1; n <= reads; n += step) {
                SCOPED_TRACE(testing::Message()
                             << people << " people, " << workers << " workers, read " << n);
                platform::FaultSystem system;
                system.FailNthOf(platform::Call::kReadDir, n, EIO);
                FolderWalk walk;
                std::vector<Kept> kept;
                {
                    platform::ScopedSystem installed(system);
                    kept = Collect(2014, 12, 20, -3, 45, &walk);
                }
                EXPECT_EQ(walk.status, -EIO);
                EXPECT_TRUE(kept.empty());
            }
        }
    }
}

TEST(BirthdayList, SortKeepsEqualOffsetsInTheirOrder) {
    const int32 days[] = {5, -1, 5, 0, -1, 5};
    BirthdayList list;
    for (int32 i = 0; i < 6; ++i) {
        auto* record = new BirthdayRecord(kBirthdayRecordWhat);
        record->AddInt32("xday", days[i]);
        record->AddInt32("xjah", i);
        list.Add(record);
    }
    list.SortByDay();
    std::vector<int32> order;
    for (int32 i = 0; i < list.CountItems(); ++i) {
        int32 index = -1;
        list.ItemAt(i)->FindInt32("xjah", &index);
        order.push_back(index);
    }
    EXPECT_EQ(order, (std::vector<int32>{1, 4, 3, 0, 2, 5}));
}

}  // namespace
}  // namespace quendal
