#!/usr/bin/env bash
# A settings file its user may read but not write, as an ordinary user
# (root is never stopped by permissions): the run uses the stored values,
# says once on standard error that they cannot be saved, and writes nothing
# into the file. An edit is not stored.
# Called as: bash settings_readonly.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root to run the program as another, ordinary user"
    exit 77
fi
if ! command -v setpriv >/dev/null || ! command -v useradd >/dev/null; then
    echo "SKIP: setpriv and useradd are needed (util-linux, passwd)"
    exit 77
fi
add_test_user quendal-readonly
USER_NAME=$TEST_USER

# The user's own copy of the program and its folders, under a scratch
# folder it may pass through.
QUENDAL=$(user_copy_of "$QUENDAL")
make_people two.people
chown -R "$USER_NAME:" "$HOME" "$QUENDAL"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chown "$USER_NAME:" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$SCRATCH"
chmod 755 "$SCRATCH/bin"

# run_as_user [ARG...]
run_as_user() {
    RC=0
    setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --init-groups \
        faketime '2026-12-20 12:00:00' "$QUENDAL" "$@" >"$OUT" 2>"$ERR" || RC=$?
}

settings_snapshot() {
    getfattr --absolute-names -d -m - -e hex "$SETTINGS"
}

run_as_user n_Headline=Geburtstage v_NextDays=30
expect_rc 0
[ ! -s "$ERR" ] || fail "error output of a writable run: $(cat "$ERR")"
setfattr -x user.n_Today "$SETTINGS"
setfattr -x user.quendal.type.n_Today "$SETTINGS"
chmod 444 "$SETTINGS"
before=$(settings_snapshot)

run_as_user n_Days=Tage
expect_rc 0
grep -qF "Geburtstage" "$PAGE" || fail "the page does not use the stored headline"
! grep -q "Unknown error\|WriteAttr on\|Outch" "$OUT" || fail "failed attribute calls: $(grep "Unknown error\|WriteAttr\|Outch" "$OUT")"
grep -qxF "n_Days NewValue: < Days> " "$OUT" || fail "the edit of a read-only file was shown as stored"
[ "$(grep -c "cannot be saved" "$ERR")" -eq 1 ] || fail "not one line saying the settings cannot be saved: <$(cat "$ERR")>"
grep -qF "$SETTINGS" "$ERR" || fail "the line does not name the settings file"
[ "$(settings_snapshot)" = "$before" ] || fail "the read-only settings file was changed"
chmod 644 "$SETTINGS"
finish
