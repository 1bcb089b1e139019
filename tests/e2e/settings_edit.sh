#!/usr/bin/env bash
# key=value editing: -help with edits on the very first run (stored although
# no settings folder exists yet), a number beyond the 32-bit range that the
# record then clamps, and on a second run a key found in the value part,
# settings markup that reaches the page verbatim and an overlong value.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

make_people two.people
long_value=$(printf 'N%.0s' $(seq 300))
# The argument is cut to its first 255 bytes, which leaves 244 of the value.
cut_value=${long_value:0:244}

run_quendal_noting '2026-12-20 12:00:00' -help n_Days=Tage v_NextDays=99999999999
expect_rc 0
expect_err "quendal: v_NextDays=99999999999: stored 2147483647, outside 1..60: the run uses 60 in its place"
expect_golden settings_edit/first.out "$OUT"
expect_settings n_Days=Tage v_NextDays=60
expect_open_calls 1

run_quendal '2026-12-20 12:00:00' x=n_Days 'n_Headline=<i>Geburtstage</i> 100%' "n_nextYear=$long_value"
expect_rc 0
expect_golden settings_edit/second.out "$OUT"
expect_golden settings_edit/page.html "$PAGE"
expect_settings n_Days=n_Days "n_Today= Today:" "n_nextYear=$cut_value" \
    "n_Headline=<i>Geburtstage</i> 100%" v_LastDays=-3 v_NextDays=60
expect_open_calls 2

finish
