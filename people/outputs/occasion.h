// The yearly days of a person, its birthday and its anniversary, as
// quendal-people's outputs tell them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scan/birthday_date.h"

namespace quendal {

// The English ordinal of `n`: "1st", "2nd", "3rd", "4th", "11th", "12th",
// "13th", "21st", "101st", "111th".
std::string OrdinalText(int64_t n);

// "Anna & Tom: 10th anniversary"; "Anna & Tom: anniversary" when the years
// are not known, or none have passed yet.
std::string AnniversaryTitle(std::string_view name, std::optional<int64_t> years);

// The next day, today included, of a yearly date of `month` and `day`, as
// the page carries a day its month lacks (29 February is 1 March in a
// common year): the date and the days to it.
struct NextDay {
    CalendarDate date;
    int32_t offset = 0;
};
// Nothing for a month outside 1..12 or a day outside 1..31.
std::optional<NextDay> NextYearlyDay(int month, int day, const CalendarDate& today);

}  // namespace quendal
