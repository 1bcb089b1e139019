#!/usr/bin/env bash
# A missing and then an empty people folder: each run ends after its line
# with exit code 0, writes no page, starts no opener, and leaves the
# settings unsaved (the clamped bound stays as stored).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

run_quendal_noting '2026-05-15 12:00:00' v_LastDays=-40
expect_rc 0
expect_err "quendal: v_LastDays=-40: stored -40, outside -30..0: the run uses -5 in its place" \
    "quendal: there is no people folder @TMP@/home/people: make one with \`mkdir ~/people\`, or fill it from vCard files with \`quendal-people import FILE.vcf\`"
expect_golden no_people/missing.out "$OUT"
expect_no_page
expect_settings v_LastDays=-40

mkdir "$PEOPLE"
run_quendal '2026-05-15 12:00:00'
expect_rc 0
expect_golden no_people/empty.out "$OUT"
expect_no_page
expect_settings v_LastDays=-40
expect_open_calls 0

finish
