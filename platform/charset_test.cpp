/*
 * Checks ConvertToUtf8 on short samples in several character sets, on a text longer than its
 * working buffer, and on charset names it must refuse. The samples compare both the UTF-8 text and
 * the positions of the replacement characters, so a wrong skip after a bad sequence shows up in
 * either.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

namespace {

using quendal::platform::ConvertToUtf8;

struct ConversionCase {
    const char* charset;
    std::string bytes;
    std::string utf8;
    // Counted in bytes of the UTF-8 result, not of the input.
    std::vector<size_t> replacedAt;
};

TEST(ConvertToUtf8, ReadsEachCharsetAndReplacesWhatIsNotOfIt) {
    // Samples with NUL bytes are given an explicit length, or the string would end at the first
    // one. The big-endian sample joins the pair D83D DE00 into one four-byte character. The UTF-32
    // sample starts with 0x110000, one past the last code point; four bytes are skipped and "Z" is
    // still read.
    const ConversionCase cases[] = {
        {"SHIFT_JIS", "\x93\xfa\x96\x7b", "\xE6\x97\xA5\xE6\x9C\xAC", {}},
        // A trail byte that is a backslash in ASCII belongs to its character.
        {"SHIFT_JIS", "\x95\x5c", "\xE8\xA1\xA8", {}},
        {"shift_jis", "\x93", "\xEF\xBF\xBD", {0}},  // cut off at the end
        {"ISO-8859-1", "Sch\xF6n", "Sch\xC3\xB6n", {}},
        {"WINDOWS-1252", "\x80 x", "\xE2\x82\xAC x", {}},
        {"WINDOWS-1252",
         "a\x81"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         {1}},
        {"UTF-16LE", std::string("A\0\xE9\0", 4), "A\xC3\xA9", {}},
        {"UTF-16BE", std::string("\0A\xD8\x3D\xDE\x00", 6), "A\xF0\x9F\x98\x80", {}},
        // A lone surrogate costs one unit, and what follows stays in step.
        {"UTF-16LE",
         std::string("\x00\xD8"
                     "B\0C\0",
                     6),
         "\xEF\xBF\xBD"
         "BC",
         {0}},
        {"UTF-32LE", std::string("\x00\x00\x11\x00Z\0\0\0", 8), "\xEF\xBF\xBDZ", {0}},
        {"UTF-8", "", "", {}},
    };
    for (const auto& c : cases) {
        const auto conversion = ConvertToUtf8(c.bytes, c.charset);
        ASSERT_TRUE(conversion) << c.charset;
        EXPECT_EQ(conversion->text, c.utf8) << c.charset << " " << c.bytes;
        EXPECT_EQ(conversion->replacedAt, c.replacedAt) << c.charset << " " << c.bytes;
    }
}

TEST(ConvertToUtf8, LongTextCrossesTheBufferWhole) {
    // Each byte becomes two, so the 200000 bytes of output need many rounds of the 4096-byte
    // buffer. The last pair shows that the end is not lost.
    const std::string latin1(100000, '\xE9');
    const auto conversion = ConvertToUtf8(latin1, "ISO-8859-1");
    ASSERT_TRUE(conversion);
    EXPECT_EQ(conversion->text.size(), 200000u);
    EXPECT_EQ(conversion->text.substr(199998), "\xC3\xA9");
}

TEST(ConvertToUtf8, UnknownCharsetsAndConversionOptionsAreRefused) {
    // Names with a slash are refused before iconv sees them; the made-up name is refused by
    // iconv_open.
    for (const char* charset :
         {"", "X-NO-SUCH-CHARSET", "UTF-8//IGNORE", "LATIN1//TRANSLIT", "../../etc/x"}) {
        EXPECT_FALSE(ConvertToUtf8("abc", charset)) << charset;
    }
    // One byte over the 64 allowed for a name.
    EXPECT_FALSE(ConvertToUtf8("abc", std::string(65, 'A')));
}

}  // namespace
