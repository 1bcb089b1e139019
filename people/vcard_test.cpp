/*
 * Checks ReadVCards by comparing all it gives back, cards and reports, with expected text.
 * Describe flattens a CardList into strings, and the table kCases feeds them through one
 * parameterised test, so a new form of input is a new row. Inputs too large for a row are built in
 * the VCardLimits tests. Line numbers count from 1 over the whole text, so editing an input can
 * move the numbers expected beside it.
 */
#include "people/vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "people/vcard_syntax.h"

namespace {

// One line per card ("card LINE: name|email|birthday") and per report
// ("report LINE: reason"), cards first, so that a whole result compares at once.
std::vector<std::string> Describe(const CardList& list) {
    std::vector<std::string> lines;
    for (const Card& card : list.cards) {
        // Empty fields keep their bars, so a card with just a name gives "card 1: Bo||". A newline
        // in a name is not escaped and stays inside its one string.
        lines.push_back("card " + std::to_string(card.line) + ": " + card.name + "|" + card.email +
                        "|" + card.birthday);
    }
    for (const CardReport& report : list.reports) {
        lines.push_back("report " + std::to_string(report.line) + ": " + report.reason);
    }
    return lines;
}

struct VCardCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest asks.
    const char* label;
    std::string text;
    std::vector<std::string> expected;
};

std::string Card30(const std::string& properties) {
    return "BEGIN:VCARD\nVERSION:3.0\n" + properties + "END:VCARD\n";
}

const VCardCase kCases[] = {
    {"Version30WithCrLf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nEMAIL;TYPE=INTERNET:ann@example.com\r\n"
     "BDAY:1970-05-17\r\nEND:VCARD\r\n",
     {"card 1: Ann Smith|ann@example.com|1970-05-17"}},
    {"Version40BasicDate",
     "BEGIN:VCARD\nVERSION:4.0\nFN:Bo\nBDAY:19700517\nEND:VCARD\n",
     {"card 1: Bo||1970-05-17"}},
    {"DateValueWithTimeSuffix",
     Card30("FN:Bo\nBDAY;VALUE=date:1970-05-17T00:00:00Z\n"),
     {"card 1: Bo||1970-05-17"}},
    {"BasicDateWithZoneOffset",
     Card30("FN:Bo\nBDAY:19700517T103000+0200\n"),
     {"card 1: Bo||1970-05-17"}},
    {"YearlessBasicDateKeepsThePerson",
     Card30("FN:Bo\nBDAY:--0517\n"),
     {"card 1: Bo||", "report 4: birthday \"--0517\" has no year: Bo imported without a birthday"}},
    {"YearlessExtendedDateKeepsThePerson",
     Card30("FN:Bo\nBDAY:--05-17\n"),
     {"card 1: Bo||",
      "report 4: birthday \"--05-17\" has no year: Bo imported without a birthday"}},
    {"OmittedYearMarkerIsNoYear",
     Card30("FN:Bo\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-05-17\n"),
     {"card 1: Bo||",
      "report 4: birthday \"1604-05-17\" has no year: Bo imported without a birthday"}},
    {"YearBefore1800KeepsThePerson",
     Card30("FN:Bo\nBDAY:1750-05-17\n"),
     {"card 1: Bo||",
      "report 4: birthday \"1750-05-17\" is before 1800: Bo imported without a birthday"}},
    {"TextBirthdayLeavesTheCardOut",
     Card30("FN:Bo\nBDAY;VALUE=text:May 17\n"),
     {"report 4: birthday \"May 17\" is not a date (YYYY-MM-DD), card left out"}},
    {"ImpossibleDateLeavesTheCardOut",
     Card30("FN:Bo\nBDAY:1970-02-30\n"),
     {"report 4: birthday \"1970-02-30\" is not a date (YYYY-MM-DD), card left out"}},
    {"LeapDayInLeapYear", Card30("FN:Bo\nBDAY:2000-02-29\n"), {"card 1: Bo||2000-02-29"}},
    {"Version21QuotedPrintableWithSoftBreak",
     "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=\n"
     "=C3=BCrgen;;;\nBDAY:1970-05-17\nEND:VCARD\n",
     {"card 1: J\xC3\xBCrgen M\xC3\xBCller||1970-05-17"}},
    {"Version21BareQuotedPrintableParameter",
     "BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE:Ann=20Smith\nEND:VCARD\n",
     {"card 1: Ann Smith||"}},
    {"FoldedLinesAreJoined",
     Card30("FN:Ann\n  Smith\nEMAIL:ann@exa\n\tmple.com\n"),
     {"card 1: Ann Smith|ann@example.com|"}},
    {"StructuredNameWithoutFn", Card30("N:Smith;Ann;Maria;Dr.;PhD\n"), {"card 1: Ann Smith||"}},
    {"FamilyNameOnly", Card30("N:Smith;;;;\n"), {"card 1: Smith||"}},
    {"GroupsAndLowerCaseNames",
     "begin:vcard\nversion:3.0\nitem1.fn:Ann\nitem1.EMAIL;type=INTERNET:a@b.example\n"
     "item2.X-ABLabel:home\nend:vcard\n",
     {"card 1: Ann|a@b.example|"}},
    {"FirstEmailWinsAndMailtoGoes",
     Card30("FN:Ann\nEMAIL;TYPE=work:mailto:work@example.com\nEMAIL:home@example.com\n"),
     {"card 1: Ann|work@example.com|"}},
    {"EscapesAreUndone",
     Card30("FN:Smith\\, Ann\\; Jr.\\nII \\\\ x\n"),
     {"card 1: Smith, Ann; Jr.\nII \\ x||"}},
    {"EscapedSemicolonStaysInsideAComponent",
     Card30("N:Smith\\;Jones;Ann\n"),
     {"card 1: Ann Smith;Jones||"}},
    {"NameWithSlashesAndMarkupIsKept",
     Card30("FN:<b>AC/DC</b> & \"Co\"\n"),
     {"card 1: <b>AC/DC</b> & \"Co\"||"}},
    {"ByteOrderMarkBeforeTheFirstCard", "\xEF\xBB\xBF" + Card30("FN:Ann\n"), {"card 1: Ann||"}},
    {"CardWithoutNameIsLeftOut",
     Card30("EMAIL:x@example.com\nFN:  \n"),
     {"report 1: card without a name (FN or N), left out"}},
    {"EndWithoutBegin",
     "END:VCARD\n" + Card30("FN:Ann\n"),
     {"card 2: Ann||", "report 1: END:VCARD without BEGIN:VCARD"}},
    {"BeginWithoutEndBeforeAnotherCard",
     "BEGIN:VCARD\nFN:Lost\n" + Card30("FN:Ann\n"),
     {"card 3: Ann||", "report 1: BEGIN:VCARD without END:VCARD, card left out"}},
    {"BeginWithoutEndAtTheEnd",
     Card30("FN:Ann\n") + "BEGIN:VCARD\nFN:Lost\n",
     {"card 1: Ann||", "report 5: BEGIN:VCARD without END:VCARD, card left out"}},
    {"LinesCountAcrossCardsAndFolds",
     Card30("FN:Ann\nNOTE:a\n b\n c\n") + Card30("FN:Bo\nBDAY:--0101\n"),
     {"card 1: Ann||", "card 8: Bo||",
      "report 11: birthday \"--0101\" has no year: Bo imported without a birthday"}},
    {"TextOutsideCardsIsPassedOver", "hello\n\n" + Card30("FN:Ann\n") + "\n", {"card 3: Ann||"}},
};

class VCardTable : public ::testing::TestWithParam<VCardCase> {};

TEST_P(VCardTable, GivesTheseCardsAndReports) {
    EXPECT_EQ(Describe(ReadVCards(GetParam().text)), GetParam().expected);
}

// The label replaces the default index in the test's name, so a row can be picked by a filter and
// keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Forms, VCardTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Gives at least `bytes` fill characters: 1 << 20 takes 14170 rounds of 74, or 1048580. Each round
// ends with a newline and the space that marks the next line as a continuation; the last newline
// closes the fold, so that END:VCARD starts a line of its own.
std::string Folded(char fill, size_t bytes) {
    std::string folded;
    for (size_t done = 0; done < bytes; done += 74) {
        folded += std::string(74, fill) + "\n ";
    }
    return folded + "\n";
}

TEST(VCardLimits, MegabyteOfUnusedPropertyIsPassedOverSilently) {
    // Each line is short; it is the joined value that passes the limit. As a Card takes nothing
    // from PHOTO here, no report is expected, unlike for the long FN below.
    const auto list = ReadVCards(Card30("FN:Ann\nPHOTO;ENCODING=b:" + Folded('Q', 1 << 20)));
    EXPECT_EQ(Describe(list), std::vector<std::string>{"card 1: Ann||"});
}

TEST(VCardLimits, MegabyteNameIsReportedAndItsCardLeftOut) {
    const auto list = ReadVCards(Card30("FN:" + std::string(1 << 20, 'x') + "\n"));
    EXPECT_EQ(Describe(list),
              (std::vector<std::string>{"report 1: card without a name (FN or N), left out",
                                        "report 3: FN longer than 65536 bytes, left out"}));
}

TEST(VCardLimits, MegabyteLineWithoutColonInsideACardIsReported) {
    // Without a colon there is no property name to give, so the report says "property" where the
    // test above has FN. The name read before it still counts.
    const auto list = ReadVCards(Card30("FN:Ann\n" + std::string(1 << 20, ';') + "\n"));
    EXPECT_EQ(Describe(list),
              (std::vector<std::string>{"card 1: Ann||",
                                        "report 4: property longer than 65536 bytes, left out"}));
}

TEST(VCardLimits, ValueJustUnderTheLimitIsRead) {
    // "FN:" takes the other 3 bytes, so the whole line is exactly kMaxPropertyBytes long and must
    // still be accepted.
    const std::string name(quendal::vcard::kMaxPropertyBytes - 3, 'n');
    const auto list = ReadVCards(Card30("FN:" + name + "\n"));
    ASSERT_EQ(list.cards.size(), 1u);
    EXPECT_EQ(list.cards[0].name, name);
    EXPECT_TRUE(list.reports.empty());
}

TEST(VCardLimits, ManyCardsAreReadInOnePass) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += Card30("FN:Person " + std::to_string(i) + "\nBDAY:1980-01-01\n");
    }
    const auto list = ReadVCards(text);
    ASSERT_EQ(list.cards.size(), 20000u);
    EXPECT_EQ(list.cards.back().name, "Person 19999");
    EXPECT_EQ(list.cards.back().line, 19999u * 5 + 1);
}

}  // namespace
