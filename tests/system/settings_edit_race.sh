#!/usr/bin/env bash
# An edit made while another run holds the settings loaded is kept: the
# first run is held up by strace at its first attribute write (the default
# of a setting missing from the file), the edit comes 0.7 s later, and the
# file must end with the edited text.
# Called as: bash settings_edit_race.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"

if ! command -v strace >/dev/null; then
    echo "SKIP: strace is not installed (apt-get install strace)"
    exit 77
fi

make_people two.people
run_quendal '2026-12-20 12:00:00'
setfattr -x user.n_Days "$SETTINGS"

# LeakSanitizer cannot work under ptrace; the sanitizer build's leak check
# is left to the other tests.
ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -o "$SCRATCH/strace.log" -e trace=lsetxattr -e inject=lsetxattr:delay_enter=2s:when=1 \
    "$QUENDAL" >"$SCRATCH/slow.out" 2>"$SCRATCH/slow.err" &
slow=$!
sleep 0.7
run_quendal '2026-12-20 12:00:00' n_Days=Tage
wait "$slow" || fail "the delayed run failed: $(cat "$SCRATCH/slow.err")"
grep -qi "lsetxattr(.*delayed" "$SCRATCH/strace.log" || fail "strace delayed no attribute write"
grep -qF "n_Days NewValue: <Tage>" "$OUT" || fail "the edit was not shown as stored"
expect_settings n_Days=Tage "n_Today= Today:" v_LastDays=-3 v_NextDays=45
finish
