/*
 * Turns vCard text into cards and reports in one pass. LineReader hands over logical lines and
 * Take parses each: BEGIN opens a draft, the lines after it fill the draft through TakeProperty,
 * and END has Finish make a Card of it or drop it with a report. There is one draft at a time,
 * held in draft_, and results gather in list_, which Read moves out at the end; so each text needs
 * a fresh CardReader, as ReadVCards makes one.
 */
#include "people/vcard.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "people/birthday.h"
#include "people/text.h"
#include "people/vcard_syntax.h"

namespace {

using namespace vcard;

// BDAY as the card gives it. It is judged only in Finish, when the name for the reports is known,
// and so keeps its own line.
struct BirthdayField {
    size_t line = 0;
    std::string text;
    std::string omittedYear;  // X-APPLE-OMIT-YEAR: the stand-in year of a yearless date
};

// What one card has given so far.
struct CardDraft {
    size_t line = 0;
    std::string fullName;                  // FN
    // Optional, to tell a card without N from one whose N is empty.
    std::optional<std::string> nameParts;  // N, unsplit
    std::string email;
    std::optional<BirthdayField> birthday;
};

// "Given Family" from N (Family;Given;Additional;Prefix;Suffix).
std::string NameFromParts(std::string_view parts) {
    // "Berger;Anna;;;" gives "Anna Berger", and "Berger" alone gives "Berger". The space is added
    // only between two non-empty parts. SplitComponents must give at least one component, as the
    // first is read unchecked.
    const auto components = SplitComponents(parts);
    std::string name = components.size() > 1 ? components[1] : "";
    if (!name.empty() && !components[0].empty()) {
        name += ' ';
    }
    return name + components[0];
}

std::string_view WithoutMailto(std::string_view email) {
    // Seven is the length of "mailto:"; the prefix counts in any case, so "MAILTO:a@b" gives
    // "a@b".
    if (email.size() >= 7 && EqualsIgnoreCase(email.substr(0, 7), "mailto:")) {
        email.remove_prefix(7);
    }
    return email;
}

bool IsVCardMarker(const Property& property, std::string_view name) {
    return property.name == name && EqualsIgnoreCase(TrimBlanks(property.value), "VCARD");
}

class CardReader {
public:
    CardList Read(std::string_view text);

private:
    void Take(const LogicalLine& line);
    void TakeProperty(size_t line, const Property& property);
    void ReportCutProperty(const LogicalLine& line, const std::optional<Property>& property);
    void Finish(const CardDraft& draft);
    bool TakeBirthday(const BirthdayField& field, Card* card);
    void ReportUnfinished();
    void Report(size_t line, std::string reason);

    std::optional<CardDraft> draft_;
    CardList list_;
};

CardList CardReader::Read(std::string_view text) {
    LineReader reader(text);
    LogicalLine line;
    while (reader.Next(&line)) {
        Take(line);
    }
    ReportUnfinished();
    // A card without END is reported at its BEGIN line, after reports on later lines may have been
    // added; hence the sort. It is stable, so reports on one line stay in the order they were
    // made.
    std::stable_sort(list_.reports.begin(), list_.reports.end(),
                     [](const CardReport& a, const CardReport& b) { return a.line < b.line; });
    return std::move(list_);
}

void CardReader::Take(const LogicalLine& line) {
    const auto property = ParseProperty(line.text);
    // Tested first, so that a cut value is never stored as if it were whole.
    if (line.cut) {
        ReportCutProperty(line, property);
    } else if (!property) {
        return;
    } else if (IsVCardMarker(*property, "BEGIN")) {
        // A BEGIN inside an open card ends that card: it is reported and left out, and the new one
        // takes its place.
        ReportUnfinished();
        draft_ = CardDraft{line.line, {}, {}, {}, {}};
    } else if (IsVCardMarker(*property, "END")) {
        if (draft_) {
            Finish(*draft_);
            draft_.reset();
        } else {
            Report(line.line, "END:VCARD without BEGIN:VCARD");
        }
    } else if (draft_) {
        TakeProperty(line.line, *property);
    }
}

// Call only while a draft is open; draft_ is read unchecked. The first value of a property wins.
// An empty FN or EMAIL leaves room for a later one, while the first N and the first BDAY count
// even when they are empty or of no use.
void CardReader::TakeProperty(size_t line, const Property& property) {
    const std::string value = HasParameter(property, "ENCODING", "QUOTED-PRINTABLE")
                                  ? DecodeQuotedPrintable(property.value)
                                  : std::string(property.value);
    CardDraft& draft = *draft_;
    if (property.name == "FN" && draft.fullName.empty()) {
        draft.fullName = TrimmedText(value);
    } else if (property.name == "N" && !draft.nameParts) {
        draft.nameParts = value;
    } else if (property.name == "EMAIL" && draft.email.empty()) {
        draft.email = WithoutMailto(TrimmedText(value));
    } else if (property.name == "BDAY" && !draft.birthday) {
        draft.birthday = BirthdayField{line, std::string(TrimBlanks(value)),
                                       ParameterValue(property, "X-APPLE-OMIT-YEAR")};
    }
}

// Only the properties a Person file needs are worth a report when cut; a
// long PHOTO or NOTE is simply not read.
void CardReader::ReportCutProperty(const LogicalLine& line,
                                   const std::optional<Property>& property) {
    const std::string name = property ? property->name : "property";
    // A line that could not be parsed is reported as well, since it may have been one of the
    // needed ones. Outside a card nothing is reported.
    const bool needed =
        !property || name == "FN" || name == "N" || name == "EMAIL" || name == "BDAY";
    if (draft_ && needed) {
        Report(line.line,
               name + " longer than " + std::to_string(kMaxPropertyBytes) + " bytes, left out");
    }
}

void CardReader::Finish(const CardDraft& draft) {
    Card card;
    card.line = draft.line;
    // N stands in only when FN gave nothing.
    card.name = draft.fullName.empty() && draft.nameParts ? NameFromParts(*draft.nameParts)
                                                          : draft.fullName;
    // Checked before the birthday, whose reports quote the name; a nameless card thus gets this
    // one report and none about its BDAY.
    if (card.name.empty()) {
        Report(draft.line, "card without a name (FN or N), left out");
        return;
    }
    card.email = draft.email;
    if (draft.birthday && !TakeBirthday(*draft.birthday, &card)) {
        return;
    }
    list_.cards.push_back(std::move(card));
}

// Sets the card's birthday from BDAY. False when BDAY is no date at all (the
// card is left out); a date that cannot be stored keeps the person without it.
bool CardReader::TakeBirthday(const BirthdayField& field, Card* card) {
    const std::string_view text = field.text;
    // Drops a time of day: "19861225T101500" leaves "19861225". Without a T, find gives npos and
    // the whole text stays.
    const std::string_view date = text.substr(0, text.find('T'));
    const std::string quoted = "birthday \"" + Printable(text) + "\"";
    const std::string keptWithout = ": " + Printable(card->name) + " imported without a birthday";
    if (date.starts_with("--")) {
        const auto day = ReadMonthDay(date.substr(2));
        // 2000 is a leap year, so "--02-29" passes as a day without a year. A day that does not
        // exist, such as "--02-30", falls through to the last report and the card is left out.
        if (day && IsDayOfMonth(2000, day->month, day->day)) {
            Report(field.line, quoted + " has no year" + keptWithout);
            return true;
        }
    } else if (const auto day = ReadIsoDate(date, Dashes::kOptional);
               day && IsDayOfMonth(day->year, day->month, day->day)) {
        if (field.omittedYear == std::to_string(day->year)) {
            Report(field.line, quoted + " has no year" + keptWithout);
        } else if (day->year < kFirstBirthYear) {
            Report(field.line,
                   quoted + " is before " + std::to_string(kFirstBirthYear) + keptWithout);
        } else {
            card->birthday = FormatIsoDate(*day);
        }
        return true;
    }
    Report(field.line, quoted + " is not a date (YYYY-MM-DD), card left out");
    return false;
}

void CardReader::ReportUnfinished() {
    if (draft_) {
        Report(draft_->line, "BEGIN:VCARD without END:VCARD, card left out");
        // Cleared at once, so the same card is not reported again at the next BEGIN or at the end
        // of the text.
        draft_.reset();
    }
}

void CardReader::Report(size_t line, std::string reason) {
    list_.reports.push_back({line, std::move(reason)});
}

}  // namespace

CardList ReadVCards(std::string_view text) {
    return CardReader().Read(text);
}
