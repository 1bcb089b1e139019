// A kept birthday as its readers see it: the page's rows, the terminal
// list, the desktop notes. The one decoding of a BirthdayRecord's fields.
#pragma once

#include <optional>

#include "calendar/calendar.h"
#include "platform/support_defs.h"
#include "scan/scan.h"

namespace quendal {

// The texts point into the record, which must outlive the value.
struct Birthday {
    const char* name = "";
    const char* email = "";  // kNoEmail for a person without one
    const char* date = "";   // the birthday text in brackets
    int32 offset = 0;        // days from today
    int32 age = 0;           // as stored: the age reached this year (last year's, for its birthday)
    bool nextYear = false;   // on or after next 1 January
    bool yearless = false;   // no year known: `age` means nothing
    const char* path = "";   // the Person file's
    const char* text = "";   // the birthday attribute as read
};

Birthday BirthdayOf(const BirthdayRecord& record);

// The age a row shows: a birthday of next year turns one more, which the
// page writes after its dot. Nothing without a year.
std::optional<int64> ShownAge(const Birthday& birthday);

// The day of the birthday, its fields carried past the month's end as the
// calendar carries them.
Datum BirthdayDay(const Birthday& birthday, const kelv_calday& today);

}  // namespace quendal
