/*
 * Turns vCard text into properties in steps that the caller runs in turn. LineReader::Next joins
 * physical lines into one logical line, ParseProperty cuts that into group, name, parameters and
 * value, and the functions after it look up parameters or decode the value. Property::value only
 * points into the line it came from, and Next clears the LogicalLine it is given, so a property
 * has to be used before that line is filled again.
 */
#include "people/vcard/vcard_syntax.h"

#include <algorithm>

#include "text/text.h"

namespace quendal::vcard {

namespace {

constexpr auto npos = std::string_view::npos;

bool IsQuotedPrintableLine(std::string_view line) {
    // Only the text before the first colon counts, so a value that mentions the word does not
    // switch on soft breaks.
    return ContainsIgnoreCase(line.substr(0, line.find(':')), "QUOTED-PRINTABLE");
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return upper;
}

Parameter SplitParameter(std::string_view text) {
    const size_t equals = text.find('=');
    if (equals == npos) {
        return {"", std::string(text)};
    }
    std::string_view value = text.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return {Upper(text.substr(0, equals)), std::string(value)};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

size_t FindUnquoted(std::string_view text, char c, size_t from) {
    // The scan takes `from` to be outside quotes, so callers start at the front of the text or
    // just past a separator found here. A quote left open hides the rest.
    bool quoted = false;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == c && !quoted) {
            return i;
        }
    }
    return npos;
}

LineEnd FindLineEnd(std::string_view text, size_t from) {
    const size_t at = std::min(text.find_first_of("\r\n", from), text.size());
    const std::string_view end = text.substr(at, 3);
    // The longest end is tried first: in "A\r\r\nB" the end is at 1 with length 3, while a lone CR
    // taken there would leave an empty line before B.
    if (end.starts_with("\r\r\n")) {
        return {at, 3};
    }
    if (end.starts_with("\r\n")) {
        return {at, 2};
    }
    return {at, end.empty() ? 0 : size_t(1)};
}

bool LineReader::NextPhysical(std::string_view* line) {
    if (pos_ >= text_.size()) {
        return false;
    }
    const LineEnd end = FindLineEnd(text_, pos_);
    *line = text_.substr(pos_, end.at - pos_);
    pos_ = end.at + end.length;
    ++lineNumber_;
    return true;
}

void LineReader::Append(LogicalLine* line, std::string_view piece) {
    // `text` never grows past the limit, so this cannot wrap below zero. Once it is full, further
    // pieces are dropped but still read, which keeps the line count right.
    const size_t room = kMaxPropertyBytes - line->text.size();
    if (piece.size() > room) {
        piece = piece.substr(0, room);
        line->cut = true;
    }
    line->text += piece;
}

bool LineReader::Next(LogicalLine* line) {
    std::string_view physical;
    if (pending_) {
        physical = *pending_;
        pending_.reset();
        line->line = pendingNumber_;
    } else if (NextPhysical(&physical)) {
        line->line = lineNumber_;
    } else {
        return false;
    }
    line->text.clear();
    line->cut = false;
    const bool quotedPrintable = IsQuotedPrintableLine(physical);
    for (;;) {
        const bool softBreak = quotedPrintable && physical.ends_with('=');
        if (softBreak) {
            physical.remove_suffix(1);
        }
        Append(line, physical);
        if (!NextPhysical(&physical)) {
            return true;
        }
        if (softBreak) {
            // After a soft break the next line belongs to the value whatever it starts with, and a
            // leading blank stays.
            continue;
        }
        if (physical.starts_with(' ') || physical.starts_with('\t')) {
            if (!keepFoldingBlank_) {
                physical.remove_prefix(1);
            }
            continue;
        }
        // Whether a property is complete shows only from the line after it, so that line is kept
        // with its number for the next call.
        pending_ = physical;
        pendingNumber_ = lineNumber_;
        return true;
    }
}

std::optional<Property> ParseProperty(std::string_view line) {
    const size_t colon = FindUnquoted(line, ':');
    if (colon == npos) {
        return std::nullopt;
    }
    const std::string_view head = line.substr(0, colon);
    size_t semicolon = FindUnquoted(head, ';');
    std::string_view name = head.substr(0, semicolon);
    std::string_view group;
    if (const size_t dot = name.rfind('.'); dot != npos) {
        group = name.substr(0, dot);
        name.remove_prefix(dot + 1);
    }
    Property property{Upper(name), {}, line.substr(colon + 1), Upper(group)};
    while (semicolon != npos) {
        const size_t start = semicolon + 1;
        semicolon = FindUnquoted(head, ';', start);
        property.parameters.push_back(
            SplitParameter(head.substr(start, semicolon == npos ? npos : semicolon - start)));
    }
    return property;
}

std::string ParameterValue(const Property& property, std::string_view key) {
    for (const auto& parameter : property.parameters) {
        if (parameter.key == key) {
            return parameter.value;
        }
    }
    return {};
}

bool HasParameter(const Property& property, std::string_view key, std::string_view value) {
    return std::any_of(property.parameters.begin(), property.parameters.end(), [&](auto& p) {
        // The whole value is compared: TYPE=INTERNET,PREF does not match PREF.
        return (p.key == key || p.key.empty()) && EqualsIgnoreCase(p.value, value);
    });
}

// "=XX" hex pairs as bytes; an "=" not followed by two hex digits stays.
std::string DecodeQuotedPrintable(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "Jos=C3=A9" the last "=" is at 6, and 6 + 2 is
        // below the size 9.
        const bool pair = text[i] == '=' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                          HexDigit(text[i + 2]) >= 0;
        if (pair) {
            decoded += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Undoes the vCard escapes \\ \, \; and \n (or \N); other backslashes stay.
std::string UnescapedText(std::string_view text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] != '\\' || std::string_view("\\,;nN").find(next) == npos) {
            plain += text[i];
            continue;
        }
        plain += next == 'n' || next == 'N' ? '\n' : next;
        // Skipping the second character keeps an escaped backslash from starting another escape:
        // \\n gives a backslash and an n, not a line break.
        ++i;
    }
    return plain;
}

std::string TrimmedText(std::string_view escaped) {
    return std::string(TrimBlanks(UnescapedText(escaped)));
}

std::vector<std::string> SplitComponents(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // Escapes are still in place here, and skipping the character after a backslash keeps
            // an escaped semicolon in its component: "Smith\;Jones;Ann" gives "Smith;Jones" and
            // "Ann".
            ++i;
        } else if (text[i] == ';') {
            parts.push_back(TrimmedText(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(TrimmedText(text.substr(std::min(start, text.size()))));
    return parts;
}

}  // namespace quendal::vcard
