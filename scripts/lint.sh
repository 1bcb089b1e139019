#!/usr/bin/env bash
# Checks what the compiler does not: every C++ file formatted as .clang-format
# says, and no file above platform/ talking to Linux directly.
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
exit "$status"
