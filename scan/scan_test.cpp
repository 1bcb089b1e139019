#include "scan/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"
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
    void TearDown() override {
        bday_pre = kInitialBdayPre;
        bday_suf = kInitialBdaySuf;
    }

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

    std::vector<Kept> Collect(int32 year, uint8 month, uint8 day, int32 pre, int32 suf) {
        bday_pre = pre;
        bday_suf = suf;
        kelv_calday today{year, month, day, 0};
        kelv_calday yearEnd{year, 12, 31, 0};
        BDirectory folder(home_.PeoplePath().c_str());
        BirthdayList kept;
        CollectKeptBirthdays(&folder, today, DiffDays(yearEnd, today) + 1, &kept);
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
