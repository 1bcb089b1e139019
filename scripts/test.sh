#!/usr/bin/env bash
# Runs the lint checks and the check for functions neither program links
# (build-deadcode/), then configures, builds and runs every test twice: in the
# normal build (build/) and under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/); runs the tests that read with
# threads under ThreadSanitizer (build-tsan/); builds Release with warnings as
# errors (build-release/), where the optimiser's own warnings show, and checks
# the hardening of its programs; then gives each fuzz target a short run.
# Warnings are errors when CI=true.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DQUENDAL_WERROR="$werror" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== lint"
scripts/lint.sh
echo "== functions neither program links (build-deadcode/)"
scripts/dead_code.sh
echo "== normal build (build/)"
run_suite build
echo "== sanitizer build (build-asan/)"
run_suite build-asan -DQUENDAL_SANITIZE=ON
echo "== ThreadSanitizer build of the tests that read with threads (build-tsan/)"
cmake -S . -B build-tsan -DQUENDAL_WERROR="$werror" -DQUENDAL_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target platform_storage_test scan_test unread_folder_test
for suite in platform/platform_storage_test scan/scan_test tests/faults/unread_folder_test; do
    TSAN_OPTIONS=halt_on_error=1 "build-tsan/$suite" --gtest_brief=1
done
echo "== Release build, warnings as errors, and its hardening (build-release/)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUENDAL_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs"
(cd build-release && ctest --output-on-failure -R '^system_hardening$')
echo "== fuzz targets, ${FUZZ_SECONDS:-30} seconds each (build-fuzz/)"
scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
