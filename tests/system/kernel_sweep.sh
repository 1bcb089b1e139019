#!/usr/bin/env bash
# The real binary attacked from outside the process: a settings edit run
# under strace is killed (SIGKILL) or failed (EIO, ENOSPC, EACCES) at one
# system call at a time, and each such run is followed by a normal run. After
# both, every setting holds its old or its new value, the page is one whole
# page, the Person type data is as it was and nothing stray is left; a run
# that exits 0 saying it built the page did build it. Any broken invariant
# is printed with its call, N and way, and fails the test.
# Called as: bash kernel_sweep.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
FIXTURES=$SOURCE_DIR/tests/system/fixtures

WHEN='2026-12-20 12:00:00'
EDIT=(v_NextDays=30 'n_Days= Tage')
# The two settings the edit changes, each as "old new" value.
declare -A OLD_VALUE=([v_NextDays]=45 [n_Days]=' Days')
declare -A NEW_VALUE=([v_NextDays]=30 [n_Days]=' Tage')
declare -A KEPT_VALUE=([v_LastDays]=-3 [n_Today]=' Today:' [n_nextYear]=' next Year:'
    [n_Headline]=' next Birthdays:')
WAYS=(signal=SIGKILL error=EIO error=ENOSPC error=EACCES)
# Calls that change files, or whose failure could pass for an empty folder:
# every N, every way.
ALL_WAYS=" openat open creat write pwrite64 writev close rename renameat renameat2 link linkat
    unlink unlinkat mkdir mkdirat ftruncate fsync fdatasync flock fcntl lsetxattr setxattr
    fsetxattr lremovexattr removexattr getdents64 "
# Calls that only read: every N, killed or failed with EIO.
READS=" lgetxattr getxattr fgetxattr llistxattr newfstatat statx fstat lstat read pread64 lseek "
# Any other call (the loader, memory, signals) is hit at its first, middle
# and last N, killed or failed with EIO.
RUN_TIMEOUT=30

# The people on the page of some settings.
LISTED=(rosa toni ines olga)
PERSON_ATTRS=(META:name META:email)
BASE=$SCRATCH/base
TRACE_LOG=$SCRATCH/trace.log
SETTINGS_DIR=$(dirname "$SETTINGS")
FOLLOW_OUT=$SCRATCH/follow.out
FOLLOW_ERR=$SCRATCH/follow.err

skip() {
    echo "SKIP: $*"
    exit 77
}

find_tools() {
    command -v strace >/dev/null || skip "strace is not installed (apt-get install strace)"
    local probe
    probe=$(strace -f -o /dev/null true 2>&1) || skip "strace cannot trace here (ptrace refused): $probe"
    FAKETIME_LIB=$({ find /usr/lib /usr/lib64 -path '*faketime*' -name libfaketime.so.1 2>/dev/null || true; } | head -n 1)
    [ -n "$FAKETIME_LIB" ] || skip "libfaketime is not installed (apt-get install faketime)"
}

# The opener is not under test here; a stand-in that does nothing keeps each
# run short.
install_quiet_opener() {
    mkdir -p "$SCRATCH/quiet-bin"
    ln -s "$(type -P true)" "$SCRATCH/quiet-bin/xdg-open"
    export PATH=$SCRATCH/quiet-bin:$PATH
}

# libfaketime is preloaded into the program alone, not through the faketime
# wrapper, so that strace sees the program's own exit status (the wrapper
# turns a death by a signal into 1); nor into strace or timeout, which would
# leave its shared memory behind when they die of the program's signal.
export_fake_clock() {
    export LD_PRELOAD=$FAKETIME_LIB FAKETIME="@$WHEN"
}

restore_base() {
    rm -rf "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    cp -a "$BASE/home" "$BASE/config" "$BASE/data" "$SCRATCH/"
}

# Without its wrapper, libfaketime makes a shared memory segment and a
# semaphore per process and removes them at exit, which a killed process
# never reaches; every openat is traced so that their names are in the log.
remove_faketime_leftovers() {
    local line pid path
    while read -r pid line; do
        [[ $pid =~ ^[0-9]+$ ]] || continue
        rm -f "/dev/shm/faketime_shm_$pid" "/dev/shm/sem.faketime_sem_$pid"
        if [[ $line =~ \"(/dev/shm/[^\"]+)\" ]]; then
            path=${BASH_REMATCH[1]}
            rm -f "$path"
        fi
    done <"$TRACE_LOG"
}

# run_normally [ARG...]: a run with the clock pinned; output in FOLLOW_OUT and
# FOLLOW_ERR, exit code in RC.
run_normally() {
    RC=0
    (export_fake_clock && exec "$QUENDAL" "$@") >"$FOLLOW_OUT" 2>"$FOLLOW_ERR" || RC=$?
}

# run_injected CALL N WAY: the edit run with the Nth CALL of each process
# tampered with; output in OUT and ERR, exit code in RC.
run_injected() {
    RC=0
    # The subshell goes on after the run, so that it waits for it itself and
    # bash's notice of a killed child lands in ERR, not in the test's log.
    (
        timeout "$RUN_TIMEOUT" strace -f -o "$TRACE_LOG" -E LD_PRELOAD="$FAKETIME_LIB" -E FAKETIME="@$WHEN" \
            -e trace="$1,openat" -e inject="$1:$3:when=$2" "$QUENDAL" "${EDIT[@]}"
        exit $?
    ) >"$OUT" 2>"$ERR" || RC=$?
    remove_faketime_leftovers
}

# --- What the state holds -------------------------------------------------

value_hex() {
    case $1 in
    n_*) printf '0x%s00' "$(hex_of_text "$2")" ;;
    v_*) printf '0x%s' "$(hex_of_int32 "$2")" ;;
    esac
}

type_hex() {
    case $1 in
    n_*) printf '0x%s%s' "$(hex_of_text CSTR)" "$(hex_of_int32 $((${#2} + 1)))" ;;
    v_*) printf '0x%s%s' "$(hex_of_text LONG)" "$(hex_of_int32 4)" ;;
    esac
}

# One line per attribute, "name=0xhex", sorted.
settings_dump() {
    { getfattr --absolute-names -d -m - -e hex "$SETTINGS" 2>/dev/null || true; } | grep '^user\.' | sort || true
}

# The attribute lines of a settings file holding KEY=VALUE... .
settings_lines() {
    local pair key value
    for pair in "$@"; do
        key=${pair%%=*}
        value=${pair#*=}
        echo "user.$key=$(value_hex "$key" "$value")"
        echo "user.quendal.type.$key=$(type_hex "$key" "$value")"
    done | sort
}

kept_pairs() {
    local key
    for key in "${!KEPT_VALUE[@]}"; do echo "$key=${KEPT_VALUE[$key]}"; done
}

# The four files a run may leave: each edited setting old (o) or new (n),
# named by the two letters, v_NextDays first.
make_expected_settings() {
    local v n
    local -a kept
    mapfile -t kept < <(kept_pairs)
    declare -gA SETTINGS_FOR=()
    for v in o n; do
        for n in o n; do
            SETTINGS_FOR[$v$n]=$(settings_lines "${kept[@]}" \
                "v_NextDays=$(pick "$v" v_NextDays)" "n_Days=$(pick "$n" n_Days)")
        done
    done
}

pick() {
    if [ "$1" = o ]; then echo "${OLD_VALUE[$2]}"; else echo "${NEW_VALUE[$2]}"; fi
}

# Which of the four the settings file holds, or "" when none.
settings_state() {
    local dump combo
    dump=$(settings_dump)
    for combo in "${!SETTINGS_FOR[@]}"; do
        [ "$dump" = "${SETTINGS_FOR[$combo]}" ] && echo "$combo" && return
    done
    return 0
}

# A readable account of the settings, numbers decoded from their bytes.
describe_settings() {
    local name hex
    settings_dump | while IFS='=' read -r name hex; do
        case $name in
        user.quendal.type.*) ;;
        user.v_*) printf '%s=%d ' "${name#user.}" "$(decode_int32 "$hex")" ;;
        *) printf '%s=%s ' "${name#user.}" "$hex" ;;
        esac
    done
}

decode_int32() {
    local hex=${1#0x}
    [ ${#hex} -eq 8 ] || {
        echo "$1"
        return
    }
    local v=$((16#${hex:6:2}${hex:4:2}${hex:2:2}${hex:0:2}))
    echo $((v >= 2147483648 ? v - 4294967296 : v))
}

page_sum() {
    if [ -f "$PAGE" ]; then md5sum <"$PAGE" | cut -d' ' -f1; else echo none; fi
}

page_inode() {
    stat -c %i "$PAGE" 2>/dev/null || echo none
}

# Every name in the people and the settings folder, and the whole MIME
# folder: its entries and every attribute of every file in it.
folders_listing() {
    { find "$PEOPLE" "$SETTINGS_DIR" -mindepth 1 -maxdepth 1 -printf '%p\n' 2>&1 || true; } | sort
}

mime_listing() {
    { find "$XDG_DATA_HOME" -printf '%P %y %s\n' 2>&1 || true; } | sort
    getfattr --absolute-names -R -d -m - -e hex "$XDG_DATA_HOME" 2>&1 || true
}

# The run's output with the entry count left out: a stray file a killed run
# left is counted by the next run, and is reported as stray on its own.
normalized_output() {
    sed -E 's/^>people-folder has -?[0-9]+ Entries$/>people-folder has N Entries/' "$1"
}

# --- The fixed points the sweep compares with ------------------------------

# The home after a first and a second normal run: settings, page and Person
# type all there, as a user has them.
make_base() {
    make_people sweep.people
    run_normally
    run_normally
    [ "$RC" -eq 0 ] || fail "the base run exited with $RC: $(cat "$FOLLOW_ERR")"
    mkdir -p "$BASE"
    cp -a "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$BASE/"
    BASE_OUTPUT=$(normalized_output "$FOLLOW_OUT")
    BASE_FOLDERS=$(folders_listing)
    BASE_MIME=$(mime_listing)
    cp "$SETTINGS" "$SCRATCH/settings-data"
    make_expected_settings
    [ "$(settings_state)" = oo ] || fail "the base settings are not the defaults: $(describe_settings)"
}

# The page for each of the four settings files, made by a normal edit run;
# and for each, the pages without one person, or without one person's name
# or e-mail: the whole pages of a run that could not read that file and
# said so.
make_reference_pages() {
    declare -gA PAGE_FOR=() STATE_OF_PAGE=() PAGE_WITHOUT=()
    local combo person part
    for combo in oo no on nn; do
        PAGE_FOR[$combo]=$(page_made_with "$combo")
        STATE_OF_PAGE[${PAGE_FOR[$combo]}]=$combo
        for person in "${LISTED[@]}"; do
            for part in file "${PERSON_ATTRS[@]}"; do
                PAGE_WITHOUT[$person $part ${PAGE_FOR[$combo]}]=$(page_made_with "$combo" "$person" "$part")
            done
        done
    done
    [ "${#STATE_OF_PAGE[@]}" -eq 4 ] || fail "the four settings files do not give four different pages"
}

# page_made_with COMBO [PERSON file|ATTRIBUTE]: the sum of the page an edit
# run writes, PERSON's file or its ATTRIBUTE left out.
page_made_with() {
    local combo=$1
    local -a args=()
    [ "${combo:0:1}" = n ] && args+=("${EDIT[0]}")
    [ "${combo:1:1}" = n ] && args+=("${EDIT[1]}")
    restore_base
    case ${3:-} in
    "") ;;
    file) rm "$PEOPLE/$2" ;;
    *) setfattr -x "user.$3" "$PEOPLE/$2" ;;
    esac
    run_normally "${args[@]}"
    [ "$(settings_state)" = "$combo" ] || fail "the edit ${args[*]} left $(describe_settings)"
    page_sum
}

# CALL COUNT for every call the edit run's own process makes.
count_calls() {
    restore_base
    strace -f -o "$TRACE_LOG" -E LD_PRELOAD="$FAKETIME_LIB" -E FAKETIME="@$WHEN" "$QUENDAL" "${EDIT[@]}" >"$OUT" 2>"$ERR"
    [ "$(page_sum)" = "${PAGE_FOR[nn]}" ] || fail "the traced edit run did not write the new page"
    local pid
    pid=$(head -n 1 "$TRACE_LOG" | cut -d' ' -f1)
    awk -v pid="$pid" '$1 == pid && $2 ~ /^[a-z_0-9]+\(/ { sub(/\(.*/, "", $2); n[$2]++ }
        END { for (c in n) print c, n[c] }' "$TRACE_LOG" | sort
}

# CALL N WAY lines: the cases of the sweep.
plan_cases() {
    local call count n way
    while read -r call count; do
        if [[ $ALL_WAYS == *" $call "* ]]; then
            for ((n = 1; n <= count; n++)); do
                for way in "${WAYS[@]}"; do echo "$call $n $way"; done
            done
        elif [[ $READS == *" $call "* ]]; then
            for ((n = 1; n <= count; n++)); do
                echo "$call $n ${WAYS[0]}" && echo "$call $n ${WAYS[1]}"
            done
        else
            for n in $(printf '%s\n' 1 $(((count + 1) / 2)) "$count" | sort -un); do
                echo "$call $n ${WAYS[0]}" && echo "$call $n ${WAYS[1]}"
            done
        fi
    done
}

# --- The invariants ----------------------------------------------------------

CASE=""
CHECKED=0
BROKEN=0
declare -A BROKEN_BY=()

# verify TEST...: one invariant checked; a failed one is then named with
# broken, whose detail is worked out only then.
verify() {
    CHECKED=$((CHECKED + 1))
    "$@"
}

broken() {
    BROKEN=$((BROKEN + 1))
    BROKEN_BY[$1]=$((${BROKEN_BY[$1]:-0} + 1))
    echo "BROKEN [$CASE] $1: $2"
}

is() { [ "$1" = "$2" ]; }
is_not() { [ "$1" != "$2" ]; }
is_one_of_pages() { [ -n "${STATE_OF_PAGE[$1]:-}" ]; }

# The page is one of the four, or one of them without a person, or a
# person's name or e-mail, whose file the run named on its error output as
# unreadable.
is_page_of_run() {
    local sum=$1 person page part
    is_one_of_pages "$sum" && return 0
    for page in "${PAGE_FOR[@]}"; do
        for person in "${LISTED[@]}"; do
            for part in file "${PERSON_ATTRS[@]}"; do
                [ "${PAGE_WITHOUT[$person $part $page]}" = "$sum" ] && grep -qw "$person" "$ERR" && return 0
            done
        done
    done
    return 1
}

# A page written at the real date (the fake clock failed to load) is
# judged by its first and last bytes alone.
is_whole_page() {
    [ "$(head -c 13 "$PAGE" 2>/dev/null)" = "<html><head>" ] &&
        [ "$(tail -c 24 "$PAGE" | od -An -c | tr -d ' \n')" = '</center></body></html>\n' ]
}

clock_pinned() {
    ! grep -q 'cannot be preloaded' "$ERR"
}

differences() {
    diff <(echo "$1") <(echo "$2") | grep '^[<>]' | head -n 6 | tr '\n' ' ' || true
}

page_size() {
    wc -c <"$PAGE" 2>/dev/null || echo no
}

# After the tampered run: the state as either run could leave it.
check_after_injected() {
    local state sum inode mime
    state=$(settings_state)
    verify is_not "$state" "" || broken "settings old or new" "after the run: $(describe_settings)"
    verify cmp -s "$SETTINGS" "$SCRATCH/settings-data" || broken "settings file data" "after the run: changed"
    sum=$(page_sum)
    inode=$(page_inode)
    if clock_pinned; then
        verify is_page_of_run "$sum" || broken "page whole" "after the run: the page is none of the four ($(page_size) bytes)"
    else
        UNPINNED=$((UNPINNED + 1))
        verify is_whole_page || broken "page whole" "after the run at the real date: a torn page ($(page_size) bytes)"
    fi
    mime=$(mime_listing)
    verify is "$mime" "$BASE_MIME" || broken "Person type intact" "after the run: $(differences "$BASE_MIME" "$mime")"
    if [ "$RC" -eq 0 ] && grep -qxF ">new HTML-Page build. ($PAGE)" "$OUT"; then
        verify is_not "$inode" "$INODE_BEFORE" ||
            broken "exit 0 only for a written page" "exit 0 after the page line, and the page was not replaced"
    fi
    if grep -q '^>HTML-Page NOT written' "$OUT"; then
        verify is "$RC" 1 || broken "unwritten page exits 1" "exit $RC after: $(grep '^>HTML-Page NOT written' "$OUT")"
        verify is "$inode" "$INODE_BEFORE" || broken "unwritten page kept" "the page was replaced"
    fi
}

# After the normal run that follows: what any later run finds.
check_after_follow_up() {
    local state_before=$1 state output folders mime
    run_normally
    verify is "$RC" 0 || broken "normal run after" "exit $RC: $(head -c 300 "$FOLLOW_ERR")"
    output=$(normalized_output "$FOLLOW_OUT")
    verify is "$output" "$BASE_OUTPUT" || broken "normal run output" "$(differences "$BASE_OUTPUT" "$output")"
    state=$(settings_state)
    verify is "$state" "$state_before" || broken "settings old or new" "after the next run: $(describe_settings)"
    if [ -n "$state" ]; then
        verify is "$(page_sum)" "${PAGE_FOR[$state]}" ||
            broken "page whole" "after the next run: not the page of settings $state ($(page_size) bytes)"
    fi
    folders=$(folders_listing)
    verify is "$folders" "$BASE_FOLDERS" || broken "nothing stray" "after the next run: $(differences "$BASE_FOLDERS" "$folders")"
    mime=$(mime_listing)
    verify is "$mime" "$BASE_MIME" || broken "Person type intact" "after the next run: $(differences "$BASE_MIME" "$mime")"
}

# --- The sweep ---------------------------------------------------------------

RUNS=0
UNPINNED=0
KILLED=0
NOT_HIT=0
declare -A FAILED_WITH=()

tally() {
    local way=$1
    RUNS=$((RUNS + 1))
    if [ "$way" = signal=SIGKILL ]; then
        [ "$RC" -eq 137 ] && KILLED=$((KILLED + 1)) && return
    elif grep -q 'INJECTED' "$TRACE_LOG"; then
        FAILED_WITH[${way#error=}]=$((${FAILED_WITH[${way#error=}]:-0} + 1))
        return
    fi
    NOT_HIT=$((NOT_HIT + 1))
}

sweep_case() {
    local call=$1 n=$2 way=$3
    CASE="$call N=$n $way"
    restore_base
    INODE_BEFORE=$(page_inode)
    run_injected "$call" "$n" "$way"
    tally "$way"
    verify is_not "$RC" 124 || broken "run ends" "still running after ${RUN_TIMEOUT}s"
    check_after_injected
    check_after_follow_up "$(settings_state)"
}

print_figures() {
    local errno failed=""
    for errno in "${!FAILED_WITH[@]}"; do failed+="$errno ${FAILED_WITH[$errno]}, "; done
    echo "kernel sweep: $RUNS runs over $CALL_NAMES calls of the edit run ($TOTAL_CALLS in all)"
    echo "  runs killed: $KILLED; runs failed: ${failed%, }; runs the call never reached: $NOT_HIT"
    echo "  runs whose fake clock did not load (page judged as whole by its ends): $UNPINNED"
    echo "  invariants checked: $CHECKED; broken: $BROKEN"
    for errno in "${!BROKEN_BY[@]}"; do echo "    $errno: ${BROKEN_BY[$errno]}"; done
    echo "  time: ${SECONDS}s"
}

find_tools
install_quiet_opener
make_base
make_reference_pages
[ "$FAILED" -eq 0 ] || finish
COUNTS=$(count_calls)
CALL_NAMES=$(echo "$COUNTS" | wc -l)
TOTAL_CALLS=$(echo "$COUNTS" | awk '{ s += $2 } END { print s }')
echo "the edit run's calls: $(echo "$COUNTS" | tr '\n' ',' | sed 's/,/, /g')"
while read -r call n way; do
    sweep_case "$call" "$n" "$way"
done < <(echo "$COUNTS" | plan_cases)
print_figures
[ "$BROKEN" -eq 0 ] || fail "$BROKEN broken invariants"
finish
