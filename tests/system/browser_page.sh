#!/usr/bin/env bash
# The page of a hostile people folder, loaded by a real browser: every name
# and e-mail must reach the DOM as text, never as an element, a script or
# the end of a comment.
# Called as: bash browser_page.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
FIXTURES=$SOURCE_DIR/tests/system/fixtures
DOM=$SCRATCH/dom.html
WHEN='2026-06-10 12:00:00'

find_chromium() {
    if ! command -v chromium >/dev/null; then
        echo "SKIP: chromium is not installed (apt-get install chromium)"
        exit 77
    fi
}

# file:// URL of a path: every byte outside the unreserved set percent-encoded.
file_url() {
    local path=$1 url="file://" i c
    for ((i = 0; i < ${#path}; i++)); do
        c=${path:i:1}
        case $c in [A-Za-z0-9/._~-]) url+=$c ;; *) url+=$(printf '%%%02X' "'$c") ;; esac
    done
    printf '%s' "$url"
}

# A script that opens a dialog holds headless chromium until it is killed:
# a page whose markup came alive ends here, not in a hang.
dump_dom() {
    local flags=(--headless --disable-gpu --no-first-run --disable-background-networking
        --disable-component-update --disable-sync --user-data-dir="$(mktemp -d "$SCRATCH/profile.XXXXXX")")
    [ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
    local rc=0
    timeout 30 chromium "${flags[@]}" --dump-dom "$(file_url "$PAGE")" >"$DOM" 2>"$SCRATCH/chromium.err" || rc=$?
    [ "$rc" -ne 124 ] || fail "chromium did not finish loading the page in 30 s: a script from the page may hold it in a dialog"
    if [ "$rc" -ne 0 ]; then
        tail -n 5 "$SCRATCH/chromium.err" >&2
        fail "chromium could not load the page (exit code $rc)"
        finish
    fi
}

# How the browser serialises a text node, and an attribute value.
dom_text() {
    local s=${1//\&/"&amp;"}
    s=${s//</"&lt;"}
    printf '%s' "${s//>/"&gt;"}"
}

dom_attr() {
    local s
    s=$(dom_text "$1")
    printf '%s' "${s//\"/"&quot;"}"
}

count_in_dom() {
    { grep -o -i -F -- "$1" "$DOM" || true; } | wc -l
}

expect_in_dom() {
    local what=$1 text=$2 want=${3:-1} got
    got=$(count_in_dom "$text")
    [ "$got" -eq "$want" ] || fail "$what: <$text> found $got times in the DOM, expected $want"
}

# The address of a mailto link as the program writes it: every byte outside
# the unreserved characters, "@" and !$'()*+ percent-encoded.
mailto_address() {
    local LC_ALL=C text=$1 out="" i c
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case $c in [A-Za-z0-9._~@!\$\'\(\)\*+-]) out+=$c ;; *) out+=$(printf '%%%02X' "'$c") ;; esac
    done
    printf '%s' "$out"
}

# Each person: the link with the e-mail, percent-encoded, as target and the
# name as text.
expect_person_link() {
    local name=$1 email=$2 target
    if [ "$email" = - ]; then target=" no "; else target=$(mailto_address "$email"); fi
    expect_in_dom "link of $name" "<a href=\"mailto:$(dom_attr "$target")\">$(dom_text "$name")</a>"
}

# Every comment line ends where the program ended it, after the age, and
# holds no markup: no name closed it early or opened another.
expect_whole_comments() {
    local line whole='^<!-- #(BW|TD|FW) [^<>]* \[-?[0-9]+\] -->$'
    while IFS= read -r line; do
        [[ $line =~ $whole ]] || fail "broken comment line: $line"
    done < <(grep -F -- "<!--" "$DOM")
}

expect_people_as_text() {
    local file name email n=0
    while IFS='|' read -r file _ name email; do
        case $file in '' | '#'*) continue ;; esac
        expect_person_link "$name" "$email"
        n=$((n + 1))
    done <"$FIXTURES/hostile.people"
    PEOPLE_COUNT=$n
}

find_chromium
make_people hostile.people
run_quendal "$WHEN"
expect_rc 0
[ -f "$PAGE" ] || { fail "no page written"; finish; }
dump_dom

expect_people_as_text
expect_in_dom "mailto links" 'href="mailto:' "$PEOPLE_COUNT"
# No e-mail text adds header fields or a second address to its link.
if grep -q -E 'href="mailto:[^"]*[?,;#]' "$DOM"; then fail "a mailto link holds header fields or a further address"; fi
# Three rows in the head table, then one per person and the two closing rows.
expect_in_dom "table rows" "<tr" $((3 + PEOPLE_COUNT + 2))
expect_in_dom "comment lines" "<!--" "$PEOPLE_COUNT"
expect_whole_comments
expect_in_dom "img elements" "<img" 0
expect_in_dom "script elements" "<script" 0
expect_in_dom "bold elements from a name" "<b>fett" 0
expect_in_dom "title" "<title> Quendal</title>"
expect_in_dom "page path" "<br>  $(dom_text "$PAGE") </font>"
if grep -q -E ' on[a-z]+="' "$DOM"; then fail "an event handler attribute reached the DOM"; fi

echo "DOM: $(count_in_dom 'href="mailto:') mailto links, $(count_in_dom '<tr') rows," \
    "$(count_in_dom '<!--') comments, $(count_in_dom '<img') img, $(count_in_dom '<script') script," \
    "title <$(grep -o '<title>[^<]*</title>' "$DOM")>"
finish
