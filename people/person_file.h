// Person files in the user's people folder: one file per person, the
// person's data in string attributes as the desktop's people application
// writes them (the text and its NUL, type B_STRING_TYPE).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage.h"
#include "scan/scan.h"

namespace quendal {

struct Person {
    std::string name;
    std::string email;                    // not written when empty
    std::optional<std::string> birthday;  // written as given, even when empty
    std::string uid;                      // the card's UID; not written when empty
};

// Attributes of our own on the Person files the import makes: the UID of the
// person's card, and on the files `sync` makes, the absolute path of the file
// or folder they were synced from.
constexpr char kUidAttr[] = "QUENDAL:uid";
constexpr char kSourceAttr[] = "QUENDAL:source";

// The longest Person file name made, numbered suffix included.
constexpr size_t kMaxFileNameBytes = 200;

// A file name for `name` that stays inside the folder: "/" and control bytes
// (NUL among them) become "_", a leading "." becomes "_", blanks around it go,
// an empty name becomes "Unnamed", and it is cut to kMaxFileNameBytes without
// splitting a UTF-8 character.
std::string PersonFileName(std::string_view name);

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
    // Finds the person's file and brings it up to date, or makes one when
    // there is none. A person with a UID is the file of that UID, else a file
    // without a UID of the same name and e-mail (the e-mail's case aside); a
    // person without a UID is a file of the same name and e-mail. An update
    // writes the birthday when given, and for a file found by its UID also
    // the name and the e-mail; *saved tells whether anything changed.
    status_t Save(const Person& person, Saved* saved, std::string* path);

    // Before the first Save: only the files synced from `source` are found,
    // and the files made record it.
    void KeepToSource(const std::string& source) { source_ = source; }
    // Save and Remove say what they would do and change nothing.
    void SetDryRun(bool dryRun) { dryRun_ = dryRun; }
    // The files synced from the source earlier that no Save of this folder
    // found, in name order.
    std::vector<std::string> NotSaved() const;
    status_t Remove(const std::string& path);

private:
    // What a Person file holds of what Save writes.
    struct Stored {
        std::string name;
        std::string email;
        std::string birthday;
        bool hasBirthday = false;
        std::string uid;
    };

    status_t IndexPeople();
    void Learn(const std::string& path, const Stored& stored);
    const std::string* Find(const Person& person) const;
    status_t Update(const std::string& path, const Person& person, Saved* saved);
    status_t MakeFile(const std::string& fileName, const Person& person, std::string* path);
    bool IsFree(const std::string& path) const;

    BPath folder_;
    std::string source_;
    bool dryRun_ = false;
    bool indexed_ = false;
    std::map<std::string, Stored> files_;       // path to what its file holds
    std::map<std::string, std::string> byUid_;  // UID to the path of its file
    std::map<std::string, std::string> byKey_;  // name and e-mail to the path of a file
    std::map<std::string, std::string> noUid_;  // the same, for files without a UID
    std::map<std::string, int> nextNumber_;     // file name to the next suffix to try
    std::set<std::string> saved_;               // the paths Save found or made
};

}  // namespace quendal
