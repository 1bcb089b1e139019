#!/usr/bin/env bash
# Times the tool against its least-work floor and against the flat-file
# birthday tools remind, BSD calendar and birthday, on the same generated
# people at 1,000, 10,000 and 100,000 (warm cache, runs round-robin), and
# prints the medians, the ratios tool/program, peak memory and PASS/FAIL for
# each target. With --cold, also 10,000 people with the caches dropped before
# every run, where the machine allows it. Always exits 0 once measured: the
# verdicts are for a reader, not a gate.
#
# Each peer reads the same people, those whose birthday the tool reads, as one
# flat file in its own format, and lists the same window of days; `birthday`
# cannot look back, so it lists only today and the days ahead.
#
# Environment: RUNS (measured runs per program and size, default 5),
# BUILD_DIR (default build), BUILD=0 to use the tree as built, BENCH_DIR
# (parent of the scratch folder, default /tmp), KEEP=1 to keep the folders,
# SIZES (default "1000 10000 100000"), COLD_SIZE (default 10000), JOBS (build
# parallelism).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build}
sizes=${SIZES:-1000 10000 100000}
cold_size=${COLD_SIZE:-10000}
cold=0
[ "${1:-}" = --cold ] && cold=1
tool=$build/quendal
tools=$build/bench

# The window a first run's settings give: offsets from -2 to 44 days.
days_back=2
days_ahead=44

# The peers, each the name of its command and of its Debian package.
peers="remind calendar birthday"
programs="tool baseline"

build_tree() {
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target bench_make_people bench_baseline \
        bench_measure
    # A tool that fails to build is not measured, not even an older binary.
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quendal || tool=
}

# Installs a missing peer when root can, else leaves it out with the reason.
setup_peers() {
    local peer
    for peer in $peers; do
        if ! command -v "$peer" >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
            apt-get install -y "$peer" >/dev/null 2>&1 || true
        fi
        if command -v "$peer" >/dev/null; then
            programs="$programs $peer"
        else
            echo "bench: $peer skipped: not installed, and installing it needs root and apt-get"
        fi
    done
}

# can_drop_caches: whether the page cache can be emptied before a cold run.
can_drop_caches() {
    [ -w /proc/sys/vm/drop_caches ]
}

drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
}

# measure HOME OUT CMD...: appends "MS KIB" of one run of CMD inside the
# scratch HOME to OUT, or "fail fail" when CMD did not exit with 0.
measure() {
    local home=$1 out=$2 line ms kib code
    shift 2
    line=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        PATH=$scratch/bin:$PATH "$tools/bench_measure" -- "$@") || true
    read -r _ ms _ kib _ code <<<"$line"
    if [ "${code:-1}" = 0 ]; then
        echo "$ms $kib" >>"$out"
    else
        echo "fail fail" >>"$out"
    fi
}

# run_program PROGRAM HOME OUT: one measured run of PROGRAM on the people of HOME.
run_program() {
    local home=$2 out=$3
    case $1 in
    tool) measure "$home" "$out" "$tool" ;;
    baseline) measure "$home" "$out" "$tools/bench_baseline" "$home/people" ;;
    remind)
        measure "$home" "$out" remind -q -g "-t$((days_back + days_ahead))" "$home/remind.txt" \
            "$(date -d "-$days_back days" +%F)"
        ;;
    calendar) measure "$home" "$out" calendar -f "$home/calendar.txt" -B "$days_back" -A "$days_ahead" ;;
    birthday) measure "$home" "$out" birthday -f "$home/birthday.txt" -W "$days_ahead" ;;
    esac
}

# stats FILE: "MEDIAN_MS PEAK_KIB" of the runs in FILE after its first, the
# warm-up; "- -" when there is no such run or one of them failed.
stats() {
    if [ ! -f "$1" ]; then
        echo "- -"
        return
    fi
    tail -n +2 "$1" | sort -g | awk '
        $1 == "fail" { failed = 1 }
        { ms[NR] = $1; if ($2 > kib) kib = $2 }
        END {
            if (failed || NR == 0) { print "- -"; exit }
            print (NR % 2) ? ms[(NR + 1) / 2] : (ms[NR / 2] + ms[NR / 2 + 1]) / 2, kib
        }'
}

# make_home HOME N: a scratch HOME holding people/ with N Person files and the
# same people in each peer's file.
make_home() {
    local peer
    [ -d "$1/people" ] && return
    mkdir -p "$1/.config" "$1/.local/share"
    "$tools/bench_make_people" "$1/people" "$2"
    for peer in $peers; do
        "$tools/bench_make_people" --flat "$peer" "$1/$peer.txt" "$2"
    done
}

# bench_size N LABEL [cold]: measures every program round-robin on N people
# and appends "LABEL PROGRAM MEDIAN_MS PEAK_KIB" per program to the results.
bench_size() {
    local n=$1 label=$2 home=$scratch/home-$1 i program ms kib
    make_home "$home" "$n"
    for ((i = 0; i <= runs; i++)); do
        for program in $programs; do
            [ "$program" = tool ] && [ ! -x "$tool" ] && continue
            [ "${3:-}" = cold ] && drop_caches
            run_program "$program" "$home" "$scratch/$program-$label"
        done
    done
    for program in $programs; do
        if grep -qs fail "$scratch/$program-$label"; then
            echo "bench: a run of $program failed at $label" >&2
        fi
        read -r ms kib < <(stats "$scratch/$program-$label")
        echo "$label $program $ms $kib" >>"$results"
    done
    pages[$label]=$(stat -c %s "$home/people/Quendal.html" 2>/dev/null || echo -)
}

# value_of LABEL PROGRAM COLUMN: 3 for the median, 4 for the peak memory.
value_of() {
    awk -v l="$1" -v p="$2" -v c="$3" '$1 == l && $2 == p { print $c; found = 1 }
        END { if (!found) print "-" }' "$results"
}

# ratio A B: A / B to three places, or "-" when either is not measured.
ratio() {
    if [ "$1" = - ] || [ "$2" = - ]; then
        echo -
    else
        awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
    fi
}

print_table() {
    local label program ms kib
    printf '%8s %-9s %10s %10s %10s\n' N program median_ms peak_KiB tool/this
    while read -r label program ms kib; do
        printf '%8s %-9s %10s %10s %10s\n' "$label" "$program" "$ms" "$kib" \
            "$(ratio "$(value_of "$label" tool 3)" "$ms")"
    done <"$results"
}

# verdict LABEL CONDITION A [B C]: PASS, FAIL, or SKIP when a value is "-".
# CONDITION is an awk expression over the numbers a, b and c.
verdict() {
    local label=$1 condition=$2
    shift 2
    if [[ " $* " == *" - "* ]]; then
        echo "$label: SKIP (not measured)"
    elif awk -v a="$1" -v b="${2:-0}" -v c="${3:-0}" "BEGIN { exit !($condition) }"; then
        echo "$label: PASS"
    else
        echo "$label: FAIL"
    fi
}

print_verdicts() {
    local growth n peer
    growth=$(ratio "$(value_of 100000 tool 3)" "$(value_of 10000 tool 3)")
    echo "growth of the tool's median from N=10000 to N=100000: ${growth/#-/not measured}"
    verdict "growth 10000 -> 100000 <= 11x" "a <= 11" "$growth"
    for n in 1000 10000; do
        for peer in remind calendar; do
            verdict "time at N=$n <= $peer" "a <= 1" \
                "$(ratio "$(value_of $n tool 3)" "$(value_of $n "$peer" 3)")"
        done
    done
    verdict "time at N=100000 <= 1.25 x baseline" "a <= 1.25" \
        "$(ratio "$(value_of 100000 tool 3)" "$(value_of 100000 baseline 3)")"
    verdict "time at N=100000 <= 0.35 x baseline" "a <= 0.35" \
        "$(ratio "$(value_of 100000 tool 3)" "$(value_of 100000 baseline 3)")"
    [ "$cold" = 1 ] && verdict "cold time at N=$cold_size <= 0.4 x cold baseline" "a <= 0.4" \
        "$(ratio "$(value_of "cold-$cold_size" tool 3)" "$(value_of "cold-$cold_size" baseline 3)")"
    for n in $sizes; do
        verdict "memory at N=$n < baseline + 3 x page" "a < b + 3 * c / 1024" \
            "$(value_of "$n" tool 4)" "$(value_of "$n" baseline 4)" "${pages[$n]:--}"
    done
}

cleanup() {
    if [ "${KEEP:-0}" = 1 ]; then
        echo "bench: kept $scratch"
    else
        rm -rf "$scratch"
    fi
}

[ "${BUILD:-1}" = 0 ] || build_tree
[ -x "$tool" ] || echo "bench: tool not built; measuring the others only"
setup_peers
if [ "$cold" = 1 ] && ! can_drop_caches; then
    echo "bench: no cold runs: /proc/sys/vm/drop_caches is not writable"
    cold=0
fi
scratch=$(mktemp -d "${BENCH_DIR:-/tmp}/quendal-bench.XXXXXX")
trap cleanup EXIT
mkdir "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
results=$scratch/results
declare -A pages

echo "bench: $runs runs each after one warm-up, round-robin; medians of wall time, peak RSS"
for n in $sizes; do
    bench_size "$n" "$n"
done
[ "$cold" = 1 ] && bench_size "$cold_size" "cold-$cold_size" cold
print_table
print_verdicts

# The import and sync figure: a folder of SYNC_CARDS (default 10,000) one-card
# .vcf files, as a CardDAV syncer keeps them, imported by a first sync into an
# empty people folder, then synced again with one card gone (nothing else
# changed). Medians of wall time and peak RSS; the aim is well under two
# seconds for each.
bench_sync() {
    local cards=${SYNC_CARDS:-10000} people=$build/quendal-people
    [ "${BUILD:-1}" = 0 ] || cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quendal-people >/dev/null || return 0
    [ -x "$people" ] || { echo "bench: quendal-people not built; no sync figure"; return 0; }
    local book=$scratch/sync-book home=$scratch/sync-home i first=$scratch/sync-first again=$scratch/sync-again
    mkdir -p "$book"
    for ((i = 1; i <= cards; i++)); do
        printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-%d\r\nFN:Person %d\r\nEMAIL:p%d@example.org\r\nBDAY:%d-%02d-%02d\r\nEND:VCARD\r\n' \
            "$i" "$i" "$i" $((1950 + i % 50)) $((1 + i % 12)) $((1 + i % 28)) >"$book/$i.vcf"
    done
    : >"$first"
    : >"$again"
    for ((i = 0; i < runs; i++)); do
        rm -rf "$home" && mkdir -p "$home"
        measure "$home" "$first" "$people" sync "$book"
        mv "$book/1.vcf" "$scratch/sync-gone.vcf"
        measure "$home" "$again" "$people" sync "$book"
        mv "$scratch/sync-gone.vcf" "$book/1.vcf"
    done
    local name file
    for name in first again; do
        file=$scratch/sync-$name
        echo "sync of $cards cards ($name): median $(sort -n "$file" | awk '{ a[NR] = $1; b[NR] = $2 }
            END { m = int((NR + 1) / 2); printf "%s ms, %s KiB", a[m], b[m] }')"
    done
}
bench_sync
