// Reading the text of a Person file's birthday attribute: normalising it,
// the bracketed form shown on the page, and the month, day and birth year.
#pragma once

#include <string>

#include "platform/support_defs.h"

namespace quendal {

// The earliest year a birthday text can name; a smaller first or third
// number is a day or a month.
constexpr int32 kFirstBirthYear = 1800;

// The numbers a birthday text is read as: all a walk needs of most entries.
struct BirthdayParts {
    uint8 month = 0;      // low 8 bits of the number read; not held to 1..12
    uint8 day = 0;        // low 8 bits of the number read; not held to 1..31
    int32 birthYear = 0;  // 0 when the year is not known
    bool yearKnown = true;
    bool outsized = false;  // the month or day read lay outside 0..255
};

// How a reader takes a month or day read outside 0..255. quendal's page keeps
// its low 8 bits, as the stored files were written against (1970-258-01 is 1
// February there); for quendal-people's readers such a text is no date.
enum class OutsizedNumbers { kLowBits, kNoDate };

// Whether the numbers read are a date for a reader that takes outsized ones
// as `rule` says.
inline bool IsDateUnder(const BirthdayParts& day, OutsizedNumbers rule) {
    return !(day.outsized && rule == OutsizedNumbers::kNoDate);
}

struct BirthdayDate : BirthdayParts {
    std::string bracketed;  // "[1970.05.17]": the normalised, cut text in brackets
};

// A birthday whose year is not known is stored as exactly "0000-MM-DD": a
// month 1..12 and a day of that month in a leap year, so 29 February too.
// Its first and third numbers are both below 1800, so pages of earlier
// versions pass it over rather than misread it.
constexpr char kYearlessPrefix[] = "0000-";
bool IsYearlessBirthdayText(const char* text);
// True for a day that some year has: 29 February is one.
bool IsDayOfSomeYear(int month, int day);

// Reads `text` (the attribute's bytes up to their first NUL). A year-less
// birthday is read by its month and day with yearKnown false. Any other text
// is false when neither the first nor the third number is a year of kFirstBirthYear or
// more: such a birthday cannot be measured and its entry is passed over.
bool ReadBirthdayText(const char* text, BirthdayDate* date);
// The same reading without the bracketed text, which only the people kept
// need: it makes no string.
bool ReadBirthdayParts(const char* text, BirthdayParts* day);
// Puts the bracketed text of ReadBirthdayText in `bracketed`, reusing its
// room.
void BracketBirthdayText(const char* text, std::string* bracketed);

// The fewest bytes a birthday attribute must hold to be read at all (the
// text and its NUL); shorter ones are passed over.
constexpr ssize_t kMinBirthdayBytes = 10;
// Likewise for a name and an e-mail address.
constexpr ssize_t kMinNameBytes = 2;
constexpr ssize_t kMinEmailBytes = 2;
// The most bytes of a Person attribute that are read.
constexpr size_t kAttrReadBytes = 1024;

}  // namespace quendal
