/*
 * Builds records field by field, decodes them with BirthdayOf, and compares both the decoded
 * fields and what ShownAge and BirthdayDay work out of them.
 */
#include "scan/kept_birthday.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quendal {
namespace {

// The numbers and the year flag vary by case; the texts are fixed, so the checks can compare them
// with literals.
BirthdayRecord RecordOf(int32 offset, int32 age, int32 rest, bool noYear) {
    BirthdayRecord record(kBirthdayRecordWhat);
    record.AddInt32(kDayField, offset);
    record.AddInt32(kAgeField, age);
    record.AddInt32(kRestField, rest);
    record.AddString(kNameField, "Ann");
    record.AddString(kEmailField, kNoEmail);
    record.AddString(kDateField, "[1970.05.17]");
    record.AddBool(kNoYearField, noYear);
    return record;
}

// The one rule every reader shows: next year's birthday turns one more; a
// birthday without a year shows no age, whatever the age field holds.
TEST(KeptBirthdayTest, ShownAgeFollowsTheYearOfTheBirthday) {
    struct Case {
        int32 age;
        int32 rest;
        bool noYear;
        std::optional<int64> shown;
        bool nextYear;
    } const cases[] = {
        {40, 1, false, 40, false},
        {40, -1, false, 41, true},
        {0, 1, true, std::nullopt, false},
        {7, -1, true, std::nullopt, true},
        {INT32_MAX, -1, false, int64(INT32_MAX) + 1, true},
    };
    for (const Case& c : cases) {
        // The record needs a name of its own: the texts of the decoded birthday point into it, and
        // a temporary would be gone before the string checks below.
        const BirthdayRecord record = RecordOf(3, c.age, c.rest, c.noYear);
        const Birthday birthday = BirthdayOf(record);
        EXPECT_EQ(ShownAge(birthday), c.shown) << c.age << " " << c.rest;
        EXPECT_EQ(birthday.nextYear, c.nextYear);
        EXPECT_EQ(birthday.offset, 3);
        EXPECT_STREQ(birthday.name, "Ann");
        EXPECT_STREQ(birthday.email, kNoEmail);
        EXPECT_STREQ(birthday.date, "[1970.05.17]");
    }
}

TEST(KeptBirthdayTest, BirthdayDayCarriesPastTheYearsEnd) {
    const BirthdayRecord record = RecordOf(3, 40, -1, false);
    // Day 30 plus offset 3 is day 33 of December; less its 31 days that is 2 January, and the year
    // moves on to 2027.
    EXPECT_STREQ(BirthdayDay(BirthdayOf(record), {2026, 12, 30, 0}).Format("%Y-%m-%d"),
                 "2027-01-02");
}

}  // namespace
}  // namespace quendal
