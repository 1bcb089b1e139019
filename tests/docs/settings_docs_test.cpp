// The files outside the code that spell the settings, held to kSettingRows:
// the bash completion's keys, the man page's list and its settings file
// entry, the README's table and the fixed interface in ARCHITECTURE.md. A row
// renamed, added or given another default or bound fails here, naming the
// file, until every one of them follows.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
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
    EXPECT_FALSE(text.empty()) << relative << " is missing or empty";
    return text;
}

// What follows the first `start` up to the next `end`; empty without `start`.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
    const size_t from = text.find(start);
    if (from == std::string::npos)
        return {};
    const size_t begin = from + start.size();
    return text.substr(begin, text.find(end, begin) - begin);
}

// The first group of each match of `pattern` in `text`.
Lines Captures(const std::string& text, const std::string& pattern) {
    Lines found;
    const std::regex expression(pattern);
    for (std::sregex_iterator match(text.begin(), text.end(), expression), end; match != end;
         ++match)
        found.push_back((*match)[1]);
    return found;
}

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
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) {
        const size_t after = at + words.size();
        const bool wholeBefore = at == 0 || !(std::isdigit(text[at - 1]) || text[at - 1] == '-');
        const bool wholeAfter = after == text.size() || !std::isdigit(text[after]);
        if (wholeBefore && wholeAfter)
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "does not say \"" << words << "\"";
}

// A number as a man page writes it, with a real minus sign.
std::string Roff(int32 number) {
    const std::string digits = std::to_string(number);
    return number < 0 ? "\\" + digits : digits;
}

TEST(SettingsDocs, CompletionOffersEveryKeyOfTheTable) {
    Lines offered;
    for (const std::string& key : TableKeys()) offered.push_back(key + "=");
    const std::string keys =
        Between(SourceFile("dist/bash-completion/quendal"), "local keys=\"", "\"");
    EXPECT_EQ(Captures(keys, R"((\S+))"), offered) << "dist/bash-completion/quendal: " << keys;
}

struct Entry {
    std::string key;
    std::string description;
};

// The man page's list of settings: each key after ".TP" and ".B", with what
// follows it up to the next ".TP" joined into one description.
std::vector<Entry> ManPageSettings() {
    const std::string section =
        Between(SourceFile("docs/quendal.1"), "\n.SH SETTINGS\n", "\n.PP\n") + "\n.TP\n";
    std::vector<Entry> entries;
    const std::regex entry(R"(\.B (\S+)\n)");
    for (const std::string& item : Captures(section, R"(\.TP\n([\s\S]*?)(?=\n\.TP\n))")) {
        std::smatch key;
        if (!std::regex_search(item, key, entry, std::regex_constants::match_continuous)) {
            entries.push_back({"(no .B key)", item});
            continue;
        }
        entries.push_back({key[1], std::regex_replace(key.suffix().str(), std::regex("\n"), " ")});
    }
    return entries;
}

TEST(SettingsDocs, ManPageListsEachSettingWithItsDefaultAndBounds) {
    const std::vector<Entry> entries = ManPageSettings();
    Lines keys;
    for (const Entry& entry : entries) keys.push_back(entry.key);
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
        EXPECT_TRUE(Says(description, "(default " + Roff(row.defaultNumber)));
        EXPECT_TRUE(Says(description, "replaced by " + Roff(row.bounds.fallback)));
    }
}

TEST(SettingsDocs, ManPageNamesEachAttributeOfTheSettingsFileWithItsKind) {
    const std::string entry =
        Between(SourceFile("docs/quendal.1"), "Quendal.Settings\n", "\n.TP\n");
    const std::string texts = Between(entry, "Its attributes", "hold texts");
    const std::string numbers = Between(entry, "hold texts", "32-bit numbers");
    EXPECT_EQ(Captures(texts, R"(user\.(\w+))"), KeysOf(SettingKind::kText))
        << "docs/quendal.1, FILES, the texts: " << texts;
    EXPECT_EQ(Captures(numbers, R"(user\.(\w+))"), KeysOf(SettingKind::kNumber))
        << "docs/quendal.1, FILES, the numbers: " << numbers;
}

struct ReadmeRow {
    std::string key;
    std::string what;
    std::string byDefault;
};

TEST(SettingsDocs, ReadmeTableGivesEachSettingWithItsDefaultAndBounds) {
    const std::string table = Between(SourceFile("README.md"), "| key | what | default |", "\n\n");
    const std::regex line(R"(\n\| `(\w+)` \| ([^|]*) \| ([^|]*) \|)");
    std::vector<ReadmeRow> rows;
    Lines keys;
    for (std::sregex_iterator match(table.begin(), table.end(), line), end; match != end; ++match) {
        rows.push_back({(*match)[1], (*match)[2], (*match)[3]});
        keys.push_back(rows.back().key);
    }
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
        EXPECT_EQ(row.byDefault, std::to_string(setting.defaultNumber));
        EXPECT_TRUE(Says(row.what, std::to_string(setting.bounds.low) + " to " +
                                       std::to_string(setting.bounds.high)));
    }
}

TEST(SettingsDocs, FixedInterfaceNamesEachSettingWithItsType) {
    const std::string list = Between(SourceFile("ARCHITECTURE.md"), "**Attribute names and types**",
                                     "the Person attributes");
    Lines expected = KeysOf(SettingKind::kText);
    expected.push_back("CSTR");
    for (const std::string& key : KeysOf(SettingKind::kNumber)) expected.push_back(key);
    expected.push_back("LONG");
    EXPECT_EQ(Captures(list, "`(\\w+)`"), expected) << "ARCHITECTURE.md, fixed interface: " << list;
}

// "the six settings" and the like, wherever the notes count them.
TEST(SettingsDocs, EveryCountOfTheSettingsIsTheTables) {
    const Lines words = {"zero",  "one",   "two",  "three", "four",   "five",  "six",
                         "seven", "eight", "nine", "ten",   "eleven", "twelve"};
    ASSERT_LT(kSettingCount, words.size()) << "the count has no word here yet";
    std::string anyWord;
    for (const std::string& word : words) anyWord += (anyWord.empty() ? "" : "|") + word;
    for (const char* file : {"README.md", "ARCHITECTURE.md", "docs/quendal.1",
                             "docs/quendal-people.1", "dist/bash-completion/quendal"}) {
        for (const std::string& word :
             Captures(SourceFile(file), "\\b(" + anyWord + ") settings\\b"))
            EXPECT_EQ(word, words[kSettingCount]) << file << ": \"" << word << " settings\"";
    }
}

}  // namespace
