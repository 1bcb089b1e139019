// The one decoding of a BirthdayRecord's fields, and what every reader of a
// kept birthday works out of it alike.
#pragma once

#include <optional>

#include "calendar/calendar.h"
#include "platform/support_defs.h"
#include "scan/scan.h"

namespace quendal {

// The birthday a record tells; its texts point into the record, which must
// outlive the value.
Birthday BirthdayOf(const BirthdayRecord& record);

// The age a row shows: a birthday of next year turns one more, which the
// page writes after its dot. Nothing without a year.
std::optional<int64> ShownAge(const Birthday& birthday);

// The day of the birthday, its fields carried past the month's end as the
// calendar carries them.
Datum BirthdayDay(const Birthday& birthday, const kelv_calday& today);

}  // namespace quendal
