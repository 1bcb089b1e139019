/*
 * Makes text fit for a content line and folds the line into its written form. EscapedText passes
 * its input through WritableText first, so it escapes valid UTF-8 whose line breaks are all LF.
 * WritableUid loses nothing it cannot write but percent-encodes it, and IsUri judges form alone.
 * FoldedLine copies a line break inside its line as it stands, so values have to be escaped or
 * encoded before they are folded. The functions share no state.
 */
#include "people/vcard/content_line.h"

#include <vector>

#include "people/common/text.h"
#include "people/vcard/charset.h"
#include "text/text.h"

namespace quendal {

namespace {

// The longest line, in octets without its CRLF.
constexpr size_t kLineOctets = 75;
constexpr char kLineEnd[] = "\r\n";

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986's unreserved and reserved characters.
bool IsUriCharacter(char c) {
    // "%" is missing from the set because IsUri handles it itself, with the two digits after it.
    return IsAsciiLetter(c) || IsAsciiDigit(c) ||
           std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

void AppendPercentEncoded(char c, std::string* text) {
    static const char kHex[] = "0123456789ABCDEF";
    // Where char is signed, 0xE9 would be negative and index outside kHex; unsigned, it gives "E"
    // and "9".
    const auto byte = static_cast<unsigned char>(c);
    text->append({'%', kHex[byte >> 4], kHex[byte & 0xF]});
}

}  // namespace

std::string FoldedLine(std::string_view line) {
    std::string folded;
    // Room for three octets a fold, CR LF and the blank, and two for the last CRLF.
    folded.reserve(line.size() + line.size() / kLineOctets * 3 + 2);
    size_t octets = 0;
    for (size_t start = 0; start < line.size();) {
        size_t end = start + 1;
        while (end < line.size() && IsUtf8Continuation(line[end])) ++end;
        // With 74 octets on the line, a two-octet character would make 76, so it moves whole to
        // the next line, where the blank already counts as one.
        if (octets + (end - start) > kLineOctets) {
            folded.append(kLineEnd).append(" ");
            octets = 1;
        }
        folded.append(line.substr(start, end - start));
        octets += end - start;
        start = end;
    }
    return folded.append(kLineEnd);
}

std::string WritableText(std::string_view text) {
    std::vector<size_t> replacedAt;
    const std::string valid = vcard::ValidUtf8(text, &replacedAt);
    std::string writable;
    writable.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        if (c == '\r') {
            // CR LF is one line break, a CR alone another.
            writable += '\n';
            // Steps over the LF of a CR LF, which would otherwise add a second break.
            i += i + 1 < valid.size() && valid[i + 1] == '\n' ? 1 : 0;
        } else if (c == '\n' || c == '\t' || !IsControlByte(c)) {
            writable += c;
        }
    }
    return writable;
}

std::string EscapedText(std::string_view text, TextFormat format) {
    const std::string writable = WritableText(text);
    std::string escaped;
    escaped.reserve(writable.size());
    for (const char c : writable) {
        if (c == '\\' || c == ',' || (c == ';' && format == TextFormat::kICalendar)) {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string WritableUid(std::string_view uid) {
    std::string writable;
    writable.reserve(uid.size());
    for (size_t pos = 0; pos < uid.size();) {
        const size_t length = Utf8SequenceLength(uid, pos);
        // A control byte is valid UTF-8 of length 1, so it needs its own test. Going on by one
        // byte encodes each byte of a broken sequence: E2 82 becomes %E2%82.
        if (length == 0 || IsControlByte(uid[pos])) {
            AppendPercentEncoded(uid[pos], &writable);
            ++pos;
        } else {
            writable.append(uid.substr(pos, length));
            pos += length;
        }
    }
    return writable;
}

bool IsUri(std::string_view text) {
    const size_t colon = text.find(':');
    // An empty text has no colon, so text[0] is not reached for it.
    if (colon == 0 || colon == std::string_view::npos || !IsAsciiLetter(text[0])) {
        return false;
    }
    for (const char c : text.substr(0, colon)) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] == '%') {
            // "urn:a%2" fails here, as its "%" has only one character after it.
            if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!IsUriCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace quendal
