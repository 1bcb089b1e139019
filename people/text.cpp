/*
 * Compares, trims and escapes text byte by byte. Only ASCII letters change case, whatever the
 * locale, and the bytes of UTF-8 characters beyond ASCII are never taken for control bytes.
 */
#include "people/text.h"

#include <cstdio>

namespace quendal {

bool IsControlByte(char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for one below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

static char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A first non-blank was found, so a last one exists too. For "  a b " they are at 2 and 4,
    // which gives 3 bytes. The result points into `text`.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Printable(std::string_view text, size_t maxBytes) {
    std::string shown;
    for (char c : text.substr(0, maxBytes)) {
        // The backslash is escaped too, so a \x1b typed as plain text cannot be confused with an
        // escaped byte. The limit counts bytes of `text`; an escaped one takes four in the result.
        if (IsControlByte(c) || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x",
                          unsigned(static_cast<unsigned char>(c)));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    if (text.size() > maxBytes) {
        shown += "...";
    }
    return shown;
}

}  // namespace quendal
