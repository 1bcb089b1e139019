#!/usr/bin/env bash
# An address book on a real CardDAV server (Radicale, on 127.0.0.1 and a
# port it picks), mirrored into a vdir by vdirsyncer, synced into the people
# folder; then the book changes on the server (a birthday moved, a birthday
# taken out, a card deleted, a card added) and quendal-people follows it
# after the next vdirsyncer run. The year-less and 29 February birthdays go
# through both programs. Exits 77 when Radicale, vdirsyncer or curl is missing.
# Called as: bash carddav_sync.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
for tool in radicale vdirsyncer curl; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (Debian packages radicale vdirsyncer curl)"
        exit 77
    fi
done
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")
# Radicale and vdirsyncer are Python programs: keep them from writing byte code next to
# the system's modules when the test runs as root.
export PYTHONDONTWRITEBYTECODE=1
# The server is on this machine: no proxy of the environment may carry the
# requests.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

SERVER_DIR=$SCRATCH/radicale
SERVER_LOG=$SERVER_DIR/log
CARDS=$SCRATCH/cards
VDIRSYNCER_CONFIG=$XDG_CONFIG_HOME/vdirsyncer/config
VDIRSYNCER_LOG=$SCRATCH/vdirsyncer.log
# vdirsyncer makes one folder per address book under its storage path.
VDIR=$HOME/.contacts/book
USER_NAME=alice
BOOK_PATH=/$USER_NAME/book/
SERVER_PID=""
BASE_URL=""

stop_server() {
    [ -n "$SERVER_PID" ] || return 0
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
}
trap 'stop_server; chmod -R u+w "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

# Radicale binds port 0, so the kernel picks a free port and no other
# program can take it between a probe and the bind; the port is read back
# from its log. No authentication: any user name logs in, and sees only its
# own collections.
start_server() {
    mkdir -p "$SERVER_DIR"
    cat >"$SERVER_DIR/config" <<EOF
[server]
hosts = 127.0.0.1:0
[auth]
type = none
[rights]
type = owner_only
[storage]
filesystem_folder = $SERVER_DIR/collections
[logging]
level = info
EOF
    # The outer bound: a server the trap missed still ends.
    timeout 120 radicale --config "$SERVER_DIR/config" >"$SERVER_LOG" 2>&1 &
    SERVER_PID=$!
    local tries port
    for ((tries = 0; tries < 100; tries++)); do
        grep -q "Radicale server ready" "$SERVER_LOG" && break
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.1
    done
    # It says where it listens before it says it is ready.
    port=$(sed -n "s/.*Listening on '\[\{0,1\}127\.0\.0\.1\]\{0,1\}:\([0-9]*\)'.*/\1/p" "$SERVER_LOG")
    if [ -z "$port" ] || ! grep -q "Radicale server ready" "$SERVER_LOG"; then
        echo "FAIL: Radicale did not come up:" >&2
        cat "$SERVER_LOG" >&2
        exit 1
    fi
    BASE_URL=http://127.0.0.1:$port
    echo "Radicale $(radicale --version) at $BASE_URL, vdirsyncer $(vdirsyncer --version | sed 's/.* //')"
}

# dav METHOD PATH [CURL_ARG...]: one request as the book's owner, logged with
# its status; fails the test on any status but 2xx.
dav() {
    local method=$1 path=$2 status
    shift 2
    status=$(curl --silent --show-error --max-time 10 --user "$USER_NAME:secret" \
        --request "$method" --output /dev/null --write-out '%{http_code}' "$@" "$BASE_URL$path")
    echo "$method $path: $status"
    case $status in 2??) ;; *) fail "$method $path answered $status" ;; esac
}

make_book() {
    dav MKCOL "$BOOK_PATH" --header 'Content-Type: application/xml' --data-binary \
        '<?xml version="1.0" encoding="utf-8"?>
<mkcol xmlns="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav"><set><prop>
<resourcetype><collection/><CR:addressbook/></resourcetype><displayname>Book</displayname>
</prop></set></mkcol>'
}

# put_card UID VERSION FN [LINE...]: the card of that UID, with the further
# property lines given, stored on the server as UID.vcf (a whole body: the
# server does not take a chunked upload).
put_card() {
    local uid=$1 version=$2 name=$3
    shift 3
    mkdir -p "$CARDS"
    {
        printf 'BEGIN:VCARD\r\nVERSION:%s\r\nUID:%s\r\nFN:%s\r\n' "$version" "$uid" "$name"
        [ $# -eq 0 ] || printf '%s\r\n' "$@"
        printf 'END:VCARD\r\n'
    } >"$CARDS/$uid.vcf"
    dav PUT "$BOOK_PATH$uid.vcf" --header 'Content-Type: text/vcard; charset=utf-8' \
        --data-binary "@$CARDS/$uid.vcf"
}

delete_card() {
    dav DELETE "$BOOK_PATH$1.vcf"
}

# The README's configuration, for this server.
write_vdirsyncer_config() {
    mkdir -p "$(dirname "$VDIRSYNCER_CONFIG")"
    cat >"$VDIRSYNCER_CONFIG" <<EOF
[general]
status_path = "~/.local/share/vdirsyncer/status/"

[pair contacts]
a = "contacts_remote"
b = "contacts_local"
collections = ["from a"]

[storage contacts_remote]
type = "carddav"
url = "$BASE_URL/"
username = "$USER_NAME"
password = "secret"

[storage contacts_local]
type = "filesystem"
path = "~/.contacts/"
fileext = ".vcf"
EOF
}

# show COMMAND FILE: what a step printed, for the test's log, the scratch
# path shown as @TMP@.
show() {
    printf '$ %s\n' "$1" | scrub
    scrub <"$2" | sed 's/^/  /'
}

# vdirsyncer_run ARG...: one vdirsyncer command; on failure the test stops
# with its output, since nothing after it could be judged.
vdirsyncer_run() {
    if ! timeout 60 vdirsyncer --config "$VDIRSYNCER_CONFIG" "$@" >"$VDIRSYNCER_LOG" 2>&1 <<<y; then
        echo "FAIL: vdirsyncer $* failed:" >&2
        cat "$VDIRSYNCER_LOG" "$SERVER_LOG" >&2
        exit 1
    fi
    show "vdirsyncer $*" "$VDIRSYNCER_LOG"
}

# After the requests that set up the book: stop at the first that failed,
# with what the server said.
stop_if_refused() {
    [ "$FAILED" -eq 0 ] && return 0
    cat "$SERVER_LOG" >&2
    exit 1
}

# mirror: the server's book into the vdir, as a user's timer would.
mirror() {
    vdirsyncer_run sync
}

# people_sync SUMMARY: quendal-people sync of the vdir, which must end well,
# quietly on its error output, with this summary as its last line.
people_sync() {
    RC=0
    "$QUENDAL_PEOPLE" sync "$VDIR" >"$OUT" 2>"$ERR" || RC=$?
    show "quendal-people sync $VDIR" "$OUT"
    expect_rc 0
    [ ! -s "$ERR" ] || fail "sync reported: $(cat "$ERR")"
    [ "$(tail -n 1 "$OUT")" = "$1" ] || fail "sync summary <$(tail -n 1 "$OUT")>, expected <$1>"
}

# expect_person NAME BIRTHDAY EMAIL UID: the Person file of that name holds
# these attributes, and names the vdir as its source. "-" is no value: no
# attribute, or an empty one, which quendal reads alike.
expect_person() {
    local file=$PEOPLE/$1 pair name want got
    if [ ! -f "$file" ]; then
        fail "no Person file for $1"
        return
    fi
    for pair in "META:name=$1" "META:birthday=$2" "META:email=$3" "QUENDAL:uid=$4" "QUENDAL:source=$VDIR"; do
        name=${pair%%=*}
        want=${pair#*=}
        got=$(getfattr --absolute-names --only-values -n "user.$name" "$file" 2>/dev/null | tr -d '\0') || true
        got=${got:--}
        [ "$got" = "$want" ] || fail "$1: $name is <$got>, expected <$want>"
    done
}

# expect_list WHEN DAYS LINE...: quendal-people list at that time, for that
# many days ahead, prints exactly these lines.
expect_list() {
    local when=$1 days=$2 got want
    shift 2
    run_at "$when" "$QUENDAL_PEOPLE" list --days "$days"
    want=$(printf '%s\n' "$@")
    got=$(cat "$OUT")
    [ "$got" = "$want" ] || fail "list at $when: <$got>, expected <$want>"
}

# What a Person file holds and which file it is: the same text means it was
# left alone.
person_state() {
    stat --format '%i' "$PEOPLE/$1"
    getfattr --absolute-names --dump --match - "$PEOPLE/$1"
}

start_server
make_book
put_card anna 3.0 "Anna Berger" "N:Berger;Anna;;;" "BDAY:1986-12-25" "EMAIL;TYPE=INTERNET:anna@example.org"
put_card lena 3.0 "Lena Leap" "BDAY:1992-02-29" "EMAIL:lena@example.org"
put_card bo 4.0 "Bo Lind" "BDAY:--0229"
put_card carl 4.0 "Carl Stone" "BDAY:19750630" "EMAIL;PREF=1:carl@example.org"
put_card tom 3.0 "Tom Gone" "BDAY:1960-01-03"
stop_if_refused

write_vdirsyncer_config
vdirsyncer_run discover
mirror
cards=$(find "$VDIR" -name '*.vcf' | wc -l)
[ "$cards" -eq 5 ] || fail "the vdir holds $cards cards, expected 5"

people_sync "synced: 5 made, 0 updated, 0 removed, 0 unchanged"
expect_folder_holds "Anna Berger Bo Lind Carl Stone Lena Leap Tom Gone "
expect_person "Anna Berger" 1986-12-25 anna@example.org anna
expect_person "Lena Leap" 1992-02-29 lena@example.org lena
expect_person "Bo Lind" 0000-02-29 - bo
expect_person "Carl Stone" 1975-06-30 carl@example.org carl
expect_person "Tom Gone" 1960-01-03 - tom
# 29 February in a common year, with and without a year.
expect_list "2027-02-27 12:00:00" 3 \
    "Mon  1 Mar 2027  in 2 days   Lena Leap (35)" \
    "Mon  1 Mar 2027  in 2 days   Bo Lind"
expect_list "2028-02-28 12:00:00" 1 \
    "Tue 29 Feb 2028  tomorrow    Lena Leap (36)" \
    "Tue 29 Feb 2028  tomorrow    Bo Lind"
lena_before=$(person_state "Lena Leap")
bo_before=$(person_state "Bo Lind")

# The book changes on the server: Anna's birthday moves, Carl's is taken
# out, Tom's card goes, Nina's comes.
put_card anna 3.0 "Anna Berger" "N:Berger;Anna;;;" "BDAY:1986-12-27" "EMAIL;TYPE=INTERNET:anna@example.org"
put_card carl 4.0 "Carl Stone" "EMAIL;PREF=1:carl@example.org"
delete_card tom
put_card nina 4.0 "Nina New" "BDAY:2001-01-05" "EMAIL:nina@example.org"
stop_if_refused
mirror

people_sync "synced: 1 made, 2 updated, 1 removed, 2 unchanged"
expect_folder_holds "Anna Berger Bo Lind Carl Stone Lena Leap Nina New "
expect_person "Anna Berger" 1986-12-27 anna@example.org anna
expect_person "Carl Stone" - carl@example.org carl
expect_person "Nina New" 2001-01-05 nina@example.org nina
[ "$(person_state "Lena Leap")" = "$lena_before" ] || fail "Lena Leap's file changed"
[ "$(person_state "Bo Lind")" = "$bo_before" ] || fail "Bo Lind's file changed"
expect_list "2026-12-24 12:00:00" 14 \
    "Sun 27 Dec 2026  in 3 days   Anna Berger (40)" \
    "Tue  5 Jan 2027  in 12 days  Nina New (26)"

# Nothing changed on the server: nothing changes in the folder.
mirror
people_sync "synced: 0 made, 0 updated, 0 removed, 5 unchanged"
finish
