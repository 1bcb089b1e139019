// Plain text as both programs read it: blanks, the case of ASCII letters and
// UTF-8's sequences. It sits below every folder that reads a text and knows
// nothing of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendal {

// `text` without the spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

// Whether `a` and `b` are the same but for the case of ASCII letters; other
// bytes, UTF-8's among them, must be equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Whether `text` holds `part` but for the case of ASCII letters.
bool ContainsIgnoreCase(std::string_view text, std::string_view part);

// Whether `byte` continues a UTF-8 sequence (10xxxxxx) rather than starts one.
constexpr bool IsUtf8Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at `pos` of `text`; 0 when there is none:
// a stray or missing continuation byte, an overlong form, a surrogate or a
// code point past U+10FFFF.
size_t Utf8SequenceLength(std::string_view text, size_t pos);

// Whether `text` is UTF-8 throughout.
bool IsUtf8(std::string_view text);

// The characters of a UTF-8 text, as a terminal gives each a column, so
// that texts of a language whose words differ in length line up.
size_t ShownWidth(std::string_view text);

// A printf format filled in, for the texts translated whole: a translation
// may order their parts itself ("%2$s ... %1$s").
std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quendal
