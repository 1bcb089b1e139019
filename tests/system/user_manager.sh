#!/usr/bin/env bash
# The daily path under a real systemd user manager: installed into a home's
# ~/.local as the README says, the service writes the page and the opener it
# starts outlives the one-shot unit; the timer's next elapse is in the
# morning, and it makes up a missed morning at once; the autostart entry
# steps aside while the timer is enabled; the README's uninstall steps leave
# no file, no enabled timer and no entry behind.
#
# The manager runs in a private mount namespace and a control group of its
# own (user_manager_lib.sh). Skipped, with the reason, where the namespace
# or the group cannot be made.
#
# Called as: bash user_manager.sh QUENDAL_EXE SOURCE_DIR BUILD_DIR VERSION

skip() {
    echo "SKIP: $*"
    exit 77
}

if [ "${1:-}" != --in-namespace ]; then
    # shellcheck source=install_lib.sh
    source "$(dirname "$0")/install_lib.sh"
    for tool in systemctl systemd-run unshare setfattr timeout; do
        command -v "$tool" >/dev/null || skip "no $tool"
    done
    [ "$(id -u)" -eq 0 ] || skip "a private mount namespace and a control group need root"
    unshare -m true 2>/dev/null || skip "unshare -m fails here"
    export HOME=$SCRATCH/home
    mkdir -p "$HOME/people"
    # Someone whose birthday is today, so that the page has a row.
    touch "$HOME/people/Tess"
    setfattr -n user.META:name -v "Tess Today" "$HOME/people/Tess"
    setfattr -n user.META:birthday -v "$(date +1988-%m-%d)" "$HOME/people/Tess"
    install_to "$HOME/.local"
    export SCRATCH SOURCE_DIR FAILED
    # Bounded: the manager, the service and the waits below end well before.
    status=0
    timeout -k 5 120 unshare -m --propagation private bash "$0" --in-namespace || status=$?
    [ "$status" -ne 77 ] || exit 77
    [ "$status" -eq 0 ] || FAILED=1
    exit "$FAILED"
fi

set -euo pipefail
FAILED=0
fail() {
    echo "FAIL: $*" >&2
    FAILED=1
}

# shellcheck source=user_manager_lib.sh
source "$(dirname "$0")/user_manager_lib.sh"
start_user_manager

# The opener records each start, and once more seconds later if it is still
# alive then; it ends by itself.
opener_bin=$SCRATCH/opener-bin
mkdir -p "$opener_bin"
cat >"$opener_bin/xdg-open" <<EOF
#!/bin/sh
echo "start \$\$ \$*" >>"$SCRATCH/opener.log"
grep '^0::' /proc/\$\$/cgroup >>"$SCRATCH/opener.log"
sleep 3
echo "alive \$\$" >>"$SCRATCH/opener.log"
EOF
chmod +x "$opener_bin/xdg-open"
# and one that does nothing, for the runs outside the manager
mkdir -p "$SCRATCH/quiet-bin"
ln -s "$(type -P true)" "$SCRATCH/quiet-bin/xdg-open"
touch "$SCRATCH/opener.log"
# As the desktop hands the manager its session at login.
# No notification service answers here: the notify step says so at once
# instead of waiting for one to be started on the bus.
systemctl --user set-environment PATH="$opener_bin:$PATH" DISPLAY=:99 \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$SCRATCH/no-bus"
# What the service prints, for the comparison with a direct run below.
mkdir -p "$HOME/.config/systemd/user/quendal.service.d"
# append: each step of the service opens them anew; the test empties them
# before each start.
printf '[Service]\nStandardOutput=append:%s\nStandardError=append:%s\n' \
    "$XDG_RUNTIME_DIR/service.out" "$XDG_RUNTIME_DIR/service.err" >"$HOME/.config/systemd/user/quendal.service.d/record.conf"
systemctl --user daemon-reload

page=$HOME/people/Quendal.html
echo "== systemctl --user start quendal.service"
: >"$XDG_RUNTIME_DIR/service.out"
: >"$XDG_RUNTIME_DIR/service.err"
timeout 30 systemctl --user start quendal.service || fail "the service failed: $(cat "$XDG_RUNTIME_DIR/service.err")"
unit_state() {
    local property
    for property in ActiveState Result ExecMainStatus; do
        systemctl --user show -p "$property" --value quendal.service
    done | paste -sd ' '
}
echo "service after its run: $(unit_state)"
[ "$(unit_state)" = "inactive success 0" ] || fail "the service ended as <$(unit_state)>"
[ -s "$page" ] || fail "the service wrote no page"
cp "$XDG_RUNTIME_DIR/service.out" "$SCRATCH/service.out"

sleep 4
echo "opener, 4 s after the unit ended:"
sed 's/^/    /' "$SCRATCH/opener.log"
grep -q -x "start [0-9]* $page" "$SCRATCH/opener.log" || fail "the opener was not started with the page"
grep -q -x "alive [0-9]*" "$SCRATCH/opener.log" || fail "the opener did not outlive the unit"
grep -q '^0::.*/app\.slice/app-quendal-page-[0-9a-f]*\.scope$' "$SCRATCH/opener.log" ||
    fail "the opener ran outside a scope of its own"

# The scope changes nothing of what quendal prints: a direct run over the
# same folder, then the service again, print the same lines.
PATH=$SCRATCH/quiet-bin:$PATH DISPLAY=:99 "$HOME/.local/bin/quendal" >"$SCRATCH/direct.out" 2>"$SCRATCH/direct.err" ||
    fail "a direct run failed"
: >"$XDG_RUNTIME_DIR/service.out"
: >"$XDG_RUNTIME_DIR/service.err"
timeout 30 systemctl --user start quendal.service || fail "the service failed the second time"
# The service's later steps (quendal-people's) print after quendal's lines.
head -n "$(wc -l <"$SCRATCH/direct.out")" "$XDG_RUNTIME_DIR/service.out" | diff "$SCRATCH/direct.out" - >&2 ||
    fail "the service printed other lines than a direct run"
! grep -v '^quendal-people: ' "$XDG_RUNTIME_DIR/service.err" >&2 ||
    fail "quendal said on standard error: $(cat "$XDG_RUNTIME_DIR/service.err")"
echo "its output, the same as a direct run's, ends: $(tail -n 1 "$SCRATCH/service.out")"

# A step that hangs ends with the unit's time limit (shortened here by a
# drop-in), the page's quendal in its scope as well as a later step, and
# the next start runs the unit afresh. (After the stop signal the manager
# still starts the steps after a hung "-" step, and stops them too.)
echo "== a step that hangs"
printf '[Service]\nTimeoutStartSec=2s\n' >"$HOME/.config/systemd/user/quendal.service.d/bound.conf"
systemctl --user daemon-reload
for step in quendal quendal-people; do
    program=$HOME/.local/bin/$step
    mv "$program" "$program.real"
    # It hangs at once; a later step (calendar) still runs the real one.
    printf '#!/bin/sh\n[ "$1" != calendar ] || exec "$0.real" "$@"\necho $$ >"%s"\nexec sleep 300\n' \
        "$SCRATCH/hung.pid" >"$program"
    chmod +x "$program"
    rm -f "$SCRATCH/hung.pid"
    SECONDS=0
    ! timeout 30 systemctl --user start quendal.service 2>/dev/null || fail "$step hung and the service succeeded"
    took=$SECONDS
    echo "    $step hung: the unit ended after $took s as <$(unit_state)>"
    [ "$(systemctl --user show -p Result --value quendal.service)" = timeout ] ||
        fail "with $step hung the unit ended as <$(unit_state)>, not by its time limit"
    [ "$took" -le 10 ] || fail "with $step hung the unit ran $took s"
    [ -s "$SCRATCH/hung.pid" ] || fail "the hung $step never ran"
    hung=$(cat "$SCRATCH/hung.pid")
    for _ in $(seq 50); do kill -0 "$hung" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 "$hung" 2>/dev/null || { kill "$hung"; fail "the hung $step outlived its unit"; }
    mv "$program.real" "$program"
done
rm "$HOME/.config/systemd/user/quendal.service.d/bound.conf"
systemctl --user daemon-reload
timeout 30 systemctl --user start quendal.service || fail "the service failed after a step hung"
[ "$(unit_state)" = "inactive success 0" ] || fail "after a step hung the service ended as <$(unit_state)>"

echo "== systemctl --user enable --now quendal.timer, a morning missed two days ago"
mkdir -p "$HOME/.local/share/systemd/timers"
touch -d '2 days ago' "$HOME/.local/share/systemd/timers/stamp-quendal.timer"
: >"$SCRATCH/opener.log"
timeout 30 systemctl --user enable --now quendal.timer 2>&1 | sed 's/^/    /'
for _ in $(seq 100); do grep -q '^start' "$SCRATCH/opener.log" && break; sleep 0.1; done
grep -q '^start' "$SCRATCH/opener.log" || fail "the timer did not make up the missed morning"
# The timer computes its next elapse once the run it started has ended.
for _ in $(seq 100); do
    [ -n "$(systemctl --user show -p NextElapseUSecRealtime --value quendal.timer)" ] && break
    sleep 0.1
done
timeout 30 systemctl --user list-timers --no-pager quendal.timer | sed 's/^/    /'
echo "    next morning: $(systemctl --user show -p NextElapseUSecRealtime --value quendal.timer);" \
    "(a NEXT sooner than that above is the run two minutes after the manager's start)"
# next_elapse_is HOUR: the timer's next calendar elapse is the coming HOUR.
next_elapse_is() {
    local next expected
    next=$(systemctl --user show -p NextElapseUSecRealtime --value quendal.timer)
    expected=$(date -d "today $1" +%s)
    [ "$expected" -gt "$(date +%s)" ] || expected=$(date -d "tomorrow $1" +%s)
    if [ -z "$next" ] || [ "$(date -d "$next" +%s)" -ne "$expected" ]; then
        fail "the timer's next morning elapse is <$next>, expected $(date -d "@$expected")"
    fi
}
next_elapse_is 08:00
# Another hour, by the README's drop-in.
mkdir -p "$HOME/.config/systemd/user/quendal.timer.d"
# shellcheck disable=SC2016 # the backquotes are the README's fences
sed -n '/^```ini$/,/^```$/{/^```/d;p}' "$SOURCE_DIR/README.md" >"$HOME/.config/systemd/user/quendal.timer.d/override.conf"
hour=$(sed -n 's/^OnCalendar=\*-\*-\* //p' "$HOME/.config/systemd/user/quendal.timer.d/override.conf")
[ -n "$hour" ] || fail "the README's drop-in names no hour"
systemctl --user daemon-reload
echo "    with the README's drop-in: $(systemctl --user show -p NextElapseUSecRealtime --value quendal.timer)"
next_elapse_is "$hour"

# The autostart entry, copied as the README says, runs nothing while the
# timer is enabled, and quendal once it is not.
echo "== the autostart entry"
mkdir -p "$HOME/.config/autostart"
cp "$HOME/.local/etc/xdg/autostart/quendal.desktop" "$HOME/.config/autostart/"
entry_exec=$(sed -n 's/^Exec=//p' "$HOME/.config/autostart/quendal.desktop")
run_entry() { PATH=$SCRATCH/quiet-bin:$PATH DISPLAY=:99 eval "$entry_exec"; }
run_entry >"$SCRATCH/entry.out" || fail "the entry failed while the timer is enabled"
[ ! -s "$SCRATCH/entry.out" ] || fail "the entry ran quendal while the timer is enabled"
systemctl --user disable quendal.timer 2>/dev/null
run_entry >"$SCRATCH/entry.out" || fail "the entry failed without the timer"
grep -q -F "= [/boot/system/Tracker $page]" "$SCRATCH/entry.out" || fail "the entry did not run quendal without the timer"
echo "entry with the timer enabled: nothing run; without it: quendal ran"
systemctl --user enable quendal.timer 2>/dev/null

# The README's uninstall, as written there, with this install's manifest.
echo "== the README's uninstall"
rm -r "$HOME/.config/systemd/user/quendal.service.d"
[ -f "$HOME/.local/share/quendal/birthdays.ics" ] || fail "the service wrote no calendar feed"
# What notify keeps once a note went out (no bus here to send one).
mkdir -p "$HOME/.local/state/quendal"
echo 2027-01-04 >"$HOME/.local/state/quendal/notified"
# shellcheck disable=SC2016 # the backquotes are the README's fences
sed -n '/^## Uninstall/,/^## /p' "$SOURCE_DIR/README.md" | sed -n '/^```sh$/,/^```$/{/^```/d;p}' |
    sed "s|build/install_manifest.txt|\"$SCRATCH/manifest\"|" >"$SCRATCH/uninstall.sh"
[ -s "$SCRATCH/uninstall.sh" ] || fail "the README has no uninstall commands"
sed 's/^/    /' "$SCRATCH/uninstall.sh"
timeout 30 bash -euo pipefail "$SCRATCH/uninstall.sh" 2>&1 | sed 's/^/    /'
# quendal's own data stays: the settings and the Person file type; the
# feed and the notify state go.
left=$(cd "$HOME" && find .local .config \( -path .config/_LP_x-vnd.Kelv -o -path .local/share/quendal/mime \) -prune \
    -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "the uninstall left <$left>"
systemctl --user is-enabled quendal.timer >/dev/null 2>&1 && fail "the timer is still enabled"
[ "$(systemctl --user show -p LoadState --value quendal.timer)" = not-found ] ||
    fail "the manager still knows the timer"

stop_user_manager
exit "$FAILED"
