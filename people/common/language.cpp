#include "people/common/language.h"

#include <clocale>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace quendal {

namespace {

// Where the catalogs are: the folder QUENDAL_LOCALEDIR names; else the
// locale folder of the prefix the program was installed to (an install to
// any prefix, `cmake --install --prefix`, puts them at the same place
// beside the program); else the folder the build was configured for.
std::string CatalogFolder() {
    platform::System& system = platform::CurrentSystem();
    const auto named = system.GetEnv("QUENDAL_LOCALEDIR");
    if (named.Ok() && named.Value() && !named.Value()->empty()) {
        return *named.Value();
    }
    if (const auto program = system.RealPath("/proc/self/exe"); program.Ok()) {
        const std::string& path = program.Value();
        const std::string beside =
            path.substr(0, path.rfind('/') + 1) + QUENDAL_LOCALE_DIR_FROM_PROGRAM;
        if (system.Stat(beside.c_str()).Ok()) {
            return beside;
        }
    }
    return QUENDAL_LOCALE_DIR;
}

}  // namespace

void SpeakUsersLanguage() {
    // The two categories the texts are made of, chosen by LC_ALL, then
    // LC_MESSAGES or LC_TIME, then LANG, as setlocale(LC_ALL, "") would. The
    // others stay C: quendal-people reads each stored value byte for byte
    // as quendal does (whose blanks and digits no locale changes), and a
    // run spares the loading of ten categories it never asks.
    std::setlocale(LC_TIME, "");
    const char* chosen = std::setlocale(LC_MESSAGES, "");
    // The C locales speak the texts as they are written, whatever LANGUAGE
    // says: no catalog is looked for.
    const std::string_view messages = chosen != nullptr ? chosen : "C";
    if (messages == "C" || messages == "POSIX" || messages.starts_with("C.")) {
        return;
    }
    const std::string folder = CatalogFolder();
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

}  // namespace quendal
