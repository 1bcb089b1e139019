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

// The length of the text that is read: up to a blank this far in or
// further, else the whole text.
size_t CutLength(const char* text) {
    const size_t length = strlen(text);
    const char* blank = static_cast<const char*>(memchr(text, ' ', length));
    return blank != nullptr && size_t(blank - text) >= kFirstCutPosition ? size_t(blank - text)
                                                                         : length;
}

// Turns every separator of a date into the "." it is read and shown as.
void NormaliseSeparators(char* from, char* end) {
    for (char* c = from; c != end; ++c) {
        if (*c == '/' || *c == '-' || *c == ':') {
            *c = '.';
        }
    }
}

// The form quendal-people stores, 'd' standing for a digit: nearly every
// birthday a folder holds.
constexpr char kStoredForm[] = "dddd-dd-dd";

bool IsStoredForm(const char* text) {
    // Each character is looked at only once those before it matched, so the
    // reading never passes the text's end.
    for (size_t i = 0; kStoredForm[i] != '\0'; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kStoredForm[i] == 'd' ? !digit : text[i] != kStoredForm[i]) {
            return false;
        }
    }
    return text[sizeof kStoredForm - 1] == '\0';
}

// The birthday of the three numbers read: year, month, day when the first
// is a year, else day, month, year; false when neither end is one.
bool TakeNumbers(int32 first, int32 second, int32 third, BirthdayParts* date) {
    if (first < kFirstBirthYear && third < kFirstBirthYear) {
        return false;
    }
    int32 day = first;
    date->birthYear = third;
    if (first >= kFirstBirthYear) {
        day = third;
        date->birthYear = first;
    }
    date->month = uint8(second);
    date->day = uint8(day);
    date->outsized = date->month != second || date->day != day;
    return true;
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

void BracketBirthdayText(const char* text, std::string* bracketed) {
    const size_t length = CutLength(text);
    bracketed->assign(1, '[');
    bracketed->append(text, length);
    NormaliseSeparators(bracketed->data() + 1, bracketed->data() + bracketed->size());
    bracketed->push_back(']');
}

bool ReadBirthdayText(const char* text, BirthdayDate* date) {
    BracketBirthdayText(text, &date->bracketed);
    return ReadBirthdayParts(text, date);
}

// The stored form is read straight from its digits, to the numbers the
// reading of any other text finds in it. Any other text is read from its
// normalised, cut form, copied to the stack when it is as short as a date
// usually is.
bool ReadBirthdayParts(const char* text, BirthdayParts* date) {
    date->yearKnown = !IsYearlessBirthdayText(text);
    if (!date->yearKnown) {
        const size_t prefix = strlen(kYearlessPrefix);
        date->month = uint8(TwoDigits(text + prefix));
        date->day = uint8(TwoDigits(text + prefix + 3));
        date->birthYear = 0;
        date->outsized = false;
        return true;
    }
    if (IsStoredForm(text)) {
        return TakeNumbers(TwoDigits(text) * 100 + TwoDigits(text + 2), TwoDigits(text + 5),
                           TwoDigits(text + 8), date);
    }
    constexpr size_t kUsualLength = 64;
    char usual[kUsualLength];
    std::string unusual;
    const size_t length = CutLength(text);
    char* cut = usual;
    if (length < kUsualLength) {
        memcpy(usual, text, length);
        usual[length] = '\0';
    } else {
        unusual.assign(text, length);
        cut = unusual.data();
    }
    NormaliseSeparators(cut, cut + length);
    // Reading stops at the end of the cut text as at any other non-digit.
    const char* rest = cut;
    int32 first = ReadDecimal(rest);
    rest = AfterFirstDot(rest);
    int32 second = ReadDecimal(rest);
    rest = AfterFirstDot(rest);
    int32 third = ReadDecimal(rest);
    return TakeNumbers(first, second, third, date);
}

}  // namespace quendal
