#!/usr/bin/env bash
# quendal-people sync and import attacked from outside the process: each run
# under strace is killed (SIGKILL) or failed (EIO, and ENOSPC where a call
# writes) at one system call at a time, then run again normally. After both
# runs, and after an injected run that exits 0 by itself: every person made
# by hand is there with all of its attributes as they were, no UID has two
# files, every card's person holds exactly the card's name, birthday and
# e-mail, the person whose card is gone is gone, and nothing half-made or
# hidden is left in the folder; for sync --both, every card is its old or
# its new file, whole, and a new card is made once. Any broken invariant is printed with its
# call, N and way, and fails the test; the figures are printed at the end.
# Called as: bash people_sweep.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QP=$(realpath "$3")
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "SKIP: python3 is not installed (apt-get install python3)"; exit 77; }
probe=$(strace -f -o /dev/null true 2>&1) || { echo "SKIP: strace cannot trace here: $probe"; exit 77; }
# The leak checker of the sanitizer build cannot work under ptrace.
export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0

# Calls that change the folder, or whose failure could pass for a folder
# read through: every N, killed, failed with EIO and (where they write) ENOSPC.
WRITES=" openat lsetxattr fsetxattr lremovexattr linkat rename unlink flock fsync write close fchmod fchown "
NOSPACE=" lsetxattr fsetxattr linkat write "
# Calls that read: every N, killed or failed with EIO.
READS=" lgetxattr getdents64 read newfstatat statx fstat lstat readlink "
RUN_TIMEOUT=20
BASE=$SCRATCH/base
TRACE=$SCRATCH/trace
CHECK=$SCRATCH/check.py
WORK=$SCRATCH/work
SOURCE=$WORK/cards

# The checker: reads every file of the people folder with its attributes
# and prints one line per broken invariant. Arguments: the people folder,
# the hand-made snapshot, then the expected cards as UID|NAME|BDAY|EMAIL
# ("-" for no UID) and the names that must be gone as !NAME.
cat >"$CHECK" <<'EOF'
import os, sys
people, snapshot, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
def attrs(path):
    return {n: os.getxattr(path, n, follow_symlinks=False) for n in os.listxattr(path, follow_symlinks=False)}
def text(a, n):
    v = a.get("user." + n)
    return None if v is None else v.rstrip(b"\0").decode("utf-8", "replace")
files = {}
for name in os.listdir(people):
    path = os.path.join(people, name)
    if name.startswith("."):
        print("left in the folder:", name)
        continue
    if os.path.isfile(path) and name != "Quendal.html":
        files[name] = attrs(path)
hand = eval(open(snapshot).read())
for name, a in hand.items():
    if files.get(name) != a:
        print("hand-made person changed or lost:", name)
by_uid = {}
for name, a in files.items():
    uid = text(a, "QUENDAL:uid")
    if uid:
        by_uid.setdefault(uid, []).append(name)
for uid, names in by_uid.items():
    if len(names) > 1:
        print("twin of", uid, sorted(names))
for want in wanted:
    if want.startswith("!"):
        if any(text(a, "META:name") == want[1:] for a in files.values()):
            print("not removed:", want[1:])
        continue
    uid, name, bday, email = want.split("|")
    found = [a for n, a in files.items() if n not in hand and
             (text(a, "QUENDAL:uid") == uid if uid != "-" else text(a, "META:name") == name)]
    if len(found) != 1:
        print("card", uid, name, "has", len(found), "persons")
        continue
    got = (text(found[0], "META:name") or "", text(found[0], "META:birthday") or "",
           text(found[0], "META:email") or "")
    if got != (name, bday, email):
        print("card", uid, name, "person holds", got)
EOF

snapshot_hand_made() {
    /usr/bin/python3 - "$PEOPLE" "$@" >"$BASE/hand" <<'EOF'
import os, sys
people = sys.argv[1]
print({n: {a: os.getxattr(os.path.join(people, n), a, follow_symlinks=False)
           for a in os.listxattr(os.path.join(people, n), follow_symlinks=False)} for n in sys.argv[2:]})
EOF
}

# The home of every run: two people made by hand (one of a card's name), an
# earlier sync of the source, and the source changed since: a birthday and
# an e-mail changed or gone, one card gone, two new (one without a UID).
make_base() {
    mkdir -p "$PEOPLE" "$SOURCE"
    "$QP" add "Hana Hand" --birthday 1960-06-06 --email hana@example.org >/dev/null
    "$QP" add "Nils N" --birthday 1961-01-01 >/dev/null
    card uid-a "Ada A" 1970-01-01 ada@example.org >"$SOURCE/a.vcf"
    card uid-b "Bob B" 1971-01-01 bob@example.org >"$SOURCE/b.vcf"
    card uid-c "Cyd C" 1972-01-01 >"$SOURCE/c.vcf"
    "$QP" sync "$SOURCE" >/dev/null
    card uid-a "Ada A" 1970-02-02 ada@example.org >"$SOURCE/a.vcf"
    card uid-b "Bob B" 1971-01-01 >"$SOURCE/b.vcf"
    rm "$SOURCE/c.vcf"
    card uid-d "Dot D" 1990-03-03 dot@example.org >"$SOURCE/d.vcf"
    card - "Nils N" 1985-04-04 >"$SOURCE/n.vcf"
    {
        card uid-i "Ida I" 1991-05-05
        card uid-b "Bob B" 1971-01-01 bob2@example.org
    } >"$WORK/book.vcf"
    mkdir -p "$BASE"
    snapshot_hand_made "Hana Hand" "Nils N"
    cp -a "$HOME" "$WORK" "$BASE/"
}

# The home of the sweep of sync --both --add-new --delete-cards: a source
# synced both ways whose person Ada had her birthday corrected here since,
# whose person Cyd was removed here, and a person added here, of no source.
# What the last sync --both left is kept in the home, which each run gets
# back.
make_both_base() {
    mkdir -p "$PEOPLE" "$SOURCE"
    card uid-a "Ada A" 1970-01-01 ada@example.org >"$SOURCE/a.vcf"
    card uid-b "Bob B" 1971-01-01 >"$SOURCE/b.vcf"
    card uid-c "Cyd C" 1972-01-01 >"$SOURCE/c.vcf"
    cp "$SOURCE/c.vcf" "$SCRATCH/cyd-card"
    "$QP" sync --both "$SOURCE" >/dev/null
    rm "$PEOPLE/Cyd C"
    setfattr -n user.META:birthday -v 1970-03-03 "$PEOPLE/Ada A"
    "$QP" add "Nils N" --birthday 1961-01-01 >/dev/null
    mkdir -p "$BASE"
    cp "$SOURCE/a.vcf" "$BASE/card-old"
    mv "$SCRATCH/cyd-card" "$BASE/cyd-card"
    card uid-a "Ada A" 1970-03-03 ada@example.org >"$BASE/card-new"
    snapshot_hand_made
    cp -a "$HOME" "$WORK" "$BASE/"
}

# The cards of sync --both: Ada's card is its old or its new file, whole
# (after a clean run, the new); Cyd's is there as it was or gone (after a
# clean run, gone); a card made for Nils is whole, and there is
# at most one (after a clean run, exactly one, named after the UID Nils
# holds), and no temporary is left then.
check_cards() {
    local label=$1 clean=$2 name uid count=0
    cmp -s "$SOURCE/a.vcf" "$BASE/card-new" || { [ "$clean" = 0 ] && cmp -s "$SOURCE/a.vcf" "$BASE/card-old"; } ||
        fail "$label: a.vcf holds $(tr '\r\n' '  ' <"$SOURCE/a.vcf")"
    if [ -e "$SOURCE/c.vcf" ]; then
        [ "$clean" = 0 ] || fail "$label: c.vcf, whose person was removed, is still there"
        cmp -s "$SOURCE/c.vcf" "$BASE/cyd-card" || fail "$label: c.vcf changed"
    fi
    uid=$(getfattr --absolute-names --only-values -n user.QUENDAL:uid "$PEOPLE/Nils N" 2>/dev/null | tr -d '\0') || true
    for name in $(ls "$SOURCE"); do
        case $name in
            a.vcf | b.vcf | c.vcf) continue ;;
            *.tmp-*) [ "$clean" = 0 ] || fail "$label: left $name"; continue ;;
        esac
        count=$((count + 1))
        { head -c 13 "$SOURCE/$name" | grep -q '^BEGIN:VCARD' && grep -q $'^FN:Nils N\r$' "$SOURCE/$name" &&
            cmp -s <(tail -c 11 "$SOURCE/$name") <(printf 'END:VCARD\r\n'); } || fail "$label: $name is no whole card"
        [ "$clean" = 0 ] || [ "$name" = "$uid.vcf" ] || fail "$label: $name is not named after Nils's UID <$uid>"
    done
    [ "$count" -le 1 ] || fail "$label: $count cards of Nils N"
    [ "$clean" = 0 ] || [ "$count" -eq 1 ] || fail "$label: no card of Nils N"
}

restore_base() {
    rm -rf "$HOME" "$WORK"
    cp -a "$BASE/home" "$BASE/work" "$SCRATCH/"
}

# The people each command must leave, as the checker takes them.
SYNC_WANTS=("uid-a|Ada A|1970-02-02|ada@example.org" "uid-b|Bob B|1971-01-01|"
    "uid-d|Dot D|1990-03-03|dot@example.org" "-|Nils N|1985-04-04|" "!Cyd C")
IMPORT_WANTS=("uid-a|Ada A|1970-01-01|ada@example.org" "uid-b|Bob B|1971-01-01|bob2@example.org"
    "uid-c|Cyd C|1972-01-01|" "uid-i|Ida I|1991-05-05|")

RUNS=0
BROKEN=0
declare -A KINDS_SEEN=()

# Every file with its attributes, one sorted text.
folder_dump() {
    (cd "$PEOPLE" && getfattr -R -d -m - -e hex . 2>/dev/null | sort)
    (cd "$PEOPLE" && find . -mindepth 1 | sort)
}

# A folder just like the one a clean run leaves holds every invariant; any
# other is looked at by the checker, which says which invariant it breaks.
check_state() {
    local label=$1 problems
    shift
    if [ -n "${CHECK_CARDS:-}" ]; then
        check_cards "$label" "$([[ $label == *"clean run" || $label == *" clean" ]] && echo 1 || echo 0)"
    fi
    [ "$(folder_dump)" != "$REFERENCE" ] || return 0
    problems=$(/usr/bin/python3 "$CHECK" "$PEOPLE" "$BASE/hand" "$@")
    if [ -n "$problems" ]; then
        BROKEN=$((BROKEN + 1))
        fail "$label: $(echo "$problems" | tr '\n' ';')"
    fi
}

# sweep NAME WANTS_ARRAY ARGS...: every call kind, N and way for one command.
sweep() {
    local label=$1 wants_name=$2
    shift 2
    local -n wants=$wants_name
    local kinds kind count n way ways rc
    restore_base
    strace -f -o "$TRACE" -e trace="$(echo $WRITES $READS | tr ' ' ',')" "$QP" "$@" >/dev/null 2>&1
    REFERENCE=
    check_state "$label clean" "${wants[@]}"
    REFERENCE=$(folder_dump)
    for kind in $WRITES $READS; do
        # strace puts the process id first only once there are several.
        count=$(grep -cE "^([0-9]+ +)?$kind\(" "$TRACE" || true)
        [ "$count" -gt 0 ] || continue
        KINDS_SEEN[$kind]=$((${KINDS_SEEN[$kind]:-0} + count))
        ways="signal=SIGKILL error=EIO"
        [[ $NOSPACE == *" $kind "* ]] && ways="$ways error=ENOSPC"
        for ((n = 1; n <= count; n++)); do
            for way in $ways; do
                restore_base
                rc=0
                (timeout "$RUN_TIMEOUT" strace -f -o /dev/null -e trace="$kind" \
                    -e inject="$kind:$way:when=$n" "$QP" "$@" >/dev/null 2>&1; exit $?) 2>/dev/null || rc=$?
                RUNS=$((RUNS + 1))
                [ "$rc" != 124 ] || fail "$label $kind $n $way: hung"
                [ "$rc" != 0 ] || check_state "$label $kind $n $way (exit 0)" "${wants[@]}"
                (cd "$WORK" && "$QP" "$@" >/dev/null 2>&1) || true
                check_state "$label $kind $n $way, then a clean run" "${wants[@]}"
            done
        done
    done
}

mkdir -p "$WORK"
make_base
START=$SECONDS
sweep sync SYNC_WANTS sync "$SOURCE"
sweep import IMPORT_WANTS import "$WORK/book.vcf"
BOTH_WANTS=("uid-a|Ada A|1970-03-03|ada@example.org" "uid-b|Bob B|1971-01-01|" "-|Nils N|1961-01-01|" "!Cyd C")
rm -rf "$HOME" "$WORK" "$BASE"
BASE=$SCRATCH/both-base
export XDG_STATE_HOME=$HOME/.local/state
make_both_base
CHECK_CARDS=1
sweep "sync --both" BOTH_WANTS sync --both --add-new --delete-cards "$SOURCE"
kinds_text=$(for kind in "${!KINDS_SEEN[@]}"; do printf '%s %s, ' "$kind" "${KINDS_SEEN[$kind]}"; done)
echo "people sweep: $RUNS injected runs over ${#KINDS_SEEN[@]} call kinds (calls of sync and import: ${kinds_text%, })," \
    "5 invariants after each, $BROKEN broken, $((SECONDS - START)) s"
finish
