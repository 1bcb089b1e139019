"""The export and the feed of a hostile people folder, read by others' parsers.

Python's vobject reads the cards, Python's icalendar the feed; libical's
reading of the feed comes in as the days it expanded, and quendal-people's own
reading of the cards as the Person files an import of them made. Every person
of the fixture must be one card and one event, each holding what was stored
as far as the format can hold it (a line break as a line break in a card, as
a blank in a summary; control bytes left out; bytes that are not UTF-8 as
U+FFFD), with one UID of its own, the same in card and event.

Called (by calendar_feed.sh) as: hostile_writes.py FIXTURE CARDS FEED LIBICAL REIMPORTED_FOLDER
"""

import datetime
import os
import re
import sys

import icalendar
import vobject

problems = []


def check(condition, text):
    if not condition:
        problems.append(text)


def value_of(field):
    """A fixture field's bytes: 0x... as hex, "-" as none, else its text."""
    if field == "-":
        return None
    return bytes.fromhex(field[2:]) if field.startswith("0x") else field.encode()


def as_text(stored):
    """What a TEXT value can hold of `stored`: line breaks as LF, no other
    control byte but the tab, UTF-8 with U+FFFD for what is not."""
    unified = re.sub(rb"\r\n?", b"\n", stored)
    kept = bytes(b for b in unified if b >= 0x20 and b != 0x7F or b in (0x09, 0x0A))
    return kept.decode("utf-8", errors="replace")


def people(path):
    rows = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            file, birthday, name, email, uid = line.rstrip("\n").split("|")
            rows.append({"file": file, "birthday": value_of(birthday), "name": as_text(value_of(name)),
                         "email": value_of(email), "uid": value_of(uid)})
    return rows


def check_wire_form(raw, what):
    check(raw.endswith(b"\r\n"), f"{what}: does not end with CRLF")
    check(b"\n" not in raw.replace(b"\r\n", b""), f"{what}: a line ends without CR LF")
    for number, line in enumerate(raw.split(b"\r\n")[:-1], 1):
        check(len(line) <= 75, f"{what} line {number} holds {len(line)} octets")
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            problems.append(f"{what} line {number} is no whole UTF-8: {line!r}")


def card_uids(raw, rows):
    """vobject's reading of the cards: one card for each person, as stored."""
    cards = list(vobject.readComponents(raw.decode("utf-8")))
    check(len(cards) == len(rows), f"{len(cards)} cards for {len(rows)} people")
    by_name = {}
    for card in cards:
        check("uid" in card.contents, f"card {card.fn.value!r} has no UID")
        by_name[card.fn.value] = card
    uids = {}
    for row in rows:
        card = by_name.get(row["name"])
        if card is None:
            problems.append(f"{row['file']}: no card named {row['name']!r}")
            continue
        uids[row["file"]] = card.uid.value
        email = card.contents.get("email")
        expected_email = as_text(row["email"]) if row["email"] else None
        check((email[0].value if email else None) == expected_email,
              f"{row['file']}: e-mail {email and email[0].value!r}, expected {expected_email!r}")
        uid = row["uid"]
        if uid and uid.isascii() and all(0x20 <= b < 0x7F for b in uid):
            check(card.uid.value == uid.decode(), f"{row['file']}: UID {card.uid.value!r}")
    check(len(set(uids.values())) == len(uids), f"card UIDs repeat: {sorted(uids.values())}")
    check(not any("stolen" in uid for uid in uids.values()), "a card UID was stolen")
    return uids


def event_uids(raw, rows, libical_path):
    """icalendar's reading of the feed, and libical's days beside it."""
    events = icalendar.Calendar.from_ical(raw).walk("VEVENT")
    check(len(events) == len(rows), f"{len(events)} events for {len(rows)} people")
    by_summary = {str(event["SUMMARY"]): event for event in events}
    with open(libical_path, encoding="utf-8") as lines:
        libical = {tuple(line.rstrip("\n").split("\t", 1)) for line in lines}
    uids = {}
    for row in rows:
        year = int(row["birthday"][:4])
        summary = f"{row['name'].replace(chr(10), ' ')} (born {year})"
        event = by_summary.get(summary)
        if event is None:
            problems.append(f"{row['file']}: no event {summary!r}")
            continue
        uids[row["file"]] = str(event["UID"])
        check("DTEND" not in event and event["DURATION"].dt == datetime.timedelta(days=1),
              f"{summary}: not one day long")
        start = event["DTSTART"].dt
        check(start.year == year, f"{summary}: starts {start}")
        month_day = row["birthday"][5:10].decode()
        for shown in (2027, 2028) if year < 2027 else ():
            check((f"{shown}-{month_day}", summary) in libical,
                  f"libical lacks {summary!r} on {shown}-{month_day}")
    check(not any("\n" in str(e["SUMMARY"]) or "\r" in str(e["SUMMARY"]) for e in events),
          "a summary holds a line break")
    check(len(set(uids.values())) == len(uids), f"event UIDs repeat: {sorted(uids.values())}")
    return uids


def reimported_names(folder):
    names = set()
    for entry in os.listdir(folder):
        names.add(os.getxattr(os.path.join(folder, entry), "user.META:name").rstrip(b"\0").decode())
    return names


def main():
    fixture, cards_path, feed_path, libical_path, reimported = sys.argv[1:]
    rows = people(fixture)
    with open(cards_path, "rb") as cards_file:
        cards = cards_file.read()
    with open(feed_path, "rb") as feed_file:
        feed = feed_file.read()
    check_wire_form(cards, "cards")
    check_wire_form(feed, "feed")
    in_cards = card_uids(cards, rows)
    in_feed = event_uids(feed, rows, libical_path)
    check(in_cards == in_feed, f"card and event UIDs differ: {in_cards} {in_feed}")
    names = reimported_names(reimported)
    check(names == {row["name"] for row in rows}, f"the import made {sorted(names)}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    print(f"{len(rows)} hostile people: one card and one event each, with one UID of its own, "
          "as vobject, icalendar, libical and quendal-people import read them")
    return 0


sys.exit(main())
