#!/usr/bin/env bash
# Builds quendal and shows it at work: a demo people folder with birthdays
# around today, in a home of its own under build/, so nothing of the user's
# own people or settings is touched.
#
# With --picture it remakes the README's picture, docs/page.png, of a demo
# home at /home/anna: the page prints its own path, and the picture should
# show what a user would see rather than this machine's folders.
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."

DEMO_HOME=build/demo-home
DEFAULT_NEXT_DAYS=45 # v_NextDays's default: the page lists the days before it
WINDOW_AHEAD=$((DEFAULT_NEXT_DAYS - 1))

PICTURE=docs/page.png
PICTURE_HOME=/home/anna
PICTURE_SIZE=700,560

build() {
    cmake -S . -B build
    cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

# in_demo_home CMD...: runs CMD with the demo home as home, settings folder
# and type database.
in_demo_home() {
    local home
    home=$(realpath "$DEMO_HOME")
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$@"
}

# birthday DAYS BIRTHYEAR: the date DAYS from today in BIRTHYEAR. The birth
# years used are leap years, so that a 29 February stays a real date.
birthday() {
    echo "$2-$(date -d "$1 days" +%m-%d)"
}

add_person() {
    in_demo_home build/quendal-people add "$@" >/dev/null
}

days_to_new_year() {
    local year_length
    year_length=$(date -d "$(date +%Y)-12-31" +%-j)
    echo $((year_length - $(date +%-j) + 1))
}

make_demo_people() {
    rm -rf "$DEMO_HOME"
    mkdir -p "$DEMO_HOME/people"
    add_person "Ada Lovegood" --birthday "$(birthday +0 1988)" --email ada@example.org
    add_person "Bert Bygone" --birthday "$(birthday -2 1992)" --email bert@example.org
    add_person "Clara Soon" --birthday "$(birthday +5 1996)" --email clara@example.org
    add_person "David Nomail" --birthday "$(birthday +20 1984)"
    add_person "Fritz Fuzzy" --raw-birthday "sometime in May" --email fritz@example.org
    add_next_year_person
}

# Someone whose birthday is next 1 January: listed after the next-year
# separator when that day lies inside the window, else only mentioned.
add_next_year_person() {
    local ahead
    ahead=$(days_to_new_year)
    add_person "Emil Newyear" --birthday "$(birthday "+$ahead" 1980)" --email emil@example.org
    if [ "$ahead" -gt "$WINDOW_AHEAD" ]; then
        echo "Note: Emil Newyear's birthday, next 1 January, is $ahead days ahead," \
            "beyond the $WINDOW_AHEAD days the page lists, so he is not on it."
    fi
}

show_demo() {
    make_demo_people
    in_demo_home build/quendal
    echo
    echo "The demo page: $DEMO_HOME/people/Quendal.html"
}

# The picture's demo home lives in a mount namespace of its own, with an
# empty /home: /home/anna can then be made whatever this machine's /home
# holds, and nothing outside the namespace sees it. The working folder stays
# reachable even when the clone itself lies under /home.
take_picture() {
    local shot
    shot=$(mktemp -d)
    if ! unshare --mount --map-root-user bash "$SELF" --in-private-home "$shot"; then
        rm -rf "$shot"
        echo "demo.sh: no private mount namespace (unshare --mount --map-root-user) here" >&2
        exit 1
    fi
    cp "$shot/page.png" "$PICTURE"
    rm -rf "$shot"
    echo "The picture: $PICTURE"
}

# in_private_home SHOT: run inside the namespace; leaves SHOT/page.png. The
# page is only looked at, never opened on the desktop: a do-nothing xdg-open
# stands first on PATH.
in_private_home() {
    local shot=$1
    mount -t tmpfs -o mode=0755 tmpfs /home
    DEMO_HOME=$PICTURE_HOME
    make_demo_people
    mkdir -p "$shot/bin"
    printf '#!/bin/sh\n' >"$shot/bin/xdg-open"
    chmod +x "$shot/bin/xdg-open"
    PATH=$shot/bin:$PATH in_demo_home build/quendal >/dev/null
    if ! chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --user-data-dir="$shot/browser" --window-size="$PICTURE_SIZE" \
        --screenshot="$shot/page.png" "file://$PICTURE_HOME/people/Quendal.html" \
        >"$shot/browser.log" 2>&1 || [ ! -s "$shot/page.png" ]; then
        cat "$shot/browser.log" >&2
        exit 1
    fi
}

case "${1:-}" in
"")
    build
    show_demo
    ;;
--picture)
    build
    take_picture
    ;;
--in-private-home)
    in_private_home "$2"
    ;;
*)
    echo "usage: scripts/demo.sh [--picture]" >&2
    exit 2
    ;;
esac
