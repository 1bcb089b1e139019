#!/usr/bin/env bash
# The real kernel failing the people folder's open or read, and a Person file
# its reader may not read: a folder that cannot be opened or read through
# keeps the earlier page and fails the run, saying why; an unreadable person
# is named on standard error and the others are listed. Needs strace; the
# unreadable person needs root to make an unprivileged user, and is skipped
# with its reason otherwise. (A folder the user may not open: see
# unprivileged_user.sh.)
# Called as: bash unread_people.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
command -v strace >/dev/null || { echo "strace missing"; exit 77; }
# The leak checker of the sanitizer build cannot work under ptrace.
export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0

make_people two.people
run_quendal '2026-12-20 12:00:00'
expect_rc 0
printf 'the page of an earlier run\n' >"$PAGE"

# The folder's read failing with EIO at the walk's first and at its last
# getdents64: the walk's reads of the people folder are those up to the first
# that finds its end (the page's write reads the folder again for leftovers).
strace -f -y -o "$SCRATCH/trace" -e trace=getdents64 faketime '2026-12-20 12:00:00' "$QUENDAL" \
    >/dev/null 2>&1 || true
walk_reads=$(awk -v people="<$PEOPLE>" '
    /getdents64\(/ { n++; if (index($0, people ",") == 0) next
                      if (!first) first = n
                      if ($0 ~ /= 0$/) { print first, n; exit } }' "$SCRATCH/trace")
[ -n "$walk_reads" ] || fail "no read of the people folder in the trace"
printf 'the page of an earlier run\n' >"$PAGE"
for when in $walk_reads; do
    RC=0
    strace -f -o /dev/null -e trace=getdents64 -e inject=getdents64:error=EIO:when=$when \
        faketime '2026-12-20 12:00:00' "$QUENDAL" >"$OUT" 2>"$ERR" || RC=$?
    expect_rc 1
    grep -qxF ">HTML-Page NOT written ($PAGE): Input/output error" "$OUT" ||
        fail "getdents64 $when: no NOT written line: $(cat "$OUT")"
    ! grep -q "people-folder has" "$OUT" || fail "getdents64 $when: a count of a folder not read through"
    [ "$(cat "$PAGE")" = "the page of an earlier run" ] || fail "getdents64 $when: the earlier page was replaced"
done

# The folder's open failing with EIO: the open of the folder is found in a
# trace, then failed; the missing folder's line, the reason on standard error,
# exit 1. No clock is pinned: the run ends before it reads one.
strace -o "$SCRATCH/trace" -e trace=openat "$QUENDAL" >/dev/null 2>&1 || true
folder_open=$(awk -v people="\"$PEOPLE\"," '/openat\(/ { n++; if (index($0, people) && /O_DIRECTORY/) { print n; exit } }' \
    "$SCRATCH/trace")
[ -n "$folder_open" ] || fail "no open of the people folder in the trace"
printf 'the page of an earlier run\n' >"$PAGE"
RC=0
strace -o /dev/null -e trace=openat -e inject=openat:error=EIO:when="$folder_open" \
    "$QUENDAL" >"$OUT" 2>"$ERR" || RC=$?
expect_rc 1
grep -qxF " <people> Folder missing" "$OUT" || fail "openat $folder_open: no missing folder line: $(cat "$OUT")"
grep -qxF "quendal: cannot open the people folder $PEOPLE: Input/output error" "$ERR" ||
    fail "openat $folder_open: the reason was not given: $(cat "$ERR")"
[ "$(cat "$PAGE")" = "the page of an earlier run" ] || fail "openat $folder_open: the earlier page was replaced"

unreadable_person() {
    if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null || ! command -v useradd >/dev/null; then
        echo "unreadable person case skipped: needs root, setpriv and useradd"
        return
    fi
    add_test_user quendal-walk "$HOME"
    local user=$TEST_USER
    QUENDAL=$(user_copy_of "$QUENDAL")
    chown -R "$user:" "$SCRATCH"
    local victim=toni
    : >"$PEOPLE/ada"
    set_person_attr "$PEOPLE/ada" META:birthday 1985-12-21
    set_person_attr "$PEOPLE/ada" META:name "Ada Ahead"
    chown "$user:" "$PEOPLE/ada"
    chmod 000 "$PEOPLE/$victim"
    RC=0
    setpriv --reuid="$user" --regid="$user" --init-groups \
        env HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_DATA_HOME="$XDG_DATA_HOME" \
        PATH="$PATH" faketime '2026-12-20 12:00:00' "$QUENDAL" >"$OUT" 2>"$ERR" || RC=$?
    expect_rc 0
    grep -qxF "quendal: cannot read $PEOPLE/$victim: Permission denied" "$ERR" ||
        fail "the unreadable person was not named: $(cat "$ERR")"
    grep -qF ">new HTML-Page build. ($PAGE)" "$OUT" || fail "no page written as the user"
    grep -qF "Ada Ahead" "$PAGE" || fail "the readable person is missing from the page"
    ! grep -qF "Toni Today" "$PAGE" || fail "the unreadable person is on the page"
}
unreadable_person

finish
