#!/usr/bin/env bash
# Checks what the compiler does not: every C++ file formatted as .clang-format
# says, no file above platform/ talking to Linux directly, and no include of
# one of our own headers that nothing in the file uses (include-what-you-use,
# Debian's iwyu, over the compile commands of a tree of its own, build-lint/).
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "lint: run clang-format -i on the files above"
    status=1
fi

leaks=$(git grep -n -E '#include[[:space:]]*<(sys/xattr|dirent|spawn|unistd|fcntl|sys/stat|sys/wait|pwd|iconv|systemd/sd-[a-z-]+)\.h>' \
    -- '*.cpp' '*.h' ':!platform/**' ':!testing/**' ':!bench/**' ':!tests/**' ':!fuzz/**' ':!**/*_test.cpp' || true)
if [ -n "$leaks" ]; then
    echo "lint: only platform/ may include Linux system headers:"
    echo "$leaks"
    status=1
fi
# An unused include of our own is a false arrow between folders, and makes
# every change of that header rebuild the file. Only our own headers are
# held to it: with libstdc++ the tool's verdicts on the standard and system
# headers are not reliable (it takes SYS_getdents64 and rusage for the
# library's inner headers), and a forward declaration is never asked for in
# place of an include.
if ! command -v iwyu_tool >/dev/null; then
    echo "lint: include-what-you-use is missing (Debian package iwyu)"
    exit 1
fi
cmake -S . -B build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
iwyu=$(iwyu_tool -j "$(nproc 2>/dev/null || echo 2)" -p build-lint -- -Xiwyu --no_fwd_decls 2>&1 || true)
if grep -q 'error:' <<<"$iwyu"; then
    echo "lint: include-what-you-use could not read the sources:"
    grep 'error:' <<<"$iwyu" | sort -u
    status=1
fi
unused=$(awk '/ should remove these lines:$/ { file = $1; on = 1; next }
              /^$/ { on = 0 }
              on && /^- #include "/ { sub(/^- /, ""); print file ": " $0 }' <<<"$iwyu" |
    sed "s|^$PWD/||" | sort -u)
if [ -n "$unused" ]; then
    echo "lint: includes that nothing in the file uses (remove them, and include"
    echo "what a file uses where it uses it):"
    echo "$unused"
    status=1
fi
exit "$status"
