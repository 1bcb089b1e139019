/*
 * Makes and updates Person files from contacts without making twins. Open sets the folder that
 * later paths are built on, so it comes first; the first Save then indexes the files already
 * there, and each Save either updates the file that Find names or has Make create one under a free
 * name. Learn records the files indexed, made or updated in the maps that Find and IsFree consult,
 * so later contacts of the same run meet the earlier ones. A dry run fills the same maps but
 * leaves the Person files alone.
 */
#include "people/person_file.h"

#include "page/page.h"
#include "people/text.h"
#include "persontype/person.h"
#include "scan/birthday_text.h"

namespace quendal {

namespace {

using quendal::kAttrReadBytes;
using quendal::kBirthdayAttr;
using quendal::kEmailAttr;
using quendal::kNameAttr;
using quendal::kPersonType;

// The birthday page writes this file into the people folder on every run; a
// person of that name would be overwritten by it.
using quendal::kPageFileName;
constexpr type_code kMimeStringType = FourCC('M', 'I', 'M', 'S');
constexpr int kMaxNumber = 100000;

std::string CutToBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    size_t end = maxBytes;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split: "aé" is
    // 61 C3 A9, and cut to 2 bytes it gives "a", because the byte at 2 continues the character
    // begun at 1.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end));
}

std::string Numbered(const std::string& base, int number) {
    if (number == 1) {
        return base;
    }
    const std::string suffix = " (" + std::to_string(number) + ")";
    // The base gives way, not the number: for 2 the suffix " (2)" takes 4 bytes, and the base is
    // cut to 4 below the limit, so long names stay distinct.
    return CutToBytes(base, kMaxFileNameBytes - suffix.size()) + suffix;
}

std::string Lowered(std::string_view text) {
    std::string lowered;
    for (char c : text) {
        lowered += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return lowered;
}

// The zero byte keeps the two parts apart, so that "ab" with "c" and "a" with "bc" differ. The
// name counts exactly, the e-mail without regard to the case of ASCII letters.
std::string ContactKey(std::string_view name, std::string_view email) {
    std::string key(name);
    key += '\0';
    return key + Lowered(email);
}

status_t WriteText(BNode* node, const char* name, type_code type, const std::string& text) {
    const ssize_t written = node->WriteAttr(name, type, 0, text.c_str(), text.size() + 1);
    if (written < 0) {
        return status_t(written);
    }
    // The terminating zero is stored too, so a full write is one byte longer than the text; a
    // shorter one counts as a failure.
    return size_t(written) == text.size() + 1 ? B_OK : B_ERROR;
}

status_t WritePerson(BNode* node, const Person& person, const std::string& source) {
    status_t status = WriteText(node, "BEOS:TYPE", kMimeStringType, kPersonType);
    if (status == B_OK) {
        status = WriteText(node, kNameAttr, B_STRING_TYPE, person.name);
    }
    if (status == B_OK && !person.email.empty()) {
        status = WriteText(node, kEmailAttr, B_STRING_TYPE, person.email);
    }
    if (status == B_OK && person.birthday) {
        status = WriteText(node, kBirthdayAttr, B_STRING_TYPE, *person.birthday);
    }
    if (status == B_OK && !person.uid.empty()) {
        status = WriteText(node, kUidAttr, B_STRING_TYPE, person.uid);
    }
    if (status == B_OK && !source.empty()) {
        status = WriteText(node, kSourceAttr, B_STRING_TYPE, source);
    }
    return status;
}

// The attributes, as name and text, that bring `stored` up to `person`.
std::vector<std::pair<const char*, std::string>> Changes(const auto& stored, const Person& person,
                                                         bool foundByUid) {
    std::vector<std::pair<const char*, std::string>> changes;
    // hasBirthday tells a missing attribute from an empty one: both read as "", and an empty
    // birthday in `person` must still be written when the file has none.
    if (person.birthday && (!stored.hasBirthday || stored.birthday != *person.birthday)) {
        changes.emplace_back(kBirthdayAttr, *person.birthday);
    }
    // Name and e-mail are replaced only for a person known by UID. One found by name and e-mail
    // has the same name already, and an e-mail that differs at most in case.
    if (foundByUid && stored.name != person.name) {
        changes.emplace_back(kNameAttr, person.name);
    }
    if (foundByUid && !person.email.empty() && Lowered(stored.email) != Lowered(person.email)) {
        changes.emplace_back(kEmailAttr, person.email);
    }
    if (!person.uid.empty() && stored.uid != person.uid) {
        changes.emplace_back(kUidAttr, person.uid);
    }
    return changes;
}

}  // namespace

std::string PersonFileName(std::string_view name) {
    std::string file;
    for (char c : TrimBlanks(name)) {
        file += c == '/' || IsControlByte(c) ? '_' : c;
    }
    // Replacing a leading dot also rules out the names "." and "..". With the steps above, " .a/b"
    // becomes "_a_b".
    if (file.starts_with('.')) {
        file[0] = '_';
    }
    if (file.empty()) {
        file = "Unnamed";
    }
    return CutToBytes(file, kMaxFileNameBytes);
}

ssize_t ReadAttrText(BNode* node, const char* name, std::string* text) {
    char buffer[kAttrReadBytes];
    const ssize_t read = node->ReadAttr(name, B_STRING_TYPE, 0, buffer, sizeof buffer);
    const std::string_view bytes(buffer, read > 0 ? size_t(read) : 0);
    *text = bytes.substr(0, bytes.find('\0'));
    return read;
}

status_t PeopleFolder::Open() {
    const status_t status = FindPeopleFolder(&folder_);
    return status == B_OK ? create_directory(folder_.Path(), 0755) : status;
}

status_t PeopleFolder::Make(const Person& person, std::string* path) {
    const std::string base = PersonFileName(person.name);
    // A reference into the map, so the loop's steps last: the next person with this base starts at
    // the number reached here rather than at 1. That number is tried once more, found taken, and
    // passed.
    int& number = nextNumber_.try_emplace(base, 1).first->second;
    for (; number <= kMaxNumber; ++number) {
        const std::string fileName = Numbered(base, number);
        if (fileName == kPageFileName) {
            continue;
        }
        const status_t status = MakeFile(fileName, person, path);
        if (status != B_FILE_EXISTS) {
            return status;
        }
    }
    return B_FILE_EXISTS;
}

// files_ answers for files a dry run only pretended to make, the disk for entries never learned,
// such as files without a name attribute.
bool PeopleFolder::IsFree(const std::string& path) const {
    return files_.find(path) == files_.end() && !BEntry(path.c_str()).Exists();
}

// Makes the file only when the name is free, so that no file is ever
// overwritten, and removes it again when its attributes cannot be written.
status_t PeopleFolder::MakeFile(const std::string& fileName, const Person& person,
                                std::string* path) {
    BPath filePath(folder_.Path());
    filePath.Append(fileName.c_str());
    if (dryRun_ && !IsFree(filePath.Path())) {
        return B_FILE_EXISTS;
    }
    if (!dryRun_) {
        BFile file;
        status_t status =
            file.SetTo(filePath.Path(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        if (status != B_OK) {
            return status;
        }
        status = WritePerson(&file, person, source_);
        file.Unset();
        if (status != B_OK) {
            BEntry(filePath.Path()).Remove();
            return status;
        }
    }
    *path = filePath.Path();
    Learn(*path, {person.name, person.email, person.birthday.value_or(""),
                  person.birthday.has_value(), person.uid});
    saved_.insert(*path);
    return B_OK;
}

const std::string* PeopleFolder::Find(const Person& person) const {
    const std::string key = ContactKey(person.name, person.email);
    // A person with a UID that no file holds may take over only a file without one: a file of the
    // same name and e-mail but another UID is someone else. A person without a UID may match
    // either kind.
    const auto& byKey = person.uid.empty() ? byKey_ : noUid_;
    if (!person.uid.empty()) {
        if (const auto found = byUid_.find(person.uid); found != byUid_.end()) {
            return &found->second;
        }
    }
    const auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : &found->second;
}

status_t PeopleFolder::Save(const Person& person, Saved* saved, std::string* path) {
    if (!indexed_) {
        const status_t status = IndexPeople();
        if (status != B_OK) {
            return status;
        }
        indexed_ = true;
    }
    const std::string* found = Find(person);
    if (found == nullptr) {
        *saved = Saved::kMade;
        return Make(person, path);
    }
    *path = *found;
    // Noted before the update is tried, so that a file whose update fails is not listed by
    // NotSaved as left over.
    saved_.insert(*path);
    return Update(*path, person, saved);
}

status_t PeopleFolder::Update(const std::string& path, const Person& person, Saved* saved) {
    Stored& stored = files_[path];
    const bool foundByUid = !person.uid.empty() && stored.uid == person.uid;
    const auto changes = Changes(stored, person, foundByUid);
    *saved = changes.empty() ? Saved::kUnchanged : Saved::kUpdated;
    BNode node(path.c_str());
    // In a dry run the path may exist only in files_, so the node's state is not asked.
    status_t status = dryRun_ ? B_OK : node.InitCheck();
    for (size_t i = 0; i < changes.size() && status == B_OK && !dryRun_; ++i) {
        status = WriteText(&node, changes[i].first, B_STRING_TYPE, changes[i].second);
    }
    if (status == B_OK) {
        Stored now = stored;
        now.birthday = person.birthday.value_or(stored.birthday);
        now.hasBirthday = stored.hasBirthday || person.birthday.has_value();
        now.name = foundByUid ? person.name : stored.name;
        now.email = foundByUid && !person.email.empty() ? person.email : stored.email;
        now.uid = person.uid.empty() ? stored.uid : person.uid;
        Learn(path, now);
    }
    return status;
}

// Files it holds are found by their UID and, while they have none, by their
// name and e-mail; the first file of a key keeps it.
void PeopleFolder::Learn(const std::string& path, const Stored& stored) {
    const std::string key = ContactKey(stored.name, stored.email);
    if (!stored.uid.empty()) {
        byUid_.try_emplace(stored.uid, path);
        // Once it has a UID the file must leave noUid_, or a person with another UID could claim
        // it by name and e-mail. The path is compared because the key may belong to another file,
        // which came first.
        if (const auto found = noUid_.find(key); found != noUid_.end() && found->second == path) {
            noUid_.erase(found);
        }
    } else {
        noUid_.try_emplace(key, path);
    }
    byKey_.try_emplace(key, path);
    files_[path] = stored;
}

std::vector<std::string> PeopleFolder::NotSaved() const {
    std::vector<std::string> left;
    // Without a source, files_ holds people from the whole folder, and those this run did not save
    // are not its leftovers.
    if (source_.empty()) {
        return left;
    }
    for (const auto& [path, stored] : files_) {
        if (saved_.find(path) == saved_.end()) {
            left.push_back(path);
        }
    }
    return left;
}

status_t PeopleFolder::Remove(const std::string& path) {
    return dryRun_ ? B_OK : BEntry(path.c_str()).Remove();
}

// Learns the name, e-mail, birthday and UID of every Person file already in
// the folder (of the source's files only, when kept to one), once, so that an
// import updates them instead of making twins.
status_t PeopleFolder::IndexPeople() {
    BDirectory folder(folder_.Path());
    status_t status = folder.InitCheck();
    BEntry entry;
    while (status == B_OK && (status = folder.GetNextEntry(&entry)) == B_OK) {
        BNode node(&entry);
        Stored stored;
        if (ReadAttrText(&node, kNameAttr, &stored.name) <= 0 || stored.name.empty()) {
            continue;
        }
        std::string source;
        ReadAttrText(&node, kSourceAttr, &source);
        if (!source_.empty() && source != source_) {
            continue;
        }
        ReadAttrText(&node, kEmailAttr, &stored.email);
        ReadAttrText(&node, kUidAttr, &stored.uid);
        stored.hasBirthday = ReadAttrText(&node, kBirthdayAttr, &stored.birthday) >= 0;
        Learn(entry.Path(), stored);
    }
    // GetNextEntry ends a full walk with B_ENTRY_NOT_FOUND, so that status means success here.
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

}  // namespace quendal
