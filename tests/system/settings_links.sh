#!/usr/bin/env bash
# Links where the settings file or the Person type's file belongs: no run
# may write through them, into the data or the attributes of what they point
# at, nor make a dangling link's target. The run says so once on standard
# error and goes on with the default settings.
# Called as: bash settings_links.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"

TYPE_FILE=$XDG_DATA_HOME/quendal/mime/application~x-person
TARGET=$SCRATCH/precious
PRECIOUS='data of a file that is not the settings file, twenty-odd bytes'

# run_plain [ARG...]: a run whose error output is looked at by the caller.
run_plain() {
    RC=0
    "$QUENDAL" "$@" >"$OUT" 2>"$ERR" || RC=$?
}

expect_target_untouched() {
    [ "$(cat "$TARGET")" = "$PRECIOUS" ] || fail "$1: the link's target now holds <$(head -c 80 "$TARGET")>"
    [ -z "$(getfattr --absolute-names -d -m - "$TARGET" 2>/dev/null)" ] ||
        fail "$1: the link's target got attributes: $(getfattr --absolute-names -d -m - "$TARGET")"
}

# One line on standard error that names the link, nothing about failed
# attribute calls on standard output.
expect_link_reported() {
    local what=$1 link=$2
    [ "$(wc -l <"$ERR")" -eq 1 ] || fail "$what: error output is not one line: <$(cat "$ERR")>"
    grep -qF "quendal: " "$ERR" || fail "$what: no quendal: line on error output"
    grep -qF "$link" "$ERR" || fail "$what: the line does not name $link"
    ! grep -q "Unknown error\|WriteAttr on" "$OUT" || fail "$what: failed attribute calls: $(grep "Unknown error\|WriteAttr" "$OUT")"
    expect_rc 0
}

settings_link_to_a_file() {
    printf '%s' "$PRECIOUS" >"$TARGET"
    mkdir -p "$(dirname "$SETTINGS")"
    ln -s "$TARGET" "$SETTINGS"
    run_plain
    expect_link_reported "settings link" "$SETTINGS"
    expect_target_untouched "a plain run"
    grep -qF "next Birthdays:" "$PAGE" || fail "the page does not use the default headline"
    run_plain n_Days=Tage
    expect_target_untouched "an edit"
    grep -qF "n_Days NewValue: <as>" "$OUT" || fail "the edit through a link was shown as stored"
    [ -L "$SETTINGS" ] || fail "the link was replaced"
    rm "$SETTINGS"
}

settings_link_dangling() {
    mkdir -p "$(dirname "$SETTINGS")"
    ln -s "$SCRATCH/made-by-link" "$SETTINGS"
    run_plain n_Headline=Hallo
    expect_link_reported "dangling settings link" "$SETTINGS"
    [ ! -e "$SCRATCH/made-by-link" ] || fail "the dangling link's target was made"
    rm "$SETTINGS"
}

type_file_links() {
    rm -rf "$XDG_DATA_HOME"
    mkdir -p "$(dirname "$TYPE_FILE")"
    printf '%s' "$PRECIOUS" >"$TARGET"
    ln -s "$TARGET" "$TYPE_FILE"
    run_plain
    expect_target_untouched "a type file link"
    rm "$TYPE_FILE"
    ln -s "$SCRATCH/type-by-link" "$TYPE_FILE"
    run_plain
    [ ! -e "$SCRATCH/type-by-link" ] || fail "the dangling type file link's target was made"
    [ -L "$TYPE_FILE" ] || fail "the type file link was replaced"
}

make_people two.people
settings_link_to_a_file
settings_link_dangling
type_file_links
finish
