#!/usr/bin/env bash
# quendal-people import and sync as a user runs them, on the real kernel:
# a card is the truth for the people it made, one UID is one person across
# import, sync and every source, a sync removes only what it can prove is its
# own and gone, a source that is no regular file or too large is refused
# without hanging, a dry run changes nothing, and output that cannot be
# written fails the command. Each case starts from an empty home.
# Called as: bash people_sync.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QP=$(realpath "$3")
WORK=$SCRATCH/work
# The leak checker of the sanitizer build cannot work under ptrace (strace).
export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0

fresh_home() {
    rm -rf "$HOME" "$WORK"
    mkdir -p "$PEOPLE" "$WORK"
    cd "$WORK"
}

qp() {
    RC=0
    "$QP" "$@" >"$OUT" 2>"$ERR" || RC=$?
}

attr() {
    getfattr --only-values -n "user.$2" "$1" 2>/dev/null | tr -d '\0' || true
}

# One line per Person file: name|birthday|email|uid, sorted.
people_state() {
    local file
    for file in "$PEOPLE"/*; do
        [ -f "$file" ] || continue
        printf '%s|%s|%s|%s\n' "$(attr "$file" META:name)" "$(attr "$file" META:birthday)" \
            "$(attr "$file" META:email)" "$(attr "$file" QUENDAL:uid)"
    done | sort
}

expect_people() {
    local want got
    want=$(printf '%s\n' "$@" | sort)
    got=$(people_state)
    [ "$got" = "$want" ] || fail "$CASE: people are <$got>, expected <$want>"
}

expect_code() {
    [ "$RC" = "$1" ] || fail "$CASE: exit $RC, expected $1; stderr: $(head -c 600 "$ERR")"
}

expect_err_has() {
    grep -qF -- "$1" "$ERR" || fail "$CASE: stderr lacks <$1>: $(head -c 600 "$ERR")"
}

case_removed_values_go() {
    mkdir v
    card uid-a "Anna Berger" 1970-05-17 anna@example.org >v/a.vcf
    qp sync v
    card uid-a "Anna Berger" >v/a.vcf
    qp sync v
    expect_code 0
    expect_people "Anna Berger|||uid-a"
    qp sync v
    grep -qxF "synced: 0 made, 0 updated, 0 removed, 1 unchanged" "$OUT" || fail "$CASE: not settled: $(cat "$OUT")"
    # An unreadable birthday is no birthday: the stored one goes.
    card uid-a "Anna Berger" 1970-05-17 >v/a.vcf
    qp import v/a.vcf
    card uid-a "Anna Berger" unknown >v/a.vcf
    qp import v/a.vcf
    expect_people "Anna Berger|||uid-a"
}

# Two cards of one person in one run keep the first whole and exit 1, also
# on every later run, which finds nothing to change.
case_one_uid_twice_in_one_run() {
    local file
    for file in plain agent; do
        rm -rf "$PEOPLE" && mkdir "$PEOPLE"
        {
            printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nUID:uid-a\r\nFN:Anna Berger\r\nBDAY:1970-05-17\r\n'
            [ $file = agent ] && printf 'AGENT:BEGIN:VCARD\r\nVERSION:2.1\r\nUID:uid-a\r\nFN:Bo Lind\r\nEND:VCARD\r\n'
            printf 'END:VCARD\r\n'
            [ $file = plain ] && card uid-a "Bo Lind"
        } >$file.vcf
        for run in 1 2; do
            qp import $file.vcf
            expect_code 1
            expect_err_has "same UID uid-a"
            expect_people "Anna Berger|1970-05-17||uid-a"
            [ "$(grep -c . "$OUT")" = 1 ] || fail "$CASE $file run $run: $(cat "$OUT")"
        done
        grep -q '^unchanged ' "$OUT" || fail "$CASE $file: the re-import did not settle: $(cat "$OUT")"
    done
    { card - "Cy C" "" cy@example.org; card - "Cy C" "" CY@example.org; } >cy.vcf
    qp import cy.vcf
    expect_code 1
    expect_err_has "same name and e-mail"
}

# README order: import the address book, then sync its folder.
case_import_then_sync() {
    mkdir book
    card uid-ann "Ann A" 1980-01-01 >book/ann.vcf
    card - "Ned N" 1981-02-02 >book/ned.vcf
    qp import book/ann.vcf
    qp sync book
    expect_code 0
    expect_people "Ann A|1980-01-01||uid-ann" "Ned N|1981-02-02||"
    qp sync book
    grep -qxF "synced: 0 made, 0 updated, 0 removed, 2 unchanged" "$OUT" || fail "$CASE: $(cat "$OUT")"
}

# One source however it is named; a moved source takes its people along; a
# second source with a card of the same UID takes the person over.
case_source_names() {
    mkdir -p s second
    card uid-1 "Una U" >s/u.vcf
    card uid-2 "Vic V" >s/v.vcf
    card - "Nan N" >s/n.vcf
    qp sync s
    ln -s "$WORK/s" link
    qp sync link
    expect_code 0
    grep -qxF "synced: 0 made, 0 updated, 0 removed, 3 unchanged" "$OUT" || fail "$CASE link: $(cat "$OUT")"
    mv s moved
    qp sync moved
    expect_people "Nan N|||" "Una U|||uid-1" "Vic V|||uid-2"
    # A source path stored as an earlier version wrote it (through a link)
    # is the same source: its person whose card is gone is removed.
    ln -s "$WORK/moved" oldname
    setfattr -n user.QUENDAL:source -v "$WORK/oldname" "$PEOPLE/Nan N"
    rm moved/n.vcf
    qp sync moved
    grep -qxF "removed $PEOPLE/Nan N" "$OUT" || fail "$CASE old source form: $(cat "$OUT")"
    expect_people "Una U|||uid-1" "Vic V|||uid-2"
    card uid-1 "Una U" >second/u.vcf
    qp sync second
    expect_people "Una U|||uid-1" "Vic V|||uid-2"
    card uid-2 "Vic V" >second/v.vcf
    qp sync moved second
    expect_code 1
    expect_err_has "same UID uid-2"
    expect_people "Una U|||uid-1" "Vic V|||uid-2"
}

# Values longer than one read of 1024 bytes: a name, and a source path.
case_long_values() {
    local name deep
    name="Long $(printf 'x%.0s' {1..1100})"
    card - "$name" >l.vcf
    qp import l.vcf
    qp import l.vcf
    expect_people "$name|||"
    deep=$WORK
    while [ ${#deep} -lt 1100 ]; do deep=$deep/$(printf 'd%.0s' {1..200}); done
    mkdir -p "$deep"
    card uid-d "Dee Deep" >"$deep/d.vcf"
    qp sync "$deep"
    qp sync "$deep"
    grep -qxF "synced: 0 made, 0 updated, 0 removed, 1 unchanged" "$OUT" || fail "$CASE: $(cat "$OUT")"
    expect_people "$name|||" "Dee Deep|||uid-d"
}

# ".." after a link is where the link leads, not where its name stands.
case_dot_dot_after_link() {
    mkdir -p other/work real/cards real/work
    card uid-w "Walter Work" >other/work/w.vcf
    card uid-r "Rita Real" >real/work/r.vcf
    qp sync other/work
    ln -s "$WORK/real/cards" other/cardlink
    qp sync other/cardlink/../work
    expect_people "Rita Real|||uid-r" "Walter Work|||uid-w"
}

# A copy of a synced file edited into another person is left with a note,
# also once the card is gone; the original still follows its card.
case_edited_copy_kept() {
    mkdir s6
    card uid-a "Anna Berger" 1970-05-17 >s6/a.vcf
    qp sync s6
    cp -a "$PEOPLE/Anna Berger" "$PEOPLE/Bella Berger"
    setfattr -n user.META:name -v "Bella Berger" "$PEOPLE/Bella Berger"
    # A plain copy is kept too: its card is still there.
    cp -a "$PEOPLE/Anna Berger" "$PEOPLE/Anna copy"
    qp sync s6
    expect_people "Anna Berger|1970-05-17||uid-a" "Anna Berger|1970-05-17||uid-a" \
        "Bella Berger|1970-05-17||uid-a"
    expect_err_has "holds the UID of a card that another Person file holds"
    rm s6/a.vcf
    card uid-x "Xa X" >s6/x.vcf
    qp sync s6
    expect_err_has "Bella Berger was changed by hand"
    expect_people "Bella Berger|1970-05-17||uid-a" "Xa X|||uid-x"
}

# The person add makes while a sync is about to remove a file of that name
# is never the one removed: add waits for the folder lock.
case_add_during_removal() {
    command -v strace >/dev/null || { echo "$CASE skipped: no strace"; return; }
    mkdir s7
    card uid-c "Cara C" 1970-01-01 >s7/c.vcf
    card uid-d "Dan D" >s7/d.vcf
    qp sync s7
    rm s7/c.vcf
    (strace -f -o /dev/null -e trace=unlink -e inject=unlink:delay_enter=1500000:when=1 \
        "$QP" sync s7 >"$SCRATCH/sync.out" 2>&1) &
    sleep 0.5
    rm "$PEOPLE/Cara C"
    qp add "Cara C" --birthday 1990-07-07
    expect_code 0
    wait
    expect_people "Cara C|1990-07-07||" "Dan D|||uid-d"
}

# An export cut at any byte removes no one whose card is still whole in it,
# and a cut inside a card fails the run.
case_cut_export() {
    local size cut last
    mkdir s8
    { card uid-1 "Ada A"; card uid-2 "Bea B"; card uid-3 "Cid C"; } >whole.vcf
    size=$(stat -c %s whole.vcf)
    for ((cut = 1; cut < size; cut++)); do
        rm -rf "$PEOPLE" && mkdir "$PEOPLE"
        cp whole.vcf s8/all.vcf
        "$QP" sync s8 >/dev/null 2>&1
        head -c $cut whole.vcf >s8/all.vcf
        qp sync s8
        last=$(tail -c 11 s8/all.vcf | tr -d '\r\n')
        if [[ $last = *END:VCARD ]]; then
            [ "$RC" = 0 ] || fail "$CASE $cut: a whole shorter export failed with $RC"
        else
            [ "$RC" != 0 ] || fail "$CASE $cut: a cut inside a card exited 0"
            expect_people "Ada A|||uid-1" "Bea B|||uid-2" "Cid C|||uid-3"
        fi
    done
}

# A FIFO, a link to a device and a file over 64 MiB are refused at once, and
# the folder lock is not held for ever.
case_sources_that_are_no_files() {
    local what
    mkdir s9
    card uid-k "Kim K" >s9/k.vcf
    qp sync s9
    for what in fifo zero big; do
        case $what in
        fifo) mkfifo s9/x.vcf ;;
        zero) ln -s /dev/zero s9/x.vcf ;;
        big) truncate -s 65M s9/x.vcf ;;
        esac
        RC=0
        timeout 10 "$QP" sync s9 >"$OUT" 2>"$ERR" || RC=$?
        expect_code 2
        expect_err_has "cannot read $WORK/s9/x.vcf: "
        expect_err_has "nothing removed"
        expect_people "Kim K|||uid-k"
        rm s9/x.vcf
    done
}

# A Person file that cannot be read, or a people folder that cannot be read
# through, stops the sync before it changes anything.
case_unreadable_people_folder() {
    command -v strace >/dev/null || { echo "$CASE skipped: no strace"; return; }
    local call
    mkdir s3
    card uid-b "Ben B" 1980-08-08 >s3/b.vcf
    qp sync s3
    card uid-b "Ben B" 1980-09-09 >s3/b.vcf
    card uid-e "Eva E" >s3/e.vcf
    for call in lgetxattr getdents64; do
        RC=0
        strace -f -o /dev/null -e trace=$call -e inject=$call:error=EIO:when=1 "$QP" sync s3 >"$OUT" 2>"$ERR" || RC=$?
        expect_code 2
        expect_err_has "Input/output error; nothing changed"
        expect_people "Ben B|1980-08-08||uid-b"
    done
}

case_dry_run_makes_nothing() {
    mkdir s10
    card uid-n "Nia N" >s10/n.vcf
    rm -rf "$PEOPLE"
    qp sync --dry-run s10
    expect_code 0
    grep -qxF "would make $PEOPLE/Nia N" "$OUT" || fail "$CASE: $(cat "$OUT")"
    [ ! -e "$PEOPLE" ] || fail "$CASE: the dry run made $PEOPLE"
}

# Output that cannot be written fails every command that has some.
case_output_to_full_disk() {
    local command
    card - "Tod T" 2026-12-21 >t.vcf
    "$QP" import t.vcf >/dev/null
    "$QP" add "Bad B" --raw-birthday 12 >/dev/null
    for command in "list" "check" "settings" "import t.vcf" "sync ." "add Zoe --birthday 1990-01-01" \
        "--help" "--version"; do
        RC=0
        # shellcheck disable=SC2086
        faketime '2026-12-20 12:00:00' "$QP" $command >/dev/full 2>"$ERR" || RC=$?
        [ "$RC" != 0 ] || fail "$CASE: '$command' >/dev/full exited 0"
        grep -qF "quendal-people: cannot write the standard output" "$ERR" ||
            fail "$CASE: '$command' said nothing: $(cat "$ERR")"
    done
}

CASES=(removed_values_go one_uid_twice_in_one_run import_then_sync source_names long_values
    dot_dot_after_link edited_copy_kept add_during_removal cut_export sources_that_are_no_files
    unreadable_people_folder dry_run_makes_nothing output_to_full_disk)
for CASE in "${CASES[@]}"; do
    fresh_home
    "case_$CASE"
done
cd "$SCRATCH"
finish
