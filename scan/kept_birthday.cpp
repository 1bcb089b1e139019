/*
 * Turns a record's fields into a plain Birthday value, from which the shown age and the calendar
 * day are worked out.
 */
#include "scan/kept_birthday.h"

namespace quendal {

Birthday BirthdayOf(const BirthdayRecord& record) {
    Birthday birthday;
    int32 rest = 1;
    record.FindInt32(kDayField, &birthday.offset);
    record.FindInt32(kAgeField, &birthday.age);
    record.FindInt32(kRestField, &rest);
    record.FindString(kNameField, &birthday.name);
    record.FindString(kEmailField, &birthday.email);
    record.FindString(kDateField, &birthday.date);
    record.FindBool(kNoYearField, &birthday.yearless);
    // Only a negative value means next year; zero counts as this side of 1 January.
    birthday.nextYear = rest < 0;
    return birthday;
}

std::optional<int64> ShownAge(const Birthday& birthday) {
    if (birthday.yearless) {
        return std::nullopt;
    }
    // Widened before the addition, which at INT32_MAX would overflow an int32.
    return int64(birthday.age) + (birthday.nextYear ? 1 : 0);
}

Datum BirthdayDay(const Birthday& birthday, const kelv_calday& today) {
    return Datum(today.year, today.month, today.day + birthday.offset);
}

}  // namespace quendal
