#!/usr/bin/env bash
# A first run ever and a second run over a small people folder on
# 2026-12-20: every kind of entry the scan keeps or passes over, the page,
# the stored settings and the opener's argument.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The twins share a birthday; the page must list them in the order the
# folder yields them (equal offsets keep folder order).
twin_placeholders() {
    if [ "$(people_entries | grep -m1 "^twin-")" = twin-a ]; then
        TWINS=("Twin A" @TWIN1@ "Twin B" @TWIN2@)
    else
        TWINS=("Twin B" @TWIN1@ "Twin A" @TWIN2@)
    fi
}

expect_default_settings() {
    expect_settings "n_Days= Days" "n_Today= Today:" "n_nextYear= next Year:" \
        "n_Headline= next Birthdays:" v_LastDays=-3 v_NextDays=45
}

make_people december.people
twin_placeholders

run_quendal '2026-12-20 12:00:00'
expect_rc 0
expect_golden first_and_second_run/first.out "$OUT"
expect_golden first_and_second_run/page.html "$PAGE" "${TWINS[@]}"
expect_default_settings
expect_open_calls 1

run_quendal '2026-12-20 12:00:00'
expect_rc 0
expect_golden first_and_second_run/second.out "$OUT"
expect_golden first_and_second_run/page.html "$PAGE" "${TWINS[@]}"
expect_default_settings
# A present settings file gets its own name as its data.
[ "$(cat "$SETTINGS")" = Quendal.Settings ] || fail "settings data: <$(cat "$SETTINGS")>"
# The page went in by rename: no temporary file is left beside it.
[ "$(people_entries | wc -l)" -eq 19 ] || fail "people folder holds: $(people_entries)"
expect_open_calls 2

finish
