/*
 * Works on raw bytes: case is folded for a to z alone, so the bytes of UTF-8 sequences compare
 * exactly. The two comparisons that ignore case share one letter test. The check of a whole text
 * steps from sequence to sequence by the measured lengths and stops at the first 0.
 */
#include "text/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace quendal {

namespace {

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool SameLetter(char a, char b) {
    return AsciiUpper(a) == AsciiUpper(b);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A byte other than a blank exists here, so the second search cannot fail: " \ta b\t " gives
    // first 2, last 4 and so 3 bytes. The result points into the caller's text.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Given both ends, std::equal returns false for unequal lengths instead of reading past `b`.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameLetter);
}

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
    // An empty part is found at the beginning, which in an empty text is also the end, hence the
    // separate test.
    return std::search(text.begin(), text.end(), part.begin(), part.end(), SameLetter) !=
               text.end() ||
           part.empty();
}

// `pos` must lie inside `text`, as the lead byte is read unchecked. The limits on the second byte
// shut out overlong forms (after E0 and F0), surrogates (after ED) and code points past U+10FFFF
// (after F4).
size_t Utf8SequenceLength(std::string_view text, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, so that a cut sequence is not read past its end.
    if (pos + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!IsUtf8Continuation(text[pos + i])) {
            return 0;
        }
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

// A combining accent counts as a character of its own.
size_t ShownWidth(std::string_view text) {
    return size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return !IsUtf8Continuation(c); }));
}

std::string Formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Measuring uses up `args`, so the writing pass needs the copy. A failed or empty format gives
    // an empty text.
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? size_t(size) : 0, '\0');
    if (size > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

}  // namespace quendal
