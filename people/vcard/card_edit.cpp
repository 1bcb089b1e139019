/*
 * Edits one vCard inside a larger text by replacing byte ranges instead of writing the card anew.
 * LayoutOf walks the card's logical lines and notes where its properties begin and end; CardEditor
 * turns each changed field into splices against those offsets, and Edited applies them in one
 * pass. EditCard and NewCard both take this path and then parse the result again, so a value that
 * would not be read back ends in a refusal. The line numbers in the Card tie the steps together,
 * so the Card must have been read from the very bytes being edited.
 */
#include "people/vcard/card_edit.h"

#include <algorithm>
#include <map>
#include <vector>

#include "people/common/language.h"
#include "people/common/text.h"
#include "people/vcard/charset.h"
#include "people/vcard/content_line.h"
#include "people/vcard/vcard_syntax.h"
#include "scan/birthday_date.h"
#include "scan/birthday_text.h"
#include "text/text.h"

namespace quendal {

namespace {

using namespace quendal::vcard;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kVersion21 = "2.1";
constexpr std::string_view kVersion40 = "4.0";
// The year Apple's address books put in a date without one, with
// X-APPLE-OMIT-YEAR naming it.
constexpr std::string_view kOmittedYear = "1604";
constexpr size_t kNameParts = 5;  // Family;Given;Additional;Prefix;Suffix

// One property of the card: its bytes in the file, line ends and folded
// continuations included, and its text unfolded.
struct PropertyLine {
    // Half-open byte range in the text given to LayoutOf: `end` is where the next logical line
    // begins, so the line's own line end lies inside the range.
    size_t begin = 0;
    size_t end = 0;
    std::string text;
};

// What the editor knows of the card it changes.
struct CardLayout {
    // Stays empty when the card has no VERSION line. Such a card is treated as neither 2.1 nor
    // 4.0: its new lines are folded and a new date is written with dashes.
    std::string version;
    std::string lineEnd;
    // A byte offset, unlike the line numbers that key `lines`. New properties are inserted here.
    size_t endLine = 0;                    // where its END:VCARD line begins
    std::map<size_t, PropertyLine> lines;  // its own properties by their first line
};

// One change of the file's bytes: [begin, end) replaced by `text`.
struct Splice {
    size_t begin = 0;
    size_t end = 0;
    std::string text;
};

std::vector<size_t> LineStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size();) {
        starts.push_back(at);
        const LineEnd end = FindLineEnd(text, at);
        at = end.at + end.length;
    }
    return starts;
}

// The name must match exactly as ParseProperty gives it; the value is trimmed and compared without
// regard to case. A line that parsed as no property matches nothing.
bool IsMarker(const std::optional<Property>& property, std::string_view name,
              std::string_view value) {
    return property && property->name == name &&
           EqualsIgnoreCase(TrimBlanks(property->value), value);
}

// A card begun inside this one: a nested BEGIN, or vCard 2.1's
// "AGENT:BEGIN:VCARD" whose lines follow.
bool OpensCard(const std::optional<Property>& property) {
    return IsMarker(property, "BEGIN", "VCARD") || IsMarker(property, "AGENT", "BEGIN:VCARD");
}

// Maps the card whose BEGIN stands on line `beginLine`, counted from 1. It follows nested cards by
// depth, so that their properties are not taken for this card's, and succeeds only at the END that
// belongs to this BEGIN.
CardWrite<CardLayout> LayoutOf(std::string_view text, size_t beginLine) {
    const std::vector<size_t> starts = LineStarts(text);
    // Guards the index below: 0 would wrap around, and a number past the last line means that the
    // text is not the one the card was read from.
    if (beginLine == 0 || beginLine > starts.size()) {
        return CardRefusal{_("the card is no longer where it was read")};
    }
    const size_t from = starts[beginLine - 1];
    LineReader reader(text.substr(from));
    LogicalLine line;
    // A card can also sit as escaped text in another card's AGENT value. It then has no BEGIN line
    // of its own at this place, and no lines whose bytes could be replaced.
    if (!reader.Next(&line) || !IsMarker(ParseProperty(line.text), "BEGIN", "VCARD")) {
        return CardRefusal{_("the card is held inside another card's line")};
    }
    CardLayout layout;
    const LineEnd firstEnd = FindLineEnd(text, from);
    // The end of the BEGIN line stands for the whole card: in a card of mixed line ends, new lines
    // get this one.
    layout.lineEnd = firstEnd.length > 0 ? std::string(text.substr(firstEnd.at, firstEnd.length))
                                         : std::string("\r\n");
    // Counts the BEGIN just read. The END test below lowers it only on an END line, since && stops
    // at the first false operand.
    int depth = 1;
    // The last property met, whose end is not known until the next logical line begins.
    PropertyLine* open = nullptr;
    while (reader.Next(&line)) {
        const size_t number = line.line + beginLine - 1;
        const size_t begin = starts[number - 1];
        // Done before looking at what the line is, because a nested BEGIN or the final END closes
        // the property before it just as another property does.
        if (open != nullptr) {
            open->end = begin;
            open = nullptr;
        }
        const auto property = ParseProperty(line.text);
        if (OpensCard(property)) {
            ++depth;
        } else if (IsMarker(property, "END", "VCARD") && --depth == 0) {
            layout.endLine = begin;
            return layout;
        } else if (depth == 1 && property) {
            if (property->name == "VERSION") {
                layout.version = std::string(TrimBlanks(property->value));
                // Told to the reader at once, since how the following lines are unfolded depends
                // on the version.
                reader.KeepFoldingBlank(layout.version == kVersion21);
            }
            // Keyed by the file's line number, the same count the Card's line fields use. The
            // range is empty until the next line closes it.
            open = &layout.lines[number];
            *open = {begin, begin, line.text};
        }
    }
    // The lines ran out before depth came back to 0, so there is no END to insert before.
    return CardRefusal{_("the file ends inside the card")};
}

// The raw parameters a new value keeps of its old line: every one but
// those of the old value's encoding and `dropped`.
bool IsEncodingParameter(std::string_view key, std::string_view bare) {
    // A parameter with a name is judged by the name alone. `key` must already be in upper case, as
    // KeptHead passes it.
    if (!key.empty()) {
        return key == "ENCODING" || key == "CHARSET";
    }
    // A bare parameter, as vCard 2.1 allows: the one in "FN;QUOTED-PRINTABLE:..." tells the
    // encoding, while the CELL of "TEL;CELL:..." does not and stays.
    for (const std::string_view encoding : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT", "B"}) {
        if (EqualsIgnoreCase(bare, encoding)) {
            return true;
        }
    }
    return false;
}

// Changes the bytes a to z alone, whatever the locale, so the bytes of a UTF-8 character pass
// through unharmed.
std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return upper;
}

// The group, name and parameters of `line` up to its ":", without the
// parameters of the old value's encoding and those named in `dropped`.
std::string KeptHead(std::string_view line, std::span<const std::string_view> dropped) {
    // For "FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=BCrgen" the head ends before the colon,
    // and with both parameters taken out the result is "FN".
    const std::string_view head = line.substr(0, FindUnquoted(line, ':'));
    size_t semicolon = FindUnquoted(head, ';');
    std::string kept(head.substr(0, semicolon));
    while (semicolon != std::string_view::npos) {
        const size_t start = semicolon + 1;
        semicolon = FindUnquoted(head, ';', start);
        // The piece is kept as the card wrote it, case and blanks included; only the key used for
        // comparing is trimmed and raised to upper case.
        const std::string_view piece =
            head.substr(start, semicolon == std::string_view::npos ? semicolon : semicolon - start);
        const size_t equals = piece.find('=');
        const std::string key =
            equals == std::string_view::npos ? "" : UpperAscii(TrimBlanks(piece.substr(0, equals)));
        // A bare piece has an empty key, so `dropped` can name only parameters written with "=",
        // and must name them in upper case.
        const bool drop = IsEncodingParameter(key, TrimBlanks(piece)) ||
                          std::find(dropped.begin(), dropped.end(), key) != dropped.end();
        if (!drop) {
            kept.append(";").append(piece);
        }
    }
    return kept;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// N's value with `name` as its given and family names: the family name its
// last word, the given names the words before it; the prefix and suffix
// stay (and are not taken for names where FN, `affixed`, names them too),
// the additional names go, since FN no longer says them.
std::string NamePartsInStep(std::string_view old, std::string_view name, bool affixed) {
    std::vector<std::string> parts = SplitComponents(old);
    // How many components to write back: as many as the old N had, so a short N stays short, but
    // at least the two that are filled here. An empty N gets all five.
    const size_t count = old.empty() ? kNameParts : std::max<size_t>(parts.size(), 2);
    // Pads to five so that the prefix at 3 and the suffix at 4 can be read from a shorter N.
    // Components beyond five are kept.
    parts.resize(std::max(parts.size(), kNameParts));
    std::string_view rest = TrimBlanks(name);
    const std::string prefix = parts[3] + " ";
    const std::string suffix = " " + parts[4];
    // The blank belongs to the compared prefix, so "Dr." is taken off "Dr. Anna" but not off
    // "Dr.Anna". Without an FN line nothing says that the name carries the affixes, and it is used
    // whole.
    if (affixed && !parts[3].empty() && rest.starts_with(prefix)) {
        rest.remove_prefix(prefix.size());
    }
    if (affixed && !parts[4].empty() && rest.ends_with(suffix)) {
        rest.remove_suffix(suffix.size());
        // A suffix is often set off by a comma: "Anna Berger, Jr." less " Jr." leaves "Anna
        // Berger,", and the comma must not end up in the family name.
        if (rest.ends_with(',')) {
            rest.remove_suffix(1);
        }
    }
    // In "Anna Berger" the last blank is at 4, so the family name starts at 5 and the given name
    // is the first 4 bytes. A single word has no blank: the family name becomes empty and min()
    // makes the whole word the given name.
    const size_t space = rest.rfind(' ');
    parts[0] = space == std::string_view::npos ? "" : std::string(rest.substr(space + 1));
    parts[1] = std::string(rest.substr(0, std::min(space, rest.size())));
    parts[2].clear();
    std::string value;
    for (size_t i = 0; i < count; ++i) {
        std::string escaped = EscapedText(parts[i], TextFormat::kVCard);
        // An unescaped semicolon would split the component in two, so "a;b" becomes "a\;b". The
        // search goes on at + 2, past the new backslash and the semicolon; from `at` + 1 it would
        // find the same semicolon again without end.
        for (size_t at = escaped.find(';'); at != std::string::npos;
             at = escaped.find(';', at + 2)) {
            escaped.insert(at, 1, '\\');
        }
        if (i != 0) {
            value += ';';
        }
        value += escaped;
    }
    return value;
}

// Whether a BDAY value is written with dashes ("1970-05-17", "--05-17").
bool IsDashed(std::string_view value) {
    // The leading "--" of a date without a year occurs in both forms and says nothing, so it is
    // removed first: "--0517" is not dashed, "--05-17" is.
    value = TrimBlanks(value);
    if (value.starts_with("--")) {
        value.remove_prefix(2);
    }
    // Looks only before the "T", since a time may carry a dash in its zone, as in
    // "19700517T100000-0500".
    return value.substr(0, value.find('T')).find('-') != std::string_view::npos;
}

// The value as it stands in the unfolded line, still escaped and encoded. A line without a colon
// gives an empty one.
std::string ValueOfLine(std::string_view line) {
    const size_t colon = FindUnquoted(line, ':');
    return colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1));
}

// Gathers the changes of one card without touching the text. Each Write queues splices whose
// offsets refer to the text as it was read, so one field's change does not shift the place of
// another's; Edited then builds the result.
class CardEditor {
public:
    CardEditor(std::string_view text, const Card& card, CardLayout layout)
        : text_(text), card_(card), layout_(std::move(layout)) {}

    CardWrite<void> Write(const CardValues& to, CardField field);
    std::string Edited() const;

private:
    CardWrite<void> WriteName(const std::string& name);
    CardWrite<void> WriteDate(size_t number, const std::optional<std::string>& date,
                              std::string_view property, CardField field);
    void WriteEmail(const std::string& email);
    const PropertyLine* LineAt(size_t number) const;
    void Replace(const PropertyLine& line, const std::string& content);
    void Remove(const PropertyLine& line);
    void RemoveWithItsGroup(const PropertyLine& line);
    void Add(const std::string& content);
    std::string Line(std::string_view head, std::string_view value) const;

    // Borrowed, as is `card_`: the caller's text and card must outlive the editor.
    std::string_view text_;
    const Card& card_;
    CardLayout layout_;
    std::vector<Splice> splices_;
};

CardWrite<void> CardEditor::Write(const CardValues& to, CardField field) {
    switch (field) {
        case CardField::kName:
            return WriteName(to.name);
        case CardField::kBirthday:
            return WriteDate(card_.birthdayLine, to.birthday, "BDAY", field);
        // An address is not refused at this point. One the card cannot hold comes to light when
        // the result is read back.
        case CardField::kEmail:
            WriteEmail(to.email);
            return {};
        case CardField::kAnniversary:
            // vCard 4.0's own property; before it, the X- one most readers know.
            return WriteDate(card_.anniversaryLine, to.anniversary,
                             layout_.version == kVersion40 ? "ANNIVERSARY" : "X-ANNIVERSARY",
                             field);
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

// Null when the number is 0, or names no property line of this card, which callers take as "the
// card has no such line". The pointer goes into layout_, which stays unchanged while the editor
// works.
const PropertyLine* CardEditor::LineAt(size_t number) const {
    const auto found = layout_.lines.find(number);
    return number == 0 || found == layout_.lines.end() ? nullptr : &found->second;
}

// A property line as the card's version writes it: folded at 75 octets
// (vCard 2.1 keeps a folding blank as part of the value, so its lines are
// not folded), ended as the card's lines are, a 2.1 value that is not
// ASCII marked as UTF-8.
std::string CardEditor::Line(std::string_view head, std::string_view value) const {
    std::string line(head);
    // Cannot double the parameter: a head from an old line has lost its CHARSET in KeptHead, and
    // the heads made for new lines have none.
    if (layout_.version == kVersion21 && !IsAscii(value)) {
        line += ";CHARSET=UTF-8";
    }
    line.append(":").append(value);
    if (layout_.version == kVersion21) {
        return line + layout_.lineEnd;
    }
    std::string folded = FoldedLine(line);
    // FoldedLine writes CRLF after each piece, the last included, and the loop counts on that. It
    // copies the text up to each CRLF and puts the card's own line end in its place.
    if (layout_.lineEnd != "\r\n") {
        std::string ended;
        for (size_t at = 0; at < folded.size();) {
            const size_t crlf = folded.find("\r\n", at);
            ended.append(folded, at, crlf - at).append(layout_.lineEnd);
            at = crlf + 2;
        }
        folded = std::move(ended);
    }
    return folded;
}

// The range takes in the old line end and any continuations, so `content` must bring its own line
// end, as the result of Line does.
void CardEditor::Replace(const PropertyLine& line, const std::string& content) {
    splices_.push_back({line.begin, line.end, content});
}

void CardEditor::Remove(const PropertyLine& line) {
    splices_.push_back({line.begin, line.end, ""});
}

// A grouped line goes with the others of its group (Apple's label of a
// date), which say nothing once it is gone.
void CardEditor::RemoveWithItsGroup(const PropertyLine& line) {
    const std::string_view head =
        std::string_view(line.text).substr(0, FindUnquoted(line.text, ':'));
    // The parameters are cut off first, so a dot within one is not taken for the end of a group.
    // In "item2.X-ABDATE" the dot is at 5.
    const size_t dot = head.substr(0, head.find(';')).rfind('.');
    if (dot == std::string_view::npos) {
        Remove(line);
        return;
    }
    // The dot stays in the compared text, so "ITEM2." does not match a line of "item20.". Upper
    // case on both sides lets "Item2." and "item2." count as one group.
    const std::string group = UpperAscii(head.substr(0, dot + 1));
    // The line itself is in this map too and goes with the rest, so it needs no removal of its
    // own.
    for (const auto& [number, other] : layout_.lines) {
        if (UpperAscii(std::string_view(other.text).substr(0, group.size())) == group) {
            Remove(other);
        }
    }
}

// An empty range just before END, so nothing is replaced. Several additions share this offset and
// come out in the order they were made.
void CardEditor::Add(const std::string& content) {
    splices_.push_back({layout_.endLine, layout_.endLine, content});
}

CardWrite<void> CardEditor::WriteName(const std::string& name) {
    const PropertyLine* fullName = LineAt(card_.fullNameLine);
    const PropertyLine* parts = LineAt(card_.namePartsLine);
    // One of the two lines is enough. With neither, there is nothing to replace, and this editor
    // does not add a name line to a card.
    if (fullName == nullptr && parts == nullptr) {
        return CardRefusal{_("the card's name is on no line of its own")};
    }
    if (fullName != nullptr) {
        Replace(*fullName,
                Line(KeptHead(fullName->text, {}), EscapedText(name, TextFormat::kVCard)));
    }
    // The old N supplies the prefix and suffix. They are looked for in the new name only if the
    // card has an FN line.
    if (parts != nullptr) {
        Replace(*parts, Line(KeptHead(parts->text, {}),
                             NamePartsInStep(ValueOfLine(parts->text), name, fullName != nullptr)));
    }
    return {};
}

// A date's line (BDAY, or an anniversary's in whichever property the card
// has it, Apple's grouped X-ABDATE among them); `property` for a new one.
CardWrite<void> CardEditor::WriteDate(size_t number, const std::optional<std::string>& birthday,
                                      std::string_view property, CardField field) {
    const PropertyLine* old = LineAt(number);
    // An unset date and an empty one both mean that the person has none. If the card has no line
    // for it either, there is nothing to do and that is a success.
    if (!birthday || birthday->empty()) {
        if (old != nullptr) {
            RemoveWithItsGroup(*old);
        }
        return {};
    }
    // The old line's form wins over the version's habit: a 4.0 card that wrote "1970-05-17" keeps
    // its dashes. Only a new line goes by the version, "19700517" in 4.0 and "1970-05-17"
    // otherwise.
    const bool dashed =
        old != nullptr ? IsDashed(ValueOfLine(old->text)) : layout_.version != kVersion40;
    const bool apple =
        old != nullptr && ContainsIgnoreCase(KeptHead(old->text, {}), "X-APPLE-OMIT-YEAR");
    const bool yearless = IsYearlessBirthdayText(birthday->c_str());
    std::optional<std::string> value = BirthdayValue(*birthday, dashed);
    if (value && yearless && apple) {
        value = std::string(kOmittedYear) + (dashed ? "-" : "") + value->substr(2);
    }
    if (!value) {
        return CardRefusal{Formatted(_("%s \"%s\" is no date a card can hold"),
                                     CardFieldText(field), Printable(*birthday).c_str())};
    }
    // Both describe the old value and may not fit the new one. A date that now has a year must not
    // go on saying that its year is omitted, so that parameter comes back below only for a
    // yearless date.
    static constexpr std::string_view kDateParameters[] = {"VALUE", "X-APPLE-OMIT-YEAR"};
    std::string head =
        old != nullptr ? KeptHead(old->text, kDateParameters) : std::string(property);
    if (yearless && apple) {
        head += ";X-APPLE-OMIT-YEAR=" + std::string(kOmittedYear);
    }
    const std::string line = Line(head, *value);
    if (old != nullptr) {
        Replace(*old, line);
    } else {
        Add(line);
    }
    return {};
}

void CardEditor::WriteEmail(const std::string& email) {
    const PropertyLine* old = LineAt(card_.emailLine);
    if (email.empty()) {
        if (old != nullptr) {
            Remove(*old);
        }
        return;
    }
    const std::string oldValue = old != nullptr ? ValueOfLine(old->text) : "";
    // Something must follow the 7 characters of "mailto:". A card that gave its address as such a
    // URI keeps that form, with the scheme in lower case.
    const bool mailto = TrimBlanks(oldValue).size() > 7 &&
                        EqualsIgnoreCase(TrimBlanks(oldValue).substr(0, 7), "mailto:");
    const std::string value = (mailto ? "mailto:" : "") + EscapedText(email, TextFormat::kVCard);
    if (old != nullptr) {
        Replace(*old, Line(KeptHead(old->text, {}), value));
    } else {
        Add(Line(layout_.version == kVersion40 ? "EMAIL" : "EMAIL;TYPE=INTERNET", value));
    }
}

std::string CardEditor::Edited() const {
    // A copy, so that sorting leaves the queue as it was and the method can be const.
    std::vector<Splice> splices = splices_;
    // Fields are written in any order, but the pass below needs ascending offsets. The sort must
    // be stable because all additions begin at the END line and would otherwise lose their order.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
    std::string edited;
    size_t at = 0;
    for (const Splice& splice : splices) {
        // `at` is the first byte not yet copied. The ranges must not overlap, since the length
        // splice.begin - at is unsigned and would wrap.
        edited.append(text_.substr(at, splice.begin - at)).append(splice.text);
        at = splice.end;
    }
    return edited.append(text_.substr(at));
}

// The card of `line` in `cards`, when there is one.
const Card* CardAtLine(const CardList& cards, size_t line) {
    const auto found = std::find_if(cards.cards.begin(), cards.cards.end(),
                                    [line](const Card& card) { return card.line == line; });
    return found == cards.cards.end() ? nullptr : &*found;
}

// Whether `card` reads as `values`; the first value it does not, in words.
CardWrite<void> ReadsAs(const Card* card, const CardValues& values) {
    if (card == nullptr) {
        return CardRefusal{_("the card would no longer be read")};
    }
    const CardValues read = ValuesOfCard(*card);
    // Compares all the fields, not just those that were written, so `values` must also hold what
    // the card already said in the others.
    for (const CardField field : kCardFields) {
        if (!SameField(read, values, field)) {
            return CardRefusal{Formatted(_("the card would give %s %s, not %s"),
                                         CardFieldText(field), CardFieldValue(read, field).c_str(),
                                         CardFieldValue(values, field).c_str())};
        }
    }
    return {};
}

}  // namespace

const char* CardFieldText(CardField field) {
    switch (field) {
        case CardField::kName:
            return _("the name");
        case CardField::kBirthday:
            return _("the birthday");
        case CardField::kEmail:
            return _("the e-mail address");
        case CardField::kAnniversary:
            return _("the anniversary");
    }
    return "";
}

std::string CardFieldValue(const CardValues& values, CardField field) {
    // "none" stands without quotes, so a missing value can be told from a name that is the word
    // none.
    const auto quoted = [](std::string_view text) {
        if (text.empty()) {
            return std::string("none");
        }
        std::string shown(1, '"');
        shown += Printable(text);
        return shown += '"';
    };
    switch (field) {
        case CardField::kName:
            return quoted(values.name);
        case CardField::kBirthday:
            return quoted(values.birthday.value_or(""));
        case CardField::kEmail:
            return quoted(values.email);
        case CardField::kAnniversary:
            return quoted(values.anniversary.value_or(""));
    }
    return "";
}

bool SameField(const CardValues& a, const CardValues& b, CardField field) {
    switch (field) {
        case CardField::kName:
            return a.name == b.name;
        case CardField::kBirthday:
            // An unset date equals an empty one, as in WriteDate, so the two ways of having no
            // date do not cause a refusal.
            return a.birthday.value_or("") == b.birthday.value_or("");
        case CardField::kEmail:
            return a.email == b.email;
        case CardField::kAnniversary:
            return a.anniversary.value_or("") == b.anniversary.value_or("");
    }
    return false;
}

// A Card holds an empty string for a missing date, which becomes an unset optional here. The order
// of the list must follow the members of CardValues, as nothing names them.
CardValues ValuesOfCard(const Card& card) {
    const auto given = [](const std::string& date) {
        return date.empty() ? std::nullopt : std::optional(date);
    };
    return {card.name, given(card.birthday), card.email, given(card.anniversary)};
}

CardWrite<std::string> EditCard(std::string_view file, const Card& card, const CardValues& to,
                                std::span<const CardField> fields,
                                const std::optional<CalendarDate>& today) {
    // The new lines are spliced in as UTF-8 bytes, which would corrupt a file in another encoding.
    if (!DecodeFile(file).charset.empty()) {
        return CardRefusal{
            Formatted(_("the file is not UTF-8 but %s"), DecodeFile(file).charset.c_str())};
    }
    // The mark is left out of the text so that the first line begins with BEGIN itself. The
    // offsets then count from behind it, and it is put back before the result.
    const size_t mark = file.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
    const std::string_view text = file.substr(mark);
    CardWrite<CardLayout> layout = LayoutOf(text, card.line);
    QUENDAL_TRY(layout);
    CardEditor editor(text, card, std::move(layout.Value()));
    // This only queues changes, and the first refusal returns before any text is built. A field
    // should be listed once, since a second write would queue the same range again.
    for (const CardField field : fields) {
        QUENDAL_TRY(editor.Write(to, field));
    }
    std::string edited = std::string(file.substr(0, mark)) + editor.Edited();
    // The reader has the last word. Taking out the preferred one of two e-mail lines, say, makes
    // the other the card's address, which is not what `to` asks for.
    QUENDAL_TRY(ReadsAs(CardAtLine(ReadVCards(edited, today), card.line), to));
    return edited;
}

CardWrite<std::string> NewCard(const CardValues& values, std::string_view uid,
                               std::string_view version, const std::optional<CalendarDate>& today) {
    // A card of empty FN and N lines, which the editor fills as it changes a
    // card's name, adding the other values before END.
    const std::string uidLine = version == kVersion40
                                    ? UidProperty(std::string(uid))
                                    : "UID:" + EscapedText(uid, TextFormat::kVCard);
    // FN and N must stay on the third and fourth line, the numbers set below. The UID comes after
    // them because its line may be folded into several.
    const std::string blank = "BEGIN:VCARD\r\nVERSION:" + std::string(version) +
                              "\r\nFN:\r\nN:;;;;\r\n" + FoldedLine(uidLine) + "END:VCARD\r\n";
    // Only the name has lines here. The other line numbers are left as a new Card has them, so
    // those values are added before END.
    Card card;
    card.line = 1;
    card.fullNameLine = 3;
    card.namePartsLine = 4;
    CardWrite<CardLayout> layout = LayoutOf(blank, card.line);
    QUENDAL_TRY(layout);
    CardEditor editor(blank, card, std::move(layout.Value()));
    for (const CardField field : kCardFields) {
        QUENDAL_TRY(editor.Write(values, field));
    }
    std::string made = editor.Edited();
    const CardList read = ReadVCards(made, today);
    QUENDAL_TRY(ReadsAs(CardAtLine(read, card.line), values));
    // The UID is not among the CardValues, so ReadsAs has not compared it. The text must also hold
    // one card and no more.
    if (read.cards.size() != 1 || read.cards.front().uid != uid) {
        return CardRefusal{
            Formatted(_("the UID \"%s\" would not be read back"), Printable(uid).c_str())};
    }
    return made;
}

std::optional<std::string> BirthdayValue(std::string_view stored, bool dashed) {
    const std::string text(stored);
    const char* dash = dashed ? "-" : "";
    if (IsYearlessBirthdayText(text.c_str())) {
        // The stored form is "0000-06-18", with the month at 5 and the day at 8, which gives
        // "--0618", or "--06-18" with dashes.
        return "--" + text.substr(5, 2) + dash + text.substr(8, 2);
    }
    // With the dashes required, the month and day stand at 5 and 8 here too: "1986-12-25" gives
    // "19861225". A real date can still be refused as one that is not storable.
    const auto date = ReadIsoDate(stored, Dashes::kRequired);
    if (!date || !IsStorableBirthday(*date)) {
        return std::nullopt;
    }
    return text.substr(0, 4) + dash + text.substr(5, 2) + dash + text.substr(8, 2);
}

std::string UidProperty(const std::string& uid) {
    // "urn:uuid:1" is written as it is, while "urn:x,1" takes the other way and becomes
    // "UID;VALUE=text:urn:x\,1".
    if (IsUri(uid) && uid.find(',') == std::string::npos) {
        return "UID:" + uid;
    }
    return "UID;VALUE=text:" + EscapedText(uid, TextFormat::kVCard);
}

}  // namespace quendal
