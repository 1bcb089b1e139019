#!/usr/bin/env bash
# Times every command of quendal-people on the same generated people, side
# by side in one run: a vdir of one vCard 4.0 file per person (30 % of the
# birthdays without a year), synced into an empty people folder (the first
# sync), synced and imported again with nothing changed, and the folder the
# first sync made read by list, export, calendar, check and notify (without
# a session bus, so that the run is the folder's read and stops at the
# bus). Beside them: the floor of the first sync's durable writes
# (bench_write_floor, the way of the same durability as the sync's, and the
# fastest way it knows), khard's `birthdays` on the vdir, and the flat-file
# peers remind, BSD calendar and birthday on the same people for `list`.
#
# Each size runs in rounds; a round runs every program once, in an order of
# its own, and the first round is a warm-up. It prints the medians of wall
# time and the peak memory, and the paired ratios: each round's own figure
# (a command's time over list's, the first sync's over the floor's), whose
# median leaves out the drift of a shared machine's load between rounds.
# With COLD=1 (root only) the COLD_SIZES are run again with the page cache
# dropped before every run.
#
# Environment: SIZES (default "10000 100000"), CORES ("all", a count N for
# `taskset -c 0-(N-1)`, or several; default "all 2"), RUNS (measured rounds,
# default 5), FIRST_RUNS (measured rounds that include the first sync and
# its floor, default RUNS; it takes longest), COLD (1: also cold rounds),
# COLD_SIZES (default "10000 100000"), KHARD_MOST (the most people khard is
# run on, default 100000: it reads a million cards for minutes),
# TIMEOUT (seconds a run may take, default 300), BUILD_DIR (default build),
# BUILD=0 (use the tree as built), BENCH_DIR (parent of the scratch folder,
# default /tmp), KEEP=1 (keep the scratch folder).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
first_runs=${FIRST_RUNS:-$runs}
sizes=${SIZES:-10000 100000}
core_modes=${CORES:-all 2}
limit=${TIMEOUT:-300}
build=${BUILD_DIR:-build}
people=$build/quendal-people tools=$build/bench
# The peers' window, as bench.sh gives it: from 2 days back to 44 ahead.
days_back=2 days_ahead=44
# The floor's ways: the one as durable as the sync (each file on the disk
# before its name) and the fastest (one syncfs a batch, after the links).
floor_way="--way twice --threads 16 --batch 256"
fast_way="--way syncfs --threads 16 --batch 4096"

if [ "${BUILD:-1}" != 0 ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "${JOBS:-4}" --target quendal-people bench_make_people \
        bench_measure bench_write_floor >/dev/null
fi
scratch=$(mktemp -d "${BENCH_DIR:-/tmp}/quendal-people-bench.XXXXXX")
cleanup() {
    if [ "${KEEP:-0}" = 1 ]; then echo "bench: kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
results=$scratch/results
: >"$results"

peers=""
for peer in khard remind calendar birthday; do
    if command -v "$peer" >/dev/null; then
        peers="$peers $peer"
    else
        echo "bench: $peer skipped: not installed"
    fi
done
cold_modes=warm
if [ "${COLD:-0}" = 1 ]; then
    if [ -w /proc/sys/vm/drop_caches ]; then cold_modes="warm cold"; else
        echo "bench: no cold runs: /proc/sys/vm/drop_caches is not writable"
    fi
fi

# in_home HOME CMD...: CMD with the scratch HOME, on the mode's processors.
in_home() {
    local home=$1
    shift
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus "${pin[@]}" "$@"
}

# measure OUT OK HOME CMD...: appends "MS KIB" of one run of CMD to OUT,
# "fail fail" unless its exit code matches OK (notify, without a bus,
# exits 1 when there is a birthday to tell, 0 when there is none).
measure() {
    local out=$1 ok=$2 home=$3 line ms kib code status=0
    shift 3
    [ "$temperature" = cold ] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
    line=$(in_home "$home" timeout "$limit" "$tools/bench_measure" -- "$@" 2>/dev/null |
        tail -n 1) || status=$?
    read -r _ ms _ kib _ code <<<"$line"
    # bench_measure exits as the program did; 124 is the timeout's.
    if [ "$status" != 124 ] && [[ ${code:-x} =~ ^($ok)$ ]]; then
        echo "$ms $kib" >>"$out"
    else
        echo "fail fail" >>"$out"
    fi
}

# make_size N: the vdir, the flat files and khard's settings for N people.
make_size() {
    local n=$1 dir=$scratch/$1 peer
    [ -d "$dir/vdir" ] && return
    mkdir -p "$dir/home/.config" "$dir/first/.config"
    "$tools/bench_make_people" --vdir "$dir/vdir" "$n"
    for peer in remind calendar birthday; do
        "$tools/bench_make_people" --flat "$peer" "$dir/$peer.txt" "$n"
    done
    printf '[addressbooks]\n[[bench]]\npath = %s\n[general]\ndefault_action = list\n' \
        "$dir/vdir" >"$dir/khard.conf"
    HOME=$dir/home "$people" sync "$dir/vdir" >/dev/null
}

# run LABEL N PROGRAM: one measured run of PROGRAM at size N.
run() {
    local label=$1 dir=$scratch/$2 out=$scratch/$3-$1 home=$scratch/$2/home
    case $3 in
    first)
        rm -rf "$dir/first/people"
        measure "$out" 0 "$dir/first" "$people" sync "$dir/vdir"
        ;;
    floor | fast)
        rm -rf "$dir/floor"
        local way=$floor_way
        [ "$3" = fast ] && way=$fast_way
        # shellcheck disable=SC2086 # the way's options are words
        measure "$out" 0 "$home" "$tools/bench_write_floor" $way "$dir/floor" "$2"
        rm -rf "$dir/floor"
        ;;
    again) measure "$out" 0 "$home" "$people" sync "$dir/vdir" ;;
    import) measure "$out" 0 "$home" "$people" import "$dir/vdir" ;;
    list) measure "$out" 0 "$home" "$people" list ;;
    export) measure "$out" 0 "$home" "$people" export /dev/null ;;
    calendar) measure "$out" 0 "$home" "$people" calendar --out /dev/null ;;
    check) measure "$out" 0 "$home" "$people" check ;;
    notify) measure "$out" "0|1" "$home" "$people" notify ;;
    khard) measure "$out" 0 "$home" khard -c "$dir/khard.conf" birthdays ;;
    remind)
        measure "$out" 0 "$home" remind -q -g "-t$((days_back + days_ahead))" "$dir/remind.txt" \
            "$(date -d "-$days_back days" +%F)"
        ;;
    calendar-bsd) measure "$out" 0 "$home" calendar -f "$dir/calendar.txt" -B "$days_back" \
        -A "$days_ahead" ;;
    birthday) measure "$out" 0 "$home" birthday -f "$dir/birthday.txt" -W "$days_ahead" ;;
    esac
}

# The median of the sorted values on standard input, "-" when there are none.
median_of() {
    sort -g | awk '{ v[NR] = $1 }
        END {
            if (NR == 0) { print "-"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf (m < 10) ? "%.2f\n" : "%.0f\n", m
        }'
}

# median FILE: the median time of the runs after the warm-up; "-" when one
# failed or none is there. peak FILE: their peak memory, MB.
median() {
    if [ ! -f "$1" ] || grep -qs fail "$1"; then echo -; return; fi
    tail -n +2 "$1" | cut -d' ' -f1 | median_of
}
peak() {
    if [ ! -f "$1" ] || grep -qs fail "$1"; then echo -; return; fi
    tail -n +2 "$1" | awk '$2 > m { m = $2 } END { printf "%.1f\n", m / 1024 }'
}

# paired A B: the median over the rounds of A's time over B's in that round.
paired() {
    if [ ! -f "$1" ] || [ ! -f "$2" ]; then echo -; return; fi
    paste -d' ' "$1" "$2" | tail -n +2 |
        awk '$1 ~ /^[0-9.]+$/ && $3 ~ /^[0-9.]+$/ && $3 > 0 { print $1 / $3 }' | median_of
}

commands="again import list export calendar check notify"
peer_programs=${peers/calendar/calendar-bsd}
labels=()
echo "bench: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in $core_modes; do
    if [ "$mode" = all ]; then pin=(); suffix=; else pin=(taskset -c "0-$((mode - 1))"); suffix=@$mode; fi
    for temperature in $cold_modes; do
        for n in $sizes; do
            [ "$temperature" = cold ] && [[ " ${COLD_SIZES:-10000 100000} " != *" $n "* ]] &&
                continue
            make_size "$n"
            label=$n$suffix
            [ "$temperature" = cold ] && label=cold-$label
            labels+=("$label")
            for ((round = 0; round <= runs; round++)); do
                programs="$commands $peer_programs"
                [ "$n" -gt "${KHARD_MOST:-100000}" ] && programs=${programs/khard/}
                [ "$round" -le "$first_runs" ] && programs="$programs first floor fast"
                # shellcheck disable=SC2086 # the programs are words
                for program in $(printf '%s\n' $programs | shuf); do
                    run "$label" "$n" "$program"
                done
            done
            echo "bench: $label done, load $(cut -d' ' -f1-3 /proc/loadavg)"
        done
    done
done

echo
echo "median wall time, ms; peak memory, MB (after the slash)"
printf '%-16s' people
for program in first floor fast $commands $peer_programs; do printf ' %14s' "$program"; done
echo
for label in "${labels[@]}"; do
    printf '%-16s' "$label"
    for program in first floor fast $commands $peer_programs; do
        printf ' %14s' "$(median "$scratch/$program-$label")/$(peak "$scratch/$program-$label")"
    done
    echo
done
echo
echo "paired, the median over the rounds of each round's own ratio"
printf '%-16s %11s %10s' people first/floor first/fast
for program in again import export calendar check notify khard; do printf ' %10s' "$program/list"; done
echo
for label in "${labels[@]}"; do
    printf '%-16s %11s %10s' "$label" "$(paired "$scratch/first-$label" "$scratch/floor-$label")" \
        "$(paired "$scratch/first-$label" "$scratch/fast-$label")"
    for program in again import export calendar check notify khard; do
        printf ' %10s' "$(paired "$scratch/$program-$label" "$scratch/list-$label")"
    done
    echo
done
