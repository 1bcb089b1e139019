#!/usr/bin/env bash
# The installed autostart entry passes desktop-file-validate, and the timer
# and the service pass systemd-analyze verify (which also runs the program's
# path and the manual page they name). Skipped, with the reason, where a
# tool is missing or systemd cannot check units here.
# shellcheck source=install_lib.sh
source "$(dirname "$0")/install_lib.sh"

skip() {
    echo "SKIP: $*"
    exit 77
}

command -v desktop-file-validate >/dev/null || skip "no desktop-file-validate (package desktop-file-utils)"
command -v systemd-analyze >/dev/null || skip "no systemd-analyze (package systemd)"
# Without a user session the user manager has no runtime folder of its own.
export XDG_RUNTIME_DIR=$SCRATCH/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$SCRATCH/probe.service"
systemd-analyze verify --user "$SCRATCH/probe.service" >"$SCRATCH/probe.log" 2>&1 ||
    skip "systemd-analyze cannot check units here: $(head -n 3 "$SCRATCH/probe.log")"

# verify also reads the manual page that a unit names, with man.
man_check=yes
if ! command -v man >/dev/null; then
    echo "note: no man (package man-db): the manual pages the units name are not looked up"
    man_check=no
fi

# A blank, an ampersand and a letter beyond ASCII, which the files carry.
prefix="$SCRATCH/home & cö/.local"
install_to "$prefix"
units=$prefix/share/systemd/user
# check_clean NAME COMMAND...: COMMAND succeeds and prints nothing.
check_clean() {
    local name=$1
    shift
    if ! "$@" >"$SCRATCH/$name.log" 2>&1 || [ -s "$SCRATCH/$name.log" ]; then
        fail "$name: $(cat "$SCRATCH/$name.log")"
    fi
}
check_clean desktop-file-validate desktop-file-validate "$prefix/etc/xdg/autostart/quendal.desktop"
MANPATH=$prefix/share/man check_clean systemd-analyze \
    systemd-analyze verify --user --man=$man_check "$units/quendal.service" "$units/quendal.timer"
exit "$FAILED"
