// The files outside the code that spell the settings, held to kSettingRows:
// the bash completion's keys, the man page's list and its settings file
// entry, the README's table and the fixed interface in ARCHITECTURE.md. A row
// renamed, added or given another default or bound fails here, naming the
// file, until every one of them follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "prefs/settings_table.h"
#include "testing/files.h"

namespace {

using quendal::kSettingCount;
using quendal::kSettingRows;
using quendal::SettingKind;
using quendal::SettingRow;
using Lines = std::vector<std::string>;

std::string SourceFile(const std::string& relative) {
    std::string text = quendal::testkit::ReadFile(QUENDAL_SOURCE_DIR "/" + relative);
    // ReadFile gives an empty text for a file it cannot read, so this check names the file. The
    // test goes on with the empty text.
    EXPECT_FALSE(text.empty()) << relative << " is missing or empty";
    return text;
}

// What follows the first `start` up to the next `end`; empty without `start`.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
    const size_t from = text.find(start);
    if (from == std::string::npos)
        return {};
    const size_t begin = from + start.size();
    // In "a=1;b" with "=" and ";", `begin` is 2 and the end is found at 3, which gives "1". When
    // no `end` follows, the length becomes huge and substr cuts it to the rest of the text.
    return text.substr(begin, text.find(end, begin) - begin);
}

// Empty pieces are kept, so n separators give n + 1 pieces: two spaces in a row between two words
// yield an empty piece, and an empty text yields one empty piece.
Lines Split(const std::string& text, const std::string& separator) {
    Lines pieces;
    size_t begin = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, begin)) {
        pieces.push_back(text.substr(begin, at - begin));
        begin = at + separator.size();
    }
    pieces.push_back(text.substr(begin));
    return pieces;
}

bool IsDigit(char byte) {
    // The cast is needed because isdigit is undefined for a negative char, which a byte of a UTF-8
    // text can be.
    return std::isdigit(static_cast<unsigned char>(byte));
}

bool IsWordByte(char byte) {
    return std::isalnum(static_cast<unsigned char>(byte)) || byte == '_';
}

// The word right after each `marker` in `text`, where one follows.
Lines WordsAfter(const std::string& text, const std::string& marker) {
    Lines words;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        size_t end = begin;
        while (end < text.size() && IsWordByte(text[end])) ++end;
        // Where the marker is a backtick, the closing one of "`LONG`," is found too. A comma
        // follows it, so it adds no word.
        if (end > begin)
            words.push_back(text.substr(begin, end - begin));
    }
    return words;
}

// The word right before each `marker` in `text` that no word byte follows.
Lines WordsBefore(const std::string& text, const std::string& marker) {
    Lines words;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const size_t after = at + marker.size();
        // Keeps a longer word out: for " settings", the text "the settings_table" gives nothing.
        if (after < text.size() && IsWordByte(text[after]))
            continue;
        size_t begin = at;
        while (begin > 0 && IsWordByte(text[begin - 1])) --begin;
        if (begin < at)
            words.push_back(text.substr(begin, at - begin));
    }
    return words;
}

// The keys stay in the table's order, and the tests compare whole lists, so a key out of place or
// given twice fails as a missing one does.
Lines TableKeys() {
    Lines keys;
    for (const SettingRow& row : kSettingRows) keys.push_back(row.key);
    return keys;
}

Lines KeysOf(SettingKind kind) {
    Lines keys;
    for (const SettingRow& row : kSettingRows)
        if (row.kind == kind)
            keys.push_back(row.key);
    return keys;
}

// Whether `text` holds `words` as a whole: no digit or minus sign runs on
// into them and no digit after them, so that "-30 to 0" does not say
// "30 to 0" and "(default 45" does not say "(default 4".
testing::AssertionResult Says(const std::string& text, const std::string& words) {
    // A rejected match does not end the search: for "30 to 0" in "130 to 0 or 30 to 0", the match
    // at 1 has a digit before it and the later one is accepted.
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) {
        const size_t after = at + words.size();
        const bool wholeBefore = at == 0 || !(IsDigit(text[at - 1]) || text[at - 1] == '-');
        const bool wholeAfter = after == text.size() || !IsDigit(text[after]);
        if (wholeBefore && wholeAfter)
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "does not say \"" << words << "\"";
}

// A number as a man page writes it, with a real minus sign.
std::string Roff(int32 number) {
    // to_string already writes the minus, so only the backslash is put before it: -30 becomes
    // "\-30".
    const std::string digits = std::to_string(number);
    return number < 0 ? "\\" + digits : digits;
}

TEST(SettingsDocs, CompletionOffersEveryKeyOfTheTable) {
    Lines offered;
    for (const std::string& key : TableKeys()) offered.push_back(key + "=");
    const std::string keys =
        Between(SourceFile("dist/bash-completion/quendal"), "local keys=\"", "\"");
    EXPECT_EQ(Split(keys, " "), offered) << "dist/bash-completion/quendal: " << keys;
}

struct Entry {
    std::string key;
    std::string description;
};

// The man page's list of settings: each key after ".TP" and ".B", with what
// follows it up to the next ".TP" as one line.
std::vector<Entry> ManPageSettings() {
    const std::string section =
        Between(SourceFile("docs/quendal.1"), "\n.SH SETTINGS\n", "\n.PP\n");
    Lines items = Split(section, "\n.TP\n");
    // The piece before the first ".TP" is the section's introduction and no setting. Split gives
    // at least one piece, so there is one to erase even when the section was not found.
    items.erase(items.begin());
    std::vector<Entry> entries;
    for (std::string& item : items) {
        // As one line, an item can be searched for phrases that the man page breaks across lines,
        // and a key at the end of its line is still followed by a space.
        std::replace(item.begin(), item.end(), '\n', ' ');
        const std::string key = Between(item, ".B ", " ");
        if (!item.starts_with(".B ") || key.empty()) {
            // The odd item is kept under a key no row has, so that the comparison of keys fails
            // and prints it instead of the item dropping out unseen.
            entries.push_back({"(no .B key)", item});
            continue;
        }
        // ".B " takes three bytes, so the search from 3 finds the space after the key: in ".B key
        // text" that is 6, and the description starts at 7. With nothing after the key, npos + 1
        // wraps to 0 and the whole item is the description.
        entries.push_back({key, item.substr(item.find(' ', 3) + 1)});
    }
    return entries;
}

TEST(SettingsDocs, ManPageListsEachSettingWithItsDefaultAndBounds) {
    const std::vector<Entry> entries = ManPageSettings();
    Lines keys;
    for (const Entry& entry : entries) keys.push_back(entry.key);
    // The loop below pairs entries and rows by index, so it must not run unless both lists have
    // the same keys in the same order.
    ASSERT_EQ(keys, TableKeys()) << "docs/quendal.1, SETTINGS: the keys of its list";
    for (size_t index = 0; index < entries.size(); ++index) {
        const SettingRow& row = kSettingRows[index];
        const std::string& description = entries[index].description;
        SCOPED_TRACE(std::string("docs/quendal.1, SETTINGS, ") + row.key + ": " + description);
        if (row.kind == SettingKind::kText) {
            EXPECT_TRUE(Says(description, std::string("(default \"") + row.defaultText + "\")"));
            continue;
        }
        EXPECT_TRUE(Says(description, Roff(row.bounds.low) + " to " + Roff(row.bounds.high)));
        // The parenthesis is left open so that more words may follow the number. Says still
        // refuses a longer number.
        EXPECT_TRUE(Says(description, "(default " + Roff(row.defaultNumber)));
        EXPECT_TRUE(Says(description, "replaced by " + Roff(row.bounds.fallback)));
    }
}

TEST(SettingsDocs, ManPageNamesEachAttributeOfTheSettingsFileWithItsKind) {
    const std::string entry =
        Between(SourceFile("docs/quendal.1"), "Quendal.Settings\n", "\n.TP\n");
    // Both lists are cut at "hold texts": the text attributes stand before it, the numbers after
    // it. Line breaks are not folded here, so each of these phrases has to stand on one line of
    // the man page.
    const std::string texts = Between(entry, "Its attributes", "hold texts");
    const std::string numbers = Between(entry, "hold texts", "32-bit numbers");
    EXPECT_EQ(WordsAfter(texts, "user."), KeysOf(SettingKind::kText))
        << "docs/quendal.1, FILES, the texts: " << texts;
    EXPECT_EQ(WordsAfter(numbers, "user."), KeysOf(SettingKind::kNumber))
        << "docs/quendal.1, FILES, the numbers: " << numbers;
}

struct ReadmeRow {
    std::string key;
    std::string what;
    std::string byDefault;
};

TEST(SettingsDocs, ReadmeTableGivesEachSettingWithItsDefaultAndBounds) {
    const std::string table = Between(SourceFile("README.md"), "| key | what | default |", "\n\n");
    std::vector<ReadmeRow> rows;
    Lines keys;
    for (const std::string& line : Split(table, "\n")) {
        // Passes over the rest of the heading line and the rule under it, as neither begins with a
        // key in backticks.
        if (!line.starts_with("| `") || !line.ends_with(" |"))
            continue;
        // Takes two bytes off each end: "| `k` | what | 5 |" becomes "`k` | what | 5", which
        // splits into three cells. The test above ensures at least five bytes, so the length
        // cannot wrap below zero.
        const Lines cells = Split(line.substr(2, line.size() - 4), " | ");
        if (cells.size() != 3) {
            ADD_FAILURE() << "README.md, settings table: not three cells: " << line;
            continue;
        }
        rows.push_back({Between(cells[0], "`", "`"), cells[1], cells[2]});
        keys.push_back(rows.back().key);
    }
    // Stops here on any difference, since the rows below are matched to the table by index.
    ASSERT_EQ(keys, TableKeys()) << "README.md, settings table: its keys";
    for (size_t index = 0; index < rows.size(); ++index) {
        const SettingRow& setting = kSettingRows[index];
        const ReadmeRow& row = rows[index];
        SCOPED_TRACE("README.md, settings table: " + row.key + " | " + row.what + " | " +
                     row.byDefault);
        if (setting.kind == SettingKind::kText) {
            EXPECT_EQ(row.byDefault, std::string("`") + setting.defaultText + "`");
            continue;
        }
        // The whole cell must be the number, with a plain minus sign; the man page's escaped one
        // would not match.
        EXPECT_EQ(row.byDefault, std::to_string(setting.defaultNumber));
        EXPECT_TRUE(Says(row.what, std::to_string(setting.bounds.low) + " to " +
                                       std::to_string(setting.bounds.high)));
    }
}

TEST(SettingsDocs, FixedInterfaceNamesEachSettingWithItsType) {
    const std::string list = Between(SourceFile("ARCHITECTURE.md"), "**Attribute names and types**",
                                     "the Person attributes");
    // The passage is expected to name the text settings, then their type, then the number settings
    // and theirs. Each word after a backtick is compared, so another quoted word in the passage
    // fails the test too.
    Lines expected = KeysOf(SettingKind::kText);
    expected.push_back("CSTR");
    for (const std::string& key : KeysOf(SettingKind::kNumber)) expected.push_back(key);
    expected.push_back("LONG");
    EXPECT_EQ(WordsAfter(list, "`"), expected) << "ARCHITECTURE.md, fixed interface: " << list;
}

// "the six settings" and the like, wherever the notes count them.
TEST(SettingsDocs, EveryCountOfTheSettingsIsTheTables) {
    const Lines words = {"zero",  "one",   "two",  "three", "four",   "five",  "six",
                         "seven", "eight", "nine", "ten",   "eleven", "twelve"};
    // A word's place in the list is its number, from "zero" at 0 to "twelve" at 12. A count of 13
    // or more would read past the end below.
    ASSERT_LT(kSettingCount, words.size()) << "the count has no word here yet";
    for (const char* file : {"README.md", "ARCHITECTURE.md", "docs/quendal.1",
                             "docs/quendal-people.1", "dist/bash-completion/quendal"}) {
        for (const std::string& word : WordsBefore(SourceFile(file), " settings")) {
            const bool counts = std::find(words.begin(), words.end(), word) != words.end();
            // A word that is no number, as in "the settings", passes. With six rows "six settings"
            // would pass and "seven settings" fail.
            EXPECT_TRUE(!counts || word == words[kSettingCount])
                << file << ": \"" << word << " settings\", the table has " << kSettingCount;
        }
    }
}

}  // namespace
