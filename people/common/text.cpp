/*
 * Decides which bytes and e-mail texts are plain, and shows arbitrary bytes in readable form.
 * IsControlByte is the shared test: the address check refuses such bytes, the printing escapes
 * them. WarnOfOddEmail joins the two, as a refused address may itself hold bytes that need
 * escaping.
 */
#include "people/common/text.h"

#include <cstdio>
#include <ostream>

#include "people/common/language.h"
#include "text/text.h"

namespace quendal {

bool IsControlByte(char c) {
    // Where char is signed, the bytes of a UTF-8 letter are negative and would pass for control
    // bytes without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool IsPlainEmailAddress(std::string_view text) {
    const size_t at = text.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == text.size() ||
        text.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    for (char c : text) {
        if (c == ' ' || IsControlByte(c) ||
            std::string_view("?&#%<>\",;").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string Printable(std::string_view text, size_t maxBytes) {
    std::string shown;
    AppendPrintable(text, maxBytes, &shown);
    return shown;
}

void AppendPrintable(std::string_view text, size_t maxBytes, std::string* shown) {
    // The limit counts bytes of the input, before escaping, so the shown text can grow longer than
    // maxBytes.
    const std::string_view kept = text.substr(0, maxBytes);
    size_t run = 0;  // where the bytes not yet appended start
    for (size_t i = 0; i < kept.size(); ++i) {
        const char c = kept[i];
        // A backslash is shown as itself but where it would start an escape.
        const bool startsEscape = c == '\\' && i + 1 < kept.size() && kept[i + 1] == 'x';
        // The text \x41 comes out as \x5cx41, while \n typed as two characters stays as it is.
        if (IsControlByte(c) || startsEscape) {
            static const char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            shown->append(kept.substr(run, i - run));
            shown->append({'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]});
            run = i + 1;
        }
    }
    shown->append(kept.substr(run));
    if (text.size() > maxBytes) {
        shown->append("...");
    }
}

void WarnOfOddEmail(std::string_view where, std::string_view email, std::ostream& err) {
    if (!email.empty() && !IsPlainEmailAddress(email)) {
        err << where << ": "
            << Formatted(_("warning: e-mail '%s' is not a plain address (one @, no blanks, none "
                           "of ?&#%%<>\",;); stored as given"),
                         Printable(email).c_str())
            << "\n";
    }
}

}  // namespace quendal
