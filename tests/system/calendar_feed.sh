#!/usr/bin/env bash
# The calendar feed of quendal-people, read by parsers of its own field: the
# days, names and ages that Python's icalendar and libical expand from it
# over two years (one common, one leap) must equal those `quendal-people
# list` prints for the same people, day by day, 29 February and year-less
# birthdays among them; libical must accept the file without an error. A
# later run keeps every event and its UID. Needs /usr/bin/python3 with
# icalendar and recurring_ical_events (exit 77 without).
# Called as: bash calendar_feed.sh QUENDAL_EXE SOURCE_DIR PEOPLE_EXE ICAL_CHECK_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
PEOPLE_EXE=$(realpath "$3")
ICAL_CHECK=$(realpath "$4")
/usr/bin/python3 -c 'import icalendar, recurring_ical_events' 2>/dev/null ||
    { echo "python3-icalendar or python3-recurring-ical-events missing"; exit 77; }

FIXTURES=$SOURCE_DIR/tests/system/fixtures
make_people calendar.people
# The UID of a card, which the event takes over.
setfattr -n user.QUENDAL:uid -v "urn:uuid:2f6a1c9e-anna" "$PEOPLE/anna"
FEED=$XDG_DATA_HOME/quendal/birthdays.ics
FIRST=2027-01-01
LAST=2028-12-31
ALARM=3

run_at '2026-12-25 12:00:00' "$PEOPLE_EXE" calendar --alarm $ALARM
expect_rc 0
[ "$(cat "$OUT")" = "$FEED" ] || fail "the feed's path: <$(cat "$OUT")>, expected <$FEED>"
[ ! -s "$ERR" ] || fail "error output: $(cat "$ERR")"
grep -q '^UID:urn:uuid:2f6a1c9e-anna.$' "$FEED" || fail "the card's UID is not the event's"

"$ICAL_CHECK" "$FEED" "${FIRST//-/}" "${LAST//-/}" >"$SCRATCH/libical" ||
    fail "libical does not accept the feed"
# The checker is no rubber stamp: a rule it cannot read is an error.
sed 's/^RRULE:FREQ=YEARLY/RRULE:FREQ=SOMETIMES/' "$FEED" >"$SCRATCH/damaged.ics"
! "$ICAL_CHECK" "$SCRATCH/damaged.ics" "${FIRST//-/}" "${LAST//-/}" >/dev/null 2>&1 ||
    fail "libical accepts a damaged feed"

# The widest window, 60 days at a time, covers every day from FIRST to LAST.
: >"$SCRATCH/listed"
day=$FIRST
while [[ ! $day > $LAST ]]; do
    faketime "$day 12:00:00" "$PEOPLE_EXE" list --days 59 --past 0 >>"$SCRATCH/listed"
    day=$(date -d "$day + 60 days" +%F)
done
/usr/bin/python3 "$SOURCE_DIR/tests/system/calendar_feed.py" "$FEED" "$SCRATCH/listed" \
    "$SCRATCH/libical" $FIRST $LAST $ALARM || fail "the feed and the list disagree"

# Half a year later: every event as it was, only the stamps are new.
cp "$FEED" "$SCRATCH/first.ics"
run_at '2027-06-01 08:00:00' "$PEOPLE_EXE" calendar --alarm $ALARM
expect_rc 0
diff <(grep -v '^DTSTAMP:' "$SCRATCH/first.ics") <(grep -v '^DTSTAMP:' "$FEED") >&2 ||
    fail "a later run changed more than the stamps"
! cmp -s "$SCRATCH/first.ics" "$FEED" || fail "a later run kept the earlier stamps"

run_at "2026-12-25 12:00:00" "$PEOPLE_EXE" calendar --out - --alarm $ALARM
expect_rc 0
diff <(grep -v '^DTSTAMP:' "$OUT") <(grep -v '^DTSTAMP:' "$FEED") >&2 ||
    fail "--out - differs from the feed file"
# Standard output that takes nothing is an error, not a calendar written.
RC=0
"$PEOPLE_EXE" calendar --out - >/dev/full 2>"$ERR" || RC=$?
expect_rc 2
grep -q "cannot write the calendar to standard output" "$ERR" || fail "a full disk unreported: $(cat "$ERR")"
finish
