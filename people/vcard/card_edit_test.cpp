/*
 * Tests the editor from outside, through EditCard and NewCard. Where a card is edited, ReadVCards
 * first gives the Card with its line numbers, and the result is mostly compared as a whole text,
 * so a stray change of any byte fails. Refusals are matched by a fragment of their reason, which
 * shows that the expected check refused and not another.
 */
#include "people/vcard/card_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendal {
namespace {

// A fixed day, given to the reader and the editor alike, so that no result depends on when the
// tests run.
const CalendarDate kToday{2026, 6, 1};

// A phone's card: a folded photo, a grouped e-mail with its label, an
// address, groups and X- lines, none of which the people folder holds.
const std::string kPhoneCard =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Phone//EN\r\n"
    "UID:anna\r\n"
    "N:Berger;Anna;;Dr.;\r\n"
    "FN:Dr. Anna Berger\r\n"
    "item1.EMAIL;type=INTERNET;type=pref:anna@example.org\r\n"
    "item1.X-ABLabel:work\r\n"
    "EMAIL;type=INTERNET:anna@home.example\r\n"
    "BDAY:1986-12-25\r\n"
    "ADR;TYPE=HOME:;;Main St 1;Town;;12345;Land\r\n"
    "CATEGORIES:friends,family\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQ\r\n"
    " HiEeHB0aHB8lIB8cHi8lHSAiIiI1KCgvMSwvLjM3Nzc3NyExPT08NDwtNDc3Nf/A\r\n"
    "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Annie;1;;;;;;;;;;;;;\r\n"
    "END:VCARD\r\n";

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// The empty Card lets the caller go on after the failure has been noted.
Card OnlyCard(const std::string& text) {
    const CardList list = ReadVCards(text, kToday);
    EXPECT_EQ(list.cards.size(), 1u);
    return list.cards.empty() ? Card{} : list.cards.front();
}

// Replaces the first occurrence only. A `from` that is missing fails the test, so a misspelt
// expectation does not pass as "nothing changed".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each change touches the lines of its value alone: every other byte of
// the card, the photo's folding and the line ends included, stays.
TEST(CardEditTest, WritesOnlyTheLinesOfTheChangedValues) {
    // The expected text is made from the original by replacing just the listed lines, so the
    // folded photo and the X- line are compared as well.
    struct Case {
        const char* what;
        std::vector<CardField> fields;
        CardValues to;
        // A pair with an empty second text stands for a line that is removed.
        std::vector<std::pair<std::string, std::string>> lines;  // each old line and its new one
    };
    // `to` repeats the values that do not change, because the read back compares them all. In the
    // last case "Dr. " is taken off first, the last word becomes the family name, and "Anna Maria
    // Schmidt," with its comma the given names; the comma is escaped in N and FN alike.
    const Case cases[] = {
        {"a corrected birthday",
         {CardField::kBirthday},
         {"Dr. Anna Berger", "1986-12-27", "anna@example.org"},
         {{"BDAY:1986-12-25\r\n", "BDAY:1986-12-27\r\n"}}},
        {"a birthday taken out",
         {CardField::kBirthday},
         {"Dr. Anna Berger", std::nullopt, "anna@example.org"},
         {{"BDAY:1986-12-25\r\n", ""}}},
        {"the preferred address changed, its group and parameters kept",
         {CardField::kEmail},
         {"Dr. Anna Berger", "1986-12-25", "anna@new.example"},
         {{"item1.EMAIL;type=INTERNET;type=pref:anna@example.org\r\n",
           "item1.EMAIL;type=INTERNET;type=pref:anna@new.example\r\n"}}},
        {"a new family name, N in step and its prefix kept",
         {CardField::kName},
         {"Dr. Anna Maria Schmidt, Weiß", "1986-12-25", "anna@example.org"},
         {{"N:Berger;Anna;;Dr.;\r\n", "N:Weiß;Anna Maria Schmidt\\,;;Dr.;\r\n"},
          {"FN:Dr. Anna Berger\r\n", "FN:Dr. Anna Maria Schmidt\\, Weiß\r\n"}}},
    };
    const Card card = OnlyCard(kPhoneCard);
    // Each case starts again from the unchanged card, so one Card serves them all.
    for (const Case& c : cases) {
        const CardWrite<std::string> edited = EditCard(kPhoneCard, card, c.to, c.fields, kToday);
        ASSERT_TRUE(edited.Ok()) << c.what << ": " << edited.GetError().why;
        std::string expected = kPhoneCard;
        for (const auto& [from, to] : c.lines) {
            expected = Replaced(expected, from, to);
        }
        EXPECT_EQ(edited.Value(), expected) << c.what;
    }
}

// A value the card does not have gets a line before its END, in the
// card's version and with its line ends; a long one is folded.
TEST(CardEditTest, AddsAMissingValueInTheCardsFormAndLineEnds) {
    // LF line ends, and no line for a birthday, an e-mail address or N, so both values must be
    // added and no N may appear.
    const std::string card40 = "BEGIN:VCARD\nVERSION:4.0\nFN:Bo Lind\nUID:bo\nEND:VCARD\n";
    const std::string email(80, 'x');
    const CardWrite<std::string> edited =
        EditCard(card40, OnlyCard(card40), {"Bo Lind", "0000-02-29", email + "@example.org"},
                 std::vector{CardField::kBirthday, CardField::kEmail}, kToday);
    ASSERT_TRUE(edited.Ok()) << edited.GetError().why;
    // "EMAIL:" takes 6 of the 75 octets, so 69 of the 80 letters fit on the first line and 11 go
    // on after the folding blank. The birthday stands first because it is first in the list of
    // fields: both lines are inserted at the same offset.
    EXPECT_EQ(edited.Value(), "BEGIN:VCARD\nVERSION:4.0\nFN:Bo Lind\nUID:bo\nBDAY:--0229\nEMAIL:" +
                                  email.substr(0, 69) + "\n " + email.substr(69) +
                                  "@example.org\nEND:VCARD\n");
}

// A birthday keeps the form the card wrote it in: basic or extended, and
// Apple's stand-in year for one without a year.
TEST(CardEditTest, ABirthdayKeepsTheCardsDateForm) {
    struct Case {
        const char* line;
        const char* birthday;
        const char* written;
    };
    // The second case loses its VALUE parameter, which described the old value. The fourth gains a
    // year and so loses Apple's parameter, while the third stays without a year and keeps it. In
    // the last, "--0517" has no dash after its first two, so the new date has none either.
    const Case cases[] = {
        {"BDAY:19700517", "1971-06-18", "BDAY:19710618"},
        {"BDAY;VALUE=date:1970-05-17", "0000-06-18", "BDAY:--06-18"},
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-05-17", "0000-06-18",
         "BDAY;X-APPLE-OMIT-YEAR=1604:1604-06-18"},
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-05-17", "1980-06-18", "BDAY:1980-06-18"},
        {"BDAY:--0517", "1971-06-18", "BDAY:19710618"},
    };
    for (const Case& c : cases) {
        const std::string text =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy\r\n" + std::string(c.line) + "\r\nEND:VCARD\r\n";
        const CardWrite<std::string> edited = EditCard(text, OnlyCard(text), {"Cy", c.birthday, ""},
                                                       std::vector{CardField::kBirthday}, kToday);
        ASSERT_TRUE(edited.Ok()) << c.line << ": " << edited.GetError().why;
        EXPECT_EQ(edited.Value(), Replaced(text, c.line, c.written)) << c.line;
    }
}

// An anniversary is written where the card keeps it, Apple's labelled
// date among them, whose label goes with it; a new one is vCard 4.0's own.
TEST(CardEditTest, AnAnniversaryIsWrittenInTheCardsOwnProperty) {
    // The date and its label are tied only by the group "item2."; the TEL line is outside it and
    // must survive the removal.
    const std::string apple =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nitem2.X-ABDATE:2010-06-12\r\n"
        "item2.X-ABLabel:_$!<Anniversary>!$_\r\nTEL:1\r\nEND:VCARD\r\n";
    const Card card = OnlyCard(apple);
    ASSERT_EQ(card.anniversary, "2010-06-12");
    const CardWrite<std::string> moved =
        EditCard(apple, card, {"Anna", std::nullopt, "", "2011-07-13"},
                 std::vector{CardField::kAnniversary}, kToday);
    ASSERT_TRUE(moved.Ok()) << moved.GetError().why;
    // The date stays in X-ABDATE and in its group; no second anniversary property is added beside
    // it.
    EXPECT_EQ(moved.Value(), Replaced(apple, "2010-06-12", "2011-07-13"));
    // The anniversary is left out of the values, and its default, an unset optional, asks for the
    // removal.
    const CardWrite<std::string> gone = EditCard(apple, card, {"Anna", std::nullopt, ""},
                                                 std::vector{CardField::kAnniversary}, kToday);
    ASSERT_TRUE(gone.Ok()) << gone.GetError().why;
    EXPECT_EQ(gone.Value(), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nTEL:1\r\nEND:VCARD\r\n");

    const std::string card40 = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bo\r\nEND:VCARD\r\n";
    const CardWrite<std::string> added =
        EditCard(card40, OnlyCard(card40), {"Bo", std::nullopt, "", "0000-05-06"},
                 std::vector{CardField::kAnniversary}, kToday);
    ASSERT_TRUE(added.Ok()) << added.GetError().why;
    // The yearless "0000-05-06" is written in the basic form, since the card is 4.0 and has no old
    // line whose form could be kept.
    EXPECT_EQ(added.Value(), Replaced(card40, "END:VCARD", "ANNIVERSARY:--0506\r\nEND:VCARD"));
}

// Only the card read is changed, also when others share its file; a value
// in an old encoding gets a line in UTF-8.
TEST(CardEditTest, ChangesOneCardOfAFileAndDropsTheOldEncoding) {
    const std::string first = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ada\r\nEND:VCARD\r\n";
    const std::string second =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=BCrgen\r\n"
        "TEL;CELL:123\r\nEND:VCARD\r\n";
    const CardList list = ReadVCards(first + second, kToday);
    ASSERT_EQ(list.cards.size(), 2u);
    const CardWrite<std::string> edited =
        EditCard(first + second, list.cards[1], {"Jürgen Weiß", std::nullopt, ""},
                 std::vector{CardField::kName}, kToday);
    ASSERT_TRUE(edited.Ok()) << edited.GetError().why;
    // ENCODING and CHARSET both go with the old value. CHARSET=UTF-8 is then added anew because
    // the name is not ASCII and the card is 2.1.
    EXPECT_EQ(edited.Value(),
              first + Replaced(second, "FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=BCrgen",
                               "FN;CHARSET=UTF-8:Jürgen Weiß"));
}

// What the card could not give back as the person holds it is refused
// with its reason, and nothing is written.
TEST(CardEditTest, RefusesWhatTheCardWouldNotGiveBack) {
    // The mark is a literal of its own because "\xFE" followed directly by B would be read as one
    // longer hex escape. The length is given since the text is full of zero bytes: 2 for the mark
    // and 2 for each of the 27 characters.
    const std::string utf16(
        "\xFF\xFE"
        "B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D\0\n\0F\0N\0:\0A\0\n\0E\0N\0D\0:\0V\0C\0A\0R\0D\0\n\0",
        2 + 2 * 27);
    // The inner card is part of the AGENT value, with its line ends written as a backslash and an
    // n, so it has no lines of its own in the file.
    const std::string agent =
        "BEGIN:VCARD\nVERSION:3.0\nFN:Boss\nAGENT:BEGIN:VCARD\\nFN:Ann\\nEND:VCARD\\n\nEND:VCARD\n";
    const std::string twoEmails =
        "BEGIN:VCARD\nVERSION:3.0\nFN:Cy\nEMAIL;TYPE=pref:a@x.org\nEMAIL:b@x.org\nEND:VCARD\n";
    struct Case {
        std::string text;
        size_t card;
        CardValues to;
        CardField field;
        const char* why;
    };
    // The reasons come from different stages. The encoding and the nested card are refused before
    // any change, "next spring" when the date is written, and the others only on reading back:
    // 2027-01-01 is a proper date but lies after kToday, and the name holds a control character.
    const Case cases[] = {
        {utf16, 0, {"B", std::nullopt, ""}, CardField::kName, "not UTF-8 but UTF-16LE"},
        {agent, 1, {"Anna", std::nullopt, ""}, CardField::kName, "inside another card"},
        {twoEmails, 0, {"Cy", std::nullopt, ""}, CardField::kEmail, "would give the e-mail"},
        {twoEmails, 0, {"Cy", "next spring", "a@x.org"}, CardField::kBirthday, "no date"},
        {twoEmails,
         0,
         {"Cy", "2027-01-01", "a@x.org"},
         CardField::kBirthday,
         "would give the birthday"},
        {twoEmails,
         0,
         {"C\x01y", std::nullopt, "a@x.org"},
         CardField::kName,
         "would give the name"},
    };
    for (const Case& c : cases) {
        const CardList list = ReadVCards(c.text, kToday);
        // Must stop the test when it fails, since the index into the list below would be out of
        // range.
        ASSERT_GT(list.cards.size(), c.card) << c.why;
        const CardWrite<std::string> edited =
            EditCard(c.text, list.cards[c.card], c.to, std::vector{c.field}, kToday);
        ASSERT_FALSE(edited.Ok()) << c.why;
        EXPECT_NE(edited.GetError().why.find(c.why), std::string::npos) << edited.GetError().why;
    }
}

TEST(CardEditTest, ANewCardReadsAsThePersonInTheVersionAsked) {
    // A birthday without a year and a family name of two words, of which only the last counts as
    // the family name.
    const CardValues person{"Nina de Vries", "0000-01-05", "nina@example.org"};
    const CardWrite<std::string> card40 = NewCard(person, "urn:uuid:1", "4.0", kToday);
    ASSERT_TRUE(card40.Ok()) << card40.GetError().why;
    // The UID comes before the birthday because it is part of the blank card, while birthday and
    // e-mail are added before END in the order of kCardFields. The URI is written without a VALUE
    // parameter.
    EXPECT_EQ(card40.Value(),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Nina de Vries\r\nN:Vries;Nina de;;;\r\n"
              "UID:urn:uuid:1\r\nBDAY:--0105\r\nEMAIL:nina@example.org\r\nEND:VCARD\r\n");
    // For the older versions the values are read back instead of comparing the text, so the layout
    // of their lines is left open here.
    for (const char* version : {"2.1", "3.0"}) {
        const CardWrite<std::string> card = NewCard(person, "a b", version, kToday);
        ASSERT_TRUE(card.Ok()) << version << ": " << card.GetError().why;
        const Card read = OnlyCard(card.Value());
        EXPECT_EQ(read.version, version);
        EXPECT_EQ(read.uid, "a b") << version;
        EXPECT_EQ(read.birthday, "0000-01-05") << version;
        EXPECT_EQ(read.email, "nina@example.org") << version;
    }
    // "someday" is no date, so the refusal comes from the editor before a card is put together.
    EXPECT_FALSE(NewCard({"Ola", "someday", ""}, "u", "4.0", kToday).Ok());
}

}  // namespace
}  // namespace quendal
