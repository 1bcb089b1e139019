#!/usr/bin/env bash
# One person, whatever road they come by, in the README's own order: a
# phone's export without UIDs is imported ("Your own people"), then the same
# people's address book on a CardDAV server (Radicale on 127.0.0.1) is
# mirrored by vdirsyncer and synced ("Keeping in step with an address
# book"): each card with its UID takes over the person imported before (by
# name and e-mail, or by name and birthday where the e-mail changed, a
# birthday without its year too), so that no "(2)" twin is made, and from
# then on the person is the card's: a card deleted on the server removes it.
# The vdir named twice in one run is read once; a newer phone export whose
# e-mail changed updates its person. Exits 77 when Radicale, vdirsyncer or
# curl is missing.
# Called as: bash one_person_roads.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=carddav_lib.sh
source "$(realpath "$2")/tests/system/carddav_lib.sh"

# phone_card NAME BDAY EMAIL: a card as a phone exports it, without a UID.
phone_card() {
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:;%s;;;\r\nFN:%s\r\nBDAY:%s\r\nEMAIL;TYPE=INTERNET:%s\r\nEND:VCARD\r\n' \
        "$1" "$1" "$2" "$3"
}

# qp_expect CODE ARG...: quendal-people with its output in $OUT and $ERR.
qp_expect() {
    local want=$1
    shift
    RC=0
    "$QUENDAL_PEOPLE" "$@" >"$OUT" 2>"$ERR" || RC=$?
    show "quendal-people $*" "$OUT"
    expect_rc "$want"
    [ ! -s "$ERR" ] || fail "quendal-people $* reported: $(cat "$ERR")"
}

PHONE=$SCRATCH/phone.vcf
{
    phone_card "Noah Cohen" 1980-03-04 noah@example.org
    phone_card "Mia Park" 1990-07-08 mia@old.example.org
    phone_card "Lea Stone" --0506 lea@example.org
    phone_card "Ola Phone" 1975-09-10 ola@example.org
} >"$PHONE"
qp_expect 0 import "$PHONE"
expect_folder_holds "Lea Stone Mia Park Noah Cohen Ola Phone "

start_server
make_book
put_card noah 3.0 "Noah Cohen" "BDAY:1980-03-04" "EMAIL:noah@example.org"
# The server knows Mia's new address, and Lea's birthday without its year.
put_card mia 4.0 "Mia Park" "BDAY:19900708" "EMAIL:mia@new.example.org"
put_card lea 4.0 "Lea Stone" "BDAY:--0506" "EMAIL:lea@example.org"
stop_if_refused
write_vdirsyncer_config
vdirsyncer_run discover
mirror

qp_expect 0 sync --dry-run "$VDIR"
[ "$(tail -n 1 "$OUT")" = "would sync: 0 made, 3 updated, 0 removed, 0 unchanged" ] ||
    fail "dry run: <$(tail -n 1 "$OUT")>"
people_sync "synced: 0 made, 3 updated, 0 removed, 0 unchanged"
expect_folder_holds "Lea Stone Mia Park Noah Cohen Ola Phone "
expect_person "Noah Cohen" 1980-03-04 noah@example.org noah
expect_person "Mia Park" 1990-07-08 mia@new.example.org mia
expect_person "Lea Stone" 0000-05-06 lea@example.org lea

# The vdir named twice, through a link and with "..": one source.
ln -s "$VDIR" "$SCRATCH/book-link"
people_sync "synced: 0 made, 0 updated, 0 removed, 3 unchanged" "$VDIR" "$SCRATCH/book-link" "$VDIR/../book"

# A newer phone export: Ola's e-mail changed, name and birthday not.
phone_card "Ola Phone" 1975-09-10 ola@new.example.org >"$PHONE"
qp_expect 0 import "$PHONE"
grep -qxF "updated $PEOPLE/Ola Phone" "$OUT" || fail "Ola Phone was not updated: $(cat "$OUT")"
expect_folder_holds "Lea Stone Mia Park Noah Cohen Ola Phone "

# A card deleted on the server takes its person with it on the next sync.
delete_card mia
stop_if_refused
mirror
people_sync "synced: 0 made, 0 updated, 1 removed, 2 unchanged"
expect_folder_holds "Lea Stone Noah Cohen Ola Phone "
qp_expect 0 check
finish
