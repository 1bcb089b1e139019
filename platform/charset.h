// Text in a named character set turned into UTF-8, with glibc's iconv. Pure
// computation: it opens no file and keeps no state between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::platform {

struct Utf8Conversion {
    std::string text;                // UTF-8
    std::vector<size_t> replacedAt;  // offsets in `text` of each U+FFFD put for bytes not
                                     // in the charset
};

// `bytes` in `charset` (any name iconv knows, such as "SHIFT_JIS",
// "ISO-8859-1" or "UTF-16LE") as UTF-8. A sequence that is not of the charset,
// or is cut off at the end, becomes U+FFFD and reading goes on after it.
// Nothing when the charset is unknown; a name with iconv's "//" options is
// unknown too, so that a file cannot choose how conversion fails.
std::optional<Utf8Conversion> ConvertToUtf8(std::string_view bytes, std::string_view charset);

}  // namespace quendal::platform
