#!/usr/bin/env bash
# Every Person file is whole at every moment of a sync: syncs flip every
# card of an address book between two name and birthday pairs, one after
# the other, while a reader that takes each person through one open file
# (as an independent program would: Python, open and fgetxattr) reads the
# people folder over and over; every person it sees must be one of the two
# pairs whole, never the new name with the old birthday. quendal-people's
# own calendar feed, which looks each attribute up by path, reads the folder
# over and over beside it, and must never see half a change either: the
# readers' lock keeps a sync's renames out of its walk. Bounded in time:
# the flipping stops after a few seconds.
# Called as: bash people_flip.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QP=$(realpath "$3")
[ -x /usr/bin/python3 ] || { echo "skipped: python3 is not installed (apt-get install python3)"; exit 77; }
PEOPLE_COUNT=60
SECONDS_TO_FLIP=3
# A slow machine flips on until each reader has read a few times, for at
# most this long.
MOST_SECONDS=30
CARDS=$SCRATCH/cards
READS=$SCRATCH/reads
mkdir -p "$CARDS" "$READS" "$PEOPLE"
: >"$OUT"

# book VERSION: every card, in one file, as that version has it: "Pat N"
# born 1970-01-05, or "Patricia Longer N" born 1981-02-06.
book() {
    local n
    for ((n = 1; n <= PEOPLE_COUNT; n++)); do
        if [ "$1" = a ]; then
            card "uid-$n" "Pat $n" 1970-01-05
        else
            card "uid-$n" "Patricia Longer $n" 1981-02-06
        fi
    done
}
book a >"$SCRATCH/a.vcf"
book b >"$SCRATCH/b.vcf"
cp "$SCRATCH/a.vcf" "$CARDS/book.vcf"
"$QP" sync "$CARDS" >/dev/null

# The reader: every person through one open file, until the flipping ends;
# one NAME|BIRTHDAY line per person and read, the number of reads on its
# error output.
cat >"$SCRATCH/reader.py" <<'PYTHON'
import os, sys
people, done, out = sys.argv[1:]
def text(fd, name):
    try:
        return os.getxattr(fd, "user." + name).split(b"\0")[0].decode()
    except OSError:
        return "-"
reads = 0
with open(out, "w") as lines:
    while not os.path.exists(done):
        reads += 1
        for entry in os.listdir(people):
            try:
                fd = os.open(os.path.join(people, entry), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
            except OSError:
                continue
            try:
                lines.write(text(fd, "META:name") + "|" + text(fd, "META:birthday") + "\n")
            finally:
                os.close(fd)
print(reads, file=sys.stderr)
PYTHON
/usr/bin/python3 "$SCRATCH/reader.py" "$PEOPLE" "$SCRATCH/done" "$READS/pairs" 2>"$READS/count" &
READER_PID=$!
# However the script ends, the readers stop with it.
stop_readers() {
    [ ! -d "$SCRATCH" ] || touch "$SCRATCH/done"
    wait
}
trap 'stop_readers; remove_scratch' EXIT
# The feed, over and over: one NAME|BIRTHDAY line per event.
(
    feeds=0
    while [ ! -e "$SCRATCH/done" ]; do
        "$QP" calendar --out - 2>>"$SCRATCH/feed.err" |
            awk '{ sub(/\r$/, "") }
                 /^DTSTART;VALUE=DATE:/ { day = substr($0, length($0) - 7) }
                 /^SUMMARY:/ { sub(/^SUMMARY:/, ""); sub(/ \(born [0-9]+\)$/, "")
                               print $0 "|" substr(day, 1, 4) "-" substr(day, 5, 2) "-" substr(day, 7, 2) }'
        feeds=$((feeds + 1))
        echo >>"$READS/feed-ticks"
    done >"$READS/feed"
    echo "$feeds" >"$READS/feeds"
) &
FEED_PID=$!

syncs=0
end=$((SECONDS + SECONDS_TO_FLIP))
last=$((SECONDS + MOST_SECONDS))
read_enough() {
    [ "$syncs" -ge 4 ] && [ -s "$READS/feed-ticks" ] && [ "$(wc -l <"$READS/feed-ticks")" -ge 4 ] &&
        [ "$(wc -l <"$READS/pairs")" -ge $((10 * PEOPLE_COUNT)) ]
}
while [ $SECONDS -lt $end ] || { ! read_enough && [ $SECONDS -lt $last ]; }; do
    for version in b a; do
        cp "$SCRATCH/$version.vcf" "$CARDS/book.new" && mv "$CARDS/book.new" "$CARDS/book.vcf"
        "$QP" sync "$CARDS" >/dev/null 2>>"$SCRATCH/sync.err" || fail "a sync failed"
        syncs=$((syncs + 1))
    done
done
touch "$SCRATCH/done"
wait "$READER_PID" || fail "the reader failed: $(cat "$READS/count")"
wait "$FEED_PID" || fail "the feed's loop failed"

[ ! -s "$SCRATCH/sync.err" ] || fail "the syncs reported: $(head -c 400 "$SCRATCH/sync.err")"
reads=$(cat "$READS/count")
# A hidden new file is no person to any reader; it is whole all the same.
torn_in() {
    awk -F'|' '
        $1 ~ /^Pat [0-9]+$/ && $2 == "1970-01-05" { next }
        $1 ~ /^Patricia Longer [0-9]+$/ && $2 == "1981-02-06" { next }
        { print }' "$1" | sort | uniq -c | head -n 5
}
torn=$(torn_in "$READS/pairs")
[ -z "$torn" ] || fail "the reader saw half-changed people: $torn"
torn=$(torn_in "$READS/feed")
[ -z "$torn" ] || fail "the feed saw half-changed people: $torn"
[ ! -s "$SCRATCH/feed.err" ] || fail "the feed reported: $(head -c 400 "$SCRATCH/feed.err")"
feeds=$(cat "$READS/feeds")
events=$(wc -l <"$READS/feed")
[ "$events" -eq $((feeds * PEOPLE_COUNT)) ] || fail "$feeds feeds gave $events events, not $PEOPLE_COUNT each"
[ "$reads" -ge 10 ] || fail "only $reads reads of the folder happened"
[ "$feeds" -ge 4 ] || fail "only $feeds feeds were written"
[ "$syncs" -ge 4 ] || fail "only $syncs syncs happened"
echo "people flip: $syncs syncs of $PEOPLE_COUNT people, $reads reads of the folder, $feeds feeds"
finish
