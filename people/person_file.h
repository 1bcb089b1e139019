// Person files in the user's people folder: one file per person, the
// person's data in string attributes as the desktop's people application
// writes them (the text and its NUL, type B_STRING_TYPE).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage.h"
#include "scan/scan.h"

struct Person {
    std::string name;
    std::string email;                    // not written when empty
    std::optional<std::string> birthday;  // written as given, even when empty
};

// The longest Person file name made, numbered suffix included.
constexpr size_t kMaxFileNameBytes = 200;

// A file name for `name` that stays inside the folder: "/" and control bytes
// (NUL among them) become "_", a leading "." becomes "_", blanks around it go,
// an empty name becomes "Unnamed", and it is cut to kMaxFileNameBytes without
// splitting a UTF-8 character.
std::string PersonFileName(std::string_view name);

// ~/people; not made.
using quendal::FindPeopleFolder;

// Reads attribute `name` of `node` as the birthday page reads it: at most
// 1024 bytes, the text ending at the first NUL. The result is ReadAttr's.
ssize_t ReadAttrText(BNode* node, const char* name, std::string* text);

enum class Saved { kMade, kUpdated, kUnchanged };

class PeopleFolder {
public:
    // Finds ~/people, making it when missing.
    status_t Open();
    const char* Path() const { return folder_.Path(); }

    // A new Person file, named after the person with " (2)", " (3)" ...
    // added when the name is taken; *path gets its path.
    status_t Make(const Person& person, std::string* path);
    // Sets the birthday of the Person file with the same name and e-mail (the
    // e-mail's case aside), or makes one when there is none.
    status_t Save(const Person& person, Saved* saved, std::string* path);

private:
    status_t IndexPeople();
    status_t MakeFile(const std::string& fileName, const Person& person, std::string* path);

    BPath folder_;
    bool indexed_ = false;
    std::map<std::string, std::string> known_;  // name and e-mail to the path of its file
    std::map<std::string, int> nextNumber_;     // file name to the next suffix to try
};
