// For tests: a fresh folder that HOME, XDG_CONFIG_HOME and XDG_DATA_HOME
// point at while the object lives, so that a run touches nothing of the
// user's own; and Person files in its people folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Attribute name and its exact bytes (a string attribute's NUL only when the
// value holds one).
typedef std::vector<std::pair<std::string, std::string>> Attributes;

class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& Path() const { return path_; }
    std::string PeoplePath() const { return path_ + "/people"; }
    std::string PagePath() const { return PeoplePath() + "/Quendal.html"; }

    void MakePeopleFolder() const;
    // A file in the people folder (made when missing) with these attributes.
    void AddPerson(const std::string& fileName, const Attributes& attributes) const;

private:
    struct SavedVariable {
        std::string name;
        bool wasSet;
        std::string value;
    };

    void Point(const char* variable, const std::string& value);

    std::string path_;
    std::vector<SavedVariable> saved_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

}  // namespace testing_support
