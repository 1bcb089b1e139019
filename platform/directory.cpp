// BDirectory: a folder opened by path and walked entry by entry.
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
    BNode::Unset();
}

// Counting walks a handle of its own, so that it neither disturbs a walk in
// progress nor keeps the names of a huge folder in memory.
int32 BDirectory::CountEntries() {
    if (InitCheck() != B_OK)
        return InitCheck();
    int error = 0;
    void* dir = CurrentSystem().OpenDir(NodePath(), &error);
    if (dir == nullptr)
        return error;
    int32 count = 0;
    std::string name;
    int read;
    while ((read = CurrentSystem().ReadDir(dir, &name)) == 1) ++count;
    CurrentSystem().CloseDir(dir);
    return read < 0 ? read : count;
}

status_t BDirectory::Rewind() {
    if (InitCheck() != B_OK)
        return InitCheck();
    CloseHandle();
    int error = 0;
    dir_ = CurrentSystem().OpenDir(NodePath(), &error);
    return dir_ != nullptr ? B_OK : error;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool) {
    if (entry == nullptr)
        return B_BAD_VALUE;
    status_t read = InitCheck();
    if (read == B_OK && dir_ == nullptr)
        read = B_NO_INIT;  // a failed Rewind left no walk to go on with
    if (read == B_OK)
        read = CurrentSystem().ReadDir(dir_, &name_);
    if (read != 1) {
        entry->Unset();
        return read == 0 ? B_ENTRY_NOT_FOUND : read;
    }
    entryPath_.assign(NodePath()).append("/").append(name_);
    return entry->SetTo(entryPath_.c_str());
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
