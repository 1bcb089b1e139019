#include "people/common/language.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "platform/system.h"

namespace quendal {

void SpeakUsersLanguage() {
    std::setlocale(LC_ALL, "");
    const auto folder = platform::CurrentSystem().GetEnv("QUENDAL_LOCALEDIR");
    const bool named = folder.Ok() && folder.Value() && !folder.Value()->empty();
    bindtextdomain(kTextDomain, named ? folder.Value()->c_str() : QUENDAL_LOCALE_DIR);
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

std::string Formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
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
