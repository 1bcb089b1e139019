#include "people/outputs/occasion.h"

#include <chrono>

#include "people/common/language.h"
#include "text/text.h"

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
    if (n == 1) {
        // TRANSLATORS: the ordinal of one, on its own: other languages
        // write it otherwise than 21st, 31st.
        return _("1st");
    }
    const int64_t tens = n % 100;
    const int64_t ones = n % 10;
    // TRANSLATORS: an ordinal by the English ending of its number (11th to
    // 13th, 21st, 22nd, 23rd, 24th...); a language with one ending gives
    // each the same.
    const char* form = tens >= 11 && tens <= 13 ? _("%lldth")
                       : ones == 1              ? _("%lldst")
                       : ones == 2              ? _("%lldnd")
                       : ones == 3              ? _("%lldrd")
                                                : _("%lldth");
    return Formatted(form, static_cast<long long>(n));
}

std::string AnniversaryTitle(std::string_view name, std::optional<int64_t> years) {
    const std::string shown(name);
    if (years && *years > 0) {
        return Formatted(_("%s: %s anniversary"), shown.c_str(), OrdinalText(*years).c_str());
    }
    return Formatted(_("%s: anniversary"), shown.c_str());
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
