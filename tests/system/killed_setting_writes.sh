#!/usr/bin/env bash
# A run killed, or failed by the kernel, at any attribute write or removal of
# an edit: after one clean run every type record describes the value beside
# it (that value's type and size), in the settings file and in the Person
# type. Two edits: the first run ever, and texts and a number of new sizes
# over a file of earlier runs. Needs strace.
# Called as: bash killed_setting_writes.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
# The leak checker of the sanitizer build cannot work under ptrace.
export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0
WHEN='2026-12-20 12:00:00'
PERSON_TYPE=$XDG_DATA_HOME/quendal/mime/application~x-person

make_people two.people

# The type code each attribute is written with, as hex.
type_of() {
    case $1 in
    n_*) hex_of_text CSTR ;;
    v_*) hex_of_text LONG ;;
    META:attr_info) hex_of_text MSGG ;;
    esac
}

# check_records WHAT FILE: each type record names its attribute's type and
# the size of the value beside it.
check_records() {
    local what=$1 file=$2 name record size value
    while read -r name; do
        record=$(attr_hex "$file" "quendal.type.$name")
        size=$((0x${record:14:2}${record:12:2}${record:10:2}${record:8:2}))
        if ! getfattr --absolute-names -n "user.$name" "$file" >/dev/null 2>&1; then
            fail "$what: a type record of $name, which has no value"
            continue
        fi
        value=$(attr_hex "$file" "$name")
        [ "${record:0:8}" = "$(type_of "$name")" ] && [ "${#value}" -eq $((size * 2)) ] ||
            fail "$what: the type record of $name is $record, its value $value"
    done < <(getfattr --absolute-names -d -m '^user\.quendal\.type\.' "$file" 2>/dev/null |
        sed -n 's/^user\.quendal\.type\.\([^=]*\)=.*/\1/p')
}

# start_from first|earlier: no settings and no Person type yet, or those of
# an earlier run.
start_from() {
    rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    if [ "$1" = earlier ]; then
        run_quendal "$WHEN"
    fi
}

# sweep first|earlier EDIT...: the edit run cut at each of its attribute
# writes and removals, by a kill and by EIO, then a clean run. The cut runs
# go without faketime, which would start them as its child, out of strace's
# sight; their date does not matter.
sweep() {
    local start=$1 call n count action
    shift
    for call in lsetxattr lremovexattr; do
        start_from "$start"
        strace -o "$SCRATCH/trace" -e trace="$call" "$QUENDAL" "$@" >/dev/null 2>&1
        count=$(grep -c "^$call(" "$SCRATCH/trace" || true)
        for ((n = 1; n <= count; n++)); do
            for action in signal=SIGKILL error=EIO; do
                start_from "$start"
                # In a group, so that the shell's note of the kill goes nowhere.
                { strace -o /dev/null -e trace="$call" -e inject="$call:$action:when=$n" \
                    "$QUENDAL" "$@" >/dev/null 2>&1; } 2>/dev/null || true
                run_quendal "$WHEN"
                expect_rc 0
                check_records "$start $* $call $n $action" "$SETTINGS"
                check_records "$start $* $call $n $action" "$PERSON_TYPE"
            done
        done
    done
}

sweep first v_LastDays=-7
sweep earlier 'n_Days=Tage!' 'n_Headline=Hallo' v_NextDays=30
finish
