#!/usr/bin/env bash
# A birthday after today, on the clock of 2026-12-20 in Berlin: add refuses
# it, import reports it and keeps the person without it, check lists it; the
# day itself is no mistake.
# Called as: bash future_birthdays.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")
WHEN='2026-12-20 23:30:00'

run_at "$WHEN" "$QUENDAL_PEOPLE" add "Born Today" --birthday 2026-12-20
expect_rc 0
run_at "$WHEN" "$QUENDAL_PEOPLE" add "Born Tomorrow" --birthday 2026-12-21
expect_rc 2
grep -q "bad date '2026-12-21'" "$ERR" || fail "add: $(cat "$ERR")"
[ ! -e "$PEOPLE/Born Tomorrow" ] || fail "add made a person born tomorrow"

printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cara\r\nBDAY:2026-12-21\r\nEND:VCARD\r\n' >"$SCRATCH/cara.vcf"
run_at "$WHEN" "$QUENDAL_PEOPLE" import "$SCRATCH/cara.vcf"
expect_rc 1
expect_err "@TMP@/cara.vcf:4: birthday \"2026-12-21\" is after today: Cara imported without a birthday"
[ -e "$PEOPLE/Cara" ] || fail "import left Cara out"
getfattr --absolute-names -n user.META:birthday "$PEOPLE/Cara" >/dev/null 2>&1 &&
    fail "import stored Cara's birthday"

setfattr -n user.META:name -v Dee "$PEOPLE/Cara"
setfattr -n user.META:birthday -v 2026-12-21 "$PEOPLE/Cara"
run_at "$WHEN" "$QUENDAL_PEOPLE" check
expect_rc 1
[ "$(cat "$OUT")" = 'Dee: birthday "2026-12-21" is after today: the page shows an age below zero' ] ||
    fail "check: $(cat "$OUT")"

finish
