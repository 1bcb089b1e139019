/*
 * Makes a temporary folder that lives as long as its object, and on it a home the environment
 * points at. The folder is the home's first member, so it exists before the paths are worked out
 * and is removed after the variables are put back.
 */
#include "testing/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/storage.h"

namespace quendal::testkit {

ScratchFolder::ScratchFolder(const char* stem) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    // mkdtemp writes the unique tail into `pattern` itself.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder under " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // With an error code given, a failed removal is not thrown out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

ScratchHome::ScratchHome()
    : home_("HOME", Path()),
      config_("XDG_CONFIG_HOME", ConfigPath()),
      data_("XDG_DATA_HOME", Path() + "/.local/share") {}

void ScratchHome::MakePeopleFolder() const {
    std::filesystem::create_directories(PeoplePath());
}

void ScratchHome::AddPerson(const std::string& fileName, const Attributes& attributes) const {
    MakePeopleFolder();
    std::string path = PeoplePath() + "/" + fileName;
    std::ofstream(path).close();
    BNode node(path.c_str());
    for (const auto& [name, value] : attributes) {
        if (node.WriteAttr(name.c_str(), B_STRING_TYPE, 0, value.data(), value.size()) < 0) {
            throw std::runtime_error("cannot write attribute " + name + " of " + path);
        }
    }
}

}  // namespace quendal::testkit
