#!/usr/bin/env bash
# quendal-people notify against a real session bus (dbus-daemon) and a real
# notification server (dunst on an Xvfb display), with pinned dates: what
# the server recorded (dunstctl history) must be exactly the notes due, once
# a day, and a missing bus or server must say so and change nothing.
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
# PATTERN, nothing printed, no note, no state.
expect_refused() {
    local what=$1 pattern=$2
    [ "$RC" -eq 1 ] || fail "$what: exit code $RC, expected 1"
    [ "$(wc -l <"$ERR")" -eq 1 ] && grep -q -E "$pattern" "$ERR" ||
        fail "$what: error output <$(cat "$ERR")>, expected one line matching $pattern"
    [ ! -s "$OUT" ] || fail "$what: printed <$(cat "$OUT")>"
    [ ! -e "$XDG_STATE_HOME" ] || fail "$what: made $XDG_STATE_HOME"
}

mkdir -p "$PEOPLE"
add() { "$QUENDAL_PEOPLE" add "$1" --birthday "$2" >/dev/null; }
add "Anna Berger" 1986-12-20
add "Tom Tomorrow" 1975-12-21
add "Ylva Yearless" --12-20
add "Lea Leap" 2000-02-29
add "Lina Leapless" --02-29

start_display
start_bus

# No session bus at all: neither an address nor the runtime folder's socket.
(
    unset DBUS_SESSION_BUS_ADDRESS
    export XDG_RUNTIME_DIR=$SCRATCH/no-runtime
    notify_at '2026-12-20 08:00:00'
    expect_refused "no bus" '^quendal-people: no session bus'
    exit "$FAILED"
) || FAILED=1
notify_at '2026-12-20 08:00:00'
expect_refused "a bus without a notification server" \
    '^quendal-people: no desktop notification service on the session bus$'

start_server
# The socket at $XDG_RUNTIME_DIR/bus, as a systemd user service finds it.
(
    unset DBUS_SESSION_BUS_ADDRESS
    export XDG_RUNTIME_DIR=$BUS_DIR
    notify_at '2026-12-20 08:00:00'
    exit "$RC"
) || fail "today: exit code $?"
expect_notes "today, and the default 7 days ahead" \
    "Anna Berger turns 40 today" "Birthday of Ylva Yearless today"
notify_at '2026-12-20 21:00:00'
expect_notes "the same day again"
[ "$RC" -eq 0 ] || fail "the same day again: exit code $RC"
notify_at '2026-12-20 21:30:00' --days 1
expect_notes "the same day, a day ahead" "Tom Tomorrow turns 51 tomorrow (Mon 21 Dec)"
notify_at '2026-12-14 09:00:00'
expect_notes "7 days ahead" "Tom Tomorrow turns 51 in 7 days (Mon 21 Dec)"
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
[ "$(head -n 1 "$STATE")" = 2027-03-01 ] || fail "the state file holds <$(cat "$STATE")>"

if [ -s "$SCRATCH/first.json" ]; then
    echo "The first note as the server recorded it (dunstctl history):"
    cat "$SCRATCH/first.json"
    echo
fi
finish
