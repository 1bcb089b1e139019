#!/usr/bin/env bash
# Two runs started together on one home, fifty times over: neither may
# crash, the page must always be one run's whole page, and the settings
# file must always hold the six settings readable and in range.
# Called as: bash concurrent_runs.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")
PAIRS=50
PERSONS=400
WHEN='2026-06-10 12:00:00'
REFERENCE=$SCRATCH/reference.html

# Birthdays spread over the year, so that the window keeps a few dozen.
make_many_people() {
    local i
    for ((i = 1; i <= PERSONS; i++)); do
        "$QUENDAL_PEOPLE" add "Person $i" --email "p$i@example.org" \
            --birthday "$((1950 + i % 50))-$(printf %02d $((1 + i % 12)))-$(printf %02d $((1 + i % 28)))" >/dev/null
    done
}

# start_run TAG: one run in the background; its exit code lands in TAG.rc.
start_run() {
    local tag=$1
    (
        rc=0
        faketime "$WHEN" "$QUENDAL" >"$SCRATCH/$tag.out" 2>"$SCRATCH/$tag.err" || rc=$?
        echo "$rc" >"$SCRATCH/$tag.rc"
    ) &
}

expect_clean_run() {
    local pair=$1 tag=$2 rc
    rc=$(cat "$SCRATCH/$tag.rc")
    [ "$rc" -eq 0 ] || fail "pair $pair, run $tag: exit code $rc"
    [ ! -s "$SCRATCH/$tag.err" ] || fail "pair $pair, run $tag: error output: $(head -c 2000 "$SCRATCH/$tag.err")"
    grep -q -F ">new HTML-Page build. ($PAGE)" "$SCRATCH/$tag.out" || fail "pair $pair, run $tag wrote no page"
}

# Both runs render the same people at the same frozen time, so whichever
# rename lands last, the page equals the one a lone run writes.
expect_whole_page() {
    local pair=$1
    cmp -s "$PAGE" "$REFERENCE" || fail "pair $pair: the page differs from a lone run's page ($(wc -c <"$PAGE") bytes)"
    [ "$(head -c 13 "$PAGE")" = "<html><head>" ] || fail "pair $pair: the page does not begin with <html><head>"
    [ "$(tail -c 24 "$PAGE" | od -An -c | tr -d ' \n')" = '</center></body></html>\n' ] ||
        fail "pair $pair: the page does not end with </center></body></html>"
    [ "$(people_entries | wc -l)" -eq $((PERSONS + 1)) ] ||
        fail "pair $pair: stray entries in the people folder: $(people_entries | grep -v '^Person ' | tr '\n' ' ')"
}

expect_default_settings() {
    expect_settings "n_Days= Days" "n_Today= Today:" "n_nextYear= next Year:" \
        "n_Headline= next Birthdays:" v_LastDays=-3 v_NextDays=45
}

make_reference_page() {
    run_quendal "$WHEN"
    expect_rc 0
    cp "$PAGE" "$REFERENCE"
    rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
}

run_pairs() {
    local pair
    for ((pair = 1; pair <= PAIRS; pair++)); do
        start_run a
        start_run b
        wait
        expect_clean_run "$pair" a
        expect_clean_run "$pair" b
        expect_whole_page "$pair"
        expect_default_settings
        [ "$FAILED" -eq 0 ] || break
    done
    echo "concurrent pairs run: $((pair > PAIRS ? PAIRS : pair)) of $PAIRS, $PERSONS people," \
        "$(grep -c 'mailto:' "$REFERENCE") rows on the page"
}

make_many_people
make_reference_page
# The first pair starts with no settings at all, so both runs create them.
run_pairs
finish
