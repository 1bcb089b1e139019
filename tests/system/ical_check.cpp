// An iCalendar file as libical reads it, the parser that desktop calendars
// build on: exit 1 when the parser or its checks of the standard's rules
// report an error, else one line "YYYY-MM-DD<TAB>SUMMARY" for each day an
// event recurs on from FIRST to LAST (YYYYMMDD, both included).
// Called as: ical_check FILE FIRST LAST
#include <libical/ical.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Compares calendar dates only and ignores the time of day, so an event at 18:00 on the last day
// still counts.
bool InRange(const icaltimetype& day, const icaltimetype& first, const icaltimetype& last) {
    return icaltime_compare_date_only(day, first) >= 0 &&
           icaltime_compare_date_only(day, last) <= 0;
}

void PrintDay(const icaltimetype& day, icalcomponent* event) {
    std::printf("%04d-%02d-%02d\t%s\n", day.year, day.month, day.day,
                icalcomponent_get_summary(event));
}

// Without a recurrence rule the start day is the only candidate. With one, the iterator counts up
// from the start, not from `first`.
void PrintDays(icalcomponent* event, const icaltimetype& first, const icaltimetype& last) {
    icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
    const icaltimetype start = icalcomponent_get_dtstart(event);
    if (rule == nullptr) {
        if (InRange(start, first, last)) {
            PrintDay(start, event);
        }
        return;
    }
    icalrecur_iterator* days = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
    // A rule that ends by itself yields a null time; one without an end is stopped by `last`.
    // Weekly from 20240101 with the range 20240110 to 20240120 gives the 1st and 8th, skipped
    // below, prints the 15th and stops at the 22nd.
    for (icaltimetype day = icalrecur_iterator_next(days);
         !icaltime_is_null_time(day) && icaltime_compare_date_only(day, last) <= 0;
         day = icalrecur_iterator_next(days)) {
        if (InRange(day, first, last)) {
            PrintDay(day, event);
        }
    }
    icalrecur_iterator_free(days);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: ical_check FILE FIRST LAST\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Catches a file that did not open. An empty one sets the fail bit on `text` instead, and so
    // goes on to the parser.
    if (!file) {
        std::cerr << "ical_check: cannot read " << argv[1] << "\n";
        return 2;
    }
    icalcomponent* calendar = icalparser_parse_string(text.str().c_str());
    // Several top-level components come back wrapped in a root of another kind, which is refused
    // here too.
    if (calendar == nullptr || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
        std::cerr << "ical_check: no calendar in " << argv[1] << "\n";
        return 1;
    }
    // Must run before the count: it records each broken rule as an X-LIC-ERROR property in the
    // tree, beside those the parser left.
    icalrestriction_check(calendar);
    if (const int errors = icalcomponent_count_errors(calendar); errors > 0) {
        std::cerr << "ical_check: " << errors << " errors, marked X-LIC-ERROR:\n"
                  << icalcomponent_as_ical_string(calendar);
        icalcomponent_free(calendar);
        return 1;
    }
    const icaltimetype first = icaltime_from_string(argv[2]);
    const icaltimetype last = icaltime_from_string(argv[3]);
    // The calendar itself holds the position of this walk, so nothing in the loop may start
    // another over its components.
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        PrintDays(event, first, last);
    }
    icalcomponent_free(calendar);
    return 0;
}
