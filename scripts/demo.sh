#!/usr/bin/env bash
# Builds quendal and shows it at work: a demo people folder with birthdays
# around today, in a home of its own under build/, so nothing of the user's
# own people or settings is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

DEMO_HOME=build/demo-home
WINDOW_AHEAD=44 # the last day ahead that the default settings list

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

build
make_demo_people
in_demo_home build/quendal
echo
echo "The demo page: $DEMO_HOME/people/Quendal.html"
