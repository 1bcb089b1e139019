#!/usr/bin/env bash
# Whole runs under valgrind's memcheck: a first run with no settings, a
# second with a settings edit, a run on a folder large enough for the
# reading threads, and a run that returns early because the people folder is
# missing. Any memory error or leak fails the run.
# Called as: bash memcheck.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"

find_valgrind() {
    if ! command -v valgrind >/dev/null; then
        echo "SKIP: valgrind is not installed (apt-get install valgrind)"
        exit 77
    fi
}

# A birthday DAYS from today in 1980, as the scan reads it.
birthday_in() {
    date -d "$1 days" +1980-%m-%d
}

add_person() {
    local file=$PEOPLE/$1
    : >"$file"
    set_person_attr "$file" META:birthday "$2"
    set_person_attr "$file" META:name "$3"
    set_person_attr "$file" META:email "$4"
}

# Rows of every kind, a name too long for a comment line of 1024 bytes, a
# birthday text too long for its bracket buffer and one with no usable date.
make_people_for_memcheck() {
    mkdir -p "$PEOPLE"
    add_person passed "$(birthday_in -2)" "Pat Passed" pat@example.org
    add_person today "$(birthday_in 0)" "Tia <Today> & Co" -
    add_person ahead "$(birthday_in 5)" "$(printf 'L%.0s' {1..1500})" long@example.org
    add_person longdate "$(birthday_in 9) $(printf 'x%.0s' {1..1100})" "Dora Date" dora@example.org
    add_person nodate "sometime soon" "Nora Nodate" nora@example.org
}

# memcheck TAG [ARG...]: one run under valgrind, its log in TAG.vg.
memcheck() {
    local tag=$1 rc=0
    shift
    valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
        --track-fds=no --log-file="$SCRATCH/$tag.vg" "$QUENDAL" "$@" >"$OUT" 2>"$ERR" || rc=$?
    [ "$rc" -eq 0 ] || fail "$tag run under valgrind: exit code $rc"
    ! grep -v '^quendal: ' "$ERR" >/dev/null || fail "$tag run: error output: $(cat "$ERR")"
    grep -q "ERROR SUMMARY: 0 errors from 0 contexts" "$SCRATCH/$tag.vg" || {
        cat "$SCRATCH/$tag.vg" >&2
        fail "$tag run: valgrind reported errors"
    }
    echo "$tag: $(grep -h -E 'in use at exit|definitely lost|indirectly lost|possibly lost|All heap blocks|ERROR SUMMARY' \
        "$SCRATCH/$tag.vg" | sed 's/^==[0-9]*== *//' | tr '\n' ';')"
}

expect_output() {
    grep -q -F -- "$1" "$OUT" || fail "the run did not print <$1>"
}

find_valgrind
make_people_for_memcheck
memcheck first
expect_output ">new HTML-Page build. ($PAGE)"
memcheck second v_NextDays=30 n_Days=Tage
expect_output "v_NextDays NewValue: <30>"
expect_output ">new HTML-Page build. ($PAGE)"
for ((i = 0; i < 400; i++)); do
    add_person "many$i" "$(birthday_in $((i % 90 - 30)))" "Many $i" "many$i@example.org"
done
memcheck threads
expect_output ">people-folder has 406 Entries"
expect_output ">new HTML-Page build. ($PAGE)"
rm -rf "$PEOPLE"
memcheck missing_people
expect_output " <people> Folder missing"
grep -q -F 'mkdir ~/people' "$ERR" || fail "the missing folder run did not say how to make one"
finish
