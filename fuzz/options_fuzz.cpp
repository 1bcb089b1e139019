// Random argument vectors against the settings editor, in a scratch HOME so
// that the user's own settings are never touched. The scratch HOME is made
// in TMPDIR (scripts/fuzz.sh points it into its own work folder, which it
// removes however the target ends) and removed at a normal exit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "prefs/options.h"

namespace {

std::string& ScratchHome() {
    static std::string home;
    return home;
}

void RemoveScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchHome(), ignored);
}

void UseScratchHome() {
    if (!ScratchHome().empty())
        return;
    std::string folder = std::filesystem::temp_directory_path() / "quendal-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        abort();
    ScratchHome() = folder;
    atexit(RemoveScratchHome);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
}

// Splits the input at NUL bytes into at most 16 arguments.
std::vector<std::string> SplitArguments(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size && arguments.size() <= 16; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(char(data[i]));
    }
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseScratchHome();
    std::vector<std::string> arguments = SplitArguments(data, size);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (ParseOptions(int(arguments.size()), argv.data()) != 0)
        abort();
    return 0;
}
