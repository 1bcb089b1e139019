// Reading the people of vCard files (versions 2.1, 3.0 and 4.0) as address
// books export them. Pure text work, no file system: the caller reads the
// file and writes the Person files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One person a card gives.
struct Card {
    size_t line = 0;  // the line of its BEGIN:VCARD, counting from 1
    std::string name;
    std::string email;
    std::string uid;       // the card's UID; empty when it has none
    std::string birthday;  // "YYYY-MM-DD"; empty when the card gives none to store
};

// Something the reader could not use, at the line it concerns.
struct CardReport {
    size_t line = 0;
    std::string reason;
};

struct CardList {
    std::vector<Card> cards;          // in file order
    std::vector<CardReport> reports;  // in line order
};

// Every card of `text`. A card without a name, one cut off (BEGIN without END)
// and one with an unreadable birthday are reported and left out; a birthday
// without a year is reported and the person kept without it. A property
// longer than vcard::kMaxPropertyBytes is not read, and reported when the
// card needs it.
CardList ReadVCards(std::string_view text);
