// Reading the people of vCard files (versions 2.1, 3.0 and 4.0) as address
// books export them. Pure text work, no file system: the caller reads the
// file and writes the Person files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/birthday_date.h"

namespace quendal {

// One person a card gives.
struct Card {
    size_t line = 0;  // the line of its BEGIN:VCARD, counting from 1
    std::string name;
    std::string email;        // the preferred one
    std::string birthday;     // "YYYY-MM-DD", or YearlessBirthdayText; empty when none to store
    std::string anniversary;  // as the birthday, of the card's anniversary
    std::string uid;          // UID; empty when none
    std::string version;      // its VERSION; empty when none
    // The line of the property each value was read from, 0 when none: where
    // a change made in the people folder is written back.
    size_t fullNameLine = 0;   // FN
    size_t namePartsLine = 0;  // N
    size_t birthdayLine = 0;
    size_t anniversaryLine = 0;
    size_t emailLine = 0;
};

// Something the reader could not use, at the line it concerns.
struct CardReport {
    size_t line = 0;
    std::string reason;
};

struct CardList {
    std::vector<Card> cards;          // in the order of their BEGIN lines
    std::vector<CardReport> reports;  // in line order
    // What was left out on purpose (a group card is no person): worth
    // telling, but the cards were read whole. In line order.
    std::vector<CardReport> notes;
    bool sawCard = false;  // the text has a BEGIN:VCARD at all
};

// Every card of `bytes`, a vCard file in any of the encodings and line ends
// address books write (UTF-16 with or without its byte-order mark), nested
// (AGENT) cards included, also the escaped one-line form of vCard 3.0; all
// text comes out as UTF-8. A card without a name and one cut off (BEGIN
// without END) are reported and left out; a group card is left out with a
// note. A birthday that cannot be stored, or that lies after `today`, is
// reported and the person kept without it; one without a year (also the
// stand-in year 1604 address books write) is kept as YearlessBirthdayText.
// The anniversary likewise, from ANNIVERSARY (4.0), else X-ANNIVERSARY,
// else X-EVOLUTION-ANNIVERSARY, else the first grouped X-ABDATE whose
// group's X-ABLabel names an anniversary (Apple's and Google's exports).
// Bytes that no charset explains are stored as U+FFFD, and reported. A
// property longer than vcard::kMaxPropertyBytes is not read, and reported
// when the card needs it. Without `today` (a clock that cannot be read) no
// birthday counts as after it.
CardList ReadVCards(std::string_view bytes,
                    const std::optional<CalendarDate>& today = LocalToday());

}  // namespace quendal
