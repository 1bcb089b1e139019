#include "scan/birthday_text.h"

#include <cstring>

#include "calendar/calendar.h"
#include "platform/decimal.h"

namespace quendal {

namespace {

// A blank this far in or further ends the date: what follows is a clock time
// or a remark that the page does not show.
constexpr size_t kFirstCutPosition = 10;

// Any leap year: the year a year-less day of the month is judged in.
constexpr int kLeapYear = 2000;

// The two digits at `text`, or -1.
int TwoDigits(const char* text) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    const int tens = digit(text[0]);
    const int ones = digit(text[1]);
    return tens < 0 || ones < 0 ? -1 : tens * 10 + ones;
}

// Puts the normalised, cut text between brackets in `bracketed`, reusing its
// room from the previous entry.
void BracketText(const char* text, std::string* bracketed) {
    size_t length = strlen(text);
    const char* blank = static_cast<const char*>(memchr(text, ' ', length));
    if (blank != nullptr && size_t(blank - text) >= kFirstCutPosition) {
        length = size_t(blank - text);
    }
    bracketed->assign(1, '[');
    bracketed->append(text, length);
    for (size_t i = 1; i < bracketed->size(); ++i) {
        char& c = (*bracketed)[i];
        if (c == '/' || c == '-' || c == ':') {
            c = '.';
        }
    }
    bracketed->push_back(']');
}

// The start of the text after its first ".", or the text itself when there
// is none (so the number read from it repeats the one before).
const char* AfterFirstDot(const char* text) {
    const char* dot = strchr(text, '.');
    return dot == nullptr ? text : dot + 1;
}

}  // namespace

bool IsYearlessBirthdayText(const char* text) {
    const size_t prefix = strlen(kYearlessPrefix);
    if (strlen(text) != prefix + 5 || strncmp(text, kYearlessPrefix, prefix) != 0 ||
        text[prefix + 2] != '-') {
        return false;
    }
    const int month = TwoDigits(text + prefix);
    const int day = TwoDigits(text + prefix + 3);
    return IsDayOfSomeYear(month, day);
}

bool IsDayOfSomeYear(int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= TagePerMonat(month - 1, kLeapYear);
}

bool ReadBirthdayText(const char* text, BirthdayDate* date) {
    BracketText(text, &date->bracketed);
    date->yearKnown = !IsYearlessBirthdayText(text);
    if (!date->yearKnown) {
        const size_t prefix = strlen(kYearlessPrefix);
        date->month = uint8(TwoDigits(text + prefix));
        date->day = uint8(TwoDigits(text + prefix + 3));
        date->birthYear = 0;
        return true;
    }
    // Reading stops at the closing bracket as at any other non-digit.
    const char* rest = date->bracketed.c_str() + 1;
    int32 first = ReadDecimal(rest);
    rest = AfterFirstDot(rest);
    int32 second = ReadDecimal(rest);
    rest = AfterFirstDot(rest);
    int32 third = ReadDecimal(rest);

    if (first < kFirstBirthYear && third < kFirstBirthYear) {
        return false;
    }
    date->month = uint8(second);
    if (third >= kFirstBirthYear) {
        date->day = uint8(first);
        date->birthYear = third;
    }
    if (first >= kFirstBirthYear) {
        date->day = uint8(third);
        date->birthYear = first;
    }
    return true;
}

}  // namespace quendal
