// The text of vCard files as UTF-8: the encoding of a whole file from its
// byte-order mark, and of each value from its CHARSET parameter or, without
// one, from its bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quendal::vcard {

// A file as text whose line syntax is ASCII's. A UTF-16 or UTF-32 file (known
// by its byte-order mark, or UTF-16 without one by the NUL byte beside its
// first character) is converted to UTF-8 whole; any other file is kept as it
// is, without a UTF-8 byte-order mark, for its values to be decoded one by
// one.
struct FileText {
    std::string_view text;
    std::string charset;             // what it was converted from; empty when kept
    std::vector<size_t> replacedAt;  // offsets in `text` of the U+FFFD put for bad bytes
    std::string converted;           // holds `text` when converted
};

FileText DecodeFile(std::string_view bytes);

struct ValueText {
    std::string text;       // valid UTF-8
    std::string readAs;     // the charset it was read in
    bool replaced = false;  // some bytes were not of that charset and became U+FFFD
    bool unknownCharset = false;
};

// A value in `charset` (a CHARSET parameter; empty when none). Without a
// known charset a value is UTF-8 when its bytes are, else Windows-1252, as
// exports that declare nothing are.
ValueText DecodeValue(std::string_view bytes, std::string_view charset);

// `text` with each byte sequence that is not UTF-8 replaced by U+FFFD; the
// offsets of the replacements in the result go to `replacedAt`.
std::string ValidUtf8(std::string_view text, std::vector<size_t>* replacedAt);

}  // namespace quendal::vcard
