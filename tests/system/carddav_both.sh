#!/usr/bin/env bash
# Both ways with an address book on a real CardDAV server (Radicale, on
# 127.0.0.1 and a port it picks) and two devices, each a vdir that
# vdirsyncer keeps in step with the server: this one, whose people folder
# quendal-people syncs with --both, and a second one standing for a phone.
# A birthday corrected here and a person made with add reach the server
# (read back over CardDAV with curl) and the phone's vdir; the phone's card
# keeps its photo, address, groups and X- lines byte for byte; a person
# changed here and on the phone at once is reported with both values and
# nothing is written, until the user settles it; a person removed here
# comes back from its card, unless --delete-cards removes the card, which
# then goes from the server and the phone. Exits 77 when Radicale,
# vdirsyncer or curl is missing.
# Called as: bash carddav_both.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=carddav_lib.sh
source "$(realpath "$2")/tests/system/carddav_lib.sh"

PHONE_HOME=$SCRATCH/phone
PHONE_CONFIG=$PHONE_HOME/vdirsyncer.config
PHONE_VDIR=$PHONE_HOME/contacts/book

# The phone: vdirsyncer with a vdir and a status of its own.
write_phone_config() {
    local config
    mkdir -p "$PHONE_HOME"
    config=$(cat "$VDIRSYNCER_CONFIG")
    config=${config//"~/.local/share/vdirsyncer/status/"/"$PHONE_HOME/status/"}
    printf '%s\n' "${config//"~/.contacts/"/"$PHONE_HOME/contacts/"}" >"$PHONE_CONFIG"
}

phone_vdirsyncer() {
    VDIRSYNCER_CONFIG=$PHONE_CONFIG VDIRSYNCER_SHOWN="vdirsyncer (the phone)" vdirsyncer_run "$@"
}

# both EXIT_CODE [ARG...]: quendal-people sync --both of this device's vdir,
# shown as a user sees it, its error output included.
both() {
    local want=$1
    shift
    RC=0
    "$QUENDAL_PEOPLE" sync --both "$@" "$VDIR" >"$OUT" 2>"$ERR" || RC=$?
    cat "$ERR" >>"$OUT"
    show "quendal-people sync --both ${*:+$* }$VDIR" "$OUT"
    expect_rc "$want"
}

# server_card HREF: the card as the server gives it, over CardDAV.
server_card() {
    curl --silent --show-error --max-time 10 --user "$USER_NAME:secret" "$BASE_URL$BOOK_PATH$1"
}

# The BDAY line of a card file, line end and all.
bday_of() {
    grep -a '^BDAY' "$1" | tr -d '\r'
}

start_server
make_book
# A phone's card: a folded photo, a grouped e-mail with its label, an
# address, groups and X- lines that the people folder never holds.
put_card anna 3.0 "Anna Berger" "N:Berger;Anna;;;" "BDAY:1986-12-25" \
    "item1.EMAIL;type=INTERNET;type=pref:anna@example.org" "item1.X-ABLabel:work" \
    "TEL;type=CELL:+49 170 1234567" "ADR;type=HOME:;;Hauptstr. 1;Berlin;;10115;Germany" \
    "CATEGORIES:friends,family" \
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8U
 HRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAAB" \
    "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Annie;1;;;;;;;;;;;;;" \
    "X-PHONETIC-LAST-NAME:Berger"
put_card bo 4.0 "Bo Lind" "BDAY:--0229"
stop_if_refused
write_vdirsyncer_config
write_phone_config
vdirsyncer_run discover
mirror
phone_vdirsyncer discover
phone_vdirsyncer sync
people_sync "synced: 2 made, 0 updated, 0 removed, 0 unchanged"
cp "$VDIR/anna.vcf" "$SCRATCH/anna.before"

echo "== a birthday corrected here, a person added here"
setfattr -n user.META:birthday -v 1986-12-27 "$PEOPLE/Anna Berger"
"$QUENDAL_PEOPLE" add "Nina New" --birthday 2001-01-05 --email nina@example.org >/dev/null
both 0 --add-new --dry-run
cmp -s "$VDIR/anna.vcf" "$SCRATCH/anna.before" || fail "the dry run wrote the card"
[ "$(find "$VDIR" -name '*.vcf' | wc -l)" -eq 2 ] || fail "the dry run made a card"
both 0 --add-new
grep -qx "wrote the birthday of $PEOPLE/Anna Berger into $VDIR/anna.vcf" "$OUT" ||
    fail "Anna's birthday was not written back"
[ ! -s "$ERR" ] || fail "sync --both reported: $(cat "$ERR")"
nina_uid=$(getfattr --absolute-names --only-values -n user.QUENDAL:uid "$PEOPLE/Nina New" | tr -d '\0')
[ -n "$nina_uid" ] || fail "Nina New was given no UID"
[ "$(stat -c %a "$VDIR/$nina_uid.vcf")" = 600 ] || fail "Nina's card is not private"

# Only the BDAY line changed: every other byte of the phone's card stays.
diff <(tr -d '\r' <"$SCRATCH/anna.before") <(tr -d '\r' <"$VDIR/anna.vcf") >"$SCRATCH/anna.diff" || true
show "diff anna.vcf before and after" "$SCRATCH/anna.diff"
[ "$(grep -c '^[<>]' "$SCRATCH/anna.diff")" -eq 2 ] &&
    grep -qx '< BDAY:1986-12-25' "$SCRATCH/anna.diff" && grep -qx '> BDAY:1986-12-27' "$SCRATCH/anna.diff" ||
    fail "the card changed otherwise than in its birthday"
cmp -s <(sed '/^BDAY/d' "$SCRATCH/anna.before") <(sed '/^BDAY/d' "$VDIR/anna.vcf") ||
    fail "the card's other lines or line ends changed"

mirror
server_card anna.vcf >"$SCRATCH/anna.server"
show "curl $BOOK_PATH""anna.vcf | grep BDAY" <(bday_of "$SCRATCH/anna.server")
[ "$(bday_of "$SCRATCH/anna.server")" = "BDAY:1986-12-27" ] || fail "the server has not the new birthday"
for line in "PHOTO;ENCODING=b;TYPE=JPEG:" "ADR;type=HOME:" "CATEGORIES:friends,family" "X-ANDROID-CUSTOM:" \
    "X-PHONETIC-LAST-NAME:Berger" "item1.X-ABLabel:work"; do
    tr -d '\r' <"$SCRATCH/anna.server" | grep -qiF "$line" || fail "the server's card lost $line"
done
server_card "$nina_uid.vcf" >"$SCRATCH/nina.server"
show "curl $BOOK_PATH$nina_uid.vcf" "$SCRATCH/nina.server"
tr -d '\r' <"$SCRATCH/nina.server" | grep -qx "FN:Nina New" || fail "Nina New is not on the server"

phone_vdirsyncer sync
[ "$(bday_of "$PHONE_VDIR/anna.vcf")" = "BDAY:1986-12-27" ] || fail "the phone has not the new birthday"
tr -d '\r' <"$PHONE_VDIR/$nina_uid.vcf" | grep -qx "BDAY:2001-01-05" || fail "the phone has not Nina New"
cmp -s <(sed '/^BDAY/d' "$SCRATCH/anna.before") <(sed '/^BDAY/d' "$PHONE_VDIR/anna.vcf") ||
    fail "the phone's card changed otherwise than in its birthday"
both 0 --add-new
[ "$(tail -n 1 "$OUT")" = "synced: 0 made, 0 updated, 0 removed, 3 unchanged; cards: 0 written, 0 made" ] ||
    fail "the run after was not in step: $(tail -n 1 "$OUT")"

echo "== a conflict: the birthday changed on the phone and here"
sed -i 's/^BDAY:1986-12-27/BDAY:1986-12-28/' "$PHONE_VDIR/anna.vcf"
phone_vdirsyncer sync
mirror
setfattr -n user.META:birthday -v 1986-12-29 "$PEOPLE/Anna Berger"
cp "$VDIR/anna.vcf" "$SCRATCH/anna.conflict"
anna_state=$(person_state "Anna Berger")
both 1
grep -qF "$PEOPLE/Anna Berger and its card were both changed since the last sync (the birthday is \"1986-12-29\" here, \"1986-12-28\" in the card)" "$ERR" ||
    fail "the conflict was not reported with both values: $(cat "$ERR")"
cmp -s "$VDIR/anna.vcf" "$SCRATCH/anna.conflict" || fail "the conflict wrote the card"
[ "$(person_state "Anna Berger")" = "$anna_state" ] || fail "the conflict changed the person"
# Settled by taking the phone's day: in step again, nothing to write.
setfattr -n user.META:birthday -v 1986-12-28 "$PEOPLE/Anna Berger"
both 0
[ ! -s "$ERR" ] || fail "the settled sync reported: $(cat "$ERR")"
cmp -s "$VDIR/anna.vcf" "$SCRATCH/anna.conflict" || fail "the settled sync wrote the card"
both 0
[ "$(tail -n 1 "$OUT")" = "synced: 0 made, 0 updated, 0 removed, 3 unchanged; cards: 0 written, 0 made" ] ||
    fail "not in step after the conflict: $(tail -n 1 "$OUT")"

echo "== a person removed here"
rm "$PEOPLE/Bo Lind"
both 0
expect_folder_holds "Anna Berger Bo Lind Nina New "
rm "$PEOPLE/Bo Lind"
both 0 --delete-cards
grep -qx "removed $VDIR/bo.vcf, whose person was removed here" "$OUT" || fail "Bo's card was not removed"
[ ! -e "$VDIR/bo.vcf" ] || fail "bo.vcf is still there"
expect_folder_holds "Anna Berger Nina New "
mirror
status=$(curl --silent --max-time 10 --user "$USER_NAME:secret" --output /dev/null --write-out '%{http_code}' \
    "$BASE_URL$BOOK_PATH""bo.vcf")
echo "GET $BOOK_PATH""bo.vcf: $status"
[ "$status" = 404 ] || fail "the server still has Bo's card ($status)"
phone_vdirsyncer sync
[ ! -e "$PHONE_VDIR/bo.vcf" ] || fail "the phone still has Bo's card"
finish
