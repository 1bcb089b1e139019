// The birthday text of a Person file comes from anywhere: any bytes must be
// read without a fault, and an accepted text must name a year of 1800 on or
// be a year-less birthday with a real month and day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan/birthday_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    quendal::BirthdayDate date;
    if (quendal::ReadBirthdayText(text.c_str(), &date)) {
        if (date.yearKnown ? date.birthYear < quendal::kFirstBirthYear
                           : !quendal::IsYearlessBirthdayText(text.c_str()) || date.month < 1 ||
                                 date.month > 12 || date.day < 1 || date.day > 31)
            abort();
        if (date.bracketed.empty() || date.bracketed.front() != '[' || date.bracketed.back() != ']')
            abort();
    }
    return 0;
}
