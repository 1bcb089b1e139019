#!/usr/bin/env bash
# quendal-people list and settings against quendal's own runs on
# 2026-12-20: the list holds the page's people in the page's order, a window
# given for one call stores nothing, and settings shows what an edit stored
# and what a reset brings back.
# Called as: bash terminal_list.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")
WHEN='2026-12-20 12:00:00'
export LC_TIME=C

# people WHEN [ARG...]: quendal-people at WHEN, as run_at.
people() {
    local when=$1
    shift
    run_at "$when" "$QUENDAL_PEOPLE" "$@"
}

# The names of the page's rows, in its order.
page_names() {
    sed -n "s/^<td width='40%'><a href='[^']*'>\\(.*\\)<\\/a><\\/td>$/\\1/p" "$PAGE"
}

settings_dump() {
    getfattr --absolute-names -d -m - "$SETTINGS" 2>/dev/null
}

make_people list.people
run_quendal "$WHEN"
people "$WHEN" list
expect_rc 0
[ ! -s "$ERR" ] || fail "list wrote errors: $(cat "$ERR")"
expect_golden terminal_list/list.out "$OUT"
# The list's names are the page's, in its order.
list_names=$(sed -E 's/^.{29}//; s/ \([0-9]+\)$//' "$OUT")
[ "$list_names" = "$(page_names)" ] || fail "list order <$list_names>, page order <$(page_names)>"

# A window for one call: today, the day after and the two days before.
before=$(settings_dump)
people "$WHEN" list --days 1 --past 2
expect_rc 0
[ "$(cut -c18-29 "$OUT" | sed 's/ *$//' | paste -sd,)" = "2 days ago,yesterday,today,tomorrow" ] ||
    fail "list --days 1 --past 2: $(cat "$OUT")"
[ "$(settings_dump)" = "$before" ] || fail "list --days --past changed the settings"

# Nothing in the window: nothing printed, exit 0, for cron.
people '2026-06-15 12:00:00' list --days 3 --past 0
expect_rc 0
[ ! -s "$OUT" ] && [ ! -s "$ERR" ] || fail "an empty window printed: <$(cat "$OUT" "$ERR")>"

people "$WHEN" list --days 366
expect_rc 2
grep -q -- "--days needs a number of days from 0 to 365" "$ERR" || fail "list --days 366: $(cat "$ERR")"

run_quendal "$WHEN" v_NextDays=29
people "$WHEN" settings
expect_rc 0
grep -qx "v_NextDays=29" "$OUT" || fail "settings after v_NextDays=29: $(cat "$OUT")"
grep -qxF "settings file: $SETTINGS" "$OUT" || fail "settings names no file: $(cat "$OUT")"

people "$WHEN" settings --reset
expect_rc 0
head -n 1 "$OUT" | grep -q "back to their defaults" || fail "settings --reset: $(cat "$OUT")"
grep -qx "v_NextDays=45" "$OUT" || fail "settings --reset: $(cat "$OUT")"
expect_settings "n_Days= Days" "n_Today= Today:" "n_nextYear= next Year:" \
    "n_Headline= next Birthdays:" v_LastDays=-3 v_NextDays=45

finish
