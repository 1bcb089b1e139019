#!/usr/bin/env bash
# `cmake --install` into scratch prefixes, as the README says: what lands
# there, the path the service and the autostart entry run, and that the
# install manifest removes every file again.
# shellcheck source=install_lib.sh
source "$(dirname "$0")/install_lib.sh"

expect_files() {
    local root=$1 expected=$2 got
    got=$(cd "$root" && find . -type f -o -type l | sort | paste -sd ' ')
    [ "$got" = "$expected" ] || fail "$root holds <$got>, expected <$expected>"
}

expect_line() {
    local file=$1 line=$2
    grep -q -x -F -- "$line" "$file" || fail "$file has no line <$line>: $(cat "$file")"
}

# The page from docs/ with the version in its title line, the rest unchanged.
expect_man_page() {
    local page=$1 installed=$2
    head -n 1 "$installed" | grep -q -F "\"quendal $VERSION\"" ||
        fail "$installed: title line without the version: $(head -n 1 "$installed")"
    diff <(tail -n +2 "$SOURCE_DIR/docs/$page") <(tail -n +2 "$installed") >&2 ||
        fail "$installed differs from docs/$page past its title line"
}

# A prefix in a home, with a blank and an ampersand in its path.
prefix="$SCRATCH/home & co/.local"
install_to "$prefix" --strip
expect_files "$prefix" "./bin/quendal ./bin/quendal-people ./etc/xdg/autostart/quendal.desktop\
 ./share/bash-completion/completions/quendal ./share/bash-completion/completions/quendal-people\
 ./share/locale/de/LC_MESSAGES/quendal-people.mo ./share/locale/fr/LC_MESSAGES/quendal-people.mo\
 ./share/man/man1/quendal-people.1 ./share/man/man1/quendal.1\
 ./share/systemd/user/quendal.service ./share/systemd/user/quendal.timer"
expect_line "$prefix/share/systemd/user/quendal.service" "    -- \"$prefix/bin/quendal\""
expect_line "$prefix/etc/xdg/autostart/quendal.desktop" \
    "Exec=/bin/sh -c \"systemctl --user --quiet is-enabled quendal.timer || exec '$prefix/bin/quendal'\""
expect_line "$prefix/share/systemd/user/quendal.service" "ExecStart=-\"$prefix/bin/quendal-people\" calendar"
cmp -s "$prefix/share/systemd/user/quendal.timer" "$SOURCE_DIR/dist/quendal.timer" || fail "the timer differs from dist/"
for tool in quendal quendal-people; do
    cmp -s "$prefix/share/bash-completion/completions/$tool" "$SOURCE_DIR/dist/bash-completion/$tool" ||
        fail "the completion of $tool differs from dist/"
    expect_man_page "$tool.1" "$prefix/share/man/man1/$tool.1"
    if readelf -S "$prefix/bin/$tool" | grep -q -F .debug_info; then fail "$tool was not stripped"; fi
done
[ "$("$prefix/bin/quendal-people" --version)" = "quendal-people $VERSION" ] ||
    fail "quendal-people --version prints <$("$prefix/bin/quendal-people" --version)>"
# The program installed to a prefix of the user's finds its catalogs
# there, whatever prefix the build was configured for.
if [ -e /usr/share/i18n/locales/de_DE ]; then
    mkdir -p "$SCRATCH/locales"
    localedef -i de_DE -f UTF-8 "$SCRATCH/locales/de_DE.UTF-8"
    LOCPATH=$SCRATCH/locales LANG=de_DE.UTF-8 "$prefix/bin/quendal-people" unknown 2>"$SCRATCH/german" || true
    grep -q -F 'quendal-people: unbekannter Befehl „unknown“' "$SCRATCH/german" ||
        fail "the installed quendal-people speaks no German: $(cat "$SCRATCH/german")"
fi
[ "$(grep -c '' "$SCRATCH/manifest")" -eq 11 ] || fail "the manifest lists $(grep -c '' "$SCRATCH/manifest") files, not 11"
xargs -d '\n' rm -- <"$SCRATCH/manifest" || fail "removing the files of the manifest"
expect_files "$prefix" ""

# A system prefix, staged: the programs are named where they will be, and
# the autostart entry goes to /etc, not /usr/etc.
stage=$SCRATCH/stage
DESTDIR=$stage install_to /usr
expect_line "$stage/usr/share/systemd/user/quendal.service" "    -- /usr/bin/quendal"
expect_line "$stage/etc/xdg/autostart/quendal.desktop" \
    "Exec=/bin/sh -c \"systemctl --user --quiet is-enabled quendal.timer || exec '/usr/bin/quendal'\""
expect_line "$stage/usr/share/systemd/user/quendal.service" "ExecStart=-/usr/bin/quendal-people calendar"
[ ! -e "$stage/usr/etc" ] || fail "an etc folder under /usr"

# A path the unit and the entry cannot carry is refused before any file is
# written: a character they give a meaning to, a control character, bytes that are not UTF-8 (a
# Latin-1 byte, an overlong form, a surrogate, a cut sequence, past U+10FFFF).
for name in "100%" 'a\b' $'a\nb' $'a\x01b' $'a\tb' $'a\x1fb' $'a\x7fb' $'caf\xe9' $'o\xc0\xafv' $'s\xed\xa0\x80' \
    $'t\xe2\x82' $'u\xf4\x90\x80\x80'; do
    refused="$SCRATCH/$name"
    if cmake --install "$BUILD_DIR" --prefix "$refused" >"$SCRATCH/install.log" 2>&1; then
        fail "an install to $(printf %q "$refused") succeeded"
    fi
    # CMake wraps its message at blanks, the scratch folder's own among them.
    tr -s ' \n' ' ' <"$SCRATCH/install.log" | grep -q -F "cannot name $refused/bin/quendal" ||
        fail "no reason for refusing $(printf %q "$refused"): $(cat "$SCRATCH/install.log")"
    [ ! -e "$refused" ] || fail "files were installed to $(printf %q "$refused")"
done

exit "$FAILED"
