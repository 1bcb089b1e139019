#!/usr/bin/env bash
# The bash completions of both tools, called as bash calls them: the words of
# the command line in COMP_WORDS, the word under the cursor in COMP_CWORD.
# Called as: bash completion.sh QUENDAL_EXE SOURCE_DIR
set -euo pipefail
COMPLETIONS=$(realpath "$2")/dist/bash-completion
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/quendal completion.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
FAILED=0

# compopt works only inside a completion that readline started: here it
# records what the function asked for.
COMPOPTS=""
compopt() { COMPOPTS+="$* "; }

# shellcheck source=../../dist/bash-completion/quendal
source "$COMPLETIONS/quendal"
# shellcheck source=../../dist/bash-completion/quendal-people
source "$COMPLETIONS/quendal-people"

# expect FUNCTION "EXPECTED|WORDS|SORTED" WORD...: completes the last WORD.
expect() {
    local function=$1 expected=$2 got
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=(x)
    COMPOPTS=""
    # as in an interactive shell, where a compgen that finds nothing does
    # not end the function
    set +e
    "$function"
    set -e
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: <$*> completes to <$got>, expected <$expected>" >&2
        FAILED=1
    fi
}

expect_options() {
    case " $COMPOPTS" in
        *" $1 "*) ;;
        *) echo "FAIL: <${COMP_WORDS[*]}> asked for options <$COMPOPTS>, expected -o $1" >&2; FAILED=1 ;;
    esac
}

# quendal: the keys come with their "=", and no blank after it. They are
# read from the completion's own list, which settings_docs_test holds to the
# settings table; the numbers are the keys that start with "v_".
mapfile -t KEYS < <(sed -n 's/^ *local keys="\(.*\)"$/\1/p' "$COMPLETIONS/quendal" | tr ' ' '\n')
NUMBERS=()
for key in "${KEYS[@]}"; do
    if [[ $key == v_* ]]; then NUMBERS+=("$key"); fi
done
if [ "${#NUMBERS[@]}" -lt 2 ]; then
    echo "FAIL: no two number keys among <${KEYS[*]}> of $COMPLETIONS/quendal" >&2
    exit 1
fi
sorted() { printf '%s\n' "$@" | sort | paste -sd '|'; }
expect _quendal "$(sorted -help "${KEYS[@]}")" quendal ""
expect _quendal "$(sorted "${NUMBERS[@]}")" quendal v_
# an edit before the word does not narrow it (the second number, cut short)
expect _quendal "${NUMBERS[1]}" quendal "${NUMBERS[0]}-8" "${NUMBERS[1]%?????}"
expect_options nospace
expect _quendal "-help" quendal -
[ -z "$COMPOPTS" ] || { echo "FAIL: -help asked for options <$COMPOPTS>" >&2; FAILED=1; }
# bash has split "n_Days= Tage" at "=": the value is the user's.
expect _quendal "" quendal "${KEYS[0]%=}" =
expect _quendal "" quendal "${KEYS[0]%=}" = T
expect _quendal "" quendal V_NEXT

# quendal-people: commands first, then each command's own options.
expect _quendal_people "--help|--version|add|calendar|check|export|help|import|list|notify|settings|show|sync" quendal-people ""
expect _quendal_people "settings|show|sync" quendal-people s
expect _quendal_people "" quendal-people add ""
expect _quendal_people "--anniversary|--birthday|--email|--raw-birthday" quendal-people add "Anna Berger" ""
expect _quendal_people "" quendal-people add Anna --birthday ""
expect _quendal_people "" quendal-people add Anna --anniversary ""
expect _quendal_people "--email" quendal-people add Anna --birthday 1970-05-17 --e
expect _quendal_people "--days|--past" quendal-people list --
expect _quendal_people "30|365|7" quendal-people list --days ""
expect _quendal_people "30|365" quendal-people list --days 3
expect _quendal_people "--past" quendal-people list --days 10 --p
expect _quendal_people "--reset" quendal-people settings -
expect _quendal_people "--add-new|--both|--delete-cards|--dry-run|--recursive" quendal-people sync -
expect _quendal_people "--recursive" quendal-people sync --dry-run --r
expect _quendal_people "--recursive" quendal-people import -
expect _quendal_people "--days" quendal-people notify -
expect _quendal_people "" quendal-people notify --days ""
expect _quendal_people "" quendal-people check ""
# show's NAMEs are the user's own words.
expect _quendal_people "" quendal-people show ""
expect _quendal_people "--alarm|--out" quendal-people calendar --
expect _quendal_people "" quendal-people calendar --alarm ""
expect _quendal_people "-" quendal-people export -
expect _quendal_people "" quendal-people export people.vcf ""

# import offers vCard files and the folders on the way to them; sync any file.
cards=$SCRATCH/cards
mkdir -p "$cards/sub"
touch "$cards/a.vcf" "$cards/B.VCF" "$cards/my cards.vcf" "$cards/notes.txt"
expect _quendal_people "$cards/B.VCF|$cards/a.vcf|$cards/my cards.vcf|$cards/sub" quendal-people import "$cards/"
expect_options filenames
expect _quendal_people "$cards/a.vcf" quendal-people import "$cards/a.vcf" "$cards/a"
expect _quendal_people "$cards/B.VCF|$cards/a.vcf|$cards/my cards.vcf|$cards/sub" quendal-people import --recursive "$cards/"
expect _quendal_people "$cards/B.VCF|$cards/a.vcf|$cards/my cards.vcf|$cards/notes.txt|$cards/sub" \
    quendal-people sync --dry-run "$cards/"
expect_options filenames
expect _quendal_people "$cards/notes.txt" quendal-people calendar --alarm 7 --out "$cards/n"
expect_options filenames

exit "$FAILED"
