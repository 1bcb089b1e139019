#!/usr/bin/env bash
# The first days of a year, on the page and in quendal-people's list: a
# birthday at the end of the last year that lies inside the window is just
# past, with the age reached then.
# Called as: bash year_turn.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")
export LC_TIME=C

make_people year_turn.people

# Eve's birthday was yesterday: the row and the comment say 36.
run_quendal '2027-01-01 12:00:00'
expect_rc 0
expect_golden year_turn/new_years_day.out "$OUT"
expect_golden year_turn/new_years_day.html "$PAGE"
run_at '2027-01-01 12:00:00' "$QUENDAL_PEOPLE" list
expect_rc 0
expect_golden year_turn/new_years_day.list "$OUT"

# Twenty days back on 2 January is 13 days back.
run_at '2027-01-02 12:00:00' "$QUENDAL_PEOPLE" list --past 29
expect_rc 0
expect_golden year_turn/second_of_january.list "$OUT"

# The widest window back: Eve 20 days back, Twenty December 31 days back and
# out of it.
run_quendal '2027-01-20 12:00:00' v_LastDays=-30
expect_rc 0
expect_golden year_turn/twentieth_of_january.html "$PAGE"

expect_open_calls 2
finish
