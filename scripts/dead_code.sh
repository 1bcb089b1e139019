#!/usr/bin/env bash
# Lists the functions of our own code that neither quendal nor quendal-people
# links, demangled, one a line, then their count. It builds both programs in a
# tree of their own (build-deadcode/) without optimisation, so that no call is
# hidden by inlining, with every function in a section of its own and every
# object of our libraries loaded (a whole unused file shows too), and lets the
# linker drop and name each function nothing reaches. A function dropped from
# one program but kept in the other is in use and is not listed. Those kept on
# purpose (scripts/dead_code.keep says which and why) are counted apart; the
# script fails when any other function is unused, when an entry of that list
# gives no reason, and when an entry is no longer dead.
# Usage: scripts/dead_code.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-deadcode}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
programs=(quendal quendal-people)

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-ffunction-sections \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--gc-sections,--print-gc-sections \
    "-DCMAKE_CXX_LINK_EXECUTABLE=<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--whole-archive <LINK_LIBRARIES> -Wl,--no-whole-archive" \
    >/dev/null
rm -f "${programs[@]/#/$dir/}"
log=$(cmake --build "$dir" -j "$jobs" --target "${programs[@]}" 2>&1) || {
    echo "$log" >&2
    exit 1
}

# The linker's lines: removing unused section '.text.NAME' in file 'LIB.a(FILE.o)'
# (a template's copy adds its group's name in brackets). Only our own
# libraries count, and only our own functions: copies of the standard
# library's templates that a dead function used go with it (std:: and the
# manglings' short forms of std::allocator, basic_string and the streams).
dropped=$(sed -n -E "s/.*removing unused section '\.text\.([^'[]+)(\[[^']*\])?' in file '[^']*\/lib[a-z_]+\.a\([^)]+\)'.*/\1/p" <<<"$log" |
    grep -v -E '^_Z(N|NK)?(S[tabsiod]|9__gnu_cxx)' | sort -u || true)
linked=$(for program in "${programs[@]}"; do nm --defined-only "$dir/$program" | awk '{print $3}'; done | sort -u)
dead=$(comm -23 <(echo "$dropped") <(echo "$linked") | grep -v '^$' | c++filt | sort || true)

# Each entry of the list is "REASON: FUNCTION".
entries=$(grep -v -e '^#' -e '^$' scripts/dead_code.keep || true)
unreasoned=$(grep -v -E '^(described|helper|harness): ' <<<"$entries" || true)
meant=$(sed -E 's/^[a-z]+: //' <<<"$entries" | sort)
unused=$(comm -23 <(echo "$dead") <(echo "$meant") | grep -v '^$' || true)
stale=$(comm -13 <(echo "$dead") <(echo "$meant") | grep -v '^$' || true)
echo "$(grep -c . <<<"$dead" || true) functions linked into neither program," \
    "$(comm -12 <(echo "$dead") <(echo "$meant") | grep -c . || true) of them kept on purpose (scripts/dead_code.keep)"
status=0
if [ -n "$unused" ]; then
    echo "unused (delete them, with the tests that keep them alive):"
    echo "$unused"
    status=1
fi
if [ -n "$unreasoned" ]; then
    echo "kept without one of the reasons scripts/dead_code.keep names:"
    echo "$unreasoned"
    status=1
fi
if [ -n "$stale" ]; then
    echo "kept as dead in scripts/dead_code.keep, but linked or gone (take them off the list):"
    echo "$stale"
    status=1
fi
exit "$status"
