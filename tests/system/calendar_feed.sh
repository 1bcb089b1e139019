#!/usr/bin/env bash
# The calendar feed of quendal-people, read by parsers of its own field: the
# days, names and ages that Python's icalendar and libical expand from it
# over two years (one common, one leap) must equal those `quendal-people
# list` prints for the same people, day by day, 29 February and year-less
# birthdays among them, and so must the anniversaries and their years; libical must accept the file without an error. A
# later run keeps every event and its UID. Then a hostile folder (line breaks
# and control bytes meant to start cards and properties, bytes that are not
# UTF-8, the text specials, UIDs apart only in a control byte, the last day a
# date can name): its export read by Python's vobject and by quendal-people's
# own import, its feed by icalendar and libical, one card and one event for
# each person, with one UID of its own. Needs /usr/bin/python3 with
# icalendar, recurring_ical_events and vobject (exit 77 without).
# Called as: bash calendar_feed.sh QUENDAL_EXE SOURCE_DIR PEOPLE_EXE ICAL_CHECK_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
PEOPLE_EXE=$(realpath "$3")
ICAL_CHECK=$(realpath "$4")
/usr/bin/python3 -c 'import icalendar, recurring_ical_events, vobject' 2>/dev/null ||
    { echo "python3-icalendar, python3-recurring-ical-events or python3-vobject missing"; exit 77; }

FIXTURES=$SOURCE_DIR/tests/system/fixtures
make_people calendar.people
# The UID of a card, which the event takes over.
setfattr -n user.QUENDAL:uid -v "urn:uuid:2f6a1c9e-anna" "$PEOPLE/anna"
# Anniversaries beside birthdays (one on 29 February without its year) and
# of people without one, whose years over the two years are 1st to 4th,
# 11th to 14th, 21st and 22nd.
set_person_attr "$PEOPLE/anna" META:anniversary 1996-06-11
set_person_attr "$PEOPLE/mads" META:anniversary 0000-02-29
for couple in "couple|Anna & Tom|2026-03-03" "ines|Ines & Ole|2024-12-02" \
    "otto|Otto & Pia|2014-07-07" "ruth|Ruth & Sam|2006-09-09" "sven|Sven & Una|2016-11-11"; do
    IFS='|' read -r file name since <<<"$couple"
    : >"$PEOPLE/$file"
    set_person_attr "$PEOPLE/$file" META:name "$name"
    set_person_attr "$PEOPLE/$file" META:anniversary "$since"
done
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

rm -rf "$PEOPLE"
make_people hostile_cards.people
CARDS=$SCRATCH/cards.vcf
HOSTILE_FEED=$SCRATCH/hostile.ics
# What the cards cannot hold as stored is written changed and said.
run_at '2026-12-25 12:00:00' "$PEOPLE_EXE" export "$CARDS"
expect_rc 1
grep -q "^quendal-people: cr-name: the name exported changed" "$ERR" ||
    fail "the changed name is not said: $(cat "$ERR")"
run_at '2026-12-25 12:00:00' "$PEOPLE_EXE" calendar --out "$HOSTILE_FEED"
expect_rc 0
"$ICAL_CHECK" "$HOSTILE_FEED" "${FIRST//-/}" "${LAST//-/}" >"$SCRATCH/hostile.libical" ||
    fail "libical does not accept the hostile feed"
# The cards imported into an empty folder, by quendal-people's own reader.
HOME=$SCRATCH/again
mkdir -p "$HOME"
run_at '2026-12-25 12:00:00' "$PEOPLE_EXE" import "$CARDS"
[ "$RC" -le 1 ] || fail "the import of the export failed with $RC: $(cat "$ERR")"
/usr/bin/python3 "$SOURCE_DIR/tests/system/hostile_writes.py" "$FIXTURES/hostile_cards.people" \
    "$CARDS" "$HOSTILE_FEED" "$SCRATCH/hostile.libical" "$HOME/people" ||
    fail "a reader does not take the hostile cards or feed as written"
finish
