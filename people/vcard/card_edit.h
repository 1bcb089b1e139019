// Writing a person's values into vCard text: the lines of one card of a
// file changed in place, every other byte of the file kept, and a new card.
// Pure text work, no file system: the store reads and replaces the files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "people/vcard/vcard.h"
#include "platform/system.h"

namespace quendal {

// The values of a person that a card holds, in the stored forms of a Person
// file (a birthday "YYYY-MM-DD", or YearlessBirthdayText).
struct CardValues {
    std::string name;
    std::optional<std::string> birthday;
    std::string email;  // none when empty
    std::optional<std::string> anniversary = std::nullopt;
};

// The values a card's lines are written for. A new one is added here and
// in kCardFields, in CardValues and ValuesOfCard, and in the switches of
// card_edit.cpp that the compiler then names (the editor's Write among
// them); write_back.cpp's ValuesOf takes it from the Person.
enum class CardField { kName, kBirthday, kEmail, kAnniversary };
inline constexpr CardField kCardFields[] = {CardField::kName, CardField::kBirthday,
                                            CardField::kEmail, CardField::kAnniversary};
// "the name", "the birthday", "the e-mail address", "the anniversary".
const char* CardFieldText(CardField field);
// The field's value as a user reads it: "none" when there is none.
std::string CardFieldValue(const CardValues& values, CardField field);
bool SameField(const CardValues& a, const CardValues& b, CardField field);

// The values a card was read as.
CardValues ValuesOfCard(const Card& card);

// Why a card cannot be written as asked, in words; nothing was changed.
struct CardRefusal {
    std::string why;
};
template <typename T>
using CardWrite = platform::Result<T, CardRefusal>;

// `file` (the bytes ReadVCards read `card` from) with the lines of `fields`
// of the card changed to hold `to`: a value's property line replaced (its
// group and parameters kept, but those of the old value's encoding), a
// value that is gone its line removed, a new one a line added before the
// card's END; N kept in step with FN. The new lines are in the card's
// version, with its line ends, folded as it is; every other byte of the
// file stays as it was. The result is read back: unless the card then reads
// as `to` in all of its values, nothing is written and the reason is given.
// `today` is the reader's.
CardWrite<std::string> EditCard(std::string_view file, const Card& card, const CardValues& to,
                                std::span<const CardField> fields,
                                const std::optional<CalendarDate>& today = LocalToday());

// A new card of `version` ("2.1", "3.0" or "4.0") with CRLF line ends that
// reads as `values`, with the UID `uid`; a refusal when it would not.
CardWrite<std::string> NewCard(const CardValues& values, std::string_view uid,
                               std::string_view version,
                               const std::optional<CalendarDate>& today = LocalToday());

// BDAY's value for a stored birthday in vCard 4.0's basic date forms
// ("19700517", "--0517"), or with `dashed` in the extended ones
// ("1970-05-17", "--05-17"); nothing for a text that is no such date.
std::optional<std::string> BirthdayValue(std::string_view stored, bool dashed);

// The UID line of a vCard 4.0 card. A UID is a URI in vCard 4.0 unless its
// VALUE says text (RFC 6350 6.7.6). A URI is written as it is, since a URI
// has no escapes of TEXT's, unless it holds a comma, which readers take for
// the end of a value in a list (RFC 6350 3.4 asks every comma escaped); any
// other UID as text, escaped as text is.
std::string UidProperty(const std::string& uid);

}  // namespace quendal
