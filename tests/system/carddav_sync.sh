#!/usr/bin/env bash
# An address book on a real CardDAV server (Radicale, on 127.0.0.1 and a
# port it picks), mirrored into a vdir by vdirsyncer, synced into the people
# folder; then the book changes on the server (a birthday moved, a birthday
# taken out, a card deleted, a card added) and quendal-people follows it
# after the next vdirsyncer run. The year-less and 29 February birthdays go
# through both programs, and so do anniversaries (Apple's grouped form and
# vCard 4.0's, moved and taken out). Exits 77 when Radicale, vdirsyncer or curl is missing.
# Called as: bash carddav_sync.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=carddav_lib.sh
source "$(realpath "$2")/tests/system/carddav_lib.sh"
start_server
make_book
put_card anna 3.0 "Anna Berger" "N:Berger;Anna;;;" "BDAY:1986-12-25" "EMAIL;TYPE=INTERNET:anna@example.org" \
    "item1.X-ABDATE;type=pref:2010-06-12" 'item1.X-ABLabel:_$!<Anniversary>!$_'
put_card lena 3.0 "Lena Leap" "BDAY:1992-02-29" "EMAIL:lena@example.org"
put_card bo 4.0 "Bo Lind" "BDAY:--0229"
put_card carl 4.0 "Carl Stone" "BDAY:19750630" "EMAIL;PREF=1:carl@example.org" "ANNIVERSARY:--1224"
put_card tom 3.0 "Tom Gone" "BDAY:1960-01-03"
stop_if_refused

write_vdirsyncer_config
vdirsyncer_run discover
mirror
cards=$(find "$VDIR" -name '*.vcf' | wc -l)
[ "$cards" -eq 5 ] || fail "the vdir holds $cards cards, expected 5"

people_sync "synced: 5 made, 0 updated, 0 removed, 0 unchanged"
expect_folder_holds "Anna Berger Bo Lind Carl Stone Lena Leap Tom Gone "
expect_person "Anna Berger" 1986-12-25 anna@example.org anna
expect_person "Lena Leap" 1992-02-29 lena@example.org lena
expect_person "Bo Lind" 0000-02-29 - bo
expect_person "Carl Stone" 1975-06-30 carl@example.org carl
expect_person "Tom Gone" 1960-01-03 - tom
expect_anniversary "Anna Berger" 2010-06-12
expect_anniversary "Carl Stone" 0000-12-24
# 29 February in a common year, with and without a year.
expect_list "2027-02-27 12:00:00" 3 \
    "Mon  1 Mar 2027  in 2 days   Lena Leap (35)" \
    "Mon  1 Mar 2027  in 2 days   Bo Lind"
expect_list "2028-02-28 12:00:00" 1 \
    "Tue 29 Feb 2028  tomorrow    Lena Leap (36)" \
    "Tue 29 Feb 2028  tomorrow    Bo Lind"
lena_before=$(person_state "Lena Leap")
bo_before=$(person_state "Bo Lind")

# The book changes on the server: Anna's birthday moves, Carl's is taken
# out, Tom's card goes, Nina's comes.
put_card anna 3.0 "Anna Berger" "N:Berger;Anna;;;" "BDAY:1986-12-27" "EMAIL;TYPE=INTERNET:anna@example.org" \
    "item1.X-ABDATE;type=pref:2010-06-13" 'item1.X-ABLabel:_$!<Anniversary>!$_'
put_card carl 4.0 "Carl Stone" "EMAIL;PREF=1:carl@example.org"
delete_card tom
put_card nina 4.0 "Nina New" "BDAY:2001-01-05" "EMAIL:nina@example.org"
stop_if_refused
mirror

people_sync "synced: 1 made, 2 updated, 1 removed, 2 unchanged"
expect_folder_holds "Anna Berger Bo Lind Carl Stone Lena Leap Nina New "
expect_person "Anna Berger" 1986-12-27 anna@example.org anna
expect_person "Carl Stone" - carl@example.org carl
expect_person "Nina New" 2001-01-05 nina@example.org nina
expect_anniversary "Anna Berger" 2010-06-13
expect_anniversary "Carl Stone" -
[ "$(person_state "Lena Leap")" = "$lena_before" ] || fail "Lena Leap's file changed"
[ "$(person_state "Bo Lind")" = "$bo_before" ] || fail "Bo Lind's file changed"
expect_list "2026-12-24 12:00:00" 14 \
    "Sun 27 Dec 2026  in 3 days   Anna Berger (40)" \
    "Tue  5 Jan 2027  in 12 days  Nina New (26)"

# Nothing changed on the server: nothing changes in the folder.
mirror
people_sync "synced: 0 made, 0 updated, 0 removed, 5 unchanged"
finish
