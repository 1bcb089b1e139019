#!/usr/bin/env bash
# quendal-people in the user's language, on 2026-12-20 under German and
# French locales made for the test: list's whole line (weekday, date, how
# far, in the language's own order and columns), the plural forms, the
# feed's name and summaries, the help and a usage error; LANGUAGE,
# LC_MESSAGES and LC_ALL choose the language as in every desktop program,
# and quendal's own lines stay as they are.
# Called as: bash people_language.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
QUENDAL_PEOPLE=$(realpath "$3")
WHEN='2026-12-20 12:00:00'
make_locales "$QUENDAL_PEOPLE"
# French sets a no-break space before a colon.
NB=$(printf '\302\240')

# people LOCALE [ARG...]: quendal-people at WHEN with LANG=LOCALE.
people() {
    local locale=$1
    shift
    LANG=$locale run_at "$WHEN" "$QUENDAL_PEOPLE" "$@"
}

# expect_out CASE TEXT: the run printed exactly TEXT and said nothing else.
expect_out() {
    [ "$RC" -eq 0 ] || fail "$1: exit code $RC: $(cat "$ERR")"
    [ "$(cat "$OUT")" = "$2" ] || fail "$1: printed
$(cat "$OUT")
expected
$2"
    [ ! -s "$ERR" ] || fail "$1: error output: $(cat "$ERR")"
}

# The words for a missing people folder, which both programs share: in
# German for quendal-people, as written for quendal.
people de_DE.UTF-8 list
[ "$RC" -eq 2 ] && grep -qxF "quendal-people: es gibt keinen Personenordner $PEOPLE: legen Sie einen mit „mkdir ~/people“ an oder füllen Sie ihn aus vCard-Dateien mit „quendal-people import DATEI.vcf“" "$ERR" ||
    fail "German list without a people folder: exit code $RC, $(cat "$ERR")"
LANG=de_DE.UTF-8 LANGUAGE=de run_quendal_noting "$WHEN"
grep -qxF "quendal: there is no people folder $PEOPLE: make one with \`mkdir ~/people\`, or fill it from vCard files with \`quendal-people import FILE.vcf\`" "$ERR" ||
    fail "quendal under German without a people folder: $(cat "$ERR")"

for person in 'Anna Berger|1986-12-20' 'Tom Tomorrow|1975-12-21' 'Léa Petit|2025-12-22' \
    'Paula Past|1990-12-18' 'Ylva Yearless|--12-25' 'Jana Januar|1970-01-02' 'Maja Mai|1980-05-01'; do
    people C add "${person%|*}" --birthday "${person#*|}"
    [ "$RC" -eq 0 ] || fail "add $person: $(cat "$ERR")"
done

people C add "Anna & Tom" --anniversary 2016-12-23
[ "$RC" -eq 0 ] || fail "add Anna & Tom: $(cat "$ERR")"

people de_DE.UTF-8 list --days 365 --past 2
expect_out "German list" "$(cat <<'LIST'
Fr 18. Dez 2026  vor 2 Tagen  Paula Past (36)
So 20. Dez 2026  heute        Anna Berger (40)
Mo 21. Dez 2026  morgen       Tom Tomorrow (51)
Di 22. Dez 2026  in 2 Tagen   Léa Petit (1)
Mi 23. Dez 2026  in 3 Tagen   Anna & Tom: 10. Hochzeitstag
Fr 25. Dez 2026  in 5 Tagen   Ylva Yearless
Sa  2. Jan 2027  in 13 Tagen  Jana Januar (57)
Sa  1. Mai 2027  in 132 Tagen Maja Mai (47)
LIST
)"
people fr_FR.UTF-8 list --days 365 --past 2
expect_out "French list" "$(cat <<LIST
ven. 18 déc. 2026   il y a 2 jours Paula Past (36)
dim. 20 déc. 2026   aujourd’hui    Anna Berger (40)
lun. 21 déc. 2026   demain         Tom Tomorrow (51)
mar. 22 déc. 2026   dans 2 jours   Léa Petit (1)
mer. 23 déc. 2026   dans 3 jours   Anna & Tom$NB: 10e anniversaire de mariage
ven. 25 déc. 2026   dans 5 jours   Ylva Yearless
sam.  2 janv. 2027  dans 13 jours  Jana Januar (57)
sam.  1 mai 2027    dans 132 jours Maja Mai (47)
LIST
)"

# show in the language: each label ends in the column of the longer, the
# day and its distance as list says them, the age in its plural form, the
# years' ordinal; a name matched whatever its accents.
people de_DE.UTF-8 show anna
expect_out "German show" "Anna & Tom
  Hochzeitstag: Mi 23. Dez 2026 (in 3 Tagen), 10. Hochzeitstag

Anna Berger
  Geburtstag:   So 20. Dez 2026 (heute), wird 40"
people fr_FR.UTF-8 show lea "anna & tom"
expect_out "French show" "Anna & Tom
  anniversaire de mariage$NB: mer. 23 déc. 2026 (dans 3 jours), 10e anniversaire de mariage

Léa Petit
  anniversaire$NB:            mar. 22 déc. 2026 (dans 2 jours), 1 an"
people fr_FR.UTF-8 show zora
[ "$RC" -eq 1 ] && [ "$(cat "$ERR")" = "quendal-people: personne dans $PEOPLE n’a un nom qui contient «${NB}zora$NB»" ] ||
    fail "French show of nobody: exit code $RC, $(cat "$ERR")"

# The same window in English, as before: the columns are the English ones.
people C list --days 3 --past 2
expect_out "English list" "$(cat <<'LIST'
Fri 18 Dec 2026  2 days ago  Paula Past (36)
Sun 20 Dec 2026  today       Anna Berger (40)
Mon 21 Dec 2026  tomorrow    Tom Tomorrow (51)
Tue 22 Dec 2026  in 2 days   Léa Petit (1)
Wed 23 Dec 2026  in 3 days   Anna & Tom: 10th anniversary
LIST
)"

# Who chooses the language: LANGUAGE before LC_ALL, LC_ALL before
# LC_MESSAGES, LC_MESSAGES before LANG; C, POSIX and C.UTF-8 speak English
# whatever LANGUAGE says, as gettext has it. The date is laid out as the language
# lays it out, with the names of days and months of LC_TIME.
for case in 'LANG=de_DE.UTF-8 LANGUAGE=fr|So 20 Dez 2026 aujourd’hui' \
    'LANG=fr_FR.UTF-8 LC_MESSAGES=de_DE.UTF-8|dim. 20. déc. 2026 heute' \
    'LANG=de_DE.UTF-8 LC_ALL=fr_FR.UTF-8|dim. 20 déc. 2026 aujourd’hui' \
    'LANG=fr_FR.UTF-8 LC_ALL=C LANGUAGE=de|Sun 20 Dec 2026 today' \
    'LANG=C.UTF-8 LANGUAGE=de:fr|Sun 20 Dec 2026 today'; do
    settings=${case%|*}
    # shellcheck disable=SC2086
    env $settings faketime "$WHEN" "$QUENDAL_PEOPLE" list --days 0 --past 0 >"$OUT" 2>"$ERR" || true
    [ "$(tr -s ' ' <"$OUT")" = "${case#*|} Anna Berger (40)" ] ||
        fail "$settings: <$(cat "$OUT" "$ERR")>, expected <${case#*|} Anna Berger (40)>"
done

# Plural forms: French takes the singular for 0 and 1, German for 1 alone.
printf 'BEGIN:VCARD\nVERSION:3.0\nFN:%s\nEND:VCARD\n' "Carla Card" "Dora Card" >"$SCRATCH/cards.vcf"
people fr_FR.UTF-8 sync "$SCRATCH/cards.vcf" --dry-run
expect_out "French sync" "créerait$NB: $PEOPLE/Carla Card
créerait$NB: $PEOPLE/Dora Card
synchroniserait$NB: 2 créations, 0 mise à jour, 0 suppression, 0 sans changement"
people de_DE.UTF-8 sync "$SCRATCH/cards.vcf" --dry-run
expect_out "German sync" "würde anlegen: $PEOPLE/Carla Card
würde anlegen: $PEOPLE/Dora Card
würde abgleichen: 2 angelegt, 0 aktualisiert, 0 entfernt, 0 unverändert"

# The feed's name and summaries in the language the calendar is written in.
people fr_FR.UTF-8 calendar --out -
[ "$RC" -eq 0 ] || fail "French calendar: exit code $RC: $(cat "$ERR")"
grep -qx $'X-WR-CALNAME:Anniversaires\r' "$OUT" || fail "French calendar's name: $(head -n 6 "$OUT")"
grep -qx $'SUMMARY:Anna Berger (naissance en 1986)\r' "$OUT" ||
    fail "French summary: $(grep SUMMARY "$OUT")"
grep -qx $'SUMMARY:Ylva Yearless\r' "$OUT" || fail "French yearless summary: $(grep SUMMARY "$OUT")"
grep -qxF "SUMMARY:Anna & Tom${NB}: anniversaire de mariage (depuis 2016)"$'\r' "$OUT" ||
    fail "French anniversary's summary: $(grep SUMMARY "$OUT")"
people de_DE.UTF-8 calendar --out - --alarm 1
grep -qx $'SUMMARY:Anna Berger (geboren 1986)\r' "$OUT" && grep -qx $'DESCRIPTION:Anna Berger (geboren 1986)\r' "$OUT" ||
    fail "German summary and alarm: $(grep -E 'SUMMARY|DESCRIPTION' "$OUT")"

# The help lines up under its translated lead; a mistake is said on
# standard error in the language, with the pointer to the help.
people de_DE.UTF-8 --help
[ "$RC" -eq 0 ] || fail "German help: exit code $RC"
head -n 1 "$OUT" | grep -q '^Aufruf: quendal-people add NAME ' &&
    sed -n 2p "$OUT" | grep -q '^        quendal-people import ' ||
    fail "German help: $(head -n 2 "$OUT")"
grep -qF '  list    zeigt die Geburtstage bis N Tage voraus (höchstens 365) und N Tage' "$OUT" ||
    fail "German help of list: $(grep -A1 '  list' "$OUT")"
# Every language's help, below the synopsis, is no wider than the English.
help_width() {
    people "$1" --help
    sed '1,/^$/d' "$OUT" | LC_ALL=C.UTF-8 wc -L
}
english=$(help_width C)
for locale in de_DE.UTF-8 fr_FR.UTF-8; do
    [ "$(help_width "$locale")" -le "$english" ] || fail "$locale help wider than the English ($english): $(cat "$OUT")"
done
people fr_FR.UTF-8 list --days 366
[ "$RC" -eq 2 ] && [ ! -s "$OUT" ] || fail "French usage error: exit code $RC, printed $(cat "$OUT")"
[ "$(cat "$ERR")" = "quendal-people: --days demande un nombre de jours de 0 à 365
(voir quendal-people --help)" ] || fail "French usage error: $(cat "$ERR")"

# check's findings name the date they are about in the language's word.
people C add "Fay Future" --raw-birthday 2099-01-01
people de_DE.UTF-8 check
[ "$RC" -eq 1 ] && [ "$(cat "$OUT")" = "Fay Future: Geburtstag „2099-01-01“ liegt nach heute: die Seite zeigt ein Alter unter null" ] ||
    fail "German check: exit code $RC, $(cat "$OUT" "$ERR")"
people fr_FR.UTF-8 check
[ "$RC" -eq 1 ] && [ "$(cat "$OUT")" = "Fay Future$NB: l’anniversaire «${NB}2099-01-01$NB» est postérieur à aujourd’hui$NB: la page affiche un âge négatif" ] ||
    fail "French check: exit code $RC, $(cat "$OUT" "$ERR")"

# quendal itself keeps its lines under any language.
LANG=de_DE.UTF-8 LANGUAGE=de run_quendal "$WHEN"
grep -q '^>new HTML-Page build' "$OUT" || fail "quendal under German: $(cat "$OUT")"

finish
