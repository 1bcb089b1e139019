#include "scan/birthday_text.h"

#include <cstring>

#include "platform/decimal.h"

namespace quendal {

namespace {

// A blank this far in or further ends the date: what follows is a clock time
// or a remark that the page does not show.
constexpr size_t kFirstCutPosition = 10;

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

bool ReadBirthdayText(const char* text, BirthdayDate* date) {
    BracketText(text, &date->bracketed);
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
