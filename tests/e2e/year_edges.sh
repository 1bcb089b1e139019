#!/usr/bin/env bash
# The turn of the year, in UTC: on 31 December next 1 January is one day
# ahead, so every birthday ahead follows the next-year separator; on
# 1 January a birthday of the day before is last year's, one day back, and
# one of three days before lies outside the window.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
export TZ=UTC

make_people edges.people

run_quendal '2026-12-31 12:00:00'
expect_rc 0
expect_golden year_edges/new_years_eve.out "$OUT"
expect_golden year_edges/new_years_eve.html "$PAGE"

run_quendal '2027-01-01 12:00:00'
expect_rc 0
expect_golden year_edges/new_years_day.out "$OUT"
expect_golden year_edges/new_years_day.html "$PAGE"
expect_open_calls 2

finish
