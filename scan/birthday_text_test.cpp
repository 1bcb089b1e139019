#include "scan/birthday_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quendal {
namespace {

struct TextCase {
    const char* text;
    bool readable;
    const char* bracketed;
    int month;
    int day;
    int32 birthYear;
    bool yearKnown = true;
    bool outsized = false;  // a month or day outside 0..255, of which the low 8 bits are kept
};

const TextCase kTextCases[] = {
    {"1970-05-17", true, "[1970.05.17]", 5, 17, 1970},
    {"17.05.1970", true, "[17.05.1970]", 5, 17, 1970},
    {"1970/05/17 10:30", true, "[1970.05.17]", 5, 17, 1970},
    {"1970:05:17", true, "[1970.05.17]", 5, 17, 1970},
    // A first blank before position 10 cuts nothing; the digits stop there.
    {"17.5.1970 noon", true, "[17.5.1970 noon]", 5, 17, 1970},
    {"1970-5-17", true, "[1970.5.17]", 5, 17, 1970},
    // Next to the stored form, read as any other text.
    {"1970-05-17x", true, "[1970.05.17x]", 5, 17, 1970},
    {"1970-05-1", true, "[1970.05.1]", 5, 1, 1970},
    {"17-05-1970", true, "[17.05.1970]", 5, 17, 1970},
    {" 1970-05-17 x", true, "[ 1970.05.17 x]", 5, 17, 1970},
    // Both ends look like years: the year.month.day reading wins.
    {"1980.05.1990", true, "[1980.05.1990]", 5, 1990 % 256, 1980, true, true},
    // Month and day keep their low eight bits, and say when they lost more.
    {"1970.255.17", true, "[1970.255.17]", 255, 17, 1970},
    {"1970.256.17", true, "[1970.256.17]", 0, 17, 1970, true, true},
    {"1970-258-01", true, "[1970.258.01]", 2, 1, 1970, true, true},
    {"1970-05-257", true, "[1970.05.257]", 5, 1, 1970, true, true},
    {"257.05.1970", true, "[257.05.1970]", 5, 1, 1970, true, true},
    // Without a dot every number repeats the first.
    {"19700517", true, "[19700517]", 19700517 % 256, 19700517 % 256, 19700517, true, true},
    // The numbers are read from the cut text alone: no dot beyond the cut counts.
    {"19700517xx 1.2", true, "[19700517xx]", 19700517 % 256, 19700517 % 256, 19700517, true, true},
    // Numbers beyond 32 bits saturate instead of wrapping.
    {"99999999999.05.17", true, "[99999999999.05.17]", 5, 17, INT32_MAX},
    {"17.05.99999999999", true, "[17.05.99999999999]", 5, 17, INT32_MAX},
    // No year of 1800 or later at either end: the text cannot be measured.
    {"17.05.70", false, "[17.05.70]", 0, 0, 0},
    {"12.01.1799", false, "[12.01.1799]", 0, 0, 0},
    {"1799.01.12", false, "[1799.01.12]", 0, 0, 0},
    {"12.01.1800", true, "[12.01.1800]", 1, 12, 1800},
    {"1800-01-12", true, "[1800.01.12]", 1, 12, 1800},
    // The one form of a birthday without a year, 29 February included.
    {"0000-05-17", true, "[0000.05.17]", 5, 17, 0, false},
    {"0000-02-29", true, "[0000.02.29]", 2, 29, 0, false},
    {"0000-12-31", true, "[0000.12.31]", 12, 31, 0, false},
    // Anything else without a year is still passed over.
    {"0000-02-30", false, "[0000.02.30]", 0, 0, 0},
    {"0000-13-01", false, "[0000.13.01]", 0, 0, 0},
    {"0000-00-10", false, "[0000.00.10]", 0, 0, 0},
    {"0000-05-00", false, "[0000.05.00]", 0, 0, 0},
    {"0000-5-17", false, "[0000.5.17]", 0, 0, 0},
    {"0000-05-17 x", false, "[0000.05.17]", 0, 0, 0},
    {"0000.05.17", false, "[0000.05.17]", 0, 0, 0},
    {"0000/05/17", false, "[0000.05.17]", 0, 0, 0},
    {"000-05-17x", false, "[000.05.17x]", 0, 0, 0},
    {"1799-11-30", false, "[1799.11.30]", 0, 0, 0},
    {"30.11.1799", false, "[30.11.1799]", 0, 0, 0},
    {"no birthday", false, "[no birthday]", 0, 0, 0},
    {"30 Nov 1970", false, "[30 Nov 1970]", 0, 0, 0},
    {"sometime in May", false, "[sometime in May]", 0, 0, 0},
};

class BirthdayTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(BirthdayTextTest, ReadsBracketedTextMonthDayAndYear) {
    const TextCase& c = GetParam();
    BirthdayDate date;
    ASSERT_EQ(ReadBirthdayText(c.text, &date), c.readable);
    EXPECT_EQ(date.bracketed, c.bracketed);
    if (c.readable) {
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
        EXPECT_EQ(date.birthYear, c.birthYear);
        EXPECT_EQ(date.yearKnown, c.yearKnown);
        EXPECT_EQ(date.outsized, c.outsized);
        EXPECT_EQ(IsDateUnder(date, OutsizedNumbers::kNoDate), !c.outsized);
        EXPECT_TRUE(IsDateUnder(date, OutsizedNumbers::kLowBits));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BirthdayTextTest, testing::ValuesIn(kTextCases));

TEST(BirthdayText, LongTextIsBracketedWhole) {
    std::string text = "1970-05-17" + std::string(2000, 'x');
    BirthdayDate date;
    ASSERT_TRUE(ReadBirthdayText(text.c_str(), &date));
    EXPECT_EQ(date.bracketed, "[1970.05.17" + std::string(2000, 'x') + "]");
    EXPECT_EQ(date.month, 5);
    EXPECT_EQ(date.day, 17);
}

TEST(BirthdayText, YearOfAReusedDateIsKnownAgainAfterAYearlessText) {
    BirthdayDate date;
    ASSERT_TRUE(ReadBirthdayText("0000-05-17", &date));
    ASSERT_TRUE(ReadBirthdayText("1970-05-17", &date));
    EXPECT_TRUE(date.yearKnown);
    EXPECT_EQ(date.birthYear, 1970);
}

TEST(BirthdayText, ReusedDateHoldsOnlyTheLatestText) {
    BirthdayDate date;
    ASSERT_TRUE(ReadBirthdayText("1970-258-01", &date));
    ASSERT_TRUE(ReadBirthdayText("1970-05-17 and a long remark", &date));
    EXPECT_FALSE(date.outsized);
    ASSERT_TRUE(ReadBirthdayText("1.2.1999", &date));
    EXPECT_EQ(date.bracketed, "[1.2.1999]");
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(date.birthYear, 1999);
}

}  // namespace
}  // namespace quendal
