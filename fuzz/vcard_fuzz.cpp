// A vCard file comes from anywhere: any bytes must be read without a fault,
// and every card read must have a name, valid UTF-8 in every text, and a
// birthday that is empty or one the birthday page reads as the date it is.
// The first byte also picks a charset for a lone value, so that the value
// decoding of every converter is reached on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "people/vcard/charset.h"
#include "people/vcard/vcard.h"
#include "scan/birthday_date.h"
#include "scan/birthday_text.h"

namespace {

constexpr quendal::CalendarDate kToday{2024, 6, 15};

constexpr std::string_view kCharsets[] = {
    "",         "UTF-8",    "SHIFT_JIS",   "ISO-8859-1", "WINDOWS-1252", "UTF-16LE",
    "UTF-16BE", "UTF-32LE", "ISO-2022-JP", "GB18030",    "X-MARTIAN",    "UTF-7//IGNORE",
};

bool IsValidUtf8(const std::string& text) {
    std::vector<size_t> replacedAt;
    return quendal::vcard::ValidUtf8(text, &replacedAt) == text && replacedAt.empty();
}

bool IsSoundBirthday(const std::string& birthday) {
    if (birthday.empty() || quendal::IsYearlessBirthdayText(birthday.c_str()))
        return true;
    const auto date = quendal::ReadIsoDate(birthday, quendal::Dashes::kRequired);
    return date && quendal::IsStorableBirthday(*date) && !quendal::IsAfter(*date, kToday);
}

void CheckCards(std::string_view bytes) {
    const quendal::CardList list = quendal::ReadVCards(bytes, kToday);
    for (const quendal::Card& card : list.cards) {
        if (card.name.empty() || !IsValidUtf8(card.name) || !IsValidUtf8(card.email) ||
            !IsValidUtf8(card.uid) || !IsSoundBirthday(card.birthday) || card.line == 0)
            abort();
    }
    if (!list.cards.empty() && !list.sawCard)
        abort();
}

void CheckValue(std::string_view bytes) {
    if (bytes.empty())
        return;
    const std::string_view charset = kCharsets[uint8_t(bytes[0]) % std::size(kCharsets)];
    const quendal::vcard::ValueText value = quendal::vcard::DecodeValue(bytes.substr(1), charset);
    if (!IsValidUtf8(value.text))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckCards(bytes);
    CheckValue(bytes);
    return 0;
}
