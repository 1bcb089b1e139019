/*
 * Builds a throwaway home for one test and undoes it afterwards. The constructor makes the folder,
 * then redirects the environment through Point, which saves each old value for the destructor to
 * put back. The environment is shared by the whole process, so homes that overlap must end in
 * reverse order of creation.
 */
#include "scan/scratch_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/storage.h"

namespace testing_support {

ScratchHome::ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendal-home-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch home under " + pattern);
    }
    path_ = pattern;
    Point("HOME", path_);
    Point("XDG_CONFIG_HOME", path_ + "/.config");
    Point("XDG_DATA_HOME", path_ + "/.local/share");
}

ScratchHome::~ScratchHome() {
    for (const SavedVariable& variable : saved_) {
        if (variable.wasSet) {
            setenv(variable.name.c_str(), variable.value.c_str(), 1);
        } else {
            unsetenv(variable.name.c_str());
        }
    }
    // With an error code, a failed removal is not thrown out of the destructor, which would end
    // the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchHome::Point(const char* variable, const std::string& value) {
    const char* old = getenv(variable);
    // Copied before setenv, which may invalidate old; wasSet tells an empty variable from an unset
    // one.
    saved_.push_back({variable, old != nullptr, old != nullptr ? old : ""});
    setenv(variable, value.c_str(), 1);
}

void ScratchHome::MakePeopleFolder() const {
    std::filesystem::create_directories(PeoplePath());
}

void ScratchHome::AddPerson(const std::string& fileName, const Attributes& attributes) const {
    MakePeopleFolder();
    std::string path = PeoplePath() + "/" + fileName;
    // The file must exist before the node opens it; an existing one is emptied.
    std::ofstream(path).close();
    BNode node(path.c_str());
    for (const auto& [name, value] : attributes) {
        if (node.WriteAttr(name.c_str(), B_STRING_TYPE, 0, value.data(), value.size()) < 0) {
            throw std::runtime_error("cannot write attribute " + name + " of " + path);
        }
    }
}

std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An unopened file inserts nothing and only sets text's fail state.
    text << file.rdbuf();
    return text.str();
}

}  // namespace testing_support
