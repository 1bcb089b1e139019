#include "people/vcard/content_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/content_lines.h"

namespace quendal {

namespace {

using testkit::ContentLines;
using testkit::PhysicalLines;

std::string Repeat(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Every physical line holds at most 75 octets and whole characters, a
// continuation among them, and the lines joined again give the content line
// back.
TEST(FoldedLineTest, FoldsAt75OctetsBetweenCharacters) {
    const std::vector<std::string> lines = {
        "SUMMARY:" + Repeat("a", 67),                  // exactly 75: one line
        "SUMMARY:" + Repeat("a", 68),                  // 76: the last octet moves on
        "SUMMARY:" + Repeat("a", 66) + "\xC3\xA9",     // é across octets 75 and 76
        "SUMMARY:" + Repeat("\xE2\x82\xAC", 60),       // € throughout, three octets
        "SUMMARY:" + Repeat("b\xF0\x9F\x8E\x82", 40),  // 🎂 in four, after one
        "FN:" + Repeat("\xC3\xB6\xC3\x9F", 80),        // öß, over several continuations
        "FN:" + Repeat("a", 74) + Repeat("\xF0\x9F\x8E\x82", 19)};  // a continuation's 75th octet
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const std::string folded = FoldedLine(line);
        testkit::ExpectFoldedWithin75Octets(folded);
        EXPECT_EQ(ContentLines(folded), std::vector<std::string>{line});
        EXPECT_EQ(PhysicalLines(folded).size() == 1, line.size() <= 75);
    }
    EXPECT_EQ(FoldedLine("SUMMARY:" + Repeat("a", 66) + "\xC3\xA9"),
              "SUMMARY:" + Repeat("a", 66) + "\r\n \xC3\xA9\r\n");
    // A continuation holds 74 octets after its blank.
    EXPECT_EQ(FoldedLine(Repeat("a", 75 + 74 + 1)),
              Repeat("a", 75) + "\r\n " + Repeat("a", 74) + "\r\n a\r\n");
}

// Both formats escape \ and , and a line break; only iCalendar escapes ;
// (a vCard reader keeps the backslash before it in FN). No control byte but
// the tab is written, and no byte that is not UTF-8.
TEST(EscapedTextTest, EscapesWhatEachFormatMustSeeEscaped) {
    const struct {
        std::string text;
        std::string vcard;
        std::string icalendar;
    } cases[] = {
        {"Berger, Anna; \\ jr.", "Berger\\, Anna; \\\\ jr.", "Berger\\, Anna\\; \\\\ jr."},
        {"two\nlines\r\nand\rthree", "two\\nlines\\nand\\nthree", "two\\nlines\\nand\\nthree"},
        {"Bob\rEND:VCARD\rBEGIN:VCARD", "Bob\\nEND:VCARD\\nBEGIN:VCARD",
         "Bob\\nEND:VCARD\\nBEGIN:VCARD"},
        {"tab\tkept, bell\a and escape\x1b\x7f gone", "tab\tkept\\, bell and escape gone",
         "tab\tkept\\, bell and escape gone"},
        {"J\xC3\xBCrgen \xE2\x80\x94 caf\xE9", "J\xC3\xBCrgen \xE2\x80\x94 caf\xEF\xBF\xBD",
         "J\xC3\xBCrgen \xE2\x80\x94 caf\xEF\xBF\xBD"},
        {"\xC3", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapedText(c.text, TextFormat::kVCard), c.vcard) << c.text;
        EXPECT_EQ(EscapedText(c.text, TextFormat::kICalendar), c.icalendar) << c.text;
    }
    EXPECT_EQ(EscapedText(std::string("a\0b", 3), TextFormat::kVCard), "ab");
}

// Each byte no line may hold becomes %XX on its own, so UIDs that differ in
// such a byte stay apart; everything else stays as it is.
TEST(WritableUidTest, PercentEncodesEachByteNoLineMayHold) {
    const struct {
        std::string uid;
        std::string writable;
    } cases[] = {
        {"urn:uuid:4fbe8971", "urn:uuid:4fbe8971"},
        {"x\x01", "x%01"},
        {"x\x02", "x%02"},
        {"x\r\nUID:stolen", "x%0D%0AUID:stolen"},
        {"tab\there, del\x7f", "tab%09here, del%7F"},
        {"caf\xE9", "caf%E9"},
        {"\xC3\xA9\xC3", "\xC3\xA9%C3"},
        {"\xE2\x82", "%E2%82"},
        {"50%, ;\\", "50%, ;\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WritableUid(c.uid), c.writable) << c.uid;
    }
    EXPECT_EQ(WritableUid(std::string("a\0b", 3)), "a%00b");
}

TEST(IsUriTest, TakesTheFormOfAUriOnly) {
    for (const char* uri :
         {"urn:uuid:4fbe8971-0001", "http://example.org/a?b=c#d", "mailto:ann@example.org",
          "x-abc+1.2:a,b;c=d", "urn:a%2Fb", "tag:example.org,2026:[x]!$&'()*~"}) {
        EXPECT_TRUE(IsUri(uri)) << uri;
    }
    for (const char* text :
         {"", "4fbe8971-0001", ":x", "1urn:x", "ur n:x", "u_rn:x", "urn:a b", "urn:a\\b",
          "urn:\"a\"", "urn:<a>", "urn:a%2", "urn:a%zz", "urn:caf\xC3\xA9", "urn:a{b}",
          "birthday-cbf29ce484222325@quendal.invalid"}) {
        EXPECT_FALSE(IsUri(text)) << text;
    }
}

}  // namespace

}  // namespace quendal
