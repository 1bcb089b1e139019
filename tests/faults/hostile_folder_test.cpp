// One people folder holding every kind of broken or hostile entry: the run
// must end normally and its page must list exactly the people whose
// birthday and name can be read and whose birthday lies in the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/fault_system.h"
#include "testing/files.h"
#include "testing/run_harness.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::testkit::DayFromToday;
using quendal::testkit::ReadFile;
using quendal::testkit::ScratchHome;
using quendal::testkit::SetRawXattr;
using quendal::testkit::WriteFile;

typedef std::vector<std::pair<std::string, std::string>> Attributes;

// The window of a first run's settings: offsets strictly between these.
constexpr int kLastDays = -3;
constexpr int kNextDays = 45;
constexpr int kBirthYear = 1980;

// A string attribute as the platform stores it: the text and its NUL.
std::string Text(const std::string& text) {
    return text + '\0';
}

std::string Birthday(int offset) {
    return std::to_string(kBirthYear) + "-" + DayFromToday(offset, "%m-%d");
}

int MonthOf(int offset) {
    return std::stoi(DayFromToday(offset, "%m"));
}

int DayOf(int offset) {
    return std::stoi(DayFromToday(offset, "%d"));
}

// The age of a row whose birthday names no year, shown as "[?]".
constexpr long kNoAge = -1;

struct Row {
    long offset;
    std::string name;
    long age;
    bool operator==(const Row& other) const {
        return std::tie(offset, name, age) == std::tie(other.offset, other.name, other.age);
    }
    bool operator<(const Row& other) const {
        return std::tie(offset, name, age) < std::tie(other.offset, other.name, other.age);
    }
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.offset << ", \"" << row.name.substr(0, 40)
               << (row.name.size() > 40 ? "..." : "") << "\" (" << row.name.size() << " bytes), "
               << row.age << "}";
}

// The day of the year (from 1) of a calendar day, out-of-range months and
// days normalised by the C library.
int YearDay(int year, int month, int day) {
    struct tm date {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = 12;
    date.tm_isdst = -1;
    mktime(&date);
    return date.tm_yday + 1;
}

bool InsideTheWindow(long offset) {
    return kLastDays < offset && offset < kNextDays;
}

// Where the scan counts a birthday, and the year whose age it shows.
struct Measured {
    long offset;
    int ageYear;
};

// How the scan measures a birthday: by days of the year within today's year
// (whatever year the normalisation lands in); last year's, counted back
// across the year's start, when it lies inside the window no more than 60
// days back; and one more than 60 days past as next year's, counted across
// the year's end, with this year's age.
Measured MeasureBirthday(int month, int day) {
    time_t now = time(nullptr);
    struct tm today = *localtime(&now);
    int year = today.tm_year + 1900;
    int todayDay = today.tm_yday + 1;
    long lastYear = YearDay(year - 1, month, day) - YearDay(year - 1, 12, 31) - todayDay;
    if (lastYear >= -60 && InsideTheWindow(lastYear))
        return {lastYear, year - 1};
    long offset = YearDay(year, month, day) - todayDay;
    if (offset < -60) {
        offset = YearDay(year, 12, 31) - todayDay + YearDay(year + 1, month, day);
    }
    return {offset, year};
}

// A text of the page with its character references read back.
std::string Unescaped(const std::string& text) {
    const std::pair<const char*, char> references[] = {{"&amp;", '&'},  {"&lt;", '<'},
                                                       {"&gt;", '>'},   {"&quot;", '"'},
                                                       {"&#39;", '\''}, {"&#45;", '-'}};
    std::string plain;
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [reference, c] : references) {
            if (text.compare(at, strlen(reference), reference) == 0) {
                plain += c;
                at += strlen(reference);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            plain += text[at++];
    }
    return plain;
}

// The rows of the page from their comment lines, "<!-- #FW 5  Days : NAME
// [AGE] -->" and the like, in page order.
std::vector<Row> RowsOf(const std::string& page) {
    std::vector<Row> rows;
    size_t at = 0;
    while ((at = page.find("\n<!-- #", at)) != std::string::npos) {
        size_t end = page.find(" -->\n", at);
        std::string line = page.substr(at + 7, end - at - 7);
        at = end;
        size_t nameStart;
        long offset = 0;
        if (line.compare(0, 11, "TD  Today: ") == 0) {
            nameStart = 11;
        } else {
            offset = std::stol(line.substr(3));
            nameStart = line.find("  Days : ") + 9;
        }
        size_t ageStart = line.rfind(" [");
        const std::string age = line.substr(ageStart + 2);
        rows.push_back({offset, Unescaped(line.substr(nameStart, ageStart - nameStart)),
                        age == "?]" ? kNoAge : std::stol(age)});
    }
    return rows;
}

// Refuses attribute reads of one path, as for a file the user may not read
// (the mode alone does not stop root).
class LockedEntrySystem : public quendal::platform::FaultSystem {
public:
    explicit LockedEntrySystem(std::string locked) : locked_(std::move(locked)) {
        SetSpawnPassesThrough(false);
    }
    quendal::platform::Result<size_t> GetXattr(const char* path, const char* name,
                                               std::span<char> buffer) override {
        if (locked_ == path) {
            ++refused;
            return quendal::platform::Error::FromCall(quendal::platform::Call::kGetXattr, EACCES);
        }
        return FaultSystem::GetXattr(path, name, buffer);
    }
    int refused = 0;

private:
    std::string locked_;
};

// Should the scan ever block on the FIFO, opens its other end after a while
// so that the test fails instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo)
        : fifo_(std::move(fifo)), thread_([this] { Watch(); }) {}
    ~FifoWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }
    bool Fired() const { return fired_; }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!woken_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            fired_ = true;
            int fd = open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
    }

    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::atomic<bool> fired_ = false;
    std::thread thread_;
};

class HostileFolderTest : public testing::Test {
protected:
    std::string Entry(const std::string& name) const { return home_.PeoplePath() + "/" + name; }

    void Person(const std::string& file, const Attributes& attributes) {
        home_.MakePeopleFolder();
        WriteFile(Entry(file), "");
        SetAttributes(Entry(file), attributes);
        ++entries_;
    }

    static void SetAttributes(const std::string& path, const Attributes& attributes) {
        for (const auto& [name, value] : attributes)
            ASSERT_TRUE(SetRawXattr(path, "user." + name, value)) << path << " " << name;
    }

    // One more row the page must hold, when the birthday lies in the window.
    void ExpectListed(const std::string& name, int month, int day, long birthYear) {
        const Measured birthday = MeasureBirthday(month, day);
        if (InsideTheWindow(birthday.offset))
            expected_.push_back({birthday.offset, name, birthday.ageYear - birthYear});
    }

    void ExpectListedWithoutYear(const std::string& name, int month, int day) {
        const long offset = MeasureBirthday(month, day).offset;
        if (InsideTheWindow(offset))
            expected_.push_back({offset, name, kNoAge});
    }

    // A person read and listed in the ordinary way, `offset` days ahead.
    void Listed(const std::string& file, const std::string& name, int offset) {
        Person(file, {{"META:birthday", Birthday(offset)}, {"META:name", Text(name)}});
        ExpectListed(name, MonthOf(offset), DayOf(offset), kBirthYear);
    }

    void AddUnreadableEntries() {
        Person("no attributes", {});
        Person("empty birthday", {{"META:birthday", ""}, {"META:name", Text("Empty")}});
        Person("nul birthday",
               {{"META:birthday", std::string(12, '\0')}, {"META:name", Text("Nul")}});
        Person("binary birthday", {{"META:birthday", std::string("\xff\xfe\x01\x80garbage\0\x7f"
                                                                 "\x1b[31m",
                                                                 18)},
                                   {"META:name", Text("Binary")}});
        Person("no name", {{"META:birthday", Birthday(17)}});
        Person("empty name", {{"META:birthday", Birthday(18)}, {"META:name", ""}});
        Person("one byte name", {{"META:birthday", Birthday(19)}, {"META:name", "x"}});
        // Years below 1800 in either order name no birth year; only the
        // exact year-less form is listed without one.
        Person("year 0 remark", {{"META:birthday", "0000-" + DayFromToday(10, "%m-%d") + " x"},
                                 {"META:name", Text("Year 0 remark")}});
        Person("year 1799", {{"META:birthday", "1799-" + DayFromToday(11, "%m-%d")},
                             {"META:name", Text("Year 1799")}});
        Person("year 1799 last", {{"META:birthday", DayFromToday(11, "%d.%m.1799")},
                                  {"META:name", Text("Year 1799 last")}});
    }

    void AddOddButReadableEntries() {
        Listed("plain", "Plain", 1);
        Person("year 0", {{"META:birthday", "0000-" + DayFromToday(10, "%m-%d")},
                          {"META:name", Text("Year 0")}});
        ExpectListedWithoutYear("Year 0", MonthOf(10), DayOf(10));
        Person("date then garbage",
               {{"META:birthday", Birthday(2) + std::string("\0\xff\xfejunk", 7)},
                {"META:name", Text("Date then garbage")}});
        ExpectListed("Date then garbage", MonthOf(2), DayOf(2), kBirthYear);
        std::string binaryName("Bin\x01\x7f\xc3\x28\x1b[1m", 11);
        Person("binary name",
               {{"META:birthday", Birthday(3)}, {"META:name", binaryName + '\0' + "hidden"}});
        ExpectListed(binaryName, MonthOf(3), DayOf(3), kBirthYear);
        Listed("short name", "x", 20);
        Person("mail markup", {{"META:birthday", Birthday(21)},
                               {"META:name", Text("Mail markup")},
                               {"META:email", Text("a'><script>alert(1)</script>@b")}});
        ExpectListed("Mail markup", MonthOf(21), DayOf(21), kBirthYear);
        Person("year 99999999999", {{"META:birthday", "99999999999-" + DayFromToday(12, "%m-%d")},
                                    {"META:name", Text("Year 99999999999")}});
        ExpectListed("Year 99999999999", MonthOf(12), DayOf(12), 2147483647L);
        // A person whole under the hidden name its writer makes it in, as a
        // run killed before the rename leaves it: the person once, not twice.
        Person(".quendal-new-4711", {{"META:birthday", Birthday(1)}, {"META:name", Text("Plain")}});
    }

    // Values around the 1024 bytes the scan reads of an attribute, without a
    // NUL: a blank ends the date, and the name is its first 1024 bytes. The
    // attributes of one file share a block of the file system, so the
    // longest birthday and the longest name go to files of their own.
    void AddLongValues() {
        int offset = 4;
        for (size_t size : {1023u, 1024u, 1025u, 4000u}) {
            std::string birthday = Birthday(offset) + " ";
            birthday.resize(size, 'x');
            std::string name = "Long " + std::to_string(size) + " ";
            name.resize(size, 'n');
            std::string file = "long " + std::to_string(size);
            if (size < 4000) {
                Person(file, {{"META:birthday", birthday}, {"META:name", name}});
                ExpectListed(name.substr(0, 1024), MonthOf(offset), DayOf(offset), kBirthYear);
            } else {
                Person(file + " birthday", {{"META:birthday", birthday}, {"META:name", "Long"}});
                Person(file + " name", {{"META:birthday", Birthday(offset)}, {"META:name", name}});
                ExpectListed("Long", MonthOf(offset), DayOf(offset), kBirthYear);
                ExpectListed(name.substr(0, 1024), MonthOf(offset), DayOf(offset), kBirthYear);
            }
            ++offset;
        }
        std::string markup;
        while (markup.size() < 1000) markup += "<script>alert('x&y')</script><!-- --> %s%n \"q\" ";
        markup.resize(1000);
        Person("markup name", {{"META:birthday", Birthday(9)}, {"META:name", Text(markup)}});
        ExpectListed(markup, MonthOf(9), DayOf(9), kBirthYear);
    }

    // Months and days outside the calendar are measured where the C
    // library's normalisation puts them.
    void AddOutOfRangeDates() {
        const int month = MonthOf(0);
        // A month or day of 256 or more keeps its low 8 bits.
        const std::pair<int, int> dates[] = {{0, 10},         {13, 10},        {255, 10},
                                             {month + 1, 0},  {month - 1, 32}, {256 + month, 10},
                                             {month, 256 + 9}};
        for (const auto& [m, d] : dates) {
            std::string name = "Month " + std::to_string(m) + " day " + std::to_string(d);
            char birthday[32];
            snprintf(birthday, sizeof birthday, "%d.%02d.%02d", kBirthYear, m, d);
            Person(name, {{"META:birthday", birthday}, {"META:name", Text(name)}});
            ExpectListed(name, m % 256, d % 256, kBirthYear);
        }
    }

    // Links (never followed), folders, a FIFO: no link is listed, and a
    // folder is measured like any other entry.
    void AddOtherKinds() {
        std::string outside = home_.Path() + "/outside person";
        WriteFile(outside, "");
        SetAttributes(outside, {{"META:birthday", Birthday(13)}, {"META:name", Text("Outside")}});
        ASSERT_EQ(symlink(outside.c_str(), Entry("link to outside").c_str()), 0);
        ASSERT_EQ(symlink(home_.Path().c_str(), Entry("link to folder").c_str()), 0);
        ASSERT_EQ(symlink("/nonexistent/quendal", Entry("dangling link").c_str()), 0);
        ASSERT_EQ(mkdir(Entry("empty folder").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Entry("folder person").c_str(), 0755), 0);
        SetAttributes(Entry("folder person"),
                      {{"META:birthday", Birthday(14)}, {"META:name", Text("Folder person")}});
        ExpectListed("Folder person", MonthOf(14), DayOf(14), kBirthYear);
        ASSERT_EQ(mkfifo(Entry("fifo").c_str(), 0644), 0);
        entries_ += 6;
        // Listed in every way but for the read the system refuses.
        Person("locked", {{"META:birthday", Birthday(15)}, {"META:name", Text("Locked")}});
        ASSERT_EQ(chmod(Entry("locked").c_str(), 0), 0);
        Person("vanishing", {{"META:birthday", Birthday(16)}, {"META:name", Text("Vanishing")}});
    }

    ScratchHome home_;
    quendal::testkit::StdoutCapture capture_;
    std::vector<Row> expected_;
    int entries_ = 0;
};

TEST_F(HostileFolderTest, RunListsExactlyTheReadablePeopleInTheWindow) {
    AddUnreadableEntries();
    AddOddButReadableEntries();
    AddLongValues();
    AddOutOfRangeDates();
    AddOtherKinds();
    std::cout << "[ figures  ] " << entries_ << " hostile entries tried, " << expected_.size()
              << " of them listed today\n";
    RecordProperty("hostile_entries", entries_);

    LockedEntrySystem system(Entry("locked"));
    std::string vanishing = Entry("vanishing");
    bool removed = false;
    auto removeOnFirstRead = [&](Call call, const std::string& subject) {
        if (!removed && call == Call::kGetXattr && subject == "user.META:birthday")
            removed = unlink(vanishing.c_str()) == 0;
    };
    quendal::testkit::RunResult run;
    bool blocked;
    {
        FifoWatchdog watchdog(Entry("fifo"));
        run = quendal::testkit::RunWith(system, capture_, {"quendal"}, removeOnFirstRead);
        blocked = watchdog.Fired();
    }
    EXPECT_FALSE(blocked) << "the scan blocked on the FIFO";
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(removed);
    EXPECT_GT(system.refused, 0);
    EXPECT_NE(run.output.find(">people-folder has " + std::to_string(entries_) + " Entries\n"),
              std::string::npos);

    std::string page = ReadFile(home_.PagePath());
    EXPECT_EQ(page.rfind("<html><head>\n", 0), 0u);
    EXPECT_TRUE(page.ends_with("</center></body></html>\n"));
    EXPECT_EQ(page.find("<script"), std::string::npos) << "a Person text became markup";
    std::vector<Row> rows = RowsOf(page);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const Row& a, const Row& b) { return a.offset < b.offset; }));
    std::sort(rows.begin(), rows.end());
    std::sort(expected_.begin(), expected_.end());
    EXPECT_EQ(rows, expected_);
}

}  // namespace
