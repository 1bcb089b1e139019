#include "people/person_file.h"

#include "page/page.h"
#include "people/text.h"
#include "persontype/person.h"
#include "scan/birthday_text.h"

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
    return CutToBytes(base, kMaxFileNameBytes - suffix.size()) + suffix;
}

std::string ContactKey(std::string_view name, std::string_view email) {
    std::string key(name);
    key += '\0';
    for (char c : email) {
        key += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return key;
}

status_t WriteText(BNode* node, const char* name, type_code type, const std::string& text) {
    const ssize_t written = node->WriteAttr(name, type, 0, text.c_str(), text.size() + 1);
    if (written < 0) {
        return status_t(written);
    }
    return size_t(written) == text.size() + 1 ? B_OK : B_ERROR;
}

status_t WritePerson(BNode* node, const Person& person) {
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
    return status;
}

}  // namespace

std::string PersonFileName(std::string_view name) {
    std::string file;
    for (char c : TrimBlanks(name)) {
        file += c == '/' || IsControlByte(c) ? '_' : c;
    }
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

// Makes the file only when the name is free, so that no file is ever
// overwritten, and removes it again when its attributes cannot be written.
status_t PeopleFolder::MakeFile(const std::string& fileName, const Person& person,
                                std::string* path) {
    BPath filePath(folder_.Path());
    filePath.Append(fileName.c_str());
    BFile file;
    status_t status = file.SetTo(filePath.Path(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
    if (status != B_OK) {
        return status;
    }
    status = WritePerson(&file, person);
    file.Unset();
    if (status != B_OK) {
        BEntry(filePath.Path()).Remove();
        return status;
    }
    *path = filePath.Path();
    known_.try_emplace(ContactKey(person.name, person.email), *path);
    return B_OK;
}

status_t PeopleFolder::Save(const Person& person, Saved* saved, std::string* path) {
    if (!indexed_) {
        const status_t status = IndexPeople();
        if (status != B_OK) {
            return status;
        }
        indexed_ = true;
    }
    const auto found = known_.find(ContactKey(person.name, person.email));
    if (found == known_.end()) {
        *saved = Saved::kMade;
        return Make(person, path);
    }
    *path = found->second;
    *saved = person.birthday ? Saved::kUpdated : Saved::kUnchanged;
    if (!person.birthday) {
        return B_OK;
    }
    BNode node(path->c_str());
    const status_t status = node.InitCheck();
    return status == B_OK ? WriteText(&node, kBirthdayAttr, B_STRING_TYPE, *person.birthday)
                          : status;
}

// Learns the name and e-mail of every Person file already in the folder, once,
// so that an import updates them instead of making twins.
status_t PeopleFolder::IndexPeople() {
    BDirectory folder(folder_.Path());
    status_t status = folder.InitCheck();
    BEntry entry;
    while (status == B_OK && (status = folder.GetNextEntry(&entry)) == B_OK) {
        BNode node(&entry);
        std::string name;
        std::string email;
        if (ReadAttrText(&node, kNameAttr, &name) > 0 && !name.empty()) {
            ReadAttrText(&node, kEmailAttr, &email);
            known_.try_emplace(ContactKey(name, email), entry.Path());
        }
    }
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}
