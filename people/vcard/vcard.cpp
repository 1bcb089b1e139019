#include "people/vcard/vcard.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "people/common/language.h"
#include "people/common/text.h"
#include "people/vcard/charset.h"
#include "people/vcard/vcard_syntax.h"
#include "scan/birthday_date.h"
#include "scan/birthday_text.h"
#include "text/text.h"

namespace quendal {

namespace {

using namespace quendal::vcard;

// The year address books put in a date whose year the user left out, with or
// without X-APPLE-OMIT-YEAR to say so; no one alive was born in it.
constexpr int kStandInYear = 1604;

struct BirthdayField {
    size_t line = 0;
    std::string text;
    std::string omittedYear;  // X-APPLE-OMIT-YEAR: the stand-in year of a yearless date
};

// How much an EMAIL is preferred: lower is more.
using EmailRank = int;
constexpr EmailRank kMarkedPreferred = 1;  // TYPE=pref, a bare PREF: as PREF=1
constexpr EmailRank kLeastPreferred = 100;
constexpr EmailRank kNotPreferred = kLeastPreferred + 1;

// Where a card may keep its anniversary, the more standard first; a
// grouped X-ABDATE counts only when its group's label names one.
constexpr std::string_view kAnniversaryProperties[] = {"ANNIVERSARY", "X-ANNIVERSARY",
                                                       "X-EVOLUTION-ANNIVERSARY", "X-ABDATE"};

// The label Apple's and Google's exports give a grouped date that is an
// anniversary: Apple's own word for it, or the word as typed.
bool IsAnniversaryLabel(std::string_view label) {
    return label == "_$!<Anniversary>!$_" || EqualsIgnoreCase(label, "Anniversary");
}

// How the reports name a date of a card, and the person kept without it.
struct DateWords {
    const char* what;
    const char* keptWithout;
};
constexpr DateWords kBirthdayWords{N_("birthday"), N_("imported without a birthday")};
constexpr DateWords kAnniversaryWords{N_("anniversary"), N_("imported without an anniversary")};

// What one card has given so far.
struct CardDraft {
    size_t line = 0;
    bool version21 = false;
    std::string version;
    std::string fullName;  // FN
    size_t fullNameLine = 0;
    std::optional<std::string> nameParts;  // N, unsplit
    size_t namePartsLine = 0;
    std::string email;
    size_t emailLine = 0;
    EmailRank emailRank = kNotPreferred;
    std::optional<BirthdayField> birthday;
    // The anniversary of the most standard property seen, its rank in
    // kAnniversaryProperties; the grouped dates wait for their labels.
    std::optional<BirthdayField> anniversary;
    size_t anniversaryRank = std::size(kAnniversaryProperties);
    std::vector<std::pair<std::string, BirthdayField>> groupedDates;
    std::set<std::string> anniversaryGroups;
    std::string uid;
    bool group = false;  // KIND:group: a list of people, no person
};

// "Given Family" from N (Family;Given;Additional;Prefix;Suffix).
std::string NameFromParts(std::string_view parts) {
    const auto components = SplitComponents(parts);
    std::string name = components.size() > 1 ? components[1] : "";
    if (!name.empty() && !components[0].empty()) {
        name += ' ';
    }
    return name + components[0];
}

std::string_view WithoutMailto(std::string_view email) {
    if (email.size() >= 7 && EqualsIgnoreCase(email.substr(0, 7), "mailto:")) {
        email.remove_prefix(7);
    }
    return email;
}

bool IsVCardMarker(const Property& property, std::string_view name) {
    return property.name == name && EqualsIgnoreCase(TrimBlanks(property.value), "VCARD");
}

// A 2.1 card held in another: "AGENT:BEGIN:VCARD", its lines following.
bool IsAgentCard(const Property& property) {
    return property.name == "AGENT" && EqualsIgnoreCase(TrimBlanks(property.value), "BEGIN:VCARD");
}

// A 3.0 card held in another as one escaped text value:
// "AGENT:BEGIN:VCARD\nFN:...\nEND:VCARD\n".
bool IsEscapedAgentCard(const Property& property) {
    constexpr std::string_view kBegin = "BEGIN:VCARD\\";
    const std::string_view value = TrimBlanks(property.value);
    return property.name == "AGENT" && value.size() > kBegin.size() &&
           EqualsIgnoreCase(value.substr(0, kBegin.size()), kBegin);
}

// KIND:group (4.0) or X-ADDRESSBOOKSERVER-KIND:group (3.0, as Apple's
// servers write it).
bool IsGroupKind(const Property& property) {
    return (property.name == "KIND" || property.name == "X-ADDRESSBOOKSERVER-KIND") &&
           EqualsIgnoreCase(TrimBlanks(property.value), "group");
}

bool HasListedType(const Property& property, std::string_view type) {
    for (const auto& parameter : property.parameters) {
        std::string_view listed = parameter.value;
        while (parameter.key == "TYPE" && !listed.empty()) {
            const size_t comma = std::min(listed.find(','), listed.size());
            if (EqualsIgnoreCase(TrimBlanks(listed.substr(0, comma)), type)) {
                return true;
            }
            listed.remove_prefix(std::min(comma + 1, listed.size()));
        }
    }
    return false;
}

// TYPE=pref (3.0, also in a list such as TYPE=INTERNET,PREF), PREF=1..100
// (4.0) or a bare PREF (2.1).
EmailRank RankOf(const Property& property) {
    const std::string pref = ParameterValue(property, "PREF");
    const auto rank = ReadDigits(pref);
    if (rank && *rank >= 1 && *rank <= kLeastPreferred) {
        return *rank;
    }
    const bool marked =
        HasListedType(property, "PREF") ||
        std::any_of(property.parameters.begin(), property.parameters.end(),
                    [](auto& p) { return p.key.empty() && EqualsIgnoreCase(p.value, "PREF"); });
    return marked ? kMarkedPreferred : kNotPreferred;
}

// The calendar date of a BDAY value, year 0 when it has none; the time of a
// date-time is passed over.
std::optional<CalendarDate> ReadBirthdayDate(std::string_view text) {
    const std::string_view date = text.substr(0, text.find('T'));
    if (date.starts_with("--")) {
        return ReadMonthDay(date.substr(2));
    }
    return ReadIsoDate(date, Dashes::kOptional);
}

class CardReader {
public:
    explicit CardReader(const std::optional<CalendarDate>& today) : today_(today) {}
    CardList Read(std::string_view bytes);

private:
    void ReadLines(std::string_view text);
    void ReportFileReplacements(const FileText& file);
    void Take(const LogicalLine& line);
    void TakeEscapedAgent(size_t line, const Property& property);
    void TakeProperty(size_t line, const Property& property);
    std::string ValueOf(size_t line, const Property& property);
    void ReportCutProperty(const LogicalLine& line, const std::optional<Property>& property);
    void TakeAnniversary(size_t line, const Property& property, size_t rank);
    void Finish(const CardDraft& draft);
    std::string StoredDate(const BirthdayField& field, const std::string& name,
                           const DateWords& words);
    void ReportUnfinished();
    void Report(size_t line, std::string reason);

    std::optional<CalendarDate> today_;
    bool unicodeFile_ = false;     // converted whole: every value is UTF-8 already
    std::vector<CardDraft> open_;  // the cards begun and not ended, innermost last
    size_t cutBegin_ = 0;          // the last line, outside the cards, that begins "BEGIN:VCARD"
    CardList list_;
};

CardList CardReader::Read(std::string_view bytes) {
    const FileText file = DecodeFile(bytes);
    unicodeFile_ = !file.charset.empty();
    ReportFileReplacements(file);
    ReadLines(file.text);
    const auto byLine = [](const auto& a, const auto& b) { return a.line < b.line; };
    std::stable_sort(list_.cards.begin(), list_.cards.end(), byLine);
    std::stable_sort(list_.reports.begin(), list_.reports.end(), byLine);
    std::stable_sort(list_.notes.begin(), list_.notes.end(), byLine);
    return std::move(list_);
}

void CardReader::ReadLines(std::string_view text) {
    LineReader reader(text);
    LogicalLine line;
    while (reader.Next(&line)) {
        Take(line);
        reader.KeepFoldingBlank(!open_.empty() && open_.back().version21);
    }
    ReportUnfinished();
}

// One report for each line that held bytes the file's encoding does not have.
void CardReader::ReportFileReplacements(const FileText& file) {
    size_t line = 1;
    size_t lineStart = 0;
    size_t reported = 0;
    for (const size_t offset : file.replacedAt) {
        for (LineEnd end = FindLineEnd(file.text, lineStart); end.at < offset;
             end = FindLineEnd(file.text, lineStart)) {
            lineStart = end.at + end.length;
            ++line;
        }
        if (line != reported) {
            Report(line,
                   Formatted(_("bytes that are not %s replaced by U+FFFD"), file.charset.c_str()));
            reported = line;
        }
    }
}

void CardReader::Take(const LogicalLine& line) {
    // Text outside the cards is passed over, but a file that ends in the
    // first bytes of a BEGIN:VCARD line was cut short inside a card.
    if (open_.empty() && !TrimBlanks(line.text).empty()) {
        const std::string_view text = TrimBlanks(line.text);
        const std::string_view begin = "BEGIN:VCARD";
        cutBegin_ =
            text.size() < begin.size() && EqualsIgnoreCase(text, begin.substr(0, text.size()))
                ? line.line
                : 0;
    }
    const auto property = ParseProperty(line.text);
    if (line.cut) {
        ReportCutProperty(line, property);
    } else if (!property) {
        return;
    } else if (IsEscapedAgentCard(*property)) {
        TakeEscapedAgent(line.line, *property);
    } else if (IsVCardMarker(*property, "BEGIN") || IsAgentCard(*property)) {
        list_.sawCard = true;
        open_.emplace_back().line = line.line;
    } else if (IsVCardMarker(*property, "END")) {
        if (open_.empty()) {
            Report(line.line, _("END:VCARD without BEGIN:VCARD"));
            return;
        }
        const CardDraft draft = std::move(open_.back());
        open_.pop_back();
        Finish(draft);
    } else if (!open_.empty()) {
        TakeProperty(line.line, *property);
    }
}

// The escaped card is read as a file of its own, by a reader that decodes
// its values as this one does; its cards and reports belong to the AGENT
// line, the only line of this file they have.
void CardReader::TakeEscapedAgent(size_t line, const Property& property) {
    CardReader inner(today_);
    inner.unicodeFile_ = unicodeFile_;
    inner.ReadLines(UnescapedText(property.value));
    list_.sawCard = list_.sawCard || inner.list_.sawCard;
    for (Card& card : inner.list_.cards) {
        card.line = line;
        list_.cards.push_back(std::move(card));
    }
    const auto moveTo = [line](std::vector<CardReport>& from, std::vector<CardReport>* to) {
        for (CardReport& report : from) {
            to->push_back({line, Formatted(_("in the AGENT card: %s"), report.reason.c_str())});
        }
    };
    moveTo(inner.list_.reports, &list_.reports);
    moveTo(inner.list_.notes, &list_.notes);
}

void CardReader::TakeProperty(size_t line, const Property& property) {
    CardDraft& draft = open_.back();
    const std::string& name = property.name;
    if (name == "VERSION") {
        draft.version = std::string(TrimBlanks(property.value));
        draft.version21 = draft.version == "2.1";
    } else if (name == "FN" && draft.fullName.empty()) {
        draft.fullName = TrimmedText(ValueOf(line, property));
        draft.fullNameLine = line;
    } else if (name == "N" && !draft.nameParts) {
        draft.nameParts = ValueOf(line, property);
        draft.namePartsLine = line;
    } else if (name == "EMAIL" && (draft.email.empty() || RankOf(property) < draft.emailRank)) {
        std::string email(WithoutMailto(TrimmedText(ValueOf(line, property))));
        if (!email.empty()) {
            draft.email = std::move(email);
            draft.emailRank = RankOf(property);
            draft.emailLine = line;
        }
    } else if (name == "BDAY" && !draft.birthday) {
        draft.birthday = BirthdayField{line, std::string(TrimBlanks(ValueOf(line, property))),
                                       ParameterValue(property, "X-APPLE-OMIT-YEAR")};
    } else if (const auto* rank = std::ranges::find(kAnniversaryProperties, name);
               rank != std::end(kAnniversaryProperties)) {
        TakeAnniversary(line, property, size_t(rank - std::begin(kAnniversaryProperties)));
    } else if (name == "X-ABLABEL" && !property.group.empty() &&
               IsAnniversaryLabel(TrimmedText(ValueOf(line, property)))) {
        draft.anniversaryGroups.insert(property.group);
    } else if (name == "UID" && draft.uid.empty()) {
        draft.uid = TrimmedText(ValueOf(line, property));
    } else if (IsGroupKind(property)) {
        draft.group = true;
    }
}

void CardReader::TakeAnniversary(size_t line, const Property& property, size_t rank) {
    CardDraft& draft = open_.back();
    BirthdayField field{line, std::string(TrimBlanks(ValueOf(line, property))),
                        ParameterValue(property, "X-APPLE-OMIT-YEAR")};
    if (property.name == "X-ABDATE") {
        if (!property.group.empty()) {
            draft.groupedDates.emplace_back(property.group, std::move(field));
        }
    } else if (rank < draft.anniversaryRank) {
        draft.anniversary = std::move(field);
        draft.anniversaryRank = rank;
    }
}

// The value as UTF-8: quoted-printable undone, then read in its charset.
std::string CardReader::ValueOf(size_t line, const Property& property) {
    const std::string raw = HasParameter(property, "ENCODING", "QUOTED-PRINTABLE")
                                ? DecodeQuotedPrintable(property.value)
                                : std::string(property.value);
    const std::string charset = unicodeFile_ ? "UTF-8" : ParameterValue(property, "CHARSET");
    ValueText value = DecodeValue(raw, charset);
    if (value.unknownCharset) {
        Report(line, Formatted(_("%s in unknown charset \"%s\", read as %s"), property.name.c_str(),
                               Printable(charset).c_str(), value.readAs.c_str()));
    }
    if (value.replaced) {
        Report(line, Formatted(_("%s holds bytes that are not %s, replaced by U+FFFD"),
                               property.name.c_str(), value.readAs.c_str()));
    }
    return std::move(value.text);
}

// Only the properties a Person file needs are worth a report when cut; a
// long PHOTO or NOTE is simply not read.
void CardReader::ReportCutProperty(const LogicalLine& line,
                                   const std::optional<Property>& property) {
    const std::string name = property ? property->name : _("property");
    const bool needed = !property || name == "FN" || name == "N" || name == "EMAIL" ||
                        name == "BDAY" || name == "UID" || name == "X-ABLABEL" ||
                        std::ranges::count(kAnniversaryProperties, name);
    if (!open_.empty() && needed) {
        Report(line.line, Formatted(_("%s longer than %zu bytes, left out"), name.c_str(),
                                    size_t(kMaxPropertyBytes)));
    }
}

void CardReader::Finish(const CardDraft& draft) {
    Card card;
    card.line = draft.line;
    card.name = draft.fullName.empty() && draft.nameParts ? NameFromParts(*draft.nameParts)
                                                          : draft.fullName;
    if (draft.group) {
        list_.notes.push_back({draft.line, Formatted(_("group card \"%s\" left out: a group is no "
                                                       "person"),
                                                     Printable(card.name).c_str())});
        return;
    }
    if (card.name.empty()) {
        Report(draft.line, _("card without a name (FN or N), left out"));
        return;
    }
    card.email = draft.email;
    card.uid = draft.uid;
    card.version = draft.version;
    card.fullNameLine = draft.fullName.empty() ? 0 : draft.fullNameLine;
    card.namePartsLine = draft.namePartsLine;
    card.emailLine = draft.emailLine;
    if (draft.birthday) {
        card.birthday = StoredDate(*draft.birthday, card.name, kBirthdayWords);
        card.birthdayLine = draft.birthday->line;
    }
    std::optional<BirthdayField> anniversary = draft.anniversary;
    for (const auto& [group, field] : draft.groupedDates) {
        if (!anniversary && draft.anniversaryGroups.count(group) != 0) {
            anniversary = field;
        }
    }
    if (anniversary) {
        card.anniversary = StoredDate(*anniversary, card.name, kAnniversaryWords);
        card.anniversaryLine = anniversary->line;
    }
    list_.cards.push_back(std::move(card));
}

// The text to store for a BDAY or an anniversary; empty, and reported,
// when there is none a person could be listed by. The person is kept
// either way.
std::string CardReader::StoredDate(const BirthdayField& field, const std::string& name,
                                   const DateWords& words) {
    const std::string quoted = Printable(field.text);
    const std::string shownName = Printable(name);
    const char* what = _(words.what);
    const char* keptWithout = _(words.keptWithout);
    const auto date = ReadBirthdayDate(field.text);
    const bool yearless = date && (date->year == 0 || date->year == kStandInYear ||
                                   field.omittedYear == std::to_string(date->year));
    if (yearless && IsDayOfSomeYear(date->month, date->day)) {
        return YearlessBirthdayText(date->month, date->day);
    }
    if (!date || yearless || !IsDayOfMonth(date->year, date->month, date->day)) {
        Report(field.line, Formatted(_("%s \"%s\" is not a date with a month and a day: %s %s"),
                                     what, quoted.c_str(), shownName.c_str(), keptWithout));
        return {};
    }
    if (date->year < kFirstBirthYear) {
        Report(field.line, Formatted(_("%s \"%s\" is before %d: %s %s"), what, quoted.c_str(),
                                     int(kFirstBirthYear), shownName.c_str(), keptWithout));
        return {};
    }
    if (IsAfter(*date, today_)) {
        Report(field.line, Formatted(_("%s \"%s\" is after today: %s %s"), what, quoted.c_str(),
                                     shownName.c_str(), keptWithout));
        return {};
    }
    return FormatIsoDate(*date);
}

void CardReader::ReportUnfinished() {
    if (cutBegin_ != 0) {
        Report(cutBegin_, _("the file ends inside a card"));
    }
    for (const CardDraft& draft : open_) {
        Report(draft.line, _("BEGIN:VCARD without END:VCARD, card left out"));
    }
    open_.clear();
}

void CardReader::Report(size_t line, std::string reason) {
    list_.reports.push_back({line, std::move(reason)});
}

}  // namespace

CardList ReadVCards(std::string_view bytes, const std::optional<CalendarDate>& today) {
    return CardReader(today).Read(bytes);
}

}  // namespace quendal
