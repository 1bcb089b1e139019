/*
 * Pins the exact wording of the notes, with a table of cases for each function that builds one.
 * The functions get plain arguments and return strings, so no settings file is read or written;
 * the number cases also supply the stored value themselves instead of parsing the text.
 */
#include "prefs/option_notes.h"

#include <gtest/gtest.h>

#include <string>

#include "prefs/settings_view.h"

namespace quendal {
namespace {

struct NoteCase {
    const char* argument;
    std::string note;
};

// gtest finds this by argument-dependent lookup and shows the argument for a failed case instead
// of the struct's raw bytes, so it has to stay in the namespace of NoteCase.
void PrintTo(const NoteCase& c, std::ostream* out) {
    *out << c.argument;
}

// Written out rather than built from kSettingRows, so that a renamed, added or reordered key shows
// up as a failed test.
const std::string kKeyList =
    " (the settings: n_Days, n_Today, n_nextYear, n_Headline, v_LastDays, v_NextDays)";

class UnknownKeyNoteTest : public testing::TestWithParam<NoteCase> {};

TEST_P(UnknownKeyNoteTest, NamesTheKeyAndSuggestsTheOneMeant) {
    EXPECT_EQ(UnknownKeyNote(GetParam().argument), GetParam().note);
}

// A suggestion needs a whole key within the argument: "--v_lastdays" holds one despite its dashes,
// while "days" is only part of one and gets the list instead.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UnknownKeyNoteTest,
    testing::Values(
        NoteCase{"V_NEXTDAYS=10", "quendal: V_NEXTDAYS is not a setting; did you mean v_NextDays?"},
        NoteCase{" n_days = Tage", "quendal: n_days is not a setting; did you mean n_Days?"},
        NoteCase{"--v_lastdays=-2",
                 "quendal: --v_lastdays is not a setting; did you mean v_LastDays?"},
        NoteCase{"days=10", "quendal: days is not a setting" + kKeyList},
        // Nothing before "=": the whole argument names it.
        NoteCase{"=10", "quendal: =10 is not a setting" + kKeyList}));

class IgnoredArgumentNoteTest : public testing::TestWithParam<NoteCase> {};

TEST_P(IgnoredArgumentNoteTest, SaysTheArgumentWasIgnoredAndHowToWriteIt) {
    EXPECT_EQ(IgnoredArgumentNote(GetParam().argument), GetParam().note);
}

// "N_HEADLINE " is trimmed and matched in another letter case, and the advice then spells the key
// as the table does. "-h" equals no key and gets the general advice.
INSTANTIATE_TEST_SUITE_P(
    Arguments, IgnoredArgumentNoteTest,
    testing::Values(
        // The shell split "v_NextDays = 10" at its blanks.
        NoteCase{"v_NextDays",
                 "quendal: v_NextDays was ignored: write v_NextDays=VALUE as one argument, with "
                 "no blanks around \"=\""},
        NoteCase{"N_HEADLINE ",
                 "quendal: N_HEADLINE was ignored: write n_Headline=VALUE as one argument, with "
                 "no blanks around \"=\""},
        NoteCase{"-h",
                 "quendal: -h was ignored: a setting is changed with key=value, and -help lists "
                 "the keys"}));

// `stored` is given beside the text because NumberEditNote does not parse; it has to be the number
// the editor would have stored for `value`.
struct NumberCase {
    const char* value;
    int32 stored;
    std::string note;  // empty: nothing to say
};

void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << c.value;
}

class NumberEditNoteTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberEditNoteTest, SaysWhatWasStoredAndWhatTheRunUses) {
    // The row is looked up by its Prefs member; the expected texts rely on its key v_NextDays, its
    // bounds 1..60 and its fallback 60.
    const SettingRow& nextDays = NumberRowOf(&Prefs::f_InklNext);
    EXPECT_EQ(NumberEditNote(nextDays, GetParam().value, GetParam().stored), GetParam().note);
}

// 60 gives no note and 61 does, which shows that the upper bound is included. 99999999999 is too
// big for int32 but still consists of digits, so only the bounds are reported, with the stored
// 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberEditNoteTest,
    testing::Values(
        NumberCase{"29", 29, ""}, NumberCase{" +29 ", 29, ""}, NumberCase{"60", 60, ""},
        NumberCase{"12x", 12, "quendal: v_NextDays=12x: not a number, stored 12"},
        NumberCase{"abc", 0,
                   "quendal: v_NextDays=abc: not a number, stored 0, outside 1..60: the run uses "
                   "60 in its place"},
        NumberCase{"", 0,
                   "quendal: v_NextDays=: not a number, stored 0, outside 1..60: the run uses 60 "
                   "in its place"},
        NumberCase{
            "61", 61,
            "quendal: v_NextDays=61: stored 61, outside 1..60: the run uses 60 in its place"},
        NumberCase{"99999999999", 2147483647,
                   "quendal: v_NextDays=99999999999: stored 2147483647, outside 1..60: the run "
                   "uses 60 in its place"}));

}  // namespace
}  // namespace quendal
