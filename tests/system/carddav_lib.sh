# shellcheck shell=bash
# A CardDAV server (Radicale, on 127.0.0.1 and a port it picks) with one
# address book, vdirsyncer mirroring it into a vdir, and quendal-people
# syncing that: sourced, never run, by a script called as
# `bash SCRIPT QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE`. Exits 77 when
# Radicale, vdirsyncer or curl is missing. The server is stopped when the
# script ends.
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
    show "${VDIRSYNCER_SHOWN:-vdirsyncer} $*" "$VDIRSYNCER_LOG"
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

# people_sync SUMMARY [ARG...]: quendal-people sync of the vdir (or of the
# arguments given), which must end well, quietly on its error output, with
# this summary as its last line.
people_sync() {
    local summary=$1
    shift
    [ $# -gt 0 ] || set -- "$VDIR"
    RC=0
    "$QUENDAL_PEOPLE" sync "$@" >"$OUT" 2>"$ERR" || RC=$?
    show "quendal-people sync $*" "$OUT"
    expect_rc 0
    [ ! -s "$ERR" ] || fail "sync reported: $(cat "$ERR")"
    [ "$(tail -n 1 "$OUT")" = "$summary" ] || fail "sync summary <$(tail -n 1 "$OUT")>, expected <$summary>"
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
# expect_anniversary NAME DATE: the person's stored anniversary, - for none.
expect_anniversary() {
    local got
    got=$(getfattr --absolute-names --only-values -n user.META:anniversary "$PEOPLE/$1" 2>/dev/null | tr -d '\0') || true
    [ "${got:--}" = "$2" ] || fail "$1: META:anniversary is <${got:--}>, expected <$2>"
}

person_state() {
    stat --format '%i' "$PEOPLE/$1"
    getfattr --absolute-names --dump --match - "$PEOPLE/$1"
}

