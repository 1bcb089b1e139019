#!/usr/bin/env bash
# A sync that runs longer than a second shows one line on a terminal's
# standard error, drawn over itself (cards read, people written, the rate,
# the time left), and takes it off again before every other line: with
# both its outputs on the terminal, no line is ever written after a drawing
# before it is taken off, and without the drawings the terminal holds the
# very lines of the same sync where standard error is no terminal, which
# shows no line at all. The clock runs forty times fast (faketime), so that a
# sync of a fraction of a second takes several of the program's seconds.
# Called as: bash progress_line.sh QUENDAL_EXE SOURCE_DIR QUENDAL_PEOPLE_EXE
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(realpath "$2")/tests/e2e/lib.sh"
QP=$(realpath "$3")
[ -x /usr/bin/python3 ] || { echo "skipped: python3 is not installed (apt-get install python3)"; exit 77; }
command -v faketime >/dev/null || { echo "skipped: faketime is not installed (apt-get install faketime)"; exit 77; }
CARDS=$SCRATCH/cards
mkdir -p "$CARDS"
for ((i = 0; i < 3000; i++)); do
    printf 'BEGIN:VCARD\r\nVERSION:4.0\r\nUID:u-%d\r\nFN:Person %d\r\nBDAY:1970%02d%02d\r\nEND:VCARD\r\n' \
        "$i" "$i" $((1 + i % 12)) $((1 + i % 28)) >"$CARDS/c$i.vcf"
done
# One card the sync warns of, so that standard error has a line of its own.
printf 'BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Odd\r\nEMAIL:no address\r\nEND:VCARD\r\n' >"$CARDS/odd.vcf"

# run_sync NAME TERMINAL: a first sync into an empty people folder; its standard
# output in NAME.out, its standard error in NAME.err; with TERMINAL 1 both
# go to one terminal, kept in NAME.err.
run_sync() {
    rm -rf "$HOME/people"
    /usr/bin/python3 - "$1" "$2" "$QP" "$CARDS" "$SCRATCH" <<'PY'
import os, pty, subprocess, sys
name, terminal, program, cards, scratch = sys.argv[1:]
with open(f"{scratch}/{name}.out", "wb") as out:
    if terminal == "1":
        main, side = pty.openpty()
        run = subprocess.Popen(["faketime", "-f", "+0 x40", program, "sync", cards],
                               stdout=side, stderr=side)
        os.close(side)
        told = b""
        while True:
            try:
                data = os.read(main, 65536)
            except OSError:  # the terminal's other side is closed
                break
            if not data:
                break
            told += data
        code = run.wait()
    else:
        with open(f"{scratch}/{name}.err", "wb") as err:
            code = subprocess.call(["faketime", "-f", "+0 x40", program, "sync", cards],
                                   stdout=out, stderr=err)
        told = open(f"{scratch}/{name}.err", "rb").read()
with open(f"{scratch}/{name}.err", "wb") as err:
    err.write(told)
sys.exit(code)
PY
}

status=0
run_sync terminal 1 || status=$?
[ "$status" = 0 ] || fail "the sync on a terminal exited with $status"
status=0
run_sync plain 0 || status=$?
[ "$status" = 0 ] || fail "the sync without a terminal exited with $status"

grep -c '^made ' "$SCRATCH/plain.out" | grep -qx 3001 || fail "the sync did not make every person"
grep -q $'\r' "$SCRATCH/plain.err" && fail "a progress line where standard error is no terminal"
# The terminal turns each newline into CR LF; the line is drawn after a CR
# and cleared with CR and erase-to-end.
/usr/bin/python3 - "$SCRATCH" <<'PY' || fail "the progress line is not as described"
import re, sys
scratch = sys.argv[1]
told = open(f"{scratch}/terminal.err", "rb").read().replace(b"\r\n", b"\n")
plain = open(f"{scratch}/plain.err", "rb").read().replace(b"\r\n", b"\n")
line = re.compile(rb"\rcards read [0-9,]+ of 3,001, people written [0-9,]+, [0-9,]+ cards/s"
                  rb"(, [0-9,]+ s left)?\x1b\[K")
drawn = line.findall(told)
assert drawn, told[:300]
# A drawing is followed by the next one or by its own taking off.
for drawing in line.finditer(told):
    after = told[drawing.end():drawing.end() + 1]
    assert after in (b"\r", b""), told[drawing.start():drawing.end() + 80]
# Without them the lines are those of both outputs.
rest = line.sub(b"", told).replace(b"\r\x1b[K", b"")
out = open(f"{scratch}/plain.out", "rb").read()
differ = set(rest.splitlines()) ^ set((out + plain).splitlines())
assert sorted(rest.splitlines()) == sorted((out + plain).splitlines()), sorted(differ)[:4]
PY
finish
