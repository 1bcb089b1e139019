// Texts folded for finding one in another as a user types it: the case of
// letters and the accents of Latin letters make no difference.
#pragma once

#include <string>
#include <string_view>

namespace quendal {

// `text` (UTF-8) with ASCII letters in lower case, the Latin letters of
// U+00C0..U+017F as their plain lower-case letters ("É" and "é" as "e", "ß"
// as "ss", "Æ" as "ae", "Ł" as "l") and the combining accents
// U+0300..U+036F left out; every other byte as it is.
std::string FoldedForMatching(std::string_view text);

}  // namespace quendal
