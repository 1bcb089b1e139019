# shellcheck shell=bash
# A real systemd user manager for a test, and commands run as the test's
# user: sourced, never run, by a script that runs as root and defines fail()
# and SCRATCH; the manager only in a private mount namespace of its own
# (unshare -m --propagation private).
#
# The manager gets a tmpfs on /run with an empty /run/systemd/system, so
# that it agrees to start without a system manager, and a control group of
# its own, made beside the test's: a manager that finds itself in the root
# group would take every process of the machine into its init.scope.

manager=""
manager_groups=()
# The command prefix that runs a command as the test's user (none for root).
run_as=()

# set_run_as USER [VAR=VALUE...]: run_as runs a command as USER in the
# environment of a login: PATH, HOME, USER, LOGNAME, the VARs, nothing else.
set_run_as() {
    local user=$1 home
    shift
    home=$(getent passwd "$user" | cut -d: -f6)
    run_as=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --init-groups
        env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" "$@")
}

# The hierarchies systemd tracks processes in: the unified one, and on a
# hybrid machine also the named systemd one.
add_manager_group() {
    local mount=$1 line=$2 path
    path=$(grep -m 1 -E "$line" /proc/self/cgroup | cut -d: -f3-) || return 0
    manager_groups+=("$mount${path%/}/quendal-user-manager.$$")
}

remove_manager_groups() {
    local group
    for group in "${manager_groups[@]}"; do
        [ ! -d "$group" ] || find "$group" -depth -type d -exec rmdir {} + 2>/dev/null ||
            echo "FAIL: the control group $group stays behind" >&2
    done
}

stop_user_manager() {
    if [ -n "$manager" ] && kill -0 "$manager" 2>/dev/null; then
        "${run_as[@]}" systemctl --user exit 2>/dev/null || kill "$manager"
        for _ in $(seq 100); do kill -0 "$manager" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$manager" 2>/dev/null || true
        wait "$manager" 2>/dev/null || true
    fi
    manager=""
    [ ${#manager_groups[@]} -gt 0 ] || return 0
    # Give the kernel a moment to empty the groups of the processes just ended.
    for _ in $(seq 20); do remove_manager_groups 2>/dev/null && [ ! -d "${manager_groups[0]}" ] && break; sleep 0.1; done
    remove_manager_groups
}

# start_user_manager [USER]: starts the user manager of USER (root when not
# given) and stops it when the script ends; exports XDG_RUNTIME_DIR. For
# another user, run_as runs a command as USER with that XDG_RUNTIME_DIR, and
# the user owns the manager's control group, as systemd delegates one to
# each user's manager. Exits 77 with the reason where a group cannot be made.
start_user_manager() {
    local user=${1:-root} uid gid systemd="" candidate group
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    mount -t tmpfs -o mode=755 quendal-run /run
    mkdir -p /run/systemd/system /run/user
    export XDG_RUNTIME_DIR=/run/user/$uid
    install -d -m 700 -o "$uid" -g "$gid" "$XDG_RUNTIME_DIR"
    unset DBUS_SESSION_BUS_ADDRESS
    [ "$uid" -eq 0 ] || set_run_as "$user" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"

    if [ "$(stat -f -c %T /sys/fs/cgroup)" = cgroup2fs ]; then
        add_manager_group /sys/fs/cgroup '^0::'
    else
        [ "$(stat -f -c %T /sys/fs/cgroup/systemd 2>/dev/null)" = cgroupfs ] &&
            add_manager_group /sys/fs/cgroup/systemd '^[0-9]+:name=systemd:'
        [ "$(stat -f -c %T /sys/fs/cgroup/unified 2>/dev/null)" = cgroup2fs ] &&
            add_manager_group /sys/fs/cgroup/unified '^0::'
    fi
    [ ${#manager_groups[@]} -gt 0 ] || { echo "SKIP: no control group hierarchy systemd could use"; exit 77; }
    trap stop_user_manager EXIT
    # A timeout ends the test with TERM: the manager is stopped then too.
    trap 'exit 1' TERM INT
    for group in "${manager_groups[@]}"; do
        mkdir "$group" 2>/dev/null || { echo "SKIP: cannot make the control group $group"; exit 77; }
        chown -R "$uid:$gid" "$group"
    done
    for candidate in /usr/lib/systemd/systemd /lib/systemd/systemd; do
        [ -x "$candidate" ] && systemd=$candidate && break
    done
    [ -n "$systemd" ] || { echo "SKIP: no systemd binary in /usr/lib/systemd or /lib/systemd"; exit 77; }
    # Never in the group the test runs in (on this kind of machine, the root).
    (
        for group in "${manager_groups[@]}"; do echo "$BASHPID" >"$group/cgroup.procs" || exit 1; done
        exec "${run_as[@]}" "$systemd" --user --log-target=console --log-level=notice
    ) >"$SCRATCH/manager.log" 2>&1 &
    manager=$!
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/systemd/private" ] && break; sleep 0.1; done
    timeout 20 "${run_as[@]}" systemctl --user is-system-running --wait >/dev/null ||
        { fail "the user manager did not come up: $(cat "$SCRATCH/manager.log")"; exit 1; }
}
