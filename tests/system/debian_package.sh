#!/usr/bin/env bash
# The Debian package as a user of Debian or Ubuntu gets it: built by
# dpkg-buildpackage, as a user made for the test, from a clean copy of the
# sources, twice in two folders to the same bytes; accepted by lintian with
# no error and no warning; installed with dpkg, its files where Debian keeps
# them and its programs hardened; quendal and quendal-people run by that
# user on a people folder of theirs; the daily page turned on and off again
# by README.Debian's commands under the user's own systemd user manager;
# removed and purged, after which the system's folders hold the very files
# they held before.
#
# Called as: bash debian_package.sh QUENDAL_EXE SOURCE_DIR BUILD_DIR
# (and by itself, in a private mount namespace, as: --daily-page USER)

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    FAILED=1
}
FAILED=0
# shellcheck source=user_manager_lib.sh
source "$(dirname "$0")/user_manager_lib.sh"

# The commands of README.Debian, which README.md gives too.
TIMER_ON='systemctl --user enable --now quendal.timer'
TIMER_OFF='systemctl --user disable --now quendal.timer'
ENTRY_ON='mkdir -p ~/.config/autostart && cp /usr/share/quendal/quendal.desktop ~/.config/autostart/'
ENTRY_OFF='rm ~/.config/autostart/quendal.desktop'
# say_as_user COMMAND: runs a command line of README.Debian as the test's user.
say_as_user() {
    echo "== $1"
    "${run_as[@]}" sh -c "$1" 2>&1 | sed 's/^/    /'
}

# The user's manager: the timer turned on and off, and the service it
# starts run once, as the timer would run it.
if [ "${1:-}" = --daily-page ]; then
    set -euo pipefail
    user=$2
    home=$(getent passwd "$user" | cut -d: -f6)
    start_user_manager "$user"
    timer_state() {
        local property
        for property in UnitFileState ActiveState FragmentPath; do
            "${run_as[@]}" systemctl --user show -p "$property" --value quendal.timer
        done | paste -sd ' '
    }
    # expect_timer WHEN STATE: the timer's enablement and activity.
    expect_timer() {
        echo "timer $1: $(timer_state)"
        [ "$(timer_state)" = "$2 /usr/lib/systemd/user/quendal.timer" ] || fail "the timer is <$(timer_state)> $1"
    }
    # Installed, the timer runs for nobody until they turn it on.
    expect_timer "before it was turned on" "disabled inactive"
    say_as_user "$TIMER_ON"
    expect_timer "once turned on" "enabled active"
    "${run_as[@]}" rm "$home/people/Quendal.html"
    timeout 30 "${run_as[@]}" systemctl --user start quendal.service ||
        fail "the service failed: $(cat "$SCRATCH/manager.log")"
    grep -q -F 'Tess Today' "$home/people/Quendal.html" || fail "the service wrote no page with Tess Today"
    echo "the service, started as the timer starts it, wrote the page"
    say_as_user "$TIMER_OFF"
    expect_timer "once turned off" "disabled inactive"
    [ -z "$(find "$home/.config/systemd" -type l 2>/dev/null)" ] ||
        fail "links stay in the user's units: $(find "$home/.config/systemd" -type l)"
    stop_user_manager
    exit "$FAILED"
fi

set -euo pipefail
SOURCE_DIR=$(realpath "$2")
BUILD_DIR=$(realpath "$3")
[ "$(id -u)" -eq 0 ] || skip "not root: installing a package, making a user and starting its manager need root"
for tool in dpkg-buildpackage dh lintian git useradd setpriv unshare systemctl; do
    command -v "$tool" >/dev/null ||
        skip "no $tool (apt-get install dpkg-dev debhelper lintian git passwd util-linux systemd)"
done
git -C "$SOURCE_DIR" rev-parse --git-dir >/dev/null 2>&1 || skip "$SOURCE_DIR is not a git checkout"
unshare -m true 2>/dev/null || skip "unshare -m fails here"
status=$(dpkg-query -W -f '${db:Status-Status}' quendal 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || skip "quendal is installed here ($status): the test would remove it"

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/quendal-package.XXXXXX")
export SCRATCH
chmod 755 "$SCRATCH"
user=quendal-package-$$
installed=""
clean_up() {
    [ -z "$installed" ] || dpkg -P quendal >/dev/null 2>&1 || true
    userdel -r "$user" 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap clean_up EXIT
trap 'exit 1' TERM INT

useradd -m -d "$SCRATCH/home" -s /bin/sh "$user"
# The user's temporary files (lintian's among them) stay in the scratch folder.
mkdir "$SCRATCH/tmp"
chown "$user:" "$SCRATCH/tmp"
set_run_as "$user" TMPDIR="$SCRATCH/tmp"
home=$SCRATCH/home

# Every file of the machine but the kernel's and the runtime's (/proc, /sys,
# /dev, /run), the temporary ones (this test's own among them), the homes,
# the folder the checkout lies in (the checkout, its builds and any checkout
# beside it, which other programs change meanwhile), and man-db's index,
# which its trigger rebuilds (and tags anew) whenever manual pages come or go.
checkouts=$(dirname "$SOURCE_DIR")
[ "$checkouts" != / ] || checkouts=$SOURCE_DIR
list_files() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
        -o -path /home -o -path /root -o -path "$checkouts" -o -path "$SOURCE_DIR" -o -path "$BUILD_DIR" \
        -o -path "$SCRATCH" -o -path /var/cache/man \) -prune -o -print | LC_ALL=C sort
}
list_files >"$SCRATCH/before"

# The checkout's files as they are (its changes too, not what it ignores),
# each dated as the changelog is, as a source archive of one commit would
# be: the two builds start from the same bytes.
changelog_time=$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Timestamp)
version=$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Version)
deb=quendal_${version}_$(dpkg --print-architecture).deb
for build in first second; do
    mkdir "$SCRATCH/$build"
    git -C "$SOURCE_DIR" ls-files -z --cached --others --exclude-standard |
        (cd "$SOURCE_DIR" && while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done) |
        tar -C "$SOURCE_DIR" --null -T - --mtime="@$changelog_time" -c | tar -x -C "$SCRATCH/$build" --one-top-level=quendal
    chown -R "$user:" "$SCRATCH/$build"
    start=$(date +%s)
    (cd "$SCRATCH/$build/quendal" && "${run_as[@]}" DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
        dpkg-buildpackage -us -uc -b) >"$SCRATCH/$build/build.log" 2>&1 ||
        { fail "dpkg-buildpackage failed:"; tail -n 40 "$SCRATCH/$build/build.log" >&2; exit 1; }
    echo "== the $build build, as $user: $(($(date +%s) - start)) s"
done
for package in "$deb" "quendal-dbgsym_${deb#quendal_}"; do
    cmp "$SCRATCH/first/$package" "$SCRATCH/second/$package" || fail "the two builds of $package differ"
    echo "both builds: $(sha256sum "$SCRATCH/first/$package" | cut -c1-16)... $package"
done

# The package, its debug symbols and the build's record.
echo "== lintian --fail-on error,warning --info ${deb%.deb}.changes"
if ! (cd "$SCRATCH/first" && "${run_as[@]}" lintian --fail-on error,warning --info "${deb%.deb}.changes") 2>&1 |
    sed 's/^/    /'; then
    fail "lintian found an error or a warning"
fi
echo "lintian: no error, no warning; overridden: $(grep -v '^#' "$SOURCE_DIR/debian/quendal.lintian-overrides")"

echo "== dpkg -i $deb"
installed=yes
dpkg -i "$SCRATCH/first/$deb" >"$SCRATCH/install.log" 2>&1 || { fail "dpkg -i: $(cat "$SCRATCH/install.log")"; exit 1; }
dpkg -L quendal | while IFS= read -r path; do [ -d "$path" ] || echo "$path"; done | LC_ALL=C sort >"$SCRATCH/files"
sed 's/^/    /' "$SCRATCH/files"
expected="/usr/bin/quendal /usr/bin/quendal-people /usr/lib/systemd/user/quendal.service\
 /usr/lib/systemd/user/quendal.timer /usr/share/bash-completion/completions/quendal\
 /usr/share/bash-completion/completions/quendal-people /usr/share/doc/quendal/README.Debian\
 /usr/share/doc/quendal/changelog.Debian.gz /usr/share/doc/quendal/copyright\
 /usr/share/lintian/overrides/quendal /usr/share/locale/de/LC_MESSAGES/quendal-people.mo\
 /usr/share/locale/fr/LC_MESSAGES/quendal-people.mo /usr/share/man/man1/quendal-people.1.gz /usr/share/man/man1/quendal.1.gz\
 /usr/share/quendal/quendal.desktop"
[ "$(paste -sd ' ' "$SCRATCH/files")" = "$expected" ] || fail "the package holds other files than <$expected>"
bash "$(dirname "$0")/hardening.sh" /usr/bin/quendal "$SOURCE_DIR" /usr/bin/quendal-people ||
    fail "the installed programs lack some hardening"

echo "== as $user: quendal-people add, quendal, quendal-people list"
"${run_as[@]}" quendal-people add "Tess Today" --birthday "$(date +1988-%m-%d)" >/dev/null ||
    fail "quendal-people add failed"
"${run_as[@]}" quendal >"$SCRATCH/quendal.out" 2>&1 || fail "quendal failed: $(cat "$SCRATCH/quendal.out")"
grep -q -F "Tess Today" "$home/people/Quendal.html" || fail "the page has no row of Tess Today"
"${run_as[@]}" quendal-people list | tee "$SCRATCH/list.out" | sed 's/^/    /'
grep -q -F "today       Tess Today" "$SCRATCH/list.out" || fail "quendal-people list has no Tess Today today"

echo "== the daily page, on and off, as README.Debian says"
for command in "$TIMER_ON" "$TIMER_OFF" "$ENTRY_ON" "$ENTRY_OFF"; do
    grep -q -x -F "    $command" /usr/share/doc/quendal/README.Debian || fail "README.Debian does not say <$command>"
done
for command in "$TIMER_ON" "$TIMER_OFF"; do
    grep -q -x -F "$command" "$SOURCE_DIR/README.md" || fail "README.md does not say <$command>"
done
status=0
timeout -k 5 120 unshare -m --propagation private bash "$0" --daily-page "$user" || status=$?
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 0 ] || FAILED=1
say_as_user "$ENTRY_ON"
grep -q -x -F "Exec=/bin/sh -c \"systemctl --user --quiet is-enabled quendal.timer || exec '/usr/bin/quendal'\"" \
    "$home/.config/autostart/quendal.desktop" || fail "the copied autostart entry does not run /usr/bin/quendal"
say_as_user "$ENTRY_OFF"
[ ! -e "$home/.config/autostart/quendal.desktop" ] || fail "the autostart entry stays after <$ENTRY_OFF>"
echo "the entry copied in names /usr/bin/quendal, and is gone again"

echo "== dpkg -r quendal, dpkg -P quendal"
dpkg -r quendal >"$SCRATCH/remove.log" 2>&1 || fail "dpkg -r: $(cat "$SCRATCH/remove.log")"
while IFS= read -r path; do [ ! -e "$path" ] || fail "$path stays after dpkg -r"; done <"$SCRATCH/files"
dpkg -P quendal >"$SCRATCH/purge.log" 2>&1 || fail "dpkg -P: $(cat "$SCRATCH/purge.log")"
installed=""
status=$(dpkg-query -W -f '${db:Status-Status}' quendal 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still lists quendal as <$status>"
list_files >"$SCRATCH/after"
echo "files outside the homes, temporary and work folders: $(grep -c '' "$SCRATCH/before") before the build," \
    "$(grep -c '' "$SCRATCH/after") after the purge"
diff "$SCRATCH/before" "$SCRATCH/after" >&2 || fail "the file system differs after the purge (above)"
exit "$FAILED"
