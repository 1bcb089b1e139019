#!/usr/bin/env bash
# Makes po/quendal-people.pot, the template of quendal-people's catalogs,
# from the texts its sources mark (_, N_ and gettext, ngettext's two), and merges it
# into every po/LANG.po of po/LINGUAS, whose new texts are then to be
# translated (their fuzzy marks taken off once checked).
# With --check, writes nothing and fails when the template does not follow
# the sources (tests/docs/catalogs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# template FILE: the template made from the sources as they stand.
template() {
    # people/, and the words for the people folder that it shares with
    # quendal (which speaks them untranslated).
    { find people -name '*.cpp' ! -name '*_test.cpp' -o -name '*.h'; echo scan/people_folder.cpp; } |
        LC_ALL=C sort |
        xgettext --files-from=- --output="$1" --language=C++ --from-code=UTF-8 \
            --keyword=_ --keyword=N_ --keyword=ngettext:1,2 --add-comments=TRANSLATORS: \
            --package-name=quendal-people --msgid-bugs-address=developers@quendal.invalid \
            --copyright-holder='quendal developers' --sort-by-file --add-location=file --no-wrap
    # The file names alone, not their lines: a change elsewhere in a file
    # changes no catalog.
    sed -i '1s/.*/# The texts of quendal-people, to be translated into each language of po\/LINGUAS./' "$1"
}

# texts FILE: the template's entries without the header, which carries the
# day it was made.
texts() {
    sed '1,/^$/d' "$1"
}

made=$(mktemp "${TMPDIR:-/tmp}/quendal-pot.XXXXXX")
trap 'rm -f "$made"' EXIT
template "$made"
if [ "${1:-}" = --check ]; then
    if ! diff -u <(texts po/quendal-people.pot) <(texts "$made"); then
        echo "po/quendal-people.pot does not follow the sources: run scripts/update_po.sh" >&2
        exit 1
    fi
    exit 0
fi

# The template is replaced only when its texts changed: its header's date
# alone is no change to commit.
if ! cmp -s <(texts po/quendal-people.pot) <(texts "$made"); then
    cp "$made" po/quendal-people.pot
fi
while read -r lang; do
    msgmerge --quiet --update --backup=none --no-wrap --add-location=file po/"$lang".po po/quendal-people.pot
done <po/LINGUAS
