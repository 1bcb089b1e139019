// Reading the people of vCard files (versions 2.1, 3.0 and 4.0) as address
// books export them. Pure text work, no file system: the caller reads the
// file and writes the Person files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// One person a card gives.
struct Card {
    size_t line = 0;  // the line of its BEGIN:VCARD, counting from 1
    std::string name;
    std::string email;     // the preferred one
    std::string birthday;  // "YYYY-MM-DD", or YearlessBirthdayText; empty when none to store
    std::string uid;       // UID; empty when none
};

// Something the reader could not use, at the line it concerns.
struct CardReport {
    size_t line = 0;
    std::string reason;
};

struct CardList {
    std::vector<Card> cards;          // in the order of their BEGIN lines
    std::vector<CardReport> reports;  // in line order
    bool sawCard = false;             // the text has a BEGIN:VCARD at all
};

// Every card of `bytes`, a vCard file in any of the encodings and line ends
// address books write, nested (AGENT) cards included; all text comes out as
// UTF-8. A card without a name and one cut off (BEGIN without END) are
// reported and left out. A birthday that cannot be stored is reported and
// the person kept without it; one without a year is kept as
// YearlessBirthdayText. Bytes that no charset explains are stored as U+FFFD,
// and reported. A property longer than vcard::kMaxPropertyBytes is not read,
// and reported when the card needs it.
CardList ReadVCards(std::string_view bytes);

}  // namespace quendal
