#include "platform/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace quendal::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr size_t kLongestCharsetName = 64;

// The bytes skipped at a sequence that cannot be converted: one code unit, so
// that a two- or four-byte form stays in step after a bad unit.
size_t CodeUnitBytes(std::string_view charset) {
    const auto startsWith = [&](std::string_view prefix) {
        if (charset.size() < prefix.size()) {
            return false;
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            const char c = charset[i];
            if ((c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    if (startsWith("UTF-32") || startsWith("UTF32") || startsWith("UCS-4") || startsWith("UCS4")) {
        return 4;
    }
    if (startsWith("UTF-16") || startsWith("UTF16") || startsWith("UCS-2") || startsWith("UCS2")) {
        return 2;
    }
    return 1;
}

class Converter {
public:
    explicit Converter(iconv_t handle) : handle_(handle) {}
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    Utf8Conversion Convert(std::string_view bytes, size_t unit);

private:
    // Converts as much of the input as it can; the errno that stopped it, 0
    // when all of it went.
    int Step(char** in, size_t* left, std::string* out);

    iconv_t handle_;
};

int Converter::Step(char** in, size_t* left, std::string* out) {
    char buffer[4096];
    char* next = buffer;
    size_t room = sizeof buffer;
    const size_t result = iconv(handle_, in, left, &next, &room);
    const int error = result == size_t(-1) ? errno : 0;
    out->append(buffer, size_t(next - buffer));
    return error;
}

Utf8Conversion Converter::Convert(std::string_view bytes, size_t unit) {
    Utf8Conversion conversion;
    // iconv takes a non-const input pointer but does not write through it.
    char* in = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        const int error = Step(&in, &left, &conversion.text);
        if (error == EILSEQ || error == EINVAL) {
            conversion.replacedAt.push_back(conversion.text.size());
            conversion.text += kReplacement;
            const size_t skip = std::min(unit, left);
            in += skip;
            left -= skip;
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        } else if (error != 0 && error != E2BIG) {
            // No other failure is documented; the rest is lost, visibly.
            conversion.replacedAt.push_back(conversion.text.size());
            conversion.text += kReplacement;
            break;
        }
    }
    Step(nullptr, nullptr, &conversion.text);  // the closing shift sequence, if any
    return conversion;
}

}  // namespace

std::optional<Utf8Conversion> ConvertToUtf8(std::string_view bytes, std::string_view charset) {
    if (charset.empty() || charset.size() > kLongestCharsetName ||
        charset.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const iconv_t handle = iconv_open("UTF-8", std::string(charset).c_str());
    if (handle == iconv_t(-1)) {
        return std::nullopt;
    }
    return Converter(handle).Convert(bytes, CodeUnitBytes(charset));
}

}  // namespace quendal::platform
