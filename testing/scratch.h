// Scratch places for tests: a temporary folder (on a file system with user
// extended attributes), and a scratch home that HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME point at while it lives, with Person files in its people
// folder. Both are removed with everything in them at the end.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scan/people_folder.h"
#include "testing/environment.h"

namespace quendal::testkit {

class ScratchFolder {
public:
    // `stem` names the folder under the temporary folder, before a unique tail.
    explicit ScratchFolder(const char* stem = "quendal");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string Sub(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Attribute name and its exact bytes (a string attribute's NUL only when the
// value holds one).
typedef std::vector<std::pair<std::string, std::string>> Attributes;

class ScratchHome {
public:
    ScratchHome();

    const std::string& Path() const { return folder_.Path(); }
    std::string ConfigPath() const { return Path() + "/.config"; }
    std::string PeoplePath() const { return Path() + "/people"; }
    std::string PagePath() const { return PeoplePath() + "/" + kPageFileName; }

    void MakePeopleFolder() const;
    // A file in the people folder (made when missing) with these attributes.
    void AddPerson(const std::string& fileName, const Attributes& attributes) const;

private:
    ScratchFolder folder_{"quendal-home"};
    ScopedEnv home_;
    ScopedEnv config_;
    ScopedEnv data_;
};

}  // namespace quendal::testkit
