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

prefix="$SCRATCH/home & co/.local"
install_to "$prefix"
units=$prefix/share/systemd/user
desktop-file-validate "$prefix/etc/xdg/autostart/quendal.desktop" >"$SCRATCH/validate.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$SCRATCH/validate.log")"
[ ! -s "$SCRATCH/validate.log" ] || fail "desktop-file-validate: $(cat "$SCRATCH/validate.log")"
MANPATH=$prefix/share/man systemd-analyze verify --user "$units/quendal.service" "$units/quendal.timer" \
    >"$SCRATCH/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$SCRATCH/verify.log")"
[ ! -s "$SCRATCH/verify.log" ] || fail "systemd-analyze verify: $(cat "$SCRATCH/verify.log")"
exit "$FAILED"
