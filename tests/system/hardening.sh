#!/usr/bin/env bash
# The programs carry the hardening Debian builds its packages with
# (dpkg-buildflags): position-independent, the stack protector, fortified
# libc calls, read-only relocations bound at start. hardening-check reads
# each program and fails on the first missing one. Control flow protection
# is not among Debian 12's flags, so it is not asked for.
# Called as: bash hardening.sh QUENDAL_EXE SOURCE_DIR [PROGRAM...]
set -euo pipefail
command -v hardening-check >/dev/null || { echo "SKIP: hardening-check is not installed (package devscripts)"; exit 77; }
hardening-check --nocfprotection "$1" "${@:3}"
