#include "people/outputs/occasion.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "people/commands.h"
#include "platform/fault_system.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/run_harness.h"
#include "testing/scratch.h"

namespace quendal {

namespace {

using quendal::testkit::WithNul;

TEST(OrdinalText, GivesEachNumberItsEnglishSuffix) {
    const std::pair<int64_t, const char*> cases[] = {
        {1, "1st"},     {2, "2nd"},     {3, "3rd"},      {4, "4th"},     {10, "10th"},
        {11, "11th"},   {12, "12th"},   {13, "13th"},    {21, "21st"},   {22, "22nd"},
        {23, "23rd"},   {100, "100th"}, {101, "101st"},  {111, "111th"}, {112, "112th"},
        {113, "113th"}, {121, "121st"}, {1002, "1002nd"}};
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(OrdinalText(n), text) << n;
    }
    EXPECT_EQ(AnniversaryTitle("Anna & Tom", 10), "Anna & Tom: 10th anniversary");
    EXPECT_EQ(AnniversaryTitle("Anna & Tom", std::nullopt), "Anna & Tom: anniversary");
    EXPECT_EQ(AnniversaryTitle("Anna & Tom", 0), "Anna & Tom: anniversary");
}

// quendal-people's runs over the people of a folder, the clock pinned to
// noon UTC of a day.
class OnADayTest : public ::testing::Test {
protected:
    void Add(const std::string& file, const std::string& name, const char* birthday,
             const char* anniversary = nullptr) const {
        testkit::Attributes attributes{{"META:name", WithNul(name)}};
        if (birthday != nullptr) {
            attributes.emplace_back("META:birthday", WithNul(birthday));
        }
        if (anniversary != nullptr) {
            attributes.emplace_back("META:anniversary", WithNul(anniversary));
        }
        home_.AddPerson(file, attributes);
    }

    int RunOn(int year, int month, int day, const std::vector<std::string>& args) {
        system_.PinClock(testkit::NoonUtc(year, month, day));
        out_.str("");
        err_.str("");
        return RunPeople(args, out_, err_);
    }

    int ShowOn(int year, int month, int day, std::vector<std::string> names) {
        names.insert(names.begin(), "show");
        return RunOn(year, month, day, names);
    }

    quendal::testkit::ScratchHome home_;
    quendal::testkit::ScopedTimeZone utc_{"UTC"};
    quendal::testkit::ScopedEnv time_{"LC_TIME", "C"};
    platform::FaultSystem system_;
    platform::ScopedSystem installed_{system_};
    std::ostringstream out_;
    std::ostringstream err_;
};

// Each person whose name holds a NAME, once, in name order: a birthday of
// this year or next, its weekday, days and age; the anniversary with its
// ordinal; a day without a year; 29 February on 1 March of a common year; a
// stored text that is no date; a person with neither; one two NAMEs find.
TEST_F(OnADayTest, ShowsTheNextBirthdayAndAnniversaryOfEachMatch) {
    Add("rene", "Ren\xC3\xA9 Dupr\xC3\xA9", "1970-05-17", "2016-01-04");
    Add("anna", "Anna & Tom", "0000-02-29", "2006-02-28");
    Add("ines", "In\xC3\xA8s", "1.1.70", "2026-01-03");
    Add("bea", "BEATE RENNER", "2026-01-04");
    Add("zoe", "Zo\xC3\xAB", nullptr);
    Add("baby", "Baby Bloom", "2027-01-04");
    ASSERT_EQ(
        ShowOn(2027, 1, 4, {"rEn\xC3\xA9", "INES", "renner", "o\xC3\xAB", "tom", "bloom", "ANNA"}),
        0)
        << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(),
              "Anna & Tom\n"
              "  birthday:    Mon 1 Mar 2027 (in 56 days)\n"
              "  anniversary: Sun 28 Feb 2027 (in 55 days), 21st anniversary\n"
              "\n"
              "Baby Bloom\n"
              "  birthday:    Mon 4 Jan 2027 (today), born today\n"
              "\n"
              "BEATE RENNER\n"
              "  birthday:    Mon 4 Jan 2027 (today), turns 1\n"
              "\n"
              "In\xC3\xA8s\n"
              "  birthday:    \"1.1.70\" is no date (see quendal-people check)\n"
              "  anniversary: Mon 3 Jan 2028 (in 364 days), 2nd anniversary\n"
              "\n"
              "Ren\xC3\xA9 Dupr\xC3\xA9\n"
              "  birthday:    Mon 17 May 2027 (in 133 days), turns 57\n"
              "  anniversary: Mon 4 Jan 2027 (today), 11th anniversary\n"
              "\n"
              "Zo\xC3\xAB\n"
              "  no birthday or anniversary stored\n");
    // In a leap year the day is its own.
    ASSERT_EQ(ShowOn(2028, 2, 28, {"anna"}), 0);
    EXPECT_EQ(out_.str(),
              "Anna & Tom\n"
              "  birthday:    Tue 29 Feb 2028 (tomorrow)\n"
              "  anniversary: Mon 28 Feb 2028 (today), 22nd anniversary\n");
}

TEST_F(OnADayTest, ANameThatHoldsNobodyIsSaidAndFailsTheRun) {
    Add("anna", "Anna", "1990-06-01");
    EXPECT_EQ(ShowOn(2027, 1, 4, {"ann", "bob"}), 1);
    EXPECT_EQ(out_.str(), "Anna\n  birthday:    Tue 1 Jun 2027 (in 148 days), turns 37\n");
    EXPECT_EQ(err_.str(),
              "quendal-people: nobody in " + home_.PeoplePath() + " has a name that holds 'bob'\n");
    EXPECT_EQ(ShowOn(2027, 1, 4, {"Bj\xC3\xB6rn"}), 1);
    EXPECT_EQ(out_.str(), "");
    for (const std::vector<std::string>& names :
         std::vector<std::vector<std::string>>{{}, {" "}, {"--all"}}) {
        EXPECT_EQ(ShowOn(2027, 1, 4, names), 2);
        EXPECT_NE(err_.str().find("(see quendal-people --help)"), std::string::npos);
    }
}

// Beside the birthdays, each anniversary of the window on its day, after the
// birthdays of that day, with its years when known (next year's one more,
// last year's as reached then); none on its first day, none for a text that
// is no date or a day outside the window.
TEST_F(OnADayTest, ListsEachAnniversaryOfTheWindowBesideTheBirthdays) {
    Add("anna", "Anna Berger", "1986-12-30", "2016-12-29");
    Add("eve", "Eve & Sil", nullptr, "2025-12-31");
    Add("nils", "Nils & Ora", nullptr, "2015-01-02");
    Add("yara", "Yara & Zeno", nullptr, "0000-01-01");
    Add("newly", "Newly Wed", nullptr, "2026-12-30");
    Add("far", "Far Away", nullptr, "2016-06-11");
    Add("bad", "Bad Date", nullptr, "2016-13-45");
    ASSERT_EQ(RunOn(2026, 12, 30, {"list", "--days", "10", "--past", "2"}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(),
              "Tue 29 Dec 2026  yesterday   Anna Berger: 10th anniversary\n"
              "Wed 30 Dec 2026  today       Anna Berger (40)\n"
              "Wed 30 Dec 2026  today       Newly Wed: anniversary\n"
              "Thu 31 Dec 2026  tomorrow    Eve & Sil: 1st anniversary\n"
              "Fri  1 Jan 2027  in 2 days   Yara & Zeno: anniversary\n"
              "Sat  2 Jan 2027  in 3 days   Nils & Ora: 12th anniversary\n");
    // On the first days of a year, last year's anniversary counts its years then.
    ASSERT_EQ(RunOn(2027, 1, 1, {"list", "--days", "0", "--past", "3"}), 0) << err_.str();
    EXPECT_EQ(out_.str(),
              "Tue 29 Dec 2026  3 days ago  Anna Berger: 10th anniversary\n"
              "Wed 30 Dec 2026  2 days ago  Anna Berger (40)\n"
              "Wed 30 Dec 2026  2 days ago  Newly Wed: anniversary\n"
              "Thu 31 Dec 2026  yesterday   Eve & Sil: 1st anniversary\n"
              "Fri  1 Jan 2027  today       Yara & Zeno: anniversary\n");
}

// quendal's page keeps its rows: a person whose anniversary is today is
// no row of it, beside the list that shows both.
TEST_F(OnADayTest, AnniversariesStayOffThePage) {
    Add("anna", "Anna Berger", "1986-01-04");
    Add("couple", "Anna & Tom", "1980-07-01", "2016-01-04");
    ASSERT_EQ(RunOn(2027, 1, 4, {"list", "--days", "0", "--past", "0"}), 0) << err_.str();
    EXPECT_EQ(out_.str(),
              "Mon  4 Jan 2027  today       Anna Berger (41)\n"
              "Mon  4 Jan 2027  today       Anna & Tom: 11th anniversary\n");
    system_.SetSpawnPassesThrough(false);
    testkit::StdoutCapture capture;
    ASSERT_EQ(testkit::RunWith(system_, capture, {"quendal"}).code, 0);
    const std::string page = testkit::ReadFile(home_.PeoplePath() + "/Quendal.html");
    EXPECT_NE(page.find("Anna Berger"), std::string::npos) << page;
    EXPECT_EQ(page.find("Tom"), std::string::npos) << page;
    EXPECT_EQ(page.find("nniversary"), std::string::npos) << page;
}

}  // namespace

}  // namespace quendal
