# shellcheck shell=bash
# Helpers of the install tests: sourced, never run. A test is called as
# `bash SCRIPT QUENDAL_EXE SOURCE_DIR BUILD_DIR VERSION` and installs the
# build into scratch prefixes. Each install writes the build's manifest; the
# one there before is put back at the end, so that it still removes what the
# user installed.
set -euo pipefail
SOURCE_DIR=$(realpath "$2")
BUILD_DIR=$(realpath "$3")
VERSION=$4
MANIFEST=$BUILD_DIR/install_manifest.txt
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/quendal install.XXXXXX")
FAILED=0

restore_manifest() {
    if [ -e "$SCRATCH/user_manifest" ]; then
        mv "$SCRATCH/user_manifest" "$MANIFEST"
    else
        rm -f "$MANIFEST"
    fi
    rm -rf "$SCRATCH"
}
[ ! -e "$MANIFEST" ] || cp -p "$MANIFEST" "$SCRATCH/user_manifest"
trap restore_manifest EXIT

fail() {
    echo "FAIL: $*" >&2
    FAILED=1
}

# install_to PREFIX [cmake --install option...]: its manifest lands in
# $SCRATCH/manifest.
install_to() {
    local prefix=$1
    shift
    cmake --install "$BUILD_DIR" --prefix "$prefix" "$@" >"$SCRATCH/install.log" 2>&1 ||
        { fail "install to $prefix:"; cat "$SCRATCH/install.log" >&2; }
    mv "$MANIFEST" "$SCRATCH/manifest"
}
