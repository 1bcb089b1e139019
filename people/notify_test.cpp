#include "people/notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "people/commands.h"
#include "platform/fault_notifier.h"
#include "platform/fault_system.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using platform::Call;

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Birthdays around the turn of the year and a 29 February, with and
// without their year; the clock is pinned to noon UTC of the day a test
// names.
class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [file, name, birthday] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"anna", "Anna Berger", "1986-12-20"},
                 {"tom", "Tom Tomorrow", "1975-12-21"},
                 {"ylva", "Ylva Yearless", "0000-12-20"},
                 {"jan", "Jan January", "1990-01-04"},
                 {"lea", "Lea Leap", "2000-02-29"},
                 {"lina", "Lina Leapless", "0000-02-29"}}) {
            AddPerson(file, name, birthday);
        }
    }

    void AddPerson(const std::string& file, const std::string& name,
                   const std::string& birthday) const {
        home_.AddPerson(file, {{"META:name", name + '\0'}, {"META:birthday", birthday + '\0'}});
    }

    // Runs `notify` with `options` at noon of the day; the exit code.
    int NotifyOn(int year, int month, int day, std::vector<std::string> options = {}) {
        struct tm noon {};
        noon.tm_year = year - 1900;
        noon.tm_mon = month - 1;
        noon.tm_mday = day;
        noon.tm_hour = 12;
        system_.PinClock(timegm(&noon));
        options.insert(options.begin(), "notify");
        out_.str("");
        err_.str("");
        return RunPeople(options, out_, err_);
    }

    std::string StateFolder() const { return home_.Path() + "/.local/state/quendal"; }

    quendal::testkit::ScratchHome home_;
    quendal::testkit::ScopedEnv state_{"XDG_STATE_HOME", std::nullopt};
    quendal::testkit::ScopedTimeZone utc_{"UTC"};
    platform::FaultSystem system_;
    platform::ScopedSystem installedSystem_{system_};
    platform::FaultNotifier notifier_;
    platform::ScopedNotifier installedNotifier_{notifier_};
    std::ostringstream out_;
    std::ostringstream err_;
};

// What is due on a day: on the day itself and exactly N days ahead, no day
// between; the age a birthday of next year turns; 29 February on 1 March
// of a common year and on its own day in a leap year.
TEST_F(NotifyTest, SendsOneNoteForEachBirthdayOfTodayAndOfTheDayAhead) {
    struct Case {
        int year, month, day;
        std::vector<std::string> options;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {2026, 12, 20, {}, {"Anna Berger turns 40 today", "Birthday of Ylva Yearless today"}},
        {2026,
         12,
         20,
         {"--days", "1"},
         {"Anna Berger turns 40 today", "Birthday of Ylva Yearless today",
          "Tom Tomorrow turns 51 tomorrow (Mon 21 Dec)"}},
        {2026, 12, 14, {}, {"Tom Tomorrow turns 51 in 7 days (Mon 21 Dec)"}},
        {2026, 12, 28, {}, {"Jan January turns 37 in 7 days (Mon 4 Jan)"}},
        {2027,
         2,
         22,
         {},
         {"Birthday of Lina Leapless in 7 days (Mon 1 Mar)",
          "Lea Leap turns 27 in 7 days (Mon 1 Mar)"}},
        {2027, 2, 28, {"--days", "0"}, {}},
        {2027,
         3,
         1,
         {"--days", "0"},
         {"Birthday of Lina Leapless today", "Lea Leap turns 27 today"}},
        {2028,
         2,
         29,
         {"--days", "0"},
         {"Birthday of Lina Leapless today", "Lea Leap turns 28 today"}},
        {2026, 6, 10, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        std::filesystem::remove_all(StateFolder());
        const size_t before = notifier_.Sent().size();
        EXPECT_EQ(NotifyOn(c.year, c.month, c.day, c.options), 0) << err_.str();
        const std::vector<std::string> sent = notifier_.Sent();
        EXPECT_EQ(Sorted({sent.begin() + long(before), sent.end()}), c.notes);
        EXPECT_EQ(Sorted(LinesOf(out_.str())), c.notes);
        EXPECT_EQ(err_.str(), "");
        EXPECT_EQ(notifier_.OpenBuses(), 0);
    }
}

// Nobody due asks nothing of the bus and makes nothing.
TEST_F(NotifyTest, NobodyDueNeedsNoBus) {
    notifier_.FailEvery(Call::kBusOpen, ENOENT);
    EXPECT_EQ(NotifyOn(2026, 6, 10), 0) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_TRUE(notifier_.Log().empty());
    EXPECT_FALSE(std::filesystem::exists(StateFolder()));
}

// A second run of the day sends only what the first did not; the next
// day, and the same day of the next year, start afresh.
TEST_F(NotifyTest, NotifiesEachOccasionOnceADay) {
    ASSERT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    ASSERT_EQ(notifier_.Sent().size(), 2u);
    EXPECT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(notifier_.Sent().size(), 2u);
    EXPECT_EQ(notifier_.Log().size(), 3u) << "a run with nothing left to send opens no bus";

    EXPECT_EQ(NotifyOn(2026, 12, 20, {"--days", "1"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "Tom Tomorrow turns 51 tomorrow (Mon 21 Dec)\n");
    EXPECT_EQ(NotifyOn(2026, 12, 21, {"--days", "0"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "Tom Tomorrow turns 51 today\n");
    EXPECT_EQ(NotifyOn(2027, 12, 20), 0) << err_.str();
    EXPECT_EQ(Sorted(LinesOf(out_.str())),
              (std::vector<std::string>{"Anna Berger turns 41 today",
                                        "Birthday of Ylva Yearless today"}));
    EXPECT_EQ(testkit::ReadFile(StateFolder() + "/notified").substr(0, 11), "2027-12-20\n");
}

// Two people of one name are two occasions; the state tells them apart by
// name, e-mail and birthday.
TEST_F(NotifyTest, TwinsOfOneNameAreNotifiedBoth) {
    AddPerson("anna2", "Anna Berger", "1996-12-20");
    ASSERT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    EXPECT_EQ(Sorted(LinesOf(out_.str())),
              (std::vector<std::string>{"Anna Berger turns 30 today", "Anna Berger turns 40 today",
                                        "Birthday of Ylva Yearless today"}));
}

// The bus takes only valid UTF-8: a stored name that is not would lose
// the note, and a line break would split it.
TEST_F(NotifyTest, ANoteShowsAnyStoredNameOnOneLineOfValidUtf8) {
    AddPerson("odd", "Odd\nName\xff", "1980-06-10");
    ASSERT_EQ(NotifyOn(2026, 6, 10), 0) << err_.str();
    EXPECT_EQ(notifier_.Sent(), std::vector<std::string>{"Odd Name\xef\xbf\xbd turns 46 today"});
}

// No bus, no service: one line, exit 1, nothing sent and nothing made.
TEST_F(NotifyTest, WithoutABusOrAServiceSaysSoAndChangesNothing) {
    struct Case {
        Call call;
        int error;
        std::string line;
    };
    const Case cases[] = {
        {Call::kBusOpen, ENOENT,
         "quendal-people: no session bus to reach the desktop's notifications (No such file or "
         "directory)\n"},
        {Call::kNotify, EHOSTUNREACH,
         "quendal-people: no desktop notification service on the session bus\n"},
        {Call::kNotify, ETIMEDOUT,
         "quendal-people: the desktop's notification service did not take the note (Connection "
         "timed out)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::CallName(c.call));
        platform::FaultNotifier notifier;
        notifier.FailEvery(c.call, c.error);
        platform::ScopedNotifier installed(notifier);
        EXPECT_EQ(NotifyOn(2026, 12, 20), 1);
        EXPECT_EQ(err_.str(), c.line);
        EXPECT_EQ(out_.str(), "");
        EXPECT_TRUE(notifier.Sent().empty());
        EXPECT_EQ(notifier.OpenBuses(), 0);
        EXPECT_FALSE(std::filesystem::exists(StateFolder()));
    }
}

// A service that fails in the middle: what went out is kept, and the next
// run sends the rest.
TEST_F(NotifyTest, AFailedNoteIsSentByTheNextRunAndTheOthersAreNot) {
    notifier_.FailNthOf(Call::kNotify, 2, ECONNRESET);
    EXPECT_EQ(NotifyOn(2026, 12, 20), 1);
    EXPECT_EQ(LinesOf(err_.str()).size(), 1u) << err_.str();
    const std::vector<std::string> first = notifier_.Sent();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(out_.str(), first[0] + "\n");
    EXPECT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    EXPECT_EQ(Sorted(notifier_.Sent()),
              (std::vector<std::string>{"Anna Berger turns 40 today",
                                        "Birthday of Ylva Yearless today"}));
}

// Notes that went out but could not be kept are reported: the next run
// would send them again.
TEST_F(NotifyTest, AStateThatCannotBeWrittenIsReported) {
    system_.FailEvery(Call::kRename, EIO);
    EXPECT_EQ(NotifyOn(2026, 12, 20), 1);
    EXPECT_EQ(notifier_.Sent().size(), 2u);
    EXPECT_NE(err_.str().find("the next run sends these notes again"), std::string::npos)
        << err_.str();
    EXPECT_EQ(LinesOf(err_.str()).size(), 1u) << err_.str();
}

TEST_F(NotifyTest, UsageErrorsSendNothing) {
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"--days"},
                                               {"--days", "60"},
                                               {"--days", "-1"},
                                               {"--days", "1", "--days", "2"},
                                               {"--past", "1"},
                                               {"today"}}) {
        SCOPED_TRACE(options.back());
        EXPECT_EQ(NotifyOn(2026, 12, 20, options), 2);
        EXPECT_NE(err_.str().find("notify takes only --days N"), std::string::npos) << err_.str();
    }
    EXPECT_TRUE(notifier_.Log().empty());
}

}  // namespace

}  // namespace quendal
