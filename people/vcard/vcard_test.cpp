/*
 * Runs vCard texts held in strings through ReadVCards and checks the cards, reports and notes that
 * come back; no state passes between tests. Two tables of VCardCase feed parameterized tests,
 * where Describe flattens a CardList into lines of text that are compared at once. The single
 * tests cover birthday forms, sawCard and the size limit with inputs built in place. Card30 and
 * Card40 wrap property lines in a card, so line numbers in expected reports count the two lines
 * they put in front.
 */
#include "people/vcard/vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "people/vcard/vcard_syntax.h"

namespace quendal {

namespace {

// The day the tables read their cards on, so that no result depends on the clock.
constexpr CalendarDate kToday{2024, 6, 15};

// One line per card ("card LINE: name|email|birthday", then "|uid UID" when
// it has one), per report ("report LINE: reason") and per note ("note LINE:
// reason"), in that order, so that a whole result compares at once.
std::vector<std::string> Describe(const CardList& list) {
    std::vector<std::string> lines;
    for (const Card& card : list.cards) {
        // Email and birthday keep their bars when empty, so a bare card reads "card 1: Ann||"; UID
        // and anniversary add a part only when present. The version and the lines of the values
        // are not written out.
        lines.push_back("card " + std::to_string(card.line) + ": " + card.name + "|" + card.email +
                        "|" + card.birthday + (card.uid.empty() ? "" : "|uid " + card.uid) +
                        (card.anniversary.empty() ? "" : "|anniversary " + card.anniversary));
    }
    for (const CardReport& report : list.reports) {
        lines.push_back("report " + std::to_string(report.line) + ": " + report.reason);
    }
    for (const CardReport& note : list.notes) {
        lines.push_back("note " + std::to_string(note.line) + ": " + note.reason);
    }
    return lines;
}

// `label` becomes the test's name. `text` is a std::string because UTF-16 and UTF-32 inputs hold
// zero bytes, at which a plain C string would end.
struct VCardCase {
    const char* label;
    std::string text;
    std::vector<std::string> expected;
};

// GoogleTest finds this through the argument's namespace and prints the label for a case; without
// it, a failure would show the struct as raw bytes.
void PrintTo(const VCardCase& c, std::ostream* os) {
    *os << c.label;
}

// `text` in UTF-16 or UTF-32, with its byte-order mark unless `marked` is
// false, as Mac and Windows exports write it.
template <typename Unit>
std::string Wide(std::basic_string_view<Unit> text, bool bigEndian, bool marked = true) {
    std::string bytes;
    // Writes one code unit byte by byte with shifts, so the result is the same whatever byte order
    // the machine has. U+00E9 in UTF-16 becomes E9 00, or 00 E9 when `bigEndian` is set.
    const auto put = [&](uint32_t unit) {
        for (size_t i = 0; i < sizeof(Unit); ++i) {
            const size_t shift = 8 * (bigEndian ? sizeof(Unit) - 1 - i : i);
            bytes += char((unit >> shift) & 0xFF);
        }
    };
    if (marked) {
        put(0xFEFF);
    }
    // Units are written without a check, so a lone surrogate such as 0xD800 reaches the reader as
    // it is; the cases on replaced UTF-16 units need this.
    for (const Unit unit : text) {
        put(uint32_t(unit));
    }
    return bytes;
}

// Fixes the unit type for Wide, which could not deduce it from a string literal. Without further
// arguments the text is little-endian with a mark.
std::string Utf16(std::u16string_view text, bool bigEndian = false, bool marked = true) {
    return Wide(text, bigEndian, marked);
}

std::string Utf32(std::u32string_view text, bool bigEndian = false) {
    return Wide(text, bigEndian);
}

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
    {"OmittedYearMarkerIsNoYear",
     Card30("FN:Bo\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-02-29\n"),
     {"card 1: Bo||0000-02-29"}},
    {"StandInYearWithoutTheMarkerIsNoYear",
     Card30("FN:Bo\nBDAY:1604-06-21\n"),
     {"card 1: Bo||0000-06-21"}},
    {"BirthdayAfterTodayKeepsThePerson",
     Card30("FN:Bo\nBDAY:2024-06-16\n"),
     {"card 1: Bo||",
      "report 4: birthday \"2024-06-16\" is after today: Bo imported without a birthday"}},
    {"OmittedYearOfAnotherYearKeepsTheDate",
     Card30("FN:Bo\nBDAY;X-APPLE-OMIT-YEAR=1604:1985-04-15\n"),
     {"card 1: Bo||1985-04-15"}},
    {"FirstBirthdayWins",
     Card30("FN:Bo\nBDAY:1970-05-17\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-01-02\n"),
     {"card 1: Bo||1970-05-17"}},
    {"OmittedRealYearIsNoYear",
     Card30("FN:Bo\nBDAY;X-APPLE-OMIT-YEAR=1985:1985-04-15\n"),
     {"card 1: Bo||0000-04-15"}},
    {"OmittedYearOfABasicDateTimeIsNoYear",
     Card30("FN:Bo\nbday;x-apple-omit-year=2030:20300415T000000Z\n"),
     {"card 1: Bo||0000-04-15"}},
    {"YearBefore1800KeepsThePerson",
     Card30("FN:Bo\nBDAY:1750-05-17\n"),
     {"card 1: Bo||",
      "report 4: birthday \"1750-05-17\" is before 1800: Bo imported without a birthday"}},
    {"TextBirthdayKeepsThePerson",
     Card30("FN:Bo\nEMAIL:bo@example.com\nBDAY;VALUE=text:circa 1800\n"),
     {"card 1: Bo|bo@example.com|",
      "report 5: birthday \"circa 1800\" is not a date with a month "
      "and a day: Bo imported without a birthday"}},
    {"EmptyBirthdayKeepsThePerson",
     Card30("FN:Bo\nBDAY:\n"),
     {"card 1: Bo||",
      "report 4: birthday \"\" is not a date with a month and a day: Bo imported without a "
      "birthday"}},
    {"UnrealDateKeepsThePerson",
     Card30("FN:Bo\nBDAY:19723101\n"),
     {"card 1: Bo||",
      "report 4: birthday \"19723101\" is not a date with a month and a day: Bo "
      "imported without a birthday"}},
    {"LeapDayInLeapYear", Card30("FN:Bo\nBDAY:2000-02-29\n"), {"card 1: Bo||2000-02-29"}},
    {"Version21QuotedPrintableWithSoftBreak",
     "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=\n"
     "=C3=BCrgen;;;\nBDAY:1970-05-17\nEND:VCARD\n",
     {"card 1: J\xC3\xBCrgen M\xC3\xBCller||1970-05-17"}},
    {"QuotedPrintableEndingInAnEncodedByte",
     "BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE:Jos=C3=A9\nEND:VCARD\n",
     {"card 1: Jos\xC3\xA9||"}},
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
    {"UpperCaseMailtoGoes",
     Card30("FN:Ann\nEMAIL:MAILTO:a@example.com\n"),
     {"card 1: Ann|a@example.com|"}},
    {"PreferredTypeParameterWins",
     Card30("FN:Ann\nEMAIL;type=INTERNET:a@example.com\nEMAIL;type=INTERNET;type=pref:b@example."
            "com\n"),
     {"card 1: Ann|b@example.com|"}},
    {"PreferredTypeInAListWins",
     Card30("FN:Ann\nEMAIL;TYPE=INTERNET:a@example.com\nEMAIL;TYPE=INTERNET,PREF:b@example.com\n"),
     {"card 1: Ann|b@example.com|"}},
    {"LowestPrefWins",
     "BEGIN:VCARD\nVERSION:4.0\nFN:Ann\nEMAIL:a@example.com\nEMAIL;PREF=2:b@example.com\n"
     "EMAIL;PREF=1:c@example.com\nEMAIL;PREF=3:d@example.com\nEND:VCARD\n",
     {"card 1: Ann|c@example.com|"}},
    {"BarePrefParameterWins",
     "BEGIN:VCARD\nVERSION:2.1\nFN:Ann\nEMAIL;INTERNET:a@example.com\n"
     "EMAIL;PREF;INTERNET:b@example.com\nEMAIL;PREF:c@example.com\nEND:VCARD\n",
     {"card 1: Ann|b@example.com|"}},
    {"EmptyPreferredEmailIsPassedOver",
     Card30("FN:Ann\nEMAIL:a@example.com\nEMAIL;TYPE=pref:\n"),
     {"card 1: Ann|a@example.com|"}},
    {"FirstFullNameWins", Card30("FN:First\nFN:Second\n"), {"card 1: First||"}},
    {"UidIsRead",
     Card30("UID:urn:uuid:4fbe8971\nFN:Ann\nUID:second\n"),
     {"card 1: Ann|||uid urn:uuid:4fbe8971"}},
    {"EscapesAreUndone",
     Card30("FN:Smith\\, Ann\\; Jr.\\nII \\\\ x\\Ny\n"),
     {"card 1: Smith, Ann; Jr.\nII \\ x\ny||"}},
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
     Card30("FN:Ann\nNOTE:a\n b\n c\n") + Card30("FN:Bo\nBDAY:1800-13-01\n"),
     {"card 1: Ann||", "card 8: Bo||",
      "report 11: birthday \"1800-13-01\" is not a date with a month and a day: Bo imported "
      "without a birthday"}},
    {"LineEndsInAnyMix",
     "BEGIN:VCARD\r\r\nVERSION:3.0\rFN:Ann\r\n  Smith\r\r\nEND:VCARD\n"
     "BEGIN:VCARD\rFN:Bo\rBDAY:1800-01-12\rEND:VCARD\r",
     {"card 1: Ann Smith||", "card 6: Bo||1800-01-12"}},
    {"Version21FoldKeepsItsBlank",
     "BEGIN:VCARD\nVERSION:2.1\nFN:John\n Smith\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:3.0\nFN:John\n Smith\nEND:VCARD\n",
     {"card 1: John Smith||", "card 6: JohnSmith||"}},
    {"AgentCardsAreKeptWithTheirHolder",
     "BEGIN:VCARD\nVERSION:2.1\nFN:Holder\nAGENT:BEGIN:VCARD\nVERSION:2.1\nFN:First\n"
     " Agent\nEND:VCARD\nAGENT:\nBEGIN:VCARD\nFN:Second\nEND:VCARD\n"
     "EMAIL:holder@example.com\nEND:VCARD\n",
     {"card 1: Holder|holder@example.com|", "card 4: First Agent||", "card 10: Second||"}},
    {"EscapedAgentCardOfVersion30",
     Card30("FN:Holder\nAGENT:BEGIN:VCARD\\nFN:Susan Thomas\\nTEL:+1-919-555-\n"
            " 1234\\nEMAIL\\;INTERNET:sthomas@host.com\\nEND:VCARD\\n\n"
            "EMAIL:holder@example.com\n"),
     {"card 1: Holder|holder@example.com|", "card 4: Susan Thomas|sthomas@host.com|"}},
    {"EscapedAgentCardsReportsAreAtItsLine",
     Card30("FN:Holder\nagent:begin:vcard\\nFN:Bad\\, Day\\nBDAY:1750-01-01\\n"
            "END:VCARD\\nBEGIN:VCARD\\nKIND:group\\nFN:Team\\nEND:VCARD\\n\n"),
     {"card 1: Holder||", "card 4: Bad, Day||",
      "report 4: in the AGENT card: birthday \"1750-01-01\" is before 1800: Bad, Day imported "
      "without a birthday",
      "note 4: in the AGENT card: group card \"Team\" left out: a group is no person"}},
    {"GroupCardsAreLeftOutWithANote",
     "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Family\nMEMBER:urn:uuid:1\nEND:VCARD\n" +
         Card30("X-ADDRESSBOOKSERVER-KIND:Group\nN:Friends;;;;\n") +
         Card30("X-ADDRESSBOOKSERVER-KIND:individual\nFN:Ann\n") +
         "BEGIN:VCARD\nVERSION:4.0\nKIND:individual\nFN:Bo\nEND:VCARD\n",
     {"card 12: Ann||", "card 17: Bo||",
      "note 1: group card \"Family\" left out: a group is no person",
      "note 7: group card \"Friends\" left out: a group is no person"}},
    {"Utf16LittleEndianFile",
     Utf16(u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ren\u00e9e \u65e5\r\nBDAY:--0415\r\nEND:VCARD\r\n"),
     {"card 1: Ren\xC3\xA9"
      "e \xE6\x97\xA5||0000-04-15"}},
    {"Utf16BigEndianFileIgnoresStaleCharsets",
     Utf16(u"BEGIN:VCARD\nFN;CHARSET=ISO-8859-1:Ren\u00e9e\nEND:VCARD\n", true),
     {"card 1: Ren\xC3\xA9"
      "e||"}},
    {"Utf16LittleEndianWithoutMark",
     Utf16(u"BEGIN:VCARD\r\nFN:Ren\u00e9e\r\nEND:VCARD\r\n", false, false),
     {"card 1: Ren\xC3\xA9"
      "e||"}},
    {"Utf16BigEndianWithoutMark",
     Utf16(u"\r\nBEGIN:VCARD\r\nFN:\u65e5\r\nEND:VCARD\r\n", true, false),
     {"card 2: \xE6\x97\xA5||"}},
    {"Utf16EndingInHalfACodeUnit",
     Utf16(u"BEGIN:VCARD\nFN:Ann\nEND:VCARD\n") + "A",
     {"card 1: Ann||", "report 4: bytes that are not UTF-16LE replaced by U+FFFD"}},
    {"Utf32File",
     Utf32(U"BEGIN:VCARD\nFN:\U0001F600\nEND:VCARD\n", true),
     {"card 1: \xF0\x9F\x98\x80||"}},
    {"LoneSurrogateInAUtf16FileIsReplacedAtItsLine",
     Utf16(u"BEGIN:VCARD\nVERSION:3.0\nFN:A\xD800"
           "B\nEND:VCARD\n"),
     {"card 1: A\xEF\xBF\xBD"
      "B||",
      "report 3: bytes that are not UTF-16LE replaced by U+FFFD"}},
    {"BadUtf16UnitsAreOneReportForEachLine",
     Utf16(u"BEGIN:VCARD\nFN:A\xD800"
           "B\xDC00\nEMAIL:c\xDFFF"
           "@example.com\nEND:VCARD\n"),
     {"card 1: A\xEF\xBF\xBD"
      "B\xEF\xBF\xBD|c\xEF\xBF\xBD@example.com|",
      "report 2: bytes that are not UTF-16LE replaced by U+FFFD",
      "report 3: bytes that are not UTF-16LE replaced by U+FFFD"}},
    {"ShiftJisCharsetWithABackslashTrailByte",
     "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=SHIFT_JIS:\x95\x5c;\x93\xfa\x96\x7b\nEND:VCARD\n",
     {"card 1: \xE6\x97\xA5\xE6\x9C\xAC \xE8\xA1\xA8||"}},
    {"Latin1QuotedPrintable",
     "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Schneider=F6;Jan\n"
     "END:VCARD\n",
     {"card 1: Jan Schneider\xC3\xB6||"}},
    {"Windows1250Charset",
     Card30("FN;CHARSET=windows-1250:Luk\xE1\x9A\n"),
     {"card 1: Luk\xC3\xA1\xC5\xA1||"}},
    {"UndeclaredEightBitTextIsWindows1252",
     Card30("FN:Ren\xE9"
            "e \x80\nEMAIL:r\xC3\xA9@example.com\n"),
     {"card 1: Ren\xC3\xA9"
      "e \xE2\x82\xAC|r\xC3\xA9@example.com|"}},
    {"BytesNoCharsetExplainsAreReplacedAndReported",
     Card30("FN:A\x81\nEMAIL;CHARSET=UTF-8:b\xE9@example.com\n"),
     {"card 1: A\xEF\xBF\xBD|b\xEF\xBF\xBD@example.com|",
      "report 3: FN holds bytes that are not WINDOWS-1252, replaced by U+FFFD",
      "report 4: EMAIL holds bytes that are not UTF-8, replaced by U+FFFD"}},
    {"OverlongLeadBytesAreNotUtf8",
     Card30("FN:\xC0\xAF\xC1\xBF\n"),
     {"card 1: \xC3\x80\xC2\xAF\xC3\x81\xC2\xBF||"}},
    {"UnknownCharsetIsReportedAndTheBytesRead",
     Card30("FN;CHARSET=X-MARTIAN:Jos\xC3\xA9\nNOTE;CHARSET=X-MARTIAN:not needed\n"),
     {"card 1: Jos\xC3\xA9||", "report 3: FN in unknown charset \"X-MARTIAN\", read as UTF-8"}},
    {"TextOutsideCardsIsPassedOver", "hello\n\n" + Card30("FN:Ann\n") + "\n", {"card 3: Ann||"}},
    {"AFileCutInsideABeginLineIsReported",
     Card30("FN:Ann\n") + "BEGIN:VCAR",
     {"card 1: Ann||", "report 5: the file ends inside a card"}},
};

class VCardTable : public ::testing::TestWithParam<VCardCase> {};

TEST_P(VCardTable, GivesTheseCardsAndReports) {
    // Comparing whole lists makes an extra report, an extra note or another order fail the case
    // just as a wrong value does. The birthday on 2024-06-16 lies one day past kToday.
    EXPECT_EQ(Describe(ReadVCards(GetParam().text, kToday)), GetParam().expected);
}

// The label ends the test's full name, as in
// Forms/VCardTable.GivesTheseCardsAndReports/FamilyNameOnly. GoogleTest wants these names distinct
// within the table and made of letters, digits and underscores, so a new label has to keep to
// that.
INSTANTIATE_TEST_SUITE_P(Forms, VCardTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Some rows stand on both sides of a limit: 1800-01-01 is stored and 1799-12-31 is not, today is
// stored and the day after is not. February 29 passes in 2000 and fails in 1900, which was no leap
// year, but --0229 is stored because its year is unknown. --1231 is stored although that day is
// still to come in 2024: without a year it cannot lie after today. 1604 stands for no year, yet
// 1604-02-30 still fails as a day.
TEST(VCardBirthdays, EveryFormWithAMonthAndADayIsStored) {
    const struct {
        const char* bday;
        const char* stored;  // empty: reported, the person kept without a birthday
    } cases[] = {
        {"1985-04-15", "1985-04-15"},
        {"19850415", "1985-04-15"},
        {"1985-04-15T10:22:00Z", "1985-04-15"},
        {"19850415T102200-0500", "1985-04-15"},
        {"--0415", "0000-04-15"},
        {"--04-15", "0000-04-15"},
        {"--0229", "0000-02-29"},
        {"1800-01-01", "1800-01-01"},
        {"2000-02-29", "2000-02-29"},
        {"1799-12-31", ""},
        {"1900-02-29", ""},
        {"--0230", ""},
        {"1985", ""},
        {"1985-04", ""},
        {"---15", ""},
        {"--04", ""},
        {"T102200", ""},
        {"1985-4-15", ""},
        {"1604-06-21", "0000-06-21"},
        {"16040229", "0000-02-29"},
        {"1604-02-30", ""},
        {"2024-06-15", "2024-06-15"},
        {"2024-06-16T00:00:00Z", ""},
        {"2025-01-01", ""},
        {"--1231", "0000-12-31"},
        {" 1985-04-15\t ", "1985-04-15"},
    };
    for (const auto& c : cases) {
        const auto list = ReadVCards(Card30("FN:Bo\nBDAY:" + std::string(c.bday) + "\n"), kToday);
        // ASSERT ends the test when the card is lost, since cards[0] on an empty vector is
        // undefined; the rows after it are then not tried, while a failed EXPECT lets the loop go
        // on.
        ASSERT_EQ(list.cards.size(), 1u) << c.bday;
        EXPECT_EQ(list.cards[0].birthday, c.stored) << c.bday;
        // `*c.stored` is the first character, which is the terminating zero for an empty string: a
        // row without a stored date expects exactly one report, the others none.
        EXPECT_EQ(list.reports.size(), *c.stored ? 0u : 1u) << c.bday;
    }
}

std::string Card40(const std::string& properties) {
    return "BEGIN:VCARD\r\nVERSION:4.0\r\n" + properties + "END:VCARD\r\n";
}

// The anniversary as each maker's cards keep it: vCard 4.0's own property,
// 3.0's and Evolution's extensions, Apple's and Google's grouped dates
// named by a label of their group, in either order.
const VCardCase kAnniversaryCases[] = {
    {"Version40Phone",
     Card40("FN:Anna & Tom\r\nANNIVERSARY:20160611\r\n"),
     {"card 1: Anna & Tom|||anniversary 2016-06-11"}},
    {"Version40WithoutYear",
     Card40("FN:Anna & Tom\r\nANNIVERSARY:--0611\r\n"),
     {"card 1: Anna & Tom|||anniversary 0000-06-11"}},
    {"Version40DateTime",
     Card40("FN:Anna\r\nANNIVERSARY:20160611T143000Z\r\n"),
     {"card 1: Anna|||anniversary 2016-06-11"}},
    {"Version30Extension",
     Card30("FN:Anna\nBDAY:1990-01-02\nX-ANNIVERSARY:2016-06-11\n"),
     {"card 1: Anna||1990-01-02|anniversary 2016-06-11"}},
    {"Evolution",
     Card30("FN:Anna\nX-EVOLUTION-ANNIVERSARY:2016-06-11\n"),
     {"card 1: Anna|||anniversary 2016-06-11"}},
    {"AppleLabelAfterItsDate",
     Card30("FN:Anna\nitem1.X-ABDATE:2001-02-03\nitem1.X-ABLabel:_$!<Other>!$_\n"
            "item2.X-ABDATE;type=pref:2016-06-11\nitem2.X-ABLabel:_$!<Anniversary>!$_\n"),
     {"card 1: Anna|||anniversary 2016-06-11"}},
    {"AppleWithoutYear",
     Card30("FN:Anna\nitem3.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-06-11\n"
            "item3.X-ABLabel:_$!<Anniversary>!$_\n"),
     {"card 1: Anna|||anniversary 0000-06-11"}},
    {"GoogleLabelBeforeItsDate",
     Card30("FN:Anna\nitem1.X-ABLabel:Anniversary\nitem1.X-ABDATE:--06-11\n"),
     {"card 1: Anna|||anniversary 0000-06-11"}},
    {"StandardPropertyWinsWhereverItStands",
     Card40("FN:Anna\r\nitem1.X-ABDATE:2001-02-03\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n"
            "X-ANNIVERSARY:2002-03-04\r\nANNIVERSARY:20160611\r\n"),
     {"card 1: Anna|||anniversary 2016-06-11"}},
    {"DateOfAnotherLabelOrNoneIsNoAnniversary",
     Card30("FN:Anna\nitem1.X-ABDATE:2016-06-11\nitem2.X-ABLabel:_$!<Anniversary>!$_\n"
            "X-ABDATE:2016-06-12\nitem3.X-ABDATE:2016-06-13\nitem3.X-ABLabel:Graduation\n"),
     {"card 1: Anna||"}},
    {"NoDateIsReportedAndThePersonKept",
     Card40("FN:Anna\r\nANNIVERSARY;VALUE=text:2016\r\n"),
     {"card 1: Anna||",
      "report 4: anniversary \"2016\" is not a date with a month and a day: Anna imported "
      "without an anniversary"}},
    {"DayAfterTodayIsReported",
     Card30("FN:Anna\nX-ANNIVERSARY:2024-06-16\n"),
     {"card 1: Anna||",
      "report 4: anniversary \"2024-06-16\" is after today: Anna imported "
      "without an anniversary"}},
};

class VCardAnniversaries : public ::testing::TestWithParam<VCardCase> {};

// In StandardPropertyWinsWhereverItStands ANNIVERSARY comes last and still wins, so the choice
// cannot be made before the whole card is read. A label may stand before or after its date and
// counts only for its own group: a labelled group without a date, a date without a group and a
// date labelled Graduation give neither an anniversary nor a report.
TEST_P(VCardAnniversaries, AreReadFromEveryMakersForm) {
    EXPECT_EQ(Describe(ReadVCards(GetParam().text, kToday)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Makers, VCardAnniversaries, ::testing::ValuesIn(kAnniversaryCases),
                         [](const auto& info) { return std::string(info.param.label); });

// sawCard tells of a BEGIN:VCARD, not of a card that could be used: one cut off before its END and
// one without a name both give true, an END:VCARD alone gives false. In the last row the BEGIN is
// inside an escaped AGENT value outside any card, and it counts as well.
TEST(VCardFile, TellsWhetherItHeldAnyCard) {
    const struct {
        // The third row gives its length, 9, because a std::string made from the literal alone
        // would stop at the zero byte inside it.
        std::string text;
        bool sawCard;
    } cases[] = {
        {"", false},
        {"Dear Ann,\nsee you in May.\n", false},
        {std::string("\x7f\x45\x4c\x46\x02\x01\0\xff\xfe", 9), false},
        {"END:VCARD\n", false},
        {"BEGIN:VCARD\nFN:Cut off\n", true},
        {Card30("EMAIL:no-name@example.com\n"), true},
        {Utf16(u"BEGIN:VCARD\nFN:Ann\nEND:VCARD\n", true), true},
        {"AGENT:BEGIN:VCARD\\nFN:Bo\\nEND:VCARD\\n\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadVCards(c.text).sawCard, c.sawCard) << c.text;
    }
}

// Gives at least `bytes` copies of `fill` in folded lines of 74; the count is rounded up to a
// multiple of 74, so 1 << 20 (1048576) gives 14170 pieces with 1048580 characters.
std::string Folded(char fill, size_t bytes) {
    std::string folded;
    for (size_t done = 0; done < bytes; done += 74) {
        folded += std::string(74, fill) + "\n ";
    }
    // The last piece has already left a line end and a folding blank behind it. Without this line
    // end the END:VCARD that follows would stand after that blank and be read as a continuation.
    return folded + "\n";
}

// No PHOTO is kept in a Card, so its excess gives no report. The limit is passed while folds are
// joined: with the 17 characters before the value, 885 pieces make 65507 bytes and the next one is
// cut.
TEST(VCardLimits, MegabyteOfUnusedPropertyIsPassedOverSilently) {
    const auto list = ReadVCards(Card30("FN:Ann\nPHOTO;ENCODING=b:" + Folded('Q', 1 << 20)));
    EXPECT_EQ(Describe(list), std::vector<std::string>{"card 1: Ann||"});
}

TEST(VCardLimits, MegabyteNameIsReportedAndItsCardLeftOut) {
    const auto list = ReadVCards(Card30("FN:" + std::string(1 << 20, 'x') + "\n"));
    EXPECT_EQ(Describe(list),
              (std::vector<std::string>{"report 1: card without a name (FN or N), left out",
                                        "report 3: FN longer than 65536 bytes, left out"}));
}

// Each property a Person file is made from says so when it is left out.
TEST(VCardLimits, APropertyOfThePersonOverTheLimitIsReported) {
    for (const std::string property : {"UID", "BDAY", "EMAIL", "N"}) {
        const auto list =
            ReadVCards(Card30("FN:Ann\n" + property + ":" + std::string(70000, 'u') + "\n"));
        EXPECT_EQ(Describe(list), (std::vector<std::string>{
                                      "card 1: Ann||", "report 4: " + property +
                                                           " longer than 65536 bytes, left out"}));
    }
}

// With no colon there is no property name for the report, so it says "property" instead.
// ParseProperty looks for the colon before it splits parameters, so the million semicolons do not
// become a million empty parameters.
TEST(VCardLimits, MegabyteLineWithoutColonInsideACardIsReported) {
    const auto list = ReadVCards(Card30("FN:Ann\n" + std::string(1 << 20, ';') + "\n"));
    EXPECT_EQ(Describe(list),
              (std::vector<std::string>{"card 1: Ann||",
                                        "report 4: property longer than 65536 bytes, left out"}));
}

TEST(VCardLimits, ValueJustUnderTheLimitIsRead) {
    // "FN:" takes 3 bytes, so 65533 letters make a line of exactly 65536 bytes. That still fits:
    // LineReader::Append cuts only a piece larger than the room left.
    const std::string name(quendal::vcard::kMaxPropertyBytes - 3, 'n');
    const auto list = ReadVCards(Card30("FN:" + name + "\n"));
    ASSERT_EQ(list.cards.size(), 1u);
    EXPECT_EQ(list.cards[0].name, name);
    EXPECT_TRUE(list.reports.empty());
}

// Nothing here measures time, but a reader that went back over earlier text for each card would
// make this test run noticeably long.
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

}  // namespace quendal
