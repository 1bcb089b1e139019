/*
 * Checks BString's edits, searches and comparisons through tables of small functions, and then
 * edits whose argument points into the string being changed. A table row starts from a newly built
 * string, so rows do not depend on each other. The tables cover the edges of the ranges: null
 * texts, negative and oversized lengths, and the extreme int32 values.
 */
#include "platform/bstring.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(BStringTest, EditsGiveTheExpectedText) {
    struct Row {
        const char* what;
        const char* start;
        std::function<void(BString&)> edit;
        const char* expected;
    };
    // Several rows sit exactly on a limit: truncating six bytes to 6 and removing at index 3 of
    // "abc" must both change nothing. Replacing "a" by "aa" in "aba" must give "aabaa"; scanning
    // the inserted text again would never finish.
    const Row rows[] = {
        {"append text", "ab", [](BString& s) { s << "cd" << BString("ef") << 'g'; }, "abcdefg"},
        {"append null text", "ab", [](BString& s) { s << static_cast<const char*>(nullptr); },
         "ab"},
        {"append negative int32", "n=", [](BString& s) { s << int32(-42); }, "n=-42"},
        {"append INT32_MIN", "", [](BString& s) { s << int32(INT32_MIN); }, "-2147483648"},
        {"append INT32_MAX and 0", "", [](BString& s) { s << int32(INT32_MAX) << int32(0); },
         "21474836470"},
        {"append a bounded length", "a", [](BString& s) { s.Append("bcdef", 2); }, "abc"},
        {"assign null", "old", [](BString& s) { s = static_cast<const char*>(nullptr); }, ""},
        {"prepend", "cd", [](BString& s) { s.Prepend("ab"); }, "abcd"},
        {"replace every slash", "1970/05/17", [](BString& s) { s.ReplaceAll("/", "."); },
         "1970.05.17"},
        {"replace left to right without overlap", "aaaaa",
         [](BString& s) { s.ReplaceAll("aa", "b"); }, "bba"},
        {"replace by a text holding the old", "aba", [](BString& s) { s.ReplaceAll("a", "aa"); },
         "aabaa"},
        {"replace by nothing", "a-b-c", [](BString& s) { s.ReplaceAll("-", ""); }, "abc"},
        {"replace an empty old text", "abc", [](BString& s) { s.ReplaceAll("", "x"); }, "abc"},
        {"replace an absent text", "abc", [](BString& s) { s.ReplaceAll("z", "x"); }, "abc"},
        {"truncate", "abcdef", [](BString& s) { s.Truncate(3); }, "abc"},
        {"truncate to the length", "abcdef", [](BString& s) { s.Truncate(6); }, "abcdef"},
        {"truncate beyond the length", "abcdef", [](BString& s) { s.Truncate(10); }, "abcdef"},
        {"truncate to a negative length", "abcdef", [](BString& s) { s.Truncate(-1); }, ""},
        {"remove a head", "1970.05.17", [](BString& s) { s.Remove(0, 5); }, "05.17"},
        {"remove past the end", "1970.05.17", [](BString& s) { s.Remove(8, 100); }, "1970.05."},
        {"remove at the end", "abc", [](BString& s) { s.Remove(3, 1); }, "abc"},
        {"remove at a negative index", "abc", [](BString& s) { s.Remove(-1, 2); }, "abc"},
        {"remove nothing", "abc", [](BString& s) { s.Remove(1, 0); }, "abc"},
        {"remove a negative length", "abc", [](BString& s) { s.Remove(1, -2); }, "abc"},
    };
    for (const Row& row : rows) {
        BString text(row.start);
        row.edit(text);
        EXPECT_STREQ(text.String(), row.expected) << row.what;
        // The length is checked as well because EXPECT_STREQ stops at the first NUL and would miss
        // NUL bytes added behind the text.
        EXPECT_EQ(text.Length(), int32(strlen(row.expected))) << row.what;
    }
}

TEST(BStringTest, SearchesAndComparisonsGiveTheExpectedResult) {
    struct Row {
        const char* what;
        const char* text;
        // Ordering rows return the outcome of a < or > test as 1, since strcmp promises only the
        // sign of its result. Equality rows can expect 0 itself.
        std::function<int(const BString&)> ask;
        int expected;
    };
    // The high-byte row holds because strcmp compares bytes as unsigned: 0xC3 is 195, above 'z' at
    // 122, although it would be negative as a signed char. In the case row 'b' is 98 and 'B' is
    // 66, so the lower-case name is the greater.
    const Row rows[] = {
        {"first dot", "1970.05.17", [](const BString& s) { return s.FindFirst("."); }, 4},
        {"first of a longer text", "abcabc", [](const BString& s) { return s.FindFirst("ca"); }, 2},
        {"absent text", "1970", [](const BString& s) { return s.FindFirst("."); }, -1},
        {"null text", "1970", [](const BString& s) { return s.FindFirst(nullptr); }, -1},
        {"equal", "META:birthday", [](const BString& s) { return s.Compare("META:birthday"); }, 0},
        {"other case", "META:birthday",
         [](const BString& s) { return s.Compare("META:Birthday") > 0; }, 1},
        {"prefix is less", "META", [](const BString& s) { return s.Compare("META:") < 0; }, 1},
        {"high bytes are greater", "\xc3\xa4", [](const BString& s) { return s.Compare("z") > 0; },
         1},
        {"null is the empty text", "", [](const BString& s) { return s.Compare(nullptr); }, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(row.ask(BString(row.text)), row.expected) << row.what;
}

// The steps build on each other, so their order matters. Growing or shifting the text can move the
// very bytes being read, and the result must be as if the argument had been copied first.
TEST(BStringTest, EditsMayTakeTheirTextFromTheStringItself) {
    BString text("ab");
    text << text.String();
    EXPECT_STREQ(text.String(), "abab");
    // Takes the BString overload, where source and destination are the same object.
    text << text;
    EXPECT_STREQ(text.String(), "abababab");
    // Back to "ab" in a buffer that has already grown, so the prepend can shift the bytes in place
    // while they are its source.
    text.Truncate(2);
    text.Prepend(text.String());
    EXPECT_STREQ(text.String(), "abab");
    // Both b's in "abab" become the full old text: "a" + "abab" + "a" + "abab".
    text.ReplaceAll("b", text.String());
    EXPECT_STREQ(text.String(), "aababaabab");
    // The source is the tail from index 4 of the string being assigned.
    text = text.String() + 4;
    EXPECT_STREQ(text.String(), "baabab");
}

}  // namespace
