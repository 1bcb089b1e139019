#!/usr/bin/env bash
# What quendal says on standard error: arguments it could not use as meant,
# and a page it could not show. Standard output and the exit code stay
# those of the run without them, byte for byte.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

WHEN='2026-12-20 12:00:00'
PLAIN=$SCRATCH/plain.out
make_people two.people
run_quendal "$WHEN"
run_quendal "$WHEN"
cp "$OUT" "$PLAIN"

expect_plain_output() {
    expect_rc 0
    cmp -s "$PLAIN" "$OUT" || fail "standard output differs from the plain run's: $(diff "$PLAIN" "$OUT")"
}

run_quendal_noting "$WHEN" V_NEXTDAYS=10
expect_plain_output
expect_err "quendal: V_NEXTDAYS is not a setting; did you mean v_NextDays?"
expect_settings v_NextDays=45

# The shell splits an unquoted "v_NextDays = 10" into three arguments.
run_quendal_noting "$WHEN" v_NextDays = 10 -h
expect_plain_output
expect_err 'quendal: v_NextDays was ignored: write v_NextDays=VALUE as one argument, with no blanks around "="' \
    "quendal: = is not a setting (the settings: n_Days, n_Today, n_nextYear, n_Headline, v_LastDays, v_NextDays)" \
    "quendal: 10 was ignored: a setting is changed with key=value, and -help lists the keys" \
    "quendal: -h was ignored: a setting is changed with key=value, and -help lists the keys"

# No opener on PATH, then no desktop session: the page is written all the same.
RC=0
faketime "$WHEN" env PATH=/nowhere "$QUENDAL" >"$OUT" 2>"$ERR" || RC=$?
expect_plain_output
expect_err "quendal: the page was not opened: xdg-open could not be started (No such file or directory); is it installed and on PATH? The page is $(scrub <<<"$PAGE")"
RC=0
faketime "$WHEN" env -u WAYLAND_DISPLAY "$QUENDAL" >"$OUT" 2>"$ERR" || RC=$?
expect_plain_output
expect_err "quendal: no desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set), so the page may not be shown; it is $(scrub <<<"$PAGE")"
expect_open_calls 5

finish
