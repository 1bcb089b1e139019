// The birthday calendar: every person of the people folder whose birthday
// the page can list, and each anniversary read so, as one all-day event a
// year in an iCalendar feed that calendar programs subscribe to as a file.
#pragma once

#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/exit_code.h"
#include "people/common/usage.h"
#include "platform/support_defs.h"

namespace quendal {

// What `quendal-people calendar` was asked for.
struct CalendarRequest {
    std::optional<std::string> out;  // a file, or "-" for standard output; else the feed file
    std::optional<int32> alarmDays;  // a reminder this many days before each birthday
};

// The most days a reminder may come before the birthday: a year.
constexpr int32 kMostAlarmDays = 365;

// The request of the arguments after "calendar".
Parsed<CalendarRequest> ParseCalendar(const std::vector<std::string>& args);

// Writes the calendar of ~/people where `request` says, whole or not at all,
// and prints the path of a file written. The exit code: 0; 1 when a person
// the page could list was left out (each named on `err`); 2 when the people
// folder cannot be read through or the calendar cannot be written.
ExitCode WriteCalendar(const CalendarRequest& request, std::ostream& out, std::ostream& err);

// One person of the calendar.
struct CalendarPerson {
    std::string name;
    uint8 month = 0;  // as the birthday text is read, not yet carried
    uint8 day = 0;
    int32 birthYear = 0;       // 0 when the year is not known; of an anniversary, its first year
    std::string uid;           // the event's UID, as WrittenUids gives it
    bool anniversary = false;  // the person's anniversary, not its birthday
};

// The day of a yearly event: a month and a day of it, or, for a day the
// page counts from the year's start (29 February is the 60th day: in a
// common year 1 March), that count.
struct EventDay {
    int month = 0;
    int day = 0;
    int yearDay = 0;  // 0 unless the event falls on this day of each year
};

// The event day of a birthday read as `month` and `day`, carried as the page
// carries them; nothing for one the page carries across a year's end.
std::optional<EventDay> EventDayOf(uint8 month, uint8 day);

// The whole calendar of `people`, stamped with the time `stamp`.
std::string CalendarText(const std::vector<CalendarPerson>& people, std::optional<int32> alarmDays,
                         time_t stamp);

}  // namespace quendal
