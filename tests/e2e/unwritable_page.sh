#!/usr/bin/env bash
# A page that cannot be written: the run says so with the reason, still
# saves the settings (the clamped bound reaches the file) and deletes the
# record, leaves whatever stood there untouched and no temporary file
# behind, starts no opener, and exits with 1.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# A folder where the page belongs stops the rename, also for root.
blocked_by_folder() {
    mkdir -p "$PAGE"
    : >"$PAGE/keep"
    run_quendal_noting '2026-12-20 12:00:00' v_LastDays=-40
    expect_rc 1
    expect_err "quendal: v_LastDays=-40: stored -40, outside -30..0: the run uses -5 in its place"
    expect_golden unwritable_page/blocked.out "$OUT"
    expect_settings v_LastDays=-5
    expect_folder_holds "Quendal.html toni wim "
    [ "$(ls -A "$PAGE")" = keep ] || fail "the folder in the page's place was changed"
    expect_open_calls 0
    rm -r "$PAGE"
}

# A read-only people folder keeps the earlier page as it was; root is not
# stopped by permissions, so this part needs an ordinary user.
blocked_by_permissions() {
    if [ "$(id -u)" -eq 0 ]; then
        echo "read-only folder case skipped: running as root"
        return
    fi
    run_quendal '2026-12-20 12:00:00'
    expect_rc 0
    cp "$PAGE" "$SCRATCH/earlier.html"
    chmod a-w "$PEOPLE"
    run_quendal '2026-12-20 12:00:00'
    chmod u+w "$PEOPLE"
    expect_rc 1
    grep -qxF ">HTML-Page NOT written ($PAGE): Permission denied" "$OUT" || fail "no NOT written line"
    cmp -s "$PAGE" "$SCRATCH/earlier.html" || fail "the earlier page was changed"
    expect_folder_holds "Quendal.html toni wim "
    expect_open_calls 1
}

make_people two.people
blocked_by_folder
blocked_by_permissions

finish
