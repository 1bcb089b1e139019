#!/usr/bin/env bash
# Times quendal (the page run) and `quendal-people list` against the fastest
# floor of a folder read and against the flat-file birthday tools remind, BSD
# calendar and birthday, on the same generated people at 1,000, 10,000 and
# 100,000 (warm cache, runs round-robin), and prints the medians, the ratio
# list/floor, peak memory, the same comparisons paired within each round,
# and PASS/FAIL for each goal (judged on the medians). With --cold, also
# 10,000 people with the caches dropped before every run (root only). Always
# exits 0 once measured: the verdicts are for a reader, not a gate.
#
# The floor (bench_floor) is the least a list must do: one getdents64 pass,
# the birthday of every entry, the name and e-mail of those inside the window.
# Before each size's round-robin its sweep times every way of reading and
# every thread count in one process; the best few of them then run
# round-robin beside the others, and the fastest median is the floor (a sweep
# on a busy machine can crown a lucky pick). A probe (bench_probe) measures
# on the same file system what a page run adds: the durable write of a page
# of the size the run wrote, and the start of the opener. It runs
# round-robin beside the others, once a process, as a run writes its page.
#
# Each peer reads the same people, those whose birthday the tool reads, as one
# flat file in its own format, and lists the same window of days; `birthday`
# cannot look back, so it lists only today and the days ahead.
#
# Environment: RUNS (measured runs per program and size, default 5),
# BUILD_DIR (default build), BUILD=0 to use the tree as built, BENCH_DIR
# (parent of the scratch folder, default /tmp), KEEP=1 to keep the folders,
# SIZES (default "1000 10000 100000"; 1000000 as well for the goals at a
# million), COLD_SIZE (default 10000), CORES (the processors every program
# may run on: "all", a count N for `taskset -c 0-(N-1)`, or several, e.g.
# "all 2"; default all), TIMEOUT (seconds a run may take before it counts as
# "more than that", default 60; a program that timed out is not run again at
# that size), FLOOR_REPS (reads per variant and thread count in the floor's
# sweep, default 3), FLOOR_CANDIDATES (the sweep's best ways and counts that
# run round-robin, default 3), SYNC_CARDS (cards of the sync figure, default
# 10000; 0 leaves it out), JOBS (build parallelism).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build}
sizes=${SIZES:-1000 10000 100000}
cold_size=${COLD_SIZE:-10000}
core_modes=${CORES:-all}
limit=${TIMEOUT:-60}
cold=0
[ "${1:-}" = --cold ] && cold=1
tool=$build/quendal
people=$build/quendal-people
tools=$build/bench

# The window a first run's settings give: offsets from -2 to 44 days.
days_back=2
days_ahead=44

# The peers, each the name of its command and of its Debian package.
peers="remind calendar birthday"
programs="tool list floor probe"
candidates=${FLOOR_CANDIDATES:-3}

build_tree() {
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target bench_make_people bench_floor \
        bench_probe bench_measure
    # A tool that fails to build is not measured, not even an older binary.
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quendal || tool=
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quendal-people || people=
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

# set_cores MODE: the processors of one mode, "all" or a count; false when
# this machine has fewer.
set_cores() {
    if [ "$1" = all ]; then
        cores=$(nproc)
        pin=()
        suffix=
    elif [[ $1 =~ ^[1-9][0-9]*$ ]] && [ "$1" -le "$(nproc)" ]; then
        cores=$1
        pin=(taskset -c "0-$(($1 - 1))")
        suffix=@$1
    else
        return 1
    fi
}

# in_home HOME CMD...: CMD with the scratch HOME, on the mode's processors.
in_home() {
    local home=$1
    shift
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        PATH=$scratch/bin:$PATH "${pin[@]}" "$@"
}

# measure HOME OUT CMD...: appends "MS KIB" of one run of CMD inside the
# scratch HOME to OUT, "timeout timeout" when it ran out of time, or
# "fail fail" when CMD did not exit with 0.
measure() {
    local home=$1 out=$2 line ms kib code status=0
    shift 2
    line=$(in_home "$home" timeout "$limit" "$tools/bench_measure" -- "$@") || status=$?
    read -r _ ms _ kib _ code <<<"$line"
    if [ "$status" = 124 ]; then
        echo "timeout timeout" >>"$out"
    elif [ "${code:-1}" = 0 ]; then
        echo "$ms $kib" >>"$out"
    else
        echo "fail fail" >>"$out"
    fi
}

# run_program PROGRAM HOME OUT LABEL: one measured run of PROGRAM on the
# people of HOME.
run_program() {
    local home=$2 out=$3
    # shellcheck disable=SC2086 # the floor's options are words
    case $1 in
    tool) measure "$home" "$out" "$tool" ;;
    probe) probe "$home" "$4" ;;
    list) measure "$home" "$out" "$people" list ;;
    floor*) measure "$home" "$out" "$tools/bench_floor" ${floor_args[$4/${1#floor}]} "$home/people" ;;
    remind)
        measure "$home" "$out" remind -q -g "-t$((days_back + days_ahead))" "$home/remind.txt" \
            "$(date -d "-$days_back days" +%F)"
        ;;
    calendar) measure "$home" "$out" calendar -f "$home/calendar.txt" -B "$days_back" -A "$days_ahead" ;;
    birthday) measure "$home" "$out" birthday -f "$home/birthday.txt" -W "$days_ahead" ;;
    esac
}

# stats FILE: "MEDIAN_MS PEAK_KIB" of the runs in FILE after its first, the
# warm-up; ">LIMIT_MS -" when a run ran out of time (the median is more than
# that); "- -" when there is no such run or one of them failed.
# The median of the first COUNT values of the sorted awk array VALUES.
median_function='function median(values, count) {
    return (count % 2) ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
}'

stats() {
    if [ ! -f "$1" ]; then
        echo "- -"
        return
    fi
    if grep -qs timeout "$1"; then
        echo ">$((limit * 1000)) -"
        return
    fi
    tail -n +2 "$1" | sort -g | awk "$median_function"'
        $1 == "fail" { failed = 1 }
        { ms[NR] = $1; if ($2 > kib) kib = $2 }
        END {
            if (failed || NR == 0) { print "- -"; exit }
            print median(ms, NR), kib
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

# sweep_floor HOME LABEL [cold]: the floor's best ways and thread counts for
# HOME's people, as floor_args[LABEL/1] onwards; the whole sweep is kept in
# the scratch folder.
sweep_floor() {
    local home=$1 label=$2 sweep=$scratch/floor-$2.sweep way threads i=0
    local cold_flag=()
    [ "${3:-}" = cold ] && cold_flag=(--cold)
    in_home "$home" "$tools/bench_floor" --sweep "${cold_flag[@]}" --reps "${FLOOR_REPS:-3}" \
        --back "$days_back" --ahead "$days_ahead" "$home/people" >"$sweep"
    while read -r way threads _; do
        i=$((i + 1))
        floor_args[$label/$i]="--variant $way --threads $threads --back $days_back --ahead $days_ahead"
        floor_ways[$label/$i]=$way/$threads
    done < <(awk 'NF == 3 && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9.]+$/' "$sweep" | sort -k3 -g |
        head -n "$candidates")
}

# floors LABEL: the programs of the floor's candidates at LABEL.
floors() {
    local i=1
    while [ -n "${floor_args[$1/$i]:-}" ]; do
        echo "floor$i"
        i=$((i + 1))
    done
}

# pick_floor LABEL: the fastest candidate's median as the floor of LABEL.
pick_floor() {
    local program ms kib best=
    for program in $(floors "$1"); do
        read -r ms kib < <(stats "$scratch/$program-$1")
        [[ $ms =~ ^[0-9.]+$ ]] || continue
        if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$ms
            echo "$1 floor $ms $kib" >"$scratch/floor-$1"
            echo "$1 floor_way ${floor_ways[$1/${program#floor}]} -" >>"$scratch/floor-$1"
            cp "$scratch/$program-$1" "$scratch/floor-runs-$1"
        fi
    done
    [ -n "$best" ] && cat "$scratch/floor-$1" >>"$results"
    return 0
}

# paired HOW FILE...: the median over the rounds after the warm-up of one
# figure made of each round's own times in FILE... (one program each, a
# line a round): "ratio", the first over the second, or "excess", the first
# less the others. A size's rounds go on for minutes, and the load of a
# shared machine moves more between rounds than within one: a figure made
# inside each round leaves that drift out. "-" when a file is missing or no
# round has every time.
paired() {
    local how=$1 file
    shift
    for file in "$@"; do
        [ -f "$file" ] || {
            echo -
            return
        }
    done
    paste -d' ' "$@" | awk -v how="$how" -v n=$# '
        NR > 1 {
            for (i = 1; i <= n; i++) if ($(2 * i - 1) !~ /^[0-9.]+$/) next
            figure = $1
            if (how == "ratio") figure = $1 / $3
            else for (i = 2; i <= n; i++) figure -= $(2 * i - 1)
            print figure
        }' | sort -g | awk -v how="$how" "$median_function"'
        { kept[NR] = $1 }
        END {
            if (NR == 0) { print "-"; exit }
            printf (how == "ratio") ? "%.3f\n" : "%+.3f\n", median(kept, NR)
        }'
}

# probe HOME LABEL: appends one durable write, of a page as large as the one
# the last run left there, and one start of the opener, on the file system of
# HOME's people, to the probe's runs at LABEL.
probe() {
    local line write opener bytes=()
    [ -f "$1/people/Quendal.html" ] && bytes=(--bytes "$(stat -c %s "$1/people/Quendal.html")")
    line=$(in_home "$1" "$tools/bench_probe" --once "${bytes[@]}" \
        "$1/people" "$scratch/bin/xdg-open" | tail -n 1) || line=
    read -r _ write _ opener <<<"$line"
    echo "${write:-fail} -" >>"$scratch/write-$2"
    echo "${opener:-fail} -" >>"$scratch/opener-$2"
}

# check_kept HOME LABEL: whether the floor kept as many people as the list
# printed, for the notes under the tables.
check_kept() {
    local kept lines
    [ -x "$people" ] || return 0
    # shellcheck disable=SC2086 # the floor's options are words
    kept=$(in_home "$1" "$tools/bench_floor" ${floor_args[$2/1]} "$1/people" | awk '{ print $6 }') ||
        kept=none
    lines=$(in_home "$1" "$people" list | wc -l) || lines=none
    if [ "$kept" != "$lines" ]; then
        notes+=("$2: the floor kept $kept people, the list printed $lines")
    fi
}

# skip_program PROGRAM: whether PROGRAM is not measured (not built).
skip_program() {
    { [ "$1" = tool ] && [ ! -x "$tool" ]; } || { [ "$1" = list ] && [ ! -x "$people" ]; }
}

# shuffled WORD...: the words in a new random order. Each round runs the
# programs in an order of its own, so that no program always runs after the
# same one and inherits what that one leaves: caches filled with a long
# peer's data or warm from a walk of the same folder, a journal still busy
# with a write. Turning the order round each round would keep who follows
# whom.
shuffled() {
    printf '%s\n' "$@" | shuf | xargs
}

# bench_size N LABEL [cold]: measures every program round-robin on N people
# and appends "LABEL PROGRAM MEDIAN_MS PEAK_KIB" per program to the results.
bench_size() {
    local n=$1 label=$2 home=$scratch/home-$1 i program ms kib out measured
    make_home "$home" "$n"
    sweep_floor "$home" "$label" "${3:-}"
    measured=${programs/floor/$(floors "$label" | xargs)}
    for ((i = 0; i <= runs; i++)); do
        for program in $(shuffled $measured); do
            out=$scratch/$program-$label
            skip_program "$program" && continue
            grep -qs timeout "$out" && continue
            [ "${3:-}" = cold ] && drop_caches
            run_program "$program" "$home" "$out" "$label"
        done
    done
    measured=${measured/probe/write opener}
    for program in $measured; do
        if grep -qs fail "$scratch/$program-$label"; then
            echo "bench: a run of $program failed at $label" >&2
        fi
        [[ $program == floor* ]] && continue
        read -r ms kib < <(stats "$scratch/$program-$label")
        echo "$label $program $ms $kib" >>"$results"
    done
    pick_floor "$label"
    check_kept "$home" "$label"
}

# value_of LABEL PROGRAM COLUMN: 3 for the median, 4 for the peak memory.
value_of() {
    awk -v l="$1" -v p="$2" -v c="$3" '$1 == l && $2 == p { print $c; found = 1 }
        END { if (!found) print "-" }' "$results"
}

# number_of LABEL PROGRAM COLUMN: the value as a number; a run that ran out
# of time counts as the limit, so that a verdict of being ahead of it holds.
number_of() {
    local value
    value=$(value_of "$@")
    echo "${value#>}"
}

# ratio A B: A / B to three places, or "-" when either is not measured.
ratio() {
    if [ "$1" = - ] || [ "$2" = - ]; then
        echo -
    else
        awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
    fi
}

# labels: every label measured, in the order measured.
labels() {
    awk '!seen[$1]++ { print $1 }' "$results"
}

# sweep_summary FILE: each way of the floor's sweep in FILE with its best
# median and thread count, or why it was not timed.
sweep_summary() {
    awk 'NF == 3 && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9.]+$/ {
            if (!($1 in best) || $3 < best[$1]) { best[$1] = $3; threads[$1] = $2 }
        }
        / skipped: / { note[$1] = "not here" }
        / left out: / { note[$1] = "counts differ" }
        !($1 in seen) && $1 != "processors" && $1 != "best" { seen[$1] = 1; order[++n] = $1 }
        END {
            for (i = 1; i <= n; i++) {
                way = order[i]
                text = (way in note) ? note[way] : best[way] " (" threads[way] ")"
                printf "%s%s %s", (i > 1) ? "  " : "", way, text
            }
        }' "$1"
}

print_tables() {
    local label
    echo "median wall time, ms (write and opener: the probe's medians)"
    printf '%-14s %9s %9s %9s %10s %9s %9s %9s %-9s %7s %7s\n' people quendal list floor \
        list/floor remind calendar birthday floor_way write opener
    for label in $(labels); do
        printf '%-14s %9s %9s %9s %10s %9s %9s %9s %-9s %7s %7s\n' "$label" \
            "$(value_of "$label" tool 3)" "$(value_of "$label" list 3)" \
            "$(value_of "$label" floor 3)" \
            "$(ratio "$(number_of "$label" list 3)" "$(number_of "$label" floor 3)")" \
            "$(value_of "$label" remind 3)" "$(value_of "$label" calendar 3)" \
            "$(value_of "$label" birthday 3)" "$(value_of "$label" floor_way 3)" \
            "$(value_of "$label" write 3)" "$(value_of "$label" opener 3)"
    done
    echo "peak memory, KiB"
    printf '%-14s %9s %9s %9s %9s %9s %9s\n' people quendal list floor remind calendar birthday
    for label in $(labels); do
        printf '%-14s %9s %9s %9s %9s %9s %9s\n' "$label" "$(value_of "$label" tool 4)" \
            "$(value_of "$label" list 4)" "$(value_of "$label" floor 4)" \
            "$(value_of "$label" remind 4)" "$(value_of "$label" calendar 4)" \
            "$(value_of "$label" birthday 4)"
    done
    echo "paired, the median over the rounds of each round's own figure: list/floor;"
    echo "page run - (list + write + opener), ms"
    printf '%-14s %10s %12s\n' people list/floor page-excess
    for label in $(labels); do
        printf '%-14s %10s %12s\n' "$label" \
            "$(paired ratio "$scratch/list-$label" "$scratch/floor-runs-$label")" \
            "$(paired excess "$scratch/tool-$label" "$scratch/list-$label" \
                "$scratch/write-$label" "$scratch/opener-$label")"
    done
    echo "floor sweep, in-process medians, ms: each way at its best thread count (threads)"
    for label in $(labels); do
        [ -f "$scratch/floor-$label.sweep" ] || continue
        printf '%-14s %s\n' "$label" "$(sweep_summary "$scratch/floor-$label.sweep")"
    done
    for label in "${notes[@]}"; do
        echo "note: $label"
    done
}

# verdict LABEL CONDITION A [B C D]: PASS, FAIL, or SKIP when a value is "-".
# CONDITION is an awk expression over the numbers a, b, c and d.
verdict() {
    local label=$1 condition=$2
    shift 2
    if [[ " $* " == *" - "* ]]; then
        echo "$label: SKIP (not measured)"
    elif awk -v a="$1" -v b="${2:-0}" -v c="${3:-0}" -v d="${4:-0}" \
        "BEGIN { exit !($condition) }"; then
        echo "$label: PASS"
    else
        echo "$label: FAIL"
    fi
}

# in_mode LABEL: whether LABEL was measured on the processors of the mode
# set last.
in_mode() {
    if [ -n "$suffix" ]; then
        [[ $1 == *"$suffix" ]]
    else
        [[ $1 != *@* ]]
    fi
}

# print_verdicts: the goals, for the processors of the mode set last.
print_verdicts() {
    local on="on $cores cores" n label peer
    for label in 1000 10000 100000 "cold-$cold_size"; do
        [ "$cold" = 0 ] && [ "$label" = "cold-$cold_size" ] && continue
        verdict "list <= 1.05 x floor at $label $on" "a <= 1.05 * b" \
            "$(number_of "$label$suffix" list 3)" "$(number_of "$label$suffix" floor 3)"
    done
    for label in $(labels); do
        in_mode "$label" || continue
        verdict "page run <= list + write + opener at $label" "a <= b + c + d" \
            "$(number_of "$label" tool 3)" "$(number_of "$label" list 3)" \
            "$(number_of "$label" write 3)" "$(number_of "$label" opener 3)"
    done
    for n in 100000 1000000; do
        for peer in remind calendar; do
            verdict "quendal ahead of $peer at $n $on" "a < b" \
                "$(number_of "$n$suffix" tool 3)" "$(number_of "$n$suffix" "$peer" 3)"
        done
        if [ "$cores" -ge 8 ]; then
            verdict "quendal <= 0.9 x birthday at $n $on" "a <= 0.9 * b" \
                "$(number_of "$n$suffix" tool 3)" "$(number_of "$n$suffix" birthday 3)"
        else
            echo "quendal <= 0.9 x birthday at $n $on: SKIP (judged on 8 or more cores)"
        fi
    done
    verdict "peak memory of quendal at 1000000 <= 20 MiB $on" "a <= 20 * 1024" \
        "$(number_of "1000000$suffix" tool 4)"
    verdict "peak memory of the list at 1000000 <= 20 MiB $on" "a <= 20 * 1024" \
        "$(number_of "1000000$suffix" list 4)"
    for n in 10000 100000; do
        verdict "growth of quendal from $n to $((n * 10)) <= 11x $on" "a <= 11 * b" \
            "$(number_of "$((n * 10))$suffix" tool 3)" "$(number_of "$n$suffix" tool 3)"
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
[ -x "$tool" ] || echo "bench: quendal not built; measuring the others only"
[ -x "$people" ] || echo "bench: quendal-people not built; measuring the others only"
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
: >"$results"
declare -A floor_args floor_ways
notes=()
cores=0
pin=()
suffix=

echo "bench: $runs runs each after one warm-up, round-robin; medians of wall time, peak RSS"
for mode in $core_modes; do
    if ! set_cores "$mode"; then
        echo "bench: CORES=$mode skipped: not \"all\" or a count up to $(nproc)"
        continue
    fi
    for n in $sizes; do
        bench_size "$n" "$n$suffix"
    done
    [ "$cold" = 1 ] && bench_size "$cold_size" "cold-$cold_size$suffix" cold
done
print_tables
for mode in $core_modes; do
    set_cores "$mode" || continue
    print_verdicts
done

# The import and sync figure: a folder of SYNC_CARDS (default 10,000) one-card
# .vcf files, as a CardDAV syncer keeps them, imported by a first sync into an
# empty people folder, then synced again with one card gone (nothing else
# changed). Medians of wall time and peak RSS; the aim is well under two
# seconds for each.
bench_sync() {
    local cards=${SYNC_CARDS:-10000}
    [ "$cards" = 0 ] && return 0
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
