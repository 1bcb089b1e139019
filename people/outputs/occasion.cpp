#include "people/outputs/occasion.h"

#include <chrono>

namespace quendal {

namespace {

namespace chr = std::chrono;

// The day `day` of `month` in `year`, carried into the next month when the
// month is shorter.
chr::sys_days CarriedDay(int year, int month, int day) {
    return chr::sys_days(chr::year(year) / chr::month(unsigned(month)) / 1) + chr::days(day - 1);
}

}  // namespace

std::string OrdinalText(int64_t n) {
    const int64_t tens = n % 100;
    const int64_t ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1              ? "st"
                         : ones == 2              ? "nd"
                         : ones == 3              ? "rd"
                                                  : "th";
    return std::to_string(n) + suffix;
}

std::string AnniversaryTitle(std::string_view name, std::optional<int64_t> years) {
    std::string title(name);
    title += ": ";
    if (years && *years > 0) {
        title += OrdinalText(*years) + " ";
    }
    return title + "anniversary";
}

std::optional<NextDay> NextYearlyDay(int month, int day, const CalendarDate& today) {
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const chr::sys_days from = CarriedDay(today.year, today.month, today.day);
    chr::sys_days next = CarriedDay(today.year, month, day);
    if (next < from) {
        next = CarriedDay(today.year + 1, month, day);
    }
    const chr::year_month_day date(next);
    return NextDay{{int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))},
                   int32_t((next - from).count())};
}

}  // namespace quendal
