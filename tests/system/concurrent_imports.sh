#!/usr/bin/env bash
# Two imports of one 2,000-card file started together on one home: the
# people folder lock lets one write at a time, so the second finds the
# first one's people and makes no twins.
# Called as: bash concurrent_imports.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")
CARDS=2000
BOOK=$SCRATCH/book.vcf

for ((i = 1; i <= CARDS; i++)); do
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person %d\r\nEMAIL:p%d@example.org\r\nEND:VCARD\r\n' "$i" "$i"
done >"$BOOK"

for tag in a b; do
    ("$QUENDAL_PEOPLE" import "$BOOK" >"$SCRATCH/$tag.out" 2>"$SCRATCH/$tag.err"; echo $? >"$SCRATCH/$tag.rc") &
done
wait

for tag in a b; do
    [ "$(cat "$SCRATCH/$tag.rc")" = 0 ] || fail "import $tag ended with $(cat "$SCRATCH/$tag.rc")"
    [ ! -s "$SCRATCH/$tag.err" ] || fail "import $tag reported: $(head -3 "$SCRATCH/$tag.err")"
done
people=$(people_entries | wc -l)
[ "$people" -eq "$CARDS" ] || fail "$people people for $CARDS cards"
made=$(cat "$SCRATCH/a.out" "$SCRATCH/b.out" | grep -c '^made ' || true)
[ "$made" -eq "$CARDS" ] || fail "$made files made for $CARDS cards"
finish
