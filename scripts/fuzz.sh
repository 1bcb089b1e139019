#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan on) and
# runs each for the given number of seconds (default 30), all at once,
# starting from the seed corpus in fuzz/corpus. New inputs go to a scratch
# folder, never into the repository, and the targets' own scratch files into
# it too (TMPDIR), so that nothing stays behind in the temporary folder. Fails
# when any target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
targets=(unflatten birthday_text options calendar vcard)
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQUENDAL_FUZZ=ON -DQUENDAL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    cp fuzz/corpus/"$target"/* "$work/$target"/
    TMPDIR="$work" build-fuzz/fuzz/"$target"_fuzz -max_total_time="$seconds" -close_fd_mask=1 \
        -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz $target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log")"
    else
        echo "fuzz $target: FAILED"
        tail -n 40 "$work/$target.log"
        failed=1
    fi
done
exit "$failed"
