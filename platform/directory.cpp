// BDirectory: a folder opened by path, its names read in one pass.
#include <string>

#include "platform/storage.h"
#include "platform/system.h"

using platform::CurrentSystem;

BDirectory::BDirectory(const char* path) {
    SetTo(path);
}

BDirectory::~BDirectory() {
    Unset();
}

status_t BDirectory::SetTo(const char* path) {
    Unset();
    if (path == nullptr || path[0] == '\0') {
        SetStatus("", B_BAD_VALUE);
        return InitCheck();
    }
    int error = 0;
    dir_ = CurrentSystem().OpenDir(path, &error);
    SetStatus(path, dir_ != nullptr ? B_OK : error);
    return InitCheck();
}

void BDirectory::CloseHandle() {
    if (dir_ != nullptr)
        CurrentSystem().CloseDir(dir_);
    dir_ = nullptr;
}

void BDirectory::Unset() {
    CloseHandle();
    names_.clear();
    namesRead_ = false;
    next_ = 0;
    BNode::Unset();
}

status_t BDirectory::ReadNames() {
    if (namesRead_)
        return B_OK;
    if (InitCheck() != B_OK)
        return InitCheck();
    if (dir_ == nullptr) {
        // An earlier pass failed and closed the folder: try once more.
        int error = 0;
        dir_ = CurrentSystem().OpenDir(NodePath(), &error);
        if (dir_ == nullptr)
            return error;
    }
    names_.clear();
    std::string name;
    int read;
    while ((read = CurrentSystem().ReadDir(dir_, &name)) == 1) names_.push_back(name);
    CloseHandle();
    if (read < 0) {
        names_.clear();
        return read;
    }
    namesRead_ = true;
    return B_OK;
}

int32 BDirectory::CountEntries() {
    status_t read = ReadNames();
    return read == B_OK ? int32(names_.size()) : read;
}

status_t BDirectory::Rewind() {
    if (InitCheck() != B_OK)
        return InitCheck();
    next_ = 0;
    return B_OK;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool) {
    if (entry == nullptr)
        return B_BAD_VALUE;
    status_t read = ReadNames();
    if (read == B_OK && next_ >= names_.size())
        read = B_ENTRY_NOT_FOUND;
    if (read != B_OK) {
        entry->Unset();
        return read;
    }
    return entry->SetTo((std::string(NodePath()) + "/" + names_[next_++]).c_str());
}

namespace {

std::string PathInside(const char* folder, const char* path) {
    return path[0] == '/' ? std::string(path) : std::string(folder) + "/" + path;
}

}  // namespace

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool) const {
    if (InitCheck() != B_OK)
        return InitCheck();
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    std::string full = PathInside(NodePath(), path);
    platform::FileStat info;
    int found = CurrentSystem().Stat(full.c_str(), &info);
    if (entry != nullptr) {
        if (found == 0) {
            entry->SetTo(full.c_str());
        } else {
            entry->Unset();
        }
    }
    return found;
}

status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists) {
    if (InitCheck() != B_OK)
        return InitCheck();
    if (path == nullptr || path[0] == '\0' || file == nullptr)
        return B_BAD_VALUE;
    uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? uint32(B_FAIL_IF_EXISTS) : 0u);
    return file->SetTo(PathInside(NodePath(), path).c_str(), mode);
}
