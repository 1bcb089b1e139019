#include "people/vcard/charset.h"

#include <utility>

#include "platform/charset.h"
#include "text/text.h"

namespace quendal::vcard {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kUndeclared8Bit = "WINDOWS-1252";

struct ByteOrderMark {
    std::string_view bytes;
    std::string_view charset;
};

// UTF-32LE's mark starts with UTF-16LE's, so it comes first.
constexpr ByteOrderMark kByteOrderMarks[] = {
    {std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE"},
    {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE"},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
};

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Some exports write UTF-16 without a byte-order mark. A vCard file starts
// with text of ASCII, which in UTF-16 has a NUL byte beside each character,
// and no other file a vCard can be read from starts with a NUL byte.
std::string_view Utf16WithoutMark(std::string_view bytes) {
    if (bytes.size() < 2 || (bytes[0] == '\0') == (bytes[1] == '\0')) {
        return {};
    }
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (bytes[1] == '\0') {
        return ascii(bytes[0]) ? "UTF-16LE" : "";
    }
    return ascii(bytes[1]) ? "UTF-16BE" : "";
}

ValueText Converted(std::string_view bytes, std::string_view charset) {
    ValueText value;
    value.readAs = charset;
    if (EqualsIgnoreCase(charset, kUtf8) || EqualsIgnoreCase(charset, "UTF8")) {
        std::vector<size_t> replacedAt;
        value.text = ValidUtf8(bytes, &replacedAt);
        value.replaced = !replacedAt.empty();
        return value;
    }
    auto conversion = platform::ConvertToUtf8(bytes, charset);
    if (!conversion) {
        value.unknownCharset = true;
        return value;
    }
    // A converter's output is checked as any other UTF-8 before it is stored.
    std::vector<size_t> replacedAt;
    value.text = ValidUtf8(conversion->text, &replacedAt);
    value.replaced = !conversion->replacedAt.empty() || !replacedAt.empty();
    return value;
}

// `file` as `bytes` in `charset` converted whole; false when no converter knows it.
bool ConvertWhole(std::string_view bytes, std::string_view charset, FileText* file) {
    auto conversion = platform::ConvertToUtf8(bytes, charset);
    if (!conversion) {
        return false;
    }
    file->charset = charset;
    file->converted = std::move(conversion->text);
    file->replacedAt = std::move(conversion->replacedAt);
    file->text = file->converted;
    return true;
}

}  // namespace

FileText DecodeFile(std::string_view bytes) {
    FileText file;
    for (const auto& mark : kByteOrderMarks) {
        if (bytes.starts_with(mark.bytes) &&
            ConvertWhole(bytes.substr(mark.bytes.size()), mark.charset, &file)) {
            return file;
        }
    }
    if (const std::string_view charset = Utf16WithoutMark(bytes);
        !charset.empty() && ConvertWhole(bytes, charset, &file)) {
        return file;
    }
    file.text =
        bytes.starts_with(kUtf8ByteOrderMark) ? bytes.substr(kUtf8ByteOrderMark.size()) : bytes;
    return file;
}

ValueText DecodeValue(std::string_view bytes, std::string_view charset) {
    bool unknown = false;
    if (!charset.empty()) {
        ValueText value = Converted(bytes, charset);
        if (!value.unknownCharset) {
            return value;
        }
        unknown = true;
    }
    ValueText value = Converted(bytes, IsUtf8(bytes) ? kUtf8 : kUndeclared8Bit);
    value.unknownCharset = unknown;
    return value;
}

std::string ValidUtf8(std::string_view text, std::vector<size_t>* replacedAt) {
    std::string valid;
    valid.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) {
            replacedAt->push_back(valid.size());
            valid += kReplacement;
            ++pos;
            // The continuation bytes of a broken sequence go with it.
            while (pos < text.size() && IsUtf8Continuation(text[pos])) {
                ++pos;
            }
        } else {
            valid.append(text, pos, length);
            pos += length;
        }
    }
    return valid;
}

}  // namespace quendal::vcard
