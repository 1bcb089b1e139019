#!/usr/bin/env bash
# Times the tool against the least-work baseline on generated people folders
# of 1,000, 10,000 and 100,000 Person files (warm cache, runs alternated) and
# prints a table and PASS/FAIL for each target. Always exits 0 once measured:
# the verdicts are for a reader, not a gate.
#
# Environment: RUNS (measured runs per program and size, default 5),
# BUILD_DIR (default build), BUILD=0 to use the tree as built, BENCH_DIR
# (parent of the scratch folder, default /tmp), KEEP=1 to keep the folders,
# SIZES (default "1000 10000 100000"), JOBS (build parallelism).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build}
sizes=${SIZES:-1000 10000 100000}
tool=$build/quendal
tools=$build/bench

build_tree() {
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target bench_make_people bench_baseline \
        bench_measure
    # A tool that fails to build is not measured, not even an older binary.
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quendal || tool=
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

# make_home HOME N: a scratch HOME holding people/ with N Person files.
make_home() {
    mkdir -p "$1/.config" "$1/.local/share"
    "$tools/bench_make_people" "$1/people" "$2"
}

# bench_size N: appends "N tool_ms base_ms ratio tool_kib base_kib page_bytes"
# to the results; the tool's columns read "-" when it is not built or failed.
bench_size() {
    local n=$1 home=$scratch/home-$1 i t_ms t_kib b_ms b_kib ratio=- bytes=-
    make_home "$home" "$n"
    for ((i = 0; i <= runs; i++)); do
        [ -x "$tool" ] && measure "$home" "$scratch/tool-$n" "$tool"
        measure "$home" "$scratch/baseline-$n" "$tools/bench_baseline" "$home/people"
    done
    read -r t_ms t_kib < <(stats "$scratch/tool-$n")
    read -r b_ms b_kib < <(stats "$scratch/baseline-$n")
    if [ "$t_ms" != - ]; then
        ratio=$(awk -v t="$t_ms" -v b="$b_ms" 'BEGIN { printf "%.3f", t / b }')
        bytes=$(stat -c %s "$home/people/Quendal.html" 2>/dev/null || echo -)
    fi
    report_failures "$n"
    echo "$n $t_ms $b_ms $ratio $t_kib $b_kib $bytes" >>"$results"
}

report_failures() {
    local program
    for program in tool baseline; do
        if grep -qs fail "$scratch/$program-$1"; then
            echo "bench: a run of the $program failed at N=$1" >&2
        fi
    done
}

print_table() {
    printf '%8s %12s %12s %7s %10s %10s %10s\n' N tool_ms base_ms ratio tool_KiB base_KiB \
        page_bytes
    while read -r n t b r tk bk p; do
        printf '%8s %12s %12s %7s %10s %10s %10s\n' "$n" "$t" "$b" "$r" "$tk" "$bk" "$p"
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

column_of() {
    awk -v n="$1" -v c="$2" '$1 == n { print $c; found = 1 } END { if (!found) print "-" }' \
        "$results"
}

print_verdicts() {
    local t10 t100 growth=- n
    t10=$(column_of 10000 2) t100=$(column_of 100000 2)
    [[ $t10 != - && $t100 != - ]] &&
        growth=$(awk -v a="$t10" -v b="$t100" 'BEGIN { printf "%.2fx", b / a }')
    echo "growth of the tool's median from N=10000 to N=100000: ${growth/#-/not measured}"
    verdict "time at N=100000 <= 1.25 x baseline" "a <= 1.25" "$(column_of 100000 4)"
    verdict "growth 10000 -> 100000 <= 11x" "a <= 11" "${growth%x}"
    while read -r n _ _ _ tk bk p; do
        verdict "memory at N=$n < baseline + 3 x page" "a < b + 3 * c / 1024" \
            "$tk" "$bk" "$p"
    done <"$results"
}

cleanup() {
    if [ "${KEEP:-0}" = 1 ]; then
        echo "bench: kept $scratch"
    else
        rm -rf "$scratch"
    fi
}

[ "${BUILD:-1}" = 0 ] || build_tree
[ -x "$tool" ] || echo "bench: tool not built; measuring the baseline only"
scratch=$(mktemp -d "${BENCH_DIR:-/tmp}/quendal-bench.XXXXXX")
trap cleanup EXIT
mkdir "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
results=$scratch/results

echo "bench: $runs runs each after one warm-up, alternated; medians of wall time, peak RSS"
for n in $sizes; do
    bench_size "$n"
done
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
