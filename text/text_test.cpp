/*
 * Tables pair each input with its expected result, and a loop prints the input when a row fails.
 * The rows sit at the edges of the rules: bytes that nearly count as blanks, letters or valid
 * sequences. Single checks after the loops cover what a table does not hold, such as a position
 * past the start.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quendal {

namespace {

using namespace std::string_view_literals;

// Line ends and the no-break space (C2 A0) must stay, since only space and tab are blanks here.
TEST(TextTest, TrimBlanksTakesOnlySpacesAndTabsFromTheEnds) {
    const struct {
        std::string_view text, trimmed;
    } cases[] = {
        {"", ""},           {" \t ", ""},
        {"a", "a"},         {" \ta b\t ", "a b"},
        {"\na\r", "\na\r"}, {"\xc2\xa0x", "\xc2\xa0x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << c.text;
    }
}

// The row with a NUL needs the sv suffix: a plain literal would end at the NUL, leaving "a" and
// "A", which are equal.
TEST(TextTest, LetterCaseIsIgnoredForAsciiLettersOnly) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"VCard", "vcARD", true},
        {"vcard", "vcards", false},
        {"[", "{", false},                // 0x5B and 0x7B are 0x20 apart but no letters
        {"\xc3\x84", "\xc3\xa4", false},  // Ä and ä
        {"a\0b"sv, "A\0c"sv, false},      // the bytes after a NUL count too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    }
    EXPECT_TRUE(ContainsIgnoreCase("EMAIL;ENCODING=quoted-printable:x", "QUOTED-PRINTABLE"));
    EXPECT_TRUE(ContainsIgnoreCase("x", ""));
    // The part is one letter longer than the text, so a match of all the text's letters must not
    // be enough.
    EXPECT_FALSE(ContainsIgnoreCase("quoted-printabl", "QUOTED-PRINTABLE"));
    EXPECT_FALSE(ContainsIgnoreCase("", "a"));
}

// Each row holds one sequence or a broken one, and none may be empty, because the function reads
// the byte at its position.
TEST(TextTest, Utf8SequenceLengthIsZeroForEveryBrokenSequence) {
    const struct {
        std::string_view bytes;
        size_t length;
    } cases[] = {
        {"a", 1},
        {"\xc3\xa4", 2},
        {"\xe2\x82\xac", 3},
        {"\xf0\x9f\x8e\x82", 4},
        {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF
        {"\x80", 0},              // a stray continuation byte
        {"\xc3", 0},              // cut at the end
        {"\xc3x", 0},             // missing its continuation
        {"\xe2\x82x", 0},
        {"\xc0\xaf", 0},  // overlong
        {"\xe0\x80\xaf", 0},
        {"\xf0\x80\x80\xaf", 0},
        {"\xed\xa0\x80", 0},      // a surrogate
        {"\xf4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xff", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
        // A row is valid as a whole just when its one sequence fills it; a length of 0 never
        // equals the size of these rows.
        EXPECT_EQ(IsUtf8(c.bytes), c.length == c.bytes.size()) << testing::PrintToString(c.bytes);
    }
    // The position counts bytes: 1 is the lead byte after "a".
    EXPECT_EQ(Utf8SequenceLength("a\xc3\xa4", 1), 2u);
    EXPECT_FALSE(IsUtf8("ok\xc3"));
    EXPECT_TRUE(IsUtf8(""));
    // These are the first and last continuation bytes, 0x80 and 0xBF, then their neighbours
    // outside the range.
    EXPECT_TRUE(IsUtf8Continuation('\x80'));
    EXPECT_TRUE(IsUtf8Continuation('\xbf'));
    EXPECT_FALSE(IsUtf8Continuation('\xc0'));
    EXPECT_FALSE(IsUtf8Continuation('\x7f'));
}

}  // namespace

}  // namespace quendal
