#include "people/outputs/calendar_feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "people/commands.h"
#include "people/outputs/person_uid.h"
#include "platform/fault_system.h"
#include "testing/content_lines.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using quendal::testkit::PhysicalLines;
using quendal::testkit::ReadFile;
using quendal::testkit::WriteFile;

// The event's day agrees with the page's carry: 29 February is the 60th day
// of every year (1 March in a common one), the 31st of a 30-day month the
// next month's first.
TEST(EventDayTest, CarriesAsThePageDoes) {
    const struct {
        int month, day;
        std::optional<EventDay> expected;
    } cases[] = {
        {5, 17, EventDay{5, 17, 0}}, {1, 31, EventDay{1, 31, 0}},  {12, 31, EventDay{12, 31, 0}},
        {2, 28, EventDay{2, 28, 0}}, {2, 29, EventDay{0, 0, 60}},  {2, 30, EventDay{0, 0, 61}},
        {4, 31, EventDay{5, 1, 0}},  {11, 31, EventDay{12, 1, 0}}, {0, 5, std::nullopt},
        {13, 5, std::nullopt},       {3, 0, std::nullopt},         {12, 32, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto day = EventDayOf(uint8(c.month), uint8(c.day));
        ASSERT_EQ(day.has_value(), c.expected.has_value()) << c.month << "-" << c.day;
        if (day) {
            EXPECT_EQ(day->month, c.expected->month) << c.month << "-" << c.day;
            EXPECT_EQ(day->day, c.expected->day) << c.month << "-" << c.day;
            EXPECT_EQ(day->yearDay, c.expected->yearDay) << c.month << "-" << c.day;
        }
    }
}

// The lines of the event in `text` that holds `uid`, from BEGIN to END.
std::vector<std::string> EventLines(const std::string& text, const std::string& uid) {
    std::vector<std::string> event;
    bool inside = false;
    for (const std::string& line : PhysicalLines(text)) {
        if (line == "BEGIN:VEVENT") {
            event.clear();
            inside = true;
        }
        if (inside) {
            event.push_back(line);
        }
        if (line == "END:VEVENT" && inside) {
            inside = false;
            if (std::find(event.begin(), event.end(), "UID:" + uid) != event.end()) {
                return event;
            }
        }
    }
    return {};
}

// 2026-12-25 03:30:07 UTC.
constexpr time_t kStamp = 1798169407;

TEST(CalendarTextTest, WritesOneYearlyAllDayEventPerPerson) {
    const std::vector<CalendarPerson> people = {{"Anna Berger", 5, 17, 1970, "anna"},
                                                {"Leap, Lea", 2, 29, 1972, "lea"},
                                                {"Ylva Yearless", 2, 29, 0, "ylva"},
                                                {"April Odd", 4, 31, 1980, "april"}};
    const std::string text = CalendarText(people, std::nullopt, kStamp);
    const std::vector<std::string> lines = PhysicalLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "BEGIN:VCALENDAR");
    EXPECT_EQ(lines.back(), "END:VCALENDAR");
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    EXPECT_EQ(EventLines(text, "anna"),
              (std::vector<std::string>{"BEGIN:VEVENT", "UID:anna", "DTSTAMP:20261225T033007Z",
                                        "DTSTART;VALUE=DATE:19700517", "DURATION:P1D",
                                        "RRULE:FREQ=YEARLY", "SUMMARY:Anna Berger (born 1970)",
                                        "TRANSP:TRANSPARENT", "END:VEVENT"}));
    const std::vector<std::string> lea = EventLines(text, "lea");
    ASSERT_EQ(lea.size(), 9u);
    EXPECT_EQ(lea[3], "DTSTART;VALUE=DATE:19720229");
    EXPECT_EQ(lea[5], "RRULE:FREQ=YEARLY;BYYEARDAY=60");
    EXPECT_EQ(lea[6], "SUMMARY:Leap\\, Lea (born 1972)");
    // No year of its own: it starts in a leap year, and its summary names none.
    const std::vector<std::string> ylva = EventLines(text, "ylva");
    ASSERT_EQ(ylva.size(), 9u);
    EXPECT_EQ(ylva[3], "DTSTART;VALUE=DATE:19720229");
    EXPECT_EQ(ylva[6], "SUMMARY:Ylva Yearless");
    const std::vector<std::string> april = EventLines(text, "april");
    ASSERT_EQ(april.size(), 9u);
    EXPECT_EQ(april[3], "DTSTART;VALUE=DATE:19800501");
    EXPECT_EQ(text.find("VALARM"), std::string::npos);
}

// A summary is one line, whatever line breaks the name holds; the last day
// a DATE can name is a day long all the same.
TEST(CalendarTextTest, EveryEventIsOneThatReadersTake) {
    const std::string text = CalendarText({{"Two\nlines\r\nand\rthree; four", 5, 17, 1970, "lines"},
                                           {"Last Day", 12, 31, 9999, "last"}},
                                          1, kStamp);
    EXPECT_EQ(EventLines(text, "lines").at(6), "SUMMARY:Two lines and three\\; four (born 1970)");
    EXPECT_EQ(EventLines(text, "lines").at(10),
              "DESCRIPTION:Two lines and three\\; four (born 1970)");
    const std::vector<std::string> last = EventLines(text, "last");
    ASSERT_GE(last.size(), 5u);
    EXPECT_EQ(last[3], "DTSTART;VALUE=DATE:99991231");
    EXPECT_EQ(last[4], "DURATION:P1D");
    EXPECT_EQ(text.find("DTEND"), std::string::npos);
}

TEST(CalendarTextTest, AlarmComesTheGivenDaysBefore) {
    const std::string text = CalendarText({{"Anna Berger", 5, 17, 1970, "anna"}}, 7, kStamp);
    const std::vector<std::string> event = EventLines(text, "anna");
    const std::vector<std::string> alarm = {
        "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Anna Berger (born 1970)",
        "TRIGGER:-P7D", "END:VALARM",     "END:VEVENT"};
    ASSERT_GE(event.size(), alarm.size());
    EXPECT_EQ(std::vector<std::string>(event.end() - long(alarm.size()), event.end()), alarm);
}

TEST(ParseCalendarTest, TakesOutAndAlarmOnce) {
    const Parsed<CalendarRequest> parsed =
        ParseCalendar({"calendar", "--out", "-", "--alarm", "365"});
    ASSERT_TRUE(parsed.Ok()) << parsed.GetError().why;
    EXPECT_EQ(parsed.Value().out, "-");
    EXPECT_EQ(parsed.Value().alarmDays, 365);
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"calendar", "--alarm", "366"},
                                               {"calendar", "--alarm", "-1"},
                                               {"calendar", "--alarm"},
                                               {"calendar", "--out"},
                                               {"calendar", "--out", ""},
                                               {"calendar", "--out", "a", "--out", "b"},
                                               {"calendar", "extra"}}) {
        EXPECT_FALSE(ParseCalendar(wrong).Ok()) << wrong.back();
    }
}

class CalendarCommandTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunPeople(args, out_, err_);
    }

    void AddPerson(const std::string& file, const std::string& name, const std::string& birthday,
                   const std::string& uid = "") {
        testkit::Attributes attributes = {{"META:name", name + '\0'},
                                          {"META:birthday", birthday + '\0'}};
        if (!uid.empty()) {
            attributes.emplace_back("QUENDAL:uid", uid + '\0');
        }
        home_.AddPerson(file, attributes);
    }

    std::string FeedPath() const { return home_.Path() + "/.local/share/quendal/birthdays.ics"; }

    testkit::ScratchHome home_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// The feed file by default, the same UIDs on every run; a UID two files
// share stays with the first file, and a person the page never lists (no
// name, a birthday without a year of 1800 or later) gets no event.
TEST_F(CalendarCommandTest, WritesTheFeedFileWithStableUids) {
    AddPerson("Anna", "Anna Berger", "1970-05-17", "card-1");
    AddPerson("Anna (2)", "Anna Twin", "1970-05-17", "card-1");
    AddPerson("Ylva", "Ylva Yearless", "0000-12-25");
    AddPerson("Old", "Too Old", "17.05.1799");
    home_.AddPerson("Nameless", {{"META:birthday", std::string("1970-05-17") + '\0'}});
    ASSERT_EQ(Run({"calendar"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), FeedPath() + "\n");
    EXPECT_EQ(err_.str(), "");
    const std::string feed = ReadFile(FeedPath());
    EXPECT_EQ(EventLines(feed, "card-1").at(6), "SUMMARY:Anna Berger (born 1970)");
    EXPECT_EQ(EventLines(feed, DerivedUid("Anna (2)")).at(6), "SUMMARY:Anna Twin (born 1970)");
    EXPECT_EQ(EventLines(feed, DerivedUid("Ylva")).at(6), "SUMMARY:Ylva Yearless");
    size_t events = 0;
    for (size_t at = feed.find("BEGIN:VEVENT"); at != std::string::npos;
         at = feed.find("BEGIN:VEVENT", at + 1)) {
        ++events;
    }
    EXPECT_EQ(events, 3u);

    ASSERT_EQ(Run({"calendar", "--out", "-"}), 0) << err_.str();
    const auto withoutStamps = [](std::string text) {
        for (size_t at = text.find("DTSTAMP:"); at != std::string::npos;
             at = text.find("DTSTAMP:", at + 1)) {
            text.erase(at, text.find("\r\n", at) - at);
        }
        return text;
    };
    EXPECT_EQ(withoutStamps(out_.str()), withoutStamps(feed));
}

// Every event has a UID of its own: UIDs apart only in a control byte or a
// byte that is not UTF-8 stay apart, and neither a UID shared by two files
// nor one equal to the UID made for another file is given twice.
TEST_F(CalendarCommandTest, GivesEachEventAUidOfItsOwn) {
    AddPerson("A1", "Ann One", "1970-05-17", "x\x01");
    AddPerson("A2", "Ann Two", "1970-05-17", "x\x02");
    AddPerson("A3", "Ann Three", "1970-05-17", "x");
    AddPerson("A4", "Ann Four", "1970-05-17", "x\xE9");
    AddPerson("B1", "Bo One", "1970-05-17", DerivedUid("B2"));
    AddPerson("B2", "Bo Two", "1970-05-17");
    AddPerson("C1", "Cy One", "1970-05-17", "c");
    AddPerson("C2", "Cy Two", "1970-05-17", "c");
    ASSERT_EQ(Run({"calendar", "--out", "-"}), 0) << err_.str();
    const struct {
        std::string uid;
        std::string summary;
    } events[] = {
        {"x%01", "Ann One"},  {"x%02", "Ann Two"},          {"x", "Ann Three"},
        {"x%E9", "Ann Four"}, {DerivedUid("B2"), "Bo One"}, {DerivedUid("B2", 1), "Bo Two"},
        {"c", "Cy One"},      {DerivedUid("C2"), "Cy Two"},
    };
    for (const auto& event : events) {
        EXPECT_EQ(EventLines(out_.str(), event.uid).at(6),
                  "SUMMARY:" + event.summary + " (born 1970)")
            << event.uid;
    }
    size_t uids = 0;
    for (const std::string& line : PhysicalLines(out_.str())) uids += line.starts_with("UID:");
    EXPECT_EQ(uids, std::size(events));
}

// An anniversary is an event of its own beside the birthday: titled with
// the year it started, without one when not known, on the page's carry of
// its day, with a UID no person and no other event has; one no calendar
// holds is named and left out, the birthday kept.
TEST_F(CalendarCommandTest, GivesEachAnniversaryAnEventWithAUidOfItsOwn) {
    const auto add = [this](const std::string& file, const std::string& name, const char* birthday,
                            const char* anniversary, const char* uid) {
        testkit::Attributes attributes = {{"META:name", name + '\0'},
                                          {"META:anniversary", std::string(anniversary) + '\0'}};
        if (birthday != nullptr) {
            attributes.emplace_back("META:birthday", std::string(birthday) + '\0');
        }
        if (uid != nullptr) {
            attributes.emplace_back("QUENDAL:uid", std::string(uid) + '\0');
        }
        home_.AddPerson(file, attributes);
    };
    add("Anna", "Anna Berger", "1970-05-17", "1996-06-11", "card-1");
    add("Couple", "Anna & Tom", nullptr, "0000-02-29", nullptr);
    // Another person's stored UID is the one the first would take.
    add("Lea", "Lea Taken", nullptr, "2001-01-01", "anniversary-card-1");
    add("Odd", "Odd Day", "1980-01-02", "2016-13-01", nullptr);
    add("Short", "Short Text", nullptr, "1.1.2016", nullptr);
    EXPECT_EQ(Run({"calendar", "--out", "-"}), 1);
    EXPECT_EQ(err_.str(),
              "quendal-people: Odd Day: the anniversary \"2016-13-01\" is no day of a "
              "calendar; left out of the calendar (see quendal-people check)\n");
    const std::string feed = out_.str();
    EXPECT_EQ(EventLines(feed, "card-1").at(6), "SUMMARY:Anna Berger (born 1970)");
    const std::vector<std::string> anna = EventLines(feed, "anniversary-card-1-2");
    ASSERT_EQ(anna.size(), 9u) << feed;
    EXPECT_EQ(anna.at(3), "DTSTART;VALUE=DATE:19960611");
    EXPECT_EQ(anna.at(6), "SUMMARY:Anna Berger: anniversary (since 1996)");
    EXPECT_EQ(EventLines(feed, "anniversary-" + DerivedUid("Couple")).at(5),
              "RRULE:FREQ=YEARLY;BYYEARDAY=60");
    EXPECT_EQ(EventLines(feed, "anniversary-" + DerivedUid("Couple")).at(6),
              "SUMMARY:Anna & Tom: anniversary");
    EXPECT_EQ(EventLines(feed, "anniversary-anniversary-card-1").at(6),
              "SUMMARY:Lea Taken: anniversary (since 2001)");
    EXPECT_EQ(EventLines(feed, DerivedUid("Odd")).at(6), "SUMMARY:Odd Day (born 1980)");
    size_t uids = 0;
    for (const std::string& line : PhysicalLines(feed)) uids += line.starts_with("UID:");
    EXPECT_EQ(uids, 5u);
}

// A person without an event still holds the UID of their card: the event of
// another never takes it, and each event has the UID its person's card is
// exported with.
TEST_F(CalendarCommandTest, EachEventHasTheUidOfItsPersonsExportedCard) {
    home_.AddPerson("B1", {{"META:name", std::string("Bo Undated") + '\0'},
                           {"QUENDAL:uid", DerivedUid("B2") + '\0'}});
    AddPerson("B2", "Bo Two", "1970-05-17");
    ASSERT_EQ(Run({"export"}), 0) << err_.str();
    const std::string cards = out_.str();
    ASSERT_EQ(Run({"calendar", "--out", "-"}), 0) << err_.str();
    EXPECT_EQ(EventLines(out_.str(), DerivedUid("B2")), std::vector<std::string>{});
    EXPECT_EQ(EventLines(out_.str(), DerivedUid("B2", 1)).at(6), "SUMMARY:Bo Two (born 1970)");
    EXPECT_NE(
        cards.find("FN:Bo Two\r\nBDAY:19700517\r\nUID;VALUE=text:" + DerivedUid("B2", 1) + "\r\n"),
        std::string::npos)
        << cards;
}

// The feed file linked into another folder (shared, synced) stays a link,
// and its file there gets the new feed.
TEST_F(CalendarCommandTest, WritesTheFeedThroughALink) {
    AddPerson("Anna", "Anna Berger", "1970-05-17");
    const std::string shared = home_.Path() + "/shared/birthdays.ics";
    std::filesystem::create_directories(home_.Path() + "/shared");
    std::filesystem::create_directories(std::filesystem::path(FeedPath()).parent_path());
    WriteFile(shared, "the earlier feed");
    std::filesystem::create_symlink(shared, FeedPath());
    ASSERT_EQ(Run({"calendar"}), 0) << err_.str();
    EXPECT_TRUE(std::filesystem::is_symlink(FeedPath()));
    EXPECT_NE(ReadFile(shared).find("SUMMARY:Anna Berger (born 1970)"), std::string::npos);
    EXPECT_EQ(testkit::NamesIn(home_.Path() + "/shared"),
              std::vector<std::string>{"birthdays.ics"});
}

// A person the page lists but the calendar cannot hold is named and left
// out, and the run says so in its exit code; the others are written.
TEST_F(CalendarCommandTest, NamesWhomItLeavesOut) {
    AddPerson("Anna", "Anna Berger", "1970-05-17");
    AddPerson("Odd", "Odd Month", "1970-13-05");
    EXPECT_EQ(Run({"calendar"}), 1);
    EXPECT_NE(err_.str().find("Odd Month: the birthday \"1970-13-05\""), std::string::npos)
        << err_.str();
    EXPECT_NE(ReadFile(FeedPath()).find("SUMMARY:Anna Berger"), std::string::npos);
}

// A person whose birthday, name or UID cannot be read is named and left out;
// the calendar holds no e-mail and reads none. One person's reads come in the
// order birthday, name, UID: a fourth read is no read of the person.
TEST_F(CalendarCommandTest, LeavesOutWhomItCannotRead) {
    home_.AddPerson("Anna", {{"META:name", std::string("Anna Berger") + '\0'},
                             {"META:birthday", std::string("1970-05-17") + '\0'},
                             {"META:email", std::string("anna@example.org") + '\0'},
                             {"QUENDAL:uid", std::string("card-1") + '\0'}});
    const std::string named =
        "quendal-people: cannot read " + home_.PeoplePath() + "/Anna; left out of the calendar\n";
    // An anniversary that cannot be read leaves the birthday in.
    const std::string anniversary = "quendal-people: cannot read the anniversary of " +
                                    home_.PeoplePath() + "/Anna; left out of the calendar\n";
    const struct {
        size_t failedRead;
        int code;
        const char* said;
        bool birthday;
    } cases[] = {{1, 1, named.c_str(), false},
                 {2, 1, named.c_str(), false},
                 {3, 1, named.c_str(), false},
                 {4, 1, anniversary.c_str(), true},
                 {5, 0, "", true}};
    for (const auto& c : cases) {
        platform::FaultSystem faults;
        faults.FailNthOf(platform::Call::kGetXattr, c.failedRead, EIO);
        {
            platform::ScopedSystem installed(faults);
            EXPECT_EQ(Run({"calendar", "--out", "-"}), c.code) << c.failedRead;
        }
        EXPECT_EQ(err_.str(), c.said) << c.failedRead;
        EXPECT_EQ(out_.str().find("UID:card-1") != std::string::npos, c.birthday);
    }
}

// A folder that cannot be read through, or a file that cannot be written,
// leaves the earlier feed as it was.
TEST_F(CalendarCommandTest, KeepsTheEarlierFeedWhenTheFolderOrTheFileFails) {
    AddPerson("Anna", "Anna Berger", "1970-05-17");
    ASSERT_EQ(Run({"calendar"}), 0) << err_.str();
    WriteFile(FeedPath(), "the earlier feed");
    for (const platform::Call call : {platform::Call::kReadDir, platform::Call::kRename}) {
        platform::FaultSystem faults;
        faults.FailEvery(call, EIO);
        {
            platform::ScopedSystem installed(faults);
            EXPECT_EQ(Run({"calendar"}), 2) << platform::CallName(call);
        }
        EXPECT_NE(err_.str().find("Input/output error"), std::string::npos) << err_.str();
        EXPECT_EQ(ReadFile(FeedPath()), "the earlier feed");
    }
    EXPECT_EQ(Run({"calendar", "--out", home_.Path() + "/missing/feed.ics"}), 2);
    EXPECT_EQ(Run({"calendar", "--alarm", "x"}), 2);
}

}  // namespace

}  // namespace quendal
