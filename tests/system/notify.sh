#!/usr/bin/env bash
# quendal-people notify against a real session bus (dbus-daemon) and a real
# notification server (dunst on an Xvfb display), with pinned dates: what
# the server recorded (dunstctl history) must be exactly the notes due, once
# a day, anniversaries beside birthdays, and a missing bus or server must
# say so and keep nothing. Buses of
# the test's own (fake_bus.py) stand for what a real one rarely does on
# purpose: one that never answers, a server that refuses, one that shows at
# most 20 notes.
# Called as: bash notify.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")

for tool in dbus-daemon dbus-send dunst dunstctl Xvfb faketime python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (apt-get install dbus dunst xvfb faketime python3)"
        exit 77
    fi
done

# The bus's socket gets a folder of a plain name: a bus address would need
# the scratch folder's blank, ampersand and quote escaped.
BUS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quendal-bus.XXXXXX")
XVFB_PID='' BUS_PID='' DUNST_PID=''
FAKE_PIDS=()

# stop PID: ends one process this script started, waiting at most 5 s.
stop() {
    local pid=$1 i
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}
cleanup() {
    stop_fake_buses
    stop "$DUNST_PID"
    stop "$BUS_PID"
    stop "$XVFB_PID"
    rm -rf "$BUS_DIR" "$SCRATCH"
}
trap cleanup EXIT

# wait_for WHAT COMMAND...: COMMAND succeeds within 10 s, or the test ends.
wait_for() {
    local what=$1 i
    shift
    for ((i = 0; i < 100; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "FAIL: $what did not come up within 10 s" >&2
    exit 1
}

# The display listens on Linux's abstract socket alone: a socket in the file
# system would leave /tmp/.X11-unix behind on a machine that had none.
start_display() {
    Xvfb -displayfd 3 -nolisten tcp -nolisten unix -screen 0 640x480x24 \
        3>"$SCRATCH/display" 2>"$SCRATCH/xvfb.log" &
    XVFB_PID=$!
    wait_for "Xvfb" test -s "$SCRATCH/display"
    export DISPLAY=:$(cat "$SCRATCH/display")
}

# A session bus of its own, without service activation: no server starts
# unless this script starts it.
start_bus() {
    cat >"$SCRATCH/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$BUS_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$SCRATCH/bus.conf" --fork --print-address=3 --print-pid=4 \
        3>"$SCRATCH/bus.address" 4>"$SCRATCH/bus.pid"
    BUS_PID=$(cat "$SCRATCH/bus.pid")
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$SCRATCH/bus.address")
}

server_is_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q 'boolean true'
}

start_server() {
    printf '[global]\n    history_length = 100\n    notification_limit = 0\n' >"$SCRATCH/dunstrc"
    dunst -config "$SCRATCH/dunstrc" >"$SCRATCH/dunst.log" 2>&1 &
    DUNST_PID=$!
    wait_for "dunst" server_is_up
}

export XDG_STATE_HOME=$SCRATCH/state
STATE=$XDG_STATE_HOME/quendal/notified
export FAKETIME_DONT_FAKE_MONOTONIC=1
SEEN=0

# The notes the server recorded since the last call go to $SCRATCH/notes,
# one summary a line; the first one's record goes to $SCRATCH/first.json.
new_notes() {
    dunstctl close-all
    dunstctl history | python3 -c '
import json, sys
seen = int(sys.argv[1])
notes = sorted(json.load(sys.stdin)["data"][0], key=lambda n: n["id"]["data"])
fresh = [n for n in notes if n["id"]["data"] > seen]
for n in fresh:
    print(n["summary"]["data"])
last = notes[-1]["id"]["data"] if notes else seen
if fresh and seen == 0:
    json.dump(fresh[0], open(sys.argv[2], "w"), indent=1)
print(max(last, seen), file=open(sys.argv[3], "w"))
' "$SEEN" "$SCRATCH/first.json" "$SCRATCH/seen" >"$SCRATCH/notes"
    SEEN=$(cat "$SCRATCH/seen")
}

# notify_at WHEN [ARG...]: one run of notify at WHEN.
notify_at() {
    local when=$1
    shift
    run_at "$when" "$QUENDAL_PEOPLE" notify "$@"
}

# expect_notes CASE LINE...: the run printed these notes and the server
# recorded exactly them, each once (in any order: people of one day come in
# the folder's order).
expect_notes() {
    local what=$1 want got
    shift
    want=$([ $# -eq 0 ] || printf '%s\n' "$@" | sort)
    got=$(sort "$OUT")
    [ "$got" = "$want" ] || fail "$what: printed <$got>, expected <$want>"
    new_notes
    got=$(sort "$SCRATCH/notes")
    [ "$got" = "$want" ] || fail "$what: the server recorded <$got>, expected <$want>"
    [ ! -s "$ERR" ] || fail "$what: error output: $(cat "$ERR")"
}

# expect_refused CASE PATTERN: exit 1, one line on standard error matching
# PATTERN, nothing printed, no note kept.
expect_refused() {
    local what=$1 pattern=$2
    [ "$RC" -eq 1 ] || fail "$what: exit code $RC, expected 1"
    [ "$(wc -l <"$ERR")" -eq 1 ] && grep -q -E "$pattern" "$ERR" ||
        fail "$what: error output <$(cat "$ERR")>, expected one line matching $pattern"
    [ ! -s "$OUT" ] || fail "$what: printed <$(cat "$OUT")>"
    [ ! -e "$XDG_STATE_HOME/quendal/notified" ] || fail "$what: kept $XDG_STATE_HOME/quendal/notified"
}

# expect_no_bus CASE PATTERN: expect_refused, and nothing was made at all.
expect_no_bus() {
    expect_refused "$@"
    [ ! -e "$XDG_STATE_HOME" ] || fail "$1: made $XDG_STATE_HOME"
}

# start_fake_bus NAME MODE...: a bus of the test's own at $BUS_DIR/NAME.
start_fake_bus() {
    local name=$1
    shift
    rm -f "$BUS_DIR/$name"
    python3 "$SOURCE_DIR/tests/system/fake_bus.py" "$BUS_DIR/$name" "$@" &
    FAKE_PIDS+=("$!")
    wait_for "the test's own bus $name" test -S "$BUS_DIR/$name"
}
stop_fake_buses() {
    local pid
    for pid in "${FAKE_PIDS[@]}"; do stop "$pid"; done
    FAKE_PIDS=()
}

mkdir -p "$PEOPLE"
add() { "$QUENDAL_PEOPLE" add "$1" --birthday "$2" >/dev/null; }
add "Anna Berger" 1986-12-20
add "Tom Tomorrow" 1975-12-21
add "Ylva Yearless" --12-20
add "Lea Leap" 2000-02-29
add "Lina Leapless" --02-29
"$QUENDAL_PEOPLE" add "Anna & Tom" --anniversary 2016-12-20 >/dev/null
"$QUENDAL_PEOPLE" add "Bo & Cy" --anniversary --12-21 >/dev/null

start_display
start_bus

# No session bus at all: neither an address nor the runtime folder's socket.
(
    unset DBUS_SESSION_BUS_ADDRESS
    export XDG_RUNTIME_DIR=$SCRATCH/no-runtime
    notify_at '2026-12-20 08:00:00'
    expect_no_bus "no bus" '^quendal-people: no session bus'
    export DBUS_SESSION_BUS_ADDRESS=garbage
    notify_at '2026-12-20 08:00:00'
    expect_no_bus "an address that names no bus" \
        "^quendal-people: no session bus to reach the desktop's notifications \(the session bus address 'garbage' is not valid\)$"
    exit "$FAILED"
) || FAILED=1
# The bus is there: the state folder is made and locked before the first
# note, which no server takes.
notify_at '2026-12-20 08:00:00'
expect_refused "a bus without a notification server" \
    '^quendal-people: no desktop notification service on the session bus$'
rm -r "$XDG_STATE_HOME"

start_server
# The socket at $XDG_RUNTIME_DIR/bus, as a systemd user service finds it.
(
    unset DBUS_SESSION_BUS_ADDRESS
    export XDG_RUNTIME_DIR=$BUS_DIR
    notify_at '2026-12-20 08:00:00'
    exit "$RC"
) || fail "today: exit code $?"
expect_notes "today, and the default 7 days ahead" \
    "Anna Berger turns 40 today" "Birthday of Ylva Yearless today" \
    "Anna & Tom: 10th anniversary today"
notify_at '2026-12-20 21:00:00'
expect_notes "the same day again"
[ "$RC" -eq 0 ] || fail "the same day again: exit code $RC"
notify_at '2026-12-20 21:30:00' --days 1
expect_notes "the same day, a day ahead" "Tom Tomorrow turns 51 tomorrow (Mon 21 Dec)" \
    "Bo & Cy: anniversary tomorrow (Mon 21 Dec)"
notify_at '2026-12-14 09:00:00'
expect_notes "7 days ahead" "Tom Tomorrow turns 51 in 7 days (Mon 21 Dec)" \
    "Bo & Cy: anniversary in 7 days (Mon 21 Dec)"
notify_at '2027-02-22 09:00:00'
expect_notes "29 February 7 days ahead in a common year" \
    "Lea Leap turns 27 in 7 days (Mon 1 Mar)" "Birthday of Lina Leapless in 7 days (Mon 1 Mar)"
notify_at '2027-02-28 09:00:00' --days 0
expect_notes "28 February of a common year"
notify_at '2027-03-01 09:00:00' --days 0
expect_notes "29 February's day in a common year" \
    "Lea Leap turns 27 today" "Birthday of Lina Leapless today"
notify_at '2026-06-10 09:00:00'
expect_notes "nobody due"
[ "$RC" -eq 0 ] || fail "nobody due: exit code $RC"
# The state keeps the days a clock could come back to, and drops December's.
days=$(grep -v "$(printf '\t')" "$STATE" | paste -sd ' ')
[ "$days" = "2027-02-22 2027-03-01" ] || fail "the state file holds the days <$days>: $(cat "$STATE")"

# In the user's language, as a German and a French desktop shows the notes:
# the sentence in the language's own order, the age's plural form (French
# "1 an", "51 ans"), the ordinal of the years, the day in the language's
# form; today's notes, then a week ahead. Each language keeps what it sent
# apart, so that both send the day's notes. French sets a no-break space
# before a colon and a narrow one before a semicolon, in these texts too.
make_locales "$QUENDAL_PEOPLE"
faketime '2026-12-20 08:00:00' "$QUENDAL_PEOPLE" add "Léa Petit" --birthday 2025-12-21 >/dev/null
faketime '2026-12-20 08:00:00' "$QUENDAL_PEOPLE" add "Bébé Bloom" --birthday 2026-12-20 >/dev/null
LANG=de_DE.UTF-8 XDG_STATE_HOME=$SCRATCH/de-state notify_at '2026-12-20 08:00:00' --days 0
expect_notes "today in German" "Anna Berger wird heute 40" "Ylva Yearless hat heute Geburtstag" \
    "Bébé Bloom wurde heute geboren" "Anna & Tom: 10. Hochzeitstag heute"
LANG=de_DE.UTF-8 XDG_STATE_HOME=$SCRATCH/de-state notify_at '2026-12-14 08:00:00'
expect_notes "a week ahead in German" "Tom Tomorrow wird in 7 Tagen 51 (Mo, 21. Dez)" \
    "Léa Petit wird in 7 Tagen 1 (Mo, 21. Dez)" "Bo & Cy: Hochzeitstag in 7 Tagen (Mo, 21. Dez)"
LANG=fr_FR.UTF-8 XDG_STATE_HOME=$SCRATCH/fr-state notify_at '2026-12-20 08:00:00' --days 0
expect_notes "today in French" "Anna Berger a 40 ans aujourd’hui" \
    "Ylva Yearless fête son anniversaire aujourd’hui" "Bébé Bloom a vu le jour aujourd’hui" \
    "Anna & Tom : 10e anniversaire de mariage aujourd’hui"
LANG=fr_FR.UTF-8 XDG_STATE_HOME=$SCRATCH/fr-state notify_at '2026-12-14 08:00:00'
expect_notes "a week ahead in French" "Tom Tomorrow aura 51 ans dans 7 jours (lun. 21 déc.)" \
    "Léa Petit aura 1 an dans 7 jours (lun. 21 déc.)" \
    "Bo & Cy : anniversaire de mariage dans 7 jours (lun. 21 déc.)"
# More than five at once are named in one note, its separators French.
LANG=fr_FR.UTF-8 XDG_STATE_HOME=$SCRATCH/fr-all-state notify_at '2026-12-20 08:00:00' --days 1
[ "$(wc -l <"$OUT")" -eq 1 ] &&
    grep -q "^7 anniversaires et anniversaires de mariage : .*aujourd’hui ; " "$OUT" ||
    fail "seven notes in French: $(cat "$OUT")"
new_notes
rm "$PEOPLE/Léa Petit" "$PEOPLE/Bébé Bloom"

# A bus that accepts and never speaks, and one that greets and then answers
# nothing, each cost notify its bound (the two run at once), and the people
# folder stays free meanwhile: an add, which takes its lock, does not wait.
start_fake_bus mute mute
start_fake_bus deaf deaf
(
    SECONDS=0
    pids=()
    for bus in mute deaf; do
        DBUS_SESSION_BUS_ADDRESS=unix:path=$BUS_DIR/$bus XDG_STATE_HOME=$SCRATCH/$bus-state \
            faketime '2026-12-20 08:00:00' "$QUENDAL_PEOPLE" notify >"$SCRATCH/$bus.out" 2>"$SCRATCH/$bus.err" &
        pids+=("$!")
    done
    sleep 1
    timeout 5 "$QUENDAL_PEOPLE" add "Ada Meanwhile" --birthday 1990-01-01 >/dev/null ||
        fail "an add waited for notify's bus (exit $?)"
    rm -f "$PEOPLE/Ada Meanwhile"
    codes=(0 0)
    for i in 0 1; do wait "${pids[$i]}" || codes[i]=$?; done
    took=$SECONDS
    XDG_STATE_HOME=$SCRATCH/mute-state OUT=$SCRATCH/mute.out ERR=$SCRATCH/mute.err RC=${codes[0]}
    expect_no_bus "a bus that never answers" '^quendal-people: the session bus did not answer within 10 s$'
    XDG_STATE_HOME=$SCRATCH/deaf-state OUT=$SCRATCH/deaf.out ERR=$SCRATCH/deaf.err RC=${codes[1]}
    expect_refused "a service that never answers" \
        "^quendal-people: the desktop's notification service did not answer within 10 s$"
    [ "$took" -le 13 ] || fail "a bus that never answers held notify for $took s"
    echo "a bus that never answers, and a service: notify gave up after $took s"
    exit "$FAILED"
) || FAILED=1
stop_fake_buses

# A server that refuses is told in its own words (sd-bus alone says
# "Permission denied" for this error).
start_fake_bus refusing limit 0 org.freedesktop.DBus.Error.Failed "Not now" "$SCRATCH/refused.log"
(
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$BUS_DIR/refusing XDG_STATE_HOME=$SCRATCH/refused-state
    notify_at '2026-12-20 08:00:00'
    expect_refused "a server that refuses" \
        "^quendal-people: the desktop's notification service did not take the note \(org\.freedesktop\.DBus\.Error\.Failed: Not now\)$"
    exit "$FAILED"
) || FAILED=1
stop_fake_buses

# 21 people due, and a server that shows at most 20 and refuses the next:
# one note names them all.
start_fake_bus crowded limit 20 org.freedesktop.Notifications.MaxNotificationsExceeded \
    "Exceeded maximum number of notifications" "$SCRATCH/crowd.log"
(
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$BUS_DIR/crowded XDG_STATE_HOME=$SCRATCH/crowd-state
    export HOME=$SCRATCH/crowd
    mkdir -p "$HOME/people"
    for i in $(seq 10 30); do add "Guest $i" 1990-12-01; done
    notify_at '2026-12-01 08:00:00' --days 0
    [ "$RC" -eq 0 ] || fail "21 due: exit code $RC: $(cat "$ERR")"
    [ "$(wc -l <"$SCRATCH/crowd.log")" -eq 1 ] || fail "21 due: the server got <$(cat "$SCRATCH/crowd.log")>"
    note=$(cat "$SCRATCH/crowd.log")
    [ "$note" = "$(cat "$OUT")" ] || fail "21 due: printed <$(cat "$OUT")>, sent <$note>"
    case $note in "21 birthdays: Guest "*) ;; *) fail "21 due: the note says <$note>" ;; esac
    for i in $(seq 10 30); do
        grep -q -F "Guest $i turns 36 today" "$SCRATCH/crowd.log" || fail "21 due: the note leaves out Guest $i"
    done
    exit "$FAILED"
) || FAILED=1
stop_fake_buses

if [ -s "$SCRATCH/first.json" ]; then
    echo "The first note as the server recorded it (dunstctl history):"
    cat "$SCRATCH/first.json"
    echo
fi
finish
