#!/usr/bin/env bash
# A run killed at any call that makes, syncs or places the page leaves the
# page whole, and whatever it left in the people folder is gone after the
# next run. Both ways of making the page are killed: the unnamed temporary,
# and the named one used where the unnamed one cannot be linked (every
# linkat failed with ENOENT, as without /proc).
# Called as: bash killed_page_write.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
CALLS=(flock write fsync linkat rename close)
MAX_N=80
KILLED=0
LEFT=0

command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }

page_is_whole() {
    [ "$(head -n 1 "$PAGE")" = "<html><head>" ] && [ "$(tail -n 1 "$PAGE")" = "</center></body></html>" ]
}

# kill_at CALL N [STRACE_ARG...]: the run, killed at its N-th CALL; false
# once the run has fewer than N such calls and ends by itself.
kill_at() {
    local call=$1 n=$2 rc=0
    shift 2
    # The braces keep the shell's own "Killed" notice out of the log.
    { strace -f -o /dev/null "$@" -e "inject=$call:signal=SIGKILL:when=$n" "$QUENDAL" >"$OUT" 2>"$ERR"; } 2>/dev/null || rc=$?
    [ "$rc" -eq 137 ] || return 1
    KILLED=$((KILLED + 1))
    page_is_whole || fail "killed at $call $n ($*): the page is not whole"
    if people_entries | grep -q '^Quendal\.html\.'; then LEFT=$((LEFT + 1)); fi
    "$QUENDAL" >"$OUT" 2>"$ERR" || fail "the run after a kill at $call $n ($*) failed"
    expect_folder_holds "Quendal.html toni wim "
}

sweep() {
    local call n
    for call in "${CALLS[@]}"; do
        for ((n = 1; n <= MAX_N; n++)); do
            kill_at "$call" "$n" "$@" || break
        done
        [ "$n" -le "$MAX_N" ] || fail "the run made more than $MAX_N $call calls"
    done
}

make_people two.people
"$QUENDAL" >"$OUT" 2>"$ERR" || fail "the first run failed"
sweep
sweep -e inject=linkat:error=ENOENT
# Only the named route leaves a temporary when killed: proof that the next
# run's tidying was put to the test.
[ "$LEFT" -gt 0 ] || fail "no killed run left a temporary behind"
echo "killed runs: $KILLED, of which $LEFT left a temporary that the next run removed"
finish
