"""The calendar feed read by an independent parser, against the terminal list.

Python's icalendar reads the feed and recurring_ical_events expands every
event over the days FIRST to LAST; the birthdays that gives (day, name, age)
must be exactly those that `quendal-people list` printed for those days, and
those that libical's expansion printed. The feed's own form is checked on its
bytes: CRLF line ends, lines of at most 75 octets that each hold whole UTF-8
characters, one UID per event, all-day yearly events, and the reminder ALARM
days before.

Called as: calendar_feed.py FEED LISTED LIBICAL FIRST LAST ALARM
"""

import datetime
import re
import sys

import icalendar
import recurring_ical_events

BORN = re.compile(r"^(.*) \(born (\d{4})\)$")
# "Anna & Tom: anniversary (since 2016)", the feed's; without the year when
# it is not known.
SINCE = re.compile(r"^(.*: anniversary)(?: \(since (\d{4})\))?$")
# "Anna & Tom: 11th anniversary", the list's.
ORDINAL = re.compile(r"^(.*): (\d+)(st|nd|rd|th) anniversary$")
# "Mon  1 Mar 2027  in 5 days   Name (57)": the date, the when column of
# twelve, then the name and, for a known year, the age.
LISTED = re.compile(r"^\w{3} +(\d{1,2}) (\w{3}) (\d{4})  .{12}(.*?)(?: \((-?\d+)\))?$")
# The list shows a backslash and control bytes as \xNN, for a terminal.
SHOWN_BYTE = re.compile(r"\\x([0-9a-f]{2})")

problems = []


def check(condition, text):
    if not condition:
        problems.append(text)


def english_suffix(number):
    if number % 100 in (11, 12, 13):
        return "th"
    return {1: "st", 2: "nd", 3: "rd"}.get(number % 10, "th")


def birthday(day, summary):
    """A feed occurrence as the list shows it: the name, the age turned;
    for an anniversary, "NAME: anniversary" and its years (none on its
    first day, which the list shows without a count)."""
    since = SINCE.match(summary)
    if since:
        years = day.year - int(since.group(2)) if since.group(2) else None
        return (day, since.group(1), years or None)
    born = BORN.match(summary)
    if born:
        return (day, born.group(1), day.year - int(born.group(2)))
    return (day, summary, None)


def check_wire_form(raw):
    check(raw.endswith(b"\r\n"), "the feed does not end with CRLF")
    check(b"\n" not in raw.replace(b"\r\n", b""), "a line ends without CR LF")
    lines = raw.split(b"\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        check(len(line) <= 75, f"line {number} holds {len(line)} octets")
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            problems.append(f"line {number} splits a UTF-8 character: {line!r}")
    return sum(1 for line in lines if line.startswith(b" "))


def check_events(calendar, alarm):
    events = calendar.walk("VEVENT")
    uids = [str(event["UID"]) for event in events]
    check(len(set(uids)) == len(uids), f"UIDs repeat: {uids}")
    for event in events:
        summary = str(event["SUMMARY"])
        check("DTSTAMP" in event, f"{summary}: no DTSTAMP")
        start = event["DTSTART"].dt
        check(type(start) is datetime.date, f"{summary}: DTSTART {start} is no day")
        check(event["RRULE"]["FREQ"] == ["YEARLY"], f"{summary}: not yearly")
        alarms = event.walk("VALARM")
        check(len(alarms) == 1, f"{summary}: {len(alarms)} alarms")
        for found in alarms:
            check(found["ACTION"] == "DISPLAY", f"{summary}: alarm {found['ACTION']}")
            check(found["TRIGGER"].dt == -datetime.timedelta(days=alarm),
                  f"{summary}: alarm at {found['TRIGGER'].dt}")
            check(str(found["DESCRIPTION"]) == summary, f"{summary}: alarm text differs")
    return events


def listed_birthdays(path, first, last):
    found = set()
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            match = LISTED.match(line.rstrip("\n"))
            if not match:
                problems.append(f"list line not understood: {line!r}")
                continue
            day = datetime.datetime.strptime(" ".join(match.group(1, 2, 3)), "%d %b %Y").date()
            if first <= day <= last:
                age = int(match.group(5)) if match.group(5) is not None else None
                name = SHOWN_BYTE.sub(lambda byte: chr(int(byte.group(1), 16)), match.group(4))
                ordinal = ORDINAL.match(name)
                if ordinal:
                    years = int(ordinal.group(2))
                    check(ordinal.group(3) == english_suffix(years), f"list line: {line!r}")
                    name, age = ordinal.group(1) + ": anniversary", years
                found.add((day, name, age))
    return found


def libical_birthdays(path):
    with open(path, encoding="utf-8") as lines:
        return {birthday(datetime.date.fromisoformat(day), summary)
                for day, summary in (line.rstrip("\n").split("\t", 1) for line in lines)}


def compare(name, got, expected):
    for missing in sorted(expected - got, key=str):
        problems.append(f"{name} lacks {missing}")
    for extra in sorted(got - expected, key=str):
        problems.append(f"{name} has more: {extra}")


def main():
    feed_path, listed_path, libical_path, first_text, last_text, alarm = sys.argv[1:]
    first = datetime.date.fromisoformat(first_text)
    last = datetime.date.fromisoformat(last_text)
    with open(feed_path, "rb") as feed_file:
        raw = feed_file.read()
    folded = check_wire_form(raw)
    calendar = icalendar.Calendar.from_ical(raw)
    events = check_events(calendar, int(alarm))
    feed = {birthday(event["DTSTART"].dt, str(event["SUMMARY"]))
            for event in recurring_ical_events.of(calendar).between(
                first, last + datetime.timedelta(days=1))}
    compare("the list", listed_birthdays(listed_path, first, last), feed)
    compare("libical", libical_birthdays(libical_path), feed)
    # Both sides agreeing is not enough where both could drop the same day.
    leap = {(day, name) for day, name, _ in feed if name.startswith("L")}
    check(leap == {(datetime.date(2027, 3, 1), "Lea Leapling"),
                   (datetime.date(2028, 2, 29), "Lea Leapling"),
                   (datetime.date(2027, 3, 1), "Lior Leapday"),
                   (datetime.date(2028, 2, 29), "Lior Leapday")},
          f"29 February: {sorted(leap)}")
    years = sorted({age for _, name, age in feed if name.endswith(": anniversary") and age})
    check(years == [1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 31, 32],
          f"the anniversaries' years: {years}")
    check(any(day == datetime.date(2027, 3, 1) and name == "Mads March: anniversary"
              for day, name, _ in feed), "the anniversary of 29 February in a common year")
    check(folded > 0, "no line was folded")
    days = (last - first).days + 1
    print(f"{len(events)} events over {days} days ({first} to {last}): {len(feed)} birthdays, "
          f"{folded} folded lines")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    print("the feed's birthdays, libical's and quendal-people list's agree day by day")
    return 0


sys.exit(main())
