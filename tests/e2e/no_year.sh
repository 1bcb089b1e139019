#!/usr/bin/env bash
# Birthdays without a year on 2026-12-20: listed by month and day, the date
# cell without an age and the comment line with the age unknown.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

make_people no_year.people

run_quendal '2026-12-20 12:00:00'
expect_rc 0
expect_golden no_year/run.out "$OUT"
expect_golden no_year/page.html "$PAGE"
expect_open_calls 1

finish
