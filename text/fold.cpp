#include "text/fold.h"

#include "text/text.h"

namespace quendal {

namespace {

// The plain letter of each code point from U+00C0 on, one byte a code point;
// '1' stands for "ae", '2' for "th", '3' for "ss", '4' for "ij", '5' for
// "oe", and '-' for a code point that is no letter (the signs for times and
// division), kept as it is.
constexpr std::string_view kLatinLetters =
    "aaaaaa1ceeeeiiiidnooooo-ouuuuy23"                           // U+00C0..U+00DF
    "aaaaaa1ceeeeiiiidnooooo-ouuuuy2y"                           // U+00E0..U+00FF
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii44jjkkk"  // U+0100..U+0138
    "llllllllllnnnnnnnnnoooooo55rrrrrrsssssssstttttt"            // U+0139..U+0167
    "uuuuuuuuuuuuwwyyyzzzzzzs";                                  // U+0168..U+017F
constexpr char32_t kFirstLatin = 0xC0;
constexpr char32_t kFirstAccent = 0x300;
constexpr char32_t kLastAccent = 0x36F;

char32_t DecodeAt(std::string_view text, size_t pos, size_t length) {
    if (length == 1) {
        return static_cast<unsigned char>(text[pos]);
    }
    char32_t code = static_cast<unsigned char>(text[pos]) & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    }
    return code;
}

void AppendLetter(char letter, std::string* folded) {
    static constexpr std::string_view kPairs[] = {"ae", "th", "ss", "ij", "oe"};
    if (letter >= '1' && letter <= '5') {
        folded->append(kPairs[letter - '1']);
    } else {
        folded->push_back(letter);
    }
}

}  // namespace

std::string FoldedForMatching(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) {
            folded.push_back(text[pos++]);
            continue;
        }
        const char32_t code = DecodeAt(text, pos, length);
        const size_t latin = size_t(code - kFirstLatin);
        if (code >= 'A' && code <= 'Z') {
            folded.push_back(char(code - 'A' + 'a'));
        } else if (code >= kFirstLatin && latin < kLatinLetters.size() &&
                   kLatinLetters[latin] != '-') {
            AppendLetter(kLatinLetters[latin], &folded);
        } else if (code < kFirstAccent || code > kLastAccent) {
            folded.append(text.substr(pos, length));
        }
        pos += length;
    }
    return folded;
}

}  // namespace quendal
