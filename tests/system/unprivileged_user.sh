#!/usr/bin/env bash
# The permission cases as an ordinary user, since the tests run as root,
# whom no permission stops: a people folder the user cannot read, a Person
# file it cannot read, a settings file it can read but not write (read-only,
# or another user's) and a page it cannot replace. Each checks the exit
# code, the exact standard output, the page and the settings.
# Called as: bash unprivileged_user.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
FIXTURES=$SOURCE_DIR/tests/system/fixtures

WHEN='2026-12-20 12:00:00'
BASE=$SCRATCH/base
# Stored values other than the defaults, so that a page shows whether they
# were used.
EDIT=(v_NextDays=30 'n_Days= Tage')

skip() {
    echo "SKIP: $*"
    exit 77
}

find_tools() {
    [ "$(id -u)" -eq 0 ] || skip "not root: making a user and running as it needs root"
    command -v setpriv >/dev/null || skip "setpriv is not installed (package util-linux)"
    command -v useradd >/dev/null || skip "useradd is not installed (package passwd)"
}

# A system user without a home folder, removed when the script ends.
make_tester() {
    add_test_user quendal-tester
    TESTER=$TEST_USER
}

# The tester must reach the program and its home: both go into the scratch
# folder, opened to others.
prepare_scratch() {
    QUENDAL=$(user_copy_of "$QUENDAL")
    ln -s "$(type -P true)" "$SCRATCH/user-bin/xdg-open"
    export PATH=$SCRATCH/user-bin:$PATH
}

# as_tester [ARG...]: one run as the tester at the fixed date; output in OUT
# and ERR, exit code in RC.
as_tester() {
    RC=0
    setpriv --reuid="$TESTER" --regid="$TESTER" --init-groups \
        faketime "$WHEN" "$QUENDAL" "$@" >"$OUT" 2>"$ERR" || RC=$?
}

page_sum() {
    if [ -f "$PAGE" ]; then md5sum <"$PAGE" | cut -d' ' -f1; else echo none; fi
}

settings_dump() {
    getfattr --absolute-names -d -m - -e hex "$SETTINGS" 2>&1 || true
}

normalized_output() {
    sed -E 's/^>people-folder has -?[0-9]+ Entries$/>people-folder has N Entries/' "$OUT"
}

# The home as the tester has it after a first run and an edit, and what a
# normal run then prints and writes, with every person and without Ines.
make_base() {
    make_people sweep.people
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chown -R "$TESTER:" "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    as_tester
    as_tester "${EDIT[@]}"
    mv "$PEOPLE/ines" "$SCRATCH/ines"
    as_tester
    PAGE_WITHOUT_INES=$(page_sum)
    mv "$SCRATCH/ines" "$PEOPLE/ines"
    as_tester
    [ "$RC" -eq 0 ] && [ ! -s "$ERR" ] || fail "the tester's normal run: exit $RC, $(cat "$ERR")"
    NORMAL_OUTPUT=$(normalized_output)
    NORMAL_PAGE=$(page_sum)
    BASE_SETTINGS=$(settings_dump)
    NOT_WRITTEN_OUTPUT=$(not_written_output)
    MISSING_OUTPUT=$(missing_output)
    mkdir -p "$BASE"
    cp -a "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$BASE/"
}

# A normal run's output as it reads when the page could not be written for
# lack of permission: the page line says so, and nothing is opened.
not_written_output() {
    echo "$NORMAL_OUTPUT" | head -n -2 |
        sed "s|^>new HTML-Page build. (\(.*\))\$|>HTML-Page NOT written (\1): Permission denied|"
}

# A normal run's output up to the settings path, then the missing-folder
# line.
missing_output() {
    echo "$NORMAL_OUTPUT" | sed -n "1,/^Prefs: '/p"
    echo " <people> Folder missing"
}

restore_base() {
    chmod -R u+rwx "$HOME" "$XDG_CONFIG_HOME" 2>/dev/null || true
    rm -rf "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    cp -a "$BASE/home" "$BASE/config" "$BASE/data" "$SCRATCH/"
}

# expect CASE OUTPUT RC PAGE_SUM: the run of CASE printed OUTPUT (entry
# count aside), exited with RC, left the page with PAGE_SUM and the
# settings as they were.
expect() {
    local name=$1 output=$2 rc=$3 page=$4
    [ "$RC" -eq "$rc" ] || fail "$name: exit code $RC, expected $rc"
    [ "$(normalized_output)" = "$output" ] ||
        fail "$name: standard output differs: $(diff <(echo "$output") <(normalized_output) | grep '^[<>]' | tr '\n' ' ')"
    [ "$(page_sum)" = "$page" ] || fail "$name: the page is not the one expected ($(wc -c <"$PAGE" 2>/dev/null || echo no) bytes)"
    [ "$(settings_dump)" = "$BASE_SETTINGS" ] || fail "$name: the settings changed: $(settings_dump)"
}

expect_folder_as_before() {
    local got
    got=$(people_entries | sort | tr '\n' ' ')
    [ "$got" = "Quendal.html ines olga paul rosa toni " ] || fail "$1: the people folder holds <$got>"
}

# A folder that is there but cannot be opened prints the missing folder's
# line: the earlier page stays, nothing is saved, and the run fails, saying
# why on standard error.
unreadable_people_folder() {
    chmod 300 "$PEOPLE"
    as_tester
    chmod 755 "$PEOPLE"
    expect "unreadable people folder" "$MISSING_OUTPUT" 1 "$NORMAL_PAGE"
    grep -qxF "quendal: cannot open the people folder $PEOPLE: Permission denied" "$ERR" ||
        fail "unreadable people folder: the reason was not given: $(cat "$ERR")"
    expect_folder_as_before "unreadable people folder"
}

# Ines is named on standard error and left off the page; the rest is a
# normal run.
unreadable_person() {
    chmod 000 "$PEOPLE/ines"
    as_tester
    expect "unreadable Person file" "$NORMAL_OUTPUT" 0 "$PAGE_WITHOUT_INES"
    grep -q 'ines' "$ERR" && grep -q 'Permission denied' "$ERR" ||
        fail "unreadable Person file: not named with its reason on standard error: <$(cat "$ERR")>"
}

# The stored values are used, the settings cannot be saved and the run says
# so once.
settings_read_only() {
    local name=$1
    as_tester
    expect "$name" "$NORMAL_OUTPUT" 0 "$NORMAL_PAGE"
    [ "$(wc -l <"$ERR")" -eq 1 ] || fail "$name: not one line on standard error: <$(cat "$ERR")>"
}

read_only_settings() {
    chmod 444 "$SETTINGS"
    settings_read_only "read-only settings file"
}

settings_of_another_user() {
    chown root: "$SETTINGS"
    chmod 644 "$SETTINGS"
    settings_read_only "settings file of another user"
}

# A people folder the tester cannot write to: the earlier page stays, no
# temporary file is left, exit code 1.
unreplaceable_page() {
    chmod 555 "$PEOPLE"
    as_tester
    chmod 755 "$PEOPLE"
    expect "page that cannot be replaced" "$NOT_WRITTEN_OUTPUT" 1 "$NORMAL_PAGE"
    expect_folder_as_before "page that cannot be replaced"
}

find_tools
make_tester
prepare_scratch
make_base
[ "$FAILED" -eq 0 ] || finish
for case in unreadable_people_folder unreadable_person read_only_settings settings_of_another_user \
    unreplaceable_page; do
    restore_base
    "$case"
done
finish
