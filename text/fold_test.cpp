#include "text/fold.h"

#include <gtest/gtest.h>

namespace quendal {

namespace {

TEST(FoldedForMatching, LeavesOutCaseAndTheAccentsOfLatinLetters) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Ren\xC3\xA9 DUPR\xC3\x89", "rene dupre"},  // é, É
        {"Stra\xC3\x9F"
         "e",
         "strasse"},  // ß
        {"\xC3\x86sa \xC5\x92uvre \xC3\x9E"
         "ora",
         "aesa oeuvre thora"},  // Æ Œ Þ
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "lodz"},  // Ł ó ź
        {"\xC3\x85"
         "sa \xC3\x98stby \xC3\xBF",
         "asa ostby y"},                   // Å Ø ÿ
        {"Zo\xC3\xAB\xC5\xBF", "zoes"},    // ë ſ
        {"Rene\xCC\x81", "rene"},          // e and U+0301
        {"3 \xC3\x97 4", "3 \xC3\x97 4"},  // × is no letter
        {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0"},  // Cyrillic
        {"bad \xC3 byte \xFF", "bad \xC3 byte \xFF"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(FoldedForMatching(text), folded) << text;
    }
}

}  // namespace

}  // namespace quendal
