#include "people/outputs/notify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "people/commands.h"
#include "people/outputs/day_window.h"
#include "platform/fault_notifier.h"
#include "platform/fault_system.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using platform::Call;
using quendal::testkit::WithNul;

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
        {2026,
         10,
         22,
         {"--days", "59"},
         {"Anna Berger turns 40 in 59 days (Sun 20 Dec)",
          "Birthday of Ylva Yearless in 59 days (Sun 20 Dec)"}},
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

// A birth year after today's, stored by hand, turns an age below zero, as
// the page shows it.
TEST_F(NotifyTest, AnAgeBelowZeroIsSaidAsThePageShowsIt) {
    AddPerson("Fay", "Fay Future", "2030-12-20");
    EXPECT_EQ(NotifyOn(2026, 12, 20, {"--days", "0"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("Fay Future turns -4 today\n"), std::string::npos) << out_.str();
}

// An anniversary is noted as a birthday is, on its day and N days before,
// with its years when known, each once a day apart from the birthday of
// the same person on the same day.
TEST_F(NotifyTest, NotesAnniversariesBesideBirthdays) {
    home_.AddPerson("couple", {{"META:name", WithNul("Anna & Tom")},
                               {"META:anniversary", WithNul("2016-12-20")}});
    home_.AddPerson(
        "bocy", {{"META:name", WithNul("Bo & Cy")}, {"META:anniversary", WithNul("0000-12-21")}});
    home_.AddPerson("ida", {{"META:name", WithNul("Ida Ido")},
                            {"META:birthday", WithNul("1990-12-21")},
                            {"META:anniversary", WithNul("2025-12-21")}});
    ASSERT_EQ(NotifyOn(2026, 12, 14), 0) << err_.str();
    const std::vector<std::string> ahead = {"Bo & Cy: anniversary in 7 days (Mon 21 Dec)",
                                            "Ida Ido turns 36 in 7 days (Mon 21 Dec)",
                                            "Ida Ido: 1st anniversary in 7 days (Mon 21 Dec)",
                                            "Tom Tomorrow turns 51 in 7 days (Mon 21 Dec)"};
    EXPECT_EQ(Sorted(LinesOf(out_.str())), ahead);
    EXPECT_EQ(Sorted(notifier_.Sent()), ahead);
    ASSERT_EQ(NotifyOn(2026, 12, 14), 0) << err_.str();
    EXPECT_EQ(out_.str(), "");

    // More than five due: one note names them all, the anniversaries too.
    ASSERT_EQ(NotifyOn(2026, 12, 20, {"--days", "1"}), 0) << err_.str();
    const std::string all = out_.str();
    EXPECT_EQ(all.rfind("7 birthdays and anniversaries: ", 0), 0u) << all;
    for (const char* note : {"Anna & Tom: 10th anniversary today", "Anna Berger turns 40 today",
                             "Bo & Cy: anniversary tomorrow (Mon 21 Dec)",
                             "Ida Ido: 1st anniversary tomorrow (Mon 21 Dec)"}) {
        EXPECT_NE(all.find(note), std::string::npos) << note;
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

// No bus, no service, a bus or service that says no: one line that says
// what happened, in the bus's own words where it gave some; exit 1, nothing
// sent, and no state kept.
TEST_F(NotifyTest, WithoutABusOrAServiceSaysSoAndKeepsNothing) {
    struct Case {
        Call call;
        int error;
        std::string busError, message;
        std::string line;
    };
    const Case cases[] = {
        {Call::kBusOpen, ENOENT, "", "",
         "no session bus to reach the desktop's notifications (No such file or directory)"},
        {Call::kBusOpen, EINVAL, "", "the session bus address 'garbage' is not valid",
         "no session bus to reach the desktop's notifications (the session bus address "
         "'garbage' is not valid)"},
        {Call::kBusOpen, ETIMEDOUT, "", "", "the session bus did not answer within 10 s"},
        {Call::kNotify, EHOSTUNREACH, "", "", "no desktop notification service on the session bus"},
        {Call::kNotify, ETIMEDOUT, "", "",
         "the desktop's notification service did not answer within 10 s"},
        // sd-bus makes this EACCES: "Permission denied".
        {Call::kNotify, EACCES, "org.freedesktop.DBus.Error.Failed", "Do not disturb",
         "the desktop's notification service did not take the note "
         "(org.freedesktop.DBus.Error.Failed: Do not disturb)"},
        {Call::kNotify, ECONNRESET, "", "",
         "the desktop's notification service did not take the note (Connection reset by peer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        platform::FaultNotifier notifier;
        notifier.FailNthOf(c.call, 1, c.error, platform::Persist::kFromThenOn, c.busError,
                           c.message);
        platform::ScopedNotifier installed(notifier);
        EXPECT_EQ(NotifyOn(2026, 12, 20), 1);
        EXPECT_EQ(err_.str(), "quendal-people: " + c.line + "\n");
        EXPECT_EQ(out_.str(), "");
        EXPECT_TRUE(notifier.Sent().empty());
        EXPECT_EQ(notifier.OpenBuses(), 0);
        EXPECT_FALSE(std::filesystem::exists(StateFolder() + "/notified"));
        // Without a bus nothing is made at all.
        EXPECT_EQ(std::filesystem::exists(StateFolder()), c.call != Call::kBusOpen);
        std::filesystem::remove_all(StateFolder());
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

// Someone born today turns no age.
TEST_F(NotifyTest, ABirthOfTodayIsSaidAsOne) {
    AddPerson("baby", "Baby Bloom", "2026-06-10");
    ASSERT_EQ(NotifyOn(2026, 6, 10), 0) << err_.str();
    EXPECT_EQ(out_.str(), "Baby Bloom was born today\n");
}

// More people due than one each can show: one note names them all, in the
// folder's order, and stands for each of them in the state.
TEST_F(NotifyTest, ManyDueAtOnceAreNamedInOneNote) {
    for (const std::string name : {"Bea", "Cai", "Dov"}) {
        AddPerson(name, name + " New", "1990-12-20");
    }
    // With Anna and Ylva, the most that are sent one by one.
    ASSERT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    EXPECT_EQ(notifier_.Sent().size(), 5u);

    AddPerson("Eli", "Eli New", "1990-12-20");
    std::filesystem::remove_all(StateFolder());
    ASSERT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    const std::vector<std::string> sent = notifier_.Sent();
    ASSERT_EQ(sent.size(), 6u);
    const std::string& all = sent.back();
    EXPECT_TRUE(all.starts_with("6 birthdays: ")) << all;
    for (const char* text : {"Anna Berger turns 40 today", "Birthday of Ylva Yearless today",
                             "Bea New turns 36 today", "Eli New turns 36 today"}) {
        EXPECT_NE(all.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), ';'), 5);
    EXPECT_EQ(out_.str(), all + "\n");
    EXPECT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    EXPECT_EQ(notifier_.Sent().size(), 6u) << "the one note stands for each";
}

// The state file is someone else's to place: a FIFO, a device, a link, a
// folder or a runaway file is said and nothing is sent, at once; nothing at
// all is read while nobody is due.
TEST_F(NotifyTest, AStateFileThatIsNoneOfOursIsAnError) {
    const std::string state = StateFolder() + "/notified";
    testkit::WriteFile(home_.Path() + "/sent-elsewhere", "2026-12-20\n");
    struct Case {
        const char* what;
        std::function<void()> place;
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(state.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", state); },
         "a symbolic link, which is never followed"},
        {"a link to a file",
         [&] { std::filesystem::create_symlink(home_.Path() + "/sent-elsewhere", state); },
         "a symbolic link, which is never followed"},
        {"a folder", [&] { std::filesystem::create_directory(state); }, "not a regular file"},
        {"a sparse file of 16 MiB and a byte",
         [&] {
             testkit::WriteFile(state, "");
             std::filesystem::resize_file(state, (size_t(16) << 20) + 1);
         },
         "larger than 16 MiB"},
        {"a file that cannot be read",
         [&] {
             testkit::WriteFile(state, "2026-12-20\n");
             system_.FailEvery(Call::kRead, EIO);
         },
         "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(StateFolder());
        c.place();
        EXPECT_EQ(NotifyOn(2026, 6, 10), 0) << "nobody due reads nothing: " << err_.str();
        EXPECT_EQ(err_.str(), "");
        EXPECT_EQ(NotifyOn(2026, 12, 20), 1);
        EXPECT_EQ(err_.str(), "quendal-people: cannot read what was notified from " + state + ": " +
                                  c.reason + "; no note was sent\n");
        EXPECT_EQ(out_.str(), "");
        system_.ClearFaults();
        std::filesystem::remove_all(StateFolder());
    }
    EXPECT_TRUE(notifier_.Log().empty());
}

// Two runs at once: the state is read again under the lock only runs of
// notify take, so that what a run finished meanwhile is not sent twice;
// the people folder's lock, which add, import and sync wait for, is never
// taken.
TEST_F(NotifyTest, ReadsItsStateAgainUnderItsLockAndLeavesThePeopleFolderFree) {
    const std::string state = StateFolder() + "/notified";
    ASSERT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    const std::string sentMeanwhile = testkit::ReadFile(state);
    std::filesystem::remove(state);
    system_.OnCall([&](Call call, const std::string& subject) {
        if (call == Call::kLock && subject == StateFolder()) {
            testkit::WriteFile(state, sentMeanwhile);
        }
    });
    EXPECT_EQ(NotifyOn(2026, 12, 20), 0) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(notifier_.Sent().size(), 2u);
    for (const platform::CallRecord& record : system_.Log()) {
        EXPECT_FALSE(record.call == Call::kLock && record.subject != StateFolder())
            << record.subject;
    }
}

// A note about a day is not sent again when the clock goes back a day and
// forward again; the days too far off either side to come again are
// dropped from the file.
TEST_F(NotifyTest, KeepsWhatWasSentOnEveryDayTheClockCanComeBackTo) {
    const std::string state = StateFolder() + "/notified";
    std::filesystem::create_directories(StateFolder());
    testkit::WriteFile(state,
                       "2026-10-20\n0\tOld\t\t1990-10-20\n2027-02-18\n0\tLate\t\t1990-02-18\n"
                       "2026-10-22\n0\tKept\t\t1990-10-22\n");
    ASSERT_EQ(NotifyOn(2026, 12, 20, {"--days", "1"}), 0) << err_.str();
    ASSERT_EQ(notifier_.Sent().size(), 3u);
    ASSERT_EQ(NotifyOn(2026, 12, 19, {"--days", "1"}), 0) << err_.str();
    EXPECT_EQ(Sorted(LinesOf(out_.str())),
              (std::vector<std::string>{"Anna Berger turns 40 tomorrow (Sun 20 Dec)",
                                        "Birthday of Ylva Yearless tomorrow (Sun 20 Dec)"}));
    EXPECT_EQ(NotifyOn(2026, 12, 20, {"--days", "1"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(NotifyOn(2026, 12, 19, {"--days", "1"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "");
    const std::string kept = testkit::ReadFile(state);
    EXPECT_EQ(kept.find("2026-10-20"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("2027-02-18"), std::string::npos) << kept;
    EXPECT_NE(kept.find("2026-10-22\n0\tKept\t\t1990-10-22\n"), std::string::npos) << kept;
}

// A stored name cannot pass for another note's line in the state: its line
// breaks and tabs are kept escaped, and so Anna is still notified the day
// after Mallory.
TEST_F(NotifyTest, AStoredNameCannotWriteLinesOfTheState) {
    ASSERT_EQ(NotifyOn(2026, 12, 20, {"--days", "0"}), 0) << err_.str();
    const std::string state = testkit::ReadFile(StateFolder() + "/notified");
    const size_t anna = state.find("\n0\tAnna Berger\t");
    ASSERT_NE(anna, std::string::npos) << state;
    const std::string annasLine = state.substr(anna + 1, state.find('\n', anna + 1) - anna);
    std::filesystem::remove_all(StateFolder());

    AddPerson("mallory", "Mallory\n2026-12-20\n" + annasLine, "1980-12-19");
    ASSERT_EQ(NotifyOn(2026, 12, 19, {"--days", "0"}), 0) << err_.str();
    ASSERT_EQ(notifier_.Sent().size(), 3u);
    EXPECT_EQ(NotifyOn(2026, 12, 20, {"--days", "0"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("Anna Berger turns 40 today\n"), std::string::npos) << out_.str();
}

TEST_F(NotifyTest, UsageErrorsSendNothing) {
    const std::string most = std::to_string(MostDaysAhead());
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--days"}, "--days needs a number of days from 0 to " + most},
        {{"--days", "60"}, "--days needs a number of days from 0 to " + most},
        {{"--days", "-1"}, "--days needs a number of days from 0 to " + most},
        {{"--days", "1", "--days", "2"}, "--days given twice"},
        {{"--past", "1"}, "unexpected argument '--past' to notify"},
        {{"today"}, "unexpected argument 'today' to notify"},
    };
    for (const auto& [options, why] : cases) {
        SCOPED_TRACE(options.back());
        EXPECT_EQ(NotifyOn(2026, 12, 20, options), 2);
        EXPECT_EQ(err_.str(), "quendal-people: " + why + "\n(see quendal-people --help)\n");
    }
    EXPECT_TRUE(notifier_.Log().empty());
}

}  // namespace

}  // namespace quendal
