#!/usr/bin/env bash
# quendal-people's catalogs: the template follows the sources, and each
# catalog of po/LINGUAS passes msgfmt --check (its header, the plural rule,
# each translation's printf formats against the English) and holds every
# text of the template translated, none left fuzzy.
# Called as: bash catalogs.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
scripts/update_po.sh --check || status=1
while read -r lang; do
    if ! stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null po/"$lang".po 2>&1); then
        echo "FAIL: po/$lang.po: $stats"
        status=1
    elif grep -qE 'fuzzy|untranslated' <<<"$stats"; then
        echo "FAIL: po/$lang.po is not whole: $stats"
        status=1
    fi
    missing=$(msgcomm --less-than=2 --no-wrap po/quendal-people.pot po/"$lang".po | grep -c '^msgid ' || true)
    if [ "$missing" -gt 0 ]; then
        echo "FAIL: po/$lang.po and the template differ in $((missing - 1)) texts (run scripts/update_po.sh)"
        msgcomm --less-than=2 --no-wrap po/quendal-people.pot po/"$lang".po | grep '^msgid ' | tail -n +2
        status=1
    fi
done <po/LINGUAS
[ "$status" = 0 ] && echo "PASS: the template follows the sources and every catalog is whole"
exit "$status"
