/*
 * Pins how UIDs are derived and shared out. One test checks DerivedUid alone; the other runs small
 * folders through WrittenUids and compares the whole result.
 */
#include "people/outputs/person_uid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendal {

namespace {

TEST(DerivedUidTest, IsStableFromTheFileName) {
    // FNV-1a of the name: the same on every machine and in every release.
    EXPECT_EQ(DerivedUid(""), "birthday-cbf29ce484222325@quendal.invalid");
    EXPECT_EQ(DerivedUid("Anna Berger"), DerivedUid("Anna Berger", 0));
    EXPECT_NE(DerivedUid("Anna Berger"), DerivedUid("Anna Berger (2)"));
    EXPECT_NE(DerivedUid("Anna Berger"), DerivedUid("Anna Berger", 1));
    EXPECT_NE(DerivedUid("Anna Berger", 1), DerivedUid("Anna Berger", 2));
}

// The people come in file name order: whoever comes first keeps a UID.
TEST(WrittenUidsTest, GivesEachPersonAUidOfItsOwn) {
    // Named before the table because UidOwner holds only views: a temporary string put in a row
    // would be gone when the loop runs.
    const std::string anna = DerivedUid("Anna");
    const std::string bo = DerivedUid("Bo");
    const std::string boAgain = DerivedUid("Bo", 1);
    // In "taken twice" the two earlier people hold the UIDs of Bo's rounds 0 and 1, so Bo gets
    // that of round 2. In "encoded alike" the stored texts differ, but both are written as x%01,
    // and it is the written form that must be unique.
    const struct {
        const char* what;
        std::vector<UidOwner> people;
        std::vector<std::string> uids;
    } cases[] = {
        {"own UIDs kept", {{"Anna", "urn:1"}, {"Bo", "urn:2"}}, {"urn:1", "urn:2"}},
        {"none or blank: made from the file name", {{"Anna", ""}, {"Bo", " \t"}}, {anna, bo}},
        {"one UID in two files", {{"Anna", "urn:1"}, {"Bo", "urn:1"}}, {"urn:1", bo}},
        {"apart in a control byte",
         {{"Anna", "x\x01"}, {"Bo", "x\x02"}, {"Cy", "x"}},
         {"x%01", "x%02", "x"}},
        {"encoded alike", {{"Anna", "x%01"}, {"Bo", "x\x01"}}, {"x%01", bo}},
        {"a stored UID another's made one", {{"Anna", ""}, {"Bo", anna}}, {anna, bo}},
        {"a made UID an earlier's stored one", {{"Anna", bo}, {"Bo", ""}}, {bo, boAgain}},
        {"taken twice",
         {{"Anna", bo}, {"Anna (2)", boAgain}, {"Bo", ""}},
         {bo, boAgain, DerivedUid("Bo", 2)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WrittenUids(c.people), c.uids) << c.what;
    }
}

}  // namespace

}  // namespace quendal
