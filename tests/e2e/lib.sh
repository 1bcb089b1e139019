# shellcheck shell=bash
# Helpers shared by the end-to-end scenarios: sourced, never run.
#
# A scenario script is called as `bash SCRIPT QUENDAL_EXE SOURCE_DIR`. It runs
# the built program as a user would, in a scratch folder whose own name holds
# a blank, an ampersand and a single quote, so that every place that prints
# or passes on a path is also tested for quoting and HTML escaping.

set -euo pipefail

QUENDAL=$(realpath "$1")
SOURCE_DIR=$(realpath "$2")
GOLDEN=$SOURCE_DIR/tests/e2e/golden
FIXTURES=$SOURCE_DIR/tests/e2e/fixtures

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/quendal e2e & it's.XXXXXX")
TEST_USERS=()
# Runs at every end, a failed check or a signal included: the users a
# scenario made go, and the scratch folder with everything in it. The page
# folder may have been made read-only by a scenario; it gets its write bit
# back so that the scratch folder can always be removed.
remove_scratch() {
    local user
    for user in "${TEST_USERS[@]}"; do
        userdel "$user" 2>/dev/null || true
    done
    chmod -R u+w "$SCRATCH" 2>/dev/null
    rm -rf "$SCRATCH"
}
trap remove_scratch EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# add_test_user STEM [HOME]: makes an ordinary system user without a home
# folder (its passwd home HOME, else /nonexistent), named STEM-PID so that
# two runs at once never share one, and removes it when the script ends.
# Its name is in TEST_USER.
add_test_user() {
    TEST_USER=$1-$$
    TEST_USERS+=("$TEST_USER")
    useradd -M -r -d "${2:-/nonexistent}" -s /usr/sbin/nologin "$TEST_USER"
}

# user_copy_of PROGRAM: prints the path of a copy of PROGRAM in the scratch
# folder, which is opened to others, for a run as a test user: the build
# tree may lie in a folder only its owner may pass through.
user_copy_of() {
    chmod 755 "$SCRATCH"
    mkdir -p "$SCRATCH/user-bin"
    cp "$1" "$SCRATCH/user-bin/"
    echo "$SCRATCH/user-bin/$(basename "$1")"
}

export HOME=$SCRATCH/home
export XDG_CONFIG_HOME=$SCRATCH/config
export XDG_DATA_HOME=$SCRATCH/data
export XDG_STATE_HOME=$SCRATCH/state
export TZ=Europe/Berlin
# Under the sanitizer build libfaketime comes before the ASan runtime.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
unset LANG LANGUAGE LC_ALL LC_MESSAGES LC_TIME
# The opener is a recorder (below); a session stands in for the desktop, so
# that quendal has nothing to say about one.
export WAYLAND_DISPLAY=quendal-e2e
unset DISPLAY
mkdir -p "$HOME"

PEOPLE=$HOME/people
PAGE=$PEOPLE/Quendal.html
SETTINGS=$XDG_CONFIG_HOME/_LP_x-vnd.Kelv/Quendal.Settings
OPEN_LOG=$SCRATCH/xdg-open.log
OUT=$SCRATCH/out
ERR=$SCRATCH/err
RC=0
FAILED=0

# The stand-in for the desktop's opener: records every call as the argument
# count, a colon, then each argument ended by a NUL byte.
install_open_recorder() {
    mkdir -p "$SCRATCH/bin"
    cat >"$SCRATCH/bin/xdg-open" <<'EOF'
#!/bin/bash
{ printf '%d:' "$#"; printf '%s\0' "$@"; } >>"$QUENDAL_OPEN_LOG"
EOF
    chmod +x "$SCRATCH/bin/xdg-open"
    export QUENDAL_OPEN_LOG=$OPEN_LOG
    export PATH=$SCRATCH/bin:$PATH
}
install_open_recorder

fail() {
    echo "FAIL: $*" >&2
    FAILED=1
}

# run_at WHEN EXE [ARG...]: one run of EXE at the local time WHEN; its
# standard output lands in $OUT, its error output in $ERR, its exit code in
# $RC.
run_at() {
    local when=$1 exe=$2
    shift 2
    RC=0
    faketime "$when" "$exe" "$@" >"$OUT" 2>"$ERR" || RC=$?
}

# run_quendal WHEN [ARG...]: run_at of quendal, which must say nothing on
# its error output. Under the sanitizer build a leak report aborts inside
# libfaketime ("The futex facility returned an unexpected error code"): the
# run still fails, but to read the report, repeat it without faketime.
run_quendal() {
    local when=$1
    shift
    run_at "$when" "$QUENDAL" "$@"
    if [ -s "$ERR" ]; then
        fail "error output of the run at $when:"
        cat "$ERR" >&2
    fi
}

# run_quendal_noting WHEN [ARG...]: as run_quendal, and the error output is
# the scenario's to check with expect_err.
run_quendal_noting() {
    local when=$1
    shift
    run_at "$when" "$QUENDAL" "$@"
}

# expect_err LINE...: the run's error output is exactly these lines, scrubbed.
expect_err() {
    local want got
    want=$(printf '%s\n' "$@")
    got=$(scrub <"$ERR")
    [ "$got" = "$want" ] || fail "error output: <$got>, expected <$want>"
}

expect_rc() {
    [ "$RC" -eq "$1" ] || fail "exit code $RC, expected $1"
}

# The scratch path replaced by @TMP@, its HTML-escaped form by @TMP_HTML@;
# further FROM TO pairs replace more literal texts (stdin to stdout).
scrub() {
    local text from to
    text=$(cat; printf x)
    text=${text%x}
    text=${text//"$(html_escape "$SCRATCH")"/@TMP_HTML@}
    text=${text//"$SCRATCH"/@TMP@}
    while [ $# -ge 2 ]; do
        from=$1 to=$2
        shift 2
        text=${text//"$from"/"$to"}
    done
    printf '%s' "$text"
}

html_escape() {
    local s=$1
    s=${s//\&/"&amp;"}
    s=${s//</"&lt;"}
    s=${s//>/"&gt;"}
    s=${s//\"/"&quot;"}
    s=${s//\'/"&#39;"}
    printf '%s' "$s"
}

# expect_golden NAME FILE [FROM TO...]: FILE, scrubbed, equals golden NAME.
expect_golden() {
    local name=$1 file=$2
    shift 2
    if [ ! -f "$file" ]; then
        fail "$name: $file was not written"
        return
    fi
    scrub "$@" <"$file" | diff -u "$GOLDEN/$name" - >&2 || fail "$name differs (- expected, + got)"
}

# The names in the people folder, in the order the folder yields them.
people_entries() {
    find "$PEOPLE" -mindepth 1 -maxdepth 1 -printf "%f\n"
}

expect_folder_holds() {
    local got
    got=$(people_entries | sort | tr "\n" " ")
    [ "$got" = "$1" ] || fail "people folder holds <$got>, expected <$1>"
}

expect_no_page() {
    [ ! -e "$PAGE" ] || fail "a page was written: $PAGE"
}

# Wait until the recorder has seen N calls (the program does not wait for
# its child), then check that each was the page path alone.
expect_open_calls() {
    local n=$1 expected="" i tries=0
    for ((i = 0; i < n; i++)); do expected+="1:$PAGE"$'\x01'; done
    while [ "$(open_log_text | tr -cd '\001' | wc -c)" -lt "$n" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    sleep 0.2
    [ "$(open_log_text)" = "$expected" ] || fail "xdg-open calls: <$(open_log_text)>, expected <$expected>"
}

# The recorder's log with each NUL shown as \x01, since bash texts end at NUL.
open_log_text() {
    [ -f "$OPEN_LOG" ] || return 0
    tr '\0' '\001' <"$OPEN_LOG"
}

hex_of_text() {
    printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'
}

# Little-endian bytes of a 32-bit integer, as hex.
hex_of_int32() {
    local v=$(($1 & 0xffffffff))
    printf '%02x%02x%02x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))
}

attr_hex() {
    getfattr --absolute-names --only-values -n "user.$2" "$1" 2>/dev/null | od -An -v -tx1 | tr -d ' \n'
}

# expect_attr FILE NAME TYPE HEXVALUE: the attribute holds exactly these
# bytes, and its type record names TYPE and their size.
expect_attr() {
    local file=$1 name=$2 type=$3 value=$4 got
    got=$(attr_hex "$file" "$name")
    [ "$got" = "$value" ] || fail "attribute $name is <$got>, expected <$value>"
    got=$(attr_hex "$file" "quendal.type.$name")
    local want
    want=$(hex_of_text "$type")$(hex_of_int32 $((${#value} / 2)))
    [ "$got" = "$want" ] || fail "type record of $name is <$got>, expected <$want>"
}

# expect_settings KEY=VALUE...: n_ keys are texts stored with their NUL,
# v_ keys 32-bit integers.
expect_settings() {
    local pair key value
    for pair in "$@"; do
        key=${pair%%=*}
        value=${pair#*=}
        case $key in
        n_*) expect_attr "$SETTINGS" "$key" CSTR "$(hex_of_text "$value")00" ;;
        v_*) expect_attr "$SETTINGS" "$key" LONG "$(hex_of_int32 "$value")" ;;
        esac
    done
}

# card UID NAME [BDAY] [EMAIL]: a vCard 3.0 card; no UID line when UID is "-".
card() {
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\n'
    [ "$1" = - ] || printf 'UID:%s\r\n' "$1"
    printf 'FN:%s\r\n' "$2"
    [ -z "${3:-}" ] || printf 'BDAY:%s\r\n' "$3"
    [ -z "${4:-}" ] || printf 'EMAIL:%s\r\n' "$4"
    printf 'END:VCARD\r\n'
}

# make_locales PEOPLE_EXE: the German and French UTF-8 locales made from
# the system's sources into the scratch folder (LOCPATH), and the catalogs
# of the build tree that holds PEOPLE_EXE (QUENDAL_LOCALEDIR), so that a run
# under LANG=de_DE.UTF-8 or fr_FR.UTF-8 speaks as a user's does. Ends the
# scenario as skipped without the locales' sources (package locales).
make_locales() {
    local locale
    export LOCPATH=$SCRATCH/locales QUENDAL_LOCALEDIR
    QUENDAL_LOCALEDIR=$(dirname "$(realpath "$1")")/locale
    for locale in de_DE fr_FR; do
        if [ ! -e "/usr/share/i18n/locales/$locale" ]; then
            echo "SKIP: no locale sources for $locale (apt-get install locales)"
            exit 77
        fi
        mkdir -p "$LOCPATH"
        localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" ||
            { echo "FAIL: localedef $locale" >&2; exit 1; }
    done
}

# make_people FIXTURE: one Person file per line "file|birthday|name|email",
# or "file|birthday|name|email|uid", made with raw attribute calls as another
# program would. "-" (or no uid) leaves the attribute out; a value written as
# 0x... is taken as its hex bytes (for a trailing NUL), any other value as
# its text without NUL.
make_people() {
    local file bday name email uid
    mkdir -p "$PEOPLE"
    while IFS='|' read -r file bday name email uid; do
        case $file in '' | '#'*) continue ;; esac
        : >"$PEOPLE/$file"
        set_person_attr "$PEOPLE/$file" META:birthday "$bday"
        set_person_attr "$PEOPLE/$file" META:name "$name"
        set_person_attr "$PEOPLE/$file" META:email "$email"
        set_person_attr "$PEOPLE/$file" QUENDAL:uid "${uid:--}"
    done <"$FIXTURES/$1"
}

set_person_attr() {
    local file=$1 name=$2 value=$3
    [ "$value" = - ] && return 0
    case $value in 0x*) ;; *) value=0x$(hex_of_text "$value") ;; esac
    setfattr -n "user.$name" -v "$value" "$file"
}

finish() {
    if [ "$FAILED" -ne 0 ]; then
        echo "scenario failed; scratch output of the last run:" >&2
        cat "$OUT" >&2 || true
        exit 1
    fi
    echo "ok"
}
